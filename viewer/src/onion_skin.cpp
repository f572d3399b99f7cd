/*
 * Draws neighbouring frames of the current picture into the viewer as translucent layers. Changes
 * from settings, the clock, named notifications and the graph mostly set bits in m_refresh; the
 * next Render turns those bits into pulls, one puller per wanted frame. Finished pulls come back
 * through Notify with an event handle, and once both sides have nothing outstanding, ComposeSide
 * folds the frames of a side into one composite with its own opacity. Render then stacks the
 * composites with the surface's image. Pulling needs the context port that Attach obtains, so Init
 * and Enable come first, and Term undoes them.
 */
#include <glaver/onion_skin.h>
#include <glaver/surface.h>
#include <glaver/surface_ops.h>
#include <glaver/viewer_events.h>
#include <glaver/viewer_options.h>

#include "change_relay.h"

#include <pendra/base_oper.h>
#include <pendra/me_oper.h>

#include <corbel/content.h>
#include <corbel/coord_converter.h>
#include <corbel/cpm_helper.h>
#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <kestral/bbox2.h>
#include <kestral/pixel_format_ids.h>
#include <platform/com.h>

#include <algorithm>
#include <cmath>
#include <string>

using platform::ComPtr;

namespace {

// Fills each new canvas, so it shows wherever no layer covers the union box and through layers
// blended at less than full weight.
constexpr DWORD kOnionBackground = 0x00474747;
// What a pulled frame that brought no image shows.
constexpr DWORD kOnionBlank = 0x00101010;
// The clock's states the onion skin is told of.
constexpr KQSyncState kOnionSyncStates = 0x14000;
constexpr ULONG kSyncNameLength = 260;
// A graph change of this kind makes the sides it touches pull again whatever its flags.
// {F85C6151-F60A-11CF-A50B-00A02419032E}
DEFINE_GUID(kOnionGraphChangeAlways, 0xF85C6151, 0xF60A, 0x11CF, 0xA5, 0x0B, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);
// The flags of a graph change that make the sides it touches pull again.
constexpr DWORD kOnionGraphChangeFlags = 0xE8;

constexpr const wchar_t* kNewContext = L"KQ Viewer-New Context";
constexpr const wchar_t* kTimelineMain = L"KQ Timeline Main";
constexpr const wchar_t* kContentChanged = L"Content Properties Changed";
constexpr const wchar_t* kInteractivity = L"KQ Video Interactivity Flag";

// Whether [start, stop) meets [from, to); an empty span counts as its instant.
bool OnionOverlaps(double start, double stop, double from, double to)
{
    // With from 95 and to 100, an empty span at 95 counts as inside and one at 100 does not.
    if (stop <= start)
        return start >= from && start < to;
    return start < to && from < stop;
}

// Lower corner and size of an image in user units, not pixels.
struct OnionBox {
    double x = 0, y = 0, w = 0, h = 0;
};

OnionBox OnionUserBox(IKQImage* image)
{
    OnionBox b;
    image->GetPosition(&b.x, &b.y);
    image->GetAspect(&b.w, &b.h);
    return b;
}

// Pixels per user unit of an image, 1 for an image without a user size.
double OnionDensity(IKQImage* image)
{
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    double aw = 0, ah = 0;
    image->GetAspect(&aw, &ah);
    // An image 960 pixels wide that spans 1920 user units has a density of 0.5. Width alone
    // decides, and the same value serves both axes.
    return aw > 0 && w > 0 ? w / aw : 1.0;
}

// A canvas over the union of the images' boxes, at the first image's density,
// filled with the background; null when it cannot be made.
IKQImage* OnionCanvas(const std::vector<std::pair<IKQImage*, double>>& layers, OnionBox& box, double& density)
{
    bool first = true;
    for (const auto& [image, opacity] : layers) {
        const OnionBox b = OnionUserBox(image);
        if (first) {
            box = b;
            density = OnionDensity(image);
            first = false;
            continue;
        }
        // The far edges must be taken before box.x and box.y move, since they are derived from the
        // old origin. A box from 0 to 1920 joined with one from -100 to 700 becomes x = -100, w =
        // 2020.
        const double right = std::max(box.x + box.w, b.x + b.w), top = std::max(box.y + box.h, b.y + b.h);
        box.x = std::min(box.x, b.x);
        box.y = std::min(box.y, b.y);
        box.w = right - box.x;
        box.h = top - box.y;
    }
    // Rounding gives whole pixels: a union 2020 units wide at density 0.5 becomes 1010 pixels. An
    // empty layer list leaves first set and ends in null below, as does a size that rounds to
    // zero.
    const LONG w = static_cast<LONG>(std::lround(box.w * density)), h = static_cast<LONG>(std::lround(box.h * density));
    IKQImage* canvas = nullptr;
    if (first || w <= 0 || h <= 0 ||
        qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&canvas)) != S_OK)
        return nullptr;
    // The canvas carries the union box as its own user box, so it can later be blended as a layer
    // by the same functions. The caller owns the returned reference.
    canvas->SetAspect(box.w, box.h);
    canvas->SetPosition(box.x, box.y);
    void* bits = nullptr;
    canvas->GetPixels(&bits);
    std::fill_n(static_cast<DWORD*>(bits), static_cast<size_t>(w) * static_cast<size_t>(h), kOnionBackground);
    return canvas;
}

