/*
 * Windows side of folder resolution: creation goes through Qt, the base folder comes from the
 * shared winfs lookup, and the privacy and key steps succeed without doing anything, leaving
 * key_dir empty.
 */
#include "app/folders_native.h"

#include "common/win_folders.h"

#include <QDir>
#include <QFileInfo>

namespace ndf::folders_native {

bool make_dirs(const QString& path, QString* why) {
    if (QDir().mkpath(path) && QFileInfo(path).isDir()) return true;
    *why = QStringLiteral("impossible de créer le dossier");
    return false;
}

bool is_private_dir(const QString&, QString*) {
    return true;
}

QString appdata_base(const EnvSnapshot& env) {
    return QString::fromStdWString(winfs::appdata_base(win_lookup(env)));
}

bool resolve_key_dir(const EnvSnapshot&, Folders&, QString*) {
    return true; // DPAPI keeps the key: no key file, no key folder
}

} // namespace ndf::folders_native
