/*
 * Exercises Protection against real folders on disk: sealing passwords, reading them back, and
 * refusing to work when the key file cannot be right. Most tests follow one path: a scratch folder
 * starts without a key, the first protect_password call makes vault.key there, and a later
 * Protection on the same folder reads that file to reveal the text. The state shared between
 * Protection objects is that file, so tests swap, spoil or omit it to steer the outcome. The
 * second argument of protect_password carries the values a vault already holds, which decides
 * whether a key may be made or accepted.
 */
#include "vault/protect.h"

#include "support/test_env.h"
#include "vault/vault_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

#include "vault_test_util.h" // also gives every test file the same printer of Qt texts

#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ndf;

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file, so callers that
// need a real key also check for 32 bytes.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The name must match the one Protection uses inside its folder, since tests plant, read and
// delete the key through this path.
QString keyfile(const test::ScratchDir& d) {
    return d.path() + "/vault.key";
}

// A value sealed under a key of its own, gone with its folder.
QString sealed_elsewhere(const QString& password = "ancien") {
    // The returned text is computed before the scratch folder is destroyed, so the caller gets a
    // well-formed value whose key it does not have.
    test::ScratchDir d;
    return Protection(d.path()).protect_password(password, {});
}

// The vault these tests name in the advice to move it aside.
const QString VAULT = "/données/Norvane Diduviz Free/data/passwords.db";
// Built from VAULT at start-up, which works because constants of one source file are initialized
// in the order they are written; VAULT has to stay above this one.
const QString WAY_FORWARD = "restaurez la clé depuis une sauvegarde, ou déplacez le coffre « " +
                            VAULT + " » hors de son dossier pour commencer un coffre vide.";

// Full text expected when values are held but the key file is absent. It is compared for equality,
// so a change of wording in the program has to be repeated here.
QString needed_text(const QString& key) {
    return "la clé du coffre « " + key +
           " » est introuvable ou illisible ; les mots de passe déjà enregistrés en ont besoin ; " +
           WAY_FORWARD;
}

// Full text expected when a key of the right size is present but opens none of the held values.
QString opens_nothing_text(const QString& key) {
    return "aucune valeur protégée du coffre ne s’ouvre avec la clé « " + key +
           " » (clé d’un autre coffre, ou valeurs endommagées) ; " + WAY_FORWARD;
}

} // namespace

TEST(Protection, KeyDirIsInTheConfigurationFolderNotBesideTheData) {
    EnvSnapshot env;
    env.vars["HOME"] = "/home/u";
    // APPDATA is set to show that it has no say in the result here: the folder still comes from
    // HOME.
    env.vars["APPDATA"] = "/home/u/appdata";
    EXPECT_EQ(key_dir(env), "/home/u/.config/Norvane Diduviz Free");
    // HOME stays set, so this also shows which one wins: the XDG folder replaces the whole
    // "/home/u/.config" part.
    env.vars["XDG_CONFIG_HOME"] = "/cfg";
    EXPECT_EQ(key_dir(env), "/cfg/Norvane Diduviz Free");
}

// Without HOME, Qt's home is "/": the account's own home is taken instead.
TEST(Protection, KeyDirWithoutHomeIsUnderTheAccountsHome) {
    // The expected home comes from the account database for the effective user, independently of
    // the environment. The result points to storage the C library may reuse, so the path is copied
    // into a QString at once.
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QString account = QDir::cleanPath(QFile::decodeName(pw->pw_dir));
    // Two cases: nullptr leaves HOME out of the snapshot, "" sets it to nothing. The cast gives
    // both elements the type const char*, without which the list would have no common type.
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        EnvSnapshot env;
        if (home) env.vars["HOME"] = home;
        EXPECT_EQ(key_dir(env), account + "/.config/Norvane Diduviz Free");
    }
}

