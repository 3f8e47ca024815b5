// The preview: the same walk with nothing removed, whose counts a cleaning then meets.
#include "system/cleaner.h"
#include "system/fixture_tree.h"
#include "system/in_child.h"
#include "system/keep_run.h"

#include "support/test_env.h"

#include <QDirIterator>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ndf;
using namespace ndf::test;

namespace {

// Used as both user and group id, for an owner without root's rights.
constexpr uid_t NOBODY = 65534;

// Every name under `root` with its size, links not followed.
QStringList tree_of(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Starts zeroed, so an entry that cannot be read is listed with size 0. lstat gives a
        // link's own size, not that of its target.
        struct stat st {};
        ::lstat(fs(it.filePath()).constData(), &st);
        out.append(it.filePath() + QLatin1Char(' ') + QString::number(st.st_size));
    }
    out.sort();
    return out;
}

// All four figures must agree; equal file counts with different bytes are still a difference.
bool same(const CleanCounts& a, const CleanCounts& b) {
    return a.deleted_files == b.deleted_files && a.deleted_dirs == b.deleted_dirs &&
           a.freed == b.freed && a.errors == b.errors;
}

std::string text(const CleanCounts& c) {
    return QStringLiteral("%1 files, %2 dirs, %3 bytes, %4 kept")
        .arg(c.deleted_files)
        .arg(c.deleted_dirs)
        .arg(c.freed)
        .arg(c.errors)
        .toStdString();
}

