#include "system/platform_commands.h"

namespace ndf {

// systemd-resolved's client; where it is missing, the runner's start failure shows.
QStringList dns_flush_command() {
    return {QStringLiteral("resolvectl"), QStringLiteral("flush-caches")};
}
QStringList dns_register_command() {
    return {QStringLiteral("resolvectl"), QStringLiteral("reset-server-features")};
}
// iputils: -n keeps the numeric host, -W 4 waits for each reply as long as Windows does.
QStringList ping_command(const QString& host, int count) {
    return {QStringLiteral("ping"),
            QStringLiteral("-c"),
            QString::number(count),
            QStringLiteral("-n"),
            QStringLiteral("-W"),
            QStringLiteral("4"),
            host};
}

} // namespace ndf
