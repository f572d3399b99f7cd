// The animation undo service's faces: keys set and removed, animation removed
// or replaced, interactive auto-set-key edits, and curve changes a caller made
// itself and reports with the curve as it was before.
#pragma once

#include "corbel/component_id.h"

#include <platform/com.h>

class RaskBaseFCurve;
struct IKQComponentHierarchy;
struct IFCurve;

// {E9145570-C3E1-11CF-9029-00AA0068C084}
DEFINE_GUID(CLSID_KqAnimUndo, 0xE9145570, 0xC3E1, 0x11CF, 0x90, 0x29, 0x00, 0xAA, 0x00, 0x68, 0xC0, 0x84);
// {BBA53AE0-C3DA-11CF-9029-00AA0068C084}
DEFINE_GUID(IID_IKqAnimUndo, 0xBBA53AE0, 0xC3DA, 0x11CF, 0x90, 0x29, 0x00, 0xAA, 0x00, 0x68, 0xC0, 0x84);
// {02B885C3-0EEE-4AB8-9E3D-CEA0A83FA769}
DEFINE_GUID(IID_IKqAnimUndo2, 0x02B885C3, 0x0EEE, 0x4AB8, 0x9E, 0x3D, 0xCE, 0xA0, 0xA8, 0x3F, 0xA7, 0x69);
// {DBF1AE2C-1D14-11D4-8DFF-00A0C925EA2C}
DEFINE_GUID(IID_IKQGenericAnimUndo, 0xDBF1AE2C, 0x1D14, 0x11D4, 0x8D, 0xFF, 0x00, 0xA0, 0xC9, 0x25, 0xEA, 0x2C);
// The event types: key edits, and curve swaps reported through IKQGenericAnimUndo.
// {67948C51-C3D4-11CF-9029-00AA0068C084}
DEFINE_GUID(KQUNDO_AnimKeyEvent, 0x67948C51, 0xC3D4, 0x11CF, 0x90, 0x29, 0x00, 0xAA, 0x00, 0x68, 0xC0, 0x84);
// {CBD7B490-1F90-11D4-8DFF-00A0C925EA2C}
DEFINE_GUID(KQUNDO_AnimCurveEvent, 0xCBD7B490, 0x1F90, 0x11D4, 0x8D, 0xFF, 0x00, 0xA0, 0xC9, 0x25, 0xEA, 0x2C);

// The component is the object's animation face (IKqAnim). Flags: only zero
// or non-zero matters; non-zero keys through the variables' second key mode.
struct IKqAnimUndo : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(OpenComplexEvent)() PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(SetKey)(IUnknown* component, double time, LONG* dispids, double* values, ULONG count, LONG flag) PURE;
    STDMETHOD(RemoveKey)(IUnknown* component, double time, LONG* dispids, ULONG count, LONG flag) PURE;
    STDMETHOD(RemoveAnimation)(IUnknown* component, double time, LONG* dispids, ULONG count) PURE;
    // Mode 0 keys without an event, 1 records one, 2 begins an interactive
    // edit and 3 ends it with the final time and values.
    STDMETHOD(AutoSetKey)
    (IUnknown* component, double time, LONG* dispids, double* values, ULONG count, LONG flag, LONG mode) PURE;

protected:
    ~IKqAnimUndo() = default;
};

struct IKqAnimUndo2 : IKqAnimUndo {
    // The first DISPID's animation becomes the new source.
    STDMETHOD(ReplaceAnimation)(IUnknown* component, double time, LONG* dispids, IUnknown* source) PURE;
    // Leaves the curves attached without keys, at the value they had at the time.
    STDMETHOD(RemoveAnimationClassic)(IUnknown* component, double time, LONG* dispids, ULONG count) PURE;

protected:
    ~IKqAnimUndo2() = default;
};

// The caller changed the curve already; `before` (its content before the
// change, or null for none) stays the caller's.
struct IKQGenericAnimUndo : IUnknown {
    STDMETHOD(RegisterComponentCurveUndo)
    (IKQComponentHierarchy* hierarchy, const tagKQComponent& component, RaskBaseFCurve* before) PURE;
    STDMETHOD(RegisterCurveUndo)(IFCurve* curve, RaskBaseFCurve* before) PURE;

protected:
    ~IKQGenericAnimUndo() = default;
};
