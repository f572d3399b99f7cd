// The interactive tool base and the tool factory.
#include <glaver/interactive_tool.h>

#include <glaver/box_list.h>
#include <glaver/server.h>

#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <kestral/com_registration.h>
#include <kestral/same_object.h>

#include "ambient_setting.h"

#include <QCursor>
#include <QWidget>

#include <mutex>
#include <vector>

using platform::ComPtr;

CVWInteractiveTool::CVWInteractiveTool() = default;

CVWInteractiveTool::~CVWInteractiveTool() = default;

// IUnknown and IViewerLayer are answered with the same pointer, so the tool shows one identity to
// callers that compare IUnknown pointers. An id that is not served leaves null in *out, because it
// is cleared before the tests.
STDMETHODIMP CVWInteractiveTool::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IViewerLayer)
        *out = static_cast<IViewerLayer*>(this);
    else if (riid == IID_IViewerEventSink)
        *out = static_cast<IViewerEventSink*>(this);
    else if (riid == IID_IKQCommandMap)
        *out = static_cast<IKQCommandMap*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CVWInteractiveTool::AddRef()
{
    return ++m_refs;
}

// The clean-up runs from here and not from the destructor, because a virtual call made inside the
// destructor would no longer reach the overrides of a derived tool.
STDMETHODIMP_(ULONG) CVWInteractiveTool::Release()
{
    const ULONG left = --m_refs;
    if (left == 0) {
        // From 1, an AddRef and Release pair made during the clean-up counts 1, 2, 1. From 0 it
        // would count 0, 1, 0 and start the clean-up a second time.
        m_refs = 1; // unlinking may take and drop references of its own
        OnFinalRelease();
        delete this;
    }
    // The count is returned from a local, since m_refs no longer exists once the tool is deleted.
    return left;
}

// The layer goes first because taking it out needs the viewer. OnSetViewer(nullptr) reaches
// OnDeactivateLayer once more through OnUnlinkFromViewer; it then finds no layer and returns S_OK.
// An override has to call this one, or the links keep their references.
void CVWInteractiveTool::OnFinalRelease()
{
    OnDeactivateLayer();
    OnSetViewer(nullptr);
    OnSetOperator(nullptr);
}

// A tool counts as disabled only when it allows that, the setting can be read, and the setting is
// zero. A setting that cannot be read leaves the tool enabled.
bool CVWInteractiveTool::IsDisabled()
{
    if (!CanBeDisabled())
        return false;
    LONG enabled = 1;
    // Just the low 16 bits are tested: 1 and -1 mean enabled, 0 means disabled, and 65536 also
    // means disabled because its low half is 0.
    return glaver::detail::AmbientInteger(L"KQ Viewer-Interactive Tools Enabled", &enabled) == S_OK &&
           static_cast<SHORT>(enabled) == 0;
}

// ---- The layer face ----------------------------------------------------------------------

STDMETHODIMP CVWInteractiveTool::GetRegion(ULONG flags, IEnumVWBOX2D** out)
{
    // The layer methods check their pointer here and leave the work to the On handlers, so a
    // derived tool overrides a handler and can rely on a non-null argument.
    return out ? OnGetRegion(flags, out) : E_POINTER;
}

STDMETHODIMP CVWInteractiveTool::Render(IViewerSurface* surface, BYTE)
{
    return surface ? OnRender(surface) : E_POINTER;
}

STDMETHODIMP CVWInteractiveTool::PenEvent(tagVWPENEVENT* event)
{
    if (!event)
        return E_POINTER;
    // S_FALSE is also what the default handlers return for an event they do not take, so a
    // disabled tool looks like one that ignores the pen.
    return IsDisabled() ? S_FALSE : OnPenEvent(event);
}

STDMETHODIMP CVWInteractiveTool::KeyEvent(tagVWKEYEVENT* event)
{
    // The enabled setting is not consulted here: keys reach OnKeyEvent even while pen and drop
    // events are held back.
    return event ? OnKeyEvent(event) : E_POINTER;
}

