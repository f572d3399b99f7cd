#pragma once

// Points, rectangles, colours and regions: the value types of the library's
// coordinates and colours. They convert to and from the platform's POINT,
// RECT and COLORREF records.

#include "zrk/fixed_point.h"

#include <platform/gdi_text.h>

#include <cstdint>

class VrPoint {
public:
    VrPoint() = default;
    VrPoint(std::int32_t px, std::int32_t py) : x(px), y(py) {}
    explicit VrPoint(const POINT& p) : x(p.x), y(p.y) {}

    bool operator==(const VrPoint& p) const { return x == p.x && y == p.y; }
    bool operator!=(const VrPoint& p) const { return !(*this == p); }
    VrPoint operator+(const VrPoint& p) const { return VrPoint(x + p.x, y + p.y); }
    VrPoint operator-(const VrPoint& p) const { return VrPoint(x - p.x, y - p.y); }
    VrPoint operator-() const { return VrPoint(-x, -y); }
    VrPoint& operator+=(const VrPoint& p) { return Offset(p.x, p.y); }
    VrPoint& operator-=(const VrPoint& p) { return Offset(-p.x, -p.y); }

    void Set(std::int32_t px, std::int32_t py) { x = px, y = py; }
    VrPoint& Offset(const VrPoint& p) { return Offset(p.x, p.y); }
    VrPoint& Offset(std::int32_t dx, std::int32_t dy)
    {
        x += dx;
        y += dy;
        return *this;
    }
    POINT MakePOINT() const { return POINT{x, y}; }

    std::int32_t x = 0;
    std::int32_t y = 0;
};

class VrFPoint {
public:
    VrFPoint() = default;
    VrFPoint(double px, double py) : x(px), y(py) {}

    bool operator==(const VrFPoint& p) const { return x == p.x && y == p.y; }
    bool operator!=(const VrFPoint& p) const { return !(*this == p); }
    VrFPoint operator+(const VrFPoint& p) const { return VrFPoint(x + p.x, y + p.y); }
    VrFPoint operator-(const VrFPoint& p) const { return VrFPoint(x - p.x, y - p.y); }
    VrFPoint operator-() const { return VrFPoint(-x, -y); }
    VrFPoint& operator+=(const VrFPoint& p) { return Offset(p.x, p.y); }
    VrFPoint& operator-=(const VrFPoint& p) { return Offset(-p.x, -p.y); }

    void Set(double px, double py) { x = px, y = py; }
    VrFPoint& Offset(const VrFPoint& p) { return Offset(p.x, p.y); }
    VrFPoint& Offset(double dx, double dy)
    {
        x += dx;
        y += dy;
        return *this;
    }

    double x = 0.0;
    double y = 0.0;
};

