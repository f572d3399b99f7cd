// Viewer layers that root a tree of drawable objects, and the C functions
// through which clients ask a viewer for its information blocks.
#pragma once

#include <glaver/objects.h>
#include <glaver/viewer_events.h>

DEFINE_GUID(CLSID_CKQVWLayer, 0xDE936952, 0x788D, 0x11CF, 0xBA, 0x1C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CAlignmentSystem, 0x47B020D0, 0x9528, 0x11D2, 0x80, 0x21, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

class CKQVWLayer : public CKQVWObject, public IViewerLayer {
public:
    // Neither pointer is a counted reference.
    CKQVWLayer(IViewer* viewer, IViewerLayer* outer);
    ~CKQVWLayer() override;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetRegion)(ULONG flags, IEnumVWBOX2D** out) override;
    STDMETHOD(Render)(IViewerSurface* surface, BYTE flags) override;
    STDMETHOD(PenEvent)(tagVWPENEVENT* event) override;
    STDMETHOD(KeyEvent)(tagVWKEYEVENT* event) override;
    STDMETHOD(CursorEvent)(tagVWCURSOREVENT* event) override;
    STDMETHOD(DropEvent)(tagVWDROPEVENT* event) override;
    STDMETHOD(GenericEvent)(tagVWEVENT* event) override;
    STDMETHOD(CanRenderToSurface)(const IViewerSurface* surface) override;

    BOOL IsA(REFGUID classId) const override;
    void InvalidateBox(const tagVWBOX2D& box, ULONG flags) override;
    void InvalidateRgn(IEnumVWBOX2D* region, ULONG flags) override;

    HRESULT GetViewer(REFIID iid, void** out) const;

private:
    IViewer* m_pViewer;
    IViewerLayer* m_pOuter;
};

// The plain layer the viewer module creates.
class CVWLayer : public CKQVWLayer {
public:
    using CKQVWLayer::CKQVWLayer;
};

// Information blocks after their header.
struct tagVWWINDOWINFO : tagVWINFO {
    HWND window;
};

struct tagVWVIEWSETTINGSINFO : tagVWINFO {
    DWORD flag;
    tagVWPOINT2D gridOffset;
    tagVWSIZE2D gridStep;
    tagVWBOX2D safeAction;
    tagVWBOX2D safeTitle;
};
static_assert(sizeof(tagVWVIEWSETTINGSINFO) == 120);

struct tagVWPENOWNERINFO : tagVWINFO {
    IUnknown* owner; // with a reference, or null
};

struct tagVWSTATEINFO : tagVWINFO {
    DWORD reserved;
    BYTE state[32];
};
static_assert(sizeof(tagVWSTATEINFO) == 56);

struct tagVWVISIBILITYINFO : tagVWINFO {
    IEnumVWBOX2D* region; // with a reference
};

struct tagVWGUIDELINESINFO : tagVWINFO {
    DWORD flag;
    double* positions; // CoTaskMemAlloc
    DWORD count;
};

extern "C" {
tagVWINFO* vwGetInfo(IUnknown* viewer, REFGUID kind);
void vwReleaseInfo(tagVWINFO* block);
HRESULT vwGetViewportInfo(IUnknown* viewer, tagVWVIEWPORTINFO* out);
HWND vwGetWindow(IUnknown* viewer);
BOOL vwCapturePen(IUnknown* viewer, IUnknown* layer, ULONG flags);
BOOL vwReleasePen(IUnknown* viewer, IUnknown* layer);
BOOL vwPenCaptured(IUnknown* viewer, IUnknown* layer);
tagVWPOINT2D vwMapPoint(IUnknown* viewer, int mode, const tagVWPOINT2D* point);
HRESULT vwGetVisibility(IViewer* viewer, IEnumVWBOX2D** out);
}

// The safe-action and safe-title boxes of a frame of that size.
void VWSafeBoxes(const tagVWSIZE2D& frame, tagVWBOX2D* safeAction, tagVWBOX2D* safeTitle);
