// LUT presets, kinds, default identifiers and their descriptors.
#include "lut_manager_access.h"

#include <corbel/pixel_formats.h>
#include <corbel/video_formats.h>

#include <kestral/pixel_format.h>

#include <cwchar>

using namespace corbel_lut;

namespace {

// Ties a preset to its name in both directions: DisplayName goes from preset to name,
// KQLutHelperIsPresetLUT from a LUT's name back to its preset. A changed text therefore also
// changes which LUTs are recognised.
struct PresetName {
    LutPreset preset;
    const wchar_t* name;
};

// In the order the name test compares them.
constexpr PresetName kPresetNames[] = {
    {LutPreset_Linear, L"Linear"},
    {LutPreset_LinearVideo, L"Linear Video"},
    {LutPreset_PrintingDensity, L"Printing Density"},
    {LutPreset_ITU601_709, L"ITU 601/709"},
    {LutPreset_SMPTE240M, L"SMPTE 240M"},
    {LutPreset_SRGB, L"SRGB(IEC 61966-2.1)"},
    {LutPreset_Gamma26, L"GAMMA 2.6"},
    {LutPreset_LegacyGraphic, L"Legacy Graphic"},
    {LutPreset_RedLog, L"RED LOG"},
    {LutPreset_RedSpace, L"RED SPACE"},
    {LutPreset_RedGamma, L"RED GAMMA"},
};

// Null when no row matches, so a caller must rule that out before making a string of it.
const wchar_t* DisplayName(LutPreset preset)
{
    for (const auto& row : kPresetNames)
        if (row.preset == preset)
            return row.name;
    return nullptr;
}

// Holds the identifier's address, not its value, so the table can be constant without the GUID's
// contents being known here.
struct DefaultDescriptor {
    const GUID* id;
    const wchar_t* text;
};

constexpr DefaultDescriptor kDefaultDescriptors[] = {
    {&LUTID_DefaultLinear, L"Default Linear LUT"},
    {&LUTID_DefaultVideoV1, L"Default Video LUT (v1)"},
    {&LUTID_DefaultGraphicsV1, L"Default Graphics LUT (v1)"},
    {&LUTID_DefaultVideoV2, L"Default Video LUT (v2)"},
    {&LUTID_DefaultGraphicsV2, L"Default Graphics LUT (v2) (def. graphics support)"},
    {&LUTID_DefaultVideoV3, L"Default Video LUT (v3) (def. video support)"},
    {&LUTID_DefaultGraphicsV3, L"Default Graphics LUT (v3) (def. HW support)"},
};

// The kind that carries a preset's LUT; null for values outside 0 to 10.
const GUID* PresetKind(LutPreset preset)
{
    // Static because the function returns their addresses; they are built once, on the first call.
    static const GUID log = ZMBToGUID(CID_1DLogLut), linear = ZMBToGUID(CID_1DLinearLut),
                      gamma = ZMBToGUID(CID_1DGammaLut), custom = ZMBToGUID(CID_1DCustomLut);
    switch (preset) {
    case LutPreset_PrintingDensity: return &log;
    case LutPreset_Linear:
    case LutPreset_LinearVideo: return &linear;
    case LutPreset_RedLog:
    case LutPreset_RedSpace:
    case LutPreset_RedGamma: return &custom;
    case LutPreset_ITU601_709:
    case LutPreset_SMPTE240M:
    case LutPreset_SRGB:
    case LutPreset_Gamma26:
    case LutPreset_LegacyGraphic: return &gamma;
    default: return nullptr;
    }
}

} // namespace

// Gives a name only when the preset belongs to the kind asked about; otherwise S_FALSE, with
// `name` untouched. SRGB with the gamma kind is named, SRGB with the linear kind is not.
HRESULT KQLutHelperGetLUTPresetName(LutPreset preset, const GUID& kind, std::wstring& name)
{
    bool named = false;
    if (IsEqualGUID(kind, ZMBToGUID(CID_1DLinearLut)))
        named = preset == LutPreset_Linear || preset == LutPreset_LinearVideo;
    else if (IsEqualGUID(kind, ZMBToGUID(CID_1DLogLut)))
        named = preset == LutPreset_PrintingDensity;
    else if (IsEqualGUID(kind, ZMBToGUID(CID_1DGammaLut)))
        named = preset >= 0 && preset <= 10 && preset != LutPreset_PrintingDensity && preset != LutPreset_Linear &&
                preset != LutPreset_LinearVideo;
    // Also keeps presets without a row away from DisplayName, whose null must not be assigned to a
    // std::wstring.
    if (!named)
        return S_FALSE;
    return Guarded([&] {
        name = DisplayName(preset);
        return S_OK;
    });
}

// Recognises a preset purely by the LUT's name, compared exactly and with case. `preset` is
// written only when 1 is returned.
int KQLutHelperIsPresetLUT(ZMBPtr<ILUT>& lut, LutPreset& preset)
{
    if (!lut)
        return 0;
    wchar_t buffer[256] = {};
    // The buffer is zeroed and offered one short of its size, so its last element remains a
    // terminator.
    lut->GetName(buffer, 255);
    for (const auto& row : kPresetNames) {
        if (std::wcscmp(buffer, row.name) == 0) {
            preset = row.preset;
            return 1;
        }
    }
    return 0;
}

// Leaves `text` alone when it returns false, and KQGetLutDescriptor then fills it with the GUID's
// text instead.
bool KQGetDefaultRGBALutDescriptor(const GUID& id, CKQROString& text)
{
    for (const auto& row : kDefaultDescriptors) {
        if (IsEqualGUID(*row.id, id)) {
            text = row.text;
            return true;
        }
    }
    return false;
}

