/*
 * Reads the Windows performance counter as raw ticks or as seconds. The normalized variants
 * subtract the counter value recorded in g_clock, so they count from its construction, and both
 * forms in seconds divide by the frequency recorded there.
 */
#include "corbel/system_time.h"

#include <platform/sync.h>

namespace {

struct ClockRecord {
    double ticksPerSecond = 1.0;
    LONGLONG start = 0;

    ClockRecord()
    {
        LARGE_INTEGER value{};
        // If the frequency cannot be read, the default of 1.0 stays as a non-zero divisor.
        if (QueryPerformanceFrequency(&value) && value.QuadPart > 0)
            ticksPerSecond = static_cast<double>(value.QuadPart);
        if (QueryPerformanceCounter(&value))
            start = value.QuadPart;
    }
};

// Set once when corbel is loaded; nothing changes it afterwards.
const ClockRecord g_clock;

} // namespace

LONGLONG KQGetSystemTicks()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

LONGLONG KQGetNormalizedSystemTicks()
{
    return KQGetSystemTicks() - g_clock.start;
}
double KQGetSystemTicksPerSec()
{
    return g_clock.ticksPerSecond;
}
double KQGetSystemTime()
{
    return static_cast<double>(KQGetSystemTicks()) / g_clock.ticksPerSecond;
}
double KQGetNormalizedSystemTime()
{
    return static_cast<double>(KQGetNormalizedSystemTicks()) / g_clock.ticksPerSecond;
}
