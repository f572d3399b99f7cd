// A plot of up to six curves over fixed axes, as the LUT dialog draws a LUT's
// tables in it.
#pragma once

#include <platform/com.h>

#include <QColor>
#include <QWidget>

#include <array>
#include <vector>

class CKQHistogramControl final : public QWidget {
public:
    static constexpr int kCurves = 6;

    explicit CKQHistogramControl(QWidget* parent = nullptr);

    // A null table or a count of 0 changes nothing; E_INVALIDARG for a curve out of range.
    HRESULT SetCurveData(const float* values, ULONG count, int curve);
    HRESULT SetCurveColor(QColor colour, int curve);
    HRESULT SetCurveStyle(int width, int filled, int curve);
    // E_INVALIDARG when a range is narrower than 1e-6; `reference` is the
    // vertical value drawn as a guide line.
    HRESULT SetAxes(double xFrom, double xTo, double yFrom, double yTo, double reference);
    void Redraw() { update(); }

    const std::vector<float>& CurveData(int curve) const { return m_curves.at(static_cast<std::size_t>(curve)).values; }
    QColor CurveColor(int curve) const { return m_curves.at(static_cast<std::size_t>(curve)).colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Curve {
        std::vector<float> values;
        QColor colour = Qt::black;
        int width = 1;
        int filled = 0;
    };
    std::array<Curve, kCurves> m_curves;
    double m_xFrom = 0, m_xTo = 1, m_yFrom = 0, m_yTo = 1, m_reference = 1;
};
