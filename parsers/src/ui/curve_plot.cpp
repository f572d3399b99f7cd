/*
 * Stores curves and colours by number in two maps and draws each curve of two or more values
 * across the whole widget width. The setters repaint, while the getters look an index up without
 * adding it: an unknown curve reads as empty and an unknown colour as black. Curves are painted in
 * rising index order, so higher numbers lie on top.
 */
#include "ui/curve_plot.h"

#include <QPainter>
#include <QPainterPath>

namespace harlen {

CCurvePlot::CCurvePlot(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(256, 96);
}

void CCurvePlot::SetHorizontalRange(double minimum, double maximum)
{
    m_hMin = minimum;
    m_hMax = maximum;
    update();
}

void CCurvePlot::SetVerticalRange(double minimum, double maximum)
{
    m_vMin = minimum;
    m_vMax = maximum;
    update();
}

void CCurvePlot::SetCurveColor(int index, const QColor& colour)
{
    m_colours[index] = colour;
    update();
}

void CCurvePlot::SetCurveData(const float* values, int count, int index)
{
    std::vector<float>& curve = m_curves[index];
    if (values && count > 0)
        curve.assign(values, values + count);
    else
        curve.clear();
    update();
}

const std::vector<float>& CCurvePlot::Curve(int index) const
{
    static const std::vector<float> none;
    const auto it = m_curves.find(index);
    return it == m_curves.end() ? none : it->second;
}

QColor CCurvePlot::CurveColor(int index) const
{
    const auto it = m_colours.find(index);
    return it == m_colours.end() ? QColor(Qt::black) : it->second;
}

void CCurvePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const double hSpan = m_hMax - m_hMin, vSpan = m_vMax - m_vMin;
    if (hSpan <= 0 || vSpan <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [index, values] : m_curves) {
        // A single value makes no line, and size minus one would be a zero divisor below.
        if (values.size() < 2)
            continue;
        QPainterPath path;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double h = m_hMin + hSpan * static_cast<double>(i) / static_cast<double>(values.size() - 1);
            // Values outside the vertical range are not clamped and run off the widget. In the
            // range -0.1 to 1.6 the value 0.75 lies at half the height: 0.85 of 1.7.
            const QPointF point((h - m_hMin) / hSpan * width(), height() - (values[i] - m_vMin) / vSpan * height());
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        painter.setPen(CurveColor(index));
        painter.drawPath(path);
    }
}

} // namespace harlen
