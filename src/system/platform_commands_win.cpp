#include "system/platform_commands.h"
#include "system/system_folder.h"

namespace ndf {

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

} // namespace ndf
