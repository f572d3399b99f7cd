/*
 * Holds the viewer's line objects: a path, a polyline that grows sample by sample, and a pivot
 * marker of fixed pixel size. The path flattens its curves to pixels on demand and keeps the
 * result while only its position or the view's shift changes, moving it when drawn. Each object
 * reports its area in user units, and a change invalidates that area. They draw through
 * CVWPaintBracket, and the pivot turns to OpenGL when the bracket cannot begin.
 */
#include <glaver/painting.h>
#include <glaver/paths.h>

#include <pendra/ole_exception.h>

#include <GL/gl.h>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kPathEps = 1e-7;

CEnumVWBOX2D* NewRegion()
{
    CEnumVWBOX2D* region = nullptr;
    // Throws instead of returning null, so a constructor either has its region or fails. The
    // caller owns the reference.
    const HRESULT hr = CEnumVWBOX2D::CreateInstance(&region);
    if (FAILED(hr) || !region)
        AfxThrowOleException(FAILED(hr) ? hr : E_OUTOFMEMORY);
    return region;
}

RaskTransfo4 ToRask(const tagVWTRANSFO4& t)
{
    double values[16];
    std::copy(t.m, t.m + 16, values);
    return RaskTransfo4(values);
}

// The region's copy moved by `offset`, with the children's region added.
IEnumVWBOX2D* CopyRegion(CEnumVWBOX2D* region, const tagVWSIZE2D& offset)
{
    // A clone, since callers move it and add to it while the object's own region must stay as
    // sampled. Null means that none could be made; otherwise the caller releases it.
    IEnumVWBOX2D* copy = nullptr;
    if (!region || FAILED(region->Clone(&copy)) || !copy)
        return nullptr;
    copy->Offset(&offset);
    return copy;
}

QPoint ToQPoint(const POINT& p)
{
    return QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
}

} // namespace

void VWSetDrawMode(QPainter* painter, int mode)
{
    // VW_R2_NOT inverts the pixels whatever the pen's colour, so drawing the same line twice
    // brings the picture back. Modes without a case of their own draw normally.
    switch (mode) {
    case VW_R2_NOT: painter->setCompositionMode(QPainter::RasterOp_NotDestination); break;
    case VW_R2_XORPEN: painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: painter->setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
}

// ---- CVWPath -----------------------------------------------------------------

CVWPath::CVWPath() : m_pRegion(NewRegion())
{
    // SetUserToView compares against this matrix, so it needs values before the first sampling.
    vwLoadIdentityMatrix(&m_sampling);
}

CVWPath::~CVWPath()
{
    if (m_pRegion)
        m_pRegion->Release();
}

BOOL CVWPath::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWPath || CKQVWObject::IsA(classId);
}

void CVWPath::InvalidateChange(IEnumVWBOX2D* old, ULONG flags)
{
    // Takes over the reference to the old region and releases it; null means that no redraw was
    // asked for. Call it after the change, as it fetches the new region itself.
    if (!old)
        return;
    IEnumVWBOX2D* now = GetRenderRgn(3);
    if (now) {
        old->AddRgn(now);
        now->Release();
    }
    InvalidateRgn(old, flags);
    old->Release();
}

void CVWPath::SetPath(const RaskPath2f& path, ULONG flags)
{
    IEnumVWBOX2D* old = (flags & 3) ? GetRenderRgn(3) : nullptr;
    m_path = path;
    // Anchors the path at the object's present position, so it is drawn where its coordinates say;
    // only later moves shift it.
    m_origin = GetPos().Record();
    m_bResample = true;
    InvalidateChange(old, flags);
}

void CVWPath::Translate(const tagVWSIZE2D& size, ULONG flags)
{
    if (std::fabs(size.cx) <= kPathEps && std::fabs(size.cy) <= kPathEps)
        return;
    IEnumVWBOX2D* old = (flags & 3) ? GetRenderRgn(3) : nullptr;
    // The path is drawn shifted by position minus origin, so moving the origin back moves the path
    // forward. With both at 10 the shift is 0; after a translation by 5 the origin is 5 and the
    // shift 5. The samples stay valid.
    m_origin.x -= size.cx;
    m_origin.y -= size.cy;
    InvalidateChange(old, flags);
}

