#pragma once
// Folder facts asked of Windows itself, free of Qt so that they can be built and tested on
// their own. Paths use native separators.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ndf::winfs {

// An environment lookup: nothing when the variable is unset, its text (possibly empty)
// otherwise. Windows names are case-insensitive.
using EnvLookup = std::function<std::optional<std::wstring>(std::wstring_view name)>;

// The folder GetTempPathW names, without its trailing separator (a drive root keeps its
// own, "C:\" and not the drive-relative "C:"). Empty when the system names none.
std::wstring temp_folder();

// USERPROFILE when set and not empty, otherwise the profile folder of the running account.
std::wstring profile_folder(const EnvLookup& env);

// The profile folder of the running account (GetUserProfileDirectoryW), whatever
// USERPROFILE says; empty when the system names none.
std::wstring account_profile_folder();

// APPDATA, else LOCALAPPDATA (each only when not empty), else profile\AppData\Roaming.
std::wstring appdata_base(const EnvLookup& env);

// Creates `path` and every missing folder above it; a folder already there is no error.
// 0, or the Windows error code of the first folder that could not be made
// (ERROR_ALREADY_EXISTS when a file stands where a folder should be).
unsigned long make_folders(const std::wstring& path);

} // namespace ndf::winfs
