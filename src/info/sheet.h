#pragma once
// The PC information sheet and the job that gathers it.
#include "common/reporter.h"
#include "info/facts.h"
#include "network/local_address.h"

#include <QString>

#include <functional>

namespace ndf {

using ShowText = std::function<void(const QString& text)>;

// The whole sheet, its lines joined by "\n". The probe runs after memory and disks.
QString gather_sheet(const FactsSource& facts, const LocalAddressProbe& probe);

// Gathers the sheet, hands it to `show` (which puts it into the pane on the UI thread) and
// posts it, after an empty line, as one console line. Plays no sound.
void pc_info_job(Reporter& reporter, const FactsSource& facts, const LocalAddressProbe& probe,
                 const ShowText& show);

// "Go" as the sheet prints it: bytes / 1024³ with one decimal.
QString gib_text(std::uint64_t bytes);

} // namespace ndf
