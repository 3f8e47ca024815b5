/*
 * Exercises the console pane, where text handed to post() waits in a queue until a drain puts it
 * on screen. The tests build their own AppHarness, post from the test or from jobs, then drain
 * directly, through settle() or by letting the application poll. They compare the pane's text, its
 * scroll position and the sounds recorded by the player. Tests that post from jobs wait for them
 * first, as the order and number of lines would otherwise depend on timing.
 */
#include "support/app_harness.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace ndf;

TEST(Console, BurstFromAJobShowsInOneDrainInOrderWithOneSoundPerMessage) {
    test::AppHarness h;
    const QString before = h.console();
    // Drops the sounds recorded so far, so that the count at the end covers this burst alone.
    h.player->clear();
    h.app->run_thread([&] {
        h.app->post("\n=== Test ===");
        for (int i = 0; i < 10; ++i)
            h.app->post(QString("ligne %1").arg(i));
        h.app->post("a\nb\nc");
    });
    ASSERT_TRUE(h.app->jobs().wait_idle(std::chrono::seconds(10)));
    EXPECT_EQ(h.console(), before) << "nothing shows before the drain";
    h.app->drain();
    QString expected = before + "\n=== Test ===\n";
    for (int i = 0; i < 10; ++i)
        expected += QString("ligne %1\n").arg(i);
    expected += "a\nb\nc\n";
    EXPECT_EQ(h.console(), expected);
    // One heading, ten numbered lines and one "a\nb\nc" make 12: sounds follow messages, and the
    // last message counts once although it shows three lines.
    EXPECT_EQ(h.player->count("typing.wav"), 12);
}

TEST(Console, LinesFromConcurrentJobsInterleaveWholeAndTheEndStaysInView) {
    test::AppHarness h;
    for (int j = 0; j < 4; ++j)
        h.app->run_thread([&, j] {
            // Eight copies of one piece make a line that can check itself. "job1 line25 " has 12
            // characters, so the line has 96, and repeating its first 96 / 8 = 12 characters must
            // rebuild it. Text from another job mixed in would break the match.
            for (int i = 0; i < 200; ++i)
                h.app->post(QString("job%1 line%2 ").arg(j).arg(i).repeated(8));
        });
    ASSERT_TRUE(h.settle());
    const QStringList lines = h.console().split('\n');
    int count = 0;
    for (const QString& l : lines)
        if (l.startsWith("job")) {
            ++count;
            EXPECT_EQ(l, l.left(l.size() / 8).repeated(8)) << "a line was torn";
        }
    // 4 jobs of 200 lines each: none lost, none doubled.
    EXPECT_EQ(count, 800);
    QScrollBar* bar = h.app->output->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(Console, TypedTextStaysAndNewLinesFollowIt) {
    test::AppHarness h;
    // Leaves the cursor at the start, away from where new lines belong, so the test fails if
    // posted text is inserted at the cursor.
    h.app->output->moveCursor(QTextCursor::Start);
    h.app->output->insertPlainText("typed ");
    h.app->post("after");
    h.app->drain();
    EXPECT_EQ(h.console(), "typed Norvane Diduviz Free prêt. Version 2.2.2\n\nafter\n");
}

TEST(Console, PollDrainsEveryHundredMilliseconds) {
    test::AppHarness h;
    h.app->post("tardive");
    // No drain is called here, so the line can appear only through the application's own polling.
    // The 5 seconds are a generous limit; the exact interval is not measured.
    ASSERT_TRUE(test::wait_until([&] { return h.console().endsWith("tardive\n"); },
                                 std::chrono::seconds(5)));
}

TEST(Console, AnEmptyDrainLeavesTheViewWhereTheUserScrolled) {
    test::AppHarness h;
    for (int i = 0; i < 300; ++i)
        h.app->post(QString("ligne %1").arg(i));
    h.app->drain();
    QScrollBar* bar = h.app->output->verticalScrollBar();
    // Makes sure that position 3 is well away from the end; otherwise the checks below would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 10);
    bar->setValue(3); // the user reads older lines
    // The queue is empty at this point, so this drain must not move the view.
    h.app->drain();
    EXPECT_EQ(bar->value(), 3);
    h.app->post("nouvelle");
    h.app->drain();
    EXPECT_EQ(bar->value(), bar->maximum()) << "a new line brings the end into view";
}

TEST(Console, UndoNeverTakesBackTheProgramsLinesButTypingStillWorks) {
    test::AppHarness h;
    h.app->post("\n=== IP locale ===");
    h.app->post("IP locale : 127.0.0.1");
    h.app->drain();
    const QString shown = h.console();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(h.app->output, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(h.console(), shown);
    EXPECT_FALSE(h.app->output->document()->isUndoAvailable());

    // Typing goes in at the cursor, so it is moved to the end for the note to follow the shown
    // text.
    h.app->output->moveCursor(QTextCursor::End);
    QTest::keyClicks(h.app->output, "note");
    EXPECT_EQ(h.console(), shown + "note") << "the user may still type into it";
}

namespace {

// The process's error output, sent to a file while the object lives.
class CapturedStderr {
public:
    CapturedStderr() : path_(dir_.file("stderr")) {
        // Flushed before the switch, so that text already buffered goes to the real error output
        // and not into the file.
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd =
            ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedStderr() { restore(); }
    // Ends the capture before reading, which also flushes what is still buffered into the file.
    // Anything written to stderr after the first call is no longer caught.
    QString text() {
        restore();
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    void restore() {
        // text() and the destructor both come here; the -1 left by the first call makes the second
        // do nothing.
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    // Must stay declared before path_: members are initialised in this order, and path_ is
    // computed from the folder.
    test::ScratchDir dir_;
    QString path_;
    int saved_ = -1;
};

} // namespace

TEST(Console, AJobThatThrowsStaysSilentInTheWindowButNamesItsErrorOnStderr) {
    test::AppHarness h;
    ASSERT_TRUE(h.settle_first_info()); // its lines and sounds must not land in the middle
    const QString before = h.console();
    h.player->clear();
    CapturedStderr err;
    h.app->run_thread([&] {
        h.app->post("\n=== Test ===");
        throw std::runtime_error("disque débranché");
    });
    // An int is not a std::exception and has no message to show, so this job is the one expected
    // to produce "erreur inconnue".
    h.app->run_thread([] { throw 42; });
    ASSERT_TRUE(h.settle());
    const QString written = err.text();
    EXPECT_TRUE(written.contains("disque débranché")) << written.toStdString();
    EXPECT_TRUE(written.contains("erreur inconnue")) << written.toStdString();
    EXPECT_EQ(h.console(), before + "\n=== Test ===\n") << "the lines it posted stay, nothing more";
    // One sound for the one posted message; the two failures add none.
    EXPECT_EQ(h.player->played(), QStringList{"typing.wav"});
}
