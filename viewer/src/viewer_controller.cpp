// The viewer controller: handlers, the active one, the hardware display and
// the external monitor's link.
#include <glaver/viewer_controller.h>

#include <glaver/controller_cmd_map.h>
#include <glaver/external_monitor.h>
#include <glaver/layer.h>
#include <glaver/viewer_handler.h>

#include <corbel/class_factory.h>
#include <corbel/session_services.h>
#include <kestral/same_object.h>
#include <platform/env.h>
#include <platform/variant.h>

#include "dispatch_args.h"

#include <QApplication>
#include <QWidget>

#include <iterator>
#include <string>

using platform::ComPtr;

namespace {

// An identifier lives in the top 12 bits: 0x00100000, 0x00200000 and so on up to 0xFFF00000, which
// makes 4095 values. Zero is not among them and means "no identifier" in lookups.
constexpr ULONG kHandlerMask = 0xFFF00000;
constexpr ULONG kHandlerStep = 0x100000;
// Asks for the front handler. Masked, it equals 0xFFF00000, which is also a real identifier, so
// GetViewer has to test for it before searching.
constexpr ULONG kMainHandler = 0xFFFFFFFF;
constexpr DWORD kErrorBusy = 170; // 0x800700AA as a result

// One COM object can show different pointers for different interfaces, so comparing addresses
// isn't enough. Two nulls count as the same; a null and an object don't.
bool Same(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return a == b;
    return vemtIsSameObject(a, b) != 0;
}

// Returns an owned reference, or null both for a null handler and for an object without the
// interface. Callers have to test the result.
ComPtr<IViewerHandler> HandlerFace(IUnknown* handler)
{
    ComPtr<IViewerHandler> face;
    if (handler)
        handler->QueryInterface(IID_IViewerHandler, face.put_void());
    return face;
}

ComPtr<IKQMonitorOutput> MonitorOutput()
{
    ComPtr<IKQMonitorOutput> output;
    if (FAILED(KQQueryGenericObject(CLSID_KQViewerServices, IID_IKQMonitorOutput, output.put_void())))
        return nullptr;
    return output;
}

} // namespace

namespace {
// Atomic rather than locked: two threads that both find -1 read the same environment and store the
// same answer.
std::atomic<int> g_overlaySwitch{-1}; // -1 until the environment is read
} // namespace

bool KQForceSwOverlays()
{
    int known = g_overlaySwitch.load();
    if (known < 0) {
        wchar_t value[8] = {};
        const DWORD length = GetEnvironmentVariableW(L"VORN.KQ.FORCE_SW_OVERLAYS", value, 8);
        // With room to spare the call returns the length without the terminator, so "1" gives 1,
        // an unset variable 0 and "10" gives 2. Exactly "1" stores 0 and makes the function return
        // false; anything else makes it return true.
        known = (length == 1 && value[0] == L'1') ? 0 : 1;
        g_overlaySwitch.store(known);
    }
    return known == 1;
}

// Puts back the unread state, so the next KQForceSwOverlays call looks at the environment again.
void glaver::detail::ForgetOverlaySwitch()
{
    g_overlaySwitch.store(-1);
}

CKQViewerController::CKQViewerController() : m_display(VWDISPLAY_VIDEO), m_chosenDisplay(VWDISPLAY_VIDEO)
{
    // Measures how far a base or member lies from the start of the controller. With several bases
    // the dispatch part need not sit at offset 0, so the table entry gets the computed distance.
    const auto at = [this](const void* member) {
        return static_cast<long>(static_cast<const BYTE*>(member) - reinterpret_cast<const BYTE*>(this));
    };
    m_dispatchTable[0] = CKQCommonDispatchEntry(KQDISPATCH_SELF, at(static_cast<CKQCommonDispatch*>(this)));
    m_cmdMap = new CKQViewerControllerCmdMap(this);
    m_monitor = new CVWExternalMonitor();
}

CKQViewerController::~CKQViewerController()
{
    // The monitor stops before the handlers are released, because its worker may be rendering one
    // of their viewers.
    StopMonitor();
    delete m_monitor; // embedded: its count never deletes it
    for (Entry& entry : m_handlers)
        entry.handler->Release();
    m_handlers.clear();
    // The active handler carries a reference of its own, apart from the one its list entry held.
    if (m_active)
        m_active->Release();
    delete m_cmdMap;
    if (m_framework) {
        // The sink is taken off before the event is closed, so the framework isn't left with a
        // dead handle and a pointer to a destroyed object.
        m_framework->SetHandleNotifySink(m_switchEvent, nullptr);
        m_framework->Release();
    }
    if (m_switchEvent)
        CloseHandle(m_switchEvent);
}