STDMETHODIMP CVWInteractiveTool::CursorEvent(tagVWCURSOREVENT* event)
{
    if (!event)
        return E_POINTER;
    // The window handle holds a QWidget pointer. It is null while no viewer is linked, and then
    // the cursor is left as it is.
    if (IsDisabled()) {
        // The tool stays visible but shows that it takes no input.
        if (event->kind == VWEVENT_CURSOR)
            if (auto* window = static_cast<QWidget*>(GetViewerWindow()))
                window->setCursor(Qt::ForbiddenCursor);
        // While disabled, a cursor event of whatever kind is answered as handled, so OnCursorEvent
        // cannot replace the forbidden cursor.
        return S_OK;
    }
    return OnCursorEvent(event);
}

STDMETHODIMP CVWInteractiveTool::DropEvent(tagVWDROPEVENT* event)
{
    if (!event)
        return E_POINTER;
    return IsDisabled() ? S_FALSE : OnDropEvent(event);
}

STDMETHODIMP CVWInteractiveTool::GenericEvent(tagVWEVENT* event)
{
    return event ? OnGenericEvent(event) : E_POINTER;
}

STDMETHODIMP CVWInteractiveTool::CanRenderToSurface(const IViewerSurface* surface)
{
    return surface ? OnCanRenderToSurface(const_cast<IViewerSurface*>(surface)) : E_POINTER;
}

// ---- Default handlers ----------------------------------------------------------------------

HRESULT CVWInteractiveTool::OnGetRegion(ULONG flags, IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The lock covers just the fetch of the pointer and is dropped before the layer is called.
    // std::mutex is not recursive, so a layer that called back into this tool under the lock would
    // block its own thread.
    ComPtr<IViewerLayer> layer;
    {
        std::lock_guard<std::mutex> hold(m_csLayer);
        if (m_pLayer)
            layer = ComPtr<IViewerLayer>(static_cast<IViewerLayer*>(m_pLayer));
    }
    if (layer)
        return layer->GetRegion(flags, out);
    // Without a layer the caller gets an enumerator with no boxes, so success never comes with a
    // null pointer from here.
    CListVWBOX2D* empty = nullptr;
    const HRESULT hr = CListVWBOX2D::CreateInstance(&empty);
    if (SUCCEEDED(hr))
        *out = empty;
    return hr;
}

HRESULT CVWInteractiveTool::OnRender(IViewerSurface* surface)
{
    ComPtr<IViewerLayer> layer;
    {
        std::lock_guard<std::mutex> hold(m_csLayer);
        if (m_pLayer)
            layer = ComPtr<IViewerLayer>(static_cast<IViewerLayer*>(m_pLayer));
    }
    // The BYTE given to Render is not passed along; the layer is called with 255. S_FALSE means
    // there was no layer to draw.
    return layer ? layer->Render(surface, 255) : S_FALSE;
}

// Mouse enter and leave arrive as pen records too and are sorted out here by kind. A kind that
// matches none of the tests is left unhandled.
HRESULT CVWInteractiveTool::OnPenEvent(tagVWPENEVENT* event)
{
    if (event->kind == VWEVENT_PENMOVE)
        return OnPenMove(event);
    if (event->kind == VWEVENT_PENDOWN)
        return OnPenDown(event);
    if (event->kind == VWEVENT_PENUP)
        return OnPenUp(event);
    if (event->kind == VWEVENT_MOUSEENTER)
        return OnPenEnter(event);
    if (event->kind == VWEVENT_MOUSELEAVE)
        return OnPenLeave(event);
    return S_FALSE;
}

HRESULT CVWInteractiveTool::OnKeyEvent(tagVWKEYEVENT* event)
{
    if (event->kind == VWEVENT_KEYDOWN)
        return OnKeyDown(event);
    if (event->kind == VWEVENT_KEYUP)
        return OnKeyUp(event);
    return S_FALSE;
}

