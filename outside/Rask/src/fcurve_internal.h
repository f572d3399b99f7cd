// Rules the curve sources share.
#pragma once

#include <rask/fcurve.h>

#include <cstdint>

namespace rask_detail {

// Key times closer than this are one key.
inline constexpr double kSameTime = 1e-9;

// The constraints that compute a key's handles; a key follows one at a time.
inline constexpr std::uint32_t kTangentModes =
    RaskBaseFCurve::FlatTangents | RaskBaseFCurve::LinearTangents | RaskBaseFCurve::SmoothTangents;

// Whether a key parameter lies in [low, high], each end left out when its flag is set.
inline bool InRange(double t, double low, double high, int excludeLow, int excludeHigh)
{
    const bool aboveLow = excludeLow ? t > low : t >= low;
    const bool belowHigh = excludeHigh ? t < high : t <= high;
    return aboveLow && belowHigh;
}

} // namespace rask_detail
