/*
 * Checks the two lines of the tools tab that judge passwords: the strength line, which follows the
 * entry form, and the vault report under the listing. Tests write entries straight into the
 * vault's database, then call show_and_report(), since the report is not worked out until the
 * window has painted. type() fills the form and waits for the estimate. Both results can arrive
 * after the call that asked for them, so tests wait on report_done() and estimating() before
 * reading final texts. Other tests check that the window never waits for an estimate, that no
 * password leaks into other widgets or output, and that the layout holds.
 */
#include "support/app_harness.h"
#include "vault/health_lines.h"
#include "vault/protect.h"
#include "vault/store.h"
#include "vault_test_util.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace ndf;
using test::button;

namespace {

// Neither this value nor the next is counted as weak by the report, so the weak entries expected
// below come from other passwords.
const QString SHARED = "Zq8#mV2!rT5@kW9$";
const QString STRONG = "Hx3$bN7&cJ1!pD6@";

class HealthLinesTest : public ::testing::Test {
protected:
    // Must stay first: the members after it are initialised in this order, and each is looked up
    // in the app it owns.
    test::AppHarness h;
    App& app = *h.app;
    QLabel* strength = app.tab_tools->findChild<QLabel*>("pwd_strength");
    QLabel* report = app.tab_tools->findChild<QLabel*>("vault_report");
    HealthLines* lines = app.findChild<HealthLines*>();

    void SetUp() override {
        // findChild gives null when nothing matches, and the pointers are used unchecked in the
        // tests, so a renamed label has to stop the test here.
        ASSERT_NE(strength, nullptr);
        ASSERT_NE(report, nullptr);
        ASSERT_NE(lines, nullptr);
    }
    // Goes around the form and the app, so neither the listing nor the report learns of the entry
    // until refresh_passwords() is called. The default date is one the report does not count as
    // over a year old.
    void store(const QString& service, const QString& user, const QString& password,
               const QString& date = "2026-12-01 09:00:00") {
        const QString db = folders().db_path;
        Protection p(folders().key_dir);
        add_entry(db, service, user, p.protect_password(password, held_protected_values(db)), date);
    }
    // Stores the text unprotected and with an empty user, for plain or damaged values.
    void store_raw(const QString& service, const QString& stored, const QString& date) {
        add_entry(folders().db_path, service, "", stored, date);
    }
    // The listing drawn again, the window shown and its report complete.
    void show_and_report() {
        // The listing is drawn again first so that the report covers entries just stored. A failed
        // ASSERT in here ends this helper only; the calling test goes on.
        app.refresh_passwords();
        app.show();
        app.nb->setCurrentWidget(app.tab_tools);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
        ASSERT_TRUE(test::wait_until([&] { return lines->report_done(); }));
    }
    // Reads the accessible description, which holds the plain sentence; the label's own text also
    // carries the colour markup.
    QString line() const { return strength->accessibleDescription(); }
    // The password is set last, with the service and user already in place, because both the
    // estimate and the reuse count depend on them. The wait lets a slow estimate finish before the
    // line is read.
    void type(const QString& service, const QString& user, const QString& password) {
        app.service->setText(service);
        app.username->setText(user);
        app.pwd->setText(password);
        ASSERT_TRUE(test::wait_until([&] { return !lines->estimating(); }));
    }
};

// A stored value of this platform's form that does not open.
QString damaged_value() {
    // Protected with this account's key first and damaged afterwards, so what fails is the value
    // itself and not the key.
    return test::damaged(Protection(folders().key_dir).protect_password("x", {}));
}

} // namespace

