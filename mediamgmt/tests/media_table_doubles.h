// Doubles around a media table: a quality manager for both media types, table
// adapters that record what the table asks, and channel listeners that record
// what they hear.
#pragma once

#include "media_table.h"

#include <vusk/channels.h>
#include <vusk/quality.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <corbel/generic_objects.h>
#include <corbel/stream_helper.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vusk_table_test {

// {5B0C8E41-7A33-4C7E-9B8E-2F1A6E0C4D11}: the class both media types' quality managers are registered under.
inline constexpr GUID kQualityClass = {0x5B0C8E41, 0x7A33, 0x4C7E, {0x9B, 0x8E, 0x2F, 0x1A, 0x6E, 0x0C, 0x4D, 0x11}};
// {6D1E2F30-4A5B-4C6D-8E7F-901A2B3C4D5E}: the adapters' class.
inline constexpr GUID kAdapterClass = {0x6D1E2F30, 0x4A5B, 0x4C6D, {0x8E, 0x7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

// Names a descriptor by its type and sample rate; keeps what it named.
class Qualities final : public tovaline_test::OwnedDouble<IVUSKQualityManager, IPersistStream, IKQGeneric> {
public:
    // A refusal leaves null in the out pointer and takes no reference; each face handed out
    // carries one that the caller must release.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // IUnknown is answered through the IKQGeneric base each time, because COM compares objects
        // by that one pointer. The cast matters: every interface base sits at its own address
        // inside the object.
        if (iid == IID_IUnknown || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IVUSKQualityManager)
            *out = static_cast<IVUSKQualityManager*>(this);
        else if (iid == IID_IPersistStream)
            *out = static_cast<IPersistStream*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // The id is computed from type and rate instead of being drawn at random, so an id kept from
    // before Forget matches again once the same quality is stored or loaded. The rate is cut to a
    // whole 16-bit number: 25 gives 25 and 48000 gives 48000, but 29.97 gives 29 and would share
    // its id with 29. Rates must stay below 65536.
    static GUID QidOf(KQMediaType type, double rate)
    {
        return {static_cast<uint32_t>(type), 0x51, static_cast<uint16_t>(rate), {1, 2, 3, 4, 5, 6, 7, 8}};
    }
    STDMETHODIMP StoreQualityDescriptor(const tagVUSKQualityDescriptor* quality, GUID* qid) override
    {
        std::lock_guard guard(m_lock);
        *qid = QidOf(quality->type, VUSKGetQualitySampleRate(*quality));
        // Storing the same type and rate again lands on the same key and replaces an equal entry,
        // so the map does not grow with repeats.
        m_known[*qid] = *quality;
        return S_OK;
    }
    STDMETHODIMP GetQualityDescriptor(KQMediaType, GUID qid, tagVUSKQualityDescriptor* quality) override
    {
        std::lock_guard guard(m_lock);
        // An id is known only after a Store or a Load brought it in. An unknown one gets
        // E_INVALIDARG and leaves the caller's descriptor as it was.
        const auto found = m_known.find(qid);
        if (found == m_known.end())
            return E_INVALIDARG;
        *quality = found->second;
        return S_OK;
    }
    STDMETHODIMP AreCompatible(GUID, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP IsBetterThan(GUID, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = kQualityClass;
        return S_OK;
    }
    // S_OK from IsDirty means "has changes" in COM, so this manager asks to be saved every time.
    STDMETHODIMP IsDirty() override { return S_OK; }
    // Both media types share this manager; each keeps the rates it was given.
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        std::lock_guard guard(m_lock);
        CKQStreamHelper out(stream);
        // The layout is a count, then a type and a rate for each entry. The ids are not written
        // because Load rebuilds them from that pair with QidOf.
        out.PutUInt32(static_cast<ULONG>(m_known.size()));
        for (const auto& [qid, quality] : m_known) {
            out.PutUInt32(quality.type);
            out.PutDouble(VUSKGetQualitySampleRate(quality));
        }
        // The single writes go unchecked; the helper's status answers for all of them here.
        return out.GetStatus();
    }
    STDMETHODIMP Load(IStream* stream) override
    {
        // Entries are added to what is already known and nothing is cleared first, so loading for
        // one media type does not drop what the other has.
        std::lock_guard guard(m_lock);
        CKQStreamHelper in(stream);
        ULONG count = 0;
        in.GetUInt32(&count);
        // Testing the status before each round ends the loop once the helper reports a failure, so
        // a count larger than the stream's content does not run to its end.
        for (ULONG i = 0; i < count && SUCCEEDED(in.GetStatus()); ++i) {
            ULONG type = 0;
            double rate = 0;
            in.GetUInt32(&type);
            in.GetDouble(&rate);
            const tagVUSKQualityDescriptor quality = Descriptor(static_cast<KQMediaType>(type), rate);
            m_known[QidOf(quality.type, rate)] = quality;
        }
        return in.GetStatus();
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    // Fills in just the type and the sample rate; the rest stays zero. The type picks the union
    // member, and anything other than audio is treated as video.
    static tagVUSKQualityDescriptor Descriptor(KQMediaType type, double rate)
    {
        tagVUSKQualityDescriptor quality{};
        quality.type = type;
        if (type == KQ_MT_AUDIO)
            quality.u.audio.samplerate = rate;
        else
            quality.u.video.samplerate = rate;
        return quality;
    }
    // Puts the manager back to knowing nothing, so a later successful GetQualityDescriptor shows
    // that something stored or loaded the quality since.
    void Forget()
    {
        std::lock_guard guard(m_lock);
        m_known.clear();
    }

private:
    // Guards m_known, which store, lookup, save, load and Forget all take it for.
    std::mutex m_lock;
    // GUID has no ordering of its own, so the map compares the 16 raw bytes. Any consistent order
    // would do for lookups; this one also fixes the order in which Save writes the entries.
    std::map<GUID, tagVUSKQualityDescriptor, bool (*)(const GUID&, const GUID&)> m_known{
        [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }};
};

// An adapter that answers from a list of data sources of its own.
class FakeAdapter final : public tovaline_test::OwnedDouble<IVUSKTableAdapter2, IVUSKTableInspector2, IPersistStream> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // The older and the newer adapter interface share one pointer, since IVUSKTableAdapter2
        // also serves callers of the first version. The inspector faces below can be withheld with
        // `inspects`.
        if (iid == IID_IUnknown || iid == IID_IVUSKTableAdapter || iid == IID_IVUSKTableAdapter2)
            *out = static_cast<IVUSKTableAdapter2*>(this);
        else if (inspects && (iid == IID_IVUSKTableInspector || iid == IID_IVUSKTableInspector2))
            *out = static_cast<IVUSKTableInspector2*>(this);
        else if (iid == IID_IPersistStream || iid == IID_IPersist)
            *out = static_cast<IPersistStream*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ~FakeAdapter() override
    {
        // The adapter owns the contents of `answers`, so a test that puts a source there hands
        // over its strings and must not free them.
        for (auto& source : answers)
            VUSKReleaseDataSource(source);
    }

    STDMETHODIMP Init(IVUSKTable* t, ULONG id) override
    {
        // Kept as a plain pointer without a reference, so table and adapter do not keep each other
        // alive. It is valid from Init until Term.
        table = t;
        rtid = id;
        return S_OK;
    }
    STDMETHODIMP Term() override
    {
        // The pointer is dropped before the result is chosen, so an adapter told to fail its Term
        // is detached all the same.
        table = nullptr;
        return failTerm ? E_FAIL : S_OK;
    }
    STDMETHODIMP Configure(HWND) override { return E_NOTIMPL; }
    // The caller owns the string and frees it with SysFreeString; a failed allocation becomes
    // E_OUTOFMEMORY.
    STDMETHODIMP GetName(BSTR* n) override { return (*n = SysAllocString(name.c_str())) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP GetDescription(BSTR* d) override { return GetName(d); }
    STDMETHODIMP GetVersion(BSTR* v) override { return (*v = SysAllocString(L"1.0.0.0")) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP GetRuntimeId(ULONG* id) override
    {
        *id = rtid;
        return S_OK;
    }
    // The text is set on failure too, so the caller has a string to free whichever result comes
    // back.
    STDMETHODIMP GetStatus(ULONG, BSTR* status) override
    {
        *status = SysAllocString(failStatus ? L"failing" : L"Normal");
        return failStatus ? E_FAIL : S_OK;
    }
    STDMETHODIMP SupportsMediaType(KQMediaType) override { return S_OK; }
    STDMETHODIMP GetQualityDescriptor(KQMediaType, GUID, tagVUSKQualityDescriptor*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray* out) override
    {
        // A refused call leaves the array untouched, so the caller must not read a count from it.
        if (failStorages)
            return E_FAIL;
        out->count = 1;
        // The memory passes to the caller, hence the COM task allocator. It arrives uncleared, so
        // the descriptor is zeroed before its one field is set; otherwise the release would follow
        // stray pointers.
        out->pstgdesc = static_cast<tagVUSKStorageDescriptor*>(CoTaskMemAlloc(sizeof(tagVUSKStorageDescriptor)));
        *out->pstgdesc = {};
        out->pstgdesc->root = SysAllocString(name.c_str());
        return S_OK;
    }
    STDMETHODIMP GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* out) override
    {
        if (failStorages)
            return E_FAIL;
        out->count = 1;
        // The second version nests the first descriptor in `desc`; allocation and ownership are
        // the same as above.
        out->pstgdesc = static_cast<tagVUSKStorageDescriptor2*>(CoTaskMemAlloc(sizeof(tagVUSKStorageDescriptor2)));
        *out->pstgdesc = {};
        out->pstgdesc->desc.root = SysAllocString(name.c_str());
        return S_OK;
    }
    STDMETHODIMP Register(tagVUSKChannel* channel) override
    {
        std::lock_guard guard(lock);
        // Channels are kept in the order of the calls with repeats included, so a test can check
        // both the sequence and the number of registrations.
        registered.push_back(*channel);
        return S_OK;
    }
    STDMETHODIMP Revoke(tagVUSKChannel* channel) override
    {
        std::lock_guard guard(lock);
        revoked.push_back(*channel);
        return S_OK;
    }
    STDMETHODIMP StorageScanning(long) override { return S_OK; }

    STDMETHODIMP AddChannelListener(tagVUSKChannel*, long, LPWSTR, IVUSKChannelListener*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveChannelListener(tagVUSKChannel*, LPWSTR, IVUSKChannelListener*) override { return E_NOTIMPL; }
    // Channel and criteria are ignored: whatever is asked, the whole of `answers` comes back.
    STDMETHODIMP Lookup(tagVUSKChannel*, tagVUSKLookupCriteria*, tagVUSKLookupResult* result) override
    {
        result->adsrc.count = static_cast<uint32_t>(answers.size());
        // The result gets duplicates because the caller releases it, while the originals stay with
        // the adapter for the next lookup and for the destructor.
        result->adsrc.pdsrcs = VUSKDuplicateDataSources(answers.data(), result->adsrc.count);
        return S_OK;
    }
    STDMETHODIMP GetQualityDescriptor(KQMediaType, GUID*, tagVUSKQualityDescriptor*) override { return E_NOTIMPL; }
    STDMETHODIMP Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                         tagVUSKLookupResult* results) override
    {
        // Each channel receives its own full copy, so three answers looked up on two channels give
        // six sources. Lookup's result can be dropped since it returns S_OK on every path.
        for (ULONG i = 0; i < count; ++i)
            Lookup(&channels[i], criteria, &results[i]);
        return S_OK;
    }

    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = kAdapterClass;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_OK; }
    // The name is the adapter's whole saved state, which lets a test recognise an adapter after it
    // was loaded.
    STDMETHODIMP Save(IStream* stream, BOOL) override { return CKQStreamHelper(stream).PutUnicodeString(name.c_str()); }
    STDMETHODIMP Load(IStream* stream) override
    {
        // The name is replaced whatever the read returns, and the read's result is passed on.
        wchar_t text[64] = {};
        const HRESULT hr = CKQStreamHelper(stream).GetUnicodeString(text, 64);
        name = text;
        return hr;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    // Serves as name, description and storage root, and is what Save writes.
    std::wstring name = L"adapter";
    IVUSKTable* table = nullptr;
    ULONG rtid = 0;
    bool failTerm = false;
    bool failStorages = false;
    bool failStatus = false;
    // Looked at in each QueryInterface, so switching it off does not take back an inspector
    // pointer already handed out.
    bool inspects = true;
    // Covers `registered` and `revoked`; the switches and `answers` are read without it, so set
    // them before other threads can call in.
    std::mutex lock;
    std::vector<tagVUSKChannel> registered;
    std::vector<tagVUSKChannel> revoked;
    std::vector<tagVUSKDataSource> answers;
};

// A copy of an event that stays valid after the callback returns: the names are copied into
// strings, as the event's own pointers belong to the sender.
struct Heard {
    tagVUSKChannelEventType type;
    tagVUSKChannel channel;
    // One entry for each data source, in the event's order; a source without a clip name gives an
    // empty string, so the size equals the source count.
    std::vector<std::wstring> names;
    // The number of quality descriptors in the event; their contents are not kept.
    size_t qualities;
};

// Records every event; with `batches` it takes them through the batch face.
class Listener final : public tovaline_test::OwnedDouble<IVUSKChannelListener, IVUSKChannelListener2> {
public:
    explicit Listener(bool batched = false) : batches(batched) {}
    // The batch face is refused unless `batches` is set, which lets one class stand in for
    // listeners of either generation.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IVUSKChannelListener)
            *out = static_cast<IVUSKChannelListener*>(this);
        else if (batches && iid == IID_IVUSKChannelListener2)
            *out = static_cast<IVUSKChannelListener2*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The four single-event methods all go to Hear. What is recorded is the type inside the event,
    // not the method that delivered it.
    STDMETHODIMP DataSourceAdded(const tagVUSKChannelEvent& e) override { return Hear(e); }
    STDMETHODIMP DataSourceRemoved(const tagVUSKChannelEvent& e) override { return Hear(e); }
    STDMETHODIMP DataSourceUpdated(const tagVUSKChannelEvent& e) override { return Hear(e); }
    STDMETHODIMP ChannelReset(const tagVUSKChannelEvent& e) override { return Hear(e); }
    STDMETHODIMP ChannelEvents(ULONG count, tagVUSKChannelEvent* events) override
    {
        std::lock_guard guard(lock);
        // A batch counts as one call whatever its size: three events at once add one to `calls`
        // and three to the list.
        ++calls;
        for (ULONG i = 0; i < count; ++i)
            Record(events[i]);
        // Wakes WaitFor, which then checks whether enough has arrived.
        heard.notify_all();
        // With `fail` set the events have still been recorded; only the answer to the sender
        // changes.
        return fail ? E_FAIL : S_OK;
    }

    // Everything heard so far, emptied.
    std::vector<Heard> Take()
    {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
    // Waits (bounded, so a fault fails instead of hanging) for `count` events.
    std::vector<Heard> WaitFor(size_t count)
    {
        std::unique_lock guard(lock);
        // The condition is tested before sleeping, so events that came before the call count too.
        // After a timeout the list is returned short, and more than `count` may come back, so the
        // caller has to check the size.
        heard.wait_for(guard, std::chrono::seconds(10), [&] { return events.size() >= count; });
        return std::exchange(events, {});
    }

    bool batches;
    bool fail = false;
    // Counts deliveries, not events; compare it with the number of events to see whether they were
    // batched.
    int calls = 0;
    std::mutex lock;
    std::condition_variable heard;
    std::vector<Heard> events;

private:
    HRESULT Hear(const tagVUSKChannelEvent& event)
    {
        std::lock_guard guard(lock);
        ++calls;
        Record(event);
        heard.notify_all();
        return fail ? E_FAIL : S_OK;
    }
    // Runs with `lock` already held by Hear or ChannelEvents. Taking it again here would deadlock,
    // as std::mutex is not recursive.
    void Record(const tagVUSKChannelEvent& event)
    {
        Heard h{event.type, event.channel, {}, event.aqual.count};
        for (uint32_t i = 0; i < event.adsrc.count; ++i)
            h.names.push_back(event.adsrc.pdsrcs[i].clipname ? event.adsrc.pdsrcs[i].clipname : L"");
        events.push_back(h);
    }
};

// A registry and generic objects of the test's own with the quality manager
// installed for both media types; tables made here are released at the end.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk_table");
        // The registry moves into the test's folder before anything is registered, so tests share
        // no entries with each other or with the machine.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_IMAGE, kQualityClass, L"test", L"1"), S_OK);
        ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_AUDIO, kQualityClass, L"test", L"1"), S_OK);
        // The fixture keeps the creating reference until TearDown, so tests can use this pointer
        // even after the generic objects are shut down.
        m_qualities = new Qualities;
        ASSERT_EQ(KQSetGenericObject(kQualityClass, FALSE, static_cast<IKQGeneric*>(m_qualities)), S_OK);
        vusk::SetAdapterMaker([](REFCLSID clsid, REFIID iid, void** out) -> HRESULT {
            if (clsid != kAdapterClass)
                return REGDB_E_CLASSNOTREG;
            // A new adapter starts with one reference and QueryInterface adds the caller's.
            // Releasing the first leaves the caller as sole owner, or destroys the adapter if the
            // interface was refused.
            auto* adapter = new FakeAdapter;
            const HRESULT hr = adapter->QueryInterface(iid, out);
            adapter->Release();
            return hr;
        });
    }
    void TearDown() override
    {
        // Tables go first, while the adapter maker, the generic objects and the quality manager
        // they use are still in place.
        m_tables.clear();
        vusk::SetAdapterMaker(nullptr);
        KQTermGenericObjects();
        // A failed assertion in SetUp still leads here, possibly before the manager was made.
        if (m_qualities)
            m_qualities->Release();
        std::filesystem::remove_all(m_folder);
    }

    // A refused interface is recorded as a failure but does not stop the test; the returned
    // pointer is then null.
    template <class Face> platform::ComPtr<Face> As(IUnknown* object, REFIID iid)
    {
        platform::ComPtr<Face> face;
        EXPECT_EQ(object->QueryInterface(iid, face.put_void()), S_OK);
        return face;
    }

    // A started table, held by the fixture.
    platform::ComPtr<IVUSKTable3> NewTable(ULONG flags = 0)
    {
        platform::ComPtr<IVUSKTable3> table;
        EXPECT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKTable3, table.put_void()), S_OK);
        EXPECT_EQ(table->Init(flags), S_OK);
        // The second reference keeps the table alive until TearDown, even when the test's own
        // pointer goes out of scope earlier.
        m_tables.push_back(table);
        return table;
    }

    // An adapter made by the table; the fixture's pointer stays valid while the table holds it.
    FakeAdapter* AddAdapter(IVUSKTable3* table, ULONG* rtid, ULONG index = 0xFFFFFFFFu)
    {
        auto manager = As<IVUSKTableAdapterManager>(table, IID_IVUSKTableAdapterManager);
        GUID clsid = kAdapterClass;
        EXPECT_EQ(manager->CreateAdapter(index, &clsid, nullptr, rtid), S_OK);
        platform::ComPtr<IVUSKTableAdapter> adapter;
        GUID iid = IID_IVUSKTableAdapter;
        EXPECT_EQ(manager->GetAdapter(*rtid, &iid, adapter.put_void()), S_OK);
        // The downcast holds because the maker installed in SetUp creates nothing but FakeAdapter.
        // The reference from GetAdapter ends with this function, so the table's own is what keeps
        // the object.
        return static_cast<FakeAdapter*>(adapter.get());
    }

    void RegisterAdapterClass()
    {
        // A GUID in braces takes 38 characters and its terminator one more, so 40 is enough.
        wchar_t text[40] = {};
        StringFromGUID2(kAdapterClass, text, 40);
        wchar_t family[520] = {};
        ASSERT_EQ(KQConstructVersionRegKey((std::wstring(L"vusk\\Adapters\\") + text).c_str(), nullptr, family, 520),
                  S_OK);
        // Offers the class as an adapter. CreateAdapter is used without this, but loading adapters
        // from a stream depends on it.
        tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, family, L"Name", L"test adapter");
    }

    std::wstring File(const char* name) const { return platform::FromUtf8((m_folder / name).string()); }

    std::filesystem::path m_folder;
    Qualities* m_qualities = nullptr;
    std::vector<platform::ComPtr<IVUSKTable3>> m_tables;
};

// A data source whose name is a BSTR of its own.
struct Source {
    // Makes its own copy of the name; `created` goes into the first half of the creation time.
    Source(const wchar_t* name, int64_t start, int64_t duration, uint32_t planes = 0, uint32_t created = 1)
    {
        ds.clipname = SysAllocString(name);
        ds.start = start;
        ds.duration = duration;
        ds.planes = planes;
        ds.createtime = {created, 0};
    }
    ~Source() { SysFreeString(ds.clipname); }
    // A copy would hold the same BSTR, and both destructors would free it.
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    tagVUSKDataSource* get() { return &ds; }
    tagVUSKDataSource ds{};
};

} // namespace vusk_table_test
