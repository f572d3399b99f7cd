// The HAL's time base over the system tick counter: elapsed time since a
// start moment, with two slots its owner keeps its own values in.
#pragma once

#include <platform/wintypes.h>

namespace fennix {

class CFENNIXClock {
public:
    // Reads the tick rate once and starts now.
    CFENNIXClock();
    virtual ~CFENNIXClock() = default;
    CFENNIXClock(const CFENNIXClock&) = default;
    CFENNIXClock& operator=(const CFENNIXClock&) = default;

    void Restart();
    // A cleared clock measures from tick 0: owners test IsStarted first.
    void Clear() { m_start = 0; }
    bool IsStarted() const { return m_start != 0; }
    LONGLONG ElapsedTicks() const;
    double ElapsedMilliseconds() const;

    LONGLONG TicksPerSecond() const { return m_ticksPerSecond; }
    LONGLONG Start() const { return m_start; }
    // Owners that restore a moment write the start directly.
    void SetStart(LONGLONG ticks) { m_start = ticks; }

    // The owner's slots: the control keeps the preroll (ticks) and the record
    // length (frames) here.
    double m_ownerValue = 0;
    LONGLONG m_ownerCount = 0;

private:
    LONGLONG m_ticksPerSecond;
    LONGLONG m_start;
};

} // namespace fennix