HRESULT CVWInteractiveTool::OnCursorEvent(tagVWCURSOREVENT* event)
{
    return event->kind == VWEVENT_CURSOR ? OnSetCursor(event) : S_FALSE;
}

HRESULT CVWInteractiveTool::OnDropEvent(tagVWDROPEVENT* event)
{
    if (event->kind == VWEVENT_DRAGOVER)
        return OnDragOver(event);
    if (event->kind == VWEVENT_DRAGENTER)
        return OnDragEnter(event);
    if (event->kind == VWEVENT_DRAGLEAVE)
        return OnDragLeave(event);
    if (event->kind == VWEVENT_DROP)
        return OnDrop(event);
    return S_FALSE;
}

HRESULT CVWInteractiveTool::OnGenericEvent(tagVWEVENT* event)
{
    ComPtr<IViewerLayer> layer;
    {
        std::lock_guard<std::mutex> hold(m_csLayer);
        if (m_pLayer)
            layer = ComPtr<IViewerLayer>(static_cast<IViewerLayer*>(m_pLayer));
    }
    // The layer sees the event before the tool's own hooks run, so OnViewportChanged finds a layer
    // that has already been told of the new view. The layer's result does not decide the outcome.
    if (layer)
        layer->GenericEvent(event);
    if (event->kind == VWEVENT_ENDINTERACTION)
        return OnEndInteraction();
    if (event->kind == VWEVENT_VIEWPORT)
        return OnViewportChanged(reinterpret_cast<tagVWVIEWPORTEVENT*>(event));
    // The focus value is a DWORD placed right behind the common event header. An event too short
    // to hold it falls through to S_FALSE, and OnSetFocus is not called.
    if (event->kind == VWEVENT_FOCUS && event->size >= sizeof(tagVWEVENT) + sizeof(DWORD)) {
        DWORD value = 0;
        // Copying the bytes avoids reading the trailing data through a pointer of another type.
        // Any nonzero value becomes TRUE.
        std::memcpy(&value, reinterpret_cast<const BYTE*>(event) + sizeof(tagVWEVENT), sizeof(value));
        return OnSetFocus(value ? TRUE : FALSE);
    }
    return S_FALSE;
}

HRESULT CVWInteractiveTool::OnCanRenderToSurface(IViewerSurface* surface)
{
    ComPtr<IViewerLayer> layer;
    {
        std::lock_guard<std::mutex> hold(m_csLayer);
        if (m_pLayer)
            layer = ComPtr<IViewerLayer>(static_cast<IViewerLayer*>(m_pLayer));
    }
    return layer ? layer->CanRenderToSurface(surface) : S_FALSE;
}

HRESULT CVWInteractiveTool::OnPenDown(tagVWPENEVENT*)
{
    // The default pen hooks do nothing: S_FALSE leaves the event to others, while E_UNEXPECTED
    // tells that the tool has no viewer.
    return m_pViewer ? S_FALSE : E_UNEXPECTED;
}

HRESULT CVWInteractiveTool::OnPenUp(tagVWPENEVENT*)
{
    return m_pViewer ? S_FALSE : E_UNEXPECTED;
}

HRESULT CVWInteractiveTool::OnPenMove(tagVWPENEVENT* event)
{
    if (!m_pViewer)
        return E_UNEXPECTED;
    // A move is part of an interaction only while this tool holds the pen, which
    // OnBeginInteraction arranges. Moves without the capture are plain hovering and stay
    // unhandled.
    if (vwPenCaptured(m_pViewer, static_cast<IViewerLayer*>(this)))
        return OnDoInteraction(event);
    return S_FALSE;
}

HRESULT CVWInteractiveTool::OnPenEnter(tagVWPENEVENT*)
{
    return m_pViewer ? S_FALSE : E_UNEXPECTED;
}

HRESULT CVWInteractiveTool::OnPenLeave(tagVWPENEVENT*)
{
    return m_pViewer ? S_FALSE : E_UNEXPECTED;
}