// Follows a key from nothing to reuse: construction touches no disk, the first protect makes the
// folder and the key, and a second object reads them back.
TEST(Protection, FirstProtectMakesAnOwnerOnlyKeyAndRoundTrips) {
    test::ScratchDir d;
    const QString dir = d.path() + "/config/Norvane Diduviz Free"; // made on first use
    QString stored;
    {
        // The inner scope ends this object before the folder is inspected, so nothing it holds in
        // memory can help the later reading.
        Protection p(dir);
        EXPECT_FALSE(QFileInfo::exists(dir)) << "reading alone never makes a key";
        stored = p.protect_password("pa ss é 🔑", {});
    }
    const QString key = dir + "/vault.key";
    ASSERT_TRUE(QFileInfo::exists(key));
    EXPECT_EQ(read_all(key).size(), 32);
    // On Unix, Qt reports the current user's rights next to the owner's, so a file of mode 0600
    // shows four flags. Comparing for equality also rules out group and other rights.
    EXPECT_EQ(QFile::permissions(key),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // Hidden entries are listed because the temporary key files have names starting with a dot and
    // would otherwise go unnoticed.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"vault.key"})
        << "no temporary file left";
    EXPECT_TRUE(stored.startsWith("sbx1:"));
    EXPECT_FALSE(stored.contains("pa ss"));

    // Opening the value here proves that the key on disk is the one that sealed it.
    Protection again(dir); // a later operation reads the same key
    const RevealedPassword r = again.reveal_password(stored);
    EXPECT_EQ(r.outcome, Reading::Revealed);
    EXPECT_EQ(r.password, "pa ss é 🔑");
    // A fresh nonce each time: the same password never gives the same text twice.
    EXPECT_NE(again.protect_password("x", {stored}), again.protect_password("x", {stored}));
}

// A value is protected only when its prefix is followed by base64 of a blob of the right
// shape; anything else is the password itself (old vaults stored plain, or a password that
// happens to start like one).
TEST(Protection, ReadingFollowsTheShapeOfTheValue) {
    test::ScratchDir d;
    test::ScratchDir other_account;
    Protection p(d.path());
    // This call also makes the key in d, without which the later "ours" row could not be revealed.
    const QString good = p.protect_password("secret", {});
    // The same password sealed under another folder's key: the shape is right, and only opening it
    // can tell that it is not ours.
    const QString foreign = Protection(other_account.path()).protect_password("secret", {});
    const QString tampered = test::damaged(good); // still well formed
    // These two differ by one byte across the limit: 39 bytes are too few for a box and make the
    // text plain, 40 are enough to be treated as one. Both are valid base64, so length alone
    // decides.
    const QString short_box = "sbx1:" + QString::fromLatin1(QByteArray(39, 'a').toBase64());
    const QString bare_box = "sbx1:" + QString::fromLatin1(QByteArray(40, 'a').toBase64());
    // Twenty bytes that a dpapi: value must begin with to count as a blob; their base64 is the 28
    // characters used in "the DPAPI header alone".
    const QByteArray header = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb");
    const QString dpapi_blob =
        "dpapi:" + QString::fromLatin1((header + QByteArray(150, '\x42')).toBase64());
    // Valid base64 of 40 bytes, but they do not begin with the header, so the text stays a plain
    // password.
    const QString not_a_blob = "dpapi:" + QString::fromLatin1(QByteArray(40, 'z').toBase64());

    // A plain row expects its own text back unchanged, prefix included; an unreadable row expects
    // an empty password. Mixing the two up would show a user sealed text as if it were the
    // password. The row with a space cuts at 9, which is the five characters of "sbx1:" plus four
    // of base64, so a lenient decoder that skips spaces would fail it.
    const struct {
        const char* what;
        QString stored;
        StoredForm form;
        Reading outcome;
        QString password;
    } cases[] = {
        {"plain", "hunter2", StoredForm::Plain, Reading::Plain, "hunter2"},
        {"plain with spaces", "  a b  ", StoredForm::Plain, Reading::Plain, "  a b  "},
        {"empty", "", StoredForm::Plain, Reading::Plain, ""},
        {"prefix in the middle", "xsbx1:abc", StoredForm::Plain, Reading::Plain, "xsbx1:abc"},
        {"prefix of another case", "SBX1:abc", StoredForm::Plain, Reading::Plain, "SBX1:abc"},
        {"plain text after sbx1:", "sbx1:MonVieuxMotDePasse", StoredForm::Plain, Reading::Plain,
         "sbx1:MonVieuxMotDePasse"},
        {"plain text after dpapi:", "dpapi:ancien", StoredForm::Plain, Reading::Plain,
         "dpapi:ancien"},
        {"nothing after sbx1:", "sbx1:", StoredForm::Plain, Reading::Plain, "sbx1:"},
        {"nothing after dpapi:", "dpapi:", StoredForm::Plain, Reading::Plain, "dpapi:"},
        {"bad base64", "sbx1:@@@@", StoredForm::Plain, Reading::Plain, "sbx1:@@@@"},
        {"base64 without padding", good.chopped(1), StoredForm::Plain, Reading::Plain,
         good.chopped(1)},
        {"base64 with a space", good.left(9) + " " + good.mid(9), StoredForm::Plain, Reading::Plain,
         good.left(9) + " " + good.mid(9)},
        {"too short for a box", short_box, StoredForm::Plain, Reading::Plain, short_box},
        {"dpapi: base64 without the header", not_a_blob, StoredForm::Plain, Reading::Plain,
         not_a_blob},
        {"dpapi: header cut", "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+", StoredForm::Plain, Reading::Plain,
         "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+"},
        {"ours", good, StoredForm::Secretbox, Reading::Revealed, "secret"},
        {"a box that does not open", bare_box, StoredForm::Secretbox, Reading::Unreadable, ""},
        {"failed check", tampered, StoredForm::Secretbox, Reading::Unreadable, ""},
        {"another account's key", foreign, StoredForm::Secretbox, Reading::Unreadable, ""},
        {"the DPAPI header alone", "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+s=", StoredForm::Dpapi,
         Reading::Unreadable, ""},
        {"a Windows blob on Linux", dpapi_blob, StoredForm::Dpapi, Reading::Unreadable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The form is judged from the text alone, with no key involved. That is why a value of
        // another account is Secretbox here and yet Unreadable below.
        EXPECT_EQ(stored_form(c.stored), c.form);
        // A DPAPI blob is a protected form but not the program's own, so it must answer false
        // here.
        EXPECT_EQ(is_own_protected_form(c.stored), c.form == StoredForm::Secretbox);
        const RevealedPassword r = p.reveal_password(c.stored);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.password, c.password);
    }
}

TEST(Protection, ValuesAreUnreadableWhenThereIsNoKey) {
    test::ScratchDir d, empty;
    const QString stored = Protection(d.path()).protect_password("secret", {});
    // The key that opens the value still exists in d, but this object looks in the other folder
    // and must not find it.
    Protection p(empty.path());
    EXPECT_EQ(p.reveal_password(stored).outcome, Reading::Unreadable);
    EXPECT_FALSE(QFileInfo::exists(keyfile(empty))) << "reading makes no key";
}

// An existing key is never replaced: a new one would orphan every stored password.
TEST(Protection, AnUnusableKeyFileIsReportedAndLeftAlone) {
    // Each row plants something unusable at the key's path and gives the fragment expected in the
    // reason. Sizes 31 and 33 sit on both sides of 32, so neither padding nor truncation can pass
    // unnoticed.
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        const char* reason_part;
    } cases[] = {
        {"a folder in its place", [](const QString& k) { QDir().mkpath(k); },
         "n’est pas un fichier"},
        {"31 bytes",
         [](const QString& k) {
             QFile f(k);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(31, 'k'));
         },
         "n’a pas 32 octets"},
        {"33 bytes",
         [](const QString& k) {
             QFile f(k);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(33, 'k'));
         },
         "n’a pas 32 octets"},
        {"empty",
         [](const QString& k) {
             QFile f(k);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "n’a pas 32 octets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir d;
        c.make(keyfile(d));
        // A folder in the key's place reads as empty both before and after, so the listing at the
        // end matters for that row.
        const QByteArray before = read_all(keyfile(d));
        // The same reason whether or not the vault holds values already.
        for (const QStringList& held : {QStringList{}, QStringList{sealed_elsewhere()}}) {
            Protection p(d.path());
            try {
                p.protect_password("secret", held);
                // A non-fatal failure, so the checks on the files below still run and show whether
                // the key was touched as well.
                ADD_FAILURE() << "stored with an unusable key";
            } catch (const VaultError& e) {
                EXPECT_TRUE(e.reason().contains(c.reason_part)) << e.reason().toStdString();
                // The path has to be in the message too, since the user needs to know which file
                // to restore.
                EXPECT_TRUE(e.reason().contains(keyfile(d))) << e.reason().toStdString();
            }
        }
        EXPECT_EQ(read_all(keyfile(d)), before);
        // Two refused attempts have run by now; neither may leave a temporary file beside the key.
        EXPECT_EQ(QDir(d.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"vault.key"});
    }
}

