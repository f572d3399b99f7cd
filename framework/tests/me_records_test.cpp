/*
 * Checks the record classes that describe a media graph, using two small nodes, A and B, as the
 * parties the records point at. The first two tests drive the containers for connections, paths,
 * outputs and nodes, and pin down result codes, ordering and half-open span arithmetic. The later
 * ones cover the trackers and the node record, which work through to the node itself: changing the
 * node's start or duration shows up in the record, and some calls on the record change or notify
 * the node. Steps inside a test build on the state left by earlier ones, so their order matters.
 */
#include "graph_support.h"

#include <pendra/me_records.h>
#include <pendra/ole_exception.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Spans in common ticks, the records' one time base.
CKQTimeSpan Ticks(double start, double stop)
{
    return CKQTimeSpan(KQTF_SECONDS, CKQTimeSpan(start, stop));
}

// Owns one reference to each node, taken from Create and given back in the destructor. Declared
// first in each test, it is destroyed last, after the records that point at its nodes and ports.
struct Nodes {
    Nodes()
    {
        a = CGraphNode::Create("A", nullptr);
        b = CGraphNode::Create("B", nullptr);
    }
    ~Nodes()
    {
        a->Release();
        b->Release();
    }
    // The cast picks which interface's IUnknown is handed out. The expectations below ask for
    // another interface of the same port by IID, so the records have to query for it.
    IUnknown* OutA() const { return static_cast<IKQMediaPort*>(a->Out()); }
    IUnknown* OutB() const { return static_cast<IKQMediaPort*>(b->Out()); }
    IUnknown* InB() const { return static_cast<IKQMediaPort*>(b->In()); }
    CGraphNode* a;
    CGraphNode* b;
};

// Reads the paths in index order and converts their spans to seconds, so one comparison against
// plain pairs checks count, order and times together.
std::vector<std::pair<double, double>> SpansOf(const MEMux& mux)
{
    std::vector<std::pair<double, double>> spans;
    for (ULONG i = 0; i < mux.GetNumPaths(); ++i) {
        CKQTimeSpan seconds(KQTF_SECONDS, mux.GetPath(i).GetTimeSpan());
        spans.emplace_back(seconds.GetStart().GetSeconds(), seconds.GetStop().GetSeconds());
    }
    return spans;
}

MEPath PathOver(double start, double stop, std::initializer_list<IUnknown*> outputs = {})
{
    MEPath path;
    // Set without Ticks, while the FindPath lookups pass spans built by Ticks. Both forms must
    // land on the same scale, or Ticks(3, 7) would not meet the path from 2 to 4.
    path.SetTimeSpan(CKQTimeSpan(start, stop));
    // Outputs are appended in list order and should be distinct: inserting a duplicate succeeds
    // without adding an entry, so this index would run ahead of the count. EXPECT is used because
    // a failing ASSERT returns no value, which a function returning MEPath cannot do.
    ULONG at = 0;
    for (IUnknown* output : outputs)
        EXPECT_EQ(path.InsertOutput(at++, output), S_OK);
    return path;
}