STDMETHODIMP CKQViewerController::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown has to give the same pointer on every request, since COM identity rests on it; the
    // IViewerController2 base is the one chosen. The other interfaces sit in different bases, and
    // each needs its own cast.
    if (riid == IID_IUnknown || riid == IID_IViewerController2)
        *out = static_cast<IViewerController2*>(this);
    else if (riid == IID_IViewerController)
        *out = static_cast<IViewerController*>(this);
    else if (riid == IID_IViewerLayer)
        *out = static_cast<IViewerLayer*>(this);
    else if (riid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKqNotifySink)
        *out = static_cast<IKqNotifySink*>(this);
    else if (riid == corbel_host::IID_IKQNTEventNotifySync)
        *out = static_cast<corbel_host::IKQNTEventNotifySync*>(this);
    else if (riid == IID_IDispatch)
        *out = static_cast<IDispatch*>(static_cast<CKQCommonDispatch*>(this));
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQViewerController::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKQViewerController::Release()
{
    // The last reference goes together with the class factory's single instance.
    return CKqClassFactory<CKQViewerController, 1, 1>::ReleaseSingle(this, m_refs);
}

// ---- Handlers ----------------------------------------------------------------

HRESULT CKQViewerController::FindEntry(IUnknown* handler, ULONG id, std::list<Entry>::iterator* found)
{
    // Every entry is searched: bringing a handler to the front leaves the
    // list out of identifier order, and wrapped identifiers start low again.
    const ULONG masked = id & kHandlerMask;
    // Either key is enough: the handler's identity or its identifier. The low 20 bits of the
    // identifier are ignored, so 0x00300007 finds 0x00300000. With a null handler and a masked
    // value of 0 nothing matches, and the answer is E_FAIL. Callers hold m_lock, as the iterator
    // returned is good only while the list stays unchanged.
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it)
        if ((handler && Same(handler, it->handler)) || (masked && it->id == masked)) {
            *found = it;
            return S_OK;
        }
    return E_FAIL;
}

STDMETHODIMP CKQViewerController::AddHandler(IUnknown* handler, ULONG* id)
{
    if (!handler || !id)
        return E_POINTER;
    // Checked before the lock is taken and before an identifier is used up, so an object that
    // isn't a viewer handler leaves no trace.
    ComPtr<IViewerHandler> face = HandlerFace(handler);
    if (!face)
        return E_POINTER;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // After the last identifier the count starts again; identifiers still
        // in use are skipped, so no two handlers ever share one.
        for (size_t tries = 0; tries < 0x1000; ++tries) {
            // The last value, 0xFFF00000, is followed by 0x00100000. Plain addition would overflow
            // to 0, which FindEntry never matches.
            m_counter = m_counter == kHandlerMask ? kHandlerStep : m_counter + kHandlerStep;
            std::list<Entry>::iterator found;
            if (FAILED(FindEntry(nullptr, m_counter, &found)))
                break;
        }
        *id = m_counter;
        // This reference belongs to the list entry; RemoveHandler or the destructor gives it back.
        handler->AddRef();
        m_handlers.push_back({handler, m_counter});
    }
    // Runs after the lock is dropped, as it calls into the handler and the command map. A handler
    // that has no window object yet is still added and still gets S_OK, but its viewer isn't
    // registered for commands.
    ComPtr<IUnknown> viewer;
    if (SUCCEEDED(face->GetWindowObject(viewer.put())) && viewer)
        m_cmdMap->RegisterViewer(viewer.get());
    return S_OK;
}

