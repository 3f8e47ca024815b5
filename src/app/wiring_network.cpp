// The Network diagnostics actions of the window: ping, addresses and the speed test.
#include "app/app.h"
#include "network/address_jobs.h"
#include "network/download_measure.h"
#include "network/http_client.h"
#include "network/local_address.h"
#include "network/ping_job.h"
#include "network/speed_panel.h"
#include "network/speedtest.h"
#include "system/command_runner.h"

#include <QPointer>
#include <QScopeGuard>

#include <chrono>

namespace ndf {

namespace {

// Hands a run's phases and outcome to the speed panel, on the UI thread; the panel may be
// gone by then.
class PanelFeed {
public:
    PanelFeed(App* app, QPointer<SpeedPanel> panel, int run)
        : app_(app), panel_(panel), run_(run) {}
    void phase(const SpeedTestProgress& phase) const {
        app_->later([panel = panel_, run = run_, phase] {
            if (panel) panel->phase(run, phase);
        });
    }
    void finished(const SpeedTestOutcome& outcome) const {
        app_->later([panel = panel_, run = run_, outcome] {
            if (panel) panel->finished(run, outcome);
        });
    }
    void ended() const {
        app_->later([panel = panel_, run = run_] {
            if (panel) panel->ended(run);
        });
    }

private:
    App* app_;
    QPointer<SpeedPanel> panel_;
    int run_;
};

} // namespace

void App::run_ping(const QString& host, const QString& name) {
    run_thread([this, host, name] { ping_job(reporter(), hidden_run, host, name); });
}

void App::local_ip() {
    const QString host = config().local_probe_host;
    const quint16 port = config().local_probe_port;
    run_thread([this, host, port] {
        local_ip_job(reporter(), [&] { return probe_local_address(host, port); });
    });
}

void App::public_ip() {
    const QStringList services = config().address_services;
    const QString ca_file = config().http_ca_file;
    run_thread([this, services, ca_file] {
        public_ip_job(reporter(), services, [&](HttpRequest request) {
            request.ca_file = ca_file;
            // An address is one short line; nothing longer is read.
            return http_get(request, 64 * 1024);
        });
    });
}

void App::run_speedtest() {
    // The panel takes a run over with its first phase, so a press that starts no run
    // leaves the panel as it is.
    const int run = ++speed_runs_;
    run_thread([this, run, panel = QPointer<SpeedPanel>(speed_panel)] {
        const PanelFeed feed(this, panel, run);
        const auto ended = qScopeGuard([&] { feed.ended(); });
        const AppConfig& cfg = config();
        SpeedTestLimits limits;
        limits.pool_size = cfg.speed_pool_size;
        limits.collect_limit = std::chrono::milliseconds(
            static_cast<std::int64_t>(cfg.speed_collect_limit_s * 1000.0));
        limits.seconds = cfg.speed_seconds;
        limits.workers = cfg.speed_workers;
        const QString ca_file = cfg.http_ca_file;
        const SpeedTestOutcome outcome = speedtest_job(
            reporter(), cfg.connectivity_probes, cfg.speed_servers,
            [ca_file](const QString& url) { return http_probe(url, ca_file); },
            [this](const QString& url, double seconds, int workers) {
                return measure_download_server(url, seconds, workers);
            },
            limits, [&feed](const SpeedTestProgress& p) { feed.phase(p); });
        feed.finished(outcome);
    });
}

std::pair<double, QString> App::measure_download_server(const QString& url, double seconds,
                                                        int workers) {
    DownloadOptions options;
    options.ca_file = config().http_ca_file;
    return ndf::measure_download_server(url, seconds, workers, options);
}

} // namespace ndf
