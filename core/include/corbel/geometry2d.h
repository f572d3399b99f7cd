// Points, sizes and boxes in double precision over the plain records that
// interfaces pass between modules. A box is its lower-left corner and its
// size, with the vertical axis pointing up. Comparisons and emptiness use a
// tolerance of 1e-7.
#pragma once

#include <platform/wintypes.h>

// Thin value classes add constructors, arithmetic and comparison to three plain records, so the
// same object serves in calculations and in calls that expect the bare record. Each class holds
// just its record in the public member m and converts to a pointer or reference to it. Points and
// sizes convert into each other component by component, and boxes are built from them. A box
// stores no right or top edge; both are computed from position and size, so changing either moves
// them. Width and height may be negative, and the inline setters accept such values unchanged.
struct tagKQPOINT2D {
    double x;
    double y;
};

struct tagKQSIZE2D {
    double cx;
    double cy;
};

struct tagKQBOX2D {
    tagKQPOINT2D pos;
    tagKQSIZE2D size;
};

class CKQPoint2d {
public:
    CKQPoint2d() {} // coordinates left uninitialised
    CKQPoint2d(const tagKQPOINT2D& p) : m(p) {}
    // The pointer is dereferenced at once, so it must not be null; the other pointer constructors
    // here share this precondition.
    CKQPoint2d(const tagKQPOINT2D* p) : m(*p) {}
    CKQPoint2d(double x, double y) : m{x, y} {}
    CKQPoint2d(const tagKQSIZE2D& s) : m{s.cx, s.cy} {}
    CKQPoint2d(const tagKQSIZE2D* s) : m{s->cx, s->cy} {}

    CKQPoint2d& operator=(const CKQPoint2d& other) = default;
    // Returns the plain record, not the class, so a chained expression continues without the
    // class's operators.
    const tagKQPOINT2D& operator=(const tagKQPOINT2D& p);

    // Points into this object, so it is valid only during the object's lifetime, and writing
    // through it changes the point.
    operator tagKQPOINT2D*() { return &m; }
    operator const tagKQPOINT2D*() const { return &m; }
    operator const tagKQPOINT2D&() const { return m; }

    CKQPoint2d operator+(const tagKQPOINT2D& p) const { return {m.x + p.x, m.y + p.y}; }
    CKQPoint2d operator+(const tagKQSIZE2D& s) const { return {m.x + s.cx, m.y + s.cy}; }
    // The difference is again a point: (5,7) - (2,3) gives (3,4), which converts to CKQSize2d
    // where an extent is wanted.
    CKQPoint2d operator-(const tagKQPOINT2D& p) const { return {m.x - p.x, m.y - p.y}; }
    CKQPoint2d operator-(const tagKQSIZE2D& s) const { return {m.x - s.cx, m.y - s.cy}; }
    CKQPoint2d& operator+=(const tagKQPOINT2D& p);
    CKQPoint2d& operator+=(const tagKQSIZE2D& s);
    CKQPoint2d& operator-=(const tagKQPOINT2D& p);
    CKQPoint2d& operator-=(const tagKQSIZE2D& s);
    CKQPoint2d operator-() const { return {-m.x, -m.y}; }
    // Equality within a tolerance is not transitive: 0 matches 0.8e-7 and that matches 1.6e-7, yet
    // 0 does not match 1.6e-7.
    BOOL operator==(const tagKQPOINT2D& p) const;
    BOOL operator!=(const tagKQPOINT2D& p) const { return !(*this == p); }

    tagKQPOINT2D m;
};

class CKQSize2d {
public:
    CKQSize2d() {} // components left uninitialised
    CKQSize2d(const tagKQSIZE2D& s) : m(s) {}
    CKQSize2d(const tagKQSIZE2D* s) : m(*s) {}
    CKQSize2d(double cx, double cy) : m{cx, cy} {}
    CKQSize2d(const tagKQPOINT2D& p) : m{p.x, p.y} {}
    CKQSize2d(const tagKQPOINT2D* p) : m{p->x, p->y} {}

    CKQSize2d& operator=(const CKQSize2d& other) = default;
    const tagKQSIZE2D& operator=(const tagKQSIZE2D& s);

    operator tagKQSIZE2D*() { return &m; }
    operator const tagKQSIZE2D*() const { return &m; }
    operator const tagKQSIZE2D&() const { return m; }

    CKQSize2d operator+(const tagKQSIZE2D& s) const { return {m.cx + s.cx, m.cy + s.cy}; }
    CKQSize2d operator-(const tagKQSIZE2D& s) const { return {m.cx - s.cx, m.cy - s.cy}; }
    CKQSize2d& operator+=(const tagKQSIZE2D& s);
    CKQSize2d& operator-=(const tagKQSIZE2D& s);
    CKQSize2d operator-() const { return {-m.cx, -m.cy}; }
    BOOL operator==(const tagKQSIZE2D& s) const;
    BOOL operator!=(const tagKQSIZE2D& s) const { return !(*this == s); }

    // Each component becomes the smaller of the two.
    CKQSize2d& Intersect(const tagKQSIZE2D* s);
    CKQSize2d operator&(const tagKQSIZE2D& s) const;

    tagKQSIZE2D m;
};