STDMETHODIMP CKQViewerController::RemoveHandler(IUnknown* handler, ULONG id)
{
    bool wasActive = false;
    IUnknown* removed = nullptr;
    HRESULT hr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        std::list<Entry>::iterator found;
        hr = FindEntry(handler, id, &found);
        if (FAILED(hr))
            return hr;
        // The entry's reference passes to this local pointer: erase drops the entry without
        // releasing the handler, which keeps it alive for the calls below.
        removed = found->handler;
        // Has to be found out before the lock is dropped, while m_active and the entry belong to
        // the same moment.
        wasActive = m_active && Same(m_active, removed);
        m_handlers.erase(found);
    }
    if (ComPtr<IViewerHandler> face = HandlerFace(removed)) {
        ComPtr<IUnknown> viewer;
        if (SUCCEEDED(face->GetWindowObject(viewer.put())) && viewer)
            m_cmdMap->UnregisterViewer(viewer.get());
    }
    // If the handler was active, m_active still holds its own reference, so DeactivateActive can
    // go on talking to it after this release.
    removed->Release();
    if (wasActive) {
        StopMonitor();
        DeactivateActive();
    }
    return hr;
}

STDMETHODIMP CKQViewerController::GetViewer(LONG id, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IUnknown> handler;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // The front of the list is the main handler, so BringHandlerToFront changes what this
        // request returns. On an empty list the search below runs instead and ends in E_FAIL.
        if (static_cast<ULONG>(id) == kMainHandler && !m_handlers.empty()) {
            handler = ComPtr<IUnknown>(m_handlers.front().handler);
        } else {
            std::list<Entry>::iterator found;
            const HRESULT hr = FindEntry(nullptr, static_cast<ULONG>(id), &found);
            if (FAILED(hr))
                return hr;
            handler = ComPtr<IUnknown>(found->handler);
        }
    }
    // The local reference keeps the handler alive after the lock is gone, even if another thread
    // removes it meanwhile.
    return handler->QueryInterface(riid, out);
}

STDMETHODIMP CKQViewerController::BringHandlerToFront(IUnknown* handler, ULONG id)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::list<Entry>::iterator found;
    const HRESULT hr = FindEntry(handler, id, &found);
    // splice moves the node itself, so the entry keeps its identifier and no reference count
    // changes. If it is already in front, nothing happens.
    if (SUCCEEDED(hr))
        m_handlers.splice(m_handlers.begin(), m_handlers, found);
    return hr;
}

STDMETHODIMP CKQViewerController::GetViewerAtPoint(const tagKQSCREENPOINT* point, REFIID riid, void** out)
{
    if (!point || !out)
        return E_POINTER;
    *out = nullptr;
    HWND under = nullptr;
    // Widget lookup needs a QApplication; with a plain core application, or none, under stays null
    // and the result is E_FAIL.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        under = QApplication::widgetAt(point->x, point->y);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Walks from the front. An entry that doesn't offer IViewerHandler ends the search with
    // E_POINTER rather than being skipped.
    for (Entry& entry : m_handlers) {
        ComPtr<IViewerHandler> face = HandlerFace(entry.handler);
        if (!face)
            return E_POINTER;
        ComPtr<IUnknown> viewer;
        face->GetWindowObject(viewer.put());
        const HWND window = viewer ? vwGetWindow(viewer.get()) : nullptr;
        if (under && window == under)
            return entry.handler->QueryInterface(riid, out);
    }
    return E_FAIL;
}

// ---- The active handler -------------------------------------------------------------

HRESULT CKQViewerController::ActiveAs(REFIID riid, void** out)
{
    // The pointer is copied with a reference under the lock, and the query runs outside it, so a
    // handler that calls back or waits for another thread doesn't do so with the lock held.
    // S_FALSE means that nothing is active, and callers must tell it from S_OK because SUCCEEDED
    // accepts both.
    ComPtr<IUnknown> active;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        active = ComPtr<IUnknown>(m_active);
    }
    if (!active)
        return S_FALSE;
    return active->QueryInterface(riid, out);
}

