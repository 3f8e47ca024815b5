// The system facts on Linux: uname, the password database, /proc and statvfs.
#include "info/sysinfo_linux.h"

#include "common/mount_field.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace ndf::sysinfo {

namespace {

// Reads to the end of the file instead of asking for a size first, because files under /proc
// report a size of zero. An empty file gives an empty string; nullopt means that opening or
// reading failed.
std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::string_view strip(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The value of "Key: value" in a /proc text, or nullopt.
std::optional<std::string_view> proc_field(std::string_view text, std::string_view key) {
    // The first matching line wins: /proc/cpuinfo repeats its keys for each logical processor, and
    // the first one's value is returned. The view points into `text`, so it must not outlive that
    // buffer.
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        const auto colon = line.find(':');
        // The key is matched whole after trimming, because /proc/cpuinfo pads it with tabs before
        // the colon. Cutting at the first colon leaves later colons in the value.
        if (colon != std::string_view::npos && strip(line.substr(0, colon)) == key)
            return strip(line.substr(colon + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> kib_field(std::string_view text, std::string_view key) {
    const auto value = proc_field(text, key);
    if (!value || value->empty()) return std::nullopt;
    std::uint64_t n = 0;
    std::size_t i = 0;
    // Stops at the first character that is not a digit, so the unit is ignored: "2048 kB" gives
    // 2048, returned as 2097152 bytes.
    for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i)
        n = n * 10 + static_cast<std::uint64_t>((*value)[i] - '0');
    if (i == 0) return std::nullopt;
    return n * 1024; // /proc/meminfo counts in kB of 1024 bytes
}

// A failed call yields a zeroed struct, whose character arrays read as empty strings, so the
// callers need no error path of their own.
utsname uname_or_empty() {
    utsname u{};
    if (::uname(&u) != 0) u = utsname{};
    return u;
}

} // namespace

std::optional<std::string> login_name() {
    // Not getlogin(): it needs a controlling terminal, which a program started from a menu,
    // a container or CI does not have.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // ERANGE means the buffer is too small for the entry, so it doubles and the lookup runs again.
    // The strings in `pw` live in `buf`, which is why the name is copied before returning. A user
    // id without an entry, common in containers, leaves `found` null.
    while (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE)
        buf.resize(buf.size() * 2);
    if (!found || !found->pw_name) return std::nullopt;
    return std::string(found->pw_name);
}

std::string host_name() {
    return uname_or_empty().nodename;
}

std::string system_description() {
    const utsname u = uname_or_empty();
    return std::string(u.sysname) + ' ' + u.release + ' ' + u.version;
}

std::string version_text() {
    return "linux";
}

bool is_windows() {
    return false;
}

std::string parse_cpuinfo_model(std::string_view text) {
    const auto model = proc_field(text, "model name");
    return model ? std::string(*model) : std::string();
}

std::string processor() {
    const auto text = read_file("/proc/cpuinfo");
    return text ? parse_cpuinfo_model(*text) : std::string();
}

std::string architecture() {
    return uname_or_empty().machine;
}

std::string facility_name() {
    return "/proc";
}

std::optional<Memory> parse_meminfo(std::string_view text) {
    const auto total = kib_field(text, "MemTotal");
    const auto available = kib_field(text, "MemAvailable");
    // Both fields are required: a kernel too old to report MemAvailable gives nullopt rather than
    // an estimate. A zero total is refused as well, since no percentage can be taken of it.
    if (!total || !available || *total == 0) return std::nullopt;
    return Memory{*total, *available};
}

std::optional<Memory> memory() {
    const auto text = read_file("/proc/meminfo");
    if (!text) return std::nullopt;
    return parse_meminfo(*text);
}

namespace {

// Splits on spaces alone and never yields an empty field. mountinfo writes a space inside a path
// as \040, so such a path remains one field until it is unescaped.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        auto end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

} // namespace

std::vector<std::string> parse_disk_mounts(std::string_view mountinfo,
                                           const BlockDeviceOf& block_device,
                                           const IsDirectory& is_directory) {
    struct Group {
        std::string mountpoint; // empty while only file mounts were seen
    };
    std::vector<Group> groups;
    std::map<std::uint64_t, std::size_t> by_source, by_fs;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        auto end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountinfo.size();
        const std::vector<std::string_view> f = split_fields(mountinfo.substr(pos, end - pos));
        pos = end + 1;
        // id parent major:minor root mountpoint options [optional...] - type source super
        std::size_t dash = 6;
        // The number of optional fields varies, so the separator has to be searched for. In "36 35
        // 8:1 / /mnt rw - ext4 /dev/sda1 rw" it is f[6] and the source is f[8]. Without a
        // separator `dash` ends at or beyond the field count, and the next test skips the line.
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        if (f.size() < 5 || dash + 2 >= f.size()) continue;
        const std::string source = unescape_mount_field(f[dash + 2]);
        if (source.compare(0, 5, "/dev/") != 0) continue;
        const auto device = block_device(source);
        if (!device) continue;
        const std::string mountpoint = unescape_mount_field(f[4]);
        std::uint64_t fs_major = 0, fs_minor = 0;
        if (std::sscanf(std::string(f[2]).c_str(), "%lu:%lu", &fs_major, &fs_minor) != 2) continue;
        const std::uint64_t fs = fs_major << 32 | fs_minor;

        // One file system, however many times it is mounted: a bind mount shares its
        // major:minor, a btrfs subvolume its source device.
        std::size_t g;
        if (auto it = by_source.find(*device); it != by_source.end()) {
            g = it->second;
        } else if (auto jt = by_fs.find(fs); jt != by_fs.end()) {
            g = jt->second;
        } else {
            g = groups.size();
            groups.push_back({});
        }
        // emplace leaves an existing entry alone, so these two lines only add keys not yet known.
        // They run before the directory test, so a file mount met first already fixes the group's
        // place in the result.
        by_source.emplace(*device, g);
        by_fs.emplace(fs, g);
        // A bind-mounted file (/etc/hosts in a container) is no disk; the root names it best.
        if (!is_directory(mountpoint)) continue;
        // The first directory mount names the group and only "/" replaces it: /home, /data, / ends
        // as "/".
        if (groups[g].mountpoint.empty() || mountpoint == "/") groups[g].mountpoint = mountpoint;
    }
    std::vector<std::string> found;
    for (const Group& g : groups)
        if (!g.mountpoint.empty()) found.push_back(g.mountpoint);
    return found;
}

std::optional<std::vector<std::string>> partitions() {
    const auto text = read_file("/proc/self/mountinfo");
    if (!text) return std::nullopt;
    return parse_disk_mounts(
        *text,
        [](const std::string& source) -> std::optional<std::uint64_t> {
            struct stat st {};
            // stat follows links, so two names of one device give the same st_rdev and fall into
            // one group. A source that cannot be examined is dropped along with its mount.
            if (::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
            if (major(st.st_rdev) == 7) return std::nullopt; // loop devices hold images, not disks
            return static_cast<std::uint64_t>(st.st_rdev);
        },
        [](const std::string& path) {
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        });
}

std::optional<Usage> usage(const std::string& mountpoint) {
    struct statvfs vfs {};
    if (::statvfs(mountpoint.c_str(), &vfs) != 0) return std::nullopt;
    // f_blocks and f_bavail are counted in f_frsize units; f_bsize steps in only when that is
    // zero. With 26214400 blocks of 4096 bytes the total is 107374182400 bytes, or 100 GiB.
    const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Free is what the user may write, as df shows it, not the blocks kept for root.
    return Usage{static_cast<std::uint64_t>(vfs.f_blocks) * unit,
                 static_cast<std::uint64_t>(vfs.f_bavail) * unit};
}

} // namespace ndf::sysinfo
