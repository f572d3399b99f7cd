/*
 * Covers a widget with a diagonal cross-hatch in the application's background colour, so that what
 * lies beneath looks disabled but stays visible between the lines.
 */
#include <nornik/disabled_overlay.h>

#include <corbel/desktop_accessors.h>

#include <QPaintEvent>
#include <QPainter>

CKQDisabledOverlayWnd::CKQDisabledOverlayWnd() = default;

CKQDisabledOverlayWnd::~CKQDisabledOverlayWnd() = default;

void CKQDisabledOverlayWnd::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    OnPaint(painter, event->rect());
}

void CKQDisabledOverlayWnd::OnPaint(QPainter& painter, const QRect& clip)
{
    // The brush is built by the first paint that finds none and reused afterwards.
    if (!HasBrush()) {
        const COLORREF colour = KQGetBackgroundColor();
        m_brush = QBrush(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)), Qt::DiagCrossPattern);
    }
    // Only the hatch lines are drawn; the gaps keep what is already there.
    painter.save();
    // Without this, drawRect would also outline the clip rectangle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_brush);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawRect(clip);
    painter.restore();
}
