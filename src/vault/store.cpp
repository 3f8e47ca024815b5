/*
 * Opens the SQLite vault afresh for each operation, runs one statement on it and closes it again,
 * turning failures into a VaultError with a French reason. A call checks and prepares the file,
 * opens a Connection, compiles a Statement on it, binds the values and steps through the rows. The
 * Statement is declared after its Connection, so it is finalized first, as SQLite needs before a
 * close. init_db has to run before the others, since they expect the table to exist.
 */
#include "vault/store.h"

#include "vault/vault_error.h"

#include "common/native_path.h"
#include "common/private_dirs.h"
#include "common/system_error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace ndf {

namespace {

// The SQLITE_BUSY message below spells this out as 5 s; change both together.
constexpr int BUSY_TIMEOUT_MS = 5000;

// The low byte of an extended code is its primary code: SQLITE_IOERR_READ, 266, gives 266 & 0xff =
// 10, SQLITE_IOERR. A null `db`, left by an open that could not allocate its handle, falls back on
// the general text for the code.
QString sqlite_reason(sqlite3* db, int rc) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("le coffre est verrouillé par un autre programme depuis plus de 5 s");
    case SQLITE_FULL:
        return QStringLiteral("le disque est plein");
    case SQLITE_NOTADB:
        return QStringLiteral("ce fichier n’est pas une base SQLite");
    case SQLITE_CORRUPT:
        return QStringLiteral("la base est endommagée");
    case SQLITE_READONLY:
        return QStringLiteral("le fichier est en lecture seule");
    case SQLITE_CANTOPEN:
        return QStringLiteral("le fichier ne peut pas être ouvert");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("accès refusé");
    case SQLITE_IOERR:
        return QStringLiteral("erreur de lecture ou d’écriture sur le disque");
    default:
        return QStringLiteral("erreur SQLite : %1")
            .arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    }
}

// SQLite opens the vault and its journals without a care for their type, and reading a pipe
// put in place of one waits for ever: the window would never answer again. Looked at without
// opening them.
void refuse_unusual_files(const QString& db_path) {
    // The empty suffix stands for the vault itself. A name that does not exist passes, since
    // SQLite creates these files as it needs them.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString p = db_path + QLatin1String(suffix);
        const QFileInfo info(p);
        if (info.exists() && !info.isFile())
            throw VaultError(
                QStringLiteral("« %1 » n’est pas un fichier ordinaire (tube, périphérique ou "
                               "dossier)")
                    .arg(p));
    }
}

// SQLite creates files with 0644 less the umask; the vault is made owner-only before
// SQLite first touches it (its journals take the mode of the database file).
void prepare_private_file(const QString& db_path) {
    refuse_unusual_files(db_path);
    // The qualified name reaches the function of common/private_dirs.h; unqualified, the lookup
    // would stop at this one. It returns 0 on success, else an errno value.
    if (const int err = ndf::prepare_private_file(QFile::encodeName(db_path).toStdString()))
        throw VaultError(QStringLiteral("le fichier ne peut pas être créé (%1)")
                             .arg(QString::fromStdString(errno_text(err))));
}

// An existing vault with wider permissions is narrowed, once it is known to be a vault.
void narrow_permissions(const QString& db_path) {
    narrow_private_file(QFile::encodeName(db_path).toStdString());
}

