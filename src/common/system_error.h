#pragma once
// The system errors the program meets, said in French whatever the locale (the C library
// and Windows word them in the system's language, often English); the system's own text only
// for other codes. Plain C++, UTF-8, so that the Qt-free files use it too.
#include <string>

namespace ndf {

// errno values: ENOSPC, EACCES, EPERM, EROFS, ENOENT, EEXIST, EISDIR, ENOTDIR, EDQUOT, EIO,
// the network's ENETUNREACH, EHOSTUNREACH, ENETDOWN, EADDRNOTAVAIL, and a few more;
// strerror's text otherwise.
std::string errno_text(int err);

#ifdef _WIN32
// Windows' own codes (GetLastError, WSAGetLastError): the file, path, access, not-a-program,
// disk-full, write-protect and sharing errors, and Winsock's start-up and no-route ones;
// FormatMessage's text otherwise, without its full stop.
std::string win_error_text(unsigned long code);
#endif

} // namespace ndf
