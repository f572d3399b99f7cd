/*
 * Implements three two-component vectors, with double, float and LONG components, and the
 * conversions and arithmetic between them. The double and float classes are thin wrappers round
 * the shared templates at the top. The LONG class does its own arithmetic: fractions are cut off
 * towards zero when they enter it, and sums wrap at 32 bits. Where a LONG vector meets a float,
 * the binary operators return a float vector, while the in-place ones stay in LONG.
 */
#include <kestral/vector2.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Toward zero; out-of-range values saturate and a NaN gives 0 instead of an
// undefined conversion.
LONG Truncate(double v)
{
    // Must come before the range tests: every comparison with a NaN is false, so it would fall
    // through to the cast.
    if (std::isnan(v))
        return 0;
    // Both limits are exact as doubles, so whatever passes the two tests fits when truncated: 1.9
    // gives 1 and -1.9 gives -1.
    if (v >= 2147483647.0)
        return std::numeric_limits<LONG>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(v);
}

// Integer sums wrap as 32-bit arithmetic does instead of overflowing.
LONG Wrap(long long v)
{
    // The step through the unsigned type reduces the value modulo 2^32, which is well defined:
    // 2147483647 + 1 comes back as -2147483648.
    return static_cast<LONG>(static_cast<std::uint32_t>(v));
}

// The double and float vectors share their arithmetic; another vector's
// components are converted to the component type first.
template <typename V, typename O> V& AddTo(V& v, const O& o)
{
    using T = decltype(v.x);
    // A double holds any LONG exactly, but a float has 24 significant bits, so large LONG
    // components may be rounded here before they are added.
    v.x = v.x + static_cast<T>(o.x);
    v.y = v.y + static_cast<T>(o.y);
    return v;
}

template <typename V, typename O> V& SubtractFrom(V& v, const O& o)
{
    using T = decltype(v.x);
    v.x = v.x - static_cast<T>(o.x);
    v.y = v.y - static_cast<T>(o.y);
    return v;
}

// Takes the left vector by value, so the in-place helper changes this copy and the caller's
// operand stays as it was.
template <typename V, typename O> V Sum(V v, const O& o)
{
    return AddTo(v, o);
}

template <typename V, typename O> V Difference(V v, const O& o)
{
    return SubtractFrom(v, o);
}

// Works component by component without clearing anything first, so assigning a vector to itself
// leaves it unchanged.
template <typename V, typename O> V& AssignFrom(V& v, const O& o)
{
    using T = decltype(v.x);
    v.x = static_cast<T>(o.x);
    v.y = static_cast<T>(o.y);
    return v;
}

} // namespace

// clang-format off
// --- qbILVector2d ----------------------------------------------------------------

const char qbILVector2d::mClassName[] = "vemtVector2d";

// Init does the zeroing, so calling it later resets a vector to its freshly constructed state.
qbILVector2d::qbILVector2d() { Init(); }
qbILVector2d::qbILVector2d(double x_, double y_) : x(x_), y(y_) {}
qbILVector2d::qbILVector2d(const qbILVector2d& other) : x(other.x), y(other.y) {}
qbILVector2d::~qbILVector2d() { Trash(); }
// The copy is independent of this object, and the caller owns it through the returned pointer.
std::unique_ptr<qbILVector2d> qbILVector2d::Clone() const { return std::make_unique<qbILVector2d>(*this); }
void qbILVector2d::Copy(const qbILVector2d& other) { AssignFrom(*this, other); }
qbILVector2d& qbILVector2d::operator=(const qbILVector2d& other) { return AssignFrom(*this, other); }
// One number fills both components; the temporary vector lets the shared helper do the work.
qbILVector2d& qbILVector2d::operator=(double both) { return AssignFrom(*this, qbILVector2d(both, both)); }
qbILVector2d& qbILVector2d::operator=(const qbILVector2l& other) { return AssignFrom(*this, other); }
qbILVector2d& qbILVector2d::operator=(const qbILVector2f& other) { return AssignFrom(*this, other); }
// The in-place operators return the vector itself, so calls can be chained.
qbILVector2d& qbILVector2d::operator+=(const qbILVector2d& o) { return AddTo(*this, o); }
qbILVector2d& qbILVector2d::operator-=(const qbILVector2d& o) { return SubtractFrom(*this, o); }
qbILVector2d& qbILVector2d::operator+=(const qbILVector2l& o) { return AddTo(*this, o); }
qbILVector2d& qbILVector2d::operator-=(const qbILVector2l& o) { return SubtractFrom(*this, o); }
qbILVector2d qbILVector2d::operator+(const qbILVector2d& o) const { return Sum(*this, o); }
qbILVector2d qbILVector2d::operator-(const qbILVector2d& o) const { return Difference(*this, o); }
qbILVector2d qbILVector2d::operator+(const qbILVector2l& o) const { return Sum(*this, o); }
qbILVector2d qbILVector2d::operator-(const qbILVector2l& o) const { return Difference(*this, o); }
qbILVector2d qbILVector2d::operator*(double s) const { return {x * s, y * s}; }
// The operand type selects the meaning of *: a number scales the vector, while another vector
// gives the dot product, so (1, 2) * (3, 4) is 3 + 8 = 11.
double qbILVector2d::operator*(const qbILVector2d& o) const { return x * o.x + y * o.y; }
// There is no range check: index 0 is x and every other value, negative ones included, is y. The
// reference allows writing through the index.
double& qbILVector2d::operator[](int i) { return i == 0 ? x : y; }
const double& qbILVector2d::operator[](int i) const { return i == 0 ? x : y; }
void qbILVector2d::Init() { x = y = 0; }
void qbILVector2d::Trash() {}
// Returns the static string defined above, which differs from the C++ class name. The caller must
// not free it.
const char* qbILVector2d::GetIlClassName() const { return mClassName; }
// The z component of the three-dimensional cross product. It is 1 for (1, 0) and (0, 1), -1 with
// the operands swapped, and 0 for parallel vectors.
double qbILVector2d::CrossProduct(const qbILVector2d& o) const { return x * o.y - o.x * y; }

