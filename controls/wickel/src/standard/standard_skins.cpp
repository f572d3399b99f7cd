// The library's own skins of the standard controls, drawn in memory at the
// sizes their controls cut them at.
#include "standard_skins.h"

#include "wickel/image_list.h"
#include "wickel/lists.h"
#include "wickel/module.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace {

// A flat field of `field` with darker ends `left` and `right` pixels wide.
QImage SkinField(int width, int height, QColor field, int left = 0, int right = 0)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(field);
    QPainter painter(&image);
    if (left > 0)
        painter.fillRect(0, 0, left, height, field.darker(140));
    if (right > 0)
        painter.fillRect(width - right, 0, right, height, field.darker(140));
    return image;
}

// The tab sheet: every pixel says where it lies (red the column, green the
// row, blue which 256-pixel block), so any cut piece is recognisable.
QImage TabSheet()
{
    QImage image(KQTAB_SHEET_WIDTH, KQTAB_SHEET_HEIGHT, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, KQCtlTabSheetBlue(x, y)));
    return image;
}

// Two expand glyphs side by side on the mask colour: a bar (collapsed, with
// a cross bar) in `mark`.
QImage Glyphs(QColor mark)
{
    QImage image(33, 16, QImage::Format_ARGB32);
    image.fill(QColor(0, 255, 0));
    QPainter painter(&image);
    for (int glyph = 0; glyph < 2; ++glyph) {
        const int x = glyph * 16;
        painter.fillRect(x + 3, 7, 10, 2, mark);
        if (glyph == 0)
            painter.fillRect(x + 7, 3, 2, 10, mark);
    }
    return image;
}

} // namespace

int KQCtlTabSheetBlue(int x, int y)
{
    return 16 + 40 * (x / 256) + 120 * (y / 256);
}

void KQCtlRegisterStandardSkins()
{
    static const bool registered = [] {
        HINSTANCE module = KQCtlGetModuleInstance();
        const QColor combo[5] = {{70, 70, 72}, {90, 60, 60}, {60, 90, 60}, {60, 60, 90}, {120, 120, 120}};
        for (int state = 0; state < 5; ++state)
            KQCtlRegisterSkinImage(module, KQCOMBO_SKIN_IDS[state],
                                   SkinField(KQCOMBO_SKIN_WIDTH, KQCOMBO_SKIN_HEIGHT, combo[state], 9, 19));
        KQCtlRegisterSkinImage(module, KQLIST_SKIN_IDS[0], SkinField(72, 72, QColor(54, 51, 51)));
        KQCtlRegisterSkinImage(module, KQLIST_SKIN_IDS[1], SkinField(72, 72, QColor(123, 120, 119)));
        KQCtlRegisterSkinImage(module, KQTAB_SHEET_ID, TabSheet());
        for (int state = 0; state < 4; ++state)
            KQCtlRegisterSkinImage(module, KQTAB_BUTTON_SKIN_IDS[state],
                                   SkinField(90, 29, QColor(100 + 20 * state, 96, 92), 2, 2));
        for (int state = 0; state < 5; ++state) {
            KQCtlRegisterSkinImage(module, KQTAB_PREV_SKIN_IDS[state], SkinField(17, 24, QColor(80 + 20 * state, 80, 120)));
            KQCtlRegisterSkinImage(module, KQTAB_NEXT_SKIN_IDS[state], SkinField(17, 24, QColor(80, 80 + 20 * state, 120)));
        }
        KQCtlRegisterSkinImage(module, KQTREE_GLYPHS_ID, Glyphs(QColor(20, 20, 20)));
        KQCtlRegisterSkinImage(module, KQTREE_GLYPHS_ALT_ID, Glyphs(QColor(200, 30, 30)));
        for (int state = 0; state < 6; ++state) {
            KQCtlRegisterSkinImage(module, KQTREE_MODE1_SKIN_IDS[state],
                                   SkinField(114, 20, QColor(40 + 30 * state, 100, 100), 4, 4));
            KQCtlRegisterSkinImage(module, KQTREE_MODE2_SKIN_IDS[state],
                                   SkinField(150, 30, QColor(100, 40 + 30 * state, 100), 4, 4));
        }
        const int widths[12] = {10, 20, 20, 79, 79, 16, 16, 14, 14, 14, 14, 14};
        for (int state = 0; state < 12; ++state)
            KQCtlRegisterSkinImage(module, KQTREE_MODE3_SKIN_IDS[state],
                                   SkinField(widths[state], 20, QColor(100, 100, 30 + 18 * state)));
        return true;
    }();
    (void)registered;
}
