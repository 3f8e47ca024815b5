/*
 * Passes the host to the native probe as a std::string and turns its flag into one filled field,
 * address or error.
 */
#include "network/local_address.h"

#include "network/local_address_native.h"

namespace ndf {

LocalAddress probe_local_address(const QString& host, unsigned short port) {
    const NativeLocalAddress r = probe_local_ipv4(host.toStdString(), port);
    LocalAddress out;
    if (r.ok)
        out.address = QString::fromStdString(r.address);
    else
        out.error = QString::fromStdString(r.error);
    return out;
}

} // namespace ndf
