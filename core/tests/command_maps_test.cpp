// Command maps: the command-entry and command-pair records, the clients'
// command tables, the value-change protocol against a server double, the
// failure answers without a server, and the registry entries of maps and
// property-set associations.

#include "command_doubles.h"
#include "this_module.h"

#include <corbel/command_maps.h>
#include <corbel/content.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/hierarchy_double.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corbel_test::CmdMapServerDouble;
using corbel_test::CountedUnknown;

// The two maps share the command kCmd1 in TableClient's table, so a lookup by command alone would
// reach the wrong handler.
constexpr GUID kMapA = {0xA0000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kMapB = {0xA0000002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCmd1 = {0xC0000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCmd2 = {0xC0000002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// Same bucket as kCmd1 (first 32 bits modulo 17), a different command.
constexpr GUID kCmd1Twin = {0xC0000001 + 17, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// The type that TypedHierarchy gives for its components. The server double is asked about it when
// it has refused GUID_NULL.
constexpr GUID kType = {0x70000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// ---- Command entries ---------------------------------------------------------

TEST(CmdEntry, FillingNamesSetsTheirFlagsAndACopyNeedsAllSixStrings)
{
    tagKQCMDENTRY entry;
    // A marker in a field that the fill leaves alone. Callers who need a defined value there have
    // to set it themselves.
    entry.dwFinal = 0x5A5A;
    ASSERT_EQ(KQCmdEntryFillAllNames(&entry, nullptr, L"Two", nullptr, nullptr, nullptr), S_OK);
    // Each given name sets its own flag and a null name sets none: the second name alone gives
    // 0x2, all five names give 0x100F.
    EXPECT_EQ(entry.dwFlags, 0x2u);
    // The fill also writes the size and format identifier, so the entry needs no
    // KQCmdEntryInitialize beforehand.
    EXPECT_EQ(entry.cbSize, sizeof(tagKQCMDENTRY));
    EXPECT_EQ(entry.fmtid, KQFMTID_CmdEntry);
    EXPECT_STREQ(entry.bstrName2, L"Two");
    EXPECT_EQ(entry.bstrName1, nullptr);
    EXPECT_EQ(entry.dwFinal, 0x5A5Au); // never written

    // Five strings are null, so the copy fails and leaves the target as it was.
    tagKQCMDENTRY target;
    // All five names are filled so that a failed copy which had already replaced or freed part of
    // the target would show.
    ASSERT_EQ(KQCmdEntryFillAllNames(&target, L"a", L"b", L"c", L"d", L"e"), S_OK);
    EXPECT_EQ(KQCmdEntryCopy(&target, &entry), E_OUTOFMEMORY);
    EXPECT_STREQ(target.bstrName1, L"a");
    EXPECT_STREQ(target.bstrName5, L"e");
    EXPECT_EQ(target.dwFlags, 0x100Fu);

    // A whole source copies into strings and a VARIANT of the target's own.
    target.bstrText = SysAllocString(L"text");
    // The fill takes five names; bstrText is the sixth string a copy needs, and it has just been
    // set by hand. The type tag here makes the VARIANT own its string, so clearing the record
    // frees it.
    target.varValue.vt = VT_BSTR;
    target.varValue.bstrVal = SysAllocString(L"value");
    tagKQCMDENTRY copy;
    // The copy replaces what its target holds, so the target has to be a valid empty record first.
    KQCmdEntryInitialize(&copy);
    ASSERT_EQ(KQCmdEntryCopy(&copy, &target), S_OK);
    // Different pointers with equal text mean a deep copy. Both records can then be cleared on
    // their own, as this test does.
    EXPECT_NE(copy.bstrName3, target.bstrName3);
    EXPECT_STREQ(copy.bstrName3, L"c");
    EXPECT_STREQ(copy.bstrText, L"text");
    ASSERT_EQ(copy.varValue.vt, VT_BSTR);
    EXPECT_NE(copy.varValue.bstrVal, target.varValue.bstrVal);
    EXPECT_EQ(copy.dwFlags, 0x100Fu);
    // Copying an entry onto itself keeps it whole.
    EXPECT_EQ(KQCmdEntryCopy(&copy, &copy), S_OK);
    // A copy that cleared its target before reading the source would have lost the strings here.
    EXPECT_STREQ(copy.bstrName4, L"d");

    // Clearing frees the strings and keeps the flags.
    EXPECT_EQ(KQCmdEntryClear(&copy), S_OK);
    // The pointers are reset as well as freed, so a cleared entry holds no dangling strings.
    EXPECT_EQ(copy.bstrName1, nullptr);
    EXPECT_EQ(copy.varValue.vt, VT_EMPTY);
    // The flags still name strings that are gone, so after a clear they do not tell whether a name
    // is present.
    EXPECT_EQ(copy.dwFlags, 0x100Fu);

    // These two records still own strings; copy was cleared above.
    KQCmdEntryClear(&entry);
    KQCmdEntryClear(&target);
}

TEST(CmdEntry, NullAndForeignRecordsAreAnsweredWithoutTouchingAnything)
{
    // For initializing, clearing and freeing, null means nothing to do and answers S_FALSE.
    // Filling and copying need a record and answer an error instead.
    EXPECT_EQ(KQCmdEntryInitialize(nullptr), S_FALSE);
    EXPECT_EQ(KQCmdEntryClear(nullptr), S_FALSE);
    EXPECT_EQ(KQCmdEntryFree(nullptr), S_FALSE);
    EXPECT_EQ(KQCmdEntryFillAllNames(nullptr, L"a", nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    tagKQCMDENTRY entry;
    KQCmdEntryInitialize(&entry);
    EXPECT_EQ(KQCmdEntryCopy(nullptr, &entry), E_POINTER);
    EXPECT_EQ(KQCmdEntryCopy(&entry, nullptr), E_POINTER);
    tagKQCMDENTRY foreign;
    // All six strings are set, so the size is the one thing left that can make the copy fail.
    KQCmdEntryFillAllNames(&foreign, L"a", L"b", L"c", L"d", L"e");
    foreign.bstrText = SysAllocString(L"t");
    foreign.cbSize = 104; // another layout's size
    EXPECT_EQ(KQCmdEntryCopy(&entry, &foreign), E_INVALIDARG);
    // The refusal comes before anything is written to the target.
    EXPECT_EQ(entry.bstrName1, nullptr);
    KQCmdEntryClear(&foreign);

    // An entry of task memory is cleared and freed.
    auto* owned = static_cast<tagKQCMDENTRY*>(CoTaskMemAlloc(sizeof(tagKQCMDENTRY)));
    ASSERT_NE(owned, nullptr);
    // Fills raw task memory, which again shows that the fill does not read what the record held
    // before.
    KQCmdEntryFillAllNames(owned, L"a", nullptr, nullptr, nullptr, L"e");
    // Frees the record as well as its strings, so it must come from CoTaskMemAlloc and must not be
    // used afterwards. An entry on the stack takes KQCmdEntryClear instead.
    EXPECT_EQ(KQCmdEntryFree(owned), S_OK);
}

// ---- Command pairs -----------------------------------------------------------

class CmdPairs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loads a with three elements and b with two. Each element holds one reference to its
        // object, on top of the one the fixture's object starts with.
        Fill(a, "a", 3, m_a);
        Fill(b, "b", 2, m_b);
    }
    void TearDown() override
    {
        // Both arrays are cleared before the counts are read. A count above 1 then means a leaked
        // reference, one below means a reference released twice; the tests rely on this check and
        // do not repeat it.
        KQCmdCAGuidPairClear(&a);
        KQCmdCAGuidPairClear(&b);
        for (auto& o : m_a)
            EXPECT_EQ(o.Refs(), 1u);
        for (auto& o : m_b)
            EXPECT_EQ(o.Refs(), 1u);
    }

    // Element i of the array named `tag` has first GUID {tag, i}, second GUID {tag, i + 100}.
    static GUID Id(char tag, ULONG i) { return GUID{static_cast<ULONG>(tag) << 16 | i, 0, 0, {}}; }
    // Builds a record that owns what it holds, so KQCmdCAGuidPairClear can free it: three arrays
    // of task memory and a reference for each object. With 'a' as 0x61, element 2 gets the first
    // GUID 0x610002 and the second 0x610066 in Data1.
    static void Fill(tagKQCACMDGUIDPAIR& pairs, const char* tag, ULONG count, CountedUnknown* objects)
    {
        KQCmdCAGuidPairInitialize(&pairs);
        pairs.cElems = count;
        pairs.pFirst = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * count));
        pairs.pSecond = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * count));
        pairs.pObjects = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * count));
        for (ULONG i = 0; i < count; ++i) {
            pairs.pFirst[i] = Id(tag[0], i);
            pairs.pSecond[i] = Id(tag[0], i + 100);
            // The array is raw memory, so each VARIANT is initialized before its type and pointer
            // are set.
            VariantInit(&pairs.pObjects[i]);
            pairs.pObjects[i].vt = VT_UNKNOWN;
            pairs.pObjects[i].punkVal = &objects[i];
            // This is the reference that the VARIANT owns and that clearing the array gives back.
            objects[i].AddRef();
        }
    }
    // "a0 b0 b1 a1 a2": the first GUIDs in order, checked against the second GUIDs and objects.
    std::string Order(const tagKQCACMDGUIDPAIR& pairs)
    {
        std::string text;
        for (ULONG i = 0; i < pairs.cElems; ++i) {
            const GUID g = pairs.pFirst[i];
            // Undoes the packing of Id: Data1 0x620001 yields the tag 'b' and the number 1. The
            // element must then carry the second GUID 0x620065 and the object m_b[1], which shows
            // that the three arrays moved together.
            const char tag = static_cast<char>(g.Data1 >> 16);
            const ULONG n = g.Data1 & 0xFFFF;
            EXPECT_EQ(pairs.pSecond[i], Id(tag, n + 100));
            EXPECT_EQ(pairs.pObjects[i].vt, VT_UNKNOWN);
            EXPECT_EQ(pairs.pObjects[i].punkVal, static_cast<IUnknown*>(tag == 'a' ? &m_a[n] : &m_b[n]));
            text += (text.empty() ? "" : " ") + std::string(1, tag) + std::to_string(n);
        }
        return text;
    }

    tagKQCACMDGUIDPAIR a{};
    tagKQCACMDGUIDPAIR b{};
    CountedUnknown m_a[3];
    CountedUnknown m_b[2];
};

