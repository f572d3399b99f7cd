// The look manager: the installed visual themes of the command toolbars and
// themed controls. Themes are folders below the shared data folder's
// "Themes", each with Theme.ini files and bitmaps per kind of control; a
// theme names a base theme, and every lookup falls back along that chain to
// the default theme.
#pragma once

#include <platform/com.h>
#include <platform/gdi.h>
#include <platform/gdi_text.h>
#include <platform/guid.h>

// {2D77A80C-DBED-44C6-B831-0D5CD48544CC}
DEFINE_GUID(CLSID_KQLookMgr, 0x2D77A80C, 0xDBED, 0x44C6, 0xB8, 0x31, 0x0D, 0x5C, 0xD4, 0x85, 0x44, 0xCC);
// {6693AA0A-0285-4D33-A3CA-483EC3092434}
DEFINE_GUID(IID_IKQLookMgr, 0x6693AA0A, 0x0285, 0x4D33, 0xA3, 0xCA, 0x48, 0x3E, 0xC3, 0x09, 0x24, 0x34);
struct IKQLookMgr : IUnknown {
    // Names are copied into buffers of `size` characters, terminator included.
    STDMETHOD(GetThemeName)(unsigned index, wchar_t* name, unsigned size) PURE;
    STDMETHOD(GetDefaultTheme)(wchar_t* name, unsigned size) PURE;
    STDMETHOD(GetCurrentTheme)(wchar_t* name, unsigned size) PURE;
    // S_FALSE when it is already current; E_INVALIDARG for a name that is not a theme folder.
    STDMETHOD(SetCurrentTheme)(const wchar_t* name) PURE;
    // S_OK when the current theme has it, S_FALSE when a base theme had it, else E_FAIL.
    STDMETHOD(GetThemeBitmap)(const wchar_t* kind, const wchar_t* name, HBITMAP* bitmap) PURE;
    STDMETHOD(GetThemeString)
    (const wchar_t* kind, const wchar_t* section, const wchar_t* key, wchar_t* text, unsigned size) PURE;
    STDMETHOD(GetThemeInt)(const wchar_t* kind, const wchar_t* section, const wchar_t* key, long* value) PURE;
    // "red green blue", each 0 to 255.
    STDMETHOD(GetThemeColor)(const wchar_t* kind, const wchar_t* section, const wchar_t* key, COLORREF* colour) PURE;

protected:
    ~IKQLookMgr() = default;
};
