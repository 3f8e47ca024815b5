#include "common/private_dirs.h"

namespace ndf {

// The profile's ACLs already keep other users out of the data folder: nothing to narrow.
int prepare_private_file(const std::string&) {
    return 0;
}
void narrow_private_file(const std::string&) {
}

} // namespace ndf
