/*
 * Links a local media table to a table that a server object serves by name, passing storage,
 * quality and lookup calls on to it and feeding its channel events to the local adapter manager.
 * Init, Load and a machine change run Reconnect, which fills m_remote; calls copy m_remote under
 * m_lock and run outside it. A failing call through CallRemote or RemoteLookup drops the
 * connection and puts the adapter in a process-wide set that a background thread retries. A
 * runtime id of 0 marks an uninitialised adapter. Term has to run before the last release, since
 * it leaves that set and unregisters the listeners.
 */
#include "server_adapter.h"
#include "ui/table_dialog.h"

#include "aggregate.h"
#include "fs_adapter.h"
#include "media_table.h"

#include <vusk/channels.h>
#include <vusk/consumer_manager.h>
#include <vusk/media_roots.h>

#include <corbel/registry_keys.h>
#include <corbel/stream_helper.h>
#include <kestral/threads.h>

#include <platform/env.h>
#include <platform/file.h>
#include <platform/registry.h>
#include <platform/simple_object.h>
#include <platform/sync.h>
#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <new>
#include <set>
#include <vector>

namespace vusk {

namespace {

// Save and Load have to use the same tag, or a saved adapter cannot be read back.
constexpr ULONG kChunkSVAD = 0x53564144; // "SVAD"
constexpr ULONG kSvadVersion = 0x30313030;
// Upper limit for waiting on the reconnect thread, which may be in the middle of a connection
// attempt when the stop comes.
constexpr DWORD kReconnectStopWaitMs = 10000;

// Gives an empty string if the name cannot be read; IsThisComputer then accepts only an empty
// machine text.
std::wstring ComputerName()
{
    wchar_t name[64] = {};
    DWORD size = 64;
    if (!GetComputerNameW(name, &size))
        return L"";
    return name;
}

// Neither of these ids names a single channel, which is why Lookup refuses both.
bool IsEveryChannel(const GUID& id)
{
    return id == GUID_NULL || id == VUSK_ALL_CHANNELS;
}

// The tables the local service serves by name.
struct ServedTables {
    std::mutex lock;
    // Each entry holds a reference, so a table lives at least until VUSKServeTable replaces or
    // removes it.
    std::map<std::wstring, platform::ComPtr<IUnknown>> tables;
};

ServedTables& Served()
{
    // Created on first use and never deleted, so the lock and the map stay usable while static
    // objects are being destroyed at exit.
    static ServedTables* served = new ServedTables;
    return *served;
}

// The adapters waiting for a reconnect, the thread that retries them and its stop.
struct ReconnectState {
    // Never held together with an adapter's m_lock: the code lets go of one before it takes the
    // other, so the two cannot deadlock.
    std::mutex lock;
    // Plain pointers without a reference. An adapter has to be taken out, as Term does, before it
    // goes away.
    std::set<VUSKServerTableAdapter*> waiting;
    HANDLE thread = nullptr;
    // Null means that no reconnect thread has been started; ScheduleReconnect goes by this.
    HANDLE stop = nullptr;
    // In milliseconds, between two rounds of the reconnect thread.
    DWORD interval = 30000;
};

ReconnectState& Reconnects()
{
    static ReconnectState* state = new ReconnectState;
    return *state;
}

// How long GetRemoteTable waits between its attempts; the reconnect stop ends the wait.
DWORD RemoteRetryWait()
{
    // With the default interval of 30000 the wait is 1000 ms; an interval of 200 shortens it to
    // 200 ms.
    return std::min<DWORD>(1000, Reconnects().interval);
}

// Stands for this process as a server. It keeps no tables itself but looks them up in the shared
// map, so every instance serves the same ones. The module's object count includes it for as long
// as it lives.
class VUSKServer final : public platform::SimpleObject<IVUSKServer, IID_IVUSKServer> {
public:
    VUSKServer() { ++ModuleObjectCount(); }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP Commit(ULONG, IUnknown*) override { return S_OK; }
    STDMETHODIMP GetName(BSTR* name) override { return AdapterText(name, ComputerName()); }
    STDMETHODIMP GetDescription(BSTR* description) override
    {
        return AdapterText(description, L"Vorn Media Indexing Service");
    }
    STDMETHODIMP GetVUSKTable(BSTR name, REFIID iid, void** table) override
    {
        if (!table)
            return E_POINTER;
        *table = nullptr;
        // The reference is taken under the lock and the interface is queried after it, so the
        // table's own code never runs with the map locked and removal by another thread cannot
        // destroy it meanwhile.
        platform::ComPtr<IUnknown> served;
        {
            ServedTables& all = Served();
            std::lock_guard guard(all.lock);
            // A null name means the empty key, the same rule as in VUSKServeTable.
            const auto found = all.tables.find(name ? name : L"");
            if (found == all.tables.end())
                return VUSK_E_NOENTRY;
            served = found->second;
        }
        return served->QueryInterface(iid, table);
    }
    // Only the servers of other processes tell listeners of their tables.
    STDMETHODIMP AddServerListener(IVUSKServerListener*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveServerListener(IVUSKServerListener*) override { return E_NOTIMPL; }

private:
    ~VUSKServer() { --ModuleObjectCount(); }
};

// Empty, kNoMachine and this computer pass without consulting the list. Other names must match an
// entry of the semicolon-separated list, ignoring case; a list that cannot be read allows none of
// them.
bool IsServerMachineAllowed(const std::wstring& machine)
{
    if (machine.empty() || machine == kNoMachine || IsThisComputer(machine))
        return true;
    wchar_t* names = nullptr;
    if (FAILED(VUSKGetServerMachineNames(&names)) || !names)
        return false;
    std::wstring list = names;
    CoTaskMemFree(names);
    size_t start = 0;
    while (start <= list.size()) {
        // The last entry has no separator, so the end is capped at the list's size. For "A;B" the
        // entries are cut at 0 to 1 and 2 to 3; start then becomes 4, past the size of 3, and the
        // loop ends.
        const size_t end = std::min(list.find(L';', start), list.size());
        if (platform::CompareNoCase(list.substr(start, end - start), machine) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// An empty text means the local machine throughout this class; SetMachineName with a null name
// relies on that.
bool IsThisComputer(const std::wstring& machine)
{
    return machine.empty() || platform::CompareNoCase(machine, ComputerName()) == 0;
}

// Adds or replaces the table under the name; a null table removes the entry, and removing an
// unknown name does nothing.
void VUSKServeTable(const wchar_t* name, IUnknown* table)
{
    ServedTables& all = Served();
    // Declared before the guard and so destroyed after it: the last release of a removed table
    // happens with the lock already free, and the table's destructor may use the map again.
    platform::ComPtr<IUnknown> dropped;
    std::lock_guard guard(all.lock);
    const std::wstring key = name ? name : L"";
    if (table)
        all.tables[key] = platform::ComPtr<IUnknown>(table);
    else {
        const auto found = all.tables.find(key);
        if (found != all.tables.end()) {
            dropped = std::move(found->second);
            all.tables.erase(found);
        }
    }
}

HRESULT CreateVUSKServer(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* server = new (std::nothrow) VUSKServer;
    if (!server)
        return E_OUTOFMEMORY;
    const HRESULT hr = server->QueryInterface(iid, out);
    // Gives up the creator's reference. After a successful query the caller's reference keeps the
    // server alive; after a failed one this destroys it.
    server->Release();
    return hr;
}

VUSKServerTableAdapter::VUSKServerTableAdapter()
{
    // Until Load or SetMachineName sets a real name, this text keeps apart "not chosen yet" from
    // the empty text for this computer.
    std::wcscpy(m_machine, L"::no-machine::");
    ++ModuleObjectCount();
}

VUSKServerTableAdapter::~VUSKServerTableAdapter()
{
    VUSKDestroyListenerId(m_listenerId);
    --ModuleObjectCount();
}

// Each interface needs its own cast because the bases have separate vtables. IUnknown must give
// the same pointer every time, since COM compares objects by it, as Reconnect does for tables.
STDMETHODIMP VUSKServerTableAdapter::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IVUSKTableAdapter || iid == IID_IVUSKServerTableAdapter)
        *out = static_cast<IVUSKServerTableAdapter*>(this);
    else if (iid == IID_IVUSKTableAdapter2)
        *out = static_cast<IVUSKTableAdapter2*>(this);
    else if (iid == IID_IPersistStream || iid == IID_IPersist)
        *out = static_cast<IPersistStream*>(this);
    else if (iid == IID_IVUSKTableInspector || iid == IID_IVUSKTableInspector2)
        *out = static_cast<IVUSKTableInspector2*>(this);
    else if (iid == IID_IVUSKChannelListener)
        *out = static_cast<IVUSKChannelListener*>(this);
    else if (iid == IID_IVUSKChannelListener2)
        *out = static_cast<IVUSKChannelListener2*>(this);
    else if (iid == IID_IVUSKTableAdapterListener)
        *out = static_cast<IVUSKTableAdapterListener*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// ---- Persistence ---------------------------------------------------------

STDMETHODIMP VUSKServerTableAdapter::GetClassID(CLSID* id)
{
    if (!id)
        return E_POINTER;
    *id = CLSID_VUSKServerTableAdapter;
    return S_OK;
}

// Reads machine and table name in the order Save writes them. Members change only after the whole
// chunk has been read, so a broken stream leaves the adapter as it was.
STDMETHODIMP VUSKServerTableAdapter::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kChunkSVAD, &version);
    if (FAILED(hr))
        return hr;
    wchar_t machine[16] = {};
    wchar_t table[64] = {};
    hr = in.GetTString(machine, 16);
    if (SUCCEEDED(hr))
        hr = in.GetTString(table, 64);
    if (FAILED(hr))
        return hr;
    hr = in.ChunkReadClose();
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard guard(m_lock);
        platform::CopyTextToField(machine, m_machine, platform::FieldFit::Cut);
        m_tableName = table;
    }
    // Before Init there is no local manager, so this returns S_FALSE, which Load turns into S_OK;
    // Init makes the connection later. On an initialised adapter a connection failure becomes
    // Load's result.
    hr = Reconnect(true);
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP VUSKServerTableAdapter::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    CKQStreamHelper out(stream);
    HRESULT hr = out.ChunkWriteOpen(kChunkSVAD, kSvadVersion);
    if (FAILED(hr))
        return hr;
    // An adapter for this computer is saved under the computer's actual name, so loading it on
    // another machine still refers to this one.
    out.PutTString(m_machine[0] ? m_machine : ComputerName().c_str());
    out.PutTString(m_tableName.c_str());
    return out.ChunkWriteClose();
}

STDMETHODIMP VUSKServerTableAdapter::GetSizeMax(ULARGE_INTEGER* size)
{
    return size ? E_NOTIMPL : E_POINTER;
}

// ---- Adapter --------------------------------------------------------------

STDMETHODIMP VUSKServerTableAdapter::Init(IVUSKTable* table, ULONG rtid)
{
    if (!table)
        return E_POINTER;
    HRESULT hr;
    {
        std::lock_guard guard(m_lock);
        hr = table->QueryInterface(IID_IVUSKTable2, m_localTable.put_void());
        if (SUCCEEDED(hr)) {
            m_rtid = rtid;
            // Frees the id of an earlier Init; on a first Init the pointer is null, which free
            // accepts.
            VUSKDestroyListenerId(m_listenerId);
            m_listenerId = VUSKCreateListenerId(nullptr);
            hr = m_listenerId ? table->QueryInterface(IID_IVUSKTableAdapterManager, m_localManager.put_void())
                              : E_OUTOFMEMORY;
        }
    }
    if (FAILED(hr)) {
        // Undoes whatever was set before the failure, including the runtime id. It runs outside
        // the block above because Term takes m_lock itself.
        Term();
        return hr;
    }
    // The result is not passed on: an unreachable server does not fail Init. The error stays in
    // m_lastError, where GetStatus finds it.
    Reconnect(false);
    return S_OK;
}

STDMETHODIMP VUSKServerTableAdapter::Term()
{
    // First out of the reconnect set, so the reconnect thread cannot reach a
    // terminated adapter.
    {
        ReconnectState& state = Reconnects();
        std::lock_guard guard(state.lock);
        state.waiting.erase(this);
    }
    // Has to come before the listener id is freed below, because the remote side is told to drop
    // the channel listeners by that id.
    Disconnect(false);
    std::lock_guard guard(m_lock);
    m_localTable.reset();
    m_localManager.reset();
    VUSKDestroyListenerId(m_listenerId);
    m_listenerId = nullptr;
    // From here on ScheduleReconnect and the reconnect thread refuse to put this adapter back in
    // the waiting set.
    m_rtid = 0;
    return S_OK;
}

STDMETHODIMP VUSKServerTableAdapter::Configure(HWND window)
{
    CVUSKServerAdapterDialog dialog(static_cast<IVUSKServerTableAdapter*>(this), static_cast<QWidget*>(window));
    if (dialog.exec() != QDialog::Accepted)
        return E_ABORT;
    // The machine is the text up to its first separator.
    std::wstring machine = dialog.Machine();
    // Without a separator the search gives npos, and the minimum keeps the whole text. The second
    // cut leaves 15 characters, which with the terminator fill the 16 of m_machine.
    machine = machine.substr(0, std::min(machine.find(platform::kPathSeparator), machine.size())).substr(0, 15);
    BSTR name = SysAllocString(machine.c_str());
    if (!name)
        return E_OUTOFMEMORY;
    const HRESULT hr = SetMachineName(name);
    SysFreeString(name);
    return hr;
}

STDMETHODIMP VUSKServerTableAdapter::GetName(BSTR* name)
{
    std::lock_guard guard(m_lock);
    // Gives the name in the form \\MACHINE, with the computer's own name where m_machine is empty.
    return AdapterText(name, L"\\\\" + (m_machine[0] ? std::wstring(m_machine) : ComputerName()));
}

STDMETHODIMP VUSKServerTableAdapter::GetDescription(BSTR* description)
{
    return AdapterText(description, L"Vorn Media Indexing Service");
}

STDMETHODIMP VUSKServerTableAdapter::GetVersion(BSTR* version)
{
    return AdapterText(version, L"1.1.0.0");
}

STDMETHODIMP VUSKServerTableAdapter::GetRuntimeId(ULONG* rtid)
{
    if (!rtid)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *rtid = m_rtid;
    return S_OK;
}

// Key 0 reports the connection first and then the storages; key 1 goes straight to the storages.
// The return value can be a failure although the text was delivered, so a caller still has to free
// the string.
STDMETHODIMP VUSKServerTableAdapter::GetStatus(ULONG key, BSTR* status)
{
    if (key > 1)
        return E_INVALIDARG;
    if (!status)
        return E_POINTER;
    std::wstring text;
    HRESULT result = S_OK;
    bool local;
    {
        std::lock_guard guard(m_lock);
        local = m_machine[0] == 0;
        // An adapter without a local manager or without a chosen machine is still "Starting...";
        // after that the last error decides, then the missing table.
        if (key == 0) {
            if (m_localManager && std::wcscmp(m_machine, kNoMachine) != 0) {
                if (FAILED(m_lastError)) {
                    text = AdapterMessage(m_lastError);
                    result = m_lastError;
                } else if (!m_remote.table)
                    text = L"Error trying to connect to server";
            } else
                text = L"Starting...";
        }
    }
    // Still empty means key 1, or key 0 with a live connection. The check runs with m_lock free,
    // since CheckStorages takes the lock itself and calls the remote side.
    if (text.empty()) {
        // A missing path or drive only changes the text and leaves the result S_OK; other failures
        // also return VUSK_E_STORAGE_CHECK.
        const HRESULT hr = CheckStorages(Self());
        if (SUCCEEDED(hr))
            text = std::wstring(L"Normal - ") + (local ? L"[local]" : L"");
        else if (hr == STG_E_PATHNOTFOUND || hr == static_cast<HRESULT>(0x8007000Fu))
            text = L"Vorn KQ cannot find one or more of your storages. Please verify that your assigned drives have "
                   L"not been renamed or disconnected.";
        else {
            text = AdapterMessage(VUSK_E_STORAGE_CHECK);
            result = VUSK_E_STORAGE_CHECK;
        }
    }
    // Failing to deliver the text outweighs the status found.
    const HRESULT hr = AdapterText(status, text);
    return FAILED(hr) ? hr : result;
}

STDMETHODIMP VUSKServerTableAdapter::SupportsMediaType(KQMediaType)
{
    return S_OK;
}

STDMETHODIMP VUSKServerTableAdapter::GetQualityDescriptor(KQMediaType type, GUID qid,
                                                          tagVUSKQualityDescriptor* quality)
{
    // Passes the address of the local copy, so a change the remote side makes to the id does not
    // reach the caller.
    return GetQualityDescriptor(type, &qid, quality);
}

wchar_t* VUSKServerTableAdapter::ListenerId()
{
    std::lock_guard guard(m_lock);
    return m_listenerId;
}

// Runs a call on a copy of the remote interfaces. The copy holds references, so a Disconnect from
// another thread cannot pull them away, and m_lock is free while the remote side works. Any
// failing code, whatever its cause, ends the connection through CallFailed.
template <class Call> HRESULT VUSKServerTableAdapter::CallRemote(Call call)
{
    Remote remote;
    HRESULT hr = TakeRemote(&remote);
    if (FAILED(hr))
        return hr;
    hr = call(remote);
    return FAILED(hr) ? CallFailed(hr) : hr;
}

// Initialised adapters use the standing connection. With runtime id 0 the table is fetched by name
// for this one call; a failure then neither disconnects nor schedules a retry.
template <class Call> HRESULT VUSKServerTableAdapter::CallServedTable(Call call)
{
    bool initialised;
    std::wstring name;
    {
        std::lock_guard guard(m_lock);
        initialised = m_rtid != 0;
        name = m_tableName;
    }
    if (!initialised) {
        platform::ComPtr<IVUSKTable2> table;
        const HRESULT hr = GetRemoteTable(name, IID_IVUSKTable2, table.put_void());
        return FAILED(hr) ? hr : call(table.get());
    }
    return CallRemote([&call](const Remote& remote) { return call(remote.table.get()); });
}

STDMETHODIMP VUSKServerTableAdapter::GetQualityDescriptor(KQMediaType type, GUID* qid,
                                                          tagVUSKQualityDescriptor* quality)
{
    if (!quality)
        return E_POINTER;
    return CallRemote([&](const Remote& remote) { return remote.inspector->GetQualityDescriptor(type, qid, quality); });
}

// All three interfaces must be present. Otherwise the stored error explains why, with
// VUSK_E_NOT_CONNECTED if there is none.
HRESULT VUSKServerTableAdapter::TakeRemote(Remote* remote)
{
    std::lock_guard guard(m_lock);
    if (!m_remote.table || !m_remote.inspector || !m_remote.manager)
        return FAILED(m_lastError) ? m_lastError : VUSK_E_NOT_CONNECTED;
    *remote = m_remote;
    return S_OK;
}

// Hands the original failure back after disconnecting, so the caller sees the cause and not the
// state that follows.
HRESULT VUSKServerTableAdapter::CallFailed(HRESULT hr)
{
    Disconnect(true);
    return hr;
}

STDMETHODIMP VUSKServerTableAdapter::GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors)
{
    if (!descriptors)
        return E_POINTER;
    *descriptors = {};
    return CallServedTable([descriptors](IVUSKTable2* table) { return table->GetStorageDescriptors(descriptors); });
}

STDMETHODIMP VUSKServerTableAdapter::GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors)
{
    if (!descriptors)
        return E_POINTER;
    *descriptors = {};
    return CallServedTable([descriptors](IVUSKTable2* table) { return table->GetStorageDescriptors2(descriptors); });
}

