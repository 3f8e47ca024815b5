// The latency trips: the grade and the line from their figures, the schedule of the trips
// under load, and the kept-alive connection they go on.
#include "network/http_kept.h"
#include "network/latency.h"
#include "network/speedtest.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace ndf;
using namespace ndf::test;
using namespace std::chrono_literals;

namespace {

TEST(LatencyGrade, BandsOfTheIncrease) {
    const std::pair<long long, const char*> cases[] = {
        {0, "A+"}, {4, "A+"},  {5, "A"},   {29, "A"},  {30, "B"},  {59, "B"},
        {60, "C"}, {199, "C"}, {200, "D"}, {399, "D"}, {400, "F"}, {5000, "F"},
    };
    for (const auto& [increase, grade] : cases)
        EXPECT_EQ(latency_grade(increase), QString::fromUtf8(grade)) << increase;
}

TEST(LatencyLine, FiguresAsShownAndWhatIsMissing) {
    struct Case {
        std::optional<double> rest, load;
        const char* line;
    };
    const Case cases[] = {
        {12.4, 140.6, "Latence : 12 ms au repos, 141 ms en charge (+129 ms) · note C"},
        // Whole milliseconds half to even; the increase is that of the shown figures.
        {2.5, 7.5, "Latence : 2 ms au repos, 8 ms en charge (+6 ms) · note A"},
        {20.0, 24.9, "Latence : 20 ms au repos, 25 ms en charge (+5 ms) · note A"},
        {20.0, 24.4, "Latence : 20 ms au repos, 24 ms en charge (+4 ms) · note A+"},
        // A loaded figure below the one at rest is no increase.
        {30.0, 28.0, "Latence : 30 ms au repos, 28 ms en charge (+0 ms) · note A+"},
        {0.3, 402.0, "Latence : 0 ms au repos, 402 ms en charge (+402 ms) · note F"},
        {18.0, std::nullopt, "Latence : 18 ms au repos, en charge non mesurée"},
        {std::nullopt, std::nullopt, "Latence : non mesurée"},
    };
    for (const Case& c : cases) {
        SpeedTestLatency l;
        l.rest_ms = c.rest;
        l.load_ms = c.load;
        EXPECT_EQ(latency_line(l), QString::fromUtf8(c.line));
    }
}

TEST(LatencyLine, MedianOfOddAndEvenCounts) {
    EXPECT_EQ(median({5, 1, 3}), 3);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(median({7}), 7);
}

LatencySchedule quick(std::chrono::milliseconds from, std::chrono::milliseconds every) {
    LatencySchedule s;
    s.from = from;
    s.every = every;
    return s;
}

// Trips go one at a time, each at least `every` after the previous one started, never before
// `from`; a work that ends first has none.
TEST(LoadTrips, OneAtATimeSpacedAndNotBeforeTheirStart) {
    std::atomic<int> in_flight{0}, most{0};
    std::mutex m;
    std::vector<std::chrono::steady_clock::time_point> starts;
    LoadTrips trips(
        [&]() -> std::optional<double> {
            const int now = ++in_flight;
            most = std::max(most.load(), now);
            {
                std::lock_guard g(m);
                starts.push_back(std::chrono::steady_clock::now());
            }
            std::this_thread::sleep_for(2ms);
            --in_flight;
            return 3.0;
        },
        quick(30ms, 20ms));
    const auto began = std::chrono::steady_clock::now();
    trips.during([&] {
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard g(m);
            return starts.size() >= 5;
        }));
    });
    EXPECT_EQ(most.load(), 1);
    std::lock_guard g(m);
    ASSERT_GE(starts.size(), 5u);
    EXPECT_GE(starts.front() - began, 30ms);
    // The fake notes its start a moment after the trips' own clock does.
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 15ms);
    EXPECT_EQ(trips.times().size(), starts.size());

    LoadTrips late([] { return std::optional<double>(1.0); }, quick(1h, 20ms));
    late.during([] {});
    EXPECT_TRUE(late.times().empty());
    EXPECT_FALSE(late.failed());
}

// A trip under way when the work ends is waited for and counts; the trips of later works
// add to the same run.
TEST(LoadTrips, ATripUnderWayAtTheEndCountsAndRunsAddUp) {
    std::mutex m;
    std::condition_variable cv;
    bool started = false, work_done = false;
    LoadTrips trips(
        [&]() -> std::optional<double> {
            std::unique_lock g(m);
            started = true;
            cv.notify_all();
            cv.wait(g, [&] { return work_done; });
            return 7.0;
        },
        quick(0ms, 10ms));
    trips.during([&] {
        std::unique_lock g(m);
        cv.wait(g, [&] { return started; });
        work_done = true;
        cv.notify_all();
    });
    EXPECT_EQ(trips.times(), std::vector<double>{7.0});
    started = false;
    trips.during([&] {
        std::unique_lock g(m);
        cv.wait(g, [&] { return started; });
    });
    EXPECT_EQ(trips.times(), (std::vector<double>{7.0, 7.0}));
}

