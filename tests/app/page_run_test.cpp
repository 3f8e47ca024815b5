// The run object's promises on their own: the page hears of a run's end once, whether the job
// returned, threw or never started, and a view that went away is no longer fed.
#include "app/page_run.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace ndf;

namespace {

// Runs the job at once, swallowing what escapes it, as the window's detached jobs do.
struct InlineRunner {
    void run_thread(std::function<void()> job) {
        try {
            job();
        } catch (...) {
        }
    }
};

struct RefusingRunner {
    void run_thread(std::function<void()>) { throw std::runtime_error("no thread"); }
};

struct Seen {
    QStringList events;
};

TEST(PageRun, ThePageHearsOfTheEndOnceHoweverTheJobEnds) {
    OnceAtATime guard({QStringLiteral("refusé")});
    test::RecordingReporter reporter;
    const struct {
        const char* name;
        bool job_throws;
    } cases[] = {{"the job returns", false}, {"the job throws", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QObject ui, view;
        Seen seen;
        ASSERT_TRUE(guard.take(reporter));
        InlineRunner runner;
        start_run(
            runner, RunFeed<QObject>(&ui, &view, 7),
            [&](const RunFeed<QObject>& feed) {
                feed.send([&](QObject&, int run) { seen.events << QString("sent %1").arg(run); });
                if (c.job_throws) throw std::runtime_error("job");
            },
            [&](QObject* v, int run) {
                seen.events << QString("end %1 %2").arg(run).arg(v != nullptr);
            },
            &guard);
        EXPECT_FALSE(guard.held()); // released on the job's side, before the UI hears of it
        EXPECT_TRUE(seen.events.isEmpty()) << "everything reaches the page on the UI thread";
        QCoreApplication::processEvents();
        EXPECT_EQ(seen.events, (QStringList{"sent 7", "end 7 1"}));
    }
    EXPECT_TRUE(reporter.lines().isEmpty());
}

TEST(PageRun, WithoutAJobTheEndComesAtOnceAndTheErrorGoesOn) {
    OnceAtATime guard({QStringLiteral("refusé")});
    test::RecordingReporter reporter;
    ASSERT_TRUE(guard.take(reporter));
    QObject ui, view;
    QStringList seen;
    RefusingRunner runner;
    EXPECT_THROW(start_run(
                     runner, RunFeed<QObject>(&ui, &view, 3), [](const RunFeed<QObject>&) {},
                     [&](QObject*, int run) { seen << QString("end %1").arg(run); }, &guard),
                 std::runtime_error);
    EXPECT_EQ(seen, QStringList{"end 3"});
    EXPECT_FALSE(guard.held());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringList{"end 3"}); // and not once more later
}

TEST(PageRun, AViewGoneIsNotFedButTheEndStillComes) {
    QObject ui;
    auto view = std::make_unique<QObject>();
    QStringList seen;
    InlineRunner runner;
    start_run(
        runner, RunFeed<QObject>(&ui, view.get(), 1),
        [&](const RunFeed<QObject>& feed) {
            view.reset(); // the page closed while the job worked
            feed.send([&](QObject&, int) { seen << "sent"; });
        },
        [&](QObject* v, int) { seen << QString("end, view %1").arg(v ? "here" : "gone"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringList{"end, view gone"});
}

TEST(PageRun, RunsAreNumberedAndCountedAndASecondTakeIsRefused) {
    PageRuns runs;
    EXPECT_EQ(runs.start(), 1);
    EXPECT_EQ(runs.start(), 2);
    EXPECT_EQ(runs.latest(), 2);
    EXPECT_FALSE(runs.end()); // one is still under way
    EXPECT_TRUE(runs.end());

    OnceAtATime guard({QStringLiteral("\n=== Essai ==="), QStringLiteral("Déjà en cours.")});
    test::RecordingReporter reporter;
    EXPECT_TRUE(guard.take(reporter));
    EXPECT_FALSE(guard.take(reporter));
    EXPECT_EQ(reporter.events(),
              (QStringList{"post:\n=== Essai ===", "post:Déjà en cours.", "sound:alert.wav"}));
    guard.release();
    EXPECT_TRUE(guard.take(reporter));
}

} // namespace
