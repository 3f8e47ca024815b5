#pragma once
// Descriptor helpers shared by the Unix cleaner files.
#include "system/clean_walk.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ndf::cleanfd {

inline FileKey key_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

inline bool key_at(int dirfd, const char* path, int flags, FileKey* key) {
    struct stat st {};
    if (::fstatat(dirfd, path, &st, flags) != 0) return false;
    *key = key_of(st);
    return true;
}

// Out of descriptors or memory: the one opening failure that leaves things behind without
// any other reason, so it is counted.
inline bool out_of_resources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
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
