/*
 * Checks how a media table is written and read back: as a pair of files, as a stream in older
 * layouts, with targets that cannot be read or written, and through numbered debug commands. Tests
 * fill tables with AddTo or hand-written chunks, then inspect them with NamesOn, Command or the
 * adapter manager. One quality manager serves all tables of a test, so it has to be emptied before
 * a load can prove that the file restored the qualities. Adapters come back from a stream only
 * while their class is registered, and a stream just written must be rewound before it is loaded.
 */
#include "media_table_doubles.h"
#include "pci_devices.h"

#include <vusk/channels.h>

#include <corbel/storage_helpers.h>
#include <platform/guid.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include <fstream>
#include <variant>

using namespace vusk_table_test;

namespace {

constexpr tagVUSKChannel kSaved = {{0x3001, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, KQ_MT_IMAGE};
constexpr tagVUSKChannel kSavedAudio = {{0x3002, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, KQ_MT_AUDIO};
// Serves as the source class of a channel and, in the adapter list further down, as a class that
// is not offered as an adapter.
constexpr GUID kSourceClass = {0x7E57C1A5, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

HRESULT AddTo(IVUSKTable* table, ULONG rtid, tagVUSKChannel channel, const wchar_t* name, int64_t start,
              double rate = 25)
{
    // Every source lasts 10, so starts of 0 and 10 meet without overlapping. The name is freed on
    // return, which means that names read later are the table's own.
    Source source(name, start, 10);
    // Differs from the start whenever that is not zero: a start of 10 gives an offset of 20.
    source.ds.offset = start * 2;
    tagVUSKQualityDescriptor quality = Qualities::Descriptor(channel.type, rate);
    return table->AddDataSource(rtid, &channel, source.get(), &quality);
}

// Returns the names in the order the table gives them, and the tests compare that order too.
std::vector<std::wstring> NamesOn(IUnknown* table, tagVUSKChannel channel)
{
    platform::ComPtr<IVUSKTableInspector2> inspector;
    table->QueryInterface(IID_IVUSKTableInspector2, inspector.put_void());
    // The bounds lie far outside the starts used here, which run from 0 to 100, so position
    // excludes nothing.
    tagVUSKLookupCriteria criteria{-1e6, 1e6, 0, 0, {}};
    tagVUSKLookupResult result{};
    // The second form never asks adapters, so only the table's own content shows.
    EXPECT_TRUE(SUCCEEDED(inspector->Lookup2(&criteria, 1, &channel, &result)));
    // The strings are copied out before the result is released, since releasing it frees them.
    std::vector<std::wstring> names;
    for (uint32_t i = 0; i < result.adsrc.count; ++i)
        names.push_back(result.adsrc.pdsrcs[i].clipname);
    VUSKReleaseLookupResult(result);
    return names;
}

// Clears its value on leaving scope, which frees a string that a command returned even when an
// assertion ends the test early.
struct Variant {
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    VARIANT v;
};

using Param = std::variant<LONG, std::wstring>;

// Turns each parameter into a VT_I4 or VT_BSTR value, runs the command through the debug interface
// and hands back its HRESULT unchecked, because several tests expect a refusal.
HRESULT Command(IUnknown* table, ULONG command, const std::vector<Param>& params, Variant& result)
{
    std::vector<VARIANT> values(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        VariantInit(&values[i]);
        if (const LONG* number = std::get_if<LONG>(&params[i])) {
            values[i].vt = VT_I4;
            values[i].lVal = *number;
        } else {
            values[i].vt = VT_BSTR;
            values[i].bstrVal = SysAllocString(std::get<std::wstring>(params[i]).c_str());
        }
    }
    platform::ComPtr<IVUSKDebug> debug;
    table->QueryInterface(IID_IVUSKDebug, debug.put_void());
    // Allows one Variant to be used for many calls: the last string is freed, and a command that
    // writes nothing cannot leave an old answer to be taken for its own.
    VariantClear(&result.v);
    const HRESULT hr = debug->DebugCommand(command, static_cast<ULONG>(values.size()), values.data(), &result.v);
    // The parameters remain the caller's, so their strings are freed whether the command succeeded
    // or not.
    for (auto& value : values)
        VariantClear(&value);
    return hr;
}

TEST_F(TableTest, SavedTablesComeBackWhole)
{
    RegisterAdapterClass();
    auto table = NewTable();
    ULONG rtid = 0;
    // The name is changed after creation, so finding it in the reloaded adapter shows that the
    // adapter's own data was saved, not just its class.
    AddAdapter(table.get(), &rtid)->name = L"first storage";
    ASSERT_EQ(AddTo(table.get(), rtid, kSaved, L"c:\\media\\v1.mxf", 0), S_OK);
    ASSERT_EQ(AddTo(table.get(), rtid, kSaved, L"c:\\media\\v2.mxf", 10), S_OK);
    ASSERT_EQ(AddTo(table.get(), rtid, kSavedAudio, L"c:\\media\\a1.mxf", 0, 48000), S_OK);
    Variant ignored;
    const std::wstring id = platform::GuidToString(kSaved.id), cls = platform::GuidToString(kSourceClass);
    ASSERT_EQ(Command(table.get(), 0,
                      {LONG(1), std::wstring(id.c_str()), std::wstring(cls.c_str()), std::wstring(L"Tape 7"),
                       std::wstring(L"{00000000-060A-2B34-0101-01010101010F}")},
                      ignored),
              S_OK);
    auto file = As<IPersistFile>(table.get(), IID_IPersistFile);
    LPOLESTR current = nullptr;
    // With no current file the answer is S_FALSE and a default pattern; that string must be freed
    // as well.
    EXPECT_EQ(file->GetCurFile(&current), S_FALSE);
    EXPECT_STREQ(current, L"*.vusk");
    CoTaskMemFree(current);
    const std::wstring path = File("project.vusk");
    ASSERT_EQ(file->Save(path.c_str(), TRUE), S_OK);
    // The adapters go into a second file beside the first, with the same stem.
    EXPECT_TRUE(std::filesystem::exists(m_folder / "project.adapters"));
    // In COM S_FALSE means unchanged: a save that makes the path current also clears the dirty
    // state.
    EXPECT_EQ(file->IsDirty(), S_FALSE);

    // A new process knows none of the qualities until the file tells it.
    m_qualities->Forget();
    // The fake adapters do not announce their sources again after loading, so flag 4 is what keeps
    // the saved ones in this table.
    auto again = NewTable(4);
    auto loaded = As<IPersistFile>(again.get(), IID_IPersistFile);
    ASSERT_EQ(loaded->Load(path.c_str(), 0), S_OK);
    EXPECT_EQ(loaded->GetCurFile(&current), S_OK);
    EXPECT_EQ(current, path);
    CoTaskMemFree(current);
    EXPECT_EQ(NamesOn(again.get(), kSaved), (std::vector<std::wstring>{L"c:\\media\\v1.mxf", L"c:\\media\\v2.mxf"}));
    EXPECT_EQ(NamesOn(again.get(), kSavedAudio), (std::vector<std::wstring>{L"c:\\media\\a1.mxf"}));
    auto manager = As<IVUSKTableAdapterManager>(again.get(), IID_IVUSKTableAdapterManager);
    platform::ComPtr<IVUSKTableAdapter> adapter;
    GUID iid = IID_IVUSKTableAdapter;
    // Asked for by position, because the test has no runtime id for an adapter that loading
    // created.
    ASSERT_EQ(manager->GetAdapterAt(0, &iid, adapter.put_void()), S_OK);
    BSTR name = nullptr;
    adapter->GetName(&name);
    EXPECT_STREQ(name, L"first storage");
    SysFreeString(name);

    // Without the keep flag, what no adapter confirmed while loading is gone,
    // and listeners of the whole table hear it go.
    auto purged = NewTable();
    auto* listener = new Listener;
    tagVUSKChannel whole{};
    std::wstring listenerId = L"all";
    // Listening has to start before Load, or the removals would pass unheard.
    As<IVUSKTableInspector>(purged.get(), IID_IVUSKTableInspector)
        ->AddChannelListener(&whole, 0, listenerId.data(), listener);
    ASSERT_EQ(As<IPersistFile>(purged.get(), IID_IPersistFile)->Load(path.c_str(), 0), S_OK);
    EXPECT_TRUE(NamesOn(purged.get(), kSaved).empty());
    // Delivers what is still queued. Take does not wait, so without this it could miss events.
    purged->FlushNotifications();
    size_t removed = 0;
    // Adds up names, not events, so it makes no difference how removals are grouped: two video
    // sources and one audio source give 3.
    for (const auto& heard : listener->Take())
        removed += heard.type == VUSKChannelEventTypeRemoved ? heard.names.size() : 0;
    EXPECT_EQ(removed, 3u);
    listener->Release();
}

TEST_F(TableTest, AFileThatCannotLoadIsNeverOverwritten)
{
    auto table = NewTable();
    auto file = As<IPersistFile>(table.get(), IID_IPersistFile);
    const std::wstring missing = File("missing.vusk");
    EXPECT_TRUE(FAILED(file->Load(missing.c_str(), 0)));
    LPOLESTR current = nullptr;
    // A failed load must not make the path current, or a later save would write there.
    EXPECT_EQ(file->GetCurFile(&current), S_FALSE);
    CoTaskMemFree(current);
    // Gives the table content it could want to save, so Term has a reason to write if it wrongly
    // kept the path.
    AddTo(table.get(), 1, kSaved, L"c:\\media\\v1.mxf", 0);
    EXPECT_EQ(table->Term(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing.vusk"));

    // A damaged file: no table is read from it and it is left as it was.
    const auto damaged = m_folder / "damaged.vusk";
    // The unnamed stream closes at the end of this statement, so the file is complete before it is
    // loaded.
    std::ofstream(damaged) << "not a compound file";
    auto other = NewTable();
    EXPECT_TRUE(FAILED(As<IPersistFile>(other.get(), IID_IPersistFile)->Load(File("damaged.vusk").c_str(), 0)));
    AddTo(other.get(), 1, kSaved, L"c:\\media\\v1.mxf", 0);
    EXPECT_EQ(other->Term(), S_OK);
    // The text above has 19 characters; any rewrite as a real table file would change the size.
    EXPECT_EQ(std::filesystem::file_size(damaged), 19u);
}

TEST_F(TableTest, OlderTableVersionsLoad)
{
    RegisterAdapterClass();
    m_qualities->Forget();
    tagVUSKQualityDescriptor video = Qualities::Descriptor(KQ_MT_IMAGE, 25);
    GUID qid{};
    // The records below carry only this id, and the stream's own quality list is empty, so the
    // manager must know it beforehand.
    m_qualities->StoreQualityDescriptor(&video, &qid);

    // "0201" channels: a record with a source class gets its id from the source model.
    platform::ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        CKQStreamHelper out(stream.get());
        out.ChunkWriteOpen(0x4D4D4454, 0x30313032);
        out.ChunkWriteOpen(0x514D4752, 0x30313030);
        // An empty quality list consists of its end mark alone.
        out.PutUInt32(0);
        out.ChunkWriteClose();
        // The version word is four ASCII digits: bytes 0x30, 0x32, 0x30, 0x31 read "0201".
        out.ChunkWriteOpen(0x43484E53, 0x30323031);
        out.PutUInt32(0);
        // The third record's quality is known to nobody.
        const wchar_t* clips[] = {L"c:\\media\\old.mxf", L"c:\\media\\kept.mxf", L"c:\\media\\unknown.mxf"};
        // Three cases: a record with a source class, one without a class but with a known quality,
        // and one whose quality cannot be found.
        for (int i = 0; i < 3; ++i) {
            const GUID& id = kSaved.id;
            out.PutUInt32(KQ_MT_IMAGE);
            // The first record also carries kSaved's id, which loading must replace. The other two
            // reuse the audio id under the image type, so they form a channel separate from
            // kSavedAudio.
            out.PutGUID(i == 0 ? id : kSavedAudio.id);
            out.PutGUID(i == 0 ? kSourceClass : GUID_NULL);
            out.PutUnicodeString(L"Video00");
            out.PutUInt32(1);
            out.PutUInt32(0);
            BSTR clip = SysAllocString(clips[i]);
            out.PutBSTR(clip);
            SysFreeString(clip);
            out.PutInt64(0);
            out.PutUInt32(0);
            // The made-up id sets just the first field. QidOf puts 0x51 in the second, so it
            // cannot match an id of the manager.
            out.PutGUID(i == 2 ? GUID{0xBAD} : qid);
            out.PutInt64(i == 2 ? 100 : 0);
            out.PutInt64(10);
            out.PutGUID(GUID_NULL);
            out.PutUInt32(1);
            out.PutUInt32(0);
            out.PutInt64(0);
            out.PutBSTR(nullptr);
        }
        // Stands where the next record's media type would, and ends the list.
        out.PutUInt32(0);
        out.ChunkWriteClose();
        // Before "0102" the adapters follow in the same stream.
        out.ChunkWriteClose();
    }
    LARGE_INTEGER zero{};
    // Writing left the position at the end, so without this Load would find nothing to read.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // No adapter exists to confirm the loaded sources, so flag 4 is needed to keep them.
    auto table = NewTable(4);
    ASSERT_EQ(As<IPersistStream>(table.get(), IID_IPersistStream)->Load(stream.get()), S_OK);
    OVT_CHANNEL ovt{1, L"Video00"};
    tagVUSKChannel computed{};
    // Derives the expected id from the same class and channel name that the first record holds.
    ASSERT_EQ(VUSKFromOVT(kSourceClass, &ovt, &computed, VUSK_DEFAULT_UMID_LABEL), S_OK);
    EXPECT_EQ(NamesOn(table.get(), computed), (std::vector<std::wstring>{L"c:\\media\\old.mxf"}));
    // Shows that the id stored in the first record was dropped in favour of the computed one.
    EXPECT_TRUE(NamesOn(table.get(), kSaved).empty());
    Variant where;
    // Looks the file up by name and answers with its holder, here the table itself, since no
    // adapter was loaded.
    ASSERT_EQ(Command(table.get(), 9, {LONG(1), std::wstring(L"c:\\media\\kept.mxf")}, where), S_OK);
    EXPECT_EQ(std::wstring(where.v.bstrVal), L"VUSK_INTERNAL;");
    // A data source of unknown quality is still the table's.
    ASSERT_EQ(Command(table.get(), 9, {LONG(1), std::wstring(L"c:\\media\\unknown.mxf")}, where), S_OK);
    EXPECT_EQ(std::wstring(where.v.bstrVal), L"VUSK_INTERNAL;");

    // "0101": the adapters chunk inside the table stream; an unregistered class ends it.
    platform::ComPtr<IStream> withAdapters;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, withAdapters.put()), S_OK);
    {
        CKQStreamHelper out(withAdapters.get());
        out.ChunkWriteOpen(0x4D4D4454, 0x30313031);
        out.ChunkWriteOpen(0x514D4752, 0x30313030);
        out.PutUInt32(0);
        out.ChunkWriteClose();
        out.ChunkWriteOpen(0x43484E53, 0x30323034);
        out.PutUInt32(0);
        out.PutUInt32(0);
        out.ChunkWriteClose();
        out.ChunkWriteOpen(0x41445054, 0x30313030);
        // Announces three adapters. Each is a class id followed by what the adapter's own Save
        // writes, here the name that FakeAdapter's Load reads back.
        out.PutUInt32(3);
        out.PutGUID(kAdapterClass);
        out.PutUnicodeString(L"one");
        out.PutGUID(kAdapterClass);
        out.PutUnicodeString(L"two");
        // No length precedes an adapter's data, so a reader that cannot create the object cannot
        // skip it either. Reading adapters stops here, yet Load succeeds with the two already
        // made.
        out.PutGUID(kSourceClass);
        out.PutUnicodeString(L"never made");
        out.ChunkWriteClose();
        out.ChunkWriteClose();
    }
    withAdapters->Seek(zero, STREAM_SEEK_SET, nullptr);
    auto older = NewTable();
    ASSERT_EQ(As<IPersistStream>(older.get(), IID_IPersistStream)->Load(withAdapters.get()), S_OK);
    ULONG count = 0;
    As<IVUSKTableAdapterManager>(older.get(), IID_IVUSKTableAdapterManager)->GetAdapterCount(&count);
    EXPECT_EQ(count, 2u);
    // Where the class is not offered as an adapter, the file cannot make one.
    {
        wchar_t text[40] = {};
        StringFromGUID2(kAdapterClass, text, 40);
        wchar_t family[520] = {};
        ASSERT_EQ(KQConstructVersionRegKey((std::wstring(L"vusk\\Adapters\\") + text).c_str(), nullptr, family, 520),
                  S_OK);
        // Removes the key that RegisterAdapterClass wrote. The maker would still create the class,
        // so the count of zero below comes from the registry check alone.
        ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, family), ERROR_SUCCESS);
    }
    // The same bytes are loaded a second time, so the position has to go back again.
    withAdapters->Seek(zero, STREAM_SEEK_SET, nullptr);
    auto unoffered = NewTable();
    ASSERT_EQ(As<IPersistStream>(unoffered.get(), IID_IPersistStream)->Load(withAdapters.get()), S_OK);
    As<IVUSKTableAdapterManager>(unoffered.get(), IID_IVUSKTableAdapterManager)->GetAdapterCount(&count);
    // `count` still held 2 from the table before, so zero is a fresh answer.
    EXPECT_EQ(count, 0u);

    // Truncated: every cut of the stream fails cleanly.
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::ReadWholeStream(withAdapters.get(), bytes));
    // With 12-byte chunk headers, 5 falls in the outer header, 20 in the quality chunk's header,
    // and 40 right after the channel chunk's header (12 + 12 + 4 + 12), before its two zeros. The
    // last cut takes three bytes off the final adapter's data.
    for (size_t cut : {size_t(5), size_t(20), size_t(40), bytes.size() - 3}) {
        // Names the cut in a failure message, as the loop runs the same check four times.
        SCOPED_TRACE(cut);
        platform::ComPtr<IStream> shorter;
        ASSERT_EQ(platform::CreateMemoryStream(bytes.data(), cut, shorter.put()), S_OK);
        auto truncated = NewTable();
        EXPECT_TRUE(FAILED(As<IPersistStream>(truncated.get(), IID_IPersistStream)->Load(shorter.get())));
    }
}

