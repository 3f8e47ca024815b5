// The cleaning walk on descriptors. Below the root every listing, classification and
// removal is relative to the descriptor of the folder that was listed, and subfolders are
// opened O_NOFOLLOW, so a folder swapped for a link mid-walk can never send a removal
// outside the root.
#include "system/clean_fd_unix.h"
#include "system/clean_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ndf {

namespace {

using namespace cleanfd;

// What the walk knows of a folder it opened.
struct DirInfo {
    FileKey key;
    uid_t uid = 0;
    bool mount_root_known = false; // `mount_root` answers by itself
    bool mount_root = false;
    bool has_mnt_id = false;
    std::uint64_t mnt_id = 0;
};

class Walker {
public:
    Walker(const CleanOptions& options, CleanCounts& counts)
        : busy_(options.busy), counts_(counts) {
        for (const std::string& dir : options.spare_dirs) {
            FileKey k;
            if (!dir.empty() && key_at(AT_FDCWD, dir.c_str(), 0, &k)) spares_.push_back(k);
        }
    }

    // Takes `fd`, the root's descriptor.
    void root(int fd) {
        DirInfo info;
        if (!stat_dir(fd, &info) || is_spare(info.key)) {
            ::close(fd);
            return;
        }
        root_dev_ = info.key.dev;
        frames_.push_back({});
        set_fd(0, fd);
        frames_[0].info = info;
        if (!list(0)) {
            pop();
            return;
        }
        while (!frames_.empty()) {
            const std::size_t top = frames_.size() - 1;
            if (frames_[top].fd < 0 && !reopen(top)) {
                pop(); // lost: what is left in it stays
                continue;
            }
            Frame& f = frames_[top];
            while (f.next < f.entries.size() && f.entries[f.next].kind != Kind::Dir)
                ++f.next;
            if (f.next < f.entries.size())
                descend(top, f.next++);
            else
                finish(top);
        }
    }

private:
    enum class Kind : unsigned char { Dir, DirLink, Other };
    struct Entry {
        std::string name;
        Kind kind;
        bool entered = false;
    };
    // One folder on the way down. Only the deepest few keep their descriptor; the others
    // are opened again when the walk climbs back to them.
    struct Frame {
        std::vector<Entry> entries;
        std::size_t next = 0;      // the next entry to look at for a subfolder
        std::size_t in_parent = 0; // this folder's entry in its parent's listing
        int fd = -1;
        DirInfo info;
    };
    static constexpr int MAX_OPEN = 16;

    bool is_spare(const FileKey& k) const {
        return std::find(spares_.begin(), spares_.end(), k) != spares_.end();
    }

