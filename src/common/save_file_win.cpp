#include "common/win_save.h"

#include "common/program_files.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace ndf::win_save {

namespace {

Failure last_error() {
    return Failure{GetLastError(), {}};
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (ok()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    // Closes now, so that the file can be renamed; the close's own failure is returned.
    bool close() {
        const bool closed = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE h_;
};

bool write_all(HANDLE h, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr)) return false;
        if (n == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += n;
    }
    return true;
}

// The file a name leads to, links followed, as the system names it once opened (Wine shows a
// link's own attributes as its target's, so they cannot tell). The name itself when it leads
// nowhere yet (a new file, or a link whose target is gone).
std::wstring final_target(const std::wstring& path) {
    Handle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return path;
    std::vector<wchar_t> buf(MAX_PATH + 1);
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), DWORD(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return path;
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(n + 1);
    }
}

// The folder part of a path, with its last separator.
std::wstring folder_of(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return L".\\";
    return path.substr(0, cut + 1);
}

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Never onto the vault, its key or the program, whatever name leads there.
std::optional<Failure> refused(const std::wstring& path) {
    if (!is_program_file(utf8(path))) return std::nullopt;
    return Failure{0, L"« " + path + L" » est un fichier du programme"};
}

} // namespace

std::optional<Failure> write_whole(const std::wstring& path, std::string_view bytes) {
    if (auto no = refused(path)) return no;
    const std::wstring target = final_target(path);
    // A name of our own in the target's folder, made with CREATE_NEW so that no other save
    // can take it meanwhile (GetTempFileNameW would cut paths at MAX_PATH).
    std::wstring temp_path;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (unsigned n = 0; raw == INVALID_HANDLE_VALUE && n < 100; ++n) {
        temp_path = folder_of(target) + L"~ndf-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(n) + L".tmp";
        raw = CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (raw == INVALID_HANDLE_VALUE) {
        Failure f = last_error();
        f.no_temporary = true;
        return f;
    }
    const auto fail = [&](Failure f) -> std::optional<Failure> {
        DeleteFileW(temp_path.c_str());
        return f;
    };
    {
        Handle h(raw);
        // Flushed before it takes the target's place: a power cut must leave the old file
        // or the whole new one, never an empty file under the target's name.
        if (!write_all(h.get(), bytes) || !FlushFileBuffers(h.get())) {
            const Failure why = last_error();
            h.close(); // before the temporary file can be deleted
            return fail(why);
        }
        if (!h.close()) return fail(last_error());
    }
    const DWORD attrs = GetFileAttributesW(target.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        // Keeps the replaced file's attributes, security and creation time.
        if (ReplaceFileW(target.c_str(), temp_path.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return std::nullopt;
        const DWORD err = GetLastError();
        // The target went meanwhile: nothing left to replace.
        if (err != ERROR_FILE_NOT_FOUND) return fail(Failure{err, {}});
    }
    if (!MoveFileExW(temp_path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(last_error());
    return std::nullopt;
}

std::optional<Failure> write_device(const std::wstring& path, std::string_view bytes) {
    if (auto no = refused(path)) return no;
    Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) return last_error();
    if (!write_all(h.get(), bytes)) return last_error();
    return std::nullopt;
}

std::optional<Failure> write_in_place(const std::wstring& path, std::string_view bytes) {
    if (auto no = refused(path)) return no;
    // Read-write: opened without truncation, and the length is set by hand.
    Handle h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) return last_error();
    if (GetFileType(h.get()) != FILE_TYPE_DISK)
        return Failure{0, L"le fichier a changé pendant l’enregistrement"};
    LARGE_INTEGER old_size{};
    if (!GetFileSizeEx(h.get(), &old_size)) return last_error();
    const auto set_length = [&](long long n) {
        LARGE_INTEGER at{};
        at.QuadPart = n;
        return SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(h.get());
    };
    const long long size = static_cast<long long>(bytes.size());
    if (size > old_size.QuadPart && !set_length(size)) {
        const Failure why = last_error();
        set_length(old_size.QuadPart);
        return why;
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h.get(), start, nullptr, FILE_BEGIN) || !write_all(h.get(), bytes) ||
        !set_length(size) || !FlushFileBuffers(h.get()))
        return last_error();
    return std::nullopt;
}

} // namespace ndf::win_save
