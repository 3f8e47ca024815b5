#pragma once
// The local-address probe: connects a UDP socket towards host:port (no packet is sent) and
// reads the local IPv4 address the system would use. The socket is closed on every path.
#include <QString>

#include <functional>
#include <optional>

namespace ndf {

struct LocalAddress {
    std::optional<QString> address; // dotted-decimal IPv4 on success
    QString error;                  // why it failed, in French
};

LocalAddress probe_local_address(const QString& host = QStringLiteral("8.8.8.8"),
                                 unsigned short port = 80);

using LocalAddressProbe = std::function<LocalAddress()>;

} // namespace ndf
