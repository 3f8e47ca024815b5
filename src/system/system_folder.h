#pragma once
// Windows: the full path of one of the system's own programs, so that a ping.exe or an
// ipconfig.exe planted in the program's folder or the current folder (which the ordinary
// search looks at first) is never run. Plain C++, no Qt.
#include <string>

namespace ndf {

// "<system folder>\<exe>" in UTF-8 (GetSystemDirectoryW); the bare name should the system
// folder be unknown.
std::string system_program(const std::string& exe);

} // namespace ndf
