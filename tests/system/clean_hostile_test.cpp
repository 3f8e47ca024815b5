// The cleaner against a hostile machine, as root in namespaces of the test's own: dead FUSE
// mounts, too few descriptors to check every process, files held through other mounts and
// other namespaces, roots reached through bind mounts, and a runtime folder set wrong.
#include "system/cleaner.h"
#include "system/dead_fuse.h"
#include "system/fixture_tree.h"
#include "system/in_child.h"
#include "system/keep_run.h"
#include "system/loop_disk.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <vector>

using namespace ndf;
using namespace ndf::test;

namespace {

// A process that holds `files` open until the test ends.
class Holder {
public:
    // In a mount namespace of its own when `own_mounts`: its mount IDs are not the test's.
    bool start(const QStringList& files, bool own_mounts = false) {
        int ready[2], wait[2];
        if (::pipe(ready) != 0 || ::pipe(wait) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only its own two pipes: a holder started later must not keep an earlier one's
            // end open, or that one would never hear the test end.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != wait[0]) ::close(fd);
            char ok = own_mounts && ::unshare(CLONE_NEWNS) != 0 ? 'N' : 'Y';
            std::vector<int> fds;
            for (const QString& f : files) {
                const int fd = ::open(fs(f).constData(), O_RDONLY);
                if (fd < 0) ok = 'N';
                fds.push_back(fd);
            }
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(wait[0], &c, 1); // until the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(wait[0]);
        wait_ = wait[1];
        char ok = 0;
        const bool got = ::read(ready[0], &ok, 1) == 1;
        ::close(ready[0]);
        return got && ok == 'Y';
    }
    ~Holder() {
        if (wait_ >= 0) ::close(wait_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int wait_ = -1;
};

bool have_fuse() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace

// A file held open on a FUSE mount that stopped answering, elsewhere on the machine, and such a
// mount inside the root (an AppImage's /tmp/.mount_*): the run ends normally and the process
// can end. A thread caught in either would keep the child from ever exiting, so the test
// gives it a deadline, then kills the stand-ins, which frees any waiter.
TEST(CleanHostile, DeadMountsNeverHoldTheRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (!have_fuse()) GTEST_SKIP() << "/dev/fuse is absent: no FUSE stand-in can be mounted";
    ScratchDir s;
    const QString outside = s.file("outside"), root = s.file("root");
    const QString inside = root + "/.mount_dead";
    for (const QString& d : {outside, root, inside, root + "/sub"})
        make_dir(d);
    ASSERT_TRUE(make_file(root + "/a.tmp", 10));
    ASSERT_TRUE(make_file(root + "/sub/b.tmp", 20));
    ASSERT_TRUE(make_link(outside + "/held", root + "/into-dead"));

    int result[2], pids[2];
    ASSERT_EQ(::pipe(result), 0);
    ASSERT_EQ(::pipe(pids), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(result[0]);
        ::close(pids[0]);
        char outcome = 'N';
        CleanCounts c{};
        std::string why;
        DeadFuse holder_side, in_root;
        if (!private_mounts()) ::_exit(1);
        if (!holder_side.start(fs(outside), "hold", &why) ||
            !in_root.start(fs(inside), "dead", &why)) {
            outcome = 'S';
            (void)!::write(result[1], &outcome, 1);
            (void)!::write(result[1], why.data(), why.size());
            ::_exit(0);
        }
        const pid_t both[2] = {holder_side.pid(), in_root.pid()};
        (void)!::write(pids[1], both, sizeof both);
        const int held = ::open(fs(outside + "/held").constData(), O_RDONLY | O_CLOEXEC);
        if (held >= 0 && holder_side.go_dead()) {
            RecordingReporter r;
            KeepRun k;
            clean_job(r, {root}, {}, scan_busy_files, {true, nullptr, &k});
            if (k.summary.targets.size() == 1) {
                c = k.summary.targets[0].counts;
                outcome = 'Y';
            }
        }
        (void)!::write(result[1], &outcome, 1);
        (void)!::write(result[1], &c, sizeof c);
        holder_side.stop(); // first: closing a file of a dead mount waits for its answer
        in_root.stop();
        if (held >= 0) ::close(held);
        ::_exit(0);
    }
    ::close(result[1]);
    ::close(pids[1]);
    pid_t stand_ins[2] = {-1, -1};
    (void)!::read(pids[0], stand_ins, sizeof stand_ins);
    ::close(pids[0]);
    pollfd p{result[0], POLLIN, 0};
    const bool answered = ::poll(&p, 1, 60000) == 1;
    if (!answered)
        for (pid_t pid : stand_ins)
            if (pid > 0) ::kill(pid, SIGKILL); // frees whatever still waits on them
    char outcome = 0;
    CleanCounts c{};
    const bool got = answered && ::read(result[0], &outcome, 1) == 1;
    std::string why(200, '\0');
    if (outcome == 'S')
        why.resize(std::size_t(std::max<ssize_t>(0, ::read(result[0], why.data(), why.size()))));
    else if (got)
        (void)!::read(result[0], &c, sizeof c);
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(answered) << "the run hung on a dead mount";
    if (outcome == 'S') GTEST_SKIP() << "no FUSE stand-in could be mounted: " << why;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process could not end";
    ASSERT_EQ(outcome, 'Y');
    EXPECT_EQ(c.deleted_files, 2u) << "a.tmp and sub/b.tmp";
    EXPECT_EQ(c.deleted_dirs, 1u) << "sub; the dead mount's folder stays";
    EXPECT_EQ(c.errors, 1u) << "the link into the dead mount: its size cannot be asked";
    EXPECT_TRUE(present(root + "/into-dead"));
    EXPECT_TRUE(present(inside));
    EXPECT_FALSE(present(root + "/a.tmp"));
}

// 40 files held open by running programs, the descriptor limit too low for the scan to read
// every process at once: every one of the 40 stays, and every file left is counted.
TEST(CleanHostile, FilesWhoseUseCannotBeCheckedStay) {
    constexpr int HOLDERS = 4, EACH = 10, FREE = 10;
    for (const int limit : {12, 16, 24}) {
        SCOPED_TRACE(limit);
        ScratchDir s;
        const QString root = s.file("root");
        make_dir(root);
        make_dir(root + "/held");
        std::vector<QStringList> held(HOLDERS);
        for (int h = 0; h < HOLDERS; ++h)
            for (int i = 0; i < EACH; ++i) {
                const QString f = root + QString("/held/%1-%2").arg(h).arg(i);
                ASSERT_TRUE(make_file(f, 4));
                held[std::size_t(h)].append(f);
            }
        for (int i = 0; i < FREE; ++i)
            ASSERT_TRUE(make_file(root + QString("/free-%1").arg(i), 4));
        std::vector<Holder> holders(HOLDERS);
        for (int h = 0; h < HOLDERS; ++h)
            ASSERT_TRUE(holders[std::size_t(h)].start(held[std::size_t(h)]));
        // The child keeps only its standard descriptors and the result's pipe, so that the
        // limit is what the scan and the walk really have.
        int result[2];
        ASSERT_EQ(::pipe(result), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::dup2(result[1], 3) != 3) ::_exit(1);
            for (int fd = 4; fd < 1024; ++fd)
                ::close(fd);
            rlimit rl{};
            if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(1);
            rl.rlim_cur = rlim_t(limit);
            if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(1);
            CleanOptions o;
            o.busy = scan_busy_files();
            CleanCounts out{};
            clean_root(native(root), o, out);
            ::_exit(::write(3, &out, sizeof out) == sizeof out ? 0 : 1);
        }
        ::close(result[1]);
        CleanCounts c{};
        const bool got = ::read(result[0], &c, sizeof c) == sizeof c;
        ::close(result[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child could not lower its limit";
        int kept = 0;
        for (const QStringList& files : held)
            for (const QString& f : files)
                kept += present(f);
        EXPECT_EQ(kept, HOLDERS * EACH);
        EXPECT_GE(c.errors, std::uint64_t(HOLDERS * EACH));
        EXPECT_EQ(c.deleted_files + c.errors, std::uint64_t(HOLDERS * EACH + FREE))
            << "every file left behind is counted";
    }
}

// Held through a bind mount (another mount ID) and from another mount namespace (mount IDs
// the test's table does not hold), on a disk of its own: both stay.
TEST(CleanHostile, FilesHeldThroughOtherMountsOfALoopDiskStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    ScratchDir s;
    const QString disk = s.file("disk"), bound = s.file("bound");
    make_dir(disk);
    make_dir(bound);
    {
        QFile f(disk + ".img");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4 << 20));
    }
    if (QProcess::execute("mkfs.ext4", {"-q", "-F", disk + ".img"}) != 0)
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    CleanCounts c{};
    char outcome = 'N';
    const bool ran = in_child(&c, 1, bytes_of(outcome), [&](CleanCounts* out) {
        if (!private_mounts()) return false;
        int loop = -1;
        const QByteArray device = attach_loop(fs(disk + ".img"), &loop);
        if (device.isEmpty()) {
            outcome = 'S';
            return true;
        }
        const bool mounted =
            ::mount(device.constData(), fs(disk).constData(), "ext4", 0, nullptr) == 0;
        ::close(loop);
        const QString tmp = disk + "/tmp";
        make_dir(tmp);
        if (!mounted || !make_file(tmp + "/through-bind", 5) || !make_file(tmp + "/elsewhere", 5) ||
            !make_file(tmp + "/free", 5) ||
            ::mount(fs(tmp).constData(), fs(bound).constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        {
            Holder via_bind, other_namespace;
            if (!via_bind.start({bound + "/through-bind"}) ||
                !other_namespace.start({tmp + "/elsewhere"}, true))
                return false;
            CleanOptions o;
            o.busy = scan_busy_files();
            clean_root(native(tmp), o, out[0]);
            outcome = present(tmp + "/through-bind") && present(tmp + "/elsewhere") &&
                              !present(tmp + "/free")
                          ? 'Y'
                          : 'N';
        }
        ::umount2(fs(bound).constData(), MNT_DETACH);
        ::umount2(fs(disk).constData(), MNT_DETACH);
        return true;
    });
    ASSERT_TRUE(ran) << "the child could not mount the disk";
    if (outcome == 'S') GTEST_SKIP() << "no loop device could be had";
    EXPECT_EQ(outcome, 'Y') << "both held files must stay, the free one go";
    EXPECT_EQ(c.errors, 2u);
    EXPECT_EQ(c.deleted_files, 1u);
}

// Roots reached through bind mounts are judged where their source folder lives; /tmp and its
// kind keep their exemption at their own path; a source that has no path here is refused.
TEST(CleanHostile, BindMountsAreJudgedWhereTheirSourceLives) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    ScratchDir s;
    const QString home = s.file("home"), sys = s.file("sys"), var = s.file("var"),
                  tmp = s.file("tmp"), lostfs = s.file("lostfs");
    for (const QString& d : {home, home + "/.gnupg", home + "/.gnupg/private-keys.d",
                             home + "/Documents", home + "/.ssh", home + "/Temp", home + "/tmp",
                             home + "/tmp/a", sys, var, var + "/private-tmp", tmp, lostfs})
        make_dir(d);
    for (const char* d : {"g", "s", "b", "lost"})
        make_dir(home + "/Temp/" + d);
    for (const char* d : {"docs", "sys"})
        make_dir(home + "/tmp/" + d);
    const QStringList kept = {home + "/.gnupg/private-keys.d/A1.key",
                              home + "/Documents/chapitre1.odt", home + "/.ssh/id_ed25519",
                              home + "/.ssh/known_hosts", sys + "/config"};
    for (const QString& f : kept)
        ASSERT_TRUE(make_file(f, 10));
    ASSERT_EQ(::chmod(fs(tmp).constData(), 01777), 0);
    ASSERT_EQ(::chmod(fs(var + "/private-tmp").constData(), 01777), 0);

    const struct {
        QString root;
        RootRefusal refusal;
    } cases[] = {
        {home + "/Temp/g", RootRefusal::InHomeNotTemp},                // ~/.gnupg
        {home + "/Temp/g/private-keys.d", RootRefusal::InHomeNotTemp}, // below it
        {home + "/tmp/docs", RootRefusal::InHomeNotTemp},              // ~/Documents
        {home + "/Temp/s", RootRefusal::InHomeNotTemp},                // ~/.ssh
        {home + "/tmp/sys", RootRefusal::SystemDir},                   // a system folder
        {home + "/Temp/lost", RootRefusal::UnknownSource},             // its source is gone
        {home + "/Temp/lost/sub", RootRefusal::UnknownSource},
        {home + "/Temp/b", RootRefusal::None}, // ~/tmp/a: walked where it lives
        {tmp, RootRefusal::None},              // /tmp bound from a system folder
        {home + "/Temp", RootRefusal::None},   // holds the mount points, passed over
    };
    constexpr int N = sizeof cases / sizeof cases[0];
    std::vector<RootRefusal> got(N, RootRefusal::None);
    CleanCounts c[N];
    const bool ran = in_child(c, N, bytes_of(got), [&](CleanCounts* out) {
        auto bind = [](const QString& from, const QString& to) {
            return ::mount(fs(from).constData(), fs(to).constData(), nullptr, MS_BIND, nullptr) ==
                   0;
        };
        if (!private_mounts() || !bind(home + "/.gnupg", home + "/Temp/g") ||
            !bind(home + "/Documents", home + "/tmp/docs") ||
            !bind(home + "/.ssh", home + "/Temp/s") || !bind(sys, home + "/tmp/sys") ||
            !bind(home + "/tmp/a", home + "/Temp/b") || !bind(var + "/private-tmp", tmp) ||
            ::mount("tmpfs", fs(lostfs).constData(), "tmpfs", 0, "size=1m") != 0)
            return false;
        make_dir(lostfs + "/inner");
        make_dir(lostfs + "/inner/sub");
        if (!make_file(lostfs + "/inner/sub/f", 3) ||
            !bind(lostfs + "/inner", home + "/Temp/lost") ||
            ::umount2(fs(lostfs).constData(), MNT_DETACH) != 0)
            return false;
        for (const QString& f : {home + "/tmp/a/junk", tmp + "/junk", home + "/Temp/junk"})
            if (!make_file(f, 3)) return false;
        CleanOptions o;
        o.home = native(home);
        o.system_dirs = {native(sys), native(var)};
        o.temp_dirs = {native(tmp)};
        for (int i = 0; i < N; ++i)
            got[std::size_t(i)] = clean_root(native(cases[i].root), o, out[i]);
        return !present(home + "/tmp/a/junk") && !present(tmp + "/junk") &&
               !present(home + "/Temp/junk") && present(home + "/Temp/lost/sub/f");
    });
    ASSERT_TRUE(ran) << "the child could not bind its folders, or a walked root kept its junk";
    for (int i = 0; i < N; ++i) {
        SCOPED_TRACE(cases[i].root.toStdString());
        EXPECT_EQ(int(got[std::size_t(i)]), int(cases[i].refusal));
        if (cases[i].refusal != RootRefusal::None) {
            EXPECT_EQ(c[i].deleted_files + c[i].deleted_dirs + c[i].errors, 0u);
        }
    }
    for (const QString& f : kept)
        EXPECT_TRUE(present(f)) << f.toStdString();
    EXPECT_EQ(refusal_text(RootRefusal::UnknownSource),
              "il est monté depuis un dossier introuvable ici");
}

// XDG_RUNTIME_DIR=TMPDIR=/var/lib/private (root's, 0700) is a system folder, not a runtime
// folder; /run/user/{uid} is one. Both made on tmpfs mounted over /var/lib and /run in the
// child's own namespace, so the machine's folders are never touched.
TEST(CleanHostile, TheRuntimeFolderCountsOnlyWhereItReallyLives) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const QString own = QString("/run/user/%1").arg(::geteuid());
    CleanCounts c[2];
    std::vector<RootRefusal> got(2, RootRefusal::None);
    const bool ran = in_child(c, 2, bytes_of(got), [&](CleanCounts* out) {
        if (!private_mounts() || ::mount("tmpfs", "/var/lib", "tmpfs", 0, "size=1m") != 0 ||
            ::mount("tmpfs", "/run", "tmpfs", 0, "size=1m") != 0)
            return false;
        make_dir("/var/lib/private");
        make_dir("/run/user");
        make_dir(own);
        for (const QString& d : {QString("/var/lib/private"), own})
            if (::chmod(fs(d).constData(), 0700) != 0 || !make_file(d + "/state", 5)) return false;
        int i = 0;
        for (const QString& runtime : {QString("/var/lib/private"), own}) {
            EnvSnapshot env;
            env.vars["XDG_RUNTIME_DIR"] = runtime;
            const CleanGuards g = clean_guards_for(CleanPlatform::Other, "/nonexistent", env);
            CleanOptions o;
            for (const QString& d : g.system)
                o.system_dirs.push_back(native(d));
            for (const QString& d : g.temp)
                o.temp_dirs.push_back(native(d));
            o.runtime_dir = native(g.runtime);
            got[std::size_t(i)] = clean_root(native(runtime), o, out[i]);
            ++i;
        }
        return present("/var/lib/private/state") && !present(own + "/state");
    });
    ASSERT_TRUE(ran) << "the child could not mount its folders, or /var/lib/private was emptied";
    EXPECT_EQ(got[0], RootRefusal::SystemDir);
    EXPECT_EQ(got[1], RootRefusal::None);
    EXPECT_EQ(c[1].deleted_files, 1u);
}
