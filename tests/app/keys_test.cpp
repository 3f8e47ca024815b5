// The keyboard on the action buttons: Enter, Return and Space press the focused button once
// per key press; dialogs keep Enter for their default button.
#include "support/app_harness.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

using namespace ndf;

namespace {

using test::button;

// sendEvent handles the event before returning, so a sequence keeps its order without an event
// loop. Every key but Space carries a carriage return as its text, which suits the two Enter keys
// used here.
void send_key(QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
              bool auto_repeat) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent event(type, key, mods, text, auto_repeat);
    QApplication::sendEvent(to, &event);
}

// A key held down: the first press, then the repeats as X11 and Windows send them (a release
// and a press, both marked as repeats), then the real release.
void hold_key(QWidget* to, int key, Qt::KeyboardModifiers mods, int repeats) {
    // With no repeats this is a plain press and release; with 4 it is ten events, of which just
    // the first press and the last release are unmarked.
    send_key(to, QEvent::KeyPress, key, mods, false);
    for (int i = 0; i < repeats; ++i) {
        send_key(to, QEvent::KeyRelease, key, mods, true);
        send_key(to, QEvent::KeyPress, key, mods, true);
    }
    send_key(to, QEvent::KeyRelease, key, mods, false);
}

} // namespace

// Runs each row of keys on each button and counts clicks by the click sound, because the buttons
// themselves do quite different work.
TEST(Keys, EnterReturnAndSpacePressTheFocusedButtonOfEveryKindOnce) {
    test::AppHarness h;
    App& app = *h.app;
    app.show();
    // Keyboard focus needs an active window; without it the hasFocus wait below would time out.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    ASSERT_TRUE(h.settle_first_info());
    const struct {
        QWidget* tab;
        QPushButton* button;
    } buttons[] = {
        {app.tab_home, app.site_button},
        {app.tab_home, button(app.tab_home, "Centre Norvane Créations")},
        {app.tab_clean, button(app.tab_clean, "Vider cache DNS")},
        {app.tab_net, button(app.tab_net, "Vider cache DNS")},
        {app.tab_info, button(app.tab_info, "Afficher les infos machine")},
        {app.tab_tools, button(app.tab_tools, "Générer")},
        {app.tab_report, button(app.tab_report, "Enregistrer TXT")},
    };
    // The last column is the number of clicks expected. Keypad Enter arrives with KeypadModifier
    // set and must still count, while Ctrl or Shift with Return must press nothing; four repeats
    // must add no click to the first.
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        int repeats;
        int clicks;
    } keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 0, 1},
        {"Enter (keypad)", Qt::Key_Enter, Qt::KeypadModifier, 0, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, 0, 1},
        {"Return held", Qt::Key_Return, Qt::NoModifier, 4, 1},
        {"Enter held", Qt::Key_Enter, Qt::KeypadModifier, 4, 1},
        {"Space held", Qt::Key_Space, Qt::NoModifier, 4, 1},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, 0, 0},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, 0, 0},
    };
    for (const auto& b : buttons) {
        ASSERT_NE(b.button, nullptr);
        for (const auto& k : keys) {
            SCOPED_TRACE(b.button->text().toStdString() + " / " + k.name);
            app.nb->setCurrentWidget(b.tab);
            b.button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(
                test::wait_until([&] { return b.button->hasFocus(); }, std::chrono::seconds(5)));
            h.player->clear();
            h.opened_urls.clear();
            // Sent to whatever widget holds the focus, as a real key would be, rather than to the
            // button by name.
            hold_key(QApplication::focusWidget(), k.key, k.mods, k.repeats);
            EXPECT_EQ(h.player->count("click.wav"), k.clicks);
            if (b.button == app.site_button) {
                EXPECT_EQ(h.opened_urls.size(), k.clicks);
            }
            // Lets work started by the press finish before the next row clears the records and
            // presses again.
            ASSERT_TRUE(h.settle());
        }
    }
}

TEST(Keys, InsideADialogEnterStaysWithTheDialogsDefaultButton) {
    QDialog dialog;
    QPushButton* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    QPushButton* action = action_button(&dialog, QStringLiteral("Action"), "#1266f1", 12, 8);
    // Moved down so that it does not lie over the OK button, as no layout places them.
    action->move(0, 40);
    int ok_clicks = 0, action_clicks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++ok_clicks; });
    QObject::connect(action, &QPushButton::clicked, [&] { ++action_clicks; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    action->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::wait_until([&] { return action->hasFocus(); }, std::chrono::seconds(5)));
    QTest::keyClick(action, Qt::Key_Return);
    EXPECT_EQ(ok_clicks, 1);
    EXPECT_EQ(action_clicks, 0);
    // Space is not a default-button key, so the same focused button that let Return pass now takes
    // the press.
    QTest::keyClick(action, Qt::Key_Space);
    EXPECT_EQ(action_clicks, 1) << "Space still presses the focused button";
}
