/*
 * Draws and hit-tests the simple objects of a 2D viewer, from lines, frames and bitmaps to text
 * labels, a dot grid and an output-area guide. Geometry is kept in user units and goes through the
 * object's user-to-view transform to reach pixels. The render box and region methods report the
 * covered area in user units, and the geometry setters that take flags use them to invalidate both
 * the old and the new area when either of the two low bits is set. Rendering paints the object
 * itself first, closes its access to the surface, and then passes the surface to
 * CKQVWObject::OnRender.
 */
#include <glaver/layer.h>
#include <glaver/painting.h>
#include <glaver/paths.h>
#include <glaver/server.h>
#include <glaver/shapes.h>

#include <corbel/content.h>
#include <pendra/ui_bitmaps.h>
#include <platform/variant.h>

#include <GL/gl.h>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

// An absolute tolerance, applied to user units, grid steps, view pixels and aspect ratios alike. A
// setter that compares with it ignores a move of up to 1e-7 on both axes.
constexpr double kShapeEps = 1e-7;

bool NearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= kShapeEps;
}

tagVWTRANSFO4 TransformOf(const CKQVWObject& object)
{
    tagVWTRANSFO4 t;
    object.GetUserToView(&t);
    return t;
}

// One view pixel in user units.
tagVWSIZE2D PixelSize(const tagVWTRANSFO4& t)
{
    // Only the two diagonal scale terms count. A scale of 4 gives 0.25 user units per pixel, and a
    // zero scale falls back to 1 so that nothing divides by zero.
    const double sx = std::fabs(t.m[0]), sy = std::fabs(t.m[5]);
    return {sx > 0 ? 1 / sx : 1, sy > 0 ? 1 / sy : 1};
}

RECT ToViewRect(const tagVWBOX2D& box, const tagVWTRANSFO4& t)
{
    tagVWBOX2D view;
    vwTransformBox2d(&box, &t, &view);
    // A transform that mirrors an axis can turn the box's extent negative, so it is normalized
    // before it becomes a RECT.
    vwNormalizeBox2d(&view, &view);
    RECT rect;
    vwBox2dToRECT(&view, &rect);
    return rect;
}

// With a one-pixel pen Qt draws an outline one pixel beyond the rectangle's width and height,
// hence the 1 taken off. For left 10 and right 20 the width is 9 and the pen covers columns 10 to
// 19.
QRect OutlineRect(const RECT& r)
{
    // A device context's outline covers left..right-1 and top..bottom-1.
    return QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left - 1),
                 static_cast<int>(r.bottom - r.top - 1));
}

// Width 0 is Qt's cosmetic pen, one device pixel wide whatever the painter's transform. Flat caps
// keep a wide line from running past its end points.
QPen CosmeticPen(COLORREF colour, int width = 0)
{
    QPen pen(VWColorFromCOLORREF(colour));
    pen.setWidth(width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Returns the same pointer it was given, so the reference obtained from the base class passes on
// to the caller, who must release it. A null region stays null and the boxes are dropped.
IEnumVWBOX2D* WithBoxes(IEnumVWBOX2D* region, std::initializer_list<tagVWBOX2D> boxes)
{
    if (region) {
        for (const tagVWBOX2D& box : boxes)
            region->AddBox(&box);
    }
    return region;
}

QPainter::CompositionMode RasterComposition(DWORD rop)
{
    // The three RasterOp modes combine the bits of source and destination. A code outside these
    // cases is painted as a plain copy.
    switch (rop) {
    case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
    case SRCAND: return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
    default: return QPainter::CompositionMode_Source;
    }
}

} // namespace

// ---- Line --------------------------------------------------------------------

BOOL CKQVWLine::IsA(REFGUID classId) const
{
    // Answers for its own class id first and then asks the base, so a line also passes for
    // whatever CKQVWObject accepts.
    return classId == CLSID_CKQVWLine || CKQVWObject::IsA(classId);
}

// Moves the start point only. The end point stays where it is, so the line changes length and
// direction rather than shifting as a whole.
void CKQVWLine::SetPos(const tagVWPOINT2D& p)
{
    if (NearlyEqual(p.x, m_from.x) && NearlyEqual(p.y, m_from.y))
        return;
    m_from = p;
    SetUserToView(TransformOf(*this));
}

void CKQVWLine::SetLine(const tagVWPOINT2D& from, const tagVWPOINT2D& to, ULONG flags)
{
    if (NearlyEqual(from.x, m_from.x) && NearlyEqual(from.y, m_from.y) && NearlyEqual(to.x, m_to.x) && NearlyEqual(to.y, m_to.y))
        return;
    // The old box has to be read before the end points change. Joined with the new one below, it
    // makes the repaint cover the pixels the line is leaving.
    const CVWBox2d old = (flags & 3) ? GetRenderBox(3) : CVWBox2d();
    m_from = from;
    m_to = to;
    SetUserToView(TransformOf(*this));
    if (flags & 3)
        InvalidateBox((old | GetRenderBox(3).Record()).Record(), flags);
}

// Pads the box by the thickness in pixels, at least one, because a level or upright line has no
// height or width of its own. A line from (0,0) to (10,0) with thickness 2 at scale 4 is padded by
// 0.5, giving a box at (-0.5,-0.5) of 11 by 1.
CVWBox2d CKQVWLine::OwnBox() const
{
    const tagVWSIZE2D pixel = PixelSize(TransformOf(*this));
    const double t = std::max<LONG>(1, m_thickness);
    CVWBox2d box(m_from, m_to);
    box.Normalize();
    return CVWBox2d(box.GetLeft() - t * pixel.cx, box.GetBottom() - t * pixel.cy,
                    box.Record().size.cx + 2 * t * pixel.cx, box.Record().size.cy + 2 * t * pixel.cy);
}

CVWBox2d CKQVWLine::GetRenderBox(DWORD flags)
{
    return OwnBox().Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CKQVWLine::GetRenderRgn(DWORD flags) const
{
    const CVWBox2d own = OwnBox();
    return WithBoxes(CKQVWObject::GetRenderRgn(flags), {own.Record()});
}

BOOL CKQVWLine::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    // The test uses the padded bounding box, not the distance to the line, so a diagonal line is
    // hit throughout the rectangle it spans. HitChild returns -1 when no child is hit.
    return OwnBox().Hit(p) || HitChild(p) != -1;
}

void CKQVWLine::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    // Without a painter the method ends here, and the base class's OnRender is not reached either.
    if (!bracket.Begin(surface))
        return;
    const tagVWTRANSFO4 t = TransformOf(*this);
    tagVWPOINT2D a, b;
    vwTransformPoint2d(&m_from, &t, &a);
    vwTransformPoint2d(&m_to, &t, &b);
    POINT pa, pb;
    vwPoint2dToPOINT(&a, &pa);
    vwPoint2dToPOINT(&b, &pb);
    QPainter* painter = bracket.Painter();
    painter->setPen(CosmeticPen(m_color, static_cast<int>(m_thickness)));
    VWSetDrawMode(painter, m_drawMode);
    painter->drawLine(static_cast<int>(pa.x), static_cast<int>(pa.y), static_cast<int>(pb.x),
                      static_cast<int>(pb.y));
    // Closed first so that this bracket is no longer open when the base class receives the same
    // surface.
    bracket.End();
    CKQVWObject::OnRender(surface);
}

