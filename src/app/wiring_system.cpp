// The System maintenance actions of the window: the Cleaning page, DNS and the cleaner.
#include "app/app.h"

#include "app/folders.h"
#include "common/env.h"
#include "system/clean_page.h"
#include "system/cleaner.h"
#include "system/command_runner.h"
#include "system/dns_jobs.h"

namespace ndf {

void App::_clean() {
    const CleanPageButtons b = build_clean_page(tab_clean);
    on_click(b.clean, [this] { clean_windows_cache(); });
    on_click(b.flush_dns, [this] { flush_dns(); });
    on_click(b.reset_dns, [this] { reset_dns(); });
    on_click(b.report, [this] { make_report(); });
}

void App::flush_dns() {
    run_thread([this] { flush_dns_job(reporter(), hidden_run); });
}

void App::reset_dns() {
    run_thread([this] { reset_dns_job(reporter(), hidden_run); });
}

void App::clean_windows_cache() {
    const QStringList targets = clean_targets(EnvSnapshot::from_process());
    // The vault must survive a cleaning of the folder it fell back into.
    const QString spare = folders().fell_back ? folders().user_dir : QString();
    run_thread([this, targets, spare] { clean_job(reporter(), targets, spare); });
}

} // namespace ndf
