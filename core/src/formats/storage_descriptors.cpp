#include <corbel/storage_descriptors.h>

#include <corbel/file_paths.h>
#include <corbel/hal.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <platform/text.h>

#include <sys/statvfs.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr DWORD kListMask = 407;
constexpr DWORD kPathMask = 23;
constexpr UINT kDescriptorPathLength = 260;

// The storage face of the control of a media type.
HRESULT StorageOf(DWORD mediaType, platform::ComPtr<IKQHwStorage>& storage)
{
    const HRESULT hr = mediaType == 1 ? KQHWGetHwVideoControl(IID_IKQHwStorage, storage.put_void())
                                      : KQHWGetHwAudioControl(IID_IKQHwStorage, storage.put_void());
    return FAILED(hr) ? hr : storage ? S_OK : E_NOINTERFACE;
}

// The storage face and how many storages it offers.
HRESULT StoragesOf(DWORD mediaType, platform::ComPtr<IKQHwStorage>& storage, ULONG& count)
{
    count = 0;
    const HRESULT hr = StorageOf(mediaType, storage);
    return FAILED(hr) ? hr : storage->GetStoreCount(&count);
}

HRESULT Fill(IKQHwStorage* storage, DWORD mask, DWORD mediaType, DWORD id, tagKQHalStorageDesc& d)
{
    d = tagKQHalStorageDesc{};
    d.dwFieldMask = mask;
    d.dwMediaType = mediaType;
    d.dwStorageId = id;
    const HRESULT hr = storage->GetStoreInfo(&d);
    if (FAILED(hr))
        KQDeallocateHalStorageDesc(&d);
    return hr;
}

wchar_t* Duplicate(const wchar_t* text, bool& failed)
{
    if (!text || failed)
        return nullptr;
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy) {
        failed = true; // the remaining texts are not copied
        return nullptr;
    }
    std::memcpy(copy, text, bytes);
    return copy;
}

std::wstring Universal(const wchar_t* path)
{
    wchar_t out[kDescriptorPathLength] = {};
    if (path && SUCCEEDED(KQGetUniversalName(path, out, kDescriptorPathLength)) && out[0])
        return out;
    std::wstring plain = path ? path : L"";
    if (plain.size() >= kDescriptorPathLength)
        plain.resize(kDescriptorPathLength - 1);
    return plain;
}

HRESULT WriteInfo(CKQStreamHelper& s, const tagKQHwInfo& info)
{
    s.PutUInt32(info.dwValue1);
    s.PutUInt32(info.dwValue2);
    s.PutGUID(info.clsidHal);
    s.PutUInt32(info.dwValue3);
    s.PutUInt32(info.dwValue4);
    s.PutUInt32(info.dwValue5);
    wchar_t name[64];
    std::wmemcpy(name, info.szName, 64);
    name[63] = L'\0';
    return s.PutUnicodeString(name, -1);
}

HRESULT ReadInfo(CKQStreamHelper& s, tagKQHwInfo& info)
{
    s.GetUInt32(&info.dwValue1);
    s.GetUInt32(&info.dwValue2);
    s.GetGUID(&info.clsidHal);
    s.GetUInt32(&info.dwValue3);
    s.GetUInt32(&info.dwValue4);
    s.GetUInt32(&info.dwValue5);
    const HRESULT hr = s.GetUnicodeString(info.szName, 64); // a longer name is cut to 63 characters
    return FAILED(hr) ? hr : s.GetStatus();
}

HRESULT ControlInfo(bool video, tagKQHwInfo& info)
{
    info = tagKQHwInfo{};
    if (video) {
        platform::ComPtr<IKQHwVideoControl> control;
        HRESULT hr = KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void());
        return FAILED(hr) ? hr : control->GetInfo(&info);
    }
    platform::ComPtr<IKQHwAudioControl> control;
    HRESULT hr = KQHWGetHwAudioControl(IID_IKQHwAudioControl, control.put_void());
    if (SUCCEEDED(hr) && !control)
        hr = E_NOINTERFACE;
    tagKQHwAudioInfo audio{};
    if (SUCCEEDED(hr))
        hr = control->GetHwInfo(&audio);
    if (SUCCEEDED(hr))
        info = KQHwInfoFromAudioInfo(audio);
    return hr;
}

constexpr ULONG FourChars(const char (&text)[5])
{
    return ULONG(BYTE(text[0])) | ULONG(BYTE(text[1])) << 8 | ULONG(BYTE(text[2])) << 16 | ULONG(BYTE(text[3])) << 24;
}

