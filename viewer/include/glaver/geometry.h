// The viewer's geometry: points, sizes, boxes and 4 x 4 transforms in double
// precision, the free functions that work on them and their value classes.
// User space has y up (a box's position is its lower-left corner); view
// space is window pixels with y down (the position is the top-left corner).
#pragma once

#include <platform/gdi_text.h>

// Holds points, sizes, boxes and matrices as plain records of doubles, with C-linkage functions
// that take them by pointer and value classes that each wrap one record. A wrapper converts
// implicitly to a pointer to its record, so it can be handed straight to those functions as input
// or, when not const, as the place for a result. The wrappers' operators take records by reference
// and mostly build on each other, a compound form calling the plain one or the reverse. A box
// stores only a position and a size, and its right and top edges are computed from them on each
// call.
struct IKQImage;

struct tagVWPOINT2D {
    double x;
    double y;
};

// Two doubles like tagVWPOINT2D, but a distinct type, because overloads below choose their meaning
// by it.
struct tagVWSIZE2D {
    double cx;
    double cy;
};

// The size may be negative, which puts the far edge on the other side of the position, so code
// that needs pos to be the smallest corner must normalize first.
struct tagVWBOX2D {
    tagVWPOINT2D pos;
    tagVWSIZE2D size;
};

// OpenGL's matrix layout: x' = m[0]x + m[4]y + m[12], y' = m[1]x + m[5]y + m[13].
struct tagVWTRANSFO4 {
    // Stored column by column, with the translation in m[12] and m[13]: with m[0] = 2, m[4] = 0
    // and m[12] = 10, a point at x = 3 lands at x = 16.
    double m[16];
};

// The one tolerance of every geometry test.
constexpr double VW_EPSILON = 1e-7;

extern "C" {
void vwNormalizeBox2d(const tagVWBOX2D* src, tagVWBOX2D* dst);
void vwTransformPoint2d(const tagVWPOINT2D* in, const tagVWTRANSFO4* t, tagVWPOINT2D* out);
void vwLoadIdentityMatrix(tagVWTRANSFO4* t);
void vwPoint2dToPOINT(const tagVWPOINT2D* in, POINT* out);
void vwPOINTToPoint2d(const POINT* in, tagVWPOINT2D* out);
void vwBox2dToRECT(const tagVWBOX2D* in, RECT* out);
void vwRECTToBox2d(const RECT* in, tagVWBOX2D* out);
void vwScalePoint2d(const tagVWPOINT2D* in, const tagVWSIZE2D* s, tagVWPOINT2D* out);
void vwScaleBox2d(const tagVWBOX2D* in, const tagVWSIZE2D* s, tagVWBOX2D* out);
int vwIsBox2dEmpty(const tagVWBOX2D* b);
int vwIntersectBox2d(const tagVWBOX2D* a, const tagVWBOX2D* b, tagVWBOX2D* out);
int vwEqualTransfo4(const tagVWTRANSFO4* a, const tagVWTRANSFO4* b);
void vwTransfo4ToScaling(const tagVWTRANSFO4* t, tagVWSIZE2D* out);
void vwTransformBox2d(const tagVWBOX2D* in, const tagVWTRANSFO4* t, tagVWBOX2D* out);
void vwTransformInverseBox2d(const tagVWBOX2D* in, const tagVWTRANSFO4* t, tagVWBOX2D* out);

void vwImageGetUserPos(IKQImage* image, tagVWPOINT2D* out);
void vwImageGetUserSize(IKQImage* image, tagVWSIZE2D* out);
void vwImageGetUserBox(IKQImage* image, tagVWBOX2D* out);
void vwImageGetDPU(IKQImage* image, tagVWSIZE2D* out);

double vwRoundToNearest(double x);
double vwFloor(double x);
double vwCeil(double x);
double vwFrac(double x);
}

SIZE vwImageGetSize(IKQImage* image);

class CVWSize2d;

class CVWPoint2d {
public:
    // Leaves the coordinates indeterminate, so assign the point or pass it as an output before
    // reading it.
    CVWPoint2d() {}
    CVWPoint2d(double x, double y) : m_p{x, y} {}
    CVWPoint2d(const tagVWPOINT2D& p) : m_p(p) {}
    // Dereferences at once, so the pointer must not be null. A CVWPoint2d does not need this form,
    // as it has its copy constructor.
    CVWPoint2d(const tagVWPOINT2D* p) : m_p(*p) {}
    CVWPoint2d(const tagVWSIZE2D& s) : m_p{s.cx, s.cy} {}
    // Also accepts a CVWSize2d, which converts to a record pointer and not to a record reference.
    CVWPoint2d(const tagVWSIZE2D* s) : m_p{s->cx, s->cy} {}
    CVWPoint2d& operator=(const CVWPoint2d& other) = default;
    // The result refers to the argument and not to this object, so a chained assignment passes the
    // plain record on.
    const tagVWPOINT2D& operator=(const tagVWPOINT2D& p)
    {
        m_p = p;
        return p;
    }
    // Points into this object, so the pointer is never null and is valid only as long as the
    // object lives.
    operator tagVWPOINT2D*() { return &m_p; }
    operator const tagVWPOINT2D*() const { return &m_p; }
    // Gives the reference the operators expect, as in a + b.Record(), since the conversions above
    // yield pointers only.
    const tagVWPOINT2D& Record() const { return m_p; }

