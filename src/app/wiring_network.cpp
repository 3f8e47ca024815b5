// The Network diagnostics actions of the window: ping, addresses and the speed test.
#include "app/app.h"

#include "network/address_jobs.h"
#include "network/http_client.h"
#include "network/local_address.h"
#include "network/ping_job.h"
#include "system/command_runner.h"

namespace ndf {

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
}
std::pair<double, QString> App::measure_download_server(const QString&, double, int) {
    return {0.0, QString()};
}

} // namespace ndf