// Each path returns S_OK: a process without the framework object has no command map to switch, and
// the results of the enable and disable hooks are not passed on.
HRESULT CVWInteractiveTool::OnCommandMapEvent(DWORD value)
{
    corbel_host::IKqFramework* framework = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KQFramework, corbel_host::IID_IKqFramework,
                                    reinterpret_cast<void**>(&framework))) ||
        !framework)
        return S_OK;
    if (value)
        OnEnableCommandMap(framework);
    else
        OnDisableCommandMap(framework);
    // The query gave out a reference that belongs to this method, so the hooks have to take their
    // own if they keep the framework.
    framework->Release();
    return S_OK;
}

// ---- Links ----------------------------------------------------------------------------------

HRESULT CVWInteractiveTool::OnSetViewer(IUnknown* viewer)
{
    // Null means unlink, and unlinking twice is harmless because the second call finds m_pViewer
    // already null.
    if (!viewer)
        return m_pViewer ? OnUnlinkFromViewer() : S_OK;
    if (!m_pViewer)
        return OnLinkToViewer(viewer);
    // The comparison is by object identity, so another interface pointer of the linked viewer
    // changes nothing and the layer is not taken out and put back.
    if (vemtIsSameObject(viewer, m_pViewer))
        return S_OK;
    OnUnlinkFromViewer();
    return OnLinkToViewer(viewer);
}

HRESULT CVWInteractiveTool::OnSetOperator(IUnknown* oper)
{
    if (!oper)
        return m_pOperator ? OnUnlinkFromOperator() : S_OK;
    if (!m_pOperator)
        return OnLinkToOperator(oper);
    if (vemtIsSameObject(oper, m_pOperator))
        return S_OK;
    // The old link has to go first, since OnLinkToOperator writes over m_pOperator without
    // releasing what was there.
    OnUnlinkFromOperator();
    return OnLinkToOperator(oper);
}

HRESULT CVWInteractiveTool::OnLinkToViewer(IUnknown* viewer)
{
    // The reference from QueryInterface is the link itself and is given back in
    // OnUnlinkFromViewer. m_pViewer must be null on entry, which OnSetViewer ensures.
    const HRESULT hr = viewer->QueryInterface(IID_IViewer, reinterpret_cast<void**>(&m_pViewer));
    if (FAILED(hr))
        return hr;
    return OnActivateLayer();
}

HRESULT CVWInteractiveTool::OnUnlinkFromViewer()
{
    if (!m_pViewer)
        return S_OK;
    // The layer is taken out while m_pViewer is still set, because OnDeactivateLayer calls
    // RemoveLayer and Invalidate on it.
    const HRESULT hr = OnDeactivateLayer();
    m_pViewer->Release();
    m_pViewer = nullptr;
    return hr;
}

HRESULT CVWInteractiveTool::OnActivateLayer()
{
    // Needs m_pViewer and expects no current layer, as m_pLayer is overwritten. The layer is
    // stored before the tool is inserted, so a render or region call made by the viewer during
    // InsertLayer already finds it.
    auto* layer = new CVWLayer(m_pViewer, nullptr);
    {
        std::lock_guard<std::mutex> hold(m_csLayer);
        m_pLayer = layer;
    }
    // The count serves as the insert position, which puts the tool after the existing layers: with
    // three layers, 0 to 2, it goes in at 3.
    ULONG count = 0;
    m_pViewer->GetLayerCount(&count);
    m_pViewer->InsertLayer(count, static_cast<IViewerLayer*>(this));
    return S_OK;
}