// ---- Box shapes --------------------------------------------------------------

template <class Change> void CKQVWBoxShape::ChangeGeometry(ULONG flags, Change change)
{
    // Taken while the old geometry still holds, so this must stay ahead of change(). A null region
    // also means that no repaint follows, but the change itself is still made.
    IEnumVWBOX2D* old = (flags & 3) ? GetRenderRgn(3) : nullptr;
    change();
    if (!old)
        return;
    // Merging the new region into the old one lets a single InvalidateRgn cover both places. Both
    // regions are owned here, and each is released once its content has been used.
    if (IEnumVWBOX2D* now = GetRenderRgn(3)) {
        old->AddRgn(now);
        now->Release();
    }
    InvalidateRgn(old, flags);
    old->Release();
}

// Returns FALSE, with nothing changed or invalidated, when the position is already within
// tolerance. SetShapeSize follows the same rule for the size.
BOOL CKQVWBoxShape::SetShapePos(const tagVWPOINT2D& p, ULONG flags)
{
    const CVWPoint2d pos = GetPos();
    if (NearlyEqual(p.x, pos.x()) && NearlyEqual(p.y, pos.y()))
        return FALSE;
    ChangeGeometry(flags, [&] { SetPos(p); });
    return TRUE;
}

BOOL CKQVWBoxShape::SetShapeSize(const tagVWSIZE2D& s, ULONG flags)
{
    const CVWSize2d size = GetSize();
    if (NearlyEqual(s.cx, size.cx()) && NearlyEqual(s.cy, size.cy()))
        return FALSE;
    ChangeGeometry(flags, [&] { OnResize(s); });
    return TRUE;
}

BOOL CKQVWBoxShape::SetShapeBox(const tagVWBOX2D& b, ULONG flags)
{
    if (GetBox() == b)
        return FALSE;
    // Position and size go into one change, so the old area is read once and one invalidation
    // covers both. Calling SetShapePos and then SetShapeSize would invalidate twice.
    ChangeGeometry(flags, [&] {
        SetPos(b.pos);
        OnResize(b.size);
    });
    return TRUE;
}

CVWBox2d CKQVWBoxShape::GetRenderBox(DWORD flags)
{
    return GetBox().Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CKQVWBoxShape::GetRenderRgn(DWORD flags) const
{
    const CVWBox2d box = GetBox();
    return WithBoxes(CKQVWObject::GetRenderRgn(flags), {box.Record()});
}

BOOL CKQVWBoxShape::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    return GetBox().Hit(p) || HitChild(p) != -1;
}

// The pixel rectangle that the frame, magnifier, ellipse and filled rectangle all paint from, so
// their edges agree for the same box.
RECT CKQVWBoxShape::ViewRect() const
{
    return ToViewRect(GetBox().Record(), TransformOf(*this));
}

// ---- Frame -------------------------------------------------------------------

BOOL CKQVWFrame::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWFrame || CKQVWObject::IsA(classId);
}

void CKQVWFrame::SetColor(COLORREF colour, ULONG flags)
{
    if (colour == m_color)
        return;
    m_color = colour;
    // The colour does not alter the area covered, so one region read after the change is enough.
    if (flags & 3) {
        if (IEnumVWBOX2D* region = GetRenderRgn(3)) {
            InvalidateRgn(region, flags);
            region->Release();
        }
    }
}

