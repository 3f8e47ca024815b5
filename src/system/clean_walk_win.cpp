// The cleaning walk on handles. Below the root every open is relative to the handle of the
// folder that was listed (NtCreateFile with a root directory) and never follows a reparse
// point, and removal goes through the opened handle, so a folder swapped for a junction
// mid-walk can never send a removal outside the root. A file another program holds without
// sharing deletion fails to open and counts as locked; it is never truncated nor scheduled
// for removal at the next start.
#include "system/clean_walk.h"

#include "common/win_text.h"

#include <algorithm>
#include <windows.h>
#include <winternl.h>

#include <limits>
#include <vector>

namespace ndf {

namespace {

constexpr ULONG OPEN_EXISTING_ONLY = 0x00000001; // FILE_OPEN

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) ::CloseHandle(h_);
    }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    void reset(HANDLE h) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

using wintext::widen;

// Opens `name` inside the folder `dir`; `options` adds to synchronous access.
bool open_at(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG options, Handle& out) {
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(name.c_str());
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr; // written only on success
    const NTSTATUS st =
        ::NtCreateFile(&h, access | SYNCHRONIZE, &oa, &io, nullptr, 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING_ONLY,
                       options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(st)) return false;
    out.reset(h);
    return true;
}

bool file_key(HANDLE h, FileKey* key, DWORD* attributes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return false;
    *key = {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    if (attributes) *attributes = info.dwFileAttributes;
    return true;
}

bool mark_for_deletion(HANDLE h) {
    FILE_DISPOSITION_INFO d{};
    d.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) != 0;
}

// Opens a folder by path following links, for its identity and its resolved path only.
bool open_dir_path(const std::wstring& path, Handle& out) {
    out.reset(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return out.valid();
}

// The path a handle leads to, links resolved, as a plain drive or UNC path.
std::wstring final_path(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(n + 1);
    }
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + buf.substr(8);
    if (buf.rfind(L"\\\\?\\", 0) == 0) return buf.substr(4);
    return buf;
}

// The identity of a folder and of every folder above it up to its volume's root, taken
// from its resolved path, with the name each bears there. `volume_root` is the identity of
// that root.
struct Chain {
    std::vector<FileKey> keys;       // the folder first
    std::vector<std::wstring> names; // keys[i]'s name in its parent; empty for the root
    FileKey volume_root;
    bool has_volume_root = false;
};

std::wstring leaf_of(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

Chain chain_of(HANDLE h) {
    Chain c;
    FileKey k;
    if (!file_key(h, &k, nullptr)) return c;
    c.keys.push_back(k);
    std::wstring path = final_path(h);
    c.names.push_back(leaf_of(path));
    if (path.empty()) return c;
    std::wstring volume(path.size() + 2, L'\0');
    if (!::GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return c;
    volume.resize(std::wcslen(volume.c_str()));
    Handle v;
    c.has_volume_root = open_dir_path(volume, v) && file_key(v.get(), &c.volume_root, nullptr);
    if (!volume.empty() && volume.back() != L'\\') volume += L'\\';
    if (path.size() < volume.size()) c.names.back().clear();
    // Every folder between the volume's root and this one, deepest first.
    while (path.size() > volume.size()) {
        const std::size_t cut = path.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut < volume.size() - 1) break;
        path.resize(cut < volume.size() ? volume.size() : cut);
        Handle up;
        if (open_dir_path(path, up) && file_key(up.get(), &k, nullptr) && !(k == c.keys.back())) {
            c.keys.push_back(k);
            c.names.push_back(path.size() > volume.size() ? leaf_of(path) : std::wstring());
        }
    }
    if (c.has_volume_root && !(c.keys.back() == c.volume_root)) {
        c.keys.push_back(c.volume_root);
        c.names.emplace_back();
    }
    return c;
}

Chain chain_of(const std::string& path) {
    Handle h;
    if (path.empty() || !open_dir_path(widen(path), h)) return {};
    return chain_of(h.get());
}

bool holds(const std::vector<FileKey>& keys, const FileKey& k, std::size_t from = 0) {
    for (std::size_t i = from; i < keys.size(); ++i)
        if (keys[i] == k) return true;
    return false;
}

std::size_t index_of(const std::vector<FileKey>& keys, const FileKey& k) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == k) return i;
    return keys.size();
}

bool is_temp_name(const std::wstring& name) {
    std::string ascii;
    for (wchar_t c : name) {
        if (c > 0x7f) return false;
        ascii += static_cast<char>(c);
    }
    return is_temp_folder_name(ascii);
}

bool identity_of(const std::string& dir, FileKey* k) {
    Handle h;
    return !dir.empty() && open_dir_path(widen(dir), h) && file_key(h.get(), k, nullptr);
}