TEST(MERecords, EdgeCases)
{
    Nodes nodes;
    MEConnectInfoArray connections;
    MEMux mux;
    MEFeeder feeder;
    MEPath path;
    MELayer layer;
    MEConnectInfoArray twins;
    CKQEnumDataAliases* stranger = new CKQEnumDataAliases; // an object that is neither port nor node
    IUnknown* notAPort = static_cast<IKQEnumGraphDataAliases*>(stranger);
    // The lambdas share the records above by reference and run from top to bottom, so a row
    // depends on those before it. Removing connection 2 fails because two were added, and removing
    // path 3 fails because three were accepted by then. The path from 3.5 to 5 is refused for
    // overlapping 2 to 4, whereas 2 to 4 merely touches 0 to 2 and is accepted.
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    } cases[] = {
        {"connection [0,10)",
         [&] {
             return connections.AddConnection({Ticks(0, 10), nodes.InB(), nodes.OutA(), L"first"});
         },
         S_OK},
        {"connection starting inside it",
         [&] {
             return connections.AddConnection({Ticks(5, 8), nodes.InB(), nodes.OutA(), L"inner"});
         },
         S_OK},
        {"connection [0,10) again",
         [&] {
             return twins.AddConnection({Ticks(0, 10), nodes.InB(), nodes.OutA(), L"older"});
         },
         S_OK},
        {"its twin",
         [&] {
             return twins.AddConnection({Ticks(0, 10), nodes.InB(), nodes.OutA(), L"twin"});
         },
         S_OK},
        {"remove a connection past the end", [&] { return connections.RemoveConnection(2); }, E_INVALIDARG},
        {"path [0,2)", [&] { return mux.AddPath(PathOver(0, 2, {nodes.OutA()})); }, S_OK},
        {"path [2,4) touching it", [&] { return mux.AddPath(PathOver(2, 4, {nodes.OutA()})); }, S_OK},
        {"path overlapping by a little", [&] { return mux.AddPath(PathOver(3.5, 5)); }, E_FAIL},
        {"empty path", [&] { return mux.AddPath(PathOver(5, 5)); }, E_INVALIDARG},
        {"path past the end", [&] { return mux.InsertPath(9, PathOver(8, 9)); }, E_INVALIDARG},
        {"path [6,8) after a gap", [&] { return mux.AddPath(PathOver(6, 8, {nodes.OutB()})); }, S_OK},
        {"remove a path past the end", [&] { return mux.RemovePath(3); }, E_INVALIDARG},
        {"feeder mode 4", [&] { return feeder.SetMode(static_cast<tagMEFEEDERMODE>(4)); }, E_INVALIDARG},
        {"feeder that is no output", [&] { return feeder.SetFeeder(notAPort); }, E_NOINTERFACE},
        {"output into a path", [&] { return path.InsertOutput(0, nodes.OutA()); }, S_OK},
        {"the same output again", [&] { return path.InsertOutput(1, nodes.OutA()); }, S_OK},
        {"output past the end", [&] { return path.InsertOutput(5, nodes.OutB()); }, E_INVALIDARG},
        {"null output", [&] { return path.InsertOutput(0, nullptr); }, E_POINTER},
        {"object that is no port", [&] { return path.InsertOutput(0, notAPort); }, E_NOINTERFACE},
        {"remove an output not in the path", [&] { return path.RemoveOutput(nodes.OutB()); }, E_FAIL},
        {"node into a layer", [&] { return layer.InsertNode(0, static_cast<IKQMediaNode*>(nodes.a)); }, S_OK},
        {"node past the end", [&] { return layer.InsertNode(5, static_cast<IKQMediaNode*>(nodes.b)); }, E_INVALIDARG},
        {"port as a node", [&] { return layer.InsertNode(0, nodes.OutB()); }, E_NOINTERFACE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;

    // Released before the first ASSERT, which would leave the test early on failure and skip it.
    stranger->Release();
    // A connection starting before another's stop goes in front of it; so
    // does one with an equal span.
    ASSERT_EQ(connections.GetNumConnections(), 2u);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(connections[0].GetName())), L"inner");
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(twins[0].GetName())), L"twin");
    EXPECT_EQ(connections.FindConnection(CKQTimeSpan()), ME_NOTFOUND);
    // Index 0 holds 5 to 8 and misses 9 to 9.5; index 1 holds 0 to 10 and contains it. The empty
    // span above matches nothing.
    EXPECT_EQ(connections.FindConnection(Ticks(9, 9.5)), 1u);
    EXPECT_EQ(connections.FindConnection(Ticks(12, 13)), ME_NOTFOUND);
    // The drain is the third value given to AddConnection, here node A's output port.
    EXPECT_EQ(connections[0].GetDrain(IID_IKQRequestData), static_cast<IKQRequestData*>(nodes.a->Out()));

    EXPECT_EQ(SpansOf(mux), (std::vector<std::pair<double, double>>{{0, 2}, {2, 4}, {6, 8}}));
    // 4.5 to 5.5 lies wholly in the gap between 4 and 6. The next lookup, 3 to 7, meets both path
    // 1 and path 2, and the lower index is returned.
    EXPECT_EQ(mux.FindPath(Ticks(4.5, 5.5)), ME_NOTFOUND);
    EXPECT_EQ(mux.FindPath(Ticks(3, 7)), 1u);
    CKQTimeSpan whole(KQTF_SECONDS, mux.GetTimeSpan());
    EXPECT_EQ(whole.GetStart().GetSeconds(), 0.0);
    EXPECT_EQ(whole.GetStop().GetSeconds(), 8.0); // over the gap
    // The touching paths 0 to 2 and 2 to 4 merge into one span and 6 to 8 is the second, so three
    // paths give two spans.
    EXPECT_EQ(mux.GetTimeRegion().GetNumSpans(), 2);
    EXPECT_TRUE(MEMux().GetTimeSpan().IsEmpty());

    // The refused SetMode(4) left the mode as it was. The constructor cannot return a code, so
    // with mode 7 it falls back to MEFM_NONE and still keeps the feeder.
    EXPECT_EQ(feeder.GetMode(), MEFM_NONE);
    MEFeeder odd(nodes.OutA(), static_cast<tagMEFEEDERMODE>(7));
    EXPECT_EQ(odd.GetFeeder(IID_IKQRequestData), static_cast<IKQRequestData*>(nodes.a->Out()));
    EXPECT_EQ(odd.GetMode(), MEFM_NONE);

    // The second insert of the same output returned S_OK but added nothing.
    EXPECT_EQ(path.GetNumOutputs(), 1u);
    EXPECT_EQ(layer.FindNode(static_cast<IKQMediaNode*>(nodes.a)), 0u);
    EXPECT_EQ(layer.FindNode(static_cast<IKQMediaNode*>(nodes.b)), ME_NOTFOUND);
    IUnknown* node = layer.GetNode(0, IID_IKQTimeSpan);
    ASSERT_NE(node, nullptr);
    node->Release();
    EXPECT_EQ(layer.GetNode(4, IID_IUnknown), nullptr);
    EXPECT_EQ(layer.RemoveNode(static_cast<IKQMediaNode*>(nodes.a)), S_OK);
    EXPECT_EQ(layer.GetNumNodes(), 0u);
}

