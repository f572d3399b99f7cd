// Media nodes, ports, operators and the connection rules: wiring, requests
// upstream, notifications downstream, cycles refused, teardown.
#include <tovaline_testing/families_double.h>
#include "generic_objects_fixture.h"

#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <corbel/object_identity.h>
#include <corbel/operator.h>

#include <gtest/gtest.h>
#include <platform/persist.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using platform::ComPtr;

namespace {

// Casting through IKQMediaPortEx picks one path to IUnknown. The result suits calls that take an
// IUnknown, but comparing two objects needs Identity or KQIsSameObject.
IUnknown* Unk(CKQBasePort* port)
{
    return static_cast<IKQMediaPortEx*>(port);
}

// Release returns the count left after it has undone the AddRef, which is the count before the
// call. The object must already be held by someone, or this Release would destroy it.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// The identity of an object, for comparisons.
IUnknown* Identity(IUnknown* object)
{
    // The reference taken here is dropped on return, so the pointer is good for comparing and
    // keeps nothing alive. COM requires a query for IID_IUnknown to give the same pointer
    // whichever interface is asked.
    ComPtr<IUnknown> identity;
    object->QueryInterface(IID_IUnknown, identity.put_void());
    return identity.get();
}

// A lean operator with one input and one output port. It answers the
// find-node query (passing it upstream as every operator must), forwards
// other requests upstream while it has a source, and records what reaches it.
class TestOperator : public CKQLeanOperator {
public:
    // The ports made here give the indexes the tests rely on: "In" is input 0 and "Out" is output
    // 0. Ports a test adds later come after them.
    explicit TestOperator(const wchar_t* name, bool* destroyed = nullptr) : m_destroyed(destroyed)
    {
        SetName(name);
        CreatePortIn(L"In", 0, nullptr);
        CreatePortOut(L"Out", 0, nullptr);
    }
    ~TestOperator() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    // Goes through CKQCOMObject, the base whose pointer a query for IID_IUnknown returns, so it
    // can be compared directly with an identity.
    IUnknown* Self() { return static_cast<CKQCOMObject*>(this); }
    CKQPortIn* In() { return GetInputPort(0); }
    CKQPortOut* Out() { return GetOutputPort(0); }

    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // Graph queries are answered before the counter below, so the cycle checks made while
        // connecting do not change `requests` or `lastRequester`.
        if (param->idDataType == KQDATATYPE_GRAPHQUERY) {
            // Lets a test make this node fail in the middle of a walk, before it looks at the
            // query or passes it on.
            if (queryResult != S_OK)
                return queryResult;
            if (param->idRequest != KQREQUEST_FINDNODE || data->idDataType != KQDATATYPE_QUERYRESULT)
                return E_NOTIMPL;
            auto* result = static_cast<tagKQQUERYRESULT*>(data);
            // On entry pUnkResult holds the node being looked for, not an answer. Finding it sets
            // bFound and ends the walk at this node.
            if (KQIsSameObject(result->pUnkResult, Self()) == S_OK) {
                result->bFound = true;
                return S_OK;
            }
            // Stops at the first input that finds the node. An S_FALSE from an input without a
            // live source is no failure, so the remaining inputs are still asked, while a real
            // failure ends the walk and goes back to the caller.
            for (ULONG i = 0; i < GetNumInputPorts() && !result->bFound; ++i) {
                HRESULT hr = static_cast<IKQRequestData*>(GetInputPort(i))->RequestData(nullptr, param, data);
                if (FAILED(hr))
                    return hr;
            }
            return S_OK;
        }
        ++requests;
        // Kept without a reference, for comparison only.
        lastRequester = requester ? Identity(requester) : nullptr;
        // The node passes no requester of its own. The port it calls fills that in, which is why
        // the next node upstream sees an output port as its requester.
        if (In()->GetNumConnections() != 0)
            return static_cast<IKQRequestData*>(In())->RequestData(nullptr, param, data);
        // A node without a source answers with itself. The added reference belongs to the caller,
        // who must release it.
        data->pUnkResult = Self();
        Self()->AddRef();
        return S_OK;
    }

    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override
    {
        // The copy is taken before anything else can alter the record, so `received` holds what
        // arrived, not what was left of it.
        received.push_back(*notification);
        // Runs before the base passes the record on, so a test can change the connections while
        // the delivery is still under way.
        if (onNotify)
            onNotify();
        // The base class does the forwarding to the outputs. Consumers further down therefore get
        // the record before it is scribbled on below.
        HRESULT hr = CKQBaseMediaNode::Notify(sender, notification);
        notification->dwFlags = 0xBAD; // a careless consumer: the next one must not see it
        return hr;
    }

    STDMETHODIMP OnConnectMediaPort(IUnknown*) override
    {
        ++connects;
        return S_OK;
    }
    STDMETHODIMP OnDisconnectMediaPort(IUnknown*) override
    {
        ++disconnects;
        return S_OK;
    }

    // Anything but S_OK is returned at once to every graph query; ordinary requests are not
    // affected.
    HRESULT queryResult = S_OK;
    int requests = 0;
    // Holds an identity pointer, or null if the request named no requester.
    IUnknown* lastRequester = nullptr;
    std::vector<tagKQGRAPHNOTIFICATION> received;
    std::function<void()> onNotify;
    int connects = 0;
    int disconnects = 0;

private:
    bool* m_destroyed;
};

// Compares field by field, with the two times going through IsKQTimeSecondsEqual. A changed
// dwFlags, such as the 0xBAD a TestOperator leaves behind, makes the records differ.
bool SameRecord(const tagKQGRAPHNOTIFICATION& a, const tagKQGRAPHNOTIFICATION& b)
{
    return a.cbSize == b.cbSize && a.idDataType == b.idDataType && a.idNotification == b.idNotification &&
           a.dwFlags == b.dwFlags && IsKQTimeSecondsEqual(a.tsSpan.start, b.tsSpan.start) &&
           IsKQTimeSecondsEqual(a.tsSpan.stop, b.tsSpan.stop);
}

// Builds the chain A.Out to B.In and B.Out to C.In. Each operator is owned by the reference it was
// created with, which TearDown gives back.
class ChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = new TestOperator(L"A");
        b = new TestOperator(L"B", &bDestroyed);
        c = new TestOperator(L"C");
        ASSERT_EQ(KQFullyConnectPortsNoCycle(Unk(a->Out()), Unk(b->In())), S_OK);
        ASSERT_EQ(KQFullyConnectPortsNoCycle(Unk(b->Out()), Unk(c->In())), S_OK);
    }
    void TearDown() override
    {
        // A test that destroys B itself must set `b` to null, or it would be released twice here.
        if (b)
            b->Release();
        a->Release();
        c->Release();
    }

    TestOperator* a = nullptr;
    TestOperator* b = nullptr;
    TestOperator* c = nullptr;
    bool bDestroyed = false;
};