IEnumVWBOX2D* CKQVWFrame::GetRenderRgn(DWORD flags) const
{
    const tagVWSIZE2D px = PixelSize(TransformOf(*this));
    const tagVWBOX2D b = GetBox().Record();
    const double x = b.pos.x, y = b.pos.y, w = b.size.cx, h = b.size.cy;
    // Lists four strips one pixel thick instead of the whole box, so the interior is not repainted
    // when only the outline changes. It calls CKQVWObject directly because CKQVWBoxShape would add
    // the full box. For a 100 by 50 box at the origin and scale 2, the top strip starts at y 49.5
    // and is 0.5 high.
    return WithBoxes(CKQVWObject::GetRenderRgn(flags), {tagVWBOX2D{{x, y}, {px.cx, h}},
                                                         tagVWBOX2D{{x, y + h - px.cy}, {w, px.cy}},
                                                         tagVWBOX2D{{x + w - px.cx, y}, {px.cx, h}},
                                                         tagVWBOX2D{{x, y}, {w, px.cy}}});
}

// Returns FALSE for a surface the frame can draw on and TRUE for one it cannot, the reverse of
// what the name suggests. Type bit 1 is enough in any draw mode, while bit 2 alone also needs
// VW_R2_COPYPEN.
BOOL CKQVWFrame::OnCanRenderToSurface(const IViewerSurface* surface) const
{
    const int type = const_cast<IViewerSurface*>(surface)->GetSurfaceType();
    const bool can = (type & 1) || ((type & 2) && m_drawMode == VW_R2_COPYPEN);
    return can ? FALSE : TRUE;
}

// Shared with CKQVWMagnifyFrame, which calls it on top of its enlarged picture. The empty brush
// leaves the interior untouched.
void CKQVWFrame::DrawOutline(QPainter* painter) const
{
    painter->setPen(CosmeticPen(m_color));
    painter->setBrush(Qt::NoBrush);
    VWSetDrawMode(painter, m_drawMode);
    painter->drawRect(OutlineRect(ViewRect()));
}

void CKQVWFrame::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (bracket.Begin(surface)) {
        DrawOutline(bracket.Painter());
        bracket.End();
    } else {
        // OpenGL is tried only after the painter bracket has failed. The request must succeed and
        // also deliver a rendering context, otherwise the base class is not drawn either.
        tagVWOPENGLSURFACE request{};
        if (!surface || vwSurfaceBeginRenderOpenGL(surface, &request) != S_OK || !request.hglrc)
            return;
        const tagVWBOX2D& u = request.viewport.userBox;
        const tagVWBOX2D b = GetBox().Record();
        glMatrixMode(GL_PROJECTION);
        // The projection below spans the viewport's user box, so the vertices are given in user
        // units without TransformOf. Both matrices are pushed and later popped, so the surface's
        // own ones survive.
        glPushMatrix();
        glLoadIdentity();
        glOrtho(u.pos.x, u.pos.x + u.size.cx, u.pos.y, u.pos.y + u.size.cy, 0, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor3f(1, 1, 1);
        glBegin(GL_LINE_LOOP);
        glVertex2d(b.pos.x + b.size.cx, b.pos.y + b.size.cy);
        glVertex2d(b.pos.x + b.size.cx, b.pos.y);
        glVertex2d(b.pos.x, b.pos.y);
        glVertex2d(b.pos.x, b.pos.y + b.size.cy);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        vwSurfaceEndRenderOpenGL(surface, &request);
    }
    CKQVWObject::OnRender(surface);
}

// ---- Magnify frame -----------------------------------------------------------

BOOL CKQVWMagnifyFrame::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWMagnifyFrame || CKQVWFrame::IsA(classId);
}

void CKQVWMagnifyFrame::MagnifyBox(const tagVWBOX2D& source, tagVWBOX2D* destination, DWORD factor)
{
    // The factor is stored even when no destination is asked for, and OnRender uses it later.
    m_factor = factor;
    if (!destination)
        return;
    // Grows the box about its centre. A 20 by 10 box at (10,10) with factor 3 has its centre at
    // (20,15) and becomes 60 by 30 at (-10,0).
    const double cx = source.pos.x + source.size.cx / 2, cy = source.pos.y + source.size.cy / 2;
    const double w = source.size.cx * factor, h = source.size.cy * factor;
    *destination = {{cx - w / 2, cy - h / 2}, {w, h}};
}

// Finds the centred part of r that fills r once enlarged. For a 90 by 60 rectangle at the origin
// and factor 3 it is 30 by 20 at (30,20). A factor of 0 counts as 1, and a side shorter than the
// factor gives an empty result because the integer division yields 0.
RECT CKQVWMagnifyFrame::SourceRect(const RECT& r, DWORD factor)
{
    const LONG f = factor ? static_cast<LONG>(factor) : 1;
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    const LONG x = static_cast<LONG>(std::floor(r.left + w / 2.0 * (1 - 1.0 / f) + 0.5));
    const LONG y = static_cast<LONG>(std::floor(r.top + h / 2.0 * (1 - 1.0 / f) + 0.5));
    return RECT{x, y, x + w / f, y + h / f};
}

IEnumVWBOX2D* CKQVWMagnifyFrame::GetRenderRgn(DWORD flags) const
{
    const CVWBox2d box = GetBox();
    // The frame's strips cover only the border, and the magnifier also paints the interior, so the
    // whole box is added.
    return WithBoxes(CKQVWFrame::GetRenderRgn(flags), {box.Record()});
}

