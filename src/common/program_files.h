#pragma once
// Whether a path the user chose is one of the program's own files (the vault and its
// journals, the key, the executable), compared by identity after links, so that no save ever
// lands on them. Plain C++ so that the Windows side builds and is tested without Qt; paths
// are UTF-8 on Windows and the system's own bytes elsewhere.
#include <string>
#include <vector>

namespace ndf {

// Whether `path` is, or would become, the file `own` names. Both are followed through links;
// when both exist they are compared by identity (device and inode; volume serial and file
// ID), otherwise by the identity of their folders and their names (any case on Windows), so
// that a journal not made yet is refused too.
bool same_file(const std::string& path, const std::string& own);

// Whether `path` is one of `own`.
bool is_program_file(const std::string& path, const std::vector<std::string>& own);

// The program's own files, set once by main before any window exists (the tests set their
// own); and the check against them.
void set_program_files(std::vector<std::string> files);
const std::vector<std::string>& program_files();
bool is_program_file(const std::string& path);

} // namespace ndf
