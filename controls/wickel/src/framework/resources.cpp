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
        return true;
    }();
    (void)registered;
}
