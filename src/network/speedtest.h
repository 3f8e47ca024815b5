#pragma once
// The internet check and multi-server download test run as one background job. It takes
// every outside effect as a parameter: the App passes the real probe, measurement and
// limits; tests pass fakes and short limits.
#include "common/reporter.h"
#include "network/latency.h"
#include "network/settle_rule.h"
#include "network/speed_server.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ndf {

struct HttpRequest;

struct SpeedTestLimits {
    int pool_size = 5;
    std::chrono::milliseconds collect_limit{55000}; // the pass of every server, not the rest
    double seconds = 8.0;                           // length of one measurement
    int workers = 16;                               // parallel connections of one measurement
    // A lone measurement of the confirmation ends once its rate has settled, within `seconds`.
    SettleRule lone{3.0, 0.5, 2.0, 0.02};
    // The line's quiet before each lone measurement: what the measurements before it left
    // queued on the line drains, instead of dropping the new connections' first packets.
    std::chrono::milliseconds lone_quiet{1000};
    // The whole confirmation, quiets included: on a narrow line lone measurements settle late,
    // and the run must still end in about 45 s. A lone measurement gets what is left, up to
    // `seconds`; none starts with less than its rule's earliest end left. 0: unbounded.
    std::chrono::milliseconds confirm_budget{16000};
    LatencySchedule latency; // the trips at rest and under load
};

// True when the endpoint answered with a success status and its first bytes were read.
using ProbeFn = std::function<bool(const QString& url)>;
// What one measurement gives the run: the rate in Mb/s and the detail text, whether the
// server answered at all (a status line came back, an error status included), and the body
// bytes it received (counted below the floor of a rate too; 0 when not told).
struct MeasureResult {
    double mbps = 0;
    QString detail;
    bool answered = true;
    std::uint64_t bytes = 0;
    MeasureResult() = default;
    MeasureResult(double rate, QString text, bool answer = true, std::uint64_t received = 0)
        : mbps(rate), detail(std::move(text)), answered(answer), bytes(received) {}
    // The pair the App's measurement returns: a rate means the server answered.
    MeasureResult(std::pair<double, QString> p) // NOLINT: implicit on purpose
        : mbps(p.first), detail(std::move(p.second)) {}
};
// May throw. `settle` may end it before `seconds` (off in the pass).
using MeasureFn = std::function<MeasureResult(const QString& url, double seconds, int workers,
                                              const SettleRule& settle)>;

// Where a run stands, for whoever shows its progress. In the pass, `done` of `total` servers
// collected, `running` under way; in the confirmation, the `done`-th of `total` lone
// measurements is under way on `label`. `expected` is how long the pass should last, or one
// lone measurement at most.
struct SpeedTestProgress {
    enum Phase { Connectivity, Servers, Confirmation, Finished } phase = Connectivity;
    int done = 0;
    int total = 0;
    int running = 0;
    QString label = {};
    std::chrono::milliseconds expected{0};
};
using ProgressFn = std::function<void(const SpeedTestProgress&)>;

// A counted server as the report ranks it.
struct SpeedTestFigure {
    QString label;
    double mbps = 0;  // the larger of its two figures
    double pass = 0;  // measured beside the others of its wave (counted or not)
    double lone = -1; // measured alone; below 0 when not confirmed or nothing usable alone
};

struct SpeedTestOutcome {
    bool online = false;
    long long ping_ms = 0;
    std::vector<SpeedTestFigure> ranked; // best first; empty when nothing counted
    // Why nothing counted, if so: measurements that ended (pass and lone), those whose server
    // answered, those that got 2,000,000 bytes or more (a rate above 0), and the pass's limit.
    int measured = 0;
    int answered = 0;
    int usable = 0;
    bool limit_ran_out = false;
    std::chrono::milliseconds collect_limit{0};
    int pool_size = 0; // measurements the pass ran at once, at most

    // The trips at rest and under load; none when the run had no trips to make.
    std::optional<SpeedTestLatency> latency;
};

// What a run reaches outside itself: the App passes the real ones, tests their fakes.
struct SpeedTestEffects {
    ProbeFn probe;
    MeasureFn measure;
    ProgressFn progress = {}; // called on the job's thread; none when empty
    TripsFn trips = {};       // the latency's trips; none: no latency measured
};

// The whole run: opening lines, connectivity check, trips at rest to the probe that answered,
// measurements five at a time, the best servers of distinct hosts that gave a figure again
// one at a time with trips under load beside them, report.
SpeedTestOutcome speedtest_job(Reporter& reporter, const QStringList& probes,
                               const QList<SpeedTestServer>& servers,
                               const SpeedTestEffects& effects, const SpeedTestLimits& limits = {});

class ProxyRoutes;

// The real probe: a GET with the program's User-Agent, 6 s on connecting and on each wait
// for data, 12 s on the whole probe, at most 512 bytes of the body read. `ca_file` is an
// extra trust anchor, set only by tests; `proxies` the run's proxies, decided before its
// clock.
bool http_probe(const QString& url, const QString& ca_file = {},
                std::shared_ptr<const ProxyRoutes> proxies = {});

// The real trips: a connection of their own kept alive to `url`, the probe's User-Agent, 6 s
// on connecting and on each trip, at most 1 KiB of each answer's body.
TripFn http_trips(const QString& url, const QString& ca_file = {},
                  std::shared_ptr<const ProxyRoutes> proxies = {});
// The request each of those trips makes, for a caller that keeps the connection itself (the
// benchmark, which counts its bytes).
HttpRequest http_trip_request(const QString& url, const QString& ca_file = {},
                              std::shared_ptr<const ProxyRoutes> proxies = {});

// The verdict for a best rate in Mb/s, tested unrounded.
QString speed_verdict(double mbps);

// What tells two test files of one server apart from two servers: the URL's host and port
// (the scheme's port when none is written), lower case.
QString server_host(const QString& url);

} // namespace ndf
