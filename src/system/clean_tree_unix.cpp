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
//
// Nothing here waits on another file system: every entry is looked at with statx from the
// kernel's own attributes (AT_STATX_DONT_SYNC) before anything is opened, another mount is
// never opened, and a link is followed only through file systems that answer by themselves.
#include "system/clean_tree_unix.h"

#include "system/clean_fd_unix.h"
#include "system/clean_mounts_unix.h"
#include "system/clean_threads_unix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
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

constexpr std::uint64_t NO_REMOVAL = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
constexpr int MAX_LINKS = 40; // as the kernel follows

// What the walk knows of a folder or an entry, from statx or, where it is missing, stat.
struct DirInfo {
    FileKey key;
    uid_t uid = 0;
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::uint64_t flags = 0;       // immutable, append-only: nothing removes it, nor in it
    bool mount_root_known = false; // `mount_root` answers by itself
    bool mount_root = false;
    bool has_mnt_id = false;
    std::uint64_t mnt_id = 0;
};

enum class Kind : unsigned char { Dir, DirLink, Other };
// A subfolder, or a link to one.
struct Entry {
    std::uint32_t name = 0; // in its frame's names
    Kind kind = Kind::Dir;
    bool entered = false;
    bool emptied = false; // walked, and nothing under it stays
};

// Any other entry: 8 bytes and its name. The inode only orders the removals, so a number
// past 32 bits is cut short.
struct Other {
    std::uint32_t name;
    std::uint32_t ino;
};

// The other entries in listing order, in blocks that grow with the folder (64 to 65,536
// entries), so that a folder of a million never costs a copy of them all as it grows.
class Others {
public:
    void push(Other o) {
        if (blocks_.empty() || blocks_.back().used == blocks_.back().size) {
            const std::size_t n = blocks_.empty() ? 64 : std::min(blocks_.back().size * 2, LAST);
            blocks_.push_back({std::unique_ptr<Other[]>(new Other[n]), n, 0});
        }
        Block& b = blocks_.back();
        b.data[b.used++] = o;
        ++count_;
    }
    std::size_t size() const { return count_; }
    // Each entry, in listing order.
    template <typename F> void for_each(F&& f) const {
        for (const Block& b : blocks_)
            for (std::size_t k = 0; k < b.used; ++k)
                f(b.data[k]);
    }
    // Each entry in inode order: the blocks sorted in place, then merged, a few words more.
    template <typename F> void for_each_by_inode(F&& f) {
        using Head = std::pair<std::uint32_t, std::size_t>; // inode, block
        std::vector<Head> heads;
        std::vector<std::size_t> at(blocks_.size(), 0);
        for (std::size_t k = 0; k < blocks_.size(); ++k) {
            Block& b = blocks_[k];
            std::sort(b.data.get(), b.data.get() + b.used,
                      [](const Other& x, const Other& y) { return x.ino < y.ino; });
            if (b.used) heads.push_back({b.data[0].ino, k});
        }
        const auto later = [](const Head& x, const Head& y) { return x > y; };
        std::make_heap(heads.begin(), heads.end(), later);
        while (!heads.empty()) {
            std::pop_heap(heads.begin(), heads.end(), later);
            const std::size_t k = heads.back().second;
            f(blocks_[k].data[at[k]]);
            if (++at[k] < blocks_[k].used) {
                heads.back().first = blocks_[k].data[at[k]].ino;
                std::push_heap(heads.begin(), heads.end(), later);
            } else {
                heads.pop_back();
            }
        }
    }
    void clear() {
        blocks_.clear();
        count_ = 0;
    }

private:
    static constexpr std::size_t LAST = 1 << 16;
    struct Block {
        std::unique_ptr<Other[]> data;
        std::size_t size, used;
    };
    std::vector<Block> blocks_;
    std::size_t count_ = 0;
};

