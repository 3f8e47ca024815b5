/*
 * Passes folder questions to winfs, converting Qt paths to native wide strings and results back;
 * the privacy and key-folder checks succeed without reading their arguments.
 */
#include "app/folders_native.h"

#include "common/system_error.h"
#include "common/win_folders.h"

#include <QDir>

namespace ndf::folders_native {

bool make_dirs(const QString& path, QString* why) {
    // Zero is success; `why` is written only on failure, so it must point to a string.
    const unsigned long error = winfs::make_folders(QDir::toNativeSeparators(path).toStdWString());
    if (error == 0) return true;
    *why = QString::fromStdString(win_error_text(error));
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