HRESULT CVWInteractiveTool::OnDeactivateLayer()
{
    // The pointer is swapped out under the lock, so of two calls only one gets the layer and
    // releases it; the other returns S_OK.
    CVWLayer* old = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_csLayer);
        old = m_pLayer;
        m_pLayer = nullptr;
    }
    if (!old)
        return S_OK;
    HRESULT hr = S_OK;
    if (m_pViewer) {
        // The old layer is asked for its region directly, since the tool's own GetRegion would
        // find m_pLayer null and give an empty list. The redraw is requested after RemoveLayer, so
        // the tool is no longer in the picture when its area is drawn again.
        IEnumVWBOX2D* region = nullptr;
        old->GetRegion(3, &region);
        hr = m_pViewer->RemoveLayer(static_cast<IViewerLayer*>(this));
        if (region) {
            m_pViewer->Invalidate(nullptr, 9, region); // the area the tool covered is drawn again
            region->Release();
        }
    }
    old->Release();
    return hr;
}

HRESULT CVWInteractiveTool::OnInvalidateLayer(ULONG flags, const void* area)
{
    return m_pViewer ? m_pViewer->Invalidate(static_cast<IViewerLayer*>(this), flags, area) : S_OK;
}

HRESULT CVWInteractiveTool::OnUpdateLayer()
{
    return m_pViewer ? m_pViewer->Update() : S_OK;
}

HRESULT CVWInteractiveTool::OnLinkToOperator(IUnknown* oper)
{
    // The IUnknown reference taken here keeps the operator alive for as long as the link lasts.
    HRESULT hr = oper->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_pOperator));
    if (FAILED(hr))
        return hr;
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    // Change notices are optional. An operator with no connection point for them is still linked,
    // with a result that comes from the first query alone, and the cookie stays 0.
    if (SUCCEEDED(m_pOperator->QueryInterface(IID_IConnectionPointContainer, container.put_void())) &&
        SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put())))
        point->Advise(&m_sink, &m_dwAdviseCookie);
    return hr;
}

HRESULT CVWInteractiveTool::OnUnlinkFromOperator()
{
    // A zero cookie means no notices were set up, so there is nothing to cancel. Unadvise must
    // come before the operator's reference is released, as the connection point is reached through
    // it.
    if (m_dwAdviseCookie && m_pOperator) {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(m_pOperator->QueryInterface(IID_IConnectionPointContainer, container.put_void())) &&
            SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put())))
            point->Unadvise(m_dwAdviseCookie);
    }
    m_dwAdviseCookie = 0;
    if (m_pOperator)
        m_pOperator->Release();
    m_pOperator = nullptr;
    return S_OK;
}

HRESULT CVWInteractiveTool::OnBeginInteraction(tagVWPENEVENT* event)
{
    if (!m_pViewer)
        return E_FAIL;
    // The anchor is stored before the capture is tried, so it has moved even when S_FALSE reports
    // that the viewer refused the pen.
    m_anchor = event->worldPoint;
    return vwCapturePen(m_pViewer, static_cast<IViewerLayer*>(this), 0) ? S_OK : S_FALSE;
}

HRESULT CVWInteractiveTool::TerminateInteraction()
{
    if (!m_pViewer)
        return E_UNEXPECTED;
    // The pen is released only if this tool owns it, so ending an interaction that never began
    // does not take the pen from another layer.
    if (vwPenCaptured(m_pViewer, static_cast<IViewerLayer*>(this)))
        vwReleasePen(m_pViewer, static_cast<IViewerLayer*>(this));
    return S_OK;
}

// ---- Helpers ---------------------------------------------------------------------------------

HRESULT CVWInteractiveTool::AppendObject(CKQVWObject* object, ULONG flags)
{
    // Objects can be added only while a viewer is linked, since OnActivateLayer makes the layer
    // that holds them.
    if (!m_pLayer)
        return E_UNEXPECTED;
    VWAppendChild(m_pLayer, object, flags);
    return S_OK;
}

HRESULT CVWInteractiveTool::RemoveObject(CKQVWObject* object, ULONG flags)
{
    if (!m_pLayer)
        return E_UNEXPECTED;
    VWRemoveChild(m_pLayer, object, flags);
    return S_OK;
}

