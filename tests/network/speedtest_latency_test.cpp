// The speed-test job's latency with fake trips and measurements: where its line goes, which
// probe the trips go to, what « non mesurée » stands for, and what a run tells about why
// nothing counted.
#include "network/speedtest.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace ndf;
using namespace ndf::test;
using namespace std::chrono_literals;

namespace {

const QStringList PROBES = {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};

// Trips answering `rest_ms` on the first connection (and the first trip of the second), then
// `load_ms`; the lone measurements wait for `wanted` trips under load before they end.
struct FakeLine {
    double rest_ms = 10, load_ms = 70;
    int wanted = 9;
    int fail_rest_at = -1; // the trip at rest that fails, if any
    std::mutex m;
    std::condition_variable cv;
    int loaded_trips = 0;
    QStringList events;

    void add(const QString& e) {
        std::lock_guard g(m);
        events.append(e);
    }

    TripsFn trips() {
        return [this](const QString& url) -> TripFn {
            int connection;
            {
                std::lock_guard g(m);
                connection = int(events.filter(QStringLiteral("connect:")).size());
                events.append(QStringLiteral("connect:") + url);
            }
            auto n = std::make_shared<int>(0);
            return [this, connection, n]() -> std::optional<double> {
                const int i = (*n)++;
                if (connection == 0) {
                    add(QStringLiteral("rest"));
                    if (i == fail_rest_at) return std::nullopt;
                    return rest_ms;
                }
                if (i == 0) return rest_ms;
                std::lock_guard g(m);
                ++loaded_trips;
                cv.notify_all();
                return load_ms;
            };
        };
    }

    // A lone measurement lasts until enough trips were made beside it.
    MeasureFn measure(double pass, double lone) {
        return [this, pass, lone](const QString&, double, int,
                                  const SettleRule& settle) -> MeasureResult {
            if (!settle.on()) {
                add(QStringLiteral("pass"));
                return {pass, QStringLiteral("d")};
            }
            std::unique_lock g(m);
            cv.wait_for(g, 60s, [&] { return loaded_trips >= wanted; });
            return {lone, QStringLiteral("d")};
        };
    }
};

SpeedTestLimits quick() {
    SpeedTestLimits l;
    l.pool_size = 1;
    l.collect_limit = 30s;
    l.latency.from = 0ms;
    l.latency.every = 1ms;
    return l;
}

const ProbeFn SECOND_ANSWERS = [](const QString& url) { return url == QStringLiteral("p2"); };

TEST(SpeedTestLatency, LineAfterTheLoneMeasurementsBeforeTheClosingBlock) {
    FakeLine line;
    RecordingReporter log;
    const SpeedTestOutcome out =
        speedtest_job(log, PROBES, {{QStringLiteral("A"), QStringLiteral("http://a.test/f")}},
                      {SECOND_ANSWERS, line.measure(50, 60), {}, line.trips()}, quick());
    const QStringList lines = log.lines();
    const qsizetype at = lines.indexOf(
        QStringLiteral("Latence : 10 ms au repos, 70 ms en charge (+60 ms) · note C"));
    ASSERT_GE(at, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(at - 1), QStringLiteral("Mesure seule : A -> 60 Mb/s"));
    EXPECT_EQ(lines.value(at + 1), QStringLiteral("\nRESULTAT DOWNLOAD : 60 Mb/s (0.06 Gb/s)"));
    EXPECT_EQ(lines.filter(QStringLiteral("Latence")).size(), 1);
    // Ten trips at rest to the probe that answered, on one connection, then a second one,
    // all before the pass.
    QStringList expected = {QStringLiteral("connect:p2")};
    for (int i = 0; i < 10; ++i)
        expected.append(QStringLiteral("rest"));
    expected += QStringList{QStringLiteral("connect:p2"), QStringLiteral("pass")};
    EXPECT_EQ(line.events, expected);
    ASSERT_TRUE(out.latency);
    EXPECT_EQ(out.latency->rest_ms, 10.0);
    EXPECT_EQ(out.latency->load_ms, 70.0);
    EXPECT_GE(out.latency->load_trips, 9);
}

// Nothing counted: the line at rest after the last « Détail : » line, the line never loaded.
TEST(SpeedTestLatency, NoResultTellsTheLatencyAtRestOnly) {
    FakeLine line;
    RecordingReporter log;
    speedtest_job(log, PROBES, {{QStringLiteral("A"), QStringLiteral("http://a.test/f")}},
                  {SECOND_ANSWERS, line.measure(0, 0), {}, line.trips()}, quick());
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.value(lines.size() - 2).startsWith(QStringLiteral("Détail : ")));
    EXPECT_EQ(lines.last(), QStringLiteral("Latence : 10 ms au repos, en charge non mesurée"));
    EXPECT_EQ(log.sounds().last(), QStringLiteral("alert.wav"));
}

