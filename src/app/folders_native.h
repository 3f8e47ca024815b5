#pragma once
// The platform halves of folder resolution (folders_unix.cpp, folders_win.cpp).
#include "app/folders.h"

namespace ndf::folders_native {

inline const QString APP_FOLDER = QStringLiteral("Norvane Diduviz Free");

// mkdir -p; the last component must end up a usable directory. Unix makes every folder
// owner-only. A French reason in *why when it fails.
bool make_dirs(const QString& path, QString* why);

// Whether a folder under the shared temporary folder may receive the vault (Unix: a real
// directory of ours, made owner-only; Windows: the profile's own temporary folder is private).
bool is_private_dir(const QString& path, QString* why);

// The application-data folder the program's own folder goes into; empty when none is known.
QString appdata_base(const EnvSnapshot& env);

// Settles f.key_dir (Unix; Windows keeps no key file) once the data folder is known.
bool resolve_key_dir(const EnvSnapshot& env, Folders& f, QString* error);

} // namespace ndf::folders_native
