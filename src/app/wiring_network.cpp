// The Network diagnostics actions of the window: ping, addresses and the speed test.
#include "app/app.h"
#include "network/download_measure.h"
#include "network/speedtest.h"

#include <chrono>

namespace ndf {

void App::run_ping(const QString&, const QString&) {
}
void App::local_ip() {
}
void App::public_ip() {
}

void App::run_speedtest() {
    run_thread([this] {
        const AppConfig& cfg = config();
        QList<SpeedTestServer> servers;
        for (const SpeedServer& s : cfg.speed_servers)
            servers.append({s.label, s.url});
        SpeedTestLimits limits;
        limits.pool_size = cfg.speed_pool_size;
        limits.collect_limit = std::chrono::milliseconds(
            static_cast<std::int64_t>(cfg.speed_collect_limit_s * 1000.0));
        limits.seconds = cfg.speed_seconds;
        limits.workers = cfg.speed_workers;
        const QString ca_file = cfg.http_ca_file;
        speedtest_job(
            reporter(), cfg.connectivity_probes, servers,
            [ca_file](const QString& url) { return http_probe(url, ca_file); },
            [this](const QString& url, double seconds, int workers) {
                return measure_download_server(url, seconds, workers);
            },
            limits);
    });
}

std::pair<double, QString> App::measure_download_server(const QString& url, double seconds,
                                                        int workers) {
    DownloadOptions options;
    options.ca_file = config().http_ca_file;
    return ndf::measure_download_server(url, seconds, workers, options);
}

} // namespace ndf
