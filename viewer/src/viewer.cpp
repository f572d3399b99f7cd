// The viewer: layers, view transform, pending updates and input routing.

#include <glaver/viewer.h>
#include <glaver/alignment.h>
#include <glaver/controller_cmd_map.h>
#include <glaver/grab_buffer.h>
#include <glaver/onion_skin.h>
#include <glaver/pixel_info.h>
#include <glaver/shapes.h>
#include <glaver/state_overlays.h>
#include <glaver/video_display.h>
#include <glaver/viewer_layers.h>
#include <glaver/viewer_menu.h>

#include <corbel/desktop_accessors.h>
#include <pendra/ui_object.h>
#include <corbel/graph_connections.h>
#include <kestral/threads.h>
#include <rask/rask.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rectangles are kept inside what the region code takes safely.
constexpr LONG VW_RECT_LIMIT = 134217727;
// Told to the viewer's sinks when it lets go of what it built.
constexpr DISPID kDispViewerDetached = 15600;

// The memory comes from the COM task allocator because GetInfo hands the block to its caller, who
// frees it with CoTaskMemFree. No constructor runs, so Record must be a plain structure.
template <class Record> Record* NewBlock(REFGUID kind)
{
    auto* block = static_cast<Record*>(CoTaskMemAlloc(sizeof(Record)));
    if (!block)
        return nullptr;
    VWInitEvent(block, sizeof(Record), kind);
    return block;
}

} // namespace

// Gives the unshifted character of a key, letters in upper case, or 0 for a key with no entry.
// OnKeyDown relies on the 0: F1 (0x70) yields 0 and goes to the layers as a key, while A is left
// to OnChar.
WCHAR VWVirtualKeyToChar(UINT key)
{
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == ' ')
        return static_cast<WCHAR>(key);
    switch (key) {
    case 0x08: // back
    case 0x09: // tab
    case 0x0D: // return
    case 0x1B: // escape
        return static_cast<WCHAR>(key);
    case 0x6A: return L'*';
    case 0x6B: return L'+';
    case 0x6D: return L'-';
    case 0x6E: return L'.';
    case 0x6F: return L'/';
    case 0xBA: return L';';
    case 0xBB: return L'=';
    case 0xBC: return L',';
    case 0xBD: return L'-';
    case 0xBE: return L'.';
    case 0xBF: return L'/';
    case 0xC0: return L'`';
    case 0xDB: return L'[';
    case 0xDC: return L'\\';
    case 0xDD: return L']';
    case 0xDE: return L'\'';
    default: return 0;
    }
}

UINT VWCharToVirtualKey(WCHAR ch)
{
    // Keys have no case: 'a' becomes 0x41, the code of the A key.
    if (ch >= L'a' && ch <= L'z')
        return static_cast<UINT>(ch - L'a' + L'A');
    if ((ch >= L'A' && ch <= L'Z') || (ch >= L'0' && ch <= L'9') || ch == L' ' || ch == 0x08 || ch == 0x09 ||
        ch == 0x0D || ch == 0x1B)
        return static_cast<UINT>(ch);
    // Punctuation is found by running VWVirtualKeyToChar backwards, so the two tables cannot drift
    // apart. The search starts above the numeric pad: '-' gives 0xBD, not 0x6D, and '*' finds no
    // key and gives 0xFF.
    for (UINT key = 0xBA; key <= 0xDE; ++key) {
        if (VWVirtualKeyToChar(key) == ch)
            return key;
    }
    return 0xFF;
}

CKQViewer::CKQViewer() : m_pCmdMap(std::make_unique<CViewerCmdMap>())
{
    // Points can be mapped, unchanged, before the first UpdateViewTransform.
    vwLoadIdentityMatrix(&m_windowToWorld);
    vwLoadIdentityMatrix(&m_worldToWindow);
    CKQVWObject::Init();
}

CKQViewer::~CKQViewer()
{
    // Objects let go below may ask for their viewer (a reference taken and
    // given back); the stand-in count keeps that from deleting it twice.
    SetReferences(1);
    // Comes first, while the sinks, layers and display are all still there: Detach notifies the
    // sinks and sends each layer its removal event.
    Detach();
    if (m_pGrabBuffer)
        m_pGrabBuffer->Release();
    m_pGrabBuffer = nullptr;
    if (m_pOnionSkin)
        m_pOnionSkin->Release();
    m_pOnionSkin = nullptr;
    if (m_pZoomFrame)
        m_pZoomFrame->Release();
    for (const NotifyConnection& connection : m_sinks)
        connection.sink->Release();
    m_sinks.clear();
    if (m_pCapture)
        m_pCapture->Release();
    m_pCapture = nullptr;
    // Whatever Detach left in the list, for example when it ran off the main thread, is released
    // here without events.
    for (int i = 0; i < m_layers.GetSize(); ++i)
        m_layers[i]->Release();
    m_layers.RemoveAll();
    if (m_pRoot)
        m_pRoot->Release();
    if (m_pLutLayer)
        m_pLutLayer->Release();
    if (m_pClipBoxes)
        m_pClipBoxes->Release();
    if (m_pDisplay) {
        // The display may outlive the viewer through other references, so it is parted from the
        // window before this one is given up.
        m_pDisplay->SetWindow(nullptr);
        m_pDisplay->Release();
    }
    m_pDisplay = nullptr;
    CKQVWObject::Term();
}

