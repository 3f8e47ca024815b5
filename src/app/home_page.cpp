// The Home page: a welcome card and its shortcuts.
#include "app/app.h"

namespace ndf {

void App::_home() {}

} // namespace ndf
