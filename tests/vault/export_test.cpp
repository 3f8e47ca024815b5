/*
 * Drives the app's password export from the warning to the file on disk and checks the dialogs
 * shown, the sounds played and the exact bytes written. The fixture's tests put entries in a
 * scratch vault, then run() scripts the save dialog, clears the recorded dialogs and sounds and
 * starts the export, so what is checked afterwards belongs to one run. Text comparisons go through
 * lines() and HEADER, which carry the platform's line ends. The cases that need pipes, sockets,
 * size limits or a broken key file are built only off Windows. The last test needs no window: it
 * checks the wording of the closing box by calling its function directly.
 */
#include "support/app_harness.h"
#include "vault/export.h"
#include "vault/protect.h"
#include "vault/store.h"
#include "vault_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace ndf;
using test::file_bytes;

namespace {

class Export : public ::testing::Test {
protected:
    // The harness must stay declared before app: members are initialised in declaration order, and
    // app is a reference taken from it.
    test::AppHarness h;
    App& app = *h.app;
    test::ScratchDir out;

    // Writes the value exactly as given, with no protection, so a test can store a plain, foreign
    // or damaged value. Wrap the password in protect() to get an entry sealed under this account's
    // key.
    void store(const QString& service, const QString& user, const QString& stored_password,
               const QString& date) {
        add_entry(folders().db_path, service, user, stored_password, date);
    }
    QString protect(const QString& pw) {
        return Protection(folders().key_dir)
            .protect_password(pw, held_protected_values(folders().db_path));
    }
    // An empty path stands for a save dialog that was cancelled. The yes/no answer is not reset
    // here, so a test that sets answer_yes to false must set it back before its next run.
    void run(const QString& path) {
        h.dialogs->save_path = path;
        h.dialogs->seen.clear();
        h.player->clear();
        app.export_passwords();
    }
    // Hidden entries are listed too, so a temporary file with a dot name left beside the target
    // would fail the tests that compare this list.
    QStringList listing() const {
        return QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// Dialogs are recorded as the kind, then the title and text, joined by bars. The save dialog's
// record holds the file name it proposes instead.
const QString ASK = "ask|Attention|Exporter en TXT rend les mots de passe lisibles. Continuer ?";
const QString SAVE = "save|mots_de_passe_norvane.txt";
// The file's line ends are the platform's.
QByteArray lines(QByteArray text) {
#ifdef _WIN32
    // Every \n is turned, even one already preceded by \r, so pass only text whose line ends
    // belong to the export's format, not to a stored value.
    text.replace("\n", "\r\n");
#endif
    return text;
}

// The third line is empty and separates the warning from the first entry. It is there even when no
// entry follows.
const QByteArray HEADER = lines("Export mots de passe Norvane Diduviz Free\n"
                                "ATTENTION : fichier en clair.\n"
                                "\n");

} // namespace

TEST_F(Export, AnEmptyVaultGivesTheHeaderAlone) {
    run(out.file("vide.txt"));
    // The whole list is compared, which also fixes the order: the warning comes before the path is
    // asked, and the closing box comes last.
    EXPECT_EQ(h.dialogs->seen, (QStringList{ASK, SAVE, "info|Export|Export TXT terminé."}));
    EXPECT_EQ(h.player->played(), QStringList{"success.wav"});
    EXPECT_EQ(file_bytes(out.file("vide.txt")), HEADER);
}

TEST_F(Export, EntriesAreWrittenReadableInListingOrder) {
    store("mail", "moi@x.fr", protect("s3cret é"), "2024-01-02 03:04:05");
    store("banque", "", "plain stored", "2024-01-02 03:04:06");
    // Spaces at both ends belong to the password. The expected line therefore has three spaces
    // after the colon, one from the format and two from the value, and two more before the line
    // end.
    store("mail", "autre", protect("  b  "), "2024-01-02 03:04:07");
    run(out.file("e.txt"));
    const QByteArray expected = HEADER + lines("Service: banque\n"
                                               "Identifiant: \n"
                                               "Mot de passe: plain stored\n"
                                               "Date: 2024-01-02 03:04:06\n"
                                               "---\n"
                                               "Service: mail\n"
                                               "Identifiant: moi@x.fr\n"
                                               "Mot de passe: s3cret \xc3\xa9\n"
                                               "Date: 2024-01-02 03:04:05\n"
                                               "---\n"
                                               "Service: mail\n"
                                               "Identifiant: autre\n"
                                               "Mot de passe:   b  \n"
                                               "Date: 2024-01-02 03:04:07\n"
                                               "---\n");
    const QByteArray got = file_bytes(out.file("e.txt"));
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(got.contains("sbx1:"));
    EXPECT_EQ(h.dialogs->seen.last(), "info|Export|Export TXT terminé.");
    // Qt reports the owner's rights a second time as the User flags when the current user owns the
    // file, so this is mode 0600 and nothing for group or others.
    EXPECT_EQ(QFile::permissions(out.file("e.txt")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(Export, UnreadableValuesAreMarkedAndCounted) {
    // Serves as a second key folder: a value protected with it has the right form but does not
    // open with this account's key.
    test::ScratchDir other_account;
    store("d", "u", protect("ok"), "d4");
    const QString foreign = Protection(other_account.path()).protect_password("x", {});
    const QString dpapi = "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+s=";
    // The prefix is followed by well-formed base64, so the value passes for a protected one, but
    // its bytes were never sealed and cannot open.
    const QString shut = "sbx1:" + QString::fromLatin1(QByteArray(40, 'a').toBase64());
    store("a", "u", foreign, "d1");
    store("b", "u", dpapi, "d2");
    store("c", "u", shut, "d3");
    // Plain passwords that merely start like a protected value are written as they are.
    store("e", "u", "sbx1:MonVieuxMotDePasse", "d5");
    store("f", "u", "dpapi:ancien", "d6");
    run(out.file("e.txt"));
    const QByteArray got = file_bytes(out.file("e.txt"));
    // The three are foreign, dpapi and shut. The entries e and f share their prefixes but must be
    // kept as plain text, so a test on the prefix alone would give 5.
    EXPECT_EQ(got.count(lines("Mot de passe: [illisible sur ce compte]\n")), 3);
    EXPECT_TRUE(got.contains(lines("Mot de passe: ok\n")));
    EXPECT_TRUE(got.contains(lines("Mot de passe: sbx1:MonVieuxMotDePasse\n")));
    EXPECT_TRUE(got.contains(lines("Mot de passe: dpapi:ancien\n")));
    for (const QString& sealed : {foreign, dpapi, shut})
        EXPECT_FALSE(got.contains(sealed.toLatin1())) << "never a protected value";
    // Unreadable values do not make the export fail: it ends in an information box whose count
    // must match the markers in the file.
    EXPECT_EQ(h.dialogs->seen.last(),
              "info|Export|Export TXT terminé : 3 mots de passe illisibles sur ce compte y sont "
              "remplacés par « [illisible sur ce compte] ».");
}

// Values stored by an earlier version may hold line breaks: written byte for byte, their
// line ends not turned into the platform's.
TEST_F(Export, OldValuesWithLineBreaksAreWrittenAsTheyAre) {
    store("a\nb", "u\r\nv", "p\rq\u2028r", "d");
    run(out.file("e.txt"));
    // Only the format's own line ends go through lines(). On Windows the service would read
    // a\nb\r\n, the inner \n untouched. U+2028 is written as its three UTF-8 bytes.
    EXPECT_EQ(file_bytes(out.file("e.txt")),
              HEADER + "Service: a\nb" + lines("\n") + "Identifiant: u\r\nv" + lines("\n") +
                  "Mot de passe: p\rq\xe2\x80\xa8r" + lines("\n") + lines("Date: d\n---\n"));
}

TEST_F(Export, NoOrCancelWritesNothing) {
    store("mail", "moi", "pw", "d");
    h.dialogs->answer_yes = false;
    run(out.file("e.txt"));
    EXPECT_EQ(h.dialogs->seen, QStringList{ASK}) << "no dialog after no";
    // Needed because run() keeps the earlier answer: without it the second export would stop at
    // the warning and never reach the save dialog.
    h.dialogs->answer_yes = true;
    run(""); // the dialog cancelled
    EXPECT_EQ(h.dialogs->seen, (QStringList{ASK, SAVE}));
    EXPECT_TRUE(h.player->played().isEmpty());
    // Covers both runs, since the folder is not emptied between them, whereas the sounds checked
    // above are those of the second run alone.
    EXPECT_TRUE(listing().isEmpty());
}

TEST_F(Export, AnExistingFileIsReplacedOwnerOnly) {
    const QString path = out.file("e.txt");
    {
        // The block closes the file, so its 5000 bytes are on disk before the export. They are far
        // longer than the header, so writing over them without truncating would leave a tail of o.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'o'));
    }
    // Others may read and write the old file, so the check below fails if the export keeps the
    // rights of the file it replaces.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther | QFile::WriteOther);
    run(path);
    EXPECT_EQ(file_bytes(path), HEADER);
    EXPECT_EQ(QFile::permissions(path),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(listing(), QStringList{"e.txt"});
}

TEST_F(Export, AFailedExportLeavesNothingBehind) {
    // Each entry takes 17 + 17 + 21 + 26 + 4 = 85 bytes with \n line ends, so fifty make 4250
    // bytes and the 1000-byte limit below is hit in the middle of the text.
    for (int i = 0; i < 50; ++i)
        store("service", "moi", protect("secret"), "2024-01-01 00:00:00");
    {
        QFile f(out.file("fichier"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    run(out.file("fichier") + "/e.txt"); // a parent that is a file
    // An ASSERT, because the next line reads index 2 and must not run on a shorter list.
    ASSERT_EQ(h.dialogs->seen.size(), 3);
    EXPECT_TRUE(h.dialogs->seen[2].startsWith("error|Erreur|Export impossible : "))
        << h.dialogs->seen[2].toStdString();
    EXPECT_TRUE(h.player->played().isEmpty());
    EXPECT_EQ(listing(), QStringList{"fichier"});

#ifndef _WIN32
    // A disk that fills up part-way: writes past 1000 bytes fail, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ kills the process by default; once it is ignored, a write past the limit fails with
    // an error the export can report. Only the soft limit is lowered, so the old one can be set
    // again without privileges.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    run(out.file("e.txt"));
    // Put back before any check, because the limit holds for every file the process writes, and a
    // failed ASSERT would leave the test with it still in force.
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(h.dialogs->seen.size(), 3);
    EXPECT_TRUE(h.dialogs->seen[2].startsWith("error|Erreur|Export impossible : "))
        << h.dialogs->seen[2].toStdString();
    EXPECT_TRUE(h.player->played().isEmpty());
    EXPECT_EQ(listing(), QStringList{"fichier"}) << "no partial file of clear passwords";
#endif
}

#ifndef _WIN32
// Passwords in clear go to a regular file only: a pipe, even with a reader waiting, or a
// device is refused at once, and the window goes on.
TEST_F(Export, OnlyARegularFileReceivesTheExport) {
    store("mail", "moi", protect("secret"), "d");
    const QString fifo = out.file("tube");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer. With a reader in place, opening the
    // pipe for writing would succeed, so the refusal has to come from the kind of file and not
    // from a failed open.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Closes the descriptor on every way out, including a failed ASSERT, which returns from the
    // test at once. Do not copy one: both copies would close the same descriptor.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{reader};
    const QString socket_path = out.file("socket");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    Closer sock_closer{sock};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sock_name = QFile::encodeName(socket_path);
    // Strictly less, so that at least one zero byte of the cleared address remains after the name
    // as its terminator.
    ASSERT_LT(std::size_t(sock_name.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_name.constData(), std::size_t(sock_name.size()));
    // Binding is what creates the socket's entry in the folder, so the loop below finds an
    // existing target there.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    for (const QString& target : {fifo, QString("/dev/null"), socket_path}) {
        SCOPED_TRACE(target.toStdString());
        bool timer_ran = false;
        // Queued before the export and run by the event loop, it shows afterwards that the loop
        // still turns.
        QTimer::singleShot(0, [&] { timer_ran = true; });
        QElapsedTimer t;
        t.start();
        run(target);
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(h.dialogs->seen,
                  (QStringList{ASK, SAVE,
                               "error|Erreur|Export impossible : « " + target +
                                   " » : ce n’est pas un fichier ordinaire (tube, périphérique ou "
                                   "socket)"}));
        EXPECT_TRUE(h.player->played().isEmpty());
        EXPECT_TRUE(test::wait_until([&] { return timer_ran; }, std::chrono::seconds(1)));
    }
    char buf[16];
    // The read gives 0 when no writer is left, or -1 when there is nothing to read yet; a positive
    // count would mean that bytes reached the pipe.
    EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "nothing went into the pipe";
    struct stat st {};
    // lstat looks at the path itself: it must still be the pipe, not a regular file renamed over
    // it.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
#endif

// No value under this account's key: the export needs no key, and none is made for it.
TEST_F(Export, WithoutAKeyAnEmptyOrPlainVaultExportsAsItStands) {
    const QString key = folders().key_dir + "/vault.key";
    ASSERT_FALSE(QFileInfo::exists(key));
    run(out.file("vide.txt"));
    EXPECT_EQ(h.dialogs->seen, (QStringList{ASK, SAVE, "info|Export|Export TXT terminé."}));
    EXPECT_EQ(file_bytes(out.file("vide.txt")), HEADER);
    // Stored raw on purpose: protect() could create the key whose absence is checked at the end.
    store("banque", "moi", "en clair", "d");
    run(out.file("clair.txt"));
    EXPECT_EQ(h.dialogs->seen.last(), "info|Export|Export TXT terminé.");
    EXPECT_EQ(file_bytes(out.file("clair.txt")),
              HEADER + lines("Service: banque\nIdentifiant: moi\nMot de passe: en clair\n"
                             "Date: d\n---\n"));
    EXPECT_FALSE(QFileInfo::exists(key)) << "an export never makes a key";
}

#ifndef _WIN32
// Values under this account's key, the key gone or broken: not another account's values.
// Nothing is written, and the box gives the key's reason, the one « Enregistrer » gives.
TEST_F(Export, AnUnusableKeyWritesNothingAndSaysWhatStoringSays) {
    // Protecting this value also creates the key file, whose 32 bytes are kept in order to build
    // the broken keys and to restore the good one.
    store("mail", "moi", protect("secret"), "d1");
    store("banque", "moi", "en clair", "d2");
    const QString key = folders().key_dir + "/vault.key";
    const QByteArray good = file_bytes(key);
    ASSERT_EQ(good.size(), 32);
    const QByteArray k = QFile::encodeName(key);
    // Each function puts one unusable thing at the key's path, which the loop has emptied first;
    // this is why "missing" has nothing to do. The 33-byte key begins with the good one, so
    // reading 32 bytes without checking the size would wrongly open the values.
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"missing", [] { return true; }},
        {"a pipe", [&] { return ::mkfifo(k.constData(), 0600) == 0; }},
        {"a folder", [&] { return ::mkdir(k.constData(), 0700) == 0; }},
        {"31 bytes",
         [&] {
             QFile f(key);
             return f.open(QIODevice::WriteOnly) && f.write(good.left(31)) == 31;
         }},
        {"33 bytes",
         [&] {
             QFile f(key);
             return f.open(QIODevice::WriteOnly) && f.write(good + "x") == 33;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Which call works depends on what the previous case left: remove() takes files and pipes,
        // rmdir() the folder. The other one fails without harm, and the check after them confirms
        // that the path is free.
        QFile::remove(key);
        QDir().rmdir(key);
        ASSERT_FALSE(QFileInfo::exists(key));
        ASSERT_TRUE(c.make());
        run(out.file("e.txt"));
        ASSERT_EQ(h.dialogs->seen.size(), 3);
        EXPECT_EQ(h.dialogs->seen.mid(0, 2), (QStringList{ASK, SAVE}));
        EXPECT_TRUE(h.player->played().isEmpty());
        EXPECT_TRUE(listing().isEmpty()) << "nothing written";
        const QString exported = h.dialogs->seen[2];

        h.dialogs->seen.clear();
        // Saving a new password meets the same broken key, so its error box gives the reference
        // for the reason.
        app.service->setText("autre");
        app.pwd->setText("motdepasse");
        app.save_pwd();
        ASSERT_EQ(h.dialogs->seen.size(), 1);
        const QString stored = h.dialogs->seen[0];
        const QString export_box = "error|Erreur|Export impossible : ";
        const QString store_box = "error|Erreur|Mot de passe non enregistré : ";
        ASSERT_TRUE(exported.startsWith(export_box)) << exported.toStdString();
        ASSERT_TRUE(stored.startsWith(store_box)) << stored.toStdString();
        // With the two different openings cut off, both boxes must give the same reason, word for
        // word.
        EXPECT_EQ(exported.mid(export_box.size()), stored.mid(store_box.size()));
        EXPECT_TRUE(exported.contains(key)) << exported.toStdString();
        EXPECT_FALSE(exported.contains("sur ce compte")) << exported.toStdString();
    }
    QFile::remove(key);
    QFile f(key);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(good) == 32);
    // f lives until the end of the test, so without this close the key's bytes could still sit in
    // its buffer when the export reads the file.
    f.close();
    run(out.file("e.txt"));
    EXPECT_EQ(h.dialogs->seen.last(), "info|Export|Export TXT terminé.") << "the key put back";
    EXPECT_TRUE(file_bytes(out.file("e.txt")).contains(lines("Mot de passe: secret\n")));
}
#endif

// The closing box is one sentence, whatever it has to add.
TEST(ExportBox, OneSentenceWhateverItAdds) {
    // The counts 1 and 2 cover singular and plural. The privacy remark is joined with "mais" when
    // it stands alone and with "et" after a count, as in the last case.
    const struct {
        int unreadable;
        bool made_private;
        const char* text;
    } cases[] = {
        {0, true, "Export TXT terminé."},
        {1, true,
         "Export TXT terminé : 1 mot de passe illisible sur ce compte y est remplacé par « "
         "[illisible sur ce compte] »."},
        {2, true,
         "Export TXT terminé : 2 mots de passe illisibles sur ce compte y sont remplacés par « "
         "[illisible sur ce compte] »."},
        {0, false,
         "Export TXT terminé, mais le fichier n’a pas pu être rendu privé sur ce support, "
         "d’autres comptes de la machine peuvent donc le lire."},
        {3, false,
         "Export TXT terminé : 3 mots de passe illisibles sur ce compte y sont remplacés par « "
         "[illisible sur ce compte] », et le fichier n’a pas pu être rendu privé sur ce support, "
         "d’autres comptes de la machine peuvent donc le lire."},
    };
    for (const auto& c : cases) {
        const QString text = export_done_text(c.unreadable, c.made_private);
        EXPECT_EQ(text.toStdString(), std::string(c.text));
        EXPECT_EQ(text.count(QLatin1Char('.')), 1) << "one sentence";
    }
}
