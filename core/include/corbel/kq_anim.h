// The faces of OLE-style components that the animation code reaches: the
// property tree, and the animation face with keys, values, key navigation,
// states and the animation source of each property, named by its dispatch
// identifier. Times are seconds on the current timeline. Key queries answer
// S_OK when they find a key.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

struct IKQMediaNode;
struct tagKQPropTreeNode;

// {54CFB130-F451-11CE-8F1C-00AA00680FBD}
DEFINE_GUID(IID_IKqPropertyTree, 0x54CFB130, 0xF451, 0x11CE, 0x8F, 0x1C, 0x00, 0xAA, 0x00, 0x68, 0x0F, 0xBD);

struct IKqPropertyTree : IUnknown {
    STDMETHOD(GetUserName)(wchar_t* buffer, ULONG size) PURE;
    // The root is allocated in task memory; the caller releases it.
    STDMETHOD(GetTreeData)(tagKQPropTreeNode** root, ULONG flags) PURE;

protected:
    ~IKqPropertyTree() = default;
};

// {F578FDF1-029D-11CF-98D2-00AA005C18EC}
DEFINE_GUID(IID_IKqAnim, 0xF578FDF1, 0x029D, 0x11CF, 0x98, 0xD2, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);

// How a key operation treats the variables' keys; passed on to them. Bit 0
// selects the wider key tolerance.
using KQANIMMODE = LONG;
constexpr KQANIMMODE KQANIMMODE_DEFAULT = 1;

struct IKqAnim : IUnknown {
    // One key per identifier at the time.
    STDMETHOD(SetKey)(double time, const DISPID* dispids, const double* values, ULONG count, KQANIMMODE mode) PURE;
    STDMETHOD(RemoveKey)(double time, const DISPID* dispids, ULONG count, KQANIMMODE mode) PURE;
    STDMETHOD(RemoveAnimation)(const DISPID* dispids, ULONG count) PURE;
    // One value for each identifier.
    STDMETHOD(Eval)(double time, const DISPID* dispids, double* values, ULONG count) PURE;
    STDMETHOD(NextKey)(double time, const DISPID* dispids, ULONG count, double* next, KQANIMMODE mode) PURE;
    STDMETHOD(PrevKey)(double time, const DISPID* dispids, ULONG count, double* prev, KQANIMMODE mode) PURE;
    STDMETHOD(FirstKey)(const DISPID* dispids, ULONG count, double* first) PURE;
    STDMETHOD(LastKey)(const DISPID* dispids, ULONG count, double* last) PURE;
    // The OR of the identifiers' state words.
    STDMETHOD(GetState)(double time, const DISPID* dispids, ULONG count, ULONG* state, KQANIMMODE mode) PURE;
    STDMETHOD(SetKeyRecursive)() PURE;
    // Each slot gets the identifier's F-curve (IFCurve) or null.
    STDMETHOD(GetFCurve)(const DISPID* dispids, IUnknown** curves, ULONG count, BOOL create) PURE;
    // The component's start and duration on the timeline.
    STDMETHOD(GetGlobalTimeSpan)(double* start, double* duration) PURE;
    STDMETHOD(SetCurveType)(const DISPID* dispids, ULONG count, LONG type) PURE;
    STDMETHOD(IsAnimated)(const DISPID* dispids, ULONG count) PURE;
    // The identifier's animation source as `iid` (S_OK), or another code when
    // there is none.
    STDMETHOD(GetSource)(DISPID dispid, REFIID iid, void** out, BOOL create) PURE;
    // Attaches a variable as the identifier's animation; null detaches.
    STDMETHOD(SetSource)(DISPID dispid, IKQMediaNode* node) PURE;

protected:
    ~IKqAnim() = default;
};
