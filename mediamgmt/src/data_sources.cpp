// The data sources a clip's clip infos describe, with the clip's size and
// creation time taken from its media files.
#include "hal_controls.h"
#include "mob_chain_source.h"

#include <vusk/capture_formats.h>

#include <vusk/channels.h>
#include <vusk/file_names.h>

#include <platform/file.h>
#include <platform/hresult.h>
#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Totals over the files found for one clip. Bytes add up, while created is overwritten by each
// file and ends as the time of the last one listed.
struct ClipFiles {
    ULONGLONG bytes = 0;
    FILETIME created{};
    ULONG count = 0;
};

// The clip's files in `folder`: every file of the clip's own folder whose name
// the media file-name grammar turns into exactly this clip name. Names are
// never used as a listing pattern, so wildcard characters in them are literal.
HRESULT FindClipFiles(const wchar_t* folder, const wchar_t* clipName, ClipFiles* files)
{
    // Lists a folder and keeps the files whose parsed name equals the clip name, case included.
    // Several files can belong to one clip: for clip x, both xcmp.gen and xa.gen parse to x and
    // their sizes are added.
    const std::wstring clip(clipName);
    std::wstring root(folder);
    if (!root.empty() && !platform::IsPathSeparator(root.back()))
        root += platform::kPathSeparator;
    const auto slash = platform::LastPathSeparator(clip);
    // A clip name may carry folders. With folder /m and clip day/x the listing runs over /m/day/,
    // yet names are parsed against /m/, so that day/x.wav gives day/x and can match.
    const std::wstring listed = root + (slash == std::wstring::npos ? std::wstring() : clip.substr(0, slash + 1));
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((listed + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return STG_E_FILENOTFOUND;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::wstring path = listed + data.cFileName;
        wchar_t name[VUSK_MAX_PATH];
        // Neither planes nor type are asked for, so no file is opened.
        if (FAILED(vusk::ParseFileNameWith(nullptr, path.c_str(), root.c_str(), name, VUSK_MAX_PATH, 0, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)))
            continue;
        if (clip != name)
            continue;
        // Joins the two 32-bit halves of the size. The cast must come before the shift, or the
        // high half would be lost: high 1 and low 5 make 4294967301.
        files->bytes += static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        files->created = data.ftCreationTime;
        ++files->count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files->count ? S_OK : STG_E_FILENOTFOUND;
}

// The clip's files as the HAL storage of `storageIndex` lists them.
HRESULT ListClipFiles(KQMediaType type, ULONG storageIndex, const wchar_t* clipName, ClipFiles* files)
{
    // Goes from the media type to its stores, from there to the indexed store, and asks that one
    // for the clip's files. Records give only paths, so each file is opened to learn its size and
    // creation time.
    platform::ComPtr<IKQHwMediaStores> stores;
    HRESULT hr = vusk::StoresOf(type, stores.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQHwMediaStore> store;
    hr = stores->GetStore(storageIndex, store.put());
    if (FAILED(hr))
        return hr;
    if (!store)
        return E_NOINTERFACE;
    WORD n = 0;
    tagKQHwMediaFileRecord** records = nullptr;
    hr = store->EnumMediaFiles(clipName, &n, &records);
    if (FAILED(hr))
        return hr;
    for (WORD i = 0; records && i < n; ++i) {
        if (!records[i] || !records[i]->path)
            continue;
        // Sharing both reads and writes lets a file be opened while another process is writing it.
        // One that cannot be opened is passed over and does not fail the clip.
        HANDLE file = CreateFileW(records[i]->path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(file, &info)) {
            files->bytes += static_cast<ULONGLONG>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
            files->created = info.ftCreationTime;
            ++files->count;
        }
        CloseHandle(file);
    }
    // The records belong to this function once listed, so it frees them on both outcomes, found or
    // not.
    VUSKFreeHalFileRecords(n, records);
    return files->count ? S_OK : STG_E_FILENOTFOUND;
}

} // namespace

// Makes one channel and one data source for each clip info, in the same order, so the entries at
// index i belong together. Storage index 0 means the files are looked up in folder; with another
// index the HAL storage is asked and folder is not used.
HRESULT VUSKDataSourcesFromClipInfos(KQMediaType type, ULONG storageIndex, const wchar_t* folder,
                                     const wchar_t* clipName, const tagVUSKQualityDescriptor* quality, ULONG planes,
                                     REFGUID rgbLUTid, const tagVUSKClipInfo* infos, ULONGLONG mediaStart,
                                     const wchar_t* owner, ULONG count, tagVUSKChannel** channels,
                                     tagVUSKDataSource** sources)
{
    if (!channels || !sources)
        return E_POINTER;
    *channels = nullptr;
    *sources = nullptr;
    // The clip infos may be null only when count is 0, and folder only when a storage index is
    // given.
    if (!clipName || !quality || (count && !infos) || (storageIndex == 0 && !folder))
        return E_POINTER;
    GUID qid{};
    // The stored descriptor's id is shared by all sources made below. This happens before the
    // files are looked up, so it is done even for a clip that turns out to have none.
    HRESULT hr = VUSKStoreQualityDescriptor(quality, &qid);
    if (FAILED(hr))
        return hr;
    ClipFiles files;
    hr = storageIndex != 0 ? ListClipFiles(type, storageIndex, clipName, &files)
                           : FindClipFiles(folder, clipName, &files);
    if (FAILED(hr))
        return hr;

    // A count of 0 still allocates one zeroed element, which keeps a null pointer meaning out of
    // memory. The caller then gets two non-null arrays without entries.
    auto* outChannels = static_cast<tagVUSKChannel*>(CoTaskMemAlloc(sizeof(tagVUSKChannel) * (count ? count : 1)));
    auto* outSources = static_cast<tagVUSKDataSource*>(CoTaskMemAlloc(sizeof(tagVUSKDataSource) * (count ? count : 1)));
    if (!outChannels || !outSources) {
        CoTaskMemFree(outChannels);
        CoTaskMemFree(outSources);
        return E_OUTOFMEMORY;
    }
    // Zeroing comes before the loop so that, if it stops early, the entries it never reached hold
    // null strings when VUSKReleaseDataSources gets the full count.
    std::memset(static_cast<void*>(outChannels), 0, sizeof(tagVUSKChannel) * (count ? count : 1));
    std::memset(static_cast<void*>(outSources), 0, sizeof(tagVUSKDataSource) * (count ? count : 1));
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        const tagVUSKClipInfo& info = infos[i];
        OVT_CHANNEL channel{};
        channel.type = static_cast<int32_t>(type);
        if (info.channelname)
            platform::CopyTextToField(info.channelname, channel.name, platform::FieldFit::Cut);
        hr = VUSKFromOVT(info.sourceid, &channel, &outChannels[i], info.umidlabel);
        if (FAILED(hr))
            break;
        tagVUSKDataSource& s = outSources[i];
        // Each source gets its own copy of the clip name and of the owner, as each is released
        // separately.
        s.clipname = SysAllocString(clipName);
        s.offset = info.offset;
        s.start = info.start;
        s.duration = info.duration;
        s.id = info.dsrcid;
        s.qid = qid;
        s.planes = planes;
        // This is the total over all the clip's files, repeated in each source. Adding up the
        // sources of one clip would count it several times.
        s.clipsize = static_cast<int64_t>(files.bytes);
        s.createtime = files.created;
        s.rgbLUTid = rgbLUTid;
        // The field has 32 bits. 0xFFFFFFFE is still stored, while 0xFFFFFFFF and anything larger
        // becomes 0 and is not cut to its low bits.
        s.mediastart = mediaStart < 0xFFFFFFFFull ? static_cast<uint32_t>(mediaStart) : 0;
        if (owner && *owner)
            s.owner = SysAllocString(owner);
        // A missing or empty owner is allowed and leaves the field null, so only a failed copy of
        // a real one counts as an error.
        if (!s.clipname || (owner && *owner && !s.owner))
            hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        CoTaskMemFree(outChannels);
        VUSKReleaseDataSources(outSources, count);
        return hr;
    }
    *channels = outChannels;
    *sources = outSources;
    return S_OK;
}
