/*
 * Builds the real main window in a harness and checks what a user would see, hear or have read
 * out: titles, labels, accessible names, recorded sounds, opened addresses and painted colours.
 * The harness stands between the window and the outside, so sounds and web addresses end up in
 * lists the tests compare. Tests that move the keyboard focus or read focus colours first show the
 * window and wait until it is active, because focus only takes effect in an active window. Closing
 * is tested in a separate process, since what matters there is how soon the process itself ends.
 */
#include "support/app_harness.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFocusFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

using namespace ndf;

// The version is written once, in the project: the title carries what the build was given,
// and the product's version stays the one it ships as.
TEST(Window, TheTitleCarriesTheProjectsVersion) {
    test::AppHarness h;
    EXPECT_EQ(h.app->windowTitle(), "Norvane Diduviz Free " NDF_TEST_PROJECT_VERSION);
    // The check above compares the title with whatever the build passed in and would hold for
    // another version too; this one pins the value, in step with the literal titles further down.
    EXPECT_STREQ(NDF_TEST_PROJECT_VERSION, "2.2.2");
}

TEST(Window, ConstructionMatchesTheStartState) {
    test::AppHarness h;
    App& app = *h.app;
    EXPECT_EQ(app.windowTitle(), "Norvane Diduviz Free 2.2.2");
    EXPECT_EQ(app.size(), QSize(1100, 720));
    EXPECT_EQ(app.minimumSize(), QSize(980, 620));
    EXPECT_EQ(app.nb->currentWidget(), app.tab_home);
    // Stops the test on a wrong count, so the loop below compares six existing tabs with six
    // labels.
    ASSERT_EQ(app.nb->count(), 6);
    const QStringList labels = {"🏠 Accueil",  "🧹 Nettoyage", "🌐 Internet",
                                "💻 Infos PC", "🔐 Outils",       "📄 Rapport"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(app.nb->tabText(i), labels[i]);
    EXPECT_EQ(h.console(), "Norvane Diduviz Free prêt. Version 2.2.2\n\n");
    EXPECT_EQ(app.output->accessibleName(), "Console d’activité");
    EXPECT_TRUE(app.sound_toggle->isChecked());
    EXPECT_EQ(app.sound_toggle->text(), "Son ON/OFF");
    EXPECT_FALSE(app.windowIcon().isNull());
    // The ready line's typing sound, then the start-up sound at 250 ms.
    EXPECT_EQ(h.player->played(), QStringList{"typing.wav"});
    // No event loop has been waited on until here, which is why the list above holds the typing
    // sound alone.
    ASSERT_TRUE(test::wait_until([&] { return h.player->count("startup.wav") == 1; }));
}

TEST(Window, EveryPaneAndEntryHasAFrenchAccessibleName) {
    test::AppHarness h;
    App& app = *h.app;
    const struct {
        QWidget* widget;
        const char* name;
    } cases[] = {
        {app.output, "Console d’activité"}, {app.info_text, "Informations PC"},
        {app.report_text, "Rapport"},       {app.pwd_list, "Coffre de mots de passe"},
        {app.service, "Service"},           {app.username, "Identifiant"},
        {app.pwd, "Mot de passe"},          {app.length, "Longueur"},
    };
    for (const auto& c : cases) {
        // ASSERT rather than EXPECT, because the next line dereferences the pointer; the name
        // tells which entry was null.
        ASSERT_NE(c.widget, nullptr) << c.name;
        EXPECT_EQ(c.widget->accessibleName(), QString::fromUtf8(c.name));
    }
}

TEST(Window, InternetPageHasItsNineButtonsInOrder) {
    test::AppHarness h;
    QStringList labels;
    // findChildren follows the order of the child lists, so the comparison below is about that
    // order and not about positions on the screen.
    for (QPushButton* b : h.app->tab_net->findChildren<QPushButton*>()) {
        labels << b->text();
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor) << b->text().toStdString();
    }
    EXPECT_EQ(labels, (QStringList{"🚀 Test débit réel interne", "Ping Google", "Ping Cloudflare",
                                   "Ping Quad9", "Vider cache DNS", "Reset DNS complet",
                                   "Vider cache Windows", "IP locale", "IP publique"}));
}

