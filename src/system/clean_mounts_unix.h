#pragma once
// The mount table as /proc gives it: read without asking any file system, so that a dead
// network or FUSE mount anywhere on the machine never holds the cleaner.
#include <cstdint>
#include <string>
#include <vector>

namespace ndf::cleanfd {

struct Mount {
    std::uint64_t id = 0;
    std::uint64_t dev = 0; // its file system's device, as /proc/locks names files
    std::string root;      // the folder of that file system it shows ("/" for all of it)
    std::string point;     // where it is mounted, as this process sees it
    std::string type;
};

// Reads a mountinfo file (`path` relative to the descriptor `at`). False when it could not
// be read, errno telling why.
bool read_mounts(int at, const char* path, std::vector<Mount>* out);

const Mount* find_mount(const std::vector<Mount>& mounts, std::uint64_t id);

// Whether the kernel answers a name looked up on this type of file system by itself, from a
// local disk or memory: never a network, FUSE or automount file system, which another
// machine or program may leave unanswered for good.
bool answers_by_itself(const std::string& type);

// Where the folder that `m` shows lives in this namespace: the paths through other mounts
// of its file system that show more of it, nearest the file system's root first. Empty
// when `m` shows all of its file system, or no other mount here shows that folder.
std::vector<std::string> source_paths(const std::vector<Mount>& mounts, const Mount& m);

} // namespace ndf::cleanfd