TEST_F(CmdPairs, InsertionPlacesBBeforeTheIndexOrAppendsIt)
{
    struct Case {
        // Counts positions in a, which has three elements. Index 1 puts b between a0 and a1; 3 and
        // anything larger append it, up to 0xFFFFFFFF.
        ULONG index;
        bool emptyB;
        const char* order;
    } cases[] = {
        {0, false, "b0 b1 a0 a1 a2"}, {1, false, "a0 b0 b1 a1 a2"},          {3, false, "a0 a1 a2 b0 b1"},
        {4, false, "a0 a1 a2 b0 b1"}, {0xFFFFFFFF, false, "a0 a1 a2 b0 b1"}, {0, true, "a0 a1 a2"},
        {2, true, "a0 a1 a2"},
    };
    for (const Case& c : cases) {
        // A fresh output in each round, so a result cannot contain elements of the round before.
        tagKQCACMDGUIDPAIR empty;
        KQCmdCAGuidPairInitialize(&empty);
        tagKQCACMDGUIDPAIR out;
        KQCmdCAGuidPairInitialize(&out);
        ASSERT_EQ(KQCmdCAGuidPairInsertAt(&a, c.emptyB ? &empty : &b, c.index, &out), S_OK);
        EXPECT_EQ(Order(out), c.order) << "index " << c.index;
        EXPECT_EQ(out.cbSize, sizeof(tagKQCACMDGUIDPAIR));
        // The output takes a reference of its own and leaves the inputs as they were.
        EXPECT_EQ(m_a[0].Refs(), 3u); // the fixture's, a's, out's
        // Without this the references would pile up over the rounds: the check above would read 4
        // in the second one, and TearDown would fail too.
        KQCmdCAGuidPairClear(&out);
    }
}

