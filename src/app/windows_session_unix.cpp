/*
 * Defines both session calls as empty, so callers need no platform test.
 */
#include "app/windows_session.h"

namespace ndf {

void register_with_windows() {
}

void close_on_session_end(QObject*) {
}

} // namespace ndf
