// How many processors the calling thread may run on.
#pragma once

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

// The processors the calling thread may run on: its affinity, which taskset or a
// container's cpuset narrows where the machine's count would overstate them; the
// processors online when the affinity cannot be read. At least 1. Inline, so that
// plug-ins that link no library of ours can ask too.
inline unsigned ProcessorsWeMayRunOn()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace platform
