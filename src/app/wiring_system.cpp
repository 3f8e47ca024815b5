// The System maintenance actions of the window: the Cleaning page, DNS and the cleaner.
#include "app/app.h"

#include "system/command_runner.h"
#include "system/dns_jobs.h"

namespace ndf {

void App::_clean() {
}

void App::flush_dns() {
    run_thread([this] { flush_dns_job(reporter(), hidden_run); });
}

void App::reset_dns() {
    run_thread([this] { reset_dns_job(reporter(), hidden_run); });
}

void App::clean_windows_cache() {
}

} // namespace ndf
