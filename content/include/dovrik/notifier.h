// The process-wide notification manager of the content module: sinks
// register for a notification name; a notification sent by name with its
// values reaches every sink registered for it, on the sender's thread.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

// {8B72A420-74CB-11CE-90A9-00AA006297D6}
DEFINE_GUID(CLSID_KqNotifier, 0x8B72A420, 0x74CB, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {9AD72910-D69A-11CF-B64A-00A024191AE0}
DEFINE_GUID(IID_IKQNotifier, 0x9AD72910, 0xD69A, 0x11CF, 0xB6, 0x4A, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {A06DA230-7691-11CE-90A9-00AA006297D6}
DEFINE_GUID(IID_IKqNotifySink, 0xA06DA230, 0x7691, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

// Records of who registered and who sent, passed through untouched (null is allowed).
struct tagKqDebugNotifySinkInfo;
struct tagKqDebugNotifySourceInfo;

struct IKqNotifySink : IUnknown {
    STDMETHOD(Notify)(const wchar_t* name, ULONG count, const VARIANT* values) PURE;

protected:
    ~IKqNotifySink() = default;
};

struct IKQNotifier : IUnknown {
    // S_FALSE when the sink is already registered for the name.
    STDMETHOD(Register)(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo* info) PURE;
    // S_FALSE when the sink is not registered for the name.
    STDMETHOD(Unregister)(IKqNotifySink* sink, const wchar_t* name) PURE;
    // S_OK when some sink is registered for the name, else S_FALSE.
    STDMETHOD(QueryRegister)(const wchar_t* name) PURE;
    // S_FALSE without sinks; otherwise the first failure of a sink, or S_OK.
    STDMETHOD(Notify)
    (const wchar_t* name, ULONG count, const VARIANT* values, const tagKqDebugNotifySourceInfo* source) PURE;

protected:
    ~IKQNotifier() = default;
};

// The application-state notification; value 8 ends every registration.
inline constexpr const wchar_t* kKQAppStateChange = L"KQAPP_STATE_CHANGE";