void CKQVWMagnifyFrame::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    const RECT r = ViewRect();
    const RECT s = SourceRect(r, m_factor);
    // An empty source, as from a rectangle narrower than the factor, skips the picture but still
    // gets its outline.
    if (s.right > s.left && s.bottom > s.top) {
        // The source lies inside the area about to be painted, so its pixels are copied out first.
        // The picture therefore shows what was on the surface before this object drew.
        QImage source = bracket.Image()->copy(static_cast<int>(s.left), static_cast<int>(s.top),
                                              static_cast<int>(s.right - s.left), static_cast<int>(s.bottom - s.top));
        for (int y = 0; y < source.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                const int red = qRed(row[x]), green = qGreen(row[x]), blue = qBlue(row[x]);
                // The chosen channel or the luminance is written to all three components, which
                // gives a grey picture, and qRgb makes those pixels opaque. Other channel values
                // leave the pixel as it was.
                switch (m_channel) {
                case VWMAGNIFY_LUMINANCE: {
                    const int l = VWLuminance(static_cast<BYTE>(red), static_cast<BYTE>(green), static_cast<BYTE>(blue));
                    row[x] = qRgb(l, l, l);
                    break;
                }
                case VWMAGNIFY_RED: row[x] = qRgb(red, red, red); break;
                case VWMAGNIFY_GREEN: row[x] = qRgb(green, green, green); break;
                case VWMAGNIFY_BLUE: row[x] = qRgb(blue, blue, blue); break;
                default: break;
                }
            }
        }
        QPainter* painter = bracket.Painter();
        // Source mode replaces the pixels instead of blending them. With smoothing off, each
        // source pixel becomes a solid block, 3 by 3 at factor 3.
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawImage(QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                                 static_cast<int>(r.bottom - r.top)),
                           source);
    }
    // Drawn last because the enlarged picture fills the rectangle right up to its edges.
    DrawOutline(bracket.Painter());
    bracket.End();
    CKQVWObject::OnRender(surface);
}

// ---- Ellipse and rectangle ---------------------------------------------------

BOOL CKQVWEllipse::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWEllipse || CKQVWObject::IsA(classId);
}

void CKQVWEllipse::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    QPainter* painter = bracket.Painter();
    painter->setPen(CosmeticPen(m_color));
    painter->setBrush(Qt::NoBrush);
    VWSetDrawMode(painter, m_drawMode);
    // Uses the same reduced rectangle as a frame, so the curve touches the last row and column
    // inside the box and not the ones beyond.
    painter->drawEllipse(OutlineRect(ViewRect()));
    bracket.End();
    CKQVWObject::OnRender(surface);
}

BOOL CKQVWRect::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWRect || CKQVWObject::IsA(classId);
}

void CKQVWRect::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    QPainter* painter = bracket.Painter();
    VWSetDrawMode(painter, m_drawMode);
    const RECT r = ViewRect();
    // A fill has no pen to add a pixel, so the full width is used here and not OutlineRect. Left
    // 10 and right 20 fill columns 10 to 19.
    painter->fillRect(QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                            static_cast<int>(r.bottom - r.top)),
                      VWColorFromCOLORREF(m_color));
    bracket.End();
    CKQVWObject::OnRender(surface);
}

// ---- Bitmap and handle -------------------------------------------------------

CKQVWBitmap::CKQVWBitmap()
{
    // All bits stay set until SetBitmap runs and replaces the mask with 3 or 1.
    m_dwSurfaceMask = 0xFFFFFFFF;
}

CKQVWBitmap::CKQVWBitmap(HINSTANCE instance, UINT id) : CKQVWBitmap()
{
    SetBitmap(instance, id);
}

CKQVWBitmap::~CKQVWBitmap()
{
    // Pairs with the UIBitmapManagerGetBitmap call in SetBitmap: each handle held is given back
    // once, either here or when another bitmap takes its place.
    if (m_hBitmap)
        UIBitmapManagerReleaseBitmap(m_hBitmap);
}

BOOL CKQVWBitmap::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWBitmap || CKQVWObject::IsA(classId);
}

BOOL CKQVWBitmap::SetBitmap(HINSTANCE instance, UINT id)
{
    if (m_hBitmap)
        UIBitmapManagerReleaseBitmap(m_hBitmap);
    m_hBitmap = UIBitmapManagerGetBitmap(instance, id);
    // After a failed load the handle is null and the id and size are zero, which OwnBox and
    // OnRender treat as nothing to show.
    m_id = m_hBitmap ? id : 0;
    m_size = m_hBitmap ? UIGetBitmapSize(m_hBitmap) : SIZE{0, 0};
    // The && binds tighter than the conditional, so the mask is 3 only if the blitter initialised
    // and there is a bitmap, and 1 in the other cases.
    m_dwSurfaceMask = m_blitter.Init(m_hBitmap, nullptr) && m_hBitmap ? 3 : 1;
    return m_hBitmap != nullptr;
}

SIZE CKQVWBitmap::GetBitmapSize()
{
    if ((m_size.cx == 0 || m_size.cy == 0) && m_hBitmap)
        m_size = UIGetBitmapSize(m_hBitmap);
    return m_size;
}

RECT CKQVWBitmap::PixelRect() const
{
    const tagVWTRANSFO4 t = TransformOf(*this);
    const tagVWPOINT2D pos = GetPos().Record();
    tagVWPOINT2D view;
    vwTransformPoint2d(&pos, &t, &view);
    POINT p;
    vwPoint2dToPOINT(&view, &p);
    // The position marks the middle of the bitmap, whose size is in pixels and so does not change
    // with zoom. A 9-pixel width at x 100 runs from 96 up to but not including 105, which puts
    // pixel 100 in the centre.
    const LONG left = p.x - m_size.cx / 2, top = p.y - m_size.cy / 2;
    return RECT{left, top, left + m_size.cx, top + m_size.cy};
}