STDMETHODIMP CKQViewer::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // IUnknown and IViewer return the same pointer, as COM identity requires; sameness tests on
    // the viewer depend on it.
    if (iid == IID_IUnknown || iid == IID_IViewer) {
        *out = static_cast<IViewer*>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IID_IViewerAlwaysOnTop)
        return VWCreateAlwaysOnTopFace(this, out);
    if (iid == IID_IConnectionPointContainer)
        return VWCreateConnectionPointContainer(this, out);
    if (iid == IID_IKQLock) {
        // Readers of the layers on other threads hold the viewer still through it.
        IKQLock* lock = nullptr;
        const HRESULT hr = VWCreateViewerLock(this, &lock);
        *out = lock;
        return hr;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Writes the whole view state into one record. It takes no lock itself, so callers hold the update
// lock to keep pan, zoom and matrices from one moment.
void CKQViewer::FillViewport(tagVWVIEWPORT* out) const
{
    // Fields not set below must read as zero. GetDisplayState therefore saves the values it wants
    // to keep before calling.
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    out->size = VW_SIZE_VIEWPORT;
    out->kind = VWKIND_VIEWPORT;
    out->cxPixels = m_windowSize.cx;
    out->cyPixels = m_windowSize.cy;
    // The visible part of the world: its origin is the pan, its size the window size times world
    // units per pixel, divided by the zoom. 960 pixels at 2 units and zoom 2 show 960 units.
    out->userBox = {m_pan.Record(),
                    {m_windowSize.cx * m_pixelScaleX / m_zoomX, m_windowSize.cy * m_pixelScaleY / m_zoomY}};
    out->frameBox = {{0, 0}, {m_worldX, m_worldY}};
    out->viewToUser = m_windowToWorld;
    out->userToView = m_worldToWindow;
    // The channel and alpha display of the viewer's settings reach every drawer through the viewport.
    out->channels = m_wChannels;
    out->alphaLevel = static_cast<unsigned short>(m_sAlphaLevel);
}

// On success the caller owns the returned block. On failure nothing is written to out, so the
// result must be checked before out is read.
STDMETHODIMP CKQViewer::GetInfo(REFGUID kind, tagVWEVENT** out)
{
    if (!out)
        return E_POINTER;
    if (kind == VWINFO_VIEWPORT) {
        auto* block = NewBlock<tagVWVIEWPORTINFO>(kind);
        if (!block)
            return E_OUTOFMEMORY;
        LockUpdate();
        FillViewport(&block->viewport);
        UnlockUpdate();
        *out = block;
        return S_OK;
    }
    if (kind == VWINFO_WINDOW) {
        auto* block = NewBlock<tagVWWINDOWINFO>(kind);
        if (!block)
            return E_OUTOFMEMORY;
        block->window = m_pHost ? m_pHost->Window() : nullptr;
        *out = block;
        return S_OK;
    }
    if (kind == VWINFO_PENOWNER) {
        auto* block = NewBlock<tagVWPENOWNERINFO>(kind);
        if (!block)
            return E_OUTOFMEMORY;
        LockUpdate();
        // The reference is taken under the lock, before another thread can drop the pen holder.
        // The caller releases owner as well as freeing the block.
        block->owner = m_pCapture;
        if (block->owner)
            block->owner->AddRef();
        UnlockUpdate();
        *out = block;
        return S_OK;
    }
    if (kind == VWINFO_VIEWSETTINGS) {
        auto* block = NewBlock<tagVWVIEWSETTINGSINFO>(kind);
        if (!block)
            return E_OUTOFMEMORY;
        // One fortieth of the frame on each axis, 48 units for a width of 1920. AppendRootObjects
        // computes the grid's step the same way; keep the two equal.
        block->gridStep = {m_worldX / 40, m_worldY / 40};
        VWSafeBoxes({m_worldX, m_worldY}, &block->safeAction, &block->safeTitle);
        *out = block;
        return S_OK;
    }
    if (kind == VWINFO_GUIDELINES1 || kind == VWINFO_GUIDELINES2) {
        auto* block = NewBlock<tagVWGUIDELINESINFO>(kind);
        if (!block)
            return E_OUTOFMEMORY;
        block->flag = 0;
        block->positions = nullptr;
        block->count = 0;
        CKQVWObject* root = GetRootObject();
        VWFillGuideLines(root, kind == VWINFO_GUIDELINES1 ? VWGUIDE_HORIZONTAL : VWGUIDE_VERTICAL, 0, block);
        if (root)
            root->Release();
        *out = block;
        return S_OK;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CKQViewer::GetLayerCount(ULONG* out)
{
    if (!out)
        return E_POINTER;
    // The list holds the ordinary layers first and the top group at its end, so the ordinary count
    // is the total less m_cTopLayers: 5 layers with 1 on top give 4.
    LockLayers();
    *out = static_cast<ULONG>(m_layers.GetSize()) - m_cTopLayers;
    UnlockLayers();
    return S_OK;
}

HRESULT CKQViewer::GetTopLayerCount(ULONG* out)
{
    if (!out)
        return E_POINTER;
    LockLayers();
    *out = m_cTopLayers;
    UnlockLayers();
    return S_OK;
}

HRESULT CKQViewer::GetAllLayerCount(ULONG* out)
{
    if (!out)
        return E_POINTER;
    LockLayers();
    *out = static_cast<ULONG>(m_layers.GetSize());
    UnlockLayers();
    return S_OK;
}

STDMETHODIMP CKQViewer::GetLayer(ULONG index, REFIID iid, void** out)
{
    LockLayers();
    HRESULT hr = S_OK;
    // The index runs over the whole list, top group included, unlike the one InsertLayer takes.
    // The lock is held across QueryInterface so the entry cannot be removed meanwhile.
    if (index >= static_cast<ULONG>(m_layers.GetSize()))
        hr = E_INVALIDARG;
    else if (!out)
        hr = E_POINTER;
    else
        hr = m_layers[static_cast<int>(index)]->QueryInterface(iid, out);
    UnlockLayers();
    return hr;
}

STDMETHODIMP CKQViewer::InsertLayer(ULONG index, IUnknown* layer)
{
    if (!layer)
        return E_POINTER;
    if (!KQIsMainThread())
        return E_UNEXPECTED;
    ULONG ordinary = 0;
    GetLayerCount(&ordinary);
    // An index equal to the count is allowed and puts the layer just below the top group.
    if (index > ordinary)
        return E_INVALIDARG;
    IViewerLayer* face = nullptr;
    HRESULT hr = layer->QueryInterface(IID_IViewerLayer, reinterpret_cast<void**>(&face));
    if (FAILED(hr) || !face)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = InsertAt(index, face);
    // InsertAt took a reference for the list; this one belonged to the query.
    face->Release();
    return hr;
}

// The index counts within the top group, 0 being its lowest place. The layer goes into the shared
// list at the ordinary count plus index, and only then does the group grow by one.
HRESULT CKQViewer::InsertTopLayer(ULONG index, IUnknown* layer)
{
    if (!layer)
        return E_POINTER;
    if (!KQIsMainThread())
        return E_UNEXPECTED;
    ULONG ordinary = 0;
    ULONG top = 0;
    LockLayers();
    top = m_cTopLayers;
    ordinary = static_cast<ULONG>(m_layers.GetSize()) - top;
    UnlockLayers();
    if (index > top)
        return E_INVALIDARG;
    IViewerLayer* face = nullptr;
    HRESULT hr = layer->QueryInterface(IID_IViewerLayer, reinterpret_cast<void**>(&face));
    if (FAILED(hr) || !face)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    // A layer moved within the list must not count twice in the top group.
    const int existing = FindLayer(face);
    // Already in the wanted place: no removal or insertion events are sent.
    if (existing >= 0 && static_cast<ULONG>(existing) == ordinary + index) {
        face->Release();
        return S_OK;
    }
    // Removal shifts the positions, so they are worked out again. With 4 ordinary and 2 top
    // layers, moving ordinary layer 1 to top index 0 leaves 3 ordinary ones, and it goes in at 3.
    if (existing >= 0) {
        RemoveLayer(face);
        LockLayers();
        ordinary = static_cast<ULONG>(m_layers.GetSize()) - m_cTopLayers;
        index = std::min(index, m_cTopLayers);
        UnlockLayers();
    }
    hr = InsertAt(ordinary + index, face);
    if (hr == S_OK) {
        LockLayers();
        ++m_cTopLayers;
        UnlockLayers();
    }
    face->Release();
    return hr;
}

// Index is a position in the whole list. A layer already in the list is moved, not doubled, so a
// layer appears there at most once.
HRESULT CKQViewer::InsertAt(ULONG index, IViewerLayer* layer)
{
    if (!layer)
        return E_POINTER;
    LockLayers();
    if (index > static_cast<ULONG>(m_layers.GetSize())) {
        UnlockLayers();
        return E_INVALIDARG;
    }
    int existing = -1;
    for (int i = 0; i < m_layers.GetSize() && existing < 0; ++i) {
        // Compared as objects, since one layer may be handed in through different interface
        // pointers.
        if (KQIsSameObject(m_layers[i], layer) == S_OK)
            existing = i;
    }
    if (existing >= 0 && static_cast<ULONG>(existing) == index) {
        UnlockLayers();
        return S_OK;
    }
    if (existing >= 0) {
        // Moved: removed first, with its events, outside the lock.
        UnlockLayers();
        RemoveLayer(layer);
        LockLayers();
        // The list is shorter after the removal: moving the first of 3 layers to index 3 leaves 2,
        // and the index becomes 2.
        index = std::min(index, static_cast<ULONG>(m_layers.GetSize()));
    }
    if (!m_layers.InsertAt(static_cast<int>(index), layer)) {
        UnlockLayers();
        return E_OUTOFMEMORY;
    }
    // This reference belongs to the list; RemoveLayer or the destructor gives it back.
    layer->AddRef();
    UnlockLayers();

    // Sent after the lock is dropped, because a layer may call the viewer back. It first learns
    // that it was added, then gets the current viewport and activation, so it need not wait for
    // the next change.
    tagVWLAYEREVENT added;
    VWInitEvent(&added, sizeof(added), VWEVENT_LAYERADDED);
    added.viewer = this;
    added.index = index;
    layer->GenericEvent(&added);
    SendViewport(layer);
    SendActivation(layer);
    return S_OK;
}

// Takes a layer out in steps, with no lock held while the layer is called. Since the list can
// change during those calls, the position is looked up again after each.
STDMETHODIMP CKQViewer::RemoveLayer(IUnknown* layer)
{
    if (!layer)
        return E_POINTER;
    if (!KQIsMainThread())
        return E_UNEXPECTED;
    const int index = FindLayer(layer);
    // A layer that is not in the list counts as removed.
    if (index < 0)
        return S_OK;
    LockUpdate();
    IViewerLayer* holder = m_pCapture;
    UnlockUpdate();
    // The pen must go back while the layer is still in the list, because CapturePen refuses a
    // layer it cannot find.
    if (holder && KQIsSameObject(holder, layer) == S_OK)
        CapturePen(1, holder, 0);

    LockLayers();
    // The list may have changed while the pen was taken back.
    int at = -1;
    for (int i = 0; i < m_layers.GetSize() && at < 0; ++i) {
        if (KQIsSameObject(m_layers[i], layer) == S_OK)
            at = i;
    }
    IViewerLayer* removed = at >= 0 ? m_layers[at] : nullptr;
    // Keeps the layer alive through its event and the removal, even if the list held the last
    // other reference.
    if (removed)
        removed->AddRef();
    UnlockLayers();
    if (!removed)
        return S_OK;

    // The layer is still in the list when it gets this event, so it can still use the viewer as
    // one of its layers.
    tagVWLAYEREVENT event;
    VWInitEvent(&event, sizeof(event), VWEVENT_LAYERREMOVED);
    event.viewer = this;
    event.index = static_cast<ULONG>(at);
    removed->GenericEvent(&event);

    LockLayers();
    // The handler may itself have removed or moved the layer. If it is gone, the list's reference
    // went with it and must not be released again.
    at = m_layers.Find(removed);
    if (at >= 0) {
        // Tested before RemoveAt, while size and group count still match: with 5 layers and 1 on
        // top, only index 4 is a top layer.
        if (static_cast<ULONG>(at) >= static_cast<ULONG>(m_layers.GetSize()) - m_cTopLayers)
            --m_cTopLayers;
        m_layers.RemoveAt(at);
        removed->Release(); // the list's reference
    }
    UnlockLayers();
    removed->Release();
    return S_OK;
}

// The index, or -1, holds only for the moment: the lock is gone on return. Code that acts on the
// position must look again under its own lock, as RemoveLayer does.
int CKQViewer::FindLayer(IUnknown* layer)
{
    if (!layer)
        return -1;
    LockLayers();
    int found = -1;
    for (int i = 0; i < m_layers.GetSize() && found < 0; ++i) {
        if (KQIsSameObject(m_layers[i], layer) == S_OK)
            found = i;
    }
    UnlockLayers();
    return found;
}

void CKQViewer::Lock()
{
    // The update lock comes before the layer lock, and Unlock goes in reverse. Code that needs
    // both must keep this order, or two threads can block each other.
    LockUpdate();
    LockLayers();
}

void CKQViewer::Unlock()
{
    UnlockLayers();
    UnlockUpdate();
}

// Copies the list with a reference on each layer, so callers can call layers without the lock and
// survive removals on the way. Pair it with ReleaseSnapshot.
void CKQViewer::SnapshotLayers(CKQTypedPtrArray<IViewerLayer*>& out)
{
    LockLayers();
    out.Copy(m_layers);
    for (int i = 0; i < out.GetSize(); ++i)
        out[i]->AddRef();
    UnlockLayers();
}

void CKQViewer::ReleaseSnapshot(CKQTypedPtrArray<IViewerLayer*>& layers)
{
    for (int i = 0; i < layers.GetSize(); ++i)
        layers[i]->Release();
    layers.RemoveAll();
}

// Goes from the bottom layer up. A layer removed by an earlier handler still gets the event; one
// added during the loop does not.
void CKQViewer::BroadcastGeneric(tagVWEVENT* event)
{
    CKQTypedPtrArray<IViewerLayer*> layers;
    SnapshotLayers(layers);
    for (int i = 0; i < layers.GetSize(); ++i)
        layers[i]->GenericEvent(event);
    ReleaseSnapshot(layers);
}

// A null layer means all of them. The record is filled under the lock but sent outside it, so
// handlers can call back.
void CKQViewer::SendViewport(IViewerLayer* only)
{
    tagVWVIEWPORTEVENT event;
    VWInitEvent(&event, sizeof(event), VWEVENT_VIEWPORT);
    LockUpdate();
    FillViewport(&event.viewport);
    UnlockUpdate();
    if (only)
        only->GenericEvent(&event);
    else
        BroadcastGeneric(&event);
}

void CKQViewer::SendActivation(IViewerLayer* only)
{
    tagVWBOOLEVENT event;
    VWInitEvent(&event, sizeof(event), VWEVENT_ACTIVATION);
    event.flag = m_bActive ? 1 : 0;
    if (only)
        only->GenericEvent(&event);
    else
        BroadcastGeneric(&event);
}

void CKQViewer::SetActive(bool active)
{
    m_bActive = active;
    SendActivation(nullptr);
    // The active viewer's pointer modes follow the pan-and-zoom commands again.
    if (active && m_bCreated)
        m_pCmdMap->Reregister();
}

void CKQViewer::OnFocus(bool focus)
{
    tagVWBOOLEVENT event;
    VWInitEvent(&event, sizeof(event), VWEVENT_FOCUS);
    event.flag = focus ? 1 : 0;
    BroadcastGeneric(&event);
}

// A null layer broadcasts. An object without the layer face is passed over and still gives S_OK,
// and the layer need not belong to this viewer's list.
STDMETHODIMP CKQViewer::SendEvent(IUnknown* layer, tagVWEVENT* event)
{
    if (!event)
        return E_POINTER;
    if (!layer) {
        BroadcastGeneric(event);
        return S_OK;
    }
    IViewerLayer* face = nullptr;
    if (SUCCEEDED(layer->QueryInterface(IID_IViewerLayer, reinterpret_cast<void**>(&face))) && face) {
        face->GenericEvent(event);
        face->Release();
    }
    return S_OK;
}

STDMETHODIMP CKQViewer::Invalidate(IUnknown*, ULONG flags, const void* area)
{
    // The flags say what area points to, so box and region exclude each other. With neither, area
    // is ignored and the whole window is meant.
    if ((flags & VW_UPDATE_BOX) && (flags & VW_UPDATE_REGION))
        return E_INVALIDARG;
    if (!(flags & (VW_UPDATE_ADD | VW_UPDATE_NOW)))
        return S_OK;
    if (flags & VW_UPDATE_BOX) {
        if (!area)
            return E_POINTER;
        tagVWBOX2D window;
        // The area comes in world units. The matrix is read under the lock so a zoom on another
        // thread cannot change it halfway.
        LockUpdate();
        vwTransformBox2d(static_cast<const tagVWBOX2D*>(area), &m_worldToWindow, &window);
        UnlockUpdate();
        RECT rect;
        vwBox2dToRECT(&window, &rect);
        InvalidateRect(&rect, flags);
        return S_OK;
    }
    if (flags & VW_UPDATE_REGION) {
        auto* region = static_cast<IEnumVWBOX2D*>(const_cast<void*>(area));
        if (!region)
            return E_POINTER;
        region->Reset();
        tagVWBOX2D box;
        ULONG fetched = 0;
        while (region->Next(1, &box, &fetched) == S_OK && fetched == 1) {
            tagVWBOX2D window;
            LockUpdate();
            vwTransformBox2d(&box, &m_worldToWindow, &window);
            UnlockUpdate();
            RECT rect;
            vwBox2dToRECT(&window, &rect);
            // Each box is only added here, with the immediate flag removed. The single redraw
            // after the loop then covers them all, instead of one paint per box.
            InvalidateRect(&rect, (flags & ~VW_UPDATE_NOW) | VW_UPDATE_ADD);
        }
        if ((flags & VW_UPDATE_NOW) && m_pHost && KQIsMainThread())
            m_pHost->Redraw(nullptr, true);
        return S_OK;
    }
    InvalidateRect(nullptr, flags & 3);
    return S_OK;
}

// Records the area first and then asks the host to paint. The record is what counts: Paint merges
// m_rgnUpdate, so an area from another thread is not lost.
void CKQViewer::InvalidateRect(const RECT* rect, ULONG flags)
{
    LockUpdate();
    const SIZE size = m_windowSize;
    // A window without size has nothing to paint, and nothing is recorded for it.
    if (size.cx <= 0 || size.cy <= 0) {
        UnlockUpdate();
        return;
    }
    RECT area;
    if (rect) {
        area.left = std::clamp(rect->left, -VW_RECT_LIMIT, VW_RECT_LIMIT);
        area.top = std::clamp(rect->top, -VW_RECT_LIMIT, VW_RECT_LIMIT);
        area.right = std::clamp(rect->right, -VW_RECT_LIMIT, VW_RECT_LIMIT);
        area.bottom = std::clamp(rect->bottom, -VW_RECT_LIMIT, VW_RECT_LIMIT);
    } else {
        area = {0, 0, size.cx, size.cy};
    }
    m_rgnUpdate |= CUIRgn(area);
    UnlockUpdate();
    if (!m_pHost)
        return;
    // Other threads only post a request; drawing stays on the main thread.
    if (!KQIsMainThread()) {
        m_pHost->PostPaint();
        return;
    }
    // An immediate redraw takes the whole window. A deferred one names the area only when
    // m_bInvalidationMode is set.
    if (flags & VW_UPDATE_NOW)
        m_pHost->Redraw(nullptr, true);
    else if (flags & VW_UPDATE_ADD)
        m_pHost->Redraw(m_bInvalidationMode ? &area : nullptr, false);
}

CUIRgn CKQViewer::TakePendingRegion()
{
    // Copied and cleared under one lock, so an area added by another thread lands either in this
    // copy or in the next.
    LockUpdate();
    CUIRgn taken = m_rgnUpdate;
    m_rgnUpdate = CUIRgn(RECT{0, 0, 0, 0});
    UnlockUpdate();
    return taken;
}

CUIRgn CKQViewer::PendingRegion()
{
    LockUpdate();
    CUIRgn copy = m_rgnUpdate;
    UnlockUpdate();
    return copy;
}

STDMETHODIMP CKQViewer::Update()
{
    if (m_pHost)
        m_pHost->Redraw(nullptr, true);
    return S_OK;
}

// Bit 0 of flags gives the pen back, anything else takes it. One layer at most holds it, and
// m_pCapture owns a reference to that layer.
STDMETHODIMP CKQViewer::CapturePen(ULONG flags, IUnknown* layer, ULONG)
{
    if (!layer)
        return E_POINTER;
    if (!KQIsMainThread())
        return E_UNEXPECTED;
    if (FindLayer(layer) < 0)
        return E_FAIL;
    LockUpdate();
    IViewerLayer* holder = m_pCapture;
    const bool holds = holder && KQIsSameObject(holder, layer) == S_OK;
    IViewerLayer* dropped = nullptr;
    IViewerLayer* taken = nullptr;
    if (flags & 1) {
        // Giving back a pen that the layer does not hold changes nothing and still returns S_OK.
        if (holds) {
            dropped = holder;
            m_pCapture = nullptr;
        }
    } else if (!holds) {
        if (FAILED(layer->QueryInterface(IID_IViewerLayer, reinterpret_cast<void**>(&taken))) || !taken) {
            UnlockUpdate();
            return E_NOINTERFACE;
        }
        // The old holder's reference moves to dropped. If A holds the pen and B takes it, A gets
        // the end event and is released, and the mouse capture stays on for B.
        dropped = holder;
        m_pCapture = taken;
    }
    UnlockUpdate();
    // Sent after the lock is dropped and m_pCapture has changed, so a handler that asks for the
    // pen's owner sees the new state.
    if (dropped) {
        tagVWEVENT end;
        VWInitEvent(&end, sizeof(end), VWEVENT_ENDINTERACTION);
        dropped->GenericEvent(&end);
        dropped->Release();
    }
    if (m_pHost) {
        if (taken)
            m_pHost->SetMouseCapture(true);
        else if (dropped)
            m_pHost->SetMouseCapture(false);
    }
    return S_OK;
}

// Returns the display with a reference the caller must release, or null. On the way its viewport
// is brought up to date, so Paint always draws with the current pan and zoom.
CVWDisplay* CKQViewer::GetDisplayState()
{
    LockUpdate();
    CVWDisplay* display = m_pDisplay;
    if (display) {
        display->AddRef();
        // The display keeps its own pixel size: its memory is made for it.
        tagVWVIEWPORT& viewport = display->Viewport();
        const LONG cx = viewport.cxPixels, cy = viewport.cyPixels;
        const GUID format = viewport.imageFormat;
        // FillViewport clears the whole record, which is why size and format were saved above and
        // are put back after it.
        FillViewport(&viewport);
        viewport.cxPixels = cx;
        viewport.cyPixels = cy;
        viewport.imageFormat = format;
        display->OnViewportChanged(&viewport);
    }
    UnlockUpdate();
    return display;
}

STDMETHODIMP CKQViewer::GetDisplay(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    CVWDisplay* display = GetDisplayState();
    *out = display ? static_cast<IViewerDisplay*>(display) : nullptr;
    return display ? S_OK : E_FAIL;
}

STDMETHODIMP CKQViewer::SetDisplay(REFGUID requested, ULONG)
{
    // No type given means the pixel-memory display.
    const GUID type = requested == GUID_NULL ? VWDISPLAY_DIB : requested;
    if (type != VWDISPLAY_DIB && type != VWDISPLAY_OPENGLDB && type != VWDISPLAY_VIDEO)
        return E_FAIL;
    LockUpdate();
    CVWDisplay* current = m_pDisplay;
    // A display that already is of this kind is kept, with its memory and window.
    if (current && current->IsA(type)) {
        UnlockUpdate();
        return S_OK;
    }
    UnlockUpdate();
    IViewerDisplay* made = nullptr;
    bool substitute = false;
    if (type == VWDISPLAY_DIB)
        CVWDIBDisplay::CreateInstance(&made);
    else if (type == VWDISPLAY_VIDEO)
        CVWVideoDisplay::CreateInstance(&made);
    else if (type == VWDISPLAY_OPENGLDB)
        CVWOpenGLDBDisplay::CreateInstance(&made);
    // A display that cannot be had leaves the current one, or a pixel-memory display.
    if (!made && !current && type != VWDISPLAY_DIB) {
        CVWDIBDisplay::CreateInstance(&made);
        substitute = true;
    }
    // S_FALSE tells the caller that a display is there, but not the one asked for; the substitute
    // at the end reports the same.
    if (!made)
        return current ? S_FALSE : E_FAIL;
    auto* display = static_cast<CVWDisplay*>(made);
    // Each step runs only if the one before gave S_OK. The current display is untouched until the
    // new one is fully set up, so a failure here costs nothing but the new object.
    HRESULT hr = display->Initialize(0);
    if (hr == S_OK)
        hr = display->SetWindow(m_pHost ? m_pHost->Window() : nullptr);
    if (hr == S_OK)
        hr = display->SetSize(m_windowSize);
    // A new display shows through the viewer LUT from its first picture on.
    if (hr == S_OK)
        display->SetImageFormat(m_bViewerLUTDisabled ? GUID_NULL : m_viewerLUT);
    if (hr == S_OK)
        hr = display->Activate(TRUE);
    if (hr != S_OK) {
        display->Release();
        return hr;
    }
    // Swapped under the lock, so other threads find either the old display or the ready new one.
    // The old one is shut down afterwards, outside the lock.
    LockUpdate();
    CVWDisplay* replaced = m_pDisplay;
    m_pDisplay = display;
    UnlockUpdate();
    if (replaced) {
        replaced->Activate(FALSE);
        replaced->SetWindow(nullptr);
        replaced->Release();
    }
    return substitute ? S_FALSE : S_OK;
}

HRESULT CKQViewer::Paint(HDC dc, HRGN region)
{
    LockUpdate();
    CUIRgn merged = region ? CUIRgn(region) : CUIRgn(RECT{0, 0, 0, 0});
    // Tells the display where the work comes from: 1 for the region passed in, 2 for the viewer's
    // own pending areas, 3 for both.
    LONG flags = merged.GetNumRects() > 0 ? 1 : 0;
    if (m_rgnUpdate.GetNumRects() > 0)
        flags |= 2;
    merged |= m_rgnUpdate;
    // Cleared before drawing, so areas invalidated by a layer during its Render are kept for the
    // next paint.
    m_rgnUpdate = CUIRgn(RECT{0, 0, 0, 0});
    UnlockUpdate();
    if (merged.GetNumRects() == 0)
        return S_OK;
    CVWDisplay* display = GetDisplayState();
    if (!display)
        return S_OK;
    HRESULT hr = display->BeginPaint(dc, merged, flags);
    if (hr == S_OK) {
        // With a nonzero surface flag the layers are not drawn here, but the paint is still closed
        // by EndPaint.
        if (display->GetSurfaceFlag() == 0) {
            CKQTypedPtrArray<IViewerLayer*> layers;
            SnapshotLayers(layers);
            // Bottom to top, so each layer covers those before it; input goes the other way in
            // TopDown.
            for (int i = 0; i < layers.GetSize(); ++i)
                layers[i]->Render(static_cast<IViewerSurface*>(display), 255);
            ReleaseSnapshot(layers);
        }
        display->EndPaint();
        // What a nested paint asked for meanwhile is painted next time.
        const CUIRgn deferred = display->TakeDeferredRegion();
        for (int i = 0; i < deferred.GetNumRects(); ++i) {
            const RECT rect = deferred.GetRect(i);
            InvalidateRect(&rect, VW_UPDATE_ADD);
        }
    }
    display->Release();
    return hr;
}

STDMETHODIMP_(CKQVWObject*) CKQViewer::FindObject(REFGUID kind, ULONG flags)
{
    // The first layer that roots an object tree holding that kind.
    CKQTypedPtrArray<IViewerLayer*> layers;
    SnapshotLayers(layers);
    CKQVWObject* found = nullptr;
    // The search starts at the top, so the uppermost match wins. Layers that are not CKQVWLayer
    // objects root no tree and are skipped. The caller releases the object found.
    for (int i = layers.GetSize() - 1; i >= 0 && !found; --i) {
        auto* layer = dynamic_cast<CKQVWLayer*>(layers[i]);
        if (layer)
            found = VWFindDescendant(layer, kind, static_cast<int>(flags));
    }
    ReleaseSnapshot(layers);
    return found;
}

void CKQViewer::SetFrameSize(const tagVWSIZE2D& world, const tagVWSIZE2D& user)
{
    // A pair with a zero or negative side is ignored and the old one kept, since ComputePixelScale
    // divides by these sizes.
    if (world.cx > 0 && world.cy > 0) {
        m_worldX = world.cx;
        m_worldY = world.cy;
    }
    if (user.cx > 0 && user.cy > 0) {
        m_userX = user.cx;
        m_userY = user.cy;
    }
    ComputePixelScale();
}

void CKQViewer::SetSquarePixels(bool square)
{
    m_bNonSquarePixels = !square;
    ComputePixelScale();
}

void CKQViewer::Resize(const SIZE& size)
{
    LockUpdate();
    const bool same = size.cx == m_windowSize.cx && size.cy == m_windowSize.cy;
    m_windowSize = {std::max<LONG>(size.cx, 0), std::max<LONG>(size.cy, 0)};
    UnlockUpdate();
    // Same size: the pan stays and the layers are not told. Only a real change rebuilds the scale
    // and centres the frame again.
    if (same) {
        UpdateViewTransform(TRUE);
        return;
    }
    CVWDisplay* display = GetDisplayState();
    if (display) {
        display->SetSize(m_windowSize);
        display->Release();
    }
    ComputePixelScale();
    ResetPan();
}

// Finds how many world units one pixel covers at zoom 1. A frame too large for the window is
// shrunk to fit; a smaller one is shown at a whole multiple of its user size, never at a fraction
// in between.
void CKQViewer::ComputePixelScale()
{
    const double W = m_windowSize.cx;
    const double H = m_windowSize.cy;
    // A minimised window keeps its last scale; a zero width would end in a division by zero.
    if (W <= 0 || H <= 0)
        return;
    // The width that gives the frame its world proportions at the user height: world 4 x 3 and
    // user height 486 give 648.
    const double corrected = m_userY * m_worldX / m_worldY;
    const double unit = m_bNonSquarePixels ? corrected : m_userX;
    const double base = m_bNonSquarePixels ? corrected : m_userX;
    const double rX = W / unit;
    const int nx = static_cast<int>(std::floor(rX));
    const int ny = static_cast<int>(std::floor(H / m_userY));
    // Whole multiples of the frame that fit on both axes: the smaller count.
    const int n = (nx > 1 && ny > 1) ? std::min(nx, ny) : 1;
    double f = n * base;
    double e = n * m_userY;
    const double hr = H / e;
    // The tighter axis sets one factor for both, which keeps the proportions. A 1920 x 1080 frame
    // in a 960 x 1080 window has ratios 0.5 and 1 and becomes 960 x 540.
    if (rX < 1 && rX <= hr) {
        f *= rX;
        e *= rX;
    } else if (hr < 1 && hr <= rX) {
        f *= hr;
        e *= hr;
    }
    LockUpdate();
    // A world width of 1920 shown over 960 pixels gives 2 units per pixel; over 3840 pixels it
    // gives 0.5.
    m_pixelScaleX = m_worldX / f;
    m_pixelScaleY = m_worldY / e;
    UnlockUpdate();
    UpdateViewTransform(FALSE);
}

// Rebuilds both matrices from pan, zoom, pixel scale and window size, so it must follow each
// change to one of these. Quiet skips telling the layers, for steps whose state is not final yet.
void CKQViewer::UpdateViewTransform(BOOL quiet)
{
    LockUpdate();
    tagVWTRANSFO4 t;
    vwLoadIdentityMatrix(&t);
    t.m[0] = m_zoomX / m_pixelScaleX;
    // Window y runs down and world y runs up, hence the minus sign.
    t.m[5] = -m_zoomY / m_pixelScaleY;
    t.m[12] = -m_pan.x() * t.m[0];
    // The pan is the world point at the window's lower left corner. With height 540, scale 2, zoom
    // 1 and pan 0, world y 0 lands on 540 and world y 1080 on 1080 x -0.5 + 540 = 0, the top edge.
    t.m[13] = m_windowSize.cy - m_pan.y() * t.m[5];
    m_worldToWindow = t;
    RaskTransfo4 inverse;
    // If there is no inverse, the last good window-to-world matrix stays.
    if (RaskTransfo4(t.m).Inverse(inverse) == S_OK) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                m_windowToWorld.m[r * 4 + c] = inverse.m[r][c];
        }
    }
    UnlockUpdate();
    if (!quiet)
        SendViewport(nullptr);
}

namespace {

CVWSize2d ClampZoom(const CVWSize2d& zoom)
{
    return {std::clamp(zoom.cx(), VW_ZOOM_MIN, VW_ZOOM_MAX), std::clamp(zoom.cy(), VW_ZOOM_MIN, VW_ZOOM_MAX)};
}

// Compared with a tolerance, since a zoom that has been multiplied and divided rarely comes back
// to the exact same number.
bool SameZoom(const CVWSize2d& a, const CVWSize2d& b)
{
    return std::fabs(a.cx() - b.cx()) <= VW_EPSILON && std::fabs(a.cy() - b.cy()) <= VW_EPSILON;
}

} // namespace

HRESULT CKQViewer::SetZoom(const CVWSize2d& wanted, BOOL invalidate)
{
    const CVWSize2d zoom = ClampZoom(wanted);
    if (SameZoom(zoom, {m_zoomX, m_zoomY}))
        return S_OK;
    ClearQuickZoom();
    LockUpdate();
    const double visibleX = m_windowSize.cx * m_pixelScaleX;
    const double visibleY = m_windowSize.cy * m_pixelScaleY;
    // The world point in the middle of the window is kept across the change. With 1920 units
    // visible at zoom 1 and pan 0 the centre is 960; at zoom 2 half the view is 480, so the pan
    // becomes 480.
    const CVWPoint2d centre = m_pan + CVWSize2d(visibleX / m_zoomX / 2, visibleY / m_zoomY / 2).Record();
    m_zoomX = zoom.cx();
    m_zoomY = zoom.cy();
    m_pan = centre - CVWSize2d(visibleX / m_zoomX / 2, visibleY / m_zoomY / 2).Record();
    UnlockUpdate();
    UpdateViewTransform(FALSE);
    if (invalidate)
        InvalidateRect(nullptr, VW_UPDATE_ADD);
    tagVWFLAGSEVENT changed;
    VWInitEvent(&changed, sizeof(changed), VWEVENT_VIEWPORTCHANGED);
    changed.flags = 3;
    BroadcastGeneric(&changed);
    return S_OK;
}

HRESULT CKQViewer::ZoomOneToOne()
{
    // Chosen so that the matrix scale, zoom divided by pixel scale, becomes user size over world
    // size: one user unit per pixel. With scale 2 and both widths 1920 the zoom is 2. SetZoom may
    // still clamp it.
    return SetZoom({m_pixelScaleX * m_userX / m_worldX, m_pixelScaleY * m_userY / m_worldY}, TRUE);
}

// Stores the zoom as given, so callers clamp it first. Without a host the middle of the window
// stands in for the cursor.
void CKQViewer::ZoomAboutCursor(const CVWSize2d& zoom)
{
    const POINT cursor = m_pHost ? m_pHost->CursorPos() : POINT{m_windowSize.cx / 2, m_windowSize.cy / 2};
    const CVWPoint2d before = WindowToWorldPoint(cursor);
    LockUpdate();
    m_zoomX = zoom.cx();
    m_zoomY = zoom.cy();
    UnlockUpdate();
    // Needed so that the second mapping uses the new zoom. Quiet, because the pan is not corrected
    // yet and the layers would see the picture jump.
    UpdateViewTransform(TRUE);
    // The picture point under the cursor stays under it.
    const CVWPoint2d after = WindowToWorldPoint(cursor);
    LockUpdate();
    // If the cursor was over world x 100 and is now over 60, the pan moves by 40 and the cursor is
    // over 100 again.
    m_pan = m_pan + CVWSize2d(before.x() - after.x(), before.y() - after.y()).Record();
    UnlockUpdate();
    UpdateViewTransform(FALSE);
    InvalidateRect(nullptr, VW_UPDATE_ADD);
}

HRESULT CKQViewer::ZoomStep(BOOL zoomIn)
{
    // A step setting of 1 gives 1.25: zoom 2 goes in to 2.5 or out to 1.6. Multiplying and
    // dividing by the same factor lets a step out undo a step in, unless a limit was hit.
    const double factor = m_wZoomSteps + 0.25;
    const CVWSize2d zoom =
        zoomIn ? CVWSize2d(m_zoomX * factor, m_zoomY * factor) : CVWSize2d(m_zoomX / factor, m_zoomY / factor);
    ZoomAboutCursor(ClampZoom(zoom));
    return S_OK;
}

void CKQViewer::SetQuickZoomLevel(double percentX, double percentY)
{
    m_quickZoomX = percentX;
    m_quickZoomY = percentY;
}

HRESULT CKQViewer::ToggleQuickZoom()
{
    // Switches between two zooms. The first call saves the current zoom and goes to the preset,
    // where 200 percent means zoom 2; the second returns to the saved one.
    CVWSize2d target = m_savedZoom;
    if (!m_bQuickZoom) {
        m_savedZoom = CVWSize2d(m_zoomX, m_zoomY);
        target = CVWSize2d(m_quickZoomX / 100, m_quickZoomY / 100);
    }
    // Flipped even if the zoom turns out the same, so the next call still goes back.
    m_bQuickZoom = !m_bQuickZoom;
    target = ClampZoom(target);
    if (!SameZoom(target, {m_zoomX, m_zoomY}))
        ZoomAboutCursor(target);
    return S_OK;
}

void CKQViewer::SetPan(const tagVWPOINT2D& pan)
{
    LockUpdate();
    m_pan = pan;
    UnlockUpdate();
    UpdateViewTransform(FALSE);
}

void CKQViewer::ResetPan()
{
    // The frame centred in the window.
    LockUpdate();
    const double visibleX = m_windowSize.cx * m_pixelScaleX / m_zoomX;
    const double visibleY = m_windowSize.cy * m_pixelScaleY / m_zoomY;
    // The pan is negative when the window shows more than the frame: world width 1920 with 2400
    // visible gives -240, an equal margin on both sides.
    m_pan = CVWPoint2d((m_worldX - visibleX) / 2, (m_worldY - visibleY) / 2);
    UnlockUpdate();
    UpdateViewTransform(FALSE);
}

CVWPoint2d CKQViewer::WindowToWorldPoint(const POINT& p) const
{
    tagVWPOINT2D in;
    vwPOINTToPoint2d(&p, &in);
    tagVWPOINT2D out;
    vwTransformPoint2d(&in, &m_windowToWorld, &out);
    return out;
}

// Offers a call to the layers from the top down until one answers S_OK. Otherwise the result is
// that of the last one asked, the bottom layer, or S_FALSE when there are no layers.
template <class Call> HRESULT CKQViewer::TopDown(Call call)
{
    CKQTypedPtrArray<IViewerLayer*> layers;
    SnapshotLayers(layers);
    HRESULT result = S_FALSE;
    for (int i = layers.GetSize() - 1; i >= 0; --i) {
        result = call(layers[i]);
        if (result == S_OK)
            break;
    }
    ReleaseSnapshot(layers);
    return result;
}

void CKQViewer::FillPen(tagVWPENEVENT* event, REFGUID kind, LONG button, LONG clicks, DWORD keyState, const POINT& p,
                        double pressure) const
{
    VWInitEvent(event, VW_SIZE_PENEVENT, kind);
    event->button = button;
    event->clicks = clicks;
    event->keyState = keyState;
    event->windowPoint = p;
    event->worldPoint = WindowToWorldPoint(p).Record();
    event->pressure = pressure;
    // The event carries both matrices, so a layer can map further points exactly as windowPoint
    // was mapped.
    event->windowToWorld = m_windowToWorld;
    event->worldToWindow = m_worldToWindow;
}

// Decides who gets a pen event: first the layer holding the pen, then the pan-and-zoom tools, then
// the layers from the top down.
HRESULT CKQViewer::RoutePen(tagVWPENEVENT* event)
{
    LockUpdate();
    IViewerLayer* holder = m_pCapture;
    if (holder)
        holder->AddRef();
    UnlockUpdate();
    if (holder) {
        if (m_pHost && m_pHost->HasMouseCapture()) {
            // The holder's answer is final, even if it did not use the event; no other layer sees
            // it.
            const HRESULT hr = holder->PenEvent(event);
            holder->Release();
            return hr;
        }
        // The window lost the mouse: the pen is taken back first.
        CapturePen(1, holder, 0);
        holder->Release();
    }
    if (PanZoomPenEvent(*event))
        return S_OK;
    return TopDown([event](IViewerLayer* layer) { return layer->PenEvent(event); });
}

HRESULT CKQViewer::OnPenDown(LONG button, LONG clicks, DWORD keyState, const POINT& p, double pressure)
{
    tagVWPENEVENT event;
    FillPen(&event, VWEVENT_PENDOWN, button, clicks, keyState, p, pressure);
    return RoutePen(&event);
}

HRESULT CKQViewer::OnPenUp(LONG button, DWORD keyState, const POINT& p, double pressure)
{
    tagVWPENEVENT event;
    FillPen(&event, VWEVENT_PENUP, button, 1, keyState, p, pressure);
    return RoutePen(&event);
}

HRESULT CKQViewer::OnPenMove(DWORD keyState, const POINT& p, double pressure)
{
    tagVWPENEVENT event;
    FillPen(&event, VWEVENT_PENMOVE, 0, 0, keyState, p, pressure);
    return RoutePen(&event);
}

// Goes to every layer whatever they answer, unlike the other pen events, so no layer can hide it
// from those below. It carries no position.
HRESULT CKQViewer::OnMouseEnter()
{
    tagVWPENEVENT event;
    VWInitEvent(&event, VW_SIZE_PENEVENT, VWEVENT_MOUSEENTER);
    event.pressure = 1.0;
    CKQTypedPtrArray<IViewerLayer*> layers;
    SnapshotLayers(layers);
    for (int i = 0; i < layers.GetSize(); ++i)
        layers[i]->PenEvent(&event);
    ReleaseSnapshot(layers);
    return S_OK;
}

HRESULT CKQViewer::OnMouseLeave()
{
    tagVWPENEVENT event;
    VWInitEvent(&event, VW_SIZE_PENEVENT, VWEVENT_MOUSELEAVE);
    event.pressure = 1.0;
    CKQTypedPtrArray<IViewerLayer*> layers;
    SnapshotLayers(layers);
    // As on entering, no layer can stop the event, and a layer holding the pen gets no preference.
    for (int i = 0; i < layers.GetSize(); ++i)
        layers[i]->PenEvent(&event);
    ReleaseSnapshot(layers);
    return S_OK;
}

void CKQViewer::FillKey(tagVWKEYEVENT* event, REFGUID kind, UINT key, WCHAR ch, LONG repeat, DWORD flags) const
{
    VWInitEvent(event, VW_SIZE_KEYEVENT, kind);
    event->virtualKey = static_cast<LONG>(key);
    event->character = static_cast<char16_t>(ch);
    event->repeat = repeat;
    event->keyFlags = flags;
    // Key events carry the pointer's place as well, so a layer can act on what lies under it.
    // Without a host that is the window's origin.
    event->windowPoint = m_pHost ? m_pHost->CursorPos() : POINT{0, 0};
    event->worldPoint = WindowToWorldPoint(event->windowPoint).Record();
    event->windowToWorld = m_windowToWorld;
    event->worldToWindow = m_worldToWindow;
}

// For the A key nothing is sent here; OnChar follows with a key-down event that has both key and
// character. Sending both would make layers act twice on one press.
HRESULT CKQViewer::OnKeyDown(UINT key, LONG repeat, DWORD flags)
{
    // The character event carries keys that type.
    if (VWVirtualKeyToChar(key) != 0)
        return S_OK;
    tagVWKEYEVENT event;
    FillKey(&event, VWEVENT_KEYDOWN, key, 0, repeat, flags);
    return TopDown([&event](IViewerLayer* layer) { return layer->KeyEvent(&event); });
}

HRESULT CKQViewer::OnKeyUp(UINT key, LONG repeat, DWORD flags)
{
    // Key-up has no character message to carry it, so typing keys are not filtered out here.
    tagVWKEYEVENT event;
    FillKey(&event, VWEVENT_KEYUP, key, 0, repeat, flags);
    return TopDown([&event](IViewerLayer* layer) { return layer->KeyEvent(&event); });
}

HRESULT CKQViewer::OnChar(WCHAR ch, LONG repeat, DWORD flags)
{
    tagVWKEYEVENT event;
    // Sent as a key-down event, so layers have one kind to handle: 'a' arrives as key 0x41 with
    // character 'a'. A character without a known key arrives as key 0xFF.
    FillKey(&event, VWEVENT_KEYDOWN, VWCharToVirtualKey(ch) & 0xFF, ch, repeat, flags);
    return TopDown([&event](IViewerLayer* layer) { return layer->KeyEvent(&event); });
}

HRESULT CKQViewer::GetClipBoxes(IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    LockUpdate();
    // One list is made once and refilled on each call. The caller gets a clone, so a later call
    // does not change the boxes it holds.
    if (!m_pClipBoxes)
        CListVWBOX2D::CreateInstance(&m_pClipBoxes);
    HRESULT hr = E_OUTOFMEMORY;
    if (m_pClipBoxes) {
        m_pClipBoxes->RemoveAllBoxes();
        // With no display or a video display the list stays empty, which is still a success.
        if (m_pDisplay && !m_pDisplay->IsA(VWDISPLAY_VIDEO)) {
            const RECT window{0, 0, m_windowSize.cx, m_windowSize.cy};
            tagVWBOX2D box;
            vwRECTToBox2d(&window, &box);
            // Turns the window rectangle into world units in place, the same box serving as input
            // and output.
            vwTransformBox2d(&box, &m_windowToWorld, &box);
            m_pClipBoxes->Union(&box);
        }
        hr = m_pClipBoxes->Clone(out);
    }
    UnlockUpdate();
    return hr;
}

// Returns true when the pan-and-zoom tools used the event, which keeps it from the layers.
bool CKQViewer::PanZoomPenEvent(const tagVWPENEVENT& event)
{
    // The state of the shift key at a pen up: a zoom box then zooms out.
    constexpr DWORD kShift = 0x4;
    if (event.kind == VWEVENT_PENDOWN) {
        GUID mode = GUID_NULL;
        m_pCmdMap->GetPointerMode(&mode);
        // The zoom command is the first pointer mode and the pan command the second;
        // SetPanZoomSelection takes them in the opposite order.
        const bool first = mode == KQCMD_PanZoomZoom, second = mode == KQCMD_PanZoomPan;
        if (event.button == VW_BUTTON_LEFT && (first || second)) {
            SetPanZoomSelection(second, first);
            BeginPanZoomDrag(1, event.worldPoint);
            return true;
        }
        if (event.button == VW_BUTTON_LEFT && mode == KQCMD_PanZoomCentre) {
            BeginPanZoomDrag(4, event.worldPoint);
            return true;
        }
        // The right button starts a drag only in zoom mode; in the others it goes to the layers.
        if (event.button == VW_BUTTON_RIGHT && first) {
            SetPanZoomSelection(false, true);
            BeginPanZoomDrag(64, event.worldPoint);
            return true;
        }
        return false;
    }
    // The pixel-information readout follows the pen over the picture.
    if (event.kind == VWEVENT_PENMOVE && m_bDisplayPixelInfo) {
        // The readout only watches: the move goes on to a running drag or to the layers. The root
        // and the object found each come with a reference to release.
        if (CKQVWObject* root = GetRootObject()) {
            if (CKQVWObject* info = VWFindDescendant(root, CLSID_CVWDebugInfo, -1)) {
                static_cast<CVWDebugInfo*>(info)->UpdateMouseValue(event.worldPoint, 1);
                info->Release();
            }
            root->Release();
        }
    }
    if (m_dragMode == 0)
        return false;
    if (event.kind == VWEVENT_PENUP) {
        EndPanZoomDrag(TRUE, (event.keyState & kShift) ? TRUE : FALSE);
        return true;
    }
    if (event.kind == VWEVENT_PENMOVE) {
        // A drag goes on only while the window has the mouse. Otherwise a missed pen-up would
        // leave the picture stuck to the pointer.
        if (m_pHost && m_pHost->HasMouseCapture()) {
            MovePanZoomDrag(event.worldPoint);
            return true;
        }
        // The window lost the mouse: the drag ends and the layers get the pen again.
        EndPanZoomDrag(FALSE);
    }
    return false;
}

HRESULT CKQViewer::OnSetCursor(const POINT& p)
{
    // The pointer modes show their own cursors.
    if (m_pCmdMap->IsFirstPointerModeSelected() || m_pCmdMap->IsSecondPointerModeSelected()) {
        if (m_pHost)
            m_pHost->SetCursorShape(UILoadStdKQCursor(m_pCmdMap->IsFirstPointerModeSelected() ? 5 : 0));
        return S_OK;
    }
    tagVWCURSOREVENT event;
    VWInitEvent(&event, VW_SIZE_CURSOREVENT, VWEVENT_CURSOR);
    event.windowPoint = p;
    event.worldPoint = WindowToWorldPoint(p).Record();
    event.windowToWorld = m_windowToWorld;
    event.worldToWindow = m_worldToWindow;
    const HRESULT hr = TopDown([&event](IViewerLayer* layer) { return layer->CursorEvent(&event); });
    // No layer chose a cursor: the standard one.
    if (hr != S_OK && m_pHost)
        m_pHost->SetCursorShape(0);
    return hr;
}

// Builds the display, the standard layers and the object tree. It does nothing once it has
// succeeded, until Detach clears m_bCreated.
HRESULT CKQViewer::OnCreate()
{
    if (m_bCreated)
        return S_OK;
    // Without a command server the pointer modes stay unchosen: no failure of the viewer.
    m_pCmdMap->Register();
    HRESULT first = S_OK;
    // Keeps the first failure but lets the later steps run, so the result names the earliest
    // cause.
    auto note = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    };
    if (!m_pDisplay)
        note(SetDisplay(VWDISPLAY_DIB, 0));
    // Done before the layers go in, because InsertAt sends each new layer the current viewport.
    UpdateViewTransform(FALSE);
    // Onion frames below the comparison image, both below the LUT layer.
    if (!m_pOnionSkin) {
        auto* onion = new CKQVWOnionSkin();
        const HRESULT hr = onion->Init(this);
        note(hr);
        if (SUCCEEDED(hr))
            m_pOnionSkin = onion;
        else
            onion->Release();
    }
    if (!m_pGrabBuffer)
        m_pGrabBuffer = new CGrabBuffer(this);
    note(m_pGrabBuffer->Attach());
    // The LUT layer goes third among the ordinary layers, or above those present.
    auto* lut = new CVWLutLayer(this);
    lut->OnResize({m_worldX, m_worldY});
    ULONG ordinary = 0;
    GetLayerCount(&ordinary);
    // With 2 ordinary layers present the index is 2; with 5 it is 3. InsertLayer refuses an index
    // above the count, hence the minimum.
    note(InsertLayer(std::min<ULONG>(3, ordinary), static_cast<IViewerLayer*>(lut)));
    auto* tools = new CVWToolsLayer(this);
    tools->OnResize({m_worldX, m_worldY});
    // Index 0 of the top group lies above all ordinary layers but below other top layers.
    note(InsertTopLayer(0, static_cast<IViewerLayer*>(tools)));
    LockUpdate();
    CKQVWObject* oldLut = m_pLutLayer;
    CKQVWObject* oldRoot = m_pRoot;
    // The members keep the references from creation, next to those the list took. The old ones are
    // released outside the lock, because objects being destroyed may ask for their viewer.
    m_pLutLayer = lut;
    m_pRoot = tools;
    UnlockUpdate();
    if (oldLut)
        oldLut->Release();
    if (oldRoot)
        oldRoot->Release();
    note(AppendRootObjects(tools));
    // These setters come last. This one looks up the root and the readout object, so it would do
    // nothing before m_pRoot is set and the objects are appended.
    SetDisplayPixelInfo(m_bDisplayPixelInfo);
    note(SetDisplayAligSystem(m_bDisplayAligSystem ? TRUE : FALSE));
    note(SetToolPreferredColor(m_toolColor));
    // Set only when no step failed. Detach does nothing while it is false.
    m_bCreated = SUCCEEDED(first);
    return first;
}

