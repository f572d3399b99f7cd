// The indexing-service adapter against tables served in this process: it
// mirrors a served table, refuses its own, stops lookups at their depth,
// reconnects when the served table comes back, and reaches no other host.
#include "adapter_fixture.h"

#include <corbel/registry_keys.h>
#include <corbel/stream_helper.h>
#include <platform/env.h>

#include <tovaline_testing/registry_values.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace vusk_adapter_test;

namespace {

// The served data source and the lookups use this one channel, so a lookup that finds nothing was
// stopped by something other than the channel.
constexpr tagVUSKChannel kVideo = {{0x5001, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}}, KQ_MT_IMAGE};

// Builds the saved form of an adapter's settings, so that a test can create one already pointed at
// a table. The machine name comes before the table name, and the reader depends on that order.
platform::ComPtr<IStream> SvadChunk(const std::wstring& machine, const std::wstring& table)
{
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    CKQStreamHelper out(stream.get());
    out.ChunkWriteOpen(0x53564144, 0x30313030);
    out.PutTString(machine.c_str());
    out.PutTString(table.c_str());
    out.ChunkWriteClose();
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, so the stream is rewound for the reader to find the
    // chunk.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Takes over the string and frees it, so the caller must not use it again. Null becomes an empty
// string.
std::wstring TextOf(BSTR text)
{
    std::wstring copy = text ? text : L"";
    SysFreeString(text);
    return copy;
}

// A served table whose adapter manager, when an adapter registers with it,
// calls that adapter back from another thread first, as a remote side may.
class CallingBackTable final : public IVUSKTableAdapterManager {
public:
    // Makes the real table as an inner object with this one as its outer. Asking for the manager
    // face adds a reference here, taking m_refs from 1 to 2, and the Release brings it back to 1.
    // Without that the object would hold itself alive for good.
    HRESULT Init()
    {
        HRESULT hr = vusk::VUSKTable::Create(this, IID_IUnknown, m_inner.put_void());
        if (SUCCEEDED(hr))
            hr = m_inner->QueryInterface(IID_IVUSKTableAdapterManager, reinterpret_cast<void**>(&m_manager));
        if (SUCCEEDED(hr))
            Release(); // the inner face holds the outer object; it must not keep it alive
        platform::ComPtr<IVUSKTable3> table;
        if (SUCCEEDED(hr))
            hr = QueryInterface(IID_IVUSKTable3, table.put_void());
        return SUCCEEDED(hr) ? table->Init(0) : hr;
    }
    // The manager face has to be this object's own. If it came from the inner table, adapters
    // would register there directly and the call back would never happen. Other faces are passed
    // on to the inner table.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IVUSKTableAdapterManager) {
            *out = static_cast<IVUSKTableAdapterManager*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // At zero the count is put back to 1 before the inner object goes. A paired AddRef and Release
    // during that step then moves it from 1 to 2 and back, and can't start a second delete. The
    // result is kept in a local because the members are gone by the return.
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0) {
            m_refs = 1; // the inner object releases its faces through this one
            m_inner.reset();
            delete this;
        }
        return left;
    }
    // This and the other plain forwards hand the call to the inner table unchanged. Only the
    // listener registration below adds behaviour.
    STDMETHODIMP CreateAdapter(ULONG i, GUID* c, IStream* s, ULONG* r) override
    {
        return m_manager->CreateAdapter(i, c, s, r);
    }
    STDMETHODIMP RemoveAdapter(ULONG r) override { return m_manager->RemoveAdapter(r); }
    STDMETHODIMP GetAdapter(ULONG r, GUID* i, void** o) override { return m_manager->GetAdapter(r, i, o); }
    STDMETHODIMP GetAdapterCount(ULONG* c) override { return m_manager->GetAdapterCount(c); }
    STDMETHODIMP GetAdapterAt(ULONG x, GUID* i, void** o) override { return m_manager->GetAdapterAt(x, i, o); }
    STDMETHODIMP ClearChannelOfAdapter(tagVUSKChannel* c, ULONG r) override
    {
        return m_manager->ClearChannelOfAdapter(c, r);
    }
    // Calls the registering adapter from a second thread and waits for the answer before passing
    // the registration on. An adapter that keeps its lock while it registers would block that
    // thread in GetName, the wait would run out, and calledBack would stay false.
    STDMETHODIMP AddTableAdapterListener(IVUSKTableAdapterListener* listener) override
    {
        platform::ComPtr<IVUSKTableAdapter> adapter;
        listener->QueryInterface(IID_IVUSKTableAdapter, adapter.put_void());
        if (adapter) {
            // Detached, so a caller holding its own lock fails this check instead of hanging it.
            auto answered = std::make_shared<std::promise<void>>();
            std::future<void> done = answered->get_future();
            // The thread may outlive this call when the wait runs out. It therefore holds its own
            // reference to the adapter and a share of the promise instead of referring to locals.
            std::thread([adapter, answered] {
                BSTR name = nullptr;
                adapter->GetName(&name);
                SysFreeString(name);
                answered->set_value();
            }).detach();
            calledBack = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
        // The registration goes ahead whether or not the call back was answered, so a failure
        // shows in the test's check and not as a broken connection.
        return m_manager->AddTableAdapterListener(listener);
    }
    STDMETHODIMP RemoveTableAdapterListener(IVUSKTableAdapterListener* l) override
    {
        return m_manager->RemoveTableAdapterListener(l);
    }
    STDMETHODIMP FireTableAdapterUpdated(IVUSKTableAdapter* a, long r) override
    {
        return m_manager->FireTableAdapterUpdated(a, r);
    }
    STDMETHODIMP ProcessChannelEvent(ULONG r, tagVUSKChannelEvent* e) override
    {
        return m_manager->ProcessChannelEvent(r, e);
    }

    std::atomic<bool> calledBack{false};

private:
    // Private, so the object can only live on the heap and end through Release.
    ~CallingBackTable() = default;
    // Starts at 1 for the creator, which has to give that reference back.
    std::atomic<ULONG> m_refs{1};
    platform::ComPtr<IUnknown> m_inner;
    // Borrowed: its reference was given back in Init, so it is valid only as long as m_inner is
    // held.
    IVUSKTableAdapterManager* m_manager = nullptr;
};