TEST_F(ChainTest, ARequestThroughTheLastInputReachesTheFirstWithThePortsAsRequesters)
{
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(0.0, 1.0));
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // The call starts at C's input port and goes straight upstream, so C itself is never asked. B
    // forwards, and A, having no source, answers with itself.
    ASSERT_EQ(static_cast<IKQRequestData*>(c->In())->RequestData(nullptr, &param, &data), S_OK);
    EXPECT_EQ(data.pUnkResult, a->Self());
    // The requester A sees is its own output port, the one the request came through, and not B or
    // B's input.
    EXPECT_EQ(a->lastRequester, Identity(Unk(a->Out())));
    EXPECT_EQ(b->lastRequester, Identity(Unk(b->Out())));
    EXPECT_EQ(c->requests, 0);
    // Releases the reference A added when it answered.
    data.pUnkResult->Release();
}

TEST_F(ChainTest, ADirtyNotificationReachesEachConsumerOnceUnaltered)
{
    // A second consumer of A, after B, sees the record as A sent it even
    // though B scribbles on its copy.
    TestOperator* d = new TestOperator(L"D");
    // D joins A's output behind B, which makes it the consumer that would see B's scribbling if
    // both were given the same record.
    ASSERT_EQ(KQFullyConnectPortsNoCycle(Unk(a->Out()), Unk(d->In())), S_OK);

    tagKQGRAPHNOTIFICATION sent;
    KQGraphNotifyDirtyInit(&sent, CKQTimeSpan(2.0, 3.0), 0x40);
    // A separate copy is sent, so `sent` stays intact for the comparisons whatever the callees do
    // to theirs.
    tagKQGRAPHNOTIFICATION record = sent;
    ASSERT_EQ(KQNodeNotify(a->Self(), &record), S_OK);

    for (TestOperator* consumer : {b, c, d}) {
        // A size of exactly 1 rules out both a lost and a repeated delivery. C is reached through
        // B, and D directly from A.
        ASSERT_EQ(consumer->received.size(), 1u);
        EXPECT_TRUE(SameRecord(consumer->received[0], sent));
        EXPECT_EQ(consumer->received[0].cbSize, 88u);
        EXPECT_EQ(consumer->received[0].idNotification, KQNOTIFY_DIRTY);
    }
    // TearDown knows nothing of D, so the test has to unlink and release it.
    KQFullyDisconnectPorts(Unk(a->Out()), Unk(d->In()));
    d->Release();
}

TEST_F(ChainTest, LinkingTheLastBackToTheFirstIsRefusedWithNoHalfLink)
{
    // Counts taken beforehand show whether the refused attempt leaves a reference behind on either
    // port.
    const ULONG aInRefs = RefCount(Unk(a->In()));
    const ULONG cOutRefs = RefCount(Unk(c->Out()));
    // S_OK means that a cycle would arise. With ports the order of the arguments does not matter,
    // since the flags tell which one is the output.
    EXPECT_EQ(KQPortsConnectionWouldCreateCycle(Unk(c->Out()), Unk(a->In())), S_OK);
    EXPECT_EQ(KQPortsConnectionWouldCreateCycle(Unk(a->In()), Unk(c->Out())), S_OK);
    // With nodes the order does matter: the first is the consumer and the second the source. (A,
    // C) asks about C feeding A, which closes the loop, while (C, A) asks about A feeding C, which
    // is the direction the chain already has.
    EXPECT_EQ(KQNodesConnectionWouldCreateCycle(a->Self(), c->Self()), S_OK);
    EXPECT_EQ(KQNodesConnectionWouldCreateCycle(c->Self(), a->Self()), S_FALSE);
    // A node linked to itself counts as a cycle.
    EXPECT_EQ(KQNodesConnectionWouldCreateCycle(b->Self(), b->Self()), S_OK);

    // A positive cycle check becomes E_FAIL here, and neither direction of the link is made.
    EXPECT_EQ(KQFullyConnectPortsNoCycle(Unk(c->Out()), Unk(a->In())), E_FAIL);
    EXPECT_EQ(a->In()->GetNumConnections(), 0u);
    EXPECT_EQ(c->Out()->GetNumConnections(), 0u);
    EXPECT_EQ(RefCount(Unk(a->In())), aInRefs);
    EXPECT_EQ(RefCount(Unk(c->Out())), cOutRefs);
}

TEST_F(ChainTest, AFailedGraphQueryIsReturnedAndConnectsNothing)
{
    // The walk upstream from C reaches B and stops there with this error, before it can find A.
    b->queryResult = E_UNEXPECTED;
    EXPECT_EQ(KQPortsConnectionWouldCreateCycle(Unk(c->Out()), Unk(a->In())), E_UNEXPECTED);
    // The query's own error comes back rather than the E_FAIL used for a cycle. An unanswered
    // question must not count as permission to connect.
    EXPECT_EQ(KQFullyConnectPortsNoCycle(Unk(c->Out()), Unk(a->In())), E_UNEXPECTED);
    EXPECT_EQ(a->In()->GetNumConnections(), 0u);
    EXPECT_EQ(c->Out()->GetNumConnections(), 0u);
}

TEST_F(ChainTest, DestroyingTheMiddleLeavesTheOthersUnconnectedWithTheirCountsBack)
{
    // A node that was never connected supplies the counts that A and C should have once they are
    // unlinked.
    TestOperator* fresh = new TestOperator(L"Fresh");
    const ULONG nodeRefs = RefCount(fresh->Self());
    const ULONG outRefs = RefCount(Unk(fresh->Out()));
    const ULONG inRefs = RefCount(Unk(fresh->In()));
    fresh->Release();

    // Taken while the chain is still wired. Finding the same numbers after the unlinking shows
    // that a link holds references to ports, not to the nodes that own them.
    const ULONG aRefs = RefCount(a->Self());
    const ULONG cRefs = RefCount(c->Self());
    ASSERT_EQ(KQFullyDisconnectPorts(Unk(a->Out()), Unk(b->In())), S_OK);
    ASSERT_EQ(KQFullyDisconnectPorts(Unk(b->Out()), Unk(c->In())), S_OK);
    // The last reference: the links are gone and held none on the node, so B is destroyed at once.
    b->Release();
    b = nullptr;
    EXPECT_TRUE(bDestroyed);

    EXPECT_EQ(a->Out()->GetNumConnections(), 0u);
    EXPECT_EQ(c->In()->GetNumConnections(), 0u);
    EXPECT_EQ(KQAreNodesDirectlyConnected(a->Self(), c->Self(), nullptr, nullptr), S_FALSE);
    EXPECT_EQ(RefCount(a->Self()), aRefs);
    EXPECT_EQ(RefCount(c->Self()), cRefs);
    EXPECT_EQ(RefCount(a->Self()), nodeRefs);
    // These port counts have to match the fresh node's, which they do only if both directions of
    // each link were undone.
    EXPECT_EQ(RefCount(Unk(a->Out())), outRefs);
    EXPECT_EQ(RefCount(Unk(c->In())), inRefs);
}

