/*
 * Builds the window on fakes, waits for its background work and takes it down again. Configuration
 * passes through three hands in order: the closed loopback targets, the test's own changes, then
 * the fakes, which the test may still replace before the App takes them. Waiting alternates
 * between the job runner and the Qt event loop, because results reach the panes through queued
 * events. Teardown waits for the jobs before the window goes.
 */
#include "support/app_harness.h"

#include "ui/widgets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ndf::test {

ClosedPort::ClosedPort() {
    // Winsock must be started before the first socket call, and a harness may be the first user of
    // sockets in the process.
    net::startup();
    socket = net::bind_loopback(&port);
    // Without it a test would reach whatever the default targets are: better no test at all.
    if (socket == net::kNoSocket) {
        std::fprintf(stderr, "AppHarness: no port could be bound on 127.0.0.1\n");
        remove_sandbox_root();
        std::abort();
    }
}

ClosedPort::~ClosedPort() {
    net::close_socket(socket);
}

void close_outside_targets(AppConfig& config, std::uint16_t port) {
    const QString loopback = QStringLiteral("127.0.0.1");
    // Scheme, path and query are kept: an https address ending in /ip still ends in /ip, with just
    // its host and port replaced.
    const auto closed = [&](QString& url) {
        QUrl u(url);
        u.setHost(loopback);
        u.setPort(port);
        url = u.toString();
    };
    for (PingTarget& t : config.ping_targets)
        t.host = loopback;
    config.report_ping_host = loopback;
    config.local_probe_host = loopback;
    config.local_probe_port = port;
    for (QString& url : config.address_services)
        closed(url);
    for (QString& url : config.connectivity_probes)
        closed(url);
    for (auto& server : config.speed_servers)
        closed(server.url);
}

AppHarness::AppHarness(const std::function<void(AppConfig&)>& configure,
                       const std::function<void(AppDeps&)>& adjust) {
    home = std::make_unique<ScratchDir>();
    EnvSnapshot env = EnvSnapshot::from_process();
    // Each harness gets its own folder below its scratch directory, so files left by one window
    // are not found by the next.
    env.vars["APPDATA"] = home->path() + "/appdata";
    QString error;
    auto f = resolve_folders(env, asset_base_dir(), &error);
    if (!f) throw std::runtime_error(error.toStdString());
    set_folders(*f);
    AppDeps deps;
    // Must come before configure: run afterwards, it would overwrite the servers a test has just
    // set.
    close_outside_targets(deps.config, closed_.port);
    if (configure) configure(deps.config);
    deps.player = player;
    deps.dialogs = dialogs;
    deps.open_url = [this](const QUrl& u) { opened_urls.append(u); };
    // Last step before the App is built. If a test swaps the player here, the harness's own player
    // records nothing.
    if (adjust) adjust(deps);
    app = std::make_unique<App>(std::move(deps));
}

AppHarness::~AppHarness() {
    // Jobs hold the window: destroying it under a running job would be a use after free.
    if (app && !app->jobs().wait_idle(std::chrono::seconds(120))) {
        std::fprintf(stderr, "AppHarness: a job still runs after 120 s\n");
        remove_sandbox_root(); // abort runs no destructor
        std::abort();
    }
    // Done here and not left to member destruction: closed_ is declared last and would go first,
    // freeing its port while the window still exists.
    app.reset();
}

bool AppHarness::settle(std::chrono::milliseconds timeout) {
    QElapsedTimer t;
    t.start();
    // Waits in slices of 10 ms so that the window's events are handled while jobs run; a timeout
    // leaves the jobs running and returns false.
    while (!app->jobs().wait_idle(std::chrono::milliseconds(10))) {
        QCoreApplication::processEvents();
        if (t.elapsed() > timeout.count()) return false;
    }
    // Queued pane updates first, then one drain for whatever was posted.
    QCoreApplication::processEvents();
    app->drain();
    QCoreApplication::processEvents();
    return true;
}

bool AppHarness::settle_first_info(std::chrono::milliseconds timeout) {
    // Text in the sheet shows that its job has started, not that it has ended, hence the settle.
    // Each wait has the full timeout: with the default 30 s, up to about 60 s in all.
    if (!wait_until([this] { return !app->info_text->toPlainText().isEmpty(); }, timeout))
        return false;
    return settle(timeout);
}

QString AppHarness::console() const {
    return pane_raw_text(app->output);
}

} // namespace ndf::test
