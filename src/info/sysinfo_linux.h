#pragma once
// The Linux parsers behind memory(), processor() and partitions(), exposed for tests.
#include "info/sysinfo.h"

#include <functional>

namespace ndf::sysinfo {

std::optional<Memory> parse_meminfo(std::string_view text);
std::string parse_cpuinfo_model(std::string_view text);
// The device number of a mount's source when it is a disk (a block device, not a loop).
using BlockDeviceOf = std::function<std::optional<std::uint64_t>(const std::string& source)>;
using IsDirectory = std::function<bool(const std::string& path)>;
// One mount point per file system of a disk, from a /proc/self/mountinfo text: mounts that
// share a source device or a major:minor count once, under their first directory mount
// ("/" when it is one of them); a file mount never names a disk.
std::vector<std::string> parse_disk_mounts(std::string_view mountinfo,
                                           const BlockDeviceOf& block_device,
                                           const IsDirectory& is_directory);

} // namespace ndf::sysinfo
