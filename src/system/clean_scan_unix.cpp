// What the cleaner reads once per run off Windows: the files running processes hold open,
// the files under a lock, and the mount points.
#include "system/clean_fd_unix.h"
#include "system/clean_mounts_unix.h"
#include "system/clean_threads_unix.h"
#include "system/clean_walk.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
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

namespace {

constexpr int RETRIES = 6;

// Another thread of this process may give a descriptor back in a moment: out of descriptors
// or memory, an open is tried again a few times before it counts as failed.
int open_retrying(int at, const char* path, int flags) {
    for (int attempt = 0;; ++attempt) {
        const int fd = ::openat(at, path, flags | O_CLOEXEC);
        if (fd >= 0 || !out_of_resources(errno) || attempt == RETRIES) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
    }
}

// The value of "name:\t123" in a /proc text.
bool field(std::string_view text, std::string_view name, std::uint64_t* out) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            std::size_t v = name.size() + 1;
            while (v < line.size() && (line[v] == '\t' || line[v] == ' '))
                ++v;
            return std::from_chars(line.data() + v, line.data() + line.size(), *out).ec ==
                   std::errc();
        }
        at = end + 1;
    }
    return false;
}

// Mount IDs are unique across namespaces: each one met is named once, from the table of
// the namespace of the process that holds it.
class MountDevices {
public:
    explicit MountDevices(int proc) : proc_(proc) { learn("self/mountinfo"); }

    // False when the process's table could not be read for want of resources. `cache` is
    // the calling thread's own: the shared map is locked only for a mount it has not met.
    bool device_of(std::uint64_t mnt, const std::string& pid, std::uint64_t* dev,
                   std::unordered_map<std::uint64_t, std::uint64_t>& cache) {
        if (const auto it = cache.find(mnt); it != cache.end()) {
            *dev = it->second;
            return true;
        }
        if (!lookup(mnt, pid, dev)) return false;
        cache.emplace(mnt, *dev);
        return true;
    }

private:
    bool lookup(std::uint64_t mnt, const std::string& pid, std::uint64_t* dev) {
        if (known(mnt, dev)) return true;
        if (!learn(pid + "/mountinfo") && out_of_resources(errno)) return false;
        if (!known(mnt, dev)) *dev = ANY_DEVICE; // a mount no table names any more
        return true;
    }

    bool known(std::uint64_t mnt, std::uint64_t* dev) {
        std::lock_guard lock(m_);
        const auto it = devices_.find(mnt);
        if (it == devices_.end()) return false;
        *dev = it->second;
        return true;
    }
    bool learn(const std::string& path) {
        std::vector<cleanfd::Mount> mounts;
        bool ok = false;
        for (int attempt = 0; attempt <= RETRIES && !ok; ++attempt) {
            mounts.clear();
            ok = cleanfd::read_mounts(proc_, path.c_str(), &mounts);
            if (!ok && !out_of_resources(errno)) break;
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
        }
        std::lock_guard lock(m_);
        for (const cleanfd::Mount& m : mounts)
            devices_.emplace(m.id, m.dev);
        return ok;
    }

    const int proc_;
    std::mutex m_;
    std::unordered_map<std::uint64_t, std::uint64_t> devices_;
};

// What a descriptor whose mount no table names holds: a file that some folder may still
// hold (on a mount lazily unmounted), or not. Pipes, sockets and anonymous files live on
// the kernel's own mounts and their link is no path, which then holds for every descriptor
// of that mount; memfd files have a path of their own. The link's text comes from the
// kernel's own names; no file system is asked.
enum class Held { Path, NoPath, None };

Held held_by(int proc, const std::string& pid, const char* fd) {
    char buf[64];
    const std::string link = pid + "/fd/" + fd;
    const ssize_t n = ::readlinkat(proc, link.c_str(), buf, sizeof buf);
    if (n <= 0) return Held::None; // closed meanwhile
    const std::string_view text(buf, std::size_t(n));
    if (text.front() != '/') return Held::NoPath;
    return text.starts_with("/memfd:") ? Held::None : Held::Path;
}

// A mount of the kernel's own, in a thread's cache of devices: its descriptors hold no file
// of any folder, and their links need not be read again.
constexpr std::uint64_t NO_FOLDER = ANY_DEVICE - 1;

enum class Scan { Done, Short };

// The files one process holds open, from its fdinfo: the mount ID and inode the kernel
// keeps, so that no file system is asked anything (stat through /proc/PID/fd would wait for
// ever on a dead FUSE or network mount). Two descriptors: the listing, and one file.
using DeviceCache = std::unordered_map<std::uint64_t, std::uint64_t>;

