#include "support/test_env.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <thread>

using namespace ndf;

TEST(Console, BurstFromAJobShowsInOneDrainInOrderWithOneSoundPerMessage) {
    test::AppHarness h;
    const QString before = h.console();
    h.player->clear();
    h.app->run_thread([&] {
        h.app->post("\n=== Test ===");
        for (int i = 0; i < 10; ++i) h.app->post(QString("ligne %1").arg(i));
        h.app->post("a\nb\nc");
    });
    ASSERT_TRUE(h.app->jobs().wait_idle(std::chrono::seconds(10)));
    EXPECT_EQ(h.console(), before) << "nothing shows before the drain";
    h.app->drain();
    QString expected = before + "\n=== Test ===\n";
    for (int i = 0; i < 10; ++i) expected += QString("ligne %1\n").arg(i);
    expected += "a\nb\nc\n";
    EXPECT_EQ(h.console(), expected);
    EXPECT_EQ(h.player->count("typing.wav"), 12);
}

TEST(Console, LinesFromConcurrentJobsInterleaveWholeAndTheEndStaysInView) {
    test::AppHarness h;
    for (int j = 0; j < 4; ++j)
        h.app->run_thread([&, j] {
            for (int i = 0; i < 200; ++i) h.app->post(QString("job%1 line%2 ").arg(j).arg(i).repeated(8));
        });
    ASSERT_TRUE(h.settle());
    const QStringList lines = h.console().split('\n');
    int count = 0;
    for (const QString& l : lines)
        if (l.startsWith("job")) {
            ++count;
            EXPECT_EQ(l, l.left(l.size() / 8).repeated(8)) << "a line was torn";
        }
    EXPECT_EQ(count, 800);
    QScrollBar* bar = h.app->output->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(Console, TypedTextStaysAndNewLinesFollowIt) {
    test::AppHarness h;
    h.app->output->moveCursor(QTextCursor::Start);
    h.app->output->insertPlainText("typed ");
    h.app->post("after");
    h.app->drain();
    EXPECT_EQ(h.console(), "typed Norvane Diduviz Free prêt. Version 2.2.2\n\nafter\n");
}

TEST(Console, PollDrainsEveryHundredMilliseconds) {
    test::AppHarness h;
    h.app->post("tardive");
    ASSERT_TRUE(test::wait_until([&] { return h.console().endsWith("tardive\n"); },
                                 std::chrono::seconds(5)));
}

TEST(Console, AnEmptyDrainLeavesTheViewWhereTheUserScrolled) {
    test::AppHarness h;
    for (int i = 0; i < 300; ++i) h.app->post(QString("ligne %1").arg(i));
    h.app->drain();
    QScrollBar* bar = h.app->output->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    bar->setValue(3); // the user reads older lines
    h.app->drain();
    EXPECT_EQ(bar->value(), 3);
    h.app->post("nouvelle");
    h.app->drain();
    EXPECT_EQ(bar->value(), bar->maximum()) << "a new line brings the end into view";
}
