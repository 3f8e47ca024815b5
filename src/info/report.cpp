/*
 * Builds the diagnostic report line by line from machine facts, a local address probe and a ping
 * command, then hands it over for display. gather_report does the collecting; report_job shows the
 * result and posts the notice, or does neither when there is no report.
 */
#include "info/report.h"

#include "common/text.h"

namespace ndf {

std::optional<QString> gather_report(const FactsSource& facts, const CommandRunner& run,
                                     const LocalAddressProbe& probe,
                                     const ReportSettings& settings) {
    QStringList lines;
    lines << settings.title << QStringLiteral("Rapport diagnostic")
          << facts.now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
          << QString(50, QLatin1Char('-'));

    // Checked before the probe and the ping, so a missing name ends the job without waiting on
    // either.
    const auto login = facts.login_name();
    if (!login) return std::nullopt;
    lines << QStringLiteral("Utilisateur : ") + *login;
    lines << (facts.is_windows() ? QStringLiteral("Windows : ") + facts.version_text()
                                 : facts.version_text());

    // The address is optional: if the probe throws or finds none, its line is left out and the
    // report goes on.
    try {
        if (const auto address = probe().address)
            lines << QStringLiteral("IP locale : ") + *address;
    } catch (...) {
    }

    const CommandResult result = run(settings.ping_cmd, settings.ping_timeout);
    lines << QStringLiteral("\nPing Google :");
    lines << cut_chars(examined_output(result), 1000);
    return lines.join(QLatin1Char('\n'));
}

void report_job(Reporter& reporter, const FactsSource& facts, const CommandRunner& run,
                const LocalAddressProbe& probe, const ReportSettings& settings,
                const ShowText& show) {
    const auto report = gather_report(facts, run, probe, settings);
    if (!report) return;
    show(*report);
    reporter.post(QStringLiteral("\nRapport généré dans l’onglet Rapport."));
}

} // namespace ndf
