// Which roots the cleaner walks: inside the home only temporary folders, nothing in or above a
// system folder but the system's own temporary ones, and no mounted disk's root.
#include "system/cleaner.h"
#include "system/fixture_tree.h"
#include "system/in_child.h"
#include "system/loop_disk.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <vector>

#include <QProcess>

#include <fcntl.h>
#include <sys/mount.h>

using namespace ndf;
using namespace ndf::test;

namespace {

// Gives the job an empty set of busy files, so whatever stays on disk in these tests stays because
// of the root rules and not because a file is in use.
BusyFiles no_busy_files() {
    return {};
}

// Compared letter for letter in two places: after "Dossier refusé : " in the job's own lines, and
// alone in the refusal_text table, typographic apostrophe included.
const QString IN_HOME = "il est dans le dossier personnel et n’est pas un dossier temporaire";
const QString MOUNT_ROOT = "c’est la racine d’un disque monté ; indiquez un sous-dossier";

// One root through the job: its lines after the header, without the four counts.
QStringList analysed(const QString& root, const CleanGuards& guards) {
    RecordingReporter r;
    clean_job(r, {root}, guards, no_busy_files);
    // Drops one header line and the last four. A refused root gives 7 lines, so mid(1, 2) keeps
    // "Analyse : …" and the refusal; a walked one gives 6, so mid(1, 1) keeps "Analyse : …" alone.
    return r.lines().mid(1, r.lines().size() - 5);
}

} // namespace

// Sends each root through the whole job, on real folders, and compares the lines it reports as
// well as what is left on disk.
TEST(CleanRoots, InsideTheHomeOnlyTemporaryFoldersAreWalked) {
    ScratchDir s;
    const QString home = s.file("home"), other_home = s.file("account");
    // Parents are listed before their children, so each folder's parent exists by the time
    // make_dir reaches it.
    for (const QString& d :
         {home, home + "/.ssh", home + "/.config", home + "/.config/git", home + "/Documents",
          home + "/tmp", home + "/AppData", home + "/AppData/Local", home + "/AppData/Local/Temp",
          home + "/AppData/Local/Temp/2", home + "/.cache", home + "/.cache/TMP", other_home,
          other_home + "/Documents"})
        make_dir(d);
    // Looked for again after every root, so a walk that strays out of its folder fails under the
    // trace of the root that caused it.
    const QStringList kept = {home + "/.ssh/id_ed25519", home + "/.ssh/known_hosts",
                              home + "/.config/git/config", home + "/Documents/these.odt",
                              other_home + "/Documents/cv.odt"};
    for (const QString& f : kept)
        ASSERT_TRUE(make_file(f, 10));
    // Two links to the same private folder: this one is itself given as a root and must be judged
    // by its target; the next lies inside a walked folder, where following it would cost the kept
    // keys.
    ASSERT_TRUE(make_link(home + "/.ssh", home + "/tmp-ssh"));
    ASSERT_TRUE(make_link(home + "/.ssh", home + "/tmp/keys"));
    CleanGuards guards;
    // Two homes that lie side by side. The Documents folder of the second is outside the first, so
    // its refusal can only come from account_home.
    guards.home = home;
    guards.account_home = other_home;

    const struct {
        QString root;
        QString refusal; // empty: walked
    } cases[] = {
        {home + "/.ssh", IN_HOME},
        {home + "/.config", IN_HOME},
        {home + "/.config/git", IN_HOME},
        {home + "/Documents", IN_HOME},
        {home + "/tmp-ssh", IN_HOME}, // named as the link, but it is ~/.ssh
        {other_home + "/Documents", IN_HOME},
        {home + "/tmp", {}},
        {home + "/AppData/Local/Temp/2", {}}, // a remote session's, below a Temp
        {home + "/AppData/Local/Temp", {}},
        {home + "/.cache/TMP", {}},
    };
    // The order of the cases counts: Temp/2 is walked before Temp, because a walk of Temp may take
    // the folder 2 with it, and the next junk file needs its folder.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.root.toStdString());
        const QString junk = k.root + "/junk.tmp";
        // Junk is placed only where a walk is expected; its disappearance shows that the walk took
        // place, which the reported lines alone would not.
        if (k.refusal.isEmpty()) {
            ASSERT_TRUE(make_file(junk, 3));
        }
        // The whole list is compared, so a walked root must report nothing beyond its "Analyse"
        // line.
        QStringList expected = {"Analyse : " + k.root};
        if (!k.refusal.isEmpty()) expected.append("Dossier refusé : " + k.refusal);
        EXPECT_EQ(analysed(k.root, guards), expected);
        if (k.refusal.isEmpty()) {
            EXPECT_FALSE(present(junk));
        }
        for (const QString& f : kept)
            EXPECT_TRUE(present(f)) << f.toStdString();
    }
    EXPECT_FALSE(present(home + "/tmp/keys")) << "a link inside ~/tmp goes as a link, ~/.ssh stays";
}

