/*
 * Builds small layered graphs in an MEContainer and checks the paths, connections, dirty state and
 * request results that follow. The fixture registers a fake ambient property object, inserts nodes
 * A, B and U and leaves the container dirty; a test then sets feeders or masks, rebuilds the dirty
 * span and reads the muxes and records. A changed feeder shows in the paths after the next
 * rebuild, so the order of edit, rebuild and read matters. Requests on a node's input are split
 * along its connections, and the results name the span each piece was made for. The last tests
 * swap in a container face that records the calls made to it.
 */
#include "graph_support.h"

#include <pendra/graph_codes.h>
#include <pendra/me_container.h>

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/merge_data.h>
#include <corbel/time_manager.h>
#include <platform/registry.h>
#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

// A request result that names the spans it was made for, in order; a result
// that follows it adds its spans.
class CSpanResult final : public IMFConcatenateData {
public:
    explicit CSpanResult(const CKQTimeSpan& span) { spans.push_back(span); }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (riid != IID_IUnknown && riid != IID_IMFConcatenateData) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IMFConcatenateData*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first because the member is gone after the delete.
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    // Leaves both inputs as they are and returns a new object: [3, 5) joined with [5, 8) gives the
    // list [3, 5), [5, 8). The other result has to be a CSpanResult too, because the cast is not
    // checked.
    STDMETHODIMP Concatenate(IUnknown* other, IUnknown** result) override
    {
        auto* joined = new CSpanResult(*this);
        // The copy constructor also copied this object's count; the new object starts with just
        // the caller's reference.
        joined->m_refs = 1;
        for (const auto& span : static_cast<CSpanResult*>(other)->spans)
            joined->spans.push_back(span);
        *result = joined;
        return S_OK;
    }
    std::vector<CKQTimeSpan> spans;

private:
    ULONG m_refs = 1;
};

// Ambient values for the rebuild checks, filled by writing straight into the map; writes through
// the interface are refused.
class CAmbient final : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        auto it = values.find(name);
        if (it == values.end())
            return S_FALSE;
        // The alternative held decides the type handed out: SHORT(1) is read as VT_I2 and LONG(0)
        // as VT_I4. A test picks the type by what it stores.
        if (it->second.index() == 0) {
            value->vt = VT_I2;
            value->iVal = std::get<0>(it->second);
        } else {
            value->vt = VT_I4;
            value->lVal = std::get<1>(it->second);
        }
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t* name) override { return values.count(name) ? S_OK : S_FALSE; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    std::map<std::wstring, std::variant<SHORT, LONG>> values;
};

using Paths = std::vector<std::pair<std::pair<double, double>, std::vector<IUnknown*>>>;

