// The Network diagnostics actions of the window: ping, addresses and the speed test.
#include "app/app.h"

namespace ndf {

void App::run_ping(const QString&, const QString&) {}
void App::local_ip() {}
void App::public_ip() {}
void App::run_speedtest() {}
std::pair<double, QString> App::measure_download_server(const QString&, double, int) {
    return {0.0, QString()};
}

} // namespace ndf
