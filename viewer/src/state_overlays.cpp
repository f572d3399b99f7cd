/*
 * Puts small status pictures and film-strip marks on top of what a viewer shows. Each controller's
 * Initialize hands a drawable to VWInstallStateLayer, which wraps it in a new layer and inserts
 * that through the viewer's always-on-top interface; Terminate undoes this through
 * VWRemoveStateLayer. The drawables place themselves in view pixels from the current viewport,
 * then convert back to user coordinates to report the area to repaint. Painting tries a QPainter
 * bracket first and falls back to OpenGL, so a change of shape or position usually has to be made
 * in both branches.
 */
#include "viewer_face.h"

#include <glaver/painting.h>
#include <glaver/server.h>
#include <glaver/state_overlays.h>
#include <glaver/viewer.h>

#include <corbel/cpm_helper.h>
#include <pendra/ole_exception.h>
#include <pendra/ui_bitmaps.h>

#include <GL/gl.h>
#include <QImage>
#include <QPainter>

#include <cmath>

// ---- The viewer's always-on-top face -----------------------------------------

namespace {

// Keeps no state of its own: the calls go straight to the viewer, so layer positions and counts
// are whatever the viewer holds at that moment.
class AlwaysOnTopFace final : public CVWViewerFace<IViewerAlwaysOnTop, IID_IViewerAlwaysOnTop> {
public:
    using CVWViewerFace::CVWViewerFace;
    STDMETHODIMP GetLayerCount(ULONG* count) override { return m_viewer->GetAllLayerCount(count); }
    STDMETHODIMP GetAlwaysOnTopCount(ULONG* count) override { return m_viewer->GetTopLayerCount(count); }
    STDMETHODIMP InsertAlwaysOnTop(ULONG position, IUnknown* layer) override
    {
        return m_viewer->InsertTopLayer(position, layer);
    }
};

// The viewport of a viewer, or false.
bool ViewportOf(IUnknown* viewer, tagVWVIEWPORT* out)
{
    // A null viewer or a failed query leaves the caller's viewport untouched, so callers test the
    // result before they read it.
    tagVWVIEWPORTINFO info{};
    if (!viewer || FAILED(vwGetViewportInfo(viewer, &info)))
        return false;
    *out = info.viewport;
    return true;
}

tagVWTRANSFO4 OverlayTransform(const CKQVWObject& object)
{
    tagVWTRANSFO4 t;
    object.GetUserToView(&t);
    return t;
}

// Maps a pixel rectangle back through the inverse of the user-to-view transform. Where y grows
// upwards in user space and downwards in the view, the box can come back with a negative height,
// so it is normalized in place before anyone unites or invalidates it.
CVWBox2d ViewRectToUser(const RECT& r, const tagVWTRANSFO4& t)
{
    tagVWBOX2D view, user;
    vwRECTToBox2d(&r, &view);
    vwTransformInverseBox2d(&view, &t, &user);
    vwNormalizeBox2d(&user, &user);
    return user;
}

QColor Colour(COLORREF c)
{
    return VWColorFromCOLORREF(c);
}

} // namespace

// On a null viewer the output is still set to null before E_POINTER is returned. The cast to the
// interface happens before the pointer becomes void*, because the address of the class and the
// address of that interface inside it need not be the same.
HRESULT VWCreateAlwaysOnTopFace(CKQViewer* viewer, void** out)
{
    if (!out)
        return E_POINTER;
    *out = viewer ? static_cast<IViewerAlwaysOnTop*>(new AlwaysOnTopFace(viewer)) : nullptr;
    return viewer ? S_OK : E_POINTER;
}

// ---- Corner pictures ---------------------------------------------------------

CVWCornerPicture::CVWCornerPicture(UINT picture, UINT mask, bool right) : m_bRight(right)
{
    // Both bitmaps may be missing. Without the picture the size is 0 by 0 and the blitter is never
    // initialised, since the && stops first; OnRender then returns before drawing. Without the
    // mask the picture is still used.
    m_hPicture = UIBitmapManagerGetBitmap(GlaverInstance(), picture);
    m_hMask = UIBitmapManagerGetBitmap(GlaverInstance(), mask);
    m_size = m_hPicture ? UIGetBitmapSize(m_hPicture) : SIZE{0, 0};
    m_dwSurfaceMask = (m_hPicture && m_blitter.Init(m_hPicture, m_hMask)) ? 3 : 1;
}