// Blends the image into the canvas at its place.
HRESULT OnionBlend(IKQImage* canvas, const OnionBox& box, double density, IKQImage* image, double weight)
{
    const OnionBox b = OnionUserBox(image);
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    // Places the image by its distance from the canvas origin: an image at x = 0 in a box starting
    // at -100, density 0.5, lands at pixel 50. The target rectangle keeps the image's own pixel
    // size; density affects the position alone.
    const LONG x = static_cast<LONG>(std::lround((b.x - box.x) * density));
    const LONG y = static_cast<LONG>(std::lround((b.y - box.y) * density));
    return vwBlendImageIntoImage(canvas, image, weight, qbILBbox2l(x, y, w, h), qbILVector2l(0, 0));
}

} // namespace

// Lists frame offsets from the current frame, nearest first, an order on which the fade in
// VWOnionSideWeights depends.
std::vector<LONG> VWOnionPullOffsets(LONG frames, LONG step, bool before)
{
    std::vector<LONG> offsets;
    // A step of 0 would divide by zero and pull the current frame: no onion frames.
    if (frames <= 0 || step <= 0)
        return offsets;
    // Integer division drops a partial last step: 5 frames with step 2 give 2 and 4, or -2 and -4
    // for the side before.
    for (LONG i = 1; i <= frames / step; ++i)
        offsets.push_back(before ? -i * step : i * step);
    return offsets;
}

// Turns a starting opacity and a fade, both in percent, into blend weights for one composite plus
// the opacity at which that composite is laid into the picture. The result matches stacking the
// frames with the nearest in front, even though ComposeSide blends the nearest first.
VWOnionWeights VWOnionSideWeights(size_t frames, double startingOpacity, double fade)
{
    VWOnionWeights result;
    const double c = startingOpacity * 0.01, m = 1 - fade * 0.01;
    result.opacity = c;
    // No weights tells ComposeSide to build no composite. A zero starting opacity must stop here,
    // because the division below would become 0/0.
    if (frames == 0 || startingOpacity == 0)
        return result;
    // The nearest frame is the base of the composite and goes in at full weight; its real opacity
    // is applied later through result.opacity.
    result.weights.push_back(1.0);
    // Q is the coverage gathered so far, P the share still showing through, and u the current
    // frame's own opacity, which shrinks by the factor m from frame to frame.
    double Q = c, P = 1 - c, u = c;
    for (size_t k = 1; k < frames; ++k) {
        u *= m;
        // Dividing by the new total coverage cancels out when the composite is later drawn at Q.
        // With opacity 50, fade 20 and three frames, u runs 0.5, 0.4, 0.32, the weights are 1,
        // 0.2/0.7 = 0.286 and 0.096/0.796 = 0.121, and the final opacity is 0.796.
        result.weights.push_back(P * u / (Q + P * u));
        P -= P * u;
        Q = 1 - P;
    }
    result.opacity = Q;
    return result;
}

// Hands viewer option changes to OnSettingChanged by their id. It holds a pointer to its owner, so
// Term detaches it before giving up the reference.
class CKQVWOnionSkin::COnionSkinConnectionPoint final : public CVWChangeRelay<CKQVWOnionSkin, DISPID> {
public:
    explicit COnionSkinConnectionPoint(CKQVWOnionSkin* owner) : CVWChangeRelay(owner, &CKQVWOnionSkin::OnSettingChanged) {}
};

