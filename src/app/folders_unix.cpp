/*
 * Unix side of folder resolution, built on POSIX calls whose errno becomes the reason shown to the
 * user. make_dirs creates and tests a folder, is_private_dir adds the ownership test needed under
 * the temporary folder, and resolve_key_dir combines them for the key. Paths go through
 * QFile::encodeName so that the system calls get the file system's own encoding.
 */
#include "app/folders_native.h"

#include "common/private_dirs.h"
#include "common/system_error.h"
#include "vault/protect.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ndf::folders_native {

// Every folder it makes owner-only. The last component must end up a real directory (not a
// file, not a link).
bool make_dirs(const QString& path, QString* why) {
    if (const int err = make_private_dirs(QFile::encodeName(QDir::cleanPath(path)).toStdString())) {
        *why = QString::fromStdString(errno_text(err));
        return false;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("ce n’est pas un dossier");
        return false;
    }
    // Creating files in a folder takes write permission, and reaching them takes search
    // permission, so both are asked for.
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0) {
        *why = QString::fromStdString(errno_text(errno));
        return false;
    }
    return true;
}

// The shared temporary folder may hold a folder another user made in advance.
bool is_private_dir(const QString& path, QString* why) {
    struct stat st {};
    // lstat describes a link itself instead of its target, so a link to a directory fails the type
    // test below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = QString::fromStdString(errno_text(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 n’est pas un vrai dossier").arg(path);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 appartient à un autre utilisateur").arg(path);
        return false;
    }
    // Comes last: chmod follows links, so type and owner must be settled before the mode is
    // changed.
    if (::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
        *why = QString::fromStdString(errno_text(errno));
        return false;
    }
    return true;
}

// An empty variable counts as unset. With none set and /home/u as home, the result is
// /home/u/.local/share; with no home either, it is empty.
QString appdata_base(const EnvSnapshot& env) {
    QString base = env.value(QStringLiteral("APPDATA"));
    if (base.isEmpty()) base = env.value(QStringLiteral("LOCALAPPDATA"));
    if (base.isEmpty()) base = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (base.isEmpty() && !env.home().isEmpty())
        base = env.home() + QStringLiteral("/.local/share");
    return base;
}

bool resolve_key_dir(const EnvSnapshot& env, Folders& f, QString* error) {
    const QString wanted = key_dir(env);
    // Starting value for the case where wanted is empty or relative: make_dirs is then skipped and
    // sets no reason of its own.
    QString why = QStringLiteral("dossier personnel inconnu");
    if (QDir::isAbsolutePath(wanted) && make_dirs(wanted, &why)) {
        f.key_dir = wanted;
        return true;
    }
    // Only for the messages: an unknown home would otherwise show an empty path.
    const QString shown = wanted.isEmpty() ? QStringLiteral("~/.config/") + APP_FOLDER : wanted;
    if (f.fell_back) {
        // Beside the data, which is under the temporary folder already: no worse off.
        const QString spare = f.user_dir + QStringLiteral("/key");
        QString spare_why;
        // Only the key folder is checked here, since resolve_data already checked user_dir above
        // it.
        if (make_dirs(spare, &spare_why) && is_private_dir(spare, &spare_why)) {
            f.key_dir = spare;
            return true;
        }
        if (error)
            *error = QStringLiteral("Impossible de créer le dossier de la clé du coffre « %1 » "
                                    "(%2), ni le dossier de secours « %3 » (%4).")
                         .arg(shown, why, spare, spare_why);
        return false;
    }
    // With the data in its normal place there is no fallback: returning false makes
    // resolve_folders fail as a whole.
    if (error)
        *error = QStringLiteral("Impossible de créer le dossier de la clé du coffre « %1 » (%2).")
                     .arg(shown, why);
    return false;
}

} // namespace ndf::folders_native
