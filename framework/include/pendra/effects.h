// Effects created from a class or a preset, the effect behind hosts and
// wrappers, the effect tree above an operator, and the few well-known
// families an effect may belong to.
#pragma once

#include <corbel/media_node.h>
#include <corbel/property_container.h>
#include <corbel/selection_helpers.h>
#include <platform/com.h>
#include <platform/variant.h>

// {FE07E49E-3074-11D2-8FCE-00A024190344}: made in place of an effect that cannot be created
DEFINE_GUID(CLSID_KQMissingEffect, 0xFE07E49E, 0x3074, 0x11D2, 0x8F, 0xCE, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x44);
// {AE0D7C31-95AA-11D0-B685-00A024191AE0}: effects of this family enter graphs in the filter wrapper
DEFINE_GUID(KQFAMILY_WrappedFilters, 0xAE0D7C31, 0x95AA, 0x11D0, 0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {863AEE10-8D44-11D1-94A3-00A0C911C625}: also the class of a shared source's effect holder
DEFINE_GUID(CLSID_KQFilterWrapper, 0x863AEE10, 0x8D44, 0x11D1, 0x94, 0xA3, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);
// The wrapper's face that gets and sets the wrapped effect: a node that has
// it hosts a nested graph.
inline constexpr const GUID& IID_IKQFilterWrapper = IID_IKQNestedGraph;
// The effect shell is the effect host control: its inner effect is automation property 6003.
inline constexpr const GUID& CLSID_KQEffectShell = CLSID_KQEffectHostControl;
// {64DD4AE5-FCA9-11D2-8AFE-080036043475}: also the face of a compound effect an inspector expands
DEFINE_GUID(IID_IKQEffectTree, 0x64DD4AE5, 0xFCA9, 0x11D2, 0x8A, 0xFE, 0x08, 0x00, 0x36, 0x04, 0x34, 0x75);
// The name of a hosted plug-in
inline constexpr const GUID& KQPROP_PlugInName = KQPROPID_ObjectName;
// {B735E5AF-D02F-11D2-A967-00A0C9AC174C}: the first family tried for the most inputs, also
// the inspector family of an operator whose parents name none
DEFINE_GUID(KQFAMILY_DefaultChild, 0xB735E5AF, 0xD02F, 0x11D2, 0xA9, 0x67, 0x00, 0xA0, 0xC9, 0xAC, 0x17, 0x4C);
// {38112FB8-9A8C-11D0-8966-080036720803}
DEFINE_GUID(CLSID_KQDefaultAudioTimewarp, 0x38112FB8, 0x9A8C, 0x11D0, 0x89, 0x66, 0x08, 0x00, 0x36, 0x72, 0x08, 0x03);
// The families the audio module registers its effects in: audio effects (also
// its filter host) and its time-based host.
// {AE0D7C30-95AA-11D0-B685-00A024191AE0}
DEFINE_GUID(KQFAMILY_AudioEffects, 0xAE0D7C30, 0x95AA, 0x11D0, 0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {BBA80194-9F03-11D0-896A-080036720803}
DEFINE_GUID(KQFAMILY_AudioTimeBased, 0xBBA80194, 0x9F03, 0x11D0, 0x89, 0x6A, 0x08, 0x00, 0x36, 0x72, 0x08, 0x03);

// The automation property of an effect shell that holds its inner effect.
constexpr DISPID DISPID_KQINNEREFFECT = 6003;
// The automation property that names the preset an effect came from.
constexpr DISPID DISPID_KQPRESETNAME = 5303;

// The filter wrapper's face: the effect it wraps.
struct IKQFilterWrapper : IUnknown {
    STDMETHOD(GetEffect)(REFIID riid, void** out) PURE;
    STDMETHOD(SetEffect)(IUnknown* effect) PURE;

protected:
    ~IKQFilterWrapper() = default;
};

// Marks an effect tree; collapsing folds it back into one effect.
struct IKQEffectTree : IUnknown {
    STDMETHOD(Collapse)() PURE;

protected:
    ~IKQEffectTree() = default;
};

// A media node of the effect: the effect itself, or the host of its family
// holding it, inside the filter wrapper for wrapped families. A class that
// cannot be created gives a placeholder, without the preset.
HRESULT KQCreateMediaNodeEffect(const GUID& effectClass, const GUID& family, IKQPreset* preset, IKQMediaNode** out);
HRESULT KQGetMediaNodeEffectFromPreset(IKQPreset* preset, const GUID& family, IKQMediaNode** out);
// The class named by "Default Audio Timewarp Plug-In", else the built-in one.
HRESULT KQCreateDefaultAudioTimewarpOp(void** out);
HRESULT KQCollapseFilterOperator(IUnknown* object);
HRESULT KqGetInnermostEffectOperator(IUnknown* object, REFIID riid, void** out);
// The nearest ancestor that is an effect tree; S_FALSE when none.
HRESULT KqGetParentEffectTree(IUnknown* object, REFIID riid, void** out);
HRESULT GetHostFromFamilyID(const GUID& family, GUID* host);
HRESULT KQGetFamilyIDWithMaxInputs(const GUID& effectClass, GUID* family);
HRESULT KQIsTimelineSupportedPreset(const GUID& effectClass, GUID* family);
