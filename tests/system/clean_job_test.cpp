// The job's lines and the list of folders it empties.
#include "system/cleaner.h"
#include "system/fixture_tree.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;

namespace {

// Checks the cleaning job from its inputs to what it posts. clean_targets_for and clean_guards_for
// turn a platform, a home and an EnvSnapshot into the folders to empty and the folders to protect;
// both are tested on made-up environments, so the Windows rules run anywhere. clean_job takes such
// lists, goes through the roots in order and posts its lines and sound to a RecordingReporter,
// which the tests compare whole. no_busy_files replaces the scan of open files so that results
// depend on the fixture alone; one test leaves it out to use the real scan.
BusyFiles no_busy_files() {
    return {};
}

// The four closing lines in the order the job posts them. The size comes in as text, so that the
// expected rounding is written out in each test and not computed by the function under test.
QStringList summary(std::uint64_t files, std::uint64_t dirs, const QString& mb,
                    std::uint64_t kept) {
    return {QString("Fichiers supprimés : %1").arg(files),
            QString("Dossiers supprimés : %1").arg(dirs),
            QString("Espace libéré estimé : %1 Mo").arg(mb),
            QString("Ignorés/verrouillés : %1").arg(kept)};
}

} // namespace

TEST(CleanJob, PostsHeaderAnalyseLinesAndCountsThenSucceeds) {
    ScratchDir s;
    const QString real = s.file("real"), other = s.file("other");
    make_dir(real);
    make_dir(other);
    make_dir(real + "/sub");
    ASSERT_TRUE(make_file(real + "/sub/a.tmp", 1024 * 1024));
    ASSERT_TRUE(make_file(other + "/b.tmp", 512 * 1024));
    ASSERT_TRUE(make_link(real, s.file("link")));

    RecordingReporter r;
    // The root named through a link is walked and shown as given; a repeated text, a
    // missing folder, a relative path and an empty text are passed over.
    clean_job(r, {s.file("link"), s.file("link"), s.file("missing"), "relative/dir", "", other}, {},
              no_busy_files);
    // Six entries go in and two are analysed; the skipped ones leave no line at all. The sizes add
    // up across roots, 1024 Ko and 512 Ko making 1.5 Mo, and sub is the one folder removed because
    // a root itself stays.
    QStringList expected = {"\n=== Nettoyage cache Windows ===", "Analyse : " + s.file("link"),
                            "Analyse : " + other};
    expected += summary(2, 1, "1.5", 0);
    EXPECT_EQ(r.lines(), expected);
    // The sound must come after the last line, which comparing lines and sounds separately would
    // not show.
    EXPECT_EQ(r.events().last(), "sound:success.wav");
    EXPECT_EQ(r.sounds(), QStringList{"success.wav"});
    EXPECT_TRUE(present(s.file("link")));
    EXPECT_TRUE(present(real));
}