TEST_F(TableTest, ASaveThatFailsIsReported)
{
    std::filesystem::create_directories(m_folder / "gone");
    auto table = NewTable();
    AddTo(table.get(), 1, kSaved, L"c:\\media\\v1.mxf", 0);
    const std::wstring path = File("gone/project.vusk");
    // This first save has to succeed, so that the table has a current file to fail on later.
    ASSERT_EQ(As<IPersistFile>(table.get(), IID_IPersistFile)->Save(path.c_str(), TRUE), S_OK);
    // With the folder gone, the remembered path can no longer be written.
    std::filesystem::remove_all(m_folder / "gone");
    // Neither file of the pair appears when the table cannot be written.
    EXPECT_TRUE(FAILED(As<IPersistFile>(table.get(), IID_IPersistFile)->Save(nullptr, FALSE)));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "gone"));
    // Term has the same lost path to write to, and its failure must reach the caller too.
    EXPECT_TRUE(FAILED(table->Term()));
}

TEST_F(TableTest, NothingOfTheChannelsIsSavedWhenTheTableKeepsNone)
{
    auto table = NewTable(1);
    // Without a source in the table the size check below would prove nothing.
    AddTo(table.get(), 1, kSaved, L"c:\\media\\v1.mxf", 0);
    platform::ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    ASSERT_EQ(As<IPersistStream>(table.get(), IID_IPersistStream)->Save(stream.get(), TRUE), S_OK);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(platform::ReadWholeStream(stream.get(), bytes));
    // The table chunk holds a quality list with its end mark and a channel list of two zeros.
    EXPECT_EQ(bytes.size(), 12u + (12 + 4) + (12 + 8));
    ULARGE_INTEGER size{};
    EXPECT_EQ(As<IPersistStream>(table.get(), IID_IPersistStream)->GetSizeMax(&size), S_OK);
    // The announced maximum is 160 bytes, an upper bound well above the 48 actually written.
    EXPECT_EQ(size.QuadPart, 4u + 20 + 136);
    CLSID id{};
    EXPECT_EQ(As<IPersistStream>(table.get(), IID_IPersistStream)->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_VUSKTable);
}

