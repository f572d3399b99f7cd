/*
 * Draws two rulers along the edges of the viewport and the guide lines that the user pulls out of
 * them. The system owns one layer, which holds both rulers and the guides as children. A press on
 * a ruler creates a guide, and the layer captures the pen and passes moves and the release to the
 * dragged child. Guide positions are kept in user coordinates, so each change of the view
 * transform lays the lines out again. A guide released over the ruler of its own direction is
 * removed. Without a viewer, or when the layer can't be placed, the system has no layer and its
 * methods do nothing.
 */
#include <glaver/alignment.h>
#include <glaver/painting.h>
#include <glaver/paths.h>
#include <glaver/state_overlays.h>

#include <corbel/coord_converter.h>
#include <kestral/tolerant_number.h>

#include <QPainter>

#include <cmath>
#include <new>

#include <platform/com.h>

namespace {

// The viewport's size in view pixels; false without a viewer.
bool ViewportSize(IUnknown* viewer, LONG* cx, LONG* cy)
{
    tagVWVIEWPORTINFO info{};
    if (!viewer || FAILED(vwGetViewportInfo(viewer, &info)))
        return false;
    *cx = info.viewport.cxPixels;
    *cy = info.viewport.cyPixels;
    return true;
}

tagVWTRANSFO4 TransformOfObject(const CKQVWObject& object)
{
    tagVWTRANSFO4 t;
    object.GetUserToView(&t);
    return t;
}

// The inverse transform can swap the corners, for example when an axis is flipped, so the box is
// normalized before its edges are read.
CVWBox2d ViewToUser(const tagVWBOX2D& view, const tagVWTRANSFO4& t)
{
    tagVWBOX2D user;
    vwTransformInverseBox2d(&view, &t, &user);
    vwNormalizeBox2d(&user, &user);
    return user;
}

// Compares through CKQDouble because tick offsets are sums of fractions and seldom meet their
// target exactly.
bool SameTicks(double a, double b)
{
    return CKQDouble(a) == CKQDouble(b);
}

} // namespace

// ---- Alignment layer ---------------------------------------------------------

BOOL CAlignmentLayer::HoldsPen()
{
    IUnknown* viewer = nullptr;
    if (FAILED(GetViewer(IID_IUnknown, reinterpret_cast<void**>(&viewer))) || !viewer)
        return FALSE;
    const BOOL held = vwPenCaptured(viewer, static_cast<IViewerLayer*>(this));
    viewer->Release();
    return held;
}

// Accepts only a direct child of a visible, unlocked layer. The pen is captured before the old
// drag is given up, so a refused capture leaves m_pDragged as it was.
BOOL CAlignmentLayer::BeginDrag(CKQVWObject* object)
{
    if (!object || m_bLocked || !m_bVisible || ChildPtrToIndex(object) < 0)
        return FALSE;
    IUnknown* viewer = nullptr;
    if (FAILED(GetViewer(IID_IUnknown, reinterpret_cast<void**>(&viewer))) || !viewer)
        return FALSE;
    const BOOL captured = vwCapturePen(viewer, static_cast<IViewerLayer*>(this), 0);
    viewer->Release();
    if (!captured)
        return FALSE;
    if (m_pDragged)
        m_pDragged->Release();
    m_pDragged = object;
    m_pDragged->AddRef(); // kept alive while it is dragged
    return TRUE;
}

// Releases the pen even when nothing was dragged and then returns null. A non-null result carries
// a reference that the caller must release.
CKQVWObject* CAlignmentLayer::EndDrag()
{
    CKQVWObject* dragged = m_pDragged;
    // Cleared before the pen is let go, so that anything run by the release finds no drag in
    // progress.
    m_pDragged = nullptr;
    IUnknown* viewer = nullptr;
    if (SUCCEEDED(GetViewer(IID_IUnknown, reinterpret_cast<void**>(&viewer))) && viewer) {
        vwReleasePen(viewer, static_cast<IViewerLayer*>(this));
        viewer->Release();
    }
    return dragged; // the drag's reference passes to the caller
}

