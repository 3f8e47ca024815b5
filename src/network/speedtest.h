#pragma once
// The internet check and multi-server download test run as one background job. It takes
// every outside effect as a parameter: the App passes the real probe, measurement and
// limits; tests pass fakes and short limits.
#include "common/reporter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace ndf {

struct SpeedTestServer {
    QString label;
    QString url;
};

struct SpeedTestLimits {
    int pool_size = 5;
    std::chrono::milliseconds collect_limit{55000};
    double seconds = 8.0; // length of one measurement
    int workers = 16;     // parallel connections of one measurement
};

// True when the endpoint answered with a success status and its first bytes were read.
using ProbeFn = std::function<bool(const QString& url)>;
// (rate in Mb/s, detail text); may throw.
using MeasureFn =
    std::function<std::pair<double, QString>(const QString& url, double seconds, int workers)>;

// The whole run: opening lines, connectivity check, measurements five at a time, report.
void speedtest_job(Reporter& reporter, const QStringList& probes,
                   const QList<SpeedTestServer>& servers, const ProbeFn& probe,
                   const MeasureFn& measure, const SpeedTestLimits& limits = {});

class ProxyRoutes;

// The real probe: a GET with the program's User-Agent, 6 s time-outs, at most 512 bytes of
// the body read. `ca_file` is an extra trust anchor, set only by tests; `proxies` the run's
// proxies, decided before its clock.
bool http_probe(const QString& url, const QString& ca_file = {},
                std::shared_ptr<const ProxyRoutes> proxies = {});

// The verdict for a best rate in Mb/s, tested unrounded.
QString speed_verdict(double mbps);

} // namespace ndf
