// The one auto pan of the process: a step of pan or zoom now, and a
// single-shot timer for the next while the pointer stays near the edge.

#include <glaver/layer.h>
#include <glaver/mouse_moves.h>
#include <glaver/viewer.h>
#include <glaver/viewer_automation.h>

#include <corbel/graph_connections.h>
#include <pendra/automation.h>

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kAutoPanEps = 1e-7;

class CAutoPanSharedData {
public:
    virtual ~CAutoPanSharedData() = default;
    QTimer* m_timer = nullptr; // created with the first repeat, then reused
    bool m_running = false;
    int m_mode = 0;
    double m_margin = 0;
    IUnknown* m_viewer = nullptr; // with a reference while an auto pan runs
};

CAutoPanSharedData& AutoPanShared()
{
    // Never destroyed: a timer may still be queued when the process ends.
    static CAutoPanSharedData* data = new CAutoPanSharedData;
    return *data;
}

void StartAutoPanTimer(CAutoPanSharedData& d, IUnknown* viewer, double margin, int mode, int milliseconds)
{
    viewer->AddRef();
    d.m_viewer = viewer;
    d.m_margin = margin;
    d.m_mode = mode;
    d.m_running = true;
    if (!QCoreApplication::instance())
        return; // no event loop to run the timer: the step waits for vwAutoPanStep
    if (!d.m_timer) {
        d.m_timer = new QTimer();
        d.m_timer->setSingleShot(true);
        QObject::connect(d.m_timer, &QTimer::timeout, [] { vwAutoPanStep(); });
    }
    d.m_timer->start(milliseconds);
}

// The viewer's automation: its own dispatch interface, or for the viewer
// object itself a dispatch object over it.
HRESULT AutoPanAutomation(IUnknown* viewer, platform::ComPtr<IDispatch>& out)
{
    HRESULT hr = viewer->QueryInterface(IID_IDispatch, out.put_void());
    if (SUCCEEDED(hr))
        return hr;
    platform::ComPtr<IViewer> face;
    if (SUCCEEDED(viewer->QueryInterface(IID_IViewer, face.put_void())))
        if (auto* own = dynamic_cast<CKQViewer*>(face.get())) {
            *out.put() = new CKQViewerAutomation(own);
            return S_OK;
        }
    return hr;
}

BOOL AutoPanReadBool(IDispatch* d, DISPID id)
{
    BOOL value = FALSE;
    KQInvokeMethodHelper(d, id, VT_BOOL, &value, nullptr);
    return value;
}

double AutoPanReadDouble(IDispatch* d, DISPID id)
{
    double value = 0;
    KQInvokeMethodHelper(d, id, VT_R8, &value, nullptr);
    return value;
}

} // namespace

void vwCancelAutoPanViewer()
{
    CAutoPanSharedData& d = AutoPanShared();
    if (d.m_timer)
        d.m_timer->stop();
    d.m_running = false;
    IUnknown* viewer = d.m_viewer;
    d.m_viewer = nullptr;
    d.m_margin = 0;
    d.m_mode = 0;
    if (viewer)
        viewer->Release();
}

void vwCancelAutoPanViewerOf(IUnknown* viewer)
{
    if (viewer && AutoPanShared().m_viewer && KQIsSameObject(viewer, AutoPanShared().m_viewer) == S_OK)
        vwCancelAutoPanViewer();
}

bool vwAutoPanPending()
{
    return AutoPanShared().m_running;
}

