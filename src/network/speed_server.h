#pragma once
// One server of the speed test: its name in the report and its test file's address.
#include <QString>

namespace ndf {

struct SpeedTestServer {
    QString label;
    QString url;
};

} // namespace ndf