HRESULT CKQViewer::AppendRootObjects(CKQVWObject* root)
{
    HRESULT first = S_OK;
    const tagVWBOX2D world{{0, 0}, {m_worldX, m_worldY}};
    // The root holds each object; the local reference goes once it is appended.
    // Colours and the shown state of the readout and rulers come from their setters afterwards.
    auto append = [&](CKQVWObject* object) {
        if (!root->AppendChild(object) && SUCCEEDED(first))
            first = E_FAIL;
        object->Release();
    };
    auto* area = new CVWOutputArea();
    area->SetAttachments(VWATTACH_LEFT | VWATTACH_RIGHT | VWATTACH_UPPER | VWATTACH_LOWER);
    area->SetBox(world);
    append(area);
    auto* grid = new CVWGrid();
    grid->SetAttachments(VWATTACH_LEFT | VWATTACH_RIGHT | VWATTACH_UPPER | VWATTACH_LOWER);
    grid->SetBox(world);
    m_gridStep = CVWSize2d(m_worldX / 40, m_worldY / 40);
    grid->SetStep(m_gridStep.Record());
    if (!m_bDisplayGrid)
        grid->SetAttributes(VWATTR_HIDDEN, 1);
    append(grid);
    // A frame left from an earlier creation belongs to the tree that went with it.
    if (m_pZoomFrame)
        m_pZoomFrame->Release();
    // Not passed through append: the viewer keeps this creation reference for its drags, and
    // Detach gives it back.
    m_pZoomFrame = new CVWFrame(0xFFFFFF, 13);
    m_pZoomFrame->SetAttributes(VWATTR_HIDDEN, 1);
    if (!root->AppendChild(m_pZoomFrame) && SUCCEEDED(first))
        first = E_FAIL;
    // Sets the value it has just read, so that the setting takes effect on the newly built tree.
    const HRESULT safeArea = SetDisplaySafeArea(GetDisplaySafeArea());
    if (FAILED(safeArea) && SUCCEEDED(first))
        first = safeArea;
    auto* info = new CVWDebugInfo();
    info->SetAttachments(VWATTACH_LEFT | VWATTACH_LOWER);
    append(info);
    auto* system = new CAlignmentSystem(this);
    system->SetAttachments(VWATTACH_LEFT | VWATTACH_LOWER);
    // The lock state lives in the viewer and must be applied to each new alignment system.
    system->Lock(m_bLockGuidelines ? TRUE : FALSE);
    append(system);
    return first;
}