constexpr ULONG kSysConfigChunk = FourChars("CSYS");
constexpr ULONG kSysConfigVersion = FourChars("1010");

} // namespace

void KQDeallocateHalStorageDesc(tagKQHalStorageDesc* d)
{
    if (!d)
        return;
    for (wchar_t** text : {&d->pszRootPath, &d->pszText1, &d->pszText2, &d->pszText3}) {
        CoTaskMemFree(*text);
        *text = nullptr;
    }
}

HRESULT KQCloneStorageDesc(const tagKQHalStorageDesc* source, tagKQHalStorageDesc* copy)
{
    if (!source || !copy)
        return E_POINTER;
    *copy = *source;
    bool failed = false;
    copy->pszRootPath = Duplicate(source->pszRootPath, failed);
    copy->pszText1 = Duplicate(source->pszText1, failed);
    copy->pszText2 = Duplicate(source->pszText2, failed);
    copy->pszText3 = Duplicate(source->pszText3, failed);
    return S_OK;
}

HRESULT KQGetActiveHalStorageLocations(DWORD mediaType, ULONG* count, tagKQHalStorageDesc** descriptors)
{
    if (!count || !descriptors)
        return E_POINTER;
    *count = 0;
    *descriptors = nullptr;
    platform::ComPtr<IKQHwStorage> storage;
    ULONG n = 0;
    HRESULT hr = StoragesOf(mediaType, storage, n);
    if (FAILED(hr))
        return hr;
    if (n > 0x100000)
        return E_OUTOFMEMORY; // a count no HAL could mean
    auto* array = static_cast<tagKQHalStorageDesc*>(CoTaskMemAlloc(sizeof(tagKQHalStorageDesc) * (n ? n : 1)));
    if (!array)
        return E_OUTOFMEMORY;
    std::memset(array, 0, sizeof(tagKQHalStorageDesc) * (n ? n : 1));
    for (ULONG i = 0; i < n; ++i) {
        hr = Fill(storage.get(), kListMask, mediaType, i + 1, array[i]);
        if (FAILED(hr)) {
            for (ULONG k = 0; k < i; ++k)
                KQDeallocateHalStorageDesc(&array[k]);
            CoTaskMemFree(array);
            return hr;
        }
    }
    *count = n;
    *descriptors = array;
    return S_OK;
}

HRESULT KQGetActiveHalStorageDescriptor(DWORD mediaType, DWORD storageId, DWORD mask, tagKQHalStorageDesc* descriptor)
{
    if (!descriptor)
        return E_POINTER;
    *descriptor = tagKQHalStorageDesc{};
    platform::ComPtr<IKQHwStorage> storage;
    const HRESULT hr = StorageOf(mediaType, storage);
    return FAILED(hr) ? hr : Fill(storage.get(), mask | 0x3, mediaType, storageId, *descriptor);
}

namespace {

// The list of storages, released when it goes.
struct StorageList {
    ULONG count = 0;
    tagKQHalStorageDesc* items = nullptr;
    ~StorageList()
    {
        for (ULONG i = 0; i < count; ++i)
            KQDeallocateHalStorageDesc(&items[i]);
        CoTaskMemFree(items);
    }
};

} // namespace

HRESULT KQGetPrimaryStorageIds(DWORD mediaType, DWORD* ids, ULONG* count)
{
    if (!ids || !count)
        return E_POINTER;
    StorageList list;
    const HRESULT hr = KQGetActiveHalStorageLocations(mediaType, &list.count, &list.items);
    ULONG stored = 0;
    for (ULONG i = 0; SUCCEEDED(hr) && i < list.count && stored < *count; ++i)
        if (list.items[i].bPrimary)
            ids[stored++] = list.items[i].dwStorageId;
    *count = stored;
    return hr;
}

DWORD KQGetDefaultStorageId(DWORD mediaType, BOOL skipExcluded)
{
    StorageList list;
    if (FAILED(KQGetActiveHalStorageLocations(mediaType, &list.count, &list.items)) || list.count == 0)
        return 1;
    for (ULONG i = 0; i < list.count; ++i)
        if (list.items[i].bPrimary && (!skipExcluded || list.items[i].bExcluded == 0))
            return list.items[i].dwStorageId;
    return list.items[0].dwStorageId;
}