Scan scan_process(int proc, const std::string& pid, MountDevices& devices, DeviceCache& cache,
                  std::vector<FileKey>& out) {
    const std::string dir = pid + "/fdinfo";
    const int fd = open_retrying(proc, dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return out_of_resources(errno) ? Scan::Short : Scan::Done; // gone, or not ours
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return Scan::Short;
    }
    Scan result = Scan::Done;
    char text[1024];
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            if (out_of_resources(errno)) result = Scan::Short;
            break;
        }
        if (!all_digits(e->d_name)) continue;
        const int info = open_retrying(::dirfd(d), e->d_name, O_RDONLY);
        if (info < 0) {
            if (!out_of_resources(errno)) continue; // closed meanwhile
            result = Scan::Short;
            break;
        }
        const ssize_t n = ::read(info, text, sizeof text);
        const int error = errno;
        ::close(info);
        if (n < 0 && out_of_resources(error)) {
            result = Scan::Short;
            break;
        }
        std::uint64_t mnt = 0, ino = 0, dev = 0;
        const std::string_view t(text, n > 0 ? std::size_t(n) : 0);
        if (!field(t, "mnt_id", &mnt)) continue; // closed meanwhile
        if (!field(t, "ino", &ino)) {
            // Before Linux 5.14 fdinfo gave no inode: the link is followed as it was.
            struct stat st {};
            const std::string link = pid + "/fd/" + e->d_name;
            if (::fstatat(proc, link.c_str(), &st, 0) == 0) out.push_back(key_of(st));
            continue;
        }
        if (!devices.device_of(mnt, pid, &dev, cache)) {
            result = Scan::Short;
            break;
        }
        if (dev == NO_FOLDER) continue;
        if (dev == ANY_DEVICE) {
            const Held held = held_by(proc, pid, e->d_name);
            if (held == Held::NoPath) cache[mnt] = NO_FOLDER;
            if (held != Held::Path) continue;
        }
        out.push_back({dev, ino});
    }
    ::closedir(d);
    return result;
}

} // namespace

FileKeySet read_open_files(bool* complete) {
    FileKeySet keys;
    bool whole = true;
    const int proc = open_retrying(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY);
    std::vector<std::string> pids;
    if (proc < 0 || !for_each_name(proc, [&](const dirent* p) {
            if (all_digits(p->d_name)) pids.emplace_back(p->d_name);
        })) {
        // Without the processes' list no file's use is known.
        if (complete) *complete = false;
        if (proc >= 0) ::close(proc);
        return keys;
    }
    MountDevices devices(proc);
    // The cost is one small read per descriptor of every process on the machine: shared
    // among threads, a few processes at a time so that one with many descriptors does not
    // hold the others back. A process that could not be read for want of descriptors is
    // read again once the other threads have given theirs back.
    constexpr std::size_t CHUNK = 16;
    std::atomic<std::size_t> next{0};
    std::mutex later_m;
    std::vector<std::string> later;
    auto scan = [&](std::vector<FileKey>& out) {
        DeviceCache cache;
        for (std::size_t from; (from = next.fetch_add(CHUNK)) < pids.size();) {
            for (std::size_t i = from; i < std::min(pids.size(), from + CHUNK); ++i) {
                if (scan_process(proc, pids[i], devices, cache, out) == Scan::Done) continue;
                std::lock_guard lock(later_m);
                later.push_back(pids[i]);
            }
        }
    };
    // Two descriptors a thread, and never more threads than the free ones allow.
    const std::size_t by_descriptors = std::size_t(std::max(1, free_descriptors(2) / 2 - 1));
    const std::size_t wanted = std::min<std::size_t>(
        {MAX_SCAN_THREADS, allowed_cpus(), pids.size() / CHUNK + 1, by_descriptors});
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
    DeviceCache cache;
    for (const std::string& pid : later)
        if (scan_process(proc, pid, devices, cache, found[0]) == Scan::Short) whole = false;
    std::size_t total = 0;
    for (const auto& f : found)
        total += f.size();
    try {
        keys.reserve(total);
        for (const auto& f : found)
            keys.insert(f.begin(), f.end());
    } catch (const std::bad_alloc&) {
        whole = false;
    }
    ::close(proc);
    if (complete) *complete = whole;
    return keys;
}

FileKeySet read_locked_files(bool* complete) {
    FileKeySet keys;
    std::FILE* f = std::fopen("/proc/locks", "re");
    if (!f) {
        if (complete) *complete = !out_of_resources(errno);
        return keys;
    }
    if (complete) *complete = true;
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
    std::vector<cleanfd::Mount> mounts;
    cleanfd::read_mounts(AT_FDCWD, "/proc/self/mountinfo", &mounts);
    for (const cleanfd::Mount& m : mounts) {
        FileKey k;
        if (key_at(AT_FDCWD, m.point.c_str(), 0, &k)) keys.insert(k);
    }
    return keys;
}

} // namespace ndf
