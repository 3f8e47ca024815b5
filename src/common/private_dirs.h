#pragma once
// mkdir -p on Unix, every folder it makes owner-only (0700). Qt-free.
#include <string>

namespace ndf {

// 0 when every folder of `path` exists (made now or before), else the errno of the first
// mkdir that failed.
int make_private_dirs(const std::string& path);

} // namespace ndf
