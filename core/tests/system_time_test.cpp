#include <corbel/system_time.h>

#include <platform/sync.h>

#include <gtest/gtest.h>

namespace {

TEST(SystemTime, CountsFromLoadInTheCountersUnits)
{
    LARGE_INTEGER frequency{}, before{}, after{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_DOUBLE_EQ(KQGetSystemTicksPerSec(), static_cast<double>(frequency.QuadPart));

    QueryPerformanceCounter(&before);
    const LONGLONG ticks = KQGetSystemTicks();
    const LONGLONG normalized = KQGetNormalizedSystemTicks();
    QueryPerformanceCounter(&after);
    EXPECT_GE(ticks, before.QuadPart);
    EXPECT_LE(ticks, after.QuadPart);
    // Counted from the load of the library, which came before this test.
    EXPECT_GT(normalized, 0);
    EXPECT_LT(normalized, ticks);
    EXPECT_GE(KQGetNormalizedSystemTicks(), normalized);

    const double seconds = KQGetSystemTime();
    EXPECT_NEAR(seconds, static_cast<double>(KQGetSystemTicks()) / KQGetSystemTicksPerSec(), 1.0);
    const double sinceLoad = KQGetNormalizedSystemTime();
    EXPECT_GT(sinceLoad, 0.0);
    EXPECT_LT(sinceLoad, seconds);
    EXPECT_LE(sinceLoad, KQGetNormalizedSystemTime());
}

} // namespace
