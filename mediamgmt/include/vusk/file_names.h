// The names of HAL media files: a clip name below a storage root followed by a
// plane suffix and the file type's extension; the media type of MXF files.
#pragma once

#include <vusk/records.h>
#include <vusk/storage_format.h>

struct IMobChainInfo;
struct IVUSKTable;
struct tagKQHalStorageDesc;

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
// The blob, storage format, media start and owner text of a file that
// carries a blob are read through the HAL file parser (video files) or the
// media-file parser registered for the file (audio files).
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

// The clip name of a media file below its HAL storage and the media type of
// the clip's first channel in the client table; S_FALSE when it has none.
HRESULT VUSKGetClipNameAndMediaTypeFromFullPath(const wchar_t* path, ULONG size, wchar_t* clipName, KQMediaType* type);
// The HAL storage description of the storage that holds the path.
HRESULT VUSKGetStorageDescFromPath(const wchar_t* path, tagKQHalStorageDesc* description);

// Registers each usable storage with the HALs (video for recording types
// 0x07, audio for 0x78; storages of a media type that records none of its
// types are registered read-only) and creates the media folder of each
// writable one. `mediaTypes` gets bit 1 when the video HAL took a storage
// and bit 2 when the audio HAL did.
HRESULT VUSKAddStoragesToHALs(const tagVUSKStorageDescriptorArray2* storages, const wchar_t* mediaFolder,
                              ULONG* mediaTypes);
// The same with the storages of a media table, whose storage scanning is then switched on.
HRESULT VUSKAddStoragesToHALs(IVUSKTable* table, const wchar_t* mediaFolder, ULONG* mediaTypes);
