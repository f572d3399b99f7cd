// The colour wheel of the grading dialogs: one colour as red, green and blue
// bytes, picked by clicking on a hue and saturation disc.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace harlen {

class CColorWheel : public QWidget {
public:
    explicit CColorWheel(QWidget* parent = nullptr);

    void SetColor(int red, int green, int blue);
    QColor Color() const { return m_colour; }

    // Called when the user picked a colour.
    std::function<void()> onColorChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor m_colour{128, 128, 128};
};

} // namespace harlen
