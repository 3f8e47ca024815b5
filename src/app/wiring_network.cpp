// The Network diagnostics actions of the window: ping, addresses and the speed test.
#include "app/app.h"

#include "app/config.h"
#include "app/followed_views.h"
#include "network/address_jobs.h"
#include "network/download_measure.h"
#include "network/http_client.h"
#include "network/local_address.h"
#include "network/net_page.h"
#include "network/ping_job.h"
#include "network/proxy_routes.h"
#include "network/speed_panel.h"
#include "network/speedtest.h"
#include "system/command_runner.h"
#include "ui/page_parts.h"

#include <QPushButton>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ndf {

namespace {

// The proxy of every host a run will reach, decided before its first request (automatic
// configuration may take seconds on Windows, which must fall outside any measured time).
std::shared_ptr<const ProxyRoutes> routes_for(const QStringList& urls) {
    // Filled while still mutable, then handed out as a pointer to const, so whoever shares the
    // routes can only read them.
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

void App::_net() {
    // Each label sits beside its action in one list, so buttons and handlers cannot drift apart.
    // The lambda is called on the spot, which lets the finished list be const.
    const QList<std::pair<QString, std::function<void()>>> rows = [this] {
        QList<std::pair<QString, std::function<void()>>> r;
        r.append({QStringLiteral("🚀 Test débit réel interne"), [this] { run_speedtest(); }});
        // The target is copied into its handler, because the loop variable is gone by the time the
        // button is pressed. With two targets there are eight rows: the speed test at 0, the pings
        // at 1 and 2, the five fixed actions from 3 to 7.
        for (const PingTarget& t : config().ping_targets)
            r.append({t.label, [this, t] { run_ping(t.host, t.name); }});
        r.append({QStringLiteral("Vider cache DNS"), [this] { flush_dns(); }});
        r.append({QStringLiteral("Reset DNS complet"), [this] { reset_dns(); }});
        r.append({QStringLiteral("Vider cache Windows"), [this] { clean_windows_cache(); }});
        r.append({QStringLiteral("IP locale"), [this] { local_ip(); }});
        r.append({QStringLiteral("IP publique"), [this] { public_ip(); }});
        return r;
    }();
    QStringList labels;
    for (const auto& row : rows)
        labels.append(row.first);
    // The page must give one button per label, in the same order, because the loop below pairs
    // them by index alone.
    const NetPage page = build_net_page(page_body(tab_net), labels);
    for (qsizetype i = 0; i < rows.size(); ++i)
        on_click(page.buttons[i], rows[i].second);
    output = page.output;
    views_->speed_panel = page.speed_panel;
}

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
        // Decided inside the job rather than at the click, since it may take seconds, and once for
        // the whole list of services.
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
    FollowedViews& views = *views_;
    // A press during a run only says so, and leaves the panel as it is.
    if (!views.speedtest.take(reporter())) return;
    // The panel takes a run over with its first phase.
    const RunFeed<SpeedPanel> feed(this, views.speed_panel, views.speed_runs.start());
    // start_run gets the work, the closing step and the gate taken above. The work reaches the
    // panel only through the feed; the closing step is given the panel itself, which may be null.
    start_run(
        *this, feed,
        [this](const RunFeed<SpeedPanel>& feed) {
            // The report is copied into the message, so the panel's update does not depend on `p`
            // lasting. The run number tells the panel which run is speaking.
            auto phase = [&feed](const SpeedTestProgress& p) {
                feed.send([p](SpeedPanel& panel, int run) { panel.phase(run, p); });
            };
            const AppConfig& cfg = config();
            // Deciding the proxies may take seconds: the panel shows the run from its start.
            phase({SpeedTestProgress::Connectivity, 0, int(cfg.connectivity_probes.size())});
            SpeedTestLimits limits;
            limits.pool_size = cfg.speed_pool_size;
            // The product is a double until the cast, which drops what is left below a
            // millisecond: 2.5 s gives 2500 ms.
            limits.collect_limit = std::chrono::milliseconds(
                static_cast<std::int64_t>(cfg.speed_collect_limit_s * 1000.0));
            limits.seconds = cfg.speed_seconds;
            limits.workers = cfg.speed_workers;
            const QString ca_file = cfg.http_ca_file;
            // A copy of the probes with the servers' addresses added, so one preparation covers
            // both the connectivity check and the downloads.
            QStringList hosts = cfg.connectivity_probes;
            for (const SpeedTestServer& s : cfg.speed_servers)
                hosts.append(s.url);
            const auto proxies = routes_for(hosts);
            // speedtest_job acts through these callables. Those making requests each hold a share
            // of the routes, while `progress` refers to this run's feed, so the effects must not
            // outlive this lambda.
            SpeedTestEffects effects;
            effects.probe = [ca_file, proxies](const QString& url) {
                return http_probe(url, ca_file, proxies);
            };
            // No ca_file is captured here, unlike in `probe` and `trips`: download_options reads
            // it from the configuration.
            effects.measure = [this, proxies](const QString& url, double seconds, int workers,
                                              const SettleRule& settle) {
                const DownloadFigures f =
                    measure_download_server(url, seconds, workers, proxies, settle);
                return MeasureResult(f.mbps, f.detail, f.answered, f.bytes);
            };
            effects.progress = phase;
            effects.trips = [ca_file, proxies](const QString& url) {
                return http_trips(url, ca_file, proxies);
            };
            const SpeedTestOutcome outcome = speedtest_job(reporter(), cfg.connectivity_probes,
                                                           cfg.speed_servers, effects, limits);
            feed.send([outcome](SpeedPanel& panel, int run) { panel.finished(run, outcome); });
        },
        [views = &views](SpeedPanel* panel, int run) {
            // Pairs with speed_runs.start() and comes before the null test, so the run is closed
            // even when no panel is left.
            views->speed_runs.end();
            if (panel) panel->ended(run);
        },
        &views.speedtest);
}

bool App::speedtest_running() const {
    // Reads the same gate that run_speedtest takes.
    return views_->speedtest.held();
}

DownloadFigures App::measure_download_server(const QString& url, double seconds, int workers,
                                             std::shared_ptr<const ProxyRoutes> proxies,
                                             const SettleRule& settle) {
    return ndf::measure_download(url, seconds, workers,
                                 download_options(config(), std::move(proxies), settle));
}

} // namespace ndf
