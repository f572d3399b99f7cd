// The context manager: the working contexts named in the registry, which of
// them is current, switching between them, a stack of pushed contexts, and
// their enumeration in loading or most-recently-used order. The manager's face
// (IKQContextManager) and the contexts themselves (IKQContext) are in
// corbel/contexts.h, where the modules below this one reach them.
#pragma once

#include <corbel/command_maps.h>
#include <corbel/contexts.h>

#include <platform/com.h>
#include <platform/variant.h>

// {BBCD0A61-3931-11D2-806D-00A0C96E63E1}
DEFINE_GUID(IID_IKQContextFlags, 0xBBCD0A61, 0x3931, 0x11D2, 0x80, 0x6D, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// {BBCD0A65-3931-11D2-806D-00A0C96E63E1}
DEFINE_GUID(IID_IKQContextElements, 0xBBCD0A65, 0x3931, 0x11D2, 0x80, 0x6D, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// {BBCD0A66-3931-11D2-806D-00A0C96E63E1}
DEFINE_GUID(IID_IKQContextSwitchHook, 0xBBCD0A66, 0x3931, 0x11D2, 0x80, 0x6D, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// {8435E6F4-B638-11D2-89BF-00A0CC307ECB}
DEFINE_GUID(IID_IKQToolElement, 0x8435E6F4, 0xB638, 0x11D2, 0x89, 0xBF, 0x00, 0xA0, 0xCC, 0x30, 0x7E, 0xCB);
// {8435E6F5-B638-11D2-89BF-00A0CC307ECB}
DEFINE_GUID(IID_IKQRoomElement, 0x8435E6F5, 0xB638, 0x11D2, 0x89, 0xBF, 0x00, 0xA0, 0xCC, 0x30, 0x7E, 0xCB);
// Element kinds.
// {B19A5403-53F4-11D2-8979-00A0C96E63E1}
DEFINE_GUID(KQCONTEXTELEMENT_Tool, 0xB19A5403, 0x53F4, 0x11D2, 0x89, 0x79, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// {B19A5404-53F4-11D2-8979-00A0C96E63E1}
DEFINE_GUID(KQCONTEXTELEMENT_Room, 0xB19A5404, 0x53F4, 0x11D2, 0x89, 0x79, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// The reason a terminating manager gives the current context when it leaves.
// {2B515456-53F5-11D2-8979-00A0C96E63E1}
DEFINE_GUID(KQCONTEXTREASON_Terminate, 0x2B515456, 0x53F5, 0x11D2, 0x89, 0x79, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// The context command set; its one command, applying a preset, is
// KQCMD_ApplyPreset (corbel/command_maps.h).
// {CC656171-FCC9-49B3-86C7-C3AB9F4C49C7}
DEFINE_GUID(KQCMDSET_Contexts, 0xCC656171, 0xFCC9, 0x49B3, 0x86, 0xC7, 0xC3, 0xAB, 0x9F, 0x4C, 0x49, 0xC7);

inline constexpr const wchar_t* kKQNotifyContextChange = L"Notify Context Change";

// Bit 0 of value 3 marks a context that is listed.
struct IKQContextFlags : IUnknown {
    STDMETHOD(GetFlagValue)(LONG which, VARIANT* value) PURE;

protected:
    ~IKQContextFlags() = default;
};

// The elements a context brings: tools and rooms, active or not. The value
// is a VT_UNKNOWN that the caller frees with VariantClear and CoTaskMemFree.
struct IKQContextElements : IUnknown {
    STDMETHOD(GetElementCount)(ULONG* count) PURE;
    STDMETHOD(GetElement)(ULONG index, GUID* kind, BOOL* active, LONG* data, VARIANT** value) PURE;

protected:
    ~IKQContextElements() = default;
};

struct IKQContextSwitchHook : IUnknown {
    STDMETHOD(CanLeave)(const GUID* target, const GUID* reason, LONG value) PURE;
    STDMETHOD(BeginSwitch)(const GUID* target, const GUID* reason, LONG value, IUnknown** switchObject) PURE;
    STDMETHOD(CancelSwitch)(const GUID* target, const GUID* reason, LONG value, IUnknown* switchObject) PURE;
    STDMETHOD(EndSwitch)(const GUID* target, const GUID* reason, LONG value, IUnknown* switchObject) PURE;

protected:
    ~IKQContextSwitchHook() = default;
};

// The tool or room an element names.
struct IKQToolElement : IUnknown {
    STDMETHOD(GetTool)(LONG data, GUID* tool) PURE;

protected:
    ~IKQToolElement() = default;
};
struct IKQRoomElement : IUnknown {
    STDMETHOD(GetRoom)(LONG data, GUID* room) PURE;

protected:
    ~IKQRoomElement() = default;
};