TEST_F(CmdPairs, NullAndEmptyArraysAndAnOutputThatIsAnInput)
{
    tagKQCACMDGUIDPAIR out;
    KQCmdCAGuidPairInitialize(&out);
    EXPECT_EQ(KQCmdCAGuidPairInsertAt(&a, &b, 0, nullptr), E_POINTER);
    // A null input counts as an empty array; only a null output is an error.
    ASSERT_EQ(KQCmdCAGuidPairInsertAt(nullptr, nullptr, 0, &out), S_OK);
    EXPECT_EQ(out.cElems, 0u);
    EXPECT_EQ(out.pFirst, nullptr);
    // With no first array, the index 5 lies past its end and b is simply appended.
    ASSERT_EQ(KQCmdCAGuidPairInsertAt(nullptr, &b, 5, &out), S_OK);
    EXPECT_EQ(Order(out), "b0 b1");
    // The previous contents of `out` are let go.
    ASSERT_EQ(KQCmdCAGuidPairInsertAt(&a, nullptr, 1, &out), S_OK);
    EXPECT_EQ(Order(out), "a0 a1 a2");
    // The fixture's and b's. It would be 3 if the output had overwritten its old elements without
    // releasing them.
    EXPECT_EQ(m_b[0].Refs(), 2u);
    KQCmdCAGuidPairClear(&out);

    // `a` itself as the output.
    ASSERT_EQ(KQCmdCAGuidPairInsertAt(&a, &b, 2, &a), S_OK);
    // Index 2 keeps a0 and a1 in front and moves a2 behind b. The result has to be complete before
    // the old arrays of a are freed, because they are also its source.
    EXPECT_EQ(Order(a), "a0 a1 b0 b1 a2");
    // The new array's reference has replaced that of the old one, so the count is the same as
    // before the call.
    EXPECT_EQ(m_a[0].Refs(), 2u);

    // A record of another layout, or one claiming elements it lacks, is refused untouched.
    tagKQCACMDGUIDPAIR bad;
    KQCmdCAGuidPairInitialize(&bad);
    // Claims four elements although no arrays were attached, so reading them would go through
    // missing memory.
    bad.cElems = 4;
    EXPECT_EQ(KQCmdCAGuidPairInsertAt(&bad, &b, 0, &out), E_INVALIDARG);
    // Back to zero, so the next refusal can come from the size alone. The bad record also moves to
    // the second argument, which shows that both inputs are checked.
    bad.cElems = 0;
    bad.cbSize = 36;
    EXPECT_EQ(KQCmdCAGuidPairInsertAt(&b, &bad, 0, &out), E_INVALIDARG);
}

// ---- Client tables -------------------------------------------------------------

class TableClient : public CKQBaseCmdMapClient3 {
public:
    // The table is built from the virtual GetCmdEntries. A call from a base constructor would
    // reach the base's version, so the class that supplies the rows makes the call itself.
    TableClient() { InitializeCmdCollection(); }
    // Counts but does not delete, so clients can live on the stack or in a unique_ptr.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }

    // Should not be reached: the last row of the table names the same map and command and replaces
    // it.
    HRESULT OnFirst(REFGUID, REFGUID, IKQExecContext*) { return Record("first", S_OK); }
    // A success code other than S_OK, to show that a handler's result comes back unchanged.
    HRESULT OnSecond(REFGUID, REFGUID, IKQExecContext*) { return Record("second", 0x00040007); }
    HRESULT OnReplaced(REFGUID, REFGUID, IKQExecContext*) { return Record("replaced", S_OK); }
    HRESULT OnOtherMap(REFGUID cmdMap, REFGUID, IKQExecContext* context)
    {
        lastMap = cmdMap;
        lastContext = context;
        return Record("other map", S_OK);
    }

