// The checks of a cleaning root on descriptors; the walk below it is clean_tree_unix.cpp.
#include "system/clean_fd_unix.h"
#include "system/clean_tree_unix.h"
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

// `fd` is the root, opened following links. False when the check itself could not be
// made for lack of descriptors or memory.
bool refusal_of(int fd, const CleanOptions& options, RootRefusal* out) {
    *out = RootRefusal::None;
    std::vector<FileKey> self;
    if (!chain_up(fd, &self)) return false;
    if (self.empty()) return true; // nothing the walk could read either
    FileKey top;                   // the root this process sees, a chroot's included
    if (key_at(AT_FDCWD, "/", 0, &top) && self[0] == top) {
        *out = RootRefusal::DiskRoot;
        return true;
    }
    std::vector<FileKey> home;
    if (!chain_of(options.home, &home)) return false;
    if (!home.empty() && home[0] == self[0])
        *out = RootRefusal::Home;
    else if (holds(home, self[0], 1))
        *out = RootRefusal::HoldsHome;
    for (std::size_t i = 0; i < options.system_dirs.size() && *out == RootRefusal::None; ++i) {
        std::vector<FileKey> sys;
        if (!chain_of(options.system_dirs[i], &sys)) return false;
        if (!sys.empty() && sys[0] == self[0])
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
    return true;
}

} // namespace

RootRefusal root_refusal(const std::string& root, const CleanOptions& options) {
    const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return RootRefusal::None;
    RootRefusal r;
    refusal_of(fd, options, &r);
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
    if (!refusal_of(fd, options, &r)) {
        ++counts.errors; // not checked, so not walked
    } else if (r == RootRefusal::None) {
        clean_tree(fd, options, counts); // takes the descriptor
        return r;
    }
    ::close(fd);
    return r;
}

} // namespace ndf
