#include "common/private_dirs.h"

#include <cerrno>
#include <sys/stat.h>

namespace ndf {

int make_private_dirs(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string cur = path.substr(0, pos);
        if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

} // namespace ndf
