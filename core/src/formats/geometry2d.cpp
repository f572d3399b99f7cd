/*
 * Implements arithmetic, tolerant comparison and box editing for 2D points, sizes and boxes held
 * as plain structs. A box is stored as its lower left position and its size, so moving the left or
 * bottom edge must also correct the size to keep the opposite edge in place. Sizes may turn
 * negative during editing, and Normalize restores the positive form without moving the area. The
 * compound operations change the object itself, while the binary operators apply them to a copy.
 * Equality and emptiness share one tolerance, but hit and overlap tests compare exactly.
 */
#include <corbel/geometry2d.h>

#include <cmath>

namespace {

// The tolerance is absolute, so it does not grow with the coordinates. It is also the largest
// width or height that still counts as empty.
constexpr double kGeometryEpsilon = 1e-7;

bool NearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= kGeometryEpsilon;
}

bool BoxIsEmpty(const tagKQBOX2D& b)
{
    // Written as "not greater" so that a NaN size counts as empty.
    return !(b.size.cx > kGeometryEpsilon) || !(b.size.cy > kGeometryEpsilon);
}

} // namespace

// Returns the argument and not this object, so the result is valid only as long as p is.
const tagKQPOINT2D& CKQPoint2d::operator=(const tagKQPOINT2D& p)
{
    m = p;
    return p;
}

CKQPoint2d& CKQPoint2d::operator+=(const tagKQPOINT2D& p)
{
    m.x += p.x;
    m.y += p.y;
    return *this;
}

CKQPoint2d& CKQPoint2d::operator+=(const tagKQSIZE2D& s)
{
    m.x += s.cx;
    m.y += s.cy;
    return *this;
}

CKQPoint2d& CKQPoint2d::operator-=(const tagKQPOINT2D& p)
{
    m.x -= p.x;
    m.y -= p.y;
    return *this;
}

CKQPoint2d& CKQPoint2d::operator-=(const tagKQSIZE2D& s)
{
    m.x -= s.cx;
    m.y -= s.cy;
    return *this;
}

BOOL CKQPoint2d::operator==(const tagKQPOINT2D& p) const
{
    return NearlyEqual(m.x, p.x) && NearlyEqual(m.y, p.y);
}

const tagKQSIZE2D& CKQSize2d::operator=(const tagKQSIZE2D& s)
{
    m = s;
    return s;
}

CKQSize2d& CKQSize2d::operator+=(const tagKQSIZE2D& s)
{
    m.cx += s.cx;
    m.cy += s.cy;
    return *this;
}

CKQSize2d& CKQSize2d::operator-=(const tagKQSIZE2D& s)
{
    m.cx -= s.cx;
    m.cy -= s.cy;
    return *this;
}

BOOL CKQSize2d::operator==(const tagKQSIZE2D& s) const
{
    return NearlyEqual(m.cx, s.cx) && NearlyEqual(m.cy, s.cy);
}

// Takes the smaller extent on each axis, so {4, 9} with {6, 5} gives {4, 5}. The pointer must not
// be null.
CKQSize2d& CKQSize2d::Intersect(const tagKQSIZE2D* s)
{
    if (s->cx < m.cx)
        m.cx = s->cx;
    if (s->cy < m.cy)
        m.cy = s->cy;
    return *this;
}

CKQSize2d CKQSize2d::operator&(const tagKQSIZE2D& s) const
{
    CKQSize2d copy(*this);
    return copy.Intersect(&s);
}

const tagKQBOX2D& CKQBox2d::operator=(const tagKQBOX2D& b)
{
    m = b;
    return b;
}

// Any two opposite corners will do. Corners (5, 1) and (2, 4) first give the size (-3, 3), and
// Normalize turns that into position (2, 1) and size (3, 3).
void CKQBox2d::FromCorners(const tagKQPOINT2D& a, const tagKQPOINT2D& b)
{
    m.pos = a;
    m.size = {b.x - a.x, b.y - a.y};
    Normalize();
}

void CKQBox2d::SetLeft(double l)
{
    // The size is corrected before the position is overwritten, because it needs the old left
    // edge. Position 2 and width 3 with a new left of 1 give width 4, and the right edge stays at
    // 5. A left edge beyond the right one gives a negative width.
    m.size.cx = m.pos.x - l + m.size.cx;
    m.pos.x = l;
}

void CKQBox2d::SetBottom(double b)
{
    m.size.cy = m.pos.y - b + m.size.cy;
    m.pos.y = b;
}

void CKQBox2d::SetLowerLeft(const tagKQPOINT2D& p)
{
    SetLeft(p.x);
    SetBottom(p.y);
}

void CKQBox2d::SetUpperLeft(const tagKQPOINT2D& p)
{
    SetLeft(p.x);
    SetTop(p.y);
}

void CKQBox2d::SetLowerRight(const tagKQPOINT2D& p)
{
    SetRight(p.x);
    SetBottom(p.y);
}