CKQVWOnionSkin::CKQVWOnionSkin() = default;

CKQVWOnionSkin::~CKQVWOnionSkin()
{
    Term();
}

STDMETHODIMP CKQVWOnionSkin::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through the IViewerLayer base so that the object has one identity
    // pointer. The class's own id yields that same base pointer, and a caller has to convert from
    // it.
    if (iid == IID_IUnknown || iid == IID_IViewerLayer || iid == IID_CKQVWOnionSkin)
        *out = static_cast<IViewerLayer*>(this);
    else if (iid == corbel_host::IID_IKQNTEventNotifySync)
        *out = static_cast<corbel_host::IKQNTEventNotifySync*>(this);
    else if (iid == IID_IKqNotifySink)
        *out = static_cast<IKqNotifySink*>(this);
    else if (iid == IID_IKQNotify)
        *out = static_cast<IKQNotify*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Can succeed once until Term clears m_viewer; a second call gives E_UNEXPECTED. A failing Enable
// does not fail Init, it switches the option off instead.
HRESULT CKQVWOnionSkin::Init(CKQViewer* viewer)
{
    if (!viewer)
        return E_POINTER;
    if (m_viewer)
        return E_UNEXPECTED;
    m_viewer = viewer;
    m_viewer->AddRef();
    // Needs m_viewer, and must precede the opacities and Enable below, which work from the values
    // read here.
    ReadSettings();
    m_timeFormat = m_settings.GetFrameRate();
    m_sink = new COnionSkinConnectionPoint(this);
    m_viewer->AdviseNotifySink(m_sink, &m_cookie);
    ULONG layers = 0;
    m_viewer->GetLayerCount(&layers);
    // Goes in at index 1, or 0 when the viewer has no layers yet. Layer 0 has to stay in front of
    // it in the list, because ConnectToContext and OpenSyncPort ask layer 0 for the controller and
    // handler.
    m_viewer->InsertLayer(std::min<ULONG>(1, layers), static_cast<IViewerLayer*>(this));
    for (int side = 0; side < 2; ++side)
        m_sides[side].opacity = m_starting[side] * 0.01;
    if (m_viewer->Options().onionUsed)
        Enable();
    else
        Disable();
    return S_OK;
}

// Releases what Init and Enable acquired. It can run again, as from the destructor after an
// explicit call: the pointers it released are null by then and their blocks are skipped.
void CKQVWOnionSkin::Term()
{
    ReleaseSide(Before, true);
    ReleaseSide(After, true);
    for (SideState& s : m_sides) {
        s.pullers.clear();
        s.outstanding = 0;
    }
    Detach();
    m_active = false;
    if (m_sink) {
        m_sink->Detach();
        if (m_viewer && m_cookie)
            m_viewer->UnadviseNotifySink(m_cookie);
        m_sink->Release();
        m_sink = nullptr;
        m_cookie = 0;
    }
    if (m_viewer) {
        CKQViewer* viewer = m_viewer;
        // Cleared before RemoveLayer, so that methods called back during the removal see no viewer
        // and return early.
        m_viewer = nullptr;
        AddRef(); // the viewer's reference goes while this call still runs
        viewer->RemoveLayer(static_cast<IViewerLayer*>(this));
        viewer->Release();
        DropReference();
    }
}

void CKQVWOnionSkin::ReadSettings()
{
    // Opacities and fades are kept in percent here and scaled by 0.01 where they are used.
    const CVWViewerOptions& o = m_viewer->Options();
    m_frames[Before] = o.framesBefore;
    m_frames[After] = o.framesAfter;
    m_steps[Before] = o.stepFactorBefore;
    m_steps[After] = o.stepFactorAfter;
    m_starting[Before] = o.startingOpacityBefore;
    m_starting[After] = o.startingOpacityAfter;
    m_fade[Before] = o.opacityFadeBefore;
    m_fade[After] = o.opacityFadeAfter;
    m_belowBefore = o.belowBefore;
    m_aboveAfter = o.aboveAfter;
    m_currentOpacity = o.opacityCurrent;
}

// Drops the composite, and with frames set also the pulled images. ComposeSide passes false to
// rebuild the composite from frames it still holds. Both hold references owned by the side.
void CKQVWOnionSkin::ReleaseSide(Side side, bool frames)
{
    SideState& s = m_sides[side];
    if (s.composite)
        s.composite->Release();
    s.composite = nullptr;
    if (frames) {
        for (IKQImage* image : s.frames)
            if (image)
                image->Release();
        s.frames.clear();
    }
}