// Sets `out` to null and returns FALSE when there is no drag; otherwise the caller gets a
// reference of its own.
BOOL CAlignmentLayer::GetDragged(CKQVWObject** out) const
{
    if (!out)
        return FALSE;
    *out = m_pDragged;
    if (m_pDragged)
        m_pDragged->AddRef();
    return m_pDragged != nullptr;
}

// The drag starts before the child sees the press, because a ruler replaces that drag with one on
// its new guide. When BeginDrag refuses, the child isn't told of the press.
BOOL CAlignmentLayer::OnPenDown(tagVWPENEVENT* event)
{
    const int index = HitChild(event->worldPoint);
    CKQVWObject* child = index >= 0 ? ChildIndexToPtr(index) : nullptr;
    if (!child)
        return FALSE;
    BOOL result = FALSE;
    if (BeginDrag(child))
        result = child->OnPenDown(event);
    child->Release();
    return result;
}

BOOL CAlignmentLayer::OnPenMove(tagVWPENEVENT* event)
{
    if (m_pDragged) {
        CKQVWObject* dragged = m_pDragged;
        // The child can end the drag during its own move, which drops the drag's reference; this
        // one keeps it alive until the call returns.
        dragged->AddRef();
        const BOOL result = dragged->OnPenMove(event);
        dragged->Release();
        return result;
    }
    return CVWLayer::OnPenMove(event);
}

BOOL CAlignmentLayer::OnPenUp(tagVWPENEVENT* event)
{
    if (!m_pDragged)
        return CVWLayer::OnPenUp(event);
    CKQVWObject* dragged = m_pDragged;
    dragged->AddRef();
    const BOOL result = dragged->OnPenUp(event);
    // The guide may have ended the drag itself (dropped on its ruler).
    if (m_pDragged == dragged) {
        if (CKQVWObject* ended = EndDrag())
            ended->Release();
    }
    dragged->Release();
    return result;
}

// ---- Rulers ------------------------------------------------------------------

CRulerUIObject::CRulerUIObject(CAlignmentSystem* system, int orientation) : m_pSystem(system), m_orientation(orientation)
{
}

// Each strip is ten view pixels thick and starts ten pixels in, which leaves the corner between
// the two rulers free. The box is empty without a viewer.
CVWBox2d CRulerUIObject::ViewBox() const
{
    LONG cx = 0, cy = 0;
    if (!ViewportSize(m_pSystem ? m_pSystem->GetViewer() : nullptr, &cx, &cy))
        return CVWBox2d();
    return m_orientation == 0 ? CVWBox2d(10, 0, cx - 10, 10) : CVWBox2d(0, 10, 10, cy - 10);
}

// The strip is fixed in view pixels, so its user box depends on the zoom: at two view pixels per
// user unit, the ten-pixel thickness is 5 user units.
CVWBox2d CRulerUIObject::GetRenderBox(DWORD)
{
    const CVWBox2d view = ViewBox();
    if (vwIsBox2dEmpty(view))
        return CVWBox2d();
    return ViewToUser(view.Record(), TransformOfObject(*this));
}

IEnumVWBOX2D* CRulerUIObject::GetRenderRgn(DWORD flags) const
{
    CListVWBOX2D* list = nullptr;
    if (FAILED(CListVWBOX2D::CreateInstance(&list)) || !list)
        return nullptr;
    const CVWBox2d box = const_cast<CRulerUIObject*>(this)->GetRenderBox(flags);
    list->AddBox(box);
    return list;
}

void CRulerUIObject::SetUserToView(const tagVWTRANSFO4& t)
{
    const bool shown = !GetAttributes(VWATTR_HIDDEN);
    // Must be read before the base class takes the new transform, since the box is converted
    // through the current one. The old and new areas are then invalidated together.
    const CVWBox2d before = shown ? GetRenderBox(3) : CVWBox2d();
    CKQVWObject::SetUserToView(t);
    if (shown)
        InvalidateBox((before | GetRenderBox(3).Record()).Record(), 5);
}