// Does the first half of a switch: plays the new handler, stops the old one and sets the event.
// The second half, with the display choice and the monitor's source, is done in Notify(void*) when
// that event is reported.
STDMETHODIMP CKQViewerController::SetActiveHandler(IUnknown* handler)
{
    ComPtr<IKQMonitorOutput> guard = MonitorOutput();
    if (!guard)
        return E_POINTER;
    if (guard->Query() != 0)
        return S_FALSE; // the host refuses the switch now
    // Reduces the argument to its IUnknown. An object that gives none is handled like null, which
    // means "no active handler".
    ComPtr<IUnknown> identity;
    if (handler)
        handler->QueryInterface(IID_IUnknown, identity.put_void());
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Activating the handler that is already active just starts playback again; monitor,
        // display and event are left alone.
        if (identity && m_active && Same(identity.get(), m_active)) {
            ComPtr<IViewerHandler> face = HandlerFace(m_active);
            if (!face)
                return E_POINTER;
            return face->SetPlayback(TRUE);
        }
    }
    if (identity)
        StartMonitor();
    else
        StopMonitor();
    // The old handler is silenced and released before the new one is stored, as DeactivateActive
    // works on whatever m_active holds.
    const HRESULT deactivated = DeactivateActive();
    if (!identity)
        return deactivated;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_active = identity.get();
        m_active->AddRef();
    }
    ComPtr<IViewerHandler> face = HandlerFace(identity.get());
    if (!face)
        return E_POINTER;
    const HRESULT hr = face->SetPlayback(TRUE);
    // An auto-reset event, so one SetEvent stands for one wake-up. Init normally creates it; this
    // covers a switch made before Init.
    if (!m_switchEvent)
        m_switchEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Set even when playback failed, as the handler has become the active one by then. The
    // playback result still goes back to the caller.
    SetEvent(m_switchEvent);
    return hr;
}

HRESULT CKQViewerController::DeactivateActive()
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_active)
            return S_OK;
        ComPtr<IViewerHandler> face = HandlerFace(m_active);
        if (!face)
            return E_POINTER;
        // Playback stops and the display choice is withdrawn while m_active is certain to be this
        // handler.
        face->SetPlayback(FALSE);
        face->SetPreferredDisplay(&GUID_NULL);
    }
    // The monitor's worker may be rendering the viewer (which can call back
    // here): it lets go of it without the controller's lock held.
    SetMonitorSource(nullptr);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Looked at again because the lock was open for a moment, and another thread may have finished
    // the deactivation.
    if (!m_active)
        return S_OK;
    // Needs m_active, so it comes before the release. It takes the same lock a second time, which
    // works because the mutex is recursive.
    UpdateMonitorOutput();
    m_active->Release();
    m_active = nullptr;
    return S_OK;
}

STDMETHODIMP CKQViewerController::Notify(void* handle)
{
    if (!m_switchEvent)
        m_switchEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Other handles are none of this object's business and get S_OK.
    if (handle != m_switchEvent)
        return S_OK;
    ComPtr<IUnknown> active;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        active = ComPtr<IUnknown>(m_active);
    }
    if (!active)
        return S_OK;
    // Completes the switch: first the display choice, then the commands' state, then the monitor's
    // source. The source must be set before UpdateMonitorOutput, so that the redraw it asks for
    // shows the new viewer.
    ApplyHwDisplay();
    m_cmdMap->OnChanged(KQ_DISPID_UNKNOWN);
    ComPtr<IViewerHandler> face = HandlerFace(active.get());
    if (!face)
        return E_POINTER;
    ComPtr<IUnknown> viewer;
    face->GetWindowObject(viewer.put());
    SetMonitorSource(viewer.get());
    return UpdateMonitorOutput();
}

STDMETHODIMP CKQViewerController::QueryActiveHandler(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IKQHwOverlayAccess) {
        if (!KQForceSwOverlays())
            return E_NOINTERFACE; // hardware overlays are switched off
        // A busy lock is reported as 0x800700AA, and the caller has to ask again later. adopt_lock
        // then takes over the lock already won, without locking a second time, and releases it on
        // each return.
        if (!m_lock.try_lock())
            return HRESULT_FROM_WIN32(kErrorBusy); // never waits: a render thread asks
        std::lock_guard<std::recursive_mutex> hold(m_lock, std::adopt_lock);
        if (!m_active)
            return S_FALSE;
        // For the overlay request the caller receives an IViewerHandler pointer, not an interface
        // of the type it named.
        return m_active->QueryInterface(IID_IViewerHandler, out);
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_active)
        return S_FALSE;
    return m_active->QueryInterface(riid, out);
}

STDMETHODIMP CKQViewerController::ApplyHwDisplay()
{
    ComPtr<IViewerHandler> face;
    GUID chosen;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_active)
            return S_OK;
        // Face and display are copied together under the lock; the handler is called after it is
        // dropped.
        face = HandlerFace(m_active);
        chosen = m_chosenDisplay;
    }
    if (!face)
        return E_POINTER;
    // The chosen display goes to plain views. Others get GUID_NULL and the answer S_FALSE, which
    // isn't an error. With no active handler the choice simply waits in m_chosenDisplay for the
    // next switch.
    const bool plain = face->IsPlainView() != 0;
    face->SetPreferredDisplay(plain ? &chosen : &GUID_NULL);
    return plain ? S_OK : S_FALSE;
}