// A container with two bottom nodes A [0, 10) and B [5, 15) and an upper
// node U [0, 20) whose input is fed from below.
class MEContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_me_container");
        std::filesystem::create_directories(m_folder);
        // The registry is pointed at the test's own folder before the initialisation below, so
        // that runs do not share settings.
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        // The fixture keeps its own reference, so it can change the values during a test, and
        // drops it in TearDown.
        ambient = new CAmbient;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(ambient)), S_OK);

        a = Node("A", 0, 10);
        b = Node("B", 5, 15);
        u = Node("U", 0, 20);
        // An index equal to the current count appends and a larger one is refused, so layers go in
        // from the bottom up and before their nodes.
        ASSERT_EQ(container.InsertLayer(0), S_OK);
        ASSERT_EQ(container.InsertLayer(1), S_OK);
        ASSERT_EQ(container.InsertNode(0, 0, Unknown(a)), S_OK);
        ASSERT_EQ(container.InsertNode(0, 1, Unknown(b)), S_OK);
        ASSERT_EQ(container.InsertNode(1, 0, Unknown(u)), S_OK);
    }
    void TearDown() override
    {
        // The container is emptied while the nodes still exist; after that the fixture gives up
        // the references it got from Node.
        container.RemoveAllLayers();
        for (CGraphNode* node : {a, b, u})
            node->Release();
        ambient->Release();
        KQTermGenericObjects();
        // The registry file lies in this folder, so the folder goes last.
        std::filesystem::remove_all(m_folder);
    }

    // Takes start and stop but stores a duration: B with 5 and 15 gets duration 10. The caller
    // owns the returned reference.
    static CGraphNode* Node(const char* name, double start, double stop)
    {
        CGraphNode* node = CGraphNode::Create(name, nullptr);
        node->start = start;
        node->duration = stop - start;
        node->withAliases = false;
        return node;
    }
    static IUnknown* Unknown(CGraphNode* node) { return static_cast<IKQMediaNode*>(node); }
    // Outputs are compared as raw pointers, so this picks the same face that GetOutput and
    // GetDrain are asked for with IID_IKQRequestData.
    static IUnknown* Out(CGraphNode* node) { return static_cast<IKQRequestData*>(node->Out()); }
    static IUnknown* In(CGraphNode* node) { return static_cast<IKQMediaPort*>(node->In()); }

    // Hands the layer and span reported as dirty to Rebuild and returns its answer, so a refusal
    // reaches the test.
    HRESULT RebuildDirty()
    {
        ULONG layer = 0;
        CKQTimeSpan span;
        container.GetDirtyInfo(layer, span);
        return container.Rebuild(layer, span);
    }
    Paths PathsOf(ULONG layer)
    {
        Paths paths;
        const MEMux& mux = container.GetMux(layer);
        for (ULONG i = 0; i < mux.GetNumPaths(); ++i) {
            const MEPath& path = mux.GetPath(i);
            // Converts to seconds so that paths can be compared with plain numbers, whatever
            // format the span came in.
            CKQTimeSpan seconds(KQTF_SECONDS, path.GetTimeSpan());
            std::vector<IUnknown*> outputs;
            for (ULONG o = 0; o < path.GetNumOutputs(); ++o)
                outputs.push_back(path.GetOutput(o, IID_IKQRequestData));
            paths.push_back({{seconds.GetStart().GetSeconds(), seconds.GetStop().GetSeconds()}, outputs});
        }
        return paths;
    }
    // The outputs U's input is connected to, per stretch.
    Paths ConnectionsOfU()
    {
        Paths connections;
        MEInRecord* record = container.GetInRecord(In(u));
        // An input without a record reads as an empty list, the same as one without connections. A
        // test that must tell them apart has to ask GetInRecord itself.
        for (ULONG i = 0; record && i < record->GetNumConnections(); ++i) {
            const MEConnectInfo& connection = record->GetConnection(i);
            CKQTimeSpan seconds(KQTF_SECONDS, connection.GetTimeSpan());
            connections.push_back({{seconds.GetStart().GetSeconds(), seconds.GetStop().GetSeconds()},
                                   {connection.GetDrain(IID_IKQRequestData)}});
        }
        return connections;
    }

    std::filesystem::path m_folder;
    CAmbient* ambient = nullptr;
    // As a member it is built before SetUp and destroyed after TearDown, which is why TearDown has
    // to empty it by hand. Its second argument is the owner, and here there is none.
    MEContainer container{nullptr, nullptr};
    CGraphNode* a = nullptr;
    CGraphNode* b = nullptr;
    CGraphNode* u = nullptr;
};

