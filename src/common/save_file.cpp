#include "common/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace ndf {

namespace {

// Qt words its reasons in the C library's English; the common ones are said in French here.
QString french_reason(int err, const QString& system_text) {
    switch (err) {
    case ENOSPC:
        return QStringLiteral("plus de place sur le disque");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("quota de disque dépassé");
#endif
    case EFBIG:
        return QStringLiteral("fichier trop volumineux");
    case EACCES:
    case EPERM:
        return QStringLiteral("accès refusé");
    case ENOENT:
        return QStringLiteral("dossier introuvable");
    case ENOTDIR:
        return QStringLiteral("un élément du chemin n’est pas un dossier");
    case EISDIR:
        return QStringLiteral("le chemin désigne un dossier");
    case EROFS:
        return QStringLiteral("support en lecture seule");
    case ENAMETOOLONG:
        return QStringLiteral("nom de fichier trop long");
    case EIO:
        return QStringLiteral("erreur d’entrée-sortie");
    case EBUSY:
        return QStringLiteral("fichier occupé");
    default:
        break;
    }
    return system_text.isEmpty() ? QStringLiteral("erreur inconnue") : system_text;
}

std::optional<QString> failure(int err, const QFileDevice& file) {
#ifdef _WIN32
    // Qt takes the text from FormatMessage, in the language of Windows.
    (void)err;
    return file.errorString();
#else
    return french_reason(err, file.errorString());
#endif
}

// Writes every byte, or fails with errno set. Qt accepts a short write (the file size limit,
// a disk filling up) as success and would commit a cut file: the rest is written until the
// system refuses it with a reason.
bool write_all(QFileDevice& file, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

} // namespace

std::optional<QString> write_file_whole(const QString& path, const QByteArray& bytes,
                                        FileAccess access) {
    const QFileInfo target(path);
    if (target.exists() && target.isDir()) return french_reason(EISDIR, {});
    if (target.exists() && !target.isFile()) {
        // A device or a pipe: a rename would replace it with a plain file.
        QFile direct(path);
        errno = 0;
        if (!direct.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return failure(errno, direct);
        if (!write_all(direct, bytes)) {
            const int err = errno;
            return failure(err, direct);
        }
        direct.close();
        return std::nullopt;
    }

    QSaveFile file(path);
    // A file the user may write in a folder where no temporary file can be made is still
    // saved, in place, as Qt advises for documents the user edits; never a secret, which a
    // failure half-way would leave behind in clear.
    file.setDirectWriteFallback(access == FileAccess::Default);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failure(errno, file);
    // A save file takes the permissions of the file it replaces: a secret must not.
    if (access == FileAccess::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const int err = errno;
        file.cancelWriting();
        return failure(err, file);
    }
    if (!write_all(file, bytes)) {
        const int err = errno;
        file.cancelWriting();
        return failure(err, file);
    }
    errno = 0;
    if (!file.commit()) return failure(errno, file);
    return std::nullopt;
}

} // namespace ndf