// --- qbILVector2f ----------------------------------------------------------------

const char qbILVector2f::mClassName[] = "vemtVector2f";

qbILVector2f::qbILVector2f() { Init(); }
qbILVector2f::qbILVector2f(float x_, float y_) : x(x_), y(y_) {}
qbILVector2f::qbILVector2f(const qbILVector2f& other) : x(other.x), y(other.y) {}
qbILVector2f::~qbILVector2f() { Trash(); }
std::unique_ptr<qbILVector2f> qbILVector2f::Clone() const { return std::make_unique<qbILVector2f>(*this); }
void qbILVector2f::Copy(const qbILVector2f& other) { AssignFrom(*this, other); }
qbILVector2f& qbILVector2f::operator=(const qbILVector2f& other) { return AssignFrom(*this, other); }
qbILVector2f& qbILVector2f::operator=(float both) { return AssignFrom(*this, qbILVector2f(both, both)); }
qbILVector2f& qbILVector2f::operator=(const qbILVector2l& other) { return AssignFrom(*this, other); }
// Narrows each component to float, so digits beyond float precision are lost; the opposite
// assignment, from float to double, is exact.
qbILVector2f& qbILVector2f::operator=(const qbILVector2d& other) { return AssignFrom(*this, other); }
qbILVector2f& qbILVector2f::operator+=(const qbILVector2f& o) { return AddTo(*this, o); }
qbILVector2f& qbILVector2f::operator-=(const qbILVector2f& o) { return SubtractFrom(*this, o); }
qbILVector2f& qbILVector2f::operator+=(const qbILVector2l& o) { return AddTo(*this, o); }
qbILVector2f& qbILVector2f::operator-=(const qbILVector2l& o) { return SubtractFrom(*this, o); }
qbILVector2f qbILVector2f::operator+(const qbILVector2f& o) const { return Sum(*this, o); }
qbILVector2f qbILVector2f::operator-(const qbILVector2f& o) const { return Difference(*this, o); }
// The LONG operand is converted to float first, and the sum stays in float without any truncation.
qbILVector2f qbILVector2f::operator+(const qbILVector2l& o) const { return Sum(*this, o); }
qbILVector2f qbILVector2f::operator-(const qbILVector2l& o) const { return Difference(*this, o); }
qbILVector2f qbILVector2f::operator*(float s) const { return {x * s, y * s}; }
float qbILVector2f::operator*(const qbILVector2f& o) const { return x * o.x + y * o.y; }
float& qbILVector2f::operator[](int i) { return i == 0 ? x : y; }
const float& qbILVector2f::operator[](int i) const { return i == 0 ? x : y; }
void qbILVector2f::Init() { x = y = 0; }
void qbILVector2f::Trash() {}
const char* qbILVector2f::GetIlClassName() const { return mClassName; }
// clang-format on

// --- qbILVector2l ----------------------------------------------------------------

const char qbILVector2l::mClassName[] = "vemtVector2l";

