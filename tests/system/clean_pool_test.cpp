// The walk shared among workers gives what one worker gives; a large folder goes in inode
// order; the open-file scan, shared among threads, still sees every file held open.
#include "system/clean_walk.h"
#include "system/fixture_tree.h"
#include "system/in_child.h"

#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace ndf;
using namespace ndf::test;

// The names of the files the walk removes, in the order it removes them, while a test asks
// for them (the test is linked with --wrap=unlinkat).
std::atomic<bool> g_record_unlinks{false};
// Guards g_unlinks, since several workers may remove files at the same moment.
std::mutex g_unlinks_mutex;
// Holds the path exactly as it was passed to unlinkat, which the order test compares with bare
// file names.
std::vector<std::string> g_unlinks;

// With --wrap the linker binds this name to the library's own unlinkat; no header declares it.
extern "C" int __real_unlinkat(int dirfd, const char* path, int flags);
// Calls to unlinkat from the linked objects arrive here. The real call always runs, so recording
// never changes what gets removed.
extern "C" int __wrap_unlinkat(int dirfd, const char* path, int flags) {
    const int r = __real_unlinkat(dirfd, path, flags);
    // Only successful removals of files are noted: removing a folder passes AT_REMOVEDIR, so its
    // flags are not 0. After a failure nothing else is called, and errno reaches the caller as the
    // real call left it.
    if (r == 0 && flags == 0 && g_record_unlinks.load()) {
        std::lock_guard lock(g_unlinks_mutex);
        g_unlinks.emplace_back(path);
    }
    return r;
}