CVWCornerPicture::~CVWCornerPicture()
{
    if (m_hPicture)
        UIBitmapManagerReleaseBitmap(m_hPicture);
    if (m_hMask)
        UIBitmapManagerReleaseBitmap(m_hMask);
}

// Returns a counted reference or null, and the caller releases it. An override has to keep to
// this, because GetRenderBox releases whatever it receives.
IUnknown* CVWCornerPicture::Viewer() const
{
    IUnknown* viewer = nullptr;
    if (FAILED(VWViewerFromObject(const_cast<CVWCornerPicture*>(this), IID_IUnknown,
                                  reinterpret_cast<void**>(&viewer))))
        viewer = nullptr;
    return viewer;
}

// Besides returning the box in user coordinates, this stores the pixel corner in m_corner, which
// OnRender reads. The picture sits on the bottom edge: with a viewport of 800 by 600 and a picture
// of 32 by 16, the corner is (768, 584) on the right or (0, 584) on the left. Without a viewport
// the result is an empty box and m_corner keeps its last value.
CVWBox2d CVWCornerPicture::GetRenderBox(DWORD)
{
    IUnknown* viewer = Viewer();
    tagVWVIEWPORT viewport{};
    const bool known = ViewportOf(viewer, &viewport);
    // The viewport has been copied into a local by now, so the reference can go before the early
    // return below.
    if (viewer)
        viewer->Release();
    if (!known)
        return CVWBox2d();
    m_corner = {m_bRight ? viewport.cxPixels - m_size.cx : 0, viewport.cyPixels - m_size.cy};
    const RECT r{m_corner.x, m_corner.y, m_corner.x + m_size.cx, m_corner.y + m_size.cy};
    return ViewRectToUser(r, OverlayTransform(*this));
}

// The region is the single box from GetRenderBox. The const_cast is needed because that call also
// refreshes m_corner, so even this const method changes the object.
IEnumVWBOX2D* CVWCornerPicture::GetRenderRgn(DWORD flags) const
{
    CListVWBOX2D* list = nullptr;
    if (FAILED(CListVWBOX2D::CreateInstance(&list)) || !list)
        return nullptr;
    const CVWBox2d box = const_cast<CVWCornerPicture*>(this)->GetRenderBox(flags);
    list->AddBox(box);
    return list;
}

void CVWCornerPicture::OnRender(IViewerSurface* surface)
{
    if (!surface || !m_hPicture)
        return;
    // Called for its side effect: it brings m_corner up to date with the viewport before the
    // corner is read. The returned box is not used.
    GetRenderBox(3);
    const LONG x = m_corner.x, y = m_corner.y;
    CVWPaintBracket bracket;
    if (bracket.Begin(surface)) {
        // The mask's white pixels say where the picture shows.
        QImage picture = VWBitmapToImage(m_hPicture, m_size).convertToFormat(QImage::Format_ARGB32);
        // A mask pixel with any colour makes the picture pixel opaque, and a black one makes it
        // fully transparent; the mask's own alpha is ignored. The mask is not converted as the
        // picture is, so its rows must already hold 32 bits per pixel and cover the same size. A
        // null mask image skips the loop and the whole picture is drawn.
        if (m_hMask) {
            const QImage mask = VWBitmapToImage(m_hMask, m_size);
            for (int row = 0; row < picture.height() && !mask.isNull(); ++row) {
                auto* p = reinterpret_cast<QRgb*>(picture.scanLine(row));
                const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(row));
                for (int col = 0; col < picture.width(); ++col)
                    p[col] = (m[col] & 0xFFFFFF) ? (p[col] | 0xFF000000) : 0;
            }
        }
        QPainter* painter = bracket.Painter();
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->drawImage(QPoint(static_cast<int>(x), static_cast<int>(y)), picture);
        bracket.End();
    } else {
        CVWSurfaceRenderHelper helper(false);
        if (helper.BeginRender(surface) && helper.IsOpenGL()) {
            glColor3f(1, 1, 1);
            glDisable(GL_LIGHTING);
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // While a colour logic operation is enabled, OpenGL does not blend, so for a picture
            // on the right it is switched off before the blit.
            if (m_bRight) {
                glDisable(GL_COLOR_LOGIC_OP);
                glLogicOp(GL_COPY);
            }
            // A raster position set outside the view volume is invalid and suppresses drawing.
            // Setting it at the origin and then moving it with an empty glBitmap avoids that
            // check. The y offset is negative because bitmap moves count upwards: for y = 584 and
            // a height of 16 it is -600, the bottom edge of the picture.
            glRasterPos2i(0, 0);
            glBitmap(0, 0, 0, 0, static_cast<GLfloat>(x), static_cast<GLfloat>(-(m_size.cy + y)), nullptr);
            // The pixel zoom is global OpenGL state, so it is saved, set to 1 for an unscaled
            // blit, and put back afterwards.
            GLfloat zoomX = 1, zoomY = 1;
            glGetFloatv(GL_ZOOM_X, &zoomX);
            glGetFloatv(GL_ZOOM_Y, &zoomY);
            glPixelZoom(1, 1);
            m_blitter.Blit(m_hPicture, m_hMask);
            glPixelZoom(zoomX, zoomY);
            glDisable(GL_BLEND);
        }
        // Runs whatever BeginRender answered: the helper may have opened a GDI bracket, in which
        // nothing is drawn here but which still has to be closed. If it holds no handle, the call
        // does nothing.
        helper.EndRender(surface);
    }
    CKQVWObject::OnRender(surface);
}

