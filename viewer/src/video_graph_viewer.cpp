// The video-graph viewer: one graph output at one time, pulled when seen.
#include <glaver/video_graph_viewer.h>

#include <glaver/blits.h>
#include <glaver/box_list.h>
#include <glaver/display.h>
#include <glaver/geometry.h>
#include <glaver/layer.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/running_mode.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/same_object.h>
#include <pendra/graph_codes.h>
#include <platform/variant.h>

#include "dispatch_args.h"

#include <QWidget>

#include <chrono>
#include <cmath>

using platform::ComPtr;

namespace {

// This half second is used twice: added to Now() to give m_due, and as the relative due time of
// the waitable timer. Change both constants together. With a shorter timer OnNTEvent wakes early
// and arms it again for the rest; with a longer one the pull comes later than m_due.
constexpr double kTimeWait = 0.5;             // seconds after the last time change
constexpr LONGLONG kTimeWaitUnits = -5000000; // the same, relative, in 100-ns units

// True only for an overlap with some area. Boxes that merely touch do not count: x ranges 0 to 10
// and 10 to 20 give min(10, 20) - max(0, 10) = 0. A box of zero width or height therefore never
// meets anything.
bool Meets(const tagVWBOX2D& a, const tagVWBOX2D& b)
{
    const double w = std::min(a.pos.x + a.size.cx, b.pos.x + b.size.cx) - std::max(a.pos.x, b.pos.x);
    const double h = std::min(a.pos.y + a.size.cy, b.pos.y + b.size.cy) - std::max(a.pos.y, b.pos.y);
    return w > 1e-7 && h > 1e-7;
}

} // namespace

// The raw formats hold until InitViewer reads the content's own. The recorded thread is the one
// OnGraphNotify treats as the viewer's, so construct the viewer on the thread that handles its
// events.
CKQVideoGraphViewer::CKQVideoGraphViewer()
    : m_imageFormat(MFIF_RGBA_RAW_32), m_imageFormat2(MFIF_RGBA_RAW_32), m_thread(std::this_thread::get_id())
{
    // Byte distance from the start of the object to one of its base parts. With several bases the
    // cast to CKQCommonDispatch moves the pointer, and the dispatch table needs that offset.
    const auto at = [this](const void* member) {
        return static_cast<long>(static_cast<const BYTE*>(member) - reinterpret_cast<const BYTE*>(this));
    };
    m_dispatchTable[0] = CKQCommonDispatchEntry(KQDISPATCH_SELF, at(static_cast<CKQCommonDispatch*>(this)));
    // Both handles reset themselves once a wait has been released, so one signal gives one wake-up
    // and no handler has to clear it.
    m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

CKQVideoGraphViewer::~CKQVideoGraphViewer()
{
    // The order matters: the port, the puller and the framework let go of this sink before the
    // handles close, and m_framework is released only after WatchHandle has used it for the last
    // time.
    DisconnectPort();
    m_puller.SetNotifySink(nullptr);
    WatchHandle(m_event, false);
    WatchHandle(m_timer, false);
    if (m_framework)
        m_framework->Release();
    CloseHandle(m_event);
    CloseHandle(m_timer);
}

// Only the faces this class adds are answered here. The rest, IUnknown included, go to the base,
// which counts its own reference; hence the early return before the AddRef below.
STDMETHODIMP CKQVideoGraphViewer::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IDispatch)
        *out = static_cast<IDispatch*>(static_cast<CKQCommonDispatch*>(this));
    else if (riid == IID_IKQNotify)
        *out = static_cast<IKQNotify*>(this);
    else if (riid == corbel_host::IID_IKQNTEventNotifySync)
        *out = static_cast<corbel_host::IKQNTEventNotifySync*>(this);
    else
        return CKQViewer::QueryInterface(riid, out);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQVideoGraphViewer::AddRef()
{
    return CKQViewer::AddRef();
}

