// How an inspector manager configures a property frame before and while it
// shows objects: the family it inspects, the selection it follows, whether
// it keeps its objects, the property path inside the selected objects, its
// named notifications and its size class.
#pragma once

#include <platform/com.h>

struct IKQSelectionProvider;

// {28829280-9B23-11D0-B686-00A024191AE0}
DEFINE_GUID(IID_IKQInspector, 0x28829280, 0x9B23, 0x11D0, 0xB6, 0x86, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// Inspecting-mode bits: 0x4 keeps the objects instead of following the selection.
constexpr ULONG KQINSPECT_MODE_1 = 0x1;
constexpr ULONG KQINSPECT_MODE_2 = 0x2;
constexpr ULONG KQINSPECT_KEEP_OBJECTS = 0x4;

struct IKQInspector : IUnknown {
    STDMETHOD(SetFamily)(REFGUID family) PURE;
    STDMETHOD(SetSelectionProvider)(IKQSelectionProvider* provider) PURE;
    STDMETHOD(SetInspectingMode)(ULONG mode) PURE;
    STDMETHOD(ConnectToSelection)() PURE;
    // The caller frees the text with CoTaskMemFree.
    STDMETHOD(GetPropertyPath)(wchar_t** path) PURE;
    STDMETHOD(SetPropertyPath)(const wchar_t* path) PURE;
    STDMETHOD(RegisterNotifications)(BOOL subscribe) PURE;
    STDMETHOD(EnablePPGNotifications)(BOOL enable) PURE;
    // Once only, before the first objects: TRUE large, FALSE normal.
    STDMETHOD(SetLargeInspector)(BOOL large) PURE;

protected:
    ~IKQInspector() = default;
};
