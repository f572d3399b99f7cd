#include <glaver/painting.h>
#include <glaver/rubber_frames.h>

#include <GL/gl.h>
#include <QPainter>

#include <cmath>

namespace {

constexpr DWORD kHandleOrder[] = {VWHANDLE_LOWERLEFT, VWHANDLE_UPPERLEFT, VWHANDLE_UPPERRIGHT, VWHANDLE_LOWERRIGHT,
                                  VWHANDLE_LEFT,      VWHANDLE_TOP,       VWHANDLE_RIGHT,      VWHANDLE_BOTTOM};

// The handle at each of the kit's reference points 1 to 8.
constexpr DWORD kKitHandles[] = {VWHANDLE_RIGHT,      VWHANDLE_UPPERRIGHT, VWHANDLE_TOP,        VWHANDLE_UPPERLEFT,
                                 VWHANDLE_LEFT,       VWHANDLE_LOWERLEFT,  VWHANDLE_BOTTOM,     VWHANDLE_LOWERRIGHT};

// A handle's place in a frame of size (w, h), y up.
tagVWPOINT2D HandlePlace(DWORD id, double w, double h)
{
    switch (id) {
    case VWHANDLE_LOWERLEFT: return {0, 0};
    case VWHANDLE_UPPERLEFT: return {0, h};
    case VWHANDLE_UPPERRIGHT: return {w, h};
    case VWHANDLE_LOWERRIGHT: return {w, 0};
    case VWHANDLE_LEFT: return {0, h / 2};
    case VWHANDLE_TOP: return {w / 2, h};
    case VWHANDLE_RIGHT: return {w, h / 2};
    default: return {w / 2, 0};
    }
}

// Moves a child, found by id, to a place in its parent.
void PlaceChild(CKQVWObject& parent, DWORD id, const tagVWPOINT2D& p)
{
    if (CKQVWObject* child = parent.ChildIdToPtr(id)) {
        child->SetPos(p);
        child->Release();
    }
}

bool HasArea(double w, double h)
{
    return std::isfinite(w) && std::isfinite(h) && std::fabs(w) > 1e-7 && std::fabs(h) > 1e-7;
}

} // namespace

// ---- Rubber frame ------------------------------------------------------------

CKQVWRubberFrame::CKQVWRubberFrame(DWORD handles) : CKQVWFrame(VW_RUBBERFRAME_COLOR, VW_R2_COPYPEN)
{
    for (DWORD id : kHandleOrder) {
        auto* handle = new CVWHandle();
        handle->SetId(id);
        AppendChild(handle);
        handle->Release(); // the frame holds the only reference
    }
    SetHandles(handles, 0);
}

BOOL CKQVWRubberFrame::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWRubberFrame || CKQVWFrame::IsA(classId);
}

void CKQVWRubberFrame::SetHandles(DWORD handles, ULONG flags)
{
    bool changed = false;
    for (DWORD id : kHandleOrder) {
        CKQVWObject* handle = ChildIdToPtr(id);
        if (!handle)
            continue;
        changed |= handle->SetAttributes(VWATTR_HIDDEN, (handles & id) ? 0 : 1) != 0;
        handle->Release();
    }
    if (changed && (flags & 3))
        InvalidateBox(GetRenderBox(3).Record(), flags);
}

void CKQVWRubberFrame::SetSize(const tagVWSIZE2D& size)
{
    CKQVWFrame::SetSize(size);
    for (DWORD id : kHandleOrder)
        PlaceChild(*this, id, HandlePlace(id, size.cx, size.cy));
}

BOOL CKQVWRubberFrame::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    if (GetBox().Hit(p))
        return TRUE;
    return CKQVWFrame::Hit(p);
}

// ---- Translate-scale-rotate frame --------------------------------------------

LONG CVWTSRRubberFrame::s_lNbUsers = 0;
CVWBox2d CVWTSRRubberFrame::s_vwHandleBox(0, 0, 7, 7);

CVWTSRRubberFrame::CVWTSRRubberFrame(DWORD handles) : CVWRubberFrame(handles)
{
    m_pPivot = new CVWPivot();
    m_pPivot->SetId(VWHANDLE_PIVOT);
    AppendChild(m_pPivot); // the frame keeps the creation reference besides the child link
    m_pPivot->SetAttributes(VWATTR_HIDDEN, (handles & VWHANDLE_PIVOT) ? 0 : 1);
    if (s_lNbUsers++ == 0) {
        CVWHandle handle;
        const SIZE size = handle.GetBitmapSize();
        if (size.cx > 0 && size.cy > 0)
            s_vwHandleBox = CVWBox2d(0, 0, size.cx, size.cy);
    }
}