// Owns one SQLite handle for the length of one operation. Copying is barred because two owners
// would close the same handle twice.
class Connection {
public:
    explicit Connection(const QString& db_path) {
        prepare_private_file(db_path);
        // SQLite takes UTF-8 names on Windows and hands the bytes to open() elsewhere.
        const int rc = sqlite3_open_v2(native_path(db_path).c_str(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // A failed open usually still leaves a handle, and the destructor does not run when the
        // constructor throws, so it is closed here. The reason is read first, because its text may
        // come from that handle.
        if (rc != SQLITE_OK) {
            const QString why = sqlite_reason(db_, rc);
            sqlite3_close(db_);
            throw VaultError(why);
        }
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }
    [[noreturn]] void fail(int rc) const { throw VaultError(sqlite_reason(db_, rc)); }

private:
    sqlite3* db_ = nullptr;
};

// One compiled statement, tied to a Connection it refers to but does not own: the connection must
// outlive it.
class Statement {
public:
    Statement(const Connection& c, const char* sql) : c_(c) {
        const int rc = sqlite3_prepare_v2(c.get(), sql, -1, &st_, nullptr);
        // Nothing leaks when this throws: SQLite leaves `st_` null if the compilation fails.
        if (rc != SQLITE_OK) c.fail(rc);
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, unlike the result columns, which count from 0. SQLITE_TRANSIENT
    // makes SQLite take its own copy, needed because `utf8` is gone when this returns, before
    // step() runs.
    void bind(int index, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        const int rc =
            sqlite3_bind_text(st_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) c_.fail(rc);
    }
    // True while a row is ready.
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // No return follows because fail() throws whatever the code.
        c_.fail(rc);
    }
    // The text is asked for before its length, so that the length is that of the UTF-8 form. An
    // SQL NULL gives an empty array. The bytes are copied, as SQLite's pointer holds only until
    // the next step.
    QByteArray bytes(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
        if (!p) return {};
        return QByteArray(p, sqlite3_column_bytes(st_, column));
    }
    // Reads as bytes() does, but bytes that are not UTF-8 become replacement characters, so the
    // stored value cannot be rebuilt from the result.
    QString text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
        if (!p) return {};
        return QString::fromUtf8(p, sqlite3_column_bytes(st_, column));
    }

private:
    const Connection& c_;
    sqlite3_stmt* st_ = nullptr;
};

} // namespace

// A table already there is left as it is, so this can run at each start. AUTOINCREMENT never hands
// out an id twice, even after a deletion, which lets the id stand for the order of storing.
void init_db(const QString& db_path) {
    {
        Connection c(db_path);
        Statement create(c, "CREATE TABLE IF NOT EXISTS passwords ("
                            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "service TEXT NOT NULL, "
                            "username TEXT, "
                            "password TEXT NOT NULL, "
                            "notes TEXT, "
                            "created_at TEXT NOT NULL)");
        // Opening alone does not read the file: this step does, and throws on one that is not a
        // database, before its permissions are touched. The block then closes the connection ahead
        // of the narrowing.
        create.step();
    }
    narrow_permissions(db_path);
}

void add_entry(const QString& db_path, const QString& service, const QString& username,
               const QString& password, const QString& created_at) {
    Connection c(db_path);
    Statement insert(c, "INSERT INTO passwords (service, username, password, notes, created_at) "
                        "VALUES (?1, ?2, ?3, '', ?4)");
    insert.bind(1, service);
    insert.bind(2, username);
    insert.bind(3, password);
    insert.bind(4, created_at);
    // The insertion is a transaction of its own, committed within this step: if it throws, no row
    // was added.
    insert.step();
}

// The listing and the export read the same rows in the same order.
constexpr const char* EVERY_ROW =
    "SELECT service, username, password, created_at FROM passwords ORDER BY service, id";

// Columns are taken by position, so the fields of ExportRow must keep the order of the SELECT
// list.
QList<ExportRow> read_export_rows(const QString& db_path) {
    Connection c(db_path);
    Statement select(c, EVERY_ROW);
    QList<ExportRow> rows;
    while (select.step())
        rows.append({select.text(0), select.text(1), select.text(2), select.text(3)});
    return rows;
}

QList<StoredRow> read_stored_rows(const QString& db_path) {
    Connection c(db_path);
    Statement select(c, EVERY_ROW);
    QList<StoredRow> rows;
    while (select.step())
        rows.append({select.bytes(0), select.bytes(1), select.bytes(2), select.bytes(3)});
    return rows;
}

// The prefix « ab_ », of length 3, finds « ab_x » but neither « abcx » nor « AB_x ». An empty
// prefix finds every row.
QStringList stored_passwords_with_prefix(const QString& db_path, const QString& prefix) {
    Connection c(db_path);
    // Compared as bytes: LIKE would ignore case and read '_' as a wildcard.
    Statement select(c, "SELECT password FROM passwords "
                        "WHERE substr(password, 1, length(?1)) = ?1 ORDER BY id DESC");
    select.bind(1, prefix);
    QStringList values;
    while (select.step())
        values.append(select.text(0));
    return values;
}

// The report compares these texts as they stand to find old entries, so the format must remain the
// one in vault_report.cpp.
QString vault_timestamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace ndf
