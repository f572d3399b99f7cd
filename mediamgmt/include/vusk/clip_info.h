// The clip-info blob stored with each HAL clip: which channels of which
// sources, over which spans, the clip's media holds.
#pragma once

#include <vusk/records.h>
#include <vusk/storage_format.h>

#include <platform/storage.h>

struct IKQHwClip;

// The chunk of the blob: 'VUSK', written at version '0006' and read from
// '0001' to '0006'; the characters are packed first character highest.
constexpr ULONG VUSK_CLIPINFO_CHUNK = 0x5655534Bu;
constexpr ULONG VUSK_CLIPINFO_VERSION = 0x30303036u;

// Writes the blob of `count` clip infos to the stream.
HRESULT VUSKBuildClipInfo(KQMediaType type, const wchar_t* clipName, const tagVUSKQualityDescriptor& quality,
                          const tagVUSKDataSource& source, const tagVUSKClipInfo* infos, ULONG count, IStream* stream);

// Reads a blob of `size` bytes. Video takes its captured size, rate and
// compression from the storage format, audio its sample format. On failure
// every output is cleared (planes keep the old-blob bit 0x00800000).
HRESULT VUSKGetClipInfo(KQMediaType type, const tagKQHwStorageFormat* format, const BYTE* blob, ULONG size,
                        ULONG* planes, tagVUSKQualityDescriptor* quality, tagVUSKClipInfo** infos, ULONG* count,
                        GUID* rgbLUTid);

// Reads the blob a HAL clip keeps (its clip data of kind 1) with the clip's
// own storage format.
HRESULT VUSKGetClipInfo(KQMediaType type, IKQHwClip* clip, ULONG* planes, tagVUSKQualityDescriptor* quality,
                        tagVUSKClipInfo** infos, ULONG* count, GUID* rgbLUTid);
// The same with the clip opened for reading by name: in the HAL storage of
// `storageIndex` with the file format `fileType`, or, for an index above 64,
// wherever the HAL finds it.
HRESULT VUSKGetClipInfo(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, ULONG* planes,
                        tagVUSKQualityDescriptor* quality, tagVUSKClipInfo** infos, ULONG* count, GUID* rgbLUTid,
                        REFGUID fileType);
