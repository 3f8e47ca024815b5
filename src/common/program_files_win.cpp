/*
 * Decides whether two paths lead to the same file by reducing each to a Place and comparing the
 * two. A file that can be opened is known by its volume serial and file index, any other by those
 * of its folder plus its last name. A path that cannot be placed matches nothing.
 */
#include "common/program_files.h"

#include "common/win_text.h"

#include <windows.h>

namespace ndf {

namespace {

struct Place {
    bool exists = false;
    bool known = false;
    DWORD volume = 0;
    ULONGLONG id = 0;  // the file's, or its folder's when it does not exist
    std::wstring name; // when it does not exist
};

// Opened following links, for its identity only.
bool identity(const std::wstring& path, DWORD* volume, ULONGLONG* id) {
    // Access 0 asks for no right to the contents, and full sharing avoids clashing with other open
    // handles; without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
    HANDLE h =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok) return false;
    *volume = info.dwVolumeSerialNumber;
    *id = (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

Place place_of(const std::string& utf8) {
    Place p;
    std::wstring path = wintext::widen(utf8);
    if (path.empty()) return p;
    if (identity(path, &p.volume, &p.id)) {
        p.exists = p.known = true;
        return p;
    }
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    const std::size_t cut = path.find_last_of(L"\\/");
    // The separator stays: "C:\a.db" gives the root "C:\", whereas "C:" alone would mean the
    // drive's current folder.
    std::wstring folder = cut == std::wstring::npos ? L"." : path.substr(0, cut + 1);
    if (!identity(folder, &p.volume, &p.id)) return p;
    p.known = true;
    p.name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    return p;
}

} // namespace

bool same_file(const std::string& path, const std::string& own) {
    const Place a = place_of(path), b = place_of(own);
    if (!a.known || !b.known || a.exists != b.exists) return false;
    if (a.volume != b.volume || a.id != b.id) return false;
    // Names on Windows match in any case.
    return ::CompareStringOrdinal(a.name.c_str(), int(a.name.size()), b.name.c_str(),
                                  int(b.name.size()), TRUE) == CSTR_EQUAL;
}

} // namespace ndf