TEST(MERecords, ClearPathsSplitsAndTrims)
{
    Nodes nodes;
    // Every row starts from paths 0 to 4, 4 to 6 and 6 to 8. Clearing 3 to 7 cuts the first to 0
    // to 3, drops the middle one and leaves 7 to 8 of the last. Clearing 8 to 9 only touches the
    // end, so nothing changes.
    const struct {
        double start, stop;
        std::vector<std::pair<double, double>> left;
    } cases[] = {
        {1, 2, {{0, 1}, {2, 4}, {4, 6}, {6, 8}}}, // inside one path: split in two
        {3, 7, {{0, 3}, {7, 8}}},                 // over several: the edges trimmed
        {-5, 50, {}},
        {8, 9, {{0, 4}, {4, 6}, {6, 8}}},
    };
    for (const auto& c : cases) {
        MEMux mux;
        mux.AddPath(PathOver(0, 4, {nodes.OutA(), nodes.OutB()}));
        mux.AddPath(PathOver(4, 6, {nodes.OutB()}));
        mux.AddPath(PathOver(6, 8, {nodes.OutA()}));
        ASSERT_EQ(mux.ClearPaths(CKQTimeSpan(c.start, c.stop)), S_OK);
        EXPECT_EQ(SpansOf(mux), c.left) << c.start << " " << c.stop;
        // Only this row splits a path. Index 1 is then the right-hand piece, 2 to 4, which must
        // carry both outputs in their original order.
        if (c.start == 1) {
            EXPECT_EQ(mux.GetPath(1).GetNumOutputs(), 2u);
            EXPECT_EQ(mux.GetPath(1).FindOutput(nodes.OutB()), 1u);
        }
    }
    MEMux mux;
    mux.AddPath(PathOver(0, 4));
    mux.AddPath(PathOver(4, 6));
    mux.AddPath(PathOver(6, 8));
    // Unlike ClearPaths, this drops whole paths: 3 to 5 overlaps 0 to 4 and 4 to 6, and no trimmed
    // remainder of either survives.
    mux.InvalidatePaths(CKQTimeSpan(3, 5));
    EXPECT_EQ(SpansOf(mux), (std::vector<std::pair<double, double>>{{6, 8}}));
}

