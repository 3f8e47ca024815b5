// A cleaning root on descriptors: checked (clean_root_check_unix.cpp), then walked below
// (clean_tree_unix.cpp) through the same descriptor.
#include "system/clean_fd_unix.h"
#include "system/clean_tree_unix.h"
#include "system/clean_walk.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ndf {

using namespace cleanfd;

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
        clean_tree(fd, root, options, counts); // takes the descriptor
        return r;
    }
    ::close(fd);
    return r;
}

} // namespace ndf