// Rectangles are not kept normalized; only the two-point forms order their
// corners. Empty when left >= right or top >= bottom.
template <typename T, typename P> class VrRectOf {
public:
    VrRectOf() = default;
    VrRectOf(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}
    VrRectOf(const P& a, const P& b) { Set(a, b); }

    void Set(T l, T t, T r, T b) { left = l, top = t, right = r, bottom = b; }
    void Set(const P& a, const P& b)
    {
        left = a.x < b.x ? a.x : b.x;
        right = a.x < b.x ? b.x : a.x;
        top = a.y < b.y ? a.y : b.y;
        bottom = a.y < b.y ? b.y : a.y;
    }

    bool operator==(const VrRectOf& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const VrRectOf& o) const { return !(*this == o); }
    VrRectOf operator+(const P& p) const { return VrRectOf(left + p.x, top + p.y, right + p.x, bottom + p.y); }
    VrRectOf operator-(const P& p) const { return VrRectOf(left - p.x, top - p.y, right - p.x, bottom - p.y); }
    VrRectOf& operator+=(const P& p) { return Offset(p.x, p.y); }
    VrRectOf& operator-=(const P& p) { return Offset(-p.x, -p.y); }
    VrRectOf& Offset(const P& p) { return Offset(p.x, p.y); }
    VrRectOf& Offset(T dx, T dy)
    {
        left += dx, right += dx, top += dy, bottom += dy;
        return *this;
    }
    // Positive amounts shrink, negative ones grow.
    VrRectOf& Inset(const P& p) { return Inset(p.x, p.y); }
    VrRectOf& Inset(T dx, T dy)
    {
        left += dx, top += dy, right -= dx, bottom -= dy;
        return *this;
    }

    bool IsEmpty() const { return left >= right || top >= bottom; }
    // All four edges count as inside.
    bool ContainsPt(const P& p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }
    T Width() const { return right - left; }
    T Height() const { return bottom - top; }

    P TopLeft() const { return P(left, top); }
    P TopCenter() const { return P(centerX(), top); }
    P TopRight() const { return P(right, top); }
    P CenterLeft() const { return P(left, centerY()); }
    P Center() const { return P(centerX(), centerY()); }
    P CenterRight() const { return P(right, centerY()); }
    P BottomLeft() const { return P(left, bottom); }
    P BottomCenter() const { return P(centerX(), bottom); }
    P BottomRight() const { return P(right, bottom); }

    // Leaves the common part; when there is none, all four become 0.
    bool Intersect(const VrRectOf& o)
    {
        left = left > o.left ? left : o.left;
        right = right < o.right ? right : o.right;
        if (left < right) {
            top = top > o.top ? top : o.top;
            bottom = bottom < o.bottom ? bottom : o.bottom;
            if (top < bottom)
                return true;
        }
        left = top = right = bottom = T(0);
        return false;
    }
    // Empty rectangles take part like any other.
    void Union(const VrRectOf& o)
    {
        left = left < o.left ? left : o.left;
        top = top < o.top ? top : o.top;
        right = right > o.right ? right : o.right;
        bottom = bottom > o.bottom ? bottom : o.bottom;
    }
    // Rectangles that only touch do not overlap.
    bool Overlaps(const VrRectOf& o) const
    {
        const T l = left > o.left ? left : o.left;
        const T r = right < o.right ? right : o.right;
        const T t = top > o.top ? top : o.top;
        const T b = bottom < o.bottom ? bottom : o.bottom;
        return l < r && t < b;
    }

    T left = T(0);
    T top = T(0);
    T right = T(0);
    T bottom = T(0);

private:
    T centerX() const { return center(left, right); }
    T centerY() const { return center(top, bottom); }
    // Integer centres shift with the sign kept, so they round towards minus infinity.
    static T center(T a, T b)
    {
        if constexpr (sizeof(T) == 4 && T(1) / 2 == 0) {
            return static_cast<T>(zrkShiftRight(std::int64_t(a) + b, 1));
        } else {
            return (a + b) * 0.5;
        }
    }
};

class VrRect : public VrRectOf<std::int32_t, VrPoint> {
public:
    using VrRectOf::VrRectOf;
    VrRect() = default;
    VrRect(const VrRectOf& r) : VrRectOf(r) {}
    explicit VrRect(const RECT& r) : VrRectOf(r.left, r.top, r.right, r.bottom) {}
    using VrRectOf::Set;
    void Set(const RECT& r) { Set(r.left, r.top, r.right, r.bottom); }
    RECT MakeRECT() const { return RECT{left, top, right, bottom}; }
};

class VrFRect : public VrRectOf<double, VrFPoint> {
public:
    using VrRectOf::VrRectOf;
    VrFRect() = default;
    VrFRect(const VrRectOf& r) : VrRectOf(r) {}
};

// Three 16-bit channels, full scale 0xFFFF.
class VrRGBColor {
public:
    VrRGBColor() = default;
    VrRGBColor(std::uint16_t r, std::uint16_t g, std::uint16_t b) : red(r), green(g), blue(b) {}
    explicit VrRGBColor(COLORREF c) : red(widen(c & 0xFF)), green(widen((c >> 8) & 0xFF)), blue(widen((c >> 16) & 0xFF))
    {
    }

    bool operator==(const VrRGBColor& o) const { return red == o.red && green == o.green && blue == o.blue; }
    bool operator!=(const VrRGBColor& o) const { return !(*this == o); }
    void SetRGB(std::uint16_t r, std::uint16_t g, std::uint16_t b) { red = r, green = g, blue = b; }
    COLORREF MakeCOLORREF() const { return narrow(red) | narrow(green) << 8 | narrow(blue) << 16; }