TEST_F(ChainTest, ADestroyedMiddleIsNoLongerReachedThroughPortsLeftConnected)
{
    // B goes away without being unlinked first. Its neighbours' ports may still hold B's ports,
    // but those were terminated with the node and forward nothing.
    b->Release();
    b = nullptr;
    ASSERT_TRUE(bDestroyed);

    tagKQGRAPHNOTIFICATION record;
    KQGraphNotifyDirtyInit(&record, CKQTimeSpan(0.0, 1.0), 1);
    // A dead end downstream is no error for the sender: the result stays S_OK although nobody
    // receives the record.
    EXPECT_EQ(KQNodeNotify(a->Self(), &record), S_OK);
    EXPECT_TRUE(c->received.empty());

    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(0.0, 1.0));
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    // A source that no longer answers gives S_FALSE and no object. This is a success code, so
    // callers must look at pUnkResult before using it.
    EXPECT_EQ(static_cast<IKQRequestData*>(c->In())->RequestData(nullptr, &param, &data), S_FALSE);
    EXPECT_EQ(data.pUnkResult, nullptr);
}

TEST_F(ChainTest, AConsumerThatDisconnectsItselfInsideANotificationDoesNotDeadlock)
{
    // The disconnect runs on another thread while this one delivers: it would
    // wait forever if a port held its lock while calling out.
    c->onNotify = [this] {
        // The link being cut is the one delivering at this moment. With a lock held during the
        // call, the join below would never return, so a regression shows up as a hanging test and
        // not as a failed check.
        std::thread other([this] { KQFullyDisconnectPorts(Unk(b->Out()), Unk(c->In())); });
        other.join();
    };
    tagKQGRAPHNOTIFICATION record;
    KQGraphNotifyDirtyInit(&record, CKQTimeSpan(0.0, 1.0), 1);
    EXPECT_EQ(KQNodeNotify(a->Self(), &record), S_OK);
    // Cutting the link does not take back the delivery already in progress.
    EXPECT_EQ(c->received.size(), 1u);
    EXPECT_EQ(b->Out()->GetNumConnections(), 0u);
    EXPECT_EQ(c->In()->GetNumConnections(), 0u);
}

TEST_F(ChainTest, DirectConnectionsAndPortInformation)
{
    tagKQMEDIAPORTINFO outInfo;
    tagKQMEDIAPORTINFO inInfo;
    // On success both records are filled in, the first for the source's output port and the second
    // for the consumer's input port.
    EXPECT_EQ(KQAreNodesDirectlyConnected(a->Self(), b->Self(), &outInfo, &inInfo), S_OK);
    EXPECT_TRUE(outInfo.strName == L"Out");
    EXPECT_EQ(outInfo.dwFlags, KQPORT_OUTPUT);
    EXPECT_EQ(outInfo.dwNumConnections, 1u);
    EXPECT_TRUE(inInfo.strName == L"In");
    EXPECT_EQ(inInfo.dwFlags, KQPORT_INPUT);
    // A reaches C only through B, and that does not count as a direct connection.
    EXPECT_EQ(KQAreNodesDirectlyConnected(a->Self(), c->Self(), nullptr, nullptr), S_FALSE);
    EXPECT_EQ(KQAreNodesDirectlyConnected(nullptr, c->Self(), nullptr, nullptr), E_INVALIDARG);

    ULONG index = 0;
    EXPECT_EQ(
        KQGetPortIndex(static_cast<IKQMediaNode*>(a), KQENUM_OUTPUTS, static_cast<IKQMediaPort*>(a->Out()), &index),
        S_OK);
    EXPECT_EQ(index, 0u);
    // B's output is no port of A. The index is then set to all ones, so the 0 from the call before
    // does not survive.
    EXPECT_EQ(
        KQGetPortIndex(static_cast<IKQMediaNode*>(a), KQENUM_OUTPUTS, static_cast<IKQMediaPort*>(b->Out()), &index),
        E_FAIL);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    // When both directions are searched, inputs are numbered ahead of outputs: "In" is 0, so "Out"
    // is 1 here, although it is output 0 among the outputs alone.
    EXPECT_EQ(KQGetPortIndex(static_cast<IKQMediaNode*>(a), KQENUM_INPUTS | KQENUM_OUTPUTS, L"Out", &index), S_OK);
    EXPECT_EQ(index, 1u);

    ComPtr<IUnknown> node;
    ASSERT_EQ(KQGetNodeFromPort(Unk(b->In()), IID_IUnknown, node.put()), S_OK);
    EXPECT_EQ(node.get(), b->Self());
}

// ---- Nodes and ports ---------------------------------------------------------------

class BareNode : public CKQBaseMediaNode {
public:
    // Counts without ever deleting, so the node can live on the stack and a test can read `refs`
    // directly.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    void SetName(const wchar_t* name) override { m_name = name; }
    wchar_t* GetName() const override { return const_cast<wchar_t*>(m_name.c_str()); }
    // Starts at 1 for the test's own hold, so 1 at the end means that each reference handed out
    // was given back.
    ULONG refs = 1;

private:
    std::wstring m_name;
};

