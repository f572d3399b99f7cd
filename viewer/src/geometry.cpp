/*
 * Provides the arithmetic on points, sizes, boxes and 4x4 transforms that links user coordinates
 * with window pixels. A box is a lower-left position and a size in doubles, and a size at or below
 * VW_EPSILON on either axis makes it empty. The C functions work on plain records, while the class
 * methods change the box or size they hold. Conversions to pixels absorb rounding noise with the
 * same tolerance and clamp to the range of LONG.
 */
#include <glaver/geometry.h>

#include <oskel/oskel.h>
#include <rask/rask.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool SizeIsEmpty(const tagVWSIZE2D& s)
{
    // A negative size counts as empty too, so a box with swapped edges must be normalised before
    // this test means anything.
    return s.cx <= VW_EPSILON || s.cy <= VW_EPSILON;
}

bool Near(double a, double b)
{
    return std::fabs(a - b) <= VW_EPSILON;
}

// A whole pixel coordinate; values past what a LONG holds (from a stored pan or
// zoom, say) end at its limits, and NaN at 0.
LONG PixelOf(double v)
{
    // NaN is the one value unequal to itself. It is sorted out first because it would pass both
    // range tests below, and converting it, or a value out of range, to LONG is undefined.
    if (!(v == v))
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<LONG>::min()))
        return std::numeric_limits<LONG>::min();
    if (v >= static_cast<double>(std::numeric_limits<LONG>::max()))
        return std::numeric_limits<LONG>::max();
    return static_cast<LONG>(v);
}

// Maps the box's two corners through the kit and normalises the result.
void MapBox(const tagVWBOX2D* in, const RaskTransfo4& transform, tagVWBOX2D* out)
{
    // Both corners are read before out is written, so in and out may be the same box.
    const RaskExtent2 extent(in->pos.x, in->pos.y, in->pos.x + in->size.cx, in->pos.y + in->size.cy);
    const RaskExtent2 mapped = transform.Map(extent);
    out->pos = {mapped.MinX(), mapped.MinY()};
    out->size = {mapped.MaxX() - mapped.MinX(), mapped.MaxY() - mapped.MinY()};
    vwNormalizeBox2d(out, out);
}

} // namespace

