// Short roads to services that live elsewhere: the process-wide selection
// manager, the effect objects behind plug-in wrappers and effect hosts, the
// application of an effect to an image through automation, preset files made
// from an effect, the time span of a plug-in aligned with its host, and the
// data-format code of an image format for the image-processing front. The
// functions keep no state and no reference they took.
#pragma once

#include <corbel/object_identity.h>

#include <platform/com.h>
#include <platform/gdi.h>
#include <platform/guid.h>
#include <platform/persist_stream.h>

struct IKQImage;

// {57020D00-BBD1-11D4-B771-00902776CFC8}
DEFINE_GUID(CLSID_KQSelectionManager, 0x57020D00, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {57020D01-BBD1-11D4-B771-00902776CFC8}
DEFINE_GUID(IID_IKQSelectionManager, 0x57020D01, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {E7897B50-E7DA-11D4-B779-00902776CFC8}
DEFINE_GUID(IID_IKQSelectionChangeSink, 0xE7897B50, 0xE7DA, 0x11D4, 0xB7, 0x79, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {3487F520-8DE6-11D1-94A3-00A0C911C625}
DEFINE_GUID(IID_IKQNestedGraph, 0x3487F520, 0x8DE6, 0x11D1, 0x94, 0xA3, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);
// The effect host control, an automation object holding its effect as property 6003.
// {BEE0FDC1-05A7-11CF-80F4-00AA006297E2}
DEFINE_GUID(CLSID_KQEffectHostControl, 0xBEE0FDC1, 0x05A7, 0x11CF, 0x80, 0xF4, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xE2);
// {94A105B0-C1CE-11CE-AEB8-00AA006297D6}
DEFINE_GUID(CLSID_KQPreset, 0x94A105B0, 0xC1CE, 0x11CE, 0xAE, 0xB8, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {0E9CE960-95A9-11D0-B685-00A024191AE0}
DEFINE_GUID(IID_IKQPreset, 0x0E9CE960, 0x95A9, 0x11D0, 0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// Selection flavors.
// {57020D10-BBD1-11D4-B771-00902776CFC8}: the plug-in wrapper around the selected object
DEFINE_GUID(KQSELFLAVOR_Wrapper, 0x57020D10, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {57020D11-BBD1-11D4-B771-00902776CFC8}: the effect host of the selected object
DEFINE_GUID(KQSELFLAVOR_Host, 0x57020D11, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);
// {57020D12-BBD1-11D4-B771-00902776CFC8}: the innermost effect
DEFINE_GUID(KQSELFLAVOR_InnerMost, 0x57020D12, 0xBBD1, 0x11D4, 0xB7, 0x71, 0x00, 0x90, 0x27, 0x76, 0xCF, 0xC8);

// The selection's answer for a flavor that is not available.
constexpr HRESULT KQ_E_FLAVOR_NOT_AVAILABLE = static_cast<HRESULT>(0xD62E000Bu);

// An effect host hands out the effect it manages through the first operation
// of the older wrapper interface.
using IKqManageEffect = IKQObjectWrapper;
inline constexpr const GUID& IID_IKqManageEffect = IID_IKQObjectWrapperV1;

struct IKQSelectionConsumer;

// A provider of a selection: what the selection manager calls to pass the
// current role between providers, and what consumers call to follow it.
struct IKQSelectionProvider : IUnknown {
    STDMETHOD(GetSelectionKind)(GUID* kind) PURE; // 3
    // 4: S_OK when this provider takes the current role from the given one.
    STDMETHOD(AcceptActivation)(IKQSelectionProvider* current) PURE;
    STDMETHOD(OnActivated)(IKQSelectionProvider* previous) PURE;     // 5
    STDMETHOD(OnDeactivated)(IKQSelectionProvider* next) PURE;       // 6
    STDMETHOD(GetHierarchy)(void** hierarchy) PURE;                  // 7: its IKQSelectionHierarchy
    STDMETHOD(IsEnabled)() PURE;                                     // 8
    STDMETHOD(AdviseConsumer)(IKQSelectionConsumer* consumer) PURE;  // 9
    STDMETHOD(UnadviseConsumer)(IKQSelectionConsumer* consumer) PURE; // 10
    STDMETHOD(HasSelection)() PURE;                                  // 11: S_OK when anything is selected
    // 12: the selected objects of a flavour as an array from the COM task
    // allocator; the caller releases each pointer.
    STDMETHOD(GetSelectedObjects)(REFGUID kind, int flags, REFIID iid, ULONG* count, void** objects) PURE;

protected:
    ~IKQSelectionProvider() = default;
};

// The process-wide selection manager.
struct IKQSelectionManager : IUnknown {
    STDMETHOD(RegisterProvider)(IKQSelectionProvider* provider) PURE;    // 3
    STDMETHOD(UnregisterProvider)(IKQSelectionProvider* provider) PURE;  // 4
    STDMETHOD(ActivateProvider)(IKQSelectionProvider* provider) PURE;    // 5
    STDMETHOD(DeactivateProvider)(IKQSelectionProvider* provider) PURE;  // 6
    STDMETHOD(GetCurrentProvider)(IKQSelectionProvider** provider) PURE; // 7
    STDMETHOD(Reserved8)(void* argument) PURE;                           // 8
    STDMETHOD(GetProviders)
    (ULONG count, const GUID* kinds, ULONG* found, IKQSelectionProvider*** providers) PURE;         // 9
    STDMETHOD(AdviseConsumer)(IKQSelectionConsumer* consumer, ULONG count, const GUID* kinds) PURE; // 10
    STDMETHOD(UnadviseConsumer)(IKQSelectionConsumer* consumer) PURE;                               // 11

protected:
    ~IKQSelectionManager() = default;
};

struct IKQSelectionChangeSink : IUnknown {
    STDMETHOD(BeginChange)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(EndChange)() PURE;

protected:
    ~IKQSelectionChangeSink() = default;
};

// The plug-in wrapper of an outside plug-in host; its first operation hands
// out an interface of the wrapped object.
struct IKQNestedGraph : IUnknown {
    STDMETHOD(GetWrappedObject)(REFIID riid, void** out) PURE;

protected:
    ~IKQNestedGraph() = default;
};

// {999D1D88-CE47-11D5-B50B-00A024EE610F}: an object that stands for another class in presets
DEFINE_GUID(IID_IKQClassIdentity, 0x999D1D88, 0xCE47, 0x11D5, 0xB5, 0x0B, 0x00, 0xA0, 0x24, 0xEE, 0x61, 0x0F);

struct IKQClassIdentity : IUnknown {
    STDMETHOD(GetClassIdentity)(GUID* objectClass) PURE;

protected:
    ~IKQClassIdentity() = default;
};

// The preset object: a saved state of one persistable object, in a ".Preset"
// file or embedded in another stream. Strings are copied within the caller's
// lengths (in characters, the terminator counted).
struct IKQPreset : IUnknown {
    // Empties the preset and stores the description, "AVI Preview" and "Object CLSID".
    STDMETHOD(Initialize)(const wchar_t* description, const wchar_t* preview, GUID objectClass) PURE;
    // Stores the object's state; E_INVALIDARG for an object of another class.
    STDMETHOD(SaveObject)(IPersistStream* object) PURE;
    // Loads the preset's state into the object; E_INVALIDARG for another class.
    STDMETHOD(LoadObject)(IPersistStream* object) PURE;
    STDMETHOD(SetDescription)(const wchar_t* description) PURE;
    STDMETHOD(SetAVIPreview)(const wchar_t* preview) PURE;
    // The preset owns the bitmap from then on.
    STDMETHOD(SetThumbnail)(HBITMAP bitmap) PURE;
    // A null buffer asks for the needed length (text + 1).
    STDMETHOD(GetDescription)(wchar_t* buffer, ULONG* length) PURE;
    STDMETHOD(GetAVIPreview)(wchar_t* buffer, ULONG* length) PURE;
    // The caller owns the bitmap; S_FALSE and null when there is none.
    STDMETHOD(GetThumbnail)(HBITMAP* bitmap) PURE;
    STDMETHOD(GetFormatTag)(ULONG* tag) PURE;
    // The stored "Object CLSID" when `raw` is set, else mapped through the families.
    STDMETHOD(GetObjectCLSID)(GUID* objectClass, BOOL raw) PURE;
    STDMETHOD(GetObjectFamilies)(GUID* families, ULONG* count) PURE;
    STDMETHOD(IsObjectOfFamily)(const GUID* family) PURE;
    STDMETHOD(GetTimeSpan)(double* start, double* duration) PURE;

protected:
    ~IKQPreset() = default;
};

// Selection manager calls: the manager's failure to be found, else its answer.
HRESULT KQGetCurrentSelectionProvider(IKQSelectionProvider** provider);
HRESULT KQActivateSelectionProvider(IKQSelectionProvider* provider);
HRESULT KQAdviseSelectionConsumer(IKQSelectionConsumer* consumer, ULONG flags, const GUID* kind);
HRESULT KQUnadviseSelectionConsumer(IKQSelectionConsumer* consumer);
HRESULT KQGetCurrentSelectedObjects(REFGUID a, int b, REFGUID c, ULONG* count, void** objects);
// Opens a change on the current provider's change sink; S_FALSE (no sink)
// when there is no provider or it has none.
HRESULT KQBeginSelectionChange(IKQSelectionChangeSink** sink);
HRESULT KQEndSelectionChange(IKQSelectionChangeSink* sink);

// The object in the asked flavor; KQ_E_FLAVOR_NOT_AVAILABLE for another flavor.
HRESULT KQGetSelectionFlavor(IUnknown* object, REFGUID flavor, REFIID iid, void** out);
// The effect inside wrappers and hosts; S_FALSE with a null out when none is
// found (with `strict` clear the object's own interface counts).
HRESULT KQGetInnerMostEffect(IUnknown* object, bool strict, REFIID iid, void** out);

// Runs the effect's automation method 5306 on the image.
HRESULT KQApplyEffectOnImage(IUnknown* effect, IKQImage* image);
// Runs the effect on a picture of the bitmap and replaces *bitmap (deleting
// the old one) with the result. E_POINTER for null arguments;
// DISP_E_MEMBERNOTFOUND when the effect has no such method; E_FAIL for every
// other failure. On failure *bitmap is left as it was.
HRESULT KQApplyEffectOnBitmap(IUnknown* effect, HBITMAP* bitmap);
// Saves a preset file of the effect: `folder` (or the family's preset
// folder), the name without trailing white space. `thumbnail` points to a
// bitmap handle that the preset takes over, or is null.
HRESULT KQCreateNewPreset(IUnknown* effect, const wchar_t* folder, const wchar_t* name, const wchar_t* text,
                          const wchar_t* aviPreview, REFGUID family, HBITMAP* thumbnail);
// The plug-in's duration follows the host's, trimmed at its end in the host's trim mode.
HRESULT KQSyncPlugInTimeSpanWithHost(IUnknown* plugIn, IUnknown* host);

// The numeric data-format code of the image-processing front: a base code by
// the format's channel type (2: 12 for YCbCr else 11; 4: 4; 8: 8; 64: 2;
// 512: 10; 1024 and 2048: 9) with 0x200 for YCbCr 4:2:2, else 0x100 for a
// monochrome format that is not RGB, and 0x400 with alpha. code = 0 first;
// E_INVALIDARG for the null format; E_FAIL for another channel type (an
// unknown format has none).
HRESULT ACDataFormatFromILGUID(REFGUID format, UINT& code);
