/*
 * Sets mode 0600 through a replaceable call, then reads the mode back, so the answer rests on what
 * the file system kept.
 */
#include "common/private_file.h"

#include <cerrno>
#include <sys/stat.h>

namespace ndf {

namespace {

int real_fchmod(int fd, unsigned mode) {
    return ::fchmod(fd, mode_t(mode));
}

ChmodCall g_chmod = real_fchmod;

} // namespace

void set_chmod_call(ChmodCall call) {
    // Null puts the real call back.
    g_chmod = call ? call : real_fchmod;
}

Privacy make_private(int fd) {
    Privacy p;
    if (g_chmod(fd, 0600) != 0) {
        const int err = errno;
        // These refusals are not failures: the mode read below decides.
        if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS) {
            p.failed = true;
            p.err = err;
            return p;
        }
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        p.failed = true;
        p.err = errno;
        return p;
    }
    p.made_private = (st.st_mode & 077) == 0;
    return p;
}

} // namespace ndf