TEST(SpeedTestLatency, WhatIsNotMeasured) {
    struct Case {
        const char* what;
        int fail_rest_at;
        int wanted; // trips the lone measurement waits for
        int least;  // trips under load needed
        const char* line;
        int connections; // the trips' connections opened
    };
    const Case cases[] = {
        {"a trip at rest fails: nothing under load either", 4, 0, 8, "Latence : non mesurée", 1},
        {"fewer trips under load than needed", -1, 3, 50,
         "Latence : 10 ms au repos, en charge non mesurée", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLine line;
        line.fail_rest_at = c.fail_rest_at;
        line.wanted = c.wanted;
        SpeedTestLimits limits = quick();
        limits.latency.least_loaded = c.least;
        // Spaced so that the lone measurement ends well before 50 of them.
        limits.latency.every = 20ms;
        RecordingReporter log;
        speedtest_job(log, PROBES, {{QStringLiteral("A"), QStringLiteral("http://a.test/f")}},
                      {SECOND_ANSWERS, line.measure(50, 60), {}, line.trips()}, limits);
        const QStringList lines = log.lines();
        EXPECT_EQ(lines.filter(QStringLiteral("Latence")), QStringList{QString::fromUtf8(c.line)});
        EXPECT_EQ(line.events.filter(QStringLiteral("connect:")).size(), c.connections);
        EXPECT_EQ(lines.filter(QStringLiteral("\nRESULTAT DOWNLOAD : ")).size(), 1)
            << "the run goes on";
    }
}

// Without trips to make (tests of the pass alone), no latency line at all.
TEST(SpeedTestLatency, NoTripsNoLine) {
    RecordingReporter log;
    const SpeedTestOutcome out =
        speedtest_job(log, PROBES, {{QStringLiteral("A"), QStringLiteral("http://a.test/f")}},
                      {SECOND_ANSWERS,
                       [](const QString&, double, int, const SettleRule&) {
                           return MeasureResult{50, "d"};
                       }},
                      quick());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Latence")).isEmpty());
    EXPECT_FALSE(out.latency);
}

// What the run tells about its measurements, from which the panel says why nothing counted.
TEST(SpeedTestOutcomeCounts, AnsweredUsableAndTheLimit) {
    struct Case {
        const char* what;
        MeasureResult result;
        std::chrono::milliseconds hold;
        int measured, answered, usable;
        bool limit;
    };
    const Case cases[] = {
        {"no server answers", {0.0, "aucune donnée exploitable reçue", false}, 0ms, 2, 0, 0, false},
        {"servers answer 503", {0.0, "aucune donnée exploitable reçue", true}, 0ms, 2, 2, 0, false},
        // A slow pass figure is measured again alone; both count as usable.
        {"slow but usable", {4.0, "3.8 Mo en 8.0s", true}, 0ms, 3, 3, 3, false},
        // Nothing collected in time, so nothing measured alone either.
        {"the limit runs out first", {50.0, "d", true}, 300ms, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpeedTestLimits limits = quick();
        if (c.limit) limits.collect_limit = 50ms;
        RecordingReporter log;
        const SpeedTestOutcome out =
            speedtest_job(log, PROBES,
                          {{QStringLiteral("A"), QStringLiteral("http://a.test/f")},
                           {QStringLiteral("B"), QStringLiteral("http://a.test/g")}},
                          {SECOND_ANSWERS,
                           [&](const QString&, double, int, const SettleRule&) {
                               std::this_thread::sleep_for(c.hold);
                               return c.result;
                           }},
                          limits);
        EXPECT_EQ(out.measured, c.measured);
        EXPECT_EQ(out.answered, c.answered);
        EXPECT_EQ(out.usable, c.usable);
        EXPECT_EQ(out.limit_ran_out, c.limit);
        EXPECT_EQ(out.collect_limit, limits.collect_limit);
    }
}

} // namespace
