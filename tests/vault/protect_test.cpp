#include "vault/protect.h"

#include "support/test_env.h"
#include "vault/vault_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "vault_test_util.h" // also gives every test file the same printer of Qt texts

#include <thread>
#include <vector>

using namespace ndf;

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString keyfile(const test::ScratchDir& d) {
    return d.path() + "/vault.key";
}

} // namespace

TEST(Protection, KeyDirIsInTheConfigurationFolderNotBesideTheData) {
    EnvSnapshot env;
    env.vars["HOME"] = "/home/u";
    env.vars["APPDATA"] = "/home/u/appdata";
    EXPECT_EQ(key_dir(env), "/home/u/.config/Norvane Diduviz Free");
    env.vars["XDG_CONFIG_HOME"] = "/cfg";
    EXPECT_EQ(key_dir(env), "/cfg/Norvane Diduviz Free");
}

TEST(Protection, FirstProtectMakesAnOwnerOnlyKeyAndRoundTrips) {
    test::ScratchDir d;
    const QString dir = d.path() + "/config/Norvane Diduviz Free"; // made on first use
    QString stored;
    {
        Protection p(dir);
        EXPECT_FALSE(QFileInfo::exists(dir)) << "reading alone never makes a key";
        stored = p.protect_password("pa ss é 🔑");
    }
    const QString key = dir + "/vault.key";
    ASSERT_TRUE(QFileInfo::exists(key));
    EXPECT_EQ(read_all(key).size(), 32);
    EXPECT_EQ(QFile::permissions(key),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"vault.key"})
        << "no temporary file left";
    EXPECT_TRUE(stored.startsWith("sbx1:"));
    EXPECT_FALSE(stored.contains("pa ss"));

    Protection again(dir); // a later operation reads the same key
    const RevealedPassword r = again.reveal_password(stored);
    EXPECT_EQ(r.outcome, Reading::Revealed);
    EXPECT_EQ(r.password, "pa ss é 🔑");
    // A fresh nonce each time: the same password never gives the same text twice.
    EXPECT_NE(again.protect_password("x"), again.protect_password("x"));
}

TEST(Protection, ReadingHasThreeOutcomes) {
    test::ScratchDir d;
    test::ScratchDir other_account;
    Protection p(d.path());
    const QString good = p.protect_password("secret");
    const QString foreign = Protection(other_account.path()).protect_password("secret");
    // One byte of the ciphertext changed, in base64 terms: still well formed.
    QByteArray raw = QByteArray::fromBase64(good.mid(5).toLatin1());
    raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 1);
    const QString tampered = "sbx1:" + QString::fromLatin1(raw.toBase64());
    const QString short_box = "sbx1:" + QString::fromLatin1(QByteArray(39, 'a').toBase64());

    const struct {
        const char* what;
        QString stored;
        Reading outcome;
        QString password;
    } cases[] = {
        {"plain", "hunter2", Reading::Plain, "hunter2"},
        {"plain with spaces", "  a b  ", Reading::Plain, "  a b  "},
        {"prefix in the middle", "xsbx1:abc", Reading::Plain, "xsbx1:abc"},
        {"prefix of another case", "SBX1:abc", Reading::Plain, "SBX1:abc"},
        {"empty", "", Reading::Plain, ""},
        {"ours", good, Reading::Revealed, "secret"},
        {"bad base64", "sbx1:@@@@", Reading::Unreadable, ""},
        {"base64 without padding", good.chopped(1), Reading::Unreadable, ""},
        {"too short for a box", short_box, Reading::Unreadable, ""},
        {"nothing after the prefix", "sbx1:", Reading::Unreadable, ""},
        {"failed check", tampered, Reading::Unreadable, ""},
        {"another account's key", foreign, Reading::Unreadable, ""},
        {"a Windows value", "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+s=", Reading::Unreadable, ""},
        {"dpapi prefix only", "dpapi:", Reading::Unreadable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RevealedPassword r = p.reveal_password(c.stored);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.password, c.password);
    }
}

TEST(Protection, ValuesAreUnreadableWhenThereIsNoKey) {
    test::ScratchDir d, empty;
    const QString stored = Protection(d.path()).protect_password("secret");
    Protection p(empty.path());
    EXPECT_EQ(p.reveal_password(stored).outcome, Reading::Unreadable);
    EXPECT_FALSE(QFileInfo::exists(keyfile(empty))) << "reading makes no key";
}

// An existing key is never replaced: a new one would orphan every stored password.
TEST(Protection, AnUnusableKeyFileIsReportedAndLeftAlone) {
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
        const QByteArray before = read_all(keyfile(d));
        Protection p(d.path());
        try {
            p.protect_password("secret");
            ADD_FAILURE() << "stored with an unusable key";
        } catch (const VaultError& e) {
            EXPECT_TRUE(e.reason().contains(c.reason_part)) << e.reason().toStdString();
            EXPECT_TRUE(e.reason().contains(keyfile(d))) << e.reason().toStdString();
        }
        EXPECT_EQ(read_all(keyfile(d)), before);
        EXPECT_EQ(QDir(d.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"vault.key"});
    }
}

TEST(Protection, ProgramsStartingTogetherAgreeOnOneKey) {
    for (int round = 0; round < 20; ++round) {
        test::ScratchDir d;
        std::vector<QString> stored(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < stored.size(); ++i)
            threads.emplace_back([&, i] {
                Protection p(d.path());
                stored[i] = p.protect_password(QString::number(i));
            });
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