void CVWPath::SetModelTransform(const RaskTransfo4& transform, ULONG flags)
{
    if (transform == m_model)
        return;
    IEnumVWBOX2D* old = (flags & 3) ? GetRenderRgn(3) : nullptr;
    m_model = transform;
    m_bResample = true;
    InvalidateChange(old, flags);
}

void CVWPath::SetUserToView(const tagVWTRANSFO4& t)
{
    // Only the scaling and rotation terms make the samples stale. A mere shift is kept as sampled
    // minus new: 100 at sampling and 130 now give -30, which OnRender subtracts to move the line
    // by 30.
    if (t.m[0] != m_sampling.m[0] || t.m[1] != m_sampling.m[1] || t.m[4] != m_sampling.m[4] ||
        t.m[5] != m_sampling.m[5]) {
        m_bResample = true;
    } else {
        m_bTranslateOnly = true;
        m_viewOffset[0] = m_sampling.m[12] - t.m[12];
        m_viewOffset[1] = m_sampling.m[13] - t.m[13];
    }
    CKQVWObject::SetUserToView(t);
}

void CVWPath::_UpdateSample() const
{
    if (!m_bResample)
        return;
    tagVWTRANSFO4 current;
    GetUserToView(&current);
    // An empty path is handled apart, since the bounds below need at least one point.
    if (m_path.GetNumPoints() == 0) {
        m_pRegion->RemoveAllBoxes();
        m_pRegion->SetPixelsPerUnit({current.m[0], current.m[5]});
        m_points.clear();
        m_counts.clear();
        m_bResample = false;
        return;
    }
    // From here on, shifts of the view are measured against this transform, so the earlier offset
    // is dropped.
    m_sampling = current;
    m_bTranslateOnly = false;
    m_viewOffset[0] = m_viewOffset[1] = 0;
    // Flattening through the model and view transforms together gives pixels, which makes the
    // tolerance half a pixel.
    RaskGC gc;
    gc.tolerance = 0.5;
    gc.transform = m_model;
    gc.transform.PostMultiply(ToRask(m_sampling));
    gc.markPolylineEnd = true;
    RaskPoint2fArray flat;
    RaskPointTagArray tags;
    flat.reserve(m_path.GetNumPoints() * 2);
    tags.reserve(m_path.GetNumPoints() * 2);
    m_path.Flatten(flat, tags, gc);

    m_pRegion->RemoveAllBoxes();
    m_pRegion->SetPixelsPerUnit({m_sampling.m[0], m_sampling.m[5]});
    m_points.assign(flat.size(), POINT{0, 0});
    // Each entry says how many points one run has. The first run fills the entry made here and
    // later ones are appended: end marks at 2 and 6 of seven points give 3 and 4. Without a mark,
    // the single entry takes all the points.
    m_counts.assign(1, 0);
    LONG minX = std::numeric_limits<LONG>::max(), minY = minX;
    LONG maxX = std::numeric_limits<LONG>::min(), maxY = maxX;
    LONG running = 0;
    bool firstCount = true;
    for (size_t i = 0; i < flat.size(); ++i) {
        const POINT p{static_cast<LONG>(std::floor(flat[i].x + 0.5)), static_cast<LONG>(std::floor(flat[i].y + 0.5))};
        m_points[i] = p;
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
        ++running;
        if (i > 0 && tags[i] == RASK_TAG_POLYLINE_END) {
            if (firstCount)
                m_counts[0] = running;
            else
                m_counts.push_back(running);
            firstCount = false;
            running = 0;
        }
    }
    if (firstCount)
        m_counts[0] = running;
    // One pixel is added all round: columns 10 to 20 give a box that starts at 9, is 12 wide and
    // ends at 21.
    tagVWBOX2D pixels{{static_cast<double>(minX - 1), static_cast<double>(minY - 1)},
                      {static_cast<double>(maxX - minX + 2), static_cast<double>(maxY - minY + 2)}};
    vwNormalizeBox2d(&pixels, &pixels);
    tagVWBOX2D user;
    // The region is kept in user units, so the box is mapped back with the very transform that
    // made the pixels. A flipped axis would leave negative sizes, hence the normalizing.
    vwTransformInverseBox2d(&pixels, &m_sampling, &user);
    vwNormalizeBox2d(&user, &user);
    m_pRegion->Union(&user);
    m_bResample = false;
}

