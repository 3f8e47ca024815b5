#pragma once
// The servers the speed test measures, in the order its report lists them.
#include "network/speed_server.h"

#include <QList>

namespace ndf {

QList<SpeedTestServer> default_speed_servers();

} // namespace ndf
