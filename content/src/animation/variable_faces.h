// The operations of the animatable double-to-double variable that the
// animation manager calls, and the sink through which a variable announces its
// changes, until the variable's own declarations are in the tree.
#pragma once

#include <corbel/animation_curves.h>

#include <platform/com.h>

// {6AAC68E0-E981-11CF-8291-00A0243F1013}
DEFINE_GUID(IID_IKQVarNotifySink, 0x6AAC68E0, 0xE981, 0x11CF, 0x82, 0x91, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);

// Told of every change of a variable it advised, under the key it advised with.
struct IKQVarNotifySink : IUnknown {
    STDMETHOD(VarChanged)(REFGUID key, IUnknown* sender) PURE;

protected:
    ~IKQVarNotifySink() = default;
};

namespace dovrik {

struct IKQVarDoubleToDouble2 : IUnknown {
    // No reference is kept; S_FALSE when the pair is already there.
    STDMETHOD(AdviseVarSink)(REFGUID key, IKQVarNotifySink* sink) PURE;
    STDMETHOD(UnadviseVarSink)(IKQVarNotifySink* sink) PURE;
    STDMETHOD(SetValueRange)(double minimum, double maximum) PURE;
    // The value of a curve without keys; S_OK when it changed. The
    // originator is not told.
    STDMETHOD(SetConstantValue)(double time, double value, IUnknown* originator) PURE;
    STDMETHOD(GetValueAt)(double time, double* value) PURE;
    STDMETHOD(GetNumKeys)(LONG* count) PURE;
    STDMETHOD(CreateCurve)(double value, LONG curveKind, LONG interpolation, const wchar_t* name) PURE;

protected:
    ~IKQVarDoubleToDouble2() = default;
};

} // namespace dovrik
