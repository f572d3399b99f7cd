// What the colour controls share: the pointer seam of relative drags, the
// module's tablet binding and the dialogs' word to the control that opened them.
#include "colour_util.h"

#include "wickel/colour_chip.h"
#include "wickel/colour_faces.h"
#include "wickel/colour_sliders.h"
#include "wickel/colour_wheel.h"
#include "wickel/gradient_slider.h"
#include "wickel/palette_ctrl.h"
#include "wickel/rgb_ctrl.h"
#include "wickel/windows.h"

#include <kestral/colour.h>

#include <QCursor>
#include <QGuiApplication>

#include <utility>

namespace {

// Routes cursor moves and hiding through a replaceable pair of callbacks, and keeps the last noted
// keyboard modifiers and one tablet object for the whole process. Each of these lives in a
// function-local static, built on first use and handed out by reference. Keys noted through
// KQCtlColourNoteKeys stay in force until the next note, so the reader sees the last report and
// not the live keyboard.
KQCOLOURPOINTER& Pointer()
{
    static KQCOLOURPOINTER pointer{
        [](POINT screen) {
            if (QGuiApplication::instance())
                QCursor::setPos(screen.x, screen.y);
        },
        [](BOOL show) {
            if (!QGuiApplication::instance())
                return;
            // Qt stacks override cursors, so hides and shows must pair: after two hides, it takes
            // two shows to bring the pointer back.
            if (show)
                QGuiApplication::restoreOverrideCursor();
            else
                QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        }};
    return pointer;
}

} // namespace

KQCOLOURPOINTER KQCtlSetColourPointer(KQCOLOURPOINTER pointer)
{
    // Copied before the move below, so the caller can hand it back later to restore it.
    KQCOLOURPOINTER previous = Pointer();
    Pointer() = std::move(pointer);
    return previous;
}

void KQCtlColourSetCursorPos(POINT screen)
{
    // An empty callback turns the move into a no-op.
    if (Pointer().setPos)
        Pointer().setPos(screen);
}

void KQCtlColourShowCursor(BOOL show)
{
    if (Pointer().show)
        Pointer().show(show);
}

namespace {

Qt::KeyboardModifiers& InputKeys()
{
    static Qt::KeyboardModifiers keys;
    return keys;
}

} // namespace

Qt::KeyboardModifiers KQCtlColourInputKeys()
{
    return InputKeys();
}

void KQCtlColourNoteKeys(Qt::KeyboardModifiers keys)
{
    InputKeys() = keys;
}

CKqWintab& KQCtlModuleTablet()
{
    static CKqWintab tablet;
    return tablet;
}

void KQCtlRegisterColourClasses()
{
    KQCtlRegisterGradientSliderClass();
    KQCtlRegisterRGBClass();
    KQCtlRegisterColorSlidersClass();
    KQCtlRegisterPaletteClass();
    KQCtlRegisterColorWheelClass();
}

void KQColourNotifyTarget(HWND target, UINT code)
{
    if (target)
        KQCtlSendMessage(target, KQCtlNotifyMessage(), static_cast<WPARAM>(KQCtlGetDlgCtrlID(target)), code);
}

void KQColourPushToChip(HWND target, const qbILColor& colour)
{
    // The colour is set before the notification goes out, so a handler that reads the chip finds
    // the new one.
    if (auto* chip = static_cast<IKQColorChipControl*>(KQCtlQueryControl(target, IID_IKQColorChipControl)))
        chip->SetColor(colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha());
    KQColourNotifyTarget(target, KQCTLN_CHANGED);
}
