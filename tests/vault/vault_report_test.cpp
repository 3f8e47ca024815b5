#include "vault/vault_report.h"

#include "support/test_env.h"
#include "vault/digest.h"
#include "vault/protect.h"

#include <gtest/gtest.h>

#include "vault_test_util.h" // also gives every test file the same printer of Qt texts

using namespace ndf;

namespace {

const QDateTime NOW = QDateTime::fromString("2027-01-04 12:00:00", "yyyy-MM-dd HH:mm:ss");
const QString RECENT = "2026-12-01 09:00:00";
const QString OLD = "2025-06-01 09:00:00";

VaultHealth complete(QList<ExportRow> rows, const QString& keys) {
    VaultReport report(std::move(rows), keys, NOW);
    while (!report.step(VaultReport::Clock::now() + std::chrono::seconds(10))) {
    }
    return report.health();
}

// A value of this platform's form that fails to open: its last byte changed.
QString damaged(Protection& p) {
    return test::damaged(p.protect_password("ailleurs", {}));
}

QByteArray digest_of(const QString& password) {
    SecretBytes utf8;
    utf8_into(password, utf8);
    return password_digest(utf8);
}

} // namespace

TEST(VaultReport, EmptyVault) {
    test::ScratchDir keys;
    const VaultHealth h = complete({}, keys.path());
    EXPECT_EQ(report_line(h), "Bilan du coffre : aucune entrée");
    EXPECT_EQ(report_details(h), "");
}

// A small vault with one of each case; the rows in listing order (service, then stored order).
TEST(VaultReport, CountsReusedWeakOldAndUnreadableEntries) {
    test::ScratchDir keys;
    Protection p(keys.path());
    const QString shared = "Zq8#mV2!rT5@kW9$";
    const QString strong = "Hx3$bN7&cJ1!pD6@";
    const QList<ExportRow> rows = {
        {"banque", "moi", p.protect_password(shared, {}), RECENT},
        // Superseded by the next one: its weak, old password no longer counts.
        {"forum", "moi", p.protect_password("123456", {}), OLD},
        {"forum", "moi", p.protect_password(strong, {}), RECENT},
        {"mail", "moi", p.protect_password(shared, {}), RECENT},
        // The service as a user word makes this one weak.
        {"paris", "", "Paris2024", OLD}, // stored plain by an older tool
        {"perdu", "x", damaged(p), RECENT},
        {"vieux", "a", p.protect_password("motdepasse", {}), "2026-01-04 11:59:59"},
    };
    const VaultHealth h = complete(rows, keys.path());
    EXPECT_EQ(h.entries, 7);
    EXPECT_EQ(h.reused_passwords, 1);
    EXPECT_EQ(h.reused_services, QStringList({"banque", "mail"}));
    EXPECT_EQ(h.weak_services, QStringList({"paris", "vieux"}));
    EXPECT_EQ(h.old_services, QStringList({"paris", "vieux"}));
    EXPECT_EQ(h.unreadable_services, QStringList({"perdu"}));
    EXPECT_EQ(report_line(h), "Bilan du coffre : 7 entrées · 1 mot de passe réutilisé (2 services) "
                              "· 2 faibles · 2 de plus d’un an · 1 illisible");
    const QString details = report_details(h);
    EXPECT_EQ(details, "Mots de passe réutilisés : banque, mail\nFaibles : paris, vieux\n"
                       "De plus d’un an : paris, vieux\nIllisibles : perdu");
    for (const QString& pw : {shared, strong, QString("123456"), QString("Paris2024")})
        EXPECT_FALSE(details.contains(pw) || report_line(h).contains(pw));
}

TEST(VaultReport, SingularForNoneAndOne) {
    test::ScratchDir keys;
    Protection p(keys.path());
    const VaultHealth one =
        complete({{"seul", "", p.protect_password("Hx3$bN7&cJ1!pD6@", {}), RECENT}}, keys.path());
    EXPECT_EQ(report_line(one), "Bilan du coffre : 1 entrée · 0 mot de passe réutilisé (0 service) "
                                "· 0 faible · 0 de plus d’un an");
    VaultHealth many;
    many.entries = 12;
    many.reused_passwords = 2;
    many.reused_services = {"a", "b", "c"};
    many.weak = 3;
    many.old = 4;
    many.unreadable = 5;
    EXPECT_EQ(report_line(many), "Bilan du coffre : 12 entrées · 2 mots de passe réutilisés "
                                 "(3 services) · 3 faibles · 4 de plus d’un an · 5 illisibles");
}