    static VrRGBColor Black() { return VrRGBColor(0, 0, 0); }
    static VrRGBColor White() { return VrRGBColor(0xFFFF, 0xFFFF, 0xFFFF); }
    static VrRGBColor Red() { return VrRGBColor(0xFFFF, 0, 0); }
    static VrRGBColor Green() { return VrRGBColor(0, 0xFFFF, 0); }
    static VrRGBColor Blue() { return VrRGBColor(0, 0, 0xFFFF); }
    static VrRGBColor Cyan() { return VrRGBColor(0, 0xFFFF, 0xFFFF); }
    static VrRGBColor Magenta() { return VrRGBColor(0xFFFF, 0, 0xFFFF); }
    static VrRGBColor Yellow() { return VrRGBColor(0xFFFF, 0xFFFF, 0); }

    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;

private:
    static std::uint16_t widen(std::uint32_t c8) { return static_cast<std::uint16_t>(c8 * 257); }
    static COLORREF narrow(std::uint32_t c16) { return (c16 * 255 + 0x8000) >> 16; }
};

// The area store behind VrRgn: a set of pixels kept as horizontal bands of
// disjoint spans (src/region.cpp).
struct ZRKRegion;
using ZRKRegionHandle = ZRKRegion*;

// An area made of rectangles. Storage is created only when the area needs it;
// a value without storage is the empty area. Pixel (x, y) is the unit square
// with (x, y) as its top-left corner, so a region of the rectangle
// (0, 0, 10, 10) holds x and y 0 to 9.
class VrRgn {
public:
    VrRgn() = default;
    explicit VrRgn(const VrRect& r) { SetToRect(r); }
    VrRgn(const VrRgn& other);
    VrRgn& operator=(const VrRgn& other);
    ~VrRgn() { DumpInternalStorage(); }

    ZRKRegionHandle& InternalHRGN() { return m_region; }
    bool HasInternalStorage() const { return m_region != nullptr; }
    void CreateInternalStorage();
    void DumpInternalStorage();
    void SetToEmpty() { DumpInternalStorage(); }
    void SetToRect(const VrRect& r);

    void Offset(std::int32_t dx, std::int32_t dy);
    void Offset(const VrPoint& p) { Offset(p.x, p.y); }
    VrRect GetBoundingBox() const;
    bool IsEmpty() const;
    bool ContainsPt(const VrPoint& p) const;
    bool ContainsRect(const VrRect& r) const;
    bool operator==(const VrRgn& other) const;
    bool operator!=(const VrRgn& other) const { return !(*this == other); }

    static void Exchange(VrRgn& a, VrRgn& b);

    void Intersect(const VrRgn& other);
    void Intersect(const VrRgn& a, const VrRgn& b);
    void Union(const VrRgn& other);
    void Union(const VrRgn& a, const VrRgn& b);
    void Subtract(const VrRgn& other);
    void Subtract(const VrRgn& a, const VrRgn& b);
    void Xor(const VrRgn& other);
    void Xor(const VrRgn& a, const VrRgn& b);
    VrRgn& operator&=(const VrRgn& o) { return Intersect(o), *this; }
    VrRgn& operator+=(const VrRgn& o) { return Union(o), *this; }
    VrRgn& operator|=(const VrRgn& o) { return Union(o), *this; }
    VrRgn& operator-=(const VrRgn& o) { return Subtract(o), *this; }
    VrRgn& operator^=(const VrRgn& o) { return Xor(o), *this; }

    // Erodes (positive) or grows (negative) the area pixel by pixel: dx on the
    // left and right, dy at the top and bottom. An amount of 0 leaves its axis
    // as it is and the other axis is still processed.
    void Inset(std::int32_t dx, std::int32_t dy);
    void Inset(const VrPoint& p) { Inset(p.x, p.y); }

private:
    void copyFrom(const VrRgn& other);
    // this = a op b (0 and, 1 or, 2 difference, 3 xor); both have storage.
    void setCombined(const VrRgn& a, const VrRgn& b, int op);
    ZRKRegionHandle m_region = nullptr;
};
