// The faces every control of the library answers, the sink faces its
// notifications reach, the notification codes and the records that travel
// with the registered messages.
#pragma once

#include <corbel/control_notify.h>
#include <corbel/page_controls.h>

#include <platform/com.h>
#include <platform/gdi_text.h>
#include <platform/variant.h>
#include <platform/window_messages.h>

// The window handle of a control: a number the library issues for the widget.
// A font handle (HFONT, corbel/page_controls.h): a font the library keeps (KQCtlCreateFont).

// The faces the property pages ask a control for (corbel/page_controls.h) are these.
inline constexpr const GUID& IID_IKQControl = IID_IKQControlValue;
inline constexpr const GUID& IID_IKQControlUI = IID_IKQControlProperties;
// {5A8C9B94-4D8E-483B-80B4-F794A393BBC4}
DEFINE_GUID(IID_IKQControlUIEx, 0x5A8C9B94, 0x4D8E, 0x483B, 0x80, 0xB4, 0xF7, 0x94, 0xA3, 0x93, 0xBB, 0xC4);
// {0858DB22-70E0-11D1-86BB-00A0C949876D}
DEFINE_GUID(IID_IKQCtlNotify, 0x0858DB22, 0x70E0, 0x11D1, 0x86, 0xBB, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
// {485EE2C4-C276-11D1-870F-00A0C949876D}
DEFINE_GUID(IID_IKQCtlNotifyComp, 0x485EE2C4, 0xC276, 0x11D1, 0x87, 0x0F, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
inline constexpr const GUID& IID_IKQControlComp = IID_IKQControlComponentValue;
// The type marks of the scrub and tooltip records.
// {C8061591-1646-11D0-92F4-00A024079957}
DEFINE_GUID(GUID_KQCtlScrubInfo, 0xC8061591, 0x1646, 0x11D0, 0x92, 0xF4, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);
// {C8061590-1646-11D0-92F4-00A024079957}
DEFINE_GUID(GUID_KQCtlTooltipInfo, 0xC8061590, 0x1646, 0x11D0, 0x92, 0xF4, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

// Properties of the control base, by GUID.
// {635F6564-CE59-11D1-8716-00A0C949876D}
DEFINE_GUID(KQCTLPROP_TextColor, 0x635F6564, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
// {D6E626FA-CFB0-11D1-8717-00A0C949876D}
DEFINE_GUID(KQCTLPROP_DisabledTextColor, 0xD6E626FA, 0xCFB0, 0x11D1, 0x87, 0x17, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_Class, 0x635F6565, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_Nickname, 0x635F6566, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_Tip, 0x635F6568, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_NotifyTo, 0x635F6569, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_Repeat, 0x635F656A, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_States, 0x635F656B, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_SyncScrub, 0x635F656C, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_Threaded, 0x635F656D, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_NoUI, 0x635F656E, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_NotifyCancel, 0x635F656F, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_NotifyTime, 0x635F6570, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
DEFINE_GUID(KQCTLPROP_NoStretch, 0x635F6571, 0xCE59, 0x11D1, 0x87, 0x16, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);
// VT_BOOL, show the animation divot
inline constexpr const GUID& KQCTLPROP_AnimDivot = KQCTLPROP_HasAnimDivot;

// Bits of the control style word that the base owns.
constexpr DWORD KQCTLS_SYNCSCRUB = 0x10000;
constexpr DWORD KQCTLS_THREADED = 0x20000;
constexpr DWORD KQCTLS_NOUI = 0x80000;
constexpr DWORD KQCTLS_STRETCHX = 0x100000;
constexpr DWORD KQCTLS_STRETCHY = 0x200000;

// The value of a control. Every control interface of the library repeats
// these seven operations after IUnknown.
struct IKQControl : IUnknown {
    STDMETHOD(GetWindow)(HWND* window) PURE;
    STDMETHOD(SetValue)(const VARIANT* value) PURE;
    // Converted to the type preset in `value` (the control's own for VT_EMPTY);
    // VT_EMPTY comes back for an undefined value.
    STDMETHOD(GetValue)(VARIANT* value) PURE;
    STDMETHOD(SetRange)(const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetRange)(VARIANT* minimum, VARIANT* maximum) PURE;
    // style = bits | (style & ~mask)
    STDMETHOD(SetStyle)(DWORD mask, DWORD bits) PURE;
    STDMETHOD(GetStyle)(DWORD* style) PURE;

protected:
    ~IKQControl() = default;
};

// Component values by index, for controls of several values (colour
// channels, knobs). What a control does not support answers E_NOTIMPL.
struct IKQControlComp : IUnknown {
    STDMETHOD(SetCompValue)(int index, const VARIANT* value) PURE;
    STDMETHOD(GetCompValue)(int index, VARIANT* value) PURE;
    STDMETHOD(SetCompRange)(int index, const VARIANT* minimum, const VARIANT* maximum) PURE;
    STDMETHOD(GetCompRange)(int index, VARIANT* minimum, VARIANT* maximum) PURE;
    STDMETHOD(CompReserved1)(int index, VARIANT* first, VARIANT* second) PURE;
    STDMETHOD(CompReserved2)(int index, VARIANT* value) PURE;

protected:
    ~IKQControlComp() = default;
};

// Font and properties of a control. SetProperty answers S_FALSE after a
// store and E_FAIL for a GUID the control does not have.
struct IKQControlUI : IUnknown {
    STDMETHOD(SetFont)(HFONT font) PURE;
    STDMETHOD(GetFont)(HFONT* font) PURE;
    STDMETHOD(SetProperty)(const GUID* id, const VARIANT* value) PURE;
    STDMETHOD(GetProperty)(const GUID* id, VARIANT* value) PURE;
    STDMETHOD(SetExtraProperty)(LPCOLESTR name, const VARIANT* value) PURE;
    // A null name removes every extra property.
    STDMETHOD(RemoveExtraProperty)(LPCOLESTR name) PURE;

protected:
    ~IKQControlUI() = default;
};

// Elements of array properties.
struct IKQControlUIEx : IKQControlUI {
    STDMETHOD(SetPropertyAt)(const GUID* id, LONG index, const VARIANT* value) PURE;
    STDMETHOD(GetPropertyAt)(const GUID* id, LONG index, VARIANT* value) PURE;

protected:
    ~IKQControlUIEx() = default;
};

// A notification sink; its results are ignored.
struct IKQCtlNotify : IUnknown {
    STDMETHOD(Notify)(UINT id, IKQControl* control, tagKQCTLCOMMANDNOTIFY code) PURE;

protected:
    ~IKQCtlNotify() = default;
};

// A notification sink that also receives the notification's value (the
// component, a grid's row and column).
struct IKQCtlNotifyComp : IUnknown {
    STDMETHOD(OnCtlNotifyComp)(UINT id, LPARAM value, IKQControl* control, UINT code) PURE;

protected:
    ~IKQCtlNotifyComp() = default;
};

// What a scrub step carries ("KQCTLSCRUB").
struct KQCTLSCRUBINFO {
    ULONG cbSize;
    GUID id;
    POINT cursor;
    LONG step;
    BOOL begin;
    BOOL end;
    BOOL shift;
    BOOL ctrl;
    BOOL alt;
    LONG keyboard;
};

// The question "KQCTLTOOLTIP" asks a control's ancestors.
struct KQCTLTOOLTIPINFO {
    ULONG cbSize;
    GUID id;
    POINT point;
    UINT controlId;
    HWND window;
    // Answers: a module and string id, or the text (which wins).
    HINSTANCE instance;
    UINT resourceId;
    LPCWSTR text;
};

// The registered messages; the numbers are the process's registered ones.
UINT KQCtlNotifyMessage();
UINT KQCtlNotifyCompMessage();
UINT KQCtlScrubMessage();
UINT KQCtlTooltipMessage();
UINT KQCtlRefuseSubclassMessage();

// lParam of "KQCTLNOTIFYCOMP": the code in the low word and the whole value
// above it (a value that fits 16 bits reads as HIWORD).
constexpr LPARAM KQCtlMakeNotifyCompParam(UINT code, LPARAM value)
{
    return static_cast<LPARAM>((static_cast<ULONGLONG>(value) << 16) | (code & 0xFFFF));
}
constexpr UINT KQCtlNotifyCompCode(LPARAM param)
{
    return static_cast<UINT>(param & 0xFFFF);
}
constexpr LPARAM KQCtlNotifyCompValue(LPARAM param)
{
    return param >> 16;
}
