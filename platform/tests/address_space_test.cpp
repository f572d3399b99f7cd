#include <platform/address_space.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The bytes the process has mapped, as the kernel holds them against its limit.
unsigned long long MappedBytes()
{
    unsigned long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// A reservation takes what the limit on the address space leaves less what a
// run keeps free; without a limit it is held to nothing but its own size.
TEST(AddressSpace, ReservationsTakeWhatTheLimitLeavesBesideTheRun)
{
    EXPECT_EQ(platform::ReservableOf(0), 0u);
    EXPECT_EQ(platform::ReservableOf(platform::kAddressSpaceARunKeeps), 0u);
    EXPECT_EQ(platform::ReservableOf(platform::kAddressSpaceARunKeeps + 4096), 4096u);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    if (limit.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(platform::AddressSpaceLeft(), std::numeric_limits<std::uint64_t>::max());
    }
    // In a child whose limit lies 96 MB, then 2 GB, above what it has mapped.
    for (const unsigned long long above : {96ull << 20, 2048ull << 20}) {
        SCOPED_TRACE(above);
        const auto child = [above] {
            const rlimit limited{MappedBytes() + above, RLIM_INFINITY};
            if (setrlimit(RLIMIT_AS, &limited) != 0)
                std::_Exit(1);
            // What the child maps meanwhile (its reads of the figures) stays below 32 MB.
            const std::uint64_t left = platform::AddressSpaceLeft();
            if (left > above || left + (32u << 20) < above)
                std::_Exit(2);
            const std::uint64_t reservable = platform::ReservableAddressSpace();
            const std::uint64_t most = platform::ReservableOf(above);
            std::_Exit(reservable <= most && reservable + (32u << 20) >= most ? 0 : 3);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
