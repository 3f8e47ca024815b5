// The walk below a checked root, on descriptors. Every listing, classification and removal
// is relative to the descriptor of the folder that was listed, and subfolders are opened
// O_NOFOLLOW, so a folder swapped for a link mid-walk can never send a removal outside the
// root.
//
// Folders that do not hold one another are independent, so up to a few workers walk them
// at once: a subfolder goes to another worker only when one is idle, otherwise its owner
// descends into it. One worker at a time in a folder (workers in one folder only queue on
// its lock). A folder whose subfolders went to other workers waits, parked with the folders
// above it, until the last of them is done; whoever finishes that one goes on with it.
//
// A preview walks the same way and removes nothing: it counts what would go, a file where
// its folder may be written, a folder where nothing under it stays.
#include "system/clean_tree_unix.h"

#include "system/clean_fd_unix.h"
#include "system/clean_threads_unix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/sysmacros.h>

namespace ndf {

namespace {

using namespace cleanfd;

constexpr int MAX_OPEN = 16;                   // descriptors one worker keeps, its listing's aside
constexpr unsigned MAX_WORKERS = 4;            // more only queue on the same disk and journal
constexpr int MIN_SHARE = 3;                   // a worker's least: its base, a folder and its child
constexpr std::size_t INODE_ORDER_FROM = 4096; // entries; see finish()
constexpr std::uint64_t PROGRESS_BATCH = 64;   // removals a worker adds to the live count at once

// What the walk knows of a folder it opened.
struct DirInfo {
    FileKey key;
    uid_t uid = 0;
    bool mount_root_known = false; // `mount_root` answers by itself
    bool mount_root = false;
    bool has_mnt_id = false;
    std::uint64_t mnt_id = 0;
};

enum class Kind : unsigned char { Dir, DirLink, Other };
struct Entry {
    std::string name;
    std::uint64_t ino = 0;
    Kind kind = Kind::Other;
    bool entered = false;
    bool emptied = false; // walked, and nothing under it stays
};

struct Join;

// One folder on the way down. Only the deepest few keep their descriptor; the others are
// opened again when the walk climbs back to them.
struct Frame {
    std::vector<Entry> entries;
    std::size_t next = 0;      // the next entry to look at for a subfolder
    std::size_t in_parent = 0; // this folder's entry in its parent's listing
    int fd = -1;
    DirInfo info;
    std::shared_ptr<Join> join; // once a subfolder of it went to another worker
    bool writable = true;       // what a preview takes as "its entries can be removed"
    bool keeps = false;         // something in it stays
};

// The folders one worker walks down from its base: the root, or a subfolder handed over.
struct Stack {
    std::vector<Frame> frames;
    int open = 0;                 // descriptors held by frames
    std::size_t evict_from = 1;   // every frame between the base and this one is closed
    bool pinned_base = false;     // the root's descriptor stays, even while parked
    std::shared_ptr<Join> origin; // told when the base is done; none for the root
    std::size_t origin_index = 0; // the base's entry in the folder that handed it over
    std::string base_path;        // the base's path from the root's text, for the largest files
};

// A folder waiting for subfolders handed to other workers. Guarded by the pool's lock.
struct Join {
    int pending = 0;
    std::vector<std::size_t> listed;  // subfolders whose listing was read: offered for removal
    std::vector<std::size_t> emptied; // subfolders of which nothing stays
    std::unique_ptr<Stack> parked;    // the folder's stack, once it has nothing else to do
};

struct Task {
    int fd;
    DirInfo info;
    std::shared_ptr<Join> join;
    std::size_t index;
    std::string path; // kept only when the largest files are asked for
};

// Descriptors this process may still open.
int free_descriptors() {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1 << 20;
    const int fd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return MAX_OPEN + 1; // unknown: as much as one serial walk asks for
    int used = -1;                   // the listing's own descriptor
    for_each_name(fd, [&](const dirent*) { ++used; });
    ::close(fd);
    const long left = static_cast<long>(rl.rlim_cur) - used - 1;
    return static_cast<int>(std::clamp<long>(left, 0, 1 << 20));
}

// What every worker of one root shares: the rules, and the hand-over of subfolders.
class Pool {
public:
    Pool(const CleanOptions& options, unsigned workers)
        : busy(options.busy), remove(options.remove), progress(options.progress),
          largest(options.largest) {
        for (const std::string& dir : options.spare_dirs) {
            FileKey k;
            if (!dir.empty() && key_at(AT_FDCWD, dir.c_str(), 0, &k)) spares.push_back(k);
        }
        // Each worker gets an equal share of the descriptors left, and no more workers run
        // than can each have enough to walk on.
        const int free = free_descriptors();
        workers = std::max(1u, workers);
        while (workers > 1 && free / static_cast<int>(workers) < MIN_SHARE)
            --workers;
        this->workers = workers;
        share = std::clamp(free / static_cast<int>(workers), MIN_SHARE, MAX_OPEN + 1);
    }