STDMETHODIMP VUSKServerTableAdapter::StorageScanning(long enable)
{
    return CallServedTable([enable](IVUSKTable2* table) { return table->StorageScanning(enable); });
}

STDMETHODIMP VUSKServerTableAdapter::Register(tagVUSKChannel* channel)
{
    if (!channel)
        return E_POINTER;
    return CallRemote([&](const Remote& remote) {
        // The flag is 1 for a specific channel and 0 for the null id. Revoke passes the same
        // listener id and interface, which is how the registration is matched.
        return remote.inspector->AddChannelListener(channel, channel->id != GUID_NULL ? 1 : 0, ListenerId(),
                                                    static_cast<IVUSKChannelListener*>(this));
    });
}

STDMETHODIMP VUSKServerTableAdapter::Revoke(tagVUSKChannel* channel)
{
    if (!channel)
        return E_POINTER;
    return CallRemote([&](const Remote& remote) {
        return remote.inspector->RemoveChannelListener(channel, ListenerId(), static_cast<IVUSKChannelListener*>(this));
    });
}

STDMETHODIMP VUSKServerTableAdapter::GetServer(REFIID iid, void** server)
{
    if (!server)
        return E_POINTER;
    *server = nullptr;
    platform::ComPtr<IClassFactory> factory;
    {
        std::lock_guard guard(m_lock);
        // The factory is referenced under the lock and used outside it, so a Disconnect in between
        // cannot destroy it during CreateInstance.
        factory = m_factory;
        if (!factory)
            return FAILED(m_lastError) ? m_lastError : VUSK_E_NOT_CONNECTED;
    }
    return factory->CreateInstance(nullptr, iid, server);
}