TEST_F(MEContainerTest, FeederModesDecideWhatIsVisibleAbove)
{
    // Inserting the nodes in SetUp has already marked the container dirty.
    ASSERT_EQ(container.IsDirty(), 1);
    ASSERT_EQ(RebuildDirty(), S_OK);
    EXPECT_EQ(container.IsDirty(), 0);
    IUnknown* A = Out(a);
    IUnknown* B = Out(b);
    IUnknown* U = Out(u);
    // The edges of A [0, 10) and B [5, 15) cut the layer at 5 and 10. Where both are active, the
    // outputs follow the order of the nodes in the layer.
    EXPECT_EQ(PathsOf(0), (Paths{{{0, 5}, {A}}, {{5, 10}, {A, B}}, {{10, 15}, {B}}}));
    // Without a feeder U's own output comes first, the lower ones show through.
    EXPECT_EQ(PathsOf(1), (Paths{{{0, 5}, {U, A}}, {{5, 10}, {U, A, B}}, {{10, 15}, {U, B}}, {{15, 20}, {U}}}));
    EXPECT_TRUE(ConnectionsOfU().empty());

    // MEFM_CONSUME takes A out of the paths above, leaving U and B over [5, 10); that path stays
    // apart from [10, 15) although the outputs are equal. Sharing and direct feeding look alike
    // here. U's connections end at 10 with A and are cut at 5, where the lower layer's paths
    // change, even though both parts lead to A.
    const struct {
        tagMEFEEDERMODE mode;
        Paths above;
        Paths connections;
    } cases[] = {
        {MEFM_SHARE,
         {{{0, 5}, {U, A}}, {{5, 10}, {U, A, B}}, {{10, 15}, {U, B}}, {{15, 20}, {U}}},
         {{{0, 5}, {A}}, {{5, 10}, {A}}}},
        {MEFM_CONSUME,
         {{{0, 5}, {U}}, {{5, 10}, {U, B}}, {{10, 15}, {U, B}}, {{15, 20}, {U}}},
         {{{0, 5}, {A}}, {{5, 10}, {A}}}},
        {MEFM_DIRECT,
         {{{0, 5}, {U, A}}, {{5, 10}, {U, A, B}}, {{10, 15}, {U, B}}, {{15, 20}, {U}}},
         {{{0, 5}, {A}}, {{5, 10}, {A}}}},
        {MEFM_NONE, {{{0, 5}, {U, A}}, {{5, 10}, {U, A, B}}, {{10, 15}, {U, B}}, {{15, 20}, {U}}}, {}},
    };
    // The modes follow one another on the same container, so each rebuild must also undo the last
    // one. MEFM_NONE comes at the end to show that the connections disappear again.
    for (const auto& c : cases) {
        ASSERT_EQ(container.SetFeeder(In(u), MEFeeder(A, c.mode)), S_OK);
        // The new feeder takes effect at the next rebuild.
        ASSERT_EQ(container.IsDirty(), 1) << c.mode;
        ASSERT_EQ(RebuildDirty(), S_OK);
        EXPECT_EQ(PathsOf(1), c.above) << c.mode;
        EXPECT_EQ(ConnectionsOfU(), c.connections) << c.mode;
    }
}

TEST_F(MEContainerTest, QuantizeSpanWidensToTouchedPaths)
{
    ASSERT_EQ(RebuildDirty(), S_OK);
    const MEMux& mux = container.GetMux(0); // [0,5) [5,10) [10,15)
    // The span [6, 7) lies in [5, 10) and grows to it; with abutting set, the neighbours on both
    // sides are taken too, which gives [0, 15). [20, 30) touches no path and stays as it is. [-5,
    // 1) keeps its start, which lies before the first path, and its stop moves to 5.
    const struct {
        double start, stop;
        bool abutting;
        double wideStart, wideStop;
    } cases[] = {
        {6, 7, false, 5, 10},    {6, 7, true, 0, 15},   {2, 5, false, 0, 10}, // a path starting at the stop is taken
        {20, 30, false, 20, 30}, {-5, 1, false, -5, 5},
    };
    for (const auto& c : cases) {
        CKQTimeSpan span(c.start, c.stop);
        container.QuantizeSpan(mux, span, c.abutting);
        CKQTimeSpan seconds(KQTF_SECONDS, span);
        EXPECT_EQ(seconds.GetStart().GetSeconds(), c.wideStart) << c.start << " " << c.stop << " " << c.abutting;
        EXPECT_EQ(seconds.GetStop().GetSeconds(), c.wideStop) << c.start << " " << c.stop << " " << c.abutting;
    }
    CKQTimeSpan span(1.0, 2.0);
    // A mux without paths empties the span, unlike a span that merely misses the existing paths.
    container.QuantizeSpan(MEMux(), span, false);
    EXPECT_TRUE(span.IsEmpty());
}