HRESULT vwAutoPanViewer(IUnknown* viewer, double x, double y, double margin, int mode, int repeat)
{
    if (!viewer)
        return E_INVALIDARG;
    vwCancelAutoPanViewer();
    platform::ComPtr<IDispatch> automation;
    HRESULT hr = AutoPanAutomation(viewer, automation);
    if (FAILED(hr))
        return hr;
    IDispatch* a = automation.get();
    const BOOL pan = AutoPanReadBool(a, 15601);
    const BOOL zoomOut = AutoPanReadBool(a, 15602);
    if (!pan && !(zoomOut && mode != 0))
        return 1;
    const double speed = AutoPanReadDouble(a, 15604) * 0.1;
    if (speed == 0)
        return 1;
    const double t = AutoPanReadDouble(a, 15603) + margin;
    const tagVWBOX2D B{{x - t, y - t}, {2 * t, 2 * t}};
    tagVWVIEWPORTINFO info{};
    if (vwGetViewportInfo(viewer, &info) != S_OK)
        return E_POINTER;
    const tagVWBOX2D V = info.viewport.userBox;
    // Far enough inside: nothing to do.
    tagVWBOX2D inside;
    vwIntersectBox2d(&V, &B, &inside);
    if (std::fabs(inside.pos.x - B.pos.x) <= kAutoPanEps && std::fabs(inside.pos.y - B.pos.y) <= kAutoPanEps &&
        std::fabs(inside.size.cx - B.size.cx) <= kAutoPanEps && std::fabs(inside.size.cy - B.size.cy) <= kAutoPanEps)
        return 1;
    double zoom = AutoPanReadDouble(a, 15519);
    if (zoom <= 0)
        zoom = 1;
    if (mode == 0) {
        const double vRight = V.pos.x + V.size.cx, bRight = B.pos.x + B.size.cx;
        const double vTop = V.pos.y + V.size.cy, bTop = B.pos.y + B.size.cy;
        const double dx = bRight > vRight ? bRight - vRight : (B.pos.x < V.pos.x ? B.pos.x - V.pos.x : 0);
        const double dy = bTop > vTop ? bTop - vTop : (B.pos.y < V.pos.y ? B.pos.y - V.pos.y : 0);
        auto step = [&](double overflow) { return (overflow < 0 ? -30 * speed : overflow > 0 ? 30 * speed : 0) / zoom; };
        const BYTE types[] = {VT_I4, VT_R8, VT_R8, 0};
        KQInvokeMethodHelper(a, 15500, VT_EMPTY, nullptr, types, 4, V.pos.x + step(dx), V.pos.y + step(dy));
        if (repeat)
            StartAutoPanTimer(AutoPanShared(), viewer, margin, 0, 1);
    } else if (zoomOut) {
        const BYTE types[] = {VT_R8, 0};
        KQInvokeMethodHelper(a, 15519, VT_EMPTY, nullptr, types, zoom * ((1 - speed) * 0.01 + 0.97));
        if (repeat)
            StartAutoPanTimer(AutoPanShared(), viewer, margin, mode, 100);
    }
    return S_OK;
}

void vwAutoPanStep()
{
    CAutoPanSharedData& d = AutoPanShared();
    if (!d.m_running)
        return;
    // The step is one-shot: it ends this auto pan and starts the next if needed.
    IUnknown* viewer = d.m_viewer;
    if (viewer)
        viewer->AddRef();
    const double margin = d.m_margin;
    const int mode = d.m_mode;
    vwCancelAutoPanViewer();
    if (!viewer)
        return;
    tagVWVIEWPORTINFO info{};
    platform::ComPtr<IViewer> face;
    CKQViewer* owner = nullptr;
    if (SUCCEEDED(viewer->QueryInterface(IID_IViewer, face.put_void())))
        owner = dynamic_cast<CKQViewer*>(face.get());
    const HWND window = vwGetWindow(viewer);
    // A viewer whose window has gone (closed) pans no more.
    IVWViewerHost* host = owner ? owner->GetHost() : nullptr;
    if (host && window && vwGetViewportInfo(viewer, &info) == S_OK) {
        const POINT cursor = host->CursorPos();
        tagVWPOINT2D point{static_cast<double>(cursor.x), static_cast<double>(cursor.y)};
        vwTransformPoint2d(&point, &info.viewport.viewToUser, &point);
        vwAutoPanViewer(viewer, point.x, point.y, margin, mode, 1);
    }
    viewer->Release();
}
