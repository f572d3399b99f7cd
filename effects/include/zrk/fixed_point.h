#pragma once

// The two numeric rules of the colour code: how a signed value is shifted
// right and how a double is stored into an integer.

#include <cmath>
#include <cstdint>
#include <limits>

// Shifts right with the sign kept (rounds towards minus infinity); C++20
// defines >> on negative values as exactly this arithmetic shift.
constexpr std::int64_t zrkShiftRight(std::int64_t value, int shift)
{
    return value >> shift;
}

// Truncates towards zero into T, saturating at T's bounds; NaN gives 0.
template <typename T> constexpr T zrkSaturate(double value)
{
    if (std::isnan(value))
        return T(0);
    if (value <= static_cast<double>(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    if (value >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// Rounds half away from zero, then saturates as above.
template <typename T> constexpr T zrkRound(double value)
{
    return zrkSaturate<T>(value >= 0.0 ? value + 0.5 : value - 0.5);
}
