// What the export and the report may be saved onto: never the program's own files, whatever
// name leads there; stored values handed on byte for byte; a file system that cannot make the
// export private says so and the export goes ahead.
#include "support/app_harness.h"
#include "vault/protect.h"
#include "vault/store.h"
#include "vault_test_util.h"

#include "common/private_file.h"
#include "common/program_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ndf;
using test::file_bytes;

namespace {

// Runs the real export and report against a harness whose dialogs and sound player record what
// happens. A test sets the path the save dialog will return, starts a save, then reads the
// recorded entries and the files.
class Saves : public ::testing::Test {
protected:
    test::AppHarness h;
    // Refers into the harness, so h has to be declared before it.
    App& app = *h.app;
    test::ScratchDir out;

    QString db() const { return folders().db_path; }
    QString key() const { return folders().key_dir + "/vault.key"; }
    // The password is written as given, without sealing; a test that wants a sealed entry passes
    // the result of protect().
    void store(const QString& service, const QString& password) {
        add_entry(db(), service, "moi", password, "2024-01-01 00:00:00");
    }
    // The values already in the vault are read afresh at each call, since Protection uses them to
    // decide whether the key is the right one.
    QString protect(const QString& pw) {
        return Protection(folders().key_dir).protect_password(pw, held_protected_values(db()));
    }
    // The records are emptied before the run, so positions in the seen list count from the start
    // of this export.
    void export_to(const QString& path) {
        h.dialogs->save_path = path;
        h.dialogs->seen.clear();
        h.player->clear();
        app.export_passwords();
    }
    void report_to(const QString& path) {
        h.dialogs->save_path = path;
        h.dialogs->seen.clear();
        app.save_report();
    }
};

// The dialogs record each box as kind, title and text joined by bars; this is the full entry for a
// refusal.
QString refused_box(const QString& path) {
    return "error|Erreur|Enregistrement refusé : « " + path +
           " » est un fichier du programme (coffre, clé ou programme), choisissez un autre nom.";
}

// Fails the way the system call does, with -1 and errno set.
int chmod_refused(int, unsigned) {
    errno = EPERM;
    return -1;
}
// Reports success while changing nothing, so the return value alone cannot tell whether the file
// became private.
int chmod_without_effect(int, unsigned) {
    return 0;
}
// Installs a replacement for chmod for one scope. The destructor puts the real call back even when
// a failed assertion leaves the test early, so later tests are not affected.
struct ChmodAs {
    explicit ChmodAs(ChmodCall call) { set_chmod_call(call); }
    ~ChmodAs() { set_chmod_call(nullptr); }
};

} // namespace

TEST_F(Saves, NeverOntoTheVaultItsJournalsTheKeyOrTheProgram) {
    store("banque", protect("secret"));
    // Contents taken before the attempts; each target is followed by a comparison with them.
    const QByteArray vault = file_bytes(db()), own_key = file_bytes(key());
    ASSERT_FALSE(vault.isEmpty());
    ASSERT_EQ(own_key.size(), 32);
    const QString exe = QCoreApplication::applicationFilePath();
    const QByteArray program = file_bytes(exe);
    ASSERT_TRUE(QFile::link(db(), out.file("lien-coffre.txt")));
    ASSERT_TRUE(QFile::link(key(), out.file("lien-cle.txt")));
    ASSERT_TRUE(QFile::link(folders().data_dir, out.file("donnees")));
    ASSERT_TRUE(QFile::link(db() + "-journal", out.file("lien-journal.txt"))); // leads nowhere
    // A hard link has no target to resolve: its path looks unrelated to the vault, and only the
    // identity of the file itself shows that they are the same.
    ASSERT_EQ(::link(QFile::encodeName(db()).constData(),
                     QFile::encodeName(out.file("meme-fichier.txt")).constData()),
              0);

    // Names that lead to protected files directly, through links, through a linked folder or
    // through a ".." detour. Some do not exist yet, so the refusal cannot depend on finding a
    // file.
    const QString targets[] = {
        db(),
        db() + "-journal", // not made yet
        db() + "-wal",
        key(),
        exe,
        out.file("lien-coffre.txt"),
        out.file("lien-cle.txt"),
        out.file("lien-journal.txt"),
        out.file("donnees") + "/passwords.db",
        out.file("meme-fichier.txt"),
        folders().data_dir + "/../data/passwords.db",
    };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        export_to(target);
        // An export records two entries before this box and a report one, hence mid(2) here and
        // mid(1) below. Equality with a single entry also shows that no question about replacing
        // the file was asked.
        EXPECT_EQ(h.dialogs->seen.mid(2), QStringList{refused_box(target)});
        EXPECT_TRUE(h.player->played().isEmpty());
        report_to(target);
        EXPECT_EQ(h.dialogs->seen.mid(1), QStringList{refused_box(target)});
        EXPECT_EQ(file_bytes(db()), vault);
        EXPECT_EQ(file_bytes(key()), own_key);
        EXPECT_EQ(file_bytes(exe), program);
        // A save onto the journal's name, or through the link that leads nowhere, would create
        // this file, and SQLite takes a journal beside a database into account when it opens it.
        EXPECT_FALSE(QFileInfo::exists(db() + "-journal"));
    }
    EXPECT_EQ(read_export_rows(db()).size(), 1) << "the vault still reads";

    // A neighbour of the vault is an ordinary file.
    export_to(folders().data_dir + "/passwords.txt");
    // Shows that the refusal covers particular files and not the whole data folder.
    EXPECT_EQ(h.dialogs->seen.last(), "info|Export|Export TXT terminé.");
    QFile::remove(folders().data_dir + "/passwords.txt");
}