// ---- Switching on and off --------------------------------------------------------

void CKQVWOnionSkin::TurnOff()
{
    // Through the setter, so that the menus, pages and scripts see it go off.
    VARIANT off;
    VariantInit(&off);
    off.vt = VT_I4;
    off.lVal = 0;
    if (m_viewer && m_viewer->Options().onionUsed)
        VWPutViewerOption(*m_viewer, 15526, off);
}

// Attaches when not yet active, so a repeated call merely asks for new pulls. If attaching fails,
// the option itself is turned off rather than left on with nothing behind it.
void CKQVWOnionSkin::Enable()
{
    if (!m_active) {
        if (SUCCEEDED(Attach())) {
            m_active = true;
        } else {
            m_active = false;
            TurnOff();
        }
    }
    // Bit 1 asks for the side before and bit 2 for the side after; 3 asks for both. Render reads
    // and clears them.
    m_refresh = 3;
}

void CKQVWOnionSkin::Disable()
{
    m_active = false;
    // Runs while the pullers still exist, so that running pulls are interrupted before the pullers
    // are destroyed below.
    Detach();
    for (SideState& s : m_sides) {
        s.pullers.clear();
        s.outstanding = 0;
    }
    ReleaseSide(Before, true);
    ReleaseSide(After, true);
    m_refresh = 3;
}

HRESULT CKQVWOnionSkin::Attach()
{
    // The context comes first because it sets m_timeFormat, which OpenSyncPort hands to the clock.
    // Detach takes back whatever half succeeded.
    if (FAILED(ConnectToContext()) || FAILED(OpenSyncPort())) {
        Detach();
        return E_FAIL;
    }
    // A failed registration does not fail Attach; m_registered stays false, so Detach will not
    // unregister and a later Attach tries again.
    if (!m_registered)
        m_registered = SUCCEEDED(m_notifier.Register(static_cast<IKqNotifySink*>(this), nullptr, 4, kNewContext,
                                                     kTimelineMain, kContentChanged, kInteractivity));
    return S_OK;
}

void CKQVWOnionSkin::Detach()
{
    if (m_registered) {
        m_notifier.Unregister(static_cast<IKqNotifySink*>(this), 4, kNewContext, kTimelineMain, kContentChanged,
                              kInteractivity);
        m_registered = false;
    }
    for (SideState& s : m_sides)
        for (const auto& puller : s.pullers) {
            puller->Interrupt();
            // The pullers let go of the port before DisconnectContext releases the reference to
            // it.
            puller->SetOutputPort(nullptr);
            puller->ReleaseData();
        }
    DisconnectContext();
    CloseSyncPort();
}

void CKQVWOnionSkin::DisconnectContext()
{
    if (!m_contextPort)
        return;
    // The member is cleared before disconnecting, so a nested call returns at once and the
    // reference is released a single time.
    IUnknown* port = m_contextPort;
    m_contextPort = nullptr;
    KQDisconnectPorts(port, static_cast<IKQNotify*>(this));
    port->Release();
}

// Binds to the port the controller currently views, dropping the former one first, so it serves
// both the first attach and a later change of context. A missing controller just fails, while a
// controller without a port also turns the option off.
HRESULT CKQVWOnionSkin::ConnectToContext()
{
    if (!m_viewer)
        return E_POINTER;
    DisconnectContext();
    ComPtr<IViewerController> controller;
    if (FAILED(m_viewer->GetLayer(0, IID_IViewerController, controller.put_void())) || !controller)
        return E_POINTER;
    tagVWCONTROLLER context{};
    controller->GetView(&context);
    if (!context.port) {
        TurnOff();
        return E_FAIL;
    }
    ComPtr<IKQContent> content;
    if (SUCCEEDED(KQGetContentFromNode(context.port, IID_IKQContent, content.put_void())) && content)
        m_settings.Init(content.get(), TRUE);
    // Read again after Init of the settings, since the new content may have another frame rate and
    // the frame numbers used for pulls depend on it.
    m_timeFormat = m_settings.GetFrameRate();
    m_contextPort = context.port;
    m_contextPort->AddRef();
    // Pullers from the former context are pointed at the new port; their frames stay until
    // PullSide replaces them.
    for (SideState& s : m_sides)
        for (const auto& puller : s.pullers)
            puller->SetOutputPort(m_contextPort);
    // Changes of the graph behind the port come to the onion skin's graph face.
    KQConnectPorts(m_contextPort, static_cast<IKQNotify*>(this));
    return S_OK;
}