TEST_F(MEContainerTest, RequestOverTwoSlicesJoinsTheLowerResultsInOrder)
{
    // U's input sees A over [0, 10) then, where A ends, B (which A feeds).
    ASSERT_EQ(container.SetFeeder(In(b), MEFeeder(Out(a), MEFM_DIRECT)), S_OK);
    ASSERT_EQ(container.SetFeeder(In(u), MEFeeder(Out(a), MEFM_SHARE)), S_OK);
    ASSERT_EQ(RebuildDirty(), S_OK);
    // Both nodes answer with the span they were asked for, so the joined list shows the slices
    // whichever node serves them.
    for (CGraphNode* node : {a, b})
        node->makeResult = [](tagKQGRAPHPARAM* param) -> IUnknown* { return new CSpanResult(param->tsSpan); };

    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(3.0, 8.0));
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // The request [3, 8) crosses the cut at 5, so it is sent down as [3, 5) and [5, 8), and the
    // two answers are put together through Concatenate.
    ASSERT_EQ(u->In()->RequestData(nullptr, &param, &data), S_OK);
    ASSERT_NE(data.pUnkResult, nullptr);
    auto* joined = static_cast<CSpanResult*>(data.pUnkResult);
    ASSERT_EQ(joined->spans.size(), 2u);
    EXPECT_EQ(CKQTimeSpan(KQTF_SECONDS, joined->spans[0]), CKQTimeSpan(3.0, 5.0));
    EXPECT_EQ(CKQTimeSpan(KQTF_SECONDS, joined->spans[1]), CKQTimeSpan(5.0, 8.0));
    // The joined result belongs to the caller.
    data.pUnkResult->Release();

    // Nothing connected at that time: S_FALSE and no result.
    KQGraphParamInit(&param, CKQTimeSpan(16.0, 18.0));
    KQGraphDataInit(&data);
    // A ends at 10 and B at 15, so nothing below reaches [16, 18).
    EXPECT_EQ(u->In()->RequestData(nullptr, &param, &data), S_FALSE);
    EXPECT_EQ(data.pUnkResult, nullptr);
}

TEST_F(MEContainerTest, ExpressionRequestsTakeOnlyTheFirstSlice)
{
    ASSERT_EQ(container.SetFeeder(In(u), MEFeeder(Out(a), MEFM_SHARE)), S_OK);
    ASSERT_EQ(RebuildDirty(), S_OK);
    a->makeResult = [](tagKQGRAPHPARAM* param) -> IUnknown* { return new CSpanResult(param->tsSpan); };
    // The connections are [0, 5) and [5, 10). A request for [1, 8) is cut to [1, 5) and gives one
    // slice. A request for [-3, 2) is cut to [-3, 0), where nothing is connected, so it answers
    // S_FALSE without a result.
    const struct {
        double start, stop;
        HRESULT result;
        double stopAfter; // the request's stop once answered
        size_t slices;
    } cases[] = {
        {-3, 2, S_FALSE, 0, 0}, // starts before the first connection: shortened to it
        {1, 8, S_OK, 5, 1},
    };
    for (const auto& c : cases) {
        tagKQGRAPHPARAM param;
        KQGraphParamInit(&param, CKQTimeSpan(c.start, c.stop));
        param.idRequest = KQREQUEST_Expression;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        EXPECT_EQ(u->In()->RequestData(nullptr, &param, &data), c.result);
        // The request is changed in place: the stop read back tells the caller how far the answer
        // reaches. That is why every case sets up a new param.
        EXPECT_EQ(CKQTimeSpan(KQTF_SECONDS, CKQTimeSpan(param.tsSpan)).GetStop().GetSeconds(), c.stopAfter);
        auto* result = static_cast<CSpanResult*>(data.pUnkResult);
        EXPECT_EQ(result ? result->spans.size() : 0u, c.slices);
        if (result)
            result->Release();
    }
}

TEST_F(MEContainerTest, AFeederTwoLayersDownIsFoundThroughTheLayerBetween)
{
    // V sits on a third layer above U and is not known to TearDown, so the test removes and
    // releases it itself.
    CGraphNode* v = Node("V", 0, 20);
    ASSERT_EQ(container.InsertLayer(2), S_OK);
    ASSERT_EQ(container.InsertNode(2, 0, Unknown(v)), S_OK);
    // U consumes A, so A's output is no longer visible in the layer between V and A.
    ASSERT_EQ(container.SetFeeder(In(u), MEFeeder(Out(a), MEFM_CONSUME)), S_OK);
    // Both feeders name A. In share mode V is connected to U, the node that took A over; in direct
    // mode it is connected to A itself.
    for (auto [mode, drain] : {std::pair{MEFM_SHARE, Out(u)}, std::pair{MEFM_DIRECT, Out(a)}}) {
        ASSERT_EQ(container.SetFeeder(In(v), MEFeeder(Out(a), mode)), S_OK);
        ASSERT_EQ(RebuildDirty(), S_OK);
        MEInRecord* record = container.GetInRecord(In(v));
        ASSERT_NE(record, nullptr);
        // Without this check an empty record would let the loop below pass without comparing
        // anything.
        ASSERT_GT(record->GetNumConnections(), 0u);
        for (ULONG i = 0; i < record->GetNumConnections(); ++i)
            EXPECT_EQ(record->GetConnection(i).GetDrain(IID_IKQRequestData), drain) << mode;
    }
    container.RemoveNode(Unknown(v));
    v->Release();
}

