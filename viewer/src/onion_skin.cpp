#include <glaver/onion_skin.h>
#include <glaver/surface.h>
#include <glaver/surface_ops.h>

#include "change_relay.h"

#include <kestral/bbox2.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr DWORD kOnionBackground = 0x00474747;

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
        const double right = std::max(box.x + box.w, b.x + b.w), top = std::max(box.y + box.h, b.y + b.h);
        box.x = std::min(box.x, b.x);
        box.y = std::min(box.y, b.y);
        box.w = right - box.x;
        box.h = top - box.y;
    }
    const LONG w = static_cast<LONG>(std::lround(box.w * density)), h = static_cast<LONG>(std::lround(box.h * density));
    IKQImage* canvas = nullptr;
    if (first || w <= 0 || h <= 0 ||
        qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&canvas)) != S_OK)
        return nullptr;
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
    const LONG x = static_cast<LONG>(std::lround((b.x - box.x) * density));
    const LONG y = static_cast<LONG>(std::lround((b.y - box.y) * density));
    return vwBlendImageIntoImage(canvas, image, weight, qbILBbox2l(x, y, w, h), qbILVector2l(0, 0));
}

} // namespace

std::vector<LONG> VWOnionPullOffsets(LONG frames, LONG step, bool before)
{
    std::vector<LONG> offsets;
    // A step of 0 would divide by zero and pull the current frame: no onion frames.
    if (frames <= 0 || step <= 0)
        return offsets;
    for (LONG i = 1; i <= frames / step; ++i)
        offsets.push_back(before ? -i * step : i * step);
    return offsets;
}

VWOnionWeights VWOnionSideWeights(size_t frames, double startingOpacity, double fade)
{
    VWOnionWeights result;
    const double c = startingOpacity * 0.01, m = 1 - fade * 0.01;
    result.opacity = c;
    if (frames == 0 || startingOpacity == 0)
        return result;
    result.weights.push_back(1.0);
    double Q = c, P = 1 - c, u = c;
    for (size_t k = 1; k < frames; ++k) {
        u *= m;
        result.weights.push_back(P * u / (Q + P * u));
        P -= P * u;
        Q = 1 - P;
    }
    result.opacity = Q;
    return result;
}

class CKQVWOnionSkin::SettingsSink final : public CVWChangeRelay<CKQVWOnionSkin, DISPID> {
public:
    explicit SettingsSink(CKQVWOnionSkin* owner) : CVWChangeRelay(owner, &CKQVWOnionSkin::OnSettingChanged) {}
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
    if (iid != IID_IUnknown && iid != IID_IViewerLayer && iid != IID_CKQVWOnionSkin)
        return E_NOINTERFACE;
    *out = static_cast<IViewerLayer*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQVWOnionSkin::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CKQVWOnionSkin::Release()
{
    const LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT CKQVWOnionSkin::Init(CKQViewer* viewer)
{
    if (!viewer)
        return E_POINTER;
    if (m_viewer)
        return E_UNEXPECTED;
    m_viewer = viewer;
    m_viewer->AddRef();
    ReadSettings();
    m_sink = new SettingsSink(this);
    m_viewer->AdviseNotifySink(m_sink, &m_cookie);
    ULONG layers = 0;
    m_viewer->GetLayerCount(&layers);
    m_viewer->InsertLayer(std::min<ULONG>(1, layers), static_cast<IViewerLayer*>(this));
    for (int side = 0; side < 2; ++side)
        m_sides[side].opacity = m_starting[side] * 0.01;
    SetActive(m_viewer->Options().onionUsed != FALSE);
    return S_OK;
}

void CKQVWOnionSkin::Term()
{
    ReleaseSide(Before, true);
    ReleaseSide(After, true);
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
        m_viewer = nullptr;
        AddRef(); // the viewer's reference goes while this call still runs
        viewer->RemoveLayer(static_cast<IViewerLayer*>(this));
        viewer->Release();
        InterlockedDecrement(&m_cRef);
    }
}

void CKQVWOnionSkin::ReadSettings()
{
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

void CKQVWOnionSkin::SetActive(bool on)
{
    if (!on) {
        ReleaseSide(Before, true);
        ReleaseSide(After, true);
    }
    m_active = on;
    m_refresh = 3;
}

std::vector<LONG> CKQVWOnionSkin::PullOffsets(Side side) const
{
    return VWOnionPullOffsets(m_frames[side], m_steps[side], side == Before);
}

void CKQVWOnionSkin::OnSettingChanged(DISPID id)
{
    if (!m_viewer)
        return;
    ReadSettings();
    switch (id) {
    case 15526: SetActive(m_viewer->Options().onionUsed != FALSE); break;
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

STDMETHODIMP CKQVWOnionSkin::Render(IViewerSurface* surface, BYTE)
{
    if (!m_active || CanRenderToSurface(surface) != S_OK)
        return S_OK;
    // New pulls are asked for here; what is drawn now are the composites in hand.
    m_refresh = 0;
    IKQImage* before = m_sides[Before].composite;
    IKQImage* after = m_sides[After].composite;
    if (!before && !after)
        return S_OK;
    tagVWKQIMAGESURFACE request{};
    if (vwSurfaceBeginRenderKQImage(surface, &request) != S_OK)
        return S_OK;
    IKQImage* current = request.image;
    const double opacity[3] = {m_sides[Before].opacity, m_sides[After].opacity, m_currentOpacity * 0.01};
    IKQImage* images[3] = {before, after, current};
    // Bottom to top by the two stacking settings.
    int order[3];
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
    IKQImage* canvas = OnionCanvas(layers, box, density);
    bool drawn = canvas != nullptr;
    for (const auto& [image, weight] : layers)
        if (drawn && OnionBlend(canvas, box, density, image, weight) != S_OK)
            drawn = false;
    if (drawn) {
        if (request.image)
            request.image->Release();
        request.image = canvas;
        request.written = 1;
        request.surfaceFlag = 1;
    } else if (canvas) {
        canvas->Release();
    }
    vwSurfaceEndRenderKQImage(surface, &request);
    return S_OK;
}