class ServerAdapter : public AdapterTest {
protected:
    void TearDown() override
    {
        // Serving null under a name withdraws it. Without this a table served by one test could be
        // found by the next one under the same name.
        vusk::VUSKServeTable(L"served", nullptr);
        vusk::VUSKServeTable(L"self", nullptr);
        AdapterTest::TearDown();
    }

    // A served table with one data source on kVideo from an adapter of its own.
    platform::ComPtr<IVUSKTable3> ServedTable()
    {
        auto served = NewTable();
        ULONG rtid = 0;
        auto fake = AddAdapter<IVUSKTableAdapter>(served.get(), kAdapterClass, IID_IVUSKTableAdapter, nullptr, &rtid);
        // Its storage is a folder of this machine.
        static_cast<FakeAdapter*>(fake.get())->name = Media();
        Source source(L"remote_clip", 0, 250);
        tagVUSKChannel channel = kVideo;
        tagVUSKQualityDescriptor quality = Qualities::Descriptor(KQ_MT_IMAGE, 25);
        EXPECT_EQ(served->AddDataSource(rtid, &channel, source.get(), &quality), S_OK);
        // The table is served last, with its data source already in place, so an adapter that
        // connects at once finds it.
        vusk::VUSKServeTable(L"served", served.get());
        return served;
    }

    // Creates the adapter from saved settings and adds it to the table. An empty machine name
    // means this computer, which the status text shows as [local].
    platform::ComPtr<IVUSKServerTableAdapter> Mirror(IVUSKTable3* table, const std::wstring& name,
                                                     const std::wstring& machine = L"")
    {
        ULONG rtid = 0;
        return AddAdapter<IVUSKServerTableAdapter>(table, CLSID_VUSKServerTableAdapter, IID_IVUSKServerTableAdapter,
                                                   SvadChunk(machine, name).get(), &rtid);
    }

