// The asset-management adapter's own part: its settings and their "ZQVA"
// chunk, its name, and what it answers with and without a translator (a
// recording translator here; the client's runs in the Java program).
#include "crossweft_adapter.h"

#include "jvm_loader.h"
#include "media_table_doubles.h"

#include <corbel/stream_helper.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the translator doubles saw, kept outside them because a test never holds a translator:
// MakeRecording gives it away through a unique_ptr. SetUp resets it, so the counters start at 0 in
// each test of the fixture.
struct Recorded {
    std::vector<std::wstring> indexers;
    std::vector<std::pair<LONG, LONG>> types;
    // Lookup and Lookup2 both raise this one counter.
    int lookups = 0;
    // Goes up once per MakeRecording call, which shows whether Init asked for a translator or was
    // content with the one it had.
    int made = 0;
    vusk::CrossweftSettings settings;
};
Recorded g_recorded;

class RecordingTranslator final : public vusk::VUSKCrossweftAdapterTranslator {
public:
    HRESULT SetIndexer(const std::wstring& name, bool group) override
    {
        // The flag is folded into the stored string: a group "grp" is kept as "HAG:grp", a plain
        // host as "host2". One string comparison then checks both arguments.
        g_recorded.indexers.push_back((group ? L"HAG:" : L"") + name);
        return S_OK;
    }
    void SetDiskTypes(LONG controller, LONG storage) override { g_recorded.types.emplace_back(controller, storage); }
    // The text differs from the one the adapter gives without a translator, so finding it in a
    // test proves the call was forwarded. It is a BSTR that the caller frees.
    HRESULT GetStatus(ULONG, BSTR* text) override
    {
        *text = SysAllocString(L"Normal - hosthame: grp");
        return S_OK;
    }
    HRESULT GetStorageDescriptors(tagVUSKStorageDescriptorArray* d) override
    {
        *d = {};
        return S_OK;
    }
    HRESULT GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* d) override
    {
        *d = {};
        return S_OK;
    }
    HRESULT Register(tagVUSKChannel*) override { return S_OK; }
    HRESULT Revoke(tagVUSKChannel*) override { return S_OK; }
    HRESULT GetStoragePathsFromClipname(const wchar_t*, BSTR* paths) override
    {
        *paths = SysAllocString(L"/a;");
        return S_OK;
    }
    HRESULT Lookup(tagVUSKChannel*, tagVUSKLookupCriteria*, tagVUSKLookupResult* result) override
    {
        ++g_recorded.lookups;
        *result = {};
        return S_OK;
    }
    HRESULT Lookup2(tagVUSKLookupCriteria*, ULONG, tagVUSKChannel*, tagVUSKLookupResult*) override
    {
        ++g_recorded.lookups;
        return S_OK;
    }
};

// Stands in for the client's translator maker. It keeps the settings as they were passed at Init;
// later loads do not come through here, so they leave g_recorded.settings as it was.
HRESULT MakeRecording(const vusk::CrossweftSettings& settings, IUnknown*, IVUSKTable*, ULONG,
                      std::unique_ptr<vusk::VUSKCrossweftAdapterTranslator>* translator)
{
    ++g_recorded.made;
    g_recorded.settings = settings;
    *translator = std::make_unique<RecordingTranslator>();
    return S_OK;
}

// Writes the chunk field by field instead of through Save, so Load is tested against a fixed order
// of fields. cut leaves out that many fields from the end: 1 drops storage, 2 also controller, 3
// also the group flag. The runtime id and the two strings are written in every case.
platform::ComPtr<IStream> ZqvaChunk(LONG rtid, const wchar_t* workgroup, const wchar_t* indexer, bool group,
                                    LONG controller, LONG storage, int cut = 0)
{
    platform::ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    CKQStreamHelper out(stream.get());
    out.ChunkWriteOpen(0x5A515641, 0x30313030);
    out.PutInt32(rtid);
    out.PutUnicodeString(workgroup);
    out.PutUnicodeString(indexer);
    if (cut < 3)
        out.PutBool(group);
    if (cut < 2)
        out.PutInt32(controller);
    if (cut < 1)
        out.PutInt32(storage);
    out.ChunkWriteClose();
    LARGE_INTEGER zero{};
    // Writing leaves the position behind the chunk; without going back, Load would start reading
    // there and find nothing.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Frees the BSTR here and returns a copy, so callers can compare names without owning anything. A
// null BSTR becomes an empty string, because a std::wstring must not be built from a null pointer.
std::wstring NameOf(IVUSKTableAdapter* adapter)
{
    BSTR name = nullptr;
    EXPECT_EQ(adapter->GetName(&name), S_OK);
    std::wstring copy = name ? name : L"";
    SysFreeString(name);
    return copy;
}

// One adapter seen through three interfaces: settings travel through m_persist, lookups and
// listeners through m_inspector, the remaining calls through m_adapter.
class CrossweftAdapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_recorded = {};
        // The maker is set by a free function and not on the adapter, so it would stay in force
        // after this test; TearDown takes it out again.
        vusk::SetTranslatorMaker(&MakeRecording);
        ASSERT_EQ(vusk::CreateCrossweftAdapter(nullptr, IID_IVUSKCrossweftServerTableAdapter, m_adapter.put_void()),
                  S_OK);
        ASSERT_EQ(m_adapter->QueryInterface(IID_IPersistStream, m_persist.put_void()), S_OK);
        ASSERT_EQ(m_adapter->QueryInterface(IID_IVUSKTableInspector2, m_inspector.put_void()), S_OK);
    }
    void TearDown() override
    {
        // Term must accept being called on an adapter whose Init never succeeded, and a second
        // time after the test that already calls it.
        m_adapter->Term();
        vusk::SetTranslatorMaker(nullptr);
    }
    platform::ComPtr<IVUSKCrossweftServerTableAdapter> m_adapter;
    platform::ComPtr<IPersistStream> m_persist;
    platform::ComPtr<IVUSKTableInspector2> m_inspector;
};