    CVWPoint2d operator+(const tagVWPOINT2D& p) const { return {m_p.x + p.x, m_p.y + p.y}; }
    CVWPoint2d operator-(const tagVWPOINT2D& p) const { return {m_p.x - p.x, m_p.y - p.y}; }
    CVWPoint2d operator+(const tagVWSIZE2D& s) const { return {m_p.x + s.cx, m_p.y + s.cy}; }
    CVWPoint2d operator-(const tagVWSIZE2D& s) const { return {m_p.x - s.cx, m_p.y - s.cy}; }
    // The sum is finished in a temporary before it is stored, so adding a point's own record
    // works: (3, 4) becomes (6, 8).
    CVWPoint2d& operator+=(const tagVWPOINT2D& p) { return *this = *this + p; }
    CVWPoint2d& operator-=(const tagVWPOINT2D& p) { return *this = *this - p; }
    CVWPoint2d& operator+=(const tagVWSIZE2D& s) { return *this = *this + s; }
    CVWPoint2d& operator-=(const tagVWSIZE2D& s) { return *this = *this - s; }
    CVWPoint2d operator-() const { return {-m_p.x, -m_p.y}; }
    bool operator==(const tagVWPOINT2D& p) const;
    // Defined as the negation of ==, so the two cannot disagree whatever test == applies.
    bool operator!=(const tagVWPOINT2D& p) const { return !(*this == p); }

    double x() const { return m_p.x; }
    double y() const { return m_p.y; }

private:
    tagVWPOINT2D m_p;
};

class CVWSize2d {
public:
    // As with CVWPoint2d, the members hold no defined value until they are set.
    CVWSize2d() {}
    CVWSize2d(double cx, double cy) : m_s{cx, cy} {}
    CVWSize2d(const tagVWSIZE2D& s) : m_s(s) {}
    CVWSize2d(const tagVWSIZE2D* s) : m_s(*s) {}
    CVWSize2d(const tagVWPOINT2D& p) : m_s{p.x, p.y} {}
    CVWSize2d(const tagVWPOINT2D* p) : m_s{p->x, p->y} {}
    CVWSize2d& operator=(const CVWSize2d& other) = default;
    const tagVWSIZE2D& operator=(const tagVWSIZE2D& s)
    {
        m_s = s;
        return s;
    }
    operator tagVWSIZE2D*() { return &m_s; }
    operator const tagVWSIZE2D*() const { return &m_s; }
    const tagVWSIZE2D& Record() const { return m_s; }

    CVWSize2d operator+(const tagVWSIZE2D& s) const { return {m_s.cx + s.cx, m_s.cy + s.cy}; }
    CVWSize2d operator-(const tagVWSIZE2D& s) const { return {m_s.cx - s.cx, m_s.cy - s.cy}; }
    CVWSize2d& operator+=(const tagVWSIZE2D& s) { return *this = *this + s; }
    CVWSize2d& operator-=(const tagVWSIZE2D& s) { return *this = *this - s; }
    CVWSize2d operator-() const { return {-m_s.cx, -m_s.cy}; }
    bool operator==(const tagVWSIZE2D& s) const;
    bool operator!=(const tagVWSIZE2D& s) const { return !(*this == s); }
    // The smaller width and the smaller height.
    CVWSize2d& Intersect(const tagVWSIZE2D* other);
    CVWSize2d operator&(const tagVWSIZE2D& other) const;

    double cx() const { return m_s.cx; }
    double cy() const { return m_s.cy; }

private:
    tagVWSIZE2D m_s;
};