CVWBox2d CKQVWBitmap::OwnBox() const
{
    if (m_size.cx == 0 || m_size.cy == 0)
        return CVWBox2d();
    const RECT r = PixelRect();
    tagVWBOX2D pixels, user;
    vwRECTToBox2d(&r, &pixels);
    const tagVWTRANSFO4 t = TransformOf(*this);
    // The pixel rectangle is mapped back to user units, so the box depends on the scale: a bitmap
    // 8 pixels wide covers 4 units at scale 2 but only 1 at scale 8.
    vwTransformInverseBox2d(&pixels, &t, &user);
    vwNormalizeBox2d(&user, &user);
    return user;
}

CVWBox2d CKQVWBitmap::GetRenderBox(DWORD flags)
{
    return OwnBox().Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CKQVWBitmap::GetRenderRgn(DWORD flags) const
{
    const CVWBox2d own = OwnBox();
    IEnumVWBOX2D* region = CKQVWObject::GetRenderRgn(flags);
    // Without a bitmap the base region is returned as it is, so that no empty box gets into it.
    return vwIsBox2dEmpty(own) ? region : WithBoxes(region, {own.Record()});
}

BOOL CKQVWBitmap::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    const CVWBox2d own = OwnBox();
    return (!vwIsBox2dEmpty(own) && own.Hit(p)) || HitChild(p) != -1;
}

void CKQVWBitmap::OnRender(IViewerSurface* surface)
{
    if (!m_hBitmap || m_size.cx == 0 || m_size.cy == 0)
        return;
    const RECT r = PixelRect();
    CVWPaintBracket bracket;
    if (bracket.Begin(surface)) {
        const QRect target(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(m_size.cx),
                           static_cast<int>(m_size.cy));
        // Converting the bitmap to a QImage is skipped when it lies wholly off the surface, but
        // the bracket is still closed.
        if (target.intersects(bracket.Image()->rect())) {
            const QImage image = VWBitmapToImage(m_hBitmap, m_size);
            QPainter* painter = bracket.Painter();
            painter->setCompositionMode(RasterComposition(m_rop));
            painter->drawImage(target.topLeft(), image);
        }
        bracket.End();
    } else {
        CVWSurfaceRenderHelper helper(false);
        if (helper.BeginRender(surface) && helper.IsOpenGL()) {
            glRasterPos2i(0, 0);
            // A zero-sized glBitmap draws nothing and only shifts the raster position, in window
            // pixels. A position set directly outside the view volume would be invalid and drop
            // the whole image, while one moved this way stays valid. The bottom edge is negated
            // because OpenGL counts y upwards.
            glBitmap(0, 0, 0, 0, static_cast<GLfloat>(r.left), static_cast<GLfloat>(-r.bottom), nullptr);
            GLfloat zoomX = 1, zoomY = 1;
            // The surface's pixel zoom is saved so the bitmap can be drawn at one to one and the
            // old zoom put back afterwards.
            glGetFloatv(GL_ZOOM_X, &zoomX);
            glGetFloatv(GL_ZOOM_Y, &zoomY);
            glPixelZoom(1, 1);
            m_blitter.Blit(m_hBitmap, nullptr);
            glPixelZoom(zoomX, zoomY);
        }
        helper.EndRender(surface);
    }
    CKQVWObject::OnRender(surface);
}

CKQVWHandle::CKQVWHandle()
{
    SetBitmap(GlaverInstance(), IDB_VW_HANDLE);
}

BOOL CKQVWHandle::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWHandle || CKQVWBitmap::IsA(classId);
}

DWORD CKQVWHandle::SetAttributes(DWORD mask, int operation)
{
    const DWORD before = GetAttributes(VWATTR_SELECTED);
    const DWORD result = CKQVWBitmap::SetAttributes(mask, operation);
    const DWORD now = GetAttributes(VWATTR_SELECTED);
    // The image is reloaded only when the selected bit really flips. The selected picture must
    // have the resource id directly after IDB_VW_HANDLE.
    if (before != now)
        SetBitmap(GlaverInstance(), IDB_VW_HANDLE + (now ? 1 : 0));
    return result;
}

void CKQVWHandle::SetHandlePos(const tagVWPOINT2D& p, ULONG flags)
{
    const CVWPoint2d pos = GetPos();
    if (NearlyEqual(p.x, pos.x()) && NearlyEqual(p.y, pos.y()))
        return;
    // Read before SetPos so that the place the handle is leaving gets repainted too.
    IEnumVWBOX2D* old = (flags & 3) ? GetRenderRgn(3) : nullptr;
    SetPos(p);
    if (!old)
        return;
    const CVWBox2d now = GetRenderBox(3);
    // The new area joins the old region as one box, and this method releases the region after use.
    old->AddBox(now);
    InvalidateRgn(old, flags);
    old->Release();
}

// ---- Label -------------------------------------------------------------------

CKQVWLabel::CKQVWLabel(const wchar_t* text) : m_text(text ? SysAllocString(text) : nullptr) {}

CKQVWLabel::~CKQVWLabel()
{
    // SysFreeString accepts null, so a label without text needs no check.
    SysFreeString(m_text);
}

BOOL CKQVWLabel::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWLabel || CKQVWObject::IsA(classId);
}

void CKQVWLabel::SetLabel(const wchar_t* text, ULONG flags)
{
    // The text's width usually changes with its content, so the old extent is invalidated before
    // the switch and the new one after it.
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
    // Copied before the old string is freed, so the caller may pass a pointer into the label's own
    // text.
    BSTR copy = text ? SysAllocString(text) : nullptr;
    SysFreeString(m_text);
    m_text = copy;
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
}

void CKQVWLabel::SetLabelPos(const tagVWPOINT2D& p, ULONG flags)
{
    const CVWPoint2d pos = GetPos();
    if (NearlyEqual(p.x, pos.x()) && NearlyEqual(p.y, pos.y()))
        return;
    // Has to come before SetPos, because GetRenderBox works from the current position.
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
    SetPos(p);
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
}

