#pragma once
// Making a file just written owner-only, and telling when its file system cannot: vfat
// mounted "quiet" accepts the change without effect, exFAT and some network shares refuse it.
namespace ndf {

struct Privacy {
    bool failed = false;       // the change failed for another reason: `err` says why
    bool made_private = false; // false: the file system keeps the file readable by others
    int err = 0;
};

// `fd` is the open file (a descriptor on Unix; nothing is done on Windows, where the
// profile's own permissions apply). Decided on the descriptor after the change.
Privacy make_private(int fd);

#ifndef _WIN32
// The call that changes the mode: fchmod, replaced by tests to stand for such file systems.
using ChmodCall = int (*)(int fd, unsigned mode);
void set_chmod_call(ChmodCall call);
#endif

} // namespace ndf
