// The PC information and report pages and their actions.
#include "app/app.h"

namespace ndf {

void App::_info() {}
void App::show_pc_info() {}
void App::_report() {}
void App::make_report() {}
void App::save_report() {}

} // namespace ndf
