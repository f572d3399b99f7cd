/*
 * Draws the operators' picture in memory, registers it as a bitmap resource of the module and
 * loads it back through the ordinary resource call. The drawing runs on the first request; later
 * requests just load another bitmap.
 */
#include "operator_thumbnail.h"

#include "module_instance.h"

#include <platform/resource.h>
#include <wickel/module.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace sonvar {

namespace {

// A waveform on a dark panel: one cycle and a half of a sine over a centre line.
void RegisterOperatorThumbnail()
{
    static const bool registered = [] {
        constexpr int kWidth = 64;
        constexpr int kHeight = 48;
        QImage picture(kWidth, kHeight, QImage::Format_ARGB32);
        picture.fill(QColor(48, 52, 56));
        QPainter painter(&picture);
        painter.setPen(QColor(90, 96, 102));
        painter.drawLine(2, kHeight / 2, kWidth - 3, kHeight / 2);
        QPolygonF wave;
        for (int x = 4; x < kWidth - 4; ++x) {
            // The phase runs from 0 at x = 4 to nearly 3 pi at the right edge. At x = 32 it is 1.5
            // pi, the sine is -1 and y is 24 + 14 = 38, the lowest point.
            const double phase = 3.0 * std::numbers::pi * (x - 4) / (kWidth - 8);
            wave << QPointF(x, kHeight / 2.0 - 14.0 * std::sin(phase));
        }
        painter.setPen(QColor(96, 208, 120));
        painter.drawPolyline(wave);
        painter.end();
        KQCtlRegisterBitmapImage(ModuleInstance(), IDB_OPERATOR_THUMBNAIL, picture);
        return true;
    }();
    (void)registered;
}

} // namespace

HBITMAP LoadOperatorThumbnail()
{
    RegisterOperatorThumbnail();
    return LoadBitmapW(ModuleInstance(), MAKEINTRESOURCEW(IDB_OPERATOR_THUMBNAIL));
}

} // namespace sonvar
