// Whether a cleaning root may be walked, read from its descriptor upwards: identities climb
// through "..", and names are those the parents list, so a link or a spelling never decides.
#include "system/clean_fd_unix.h"
#include "system/clean_walk.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace ndf {

namespace cleanfd {

namespace {

// The identity of the folder `fd` and of every folder above it up to the file-system
// root, climbing through "..": the real parents, whatever links led there. A parent that
// cannot be searched ends the chain; running out of descriptors or memory fails it, since a
// cut chain could hide a folder that holds the root.
bool chain_up(int fd, std::vector<FileKey>* keys) {
    FileKey k;
    if (!key_at(fd, "", AT_EMPTY_PATH, &k)) return !out_of_resources(errno);
    keys->push_back(k);
    int cur = -1;
    bool ok = true;
    for (int guard = 0; guard < 4096; ++guard) {
        const int up = ::openat(cur < 0 ? fd : cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) ok = !out_of_resources(errno);
        if (cur >= 0) ::close(cur);
        cur = up;
        if (cur < 0 || !key_at(cur, "", AT_EMPTY_PATH, &k) || k == keys->back()) break;
        keys->push_back(k);
    }
    if (cur >= 0) ::close(cur);
    return ok;
}

bool chain_of(const std::string& path, std::vector<FileKey>* keys) {
    if (path.empty()) return true;
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return !out_of_resources(errno); // absent: nothing to guard
    const bool ok = chain_up(fd, keys);
    ::close(fd);
    return ok;
}

bool holds(const std::vector<FileKey>& keys, const FileKey& k, std::size_t from = 0) {
    return std::find(keys.begin() + static_cast<std::ptrdiff_t>(std::min(from, keys.size())),
                     keys.end(), k) != keys.end();
}

std::ptrdiff_t index_of(const std::vector<FileKey>& keys, const FileKey& k) {
    const auto it = std::find(keys.begin(), keys.end(), k);
    return it == keys.end() ? -1 : it - keys.begin();
}

// The name under which the folder `child` stands in the folder `parent`; empty when no entry
// of the listing is that folder. The listing's inode number finds it at once, except for a
// mount point, whose listed inode is the folder beneath the mount.
std::string name_in(int parent, const FileKey& child) {
    std::vector<std::string> dirs;
    std::string found;
    for_each_name(parent, [&](const dirent* e) {
        if (!found.empty()) return;
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) return;
        FileKey k;
        if (e->d_ino == child.ino && key_at(parent, e->d_name, AT_SYMLINK_NOFOLLOW, &k) &&
            k == child)
            found = e->d_name;
        else
            dirs.emplace_back(e->d_name);
    });
    if (!found.empty()) return found;
    for (const std::string& d : dirs) {
        FileKey k;
        if (key_at(parent, d.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, &k) && k == child)
            return d;
    }
    return {};
}

// Whether one of the `levels` folders from `fd` upwards bears a temporary folder's name. A
// folder whose name cannot be read counts as not one.
bool temp_named_on_the_way(int fd, const std::vector<FileKey>& chain, std::size_t levels) {
    int cur = -1;
    bool named = false;
    for (std::size_t i = 0; i < levels && i + 1 < chain.size() && !named; ++i) {
        const int up = ::openat(cur < 0 ? fd : cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (cur >= 0) ::close(cur);
        cur = up;
        FileKey k;
        if (cur < 0 || !key_at(cur, "", AT_EMPTY_PATH, &k) || !(k == chain[i + 1])) break;
        named = is_temp_folder_name(name_in(cur, chain[i]));
    }
    if (cur >= 0) ::close(cur);
    return named;
}

// Whether the folder `fd` is the root of a mount: statx says so directly on Linux 5.8 and
// later; otherwise a mount ID that differs from the parent's, or the mount table.
bool is_mount_root(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_MNT_ID, &sx) ==
        0) {
        if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        if (sx.stx_mask & STATX_MNT_ID) {
            struct statx up {};
            const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent >= 0) {
                const bool got = ::statx(parent, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                                         STATX_MNT_ID, &up) == 0 &&
                                 (up.stx_mask & STATX_MNT_ID);
                ::close(parent);
                if (got) return up.stx_mnt_id != sx.stx_mnt_id;
            }
        }
    }
    FileKey k;
    if (!key_at(fd, "", AT_EMPTY_PATH, &k)) return false;
    FileKey parent;
    // A different device than the parent's is a mount whatever the table says.
    if (key_at(fd, "..", 0, &parent) && parent.dev != k.dev) return true;
    return read_mount_points().count(k) != 0;
}

