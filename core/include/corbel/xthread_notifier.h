// The cross-thread notifier of the properties module, as corbel uses it:
// data posted for a sink is delivered on the notifier's (main) thread.
#pragma once

#include <platform/com.h>

// {4759EE60-C94E-11CF-B647-00A024191AE0}
DEFINE_GUID(CLSID_KQXThreadNotifier, 0x4759EE60, 0xC94E, 0x11CF, 0xB6, 0x47, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {4759EE61-C94E-11CF-B647-00A024191AE0}
DEFINE_GUID(IID_IKQXThreadNotifier, 0x4759EE61, 0xC94E, 0x11CF, 0xB6, 0x47, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// {4759EE62-C94E-11CF-B647-00A024191AE0}
DEFINE_GUID(IID_IKQXThreadNotifySink, 0x4759EE62, 0xC94E, 0x11CF, 0xB6, 0x47, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// Called on the notifier's thread: Notify with the posted data, then
// ReleaseUserData with the same data.
struct IKQXThreadNotifySink : IUnknown {
    STDMETHOD(Notify)(ULONG code, void* userData) PURE;
    STDMETHOD(ReleaseUserData)(void* userData) PURE;

protected:
    ~IKQXThreadNotifySink() = default;
};

// Post flags: 1 queue for the owner thread; 2 queue only from other threads
// (on the owner thread call at once); 4 keep every queued item of a sink and
// code instead of only the last; 8 allowed with 2 from other threads.
constexpr ULONG KQ_XTHREAD_POST_QUEUE = 1;
constexpr ULONG KQ_XTHREAD_POST_FROM_OTHER_THREADS = 2;
constexpr ULONG KQ_XTHREAD_POST_KEEP_ALL = 4;
constexpr ULONG KQ_XTHREAD_POST_8 = 8;
// Post flags that queue the data, keep every item and wake the notifier's thread.
constexpr ULONG KQ_XTHREAD_POST_QUEUED = 7;

// Every data item handed to the notifier comes back exactly once through the
// sink's ReleaseUserData, delivered, coalesced away or cancelled.
struct IKQXThreadNotifier : IUnknown {
    // The calling thread becomes the owner; E_UNEXPECTED when already initialised.
    STDMETHOD(Init)() PURE;
    // Delivers what is pending on the calling thread and ends the owner's window.
    STDMETHOD(Term)() PURE;
    STDMETHOD(PostNotification)(IKQXThreadNotifySink* sink, ULONG code, void* userData, ULONG flags) PURE;
    STDMETHOD(CancelNotification)(IKQXThreadNotifySink* sink, ULONG code) PURE;
    STDMETHOD(CancelSinkNotifications)(IKQXThreadNotifySink* sink) PURE;
    STDMETHOD(FlushNotifications)() PURE;

    // Other names of the operations above.
    HRESULT Post(IKQXThreadNotifySink* sink, ULONG code, void* userData, ULONG flags)
    {
        return PostNotification(sink, code, userData, flags);
    }
    HRESULT DiscardNotifications(IKQXThreadNotifySink* sink) { return CancelSinkNotifications(sink); }
    HRESULT DiscardCookie(IKQXThreadNotifySink* sink, ULONG code) { return CancelNotification(sink, code); }

protected:
    ~IKQXThreadNotifier() = default;
};