BOOL CRulerUIObject::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    const CVWBox2d box = const_cast<CRulerUIObject*>(this)->GetRenderBox(3);
    if (!vwIsBox2dEmpty(box) && box.Hit(p))
        return TRUE;
    return CKQVWObject::Hit(p);
}

// The smallest multiple of 18 user pixels that is not below `s`. For s = 50, ceil(50 / 18) = 3
// gives 54; anything up to 18 gives 18.
double CRulerUIObject::MajorStep(double s)
{
    double a = 18;
    if (s > a)
        a *= std::ceil(s / a);
    return a;
}

// Picks into how many parts a major step of `d` view units is split, keeping minor ticks more than
// 5 units apart. For d = 54, b is 10 and the answer 9, so ticks are 6 apart; for d = 18, b is 3
// and the answer 2. The candidates all divide 18, so a minor step is a whole number of user
// pixels.
int CRulerUIObject::MinorDivisor(double d)
{
    const double b = std::floor(d / 5);
    for (int n : {18, 9, 6, 3, 2, 1}) {
        if (n < b)
            return n;
    }
    return 1;
}

// Finds the ticks in view units along the ruler, walking down from the high end. Both lists come
// back empty when there is no viewport or no usable scale.
void CRulerUIObject::TickPositions(std::vector<double>* major, std::vector<double>* minor) const
{
    major->clear();
    minor->clear();
    const CVWBox2d view = ViewBox();
    if (vwIsBox2dEmpty(view))
        return;
    const tagVWTRANSFO4 t = TransformOfObject(*this);
    const bool horizontal = m_orientation == 0;
    // The extent in user pixels (view to user, then world to user).
    const KQCoordConverter converter;
    double ux = 1, uy = 1;
    converter.GetUPixelFactor(&ux, &uy);
    const double scale = std::fabs(horizontal ? t.m[0] : t.m[5]) / (horizontal ? ux : uy); // view units a user pixel
    // Written as a negation so that a NaN is turned away along with zero, which is divided by
    // below.
    if (!(scale > 0))
        return;
    const CVWBox2d user = ViewToUser(view.Record(), t);
    const double u0 = (horizontal ? user.GetLeft() : user.GetBottom()) * (horizontal ? ux : uy);
    const double u1 = (horizontal ? user.GetRight() : user.GetTop()) * (horizontal ? ux : uy);
    // Asks for major ticks at least 5 view units apart. At a scale of 0.1 that is 50 user pixels,
    // rounded up to 54, or 5.4 view units.
    const double a = MajorStep(5 / scale);
    // Rounding outward to multiples of the step ties the ticks to the user origin, so they move
    // with the picture when it is panned. The ends may lie outside the viewport.
    const double start = std::floor(u0 / a) * a, end = std::ceil(u1 / a) * a;
    // Back in view units along the ruler.
    auto toView = [&](double u) {
        tagVWPOINT2D p = horizontal ? tagVWPOINT2D{u / ux, 0} : tagVWPOINT2D{0, u / uy};
        tagVWPOINT2D v;
        vwTransformPoint2d(&p, &t, &v);
        return horizontal ? v.x : v.y;
    };
    const double v0 = toView(start), v1 = toView(end);
    const double lo = std::min(v0, v1), hi = std::max(v0, v1);
    const double d = a * scale;
    // Ticks at 10 or below would fall into the free corner. The walk goes downward, so this test
    // also ends both loops.
    auto inside = [&](double p) { return p > 10 && (horizontal ? p >= lo : p > lo); };
    for (double p = hi; inside(p); p -= d)
        major->push_back(p);
    const double e = d / MinorDivisor(d);
    // `offset` is the distance from the last major tick. Where it is zero a major tick already
    // stands, and a second XOR line there would cancel the shared pixels. With a divisor of 1
    // every position is skipped and no minor ticks result.
    double offset = 0;
    for (double p = hi; inside(p); p -= e) {
        if (!SameTicks(offset, 0))
            minor->push_back(p);
        offset += e;
        if (SameTicks(offset, d))
            offset = 0;
    }
}

