#pragma once
// The job of clean_windows_cache: which folders it empties, and the lines it posts.
#include "common/env.h"
#include "common/platform.h"
#include "common/reporter.h"
#include "system/clean_walk.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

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

// The Windows folder's own temporary folders, by name: cleaned, and the guard's exceptions
// inside the Windows folder, a system folder.
QStringList windows_temp_folders();

// What a run must leave alone, as paths (compared by identity once the run has them).
struct CleanGuards {
    QStringList spared;   // the program's own: data, key and executable folders
    QString home;         // the user's home or profile folder, as the environment names it
    QString account_home; // the account's own home or profile folder
    QStringList system;   // the Windows folder, Program Files, ProgramData; the system's own
    QStringList temp;     // the platform's temporary folders, walked inside system folders
    QString runtime;      // XDG_RUNTIME_DIR (Linux), temporary only where it really lives
};

// The home, system and temporary folders of `platform`: on Windows WINDIR (or C:\Windows),
// the Program Files folders the environment names (or C:\Program Files) and ProgramData,
// and WINDIR's Temp and Prefetch; elsewhere /bin ... /var, /tmp, /var/tmp and /dev/shm, and
// XDG_RUNTIME_DIR as the runtime folder. The account's home is left to clean_guards.
CleanGuards clean_guards_for(CleanPlatform platform, const QString& home, const EnvSnapshot& env);
CleanGuards clean_guards(const EnvSnapshot& env);

// The reason shown after "Dossier refusé : ".
QString refusal_text(RootRefusal refusal);

// Whether `path` is absolute on `platform` (a drive or a UNC share on Windows).
bool is_absolute_for(CleanPlatform platform, const QString& path);

// A byte count as "{megabytes:.1f}".
QString megabytes_text(std::uint64_t bytes);

// A preview's figures: "{files} fichiers, {dirs} dossiers, {Mo} Mo à libérer, {kept}
// ignorés/verrouillés", each word in the singular for 0 and 1.
QString preview_line(const CleanCounts& counts);

// Open and locked files, read once at the start of each run.
BusyFiles scan_busy_files();
using BusyScan = std::function<BusyFiles()>;

// One root as a run left it.
struct CleanTargetResult {
    QString root; // as built, the text of its "Analyse" line
    CleanCounts counts;
    RootRefusal refusal = RootRefusal::None;
};

// A finished run: its roots in walking order, the totals and, for a preview, the largest
// files that would go.
struct CleanSummary {
    bool preview = false;
    std::vector<CleanTargetResult> targets;
    CleanCounts total;
    std::vector<LargestFiles::File> largest;
};

// What the window follows of a run; called on the job's thread.
class CleanWatcher {
public:
    virtual ~CleanWatcher() = default;
    virtual void root_started(const QString& root) = 0;
    virtual void finished(const CleanSummary& summary) = 0;
};

// How a run goes: removing or only counting, and who follows it.
struct CleanRun {
    bool remove = true;
    std::atomic<std::uint64_t>* progress = nullptr; // entries gone (or that would go) so far
    CleanWatcher* watcher = nullptr;
};

// Walks each target once (same text, same walk), never entering the spared folders.
// Removing, it posts the header, one "Analyse" line per root (followed by "Dossier refusé : …"
// for a root it refuses) and the four counts; as a preview, its own header, one "Aperçu" line
// per root and a total line. Either way it then plays success.wav.
void clean_job(Reporter& reporter, const QStringList& targets, const CleanGuards& folders,
               const BusyScan& scan = scan_busy_files, const CleanRun& run = {});

// How many of the largest files a preview lists.
inline constexpr std::size_t LARGEST_SHOWN = 10;

} // namespace ndf
