// The F-curve faces of an animatable double-to-double variable as the curve
// utilities use them: the curve itself (its content handed from one variable
// to another) and the description of the curve and its keys; and the two
// utilities built on them, comparing and copying curves.
#pragma once

#include <platform/com.h>

// The curve kit's curve; only passed between variables here.
class RaskBaseFCurve;

// {01DFA2A0-6962-11CE-B8AC-00AA005C18EC}
DEFINE_GUID(IID_IFCurve, 0x01DFA2A0, 0x6962, 0x11CE, 0xB8, 0xAC, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);
// {A619BA60-A3DE-11D1-8A23-00A0243E3665}
DEFINE_GUID(IID_IKQFCurveInfo, 0xA619BA60, 0xA3DE, 0x11D1, 0x8A, 0x23, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);

// {41890D01-3C95-11CF-8FE4-00AA0068C084}
DEFINE_GUID(IID_IKqAnimNotifySink, 0x41890D01, 0x3C95, 0x11CF, 0x8F, 0xE4, 0x00, 0xAA, 0x00, 0x68, 0xC0, 0x84);

// A component's reaction to a change of the curve that animates `dispid`.
struct IKqAnimNotifySink : IUnknown {
    // `curve` is the variable's F-curve face (IFCurve) or null.
    STDMETHOD(OnAnimChanged)(IUnknown* curve, LONG dispid) PURE;

protected:
    ~IKqAnimNotifySink() = default;
};

// The F-curve face of a variable; operations by position after IUnknown.
// The curves it hands out stay the variable's.
struct IFCurve : IUnknown {
    // 1: the live curve, made first when there is none (type bit 0x10 a
    // Boolean curve, bit 0x20 a standard curve of the interpolation kind in
    // the other bits); S_OK when made by this call, S_FALSE when it existed.
    STDMETHOD(GetOrCreateCurve)(double initialValue, long curveType, RaskBaseFCurve** curve) PURE;
    // 2: the live curve (the variable keeps it).
    STDMETHOD(GetCurve)(RaskBaseFCurve** curve) PURE;
    // 3: the live curve takes a copy of the given curve's content.
    STDMETHOD(AssignCurve)(RaskBaseFCurve* curve) PURE;
    virtual HRESULT STDMETHODCALLTYPE SetCurveState(ULONG) { return E_NOTIMPL; }  // 4
    virtual HRESULT STDMETHODCALLTYPE GetCurveState(ULONG*) { return E_NOTIMPL; } // 5
    STDMETHOD(SetDispatchId)(long dispid) PURE;                                   // 6
    virtual HRESULT STDMETHODCALLTYPE GetDispatchId(long*) { return E_NOTIMPL; }  // 7
    // 8: the owner's time span when it can tell, else the stored start and duration.
    virtual HRESULT STDMETHODCALLTYPE GetGlobalTimeSpan(double*, double*) { return E_NOTIMPL; }
    STDMETHOD(SetGlobalStart)(double start) PURE;                                // 9
    STDMETHOD(SetDuration)(double duration) PURE;                                // 10
    virtual HRESULT STDMETHODCALLTYPE GetDuration(double*) { return E_NOTIMPL; } // 11
    // 12: moves every key by the offset, unannounced; S_FALSE without keys.
    virtual HRESULT STDMETHODCALLTYPE ShiftKeys(double) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Reserved13() { return E_NOTIMPL; }
    // 14, 15: an IKqAnimNotifySink, held without a reference.
    STDMETHOD(AdviseCurveSink)(IUnknown* sink) PURE;
    STDMETHOD(UnadviseCurveSink)(IUnknown* sink) PURE;
    // 16: commits and announces a change of the content to every sink but `skip`.
    STDMETHOD(CurveChanged)(IUnknown* skip, BOOL commit) PURE;
    STDMETHOD(SetAnimOwner)(IUnknown* owner) PURE;                            // 17
    virtual HRESULT STDMETHODCALLTYPE GetNumKeys(long*) { return E_NOTIMPL; } // 18

protected:
    ~IFCurve() = default;
};

// Field masks a caller presets in the records before asking.
constexpr LONG KQFCURVEINFO_ALL = 127;
constexpr LONG KQFKEYINFO_ALL = 510;

// A curve's description, filled for the fields of `mask`.
struct tagKQFCURVEINFO {
    LONG mask;
    LONG kind;
    double defaultValue;
    LONG keyCount;
    LONG flags;
    double start;
    double end;
    LONG mode;
};

// One key of a curve, filled for the fields of `mask`.
struct tagKQFKEYINFO {
    LONG mask;
    LONG kind;
    double time;
    double value;
    double bias;
    double inTangent[2];
    double outTangent[2];
    LONG flags;
};

struct IKQFCurveInfo : IUnknown {
    STDMETHOD(GetCurveInfo)(tagKQFCURVEINFO* info) PURE;               // 1
    STDMETHOD(GetKeyInfoAtTime)(double time, tagKQFKEYINFO* key) PURE; // 2
    STDMETHOD(GetKeyInfo)(UINT index, tagKQFKEYINFO* key) PURE;        // 3

protected:
    ~IKQFCurveInfo() = default;
};

// S_OK when the two curves have equal descriptions and keys (times, values
// and tangents within the double tolerance; a flat in-tangent on the first
// key or out-tangent on the last key of either curve is not compared),
// S_FALSE when they differ; E_INVALIDARG for a null curve, else the failure
// of asking for the description interface or reading a record.
HRESULT KQCompareCurves(IUnknown* first, IUnknown* second);
// The target's curve takes the source's content and announces the change;
// E_UNEXPECTED for a null argument, else the first failure.
HRESULT KQCopyCurve(IUnknown* target, IUnknown* source);
