#pragma once
// How many threads the cleaner may usefully run: the cores this process may run on (its
// affinity mask), which hardware_concurrency does not tell under taskset or a cgroup.
#include <sched.h>

#include <thread>

namespace ndf::cleanfd {

inline unsigned allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

} // namespace ndf::cleanfd