STDMETHODIMP_(ULONG) CKQVideoGraphViewer::Release()
{
    return CKQViewer::Release();
}

// m_due is compared only with values from this same source. The steady clock is the default
// because setting the system time does not move it.
double CKQVideoGraphViewer::Now() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void CKQVideoGraphViewer::WatchHandle(HANDLE handle, bool watch)
{
    // The framework is fetched on the first request to watch and then kept. Ending a watch never
    // fetches it, so that is a no-op when nothing was ever watched.
    if (!m_framework && watch)
        KQQueryGenericObject(CLSID_KQFramework, corbel_host::IID_IKqFramework, reinterpret_cast<void**>(&m_framework));
    // A null sink ends the watch. The double cast picks one IUnknown among the several bases.
    if (m_framework && handle)
        m_framework->SetHandleNotifySink(
            handle, watch ? static_cast<IUnknown*>(static_cast<corbel_host::IKQNTEventNotifySync*>(this)) : nullptr);
}

HRESULT CKQVideoGraphViewer::InitViewer()
{
    HRESULT hr = OnCreate();
    if (FAILED(hr)) {
        TermViewer();
        return hr;
    }
    // If the query fails, the formats from the constructor stay in use.
    GUID format = GUID_NULL, withAlpha = GUID_NULL;
    if (SUCCEEDED(KQContentGetImageFormat(&format, &withAlpha))) {
        m_imageFormat = format;
        m_imageFormat2 = withAlpha;
    }
    VARIANT x, y;
    VariantInit(&x);
    VariantInit(&y);
    // Both factors must be read and converted before either is stored, so the viewer never mixes a
    // new X with an old Y.
    if (SUCCEEDED(KQContentGetProperty(L"Project W2U Factor (X)", &x)) &&
        SUCCEEDED(KQContentGetProperty(L"Project W2U Factor (Y)", &y)) &&
        SUCCEEDED(VariantChangeType(&x, &x, 0, VT_R8)) && SUCCEEDED(VariantChangeType(&y, &y, 0, VT_R8))) {
        m_dpuX = x.dblVal;
        m_dpuY = y.dblVal;
    }
    VariantClear(&x);
    VariantClear(&y);
    // Index 0 puts the picture at the bottom: Paint draws the list from its start, so later layers
    // cover it.
    hr = InsertLayer(0, &m_layer);
    if (FAILED(hr)) {
        TermViewer();
        return hr;
    }
    m_puller.SetNotifySink(static_cast<corbel_host::IKQNTEventNotifySync*>(this));
    WatchHandle(m_event, true);
    WatchHandle(m_timer, true);
    // Asks for the first picture. The time bit sends it through the timer, and if the viewer is
    // not visible yet the reasons stay pending until the layer is rendered.
    Schedule(VWGRAPH_CHANGED | VWGRAPH_TIME | VWGRAPH_REGION);
    return S_OK;
}

HRESULT CKQVideoGraphViewer::TermViewer()
{
    // Also reached from a failed InitViewer, so each step must cope with something never set up.
    // Cutting the port first stops new notifications before the running pull is interrupted and
    // its data released.
    SetOutputPort(nullptr);
    m_puller.Interrupt();
    m_puller.SetOutputPort(nullptr);
    m_puller.SetNotifySink(nullptr);
    m_puller.ReleaseData();
    WatchHandle(m_event, false);
    WatchHandle(m_timer, false);
    // Detach returns at once when OnCreate did not succeed, so the image layer is taken out here
    // in its own right. Removing a layer that is not in the list is harmless.
    RemoveLayer(&m_layer);
    Detach();
    m_result.SetResultingImage(nullptr);
    return S_OK;
}

