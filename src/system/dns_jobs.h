#pragma once
// The DNS maintenance jobs: each runs its commands through the given runner and reports
// through the given reporter.
#include "common/reporter.h"
#include "system/command_runner.h"

namespace ndf {

// A command's output as the DNS jobs show it: stdout, else stderr, else "Commande terminée.",
// then trimmed.
QString dns_shown_text(const CommandResult& result);

// The reset's echo line after "> ": the program by its name alone, as one types it ("ipconfig"
// for C:\Windows\system32\ipconfig.exe, which is what runs), then its arguments.
QString command_echo(const QStringList& cmd);

void flush_dns_job(Reporter& reporter, const CommandRunner& run);
void reset_dns_job(Reporter& reporter, const CommandRunner& run);

} // namespace ndf
