// The faces of other modules' objects that the undo clients call, as far as
// they call them. Each view keeps the positions of the operations it names.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

#include <corbel/variant.h>

namespace dovrik::view {

// The animation face of property containers.
// {59F9D6BE-9663-11D0-B05C-00A0C90640EC}
DEFINE_GUID(IID_IKQAnimation, 0x59F9D6BE, 0x9663, 0x11D0, 0xB0, 0x5C, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xEC);
struct IKQAnimation : IUnknown {
    STDMETHOD(SetSource)(REFGUID property, const KQPARAMS* params, IUnknown* source) PURE;
    // S_FALSE with a null out when the property has no source.
    STDMETHOD(GetSource)(REFGUID property, const KQPARAMS* params, REFIID iid, void** out) PURE;

protected:
    ~IKQAnimation() = default;
};

// The animation face of automation components, by DISPID.
// {F578FDF1-029D-11CF-98D2-00AA005C18EC}
DEFINE_GUID(IID_IKqAnim, 0xF578FDF1, 0x029D, 0x11CF, 0x98, 0xD2, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);
struct IKqAnim : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    STDMETHOD(Reserved12)() PURE;
    STDMETHOD(Reserved13)() PURE;
    STDMETHOD(Reserved14)() PURE;
    STDMETHOD(Reserved15)() PURE;
    STDMETHOD(Reserved16)() PURE;
    STDMETHOD(GetSource)(LONG dispid, REFIID iid, void** out, BOOL create) PURE; // 17

protected:
    ~IKqAnim() = default;
};

// An animatable variable held as a property value: recorded as its copy.
// {C1AFBD50-DEBF-11CF-8290-00A0243F1013}
DEFINE_GUID(IID_IKQVarDoubleToDouble, 0xC1AFBD50, 0xDEBF, 0x11CF, 0x82, 0x90, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
struct IKQVarDoubleToDouble : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Clone)(REFIID iid, void** out) PURE; // 5

protected:
    ~IKQVarDoubleToDouble() = default;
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
