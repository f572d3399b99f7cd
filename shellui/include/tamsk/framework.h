// The host's framework object as the shell UI module and its callers reach
// it. The framework belongs to the editing system that hosts the modules; no
// module of this system serves it, so its lookup fails and callers take their
// path without a framework. These faces name only what the callers use.
#pragma once

#include <platform/com.h>

// The framework object: the generic object CLSID_KQFramework,
// interface IID_IKqFramework (declared with the application shell).
struct IKqFramework;

// {7B1FFDDF-F7B3-416F-BAA2-798075D7E9CD}
DEFINE_GUID(IID_IKqProgressBar, 0x7B1FFDDF, 0xF7B3, 0x416F, 0xBA, 0xA2, 0x79, 0x80, 0x75, 0xD7, 0xE9, 0xCD);

// The host's progress bars. The framework's progress-bar accessor is its
// answer to QueryInterface for IID_IKqProgressBar.
struct IKqProgressBar : IUnknown {
    STDMETHOD(AddBar)(const wchar_t* caption, DWORD flags, DWORD* bar) PURE;
    STDMETHOD(RemoveBar)(DWORD bar) PURE;
    STDMETHOD(SetBarRange)(DWORD bar, LONG minimum, LONG maximum) PURE;
    STDMETHOD(SetBarPos)(DWORD bar, LONG position, DWORD reserved) PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(SetBarCaption)(DWORD bar, const wchar_t* caption) PURE;

protected:
    ~IKqProgressBar() = default;
};