TEST_F(MEContainerTest, RemovingALowerNodeResetsItsFeedersAndConnections)
{
    ASSERT_EQ(container.SetFeeder(In(u), MEFeeder(Out(a), MEFM_SHARE)), S_OK);
    ASSERT_EQ(RebuildDirty(), S_OK);
    ASSERT_FALSE(ConnectionsOfU().empty());
    // A serves U over [0, 5) and [5, 10), which are two connections although both ends are the
    // same.
    ASSERT_EQ(container.GetOutRecord(Out(a))->GetNumConnections(), 2u);

    // No rebuild follows: the removal itself resets the feeder and drops the connections on both
    // sides.
    ASSERT_EQ(container.RemoveNode(Unknown(a)), S_OK);
    EXPECT_EQ(container.GetFeeder(In(u)).GetFeeder(IID_IUnknown), nullptr);
    EXPECT_EQ(container.GetFeeder(In(u)).GetMode(), MEFM_NONE);
    EXPECT_TRUE(ConnectionsOfU().empty());
    EXPECT_EQ(container.GetOutRecord(Out(a)), nullptr); // A is no longer registered
    // The node outlives its removal because the fixture still holds a reference, so its own port
    // can be checked as well.
    EXPECT_EQ(a->Out()->GetNumConnections(), 0u);
    // Removing a node that is no longer there is a success code, not an error.
    EXPECT_EQ(container.RemoveNode(Unknown(a)), S_FALSE);
}

TEST_F(MEContainerTest, ARefusedRebuildLeavesTheContainerDirty)
{
    // The two values are read with different types, VT_I2 for the first and VT_I4 for the second.
    ambient->values[L"KQAPP_STATE_CHANGE"] = SHORT(1);
    ambient->values[L"Project Load State"] = LONG(0);
    EXPECT_EQ(RebuildDirty(), KQ_E_GRAPH_INTERRUPTED);
    // The dirty span survives the refusal, so the same rebuild can be tried again later.
    EXPECT_EQ(container.IsDirty(), 1);
    // The state change value stays at 1; the load state alone lets the rebuild through.
    ambient->values[L"Project Load State"] = LONG(1);
    EXPECT_EQ(RebuildDirty(), S_OK);
    EXPECT_EQ(container.IsDirty(), 0);
}