class CKQBox2d {
public:
    CKQBox2d() : m{{0, 0}, {0, 0}} {}
    CKQBox2d(const tagKQBOX2D& b) : m(b) {}
    CKQBox2d(const tagKQBOX2D* b) : m(*b) {}
    // The second argument's type decides its meaning: (2,3) with size (5,7) reaches to (7,10),
    // while corners (2,3) and (5,7) give width 3 and height 4.
    CKQBox2d(const tagKQPOINT2D& p, const tagKQSIZE2D& s) : m{p, s} {}
    CKQBox2d(const tagKQPOINT2D* p, const tagKQSIZE2D& s) : m{*p, s} {}
    CKQBox2d(const tagKQPOINT2D& p, const tagKQSIZE2D* s) : m{p, *s} {}
    CKQBox2d(const tagKQPOINT2D* p, const tagKQSIZE2D* s) : m{*p, *s} {}
    CKQBox2d(double x, double y, double cx, double cy) : m{{x, y}, {cx, cy}} {}
    // From two corners in any order: the box is normalised.
    CKQBox2d(const tagKQPOINT2D& a, const tagKQPOINT2D& b) { FromCorners(a, b); }
    CKQBox2d(const tagKQPOINT2D* a, const tagKQPOINT2D& b) { FromCorners(*a, b); }
    CKQBox2d(const tagKQPOINT2D& a, const tagKQPOINT2D* b) { FromCorners(a, *b); }
    CKQBox2d(const tagKQPOINT2D* a, const tagKQPOINT2D* b) { FromCorners(*a, *b); }
    // CKQPoint2d converts to both a record reference and a record pointer, so without this exact
    // match two such arguments would be ambiguous among the corner overloads above.
    CKQBox2d(const CKQPoint2d& a, const CKQPoint2d& b) { FromCorners(a.m, b.m); }
    CKQBox2d(const CKQPoint2d& p, const CKQSize2d& s) : m{p.m, s.m} {}

    CKQBox2d& operator=(const CKQBox2d& other) = default;
    const tagKQBOX2D& operator=(const tagKQBOX2D& b);

    operator tagKQBOX2D*() { return &m; }
    operator const tagKQBOX2D*() const { return &m; }
    operator const tagKQBOX2D&() const { return m; }

    double GetLeft() const { return m.pos.x; }
    double GetBottom() const { return m.pos.y; }
    double GetRight() const { return m.pos.x + m.size.cx; }
    double GetTop() const { return m.pos.y + m.size.cy; }
    // Position and width must change together: left 2 and width 5 become left 4 and width 3 for l
    // = 4.
    void SetLeft(double l);   // keeps the right edge
    void SetBottom(double b); // keeps the top edge
    // Only the width changes, and an edge left of the box makes it negative: left 4 with r = 1
    // gives -3.
    void SetRight(double r) { m.size.cx = r - m.pos.x; }
    void SetTop(double t) { m.size.cy = t - m.pos.y; }

    CKQPoint2d GetLowerLeft() const { return {m.pos.x, m.pos.y}; }
    CKQPoint2d GetUpperLeft() const { return {m.pos.x, GetTop()}; }
    CKQPoint2d GetLowerRight() const { return {GetRight(), m.pos.y}; }
    CKQPoint2d GetUpperRight() const { return {GetRight(), GetTop()}; }
    void SetLowerLeft(const tagKQPOINT2D& p);
    void SetUpperLeft(const tagKQPOINT2D& p);
    void SetLowerRight(const tagKQPOINT2D& p);
    void SetUpperRight(const tagKQPOINT2D& p);

    double GetWidth() const { return m.size.cx; }
    double GetHeight() const { return m.size.cy; }
    void SetWidth(double cx) { m.size.cx = cx; }
    void SetHeight(double cy) { m.size.cy = cy; }
    CKQPoint2d GetPos() const { return m.pos; }
    // Moves the whole box, since the size stays: left 2 and width 5 moved to x = 10 puts the right
    // edge at 15.
    void SetPos(const tagKQPOINT2D& p) { m.pos = p; }
    CKQSize2d GetSize() const { return m.size; }
    void SetSize(const tagKQSIZE2D& s) { m.size = s; }

    CKQBox2d& Translate(const tagKQSIZE2D& s);
    CKQBox2d& Translate(double dx, double dy);
    CKQBox2d& Extend(const tagKQSIZE2D& s);

    BOOL IsEmpty() const;
    BOOL IsNotEmpty() const;
    CKQBox2d& Normalize();

    CKQBox2d& Union(const tagKQBOX2D& b);
    CKQBox2d& operator|=(const tagKQBOX2D& b) { return Union(b); }
    CKQBox2d operator|(const tagKQBOX2D& b) const;
    // Disjoint boxes end with a zero or negative width or height; nothing is clamped.
    CKQBox2d& Intersect(const tagKQBOX2D& b);
    CKQBox2d& operator&=(const tagKQBOX2D& b) { return Intersect(b); }
    // Check the result for emptiness before using its edges: x ranges 0 to 2 and 5 to 6 give left
    // 5 and width -3.
    CKQBox2d operator&(const tagKQBOX2D& b) const;

    BOOL Hit(const tagKQPOINT2D& p) const;   // edges included
    BOOL Overlap(const tagKQBOX2D& b) const; // touching boxes overlap
    BOOL operator==(const tagKQBOX2D& b) const;
    BOOL operator!=(const tagKQBOX2D& b) const { return !(*this == b); }

    tagKQBOX2D m;

private:
    // The corner constructors leave m uninitialised before calling this, so it has to set all four
    // values.
    void FromCorners(const tagKQPOINT2D& a, const tagKQPOINT2D& b);
};
