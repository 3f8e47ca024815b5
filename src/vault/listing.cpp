#include "vault/listing.h"

#include "common/text.h"

namespace ndf {

QString listing_text(const QList<ListingRow>& rows) {
    QString out;
    out.reserve(rows.size() * 80);
    for (const ListingRow& r : rows) {
        out += pad_right(r.service, 25);
        out += QLatin1Char(' ');
        out += pad_right(r.username, 30);
        out += QLatin1Char(' ');
        out += r.created_at;
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace ndf
