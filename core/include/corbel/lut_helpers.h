// The LUT vocabulary every colour-touching module shares (presets, kinds,
// default identifiers) and the helpers that apply LUTs to images, hand out
// their tables, move them through flat buffers and create them through the
// LUT manager. The image processing runs in the image-processing front.
//
// No helper throws: an empty LUT pointer is a result code. A helper that
// writes into a caller's image writes only when everything else succeeded.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/ro_string.h>

#include <oskel/oskel.h>
#include <platform/com.h>
#include <zephal/lut.h>
#include <zmb/zmb_ptr.h>

#include <string>

// The presets under the names the helpers' callers use.
constexpr LutPreset LutPreset_None = static_cast<LutPreset>(-1);
constexpr LutPreset LutPreset_ITU601_709 = kLutPresetItu601_709;
constexpr LutPreset LutPreset_SMPTE240M = kLutPresetSmpte240M;
constexpr LutPreset LutPreset_PrintingDensity = kLutPresetPrintingDensity;
constexpr LutPreset LutPreset_Linear = kLutPresetLinear;
constexpr LutPreset LutPreset_SRGB = kLutPresetSrgb;
constexpr LutPreset LutPreset_Gamma26 = kLutPresetGamma26;
constexpr LutPreset LutPreset_LinearVideo = kLutPresetLinearVideo;
constexpr LutPreset LutPreset_LegacyGraphic = kLutPresetLegacyGraphic;
constexpr LutPreset LutPreset_RedLog = kLutPresetRedLog;
constexpr LutPreset LutPreset_RedSpace = kLutPresetRedSpace;
constexpr LutPreset LutPreset_RedGamma = kLutPresetRedGamma;

// The default RGBA LUTs the hardware layer knows by name.
// {F7FB19F5-215C-467C-8F19-74B47B3B65DE}
DEFINE_GUID(LUTID_DefaultLinear, 0xF7FB19F5, 0x215C, 0x467C, 0x8F, 0x19, 0x74, 0xB4, 0x7B, 0x3B, 0x65, 0xDE);
// {61CF47DC-71AA-4E35-A32D-C470200E6121}
DEFINE_GUID(LUTID_DefaultVideoV1, 0x61CF47DC, 0x71AA, 0x4E35, 0xA3, 0x2D, 0xC4, 0x70, 0x20, 0x0E, 0x61, 0x21);
// {3E7B7877-F16E-4FE8-A185-8DBB243CE6A7}
DEFINE_GUID(LUTID_DefaultGraphicsV1, 0x3E7B7877, 0xF16E, 0x4FE8, 0xA1, 0x85, 0x8D, 0xBB, 0x24, 0x3C, 0xE6, 0xA7);
// {69A747BA-1210-4399-9F24-22B4BA0F66DD}
DEFINE_GUID(LUTID_DefaultVideoV2, 0x69A747BA, 0x1210, 0x4399, 0x9F, 0x24, 0x22, 0xB4, 0xBA, 0x0F, 0x66, 0xDD);
// {010412DD-AEB9-4C5B-A1FE-106D408A2222}
DEFINE_GUID(LUTID_DefaultGraphicsV2, 0x010412DD, 0xAEB9, 0x4C5B, 0xA1, 0xFE, 0x10, 0x6D, 0x40, 0x8A, 0x22, 0x22);
// {FDB3050F-2718-4BDC-AF2B-B8D713A7ACD3}
DEFINE_GUID(LUTID_DefaultVideoV3, 0xFDB3050F, 0x2718, 0x4BDC, 0xAF, 0x2B, 0xB8, 0xD7, 0x13, 0xA7, 0xAC, 0xD3);
// {E01EAE9F-15BD-4C05-B1CD-2E4D14034A3D}
DEFINE_GUID(LUTID_DefaultGraphicsV3, 0xE01EAE9F, 0x15BD, 0x4C05, 0xB1, 0xCD, 0x2E, 0x4D, 0x14, 0x03, 0x4A, 0x3D);