HRESULT CVWInteractiveTool::RemoveAllObjects(ULONG flags)
{
    if (!m_pLayer)
        return E_UNEXPECTED;
    VWRemoveAllChildren(m_pLayer, flags);
    return S_OK;
}

// Returns the exact pointer QueryInterface wrote, so the caller casts it to the interface named by
// iid. With addRef the caller must release it; null means no operator or no such interface.
void* CVWInteractiveTool::GetOperator(REFIID iid, BOOL addRef)
{
    IUnknown* face = nullptr;
    if (!m_pOperator || FAILED(m_pOperator->QueryInterface(iid, reinterpret_cast<void**>(&face))))
        return nullptr;
    if (!addRef)
        face->Release(); // borrowed: the link keeps the object
    return face;
}

void* CVWInteractiveTool::GetViewer(REFIID iid, BOOL addRef)
{
    IUnknown* face = nullptr;
    if (!m_pViewer || FAILED(m_pViewer->QueryInterface(iid, reinterpret_cast<void**>(&face))))
        return nullptr;
    // Without addRef the pointer is good only while the viewer link lasts and must not be released
    // by the caller.
    if (!addRef)
        face->Release();
    return face;
}

HWND CVWInteractiveTool::GetViewerWindow()
{
    return m_pViewer ? vwGetWindow(m_pViewer) : nullptr;
}

// The sink is a member of the tool and lives exactly as long, so no reference is added here. The
// operator must therefore be unadvised before the tool goes, which OnUnlinkFromOperator does.
STDMETHODIMP CVWInteractiveTool::OperatorSink::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyNotifySink)
        return E_NOINTERFACE;
    *out = static_cast<IPropertyNotifySink*>(this);
    return S_OK;
}

// ---- The tool factory -------------------------------------------------------------------------

namespace {

// A function-local static is built on first use, so a factory that is a global in another source
// file can register itself before this file's globals are set up.
std::mutex& FactoriesLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<CVWToolFactory*>& Factories()
{
    // The list is complete before the constructor of the first factory ends. Among static objects
    // it is therefore destroyed after that factory, whose destructor still needs it.
    static std::vector<CVWToolFactory*> factories;
    return factories;
}

} // namespace

CVWToolFactory::CVWToolFactory(REFCLSID clsid, Creator create, BOOL multipleInstances, const wchar_t* progID)
    : m_clsid(clsid), m_create(std::move(create)), m_multipleInstances(multipleInstances), m_progID(progID)
{
    std::lock_guard<std::mutex> hold(FactoriesLock());
    Factories().push_back(this);
}

CVWToolFactory::~CVWToolFactory()
{
    // Taking the same lock as GetClassObject makes the destructor wait until a query on this
    // factory has finished.
    std::lock_guard<std::mutex> hold(FactoriesLock());
    auto& all = Factories();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

HRESULT CVWToolFactory::Make(IUnknown*, REFIID riid, void** out)
{
    // The outer object is not used. A factory without a creator and a creator that returns null
    // both end in E_OUTOFMEMORY.
    IUnknown* made = m_create ? m_create() : nullptr;
    if (!made)
        return E_OUTOFMEMORY;
    return HandOut(made, riid, out);
}

BOOL CVWToolFactory::UpdateRegistry(BOOL registerClass)
{
    const HRESULT hr =
        registerClass ? KSRegisterCOMObject(m_clsid, GlaverInstance(), m_progID) : KSUnregisterCOMObject(m_clsid);
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

HRESULT CVWToolFactory::GetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The lock is held through QueryInterface so that the factory cannot be destroyed in the
    // middle of it. That call must not create or destroy a factory on the same thread, which would
    // wait for this lock forever. If two factories share a class id, the one registered first
    // answers.
    std::lock_guard<std::mutex> hold(FactoriesLock());
    for (CVWToolFactory* factory : Factories())
        if (factory->m_clsid == clsid)
            return factory->QueryInterface(riid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}