// ---- Scaling alert -----------------------------------------------------------

CVWScaledStateUIObject::CVWScaledStateUIObject(IViewer* viewer)
    : CVWCornerPicture(IDB_VW_SCALED, IDB_VW_SCALED_MASK, true), m_pViewer(viewer)
{
}

// Uses the viewer given to the constructor instead of looking it up, and adds a reference because
// the caller releases the result.
IUnknown* CVWScaledStateUIObject::Viewer() const
{
    if (m_pViewer)
        m_pViewer->AddRef();
    return m_pViewer;
}

// Shows the alert when the scale is not a whole multiple of m_dpu on either axis, and hides it
// otherwise. The optional extra box is an area to repaint along with the alert's own.
HRESULT CVWScaledStateUIObject::UpdateAttributes(const CVWBox2d* extra, int enabled)
{
    long setting = 1;
    // Any answer other than S_OK counts as switched on, and the value is reset in case the call
    // changed it.
    if (CKQCPMHelper().GetAmbientValue(L"Viewer Scaling Alert", setting) != S_OK)
        setting = 1;
    // Stored before the early return, because SetUserToView passes it back in on the next
    // transform change.
    m_enabled = enabled;
    if (setting == 0 || enabled == 0) {
        SetAttributes(VWATTR_HIDDEN, 1);
        return S_OK;
    }
    const tagVWTRANSFO4 t = OverlayTransform(*this);
    const double sx = t.m[0] / m_dpu.cx(), sy = t.m[5] / m_dpu.cy();
    // Rounds to ten-thousandths. The x scale is expected to be positive and the y scale negative,
    // hence +0.5 and -0.5 before truncation. Scales of 1 and -1 give 10000 and -10000, both with
    // remainder 0, so the alert hides; 1.5 gives 15000, remainder 5000, and it shows. A scale of 2
    // gives 20000 and hides it too.
    const int a = static_cast<int>(sx * 10000 + 0.5), b = static_cast<int>(sy * 10000 - 0.5);
    if (a % 10000 != 0 || b % 10000 != 0) {
        SetAttributes(VWATTR_HIDDEN, 0);
        // The alert keeps its place in pixels, so its user box changes with the transform. Adding
        // the earlier box makes the old place repaint as well.
        CVWBox2d box = GetRenderBox(3);
        if (extra)
            box.Union(extra->Record());
        InvalidateBox(box.Record(), 5);
    } else {
        SetAttributes(VWATTR_HIDDEN, 1);
    }
    return S_OK;
}

void CVWScaledStateUIObject::SetUserToView(const tagVWTRANSFO4& t)
{
    // The old box must be taken before the base class stores the new transform, since GetRenderBox
    // works with the current one. A hidden alert has nothing to erase and contributes an empty
    // box.
    const CVWBox2d before = GetAttributes(VWATTR_HIDDEN) ? CVWBox2d() : GetRenderBox(3);
    CVWCornerPicture::SetUserToView(t);
    UpdateAttributes(&before, m_enabled);
}

void CVWScaledStateUIObject::OnRender(IViewerSurface* surface)
{
    if (!m_pViewer)
        return;
    CVWCornerPicture::OnRender(surface);
}

// ---- Overlay layers ----------------------------------------------------------

