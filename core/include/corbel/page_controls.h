// What a property page needs of the controls on its dialog: the controls'
// value, component-value and property faces, and the registered messages
// through which they report to the dialog.
//
// A control is any widget of the dialog that carries its dialog item id; the
// widget property "KQCTLIFACE" holds the control's IUnknown, from which the
// faces below are queried. Controls of the control library derive from
// CKQControlWidget, whose signals stand for the "KQCTL..." messages.
#pragma once

#include <corbel/control_notify.h>

#include <platform/com.h>
#include <platform/variant.h>

#include <QWidget>

// The faces of the control library's controls (there IKQControl, IKQControlComp and
// IKQControlUI), by their identifiers.
// {8AE0F6B1-81D4-11CF-9218-00A024079957}
DEFINE_GUID(IID_IKQControlValue, 0x8AE0F6B1, 0x81D4, 0x11CF, 0x92, 0x18, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);
// {2E93DCF0-90F3-11D1-86E1-00A0C949876D}
DEFINE_GUID(IID_IKQControlComponentValue, 0x2E93DCF0, 0x90F3, 0x11D1, 0x86, 0xE1, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
// {FA8776A6-BDC5-11D1-870E-00A0C949876D}
DEFINE_GUID(IID_IKQControlProperties, 0xFA8776A6, 0xBDC5, 0x11D1, 0x87, 0x0E, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);

// Control properties the pages write.
// {31D817B4-5952-4015-9125-6DAEE3710E91}: VT_BOOL, the control shows an animation divot
DEFINE_GUID(KQCTLPROP_HasAnimDivot, 0x31D817B4, 0x5952, 0x4015, 0x91, 0x25, 0x6D, 0xAE, 0xE3, 0x71, 0x0E, 0x91);
// {DF8612C2-E6EA-4E42-91F2-32B5DE4C76C7}: VT_BOOL, the control shows a user-defined-value divot
DEFINE_GUID(KQCTLPROP_HasUDVDivot, 0xDF8612C2, 0xE6EA, 0x4E42, 0x91, 0xF2, 0x32, 0xB5, 0xDE, 0x4C, 0x76, 0xC7);
// {83537F64-FE5F-4C06-B725-FB1FA5D79C90}: VT_I2, user-defined-value divot state
DEFINE_GUID(KQCTLPROP_UDVDivotState, 0x83537F64, 0xFE5F, 0x4C06, 0xB7, 0x25, 0xFB, 0x1F, 0xA5, 0xD7, 0x9C, 0x90);
// {342E4CCD-0A40-4352-AD91-7A8B266EB9BD}: VT_UINT, the style of a tab control's tabs
DEFINE_GUID(KQCTLPROP_TabStyle, 0x342E4CCD, 0x0A40, 0x4352, 0xAD, 0x91, 0x7A, 0x8B, 0x26, 0x6E, 0xB9, 0xBD);
// {62CED3FC-E5AC-11D1-8D5C-00A0C982CE5D}: BOOL, an edit holds the path of a folder
DEFINE_GUID(KQEDITPROP_Folder, 0x62CED3FC, 0xE5AC, 0x11D1, 0x8D, 0x5C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);

// A font handle: a font the control library keeps.
struct HFONT__;
using HFONT = HFONT__*;

// The faces below are the leading operations of the control library's faces of the same
// identifiers, in their order, so that a page reaches a control's own operations.

// An empty value shows the control as ambiguous; GetValue answers in the type
// the caller put into the variant.
struct IKQControlValue : IUnknown {
    STDMETHOD(GetWindow)(HWND* window) PURE;
    STDMETHOD(SetValue)(VARIANT* value) PURE;
    STDMETHOD(GetValue)(VARIANT* value) PURE;

protected:
    ~IKQControlValue() = default;
};

// One component of a multi-component control.
struct IKQControlComponentValue : IUnknown {
    STDMETHOD(SetValue)(LONG index, const VARIANT* value) PURE;
    STDMETHOD(GetValue)(LONG index, VARIANT* value) PURE;

protected:
    ~IKQControlComponentValue() = default;
};

struct IKQControlProperties : IUnknown {
    STDMETHOD(SetFont)(HFONT font) PURE;
    STDMETHOD(GetFont)(HFONT* font) PURE;
    STDMETHOD(SetProperty)(REFGUID id, VARIANT* value) PURE;
    STDMETHOD(GetProperty)(REFGUID id, VARIANT* value) PURE;

protected:
    ~IKQControlProperties() = default;
};

// The record of "KQCTLTOOLTIP": the dialog may name a string resource.
struct tagKQCTLTOOLTIPINFO {
    UINT uStringId;
    HINSTANCE hInstance;
};

// The widget property that holds a control's IUnknown, and the one that holds
// its dialog item id.
inline constexpr const char* kKQCtlIfaceProperty = "KQCTLIFACE";
inline constexpr const char* kKQCtlIdProperty = "KQCTLID";

// Gives a widget its dialog item id.
void KQSetDlgItemId(QWidget* control, int id);
// The first widget below `dialog` with that item id; null when none.
QWidget* KQGetDlgItem(QWidget* dialog, int id);
// The control's IUnknown (no reference added); null when none.
IUnknown* KQGetControlIface(QWidget* control);
// Holds `unknown` (no reference taken) as the control's "KQCTLIFACE".
void KQSetControlIface(QWidget* control, IUnknown* unknown);

// The base of the control library's widgets: their signals carry what the
// registered messages "KQCTLNOTIFY", "KQCTLNOTIFYCOMP" and "KQCTLTOOLTIP"
// carry to the parent dialog.
class CKQControlWidget : public QWidget {
    Q_OBJECT

public:
    CKQControlWidget(int id, QWidget* parent);

Q_SIGNALS:
    void controlNotify(int code);
    void controlNotifyComp(int component, int code);
    // The receiver fills the record before the signal returns.
    void controlTooltip(tagKQCTLTOOLTIPINFO* info);
};
