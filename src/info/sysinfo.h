#pragma once
// Facts about this machine, straight from the operating system. Plain C++ (texts in UTF-8)
// so that the Windows twin builds without Qt; one implementation per platform.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ndf::sysinfo {

struct Memory {
    std::uint64_t total = 0;     // bytes
    std::uint64_t available = 0; // bytes a program could still get without swapping
};

struct Usage {
    std::uint64_t total = 0; // bytes
    std::uint64_t free = 0;  // bytes the user may still write
};

// The account the process runs under; nullopt when the system cannot name it.
std::optional<std::string> login_name();
std::string host_name();
// Name, release and version of the operating system on one line.
std::string system_description();
// Windows: "major=…, minor=…, build=…, platform=…, service_pack=…"; elsewhere "linux".
std::string version_text();
bool is_windows();
// The processor's identification text; may be empty.
std::string processor();
std::string architecture();

// The name the sheet shows when memory or disks cannot be read.
std::string facility_name();
std::optional<Memory> memory();
// Mount points (drive roots on Windows) of physical devices, one per file system, in the
// system's order.
std::optional<std::vector<std::string>> partitions();
std::optional<Usage> usage(const std::string& mountpoint);

} // namespace ndf::sysinfo