// As root in a throwaway root of its own: the system's folders as TMPDIR, the account's home,
// and mounted disks, of another file system or bound from elsewhere.
TEST(CleanRoots, SystemFoldersAndMountedDisksAsRootInAThrowawayRoot) {
    ScratchDir s;
    // top becomes the child's root. disk and tmp stay on the machine's own file system and are
    // only bound into it, which lets the parent look at their files once the child has ended.
    const QString top = s.file("top"), disk = s.file("disk"), tmp = s.file("tmp");
    for (const QString& d : {top, disk, tmp})
        make_dir(d);
    // Files on the machine's own file system, bound into the throwaway root below.
    ASSERT_TRUE(make_file(disk + "/photo.jpg", 10));
    ASSERT_TRUE(make_file(tmp + "/junk", 10));
    ASSERT_EQ(::chmod(fs(tmp).constData(), 01777), 0); // bound as /tmp: sticky as /tmp is

    // The environment is built here instead of being read from the machine, so the guards do not
    // vary with the session that runs the test.
    CleanGuards folders = clean_guards_for(CleanPlatform::Other, "/home/lea", [] {
        EnvSnapshot env;
        env.vars["XDG_RUNTIME_DIR"] = "/run/user/0";
        return env;
    }());
    // clean_root is called directly, without the job, so the guards' lists are carried over by
    // hand into the native form its options take.
    CleanOptions o;
    for (const QString& d : folders.system)
        o.system_dirs.push_back(native(d));
    for (const QString& d : folders.temp)
        o.temp_dirs.push_back(native(d));
    o.runtime_dir = native(folders.runtime);
    // Listing /etc as temporary must not open it: the /etc/ssl case below still expects SystemDir.
    o.temp_dirs.push_back("/etc"); // a temporary folder set wrong: neither sticky nor private
    // The two homes answer for different cases: /home is refused for holding /home/lea, while
    // /root and /root/.ssh are refused through account_home.
    o.home = "/home/lea";
    o.account_home = "/root"; // the account's own, whatever HOME says

    const struct {
        const char* root;
        RootRefusal refusal;
    } cases[] = {
        {"/var/lib", RootRefusal::SystemDir},
        {"/etc/ssl", RootRefusal::SystemDir},
        {"/run/user/1000", RootRefusal::SystemDir}, // another user's runtime folder
        {"/root", RootRefusal::Home},
        {"/root/.ssh", RootRefusal::InHomeNotTemp},
        {"/home", RootRefusal::HoldsHome},
        {"/media/usb", RootRefusal::MountRoot},
        {"/var/tmp", RootRefusal::None},
        {"/var/tmp/sub", RootRefusal::None},
        {"/run/user/0", RootRefusal::None},
        {"/tmp", RootRefusal::None},     // bound from the machine's own disk
        {"/mnt/ram", RootRefusal::None}, // a tmpfs of its own
    };
    constexpr int N = sizeof cases / sizeof cases[0];
    // Shares its index with cases and c. It is sized before the child starts, as its bytes are
    // what in_child is given. None is both the starting value and an expected result, so the
    // entries mean something only once ran is known to be true.
    std::vector<RootRefusal> got(N, RootRefusal::None);
    CleanCounts c[N];
    const bool ran = in_child(c, N, bytes_of(got), [&](CleanCounts* out) {
        const QByteArray t = fs(top);
        // The tests run left to right, so no mount is tried unless private_mounts() has succeeded.
        if (!private_mounts() || ::mount("tmpfs", t.constData(), "tmpfs", 0, "size=2m") != 0)
            return false;
        // Made after the tmpfs is mounted on top; folders created earlier would be hidden beneath
        // it.
        for (const char* d :
             {"/etc",           "/etc/ssl",     "/var",       "/var/lib",  "/var/lib/dpkg",
              "/var/tmp",       "/var/tmp/sub", "/run",       "/run/user", "/run/user/0",
              "/run/user/1000", "/root",        "/root/.ssh", "/home",     "/home/lea",
              "/media",         "/media/usb",   "/mnt",       "/mnt/ram",  "/tmp"})
            make_dir(top + d);
        // Shared temporary folders are sticky, the runtime folder private.
        for (const char* d : {"/var/tmp", "/tmp"})
            ::chmod(fs(top + d).constData(), 01777);
        ::chmod(fs(top + "/run/user/0").constData(), 0700);
        // The binds come before chroot, since the paths of disk and tmp can no longer be reached
        // after it. chdir follows because chroot leaves the working directory outside the new
        // root.
        if (::mount(fs(disk).constData(), fs(top + "/media/usb").constData(), nullptr, MS_BIND,
                    nullptr) != 0 ||
            ::mount(fs(tmp).constData(), fs(top + "/tmp").constData(), nullptr, MS_BIND, nullptr) !=
                0 ||
            ::mount("tmpfs", fs(top + "/mnt/ram").constData(), "tmpfs", 0, "size=1m") != 0 ||
            ::chroot(t.constData()) != 0 || ::chdir("/") != 0)
            return false;
        // From here on, absolute paths are those of the new root, the same names the cases use.
        // None of these files may be lost to any of the walks.
        const char* files[] = {"/etc/ssl/cert.pem", "/var/lib/dpkg/status", "/root/.ssh/id_rsa",
                               "/root/.profile",    "/run/user/1000/bus",   "/home/lea/.bashrc"};
        for (const char* f : files)
            if (!make_file(f, 10)) return false;
        for (const char* f : {"/var/tmp/sub/junk", "/run/user/0/junk", "/mnt/ram/junk"})
            if (!make_file(f, 10)) return false;
        for (int i = 0; i < N; ++i)
            got[std::size_t(i)] = clean_root(cases[i].root, o, out[i]);
        // Checked inside the child, as the parent's own paths do not lead into this root; a
        // missing file makes ran false.
        for (const char* f : files)
            if (!present(f)) return false;
        return present("/media/usb/photo.jpg");
    });
    ASSERT_TRUE(ran) << "the child could not make its root, or a walk removed a kept file";
    for (int i = 0; i < N; ++i) {
        SCOPED_TRACE(cases[i].root);
        EXPECT_EQ(int(got[std::size_t(i)]), int(cases[i].refusal));
        if (cases[i].refusal != RootRefusal::None) {
            // A refusal has to come before the walk: not one file or folder deleted, and not even
            // an error from trying.
            EXPECT_EQ(c[i].deleted_files + c[i].deleted_dirs + c[i].errors, 0u);
        }
    }
    // The bind showed this very folder as /tmp, so a deletion made there is seen here under the
    // machine's own path.
    EXPECT_FALSE(present(tmp + "/junk")) << "the bound /tmp is walked";
    EXPECT_TRUE(present(disk + "/photo.jpg"));
}

