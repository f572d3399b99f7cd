// The media storages the active HAL offers (folders or volumes for captured
// and rendered media), and the system-configuration stream that records which
// video and audio HAL a saved document was made with.
#pragma once

#include <corbel/hal_records.h>
#include <platform/storage.h>

struct tagKQHalStorageDesc {
    DWORD dwFieldMask;
    DWORD dwMediaType;    // 1 video, 2 audio
    DWORD dwCapabilities; // the low three bits: the storage can hold video
    DWORD dwStorageId;    // 1 to the storage count
    wchar_t* pszRootPath; // CoTaskMemAlloc, like the three texts after it
    wchar_t* pszText1;
    wchar_t* pszText2;
    wchar_t* pszText3;
    DWORD bPrimary;        // a primary storage: one on a local drive
    DWORD bExcluded;       // nothing may be written to the storage
    GUID fileFormat;       // the format of the media files the storage keeps
    DWORD dwStorageValue1; // handed to the HAL's storage test: the storage adapter
    DWORD dwStorageValue2; // and the storage kind
    DWORD dwExtraFlag;     // kept by the HAL and handed back unchanged
};

struct IKQHwMediaStore;
struct IKQHwClip;
struct tagKQHwMediaFileRecord;
struct tagKQHwSplitRequest;

// The storage face of the video and audio controls is their store set
// (IID_IKQHwStorage). Other names of its operations: the storage count is
// GetStoreCount, filling a descriptor whose mask, media type and identifier
// are set is GetStoreInfo.
// The store set of a HAL control: store 0 is the default store, the
// registered stores are counted from 1.
struct IKQHwMediaStores : IUnknown {
    STDMETHOD(GetStoreCount)(DWORD* count) PURE;
    STDMETHOD(GetStoreName)(DWORD index, wchar_t** name) PURE;
    STDMETHOD(GetStore)(DWORD index, IKQHwMediaStore** store) PURE;
    STDMETHOD(GetRecordCapacity)(DWORD index, const tagKQHwVideoStorageFormat* format, DWORD* frames) PURE;
    STDMETHOD(GetStreamFactor)(DWORD value, DWORD* result) PURE;
    STDMETHOD(CopyMediaFiles)
    (DWORD fromStore, const wchar_t* name, DWORD toStore, const wchar_t* newName, IUnknown* progress) PURE;
    // Copies frame ranges of a media file into new media files; the plain
    // form ignores the request's clip-information fields.
    STDMETHOD(SplitMediaFile)(const tagKQHwSplitRequest* request) PURE;
    STDMETHOD(SplitMediaFileEx)(const tagKQHwSplitRequest* request) PURE;
    // Opens the media file of a name in whichever store holds it.
    STDMETHOD(OpenMediaFile)
    (const wchar_t* name, DWORD openFlags, DWORD planes, DWORD c, DWORD d, DWORD* gotPlanes,
     const tagKQHwVideoStorageFormat* format, IKQHwClip** file) PURE;
    STDMETHOD(EnumMediaFiles)(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records) PURE;
    // Registers a store from a storage description (mask KQHW_STORE_MASK_REQUIRED at least).
    STDMETHOD(AddStore)(tagKQHalStorageDesc* info) PURE;
    STDMETHOD(ModifyStore)(tagKQHalStorageDesc* info) PURE;
    STDMETHOD(GetStoreInfo)(tagKQHalStorageDesc* info) PURE;
    STDMETHOD(RemoveAllStores)() PURE;
    STDMETHOD(FindMediaFile)(const wchar_t* name, DWORD* planes) PURE;
    // Answers the nesting depth of store changes; the stores settle when it falls back to 0.
    STDMETHOD(BeginStoreChanges)() PURE;
    STDMETHOD(EndStoreChanges)() PURE;
    // The open clip of a video path (and alpha path) in store `index` with the given planes.
    STDMETHOD(FindOpenClip)
    (const wchar_t* videoPath, const wchar_t* alphaPath, DWORD index, DWORD planes, IKQHwClip** clip) PURE;

protected:
    ~IKQHwMediaStores() = default;
};
using IKQHwStorage = IKQHwMediaStores;

HRESULT KQGetActiveHalStorageLocations(DWORD mediaType, ULONG* count, tagKQHalStorageDesc** descriptors);
HRESULT KQGetActiveHalStorageDescriptor(DWORD mediaType, DWORD storageId, DWORD mask, tagKQHalStorageDesc* descriptor);
HRESULT KQGetPrimaryStorageIds(DWORD mediaType, DWORD* ids, ULONG* count);
DWORD KQGetDefaultStorageId(DWORD mediaType, BOOL skipExcluded);
HRESULT KQGetStorageDescFromPath(DWORD mediaType, const wchar_t* path, tagKQHalStorageDesc* descriptor);
HRESULT KQGetStoragePathFromFullPath(const wchar_t* path, UINT size, wchar_t* rootPath);
HRESULT KQCloneStorageDesc(const tagKQHalStorageDesc* source, tagKQHalStorageDesc* copy);
void KQDeallocateHalStorageDesc(tagKQHalStorageDesc* descriptor);
BOOL KQHWCanStoreOnVideoStorage(const tagKQHalStorageDesc* descriptor, const tagKQHwVideoStorageFormat* format,
                                BOOL secondAnswer);
HRESULT KQHWGetDiskVolumeIdFromPath(const wchar_t* path, DWORD* volumeId);

HRESULT KQSaveSysConfigInfo(IStorage* storage, BOOL video, BOOL audio);
// Records are allocated with CoTaskMemAlloc and freed by the caller.
HRESULT KQLoadSysConfigInfo(IStorage* storage, tagKQHwInfo** video, tagKQHwInfo** audio);
// S_FALSE when a match cannot be told (no stream, or an audio control that does
// not answer), and a video control's failure returned as it is: the outputs
// of what was not compared are then FALSE, never a match.
HRESULT KQTestSysConfigInfo(IStorage* storage, BOOL* videoMatches, BOOL* audioMatches);
