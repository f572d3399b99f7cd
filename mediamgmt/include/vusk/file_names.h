// The names of HAL media files: a clip name below a storage root followed by a
// plane suffix and the file type's extension; the media type of MXF files.
#pragma once

#include <vusk/records.h>
#include <vusk/storage_format.h>

struct IMobChainInfo;

// Plane bits of HAL media files.
constexpr ULONG KQHW_PLANES_PICTURE = 0x3800u;
constexpr ULONG KQHW_PLANES_ALPHA = 0x1u;
constexpr ULONG KQHW_PLANES_CLIPINFO = 0x80000000u;

// Media paths are normalised into buffers of this many characters.
constexpr ULONG VUSK_MAX_PATH = 260;

constexpr HRESULT VUSK_E_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u);
constexpr HRESULT VUSK_E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT VUSK_E_PATH_TOO_LONG = static_cast<HRESULT>(0x800700CEu);

// Takes the media file `path` below `root` apart. Every output but the clip
// name may be null. Paths of VUSK_MAX_PATH characters or more are refused.
// Asking for a clip-info blob of a file that carries one needs the HAL and
// audio file parsers; until they are present that answer is E_NOTIMPL.
HRESULT KQHWParseFileName(const wchar_t* path, const wchar_t* root, wchar_t* clipName, ULONG clipNameSize,
                          ULONG ownerSize, ULONG* planes, ULONG* found, BYTE** blob, ULONG* blobSize,
                          tagKQHwStorageFormat* format, KQStorageFileType* type, ULONGLONG* mediaStart, wchar_t* owner);

// The KQMediaType bits of an MXF file: video 1, audio 2. A chain passed in is
// used as it is; without one a MobChainInfo object is opened on the path.
HRESULT KQHWGetMXFMediaType(const wchar_t* path, ULONG* mediaType, IMobChainInfo* chain);

// The clip-info blob of a media file from its mob chain (a CoTaskMemAlloc
// block); S_FALSE and no blob when the chain has no chunks, 0xD62E0008 when
// the chain cannot give what the blob needs. A non-zero `legacyFlag` adds the
// planes bit 0x00800000.
HRESULT KQHWGetMetadata(IMobChainInfo* chain, BYTE** blob, ULONG* size, int legacyFlag);
