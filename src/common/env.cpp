#include "common/env.h"

// The platform halves of the snapshot and the folders it resolves are in env_unix.cpp and
// env_win.cpp.

namespace ndf {

QString EnvSnapshot::value_or(const QString& name, const QString& fallback) const {
    const QString v = vars.value(name);
    return v.isEmpty() ? fallback : v;
}

} // namespace ndf
