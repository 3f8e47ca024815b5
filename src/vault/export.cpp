/*
 * Builds the readable export in memory, writes it to disk and words the closing message.
 * export_text counts the rows it could not read and write_export reports whether the file became
 * private; export_done_text turns these two results into one sentence.
 */
#include "vault/export.h"

#include "common/platform.h"

#include "vault/vault_error.h"

#include "common/save_file.h"

namespace ndf {

namespace {
constexpr const char* EOL = ON_WINDOWS ? "\r\n" : "\n";
} // namespace

ExportText export_text(const QList<StoredRow>& rows, Protection& protection) {
    ExportText out;
    QByteArray& text = out.bytes;
    // An estimate that saves reallocations, not a limit: 10 rows reserve 1300 bytes, and longer
    // values make the buffer grow.
    text.reserve(100 + rows.size() * 120);
    const QByteArray eol(EOL);
    text += QByteArray("Export mots de passe Norvane Diduviz Free") + eol;
    text += QByteArray("ATTENTION : fichier en clair.") + eol;
    text += eol;
    const QByteArray unreadable = UNREADABLE_PASSWORD.toUtf8();
    // Values under this account's key with the key gone: nothing is written, and the reason
    // is the key's, not another account's.
    for (const StoredRow& r : rows)
        if (is_own_protected_form(QString::fromUtf8(r.password))) {
            // One call is enough, since the check takes no row. If it returns, the loop below
            // still marks the values that do not open one by one.
            protection.require_key();
            break;
        }
    for (const StoredRow& r : rows) {
        Reading outcome;
        QByteArray password = protection.reveal_bytes(r.password, &outcome);
        if (outcome == Reading::Unreadable) {
            // reveal_bytes gave empty bytes here; the marker keeps such a row from looking like
            // one whose password is empty.
            password = unreadable;
            ++out.unreadable;
        }
        text += "Service: " + r.service + eol;
        text += "Identifiant: " + r.username + eol;
        text += "Mot de passe: " + password + eol;
        text += "Date: " + r.created_at + eol;
        text += "---" + eol;
    }
    return out;
}

bool write_export(const QString& path, const QByteArray& bytes) {
    bool not_private = false;
    if (const auto error = write_file_whole(path, bytes, FileAccess::OwnerOnly, &not_private))
        throw VaultError(QStringLiteral("« %1 » : %2").arg(path, *error));
    // Reached only once the file is written, so false here means written but readable by others,
    // while a failed write has already thrown.
    return !not_private;
}

QString export_done_text(int unreadable, bool made_private) {
    QString done = QStringLiteral("Export TXT terminé");
    if (unreadable > 0)
        done += (unreadable == 1
                     ? QStringLiteral(" : %1 mot de passe illisible sur ce compte y est remplacé "
                                      "par « %2 »")
                     : QStringLiteral(" : %1 mots de passe illisibles sur ce compte y sont "
                                      "remplacés par « %2 »"))
                    .arg(QString::number(unreadable), UNREADABLE_PASSWORD);
    // With 0 unreadable this is the first clause and opens with ", mais"; with 2, the sentence
    // already has one and goes on with ", et".
    if (!made_private)
        done += (unreadable > 0 ? QStringLiteral(", et") : QStringLiteral(", mais")) +
                QStringLiteral(" le fichier n’a pas pu être rendu privé sur ce support, "
                               "d’autres comptes de la machine peuvent donc le lire");
    return done + QLatin1Char('.');
}

} // namespace ndf