namespace {

constexpr uid_t NOBODY = 65534;

// Identifies a file by device and inode, so it matches whatever path another process opened it by.
// Links are followed, and a path that cannot be read gives an empty key.
FileKey key_of_path(const QString& path) {
    struct stat st {};
    if (::stat(fs(path).constData(), &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A tree of every kind of entry the walk meets, the same each time it is made: 6 top
// folders of 5 subfolders, 3 levels deep, with files, file and folder links, dangling
// links, sockets, pipes, entries and folders of another user, empty folders, and one file
// held open. `outside` is where the links lead.
bool make_mixed_tree(const QString& root, const QString& outside, std::vector<int>* held) {
    make_dir(root);
    // Files made so far in the whole tree, never reset. It sets each plain file's size and, modulo
    // 7, the extra entry a folder gets. Each top folder has 4 + 5 × (5 + 6) = 59 of them, 354 in
    // all, so n stays under 700 and the sizes 0 to 353 each occur once.
    int n = 0;
    auto fill = [&](const QString& dir, int level) -> bool {
        for (int f = 0; f < 4 + level; ++f)
            if (!make_file(dir + QString("/file%1").arg(f), static_cast<std::size_t>(n++ % 700)))
                return false;
        // t0 gets 4 files, so n is 4 and it receives the held file. t0/s0 adds 5, and 9 % 7 = 2
        // gives a socket and a pipe. Its deep folder adds 6, and 15 % 7 = 1 gives a link to the
        // outside folder.
        switch (n % 7) {
        case 0:
            return make_link(outside + "/target", dir + "/to-file") &&
                   make_link(outside + "/nothing", dir + "/dangling");
        case 1:
            // A walk that followed this link would empty the outside folder; the tests check at
            // the end that its target is still there.
            return make_link(outside, dir + "/to-dir");
        case 2:
            return make_socket(dir + "/sock") && ::mkfifo(fs(dir + "/fifo").constData(), 0600) == 0;
        case 3: {
            // The file inside is made before the folder changes owner. Giving files away takes
            // root's rights: without them chown fails, and so does the caller's ASSERT.
            const QString theirs = dir + "/theirs";
            make_dir(theirs);
            return make_file(theirs + "/work", 9) &&
                   ::chown(fs(theirs).constData(), NOBODY, NOBODY) == 0 &&
                   make_file(dir + "/their-file", 5) &&
                   ::chown(fs(dir + "/their-file").constData(), NOBODY, NOBODY) == 0;
        }
        case 4: {
            if (!make_file(dir + "/held", 11)) return false;
            const int fd = ::open(fs(dir + "/held").constData(), O_RDONLY | O_CLOEXEC);
            // Handed over before it is checked, so the caller owns every descriptor; a failed open
            // leaves -1, which Held skips.
            held->push_back(fd);
            return fd >= 0;
        }
        case 5:
            make_dir(dir + "/empty");
            return true;
        default:
            return true;
        }
    };
    for (int t = 0; t < 6; ++t) {
        const QString top = root + QString("/t%1").arg(t);
        make_dir(top);
        if (!fill(top, 0)) return false;
        for (int s = 0; s < 5; ++s) {
            const QString sub = top + QString("/s%1").arg(s);
            make_dir(sub);
            if (!fill(sub, 1)) return false;
            const QString deep = sub + "/deep";
            make_dir(deep);
            if (!fill(deep, 2)) return false;
        }
    }
    return true;
}

// Every path left under `root`, relative to it, sorted.
QStringList left_in(const QString& root) {
    QStringList out;
    // Hidden adds the dot files, and System the sockets, pipes and dangling links, which would
    // otherwise be missing from the list. Links to folders are listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next().mid(root.size()));
    // The iterator promises no order, and these lists are compared between different roots.
    out.sort();
    return out;
}

// Owns the descriptors of the held files. It has to live until the walk and its checks are over,
// as a closed file is no longer in use.
struct Held {
    std::vector<int> fds;
    ~Held() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

// Child processes that each hold some files open until the object goes.
class Holders {
public:
    // Forks one child for each group of per_process names and returns once every child has its
    // files open: 240 names by 4 make 60 processes. On a failure it returns false, and the
    // children already started are still ended by the destructor.
    bool start(const std::vector<QString>& names, std::size_t per_process) {
        std::vector<QByteArray> files; // encoded before forking: the child only opens
        for (const QString& n : names)
            files.push_back(fs(n));
        for (std::size_t from = 0; from < files.size(); from += per_process) {
            // A pipe for one byte: the child writes it after its last open, and the parent waits
            // for it before going on.
            int ready[2];
            if (::pipe(ready) != 0) return false;
            const pid_t pid = ::fork();
            if (pid < 0) return false;
            if (pid == 0) {
                ::close(ready[0]);
                // The descriptors are left open on purpose, as holding them is the child's whole
                // task. std::min covers a last group that is not full. _exit leaves without
                // running the parent's exit handlers in the copy.
                for (std::size_t i = from; i < std::min(files.size(), from + per_process); ++i)
                    if (::open(files[i].constData(), O_RDONLY) < 0) ::_exit(1);
                const char ok = 1;
                if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
                ::pause();
                ::_exit(0);
            }
            // Recorded before the answer is read, so a child that failed to open a file is also
            // waited for.
            pids_.push_back(pid);
            ::close(ready[1]);
            char ok = 0;
            // The parent has closed its own writing end by now, so a child that dies early makes
            // read return 0 instead of blocking for ever.
            const bool up = ::read(ready[0], &ok, 1) == 1 && ok == 1;
            ::close(ready[0]);
            if (!up) return false;
        }
        return true;
    }
    // Kills them all before waiting for the first, so they end side by side; the wait keeps dead
    // children from piling up as zombies.
    ~Holders() {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

} // namespace

TEST(CleanPool, CountsAndWhatStaysAreThoseOfASerialWalk) {
    ScratchDir s;
    const QString outside = s.file("outside");
    make_dir(outside);
    ASSERT_TRUE(make_file(outside + "/target", 321));
    struct Run {
        unsigned workers;
        CleanCounts counts;
        QStringList left;
    };
    // The single worker comes first because runs[0] is the reference for the others.
    std::vector<Run> runs = {{1, {}, {}}, {4, {}, {}}, {2, {}, {}}, {0, {}, {}}};
    for (Run& r : runs) {
        SCOPED_TRACE(r.workers);
        // Each run gets a new tree of its own; paths are compared relative to the root, so the
        // differing names do not matter.
        const QString root = s.file(QString("root%1").arg(r.workers));
        Held held;
        ASSERT_TRUE(make_mixed_tree(root, outside, &held.fds)) << std::strerror(errno);
        CleanOptions o;
        o.workers = r.workers;
        // Read after the tree is made: the held files are opened while it is built, by this same
        // process, and an earlier scan would miss them.
        o.busy.open = read_open_files();
        clean_root(native(root), o, r.counts);
        r.left = left_in(root);
    }
    const Run& serial = runs[0];
    // Without these two lower bounds, walks that did nothing at all would agree with each other
    // and pass.
    EXPECT_GT(serial.counts.deleted_files, 100u);
    EXPECT_GT(serial.counts.errors, 10u);
    for (const Run& r : runs) {
        SCOPED_TRACE(r.workers);
        EXPECT_EQ(r.counts.deleted_files, serial.counts.deleted_files);
        EXPECT_EQ(r.counts.deleted_dirs, serial.counts.deleted_dirs);
        EXPECT_EQ(r.counts.freed, serial.counts.freed);
        EXPECT_EQ(r.counts.errors, serial.counts.errors);
        EXPECT_EQ(r.left, serial.left);
    }
    EXPECT_TRUE(present(outside + "/target"));
}

// The preview shares the pool's walk: whatever the workers, it removes nothing and counts
// what the cleaning then removes, and the live count and the largest files agree with it.
TEST(CleanPool, APreviewByAnyPoolCountsWhatTheCleaningThenRemoves) {
    ScratchDir s;
    const QString outside = s.file("outside");
    make_dir(outside);
    ASSERT_TRUE(make_file(outside + "/target", 321));
    for (unsigned workers : {1u, 4u, 2u, 0u}) {
        SCOPED_TRACE(workers);
        const QString root = s.file(QString("root%1").arg(workers));
        Held held;
        ASSERT_TRUE(make_mixed_tree(root, outside, &held.fds)) << std::strerror(errno);
        const QStringList before = left_in(root);
        // The plain files are the largest that go, each of its own size.
        std::vector<std::uint64_t> expected;
        // Picks the numbered plain files only. The held file and the other user's entries have
        // names that do not start with "file".
        for (const QString& name : before)
            if (QFileInfo(name).fileName().startsWith("file"))
                expected.push_back(std::uint64_t(QFileInfo(root + name).size()));
        // Sorting through reverse iterators puts the largest first. With sizes 0 to 353, the ten
        // kept are 353 down to 344.
        std::sort(expected.rbegin(), expected.rend());
        expected.resize(10);
        CleanOptions o;
        o.workers = workers;
        o.busy.open = read_open_files();
        o.remove = false;
        std::atomic<std::uint64_t> counted{0};
        o.progress = &counted;
        LargestFiles largest;
        o.largest = &largest;
        CleanCounts preview;
        clean_root(native(root), o, preview);
        EXPECT_EQ(left_in(root), before) << "the preview removed something";

        // The same options, with the same list of open files, serve for the cleaning, so only the
        // removal and its outputs differ.
        o.remove = true;
        o.largest = nullptr;
        std::atomic<std::uint64_t> removed{0};
        o.progress = &removed;
        CleanCounts cleaning;
        clean_root(native(root), o, cleaning);
        EXPECT_GT(cleaning.deleted_files, 100u);
        EXPECT_EQ(preview.deleted_files, cleaning.deleted_files);
        EXPECT_EQ(preview.deleted_dirs, cleaning.deleted_dirs);
        EXPECT_EQ(preview.freed, cleaning.freed);
        EXPECT_EQ(preview.errors, cleaning.errors);
        // The live count covers files and folders that go, not the entries that are kept.
        EXPECT_EQ(counted.load(), preview.deleted_files + preview.deleted_dirs);
        EXPECT_EQ(removed.load(), cleaning.deleted_files + cleaning.deleted_dirs);

        std::vector<std::uint64_t> got;
        for (const LargestFiles::File& f : largest.files()) {
            got.push_back(f.size);
            // rfind with position 0 only tests the start of the string: each path must be given in
            // full, beneath the root.
            EXPECT_EQ(f.path.rfind(native(root) + "/", 0), 0u) << f.path;
        }
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(present(outside + "/target"));
}

TEST(CleanPool, ALargeFolderGoesInInodeOrderASmallOneInListingOrder) {
    const struct {
        int files;
        bool inode_order;
    } cases[] = {{100, false}, {6000, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.files);
        ScratchDir s;
        const QString root = s.file("root");
        make_dir(root);
        // 7919 shares no factor with 100 or 6000, so every number comes up exactly once, out of
        // order: for 100 files 0, 19, 38 and so on. The order of creation therefore differs from
        // that of the names.
        for (int f = 0; f < k.files; ++f)
            ASSERT_TRUE(make_file(root + QString("/n%1").arg((f * 7919) % k.files)));
        // Inode first, so that the plain sort of the pairs below orders by inode.
        std::vector<std::pair<std::uint64_t, std::string>> listed;
        DIR* d = ::opendir(fs(root).constData());
        ASSERT_NE(d, nullptr);
        // Read before the walk, while the files exist; unsorted, this is the order expected of the
        // small folder.
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') listed.emplace_back(e->d_ino, e->d_name);
        ::closedir(d);
        if (k.inode_order) std::sort(listed.begin(), listed.end());
        std::vector<std::string> expected;
        for (const auto& [ino, name] : listed)
            expected.push_back(name);

        g_unlinks.clear();
        // Recording is on only around the walk, so removals made elsewhere, such as in clearing
        // the scratch folder, stay out of the list.
        g_record_unlinks = true;
        CleanCounts c;
        CleanOptions o;
        o.workers = 4;
        clean_root(native(root), o, c);
        g_record_unlinks = false;
        EXPECT_EQ(c.deleted_files, std::uint64_t(k.files));
        EXPECT_TRUE(g_unlinks == expected);
    }
}

TEST(CleanPool, TheScanSeesFilesHeldByManyProcesses) {
    // More processes than one scan thread's share, each holding a few files.
    ScratchDir s;
    std::vector<QString> files;
    for (int i = 0; i < 240; ++i) {
        files.push_back(s.file(QString("held%1").arg(i)));
        ASSERT_TRUE(make_file(files.back(), 1));
    }
    // Exists but is held by nobody, which shows that the scan does not simply report every file.
    ASSERT_TRUE(make_file(s.file("free"), 1));
    Holders holders;
    ASSERT_TRUE(holders.start(files, 4));
    // Taken only after start() has returned, when every child has reported its files open.
    const FileKeySet open = read_open_files();
    for (const QString& f : files)
        EXPECT_TRUE(open.count(key_of_path(f))) << f.toStdString();
    EXPECT_FALSE(open.count(key_of_path(s.file("free"))));
}

TEST(CleanPool, FilesHeldOpenOnAnotherFileSystemOrThroughABindMountStay) {
    // Held through another path than the one the walk takes: the root's own file system,
    // a tmpfs mounted for the test, and a bind mount of the root elsewhere.
    const struct {
        const char* name;
        bool tmpfs_root;
        bool through_bind;
    } cases[] = {{"the root's file system", false, false},
                 {"another file system", true, false},
                 {"through a bind mount", false, true},
                 {"another file system, through a bind mount", true, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir s;
        const QString mnt = s.file("mnt"), bind = s.file("bind");
        make_dir(mnt);
        make_dir(bind);
        CleanCounts c;
        // The mounts are made in a child process, which hands its counts back through out.
        ASSERT_TRUE(in_child(&c, 1, [&](CleanCounts* out) {
            if (!private_mounts()) return false;
            // Mounted before the tree is made, because a mount hides whatever lay in the folder
            // beneath it.
            if (k.tmpfs_root && ::mount("tmpfs", fs(mnt).constData(), "tmpfs", 0, "size=1m") != 0)
                return false;
            const QString root = mnt + "/root";
            make_dir(root);
            for (int d = 0; d < 8; ++d) { // other folders for the other workers
                make_dir(root + QString("/d%1").arg(d));
                if (!make_file(root + QString("/d%1/x").arg(d), 1)) return false;
            }
            make_dir(root + "/d3/in");
            if (!make_file(root + "/d3/in/held.db", 7)) return false;
            // Comes after the tmpfs, if there is one, so that the second path leads to that file
            // system and not to the folder under it.
            if (k.through_bind &&
                ::mount(fs(mnt).constData(), fs(bind).constData(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            const QString via = (k.through_bind ? bind : mnt) + "/root/d3/in/held.db";
            // Forked after the mounts, so it can open the file by the other path. It lives until
            // the lambda returns, thus past the walk and the check for the file.
            Holders holder; // another process holds it, by the other path
            if (!holder.start({via}, 1)) return false;
            CleanOptions o;
            o.workers = 4;
            o.busy.open = read_open_files();
            clean_root(native(root), o, out[0]);
            return present(root + "/d3/in/held.db");
        })) << "the child could not mount, or the held file went";
        EXPECT_EQ(c.errors, 1u);
        // The eight x files, one in each of d0 to d7. The held file is the single error above.
        EXPECT_EQ(c.deleted_files, 8u);
        EXPECT_EQ(c.deleted_dirs, 7u) << "d3 and d3/in stay";
    }
}
