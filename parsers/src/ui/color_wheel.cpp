/*
 * Draws a hue disc with the current colour in its middle and turns a mouse press into a new
 * colour. SetColor only repaints, while a press also calls onColorChanged, so an owner can push a
 * colour in without being called back.
 */
#include "ui/color_wheel.h"

#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace harlen {

CColorWheel::CColorWheel(QWidget* parent) : QWidget(parent)
{
    setFixedSize(72, 72);
}

void CColorWheel::SetColor(int red, int green, int blue)
{
    m_colour = QColor(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255));
    update();
}

void CColorWheel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
    QConicalGradient hues(disc.center(), 0);
    for (int i = 0; i <= 6; ++i)
        hues.setColorAt(i / 6.0, QColor::fromHsvF(std::fmod(i / 6.0, 1.0), 1.0, 1.0));
    painter.setBrush(hues);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(disc);
    // The chosen colour sits in the middle.
    painter.setBrush(m_colour);
    painter.setPen(Qt::black);
    painter.drawEllipse(disc.center(), disc.width() / 6, disc.height() / 6);
}

void CColorWheel::mousePressEvent(QMouseEvent* event)
{
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = event->position() - centre;
    const double radius = std::min(width(), height()) / 2.0;
    const double saturation = std::min(1.0, std::hypot(d.x(), d.y()) / radius);
    // Widget y grows downwards, so it is negated to count angles anticlockwise like the gradient:
    // a press straight above the centre gives pi/2 and hue 0.25. The lower half gives negative
    // angles, which are moved up by one turn.
    double hue = std::atan2(-d.y(), d.x()) / (2 * std::numbers::pi);
    if (hue < 0)
        hue += 1.0;
    m_colour = QColor::fromHsvF(hue, saturation, 1.0);
    update();
    if (onColorChanged)
        onColorChanged();
}

} // namespace harlen
