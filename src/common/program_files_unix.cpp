#include "common/program_files.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace ndf {

namespace {

struct Place {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;    // the file's, or its folder's when it does not exist
    std::string name; // when it does not exist
    bool known = false;
};

std::string folder_of(const std::string& path) {
    const std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

// Where `path` leads once the links of its last component are followed, as a save would
// write it (a dangling link creates what it names).
Place place_of(std::string path) {
    Place p;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            p.exists = p.known = true;
            p.dev = st.st_dev;
            p.ino = st.st_ino;
            return p;
        }
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return p;
        target.resize(std::size_t(n));
        path = target[0] == '/' ? target : folder_of(path) + "/" + target;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat dir {};
    if (::stat(folder_of(path).c_str(), &dir) != 0) return p;
    const std::size_t cut = path.find_last_of('/');
    p.known = true;
    p.dev = dir.st_dev;
    p.ino = dir.st_ino;
    p.name = cut == std::string::npos ? path : path.substr(cut + 1);
    return p;
}

} // namespace

bool same_file(const std::string& path, const std::string& own) {
    const Place a = place_of(path), b = place_of(own);
    if (!a.known || !b.known || a.exists != b.exists) return false;
    return a.dev == b.dev && a.ino == b.ino && a.name == b.name;
}

} // namespace ndf
