// What the eye and the screen reader get: the buttons' hover and pressed looks, the edges of
// the entries and of the sound toggle's box, and names without decorative emoji. None of it
// may move or resize a widget.
#include "app/home_shortcuts.h"
#include "support/app_harness.h"
#include "ui/look.h"
#include "ui/palette.h"
#include "ui/widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace ndf;

namespace {

using test::button;

// The place in the window of every widget on show (hidden tabs are laid out when shown).
std::map<QWidget*, QRect> layout_of(QWidget* window) {
    // Places are taken in window coordinates with mapTo, so a parent that shifts shows up in its
    // children as well, even if their place inside it is the same. The keys are bare pointers: a
    // layout is only good for comparison while the widgets it was taken from live.
    std::map<QWidget*, QRect> out;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && !w->inherits("QFocusFrame")) // the ring follows the focus
            out[w] = QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    return out;
}

// Takes the layout afresh and holds it against the earlier one. A widget that has appeared since
// has no entry in `before` and counts as moved; one that has been hidden since goes unnoticed, as
// the loop runs over what is on show now. ADD_FAILURE does not stop the test, so one run names all
// the widgets that moved.
int moved_widgets(const std::map<QWidget*, QRect>& before, QWidget* window) {
    int moved = 0;
    for (const auto& [w, r] : layout_of(window)) {
        const auto it = before.find(w);
        if (it == before.end() || it->second != r) {
            ADD_FAILURE() << w->metaObject()->className() << " " << w->objectName().toStdString()
                          << " moved or changed size";
            ++moved;
        }
    }
    return moved;
}

// Cuts one pixel off each side, where the hover edge is drawn: a 100 × 30 picture gives the 98 ×
// 28 within it.
QImage inner(const QImage& image) {
    return image.copy(image.rect().adjusted(1, 1, -1, -1));
}

// Owns the harness, so the window lives as long as the test's local object, and hands it over
// shown, active and settled, ready for pictures and places to be compared.
struct Shown {
    test::AppHarness h;
    Shown() {
        h.app->show();
        // EXPECT and not ASSERT: an ASSERT returns from the function on failure, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(h.app.get()));
        // The first size is settled once the window is on screen; compare after that.
        QTest::qWait(100);
    }
};

} // namespace

// The window's one sheet draws and sizes every look exactly as a sheet of the widget's own
// drew it, page by page: each widget is grabbed, then given its look as its own sheet again.
TEST(Look, TheWindowsSheetDrawsEveryLookAsTheWidgetsOwnSheetDid) {
    Shown s;
    App& app = *s.h.app;
    int compared = 0;
    for (int tab = 0; tab < app.nb->count(); ++tab) {
        // Only the current page's widgets pass isVisible below, so each tab has to be opened in
        // turn to have its widgets compared.
        app.nb->setCurrentIndex(tab);
        QTest::qWait(50);
        for (QWidget* w : app.findChildren<QWidget*>()) {
            if (!w->isVisible() || !w->property(LOOK_PROPERTY).isValid()) continue;
            SCOPED_TRACE(testing::Message()
                         << "tab " << tab + 1 << " " << w->metaObject()->className() << " "
                         << w->accessibleName().toStdString());
            const QVariant look = w->property(LOOK_PROPERTY);
            // Read, like the property's value, before the property is cleared. An empty sheet here
            // would leave nothing to compare with, so it ends the test.
            const QString own = look_of(w);
            ASSERT_FALSE(own.isEmpty());
            const QImage by_window = w->grab().toImage();
            const QSize hint = w->sizeHint();
            // The property goes before the sheet is set: changing a dynamic property does not
            // restyle a widget in Qt, while setStyleSheet does, and so takes in both changes at
            // once.
            w->setProperty(LOOK_PROPERTY, QVariant());
            w->setStyleSheet(own);
            EXPECT_EQ(w->sizeHint(), hint);
            EXPECT_EQ(w->grab().toImage(), by_window);
            // Put back in the same order, so that clearing the sheet restyles the widget by its
            // property. It has to be undone before the next widget, because a sheet set on a
            // parent also reaches its children, and the last loop expects no sheet to be left.
            w->setProperty(LOOK_PROPERTY, look);
            w->setStyleSheet(QString());
            ++compared;
        }
    }
    // Guards against an empty success: if the property were not found, the loop would skip the
    // widgets and compare nothing.
    EXPECT_GT(compared, 60) << "every page's cards, labels, buttons, entries and panes";
    // No widget of the window carries a sheet of its own.
    for (QWidget* w : app.findChildren<QWidget*>())
        EXPECT_TRUE(w->styleSheet().isEmpty()) << w->metaObject()->className();
}