// The ticks start at 1, clear of the base line at 0, because overlapping XOR lines would erase
// each other. Major ticks reach to 10, minor ones to 5.
void CRulerUIObject::Draw(QPainter* painter)
{
    LONG cx = 0, cy = 0;
    if (!ViewportSize(m_pSystem ? m_pSystem->GetViewer() : nullptr, &cx, &cy))
        return;
    painter->save();
    painter->setPen(QPen(VWColorFromCOLORREF(m_pSystem->GetColor()), 0));
    VWSetDrawMode(painter, VW_R2_XORPEN);
    const bool horizontal = m_orientation == 0;
    if (horizontal)
        painter->drawLine(10, 0, static_cast<int>(cx) - 1, 0);
    else
        painter->drawLine(0, 10, 0, static_cast<int>(cy) - 1);
    std::vector<double> major, minor;
    TickPositions(&major, &minor);
    auto tick = [&](double p, int length) {
        const int at = static_cast<int>(std::floor(p));
        if (horizontal)
            painter->drawLine(at, 1, at, length - 1);
        else
            painter->drawLine(1, at, length - 1, at);
    };
    for (double p : major)
        tick(p, 11);
    for (double p : minor)
        tick(p, 6);
    painter->restore();
}

void CRulerUIObject::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    Draw(bracket.Painter());
    // The painter is finished before the base class renders to the same surface.
    bracket.End();
    CKQVWObject::OnRender(surface);
}

// Creates a guide parallel to the ruler at the pen's position and hands it the drag that the layer
// has just begun on the ruler itself. If the guide can't take the pen, it stays where it was
// created.
BOOL CRulerUIObject::OnPenDown(tagVWPENEVENT* event)
{
    CKQVWObject::OnPenDown(event);
    const int kind = m_orientation == 0 ? VWGUIDE_HORIZONTAL : VWGUIDE_VERTICAL;
    CGuideLineUIObject* guide =
        m_pSystem->CreateGuide(kind == VWGUIDE_HORIZONTAL ? event->worldPoint.y : event->worldPoint.x, kind);
    if (!guide)
        return TRUE;
    // Needs no null check, because CreateGuide returns a guide only when the layer exists.
    CAlignmentLayer* layer = m_pSystem->GetLayer();
    if (CKQVWObject* ended = layer->EndDrag())
        ended->Release();
    if (layer->BeginDrag(guide))
        guide->OnPenDown(event);
    guide->Release();
    return TRUE;
}

// ---- Guide lines -------------------------------------------------------------

CGuideLineUIObject::CGuideLineUIObject(CAlignmentSystem* system, double position, int kind)
    : CVWLine(system->GetColor(), VW_R2_XORPEN), m_pSystem(system), m_position(position), m_kind(kind)
{
}

// Stretches the line across the whole viewport at m_position. It has to run after every change of
// the position or the transform; without a viewport the old line stays.
void CGuideLineUIObject::UpdateLine()
{
    LONG cx = 0, cy = 0;
    if (!ViewportSize(m_pSystem->GetViewer(), &cx, &cy))
        return;
    const tagVWTRANSFO4 t = TransformOfObject(*this);
    if (m_kind == VWGUIDE_HORIZONTAL) {
        const CVWBox2d box = ViewToUser(tagVWBOX2D{{0, 0}, {static_cast<double>(cx), 0}}, t);
        SetLine({box.GetLeft(), m_position}, {box.GetRight(), m_position}, 1);
    } else {
        const CVWBox2d box = ViewToUser(tagVWBOX2D{{0, 0}, {0, static_cast<double>(cy)}}, t);
        SetLine({m_position, box.GetBottom() + box.GetHeight()}, {m_position, box.GetBottom()}, 1);
    }
}