// The form's question: which other entries hold the typed password as their current one.
TEST(VaultReport, ReuseSeenFromTheForm) {
    test::ScratchDir keys;
    Protection p(keys.path());
    const QString pw = "Zq8#mV2!rT5@kW9$";
    VaultReport report({{"banque", "moi", p.protect_password(pw, {}), RECENT},
                        {"banque", "toi", p.protect_password(pw, {}), RECENT},
                        {"mail", "moi", p.protect_password(pw, {}), RECENT},
                        {"vieux", "moi", p.protect_password(pw, {}), RECENT},
                        {"vieux", "moi", p.protect_password("autre chose", {}), RECENT},
                        {"zut", "", damaged(p), RECENT}},
                       keys.path(), NOW);
    EXPECT_EQ(report.reused_elsewhere(digest_of(pw), "neuf", ""), 0) << "not done yet";
    while (!report.step(VaultReport::Clock::now() + std::chrono::seconds(10))) {
    }
    // Two services besides a new one; « vieux » holds another password now.
    EXPECT_EQ(report.reused_elsewhere(digest_of(pw), "neuf", ""), 2);
    // The form's own entry is not another one (right after storing, its password is not
    // reused for it); another identifier of the same service is.
    EXPECT_EQ(report.reused_elsewhere(digest_of(pw), "mail", "moi"), 1);
    EXPECT_EQ(report.reused_elsewhere(digest_of(pw), "banque", "moi"), 2);
    EXPECT_EQ(report.reused_elsewhere(digest_of("autre chose"), "vieux", "moi"), 0);
    EXPECT_EQ(report.reused_elsewhere(digest_of("autre chose"), "neuf", ""), 1);
    EXPECT_EQ(report.health().unreadable, 1);
    EXPECT_EQ(report.health().reused_passwords, 1);
}

// Step by step with a deadline already passed, one entry at a time: the same report.
TEST(VaultReport, StepsStopAtTheirDeadline) {
    test::ScratchDir keys;
    Protection p(keys.path());
    QList<ExportRow> rows;
    for (int i = 0; i < 20; ++i)
        rows.append({QString("s%1").arg(i % 7), QString("u%1").arg(i),
                     p.protect_password(i % 3 ? "123456" : "Hx3$bN7&cJ1!pD6@", {}),
                     i % 2 ? OLD : RECENT});
    VaultReport sliced(rows, keys.path(), NOW);
    int steps = 1;
    while (!sliced.step(VaultReport::Clock::now() - std::chrono::seconds(1)))
        ++steps;
    EXPECT_GE(steps, 20);
    EXPECT_EQ(report_line(sliced.health()), report_line(complete(rows, keys.path())));
    EXPECT_EQ(report_line(sliced.health()), "Bilan du coffre : 20 entrées · 2 mots de passe "
                                            "réutilisés (7 services) · 13 faibles · 10 de plus "
                                            "d’un an");
}

// Dates not in the stored form are not taken for old; the cut is 365 days before now.
TEST(VaultReport, OldMeansStoredMoreThan365DaysAgo) {
    test::ScratchDir keys;
    QList<ExportRow> rows;
    const QStringList dates = {
        "2026-01-04 11:59:59", "2026-01-04 12:00:00", "2026-01-05 00:00:00", "", "hier",
        "2020-1-1 00:00:00",   "1999-12-31 23:59:59"};
    for (int i = 0; i < dates.size(); ++i)
        rows.append({QString("s%1").arg(i), "", "Hx3$bN7&cJ1!pD6@" + QString::number(i), dates[i]});
    const VaultHealth h = complete(rows, keys.path());
    EXPECT_EQ(h.old_services, QStringList({"s0", "s6"}));
}

// A stored password that zxcvbn takes long over does not hold a step: the report goes on once
// its estimate is known.
TEST(VaultReport, ALongEstimateDoesNotHoldTheSteps) {
    test::ScratchDir keys;
    Protection p(keys.path());
    const QList<ExportRow> rows = {
        {"a", "", p.protect_password(QString("12").repeated(30), {}), RECENT},
        {"b", "", p.protect_password("Hx3$bN7&cJ1!pD6@", {}), RECENT}};
    VaultReport report(rows, keys.path(), NOW);
    while (!report.step(VaultReport::Clock::now() + std::chrono::microseconds(100))) {
    }
    EXPECT_EQ(report.health().weak_services, QStringList({"a"}));
}
