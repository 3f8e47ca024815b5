// The listing's menu: copying one entry's password or identifier, and the clipboard that
// forgets a copied password.
#include "support/app_harness.h"
#include "vault/listing_menu.h"
#include "vault/protect.h"
#include "vault_test_util.h"

#include "ui/widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <chrono>

using namespace ndf;
using namespace std::chrono_literals;
using test::button;
using test::sql_rows;

namespace {

// Put on the clipboard before each test, so finding it there later means that nothing was copied.
const QString BEFORE = "copié avant par l’utilisateur";

// Runs the real window on a harness that records its dialogs, and drives it as a user would:
// entries are saved through the form, and the listing's menu is opened and used by mouse or
// keyboard events. Tests then compare the clipboard and the recorded dialogs.
class CopyEntry : public ::testing::Test {
protected:
    // The delay is set in the configuration the harness builds the App with. The default of 30 s
    // is longer than these tests should take, so a clipboard found empty was not emptied by the
    // timer, and it is the figure copied_box expects in the message.
    explicit CopyEntry(std::chrono::milliseconds forget_after = 30s)
        : h([forget_after](AppConfig& c) { c.clipboard_forget_after = forget_after; }) {
        // The window needs a size and must be shown, with the right tab in front, for cursorRect
        // and the mouse events to work on a laid out listing.
        app.resize(1100, 720);
        app.show();
        app.nb->setCurrentWidget(app.tab_tools);
        QApplication::clipboard()->setText(BEFORE);
    }
    ~CopyEntry() override {
        // A failed assertion can leave a menu open. This body runs before the members are
        // destroyed, so the menu closes while the App still exists.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }

    test::AppHarness h;
    // Must be declared after h, which it refers into; once h.app is reset it may no longer be
    // used.
    App& app = *h.app;

    QString clipboard() const { return QApplication::clipboard()->text(); }
    void save(const QString& service, const QString& user, const QString& password) {
        app.service->setText(service);
        app.username->setText(user);
        app.pwd->setText(password);
        QTest::mouseClick(button(app.tab_tools, "Enregistrer"), Qt::LeftButton);
        app.pwd->clear();
        // Forgets the dialogs that saving brought up, so that a test sees only those of its own
        // actions.
        h.dialogs->seen.clear();
    }
    // Two services, and two entries of one of them: listed banque, mail (moi), mail (autre).
    void save_three() {
        save("mail", "moi@x.fr", "pw-mail-moi");
        save("banque", "", "pw-banque");
        // Saved after moi and listed after it, although "autre" comes first in the alphabet:
        // within a service the tests count on this order.
        save("mail", "autre@x.fr", "pw-mail-autre");
    }
    QTextBlock line(int n) const { return app.pwd_list->document()->findBlockByNumber(n); }
    QPoint middle_of_line(int n) const {
        // The cursor's rectangle at the start of the line, moved 40 pixels right so that the point
        // falls over the text and not on its left edge. It is in viewport coordinates.
        return app.pwd_list->cursorRect(QTextCursor(line(n))).center() + QPoint(40, 0);
    }
    // A right click on line n, as the window delivers it.
    QMenu* menu_by_mouse(int n) {
        QWidget* vp = app.pwd_list->viewport();
        const QPoint at = middle_of_line(n);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        // Sent to the viewport, which is the widget that gets mouse events in a scroll area.
        // sendEvent returns while the menu is still open, so it can be found as the active popup;
        // null means that none opened.
        QApplication::sendEvent(vp, &e);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // The Menu key: the window sends a keyboard context-menu event to the focused pane.
    QMenu* menu_by_menu_key() {
        const QPoint at = app.pwd_list->cursorRect().center();
        QContextMenuEvent e(QContextMenuEvent::Keyboard, at, app.pwd_list->mapToGlobal(at));
        QApplication::sendEvent(app.pwd_list, &e);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static QAction* item(QMenu* menu, const char* name) {
        // Looked up by object name, not by the text shown. A null menu gives null, which choose()
        // then reports.
        return menu ? menu->findChild<QAction*>(name) : nullptr;
    }
    // Chooses an item as the keyboard does: the menu closes, then the item runs.
    static void choose(QMenu* menu, const char* name) {
        QAction* a = item(menu, name);
        // An assertion that fails here leaves only this helper, not the test, whose own checks on
        // the clipboard then fail too.
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    }
    void copy_password_of_line(int n) {
        QMenu* menu = menu_by_mouse(n);
        ASSERT_NE(menu, nullptr);
        choose(menu, "copy_entry_password");
    }
};

constexpr const char* PASSWORD = "copy_entry_password";
constexpr const char* USERNAME = "copy_entry_username";

QString copied_box(const QString& service) {
    // The harness records a dialog as kind, title and text joined by bars.
    return "info|Copié|Mot de passe de « " + service +
           " » copié : le presse-papiers l’oubliera dans 30 s.";
}

} // namespace

TEST_F(CopyEntry, EachLinesMenuCopiesThatEntrysPasswordOrIdentifier) {
    save_three();
    const QString drawn = pane_raw_text(app.pwd_list);
    const struct {
        QString service, username, password;
    } lines[] = {{"banque", "", "pw-banque"},
                 {"mail", "moi@x.fr", "pw-mail-moi"},
                 {"mail", "autre@x.fr", "pw-mail-autre"}};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // Makes sure that line n shows the expected service before its password is compared.
        ASSERT_TRUE(line(n).text().startsWith(lines[n].service));
        h.dialogs->seen.clear();
        copy_password_of_line(n);
        EXPECT_EQ(clipboard(), lines[n].password);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        // The mark KDE's clipboard manager looks for to keep a secret out of its history.
        EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
        EXPECT_EQ(h.dialogs->seen, QStringList{copied_box(lines[n].service)});

        QMenu* menu = menu_by_mouse(n);
        ASSERT_NE(menu, nullptr);
        if (lines[n].username.isEmpty()) {
            EXPECT_FALSE(item(menu, USERNAME)->isEnabled()) << "nothing to copy";
            // No item is chosen here, so nothing else closes the menu before the next line's right
            // click.
            menu->close();
            continue;
        }
        h.dialogs->seen.clear();
        choose(menu, USERNAME);
        EXPECT_EQ(clipboard(), lines[n].username);
        EXPECT_EQ(h.dialogs->seen,
                  QStringList{"info|Copié|Identifiant de « " + lines[n].service + " » copié."});
    }
    EXPECT_EQ(pane_raw_text(app.pwd_list), drawn) << "the listing never shows a password";
    EXPECT_FALSE(drawn.contains("pw-"));
}

TEST_F(CopyEntry, TheMenuKeyAndShiftF10OpenTheMenuOnTheCursorsLine) {
    save_three();
    app.pwd_list->setFocus();
    // The cursor goes to the first line, then down one: the "moi" entry.
    QTest::keyClick(app.pwd_list, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(app.pwd_list, Qt::Key_Down);
    QMenu* menu = menu_by_menu_key();
    ASSERT_NE(menu, nullptr);
    choose(menu, PASSWORD);
    EXPECT_EQ(clipboard(), "pw-mail-moi");

    QTest::keyClick(app.pwd_list, Qt::Key_Down);
    QTest::keyClick(app.pwd_list, Qt::Key_End); // the end of a line is still that line
    // Only the key press is sent, with no context-menu event after it, so the listing itself has
    // to open the menu on Shift+F10.
    QTest::keyClick(app.pwd_list, Qt::Key_F10, Qt::ShiftModifier);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    choose(menu, PASSWORD);
    EXPECT_EQ(clipboard(), "pw-mail-autre");

    // The Menu key's own press, which is what arrives when the window is not the active one.
    QTest::keyClick(app.pwd_list, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(app.pwd_list, Qt::Key_Menu);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    choose(menu, PASSWORD);
    EXPECT_EQ(clipboard(), "pw-banque");
    // No dialog was cleared on the way, so the three copies must have given exactly these boxes in
    // this order.
    EXPECT_EQ(h.dialogs->seen,
              (QStringList{copied_box("mail"), copied_box("mail"), copied_box("banque")}));
}

TEST_F(CopyEntry, TheItemsFollowTheStandardOnesAndCarryTheirNames) {
    save_three();
    QMenu* menu = menu_by_mouse(0);
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    // Separators are left out, so the last two texts are the added items whatever divides them
    // from the standard ones.
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    ASSERT_GT(texts.size(), 2) << "the standard edit menu stays";
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{"Copier le mot de passe", "Copier l’identifiant"}));
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(acc, nullptr);
    QStringList names;
    // The names a screen reader would be given for the menu's items.
    for (int i = 0; i < acc->childCount(); ++i)
        names << acc->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains("Copier le mot de passe")) << names.join('|').toStdString();
    EXPECT_TRUE(names.contains("Copier l’identifiant"));
    menu->close();
}

TEST_F(CopyEntry, OffAnyEntryTheCopyItemsAreDisabled) {
    for (int entries : {0, 1}) {
        SCOPED_TRACE(entries);
        if (entries) save("mail", "moi", "pw");
        QMenu* menu = menu_by_mouse(entries); // the empty line after the last entry
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(item(menu, PASSWORD)->isEnabled());
        EXPECT_FALSE(item(menu, USERNAME)->isEnabled());
        menu->close();
    }
    EXPECT_EQ(clipboard(), BEFORE);
}

// Typed text ties lines to no entry: the copy is refused and the listing drawn again, then
// the same line copies its own entry.
TEST_F(CopyEntry, AfterTypingIntoTheListingNothingIsCopiedUntilItIsRedrawn) {
    save_three();
    const QString drawn = pane_raw_text(app.pwd_list);
    // Each edit starts from the listing as first drawn, because a refused copy draws it again and
    // the last case leaves its text unchanged.
    const struct {
        const char* what;
        std::function<void(QPlainTextEdit*)> edit;
        bool refused;
    } cases[] = {
        {"a line typed above",
         [](QPlainTextEdit* p) {
             QTest::keyClick(p, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClicks(p, "ajout");
             QTest::keyClick(p, Qt::Key_Return);
         },
         true},
        {"first line deleted",
         [](QPlainTextEdit* p) {
             QTextCursor c(p->document()->firstBlock());
             c.select(QTextCursor::BlockUnderCursor);
             // The selection covers the text of the line only; one more character takes in its
             // line break, so the lines below really move up.
             c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
             c.removeSelectedText();
         },
         true},
        {"one character changed",
         [](QPlainTextEdit* p) {
             QTest::keyClick(p, Qt::Key_Home, Qt::ControlModifier);
             // No line moves here: one letter missing from the first line is enough to refuse a
             // copy on the second.
             QTest::keyClick(p, Qt::Key_Delete);
         },
         true},
        {"typed then erased",
         [](QPlainTextEdit* p) {
             QTest::keyClick(p, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClicks(p, "x");
             // The text is again what was drawn, so the copy goes through.
             QTest::keyClick(p, Qt::Key_Backspace);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::clipboard()->setText(BEFORE);
        h.dialogs->seen.clear();
        app.pwd_list->setFocus();
        c.edit(app.pwd_list);
        copy_password_of_line(1);
        if (!c.refused) {
            EXPECT_EQ(clipboard(), "pw-mail-moi");
            continue;
        }
        EXPECT_EQ(clipboard(), BEFORE);
        // A single dialog, the warning, so no "Copié" box came with it.
        ASSERT_EQ(h.dialogs->seen.size(), 1);
        EXPECT_EQ(h.dialogs->seen[0],
                  "warning|Liste modifiée|Rien n’a été copié, car la liste a été modifiée à la "
                  "main : elle vient d’être réaffichée, rouvrez le menu sur la ligne de l’entrée "
                  "voulue.");
        EXPECT_EQ(pane_raw_text(app.pwd_list), drawn) << "drawn again";
        copy_password_of_line(1);
        EXPECT_EQ(clipboard(), "pw-mail-moi");
    }
}

TEST_F(CopyEntry, AnUnreadableValueGivesTheErrorAndLeavesTheClipboard) {
    // A value of the right shape that does not open: one byte of its ciphertext changed.
    const QString tampered =
        test::damaged(Protection(folders().key_dir).protect_password("secret", {}));
    // Written straight into the database, since saving through the form could not produce these
    // two values: %1 is the service and %2 the stored password.
    const QString insert = "INSERT INTO passwords (service, username, password, notes, "
                           "created_at) VALUES ('%1', 'u', '%2', '', '2020-01-01 00:00:00')";
    sql_rows(folders().db_path, insert.arg("abîmé", tampered).toUtf8().constData());
    sql_rows(folders().db_path, insert.arg("ancien", "en clair").toUtf8().constData());
    // The rows were added without the App's knowledge, so the listing has to be read again before
    // it shows them.
    app.refresh_passwords();

    copy_password_of_line(0);
    EXPECT_EQ(
        h.dialogs->seen,
        QStringList{"error|Erreur|Le mot de passe de « abîmé » est illisible sur ce compte."});
    EXPECT_EQ(clipboard(), BEFORE);

    h.dialogs->seen.clear();
    copy_password_of_line(1);
    EXPECT_EQ(clipboard(), "en clair") << "a value stored plain is the password itself";
    EXPECT_EQ(h.dialogs->seen, QStringList{copied_box("ancien")});
}

TEST_F(CopyEntry, ADoubleClickNeverPutsAPasswordOnTheClipboard) {
    save_three();
    // On the line of an entry that has a password, so a copy on double click would replace BEFORE
    // and bring up a box.
    QTest::mouseDClick(app.pwd_list->viewport(), Qt::LeftButton, {}, middle_of_line(1));
    EXPECT_EQ(clipboard(), BEFORE);
    EXPECT_TRUE(h.dialogs->seen.isEmpty());
}

namespace {

// The clipboard's forgetting, with the delay shortened.
class ForgetfulClipboard : public CopyEntry {
protected:
    // Static, because it is passed to the base constructor before this class's own part of the
    // object exists.
    static constexpr auto DELAY = 300ms;
    ForgetfulClipboard() : CopyEntry(DELAY) {}
    bool cleared_in_time() {
        // Returns as soon as the clipboard is empty; the 5 s are only a limit for a slow machine.
        return test::wait_until([this] { return clipboard().isEmpty(); }, 5s);
    }
    // Three delays, 900 ms: for checks that something stays, where there is no event to wait for.
    void wait_past_delay() { QTest::qWait(int(DELAY.count()) * 3); }
};

} // namespace

TEST_F(ForgetfulClipboard, ACopiedPasswordIsClearedOnlyWhileTheClipboardStillHoldsIt) {
    save_three();
    // Both ways of copying a password, from the listing and from the form, have to keep the same
    // rule.
    const struct {
        const char* what;
        std::function<void()> copy;
        QString copied;
    } copies[] = {
        {"the listing's item", [this] { copy_password_of_line(2); }, "pw-mail-autre"},
        {"the Copier button",
         [this] {
             app.pwd->setText("formulaire");
             QTest::mouseClick(button(app.tab_tools, "Copier"), Qt::LeftButton);
         },
         "formulaire"},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.what);
        c.copy();
        EXPECT_EQ(clipboard(), c.copied);
        // First round: nobody touches the clipboard, so the password must go. The two rounds after
        // it replace the content before the delay ends.
        EXPECT_TRUE(cleared_in_time()) << "left as the program put it";

        c.copy();
        QApplication::clipboard()->setText("copié ensuite");
        wait_past_delay();
        EXPECT_EQ(clipboard(), "copié ensuite") << "something else copied meanwhile";

        c.copy();
        // The text is equal but was set by someone else, so comparing texts is not enough: what
        // counts is whether the clipboard still holds what the program put there.
        QApplication::clipboard()->setText(c.copied); // the same text, copied by the user
        wait_past_delay();
        EXPECT_EQ(clipboard(), c.copied) << "not the program's copy any more";
    }
}

TEST_F(ForgetfulClipboard, AnIdentifierStays) {
    save_three();
    // Starts a delay that is still running when the identifier replaces the password; its end must
    // not clear the identifier.
    copy_password_of_line(1);
    QMenu* menu = menu_by_mouse(1);
    ASSERT_NE(menu, nullptr);
    choose(menu, USERNAME);
    wait_past_delay();
    EXPECT_EQ(clipboard(), "moi@x.fr");
}

TEST_F(ForgetfulClipboard, ASecondCopyRestartsTheDelay) {
    save_three();
    app.pwd->setText("premier");
    QTest::mouseClick(button(app.tab_tools, "Copier"), Qt::LeftButton);
    // 200 ms of the 300. After the second copy and another 200 ms, 400 have passed since the first
    // copy but only 200 since the second, so a delay that was not restarted would already have
    // cleared "pw-banque".
    QTest::qWait(int(DELAY.count()) * 2 / 3);
    copy_password_of_line(0);
    QTest::qWait(int(DELAY.count()) * 2 / 3);
    EXPECT_EQ(clipboard(), "pw-banque") << "the first copy's delay ended, not the second's";
    EXPECT_TRUE(cleared_in_time());
}

// Quitting ends the process without destructors; both ways forget the password.
TEST_F(CopyEntry, QuittingOrClosingForgetsAPasswordStillOnTheClipboard) {
    save_three();
    const struct {
        const char* what;
        bool copied_since;
    } cases[] = {{"still the program's", false}, {"copied over since", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        copy_password_of_line(0);
        if (c.copied_since) QApplication::clipboard()->setText("copié ensuite");
        // Emits the signal by name without ending the test program. A direct connection runs it
        // before the next line, and with the delay at 30 s only the quitting can have emptied the
        // clipboard.
        QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
        EXPECT_EQ(clipboard(), c.copied_since ? "copié ensuite" : "");
    }
    copy_password_of_line(0);
    // Destroys the App, the other way out. From here on the app reference must not be used;
    // clipboard() asks only QApplication.
    h.app.reset();
    EXPECT_EQ(clipboard(), "");
}
