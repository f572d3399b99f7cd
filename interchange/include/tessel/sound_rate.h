// The sample rates sound files hold. A rate outside them is a damaged field: a
// reader refuses it where it reads the header, and no writer puts it in a file.
#pragma once

namespace HJ {

constexpr double kLowestSoundRate = 8000.0;
constexpr double kHighestSoundRate = 768000.0;

// False also for a rate that is no number.
constexpr bool IsSoundSampleRate(double hz)
{
    return hz >= kLowestSoundRate && hz <= kHighestSoundRate;
}

// A rate given as a ratio, whose denominator must be positive.
constexpr bool IsSoundSampleRate(long long numerator, long long denominator)
{
    return denominator > 0 && IsSoundSampleRate(static_cast<double>(numerator) / static_cast<double>(denominator));
}

} // namespace HJ
