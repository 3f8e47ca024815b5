// Where the walk must stop whatever it is given: the file-system root and the system's
// folders as roots, mount points below a root, and trees deeper than the descriptor limit.
#include "system/clean_walk.h"
#include "system/fixture_tree.h"
#include "system/in_child.h"
#include "system/pool_cases.h"

#include "support/test_env.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ndf;
using namespace ndf::test;

// The walk's statx as older kernels answer it (the test is linked with --wrap=statx); only
// forked children change it.
enum class StatxAs { Kernel, WithoutMounts, Missing };
StatxAs g_statx = StatxAs::Kernel;

extern "C" int __real_statx(int dirfd, const char* path, int flags, unsigned mask,
                            struct statx* out);
extern "C" int __wrap_statx(int dirfd, const char* path, int flags, unsigned mask,
                            struct statx* out) {
    if (g_statx == StatxAs::Missing) {
        errno = ENOSYS;
        return -1;
    }
    const int r = __real_statx(dirfd, path, flags, mask, out);
    if (r == 0 && g_statx == StatxAs::WithoutMounts) { // Linux before 5.8
        out->stx_mask &= ~unsigned(STATX_MNT_ID);
        out->stx_attributes_mask &= ~std::uint64_t(STATX_ATTR_MOUNT_ROOT);
        out->stx_attributes &= ~std::uint64_t(STATX_ATTR_MOUNT_ROOT);
    }
    return r;
}

