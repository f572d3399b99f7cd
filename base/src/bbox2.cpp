/*
 * Implements an integer box held as an offset and a size, with moving, intersection, union and the
 * splitting of the area around an inner box. Edge arithmetic runs in 64 bits over inclusive first
 * and last columns and rows, and goes back to 32 bits as the result is built. A box with no width
 * or no height is empty, and the set operations test for that before they use its edges.
 */
#include <kestral/bbox2.h>

#include <algorithm>
#include <cstdint>

namespace {

// Keeps the low 32 bits instead of limiting the value, so 2147483648 comes out as -2147483648.
LONG WrapToLong(long long v)
{
    return static_cast<LONG>(static_cast<std::uint32_t>(v));
}

// The box of first and last column and row, computed wide so that boxes near
// the ends of the 32-bit range cannot overflow.
qbILBbox2l FromEdges(long long x0, long long y0, long long x1, long long y1)
{
    // The edges are inclusive, hence the + 1: columns 2 to 5 give a width of 4.
    return qbILBbox2l(WrapToLong(x0), WrapToLong(y0), WrapToLong(x1 - x0 + 1), WrapToLong(y1 - y0 + 1));
}

// Inclusive: offset 10 with size 5 gives 14. An empty box gives a column before its offset, so
// callers test IsNull first.
long long LastColumn(const qbILBbox2l& b)
{
    return static_cast<long long>(b.GetOffsetX()) + b.GetSizeX() - 1;
}
long long LastRow(const qbILBbox2l& b)
{
    return static_cast<long long>(b.GetOffsetY()) + b.GetSizeY() - 1;
}

} // namespace

const char qbILBbox2l::mClassName[] = "vemtBbox2l";

qbILBbox2l::qbILBbox2l()
{
    Init();
}

qbILBbox2l::qbILBbox2l(LONG offsetX, LONG offsetY, LONG width, LONG height)
    : m_size(width, height), m_offset(offsetX, offsetY)
{
}

qbILBbox2l::qbILBbox2l(const qbILBbox2l& other) : m_size(other.m_size), m_offset(other.m_offset)
{
}
qbILBbox2l::~qbILBbox2l()
{
    Trash();
}
std::unique_ptr<qbILBbox2l> qbILBbox2l::Clone() const
{
    return std::make_unique<qbILBbox2l>(*this);
}

void qbILBbox2l::Copy(const qbILBbox2l& other)
{
    m_size = other.m_size;
    m_offset = other.m_offset;
}

qbILBbox2l& qbILBbox2l::operator=(const qbILBbox2l& other)
{
    Copy(other);
    return *this;
}

// Negative sizes count as empty too, which the strips of vemtSplitBoxes rely on.
BOOL qbILBbox2l::IsNull() const
{
    return m_size.x <= 0 || m_size.y <= 0;
}

// Compares the raw fields, so two empty boxes with different offsets are not equal.
BOOL qbILBbox2l::operator==(const qbILBbox2l& o) const
{
    return m_size == o.m_size && m_offset == o.m_offset;
}

qbILBbox2l& qbILBbox2l::operator+=(const qbILVector2l& move)
{
    m_offset += move;
    return *this;
}

qbILBbox2l& qbILBbox2l::operator-=(const qbILVector2l& move)
{
    m_offset -= move;
    return *this;
}

qbILBbox2l qbILBbox2l::operator+(const qbILVector2l& move) const
{
    qbILBbox2l r(*this);
    return r += move;
}

qbILBbox2l qbILBbox2l::operator-(const qbILVector2l& move) const
{
    qbILBbox2l r(*this);
    return r -= move;
}

qbILBbox2l qbILBbox2l::operator&(const qbILBbox2l& o) const
{
    if (IsNull() || o.IsNull())
        return {};
    const long long x0 = std::max(m_offset.x, o.m_offset.x), y0 = std::max(m_offset.y, o.m_offset.y);
    const long long x1 = std::min(LastColumn(*this), LastColumn(o)), y1 = std::min(LastRow(*this), LastRow(o));
    // A difference of 0 still shares one column or row: columns 0 to 4 and 4 to 8 meet in column
    // 4.
    if (x1 - x0 < 0 || y1 - y0 < 0)
        return {};
    return FromEdges(x0, y0, x1, y1);
}

qbILBbox2l& qbILBbox2l::operator&=(const qbILBbox2l& o)
{
    return *this = *this & o;
}

qbILBbox2l qbILBbox2l::operator|(const qbILBbox2l& o) const
{
    // An empty operand is passed over, as its offset would otherwise stretch the result.
    if (IsNull())
        return o;
    if (o.IsNull())
        return *this;
    const long long x0 = std::min(m_offset.x, o.m_offset.x), y0 = std::min(m_offset.y, o.m_offset.y);
    const long long x1 = std::max(LastColumn(*this), LastColumn(o)), y1 = std::max(LastRow(*this), LastRow(o));
    return FromEdges(x0, y0, x1, y1);
}

qbILBbox2l& qbILBbox2l::operator|=(const qbILBbox2l& o)
{
    return *this = *this | o;
}

void qbILBbox2l::Init()
{
    m_size = qbILVector2l();
    m_offset = qbILVector2l();
}

void qbILBbox2l::Trash()
{
}
const char* qbILBbox2l::GetIlClassName() const
{
    return mClassName;
}

// Cuts what surrounds inner into left, bottom, right and top strips; top and bottom take the full
// width. Outer (0, 0, 10, 10) with inner (2, 3, 4, 5) gives (0, 3, 2, 5), (0, 8, 10, 2), (6, 3, 4,
// 5) and (0, 0, 10, 3). Nothing is clipped, so inner has to lie within outer for an exact cover.
void vemtSplitBoxes(const qbILBbox2l& inner, const qbILBbox2l& outer, qbILBbox2l& first, qbILBbox2l& second,
                    qbILBbox2l& third, qbILBbox2l& fourth)
{
    if (inner.IsNull()) {
        first = outer;
        second = third = fourth = qbILBbox2l();
        return;
    }
    const long long ix = inner.GetOffsetX(), iy = inner.GetOffsetY(), iw = inner.GetSizeX(), ih = inner.GetSizeY();
    const long long ox = outer.GetOffsetX(), oy = outer.GetOffsetY(), ow = outer.GetSizeX(), oh = outer.GetSizeY();
    // Computed before any output is written, so that an output may alias an input.
    const qbILBbox2l a(WrapToLong(ox), WrapToLong(iy), WrapToLong(ix - ox), WrapToLong(ih));
    const qbILBbox2l b(WrapToLong(ox), WrapToLong(iy + ih), WrapToLong(ow), WrapToLong(oy + oh - iy - ih));
    const qbILBbox2l c(WrapToLong(ix + iw), WrapToLong(iy), WrapToLong(ox + ow - ix - iw), WrapToLong(ih));
    const qbILBbox2l d(WrapToLong(ox), WrapToLong(oy), WrapToLong(ow), WrapToLong(iy - oy));
    first = a;
    second = b;
    third = c;
    fourth = d;
}
