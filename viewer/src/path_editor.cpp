/*
 * Edits a path as a set of child segments, each drawn as an inverted line. The editor cuts a path
 * at its nodes and gives each segment the index of its first node as id, by which the segments
 * beside a node are found again. A segment keeps its control points in user coordinates and
 * derives the pixel polyline and the invalidation box from them. Changes to the points or the view
 * only mark that cache as dirty; rendering or asking for the box or region refreshes it first.
 */
#include <glaver/painting.h>
#include <glaver/path_editor.h>
#include <glaver/paths.h>
#include <glaver/shapes.h>

#include <pendra/ole_exception.h>

#include <QPainter>

#include <algorithm>
#include <cmath>

CVWBezierSegment::CVWBezierSegment()
{
    const HRESULT hr = CEnumVWBOX2D::CreateInstance(&m_pBoxes);
    if (FAILED(hr) || !m_pBoxes)
        AfxThrowOleException(FAILED(hr) ? hr : E_OUTOFMEMORY);
    // Whole pixels, so that the box keeps its margin of one pixel.
    m_pBoxes->SetQuantize({1, 1});
}

CVWBezierSegment::~CVWBezierSegment()
{
    if (m_pBoxes)
        m_pBoxes->Release();
}

BOOL CVWBezierSegment::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWBezierSegment || CKQVWObject::IsA(classId);
}

unsigned CVWBezierSegment::GetControlPoints(RaskPoint2* points) const
{
    // Null asks for the count alone. Otherwise the buffer must have room for that many points;
    // VW_SEGMENT_MAX_POINTS is enough.
    if (points)
        std::copy(m_points, m_points + m_nPoints, points);
    return m_nPoints;
}

BOOL CVWBezierSegment::SetControlPoints(unsigned count, const RaskPoint2* points, ULONG flags)
{
    if (count > VW_SEGMENT_MAX_POINTS || (count && !points))
        return FALSE;
    // Taken before the points change, because GetRenderRgn samples from them. Joined with the new
    // region below, it makes the redraw cover both where the curve was and where it is. Flags with
    // neither of the low two bits set skip all this.
    IEnumVWBOX2D* old = (flags & 3) ? GetRenderRgn(3) : nullptr;
    std::copy(points, points + count, m_points);
    m_nPoints = count;
    m_bDirty = TRUE;
    if (old) {
        if (IEnumVWBOX2D* now = GetRenderRgn(3)) {
            now->AddRgn(old);
            InvalidateRgn(now, flags);
            now->Release();
        }
        old->Release();
    }
    return TRUE;
}

void CVWBezierSegment::ShowControlPoints(ULONG which, ULONG flags)
{
    struct End {
        ULONG bit;
        unsigned needed;
        unsigned index;
    };
    // The last handle needs two points, so that a single point does not get two handles on one
    // spot.
    for (const End end : {End{VWSEGMENT_FIRST, 1, 0}, End{VWSEGMENT_LAST, 2, m_nPoints ? m_nPoints - 1 : 0}}) {
        CKQVWObject* handle = ChildIdToPtr(end.bit);
        if ((which & end.bit) && m_nPoints >= end.needed) {
            if (!handle) {
                auto* grip = new CVWHandle();
                grip->SetId(end.bit);
                grip->SetPos({m_points[end.index].x, m_points[end.index].y});
                VWAppendChild(this, grip, flags);
                grip->Release();
            }
        } else if (handle) {
            VWRemoveChild(this, handle, flags);
        }
        // ChildIdToPtr's reference is given back here, whether the handle stayed or was removed.
        if (handle)
            handle->Release();
    }
}

void CVWBezierSegment::_UpdateSamples() const
{
    if (!m_bDirty)
        return;
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    double values[16];
    std::copy(t.m, t.m + 16, values);
    const RaskTransfo4 transform(values);
    RaskPoint2 mapped[VW_SEGMENT_MAX_POINTS];
    for (unsigned i = 0; i < m_nPoints; ++i) {
        mapped[i] = m_points[i];
        transform.MapInPlace(mapped[i]);
    }
    // One pixel mapped back to user units gives the margin: at scale 4 it is 0.25, so a point at
    // 10 gets a box from 9.75 to 10.25. Normalizing keeps the sizes positive where an axis is
    // flipped.
    tagVWBOX2D pixel{{0, 0}, {1, 1}}, unit;
    vwTransformInverseBox2d(&pixel, &t, &unit);
    vwNormalizeBox2d(&unit, &unit);
    const double w = unit.size.cx, h = unit.size.cy;
    m_pBoxes->RemoveAllBoxes();
    m_pBoxes->SetPixelsPerUnit({t.m[0], t.m[5]});
    CVWBox2d around;
    // A Bezier curve stays within the hull of its control points, so a box around them covers it
    // before it is flattened.
    for (unsigned i = 0; i < m_nPoints; ++i)
        around.Union(CVWBox2d(m_points[i].x - w, m_points[i].y - h, 2 * w, 2 * h).Record());
    if (m_nPoints)
        m_pBoxes->Union(around);

    RaskPoint2dArray flat;
    // Flattening works on the mapped points, so the tolerance of 0.5 is in pixels.
    if (m_nPoints >= 2 && !RaskBezierTool::Flatten(mapped, 0, static_cast<int>(m_nPoints) - 1, 0.5, flat, 0)) {
        // Points that are no whole cubic segments are joined straight.
        flat.assign(mapped, mapped + m_nPoints);
    }
    m_polyline.clear();
    // Halves round upwards for negative values too: 2.5 becomes 3 and -2.5 becomes -2.
    for (const RaskPoint2& p : flat)
        m_polyline.push_back(POINT{static_cast<LONG>(std::floor(p.x + 0.5)), static_cast<LONG>(std::floor(p.y + 0.5))});
    ++m_nSamplings;
    m_bDirty = FALSE;
}

