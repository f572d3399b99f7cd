// The animation manager: hands out one animation curve per animated value of
// another component (a property of an object by property and index, or a
// component of a component hierarchy), shares it among every caller that asks
// for the same value, and keeps curve and value in step. While the curve has
// no keys its value is written into the object; once it has keys the curve
// becomes the value's animation source.
#pragma once

#include <corbel/component_id.h>

#include <platform/com.h>

// {CEB464FA-00F9-11CF-80F1-00AA006297E2}
DEFINE_GUID(CLSID_KQAnimationManager, 0xCEB464FA, 0x00F9, 0x11CF, 0x80, 0xF1, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xE2);
// {2FA89991-6633-11CE-B8AC-00AA005C18EC}
DEFINE_GUID(IID_IKQAnimationManager, 0x2FA89991, 0x6633, 0x11CE, 0xB8, 0xAC, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);

struct IKQAnimationManager : IUnknown {
    // The shared curve (the variable's IFCurve face) of a property value;
    // each call counts one use, given back with ReleaseCurve.
    STDMETHOD(GetPropertyCurve)(IUnknown* object, REFGUID property, ULONG index, IUnknown** curve) PURE;
    STDMETHOD(GetComponentCurve)(IUnknown* hierarchy, const tagKQComponent& component, IUnknown** curve) PURE;
    // Keeps the caller's own variable in step with the component; E_FAIL when
    // the component has a curve of the manager's already.
    STDMETHOD(AttachComponentCurve)(IUnknown* hierarchy, const tagKQComponent& component, IUnknown* variable) PURE;
    // S_FALSE for a curve that was never handed out; the last use ends the curve.
    STDMETHOD(ReleaseCurve)(IUnknown* curve) PURE;

protected:
    ~IKQAnimationManager() = default;
};