CVWBox2d CVWPath::GetRenderBox(DWORD flags)
{
    _UpdateSample();
    CVWBox2d box;
    tagVWBOX2D bounds{};
    if (SUCCEEDED(m_pRegion->GetBoundingBox(&bounds)) && !vwIsBox2dEmpty(&bounds)) {
        box = bounds;
        // The region was sampled with the path at its origin, so the shift since then is added
        // here, as in GetRenderRgn.
        const CVWPoint2d pos = GetPos();
        box.Translate(pos.x() - m_origin.x, pos.y() - m_origin.y);
    }
    return box.Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CVWPath::GetRenderRgn(DWORD flags) const
{
    _UpdateSample();
    const CVWPoint2d pos = GetPos();
    IEnumVWBOX2D* copy = CopyRegion(m_pRegion, {pos.x() - m_origin.x, pos.y() - m_origin.y});
    if (!copy)
        return nullptr;
    // The children's region is added after the copy was moved, so the path's own shift does not
    // reach it.
    if (IEnumVWBOX2D* children = CKQVWObject::GetRenderRgn(flags)) {
        copy->AddRgn(children);
        children->Release();
    }
    return copy;
}

void CVWPath::DrawPath(QPainter* painter) const
{
    size_t start = 0;
    // Runs are drawn one by one, so no line joins the end of one to the start of the next. A count
    // of zero, or one that reaches past the points, ends the drawing.
    for (LONG count : m_counts) {
        if (count <= 0 || start + static_cast<size_t>(count) > m_points.size())
            break;
        QPolygon line;
        for (size_t i = start; i < start + static_cast<size_t>(count); ++i)
            line << ToQPoint(m_points[i]);
        painter->drawPolyline(line);
        start += static_cast<size_t>(count);
    }
}

void CVWPath::DrawPathEx(QPainter* painter) const
{
    // Keeps the changes of pen, brush and mode away from the caller's use of the painter.
    painter->save();
    painter->setPen(QPen(Qt::white, 0));
    painter->setBrush(Qt::NoBrush);
    VWSetDrawMode(painter, VW_R2_NOT);
    DrawPath(painter);
    painter->restore();
}

void CVWPath::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    _UpdateSample();
    if (m_points.size() > 1) {
        const tagVWPOINT2D pos = GetPos().Record();
        tagVWPOINT2D p, q;
        // The kept pixels move from the origin to the position. With scale 3, origin x 10,
        // position x 12 and the view shifted by 30 since sampling, p is 36 + 30 = 66 and q is 30.
        // The line moves by 36: 6 for the position and 30 for the view.
        vwTransformPoint2d(&pos, &m_sampling, &p);
        if (m_bTranslateOnly) {
            p.x -= m_viewOffset[0];
            p.y -= m_viewOffset[1];
        }
        vwTransformPoint2d(&m_origin, &m_sampling, &q);
        POINT pp, qq;
        vwPoint2dToPOINT(&p, &pp);
        vwPoint2dToPOINT(&q, &qq);
        QPainter* painter = bracket.Painter();
        painter->translate(pp.x - qq.x, pp.y - qq.y);
        DrawPathEx(painter);
        painter->translate(qq.x - pp.x, qq.y - pp.y);
    }
    bracket.End();
    CKQVWObject::OnRender(surface);
}

// ---- CVWPolyline -------------------------------------------------------------

CVWPolyline::CVWPolyline() : m_pRegion(NewRegion()) {}

CVWPolyline::~CVWPolyline()
{
    if (m_pRegion)
        m_pRegion->Release();
}

BOOL CVWPolyline::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWPolyline || CKQVWObject::IsA(classId);
}

