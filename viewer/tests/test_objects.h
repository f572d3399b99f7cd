// Drawable objects and a viewer of the tests' own: a box that draws, hits
// and reports its own box; a viewer that records what it is asked to
// invalidate and answers the information blocks it is given.
#pragma once

#include <glaver/layer.h>
#include <glaver/objects.h>

#include <cstring>
#include <string>
#include <vector>

// Scales first, then moves: x becomes sx * x + tx. With (1.5, -1.5, 0, 72) the point (10, 10)
// lands on (15, 57).
inline tagVWTRANSFO4 TestScaleTranslate(double sx, double sy, double tx, double ty)
{
    tagVWTRANSFO4 t;
    vwLoadIdentityMatrix(&t);
    t.m[0] = sx;
    t.m[5] = sy;
    t.m[12] = tx;
    t.m[13] = ty;
    return t;
}

inline tagVWPENEVENT TestPenAt(REFGUID kind, double x, double y)
{
    tagVWPENEVENT event;
    VWInitEvent(&event, sizeof(event), kind);
    event.worldPoint = {x, y};
    event.pressure = 1.0;
    return event;
}

// Adds a box of its own to what the base class does for the children, so each override combines
// both results. The log is borrowed and must outlive the object.
class TestBox : public CKQVWObject {
public:
    explicit TestBox(const CVWBox2d& box, DWORD mask = 1, std::vector<std::string>* log = nullptr,
                     std::string name = {})
        : m_log(log), m_name(std::move(name))
    {
        m_dwSurfaceMask = mask;
        SetBox(box.Record());
    }

    BOOL Hit(const tagVWPOINT2D& p) const override
    {
        // A hidden box is not hit at all, not even through its children.
        if (GetAttributes(VWATTR_HIDDEN))
            return FALSE;
        return GetBox().Hit(p) || CKQVWObject::Hit(p);
    }
    CVWBox2d GetRenderBox(DWORD flags) override
    {
        CVWBox2d box = CKQVWObject::GetRenderBox(flags);
        return box.Union(GetBox().Record());
    }
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override
    {
        IEnumVWBOX2D* region = CKQVWObject::GetRenderRgn(flags);
        const CVWBox2d box = GetBox();
        // The base class may return no region; null is then passed on and the own box is not
        // added.
        if (region)
            region->AddBox(box);
        return region;
    }
    void OnRender(IViewerSurface* surface) override
    {
        // Logged before the base call, so a parent's name comes ahead of those of children drawn
        // within it.
        if (m_log)
            m_log->push_back(m_name);
        CKQVWObject::OnRender(surface);
    }
    BOOL OnPenDown(tagVWPENEVENT* event) override
    {
        ++m_penDowns;
        // The base class routes the event first, so children see it even when this box takes the
        // pen itself. The counter above goes up in either case.
        const BOOL routed = CKQVWObject::OnPenDown(event);
        return routed || m_takesPen;
    }
    BOOL OnReparent(CKQVWObject* parent, int index) override
    {
        // A refusal does not reach the base class, so its handling of the new parent does not run.
        return m_refuseReparent ? FALSE : CKQVWObject::OnReparent(parent, index);
    }
    void SetUserToView(const tagVWTRANSFO4& t) override
    {
        ++m_transformsReceived;
        CKQVWObject::SetUserToView(t);
    }
    // Release returns the count that is left, so the pair reads the current count without changing
    // it.
    ULONG RefCount()
    {
        AddRef();
        return Release();
    }

    bool m_takesPen = false;
    bool m_refuseReparent = false;
    int m_penDowns = 0;
    int m_transformsReceived = 0;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// Counts its destruction.
class CountedBox : public TestBox {
public:
    CountedBox(const CVWBox2d& box, int* destroyed) : TestBox(box), m_destroyed(destroyed) {}
    ~CountedBox() override { ++*m_destroyed; }

private:
    // Borrowed: the integer must outlive the box, whose destructor writes to it.
    int* m_destroyed;
};

// Lives on a test's stack: Release only lowers m_refs and never deletes, so a test can compare the
// count with its starting value of 1 to find a leaked reference.
class TestViewer : public IViewer {
public:
    struct Invalidation {
        ULONG flags;
        CVWBox2d bounds;
    };

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IViewer) {
            *out = static_cast<IViewer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }

    // Blocks come from CoTaskMemAlloc and pass to the caller, who frees them. An unknown kind
    // gives E_NOTIMPL and leaves *out as it was.
    STDMETHODIMP GetInfo(REFGUID kind, tagVWEVENT** out) override
    {
        if (!out)
            return E_POINTER;
        if (kind == VWINFO_PENOWNER) {
            auto* block = static_cast<tagVWPENOWNERINFO*>(CoTaskMemAlloc(sizeof(tagVWPENOWNERINFO)));
            block->size = sizeof(*block);
            block->kind = kind;
            // The block carries its own reference to the owner, which the caller has to release.
            block->owner = m_penOwner;
            if (m_penOwner)
                m_penOwner->AddRef();
            *out = block;
            return S_OK;
        }
        if (kind == VWINFO_VIEWPORT) {
            auto* block = static_cast<tagVWVIEWPORTINFO*>(CoTaskMemAlloc(sizeof(tagVWVIEWPORTINFO)));
            // The block is cleared first because just size, kind and the two transforms are filled
            // in. Both transforms are all zeros until a test sets them.
            std::memset(static_cast<void*>(block), 0, sizeof(*block));
            block->size = sizeof(*block);
            block->kind = kind;
            block->viewport.userToView = m_userToView;
            block->viewport.viewToUser = m_viewToUser;
            *out = block;
            return S_OK;
        }
        if (kind == VWINFO_VISIBILITY) {
            *out = nullptr; // a failed visibility query
            // Success with a null block: a caller has to test the pointer as well as the result.
            return S_OK;
        }
        return E_NOTIMPL;
    }
    STDMETHODIMP GetLayerCount(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetLayer(ULONG, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP InsertLayer(ULONG, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveLayer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Invalidate(IUnknown*, ULONG flags, const void* area) override
    {
        CVWBox2d bounds;
        // The flags tell what area points to: a box, or a region of which the bounding box is
        // kept. With neither flag area is not read, and the call is still recorded, with default
        // bounds.
        if (flags & VW_UPDATE_BOX) {
            bounds = *static_cast<const tagVWBOX2D*>(area);
        } else if (flags & VW_UPDATE_REGION) {
            tagVWBOX2D box;
            static_cast<IEnumVWBOX2D*>(const_cast<void*>(area))->GetBoundingBox(&box);
            bounds = box;
        }
        m_invalidations.push_back({flags, bounds});
        return S_OK;
    }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP CapturePen(ULONG code, IUnknown* layer, ULONG) override
    {
        // Stored without a reference, so the layer must outlive the capture. A code other than
        // VW_CAPTURE_PEN clears the owner.
        m_penOwner = code == VW_CAPTURE_PEN ? layer : nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDisplay(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetDisplay(REFGUID, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP_(CKQVWObject*) FindObject(REFGUID, ULONG) override { return nullptr; }
    STDMETHODIMP SendEvent(IUnknown*, tagVWEVENT*) override { return S_OK; }

    ULONG m_refs = 1;
    IUnknown* m_penOwner = nullptr;
    tagVWTRANSFO4 m_userToView{};
    tagVWTRANSFO4 m_viewToUser{};
    std::vector<Invalidation> m_invalidations;
};