    bool is_spare(const FileKey& k) const {
        return std::find(spares.begin(), spares.end(), k) != spares.end();
    }

    const FileKeySet& mounts() {
        std::call_once(mounts_once_, [this] { mounts_ = read_mount_points(); });
        return mounts_;
    }

    // Cheap enough for every subfolder: whether handing one over might succeed.
    bool someone_idle() const {
        return waiting_.load(std::memory_order_relaxed) > 0 &&
               !short_of_descriptors.load(std::memory_order_relaxed);
    }

    // Hands a subfolder over when a worker is waiting for one; false when none is.
    bool hand_over(int fd, const DirInfo& info, std::shared_ptr<Join>& join, std::size_t index,
                   std::string path) {
        std::lock_guard lock(m_);
        if (static_cast<int>(queue_.size()) >= idle_) return false;
        if (!join) join = std::make_shared<Join>();
        ++join->pending;
        queue_.push_back({fd, info, join, index, std::move(path)});
        waiting_.store(idle_ - static_cast<int>(queue_.size()), std::memory_order_relaxed);
        cv_.notify_one();
        return true;
    }

    // Waits for a subfolder to walk; false once the whole root is done.
    bool next_task(Task* out) {
        std::unique_lock lock(m_);
        ++idle_;
        waiting_.store(idle_ - static_cast<int>(queue_.size()), std::memory_order_relaxed);
        cv_.wait(lock, [&] { return done_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return false;
        *out = std::move(queue_.front());
        queue_.pop_front();
        waiting_.store(idle_ - static_cast<int>(queue_.size()), std::memory_order_relaxed);
        return true;
    }

    void listed(Join& join, std::size_t index) {
        std::lock_guard lock(m_);
        join.listed.push_back(index);
    }

    // A handed-over subfolder is done (`emptied`: nothing under it stays). Returns its
    // folder's stack when that was waiting on this one alone, for the caller to go on with.
    std::unique_ptr<Stack> done_with(Join& join, std::size_t index, bool emptied) {
        std::lock_guard lock(m_);
        if (emptied) join.emptied.push_back(index);
        return --join.pending == 0 ? std::move(join.parked) : nullptr;
    }

    // Whether every subfolder handed over from `f` is done; their listings are then marked.
    // If not, `stack` (whose top is `f`) is parked with the join after `shut` has closed
    // its descriptors, and goes on with whoever finishes the last of them.
    template <typename Shut> bool joined(Frame& f, std::unique_ptr<Stack>& stack, Shut&& shut) {
        std::lock_guard lock(m_);
        if (f.join->pending > 0) {
            shut();
            f.join->parked = std::move(stack);
            return false;
        }
        for (std::size_t i : f.join->listed)
            f.entries[i].entered = true;
        for (std::size_t i : f.join->emptied)
            f.entries[i].emptied = true;
        f.join.reset();
        return true;
    }

    void finish() {
        std::lock_guard lock(m_);
        done_ = true;
        cv_.notify_all();
    }

    const BusyFiles& busy;
    const bool remove;
    std::atomic<std::uint64_t>* const progress;
    LargestFiles* const largest;
    std::vector<FileKey> spares;
    const uid_t uid = ::geteuid();
    std::uint64_t root_dev = 0;
    unsigned workers = 1;
    int share = MAX_OPEN + 1; // descriptors each worker may hold, its listing's included
    std::atomic<bool> statx_missing{false};
    // Out of descriptors once: the rest of the root is walked without handing over.
    std::atomic<bool> short_of_descriptors{false};

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Task> queue_;
    int idle_ = 0;
    std::atomic<int> waiting_{0}; // idle workers not yet promised a subfolder
    bool done_ = false;
    std::once_flag mounts_once_;
    FileKeySet mounts_;
};

// One worker: walks a stack at a time, each to its end or until it must wait.
class Walker {
public:
    Walker(Pool& pool, CleanCounts& counts) : pool_(pool), counts_(counts) {}
    ~Walker() { flush_progress(); }

    // The root, whose descriptor it takes; `text` as given, the start of the paths listed.
    void root(int fd, const std::string& text) {
        DirInfo info;
        if (!stat_dir(fd, &info) || pool_.is_spare(info.key)) {
            ::close(fd);
            pool_.finish();
            return;
        }
        pool_.root_dev = info.key.dev;
        auto s = std::make_unique<Stack>();
        s->pinned_base = true;
        s->base_path = text;
        s->frames.push_back({});
        s->frames[0].info = info;
        s_ = s.get();
        set_fd(0, fd);
        if (!list(0)) {
            pop();
            pool_.finish();
            return;
        }
        drive(std::move(s));
    }

    // Takes subfolders handed over until the root is done.
    void serve() {
        Task t{};
        while (pool_.next_task(&t)) {
            auto s = std::make_unique<Stack>();
            s->origin = std::move(t.join);
            s->origin_index = t.index;
            s->base_path = std::move(t.path);
            s->frames.push_back({});
            s->frames[0].info = t.info;
            s_ = s.get();
            set_fd(0, t.fd);
            if (list(0)) {
                pool_.listed(*s->origin, s->origin_index);
                drive(std::move(s));
            } else {
                pop();
                if (resume_) drive(std::move(resume_));
            }
        }
    }

private:
    // Walks `s`, and every stack that its end lets go on, until one has to wait.
    void drive(std::unique_ptr<Stack> s) {
        while (s) {
            s_ = s.get();
            if (!walk(s)) return; // parked: another worker goes on with it
            s = std::move(resume_);
        }
    }

    // False when the stack had to be parked.
    bool walk(std::unique_ptr<Stack>& s) {
        std::vector<Frame>& frames = s->frames;
        while (!frames.empty()) {
            const std::size_t top = frames.size() - 1;
            if (frames[top].fd < 0 && !reopen(top)) {
                frames[top].keeps = true;
                pop(); // lost: what is left in it stays
                continue;
            }
            Frame& f = frames[top];
            while (f.next < f.entries.size() && f.entries[f.next].kind != Kind::Dir)
                ++f.next;
            if (f.next < f.entries.size())
                descend(top, f.next++);
            else if (f.join && !pool_.joined(f, s, [&] { park(); }))
                return false;
            else
                finish(top);
        }
        return true;
    }

    Frame& frame(std::size_t i) { return s_->frames[i]; }

    // statx tells a mount point even on the same file system, where st_dev does not.
    bool stat_dir(int fd, DirInfo* out) {
        if (!pool_.statx_missing.load(std::memory_order_relaxed)) {
            struct statx sx {};
            if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                        STATX_TYPE | STATX_UID | STATX_INO | STATX_MNT_ID, &sx) == 0) {
                out->key = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                            sx.stx_ino};
                out->uid = sx.stx_uid;
                out->mount_root_known = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
                out->mount_root = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
                out->has_mnt_id = (sx.stx_mask & STATX_MNT_ID) != 0;
                out->mnt_id = sx.stx_mnt_id;
                // Kernels before 5.8 give neither: the mount table tells instead.
                if (!out->mount_root_known && !out->has_mnt_id) mount_from_table(out);
                return true;
            }
            if (errno != ENOSYS && errno != EPERM) return false;
            pool_.statx_missing = true; // an old kernel, or a filter that forbids it
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        out->key = key_of(st);
        out->uid = st.st_uid;
        mount_from_table(out);
        return true;
    }

