// The two pages in the window: layout, the first gathering, the report and saving it.
#include "fake_facts.h"
#include "support/app_harness.h"
#include "ui/look.h"
#include "ui/widgets.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <csignal>
#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace ndf;

namespace {

using test::button;

// Looked up by object name within the Report page; the Info page has a busy bar of its own under
// another name.
QProgressBar* report_busy(App& app) {
    return test::named<QProgressBar>(app.tab_report, "report_busy");
}

void loopback_only(AppConfig& c) {
    c.report_ping_host = "127.0.0.1";
    c.local_probe_host = "127.0.0.1";
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    // A file that can't be opened gives a marker instead of an empty array, so a missing file is
    // not mistaken for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Types `text` into the widget as key presses carrying the characters (QTest::keyClicks
// takes ASCII only).
void type_text(QWidget* w, const QString& text) {
    // Goes by UTF-16 unit: a character beyond U+FFFF would arrive as two key presses, each with
    // half of it.
    for (const QChar ch : text) {
        if (ch == '\n') {
            // The pane starts a new paragraph on the Return key itself, so a line end is sent as
            // that key and not as text.
            QTest::keyClick(w, Qt::Key_Return);
            continue;
        }
        // The key code is unknown and the character travels in the event's text. A tab sent this
        // way is inserted as text, not handled as the Tab key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        // sendEvent delivers at once and takes no ownership, so events on the stack are enough.
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
}

// Ends with a line end, so startsWith also proves that nothing follows the second line's words.
const QString kReportHead = "Norvane Diduviz Free 2.2.2\nRapport diagnostic\n";

} // namespace

TEST(Pages, LayoutOfBothPages) {
    test::AppHarness h(loopback_only);
    // One row for each page. The order of `buttons` matters: the first is expected in blue and the
    // second in orange.
    struct Case {
        QWidget* tab;
        QString title;
        QStringList buttons;
        QPlainTextEdit* pane;
        QTextOption::WrapMode wrap;
        QString padding;
    };
    const Case cases[] = {
        {h.app->tab_info,
         "Informations générales du PC",
         {"Afficher les infos machine", "Copier dans le rapport"},
         h.app->info_text,
         QTextOption::WrapAtWordBoundaryOrAnywhere,
         "padding: 9px 14px"},
        {h.app->tab_report,
         "Rapport diagnostic",
         {"Générer rapport", "Enregistrer TXT"},
         h.app->report_text,
         QTextOption::WrapAnywhere,
         "padding: 8px 12px"},
    };
    for (const Case& c : cases) {
        auto* title = c.tab->findChild<QLabel*>("card_title");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), c.title);
        QStringList labels;
        for (QPushButton* b : c.tab->findChildren<QPushButton*>()) {
            labels << b->text();
            EXPECT_TRUE(b->isFlat());
            // look_of gives the style as text, so these checks read what was asked for; painted
            // pixels are not looked at here.
            EXPECT_TRUE(look_of(b).contains(c.padding)) << look_of(b).toStdString();
            EXPECT_TRUE(look_of(b).contains("color: white"));
        }
        EXPECT_EQ(labels, c.buttons);
        EXPECT_TRUE(look_of(button(c.tab, c.buttons[0])).contains("#1266f1"));
        EXPECT_TRUE(look_of(button(c.tab, c.buttons[1])).contains("#ff8a00"));
        ASSERT_TRUE(c.pane);
        EXPECT_TRUE(c.tab->isAncestorOf(c.pane));
        EXPECT_EQ(c.pane->wordWrapMode(), c.wrap);
        EXPECT_EQ(c.pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(c.pane->frameShape(), QFrame::NoFrame);
        EXPECT_EQ(c.pane->font().pointSize(), 10);
        // The kit's monospace: "Consolas", or the family the system draws it in.
        EXPECT_EQ(c.pane->font(), mono_font(10));
        EXPECT_TRUE(look_of(c.pane).contains("background: #061226"));
    }
    EXPECT_EQ(h.app->info_text->palette().color(QPalette::Text), QColor("#eaf2ff"));

    // Geometry: the card 18 px inside the tab; buttons 16 + 4 px from the card's left edge,
    // 8 px apart; the pane 16 px from the card's sides and bottom.
    h.app->show();
    for (QWidget* tab : {h.app->tab_info, h.app->tab_report}) {
        h.app->nb->setCurrentWidget(tab);
        // Lets the newly shown page run its layout; before that the rectangles may still be those
        // of a hidden page.
        QCoreApplication::processEvents();
        auto* card = tab->findChild<QFrame*>("card");
        const QRect cr = card->geometry();
        EXPECT_EQ(cr.topLeft(), QPoint(18, 18));
        // QRect::right() is the last column inside the rectangle, hence the extra 1: in a tab 1000
        // px wide, a card at 18 of width 964 has right() 981, and 1000 - 981 - 1 = 18.
        EXPECT_EQ(tab->width() - cr.right() - 1, 18);
        EXPECT_EQ(tab->height() - cr.bottom() - 1, 18);
        const auto buttons = tab->findChildren<QPushButton*>();
        // Offsets from the card's inside (within its outline).
        const QRect inside = card_layout(card)->contentsRect();
        // Mapped to the card because pos() is relative to the direct parent, which need not be the
        // card.
        const QPoint b0 = buttons[0]->mapTo(card, QPoint(0, 0));
        const QPoint b1 = buttons[1]->mapTo(card, QPoint(0, 0));
        EXPECT_EQ(b0.x() - inside.left(), 16 + 4);
        // Uses the width rather than right(), so no 1 is subtracted: a first button at 20 of width
        // 200 ends at 220, and the second has to start at 228.
        EXPECT_EQ(b1.x() - (b0.x() + buttons[0]->width()), 8);
        QPlainTextEdit* pane = tab == h.app->tab_info ? h.app->info_text : h.app->report_text;
        const QRect pr(pane->mapTo(card, QPoint(0, 0)), pane->size());
        EXPECT_EQ(pr.left() - inside.left(), 16);
        // Both right() values are inclusive, so their difference is the gap itself; the same goes
        // for the two bottoms below.
        EXPECT_EQ(inside.right() - pr.right(), 16);
        EXPECT_EQ(inside.bottom() - pr.bottom(), 16);
        // The pane 10 px below the row and nothing between: the busy bars stand beside the
        // buttons, in the row, and take no room of their own, shown or hidden.
        const int pane_top = buttons[0]->mapTo(card, QPoint(0, 0)).y() + buttons[0]->height() + 10;
        EXPECT_EQ(pr.top(), pane_top);
        auto* bar = tab->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(bar->accessibleName(), "Rapport en cours de création");
        // Shown by hand, without a report running. The events are processed next so that a layout
        // making room for the bar would have moved the pane before it is measured.
        bar->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(pane->mapTo(card, QPoint(0, 0)).y(), pane_top) << "the pane stays put";
        const QRect br(bar->mapTo(card, QPoint(0, 0)), bar->size());
        EXPECT_GT(br.left(), b1.x() + buttons[1]->width()) << "beside the buttons";
        // Together with the next line this keeps the bar within the height of the button row,
        // which is what stops it from pushing the pane down.
        EXPECT_GE(br.top(), b0.y());
        EXPECT_LE(br.bottom(), b0.y() + buttons[0]->height());
        bar->hide();
    }
}

TEST(Pages, SheetFillsThePaneAfterStartUpWithoutAClick) {
    // Started before the window is built, so the measured time also covers the construction and
    // can't come out shorter than the timer's own wait.
    QElapsedTimer since_start;
    since_start.start();
    test::AppHarness h(loopback_only);
    // The event loop has not been waited on yet, so a sheet found here would have been gathered
    // during construction.
    EXPECT_TRUE(h.app->info_text->toPlainText().isEmpty());
    ASSERT_TRUE(test::wait_until([&] { return !h.app->info_text->toPlainText().isEmpty(); },
                                 std::chrono::seconds(10)));
    EXPECT_GE(since_start.elapsed(), 400); // the gathering waits for its timer
    // Text in the pane only shows that the sheet arrived there; the console and the sounds are
    // read after the harness has settled.
    ASSERT_TRUE(h.settle());
    const QString sheet = pane_raw_text(h.app->info_text);
    EXPECT_TRUE(sheet.startsWith("=== Informations générales PC ===\nDate : "));
    EXPECT_TRUE(sheet.endsWith("\nIP locale : 127.0.0.1"));
    // Three line ends in a row: two belong to the ready text, and the third is the empty line put
    // before the sheet.
    EXPECT_EQ(h.console(), "Norvane Diduviz Free prêt. Version 2.2.2\n\n\n" + sheet + "\n");
    EXPECT_EQ(h.player->count("click.wav"), 0);
    EXPECT_EQ(h.player->count("typing.wav"), 2); // the ready line, then the sheet as one line
    EXPECT_EQ(h.app->nb->currentWidget(), h.app->tab_home);
}

TEST(Pages, EachClickPostsTheWholeSheetAgain) {
    test::AppHarness h(loopback_only);
    // The start-up sheet has to arrive first. It is the first of the three counted below, and
    // arriving later it could overwrite the text set by hand.
    ASSERT_TRUE(test::wait_until([&] { return !h.app->info_text->toPlainText().isEmpty(); }));
    ASSERT_TRUE(h.settle());
    // Replaces the pane's text, so finding the sheet there again proves that a click wrote it.
    h.app->info_text->setPlainText("modifié");
    QTest::mouseClick(button(h.app->tab_info, "Afficher les infos machine"), Qt::LeftButton);
    // Clicked again without waiting, so the second request is made before the first has been
    // waited for.
    QTest::mouseClick(button(h.app->tab_info, "Afficher les infos machine"), Qt::LeftButton);
    ASSERT_TRUE(h.settle());
    // One sheet from the start-up and one from each of the two clicks.
    EXPECT_EQ(h.console().count("=== Informations générales PC ==="), 3);
    EXPECT_TRUE(h.app->info_text->toPlainText().startsWith("=== Informations générales PC ==="));
    EXPECT_EQ(h.player->count("click.wav"), 2);
}

TEST(Pages, TwoReportsStartedTogetherLeaveOneWholeReport) {
    test::AppHarness h(loopback_only);
    QTest::mouseClick(button(h.app->tab_report, "Générer rapport"), Qt::LeftButton);
    // Nothing is waited for between the clicks, so the two reports can overlap.
    QTest::mouseClick(button(h.app->tab_report, "Générer rapport"), Qt::LeftButton);
    ASSERT_TRUE(h.settle());
    const QString report = pane_raw_text(h.app->report_text);
    EXPECT_TRUE(report.startsWith(kReportHead)) << report.toStdString();
    // A second report appended to the first, or mixed into it, would bring the heading in twice.
    EXPECT_EQ(report.count("Rapport diagnostic"), 1);
    EXPECT_EQ(report.count("\n\nPing Google :\n"), 1);
    // Checks the seam between the two parts: the sheet's last line, one empty line, then the ping
    // section's title.
    EXPECT_TRUE(report.contains("\nlinux\nIP locale : 127.0.0.1\n\nPing Google :\n"));
    // The platform's ping ran towards the configured host, through the real runner.
    EXPECT_TRUE(report.contains("PING 127.0.0.1 ")) << report.toStdString();
    // The pane ends up with one report, but both jobs announce their end in the console.
    EXPECT_EQ(h.console().count("\nRapport généré dans l’onglet Rapport.\n"), 2);
}

TEST(Pages, TheReportsBusyBarShowsUntilTheLastReportEnds) {
    test::AppHarness h(loopback_only);
    h.app->show();
    // isVisible() is false for a widget on a hidden page or in a hidden window, so without these
    // two steps the bar could not be seen as shown.
    h.app->nb->setCurrentWidget(h.app->tab_report);
    QPushButton* generate = button(h.app->tab_report, "Générer rapport");
    ASSERT_NE(report_busy(*h.app), nullptr);
    EXPECT_FALSE(report_busy(*h.app)->isVisible());
    EXPECT_EQ(report_busy(*h.app)->accessibleName(), "Rapport en cours de création");
    QTest::mouseClick(generate, Qt::LeftButton);
    QTest::mouseClick(generate, Qt::LeftButton);
    // No events have been processed since the clicks, so the bar has to be shown by the click
    // handler itself and not by the job.
    EXPECT_TRUE(report_busy(*h.app)->isVisible());
    EXPECT_TRUE(generate->isEnabled()) << "the button stays as it is";
    ASSERT_TRUE(h.settle());
    QTest::qWait(50); // the jobs' ends arrive through the event loop
    EXPECT_FALSE(report_busy(*h.app)->isVisible());
}

TEST(Pages, TheReportsBusyBarGoesWhenTheReportEndsOnAnError) {
    auto facts = std::make_shared<test::FakeFacts>();
    // Set before the window exists, so the fake already fails when the app first uses it; the
    // report then stops part-way.
    facts->clock_fails = true;
    test::AppHarness h(loopback_only, [&](AppDeps& d) { d.facts = facts; });
    h.app->show();
    h.app->nb->setCurrentWidget(h.app->tab_report);
    QPushButton* generate = button(h.app->tab_report, "Générer rapport");
    ASSERT_NE(generate, nullptr);
    QTest::mouseClick(generate, Qt::LeftButton);
    // The bar has to appear for this report too. Otherwise the later check that it is hidden would
    // pass without proving that the error path hides it.
    EXPECT_TRUE(report_busy(*h.app)->isVisible());
    ASSERT_TRUE(h.settle());
    QTest::qWait(50);
    EXPECT_FALSE(report_busy(*h.app)->isVisible()) << "the job stopped on an error";
    EXPECT_FALSE(h.console().contains("Rapport généré")) << "no report was built";
    EXPECT_TRUE(generate->isEnabled());
}

// "Copier dans le rapport" builds the report while the Info page stays shown: the page shows
// the Report page's busy state beside its buttons until the report is done, its pane unmoved.
TEST(Pages, TheInfoPageShowsTheReportBeingBuilt) {
    test::AppHarness h(loopback_only);
    // The start-up gathering is finished first, so its sheet doesn't arrive in the middle of the
    // measurements.
    ASSERT_TRUE(h.settle_first_info());
    h.app->show();
    h.app->nb->setCurrentWidget(h.app->tab_info);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.app.get()));
    auto* bar = h.app->tab_info->findChild<QProgressBar*>("info_report_busy");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->accessibleName(), "Rapport en cours de création");
    EXPECT_FALSE(bar->isVisible());
    // Taken in window coordinates before the click, as the position the pane has to keep.
    const QPoint pane_at = h.app->info_text->mapTo(h.app.get(), QPoint(0, 0));
    QTest::mouseClick(button(h.app->tab_info, "Copier dans le rapport"), Qt::LeftButton);
    EXPECT_TRUE(bar->isVisible());
    // Gives the layout a chance to react to the bar; compared straight after the click, a pane
    // about to move would still be in its old place.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.app->info_text->mapTo(h.app.get(), QPoint(0, 0)), pane_at);
    ASSERT_TRUE(h.settle());
    QTest::qWait(50); // the job's end arrives through the event loop
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(h.app->nb->currentWidget(), h.app->tab_info);
}