// m_port must be empty on entry, since it is overwritten without a release; SetOutputPort
// disconnects first. The reference from QueryInterface moves into m_port only once Connect has
// succeeded, and DisconnectPort gives it back.
HRESULT CKQVideoGraphViewer::ConnectPort(IUnknown* port)
{
    if (!port)
        return E_POINTER;
    IKQMediaPort* notifying = nullptr;
    HRESULT hr = port->QueryInterface(IID_IKQMediaPort, reinterpret_cast<void**>(&notifying));
    if (FAILED(hr))
        return hr;
    hr = notifying->Connect(static_cast<IKQNotify*>(this), 0);
    if (FAILED(hr)) {
        notifying->Release();
        return hr;
    }
    m_port = notifying;
    return S_OK;
}

HRESULT CKQVideoGraphViewer::DisconnectPort()
{
    if (m_port) {
        static_cast<IKQMediaPort*>(m_port)->Disconnect(static_cast<IKQNotify*>(this));
        m_port->Release();
        m_port = nullptr;
    }
    return S_OK;
}

HRESULT CKQVideoGraphViewer::SetOutputPort(IUnknown* port)
{
    m_result.SetOutputPort(port);
    if (port) {
        if (m_port) {
            // Identity is asked of the objects, as one port can be reached through different
            // interface pointers. Reconnecting it would start a needless pull.
            if (vemtIsSameObject(m_port, port))
                return S_OK; // the connected port again: nothing changes
            DisconnectPort();
        }
        ConnectPort(port);
    } else {
        if (!m_port)
            return S_OK;
        // The old picture goes with its port, so the layer fills its box instead of showing an
        // image that has no source.
        m_result.SetResultingImage(nullptr);
        DisconnectPort();
    }
    Schedule(VWGRAPH_CHANGED | VWGRAPH_TIME | VWGRAPH_REGION);
    return S_OK;
}

HRESULT CKQVideoGraphViewer::SetTime(double seconds)
{
    // An unchanged time must not reach Schedule, where it would start the half-second wait again.
    if (seconds == m_time)
        return S_OK;
    m_time = seconds;
    return Schedule(VWGRAPH_TIME);
}

HRESULT CKQVideoGraphViewer::SetROI(const tagVWBOX2D& box)
{
    m_roi = box;
    // A region change needs no wait, so it wakes through the event, and Pull then skips the test
    // for a stale picture.
    return Schedule(VWGRAPH_REGION);
}

HRESULT CKQVideoGraphViewer::SetDPU(double x, double y)
{
    m_dpuX = x;
    m_dpuY = y;
    return Schedule(VWGRAPH_REGION);
}

HRESULT CKQVideoGraphViewer::ForceUpdate()
{
    CVWDisplay* display = GetDisplayState();
    const bool video = display && display->IsA(VWDISPLAY_VIDEO);
    if (display)
        display->Release();
    if (video)
        return S_OK; // the hardware shows this picture itself
    return Schedule(VWGRAPH_CHANGED);
}

// The one test of being seen, used by Schedule and Pull: the window is shown and the viewport
// overlaps the region of interest. When the viewport cannot be had, the answer is no.
bool CKQVideoGraphViewer::Visible()
{
    auto* window = static_cast<QWidget*>(vwGetWindow(static_cast<IViewer*>(this)));
    if (!window || !window->isVisible())
        return false;
    tagVWVIEWPORTINFO viewport{};
    if (FAILED(vwGetViewportInfo(static_cast<IViewer*>(this), &viewport)))
        return false;
    return Meets(viewport.viewport.userBox, m_roi);
}

HRESULT CKQVideoGraphViewer::Schedule(DWORD reasons)
{
    // New reasons join those still waiting, and the scheduled mark is cleared until a wake-up is
    // really arranged. Pending reasons without the mark thus mean "asked for while unseen", which
    // ImageLayer::Render looks for.
    m_pending = (m_pending | reasons) & ~VWGRAPH_SCHEDULED;
    if (!Visible())
        return S_FALSE;
    // The reasons of this call choose the route, not the collected ones. After SetTime a SetROI
    // sets the event at once, and that pull takes the time change along.
    if (reasons & VWGRAPH_TIME) {
        // Every time change starts the wait again: a run of them pulls once.
        ResetEvent(m_event);
        m_due = Now() + kTimeWait;
        LARGE_INTEGER due;
        due.QuadPart = kTimeWaitUnits;
        SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE);
    } else {
        SetEvent(m_event);
    }
    m_pending |= VWGRAPH_SCHEDULED;
    return S_OK;
}

