#pragma once
// The ping check: four echo requests through the hidden command runner, and the average
// reply time that ping printed, or what it printed instead.
#include "common/reporter.h"
#include "system/command_runner.h"

#include <optional>

namespace ndf {

// The average as ping printed it: the digits after the first "Moyenne = " or "Average = "
// that stand right before "ms"; off Windows, failing those, the rounded average of the
// iputils statistics line.
std::optional<QString> ping_average(const QString& output);

void ping_job(Reporter& reporter, const CommandRunner& run, const QString& host,
              const QString& name);

} // namespace ndf
