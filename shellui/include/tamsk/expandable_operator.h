// The face of a compound effect (an effect operator that contains child
// effects) as an inspector uses it. The operator itself belongs to the
// hosting editing system; it hands out one record per child and takes the
// array back when the inspector is done with it.
#pragma once

#include <platform/com.h>
#include <platform/variant.h>

// {64DD4AE5-FCA9-11D2-8AFE-080036043475}: the same identifier as the effect
// tree's face, whose Collapse keeps the first place.
DEFINE_GUID(IID_IKQExpandableOperator, 0x64DD4AE5, 0xFCA9, 0x11D2, 0x8A, 0xFE, 0x08, 0x00, 0x36, 0x04, 0x34, 0x75);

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