extern "C" {

void vwNormalizeBox2d(const tagVWBOX2D* src, tagVWBOX2D* dst)
{
    // Copied first, as src and dst may be the same. A box at x 10 with width -4 becomes x 6 with
    // width 4.
    const tagVWBOX2D b = *src;
    if (b.size.cx < 0) {
        dst->pos.x = b.pos.x + b.size.cx;
        dst->size.cx = -b.size.cx;
    }
    if (b.size.cy < 0) {
        dst->pos.y = b.pos.y + b.size.cy;
        dst->size.cy = -b.size.cy;
    }
}

void vwTransformPoint2d(const tagVWPOINT2D* in, const tagVWTRANSFO4* t, tagVWPOINT2D* out)
{
    // The matrix is stored by columns, with the translation in elements 12 and 13. Both results
    // are computed before either is stored, because in and out may be the same point.
    const double x = t->m[0] * in->x + t->m[4] * in->y + t->m[12];
    const double y = t->m[1] * in->x + t->m[5] * in->y + t->m[13];
    out->x = x;
    out->y = y;
}

void vwLoadIdentityMatrix(tagVWTRANSFO4* t)
{
    // Elements 0, 5, 10 and 15 form the diagonal.
    for (int i = 0; i < 16; ++i)
        t->m[i] = i % 5 == 0 ? 1.0 : 0.0;
}

void vwPoint2dToPOINT(const tagVWPOINT2D* in, POINT* out)
{
    // The tolerance lets a coordinate that rounding left just below 3 become pixel 3 instead of 2.
    out->x = PixelOf(std::floor(in->x + VW_EPSILON));
    out->y = PixelOf(std::floor(in->y + VW_EPSILON));
}

void vwPOINTToPoint2d(const POINT* in, tagVWPOINT2D* out)
{
    out->x = in->x;
    out->y = in->y;
}

void vwBox2dToRECT(const tagVWBOX2D* in, RECT* out)
{
    // Rounds outwards, so the rectangle covers each pixel the box touches: 1.2 to 3.4 becomes 1 to
    // 4, the right edge excluded. The tolerance works inwards, so an edge a hair past a whole
    // pixel does not add another one.
    out->left = PixelOf(std::floor(in->pos.x + VW_EPSILON));
    out->top = PixelOf(std::floor(in->pos.y + VW_EPSILON));
    out->right = PixelOf(std::ceil(in->pos.x + in->size.cx - VW_EPSILON));
    out->bottom = PixelOf(std::ceil(in->pos.y + in->size.cy - VW_EPSILON));
}

void vwRECTToBox2d(const RECT* in, tagVWBOX2D* out)
{
    out->pos = {static_cast<double>(in->left), static_cast<double>(in->top)};
    out->size = {static_cast<double>(in->right - in->left), static_cast<double>(in->bottom - in->top)};
}

void vwScalePoint2d(const tagVWPOINT2D* in, const tagVWSIZE2D* s, tagVWPOINT2D* out)
{
    out->x = in->x * s->cx;
    out->y = in->y * s->cy;
}

void vwScaleBox2d(const tagVWBOX2D* in, const tagVWSIZE2D* s, tagVWBOX2D* out)
{
    const tagVWBOX2D b = *in;
    out->pos = {b.pos.x * s->cx, b.pos.y * s->cy};
    // The size is the distance between the scaled edges. Position 2 and size 3 at scale 2 give
    // edges 4 and 10, so size 6. A negative scale leaves a negative size, since nothing is
    // normalised here.
    out->size.cx = (b.pos.x + b.size.cx) * s->cx - out->pos.x;
    out->size.cy = (b.pos.y + b.size.cy) * s->cy - out->pos.y;
}

int vwIsBox2dEmpty(const tagVWBOX2D* b)
{
    return SizeIsEmpty(b->size) ? 1 : 0;
}

// Returns 1 only if the common area is not empty. Spans 0 to 10 and 6 to 20 give position 6 and
// size 4; spans 0 to 5 and 8 to 9 give -3, which is set to 0. When either input is empty, only the
// size of out is written.
int vwIntersectBox2d(const tagVWBOX2D* a, const tagVWBOX2D* b, tagVWBOX2D* out)
{
    if (vwIsBox2dEmpty(a) || vwIsBox2dEmpty(b)) {
        out->size = {0, 0};
        return 0;
    }
    const double right = std::fmin(a->pos.x + a->size.cx, b->pos.x + b->size.cx);
    const double far = std::fmin(a->pos.y + a->size.cy, b->pos.y + b->size.cy);
    out->pos = {std::fmax(a->pos.x, b->pos.x), std::fmax(a->pos.y, b->pos.y)};
    out->size.cx = right - out->pos.x;
    if (out->size.cx < VW_EPSILON)
        out->size.cx = 0;
    out->size.cy = far - out->pos.y;
    if (out->size.cy < VW_EPSILON)
        out->size.cy = 0;
    return out->size.cx > VW_EPSILON && out->size.cy > VW_EPSILON ? 1 : 0;
}

int vwEqualTransfo4(const tagVWTRANSFO4* a, const tagVWTRANSFO4* b)
{
    // Compares bytes without tolerance, so 0.0 and -0.0 count as different.
    return std::memcmp(a->m, b->m, sizeof a->m) == 0 ? 1 : 0;
}

// Reads the diagonal alone, which is the scale only for transforms without rotation; a quarter
// turn would give 0. Mirroring is lost with the sign.
void vwTransfo4ToScaling(const tagVWTRANSFO4* t, tagVWSIZE2D* out)
{
    out->cx = std::fabs(t->m[0]);
    out->cy = std::fabs(t->m[5]);
}

void vwTransformBox2d(const tagVWBOX2D* in, const tagVWTRANSFO4* t, tagVWBOX2D* out)
{
    MapBox(in, RaskTransfo4(t->m), out);
}

void vwTransformInverseBox2d(const tagVWBOX2D* in, const tagVWTRANSFO4* t, tagVWBOX2D* out)
{
    // A singular transform leaves the identity, so the box comes back as it was.
    RaskTransfo4 inverse;
    (void)RaskTransfo4(t->m).Inverse(inverse);
    MapBox(in, inverse, out);
}

void vwImageGetUserPos(IKQImage* image, tagVWPOINT2D* out)
{
    *out = {0, 0};
    if (image)
        image->GetPosition(&out->x, &out->y);
}

void vwImageGetUserSize(IKQImage* image, tagVWSIZE2D* out)
{
    *out = {0, 0};
    if (image)
        image->GetAspect(&out->cx, &out->cy);
}

void vwImageGetUserBox(IKQImage* image, tagVWBOX2D* out)
{
    vwImageGetUserPos(image, &out->pos);
    vwImageGetUserSize(image, &out->size);
}

void vwImageGetDPU(IKQImage* image, tagVWSIZE2D* out)
{
    const SIZE pixels = vwImageGetSize(image);
    tagVWSIZE2D user;
    vwImageGetUserSize(image, &user);
    // Pixels per user unit: 1920 pixels over a width of 16 give 120. The image needs a nonzero
    // user size on both axes.
    out->cx = pixels.cx / user.cx;
    out->cy = pixels.cy / user.cy;
}

double vwRoundToNearest(double x)
{
    // Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
    return std::floor(x + 0.5);
}

double vwFloor(double x)
{
    return std::floor(x + VW_EPSILON);
}

double vwCeil(double x)
{
    return std::ceil(x - VW_EPSILON);
}

double vwFrac(double x)
{
    // Matches vwFloor, so a value just under a whole number gives a tiny negative fraction instead
    // of one close to 1.
    return x - std::floor(x + VW_EPSILON);
}

} // extern "C"

