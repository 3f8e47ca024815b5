// The download measurement against loopback servers: the request URLs and headers, what
// counts, the threshold, failures, and workers that outlast the caller's wait.
#include "common/text.h"
#include "network/download_measure.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QSet>

#include <array>
#include <atomic>
#include <condition_variable>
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

struct Signal {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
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
        o.on_workers_ended = [ended] {
            std::lock_guard g(ended->m);
            ended->done = true;
            ended->cv.notify_all();
        };
        return measure_download(url, seconds, workers, o);
    }
    bool workers_ended(std::chrono::milliseconds within) {
        if (!ended_) return true;
        std::unique_lock g(ended_->m);
        return ended_->cv.wait_for(g, within, [&] { return ended_->done; });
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
        EXPECT_EQ(f.bytes % size, 0u);
        const std::uint64_t copies = f.bytes / size;
        // Only a worker's last request may have met the deadline before its first block.
        EXPECT_LE(copies, requests);
        EXPECT_GE(copies + 3, requests);
        EXPECT_GE(copies, 9u);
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
        EXPECT_EQ(
            measure_download_server(c.url, 0.2, 2, DownloadOptions{5s, server.ca_file(), {}, {}}),
            (std::pair{0.0, NO_DATA}));
        ASSERT_TRUE(workers_ended(30s));
    }
}

TEST_F(DownloadMeasureTest, RefusedPortCountsTheFloorOfElapsed) {
    const DownloadFigures f = measure(refused_url(), 5.0, 2);
    EXPECT_DOUBLE_EQ(f.elapsed, 0.1);
}

// Worker 1 fetches 2,500,000 bytes once; worker 0 meets the case's answer. seconds = 3 (the
// first blocks are in before the deadline on a loaded machine too), so the caller waits up to
// 7 s for each worker.
TEST_F(DownloadMeasureTest, WorkerStillInsideABlockAtTheDeadline) {
    constexpr std::uint64_t other = 2500000;
    constexpr std::uint64_t B = 1048576;
    struct Case {
        const char* what;
        TestResponse slow;
        std::chrono::milliseconds io_timeout;
        std::uint64_t expected; // bytes in the snapshot
        bool outlives_the_wait; // worker 0 still running when the call returns
    };
    auto stalled = TestResponse::large(10 * B);
    stalled.stall_after = std::int64_t(B + B / 2); // inside the second block, until stopped
    auto paused = TestResponse::large(3 * B);
    paused.chunk_size = B + B / 2; // the rest of the second block comes 2 s later
    paused.chunk_delay = 4s;       // after the deadline, within the wait
    const Case cases[] = {
        {"stalls past the caller's wait", stalled, 30s, other, true},
        {"pauses less than the wait: its whole count is in", paused, 30s, other + 2 * B, false},
        {"stalls until its time-out: the broken block is lost", stalled, 1500ms, other + B, false},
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
        o.on_workers_ended = [ended] {
            std::lock_guard g(ended->m);
            ended->done = true;
            ended->cv.notify_all();
        };
        const DownloadFigures f = measure_download(s.http_url("/file.bin"), 3.0, 2, o);
        bool done_at_return;
        {
            std::lock_guard g(ended->m);
            done_at_return = ended->done;
        }
        EXPECT_EQ(f.bytes, c.expected);
        expect_consistent(f);
        if (c.outlives_the_wait) {
            EXPECT_FALSE(done_at_return);
            EXPECT_GE(f.elapsed, 7.0); // the wait for worker 0 is in the time
            EXPECT_LT(f.elapsed, 10.0);
        } else {
            EXPECT_LT(f.elapsed, 7.0);
        }
        s.stop(); // releases the stalled answer: the late worker ends at the broken read
        std::unique_lock g(ended->m);
        EXPECT_TRUE(ended->cv.wait_for(g, 30s, [&] { return ended->done; }));
    }
}

// A server that trickles one byte every 300 ms: the workers are still inside their first block
// when their waits run out, so none of their bytes count. Once the call has taken its
// snapshot they stop at their next byte instead of reading the block to its end (which would
// take days at that pace).
TEST_F(DownloadMeasureTest, WorkersStopAtTheirNextByteOnceCounted) {
    auto trickle = TestResponse::large(2 * 1048576);
    trickle.chunk_size = 1;
    trickle.chunk_delay = 300ms;
    server.route("/trickle", trickle);
    // Two seconds, so that each worker is inside its first block at the deadline even on a
    // loaded machine under sanitizers: a first byte after the deadline ends a worker at once.
    const DownloadFigures f = measure(server.http_url("/trickle"), 2.0, 2, 30s);
    EXPECT_EQ(f.bytes, 0u);
    EXPECT_EQ(f.detail, NO_DATA);
    EXPECT_GE(f.elapsed, 6.0); // the waits (the time plus 4 s each) ran out
    EXPECT_TRUE(workers_ended(3s));
    EXPECT_EQ(server.targets().size(), 2u); // and no new request was made
}

} // namespace
