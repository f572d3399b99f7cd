// The layer that roots a tree of drawable objects, and the viewer's
// information functions.

#include <glaver/layer.h>

#include <corbel/graph_connections.h>

#include <cstring>

// Roots a tree of drawable objects in a viewer layer and wraps the viewer's information queries in
// plain functions. The layer first offers drawing, region and event calls to an optional outer
// layer, and an S_OK from it ends the call; otherwise the object tree gets its turn. Objects reach
// the viewer the other way round, through the root layer at the top of their tree. The information
// functions build on vwGetInfo, whose block belongs to the caller and has to go back through
// vwReleaseInfo, because it may hold references of its own.
CKQVWLayer::CKQVWLayer(IViewer* viewer, IViewerLayer* outer) : m_pViewer(viewer), m_pOuter(outer)
{
    m_dwSurfaceMask = 0;
}

CKQVWLayer::~CKQVWLayer() = default;

STDMETHODIMP CKQVWLayer::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Only the layer interface is answered here; IUnknown and the rest go to the object base,
    // which therefore supplies the identity.
    if (iid == IID_IViewerLayer) {
        *out = static_cast<IViewerLayer*>(this);
        AddRef();
        return S_OK;
    }
    return CKQVWObject::QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CKQVWLayer::AddRef()
{
    // The layer interface and the object base both need reference counting; forwarding to the base
    // keeps a single count for the two.
    return CKQVWObject::AddRef();
}

STDMETHODIMP_(ULONG) CKQVWLayer::Release()
{
    return CKQVWObject::Release();
}

STDMETHODIMP CKQVWLayer::GetRegion(ULONG flags, IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    if (m_pOuter && m_pOuter->GetRegion(flags, out) == S_OK)
        return S_OK;
    *out = nullptr;
    CListVWBOX2D* list = nullptr;
    const HRESULT hr = CListVWBOX2D::CreateInstance(&list);
    if (FAILED(hr) || !list)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // Bit 2 asks for the children's boxes: flags of 3 include them, while flags of 1 give an empty
    // list, which is still a valid result.
    if (flags & 2) {
        // The children's boxes are already in the layer's coordinates.
        for (int i = 0; i < GetNumChildren(); ++i) {
            CKQVWObject* child = ChildIndexToPtr(i);
            if (!child)
                continue;
            const CVWBox2d box = child->GetRenderBox(flags);
            // ChildIndexToPtr hands out a reference, which is given back as soon as the box has
            // been read.
            child->Release();
            list->Union(box);
        }
    }
    *out = list;
    return hr;
}

STDMETHODIMP CKQVWLayer::Render(IViewerSurface* surface, BYTE)
{
    if (!surface)
        return E_POINTER;
    if (m_pOuter && m_pOuter->Render(surface, 255) == S_OK)
        return S_OK;
    // A hidden layer draws nothing but still reports S_OK. The outer layer has had its chance by
    // then, so hiding affects only this tree.
    if (!GetAttributes(VWATTR_HIDDEN))
        OnRender(surface);
    return S_OK;
}

STDMETHODIMP CKQVWLayer::PenEvent(tagVWPENEVENT* event)
{
    if (!event)
        return E_POINTER;
    // The outer layer sees the event before its kind and size are checked, so it may also take
    // kinds this layer would refuse.
    if (m_pOuter && m_pOuter->PenEvent(event) == S_OK)
        return S_OK;
    if (!VWIsPenKind(event->kind))
        return E_NOTIMPL;
    const HRESULT size = VWCheckEventSize(event, VW_SIZE_PENEVENT);
    if (size != S_OK)
        return size;
    // Pen kinds other than down and up are all treated as moves. S_FALSE tells the caller that no
    // object took the event.
    BOOL handled = FALSE;
    if (event->kind == VWEVENT_PENDOWN)
        handled = ManagePenDown(this, event);
    else if (event->kind == VWEVENT_PENUP)
        handled = ManagePenUp(this, event);
    else
        handled = ManagePenMove(this, event);
    return handled ? S_OK : S_FALSE;
}