// Eight threads, each with its own Protection, stand in for programs that find no key at the same
// moment. If one replaced a key another had already used, that writer's value would no longer
// open. A new folder in each of the 20 rounds restarts the race.
TEST(Protection, ProgramsStartingTogetherAgreeOnOneKey) {
    for (int round = 0; round < 20; ++round) {
        test::ScratchDir d;
        // Sized before the threads start, so each one writes to its own element and the vector
        // never moves; no lock is needed.
        std::vector<QString> stored(8);
        std::vector<std::jthread> threads; // joined even when a later one cannot be made
        for (std::size_t i = 0; i < stored.size(); ++i)
            threads.emplace_back([&, i] {
                Protection p(d.path());
                stored[i] = p.protect_password(QString::number(i), {});
            });
        // The results are read below, so every writer has to be finished first; the joining done
        // by the destructors would come too late.
        for (auto& t : threads)
            t.join();
        Protection reader(d.path());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const RevealedPassword r = reader.reveal_password(stored[i]);
            ASSERT_EQ(r.outcome, Reading::Revealed) << "round " << round << ", writer " << i;
            EXPECT_EQ(r.password, QString::number(i));
        }
    }
}

// A key is made only for a vault that holds no value under one, and a key that opens none of
// its values is refused: either would leave every stored password unreadable for ever.
TEST(Protection, KeyTable) {
    test::ScratchDir d;
    const QString key = keyfile(d);
    // Sealing the first value makes the vault's key, which is kept in own_key so that rows can put
    // it back.
    const QString first = Protection(d.path()).protect_password("premier", {});
    const QByteArray own_key = read_all(key);
    ASSERT_EQ(own_key.size(), 32);
    // Position 10 lies past the five prefix characters, inside the base64. Swapping that character
    // for a different one (A becomes B, anything else becomes A) keeps the shape but spoils the
    // content.
    const QString damaged = first.left(10) + (first[10] == 'A' ? "B" : "A") + first.mid(11);
    ASSERT_TRUE(is_own_protected_form(damaged));

    // Removing the file first gives each row a known start, whatever the previous one left; empty
    // bytes then mean that no key file exists.
    const auto put_key = [&](const QByteArray& bytes) {
        QFile::remove(key);
        if (bytes.isEmpty()) return;
        QFile f(key);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Another tool's plain value that merely looks like ours.
    const QString lookalike = "sbx1:" + QByteArray(48, 'z').toBase64();
    ASSERT_TRUE(is_own_protected_form(lookalike));
    // Stored means no refusal; the other two select which of the full messages is expected.
    enum Refusal { Stored, Missing, OpensNothing };
    // One held value that opens is enough to accept the key, hence {damaged, first} is stored
    // while {damaged} is refused. With nothing held there is nothing to lose, so a missing key is
    // made and a foreign one is accepted.
    const struct {
        const char* what;
        QByteArray key; // empty: no key file
        QStringList held;
        Refusal outcome;
    } cases[] = {
        {"deleted, values held", {}, {first}, Missing},
        {"deleted, an empty vault", {}, {}, Stored},
        {"another valid key, values held", QByteArray(32, 'x'), {first}, OpensNothing},
        {"another valid key, an empty vault", QByteArray(32, 'x'), {}, Stored},
        {"the vault's own key", own_key, {first}, Stored},
        {"one damaged value among good ones", own_key, {damaged, first}, Stored},
        {"only values that do not open", own_key, {damaged, sealed_elsewhere()}, OpensNothing},
        {"every value damaged", own_key, {damaged}, OpensNothing},
        {"only another tool's look-alikes", own_key, {lookalike}, OpensNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_key(c.key);
        // The vault's path is given because the refusal names it in its advice.
        Protection p(d.path(), VAULT);
        try {
            const QString stored = p.protect_password("nouveau", c.held);
            EXPECT_EQ(c.outcome, Stored) << "stored over a key that is not the vault's";
            EXPECT_EQ(Protection(d.path()).reveal_password(stored).password, "nouveau");
        } catch (const VaultError& e) {
            EXPECT_NE(c.outcome, Stored) << e.reason().toStdString();
            EXPECT_EQ(e.reason(),
                      c.outcome == Missing ? needed_text(key) : opens_nothing_text(key));
        }
        // The deleted key with an empty vault is left out of this check, since there a new key is
        // the expected result.
        if (c.key.isEmpty() && c.outcome != Stored) {
            EXPECT_FALSE(QFileInfo::exists(key)) << "no new key";
        }
        if (!c.key.isEmpty()) {
            EXPECT_EQ(read_all(key), c.key) << "the key is never replaced";
        }
    }
    // After all the refusals and swaps, putting the original key back must still open the very
    // first value.
    put_key(own_key);
    EXPECT_EQ(Protection(d.path()).reveal_password(first).password, "premier");
}

TEST(Protection, NoConfigurationFolderMeansNoKeyAtTheRoot) {
    // The braces matter: with QString() this line would declare a function instead of making an
    // object.
    Protection p(QString{});
    try {
        p.protect_password("x", {});
        ADD_FAILURE() << "stored without a key folder";
    } catch (const VaultError& e) {
        EXPECT_EQ(e.reason(), "aucun dossier n’est connu pour la clé du coffre");
    }
    // An empty folder name joined to "/vault.key" gives this path, which is where a key would land
    // if the empty name were not refused.
    EXPECT_FALSE(QFileInfo::exists("/vault.key"));
}

// The report's reading: the password's bytes in a buffer of the program's own, the same
// outcomes as reveal_password.
TEST(Protection, RevealSecretIntoTheProgramsOwnBuffer) {
    test::ScratchDir d;
    test::ScratchDir other;
    Protection p(d.path());
    const QString sealed = p.protect_password("pa ss é 🔑", {});
    const QString foreign = Protection(other.path()).protect_password("x", {});
    const QByteArray header = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb");
    const QString dpapi =
        "dpapi:" + QString::fromLatin1((header + QByteArray(150, 'B')).toBase64());
    // Lengths are in UTF-8 bytes, not characters: the first text takes 13 bytes, with two for é
    // and four for the key sign.
    const struct {
        QString stored;
        Reading outcome;
        QByteArray bytes;
    } cases[] = {
        {sealed, Reading::Revealed, QString("pa ss é 🔑").toUtf8()},
        {"Soleil2024!", Reading::Plain, "Soleil2024!"},
        {"sbx1:MonVieuxMotDePasse", Reading::Plain, "sbx1:MonVieuxMotDePasse"},
        {"", Reading::Plain, ""},
        {foreign, Reading::Unreadable, ""},
        {dpapi, Reading::Unreadable, ""},
    };
    for (const auto& c : cases) {
        SecretBytes out;
        // The buffer starts with other content, so an empty or unreadable value must clear it;
        // otherwise the previous password could be printed for the wrong entry.
        utf8_into(QStringLiteral("left over"), out);
        EXPECT_EQ(p.reveal_secret(c.stored, out), c.outcome) << c.stored.toStdString();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size())),
                  c.bytes);
        // The comparison above goes by size; this one checks that the text also ends with a zero
        // byte, as C callers need.
        EXPECT_STREQ(out.c_str(), c.bytes.constData());
    }
}