// Takes the clock's name from layer 0 when that layer is a viewer handler, otherwise from the
// timeline shell. A successful lookup that yields no shell returns S_OK with no port opened, so
// Attach still succeeds without a clock.
HRESULT CKQVWOnionSkin::OpenSyncPort()
{
    if (!m_viewer)
        return E_POINTER;
    wchar_t name[kSyncNameLength] = {};
    ComPtr<IViewerHandler> handler;
    if (SUCCEEDED(m_viewer->GetLayer(0, IID_IViewerHandler, handler.put_void())) && handler) {
        handler->GetSyncPortName(name, kSyncNameLength);
    } else {
        ComPtr<IKQTLShell> shell;
        const HRESULT hr = CKQCPMHelper().GetAmbientValue(kTimelineMain, IID_IKQTLShell, shell.put_void());
        if (FAILED(hr)) {
            m_syncPort.SetNotifySink(nullptr);
            return hr;
        }
        if (!shell)
            return S_OK;
        shell->GetSyncPortName(name, kSyncNameLength);
    }
    // Guarantees a terminated string even if the name fills the whole buffer.
    name[kSyncNameLength - 1] = 0;
    const HRESULT hr = m_syncPort.OpenPort(name);
    if (FAILED(hr))
        return hr;
    m_syncPort.SetTimeFormat(m_timeFormat, 1.0);
    m_syncPort.SetNotifySink(static_cast<corbel_host::IKQNTEventNotifySync*>(this));
    m_syncPort.SetNotifyStates(kOnionSyncStates);
    return S_OK;
}

void CKQVWOnionSkin::CloseSyncPort()
{
    // The sink goes first, so the port no longer refers to this object while it closes.
    m_syncPort.SetNotifySink(nullptr);
    m_syncPort.ClosePort();
}

std::vector<LONG> CKQVWOnionSkin::PullOffsets(Side side) const
{
    return VWOnionPullOffsets(m_frames[side], m_steps[side], side == Before);
}

// ---- Pulling ---------------------------------------------------------------------

bool CKQVWOnionSkin::Interactive() const
{
    long on = 0;
    // A value that cannot be read counts as not interactive.
    return CKQCPMHelper().GetAmbientValue(kInteractivity, on) == S_OK && on != 0;
}

double CKQVWOnionSkin::Now() const
{
    // The result is in frames of m_timeFormat, which lets PullSide add frame offsets directly.
    return m_syncPort.GetTime().GetTime(m_timeFormat);
}

// Fills the region and raster size of a request with the union of the box and the whole frame,
// snapped to pixels. Other fields of param are left alone.
void CKQVWOnionSkin::PullRegion(const tagVWBOX2D& box, tagKQGRAPHIMAGEPARAM& param) const
{
    double rx = m_settings.GetWorkingW2FFactorX(), ry = m_settings.GetWorkingW2FFactorY();
    if (Interactive()) {
        short factor = 1;
        // A missing, zero or negative factor falls back to 1, which keeps the divisions below
        // valid. A factor of 2 halves both scale values.
        if (CKQCPMHelper().GetAmbientValue(L"Interactive Image Pull Factor", factor) != S_OK || factor <= 0)
            factor = 1;
        rx /= factor;
        ry /= factor;
    }
    const KQCoordConverter converter(rx, ry, m_settings.GetContent());
    const double worldW = m_settings.GetFrameWorldSizeX(), worldH = m_settings.GetFrameWorldSizeY();
    // For a 1920 by 1080 frame and a box at (-100, 50) sized 800 by 600, x runs from -100 to 1920
    // and y from 0 to 1080.
    const double x0 = std::min(0.0, box.pos.x), y0 = std::min(0.0, box.pos.y);
    const double x1 = std::max(worldW, box.pos.x + box.size.cx), y1 = std::max(worldH, box.pos.y + box.size.cy);
    double x = 0, y = 0, w = 0, h = 0;
    converter.SnapRegionOnPixels(x0, y0, x1 - x0, y1 - y0, &x, &y, &w, &h, &param.lRasterWidth, &param.lRasterHeight);
    param.fWorldX = static_cast<float>(x);
    param.fWorldY = static_cast<float>(y);
    param.fWorldWidth = static_cast<float>(w);
    param.fWorldHeight = static_cast<float>(h);
}

