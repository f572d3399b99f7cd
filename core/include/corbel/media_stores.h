// The media stores of a HAL control: the folders in which the video and the
// audio HAL keep their media files, each registered with a file format. Media
// management registers the storages of its tables here and opens, lists and
// names the media files of a clip through them.
#pragma once

#include <corbel/file_parsers.h>
#include <corbel/hal_records.h>
#include <corbel/storage_descriptors.h>
#include <platform/com.h>

struct IKQHwClip;
struct tagVUSKQualityDescriptor;
struct tagVUSKDataSource;
struct tagVUSKClipInfo;

// {43944941-6159-11CF-8EE2-00A02429B916}
DEFINE_GUID(IID_IKQHwMediaStore, 0x43944941, 0x6159, 0x11CF, 0x8E, 0xE2, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0x16);
// {12B2A931-8AC7-11D2-91D2-00A0243E367D}
DEFINE_GUID(IID_IKQHwMediaStore2, 0x12B2A931, 0x8AC7, 0x11D2, 0x91, 0xD2, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D);
// {EABCECFD-9485-404A-8F0B-89BE85CBDD39}
DEFINE_GUID(IID_IKQHwMediaStore3, 0xEABCECFD, 0x9485, 0x404A, 0x8F, 0x0B, 0x89, 0xBE, 0x85, 0xCB, 0xDD, 0x39);
// The store set (corbel's IKQHwMediaStores) answers the control's storage identifier.
inline constexpr const GUID& IID_IKQHwMediaStores = IID_IKQHwStorage;
// {B7355532-D889-431B-93B5-EC59B786D695}
DEFINE_GUID(IID_IKQHwMediaStores2, 0xB7355532, 0xD889, 0x431B, 0x93, 0xB5, 0xEC, 0x59, 0xB7, 0x86, 0xD6, 0x95);
// The progress sink of copies and splits: {5E1D7A52-3C0B-4F7E-9A41-6B2C8D0E1F37}
DEFINE_GUID(IID_IKQHwProgress, 0x5E1D7A52, 0x3C0B, 0x4F7E, 0x9A, 0x41, 0x6B, 0x2C, 0x8D, 0x0E, 0x1F, 0x37);

// File formats of the stores, also the order in which a name is searched.
// {9B5DDDE1-C65C-11CF-B063-00AA0062942D}
DEFINE_GUID(KQHW_FILE_FORMAT_GEN, 0x9B5DDDE1, 0xC65C, 0x11CF, 0xB0, 0x63, 0x00, 0xAA, 0x00, 0x62, 0x94, 0x2D);
// {57DF00A7-71AC-11D5-A304-08003604371F}
DEFINE_GUID(KQHW_FILE_FORMAT_OMF, 0x57DF00A7, 0x71AC, 0x11D5, 0xA3, 0x04, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);
// {C8C95CBC-86C9-4D88-B810-B57EE2E8A7D1}
DEFINE_GUID(KQHW_FILE_FORMAT_MXF_PAIR, 0xC8C95CBC, 0x86C9, 0x4D88, 0xB8, 0x10, 0xB5, 0x7E, 0xE2, 0xE8, 0xA7, 0xD1);
// {E402441A-CE26-4D6B-88C6-F1AA3B46D5BF}
DEFINE_GUID(KQHW_FILE_FORMAT_MXF_NAMED, 0xE402441A, 0xCE26, 0x4D6B, 0x88, 0xC6, 0xF1, 0xAA, 0x3B, 0x46, 0xD5, 0xBF);
// The DPX file format is known by its parser's class.
inline constexpr const GUID& KQHW_FILE_FORMAT_DPX = CLSID_KQDPXFileParser;
// The parser class of the audio HAL's files on a hardware audio storage, as
// media management records it for a clip's audio (the video HAL's is GEN).
// {C6D44916-C7C0-11D0-B5EF-00A0C906817C}
DEFINE_GUID(CLSID_KQHwAudioStorageFile, 0xC6D44916, 0xC7C0, 0x11D0, 0xB5, 0xEF, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x7C);

// The fields of a storage description that AddStore needs, and those media
// management sends.
constexpr DWORD KQHW_STORE_MASK_REQUIRED = 0x8197;
constexpr DWORD KQHW_STORE_MASK_MEDIA_MANAGEMENT = 0xE397;

// Open modes of a store's media files.
constexpr DWORD KQHW_MEDIA_OPEN_READ = 0;
constexpr DWORD KQHW_MEDIA_OPEN_APPEND = 1;
constexpr DWORD KQHW_MEDIA_OPEN_CREATE = 0x1000;

