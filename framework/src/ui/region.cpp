#include <pendra/ui_region.h>

#include <QRegion>

#include <cstdlib>
#include <new>

struct HRGN__ {
    QRegion region;
};

namespace {

QRect ToQRect(const RECT& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

RECT ToRect(const QRect& r)
{
    return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

int Kind(const QRegion& r)
{
    const int n = r.rectCount();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool EmptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto* region = new (std::nothrow) HRGN__;
    if (region && right > left && bottom > top)
        region->region = QRegion(ToQRect(RECT{left, top, right, bottom}));
    return region;
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

BOOL DeleteRgn(HRGN region)
{
    delete region;
    return region != nullptr;
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode)
{
    if (!destination || !a || (mode != RGN_COPY && !b))
        return RGN_ERROR;
    switch (mode) {
    case RGN_AND: destination->region = a->region.intersected(b->region); break;
    case RGN_OR: destination->region = a->region.united(b->region); break;
    case RGN_XOR: destination->region = a->region.xored(b->region); break;
    case RGN_DIFF: destination->region = a->region.subtracted(b->region); break;
    case RGN_COPY: destination->region = a->region; break;
    default: return RGN_ERROR;
    }
    return Kind(destination->region);
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    if (!region)
        return RGN_ERROR;
    region->region.translate(dx, dy);
    return Kind(region->region);
}

int GetRgnBox(HRGN region, RECT* box)
{
    if (!region || !box)
        return RGN_ERROR;
    *box = region->region.isEmpty() ? RECT{0, 0, 0, 0} : ToRect(region->region.boundingRect());
    return Kind(region->region);
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    return a && b && a->region == b->region;
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    return region && region->region.contains(QPoint(x, y));
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    return region && rect && !EmptyRect(*rect) && region->region.intersects(ToQRect(*rect));
}

DWORD GetRegionData(HRGN region, DWORD size, RGNDATA* data)
{
    if (!region)
        return 0;
    const DWORD count = static_cast<DWORD>(region->region.rectCount());
    const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + count * sizeof(RECT));
    if (!data)
        return needed;
    if (size < needed)
        return 0;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = 1; // rectangles
    data->rdh.nCount = count;
    data->rdh.nRgnSize = count * sizeof(RECT);
    GetRgnBox(region, &data->rdh.rcBound);
    RECT* out = data->Buffer;
    for (const QRect& r : region->region)
        *out++ = ToRect(r);
    return needed;
}

RGNDATA* UIGetRgnData(HRGN region)
{
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size == 0)
        return nullptr;
    auto* data = static_cast<RGNDATA*>(std::malloc(size < sizeof(RGNDATA) ? sizeof(RGNDATA) : size));
    if (data && GetRegionData(region, size, data) != size) {
        std::free(data);
        data = nullptr;
    }
    return data;
}

void UIFreeRgnData(RGNDATA* data)
{
    std::free(data);
}

// ------------------------------------------------------------------ CUIRgn

namespace {

HRGN Copy(HRGN region)
{
    if (!region)
        return nullptr;
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    if (copy)
        copy->region = region->region;
    return copy;
}

} // namespace

CUIRgn::CUIRgn(const CUIRgn& other) : m_hRgn(Copy(other.m_hRgn))
{
}

CUIRgn::CUIRgn(const RECT& rect) : m_hRgn(CreateRectRgnIndirect(&rect))
{
}

CUIRgn::CUIRgn(HRGN region) : m_hRgn(Copy(region))
{
}

CUIRgn::~CUIRgn()
{
    DropList();
    DeleteRgn(m_hRgn);
}

void CUIRgn::DropList() const
{
    UIFreeRgnData(m_pRgnData);
    m_pRgnData = nullptr;
}

bool CUIRgn::ReadList() const
{
    if (m_pRgnData)
        return true;
    if (!m_hRgn)
        return false;
    m_pRgnData = UIGetRgnData(m_hRgn);
    return m_pRgnData != nullptr;
}

BOOL CUIRgn::Hit(const POINT& point) const
{
    return PtInRegion(m_hRgn, point.x, point.y);
}

BOOL CUIRgn::Hit(const RECT& rect) const
{
    return RectInRegion(m_hRgn, &rect);
}

BOOL CUIRgn::Hit(const CUIRgn& other) const
{
    if (!m_hRgn || !other.m_hRgn)
        return FALSE;
    RECT a, b;
    const int kindA = GetRgnBox(m_hRgn, &a), kindB = GetRgnBox(other.m_hRgn, &b);
    if (EmptyRect(a) || EmptyRect(b) || a.right <= b.left || b.right <= a.left || a.bottom <= b.top ||
        b.bottom <= a.top)
        return FALSE;
    if (kindA == SIMPLEREGION && kindB == SIMPLEREGION)
        return TRUE;
    return m_hRgn->region.intersects(other.m_hRgn->region);
}

int CUIRgn::GetType() const
{
    if (!m_hRgn)
        return NULLREGION;
    RECT box;
    return GetRgnBox(m_hRgn, &box);
}

void CUIRgn::Offset(int dx, int dy)
{
    if (!m_hRgn)
        return;
    OffsetRgn(m_hRgn, dx, dy);
    DropList();
}

CUIRgn::operator HRGN()
{
    DropList();
    return m_hRgn;
}

RECT CUIRgn::BoundingBox() const
{
    RECT box{0, 0, 0, 0};
    if (m_hRgn)
        GetRgnBox(m_hRgn, &box);
    return box;
}

CUIRgn& CUIRgn::operator=(const CUIRgn& other)
{
    if (this != &other)
        *this = other.m_hRgn;
    return *this;
}

const RECT& CUIRgn::operator=(const RECT& rect)
{
    DropList();
    DeleteRgn(m_hRgn);
    m_hRgn = EmptyRect(rect) ? nullptr : CreateRectRgnIndirect(&rect);
    return rect;
}

HRGN CUIRgn::operator=(HRGN region)
{
    if (region == m_hRgn)
        return region;
    DropList();
    HRGN copy = Copy(region);
    DeleteRgn(m_hRgn);
    m_hRgn = copy;
    return region;
}

bool CUIRgn::operator==(const CUIRgn& other) const
{
    if (m_hRgn == other.m_hRgn)
        return true;
    return m_hRgn && other.m_hRgn && EqualRgn(m_hRgn, other.m_hRgn);
}

bool CUIRgn::operator==(const RECT& rect) const
{
    if (GetType() != SIMPLEREGION)
        return false;
    const RECT box = BoundingBox();
    return box.left == rect.left && box.top == rect.top && box.right == rect.right && box.bottom == rect.bottom;
}

CUIRgn CUIRgn::Combined(const CUIRgn& b, int mode) const
{
    CUIRgn result;
    if (this == &b) {
        if (mode == RGN_OR || mode == RGN_AND)
            result = *this;
        return result;
    }
    if (!m_hRgn || !b.m_hRgn) {
        // Against the empty region: a union or symmetric difference is the other, a difference this one.
        if (mode == RGN_OR || mode == RGN_XOR)
            result = m_hRgn ? *this : b;
        else if (mode == RGN_DIFF)
            result = *this;
        return result;
    }
    result.m_hRgn = CreateRectRgn(0, 0, 0, 0);
    if (result.m_hRgn)
        CombineRgn(result.m_hRgn, m_hRgn, b.m_hRgn, mode);
    return result;
}

void CUIRgn::CombineInPlace(const CUIRgn& b, int mode)
{
    if (this == &b) {
        if (mode == RGN_DIFF || mode == RGN_XOR) {
            DropList();
            DeleteRgn(m_hRgn);
            m_hRgn = nullptr;
        }
        return;
    }
    if (!m_hRgn || !b.m_hRgn) {
        if (!m_hRgn && (mode == RGN_OR || mode == RGN_XOR))
            *this = b;
        else if (m_hRgn && mode == RGN_AND)
            *this = static_cast<HRGN>(nullptr);
        return;
    }
    DropList();
    CombineRgn(m_hRgn, m_hRgn, b.m_hRgn, mode);
}

CUIRgn CUIRgn::operator|(const CUIRgn& b) const
{
    return Combined(b, RGN_OR);
}

CUIRgn CUIRgn::operator&(const CUIRgn& b) const
{
    return Combined(b, RGN_AND);
}

CUIRgn CUIRgn::operator-(const CUIRgn& b) const
{
    return Combined(b, RGN_DIFF);
}

CUIRgn CUIRgn::operator^(const CUIRgn& b) const
{
    return Combined(b, RGN_XOR);
}

CUIRgn& CUIRgn::operator|=(const CUIRgn& b)
{
    CombineInPlace(b, RGN_OR);
    return *this;
}

CUIRgn& CUIRgn::operator&=(const CUIRgn& b)
{
    CombineInPlace(b, RGN_AND);
    return *this;
}

CUIRgn& CUIRgn::operator-=(const CUIRgn& b)
{
    CombineInPlace(b, RGN_DIFF);
    return *this;
}

CUIRgn& CUIRgn::operator^=(const CUIRgn& b)
{
    CombineInPlace(b, RGN_XOR);
    return *this;
}

CUIRgn CUIRgn::operator+(const POINT& p) const
{
    CUIRgn moved(*this);
    moved.Offset(p.x, p.y);
    return moved;
}

CUIRgn CUIRgn::operator-(const POINT& p) const
{
    CUIRgn moved(*this);
    moved.Offset(-p.x, -p.y);
    return moved;
}

CUIRgn& CUIRgn::operator+=(const POINT& p)
{
    Offset(p.x, p.y);
    return *this;
}

CUIRgn& CUIRgn::operator-=(const POINT& p)
{
    Offset(-p.x, -p.y);
    return *this;
}

void CUIRgn::Wrap(HRGN region)
{
    if (region == m_hRgn)
        return;
    DropList();
    DeleteRgn(m_hRgn);
    m_hRgn = region;
}

HRGN CUIRgn::Unwrap()
{
    DropList();
    HRGN region = m_hRgn;
    m_hRgn = nullptr;
    return region;
}

long CUIRgn::GetBoxArea() const
{
    const RECT box = BoundingBox();
    return static_cast<long>(box.right - box.left) * (box.bottom - box.top);
}

int CUIRgn::GetNumRects() const
{
    return ReadList() ? static_cast<int>(m_pRgnData->rdh.nCount) : 0;
}

RECT CUIRgn::GetRect(int index) const
{
    if (!ReadList() || index < 0 || static_cast<DWORD>(index) >= m_pRgnData->rdh.nCount)
        return RECT{0, 0, 0, 0};
    return m_pRgnData->Buffer[index];
}

long CUIRgn::GetRgnArea() const
{
    long area = 0;
    for (int i = 0, n = GetNumRects(); i < n; ++i) {
        const RECT r = GetRect(i);
        area += static_cast<long>(r.right - r.left) * (r.bottom - r.top);
    }
    return area;
}