    // The caller gets the text and, if wanted, the result code. A call that sets no text gives an
    // empty string, so failures can be checked the same way.
    static std::wstring Status(IVUSKTableAdapter* adapter, ULONG key, HRESULT* hr = nullptr)
    {
        BSTR text = nullptr;
        const HRESULT result = adapter->GetStatus(key, &text);
        if (hr)
            *hr = result;
        return TextOf(text);
    }

    // Looks up kVideo through the adapter's own inspector and not through the local table, so the
    // result is the adapter's alone. The count is copied out before the result is released,
    // because the release may clear it.
    static HRESULT LookupDepth(IVUSKServerTableAdapter* adapter, uint32_t depth, size_t* found)
    {
        platform::ComPtr<IVUSKTableInspector> inspector;
        EXPECT_EQ(adapter->QueryInterface(IID_IVUSKTableInspector, inspector.put_void()), S_OK);
        tagVUSKChannel channel = kVideo;
        tagVUSKLookupCriteria criteria{0, 100, 0, depth, {}};
        tagVUSKLookupResult result{};
        const HRESULT hr = inspector->Lookup(&channel, &criteria, &result);
        *found = result.adsrc.count;
        VUSKReleaseLookupResult(result);
        return hr;
    }
};

TEST_F(ServerAdapter, MirrorsTheServedTableAndAnswersLookupsWithinTheirDepth)
{
    auto served = ServedTable();
    auto local = NewTable();
    auto adapter = Mirror(local.get(), L"served");
    ASSERT_TRUE(adapter);
    EXPECT_EQ(Status(adapter.get(), 1), L"Normal - [local]");
    // A served adapter whose status fails, or a storage that cannot be reached, fails the check.
    platform::ComPtr<IVUSKTableAdapterManager> servedManager;
    served->QueryInterface(IID_IVUSKTableAdapterManager, servedManager.put_void());
    platform::ComPtr<IVUSKTableAdapter> first;
    GUID iid = IID_IVUSKTableAdapter;
    // Index 0 is the fake added in ServedTable, the only adapter that was put there, and that is
    // what makes the cast below valid.
    ASSERT_EQ(servedManager->GetAdapterAt(0, &iid, first.put_void()), S_OK);
    auto* fake = static_cast<FakeAdapter*>(first.get());
    fake->failStatus = true;
    HRESULT hr = S_OK;
    EXPECT_EQ(Status(adapter.get(), 1, &hr), L"One or more storages of the media indexing service cannot be reached.");
    EXPECT_EQ(hr, vusk::VUSK_E_STORAGE_CHECK);
    fake->failStatus = false;
    fake->name = L"/proc/no-such/storage";
    // A missing folder gives a different message from a failed status. Only its first 40
    // characters are compared, so the rest of the wording is left open.
    EXPECT_EQ(Status(adapter.get(), 1, &hr).substr(0, 40), L"Vorn KQ cannot find one or more of your ");
    // The fake is set right again before the lookups, so that they run against a healthy served
    // table.
    fake->name = Media();

    // Starts at 9 so that the zero expected next must have been written by the lookup. Depths 0
    // and 1 end with S_FALSE before the served source is reached, and depth 2 is the least that
    // finds it.
    size_t found = 9;
    EXPECT_EQ(LookupDepth(adapter.get(), 0, &found), S_FALSE);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(LookupDepth(adapter.get(), 1, &found), S_FALSE);
    EXPECT_EQ(LookupDepth(adapter.get(), 2, &found), S_OK);
    EXPECT_EQ(found, 1u);

    // A listener of the local table hears the served table's data source.
    // Held by reference count: the table may let go of it after the test's frame.
    auto* listener = new Listener;
    platform::ComPtr<IVUSKTableInspector> inspector;
    ASSERT_EQ(local->QueryInterface(IID_IVUSKTableInspector, inspector.put_void()), S_OK);
    tagVUSKChannel channel = kVideo;
    wchar_t id[] = L"listener";
    ASSERT_EQ(inspector->AddChannelListener(&channel, 1, id, listener), S_OK);
    bool heard = false;
    // The clip may come with others or in a later group, so each name received is checked and one
    // match is enough.
    for (const auto& h : listener->WaitFor(1))
        for (const auto& name : h.names)
            heard = heard || Folded(name) == L"remote_clip";
    EXPECT_TRUE(heard);
    inspector->RemoveChannelListener(&channel, id, listener);

    // Every-channel and no-channel lookups are refused.
    platform::ComPtr<IVUSKTableInspector> own;
    ASSERT_EQ(adapter->QueryInterface(IID_IVUSKTableInspector, own.put_void()), S_OK);
    tagVUSKChannel every{VUSK_ALL_CHANNELS, KQ_MT_IMAGE};
    // Depth 3 is more than the 2 that was enough above, so the refusal comes from the channel and
    // not from the depth.
    tagVUSKLookupCriteria criteria{0, 100, 0, 3, {}};
    tagVUSKLookupResult result{};
    EXPECT_EQ(own->Lookup(&every, &criteria, &result), E_INVALIDARG);
    listener->Release();
}

