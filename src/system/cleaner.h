#pragma once
// The job of clean_windows_cache: which folders it empties, and the lines it posts.
#include "common/env.h"
#include "common/platform.h"
#include "common/reporter.h"
#include "system/clean_walk.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace ndf {

enum class CleanPlatform { Windows, Other };

inline constexpr CleanPlatform NATIVE_CLEAN_PLATFORM =
    ON_WINDOWS ? CleanPlatform::Windows : CleanPlatform::Other;

// The candidate roots in walking order: `temp` (the user's temporary-files folder), the
// home folder's AppData/Local/Temp and, on Windows, the Temp and Prefetch folders of WINDIR
// (or C:\Windows when unset), joined with the platform's separator.
QStringList clean_targets_for(CleanPlatform platform, const QString& temp, const QString& home,
                              const EnvSnapshot& env);
// The candidate roots of this machine.
QStringList clean_targets(const EnvSnapshot& env);

// What a run must leave alone, as paths (compared by identity once the run has them).
struct CleanGuards {
    QStringList spared;   // the program's own: data, key and executable folders
    QString home;         // the user's home or profile folder, as the environment names it
    QString account_home; // the account's own home or profile folder
    QStringList system;   // the Windows folder, Program Files, ProgramData; the system's own
    QStringList temp;     // the platform's temporary folders, walked inside system folders
};

// The home, system and temporary folders of `platform`: on Windows WINDIR (or C:\Windows),
// the Program Files folders the environment names (or C:\Program Files) and ProgramData,
// and WINDIR's Temp and Prefetch; elsewhere /bin ... /var, and /tmp, /var/tmp, /dev/shm and
// XDG_RUNTIME_DIR. The account's home is left to clean_guards.
CleanGuards clean_guards_for(CleanPlatform platform, const QString& home, const EnvSnapshot& env);
CleanGuards clean_guards(const EnvSnapshot& env);

// The reason shown after "Dossier refusé : ".
QString refusal_text(RootRefusal refusal);

// Whether `path` is absolute on `platform` (a drive or a UNC share on Windows).
bool is_absolute_for(CleanPlatform platform, const QString& path);

// A byte count as "{megabytes:.1f}".
QString megabytes_text(std::uint64_t bytes);

// Open and locked files, read once at the start of each run.
BusyFiles scan_busy_files();
using BusyScan = std::function<BusyFiles()>;

// Walks each target once (same text, same walk), never entering the spared folders, and
// posts the header, one "Analyse" line per root (followed by "Dossier refusé : …" for a root
// it refuses) and the four counts, then plays success.wav.
void clean_job(Reporter& reporter, const QStringList& targets, const CleanGuards& folders,
               const BusyScan& scan = scan_busy_files);

} // namespace ndf