TEST(Pages, ReportFromTheInfoPageLeavesThatPageShown) {
    test::AppHarness h(loopback_only);
    h.app->nb->setCurrentWidget(h.app->tab_info);
    QTest::mouseClick(button(h.app->tab_info, "Copier dans le rapport"), Qt::LeftButton);
    ASSERT_TRUE(h.settle());
    // The report goes into the other page's pane while that page is hidden; the lines below check
    // that neither the current page nor the Info pane was touched.
    EXPECT_TRUE(pane_raw_text(h.app->report_text).startsWith(kReportHead));
    EXPECT_EQ(h.app->nb->currentWidget(), h.app->tab_info);
    EXPECT_FALSE(h.app->info_text->toPlainText().contains("Rapport diagnostic"));
}

// Each test gets its own window and scratch directory. A test sets `save_path`, the fake dialog's
// answer, then calls save() and looks at the recorded dialogs and the file.
class SaveReport : public ::testing::Test {
protected:
    test::AppHarness h{loopback_only};
    test::ScratchDir dir;

    void save() {
        // Drops earlier records, so `seen` holds the dialogs of this save alone. The callers read
        // the file right after the click, without waiting for events.
        h.dialogs->seen.clear();
        QTest::mouseClick(button(h.app->tab_report, "Enregistrer TXT"), Qt::LeftButton);
    }
};