// A locked or hidden layer leaves the cursor as it was, so a guide that can't be moved doesn't
// start to offer the sizing arrows.
void CGuideLineUIObject::UpdateCursor()
{
    CAlignmentLayer* layer = m_pSystem->GetLayer();
    if (!layer || layer->IsLocked() || !layer->IsVisible())
        return;
    m_cursor = VWSystemCursor(m_kind == VWGUIDE_HORIZONTAL ? VW_IDC_SIZENS : VW_IDC_SIZEWE);
}

VWCURSOR CGuideLineUIObject::GetCursor(const tagVWPOINT2D&) const
{
    return m_cursor;
}

void CGuideLineUIObject::SetUserToView(const tagVWTRANSFO4& t)
{
    // The base class comes first, since UpdateLine reads the transform back from the object.
    CVWLine::SetUserToView(t);
    UpdateLine();
}

BOOL CGuideLineUIObject::OnPenDown(tagVWPENEVENT* event)
{
    UpdateCursor();
    CVWLine::OnPenDown(event);
    m_bDragging = TRUE;
    return TRUE;
}

// The guide follows the pen only while the layer holds it. Once the capture is lost, the layer's
// OnPenUp leads back to this guide's own OnPenUp, so the usual end of a drag applies, including
// removal over the ruler.
BOOL CGuideLineUIObject::OnPenMove(tagVWPENEVENT* event)
{
    UpdateCursor();
    CVWLine::OnPenMove(event);
    if (!m_bDragging)
        return FALSE;
    CAlignmentLayer* layer = m_pSystem->GetLayer();
    if (layer && layer->HoldsPen()) {
        m_position = m_kind == VWGUIDE_HORIZONTAL ? event->worldPoint.y : event->worldPoint.x;
        UpdateLine();
        return TRUE;
    }
    // The pen went elsewhere: the drag ends here.
    if (layer)
        layer->OnPenUp(event);
    m_cursor = VWSystemCursor(VW_IDC_ARROW);
    return FALSE;
}

// A guide pulled from a ruler and released before leaving it is discarded here as well, because
// only the release point counts.
BOOL CGuideLineUIObject::OnPenUp(tagVWPENEVENT* event)
{
    AddRef(); // a drop on the ruler removes this guide
    CVWLine::OnPenUp(event);
    // Saved before the flag is cleared; it tells the layer whether a drag really ended here.
    const BOOL result = m_bDragging;
    m_bDragging = FALSE;
    CRulerUIObject* ruler = m_pSystem->GetRuler(m_kind == VWGUIDE_HORIZONTAL ? 0 : 1);
    if (ruler && ruler->Hit(event->worldPoint))
        m_pSystem->RemoveGuide(this);
    Release();
    return result;
}

// ---- The system --------------------------------------------------------------

CAlignmentSystem::CAlignmentSystem(IViewer* viewer) : m_pViewer(viewer)
{
    if (!viewer)
        return; // inert
    m_pLayer = new CAlignmentLayer(viewer);
    // The system keeps the creation references of both rulers beside those of the layer, so they
    // survive RemoveAllChildren and can be appended again.
    m_pHRuler = new CRulerUIObject(this, 0);
    m_pVRuler = new CRulerUIObject(this, 1);
    m_pLayer->AppendChild(m_pHRuler);
    m_pLayer->AppendChild(m_pVRuler);
    IViewerAlwaysOnTop* top = nullptr;
    HRESULT hr = viewer->QueryInterface(IID_IViewerAlwaysOnTop, reinterpret_cast<void**>(&top));
    if (SUCCEEDED(hr) && top) {
        // The index is 0 for an empty list and 1 for any other, so it never lies beyond the end.
        ULONG count = 0;
        top->GetAlwaysOnTopCount(&count);
        // Directly above the tools layer.
        hr = top->InsertAlwaysOnTop(count < 2 ? count : 1, static_cast<IViewerLayer*>(m_pLayer));
        top->Release();
    } else if (SUCCEEDED(hr)) {
        // Success without an interface counts as a failure, so that the cleanup below runs for it
        // too.
        hr = E_NOINTERFACE;
    }
    // Undoes everything and clears the pointers, which leaves the same inert state as a null
    // viewer. Other methods test m_pLayer for this.
    if (FAILED(hr)) {
        m_pLayer->RemoveAllChildren();
        m_pHRuler->Release();
        m_pVRuler->Release();
        viewer->RemoveLayer(static_cast<IViewerLayer*>(m_pLayer));
        m_pLayer->Release();
        m_pLayer = nullptr;
        m_pHRuler = m_pVRuler = nullptr;
    }
}