    void mount_from_table(DirInfo* out) {
        out->mount_root_known = true;
        out->mount_root = pool_.mounts().count(out->key) != 0;
    }

    static bool is_mount_point(const DirInfo& dir, const DirInfo& parent) {
        if (dir.mount_root_known) return dir.mount_root;
        return dir.has_mnt_id && parent.has_mnt_id && dir.mnt_id != parent.mnt_id;
    }

    void set_fd(std::size_t i, int fd) {
        frame(i).fd = fd;
        ++s_->open;
    }
    void close_fd(std::size_t i) {
        if (frame(i).fd < 0) return;
        ::close(frame(i).fd);
        frame(i).fd = -1;
        --s_->open;
    }

    // Keeps the descriptors of the base and the deepest few folders, within this worker's
    // share (one kept aside for reading a listing).
    void make_room() {
        if (s_->open < pool_.share - 1) return;
        const std::size_t top = s_->frames.size() - 1;
        std::size_t& from = s_->evict_from;
        for (from = std::max<std::size_t>(from, 1); from < top; ++from)
            if (frame(from).fd >= 0) {
                close_fd(from++);
                return;
            }
    }
    // Out of descriptors: gives back all but the base's and the current folder's.
    bool shed(std::size_t top) {
        const int before = s_->open;
        for (std::size_t i = 1; i < top; ++i)
            close_fd(i);
        s_->evict_from = std::max<std::size_t>(top, 1);
        return s_->open < before;
    }
    bool short_of(int error) {
        if (!out_of_resources(error)) return false;
        pool_.short_of_descriptors.store(true, std::memory_order_relaxed);
        return true;
    }