TEST_F(SaveReport, BeforeAnyReportWritesASingleLineEnd) {
    h.dialogs->save_path = dir.file("rapport.txt");
    save();
    EXPECT_EQ(h.dialogs->seen,
              (QStringList{"save|rapport_norvane_diduviz.txt", "info|OK|Rapport enregistré."}));
    // The saved text is the pane's text plus one line end, so an empty pane gives a file of one
    // character.
    EXPECT_EQ(read_all(dir.file("rapport.txt")), "\n");
}

TEST_F(SaveReport, CancelledWritesNothingAndShowsNothing) {
    // An empty path is how the fake dialog reports a cancelled choice; the question is then the
    // only dialog recorded.
    h.dialogs->save_path.clear();
    save();
    EXPECT_EQ(h.dialogs->seen, QStringList{"save|rapport_norvane_diduviz.txt"});
}

TEST_F(SaveReport, TypedTextIsSavedUnchanged) {
    h.app->report_text->setFocus();
    // No-break spaces, leading spaces and a tab are the characters at risk:
    // QPlainTextEdit::toPlainText() turns U+00A0 into an ordinary space, so saving has to take the
    // text another way.
    type_text(h.app->report_text, QString::fromUtf8("Prix\u00A0: 5\u00A0€\n  fin\t"));
    h.dialogs->save_path = dir.file("saisi.txt");
    save();
    // The expected UTF-8 bytes: C2 A0 for each no-break space and E2 82 AC for the euro sign, with
    // the added line end after the typed tab.
    EXPECT_EQ(read_all(dir.file("saisi.txt")),
              QByteArray("Prix\xC2\xA0: 5\xC2\xA0\xE2\x82\xAC\n  fin\t\n"));
}