// The whole name must match, in any mix of case. A leading dot is accepted before tmp but not
// before temp, and a digit, a second dot or a trailing space is enough to rule a name out.
TEST(CleanRoots, TemporaryFolderNames) {
    for (const char* name : {"Temp", "tmp", "temp", ".tmp", "TMP", "TeMp", ".TMP"})
        EXPECT_TRUE(is_temp_folder_name(name)) << name;
    for (const char* name : {"", ".temp", "tmp2", "Temporary", "t mp", "..tmp", "Temp "})
        EXPECT_FALSE(is_temp_folder_name(name)) << name;
}

// The texts start in lower case because the job puts them after "Dossier refusé : ".
TEST(CleanRoots, EachRefusalHasItsLine) {
    const struct {
        RootRefusal refusal;
        QString text;
    } cases[] = {
        {RootRefusal::DiskRoot, "c’est la racine du disque"},
        {RootRefusal::Home, "c’est le dossier personnel de l’utilisateur"},
        {RootRefusal::HoldsHome, "il contient le dossier personnel"},
        {RootRefusal::SystemDir, "c’est un dossier du système"},
        {RootRefusal::HoldsSystemDir, "il contient un dossier du système"},
        {RootRefusal::ProgramDir, "il fait partie des dossiers du programme"},
        {RootRefusal::InHomeNotTemp, IN_HOME},
        {RootRefusal::MountRoot, MOUNT_ROOT},
        {RootRefusal::UnknownSource, "il est monté depuis un dossier introuvable ici"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(refusal_text(k.refusal), k.text);
}

// A disk of its own, here an ext4 image: its root is refused as a USB stick's would be, and
// walked where it is the temporary folder itself.
TEST(CleanRoots, AnExt4DiskIsRefusedUnlessItIsTheTemporaryFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    ScratchDir s;
    // Two disks: the same one mounted twice would be one folder by identity.
    const QString stick = s.file("stick"), tmp = s.file("tmp");
    for (const QString& place : {stick, tmp}) {
        make_dir(place);
        QFile f(place + ".img");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4 << 20 is 4,194,304 bytes, or 4 MiB. The image needs its size before mkfs.ext4 runs,
        // which fits the file system to the file.
        ASSERT_TRUE(f.resize(4 << 20));
        f.close();
        if (QProcess::execute("mkfs.ext4", {"-q", "-F", place + ".img"}) != 0)
            GTEST_SKIP() << "mkfs.ext4 is not installed";
    }
    CleanOptions o;
    // Being listed here is what sets the two disks apart: tmp is a temporary folder, stick is not.
    o.temp_dirs = {native(tmp)};
    CleanCounts c[2];
    // The child returns false only when the set-up fails. Otherwise it returns true and this
    // letter tells the rest: S if it never got a loop device, Y or N once both roots have been
    // tried.
    char outcome = 'S'; // skipped: no loop device to be had
    const bool ran = in_child(c, 2, bytes_of(outcome), [&](CleanCounts* out) {
        if (!private_mounts()) return false;
        for (const QString& place : {stick, tmp}) {
            // The descriptor stays open across the mount call and is closed whether or not the
            // mount worked.
            int held = -1;
            const QByteArray device = attach_loop(fs(place + ".img"), &held);
            if (device.isEmpty()) return true;
            const bool mounted =
                ::mount(device.constData(), fs(place).constData(), "ext4", 0, nullptr) == 0;
            ::close(held); // the mount holds it now
            if (!mounted) return false;
        }
        // Done after mounting, so that the mode and the files land on the disks themselves and not
        // on the folders they cover.
        if (::chmod(fs(tmp).constData(), 01777) != 0 || !make_file(stick + "/photo.jpg", 10) ||
            !make_file(tmp + "/junk", 10))
            return false;
        const RootRefusal on_stick = clean_root(native(stick), o, out[0]);
        const bool photo_kept = present(stick + "/photo.jpg");
        const RootRefusal on_tmp = clean_root(native(tmp), o, out[1]);
        // Settled before the disks are detached, since their files cannot be seen at these paths
        // afterwards.
        outcome = on_stick == RootRefusal::MountRoot && photo_kept && on_tmp == RootRefusal::None &&
                          !present(tmp + "/junk")
                      ? 'Y'
                      : 'N';
        ::umount2(fs(tmp).constData(), MNT_DETACH);
        ::umount2(fs(stick).constData(), MNT_DETACH);
        return true;
    });
    ASSERT_TRUE(ran) << "the child could not mount the disks";
    if (outcome == 'S') GTEST_SKIP() << "no loop device could be had";
    EXPECT_EQ(outcome, 'Y') << "the stick's root must be refused, the temporary folder walked";
    EXPECT_EQ(c[0].deleted_files + c[0].deleted_dirs + c[0].errors, 0u);
    // Only files are counted here: a new ext4 disk also has a lost+found folder at its root, while
    // junk is its one file.
    EXPECT_EQ(c[1].deleted_files, 1u);
}