TEST(Window, GoTabSoundsOnceOnTheSameTabAndTwiceOnAnother) {
    test::AppHarness h;
    App& app = *h.app;
    // Connected before the first go_tab, so a change signal from either call is counted.
    QSignalSpy changed(app.nb, &QTabWidget::currentChanged);
    h.player->clear();
    // The home tab is already current: the tab widget emits no change, and one sound is left.
    // Moving to another page below gives one change and two sounds.
    app.go_tab(app.tab_home);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(h.player->played(), QStringList{"tab.wav"});

    // The test runs no event loop between this clear and the sound check, which keeps the timed
    // start-up sound out of the compared list.
    h.player->clear();
    int ran = 0;
    app.go_tab(app.tab_net, [&] { ++ran; });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(h.player->played(), (QStringList{"tab.wav", "tab.wav"}));
    EXPECT_EQ(app.nb->currentWidget(), app.tab_net);
    EXPECT_EQ(ran, 0) << "the action waits 120 ms";
    app.nb->setCurrentWidget(app.tab_home); // leaving the tab does not stop the action
    ASSERT_TRUE(test::wait_until([&] { return ran == 1; }, std::chrono::seconds(5)));
    // 200 ms is longer than the action's 120 ms delay, so a second, repeated run would have been
    // counted by now.
    QTest::qWait(200);
    EXPECT_EQ(ran, 1);
}

TEST(Window, WebsiteButtonOpensTheSiteWithAClick) {
    test::AppHarness h;
    h.player->clear();
    QTest::mouseClick(h.app->site_button, Qt::LeftButton);
    // Comparing whole lists also catches a second opening or an extra sound from the same click.
    EXPECT_EQ(h.opened_urls, QList<QUrl>{QUrl("https://www.norvane-creations.fr/")});
    EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
    EXPECT_EQ(h.app->nb->currentWidget(), h.app->tab_home);
}

TEST(Window, ClosingWhileAJobSleepsEndsTheProcessPromptly) {
    QProcess probe;
    probe.start(NDF_CLOSE_PROBE, {});
    ASSERT_TRUE(probe.waitForStarted(10000));
    // The probe's job sleeps for 60 s; the window closes after 300 ms.
    ASSERT_TRUE(probe.waitForFinished(15000)) << "the process waited for its job";
    // Checked before the exit code, which has a meaning only after a normal exit.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
}

TEST(Window, TabLeavesThePanesTheProgramWritesButTypesIntoTheReport) {
    test::AppHarness h;
    App& app = *h.app;
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    const struct {
        QWidget* tab;
        QPlainTextEdit* pane;
        bool tab_leaves;
    } cases[] = {
        {app.tab_net, app.output, true},
        {app.tab_info, app.info_text, true},
        {app.tab_tools, app.pwd_list, true},
        {app.tab_report, app.report_text, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane->accessibleName().toStdString());
        app.nb->setCurrentWidget(c.tab);
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            // Set again for each key, since the Tab of the first round may have moved the focus
            // elsewhere.
            c.pane->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(
                test::wait_until([&] { return c.pane->hasFocus(); }, std::chrono::seconds(5)));
            const QString before = c.pane->toPlainText();
            // Shift goes with Backtab, as a real keyboard sends it.
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            if (c.tab_leaves) {
                EXPECT_FALSE(c.pane->hasFocus());
                EXPECT_EQ(c.pane->toPlainText(), before);
            } else if (key == Qt::Key_Tab) {
                EXPECT_TRUE(c.pane->hasFocus());
                // The tab character goes in at the cursor. With the pane empty at the start,
                // `before` is "" and the text becomes a single tab.
                EXPECT_EQ(c.pane->toPlainText(), before + "\t");
            }
        }
    }
}

TEST(Window, IsExposedAsAWindowNamedByItsTitle) {
    test::AppHarness h;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(h.app.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Window);
    EXPECT_EQ(a->text(QAccessible::Name), "Norvane Diduviz Free 2.2.2");
}

namespace {

using test::button;

// The focus arrives from the keyboard: Tab away from the widget and Shift+Tab back to it.
void keyboard_focus(QWidget* target) {
    // This focus has no keyboard reason; the one that counts comes from Shift+Tab below. The
    // target has to give up the focus on Tab: the report pane would take a tab character instead
    // and stay focused.
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
}

QColor pixel(QWidget* w, QPoint at) {
    // The point is in the widget's own coordinates and matches an image pixel at a scale factor of
    // 1; at 2 the grabbed image has twice the pixels each way.
    return w->grab().toImage().pixelColor(at);
}

} // namespace

