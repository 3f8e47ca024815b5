/*
 * Finds the temporary, profile and application-data folders on Windows, and creates folder chains.
 * The profile and application-data lookups prefer variables read through the caller's callback and
 * fall back on the profile folder the system reports for the account; an empty string means
 * nothing was found. Folder creation reports a Windows error code instead, 0 for success.
 */
#include "common/win_folders.h"

#include <userenv.h>
#include <windows.h>

namespace ndf::winfs {

namespace {

std::optional<std::wstring> non_empty(const EnvLookup& env, std::wstring_view name) {
    std::optional<std::wstring> v = env(name);
    if (v && v->empty()) v.reset();
    return v;
}

void drop_trailing_separator(std::wstring& path) {
    // "C:\" and "\\server\share\" style roots need their separator to stay roots.
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) {
        if (path.size() == 3 && path[1] == L':') break;
        path.pop_back();
    }
}

} // namespace

std::wstring temp_folder() {
    std::wstring buf(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD got = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
        if (got == 0) return {};
        // On success the result is the length without the terminator; when the buffer is too small
        // it is the size needed, so only a result below the buffer size means the path was
        // written.
        if (got < buf.size()) {
            buf.resize(got);
            break;
        }
        buf.resize(got + 1);
    }
    drop_trailing_separator(buf);
    return buf;
}

std::wstring profile_folder(const EnvLookup& env) {
    if (auto p = non_empty(env, L"USERPROFILE")) return *p;
    return account_profile_folder();
}

std::wstring account_profile_folder() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // With no buffer this call only fills in the size needed, terminator included; if it stays 0,
    // the second call is skipped.
    GetUserProfileDirectoryW(token, nullptr, &size);
    std::wstring dir(size, L'\0');
    const bool ok = size > 0 && GetUserProfileDirectoryW(token, dir.data(), &size);
    CloseHandle(token);
    if (!ok) return {};
    dir.resize(wcslen(dir.c_str()));
    return dir;
}

std::wstring appdata_base(const EnvLookup& env) {
    if (auto a = non_empty(env, L"APPDATA")) return *a;
    if (auto l = non_empty(env, L"LOCALAPPDATA")) return *l;
    std::wstring profile = profile_folder(env);
    if (profile.empty()) return {};
    drop_trailing_separator(profile);
    if (profile.back() != L'\\') profile += L'\\';
    return profile + L"AppData\\Roaming";
}

unsigned long make_folders(const std::wstring& path) {
    std::wstring p = path;
    for (wchar_t& c : p)
        if (c == L'/') c = L'\\';
    drop_trailing_separator(p);
    if (p.empty()) return ERROR_PATH_NOT_FOUND;
    const DWORD attrs = GetFileAttributesW(p.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES)
        return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_ALREADY_EXISTS;
    // The parent first, down from the first folder that exists; a drive or a share's root
    // is never made.
    const std::size_t cut = p.find_last_of(L'\\');
    const bool unc = p.size() > 2 && p[0] == L'\\' && p[1] == L'\\';
    // For C:\a\b the root ends at index 2 and the last separator is at 4, so C:\a is made first;
    // there both are 2 and the recursion stops. For \\srv\share\x both are 11, so the share itself
    // is never attempted.
    const std::size_t root_end = unc ? p.find(L'\\', p.find(L'\\', 2) + 1) : p.find(L'\\');
    if (cut != std::wstring::npos && root_end != std::wstring::npos && cut > root_end)
        if (const unsigned long e = make_folders(p.substr(0, cut))) return e;
    if (CreateDirectoryW(p.c_str(), nullptr)) return 0;
    // Read at once, since the attribute query below can overwrite the thread's last error.
    const DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS) {
        // Made meanwhile by another program, or a file in the way.
        const DWORD now = GetFileAttributesW(p.c_str());
        if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    }
    return e;
}

} // namespace ndf::winfs
