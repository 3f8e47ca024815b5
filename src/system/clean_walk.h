#pragma once
// The walk of one cleaning root, without Qt: clean_walk_unix.cpp on descriptors,
// clean_walk_win.cpp on handles. Paths are UTF-8 at this boundary.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>
#include <unordered_set>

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

// Files that must stay because another program uses them. Off Windows nothing stops a
// removal of a file in use, so the run reads them once before walking; on Windows the
// file system refuses by itself and both sets stay empty.
struct BusyFiles {
    FileKeySet open;   // held open by a running process
    FileKeySet locked; // under a lock
};

// Every file that some process holds open, from /proc/*/fd (empty on Windows).
FileKeySet read_open_files();
// Every file under a lock, from /proc/locks (empty on Windows).
FileKeySet read_locked_files();

// The freed total stops at its maximum instead of wrapping.
inline void add_saturating(std::uint64_t& total, std::uint64_t n) {
    total = n > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + n;
}

struct CleanOptions {
    // Folders never entered nor removed wherever they appear: the program's own folder and
    // the folder of the vault's key.
    std::vector<std::string> spare_dirs;
    BusyFiles busy;
};

// Walks one root, which is opened following links and never removed itself. A root
// that cannot be listed adds nothing. Counts add to `counts`.
void clean_root(const std::string& root, const CleanOptions& options, CleanCounts& counts);

} // namespace ndf