SIZE CKQVWLabel::TextExtent() const
{
    // Text is measured with the application's fonts; without one nothing can be drawn either.
    if (!m_text || !*m_text || !QGuiApplication::instance())
        return SIZE{0, 0};
    // The same font that OnRender gives the painter, so the measured box matches the text painted
    // there.
    const QFontMetrics metrics(VWInterfaceFont());
    const QString text = QString::fromWCharArray(m_text);
    return SIZE{metrics.horizontalAdvance(text), metrics.height()};
}

CVWBox2d CKQVWLabel::OwnBox() const
{
    const SIZE extent = TextExtent();
    const tagVWSIZE2D px = PixelSize(TransformOf(*this));
    // The text extends from the position towards larger x and y and keeps its pixel size at any
    // zoom. An extent of 40 by 12 pixels at scale 2 is 20 by 6 user units.
    return CVWBox2d(GetPos().Record(), tagVWSIZE2D{extent.cx * px.cx, extent.cy * px.cy});
}

CVWBox2d CKQVWLabel::GetRenderBox(DWORD)
{
    return OwnBox();
}

IEnumVWBOX2D* CKQVWLabel::GetRenderRgn(DWORD flags) const
{
    const CVWBox2d own = OwnBox();
    return WithBoxes(CKQVWObject::GetRenderRgn(flags), {own.Record()});
}

BOOL CKQVWLabel::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    return OwnBox().Hit(p) || HitChild(p) != -1;
}

BOOL CKQVWLabel::OnCanRenderToSurface(const IViewerSurface* surface) const
{
    // Uses the same reversed sense as the frame: FALSE accepts the surface, and only type bit 1 is
    // accepted.
    return (const_cast<IViewerSurface*>(surface)->GetSurfaceType() & 1) ? FALSE : TRUE;
}

void CKQVWLabel::OnRender(IViewerSurface* surface)
{
    if (!surface)
        return;
    const RECT r = ToViewRect(OwnBox().Record(), TransformOf(*this));
    IVWSurfaceTextDrawer* drawer = nullptr;
    // A surface that offers a text drawer is handled with OpenGL calls, and any other goes through
    // the painter bracket below.
    if (SUCCEEDED(surface->QueryInterface(IID_IVWSurfaceTextDrawer, reinterpret_cast<void**>(&drawer))) && drawer) {
        if (m_text && *m_text) {
            // XOR with white inverts what lies underneath, so the text shows on both dark and
            // light backgrounds. The push saves the logic operation and its enable flag for
            // glPopAttrib to restore.
            glPushAttrib(GL_COLOR_BUFFER_BIT);
            glEnable(GL_COLOR_LOGIC_OP);
            glLogicOp(GL_XOR);
            glColor4ub(255, 255, 255, 255);
            drawer->SetFontHeight(12);
            drawer->DrawText(r.left, r.top, m_text);
            glPopAttrib();
        }
        // QueryInterface handed over a reference, which is released whether or not there was text
        // to draw.
        drawer->Release();
    } else {
        CVWPaintBracket bracket;
        if (!bracket.Begin(surface))
            return;
        if (m_text && *m_text && QGuiApplication::instance()) {
            QPainter* painter = bracket.Painter();
            painter->setFont(VWInterfaceFont());
            painter->setPen(Qt::white);
            VWSetDrawMode(painter, VW_R2_XORPEN);
            // The rectangle supplies only the top-left corner; its generous size keeps the text
            // from being cut off at the measured width.
            painter->drawText(QRect(static_cast<int>(r.left), static_cast<int>(r.top), 10000, 1000),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromWCharArray(m_text));
        }
        bracket.End();
    }
    CKQVWObject::OnRender(surface);
}

// ---- Grid --------------------------------------------------------------------

unsigned CVWGrid::s_uiMinDistBetweenDotInVCS = 10;

BOOL CVWGrid::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWGrid || CKQVWObject::IsA(classId);
}

void CVWGrid::SetUserToView(const tagVWTRANSFO4& t)
{
    // No surface is at hand here, so ResizeBox takes the viewport from the viewer that owns the
    // grid.
    ResizeBox(nullptr);
    CKQVWObject::SetUserToView(t);
}

// Prefers the surface's viewport and falls back to the viewer's. If neither can be read, the box
// keeps its previous value.
void CVWGrid::ResizeBox(IViewerSurface* surface)
{
    tagVWVIEWPORT viewport{};
    bool read = surface && SUCCEEDED(surface->GetViewport(&viewport));
    if (!read) {
        IUnknown* viewer = nullptr;
        if (SUCCEEDED(VWViewerFromObject(this, IID_IUnknown, reinterpret_cast<void**>(&viewer))) && viewer) {
            tagVWVIEWPORTINFO info{};
            read = SUCCEEDED(vwGetViewportInfo(viewer, &info));
            if (read)
                viewport = info.viewport;
            viewer->Release();
        }
    }
    if (!read)
        return;
    const tagVWBOX2D& b = m_dispOut ? viewport.userBox : viewport.frameBox;
    // Leaves a margin of one user unit on every side: a 100 by 50 box at the origin becomes 102 by
    // 52 at (-1,-1).
    SetBox(CVWBox2d(b.pos.x - 1, b.pos.y - 1, b.size.cx + 2, b.size.cy + 2).Record());
}

