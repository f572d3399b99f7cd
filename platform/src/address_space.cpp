#include <platform/address_space.h>

#include <cstdio>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

std::uint64_t AddressSpaceLeft()
{
    constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    // The kernel holds the limit against the pages mapped, the first figure of statm.
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return kUnlimited;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    const long pageBytes = ::sysconf(_SC_PAGESIZE);
    if (!read || pageBytes <= 0)
        return kUnlimited;
    const std::uint64_t mapped = pages * static_cast<std::uint64_t>(pageBytes);
    const std::uint64_t most = limit.rlim_cur;
    return mapped < most ? most - mapped : 0;
}

} // namespace platform