// Undoes OnCreate. A second call returns at once, so both TermViewer and the destructor can use
// it.
HRESULT CKQViewer::Detach()
{
    if (!m_bCreated)
        return S_OK;
    // Sinks hear of it while the layers and objects are still in place.
    FireChanged(kDispViewerDetached, FALSE);
    // Both hold the viewer: letting them go first ends the reference cycle.
    if (m_pGrabBuffer)
        m_pGrabBuffer->Detach();
    if (m_pOnionSkin) {
        CKQVWOnionSkin* onion = m_pOnionSkin;
        // The member is cleared before Term, so a callback during the shutdown finds no
        // half-closed object.
        m_pOnionSkin = nullptr;
        onion->Term();
        onion->Release();
    }
    auto total = [this] {
        LockLayers();
        const int size = m_layers.GetSize();
        UnlockLayers();
        return size;
    };
    for (int count = total(); count > 0;) {
        IViewerLayer* layer = nullptr;
        // Index 0 each time, because the list shrinks. Going through RemoveLayer sends the events,
        // takes back the pen and keeps the top count right.
        if (FAILED(GetLayer(0, IID_IViewerLayer, reinterpret_cast<void**>(&layer))) || !layer)
            break;
        RemoveLayer(layer);
        layer->Release();
        const int left = total();
        if (left >= count)
            break; // a layer that does not go (off the main thread): stop rather than loop
        count = left;
    }
    m_pCmdMap->Unregister();
    if (m_pZoomFrame) {
        // Gives up only the viewer's own reference; the tree holds another for as long as it
        // lives. m_pRoot and m_pLutLayer stay until the next OnCreate or the destructor.
        m_pZoomFrame->Release();
        m_pZoomFrame = nullptr;
    }
    m_bCreated = false;
    m_bActive = false;
    return S_OK;
}