CVWSize2d CVWGrid::EffectiveStep(const tagVWTRANSFO4& t) const
{
    const tagVWSIZE2D px = PixelSize(t);
    const double least = s_uiMinDistBetweenDotInVCS;
    // Keeps dots at least s_uiMinDistBetweenDotInVCS pixels apart on each axis. At scale 4 with
    // the minimum at 10, a step of 1 is widened to 2.5 user units. The minimum is static and so
    // shared by all grids.
    return tagVWSIZE2D{std::max(m_step.cx, least * px.cx), std::max(m_step.cy, least * px.cy)};
}

CVWBox2d CVWGrid::GetRenderBox(DWORD flags)
{
    return GetBox().Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CVWGrid::GetRenderRgn(DWORD flags) const
{
    const CVWBox2d box = GetBox();
    return WithBoxes(CKQVWObject::GetRenderRgn(flags), {box.Record()});
}

void CVWGrid::OnRender(IViewerSurface* surface)
{
    if (!surface || GetAttributes(VWATTR_HIDDEN))
        return;
    ResizeBox(surface);
    tagVWVIEWPORT viewport{};
    surface->GetViewport(&viewport);
    const CVWBox2d gridBox = GetBox();
    const CVWBox2d clip = m_dispOut ? gridBox : CVWBox2d(viewport.frameBox);
    const tagVWTRANSFO4 t = TransformOf(*this);
    const CVWSize2d step = EffectiveStep(t);
    const double sx = step.cx(), sy = step.cy();
    // A step of zero would keep the loops below from ever advancing. Written as a negated
    // comparison, the test also rejects NaN.
    if (!(sx > 0) || !(sy > 0))
        return;
    // Brings a large offset back within one step without moving the dots. With step 10, both 25
    // and -25 become 5, while -4 is already within a step and stays.
    auto reduce = [](double offset, double s) {
        return std::fabs(offset) > s ? offset - std::floor(offset / s) * s : offset;
    };
    const double ox = reduce(m_offset.cx, sx), oy = reduce(m_offset.cy, sy);

    CVWPaintBracket bracket;
    tagVWOPENGLSURFACE gl{};
    // The painter comes first and OpenGL is only the fallback; gdi then selects the path for the
    // rest of the method.
    const bool gdi = bracket.Begin(surface);
    const bool opengl = !gdi && vwSurfaceBeginRenderOpenGL(surface, &gl) == S_OK && gl.hglrc;
    if (!gdi && !opengl)
        return;
    if (opengl) {
        // State is set up before glBegin because OpenGL refuses such changes until glEnd. The
        // points of all region boxes go into this one batch.
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_POINT_BIT);
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_XOR);
        glPointSize(1);
        glColor4ub(GetRValue(m_color), GetGValue(m_color), GetBValue(m_color), 255);
        glBegin(GL_POINTS);
    }
    // The alpha bits are cleared so that the XOR leaves each pixel's alpha as it was.
    const QRgb xorColour = qRgb(GetRValue(m_color), GetGValue(m_color), GetBValue(m_color)) & 0xFFFFFF;
    auto dots = [&](const tagVWBOX2D& regionBox) {
        tagVWBOX2D area;
        const tagVWBOX2D g = gridBox.Record(), c = clip.Record();
        if (!vwIntersectBox2d(&g, &regionBox, &area) || !vwIntersectBox2d(&area, &c, &area))
            return;
        // Snaps outwards to grid lines around the area. With step 10, offset 5 and an area from 23
        // to 47, x0 is 15 and x1 is 55; the test in the loop then drops both and keeps 25, 35 and
        // 45.
        const double x0 = std::floor((area.pos.x - ox) / sx + kShapeEps) * sx + ox;
        const double x1 = std::ceil((area.pos.x + area.size.cx - ox) / sx - kShapeEps) * sx + ox;
        const double y0 = std::floor((area.pos.y - oy) / sy + kShapeEps) * sy + oy;
        const double y1 = std::ceil((area.pos.y + area.size.cy - oy) / sy - kShapeEps) * sy + oy;
        const CVWBox2d inside(area);
        for (double y = y0; y <= y1 + kShapeEps; y += sy) {
            for (double x = x0; x <= x1 + kShapeEps; x += sx) {
                if (x < inside.GetLeft() - kShapeEps || x > inside.GetRight() + kShapeEps ||
                    y < inside.GetBottom() - kShapeEps || y > inside.GetTop() + kShapeEps)
                    continue;
                const tagVWPOINT2D user{x, y};
                tagVWPOINT2D view;
                vwTransformPoint2d(&user, &t, &view);
                // The small tolerance puts a value such as 11.99999999 in pixel 12, where exact
                // arithmetic would have placed it.
                const int px = static_cast<int>(std::floor(view.x + kShapeEps));
                const int py = static_cast<int>(std::floor(view.y + kShapeEps));
                if (gdi) {
                    QImage* image = bracket.Image();
                    // The pixel is written straight into the scan line with no clipping by Qt, so
                    // these bounds are what keep the write inside the image.
                    if (px >= 0 && py >= 0 && px < image->width() && py < image->height()) {
                        auto* row = reinterpret_cast<QRgb*>(image->scanLine(py));
                        row[px] ^= xorColour;
                    }
                } else {
                    glVertex2d(view.x, view.y);
                }
            }
        }
    };
    IEnumVWBOX2D* region = nullptr;
    // When the surface supplies a region, only its boxes get dots; otherwise the whole clip area
    // does.
    if (SUCCEEDED(vwSurfaceGetRegion(surface, &region)) && region) {
        region->Reset();
        tagVWBOX2D box;
        ULONG fetched = 0;
        while (region->Next(1, &box, &fetched) == S_OK && fetched == 1)
            dots(box);
        region->Release();
    } else {
        dots(clip.Record());
    }
    if (gdi) {
        bracket.End();
    } else {
        // The batch must be ended before the attributes are popped, since glPopAttrib is not
        // allowed between glBegin and glEnd.
        glEnd();
        glPopAttrib();
        vwSurfaceEndRenderOpenGL(surface, &gl);
    }
    CKQVWObject::OnRender(surface);
}