// Init never succeeds here, so there is no translator. GetStatus still returns S_OK and says so in
// its text, while the calls that need a translator return E_FAIL.
TEST_F(CrossweftAdapter, WithoutATranslatorEveryForwardedCallFails)
{
    BSTR status = nullptr;
    ASSERT_EQ(m_adapter->GetStatus(0, &status), S_OK);
    EXPECT_STREQ(status, L"Remote indexer NOT created");
    SysFreeString(status);
    tagVUSKStorageDescriptorArray one{};
    tagVUSKStorageDescriptorArray2 two{};
    tagVUSKChannel channel{{1, 2, 3, {}}, KQ_MT_IMAGE};
    BSTR paths = nullptr;
    EXPECT_EQ(m_adapter->GetStorageDescriptors(&one), E_FAIL);
    EXPECT_EQ(m_adapter->GetStorageDescriptors2(&two), E_FAIL);
    EXPECT_EQ(m_adapter->Register(&channel), E_FAIL);
    EXPECT_EQ(m_adapter->Revoke(&channel), E_FAIL);
    EXPECT_EQ(m_adapter->GetStoragePathsFromClipname(L"clip", &paths), E_FAIL);
    tagVUSKLookupCriteria criteria{0, 1, 0, 2, {}};
    tagVUSKLookupResult result{};
    EXPECT_EQ(m_inspector->Lookup(&channel, &criteria, &result), E_FAIL);
    // The same call with a result pointer has just given E_FAIL, so the pointer check comes before
    // the check for a translator.
    EXPECT_EQ(m_inspector->Lookup(&channel, &criteria, nullptr), E_POINTER);
    EXPECT_EQ(m_inspector->Lookup2(&criteria, 1, nullptr, &result), E_POINTER);
    wchar_t id[] = L"id";
    EXPECT_EQ(m_inspector->AddChannelListener(&channel, 0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_inspector->RemoveChannelListener(&channel, id, nullptr), E_POINTER);
    EXPECT_EQ(m_adapter->Configure(nullptr), E_NOTIMPL);
    EXPECT_EQ(m_adapter->SupportsMediaType(KQ_MT_CAMERA), S_OK);
    // A null table is refused before the maker is asked, which is why the count of made
    // translators stays 0 below.
    EXPECT_EQ(m_adapter->Init(nullptr, 3), E_POINTER);
    EXPECT_EQ(g_recorded.made, 0);
}

TEST_F(CrossweftAdapter, SettingsPersistAndNameTheAdapter)
{
    // The chunk stream is a temporary; it lives until the end of the full expression, and so
    // through the Load call.
    ASSERT_EQ(m_persist->Load(ZqvaChunk(4, L"WG1", L"grp", true, 2, 3).get()), S_OK);
    // The name is the workgroup, a colon and the indexer, with a group written as [HAG:name].
    // "WG1" and "grp" give "WG1:[HAG:grp]", and "WG1:grp" once the flag is off, as the last load
    // in this test shows.
    EXPECT_EQ(NameOf(m_adapter.get()), L"WG1:[HAG:grp]");
    ULARGE_INTEGER size{};
    ASSERT_EQ(m_persist->GetSizeMax(&size), S_OK);
    platform::ComPtr<IStream> saved;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, saved.put()), S_OK);
    ASSERT_EQ(m_persist->Save(saved.get(), TRUE), S_OK);
    STATSTG stat{};
    // The stream began empty and Save alone wrote to it, so its size is the number of bytes saved.
    ASSERT_EQ(saved->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The whole chunk, header included, fits what GetSizeMax says.
    EXPECT_EQ(size.QuadPart, stat.cbSize.QuadPart);
    EXPECT_EQ(m_persist->GetSizeMax(nullptr), E_POINTER);

    platform::ComPtr<IPersistStream> other;
    ASSERT_EQ(vusk::CreateCrossweftAdapter(nullptr, IID_IPersistStream, other.put_void()), S_OK);
    LARGE_INTEGER zero{};
    saved->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(other->Load(saved.get()), S_OK);
    platform::ComPtr<IVUSKTableAdapter> face;
    other->QueryInterface(IID_IVUSKTableAdapter, face.put_void());
    EXPECT_EQ(NameOf(face.get()), L"WG1:[HAG:grp]");
    ULONG rtid = 0;
    ASSERT_EQ(face->GetRuntimeId(&rtid), S_OK);
    // The runtime id is not part of the name, so it needs its own check: the 4 from the first
    // chunk has gone through Load, Save and Load again.
    EXPECT_EQ(rtid, 4u);

    ASSERT_EQ(m_persist->Load(ZqvaChunk(4, L"WG1", L"grp", false, 2, 3).get()), S_OK);
    EXPECT_EQ(NameOf(m_adapter.get()), L"WG1:grp");
}