TEST(MediaNodeTest, TheBareNodeAnswersItsFiveFacesButNotIUnknown)
{
    BareNode node;
    // Starts non-null, so the null after the failed query shows that the output is cleared.
    void* out = &node;
    EXPECT_EQ(node.QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(node.QueryInterface(IID_IKQMediaNode, nullptr), E_POINTER);
    for (const GUID* iid :
         {&IID_IKQCriticalSection, &IID_IKQChild, &IID_IKQMediaNode, &IID_IKQNotify, &IID_IKQRequestData}) {
        ASSERT_EQ(node.QueryInterface(*iid, &out), S_OK);
        // Each successful query adds a reference, and without this release the count checked below
        // would be 6 instead of 1.
        static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(node.refs, 1u);
    EXPECT_EQ(node.LockSection(), S_FALSE);
    // Defaults for a node that overrides nothing: requests are not implemented, ports cannot be
    // created, and null arguments do not change the answer.
    EXPECT_EQ(node.RequestData(nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(node.CreateMediaPort(L"x", 0, 0, nullptr), E_FAIL);

    IUnknown* parent = nullptr;
    // Having no parent is S_FALSE with a null pointer, not a failure.
    EXPECT_EQ(node.GetParent(IID_IUnknown, &parent), S_FALSE);
    EXPECT_EQ(parent, nullptr);
}

TEST(MediaNodeTest, NamesReadBackCutTo39Characters)
{
    BareNode node;
    // Six characters longer than the 39 that survive in the info record.
    const std::wstring name(45, L'n');
    node.SetName(name.c_str());
    tagKQMEDIANODEINFO info;
    KQMediaNodeInfoInit(&info);
    ASSERT_EQ(node.GetInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.szName), name.substr(0, 39));
    EXPECT_EQ(info.dwNumInputs, 0u);

    wchar_t buffer[8] = L"xxxxxxx";
    // A buffer size of 0 leaves the buffer untouched and gives S_FALSE. With 8, seven characters
    // and the terminator fit, and the cut name still counts as S_OK.
    EXPECT_EQ(KQNodeGetName(static_cast<IKQMediaNode*>(&node), buffer, 0), S_FALSE);
    EXPECT_EQ(buffer[0], L'x');
    EXPECT_EQ(KQNodeGetName(static_cast<IKQMediaNode*>(&node), buffer, 8), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"nnnnnnn");
}

TEST(MediaNodeTest, ANotificationBelowTheRecordVersionIsRefusedAndTheRestReachEveryOutput)
{
    TestOperator* node = new TestOperator(L"Two outs");
    ASSERT_EQ(node->CreatePortOut(L"Second", 0, nullptr), S_OK);
    TestOperator* first = new TestOperator(L"First");
    TestOperator* second = new TestOperator(L"Second");
    ASSERT_EQ(KQFullyConnectPorts(Unk(node->GetOutputPort(0)), Unk(first->In())), S_OK);
    ASSERT_EQ(KQFullyConnectPorts(Unk(node->GetOutputPort(1)), Unk(second->In())), S_OK);

    tagKQGRAPHNOTIFICATION record;
    KQGraphNotificationInit(&record, CKQTimeSpan(1.0, 2.0), KQNOTIFY_DIRTY);
    EXPECT_EQ(record.dwFlags, 3u);
    // One byte below the 88 that the record needs.
    record.cbSize = 87;
    // The qualified call skips TestOperator's override, so the sending node neither logs nor
    // scribbles and the base class is tested alone.
    EXPECT_EQ(node->CKQBaseMediaNode::Notify(nullptr, &record), E_INVALIDARG);
    // The port checks the size itself, so a record sent straight to it is refused too.
    EXPECT_EQ(static_cast<IKQNotify*>(node->GetOutputPort(0))->Notify(nullptr, &record), E_INVALIDARG);
    EXPECT_TRUE(first->received.empty());
    EXPECT_EQ(node->CKQBaseMediaNode::Notify(nullptr, nullptr), E_POINTER);

    record.cbSize = 88;
    // The base may be handed a record that consumers write to, so a copy is kept for comparing.
    const tagKQGRAPHNOTIFICATION sent = record;
    EXPECT_EQ(node->CKQBaseMediaNode::Notify(nullptr, &record), S_OK);
    ASSERT_EQ(first->received.size(), 1u);
    ASSERT_EQ(second->received.size(), 1u);
    // The first consumer scribbles on what it was given, yet the second one on the other output
    // still sees the original values.
    EXPECT_TRUE(SameRecord(first->received[0], sent));
    EXPECT_TRUE(SameRecord(second->received[0], sent));

    KQFullyDisconnectPorts(Unk(node->GetOutputPort(0)), Unk(first->In()));
    KQFullyDisconnectPorts(Unk(node->GetOutputPort(1)), Unk(second->In()));
    node->Release();
    first->Release();
    second->Release();
}

TEST(MediaNodeTest, FindAndEnumeratePorts)
{
    TestOperator* node = new TestOperator(L"Node");
    ASSERT_EQ(node->CreatePortOut(L"In", 0, nullptr), S_OK); // same name as the input

    ComPtr<IKQMediaPort> found;
    // Inputs are searched first, so of the two ports called "In" the input is found.
    ASSERT_EQ(node->FindMediaPort(L"In", IID_IKQMediaPort, found.put_void()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IKQMediaPort*>(node->In()));
    // Names are case-sensitive, and a failed search also clears the pointer left by the search
    // before.
    EXPECT_EQ(node->FindMediaPort(L"in", IID_IKQMediaPort, found.put_void()), E_FAIL);
    EXPECT_EQ(found.get(), nullptr);

    // The last output does not answer IKQDelegateRequest: S_FALSE, the input listed.
    ComPtr<IEnumUnknown> ports;
    ASSERT_EQ(node->EnumMediaPorts(3, IID_IKQDelegateRequest, ports.put()), S_FALSE);
    IUnknown* items[4] = {};
    ULONG fetched = 0;
    ports->Next(4, items, &fetched);
    // The node has three ports, In, Out and the second "In", and of these the input alone answers
    // the interface. Outputs are left out, not listed as null.
    ASSERT_EQ(fetched, 1u);
    items[0]->Release();

    ComPtr<IUnknown> port;
    // An index past the last port gives S_FALSE and null, so a loop over ports can end there
    // without treating it as an error.
    EXPECT_EQ(KQGetInputFromNode(node->Self(), 1, IID_IKQMediaPort, port.put()), S_FALSE);
    EXPECT_EQ(port.get(), nullptr);
    EXPECT_EQ(KQGetInputFromNode(node->Self(), 3, IID_IKQMediaPort, port.put()), S_FALSE);
    EXPECT_EQ(KQGetOutputFromNode(node->Self(), 1, IID_IKQMediaPort, port.put()), S_OK);
    EXPECT_NE(port.get(), nullptr);

    wchar_t name[8] = L"xxxxxxx";
    // Unlike the node's name, a port's name with no room at all still gives S_OK. A size of 1
    // leaves space for the terminator only.
    EXPECT_EQ(KQGetPortName(Unk(node->Out()), name, 0), S_OK);
    EXPECT_EQ(name[0], L'x');
    EXPECT_EQ(KQGetPortName(Unk(node->Out()), name, 1), S_OK);
    EXPECT_EQ(name[0], L'\0');
    EXPECT_EQ(KQGetPortName(Unk(node->Out()), name, 8), S_OK);
    EXPECT_EQ(std::wstring(name), L"Out");
    node->Release();
}

// A consumer that answers IKQNotify but is no port: its own side of a full link is refused.
class NotifySink : public IKQNotify {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IKQNotify) {
            *ppv = static_cast<IKQNotify*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Like BareNode, this counts without deleting. It lives on the stack, so strong connections to
    // it must be gone before the test ends.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION*) override
    {
        ++notifications;
        return S_OK;
    }
    ULONG refs = 1;
    int notifications = 0;
};

TEST(ConnectionTest, ARefusedSecondDirectionLeavesNeitherPortConnected)
{
    TestOperator* node = new TestOperator(L"Node");
    NotifySink sink;
    // The output accepts the sink, but the way back needs a port and fails. The first direction is
    // then undone, which shows in the connection count of 0 and the sink's count back at 1.
    EXPECT_EQ(KQFullyConnectPorts(Unk(node->Out()), &sink), E_NOINTERFACE);
    EXPECT_EQ(node->Out()->GetNumConnections(), 0u);
    EXPECT_EQ(sink.refs, 1u);
    EXPECT_EQ(KQConnectPorts(nullptr, &sink), E_POINTER);
    // The sink is no media node, so the question itself is invalid, which differs from the answer
    // "no cycle" (S_FALSE).
    EXPECT_EQ(KQNodesConnectionWouldCreateCycle(node->Self(), &sink), E_INVALIDARG);
    node->Release();
}

TEST(ConnectionTest, SameObjectComparesIdentities)
{
    TestOperator* node = new TestOperator(L"Node");
    EXPECT_EQ(KQIsSameObject(nullptr, nullptr), S_OK);
    EXPECT_EQ(KQIsSameObject(node->Self(), nullptr), S_FALSE);
    // Two interface pointers into one object can have different addresses, which is why identities
    // are compared and not the raw pointers.
    EXPECT_EQ(KQIsSameObject(static_cast<IKQNotify*>(node), static_cast<IKQMediaNode*>(node)), S_OK);
    // A port has an identity of its own and is not merely another interface of its node.
    EXPECT_EQ(KQIsSameObject(Unk(node->In()), node->Self()), S_FALSE);
    node->Release();
}

TEST(PortTest, OutputConnectionsKeepOneEntryPerConsumerAndTheWeakBitMovesTheReference)
{
    TestOperator* node = new TestOperator(L"Node");
    NotifySink sink;
    // A strong connection adds one reference, 1 to 2, and tells the node.
    EXPECT_EQ(node->Out()->Connect(&sink, 0), S_OK);
    EXPECT_EQ(node->connects, 1);
    EXPECT_EQ(sink.refs, 2u);
    // Connecting the same consumer again adds neither an entry nor a reference, and the node is
    // not told a second time.
    EXPECT_EQ(node->Out()->Connect(&sink, 0), S_OK);
    EXPECT_EQ(node->connects, 1);
    EXPECT_EQ(node->Out()->GetNumConnections(), 1u);
    // Same entry, changed to weak: its reference is dropped, 2 to 1. The port then no longer keeps
    // the consumer alive. Connecting without the bit takes the reference again.
    EXPECT_EQ(node->Out()->Connect(&sink, KQCONNECT_WEAK), S_OK);
    EXPECT_EQ(sink.refs, 1u);
    EXPECT_EQ(node->Out()->Connect(&sink, 0), S_OK);
    EXPECT_EQ(sink.refs, 2u);

    // Disconnect(NULL) on an output empties it without telling the node.
    EXPECT_EQ(node->Out()->Disconnect(nullptr), S_OK);
    EXPECT_EQ(node->Out()->GetNumConnections(), 0u);
    EXPECT_EQ(node->disconnects, 0);
    EXPECT_EQ(sink.refs, 1u);
    node->Release();
}

TEST(PortTest, InputDisconnectRules)
{
    TestOperator* producer = new TestOperator(L"Producer");
    TestOperator* consumer = new TestOperator(L"Consumer");
    NotifySink stranger; // no IKQRequestData
    // With nothing connected there is nothing to compare, so even an object that could never be a
    // source gives S_OK.
    EXPECT_EQ(consumer->In()->Disconnect(&stranger), S_OK);
    // An input needs a source it can send requests to, and the sink does not answer
    // IKQRequestData.
    EXPECT_EQ(consumer->In()->Connect(&stranger, 0), E_NOINTERFACE);
    EXPECT_EQ(consumer->In()->Connect(nullptr, 0), E_POINTER);

    ASSERT_EQ(consumer->In()->Connect(Unk(producer->Out()), 0), S_OK);
    // Now there is a connection to compare with, so the same call as above fails on the missing
    // interface.
    EXPECT_EQ(consumer->In()->Disconnect(&stranger), E_NOINTERFACE);
    EXPECT_EQ(consumer->In()->Disconnect(Unk(producer->In())), S_OK); // another source: kept
    EXPECT_EQ(consumer->In()->GetNumConnections(), 1u);
    // Null removes whatever source is connected. On an input this does tell the node, unlike on an
    // output, and it accounts for the single disconnect counted below.
    EXPECT_EQ(consumer->In()->Disconnect(nullptr), S_OK);
    EXPECT_EQ(consumer->In()->GetNumConnections(), 0u);
    EXPECT_EQ(consumer->disconnects, 1);

    // A delegate replaces the connection; clearing it leaves a connection
    // made by Connect in place.
    ASSERT_EQ(consumer->In()->Connect(Unk(producer->Out()), 0), S_OK);
    // The port remembers whether its source came from Connect or from DelegateRequest, and a null
    // delegate clears the latter kind only.
    EXPECT_EQ(consumer->In()->DelegateRequest(nullptr), S_OK);
    EXPECT_EQ(consumer->In()->GetNumConnections(), 1u);
    ComPtr<IKQRequestData> delegator;
    EXPECT_EQ(consumer->In()->GetDelegator(delegator.put()), S_OK);
    EXPECT_EQ(delegator.get(), nullptr);
    // The delegate takes the place of the producer's port, so clearing it afterwards leaves no
    // connection and does not bring the old one back.
    EXPECT_EQ(consumer->In()->DelegateRequest(static_cast<IKQRequestData*>(producer)), S_OK);
    EXPECT_EQ(consumer->In()->GetDelegator(delegator.put()), S_OK);
    EXPECT_EQ(delegator.get(), static_cast<IKQRequestData*>(producer));
    delegator.reset();
    EXPECT_EQ(consumer->In()->DelegateRequest(nullptr), S_OK);
    EXPECT_EQ(consumer->In()->GetNumConnections(), 0u);

    ComPtr<IUnknown> connection;
    // An input has one slot. Index 1 is out of range, while index 0 is valid but empty, hence the
    // two different errors.
    EXPECT_EQ(consumer->In()->GetConnection(1, IID_IUnknown, connection.put_void()), E_INVALIDARG);
    EXPECT_EQ(consumer->In()->GetConnection(0, IID_IUnknown, connection.put_void()), E_FAIL);
    producer->Release();
    consumer->Release();
}

TEST(PortTest, AfterTerminateThePortForwardsNothing)
{
    // Despite its name this is the consumer connected to the port; the port's owner is `node`.
    NotifySink owner;
    tagKQMEDIAPORTINFO info;
    info.strName = L"Loose";
    CKQPortOut* out = nullptr;
    // The port asks its owner for IKQRequestData only to call it; a node owner stands in.
    TestOperator* node = new TestOperator(L"Owner");
    // Creating the port also writes its direction into the info record, which was passed in
    // without flags.
    ASSERT_EQ(CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(node), &info, &out), S_OK);
    EXPECT_EQ(info.dwFlags, KQPORT_OUTPUT);
    ASSERT_EQ(out->Connect(&owner, 0), S_OK);
    // Drops the connections along with the link to the owner, so the sink's count falls back to 1.
    out->Terminate();
    EXPECT_EQ(out->GetNumConnections(), 0u);
    EXPECT_EQ(owner.refs, 1u);

    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(0.0, 1.0));
    EXPECT_EQ(param.cbSize, 96u);
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    EXPECT_EQ(data.cbSize, 24u);
    data.pUnkResult = reinterpret_cast<IUnknown*>(&owner); // cleared, not released
    // S_FALSE together with a cleared result tells a caller that nobody answered. The owner node
    // is not asked, as its request count of 0 confirms below.
    EXPECT_EQ(static_cast<IKQRequestData*>(out)->RequestData(nullptr, &param, &data), S_FALSE);
    EXPECT_EQ(data.pUnkResult, nullptr);
    tagKQGRAPHNOTIFICATION record;
    KQGraphNotifyDirtyInit(&record, CKQTimeSpan(0.0, 1.0), 1);
    EXPECT_EQ(static_cast<IKQNotify*>(out)->Notify(nullptr, &record), S_FALSE);
    ComPtr<IUnknown> ownerNode;
    EXPECT_EQ(out->GetNode(IID_IUnknown, ownerNode.put_void()), S_FALSE);
    EXPECT_EQ(node->requests, 0);
    // Terminating does not release the port, so the creator's reference is still due.
    out->Release();

    tagKQMEDIAPORTINFO inputInfo;
    CKQPortIn* in = nullptr;
    ASSERT_EQ(CKQPortIn::CreateInstance(static_cast<IKQNotify*>(node), &inputInfo, &in), S_OK);
    EXPECT_EQ(inputInfo.dwFlags, KQPORT_INPUT);
    in->Terminate();
    // The same rule in the other direction: a terminated input does not pass the notification to
    // its owner, although the node is still alive.
    EXPECT_EQ(static_cast<IKQNotify*>(in)->Notify(nullptr, &record), S_FALSE);
    in->Release();
    // A port cannot be created without an owner.
    EXPECT_EQ(CKQPortIn::CreateInstance(nullptr, &inputInfo, &in), E_POINTER);
    node->Release();
}

TEST(PortTest, UserNameAndFlagsMarkThePortDirty)
{
    TestOperator* node = new TestOperator(L"Node");
    CKQPortIn* port = node->In();
    EXPECT_FALSE(port->IsDirty());
    EXPECT_EQ(port->SetUserName(nullptr), S_OK);
    EXPECT_TRUE(port->IsDirty()); // the empty name is not null: a change
    port->ClearDirty();
    // The name is already empty by now, so this second null changes nothing and the port stays
    // clean.
    EXPECT_EQ(port->SetUserName(nullptr), S_OK);
    EXPECT_FALSE(port->IsDirty());
    // ClearDirty runs between the steps, so each check below sees the effect of the one call
    // before it.
    EXPECT_EQ(port->SetUserName(L"Matte"), S_OK);
    EXPECT_TRUE(port->IsDirty());
    EXPECT_TRUE(port->NeedToPersist());
    port->ClearDirty();
    // The text is compared, and setting an equal name is no change.
    EXPECT_EQ(port->SetUserName(L"Matte"), S_OK);
    EXPECT_FALSE(port->IsDirty());
    EXPECT_EQ(port->SetPortFlags(KQPORT_INPUT | KQPORT_HIDDEN), S_OK);
    EXPECT_TRUE(port->IsDirty());
    tagKQMEDIAPORTINFO info;
    ASSERT_EQ(port->GetInfo(&info), S_OK);
    EXPECT_TRUE(info.strUserName == L"Matte");
    EXPECT_EQ(info.dwFlags, KQPORT_INPUT | KQPORT_HIDDEN);
    EXPECT_TRUE(info.bNeedToPersist);
    node->Release();
}

// ---- Operators ---------------------------------------------------------------------

TEST(OperatorTest, InsertingPastTheEndFillsWithNullsAndTeardownReleasesOnlyPorts)
{
    bool destroyed = false;
    TestOperator* node = new TestOperator(L"Node", &destroyed);
    tagKQMEDIAPORTINFO info;
    CKQPortIn* extra = nullptr;
    ASSERT_EQ(CKQPortIn::CreateInstance(static_cast<IKQNotify*>(node), &info, &extra), S_OK);
    // Creation gave one reference, which the insertion takes over without adding another. The test
    // needs this second one to examine the port after the node has gone.
    extra->AddRef(); // the test keeps its own reference
    // The node has one input, so inserting at 5 fills slots 1 to 4 with null and the count becomes
    // 6. Code that walks the inputs must expect null slots.
    ASSERT_EQ(node->InsertInputPortAt(5, extra), S_OK);
    EXPECT_EQ(node->GetNumInputPorts(), 6u);
    for (ULONG i = 1; i < 5; ++i)
        EXPECT_EQ(node->GetInputPort(i), nullptr);
    EXPECT_EQ(node->GetInputPort(5), extra);
    // Reading past the end gives null instead of failing.
    EXPECT_EQ(node->GetInputPort(6), nullptr);
    EXPECT_EQ(node->GetOutputPort(1), nullptr);

    tagKQMEDIANODEINFO nodeInfo;
    ASSERT_EQ(node->GetInfo(&nodeInfo), S_OK);
    // The info record counts slots, including the null ones, whereas the enumeration below skips
    // those and finds 2 ports.
    EXPECT_EQ(nodeInfo.dwNumInputs, 6u);
    ComPtr<IEnumUnknown> ports;
    EXPECT_EQ(node->EnumMediaPorts(KQENUM_INPUTS, IID_IKQMediaPort, ports.put()), S_OK);
    IUnknown* items[8] = {};
    ULONG fetched = 0;
    ports->Next(8, items, &fetched);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i)
        items[i]->Release();
    // The enumerator may hold references to the ports, and the final count of 0 below depends on
    // those being gone.
    ports.reset();

    node->Release();
    EXPECT_TRUE(destroyed);
    ComPtr<IUnknown> owner;
    EXPECT_EQ(extra->GetNode(IID_IUnknown, owner.put_void()), S_FALSE); // terminated
    // The node gave up its own reference when it was destroyed, so the test's is the last one.
    EXPECT_EQ(extra->Release(), 0u);
}

TEST(OperatorTest, NamesPortsAndIdentityOfALeanOperator)
{
    TestOperator* node = new TestOperator(L"Name");
    EXPECT_EQ(std::wstring(node->GetName()), L"Name");
    node->SetName(L"Name");
    EXPECT_EQ(std::wstring(node->GetName()), L"Name");
    // An empty name reads back as null, so callers of GetName must be ready for that.
    node->SetName(L"");
    EXPECT_EQ(node->GetName(), nullptr);

    CKQPortOut* out = nullptr;
    const ULONG before = node->GetNumOutputPorts();
    ASSERT_EQ(node->CreatePortOut(L"Extra", 0, &out), S_OK);
    EXPECT_EQ(node->GetOutputPort(before), out);
    // A count of 1 shows that the pointer handed out by CreatePortOut is borrowed: the node holds
    // the sole reference and the caller must not release it.
    EXPECT_EQ(RefCount(Unk(out)), 1u);

    // A removed port stays alive and connected; the caller owns it.
    NotifySink sink;
    ASSERT_EQ(out->Connect(&sink, 0), S_OK);
    // Removal hands the node's reference to the caller without touching the connection, which is
    // why the port is terminated and released by hand below.
    node->RemoveOutputPortAt(before);
    EXPECT_EQ(node->GetNumOutputPorts(), before);
    EXPECT_EQ(out->GetNumConnections(), 1u);
    // Must come while the sink still exists, because the port holds a reference to it.
    out->Terminate();
    out->Release();

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(static_cast<IKQMediaNode*>(node)->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    // Asking through another interface gives the same identity, and asking that identity for
    // IKQMediaNode leads back to the first pointer.
    EXPECT_EQ(unknown.get(), node->Self());
    ComPtr<IKQMediaNode> mediaNode;
    ASSERT_EQ(unknown->QueryInterface(IID_IKQMediaNode, mediaNode.put_void()), S_OK);
    EXPECT_EQ(mediaNode.get(), static_cast<IKQMediaNode*>(node));
    EXPECT_EQ(node->QueryInterface(IID_IKQTimeSpan, unknown.put_void()), E_NOINTERFACE);
    unknown.reset();
    mediaNode.reset();
    // Reaching 0 shows that none of the queries left a reference behind; the two pointers above
    // had to be reset for that.
    EXPECT_EQ(node->Release(), 0u);
}

class TestFilter : public CKQLeanFilterOperator {
public:
    TestFilter() = default;
};

TEST(OperatorTest, FilterOperatorsHaveAtMostOnePortEachWay)
{
    TestFilter* filter = new TestFilter;
    EXPECT_EQ(filter->GetNumInputPorts(), 0u);
    EXPECT_EQ(filter->GetNumOutputPorts(), 0u);
    EXPECT_EQ(filter->GetInputPort(0), nullptr);
    // Until this call the filter has no ports at all. It creates one of each, and the 7 becomes
    // the data type read back from the output.
    ASSERT_EQ(filter->CreateInOutPorts(L"Source", L"Result", 7), S_OK);
    EXPECT_EQ(filter->GetNumInputPorts(), 1u);
    EXPECT_EQ(filter->GetNumOutputPorts(), 1u);
    EXPECT_EQ(filter->GetInputPort(1), nullptr);
    tagKQMEDIAPORTINFO info;
    ASSERT_EQ(filter->GetOutputPort(0)->GetInfo(&info), S_OK);
    EXPECT_TRUE(info.strName == L"Result");
    EXPECT_EQ(info.dwDataType, 7u);

    filter->SetFlags(5);
    // Restores the flags to 0 from the 5 set just before.
    EXPECT_EQ(filter->SetDefaults(), S_OK);
    EXPECT_EQ(filter->GetFlags(), 0u);

    // Both lock faces lead to one section.
    ComPtr<IKQCriticalSection> section;
    ASSERT_EQ(static_cast<IKQTimeSpan*>(filter)->QueryInterface(IID_IKQCriticalSection, section.put_void()), S_OK);
    // Locked through the queried interface and unlocked through the filter's own. The pair
    // balances because both act on the same section.
    EXPECT_EQ(section->LockSection(), S_OK);
    EXPECT_EQ(filter->GetCriticalSection()->UnlockSection(), S_OK);
    section.reset();

    ComPtr<IKQTimeWindow> window;
    ASSERT_EQ(static_cast<IKQMediaNode*>(filter)->QueryInterface(IID_IKQTimeWindow, window.put_void()), S_OK);
    EXPECT_EQ(window->SetTrimMode(KQTRIMMODE_NOTRIM), S_OK);
    window.reset();
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(static_cast<IKQTimeSpan*>(filter)->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    // The filter has several interface bases, yet the query through IKQTimeSpan ends at the same
    // identity as any other.
    EXPECT_EQ(unknown.get(), static_cast<CKQCOMObject*>(filter));
    unknown.reset();
    // A nonzero count here would mean a query above leaked a reference, since each pointer has
    // been reset by now.
    EXPECT_EQ(filter->Release(), 0u);
}

// ---- Questions about a node ----------------------------------------------------------

TEST(NodeQueryTest, AttachedClientsPropertyIdentifiersAndPlainImages)
{
    TestOperator* node = new TestOperator(L"Node");
    ASSERT_EQ(node->CreatePortOut(L"Second", 0, nullptr), S_OK);
    NotifySink client;
    TestOperator* consumer = new TestOperator(L"Consumer");
    // Connected in one direction only, because the sink is no port and a full connection would be
    // refused.
    ASSERT_EQ(node->GetOutputPort(0)->Connect(&client, 0), S_OK);
    ASSERT_EQ(KQFullyConnectPorts(Unk(node->GetOutputPort(1)), Unk(consumer->In())), S_OK);

    // The first output's connection answers; the second output's port does too, but comes later.
    void* out = nullptr;
    ASSERT_EQ(KQNodeGetAttachedClient(node->Self(), IID_IKQNotify, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQNotify*>(&client));
    static_cast<IUnknown*>(out)->Release();
    // The sink on the first output does not answer this interface, so the search goes on to the
    // second output and finds the consumer's input port.
    ASSERT_EQ(KQNodeGetAttachedClient(node->Self(), IID_IKQDelegateRequest, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQDelegateRequest*>(consumer->In()));
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(KQNodeGetAttachedClient(node->Self(), IID_IKQTimeSpan, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KQNodeGetAttachedClient(&client, IID_IKQNotify, &out), E_NOINTERFACE); // not a node

    // A node that does not answer the property query: the failure, and no identifier.
    GUID id = KQREQUEST_FINDNODE;
    // E_NOTIMPL is TestOperator's reply to any graph query other than find-node, passed on
    // unchanged.
    EXPECT_EQ(KQGetPropertyID(node->Self(), &id), E_NOTIMPL);
    EXPECT_EQ(id, GUID_NULL);
    EXPECT_EQ(KQGetInnermostPropertyNodeIfReversible(node->Self(), IID_IUnknown, &out), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KQReplaceInnermostPropertyNode(node->Self(), nullptr), E_POINTER);

    // Neither real-time data nor an image: the object's own answer.
    ASSERT_EQ(KQGetImageFromRTData(&client, IID_IKQNotify, GUID_NULL, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQNotify*>(&client));
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(KQGetImageFromRTData(&client, IID_IKQMediaNode, GUID_NULL, &out), E_NOINTERFACE);
    EXPECT_EQ(KQGetImageFromRTData(&client, IID_IUnknown, &out), E_NOINTERFACE); // no image to convert

    KQFullyDisconnectPorts(Unk(node->GetOutputPort(1)), Unk(consumer->In()));
    // The sink is on the stack and has to be let go before it leaves scope.
    node->GetOutputPort(0)->Disconnect(nullptr);
    EXPECT_EQ(client.refs, 1u);
    node->Release();
    consumer->Release();
}

// ---- Moving the consumers of an animation source ---------------------------------------

// {33333333-0000-0000-0000-000000000001}: the class of expression operators
DEFINE_GUID(CLSID_TestExpression, 0x33333333, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
// Differs from the class above in its last byte. The families manager below reports no family for
// it.
DEFINE_GUID(CLSID_TestPlain, 0x33333333, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);

// An operator of a class, with an "Animation Output" port.
class ClassedOperator : public TestOperator, public IPersist {
public:
    // The base constructor has already made "Out" as output 0, so this port is output 1, the index
    // Animation() uses.
    explicit ClassedOperator(const GUID& clsid) : TestOperator(L"Classed"), m_clsid(clsid)
    {
        CreatePortOut(L"Animation Output", 0, nullptr);
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // IPersist is added here because the base does not know it. Everything else, including the
        // identity, is left to the base.
        if (ppv && riid == IID_IPersist) {
            *ppv = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        return TestOperator::QueryInterface(riid, ppv);
    }
    // Both bases declare AddRef and Release. Sending them to the operator keeps one count,
    // whichever interface the caller holds.
    STDMETHODIMP_(ULONG) AddRef() override { return TestOperator::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return TestOperator::Release(); }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = m_clsid;
        return S_OK;
    }
    CKQPortOut* Animation() { return GetOutputPort(1); }

private:
    GUID m_clsid;
};

class Families
    : public tovaline_test::GenericObjectDouble<corbel_test::FamiliesManagerNotImpl, IID_IKQFamiliesManager> {
public:
    // Sorts consumers for the transfer code: the expression class gets KQFAMILY_Expressions, and
    // any other class gets GUID_NULL, still with S_OK.
    STDMETHODIMP GetPreferredFamily(REFCLSID clsid, GUID* family) override
    {
        *family = clsid == CLSID_TestExpression ? KQFAMILY_Expressions : GUID_NULL;
        return S_OK;
    }
};

class TransferTest : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        Families* families = new Families;
        // Must be registered before the tests ask about consumers, since a consumer's family is
        // what decides whether it counts.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQGeneric*>(families)), S_OK);
        // The registration keeps its own reference, so the test's can go at once.
        families->Release();
        oldSource = new ClassedOperator(CLSID_TestPlain);
        newSource = new ClassedOperator(CLSID_TestPlain);
        expression = new ClassedOperator(CLSID_TestExpression);
        plain = new ClassedOperator(CLSID_TestPlain);
        // Each test starts with a plain consumer on the old source. The expression consumer is
        // left unconnected for the tests that need it.
        ASSERT_EQ(KQFullyConnectPorts(Unk(oldSource->Animation()), Unk(plain->In())), S_OK);
    }
    void TearDown() override
    {
        for (ClassedOperator* node : {oldSource, newSource, expression, plain})
            node->Release();
        // The base is torn down last, in the reverse order of SetUp.
        GenericObjectsTest::TearDown();
    }

    ClassedOperator* oldSource = nullptr;
    ClassedOperator* newSource = nullptr;
    ClassedOperator* expression = nullptr;
    ClassedOperator* plain = nullptr;
};

TEST_F(TransferTest, ExpressionConsumersMoveToTheNewSourceAndLeaveTheOld)
{
    ASSERT_EQ(KQFullyConnectPorts(Unk(oldSource->Animation()), Unk(expression->In())), S_OK);
    // Looks at the family of each consumer on the animation output: the expression one moves, and
    // the plain one stays where it was.
    EXPECT_EQ(KQTransferAllConsumersOfSource(oldSource->Self(), newSource->Self()), S_OK);

    EXPECT_EQ(KQAreNodesDirectlyConnected(newSource->Self(), expression->Self(), nullptr, nullptr), S_OK);
    EXPECT_EQ(KQAreNodesDirectlyConnected(oldSource->Self(), expression->Self(), nullptr, nullptr), S_FALSE);
    EXPECT_EQ(KQAreNodesDirectlyConnected(oldSource->Self(), plain->Self(), nullptr, nullptr), S_OK);
    EXPECT_EQ(KQAreNodesDirectlyConnected(newSource->Self(), plain->Self(), nullptr, nullptr), S_FALSE);

    // A notification of the old source no longer reaches the moved consumer.
    tagKQGRAPHNOTIFICATION record;
    KQGraphNotifyDirtyInit(&record, CKQTimeSpan(0.0, 1.0), 1);
    EXPECT_EQ(KQNodeNotify(oldSource->Self(), &record), S_OK);
    // Checks the link by its effect and not just by the query. The plain consumer's single record
    // shows that the old source did send something.
    EXPECT_TRUE(expression->received.empty());
    EXPECT_EQ(plain->received.size(), 1u);
}

TEST_F(TransferTest, WithoutExpressionConsumersNothingChanges)
{
    // S_FALSE means there was nothing to move. It is a success code, so FAILED does not tell this
    // case from a transfer.
    EXPECT_EQ(KQTransferAllConsumersOfSource(oldSource->Self(), newSource->Self()), S_FALSE);
    EXPECT_EQ(oldSource->Animation()->GetNumConnections(), 1u);
    EXPECT_EQ(newSource->Animation()->GetNumConnections(), 0u);
    EXPECT_EQ(KQTransferAllConsumersOfSource(oldSource->Self(), nullptr), E_POINTER);
    NotifySink stranger;
    // The target must be a node, even if the old source has no consumers to move.
    EXPECT_EQ(KQTransferAllConsumersOfSource(oldSource->Self(), &stranger), E_NOINTERFACE);
}

TEST_F(TransferTest, OnlyExpressionConsumersOfTheAnimationOutputCount)
{
    // A plain consumer alone is no consumer of the animation.
    EXPECT_EQ(KQDoesSourceHaveConsumers(oldSource->Self()), S_FALSE);
    EXPECT_EQ(KQDoesSourceHaveConsumers(newSource->Self()), S_FALSE);
    CKQArray<IUnknown*, IUnknown*, CKQDefaultAllocator<IUnknown*>> found;
    // Finding none leaves the array empty, so it can be reused for the second call below.
    EXPECT_EQ(KQListSourceConsumers(oldSource->Self(), found), S_FALSE);
    EXPECT_EQ(found.GetSize(), 0);

    ASSERT_EQ(KQFullyConnectPorts(Unk(oldSource->Animation()), Unk(expression->In())), S_OK);
    EXPECT_EQ(KQDoesSourceHaveConsumers(oldSource->Self()), S_OK);
    EXPECT_EQ(KQListSourceConsumers(oldSource->Self(), found), S_OK);
    ASSERT_EQ(found.GetSize(), 1);
    // The list holds the consumers' input ports, not their nodes.
    EXPECT_EQ(KQIsSameObject(found[0], Unk(expression->In())), S_OK);
    // Each entry carries a reference that the caller has to release; the array does not do it.
    for (int i = 0; i < found.GetSize(); ++i)
        found[i]->Release();

    EXPECT_EQ(KQDoesSourceHaveConsumers(nullptr), E_POINTER);
    NotifySink stranger;
    EXPECT_EQ(KQDoesSourceHaveConsumers(&stranger), E_NOINTERFACE);
}

} // namespace