    // Each row ties a map and a command to a member, and the null row ends the list. The order
    // counts: kMapA with kCmd1 appears twice, and OnReplaced wins because its row comes later. The
    // casts to the base's handler type hold because the handlers are called on a TableClient.
    const KQCMDENTRY2* GetCmdEntries() override
    {
        static const KQCMDENTRY2 rows[] = {
            {&kMapA, &kCmd1, static_cast<KQCMDHANDLER2>(&TableClient::OnFirst)},
            {&kMapA, &kCmd2, static_cast<KQCMDHANDLER2>(&TableClient::OnSecond)},
            {&kMapB, &kCmd1, static_cast<KQCMDHANDLER2>(&TableClient::OnOtherMap)},
            {&kMapA, &kCmd1, static_cast<KQCMDHANDLER2>(&TableClient::OnReplaced)},
            {nullptr, nullptr, nullptr},
        };
        // Null means no rows, which leaves the client with an empty table.
        return enabled ? rows : nullptr;
    }

    // Shared by the whole class because the constructor already reads it; a flag in the object
    // could not be set by a test in time. A test that turns it off has to turn it on again for the
    // others.
    static inline bool enabled = true;
    ULONG refs = 1;
    std::vector<std::string> calls;
    GUID lastMap{};
    IKQExecContext* lastContext = nullptr;

private:
    HRESULT Record(const char* name, HRESULT hr)
    {
        calls.emplace_back(name);
        return hr;
    }
};

// A client whose table is not built: the base's GetCmdEntries answers null.
class BareClient : public CKQBaseCmdMapClient2 {
public:
    BareClient() { InitializeCmdCollection(); }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST(CmdMapClient, CommandsReachTheirMembersAndTheLastRowForAPairWins)
{
    TableClient client;
    auto* context = reinterpret_cast<IKQExecContext*>(&client); // only passed through
    // Two rows match this pair. The list of calls below shows "replaced", not "first".
    EXPECT_EQ(client.ExecuteCmd(kMapA, kCmd1, nullptr), S_OK);
    EXPECT_EQ(client.ExecuteCmd(kMapA, kCmd2, nullptr), 0x00040007);
    // The same command as in the first call but under the other map, so the lookup has to use both
    // identifiers.
    EXPECT_EQ(client.ExecuteCmd(kMapB, kCmd1, context), S_OK);
    EXPECT_EQ(client.lastMap, kMapB);
    EXPECT_EQ(client.lastContext, context);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"replaced", "second", "other map"}));

    // Unknown command of a known map (also one sharing a bucket), unknown map.
    EXPECT_EQ(client.ExecuteCmd(kMapA, kCmd1Twin, nullptr), E_FAIL);
    // kCmd2 has a row under kMapA but none under kMapB.
    EXPECT_EQ(client.ExecuteCmd(kMapB, kCmd2, nullptr), E_FAIL);
    // A command identifier in place of a map, so the search already ends at the map.
    EXPECT_EQ(client.ExecuteCmd(kCmd1, kCmd1, nullptr), E_FAIL);
    // The three failed lookups ran no handler.
    EXPECT_EQ(client.calls.size(), 3u);

    WORD state = 0;
    ULONG state3 = 0;
    // TableClient does not override the two state queries, so these are the answers of its base
    // classes.
    EXPECT_EQ(client.GetCmdEnableState(kMapA, kCmd1, &state), E_NOTIMPL);
    EXPECT_EQ(client.GetCmdStateWithContext(kMapA, kCmd1, nullptr, &state3), E_NOTIMPL);

    BareClient bare;
    EXPECT_EQ(bare.ExecuteCmd(kMapA, kCmd1, nullptr), E_FAIL);
}

TEST(CmdMapClient, CopiesRouteToThemselvesWithTablesOfTheirOwn)
{
    // Held by pointer so that it can be destroyed before the copies are used. A table that still
    // pointed into the original, or routed calls to it, would then fail.
    auto original = std::make_unique<TableClient>();
    // With the rows turned off, the two objects made below cannot build a table of their own. What
    // they can do later must have come from the copy or the assignment.
    TableClient::enabled = false;
    TableClient copy(*original); // the copy's constructor finds no table: it has the copied one only
    TableClient assigned;
    TableClient::enabled = true;
    // Fails before the assignment, which proves that the object really started without a table.
    EXPECT_EQ(assigned.ExecuteCmd(kMapA, kCmd2, nullptr), E_FAIL);
    assigned = *original;
    original.reset();
    EXPECT_EQ(copy.ExecuteCmd(kMapA, kCmd1, nullptr), S_OK);
    EXPECT_EQ(assigned.ExecuteCmd(kMapA, kCmd2, nullptr), 0x00040007);
    // The original ran nothing before it was copied, so this single entry was recorded by the
    // copy's own member.
    EXPECT_EQ(copy.calls, std::vector<std::string>{"replaced"});
    EXPECT_EQ(assigned.calls, std::vector<std::string>{"second"});
}

