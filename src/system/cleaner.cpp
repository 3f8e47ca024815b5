/*
 * Works out which folders to clean and which to protect from the environment, then cleans them or
 * previews it and reports in French. clean_job turns the guards and the busy-file scan into a
 * single CleanOptions and passes it to clean_root for each target; refusal and removal are decided
 * there, not here. The options, with the progress counter and the list of largest files, are
 * shared by all roots of a run, while counts are kept per root and summed. Functions that take a
 * CleanPlatform compute either platform's answer from their arguments; the ones without it supply
 * the native platform.
 */
#include "system/cleaner.h"

#include "common/native_path.h"
#include "common/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace ndf {

namespace {

// Only `base` has its slashes turned, and a separator is added only where one is lacking:
// "C:/Windows" with "Temp" gives "C:\Windows\Temp", and "C:\" gives "C:\Temp". An empty base gives
// plain "Temp", a relative path.
QString windows_join(QString base, const QStringList& parts) {
    base.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (const QString& p : parts) {
        if (!base.isEmpty() && !base.endsWith(QLatin1Char('\\'))) base += QLatin1Char('\\');
        base += p;
    }
    return base;
}

// WINDIR, or C:\Windows when it is not set. An empty WINDIR stays empty, so that what is
// joined to it is relative and gets passed over.
QString windows_folder(const EnvSnapshot& env) {
    return env.is_set(QStringLiteral("WINDIR")) ? env.value(QStringLiteral("WINDIR"))
                                                : QStringLiteral("C:\\Windows");
}

// Each of windows_temp_folders() under `windir`.
QStringList windows_temp_dirs(const QString& windir) {
    QStringList dirs;
    for (const QString& name : windows_temp_folders())
        dirs.append(windows_join(windir, {name}));
    return dirs;
}

} // namespace

QStringList windows_temp_folders() {
    return {QStringLiteral("Temp"), QStringLiteral("Prefetch")};
}

QStringList clean_targets_for(CleanPlatform platform, const QString& temp, const QString& home,
                              const EnvSnapshot& env) {
    const QStringList local_temp = {QStringLiteral("AppData"), QStringLiteral("Local"),
                                    QStringLiteral("Temp")};
    if (platform == CleanPlatform::Other)
        // Clean, so that a home of "/" gives "/AppData/Local/Temp", not "//AppData/...".
        return {temp, QDir::cleanPath(home + QLatin1Char('/') + local_temp.join(QLatin1Char('/')))};

    const QString windir = windows_folder(env);
    // Joining `temp` with no parts just turns its slashes. "C:/Users/x/AppData/Local/Temp" then
    // has the same text as the folder built from the home "C:/Users/x", and clean_job, which
    // compares text, walks it once.
    return QStringList{windows_join(temp, {}), windows_join(home, local_temp)} +
           windows_temp_dirs(windir);
}

QStringList clean_targets(const EnvSnapshot& env) {
    return clean_targets_for(NATIVE_CLEAN_PLATFORM, temp_dir(env), env.home(), env);
}