qbILVector2l::qbILVector2l()
{
    Init();
}
qbILVector2l::qbILVector2l(LONG x_, LONG y_) : x(x_), y(y_)
{
}
qbILVector2l::qbILVector2l(const qbILVector2l& other) : x(other.x), y(other.y)
{
}
qbILVector2l::~qbILVector2l()
{
    Trash();
}
std::unique_ptr<qbILVector2l> qbILVector2l::Clone() const
{
    return std::make_unique<qbILVector2l>(*this);
}

void qbILVector2l::Copy(const qbILVector2l& other)
{
    x = other.x;
    y = other.y;
}

qbILVector2l& qbILVector2l::operator=(const qbILVector2l& other)
{
    Copy(other);
    return *this;
}

// Sets both components to the same truncated number: 2.7 gives (2, 2), and a NaN gives (0, 0).
qbILVector2l& qbILVector2l::operator=(const float& both)
{
    x = y = Truncate(both);
    return *this;
}

// Out-of-range components saturate here, whereas the integer sums below wrap.
qbILVector2l& qbILVector2l::operator=(const qbILVector2f& other)
{
    x = Truncate(other.x);
    y = Truncate(other.y);
    return *this;
}

qbILVector2l& qbILVector2l::operator=(const qbILVector2d& other)
{
    x = Truncate(other.x);
    y = Truncate(other.y);
    return *this;
}

qbILVector2l& qbILVector2l::operator+=(const qbILVector2l& o)
{
    // Widening one operand first makes the addition 64-bit, where two LONG values cannot overflow;
    // Wrap then brings the sum back to 32 bits.
    x = Wrap(static_cast<long long>(x) + o.x);
    y = Wrap(static_cast<long long>(y) + o.y);
    return *this;
}

qbILVector2l& qbILVector2l::operator-=(const qbILVector2l& o)
{
    x = Wrap(static_cast<long long>(x) - o.x);
    y = Wrap(static_cast<long long>(y) - o.y);
    return *this;
}

qbILVector2l& qbILVector2l::operator+=(const qbILVector2f& o)
{
    // The operand is truncated before the addition, not the sum after it. Adding -0.9 to 5
    // therefore leaves 5, where truncating 4.1 would give 4.
    return *this += qbILVector2l(Truncate(o.x), Truncate(o.y));
}
qbILVector2l& qbILVector2l::operator-=(const qbILVector2f& o)
{
    return *this -= qbILVector2l(Truncate(o.x), Truncate(o.y));
}

qbILVector2l qbILVector2l::operator+(const qbILVector2l& o) const
{
    qbILVector2l r(*this);
    return r += o;
}

qbILVector2l qbILVector2l::operator-(const qbILVector2l& o) const
{
    qbILVector2l r(*this);
    return r -= o;
}

// Keeps the fraction, unlike += with the same operand: 1 + 0.9 is 1.9 here, but 1 += 0.9 stays 1.
qbILVector2f qbILVector2l::operator+(const qbILVector2f& o) const
{
    return {static_cast<float>(x) + o.x, static_cast<float>(y) + o.y};
}

qbILVector2f qbILVector2l::operator-(const qbILVector2f& o) const
{
    return {static_cast<float>(x) - o.x, static_cast<float>(y) - o.y};
}

// Returns a float vector so that fractions survive: 3 scaled by 0.5 is 1.5. Assigning the result
// back to a LONG vector truncates it to 1.
qbILVector2f qbILVector2l::operator*(float s) const
{
    return {static_cast<float>(x) * s, static_cast<float>(y) * s};
}

float qbILVector2l::operator*(const qbILVector2l& o) const
{
    // The products are formed in 64 bits, since 100000 * 100000 is already beyond 32. The float
    // result then keeps only about seven significant digits.
    return static_cast<float>(static_cast<long long>(x) * o.x + static_cast<long long>(y) * o.y);
}

BOOL qbILVector2l::operator==(const qbILVector2l& o) const
{
    return x == o.x && y == o.y;
}
qbILVector2l qbILVector2l::operator-() const
{
    // The minimum has no positive counterpart in 32 bits: negating -2147483648 gives 2147483648,
    // which wraps back to -2147483648.
    return {Wrap(-static_cast<long long>(x)), Wrap(-static_cast<long long>(y))};
}
LONG& qbILVector2l::operator[](int i)
{
    return i == 0 ? x : y;
}
const LONG& qbILVector2l::operator[](int i) const
{
    return i == 0 ? x : y;
}
void qbILVector2l::Init()
{
    x = y = 0;
}
void qbILVector2l::Trash()
{
}
const char* qbILVector2l::GetIlClassName() const
{
    return mClassName;
}

// Lets the factor stand on the left; the result is the same float vector as with the member
// operator.
qbILVector2f operator*(float scale, const qbILVector2l& v)
{
    return v * scale;
}
