// The faces of the animation curves (F-curve objects) that drive animated
// properties, as far as the property system calls them. A curve is a media
// node with an "Animation Output" port; its value at a time is read through
// that port and its keys, constant value and temporary value through these
// interfaces. The slots the property system does not call keep their places
// and answer E_NOTIMPL unless a curve says otherwise.
#pragma once

#include <platform/com.h>

class RaskBaseFCurve;
struct IKQVarNotifySink;

// {C1AFBD50-DEBF-11CF-8290-00A0243F1013}
DEFINE_GUID(IID_IKQVarDoubleToDouble, 0xC1AFBD50, 0xDEBF, 0x11CF, 0x82, 0x90, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {31CA7790-532A-11D2-8D74-00A0C982A649}
DEFINE_GUID(IID_IKQVarDoubleToDouble2, 0x31CA7790, 0x532A, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {4355F580-DE5A-11CF-8290-00A0243F1013}: the double-to-double curve class
DEFINE_GUID(CLSID_KQVarDoubleToDouble, 0x4355F580, 0xDE5A, 0x11CF, 0x82, 0x90, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {B7D83070-1272-11D5-B4EA-00D0B70F6ED5}
DEFINE_GUID(IID_IKQTemporaryValue, 0xB7D83070, 0x1272, 0x11D5, 0xB4, 0xEA, 0x00, 0xD0, 0xB7, 0x0F, 0x6E, 0xD5);

// {5E3D73B3-D900-11CF-828E-00A0243F1013}: the type of the record GetInfo fills
DEFINE_GUID(KQVARINFO_TYPE, 0x5E3D73B3, 0xD900, 0x11CF, 0x82, 0x8E, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {6AAC68E0-E981-11CF-8291-00A0243F1013}
DEFINE_GUID(IID_IKQVarNotifySink, 0x6AAC68E0, 0xE981, 0x11CF, 0x82, 0x91, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);

// What GetInfo fills: the caller sets the type; the name is task-allocated.
struct tagKQVARINFO {
    GUID idType;
    wchar_t* pszName;
    LONG lFlags;
};

// Told of every change of a variable it advised, except those it made.
struct IKQVarNotifySink : IUnknown {
    STDMETHOD(VarChanged)(REFGUID key, IUnknown* sender) PURE;

protected:
    ~IKQVarNotifySink() = default;
};

// A tolerance of 0 looks for a key exactly at the time, -1 anywhere in the
// frame around it, and any other d in [t - d, t + d]; the originator is not
// notified of its own change.
struct IKQVarDoubleToDouble : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInfo(tagKQVARINFO*) { return E_NOTIMPL; } // 1
    // 1, 2 or 3.
    STDMETHOD(GetCurveType)(unsigned* type) PURE;   // 2
    STDMETHOD(Clone)(REFIID riid, void** out) PURE; // 3
    // No reference is kept; S_FALSE when the pair is already there.
    virtual HRESULT STDMETHODCALLTYPE AdviseVarSink(REFGUID, IKQVarNotifySink*) { return E_NOTIMPL; } // 4
    virtual HRESULT STDMETHODCALLTYPE UnadviseVarSink(IKQVarNotifySink*) { return E_NOTIMPL; }        // 5
    // A new standard curve of interpolation kind 1, 2 or 3.
    STDMETHOD(CreateStdCurve)(double start, int kind, const wchar_t* name) PURE; // 6
    // S_FALSE when maximum is below minimum.
    STDMETHOD(SetValueRange)(double minimum, double maximum) PURE;                             // 7
    virtual HRESULT STDMETHODCALLTYPE GetValueRange(double*, double*) { return E_NOTIMPL; }    // 8
    virtual HRESULT STDMETHODCALLTYPE ResetValueRange() { return E_NOTIMPL; }                  // 9
    STDMETHOD(SetKey)(double time, double value, double tolerance, IUnknown* originator) PURE; // 10
    // A key whose right side takes its own value.
    virtual HRESULT STDMETHODCALLTYPE SetStepKey(double, double, double, double, IUnknown*) { return E_NOTIMPL; } // 11
    // S_OK when the constant changed; S_FALSE when animated or unchanged.
    STDMETHOD(SetConstantValue)(double time, double value, IUnknown* originator) PURE; // 12
    STDMETHOD(GetValueAt)(double time, double* value) PURE;                            // 13
    // The left and right values of the key exactly at the time.
    virtual HRESULT STDMETHODCALLTYPE GetKeyValues(double, double*, double*) { return E_NOTIMPL; } // 14
    STDMETHOD(GetConstantValue)(double* value) PURE;                                               // 15
    STDMETHOD(IsKeyAt)(double time, double tolerance) PURE;                                        // 16
    // TRUE when the curve has keys.
    STDMETHOD(IsAnimated)(BOOL* animated) PURE;                                     // 17
    STDMETHOD(RemoveKey)(double time, double tolerance, IUnknown* originator) PURE; // 18
    STDMETHOD(RemoveAllKeys)(IUnknown* originator) PURE;                            // 19
    // S_OK when the curve has a key.
    STDMETHOD(GetFirstKey)(double* time) PURE;                                                     // 20
    STDMETHOD(GetLastKey)(double* time) PURE;                                                      // 21
    STDMETHOD(GetPreviousKey)(double time, double* out, double tolerance) PURE;                    // 22
    STDMETHOD(GetNextKey)(double time, double* out, double tolerance) PURE;                        // 23
    virtual HRESULT STDMETHODCALLTYPE SetKeyTangentHandles(double, double, double, double, double) // 24
    {
        return E_NOTIMPL;
    }
    STDMETHOD(ScaleTime)(double factor, IUnknown* originator) PURE; // 25
    STDMETHOD(ShiftTime)(double delta, IUnknown* originator) PURE;  // 26

protected:
    ~IKQVarDoubleToDouble() = default;
};

// The same operations in the same places, then the curve editing that the
// animation editors, the animation manager and the undo events use. Curve
// kinds: 10 Boolean, 15 integer, 20 standard, 30 raw; interpolation (segment)
// kinds 1 to 3 belong to standard curves. Key sides: 1 left, 2 right.
// Constraint codes: 1, 2, 4, ... 256 and 512.
struct IKQVarDoubleToDouble2 : IKQVarDoubleToDouble {
    virtual HRESULT STDMETHODCALLTYPE GetNumKeys(LONG*) { return E_NOTIMPL; }                                   // 27
    virtual HRESULT STDMETHODCALLTYPE CreateCurve(double, LONG, LONG, const wchar_t*) { return E_NOTIMPL; }     // 28
    virtual HRESULT STDMETHODCALLTYPE GetExtrapolation(LONG*) { return E_NOTIMPL; }                             // 29
    virtual HRESULT STDMETHODCALLTYPE SetExtrapolation(LONG, IUnknown*) { return E_NOTIMPL; }                   // 30
    virtual HRESULT STDMETHODCALLTYPE SetKeyConstraint(double, LONG, double, IUnknown*) { return E_NOTIMPL; }   // 31
    virtual HRESULT STDMETHODCALLTYPE ClearKeyConstraint(double, LONG, double, IUnknown*) { return E_NOTIMPL; } // 32
    virtual HRESULT STDMETHODCALLTYPE GetKeyConstraint(double, LONG, BOOL*, double) { return E_NOTIMPL; }       // 33
    virtual HRESULT STDMETHODCALLTYPE SetKeyUserData(double, REFGUID, const void*, ULONG, double, IUnknown*)
    {
        return E_NOTIMPL;
    } // 34
    // The data is task-allocated; S_FALSE with null and 0 when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetKeyUserData(double, REFGUID, void**, ULONG*, double)
    {
        return E_NOTIMPL;
    }                                                                                                             // 35
    virtual HRESULT STDMETHODCALLTYPE RemoveKeyUserData(double, REFGUID, double, IUnknown*) { return E_NOTIMPL; } // 36
    virtual HRESULT STDMETHODCALLTYPE GetKeyTangentHandles(double, double, double*, double*, double*, double*)
    {
        return E_NOTIMPL;
    } // 37
    virtual HRESULT STDMETHODCALLTYPE SmoothRange(double, double, double, double, double, LONG, double, double)
    {
        return E_NOTIMPL;
    }                                                                                                         // 38
    virtual HRESULT STDMETHODCALLTYPE ResampleRange(double, double, double, LONG) { return E_NOTIMPL; }       // 39
    virtual HRESULT STDMETHODCALLTYPE ReduceKeys(double, double, double) { return E_NOTIMPL; }                // 40
    virtual HRESULT STDMETHODCALLTYPE SetDefaultSegmentType(LONG, IUnknown*) { return E_NOTIMPL; }            // 41
    virtual HRESULT STDMETHODCALLTYPE SetSegmentKind(double, LONG, double, IUnknown*) { return E_NOTIMPL; }   // 42
    virtual HRESULT STDMETHODCALLTYPE SetKeyEx(double, double, double, BOOL, IUnknown*) { return E_NOTIMPL; } // 43
    virtual HRESULT STDMETHODCALLTYPE GetKeyTime(LONG, double*) { return E_NOTIMPL; }                         // 44
    virtual HRESULT STDMETHODCALLTYPE MoveKeys(const double*, ULONG, double, double, double, IUnknown*)
    {
        return E_NOTIMPL;
    }                                                                                                          // 45
    virtual HRESULT STDMETHODCALLTYPE BeginKeyDrag(const double*, ULONG, double, void**) { return E_NOTIMPL; } // 46
    virtual HRESULT STDMETHODCALLTYPE DragKeys(void*, double, double, BOOL, IUnknown*) { return E_NOTIMPL; }   // 47
    virtual HRESULT STDMETHODCALLTYPE EndKeyDrag(void*, IUnknown*) { return E_NOTIMPL; }                       // 48
    virtual HRESULT STDMETHODCALLTYPE AreKeysLocked(double, double, BOOL, BOOL, double, BOOL*)
    {
        return E_NOTIMPL;
    } // 49
    virtual HRESULT STDMETHODCALLTYPE UnlockKeys(double, double, BOOL, BOOL, double, IUnknown*)
    {
        return E_NOTIMPL;
    } // 50
    // Kind 2 clones the permanent curve while a temporary value is applied.
    virtual HRESULT STDMETHODCALLTYPE CloneVariable(REFIID, void**, LONG) { return E_NOTIMPL; } // 51
    // Edits between these announce once, when the outermost batch ends.
    virtual HRESULT STDMETHODCALLTYPE BeginChanges(LONG) { return E_NOTIMPL; }          // 52
    virtual HRESULT STDMETHODCALLTYPE EndChanges(BOOL, IUnknown*) { return E_NOTIMPL; } // 53
    virtual HRESULT STDMETHODCALLTYPE GetChangeDepth(LONG*) { return E_NOTIMPL; }       // 54
    // Clipboard buffers are the curve kit's buffer form, task-allocated.
    virtual HRESULT STDMETHODCALLTYPE CopyRange(double, double, BOOL, BOOL, BYTE**, ULONG*, IUnknown*)
    {
        return E_NOTIMPL;
    } // 55
    virtual HRESULT STDMETHODCALLTYPE CutRange(double, double, BOOL, BOOL, BYTE**, ULONG*, IUnknown*)
    {
        return E_NOTIMPL;
    } // 56
    virtual HRESULT STDMETHODCALLTYPE PasteRange(double, double, BOOL, const BYTE*, double*, IUnknown*)
    {
        return E_NOTIMPL;
    } // 57

protected:
    ~IKQVarDoubleToDouble2() = default;
};

// An edit of an animated curve that is not (yet) a key.
struct IKQTemporaryValue : IUnknown {
    STDMETHOD(SetTempValue)(double time, double value, double tolerance, IUnknown* sender) PURE;
    STDMETHOD(RemoveTempValue)(IUnknown* sender) PURE;
    STDMETHOD(HasTempValue)(BOOL* has) PURE;
    // The value at `time`: with `live` set the temporary value included,
    // otherwise from the permanent curve while one is held.
    STDMETHOD(Eval)(double time, int live, double* value) PURE;
    STDMETHOD(CommitTempValue)() PURE;
    // Kind 1 the live curve, kind 2 the saved permanent curve while a
    // temporary value is applied; the curve stays the variable's.
    virtual HRESULT STDMETHODCALLTYPE GetFCurve(ULONG, RaskBaseFCurve** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // Mode 2 reverts a temporary value first; mode 4 keeps the live curve as
    // the permanent one when none is held.
    virtual HRESULT STDMETHODCALLTYPE SetFCurve(ULONG, RaskBaseFCurve*, IUnknown*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Clone(ULONG, REFIID, void** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    ~IKQTemporaryValue() = default;
};
