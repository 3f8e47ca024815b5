#pragma once
// Small helpers shared by the Windows suite.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace ndf::wintest {

inline std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

inline std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// A fresh folder under the prefix's temporary folder. The suite runs in a Wine prefix made
// for the run, so folders are left for the prefix's removal rather than cleaned by tests.
inline std::wstring scratch_dir(std::wstring_view tag) {
    wchar_t base[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    EXPECT_GT(n, 0u);
    static unsigned counter = 0;
    for (;;) {
        std::wstring dir = std::wstring(base, n) + L"ndf-" + std::wstring(tag) + L"-" +
                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(++counter);
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create " << narrow(dir) << ": " << GetLastError();
            return dir;
        }
    }
}

inline bool write_file(const std::wstring& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

inline bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The process environment, telling an empty variable from an unset one: the real
// environment as the folder code's lookup.
inline std::optional<std::wstring> process_env(std::wstring_view name) {
    const std::wstring n(name);
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (size == 0) {
        // 0 with no error is an empty variable on systems that report it so.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    std::wstring value;
    for (;;) {
        value.resize(size);
        const DWORD got = GetEnvironmentVariableW(n.c_str(), value.data(), size);
        if (got == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (got < size) {
            value.resize(got);
            return value;
        }
        size = got; // it grew in between
    }
}

// The variable's text, empty when unset.
inline std::wstring env_text(const wchar_t* name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    return std::wstring(buf, n < 32768 ? n : 0);
}

// Sets or unsets one variable for the scope, restoring what was there.
class ScopedEnv {
public:
    ScopedEnv(std::wstring name, const wchar_t* value) : name_(std::move(name)) {
        wchar_t buf[32768];
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(name_.c_str(), buf, 32768);
        had_ = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        if (had_) old_.assign(buf, n);
        SetEnvironmentVariableW(name_.c_str(), value);
    }
    ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring name_, old_;
    bool had_ = false;
};

} // namespace ndf::wintest
