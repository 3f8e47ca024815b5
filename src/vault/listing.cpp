#include "vault/listing.h"

#include "common/text.h"

#include <algorithm>

namespace ndf {

QString listing_line(const QString& service, const QString& username, const QString& created_at) {
    QString out = pad_right(service, 25);
    out += QLatin1Char(' ');
    out += pad_right(username, 30);
    out += QLatin1Char(' ');
    out += created_at;
    return out;
}

DrawnListing draw_listing(QList<ExportRow> rows) {
    DrawnListing d;
    d.text.reserve(rows.size() * 80);
    d.ends.reserve(rows.size());
    for (const ExportRow& r : rows) {
        d.text += listing_line(r.service, r.username, r.created_at);
        d.text += QLatin1Char('\n');
        d.ends.append(d.text.size());
    }
    // A stored value may hold "\r\n" (a vault written by another tool), also across a line's
    // end when a date ends in '\r': the pane keeps one line end of the two.
    qsizetype collapsed = 0;
    qsizetype row = 0;
    for (qsizetype i = 0; i < d.text.size(); ++i) {
        if (d.text[i] == QLatin1Char('\r') && i + 1 < d.text.size() &&
            d.text[i + 1] == QLatin1Char('\n'))
            ++collapsed;
        while (row < d.ends.size() && d.ends[row] == i + 1)
            d.ends[row++] -= collapsed;
    }
    d.length = d.text.size() - collapsed;
    d.rows = std::move(rows);
    return d;
}

std::optional<qsizetype> row_at(const DrawnListing& listing, qsizetype position) {
    if (position < 0) return std::nullopt;
    const auto it = std::upper_bound(listing.ends.begin(), listing.ends.end(), position);
    if (it == listing.ends.end()) return std::nullopt;
    return qsizetype(it - listing.ends.begin());
}

} // namespace ndf