    // Parking: another worker may take the stack up at once, so nothing of it stays open
    // but the root's descriptor.
    void park() {
        for (std::size_t i = s_->pinned_base ? 1 : 0; i < s_->frames.size(); ++i)
            close_fd(i);
        s_->evict_from = 1;
    }

    int open_dir_at(std::size_t parent, const char* name) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        int fd = ::openat(frame(parent).fd, name, flags);
        if (fd < 0 && short_of(errno) && shed(parent)) fd = ::openat(frame(parent).fd, name, flags);
        return fd;
    }

    const std::string& name_of(std::size_t i) {
        return frame(i - 1).entries[frame(i).in_parent].name;
    }

    // Opens a folder again from the nearest folder of the stack that still has its
    // descriptor; each folder opened on the way must still be the one that was walked.
    bool reopen(std::size_t i) {
        std::size_t from = i;
        while (from > 0 && frame(from).fd < 0)
            --from;
        if (frame(from).fd < 0) return false;
        for (std::size_t j = from + 1; j <= i; ++j) {
            make_room();
            const int fd = open_dir_at(j - 1, name_of(j).c_str());
            if (fd < 0) {
                if (short_of(errno)) fail();
                return false;
            }
            FileKey k;
            if (!key_at(fd, "", AT_EMPTY_PATH, &k) || !(k == frame(j).info.key)) {
                ::close(fd); // replaced meanwhile: not ours to go on with
                return false;
            }
            set_fd(j, fd);
            s_->evict_from = std::min(s_->evict_from, j);
        }
        return true;
    }

