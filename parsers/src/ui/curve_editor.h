// The five-point curve editor of the grading dialogs: black, toe, mid, knee
// and white points in the unit square, each dragged with the mouse. A point
// stays inside the square and between its neighbours' inputs, so the curve
// keeps its order.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <array>
#include <functional>

namespace harlen {

class CCurveEditor : public QWidget {
public:
    static constexpr int kPointCount = 5;

    explicit CCurveEditor(QWidget* parent = nullptr);

    // The points as (x, y) pairs, black first; values outside the square are
    // shown at its edge.
    void SetPoints(const float (&pairs)[2 * kPointCount]);
    void SetPoint(int index, double x, double y);
    QPointF Point(int index) const { return m_points[static_cast<std::size_t>(index)]; }
    // Where a point is drawn in the widget.
    QPoint PointPosition(int index) const;

    // Called while the user drags a point, with the point's index.
    std::function<void(int)> onPointMoved;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF toWidget(QPointF unit) const;
    QPointF toUnit(QPointF position) const;
    void dragTo(QPointF position);

    std::array<QPointF, kPointCount> m_points{};
    int m_dragged = -1;
};

} // namespace harlen