STDMETHODIMP CKQVWLayer::KeyEvent(tagVWKEYEVENT* event)
{
    if (!event)
        return E_POINTER;
    if (m_pOuter && m_pOuter->KeyEvent(event) == S_OK)
        return S_OK;
    if (!VWIsKeyKind(event->kind))
        return E_NOTIMPL;
    const HRESULT size = VWCheckEventSize(event, VW_SIZE_KEYEVENT);
    // The layer has no use for keys itself, so a well-formed key event ends as unhandled and a
    // malformed one returns the size error.
    return size != S_OK ? size : S_FALSE;
}

STDMETHODIMP CKQVWLayer::CursorEvent(tagVWCURSOREVENT* event)
{
    if (!event)
        return E_POINTER;
    if (m_pOuter && m_pOuter->CursorEvent(event) == S_OK)
        return S_OK;
    if (event->kind != VWEVENT_CURSOR)
        return E_NOTIMPL;
    const HRESULT size = VWCheckEventSize(event, VW_SIZE_CURSOREVENT);
    return size != S_OK ? size : S_FALSE;
}

STDMETHODIMP CKQVWLayer::DropEvent(tagVWDROPEVENT* event)
{
    if (!event)
        return E_POINTER;
    if (m_pOuter && m_pOuter->DropEvent(event) == S_OK)
        return S_OK;
    // No kind or size test is needed, as the layer reads nothing from the event.
    return S_FALSE;
}

// A viewport event too short to hold the transform leaves the old one in place, but it is still
// offered to the outer layer.
STDMETHODIMP CKQVWLayer::GenericEvent(tagVWEVENT* event)
{
    if (!event)
        return E_POINTER;
    // The objects follow a view change even when the outer layer takes it.
    if (event->kind == VWEVENT_VIEWPORT && event->size >= VW_SIZE_VIEWPORTEVENT)
        SetUserToView(static_cast<tagVWVIEWPORTEVENT*>(event)->viewport.userToView);
    if (m_pOuter && m_pOuter->GenericEvent(event) == S_OK)
        return S_OK;
    return S_FALSE;
}

STDMETHODIMP CKQVWLayer::CanRenderToSurface(const IViewerSurface* surface)
{
    if (!surface)
        return E_POINTER;
    // Here the outer layer's answer is final, a refusal included; the object base is asked only
    // when there is no outer layer.
    if (m_pOuter)
        return m_pOuter->CanRenderToSurface(surface);
    return CKQVWObject::CanRenderToSurface(surface);
}

BOOL CKQVWLayer::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWLayer || CKQVWObject::IsA(classId);
}

// The area is passed to the viewer as an untyped pointer, and the flags tell what it points to.
// The region bit is therefore removed and the box bit set, whatever the caller passed.
void CKQVWLayer::InvalidateBox(const tagVWBOX2D& box, ULONG flags)
{
    if (m_pViewer)
        m_pViewer->Invalidate(static_cast<IViewerLayer*>(this), (flags & ~VW_UPDATE_REGION) | VW_UPDATE_BOX, &box);
}

// The mirror image of InvalidateBox: the box bit is removed and the region bit set. A null region
// is dropped and does not reach the viewer.
void CKQVWLayer::InvalidateRgn(IEnumVWBOX2D* region, ULONG flags)
{
    if (m_pViewer && region)
        m_pViewer->Invalidate(static_cast<IViewerLayer*>(this), (flags & ~VW_UPDATE_BOX) | VW_UPDATE_REGION, region);
}

HRESULT CKQVWLayer::GetViewer(REFIID iid, void** out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A layer without a viewer answers E_FAIL with *out already null.
    if (!m_pViewer)
        return E_FAIL;
    return m_pViewer->QueryInterface(iid, out);
}

