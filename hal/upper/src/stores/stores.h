// The store set of a HAL control and its stores: the folders in which the
// HAL names, creates, lists, copies, splits and deletes its media files.
#pragma once

#include "stores/store_owner.h"

#include <corbel/media_stores.h>
#include <corbel/storage_descriptors.h>

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct IKQHwVideoClipCtrl;
struct IKQHwVideoClip;

namespace fennix {

class CFENNIXStores;
class CFENNIXVideoClipCtrl;

constexpr DWORD kMediaNameChars = 260;
// The storage file types of video media (MXF, OMF, GEN).
constexpr DWORD kVideoStorageFileTypes = 0x7;

// Builds the colour and alpha file names of a media name (Naming of the
// stores): `folder` empty is the default store, whose names are full paths
// with their suffix. E_INVALIDARG for an unknown suffix, STG_E_INVALIDNAME
// when the buffers of `chars` characters cannot hold the names.
HRESULT BuildMediaFileNames(const std::wstring& folder, const GUID& fileFormat, const wchar_t* name, wchar_t* colour,
                            wchar_t* alpha, DWORD chars);
// The file formats in the order of the name search, ending at the null GUID.
extern const GUID* const kFileFormatSearchOrder[];

// 0 present, ERROR_FILE_NOT_FOUND (2) missing, another Win32 code otherwise.
// A file of length 0 counts as missing.
DWORD MediaFileState(IKQHwVideoClipCtrl* clips, const wchar_t* path);
// The byte size of a present file (0 when missing), and its state.
DWORD MediaFileSize(const wchar_t* path, ULONGLONG* bytes);

class CFENNIXStore final : public COwnerKeptCount<CFENNIXStores, IKQHwMediaStore3> {
public:
    CFENNIXStore(CFENNIXStores* set, CFENNIXStoreOwner* owner);
    CFENNIXStore(const CFENNIXStore&) = delete;
    CFENNIXStore& operator=(const CFENNIXStore&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    STDMETHOD(QueryStoreValues)(DWORD a, DWORD b, DWORD* first, DWORD* second) override;
    STDMETHOD(CreateRecordClip)
    (const wchar_t* name, DWORD reserved1, DWORD reserved2, const tagKQHwVideoStorageFormat* format,
     IUnknown** clip) override;
    STDMETHOD(DeleteMediaFiles)(const wchar_t* name) override;
    STDMETHOD(OpenMediaFile)
    (const wchar_t* name, DWORD openFlags, DWORD planes, DWORD* gotPlanes, const tagKQHwVideoStorageFormat* format,
     IKQHwClip** file, GUID fileFormat) override;
    STDMETHOD(EnumMediaFiles)(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records) override;
    STDMETHOD(ReservedOperation)(DWORD a, DWORD b, DWORD c, DWORD d, DWORD e) override;
    STDMETHOD(QueryMediaFiles)(const wchar_t* name, DWORD* planes) override;
    STDMETHOD(CreateRecordClipList)(DWORD reserved, IUnknown** list) override;
    STDMETHOD(GetMediaFileNames)
    (const GUID* fileFormat, const wchar_t* name, wchar_t* colourName, wchar_t* alphaName, DWORD chars) override;
    STDMETHOD(FindOpenClip)
    (const wchar_t* videoPath, const wchar_t* alphaPath, DWORD index, DWORD planes, IKQHwClip** clip) override;

    // The store's open (or new, read-only) file parser of a path; `found` tells
    // which it was.
    HRESULT GetOrCreate(const wchar_t* name, IKQHwFileParser** file, BOOL* found);
    HRESULT ReleaseMediaFile(const wchar_t* name);
    // The record clip or record-clip list of the store has ended.
    void EndRecording();
    // Marks the store busy for a recording; E_PENDING when it already records.
    HRESULT BeginRecording();
    bool IsBusy() const { return m_busy; }

    void SetClipControl(IKQHwVideoClipCtrl* clips);
    IKQHwVideoClipCtrl* ClipControl() const { return m_clips; }

    // Resolves a name in this store (Resolving of the stores): 0 found (with
    // both names, either may be empty), 1 nothing found, or a failure.
    HRESULT ResolveName(const wchar_t* name, const GUID* fileFormat, wchar_t* colour, wchar_t* alpha,
                        GUID* formatFound);

private:
    ~CFENNIXStore() override;
    // The row of this store in its set; -1 when it is not in the table.
    LONG Index() const;

    CFENNIXStores* m_set;
    CFENNIXStoreOwner* m_owner;
    IKQHwVideoClipCtrl* m_clips = nullptr;
    bool m_busy = false;
};

struct tagFENNIXStoreRow {
    std::wstring name;
    std::wstring folder;
    DWORD local = 1;
    DWORD readOnly = 0;
    DWORD extraFlag = 0;
    GUID fileFormat{};
    DWORD storageFileTypes = 0;
    CFENNIXStore* store = nullptr;
    DWORD volume = 0;
    LONG firstOnVolume = -1;
    DWORD adapter = 0;
    DWORD storage = 0;
    DWORD streamCount = 1;
    DWORD secondStreamCount = 1;
    DWORD busInfo = 0;
};

class CFENNIXStores final : public COwnerKeptCount<CFENNIXStoreOwner, IKQHwMediaStores> {
public:
    // Reads the default stream count from the HAL's registry key.
    explicit CFENNIXStores(CFENNIXStoreOwner* owner);
    CFENNIXStores(const CFENNIXStores&) = delete;
    CFENNIXStores& operator=(const CFENNIXStores&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    STDMETHOD(GetStoreCount)(DWORD* count) override;
    STDMETHOD(GetStoreName)(DWORD index, wchar_t** name) override;
    STDMETHOD(GetStore)(DWORD index, IKQHwMediaStore** store) override;
    STDMETHOD(GetRecordCapacity)(DWORD index, const tagKQHwVideoStorageFormat* format, DWORD* frames) override;
    STDMETHOD(GetStreamFactor)(DWORD value, DWORD* result) override;
    STDMETHOD(CopyMediaFiles)
    (DWORD fromStore, const wchar_t* name, DWORD toStore, const wchar_t* newName, IUnknown* progress) override;
    STDMETHOD(SplitMediaFile)(const tagKQHwSplitRequest* request) override;
    STDMETHOD(SplitMediaFileEx)(const tagKQHwSplitRequest* request) override;
    STDMETHOD(OpenMediaFile)
    (const wchar_t* name, DWORD openFlags, DWORD planes, DWORD c, DWORD d, DWORD* gotPlanes,
     const tagKQHwVideoStorageFormat* format, IKQHwClip** file) override;
    STDMETHOD(EnumMediaFiles)(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records) override;
    STDMETHOD(AddStore)(tagKQHalStorageDesc* info) override;
    STDMETHOD(ModifyStore)(tagKQHalStorageDesc* info) override;
    STDMETHOD(GetStoreInfo)(tagKQHalStorageDesc* info) override;
    STDMETHOD(RemoveAllStores)() override;
    STDMETHOD(FindMediaFile)(const wchar_t* name, DWORD* planes) override;
    STDMETHOD(BeginStoreChanges)() override;
    STDMETHOD(EndStoreChanges)() override;
    STDMETHOD(FindOpenClip)
    (const wchar_t* videoPath, const wchar_t* alphaPath, DWORD index, DWORD planes, IKQHwClip** clip) override;

    // Creates the default store and the clip control; called once after construction.
    HRESULT Initialize();
    HRESULT GetStoreFolder(DWORD index, wchar_t* buffer, DWORD chars);
    HRESULT GetMaxStreamsForFormat(DWORD adapter, DWORD storage, const tagKQHwVideoStorageFormat* format, DWORD* count,
                                   DWORD* secondCount);
    void UpdateStreamCounts();
    DWORD GetMaxStreamCount(const wchar_t* folder);
    // 1 with the index of the store holding `path`, else 0 with index 0.
    BOOL FindStoreByPath(const wchar_t* path, DWORD* index, BOOL sameVolumeVideo);
    // 1 with the store index of a clip (asked of `source`, else of the owner's
    // lookup of `description`), 0 with index 0 when neither tells.
    BOOL GetStoreOfMedia(IKQHwVideoClip* source, const void* description, BOOL sameVolumeVideo, DWORD* index);
    // 0 found, 1 no store holds the file, STG_E_FILENOTFOUND for an empty table.
    HRESULT FindMediaStore(const wchar_t* name, DWORD* planes, GUID* fileFormat, DWORD* index, wchar_t* colourName,
                           wchar_t* alphaName, DWORD chars);
    HRESULT OpenMediaFileIn(const wchar_t* name, DWORD index, IKQHwFileParser** file, BOOL* found);
    HRESULT ReleaseMediaFileIn(const wchar_t* name, DWORD index);
    bool IsRecording() const { return m_recording; }
    void SetRecording(bool on) { m_recording = on; }
    // Makes a media file visible (clears its hidden attribute) and, with
    // `open`, opens `file` on it for reading.
    HRESULT ShowMediaFile(IKQHwFileParser* file, const wchar_t* path, BOOL open);
    HRESULT ShowNumberedMediaFiles(IKQHwFileParser* colourFile, const wchar_t* colourName, IKQHwFileParser* alphaFile,
                                   const wchar_t* alphaName);

    // For the stores and the clip control.
    CFENNIXStoreOwner* Owner() const { return m_owner; }
    IKQHwVideoClipCtrl* ClipControl() const { return m_clips; }
    CFENNIXVideoClipCtrl* ClipControlObject() const { return m_clipControl; }
    size_t RowCount() const { return m_rows.size(); }
    const tagFENNIXStoreRow* Row(DWORD index) const { return index < m_rows.size() ? &m_rows[index] : nullptr; }
    LONG IndexOf(const CFENNIXStore* store) const;
    DWORD DefaultStreamCount() const { return m_defaultStreams; }

private:
    ~CFENNIXStores() override;
    // Tries the stores for `name`, first the one that last held it with the
    // file format it was found in, then each other with its own format;
    // `holds` answers for one store and format. The name cache follows the
    // answer. Call with the module lock held. The store's index, or -1.
    LONG SearchStores(const wchar_t* name, const std::function<bool(DWORD index, GUID& fileFormat)>& holds);
    // Creates a row's store object on first use.
    HRESULT EnsureStore(DWORD index);
    HRESULT CheckStoreInfo(const tagKQHalStorageDesc* info, bool modify) const;
    HRESULT CopyOneFile(const std::wstring& from, const std::wstring& to, ULONGLONG startDone, bool* created);

    struct CacheEntry {
        DWORD index = 0;
        GUID fileFormat{};
    };

    CFENNIXStoreOwner* m_owner;
    IKQHwVideoClipCtrl* m_clips = nullptr;
    CFENNIXVideoClipCtrl* m_clipControl = nullptr;
    std::vector<tagFENNIXStoreRow> m_rows;
    std::unordered_map<std::wstring, CacheEntry> m_nameCache;
    LONG m_changeNesting = 0;
    DWORD m_defaultStreams = 1;
    bool m_recording = false;
    IKQHwProgress* m_progress = nullptr;
    ULONGLONG m_copyTotal = 0;
    ULONGLONG m_copyDone = 0;
};

} // namespace fennix
