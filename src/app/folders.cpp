/*
 * Settles where the program keeps its data, trying the per-user folder first and a folder under
 * the temporary one second, then derives the file paths from the choice. resolve_folders builds
 * and returns a Folders value without touching the shared one. set_folders publishes that value
 * and registers the files no save may overwrite. The shared value has no lock, so it must be set
 * before other threads read it.
 */
#include "app/folders.h"

#include "app/folders_native.h"
#include "common/native_path.h"
#include "common/program_files.h"
#include "vault/protect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ndf {

namespace {

using namespace folders_native;

Folders g_folders;

// Runs last, since the fallback may have moved data_dir: with data_dir "/home/u/x/data", db_path
// becomes "/home/u/x/data/passwords.db".
Folders with_paths(Folders f) {
    f.db_path = f.data_dir + QStringLiteral("/passwords.db");
    f.sound_dir = f.base_dir + QStringLiteral("/assets/sounds");
    f.icon_path = f.base_dir + QStringLiteral("/assets/icons/norvane_diduviz.ico");
    return f;
}

} // namespace

QString _get_appdata_dir(const EnvSnapshot& env) {
    const QString base = folders_native::appdata_base(env);
    // No home known at all: a relative path, which resolution takes as unusable.
    if (base.isEmpty()) return folders_native::APP_FOLDER;
    return QDir::cleanPath(base + QLatin1Char('/') + folders_native::APP_FOLDER);
}

namespace {

std::optional<Folders> resolve_data(const EnvSnapshot& env, Folders f, QString* error) {
    f.user_dir = _get_appdata_dir(env);
    f.data_dir = f.user_dir + QStringLiteral("/data");
    QString why;
    // The absolute-path test comes first so that an unknown home never creates folders under the
    // working directory; why then stays empty and gets its own text below.
    if (QDir::isAbsolutePath(f.user_dir) && make_dirs(f.data_dir, &why)) return f;

    const QString first_why = why.isEmpty() ? QStringLiteral("dossier personnel inconnu") : why;
    // The wanted folder and its reason are saved before data_dir and why are overwritten by the
    // second attempt.
    f.wanted_data_dir = f.data_dir;
    f.fallback_why = first_why;
    f.user_dir = temp_dir(env) + QLatin1Char('/') + APP_FOLDER;
    f.data_dir = f.user_dir + QStringLiteral("/data");
    f.fell_back = true;
    // Creating the fallback is not enough: both levels must also pass the privacy check, or
    // resolution fails.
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

} // namespace

std::optional<Folders> resolve_folders(const EnvSnapshot& env, const QString& base_dir,
                                       QString* error) {
    Folders f;
    f.base_dir = QDir::cleanPath(QDir(base_dir).absolutePath());
    auto settled = resolve_data(env, f, error);
    if (!settled) return std::nullopt;
    // Comes after the data folder is settled, because the key may use the temporary folder only
    // when the data does.
    if (!resolve_key_dir(env, *settled, error)) return std::nullopt;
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
    // Silent until a vault file exists there, as nothing could be lost yet; fallback_notice has no
    // such condition.
    if (!f.fell_back || !QFileInfo::exists(f.db_path)) return {};
    return QStringLiteral("Le dossier de données « %1 » n’a pas pu être créé (%2) : le coffre de "
                          "mots de passe est donc dans le dossier temporaire « %3 », que le "
                          "nettoyage de disque peut vider ; fermez le programme, rendez ce "
                          "dossier de données accessible en écriture, copiez-y « passwords.db » "
                          "puis relancez le programme.")
        .arg(QDir::toNativeSeparators(f.wanted_data_dir), f.fallback_why,
             QDir::toNativeSeparators(f.db_path));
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
    // Paths are stored in native_path form, the same form App::refuse_program_file passes when it
    // looks one up.
    std::vector<std::string> own;
    for (const QString& p : own_file_paths(f, exe))
        own.push_back(native_path(p));
    set_program_files(std::move(own));
}

} // namespace ndf
