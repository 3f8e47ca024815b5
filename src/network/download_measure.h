#pragma once
// One server's download rate: `workers` parallel connections downloading its test file
// again and again for `seconds` (or less, by a settle rule), every body byte counted and
// dropped.
#include "network/settle_rule.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ndf {

class ProxyRoutes;

struct DownloadOptions {
    // Bounds connecting and each wait for data of every request.
    std::chrono::milliseconds io_timeout{12000};
    // Extra trust anchor for HTTPS, set only by tests and benchmarks.
    QString ca_file;
    // The proxies decided for the run's servers before it; none: decided per request.
    std::shared_ptr<const ProxyRoutes> proxies;
    // Called once every worker has ended, possibly long after the call returned. Tests use
    // it to outlive the workers; the program leaves it empty.
    std::function<void()> on_workers_ended;
    // May end the measurement before `seconds`; off unless set.
    SettleRule settle;
};

struct DownloadFigures {
    std::uint64_t bytes = 0; // the snapshot of the shared total
    double elapsed = 0.1;    // seconds, at least 0.1
    double mbps = 0.0;       // 0.0 below 2,000,000 bytes
    QString detail;
    // Whether any request got a status line back (an error status included).
    bool answered = false;
    // Name look-ups started for the measurement (the one before its clock included), up to
    // the snapshot.
    int name_lookups = 0;
    bool settled = false; // ended before `seconds` by the settle rule
};

// The server's name is looked up once, before the clock starts, into a cache that every
// request of the measurement uses; each request still opens its own connection. Every request
// ends at the deadline wherever it stands, and the bytes received until then count.
// Throws std::runtime_error when a worker thread cannot be started; what goes wrong inside a
// worker only shows in the figures.
DownloadFigures measure_download(const QString& url, double seconds, int workers,
                                 const DownloadOptions& options = {});

// (rate in Mb/s, detail), as the speed test ranks and prints them.
std::pair<double, QString> measure_download_server(const QString& url, double seconds = 8.0,
                                                   int workers = 16,
                                                   const DownloadOptions& options = {});

// Whether a measurement whose cumulative rate was `rates[i]` at the i-th sample (every
// `rule.sample` seconds from the start) may end at the last of them.
bool rate_settled(const std::vector<double>& rates, const SettleRule& rule);

// The URL of one request: `url` with "norvane=" and the time in milliseconds followed by the
// worker's number, after "&" when `url` already holds a "?", else after "?".
QString download_request_url(const QString& url, std::int64_t epoch_ms, int worker_id);

} // namespace ndf
