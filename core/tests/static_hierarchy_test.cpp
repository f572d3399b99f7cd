// Hierarchies over a fixed table: navigation by row position, lookups by
// identifier, the by-pass bytes with their group and lock rules and their
// stored chunk, and the text helpers of name paths.
#include "param_dict_double.h"
#include "stream_test_support.h"

#include <corbel/component_hierarchy.h>
#include <corbel/property_container.h>
#include <corbel/static_hierarchy.h>
#include <corbel/stream_helper.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace corbel_test;

namespace {

// Only the first field varies. Id(99) serves below as an identifier that is in no table.
GUID Id(ULONG n)
{
    return GUID{0x5A7A0000u + n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

// These must stay above g_rows: globals of one source file are initialised in the order they are
// defined, and the rows copy these values.
const GUID kRoot = Id(1), kG = Id(2), kA = Id(3), kB = Id(4), kC = Id(5);

// root, G {A, B}, C
CKQHierarchyEntry g_rows[] = {
    {kRoot, KQHE_ROOT},          {kG, KQHE_GROUP}, {kA, KQHE_LEAF},        {kB, KQHE_LEAF},
    {GUID_NULL, KQHE_END_GROUP}, {kC, KQHE_LEAF},  {GUID_NULL, KQHE_LAST},
};
// Row positions are what the tests count in: root 0, G 1, A 2, B 3, end of G 4, C 5, last 6. The
// closing rows take positions too.
CKQPropertyHierarchy g_table(nullptr, g_rows, std::size(g_rows));

// Gives each test a by-pass hierarchy over g_table with fresh state bytes. Term comes before the
// container's release, because the hierarchy was initialised with that container.
class StaticHierarchyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = new CKQPropertyContainer;
        ASSERT_EQ(bypass.Init(container, &g_table), S_OK);
    }
    void TearDown() override
    {
        bypass.Term();
        container->Release();
    }
    USHORT State(REFGUID id)
    {
        // Starts from a value that no test expects as a state, so a call that leaves s alone is
        // noticed.
        USHORT s = 0xFFFF;
        EXPECT_EQ(bypass.GetByPassState(id, 0, s), S_OK);
        return s;
    }
    // The states of G, A and B in that order, each followed by a space: "0 1 0 " means that only A
    // is set.
    std::string States()
    {
        std::string out;
        for (const GUID* id : {&kG, &kA, &kB})
            out += std::to_string(State(*id)) + " ";
        return out;
    }

    // Declared first, so it is constructed before the hierarchy and destroyed after it.
    ScopedParamDict dict;
    CKQPropertyContainer* container = nullptr;
    CKQByPassHierarchy bypass;
};

TEST_F(StaticHierarchyTest, NavigatesTheTableByPosition)
{
    EXPECT_EQ(bypass.GetCount(), 7);
    SHORT p = 0;
    EXPECT_EQ(bypass.GetRootIndex(&p), S_OK);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(bypass.GetFirstChild(0, &p), S_OK);
    EXPECT_EQ(p, 1);
    // The sibling of G is C at 5: the search passes over A and B and the row that closes the
    // group.
    EXPECT_EQ(bypass.GetNextSibling(1, &p), S_OK);
    EXPECT_EQ(p, 5);
    // B is followed by the end of its group, so there is no sibling. That is S_FALSE with position
    // -1, not an error.
    EXPECT_EQ(bypass.GetNextSibling(3, &p), S_FALSE);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(bypass.GetFirstChild(2, &p), S_FALSE);
    EXPECT_EQ(bypass.GetParent(3, &p), S_OK);
    EXPECT_EQ(p, 1);
    // Going back from C, the closed group G is no ancestor, so the parent is the root at 0.
    EXPECT_EQ(bypass.GetParent(5, &p), S_OK);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(bypass.GetParent(0, &p), E_INVALIDARG);
    // Position 7 is one past the last row. It gets a different code from the root's missing
    // parent, and GetEntryFlags answers it with 0.
    EXPECT_EQ(bypass.GetParent(7, &p), E_UNEXPECTED);
    EXPECT_EQ(bypass.GetEntryFlags(7), 0);
    EXPECT_EQ(bypass.GetEntryFlags(1), KQHE_GROUP);

    EXPECT_EQ(bypass.FindEntry(kB, GUID_NULL), 3);
    EXPECT_EQ(bypass.FindEntry(kRoot, GUID_NULL), 0);
    // The second identifier limits the search to entries under G; GUID_NULL sets no limit.
    EXPECT_EQ(bypass.FindEntry(kB, kG), 3);
    // The closing rows carry GUID_NULL, but FindEntry does not offer them as matches.
    // FindNextEntry does, and finds the end of G at 4.
    EXPECT_EQ(bypass.FindEntry(GUID_NULL, GUID_NULL), 0xFFFF);
    EXPECT_EQ(bypass.FindEntry(Id(99), GUID_NULL), 0xFFFF);
    EXPECT_EQ(bypass.FindNextEntry(GUID_NULL, 0), 4);
    GUID id{};
    int index = 0;
    EXPECT_EQ(bypass.GetEntryProperty(5, &id, &index), S_OK);
    EXPECT_EQ(id, kC);
    // These rows name no property index, which reads as -1.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(bypass.GetEntryProperty(9, &id, &index), E_INVALIDARG);

    EXPECT_TRUE(bypass.IsA(CLSID_KQHierarchy));
    EXPECT_TRUE(bypass.IsA(CLSID_KQByPassHierarchy));
    IKQIdentify* identify = nullptr;
    ASSERT_EQ(bypass.QueryInterface(IID_IKQIdentify, reinterpret_cast<void**>(&identify)), S_OK);
    EXPECT_EQ(identify->ClassCast(CLSID_KQByPassHierarchy), &bypass);
    EXPECT_EQ(identify->ClassCast(IID_IUnknown), nullptr);
    identify->Release();
}

TEST_F(StaticHierarchyTest, FindEntryTakesTheFirstDepthFirstMatch)
{
    // A stands at row 2 inside G and again at row 4 below the root. FindEntry gives the first, and
    // FindNextEntry starts after the row it is given, so from 2 it reaches 4.
    CKQHierarchyEntry rows[] = {
        {kRoot, KQHE_ROOT},          {kG, KQHE_GROUP}, {kA, KQHE_LEAF},
        {GUID_NULL, KQHE_END_GROUP}, {kA, KQHE_LEAF},  {GUID_NULL, KQHE_LAST},
    };
    CKQPropertyHierarchy table(nullptr, rows, std::size(rows));
    CKQByPassHierarchy other;
    ASSERT_EQ(other.Init(container, &table), S_OK);
    EXPECT_EQ(other.FindEntry(kA, GUID_NULL), 2);
    EXPECT_EQ(other.FindNextEntry(kA, 2), 4);
    other.Term();
}

TEST_F(StaticHierarchyTest, BadTablesAndMissingContainerAreRefused)
{
    // Each table breaks one rule: noLast has no KQHE_LAST row, unbalanced never closes G, and
    // overClosed has two closing rows with no group open.
    CKQHierarchyEntry noLast[] = {{kRoot, KQHE_ROOT}, {kA, KQHE_LEAF}};
    CKQHierarchyEntry unbalanced[] = {{kRoot, KQHE_ROOT}, {kG, KQHE_GROUP}, {kA, KQHE_LEAF}, {GUID_NULL, KQHE_LAST}};
    CKQHierarchyEntry overClosed[] = {
        {kRoot, KQHE_ROOT}, {GUID_NULL, KQHE_END_GROUP}, {GUID_NULL, KQHE_END_GROUP}, {GUID_NULL, KQHE_LAST}};
    CKQPropertyHierarchy tables[] = {{nullptr, noLast, std::size(noLast)},
                                     {nullptr, unbalanced, std::size(unbalanced)},
                                     {nullptr, overClosed, std::size(overClosed)}};
    for (CKQPropertyHierarchy& table : tables) {
        CKQByPassHierarchy h;
        EXPECT_EQ(h.Init(container, &table), E_INVALIDARG);
        SHORT p = 0;
        // A refused Init leaves the object uninitialised, so navigation answers E_UNEXPECTED.
        EXPECT_EQ(h.GetFirstChild(0, &p), E_UNEXPECTED);
    }
    CKQByPassHierarchy h;
    EXPECT_EQ(h.Init(nullptr, &g_table), E_INVALIDARG);
    void* out = nullptr;
    EXPECT_EQ(h.QueryInterface(IID_IUnknown, &out), E_UNEXPECTED);
    USHORT s = 0;
    EXPECT_EQ(h.SetByPassState(kA, 0, 1), E_UNEXPECTED);
    // On an initialised hierarchy an unknown identifier is the caller's error, E_INVALIDARG, as
    // against E_UNEXPECTED before Init.
    EXPECT_EQ(bypass.GetByPassState(Id(99), 0, s), E_INVALIDARG);
    EXPECT_EQ(bypass.SetByPassState(Id(99), 0, 1), E_INVALIDARG);

    wchar_t name[4] = L"xyz";
    EXPECT_EQ(bypass.GetName(2, FALSE, name, 0), E_INVALIDARG);
    EXPECT_EQ(bypass.GetName(9, FALSE, name, 4), E_UNEXPECTED);
    // The buffer held "xyz"; a refused lookup leaves an empty text in it instead of the old one.
    EXPECT_EQ(name[0], L'\0');
}

TEST_F(StaticHierarchyTest, GroupsFollowTheirChildren)
{
    // A group reads 1 only when all its children do. With B still 0, G does not change and the
    // call ends with S_OK.
    EXPECT_EQ(bypass.SetByPassState(kA, 0, 1), S_OK);
    EXPECT_EQ(States(), "0 1 0 ");
    // The change reaches the root, which answers that it has no parent.
    EXPECT_EQ(bypass.SetByPassState(kB, 0, 1), S_FALSE);
    EXPECT_EQ(States(), "1 1 1 ");
    EXPECT_EQ(bypass.IsDirty(), S_OK);
    // Clearing one child is enough to take G back from 1 to 0; B keeps its own byte.
    EXPECT_EQ(bypass.SetByPassState(kA, 0, 0), S_OK);
    EXPECT_EQ(States(), "0 0 1 ");
    EXPECT_EQ(bypass.IsDirty(), S_FALSE);
    // The same byte again changes nothing.
    EXPECT_EQ(bypass.SetByPassState(kB, 0, 1), S_OK);
    EXPECT_EQ(States(), "0 0 1 ");
    // The root has no parent to tell.
    EXPECT_EQ(bypass.SetByPassState(kRoot, 0, 1), S_FALSE);
}

TEST_F(StaticHierarchyTest, ALockedGroupGovernsItsChildren)
{
    // The value 5 locks G, and both children then read 2. Writing to a child is still answered
    // with S_OK but has no effect until G is written again.
    EXPECT_EQ(bypass.SetByPassState(kG, 0, 0x05), S_FALSE);
    EXPECT_EQ(States(), "5 2 2 ");
    EXPECT_EQ(bypass.SetByPassState(kA, 0, 0), S_OK);
    EXPECT_EQ(States(), "5 2 2 ");
    // Writing 0 ends the lock and both children read 0. Either success code will do here.
    EXPECT_TRUE(SUCCEEDED(bypass.SetByPassState(kG, 0, 0)));
    EXPECT_EQ(States(), "0 0 0 ");
}

TEST_F(StaticHierarchyTest, ByPassChunkRoundTripsAndRefusesOthers)
{
    // Puts bytes other than zero into the table, so that the round trip has something to lose.
    bypass.SetByPassState(kA, 0, 1);
    bypass.SetByPassState(kG, 0, 0x05);
    StreamHolder out;
    ASSERT_EQ(bypass.Save(out.stream, TRUE), S_OK);
    const Bytes saved = StreamBytes(out.stream);
    ULARGE_INTEGER size{};
    bypass.GetSizeMax(&size);
    EXPECT_EQ(saved.size(), size.QuadPart);
    // A 12-byte chunk header, 16 bytes, 4 bytes, then one byte for each of the 7 rows: 39 in all.
    // GetSizeMax must give exactly this.
    EXPECT_EQ(saved.size(), 12u + 16 + 4 + 7);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), (Bytes{0x50, 0x79, 0x42, 0x20}));

    CKQByPassHierarchy back;
    ASSERT_EQ(back.Init(container, &g_table), S_OK);
    StreamHolder in(saved);
    EXPECT_EQ(back.Load(in.stream), S_OK);
    StreamHolder again;
    back.Save(again.stream, TRUE);
    // Saving the loaded hierarchy again and comparing the bytes covers everything the chunk holds.
    EXPECT_EQ(StreamBytes(again.stream), saved);

    struct Case {
        size_t offset;
        BYTE value;
    } cases[] = {{4, 0x31}, {12, 0x00}, {28, 0x08}};
    // Offset 4 lies in the header, 12 starts the 16-byte part and 28 (12 + 16) the 4-byte part, so
    // each part before the row bytes is damaged once.
    for (const Case& c : cases) {
        Bytes bad = saved;
        bad[c.offset] = c.value;
        CKQByPassHierarchy refused;
        ASSERT_EQ(refused.Init(container, &g_table), S_OK);
        // C is set before the load and is 0 in the chunk, while G is 5 there. Afterwards C is
        // still 1 and G still 0, so a refused load changes neither.
        refused.SetByPassState(kC, 0, 1);
        StreamHolder s(bad);
        EXPECT_EQ(refused.Load(s.stream), E_UNEXPECTED) << c.offset;
        USHORT state = 0;
        refused.GetByPassState(kC, 0, state);
        EXPECT_EQ(state, 1);
        refused.GetByPassState(kG, 0, state);
        EXPECT_EQ(state, 0);
        refused.Term();
    }
    back.Term();
}