TEST(CmdMapClient, InterfacesAnsweredByTheClasses)
{
    TableClient client;
    // Starts non-null, so that pointers written by the queries can be told from an untouched one.
    void* out = &client;
    EXPECT_EQ(client.QueryInterface(IID_IKQCmdMapClient2, nullptr), E_POINTER);
    ASSERT_EQ(client.QueryInterface(IID_IKQCmdMapClient2, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQCmdMapClient2*>(&client));
    ASSERT_EQ(client.QueryInterface(IID_IUnknown, &out), S_OK);
    // The class reaches IUnknown through two interfaces. The answer is the IKQCmdMapClient2 side,
    // and it has to stay the same one for comparisons of identity to work.
    EXPECT_EQ(out, static_cast<IKQCmdMapClient2*>(&client));
    ASSERT_EQ(client.QueryInterface(IID_IKQCmdMapClient3, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQCmdMapClient3*>(&client));
    // The initial 1 plus three successful queries; the null output added nothing. The references
    // need no return, since this client's count does not control its life.
    EXPECT_EQ(client.refs, 4u);
    EXPECT_EQ(client.QueryInterface(IID_IKQCmdMapServer2, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    BareClient bare;
    // BareClient derives from the second client class and not the third, so it does not offer the
    // newer interface.
    EXPECT_EQ(bare.QueryInterface(IID_IKQCmdMapClient3, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// ---- Against a server ------------------------------------------------------------

// A hierarchy whose components all have the type record (kType, kMapA).
class TypedHierarchy final : public tovaline_test::FixtureObject<tovaline_test::HierarchyStub> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Only the type record is asked for.
    STDMETHODIMP GetComponentTypeID(const tagKQComponent&, GUID* record) override
    {
        // A failure leaves the record unwritten, so a caller may read it only after success.
        if (failure != S_OK)
            return failure;
        // The caller passes room for at least two GUIDs: the component's type first, then the
        // command map its changes are sent to.
        record[0] = kType;
        record[1] = kMapA;
        return S_OK;
    }
    // Tests set this to make the component unknown to the hierarchy.
    HRESULT failure = S_OK;
};

// A component record: 24 bytes the protocol passes on as they are.
struct Component {
    BYTE bytes[24];
};
// Reinterprets the bytes without copying, so the result is valid only as long as the Component it
// came from.
const tagKQComponent& AsComponent(const Component& c)
{
    return *reinterpret_cast<const tagKQComponent*>(&c);
}

class CmdMapServer : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        corbel_test::GenericObjectsTest::SetUp();
        server = new CmdMapServerDouble();
        // From here on a lookup of the command-map server reaches the double. The cast picks one
        // of its several interfaces as the pointer to register.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCmdMapServer, FALSE, static_cast<IKQGeneric*>(server)), S_OK);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the double's reference goes before the base fixture is
        // taken down.
        server->Release();
        corbel_test::GenericObjectsTest::TearDown();
    }
    CmdMapServerDouble* server = nullptr;
};

TEST_F(CmdMapServer, TheServerIsFoundUnderEachOfItsInterfaces)
{
    platform::ComPtr<IKQCmdMapServer2> two;
    platform::ComPtr<IKQCmdMapServer3> three;
    platform::ComPtr<IKQCmdMapServer> one;
    EXPECT_EQ(KQGetIKQCmdMapServer2(two.put()), S_OK);
    EXPECT_EQ(KQGetIKQCmdMapServer3(three.put()), S_OK);
    // Compared through casts, because each interface of the double may have an address of its own.
    EXPECT_EQ(two.get(), static_cast<IKQCmdMapServer2*>(server));
    EXPECT_EQ(KQGetIKQCmdMapServer(one.put()), E_NOINTERFACE); // the double has no first interface
    // A failed lookup must leave the pointer null, or the ComPtr would later release something it
    // does not own.
    EXPECT_FALSE(one);
    EXPECT_EQ(KQGetIKQCmdMapServer2(nullptr), E_POINTER);
}

TEST_F(CmdMapServer, AnExecutedCommandReachesTheClientsMember)
{
    TableClient client;
    // A plain pointer without a reference. The client is a local variable, so no command may be
    // sent after this test's body ends.
    server->client = &client;
    platform::ComPtr<IKQCmdMapServer2> two;
    ASSERT_EQ(KQGetIKQCmdMapServer2(two.put()), S_OK);
    // The whole path: the server double records the call and passes it to client.ExecuteCmd, the
    // table finds OnSecond, and its result travels back unchanged.
    EXPECT_EQ(two->ExecCommand(kMapA, kCmd2, nullptr), 0x00040007);
    // The failed lookup in the client also comes back through the server, and no handler is added
    // to the calls.
    EXPECT_EQ(two->ExecCommand(kMapA, kCmd1Twin, nullptr), E_FAIL);
    EXPECT_EQ(client.calls, std::vector<std::string>{"second"});
}

TEST_F(CmdMapServer, AValueChangeIsSentAsThreeCommandsWithTheirValues)
{
    // The three commands that the functions below are expected to send, in this order.
    constexpr GUID kBegin = {0x6759DEB2, 0x48C3, 0x11D2, {0xBC, 0x7E, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D}};
    constexpr GUID kChange = {0x55B8CC58, 0x472F, 0x11D2, {0xBC, 0x7A, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D}};
    constexpr GUID kEnd = {0x6759DEB3, 0x48C3, 0x11D2, {0xBC, 0x7E, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D}};
    server->applicableTypes = {kType}; // not for every type: GUID_NULL is asked first, then the type
    TypedHierarchy hierarchy;
    CountedUnknown object;
    Component component;
    for (int i = 0; i < 24; ++i)
        component.bytes[i] = static_cast<BYTE>(i + 1);
    // Old value, new value and time (1.5, 2.5 and 3.25) all differ, so an exchange of any two
    // would show in the checks below.
    CKQVariant before(1.5);
    CKQVariant after(2.5);

    EXPECT_EQ(KQCommandBeginValueChange(&object, &hierarchy, AsComponent(component)), S_OK);
    EXPECT_EQ(KQCommandValueChange(&object, &hierarchy, AsComponent(component), 3.25, before, after), S_OK);
    // With no client set, the double answers an execution with this value. It is changed just
    // before the last call to show that the function returns the command's own result.
    server->executeResult = 0x00040002;
    EXPECT_EQ(KQCommandEndValueChange(&object, &hierarchy, AsComponent(component)), 0x00040002);

    // Picks the executions and the requests for arguments out of the mixed list of calls, which
    // also holds the questions about applicability.
    std::vector<GUID> executed;
    std::vector<GUID> argued; // the arguments are asked for the command they go with
    for (const auto& call : server->calls) {
        if (call.what == "execute") {
            EXPECT_EQ(call.first, kMapA);
            executed.push_back(call.second);
        }
        if (call.what == "context") {
            EXPECT_EQ(call.first, kMapA);
            argued.push_back(call.second);
        }
    }
    EXPECT_EQ(executed, (std::vector<GUID>{kBegin, kChange, kEnd}));
    // Arguments are requested under the same command that is then executed, once for each.
    EXPECT_EQ(argued, executed);
    EXPECT_EQ(server->calls[0].what, "applies");
    // GUID_NULL stands for every type and is asked first. As the double refuses it, the second
    // question names the component's type.
    EXPECT_EQ(server->calls[0].first, GUID_NULL);
    EXPECT_EQ(server->calls[1].first, kType);

    ASSERT_EQ(server->arguments.size(), 3u);
    std::vector<std::wstring> names;
    // Entry 1 belongs to the middle command, the change itself. The names are compared in the
    // order in which they were stored.
    for (const auto& v : server->arguments[1]->values)
        names.push_back(v.first);
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"Object", L"Property", L"IHierarchy", L"Time", L"OldValue", L"NewValue"}));
    const auto& values = server->arguments[1]->values;
    EXPECT_EQ(values[0].second.punkVal, static_cast<IUnknown*>(&object));
    // The component travels as a block of 24 bytes. Their values run from 1 to 24, so a shortened
    // or shifted copy would be noticed.
    ASSERT_EQ(values[1].second.vt, VT_BLOB);
    ASSERT_EQ(values[1].second.blob.cbSize, 24u);
    EXPECT_EQ(std::vector<BYTE>(values[1].second.blob.pBlobData, values[1].second.blob.pBlobData + 24),
              std::vector<BYTE>(component.bytes, component.bytes + 24));
    EXPECT_EQ(values[2].second.punkVal, static_cast<IUnknown*>(&hierarchy));
    EXPECT_EQ(values[3].second.vt, VT_R8);
    EXPECT_EQ(values[3].second.dblVal, 3.25);
    EXPECT_EQ(values[4].second.dblVal, 1.5);
    EXPECT_EQ(values[5].second.dblVal, 2.5);
    // The begin command carries three values, against six for the change.
    EXPECT_EQ(server->arguments[0]->values.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(server->executedWith[i], static_cast<IKQExecContext*>(server->arguments[i]));
    // Called while object and hierarchy still exist: the recorded arguments point to both, and
    // these are locals of the test.
    server->DropArguments();
}

TEST_F(CmdMapServer, AValueChangeStopsWhereTheServerOrHierarchySaysNo)
{
    TypedHierarchy hierarchy;
    Component component{};
    // The map applies to no type.
    EXPECT_EQ(KQCommandBeginValueChange(nullptr, &hierarchy, AsComponent(component)), E_FAIL);
    // Both calls are questions about applicability, for GUID_NULL and for kType. After two
    // refusals no arguments are requested.
    EXPECT_EQ(server->calls.size(), 2u);
    // It applies, but no context can be made.
    server->applicableTypes = {GUID_NULL};
    // The first question now succeeds, so the failure comes from the request for arguments.
    server->refuseContext = true;
    EXPECT_EQ(KQCommandEndValueChange(nullptr, &hierarchy, AsComponent(component)), E_FAIL);
    // The hierarchy does not know the component.
    hierarchy.failure = E_INVALIDARG;
    // The hierarchy's own error is passed on, unlike the refusals above, which become E_FAIL.
    EXPECT_EQ(KQCommandBeginValueChange(nullptr, &hierarchy, AsComponent(component)), E_INVALIDARG);
    EXPECT_EQ(KQCommandBeginValueChange(nullptr, nullptr, AsComponent(component)), E_INVALIDARG);
    // Covers all the attempts in this test: whichever step failed, no command was sent.
    for (const auto& call : server->calls)
        EXPECT_NE(call.what, "execute");
}

TEST_F(CmdMapServer, PanZoomModesAreAskedInOrderUntilOneIsSelected)
{
    // The map under which all four modes are asked for.
    constexpr GUID kViewer = {0x7BA6C800, 0x572C, 0x11D2, {0x80, 0x6F, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1}};
    constexpr GUID kModes[] = {
        {0xCD0B50E2, 0xA62D, 0x11D0, {0x94, 0x5B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25}},
        {0xCD0B50E6, 0xA62D, 0x11D0, {0x94, 0x5B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25}},
        {0xCD0B50E3, 0xA62D, 0x11D0, {0x94, 0x5B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25}},
        {0xCD0B50E7, 0xA62D, 0x11D0, {0x94, 0x5B, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25}},
    };
    // Nothing is selected, so all four modes are asked before the answer is S_FALSE.
    EXPECT_EQ(KQCmdPanZoomModeSelected(), S_FALSE);
    ASSERT_EQ(server->calls.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(server->calls[i].first, kViewer);
        EXPECT_EQ(server->calls[i].second, kModes[i]);
    }
    // The four earlier questions would otherwise be counted again below.
    server->calls.clear();
    server->selected = {kModes[2]};
    EXPECT_EQ(KQCmdPanZoomModeSelected(), S_OK);
    // The third mode is the selected one, so the fourth is no longer asked.
    EXPECT_EQ(server->calls.size(), 3u);
}

// A current container that hands out a proxy at its position 3.
class ProxyContainer final : public tovaline_test::FixtureObject<IKQSetValueProxyContainer> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetSetValueProxy(REFIID riid, void** ppv) override
    {
        asked = riid;
        // The caller receives a counted pointer, as from any COM query. The proxy is a member, so
        // its container has to outlive the uses of it.
        proxy.AddRef();
        *ppv = static_cast<IUnknown*>(&proxy);
        return S_OK;
    }
    GUID asked{};
    CountedUnknown proxy;
};

// An open project whose current container is the one above.
class ProxyContent final : public tovaline_test::FixtureObject<IKQContent> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP CreateTopContainer(REFCLSID, BOOL) override { return S_OK; }
    STDMETHODIMP DestroyContent() override { return S_OK; }
    STDMETHODIMP GetTopContainer(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentContainer(REFIID kind, void** out) override
    {
        // Recorded before the failure is returned, so a test can see the request in either case.
        askedKind = kind;
        if (failure != S_OK)
            return failure;
        // The reference goes to the caller, who must release the container when it has the proxy.
        container.AddRef();
        *out = static_cast<IKQSetValueProxyContainer*>(&container);
        return S_OK;
    }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(const wchar_t*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetService(REFCLSID, REFIID, void**) override { return E_NOTIMPL; }
    ProxyContainer container;
    GUID askedKind{};
    HRESULT failure = S_OK;
};

TEST_F(CmdMapServer, TheSetValueProxyComesFromTheCurrentContainer)
{
    TypedHierarchy hierarchy;
    // Some non-null pointer, so that the null after the failure is seen to be written.
    void* proxy = &hierarchy;
    EXPECT_EQ(KQGetSetValueProxy(&hierarchy, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(KQGetSetValueProxy(nullptr, IID_IUnknown, &proxy), E_INVALIDARG);
    // No content is open.
    EXPECT_EQ(KQGetSetValueProxy(&hierarchy, IID_IUnknown, &proxy), E_FAIL);
    EXPECT_EQ(proxy, nullptr);

    // An open content whose current container of the proxy kind hands one out.
    ProxyContent content;
    KQContentSetContent(&content);
    constexpr GUID kProxyIid = {0x9A000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The open content is asked for its current container, and the container for the proxy under
    // the caller's identifier. The two recorded identifiers below check each step.
    EXPECT_EQ(KQGetSetValueProxy(&hierarchy, kProxyIid, &proxy), S_OK);
    EXPECT_EQ(proxy, static_cast<IUnknown*>(&content.container.proxy));
    EXPECT_EQ(content.container.asked, kProxyIid);
    EXPECT_EQ(content.askedKind, (GUID{0x3DBA4750, 0xD568, 0x11D2, {0xA9, 0x60, 0x00, 0xA0, 0x24, 0x19, 0x01, 0x19}}));
    content.failure = E_NOINTERFACE;
    // The content's error comes back as it is, while having no content at all gives E_FAIL.
    EXPECT_EQ(KQGetSetValueProxy(&hierarchy, kProxyIid, &proxy), E_NOINTERFACE);
    EXPECT_EQ(proxy, nullptr);
    // The content is a local variable and the setting is global, so it has to be reset before the
    // test ends.
    KQContentSetContent(nullptr);
}

// ---- Without a server --------------------------------------------------------------

class NoCmdMapServer : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the entry below is made in the state it prepares.
        corbel_test::GenericObjectsTest::SetUp();
        // As the GUI program does: the entry exists and holds nothing.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCmdMapServer, FALSE, nullptr), S_OK);
    }
};

TEST_F(NoCmdMapServer, EveryServerFunctionTakesItsFailurePath)
{
    IUnknown* probe = nullptr;
    // Takes the failure code of a direct lookup instead of naming one; the functions below must
    // give the same code.
    const HRESULT lookup =
        KQQueryGenericObject(CLSID_KQCmdMapServer, IID_IKQCmdMapServer2, reinterpret_cast<void**>(&probe));
    ASSERT_TRUE(FAILED(lookup));
    CountedUnknown marker; // stands for whatever the caller's pointers held
    // These pointers are not called through. They serve as non-null contents that each failed
    // function must replace with null.
    auto* one = reinterpret_cast<IKQCmdMapServer*>(&marker);
    auto* two = reinterpret_cast<IKQCmdMapServer2*>(&marker);
    auto* three = reinterpret_cast<IKQCmdMapServer3*>(&marker);
    EXPECT_EQ(KQGetIKQCmdMapServer(&one), lookup);
    EXPECT_EQ(KQGetIKQCmdMapServer2(&two), lookup);
    EXPECT_EQ(KQGetIKQCmdMapServer3(&three), lookup);
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(two, nullptr);
    EXPECT_EQ(three, nullptr);

    TypedHierarchy hierarchy;
    Component component{};
    CKQVariant value(1.0);
    // The three value-change functions turn the missing server into E_FAIL, whereas the lookups
    // above and the pan-zoom question below pass the lookup's own code on.
    EXPECT_EQ(KQCommandBeginValueChange(nullptr, &hierarchy, AsComponent(component)), E_FAIL);
    EXPECT_EQ(KQCommandValueChange(nullptr, &hierarchy, AsComponent(component), 0.0, value, value), E_FAIL);
    EXPECT_EQ(KQCommandEndValueChange(nullptr, &hierarchy, AsComponent(component)), E_FAIL);
    EXPECT_EQ(KQCmdPanZoomModeSelected(), lookup);
}

// ---- Registration ------------------------------------------------------------------

class CmdMapRegistration : public corbel_test::GenericObjectsTest {
protected:
    // Builds the path with the function under the module's name for the category, so the tests do
    // not spell out where the keys live.
    static std::wstring Base(const wchar_t* category)
    {
        wchar_t key[1024];
        EXPECT_EQ(KQResourceConstructRegKey(corbel::ThisModule(), category, key, 1024), S_OK);
        return key;
    }
    // An entry is a subkey named by the GUID's text form, below the key of its category.
    static std::wstring Entry(const wchar_t* category, const GUID& g)
    {
        return Base(category) + L"\\" + platform::GuidToString(g);
    }
    static constexpr const wchar_t* kMaps = L"Desktop CmdMap";
    // Lies below kMaps. The associations therefore share their parent with the maps, and removing
    // a map must not take them along.
    static constexpr const wchar_t* kAssoc = L"Desktop CmdMap\\PSetCmdMapAssoc";
};

TEST_F(CmdMapRegistration, EachFunctionWritesAndRemovesItsOwnKeys)
{
    using corbel_test::GetString;
    using corbel_test::KeyExists;
    const HINSTANCE module = corbel::ThisModule();
    constexpr GUID kSet = {0x5E700001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    struct Case {
        const char* what;
        // The calls are stored as functions that capture the locals above by reference, so one
        // loop can check both kinds of registration.
        std::function<HRESULT()> add;
        std::function<HRESULT()> remove;
        const wchar_t* category;
        GUID key;
        const wchar_t* value;
        std::wstring text;
    } cases[] = {
        {"map", [&] { return KQRegisterCmdMap(kMapA, L"Viewer commands", module); },
         [&] { return KQUnRegisterCmdMap(kMapA, module); }, kMaps, kMapA, L"CommandMap Name", L"Viewer commands"},
        {"association", [&] { return KQRegisterCmdMapPSetAssoc(kSet, kMapB, module); },
         [&] { return KQUnregisterCmdMapPSetAssoc(kSet, module); }, kAssoc, kSet, L"CmdMap",
         platform::GuidToString(kMapB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.add(), S_OK);
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Entry(c.category, c.key), c.value), c.text);
        HKEY entry = nullptr;
        // Opened to count the contents: the entry must hold its one named value and nothing else.
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Entry(c.category, c.key).c_str(), 0, KEY_READ, &entry),
                  ERROR_SUCCESS);
        DWORD values = 0, subkeys = 0;
        RegQueryInfoKeyW(entry, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        // Closed before the removal, as Windows keeps a deleted key around until its last handle
        // is closed.
        RegCloseKey(entry);
        EXPECT_EQ(values, 1u);
        EXPECT_EQ(subkeys, 0u);
        // In the association round, two levels become empty: the associations' key and kMaps above
        // it. The check of kMaps below shows that both are removed.
        EXPECT_EQ(c.remove(), S_OK);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Entry(c.category, c.key)));
        // Emptied parents are tidied away.
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Base(kMaps)));
    }
}