CleanGuards clean_guards_for(CleanPlatform platform, const QString& home, const EnvSnapshot& env) {
    // Neither this function nor clean_guards sets `spared`, which clean_job reads, so the
    // program's own folders must come from the caller.
    CleanGuards f;
    f.home = home;
    if (platform == CleanPlatform::Other) {
        // Where a wrong TMPDIR would do the most harm; the missing ones are skipped.
        for (const char* dir : {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib64", "/opt", "/proc",
                                "/run", "/sbin", "/srv", "/sys", "/usr", "/var"})
            f.system.append(QString::fromLatin1(dir));
        // These lift the ban for folders that a system folder holds: /var/tmp lies in /var and
        // /dev/shm in /dev, both listed above.
        f.temp = {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")};
        const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
        // An unset or relative value leaves `runtime` empty, and clean_job then passes no runtime
        // folder on.
        if (runtime.startsWith(QLatin1Char('/'))) f.runtime = QDir::cleanPath(runtime);
        return f;
    }
    const QString windir = windows_folder(env);
    f.system.append(windir);
    f.temp = windows_temp_dirs(windir);
    bool named = false;
    // In capitals, as the snapshot keeps Windows' names.
    for (const char* var : {"PROGRAMFILES", "PROGRAMFILES(X86)", "PROGRAMW6432"}) {
        const QString dir = env.value(QString::fromLatin1(var));
        if (dir.isEmpty()) continue;
        // Set before the duplicate test: the fallback below is for when all three variables are
        // empty, not for when one repeats another.
        named = true;
        if (!f.system.contains(dir)) f.system.append(dir);
    }
    if (!named) f.system.append(QStringLiteral("C:\\Program Files"));
    // Every program's machine-wide data: a TEMP set there, run as administrator, would go.
    f.system.append(env.value_or(QStringLiteral("PROGRAMDATA"), QStringLiteral("C:\\ProgramData")));
    return f;
}

CleanGuards clean_guards(const EnvSnapshot& env) {
    CleanGuards f = clean_guards_for(NATIVE_CLEAN_PLATFORM, env.home(), env);
    f.account_home = account_home_dir();
    return f;
}

QString refusal_text(RootRefusal refusal) {
    // There is no default case, so a compiler that warns about unhandled enumerators points out a
    // newly added reason. None yields an empty text.
    switch (refusal) {
    case RootRefusal::None:
        break;
    case RootRefusal::DiskRoot:
        return QStringLiteral("c’est la racine du disque");
    case RootRefusal::Home:
        return QStringLiteral("c’est le dossier personnel de l’utilisateur");
    case RootRefusal::HoldsHome:
        return QStringLiteral("il contient le dossier personnel");
    case RootRefusal::SystemDir:
        return QStringLiteral("c’est un dossier du système");
    case RootRefusal::HoldsSystemDir:
        return QStringLiteral("il contient un dossier du système");
    case RootRefusal::ProgramDir:
        return QStringLiteral("il fait partie des dossiers du programme");
    case RootRefusal::InHomeNotTemp:
        return QStringLiteral(
            "il est dans le dossier personnel et n’est pas un dossier temporaire");
    case RootRefusal::MountRoot:
        return QStringLiteral("c’est la racine d’un disque monté ; indiquez un sous-dossier");
    case RootRefusal::UnknownSource:
        return QStringLiteral("il est monté depuis un dossier introuvable ici");
    }
    return {};
}

bool is_absolute_for(CleanPlatform platform, const QString& path) {
    if (platform == CleanPlatform::Other) return path.startsWith(QLatin1Char('/'));
    auto sep = [](QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); };
    // The separator after the colon is required: "C:temp" is relative to the current folder of
    // drive C, while "C:\" passes.
    if (path.size() >= 3 && path[0].isLetter() && path[1] == QLatin1Char(':') && sep(path[2]))
        return true;
    return path.size() >= 3 && sep(path[0]) && sep(path[1]); // \\server\share, \\?\...
}

QString megabytes_text(std::uint64_t bytes) {
    // A megabyte is 1024 * 1024 bytes here, so 1572864 bytes show as 1.5.
    return fmt_fixed(static_cast<double>(bytes) / 1024.0 / 1024.0, 1);
}

BusyFiles scan_busy_files() {
    BusyFiles busy;
    // The locks get their own flag, so that the second read cannot overwrite a failure noted by
    // the first. If either is incomplete, no file's use counts as known.
    bool locks_complete = true;
    busy.open = read_open_files(&busy.complete);
    busy.locked = read_locked_files(&locks_complete);
    busy.complete = busy.complete && locks_complete;
    return busy;
}

QString preview_line(const CleanCounts& c) {
    const auto counted = [](std::uint64_t n, const char* one, const char* many) {
        return counted_text(std::int64_t(n), QString::fromUtf8(one), QString::fromUtf8(many));
    };
    // The single arg call fills all places in one pass, so a text already inserted is not searched
    // for further markers.
    return QStringLiteral("%1, %2, %3 Mo à libérer, %4")
        .arg(counted(c.deleted_files, "fichier", "fichiers"),
             counted(c.deleted_dirs, "dossier", "dossiers"), megabytes_text(c.freed),
             counted(c.errors, "ignoré/verrouillé", "ignorés/verrouillés"));
}

namespace {

void add_counts(CleanCounts& total, const CleanCounts& c) {
    total.deleted_files += c.deleted_files;
    total.deleted_dirs += c.deleted_dirs;
    // Only the byte total saturates; the other counters are plain sums.
    add_saturating(total.freed, c.freed);
    total.errors += c.errors;
}

} // namespace

