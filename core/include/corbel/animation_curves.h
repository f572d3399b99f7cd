// The faces of the animation curves (F-curve objects) that drive animated
// properties, as far as the property system calls them. A curve is a media
// node with an "Animation Output" port; its value at a time is read through
// that port and its keys, constant value and temporary value through these
// interfaces. The slots the property system does not call keep their places
// and answer E_NOTIMPL unless a curve says otherwise.
#pragma once

#include <platform/com.h>

struct IFCurve;

// {C1AFBD50-DEBF-11CF-8290-00A0243F1013}
DEFINE_GUID(IID_IKQVarDoubleToDouble, 0xC1AFBD50, 0xDEBF, 0x11CF, 0x82, 0x90, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {31CA7790-532A-11D2-8D74-00A0C982A649}
DEFINE_GUID(IID_IKQVarDoubleToDouble2, 0x31CA7790, 0x532A, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {4355F580-DE5A-11CF-8290-00A0243F1013}: the double-to-double curve class
DEFINE_GUID(CLSID_KQVarDoubleToDouble, 0x4355F580, 0xDE5A, 0x11CF, 0x82, 0x90, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {B7D83070-1272-11D5-B4EA-00D0B70F6ED5}
DEFINE_GUID(IID_IKQTemporaryValue, 0xB7D83070, 0x1272, 0x11D5, 0xB4, 0xEA, 0x00, 0xD0, 0xB7, 0x0F, 0x6E, 0xD5);

// A tolerance of -1.0 asks for the curve's default key-time tolerance; the
// originator is not notified of its own change.
struct IKQVarDoubleToDouble : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved1() { return E_NOTIMPL; } // 1
    // 1, 2 or 3.
    STDMETHOD(GetCurveType)(unsigned* type) PURE;   // 2
    STDMETHOD(Clone)(REFIID riid, void** out) PURE; // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; }
    STDMETHOD(Initialize)(double start, int kind, const wchar_t* name) PURE; // 6
    // S_FALSE when maximum is below minimum.
    STDMETHOD(SetValueRange)(double minimum, double maximum) PURE; // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Reserved9() { return E_NOTIMPL; }
    STDMETHOD(SetKey)(double time, double value, double tolerance, IUnknown* originator) PURE; // 10
    virtual HRESULT STDMETHODCALLTYPE Reserved11() { return E_NOTIMPL; }
    // S_OK when the constant changed; S_FALSE when animated or unchanged.
    STDMETHOD(SetConstantValue)(double time, double value, IUnknown* originator) PURE; // 12
    STDMETHOD(GetValueAt)(double time, double* value) PURE;                            // 13
    virtual HRESULT STDMETHODCALLTYPE Reserved14() { return E_NOTIMPL; }
    STDMETHOD(GetConstantValue)(double* value) PURE;        // 15
    STDMETHOD(IsKeyAt)(double time, double tolerance) PURE; // 16
    // TRUE when the curve has keys.
    STDMETHOD(IsAnimated)(BOOL* animated) PURE;                                     // 17
    STDMETHOD(RemoveKey)(double time, double tolerance, IUnknown* originator) PURE; // 18
    STDMETHOD(RemoveAllKeys)(IUnknown* originator) PURE;                            // 19
    // S_OK when the curve has a key.
    STDMETHOD(GetFirstKey)(double* time) PURE;                                  // 20
    STDMETHOD(GetLastKey)(double* time) PURE;                                   // 21
    STDMETHOD(GetPreviousKey)(double time, double* out, double tolerance) PURE; // 22
    STDMETHOD(GetNextKey)(double time, double* out, double tolerance) PURE;     // 23
    virtual HRESULT STDMETHODCALLTYPE Reserved24() { return E_NOTIMPL; }
    STDMETHOD(ScaleTime)(double factor, IUnknown* originator) PURE; // 25
    STDMETHOD(OffsetTime)(double delta, IUnknown* originator) PURE; // 26

protected:
    ~IKQVarDoubleToDouble() = default;
};

// The same operations in the same places; its further operations are
// declared here as callers come to need them.
struct IKQVarDoubleToDouble2 : IKQVarDoubleToDouble {
protected:
    ~IKQVarDoubleToDouble2() = default;
};

// An edit of an animated curve that is not (yet) a key.
struct IKQTemporaryValue : IUnknown {
    STDMETHOD(SetTempValue)(double time, double value, double tolerance, IUnknown* sender) PURE;
    STDMETHOD(RemoveTempValue)(IUnknown* sender) PURE;
    STDMETHOD(HasTempValue)(BOOL* has) PURE;
    // The value at `time`, the temporary value included.
    STDMETHOD(Eval)(double time, int flags, double* value) PURE;
    STDMETHOD(CommitTempValue)() PURE;
    // Kind 1 the live curve, kind 2 the saved permanent curve while a
    // temporary value is applied.
    virtual HRESULT STDMETHODCALLTYPE GetFCurve(ULONG, IFCurve** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE SetFCurve(IFCurve*) { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Clone(IKQTemporaryValue** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    ~IKQTemporaryValue() = default;
};