RootRefusal refusal_of(HANDLE root, const CleanOptions& options) {
    const Chain self = chain_of(root);
    if (self.keys.empty()) return RootRefusal::None;
    // A drive's root, or a volume mounted on a folder.
    if (!self.has_volume_root || self.keys[0] == self.volume_root) return RootRefusal::DiskRoot;
    std::size_t inside_home = self.keys.size(); // how far above the root the nearest home is
    for (const std::string* h : {&options.home, &options.account_home}) {
        const Chain home = chain_of(*h);
        if (home.keys.empty()) continue;
        if (home.keys[0] == self.keys[0]) return RootRefusal::Home;
        if (holds(home.keys, self.keys[0], 1)) return RootRefusal::HoldsHome;
        inside_home = std::min(inside_home, index_of(self.keys, home.keys[0]));
    }
    bool in_temp = false;
    for (const std::string& dir : options.temp_dirs) {
        FileKey k;
        if (identity_of(dir, &k) && holds(self.keys, k)) in_temp = true;
    }
    for (const std::string& dir : options.system_dirs) {
        const Chain sys = chain_of(dir);
        if (sys.keys.empty()) continue;
        if (sys.keys[0] == self.keys[0] || (!in_temp && holds(self.keys, sys.keys[0], 1)))
            return RootRefusal::SystemDir;
        if (holds(sys.keys, self.keys[0], 1)) return RootRefusal::HoldsSystemDir;
    }
    for (const std::string& dir : options.spare_dirs) {
        FileKey k;
        if (identity_of(dir, &k) && holds(self.keys, k)) return RootRefusal::ProgramDir;
    }
    // Inside the profile only what bears a temporary folder's name, the root itself or a
    // folder between it and the profile: AppData\Local\Temp and its session folders.
    if (inside_home < self.keys.size()) {
        bool named = false;
        for (std::size_t i = 0; i < inside_home && i < self.names.size(); ++i)
            named = named || is_temp_name(self.names[i]);
        if (!named) return RootRefusal::InHomeNotTemp;
    }
    return RootRefusal::None;
}

