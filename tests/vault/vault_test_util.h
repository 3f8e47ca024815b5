#pragma once
// Helpers of the vault tests: a second connection to the vault file and a scoped variable.
#include "support/test_env.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

namespace ndf::test {

// A sealed value of this platform's form ("tag:base64") that no longer opens: the last byte
// of its ciphertext changed, the shape still well formed.
inline QString damaged(const QString& sealed) {
    const qsizetype colon = sealed.indexOf(':') + 1;
    QByteArray blob = QByteArray::fromBase64(sealed.mid(colon).toLatin1());
    blob[blob.size() - 1] = char(blob[blob.size() - 1] ^ 1);
    return sealed.left(colon) + QString::fromLatin1(blob.toBase64());
}

inline QStringList sql_rows(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    QStringList out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cols;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            cols << (t ? QString::fromUtf8(t) : QStringLiteral("NULL"));
        }
        out << cols.join('|');
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// An environment variable changed for the scope of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

inline QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace ndf::test

#include <ostream>

// Readable failures for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
