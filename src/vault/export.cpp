#include "vault/export.h"

#include "vault/vault_error.h"

#include "common/save_file.h"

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
    if (const auto error = write_file_whole(path, bytes, FileAccess::OwnerOnly))
        throw VaultError(QStringLiteral("« %1 » : %2").arg(path, *error));
}

} // namespace ndf