CAlignmentSystem::~CAlignmentSystem()
{
    // The drag ends first, while the layer can still reach the viewer to let go of the pen.
    if (m_pLayer) {
        if (CKQVWObject* ended = m_pLayer->EndDrag())
            ended->Release();
        m_pViewer->RemoveLayer(static_cast<IViewerLayer*>(m_pLayer));
        m_pLayer->RemoveAllChildren();
        m_pLayer->Release();
    }
    if (m_pHRuler)
        m_pHRuler->Release();
    if (m_pVRuler)
        m_pVRuler->Release();
}

BOOL CAlignmentSystem::IsA(REFGUID classId) const
{
    return classId == CLSID_CAlignmentSystem || CKQVWObject::IsA(classId);
}

CVWBox2d CAlignmentSystem::GetRenderBox(DWORD flags)
{
    return m_pLayer ? m_pLayer->GetRenderBox(flags) : CVWBox2d();
}

// `position` is a user coordinate: y for a horizontal guide, x for a vertical one. Returns null
// for an unknown kind or without a layer.
CGuideLineUIObject* CAlignmentSystem::CreateGuide(double position, int kind)
{
    if (!m_pLayer || (kind != VWGUIDE_HORIZONTAL && kind != VWGUIDE_VERTICAL))
        return nullptr;
    auto* guide = new (std::nothrow) CGuideLineUIObject(this, position, kind);
    if (!guide)
        return nullptr;
    // The guide enters its list only after the layer has taken it, so both hold the same guides.
    if (!m_pLayer->AppendChild(guide)) {
        guide->Release();
        return nullptr;
    }
    (kind == VWGUIDE_HORIZONTAL ? m_hGuides : m_vGuides).Add(guide);
    guide->UpdateLine();
    m_pLayer->InvalidateBox(guide->GetRenderBox(3).Record(), 1);
    return guide; // the creation reference is the caller's
}

// TRUE means that the guide was being dragged, not that it was removed: an idle guide is removed
// with FALSE. The caller must hold a reference, because the guide is still used after it has left
// the list.
BOOL CAlignmentSystem::RemoveGuide(CGuideLineUIObject* guide)
{
    if (!guide || !m_pLayer)
        return FALSE;
    auto& list = guide->GetKind() == VWGUIDE_HORIZONTAL ? m_hGuides : m_vGuides;
    const int at = list.Find(guide);
    if (at < 0)
        return FALSE;
    list.RemoveAt(at);
    const int index = m_pLayer->ChildPtrToIndex(guide);
    CKQVWObject* removed = index >= 0 ? m_pLayer->RemoveChild(index) : nullptr;
    CKQVWObject* dragged = nullptr;
    // Only the pointer is compared, so the reference from GetDragged can be dropped at once.
    const bool wasDragged = m_pLayer->GetDragged(&dragged) && dragged == guide;
    if (dragged)
        dragged->Release();
    if (wasDragged) {
        if (CKQVWObject* ended = m_pLayer->EndDrag())
            ended->Release();
    }
    m_pLayer->InvalidateBox(guide->GetRenderBox(3).Record(), 1);
    if (removed)
        removed->Release();
    return wasDragged ? TRUE : FALSE;
}