SIZE vwImageGetSize(IKQImage* image)
{
    SIZE size{0, 0};
    if (image)
        image->GetSize(&size.cx, &size.cy);
    return size;
}

bool CVWPoint2d::operator==(const tagVWPOINT2D& p) const
{
    return Near(m_p.x, p.x) && Near(m_p.y, p.y);
}

bool CVWSize2d::operator==(const tagVWSIZE2D& s) const
{
    return Near(m_s.cx, s.cx) && Near(m_s.cy, s.cy);
}

CVWSize2d& CVWSize2d::Intersect(const tagVWSIZE2D* other)
{
    m_s.cx = std::fmin(m_s.cx, other->cx);
    m_s.cy = std::fmin(m_s.cy, other->cy);
    return *this;
}

CVWSize2d CVWSize2d::operator&(const tagVWSIZE2D& other) const
{
    return CVWSize2d(*this).Intersect(&other);
}

// Takes two opposite corners in either order. From (5, 1) and (2, 3) the width is first -3, and
// normalising gives x 2 and width 3.
CVWBox2d::CVWBox2d(const tagVWPOINT2D& a, const tagVWPOINT2D& b) : m_b{a, {b.x - a.x, b.y - a.y}}
{
    Normalize();
}

void CVWBox2d::SetLeft(double x)
{
    // Keeps the right edge in place, which needs the old position, so the size changes first.
    // Moving the left edge of 2 to 10 to 5 turns size 8 into 5. Moving it past the right edge
    // leaves a negative size.
    m_b.size.cx += m_b.pos.x - x;
    m_b.pos.x = x;
}

void CVWBox2d::SetBottom(double y)
{
    m_b.size.cy += m_b.pos.y - y;
    m_b.pos.y = y;
}

void CVWBox2d::SetLowerLeft(const tagVWPOINT2D& p)
{
    SetLeft(p.x);
    SetBottom(p.y);
}