// The save dialogs ask nothing about an existing file: the program first refuses its own
// files (above, without a question), then asks, and only a yes replaces the file.
TEST_F(Saves, AnExistingFileIsReplacedOnlyAfterTheProgramsOwnQuestion) {
    store("banque", protect("secret"));
    // The question gives the file's name without its folder.
    const QString ask = "ask|Fichier existant|« déjà là.txt » existe déjà. Voulez-vous le "
                        "remplacer ?";
    const struct {
        const char* what;
        bool exists;
        bool yes;
        bool replaced;
    } cases[] = {
        {"a new file: no question", false, true, true},
        {"an existing file, yes", true, true, true},
        {"an existing file, no", true, false, false},
    };
    const QString path = out.file("déjà là.txt");
    for (const auto& c : cases) {
        // Both saves go through the same table, so neither can skip the question.
        for (const bool report : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (report ? " (report)" : " (export)"));
            QFile::remove(path);
            if (c.exists) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("avant\n");
            }
            // The export's own warning comes first and is answered yes.
            h.dialogs->answers = report ? QList<bool>{c.yes} : QList<bool>{true, c.yes};
            if (report)
                report_to(path);
            else
                export_to(path);
            const QStringList seen = h.dialogs->seen.mid(report ? 1 : 2);
            ASSERT_FALSE(seen.isEmpty());
            EXPECT_EQ(seen.first() == ask, c.exists) << seen.first().toStdString();
            // With an existing file, yes gives the question and the final box, so 2; no gives the
            // question alone, so 1. A new file gives the final box alone, also 1.
            EXPECT_EQ(seen.size(), c.exists ? (c.yes ? 2 : 1) : 1);
            if (c.replaced)
                EXPECT_NE(file_bytes(path), "avant\n");
            else
                EXPECT_EQ(file_bytes(path), "avant\n");
        }
    }
    h.dialogs->answers.clear();
}

