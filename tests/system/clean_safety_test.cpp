// What the walk must leave on a shared Unix temporary folder: live sockets and pipes,
// devices, files of other users, files in use or locked, folders it may not read.
#include "system/clean_walk.h"
#include "system/fixture_tree.h"
#include "system/in_child.h"
#include "system/pool_cases.h"

#include "support/test_env.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace ndf;
using namespace ndf::test;

namespace {

// Serves as both uid and gid: the owner of entries the walk must treat as foreign, and the
// identity the child process takes on when it gives up root.
constexpr uid_t NOBODY = 65534;

// Keeps a descriptor open for the length of the test.
struct OpenFile {
    // -1 means nothing is held, so cases that need no descriptor leave it alone and the destructor
    // closes nothing.
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// Runs each test once per pool case. Most tests go through walk(); those that must act inside a
// child process call clean_root themselves with the options from pool(), and when pooled() is true
// they add the Filler entries by hand.
class CleanSafety : public ::testing::TestWithParam<PoolCase> {
protected:
    CleanCounts walk(const QString& root, const CleanOptions& options = {},
                     const std::function<void(CleanOptions&)>& scan = {}) {
        return pool_walk(GetParam(), root, options, scan);
    }
    // Sets the worker count and leaves the other options at their defaults, so tests that use it
    // pass no sets of open or locked files.
    CleanOptions pool() const {
        CleanOptions o;
        o.workers = GetParam().workers;
        return o;
    }
    bool pooled() const { return GetParam().workers > 1; }
};

// Each case puts one entry into root/d and expects the same outcome: one error, nothing deleted,
// nothing freed. Several cases make device nodes or change owners, which needs root.
TEST_P(CleanSafety, EntriesInUseOrNotOursStayAndCount) {
    struct Case {
        const char* name;
        // Makes the entry at `path`; `held` keeps a descriptor the case needs.
        std::function<bool(const QString& path, OpenFile& held)> make;
        // Set just for the held-open case. The other entries must stay because of their type or
        // owner, so the test hands over no scan results that could explain it instead.
        bool real_scan; // read the open and locked files of the machine
    };
    const Case cases[] = {
        {"socket", [](const QString& p, OpenFile&) { return make_socket(p); }, false},
        {"fifo", [](const QString& p, OpenFile&) { return ::mkfifo(fs(p).constData(), 0600) == 0; },
         false},
        {"device",
         [](const QString& p, OpenFile&) {
             return ::mknod(fs(p).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         false},
        {"file of another user",
         [](const QString& p, OpenFile&) {
             return make_file(p, 100) && ::chown(fs(p).constData(), NOBODY, NOBODY) == 0;
         },
         false},
        {"link of another user",
         [](const QString& p, OpenFile&) {
             // lchown changes the link itself. A plain chown would follow it and give the
             // machine's real /etc/hostname to another user.
             return make_link("/etc/hostname", p) &&
                    ::lchown(fs(p).constData(), NOBODY, NOBODY) == 0;
         },
         false},
        {"folder link of another user",
         [](const QString& p, OpenFile&) {
             // As above, lchown is essential here: chown would hand over /etc itself.
             return make_link("/etc", p) && ::lchown(fs(p).constData(), NOBODY, NOBODY) == 0;
         },
         false},
        {"file held open",
         [](const QString& p, OpenFile& held) {
             if (!make_file(p, 100)) return false;
             // The descriptor goes into `held`, which outlives this lambda, so the file is still
             // open when the scan and the walk run.
             held.fd = ::open(fs(p).constData(), O_RDONLY | O_CLOEXEC);
             return held.fd >= 0;
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir s;
        const QString root = s.file("root"), dir = root + "/d", entry = dir + "/entry";
        make_dir(root);
        make_dir(dir);
        // Declared after the scratch folder, so it is destroyed first and the descriptor is closed
        // before the folder goes.
        OpenFile held;
        ASSERT_TRUE(k.make(entry, held)) << std::strerror(errno);
        // The scans run inside the callback, after the entry was made, so they can see the
        // descriptor held above.
        const CleanCounts c = walk(root, {}, [&](CleanOptions& o) {
            if (k.real_scan) o.busy = {read_open_files(), read_locked_files()};
        });
        // Exactly one error: the entry itself. Its folder cannot go while the entry is in it, but
        // that must not add a second error.
        EXPECT_EQ(c.errors, 1u);
        EXPECT_EQ(c.deleted_files, 0u);
        EXPECT_EQ(c.deleted_dirs, 0u) << "its folder stays, uncounted";
        EXPECT_EQ(c.freed, 0u);
        EXPECT_TRUE(present(entry));
    }
}

TEST_P(CleanSafety, LockedFileStaysWithTheOpenFileScanFakedOut) {
    // A lock needs an open descriptor, so the open-file rule alone would keep the file:
    // the open-file set is left empty here and only the lock can keep it.
    struct Case {
        const char* name;
        std::function<bool(int fd)> lock;
        std::function<void(int fd)> unlock;
    };
    // Builds a function that applies one fcntl lock command to a descriptor. The empty braces zero
    // l_start and l_len, which together with SEEK_SET means the whole file, however long. They
    // also zero l_pid, which the F_OFD_ commands require. cmd and type are captured by value, as
    // they are gone once the outer call returns.
    auto posix = [](int cmd, short type) {
        return [cmd, type](int fd) {
            struct flock l {};
            l.l_type = type;
            l.l_whence = SEEK_SET;
            return ::fcntl(fd, cmd, &l) == 0;
        };
    };
    // Each unlock uses the same kind of call as its lock, since the kinds have different owners: a
    // record lock belongs to the process, the other two to the open file description. An F_SETLK
    // unlock would not release an F_OFD_SETLK lock.
    const Case cases[] = {
        {"flock", [](int fd) { return ::flock(fd, LOCK_EX) == 0; },
         [](int fd) { ::flock(fd, LOCK_UN); }},
        {"posix record lock", posix(F_SETLK, F_WRLCK),
         [&](int fd) { posix(F_SETLK, F_UNLCK)(fd); }},
        {"open file description lock", posix(F_OFD_SETLK, F_RDLCK),
         [&](int fd) { posix(F_OFD_SETLK, F_UNLCK)(fd); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir s;
        const QString root = s.file("root"), file = root + "/locked.db";
        make_dir(root);
        ASSERT_TRUE(make_file(file, 64));
        OpenFile held;
        // Open for reading and writing, because fcntl grants F_WRLCK only on a writable descriptor
        // and F_RDLCK only on a readable one.
        held.fd = ::open(fs(file).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held.fd, 0);
        ASSERT_TRUE(k.lock(held.fd)) << std::strerror(errno);

        // Reads the locks afresh for each walk, so the second walk sees that the lock was
        // released.
        auto locks = [](CleanOptions& o) { o.busy.locked = read_locked_files(); };
        CleanCounts c = walk(root, {}, locks);
        EXPECT_EQ(c.errors, 1u);
        EXPECT_EQ(c.deleted_files, 0u);
        EXPECT_TRUE(present(file));

        // Still open, but no longer locked: now it goes.
        k.unlock(held.fd);
        c = walk(root, {}, locks);
        EXPECT_EQ(c.errors, 0u);
        EXPECT_EQ(c.deleted_files, 1u);
        EXPECT_FALSE(present(file));
    }
}

// Unlike a single foreign file, which counts as an error, a foreign folder adds nothing to the
// counts, whether full or empty.
TEST_P(CleanSafety, FolderOfAnotherUserIsPassedOver) {
    ScratchDir s;
    const QString root = s.file("root"), theirs = root + "/theirs";
    make_dir(root);
    make_dir(theirs);
    make_dir(theirs + "/empty");
    ASSERT_TRUE(make_file(theirs + "/work.txt", 10));
    // Only the folder changes owner; work.txt and "empty" inside it still belong to the test's
    // user. They survive because the folder is not cleaned, not because of their own owner.
    ASSERT_EQ(::chown(fs(theirs).constData(), NOBODY, NOBODY), 0);
    make_dir(root + "/empty-of-theirs");
    ASSERT_EQ(::chown(fs(root + "/empty-of-theirs").constData(), NOBODY, NOBODY), 0);

    const CleanCounts c = walk(root);
    EXPECT_EQ(c.deleted_files + c.deleted_dirs + c.errors, 0u);
    EXPECT_TRUE(present(theirs + "/work.txt"));
    EXPECT_TRUE(present(theirs + "/empty"));
    EXPECT_TRUE(present(root + "/empty-of-theirs"));
}

// Root reads every folder whatever its mode, so the walk runs in a child that has given
// up root for nobody. The child starts in the root, as it could not reach it by path.
TEST_P(CleanSafety, UnreadableFoldersArePassedOverSilently) {
    ScratchDir s;
    const QString root = s.file("root");
    make_dir(root);
    make_dir(root + "/closed");
    ASSERT_TRUE(make_file(root + "/closed/inside", 10));
    make_dir(root + "/closed-empty");
    ASSERT_TRUE(make_file(root + "/open.txt", 5));
    // Everything goes to the user the child will become, so the owner rule has no reason to keep
    // anything and the folder modes alone decide.
    for (const QString& p : {root, root + "/closed", root + "/closed/inside",
                             root + "/closed-empty", root + "/open.txt"})
        ASSERT_EQ(::chown(fs(p).constData(), NOBODY, NOBODY), 0);
    ::chmod(fs(root + "/closed").constData(), 0300); // may add and remove, not list
    ::chmod(fs(root + "/closed-empty").constData(), 0300);
    // The pool run adds Filler entries to the root. They must be gone afterwards, and take_away
    // removes their share from c[1], so the same expected numbers fit both runs. c[0] needs no
    // such step, as that walk starts in "closed".
    if (pooled()) {
        ASSERT_TRUE(Filler::make(root, NOBODY));
    }

    CleanCounts c[2];
    ASSERT_TRUE(in_child(c, 2, [&](CleanCounts* out) {
        // The order matters. chdir comes first, while the path can still be reached, and the
        // groups and gid are dropped before the uid, because after setuid the child no longer has
        // the right to change them.
        if (::chdir(fs(root).constData()) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0 || ::geteuid() != NOBODY)
            return false;
        clean_root("closed", pool(), out[0]); // a root it may not read
        clean_root(".", pool(), out[1]);
        return true;
    })) << "the child could not become nobody";
    if (pooled()) {
        EXPECT_TRUE(Filler::gone(root));
        EXPECT_TRUE(Filler::take_away(&c[1]));
    }

    EXPECT_EQ(c[0].deleted_files + c[0].deleted_dirs + c[0].errors, 0u);
    EXPECT_EQ(c[1].deleted_files, 1u) << "only open.txt";
    EXPECT_EQ(c[1].freed, 5u);
    EXPECT_EQ(c[1].deleted_dirs, 0u) << "an unreadable folder is not offered for removal";
    EXPECT_EQ(c[1].errors, 0u);
    EXPECT_TRUE(present(root + "/closed/inside"));
    // The child could have removed this folder: it is empty and its parent belongs to NOBODY. That
    // it is still there shows the walk did not try.
    EXPECT_TRUE(present(root + "/closed-empty"));
    EXPECT_FALSE(present(root + "/open.txt"));
}

// Takes one file through three states, closed, open and locked, and checks both scans in each, so
// that neither set is mistaken for the other.
TEST_P(CleanSafety, OpenAndLockedFileScansSeeTheirFiles) {
    ScratchDir s;
    const QString file = s.file("busy");
    ASSERT_TRUE(make_file(file, 1));
    struct stat st {};
    ASSERT_EQ(::stat(fs(file).constData(), &st), 0);
    // Files are matched by device and inode, not by path.
    const FileKey key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    EXPECT_FALSE(read_open_files().count(key));
    EXPECT_FALSE(read_locked_files().count(key));

    OpenFile held;
    held.fd = ::open(fs(file).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held.fd, 0);
    EXPECT_TRUE(read_open_files().count(key));
    EXPECT_FALSE(read_locked_files().count(key));
    // A shared lock is enough to put the file in the locked set.
    ASSERT_EQ(::flock(held.fd, LOCK_SH), 0);
    EXPECT_TRUE(read_locked_files().count(key));
}

TEST_P(CleanSafety, FolderOnAnotherFileSystemIsPassedOver) {
    ScratchDir s;
    const QString root = s.file("root"), mnt = root + "/mounted";
    make_dir(root);
    make_dir(mnt);
    ASSERT_TRUE(make_file(root + "/here.tmp", 3));
    if (pooled()) {
        // Made before the child mounts anything, so these entries lie on the root's own file
        // system and must all go.
        ASSERT_TRUE(Filler::make(root));
    }
    CleanCounts c;
    // A private mount namespace: the mount goes with the child.
    ASSERT_TRUE(in_child(&c, 1, [&](CleanCounts* out) {
        // A new namespace can still share mount events with its parent. Making every mount private
        // first keeps the tmpfs from showing up outside the child.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", fs(mnt).constData(), "tmpfs", 0, "size=1m") != 0 ||
            !make_file(mnt + "/other-fs.tmp", 5))
            return false;
        clean_root(native(root), pool(), out[0]);
        // Checked inside the child, as the tmpfs and its file cannot be seen from the parent.
        return present(mnt + "/other-fs.tmp");
    })) << "the child could not mount a tmpfs, or the walk crossed into it";
    if (pooled()) {
        EXPECT_TRUE(Filler::gone(root) && Filler::take_away(&c));
    }
    EXPECT_EQ(c.deleted_files, 1u) << "only here.tmp";
    // The mount point is neither removed nor counted as an error.
    EXPECT_EQ(c.deleted_dirs, 0u);
    EXPECT_EQ(c.errors, 0u);
}

TEST_P(CleanSafety, FreedSpaceSaturatesInsteadOfWrapping) {
    // Links count the size of what they lead to: four links to one sparse file of the
    // largest size tmpfs allows add up past 2^64 bytes.
    ScratchDir s;
    const QString mnt = s.file("mnt");
    make_dir(mnt);
    CleanCounts c;
    ASSERT_TRUE(in_child(&c, 1, [&](CleanCounts* out) {
        // The big file lies beside the root, so the walk meets just the links. It is sparse and
        // takes no blocks, which lets it fit in a tmpfs of 1 MB.
        const QString root = mnt + "/root", huge = mnt + "/huge";
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", fs(mnt).constData(), "tmpfs", 0, "size=1m") != 0 || !make_file(huge) ||
            ::truncate(fs(huge).constData(), INT64_MAX) != 0)
            return false;
        make_dir(root);
        // Each link adds 2^63 - 1. Two make 2^64 - 2, which still fits, and the third passes the
        // limit. All four make 2^65 - 4, which would wrap to 2^64 - 4, so a wrapped sum differs
        // from the maximum expected below.
        for (int i = 0; i < 4; ++i)
            if (!make_link(huge, root + QString("/link%1").arg(i))) return false;
        // The root exists only in the child's mount, so the filler is both made and checked there.
        if (pooled() && !Filler::make(root)) return false;
        clean_root(native(root), pool(), out[0]);
        return !pooled() || Filler::gone(root);
    })) << "the child could not mount a tmpfs or make the sparse file";
    // The filler's files are added to the expected number rather than taken from c, which leaves
    // the saturated total as the walk reported it.
    EXPECT_EQ(c.deleted_files, 4u + (pooled() ? Filler::counts().deleted_files : 0));
    EXPECT_EQ(c.freed, std::numeric_limits<std::uint64_t>::max());
}

INSTANTIATE_TEST_SUITE_P(Pools, CleanSafety, ::testing::Values(SERIAL, POOL4), pool_name);
