/*
 * Wraps the control library's colour chip so that callers deal only in widgets and colours.
 * Setting a colour goes through the control's window as a value, while reading it back goes
 * through the interface that the control keeps as a window property. Control notifications reach
 * the caller through a window procedure put in front of the dialog's own.
 */
#include "page_colour_chip.h"

#include <wickel/colour_chip.h>
#include <wickel/faces.h>
#include <wickel/module.h>
#include <wickel/values.h>
#include <wickel/windows.h>

#include <platform/variant.h>

#include <QWidget>

#include <utility>

namespace {

IKQColorChipControl* ChipFace(QWidget* chip)
{
    HWND window = chip ? KQCtlFindWindow(chip) : nullptr;
    // The property's pointer is only borrowed, whereas QueryInterface gives a reference that the
    // caller of ChipFace must release.
    auto* unknown = window ? static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE")) : nullptr;
    IKQColorChipControl* face = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IKQColorChipControl, reinterpret_cast<void**>(&face))))
        return nullptr;
    return face;
}

} // namespace

QWidget* VWCreateColourChip(QWidget* dialog, int id)
{
    HWND window =
        KQCtlCreateWindow(L"static", L";class=kqnewcolorchipctrl;auto=1", KQ_WS_CHILD | KQ_WS_VISIBLE, id, dialog);
    QWidget* widget = KQCtlWidgetFromWindow(window);
    if (widget)
        widget->setMinimumSize(40, 20);
    return widget;
}

void VWSetChipColour(QWidget* chip, COLORREF colour)
{
    HWND window = chip ? KQCtlFindWindow(chip) : nullptr;
    if (!window)
        return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    // The top byte is forced to 255 for opaque: 0x0000FF is sent as 0xFF0000FF, a negative LONG
    // with the same bits.
    value.lVal = static_cast<LONG>((colour & 0xFFFFFFu) | 0xFF000000u);
    KQCtlSetValue(window, &value);
}

HRESULT VWGetChipColour(QWidget* chip, COLORREF* colour)
{
    if (!colour)
        return E_POINTER;
    IKQColorChipControl* face = ChipFace(chip);
    if (!face)
        return E_FAIL;
    int red = 0, green = 0, blue = 0, alpha = 0;
    const HRESULT hr = face->GetColorRGBA8(&red, &green, &blue, &alpha);
    // Released before the result is looked at, so that the failure path does not keep the
    // reference.
    face->Release();
    if (FAILED(hr))
        return hr;
    *colour = static_cast<COLORREF>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
    return S_OK;
}

void VWRouteControlNotifications(QWidget* dialog, std::shared_ptr<bool> alive,
                                 std::function<void(LONG id, LONG code)> notify)
{
    HWND window = KQCtlWindowFromWidget(dialog);
    if (!window)
        return;
    // The lambda needs the procedure it replaces, which is known only once KQCtlSetWindowProc
    // returns, so both share this holder. Until it is filled, a message passed on gets 0.
    auto previous = std::make_shared<KQCtlWindowProc>();
    *previous = KQCtlSetWindowProc(
        window, [alive = std::move(alive), notify = std::move(notify), previous](HWND hwnd, UINT message, WPARAM wParam,
                                                                                 LPARAM lParam) -> LRESULT {
            if (*alive && message == KQCtlNotifyMessage()) {
                notify(static_cast<LONG>(wParam), static_cast<LONG>(lParam));
                return 1;
            }
            return *previous ? (*previous)(hwnd, message, wParam, lParam) : 0;
        });
}
