// The animatable variable: a double-valued F-curve of time that a parameter
// follows, created by class identifier ("KQ Var Double To Double"). It is a
// media node with one output port, "Animation Output", answers the curve
// faces of <corbel/animation_curves.h> and <corbel/fcurve.h>, saves itself as
// one chunk and may be aggregated.
//
// Editing a curve handed out by IFCurve: take the variable's lock with its
// IKQCriticalSection face (LockSection), ask GetCurve or GetOrCreateCurve,
// edit, UnlockSection, then announce with CurveChanged. Outside that bracket
// the curve pointers the variable hands out are copies that it keeps until it
// is destroyed: reading them is safe, editing them changes nothing.
#pragma once

#include <corbel/alias_enumerator.h>
#include <corbel/animation_curves.h>
#include <corbel/fcurve.h>
#include <corbel/property_container.h>
#include <platform/com.h>

// {520899A0-694C-11CE-B8AC-00AA005C18EC}: the older identifier of CLSID_KQVarDoubleToDouble
DEFINE_GUID(CLSID_KQVarDoubleToDoubleOld, 0x520899A0, 0x694C, 0x11CE, 0xB8, 0xAC, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xEC);
// {5EAA26C0-E162-11CF-8290-00A0243F1013}
DEFINE_GUID(IID_IKQVar, 0x5EAA26C0, 0xE162, 0x11CF, 0x82, 0x90, 0x00, 0xA0, 0x24, 0x3F, 0x10, 0x13);
// {14465EBC-6DC1-11D2-8088-00A0C955B335}
DEFINE_GUID(IID_IKQAggregatableClone, 0x14465EBC, 0x6DC1, 0x11D2, 0x80, 0x88, 0x00, 0xA0, 0xC9, 0x55, 0xB3, 0x35);
// {ACD63EA6-7BDE-11D2-808C-00A0C955B335}
DEFINE_GUID(IID_IKQInnerUnknown, 0xACD63EA6, 0x7BDE, 0x11D2, 0x80, 0x8C, 0x00, 0xA0, 0xC9, 0x55, 0xB3, 0x35);
// The animated parameter (a GUID value)
inline constexpr const GUID& KQPROPID_VarParameterIdentity = KQPROPID_AnimatedProperty;
// The index property (unsigned 32-bit)
inline constexpr const GUID& KQPROPID_VarIndex = KQPROPID_AnimatedIndex;
// Broadcast when the property identifier changes, under the identifier that
// stands for no property.
inline constexpr const GUID& KQPROPID_VarPropertyId = KQPROPID_NoProperty;

// The object that can be copied whether or not it is aggregated: a null
// outer makes a stand-alone copy.
struct IKQAggregatableClone : IUnknown {
    STDMETHOD(Clone)(IUnknown* outer, REFIID riid, void** out) PURE;

protected:
    ~IKQAggregatableClone() = default;
};

// The non-delegating unknown an aggregating object holds.
struct IKQInnerUnknown : IUnknown {
    // Makes the inner object delegate to `outer`; `count` receives the
    // references taken through the inner object's faces.
    STDMETHOD(ReplaceOuter)(IUnknown* outer, LONG* count) PURE;

protected:
    ~IKQInnerUnknown() = default;
};

// The persisted chunk: id, and the versions "0010", "2010" and "3010" (the
// one written) as four characters in stream order.
constexpr ULONG KQVAR_CHUNK_ID = 0x4355F580;
constexpr ULONG KQVAR_OLD_CHUNK_ID = 0x520899A0;
constexpr ULONG KQVAR_VERSION_0010 = 0x30313030;
constexpr ULONG KQVAR_VERSION_2010 = 0x30313032;
constexpr ULONG KQVAR_VERSION_3010 = 0x30313033;

// Current-properties settings the curve edits read.
inline constexpr const wchar_t* kKQKeyInsertionType = L"FCurve Key Insertion Type";
inline constexpr const wchar_t* kKQKeyTangentTypeAtCreation = L"FCurve Key Tangent Type At Creation";
inline constexpr const wchar_t* kKQPasteAbsoluteOrRelative = L"AE Paste Option Absolute Or Relative";
inline constexpr const wchar_t* kKQPasteInsertOrReplace = L"AE Paste Option Insert Or Replace";
inline constexpr const wchar_t* kKQPasteLeftContinuity =
    L"AE Paste Continuity Option For The Leftmost Key In The Buffer";
inline constexpr const wchar_t* kKQPasteRightContinuity =
    L"AE Paste Continuity Option For The Rightmost Key In The Buffer";
