#pragma once
// A snapshot of the process environment, taken once by main and passed down, so that
// tests can drive folder resolution without touching the real home.
#include <QHash>
#include <QString>

#ifdef _WIN32
#include "common/win_folders.h"
#endif

namespace ndf {

struct EnvSnapshot {
    QHash<QString, QString> vars;

    static EnvSnapshot from_process();
    bool is_set(const QString& name) const { return vars.contains(name); }
    // The value, or an empty text when unset.
    QString value(const QString& name) const { return vars.value(name); }
    // The value when set and not empty, otherwise the fallback.
    QString value_or(const QString& name, const QString& fallback) const;
    // HOME (USERPROFILE on Windows), as the user's home folder; on Unix, when HOME is unset
    // or empty, the account's home from the password database; empty when neither is known.
    QString home() const;
};

#ifdef _WIN32
// The snapshot as seen by the Qt-free Windows folder code; it must outlive the lookup.
winfs::EnvLookup win_lookup(const EnvSnapshot& env);
#endif

// The home (profile) folder of the account running the program, whatever HOME or USERPROFILE
// say: the password database on Unix, GetUserProfileDirectoryW on Windows; empty if unknown.
QString account_home_dir();

// The user's temporary-files folder: TMPDIR as written, made clean but not resolved
// through links, or "/tmp" when unset or empty. On Windows the folder of GetTempPathW,
// without its trailing separator.
QString temp_dir(const EnvSnapshot& env);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config (APPDATA on Windows);
// empty when no home folder is known.
QString config_dir(const EnvSnapshot& env);

} // namespace ndf
