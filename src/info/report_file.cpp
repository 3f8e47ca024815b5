#include "info/report_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace ndf {

QByteArray report_file_bytes(const QString& pane_text) {
    QString text = pane_text + QLatin1Char('\n');
#ifdef _WIN32
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    return text.toUtf8();
}

namespace {

// Qt words its reasons in the C library's English; the common ones are said in French here.
QString french_reason(int err, const QString& system_text) {
    switch (err) {
    case ENOSPC:
        return QStringLiteral("plus de place sur le disque");
    case EDQUOT:
        return QStringLiteral("quota de disque dépassé");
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
    case ETXTBSY:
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

} // namespace

std::optional<QString> write_report_file(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    if (target.exists() && target.isDir()) return french_reason(EISDIR, {});
    if (target.exists() && !target.isFile()) {
        // A device or a pipe: a rename would replace it with a plain file.
        QFile direct(path);
        errno = 0;
        if (!direct.open(QIODevice::WriteOnly)) return failure(errno, direct);
        errno = 0;
        if (direct.write(bytes) != bytes.size() || !direct.flush()) {
            const int err = errno;
            return failure(err, direct);
        }
        direct.close();
        return std::nullopt;
    }

    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) return failure(errno, file);
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int err = errno;
        file.cancelWriting();
        return failure(err, file);
    }
    errno = 0;
    if (!file.commit()) return failure(errno, file);
    return std::nullopt;
}

} // namespace ndf