// Plane bits of media files.
constexpr DWORD KQHW_MEDIA_PLANES_PICTURE = 0x3800;
constexpr DWORD KQHW_MEDIA_PLANES_ALPHA = 0x1;
constexpr DWORD KQHW_MEDIA_PLANES_CLIPINFO = 0x80000000u;
// An answer for which no alpha file is used.
constexpr DWORD KQHW_MEDIA_PLANES_NO_ALPHA_FILE = 0x3000000;
// A file found in a store on a local drive.
constexpr DWORD KQHW_MEDIA_PLANES_LOCAL = 0x4000000;

// A store that is recording (or is asked to record twice) is busy.
constexpr HRESULT KQHW_E_STORE_BUSY = E_PENDING;
// The source of a split could not be deleted after its segments were written.
constexpr HRESULT KQHW_S_SOURCE_KEPT = static_cast<HRESULT>(0x562E2C01);

// Told how far a copy or a split has come; a non-zero answer cancels it.
struct IKQHwProgress : IUnknown {
    STDMETHOD(Progress)(DWORD kind, ULONGLONG total, ULONGLONG done) PURE;

protected:
    ~IKQHwProgress() = default;
};

// One new media file of a split: frames [first, end) of the source.
struct tagKQHwSplitSegment {
    DWORD reserved[4] = {};
    const wchar_t* name = nullptr;
    DWORD targetStore = 0;
    LONGLONG first = 0;
    LONGLONG end = 0;
};

// What a split copies and how the new files are described.
struct tagKQHwSplitRequest {
    DWORD mode = 1; // the only mode there is
    const wchar_t* sourceName = nullptr;
    DWORD sourceStore = 0;
    DWORD segmentCount = 0;
    const tagKQHwSplitSegment* segments = nullptr;
    BOOL deleteSource = FALSE;
    IKQHwProgress* progress = nullptr;
    // The clip information each new file gets (none with a null quality).
    ULONG mediaType = 0;
    ULONG clipStorageIndex = 0;
    const wchar_t* clipName = nullptr;
    const tagVUSKQualityDescriptor* quality = nullptr;
    const tagVUSKDataSource* dataSource = nullptr;
    const tagVUSKClipInfo* clipInfos = nullptr;
    ULONG clipInfoCount = 0;
    GUID sourceFileFormat{};
};

// One media file of a clip as a store lists it. The record and its path are
// CoTaskMemAlloc blocks that the receiver frees.
struct tagKQHwMediaFileRecord {
    DWORD size = sizeof(tagKQHwMediaFileRecord);
    DWORD reserved = 0;
    DWORD mask = 0x1F; // kind, path, store index and planes, length, the reserved pair
    DWORD kind = 1;
    wchar_t* path = nullptr;
    DWORD storeIndex = 0;
    DWORD planes = 0;
    DWORD reserved2 = 0;
    DWORD reserved3[2] = {};
    ULONGLONG length = 0; // frames
};

// One store: the media files of names kept in one folder.
struct IKQHwMediaStore : IUnknown {
    STDMETHOD(QueryStoreValues)(DWORD a, DWORD b, DWORD* first, DWORD* second) PURE;
    STDMETHOD(CreateRecordClip)
    (const wchar_t* name, DWORD reserved1, DWORD reserved2, const tagKQHwVideoStorageFormat* format,
     IUnknown** clip) PURE;
    STDMETHOD(DeleteMediaFiles)(const wchar_t* name) PURE;
    STDMETHOD(OpenMediaFile)
    (const wchar_t* name, DWORD openFlags, DWORD planes, DWORD* gotPlanes, const tagKQHwVideoStorageFormat* format,
     IKQHwClip** file, GUID fileFormat) PURE;
    STDMETHOD(EnumMediaFiles)(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records) PURE;
    STDMETHOD(ReservedOperation)(DWORD a, DWORD b, DWORD c, DWORD d, DWORD e) PURE;
    STDMETHOD(QueryMediaFiles)(const wchar_t* name, DWORD* planes) PURE;
    STDMETHOD(CreateRecordClipList)(DWORD reserved, IUnknown** list) PURE;
    STDMETHOD(GetMediaFileNames)
    (const GUID* fileFormat, const wchar_t* name, wchar_t* colourName, wchar_t* alphaName, DWORD chars) PURE;

protected:
    ~IKQHwMediaStore() = default;
};

// The second store interface adds nothing to the first, and the second store-set
// interface nothing to corbel's IKQHwMediaStores: each object answers both
// identifiers with one face. A store's description is the HAL's storage description.
using IKQHwMediaStore2 = IKQHwMediaStore;
using IKQHwMediaStores2 = IKQHwMediaStores;
using KQHwMediaStoreInfo = tagKQHalStorageDesc;

// The store interface that also finds an open clip of the store.
struct IKQHwMediaStore3 : IKQHwMediaStore {
    STDMETHOD(FindOpenClip)
    (const wchar_t* videoPath, const wchar_t* alphaPath, DWORD index, DWORD planes, IKQHwClip** clip) PURE;

protected:
    ~IKQHwMediaStore3() = default;
};
