// Compression identifiers (VcIDs) of stored video: the VcIDs of uncompressed
// packed and RLE storage for a raster, their alpha and bit-depth siblings,
// the names shown to the user, what the video HAL supports, whether stored
// essence reads in real time, and the media-management owner string.
#pragma once

#include <corbel/file_parsers.h>
#include <corbel/hal_records.h>

HRESULT KQHWGetPackedVcID(const tagKQHwVideoFormat* format, ULONG* vcid, BOOL extended);
HRESULT KQHWGetRLEVcID(const tagKQHwVideoFormat* format, ULONG* vcid);
HRESULT KQHWUpdateVcID(ULONG vcid, ULONG* updated);
BOOL KQHWPackedVcIDContainsAncillaryData(ULONG vcid);
ULONG KQHWFindAlphaVcID(ULONG vcid);
ULONG KQHWGetVcIDEquivalent(ULONG vcid, ULONG bitsPerChannel);
BOOL KQHWIsAlphaRLEBufferStoredUncompressed(ULONG bufferSize, ULONG vcid, LONG width, LONG height, const GUID& format);
// ratio = frame rate × raster bytes × 8 / data rate; a data rate that is not
// positive is refused with E_INVALIDARG rather than giving an infinite ratio.
HRESULT KQHWRatioFromDatarate(const tagKQHwVideoFormat* format, double dataRate, double* ratio);

const wchar_t* KQHWGetLegacyVCIDName(ULONG vcid);
ULONG KQHWGetLegacyVCIDFromName(const wchar_t* name);
HRESULT KQHWGetInfoFromLegacyVcID(ULONG vcid, tagKQHwVideoCompressionFormat* record);

HRESULT KQHWGetInfoFromVcID(ULONG vcid, tagKQHwVideoCompressionFormat* record, double frameRate,
                            IKQHwVideoControl* control, LONG value);
HRESULT KQHWGetUICodecName(const tagKQHwVideoCompressionFormat* record, wchar_t* text, ULONG length);
HRESULT KQHWGetUICodecName(ULONG vcid, double frameRate, wchar_t* text, ULONG length);
BOOL KQHWIsVideoCompressionSupported(ULONG vcid, const tagKQHwVideoFormat* format, IKQHwVideoControl* control,
                                     BOOL adjustDominance);

BOOL KQHWCanReadAtLowerQuality(const GUID& stored, ULONG vcid, const GUID& wanted, BOOL* lowerQuality);
HRESULT KQHWCanReadInRealTime(const GUID& stored, ULONG vcid, BOOL* realTime);

// The DPX parser in its HAL form: the one parser whose files are tested by opening them
// (through the HAL file parser wrapper).
inline constexpr const GUID& CLSID_KQHalDPXParser = CLSID_KQDPXFileParser;

HRESULT KQHWCanParserReadInRealTime(const wchar_t* path, REFCLSID parser, BOOL* realTime);

HRESULT KQHWGetVUSKOwnerFromVideoEssence(LONG videoConfig, LONG width, LONG height, LONG third, LONG dominance,
                                         const GUID& format, ULONG length, wchar_t* text);
HRESULT KQHWRetreiveVideoEssenceDataFromVUSKOwner(const wchar_t* text, LONG* videoConfig, LONG* width, LONG* height,
                                                  LONG* third, LONG* dominance, GUID* format);
