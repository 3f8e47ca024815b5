#pragma once
// Descriptor helpers shared by the Unix cleaner files.
#include "system/clean_walk.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ndf::cleanfd {

inline FileKey key_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

inline FileKey key_of(const struct statx& sx) {
    return {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
}

// The attributes the kernel holds, never waiting for a network or FUSE file system to
// confirm them (AT_STATX_DONT_SYNC), nor mounting anything.
inline int look(int dirfd, const char* path, int flags, unsigned mask, struct statx* sx) {
    return ::statx(dirfd, path, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, mask, sx);
}

inline bool key_at(int dirfd, const char* path, int flags, FileKey* key) {
    struct statx sx {};
    if (look(dirfd, path, flags, STATX_INO, &sx) == 0) {
        *key = key_of(sx);
        return true;
    }
    if (errno != ENOSYS && errno != EPERM) return false;
    struct stat st {};
    if (::fstatat(dirfd, path, &st, flags | AT_NO_AUTOMOUNT) != 0) return false;
    *key = key_of(st);
    return true;
}

// Out of descriptors or memory: the one opening failure that leaves things behind without
// any other reason, so it is counted.
inline bool out_of_resources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Descriptors this process may still open; `unknown` when /proc/self/fd cannot tell.
inline int free_descriptors(int unknown) {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1 << 20;
    const int fd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return unknown;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return unknown;
    }
    long used = -1; // "." and ".." less the listing's own descriptor: two spare
    while (::readdir(d))
        ++used;
    ::closedir(d);
    const long left = static_cast<long>(rl.rlim_cur) - used;
    return static_cast<int>(std::clamp<long>(left, 0, 1 << 20));
}

// Reads a folder's names once, through a second descriptor so that `dirfd` stays free for
// the *at calls.
template <typename F> bool for_each_name(int dirfd, F&& f) {
    const int fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        f(e);
    }
    ::closedir(d);
    return true;
}

// Why the root opened as `fd` (links followed) must not be walked, read from the descriptor
// upwards (clean_root_check_unix.cpp). False when the check itself could not be made for
// lack of descriptors or memory.
bool root_refusal_of(int fd, const CleanOptions& options, RootRefusal* out);

} // namespace ndf::cleanfd
