#include "common/save_file.h"

#include "common/native_path.h"
#include "common/program_files.h"
#include "common/save_file_native.h"
#include "common/system_error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace ndf {

namespace {

// Qt words its reasons in the C library's English; they are said in French here, with the
// cases that only a save meets said for what they mean there.
QString french_reason(int err, const QString& system_text) {
    switch (err) {
    case 0:
        return system_text.isEmpty() ? QStringLiteral("erreur inconnue") : system_text;
    case EPERM:
        return QStringLiteral("accès refusé");
    case ENOENT:
        return QStringLiteral("dossier introuvable");
    case ENXIO:
        return QStringLiteral("aucun programme ne lit ce tube ou ce périphérique");
    case ETIMEDOUT:
        return QStringLiteral("le destinataire n’a pas tout lu en %1 s")
            .arg(DEVICE_WRITE_TIMEOUT_MS / 1000);
    case EPIPE:
        return QStringLiteral("le programme qui lisait s’est arrêté");
    case EAGAIN:
        return QStringLiteral("le destinataire n’accepte rien pour l’instant");
    default:
        return QString::fromStdString(errno_text(err));
    }
}

std::optional<QString> failure(const std::optional<save_native::Failure>& f) {
    if (!f) return std::nullopt;
    if (f->err == 0) return f->text;
    return french_reason(f->err, f->text);
}

} // namespace

QString program_file_reason(const QString& path) {
    return QStringLiteral("« %1 » est un fichier du programme").arg(path);
}

std::optional<QString> write_file_whole(const QString& path, const QByteArray& bytes,
                                        FileAccess access, bool* not_private) {
    if (not_private) *not_private = false;
#ifndef _WIN32
    if (path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("le nom du fichier contient des caractères illisibles ; choisissez "
                              "un autre nom");
#endif
    if (is_program_file(native_path(path))) return program_file_reason(path);
    // Looked at without opening it: opening a pipe waits for a reader.
    const QFileInfo target(path);
    if (target.exists() && target.isDir()) return french_reason(EISDIR, {});
    if (target.exists() && !target.isFile()) {
        if (access == FileAccess::OwnerOnly)
            // Passwords in clear go to a file, never into a pipe or a device.
            return QStringLiteral("ce n’est pas un fichier ordinaire (tube, périphérique ou "
                                  "socket)");
        // A rename would replace the device with a plain file.
        return failure(save_native::write_device(path, bytes, DEVICE_WRITE_TIMEOUT_MS));
    }

    const auto whole = save_native::write_whole(path, bytes, access, not_private);
    // A document the user may write in a folder where no temporary file can be made is still
    // saved, in place; never a secret, which a failure half-way would leave in clear.
    if (whole && whole->no_temporary && access == FileAccess::Default && target.exists() &&
        target.isFile())
        return failure(save_native::write_in_place(path, bytes));
    return failure(whole);
}

} // namespace ndf
