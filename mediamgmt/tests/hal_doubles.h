// HAL store sets, stores and clips that answer from memory and record what
// media management asks of them, installed as the video and the audio HAL
// control for one test.
#pragma once

#include "hal_controls.h"

#include <vusk/records.h>
#include <vusk/storage_format.h>

#include <corbel/media_stores.h>
#include <corbel/parser_interfaces.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace vusk_test {

// Returns a copy in COM task memory, as a caller that receives it through a COM interface expects
// to release it with CoTaskMemFree. Memory from new would not fit that call.
inline wchar_t* TaskText(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    // Copies the terminator too: a text of 5 characters takes 6 elements, which is why one is
    // added both here and in the allocation.
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A clip that keeps the blob it is given and its storage format.
class ClipDouble final : public tovaline_test::FixtureObject<IKQHwClip> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IKQHwAudioClip)
            return E_NOINTERFACE;
        *out = this;
        // The pointer handed out counts as a reference of the caller, who will call Release on it.
        AddRef();
        return S_OK;
    }
    // Fills the caller's record with the part of the format that the audio flag selects. The flag
    // must match the kind of record the caller passes, because the untyped pointer is cast on its
    // word alone.
    STDMETHODIMP GetClipFormat(const GUID* kind, void* record) override
    {
        if (!kind || *kind != GUID_NULL)
            return E_INVALIDARG;
        if (audio) {
            // The size must be noted before the copy, which overwrites the whole record including
            // this field.
            askedSize = static_cast<tagKQHwAudioStoragePart*>(record)->cbSize;
            std::memcpy(record, &format.audio, sizeof format.audio);
        } else {
            askedSize = static_cast<tagKQHwVideoStorageFormat*>(record)->dwSize;
            std::memcpy(record, &format.video, sizeof format.video);
        }
        return S_OK;
    }
    STDMETHODIMP GetClipLength(LONGLONG* frames) override
    {
        *frames = 0;
        return S_OK;
    }
    // Keeps the block as a copy, so the caller may free its own at once. A second write replaces
    // the first, and only kind 1 is accepted.
    STDMETHODIMP SetClipMetadata(ULONG kind, const void* data, ULONG length) override
    {
        if (kind != 1)
            return E_UNEXPECTED;
        // Comes before the blob and the counter are touched, so a refused write leaves the earlier
        // blob in place and writes counts successful ones only.
        if (FAILED(refuse))
            return refuse;
        blob.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + length);
        ++writes;
        return S_OK;
    }
    STDMETHODIMP GetClipMetadata(ULONG kind, void** data, ULONG* length) override
    {
        *data = nullptr;
        *length = 0;
        // S_FALSE passes a FAILED check, so a caller has to look at the null block or the zero
        // length to see that nothing is stored.
        if (kind != 1 || blob.empty())
            return S_FALSE;
        *data = CoTaskMemAlloc(blob.size());
        // Each call returns a fresh block that the caller frees with CoTaskMemFree; the stored
        // blob stays as it was.
        std::memcpy(*data, blob.data(), blob.size());
        *length = static_cast<ULONG>(blob.size());
        return S_OK;
    }
    STDMETHODIMP SetClipOwner(IMobChainInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryClipPair(ULONG, ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override
    {
        *owner = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetClipStreamOffset(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushClip() override { return S_OK; }
    STDMETHODIMP GetClipFileTime(FILETIME*) override { return E_NOTIMPL; }

    bool audio = false; // answers the audio part of its format
    tagKQHwStorageFormat format{};
    // Size the caller announced in the last format request that was answered. It stays 0 until
    // then.
    DWORD askedSize = 0;
    std::vector<BYTE> blob;
    int writes = 0;
    // Set this to a failing HRESULT to make SetClipMetadata return it.
    HRESULT refuse = S_OK;
};

// One store: clips by name, and the files it lists for a name.
class StoreDouble final : public tovaline_test::FixtureObject<IKQHwMediaStore> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IKQHwMediaStore)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP QueryStoreValues(DWORD, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateRecordClip(const wchar_t*, DWORD, DWORD, const tagKQHwVideoStorageFormat*, IUnknown**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP DeleteMediaFiles(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP OpenMediaFile(const wchar_t* name, DWORD openFlags, DWORD planes, DWORD* gotPlanes,
                               const tagKQHwVideoStorageFormat*, IKQHwClip** file, GUID fileFormat) override
    {
        // Recorded before the lookup, so an opening that fails with STG_E_FILENOTFOUND is in the
        // list too. An empty list therefore proves that the store was not asked to open anything.
        opens.push_back({name, openFlags, planes, fileFormat});
        *file = nullptr;
        // Matches the whole name, so Clip1 does not find Clip10.
        const auto found = clips.find(name);
        if (found == clips.end())
            return STG_E_FILENOTFOUND;
        *gotPlanes = planes;
        *file = found->second;
        (*file)->AddRef();
        return S_OK;
    }
    // Lists the paths in files, whether or not clips holds the name. The array, the records and
    // their paths are separate task memory blocks, so the receiver has to free them one by one.
    STDMETHODIMP EnumMediaFiles(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records) override
    {
        // An unknown name gets an empty list entered here, so the answer is S_OK with a count of
        // 0, unlike the store set's version, which returns STG_E_FILENOTFOUND.
        const auto& paths = files[name];
        *count = static_cast<WORD>(paths.size());
        *records = static_cast<tagKQHwMediaFileRecord**>(CoTaskMemAlloc(sizeof(void*) * (paths.size() + 1)));
        for (size_t i = 0; i < paths.size(); ++i) {
            auto* r = static_cast<tagKQHwMediaFileRecord*>(CoTaskMemAlloc(sizeof(tagKQHwMediaFileRecord)));
            // The allocated memory is raw, so the record is value-initialized first and the fields
            // not set here are zero or null.
            new (r) tagKQHwMediaFileRecord{};
            r->path = TaskText(paths[i]);
            (*records)[i] = r;
        }
        return S_OK;
    }
    STDMETHODIMP ReservedOperation(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    // Answers from clips, not from files, so a name that only has listed files reports no planes.
    STDMETHODIMP QueryMediaFiles(const wchar_t* name, DWORD* planes) override
    {
        *planes = clips.count(name) ? KQHW_MEDIA_PLANES_PICTURE : 0;
        return S_OK;
    }
    STDMETHODIMP CreateRecordClipList(DWORD, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaFileNames(const GUID*, const wchar_t*, wchar_t*, wchar_t*, DWORD) override
    {
        return E_NOTIMPL;
    }

    // One recorded opening. The store set uses the same record, with GUID_NULL as the format
    // because its OpenMediaFile takes none.
    struct Open {
        std::wstring name;
        DWORD flags;
        DWORD planes;
        GUID fileFormat;
    };
    // The clips belong to the test. The map holds no reference, so a clip has to stay alive for as
    // long as its name may be opened.
    std::map<std::wstring, IKQHwClip*> clips;
    std::map<std::wstring, std::vector<std::wstring>> files;
    std::vector<Open> opens;
};

// What AddStore was given, its texts copied.
struct AddedStore {
    // Its four text pointers are cleared, since the caller's strings may be gone when a test
    // looks; folder and name keep the root path and pszText2.
    tagKQHalStorageDesc description;
    std::wstring folder;
    std::wstring name;
};

// A store set whose registered stores are the test's store doubles.
class StoresDouble final : public tovaline_test::FixtureObject<IKQHwMediaStores> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IKQHwMediaStores)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetStoreCount(DWORD* count) override
    {
        *count = static_cast<DWORD>(stores.size());
        return S_OK;
    }
    STDMETHODIMP GetStoreName(DWORD, wchar_t**) override { return E_NOTIMPL; }
    STDMETHODIMP GetStore(DWORD index, IKQHwMediaStore** store) override
    {
        *store = nullptr;
        // Store numbers start at 1: with three stores, 1 gives stores[0], 3 gives stores[2], and
        // both 0 and 4 are refused.
        if (index < 1 || index > stores.size())
            return E_INVALIDARG;
        *store = stores[index - 1];
        (*store)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetRecordCapacity(DWORD, const tagKQHwVideoStorageFormat*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFactor(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyMediaFiles(DWORD, const wchar_t*, DWORD, const wchar_t*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitMediaFile(const tagKQHwSplitRequest*) override { return E_NOTIMPL; }
    STDMETHODIMP SplitMediaFileEx(const tagKQHwSplitRequest*) override { return E_NOTIMPL; }
    STDMETHODIMP OpenMediaFile(const wchar_t* name, DWORD openFlags, DWORD planes, DWORD, DWORD, DWORD* gotPlanes,
                               const tagKQHwVideoStorageFormat* format, IKQHwClip** file) override
    {
        // The first store that holds the name opens it.
        anyOpens.push_back({name, openFlags, planes, GUID_NULL});
        // Asks the map first instead of trying to open, so stores without the name record nothing.
        // When several hold it, the earliest in stores wins.
        for (StoreDouble* store : stores)
            if (store->clips.count(name))
                return store->OpenMediaFile(name, openFlags, planes, gotPlanes, format, file, GUID_NULL);
        *file = nullptr;
        return STG_E_FILENOTFOUND;
    }
    // The media files of a name as `files` lists them, each in store 1.
    STDMETHODIMP EnumMediaFiles(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records) override
    {
        const auto found = files.find(name);
        *count = 0;
        *records = nullptr;
        if (found == files.end())
            return STG_E_FILENOTFOUND;
        const auto& paths = found->second;
        *count = static_cast<WORD>(paths.size());
        *records = static_cast<tagKQHwMediaFileRecord**>(CoTaskMemAlloc(sizeof(void*) * (paths.size() + 1)));
        for (size_t i = 0; i < paths.size(); ++i) {
            auto* r = static_cast<tagKQHwMediaFileRecord*>(CoTaskMemAlloc(sizeof(tagKQHwMediaFileRecord)));
            new (r) tagKQHwMediaFileRecord{};
            r->path = TaskText(paths[i]);
            // Matches GetStore's counting, so 1 stands for stores[0].
            r->storeIndex = 1;
            (*records)[i] = r;
        }
        return S_OK;
    }
    STDMETHODIMP AddStore(tagKQHalStorageDesc* info) override
    {
        // The texts are copied while the caller's pointers are still valid. A null pointer becomes
        // an empty text, because building a wstring from null is not allowed.
        AddedStore entry{*info, info->pszRootPath ? info->pszRootPath : L"", info->pszText2 ? info->pszText2 : L""};
        entry.description.pszRootPath = entry.description.pszText1 = entry.description.pszText2 = nullptr;
        entry.description.pszText3 = nullptr;
        added.push_back(entry);
        // The request is already recorded at this point, so a test that sets a failing addResult
        // can still see what was asked.
        return addResult;
    }
    STDMETHODIMP ModifyStore(tagKQHalStorageDesc*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStoreInfo(tagKQHalStorageDesc* info) override
    {
        // Kept as the caller sent it, before bPrimary is filled in, and also when the answer is a
        // failure.
        asked.push_back(*info);
        // storeInfoAnswer starts as E_NOTIMPL, so a test must set it to a success code before
        // storePrimary is handed out.
        if (FAILED(storeInfoAnswer))
            return storeInfoAnswer;
        info->bPrimary = storePrimary;
        return S_OK;
    }
    STDMETHODIMP RemoveAllStores() override
    {
        // Only counts the call; stores and added keep their entries.
        ++removals;
        return S_OK;
    }
    // Paths in `realTime` are found on a local store, which reads them in real time.
    STDMETHODIMP FindMediaFile(const wchar_t* name, DWORD* planes) override
    {
        ++finds;
        *planes = realTime.count(name) ? KQHW_MEDIA_PLANES_PICTURE | KQHW_MEDIA_PLANES_LOCAL : 0;
        // Not finding the name is reported as S_FALSE, which is still a success code, together
        // with planes of 0.
        return *planes ? S_OK : S_FALSE;
    }
    // Returns the new depth as the HRESULT: Begin, Begin, End, End gives 1, 2, 1, 0. These count
    // as success, while an End without its Begin gives -1, which is a failure.
    STDMETHODIMP BeginStoreChanges() override { return ++nesting; }
    STDMETHODIMP EndStoreChanges() override
    {
        ++ends;
        return --nesting;
    }
    STDMETHODIMP FindOpenClip(const wchar_t*, const wchar_t*, DWORD, DWORD, IKQHwClip**) override { return E_NOTIMPL; }

    std::vector<StoreDouble*> stores;
    std::vector<StoreDouble::Open> anyOpens;
    std::vector<AddedStore> added;
    // Only the keys matter; the mapped numbers are not read.
    std::map<std::wstring, int> realTime;
    int finds = 0;
    std::map<std::wstring, std::vector<std::wstring>> files;
    std::vector<tagKQHalStorageDesc> asked;
    HRESULT storeInfoAnswer = E_NOTIMPL;
    DWORD storePrimary = 0;
    HRESULT addResult = S_OK;
    int removals = 0;
    int ends = 0;
    LONG nesting = 0;
};

// Installs a video and an audio store set as the HAL controls while it lives.
class HalDoubles {
public:
    // The current controls are saved in the initializer, before the body overwrites them, so the
    // destructor can put them back.
    HalDoubles() : m_saved(vusk::Hals())
    {
        s_video = &video;
        s_audio = &audio;
        // The controls are plain functions that cannot carry an object, so they find the two store
        // sets through the static pointers set just above.
        vusk::Hals() = {Get<&s_video>, Get<&s_audio>};
    }
    ~HalDoubles()
    {
        vusk::Hals() = m_saved;
        // The pointers are shared by the whole class, so two instances must not overlap: the end
        // of one would disconnect the other.
        s_video = s_audio = nullptr;
    }
    // A copy would restore the saved controls and clear the pointers a second time when it ends,
    // while the original may still be in use.
    HalDoubles(const HalDoubles&) = delete;
    HalDoubles& operator=(const HalDoubles&) = delete;

    StoresDouble video;
    StoresDouble audio;

private:
    // Taking the address of a static pointer as template argument yields one function for video
    // and one for audio. The pointer is read at call time, not when the function is installed.
    template <StoresDouble** Which> static HRESULT Get(REFIID iid, void** out)
    {
        *out = nullptr;
        // A getter that is called after the doubles are gone finds null and answers E_NOINTERFACE
        // instead of using a destroyed object.
        return *Which ? (*Which)->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    static inline StoresDouble* s_video = nullptr;
    static inline StoresDouble* s_audio = nullptr;
    vusk::HalControls m_saved;
};

} // namespace vusk_test
