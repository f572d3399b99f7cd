// The audio control's media storages: folders in which the module's audio
// clip files live, each with a name, a file kind (WAV, AIFF or MXF) and a few
// flags. Position 0 is the internal storage; the storages of the registry
// and those clients add follow. Clips are opened and created through the
// control's open-clip table.
#pragma once

#include "channel_format.h"
#include "hw_clip.h"

#include <corbel/media_stores.h>
#include <corbel/storage_descriptors.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonvar {

// Storage flags.
constexpr DWORD kStoreFromRegistry = 0x1;
constexpr DWORD kStoreInternal = 0x2;
constexpr DWORD kStoreWriteProtected = 0x4;
constexpr DWORD kStoreFlag8 = 0x8;
// File kind bits.
constexpr DWORD kStoreKindMxf = 0x08;
constexpr DWORD kStoreKindWav = 0x10;
constexpr DWORD kStoreKindAiff = 0x40;
// A clip name and the storage path together.
constexpr std::size_t kMaxClipPath = 254;
constexpr int kMaxRegistryStorages = 63;

class CAudioMediaStores;

class CAudioMediaStorage final : public IKQHwMediaStore {
public:
    CAudioMediaStorage(CAudioMediaStores& list, std::wstring name, std::wstring path, DWORD flags, DWORD kind);

    // IUnknown: the storage has no count of its own; the control's counts.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP QueryStoreValues(DWORD, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    // Creates a clip from a 76-byte channel format, as OpenMediaFile's create does.
    STDMETHODIMP CreateRecordClip(const wchar_t* name, DWORD mode, DWORD reserved,
                                  const tagKQHwVideoStorageFormat* format, IUnknown** clip) override;
    // Deletes the clip's ".wav", ".mxf" and ".aif" files.
    STDMETHODIMP DeleteMediaFiles(const wchar_t* name) override;
    // Opens (modes 0 and 1) or creates (0x1000) a clip; `format` is the 76-byte channel format.
    STDMETHODIMP OpenMediaFile(const wchar_t* name, DWORD mode, DWORD value, DWORD* valueOut,
                               const tagKQHwVideoStorageFormat* format, IKQHwClip** file, GUID parserClass) override;
    STDMETHODIMP EnumMediaFiles(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records) override;
    STDMETHODIMP ReservedOperation(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    // S_OK when the clip is open or has a file here, S_FALSE when not.
    STDMETHODIMP QueryMediaFiles(const wchar_t* name, DWORD* reserved) override;
    STDMETHODIMP CreateRecordClipList(DWORD flags, IUnknown** list) override;
    // The clip's file name with the extension of the storage's kind.
    STDMETHODIMP GetMediaFileNames(const GUID* reserved, const wchar_t* name, wchar_t* path, wchar_t* unused,
                                   DWORD chars) override;

    const std::wstring& Name() const { return m_name; }
    const std::wstring& Path() const { return m_path; }
    CAudioMediaStores& Stores() const { return m_list; }
    DWORD Flags() const { return m_flags; }
    DWORD Kind() const { return m_kind; }
    bool WriteProtected() const { return (m_flags & kStoreWriteProtected) != 0; }
    void Set(std::wstring name, std::wstring path, DWORD flags);
    // The parser class and extension of the storage's kind (WAV for none).
    const GUID& KindClass() const;
    const wchar_t* KindExtension() const;

    // The clip's file here: S_OK with its normalised base name and parser
    // class, S_FALSE when there is none. `openClips` looks in the open-clip table first.
    HRESULT FindFile(const wchar_t* name, bool openClips, std::wstring* base, GUID* parserClass) const;
    // The normalised path + name, or STG_E_INVALIDNAME for a name that is not one clip's.
    HRESULT BaseName(const wchar_t* name, std::wstring* base) const;
    HRESULT Open(const wchar_t* name, DWORD mode, tagAudioChannelFormat* format, REFGUID parserClass,
                 IKQHwAudioClip** clip);
    // The internal storage names its clips by their full paths: an absolute
    // path without wildcards or "..", looked up and opened for reading only.
    // S_FALSE when it has no file of the clip; STG_E_INVALIDNAME for another
    // storage or a path that is not one clip's.
    HRESULT FindByPath(const wchar_t* path, std::wstring* base, GUID* parserClass) const;
    HRESULT OpenByPath(const wchar_t* path, tagAudioChannelFormat* format, IKQHwAudioClip** clip);

private:
    HRESULT Lookup(const std::wstring& full, bool openClips, GUID* parserClass) const;

    CAudioMediaStores& m_list;
    std::wstring m_name;
    std::wstring m_path;
    DWORD m_flags;
    DWORD m_kind;
};

class CAudioMediaStores final : public IKQHwMediaStores {
public:
    using RecordStreamMaker = std::function<HRESULT(CAudioMediaStorage& storage, IUnknown** stream)>;
    // Free bytes for the caller on the volume of a path; false when unknown.
    using FreeSpaceQuery = std::function<bool(const std::wstring& path, ULONGLONG* bytes)>;

