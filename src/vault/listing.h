#pragma once
#include "vault/store.h"

#include <QList>
#include <QString>

#include <optional>

namespace ndf {

// One entry's line in the listing pane: "{service:25} {username:30} {created_at}", padded
// by characters, without its line end.
QString listing_line(const QString& service, const QString& username, const QString& created_at);

// A listing as drawn: its text (one line and a line end per entry) and, in drawing order, the
// entries behind its lines, so that a line of the pane leads back to its own entry and never to its
// neighbour's.
struct DrawnListing {
    QString text;
    QList<ExportRow> rows;
    // For each row, the pane position just past its line end. The pane turns "\r\n" into one
    // line end, so positions are counted as the pane counts them, not as indexes of `text`.
    QList<qsizetype> ends;
    // What the pane's document holds for `text`, line ends as '\n' (its length, in positions).
    qsizetype length = 0;
};

DrawnListing draw_listing(QList<ExportRow> rows);

// The row whose line holds pane position `position` (the cursor before a character or at
// the line's end); none on the empty line after the last entry.
std::optional<qsizetype> row_at(const DrawnListing& listing, qsizetype position);

} // namespace ndf