// Stores the name and reconnects at once. A null name leaves the text empty, which means this
// computer. The result is that of Reconnect, so S_FALSE says that no attempt was made.
STDMETHODIMP VUSKServerTableAdapter::SetMachineName(BSTR name)
{
    {
        std::lock_guard guard(m_lock);
        // At most fifteen characters fit a machine name; a longer one is cut.
        std::wmemset(m_machine, 0, 16);
        if (name)
            platform::CopyTextToField(name, m_machine, platform::FieldFit::Cut);
    }
    return Reconnect(true);
}

// Gives the stored text unchanged: empty for this computer, where GetName would put in the
// computer's name.
STDMETHODIMP VUSKServerTableAdapter::GetMachineName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    return AdapterText(name, m_machine);
}

// ---- Inspector --------------------------------------------------------------

STDMETHODIMP VUSKServerTableAdapter::AddChannelListener(tagVUSKChannel*, long, LPWSTR, IVUSKChannelListener*)
{
    // Channel listeners register with a table; this adapter only receives events and passes them
    // to the local manager.
    return E_NOTIMPL;
}

STDMETHODIMP VUSKServerTableAdapter::RemoveChannelListener(tagVUSKChannel*, LPWSTR, IVUSKChannelListener*)
{
    return E_NOTIMPL;
}