TEST_F(TableTest, DebugCommandsAnswerAsTabled)
{
    std::filesystem::create_directories(m_folder / "pci");
    // Points the enumeration at an empty folder, so the answers do not depend on the cards of the
    // machine running the test. It has to come before the storage commands.
    vusk::ResetStorageAdapters(m_folder / "pci");
    auto table = NewTable();
    // No adapter was created, yet the table accepts a source under runtime id 1.
    AddTo(table.get(), 1, kSaved, L"c:\\media\\v1.mxf", 0);
    const std::wstring id = platform::GuidToString(kSaved.id), cls = platform::GuidToString(kSourceClass);
    Variant result;
    ASSERT_EQ(Command(table.get(), 0,
                      {LONG(1), std::wstring(id.c_str()), std::wstring(cls.c_str()), std::wstring(L"Tape 7"),
                       std::wstring(L"{00000000-060A-2B34-0101-01010101010F}")},
                      result),
              S_OK);
    ASSERT_EQ(Command(table.get(), 1, {LONG(1), std::wstring(id.c_str())}, result), S_OK);
    // Reads back what command 0 stored, joined by semicolons: class, name, label.
    EXPECT_EQ(std::wstring(result.v.bstrVal), cls + L";Tape 7;{00000000-060A-2B34-0101-01010101010F}");
    // The lookup ignores letter case and whatever follows the semicolon, so this still finds
    // v1.mxf.
    ASSERT_EQ(Command(table.get(), 2, {LONG(1), std::wstring(L"C:\\Media\\V1.mxf;extra")}, result), S_OK);
    EXPECT_EQ(std::wstring(result.v.bstrVal), id + L":1;");
    ASSERT_EQ(Command(table.get(), 3, {LONG(1), std::wstring(id.c_str())}, result), S_OK);
    EXPECT_EQ(result.v.vt, VT_BOOL);
    EXPECT_EQ(result.v.boolVal, 0);
    EXPECT_EQ(Command(table.get(), 4, {}, result), S_OK);
    EXPECT_EQ(result.v.vt, VT_BSTR);
    // A command that is not offered gives E_NOTIMPL, unlike a wrong number of parameters, which
    // gives E_INVALIDARG further down.
    EXPECT_EQ(Command(table.get(), 5, {}, result), E_NOTIMPL);
    EXPECT_EQ(Command(table.get(), 17, {}, result), E_NOTIMPL);
    ASSERT_EQ(Command(table.get(), 6, {}, result), S_OK);
    EXPECT_EQ(result.v.vt, VT_I4);
    ASSERT_EQ(Command(table.get(), 9, {LONG(1), std::wstring(L"c:\\media\\v1.mxf")}, result), S_OK);
    // The source was added under runtime id 1, for which no adapter exists, so there is no holder
    // to name.
    EXPECT_EQ(std::wstring(result.v.bstrVal), L"");

    // A scan in progress keeps the table's own sources; its end purges them.
    EXPECT_EQ(Command(table.get(), 15, {}, result), S_FALSE);
    EXPECT_EQ(Command(table.get(), 7, {LONG(9)}, result), S_OK);
    EXPECT_EQ(Command(table.get(), 15, {}, result), S_OK);
    // Added under the table's own runtime id while the scan runs, and at 50, clear of v1.mxf,
    // which covers 0 to 10.
    AddTo(table.get(), vusk::kTableRtid, kSaved, L"c:\\media\\own.mxf", 50);
    EXPECT_EQ(Command(table.get(), 8, {LONG(9)}, result), S_OK);
    // The end of the scan removed own.mxf but left v1.mxf, which belongs to another runtime id.
    EXPECT_EQ(NamesOn(table.get(), kSaved), (std::vector<std::wstring>{L"c:\\media\\v1.mxf"}));

    // The storage enumeration of a machine without cards.
    ASSERT_EQ(Command(table.get(), 12, {LONG(0)}, result), S_OK);
    EXPECT_EQ(result.v.vt, VT_UI4);
    EXPECT_EQ(result.v.ulVal, 1u);
    ASSERT_EQ(Command(table.get(), 11, {LONG(2)}, result), S_OK);
    EXPECT_EQ(std::wstring(result.v.bstrVal), L"Intel Pro/1000Mt");
    // Index 2 still had an entry, so 3 lies just past the end. That gives S_FALSE, while the extra
    // parameter in the next call is an error.
    EXPECT_EQ(Command(table.get(), 11, {LONG(3)}, result), S_FALSE);
    EXPECT_EQ(Command(table.get(), 11, {LONG(0), LONG(1)}, result), E_INVALIDARG);
    ASSERT_EQ(Command(table.get(), 14, {LONG(0x800), LONG(1)}, result), S_OK);
    EXPECT_EQ(result.v.ulVal, 0x1000000u);
    ASSERT_EQ(Command(table.get(), 13, {LONG(0x800), LONG(0)}, result), S_OK);
    EXPECT_EQ(std::wstring(result.v.bstrVal), L"Generic Storage");
    // The same distinction with two parameters: an index without an entry gives S_FALSE, a missing
    // index E_INVALIDARG.
    EXPECT_EQ(Command(table.get(), 13, {LONG(0x800), LONG(2)}, result), S_FALSE);
    EXPECT_EQ(Command(table.get(), 13, {LONG(0x800)}, result), E_INVALIDARG);
    EXPECT_EQ(Command(table.get(), 16, {}, result), S_FALSE);
    // The folder set at the start is shared by the whole process, so it is put back before other
    // tests run.
    vusk::ResetStorageAdapters();
}

} // namespace
