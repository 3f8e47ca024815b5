// The Cleaning page and the two buttons that start the cleaner.
#include "system/fixture_tree.h"
#include "ui/look.h"

#include "support/app_harness.h"
#include "ui/palette.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;

namespace {

// Points TMPDIR and HOME at fixture folders for one test, as the cleaner reads them per click.
class ScopedTempEnv {
public:
    // The old values are copied in the initialiser list, so they are saved before the body
    // overwrites the variables.
    ScopedTempEnv(const QString& tmp, const QString& home)
        : old_tmp_(qgetenv("TMPDIR")), old_home_(qgetenv("HOME")) {
        qputenv("TMPDIR", fs(tmp));
        qputenv("HOME", fs(home));
    }
    // Runs on an early return from a failed ASSERT too, so the next test does not inherit paths
    // into this one's scratch folder.
    ~ScopedTempEnv() {
        qputenv("TMPDIR", old_tmp_);
        qputenv("HOME", old_home_);
    }

private:
    QByteArray old_tmp_, old_home_;
};

// Whether a button's clicks reach a command, without clicking the ones that run commands.
bool is_connected(QPushButton* b) {
    // Looked up on the first call and reused, as the signal's description is the same for every
    // button.
    static const QMetaMethod clicked = QMetaMethod::fromSignal(&QPushButton::clicked);
    // isSignalConnected is protected in QObject. The using-declaration makes it public in Peek so
    // that its address can be taken; no Peek object is ever made.
    struct Peek : QPushButton {
        using QObject::isSignalConnected;
    };
    // A pointer to QObject's own member, reached through Peek: no cast of the button.
    bool (QObject::*connected)(const QMetaMethod&) const = &Peek::isSignalConnected;
    // True as soon as anything at all is connected to clicked; it does not tell which slot would
    // run.
    return (b->*connected)(clicked);
}

} // namespace

// Compares the page with exact pixel distances, so a change of margin, padding or font in the page
// has to be followed here.
TEST(CleanPage, CardDescriptionAndButtonsAsLaidOut) {
    AppHarness h;
    App& app = *h.app;
    app.show();
    // The page must be the current tab before anything is measured: a tab widget shows only that
    // page, and a hidden one may not have its final geometry.
    app.nb->setCurrentWidget(app.tab_clean);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    // The offscreen screen is narrower than the first size, so the window shrinks to fit it;
    // the five buttons stand on one line at 1100 × 720.
    app.resize(1100, 720);
    // Runs the event loop so that the resize and the new layout are done before positions are
    // read.
    QTest::qWait(50);

    const QList<QFrame*> cards = app.tab_clean->findChildren<QFrame*>("card");
    ASSERT_EQ(cards.size(), 2);
    QFrame* box = cards.first();
    EXPECT_EQ(cards[1]->findChild<QLabel*>("card_title")->text(), "Dernier nettoyage");
    // QRect::bottom() is top + height - 1, hence the + 1. A first card at 18 with height 200 has
    // its bottom at 217, so the second must start at 217 + 1 + 18 = 236.
    EXPECT_EQ(cards[1]->geometry().top(), box->geometry().bottom() + 1 + 18);
    EXPECT_EQ(cards[1]->geometry().left(), 18);
    EXPECT_EQ(cards[1]->width(), box->width());
    EXPECT_EQ(box->findChild<QLabel*>("card_title")->text(), "Nettoyage Windows sécurisé");
    EXPECT_EQ(box->geometry().topLeft(), QPoint(18, 18));
    // 36 is the 18 px margin taken once on the left and once on the right.
    EXPECT_EQ(box->width(), app.tab_clean->width() - 36);

    auto* d = box->findChild<QLabel*>("clean_description");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->text(), "Nettoie uniquement les caches temporaires accessibles sans "
                         "administrateur. Les fichiers verrouillés sont ignorés.");
    EXPECT_FALSE(d->wordWrap());
    EXPECT_EQ(d->font().pointSize(), 11);
    EXPECT_TRUE(look_of(d).contains(MUTED));
    // Margins count from the card's inner edge, where its title stands.
    const int inner = box->findChild<QLabel*>("card_title")->mapTo(box, QPoint(0, 0)).x();
    EXPECT_EQ(d->mapTo(box, QPoint(0, 0)).x(), inner + 16);
    EXPECT_EQ(d->height(), d->sizeHint().height()) << "one line";

    // Listed in the order in which the buttons were added to the page, since the loop below pairs
    // the two lists by index.
    const struct {
        const char* label;
        QString colour;
    } expected[] = {{"Vider cache temporaire Windows", BLUE},
                    {"Vider cache DNS", BLUE},
                    {"Reset DNS complet", ORANGE},
                    {"Rapport nettoyage", BLUE},
                    {"Aperçu du nettoyage", BLUE}};
    const QList<QPushButton*> buttons = app.tab_clean->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 5);
    // A new button has no connections, so the probe must answer false for it; otherwise the true
    // answers below would prove nothing.
    QPushButton unconnected;
    ASSERT_FALSE(is_connected(&unconnected)) << "the probe itself";
    int right_of_previous = -1;
    for (int i = 0; i < 5; ++i) {
        QPushButton* b = buttons[i];
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(b->text(), expected[i].label);
        EXPECT_TRUE(look_of(b).contains("background: " + expected[i].colour));
        EXPECT_TRUE(look_of(b).contains("padding: 9px 14px"));
        EXPECT_TRUE(b->isFlat());
        EXPECT_TRUE(is_connected(b));
        // Mapped to the card, so the figures hold whatever containers lie between it and the
        // button.
        const QPoint at = b->mapTo(box, QPoint(0, 0));
        // The first button is measured from the card's inner edge, the others from the end of
        // their neighbour: one that ends at 240 puts the next at 252.
        if (i == 0)
            EXPECT_EQ(at.x(), inner + 16 + 6);
        else
            EXPECT_EQ(at.x() - right_of_previous, 12) << "6 px each side";
        // Mapping the point (0, height) gives the first row under the description, and the buttons
        // start 12 px below that.
        EXPECT_EQ(at.y(), d->mapTo(box, QPoint(0, d->height())).y() + 12);
        // What remains under a button is 18 px plus the inset measured on the left, taken to be
        // the same at the bottom.
        EXPECT_EQ(box->height() - (at.y() + b->height()), 18 + inner);
        right_of_previous = at.x() + b->width();
    }
}