HRESULT VWViewerFromObject(CKQVWObject* object, REFIID iid, void** out)
{
    if (out)
        *out = nullptr;
    if (!object)
        return E_FAIL;
    // GetRoot returns a counted pointer, which is released below. The IsA test is what permits the
    // cast; an object whose tree is not rooted in a layer ends with E_FAIL and a null *out.
    CKQVWObject* root = object->GetRoot();
    HRESULT hr = E_FAIL;
    if (root->IsA(CLSID_CKQVWLayer))
        hr = static_cast<CKQVWLayer*>(root)->GetViewer(iid, out);
    root->Release();
    return hr;
}

// Either result may be left out by passing null. For a frame of 640 by 480 the action pairs are
// (32, 24) and (576, 432), and the title pairs (64, 48) and (512, 384).
void VWSafeBoxes(const tagVWSIZE2D& frame, tagVWBOX2D* safeAction, tagVWBOX2D* safeTitle)
{
    if (safeAction)
        *safeAction = {{0.05 * frame.cx, 0.05 * frame.cy}, {0.9 * frame.cx, 0.9 * frame.cy}};
    if (safeTitle)
        *safeTitle = {{0.1 * frame.cx, 0.1 * frame.cy}, {0.8 * frame.cx, 0.8 * frame.cy}};
}

