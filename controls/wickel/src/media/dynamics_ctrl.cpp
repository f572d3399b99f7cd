// The dynamics curve display.
#include "wickel/dynamics_ctrl.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/gdi.h>
#include <platform/resource.h>

#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

void RegisterHandleBitmap()
{
    static const bool registered = [] {
        QImage handle(9, 5, QImage::Format_RGB32);
        handle.fill(QColor(0, 255, 0));
        // An upward triangle: grey inside a black outline.
        for (int y = 0; y < 5; ++y)
            for (int x = 4 - y; x <= 4 + y; ++x)
                handle.setPixelColor(x, y, (x == 4 - y || x == 4 + y || y == 4) ? QColor(0, 0, 0)
                                                                                 : QColor(160, 160, 160));
        KQCtlRegisterBitmapImage(KQCtlGetModuleInstance(), KQDYN_HANDLE_BITMAP, handle);
        return true;
    }();
    (void)registered;
}

bool DynContains(const RECT& r, POINT p)
{
    // Right and bottom edges are outside, so an empty or inverted rectangle contains no point.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

CDynamicsCtrl::CDynamicsCtrl()
{
    m_xKQDynamicsCtrl.m_pThis = this;
}

IUnknown* CDynamicsCtrl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQDynamicsCtrl ? &m_xKQDynamicsCtrl : nullptr;
}

QWidget* CDynamicsCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Render returns a picture as large as the widget, so Qt needn't clear the background first.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    return widget;
}

int CDynamicsCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // Must precede the load below, which looks the bitmap up under the same id. If that load gives
    // nothing, m_handle keeps its value.
    RegisterHandleBitmap();
    if (QImage handle = KQCtlLoadKeyedBitmap(KQDYN_HANDLE_BITMAP); !handle.isNull())
        m_handle = handle;
    if (QWidget* widget = GetWidget())
        Layout(widget->width(), widget->height());
    return 0;
}

void CDynamicsCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    Layout(width, height);
}

