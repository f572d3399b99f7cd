/*
 * Keeps five points in the unit square, draws them joined by straight lines and lets the left
 * button move one at a time. A press picks the point, moves and the release go through dragTo, and
 * the release ends the drag. toWidget and toUnit convert between the unit square, whose y runs
 * upwards, and widget pixels, whose y runs downwards. Setting points from code repaints without
 * calling onPointMoved; only a drag that changes a point calls it.
 */
#include "ui/curve_editor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace harlen {

namespace {

constexpr double kMargin = 6.0;
// How close to a point a press must land to pick it up (pixels).
constexpr double kGrabRadius = 8.0;

double Clamp01(double value)
{
    // Comparisons with NaN are false, so a clamp alone could not bring it into range; it becomes 0
    // instead.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

} // namespace

CCurveEditor::CCurveEditor(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(120, 120);
    for (int i = 0; i < kPointCount; ++i)
        m_points[static_cast<std::size_t>(i)] = QPointF(i / 4.0, i / 4.0);
}

void CCurveEditor::SetPoints(const float (&pairs)[2 * kPointCount])
{
    for (int i = 0; i < kPointCount; ++i)
        m_points[static_cast<std::size_t>(i)] = QPointF(Clamp01(pairs[2 * i]), Clamp01(pairs[2 * i + 1]));
    update();
}

void CCurveEditor::SetPoint(int index, double x, double y)
{
    if (index < 0 || index >= kPointCount)
        return;
    m_points[static_cast<std::size_t>(index)] = QPointF(Clamp01(x), Clamp01(y));
    update();
}

QPointF CCurveEditor::toWidget(QPointF unit) const
{
    // The span is at least one pixel, so toUnit, which uses the same figures, does not divide by
    // zero in a tiny widget. At 120 pixels the span is 108 and unit (0, 0) lands at (6, 114).
    const double w = std::max(1.0, width() - 2 * kMargin), h = std::max(1.0, height() - 2 * kMargin);
    return {kMargin + unit.x() * w, height() - kMargin - unit.y() * h};
}

QPointF CCurveEditor::toUnit(QPointF position) const
{
    const double w = std::max(1.0, width() - 2 * kMargin), h = std::max(1.0, height() - 2 * kMargin);
    return {(position.x() - kMargin) / w, (height() - kMargin - position.y()) / h};
}

QPoint CCurveEditor::PointPosition(int index) const
{
    return toWidget(m_points[static_cast<std::size_t>(std::clamp(index, 0, kPointCount - 1))]).toPoint();
}

void CCurveEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(32, 32, 32));
    const QRectF square(toWidget({0, 1}), toWidget({1, 0}));
    painter.setPen(QColor(80, 80, 80));
    for (int i = 1; i < 4; ++i) {
        painter.drawLine(toWidget({i / 4.0, 0}), toWidget({i / 4.0, 1}));
        painter.drawLine(toWidget({0, i / 4.0}), toWidget({1, i / 4.0}));
    }
    painter.drawRect(square);
    QPainterPath line(toWidget(m_points[0]));
    for (std::size_t i = 1; i < m_points.size(); ++i)
        line.lineTo(toWidget(m_points[i]));
    painter.setPen(QPen(QColor(230, 230, 230), 1.5));
    painter.drawPath(line);
    painter.setBrush(QColor(255, 255, 255));
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        painter.setPen(static_cast<int>(i) == m_dragged ? QColor(255, 160, 0) : QColor(0, 0, 0));
        painter.drawEllipse(toWidget(m_points[i]), 3.5, 3.5);
    }
}

void CCurveEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // The nearest point within reach; when points overlap the last one, so
    // a curve gathered at white can still be pulled apart from the top.
    double best = kGrabRadius;
    m_dragged = -1;
    for (int i = 0; i < kPointCount; ++i) {
        const QPointF d = toWidget(m_points[static_cast<std::size_t>(i)]) - event->position();
        const double distance = std::hypot(d.x(), d.y());
        if (distance <= best) {
            best = distance;
            m_dragged = i;
        }
    }
    update();
}

void CCurveEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragged >= 0 && (event->buttons() & Qt::LeftButton))
        dragTo(event->position());
}

void CCurveEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragged < 0 || event->button() != Qt::LeftButton)
        return;
    // The last position is applied while m_dragged still names the point, because dragTo uses it
    // as index and passes it to onPointMoved.
    dragTo(event->position());
    m_dragged = -1;
    update();
}

void CCurveEditor::dragTo(QPointF position)
{
    const std::size_t i = static_cast<std::size_t>(m_dragged);
    const QPointF unit = toUnit(position);
    const double low = i == 0 ? 0.0 : m_points[i - 1].x();
    const double high = i + 1 == m_points.size() ? 1.0 : m_points[i + 1].x();
    // Points set from code need not be in order, so the two bounds are sorted first: a clamp needs
    // its lower bound first. With neighbours at 0.25 and 0.75 a drag to x 0.9 stops at 0.75, while
    // y is limited by the square alone.
    const QPointF moved(std::clamp(Clamp01(unit.x()), std::min(low, high), std::max(low, high)), Clamp01(unit.y()));
    // A move that changes nothing, such as pushing on against a limit, neither repaints nor
    // notifies.
    if (moved == m_points[i])
        return;
    m_points[i] = moved;
    update();
    if (onPointMoved)
        onPointMoved(m_dragged);
}

} // namespace harlen
