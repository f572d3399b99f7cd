// Numbers that compare and round with a fixed tolerance of 1e-9, so that
// floating-point noise on a continuous axis (seconds, pixels, parameter
// values) makes no false inequalities. A value that is not finite is
// undefined: never equal, less or greater, but always less-or-equal and
// greater-or-equal.
#pragma once

#include <cmath>

namespace kestral::detail {

// The behaviour CKQFloat and CKQDouble share; Self is the derived class.
template <class Self, class T> class TolerantNumber {
public:
    static constexpr T Epsilon = static_cast<T>(1e-9);

    bool IsUndefined() const { return !std::isfinite(m_value); }
    bool IsNotUndefined() const { return std::isfinite(m_value); }

    // The tolerance is added first, so a value just under a whole number counts as that number:
    // 2.9999999995 in double becomes 3, not 2.
    Self Floor() const { return Self(std::floor(m_value + Epsilon)); }
    // Mirrors Floor by subtracting the tolerance, so 3.0000000005 in double stays 3 and does not
    // climb to 4.
    Self Ceil() const { return Self(std::ceil(m_value - Epsilon)); }
    // Halves go away from zero, 2.5 to 3 and -2.5 to -3, and no tolerance is applied. Zero and NaN
    // fail both tests and come back unchanged.
    Self Round() const
    {
        if (m_value > 0)
            return Self(std::floor(m_value + static_cast<T>(0.5)));
        if (m_value < 0)
            return Self(std::ceil(m_value - static_cast<T>(0.5)));
        return Self(m_value);
    }

    operator T() const { return m_value; }
    operator T*() { return &m_value; }
    operator const T*() const { return &m_value; }

    Self operator+(T x) const { return Self(m_value + x); }
    Self operator-(T x) const { return Self(m_value - x); }
    Self operator*(T x) const { return Self(m_value * x); }
    Self operator/(T x) const { return Self(m_value / x); }
    Self& operator+=(T x) { return Assign(m_value + x); }
    Self& operator-=(T x) { return Assign(m_value - x); }
    Self& operator*=(T x) { return Assign(m_value * x); }
    Self& operator/=(T x) { return Assign(m_value / x); }
    Self operator-() const { return Self(-m_value); }
    Self& operator++() { return Assign(m_value + 1); }
    Self& operator--() { return Assign(m_value - 1); }
    Self operator++(int)
    {
        Self before(m_value);
        m_value += 1;
        return before;
    }
    Self operator--(int)
    {
        Self before(m_value);
        m_value -= 1;
        return before;
    }

    // The difference of two equal infinities is NaN, so they compare unequal. Equality within a
    // tolerance is not transitive: 0 equals 0.8e-9 and that equals 1.6e-9, yet 0 and 1.6e-9
    // differ. Do not use it for hashing or as a sort key.
    bool operator==(T x) const
    {
        const T difference = m_value - x;
        return std::fabs(difference) <= Epsilon;
    }
    bool operator!=(T x) const { return !(*this == x); }
    // Strict order needs a gap wider than the tolerance: 1.0 is not less than 1.0000000005,
    // because the bound is 0.9999999995.
    bool operator<(T x) const
    {
        const T bound = x - Epsilon;
        return m_value < bound;
    }
    bool operator>(T x) const
    {
        const T bound = x + Epsilon;
        return m_value > bound;
    }
    // Defined as the negation of greater-than, which makes it true for NaN. Both this and >= can
    // therefore hold while == is false, so equality must not be derived from the pair.
    bool operator<=(T x) const { return !(*this > x); }
    bool operator>=(T x) const { return !(*this < x); }

protected:
    constexpr TolerantNumber() = default;
    constexpr explicit TolerantNumber(T value) : m_value(value) {}

    T m_value = 0;

private:
    // The downcast is valid only because Self derives from this very instantiation; a class that
    // passes some other type as Self would make it undefined behaviour.
    Self& Assign(T value)
    {
        m_value = value;
        return static_cast<Self&>(*this);
    }
};

} // namespace kestral::detail

class CKQFloat : public kestral::detail::TolerantNumber<CKQFloat, float> {
public:
    static const CKQFloat Zero;
    static const CKQFloat Undefined;

    constexpr CKQFloat() = default;
    constexpr CKQFloat(float value) : TolerantNumber(value) {}
    CKQFloat& operator=(float value)
    {
        m_value = value;
        return *this;
    }
};

class CKQDouble : public kestral::detail::TolerantNumber<CKQDouble, double> {
public:
    static const CKQDouble Zero;
    static const CKQDouble Undefined;
    static const CKQDouble HugePositive;
    static const CKQDouble HugeNegative;
    static const CKQDouble Day;

    constexpr CKQDouble() = default;
    constexpr CKQDouble(double value) : TolerantNumber(value) {}
    // The value rounded to `decimals` places (RoundToNthDecimal).
    CKQDouble(double value, int decimals) : TolerantNumber(CKQDouble(value).RoundToNthDecimal(decimals)) {}
    CKQDouble& operator=(double value)
    {
        m_value = value;
        return *this;
    }

    // Halves round upwards, also for negative values; 0 stays 0.
    CKQDouble RoundToNthDecimal(int decimals) const
    {
        // This test is exact, not tolerant. It keeps the sign of a negative zero and avoids zero
        // times infinity, which is NaN, when the power of ten overflows.
        if (m_value == 0)
            return CKQDouble(m_value);
        // With one decimal, -1.25 scales to -12.5, floors to -12 after the half is added, and
        // returns as about -1.2, whereas Round takes halves away from zero. Negative counts round
        // left of the point: 1260 with -2 gives 1300.
        return CKQDouble(std::floor(m_value * std::pow(10.0, decimals) + 0.5) * std::pow(10.0, -decimals));
    }
};
