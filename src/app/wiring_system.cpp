// The System maintenance actions of the window: the Cleaning page, DNS and the cleaner.
#include "app/app.h"

#include "app/folders.h"
#include "common/env.h"
#include "system/clean_page.h"
#include "system/cleaner.h"
#include "system/command_runner.h"
#include "system/dns_jobs.h"

#include <QCoreApplication>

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
    const EnvSnapshot env = EnvSnapshot::from_process();
    const QStringList targets = clean_targets(env);
    // The vault, its key and the program itself must survive a cleaning of whatever folder
    // holds them: the data folder falls back under the temporary folder, the program may be
    // run from inside it, and TMPDIR may be set anywhere.
    CleanGuards guards = clean_guards(env);
    guards.spared = {folders().user_dir, folders().data_dir, folders().key_dir,
                     QCoreApplication::applicationDirPath(), folders().base_dir};
    run_thread([this, targets, guards] { clean_job(reporter(), targets, guards); });
}

} // namespace ndf