TEST_F(ServerAdapter, ItsOwnTableIsRefused)
{
    auto local = NewTable();
    // The same table is both served and mirrored. An adapter that accepted it would pass lookups
    // back to the table that they came from.
    vusk::VUSKServeTable(L"self", local.get());
    auto adapter = Mirror(local.get(), L"self");
    HRESULT hr = S_OK;
    Status(adapter.get(), 0, &hr);
    EXPECT_EQ(hr, vusk::VUSK_E_OWN_TABLE);
    size_t found = 0;
    // A generous depth of 5 still gives the own-table error and not S_FALSE, so the refusal
    // doesn't depend on running out of depth.
    EXPECT_EQ(LookupDepth(adapter.get(), 5, &found), vusk::VUSK_E_OWN_TABLE);
}

TEST_F(ServerAdapter, ReconnectsWhenTheServedTableComesBack)
{
    // Set through the class and not on one adapter, so it is done before the adapter exists.
    vusk::VUSKServerTableAdapter::SetReconnectInterval(20);
    auto served = ServedTable();
    auto local = NewTable();
    auto adapter = Mirror(local.get(), L"served");
    HRESULT hr = E_FAIL;
    Status(adapter.get(), 0, &hr);
    ASSERT_EQ(hr, S_OK);

    // The service stops serving; the next remote failure disconnects.
    vusk::VUSKServeTable(L"served", nullptr);
    tagVUSKQualityDescriptor quality{};
    // Withdrawing the table isn't noticed by itself. This request for an unknown id has to go to
    // the served side, and its failure is what marks the adapter as disconnected.
    EXPECT_TRUE(FAILED(adapter->GetQualityDescriptor(KQ_MT_IMAGE, GUID{0xDEAD, 0, 0, {}}, &quality)));
    Status(adapter.get(), 0, &hr);
    EXPECT_EQ(hr, vusk::VUSK_E_NOT_CONNECTED);
    size_t found = 0;
    // While disconnected a lookup reports the lost connection, so a caller can tell it from an
    // empty result.
    EXPECT_EQ(LookupDepth(adapter.get(), 3, &found), vusk::VUSK_E_NOT_CONNECTED);

    vusk::VUSKServeTable(L"served", served.get());
    // The reconnect thread brings the connection back and the table registers again.
    EXPECT_TRUE(Eventually([&] { return LookupDepth(adapter.get(), 3, &found) == S_OK; }));
    EXPECT_EQ(found, 1u);
    Status(adapter.get(), 0, &hr);
    EXPECT_EQ(hr, S_OK);
}

