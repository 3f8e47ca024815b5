/*
 * Converts text between UTF-8 and UTF-16 with two system calls each way: the first measures, the
 * second fills a string of that size. Empty input returns early, because the system calls treat a
 * zero length as an error.
 */
#pragma once
// UTF-8 <-> UTF-16 at the boundary of the Qt-free Windows files.
#include <windows.h>

#include <string>
#include <string_view>

namespace ndf::wintext {

inline std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The length is passed explicitly, so the input needs no final NUL and n counts none.
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                          nullptr, nullptr);
    return s;
}

// A NUL-terminated wide text (nothing for a null pointer).
inline std::string narrow(const wchar_t* wide) {
    // The null test comes first because a wstring_view cannot be built from a null pointer.
    return wide ? narrow(std::wstring_view(wide)) : std::string();
}

} // namespace ndf::wintext