CVWBox2d CVWPolyline::SampleBox(const POINT& pixel) const
{
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    const double x = pixel.x, y = pixel.y;
    // Pixel 7 gives a box from floor(6.5) = 6, one pixel wide. In user units it then grows by half
    // the sample size on each side, since OnRender takes the pen's width from that size.
    tagVWBOX2D box{{std::floor(x - 0.5 + kPathEps), std::floor(y - 0.5 + kPathEps)},
                   {std::ceil(0.5 - kPathEps), std::ceil(0.5 - kPathEps)}};
    tagVWBOX2D user;
    vwTransformInverseBox2d(&box, &t, &user);
    vwNormalizeBox2d(&user, &user);
    return CVWBox2d(user.pos.x - m_sampleSize.cx / 2, user.pos.y - m_sampleSize.cy / 2,
                    user.size.cx + m_sampleSize.cx, user.size.cy + m_sampleSize.cy);
}

void CVWPolyline::AddSample(const tagVWPOINT2D& p, ULONG flags)
{
    const RaskPoint2f point{static_cast<float>(p.x), static_cast<float>(p.y)};
    // The path keeps the sample in user units, while m_points keeps it as a pixel of the present
    // view; OnRender draws from the latter.
    if (m_path.GetNumPoints() == 0)
        m_path.Moveto(point);
    else
        m_path.Lineto(point);
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    tagVWPOINT2D view;
    vwTransformPoint2d(&p, &t, &view);
    POINT pixel;
    vwPoint2dToPOINT(&view, &pixel);
    m_points.push_back(pixel);
    CVWBox2d box = SampleBox(pixel);
    // The new pixel is already in m_points, so the previous one is second from the end. A box
    // around both also covers the line between them.
    if (m_points.size() >= 2)
        box.Union(SampleBox(m_points[m_points.size() - 2]).Record());
    m_pRegion->SetPixelsPerUnit({t.m[0], t.m[5]});
    m_pRegion->Union(box);
    if (flags & 3)
        InvalidateBox(box.Record(), flags);
}

CVWBox2d CVWPolyline::GetRenderBox(DWORD flags)
{
    CVWBox2d box;
    tagVWBOX2D bounds{};
    if (SUCCEEDED(m_pRegion->GetBoundingBox(&bounds)) && !vwIsBox2dEmpty(&bounds))
        box = bounds;
    return box.Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CVWPolyline::GetRenderRgn(DWORD flags) const
{
    // AddSample builds the region in place, so the copy needs no shift.
    IEnumVWBOX2D* copy = CopyRegion(m_pRegion, {0, 0});
    if (!copy)
        return nullptr;
    if (IEnumVWBOX2D* children = CKQVWObject::GetRenderRgn(flags)) {
        copy->AddRgn(children);
        children->Release();
    }
    return copy;
}

void CVWPolyline::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    if (!m_points.empty()) {
        tagVWSIZE2D width{m_sampleSize.cx, 0};
        vwTransfo4ToScaling(&bracket.Viewport().userToView, &width);
        const double penWidth = std::fabs(m_sampleSize.cx * bracket.Viewport().userToView.m[0]);
        QPainter* painter = bracket.Painter();
        QPen pen(VWColorFromCOLORREF(m_lineColor));
        // A width of 0 is Qt's cosmetic pen, one pixel wide at any scale. A sample size of 0.5 at
        // scale 4 gives 2 pixels.
        pen.setWidthF(penWidth < 1 ? 0 : penWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        VWSetDrawMode(painter, m_drawMode);
        // A polyline needs two points to show, so a lone sample is drawn as a dot.
        if (m_points.size() == 1) {
            painter->drawPoint(ToQPoint(m_points[0]));
        } else {
            QPolygon line;
            for (const POINT& p : m_points)
                line << ToQPoint(p);
            painter->drawPolyline(line);
        }
    }
    bracket.End();
    CKQVWObject::OnRender(surface);
}

// ---- CVWPivot ----------------------------------------------------------------

CVWPivot::CVWPivot()
{
    m_dwSurfaceMask = 3;
}

BOOL CVWPivot::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWPivot || CKQVWObject::IsA(classId);
}

