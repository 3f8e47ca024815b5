// The System maintenance actions of the window: the Cleaning page, DNS and the cleaner.
#include "app/app.h"

namespace ndf {

void App::_clean() {}
void App::flush_dns() {}
void App::reset_dns() {}
void App::clean_windows_cache() {}

} // namespace ndf
