// The password tools: the vault at start-up, the Tools page and its actions.
#include "app/app.h"

namespace ndf {

void App::_init_vault() {}
void App::_tools() {}
void App::gen_pwd() {}
void App::copy_pwd() {}
void App::save_pwd() {}
void App::refresh_passwords() {}
void App::export_passwords() {}

} // namespace ndf