// Six buttons in three fill colours, on four pages. For each one the idle, hovered and pressed
// pictures are taken from the same widget in the same place, so that only the pointer's state
// differs between them.
TEST(Look, HoverShowsALighterEdgeInsideTheButtonAndPressingDarkensItsFill) {
    Shown s;
    App& app = *s.h.app;
    const struct {
        QWidget* tab;
        QPushButton* button;
        const char* fill;
    } cases[] = {
        {app.tab_home, app.site_button, "#ff8a00"},
        {app.tab_home, button(app.tab_home, "Centre Norvane Créations"), "#ff8a00"},
        {app.tab_home, button(app.tab_home, "Nettoyage Windows"), "#16c784"},
        {app.tab_net, button(app.tab_net, "Vider cache DNS"), "#1266f1"},
        {app.tab_tools, button(app.tab_tools, "Générer"), "#1266f1"},
        {app.tab_report, button(app.tab_report, "Enregistrer TXT"), "#ff8a00"},
    };
    for (const auto& c : cases) {
        // Has to come before the trace line, which reads the button's text.
        ASSERT_NE(c.button, nullptr);
        SCOPED_TRACE(c.button->text().toStdString());
        app.nb->setCurrentWidget(c.tab);
        QTest::qWait(20);
        QTest::mouseMove(&app, QPoint(2, app.height() - 2)); // the pointer off every button
        // The pointer may still be over the button of the case before. underMouse changes only
        // once the events have been handled, hence the wait before the idle picture.
        ASSERT_TRUE(test::wait_until([&] { return !c.button->underMouse(); }));
        const auto before = layout_of(&app);
        const QColor fill(c.fill);
        const QImage idle = c.button->grab().toImage();
        // Two neighbouring pixels halfway down the left side: on a button 30 px high, (0, 15) on
        // the edge and (1, 15) just inside it. They serve for the three pictures, which have the
        // same size.
        const QPoint edge(0, idle.height() / 2), in(1, idle.height() / 2);
        // At rest the outermost pixel has the fill's own colour: no edge is seen until the pointer
        // comes.
        EXPECT_EQ(idle.pixelColor(edge), fill);

        QTest::mouseMove(c.button, c.button->rect().center());
        ASSERT_TRUE(test::wait_until([&] { return c.button->underMouse(); }));
        const QImage hovered = c.button->grab().toImage();
        EXPECT_EQ(hovered.pixelColor(edge), hover_edge(fill));
        // The top right corner too: the edge runs round the button and its corners are square.
        EXPECT_EQ(hovered.pixelColor(QPoint(idle.width() - 1, 0)), hover_edge(fill));
        EXPECT_GT(contrast_ratio(hovered.pixelColor(edge), fill), 1.5);
        // With the outer ring cut off, hovered and idle must match pixel for pixel, so the edge is
        // one pixel wide and the label has not shifted.
        EXPECT_EQ(inner(hovered), inner(idle)) << "the fill and the label stay as they were";

        // Pressed: the darker fill alone, to the edge. Released off the button: no click.
        QTest::mousePress(c.button, Qt::LeftButton, {}, c.button->rect().center());
        const QImage pressed = c.button->grab().toImage();
        // darker(125) divides the brightness by 1.25, so the 255 of red in #ff8a00 becomes 204.
        // The comparison is made on 8-bit values with pixel() and rgb(), because QColor computes
        // in 16 bits and its equality would see remainders that a picture cannot hold.
        EXPECT_EQ(pressed.pixel(edge), fill.darker(125).rgb());
        EXPECT_EQ(pressed.pixel(in), fill.darker(125).rgb());
        QTest::mouseRelease(c.button, Qt::LeftButton, {}, QPoint(-4, -4));
        EXPECT_EQ(moved_widgets(before, &app), 0);
    }
    EXPECT_TRUE(s.h.opened_urls.isEmpty());
}

