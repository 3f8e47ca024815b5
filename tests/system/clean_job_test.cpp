// The job's lines and the list of folders it empties.
#include "system/cleaner.h"
#include "system/fixture_tree.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;

namespace {

BusyFiles no_busy_files() {
    return {};
}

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
    clean_job(r, {s.file("link"), s.file("link"), s.file("missing"), "relative/dir", "", other},
              {}, no_busy_files);
    QStringList expected = {"\n=== Nettoyage cache Windows ===", "Analyse : " + s.file("link"),
                            "Analyse : " + other};
    expected += summary(2, 1, "1.5", 0);
    EXPECT_EQ(r.lines(), expected);
    EXPECT_EQ(r.events().last(), "sound:success.wav");
    EXPECT_EQ(r.sounds(), QStringList{"success.wav"});
    EXPECT_TRUE(present(s.file("link")));
    EXPECT_TRUE(present(real));
}

TEST(CleanJob, SameFolderUnderTwoSpellingsIsWalkedTwice) {
    ScratchDir s;
    const QString root = s.file("root");
    make_dir(root);
    ASSERT_TRUE(make_file(root + "/in-use.log", 10));
    ASSERT_TRUE(make_link(root, s.file("alias")));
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
    CleanFolders guards;
    guards.spared = {user};
    clean_job(r, {tmp}, guards, no_busy_files);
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
        if (k.set) env.vars["WINDIR"] = k.windir;
        EXPECT_EQ(clean_targets_for(CleanPlatform::Windows, temp, k.home, env), k.expected)
            << k.name;
    }
}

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
    env.vars["WINDIR"] = "C:\\Windows";
    env.vars["TMPDIR"] = "/var/tmp/./lea//";
    EXPECT_EQ(clean_targets_for(CleanPlatform::Other, temp_dir(env), env.home(), env),
              (QStringList{"/var/tmp/lea", "/home/lea/AppData/Local/Temp"}));
    env.vars.remove("TMPDIR");
    EXPECT_EQ(clean_targets_for(CleanPlatform::Other, temp_dir(env), env.home(), env).first(),
              "/tmp");
}
