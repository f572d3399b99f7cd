// The faces of other modules' objects that the undo clients call, as far as
// they call them. Each view keeps the positions of the operations it names.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

#include <corbel/variant.h>

struct IFCurve;
struct IKQMediaNode;

namespace dovrik::view {

// The animation face of automation components, by DISPID.
// {F578FDF1-029D-11CF-98D2-00AA005C18EC}
DEFINE_GUID(IID_IKqAnim, 0xF578FDF1, 0x029D, 0x11CF, 0x98, 0xD2, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);
// How a key operation treats the variable's keys; passed on to the variable.
using KQANIMMODE = LONG;

struct IKqAnim : IUnknown {
    // 3: a key for each DISPID at the time; the mode goes on to the variable's key operation.
    STDMETHOD(SetKey)(double time, LONG* dispids, double* values, ULONG count, KQANIMMODE mode) PURE;
    STDMETHOD(RemoveKey)(double time, LONG* dispids, ULONG count, KQANIMMODE mode) PURE; // 4
    STDMETHOD(RemoveAnimation)(LONG* dispids, ULONG count) PURE;                         // 5
    STDMETHOD(Eval)(double time, LONG* dispids, double* values, ULONG count) PURE;       // 6
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(GetFCurve)(LONG* dispids, ::IFCurve** curves, ULONG count, BOOL create) PURE; // 13
    STDMETHOD(GetTimeSpan)(double* start, double* duration) PURE; // 14: the global start and duration
    STDMETHOD(Reserved15)() PURE;
    STDMETHOD(Reserved16)() PURE;
    STDMETHOD(GetSource)(LONG dispid, REFIID iid, void** out, BOOL create) PURE; // 17
    STDMETHOD(SetSource)(LONG dispid, ::IKQMediaNode* source) PURE;              // 18

protected:
    ~IKqAnim() = default;
};

// An object value of a component: recorded as its copy.
// {D2B960E0-8589-11CE-90A9-00AA006297D6}
DEFINE_GUID(IID_IKQObjectCopy, 0xD2B960E0, 0x8589, 0x11CE, 0x90, 0xA9, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
struct IKQObjectCopy : IUnknown {
    STDMETHOD(Clone)(REFIID iid, void** out) PURE; // 3

protected:
    ~IKQObjectCopy() = default;
};

} // namespace dovrik::view
