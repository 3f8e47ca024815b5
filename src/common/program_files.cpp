/*
 * Keeps one process-wide list of files and checks a path against it with same_file, stopping at
 * the first match.
 */
#include "common/program_files.h"

namespace ndf {

namespace {
std::vector<std::string> g_files;
} // namespace

bool is_program_file(const std::string& path, const std::vector<std::string>& own) {
    // Empty entries are skipped, so they match nothing.
    for (const std::string& f : own)
        if (!f.empty() && same_file(path, f)) return true;
    return false;
}

void set_program_files(std::vector<std::string> files) {
    g_files = std::move(files);
}

const std::vector<std::string>& program_files() {
    return g_files;
}

bool is_program_file(const std::string& path) {
    return is_program_file(path, g_files);
}

} // namespace ndf