// Starts a pull for all reasons collected so far. S_FALSE means none was started; when the viewer
// has no port or is unseen, the reasons are kept for a later try.
HRESULT CKQVideoGraphViewer::Pull(DWORD reasons)
{
    if (KQRunningInServerMode())
        return S_FALSE;
    m_pending = (m_pending | reasons) & ~VWGRAPH_SCHEDULED;
    if (!m_port || !Visible())
        return S_FALSE;
    // Without a region change the result holder decides whether its picture still serves m_time. A
    // region change alters the box or the raster size, so it always pulls.
    if (!(m_pending & VWGRAPH_REGION) && m_result.MustPullNewImage(m_time, false) != S_OK) {
        m_pending = 0;
        return S_FALSE;
    }
    m_pending |= VWGRAPH_SCHEDULED;
    tagKQGRAPHIMAGEPARAM param{};
    KQGraphParamInit(&param, CKQTimeSpan(m_time, m_time + 1));
    param.cbSize = sizeof(param);
    param.idDataType = KQDATATYPE_ImageParam;
    param.idRequest = KQREQUEST_Object;
    param.fWorldWidth = static_cast<float>(m_roi.size.cx);
    param.fWorldHeight = static_cast<float>(m_roi.size.cy);
    param.fWorldX = static_cast<float>(m_roi.pos.x);
    param.fWorldY = static_cast<float>(m_roi.pos.y);
    // Raster size is the factor times the region size, with the fraction cut off: 2.0 x 960 gives
    // 1920, and 1.5 x 333 = 499.5 gives 499.
    param.lRasterWidth = static_cast<LONG>(m_dpuX * m_roi.size.cx);
    param.lRasterHeight = static_cast<LONG>(m_dpuY * m_roi.size.cy);
    param.idImageFormat = m_imageFormat;
    param.idImageFormatAlpha = m_imageFormat2;
    LONG precision = 0;
    if (SUCCEEDED(KQContentGetRenderingPrecision(&precision)))
        param.lPrecision = precision;
    m_puller.SetOutputPort(m_port);
    m_puller.SetRequestParameters(&param);
    // The reasons stay in m_pending with the scheduled mark until the puller's event brings the
    // picture to OnNTEvent, so a repaint meanwhile does not start a second pull.
    return m_puller.Execute(KQGP_INTERRUPT);
}

HRESULT CKQVideoGraphViewer::OnGraphNotify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    if (std::this_thread::get_id() != m_thread) {
        // No reason is added on this path, whatever the notification was. The later Pull asks
        // m_result whether a new picture is needed.
        SetEvent(m_event); // the work moves to the viewer's own thread
        return S_OK;
    }
    if (notification &&
        (notification->idNotification == KQNOTIFY_Change || notification->idNotification == KQNOTIFY_DIRTY))
        Schedule(VWGRAPH_CHANGED);
    return S_OK;
}

HRESULT CKQVideoGraphViewer::OnNTEvent(HANDLE handle)
{
    // Held for the whole call, since the work below can lead to callbacks that give up the last
    // outside reference.
    AddRef();
    if (handle == m_puller.GetNTEvent()) {
        ComPtr<IKQImage> image;
        const HRESULT hr = m_puller.RemoveImage(IID_IKQImage, image.put_void());
        // An interrupted pull leaves the shown picture and the pending reasons alone. After other
        // outcomes the reasons are done with and the image is stored, even a null one, which makes
        // the layer fill its box.
        if (hr != KQ_E_GRAPH_INTERRUPTED) {
            m_result.SetResultingImage(image.get());
            m_pending = 0;
            Invalidate(&m_layer, 1 | 4, &m_roi);
        }
    } else if (handle == m_timer) {
        const double left = m_due - Now();
        if (left > 1e-9) {
            // Woken before the wait is over (the clock says): wait the rest.
            LARGE_INTEGER due;
            // Negative means relative: 0.2 seconds left gives -2000000 units of 100 ns.
            due.QuadPart = -static_cast<LONGLONG>(left * 1e7);
            SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE);
        } else {
            Pull(m_pending);
        }
    } else if (handle == m_event) {
        Pull(m_pending);
    }
    Release();
    return S_OK;
}

