// Latency under load behind one access line whose buffer holds a known standing delay: every
// port draws on one token bucket that queues writes ahead while it has room, so the probe's
// answer waits behind the measurement's bytes as it would behind a router's full buffer.
// The truth is the queue's own delay when each trip's answer joins it.
#include "network/download_measure.h"
#include "network/http_kept.h"
#include "network/speedtest.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <memory>
#include <mutex>

using namespace ndf;
using namespace ndf::test;
using namespace std::chrono_literals;

namespace {

constexpr double LINE_MBPS = 40;
constexpr auto IDLE_TRIP = 20ms; // the server's own time to answer, loaded or not

// The probe and one test file on one host behind the line; the probe's answers note the
// queue's delay as they join it, while `loaded` is set.
struct QueuedLine {
    std::shared_ptr<TestPace> line;
    TestServer server;
    std::atomic<bool> loaded{false};
    std::mutex mutex;
    std::vector<double> truth;

    explicit QueuedLine(std::chrono::milliseconds depth)
        : line(TestPace::queued(LINE_MBPS, depth)) {
        server.route("/generate_204", [this](const TestRequest&) {
            if (loaded) {
                std::lock_guard g(mutex);
                truth.push_back(line->queue_delay().count());
            }
            TestResponse r = TestResponse::text("", 204);
            r.keep_alive = true;
            r.head_delay = IDLE_TRIP;
            r.paces = {line};
            return r;
        });
        server.route("/file.bin", TestResponse::paced_file({line}));
    }
    QString probe() const { return server.https_url("/generate_204"); }
};

// Lone measurements of 4 s whatever their rate does, trips from 0.3 s: at 320 ms a trip (the
// deepest queue) that is 11 trips, 8 needed.
SpeedTestLimits scaled() {
    SpeedTestLimits l;
    l.pool_size = 5;
    l.collect_limit = 60s;
    l.seconds = 4.0;
    l.workers = 4;
    l.lone = SettleRule{4.0, 0.5, 2.0, 0.02};
    l.latency.from = 300ms;
    return l;
}

MeasureFn measure_with(const QString& ca) {
    return [ca](const QString& url, double s, int w, const SettleRule& settle) {
        DownloadOptions o;
        o.ca_file = ca;
        o.settle = settle;
        return MeasureResult(measure_download_server(url, s, w, o));
    };
}

struct Case {
    const char* what;
    std::chrono::milliseconds depth;
    const char* grade;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class LatencyUnderLoad : public ::testing::TestWithParam<Case> {};

// The whole run against the line: « au repos » is the idle round trip, the increase the
// queue's delay, and the grade that of the queue's band.
TEST_P(LatencyUnderLoad, IncreaseIsTheQueuesDelayAndItsGrade) {
    const Case& c = GetParam();
    QueuedLine q(c.depth);
    const QString ca = q.server.ca_file();
    int opened = 0;
    const TripsFn trips = [&](const QString& url) -> TripFn {
        // The second connection is the one under load; its first trip is made at rest.
        const bool under_load = ++opened == 2;
        TripFn real = http_trips(url, ca);
        auto first = std::make_shared<bool>(true);
        return [&, real, under_load, first]() {
            q.loaded = under_load && !*first;
            *first = false;
            const std::optional<double> ms = real();
            q.loaded = false;
            return ms;
        };
    };
    RecordingReporter log;
    const SpeedTestOutcome out = speedtest_job(
        log, {q.probe()}, {{QStringLiteral("Ligne"), q.server.https_url("/file.bin")}},
        {[&](const QString& url) { return http_probe(url, ca); }, measure_with(ca), {}, trips},
        scaled());
    ASSERT_TRUE(out.latency);
    const SpeedTestLatency& l = *out.latency;
    ASSERT_TRUE(l.rest_ms);
    ASSERT_TRUE(l.load_ms) << "trips under load: " << l.load_trips;
    EXPECT_NEAR(*l.rest_ms, double(IDLE_TRIP.count()), 5.0);
    std::vector<double> truth;
    {
        std::lock_guard g(q.mutex);
        truth = q.truth;
    }
    ASSERT_GE(truth.size(), 8u);
    const double queue = median(truth);
    const double increase = *l.load_ms - *l.rest_ms;
    EXPECT_NEAR(increase, queue, std::max(5.0, 0.2 * queue))
        << "queue " << queue << " ms, set to " << c.depth.count() << " ms";
    const QStringList lines = log.lines();
    const QStringList latency = lines.filter(QStringLiteral("Latence : "));
    ASSERT_EQ(latency.size(), 1);
    EXPECT_TRUE(latency.first().endsWith(QStringLiteral(" · note ") + c.grade))
        << latency.first().toStdString();
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Latence : \\d+ ms au repos, \\d+ ms en charge \\(\\+\\d+ "
                                   "ms\\) · note [A-F]\\+?$"))
                    .match(latency.first())
                    .hasMatch());
    // After the lone measurement's line, before the closing block.
    const qsizetype at = lines.indexOf(latency.first());
    EXPECT_TRUE(lines.value(at - 1).startsWith(QStringLiteral("Mesure seule : Ligne -> ")));
    EXPECT_TRUE(lines.value(at + 1).startsWith(QStringLiteral("\nRESULTAT DOWNLOAD : ")));
    // The trips' own connections: one at rest, one under load.
    EXPECT_EQ(opened, 2);
}

