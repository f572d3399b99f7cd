// The media table: per channel, the data sources that exist and who registered
// them, the listeners that hear of changes, and the adapters that feed it.
#pragma once

#include <vusk/table_adapters.h>

#include <corbel/generic_objects.h>
#include <platform/persist.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vusk {

// The table's own registration of the data sources read from its file.
constexpr ULONG kTableRtid = 0xFFFFFFFFu;
constexpr HRESULT VUSK_E_NONAME = static_cast<HRESULT>(0xC004000Cu);
constexpr HRESULT VUSK_E_NOQUALITY = static_cast<HRESULT>(0xC0040004u);
constexpr HRESULT VUSK_E_REGISTER = static_cast<HRESULT>(0xC004000Eu);
constexpr HRESULT VUSK_E_NOENTRY = static_cast<HRESULT>(0xC004000Fu);
// The event-log category of every entry of the media table.
constexpr DWORD kTableLogCategory = 8;

struct ListenerEntry {
    platform::ComPtr<IVUSKChannelListener> listener;
    platform::ComPtr<IVUSKChannelListener2> batch;
    std::wstring id;
};
using ListenerList = std::vector<ListenerEntry>;

struct DataSourceWrapper {
    DataSourceWrapper() = default;
    DataSourceWrapper(const DataSourceWrapper&) = delete;
    DataSourceWrapper& operator=(const DataSourceWrapper&) = delete;
    ~DataSourceWrapper() { VUSKReleaseDataSource(source); }
    tagVUSKDataSource source{};
    std::vector<ULONG> rtids;
};

struct ChannelEntry {
    tagVUSKChannel channel{};
    GUID sourceClass{};
    wchar_t sourceName[64] = {};
    BYTE peer[16] = {};
    std::recursive_mutex lock;
    std::mutex listenersLock;
    ListenerList listeners;
    bool registered = false;
    std::vector<std::unique_ptr<DataSourceWrapper>> sources;
};

// A channel event the table owns until it is delivered: its data sources own
// their names, and each quality appears once.
struct OwnedEvent {
    OwnedEvent(tagVUSKChannelEventType t, const tagVUSKChannel& c) : type(t), channel(c) {}
    OwnedEvent(const OwnedEvent&) = delete;
    OwnedEvent& operator=(const OwnedEvent&) = delete;
    ~OwnedEvent();
    void Add(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor* quality);
    // A record with arrays of its own, for a listener; released with VUSKReleaseChannelEvent.
    tagVUSKChannelEvent Copy() const;

    tagVUSKChannelEventType type;
    tagVUSKChannel channel;
    std::vector<tagVUSKDataSource> sources;
    std::vector<tagVUSKQualityDescriptor> qualities;
};

// Where an enumerator stands in the channel map.
struct ChannelMapPosition {
    bool before = true;
    bool end = false;
    size_t bucket = 0;
    size_t index = 0;
};

