/*
 * Makes folders and files with owner-only modes, and narrows an existing file, or the folder a
 * file goes in, only when the effective user owns it.
 */
#include "common/private_dirs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ndf {

int make_private_dirs(const std::string& path) {
    // Starts at 1 so that a leading slash never yields an empty name: "/a/b" makes "/a", then
    // "/a/b".
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string cur = path.substr(0, pos);
        if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

int prepare_private_file(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
        ::chmod(dir.c_str(), 0700);
    // O_EXCL leaves an existing file unopened; EEXIST then counts as success below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno == EEXIST ? 0 : errno;
}

void narrow_private_file(const std::string& path) {
    struct stat st {};
    // The mask keeps the owner's bits as they were: 0644 becomes 0600, 0755 becomes 0700.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077))
        ::chmod(path.c_str(), st.st_mode & 0700);
}

} // namespace ndf
