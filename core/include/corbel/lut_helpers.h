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