void CKQBox2d::SetUpperRight(const tagKQPOINT2D& p)
{
    SetRight(p.x);
    SetTop(p.y);
}

CKQBox2d& CKQBox2d::Translate(const tagKQSIZE2D& s)
{
    return Translate(s.cx, s.cy);
}

CKQBox2d& CKQBox2d::Translate(double dx, double dy)
{
    m.pos.x += dx;
    m.pos.y += dy;
    return *this;
}

// The position stays, so the box grows to the right and upwards.
CKQBox2d& CKQBox2d::Extend(const tagKQSIZE2D& s)
{
    m.size.cx += s.cx;
    m.size.cy += s.cy;
    return *this;
}

// A negative size counts as empty until Normalize is called. With a NaN size both this and
// IsNotEmpty can be false, so one is not simply the negation of the other.
BOOL CKQBox2d::IsEmpty() const
{
    return m.size.cx <= kGeometryEpsilon || m.size.cy <= kGeometryEpsilon;
}

BOOL CKQBox2d::IsNotEmpty() const
{
    return m.size.cx > kGeometryEpsilon && m.size.cy > kGeometryEpsilon;
}

CKQBox2d& CKQBox2d::Normalize()
{
    if (m.size.cx < 0) {
        m.pos.x += m.size.cx;
        m.size.cx = -m.size.cx;
    }
    if (m.size.cy < 0) {
        m.pos.y += m.size.cy;
        m.size.cy = -m.size.cy;
    }
    return *this;
}

CKQBox2d& CKQBox2d::Union(const tagKQBOX2D& b)
{
    // An empty box adds nothing, whatever its position, so a default box can serve as the start of
    // an accumulation.
    if (BoxIsEmpty(b))
        return *this;
    if (BoxIsEmpty(m)) {
        m = b;
        return *this;
    }
    // The left and bottom edges are settled first, since the right and top tests below measure
    // from the final position.
    if (b.pos.x < m.pos.x) {
        m.size.cx = m.pos.x - b.pos.x + m.size.cx;
        m.pos.x = b.pos.x;
    }
    if (b.pos.y < m.pos.y) {
        m.size.cy = m.pos.y - b.pos.y + m.size.cy;
        m.pos.y = b.pos.y;
    }
    if (b.pos.x + b.size.cx > m.pos.x + m.size.cx)
        m.size.cx = b.pos.x + b.size.cx - m.pos.x;
    if (b.pos.y + b.size.cy > m.pos.y + m.size.cy)
        m.size.cy = b.pos.y + b.size.cy - m.pos.y;
    return *this;
}

CKQBox2d CKQBox2d::operator|(const tagKQBOX2D& b) const
{
    CKQBox2d copy(*this);
    return copy.Union(b);
}

CKQBox2d& CKQBox2d::Intersect(const tagKQBOX2D& b)
{
    // The position is kept and only the size is cleared.
    if (BoxIsEmpty(b) || BoxIsEmpty(m)) {
        m.size = {0, 0};
        return *this;
    }
    // For disjoint boxes the size can come out negative: 0 to 2 against 5 to 6 gives position 5
    // and width -3. That tests as empty, but calling Normalize on it would produce a real area.
    if (b.pos.x > m.pos.x) {
        m.size.cx = m.pos.x - b.pos.x + m.size.cx;
        m.pos.x = b.pos.x;
    }
    if (b.pos.y > m.pos.y) {
        m.size.cy = m.pos.y - b.pos.y + m.size.cy;
        m.pos.y = b.pos.y;
    }
    if (m.pos.x + m.size.cx > b.pos.x + b.size.cx)
        m.size.cx = b.pos.x + b.size.cx - m.pos.x;
    if (m.pos.y + m.size.cy > b.pos.y + b.size.cy)
        m.size.cy = b.pos.y + b.size.cy - m.pos.y;
    return *this;
}

CKQBox2d CKQBox2d::operator&(const tagKQBOX2D& b) const
{
    CKQBox2d copy(*this);
    return copy.Intersect(b);
}

// All four edges belong to the box.
BOOL CKQBox2d::Hit(const tagKQPOINT2D& p) const
{
    return m.pos.x <= p.x && p.x <= GetRight() && m.pos.y <= p.y && p.y <= GetTop();
}

// Boxes that merely touch count as overlapping, although their intersection is empty.
BOOL CKQBox2d::Overlap(const tagKQBOX2D& b) const
{
    return b.pos.x <= GetRight() && m.pos.x <= b.pos.x + b.size.cx && b.pos.y <= GetTop() &&
           m.pos.y <= b.pos.y + b.size.cy;
}

BOOL CKQBox2d::operator==(const tagKQBOX2D& b) const
{
    return NearlyEqual(m.pos.x, b.pos.x) && NearlyEqual(m.pos.y, b.pos.y) && NearlyEqual(m.size.cx, b.size.cx) &&
           NearlyEqual(m.size.cy, b.size.cy);
}
