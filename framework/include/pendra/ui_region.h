// Regions of the UI toolkit: region handles with the set operations that
// invalidation and clipping need, their rectangle lists, and `CUIRgn`, the
// value class over a handle. A null handle is the empty region.
#pragma once

#include <platform/gdi.h>

struct HRGN__;
using HRGN = HRGN__*;

constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

struct RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};

// The header, then nCount rectangles.
struct RGNDATA {
    RGNDATAHEADER rdh;
    RECT Buffer[1];
};

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL DeleteRgn(HRGN region);
// destination = a (mode) b; answers the kind of the result, RGN_ERROR for a bad handle.
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
// The bounding box and the kind of region.
int GetRgnBox(HRGN region, RECT* box);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
// The rectangle list into `data` when `size` bytes hold it; answers the bytes
// needed (with a null `data`) or written, 0 on failure.
DWORD GetRegionData(HRGN region, DWORD size, RGNDATA* data);

// A new rectangle list of the region, freed with UIFreeRgnData; null for a
// null region.
RGNDATA* UIGetRgnData(HRGN region);
void UIFreeRgnData(RGNDATA* data);

class CUIRgn {
public:
    CUIRgn() = default;
    CUIRgn(const CUIRgn& other);
    // An empty rectangle gives an empty region that is not null.
    explicit CUIRgn(const RECT& rect);
    // A copy of the handle's region; the handle stays the caller's.
    explicit CUIRgn(HRGN region);
    ~CUIRgn();

    BOOL Hit(const POINT& point) const;
    BOOL Hit(const RECT& rect) const;
    BOOL Hit(const CUIRgn& other) const;
    int GetType() const;
    BOOL IsEmpty() const { return GetType() == NULLREGION; }
    BOOL IsNotEmpty() const { return GetType() != NULLREGION; }
    void Offset(int dx, int dy);

    operator HRGN() const { return m_hRgn; }
    // The caller may change the region through the handle: the list is dropped.
    operator HRGN();
    RECT BoundingBox() const;

    CUIRgn& operator=(const CUIRgn& other);
    const RECT& operator=(const RECT& rect);
    HRGN operator=(HRGN region);
    bool operator==(const CUIRgn& other) const;
    bool operator!=(const CUIRgn& other) const { return !(*this == other); }
    bool operator==(const RECT& rect) const;
    bool operator!=(const RECT& rect) const { return !(*this == rect); }

    CUIRgn operator|(const CUIRgn& b) const;
    CUIRgn operator&(const CUIRgn& b) const;
    CUIRgn operator-(const CUIRgn& b) const;
    CUIRgn operator^(const CUIRgn& b) const;
    CUIRgn& operator|=(const CUIRgn& b);
    CUIRgn& operator&=(const CUIRgn& b);
    CUIRgn& operator-=(const CUIRgn& b);
    CUIRgn& operator^=(const CUIRgn& b);
    CUIRgn operator+(const POINT& p) const;
    CUIRgn operator-(const POINT& p) const;
    CUIRgn operator+(const SIZE& s) const { return *this + POINT{s.cx, s.cy}; }
    CUIRgn operator-(const SIZE& s) const { return *this - POINT{s.cx, s.cy}; }
    CUIRgn& operator+=(const POINT& p);
    CUIRgn& operator-=(const POINT& p);
    CUIRgn& operator+=(const SIZE& s) { return *this += POINT{s.cx, s.cy}; }
    CUIRgn& operator-=(const SIZE& s) { return *this -= POINT{s.cx, s.cy}; }

    // Adopts the handle (deleting the own region).
    void Wrap(HRGN region);
    // Gives the handle to the caller and becomes null.
    HRGN Unwrap();

    long GetBoxArea() const;
    int GetNumRects() const;
    RECT GetRect(int index) const;
    long GetRgnArea() const;

private:
    void DropList() const;
    bool ReadList() const;
    CUIRgn Combined(const CUIRgn& b, int mode) const;
    void CombineInPlace(const CUIRgn& b, int mode);

    HRGN m_hRgn = nullptr;
    mutable RGNDATA* m_pRgnData = nullptr;
};