HRESULT VWInstallStateLayer(IViewer* viewer, ULONG highest, BOOL shown, CKQVWObject* drawable, CVWLayer** layer)
{
    if (!viewer || !layer)
        return E_INVALIDARG;
    *layer = nullptr;
    IViewerAlwaysOnTop* top = nullptr;
    CVWLayer* made = nullptr;
    try {
        made = new CVWLayer(viewer, nullptr);
        if (FAILED(viewer->QueryInterface(IID_IViewerAlwaysOnTop, reinterpret_cast<void**>(&top))) || !top)
            AfxThrowOleException(E_NOINTERFACE);
        // The count limits the position: with 1 layer present and a highest of 3 the new layer
        // goes in at 1, with 7 present it goes in at 3.
        ULONG count = 0;
        top->GetAlwaysOnTopCount(&count);
        const HRESULT hr =
            top->InsertAlwaysOnTop(count < highest ? count : highest, static_cast<IViewerLayer*>(made));
        top->Release();
        // Cleared after the release so that the handler below does not release it a second time
        // when the insert has failed.
        top = nullptr;
        if (FAILED(hr))
            AfxThrowOleException(hr);
        VWShowObject(made, shown, 1);
        // The drawable is attached last, once the layer is in the viewer and its visibility is
        // set.
        if (!made->AppendChild(drawable))
            AfxThrowOleException(E_FAIL);
    } catch (const COleException&) {
        if (top)
            top->Release();
        // Reached from each failure above, so RemoveLayer is also called for a layer whose insert
        // was refused. The specific error is not passed on: the caller gets E_FAIL and a null
        // layer.
        if (made) {
            viewer->RemoveLayer(static_cast<IViewerLayer*>(made));
            made->Release();
        }
        return E_FAIL;
    }
    *layer = made;
    return S_OK;
}

// Does nothing for a null or already cleared layer, so it can be called again. With a null viewer
// the layer is only emptied and released.
void VWRemoveStateLayer(IViewer* viewer, CVWLayer** layer)
{
    if (!layer || !*layer)
        return;
    if (viewer) {
        // Hidden before it is removed, so that a layer the viewer goes on holding is no longer
        // visible.
        VWShowObject(*layer, FALSE, 1);
        viewer->RemoveLayer(static_cast<IViewerLayer*>(*layer));
    }
    // The drawables go with the layer, which the viewer may still hold.
    (*layer)->RemoveAllChildren();
    (*layer)->Release();
    *layer = nullptr;
}

// Both pointers are cleared even if there was nothing to remove, which makes a second call
// harmless.
HRESULT CVWStateOverlay::Terminate()
{
    if (m_pViewer && m_pLayer)
        VWRemoveStateLayer(m_pViewer, &m_pLayer);
    m_pLayer = nullptr;
    m_pViewer = nullptr;
    return S_OK;
}

HRESULT CVWPullingStateUI::Initialize(IViewer* viewer)
{
    if (!viewer)
        return E_INVALIDARG;
    auto* object = new CVWPullingStateUIObject();
    const HRESULT hr = VWInstallStateLayer(viewer, 3, m_bShown, object, &m_pLayer);
    // Gives up the creating reference on success and failure alike; from here on only the layer
    // keeps the object alive. CVWScaledStateUI keeps its reference instead, because it calls the
    // object later.
    object->Release();
    m_pViewer = SUCCEEDED(hr) ? viewer : nullptr;
    return hr;
}

void CVWPullingStateUI::Show(int shown)
{
    // Reduced to TRUE or FALSE so that the comparison holds: showing with 5 after showing with 1
    // is no change. Before Initialize only m_bShown changes, and Initialize then creates the layer
    // with that visibility.
    const BOOL on = shown ? TRUE : FALSE;
    if (on != m_bShown && m_pLayer)
        VWShowObject(m_pLayer, on, 1);
    m_bShown = on;
}

HRESULT CVWScaledStateUI::Initialize(IViewer* viewer)
{
    if (!viewer)
        return E_INVALIDARG;
    m_pObject = new CVWScaledStateUIObject(viewer);
    // Takes over a value that may have been set before the object existed, so the order of SetDPU
    // and Initialize does not matter.
    m_pObject->SetDPU(m_dpu);
    const HRESULT hr = VWInstallStateLayer(viewer, 4, TRUE, m_pObject, &m_pLayer);
    m_pViewer = SUCCEEDED(hr) ? viewer : nullptr;
    // Without a layer the object is of no use, and a null m_pObject is what makes UpdateAttributes
    // answer E_POINTER.
    if (FAILED(hr)) {
        m_pObject->Release();
        m_pObject = nullptr;
    }
    return hr;
}

HRESULT CVWScaledStateUI::Terminate()
{
    // The layer lets go of the object first; the reference held here is dropped after that.
    const HRESULT hr = CVWStateOverlay::Terminate();
    if (m_pObject)
        m_pObject->Release();
    m_pObject = nullptr;
    return hr;
}

