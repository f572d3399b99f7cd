#include <platform/address_space.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <malloc.h>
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

void FitTheHeapsToTheAddressSpace()
{
    // The address space a heap of the allocator reserves for a thread.
    constexpr std::uint64_t kHeapBytes = 64ull << 20;
    const std::uint64_t left = AddressSpaceLeft();
    if (left == std::numeric_limits<std::uint64_t>::max())
        return;
    // The first heap is the program's own and reserves nothing more.
    const std::uint64_t heaps = 1 + ReservableOf(left) / kHeapBytes;
    ::mallopt(M_ARENA_MAX, static_cast<int>(std::min<std::uint64_t>(heaps, std::numeric_limits<int>::max())));
}

} // namespace platform
