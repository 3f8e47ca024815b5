/*
 * Drives the home page of a real window built by the test harness and checks its texts, its row of
 * shortcut buttons and what a click on each leads to. The tests find the buttons by object name or
 * by label, click them with QTest, then compare the current tab, the sounds the harness player
 * recorded and the addresses it was asked to open. Each test clears the recorded sounds just
 * before its click, so the expected lists hold only what the click caused.
 */
#include "support/app_harness.h"
#include "ui/look.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace ndf;

namespace {
QList<QPushButton*> shortcuts(App& app) {
    return app.tab_home->findChildren<QPushButton*>("home_shortcut");
}
// The shortcut by its label; null when the page has none of that name.
QPushButton* shortcut(App& app, const QString& label) {
    for (QPushButton* b : shortcuts(app))
        if (b->text() == label) return b;
    return nullptr;
}
} // namespace

TEST(Home, CardDescriptionAndFiveShortcutsInOneRowWithTheirGaps) {
    test::AppHarness h;
    App& app = *h.app;
    app.show();
    QCoreApplication::processEvents();
    QStringList titles;
    for (QLabel* l : app.tab_home->findChildren<QLabel*>())
        titles << l->text();
    // QStringList::contains compares whole strings, so one label must hold exactly this text.
    EXPECT_TRUE(titles.contains("Bienvenue"));
    EXPECT_TRUE(titles.contains("Boîte à outils gratuite pour Windows : Internet, ping, DNS, "
                                "rapports et mots de passe."));
    const QList<QPushButton*> b = shortcuts(app);
    // Stops the test here on another count, since the loops below index five buttons without
    // checking.
    ASSERT_EQ(b.size(), 5);
    const QStringList labels = {"Nettoyage Windows", "Infos PC", "Test Internet réel",
                                "Rapport diagnostic", "Centre Norvane Créations"};
    const QStringList colours = {"#16c784", "#1266f1", "#1266f1", "#1266f1", "#ff8a00"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b[i]->text(), labels[i]);
        EXPECT_TRUE(look_of(b[i]).contains(colours[i])) << i;
    }
    // At the smallest window the row still fits on one line with its gaps.
    app.resize(app.minimumSize());
    // Lets the layout take the new size before positions are read.
    QCoreApplication::processEvents();
    const int gaps[] = {16, 8, 16, 16};
    for (int i = 0; i < 4; ++i) {
        // QRect::right() is left + width - 1, hence the extra 1: a button at 100 of width 50 ends
        // at 149, and a next one at 166 leaves 16.
        EXPECT_EQ(b[i + 1]->geometry().left() - b[i]->geometry().right() - 1, gaps[i]) << i;
        EXPECT_EQ(b[i + 1]->geometry().top(), b[0]->geometry().top());
    }
    // Mapped to the window because geometry() is relative to the parent widget.
    EXPECT_LE(b[4]->mapTo(&app, QPoint(b[4]->width(), 0)).x(), app.width());
}

TEST(Home, ShortcutSelectsItsTabWithClickAndTwoTabSounds) {
    test::AppHarness h;
    App& app = *h.app;
    struct Case {
        const char* label;
        QWidget* tab;
    } cases[] = {{"Nettoyage Windows", app.tab_clean},
                 {"Infos PC", app.tab_info},
                 {"Test Internet réel", app.tab_net},
                 {"Rapport diagnostic", app.tab_report}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app.nb->setCurrentWidget(app.tab_home);
        h.player->clear();
        QPushButton* b = shortcut(app, c.label);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(app.nb->currentWidget(), c.tab);
        EXPECT_EQ(h.player->played(), (QStringList{"click.wav", "tab.wav", "tab.wav"}));
    }
    ASSERT_TRUE(h.settle());
}

TEST(Home, SiteShortcutOpensTheSiteAndKeepsTheTab) {
    test::AppHarness h;
    h.player->clear();
    QPushButton* site = shortcut(*h.app, "Centre Norvane Créations");
    ASSERT_NE(site, nullptr);
    QTest::mouseClick(site, Qt::LeftButton);
    EXPECT_EQ(h.opened_urls, QList<QUrl>{QUrl("https://www.norvane-creations.fr/")});
    EXPECT_EQ(h.app->nb->currentWidget(), h.app->tab_home);
    EXPECT_EQ(h.player->played(), QStringList{"click.wav"});
}

TEST(Home, WithSoundOffAShortcutStillChangesTheTabSilently) {
    test::AppHarness h;
    // Switched off before the clear, so a sound made by the toggle itself would not count.
    h.app->sound_toggle->setChecked(false);
    h.player->clear();
    QPushButton* info = shortcut(*h.app, "Infos PC");
    ASSERT_NE(info, nullptr);
    QTest::mouseClick(info, Qt::LeftButton);
    EXPECT_EQ(h.app->nb->currentWidget(), h.app->tab_info);
    EXPECT_TRUE(h.player->played().isEmpty());
    ASSERT_TRUE(h.settle());
}
