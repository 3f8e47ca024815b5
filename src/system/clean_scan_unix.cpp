// What the cleaner reads once per run off Windows: the files running processes hold open,
// the files under a lock, and the mount points.
#include "system/clean_fd_unix.h"
#include "system/clean_threads_unix.h"
#include "system/clean_walk.h"

#include "common/mount_field.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/sysmacros.h>

namespace ndf {

namespace {

using namespace cleanfd;

constexpr std::size_t MAX_SCAN_THREADS = 6;

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// "MAJ:MIN:INODE" with the device numbers in hex, as /proc/locks prints them.
bool parse_lock_key(const char* b, const char* e, FileKey* out) {
    unsigned maj = 0, min = 0;
    std::uint64_t ino = 0;
    auto r = std::from_chars(b, e, maj, 16);
    if (r.ec != std::errc() || r.ptr == e || *r.ptr != ':') return false;
    r = std::from_chars(r.ptr + 1, e, min, 16);
    if (r.ec != std::errc() || r.ptr == e || *r.ptr != ':') return false;
    r = std::from_chars(r.ptr + 1, e, ino, 10);
    if (r.ec != std::errc() || r.ptr != e) return false;
    *out = {static_cast<std::uint64_t>(makedev(maj, min)), ino};
    return true;
}

} // namespace

FileKeySet read_open_files() {
    FileKeySet keys;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return keys;
    std::vector<std::string> pids;
    for_each_name(proc, [&](const dirent* p) {
        if (all_digits(p->d_name)) pids.emplace_back(p->d_name);
    });
    // The cost is one stat per descriptor of every process on the machine: shared among
    // threads, a few processes at a time so that one with many descriptors does not hold
    // the others back.
    constexpr std::size_t CHUNK = 16;
    std::atomic<std::size_t> next{0};
    auto scan = [&](std::vector<FileKey>& out) {
        for (std::size_t from; (from = next.fetch_add(CHUNK)) < pids.size();) {
            for (std::size_t i = from; i < std::min(pids.size(), from + CHUNK); ++i) {
                const std::string fd_dir = pids[i] + "/fd";
                const int fds = ::openat(proc, fd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fds < 0) continue; // gone, or not ours to read
                for_each_name(fds, [&](const dirent* f) {
                    struct stat st {};
                    // Following the descriptor's link reaches the open file itself.
                    if (::fstatat(fds, f->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode))
                        out.push_back(key_of(st));
                });
                ::close(fds);
            }
        }
    };
    const std::size_t wanted =
        std::min<std::size_t>({MAX_SCAN_THREADS, allowed_cpus(), pids.size() / CHUNK + 1});
    std::vector<std::vector<FileKey>> found(wanted);
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            threads.emplace_back(scan, std::ref(found[t]));
        } catch (const std::system_error&) {
            break; // the threads there are take the rest
        }
    }
    scan(found[0]);
    for (std::thread& t : threads)
        t.join();
    std::size_t total = 0;
    for (const auto& f : found)
        total += f.size();
    keys.reserve(total);
    for (const auto& f : found)
        keys.insert(f.begin(), f.end());
    ::close(proc);
    return keys;
}

FileKeySet read_locked_files() {
    FileKeySet keys;
    std::FILE* f = std::fopen("/proc/locks", "re");
    if (!f) return keys;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        // "1: POSIX  ADVISORY  WRITE 4242 00:2d:1234 0 EOF"; waiters carry an extra "->".
        for (char* p = line; *p;) {
            while (*p == ' ' || *p == '\t' || *p == '\n')
                ++p;
            char* end = p;
            while (*end && *end != ' ' && *end != '\t' && *end != '\n')
                ++end;
            FileKey k;
            if (end > p && parse_lock_key(p, end, &k)) {
                keys.insert(k);
                break;
            }
            p = end;
        }
    }
    std::fclose(f);
    return keys;
}

FileKeySet read_mount_points() {
    FileKeySet keys;
    std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (!f) return keys;
    char* line = nullptr;
    std::size_t cap = 0;
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fifth
    // field is the mount point.
    while (::getline(&line, &cap, f) > 0) {
        const char* p = line;
        for (int field = 0; field < 4 && p; ++field) {
            p = std::strchr(p, ' ');
            if (p) ++p;
        }
        if (!p) continue;
        const char* end = std::strchr(p, ' ');
        if (!end) continue;
        FileKey k;
        const std::string path = unescape_mount_field(std::string_view(p, std::size_t(end - p)));
        if (key_at(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, &k)) keys.insert(k);
    }
    std::free(line);
    std::fclose(f);
    return keys;
}

} // namespace ndf