TEST(CleanPage, AtTheMinimumSizeNoButtonIsCut) {
    AppHarness h;
    App& app = *h.app;
    app.show();
    app.nb->setCurrentWidget(app.tab_clean);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    // The same window goes from the larger size to the smaller, so the second pass also tests a
    // layout that has to shrink.
    for (const QSize size : {QSize(1100, 720), QSize(980, 620)}) {
        SCOPED_TRACE(size.width());
        app.resize(size);
        QTest::qWait(50);
        QFrame* box = app.tab_clean->findChildren<QFrame*>("card").first();
        for (QPushButton* b : app.tab_clean->findChildren<QPushButton*>()) {
            SCOPED_TRACE(b->text().toStdString());
            // Equal to the size hint means neither squeezed, which would cut the label, nor
            // stretched.
            EXPECT_EQ(b->size(), b->sizeHint());
            const QRect r(b->mapTo(box, QPoint(0, 0)), b->size());
            EXPECT_TRUE(box->rect().contains(r));
        }
    }
}

TEST(CleanPage, BothCleanButtonsEmptyTheFoldersWithoutChangingTab) {
    AppHarness h;
    ASSERT_TRUE(h.settle_first_info()); // its lines must not land between the cleaning's
    App& app = *h.app;
    ScratchDir s;
    const QString tmp = s.file("tmp"), home = s.file("home");
    make_dir(tmp);
    make_dir(home);
    // Declared after the scratch folder and so destroyed before it: the variables are put back
    // while the folders still exist.
    ScopedTempEnv env(tmp, home);

    // Two buttons on different pages that must give the same console text, sounds and result.
    const struct {
        QWidget* page;
        const char* label;
    } cases[] = {{app.tab_clean, "Vider cache temporaire Windows"},
                 {app.tab_net, "Vider cache Windows"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        // Made again in each pass, because the previous cleaning removed it.
        make_dir(tmp + "/cache");
        ASSERT_TRUE(make_file(tmp + "/cache/old.bin", 2048));
        // The console is compared whole and the sounds are counted, so both must hold nothing from
        // before this click.
        app.output->clear();
        h.player->clear();
        QPushButton* b = button(k.page, k.label);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(h.settle());
        // One file and one folder: cache counts, while tmp is emptied but stays and is not
        // counted. The 2048 bytes are about 0.002 Mo and print as 0.0.
        EXPECT_EQ(h.console(), "\n=== Nettoyage cache Windows ===\nAnalyse : " + tmp +
                                   "\nFichiers supprimés : 1\nDossiers supprimés : 1\n"
                                   "Espace libéré estimé : 0.0 Mo\nIgnorés/verrouillés : 0\n");
        EXPECT_EQ(h.player->played().first(), "click.wav");
        EXPECT_EQ(h.player->count("success.wav"), 1);
        // No tab is chosen in this test, so the home tab must still be the current one even though
        // the button sits on another page.
        EXPECT_EQ(app.nb->currentWidget(), app.tab_home);
        EXPECT_FALSE(present(tmp + "/cache"));
        EXPECT_TRUE(present(tmp));
    }
}

TEST(CleanPage, FallenBackVaultSurvivesTheButton) {
    AppHarness h;
    ScratchDir s;
    const QString tmp = s.file("tmp"), home = s.file("home");
    make_dir(tmp);
    make_dir(home);
    make_dir(home + "/AppData");
    ScopedTempEnv env(tmp, home);
    // A copy, so the values to put back do not change when set_folders is called.
    const Folders saved = folders();
    Folders f = saved;
    // The program's own folders are placed inside the very folder about to be emptied.
    f.user_dir = tmp + "/Norvane Diduviz Free";
    f.data_dir = f.user_dir + "/data";
    f.db_path = f.data_dir + "/passwords.db";
    f.fell_back = true;
    make_dir(f.user_dir);
    make_dir(f.data_dir);
    ASSERT_TRUE(make_file(f.db_path, 4096));
    // Something ordinary beside the vault: its removal shows that the cleaner did run there.
    ASSERT_TRUE(make_file(tmp + "/junk", 1));
    set_folders(f);

    QTest::mouseClick(button(h.app->tab_clean, "Vider cache temporaire Windows"), Qt::LeftButton);
    // Kept in a variable instead of asserted at once: a failed ASSERT leaves the test, and the
    // changed folders would stay set for the tests after it.
    const bool settled = h.settle();
    set_folders(saved);
    ASSERT_TRUE(settled);
    EXPECT_TRUE(present(f.db_path));
    EXPECT_FALSE(present(tmp + "/junk"));
    EXPECT_TRUE(present(home + "/AppData")) << "not a target: only AppData/Local/Temp is";
}

TEST(CleanPage, AWrongTemporaryFolderIsRefusedInTheConsole) {
    AppHarness h;
    ASSERT_TRUE(h.settle_first_info()); // its lines must not land between the cleaning's
    ScratchDir s;
    const QString home = s.file("home");
    make_dir(home);
    ASSERT_TRUE(make_file(home + "/.bashrc", 10));
    const Folders& f = folders();
    // A file in the data folder whose survival shows that a refused folder was not touched.
    ASSERT_TRUE(make_file(f.data_dir + "/probe.bin", 10));
    const struct {
        QString tmp;
        QString reason;
    } cases[] = {
        {home, "c’est le dossier personnel de l’utilisateur"},
        {f.data_dir, "il fait partie des dossiers du programme"},
        {f.user_dir, "il fait partie des dossiers du programme"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tmp.toStdString());
        // Made inside the loop, so each case puts the environment back before the next one sets
        // its own.
        ScopedTempEnv env(k.tmp, home);
        h.app->output->clear();
        QTest::mouseClick(button(h.app->tab_clean, "Vider cache temporaire Windows"),
                          Qt::LeftButton);
        ASSERT_TRUE(h.settle());
        // A refusal takes the place of the walk only: the four summary lines still follow it, all
        // at zero.
        EXPECT_EQ(h.console(), "\n=== Nettoyage cache Windows ===\nAnalyse : " + k.tmp +
                                   "\nDossier refusé : " + k.reason +
                                   "\nFichiers supprimés : 0\nDossiers supprimés : 0\n"
                                   "Espace libéré estimé : 0.0 Mo\nIgnorés/verrouillés : 0\n");
        EXPECT_TRUE(present(home + "/.bashrc"));
        EXPECT_TRUE(present(f.data_dir + "/probe.bin"));
    }
    ::unlink(fs(f.data_dir + "/probe.bin").constData());
}
