// The lock face of objects that other objects lock from outside (media nodes,
// time-based objects).
#pragma once

#include <platform/com.h>

// {78D11884-90ED-11D0-BBA4-00A0C9199384}
DEFINE_GUID(IID_IKQCriticalSection, 0x78D11884, 0x90ED, 0x11D0, 0xBB, 0xA4, 0x00, 0xA0, 0xC9, 0x19, 0x93, 0x84);

struct IKQCriticalSection : IUnknown {
    STDMETHOD(LockSection)() PURE;
    STDMETHOD(UnlockSection)() PURE;

protected:
    ~IKQCriticalSection() = default;
};
