/*
 * Checks the vault's SQLite store on real files: the table it makes, the permissions it leaves,
 * how values go in and come back, and how the text listing is laid out. Each test works in a
 * scratch folder of its own, so no state passes from one to the next. The storing tests write with
 * init_db and add_entry, then compare what read_export_rows or raw SQL finds with exact strings.
 * The last tests put something unusable at the vault's path or beside it and expect a VaultError.
 */
#include "vault/store.h"

#include "support/test_env.h"
#include "vault/listing.h"
#include "vault/vault_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "vault_test_util.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

using namespace ndf;

namespace {

// Reads the file with raw SQL, apart from the store's own reading code. A row comes back as one
// string, its columns joined by '|'; a NULL column reads "NULL", which tells it from an empty
// text.
struct Db {
    QString path;
    QStringList rows(const char* sql) const { return test::sql_rows(path, sql); }
};

} // namespace

TEST(Store, TableHasTheColumnsInOrder) {
    test::ScratchDir d;
    const QString path = d.file("passwords.db");
    init_db(path);
    init_db(path); // an existing table is left as it is
    // Each row reads position|name|type|not null|default|primary key: "1|service|TEXT|1|NULL|0" is
    // the second column, a TEXT that refuses NULL, has no default and is not the key.
    EXPECT_EQ(Db{path}.rows("PRAGMA table_info(passwords)"),
              (QStringList{"0|id|INTEGER|0|NULL|1", "1|service|TEXT|1|NULL|0",
                           "2|username|TEXT|0|NULL|0", "3|password|TEXT|1|NULL|0",
                           "4|notes|TEXT|0|NULL|0", "5|created_at|TEXT|1|NULL|0"}));
    // SQLite keeps the text of the CREATE statement, so this also pins what table_info leaves out,
    // such as AUTOINCREMENT.
    EXPECT_EQ(Db{path}.rows("SELECT sql FROM sqlite_master WHERE name = 'passwords'").value(0),
              "CREATE TABLE passwords (id INTEGER PRIMARY KEY AUTOINCREMENT, service TEXT NOT "
              "NULL, username TEXT, password TEXT NOT NULL, notes TEXT, created_at TEXT NOT NULL)");
    // A UNIQUE constraint would bring an index with it; none here means one service may be stored
    // several times.
    EXPECT_EQ(Db{path}.rows("SELECT name FROM sqlite_master WHERE type = 'index'"), QStringList{});
}

TEST(Store, FileAndFolderAreOwnerOnly) {
    test::ScratchDir d;
    const QString dir = d.path() + "/data";
    QDir().mkpath(dir);
    // Qt gives owner, user, group and other one hex digit each: 0x7755 is rwxr-xr-x, and the mask
    // 0x0077 below keeps the group and other digits.
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7755));
    const QString path = dir + "/passwords.db";
    init_db(path);
    // The User bits are those of the process running the test; it owns the file, so Qt reports
    // them beside the Owner bits.
    const auto owner_rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    EXPECT_EQ(QFile::permissions(path), owner_rw);
    EXPECT_EQ(QFile::permissions(dir) & 0x0077, 0);
    add_entry(path, "s", "u", "p", "2024-01-01 00:00:00");
    EXPECT_EQ(QFile::permissions(path), owner_rw);

    // An existing vault made with wider permissions is narrowed.
    const QString old = d.file("old.db");
    Db{old}.rows("CREATE TABLE passwords (id INTEGER PRIMARY KEY AUTOINCREMENT, service TEXT "
                 "NOT NULL, username TEXT, password TEXT NOT NULL, notes TEXT, created_at TEXT "
                 "NOT NULL)");
    QFile::setPermissions(old, owner_rw | QFile::ReadGroup | QFile::ReadOther);
    init_db(old);
    EXPECT_EQ(QFile::permissions(old), owner_rw);
}

TEST(Store, ValuesAreStoredVerbatimAndBound) {
    test::ScratchDir d;
    const QString path = d.file("passwords.db");
    init_db(path);
    const QString nasty = "x'); DROP TABLE passwords; -- \"%_\\?1 é 🔑";
    add_entry(path, nasty, nasty, nasty, "2024-01-02 03:04:05");
    add_entry(path, "Robert'); --", "", "p", "2024-01-02 03:04:06");
    EXPECT_EQ(Db{path}.rows("SELECT service, username, password, notes, created_at FROM passwords"),
              (QStringList{QStringList{nasty, nasty, nasty, "", "2024-01-02 03:04:05"}.join('|'),
                           "Robert'); --||p||2024-01-02 03:04:06"}));
    // Rows come back sorted by service: 'R' (0x52) is before 'x' (0x78), so the entry stored first
    // is at index 1.
    const auto rows = read_export_rows(path);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].service, nasty);
    EXPECT_EQ(rows[1].password, nasty);
}

TEST(Store, ListingOrderIsByBytesThenStoredOrder) {
    test::ScratchDir d;
    const QString path = d.file("passwords.db");
    init_db(path);
    // In UTF-8, é and è start with 0xC3, above 'z' (0x7A): "éco" goes last, and "Zoo" before
    // "Zèbre" because 'o' is 0x6F.
    const char* services[] = {"éco", "banque", "Zèbre", "banque", "apple", "Zoo", "zz", "Banque"};
    // The user name carries the stored position, u0 to u7, which tells the two "banque" rows
    // apart.
    int n = 0;
    for (const char* s : services)
        add_entry(path, s, QString("u%1").arg(n++), "p", "2024-01-01 00:00:00");
    QStringList got;
    for (const ExportRow& r : read_export_rows(path))
        got << r.service + "/" + r.username;
    // Upper case before lower case, accented letters after z, one service in stored order.
    EXPECT_EQ(got, (QStringList{"Banque/u7", "Zoo/u5", "Zèbre/u2", "apple/u4", "banque/u1",
                                "banque/u3", "zz/u6", "éco/u0"}));
}