IKQImage* CKQVWOnionSkin::BlankFrame() const
{
    tagVWVIEWPORTINFO info{};
    if (!m_viewer || vwGetViewportInfo(static_cast<IViewer*>(m_viewer), &info) != S_OK)
        return nullptr;
    tagKQGRAPHIMAGEPARAM region{};
    PullRegion(info.viewport.frameBox, region);
    IKQImage* image = nullptr;
    if (region.lRasterWidth <= 0 || region.lRasterHeight <= 0 ||
        qbILCreateAndAllocImage(IID_IKQImage, region.lRasterWidth, region.lRasterHeight, MFIF_RGBA_RAW_32, 0,
                                reinterpret_cast<void**>(&image)) != S_OK)
        return nullptr;
    image->SetPosition(region.fWorldX, region.fWorldY);
    image->SetAspect(region.fWorldWidth, region.fWorldHeight);
    void* bits = nullptr;
    image->GetPixels(&bits);
    std::fill_n(static_cast<DWORD*>(bits),
                static_cast<size_t>(region.lRasterWidth) * static_cast<size_t>(region.lRasterHeight), kOnionBlank);
    return image;
}

// Starts one pull per offset and returns without waiting; results arrive in Notify. The old
// composite goes too, so this side has nothing to draw until it is composed again.
void CKQVWOnionSkin::PullSide(Side side)
{
    SideState& s = m_sides[side];
    ReleaseSide(side, true);
    s.pullers.clear();
    s.outstanding = 0;
    const std::vector<LONG> offsets = PullOffsets(side);
    if (offsets.empty() || !m_contextPort)
        return;
    tagKQGRAPHIMAGEPARAM param{};
    m_settings.GetImageParams(param);
    param.idRequest = KQGRAPHREQUEST_IMAGE;
    tagVWVIEWPORTINFO info{};
    if (vwGetViewportInfo(static_cast<IViewer*>(m_viewer), &info) == S_OK)
        PullRegion(info.viewport.userBox, param);
    if (Interactive()) {
        param.dwFlags = 35;
        param.dwExtra = 0;
    } else {
        param.dwFlags = 3;
    }
    const double now = Now();
    // Slot i belongs to pullers[i] and offsets[i]. Null means not yet delivered, which is what
    // Notify tests before storing an image.
    s.frames.assign(offsets.size(), nullptr);
    for (size_t i = 0; i < offsets.size(); ++i) {
        auto puller = std::make_unique<CKQGraphPuller>();
        puller->SetNotifySink(static_cast<corbel_host::IKQNTEventNotifySync*>(this));
        puller->SetOutputPort(m_contextPort);
        const double start = now + offsets[i];
        // Each request covers one frame: at frame 100 an offset of -2 asks for 98 to 99.
        param.tsSpan = CKQTimeSpan(m_timeFormat, start, start + 1);
        puller->SetRequestParameters(&param);
        // A pull that cannot start shows as a blank frame rather than keeping the side waiting.
        if (SUCCEEDED(puller->Execute(KQGP_INTERRUPT)))
            ++s.outstanding;
        else
            s.frames[i] = BlankFrame();
        s.pullers.push_back(std::move(puller));
    }
}

void CKQVWOnionSkin::Invalidate()
{
    if (!m_viewer)
        return;
    ComPtr<IViewerLayer> layer;
    m_viewer->GetLayer(0, IID_IViewerLayer, layer.put_void());
    m_viewer->Invalidate(layer.get(), VW_UPDATE_ADD, nullptr);
}