HRESULT KQGetStorageDescFromPath(DWORD mediaType, const wchar_t* path, tagKQHalStorageDesc* descriptor)
{
    if (!path || !descriptor)
        return E_POINTER;
    *descriptor = tagKQHalStorageDesc{};
    const std::wstring universal = Universal(path);
    if (mediaType == 1 && !KQHWIsVideoHALInstantiated())
        return KQHW_E_NO_VIDEO_HAL;
    platform::ComPtr<IKQHwStorage> storage;
    ULONG n = 0;
    HRESULT hr = StoragesOf(mediaType, storage, n);
    if (FAILED(hr))
        return hr;
    for (ULONG i = 0; i < n; ++i) {
        tagKQHalStorageDesc d{};
        if (FAILED(hr = Fill(storage.get(), kPathMask, mediaType, i + 1, d)))
            return hr;
        if (d.pszRootPath && KQIsDescendentPath(Universal(d.pszRootPath).c_str(), universal.c_str())) {
            *descriptor = d;
            return S_OK;
        }
        KQDeallocateHalStorageDesc(&d);
    }
    return S_FALSE;
}

HRESULT KQGetStoragePathFromFullPath(const wchar_t* path, UINT size, wchar_t* rootPath)
{
    if (!rootPath || !path)
        return E_POINTER;
    if (!KQHWIsVideoHALInstantiated())
        return KQHW_E_NO_VIDEO_HAL;
    StorageList list;
    HRESULT hr = KQGetActiveHalStorageLocations(1, &list.count, &list.items);
    if (FAILED(hr))
        return hr;
    if (list.count == 0)
        return S_OK;
    const std::wstring universal = Universal(path);
    for (ULONG i = list.count; i-- > 0;) {
        if (!list.items[i].pszRootPath)
            continue;
        const std::wstring root = Universal(list.items[i].pszRootPath);
        if (universal.find(root) == std::wstring::npos)
            continue;
        if (size == 0)
            return E_INVALIDARG;
        const size_t n = std::min<size_t>(root.size(), size - 1);
        std::wmemcpy(rootPath, root.c_str(), n);
        rootPath[n] = L'\0';
        return S_OK;
    }
    return S_FALSE;
}

BOOL KQHWCanStoreOnVideoStorage(const tagKQHalStorageDesc* descriptor, const tagKQHwVideoStorageFormat* format,
                                BOOL secondAnswer)
{
    if (!descriptor || descriptor->dwMediaType != 1 || (descriptor->dwCapabilities & 0x7) == 0)
        return FALSE;
    platform::ComPtr<IKQHwVideoControl> control;
    if (FAILED(KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void())))
        return FALSE;
    BOOL first = FALSE, second = FALSE;
    if (FAILED(control->TestStorage(descriptor->dwStorageValue1, descriptor->dwStorageValue2, format, &first, &second)))
        return FALSE;
    return secondAnswer ? second : first;
}

HRESULT KQHWGetDiskVolumeIdFromPath(const wchar_t* path, DWORD* volumeId)
{
    if (!path || !volumeId)
        return E_POINTER;
    wchar_t normal[kDescriptorPathLength] = {};
    if (FAILED(KQFilePathNormalize(path, normal, kDescriptorPathLength)))
        platform::CopyTextToField(path, normal, kDescriptorPathLength, platform::FieldFit::Cut);
    std::wstring text = normal;
    std::wstring root;
    bool queried = false;
    DWORD id = 0;
    if (text.rfind(L"\\\\", 0) == 0) {
        // \\server\share\ : a network share, whose volume this system cannot query.
        const size_t server = text.find(L'\\', 2);
        const size_t share = server == std::wstring::npos ? server : text.find(L'\\', server + 1);
        root = (share == std::wstring::npos ? text : text.substr(0, share)) + L"\\";
    } else {
        std::filesystem::path p(text);
        std::error_code error;
        while (!p.empty() && !std::filesystem::exists(p, error))
            p = p.parent_path();
        struct statvfs info {};
        if (!p.empty() && statvfs(p.string().c_str(), &info) == 0) {
            id = static_cast<DWORD>(info.f_fsid ^ (info.f_fsid >> 32));
            queried = true;
        }
        root = L"/";
    }
    if (!queried)
        for (wchar_t c : root)
            id += static_cast<DWORD>(c);
    *volumeId = id;
    return S_OK;
}

