// Applying a preset to a set of objects edited together: the preset's state
// is loaded into the objects in place, or each object is replaced by a new
// object of the preset's class (through its parent), or the plug-in that an
// effect host carries is loaded or swapped. Around every application
// "PreLoadPreset" and "PostLoadPreset" are announced and the objects are
// deactivated and reactivated, and the current property "Preset Load State"
// is 1 while the preset is applied.
//
// All operations are static and run on the user-interface thread.
#pragma once

#include <kestral/collections/typed_ptr_array.h>

#include <platform/com.h>

struct IKQPreset;

// Classes the helper treats apart.
// {F1D176E9-6574-4236-B81F-9643191715BF}: the class that effect trees of mode 2 keep apart from all others
DEFINE_GUID(CLSID_KQPresetExclusiveClass, 0xF1D176E9, 0x6574, 0x4236, 0xB8, 0x1F, 0x96, 0x43, 0x19, 0x17, 0x15, 0xBF);
// {DD859360-8942-11D2-98FA-00A0C9AC5E62}: a plug-in whose presets always come in a new plug-in
DEFINE_GUID(CLSID_KQNewPlugInOnly, 0xDD859360, 0x8942, 0x11D2, 0x98, 0xFA, 0x00, 0xA0, 0xC9, 0xAC, 0x5E, 0x62);

class CPresetHelper {
public:
    CPresetHelper() = default;
    CPresetHelper(const CPresetHelper&) = default;
    CPresetHelper& operator=(const CPresetHelper&) = default;
    virtual ~CPresetHelper() = default;

    // Applies the preset of `family` to the `count` objects. `objectClass` is
    // the objects' class (in) and, for effect hosts, receives the class of
    // the hosted plug-in. `text` is not used. With `forceReplace` an object of
    // the group operator class is replaced rather than loaded in place.
    // E_INVALIDARG for no objects or a null one; E_FAIL (nothing done) for a
    // preset of another family.
    static HRESULT LoadPreset(IKQPreset* preset, GUID family, IUnknown** objects, ULONG count, GUID* objectClass,
                              const wchar_t* text, int forceReplace);
    static HRESULT LoadObjectsWithPreset(IKQPreset* preset, IUnknown** objects, ULONG count);
    // `newObject` is the replacement of the first object; the others get new
    // instances. Each replacement made is added to `newObjects` with one reference.
    static HRESULT ReplaceObjectsWithPreset(IUnknown* newObject, IKQPreset* preset, IUnknown** objects, ULONG count,
                                            CKQTypedPtrArray<IUnknown*>& newObjects);
    // The same with each replacement a new host of the family carrying the new plug-in.
    static HRESULT ReplaceObjectsWithNewHost(IUnknown* newObject, IKQPreset* preset, GUID family, IUnknown** objects,
                                             ULONG count, CKQTypedPtrArray<IUnknown*>& newObjects);
    static HRESULT LoadObjectsWithPlugIn(IKQPreset* preset, IUnknown** objects, ULONG count);
    static HRESULT ReplaceObjectsWithPlugIn(IUnknown* newObject, IKQPreset* preset, IUnknown** objects, ULONG count);
    // TRUE when a preset of `presetClass` may not be applied to the objects.
    static BOOL ProhibitSpecificCase(IUnknown** objects, ULONG count, const GUID& presetClass);
    static void FSendPrePostLoadPresetNotification(int pre, IUnknown** objects, ULONG count);
    static void FSendPreLoadPresetNotification(IUnknown** objects, ULONG count);
    static void FSendPostLoadPresetNotification(IUnknown** objects, ULONG count);
    static void FSendPostLoadPresetNotification(CKQTypedPtrArray<IUnknown*>& newObjects);
};

namespace tamsk {
// The current property that is 1 while a preset is applied.
inline constexpr const wchar_t* kPresetLoadState = L"Preset Load State";
} // namespace tamsk
