// The indexing-service adapter: mirrors a named table of a media-indexing
// service into its own table, and reconnects in the background when the
// connection breaks. On this platform the service is reached in process, for
// this computer only; tables are served by name through VUSKServeTable.
#pragma once

#include <vusk/table_adapters.h>

#include <platform/com.h>
#include <platform/simple_object.h>

#include <atomic>
#include <mutex>
#include <string>

namespace vusk {

constexpr HRESULT VUSK_E_OWN_TABLE = static_cast<HRESULT>(0xC0040008u);
constexpr HRESULT VUSK_E_NOT_CONNECTED = static_cast<HRESULT>(0xC0040009u);
constexpr HRESULT VUSK_E_MACHINE_NOT_ALLOWED = static_cast<HRESULT>(0xC0040011u);
constexpr HRESULT VUSK_E_STORAGE_CHECK = static_cast<HRESULT>(0xC0040012u);
// Another host: no service is reached over the network from here.
constexpr HRESULT VUSK_E_HOST_NOT_FOUND = static_cast<HRESULT>(0x80070035u);

inline constexpr wchar_t kNoMachine[] = L"::no-machine::";

// Serves `table` under `name` to the indexing-service adapters of the
// process; a null table withdraws the name.
void VUSKServeTable(const wchar_t* name, IUnknown* table);
// The server object of class CLSID_VUSKServer.
HRESULT CreateVUSKServer(IUnknown* outer, REFIID iid, void** out);

class VUSKServerTableAdapter
    : public platform::RefCounted<IPersistStream, IVUSKServerTableAdapter, IVUSKTableAdapter2, IVUSKTableInspector2,
                                  IVUSKChannelListener, IVUSKChannelListener2, IVUSKTableAdapterListener> {
public:
    VUSKServerTableAdapter();
    VUSKServerTableAdapter(const VUSKServerTableAdapter&) = delete;
    VUSKServerTableAdapter& operator=(const VUSKServerTableAdapter&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IPersistStream
    STDMETHODIMP GetClassID(CLSID* id) override;
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // IVUSKTableAdapter, IVUSKTableAdapter2, IVUSKServerTableAdapter
    STDMETHODIMP Init(IVUSKTable* table, ULONG rtid) override;
    STDMETHODIMP Term() override;
    STDMETHODIMP Configure(HWND window) override;
    STDMETHODIMP GetName(BSTR* name) override;
    STDMETHODIMP GetDescription(BSTR* description) override;
    STDMETHODIMP GetVersion(BSTR* version) override;
    STDMETHODIMP GetRuntimeId(ULONG* rtid) override;
    STDMETHODIMP GetStatus(ULONG key, BSTR* status) override;
    STDMETHODIMP SupportsMediaType(KQMediaType type) override;
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality) override;
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors) override;
    STDMETHODIMP Register(tagVUSKChannel* channel) override;
    STDMETHODIMP Revoke(tagVUSKChannel* channel) override;
    STDMETHODIMP StorageScanning(long enable) override;
    STDMETHODIMP GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors) override;
    STDMETHODIMP GetServer(REFIID iid, void** server) override;
    STDMETHODIMP SetMachineName(BSTR name) override;
    STDMETHODIMP GetMachineName(BSTR* name) override;

    // IVUSKTableInspector2
    STDMETHODIMP AddChannelListener(tagVUSKChannel* channel, long sendReset, LPWSTR id,
                                    IVUSKChannelListener* listener) override;
    STDMETHODIMP RemoveChannelListener(tagVUSKChannel* channel, LPWSTR id, IVUSKChannelListener* listener) override;
    STDMETHODIMP Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result) override;
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID* qid, tagVUSKQualityDescriptor* quality) override;
    STDMETHODIMP Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                         tagVUSKLookupResult* results) override;

    // IVUSKChannelListener, IVUSKChannelListener2
    STDMETHODIMP DataSourceAdded(const tagVUSKChannelEvent& event) override;
    STDMETHODIMP DataSourceRemoved(const tagVUSKChannelEvent& event) override;
    STDMETHODIMP DataSourceUpdated(const tagVUSKChannelEvent& event) override;
    STDMETHODIMP ChannelReset(const tagVUSKChannelEvent& event) override;
    STDMETHODIMP ChannelEvents(ULONG count, tagVUSKChannelEvent* events) override;

    // IVUSKTableAdapterListener
    STDMETHODIMP TableAdapterAdded(tagVUSKTableAdapterEvent* event) override;
    STDMETHODIMP TableAdapterRemoved(tagVUSKTableAdapterEvent* event) override;
    STDMETHODIMP TableAdapterUpdated(tagVUSKTableAdapterEvent* event) override;

    HRESULT Reconnect(bool notify);
    HRESULT LastError();

    // Stops the reconnect thread; with `wait`, waits for it (10 s) and forgets
    // every waiting adapter.
    static void StopTryAgainThread(bool wait);
    // The reconnect thread's period (30 000 ms; a test may shorten it). Takes
    // effect for a new thread.
    static void SetReconnectInterval(DWORD milliseconds);

protected:
    ~VUSKServerTableAdapter() override;

private:
    struct Remote {
        platform::ComPtr<IVUSKTable2> table;
        platform::ComPtr<IVUSKTableInspector2> inspector;
        platform::ComPtr<IVUSKTableAdapterManager> manager;
    };

    IVUSKTableAdapter* Self() { return static_cast<IVUSKServerTableAdapter*>(this); }
    // The remote faces for a call, or the reason there are none.
    HRESULT TakeRemote(Remote* remote);
    HRESULT CallFailed(HRESULT hr);
    // The name this adapter listens to the indexer under.
    wchar_t* ListenerId();
    // Calls the reached indexer's faces; a failed call drops the connection.
    template <class Call> HRESULT CallRemote(Call call);
    // Calls the table the adapter serves: before Init the one served under its
    // name, after it the reached indexer's.
    template <class Call> HRESULT CallServedTable(Call call);
    void Disconnect(bool reconnect);
    void ScheduleReconnect();
    HRESULT RegisterServerFactory(const std::wstring& machine, platform::ComPtr<IClassFactory>* factory);
    HRESULT GetRemoteTable(const std::wstring& name, REFIID iid, void** out);
    HRESULT CheckStorages(IVUSKTableAdapter* adapter);
    HRESULT RemoteLookup(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                         tagVUSKLookupResult* results);
    static unsigned ReconnectThread(void* argument);

    std::recursive_mutex m_lock;
    wchar_t m_machine[16] = {};
    std::wstring m_tableName;
    platform::ComPtr<IClassFactory> m_factory;
    Remote m_remote;
    bool m_listening = false;
    wchar_t* m_listenerId = nullptr;
    ULONG m_rtid = 0;
    platform::ComPtr<IVUSKTable2> m_localTable;
    platform::ComPtr<IVUSKTableAdapterManager> m_localManager;
    HRESULT m_lastError = S_OK;
};

HRESULT CreateServerTableAdapter(IUnknown* outer, REFIID iid, void** out);

// True for this computer's name, compared without case (the empty name is this computer).
bool IsThisComputer(const std::wstring& machine);

} // namespace vusk

// The machines that serve the media-indexing service and the server object of a machine come
// from VUSKGetServerMachineNames and VUSKGetServer (vusk/consumer_manager.h): configured
// machines only, no network discovery.