TEST(MERecords, TrackersKeepAliasesWithTheirNode)
{
    Nodes nodes;
    nodes.a->withAliases = false;
    nodes.a->start = 0;
    nodes.a->duration = 10;
    MEOutputDataAliases output(nodes.OutA());
    // True for A, whose own alias service is turned off, and false for B, which answers for
    // itself.
    EXPECT_TRUE(output.ExternallyGenerated());
    EXPECT_FALSE(MEOutputDataAliases(nodes.OutB()).ExternallyGenerated());

    CKQDataAliasArray first, second;
    // The request reaches past both ends of the node, and the answer is cut to the node's 0 to 10.
    // Asking again must give equal aliases, so content ids are kept between calls and not made
    // afresh.
    ASSERT_EQ(output.GetOutputAliases(CKQSpan(-5, 20), first), S_OK);
    CKQSpan covered;
    first.GetSpan(&covered);
    EXPECT_EQ(covered.GetStart(), 0.0);
    EXPECT_EQ(covered.GetStop(), 10.0);
    ASSERT_EQ(output.GetOutputAliases(CKQSpan(-5, 20), second), S_OK);
    EXPECT_TRUE(first == second);

    output.MarkAsDirty(CKQRegion(CKQSpan(2, 4)));
    CKQDataAliasArray third;
    output.GetOutputAliases(CKQSpan(0, 10), third);
    // Aliases are looked up by time in each array, since marking 2 to 4 dirty can cut the arrays
    // at different points. Time 3 is inside the dirty span and gets a new id; time 6 is outside
    // and keeps its own.
    EXPECT_NE(third.GetAlias(third.FindAlias(3.0)).idContent, first.GetAlias(first.FindAlias(3.0)).idContent);
    EXPECT_EQ(third.GetAlias(third.FindAlias(6.0)).idContent, first.GetAlias(first.FindAlias(6.0)).idContent);

    // Moving the node moves its aliases; changing one end only does not.
    nodes.a->start = 5;
    // The start went from 0 to 5 with the duration unchanged, so the whole node shifted by 5 and
    // the content once at 6 is now at 11.
    CKQDataAliasArray moved;
    output.GetOutputAliases(CKQSpan(0, 20), moved);
    EXPECT_EQ(moved.GetAlias(moved.FindAlias(11.0)).idContent, third.GetAlias(third.FindAlias(6.0)).idContent);
    // Only the stop moves, from 15 to 17, so the content at 11 stays there.
    nodes.a->duration = 12;
    CKQDataAliasArray longer;
    output.GetOutputAliases(CKQSpan(0, 20), longer);
    EXPECT_EQ(longer.GetAlias(longer.FindAlias(11.0)).idContent, third.GetAlias(third.FindAlias(6.0)).idContent);

    // A node's own alias service answers for it.
    MEOutputDataAliases served(nodes.OutB());
    CKQDataAliasArray fromB;
    ASSERT_EQ(served.GetOutputAliases(CKQSpan(0, 10), fromB), S_OK);
    EXPECT_EQ(fromB.GetAlias(0).idContent, nodes.b->content);
}