namespace {

FileKey key_of_path(const QString& path) {
    struct stat st {};
    if (::stat(fs(path).constData(), &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Leaves exactly `n` descriptors free: the limit is set just above the highest one open,
// and every hole below it is filled.
bool leave_free_descriptors(int n) {
    int highest = 2;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return false;
    const int own = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        const int fd = std::atoi(e->d_name);
        if (fd != own && fd > highest) highest = fd;
    }
    ::closedir(d);
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
    rl.rlim_cur = static_cast<rlim_t>(highest + 1 + n);
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    if (errno != EMFILE || static_cast<int>(filler.size()) < n) return false;
    for (int i = 0; i < n; ++i) {
        ::close(filler.back());
        filler.pop_back();
    }
    return true;
}

} // namespace

class CleanBounds : public ::testing::TestWithParam<PoolCase> {
protected:
    CleanOptions pool() const {
        CleanOptions o;
        o.workers = GetParam().workers;
        return o;
    }
    bool pooled() const { return GetParam().workers > 1; }
};

// Walked by mistake, "/" would take the whole machine: the child walks a throwaway tmpfs
// it has made its root.
TEST_P(CleanBounds, TheFileSystemRootAndTheSystemsFoldersAreRefused) {
    EXPECT_EQ(root_refusal("/", {}), RootRefusal::DiskRoot);
    ScratchDir s;
    const QString mnt = s.file("mnt");
    make_dir(mnt);
    CleanCounts c[1];
    std::vector<RootRefusal> got(7, RootRefusal::None);
    ASSERT_TRUE(in_child(c, 1, bytes_of(got), [&](CleanCounts* out) {
        const QByteArray m = fs(mnt);
        if (!private_mounts() || ::mount("tmpfs", m.constData(), "tmpfs", 0, "size=1m") != 0 ||
            ::chroot(m.constData()) != 0 || ::chdir("/") != 0)
            return false;
        for (const char* d : {"/etc", "/usr", "/usr/bin", "/srv", "/srv/site", "/srv/site/etc"})
            make_dir(d);
        const char* files[] = {"/etc/passwd", "/usr/bin/sh", "/srv/site/index.html"};
        for (const char* f : files)
            if (!make_file(f, 10)) return false;
        if (!make_link("/", "/root-link") || !make_link("usr/bin", "/bin")) return false;
        CleanOptions o = pool();
        o.system_dirs = {"/usr", "/srv/site/etc"};
        const char* roots[] = {"/", "/.", "//", "/root-link", "/usr/..", "/usr", "/srv"};
        std::size_t i = 0;
        for (const char* root : roots)
            got[i++] = clean_root(root, o, out[0]);
        for (const char* f : files)
            if (!present(f)) return false;
        return present("/bin") && present("/root-link");
    })) << "the child could not make its root, or a walk removed something, or said nothing";
    const std::vector<RootRefusal> expected = {RootRefusal::DiskRoot,      RootRefusal::DiskRoot,
                                               RootRefusal::DiskRoot,      RootRefusal::DiskRoot,
                                               RootRefusal::DiskRoot,      RootRefusal::SystemDir,
                                               RootRefusal::HoldsSystemDir};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(c[0].deleted_files + c[0].deleted_dirs + c[0].freed + c[0].errors, 0u);
}

TEST_P(CleanBounds, BindMountsBelowARootAreLeftWhole) {
    // A bind mount keeps the device number: only the mount tells it apart.
    const struct {
        const char* name;
        bool spare_data; // the data folder itself, also spared by identity
        StatxAs statx;
    } cases[] = {{"a folder bound inside the root", false, StatxAs::Kernel},
                 {"the data folder bound inside the root", true, StatxAs::Kernel},
                 {"a statx that tells no mount (Linux before 5.8)", false, StatxAs::WithoutMounts},
                 {"no statx at all", false, StatxAs::Missing}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir s;
        const QString root = s.file("root"), outside = s.file("data"),
                      bound = root + "/bound here"; // a space: escaped in the mount table
        make_dir(root);
        make_dir(bound);
        make_dir(outside);
        make_dir(outside + "/sub");
        ASSERT_TRUE(make_file(outside + "/passwords.db", 64));
        ASSERT_TRUE(make_file(outside + "/sub/kept", 5));
        ASSERT_TRUE(make_file(root + "/here.tmp", 3));
        ASSERT_EQ(key_of_path(root).dev, key_of_path(outside).dev) << "one file system";
        if (pooled()) {
            ASSERT_TRUE(Filler::make(root));
        }
        CleanCounts c;
        ASSERT_TRUE(in_child(&c, 1, [&](CleanCounts* out) {
            if (!private_mounts() || ::mount(fs(outside).constData(), fs(bound).constData(),
                                             nullptr, MS_BIND, nullptr) != 0)
                return false;
            CleanOptions o = pool();
            if (k.spare_data) o.spare_dirs = {native(outside)};
            g_statx = k.statx;
            clean_root(native(root), o, out[0]);
            // Where statx is missing the mount table tells the same.
            return read_mount_points().count(key_of_path(bound)) &&
                   !read_mount_points().count(key_of_path(root));
        })) << "the child could not bind-mount the folder";
        if (pooled()) {
            EXPECT_TRUE(Filler::gone(root) && Filler::take_away(&c));
        }
        EXPECT_EQ(c.deleted_files, 1u) << "only here.tmp";
        EXPECT_EQ(c.deleted_dirs, 0u) << "the mount point stays";
        EXPECT_EQ(c.errors, 0u);
        EXPECT_TRUE(present(outside + "/passwords.db"));
        EXPECT_TRUE(present(outside + "/sub/kept"));
        EXPECT_FALSE(present(root + "/here.tmp"));
    }
}

TEST_P(CleanBounds, TreesDeeperThanTheDescriptorLimitGoWhole) {
    const struct {
        int free;
        bool whole; // else nothing is walked and the run says so
    } cases[] = {{64, true}, {8, true}, {3, true}, {2, false}};
    constexpr int DEPTH = 300;
    // With the pool, every tenth level also holds a side branch two levels deep, which idle
    // workers take while the deep one is walked.
    const int every = pooled() ? 10 : 50, side_files = pooled() ? 3 : 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.free);
        ScratchDir s;
        const QString root = s.file("root");
        make_dir(root);
        QString dir = root;
        int sides = 0;
        for (int i = 0; i < DEPTH; ++i) {
            dir += "/d";
            make_dir(dir);
            ASSERT_TRUE(make_file(dir + "/f", 1));
            if (i % every == 0) { // a second subfolder on some levels
                make_dir(dir + "/side");
                ++sides;
                if (side_files) make_dir(dir + "/side/inner");
                for (int f = 0; f < side_files; ++f)
                    ASSERT_TRUE(make_file(dir + QString("/side/inner/s%1").arg(f), 1));
            }
        }
        CleanCounts c;
        ASSERT_TRUE(in_child(&c, 1, [&](CleanCounts* out) {
            if (!leave_free_descriptors(k.free)) return false;
            clean_root(native(root), pool(), out[0]);
            return true;
        })) << "the child could not lower its descriptor limit";
        if (k.whole) {
            EXPECT_EQ(c.deleted_files, std::uint64_t(DEPTH + sides * side_files));
            EXPECT_EQ(c.deleted_dirs, std::uint64_t(DEPTH + sides * (side_files ? 2 : 1)));
            EXPECT_EQ(c.errors, 0u);
            EXPECT_TRUE(QDir(root).isEmpty());
        } else {
            EXPECT_EQ(c.errors, 1u) << "left behind for lack of descriptors, and said so";
            EXPECT_EQ(c.deleted_files, 0u);
            EXPECT_TRUE(present(root + "/d/f"));
        }
    }
}

// A root whose parent cannot be reached is still told apart from the file-system root: it
// is walked as far as its rights allow, not refused. Root may search anything, so the
// child gives up root for nobody first.
TEST_P(CleanBounds, AnUnsearchableRootIsNotTakenForTheDiskRoot) {
    ScratchDir s;
    const QString mid = s.file("mid"), root = mid + "/no-search";
    make_dir(mid);
    make_dir(root);
    ASSERT_TRUE(make_file(root + "/inside", 4));
    for (const QString& p : {mid, root, root + "/inside"})
        ASSERT_EQ(::chown(fs(p).constData(), 65534, 65534), 0);
    ::chmod(fs(root).constData(), 0600); // may list, may not reach anything inside
    CleanCounts c[1];
    ASSERT_TRUE(in_child(c, 1, [&](CleanCounts* out) {
        if (::chdir(fs(mid).constData()) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return false;
        return clean_root("no-search", pool(), out[0]) == RootRefusal::None;
    })) << "the child could not become nobody, or the root was refused";
    EXPECT_EQ(c[0].errors, 1u) << "the file it could not measure";
    EXPECT_EQ(c[0].deleted_files, 0u);
    EXPECT_TRUE(present(root + "/inside"));
}

INSTANTIATE_TEST_SUITE_P(Pools, CleanBounds, ::testing::Values(SERIAL, POOL4), pool_name);