// ---- Output area -------------------------------------------------------------

CVWOutputArea::CVWOutputArea() : m_aspectRatio(GetProjectAspectRatio()) {}

BOOL CVWOutputArea::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWOutputArea || CKQVWObject::IsA(classId);
}

CVWBox2d CVWOutputArea::FitBox(const tagVWBOX2D& box, double r, BOOL inside)
{
    const double w = box.size.cx, h = box.size.cy;
    // A zero height or ratio would be divided by further down, so such a box is returned
    // unchanged, as is one that already has the wanted shape.
    if (h == 0 || r == 0 || std::fabs(w / h - r) <= kShapeEps)
        return box;
    const double a = w / h;
    CVWBox2d fitted(box);
    // Keeps the width and adapts the height, or the reverse, always about the centre. For 160 by
    // 90 at the origin and ratio 4/3, inside gives 120 by 90 at x 20, and outside gives 160 by 120
    // at y -15.
    if ((r > a && inside) || (r < a && !inside)) {
        const double height = w / r;
        fitted = CVWBox2d(box.pos.x, box.pos.y - (height - h) / 2, w, height);
    } else {
        const double width = r * h;
        fitted = CVWBox2d(box.pos.x - (width - w) / 2, box.pos.y, width, h);
    }
    return fitted;
}

// The margin m is a fraction of each side and is taken off both ends. With 0.1, a 100 by 50 box at
// the origin becomes 80 by 40 at (10,5).
CVWBox2d CVWOutputArea::ShrinkBox(const tagVWBOX2D& b, double m)
{
    return CVWBox2d(b.pos.x + m * b.size.cx, b.pos.y + m * b.size.cy, b.size.cx - 2 * m * b.size.cx,
                    b.size.cy - 2 * m * b.size.cy);
}

double CVWOutputArea::GetProjectAspectRatio()
{
    // Writes to out only if the property exists and converts to an integer. The VARIANT is cleared
    // on either outcome, so a string value is not leaked.
    auto read = [](const wchar_t* name, LONG& out) {
        VARIANT value;
        VariantInit(&value);
        const bool ok = SUCCEEDED(KQContentGetProperty(name, &value)) &&
                        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4));
        if (ok)
            out = value.lVal;
        VariantClear(&value);
        return ok;
    };
    LONG numerator = 0, denominator = 0;
    // Both properties must be readable and the denominator nonzero, otherwise 4:3 is used. The
    // values 16 and 9 give about 1.78.
    if (read(L"Project Hardware AspectRatio Numerator", numerator) &&
        read(L"Project Hardware AspectRatio Denominator", denominator) && denominator != 0)
        return static_cast<double>(numerator) / denominator;
    return 4.0 / 3.0;
}

CVWBox2d CVWOutputArea::GetRenderBox(DWORD flags)
{
    return GetBox().Union(CKQVWObject::GetRenderBox(flags).Record());
}

IEnumVWBOX2D* CVWOutputArea::GetRenderRgn(DWORD flags) const
{
    const CVWBox2d box = GetBox();
    return WithBoxes(CKQVWObject::GetRenderRgn(flags), {box.Record()});
}

void CVWOutputArea::OnRender(IViewerSurface* surface)
{
    if (GetAttributes(VWATTR_HIDDEN))
        return;
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    const tagVWTRANSFO4 t = TransformOf(*this);
    QPainter* painter = bracket.Painter();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setBrush(Qt::NoBrush);
    auto frame = [&](const CVWBox2d& box, COLORREF colour) {
        painter->setPen(CosmeticPen(colour));
        painter->drawRect(OutlineRect(ToViewRect(box.Record(), t)));
    };
    const CVWBox2d box = GetBox();
    // The fitted box carries the outer frame and both safe-area frames, so a change of ratio or of
    // m_safeAreaOutside moves all three together.
    const CVWBox2d fitted = FitBox(box.Record(), m_aspectRatio, !m_safeAreaOutside);
    frame(fitted, 0xFFFFFF);
    if (m_displaySafeAction)
        frame(ShrinkBox(fitted.Record(), m_safeAction), 0xC0C0C0);
    if (m_displaySafeTitle)
        frame(ShrinkBox(fitted.Record(), m_safeTitle), 0x808080);
    if (m_displaySafeCrosshair) {
        const tagVWBOX2D& b = box.Record();
        // The crosshair fills the middle tenth of the object's own box, from 45 to 55 on a side of
        // 100. Fitting keeps the centre, so it is also the middle of the frames.
        const CVWBox2d centre(b.pos.x + 0.45 * b.size.cx, b.pos.y + 0.45 * b.size.cy, 0.1 * b.size.cx,
                              0.1 * b.size.cy);
        const RECT r = ToViewRect(centre.Record(), t);
        painter->setPen(CosmeticPen(0xFFFFFF));
        const int midY = static_cast<int>((r.top + r.bottom) / 2), midX = static_cast<int>((r.left + r.right) / 2);
        painter->drawLine(static_cast<int>(r.left), midY, static_cast<int>(r.right), midY);
        painter->drawLine(midX, static_cast<int>(r.top), midX, static_cast<int>(r.bottom));
    }
    bracket.End();
    CKQVWObject::OnRender(surface);
}
