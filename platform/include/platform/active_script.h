// The Active Scripting interfaces as far as the system's code calls them:
// enough to probe an engine (create it, ask for its parser, close it). The
// later operations of both interfaces are not declared.
#pragma once

#include "platform/com.h"

// {F0B7A1A2-9847-11CF-8F20-00805F2CD064}: engines that parse script text.
DEFINE_GUID(CATID_ActiveScriptParse, 0xF0B7A1A2, 0x9847, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
// {BB1A2AE1-A4F9-11CF-8F20-00805F2CD064}
DEFINE_GUID(IID_IActiveScript, 0xBB1A2AE1, 0xA4F9, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
// {BB1A2AE2-A4F9-11CF-8F20-00805F2CD064}
DEFINE_GUID(IID_IActiveScriptParse32, 0xBB1A2AE2, 0xA4F9, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);

struct IActiveScript : IUnknown {
    STDMETHOD(SetScriptSite)(IUnknown* site) PURE;
    STDMETHOD(GetScriptSite)(REFIID riid, void** site) PURE;
    STDMETHOD(SetScriptState)(DWORD state) PURE;
    STDMETHOD(GetScriptState)(DWORD* state) PURE;
    STDMETHOD(Close)() PURE;

protected:
    ~IActiveScript() = default;
};

struct IActiveScriptParse32 : IUnknown {
    STDMETHOD(InitNew)() PURE;

protected:
    ~IActiveScriptParse32() = default;
};
// The parser interface of 32-bit engines, which is the one asked for.
using IActiveScriptParse = IActiveScriptParse32;