TEST(NamePathText, SegmentsAndReverseSearches)
{
    wchar_t segment[260];
    wchar_t* rest = nullptr;
    // Splits at the first period: the part before it goes into the buffer, and rest points to what
    // follows the period. A period at the end gives an empty rest, one at the start an empty
    // segment.
    EXPECT_EQ(KQGetNamePath(L"Color.Gain", &rest, segment, 260), S_OK);
    EXPECT_STREQ(segment, L"Color");
    EXPECT_STREQ(rest, L"Gain");
    EXPECT_EQ(KQGetNamePath(L"Gain.", &rest, segment, 260), S_OK);
    EXPECT_STREQ(segment, L"Gain");
    EXPECT_STREQ(rest, L"");
    EXPECT_EQ(KQGetNamePath(L".Gain", &rest, segment, 260), S_OK);
    EXPECT_STREQ(segment, L"");
    wchar_t* untouched = nullptr;
    segment[0] = L'q';
    // An empty path is S_FALSE and writes neither output, which the null pointer and the 'q' show.
    EXPECT_EQ(KQGetNamePath(L"", &untouched, segment, 260), S_FALSE);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(segment[0], L'q');
    EXPECT_EQ(KQGetNamePath(L"a", nullptr, segment, 260), E_POINTER);

    // 259 characters fit with the terminator, 260 do not, before or without a period.
    const std::wstring fits(259, L'x'), over(260, L'x');
    EXPECT_EQ(KQGetNamePath(fits.c_str(), &rest, segment, 260), S_OK);
    EXPECT_EQ(KQGetNamePath(over.c_str(), &rest, segment, 260), E_ABORT);
    EXPECT_EQ(KQGetNamePath((over + L".b").c_str(), &rest, segment, 260), E_ABORT);

    // The search runs backwards, with -1 standing for the end of the text. Starting at 3 leaves
    // out the match at 4, so the one at 0 is found.
    EXPECT_EQ(KQReverseFind(L"a.b.a", L"a", -1), 4);
    EXPECT_EQ(KQReverseFind(L"a.b.a", L"a", 3), 0);
    EXPECT_EQ(KQReverseFind(L"", L"a", -1), -1);
    // The token search accepts only whole segments: in "b.ab" the "b" at 3 is the tail of "ab", so
    // the answer is 0.
    EXPECT_EQ(KQReverseFindToken(L"ab.b", L"b", L'.', -1), 3);
    EXPECT_EQ(KQReverseFindToken(L"ab", L"b", L'.', -1), -1);
    EXPECT_EQ(KQReverseFindToken(L"b.ab", L"b", L'.', -1), 0);
}

} // namespace