class Walker {
public:
    Walker(const CleanOptions& options, CleanCounts& counts, const std::string& root_text)
        : counts_(counts), remove_(options.remove), progress_(options.progress),
          largest_(options.largest), root_text_(root_text) {
        for (const std::string& dir : options.spare_dirs) {
            if (dir.empty()) continue;
            Handle h(::CreateFileW(widen(dir).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            FileKey key;
            if (h.valid() && file_key(h.get(), &key, nullptr)) spares_.push_back(key);
        }
    }

    void root(HANDLE h) {
        FileKey key;
        if (file_key(h, &key, nullptr) && !is_spare(key)) walk(h);
    }

private:
    enum class Kind : unsigned char { Dir, DirLink, Other };
    struct Entry {
        std::wstring name;
        Kind kind;
        bool name_surrogate; // a symbolic link or junction, whose size is its target's
        bool read_only;      // refuses to be marked for deletion
        bool entered = false;
        bool emptied = false; // walked, and nothing under it stays
    };

    bool is_spare(const FileKey& k) const {
        return std::find(spares_.begin(), spares_.end(), k) != spares_.end();
    }

    bool list(HANDLE dir, std::vector<Entry>& entries) {
        std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG)); // 8-byte aligned
        FILE_INFO_BY_HANDLE_CLASS cls = FileIdBothDirectoryRestartInfo;
        for (bool first = true;; first = false) {
            if (!::GetFileInformationByHandleEx(
                    dir, cls, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(LONGLONG))))
                return !first || ::GetLastError() == ERROR_NO_MORE_FILES;
            cls = FileIdBothDirectoryInfo;
            auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
            for (;;) {
                const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(p);
                std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..") {
                    const bool reparse = (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                    // For a reparse point the listing gives its tag in place of the EA size.
                    const bool surrogate = reparse && IsReparseTagNameSurrogate(e->EaSize);
                    Kind kind = Kind::Other;
                    if (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                        kind = reparse ? Kind::DirLink : Kind::Dir;
                    const bool read_only = (e->FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
                    entries.push_back({std::move(name), kind, surrogate, read_only});
                }
                if (e->NextEntryOffset == 0) break;
                p += e->NextEntryOffset;
            }
        }
    }

    // True when nothing in `dir` stays (or would stay).
    bool walk(HANDLE dir) {
        std::vector<Entry> entries;
        if (!list(dir, entries)) return false;
        bool keeps = false;
        for (Entry& e : entries)
            if (e.kind == Kind::Dir) e.entered = enter(dir, e.name, &e.emptied);
        for (const Entry& e : entries)
            if (e.kind == Kind::Other && !remove_other(dir, e)) keeps = true;
        for (const Entry& e : entries) {
            if (e.kind == Kind::Other) continue;
            bool gone = false;
            if ((e.kind == Kind::Dir && e.entered && (remove_ || e.emptied)) ||
                e.kind == Kind::DirLink) {
                // Opened as the reparse point itself: a junction goes, never what it leads to.
                // A preview only asks for the right to delete it.
                Handle h;
                const ULONG options =
                    FILE_OPEN_REPARSE_POINT | (e.kind == Kind::Dir ? FILE_DIRECTORY_FILE : 0);
                gone = open_at(dir, e.name, DELETE | FILE_READ_ATTRIBUTES, options, h) &&
                       (remove_ ? mark_for_deletion(h.get()) : !e.read_only);
                if (gone) {
                    ++counts_.deleted_dirs;
                    advance();
                }
            }
            if (!gone) keeps = true;
        }
        return !keeps;
    }

    bool enter(HANDLE dir, const std::wstring& name, bool* emptied) {
        Handle h;
        if (!open_at(dir, name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE,
                     FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h))
            return false;
        FileKey key;
        DWORD attributes = 0;
        // Became a junction since it was listed: not entered.
        if (!file_key(h.get(), &key, &attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            is_spare(key))
            return false;
        names_.push_back(name);
        *emptied = walk(h.get());
        names_.pop_back();
        return true;
    }

    void advance() {
        if (progress_) progress_->fetch_add(1, std::memory_order_relaxed);
    }

    std::string path_of(const std::wstring& name) const {
        std::wstring p;
        for (const std::wstring& n : names_)
            p += L'\\' + n;
        p += L'\\' + name;
        std::string out = root_text_;
        if (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
        return out + wintext::narrow(p);
    }

    // True when the entry went (or would go). A preview opens it for deletion as a removal
    // would, and closes it: a file in use fails the same open.
    bool remove_other(HANDLE dir, const Entry& e) {
        std::uint64_t size = 0;
        Handle h;
        if (e.name_surrogate) {
            Handle target; // followed: the size of what the link leads to
            LARGE_INTEGER n{};
            if (!open_at(dir, e.name, FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE, target) ||
                !::GetFileSizeEx(target.get(), &n))
                return fail();
            size = static_cast<std::uint64_t>(n.QuadPart);
            if (!open_at(dir, e.name, DELETE | FILE_READ_ATTRIBUTES,
                         FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h))
                return fail();
        } else {
            // A sharing violation here is a file in use: it stays and counts.
            FILE_STANDARD_INFO info{};
            if (!open_at(dir, e.name, DELETE | FILE_READ_ATTRIBUTES,
                         FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h) ||
                !::GetFileInformationByHandleEx(h.get(), FileStandardInfo, &info, sizeof info))
                return fail();
            size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
        }
        // Opening for deletion succeeds on a read-only file; marking it does not.
        if (remove_ ? !mark_for_deletion(h.get()) : e.read_only) return fail();
        ++counts_.deleted_files;
        add_saturating(counts_.freed, size);
        advance();
        if (largest_) largest_->offer(size, [&] { return path_of(e.name); });
        return true;
    }

    bool fail() {
        ++counts_.errors;
        return false;
    }

    CleanCounts& counts_;
    const bool remove_;
    std::atomic<std::uint64_t>* const progress_;
    LargestFiles* const largest_;
    const std::string root_text_;
    std::vector<std::wstring> names_; // the folders from the root down to the current one
    std::vector<FileKey> spares_;
};

} // namespace

// Windows refuses to delete a file in use by itself; nothing to read beforehand.
FileKeySet read_open_files(bool*) {
    return {};
}
FileKeySet read_locked_files(bool*) {
    return {};
}

// The root itself follows links: the user's temporary folder may be one.
static Handle open_root(const std::string& root) {
    return Handle(::CreateFileW(widen(root).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

RootRefusal root_refusal(const std::string& root, const CleanOptions& options) {
    const Handle h = open_root(root);
    return h.valid() ? refusal_of(h.get(), options) : RootRefusal::None;
}

RootRefusal clean_root(const std::string& root, const CleanOptions& options, CleanCounts& counts) {
    // Checked and walked through one handle, so the folder checked is the folder walked.
    const Handle h = open_root(root);
    if (!h.valid()) return RootRefusal::None;
    const RootRefusal r = refusal_of(h.get(), options);
    if (r == RootRefusal::None) Walker(options, counts, root).root(h.get());
    return r;
}

// Mount points are reparse points there, never entered.
FileKeySet read_mount_points() {
    return {};
}

} // namespace ndf
