#pragma once
// The texts of the « Dernier nettoyage » card, from a run's figures (no widgets here).
#include "system/cleaner.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace ndf {

// One line of the card's table: a root or the totals. A refused root has its reason in
// `refused` and no figures.
struct CleanCardRow {
    QString folder;
    QString files;
    QString dirs;
    QString megabytes;
    QString kept;
    QString refused;
};

// The column titles, for a cleaning or a preview.
CleanCardRow clean_card_header(bool preview);
// One row per root walked, in walking order, then "Total".
QList<CleanCardRow> clean_card_rows(const CleanSummary& summary);
// The line above the table once a run has ended.
QString clean_card_title(const CleanSummary& summary);
// While a run goes: where it is, and how many entries are gone (or would go) so far.
QString clean_live_root_text(bool preview, const QString& root);
QString clean_live_count_text(bool preview, std::uint64_t entries);
// A file's size: "{Mo:.1f} Mo", or "{Ko:.0f} Ko" below a tenth of a Mo, which would show
// as 0.0.
QString file_size_text(std::uint64_t bytes);
// "{size}  {path}" for each of the largest files, biggest first.
QStringList clean_largest_lines(const CleanSummary& summary);
// The whole card as one text, for its accessible description.
QString clean_card_text(const CleanSummary& summary);

// Before any run, and after a run that ended on an error.
QString clean_card_idle_text();
QString clean_card_broken_text(bool preview);

} // namespace ndf