STDMETHODIMP CKQViewerController::SetPreferredHwDisplay(REFGUID display)
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Just two values are ever stored: KQDISPLAY_HARDWARE becomes VWDISPLAY_VIDEO, and any
        // other identifier becomes GUID_NULL.
        m_chosenDisplay = display == KQDISPLAY_HARDWARE ? VWDISPLAY_VIDEO : GUID_NULL;
    }
    return ApplyHwDisplay();
}

STDMETHODIMP CKQViewerController::RearmMonitorRefresh(IUnknown* caller, LONG, double, double, double, double)
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // A frame is requested for the active handler while the monitor runs and the video display
        // isn't chosen. Anyone else gets S_FALSE, so a viewer in the background can't drive the
        // monitor.
        if (!caller || !m_active || m_chosenDisplay == VWDISPLAY_VIDEO || !Same(caller, m_active) ||
            !m_monitor->IsRunning())
            return S_FALSE;
    }
    // The monitor keeps its own due time; the caller's values are not used.
    m_monitor->RequestFrame();
    return S_OK;
}

// ---- The external monitor ---------------------------------------------------------------

bool CKQViewerController::IsMonitorRunning() const
{
    return m_monitor->IsRunning();
}

IUnknown* CKQViewerController::GetMonitorSource() const
{
    return m_monitor->GetSource();
}

HRESULT CKQViewerController::StartMonitor()
{
    return m_monitor->Start(nullptr);
}

void CKQViewerController::StopMonitor()
{
    m_monitor->Stop();
}

void CKQViewerController::SetMonitorSource(IUnknown* viewer)
{
    m_monitor->SetSource(viewer);
}

// Doesn't draw anything itself: it invalidates the active viewer's whole user box. E_POINTER means
// no usable active handler; S_FALSE means there is no window object or no viewport information
// yet.
HRESULT CKQViewerController::UpdateMonitorOutput()
{
    ComPtr<IViewerHandler> face;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        face = HandlerFace(m_active);
    }
    if (!face)
        return E_POINTER;
    ComPtr<IUnknown> viewer;
    face->GetWindowObject(viewer.put());
    if (!viewer)
        return S_FALSE;
    // The monitor shows the viewer's whole picture: its user box is invalidated.
    tagVWVIEWPORTINFO viewport{};
    // The structure carries its own size, which has to be filled in before the call.
    viewport.size = sizeof(viewport);
    if (FAILED(vwGetViewportInfo(viewer.get(), &viewport)))
        return S_FALSE;
    const tagVWBOX2D& box = viewport.viewport.userBox;
    return face->Invalidate(1, box.pos.x, box.pos.y, box.size.cx, box.size.cy);
}

// ---- Forwarded faces ------------------------------------------------------------------------

STDMETHODIMP CKQViewerController::GetView(tagVWCONTROLLER* out)
{
    ComPtr<IViewerController> active;
    // S_FALSE from ActiveAs passes a SUCCEEDED test, hence the comparison with S_OK. For this and
    // the other context calls, a missing active handler is an error.
    if (ActiveAs(IID_IViewerController, active.put_void()) != S_OK || !active)
        return E_POINTER;
    return active->GetView(out);
}

STDMETHODIMP CKQViewerController::SetContext(const tagVWCONTROLLER* context, ULONG* id)
{
    ComPtr<IViewerController> active;
    if (ActiveAs(IID_IViewerController, active.put_void()) != S_OK || !active)
        return E_POINTER;
    return active->SetContext(context, id);
}

STDMETHODIMP CKQViewerController::PushContext(const tagVWCONTROLLER* context, ULONG* id)
{
    ComPtr<IViewerController> active;
    if (ActiveAs(IID_IViewerController, active.put_void()) != S_OK || !active)
        return E_POINTER;
    return active->PushContext(context, id);
}

STDMETHODIMP CKQViewerController::ChangeContext(ULONG id, const tagVWCONTROLLER* context)
{
    ComPtr<IViewerController> active;
    if (ActiveAs(IID_IViewerController, active.put_void()) != S_OK || !active)
        return E_POINTER;
    return active->ChangeContext(id, context);
}