// Comes after the connection test, so an unconnected adapter reports its error even when the depth
// is used up. The S_FALSE for that case leaves the results as the callers cleared them.
HRESULT VUSKServerTableAdapter::RemoteLookup(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                                             tagVUSKLookupResult* results)
{
    Remote remote;
    HRESULT hr = TakeRemote(&remote);
    if (FAILED(hr))
        return hr;
    // Each table passed on takes one hop; none is left at depth 1 (or 0), so
    // tables that mirror each other stop.
    if (criteria->depth <= 1)
        return S_FALSE;
    // Works on a copy, so the caller can use the same criteria for further adapters. A depth of 3
    // goes out as 2; the next table passes it on as 1, and there it stops.
    tagVUSKLookupCriteria fewer = *criteria;
    --fewer.depth;
    if (count == 1)
        hr = remote.inspector->Lookup(channels, &fewer, results);
    else
        hr = remote.inspector->Lookup2(&fewer, count, channels, results);
    return FAILED(hr) ? CallFailed(hr) : hr;
}

STDMETHODIMP VUSKServerTableAdapter::Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria,
                                            tagVUSKLookupResult* result)
{
    if (!result)
        return E_POINTER;
    *result = {};
    if (!channel || !criteria)
        return E_POINTER;
    // Refused here, before anything goes to the remote side.
    if (IsEveryChannel(channel->id))
        return E_INVALIDARG;
    return RemoteLookup(criteria, 1, channel, result);
}

