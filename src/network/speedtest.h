#pragma once
// The internet check and multi-server download test run as one background job. It takes
// every outside effect as a parameter: the App passes the real probe, measurement and
// limits; tests pass fakes and short limits.
#include "common/reporter.h"
#include "network/speed_server.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ndf {

struct SpeedTestLimits {
    int pool_size = 5;
    std::chrono::milliseconds collect_limit{55000}; // the pass of every server, not the rest
    double seconds = 8.0;                           // length of one measurement
    int workers = 16;                               // parallel connections of one measurement
};

// True when the endpoint answered with a success status and its first bytes were read.
using ProbeFn = std::function<bool(const QString& url)>;
// (rate in Mb/s, detail text); may throw.
using MeasureFn =
    std::function<std::pair<double, QString>(const QString& url, double seconds, int workers)>;

// Where a run stands, for whoever shows its progress. `done` of `total`: servers collected
// in the pass, lone measurements ended in the confirmation.
struct SpeedTestProgress {
    enum Phase { Connectivity, Servers, Confirmation, Finished } phase = Connectivity;
    int done = 0;
    int total = 0;
};
using ProgressFn = std::function<void(const SpeedTestProgress&)>;

// A counted server as the report ranks it.
struct SpeedTestFigure {
    QString label;
    double mbps = 0;  // the larger of its two figures
    double pass = 0;  // measured beside the others of its wave
    double lone = -1; // measured alone; below 0 when not confirmed or under 10 Mb/s alone
};

struct SpeedTestOutcome {
    bool online = false;
    long long ping_ms = 0;
    std::vector<SpeedTestFigure> ranked; // best first; empty when nothing counted
};

// What a run reaches outside itself: the App passes the real ones, tests their fakes.
struct SpeedTestEffects {
    ProbeFn probe;
    MeasureFn measure;
    ProgressFn progress = {}; // called on the job's thread; none when empty
};

// The whole run: opening lines, connectivity check, measurements five at a time, the best
// servers of distinct hosts again one at a time, report.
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

// The verdict for a best rate in Mb/s, tested unrounded.
QString speed_verdict(double mbps);

// What tells two test files of one server apart from two servers: the URL's host and port
// (the scheme's port when none is written), lower case.
QString server_host(const QString& url);

} // namespace ndf
