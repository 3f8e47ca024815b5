#include "app/folders.h"
#include "support/test_env.h"
#include "vault/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ndf;
using ndf::test::ScratchDir;

namespace {

struct FolderCase {
    const char* name;
    // Environment values relative to the scratch folder ("" = set but empty, nullptr = unset).
    const char* appdata;
    const char* localappdata;
    const char* xdg_data_home;
    // Prepared before resolving: a file at this relative path.
    const char* file_in_the_way;
    // Expected USER_DIR relative to the scratch folder.
    const char* expected_user_dir;
    bool expect_fallback;
};

const FolderCase kCases[] = {
    {"appdata", "ad", "lad", "xdg", nullptr, "ad/Norvane Diduviz Free", false},
    {"appdata_empty", "", "lad", "xdg", nullptr, "lad/Norvane Diduviz Free", false},
    {"neither_set_uses_xdg", nullptr, nullptr, "xdg", nullptr, "xdg/Norvane Diduviz Free", false},
    {"nothing_set_uses_home", nullptr, "", nullptr, nullptr,
     "home/.local/share/Norvane Diduviz Free", false},
    {"file_where_data_should_be", "ad", nullptr, nullptr, "ad/Norvane Diduviz Free/data",
     "tmp/Norvane Diduviz Free", true},
    // Root ignores permission bits, so an unwritable folder is made by a file in its place.
    {"appdata_unusable", "blocked/ad", nullptr, nullptr, "blocked", "tmp/Norvane Diduviz Free",
     true},
};

EnvSnapshot env_for(const QString& root, const FolderCase& c) {
    EnvSnapshot env;
    env.vars["HOME"] = root + "/home";
    env.vars["TMPDIR"] = root + "/tmp";
    auto set = [&](const char* key, const char* rel) {
        if (!rel) return;
        env.vars[key] = *rel ? root + "/" + rel : QString();
    };
    set("APPDATA", c.appdata);
    set("LOCALAPPDATA", c.localappdata);
    set("XDG_DATA_HOME", c.xdg_data_home);
    return env;
}

void make_file(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

TEST(Folders, ResolutionTable) {
    for (const FolderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        QDir().mkpath(scratch.path() + "/tmp");
        if (c.file_in_the_way) make_file(scratch.path() + "/" + c.file_in_the_way);
        QString error;
        auto f = resolve_folders(env_for(scratch.path(), c), "/opt/x/..//x", &error);
        ASSERT_TRUE(f.has_value()) << error.toStdString();
        EXPECT_EQ(f->user_dir, scratch.path() + "/" + c.expected_user_dir);
        EXPECT_EQ(f->data_dir, f->user_dir + "/data");
        EXPECT_EQ(f->db_path, f->data_dir + "/passwords.db");
        EXPECT_EQ(f->fell_back, c.expect_fallback);
        // The error output says the folder is temporary, and the window says it at every start.
        const QString notice = fallback_notice(*f);
        if (c.expect_fallback) {
            EXPECT_TRUE(notice.contains(f->data_dir)) << notice.toStdString();
            EXPECT_TRUE(notice.contains("provisoire")) << notice.toStdString();
        } else {
            EXPECT_TRUE(notice.isEmpty());
        }
        EXPECT_EQ(f->base_dir, "/opt/x");
        EXPECT_EQ(f->sound_dir, "/opt/x/assets/sounds");
        EXPECT_EQ(f->icon_path, "/opt/x/assets/icons/norvane_diduviz.ico");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(f->data_dir).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(Folders, ExistingDataFolderIsNoError) {
    ScratchDir scratch;
    FolderCase c{"x", "ad", nullptr, nullptr, nullptr, "", false};
    QString error;
    ASSERT_TRUE(resolve_folders(env_for(scratch.path(), c), "/b", &error));
    auto again = resolve_folders(env_for(scratch.path(), c), "/b", &error);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->fell_back);
}

TEST(Folders, FallbackThatIsALinkOrForeignIsRefused) {
    ScratchDir scratch;
    const QString root = scratch.path();
    FolderCase c{"x", "blocked/ad", nullptr, nullptr, nullptr, "", false};
    make_file(root + "/blocked");

    // A link planted where the fallback folder goes.
    QDir().mkpath(root + "/tmp");
    QDir().mkpath(root + "/elsewhere");
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/elsewhere").constData(),
                        QFile::encodeName(root + "/tmp/Norvane Diduviz Free").constData()),
              0);
    QString error;
    EXPECT_FALSE(resolve_folders(env_for(root, c), "/b", &error).has_value());
    EXPECT_TRUE(error.contains("Impossible de créer le dossier de données")) << error.toStdString();
    EXPECT_TRUE(error.contains(root + "/tmp/Norvane Diduviz Free/data"));

    // A real folder made in advance by another user.
    ASSERT_EQ(::unlink(QFile::encodeName(root + "/tmp/Norvane Diduviz Free").constData()), 0);
    QDir().mkpath(root + "/tmp/Norvane Diduviz Free/data");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another owner";
    ASSERT_EQ(
        ::chown(QFile::encodeName(root + "/tmp/Norvane Diduviz Free").constData(), 65534, 65534),
        0);
    EXPECT_FALSE(resolve_folders(env_for(root, c), "/b", &error).has_value());
    EXPECT_TRUE(error.contains("autre utilisateur")) << error.toStdString();
}

// Without HOME, Qt's home is "/" and the vault would land at the root of the machine: the
// account's home from the password database is taken. Paths only: nothing is made there.
TEST(Folders, WithoutHomeTheAccountsHomeIsUsed) {
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QString account = QDir::cleanPath(QFile::decodeName(pw->pw_dir));
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        EnvSnapshot env;
        if (home) env.vars["HOME"] = home;
        EXPECT_EQ(env.home(), account);
        EXPECT_EQ(_get_appdata_dir(env), account + "/.local/share/Norvane Diduviz Free");
    }
}