// The names of one listing, packed in a few blocks: a folder of a million entries must not
// cost a million strings. A name is told by its block (12 bits) and its place in it.
class Names {
public:
    // False when the names no longer fit (4,096 blocks, some 4 GiB).
    bool add(const char* name, std::uint32_t* ref) { return put("", 0, name, ref); }
    const char* operator[](std::uint32_t ref) const {
        return blocks_[ref >> 20].get() + (ref & 0xfffff);
    }
    // The other entries' names, kept as the bytes they share with the first of them and the
    // rest: the names of a folder of a million often differ by a few digits, or are random
    // hex digits, which the rest then holds two to a byte (its run of them, then the other
    // characters). One byte tells how much is shared (at most 63) and which digits follow.
    bool add_packed(const char* name, std::uint32_t* ref) {
        if (!first_) first_ = std::make_unique<std::string>(name);
        std::size_t k = 0;
        while (k < MAX_SHARED && name[k] && name[k] == (*first_)[k])
            ++k;
        const char* rest = name + k;
        const std::size_t lower = hex_run(rest, 'a'), upper = hex_run(rest, 'A');
        const bool is_lower = lower >= upper;
        const std::size_t n = is_lower ? lower : upper;
        if (n < 3) { // two digits take as much room packed as not
            const char shared = static_cast<char>(k);
            return put(&shared, 1, rest, ref);
        }
        char head[2 + (MAX_RUN + 1) / 2];
        head[0] = static_cast<char>(k | (is_lower ? LOWER_FLAG : UPPER_FLAG));
        head[1] = static_cast<char>(n);
        std::memset(head + 2, 0, (n + 1) / 2);
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<unsigned>(hex_value(rest[i], is_lower ? 'a' : 'A'));
            head[2 + i / 2] = static_cast<char>(head[2 + i / 2] | (i % 2 ? v : v << 4));
        }
        return put(head, 2 + (n + 1) / 2, rest + n, ref);
    }
    // The whole name of a packed one, in `buf`.
    const char* unpack(std::uint32_t ref, std::string& buf) const {
        const auto* p = reinterpret_cast<const unsigned char*>((*this)[ref]);
        buf.assign(*first_, 0, p[0] & MAX_SHARED);
        const char* digits = p[0] & LOWER_FLAG   ? LOWER_HEX
                             : p[0] & UPPER_FLAG ? UPPER_HEX
                                                 : nullptr;
        if (!digits) {
            buf += reinterpret_cast<const char*>(p + 1);
            return buf.c_str();
        }
        const std::size_t n = p[1], at = buf.size();
        buf.resize(at + n);
        for (std::size_t i = 0; i < n; ++i)
            buf[at + i] = digits[(i % 2 ? p[2 + i / 2] : p[2 + i / 2] >> 4) & 0xf];
        buf += reinterpret_cast<const char*>(p + 2 + (n + 1) / 2);
        return buf.c_str();
    }
    void clear() {
        blocks_.clear();
        first_.reset();
        used_ = size_ = 0;
    }

private:
    bool put(const char* head, std::size_t h, const char* rest, std::uint32_t* ref) {
        const std::size_t n = std::strlen(rest) + 1;
        if (blocks_.empty() || used_ + h + n > size_) {
            if (blocks_.size() == MAX_BLOCKS) return false;
            // A name of 255 bytes and its head may not fit the first block.
            size_ = std::max(h + n, blocks_.empty() ? FIRST : std::min(size_ * 2, LAST));
            blocks_.emplace_back(new char[size_]);
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::memcpy(at, head, h);
        std::memcpy(at + h, rest, n);
        *ref = static_cast<std::uint32_t>((blocks_.size() - 1) << 20 | used_);
        used_ += h + n;
        return true;
    }

    // The digit's value, or -1; `ten` is the letter that stands for 10 ('a' or 'A').
    static int hex_value(char c, char ten) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= ten && c < ten + 6) return c - ten + 10;
        return -1;
    }
    static std::size_t hex_run(const char* s, char ten) {
        std::size_t n = 0;
        while (n < MAX_RUN && hex_value(s[n], ten) >= 0)
            ++n;
        return n;
    }

    static constexpr std::size_t FIRST = 256, LAST = 1 << 20, MAX_BLOCKS = 1 << 12;
    static constexpr unsigned MAX_SHARED = 0x3f, LOWER_FLAG = 0x80, UPPER_FLAG = 0x40;
    static constexpr std::size_t MAX_RUN = 255;
    static constexpr const char* LOWER_HEX = "0123456789abcdef";
    static constexpr const char* UPPER_HEX = "0123456789ABCDEF";
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::unique_ptr<std::string> first_; // the first packed name
    std::size_t used_ = 0, size_ = 0;
};

struct Join;

