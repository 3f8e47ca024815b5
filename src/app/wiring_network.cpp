// The Network diagnostics actions of the window: ping, addresses and the speed test.
#include "app/app.h"
#include "network/address_jobs.h"
#include "network/download_measure.h"
#include "network/http_client.h"
#include "network/local_address.h"
#include "network/ping_job.h"
#include "network/proxy_routes.h"
#include "network/speed_panel.h"
#include "network/speedtest.h"
#include "system/command_runner.h"

#include <QPointer>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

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

// The proxy of every host a run will reach, decided before its first request (automatic
// configuration may take seconds on Windows, which must fall outside any measured time).
std::shared_ptr<const ProxyRoutes> routes_for(const QStringList& urls) {
    auto routes = std::make_shared<ProxyRoutes>();
    std::vector<std::string> list;
    for (const QString& u : urls)
        list.push_back(u.toStdString());
    routes->prepare(list);
    return routes;
}

DownloadOptions download_options(const AppConfig& config,
                                 std::shared_ptr<const ProxyRoutes> proxies,
                                 const SettleRule& settle) {
    DownloadOptions options;
    options.ca_file = config.http_ca_file;
    options.proxies = std::move(proxies);
    options.settle = settle;
    return options;
}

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
        const auto proxies = routes_for(services);
        public_ip_job(reporter(), services, [&](HttpRequest request) {
            request.ca_file = ca_file;
            request.proxies = proxies;
            // An address is one short line; nothing longer is read.
            return http_get(request, 64 * 1024);
        });
    });
}

void App::run_speedtest() {
    // Two runs at once would each measure a share of the line, and both results would be
    // false: a press during a run only says so, and leaves the panel as it is.
    // One line without a header: a header would open a block in the middle of the running
    // test's lines.
    if (speedtest_running_.exchange(true)) {
        post(QStringLiteral("Test de débit déjà en cours : son résultat s’affichera à la fin."));
        sound(QStringLiteral("alert.wav"));
        return;
    }
    // The panel takes a run over with its first phase.
    const int run = ++speed_runs_;
    try {
        run_thread([this, run, panel = QPointer<SpeedPanel>(speed_panel)] {
            struct Release {
                std::atomic<bool>& running;
                ~Release() { running.store(false); }
            } release{speedtest_running_};
            const PanelFeed feed(this, panel, run);
            const auto ended = qScopeGuard([&] { feed.ended(); });
            const AppConfig& cfg = config();
            // Deciding the proxies may take seconds: the panel shows the run from its start.
            feed.phase({SpeedTestProgress::Connectivity, 0, int(cfg.connectivity_probes.size())});
            SpeedTestLimits limits;
            limits.pool_size = cfg.speed_pool_size;
            limits.collect_limit = std::chrono::milliseconds(
                static_cast<std::int64_t>(cfg.speed_collect_limit_s * 1000.0));
            limits.seconds = cfg.speed_seconds;
            limits.workers = cfg.speed_workers;
            const QString ca_file = cfg.http_ca_file;
            QStringList hosts = cfg.connectivity_probes;
            for (const SpeedTestServer& s : cfg.speed_servers)
                hosts.append(s.url);
            const auto proxies = routes_for(hosts);
            const SpeedTestOutcome outcome = speedtest_job(
                reporter(), cfg.connectivity_probes, cfg.speed_servers,
                [ca_file, proxies](const QString& url) {
                    return http_probe(url, ca_file, proxies);
                },
                [this, proxies](const QString& url, double seconds, int workers,
                                const SettleRule& settle) {
                    const DownloadFigures f = ndf::measure_download(
                        url, seconds, workers, download_options(config(), proxies, settle));
                    return MeasureResult(f.mbps, f.detail, f.answered);
                },
                limits, [&feed](const SpeedTestProgress& p) { feed.phase(p); },
                [ca_file, proxies](const QString& url) {
                    return http_trips(url, ca_file, proxies);
                });
            feed.finished(outcome);
        });
    } catch (...) {
        speedtest_running_.store(false);
        throw;
    }
}

bool App::speedtest_running() const {
    return speedtest_running_.load();
}

std::pair<double, QString> App::measure_download_server(const QString& url, double seconds,
                                                        int workers,
                                                        std::shared_ptr<const ProxyRoutes> proxies,
                                                        const SettleRule& settle) {
    return ndf::measure_download_server(url, seconds, workers,
                                        download_options(config(), std::move(proxies), settle));
}

} // namespace ndf
