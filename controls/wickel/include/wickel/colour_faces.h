// The faces of the colour controls and what they share: the RGB control's
// face, the gradient slider's face, the pointer seam of their relative
// drags and the tablet binding.
#pragma once

#include <wickel/faces.h>
#include <wickel/wintab.h>

#include <QtCore/qnamespace.h>

#include <functional>

// {721A1CE0-9187-11D0-8606-00A024079957}
DEFINE_GUID(IID_IKQRGBControl, 0x721A1CE0, 0x9187, 0x11D0, 0x86, 0x06, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);
// {9769281D-A9C9-11D2-8DE9-00A0C982B661}
DEFINE_GUID(IID_IKQGradientSlider, 0x9769281D, 0xA9C9, 0x11D2, 0x8D, 0xE9, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);

// A control of several components (rows 0..3). The component operations
// answer E_FAIL for an index outside 0..3 and change nothing.
struct IKQRGBControl : IKQControl {
    STDMETHOD(SetCompValue)(int index, const VARIANT* value) PURE;
    STDMETHOD(GetCompValue)(int index, VARIANT* value) PURE;
    STDMETHOD(GetCurrentComp)(int* index) PURE;
    STDMETHOD(SetCompRange)(int index, const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetCompRange)(int index, VARIANT* minimum, VARIANT* maximum) PURE;
    STDMETHOD(SetFormat)(int digits, int decimals, DWORD flags) PURE;

protected:
    ~IKQRGBControl() = default;
};

// Gradient types of the gradient slider.
constexpr UINT KQGRADIENT_LINEAR = 0;
constexpr UINT KQGRADIENT_HUE = 1;
constexpr UINT KQGRADIENT_LIGHTNESS = 2;
constexpr UINT KQGRADIENT_ALPHA = 3;
constexpr UINT KQGRADIENT_NONE = 0xFFFFF;

struct IKQGradientSlider : IUnknown {
    STDMETHOD(SetValue)(const VARIANT* value) PURE;
    STDMETHOD(GetValue)(VARIANT* value) PURE;
    // E_INVALIDARG for a type above 3.
    STDMETHOD(SetGradientType)(UINT type) PURE;
    STDMETHOD(SetEndColors)(COLORREF start, COLORREF end) PURE;
    STDMETHOD(SetHueSV)(double saturation, double value) PURE;
    STDMETHOD(SetHueSaturation)(double hue, double saturation) PURE;
    STDMETHOD(SetAlphaColor)(COLORREF colour) PURE;

protected:
    ~IKQGradientSlider() = default;
};

// The pointer during relative drags: the cursor is hidden and kept at a
// point of the control. Tests put their own in place and drive drags with
// synthetic events; the previous seam is returned.
struct KQCOLOURPOINTER {
    std::function<void(POINT screen)> setPos;
    std::function<void(BOOL show)> show;
};
KQCOLOURPOINTER KQCtlSetColourPointer(KQCOLOURPOINTER pointer);
void KQCtlColourSetCursorPos(POINT screen);
void KQCtlColourShowCursor(BOOL show);

// The keys that came with the last input event a colour control handled:
// a parent that hears of a child's change reads them as the keys held then.
Qt::KeyboardModifiers KQCtlColourInputKeys();
void KQCtlColourNoteKeys(Qt::KeyboardModifiers keys);

// The tablet binding the module's controls share (the shipped loader's by default).
CKqWintab& KQCtlModuleTablet();

// Registers the colour controls' classes.
void KQCtlRegisterColourClasses();
