#pragma once
#include "vault/store.h"

#include <QString>

namespace ndf {

// The listing pane's whole text: "{service:25} {username:30} {created_at}" and a line end
// per entry, padded by characters.
QString listing_text(const QList<ListingRow>& rows);

} // namespace ndf
