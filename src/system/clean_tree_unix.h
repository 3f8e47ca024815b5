#pragma once
// The walk below a root that has been checked: clean_tree_unix.cpp.
#include "system/clean_walk.h"

namespace ndf {

// Empties the folder `fd` (the root, already checked; the descriptor is taken) as far as the
// rules allow, the root itself staying. Independent subfolders may be walked by several
// threads; the counts, added to `counts` when the walk ends, are those of a serial walk.
// `root` is the root's text as given, the start of the largest files' paths.
void clean_tree(int fd, const std::string& root, const CleanOptions& options, CleanCounts& counts);

} // namespace ndf