void CDynamicsCtrl::Layout(int width, int height)
{
    // The graph is a square, 21 pixels from the left for the labels, with a side rounded down to a
    // multiple of 10 so that each of its ten cells is a whole number of pixels. A 200 x 180 window
    // gives 159, cut to 150: x 21 to 171, y 0 to 150.
    const int s = std::min(width, height);
    // A window too small for the margins draws an empty graph.
    const int n = std::max(0, (s - 21) - ((s - 21) % 10));
    m_rcGraph = RECT{21, 0, 21 + n, n};
    m_rcInner = RECT{m_rcGraph.left + 2, m_rcGraph.top + 2, m_rcGraph.right - 2, m_rcGraph.bottom - 2};
    // The grid, the offset and the knees are all derived from m_rcGraph, so they follow it. Ten dB
    // of offset is one cell: with a side of 150, an offset of 6 moves the curve 9 pixels.
    DrawGrid(width, height);
    m_nOffsetPixels = static_cast<int>(n * (m_dOffset / 10) / 10);
    ComputeKnees();
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Input level to pixel column, with -90 in the middle of the first cell and 0 in the middle of the
// last. For a side of 150 a cell is 15 wide: -90 gives 28 and 0 gives 163, the same columns
// DrawGrid uses for its lines.
int CDynamicsCtrl::ColumnOf(double db) const
{
    const double a = (m_rcGraph.right - m_rcGraph.left) / 10.0;
    return static_cast<int>((db + 90) * a / 10 + m_rcGraph.left + std::trunc(a / 2));
}

// Output level to pixel row, counted downwards from 0 dB. With cells of 15, 0 gives row 7 and -90
// gives row 142.
int CDynamicsCtrl::RowOf(double db) const
{
    const double a = (m_rcGraph.right - m_rcGraph.left) / 10.0;
    return static_cast<int>(db * a / -10 + std::trunc(a / 2)) + m_rcGraph.top;
}

void CDynamicsCtrl::ComputeKnees()
{
    const double a = (m_rcGraph.right - m_rcGraph.left) / 10.0;
    const int off = m_nOffsetPixels;
    // Output level at m_dT2: above m_dT3 the output rises by the input's rise divided by m_dR1.
    // With T3 = -20, T2 = -10 and R1 = 2 it is -15.
    const double o2 = m_dT3 - (m_dT3 - m_dT2) / m_dR1;
    // Knees run from low input to high. Knee 0 lies straight under knee 1 on the inner bottom
    // edge, which makes the curve start with a vertical line.
    m_knees[0] = POINT{ColumnOf(m_dT5) + off, m_rcGraph.bottom - 2};
    m_knees[1] = POINT{ColumnOf(m_dT5) + off, RowOf(m_dT4 + (m_dT5 - m_dT4) / m_dR3)};
    m_knees[2] = POINT{ColumnOf(m_dT4) + off, RowOf(m_dT4)};
    m_knees[3] = POINT{ColumnOf(m_dT3) + off, RowOf(m_dT3)};
    m_knees[4] = POINT{ColumnOf(m_dT2) + off, RowOf(o2)};
    // The rise above knee 4 is a difference, so the half cell RowOf adds is taken out again. With
    // cells of 15, o2 = -15, T2 = -10, T1 = 0 and R2 = 2: 29 + 7 - 14 = row 22, 7 rows higher for
    // 5 dB.
    m_knees[5] = POINT{ColumnOf(m_dT1) + off,
                       RowOf(o2) + static_cast<int>(std::trunc(a / 2)) - (RowOf((m_dT2 - m_dT1) / m_dR2) - m_rcGraph.top)};
    // Past knee 5 the output stays level up to the right edge.
    m_knees[6] = POINT{m_rcGraph.right - 2, m_knees[5].y};
    // Handle i - 1 belongs to knee i; the two end points have none. The offsets of 4 and 2 centre
    // the 9 x 5 bitmap on the knee.
    for (int i = 1; i <= 5; ++i)
        m_rcHandles[i - 1] = RECT{m_knees[i].x - 4, m_knees[i].y - 2, m_knees[i].x + 4, m_knees[i].y + 2};
}

HRESULT CDynamicsCtrl::SetDynamics(const double* values, int count)
{
    if (!values)
        return E_POINTER;
    // Nine values are read in fixed order: offset, five levels, three ratios. Further ones are
    // ignored, and a refused call leaves the old curve in place.
    if (count < 9)
        return E_FAIL;
    m_dOffset = values[0];
    m_dT1 = values[1];
    m_dT2 = values[2];
    m_dT3 = values[3];
    m_dT4 = values[4];
    m_dT5 = values[5];
    m_dR1 = values[6];
    m_dR2 = values[7];
    m_dR3 = values[8];
    // Same formula as in Layout. The grid doesn't depend on these values, so it isn't redrawn.
    m_nOffsetPixels = static_cast<int>((m_rcGraph.right - m_rcGraph.left) * (m_dOffset / 10) / 10);
    ComputeKnees();
    if (QWidget* widget = GetWidget())
        widget->update();
    return S_OK;
}

void CDynamicsCtrl::DrawGrid(int width, int height)
{
    // A null image marks the empty window; Render returns it as it is.
    if (width <= 0 || height <= 0) {
        m_grid = QImage();
        return;
    }
    QImage grid(width, height, QImage::Format_RGB32);
    const COLORREF back = KQCtlGetBackgroundColor();
    grid.fill(QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
    QPainter painter(&grid);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    painter.setFont(font);
    const QPen dotted(QColor(120, 120, 120), 1, Qt::DotLine);
    const QPen dashed(QColor(200, 200, 200), 1, Qt::DashLine);
    const RECT& g = m_rcGraph;
    const int cx = (g.right - g.left) / 10;
    const int cy = (g.bottom - g.top) / 10;
    for (int k = 0; k < 10; ++k) {
        const int r = g.top + cy / 2 + k * cy;
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, r - 5, g.left - 6, 10), Qt::AlignRight | Qt::AlignTop, QString::number(-10 * k));
        painter.setPen(dotted);
        painter.drawLine(g.left - 4, r, g.right - 1, r);
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, g.bottom + 9, g.left - 6, 10), Qt::AlignRight | Qt::AlignTop, QStringLiteral("-dB"));
    for (int k = 0; k < 10; ++k) {
        const int c = g.left + cx / 2 + k * cx;
        painter.setPen(dotted);
        painter.drawLine(c, g.top, c, g.bottom + 5);
        painter.setPen(Qt::black);
        painter.drawText(QRect(c - 15, g.bottom + 9, 30, 10), Qt::AlignHCenter | Qt::AlignTop,
                         QString::number(-90 + 10 * k));
    }
    painter.setPen(dashed);
    // The diagonal where output equals input, for comparison with the curve.
    painter.drawLine(g.left, g.bottom, g.right, g.top);
    painter.setPen(QColor(171, 168, 166));
    if (g.right > g.left && g.bottom > g.top)
        painter.drawRect(g.left, g.top, g.right - g.left - 1, g.bottom - g.top - 1);
    painter.end();
    m_grid = grid;
}