bool is_tmpfs(int fd) {
    struct statfs sf {};
    return ::fstatfs(fd, &sf) == 0 && sf.f_type == TMPFS_MAGIC;
}

} // namespace

bool root_refusal_of(int fd, const CleanOptions& options, RootRefusal* out) {
    *out = RootRefusal::None;
    std::vector<FileKey> self;
    if (!chain_up(fd, &self)) return false;
    if (self.empty()) return true; // nothing the walk could read either
    FileKey top;                   // the root this process sees, a chroot's included
    if (key_at(AT_FDCWD, "/", 0, &top) && self[0] == top) {
        *out = RootRefusal::DiskRoot;
        return true;
    }
    // The temporary folders the root is, or lies inside.
    bool in_temp = false, is_temp = false;
    for (const std::string& dir : options.temp_dirs) {
        // A temporary folder is shared and sticky (/tmp), or the user's own and private (the
        // runtime folder): a variable set wrong never turns /etc into one.
        struct stat st {};
        if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!(st.st_mode & S_ISVTX) && !(st.st_uid == ::geteuid() && (st.st_mode & 077) == 0))
            continue;
        const FileKey k = key_of(st);
        in_temp = in_temp || holds(self, k);
        is_temp = is_temp || k == self[0];
    }
    std::ptrdiff_t inside_home = -1; // how far above the root the nearest home is
    for (const std::string* h : {&options.home, &options.account_home}) {
        std::vector<FileKey> home;
        if (!chain_of(*h, &home)) return false;
        if (home.empty() || *out != RootRefusal::None) continue;
        if (home[0] == self[0])
            *out = RootRefusal::Home;
        else if (holds(home, self[0], 1))
            *out = RootRefusal::HoldsHome;
        const std::ptrdiff_t at = index_of(self, home[0]);
        if (at > 0 && (inside_home < 0 || at < inside_home)) inside_home = at;
    }
    for (std::size_t i = 0; i < options.system_dirs.size() && *out == RootRefusal::None; ++i) {
        std::vector<FileKey> sys;
        if (!chain_of(options.system_dirs[i], &sys)) return false;
        if (sys.empty()) continue;
        if (sys[0] == self[0] || (!in_temp && holds(self, sys[0], 1)))
            *out = RootRefusal::SystemDir;
        else if (holds(sys, self[0], 1))
            *out = RootRefusal::HoldsSystemDir;
    }
    for (const std::string& dir : options.spare_dirs) {
        FileKey k;
        if (*out == RootRefusal::None && !dir.empty() && key_at(AT_FDCWD, dir.c_str(), 0, &k) &&
            holds(self, k))
            *out = RootRefusal::ProgramDir;
    }
    if (*out != RootRefusal::None) return true;
    // Inside the home only what bears a temporary folder's name, the root itself or a folder
    // between it and the home: ~/tmp, ~/AppData/Local/Temp/2, never ~/.ssh.
    if (inside_home > 0 && !temp_named_on_the_way(fd, self, std::size_t(inside_home))) {
        *out = RootRefusal::InHomeNotTemp;
        return true;
    }
    // A whole disk (a USB stick's root) is not a temporary folder, unless it is one of the
    // system's own or memory-backed.
    if (!is_temp && is_mount_root(fd) && !is_tmpfs(fd)) *out = RootRefusal::MountRoot;
    return true;
}

} // namespace cleanfd

} // namespace ndf
