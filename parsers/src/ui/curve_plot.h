// The histogram control of the DPX import dialog: numbered curves of float
// values drawn over fixed horizontal and vertical ranges, each in its colour.
#pragma once

#include <QColor>
#include <QWidget>

#include <map>
#include <vector>

namespace harlen {

class CCurvePlot : public QWidget {
public:
    explicit CCurvePlot(QWidget* parent = nullptr);

    void SetHorizontalRange(double minimum, double maximum);
    void SetVerticalRange(double minimum, double maximum);
    void SetCurveColor(int index, const QColor& colour);
    void SetCurveData(const float* values, int count, int index);
    const std::vector<float>& Curve(int index) const;
    QColor CurveColor(int index) const;
    double VerticalMinimum() const { return m_vMin; }
    double VerticalMaximum() const { return m_vMax; }
    double HorizontalMaximum() const { return m_hMax; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_hMin = 0, m_hMax = 1, m_vMin = 0, m_vMax = 1;
    std::map<int, std::vector<float>> m_curves;
    std::map<int, QColor> m_colours;
};

} // namespace harlen