STDMETHODIMP CKQViewerController::RemoveContext(ULONG id)
{
    ComPtr<IViewerController> active;
    if (ActiveAs(IID_IViewerController, active.put_void()) != S_OK || !active)
        return E_POINTER;
    return active->RemoveContext(id);
}

STDMETHODIMP CKQViewerController::GetRegion(ULONG flags, IEnumVWBOX2D** out)
{
    ComPtr<IViewerLayer> active;
    if (ActiveAs(IID_IViewerLayer, active.put_void()) != S_OK || !active)
        return E_POINTER;
    return active->GetRegion(flags, out);
}

STDMETHODIMP CKQViewerController::GenericEvent(tagVWEVENT* event)
{
    ComPtr<IViewerLayer> active;
    if (ActiveAs(IID_IViewerLayer, active.put_void()) != S_OK || !active)
        return E_POINTER;
    return active->GenericEvent(event);
}

STDMETHODIMP CKQViewerController::Render(IViewerSurface* surface, BYTE opacity)
{
    ComPtr<IViewerLayer> active;
    const HRESULT hr = ActiveAs(IID_IViewerLayer, active.put_void());
    // Unlike the context calls, rendering with nothing active is a normal state and passes S_FALSE
    // on. An active handler that lacks IViewerLayer still gives E_POINTER.
    if (hr == S_FALSE)
        return S_FALSE;
    if (!active)
        return E_POINTER;
    return active->Render(surface, opacity);
}

STDMETHODIMP CKQViewerController::CanRenderToSurface(const IViewerSurface* surface)
{
    ComPtr<IViewerLayer> active;
    const HRESULT hr = ActiveAs(IID_IViewerLayer, active.put_void());
    if (hr == S_FALSE)
        return S_FALSE;
    if (!active)
        return E_POINTER;
    return active->CanRenderToSurface(surface);
}

STDMETHODIMP CKQViewerController::PenEvent(tagVWPENEVENT*)
{
    // Input events aren't forwarded to the active handler; this and the three handlers below
    // answer S_FALSE without looking at the event.
    return S_FALSE;
}

STDMETHODIMP CKQViewerController::KeyEvent(tagVWKEYEVENT*)
{
    return S_FALSE;
}

STDMETHODIMP CKQViewerController::CursorEvent(tagVWCURSOREVENT*)
{
    return S_FALSE;
}

STDMETHODIMP CKQViewerController::DropEvent(tagVWDROPEVENT*)
{
    return S_FALSE;
}

// ---- Generic object and application state -------------------------------------------------

STDMETHODIMP CKQViewerController::Init()
{
    m_cmdMap->Start();
    m_notifier.Register(this, nullptr, 1, L"KQAPP_STATE_CHANGE");
    // Event and framework are created just once, so a second Init reuses them. The event has to
    // exist before it is passed to the framework.
    if (!m_switchEvent)
        m_switchEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_framework)
        KQQueryGenericObject(CLSID_KQFramework, corbel_host::IID_IKqFramework, reinterpret_cast<void**>(&m_framework));
    if (m_framework)
        m_framework->SetHandleNotifySink(m_switchEvent, static_cast<corbel_host::IKQNTEventNotifySync*>(this));
    return S_OK;
}

STDMETHODIMP CKQViewerController::Term()
{
    m_notifier.Unregister(this, 1, L"KQAPP_STATE_CHANGE");
    // The worker stops while the framework and the command map are still in place.
    StopMonitor();
    if (m_framework) {
        m_framework->SetHandleNotifySink(m_switchEvent, nullptr);
        m_framework->Release();
        // Set to null so that a later Init fetches the framework again and the destructor doesn't
        // release it twice. The event is kept for reuse.
        m_framework = nullptr;
    }
    m_notifier.Reset();
    m_cmdMap->Stop();
    return S_OK;
}

STDMETHODIMP CKQViewerController::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name)
        return E_POINTER;
    if (std::wstring(name) != L"KQAPP_STATE_CHANGE" || !count || !values)
        return S_OK;
    VARIANT copy;
    VariantInit(&copy);
    LONG state = 0;
    // Reads the first value alone. One that doesn't convert to a short leaves state at 0, which
    // matches neither number below, so the notice is ignored.
    if (SUCCEEDED(VariantChangeType(&copy, const_cast<VARIANT*>(values), 0, VT_I2)))
        state = copy.iVal;
    VariantClear(&copy);
    // Term unregisters this same notification, so it runs from within the callback it ends.
    if (state == 2 || state == 8)
        Term();
    return S_OK;
}

