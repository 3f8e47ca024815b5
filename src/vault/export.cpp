#include "vault/export.h"

#include "vault/vault_error.h"

#include <QSaveFile>

namespace ndf {

namespace {
#ifdef _WIN32
constexpr char EOL[] = "\r\n";
#else
constexpr char EOL[] = "\n";
#endif
} // namespace

ExportText export_text(const QList<ExportRow>& rows, Protection& protection) {
    ExportText out;
    QString text;
    text.reserve(100 + rows.size() * 120);
    const QLatin1String eol(EOL);
    text += QStringLiteral("Export mots de passe Norvane Diduviz Free") + eol;
    text += QStringLiteral("ATTENTION : fichier en clair.") + eol;
    text += eol;
    for (const ExportRow& r : rows) {
        RevealedPassword p = protection.reveal_password(r.password);
        if (p.outcome == Reading::Unreadable) {
            p.password = UNREADABLE_PASSWORD;
            ++out.unreadable;
        }
        text += QLatin1String("Service: ") + r.service + eol;
        text += QLatin1String("Identifiant: ") + r.username + eol;
        text += QLatin1String("Mot de passe: ") + p.password + eol;
        text += QLatin1String("Date: ") + r.created_at + eol;
        text += QLatin1String("---") + eol;
    }
    out.bytes = text.toUtf8();
    return out;
}

void write_export(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Unbuffered: a buffered save file that meets a full disk at its final flush commits the
    // truncated file and reports success; a direct write shows the short count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw VaultError(
            QStringLiteral("« %1 » ne peut pas être créé (%2)").arg(path, file.errorString()));
    // The save file takes the permissions of a file it replaces; the content is secret.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw VaultError(
            QStringLiteral("les droits de « %1 » ne peuvent pas être restreints").arg(path));
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw VaultError(
            QStringLiteral("écriture de « %1 » incomplète (disque plein ?)").arg(path));
    }
    if (!file.commit())
        throw VaultError(
            QStringLiteral("écriture de « %1 » interrompue (%2)").arg(path, file.errorString()));
}

} // namespace ndf