    bool list(std::size_t i) {
        if (s_->open >= pool_.share) shed(i); // the listing needs a descriptor of its own
        Frame& f = frame(i);
        // Removing a name needs write and search rights on its folder.
        if (!pool_.remove) f.writable = ::faccessat(f.fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
        auto add = [&](const dirent* e) {
            f.entries.push_back(
                {e->d_name, static_cast<std::uint64_t>(e->d_ino), classify(f.fd, e)});
        };
        if (for_each_name(f.fd, add)) return true;
        f.entries.clear(); // a listing cut short is no listing
        if (short_of(errno) && shed(i) && for_each_name(f.fd, add)) return true;
        f.entries.clear();
        if (short_of(errno)) fail();
        return false;
    }

    // Tells real folders and links to folders from everything else. The type the listing
    // gives spares a stat per file; an entry whose type cannot be read counts as other.
    static Kind classify(int dirfd, const dirent* e) {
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

    // Enters a real subfolder, or hands it to an idle worker. Folders of other users, mount
    // points (another file system or a bind mount of the same one) and the spared folders
    // are passed over like unreadable ones; a name that is no longer a real folder fails
    // the O_NOFOLLOW open.
    void descend(std::size_t parent, std::size_t i) {
        make_room();
        const int fd = open_dir_at(parent, frame(parent).entries[i].name.c_str());
        if (fd < 0) {
            if (short_of(errno)) fail();
            return;
        }
        DirInfo info;
        if (!stat_dir(fd, &info) || info.uid != pool_.uid || info.key.dev != pool_.root_dev ||
            is_mount_point(info, frame(parent).info) || pool_.is_spare(info.key)) {
            ::close(fd);
            return;
        }
        if (pool_.someone_idle() &&
            pool_.hand_over(fd, info, frame(parent).join, i,
                            pool_.largest ? path_of(parent, frame(parent).entries[i].name)
                                          : std::string()))
            return;
        s_->frames.push_back({});
        const std::size_t child = s_->frames.size() - 1;
        frame(child).in_parent = i;
        frame(child).info = info;
        set_fd(child, fd);
        if (!list(child)) {
            pop();
            return;
        }
        frame(parent).entries[i].entered = true;
    }

    // Everything below has been walked: the other entries go, then the subfolders are
    // offered for removal. A large folder goes in inode order, as find does: on ext4 the
    // listing's hash order scatters the removals over the inode table and waits on the
    // journal.
    void finish(std::size_t i) {
        Frame& f = frame(i);
        const int fd = f.fd;
        if (f.entries.size() < INODE_ORDER_FROM) {
            for (const Entry& e : f.entries)
                if (e.kind == Kind::Other && !remove_other(i, e.name)) f.keeps = true;
        } else {
            std::vector<const Entry*> others;
            for (const Entry& e : f.entries)
                if (e.kind == Kind::Other) others.push_back(&e);
            std::sort(others.begin(), others.end(),
                      [](const Entry* a, const Entry* b) { return a->ino < b->ino; });
            for (const Entry* e : others)
                if (!remove_other(i, e->name)) f.keeps = true;
        }
        for (const Entry& e : f.entries) {
            if (e.kind == Kind::Other) continue;
            bool gone = false;
            if (e.kind == Kind::Dir && e.entered) {
                gone = pool_.remove ? ::unlinkat(fd, e.name.c_str(), AT_REMOVEDIR) == 0
                                    : e.emptied && f.writable;
                if (gone) {
                    ++counts_.deleted_dirs;
                    advance();
                }
            } else if (e.kind == Kind::DirLink) {
                gone = remove_dir_link(f, e.name);
            }
            if (!gone) f.keeps = true;
        }
        flush_progress();
        pop();
    }

    // The live count takes this worker's removals a batch at a time: workers raising one
    // counter for every entry would fight over its cache line.
    void advance() {
        if (++unflushed_ >= PROGRESS_BATCH) flush_progress();
    }
    void flush_progress() {
        if (unflushed_ && pool_.progress)
            pool_.progress->fetch_add(unflushed_, std::memory_order_relaxed);
        unflushed_ = 0;
    }

    std::string path_of(std::size_t i, const std::string& name) {
        std::string p = s_->base_path;
        for (std::size_t j = 1; j <= i; ++j)
            p += '/' + name_of(j);
        return p + '/' + name;
    }

    // Climbing back: a parent that gave up its descriptor is reached again through "..",
    // which must lead to the very folder that was walked. The base of a handed-over stack
    // tells the folder that handed it over, and that folder may go on here if it waited
    // for this one alone.
    void pop() {
        const std::size_t i = s_->frames.size() - 1;
        if (i > 0 && frame(i - 1).fd < 0 && frame(i).fd >= 0) {
            const int up = up_to(frame(i).fd, frame(i - 1).info.key);
            if (up >= 0) {
                set_fd(i - 1, up);
                s_->evict_from = std::min(s_->evict_from, i - 1);
            }
        }
        if (i > 0) frame(i - 1).entries[frame(i).in_parent].emptied = !frame(i).keeps;
        if (i == 0) {
            if (s_->origin) {
                resume_ = pool_.done_with(*s_->origin, s_->origin_index, !frame(0).keeps);
                if (resume_) {
                    // Its folder is reached through "..", as any parent is.
                    Frame& top = resume_->frames.back();
                    if (top.fd < 0 && frame(0).fd >= 0) {
                        top.fd = up_to(frame(0).fd, top.info.key);
                        if (top.fd >= 0) ++resume_->open;
                    }
                }
            } else {
                pool_.finish(); // the root itself is done, and with it the whole walk
            }
        }
        close_fd(i);
        s_->frames.pop_back();
        s_->evict_from = std::min(s_->evict_from, s_->frames.size());
    }

    static int up_to(int fd, const FileKey& expected) {
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        FileKey k;
        if (up >= 0 && key_at(up, "", AT_EMPTY_PATH, &k) && k == expected) return up;
        if (up >= 0) ::close(up);
        return -1;
    }

    // True when the entry went (or would go).
    bool remove_other(std::size_t i, const std::string& name) {
        const int dirfd = frame(i).fd;
        const char* n = name.c_str();
        struct stat st {};
        if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
        // Live sockets, pipes and devices belong to running programs.
        if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) ||
            S_ISBLK(st.st_mode))
            return fail();
        if (st.st_uid != pool_.uid) return fail();
        std::uint64_t size = 0;
        if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (::fstatat(dirfd, n, &target, 0) != 0) return fail(); // leads nowhere
            size = static_cast<std::uint64_t>(target.st_size);
        } else {
            const FileKey k = key_of(st);
            if (pool_.busy.open.count(k) || pool_.busy.locked.count(k)) return fail();
            size = static_cast<std::uint64_t>(st.st_size);
        }
        if (pool_.remove ? ::unlinkat(dirfd, n, 0) != 0 : !frame(i).writable) return fail();
        ++counts_.deleted_files;
        add_saturating(counts_.freed, size);
        advance();
        if (pool_.largest) pool_.largest->offer(size, [&] { return path_of(i, name); });
        return true;
    }

