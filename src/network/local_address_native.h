#pragma once
// The platform half of the local-address probe, plain C++ so that the Windows file needs
// no Qt.
#include <string>

namespace ndf {

struct NativeLocalAddress {
    bool ok = false;
    std::string address; // dotted-decimal IPv4
    std::string error;   // UTF-8, in French (common/system_error.h)
};

NativeLocalAddress probe_local_ipv4(const std::string& host, unsigned short port);

} // namespace ndf