TEST_F(ServerAdapter, AnAdapterTerminatedWhileWaitingToReconnectIsNotRetried)
{
    vusk::VUSKServerTableAdapter::SetReconnectInterval(20);
    auto served = ServedTable();
    auto local = NewTable();
    ULONG goneRtid = 0;
    // Added directly and not through Mirror, because the test needs the id that the table gave it
    // in order to remove it.
    auto gone = AddAdapter<IVUSKServerTableAdapter>(local.get(), CLSID_VUSKServerTableAdapter,
                                                    IID_IVUSKServerTableAdapter, SvadChunk(L"", L"served").get(),
                                                    &goneRtid);
    auto kept = Mirror(local.get(), L"served");
    ASSERT_TRUE(gone && kept);
    vusk::VUSKServeTable(L"served", nullptr);
    tagVUSKQualityDescriptor quality{};
    HRESULT hr = S_OK;
    // Both must have failed a remote call and be waiting before one is removed, or the removal
    // wouldn't happen during the wait.
    for (IVUSKServerTableAdapter* adapter : {gone.get(), kept.get()}) {
        EXPECT_TRUE(FAILED(adapter->GetQualityDescriptor(KQ_MT_IMAGE, GUID{0xDEAD, 0, 0, {}}, &quality)));
        Status(adapter, 0, &hr);
        EXPECT_EQ(hr, vusk::VUSK_E_NOT_CONNECTED);
    }
    // The first goes away, its last reference with it, while both wait.
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    ASSERT_EQ(local->QueryInterface(IID_IVUSKTableAdapterManager, manager.put_void()), S_OK);
    ASSERT_EQ(manager->RemoveAdapter(goneRtid), S_OK);
    // Drops the test's reference after the table's, and before the served table returns, so the
    // adapter is gone by the time a reconnect can succeed.
    gone.reset();
    vusk::VUSKServeTable(L"served", served.get());
    // Once the other one is back the thread has been through the set that the first has left.
    size_t found = 0;
    EXPECT_TRUE(Eventually([&] { return LookupDepth(kept.get(), 3, &found) == S_OK; }));
    ULONG count = 0;
    ASSERT_EQ(manager->GetAdapterCount(&count), S_OK);
    // Only the kept adapter may be registered. One that was retried after its removal could
    // register again and make this two.
    EXPECT_EQ(count, 1u);
}

TEST_F(ServerAdapter, TheServedSideMayCallTheAdapterBackWhileItConnects)
{
    auto* served = new CallingBackTable;
    ASSERT_EQ(served->Init(), S_OK);
    vusk::VUSKServeTable(L"served", static_cast<IVUSKTableAdapterManager*>(served));
    auto local = NewTable();
    auto adapter = Mirror(local.get(), L"served");
    ASSERT_TRUE(adapter);
    // False here means that the call back got no answer within ten seconds, so the adapter was
    // holding a lock while it registered.
    EXPECT_TRUE(served->calledBack);
    HRESULT hr = E_FAIL;
    Status(adapter.get(), 0, &hr);
    EXPECT_EQ(hr, S_OK);
    // The adapter is ended first, then the name is withdrawn, and the creator's reference goes
    // last, so the served object outlives the connection to it.
    EXPECT_EQ(adapter->Term(), S_OK);
    vusk::VUSKServeTable(L"served", nullptr);
    served->Release();
}

TEST_F(ServerAdapter, OtherHostsAreNotReachedAndUnlistedOnesNotAllowed)
{
    auto served = ServedTable();
    auto local = NewTable();
    auto adapter = Mirror(local.get(), L"served");
    BSTR name = SysAllocString(L"otherhost");
    EXPECT_EQ(adapter->SetMachineName(name), vusk::VUSK_E_MACHINE_NOT_ALLOWED);

    wchar_t family[520] = {};
    ASSERT_EQ(KQConstructVersionRegKey(L"vusk\\Servers", nullptr, family, 520), S_OK);
    // The list is divided by semicolons and the wanted host is its second entry, written in
    // another case. Both the search past the first entry and the case-blind match are needed to
    // get beyond the not-allowed error.
    tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, family, L"Machines",
                                     L"service:vusk.vorn:dcom://alpha;service:vusk.vorn:dcom://OtherHost");
    // Now that the host is listed the error changes, which shows that the list is checked before
    // the host is looked for.
    EXPECT_EQ(adapter->SetMachineName(name), vusk::VUSK_E_HOST_NOT_FOUND);
    SysFreeString(name);
    HRESULT hr = S_OK;
    // The failed attempt is remembered: asking for the status later gives the same error, and the
    // adapter no longer answers for the table it served before.
    Status(adapter.get(), 0, &hr);
    EXPECT_EQ(hr, vusk::VUSK_E_HOST_NOT_FOUND);
    BSTR shown = nullptr;
    ASSERT_EQ(adapter->GetName(&shown), S_OK);
    EXPECT_EQ(TextOf(shown), L"\\\\otherhost");
}