TEST(MERecords, InputTrackerSetsDiffsAndNotifies)
{
    Nodes nodes;
    MEInRecord record(nodes.InB());
    EXPECT_EQ(record.GetNode(IID_IKQMediaNode), static_cast<IKQMediaNode*>(nodes.b));
    // A reference to the tracker inside the record, so clearing through the record below is
    // visible here.
    MEInputDataAliases& input = record.GetAbstractedInputAliases();
    CKQDataAliasArray aliases;
    GUID content;
    // A fresh id, so a match on the node shows that this very alias arrived.
    CoCreateGuid(&content);
    aliases.AddAlias({0.0, 10.0, 0.0, content});
    ASSERT_EQ(input.SetInputAliases(CKQSpan(0, 10), aliases), S_OK);
    EXPECT_EQ(nodes.b->InputContent(), content); // the node's own service was told
    CKQRegion diff;
    input.DiffInputAliases(aliases, CKQSpan(0, 10), diff);
    EXPECT_TRUE(diff.IsEmpty());
    record.ClearAbstractedInputAliases();
    input.DiffInputAliases(aliases, CKQSpan(0, 10), diff);
    EXPECT_FALSE(diff.IsEmpty());

    CKQRegion region(CKQSpan(1, 2));
    region |= CKQSpan(5, 6);
    // Forgets anything heard during the earlier calls, so the count covers NotifyDirty alone: one
    // notification per separate span, in time order.
    nodes.b->heard.clear();
    ASSERT_EQ(input.NotifyDirty(region), S_OK);
    ASSERT_EQ(nodes.b->heard.size(), 2u);
    EXPECT_EQ(CKQTimeSpan(nodes.b->heard[0].tsSpan), CKQTimeSpan(1.0, 2.0));
    EXPECT_EQ(CKQTimeSpan(nodes.b->heard[1].tsSpan), CKQTimeSpan(5.0, 6.0));
    EXPECT_EQ(nodes.b->heard[0].idNotification, KQNOTIFY_DIRTY);
    EXPECT_EQ(nodes.b->heard[0].dwFlags, 11u);

    // A record without a port does nothing.
    MEInputDataAliases none;
    EXPECT_EQ(none.SetInputAliases(CKQSpan(0, 10), aliases), S_OK);
    EXPECT_EQ(none.NotifyDirty(region), S_OK);
}

TEST(MERecords, NodeRecordIsWholeOrRaises)
{
    Nodes nodes;
    nodes.a->start = 2;
    nodes.a->duration = 3;
    MENodeRecord record(static_cast<IKQMediaNode*>(nodes.a));
    EXPECT_EQ(record.GetTimeSpan(), CKQTimeSpan(2.0, 5.0));
    // Writes through to the node as start and duration: 4 to 10 becomes start 4, duration 6.
    record.SetTimeSpan(CKQTimeSpan(4.0, 10.0));
    EXPECT_EQ(nodes.a->start, 4.0);
    EXPECT_EQ(nodes.a->duration, 6.0);
    EXPECT_EQ(record.GetTimeMask().GetNumSpans(), 1);

    // Turns the constructor's exception into a code that can be compared. Both returns must have
    // one type for the lambda's result to be deduced; SCODE and HRESULT are both LONG.
    auto raised = [](IUnknown* node) {
        try {
            MENodeRecord r(node);
        } catch (const COleException& e) {
            return e.m_sc;
        }
        return S_OK;
    };
    EXPECT_EQ(raised(nullptr), E_POINTER);
    // With its time span interface turned off, B is still a node but cannot back a record, so
    // construction raises instead of leaving a partial one.
    nodes.b->withTimeSpan = false;
    EXPECT_EQ(raised(static_cast<IKQMediaNode*>(nodes.b)), E_NOINTERFACE);
}

} // namespace
