// The cross-thread notifier of the properties module, as corbel uses it:
// data posted for a sink is delivered on the notifier's (main) thread.
#pragma once

#include <platform/com.h>

// {4759EE60-C94E-11CF-B647-00A024191AE0}
DEFINE_GUID(CLSID_KQXThreadNotifier, 0x4759EE60, 0xC94E, 0x11CF, 0xB6, 0x47, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {4759EE61-C94E-11CF-B647-00A024191AE0}
DEFINE_GUID(IID_IKQXThreadNotifier, 0x4759EE61, 0xC94E, 0x11CF, 0xB6, 0x47, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// Called on the notifier's thread: Notify with the posted data, then
// ReleaseUserData with the same data.
struct IKQXThreadNotifySink : IUnknown {
    STDMETHOD(Notify)(ULONG code, void* userData) PURE;
    STDMETHOD(ReleaseUserData)(void* userData) PURE;

protected:
    ~IKQXThreadNotifySink() = default;
};

// Post flags that queue the data, keep a reference to the sink and wake the notifier's thread.
constexpr ULONG KQ_XTHREAD_POST_QUEUED = 7;

struct IKQXThreadNotifier : IUnknown {
    // Positions 3 and 4 belong to the notifier's own use; corbel only posts.
    STDMETHOD(Position3)() PURE;
    STDMETHOD(Position4)() PURE;
    // Queues `userData` for the sink and code; E_POINTER for a null sink.
    STDMETHOD(Post)(IKQXThreadNotifySink* sink, ULONG code, void* userData, ULONG flags) PURE;

protected:
    ~IKQXThreadNotifier() = default;
};