TEST_F(ServerAdapter, MachineNamesAreCutAndSettingsPersist)
{
    platform::ComPtr<IVUSKServerTableAdapter> adapter;
    // Created without being added to a table, so it stays uninitialised. Setting a name then
    // returns S_FALSE and makes no connection.
    ASSERT_EQ(vusk::CreateServerTableAdapter(nullptr, IID_IVUSKServerTableAdapter, adapter.put_void()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(adapter->GetMachineName(&name), S_OK);
    EXPECT_EQ(TextOf(name), L"::no-machine::");
    EXPECT_EQ(adapter->GetMachineName(nullptr), E_POINTER);
    EXPECT_EQ(adapter->SupportsMediaType(KQ_MT_AUDIO), S_OK);
    BSTR version = nullptr;
    ASSERT_EQ(adapter->GetVersion(&version), S_OK);
    EXPECT_EQ(TextOf(version), L"1.1.0.0");

    BSTR longName = SysAllocString(L"abcdefghijklmnopqrst");
    EXPECT_EQ(adapter->SetMachineName(longName), S_FALSE); // not initialised: nothing to connect
    SysFreeString(longName);
    ASSERT_EQ(adapter->GetMachineName(&name), S_OK);
    // Machine names are cut to 15 characters: of the 20 letters given, those up to "o" are kept.
    EXPECT_EQ(TextOf(name), L"abcdefghijklmno");

    // An empty machine name is saved as this computer's.
    ASSERT_EQ(adapter->SetMachineName(nullptr), S_FALSE);
    platform::ComPtr<IPersistStream> persist;
    ASSERT_EQ(adapter->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
    platform::ComPtr<IStream> saved;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, saved.put()), S_OK);
    ASSERT_EQ(persist->Save(saved.get(), TRUE), S_OK);
    LARGE_INTEGER zero{};
    // The saved chunk is read back by hand, so the check covers what is in the stream and not only
    // what a later Load would accept.
    saved->Seek(zero, STREAM_SEEK_SET, nullptr);
    CKQStreamHelper in(saved.get());
    ULONG version2 = 0;
    ASSERT_EQ(in.ChunkReadOpen(0x53564144, &version2), S_OK);
    // Room for 15 characters and the terminator, which matches the cut made when the name is set.
    // The computer's own name is cut to 15 below for the same reason.
    wchar_t machine[16] = {};
    in.GetTString(machine, 16);
    wchar_t computer[64] = {};
    DWORD size = 64;
    GetComputerNameW(computer, &size);
    EXPECT_EQ(std::wstring(machine), std::wstring(computer).substr(0, 15));

    // A chunk of another kind, or a cut one, is refused.
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    platform::ComPtr<IStream> cut;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, cut.put()), S_OK);
    {
        CKQStreamHelper out(cut.get());
        out.ChunkWriteOpen(0x53564144, 0x30313030);
        // Only the first of the two strings is written. The chunk itself is well formed, so Load
        // must notice that the table name is missing.
        out.PutTString(L"m");
        out.ChunkWriteClose();
    }
    cut->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_TRUE(FAILED(persist->Load(cut.get())));
    ULARGE_INTEGER max{};
    EXPECT_EQ(persist->GetSizeMax(&max), E_NOTIMPL);
}

} // namespace