STDMETHODIMP CKQVWOnionSkin::Notify(void* handle)
{
    // A clock event makes both sides stale, because their offsets count from the current time. The
    // pulls themselves start in the next Render.
    if (m_syncPort.GetSyncPort() && handle == m_syncPort.GetNTEvent()) {
        m_refresh = 3;
        Invalidate();
        return S_OK;
    }
    bool matched = false;
    for (SideState& s : m_sides)
        for (size_t i = 0; i < s.pullers.size(); ++i) {
            CKQGraphPuller& puller = *s.pullers[i];
            if (!handle || puller.GetNTEvent() != handle)
                continue;
            matched = true;
            // An occupied slot is kept. A puller that brings no data, or data without an image,
            // gets a blank frame so that the side can still complete.
            if (i < s.frames.size() && !s.frames[i]) {
                ComPtr<IUnknown> data;
                puller.GetData(IID_IUnknown, data.put_void());
                if (data)
                    KQGetImageFromRTData(data.get(), IID_IKQImage, MFIF_RGBA_RAW_32,
                                         reinterpret_cast<void**>(&s.frames[i]));
                if (!s.frames[i])
                    s.frames[i] = BlankFrame();
            }
            if (s.outstanding > 0)
                --s.outstanding;
        }
    // The handle belongs to no puller now held, for instance one that a newer PullSide has
    // replaced.
    if (!matched)
        return E_FAIL;
    // Composes when both sides are finished, so a side that is done early waits for the other and
    // both appear together.
    if (m_sides[Before].outstanding > 0 || m_sides[After].outstanding > 0)
        return S_OK;
    ComposeSide(After);
    ComposeSide(Before);
    Invalidate();
    return S_OK;
}

STDMETHODIMP CKQVWOnionSkin::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    if (!name)
        return E_POINTER;
    const std::wstring what(name);
    // These names only mark both sides stale; nothing here invalidates the viewer, so the pulls
    // wait for the next Render.
    if (what == kInteractivity || what == kContentChanged) {
        m_refresh = 3;
    } else if (what == kNewContext) {
        if (FAILED(ConnectToContext()))
            return S_OK;
        m_refresh = 3;
    } else if (what == kTimelineMain) {
        // A new timeline may have another clock, so the port is reopened before the context is
        // bound again. A clock that fails to open does not stop the rebinding.
        CloseSyncPort();
        OpenSyncPort();
        if (FAILED(ConnectToContext()))
            return S_OK;
        m_refresh = 3;
    }
    return S_OK;
}

STDMETHODIMP CKQVWOnionSkin::Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification)
{
    if (!notification)
        return E_POINTER;
    const GUID& kind = notification->idNotification;
    if (kind != KQNOTIFY_MEDeactivated && kind != KQNOTIFY_DIRTY && kind != KQNOTIFY_CurrentFrame &&
        kind != kOnionGraphChangeAlways)
        return S_OK;
    if (!(notification->dwFlags & kOnionGraphChangeFlags) && kind != kOnionGraphChangeAlways)
        return S_OK;
    const double now = Now();
    const CKQTimeSpan span(notification->tsSpan);
    const double start = span.GetStart().GetTime(m_timeFormat), stop = span.GetStop().GetTime(m_timeFormat);
    // At frame 100 with 5 frames on both sides, the ranges are 95 to 100 and 101 to 106. A change
    // confined to frame 100 concerns neither, as that frame is not one of the onion frames.
    const bool before = OnionOverlaps(start, stop, now - m_frames[Before], now);
    const bool after = OnionOverlaps(start, stop, now + 1, now + 1 + m_frames[After]);
    // Added to what is already due: a change elsewhere must not cancel a pull asked for before.
    m_refresh |= (before ? 1u : 0u) | (after ? 2u : 0u);
    if (before || after)
        Invalidate();
    return S_OK;
}

void CKQVWOnionSkin::OnSettingChanged(DISPID id)
{
    if (!m_viewer)
        return;
    // The cached copies are refreshed whatever the id, so values that Render uses directly, such
    // as m_currentOpacity, need no case below.
    ReadSettings();
    switch (id) {
    case 15526:
        if (m_viewer->Options().onionUsed)
            Enable();
        else
            Disable();
        break;
    // The cases that set a bit need different frames and cause a pull at the next Render. Those
    // that call ComposeSide rework the frames already held.
    case 15527:
    case 15536: m_refresh |= 1; break;
    case 15532:
    case 15537: m_refresh |= 2; break;
    case 15528:
    case 15529: ComposeSide(Before); break;
    case 15533:
    case 15534: ComposeSide(After); break;
    default: break;
    }
}

// Replaces a side's frames without pulling. The side takes its own references, but the old frames
// are released first, so the caller must hold a reference to each image passed in. Null entries
// are allowed.
void CKQVWOnionSkin::SetSideFrames(Side side, const std::vector<IKQImage*>& frames)
{
    ReleaseSide(side, true);
    for (IKQImage* image : frames) {
        if (image)
            image->AddRef();
        m_sides[side].frames.push_back(image);
    }
    ComposeSide(side);
}

