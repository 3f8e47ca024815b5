#pragma once
// The walk of one cleaning root, without Qt: clean_walk_unix.cpp on descriptors,
// clean_walk_win.cpp on handles. Paths are UTF-8 at this boundary.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ndf {

struct CleanCounts {
    std::uint64_t deleted_files = 0;
    std::uint64_t deleted_dirs = 0;
    std::uint64_t freed = 0; // bytes, saturating rather than wrapping
    std::uint64_t errors = 0;
};

// A file's identity on its file system (device and inode).
struct FileKey {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FileKey&) const = default;
};
struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const noexcept {
        return std::hash<std::uint64_t>()(k.ino * 0x9e3779b97f4a7c15ull ^ k.dev);
    }
};
using FileKeySet = std::unordered_set<FileKey, FileKeyHash>;

// The device of a file held open on a mount no table names (one lazily unmounted): such a
// file is kept wherever its inode number is met.
inline constexpr std::uint64_t ANY_DEVICE = ~std::uint64_t(0);

// Files that must stay because another program uses them. Off Windows nothing stops a
// removal of a file in use, so the run reads them once before walking; on Windows the
// file system refuses by itself and both sets stay empty. A file is named by the device of
// its file system as the mount table gives it (what /proc/locks prints; a btrfs
// subvolume's st_dev differs) and its inode.
struct BusyFiles {
    FileKeySet open;   // held open by a running process
    FileKeySet locked; // under a lock
    // False when some process could not be read for want of this one's own descriptors or
    // memory: then no file's use is known, and every file stays.
    bool complete = true;
};

// Every file that some process holds open, from /proc/*/fdinfo (empty on Windows). Sets
// `*complete` to false when a process could not be read for want of resources.
FileKeySet read_open_files(bool* complete = nullptr);
// Every file under a lock, from /proc/locks (empty on Windows).
FileKeySet read_locked_files(bool* complete = nullptr);

// The freed total stops at its maximum instead of wrapping.
inline void add_saturating(std::uint64_t& total, std::uint64_t n) {
    total = n > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + n;
}

// The largest files a run removes (or would remove), biggest first. Shared by the walk's
// workers; a path is built only for a file big enough to enter the list.
class LargestFiles {
public:
    struct File {
        std::uint64_t size;
        std::string path; // the root's text as given, then the names below it
    };
    explicit LargestFiles(std::size_t capacity = 10) : capacity_(capacity) {}

    bool wants(std::uint64_t size) const {
        return capacity_ > 0 && size > floor_.load(std::memory_order_relaxed);
    }
    template <class PathFn> void offer(std::uint64_t size, PathFn&& path) {
        if (!wants(size)) return;
        std::lock_guard lock(mutex_);
        if (files_.size() == capacity_ && size <= files_.back().size) return;
        File f{size, path()};
        auto at = std::upper_bound(files_.begin(), files_.end(), size,
                                   [](std::uint64_t s, const File& x) { return s > x.size; });
        files_.insert(at, std::move(f));
        if (files_.size() > capacity_) files_.pop_back();
        if (files_.size() == capacity_) floor_.store(files_.back().size, std::memory_order_relaxed);
    }
    std::vector<File> files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<File> files_;
    // Below or at this size nothing can enter any more (0 until the list is full).
    std::atomic<std::uint64_t> floor_{0};
};

struct CleanOptions {
    // Never walked: a root that is one of these, or holds one, is refused. `home` is the
    // user's home or profile folder as the environment names it, `account_home` the
    // account's own (they differ when HOME or USERPROFILE is set elsewhere); a root inside
    // either is walked only below a folder named as a temporary one. `system_dirs` the
    // Windows folder, Program Files and ProgramData (the system's own folders elsewhere),
    // inside which nothing is walked either.
    std::string home;
    std::string account_home;
    std::vector<std::string> system_dirs;
    // The platform's own temporary folders (/tmp, /var/tmp, /dev/shm, the user's runtime
    // folder; the Windows folder's Temp and Prefetch): they and what lies inside them are
    // walked though a system folder holds them, and on Linux they may be a mount's root.
    std::vector<std::string> temp_dirs;
    // The user's runtime folder (XDG_RUNTIME_DIR), a temporary folder as those are when it is
    // the account's /run/user/{uid}, or lies outside every system folder.
    std::string runtime_dir;
    // The program's own folders (data, key, executable): a root that is or lies inside one
    // is refused, and below a root they are never entered nor removed wherever they appear.
    std::vector<std::string> spare_dirs;
    BusyFiles busy;
    // False: nothing is removed, and the counts tell what a cleaning would remove: a file
    // counts when it would be measured and removed, a folder when nothing under it stays.
    bool remove = true;
    // Entries removed (or that would be) so far, raised as they go, for a live figure.
    std::atomic<std::uint64_t>* progress = nullptr;
    // The largest files that go (or would go); null when nobody asks.
    LargestFiles* largest = nullptr;
    // Threads that walk one root: 0 for as many as the process may run on, at most 4. The
    // Windows walk is serial.
    unsigned workers = 0;
};

// Why a root is not walked. File-system and drive roots are refused whatever the options.
enum class RootRefusal : unsigned char {
    None,
    DiskRoot,
    Home,
    HoldsHome,
    SystemDir,
    HoldsSystemDir,
    ProgramDir,
    InHomeNotTemp, // inside the home, with no temporary folder's name on the way
    MountRoot,     // the root of a mounted file system (Linux), not a temporary one
    UnknownSource, // below a bind mount whose source folder has no path here (Linux)
};

// Whether a folder's name is a temporary folder's: Temp, tmp, .tmp in any case.
inline bool is_temp_folder_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower == "temp" || lower == "tmp" || lower == ".tmp";
}

// Checks a root against the options by identity (links resolved), without walking it.
RootRefusal root_refusal(const std::string& root, const CleanOptions& options);

// Walks one root, which is opened following links and never removed itself, unless it is
// refused. A root that cannot be listed adds nothing. Counts add to `counts`.
RootRefusal clean_root(const std::string& root, const CleanOptions& options, CleanCounts& counts);

// The identities of every mount point, from /proc/self/mountinfo: what tells mount points
// apart where statx gives no mount ID (empty on Windows).
FileKeySet read_mount_points();

} // namespace ndf
