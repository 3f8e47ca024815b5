#include "app/folders.h"

#include "common/program_files.h"
#include "common/save_file.h"
#include "common/system_error.h"
#include "vault/protect.h"

#include <QCoreApplication>

#include <QDir>
#include <QFileInfo>

#ifndef _WIN32
#include "common/private_dirs.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ndf {

namespace {

Folders g_folders;

const QString APP_FOLDER = QStringLiteral("Norvane Diduviz Free");

#ifndef _WIN32
// mkdir -p, every folder it makes owner-only. The last component must end up a real
// directory (not a file, not a link).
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
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0) {
        *why = QString::fromStdString(errno_text(errno));
        return false;
    }
    return true;
}

// The shared temporary folder may hold a folder another user made in advance: only a real
// directory of ours, owner-only, may receive the vault.
bool is_private_dir(const QString& path, QString* why) {
    struct stat st {};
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
    if (::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
        *why = QString::fromStdString(errno_text(errno));
        return false;
    }
    return true;
}
#else
bool make_dirs(const QString& path, QString* why) {
    if (QDir().mkpath(path) && QFileInfo(path).isDir()) return true;
    *why = QStringLiteral("impossible de créer le dossier");
    return false;
}
bool is_private_dir(const QString&, QString*) {
    return true;
}
#endif

Folders with_paths(Folders f) {
    f.db_path = f.data_dir + QStringLiteral("/passwords.db");
    f.sound_dir = f.base_dir + QStringLiteral("/assets/sounds");
    f.icon_path = f.base_dir + QStringLiteral("/assets/icons/norvane_diduviz.ico");
    return f;
}

} // namespace

QString _get_appdata_dir(const EnvSnapshot& env) {
#ifdef _WIN32
    const QString base = QString::fromStdWString(winfs::appdata_base(win_lookup(env)));
#else
    QString base = env.value(QStringLiteral("APPDATA"));
    if (base.isEmpty()) base = env.value(QStringLiteral("LOCALAPPDATA"));
    if (base.isEmpty()) base = env.value(QStringLiteral("XDG_DATA_HOME"));
    // No home known at all: a relative path, which resolution takes as unusable.
    if (base.isEmpty() && !env.home().isEmpty())
        base = env.home() + QStringLiteral("/.local/share");
    if (base.isEmpty()) return APP_FOLDER;
#endif
    return QDir::cleanPath(base + QLatin1Char('/') + APP_FOLDER);
}

namespace {

std::optional<Folders> resolve_data(const EnvSnapshot& env, Folders f, QString* error) {
    f.user_dir = _get_appdata_dir(env);
    f.data_dir = f.user_dir + QStringLiteral("/data");
    QString why;
    if (QDir::isAbsolutePath(f.user_dir) && make_dirs(f.data_dir, &why)) return f;

    const QString first_why = why.isEmpty() ? QStringLiteral("dossier personnel inconnu") : why;
    f.user_dir = temp_dir(env) + QLatin1Char('/') + APP_FOLDER;
    f.data_dir = f.user_dir + QStringLiteral("/data");
    f.fell_back = true;
    if (make_dirs(f.data_dir, &why) && is_private_dir(f.user_dir, &why) &&
        is_private_dir(f.data_dir, &why))
        return f;

    if (error)
        *error =
            QStringLiteral("Impossible de créer le dossier de données « %1 » (%2), "
                           "ni le dossier de secours « %3 » (%4).")
                .arg(_get_appdata_dir(env) + QStringLiteral("/data"), first_why, f.data_dir, why);
    return std::nullopt;
}

#ifndef _WIN32
bool resolve_key_dir(const EnvSnapshot& env, Folders& f, QString* error) {
    const QString wanted = key_dir(env);
    QString why = QStringLiteral("dossier personnel inconnu");
    if (QDir::isAbsolutePath(wanted) && make_dirs(wanted, &why)) {
        f.key_dir = wanted;
        return true;
    }
    const QString shown = wanted.isEmpty() ? QStringLiteral("~/.config/") + APP_FOLDER : wanted;
    if (f.fell_back) {
        // Beside the data, which is under the temporary folder already: no worse off.
        const QString spare = f.user_dir + QStringLiteral("/key");
        QString spare_why;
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
    if (error)
        *error = QStringLiteral("Impossible de créer le dossier de la clé du coffre « %1 » (%2).")
                     .arg(shown, why);
    return false;
}
#endif

} // namespace

std::optional<Folders> resolve_folders(const EnvSnapshot& env, const QString& base_dir,
                                       QString* error) {
    Folders f;
    f.base_dir = QDir::cleanPath(QDir(base_dir).absolutePath());
    auto settled = resolve_data(env, f, error);
    if (!settled) return std::nullopt;
#ifndef _WIN32
    if (!resolve_key_dir(env, *settled, error)) return std::nullopt;
#endif
    return with_paths(*settled);
}

QString fallback_notice(const Folders& f) {
    if (!f.fell_back) return {};
    return QStringLiteral("Norvane Diduviz Free : dossier de données provisoire « %1 », sous le "
                          "dossier temporaire ; il peut être vidé (souvent à chaque démarrage), "
                          "et le coffre de mots de passe avec lui.")
        .arg(QDir::toNativeSeparators(f.data_dir));
}

QString fallback_warning(const Folders& f) {
    if (!f.fell_back || !QFileInfo::exists(f.db_path)) return {};
    return QStringLiteral("Le coffre de mots de passe est dans le dossier temporaire « %1 » : le "
                          "nettoyage de disque peut le supprimer, et les mots de passe avec lui.")
        .arg(QDir::toNativeSeparators(f.db_path));
}

QStringList own_file_paths(const Folders& f, const QString& executable) {
    QStringList files;
    if (!f.db_path.isEmpty())
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            files.append(f.db_path + QLatin1String(suffix));
    if (!f.key_dir.isEmpty()) files.append(f.key_dir + QLatin1Char('/') + KEY_FILE_NAME);
    if (!executable.isEmpty()) files.append(executable);
    return files;
}

const Folders& folders() {
    return g_folders;
}
void set_folders(const Folders& f) {
    g_folders = f;
    const QString exe =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    std::vector<std::string> own;
    for (const QString& p : own_file_paths(f, exe))
        own.push_back(native_path(p));
    set_program_files(std::move(own));
}

} // namespace ndf