// The key folder is made at start-up, owner-only; it goes under the temporary folder only
// when the data did (a key there is lost at the next reboot), and otherwise the start stops.
TEST(Folders, KeyFolderTable) {
    const struct {
        const char* what;
        const char* blocked; // a file at this relative path
        const char* xdg_config_home;
        const char* expected_key_dir; // nullptr: the start stops
    } cases[] = {
        {"in the configuration folder", nullptr, "cfg", "cfg/Norvane Diduviz Free"},
        {"under the home", nullptr, nullptr, "home/.config/Norvane Diduviz Free"},
        {"configuration folder blocked, data fine", "cfg", "cfg", nullptr},
        {"home unusable: both beside each other under the temporary folder", "home", nullptr,
         "tmp/Norvane Diduviz Free/key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const QString root = scratch.path();
        QDir().mkpath(root + "/tmp");
        if (c.blocked) make_file(root + "/" + c.blocked);
        EnvSnapshot env;
        env.vars["HOME"] = root + "/home";
        env.vars["TMPDIR"] = root + "/tmp";
        if (c.xdg_config_home) env.vars["XDG_CONFIG_HOME"] = root + "/" + c.xdg_config_home;
        QString error;
        const auto f = resolve_folders(env, "/b", &error);
        if (!c.expected_key_dir) {
            ASSERT_FALSE(f.has_value());
            EXPECT_TRUE(error.startsWith("Impossible de créer le dossier de la clé du coffre « " +
                                         root + "/cfg/Norvane Diduviz Free » ("))
                << error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(root + "/tmp/Norvane Diduviz Free"));
            continue;
        }
        ASSERT_TRUE(f.has_value()) << error.toStdString();
        EXPECT_EQ(f->key_dir, root + "/" + c.expected_key_dir);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(f->key_dir).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(QDir(f->key_dir).isEmpty()) << "no key before the first store";
    }
}
