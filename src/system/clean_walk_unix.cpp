// The cleaning walk on descriptors. Below the root every listing, classification and
// removal is relative to the descriptor of the folder that was listed, and subfolders are
// opened O_NOFOLLOW, so a folder swapped for a link mid-walk can never send a removal
// outside the root.
#include "system/clean_walk.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ndf {

namespace {

FileKey key_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Reads a folder's names once, through a second descriptor so that `dirfd` stays free for
// the *at calls.
template <typename F> bool for_each_name(int dirfd, F&& f) {
    const int fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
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

class Walker {
public:
    Walker(const CleanOptions& options, CleanCounts& counts)
        : busy_(options.busy), counts_(counts) {
        for (const std::string& dir : options.spare_dirs) {
            struct stat st {};
            if (!dir.empty() && ::stat(dir.c_str(), &st) == 0) spares_.push_back(key_of(st));
        }
    }

    void root(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && !is_spare(st)) walk(fd, st.st_dev);
        ::close(fd);
    }

private:
    enum class Kind : unsigned char { Dir, DirLink, Other };
    struct Entry {
        std::string name;
        Kind kind;
        bool entered = false;
    };

    bool is_spare(const struct stat& st) const {
        return std::find(spares_.begin(), spares_.end(), key_of(st)) != spares_.end();
    }

    // Tells real folders and links to folders from everything else. The type the listing
    // gives spares a stat per file; an entry whose type cannot be read counts as other.
    Kind classify(int dirfd, const dirent* e) const {
        unsigned char type = e->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
            if (S_ISDIR(st.st_mode)) return Kind::Dir;
            if (!S_ISLNK(st.st_mode)) return Kind::Other;
            type = DT_LNK;
        }
        if (type == DT_DIR) return Kind::Dir;
        if (type == DT_LNK && ::fstatat(dirfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
            return Kind::DirLink;
        return Kind::Other;
    }

    void walk(int dirfd, dev_t dev) {
        std::vector<Entry> entries;
        if (!for_each_name(dirfd, [&](const dirent* e) {
                entries.push_back({e->d_name, classify(dirfd, e)});
            }))
            return;

        for (Entry& e : entries)
            if (e.kind == Kind::Dir) e.entered = enter(dirfd, dev, e.name);
        for (const Entry& e : entries)
            if (e.kind == Kind::Other) remove_other(dirfd, e.name);
        for (const Entry& e : entries) {
            if (e.kind == Kind::Dir && e.entered) {
                if (::unlinkat(dirfd, e.name.c_str(), AT_REMOVEDIR) == 0) ++counts_.deleted_dirs;
            } else if (e.kind == Kind::DirLink) {
                remove_dir_link(dirfd, e.name);
            }
        }
    }

    // Walks a real subfolder. Folders of other users, other file systems and the spared
    // folder are passed over like unreadable ones; a name that is no longer a real folder
    // fails the O_NOFOLLOW open.
    bool enter(int dirfd, dev_t dev, const std::string& name) {
        const int fd = ::openat(dirfd, name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        struct stat st {};
        const bool ok =
            ::fstat(fd, &st) == 0 && st.st_uid == uid_ && st.st_dev == dev && !is_spare(st);
        if (ok) walk(fd, dev);
        ::close(fd);
        return ok;
    }

    void remove_other(int dirfd, const std::string& name) {
        const char* n = name.c_str();
        struct stat st {};
        if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
        // Live sockets, pipes and devices belong to running programs.
        if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ||
            S_ISBLK(st.st_mode))
            return fail();
        if (st.st_uid != uid_) return fail();
        std::uint64_t size = 0;
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (::fstatat(dirfd, n, &target, 0) != 0) return fail(); // leads nowhere
            size = static_cast<std::uint64_t>(target.st_size);
        } else {
            const FileKey k = key_of(st);
            if (busy_.open.count(k) || busy_.locked.count(k)) return fail();
            size = static_cast<std::uint64_t>(st.st_size);
        }
        if (::unlinkat(dirfd, n, 0) != 0) return fail();
        ++counts_.deleted_files;
        add_saturating(counts_.freed, size);
    }

    // Only the link goes, never what it leads to; it counts as a folder, as a junction does
    // on Windows. A link of another user stays and counts as kept.
    void remove_dir_link(int dirfd, const std::string& name) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (st.st_uid != uid_) return fail();
        if (::unlinkat(dirfd, name.c_str(), 0) == 0) ++counts_.deleted_dirs;
    }

    void fail() { ++counts_.errors; }

    const BusyFiles& busy_;
    CleanCounts& counts_;
    const uid_t uid_ = ::geteuid();
    std::vector<FileKey> spares_;
};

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
    for_each_name(proc, [&](const dirent* p) {
        if (!all_digits(p->d_name)) return;
        const std::string fd_dir = std::string(p->d_name) + "/fd";
        const int fds = ::openat(proc, fd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) return; // gone, or not ours to read
        for_each_name(fds, [&](const dirent* f) {
            struct stat st {};
            // Following the descriptor's link reaches the open file itself.
            if (::fstatat(fds, f->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode))
                keys.insert(key_of(st));
        });
        ::close(fds);
    });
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

void clean_root(const std::string& root, const CleanOptions& options, CleanCounts& counts) {
    Walker(options, counts).root(root);
}

} // namespace ndf
