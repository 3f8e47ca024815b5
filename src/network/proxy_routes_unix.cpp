#include "network/proxy_routes.h"

namespace ndf {

// libcurl follows the proxy variables of the environment: nothing to decide beforehand.
void ProxyRoutes::prepare(const std::vector<std::string>&) {
}

} // namespace ndf
