// Whether a cleaning root may be walked, read from its descriptor upwards: identities climb
// through "..", names are the kernel's own, so a link or a spelling never decides, and a
// bind mount is judged where its source folder lives.
#include "system/clean_fd_unix.h"
#include "system/clean_mounts_unix.h"
#include "system/clean_walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace ndf {

namespace cleanfd {

namespace {

// One folder on the way from a root up to "/": its identity, and its name in its parent.
struct Level {
    FileKey key;
    std::string name;
};

// The folders from a root up to the file-system root, where they really live: the parent
// of a bind mount's root is that of its source folder, not that of the place it is mounted.
struct Chain {
    std::vector<Level> levels;
    bool lost = false; // a bind mount's source has no path here: the chain stops there
    std::size_t lost_at = 0;
    bool root_known = false; // whether statx told if the first folder, where it lives, is
    bool mount_root = false; // the root of a mount
    std::vector<FileKey> keys() const {
        std::vector<FileKey> k;
        for (const Level& l : levels)
            k.push_back(l.key);
        return k;
    }
};

// The name the kernel gives the folder `fd` (its last path component), read from
// /proc/self/fd: no file system is asked, and no link or spelling decides it.
std::string name_of(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || n == ssize_t(sizeof buf)) return {};
    const std::string_view path(buf, std::size_t(n));
    return std::string(path.substr(path.rfind('/') + 1));
}

struct FolderStat {
    FileKey key;
    bool mount_root_known = false;
    bool mount_root = false;
    std::uint64_t mnt_id = 0;
    bool has_mnt_id = false;
};

bool stat_folder(int fd, FolderStat* out) {
    struct statx sx {};
    if (look(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) == 0) {
        out->key = key_of(sx);
        out->mount_root_known = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
        out->mount_root = out->mount_root_known && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
        out->has_mnt_id = (sx.stx_mask & STATX_MNT_ID) != 0;
        out->mnt_id = sx.stx_mnt_id;
        return true;
    }
    return key_at(fd, "", AT_EMPTY_PATH, &out->key);
}

// Where the root `fd` of the mount `m` really lives: a folder of the same file system
// reached through a mount that shows more of it, the same folder by identity. -1 when no
// such path is found (errno EMFILE and the like when that is why).
int source_of(const std::vector<Mount>& mounts, const Mount& m, const FileKey& key) {
    for (const std::string& path : source_paths(mounts, m)) {
        const int src = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (src < 0) {
            if (out_of_resources(errno)) return -1;
            continue;
        }
        FolderStat st;
        if (stat_folder(src, &st) && st.key == key && !(st.has_mnt_id && st.mnt_id == m.id))
            return src;
        ::close(src);
    }
    errno = 0;
    return -1;
}

// A btrfs subvolume mounted on its own shows a part of its file system too, yet lives where
// it is mounted: its root is the subvolume's first inode.
bool lives_where_mounted(const Mount& m, const FileKey& key) {
    constexpr std::uint64_t BTRFS_SUBVOLUME_ROOT = 256;
    return m.root == "/" || (m.type == "btrfs" && key.ino == BTRFS_SUBVOLUME_ROOT) ||
           !answers_by_itself(m.type); // a network share's root names a folder of the server
}

// The chain of the folder `fd`, climbing through "..": the real parents, whatever links led
// there. With `mounts`, the root of a bind mount is replaced by its source folder (except
// the folders of `exempt`, judged at their own path). A parent that cannot be searched ends
// the chain; running out of descriptors or memory fails it, since a cut chain could hide a
// folder that holds the root.
bool chain_up(int fd, const std::vector<Mount>* mounts, const std::vector<FileKey>& exempt,
              Chain* out) {
    int cur = ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cur < 0) return !out_of_resources(errno);
    bool ok = true;
    int mapped = 0;
    for (int guard = 0; guard < 4096 && cur >= 0; ++guard) {
        FolderStat st;
        if (!stat_folder(cur, &st)) {
            ok = !out_of_resources(errno);
            break;
        }
        if (!out->levels.empty() && st.key == out->levels.back().key)
            break; // "/" is its own parent
        if (mounts && st.mount_root && st.has_mnt_id && mapped < 64 &&
            std::find(exempt.begin(), exempt.end(), st.key) == exempt.end()) {
            const Mount* m = find_mount(*mounts, st.mnt_id);
            if (m && !lives_where_mounted(*m, st.key)) {
                const int src = source_of(*mounts, *m, st.key);
                if (src < 0) {
                    if (out_of_resources(errno)) {
                        ok = false;
                    } else {
                        out->lost = true;
                        out->lost_at = out->levels.size();
                    }
                    break;
                }
                ::close(cur);
                cur = src;
                ++mapped;
                continue; // the same folder, now where it lives
            }
        }
        if (out->levels.empty()) {
            out->root_known = st.mount_root_known;
            out->mount_root = st.mount_root;
        }
        out->levels.push_back({st.key, name_of(cur)});
        const int up = ::openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) ok = !out_of_resources(errno);
        ::close(cur);
        cur = up;
    }
    if (cur >= 0) ::close(cur);
    return ok;
}