// ---- The image layer --------------------------------------------------------------------

STDMETHODIMP CKQVideoGraphViewer::ImageLayer::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IViewerLayer)
        return E_NOINTERFACE;
    *out = static_cast<IViewerLayer*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQVideoGraphViewer::ImageLayer::GetRegion(ULONG flags, IEnumVWBOX2D** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CListVWBOX2D* list = nullptr;
    const HRESULT hr = CListVWBOX2D::CreateInstance(&list);
    if (FAILED(hr))
        return hr;
    // Without the lowest flag bit the caller gets an empty list, not an error. The list's
    // reference passes to the caller.
    if (flags & 1)
        list->AddBox(&m_owner->m_roi);
    *out = list;
    return hr;
}

STDMETHODIMP CKQVideoGraphViewer::ImageLayer::Render(IViewerSurface* surface, BYTE)
{
    if (!surface)
        return E_POINTER;
    // Picks up what was asked for while the viewer was unseen. The draw below does not wait for it
    // and uses the picture at hand.
    if (m_owner->m_pending && !(m_owner->m_pending & VWGRAPH_SCHEDULED))
        m_owner->Pull(0);
    if (IKQImage* image = m_owner->m_result.GetResultingImage()) {
        vwImageBlitToSurface(surface, image);
        return S_OK;
    }
    tagVWVIEWPORT viewport{};
    viewport.size = VW_SIZE_VIEWPORT;
    surface->GetViewport(&viewport);
    const tagVWTRANSFO4& m = viewport.userToView;
    const tagVWBOX2D& roi = m_owner->m_roi;
    // The view transform only scales and shifts, so two opposite corners are enough. Its y scale
    // is negative: with m[5] = -1 and m[13] = 1080, a region from y 0 to 1080 maps to 1080 and 0,
    // and min and fabs turn that into top 0, height 1080.
    const double x0 = roi.pos.x * m.m[0] + m.m[12];
    const double y0 = roi.pos.y * m.m[5] + m.m[13];
    const double x1 = (roi.pos.x + roi.size.cx) * m.m[0] + m.m[12];
    const double y1 = (roi.pos.y + roi.size.cy) * m.m[5] + m.m[13];
    const tagVWBOX2D pixels{{std::min(x0, x1), std::min(y0, y1)}, {std::fabs(x1 - x0), std::fabs(y1 - y0)}};
    RECT rect{};
    vwBox2dToRECT(&pixels, &rect);
    vwSurfaceFillBox(surface, 0, &rect);
    return S_OK;
}

STDMETHODIMP CKQVideoGraphViewer::ImageLayer::CanRenderToSurface(const IViewerSurface* surface)
{
    if (!surface)
        return E_POINTER;
    const int type = const_cast<IViewerSurface*>(surface)->GetSurfaceType();
    // Either of the two lowest type bits is enough.
    return (type & 0x3) ? S_OK : S_FALSE;
}

// ---- Automation ---------------------------------------------------------------------------

