// The PC information and report pages and their actions.
#include "app/app.h"

#include "app/app_deps.h"
#include "app/followed_views.h"
#include "app/names.h"
#include "info/facts.h"
#include "info/info_page.h"
#include "info/report.h"
#include "info/report_file.h"
#include "info/report_page.h"
#include "info/sheet.h"
#include "network/local_address.h"
#include "system/command_runner.h"
#include "system/platform_commands.h"
#include "ui/page_parts.h"
#include "ui/widgets.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace ndf {

namespace {

LocalAddressProbe probe_for(const AppConfig& config) {
    return [host = config.local_probe_host, port = config.local_probe_port] {
        return probe_local_address(host, port);
    };
}

std::shared_ptr<const FactsSource> facts_or_machine(const AppDeps& deps) {
    return deps.facts ? deps.facts : system_facts();
}

} // namespace

void App::_info() {
    const InfoPage page = build_info_page(page_body(tab_info));
    info_text = page.info_text;
    views_->info_report_busy = page.report_busy;
    on_click(page.show_button, [this] { show_pc_info(); });
    on_click(page.report_button, [this] { make_report(); });
    // The first gathering is not a click: no click sound.
    QTimer::singleShot(400, this, [this] {
        try {
            show_pc_info();
        } catch (...) {
            // A timer's callback ends alone, but what ended it is said.
            report_escaped_error("La première collecte des infos PC");
        }
    });
}

void App::show_pc_info() {
    run_thread([this, probe = probe_for(config()), facts = facts_or_machine(*deps_)] {
        pc_info_job(reporter(), *facts, probe,
                    [this](const QString& text) { show_in_pane(info_text, text); });
    });
}

void App::_report() {
    const ReportPage page = build_report_page(page_body(tab_report));
    report_text = page.report_text;
    views_->report_busy = page.busy;
    on_click(page.generate_button, [this] { make_report(); });
    on_click(page.save_button, [this] { save_report(); });
}

void App::make_report() {
    ReportSettings settings;
    settings.title = APP_NAME + QLatin1Char(' ') + APP_VERSION;
    settings.ping_cmd = ping_command(config().report_ping_host, 2);
    settings.ping_timeout = 10;
    // The bar shows while any report is being built, however its job ends.
    // The Info page's bar too: its "Copier dans le rapport" builds the report there.
    FollowedViews* views = views_.get();
    const RunFeed<QProgressBar> feed(this, views->report_busy, views->report_runs.start());
    for (QProgressBar* bar : {views->report_busy, views->info_report_busy})
        if (bar) bar->show();
    start_run(
        *this, feed,
        [this, settings, probe = probe_for(config()),
         facts = facts_or_machine(*deps_)](const RunFeed<QProgressBar>&) {
            report_job(reporter(), *facts, hidden_run, probe, settings,
                       [this](const QString& text) { show_in_pane(report_text, text); });
        },
        [views](QProgressBar*, int) {
            if (!views->report_runs.end()) return;
            for (QProgressBar* bar : {views->report_busy, views->info_report_busy})
                if (bar) bar->hide();
        });
}

void App::save_report() {
    const QString path = dialogs().save_txt(this, QStringLiteral("rapport_norvane_diduviz.txt"));
    if (path.isEmpty() || !may_write_to(path)) return;
    // Raw text: toPlainText() would turn a no-break space into a space.
    const auto error = write_report_file(path, report_file_bytes(pane_raw_text(report_text)));
    if (error) {
        // Saying nothing would let the user believe the report was written.
        show_failure(QStringLiteral("Le rapport n’a pas pu être enregistré : %1").arg(*error));
        return;
    }
    dialogs().info(this, QStringLiteral("OK"), QStringLiteral("Rapport enregistré."));
}

} // namespace ndf
