#include "system/platform_commands.h"

#ifdef _WIN32
#include "system/system_folder.h"
#endif

namespace ndf {

#ifdef _WIN32

// The system's own programs by their full path, never a planted copy found first.
static QString windows_program(const char* exe) {
    return QString::fromStdString(system_program(exe));
}

QStringList dns_flush_command() {
    return {windows_program("ipconfig.exe"), QStringLiteral("/flushdns")};
}
QStringList dns_register_command() {
    return {windows_program("ipconfig.exe"), QStringLiteral("/registerdns")};
}
QStringList ping_command(const QString& host, int count) {
    return {windows_program("ping.exe"), host, QStringLiteral("-n"), QString::number(count)};
}

#else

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

#endif

} // namespace ndf