// The caller must release the root. Before OnCreate there is none and the result is null.
CKQVWObject* CKQViewer::GetRootObject()
{
    LockUpdate();
    CKQVWObject* root = m_pRoot;
    if (root)
        root->AddRef();
    UnlockUpdate();
    return root;
}

// Returns whether the readout was hidden before, not whether the call worked; without a root or a
// readout it is false too.
bool CKQViewer::SetDisplayPixelInfo(bool display)
{
    CKQVWObject* root = GetRootObject();
    if (!root)
        return false;
    bool wasHidden = false;
    CKQVWObject* info = VWFindDescendant(root, CLSID_CVWDebugInfo, -1);
    if (info) {
        wasHidden = info->GetAttributes(VWATTR_HIDDEN) != 0;
        // The setting follows only if the object took the attribute, so PanZoomPenEvent does not
        // update a readout that stayed hidden.
        if (info->SetAttributes(VWATTR_HIDDEN, display ? 0 : 1)) {
            info->InvalidateBox(info->GetThisBox().Record(), 3);
            m_bDisplayPixelInfo = display;
        }
        info->Release();
    }
    root->Release();
    // The whole window shows the change.
    InvalidateRect(nullptr, VW_UPDATE_ADD);
    return wasHidden;
}

HRESULT CKQViewer::SetCaption(const wchar_t* suffix)
{
    // Built anew each time, so suffixes do not pile up: "2" gives "Floating Viewer on 2", and null
    // gives the plain title.
    m_caption = L"Floating Viewer";
    if (suffix) {
        m_caption += L" ";
        m_caption += L"on ";
        m_caption += suffix;
    }
    return UpdateCaption();
}

ULONG CKQViewer::GetCaption(wchar_t* buffer, ULONG length) const
{
    const auto size = static_cast<ULONG>(m_caption.size());
    // A null buffer asks for the length, 15 for the plain title, without a terminator. The copy
    // below adds none either and may be cut short, so the caller ends the string at the returned
    // count.
    if (!buffer)
        return size;
    const ULONG copied = std::min(size, length);
    std::copy_n(m_caption.data(), copied, buffer);
    return copied;
}

HRESULT CKQViewer::UpdateCaption()
{
    return KQViewMessage_SetCaption(m_pHost ? m_pHost->Window() : nullptr, m_caption.c_str());
}

void CKQViewer::SetFlag(BOOL flag)
{
    LockUpdate();
    // Reduced to 0 or 1 before it is stored: a BOOL of 256 put straight into a byte would read as
    // false.
    m_bFlag = flag ? 1 : 0;
    UnlockUpdate();
}

BYTE CKQViewer::GetFlag()
{
    LockUpdate();
    const BYTE flag = m_bFlag;
    UnlockUpdate();
    return flag;
}
