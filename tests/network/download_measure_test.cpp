// The download measurement against loopback servers: the request URLs and headers, what
// counts, the threshold, failures, and the deadline that ends every worker wherever it stands.
#include "common/text.h"
#include "network/download_measure.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QSet>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ndf;
using namespace ndf::test;
using namespace std::chrono_literals;

namespace {

const QString NO_DATA = QStringLiteral("aucune donnée exploitable reçue");

// The worker number that ends the request's query value (after 13 digits of milliseconds).
int worker_of(const TestRequest& r) {
    const qsizetype at = r.target.indexOf("norvane=");
    return at < 0 ? -1 : r.target.mid(at + 8 + 13).toInt();
}

// Set once by the measurement's last worker; waited for by the test.
struct Signal {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;

    void set() {
        std::lock_guard g(m);
        done = true;
        cv.notify_all();
    }
    bool wait_for(std::chrono::milliseconds within) {
        std::unique_lock g(m);
        return cv.wait_for(g, within, [&] { return done; });
    }
    // What a measurement calls as its workers end.
    static std::function<void()> setter(const std::shared_ptr<Signal>& s) {
        return [s] { s->set(); };
    }
};

class DownloadMeasureTest : public ::testing::Test {
protected:
    DownloadFigures measure(const QString& url, double seconds, int workers,
                            std::chrono::milliseconds io_timeout = 12s) {
        auto ended = std::make_shared<Signal>();
        ended_ = ended;
        DownloadOptions o;
        o.io_timeout = io_timeout;
        o.ca_file = server.ca_file();
        o.on_workers_ended = Signal::setter(ended);
        return measure_download(url, seconds, workers, o);
    }
    bool workers_ended(std::chrono::milliseconds within) {
        return !ended_ || ended_->wait_for(within);
    }
    // No worker may outlive the server it talks to.
    void TearDown() override { EXPECT_TRUE(workers_ended(60s)); }

    static QString detail_of(std::uint64_t bytes, double elapsed) {
        return fmt_fixed(double(bytes) / 1048576.0, 1) + QStringLiteral(" Mo en ") +
               fmt_fixed(elapsed, 1) + QStringLiteral("s");
    }
    static void expect_consistent(const DownloadFigures& f) {
        EXPECT_GE(f.elapsed, 0.1);
        if (f.bytes < 2000000) {
            EXPECT_EQ(f.mbps, 0.0);
            EXPECT_EQ(f.detail, NO_DATA);
        } else {
            EXPECT_DOUBLE_EQ(f.mbps, double(f.bytes) * 8 / f.elapsed / 1e6);
            EXPECT_EQ(f.detail, detail_of(f.bytes, f.elapsed));
        }
    }

    TestServer server;
    std::shared_ptr<Signal> ended_;
};

TEST(DownloadRequestUrl, AppendsTheValueWithTheRightSeparator) {
    struct Case {
        const char* url;
        std::int64_t ms;
        int worker;
        const char* expected;
    };
    const Case cases[] = {
        {"https://h/__down?bytes=700000000", 1766260000123, 12,
         "https://h/__down?bytes=700000000&norvane=176626000012312"},
        {"https://h/files/1Gb.dat", 1766260000123, 3,
         "https://h/files/1Gb.dat?norvane=17662600001233"},
        {"http://h/a?", 5, 0, "http://h/a?&norvane=50"},
        {"http://h/p#x?y", 7, 1, "http://h/p#x?y&norvane=71"}, // a "?" anywhere counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(download_request_url(QString::fromLatin1(c.url), c.ms, c.worker),
                  QString::fromLatin1(c.expected));
}

TEST_F(DownloadMeasureTest, EveryWorkerSendsItsValueAndTheFourHeaders) {
    struct Case {
        QByteArray path_and_query;
        QByteArray prefix;
    };
    const Case cases[] = {
        {"/__down?bytes=700000000", "/__down?bytes=700000000&norvane="},
        {"/files/1Gb.dat", "/files/1Gb.dat?norvane="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        TestServer s; // fresh log of requests; unknown paths answer 404, ending each worker
        const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        DownloadOptions o;
        o.io_timeout = 5s;
        const DownloadFigures f = measure_download(s.http_url(c.path_and_query), 3.0, 13, o);
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        EXPECT_EQ(f.bytes, 0u);
        EXPECT_EQ(f.detail, NO_DATA);
        const auto requests = s.requests();
        ASSERT_EQ(requests.size(), 13u);
        QSet<int> workers;
        for (const TestRequest& r : requests) {
            ASSERT_TRUE(r.target.startsWith(c.prefix)) << r.target.toStdString();
            const QByteArray value = r.target.mid(c.prefix.size());
            bool digits = !value.isEmpty();
            for (char ch : value)
                digits = digits && ch >= '0' && ch <= '9';
            EXPECT_TRUE(digits) << value.toStdString();
            const std::int64_t ms = value.left(13).toLongLong();
            EXPECT_GE(ms, before);
            EXPECT_LE(ms, after);
            const int worker = value.mid(13).toInt();
            workers.insert(worker);
            EXPECT_EQ(value.size(), 13 + QByteArray::number(worker).size());
            EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) "
                                              "Norvane-Diduviz-Free/" NDF_TEST_PROJECT_VERSION);
            EXPECT_EQ(r.header("Accept"), "*/*");
            EXPECT_EQ(r.header("Cache-Control"), "no-cache");
            EXPECT_EQ(r.header("Pragma"), "no-cache");
            EXPECT_EQ(r.header("Accept-Encoding"), ""); // no compressed transfer is asked for
        }
        QSet<int> expected;
        for (int i = 0; i < 13; ++i)
            expected.insert(i);
        EXPECT_EQ(workers, expected);
    }
}

