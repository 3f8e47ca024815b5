#pragma once
// The program's folders, settled once by main before any window exists.
#include "common/env.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ndf {

struct Folders {
    QString base_dir;        // read-only assets: the executable's folder
    QString user_dir;        // "Norvane Diduviz Free" under the application-data folder
    QString data_dir;        // "data" under user_dir
    QString db_path;         // passwords.db in data_dir
    QString sound_dir;       // assets/sounds under base_dir
    QString icon_path;       // assets/icons/norvane_diduviz.ico under base_dir
    QString key_dir;         // the vault key's folder (Unix): key_dir(env), else key under user_dir
    bool fell_back = false;  // data_dir lies under the temporary-files folder
    QString wanted_data_dir; // when it fell back: the data folder it could not make
    QString fallback_why;    // and why, in French
};

// The per-user application folder: "Norvane Diduviz Free" under APPDATA, else LOCALAPPDATA,
// else (Windows) ~\AppData\Roaming or (elsewhere) $XDG_DATA_HOME or ~/.local/share.
QString _get_appdata_dir(const EnvSnapshot& env);

// Settles every folder and creates data_dir, falling back under the temporary-files folder.
// On Unix it also creates the key folder, which falls back under the temporary-files folder
// only with data_dir (a key there is gone at the next reboot, and every password with it).
// Returns nothing, with a French explanation in *error, when they cannot be used.
std::optional<Folders> resolve_folders(const EnvSnapshot& env, const QString& base_dir,
                                       QString* error);

// The one line main writes to the error output when the data folder fell back under the
// temporary-files folder (the window says nothing): where it is, and that it may vanish.
// Empty when it did not fall back.
QString fallback_notice(const Folders& f);

// The window's box at every start while the vault lies in the fallback folder under the
// temporary folder (shown on Windows, where disk cleaning empties that folder): why the
// normal folder failed, where the vault is, and what to do. Empty otherwise.
QString fallback_warning(const Folders& f);

// The program's own files, which no save may land on: the vault and its journals, the key
// (Unix) and `executable`.
QStringList own_file_paths(const Folders& f, const QString& executable);

// The folders settled by main; read by every thread afterwards. Setting them also sets the
// program's own files (program_files.h), the running executable among them.
const Folders& folders();
void set_folders(const Folders& f);

} // namespace ndf