    // `owner` (the control) answers the counts and other interfaces; `lock`
    // is the control's transport lock.
    CAudioMediaStores(IUnknown* owner, std::recursive_mutex& lock, CAudioClipTable& clips);
    ~CAudioMediaStores();

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetStoreCount(DWORD* count) override;
    STDMETHODIMP GetStoreName(DWORD index, wchar_t** name) override;
    STDMETHODIMP GetStore(DWORD index, IKQHwMediaStore** store) override;
    // The seconds a storage can still record of a 76-byte channel format.
    STDMETHODIMP GetRecordCapacity(DWORD index, const tagKQHwVideoStorageFormat* format, DWORD* seconds) override;
    // The most channels a storage records: 8.
    STDMETHODIMP GetStreamFactor(DWORD index, DWORD* channels) override;
    STDMETHODIMP CopyMediaFiles(DWORD fromStore, const wchar_t* name, DWORD toStore, const wchar_t* newName,
                                IUnknown* progress) override;
    // Copies sample ranges of a clip into new clips (optionally deleting the
    // source): WAV files, or MXF files that take the source's descriptor when
    // the source is an MXF clip.
    STDMETHODIMP SplitMediaFile(const tagKQHwSplitRequest* request) override;
    // The same for media management: each new clip is also given the request's clip information.
    STDMETHODIMP SplitMediaFileEx(const tagKQHwSplitRequest* request) override;
    STDMETHODIMP OpenMediaFile(const wchar_t* name, DWORD mode, DWORD value, DWORD c, DWORD d, DWORD* valueOut,
                               const tagKQHwVideoStorageFormat* format, IKQHwClip** file) override;
    STDMETHODIMP EnumMediaFiles(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records) override;
    STDMETHODIMP AddStore(tagKQHalStorageDesc* info) override;
    STDMETHODIMP ModifyStore(tagKQHalStorageDesc* info) override;
    STDMETHODIMP GetStoreInfo(tagKQHalStorageDesc* info) override;
    STDMETHODIMP RemoveAllStores() override;
    STDMETHODIMP FindMediaFile(const wchar_t* name, DWORD* reserved) override;
    STDMETHODIMP BeginStoreChanges() override;
    STDMETHODIMP EndStoreChanges() override;
    STDMETHODIMP FindOpenClip(const wchar_t*, const wchar_t*, DWORD, DWORD, IKQHwClip**) override { return E_NOTIMPL; }

    // Reads the "Storage #n" subkeys of the audio HAL's key; the internal
    // storage is there whether the key opens or not (S_FALSE then).
    HRESULT Load();
    std::size_t Size() const;
    CAudioMediaStorage* At(std::size_t position) const;
    std::size_t PositionOf(const CAudioMediaStorage* storage) const;
    void SetRecordStreamMaker(RecordStreamMaker maker) { m_recordStreams = std::move(maker); }
    void SetFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpace = std::move(query); }

    // Whether a running copy was asked to stop.
    bool CopyCancelRequested();

    IUnknown* Owner() const { return m_owner; }
    std::recursive_mutex& Lock() const { return m_lock; }
    CAudioClipTable& Clips() const { return m_clips; }
    HRESULT MakeRecordStream(CAudioMediaStorage& storage, IUnknown** stream);

private:
    HRESULT Split(const tagKQHwSplitRequest& request);
    HRESULT MakeStore(const tagKQHalStorageDesc& info, std::unique_ptr<CAudioMediaStorage>* made);
    // One file copy with its own cancel flag; a copy that runs is cancelled
    // and waited for first.
    HRESULT CopyFile(const std::wstring& from, const std::wstring& to, IKQHwProgress* progress);

    IUnknown* m_owner;
    std::recursive_mutex& m_lock;
    CAudioClipTable& m_clips;
    std::vector<std::unique_ptr<CAudioMediaStorage>> m_stores;
    std::atomic<LONG> m_useCount{0};
    RecordStreamMaker m_recordStreams;
    FreeSpaceQuery m_freeSpace;
    std::mutex m_copyLock;
    std::condition_variable m_copyEnded;
    std::shared_ptr<std::atomic<bool>> m_copyCancel; // the running copy's flag
};

} // namespace sonvar