void CAlignmentSystem::RemoveAllGuides()
{
    if (!m_pLayer)
        return;
    // Taken while the guides are still children, so that the area they covered is repainted after
    // they are gone.
    const CVWBox2d before = m_pLayer->GetRenderBox(3);
    if (CKQVWObject* ended = m_pLayer->EndDrag())
        ended->Release();
    m_hGuides.RemoveAll();
    m_vGuides.RemoveAll();
    m_pLayer->RemoveAllChildren();
    m_pLayer->AppendChild(m_pHRuler);
    m_pLayer->AppendChild(m_pVRuler);
    m_pLayer->InvalidateBox(before.Record(), 1);
}

// Only the guides hold a copy of the colour; the rulers ask the system for it each time they draw.
void CAlignmentSystem::SetColor(COLORREF colour)
{
    m_color = colour;
    for (int i = 0; i < m_hGuides.GetSize(); ++i)
        m_hGuides[i]->SetColor(colour);
    for (int i = 0; i < m_vGuides.GetSize(); ++i)
        m_vGuides[i]->SetColor(colour);
}

void CAlignmentSystem::Show(BOOL visible)
{
    if (!m_pLayer)
        return;
    // The layer's own flag is set as well as the object's visibility, because drags and cursor
    // changes depend on it.
    m_pLayer->SetVisible(visible);
    VWShowObject(m_pLayer, visible, 1);
}

// A locked layer refuses every drag, and with it the press on a ruler, so the user can neither
// move guides nor add them. CreateGuide itself does not check the lock.
void CAlignmentSystem::Lock(BOOL locked)
{
    if (m_pLayer)
        m_pLayer->SetLocked(locked);
}

void CAlignmentSystem::InvalidateAllGuides(ULONG flags)
{
    for (auto* list : {&m_hGuides, &m_vGuides}) {
        for (int i = 0; i < list->GetSize(); ++i)
            InvalidateBox((*list)[i]->GetRenderBox(3).Record(), flags);
    }
}

// Fills the record with the positions in user coordinates; any kind but horizontal means vertical.
// The array comes from CoTaskMemAlloc and passes to the caller, who frees it with CoTaskMemFree.
// When memory runs out, the record holds a null array and a count of 0.
HRESULT CAlignmentSystem::GetGuidePositions(int kind, LONG snap, tagVWGUIDELINESINFO* record) const
{
    if (!record)
        return E_POINTER;
    record->size = sizeof(tagVWGUIDELINESINFO);
    record->kind = kind == VWGUIDE_HORIZONTAL ? VWINFO_GUIDELINES1 : VWINFO_GUIDELINES2;
    record->flag = static_cast<DWORD>(snap);
    record->positions = nullptr;
    record->count = 0;
    const auto& list = kind == VWGUIDE_HORIZONTAL ? m_hGuides : m_vGuides;
    // Never a null array, even for no guides.
    const size_t count = static_cast<size_t>(list.GetSize());
    auto* positions = static_cast<double*>(CoTaskMemAlloc((count ? count : 1) * sizeof(double)));
    if (!positions)
        return E_OUTOFMEMORY;
    for (int i = 0; i < list.GetSize(); ++i)
        positions[i] = list[i]->GetPosition();
    record->positions = positions;
    record->count = static_cast<DWORD>(count);
    return S_OK;
}

// Leaves the record untouched when no alignment system is found under `root`, so the caller should
// set it up beforehand.
void VWFillGuideLines(CKQVWObject* root, int kind, LONG snap, tagVWGUIDELINESINFO* record)
{
    if (!record)
        return;
    CKQVWObject* found = root ? VWFindDescendant(root, CLSID_CAlignmentSystem, -1) : nullptr;
    if (auto* system = dynamic_cast<CAlignmentSystem*>(found))
        system->GetGuidePositions(kind, snap, record);
    if (found)
        found->Release();
}
