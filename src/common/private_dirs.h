#pragma once
// Owner-only folders and files for the program's own data. Qt-free. On Unix the shared
// machine is the reason (0700 folders, 0600 files); on Windows the profile's folders are
// already the user's own, so the file helpers do nothing there.
#include <string>

namespace ndf {

// Unix: mkdir -p, every folder it makes owner-only (0700). 0 when every folder of `path` exists
// (made now or before), else the errno of the first mkdir that failed.
int make_private_dirs(const std::string& path);

// Creates `path` empty and owner-only when it does not exist yet, so that a program that
// creates it later with a wider mode (SQLite: 0644 less the umask) finds it narrow; its folder
// is narrowed too when it is ours. 0, or the errno of the failed creation.
int prepare_private_file(const std::string& path);

// Narrows an existing file of ours to owner-only (a vault made by an older version).
void narrow_private_file(const std::string& path);

} // namespace ndf
