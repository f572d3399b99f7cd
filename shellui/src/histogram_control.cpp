/*
 * Draws several curves over a black background with a dotted reference line. The setters only
 * check and store their values; paintEvent scales them to the widget's current size on each paint.
 */
#include <tamsk/histogram_control.h>

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kNarrowest = 1e-6;

bool ValidCurve(int curve)
{
    return curve >= 0 && curve < CKQHistogramControl::kCurves;
}

} // namespace

CKQHistogramControl::CKQHistogramControl(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(256, 160);
}

HRESULT CKQHistogramControl::SetCurveData(const float* values, ULONG count, int curve)
{
    if (!ValidCurve(curve))
        return E_INVALIDARG;
    // Missing data is not an error: the curve keeps its earlier values.
    if (!values || count == 0)
        return S_FALSE;
    // The values are copied, so the caller may release its buffer afterwards.
    m_curves[static_cast<std::size_t>(curve)].values.assign(values, values + count);
    return S_OK;
}

HRESULT CKQHistogramControl::SetCurveColor(QColor colour, int curve)
{
    if (!ValidCurve(curve))
        return E_INVALIDARG;
    m_curves[static_cast<std::size_t>(curve)].colour = colour;
    return S_OK;
}

HRESULT CKQHistogramControl::SetCurveStyle(int width, int filled, int curve)
{
    if (!ValidCurve(curve))
        return E_INVALIDARG;
    // The style's first value is a pen size in tenths of the plot's own unit.
    m_curves[static_cast<std::size_t>(curve)].width = width > 10 ? 2 : 1;
    m_curves[static_cast<std::size_t>(curve)].filled = filled;
    return S_OK;
}

HRESULT CKQHistogramControl::SetAxes(double xFrom, double xTo, double yFrom, double yTo, double reference)
{
    // The negated comparisons also refuse NaN, besides reversed and too narrow ranges, which
    // protects the division in toY. The earlier axes then stay in force.
    if (!(xTo - xFrom >= kNarrowest) || !(yTo - yFrom >= kNarrowest))
        return E_INVALIDARG;
    m_xFrom = xFrom;
    m_xTo = xTo;
    m_yFrom = yFrom;
    m_yTo = yTo;
    m_reference = reference;
    return S_OK;
}

void CKQHistogramControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const double w = width() - 1, h = height() - 1;
    // Pixel rows grow downwards, hence the subtraction: with h 160 and a y axis from 0 to 1, the
    // value 0.25 lands on row 120.
    auto toY = [&](double v) { return h - (v - m_yFrom) / (m_yTo - m_yFrom) * h; };
    painter.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
    painter.drawLine(QPointF(0, toY(m_reference)), QPointF(w, toY(m_reference)));
    for (const Curve& curve : m_curves) {
        // The step below divides by the count less one, so a single value cannot be drawn.
        if (curve.values.size() < 2)
            continue;
        QPainterPath path;
        const double step = w / static_cast<double>(curve.values.size() - 1);
        for (std::size_t i = 0; i < curve.values.size(); ++i) {
            const QPointF at(step * static_cast<double>(i), toY(curve.values[i]));
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        // Zero selects the translucent area, closed along the bottom edge; any other value draws
        // the outline.
        if (curve.filled == 0) {
            path.lineTo(w, h);
            path.lineTo(0, h);
            path.closeSubpath();
            QColor fill = curve.colour;
            fill.setAlpha(96);
            painter.fillPath(path, fill);
        } else {
            painter.setPen(QPen(curve.colour, curve.width));
            painter.drawPath(path);
        }
    }
}