void CVWPivot::SetPivot(const tagVWPOINT2D& p, BOOL invalidate)
{
    // This must run before m_pivot changes, because the difference between the two pivots gives
    // the marker's new place. The object's own box follows at the next OnRender.
    if (invalidate) {
        // The marker's box where it is drawn, then where it goes.
        CVWBox2d box = GetBox();
        InvalidateBox(box.Record(), 1);
        box.Translate(p.x - m_pivot.x, p.y - m_pivot.y);
        InvalidateBox(box.Record(), 1);
    }
    m_pivot = p;
}

CVWBox2d CVWPivot::GetRenderBox(DWORD flags)
{
    return GetBox().Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CVWPivot::GetRenderRgn(DWORD flags) const
{
    IEnumVWBOX2D* region = CKQVWObject::GetRenderRgn(flags);
    if (region) {
        const CVWBox2d box = GetBox();
        region->AddBox(box);
    }
    return region;
}

BOOL CVWPivot::Hit(const tagVWPOINT2D& p) const
{
    // A hidden pivot takes no hits, not even through its children.
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    return GetBox().Hit(p) || HitChild(p) != -1;
}

void CVWPivot::OnRender(IViewerSurface* surface)
{
    // The marker keeps its pixel size at any zoom, so its box in user units is worked out anew at
    // each render: at scale 2, ten pixels are 5 units. This comes before the bracket, so the box
    // is set whichever way the marker is drawn.
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    tagVWPOINT2D c;
    vwTransformPoint2d(&m_pivot, &t, &c);
    // The marker's pixel box, kept as the object's box for hits and regions.
    tagVWBOX2D pixels{{c.x - 5, c.y - 5}, {10, 10}};
    RECT rect;
    vwBox2dToRECT(&pixels, &rect);
    tagVWBOX2D snapped, user;
    vwRECTToBox2d(&rect, &snapped);
    vwTransformInverseBox2d(&snapped, &t, &user);
    vwNormalizeBox2d(&user, &user);
    SetBox(user);

    CVWPaintBracket bracket;
    if (bracket.Begin(surface)) {
        QPainter* painter = bracket.Painter();
        painter->setPen(QPen(QColor(255, 0, 0), 0));
        painter->setBrush(Qt::NoBrush);
        VWSetDrawMode(painter, VW_R2_COPYPEN);
        const int left = static_cast<int>(std::min(rect.left, rect.right));
        const int top = static_cast<int>(std::min(rect.top, rect.bottom));
        const int w = static_cast<int>(std::labs(rect.right - rect.left));
        const int h = static_cast<int>(std::labs(rect.bottom - rect.top));
        // A one-pixel outline reaches one pixel beyond the rectangle's size, so a box of 10 is
        // passed as 9 to keep the circle inside it.
        painter->drawEllipse(QRect(left, top, w - 1, h - 1));
        painter->drawPoint(left + w / 2, top + h / 2);
        bracket.End();
    } else {
        CVWSurfaceRenderHelper helper(false);
        if (helper.BeginRender(surface) && helper.IsOpenGL()) {
            glColor4f(1, 0, 0, 1);
            // Keeps the moves below from reaching what is drawn next.
            glPushMatrix();
            glTranslated(std::ceil(c.x), std::ceil(c.y), 0);
            // A ring of inner radius 4 and outer radius 5 in 16 slices.
            glBegin(GL_TRIANGLE_STRIP);
            // 17 pairs of points make 16 slices: the last pair repeats the first and closes the
            // ring.
            for (int i = 0; i <= 16; ++i) {
                const double a = 2 * 3.14159265358979323846 * i / 16;
                glVertex2d(5 * std::cos(a), 5 * std::sin(a));
                glVertex2d(4 * std::cos(a), 4 * std::sin(a));
            }
            glEnd();
            glTranslated(0.375, -0.375, 0);
            glPointSize(2);
            glBegin(GL_POINTS);
            glVertex2d(0, 0);
            glEnd();
            // The point size is shared OpenGL state, so it goes back to its default for whatever
            // is drawn next.
            glPointSize(1);
            glPopMatrix();
        }
        helper.EndRender(surface);
    }
    CKQVWObject::OnRender(surface);
}
