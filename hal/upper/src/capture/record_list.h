// Record clip lists: the clips a client wants captured, each into a media
// file of its own on the store's storage, started at a chosen moment after
// the input's next top of frame. The list registers a record client with the
// graph control, drives it through the capture states and relays the
// capture notifications to the client's advise sink; the disk-sink node
// reads its items through a weak enumerator.
#pragma once

#include "capture/record_items.h"
#include "graph_ctrl.h"

#include <corbel/hal_record_clips.h>
#include <corbel/media_stores.h>

#include <platform/simple_object.h>
#include <platform/sync.h>
#include <vusk/records.h>

struct IMobChainInfo;

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace fennix {

class CFENNIXPlayer;

// The kind identifier of path kind 1
inline constexpr const GUID& KQHW_RECORD_PATH_KIND = KQHW_FILE_FORMAT_GEN;

// {2192B71B-C507-42AF-BFF1-D8EFECFB355D}
DEFINE_GUID(IID_IKQHwVideoRecordClipList, 0x2192B71B, 0xC507, 0x42AF, 0xBF, 0xF1, 0xD8, 0xEF, 0xEC, 0xFB, 0x35, 0x5D);

using IKQHwEnumRecordClipListItems = IKQHwEnumRecordClipListItemsEx;

// The video list's face: its clip items are the video item records, and two
// further slots read an item's file and size every item's file.
struct IKQHwRecordClipList : IKQHwRecordClipListOf<tagKQHwRecordItemInfo, IKQHwEnumRecordClipListItemsEx> {
    // The record of the video clip's read information, made from the item's file.
    STDMETHOD(GetItemReadInfo)(DWORD id, BYTE* record) PURE;
    // A frame count each item's file reserves room for.
    STDMETHOD(SetItemsValue64)(const int64_t* value) PURE;

protected:
    ~IKQHwRecordClipList() = default;
};

struct IKQHwVideoRecordClipList : IKQHwRecordClipList {
protected:
    ~IKQHwVideoRecordClipList() = default;
};

// What the record objects need of the store, the HAL control and the graph control.
class RecordHost {
public:
    // The store's row in its set, its folder and its file format; E_FAIL when it has none.
    virtual HRESULT StoreRow(LONG* row, std::wstring* folder, GUID* fileFormat) = 0;
    virtual HRESULT AcquireParser(ULONG client, IKQHwFileParser** parser) = 0;
    virtual void ReleaseParser(ULONG client, IKQHwFileParser** parser) = 0;
    // A record clip registers its storage format and file, a list its items.
    virtual HRESULT RegisterClient(void* parameters, IKQHwEnumRecordClipListItemsEx* items, const wchar_t* videoPath,
                                   ULONG* client) = 0;
    virtual void UnregisterClient(ULONG client) = 0;
    virtual HRESULT GetClientMode(ULONG client, LONG* mode) = 0;
    virtual HRESULT SetClientState(ULONG client, LONG state, int64_t fieldDelay) = 0;
    // Registers (or, without a sink, removes) the record advise of a key with the player.
    virtual HRESULT SetRecordAdvise(REFGUID key, IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie) = 0;
    virtual CFENNIXPlayer* Player() = 0;
    // Free bytes of the store's drive; all ones when they cannot be read.
    virtual ULONGLONG FreeBytes(const std::wstring& folder) = 0;
    virtual double FrameRate() = 0;
    virtual int64_t TicksPerSecond() = 0;
    virtual double CaptureScale() = 0;
    virtual int64_t Now() = 0;
    virtual HRESULT GetInputPosition(int64_t* position) = 0;
    // The HAL clock's start (the TOF time), preroll in ticks and record length in frames.
    virtual void SetRecordValues(int64_t tof, double preroll, int64_t length) = 0;
    virtual BOOL IsFixedSizeCodec(DWORD compressionId) = 0;
    virtual HRESULT ShowMediaFiles(IKQHwFileParser* file, const std::wstring& video, const std::wstring& alpha) = 0;
    // The store's recording has ended.
    virtual void EndRecording() = 0;

protected:
    ~RecordHost() = default;
};

// The sink a record object registers with the player: it hands each
// notification to the client's sink with the client's cookie. It counts on
// its owner and keeps the client's sink, never calling it under its lock.
class CFENNIXRecordAdviseSink final : public IKQHwAdviseSink {
public:
    explicit CFENNIXRecordAdviseSink(IUnknown* owner) : m_owner(owner) {}
    ~CFENNIXRecordAdviseSink();
    CFENNIXRecordAdviseSink(const CFENNIXRecordAdviseSink&) = delete;
    CFENNIXRecordAdviseSink& operator=(const CFENNIXRecordAdviseSink&) = delete;
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return m_owner->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_owner->Release(); }
    STDMETHOD(OnEvent)(DWORD code, DWORD low, DWORD high, DWORD value) override;

    void SetClient(IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie);
    void Values(LONG* a, LONG* b, DWORD* cookie);

private:
    IUnknown* m_owner;
    std::mutex m_lock;
    IKQHwAdviseSink* m_client = nullptr;
    DWORD m_cookie = 0;
    LONG m_values[2] = {};
};

class CFENNIXRecordClipList;

