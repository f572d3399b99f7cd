// Box lists: areas (what to repaint, where to draw, what a layer covers) as
// sets of boxes in user units. The list keeps its boxes as they were added;
// the region set snaps them outward to a pixel quantum and merges them.
#pragma once

#include <glaver/geometry.h>

#include <platform/com.h>
#include <platform/record_enumerator.h>

#include <memory>
#include <vector>

DEFINE_GUID(IID_IEnumVWBOX2D, 0x0C1755C1, 0x7149, 0x11CF, 0x86, 0xF9, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CListVWBOX2D, 0xBB33A21C, 0x8D20, 0x11D0, 0xBB, 0xA0, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);
DEFINE_GUID(CLSID_CEnumVWBOX2D, 0xBB33A21D, 0x8D20, 0x11D0, 0xBB, 0xA0, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);

struct IEnumVWBOX2D : IUnknown {
    STDMETHOD(Next)(ULONG count, tagVWBOX2D* boxes, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumVWBOX2D** out) PURE;
    STDMETHOD(GetBoundingBox)(tagVWBOX2D* out) PURE;
    STDMETHOD(AddBox)(const tagVWBOX2D* box) PURE;
    STDMETHOD(AddRgn)(IEnumVWBOX2D* boxes) PURE;
    STDMETHOD(Offset)(const tagVWSIZE2D* size) PURE;
};

// What both kinds of box list share: the enumerator (its Next takes the
// stricter arguments), the offset, and the operations that lead to their own
// Union. Derived names its boxes as List() and its copy as Copy().
template <class Derived>
class CVWBoxListBase : public platform::RecordEnumerator<Derived, IEnumVWBOX2D, IID_IEnumVWBOX2D, tagVWBOX2D> {
public:
    static constexpr platform::EnumArguments kArguments = platform::EnumArguments::Strict;
    ~CVWBoxListBase() override = default;

    STDMETHOD(AddBox)(const tagVWBOX2D* box) override
    {
        if (!box)
            return E_POINTER;
        static_cast<Derived*>(this)->Union(box);
        return S_OK;
    }
    STDMETHOD(AddRgn)(IEnumVWBOX2D* boxes) override
    {
        if (!boxes)
            return E_POINTER;
        static_cast<Derived*>(this)->Union(boxes);
        return S_OK;
    }
    STDMETHOD(Offset)(const tagVWSIZE2D* size) override
    {
        if (!size)
            return E_POINTER;
        m_offset.cx += size->cx;
        m_offset.cy += size->cy;
        return S_OK;
    }

protected:
    tagVWSIZE2D m_offset{0, 0};
};

// The boxes exactly as added, stored relative to the offset.
class CListVWBOX2D : public CVWBoxListBase<CListVWBOX2D> {
public:
    static HRESULT CreateInstance(CListVWBOX2D** out);

    STDMETHOD(GetBoundingBox)(tagVWBOX2D* out) override;

    // The boxes at the offset, as they stand at each call.
    struct View {
        const CListVWBOX2D& list;
        size_t size() const { return list.m_boxes.size(); }
        tagVWBOX2D operator[](size_t index) const;
    };
    View List() const { return {*this}; }
    // The boxes and the offset; null when there is no memory.
    CListVWBOX2D* Copy() const;

    int GetNumBoxes() const { return static_cast<int>(m_boxes.size()); }
    void RemoveAllBoxes();
    void RemoveBox(int index);
    // An empty box is ignored.
    void Union(const tagVWBOX2D* box);
    // Every box the enumerator hands out, empty ones too.
    void Union(IEnumVWBOX2D* boxes);

private:
    CListVWBOX2D() = default;
    void Append(const tagVWBOX2D& box);

    std::vector<tagVWBOX2D> m_boxes;
};

// The boxes merged into a region on an integer grid, each snapped outward to
// the quantum (in pixels at the set's pixels per unit).
class CEnumVWBOX2D : public CVWBoxListBase<CEnumVWBOX2D> {
public:
    static HRESULT CreateInstance(CEnumVWBOX2D** out);
    ~CEnumVWBOX2D() override;

    STDMETHOD(GetBoundingBox)(tagVWBOX2D* out) override;

    // The region's boxes, as they stand at each call.
    struct View {
        const CEnumVWBOX2D& set;
        size_t size() const { return static_cast<size_t>(set.GetNumBoxes()); }
        tagVWBOX2D operator[](size_t index) const;
    };
    View List() const { return {*this}; }
    // The region and the settings; null when there is no memory.
    CEnumVWBOX2D* Copy() const;

    int GetNumBoxes() const;
    void RemoveAllBoxes();
    void Union(const tagVWBOX2D* box);
    void Union(IEnumVWBOX2D* boxes);
    void SetPixelsPerUnit(const tagVWSIZE2D& size);
    void SetQuantize(const tagVWSIZE2D& size);

private:
    struct Region;
    CEnumVWBOX2D();
    RECT Import(const tagVWBOX2D& box);
    tagVWBOX2D Export(const RECT& rect) const;

    std::unique_ptr<Region> m_region;
    tagVWSIZE2D m_quantum{8, 8};
    tagVWSIZE2D m_pixelsPerUnit{1, 1};
    tagVWSIZE2D m_regionScale{1, 1};
};

// A new box list of the class the identifier names; E_FAIL for any other.
extern "C" HRESULT VWCreateEnumVWBOX2D(REFCLSID clsid, IEnumVWBOX2D** out);