class VUSKTable final : public IVUSKTable3,
                        public IVUSKTableAdapterManager,
                        public IVUSKTableInspector2,
                        public IVUSKDebug,
                        public IPersistStream,
                        public IPersistFile,
                        public IKQGeneric {
public:
    // A new table; `outer` aggregates it (then `iid` must be IUnknown).
    static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return m_outer->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

    // IVUSKTable, IVUSKTable2, IVUSKTable3
    STDMETHODIMP Init(ULONG flags) override;
    STDMETHODIMP Term() override;
    STDMETHODIMP AddDataSource(ULONG rtid, tagVUSKChannel* channel, tagVUSKDataSource* source,
                               tagVUSKQualityDescriptor* quality) override;
    STDMETHODIMP RemoveDataSource(ULONG rtid, KQMediaType type, BSTR clipname, ULONG planes) override;
    STDMETHODIMP GetChannelEnum(ULONG mediatype, IEnumVUSKChannel** channels) override;
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors) override;
    STDMETHODIMP StorageScanning(long enable) override;
    STDMETHODIMP GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors) override;
    STDMETHODIMP SuspendNotifications(long suspend) override;
    STDMETHODIMP FlushNotifications() override;

    // IVUSKTableAdapterManager
    STDMETHODIMP CreateAdapter(ULONG index, GUID* clsid, IStream* stream, ULONG* rtid) override;
    STDMETHODIMP RemoveAdapter(ULONG rtid) override;
    STDMETHODIMP GetAdapter(ULONG rtid, GUID* iid, void** out) override;
    STDMETHODIMP GetAdapterCount(ULONG* count) override;
    STDMETHODIMP GetAdapterAt(ULONG index, GUID* iid, void** out) override;
    STDMETHODIMP ClearChannelOfAdapter(tagVUSKChannel* channel, ULONG rtid) override;
    STDMETHODIMP AddTableAdapterListener(IVUSKTableAdapterListener* listener) override;
    STDMETHODIMP RemoveTableAdapterListener(IVUSKTableAdapterListener* listener) override;
    STDMETHODIMP FireTableAdapterUpdated(IVUSKTableAdapter* adapter, long reregister) override;
    STDMETHODIMP ProcessChannelEvent(ULONG rtid, tagVUSKChannelEvent* event) override;

    // IVUSKTableInspector, IVUSKTableInspector2
    STDMETHODIMP AddChannelListener(tagVUSKChannel* channel, long sendReset, LPWSTR id,
                                    IVUSKChannelListener* listener) override;
    STDMETHODIMP RemoveChannelListener(tagVUSKChannel* channel, LPWSTR id, IVUSKChannelListener* listener) override;
    STDMETHODIMP Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result) override;
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID* qid, tagVUSKQualityDescriptor* quality) override;
    STDMETHODIMP Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                         tagVUSKLookupResult* results) override;

    // IVUSKDebug
    STDMETHODIMP DebugCommand(ULONG command, ULONG count, VARIANT* params, VARIANT* result) override;

    // IPersistStream, IPersistFile
    STDMETHODIMP GetClassID(CLSID* classId) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP Load(LPCOLESTR fileName, DWORD mode) override;
    STDMETHODIMP Save(LPCOLESTR fileName, BOOL remember) override;
    STDMETHODIMP SaveCompleted(LPCOLESTR fileName) override;
    STDMETHODIMP GetCurFile(LPOLESTR* fileName) override;

    // IKQGeneric: Init does nothing, Term is the table's.
    STDMETHODIMP Init() override { return S_OK; }

    // For the channel enumerator: the next channel after `position` whose type
    // has a bit of `mask` (any channel for a zero mask with `any`).
    bool NextChannel(ChannelMapPosition& position, ULONG mask, bool any, tagVUSKChannel* channel);
    bool HasChannels();

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(VUSKTable* table) : m_table(table) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
        STDMETHODIMP_(ULONG) Release() override;

    private:
        VUSKTable* m_table;
        std::atomic<ULONG> m_refs{0};
    };

    VUSKTable();
    ~VUSKTable();

    using EntryPtr = std::shared_ptr<ChannelEntry>;
    using AdapterList = std::vector<platform::ComPtr<IVUSKTableAdapter>>;

    // Channel map (table lock held).
    EntryPtr FindEntry(const tagVUSKChannel& channel) const;
    EntryPtr GetEntry(const tagVUSKChannel& channel);
    void DropEntry(const tagVUSKChannel& channel);
    std::vector<EntryPtr> AllEntries() const;

    AdapterList Adapters();
    ListenerList TableListeners();
    static ListenerList Listeners(ChannelEntry& entry);
    static ListenerList Join(ListenerList channel, const ListenerList& table);

    HRESULT AddToEntry(ChannelEntry& entry, ULONG rtid, const tagVUSKDataSource& source,
                       const tagVUSKQualityDescriptor* quality, OwnedEvent* event, bool ownEvent);
    HRESULT AddOne(ULONG rtid, const tagVUSKChannel& channel, const tagVUSKDataSource& source,
                   const tagVUSKQualityDescriptor& quality);
    HRESULT AddPath(ULONG rtid, tagVUSKChannelEvent& event);
    HRESULT RemovePath(ULONG rtid, tagVUSKChannelEvent& event);
    bool Unregister(ChannelEntry& entry, ULONG rtid, bool keep, OwnedEvent& event);
    void Purge(ULONG rtid, bool keep);
    HRESULT LookupChannel(const tagVUSKChannel& channel, const tagVUSKLookupCriteria& criteria,
                          tagVUSKLookupResult* result, bool ask);
    HRESULT SendState(const tagVUSKChannel& channel, IVUSKChannelListener* listener);
    HRESULT RegisterWith(IVUSKTableAdapter* adapter, const tagVUSKChannel& channel);
    HRESULT RegisterListened(IVUSKTableAdapter* adapter);
    HRESULT InsertAdapter(ULONG index, IVUSKTableAdapter* adapter);
    HRESULT AdoptAdapter(ULONG index, IVUSKTableAdapter* adapter, IStream* stream, ULONG* rtid);
    void TellAdapterListeners(tagVUSKTableAdapterEventType type, ULONG index, IVUSKTableAdapter* adapter);
    void RecordPath(const std::wstring& path, const tagVUSKChannel& channel);

    void Queue(std::unique_ptr<OwnedEvent> event, ListenerList listeners);
    void ArmTimer(LONGLONG dueTime);
    void StopNotifier(bool wait);
    static unsigned NotifierThread(void* argument);
    HRESULT Flush();
    // Drops the events queued for a listener that was removed from `channel`.
    void ForgetQueuedEvents(const tagVUSKChannel& channel, const wchar_t* id);

    HRESULT LoadChannels(IStream* stream);
    HRESULT LoadChannel(IStream* stream, DWORD version, bool* end);
    HRESULT LoadAdapters(IStream* stream);
    HRESULT SaveAdapters(IStream* stream, BOOL clearDirty);
    HRESULT SaveChannels(IStream* stream);
    // A table without a file of its own has nothing to save to.
    HRESULT SaveToCurrentFile();

    Inner m_inner{this};
    IUnknown* m_outer = &m_inner;

    HANDLE m_thread = nullptr;
    HANDLE m_stop = nullptr;
    HANDLE m_timer = nullptr;
    std::mutex m_queueLock;
    struct Pending {
        std::shared_ptr<OwnedEvent> event;
        ListenerList listeners;
    };
    std::vector<Pending> m_queue;
    // Held while queued events are delivered, so that a listener's removal
    // waits for a delivery that holds it; a listener may remove itself from
    // within a delivery.
    std::recursive_mutex m_deliveryLock;
    std::atomic<LONG> m_suspended{0};

    std::recursive_mutex m_lock;
    ULONG m_flags = 0;
    ULONG m_rtidCounter = 0;
    std::mutex m_tableListenersLock;
    ListenerList m_tableListeners;
    bool m_tableRegistered = false;
    std::mutex m_adapterListenersLock;
    std::vector<platform::ComPtr<IVUSKTableAdapterListener>> m_adapterListeners;
    AdapterList m_adapters;
    std::wstring m_file;
    std::vector<ULONG> m_scans;
    std::atomic<LONG> m_initialised{0};
    std::atomic<LONG> m_loading{0};
    bool m_dirty = true;
    std::vector<std::vector<EntryPtr>> m_channels;
    struct PathHash {
        size_t operator()(const std::wstring& path) const;
    };
    std::unordered_map<std::wstring, std::vector<tagVUSKChannel>, PathHash> m_paths;
};

