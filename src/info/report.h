#pragma once
// The diagnostic report and the job that builds it.
#include "common/reporter.h"
#include "info/facts.h"
#include "info/sheet.h"
#include "network/local_address.h"
#include "system/command_runner.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ndf {

struct ReportSettings {
    QString title;         // "{APP_NAME} {APP_VERSION}"
    QStringList ping_cmd;  // the platform's ping with two echo requests
    int ping_timeout = 10; // seconds
};

// The report's text, or nullopt when the login name cannot be had (then nothing is shown).
std::optional<QString> gather_report(const FactsSource& facts, const CommandRunner& run,
                                     const LocalAddressProbe& probe,
                                     const ReportSettings& settings);

// Builds the report, hands it to `show` and posts the line that points to the Report tab.
void report_job(Reporter& reporter, const FactsSource& facts, const CommandRunner& run,
                const LocalAddressProbe& probe, const ReportSettings& settings,
                const ShowText& show);

} // namespace ndf