STDMETHODIMP VUSKServerTableAdapter::Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                                             tagVUSKLookupResult* results)
{
    // An empty request succeeds before the pointers are looked at, so they may be null then.
    if (count == 0)
        return S_OK;
    if (!channels || !results || !criteria)
        return E_POINTER;
    // Zeroed so that each result can be released even if the remote side fills only some of them.
    std::memset(results, 0, sizeof(tagVUSKLookupResult) * count);
    return RemoteLookup(criteria, count, channels, results);
}

// ---- Listeners ----------------------------------------------------------------

STDMETHODIMP VUSKServerTableAdapter::DataSourceAdded(const tagVUSKChannelEvent& event)
{
    // All four single notices end up in ChannelEvents as a batch of one; the cast is needed
    // because that method takes a non-const pointer.
    return ChannelEvents(1, const_cast<tagVUSKChannelEvent*>(&event));
}

STDMETHODIMP VUSKServerTableAdapter::DataSourceRemoved(const tagVUSKChannelEvent& event)
{
    return ChannelEvents(1, const_cast<tagVUSKChannelEvent*>(&event));
}

STDMETHODIMP VUSKServerTableAdapter::DataSourceUpdated(const tagVUSKChannelEvent& event)
{
    return ChannelEvents(1, const_cast<tagVUSKChannelEvent*>(&event));
}

STDMETHODIMP VUSKServerTableAdapter::ChannelReset(const tagVUSKChannelEvent& event)
{
    return ChannelEvents(1, const_cast<tagVUSKChannelEvent*>(&event));
}

// Passes the events to the local manager together with this adapter's runtime id, which tells the
// manager where they came from. Before Init and after Term there is no manager and the call fails.
STDMETHODIMP VUSKServerTableAdapter::ChannelEvents(ULONG count, tagVUSKChannelEvent* events)
{
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    ULONG rtid;
    {
        std::lock_guard guard(m_lock);
        manager = m_localManager;
        rtid = m_rtid;
    }
    if (!manager)
        return E_UNEXPECTED;
    // The manager is called with m_lock free, so it may call back into this adapter. A null array
    // counts as no events.
    for (ULONG i = 0; i < count && events; ++i)
        manager->ProcessChannelEvent(rtid, &events[i]);
    return S_OK;
}