TEST_F(DownloadMeasureTest, SmallFileDownloadedAgainUntilTheDeadline) {
    constexpr std::uint64_t size = 300000;
    server.route("/small.bin", TestResponse::large(size));
    for (const QString& url : {server.http_url("/small.bin"), server.https_url("/small.bin")}) {
        SCOPED_TRACE(url.toStdString());
        const std::size_t already = server.requests().size();
        const DownloadFigures f = measure(url, 1.0, 3);
        ASSERT_TRUE(workers_ended(30s));
        const std::uint64_t requests = server.requests().size() - already;
        // Every copy counts whole but each worker's last, which the deadline may have cut
        // anywhere (before its first byte too).
        EXPECT_LE(f.bytes, requests * size);
        EXPECT_GE(f.bytes, (requests - 3) * size);
        EXPECT_GE(f.bytes, 9 * size);
        EXPECT_GE(f.elapsed, 1.0);
        expect_consistent(f);
    }
}

// The server's name is looked up once, before the clock, for every request of every worker.
TEST_F(DownloadMeasureTest, NameLookedUpOnceForTheWholeMeasurement) {
    server.route("/small.bin", TestResponse::large(300000));
    for (const QString& url : {server.http_url("/small.bin"), server.https_url("/small.bin"),
                               server.https_url("/small.bin").replace("127.0.0.1", "localhost")}) {
        SCOPED_TRACE(url.toStdString());
        const std::size_t already = server.requests().size();
        const DownloadFigures f = measure(url, 0.5, 4);
        ASSERT_TRUE(workers_ended(30s));
        EXPECT_GT(server.requests().size() - already, 4u) << "files downloaded again";
        EXPECT_EQ(f.name_lookups, 1);
        expect_consistent(f);
    }
}

TEST_F(DownloadMeasureTest, RedirectIsFollowedWithTheSameHeaders) {
    server.route("/moved", TestResponse::redirect("/file.bin", 302));
    server.route("/file.bin", TestResponse::large(2500000));
    // Long enough for two handshakes and a whole copy on a loaded machine under sanitizers.
    const DownloadFigures f = measure(server.https_url("/moved"), 2.0, 2);
    ASSERT_TRUE(workers_ended(30s));
    EXPECT_GE(f.bytes, 2500000u); // at least one whole copy behind the redirect
    expect_consistent(f);
    for (const TestRequest& r : server.requests())
        if (r.path == "/file.bin") {
            EXPECT_EQ(r.header("Pragma"), "no-cache");
        }
}

// A server that sends `budget` bytes in all: one answer carries them, every later one is 500.
TEST_F(DownloadMeasureTest, TwoMillionBytesIsTheThreshold) {
    struct Case {
        std::uint64_t budget;
        bool usable;
    };
    for (const Case c : {Case{2000000, true}, Case{1999999, false}}) {
        SCOPED_TRACE(c.budget);
        auto given = std::make_shared<std::atomic<bool>>(false);
        server.route("/budget", [given, c](const TestRequest&) {
            if (given->exchange(true)) return TestResponse::text("fini", 500);
            return TestResponse::large(c.budget);
        });
        const DownloadFigures f = measure(server.http_url("/budget"), 3.0, 4);
        EXPECT_EQ(f.bytes, c.budget);
        expect_consistent(f);
        if (c.usable) {
            EXPECT_DOUBLE_EQ(f.mbps, 16.0 / f.elapsed);
            EXPECT_TRUE(f.detail.startsWith(QStringLiteral("1.9 Mo en ")))
                << f.detail.toStdString();
        }
        ASSERT_TRUE(workers_ended(30s));
    }
}