TEST_F(HealthLinesTest, TheStrengthLineFollowsTheEntry) {
    show_and_report();
    h.player->clear();
    EXPECT_EQ(strength->accessibleName(), "Robustesse du mot de passe");
    EXPECT_EQ(strength->text(), "") << "empty while the entry is";
    // An empty line means that the text is not checked for that case, while an empty colour means
    // that the label must be empty. Banque2024 is rated with its service filled in, which brings
    // it down to 9 bits.
    const struct {
        QString service;
        QString password;
        QString line;
        QString colour;
    } cases[] = {
        {"", "123456", "Robustesse : Très faible (≈ 1 bits)", "#ff5c5c"},
        {"", "motdepasse", "Robustesse : Très faible (≈ 24 bits)", "#ff5c5c"},
        {"", "Soleil2024!", "Robustesse : Très faible (≈ 24 bits)", "#ff5c5c"},
        {"banque", "Banque2024", "Robustesse : Très faible (≈ 9 bits)", "#ff5c5c"},
        {"", "correct horse battery staple", "Robustesse : Bon (≈ 70 bits)", "#f2c94c"},
        {"", "k7#Qm2!vRz9@pL4$wX8&", "", "#16c784"},
        {"", "   ", "", ""}, // nothing that would be stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        type(c.service, "", c.password);
        if (!c.line.isEmpty()) {
            EXPECT_EQ(line(), c.line);
        }
        if (!c.colour.isEmpty()) {
            EXPECT_TRUE(strength->text().contains("color: " + c.colour))
                << strength->text().toStdString();
        } else {
            EXPECT_EQ(strength->text(), "");
        }
    }
    // Relies on the all-spaces case being the last one: the description must be emptied along with
    // the label.
    EXPECT_TRUE(line().isEmpty());

    // Typed key by key, generated, pasted, cleared.
    app.pwd->clear();
    // From here the line is read without waiting: for short passwords the estimate must be there
    // as soon as the entry has changed.
    QTest::keyClicks(app.pwd, "motdepasse");
    EXPECT_EQ(line(), "Robustesse : Très faible (≈ 24 bits)");
    QTest::mouseClick(button(app.tab_tools, "Générer"), Qt::LeftButton);
    EXPECT_TRUE(line().startsWith("Robustesse : Excellent (≈ ")) << line().toStdString();
    app.pwd->clear();
    EXPECT_EQ(strength->text(), "");
    QApplication::clipboard()->setText("Soleil2024!");
    app.pwd->paste();
    EXPECT_EQ(line(), "Robustesse : Très faible (≈ 24 bits)");
    // The service is part of the estimate: changing it changes the line.
    app.pwd->setText("Banque2024");
    // The service field is still empty here, left so by the last case above, which makes this the
    // estimate without a service.
    const QString without = line();
    app.service->setText("banque");
    EXPECT_NE(line(), without);
    EXPECT_EQ(line(), "Robustesse : Très faible (≈ 9 bits)");

    // Everything since the clear at the top of the test is looked at. The sounds of the clicked
    // button are taken out, so whatever remains would come from the lines.
    QStringList played = h.player->played();
    played.removeAll("click.wav");
    played.removeAll("success.wav"); // "Générer"'s own
    EXPECT_EQ(played, QStringList()) << "the lines play no sound";
}

TEST_F(HealthLinesTest, ReuseIsToldWithoutNamingTheServices) {
    store("banque", "moi", SHARED);
    store("mail", "moi", SHARED);
    store("perdu", "moi", "autre");
    store_raw("zut", damaged_value(), "2026-12-01 09:00:00"); // skipped, never an error
    show_and_report();
    type("neuf", "moi", SHARED);
    EXPECT_EQ(line(), "Robustesse : Excellent (≈ 94 bits) · déjà enregistré pour 2 service(s)");
    EXPECT_FALSE(line().contains("banque") || line().contains("mail"));
    // Seen from one of the two entries, the other one only.
    type("banque", "moi", SHARED);
    EXPECT_TRUE(line().endsWith("· déjà enregistré pour 1 service(s)")) << line().toStdString();
    type("neuf", "moi", STRONG);
    EXPECT_FALSE(line().contains("déjà")) << line().toStdString();

    // Stored for « neuf »: the report is redone, and the form's own entry is not another.
    app.pwd->setText(SHARED);
    QTest::mouseClick(button(app.tab_tools, "Enregistrer"), Qt::LeftButton);
    ASSERT_TRUE(test::wait_until([&] { return lines->report_done(); }));
    EXPECT_TRUE(line().endsWith("· déjà enregistré pour 2 service(s)")) << line().toStdString();
    // Four entries were stored directly and the button added neuf, which makes 5. The shared
    // password now serves banque, mail and neuf, the weak one is perdu's, and zut is the
    // unreadable one.
    EXPECT_EQ(report->text(), "Bilan du coffre : 5 entrées · 1 mot de passe réutilisé "
                              "(3 services) · 1 faible · 0 de plus d’un an · 1 illisible");
}

