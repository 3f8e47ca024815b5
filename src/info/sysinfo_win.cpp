// The system facts on Windows: Win32 only, no Qt, texts handed back in UTF-8.
#include "info/sysinfo.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <lmcons.h>

#include "common/win_text.h"

#include <cstdlib>
#include <cwchar>
#include <iterator>

namespace ndf::sysinfo {

namespace {

// RtlGetVersion tells the truth where GetVersionEx answers what the manifest allows;
// mingw declares it only in its driver headers, so it is looked up by name.
OSVERSIONINFOW os_version() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
        auto fn = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
        if (fn && fn(&info) == 0) return info;
    }
    // After a failed call the version is all zeros, never half filled; release_of() then answers
    // "0".
    info = OSVERSIONINFOW{};
    return info;
}

std::string release_of(const OSVERSIONINFOW& v) {
    // Windows 11 still reports major version 10, so the build number decides: 10.0.22631 gives
    // "11", 10.0.19045 gives "10". A 6.x minor version outside the switch falls through to the
    // plain major number.
    if (v.dwMajorVersion == 10) return v.dwBuildNumber >= 22000 ? "11" : "10";
    if (v.dwMajorVersion == 6) {
        switch (v.dwMinorVersion) {
        case 0:
            return "Vista";
        case 1:
            return "7";
        case 2:
            return "8";
        case 3:
            return "8.1";
        }
    }
    return std::to_string(v.dwMajorVersion);
}

} // namespace

std::optional<std::string> login_name() {
    wchar_t name[UNLEN + 1];
    // UNLEN leaves out the terminating null, hence the extra element. The size is in characters.
    DWORD size = UNLEN + 1;
    if (!::GetUserNameW(name, &size)) return std::nullopt;
    return wintext::narrow(name);
}

std::string host_name() {
    wchar_t name[256];
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    // On success `size` holds the length without the terminating null, so the view covers exactly
    // the name.
    return wintext::narrow(std::wstring_view(name, size));
}

std::string system_description() {
    const OSVERSIONINFOW v = os_version();
    return "Windows " + release_of(v) + ' ' + std::to_string(v.dwMajorVersion) + '.' +
           std::to_string(v.dwMinorVersion) + '.' + std::to_string(v.dwBuildNumber);
}

std::string version_text() {
    const OSVERSIONINFOW v = os_version();
    return "major=" + std::to_string(v.dwMajorVersion) +
           ", minor=" + std::to_string(v.dwMinorVersion) +
           ", build=" + std::to_string(v.dwBuildNumber) +
           ", platform=" + std::to_string(v.dwPlatformId) +
           ", service_pack=" + wintext::narrow(v.szCSDVersion);
}

bool is_windows() {
    return true;
}

std::string processor() {
    wchar_t name[256];
    // In bytes, unlike the character counts of the name calls above: 512 here for 256 characters.
    DWORD size = sizeof name;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                       L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name,
                       &size) == ERROR_SUCCESS) {
        std::string text = wintext::narrow(name);
        // Processor names can come padded with spaces. A value made of spaces alone gives an empty
        // string; the environment variable is consulted only when the registry read fails.
        const auto first = text.find_first_not_of(' ');
        const auto last = text.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
    const wchar_t* id = ::_wgetenv(L"PROCESSOR_IDENTIFIER");
    return id ? wintext::narrow(id) : std::string();
}

std::string architecture() {
    // A 32-bit process on x64 Windows would get x86 from GetSystemInfo; the native call answers
    // AMD64. A type not listed below gives an empty string.
    SYSTEM_INFO si{};
    ::GetNativeSystemInfo(&si);
    switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64:
        return "ARM64";
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "x86";
    case PROCESSOR_ARCHITECTURE_ARM:
        return "ARM";
    case PROCESSOR_ARCHITECTURE_IA64:
        return "IA64";
    default:
        return {};
    }
}

std::string facility_name() {
    return "Win32";
}

std::optional<Memory> memory() {
    // Total and available in bytes, not dwMemoryLoad, which is a whole number.
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0) return std::nullopt;
    return Memory{status.ullTotalPhys, status.ullAvailPhys};
}

std::optional<std::vector<std::string>> partitions() {
    wchar_t buf[512];
    const DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(buf)), buf);
    // Zero means failure and a value above the buffer size means the list did not fit; in both
    // cases `buf` holds no list to walk.
    if (n == 0 || n > std::size(buf)) return std::nullopt;
    std::vector<std::string> found;
    // The roots lie one after another, each with its own null, and an empty string ends the list.
    // "C:\" has 3 characters, so the next root starts 4 further on. Only fixed drives are kept,
    // which leaves out removable, optical and network drives.
    for (const wchar_t* root = buf; *root; root += ::wcslen(root) + 1)
        if (::GetDriveTypeW(root) == DRIVE_FIXED) found.push_back(wintext::narrow(root));
    return found;
}

std::optional<Usage> usage(const std::string& mountpoint) {
    ULARGE_INTEGER available{}, total{}, total_free{};
    // No "insert a disk" box for a drive without a medium: the line is just left out. Only
    // this thread's mode changes: the process-wide one would race with other jobs.
    DWORD old_mode = 0;
    const BOOL set = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
    const BOOL ok =
        ::GetDiskFreeSpaceExW(wintext::widen(mountpoint).c_str(), &available, &total, &total_free);
    // Restored before the result is tested, so that both returns leave the thread's mode as it was
    // found. If the change failed, `old_mode` holds nothing to put back.
    if (set) ::SetThreadErrorMode(old_mode, nullptr);
    if (!ok) return std::nullopt;
    // Both figures are the calling user's, so a disk quota can lower them; `total_free` counts the
    // free space of the whole volume.
    return Usage{total.QuadPart, available.QuadPart};
}

} // namespace ndf::sysinfo