TEST_F(Saves, StoredValuesAreExportedByteForByte) {
    // Written by another tool: bytes that are not UTF-8, kept as the database holds them.
    sqlite3* db_handle = nullptr;
    // Written through SQLite directly, because add_entry takes Qt text, which cannot carry bytes
    // that are not valid UTF-8.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db()).constData(), &db_handle), SQLITE_OK);
    // Casting a blob to TEXT keeps its bytes unchecked. The password mixes a valid é (c3 a9) with
    // an invalid pair (c0 af), so both must survive side by side.
    ASSERT_EQ(sqlite3_exec(db_handle,
                           "INSERT INTO passwords (service, username, password, notes, created_at) "
                           "VALUES (CAST(X'6361666580' AS TEXT), CAST(X'6cff' AS TEXT), "
                           "CAST(X'70c3a9c0af' AS TEXT), '', '2024-01-01 00:00:00')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db_handle);
    export_to(out.file("e.txt"));
    EXPECT_EQ(h.dialogs->seen.last(), "info|Export|Export TXT terminé.");
    const QByteArray got = file_bytes(out.file("e.txt"));
    EXPECT_TRUE(got.contains(QByteArray("Service: cafe") + char(0x80) + "\n"));
    EXPECT_TRUE(got.contains(QByteArray("Identifiant: l") + char(0xff) + "\n"));
    EXPECT_TRUE(got.contains(QByteArray("Mot de passe: p\xc3\xa9\xc0\xaf\n")));
    // These three bytes are U+FFFD, which Qt puts in place of invalid input; finding them would
    // mean that a value had passed through a QString.
    EXPECT_FALSE(got.contains("\xef\xbf\xbd")) << "no replacement character";
}

TEST_F(Saves, AFileSystemThatCannotMakeTheExportPrivateIsSaid) {
    store("mail", protect("secret"));
    const QString path = out.file("e.txt");
    const QString note = "info|Export|Export TXT terminé, mais le fichier n’a pas pu être rendu "
                         "privé sur ce support, d’autres comptes de la machine peuvent donc le "
                         "lire.";
    // The first two rows must end with the warning, the last with the plain message: a null call
    // selects the real chmod.
    const struct {
        const char* what;
        ChmodCall call;
        bool made_private;
    } cases[] = {
        {"refused (exFAT, some network shares)", chmod_refused, false},
        {"accepted without effect (vfat mounted quiet)", chmod_without_effect, false},
        {"the real one", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier file readable by all, whose permissions a save file takes over.
        QFile::remove(path);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // Set explicitly, because the mode of a newly made file depends on the umask of whoever
        // runs the tests.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        // Installed after the set-up and removed at the end of each round, so a row meets only its
        // own version.
        ChmodAs as(c.call);
        export_to(path);
        EXPECT_EQ(h.dialogs->seen.last(),
                  c.made_private ? QString("info|Export|Export TXT terminé.") : note);
        // The missing privacy is a remark and not a failure: the success sound is still played and
        // the password is in the file.
        EXPECT_EQ(h.player->played(), QStringList{"success.wav"});
        EXPECT_TRUE(file_bytes(path).contains("Mot de passe: secret"));
    }
}

TEST(StaleKeys, OnlyOldTemporaryKeyFilesOfOursGo) {
    test::ScratchDir d;
    // Makes a 32-byte file that looks age_s seconds old and returns its path.
    const auto make = [&](const QString& name, int age_s) {
        const QString p = d.file(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(32, 'k'));
        // Closed before the times are set, since data still waiting to be written would bring the
        // modification time back to now.
        f.close();
        const timespec when[2] = {{std::time(nullptr) - age_s, 0}, {std::time(nullptr) - age_s, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), when, 0), 0);
        return p;
    };
    // At 660 seconds this file is old enough to go, while the next one, at 60, must stay: deleting
    // it could take the key from under a program still making it.
    const QString old_one = make(".vault.key-Ab12Cd", 11 * 60);
    const QString young = make(".vault.key-Ef34Gh", 60); // another instance making its key
    const QString key = make("vault.key", 3600);
    // Seven characters follow the dash instead of six, so the name does not fit the pattern
    // despite its age.
    const QString other_name = make(".vault.key-toolong", 3600);
    const QString not_ours = make(".vault.key-Zz99Yy", 3600);
    // Giving a file to another owner takes privilege on Linux; when it is refused, the assertion
    // ends the test here.
    ASSERT_EQ(::chown(QFile::encodeName(not_ours).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::link(key, d.file(".vault.key-Li1nk0")));
    ASSERT_TRUE(QDir().mkdir(d.file(".vault.key-Dir000")));

    remove_stale_key_files(d.path());
    EXPECT_FALSE(QFileInfo::exists(old_one));
    for (const QString& kept : {young, key, other_name, not_ours, d.file(".vault.key-Dir000")})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    // Asked with isSymLink because exists() follows a link and would answer for the key it points
    // to.
    EXPECT_TRUE(QFileInfo(d.file(".vault.key-Li1nk0")).isSymLink());
}
