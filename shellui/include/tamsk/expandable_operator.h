// The face of a compound effect (an effect operator that contains child
// effects) as an inspector uses it. The operator itself belongs to the
// hosting editing system; it hands out one record per child and takes the
// array back when the inspector is done with it.
#pragma once

#include <pendra/effects.h>
#include <platform/com.h>
#include <platform/variant.h>

// The same identifier as the effect tree's face, whose Collapse keeps the first place.
inline constexpr const GUID& IID_IKQExpandableOperator = IID_IKQEffectTree;

// One child of a compound effect.
struct tagKQEffectNode {
    IUnknown* node;
    wchar_t name[40];
    // Bit 0: the child's output is shown; bit 1: listed only while the child is the inspected object.
    ULONG flags;
    GUID family;
};

inline constexpr ULONG KQEFFECTNODE_OUTPUT = 0x1;
inline constexpr ULONG KQEFFECTNODE_ONLY_WHEN_INSPECTED = 0x2;
// The operator's mode property (0, 1 or 2); 2 is the isolation mode.
inline constexpr DISPID DISPID_KQEXPANDABLE_MODE = 10325;

struct IKQExpandableOperator : IUnknown {
    STDMETHOD(Collapse)() PURE;
    STDMETHOD(GetChildNodes)(tagKQEffectNode** records, ULONG* count) PURE;
    STDMETHOD(ReleaseChildNodes)(tagKQEffectNode* records, ULONG count) PURE;
    // `what` 1 switches the output (or the isolation pseudo-child) of `node`.
    STDMETHOD(SetChildOutput)(IUnknown* node, ULONG what, BOOL on) PURE;
    STDMETHOD(SetInspected)(BOOL inspected) PURE;
    STDMETHOD(HasExpandButton)(BOOL* has) PURE;
    STDMETHOD(HasGeneralPage)(BOOL* has) PURE;

protected:
    ~IKQExpandableOperator() = default;
};
