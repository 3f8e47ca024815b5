#pragma once
// Runs part of a cleaner test in a forked child: as another user, in a mount namespace of its
// own, under a lowered descriptor limit. What the child changes goes with it.
#include "system/clean_walk.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ndf::test {

// Runs `body` in a forked child and brings back the counts it filled, and what it left in
// `back` (its verdict, the refusals it met: the bytes of the caller's own variables, which the
// child writes in its copy of them); false when the child failed. Only the Qt-free walk runs
// there.
inline bool in_child(CleanCounts* counts, int n, std::span<std::byte> back,
                     const std::function<bool(CleanCounts*)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::size_t bytes = sizeof(CleanCounts) * static_cast<std::size_t>(n);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        std::vector<CleanCounts> out(static_cast<std::size_t>(n));
        bool ok = body(out.data());
        if (ok) {
            std::vector<std::byte> all(bytes + back.size());
            std::memcpy(all.data(), out.data(), bytes);
            if (!back.empty()) std::memcpy(all.data() + bytes, back.data(), back.size());
            ok = ::write(fds[1], all.data(), all.size()) == static_cast<ssize_t>(all.size());
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    std::vector<std::byte> all(bytes + back.size());
    std::size_t got = 0;
    while (got < all.size()) {
        const ssize_t r = ::read(fds[0], all.data() + got, all.size() - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fds[0]);
    int status = 0;
    const bool ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0 && got == all.size();
    if (ok) {
        std::memcpy(counts, all.data(), bytes);
        if (!back.empty()) std::memcpy(back.data(), all.data() + bytes, back.size());
    }
    return ok;
}

inline bool in_child(CleanCounts* counts, int n, const std::function<bool(CleanCounts*)>& body) {
    return in_child(counts, n, {}, body);
}

// What a child's verdict or list is brought back as.
template <class T> std::span<std::byte> bytes_of(T& value) {
    return std::as_writable_bytes(std::span(&value, 1));
}
template <class T> std::span<std::byte> bytes_of(std::vector<T>& values) {
    return std::as_writable_bytes(std::span(values));
}

// A mount namespace of the child's own, where nothing it mounts reaches the machine.
inline bool private_mounts() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace ndf::test