CVWBox2d CVWBezierSegment::GetRenderBox(DWORD flags)
{
    _UpdateSamples();
    CVWBox2d box;
    tagVWBOX2D bounds{};
    if (SUCCEEDED(m_pBoxes->GetBoundingBox(&bounds)) && !vwIsBox2dEmpty(&bounds))
        box = bounds;
    return box.Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CVWBezierSegment::GetRenderRgn(DWORD flags) const
{
    // Refreshes m_pBoxes before it is added. The caller releases the region, which is null if the
    // base class gives none.
    _UpdateSamples();
    IEnumVWBOX2D* region = CKQVWObject::GetRenderRgn(flags);
    if (region)
        region->AddRgn(m_pBoxes);
    return region;
}

void CVWBezierSegment::SetUserToView(const tagVWTRANSFO4& t)
{
    tagVWTRANSFO4 current;
    GetUserToView(&current);
    // The polyline is in pixels, so even a mere shift of the view makes it stale. The comparison
    // must come before the base class gets the new transform.
    if (!vwEqualTransfo4(&t, &current))
        m_bDirty = TRUE;
    CKQVWObject::SetUserToView(t);
}

void CVWBezierSegment::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    _UpdateSamples();
    if (m_polyline.size() > 1) {
        QPainter* painter = bracket.Painter();
        painter->setPen(QPen(Qt::white, 0));
        VWSetDrawMode(painter, VW_R2_NOT);
        QPolygon line;
        for (const POINT& p : m_polyline)
            line << QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
        painter->drawPolyline(line);
    }
    // The surface's memory is given back before the base class renders to the same surface.
    bracket.End();
    CKQVWObject::OnRender(surface);
}

// ---- Path editor -------------------------------------------------------------

BOOL CVWPathEditor::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWPathEditor || CKQVWObject::IsA(classId);
}

int CVWPathEditor::SetRaskPath(const RaskPath2f& path, ULONG flags)
{
    IEnumVWBOX2D* old = (flags & 3) ? GetRenderRgn(3) : nullptr;
    RemoveAllChildren();
    RaskPoint2 buffer[VW_SEGMENT_MAX_POINTS];
    size_t lastNode = 0;
    int made = 0;
    // Points gather in the buffer, counted from the last node. Nodes at 0, 3 and 6 give segments
    // with ids 0 and 3 and four points each, and the result 2. Points after the last node make no
    // segment.
    for (size_t i = 0; i < path.GetNumPoints(); ++i) {
        const size_t at = i - lastNode;
        const RaskPoint2f p = path.GetPoint(static_cast<int>(i));
        // A segment longer than a segment holds is left out; its points are not written anywhere.
        if (at < VW_SEGMENT_MAX_POINTS)
            buffer[at] = RaskPoint2(p.x, p.y);
        if (path.IsNode(static_cast<int>(i)) && i > lastNode) {
            if (at < VW_SEGMENT_MAX_POINTS) {
                auto* segment = new CVWBezierSegment();
                segment->SetId(static_cast<DWORD>(lastNode));
                segment->SetControlPoints(static_cast<unsigned>(at + 1), buffer, 0);
                AppendChild(segment);
                segment->Release();
                ++made;
            }
            // Neighbouring segments share their node: it ended the last one and is the first point
            // of the next.
            buffer[0] = RaskPoint2(p.x, p.y);
        }
        if (path.IsNode(static_cast<int>(i)))
            lastNode = i;
    }
    if (old) {
        if (IEnumVWBOX2D* now = GetRenderRgn(3)) {
            now->AddRgn(old);
            InvalidateRgn(now, flags);
            now->Release();
        }
        old->Release();
    }
    return made;
}

CVWBezierSegment* CVWPathEditor::GetLeftSegment(ULONG node) const
{
    for (int i = 0; i < GetNumChildren(); ++i) {
        CKQVWObject* child = ChildIndexToPtr(i);
        auto* segment = dynamic_cast<CVWBezierSegment*>(child);
        // A segment's last point is id + count - 1, so id 0 with four points ends at node 3. The
        // segment returned keeps its reference for the caller; the other children's are released.
        if (segment && segment->GetId() < node && segment->GetId() + segment->GetControlPoints(nullptr) == node + 1)
            return segment;
        if (child)
            child->Release();
    }
    return nullptr;
}

CVWBezierSegment* CVWPathEditor::GetRightSegment(ULONG node) const
{
    // The segment to the right of a node has the node's own index as its id. The caller releases
    // it; a child of another type is released here and gives null.
    CKQVWObject* child = ChildIdToPtr(node);
    auto* segment = dynamic_cast<CVWBezierSegment*>(child);
    if (!segment && child)
        child->Release();
    return segment;
}