HRESULT KQSaveSysConfigInfo(IStorage* storage, BOOL video, BOOL audio)
{
    if (!storage)
        return E_POINTER;
    tagKQHwInfo videoInfo{}, audioInfo{};
    const bool hasVideo = video && SUCCEEDED(ControlInfo(true, videoInfo));
    const bool hasAudio = audio && SUCCEEDED(ControlInfo(false, audioInfo));
    platform::ComPtr<IStream> stream;
    HRESULT hr = KQGetStreamForWrite(storage, L"SysConfig", stream.put());
    if (FAILED(hr))
        return hr;
    CKQStreamHelper s(stream.get());
    s.ChunkWriteOpen(kSysConfigChunk, kSysConfigVersion);
    s.PutBool(hasVideo ? TRUE : FALSE);
    if (hasVideo)
        WriteInfo(s, videoInfo);
    s.PutBool(hasAudio ? TRUE : FALSE);
    if (hasAudio)
        WriteInfo(s, audioInfo);
    return s.ChunkWriteClose();
}

HRESULT KQLoadSysConfigInfo(IStorage* storage, tagKQHwInfo** video, tagKQHwInfo** audio)
{
    if (!storage)
        return E_POINTER;
    auto* records = static_cast<tagKQHwInfo*>(CoTaskMemAlloc(sizeof(tagKQHwInfo)));
    auto* second = static_cast<tagKQHwInfo*>(CoTaskMemAlloc(sizeof(tagKQHwInfo)));
    auto fail = [&](HRESULT hr) {
        CoTaskMemFree(records);
        CoTaskMemFree(second);
        if (video)
            *video = nullptr;
        if (audio)
            *audio = nullptr;
        return hr;
    };
    if (!records || !second)
        return fail(E_OUTOFMEMORY);
    *records = tagKQHwInfo{};
    *second = tagKQHwInfo{};
    platform::ComPtr<IStream> stream;
    HRESULT hr = KQGetStreamForRead(storage, L"SysConfig", stream.put());
    if (FAILED(hr))
        return fail(hr);
    CKQStreamHelper s(stream.get());
    if (FAILED(hr = s.ChunkReadOpen(kSysConfigChunk, nullptr)))
        return fail(hr);
    BOOL present = FALSE;
    if (FAILED(hr = s.GetBool(&present)) || (present && FAILED(hr = ReadInfo(s, *records))))
        return fail(hr);
    if (FAILED(hr = s.GetBool(&present)) || (present && FAILED(hr = ReadInfo(s, *second))))
        return fail(hr);
    s.ChunkReadClose();
    if (video)
        *video = records;
    else
        CoTaskMemFree(records);
    if (audio)
        *audio = second;
    else
        CoTaskMemFree(second);
    return S_OK;
}

HRESULT KQTestSysConfigInfo(IStorage* storage, BOOL* videoMatches, BOOL* audioMatches)
{
    if (!storage)
        return E_POINTER;
    if (videoMatches)
        *videoMatches = TRUE;
    if (audioMatches)
        *audioMatches = TRUE;
    tagKQHwInfo* video = nullptr;
    tagKQHwInfo* audio = nullptr;
    if (FAILED(KQLoadSysConfigInfo(storage, &video, &audio))) {
        if (videoMatches)
            *videoMatches = FALSE;
        if (audioMatches)
            *audioMatches = FALSE;
        return S_FALSE;
    }
    HRESULT hr = S_OK;
    // A stored record of zeros means the kind was absent when the document was saved.
    if (video->clsidHal != GUID{}) {
        tagKQHwInfo current{};
        hr = ControlInfo(true, current);
        if (FAILED(hr)) {
            if (videoMatches)
                *videoMatches = FALSE; // not compared: never reported as a match
        } else {
            // The old and the new class of the same video HAL count as a match.
            static constexpr GUID kOldHal = {
                0xD4ADE430, 0xEBC8, 0x11CF, {0xA3, 0x3B, 0x08, 0x00, 0x36, 0xB5, 0x81, 0x02}};
            static constexpr GUID kNewHal = {
                0xDDEB4CB1, 0x0221, 0x11D2, {0x91, 0xAA, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7D}};
            const bool match =
                video->clsidHal == current.clsidHal || (video->clsidHal == kOldHal && current.clsidHal == kNewHal);
            if (videoMatches)
                *videoMatches = match ? TRUE : FALSE;
        }
    }
    // The audio HAL is only asked to answer; a document stays usable with another one.
    if (SUCCEEDED(hr) && audio->clsidHal != GUID{}) {
        tagKQHwInfo current{};
        if (FAILED(ControlInfo(false, current))) {
            if (audioMatches)
                *audioMatches = FALSE;
            hr = S_FALSE;
        }
    }
    CoTaskMemFree(video);
    CoTaskMemFree(audio);
    return hr;
}