void CVWScaledStateUI::SetDPU(const CVWSize2d& dpu)
{
    m_dpu = dpu;
    if (m_pObject)
        m_pObject->SetDPU(dpu);
}

HRESULT CVWScaledStateUI::UpdateAttributes(int enabled)
{
    if (!m_pObject)
        return E_POINTER;
    return m_pObject->UpdateAttributes(nullptr, enabled);
}

// ---- Material information ----------------------------------------------------

HRESULT CVWVornMaterialInfoUI::Initialize(IViewer* viewer)
{
    if (!viewer)
        return E_INVALIDARG;
    // This object is itself the drawable, so the layer holds a reference to its own controller.
    // Terminate has to allow for that.
    const HRESULT hr = VWInstallStateLayer(viewer, 3, TRUE, this, &m_pLayer);
    m_pViewer = SUCCEEDED(hr) ? viewer : nullptr;
    return hr;
}

HRESULT CVWVornMaterialInfoUI::Terminate()
{
    // The members are cleared and the layer is moved to a local first, so nothing reached during
    // removal sees a half-removed overlay. The AddRef keeps the object alive until
    // VWRemoveStateLayer has returned.
    IViewer* viewer = m_pViewer;
    m_pViewer = nullptr;
    // The layer's reference may be the last one on this object; it goes last.
    CVWLayer* layer = m_pLayer;
    m_pLayer = nullptr;
    AddRef();
    VWRemoveStateLayer(viewer, &layer);
    Release();
    return S_OK;
}

// Expects exactly one element bit. A combination of bits, or an unknown one, falls through to an
// empty box.
CVWBox2d CVWVornMaterialInfoUI::ElementBoxInVCS(ULONG element, const CVWBox2d& viewport)
{
    switch (element) {
    case VWMATERIAL_LEFT_TEETH: return GetLeftTeethBoxInVCS(viewport);
    case VWMATERIAL_RIGHT_TEETH: return GetRightTeethBoxInVCS(viewport);
    case VWMATERIAL_LEFT_MARK: return GetLeftMarkBoxInVCS(viewport);
    case VWMATERIAL_RIGHT_MARK: return GetRightMarkBoxInVCS(viewport);
    case VWMATERIAL_LEFTMOST_MARK: return GetLeftMostMarkBoxInVCS(viewport);
    case VWMATERIAL_RIGHTMOST_MARK: return GetRightMostMarkBoxInVCS(viewport);
    case VWMATERIAL_GLOBAL_MARKER: return GetGlobalMarkerBoxInVCS(viewport);
    case VWMATERIAL_TOPLEFT_MARKER: return GetTLMarkerBoxInVCS(viewport);
    case VWMATERIAL_CLIP_MARKER: return GetClipMarkerBoxInVCS(viewport);
    default: return CVWBox2d();
    }
}

namespace {

// Uses a viewport with its origin at zero, which is what the drawing code needs. GetRenderRgn
// works with the real viewport and moves each box by its left and bottom instead.
RECT ElementRectOf(ULONG element, LONG W, LONG H)
{
    const CVWBox2d box = CVWVornMaterialInfoUI::ElementBoxInVCS(element, CVWBox2d(0, 0, W, H));
    RECT r;
    vwBox2dToRECT(box, &r);
    return r;
}

} // namespace

bool CVWVornMaterialInfoUI::ViewportInVCS(CVWBox2d* out) const
{
    IUnknown* viewer = nullptr;
    // Both ways of finding the viewer end with one reference held, so the single Release below
    // fits either. The lookup serves when no viewer was stored by Initialize.
    if (m_pViewer) {
        viewer = m_pViewer;
        viewer->AddRef();
    } else if (FAILED(VWViewerFromObject(const_cast<CVWVornMaterialInfoUI*>(this), IID_IUnknown,
                                         reinterpret_cast<void**>(&viewer)))) {
        viewer = nullptr;
    }
    tagVWVIEWPORT viewport{};
    const bool known = ViewportOf(viewer, &viewport);
    if (viewer)
        viewer->Release();
    if (!known)
        return false;
    const tagVWTRANSFO4 t = OverlayTransform(*this);
    tagVWBOX2D view;
    vwTransformBox2d(&viewport.userBox, &t, &view);
    // The transform may flip an axis, and the element boxes are computed from a box with positive
    // width and height.
    vwNormalizeBox2d(&view, &view);
    *out = view;
    return true;
}

