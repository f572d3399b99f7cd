#include "run_limits.h"

#include <cstdio>

#include <sys/resource.h>

namespace TovalineConsole {
namespace {

// The registry, the plug-ins' libraries while they load, a source and its
// reader, the outputs with their partial and lock files: a small run needs about
// 20, so this leaves room.
constexpr rlim_t kDescriptorsARunNeeds = 64;

} // namespace

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < kDescriptorsARunNeeds && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
}

bool TakeEnoughDescriptors()
{
    RaiseDescriptorLimit();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kDescriptorsARunNeeds)
        return true;
    std::fprintf(stderr,
                 " Too many open files: the process may open %llu files at once (ulimit -n), and a run needs %llu.\n",
                 static_cast<unsigned long long>(limit.rlim_cur),
                 static_cast<unsigned long long>(kDescriptorsARunNeeds));
    return false;
}

} // namespace TovalineConsole
