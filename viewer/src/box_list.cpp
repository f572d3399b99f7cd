#include <glaver/box_list.h>

#include <QRegion>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Shared answer of Next over a source of count boxes from the cursor on.
template <class At>
HRESULT NextBoxes(size_t total, size_t& cursor, ULONG count, tagVWBOX2D* boxes, ULONG* fetched, At at)
{
    if (count == 0 || !boxes || (!fetched && count > 1))
        return E_INVALIDARG;
    if (fetched)
        *fetched = 0;
    ULONG copied = 0;
    while (copied < count && cursor < total)
        boxes[copied++] = at(cursor++);
    if (fetched)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

// Runs the enumerator from its start, one box at a time.
template <class Add> void EachBox(IEnumVWBOX2D* boxes, Add add)
{
    boxes->Reset();
    tagVWBOX2D box;
    ULONG fetched = 0;
    while (boxes->Next(1, &box, &fetched) == S_OK && fetched == 1)
        add(box);
}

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

STDMETHODIMP CListVWBOX2D::Next(ULONG count, tagVWBOX2D* boxes, ULONG* fetched)
{
    return NextBoxes(m_boxes.size(), m_cursor, count, boxes, fetched, [this](size_t i) {
        tagVWBOX2D b = m_boxes[i];
        b.pos.x += m_offset.cx;
        b.pos.y += m_offset.cy;
        return b;
    });
}

STDMETHODIMP CListVWBOX2D::Clone(IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CListVWBOX2D* copy = nullptr;
    const HRESULT hr = CreateInstance(&copy);
    if (FAILED(hr))
        return hr;
    copy->m_boxes = m_boxes;
    copy->m_offset = m_offset;
    copy->m_cursor = m_cursor;
    *out = copy;
    return S_OK;
}

STDMETHODIMP CListVWBOX2D::GetBoundingBox(tagVWBOX2D* out)
{
    if (!out)
        return E_POINTER;
    CVWBox2d bounds;
    for (const tagVWBOX2D& b : m_boxes)
        bounds.Union(b);
    bounds.Translate(m_offset);
    *out = bounds.Record();
    return S_OK;
}

void CListVWBOX2D::RemoveAllBoxes()
{
    m_cursor = 0;
    m_boxes.clear();
}

void CListVWBOX2D::RemoveBox(int index)
{
    if (index >= 0 && index < GetNumBoxes())
        m_boxes.erase(m_boxes.begin() + index);
}

void CListVWBOX2D::Append(const tagVWBOX2D& box)
{
    tagVWBOX2D stored = box;
    stored.pos.x -= m_offset.cx;
    stored.pos.y -= m_offset.cy;
    m_boxes.push_back(stored);
}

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

CEnumVWBOX2D::CEnumVWBOX2D() = default;
CEnumVWBOX2D::~CEnumVWBOX2D() = default;

int CEnumVWBOX2D::GetNumBoxes() const
{
    return m_region ? m_region->region.rectCount() : 0;
}

STDMETHODIMP CEnumVWBOX2D::Next(ULONG count, tagVWBOX2D* boxes, ULONG* fetched)
{
    return NextBoxes(GetNumBoxes(), m_cursor, count, boxes, fetched, [this](size_t i) {
        const QRect r = *(m_region->region.begin() + i);
        return Export(RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()});
    });
}

STDMETHODIMP CEnumVWBOX2D::Clone(IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CEnumVWBOX2D* copy = nullptr;
    HRESULT hr = CreateInstance(&copy);
    if (FAILED(hr))
        return hr;
    if (m_region) {
        copy->m_region.reset(new (std::nothrow) Region{m_region->region});
        if (!copy->m_region) {
            copy->Release();
            return E_OUTOFMEMORY;
        }
    }
    copy->m_cursor = m_cursor;
    copy->m_offset = m_offset;
    copy->m_quantum = m_quantum;
    copy->m_pixelsPerUnit = m_pixelsPerUnit;
    copy->m_regionScale = m_regionScale;
    *out = copy;
    return S_OK;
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
    m_cursor = 0;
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

RECT CEnumVWBOX2D::Import(const tagVWBOX2D& box)
{
    if (vwIsBox2dEmpty(&box))
        return RECT{0, 0, 0, 0};
    double x0 = box.pos.x - m_offset.cx, y0 = box.pos.y - m_offset.cy;
    double x1 = x0 + box.size.cx, y1 = y0 + box.size.cy;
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
