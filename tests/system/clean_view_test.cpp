// The Cleaning page as it shows at the window's minimum size after a preview, and the
// « Dernier nettoyage » card as a keyboard and a screen-reader user meet it.
#include "system/clean_card.h"
#include "system/fixture_tree.h"

#include "support/app_harness.h"
#include "support/paint_watch.h"
#include "support/test_env.h"
#include "ui/palette.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace ndf;
using namespace ndf::test;

namespace {

// A window after a preview of a temporary folder of the fixture's own, whose name is long
// enough to be cut on screen.
class AfterPreview : public ::testing::Test {
protected:
    AppHarness h;
    App& app = *h.app;
    ScratchDir s;
    const QString tmp = s.file("tmp-" + QString(90, 'x'));
    QByteArray old_tmp = qgetenv("TMPDIR"), old_home = qgetenv("HOME");

    AfterPreview() {
        make_dir(tmp);
        make_dir(s.file("home"));
        make_file(tmp + "/top.bin", 10);
        qputenv("TMPDIR", fs(tmp));
        qputenv("HOME", fs(s.file("home")));
    }
    ~AfterPreview() override {
        qputenv("TMPDIR", old_tmp);
        qputenv("HOME", old_home);
    }
    void SetUp() override {
        ASSERT_TRUE(h.settle_first_info());
        app.show();
        app.nb->setCurrentWidget(app.tab_clean);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
        app.resize(980, 620);
        QPushButton* preview = button(app.tab_clean, "Aperçu du nettoyage");
        ASSERT_NE(preview, nullptr);
        QTest::mouseClick(preview, Qt::LeftButton);
        ASSERT_TRUE(h.settle());
        QTest::qWait(50); // the card's figures arrive through the event loop
        card = app.tab_clean->findChild<CleanCard*>("clean_last");
        ASSERT_NE(card, nullptr);
        ASSERT_FALSE(card->busy());
    }
    CleanCard* card = nullptr;
};

// The texts a screen reader finds under `iface` that it would read (visible ones), in the
// order of the tree, depth first.
void visible_texts(QAccessibleInterface* iface, QStringList& out) {
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* c = iface->child(i);
        if (!c || c->state().invisible) continue;
        if (c->role() == QAccessible::StaticText) out.append(c->text(QAccessible::Name));
        visible_texts(c, out);
    }
}

bool all_of_colour(const QImage& img, const QRect& r, const QColor& colour) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixelColor(x, y) != colour) return false;
    return true;
}

} // namespace

// 980 × 620: the five buttons on one row, whole, the card below them and its table whole,
// without a scroll bar.
TEST_F(AfterPreview, AtTheMinimumSizeTheFiveButtonsStandOnOneRow) {
    const QList<QPushButton*> buttons = app.tab_clean->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 5);
    QWidget* row = buttons[0]->parentWidget();
    for (QPushButton* b : buttons) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_EQ(b->y(), buttons[0]->y()) << "one row";
        EXPECT_EQ(b->size(), b->sizeHint()) << "not squeezed";
        EXPECT_TRUE(row->rect().contains(b->geometry())) << "not cut";
    }
    auto* scroll = app.tab_clean->findChild<QScrollArea*>("page_scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the card's table fits";
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    const QRect card_rect(card->mapTo(app.tab_clean, QPoint(0, 0)), card->size());
    EXPECT_TRUE(app.tab_clean->rect().contains(card_rect));
    EXPECT_GT(card_rect.top(), row->mapTo(app.tab_clean, QPoint(0, row->height())).y());
}

// Reached with Tab, the card shows the 2 px ring of TEXT the buttons show, on all four sides,
// and nothing of it without the focus.
TEST_F(AfterPreview, TheCardsFocusIsTheTwoPixelRingOfEveryStop) {
    const QColor ring(TEXT), card_colour(CARD);
    app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    const QImage before = card->grab().toImage();
    test::PaintWatch paints(card);
    card->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(card->hasFocus());
    EXPECT_TRUE(test::wait_until([&] { return paints.count > 0; }, std::chrono::seconds(5)))
        << "the ring is drawn as the focus arrives";
    const QImage focused = card->grab().toImage();
    const int w = focused.width(), hgt = focused.height();
    const QRect sides[] = {{0, 0, w, 2}, {0, hgt - 2, w, 2}, {0, 0, 2, hgt}, {w - 2, 0, 2, hgt}};
    for (const QRect& side : sides) {
        EXPECT_TRUE(all_of_colour(focused, side, ring)) << side.x() << "," << side.y();
        EXPECT_TRUE(all_of_colour(before, side, card_colour)) << side.x() << "," << side.y();
    }
    // Two pixels, not more: the third line in from each side is the card's own.
    EXPECT_EQ(focused.pixelColor(w / 2, 2), card_colour);
    EXPECT_EQ(focused.pixelColor(2, hgt / 2), card_colour);
    EXPECT_EQ(focused.pixelColor(w - 3, hgt / 2), card_colour);
    EXPECT_EQ(focused.pixelColor(w / 2, hgt - 3), card_colour);
    const int painted = paints.count;
    card->clearFocus();
    EXPECT_TRUE(test::wait_until([&] { return paints.count > painted; }, std::chrono::seconds(5)))
        << "and taken away as it goes";
}

// A screen reader finds each row as text among the card's children, in reading order: the
// whole path where the screen cuts it, and each figure with its column's title.
TEST_F(AfterPreview, ScreenReadersFindEachRowAsTextChildren) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(iface, nullptr);
    QStringList texts;
    visible_texts(iface, texts);
    const QStringList rows = {"Dossier",
                              "Fichiers à supprimer",
                              "Dossiers à supprimer",
                              "Mo à libérer",
                              "Ignorés/verrouillés",
                              tmp,
                              "Fichiers à supprimer : 1",
                              "Dossiers à supprimer : 0",
                              "Mo à libérer : 0.0",
                              "Ignorés/verrouillés : 0",
                              "Total",
                              "Fichiers à supprimer : 1",
                              "Dossiers à supprimer : 0",
                              "Mo à libérer : 0.0",
                              "Ignorés/verrouillés : 0"};
    const qsizetype at = texts.indexOf("Dossier");
    ASSERT_GE(at, 0) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.mid(at, rows.size()), rows) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(tmp + "/top.bin"));
    bool cut_on_screen = false;
    for (QLabel* l : card->findChildren<QLabel*>())
        if (l->toolTip() == tmp && l->text().contains(QChar(0x2026))) cut_on_screen = true;
    EXPECT_TRUE(cut_on_screen) << "the path is long enough to be cut on screen";
    EXPECT_EQ(texts.first(),
              "Analyse terminée (aucune suppression) : ce qu’un nettoyage supprimerait "
              "maintenant.");
}