const KQDISPATCH_NAME* CKQVideoGraphViewer::GetDispatchNames()
{
    // Static because callers keep the pointer after the return; the null entry ends the table. A
    // new automation member needs a row here.
    static const KQDISPATCH_NAME names[] = {
        {L"Time", VWDISPID_Time, static_cast<KQDISPATCH_MEMBER>(&CKQVideoGraphViewer::OnTime)},
        {L"Output", VWDISPID_Output, static_cast<KQDISPATCH_MEMBER>(&CKQVideoGraphViewer::OnOutput)},
        {L"SetDPU", VWDISPID_SetDPU, static_cast<KQDISPATCH_MEMBER>(&CKQVideoGraphViewer::OnSetDPU)},
        {L"SetROI", VWDISPID_SetROI, static_cast<KQDISPATCH_MEMBER>(&CKQVideoGraphViewer::OnSetROI)},
        {L"ForceUpdate", VWDISPID_ForceUpdate, static_cast<KQDISPATCH_MEMBER>(&CKQVideoGraphViewer::OnForceUpdate)},
        {nullptr, 0, nullptr},
    };
    return names;
}

STDMETHODIMP CKQVideoGraphViewer::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids)
{
    return CommonGetIDsOfNames(riid, names, count, lcid, ids);
}

STDMETHODIMP CKQVideoGraphViewer::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* exception, UINT* argError)
{
    return CommonInvoke(id, riid, lcid, flags, params, result, exception, argError);
}

HRESULT CKQVideoGraphViewer::OnTime(WORD flags, DISPPARAMS* params, VARIANT* result)
{
    if (flags & DISPATCH_PROPERTYPUT) {
        double seconds = 0;
        if (!glaver::detail::DispatchDouble(params, 0, &seconds))
            return DISP_E_TYPEMISMATCH;
        SetTime(seconds);
        return S_OK;
    }
    if (result) {
        VariantInit(result);
        result->vt = VT_R8;
        result->dblVal = m_time;
    }
    return S_OK;
}

HRESULT CKQVideoGraphViewer::OnOutput(WORD flags, DISPPARAMS* params, VARIANT* result)
{
    if (flags & DISPATCH_PROPERTYPUT) {
        if (!params || params->cArgs < 1)
            return DISP_E_BADPARAMCOUNT;
        // Automation stores arguments in reverse, so the last entry is the first argument.
        const VARIANT& arg = params->rgvarg[params->cArgs - 1];
        if (arg.vt != VT_UNKNOWN && arg.vt != VT_DISPATCH && arg.vt != VT_EMPTY)
            return DISP_E_TYPEMISMATCH;
        // An empty variant disconnects. An IDispatch pointer can be read as punkVal, since both
        // share the variant's storage and IDispatch derives from IUnknown.
        SetOutputPort(arg.vt == VT_EMPTY ? nullptr : arg.punkVal);
        return S_OK;
    }
    if (result) {
        VariantInit(result);
        result->vt = VT_UNKNOWN;
        result->punkVal = m_result.GetOutputPort();
        // The variant owns what it holds, so the caller's VariantClear releases this reference.
        if (result->punkVal)
            result->punkVal->AddRef();
    }
    return S_OK;
}

HRESULT CKQVideoGraphViewer::OnSetDPU(WORD, DISPPARAMS* params, VARIANT*)
{
    double x = 0, y = 0;
    if (!glaver::detail::DispatchDouble(params, 0, &x) || !glaver::detail::DispatchDouble(params, 1, &y))
        return DISP_E_BADPARAMCOUNT;
    // The comma drops the inner result: Schedule's S_FALSE for an unseen viewer is not reported to
    // the script.
    return SetDPU(x, y), S_OK;
}

HRESULT CKQVideoGraphViewer::OnSetROI(WORD, DISPPARAMS* params, VARIANT*)
{
    double v[4] = {};
    // The order is x, y, width, height. All four must convert before the region changes.
    for (UINT i = 0; i < 4; ++i)
        if (!glaver::detail::DispatchDouble(params, i, &v[i]))
            return DISP_E_BADPARAMCOUNT;
    return SetROI({{v[0], v[1]}, {v[2], v[3]}}), S_OK;
}

HRESULT CKQVideoGraphViewer::OnForceUpdate(WORD, DISPPARAMS*, VARIANT*)
{
    return ForceUpdate(), S_OK;
}