IEnumVWBOX2D* CVWVornMaterialInfoUI::GetRenderRgn(DWORD) const
{
    CVWBox2d viewport;
    CListVWBOX2D* list = nullptr;
    // The viewport is checked first, so no list has been created yet when it is missing.
    if (!ViewportInVCS(&viewport) || FAILED(CListVWBOX2D::CreateInstance(&list)) || !list)
        return nullptr;
    const tagVWTRANSFO4 t = OverlayTransform(*this);
    // Elements that were just switched off still count, so that the area they covered is repainted
    // and they disappear. OnRender resets these bits.
    const ULONG elements = m_ulFlags | m_ulClearedBits;
    // Walks the flags by doubling, which relies on each element being a single bit and on
    // VWMATERIAL_CLIP_MARKER being the highest. A new element above it needs a new limit here.
    for (ULONG bit = 1; bit <= VWMATERIAL_CLIP_MARKER; bit <<= 1) {
        if (elements & bit) {
            CVWBox2d box = ElementBoxInVCS(bit, viewport);
            box.Translate(viewport.GetLeft(), viewport.GetBottom());
            RECT r;
            vwBox2dToRECT(box, &r);
            const CVWBox2d user = ViewRectToUser(r, t);
            list->AddBox(user);
        }
    }
    return list;
}

CVWBox2d CVWVornMaterialInfoUI::GetRenderBox(DWORD flags)
{
    IEnumVWBOX2D* region = GetRenderRgn(flags);
    if (!region)
        return CVWBox2d();
    tagVWBOX2D bounds{};
    region->GetBoundingBox(&bounds);
    region->Release();
    return bounds;
}

void CVWVornMaterialInfoUI::SetUserToView(const tagVWTRANSFO4& t)
{
    const bool shown = !GetAttributes(VWATTR_HIDDEN);
    // Measured under the old transform; the second GetRenderBox below runs under the new one, and
    // the union of both is repainted. While hidden, neither is computed.
    const CVWBox2d before = shown ? GetRenderBox(3) : CVWBox2d();
    CKQVWObject::SetUserToView(t);
    if (shown)
        InvalidateBox((before | GetRenderBox(3).Record()).Record(), 5);
}

namespace {

// The rows of a film strip's teeth: 7 triangles pointing right (left side) or left.
std::vector<QPolygon> Teeth(const RECT& r, bool left)
{
    std::vector<QPolygon> rows;
    // Whole pixels only: a height of 100 gives teeth of 14, the last one from 84 to 98, and 2
    // pixels stay free at the bottom. A height below 7 gives no teeth at all.
    const LONG height = (r.bottom - r.top) / 7;
    for (int i = 0; i < 7 && height > 0; ++i) {
        const int top = static_cast<int>(r.top + i * height), bottom = top + static_cast<int>(height);
        const int middle = (top + bottom) / 2;
        QPolygon triangle;
        if (left)
            triangle << QPoint(r.left, top) << QPoint(r.left, bottom) << QPoint(r.right - 1, middle);
        else
            triangle << QPoint(r.right, top) << QPoint(r.right, bottom) << QPoint(r.left, middle);
        rows.push_back(triangle);
    }
    return rows;
}

} // namespace

