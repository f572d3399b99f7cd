// The library's own resources: its module handle, its string table and the
// skin images its controls are drawn from when nobody supplies others.
#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/module.h>
#include <platform/resource.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <iterator>

namespace {

const platform::StringResource kStrings[] = {
    {2, L"UDV (Reset: Ctrl + click, Reset at time: Ctrl + Shift + click, User Value: Shift + click)"},
    {3, L"Set/Remove Key"},
    {32844, L"Expression Editor..."},
    {32845, L"Remove Expression"},
};

// The string table is the module's from load to unload.
struct StringTableLifetime {
    StringTableLifetime() { platform::RegisterStringTable(KQCtlGetModuleInstance(), kStrings, std::size(kStrings)); }
    ~StringTableLifetime() { platform::UnregisterStringTable(KQCtlGetModuleInstance()); }
} g_strings;

// An edit's field: a light bevel around a flat field of `field`.
QImage EditField(QColor field)
{
    QImage image(KQEDIT_SKIN_WIDTH, KQEDIT_SKIN_HEIGHT, QImage::Format_ARGB32);
    image.fill(field);
    QPainter painter(&image);
    const int w = image.width();
    const int h = image.height();
    painter.setPen(QColor(90, 87, 86)); // the shadowed top and left edges
    painter.drawLine(0, 0, w - 1, 0);
    painter.drawLine(0, 0, 0, h - 1);
    painter.setPen(QColor(214, 211, 210)); // the lit bottom and right edges
    painter.drawLine(1, h - 1, w - 1, h - 1);
    painter.drawLine(w - 1, 1, w - 1, h - 1);
    return image;
}

// A number row's bar: a field with a dark top line, optionally with the
// calculator button in the part right of the stretch band.
QImage NumberBar(QColor field, bool calculator)
{
    QImage image(KQNUM_SKIN_WIDTH, KQNUM_SKIN_HEIGHT, QImage::Format_ARGB32);
    image.fill(field);
    QPainter painter(&image);
    painter.setPen(field.darker(160));
    painter.drawLine(0, 0, image.width() - 1, 0);
    painter.drawLine(0, image.height() - 1, image.width() - 1, image.height() - 1);
    if (calculator) {
        const QRect button(image.width() - 21, 3, 17, 15);
        painter.fillRect(button, field.darker(130));
        painter.setPen(field.lighter(150));
        for (int row = 0; row < 3; ++row) // the keypad's dots
            for (int column = 0; column < 3; ++column)
                painter.drawPoint(button.left() + 4 + column * 4, button.top() + 3 + row * 4);
    }
    return image;
}

} // namespace

HINSTANCE KQCtlGetModuleInstance()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&KQCtlGetModuleInstance));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }();
    return instance;
}

void KQCtlRegisterOwnSkins()
{
    static const bool registered = [] {
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQEDIT_SKIN_NORMAL, EditField(QColor(54, 51, 51)));
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQEDIT_SKIN_DISABLED, EditField(QColor(116, 113, 112)));
        const QColor empty(120, 117, 115);
        const QColor filled(190, 186, 183);
        const QColor emptyDim(90, 88, 86);
        const QColor filledDim(130, 127, 125);
        const struct {
            int id;
            QColor field;
            bool calculator;
        } bars[] = {{KQNUM_SKIN_IDS[0], empty, true},    {KQNUM_SKIN_IDS[1], filled, false},
                    {KQNUM_SKIN_IDS[2], empty, false},   {KQNUM_SKIN_IDS[3], emptyDim, true},
                    {KQNUM_SKIN_IDS[4], filledDim, false}, {KQNUM_SKIN_IDS[5], emptyDim, false}};
        for (const auto& bar : bars)
            KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), bar.id, NumberBar(bar.field, bar.calculator));
        return true;
    }();
    (void)registered;
}
