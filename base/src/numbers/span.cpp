/*
 * Defines the shared number and span constants and the arithmetic of CKQSpan, a start and a stop
 * held as doubles. The tests and set operations treat bounds closer than kEps as equal, so
 * rounding noise neither creates nor hides a gap.
 */
#include "kestral/span.h"

#include <cfloat>
#include <cmath>
#include <limits>

// Constant-initialised, so that static initialisers anywhere may read them.
constinit const CKQFloat CKQFloat::Zero{0.0f};
constinit const CKQFloat CKQFloat::Undefined{std::numeric_limits<float>::quiet_NaN()};
constinit const CKQDouble CKQDouble::Zero{0.0};
constinit const CKQDouble CKQDouble::Undefined{std::numeric_limits<double>::quiet_NaN()};
constinit const CKQDouble CKQDouble::HugePositive{static_cast<double>(FLT_MAX)};
constinit const CKQDouble CKQDouble::HugeNegative{-static_cast<double>(FLT_MAX)};
constinit const CKQDouble CKQDouble::Day{86400.0};

constinit const CKQSpan CKQSpan::Empty{0.0, 0.0};
constinit const CKQSpan CKQSpan::Huge{-static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)};
constinit const CKQSpan CKQSpan::HugePositive{0.0, static_cast<double>(FLT_MAX)};
constinit const CKQSpan CKQSpan::HugeNegative{-static_cast<double>(FLT_MAX), 0.0};
constinit const CKQSpan CKQSpan::Day{0.0, 86400.0};
// Twice the length of CKQSpan::Day.
constinit const CKQSpan CKQSpan::Days{0.0, 172800.0};

namespace {
constexpr double kEps = CKQDouble::Epsilon;
}

// Bounds as plain doubles: the spans write their tolerance out explicitly, and
// CKQDouble's own comparisons would add it a second time.
bool CKQSpan::Hit(double x) const
{
    // x is shifted by kEps at both ends, so with [0, 1) and [1, 2) a value a hair below 1 belongs
    // to the second span only.
    const double start = m_start, stop = m_stop;
    return start <= x + kEps && x + kEps < stop;
}

bool CKQSpan::Overlap(const CKQSpan& other) const
{
    // Spans that merely touch do not overlap: for [0, 1] and [1, 2], 1 > 1 + kEps is false.
    const double start = m_start, stop = m_stop, otherStart = other.m_start, otherStop = other.m_stop;
    return IsNotEmpty() && other.IsNotEmpty() && start < otherStop - kEps && stop > otherStart + kEps;
}

bool CKQSpan::SplitBy(double x) const
{
    const double start = m_start, stop = m_stop;
    return x - kEps > start && x + kEps < stop;
}

void CKQSpan::QuantizeInPlace(double rate)
{
    // Rounds outwards to multiples of 1/rate, which must not be zero: at rate 25, [0.5, 1.01]
    // becomes 12/25 to 26/25, or [0.48, 1.04]. kEps keeps a bound already on the grid from
    // slipping a whole step.
    const double start = m_start, stop = m_stop;
    m_start = std::floor(start * rate + kEps) / rate;
    m_stop = std::ceil(stop * rate - kEps) / rate;
}

CKQSpan& CKQSpan::operator|=(const CKQSpan& other)
{
    if (IsEmpty()) {
        *this = other;
        return *this;
    }
    if (other.IsEmpty())
        return *this;
    // The result also covers any gap: [0, 1] and [3, 4] give [0, 4].
    const double start = m_start, stop = m_stop, otherStart = other.m_start, otherStop = other.m_stop;
    if (otherStart < start - kEps)
        m_start = otherStart;
    if (stop + kEps < otherStop)
        m_stop = otherStop;
    return *this;
}

CKQSpan& CKQSpan::operator&=(const CKQSpan& other)
{
    if (other.IsEmpty()) {
        // Collapses at this span's own start; the position of the empty one is ignored.
        m_stop = m_start;
        return *this;
    }
    if (IsEmpty())
        return *this;
    const double start = m_start, stop = m_stop, otherStart = other.m_start, otherStop = other.m_stop;
    if (otherStart > start + kEps)
        m_start = otherStart;
    if (stop - kEps > otherStop)
        m_stop = otherStop;
    return *this;
}

CKQSpan& CKQSpan::operator>>=(double offset)
{
    m_start += offset;
    m_stop += offset;
    return *this;
}