extern "C" {

// Returns null on failure. Otherwise the block belongs to the caller, who passes it to
// vwReleaseInfo and not straight to CoTaskMemFree.
tagVWINFO* vwGetInfo(IUnknown* viewer, REFGUID kind)
{
    if (!viewer)
        return nullptr;
    IViewer* face = nullptr;
    if (FAILED(viewer->QueryInterface(IID_IViewer, reinterpret_cast<void**>(&face))) || !face)
        return nullptr;
    tagVWEVENT* block = nullptr;
    const HRESULT hr = face->GetInfo(kind, &block);
    face->Release();
    // A viewer may fail and still have filled in a block, which is released here because the
    // caller will not see it.
    if (FAILED(hr)) {
        if (block)
            vwReleaseInfo(block);
        return nullptr;
    }
    return block;
}

void vwReleaseInfo(tagVWINFO* block)
{
    if (!block)
        return;
    // What the block owns is released before the block itself. The size is tested along with the
    // kind, so a short block is freed without reading fields it does not have.
    if (block->kind == VWINFO_PENOWNER && block->size >= sizeof(tagVWPENOWNERINFO)) {
        auto* owner = static_cast<tagVWPENOWNERINFO*>(block);
        if (owner->owner)
            owner->owner->Release();
        owner->owner = nullptr;
    } else if (block->kind == VWINFO_VISIBILITY && block->size >= sizeof(tagVWVISIBILITYINFO)) {
        auto* visibility = static_cast<tagVWVISIBILITYINFO*>(block);
        if (visibility->region)
            visibility->region->Release();
        visibility->region = nullptr;
    } else if ((block->kind == VWINFO_GUIDELINES1 || block->kind == VWINFO_GUIDELINES2) &&
               block->size >= sizeof(tagVWGUIDELINESINFO)) {
        auto* lines = static_cast<tagVWGUIDELINESINFO*>(block);
        // CoTaskMemFree accepts null, so an empty list needs no test.
        CoTaskMemFree(lines->positions);
        lines->positions = nullptr;
        lines->count = 0;
    }
    CoTaskMemFree(block);
}

HRESULT vwGetViewportInfo(IUnknown* viewer, tagVWVIEWPORTINFO* out)
{
    if (!viewer || !out)
        return E_POINTER;
    tagVWINFO* block = vwGetInfo(viewer, VWINFO_VIEWPORT);
    if (!block)
        return E_FAIL;
    if (block->size < sizeof(tagVWVIEWPORTINFO)) {
        vwReleaseInfo(block);
        return E_FAIL;
    }
    // Only the known part is copied. A viewer may return a longer block, so the size is then set
    // to what out really holds.
    std::memcpy(static_cast<void*>(out), block, sizeof(tagVWVIEWPORTINFO));
    out->size = sizeof(tagVWVIEWPORTINFO);
    out->kind = VWINFO_VIEWPORT;
    out->viewport.size = VW_SIZE_VIEWPORT;
    out->viewport.kind = VWKIND_VIEWPORT;
    vwReleaseInfo(block);
    return S_OK;
}

HWND vwGetWindow(IUnknown* viewer)
{
    tagVWINFO* block = vwGetInfo(viewer, VWINFO_WINDOW);
    HWND window = nullptr;
    if (block && block->size >= sizeof(tagVWWINDOWINFO))
        window = static_cast<tagVWWINDOWINFO*>(block)->window;
    // The block may be null here, from a null viewer or a failed query; vwReleaseInfo accepts that
    // and the result is a null window.
    vwReleaseInfo(block);
    return window;
}

namespace {

BOOL CapturePenCode(IUnknown* viewer, IUnknown* layer, ULONG code, ULONG flags)
{
    if (!viewer || !layer)
        return FALSE;
    IViewer* face = nullptr;
    if (FAILED(viewer->QueryInterface(IID_IViewer, reinterpret_cast<void**>(&face))) || !face)
        return FALSE;
    const HRESULT hr = face->CapturePen(code, layer, flags);
    face->Release();
    // Only S_OK counts as done. A viewer that answers S_FALSE has not failed, but the caller gets
    // FALSE.
    return hr == S_OK;
}

} // namespace

BOOL vwCapturePen(IUnknown* viewer, IUnknown* layer, ULONG flags)
{
    return CapturePenCode(viewer, layer, VW_CAPTURE_PEN, flags);
}

BOOL vwReleasePen(IUnknown* viewer, IUnknown* layer)
{
    return CapturePenCode(viewer, layer, VW_RELEASE_PEN, 0);
}

BOOL vwPenCaptured(IUnknown* viewer, IUnknown* layer)
{
    if (!viewer || !layer)
        return FALSE;
    tagVWINFO* block = vwGetInfo(viewer, VWINFO_PENOWNER);
    BOOL captured = FALSE;
    if (block && block->size >= sizeof(tagVWPENOWNERINFO)) {
        IUnknown* owner = static_cast<tagVWPENOWNERINFO*>(block)->owner;
        // The comparison is by object identity, so the layer may be passed through any of its
        // interfaces. It must come before vwReleaseInfo, which drops the owner's reference.
        captured = owner && KQIsSameObject(owner, layer) == S_OK;
    }
    vwReleaseInfo(block);
    return captured;
}

// Mode 0 maps from user to view coordinates, and other modes map back. A failure gives (0, 0),
// which cannot be told apart from a point that really maps there.
tagVWPOINT2D vwMapPoint(IUnknown* viewer, int mode, const tagVWPOINT2D* point)
{
    tagVWPOINT2D result{0, 0};
    tagVWVIEWPORTINFO info;
    if (!viewer || !point || vwGetViewportInfo(viewer, &info) != S_OK)
        return result;
    vwTransformPoint2d(point, mode == 0 ? &info.viewport.userToView : &info.viewport.viewToUser, &result);
    return result;
}

HRESULT vwGetVisibility(IViewer* viewer, IEnumVWBOX2D** out)
{
    if (!viewer || !out)
        return E_POINTER;
    *out = nullptr;
    tagVWINFO* block = vwGetInfo(viewer, VWINFO_VISIBILITY);
    if (block && block->size >= sizeof(tagVWVISIBILITYINFO)) {
        auto* visibility = static_cast<tagVWVISIBILITYINFO*>(block);
        *out = visibility->region;
        // Clearing the field keeps vwReleaseInfo from dropping the reference that the caller now
        // owns.
        visibility->region = nullptr; // handed over with its reference
    }
    vwReleaseInfo(block);
    // S_OK is returned even when the viewer gave no visibility block, so the caller has to test
    // *out for null.
    return S_OK;
}

} // extern "C"