TEST_F(CrossweftAdapter, ACutChunkChangesNothing)
{
    ASSERT_EQ(m_persist->Load(ZqvaChunk(4, L"WG1", L"grp", true, 2, 3).get()), S_OK);
    for (int cut = 1; cut <= 3; ++cut) {
        // Even at cut 3 the workgroup and the indexer are complete in the chunk. A Load that
        // stored each field as it read it would rename the adapter to "WG9:other" before failing,
        // so all fields have to be read before any is taken over.
        EXPECT_TRUE(FAILED(m_persist->Load(ZqvaChunk(9, L"WG9", L"other", false, 7, 7, cut).get()))) << cut;
        EXPECT_EQ(NameOf(m_adapter.get()), L"WG1:[HAG:grp]") << cut;
    }
    EXPECT_EQ(m_persist->Load(nullptr), E_POINTER);
}

TEST_F(CrossweftAdapter, ARunningAdapterKeepsItsWorkgroupAndPassesNewIndexers)
{
    // The chunk carries runtime id 0 and Init then gives 6. The loads that follow are measured
    // against 6, not 0.
    ASSERT_EQ(m_persist->Load(ZqvaChunk(0, L"WG1", L"grp", true, 2, 3).get()), S_OK);
    platform::ComPtr<IVUSKTable> table;
    ASSERT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKTable, table.put_void()), S_OK);
    ASSERT_EQ(m_adapter->Init(table.get(), 6), S_OK);
    ASSERT_EQ(g_recorded.made, 1);
    EXPECT_EQ(g_recorded.settings.workgroup, L"WG1");
    EXPECT_EQ(g_recorded.settings.controllerType, 2);
    // A repeated Init with the same table and id succeeds and keeps the existing translator.
    EXPECT_EQ(m_adapter->Init(table.get(), 6), S_OK);
    EXPECT_EQ(g_recorded.made, 1);

    // Each refused chunk is wrong in one thing only: the first has the right id 6 but another
    // workgroup, the second the right workgroup but id 7. So each error code belongs to one cause.
    EXPECT_EQ(m_persist->Load(ZqvaChunk(6, L"WG2", L"grp", true, 2, 3).get()), vusk::VUSK_E_OTHER_WORKGROUP);
    EXPECT_EQ(m_persist->Load(ZqvaChunk(7, L"WG1", L"grp", true, 2, 3).get()), E_UNEXPECTED);
    EXPECT_EQ(NameOf(m_adapter.get()), L"WG1:[HAG:grp]");
    // Still empty after Init as well: the first settings reach the translator through the maker,
    // and SetIndexer is for later changes. A refused load must not call it.
    EXPECT_TRUE(g_recorded.indexers.empty());
    ASSERT_EQ(m_persist->Load(ZqvaChunk(6, L"WG1", L"host2", false, 4, 5).get()), S_OK);
    EXPECT_EQ(g_recorded.indexers, std::vector<std::wstring>{L"host2"});
    // Guards back(), which is undefined on an empty vector. Only the last pair counts, so earlier
    // SetDiskTypes calls would do no harm.
    ASSERT_FALSE(g_recorded.types.empty());
    EXPECT_EQ(g_recorded.types.back(), (std::pair<LONG, LONG>{4, 5}));
    EXPECT_EQ(NameOf(m_adapter.get()), L"WG1:host2");

    // With a translator the calls go to it.
    BSTR status = nullptr;
    ASSERT_EQ(m_adapter->GetStatus(0, &status), S_OK);
    EXPECT_STREQ(status, L"Normal - hosthame: grp");
    SysFreeString(status);
    tagVUSKChannel channel{{1, 2, 3, {}}, KQ_MT_IMAGE};
    tagVUSKLookupCriteria criteria{0, 1, 0, 2, {}};
    tagVUSKLookupResult result{};
    EXPECT_EQ(m_inspector->Lookup(&channel, &criteria, &result), S_OK);
    EXPECT_EQ(g_recorded.lookups, 1);
    wchar_t id[] = L"id";
    vusk_table_test::Listener listener;
    // With valid pointers and a translator present, listeners are still answered with E_NOTIMPL,
    // not with the E_POINTER seen for null arguments.
    EXPECT_EQ(m_inspector->AddChannelListener(&channel, 0, id, &listener), E_NOTIMPL);
    EXPECT_EQ(m_adapter->Term(), S_OK);
    // After Term the adapter answers like one that never had a translator.
    EXPECT_EQ(m_inspector->Lookup(&channel, &criteria, &result), E_FAIL);
}

} // namespace