void CVWVornMaterialInfoUI::OnRender(IViewerSurface* surface)
{
    if (!surface || GetAttributes(VWATTR_HIDDEN) || m_ulFlags == 0)
        return;
    // This paint brings the screen up to date, so the switched-off elements need not be reported
    // again.
    m_ulClearedBits = 0;
    tagVWVIEWPORT viewport{};
    if (FAILED(surface->GetViewport(&viewport)))
        return;
    tagVWBOX2D viewBox;
    const tagVWTRANSFO4 t = OverlayTransform(*this);
    vwTransformBox2d(&viewport.userBox, &t, &viewBox);
    vwNormalizeBox2d(&viewBox, &viewBox);
    // Rounded rather than truncated, because a transformed width of 799.9999 would otherwise
    // become 799 and shift the marks on the right.
    const LONG W = static_cast<LONG>(std::lround(viewBox.size.cx)), H = static_cast<LONG>(std::lround(viewBox.size.cy));
    auto has = [this](DWORD bit) { return (m_ulFlags & bit) != 0; };
    CVWPaintBracket bracket;
    if (bracket.Begin(surface)) {
        QPainter* painter = bracket.Painter();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(Qt::white, 0));
        for (const DWORD side : {VWMATERIAL_LEFT_TEETH, VWMATERIAL_RIGHT_TEETH}) {
            if (!has(side))
                continue;
            const auto teeth = Teeth(ElementRectOf(side, W, H), side == VWMATERIAL_LEFT_TEETH);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(128, 128, 128));
            // XOR with 128 flips the top bit of each channel, so the teeth stand out on light and
            // dark alike: 255 becomes 127 and 0 becomes 128. The outline is drawn afterwards in
            // normal mode, so that it keeps its own grey.
            painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            for (const QPolygon& tooth : teeth)
                painter->drawPolygon(tooth);
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter->setPen(QPen(QColor(85, 85, 85), 2));
            painter->setBrush(Qt::NoBrush);
            for (const QPolygon& tooth : teeth)
                painter->drawPolygon(tooth);
        }
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->setPen(QPen(QColor(153, 153, 153), 3, Qt::SolidLine, Qt::FlatCap));
        // Keeps the 3-pixel pen inside the element. For a rectangle from 10 to 40, a line centred
        // on 11 covers 10 to 12, and one centred on 38 covers 37 to 39.
        auto shrunk = [&](DWORD element) {
            RECT r = ElementRectOf(element, W, H);
            return RECT{r.left + 1, r.top + 1, r.right - 2, r.bottom - 2};
        };
        if (has(VWMATERIAL_LEFT_MARK)) {
            const RECT r = shrunk(VWMATERIAL_LEFT_MARK);
            painter->drawPolyline(QPolygon() << QPoint(r.left, r.top) << QPoint(r.left, r.bottom)
                                             << QPoint(r.right, r.bottom));
            if (has(VWMATERIAL_LEFTMOST_MARK)) {
                const RECT m = shrunk(VWMATERIAL_LEFTMOST_MARK);
                painter->drawLine(m.left, m.top, m.left, m.bottom);
            }
        }
        if (has(VWMATERIAL_RIGHT_MARK)) {
            const RECT r = shrunk(VWMATERIAL_RIGHT_MARK);
            painter->drawPolyline(QPolygon() << QPoint(r.right, r.top) << QPoint(r.right, r.bottom)
                                             << QPoint(r.left, r.bottom));
            if (has(VWMATERIAL_RIGHTMOST_MARK)) {
                const RECT m = shrunk(VWMATERIAL_RIGHTMOST_MARK);
                painter->drawLine(m.right - 2, m.top, m.right - 2, m.bottom);
            }
        }
        painter->setPen(QPen(Qt::black, 0));
        if (has(VWMATERIAL_GLOBAL_MARKER)) {
            const RECT r = ElementRectOf(VWMATERIAL_GLOBAL_MARKER, W, H);
            painter->setBrush(Colour(m_ulC));
            // The outline adds a pixel to the right and below, so one is taken off the width and
            // height.
            painter->drawEllipse(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
        }
        // Draws a filled triangle with its tip down or up. The right and bottom edges lie outside
        // a RECT, so both are pulled in by one to put the corners on its last pixels.
        auto marker = [&](DWORD element, COLORREF colour, bool down) {
            RECT r = ElementRectOf(element, W, H);
            r.right -= 1;
            r.bottom -= 1;
            const int middle = static_cast<int>((r.right - r.left) / 2 + r.left);
            QPolygon triangle;
            if (down)
                triangle << QPoint(r.left, r.top) << QPoint(middle, r.bottom) << QPoint(r.right, r.top);
            else
                triangle << QPoint(r.left, r.bottom) << QPoint(middle, r.top) << QPoint(r.right, r.bottom);
            painter->setBrush(Colour(colour));
            painter->drawPolygon(triangle);
        };
        if (has(VWMATERIAL_TOPLEFT_MARKER))
            marker(VWMATERIAL_TOPLEFT_MARKER, m_ulA, true);
        if (has(VWMATERIAL_CLIP_MARKER))
            marker(VWMATERIAL_CLIP_MARKER, m_ulB, false);
        bracket.End();
    } else {
        CVWSurfaceRenderHelper helper(false);
        if (helper.BeginRender(surface) && helper.IsOpenGL()) {
            // Saves the state groups changed below, and glPopAttrib restores them. New state set
            // in this branch must belong to one of these groups, and no return may come between
            // the two calls.
            glPushAttrib(GL_HINT_BIT | GL_VIEWPORT_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_CURRENT_BIT |
                         GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
            auto vertex = [](double x, double y) { glVertex2d(x, y); };
            auto rgb = [](COLORREF c) { glColor4ub(GetRValue(c), GetGValue(c), GetBValue(c), 255); };
            for (const DWORD side : {VWMATERIAL_LEFT_TEETH, VWMATERIAL_RIGHT_TEETH}) {
                if (!has(side))
                    continue;
                const auto teeth = Teeth(ElementRectOf(side, W, H), side == VWMATERIAL_LEFT_TEETH);
                glEnable(GL_COLOR_LOGIC_OP);
                glLogicOp(GL_XOR);
                glColor4ub(128, 128, 128, 255);
                glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
                // The first pass fills with XOR; the state set at the end of the loop body turns
                // the second into a plain grey outline of width 2.
                for (int pass = 0; pass < 2; ++pass) {
                    for (const QPolygon& tooth : teeth) {
                        glBegin(GL_TRIANGLES);
                        for (const QPoint& p : tooth)
                            vertex(p.x(), p.y());
                        glEnd();
                    }
                    glLogicOp(GL_COPY);
                    glColor4ub(85, 85, 85, 255);
                    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
                    glLineWidth(2);
                }
                glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
                glLineWidth(1);
            }
            // The logic operation may still be enabled after the teeth. With GL_COPY it writes the
            // colour unchanged.
            glLogicOp(GL_COPY);
            glColor4ub(153, 153, 153, 255);
            glEnable(GL_LINE_SMOOTH);
            glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
            glLineWidth(3);
            for (const DWORD mark : {VWMATERIAL_LEFT_MARK, VWMATERIAL_RIGHT_MARK}) {
                if (!has(mark))
                    continue;
                RECT r = ElementRectOf(mark, W, H);
                r = RECT{r.left + 1, r.top + 1, r.right - 2, r.bottom - 2};
                const bool left = mark == VWMATERIAL_LEFT_MARK;
                glBegin(GL_LINE_STRIP);
                vertex(left ? r.left : r.right, r.top);
                vertex(left ? r.left : r.right, r.bottom);
                vertex(left ? r.right : r.left, r.bottom);
                glEnd();
            }
            glLineWidth(1);
            glDisable(GL_LINE_SMOOTH);
            glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
            if (has(VWMATERIAL_GLOBAL_MARKER)) {
                const RECT r = ElementRectOf(VWMATERIAL_GLOBAL_MARKER, W, H);
                const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
                const double h = r.bottom - r.top, sx = (r.right - r.left) / h;
                for (int disk = 0; disk < 2; ++disk) {
                    // The black disk comes first and the coloured one, 1.375 smaller in radius,
                    // covers all but a ring. With a height of 11 the radii are 5.5 and 4.125. The
                    // factor sx stretches both to the width of the rectangle.
                    const double radius = disk ? h / 2 - 1.375 : h / 2;
                    if (disk)
                        rgb(m_ulC);
                    else
                        glColor4ub(0, 0, 0, 255);
                    glBegin(GL_TRIANGLE_FAN);
                    vertex(cx, cy);
                    // Runs to 16 inclusive, so the first rim point is repeated and the fan closes.
                    for (int i = 0; i <= 16; ++i) {
                        const double a = 2 * 3.14159265358979323846 * i / 16;
                        vertex(cx + sx * radius * std::cos(a), cy + radius * std::sin(a));
                    }
                    glEnd();
                }
            }
            for (const DWORD element : {VWMATERIAL_TOPLEFT_MARKER, VWMATERIAL_CLIP_MARKER}) {
                if (!has(element))
                    continue;
                RECT r = ElementRectOf(element, W, H);
                r.right -= 1;
                r.bottom -= 1;
                const double middle = (r.right - r.left) / 2 + r.left;
                const bool down = element == VWMATERIAL_TOPLEFT_MARKER;
                // The fill comes first and the black outline second, since the fill would
                // otherwise cover the inner half of the line.
                for (int pass = 0; pass < 2; ++pass) {
                    if (pass == 0)
                        rgb(down ? m_ulA : m_ulB);
                    else
                        glColor4ub(0, 0, 0, 255);
                    glPolygonMode(GL_FRONT_AND_BACK, pass ? GL_LINE : GL_FILL);
                    glBegin(GL_TRIANGLES);
                    vertex(r.left, down ? r.top : r.bottom);
                    vertex(middle, down ? r.bottom : r.top);
                    vertex(r.right, down ? r.top : r.bottom);
                    glEnd();
                }
                glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            }
            glPopAttrib();
        }
        helper.EndRender(surface);
    }
    CKQVWObject::OnRender(surface);
}