// A change among the remote table's adapters shows up locally as an update of this adapter,
// because the local table knows only this one. Without a local manager there is nobody to tell and
// the call succeeds.
STDMETHODIMP VUSKServerTableAdapter::TableAdapterAdded(tagVUSKTableAdapterEvent* event)
{
    if (event)
        CheckStorages(event->padapter);
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    {
        std::lock_guard guard(m_lock);
        manager = m_localManager;
    }
    return manager ? manager->FireTableAdapterUpdated(Self(), 0) : S_OK;
}

STDMETHODIMP VUSKServerTableAdapter::TableAdapterUpdated(tagVUSKTableAdapterEvent* event)
{
    // An event without an adapter leads to a check of this adapter's own storages.
    CheckStorages(event && event->padapter ? event->padapter : Self());
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    {
        std::lock_guard guard(m_lock);
        manager = m_localManager;
    }
    return manager ? manager->FireTableAdapterUpdated(Self(), 0) : S_OK;
}

STDMETHODIMP VUSKServerTableAdapter::TableAdapterRemoved(tagVUSKTableAdapterEvent*)
{
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    {
        std::lock_guard guard(m_lock);
        manager = m_localManager;
    }
    return manager ? manager->FireTableAdapterUpdated(Self(), 0) : S_OK;
}

// ---- Connection --------------------------------------------------------------

HRESULT VUSKServerTableAdapter::LastError()
{
    std::lock_guard guard(m_lock);
    return m_lastError;
}

// The permission test comes first: a machine that is not listed gives VUSK_E_MACHINE_NOT_ALLOWED,
// a listed one other than this computer VUSK_E_HOST_NOT_FOUND. Only this computer gets a factory.
HRESULT VUSKServerTableAdapter::RegisterServerFactory(const std::wstring& machine,
                                                      platform::ComPtr<IClassFactory>* factory)
{
    if (!IsServerMachineAllowed(machine))
        return VUSK_E_MACHINE_NOT_ALLOWED;
    if (!IsThisComputer(machine))
        return VUSK_E_HOST_NOT_FOUND;
    // The server's class object is this module's own, as the registry would give it.
    return GetModuleClassObject(CLSID_VUSKServer, IID_IClassFactory, factory->put_void());
}

// Fetches a table by name, through the stored factory if there is one and otherwise through
// VUSKGetServer. It can block for several seconds, so it must not be called with m_lock held.
HRESULT VUSKServerTableAdapter::GetRemoteTable(const std::wstring& name, REFIID iid, void** out)
{
    *out = nullptr;
    platform::ComPtr<IClassFactory> factory;
    std::wstring machine;
    {
        std::lock_guard guard(m_lock);
        factory = m_factory;
        machine = m_machine;
    }
    platform::ComPtr<IVUSKServer> server;
    HRESULT hr;
    if (factory)
        hr = factory->CreateInstance(nullptr, IID_IVUSKServer, server.put_void());
    else if (machine != kNoMachine)
        hr = VUSKGetServer(machine.c_str(), IID_IVUSKServer, server.put_void());
    else
        return E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    BSTR text = SysAllocString(name.c_str());
    if (!text)
        return E_OUTOFMEMORY;
    // Ten attempts with up to nine waits between them, so about nine seconds at 1000 ms each. The
    // last failure is returned, also when a stop ends the loop early.
    for (int attempt = 0; attempt < 10; ++attempt) {
        hr = server->GetVUSKTable(text, iid, out);
        if (SUCCEEDED(hr) || attempt == 9)
            break;
        // The reconnect stop cuts the waiting short.
        HANDLE stop = nullptr;
        {
            ReconnectState& state = Reconnects();
            std::lock_guard guard(state.lock);
            // Waits on a handle of its own, since StopTryAgainThread may close the shared one in
            // the meantime.
            stop = state.stop;
            if (stop)
                DuplicateHandleRef(stop);
        }
        if (stop) {
            const bool stopped = WaitForSingleObject(stop, RemoteRetryWait()) == WAIT_OBJECT_0;
            CloseHandle(stop);
            if (stopped)
                break;
        } else
            Sleep(RemoteRetryWait());
    }
    SysFreeString(text);
    return hr;
}