bool CDynamicsCtrl::Inside(POINT p) const
{
    return DynContains(m_rcInner, p);
}

QImage CDynamicsCtrl::Render() const
{
    // A copy: painting detaches it from m_grid, so the cached grid stays free of curves.
    QImage picture = m_grid;
    if (picture.isNull())
        return picture;
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(200, 0, 0), 2, Qt::SolidLine));
    const RECT& in = m_rcInner;
    const QRect client = picture.rect();
    auto handle = [&](int i) {
        if (i < 1 || i > 5 || m_handle.isNull())
            return;
        const POINT p = m_knees[i];
        if (client.contains(p.x, p.y))
            painter.drawImage(m_rcHandles[i - 1].left, m_rcHandles[i - 1].top, m_handle);
    };
    bool any = false;
    for (int i = 1; i <= 5; ++i) {
        const POINT p = m_knees[i];
        if (!Inside(p))
            continue;
        any = true;
        const POINT before = m_knees[i - 1];
        if (Inside(before)) {
            painter.drawLine(p.x, p.y, before.x, before.y);
        } else if (before.x == p.x) {
            painter.drawLine(p.x, p.y, p.x, in.bottom);
        } else {
            // The previous knee is outside, so the line is cut at the inner edge. From (30,120)
            // towards (10,160) with the left edge at 23 it ends at y 134. Towards (10,220) it
            // would reach 155, below a bottom of 148, so it ends on the bottom at x 24.
            const double slope = static_cast<double>(before.y - p.y) / (before.x - p.x);
            const int y = static_cast<int>(p.y + slope * (in.left - p.x));
            if (y <= in.bottom)
                painter.drawLine(p.x, p.y, in.left, y);
            else if (slope != 0)
                painter.drawLine(p.x, p.y, static_cast<int>(p.x + (in.bottom - p.y) / slope), in.bottom);
        }
        const POINT after = m_knees[i + 1];
        if (Inside(after)) {
            painter.drawLine(p.x, p.y, after.x, after.y);
        } else if (after.x == p.x) {
            painter.drawLine(p.x, p.y, p.x, in.top);
        } else {
            const double slope = static_cast<double>(after.y - p.y) / (after.x - p.x);
            painter.drawLine(p.x, p.y, in.right, static_cast<int>(p.y + slope * (in.right - p.x)));
        }
        // Handles come after the lines so that they lie on top. The neighbours are drawn again
        // because this knee's lines run into them, the knee's own handle last.
        if (i < 5)
            handle(i + 1);
        if (i > 1)
            handle(i - 1);
        handle(i);
    }
    // With every knee outside the graph, only the level of the final flat part is shown, across
    // the full width.
    if (!any)
        painter.drawLine(in.left, m_knees[6].y, in.right, m_knees[6].y);
    painter.end();
    return picture;
}

bool CDynamicsCtrl::OnWidgetEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        QWidget* widget = GetWidget();
        // Catches a size that hasn't gone through OnSize, so the picture fits the widget. Layout
        // asks for another paint, where the sizes agree.
        if (m_grid.size() != widget->size())
            Layout(widget->width(), widget->height());
        QPainter painter(widget);
        painter.drawImage(0, 0, Render());
        return true;
    }
    return CKqBase::OnWidgetEvent(event);
}

KQ_FORWARD_CONTROL_FACE(CDynamicsCtrl, XKQDynamicsCtrl)

STDMETHODIMP CDynamicsCtrl::XKQDynamicsCtrl::SetDynamics(const double* values, int count)
{
    return m_pThis->SetDynamics(values, count);
}

void KQCtlRegisterDynamicsClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CDynamicsCtrl", []() -> CKqBase* { return new CDynamicsCtrl; });
        return true;
    }();
    (void)registered;
}