// What a tree holds on to while the test runs: a file held open, entries made immutable or
// append-only (given back their flags first, so that the scratch folder can go).
struct OpenFile {
    int fd = -1;
    // Only paths whose flags were really set are here, for the destructor to undo.
    std::vector<QString> flagged;
    // An immutable entry cannot be deleted even by root, so this must run before the scratch
    // folder is destroyed: declare the object after the ScratchDir.
    ~OpenFile() {
        for (const QString& p : flagged)
            set_flags(p, 0);
        if (fd >= 0) ::close(fd);
    }
    // Reads the flags, clears the two it manages and adds those asked for, so the others survive.
    // A file with only FS_EXTENT_FL gets FS_IMMUTABLE_FL beside it, and a later call with 0 leaves
    // FS_EXTENT_FL alone again. If the read fails, nothing is written.
    static bool set_flags(const QString& path, int flags) {
        const int f = ::open(fs(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (f < 0) return false;
        int now = 0;
        bool ok = ::ioctl(f, FS_IOC_GETFLAGS, &now) == 0;
        now = (now & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags;
        ok = ok && ::ioctl(f, FS_IOC_SETFLAGS, &now) == 0;
        ::close(f);
        return ok;
    }
    // Remembers the path only after success; flag entries last, since an immutable folder takes no
    // new ones.
    bool flag(const QString& path, int flags) {
        if (!set_flags(path, flags)) return false;
        flagged.push_back(path);
        return true;
    }
};

// Whether this machine lets the test set chattr's +i and +a (root, and a file system that
// keeps them).
bool flags_settable(const ScratchDir& s) {
    const QString probe = s.file("probe");
    // Its destructor takes the flag off again on return, so the probe file can be deleted with its
    // folder.
    OpenFile held;
    return make_file(probe) && held.flag(probe, FS_IMMUTABLE_FL);
}

} // namespace

TEST(CleanPreview, CountsWhatTheCleaningThenRemovesAndTouchesNothing) {
    // One case: a function that builds the tree, and what the case needs from the machine. The
    // test compares the preview with the cleaning and has no figures of its own per case.
    struct Tree {
        const char* name;
        // Builds the tree under `root` (and beside it under `s`); fills the guards.
        std::function<bool(const QString& root, const ScratchDir& s, CleanGuards& g,
                           OpenFile& held)>
            make;
        // Off, the case gets an empty list of busy files, so it does not depend on what other
        // processes hold open.
        bool real_scan = false;
        bool flags = false; // needs chattr's flags
    };
    const Tree trees[] = {
        {"nested",
         [](const QString& r, const ScratchDir&, CleanGuards&, OpenFile&) {
             // Four folders, one of them empty from the start, and 3000 + 200 + 10 = 3210 bytes in
             // files. The preview has to count a folder as going while its contents are still
             // there.
             make_dir(r + "/a");
             make_dir(r + "/a/b");
             make_dir(r + "/a/b/c");
             make_dir(r + "/empty");
             return make_file(r + "/a/b/c/deep.bin", 3000) && make_file(r + "/a/mid", 200) &&
                    make_file(r + "/top", 10);
         }},
        {"links",
         [](const QString& r, const ScratchDir& s, CleanGuards&, OpenFile&) {
             // The targets lie outside the root but inside the scratch folder, so the comparison
             // of the whole scratch tree would show a link that had been followed.
             make_dir(s.file("outside"));
             make_dir(r + "/d");
             return make_file(s.file("outside/big"), 5000) &&
                    make_link(s.file("outside"), r + "/to_dir") &&
                    make_link(s.file("outside/big"), r + "/d/to_file") &&
                    make_link(s.file("nowhere"), r + "/d/dangling") && make_file(r + "/d/f", 7);
         }},
        {"file in use",
         [](const QString& r, const ScratchDir&, CleanGuards&, OpenFile& held) {
             // The open file sits two levels down: it keeps below and busy in place, while the
             // file free beside them can go.
             make_dir(r + "/busy");
             make_dir(r + "/busy/below");
             if (!make_file(r + "/busy/below/db", 64) || !make_file(r + "/busy/free", 3))
                 return false;
             held.fd = ::open(fs(r + "/busy/below/db").constData(), O_RDONLY | O_CLOEXEC);
             return held.fd >= 0;
         },
         true},
        {"refused root",
         [](const QString& r, const ScratchDir&, CleanGuards& g, OpenFile&) {
             // The root is itself named as the home folder, so the whole target is refused.
             // Preview and cleaning must then give the same refusal as well as the same counts.
             g.home = r;
             return make_file(r + "/.bashrc", 20);
         }},
        // The cleaning cannot remove an immutable or append-only entry, nor anything in such
        // a folder: the preview counts them kept without trying (statx tells, nothing is opened).
        {"immutable file",
         [](const QString& r, const ScratchDir&, CleanGuards&, OpenFile& held) {
             // The frozen file keeps both e and d, as neither becomes empty, while free and top
             // can go.
             make_dir(r + "/d");
             make_dir(r + "/d/e");
             return make_file(r + "/d/e/frozen", 30) && make_file(r + "/d/e/free", 4) &&
                    make_file(r + "/top", 2) && held.flag(r + "/d/e/frozen", FS_IMMUTABLE_FL);
         },
         false, true},
        {"append-only folder",
         [](const QString& r, const ScratchDir&, CleanGuards&, OpenFile& held) {
             // Nothing directly inside log can be removed, not even its empty folder, but b.log
             // can, as old carries no flag itself. The folder alone and log-only-file are stopped
             // by their own flag, although the root around them is writable.
             make_dir(r + "/log");
             make_dir(r + "/log/old");
             make_dir(r + "/log/empty");
             make_dir(r + "/other");
             make_dir(r + "/alone");
             return make_file(r + "/log/a.log", 10) && make_file(r + "/log/old/b.log", 20) &&
                    make_file(r + "/other/c", 5) && make_file(r + "/log-only-file", 7) &&
                    held.flag(r + "/log", FS_APPEND_FL) && held.flag(r + "/alone", FS_APPEND_FL) &&
                    held.flag(r + "/log-only-file", FS_APPEND_FL);
         },
         false, true},
        {"immutable folder",
         [](const QString& r, const ScratchDir&, CleanGuards&, OpenFile& held) {
             // The files must be made before the flag is set, for an immutable folder accepts no
             // new entry; && keeps that order. x can still go, since sub is not flagged.
             make_dir(r + "/ro");
             make_dir(r + "/ro/sub");
             return make_file(r + "/ro/sub/x", 10) && make_file(r + "/ro/y", 3) &&
                    held.flag(r + "/ro", FS_IMMUTABLE_FL);
         },
         false, true},
        {"spared folder inside",
         [](const QString& r, const ScratchDir&, CleanGuards& g, OpenFile&) {
             // The spared folder lies below another one, so app must stay as well, while app/log
             // and x go.
             make_dir(r + "/app");
             make_dir(r + "/app/data");
             g.spared = {r + "/app/data"};
             return make_file(r + "/app/data/passwords.db", 40) && make_file(r + "/app/log", 9) &&
                    make_file(r + "/x", 1);
         }},
    };
    ScratchDir probe;
    const bool flags = flags_settable(probe);
    for (const Tree& t : trees) {
        SCOPED_TRACE(t.name);
        // Prints a line and moves on instead of failing, as the right to set these flags depends
        // on the user and the file system.
        if (t.flags && !flags) {
            std::printf("skipped \"%s\": chattr's flags cannot be set here\n", t.name);
            continue;
        }
        ScratchDir s;
        const QString root = s.file("root");
        make_dir(root);
        CleanGuards guards;
        // Declared after the scratch folder, so flags are cleared and the held file is closed
        // before that folder is destroyed.
        OpenFile held;
        ASSERT_TRUE(t.make(root, s, guards, held));
        const BusyScan scan =
            t.real_scan ? BusyScan(scan_busy_files) : BusyScan([] { return BusyFiles{}; });
        // Taken over the whole scratch folder, not just the root, so a change beside the root
        // would show too.
        const QStringList before = tree_of(s.path());

        RecordingReporter r;
        KeepRun preview;
        std::atomic<std::uint64_t> counted{0};
        // The preview must come first, because the cleaning afterwards changes the tree it counts.
        clean_job(r, {root}, guards, scan, {false, &counted, &preview});
        EXPECT_EQ(tree_of(s.path()), before) << "the preview removed something";
        // Asserted, not just expected, because element 0 is read below.
        ASSERT_EQ(preview.summary.targets.size(), 1u);
        EXPECT_TRUE(preview.summary.preview);
        EXPECT_EQ(preview.roots, QStringList{root});

        KeepRun cleaning;
        std::atomic<std::uint64_t> removed{0};
        // Same root, guards and scan as the preview, with the held file still open: only the
        // removal differs, so any difference in counts comes from the walk.
        clean_job(r, {root}, guards, scan, {true, &removed, &cleaning});
        ASSERT_EQ(cleaning.summary.targets.size(), 1u);
        const CleanTargetResult &p = preview.summary.targets[0], &c = cleaning.summary.targets[0];
        EXPECT_TRUE(same(p.counts, c.counts))
            << "preview " << text(p.counts) << "; cleaning " << text(c.counts);
        EXPECT_TRUE(same(preview.summary.total, cleaning.summary.total));
        EXPECT_EQ(p.refusal, c.refusal);
        // The live count must end at the files and folders counted as going; kept entries do not
        // add to it.
        EXPECT_EQ(counted.load(), p.counts.deleted_files + p.counts.deleted_dirs);
        EXPECT_EQ(removed.load(), c.counts.deleted_files + c.counts.deleted_dirs);
        EXPECT_FALSE(cleaning.summary.preview);
        EXPECT_TRUE(cleaning.summary.largest.empty()) << "only a preview lists files";
    }
}

// Root may remove anything, so the read-only folder is met by nobody in a child.
TEST(CleanPreview, FilesInAFolderNobodyMayWriteCountAsKept) {
    ScratchDir s;
    const QString root = s.file("root");
    make_dir(root);
    make_dir(root + "/ro");
    make_dir(root + "/ro/sub");
    make_dir(root + "/rw");
    ASSERT_TRUE(make_file(root + "/ro/a", 10));
    ASSERT_TRUE(make_file(root + "/ro/sub/b", 20));
    ASSERT_TRUE(make_file(root + "/rw/c", 30));
    // Every entry belongs to nobody, so what stops a removal below is the mode of the folder and
    // not its ownership.
    for (const QString& p : {root, root + "/ro", root + "/ro/sub", root + "/rw", root + "/ro/a",
                             root + "/ro/sub/b", root + "/rw/c"})
        ASSERT_EQ(::chown(fs(p).constData(), NOBODY, NOBODY), 0);
    ::chmod(fs(root + "/ro").constData(), 0555);
    ::chmod(fs(s.path()).constData(), 0755);

    CleanCounts c[2];
    // Rights given up cannot be taken back, so this happens in a child; the parent stays root and
    // can restore the folder's mode.
    ASSERT_TRUE(in_child(c, 2, [&](CleanCounts* out) {
        // The order matters: the groups must be changed while still root, since after setuid it is
        // no longer allowed. Entering the root first lets the walk start from ".", without needing
        // rights on the folders above.
        if (::chdir(fs(root).constData()) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0 || ::geteuid() != NOBODY)
            return false;
        CleanOptions o;
        o.remove = false;
        clean_root(".", o, out[0]);
        o.remove = true;
        clean_root(".", o, out[1]);
        return true;
    })) << "the child could not become nobody";
    ::chmod(fs(root + "/ro").constData(), 0755);

    EXPECT_TRUE(same(c[0], c[1])) << "preview " << text(c[0]) << "; cleaning " << text(c[1]);
    // Removing a file takes write permission on its folder, not on the file: sub is writable
    // though it stands in ro, so b goes and only a stays.
    EXPECT_EQ(c[1].deleted_files, 2u) << "ro/sub/b and rw/c";
    EXPECT_EQ(c[1].deleted_dirs, 1u) << "rw; ro/sub stands in a folder nobody may write";
    // Only the file counts as kept; the folders ro and ro/sub also stay but add nothing to this
    // figure.
    EXPECT_EQ(c[1].errors, 1u) << "ro/a";
    EXPECT_TRUE(present(root + "/ro/a"));
}

// French counts 0 and 1 in the singular; the arrow is the speed test's " -> ".
TEST(CleanPreview, FiguresTakeTheFrenchSingularForZeroAndOne) {
    // The figures in the order the line prints them. The byte count 1024 × 1024 shows as 1.0 Mo,
    // so a Mo here is 1048576 bytes.
    struct Case {
        std::uint64_t files, dirs, freed, kept;
        const char* line;
    } cases[] = {
        {0, 0, 0, 0, "0 fichier, 0 dossier, 0.0 Mo à libérer, 0 ignoré/verrouillé"},
        {1, 1, 1024 * 1024, 1, "1 fichier, 1 dossier, 1.0 Mo à libérer, 1 ignoré/verrouillé"},
        {2, 2, 0, 2, "2 fichiers, 2 dossiers, 0.0 Mo à libérer, 2 ignorés/verrouillés"},
        {1, 2, 0, 1000, "1 fichier, 2 dossiers, 0.0 Mo à libérer, 1000 ignorés/verrouillés"},
    };
    for (const Case& c : cases) {
        CleanCounts counts;
        counts.deleted_files = c.files;
        counts.deleted_dirs = c.dirs;
        counts.freed = c.freed;
        counts.errors = c.kept;
        EXPECT_EQ(preview_line(counts).toStdString(), std::string(c.line));
    }

    ScratchDir s;
    const QString one = s.file("one");
    make_dir(one);
    ASSERT_TRUE(make_file(one + "/f", 10));
    RecordingReporter r;
    // Runs without a live count and without a place to keep the summary: both pointers may be
    // null.
    clean_job(r, {one}, CleanGuards{}, [] { return BusyFiles{}; }, {false, nullptr, nullptr});
    // mid(1) drops the heading, so the target's line and the total remain.
    EXPECT_EQ(r.lines().mid(1),
              QStringList({"Aperçu : " + one +
                               " -> 1 fichier, 0 dossier, 0.0 Mo à libérer, 0 ignoré/verrouillé",
                           "Total estimé : 1 fichier, 0 dossier, 0.0 Mo à libérer, 0 "
                           "ignoré/verrouillé"}));
}

TEST(CleanPreview, LinesPerTargetAndTotalAndTheLargestFiles) {
    ScratchDir s;
    const QString a = s.file("a"), b = s.file("b"), home = s.file("home");
    for (const QString& d : {a, b, b + "/deep", home})
        make_dir(d);
    // Odd numbers go to a, even ones to b/deep, six each. The sizes all differ, so the order of
    // the largest files is fully determined.
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(make_file((i % 2 ? a : b + "/deep") + QString("/f%1").arg(i), 1000 * i));
    CleanGuards guards;
    guards.home = home;

    RecordingReporter r;
    KeepRun k;
    // The folder a is given twice on purpose: it must be walked, printed and counted once.
    clean_job(r, {a, b, a, home}, guards, [] { return BusyFiles{}; }, {false, nullptr, &k});
    // a holds 36000 bytes and b 42000, about 0.03 and 0.04 Mo, and both print as 0.0. Their sum of
    // 78000 is about 0.07 and prints as 0.1, so the total is rounded from the bytes and not added
    // up from the lines.
    const QStringList expected = {
        "\n=== Analyse nettoyage (aucune suppression) ===",
        "Aperçu : " + a + " -> 6 fichiers, 0 dossier, 0.0 Mo à libérer, 0 ignoré/verrouillé",
        "Aperçu : " + b + " -> 6 fichiers, 1 dossier, 0.0 Mo à libérer, 0 ignoré/verrouillé",
        "Aperçu : " + home + " -> Dossier refusé : c’est le dossier personnel de l’utilisateur",
        "Total estimé : 12 fichiers, 1 dossier, 0.1 Mo à libérer, 0 ignoré/verrouillé",
    };
    EXPECT_EQ(r.lines().join('\n').toStdString(), expected.join('\n').toStdString());
    // One refused target among the others does not keep the success sound from playing.
    EXPECT_EQ(r.sounds(), QStringList{"success.wav"});
    ASSERT_EQ(k.summary.largest.size(), LARGEST_SHOWN);
    for (std::size_t i = 0; i < LARGEST_SHOWN; ++i) {
        // Entry 0 is f12 with 12000 bytes from b/deep, entry 1 is f11 with 11000 from a: the list
        // is merged across the targets, not kept per folder.
        const int n = 12 - static_cast<int>(i);
        EXPECT_EQ(k.summary.largest[i].size, std::uint64_t(1000 * n));
        EXPECT_EQ(QString::fromStdString(k.summary.largest[i].path),
                  (n % 2 ? a : b + "/deep") + QString("/f%1").arg(n));
    }
    // a, b and home: the repeated a has no entry, while the refused home does and stands last.
    EXPECT_EQ(k.summary.targets.size(), 3u);
    EXPECT_EQ(k.summary.targets[2].refusal, RootRefusal::Home);
}