// Codes of the LUT helpers beside the COM ones.
constexpr HRESULT KQ_LUT_E_BADARG = static_cast<HRESULT>(0x80000003u);
constexpr HRESULT KQ_LUT_E_FAILURE = static_cast<HRESULT>(0x80000008u);
// Import into a pointer that already holds a LUT, or without a buffer.
constexpr HRESULT KQ_LUT_S_BADIMPORT = 160;

// ---- presets and descriptors

// S_OK with `name` for a named (preset, kind) pair, S_FALSE otherwise.
HRESULT KQLutHelperGetLUTPresetName(LutPreset preset, const GUID& kind, std::wstring& name);
// 1 with `preset` set when the LUT's name is a preset's display name; 0 otherwise (also for an empty pointer).
int KQLutHelperIsPresetLUT(ZMBPtr<ILUT>& lut, LutPreset& preset);
bool KQGetDefaultRGBALutDescriptor(const GUID& id, CKQROString& text);
void KQGetLutDescriptor(const GUID& id, CKQROString& text);
// S_OK with the preset's LUT; S_FALSE (lut empty) when no LUT results; E_FAIL without a ready manager.
HRESULT KQGetPresetLUT(LutPreset preset, ZMBPtr<ILUT>& lut);
GUID KQGetPresetLUTId(LutPreset preset);
HRESULT KQLutHelperGetLUTPresetType(const GUID& kind, LutPreset preset, ZMBPtr<ILUT>& lut);
GUID KQGetDefaultRGBALUTId(const GUID& pixelFormat, ULONG width, ULONG height, KQVideoConfig videoConfig, int force);

// ---- application

// `dst` is in-out: an image on entry receives the result in its own format;
// an empty one receives a new image (the caller owns the reference).
HRESULT KQLUTHelperApplyForwardLut(ZMBPtr<ILUT>& lut, IKQImage* src, IKQImage** dst);
HRESULT KQLUTHelperApplyForwardLut(const GUID& lutId, IKQImage* src, IKQImage** dst);
HRESULT KQLUTHelperApplyReverseLut(ZMBPtr<ILUT>& lut, IKQImage* src, IKQImage** dst, float scale);
HRESULT KQLUTHelperApplyReverseLut(const GUID& lutId, IKQImage* src, IKQImage** dst, float scale);
HRESULT KQLUTHelperApplyConcatenatedLut(ZMBPtr<ILUT>& first, ZMBPtr<ILUT>& second, IKQImage* src, IKQImage** dst);
HRESULT KQLUTHelperApplyConcatenatedLut(const GUID& firstId, const GUID& secondId, IKQImage* src, IKQImage** dst);
HRESULT KQLUTHelperApply3DLut(ZMBPtr<I3DLUT>& lut, IKQImage* src, IKQImage** dst);

// Pointers to the LUT's own tables (valid while it lives unchanged).
HRESULT KQLUTHelperGetForwardArrays(ZMBPtr<I1DLUT>& lut, float** red, float** green, float** blue, float** alpha);
HRESULT KQLUTHelperGetReverseArrays(ZMBPtr<I1DLUT>& lut, float** red, float** green, float** blue, float** alpha);

// ---- buffers and creation

// A CoTaskMemAlloc block: kind (16 bytes), identifier (16), the LUT's saved state.
HRESULT KQLutHelperExportToBuffer(ZMBPtr<ILUT>& lut, void** buffer, ULONG& size);
// `size` is the byte count at `buffer`; a short or inconsistent buffer gives E_INVALIDARG.
HRESULT KQLutHelperImportFromBuffer(ZMBPtr<ILUT>& lut, const void* buffer, ULONG size);
// The older RGB LUT settings buffer (versions 1 to 5) of `size` bytes.
HRESULT KQLutHelperGenerateLutObjectFromOldBuffer(const void* buffer, ULONG size, bool flag, char ignored,
                                                  ZMBPtr<ILUT>& lut);
HRESULT KQLutHelperCreateLut(const GUID& kind, ZMBPtr<ILUT>& lut);
HRESULT KQLutHelperAddToLutManager(ZMBPtr<ILUT>& lut);
HRESULT KQLUTHelperBuild3DLut(const wchar_t* fileName, ZMBPtr<I3DLUT>& lut);