// A failed trip ends the trips of the run; the work itself goes on, and so do later ones.
TEST(LoadTrips, AFailedTripEndsTheTripsNotTheWork) {
    std::atomic<int> calls{0};
    LoadTrips trips(
        [&]() -> std::optional<double> {
            if (++calls == 3) return std::nullopt;
            return 2.0;
        },
        quick(0ms, 1ms));
    bool worked = false;
    trips.during([&] {
        ASSERT_TRUE(wait_until([&] { return calls.load() >= 3; }));
        worked = true;
    });
    EXPECT_TRUE(worked);
    EXPECT_TRUE(trips.failed());
    const int after = calls.load();
    bool again = false;
    trips.during([&] {
        std::this_thread::sleep_for(20ms);
        again = true;
    });
    EXPECT_TRUE(again);
    EXPECT_EQ(calls.load(), after);
}

HttpRequest trip_request(const QString& url, const QString& ca_file) {
    HttpRequest r;
    r.url = url;
    r.connect_timeout = 5s;
    r.total_timeout = 10s;
    r.ca_file = ca_file;
    return r;
}

// Every trip after the first goes on the connection the first one opened, and is timed from
// the request to the first byte of the answer.
TEST(KeptConnection, TripsShareOneConnectionAndTimeTheAnswer) {
    TestServer server;
    TestResponse probe = TestResponse::text("", 204);
    probe.keep_alive = true;
    probe.head_delay = 30ms;
    server.route("/generate_204", probe);
    HttpKeptConnection c(trip_request(server.https_url("/generate_204"), server.ca_file()));
    for (int i = 0; i < 10; ++i) {
        const HttpTrip t = c.trip();
        ASSERT_TRUE(t.ok) << t.error.toStdString();
        EXPECT_GE(t.ms, 29.0);
    }
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_EQ(c.connections(), 1);
    EXPECT_EQ(server.requests().size(), 10u);
    // The requests and answers, headers and all: a few hundred bytes a trip.
    EXPECT_GT(c.bytes(), 10u * 60);
    EXPECT_LT(c.bytes(), 10u * 600);
}

// A server that closes after each answer gets a new connection for the next trip; its
// handshake stays outside the trip's time.
TEST(KeptConnection, AClosedConnectionIsOpenedAgainOutsideTheTime) {
    TestServer server;
    server.route("/trace", TestResponse::text("fl=1\n"));
    server.set_handshake_delay(1000ms);
    HttpKeptConnection c(trip_request(server.https_url("/trace"), server.ca_file()));
    for (int i = 0; i < 3; ++i) {
        const HttpTrip t = c.trip();
        ASSERT_TRUE(t.ok) << t.error.toStdString();
        EXPECT_LT(t.ms, 1000.0);
    }
    EXPECT_EQ(c.connections(), 3);
}

TEST(KeptConnection, WhatFailsATrip) {
    TestServer server;
    server.route("/busy", TestResponse::text("no", 503));
    server.route("/moved", TestResponse::redirect("/elsewhere", 302));
    server.route("/long", TestResponse::large(4096));
    struct Case {
        const char* what;
        QString url;
        const char* error;
    };
    const Case cases[] = {
        {"an error status", server.http_url("/busy"), "HTTP 503"},
        {"a redirect: a trip is one request", server.http_url("/moved"), "HTTP 302"},
        {"a body over 1 KiB", server.http_url("/long"),
         "réponse trop longue (plus de 1024 octets)"},
        {"a refused connection", refused_url("/"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpKeptConnection k(trip_request(c.url, {}));
        const HttpTrip t = k.trip();
        EXPECT_FALSE(t.ok);
        if (c.error) {
            EXPECT_EQ(t.error, QString::fromUtf8(c.error));
        }
        EXPECT_FALSE(t.error.isEmpty());
    }
}

TEST(KeptConnection, TheRealTripsSendTheProbesUserAgent) {
    TestServer server;
    TestResponse probe = TestResponse::text("", 204);
    probe.keep_alive = true;
    server.route("/generate_204", probe);
    const TripFn trip = http_trips(server.https_url("/generate_204"), server.ca_file());
    ASSERT_TRUE(trip());
    ASSERT_TRUE(trip());
    EXPECT_EQ(server.accepted(), 1);
    for (const TestRequest& r : server.requests())
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 Norvane Diduviz");
}

} // namespace
