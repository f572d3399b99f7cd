// The uniform face of one animated quantity's keys for the animation editors
// and controls: count and read keys, set, remove, move, cut, copy and paste
// them, each edit announced to the curve's listeners (never to its
// originator). Times on the face are times of the current timeline.
#pragma once

#include <platform/com.h>

// {E82AAFE6-EBCC-11D3-8DF8-00A0C925EA2C}
DEFINE_GUID(IID_IKQMetaCurve, 0xE82AAFE6, 0xEBCC, 0x11D3, 0x8D, 0xF8, 0x00, 0xA0, 0xC9, 0x25, 0xEA, 0x2C);
// {04AD3D7C-EEC1-11D3-8DF8-00A0C925EA2C}
DEFINE_GUID(IID_IKQMetaCurveNotifySink, 0x04AD3D7C, 0xEEC1, 0x11D3, 0x8D, 0xF8, 0x00, 0xA0, 0xC9, 0x25, 0xEA, 0x2C);

struct IKQMetaCurve : IUnknown {
    STDMETHOD(GetType)(GUID* type) PURE;
    // Each out pointer may be null; the text needs room for 341 characters.
    STDMETHOD(GetIdentifier)(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) PURE;
    STDMETHOD(GetNumKeys)(ULONG* count) PURE;
    STDMETHOD(GetKeyParameter)(UINT index, double* time) PURE;
    // S_OK while an unkeyed edit is pending.
    STDMETHOD(HasTempValue)() PURE;
    STDMETHOD(SetKey)(double time, double tolerance, BOOL undo, IUnknown* originator) PURE;
    STDMETHOD(RemoveKey)(double time, double tolerance, BOOL undo, IUnknown* originator) PURE;
    STDMETHOD(RemoveAllKeys)(BOOL undo, IUnknown* originator) PURE;
    STDMETHOD(MoveKeys)
    (double* times, UINT count, double offset, double tolerance, BOOL undo, IUnknown* originator) PURE;
    // Buffers are task-allocated; the caller frees them.
    STDMETHOD(CopyKeys)(double start, double end, int mode, BYTE** data, ULONG* size) PURE;
    STDMETHOD(CutKeys)
    (double start, double end, int mode, BYTE** data, ULONG* size, BOOL undo, IUnknown* originator) PURE;
    STDMETHOD(PasteKeys)
    (double start, double end, const BYTE* data, ULONG size, BOOL undo, IUnknown* originator) PURE;
    // No reference is kept: a listener unadvises before it goes.
    STDMETHOD(Advise)(IUnknown* sink) PURE;
    STDMETHOD(Unadvise)(IUnknown* sink) PURE;

protected:
    ~IKQMetaCurve() = default;
};

struct IKQMetaCurveNotifySink : IUnknown {
    // `flags` is 1 for a change of the keys.
    STDMETHOD(MetaCurveChanged)(IUnknown* curve, ULONG flags) PURE;

protected:
    ~IKQMetaCurveNotifySink() = default;
};