TEST_F(CmdMapRegistration, RemovalsOfWhatWasNeverRegistered)
{
    const HINSTANCE module = corbel::ThisModule();
    constexpr GUID kSet = {0x5E700002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // A map that has no entry is an error, unlike a missing association whose parent key exists.
    EXPECT_EQ(KQUnRegisterCmdMap(kMapA, module), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Without the associations' key the open fails; with it, a missing entry is no failure.
    EXPECT_EQ(KQUnregisterCmdMapPSetAssoc(kSet, module), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Registers a different association, which creates the parent key but no entry for kSet.
    ASSERT_EQ(KQRegisterCmdMapPSetAssoc(kMapA, kMapB, module), S_OK);
    EXPECT_EQ(KQUnregisterCmdMapPSetAssoc(kSet, module), S_OK);
    // The removal that found nothing left the neighbouring entry alone.
    EXPECT_TRUE(corbel_test::KeyExists(HKEY_LOCAL_MACHINE, Entry(kAssoc, kMapA)));
    // Other maps stay when one is removed.
    ASSERT_EQ(KQRegisterCmdMap(kMapB, L"B", module), S_OK);
    ASSERT_EQ(KQRegisterCmdMap(kMapA, L"A", module), S_OK);
    // kMapA now names both a map and an association. Only the map goes: the checks below find map
    // kMapB and the association still there.
    EXPECT_EQ(KQUnRegisterCmdMap(kMapA, module), S_OK);
    EXPECT_EQ(corbel_test::GetString(HKEY_LOCAL_MACHINE, Entry(kMaps, kMapB), L"CommandMap Name"), L"B");
    EXPECT_TRUE(corbel_test::KeyExists(HKEY_LOCAL_MACHINE, Entry(kAssoc, kMapA)));
}

TEST_F(CmdMapRegistration, BadArgumentsWriteNothing)
{
    const HINSTANCE module = corbel::ThisModule();
    EXPECT_EQ(KQRegisterCmdMap(kMapA, nullptr, module), E_POINTER);
    EXPECT_EQ(KQRegisterCmdMap(GUID_NULL, L"name", module), E_INVALIDARG);
    EXPECT_EQ(KQRegisterCmdMapPSetAssoc(GUID_NULL, kMapA, module), E_INVALIDARG);
    // The arguments are checked before any key is created, so not even the parent key remains.
    EXPECT_FALSE(corbel_test::KeyExists(HKEY_LOCAL_MACHINE, Base(kMaps)));
}

} // namespace