class CFENNIXEnumRecordClipListItems final
    : public platform::SimpleObject<IKQHwEnumRecordClipListItemsEx, IID_IKQHwEnumRecordClipListItems> {
public:
    // A weak enumerator holds no reference on its list.
    CFENNIXEnumRecordClipListItems(CFENNIXRecordClipList* list, bool weak);

    STDMETHOD(Next)(ULONG count, tagKQHwRecordItemInfo* infos, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IKQHwEnumRecordClipListItemsEx** out) override;
    STDMETHOD(NextItem)(tagFENNIXRecordItem* item) override;
    STDMETHOD(UpdateItem)(const tagFENNIXRecordItem* item) override;
    STDMETHOD_(BOOL, IsAtEnd)() override;

private:
    ~CFENNIXEnumRecordClipListItems();
    CFENNIXRecordClipList* m_list;
    bool m_weak;
    size_t m_cursor = 0;
};

class CFENNIXRecordClipList final
    : public platform::SimpleObject<IKQHwVideoRecordClipList, IID_IKQHwVideoRecordClipList, IID_IKQHwRecordClipList,
                                    IID_IKQHwRecordClip> {
public:
    explicit CFENNIXRecordClipList(RecordHost* host);
    CFENNIXRecordClipList(const CFENNIXRecordClipList&) = delete;
    CFENNIXRecordClipList& operator=(const CFENNIXRecordClipList&) = delete;


    HRESULT Init();
    STDMETHOD(Cue)() override;
    // The list records its items: the length is not used.
    STDMETHOD(Record)(int64_t fieldDelay, int64_t length = 0) override;
    STDMETHOD(Stop)(int64_t* length) override;
    STDMETHOD(SetAdviseSink)(IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie) override;
    STDMETHOD(GetRecordDelay)(int64_t* delay) override;
    STDMETHOD(AddItems)(const tagKQHwRecordItemInfo* infos, ULONG count) override;
    STDMETHOD(RemoveItem)(DWORD id) override;
    STDMETHOD(RemoveAllItems)() override;
    STDMETHOD(GetItem)(DWORD id, tagKQHwRecordItemInfo* info) override;
    // Records the clip infos of the item's file: the data source's LUT into the
    // file, then the infos through media management.
    STDMETHOD(SetItemClipInfo)
    (DWORD id, KQMediaType type, const tagVUSKQualityDescriptor* quality, const tagVUSKDataSource* source,
     const tagVUSKClipInfo* infos, ULONG count) override;
    STDMETHOD(GetItemFileValue64)(DWORD id, int64_t* value) override;
    STDMETHOD(CloseItem)(DWORD id) override;
    STDMETHOD(EnumItems)(IKQHwEnumRecordClipListItemsEx** out) override;
    STDMETHOD(SetItemFileValue)(DWORD id, IMobChainInfo* value) override;
    STDMETHOD(GetItemFileObject)(DWORD id, IMobChainInfo** out) override;
    STDMETHOD(Reserved18)
    (DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) override
    {
        return S_FALSE;
    }
    STDMETHOD(GetItemReadInfo)(DWORD id, BYTE* record) override;
    STDMETHOD(SetItemsValue64)(const int64_t* value) override;

    ULONG ClientId() const { return m_client; }
    size_t ItemCount();

private:
    friend class CFENNIXEnumRecordClipListItems;
    ~CFENNIXRecordClipList();
    HRESULT CleanItem(tagFENNIXRecordItem& item);
    HRESULT CreateItemFile(tagFENNIXRecordItem& item);
    void DeleteItemFiles(const std::wstring& video, const std::wstring& alpha);
    // Removes an item; a rejected item also deletes the media files it created.
    HRESULT DropItem(DWORD id, bool deleteFiles);
    tagFENNIXRecordItem* Find(DWORD id);

    RecordHost* m_host;
    CFENNIXRecordAdviseSink m_nested{this};
    std::recursive_mutex m_itemLock;
    std::vector<tagFENNIXRecordItem> m_items;
    ULONG m_client = 0;
};

// Records one media file whose path and storage format are given at creation.
class CFENNIXRecordClip final : public platform::SimpleObject<IKQHwRecordClip, IID_IKQHwRecordClip> {
public:
    CFENNIXRecordClip(RecordHost* host, const tagKQHwVideoStorageFormat* format);
    CFENNIXRecordClip(const CFENNIXRecordClip&) = delete;
    CFENNIXRecordClip& operator=(const CFENNIXRecordClip&) = delete;


    // Keeps the path and registers the clip's record client.
    HRESULT Init(const wchar_t* videoPath, const wchar_t* alphaPath);
    STDMETHOD(Cue)() override;
    // A field delay and a record length in fields (even, not 0).
    STDMETHOD(Record)(int64_t fieldDelay, int64_t length) override;
    // The recorded length in fields comes out.
    STDMETHOD(Stop)(int64_t* length) override;
    STDMETHOD(SetAdviseSink)(IKQHwAdviseSink* sink, LONG a, LONG b, DWORD cookie) override;
    STDMETHOD(GetRecordDelay)(int64_t* delay) override;

private:
    ~CFENNIXRecordClip();

    RecordHost* m_host;
    CFENNIXRecordAdviseSink m_nested{this};
    tagKQHwVideoStorageFormat m_format{};
    std::wstring m_path;
    ULONG m_client = 0;
};

} // namespace fennix