TEST_F(DownloadMeasureTest, NothingUsableFromFailingServers) {
    const QString refused = refused_url("/x");

    auto r500 = TestResponse::large(3000000);
    r500.status = 500;
    server.route("/error", r500);
    server.route("/file.bin", TestResponse::large(3000000));
    struct Case {
        const char* what;
        QString url;
    };
    const Case cases[] = {
        {"refused port", refused},
        {"status 500 with a large body", server.http_url("/error")},
        {"status 500 over HTTPS", server.https_url("/error")},
        {"certificate not signed by the trusted CA", server.untrusted_url("/file.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t0 = std::chrono::steady_clock::now();
        const DownloadFigures f = measure(c.url, 5.0, 16);
        // Every worker ends at its first request: no waiting for the deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
        EXPECT_EQ(f.bytes, 0u);
        EXPECT_EQ(f.mbps, 0.0);
        EXPECT_EQ(f.detail, NO_DATA);
        EXPECT_EQ(measure_download_server(c.url, 0.2, 2,
                                          DownloadOptions{5s, server.ca_file(), {}, {}, {}}),
                  (std::pair{0.0, NO_DATA}));
        ASSERT_TRUE(workers_ended(30s));
    }
}

TEST_F(DownloadMeasureTest, RefusedPortCountsTheFloorOfElapsed) {
    const DownloadFigures f = measure(refused_url(), 5.0, 2);
    EXPECT_DOUBLE_EQ(f.elapsed, 0.1);
}

// Worker 1 fetches 2,500,000 bytes once; worker 0 meets the case's answer. Whatever worker 0
// is doing at the deadline (3 s), it ends there and what it received until then counts,
// except a block its broken read lost; every worker has ended before the call returns.
TEST_F(DownloadMeasureTest, DeadlineEndsAWorkerWhereverItStands) {
    constexpr double seconds = 3.0;
    constexpr std::uint64_t other = 2500000;
    constexpr std::uint64_t B = 1048576;
    struct Case {
        const char* what;
        TestResponse slow;
        std::chrono::milliseconds io_timeout;
        std::uint64_t expected; // bytes in the snapshot
        bool to_the_deadline;   // worker 0 is still at it when the deadline comes
    };
    auto stalled = TestResponse::large(10 * B);
    stalled.stall_after = std::int64_t(B + B / 2); // inside the second block, until stopped
    auto paused = TestResponse::large(3 * B);
    paused.chunk_size = B / 2; // the next half block comes 4 s later
    paused.chunk_delay = 4s;
    auto silent = TestResponse::large(B);
    silent.stall_before_headers = true;
    const Case cases[] = {
        {"stalls inside a block: its part counts", stalled, 30s, other + B + B / 2, true},
        {"pauses inside a block past the deadline", paused, 30s, other + B / 2, true},
        {"stalls until its time-out: the broken block is lost", stalled, 1500ms, other + B, false},
        {"waits for an answer that never comes", silent, 30s, other, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer s;
        auto asked = std::make_shared<std::array<std::atomic<int>, 2>>();
        s.route("/file.bin", [asked, slow = c.slow](const TestRequest& r) {
            const int w = worker_of(r);
            if (w < 0 || w > 1 || (*asked)[w]++ > 0) return TestResponse::text("fini", 500);
            return w == 0 ? slow : TestResponse::large(other);
        });
        auto ended = std::make_shared<Signal>();
        DownloadOptions o;
        o.io_timeout = c.io_timeout;
        o.on_workers_ended = Signal::setter(ended);
        const DownloadFigures f = measure_download(s.http_url("/file.bin"), seconds, 2, o);
        // Each worker counts and tells its end before it lets go of the call: the last
        // release may come a moment after the call returned, never seconds.
        EXPECT_TRUE(ended->wait_for(5s));
        EXPECT_EQ(f.bytes, c.expected);
        expect_consistent(f);
        if (c.to_the_deadline) {
            EXPECT_GE(f.elapsed, seconds);
        }
        EXPECT_LT(f.elapsed, seconds + 1.5);
        s.stop();
    }
}

// Connecting at the deadline (the handshake held back past it): every worker ends there, not
// at its connect time-out.
TEST_F(DownloadMeasureTest, WorkersStillConnectingEndAtTheDeadline) {
    server.route("/file.bin", TestResponse::large(10000000));
    server.set_handshake_delay(10s);
    const auto t0 = std::chrono::steady_clock::now();
    const DownloadFigures f = measure(server.https_url("/file.bin"), 2.0, 3, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3500ms);
    EXPECT_EQ(f.bytes, 0u);
    EXPECT_EQ(f.detail, NO_DATA);
    EXPECT_TRUE(workers_ended(1s));
    server.set_handshake_delay(0ms);
}

// A server sending 1 KiB/s in all: no block can finish, yet the measurement ends at its
// deadline with the bytes that came before it, and no worker asks again.
TEST_F(DownloadMeasureTest, SlowServerEndsAtTheDeadlineWithWhatItSent) {
    constexpr double seconds = 3.0;
    constexpr double rate = 1024; // bytes a second, shared by both connections
    auto slow = TestResponse::large(2 * 1048576);
    slow.chunk_size = 64;
    slow.paces = {std::make_shared<TestPace>(rate)};
    auto first = std::make_shared<std::atomic<std::int64_t>>(0);
    server.route("/slow", [slow, first](const TestRequest&) {
        std::int64_t none = 0;
        first->compare_exchange_strong(none,
                                       std::chrono::steady_clock::now().time_since_epoch().count());
        return slow;
    });
    const auto t0 = std::chrono::steady_clock::now();
    const DownloadFigures f = measure(server.http_url("/slow"), seconds, 2, 30s);
    const auto returned = std::chrono::steady_clock::now();
    EXPECT_LT(returned - t0, std::chrono::duration<double>(seconds + 1.5));
    ASSERT_NE(first->load(), 0);
    const std::chrono::steady_clock::time_point arrived{
        std::chrono::steady_clock::duration(first->load())};
    // The deadline is the call's start plus its seconds (the name look-up before it is next
    // to nothing for 127.0.0.1); the pace sends `rate` a second from the first request on.
    const double sent =
        rate * std::chrono::duration<double>(t0 + std::chrono::duration<double>(seconds) - arrived)
                   .count();
    EXPECT_NEAR(double(f.bytes), sent, rate) << "sent before the deadline: " << sent;
    EXPECT_GT(f.bytes, 0u);
    EXPECT_EQ(f.detail, NO_DATA);
    EXPECT_TRUE(workers_ended(1s));
    EXPECT_EQ(server.targets().size(), 2u);
}

// Samples every 0.5 s; the window of 2 s spans five of them.
TEST(RateSettled, WithinTheToleranceOverTheWindowFromTheEarliestOn) {
    const SettleRule rule{3.0, 0.5, 2.0, 0.02};
    struct Case {
        const char* what;
        std::vector<double> rates; // the cumulative rate at 0.5 s, 1 s, ...
        bool settled;
    };
    const Case cases[] = {
        {"steady, but before 3 s", {10, 10, 10, 10, 10}, false},
        {"steady at 3 s", {10, 10, 10, 10, 10, 10}, true},
        {"still rising 2.5 % over the window", {5, 9.75, 9.8, 9.85, 9.9, 9.995}, false},
        {"rising 1.9 % over the window", {5, 9.81, 9.85, 9.9, 9.95, 10.0}, true},
        {"a dip inside the window counts", {10, 10, 10, 9.7, 10, 10}, false},
        {"settled at 4 s", {2, 6, 8, 9.85, 9.9, 9.95, 9.97, 10.0}, true},
        {"nothing received", {0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rate_settled(c.rates, rule), c.settled) << c.what;
    EXPECT_FALSE(rate_settled(std::vector<double>(16, 10.0), SettleRule{}));
}

// A steady line: with the rule the measurement ends once the rate holds, well before its
// length; without it, at its length.
TEST_F(DownloadMeasureTest, SettleRuleEndsASteadyMeasurementEarly) {
    server.route("/steady", TestResponse::paced_file({TestPace::megabits(80)}));
    struct Case {
        SettleRule rule;
        bool settled;
    };
    for (const Case c : {Case{SettleRule{1.0, 0.25, 0.5, 0.05}, true}, Case{SettleRule{}, false}}) {
        SCOPED_TRACE(c.settled);
        auto ended = std::make_shared<Signal>();
        DownloadOptions o;
        o.settle = c.rule;
        o.on_workers_ended = Signal::setter(ended);
        const DownloadFigures f = measure_download(server.http_url("/steady"), 6.0, 4, o);
        // Every worker ended at the moved deadline (its last release a moment later).
        EXPECT_TRUE(ended->wait_for(5s));
        EXPECT_EQ(f.settled, c.settled);
        if (c.settled) {
            EXPECT_LT(f.elapsed, 6.0);
        } else {
            EXPECT_GE(f.elapsed, 6.0);
        }
        EXPECT_GT(f.mbps, 40.0);
        expect_consistent(f);
    }
}

} // namespace