// How adapters are made from their class: in process through the registry,
// or by the maker a test puts in its place (null: the registry again).
using AdapterMaker = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
void SetAdapterMaker(AdapterMaker maker);
HRESULT MakeAdapter(REFCLSID clsid, REFIID iid, void** out);

// The companion of a table file: the same folder and base name, extension "adapters".
std::wstring AdaptersPathOf(const std::wstring& table);
// Only the adapter classes this installation registered under "vusk\Adapters"
// are ever made from what a file names.
bool IsRegisteredAdapter(const GUID& clsid);

// The adapters an "adapters" stream names (or, with `inTableStream`, an older
// table stream after its quality managers and channels); all or none.
HRESULT ReadTableAdapters(IStream* stream, bool inTableStream, IVUSKTableAdapter*** adapters, ULONG* count);

// A channel enumerator over `table` (may be null: it enumerates nothing).
HRESULT CreateChannelEnum(VUSKTable* table, ULONG mask, IUnknown* outer, REFIID iid, void** out);

// Objects of the module alive now, for unloading.
std::atomic<LONG>& ModuleObjectCount();
// The module's class object of `clsid`, as DllGetClassObject hands it out (called inside the
// module, where another module's export of that name could stand in).
HRESULT GetModuleClassObject(REFCLSID clsid, REFIID iid, void** out);

// The controlling IUnknown of an object that may be aggregated: it answers
// IUnknown itself, asks the owner's Face(iid) for every other interface, and
// deletes the owner with its last reference.
template <class Owner> class InnerUnknown final : public IUnknown {
public:
    explicit InnerUnknown(Owner* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : m_owner->Face(iid);
        if (!*out)
            return E_NOINTERFACE;
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete m_owner;
        return left;
    }

private:
    Owner* m_owner;
    std::atomic<ULONG> m_refs{0};
};

} // namespace vusk
