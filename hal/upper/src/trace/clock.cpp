// The clock reads the tick rate once, at construction, so that a long-lived
// owner never mixes two rates in one measurement.
#include <fennix/clock.h>

#include <corbel/system_time.h>

namespace fennix {

CFENNIXClock::CFENNIXClock()
    : m_ticksPerSecond(static_cast<LONGLONG>(KQGetSystemTicksPerSec())), m_start(KQGetSystemTicks())
{
}

void CFENNIXClock::Restart()
{
    m_start = KQGetSystemTicks();
}

LONGLONG CFENNIXClock::ElapsedTicks() const
{
    return KQGetSystemTicks() - m_start;
}

double CFENNIXClock::ElapsedMilliseconds() const
{
    if (m_ticksPerSecond == 0)
        return 0;
    const long double ticks = static_cast<long double>(KQGetSystemTicks() - m_start);
    return static_cast<double>(ticks * 1000.0L / static_cast<long double>(m_ticksPerSecond));
}

} // namespace fennix