TEST_F(SaveReport, ShiftEnterLineBreaksAreSavedAsLineEnds) {
    // Shift+Enter puts U+2028 into the pane, Enter a new paragraph (U+2029 in the document).
    h.app->report_text->setFocus();
    QTest::keyClicks(h.app->report_text, "un");
    QTest::keyClick(h.app->report_text, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(h.app->report_text, "deux");
    QTest::keyClick(h.app->report_text, Qt::Key_Return);
    QTest::keyClicks(h.app->report_text, "trois");
    // Makes sure the document really holds the separator; without it the test would pass with no
    // conversion done.
    ASSERT_TRUE(h.app->report_text->document()->toRawText().contains(QChar(0x2028)));
    h.dialogs->save_path = dir.file("sauts.txt");
    save();
    QByteArray expected("un\ndeux\ntrois\n");
#ifdef _WIN32
    // In this test the file is expected with the platform's line ends, so each of the three
    // becomes two bytes on Windows.
    expected.replace("\n", "\r\n");
#endif
    EXPECT_EQ(read_all(dir.file("sauts.txt")), expected);
}

TEST_F(SaveReport, AGeneratedReportIsSavedAsShown) {
    QTest::mouseClick(button(h.app->tab_report, "Générer rapport"), Qt::LeftButton);
    ASSERT_TRUE(h.settle());
    h.dialogs->save_path = dir.file("rapport.txt");
    save();
    // Compared with the pane after the save, through the same raw text helper, so no-break spaces
    // in a report count as well.
    EXPECT_EQ(read_all(dir.file("rapport.txt")),
              (pane_raw_text(h.app->report_text) + "\n").toUtf8());
}

#ifndef _WIN32
TEST_F(SaveReport, FailureShowsTheErrorAndKeepsTheEarlierFile) {
    // 4096 characters, one byte each in UTF-8, are well over the 1024 byte limit set below, so the
    // write is sure to hit it.
    h.app->report_text->setPlainText(QString(4096, 'r'));
    const QString path = dir.file("rapport.txt");
    {
        // The inner block closes the file, which flushes it to disk before the first save looks at
        // it.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("rapport précédent\n");
    }
    struct Case {
        QString path;
        QString reason;
        bool limit_size; // a full disk, which stops root too
    };
    // Three different ways to fail: a write cut off by the size limit, a path that goes through a
    // regular file as if it were a directory, and a device that can be opened but refuses each
    // write for lack of space.
    const Case cases[] = {
        {path, "fichier trop volumineux", true},
        {path + "/dessous.txt", "un élément du chemin n’est pas un dossier", false},
        {"/dev/full", "plus de place sur le disque", false},
    };
    for (const Case& c : cases) {
        h.dialogs->save_path = c.path;
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // The default action of SIGXFSZ ends the process. Ignored, the write past the limit
        // returns an error that the program can report.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limit_size) {
            rlimit l = saved;
            // Only the soft limit is lowered. The hard one stays, so an ordinary user's process
            // may raise the limit again afterwards.
            l.rlim_cur = 1024; // room for the error line on the captured stderr
            ::setrlimit(RLIMIT_FSIZE, &l);
        }
        testing::internal::CaptureStderr();
        save();
        // Collected before the checks, so stderr is back in place when a failing expectation
        // prints. The limit and the handler are restored next, before anything can leave the loop.
        const std::string err = testing::internal::GetCapturedStderr();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);

        // The earlier file is replaced only after the program's own question, answered yes.
        QStringList expected{"save|rapport_norvane_diduviz.txt"};
        // Only the first case names the earlier file. /dev/full exists as well, but no question is
        // expected for it.
        if (c.path == path)
            expected.append("ask|Fichier existant|« rapport.txt » existe déjà. Voulez-vous le "
                            "remplacer ?");
        expected.append("error|Erreur|Le rapport n’a pas pu être enregistré : " + c.reason);
        EXPECT_EQ(h.dialogs->seen, expected);
        EXPECT_NE(QString::fromStdString(err).indexOf(c.reason), -1) << err;
        // Holds after each case, including the first, where replacing was agreed to: a failed save
        // has to leave the old content whole.
        EXPECT_EQ(read_all(path), "rapport précédent\n");
    }
}
#endif
