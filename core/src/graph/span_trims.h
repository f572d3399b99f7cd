// The trims of a span of time, shared by every class that stores one.
#pragma once

// The start moves by `delta` while the end stays put, never past the end (also
// when either value is NaN).
inline void KQTrimSpanStart(double& start, double& duration, double delta)
{
    if (duration > delta) {
        start += delta;
        duration -= delta;
    } else {
        start += duration;
        duration = 0.0;
    }
}

// The end moves by `delta`, never before the start (also for NaN).
inline void KQTrimSpanEnd(double& duration, double delta)
{
    if (delta > -duration)
        duration += delta;
    else
        duration = 0.0;
}
