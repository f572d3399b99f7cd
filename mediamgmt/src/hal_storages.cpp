// Registering the media table's storages with the video and the audio HAL,
// and the two path queries that go through the HAL's storages.
#include "hal_controls.h"

#include <vusk/client_table.h>
#include <vusk/file_names.h>
#include <vusk/media_roots.h>

#include <corbel/file_operations.h>
#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <corbel/storage_descriptors.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr HRESULT kNoDriveLetterLeft = static_cast<HRESULT>(0x8007001Au);
constexpr ULONG kRemoteAdapter = 32;
constexpr ULONG kVideoFileTypes = 0x07;
// The two masks share no bit. A recording type of 0x09 has a bit in each, so both HALs are offered
// the storage with its capabilities kept.
constexpr ULONG kAudioFileTypes = 0x78;

// The HAL store set of one media type with whether its store change was begun.
struct HalSide {
    platform::ComPtr<IKQHwMediaStores> stores;
    bool began = false;
};

// Copies the text with its terminator into COM task memory. The result is null when the allocation
// fails, which RegisterStorage tests before it offers anything.
wchar_t* TaskCopy(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Offers the description to one HAL: writable with the recording types it
// takes when the recording types hold any of `bits`, else, for a storage of
// that media type, read-only without recording types. TRUE when accepted.
bool OfferStorage(IKQHwMediaStores* stores, tagKQHalStorageDesc description, KQMediaType type, ULONG bits,
                  const tagVUSKStorageDescriptor2& storage)
{
    // The description is passed by value, so what is changed here for one HAL does not reach the
    // offer made to the other. The text pointers inside are shared and stay owned by
    // RegisterStorage.
    description.dwMediaType = type;
    if (!(storage.recordingtype & bits)) {
        if (!(storage.desc.type & type))
            return false;
        description.dwCapabilities = 0;
        description.bExcluded = TRUE;
    }
    return stores->AddStore(&description) == S_OK;
}

// One storage; answers the media-type bits of the HALs that took it.
ULONG RegisterStorage(HalSide& video, HalSide& audio, const tagVUSKStorageDescriptor2& storage,
                      const wchar_t* mediaFolder)
{
    const tagVUSKStorageDescriptor& d = storage.desc;
    if (!d.root)
        return 0;
    wchar_t local[VUSK_MAX_PATH] = {};
    wchar_t unc[VUSK_MAX_PATH] = {};
    bool usable = false;
    bool offline = false;
    if (FAILED(VUSKValidateRoot(d.type, d.root, local, unc, VUSK_MAX_PATH, usable, offline, true)) || !usable)
        return 0;
    // When validation gives the same text for the local and the network form, the root is mapped
    // as a share and its local name is asked for again.
    if (std::wcscmp(local, unc) == 0) {
        const HRESULT mapped = VUSKMapShare(d.root);
        // Running out of drive letters is tolerated, and the local name is still looked up below.
        // Other mapping failures drop the storage.
        if (FAILED(mapped) && mapped != kNoDriveLetterLeft) {
            // Shared-storage drives, whose roots could be used as they are, do not exist here.
            return 0;
        }
        if (FAILED(KQGetLocalPathName(d.root, local, VUSK_MAX_PATH)))
            return 0;
    }
    const bool isLocal = local[0] && !KQIsNetworkPath(local);
    // The media folder is created just for a root that is online and has flag bit 0 clear. If that
    // fails, the storage is still offered, but as offline and therefore excluded.
    if (!(d.flags & 1u) && !offline) {
        std::wstring folder = local;
        if (mediaFolder && *mediaFolder)
            folder += L'/' + std::wstring(mediaFolder);
        if (FAILED(KQCreateDirectories(folder.c_str(), FALSE)))
            offline = true;
    }

    tagKQHalStorageDesc description{};
    description.dwFieldMask = KQHW_STORE_MASK_MEDIA_MANAGEMENT;
    description.dwCapabilities = storage.recordingtype;
    description.pszRootPath = TaskCopy(local);
    description.pszText2 = TaskCopy(d.root);
    description.bPrimary = isLocal ? TRUE : FALSE;
    description.bExcluded = (offline || (d.flags & 1u)) ? TRUE : FALSE;
    description.fileFormat = d.filetype;
    description.dwStorageValue1 = isLocal ? storage.adaptertype : kRemoteAdapter;
    description.dwStorageValue2 = storage.storagetype;
    // Moves flag bit 2 down to 0 or 1: flags of 5 give 1, flags of 3 give 0.
    description.dwExtraFlag = (d.flags >> 2) & 1u;
    ULONG taken = 0;
    // If either text copy failed, neither HAL is offered the storage, yet the description is still
    // released below.
    if (description.pszRootPath && description.pszText2) {
        if (audio.stores && OfferStorage(audio.stores.get(), description, KQ_MT_AUDIO, kAudioFileTypes, storage))
            taken |= KQ_MT_AUDIO;
        if (video.stores && OfferStorage(video.stores.get(), description, KQ_MT_IMAGE, kVideoFileTypes, storage))
            taken |= KQ_MT_IMAGE;
    }
    KQDeallocateHalStorageDesc(&description);
    return taken;
}

} // namespace

