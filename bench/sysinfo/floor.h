#pragma once
#include <string>

// The same facts as the sheet, read straight from /proc, uname, the password database, the
// mount table, statvfs and a UDP socket, with no formatting beyond one text.
std::string floor_sheet(const char* probe_host);
