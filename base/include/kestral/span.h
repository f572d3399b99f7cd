// A half-open interval [start, stop) of doubles with the 1e-9 tolerance of
// CKQDouble. A span no longer than the tolerance (a point, an inverted span)
// is empty.
#pragma once

#include "kestral/tolerant_number.h"

class CKQSpan {
public:
    using ValueType = CKQDouble;

    static const CKQSpan Empty;        // [0, 0]
    static const CKQSpan Huge;         // [HugeNegative, HugePositive]
    static const CKQSpan HugePositive; // [0, HugePositive]
    static const CKQSpan HugeNegative; // [HugeNegative, 0]
    static const CKQSpan Day;          // [0, 86400]
    static const CKQSpan Days;         // [0, 172800]

    constexpr CKQSpan() = default;
    constexpr CKQSpan(double start, double stop) : m_start(start), m_stop(stop) {}

    CKQDouble& GetStart() { return m_start; }
    const CKQDouble& GetStart() const { return m_start; }
    CKQDouble& GetStop() { return m_stop; }
    const CKQDouble& GetStop() const { return m_stop; }
    // stop - start, not clamped.
    double GetDuration() const { return m_stop - m_start; }
    void SetStart(double start) { m_start = start; }
    void SetStop(double stop) { m_stop = stop; }
    void SetDuration(double duration) { m_stop = m_start + duration; }
    void SetSpan(double start, double stop)
    {
        m_start = start;
        m_stop = stop;
    }

    bool IsEmpty() const { return static_cast<double>(m_stop) - CKQDouble::Epsilon <= static_cast<double>(m_start); }
    bool IsNotEmpty() const { return !IsEmpty(); }
    bool Hit(double x) const;
    bool Overlap(const CKQSpan& other) const;
    // True when x lies inside, away from both bounds.
    bool SplitBy(double x) const;
    // Grows the span outwards onto the grid of 1/rate.
    void QuantizeInPlace(double rate);

    // The smallest span covering both, even across a gap.
    CKQSpan& operator|=(const CKQSpan& other);
    // The common part; spans that do not meet give an empty (possibly inverted) span.
    CKQSpan& operator&=(const CKQSpan& other);
    CKQSpan operator|(const CKQSpan& other) const { return CKQSpan(*this) |= other; }
    CKQSpan operator&(const CKQSpan& other) const { return CKQSpan(*this) &= other; }
    bool operator==(const CKQSpan& other) const
    {
        return m_start == static_cast<double>(other.m_start) && m_stop == static_cast<double>(other.m_stop);
    }
    bool operator!=(const CKQSpan& other) const { return !(*this == other); }
    CKQSpan& operator>>=(double offset);
    CKQSpan& operator<<=(double offset) { return *this >>= -offset; }
    CKQSpan operator>>(double offset) const { return CKQSpan(*this) >>= offset; }
    CKQSpan operator<<(double offset) const { return CKQSpan(*this) <<= offset; }

    // The two doubles, start then stop.
    operator double*() { return m_start; }
    operator const double*() const { return m_start; }

private:
    CKQDouble m_start;
    CKQDouble m_stop;
};