CVWTSRRubberFrame::~CVWTSRRubberFrame()
{
    --s_lNbUsers;
    if (m_pPivot)
        m_pPivot->Release();
}

BOOL CVWTSRRubberFrame::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWTSRRubberFrame || CVWRubberFrame::IsA(classId);
}

BOOL CVWTSRRubberFrame::SetRaskRect(const RaskRect2f& rect)
{
    const RaskExtent2 extent = rect.GetBounds();
    if (extent.IsEmpty() || !HasArea(extent.MaxX() - extent.MinX(), extent.MaxY() - extent.MinY()))
        return FALSE;
    m_rect = rect;
    SetPos({extent.MinX(), extent.MinY()});
    CKQVWRubberFrame::SetSize({extent.MaxX() - extent.MinX(), extent.MaxY() - extent.MinY()});
    for (int point = 1; point <= 8; ++point) {
        const RaskPoint2 r = m_rect.GetReferencePoint(point);
        PlaceChild(*this, kKitHandles[point - 1], {r.x - extent.MinX(), r.y - extent.MinY()});
    }
    return TRUE;
}

void CVWTSRRubberFrame::SetRaskPivot(const RaskPoint2f& pivot)
{
    if (&pivot != &m_pivot)
        m_pivot = pivot;
    const RaskExtent2 extent = m_rect.GetBounds();
    m_pPivot->SetPivot({m_pivot.x - extent.MinX(), m_pivot.y - extent.MinY()}, FALSE);
}

CVWBox2d CVWTSRRubberFrame::GetPivotBox(DWORD flags) const
{
    CVWBox2d box = m_pPivot->GetRenderBox(flags);
    const CVWPoint2d pos = GetPos();
    return box.Translate(pos.x(), pos.y());
}

void CVWTSRRubberFrame::SetSize(const tagVWSIZE2D& size)
{
    const CVWSize2d old = GetSize();
    if (!HasArea(old.cx(), old.cy()) || !HasArea(size.cx, size.cy))
        return;
    const double sx = size.cx / old.cx(), sy = size.cy / old.cy();
    const CVWPoint2d pos = GetPos();
    RaskRect2f scaled = m_rect;
    scaled.ScaleAbout(sx, sy, RaskPoint2(static_cast<float>(pos.x()), static_cast<float>(pos.y())));
    // The pivot is scaled about the user-space origin; callers that keep it in
    // its place in the rectangle set it again.
    const RaskPoint2f pivot{static_cast<float>(m_pivot.x * sx), static_cast<float>(m_pivot.y * sy)};
    SetRaskRect(scaled);
    SetRaskPivot(pivot);
}

tagVWSIZE2D CVWTSRRubberFrame::HandleSize() const
{
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    const double sx = std::fabs(t.m[0]), sy = std::fabs(t.m[5]);
    const tagVWSIZE2D pixels = s_vwHandleBox.Record().size;
    return {sx > 0 ? pixels.cx / sx : pixels.cx, sy > 0 ? pixels.cy / sy : pixels.cy};
}

CVWBox2d CVWTSRRubberFrame::GetRenderBox(DWORD flags)
{
    const tagVWSIZE2D h = HandleSize();
    const RaskExtent2 e = m_rect.GetBounds();
    CVWBox2d box(e.MinX() - h.cx / 2, e.MinY() - h.cy / 2, e.MaxX() - e.MinX() + h.cx, e.MaxY() - e.MinY() + h.cy);
    const CVWBox2d pivot = GetPivotBox(flags);
    if (!vwIsBox2dEmpty(pivot))
        box.Union(pivot.Record());
    return box;
}

IEnumVWBOX2D* CVWTSRRubberFrame::GetRenderRgn(DWORD flags) const
{
    CEnumVWBOX2D* region = nullptr;
    if (FAILED(CEnumVWBOX2D::CreateInstance(&region)) || !region)
        return nullptr;
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    region->SetPixelsPerUnit({t.m[0], t.m[5]});
    const CVWBox2d box = const_cast<CVWTSRRubberFrame*>(this)->GetRenderBox(flags);
    region->AddBox(box);
    return region;
}

BOOL CVWTSRRubberFrame::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    const RaskExtent2 point(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.x),
                            static_cast<float>(p.y));
    if (m_rect.Hit(point, RaskGC(), 1))
        return TRUE;
    return CKQVWObject::Hit(p);
}

