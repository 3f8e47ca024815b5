#pragma once
// The vault file: one table `passwords`, one connection per operation, every value bound.
// Entries of one service keep the order they were stored in (ORDER BY service, id).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ndf {

struct ExportRow {
    QString service;
    QString username; // empty for a null username
    QString password; // as stored: protected or plain
    QString created_at;
};

// One entry as the database holds it, byte for byte: another tool may have stored bytes that
// are not UTF-8, and the export hands them on unchanged.
struct StoredRow {
    QByteArray service;
    QByteArray username; // empty for a null username
    QByteArray password; // as stored: protected or plain
    QByteArray created_at;
};

// Creates the file (owner-only on Unix) and the table when missing. Throws VaultError.
void init_db(const QString& db_path);

// Inserts one entry; `password` is already in its stored form. Throws VaultError.
void add_entry(const QString& db_path, const QString& service, const QString& username,
               const QString& password, const QString& created_at);

// Every entry, ordered by service, then in stored order. Throws VaultError.
QList<ExportRow> read_export_rows(const QString& db_path);

// Every entry as bytes, in the same order as read_export_rows. Throws VaultError.
QList<StoredRow> read_stored_rows(const QString& db_path);

// The `password` values that begin with `prefix`, newest first. Throws VaultError.
QStringList stored_passwords_with_prefix(const QString& db_path, const QString& prefix);

// The local time as the vault stores it, "%Y-%m-%d %H:%M:%S".
QString vault_timestamp();

} // namespace ndf