// Builds the side's composite from the frames in hand, nearest first. The old composite is dropped
// up front, so a failure or an empty plan leaves the side without one.
HRESULT CKQVWOnionSkin::ComposeSide(Side side)
{
    if (!m_active)
        return 1;
    ReleaseSide(side, false);
    SideState& s = m_sides[side];
    std::vector<std::pair<IKQImage*, double>> present;
    for (IKQImage* image : s.frames)
        if (image)
            present.emplace_back(image, 1.0);
    // Weights are planned for the images that exist: with one of three frames missing, the
    // remaining two get the weights of a two-frame side and the fade has no gap.
    const VWOnionWeights plan = VWOnionSideWeights(present.size(), m_starting[side], m_fade[side]);
    s.opacity = plan.opacity;
    if (plan.weights.empty())
        return S_OK;
    OnionBox box;
    double density = 1;
    IKQImage* canvas = OnionCanvas(present, box, density);
    if (!canvas)
        return E_FAIL;
    for (size_t k = 0; k < present.size(); ++k) {
        if (OnionBlend(canvas, box, density, present[k].first, plan.weights[k]) != S_OK) {
            canvas->Release();
            return E_FAIL;
        }
    }
    s.composite = canvas;
    return S_OK;
}

STDMETHODIMP CKQVWOnionSkin::CanRenderToSurface(const IViewerSurface* surface)
{
    return surface ? S_OK : E_POINTER;
}

// Returns S_OK even when nothing is drawn. While inactive it leaves m_refresh untouched, so due
// pulls wait until the onion skin is on.
STDMETHODIMP CKQVWOnionSkin::Render(IViewerSurface* surface, BYTE)
{
    if (!m_active || CanRenderToSurface(surface) != S_OK)
        return S_OK;
    // New pulls are asked for here; what is drawn now are the composites in hand.
    if (m_refresh & 1)
        PullSide(Before);
    if (m_refresh & 2)
        PullSide(After);
    m_refresh = 0;
    IKQImage* before = m_sides[Before].composite;
    IKQImage* after = m_sides[After].composite;
    if (!before && !after)
        return S_OK;
    tagVWKQIMAGESURFACE request{};
    if (vwSurfaceBeginRenderKQImage(surface, &request) != S_OK)
        return S_OK;
    IKQImage* current = request.image;
    // Indices 0, 1 and 2 mean before, after and current here, in images and in order alike.
    const double opacity[3] = {m_sides[Before].opacity, m_sides[After].opacity, m_currentOpacity * 0.01};
    IKQImage* images[3] = {before, after, current};
    // Bottom to top by the two stacking settings.
    int order[3];
    // Entries run from bottom to top: with both settings on, the current image is last and lies on
    // top; with m_belowBefore alone it lies between the two sides.
    if (m_belowBefore && m_aboveAfter)
        order[0] = 0, order[1] = 1, order[2] = 2;
    else if (m_belowBefore)
        order[0] = 0, order[1] = 2, order[2] = 1;
    else if (m_aboveAfter)
        order[0] = 1, order[1] = 2, order[2] = 0;
    else
        order[0] = 2, order[1] = 0, order[2] = 1;
    std::vector<std::pair<IKQImage*, double>> layers;
    for (int i : order)
        if (images[i])
            layers.emplace_back(images[i], opacity[i]);
    OnionBox box;
    double density = 1;
    // The bottom layer present sets the pixel density of the result.
    IKQImage* canvas = OnionCanvas(layers, box, density);
    bool drawn = canvas != nullptr;
    for (const auto& [image, weight] : layers)
        if (drawn && OnionBlend(canvas, box, density, image, weight) != S_OK)
            drawn = false;
    if (drawn) {
        // The canvas takes the place of the surface's image and its reference passes to the
        // request, so the replaced image is released here and the canvas is not.
        if (request.image)
            request.image->Release();
        request.image = canvas;
        request.written = 1;
        request.surfaceFlag = 1;
    } else if (canvas) {
        // A failed blend leaves request.image as it came, so the surface keeps its own picture.
        canvas->Release();
    }
    // Runs on success and failure alike, to pair with the successful begin above.
    vwSurfaceEndRenderKQImage(surface, &request);
    return S_OK;
}