TEST(Look, TheFocusRingIsUnchangedUnderThePointer) {
    Shown s;
    App& app = *s.h.app;
    QPushButton* b = button(app.tab_home, "Infos PC");
    ASSERT_NE(b, nullptr);
    b->setFocus(Qt::OtherFocusReason);
    // Tab away and Backtab back, so that the button gets its focus from the keyboard and not from
    // the setFocus call above. The second key goes to whichever widget took the focus.
    QTest::keyClick(b, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(b->hasFocus());
    const QImage away = b->grab().toImage();
    QTest::mouseMove(b, b->rect().center());
    ASSERT_TRUE(test::wait_until([&] { return b->underMouse(); }));
    const QImage over = b->grab().toImage();
    // The ring's light line is in column 0, the very place where hovering draws its edge on a
    // button without the focus, and a dark line is in column 2. The comparison of whole pictures
    // below then covers the rest.
    EXPECT_EQ(over.pixelColor(0, over.height() / 2), QColor(TEXT));
    EXPECT_EQ(over.pixelColor(2, over.height() / 2), QColor(BG));
    EXPECT_EQ(over, away);
}

TEST(Look, EntriesShowAnEdgeOfAtLeastThreeToOneBrighterWithTheFocusAndKeepTheirSize) {
    Shown s;
    App& app = *s.h.app;
    app.nb->setCurrentWidget(app.tab_tools);
    QTest::qWait(50);
    // The edge lies between the card outside and the field's fill inside, so it has to stand out
    // from both.
    EXPECT_GE(contrast_ratio(QColor(FIELD_EDGE), QColor(CARD)), 3.0);
    EXPECT_GE(contrast_ratio(QColor(FIELD_EDGE), QColor(ENTRY_BG)), 3.0);
    EXPECT_GT(contrast_ratio(QColor(FIELD_EDGE_FOCUS), QColor(CARD)),
              contrast_ratio(QColor(FIELD_EDGE), QColor(CARD)));

    // The entries as they were before they had an edge: flat, 2 px of padding.
    QLineEdit flat;
    flat.setFrame(false);
    flat.setStyleSheet("QLineEdit { background: #0b1b34; color: white; border: none; "
                       "padding: 2px; }");
    // The focus is parked on the spin box so that the first entry is drawn idle. After that, each
    // entry is pictured before it takes the focus from the one before it.
    app.length->setFocus(Qt::OtherFocusReason);
    const auto before = layout_of(&app);
    for (QLineEdit* e : {app.service, app.username, app.pwd}) {
        SCOPED_TRACE(e->accessibleName().toStdString());
        // The edge and the padding together must take the room that the flat entry's 2 px of
        // padding took.
        EXPECT_EQ(e->sizeHint(), flat.sizeHint());
        const QImage idle = e->grab().toImage();
        const QPoint left(0, idle.height() / 2), top(idle.width() / 2, 0);
        EXPECT_EQ(idle.pixelColor(left), QColor(FIELD_EDGE));
        EXPECT_EQ(idle.pixelColor(top), QColor(FIELD_EDGE));
        // One pixel in, the fill has already begun: the edge is one pixel wide.
        EXPECT_EQ(idle.pixelColor(1, idle.height() / 2), QColor(ENTRY_BG));
        EXPECT_GE(contrast_ratio(idle.pixelColor(left), QColor(CARD)), 3.0);

        e->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::wait_until([&] { return e->hasFocus(); }, std::chrono::seconds(5)));
        const QImage focused = e->grab().toImage();
        EXPECT_EQ(focused.pixelColor(left), QColor(FIELD_EDGE_FOCUS));
        // The opposite corner, found with the idle picture's size: the brighter edge closes all
        // the way round and the entry has not grown.
        EXPECT_EQ(focused.pixelColor(QPoint(idle.width() - 1, idle.height() - 1)),
                  QColor(FIELD_EDGE_FOCUS));
    }
    EXPECT_EQ(moved_widgets(before, &app), 0);
    // The spin box keeps the toolkit's own look: no style sheet of its own.
    EXPECT_TRUE(look_of(app.length).isEmpty());
}