void CVWBox2d::SetUpperLeft(const tagVWPOINT2D& p)
{
    SetLeft(p.x);
    SetTop(p.y);
}

void CVWBox2d::SetLowerRight(const tagVWPOINT2D& p)
{
    SetRight(p.x);
    SetBottom(p.y);
}

void CVWBox2d::SetUpperRight(const tagVWPOINT2D& p)
{
    SetRight(p.x);
    SetTop(p.y);
}

CVWBox2d& CVWBox2d::Translate(double dx, double dy)
{
    m_b.pos.x += dx;
    m_b.pos.y += dy;
    return *this;
}

CVWBox2d& CVWBox2d::Extend(const tagVWSIZE2D& d)
{
    // The position stays, so only the right and top edges move.
    m_b.size.cx += d.cx;
    m_b.size.cy += d.cy;
    return *this;
}

bool CVWBox2d::IsEmpty() const
{
    return SizeIsEmpty(m_b.size);
}

CVWBox2d& CVWBox2d::Normalize()
{
    vwNormalizeBox2d(&m_b, &m_b);
    return *this;
}

CVWBox2d& CVWBox2d::Union(const tagVWBOX2D& o)
{
    // An empty box adds nothing, wherever it lies, and an empty receiver simply becomes the other
    // box. Otherwise the result spans both, gaps included: 0 to 4 and 6 to 9 give 0 to 9.
    if (SizeIsEmpty(o.size))
        return *this;
    if (IsEmpty()) {
        m_b = o;
        return *this;
    }
    if (o.pos.x < m_b.pos.x)
        SetLeft(o.pos.x);
    if (o.pos.y < m_b.pos.y)
        SetBottom(o.pos.y);
    if (GetRight() < o.pos.x + o.size.cx)
        m_b.size.cx = o.pos.x + o.size.cx - m_b.pos.x;
    if (GetTop() < o.pos.y + o.size.cy)
        m_b.size.cy = o.pos.y + o.size.cy - m_b.pos.y;
    return *this;
}

CVWBox2d& CVWBox2d::Intersect(const tagVWBOX2D& other)
{
    // Copied because other may refer to this same box.
    const tagVWBOX2D o = other;
    if (SizeIsEmpty(o.size) || IsEmpty()) {
        m_b.size = {0, 0};
        return *this;
    }
    // Boxes apart from each other end with a negative size: 0 to 5 with 8 to 9 gives position 8
    // and size -3. IsEmpty accepts that as empty, but normalising it would turn the gap into a
    // real box.
    if (o.pos.x > m_b.pos.x)
        SetLeft(o.pos.x);
    if (o.pos.y > m_b.pos.y)
        SetBottom(o.pos.y);
    if (GetRight() > o.pos.x + o.size.cx)
        m_b.size.cx = o.pos.x + o.size.cx - m_b.pos.x;
    if (GetTop() > o.pos.y + o.size.cy)
        m_b.size.cy = o.pos.y + o.size.cy - m_b.pos.y;
    return *this;
}

int CVWBox2d::Hit(const tagVWPOINT2D& p) const
{
    // All four edges belong to the box and no tolerance applies, so a point on a shared edge hits
    // both neighbours.
    return m_b.pos.x <= p.x && p.x <= GetRight() && m_b.pos.y <= p.y && p.y <= GetTop() ? 1 : 0;
}

int CVWBox2d::Overlap(const tagVWBOX2D& o) const
{
    // Boxes that merely touch overlap here, although vwIntersectBox2d returns 0 for them.
    return o.pos.x <= GetRight() && m_b.pos.x <= o.pos.x + o.size.cx && o.pos.y <= GetTop() &&
                   m_b.pos.y <= o.pos.y + o.size.cy
               ? 1
               : 0;
}

bool CVWBox2d::operator==(const tagVWBOX2D& o) const
{
    return Near(m_b.pos.x, o.pos.x) && Near(m_b.pos.y, o.pos.y) && Near(m_b.size.cx, o.size.cx) &&
           Near(m_b.size.cy, o.size.cy);
}
