/*
 * Holds sets of boxes behind one enumerator interface, in two forms: a list that keeps the boxes
 * as they were added, and a region set that merges them as whole-number rectangles in a QRegion.
 * Both store boxes without their offset, taking it off when a box is added and putting it back
 * when one is read. The factory at the end chooses the form by class id.
 */
#include <glaver/box_list.h>

#include <QRegion>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Runs the enumerator from its start, one box at a time.
template <class Add> void EachBox(IEnumVWBOX2D* boxes, Add add)
{
    // The enumerator's own read position is used, so whatever place its owner had reached is lost.
    boxes->Reset();
    tagVWBOX2D box;
    ULONG fetched = 0;
    while (boxes->Next(1, &box, &fetched) == S_OK && fetched == 1)
        add(box);
}

// Casting a double that LONG cannot hold is undefined, so values are held within -2^27 to 2^27 -
// 1, which also keeps widths inside an int. NaN, the only value unequal to itself, becomes 0.
LONG ClampRegionUnit(double v)
{
    return v == v ? static_cast<LONG>(std::clamp(v, -134217728.0, 134217727.0)) : 0;
}

} // namespace

// ---------------------------------------------------------------- the list

HRESULT CListVWBOX2D::CreateInstance(CListVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CListVWBOX2D;
    return *out ? S_OK : E_OUTOFMEMORY;
}

tagVWBOX2D CListVWBOX2D::View::operator[](size_t index) const
{
    tagVWBOX2D b = list.m_boxes[index];
    b.pos.x += list.m_offset.cx;
    b.pos.y += list.m_offset.cy;
    return b;
}

// The boxes and the offset are copied but not the read position. Null means that memory ran out.
CListVWBOX2D* CListVWBOX2D::Copy() const
{
    CListVWBOX2D* copy = nullptr;
    if (FAILED(CreateInstance(&copy)))
        return nullptr;
    copy->m_boxes = m_boxes;
    copy->m_offset = m_offset;
    return copy;
}

STDMETHODIMP CListVWBOX2D::GetBoundingBox(tagVWBOX2D* out)
{
    if (!out)
        return E_POINTER;
    CVWBox2d bounds;
    for (const tagVWBOX2D& b : m_boxes)
        bounds.Union(b);
    // The union is taken in stored coordinates, so the offset is added once, at the end.
    bounds.Translate(m_offset);
    *out = bounds.Record();
    return S_OK;
}

void CListVWBOX2D::RemoveAllBoxes()
{
    // The read position goes back to the start before the boxes go; the offset is kept.
    Reset();
    m_boxes.clear();
}

void CListVWBOX2D::RemoveBox(int index)
{
    if (index >= 0 && index < GetNumBoxes())
        m_boxes.erase(m_boxes.begin() + index);
}

// With an offset of 10, a box at x = 12 is stored at 2 and reads back as 12.
void CListVWBOX2D::Append(const tagVWBOX2D& box)
{
    tagVWBOX2D stored = box;
    stored.pos.x -= m_offset.cx;
    stored.pos.y -= m_offset.cy;
    m_boxes.push_back(stored);
}

// Nothing is merged in the list: overlapping and equal boxes stay separate entries.
void CListVWBOX2D::Union(const tagVWBOX2D* box)
{
    if (!vwIsBox2dEmpty(box))
        Append(*box);
}

void CListVWBOX2D::Union(IEnumVWBOX2D* boxes)
{
    EachBox(boxes, [this](const tagVWBOX2D& b) { Append(b); });
}

// ---------------------------------------------------------- the region set

struct CEnumVWBOX2D::Region {
    QRegion region;
};

HRESULT CEnumVWBOX2D::CreateInstance(CEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CEnumVWBOX2D;
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Constructor and destructor are defined here because destroying m_region needs the full Region
// type.
CEnumVWBOX2D::CEnumVWBOX2D() = default;
CEnumVWBOX2D::~CEnumVWBOX2D() = default;

int CEnumVWBOX2D::GetNumBoxes() const
{
    // Counts the region's non-overlapping rectangles, which may be more or fewer than the boxes
    // added.
    return m_region ? m_region->region.rectCount() : 0;
}

tagVWBOX2D CEnumVWBOX2D::View::operator[](size_t index) const
{
    const QRect r = *(set.m_region->region.begin() + index);
    // The far edges come from x plus width, since QRect's own right() and bottom() lie one short
    // of them.
    return set.Export(RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()});
}

