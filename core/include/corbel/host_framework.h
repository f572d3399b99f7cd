// The host's framework object as the image puller and the sync-port helper
// reach it: it watches a Windows event and, once the event is signalled,
// calls a sink on the main thread. The framework belongs to the editing
// system that hosts the modules; no module of this system serves it. The
// content module names other operations of the same object in its own view
// of it, so this view lives in its own namespace.
#pragma once

#include <corbel/desktop.h>
#include <platform/com.h>

// The framework object: the desktop's generic object.
inline constexpr const GUID& CLSID_KQFramework = CLSID_KQDesktop;

namespace corbel_host {

// The framework face is the desktop's main interface: the object answers
// both views under one identifier.
inline constexpr const GUID& IID_IKqFramework = IID_IKQDesktop;
// {B5B7D2C0-165B-11CF-8F26-0020AF9E1C86}
DEFINE_GUID(IID_IKQNTEventNotifySync, 0xB5B7D2C0, 0x165B, 0x11CF, 0x8F, 0x26, 0x00, 0x20, 0xAF, 0x9E, 0x1C, 0x86);

// Called by the framework on the main thread once a registered event is signalled.
struct IKQNTEventNotifySync : IUnknown {
    STDMETHOD(Notify)(void* userData) PURE;

protected:
    ~IKQNTEventNotifySync() = default;
};

struct IKqFramework : IUnknown {
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    // Registers the sink for the handle (the sink answers
    // IKQNTEventNotifySync); a null sink removes the registration.
    STDMETHOD(SetHandleNotifySink)(HANDLE handle, IUnknown* sink) PURE;

protected:
    ~IKqFramework() = default;
};

} // namespace corbel_host
