/*
 * Turns the kernel's mountinfo text into Mount records and answers questions about them from
 * memory alone. read_mounts must fill the list first, passing each line to parse_line; find_mount
 * and source_paths then only search that list. No path worked out here is opened or checked, so a
 * caller that opens one has to confirm it reached the right folder.
 */
#include "system/clean_mounts_unix.h"

#include "common/mount_field.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ndf::cleanfd {

namespace {

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw"
bool parse_line(std::string_view line, Mount* m) {
    std::vector<std::string_view> f;
    std::size_t at = 0;
    while (at < line.size()) {
        // The last field has no space after it: its end is clamped to the line's, and the next
        // start falls past it, ending the loop.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        f.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    // The number of optional fields such as "master:1" varies, so the type is counted from the
    // dash, not from the start. Above, 98:0 gives the device and ext3 the type.
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() < 5 || dash == f.end() || dash + 1 == f.end()) return false;
    const std::string_view dev = f[2];
    const std::size_t colon = dev.find(':');
    unsigned maj = 0, min = 0;
    if (std::from_chars(f[0].data(), f[0].data() + f[0].size(), m->id).ec != std::errc() ||
        colon == std::string_view::npos ||
        std::from_chars(dev.data(), dev.data() + colon, maj).ec != std::errc() ||
        std::from_chars(dev.data() + colon + 1, dev.data() + dev.size(), min).ec != std::errc())
        return false;
    m->dev = static_cast<std::uint64_t>(makedev(maj, min));
    m->root = unescape_mount_field(f[3]);
    m->point = unescape_mount_field(f[4]);
    m->type = std::string(dash[1]);
    return true;
}

// The character after `top` must end a path component: "/mnt/ab" is not under "/mnt/a".
bool under(const std::string& path, const std::string& top) {
    if (top == "/") return path.starts_with('/');
    return path.starts_with(top) && (path.size() == top.size() || path[top.size()] == '/');
}

} // namespace

bool read_mounts(int at, const char* path, std::vector<Mount>* out) {
    const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // From here the stream owns the descriptor, and fclose closes both.
    std::FILE* f = ::fdopen(fd, "re");
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    char* line = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    // getline returns -1 at the end of the file and on an error alike; only an errno cleared
    // before each call tells them apart.
    errno = 0;
    while ((n = ::getline(&line, &cap, f)) > 0) {
        Mount m;
        // A line that does not parse is skipped without failing the read.
        if (parse_line(std::string_view(line, std::size_t(n) - (line[n - 1] == '\n')), &m))
            out->push_back(std::move(m));
        errno = 0;
    }
    const int error = errno;
    std::free(line);
    std::fclose(f);
    errno = error;
    return error == 0;
}

// The pointer leads into `mounts` and lasts only until that vector changes.
const Mount* find_mount(const std::vector<Mount>& mounts, std::uint64_t id) {
    for (const Mount& m : mounts)
        if (m.id == id) return &m;
    return nullptr;
}

// An unlisted type, such as "nfs4", counts as one that may not answer.
bool answers_by_itself(const std::string& type) {
    static const char* const LOCAL[] = {
        "ext2",     "ext3",       "ext4",     "xfs",     "btrfs",     "tmpfs",      "ramfs",
        "devtmpfs", "f2fs",       "vfat",     "msdos",   "exfat",     "ntfs",       "ntfs3",
        "hfs",      "hfsplus",    "udf",      "iso9660", "squashfs",  "erofs",      "jfs",
        "reiserfs", "zfs",        "bcachefs", "nilfs2",  "overlay",   "proc",       "sysfs",
        "devpts",   "cgroup",     "cgroup2",  "mqueue",  "hugetlbfs", "bpf",        "debugfs",
        "tracefs",  "securityfs", "configfs", "pstore",  "efivarfs",  "binfmt_misc"};
    return std::any_of(std::begin(LOCAL), std::end(LOCAL),
                       [&](const char* t) { return type == t; });
}

std::vector<std::string> source_paths(const std::vector<Mount>& mounts, const Mount& m) {
    std::vector<const Mount*> wider;
    if (m.root == "/") return {};
    for (const Mount& n : mounts)
        if (n.id != m.id && n.dev == m.dev && n.root.size() < m.root.size() &&
            under(m.root, n.root))
            wider.push_back(&n);
    // Every root kept is a leading part of m.root, so the shorter one is the nearer to the top.
    std::stable_sort(wider.begin(), wider.end(), [](const Mount* a, const Mount* b) {
        return a->root.size() < b->root.size();
    });
    std::vector<std::string> paths;
    for (const Mount* n : wider) {
        // With m.root "/srv/data", a mount of "/srv" at "/mnt" gives "/mnt/data". A root or point
        // of "/" is handled apart, to neither lose a slash nor double one.
        const std::string rest = n->root == "/" ? m.root : m.root.substr(n->root.size());
        paths.push_back(n->point == "/" ? rest : n->point + rest);
    }
    return paths;
}

} // namespace ndf::cleanfd