TEST_F(MEContainerTest, BadInputChangesNothing)
{
    // This node is never inserted, so the container has no record of it or its output.
    CGraphNode* loose = Node("L", 0, 1);
    // The calls run in this order on one container. The feeder from A to U has to succeed first,
    // because it is what makes the later feeder from U to A close a cycle. With two layers
    // present, 3 is past the end for an insertion and 2 for a removal.
    const struct {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    } cases[] = {
        {"layer past the end", [&] { return container.InsertLayer(3); }, E_INVALIDARG},
        {"node into a missing layer", [&] { return container.InsertNode(5, 0, Unknown(loose)); }, E_INVALIDARG},
        {"index past the end", [&] { return container.InsertNode(0, 7, Unknown(loose)); }, E_INVALIDARG},
        {"null node", [&] { return container.InsertNode(0, 0, nullptr); }, E_POINTER},
        {"a node inserted twice", [&] { return container.InsertNode(1, 0, Unknown(a)); }, E_FAIL},
        {"feeder naming an output without a record",
         [&] { return container.SetFeeder(In(u), MEFeeder(Out(loose), MEFM_SHARE)); }, E_FAIL},
        {"feeder from the node itself", [&] { return container.SetFeeder(In(u), MEFeeder(Out(u), MEFM_SHARE)); },
         E_INVALIDARG},
        {"feeder to U from A", [&] { return container.SetFeeder(In(u), MEFeeder(Out(a), MEFM_SHARE)); }, S_OK},
        {"a feeder closing a cycle", [&] { return container.SetFeeder(In(a), MEFeeder(Out(u), MEFM_SHARE)); },
         E_INVALIDARG},
        {"remove a missing layer", [&] { return container.RemoveLayer(2); }, E_INVALIDARG},
        {"span of a node not registered", [&] { return container.SetNodeSpan(Unknown(loose), CKQTimeSpan(0.0, 1.0)); },
         E_FAIL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // The 9 is no valid layer here, so reading back 0 proves that the call wrote it.
    ULONG layer = 9, index = 9;
    EXPECT_EQ(container.GetNodeLoc(Unknown(a), &layer, &index), S_OK);
    EXPECT_EQ(layer, 0u);
    // The refused second insertion of A has left layer 1 with U alone.
    EXPECT_EQ(container.GetNumNodes(1), 1u);
    // The feeder that would have closed the cycle was not stored either.
    EXPECT_EQ(container.GetFeeder(In(a)).GetFeeder(IID_IUnknown), nullptr);
    EXPECT_TRUE(container.InIsFedBy(In(u), Out(a)) == S_OK);

    // A notification shorter than its record is refused; a sound one goes to the handler, if any.
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotifyDirtyInit(&notification, CKQTimeSpan(0.0, 1.0), 3);
    EXPECT_EQ(container.GetNotifyFace()->Notify(Out(a), &notification), S_FALSE);
    // Nothing but the size differs from the call before, so the size alone causes the refusal.
    notification.cbSize = KQGRAPHNOTIFICATION_SIZE - 1;
    EXPECT_EQ(container.GetNotifyFace()->Notify(Out(a), &notification), E_INVALIDARG);
    loose->Release();
}

TEST_F(MEContainerTest, DirtyInformationFollowsLayersAndMasks)
{
    ASSERT_EQ(RebuildDirty(), S_OK);
    // There is no layer 5, so the mark is dropped instead of being kept for a layer that may come
    // later.
    container.SetDirtyInfo(5, CKQTimeSpan(0.0, 1.0));
    EXPECT_EQ(container.IsDirty(), 0);
    // An equal mask marks nothing; a narrower one marks where it changed.
    CKQTimeRegn whole = container.GetNodeMask(Unknown(a));
    ASSERT_EQ(container.SetNodeMask(Unknown(a), whole), S_OK);
    EXPECT_EQ(container.IsDirty(), 0);
    ASSERT_EQ(container.SetNodeMask(Unknown(a), CKQTimeRegn(CKQTimeSpan(0.0, 4.0))), S_OK);
    ULONG layer = 0;
    CKQTimeSpan span;
    ASSERT_EQ(container.GetDirtyInfo(layer, span), 1);
    EXPECT_EQ(layer, 0u);
    // The mask shrank from [0, 10) to [0, 4), so the part that was lost, [4, 10), is what needs
    // rebuilding.
    EXPECT_EQ(CKQTimeSpan(KQTF_SECONDS, span), CKQTimeSpan(4.0, 10.0));
    ASSERT_EQ(RebuildDirty(), S_OK);
    // Nothing is active over [4, 5), and a gap gets no path. B now runs through to 15, since A no
    // longer ends at 10 and cuts it.
    EXPECT_EQ(PathsOf(0), (Paths{{{0, 4}, {Out(a)}}, {{5, 15}, {Out(b)}}}));

    container.ClearDirtyInfo(0, CKQTimeSpan());
    ASSERT_EQ(container.RemoveLayer(1), S_OK);
    // Removing the upper layer marks the container dirty, and the mark is reported for layer 0,
    // the one that remains.
    EXPECT_EQ(container.GetDirtyInfo(layer, span), 1);
    EXPECT_EQ(layer, 0u);
    ASSERT_EQ(container.RemoveLayer(0), S_OK);
    // With the last layer gone there is nothing left to rebuild, so no mark remains.
    EXPECT_EQ(container.IsDirty(), 0);
    EXPECT_EQ(a->Out()->GetNumConnections(), 0u);
}

} // namespace

namespace {

// An operator's container face that records the mask and feeder calls.
class CRecordingContainer final : public IMEContainer {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (riid != IID_IUnknown)
            return *out = nullptr, E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    // The object lives on the test's stack and its count is constant, so nobody may use it after
    // the test ends.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetNumLayers(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP InsertLayer(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveLayer(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetNumNodes(ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNode(ULONG, ULONG, REFIID, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetNodeLoc(IUnknown*, ULONG*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP InsertNode(ULONG, ULONG, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveNode(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNodeSpan(IUnknown*, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP SetNodeSpan(IUnknown*, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNodeMask(IUnknown*, IEnumKQTimeSpans** out) override
    {
        *out = nullptr;
        // Switches between a container that refuses to give its mask and one that answers with
        // nodeMask. The output is null in the first case.
        if (!answersMask)
            return E_FAIL;
        CEnumKQTimeSpans* spans = nullptr;
        // The enumerator is made anew for each call, and its reference passes to the caller.
        const HRESULT hr = CEnumKQTimeSpans::CreateInstance(nodeMask, &spans);
        *out = spans;
        return hr;
    }
    // Masks are recorded through the single-span overload below, so a region has to arrive here
    // span by span.
    STDMETHODIMP SetNodeMask(IUnknown*, tagTIMEMASKMODE, ULONG, const double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetNodeMask(IUnknown*, tagTIMEMASKMODE mode, tagKQTIMESPAN* span) override
    {
        masks.emplace_back(mode, CKQTimeSpan(*span));
        return S_OK;
    }
    STDMETHODIMP GetFeeder(IUnknown*, tagMEFEEDERINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP SetFeeder(IUnknown* input, tagMEFEEDERINFO* feeder) override
    {
        // Kept as a plain address to compare with; no reference is taken.
        feederInput = input;
        feederInfo = *feeder;
        return S_OK;
    }
    STDMETHODIMP InIsFedBy(IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP OutIsFedBy(IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Rebuild() override
    {
        // Both callbacks append to one list, so a test can check their order and not just that
        // they happened.
        calls.push_back("rebuild");
        return S_OK;
    }
    STDMETHODIMP Invalidate(ULONG, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP Synchronize() override
    {
        calls.push_back("synchronize");
        return S_OK;
    }
    STDMETHODIMP_(ULONG) GetRebuildStamp() override { return 0; }
    STDMETHODIMP NeedSynchronization(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAllLayers() override { return E_NOTIMPL; }

    std::vector<std::pair<tagTIMEMASKMODE, CKQTimeSpan>> masks;
    bool answersMask = false;
    CKQTimeRegn nodeMask;
    IUnknown* feederInput = nullptr;
    tagMEFEEDERINFO feederInfo{};
    std::vector<std::string> calls;
};

// Requests are framed by the owner's synchronisation or rebuild by their kind.
TEST(MEFunctions, RequestKindsCallTheOwnerAroundForwarding)
{
    // Declared before the container that points to it, so it is destroyed after it.
    CRecordingContainer owner;
    MEContainer container(nullptr, &owner);
    CGraphNode* node = CGraphNode::Create("N", nullptr);
    ASSERT_EQ(container.InsertLayer(0), S_OK);
    ASSERT_EQ(container.InsertNode(0, 0, static_cast<IKQMediaNode*>(node)), S_OK);
    // Object and expression requests synchronise the owner and do not rebuild it; a request with
    // GUID_NULL rebuilds first and synchronises after that.
    const struct {
        GUID kind;
        std::vector<std::string> calls;
    } cases[] = {
        {KQREQUEST_Object, {"synchronize"}},
        {KQREQUEST_Expression, {"synchronize"}},
        {GUID_NULL, {"rebuild", "synchronize"}},
    };
    for (const auto& c : cases) {
        owner.calls.clear();
        tagKQGRAPHPARAM param;
        KQGraphParamInit(&param, CKQTimeSpan(0.0, 1.0));
        param.idRequest = c.kind;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        // Nothing feeds this input, so S_FALSE is expected, yet the owner is called all the same.
        EXPECT_EQ(node->In()->RequestData(nullptr, &param, &data), S_FALSE);
        EXPECT_EQ(owner.calls, c.calls);
    }
    // An identity request answers with the owner at once.
    owner.calls.clear();
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(0.0, 1.0));
    param.idRequest = KQREQUEST_SELF;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(node->In()->RequestData(nullptr, &param, &data), S_OK);
    // The result is the owner itself, whose count is constant, so the test has nothing to release.
    EXPECT_EQ(data.pUnkResult, static_cast<IUnknown*>(&owner));
    EXPECT_TRUE(owner.calls.empty());
    container.RemoveAllLayers();
    node->Release();
}

TEST(MEFunctions, MaskAndFeederCallsThroughTheContainerFace)
{
    CRecordingContainer container;
    // The gaps between the spans keep them from merging, so the region really holds three.
    CKQTimeRegn three(CKQTimeSpan(0.0, 1.0));
    three |= CKQTimeSpan(2.0, 3.0);
    three |= CKQTimeSpan(4.0, 5.0);
    ASSERT_EQ(MESetNodeMask(&container, nullptr, three), S_OK);
    ASSERT_EQ(container.masks.size(), 3u);
    // The first span replaces the old mask and the others are added to it. A second replace would
    // lose the spans sent before it.
    EXPECT_EQ(container.masks[0].first, TMM_REPLACE);
    EXPECT_EQ(container.masks[1].first, TMM_UNION);
    EXPECT_EQ(container.masks[2].first, TMM_UNION);
    EXPECT_EQ(container.masks[2].second, CKQTimeSpan(4.0, 5.0));
    container.masks.clear();
    // An empty region has no span to send, so without a separate clear the old mask would stay in
    // force.
    ASSERT_EQ(MESetNodeMask(&container, nullptr, CKQTimeRegn()), S_OK);
    ASSERT_EQ(container.masks.size(), 1u);
    EXPECT_EQ(container.masks[0].first, TMM_CLEAR);
    // Reading a mask back: every span the enumerator yields, or nothing when refused.
    EXPECT_TRUE(MEGetNodeMask(&container, nullptr).IsEmpty());
    EXPECT_TRUE(MEGetNodeMask(nullptr, nullptr).IsEmpty());
    container.answersMask = true;
    container.nodeMask = three;
    const CKQTimeRegn back = MEGetNodeMask(&container, nullptr);
    ASSERT_EQ(back.GetNumSpans(), 3);
    // The spans must come back in the same order, since they are compared by index.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.GetTimeSpan(i), three.GetTimeSpan(i)) << i;

    CGraphNode* a = CGraphNode::Create("A", nullptr);
    CGraphNode* b = CGraphNode::Create("B", nullptr);
    IUnknown* nodeA = static_cast<IKQMediaNode*>(a);
    IUnknown* nodeB = static_cast<IKQMediaNode*>(b);
    // A null node or a null name is an invalid argument, while a name the node does not have is a
    // plain failure. None of the three calls gets as far as SetFeeder, as the null input below
    // shows.
    EXPECT_EQ(MESetFeederFromName(&container, nullptr, L"In", nodeA, L"Out", MEFM_SHARE), E_INVALIDARG);
    EXPECT_EQ(MESetFeederFromName(&container, nodeB, L"In", nodeA, nullptr, MEFM_SHARE), E_INVALIDARG);
    EXPECT_EQ(MESetFeederFromName(&container, nodeB, L"Nowhere", nodeA, L"Out", MEFM_SHARE), E_FAIL);
    EXPECT_EQ(container.feederInput, nullptr);
    ASSERT_EQ(MESetFeederFromName(&container, nodeB, L"In", nodeA, L"Out", MEFM_CONSUME), S_OK);
    // Each face of an object can have its own address, so the expected pointers are cast to the
    // very interface that was passed on.
    EXPECT_EQ(container.feederInput, static_cast<IKQNotify*>(b->In()));
    EXPECT_EQ(container.feederInfo.pOutput, static_cast<IKQRequestData*>(a->Out()));
    EXPECT_EQ(container.feederInfo.mode, MEFM_CONSUME);
    a->Release();
    b->Release();
}

} // namespace