// One folder on the way down. Only the deepest few keep their descriptor; the others are
// opened again when the walk climbs back to them.
struct Frame {
    std::vector<Entry> entries; // the subfolders, and links to folders
    Others others;
    Names names;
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
        const int free = free_descriptors(MAX_OPEN + 1); // unknown: as one serial walk asks
        workers = std::max(1u, workers);
        while (workers > 1 && free / static_cast<int>(workers) < MIN_SHARE)
            --workers;
        this->workers = workers;
        share = std::clamp(free / static_cast<int>(workers), MIN_SHARE, MAX_OPEN + 1);
        cleanfd::read_mounts(AT_FDCWD, "/proc/self/mountinfo", &table);
    }

    bool is_spare(const FileKey& k) const {
        return std::find(spares.begin(), spares.end(), k) != spares.end();
    }

    const FileKeySet& mounts() {
        std::call_once(mounts_once_, [this] { mounts_ = read_mount_points(); });
        return mounts_;
    }

    // Whether names may be looked up in folders of the mount `id`: the root's own, and the
    // mounts of file systems that answer by themselves, as the table read at the start
    // names them.
    bool askable(std::uint64_t id) const {
        if (id == root_mnt_id) return true;
        const cleanfd::Mount* m = cleanfd::find_mount(table, id);
        return m && cleanfd::answers_by_itself(m->type);
    }

    // Whether the file `k` (of the root's file system) is held open or locked.
    bool in_use(const FileKey& k) const {
        const FileKey held{busy_dev, k.ino};
        return busy.open.count(held) || busy.open.count({ANY_DEVICE, k.ino}) ||
               busy.locked.count(held);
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
    std::uint64_t root_mnt_id = 0;
    std::uint64_t busy_dev = 0; // the root's file system's device as the busy files name it
    std::vector<cleanfd::Mount> table;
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
        pool_.root_mnt_id = info.mnt_id;
        pool_.busy_dev = info.key.dev;
        if (info.has_mnt_id)
            if (const cleanfd::Mount* m = cleanfd::find_mount(pool_.table, info.mnt_id))
                pool_.busy_dev = m->dev;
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
            s->frames[0].keeps = (t.info.flags & NO_REMOVAL) != 0;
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
    bool stat_dir(int fd, DirInfo* out) { return stat_at(fd, "", AT_EMPTY_PATH, out); }

    // An entry of the folder `dirfd` (or the folder itself with AT_EMPTY_PATH), never
    // following a link, from what the kernel holds: a dead FUSE or network mount met here
    // answers from its cache, and is never opened.
    bool stat_at(int dirfd, const char* name, int flags, DirInfo* out) {
        if (!pool_.statx_missing.load(std::memory_order_relaxed)) {
            struct statx sx {};
            if (look(dirfd, name, flags | AT_SYMLINK_NOFOLLOW,
                     STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE | STATX_MNT_ID,
                     &sx) == 0) {
                out->key = key_of(sx);
                out->uid = sx.stx_uid;
                out->mode = sx.stx_mode;
                out->size = sx.stx_size;
                out->flags = sx.stx_attributes & sx.stx_attributes_mask & NO_REMOVAL;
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
        if (::fstatat(dirfd, name, &st, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
            return false;
        out->key = key_of(st);
        out->uid = st.st_uid;
        out->mode = st.st_mode;
        out->size = static_cast<std::uint64_t>(st.st_size);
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

    const char* name_of(std::size_t i) {
        const Frame& parent = frame(i - 1);
        return parent.names[parent.entries[frame(i).in_parent].name];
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
            const int fd = open_dir_at(j - 1, name_of(j));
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
        // Removing a name needs write and search rights on its folder, and a folder neither
        // immutable nor append-only (faccessat tells only the first).
        if (!pool_.remove)
            f.writable = ::faccessat(f.fd, ".", W_OK | X_OK, AT_EACCESS) == 0 &&
                         !(f.info.flags & NO_REMOVAL);
        bool full = false;
        auto add = [&](const dirent* e) {
            const Kind kind = classify(i, e);
            std::uint32_t name = 0;
            if (full || !(kind == Kind::Other ? f.names.add_packed(e->d_name, &name)
                                              : f.names.add(e->d_name, &name))) {
                full = true;
                return;
            }
            if (kind == Kind::Other)
                f.others.push({name, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                         e->d_ino, std::numeric_limits<std::uint32_t>::max()))});
            else
                f.entries.push_back({name, kind});
        };
        auto drop = [&] { // a listing cut short is no listing
            f.entries.clear();
            f.entries.shrink_to_fit();
            f.others.clear();
            f.names.clear();
        };
        if (for_each_name(f.fd, add) && !full) return true;
        const int error = full ? ENOMEM : errno;
        drop();
        if (short_of(error) && shed(i) && for_each_name(f.fd, add) && !full) return true;
        drop();
        if (short_of(full ? ENOMEM : errno)) fail();
        return false;
    }

    // Tells real folders and links to folders from everything else. The type the listing
    // gives spares a stat per file; an entry whose type cannot be read counts as other.
    Kind classify(std::size_t i, const dirent* e) {
        unsigned char type = e->d_type;
        const int dirfd = frame(i).fd;
        if (type == DT_UNKNOWN) {
            DirInfo st;
            if (!stat_at(dirfd, e->d_name, 0, &st)) return Kind::Other;
            if (S_ISDIR(st.mode)) return Kind::Dir;
            if (!S_ISLNK(st.mode)) return Kind::Other;
            type = DT_LNK;
        }
        if (type == DT_DIR) return Kind::Dir;
        DirInfo target;
        if (type == DT_LNK && follow(i, e->d_name, &target) && S_ISDIR(target.mode))
            return Kind::DirLink;
        return Kind::Other;
    }

    // What the link `name` of the folder `i` leads to, followed one name at a time as the
    // kernel would, each name looked up only in a folder of a file system that answers by
    // itself: a link into a dead network or FUSE mount is never waited on. False when it
    // leads nowhere, or through such a file system.
    bool follow(std::size_t i, const char* name, DirInfo* out) {
        const int dirfd = frame(i).fd;
        if (pool_.statx_missing.load(std::memory_order_relaxed) || !frame(i).info.has_mnt_id) {
            struct stat st {}; // no mount IDs to go by: followed as the kernel does
            if (::fstatat(dirfd, name, &st, 0) != 0) return false;
            out->mode = st.st_mode;
            out->size = static_cast<std::uint64_t>(st.st_size);
            return true;
        }
        int base = dirfd;
        std::string at;                           // resolved from `base`, without links
        std::uint64_t mnt = frame(i).info.mnt_id; // of the folder `at` names
        std::deque<std::string> todo;
        std::string link = name;
        int links = 0;
        for (;;) {
            // `link`, in the folder `at`, is a link: its target goes in front of what is left.
            if (++links > MAX_LINKS) return false;
            const std::string path = at.empty() ? link : joined(at, link);
            char buf[PATH_MAX];
            const ssize_t n = ::readlinkat(base, path.c_str(), buf, sizeof buf);
            if (n <= 0 || n == ssize_t(sizeof buf)) return false;
            const std::string_view target(buf, std::size_t(n));
            std::vector<std::string> parts;
            for (std::size_t b = 0; b <= target.size();) {
                const std::size_t e = std::min(target.find('/', b), target.size());
                if (e > b) parts.emplace_back(target.substr(b, e - b));
                b = e + 1;
            }
            todo.insert(todo.begin(), parts.begin(), parts.end());
            if (target.front() == '/') {
                base = AT_FDCWD;
                at.assign(1, '/');
                DirInfo top;
                if (!stat_at(AT_FDCWD, "/", 0, &top)) return false;
                mnt = top.mnt_id;
                *out = top;
            } else if (at.empty()) {
                if (!stat_at(dirfd, "", AT_EMPTY_PATH, out)) return false;
            }
            // Walk the names up to the next link.
            for (;;) {
                if (todo.empty()) return true; // `out` holds what `at` names
                std::string part = std::move(todo.front());
                todo.pop_front();
                if (part == ".") continue;
                if (part != ".." && !pool_.askable(mnt)) return false;
                const std::string next = at.empty() ? part : joined(at, part);
                if (next.size() >= PATH_MAX) return false;
                DirInfo st;
                if (!stat_at(base, next.c_str(), 0, &st)) return false;
                if (S_ISLNK(st.mode)) {
                    link = std::move(part);
                    break;
                }
                if (!todo.empty() && !S_ISDIR(st.mode)) return false;
                at = next;
                mnt = st.mnt_id;
                *out = st;
            }
        }
    }

    static std::string joined(const std::string& at, const std::string& name) {
        return at.back() == '/' ? at + name : at + '/' + name;
    }

    // A real folder of this user on the root's mount, neither a mount point nor spared.
    bool enterable(const DirInfo& dir, const DirInfo& parent) const {
        return S_ISDIR(dir.mode) && dir.uid == pool_.uid && dir.key.dev == pool_.root_dev &&
               !is_mount_point(dir, parent) && !pool_.is_spare(dir.key);
    }

    // Enters a real subfolder, or hands it to an idle worker. Folders of other users, mount
    // points (another file system or a bind mount of the same one) and the spared folders
    // are passed over like unreadable ones; a name that is no longer a real folder fails
    // the O_NOFOLLOW open.
    void descend(std::size_t parent, std::size_t i) {
        const char* name = frame(parent).names[frame(parent).entries[i].name];
        // Looked at before it is opened: opening a mount point would ask its file system.
        DirInfo seen;
        if (!stat_at(frame(parent).fd, name, 0, &seen) || !enterable(seen, frame(parent).info))
            return;
        make_room();
        const int fd = open_dir_at(parent, name);
        if (fd < 0) {
            if (short_of(errno)) fail();
            return;
        }
        DirInfo info;
        if (!stat_dir(fd, &info) || !(info.key == seen.key) ||
            !enterable(info, frame(parent).info)) {
            ::close(fd);
            return;
        }
        if (pool_.someone_idle() &&
            pool_.hand_over(fd, info, frame(parent).join, i,
                            pool_.largest ? path_of(parent, name) : std::string()))
            return;
        s_->frames.push_back({});
        const std::size_t child = s_->frames.size() - 1;
        frame(child).in_parent = i;
        frame(child).info = info;
        frame(child).keeps = (info.flags & NO_REMOVAL) != 0; // it cannot go itself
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
        std::string name;
        auto remove = [&](const Other& o) {
            if (!remove_other(i, f.names.unpack(o.name, name))) f.keeps = true;
        };
        if (f.others.size() >= INODE_ORDER_FROM)
            f.others.for_each_by_inode(remove);
        else
            f.others.for_each(remove);
        for (const Entry& e : f.entries) {
            bool gone = false;
            if (e.kind == Kind::Dir && e.entered) {
                gone = pool_.remove ? ::unlinkat(fd, f.names[e.name], AT_REMOVEDIR) == 0
                                    : e.emptied && f.writable;
                if (gone) {
                    ++counts_.deleted_dirs;
                    advance();
                }
            } else if (e.kind == Kind::DirLink) {
                gone = remove_dir_link(i, f.names[e.name]);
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

    std::string path_of(std::size_t i, const char* name) {
        std::string p = s_->base_path;
        for (std::size_t j = 1; j <= i; ++j)
            (p += '/') += name_of(j);
        return (p += '/') += name;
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

    // True when the entry went (or would go). A file bound here from elsewhere is a mount
    // point: passed over uncounted, as a folder mount point is.
    bool remove_other(std::size_t i, const char* n) {
        const Frame& f = frame(i);
        const int dirfd = f.fd;
        DirInfo st;
        if (!stat_at(dirfd, n, 0, &st)) return fail();
        if (is_mount_point(st, f.info)) return false;
        // Live sockets, pipes and devices belong to running programs.
        if (S_ISSOCK(st.mode) || S_ISFIFO(st.mode) || S_ISCHR(st.mode) || S_ISBLK(st.mode))
            return fail();
        if (st.uid != pool_.uid) return fail();
        std::uint64_t size = 0;
        if (S_ISLNK(st.mode)) {
            DirInfo target;
            if (!follow(i, n, &target)) return fail(); // leads nowhere, or nowhere we may ask
            size = target.size;
        } else {
            // A file whose use could not be checked stays, as one in use does.
            if (!pool_.busy.complete || pool_.in_use(st.key)) return fail();
            size = st.size;
        }
        if (pool_.remove ? ::unlinkat(dirfd, n, 0) != 0 : !f.writable || (st.flags & NO_REMOVAL))
            return fail();
        ++counts_.deleted_files;
        add_saturating(counts_.freed, size);
        advance();
        if (pool_.largest) pool_.largest->offer(size, [&] { return path_of(i, n); });
        return true;
    }

    // Only the link goes, never what it leads to; it counts as a folder, as a junction does
    // on Windows. A link of another user stays and counts as kept.
    bool remove_dir_link(std::size_t i, const char* name) {
        const Frame& f = frame(i);
        DirInfo st;
        if (!stat_at(f.fd, name, 0, &st)) return false;
        if (st.uid != pool_.uid) return fail();
        if (pool_.remove ? ::unlinkat(f.fd, name, 0) != 0 : !f.writable) return false;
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
