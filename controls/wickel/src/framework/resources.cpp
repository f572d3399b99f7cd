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
#include <vector>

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

// What one button state shows.
struct Look {
    bool on;  // checked or pushed
    bool hot; // hot or focused
    bool disabled;
    bool undefined;
};

Look LookOf(int state)
{
    return Look{state == 1 || state == 3 || state == 5, state == 2 || state == 3 || state == 7,
                state == 4 || state == 5, state >= 6};
}

QColor Ink(const Look& look)
{
    if (look.disabled)
        return QColor(150, 147, 145);
    return look.hot ? QColor(250, 250, 250) : QColor(30, 30, 30);
}

// A 20 x 20 mark: a box with a square (check) or a ring with a dot (radio); an
// undefined value shows a bar.
QImage Mark(int state, bool round)
{
    const Look look = LookOf(state);
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, round);
    painter.setPen(Ink(look));
    painter.setBrush(look.disabled ? QColor(120, 117, 115) : QColor(70, 67, 66));
    const QRect box(3, 3, 13, 13);
    if (round)
        painter.drawEllipse(box);
    else
        painter.drawRect(box);
    painter.setBrush(Ink(look));
    if (look.undefined)
        painter.fillRect(QRect(6, 9, 8, 2), Ink(look));
    else if (look.on && round)
        painter.drawEllipse(QRect(7, 7, 5, 5));
    else if (look.on)
        painter.fillRect(QRect(6, 6, 8, 8), Ink(look));
    return image;
}

// A 94 x 32 push button face with a bevel; pushed faces are darker and lit from below.
QImage Face(int state)
{
    const Look look = LookOf(state);
    QImage image(94, 32, QImage::Format_ARGB32);
    QColor face = look.disabled ? QColor(150, 147, 145) : QColor(190, 186, 183);
    if (look.on)
        face = face.darker(125);
    else if (look.hot)
        face = face.lighter(110);
    image.fill(face);
    QPainter painter(&image);
    const QColor light = face.lighter(140);
    const QColor dark = face.darker(170);
    painter.setPen(look.on ? dark : light);
    painter.drawLine(0, 0, 93, 0);
    painter.drawLine(0, 0, 0, 31);
    painter.setPen(look.on ? light : dark);
    painter.drawLine(1, 31, 93, 31);
    painter.drawLine(93, 1, 93, 31);
    return image;
}

// The group box's 40 x 40 frame: a sunken line 2 pixels in from each edge.
QImage Frame()
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(110, 107, 105));
    painter.drawRect(QRect(2, 2, 35, 35));
    painter.setPen(QColor(214, 211, 210));
    painter.drawRect(QRect(3, 3, 35, 35));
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
        } bars[] = {{KQNUM_SKIN_IDS[0], empty, true},      {KQNUM_SKIN_IDS[1], filled, false},
                    {KQNUM_SKIN_IDS[2], empty, false},     {KQNUM_SKIN_IDS[3], emptyDim, true},
                    {KQNUM_SKIN_IDS[4], filledDim, false}, {KQNUM_SKIN_IDS[5], emptyDim, false}};
        for (const auto& bar : bars)
            KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), bar.id, NumberBar(bar.field, bar.calculator));
        for (int state = 0; state < 8; ++state) {
            KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQBTN_CHECK_SKIN_IDS[state], Mark(state, false));
            // The radio and push skins show an undefined value as their states 0 and 2.
            if (state < 6) {
                KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQBTN_RADIO_SKIN_IDS[state], Mark(state, true));
                KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQBTN_PUSH_SKIN_IDS[state], Face(state));
            }
        }
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQBTN_FRAME_SKIN_ID, Frame());
        return true;
    }();
    (void)registered;
}

void KQCtlRegisterBitmapImage(HINSTANCE module, UINT id, const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    std::vector<BYTE> dib(40, 0);
    auto put32 = [&dib](std::size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            dib[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<DWORD>(width));
    put32(8, static_cast<DWORD>(height));
    dib[12] = 1;  // planes
    dib[14] = 32; // bits per pixel
    dib.reserve(40 + static_cast<std::size_t>(width) * height * 4);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const QRgb p = rgb.pixel(x, y);
            dib.push_back(static_cast<BYTE>(qBlue(p)));
            dib.push_back(static_cast<BYTE>(qGreen(p)));
            dib.push_back(static_cast<BYTE>(qRed(p)));
            dib.push_back(0);
        }
    platform::RegisterBitmapResource(module, id, dib.data(), dib.size());
}
