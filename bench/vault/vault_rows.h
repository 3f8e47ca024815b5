#pragma once
// The benches' vault rows, written straight into the table in one transaction (the form's
// store would make the fill the figure).
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

namespace ndf::bench {

// Entry i of a vault of 2,500 services, one user each.
inline QByteArray service_of(int i) {
    return QStringLiteral("service-%1-é").arg((i * 7919) % 2500).toUtf8();
}
inline QByteArray user_of(int i) {
    return QStringLiteral("utilisateur%1@exemple.fr").arg(i).toUtf8();
}

// Opens `db_path` and a transaction; committed and closed at the end of its scope.
class RowWriter {
public:
    explicit RowWriter(const QString& db_path) {
        sqlite3_open(QFile::encodeName(db_path).constData(), &db_);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO passwords (service, username, password, notes, created_at) "
                           "VALUES (?1, ?2, ?3, '', ?4)",
                           -1, &st_, nullptr);
    }
    ~RowWriter() {
        sqlite3_finalize(st_);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void add(const QByteArray& service, const QByteArray& user, const QByteArray& stored,
             const QByteArray& date) {
        sqlite3_bind_text(st_, 1, service.constData(), int(service.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st_, 2, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st_, 3, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st_, 4, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_step(st_);
        sqlite3_reset(st_);
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

} // namespace ndf::bench