TEST(Look, TheSoundTogglesBoxHasAnEdgeOfThreeToOneOnTheHeaderAndKeepsItsCheckMark) {
    Shown s;
    QCheckBox* toggle = s.h.app->sound_toggle;
    EXPECT_GE(contrast_ratio(toggle->palette().color(QPalette::Mid), QColor(BG)), 3.0);
    QStyleOptionButton opt;
    // initFrom copies the toggle's rectangle and state, from which the style works out where it
    // puts the box. The result is in the toggle's own coordinates, as are the pixels of its
    // picture.
    opt.initFrom(toggle);
    const QRect box = toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, toggle);
    const QImage on = toggle->grab().toImage();
    // QRect's right() and bottom() are the last pixels inside: a box 13 px wide from 0 has its
    // right at 12. The four points therefore lie on the edge itself, one in the middle of each
    // side.
    for (const QPoint p :
         {QPoint(box.left(), box.center().y()), QPoint(box.right(), box.center().y()),
          QPoint(box.center().x(), box.top()), QPoint(box.center().x(), box.bottom())}) {
        EXPECT_EQ(on.pixelColor(p), QColor(FIELD_EDGE)) << p.x() << "," << p.y();
        // Row 0 of the same column stands for the header, which needs the box to start below the
        // top row; otherwise the edge would be compared with itself, for a ratio of 1.
        EXPECT_GE(contrast_ratio(on.pixelColor(p), on.pixelColor(p.x(), 0)), 3.0)
            << "against the header around it";
    }
    // A point near the lower left corner, inside the edge and clear of the check mark, shows the
    // box's fill.
    EXPECT_EQ(on.pixelColor(box.left() + 3, box.bottom() - 2), QColor(CARD));
    // The first picture counts on the toggle starting ticked. If it did not, the two pictures
    // would be alike and the last check would fail.
    toggle->setChecked(false);
    const QImage off = toggle->grab().toImage();
    EXPECT_EQ(off.pixelColor(box.left(), box.center().y()), QColor(FIELD_EDGE));
    // Two pixels are cut from each side, 13 × 13 becoming 9 × 9, so the difference has to come
    // from the mark and not from the edge.
    EXPECT_NE(on.copy(box.adjusted(2, 2, -2, -2)), off.copy(box.adjusted(2, 2, -2, -2)))
        << "ticked and unticked look different";
}

// The kit names the family it found once; what the eye gets must be what Qt matched the names
// with their fallbacks to, size by size, bold or not.
TEST(Fonts, TheKitsFontsAreDrawnAsTheNamesWithTheirFallbacksWere) {
    const auto listed = [](const QStringList& families, QFont::StyleHint hint, int size,
                           bool bold) {
        QFont f;
        f.setFamilies(families);
        f.setStyleHint(hint);
        f.setFixedPitch(hint == QFont::Monospace);
        f.setPointSize(size);
        f.setBold(bold);
        return f;
    };
    // The order matters: Qt takes the first family that is installed and turns to the style hint
    // when none is.
    const QStringList sans = {"Segoe UI", "Noto Sans", "DejaVu Sans", "Liberation Sans"};
    const QStringList mono = {"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"};
    const auto same = [](const QFont& kit, const QFont& old) {
        // QFontInfo tells of the font that was matched, not the one asked for, so a font naming
        // one family can equal a font naming four.
        const QFontInfo a(kit), b(old);
        EXPECT_EQ(a.family(), b.family());
        EXPECT_EQ(a.pointSize(), b.pointSize());
        EXPECT_EQ(a.weight(), b.weight());
        EXPECT_EQ(a.fixedPitch(), b.fixedPitch());
    };
    for (int size : {9, 10, 11, 12, 14, 25})
        for (bool bold : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << " pt" << (bold ? " bold" : ""));
            same(ui_font(size, bold), listed(sans, QFont::SansSerif, size, bold));
        }
    for (int size : {9, 10, 11}) {
        SCOPED_TRACE(testing::Message() << "mono " << size << " pt");
        same(mono_font(size), listed(mono, QFont::Monospace, size, false));
    }
}