void KQGetLutDescriptor(const GUID& id, CKQROString& text)
{
    if (KQGetDefaultRGBALutDescriptor(id, text))
        return;
    // The text form of a GUID takes 38 characters and a terminator, so 80 leaves ample room.
    wchar_t buffer[80] = {};
    StringFromGUID2(id, buffer, 80);
    text = buffer;
}

// When the manager has an identifier for the preset, only that LUT is looked up, and a miss ends
// in S_FALSE. Only without an identifier is a LUT searched for by kind and name, or created.
// Without a ready manager `lut` keeps its old value.
HRESULT KQGetPresetLUT(LutPreset preset, ZMBPtr<ILUT>& lut)
{
    auto manager = QueryLutManager(true);
    if (!manager)
        return E_FAIL;
    lut.reset();
    const GUID id = manager->GetPresetLUTId(static_cast<ULONG>(preset));
    if (!IsNullGuid(id)) {
        ILUT* found = nullptr;
        if (manager->FindLUT(id, &found) == S_OK)
            lut.attach(found);
        else if (found)
            found->Release();
    } else if (const GUID* kind = PresetKind(preset)) {
        ZMBPtr<ILUT> made;
        if (SUCCEEDED(KQLutHelperGetLUTPresetType(*kind, preset, made)))
            lut = made;
    }
    // A lookup that yields no LUT is not a success.
    return lut ? S_OK : S_FALSE;
}

// Not a pure query: when the manager has no identifier yet, KQGetPresetLUT may create the LUT and
// add it to the manager, and the identity is then read from it. A null GUID means failure, and
// callers have to test for it.
GUID KQGetPresetLUTId(LutPreset preset)
{
    auto manager = QueryLutManager(true);
    if (!manager)
        return GUID{};
    const GUID id = manager->GetPresetLUTId(static_cast<ULONG>(preset));
    if (!IsNullGuid(id))
        return id;
    ZMBPtr<ILUT> lut;
    if (KQGetPresetLUT(preset, lut) == S_OK && lut)
        return IdentityOf(lut.get());
    return GUID{};
}

namespace {

HRESULT GetLUTPresetType(const GUID& kind, LutPreset preset, ZMBPtr<ILUT>& lut)
{
    auto manager = QueryLutManager(true);
    if (!manager)
        return E_FAIL;
    // LutPreset_None skips the search, so each such call creates a new LUT.
    if (preset != LutPreset_None) {
        // The null GUID starts the walk; the same variable goes back in on each call to carry the
        // position.
        GUID position{};
        for (;;) {
            ILUT* next = nullptr;
            if (manager->GetNextLUT(&next, &position) != S_OK || !next)
                break;
            ZMBPtr<ILUT> candidate;
            // Owned per round, so a LUT that does not match is released before the next is
            // fetched.
            candidate.attach(next);
            LutPreset found = LutPreset_None;
            // Both kind and name must agree, since the name alone says nothing of the component
            // behind it.
            if (IsEqualGUID(KindOf(candidate.get()), kind) && KQLutHelperIsPresetLUT(candidate, found) &&
                found == preset) {
                lut = candidate;
                return S_OK;
            }
        }
    }
    ILUT* created = nullptr;
    HRESULT hr = manager->CreateLUT(kind, &created);
    if (FAILED(hr) || !created) {
        if (created)
            created->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    lut.attach(created);
    // A preset whose table this system does not carry gives no LUT: a LUT
    // without its table has no identity for the manager to hold it by.
    if (lut->SetPreset(preset) != ZMB_OK && preset != LutPreset_None) {
        lut.reset();
        return E_NOTIMPL;
    }
    // Comes after SetPreset, because the identity the manager files the LUT under depends on the
    // table. `created` is still valid here, as `lut` owns it.
    manager->AddLUT(created, GUID{});
    return hr;
}

} // namespace

HRESULT KQLutHelperGetLUTPresetType(const GUID& kind, LutPreset preset, ZMBPtr<ILUT>& lut)
{
    return Guarded([&] { return GetLUTPresetType(kind, preset, lut); });
}

// Formats that are not colour managed get a preset's identifier, the others one of the fixed
// defaults. With force 0, 1920x1080 is decided by the configuration's levels, while 2048x1080
// gives LUTID_DefaultGraphicsV3 under any configuration.
GUID KQGetDefaultRGBALUTId(const GUID& pixelFormat, ULONG width, ULONG height, KQVideoConfig videoConfig, int force)
{
    if (!KQHWIsColorManaged(pixelFormat))
        return KQGetPresetLUTId(vemtIsFormatYCC(pixelFormat) ? LutPreset_ITU601_709 : LutPreset_Linear);
    // Both dimensions must match exactly: 2048x1556 does not count.
    const bool cinema = width == 2048 && height == 1080;
    if (force == 0 && !cinema)
        return KQHWAreDefaultLevelsVideo(static_cast<LONG>(videoConfig)) ? LUTID_DefaultVideoV3
                                                                         : LUTID_DefaultGraphicsV2;
    // Reached when forced or at the cinema size. Forced at 1920x1080, configuration 64 gives
    // LUTID_DefaultGraphicsV3 and any other LUTID_DefaultLinear.
    return videoConfig == 64 || cinema ? LUTID_DefaultGraphicsV3 : LUTID_DefaultLinear;
}