void clean_job(Reporter& reporter, const QStringList& targets, const CleanGuards& folders,
               const BusyScan& scan, const CleanRun& run) {
    reporter.post(run.remove ? QStringLiteral("\n=== Nettoyage cache Windows ===")
                             : QStringLiteral("\n=== Analyse nettoyage (aucune suppression) ==="));

    CleanOptions options;
    auto add = [](std::vector<std::string>& to, const QStringList& dirs) {
        for (const QString& dir : dirs)
            if (!dir.isEmpty()) to.push_back(native_path(dir));
    };
    add(options.spare_dirs, folders.spared);
    add(options.system_dirs, folders.system);
    add(options.temp_dirs, folders.temp);
    if (!folders.runtime.isEmpty()) options.runtime_dir = native_path(folders.runtime);
    if (!folders.home.isEmpty()) options.home = native_path(folders.home);
    if (!folders.account_home.isEmpty()) options.account_home = native_path(folders.account_home);
    // Read once, before the first root, so a file opened later is not in the sets. Without a scan,
    // `busy` keeps its defaults: empty sets marked complete, which hold no file back.
    if (scan) options.busy = scan();
    options.remove = run.remove;
    options.progress = run.progress;
    // Lives outside the loop because the options keep a bare pointer to it and the ranking spans
    // all roots. A cleaning leaves that pointer null, so no paths are built for it.
    LargestFiles largest(LARGEST_SHOWN);
    if (!run.remove) options.largest = &largest;

    CleanSummary summary;
    summary.preview = !run.remove;
    QSet<QString> seen;
    for (const QString& target : targets) {
        // A relative target would depend on the current folder. This also drops the bare "Temp"
        // and "Prefetch" that an empty WINDIR produces.
        if (target.isEmpty() || !is_absolute_for(NATIVE_CLEAN_PLATFORM, target)) continue;
        // A target skipped here reaches neither the watcher nor the summary.
        if (seen.contains(target) || !QFileInfo::exists(target)) continue;
        seen.insert(target);
        if (run.watcher) run.watcher->root_started(target);
        if (run.remove) reporter.post(QStringLiteral("Analyse : ") + target);
        CleanTargetResult one{target, {}, RootRefusal::None};
        // None does not prove that the root was walked: one that could not be opened returns it
        // too.
        one.refusal = clean_root(native_path(target), options, one.counts);
        add_counts(summary.total, one.counts);
        const QString refused =
            one.refusal == RootRefusal::None
                ? QString()
                : QStringLiteral("Dossier refusé : ") + refusal_text(one.refusal);
        // A cleaning posts only refusals at this point, its counts coming as totals at the end. A
        // preview posts a line for each root, where a refusal takes the place of the counts.
        if (run.remove) {
            if (!refused.isEmpty()) reporter.post(refused);
        } else {
            // « Aperçu », so that the console tells a preview's roots from a cleaning's.
            reporter.post(QStringLiteral("Aperçu : %1 -> %2")
                              .arg(target, refused.isEmpty() ? preview_line(one.counts) : refused));
        }
        // Moved last, since the counts and the refusal are read above.
        summary.targets.push_back(std::move(one));
    }

    const CleanCounts& counts = summary.total;
    if (run.remove) {
        reporter.post(QStringLiteral("Fichiers supprimés : %1").arg(counts.deleted_files));
        reporter.post(QStringLiteral("Dossiers supprimés : %1").arg(counts.deleted_dirs));
        reporter.post(
            QStringLiteral("Espace libéré estimé : %1 Mo").arg(megabytes_text(counts.freed)));
        reporter.post(QStringLiteral("Ignorés/verrouillés : %1").arg(counts.errors));
    } else {
        reporter.post(QStringLiteral("Total estimé : ") + preview_line(counts));
        // Copied into the summary before the watcher gets it, as `largest` ends with this
        // function.
        summary.largest = largest.files();
    }
    // Called once, even when every target was skipped; the totals are then zero.
    if (run.watcher) run.watcher->finished(summary);
    reporter.sound(QStringLiteral("success.wav"));
}

} // namespace ndf