TEST_F(HealthLinesTest, TheReportUnderTheListing) {
    // Before the window first paints, the report waits.
    app.refresh_passwords();
    // A report that was merely queued would run during these passes; it must still be pending
    // because nothing has been painted.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(report->text(), "Bilan du coffre : …");
    EXPECT_FALSE(lines->report_done());
    show_and_report();
    EXPECT_EQ(report->text(), "Bilan du coffre : aucune entrée");
    EXPECT_EQ(report->accessibleName(), "Bilan du coffre");

    store("banque", "moi", SHARED);
    store("forum", "moi", "123456", "2024-05-01 08:00:00");
    store("forum", "moi", STRONG); // newer: stands for the weak, old one
    store("mail", "moi", SHARED);
    store("paris", "", "Paris2024", "2025-01-02 03:04:05");          // weak with its service, old
    store_raw("vieux", "plain-Kq9!xZ3@wM7#", "2020-01-01 00:00:00"); // stored plain, old
    store_raw("zut", damaged_value(), "2026-12-01 09:00:00");
    app.refresh_passwords();
    EXPECT_EQ(report->text(), "Bilan du coffre : …") << "never inside the listing's drawing";
    ASSERT_TRUE(test::wait_until([&] { return lines->report_done(); }));
    // All 7 stored rows count as entries, but forum is judged by its newer, strong password, so it
    // is neither weak nor old. That leaves paris as weak, paris and vieux as over a year old,
    // banque and mail as sharing one password, and zut as unreadable.
    EXPECT_EQ(report->text(), "Bilan du coffre : 7 entrées · 1 mot de passe réutilisé "
                              "(2 services) · 1 faible · 2 de plus d’un an · 1 illisible");
    const QString details = "Mots de passe réutilisés : banque, mail\nFaibles : paris\n"
                            "De plus d’un an : paris, vieux\nIllisibles : zut";
    EXPECT_EQ(report->toolTip(), details);
    // The tooltip needs a mouse, so the same details must also reach a screen reader, after the
    // summary line.
    EXPECT_EQ(report->accessibleDescription(), report->text() + "\n" + details);
    // The listing's own lines are as before.
    EXPECT_EQ(app.pwd_list->document()->blockCount(), 8);
}

// zxcvbn-c takes about a second over 100 characters of "12": the window goes on meanwhile.
TEST_F(HealthLinesTest, ALongEstimateNeverHoldsTheWindow) {
    show_and_report();
    // This makes 100 characters, and the next call 102. Both calls must return before any estimate
    // is known, so the line shows its placeholder each time.
    app.pwd->setText(QString("12").repeated(50));
    EXPECT_EQ(line(), "Robustesse : …");
    app.pwd->setText(QString("12").repeated(51)); // typed on while it runs
    EXPECT_EQ(line(), "Robustesse : …");
    ASSERT_TRUE(test::wait_until([&] { return !lines->estimating(); }));
    EXPECT_TRUE(line().startsWith("Robustesse : Très faible")) << line().toStdString();
}

