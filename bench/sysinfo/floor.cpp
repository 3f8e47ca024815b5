/*
 * Builds one text of machine facts with direct system calls, as the lower bound that the sysinfo
 * bench compares the sheet with. floor_sheet runs straight down, appending each fact to the same
 * string, while two helpers read whole /proc files and pick numbers out of them. A user name,
 * processor model, mount table or socket that can't be had is left out, and the rest still
 * follows. The probe host is the only input.
 */
#include "floor.h"

#include <arpa/inet.h>
#include <mntent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Files under /proc report a size of zero, so this reads chunks until fread gives nothing instead
// of asking for the length first. A file that can't be opened gives an empty string.
std::string slurp(const char* path) {
    std::string out;
    if (FILE* f = std::fopen(path, "r")) {
        char buf[8192];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Takes the first match of the key; strtoull then skips the padding and stops at the unit, so
// "MemTotal:   16777216 kB" gives 16777216. A missing key gives 0.
unsigned long long kib(const std::string& text, const char* key) {
    const auto at = text.find(key);
    return at == std::string::npos
               ? 0
               : std::strtoull(text.c_str() + at + std::strlen(key), nullptr, 10);
}

} // namespace

std::string floor_sheet(const char* probe_host) {
    std::string s;
    char line[512];
    const std::time_t now = std::time(nullptr);
    std::strftime(line, sizeof line, "%d/%m/%Y %H:%M:%S\n", std::localtime(&now));
    s += line;
    if (const char* u = std::getenv("USERNAME")) s += u;
    utsname un{};
    ::uname(&un);
    s += un.nodename;
    s += un.sysname;
    s += un.release;
    s += un.version;
    s += un.machine;
    const std::string cpu = slurp("/proc/cpuinfo");
    // The key comes back for each logical processor; only the first such line is kept, up to its
    // newline.
    const auto model = cpu.find("model name");
    if (model != std::string::npos) s += cpu.substr(model, cpu.find('\n', model) - model);

    const std::string mem = slurp("/proc/meminfo");
    const unsigned long long total = kib(mem, "MemTotal:"), avail = kib(mem, "MemAvailable:");
    // KiB divided by 1048576 is GiB, and the second figure is the share in use: total 16777216
    // with 4194304 available prints "16.0 75.0".
    std::snprintf(line, sizeof line, "%.1f %.1f\n", total / 1048576.0,
                  100.0 * (total - avail) / total);
    s += line;

    if (FILE* t = ::setmntent("/proc/self/mounts", "r")) {
        mntent e{};
        char buf[4096];
        while (::getmntent_r(t, &e, buf, sizeof buf)) {
            struct stat st {};
            // The prefix test comes first, so pseudo file systems such as proc or tmpfs are
            // dropped without a stat. What remains must be a block device whose major number is
            // not 7.
            if (std::strncmp(e.mnt_fsname, "/dev/", 5) != 0 || ::stat(e.mnt_fsname, &st) != 0 ||
                !S_ISBLK(st.st_mode) || major(st.st_rdev) == 7)
                continue;
            struct statvfs v {};
            if (::statvfs(e.mnt_dir, &v) != 0) continue;
            // Block counts are in units of f_frsize: 26214400 blocks of 4096 bytes print as 100.0
            // GiB. f_bavail is the space open to unprivileged users, without the reserved blocks.
            std::snprintf(line, sizeof line, "%s %.1f %.1f\n", e.mnt_dir,
                          v.f_blocks * double(v.f_frsize) / 1073741824.0,
                          v.f_bavail * double(v.f_frsize) / 1073741824.0);
            s += line;
        }
        ::endmntent(t);
    }

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(80);
        ::inet_pton(AF_INET, probe_host, &to.sin_addr);
        // Connecting a UDP socket sends no packet: the kernel just picks a route and a source
        // address, which getsockname then reads back.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            sockaddr_in me{};
            socklen_t len = sizeof me;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
            char addr[INET_ADDRSTRLEN];
            s += ::inet_ntop(AF_INET, &me.sin_addr, addr, sizeof addr);
        }
        ::close(fd);
    }
    return s;
}