CEnumVWBOX2D* CEnumVWBOX2D::Copy() const
{
    CEnumVWBOX2D* copy = nullptr;
    if (FAILED(CreateInstance(&copy)))
        return nullptr;
    if (m_region) {
        copy->m_region.reset(new (std::nothrow) Region{m_region->region});
        if (!copy->m_region) {
            copy->Release();
            return nullptr;
        }
    }
    // The scale must go along with the region, whose whole numbers mean nothing without it.
    copy->m_offset = m_offset;
    copy->m_quantum = m_quantum;
    copy->m_pixelsPerUnit = m_pixelsPerUnit;
    copy->m_regionScale = m_regionScale;
    return copy;
}

STDMETHODIMP CEnumVWBOX2D::GetBoundingBox(tagVWBOX2D* out)
{
    if (!out)
        return E_POINTER;
    if (GetNumBoxes() == 0) {
        *out = {{0, 0}, {0, 0}};
        return S_OK;
    }
    const QRect r = m_region->region.boundingRect();
    *out = Export(RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()});
    return S_OK;
}

void CEnumVWBOX2D::RemoveAllBoxes()
{
    Reset();
    m_region.reset();
}

void CEnumVWBOX2D::SetPixelsPerUnit(const tagVWSIZE2D& size)
{
    m_pixelsPerUnit = {std::fabs(size.cx), std::fabs(size.cy)};
}

void CEnumVWBOX2D::SetQuantize(const tagVWSIZE2D& size)
{
    m_quantum = size;
}

// Rounds outward, so the result always covers the box unless clamped. With 2 pixels per unit and a
// quantum of 4, a box from 1.3 to 3.1 is 2.6 to 6.2 pixels and snaps to 0 to 8, which Export gives
// back as 0 to 4.
RECT CEnumVWBOX2D::Import(const tagVWBOX2D& box)
{
    if (vwIsBox2dEmpty(&box))
        return RECT{0, 0, 0, 0};
    double x0 = box.pos.x - m_offset.cx, y0 = box.pos.y - m_offset.cy;
    double x1 = x0 + box.size.cx, y1 = y0 + box.size.cy;
    // The scale is fixed while the set is empty, so all its rectangles share one. If the pixels
    // per unit change later, new boxes snap to the new pixels and are then converted to the old
    // scale.
    if (GetNumBoxes() == 0)
        m_regionScale = m_pixelsPerUnit;
    const tagVWSIZE2D& ppu = m_pixelsPerUnit;
    const tagVWSIZE2D& q = m_quantum;
    x0 = std::floor(x0 * ppu.cx / q.cx) * q.cx;
    x1 = std::ceil(x1 * ppu.cx / q.cx) * q.cx;
    y0 = std::floor(y0 * ppu.cy / q.cy) * q.cy;
    y1 = std::ceil(y1 * ppu.cy / q.cy) * q.cy;
    return RECT{ClampRegionUnit(std::floor(x0 / ppu.cx * m_regionScale.cx)),
                ClampRegionUnit(std::floor(y0 / ppu.cy * m_regionScale.cy)),
                ClampRegionUnit(std::ceil(x1 / ppu.cx * m_regionScale.cx)),
                ClampRegionUnit(std::ceil(y1 / ppu.cy * m_regionScale.cy))};
}

tagVWBOX2D CEnumVWBOX2D::Export(const RECT& r) const
{
    const double left = r.left / m_regionScale.cx, top = r.top / m_regionScale.cy;
    return {{left + m_offset.cx, top + m_offset.cy},
            {r.right / m_regionScale.cx - left, r.bottom / m_regionScale.cy - top}};
}

void CEnumVWBOX2D::Union(const tagVWBOX2D* box)
{
    const RECT r = Import(*box);
    // Empty boxes stop here, before a region is made for them.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    if (!m_region)
        m_region = std::make_unique<Region>();
    m_region->region += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CEnumVWBOX2D::Union(IEnumVWBOX2D* boxes)
{
    EachBox(boxes, [this](const tagVWBOX2D& b) { Union(&b); });
}

extern "C" HRESULT VWCreateEnumVWBOX2D(REFCLSID clsid, IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid == CLSID_CListVWBOX2D) {
        CListVWBOX2D* list = nullptr;
        const HRESULT hr = CListVWBOX2D::CreateInstance(&list);
        *out = list;
        return hr;
    }
    if (clsid == CLSID_CEnumVWBOX2D) {
        CEnumVWBOX2D* set = nullptr;
        const HRESULT hr = CEnumVWBOX2D::CreateInstance(&set);
        *out = set;
        return hr;
    }
    return E_FAIL;
}