INSTANTIATE_TEST_SUITE_P(Queues, LatencyUnderLoad,
                         ::testing::Values(Case{"15 ms", 15ms, "A"}, Case{"120 ms", 120ms, "C"},
                                           Case{"300 ms", 300ms, "D"}),
                         [](const auto& info) { return std::to_string(info.param.depth.count()); });

// On a slow line, trips every 250 ms from the start of a measurement add well under 1 % to
// its bytes, and none of theirs is counted in it.
TEST(LatencyUnderLoad, TripsAddUnderOnePercentOnASlowLine) {
    auto line = TestPace::queued(8, 100ms);
    TestServer server;
    TestResponse probe = TestResponse::text("", 204);
    probe.keep_alive = true;
    probe.paces = {line};
    server.route("/generate_204", probe);
    server.route("/file.bin", TestResponse::paced_file({line}));
    HttpRequest r;
    r.url = server.https_url("/generate_204");
    r.ca_file = server.ca_file();
    r.total_timeout = 10s;
    auto kept = std::make_shared<HttpKeptConnection>(r);
    ASSERT_TRUE(kept->trip().ok);
    const std::uint64_t before = kept->bytes();
    LatencySchedule s;
    s.from = 0ms;
    LoadTrips trips(
        [kept]() -> std::optional<double> {
            const HttpTrip t = kept->trip();
            return t.ok ? std::optional<double>(t.ms) : std::nullopt;
        },
        s);
    DownloadFigures f;
    DownloadOptions o;
    o.ca_file = server.ca_file();
    trips.during([&] { f = measure_download(server.https_url("/file.bin"), 3.0, 4, o); });
    ASSERT_FALSE(trips.failed());
    ASSERT_GE(trips.times().size(), 4u);
    ASSERT_GT(f.bytes, 2000000u);
    const double share = double(kept->bytes() - before) / double(f.bytes);
    EXPECT_LT(share, 0.005) << (kept->bytes() - before) << " bytes of trips, " << f.bytes;
    // The measurement counts its own bytes alone: no more than the line could carry.
    EXPECT_LE(double(f.bytes), 8e6 / 8 * (f.elapsed + 0.2));
}

// The probe stops answering once the line is loaded: « en charge non mesurée », and the run
// goes on to its result.
TEST(LatencyUnderLoad, AProbeThatFailsUnderLoadIsNotMeasured) {
    auto line = TestPace::megabits(LINE_MBPS);
    TestServer server;
    std::atomic<int> asked{0};
    server.route("/generate_204", [&](const TestRequest&) {
        // The connectivity probe, 10 trips at rest and the first trip of the second
        // connection answer; after that the server is busy.
        TestResponse r = TestResponse::text("", ++asked <= 12 ? 204 : 503);
        r.keep_alive = true;
        return r;
    });
    server.route("/file.bin", TestResponse::paced_file({line}));
    const QString ca = server.ca_file();
    RecordingReporter log;
    const SpeedTestOutcome out =
        speedtest_job(log, {server.https_url("/generate_204")},
                      {{QStringLiteral("Ligne"), server.https_url("/file.bin")}},
                      {[&](const QString& url) { return http_probe(url, ca); },
                       measure_with(ca),
                       {},
                       [&](const QString& url) { return http_trips(url, ca); }},
                      scaled());
    ASSERT_TRUE(out.latency);
    EXPECT_TRUE(out.latency->rest_ms);
    EXPECT_FALSE(out.latency->load_ms);
    const QStringList lines = log.lines();
    EXPECT_EQ(lines
                  .filter(QRegularExpression(
                      QStringLiteral("^Latence : \\d+ ms au repos, en charge non mesurée$")))
                  .size(),
              1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("\nRESULTAT DOWNLOAD : ")).size(), 1);
    EXPECT_GT(asked.load(), 12);
}

} // namespace