// The service is padded to 25 characters, the identifier to 30, with one space after each: "mail"
// gets 21 spaces, then the separator. A longer value is kept whole and pushes the rest to the
// right.
TEST(Store, ListingLinesArePaddedByCharacters) {
    const QString long_service = "un-service-au-nom-bien-trop-long"; // 32 characters
    // The row's third value, the password, is in no expected line. "🔑 clé" is 5 characters but 6
    // UTF-16 units, so it takes 20 spaces of padding and not 19.
    const struct {
        const char* what;
        ExportRow row;
        QString line;
    } cases[] = {
        {"plain",
         {"mail", "moi@x.fr", "p", "2024-05-06 07:08:09"},
         "mail                      moi@x.fr                       2024-05-06 07:08:09\n"},
        {"empty identifier",
         {"mail", "", "p", "2024-05-06 07:08:09"},
         "mail                      " + QString(30, ' ') + " 2024-05-06 07:08:09\n"},
        {"longer than 25",
         {long_service, "id", "p", "d"},
         long_service + " id                             d\n"},
        {"emoji counts as one",
         {"🔑 clé", "é", "p", "d"},
         "🔑 clé" + QString(20, ' ') + " é" + QString(29, ' ') + " d\n"},
        {"identifier longer than 30",
         {"s", QString(31, 'i'), "p", "d"},
         "s" + QString(24, ' ') + " " + QString(31, 'i') + " d\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draw_listing({c.row}).text, c.line) << c.what;
    EXPECT_EQ(draw_listing({}).text, "");
}

TEST(Store, NullIdentifierIsListedEmpty) {
    test::ScratchDir d;
    const QString path = d.file("passwords.db");
    init_db(path);
    Db{path}.rows("INSERT INTO passwords (service, username, password, created_at) "
                  "VALUES ('s', NULL, 'p', '2024-01-01 00:00:00')");
    const auto rows = read_export_rows(path);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].username, "");
}

TEST(Store, AFileThatIsNotAVaultIsReportedAndLeftUntouched) {
    test::ScratchDir d;
    const QString path = d.file("passwords.db");
    // 25 bytes repeated 200 times make 5000, far more than SQLite's 100-byte header: the content
    // gets the file refused, not its size.
    const QByteArray junk = QByteArray("pas une base de données\n").repeated(200);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    // init_db narrows the permissions of a vault; a file it refuses must keep its own.
    const auto perms = QFile::permissions(path);
    try {
        init_db(path);
        ADD_FAILURE() << "opened a file that is not SQLite";
    } catch (const VaultError& e) {
        EXPECT_EQ(e.reason(), "ce fichier n’est pas une base SQLite");
    }
    EXPECT_THROW(read_export_rows(path), VaultError);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
    EXPECT_EQ(QFile::permissions(path), perms);
    EXPECT_EQ(QDir(d.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"passwords.db"});
}

TEST(Store, AFolderThatCannotBeReachedIsReported) {
    test::ScratchDir d;
    QFile f(d.file("file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(init_db(d.file("file") + "/passwords.db"), VaultError);
}

#ifndef _WIN32
// A pipe, a device or a folder at the vault's place or at one of its journals' is refused at
// once: SQLite would wait for ever reading a pipe.
TEST(Store, APipeDeviceOrFolderAtAVaultPathNeverBlocks) {
    for (const char* suffix : {"", "-journal", "-wal"}) {
        for (const char* kind : {"pipe", "device", "folder"}) {
            SCOPED_TRACE(std::string(kind) + " at passwords.db" + suffix);
            test::ScratchDir d;
            const QString db = d.file("passwords.db");
            // For a journal suffix a real vault is made first, so the odd object beside it is the
            // one cause of refusal. With "" the object takes the vault's own place.
            if (*suffix) init_db(db);
            const QString odd = db + suffix;
            const QByteArray name = QFile::encodeName(odd);
            // Making a character device needs privileges on Linux; without them the ASSERT ends
            // the test here.
            if (std::string(kind) == "pipe")
                ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            else if (std::string(kind) == "device")
                ASSERT_EQ(::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
            else
                ASSERT_TRUE(QDir().mkdir(odd));
            const QString reason =
                "« " + odd + " » n’est pas un fichier ordinaire (tube, périphérique ou dossier)";
            // Each operation must refuse by itself, with a reason naming the odd object and not
            // the vault. ADD_FAILURE lets the loop go on, so one that goes through does not hide
            // the others.
            for (int op = 0; op < 3; ++op) {
                try {
                    if (op == 0) init_db(db);
                    if (op == 1) add_entry(db, "s", "u", "p", "d");
                    if (op == 2) read_export_rows(db);
                    ADD_FAILURE() << "operation " << op << " went through";
                } catch (const VaultError& e) {
                    EXPECT_EQ(e.reason(), reason);
                }
            }
        }
    }
}
#endif