// The passwords, typed or stored, never show outside the password entry: not in a label,
// a tooltip, the accessible tree, the console or the error output.
TEST_F(HealthLinesTest, NoPasswordOutsideItsEntry) {
    const QString typed = "Typé-Qx7!mZ2@vN9#";
    store("banque", "moi", SHARED);
    store("mail", "moi", SHARED);
    store("forum", "moi", "123456");
    // Empties the buffer before the switch, so that text written earlier does not land in the file
    // under test.
    std::fflush(stderr);
    test::ScratchDir err_dir;
    const QString err_file = err_dir.file("stderr.txt");
    // Redirecting descriptor 2 itself, and not just the stdio stream, also catches libraries that
    // write to it directly. The copy kept here is what puts the real error output back.
    const int saved = ::dup(2);
    FILE* f = std::fopen(QFile::encodeName(err_file).constData(), "w");
    ASSERT_NE(f, nullptr);
    ::dup2(::fileno(f), 2);
    show_and_report();
    type("neuf", "moi", typed);
    type("neuf", "moi", SHARED);
    // Proves that the reuse search has run, so the checks below cover its output and not only the
    // estimate's.
    ASSERT_TRUE(line().contains("déjà"));
    // Must come before descriptor 2 is restored, or buffered text would go to the real error
    // output and escape the check.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);

    const QStringList secrets = {typed, SHARED, "123456"};
    const auto clean = [&](const QString& text, const QString& where) {
        for (const QString& s : secrets)
            EXPECT_FALSE(text.contains(s)) << where.toStdString() << ": " << text.toStdString();
    };
    clean(QString::fromUtf8(test::file_bytes(err_file)), "stderr");
    clean(h.console(), "console");
    // findChildren goes down through the whole tree, so widgets added later are covered too. Only
    // the password entry is left out, as it is the one place allowed to hold the text.
    for (QWidget* w : app.findChildren<QWidget*>()) {
        if (w == app.pwd) continue;
        const QString name = w->objectName();
        if (auto* l = qobject_cast<QLabel*>(w)) clean(l->text(), "label " + name);
        clean(w->toolTip(), "tooltip " + name);
        clean(w->accessibleName() + w->accessibleDescription(), "accessible " + name);
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w))
            for (QAccessible::Text t :
                 {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
                clean(a->text(t), "accessible tree " + name);
            }
    }
}

// Under the entry and under the listing, inside the card at both sizes; the listing keeps
// its 12 px above the report.
TEST_F(HealthLinesTest, BothLinesFitAtTheWindowsSizes) {
    show_and_report();
    app.pwd->setText("Soleil2024!");
    QFrame* box = app.tab_tools->findChildren<QFrame*>("card").first();
    for (const QSize size : {QSize(1100, 720), QSize(980, 620)}) {
        SCOPED_TRACE(size.width());
        app.resize(size);
        QTest::qWait(50);
        // Puts the rectangles in the card's coordinates so they can be compared even when the
        // widgets have different parents. mapTo needs the card to be an ancestor of the widget.
        const auto rect_in_box = [&](QWidget* w) {
            return QRect(w->mapTo(box, QPoint(0, 0)), w->size());
        };
        const QRect entry = rect_in_box(app.pwd), line = rect_in_box(strength);
        const QRect list = rect_in_box(app.pwd_list), bilan = rect_in_box(report);
        EXPECT_TRUE(box->rect().contains(line));
        EXPECT_TRUE(box->rect().contains(bilan));
        EXPECT_GE(line.top(), entry.bottom());
        EXPECT_EQ(line.left(), entry.left());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. A list with top 100
        // and height 200 has bottom 299, so the report must start at 312.
        EXPECT_EQ(bilan.top(), list.bottom() + 1 + 12);
        EXPECT_GE(bilan.height(), report->fontMetrics().height());
        // The two lines must not squeeze the listing: nine rows of text still have to fit, even at
        // the smaller size.
        EXPECT_GE(list.height(), app.pwd_list->fontMetrics().lineSpacing() * 9);
    }
}