    // statx tells a mount point even on the same file system, where st_dev does not.
    bool stat_dir(int fd, DirInfo* out) {
        if (!statx_missing_) {
            struct statx sx {};
            if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                        STATX_TYPE | STATX_UID | STATX_INO | STATX_MNT_ID, &sx) == 0) {
                out->key = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                            sx.stx_ino};
                out->uid = sx.stx_uid;
                out->mount_root_known = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
                out->mount_root = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
                out->has_mnt_id = (sx.stx_mask & STATX_MNT_ID) != 0;
                out->mnt_id = sx.stx_mnt_id;
                // Kernels before 5.8 give neither: the mount table tells instead.
                if (!out->mount_root_known && !out->has_mnt_id) mount_from_table(out);
                return true;
            }
            if (errno != ENOSYS && errno != EPERM) return false;
            statx_missing_ = true; // an old kernel, or a filter that forbids it
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        out->key = key_of(st);
        out->uid = st.st_uid;
        mount_from_table(out);
        return true;
    }

    void mount_from_table(DirInfo* out) {
        if (!mounts_read_) {
            mounts_ = read_mount_points();
            mounts_read_ = true;
        }
        out->mount_root_known = true;
        out->mount_root = mounts_.count(out->key) != 0;
    }

    static bool is_mount_point(const DirInfo& dir, const DirInfo& parent) {
        if (dir.mount_root_known) return dir.mount_root;
        return dir.has_mnt_id && parent.has_mnt_id && dir.mnt_id != parent.mnt_id;
    }

    void set_fd(std::size_t i, int fd) {
        frames_[i].fd = fd;
        ++open_;
    }
    void close_fd(std::size_t i) {
        if (frames_[i].fd < 0) return;
        ::close(frames_[i].fd);
        frames_[i].fd = -1;
        --open_;
    }

    // Keeps the descriptors to the root and the deepest few folders.
    void make_room() {
        if (open_ < MAX_OPEN) return;
        const std::size_t top = frames_.size() - 1;
        for (evict_from_ = std::max<std::size_t>(evict_from_, 1); evict_from_ < top; ++evict_from_)
            if (frames_[evict_from_].fd >= 0) {
                close_fd(evict_from_++);
                return;
            }
    }
    // Out of descriptors: gives back all but the root's and the current folder's.
    bool shed(std::size_t top) {
        const int before = open_;
        for (std::size_t i = 1; i < top; ++i)
            close_fd(i);
        evict_from_ = std::max<std::size_t>(top, 1);
        return open_ < before;
    }

    int open_dir_at(std::size_t parent, const char* name) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        int fd = ::openat(frames_[parent].fd, name, flags);
        if (fd < 0 && out_of_resources(errno) && shed(parent))
            fd = ::openat(frames_[parent].fd, name, flags);
        return fd;
    }

    const std::string& name_of(std::size_t i) const {
        return frames_[i - 1].entries[frames_[i].in_parent].name;
    }

    // Opens a folder again from the nearest ancestor that still has its descriptor; each
    // folder opened on the way must still be the one that was walked.
    bool reopen(std::size_t i) {
        std::size_t from = i;
        while (from > 0 && frames_[from].fd < 0)
            --from;
        if (frames_[from].fd < 0) return false;
        for (std::size_t j = from + 1; j <= i; ++j) {
            make_room();
            const int fd = open_dir_at(j - 1, name_of(j).c_str());
            if (fd < 0) {
                if (out_of_resources(errno)) fail();
                return false;
            }
            FileKey k;
            if (!key_at(fd, "", AT_EMPTY_PATH, &k) || !(k == frames_[j].info.key)) {
                ::close(fd); // replaced meanwhile: not ours to go on with
                return false;
            }
            set_fd(j, fd);
            evict_from_ = std::min(evict_from_, j);
        }
        return true;
    }

    bool list(std::size_t i) {
        Frame& f = frames_[i];
        auto add = [&](const dirent* e) { f.entries.push_back({e->d_name, classify(f.fd, e)}); };
        if (for_each_name(f.fd, add)) return true;
        if (out_of_resources(errno) && shed(i) && for_each_name(f.fd, add)) return true;
        if (out_of_resources(errno)) fail();
        return false;
    }

    // Tells real folders and links to folders from everything else. The type the listing
    // gives spares a stat per file; an entry whose type cannot be read counts as other.
    Kind classify(int dirfd, const dirent* e) const {
        unsigned char type = e->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
            if (S_ISDIR(st.st_mode)) return Kind::Dir;
            if (!S_ISLNK(st.st_mode)) return Kind::Other;
            type = DT_LNK;
        }
        if (type == DT_DIR) return Kind::Dir;
        if (type == DT_LNK && ::fstatat(dirfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
            return Kind::DirLink;
        return Kind::Other;
    }

    // Enters a real subfolder. Folders of other users, mount points (another file system
    // or a bind mount of the same one) and the spared folders are passed over like
    // unreadable ones; a name that is no longer a real folder fails the O_NOFOLLOW open.
    void descend(std::size_t parent, std::size_t i) {
        make_room();
        const int fd = open_dir_at(parent, frames_[parent].entries[i].name.c_str());
        if (fd < 0) {
            if (out_of_resources(errno)) fail();
            return;
        }
        DirInfo info;
        if (!stat_dir(fd, &info) || info.uid != uid_ || info.key.dev != root_dev_ ||
            is_mount_point(info, frames_[parent].info) || is_spare(info.key)) {
            ::close(fd);
            return;
        }
        frames_.push_back({});
        const std::size_t child = frames_.size() - 1;
        frames_[child].in_parent = i;
        frames_[child].info = info;
        set_fd(child, fd);
        if (!list(child)) {
            pop();
            return;
        }
        frames_[parent].entries[i].entered = true;
    }

    // Everything below has been walked: the other entries go, then the subfolders are
    // offered for removal.
    void finish(std::size_t i) {
        const Frame& f = frames_[i];
        for (const Entry& e : f.entries)
            if (e.kind == Kind::Other) remove_other(f.fd, e.name);
        for (const Entry& e : f.entries) {
            if (e.kind == Kind::Dir && e.entered) {
                if (::unlinkat(f.fd, e.name.c_str(), AT_REMOVEDIR) == 0) ++counts_.deleted_dirs;
            } else if (e.kind == Kind::DirLink) {
                remove_dir_link(f.fd, e.name);
            }
        }
        pop();
    }

    // Climbing back: a parent that gave up its descriptor is reached again through "..",
    // which must lead to the very folder that was walked.
    void pop() {
        const std::size_t i = frames_.size() - 1;
        if (i > 0 && frames_[i - 1].fd < 0 && frames_[i].fd >= 0) {
            const int up =
                ::openat(frames_[i].fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
            FileKey k;
            if (up >= 0 && key_at(up, "", AT_EMPTY_PATH, &k) && k == frames_[i - 1].info.key) {
                set_fd(i - 1, up);
                evict_from_ = std::min(evict_from_, i - 1);
            } else if (up >= 0) {
                ::close(up);
            }
        }
        close_fd(i);
        frames_.pop_back();
        evict_from_ = std::min(evict_from_, frames_.size());
    }

    void remove_other(int dirfd, const std::string& name) {
        const char* n = name.c_str();
        struct stat st {};
        if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
        // Live sockets, pipes and devices belong to running programs.
        if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ||
            S_ISBLK(st.st_mode))
            return fail();
        if (st.st_uid != uid_) return fail();
        std::uint64_t size = 0;
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (::fstatat(dirfd, n, &target, 0) != 0) return fail(); // leads nowhere
            size = static_cast<std::uint64_t>(target.st_size);
        } else {
            const FileKey k = key_of(st);
            if (busy_.open.count(k) || busy_.locked.count(k)) return fail();
            size = static_cast<std::uint64_t>(st.st_size);
        }
        if (::unlinkat(dirfd, n, 0) != 0) return fail();
        ++counts_.deleted_files;
        add_saturating(counts_.freed, size);
    }

    // Only the link goes, never what it leads to; it counts as a folder, as a junction does
    // on Windows. A link of another user stays and counts as kept.
    void remove_dir_link(int dirfd, const std::string& name) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (st.st_uid != uid_) return fail();
        if (::unlinkat(dirfd, name.c_str(), 0) == 0) ++counts_.deleted_dirs;
    }

    void fail() { ++counts_.errors; }

    const BusyFiles& busy_;
    CleanCounts& counts_;
    const uid_t uid_ = ::geteuid();
    std::vector<FileKey> spares_;
    std::uint64_t root_dev_ = 0;
    std::vector<Frame> frames_;
    int open_ = 0;               // descriptors held by frames_
    std::size_t evict_from_ = 1; // every frame between the root and this one is closed
    bool statx_missing_ = false;
    bool mounts_read_ = false;
    FileKeySet mounts_;
};

} // namespace

RootRefusal root_refusal(const std::string& root, const CleanOptions& options) {
    const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return RootRefusal::None;
    RootRefusal r;
    root_refusal_of(fd, options, &r);
    ::close(fd);
    return r;
}

RootRefusal clean_root(const std::string& root, const CleanOptions& options, CleanCounts& counts) {
    // Checked and walked through one descriptor, so the folder checked is the folder walked.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (out_of_resources(errno)) ++counts.errors;
        return RootRefusal::None;
    }
    RootRefusal r = RootRefusal::None;
    if (!root_refusal_of(fd, options, &r)) {
        ++counts.errors; // not checked, so not walked
    } else if (r == RootRefusal::None) {
        Walker(options, counts).root(fd); // takes the descriptor
        return r;
    }
    ::close(fd);
    return r;
}

} // namespace ndf