// Rebuilds the connection from scratch. S_FALSE means that there was nothing to do: no local
// manager yet, or no machine chosen. With notify set the local table's listeners are told, after a
// failed attempt too, so that they can show the new status.
HRESULT VUSKServerTableAdapter::Reconnect(bool notify)
{
    platform::ComPtr<IVUSKTableAdapterManager> localManager;
    platform::ComPtr<IVUSKTable2> localTable;
    ULONG rtid;
    std::wstring machine, tableName;
    {
        std::lock_guard guard(m_lock);
        // Clears the old error even when no attempt follows; a failure further down stores a new
        // one.
        m_lastError = S_OK;
        if (!m_localManager || std::wcscmp(m_machine, kNoMachine) == 0)
            return S_FALSE;
        localManager = m_localManager;
        localTable = m_localTable;
        rtid = m_rtid;
        machine = m_machine;
        tableName = m_tableName;
    }
    tagVUSKChannel every{VUSK_ALL_CHANNELS, static_cast<KQMediaType>(0xFFFFFFFFu)};
    // Removes what this adapter reported earlier from the local table, so that entries of the
    // previous server do not remain beside the new ones.
    HRESULT hr = localManager->ClearChannelOfAdapter(&every, rtid);
    if (FAILED(hr))
        return hr;

    Disconnect(false);
    // The connection is made outside the adapter's lock: the remote side may
    // call this adapter back while it is being registered.
    platform::ComPtr<IClassFactory> factory;
    Remote remote;
    hr = RegisterServerFactory(machine, &factory);
    if (SUCCEEDED(hr)) {
        std::lock_guard guard(m_lock);
        // Stored before the table is fetched, because GetRemoteTable reads the factory from the
        // member.
        m_factory = factory;
    }
    if (SUCCEEDED(hr))
        hr = GetRemoteTable(tableName, IID_IVUSKTable2, remote.table.put_void());
    if (SUCCEEDED(hr)) {
        platform::ComPtr<IUnknown> remoteIdentity, localIdentity;
        remote.table->QueryInterface(IID_IUnknown, remoteIdentity.put_void());
        if (localTable)
            localTable->QueryInterface(IID_IUnknown, localIdentity.put_void());
        // Compares IUnknown pointers, the only ones COM guarantees to be equal for one object. An
        // adapter linked to its own table would pass lookups and events round in a circle.
        if (remoteIdentity.get() == localIdentity.get())
            hr = VUSK_E_OWN_TABLE;
    }
    if (SUCCEEDED(hr))
        hr = remote.table->QueryInterface(IID_IVUSKTableInspector2, remote.inspector.put_void());
    if (SUCCEEDED(hr))
        hr = remote.table->QueryInterface(IID_IVUSKTableAdapterManager, remote.manager.put_void());
    // Comes last, so no later step can fail and leave the listener registered at the remote side.
    if (SUCCEEDED(hr))
        hr = remote.manager->AddTableAdapterListener(static_cast<IVUSKTableAdapterListener*>(this));
    {
        std::lock_guard guard(m_lock);
        if (SUCCEEDED(hr)) {
            m_remote = remote;
            // Tells Disconnect that there is a registration to undo.
            m_listening = true;
            m_lastError = S_OK;
        } else {
            // Without a connection GetServer must not hand out servers; it then returns the error
            // stored here.
            m_factory.reset();
            m_lastError = hr;
        }
    }
    if (notify)
        localManager->FireTableAdapterUpdated(Self(), 1);
    return hr;
}

// Takes the connection apart and, if asked, queues the adapter for a retry. Calling it without a
// connection is harmless.
void VUSKServerTableAdapter::Disconnect(bool reconnect)
{
    Remote remote;
    bool listening;
    wchar_t* id;
    {
        std::lock_guard guard(m_lock);
        // Moving the interfaces out under the lock means that of two simultaneous calls only one
        // finds them, so nothing is unregistered twice. The remote calls follow with the lock
        // free.
        remote = std::move(m_remote);
        m_remote = {};
        m_factory.reset();
        listening = m_listening;
        m_listening = false;
        id = m_listenerId;
    }
    if (remote.manager && listening)
        remote.manager->RemoveTableAdapterListener(static_cast<IVUSKTableAdapterListener*>(this));
    if (remote.inspector && id) {
        // Names all channels at once, so the adapter needs no list of those that Register was
        // called for.
        tagVUSKChannel every{VUSK_ALL_CHANNELS, KQ_MT_NONE};
        remote.inspector->RemoveChannelListener(&every, id, static_cast<IVUSKChannelListener*>(this));
    }
    if (reconnect)
        ScheduleReconnect();
}

// Does nothing for a terminated adapter. The thread is started with the first adapter that needs
// it and then serves all of them.
void VUSKServerTableAdapter::ScheduleReconnect()
{
    {
        std::lock_guard guard(m_lock);
        if (m_rtid == 0)
            return;
        // Also what qualifies the adapter for a retry, because the thread skips adapters whose
        // last error is not a failure.
        m_lastError = VUSK_E_NOT_CONNECTED;
    }
    ReconnectState& state = Reconnects();
    std::lock_guard guard(state.lock);
    // The set ignores duplicates, so several failing calls in a row queue the adapter once.
    state.waiting.insert(this);
    if (!state.stop) {
        // Manual reset: once set, the event stays set and ends both the thread's wait and any
        // waits in GetRemoteTable.
        state.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        state.thread = KQCreateThread(&ReconnectThread, nullptr, KQ_THREAD_SIZE_MEDIUM, 0, static_cast<DWORD_PTR>(-1));
    }
}

