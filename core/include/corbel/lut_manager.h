// The process-wide LUT manager: every LUT the system knows by identifier, the
// default and preset LUTs, and the LUT of an image format. A generic object
// of the content module (KQQueryGenericObject with CLSID_KQLUTManager).
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

#include <zephal/lut.h>

// {0F2F063B-B332-47A5-AE4E-481E498718BF}
DEFINE_GUID(CLSID_KQLUTManager, 0x0F2F063B, 0xB332, 0x47A5, 0xAE, 0x4E, 0x48, 0x1E, 0x49, 0x87, 0x18, 0xBF);
// {7340E7E2-946B-4194-BA0B-22B7EF6A0BAB}
DEFINE_GUID(IID_IKQLUTManager, 0x7340E7E2, 0x946B, 0x4194, 0xBA, 0x0B, 0x22, 0xB7, 0xEF, 0x6A, 0x0B, 0xAB);

// The default LUTs the manager builds by name ("rgb default graphic lut", "rgb
// default video lut", "rgb default graphic lut v2") are the generated LUT's
// graphic and video v3 kinds and its graphic v2 kind.
inline constexpr const GUID& LUTID_DefaultGraphic = LUTID_DefaultGraphicsV3;
inline constexpr const GUID& LUTID_DefaultVideo = LUTID_DefaultVideoV3;
inline constexpr const GUID& LUTID_DefaultGraphicV2 = LUTID_DefaultGraphicsV2;

// Results: S_OK, S_FALSE when nothing was found; the LUT plug-in's codes
// otherwise. Out pointers receive one reference.
struct IKQLUTManager : IUnknown {
    STDMETHOD(FindLUT)(REFGUID uid, ILUT** lut) PURE;
    // The key the LUT stands under (its identity when `uid` is null).
    STDMETHOD_(GUID, AddLUT)(ILUT* lut, REFGUID uid) PURE;
    STDMETHOD_(BOOL, IsDefaultLUTId)(REFGUID uid) PURE;
    STDMETHOD(SetRGBLUT)(REFGUID uid) PURE;
    STDMETHOD_(GUID, GetDefaultLUTId)() PURE;
    STDMETHOD_(GUID, GetRGBLUT)() PURE;
    STDMETHOD(CreateLUT)(REFGUID kind, ILUT** lut) PURE;
    STDMETHOD(CreateParser)(REFGUID parser, ILUTParser** out) PURE;
    // With a null `uid` the first entry, else the one after `uid`; S_FALSE past the end.
    STDMETHOD(GetNextLUT)(ILUT** lut, GUID* uid) PURE;
    STDMETHOD(SetSelectedLUT)(REFGUID uid, BOOL flag) PURE;
    STDMETHOD_(BOOL, GetSelectedLUTFlag)() PURE;
    STDMETHOD_(GUID, GetSelectedLUT)() PURE;
    STDMETHOD_(GUID, GetDefaultVideoLUTId)() PURE;
    STDMETHOD_(GUID, GetDefaultGraphicLUTId)() PURE;
    STDMETHOD_(BOOL, HasLUT)(REFGUID uid) PURE;
    STDMETHOD(ResetLUTs)() PURE;
    STDMETHOD_(BOOL, IsReady)() PURE;
    STDMETHOD_(GUID, GetPresetLUTId)(ULONG preset) PURE;
    STDMETHOD(SetRGBLUT2)(REFGUID uid) PURE;
    STDMETHOD_(GUID, GetDefaultLUTId2)() PURE;
    STDMETHOD_(GUID, GetDefaultLUTIdForFormat)(REFGUID imageFormat) PURE;
    // The image format of the project content (what GetDefaultLUTId answers for).
    STDMETHOD(SetImageFormat)(REFGUID imageFormat) PURE;
    // A custom 1D LUT equal to `first` followed by `second` (mode 0: the second's
    // reverse of the first's forward curve; mode 1: the first's reverse, then the
    // second's forward), kept for the pair until ResetLUTs. S_OK or a failure.
    STDMETHOD(GetConcatenatedLUT)(ILUT* first, ILUT* second, ILUT** result, int mode) PURE;
    STDMETHOD(GetConcatenatedLUTById)(REFGUID first, REFGUID second, ILUT** result) PURE;

protected:
    ~IKQLUTManager() = default;
};