TEST(Window, KeyboardFocusDrawsARingInsideButtonsAndTabsWithoutResizingThem) {
    test::AppHarness h;
    App& app = *h.app;
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    const struct {
        QWidget* tab;
        QPushButton* button;
        const char* colour;
    } cases[] = {
        {app.tab_home, button(app.tab_home, "Nettoyage Windows"), "#16c784"},
        {app.tab_home, app.site_button, "#ff8a00"},
        {app.tab_net, button(app.tab_net, "Vider cache DNS"), "#1266f1"},
        {app.tab_report, button(app.tab_report, "Enregistrer TXT"), "#ff8a00"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.button, nullptr);
        SCOPED_TRACE(c.button->text().toStdString());
        // The page is made current before the size is read, since the layout of a hidden page may
        // not have run yet.
        app.nb->setCurrentWidget(c.tab);
        const QSize size = c.button->size();
        // Half-way down the left side, clear of the corners: a button 36 px high is probed at (1,
        // 18) for the ring and (2, 18) for the line inside it.
        const QPoint edge(1, size.height() / 2), inner(2, size.height() / 2);
        // Showing the window may already have given this button the focus, and then it has no
        // plain edge to compare.
        if (!c.button->hasFocus()) {
            EXPECT_EQ(pixel(c.button, edge), QColor(c.colour));
        }
        keyboard_focus(c.button);
        ASSERT_TRUE(c.button->hasFocus());
        EXPECT_EQ(pixel(c.button, edge), QColor("#eaf2ff"));
        EXPECT_EQ(pixel(c.button, inner), QColor("#07101f")) << "the line between ring and fill";
        EXPECT_EQ(c.button->size(), size);
    }
    QTabBar* bar = app.nb->tabBar();
    app.nb->setCurrentWidget(app.tab_home);
    const QRect tab = bar->tabRect(bar->currentIndex());
    const QSize bar_size = bar->size();
    keyboard_focus(bar);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_EQ(pixel(bar, tab.topLeft() + QPoint(1, tab.height() / 2)), QColor("#eaf2ff"));
    EXPECT_EQ(bar->size(), bar_size);
}

TEST(Window, EntriesPanesAndTheCheckBoxGetTheRingJustOutsideThem) {
    test::AppHarness h;
    App& app = *h.app;
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    const struct {
        QWidget* tab;
        QWidget* widget;
    } cases[] = {
        {app.tab_tools, app.service},
        {app.tab_tools, app.length},
        {app.tab_net, app.output},
        {app.tab_home, app.sound_toggle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget->metaObject()->className());
        app.nb->setCurrentWidget(c.tab);
        const QRect geometry = c.widget->geometry();
        keyboard_focus(c.widget);
        QFocusFrame* frame = app.findChild<QFocusFrame*>();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(test::wait_until([&] { return frame->isVisible(); }, std::chrono::seconds(5)));
        // The frame is a sibling of the widget, so both geometries use the same parent coordinates
        // and can be compared directly.
        EXPECT_EQ(frame->parentWidget(), c.widget->parentWidget());
        // Two pixels more on each side: a widget at (10, 10) of 100 by 30 gets a frame at (8, 8)
        // of 104 by 34.
        EXPECT_EQ(frame->geometry(), geometry.adjusted(-2, -2, 2, 2));
        EXPECT_EQ(frame->grab().toImage().pixelColor(0, 0), QColor("#eaf2ff"));
        EXPECT_EQ(c.widget->geometry(), geometry);
    }
    app.report_text->setFocus(Qt::MouseFocusReason);
    app.nb->setCurrentWidget(app.tab_home);
    // A hidden tab bar would not take the focus, and the check on the frame would then say nothing
    // about the tabs.
    ASSERT_TRUE(app.nb->tabBar()->isVisible());
    app.nb->tabBar()->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(app.findChild<QFocusFrame*>()->isVisible()) << "the tabs have their own ring";
}

TEST(Window, SoundToggleLabelOnBgAndItsBoxUnchangedWhilePressed) {
    test::AppHarness h;
    App& app = *h.app;
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    QCheckBox* toggle = app.sound_toggle;
    const QImage idle = toggle->grab().toImage();
    EXPECT_EQ(idle.pixelColor(idle.width() - 1, 1), QColor("#07101f")) << "the label stands on BG";
    QStyleOptionButton opt;
    opt.initFrom(toggle);
    // The style itself is asked where it puts the box, so the probes below follow it if the style
    // or font moves it.
    const QRect box = toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, toggle);
    // A point inside the box near its lower left corner: for a 16 by 16 box at (0, 4), bottom() is
    // 19 and the pixel is (3, 17).
    EXPECT_EQ(idle.pixelColor(box.left() + 3, box.bottom() - 2), QColor("#111d33"));
    QTest::mousePress(toggle, Qt::LeftButton, {}, box.center());
    EXPECT_EQ(toggle->grab().toImage(), idle) << "pressing changes no colour";
    QTest::mouseRelease(toggle, Qt::LeftButton, {}, box.center());
    // The box starts checked and a check box toggles on release, so one full click leaves it off.
    EXPECT_FALSE(toggle->isChecked());
}