class CVWBox2d {
public:
    // Unlike a default point or size, a default box is fully initialised: zero size at the origin.
    CVWBox2d() : m_b{{0, 0}, {0, 0}} {}
    CVWBox2d(double left, double bottom, double width, double height) : m_b{{left, bottom}, {width, height}} {}
    CVWBox2d(const tagVWBOX2D& b) : m_b(b) {}
    CVWBox2d(const tagVWBOX2D* b) : m_b(*b) {}
    // The type of the second argument decides the meaning. From (2, 3), a size of (10, 10) ends
    // the box at (12, 13), while a point (10, 10) is the opposite corner and gives a box 8 by 7.
    // The size is stored as given, even when negative.
    CVWBox2d(const tagVWPOINT2D& p, const tagVWSIZE2D& s) : m_b{p, s} {}
    CVWBox2d(const tagVWPOINT2D* p, const tagVWSIZE2D& s) : m_b{*p, s} {}
    CVWBox2d(const tagVWPOINT2D& p, const tagVWSIZE2D* s) : m_b{p, *s} {}
    CVWBox2d(const tagVWPOINT2D* p, const tagVWSIZE2D* s) : m_b{*p, *s} {}
    // From two opposite corners, in either order.
    CVWBox2d(const tagVWPOINT2D& a, const tagVWPOINT2D& b);
    // The pointer forms delegate, so the ordering of the corners is handled in one constructor.
    CVWBox2d(const tagVWPOINT2D* a, const tagVWPOINT2D& b) : CVWBox2d(*a, b) {}
    CVWBox2d(const tagVWPOINT2D& a, const tagVWPOINT2D* b) : CVWBox2d(a, *b) {}
    CVWBox2d(const tagVWPOINT2D* a, const tagVWPOINT2D* b) : CVWBox2d(*a, *b) {}
    CVWBox2d& operator=(const CVWBox2d& other) = default;
    const tagVWBOX2D& operator=(const tagVWBOX2D& b)
    {
        m_b = b;
        return b;
    }
    operator tagVWBOX2D*() { return &m_b; }
    operator const tagVWBOX2D*() const { return &m_b; }
    const tagVWBOX2D& Record() const { return m_b; }

    double GetLeft() const { return m_b.pos.x; }
    double GetBottom() const { return m_b.pos.y; }
    double GetRight() const { return m_b.pos.x + m_b.size.cx; }
    // This is the edge at the larger y when the height is positive. For a view-space box at y = 0
    // with height 50 it returns 50, which is the lower edge on screen.
    double GetTop() const { return m_b.pos.y + m_b.size.cy; }
    void SetLeft(double x);
    void SetBottom(double y);
    // Keeps the left edge and changes the width without ordering the edges: with left at 10,
    // SetRight(4) stores a width of -6.
    void SetRight(double x) { m_b.size.cx = x - m_b.pos.x; }
    void SetTop(double y) { m_b.size.cy = y - m_b.pos.y; }
    CVWPoint2d GetLowerLeft() const { return m_b.pos; }
    CVWPoint2d GetUpperLeft() const { return {GetLeft(), GetTop()}; }
    CVWPoint2d GetLowerRight() const { return {GetRight(), GetBottom()}; }
    CVWPoint2d GetUpperRight() const { return {GetRight(), GetTop()}; }
    void SetLowerLeft(const tagVWPOINT2D& p);
    void SetUpperLeft(const tagVWPOINT2D& p);
    void SetLowerRight(const tagVWPOINT2D& p);
    void SetUpperRight(const tagVWPOINT2D& p);
    double GetWidth() const { return m_b.size.cx; }
    double GetHeight() const { return m_b.size.cy; }
    // The position stays, so the right edge moves; SetHeight moves the top edge in the same way.
    void SetWidth(double w) { m_b.size.cx = w; }
    void SetHeight(double h) { m_b.size.cy = h; }
    CVWPoint2d GetPos() const { return m_b.pos; }
    // Moves the whole box, since the far edges follow from the unchanged size.
    void SetPos(const tagVWPOINT2D& p) { m_b.pos = p; }
    CVWSize2d GetSize() const { return m_b.size; }
    void SetSize(const tagVWSIZE2D& s) { m_b.size = s; }
    CVWBox2d& Translate(const tagVWSIZE2D& d) { return Translate(d.cx, d.cy); }
    CVWBox2d& Translate(double dx, double dy);
    CVWBox2d& Extend(const tagVWSIZE2D& d);

    bool IsEmpty() const;
    bool IsNotEmpty() const { return !IsEmpty(); }
    CVWBox2d& Normalize();
    CVWBox2d& Union(const tagVWBOX2D& o);
    // Shrinks to the overlap; disjoint boxes leave a negative size (empty).
    CVWBox2d& Intersect(const tagVWBOX2D& o);
    int Hit(const tagVWPOINT2D& p) const;
    int Overlap(const tagVWBOX2D& o) const;
    bool operator==(const tagVWBOX2D& o) const;
    bool operator!=(const tagVWBOX2D& o) const { return !(*this == o); }
    // Works on a copy, so this box keeps its value; the |= form changes the box itself.
    CVWBox2d operator|(const tagVWBOX2D& o) const { return CVWBox2d(*this).Union(o); }
    CVWBox2d& operator|=(const tagVWBOX2D& o) { return Union(o); }
    CVWBox2d operator&(const tagVWBOX2D& o) const { return CVWBox2d(*this).Intersect(o); }
    CVWBox2d& operator&=(const tagVWBOX2D& o) { return Intersect(o); }

private:
    tagVWBOX2D m_b;
};
