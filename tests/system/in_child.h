#pragma once
// Runs part of a cleaner test in a forked child: as another user, in a mount namespace of its
// own, under a lowered descriptor limit. What the child changes goes with it.
#include "system/clean_walk.h"

#include <functional>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ndf::test {

// Runs `body` in a forked child and brings back the counts it filled; false when the
// child failed. Only the Qt-free walk runs there.
inline bool in_child(CleanCounts* counts, int n, const std::function<bool(CleanCounts*)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::size_t bytes = sizeof(CleanCounts) * static_cast<std::size_t>(n);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        std::vector<CleanCounts> out(static_cast<std::size_t>(n));
        const bool ok =
            body(out.data()) && ::write(fds[1], out.data(), bytes) == static_cast<ssize_t>(bytes);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    const ssize_t got = ::read(fds[0], counts, bytes);
    ::close(fds[0]);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           got == static_cast<ssize_t>(bytes);
}

// A mount namespace of the child's own, where nothing it mounts reaches the machine.
inline bool private_mounts() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace ndf::test