TEST(Names, DecorativeEmojiAreLeftOutOfNamesAndWordsAndSignsKept) {
    // The spaces around an emoji are tidied as well: "Fait ✅" loses the one at its end, and the
    // two in "A 🧹 B" become one. The © stays although Unicode gives it an emoji form.
    const struct {
        const char* label;
        const char* name;
    } cases[] = {
        {"🌐 Norvane Créations", "Norvane Créations"},
        {"🚀 Test débit réel interne", "Test débit réel interne"},
        {"📄 Rapport", "Rapport"},
        {"Fait ✅", "Fait"},
        {"❤️ Merci", "Merci"},                      // with its variation selector
        {"👍🏽 Bien", "Bien"},                      // with a skin tone
        {"👩‍💻 Atelier", "Atelier"},             // joined by a zero-width joiner
        {"🇫🇷 France", "France"},                        // a flag
        {"Température : 30 °C", "Température : 30 °C"}, // no-break space and degree kept
        {"© Norvane → suite", "© Norvane → suite"},
        {"Nettoyage Windows", "Nettoyage Windows"},
        {"A 🧹 B", "A B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain_name(QString::fromUtf8(c.label)), QString::fromUtf8(c.name)) << c.label;
}

TEST(Names, TabsAndButtonsAreReadWithoutEmojiWhileTheirLabelsKeepThem) {
    test::AppHarness h;
    App& app = *h.app;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(app.nb->tabBar());
    ASSERT_NE(bar, nullptr);
    const QStringList labels = {"🏠 Accueil",  "🧹 Nettoyage", "🌐 Internet",
                                "💻 Infos PC", "🔐 Outils",       "📄 Rapport"};
    const QStringList names = {"Accueil", "Nettoyage", "Internet", "Infos PC", "Outils", "Rapport"};
    QStringList read;
    for (int i = 0; i < bar->childCount(); ++i) // the tabs, then the bar's scroll buttons
        if (bar->child(i)->role() == QAccessible::PageTab)
            read << bar->child(i)->text(QAccessible::Name);
    EXPECT_EQ(read, names);
    // Qt gives an empty text for an index without a tab, so a missing tab fails the comparison and
    // does not crash the test.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(app.nb->tabText(i), labels[i]);
    const auto name_of = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    EXPECT_EQ(app.site_button->text(), "🌐 Norvane Créations");
    EXPECT_EQ(name_of(app.site_button), "Norvane Créations");
    QPushButton* speed = button(app.tab_net, "🚀 Test débit réel interne");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(name_of(speed), "Test débit réel interne");
    QStringList home;
    for (const HomeShortcut& s : home_shortcuts())
        home << s.label;
    // Compared as lists, so the buttons must agree with the shortcuts in number and order as well
    // as in name.
    QStringList home_names;
    for (QPushButton* b : app.tab_home->findChildren<QPushButton*>("home_shortcut"))
        home_names << name_of(b);
    EXPECT_EQ(home_names, home);
    // No button of any page is read with an emoji, and each is read by its label's words.
    for (QPushButton* b : app.findChildren<QPushButton*>()) {
        // Two checks: stripping the name once more changes nothing, so no emoji is left in it; and
        // it equals the stripped label, so a name set by hand that strays from the label fails.
        const QString name = name_of(b);
        EXPECT_EQ(plain_name(name), name) << name.toStdString();
        EXPECT_EQ(name, plain_name(b->text())) << b->text().toStdString();
    }
}