// Wakes once per interval, takes over the whole waiting set and tries each adapter, then puts back
// those that failed. It ends when the stop event is set.
unsigned VUSKServerTableAdapter::ReconnectThread(void*)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ReconnectState& state = Reconnects();
    HANDLE stop;
    DWORD interval;
    {
        std::lock_guard guard(state.lock);
        stop = state.stop;
        DuplicateHandleRef(stop);
        // Read once, so a later SetReconnectInterval does not change the rounds of a thread
        // already running.
        interval = state.interval;
    }
    while (WaitForSingleObject(stop, interval) == WAIT_TIMEOUT) {
        // Each adapter is held while it is tried: Term may run meanwhile.
        std::vector<platform::ComPtr<VUSKServerTableAdapter>> taken;
        {
            std::lock_guard guard(state.lock);
            for (auto* adapter : state.waiting)
                taken.emplace_back(adapter);
            // Emptied before the attempts, so an adapter queued while they run is kept for the
            // next round.
            state.waiting.clear();
        }
        std::vector<platform::ComPtr<VUSKServerTableAdapter>> kept;
        for (auto& adapter : taken) {
            // No error any more means that the adapter was reconnected or reset by another path
            // since it was queued.
            if (!FAILED(adapter->LastError()))
                continue;
            // Checked before each adapter because one attempt can take seconds.
            if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
                break;
            // S_FALSE is not a failure, so an adapter terminated in the meantime drops out here.
            if (FAILED(adapter->Reconnect(true)))
                kept.push_back(adapter);
        }
        for (auto& adapter : kept) {
            {
                std::lock_guard guard(adapter->m_lock);
                // Term may have run during the attempt; putting the adapter back would leave a
                // pointer in the set that nobody removes.
                if (adapter->m_rtid == 0)
                    continue;
                // Needed because Reconnect can fail at clearing the channels with the last error
                // still S_OK, and the next round would then skip the adapter.
                adapter->m_lastError = VUSK_E_NOT_CONNECTED;
            }
            std::lock_guard guard(state.lock);
            state.waiting.insert(adapter.get());
        }
    }
    CloseHandle(stop);
    CoUninitialize();
    return 0;
}

// Without wait it only signals the stop, and the handles stay for a later call with wait. With
// wait it also takes the handles out, waits for the thread and empties the set.
void VUSKServerTableAdapter::StopTryAgainThread(bool wait)
{
    ReconnectState& state = Reconnects();
    HANDLE thread = nullptr, stop = nullptr;
    {
        std::lock_guard guard(state.lock);
        if (!state.stop)
            return;
        SetEvent(state.stop);
        if (!wait)
            return;
        thread = state.thread;
        stop = state.stop;
        // With both handles null, the next ScheduleReconnect creates a new event and thread.
        state.thread = nullptr;
        state.stop = nullptr;
    }
    if (thread) {
        // Waits with the lock free, because the thread needs it to finish its round. The time
        // limit bounds the wait, and the thread has its own event handle, so closing this one does
        // not disturb it.
        WaitForSingleObject(thread, kReconnectStopWaitMs);
        CloseHandle(thread);
    }
    CloseHandle(stop);
    std::lock_guard guard(state.lock);
    state.waiting.clear();
}

// Applies to the next thread that starts and at once to the waits in GetRemoteTable, where values
// above 1000 make no difference.
void VUSKServerTableAdapter::SetReconnectInterval(DWORD milliseconds)
{
    ReconnectState& state = Reconnects();
    std::lock_guard guard(state.lock);
    state.interval = milliseconds;
}

// Returns the first failure found among the adapter's storages; a null adapter passes. For this
// adapter itself the adapters of the remote table are asked for their status as well.
HRESULT VUSKServerTableAdapter::CheckStorages(IVUSKTableAdapter* adapter)
{
    if (!adapter)
        return S_OK;
    tagVUSKStorageDescriptorArray descriptors{};
    HRESULT hr = adapter->GetStorageDescriptors(&descriptors);
    if (FAILED(hr))
        return hr;
    if (adapter == Self()) {
        platform::ComPtr<IVUSKTableAdapterManager> manager;
        bool initialised;
        std::wstring name;
        {
            std::lock_guard guard(m_lock);
            manager = m_remote.manager;
            initialised = m_rtid != 0;
            name = m_tableName;
        }
        // An uninitialised adapter has no standing connection, so the manager is fetched for this
        // check only.
        if (!initialised)
            hr = GetRemoteTable(name, IID_IVUSKTableAdapterManager, manager.put_void());
        else if (!manager)
            hr = VUSK_E_NOT_CONNECTED;
        ULONG count = 0;
        if (SUCCEEDED(hr))
            hr = manager->GetAdapterCount(&count);
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
            platform::ComPtr<IVUSKTableAdapter> remoteAdapter;
            GUID iid = IID_IVUSKTableAdapter;
            hr = manager->GetAdapterAt(i, &iid, remoteAdapter.put_void());
            BSTR status = nullptr;
            if (SUCCEEDED(hr))
                hr = remoteAdapter->GetStatus(0, &status);
            // Only the result code counts; the text is freed unread, and it may be null if the
            // call failed.
            SysFreeString(status);
        }
    }
    // Skipped entirely after a failure above; a missing root is checked as an empty path.
    for (uint32_t i = 0; i < descriptors.count && SUCCEEDED(hr); ++i) {
        const tagVUSKStorageDescriptor& d = descriptors.pstgdesc[i];
        wchar_t local[260] = {}, unc[260] = {};
        bool accessible = false, readOnly = false;
        hr = VUSKValidateRoot(d.type, d.root ? d.root : L"", local, unc, 260, accessible, readOnly, true);
    }
    // Reached on every path after the descriptors were obtained, whatever the checks gave.
    VUSKReleaseStorageDescriptorArray(descriptors);
    return hr;
}

// Accepts an outer object for aggregation, unlike CreateVUSKServer, which refuses one.
HRESULT CreateServerTableAdapter(IUnknown* outer, REFIID iid, void** out)
{
    return CreateAggregatable<VUSKServerTableAdapter>(outer, iid, out);
}

} // namespace vusk