bool chain_of(const std::string& path, const std::vector<Mount>* mounts, Chain* out) {
    if (path.empty()) return true;
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return !out_of_resources(errno); // absent: nothing to guard
    const bool ok = chain_up(fd, mounts, {}, out);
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

// Whether the folder `fd` is the root of a mount: statx says so directly on Linux 5.8 and
// later; otherwise a mount ID that differs from the parent's, or the mount table.
bool is_mount_root(int fd) {
    struct statx sx {};
    if (look(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) == 0) {
        if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        if (sx.stx_mask & STATX_MNT_ID) {
            struct statx up {};
            if (look(fd, "..", 0, STATX_MNT_ID, &up) == 0 && (up.stx_mask & STATX_MNT_ID))
                return up.stx_mnt_id != sx.stx_mnt_id;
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

// A temporary folder is shared and sticky (/tmp), or the user's own and private (the
// runtime folder): a variable set wrong never turns /etc into one.
bool temp_shaped(const std::string& dir, bool shared, FileKey* key) {
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const bool own = st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    if (!(shared && (st.st_mode & S_ISVTX)) && !own) return false;
    *key = key_of(st);
    return true;
}

} // namespace

bool root_refusal_of(int fd, const CleanOptions& options, RootRefusal* out) {
    *out = RootRefusal::None;
    std::vector<Mount> mounts;
    read_mounts(AT_FDCWD, "/proc/self/mountinfo", &mounts);
    std::vector<std::vector<FileKey>> system;
    for (const std::string& dir : options.system_dirs) {
        Chain sys;
        if (!chain_of(dir, &mounts, &sys)) return false;
        if (!sys.levels.empty()) system.push_back(sys.keys());
    }
    // The temporary folders, judged at their own path whatever their source (systemd's
    // private /tmp is a bind mount). The runtime folder is one only when it is the
    // account's /run/user/{uid}, or lives outside every system folder.
    std::vector<FileKey> temps;
    for (const std::string& dir : options.temp_dirs) {
        FileKey k;
        if (temp_shaped(dir, true, &k)) temps.push_back(k);
    }
    FileKey runtime;
    if (temp_shaped(options.runtime_dir, false, &runtime)) {
        FileKey own;
        bool counts =
            key_at(AT_FDCWD, ("/run/user/" + std::to_string(::geteuid())).c_str(), 0, &own) &&
            own == runtime;
        if (!counts) {
            Chain where;
            if (!chain_of(options.runtime_dir, &mounts, &where)) return false;
            const std::vector<FileKey> keys = where.keys();
            counts = !where.lost && !keys.empty() && keys[0] == runtime;
            for (const auto& sys : system)
                counts = counts && !holds(keys, sys[0]);
        }
        if (counts) temps.push_back(runtime);
    }

    Chain chain;
    if (!chain_up(fd, &mounts, temps, &chain)) return false;
    if (chain.lost) {
        // A mount whose source is nowhere here: judged as a disk's root when it is the root,
        // and refused below one, since where it lives cannot be told.
        *out = chain.lost_at == 0 && !is_tmpfs(fd) ? RootRefusal::MountRoot
                                                   : RootRefusal::UnknownSource;
        return true;
    }
    const std::vector<FileKey> self = chain.keys();
    if (self.empty()) return true; // nothing the walk could read either
    FileKey top;                   // the root this process sees, a chroot's included
    if (key_at(AT_FDCWD, "/", 0, &top) && self[0] == top) {
        *out = RootRefusal::DiskRoot;
        return true;
    }
    // The temporary folders the root is, or lies inside.
    bool in_temp = false, is_temp = false;
    for (const FileKey& k : temps) {
        in_temp = in_temp || holds(self, k);
        is_temp = is_temp || k == self[0];
    }
    std::ptrdiff_t inside_home = -1; // how far above the root the nearest home is
    for (const std::string* h : {&options.home, &options.account_home}) {
        Chain home_chain;
        if (!chain_of(*h, &mounts, &home_chain)) return false;
        const std::vector<FileKey> home = home_chain.keys();
        if (home.empty() || *out != RootRefusal::None) continue;
        if (home[0] == self[0])
            *out = RootRefusal::Home;
        else if (holds(home, self[0], 1))
            *out = RootRefusal::HoldsHome;
        const std::ptrdiff_t at = index_of(self, home[0]);
        if (at > 0 && (inside_home < 0 || at < inside_home)) inside_home = at;
    }
    for (std::size_t i = 0; i < system.size() && *out == RootRefusal::None; ++i) {
        const std::vector<FileKey>& sys = system[i];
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
    if (inside_home > 0) {
        bool named = false;
        for (std::ptrdiff_t i = 0; i < inside_home && !named; ++i)
            named = is_temp_folder_name(chain.levels[std::size_t(i)].name);
        if (!named) {
            *out = RootRefusal::InHomeNotTemp;
            return true;
        }
    }
    // A whole disk (a USB stick's root) is not a temporary folder, unless it is one of the
    // system's own or memory-backed. A bind mount's root is judged as its source folder.
    const bool mount_root = chain.root_known ? chain.mount_root : is_mount_root(fd);
    if (!is_temp && mount_root && !is_tmpfs(fd)) *out = RootRefusal::MountRoot;
    return true;
}

} // namespace cleanfd

} // namespace ndf
