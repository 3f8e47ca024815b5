/*
 * Reports the file as private without touching the descriptor.
 */
#include "common/private_file.h"

namespace ndf {

Privacy make_private(int) {
    Privacy p;
    p.made_private = true;
    return p;
}

} // namespace ndf