// ---- Automation ---------------------------------------------------------------------------

HRESULT CKQViewerController::SetForceSwDisplay(bool force)
{
    m_forceSwDisplay = force;
    // The new value is stored first, so whoever reacts to the notice below already reads it.
    ApplyHwDisplay();
    m_cmdMap->OnChanged(VWDISPID_ForceSwDisplay);
    return UpdateMonitorOutput();
}

const CKQCommonDispatchEntry* CKQViewerController::GetDispatchTable()
{
    return m_dispatchTable;
}

const KQDISPATCH_NAME* CKQViewerController::GetDispatchNames()
{
    // Maps a name to a number and to the member that serves it; the null row ends the table. Here
    // CommonInvoke does the calling, so a new entry needs no further switch.
    static const KQDISPATCH_NAME names[] = {
        {L"ForceSwDisplay", VWDISPID_ForceSwDisplay,
         static_cast<KQDISPATCH_MEMBER>(&CKQViewerController::OnForceSwDisplay)},
        {L"InvalidateRootLayer", VWDISPID_InvalidateRootLayer,
         static_cast<KQDISPATCH_MEMBER>(&CKQViewerController::OnInvalidateRootLayer)},
        {L"SetPullingState", VWDISPID_SetPullingState,
         static_cast<KQDISPATCH_MEMBER>(&CKQViewerController::OnSetPullingState)},
        {nullptr, 0, nullptr},
    };
    return names;
}

STDMETHODIMP CKQViewerController::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids)
{
    return CommonGetIDsOfNames(riid, names, count, lcid, ids);
}

STDMETHODIMP CKQViewerController::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* exception, UINT* argError)
{
    return CommonInvoke(id, riid, lcid, flags, params, result, exception, argError);
}

namespace {

void AnswerResult(VARIANT* result, HRESULT hr)
{
    if (!result)
        return;
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = hr;
}

} // namespace

HRESULT CKQViewerController::OnForceSwDisplay(WORD flags, DISPPARAMS* params, VARIANT* result)
{
    // A put takes any number, and nonzero means true: 0.5 switches it on. Every other kind of call
    // is treated as a read.
    if (flags & DISPATCH_PROPERTYPUT) {
        double value = 0;
        if (!glaver::detail::DispatchDouble(params, 0, &value))
            return DISP_E_TYPEMISMATCH;
        SetForceSwDisplay(value != 0);
        return S_OK;
    }
    if (result) {
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = m_forceSwDisplay ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT CKQViewerController::OnInvalidateRootLayer(WORD, DISPPARAMS* params, VARIANT* result)
{
    double values[5] = {};
    // All five arguments are required: one flags value, then x, y, width and height. The first
    // that is missing or not a number ends the call before any viewer is touched.
    for (UINT i = 0; i < 5; ++i)
        if (!glaver::detail::DispatchDouble(params, i, &values[i]))
            return DISP_E_BADPARAMCOUNT;
    ComPtr<IViewerHandler> main;
    HRESULT hr = GetViewer(static_cast<LONG>(kMainHandler), IID_IViewerHandler, main.put_void());
    if (SUCCEEDED(hr) && main)
        hr = main->Invalidate(static_cast<DWORD>(values[0]), values[1], values[2], values[3], values[4]);
    // The viewer's outcome travels in the result variant while the dispatch call itself reports
    // S_OK. A script therefore reads a failure as a number instead of getting an exception.
    AnswerResult(result, hr);
    return S_OK;
}

HRESULT CKQViewerController::OnSetPullingState(WORD, DISPPARAMS* params, VARIANT* result)
{
    double value = 0;
    if (!glaver::detail::DispatchDouble(params, 0, &value))
        return DISP_E_BADPARAMCOUNT;
    ComPtr<IViewerHandler> face;
    HRESULT hr = ActiveAs(IID_IViewerHandler, face.put_void());
    // With no active handler the S_FALSE is kept and reported as it is; any failed interface query
    // is turned into E_POINTER.
    if (hr == S_OK && face)
        hr = face->ShowPullingState(value != 0);
    else if (hr != S_FALSE)
        hr = E_POINTER;
    AnswerResult(result, hr);
    return S_OK;
}