// Replaces the stores of both HALs with the given storages. A storage that no HAL accepts does not
// fail the call; the bits in mediaTypes show which HALs took at least one.
HRESULT VUSKAddStoragesToHALs(const tagVUSKStorageDescriptorArray2* storages, const wchar_t* mediaFolder,
                              ULONG* mediaTypes)
{
    if (mediaTypes)
        *mediaTypes = 0;
    // A null descriptor pointer is allowed with a count of zero, and such a list simply empties
    // both HALs.
    if (!storages || (storages->count && !storages->pstgdesc))
        return E_POINTER;
    HalSide video;
    HalSide audio;
    // Both store sets are fetched before either is changed, so a missing HAL leaves the registered
    // stores as they were.
    HRESULT hr = vusk::StoresOf(KQ_MT_IMAGE, video.stores.put());
    if (hr != S_OK)
        return hr;
    hr = vusk::StoresOf(KQ_MT_AUDIO, audio.stores.put());
    if (hr != S_OK)
        return hr;
    // The outcome of each begin is kept so that an end is sent just where a begin succeeded.
    video.began = SUCCEEDED(video.stores->BeginStoreChanges());
    audio.began = SUCCEEDED(audio.stores->BeginStoreChanges());
    hr = video.stores->RemoveAllStores();
    if (SUCCEEDED(hr))
        hr = audio.stores->RemoveAllStores();
    if (SUCCEEDED(hr)) {
        ULONG taken = 0;
        for (ULONG i = 0; i < storages->count; ++i)
            taken |= RegisterStorage(video, audio, storages->pstgdesc[i], mediaFolder);
        if (mediaTypes)
            *mediaTypes = taken;
        hr = S_OK;
    }
    if (video.began)
        video.stores->EndStoreChanges();
    if (audio.began)
        audio.stores->EndStoreChanges();
    // Listeners are told after both changes have ended, and also when removing the old stores
    // failed, because one HAL may already be empty by then.
    LONG change[3] = {3, 0, -1};
    CKQNotifierHelper().PropertyChanged(L"KQ_HAL_STORAGE_MODIFICATION", 3, change);
    return hr;
}

HRESULT VUSKAddStoragesToHALs(IVUSKTable* table, const wchar_t* mediaFolder, ULONG* mediaTypes)
{
    if (mediaTypes)
        *mediaTypes = 0;
    if (!table)
        return E_POINTER;
    platform::ComPtr<IVUSKTable2> second;
    HRESULT hr = table->QueryInterface(IID_IVUSKTable2, second.put_void());
    if (FAILED(hr))
        return hr;
    tagVUSKStorageDescriptorArray2 storages{};
    hr = second->GetStorageDescriptors2(&storages);
    if (FAILED(hr))
        return hr;
    hr = VUSKAddStoragesToHALs(&storages, mediaFolder, mediaTypes);
    VUSKReleaseStorageDescriptorArray2(storages);
    // Scanning is switched on whatever the registration gave; the caller receives the
    // registration's result.
    table->StorageScanning(1);
    return hr;
}

// Splits the path into storage root and clip name, then asks the global media table for the
// channels with that clip name and answers the type of the first. With no channel the result is
// S_FALSE, though the clip name is filled in.
HRESULT VUSKGetClipNameAndMediaTypeFromFullPath(const wchar_t* path, ULONG size, wchar_t* clipName, KQMediaType* type)
{
    // Outputs are reset before the arguments are checked, so an early return leaves no stale type
    // or name behind.
    if (type)
        *type = KQ_MT_NONE;
    if (clipName && size)
        clipName[0] = 0;
    if (!path || !type || !clipName)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    wchar_t root[VUSK_MAX_PATH] = {};
    HRESULT hr = KQGetStoragePathFromFullPath(path, VUSK_MAX_PATH, root);
    if (hr != S_OK)
        return hr;
    hr = KQHWParseFileName(path, root, clipName, size, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IVUSKTableInspector> inspector;
    hr = KQQueryGenericObject(CLSID_GlobalVUSKTable, IID_IVUSKTableInspector, inspector.put_void());
    if (FAILED(hr))
        return hr;
    tagVUSKChannel* channels = nullptr;
    ULONG count = 0;
    hr = VUSKClipnameToChannels(inspector.get(), KQ_MT_NONE, clipName, &channels, &count);
    if (FAILED(hr))
        return hr;
    if (count == 0) {
        CoTaskMemFree(channels);
        return S_FALSE;
    }
    *type = channels[0].type;
    CoTaskMemFree(channels);
    return S_OK;
}

HRESULT VUSKGetStorageDescFromPath(const wchar_t* path, tagKQHalStorageDesc* description)
{
    if (!description)
        return E_POINTER;
    *description = tagKQHalStorageDesc{};
    if (!path)
        return E_POINTER;
    wchar_t clip[VUSK_MAX_PATH] = {};
    KQMediaType type = KQ_MT_NONE;
    // A path the media table does not know is still looked up, with KQ_MT_NONE as its type; the
    // clip name is not used.
    if (VUSKGetClipNameAndMediaTypeFromFullPath(path, VUSK_MAX_PATH, clip, &type) != S_OK)
        type = KQ_MT_NONE;
    return KQGetStorageDescFromPath(type, path, description);
}