void CVWTSRRubberFrame::OnRender(IViewerSurface* surface)
{
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    auto corner = [&](int point) {
        const RaskPoint2 r = m_rect.GetReferencePoint(point);
        const tagVWPOINT2D user{r.x, r.y};
        tagVWPOINT2D view;
        vwTransformPoint2d(&user, &t, &view);
        return view;
    };
    const COLORREF colour = GetColor();
    CVWPaintBracket bracket;
    if (bracket.Begin(surface)) {
        QPainter* painter = bracket.Painter();
        painter->setPen(QPen(VWColorFromCOLORREF(colour), 0));
        painter->setBrush(Qt::NoBrush);
        VWSetDrawMode(painter, GetDrawMode());
        QPolygon outline;
        for (int point : {2, 4, 6, 8, 2}) {
            const tagVWPOINT2D v = corner(point);
            outline << QPoint(static_cast<int>(std::floor(v.x + 0.5)), static_cast<int>(std::floor(v.y + 0.5)));
        }
        painter->drawPolyline(outline);
        bracket.End();
    } else {
        CVWSurfaceRenderHelper helper(false);
        if (helper.BeginRender(surface) && helper.IsOpenGL()) {
            glColor4ub(GetRValue(colour), GetGValue(colour), GetBValue(colour), 255);
            glBegin(GL_LINE_LOOP);
            for (int point : {2, 4, 6, 8}) {
                const tagVWPOINT2D v = corner(point);
                glVertex2d(v.x, v.y);
            }
            glEnd();
        }
        helper.EndRender(surface);
    }
    CKQVWObject::OnRender(surface);
}

// ---- Containers --------------------------------------------------------------

BOOL CVWRubberFrameClient::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWRubberFrameClient || CKQVWObject::IsA(classId);
}

namespace {

void AddClient(CKQVWObject& container)
{
    auto* client = new CVWRubberFrameClient();
    client->SetAttachments(15);
    client->SetBox(container.GetThisBox().Record());
    container.InsertChild(0, client);
    client->Release();
}

} // namespace

CVWRubberFrames::CVWRubberFrames()
{
    AddClient(*this);
}

BOOL CVWRubberFrames::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWRubberFrames || CKQVWObject::IsA(classId);
}

CVWTSRRubberFrames::CVWTSRRubberFrames()
{
    m_dwSurfaceMask = 0;
    AddClient(*this);
}

BOOL CVWTSRRubberFrames::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWTSRRubberFrames || CKQVWObject::IsA(classId);
}

CVWBox2d CVWTSRRubberFrames::GetRenderBox(DWORD flags)
{
    CVWBox2d box = GetBox();
    CKQVWObject* client = GetClient();
    if (!client)
        return box;
    CKQVWObject* first = client->ChildIndexToPtr(0);
    client->Release();
    if (auto* frame = dynamic_cast<CVWTSRRubberFrame*>(first)) {
        tagVWTRANSFO4 t;
        frame->GetUserToView(&t);
        const double sx = std::fabs(t.m[0]), sy = std::fabs(t.m[5]);
        const tagVWSIZE2D pixels = CVWTSRRubberFrame::s_vwHandleBox.Record().size;
        CVWBox2d grip(0, 0, sx > 0 ? pixels.cx / sx : pixels.cx, sy > 0 ? pixels.cy / sy : pixels.cy);
        const CVWBox2d pivot = frame->GetPivotBox(flags);
        grip.Union(CVWBox2d(0, 0, pivot.Record().size.cx, pivot.Record().size.cy).Record());
        const double gw = grip.Record().size.cx, gh = grip.Record().size.cy;
        box = CVWBox2d(box.GetLeft() - gw / 2, box.GetBottom() - gh / 2, box.Record().size.cx + gw,
                       box.Record().size.cy + gh);
    }
    if (first)
        first->Release();
    return box;
}

IEnumVWBOX2D* CVWTSRRubberFrames::GetRenderRgn(DWORD flags) const
{
    CEnumVWBOX2D* region = nullptr;
    if (FAILED(CEnumVWBOX2D::CreateInstance(&region)) || !region)
        return nullptr;
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    region->SetPixelsPerUnit({t.m[0], t.m[5]});
    const CVWBox2d box = const_cast<CVWTSRRubberFrames*>(this)->GetRenderBox(flags);
    region->AddBox(box);
    return region;
}