// Repeats are dropped by their text, not by the folder they lead to: the second root is skipped,
// while alias is spelled differently and is walked again.
TEST(CleanJob, SameFolderUnderTwoSpellingsIsWalkedTwice) {
    ScratchDir s;
    const QString root = s.file("root");
    make_dir(root);
    ASSERT_TRUE(make_file(root + "/in-use.log", 10));
    ASSERT_TRUE(make_link(root, s.file("alias")));
    // The test's own process holds the file, so the real scan has something to find. It must stay
    // open until the job returns, or the file would be removed.
    const int fd = ::open(fs(root + "/in-use.log").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    RecordingReporter r;
    clean_job(r, {root, s.file("alias"), root}, {}); // the machine's real scans
    ::close(fd);
    QStringList expected = {"\n=== Nettoyage cache Windows ===", "Analyse : " + root,
                            "Analyse : " + s.file("alias")};
    expected += summary(0, 0, "0.0", 2); // kept, and counted once per walk
    EXPECT_EQ(r.lines(), expected);
    EXPECT_TRUE(present(root + "/in-use.log"));
}

TEST(CleanJob, DataFolderInsideTheRootIsLeftWhole) {
    ScratchDir s;
    const QString tmp = s.file("tmp"), user = tmp + "/Norvane Diduviz Free";
    make_dir(tmp);
    make_dir(user);
    make_dir(user + "/data");
    ASSERT_TRUE(make_file(user + "/data/passwords.db", 4096));
    ASSERT_TRUE(make_file(tmp + "/junk", 1));

    RecordingReporter r;
    CleanGuards guards;
    // A spared folder below a root is stepped over without being counted: the result is one file
    // removed and 0 kept, not 1 kept.
    guards.spared = {user};
    clean_job(r, {tmp}, guards, no_busy_files);
    // The first two lines, the header and the root's analysis line, are skipped here.
    EXPECT_EQ(r.lines().mid(2), summary(1, 0, "0.0", 0));
    EXPECT_TRUE(present(user + "/data/passwords.db"));
    EXPECT_FALSE(present(tmp + "/junk"));
}

TEST(CleanJob, NothingToWalkStillPostsTheCounts) {
    RecordingReporter r;
    clean_job(r, {}, {}, no_busy_files);
    QStringList expected = {"\n=== Nettoyage cache Windows ==="};
    expected += summary(0, 0, "0.0", 0);
    EXPECT_EQ(r.lines(), expected);
    EXPECT_EQ(r.sounds(), QStringList{"success.wav"});
}

TEST(CleanJob, MegabytesRoundHalfToEven) {
    // Quarters are exact in binary, so these are true ties: 0.25 goes down to 0.2, 0.75 up to 0.8
    // and 1.25 down to 1.2, toward the even digit. The last case needs a 64-bit shift; 2^40 bytes
    // are 2^20 Mo.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0"},
        {1024 * 1024 * 3 / 2, "1.5"},
        {1024 * 1024 / 4, "0.2"},
        {1024 * 1024 * 3 / 4, "0.8"},
        {1024 * 1024 * 5 / 4, "1.2"},
        {1, "0.0"},
        {std::uint64_t(1) << 40, "1048576.0"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(megabytes_text(k.bytes), k.text) << k.bytes;
}

// When WINDIR is unset the list falls back to C:\Windows, but a WINDIR set to nothing is taken as
// it is and yields the relative Temp and Prefetch, which the job then passes over. Slashes in the
// home become backslashes and a closing one is not doubled. The temporary folder may appear twice,
// since repeats are dropped by the job and not here.
TEST(CleanTargets, WindowsListFromAFakeEnvironment) {
    const QString temp = "C:\\Users\\Léa\\AppData\\Local\\Temp";
    const struct {
        const char* name;
        bool set;
        QString windir;
        QString home;
        QStringList expected;
    } cases[] = {
        {"unset",
         false,
         {},
         "C:/Users/Léa",
         {temp, "C:\\Users\\Léa\\AppData\\Local\\Temp", "C:\\Windows\\Temp",
          "C:\\Windows\\Prefetch"}},
        {"set",
         true,
         "D:\\WinNT",
         "C:\\Users\\Léa",
         {temp, "C:\\Users\\Léa\\AppData\\Local\\Temp", "D:\\WinNT\\Temp", "D:\\WinNT\\Prefetch"}},
        {"empty",
         true,
         "",
         "C:\\Users\\Léa\\",
         {temp, "C:\\Users\\Léa\\AppData\\Local\\Temp", "Temp", "Prefetch"}},
    };
    for (const auto& k : cases) {
        EnvSnapshot env;
        // Leaving the name out and storing an empty value are different cases, so the variable is
        // only added when the case asks for it.
        if (k.set) env.vars["WINDIR"] = k.windir;
        EXPECT_EQ(clean_targets_for(CleanPlatform::Windows, temp, k.home, env), k.expected)
            << k.name;
    }
}

// On Windows a path needs both a drive and a separator after it, or a \\server prefix. C:Temp
// depends on the current folder of that drive and \Temp on the current drive, so neither names a
// fixed place.
TEST(CleanTargets, AbsolutePathsPerPlatform) {
    const struct {
        CleanPlatform platform;
        const char* path;
        bool absolute;
    } cases[] = {
        {CleanPlatform::Windows, "C:\\Windows\\Temp", true},
        {CleanPlatform::Windows, "c:/temp", true},
        {CleanPlatform::Windows, "\\\\server\\share\\Temp", true},
        {CleanPlatform::Windows, "Temp", false},
        {CleanPlatform::Windows, "C:Temp", false},
        {CleanPlatform::Windows, "\\Temp", false},
        {CleanPlatform::Windows, "", false},
        {CleanPlatform::Other, "/tmp", true},
        {CleanPlatform::Other, "tmp", false},
        {CleanPlatform::Other, "C:\\Windows", false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(is_absolute_for(k.platform, k.path), k.absolute) << k.path;
}

TEST(CleanTargets, ElsewhereOnlyTheFirstTwo) {
    EnvSnapshot env;
    env.vars["HOME"] = "/home/lea/";
    // Set on purpose: outside Windows it must add nothing to the list.
    env.vars["WINDIR"] = "C:\\Windows";
    // The path is tidied as text, dropping the dot step and the closing slashes, which gives
    // /var/tmp/lea.
    env.vars["TMPDIR"] = "/var/tmp/./lea//";
    EXPECT_EQ(clean_targets_for(CleanPlatform::Other, temp_dir(env), env.home(), env),
              (QStringList{"/var/tmp/lea", "/home/lea/AppData/Local/Temp"}));
    env.vars.remove("TMPDIR");
    EXPECT_EQ(clean_targets_for(CleanPlatform::Other, temp_dir(env), env.home(), env).first(),
              "/tmp");
}

TEST(CleanJob, UnsafeRootsAreRefusedAndLeftWhole) {
    // A home with a user's files beside the program's own folders, each met as a root under
    // some spelling of it.
    ScratchDir s;
    // home sits inside top, and top inside the scratch folder, so the cases can name the home
    // itself and two folders above it.
    const QString top = s.file("top"), home = top + "/home", user = s.file("appdata/NDF"),
                  data = user + "/data", key = s.file("config/NDF"), prog = s.file("prog");
    for (const QString& d : {top, home, home + "/Documents", s.file("appdata"), user, data,
                             data + "/sub", s.file("config"), key, prog, prog + "/assets"})
        make_dir(d);
    const QStringList kept = {
        home + "/Documents/these.odt", home + "/.bashrc",  data + "/passwords.db",
        data + "/sub/cache.bin",       key + "/vault.key", prog + "/norvane-diduviz-free",
        prog + "/assets/click.wav"};
    for (const QString& f : kept)
        ASSERT_TRUE(make_file(f, 10));
    ASSERT_TRUE(make_link(home, s.file("home-link")));

    CleanGuards guards;
    guards.home = home;
    // data lies within user and is listed as well.
    guards.spared = {user, data, key, prog};
    const QString personal = "c’est le dossier personnel de l’utilisateur",
                  program = "il fait partie des dossiers du programme";
    // A root is judged by the folder it leads to, so a link, a closing slash, a dot step or a
    // detour such as top/../top/home all end at the home and get the same reason. Roots above the
    // home are refused too, and so are folders at or below a spared one.
    const struct {
        QString root;
        QString reason;
    } cases[] = {
        {home, personal},
        {top, "il contient le dossier personnel"},
        {s.path(), "il contient le dossier personnel"},
        {s.file("home-link"), personal},
        {home + "/", personal},
        {home + "/.", personal},
        {top + "/./home", personal},
        {top + "/../top/home", personal},
        {user, program},
        {data, program},
        {data + "/sub", program},
        {key, program},
        {prog, program},
        {prog + "/assets", program},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.root.toStdString());
        RecordingReporter r;
        clean_job(r, {k.root}, guards, no_busy_files);
        // A refused root is still announced, spelled as it was given. It adds nothing to the
        // counts, not even to the kept ones, and the run still ends with the success sound.
        QStringList expected = {"\n=== Nettoyage cache Windows ===", "Analyse : " + k.root,
                                "Dossier refusé : " + k.reason};
        expected += summary(0, 0, "0.0", 0);
        EXPECT_EQ(r.lines(), expected);
        EXPECT_EQ(r.sounds(), QStringList{"success.wav"});
        for (const QString& f : kept)
            EXPECT_TRUE(present(f)) << f.toStdString();
    }
}

TEST(CleanJob, ARefusedRootDoesNotStopTheRun) {
    ScratchDir s;
    const QString home = s.file("home"), tmp = s.file("tmp");
    make_dir(home);
    make_dir(tmp);
    ASSERT_TRUE(make_file(home + "/.bashrc", 5));
    ASSERT_TRUE(make_file(tmp + "/junk", 7));
    CleanGuards guards;
    guards.home = home;

    RecordingReporter r;
    // The refused root comes first, so stopping there would leave junk in place and the second
    // analysis line unposted.
    clean_job(r, {home, tmp}, guards, no_busy_files);
    QStringList expected = {"\n=== Nettoyage cache Windows ===", "Analyse : " + home,
                            "Dossier refusé : c’est le dossier personnel de l’utilisateur",
                            "Analyse : " + tmp};
    expected += summary(1, 0, "0.0", 0);
    EXPECT_EQ(r.lines(), expected);
    EXPECT_TRUE(present(home + "/.bashrc"));
    EXPECT_FALSE(present(tmp + "/junk"));
}

// A root above a spared folder is walked around it, unlike a root above the home, which is refused
// outright.
TEST(CleanJob, RootsHoldingTheProgramsFoldersAreWalkedAroundThem) {
    // The fallback data folder under the temporary folder, and a program unpacked there.
    ScratchDir s;
    const QString tmp = s.file("tmp"), user = tmp + "/Norvane Diduviz Free", data = user + "/data",
                  prog = tmp + "/unpacked/app";
    for (const QString& d : {tmp, user, data, tmp + "/unpacked", prog, tmp + "/old"})
        make_dir(d);
    ASSERT_TRUE(make_file(data + "/passwords.db", 4096));
    ASSERT_TRUE(make_file(prog + "/norvane-diduviz-free", 100));
    ASSERT_TRUE(make_file(tmp + "/unpacked/readme.txt", 3));
    ASSERT_TRUE(make_file(tmp + "/old/junk", 1));
    CleanGuards guards;
    guards.spared = {user, data, prog};

    RecordingReporter r;
    clean_job(r, {tmp}, guards, no_busy_files);
    // The two files are readme.txt and old/junk, the one folder is old. unpacked is emptied of its
    // loose file but stays because it holds the program, and that does not count as kept.
    EXPECT_EQ(r.lines().mid(1), QStringList{"Analyse : " + tmp} + summary(2, 1, "0.0", 0));
    EXPECT_TRUE(present(data + "/passwords.db"));
    EXPECT_TRUE(present(prog + "/norvane-diduviz-free"));
    EXPECT_FALSE(present(tmp + "/unpacked/readme.txt"));
    EXPECT_FALSE(present(tmp + "/old"));
}

TEST(CleanTargets, GuardedFoldersPerPlatform) {
    EnvSnapshot env;
    // With nothing set, the usual C: folders are assumed.
    CleanGuards f = clean_guards_for(CleanPlatform::Windows, "C:\\Users\\Léa", env);
    EXPECT_EQ(f.home, "C:\\Users\\Léa");
    EXPECT_EQ(f.system, (QStringList{"C:\\Windows", "C:\\Program Files", "C:\\ProgramData"}));
    // Both lie inside C:\Windows, which is guarded, so they have to be named apart to remain
    // cleanable.
    EXPECT_EQ(f.temp, (QStringList{"C:\\Windows\\Temp", "C:\\Windows\\Prefetch"}));

    // Named as the snapshot holds Windows' names: in capitals.
    env.vars["WINDIR"] = "D:\\WinNT";
    env.vars["PROGRAMFILES"] = "D:\\Programmes";
    env.vars["PROGRAMFILES(X86)"] = "D:\\Programmes (x86)";
    // Same value as PROGRAMFILES, so it must not be listed again: five variables give four
    // folders.
    env.vars["PROGRAMW6432"] = "D:\\Programmes";
    env.vars["PROGRAMDATA"] = "D:\\Donnees";
    f = clean_guards_for(CleanPlatform::Windows, "C:\\Users\\Léa", env);
    EXPECT_EQ(f.system,
              (QStringList{"D:\\WinNT", "D:\\Programmes", "D:\\Programmes (x86)", "D:\\Donnees"}));
    EXPECT_EQ(f.temp, (QStringList{"D:\\WinNT\\Temp", "D:\\WinNT\\Prefetch"}));

    // The snapshot still carries the Windows names, which must not change the folders guarded
    // here.
    f = clean_guards_for(CleanPlatform::Other, "/home/lea", env);
    EXPECT_EQ(f.home, "/home/lea");
    // Only membership is checked, so further system folders can be added without touching this
    // test.
    for (const char* dir : {"/usr", "/etc", "/var", "/boot"})
        EXPECT_TRUE(f.system.contains(dir)) << dir;
    EXPECT_EQ(f.temp, (QStringList{"/tmp", "/var/tmp", "/dev/shm"}));
    EXPECT_TRUE(f.runtime.isEmpty());
    // The closing slash must be gone from the stored path.
    env.vars["XDG_RUNTIME_DIR"] = "/run/user/1000/";
    f = clean_guards_for(CleanPlatform::Other, "/home/lea", env);
    EXPECT_EQ(f.temp, (QStringList{"/tmp", "/var/tmp", "/dev/shm"}));
    EXPECT_EQ(f.runtime, "/run/user/1000") << "judged where it lives, apart from the others";
    EXPECT_TRUE(f.spared.isEmpty()) << "the window adds its own folders";
}
