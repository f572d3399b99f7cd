// The script host of the editing system: one script, loaded from a file or a
// text into a script engine, whose global functions are served through
// automation. Only the JavaScript engine is available here.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

// {1A1A9375-496F-11D2-8726-00A0C906816C}
DEFINE_GUID(CLSID_KQScriptHost, 0x1A1A9375, 0x496F, 0x11D2, 0x87, 0x26, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x6C);
// {ED779D51-2BB4-11D2-871F-00A0C906816C}
DEFINE_GUID(IID_IKQScriptHost, 0xED779D51, 0x2BB4, 0x11D2, 0x87, 0x1F, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x6C);
// The JavaScript engine, registered as "JavaScript" in the script-parsing
// category with the ".js" file type.
// {5C0E3F71-8B2A-4D6E-9A41-2F7B6C1D3E90}
DEFINE_GUID(CLSID_KQJavaScriptEngine, 0x5C0E3F71, 0x8B2A, 0x4D6E, 0x9A, 0x41, 0x2F, 0x7B, 0x6C, 0x1D, 0x3E, 0x90);

// The engine asked for is not one this host runs.
constexpr HRESULT KQSCRIPTHOST_E_LANGUAGENOTAVAILABLE = MAKE_HRESULT(1, FACILITY_ITF, 0x0301);
// Called before an engine was selected, or after the host was closed.
constexpr HRESULT KQSCRIPTHOST_E_NOTREADY = MAKE_HRESULT(1, FACILITY_ITF, 0x0302);
// The script does not compile or its top-level code throws; the thread's
// error information holds the message, and the file and line as its source.
constexpr HRESULT KQSCRIPTHOST_E_SCRIPTERROR = MAKE_HRESULT(1, FACILITY_ITF, 0x0303);

struct IKQScriptHost : IUnknown {
    // KQSCRIPTHOST_E_LANGUAGENOTAVAILABLE for any engine but the JavaScript one.
    STDMETHOD(SelectEngine)(REFCLSID engine) PURE;
    // Not served by this host: E_NOTIMPL.
    STDMETHOD(AddNamedItem)(const wchar_t* name, IUnknown* item) PURE;
    // Ends the script; the dispatch object handed out answers nothing after.
    STDMETHOD(Close)() PURE;
    // The script's global functions; the item name must be null.
    STDMETHOD(GetScriptDispatch)(const wchar_t* item, IDispatch** dispatch) PURE;
    // Read as UTF-16 with a byte-order mark, else as UTF-8. `flags` must be 0.
    STDMETHOD(LoadScriptFile)(const wchar_t* path, DWORD flags) PURE;
    STDMETHOD(LoadScriptText)(const wchar_t* text, DWORD flags) PURE;
    // Not served by this host: E_NOTIMPL.
    STDMETHOD(Run)() PURE;
    STDMETHOD(Stop)() PURE;
    // The file the script came from, named in its errors; null for a text.
    STDMETHOD(SetScriptFile)(const wchar_t* path) PURE;
    // Forgets what an earlier call left behind (a pending exception).
    STDMETHOD(PrepareForCall)() PURE;

protected:
    ~IKQScriptHost() = default;
};