    // Only the link goes, never what it leads to; it counts as a folder, as a junction does
    // on Windows. A link of another user stays and counts as kept.
    bool remove_dir_link(const Frame& f, const std::string& name) {
        struct stat st {};
        if (::fstatat(f.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (st.st_uid != pool_.uid) return fail();
        if (pool_.remove ? ::unlinkat(f.fd, name.c_str(), 0) != 0 : !f.writable) return false;
        ++counts_.deleted_dirs;
        advance();
        return true;
    }

    bool fail() {
        ++counts_.errors;
        return false;
    }

    Pool& pool_;
    CleanCounts& counts_;
    Stack* s_ = nullptr;
    std::unique_ptr<Stack> resume_; // a parked stack this worker's last step let go on
    std::uint64_t unflushed_ = 0;   // removals not yet in the live count
};

} // namespace

void clean_tree(int fd, const std::string& root, const CleanOptions& options, CleanCounts& counts) {
    Pool pool(options, options.workers ? options.workers : std::min(MAX_WORKERS, allowed_cpus()));
    std::vector<CleanCounts> each(pool.workers);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < pool.workers; ++i) {
        try {
            threads.emplace_back([&pool, &c = each[i]] { Walker(pool, c).serve(); });
        } catch (const std::system_error&) {
            break; // fewer workers, the same walk
        }
    }
    Walker first(pool, each[0]);
    first.root(fd, root);
    first.serve();
    for (std::thread& t : threads)
        t.join();
    for (const CleanCounts& c : each) {
        counts.deleted_files += c.deleted_files;
        counts.deleted_dirs += c.deleted_dirs;
        add_saturating(counts.freed, c.freed);
        counts.errors += c.errors;
    }
}

} // namespace ndf
