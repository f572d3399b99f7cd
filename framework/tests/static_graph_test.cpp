/*
 * Wires small logging nodes into the CKQStaticGraph of a CHost and checks where requests,
 * notifications and aliases travel. A request enters at a bound output, goes to the node behind it
 * and then upstream along the connections; where an input has no feeder inside, it goes to the
 * host. Notifications run the other way and reach the host. Aliases are brought to the inputs
 * lazily, by the first request after a change of wiring. The nodes and the host write to one
 * shared CGraphLog, and Take returns the entries and empties it, so tests call it between steps.
 */
#include "graph_support.h"

#include <pendra/base_oper.h>
#include <pendra/graph_codes.h>
#include <pendra/static_graph.h>

#include <gtest/gtest.h>

#include <thread>

using pendra::CKQStaticGraph;
using pendra_test::CHost;
using platform::ComPtr;

namespace {

// One request with its parameter and result records, ready to be sent.
struct Request {
    Request()
    {
        KQGraphParamInit(&param, CKQTimeSpan(0.0, 1.0));
        param.idDataType = KQDATATYPE_ImageParam;
        param.idRequest = KQREQUEST_Object;
        // The parameter record points into this same object, so a copied Request would still watch
        // the abort flag of the original. Tests set the flag to interrupt a request under way.
        param.plAbort = &abort;
        KQGraphDataInit(&data);
    }
    // The result carries a reference that belongs to the requester. Without this release the
    // counts on resultObject would drift.
    ~Request()
    {
        if (data.pUnkResult)
            data.pUnkResult->Release();
    }
    tagKQGRAPHPARAM param{};
    tagKQGRAPHDATA data{};
    LONG abort = 0;
};

struct Notification {
    explicit Notification(REFGUID kind = KQNOTIFY_DIRTY, DWORD flags = 3)
    {
        KQGraphNotificationInit(&record, CKQTimeSpan(0.0, 1.0), kind);
        // Set after the init call, which fills the whole record and would overwrite an earlier
        // value.
        record.dwFlags = flags;
    }
    tagKQGRAPHNOTIFICATION record{};
};

// A → B inside the host, B's output bound to the host's output.
class StaticGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = CGraphNode::Create("A", &log);
        b = CGraphNode::Create("B", &log);
        // Makes B ask its own input when it is asked, which is what carries a pull on to A.
        b->pullUpstream = true;
        a->result = &resultObject;
        ASSERT_EQ(host.graph.RegisterNode(1, static_cast<IKQMediaNode*>(a), TRUE), S_OK);
        ASSERT_EQ(host.graph.RegisterNode(2, static_cast<IKQMediaNode*>(b), TRUE), S_OK);
        ASSERT_EQ(host.graph.ConnectPorts(1, 0, 2, 0), S_OK);
        ASSERT_EQ(host.graph.BindExternalOutputPort(host.output, 2, 0), S_OK);
    }
    void TearDown() override
    {
        // The graph lets go of the nodes before the fixture gives up its own references to them.
        host.graph.UnregisterAllNodes();
        a->Release();
        b->Release();
    }

    // Lives inside the fixture, so Release only counts and never deletes.
    struct CResult final : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void** out) override
        {
            *out = this;
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override { return --refs; }
        // Starts at 1 for the fixture itself. A test that sees 1 again knows that the references
        // handed out were returned.
        std::atomic<ULONG> refs{1};
    } resultObject;
    CGraphLog log;
    // Declared after the log it points to, so it is built later and destroyed earlier.
    CHost host{&log};
    CGraphNode* a = nullptr;
    CGraphNode* b = nullptr;
};

TEST_F(StaticGraphTest, RequestAtTheExternalOutputReachesBThenA)
{
    Request request;
    EXPECT_EQ(host.Pull(host.output, &request.param, &request.data), S_OK);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"B", "A"}));
    // A's result travels back through B to the host unchanged.
    EXPECT_EQ(request.data.pUnkResult, &resultObject);
}

TEST_F(StaticGraphTest, NotificationLeavesOnlyThroughTheBoundOutput)
{
    Notification notification;
    EXPECT_EQ(a->Out()->Notify(nullptr, &notification.record), S_OK);
    // A's output feeds B inside, so the host hears only B's bound output.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"host out"}));

    // Unbound and feeding nothing inside: the host hears it as a plain notification.
    host.graph.UnbindExternalOutputPort(host.output);
    b->Out()->Notify(nullptr, &notification.record);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"host notify"}));
}

TEST_F(StaticGraphTest, IgnoredNotificationsReachNobody)
{
    // These kinds are sent from B, whose output is bound, so the empty log is due to the kind and
    // not to a missing route. The call still returns S_OK.
    for (const GUID& kind : {KQNOTIFY_ContentDetached, KQNOTIFY_PortBuildStart, KQNOTIFY_PortBuildEnd}) {
        Notification notification(kind);
        EXPECT_EQ(b->Out()->Notify(nullptr, &notification.record), S_OK);
    }
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(StaticGraphTest, RewiringBringsTheNewFeedersAliasesToTheInput)
{
    Request request;
    // The first pull is what synchronises the aliases. SetUp only wires the nodes.
    host.Pull(host.output, &request.param, &request.data);
    EXPECT_EQ(b->InputContent(), a->content);

    CGraphNode* c = CGraphNode::Create("C", &log);
    ASSERT_EQ(host.graph.RegisterNode(3, static_cast<IKQMediaNode*>(c), TRUE), S_OK);
    host.graph.DisconnectPorts(1, 0, 2, 0);
    // The input forgets A's content on disconnecting, without waiting for a pull.
    EXPECT_EQ(b->InputContent(), GUID_NULL); // cleared at once
    ASSERT_EQ(host.graph.ConnectPorts(3, 0, 2, 0), S_OK);
    Request again;
    host.Pull(host.output, &again.param, &again.data);
    // The pull has found the graph dirty and fetched C's aliases for the input.
    EXPECT_EQ(b->InputContent(), c->content);
    // A clean graph does not synchronise again.
    int calls = c->outputAliasCalls;
    Request third;
    host.Pull(host.output, &third.param, &third.data);
    EXPECT_EQ(c->outputAliasCalls, calls);
    // C belongs to this test alone, so it leaves the graph before its last reference goes.
    host.graph.UnregisterNode(3);
    c->Release();
}

TEST_F(StaticGraphTest, ARefusedSecondFeederIsUndoneAndTheAliasesComeBack)
{
    Request request;
    host.Pull(host.output, &request.param, &request.data);
    ASSERT_EQ(b->InputContent(), a->content);
    CGraphNode* c = CGraphNode::Create("C", &log);
    ASSERT_EQ(host.graph.RegisterNode(3, static_cast<IKQMediaNode*>(c), FALSE), S_OK);
    // An input takes one feeder and B already has A. The attempt fails, and the undo clears the
    // aliases at B although A's connection stays. That also marks the graph dirty, so the next
    // pull fills them again.
    EXPECT_EQ(host.graph.ConnectPorts(3, 0, 2, 0), E_FAIL);
    EXPECT_EQ(b->InputContent(), GUID_NULL); // the undo cleared them
    Request again;
    host.Pull(host.output, &again.param, &again.data);
    EXPECT_EQ(b->InputContent(), a->content); // still fed by A
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"B", "A", "B", "A"}));
    host.graph.UnregisterNode(3);
    c->Release();
}

TEST_F(StaticGraphTest, AFailedSynchronisationKeepsTheGraphDirty)
{
    a->failAliases = true;
    Request request;
    // The alias failure is reported as an interruption, after B has logged the request and before
    // A sees it.
    EXPECT_EQ(host.Pull(host.output, &request.param, &request.data), KQ_E_GRAPH_INTERRUPTED);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"B"}); // A is not reached
    a->failAliases = false;
    Request again;
    // Had the failed attempt marked the graph clean, this pull would succeed but leave B's input
    // without aliases.
    EXPECT_EQ(host.Pull(host.output, &again.param, &again.data), S_OK);
    EXPECT_EQ(b->InputContent(), a->content);
}

TEST_F(StaticGraphTest, InterruptDuringRoutingReleasesTheResult)
{
    Request request;
    // The flag goes up while the request is at A, so a result already exists when the graph
    // notices the interruption.
    a->onRequest = [&](tagKQGRAPHPARAM*) { request.abort = 1; };
    EXPECT_EQ(host.Pull(host.output, &request.param, &request.data), KQ_E_GRAPH_INTERRUPTED);
    // The graph has to release the result and clear the pointer. If it only released, the
    // destructor of Request would release it a second time.
    EXPECT_EQ(request.data.pUnkResult, nullptr);
    EXPECT_EQ(resultObject.refs, 1u);

    // Already interrupted: nothing is routed inside the graph.
    a->onRequest = nullptr;
    // Throws away the entries of the first pull, so that the check below sees the early request
    // alone.
    log.Take();
    Request early;
    early.abort = 1;
    tagKQGRAPHPARAM* param = &early.param;
    EXPECT_EQ(b->In()->RequestData(nullptr, param, &early.data), KQ_E_GRAPH_INTERRUPTED);
    EXPECT_EQ(log.Take(), std::vector<std::string>{});

    // A request kind that is not interruptible keeps its result.
    Request plain;
    // With another request kind the flag raised at A has no effect: the call succeeds and the
    // requester gets the result.
    plain.param.idRequest = GUID_NULL;
    a->onRequest = [&](tagKQGRAPHPARAM*) { plain.abort = 1; };
    EXPECT_EQ(host.Pull(host.output, &plain.param, &plain.data), S_OK);
    EXPECT_EQ(plain.data.pUnkResult, &resultObject);
}

TEST_F(StaticGraphTest, RegistrationAndConnectionRules)
{
    CKQStaticGraph& graph = host.graph;
    // Two inputs and one output, so that one input can be fed by A while the other is bound to the
    // host.
    CGraphNode* c = CGraphNode::Create("C", &log, 2, 1);
    IUnknown* cUnknown = static_cast<IKQMediaNode*>(c);
    // The cases run in order on one graph and build on each other. C, for instance, has to be
    // registered before it can be connected, and input 1 bound before feeding it can be refused.
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    } cases[] = {
        {"cookie 0", [&] { return graph.RegisterNode(0, cUnknown, 0); }, E_INVALIDARG},
        {"null node", [&] { return graph.RegisterNode(5, nullptr, 0); }, E_POINTER},
        {"used cookie", [&] { return graph.RegisterNode(1, cUnknown, 0); }, E_FAIL},
        {"register C", [&] { return graph.RegisterNode(3, cUnknown, 0); }, S_OK},
        {"again, same cookie", [&] { return graph.RegisterNode(3, cUnknown, 0); }, S_OK},
        {"again, other cookie", [&] { return graph.RegisterNode(4, cUnknown, 0); }, E_FAIL},
        {"same node both ends", [&] { return graph.ConnectPorts(3, 0, 3, 1); }, E_INVALIDARG},
        {"second feeder", [&] { return graph.ConnectPorts(3, 0, 2, 0); }, E_FAIL},
        {"missing port", [&] { return graph.ConnectPorts(1, 0, 3, 7); }, E_FAIL},
        {"fan out to C", [&] { return graph.ConnectPorts(1, 0, 3, 0); }, S_OK},
        {"same half again", [&] { return graph.ConnectOutputPort(1, 0, 3, 0); }, E_FAIL},
        {"bind a fed input", [&] { return graph.BindExternalInputPort(host.input, 3, 0); }, E_FAIL},
        {"bind a free input", [&] { return graph.BindExternalInputPort(host.input, 3, 1); }, S_OK},
        {"feed a bound input", [&] { return graph.ConnectInputPort(3, 1, 1, 0); }, E_FAIL},
        {"bind a bound output", [&] { return graph.BindExternalOutputPort(host.output2, 2, 0); }, E_FAIL},
        {"bind unknown cookie", [&] { return graph.BindExternalOutputPort(host.output2, 9, 0); }, E_INVALIDARG},
        {"bind null port", [&] { return graph.BindExternalOutputPort(nullptr, 2, 0); }, E_POINTER},
        {"unbind never bound", [&] { return graph.UnbindExternalOutputPort(host.output2); }, S_OK},
        {"unregister unknown", [&] { return graph.UnregisterNode(77); }, S_FALSE},
        {"unregister cookie 0", [&] { return graph.UnregisterNode(0); }, E_INVALIDARG},
        {"node from unknown cookie",
         [&] {
             ComPtr<IUnknown> node;
             return graph.GetNodeFromCookie(77, IID_IUnknown, node.put_void());
         },
         E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    // The refused attempt to register C again as 4 has left its first cookie in force.
    EXPECT_EQ(graph.GetCookieFromNode(cUnknown), 3u);

    // A notification from A now reaches both downstream nodes' outputs.
    Notification notification;
    log.Take();
    a->Out()->Notify(nullptr, &notification.record);
    auto heard = log.Take();
    // B's output is bound and gives "host out". C's output is unbound and feeds nothing, which
    // gives "host notify". A's own output feeds nodes inside and adds no entry.
    EXPECT_EQ(heard, (std::vector<std::string>{"host out", "host notify"}));

    // A request at C's bound input leaves the host there.
    Request request;
    c->In(1)->RequestData(nullptr, &request.param, &request.data);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"host input"});
    graph.UnregisterNode(3);
    c->Release();
}

TEST(StaticGraph, DestructionClearsOwnersAndConnections)
{
    CGraphLog log;
    CGraphNode* a = CGraphNode::Create("A", &log);
    CGraphNode* b = CGraphNode::Create("B", &log);
    // The count before registration, compared again once the graph is gone.
    ULONG refs = a->Refs();
    {
        // The host is destroyed with both nodes still registered and connected, so its destructor
        // has to do the clearing.
        CHost host(&log);
        ASSERT_EQ(host.graph.RegisterNode(1, static_cast<IKQMediaNode*>(a), TRUE), S_OK);
        ASSERT_EQ(host.graph.RegisterNode(2, static_cast<IKQMediaNode*>(b), FALSE), S_OK);
        host.graph.ConnectPorts(1, 0, 2, 0);
        ComPtr<IUnknown> owner;
        EXPECT_EQ(KQNodeGetOwner(static_cast<IKQMediaNode*>(a), IID_IKQRequestData, owner.put()), S_OK);
        // Compared as IKQRequestData, the interface asked for, since another base of the host may
        // sit at a different address.
        EXPECT_EQ(owner.get(), static_cast<IKQRequestData*>(&host));
        EXPECT_EQ(a->In()->GetNumConnections(), 1u);
        EXPECT_EQ(a->Out()->GetNumConnections(), 1u);
        // A request from an unconnected input goes to the host.
        Request request;
        a->In()->RequestData(nullptr, &request.param, &request.data);
        EXPECT_EQ(log.Take(), std::vector<std::string>{"host request"});
    }
    ComPtr<IUnknown> owner;
    KQNodeGetOwner(static_cast<IKQMediaNode*>(a), IID_IUnknown, owner.put());
    // A node may outlive its host, so it must not keep a pointer to the destroyed owner.
    EXPECT_EQ(owner.get(), nullptr);
    EXPECT_EQ(a->In()->GetNumConnections(), 0u);
    EXPECT_EQ(a->Out()->GetNumConnections(), 0u);
    EXPECT_EQ(b->In()->GetNumConnections(), 0u);
    // An equal count shows that the graph has returned each reference it took on A.
    EXPECT_EQ(a->Refs(), refs);
    a->Release();
    b->Release();
}

TEST_F(StaticGraphTest, OutputAliasesFollowTheBindings)
{
    ComPtr<IKQEnumGraphDataAliases> aliases;
    // With a null port the single bound output is meant, here B's.
    ASSERT_EQ(host.graph.GetOutputAliases(nullptr, CKQSpan::Huge, aliases.put()), S_OK);
    EXPECT_EQ(CKQEnumDataAliases::ArrayOf(aliases.get()).GetAlias(0).idContent, b->content);

    ASSERT_EQ(host.graph.BindExternalOutputPort(host.output2, 1, 0), S_OK);
    // Two outputs are bound now, so a null port no longer names one of them. Asking by port still
    // works.
    EXPECT_EQ(host.graph.GetOutputAliases(nullptr, CKQSpan::Huge, aliases.put()), E_FAIL);
    ASSERT_EQ(host.graph.GetOutputAliases(host.output2, CKQSpan::Huge, aliases.put()), S_OK);
    EXPECT_EQ(CKQEnumDataAliases::ArrayOf(aliases.get()).GetAlias(0).idContent, a->content);

    host.graph.UnbindExternalOutputPort(host.output);
    host.graph.UnbindExternalOutputPort(host.output2);
    // With no output bound a null port is no error: the call succeeds with an empty list.
    ASSERT_EQ(host.graph.GetOutputAliases(nullptr, CKQSpan::Huge, aliases.put()), S_OK);
    EXPECT_EQ(CKQEnumDataAliases::ArrayOf(aliases.get()).GetNumAliases(), 0u);
    EXPECT_EQ(host.graph.GetOutputAliases(nullptr, CKQSpan::Huge, nullptr), E_POINTER);
}

TEST_F(StaticGraphTest, BroadcastsReachEveryNode)
{
    host.graph.PropagateEvent(KQEVENT_ACTIVATE, nullptr);
    // One event at each node gives 1 + 1 = 2.
    EXPECT_EQ(a->events + b->events, 2);
}

TEST_F(StaticGraphTest, RecordsShorterThanTheirVersionAreRefused)
{
    Request request;
    // One byte below the required size is enough for a refusal. Requests answer E_UNEXPECTED,
    // notifications E_INVALIDARG.
    request.param.cbSize = KQGRAPHPARAM_SIZE - 1;
    EXPECT_EQ(b->In()->RequestData(nullptr, &request.param, &request.data), E_UNEXPECTED);
    Notification notification;
    notification.record.cbSize = KQGRAPHNOTIFICATION_SIZE - 1;
    ComPtr<IKQNotify> notify;
    ASSERT_EQ(host.graph.QueryInterface(IID_IKQNotify, notify.put_void()), S_OK);
    EXPECT_EQ(notify->Notify(static_cast<IKQMediaPort*>(a->Out()), &notification.record), E_INVALIDARG);
    EXPECT_EQ(notify->Notify(nullptr, &notification.record), E_POINTER);
    // The refusals came before any node or the host was called.
    EXPECT_TRUE(log.Take().empty());
}

// Requests routed on one thread while another rewires the graph finish
// without deadlock and never reach a node that is not wired.
TEST_F(StaticGraphTest, RoutingWhileRewiring)
{
    CGraphNode* c = CGraphNode::Create("C", nullptr);
    // C answers with the same object as A, so a pull gets a valid result whichever of them feeds
    // B.
    c->result = &resultObject;
    std::atomic<bool> done{false};
    std::thread router([&] {
        while (!done) {
            Request request;
            HRESULT hr = host.Pull(host.output, &request.param, &request.data);
            // Between a disconnect and the next connect B has no feeder. A pull that falls into
            // that gap must return a success code as well.
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        }
    });
    // Each pass ends with A feeding B and C unregistered, which is the wiring the next pass and
    // the final check start from.
    for (int i = 0; i < 200; ++i) {
        host.graph.RegisterNode(3, static_cast<IKQMediaNode*>(c), TRUE);
        host.graph.DisconnectPorts(1, 0, 2, 0);
        host.graph.ConnectPorts(3, 0, 2, 0);
        host.graph.DisconnectPorts(3, 0, 2, 0);
        host.graph.UnregisterNode(3);
        host.graph.ConnectPorts(1, 0, 2, 0);
    }
    // The router is stopped and joined first, so the checks below run on one thread.
    done = true;
    router.join();
    host.graph.UnregisterNode(3);
    c->Release();
    // Drops what the router's pulls have logged, leaving the last pull to be checked on its own.
    log.Take();
    Request request;
    EXPECT_EQ(host.Pull(host.output, &request.param, &request.data), S_OK);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"B", "A"}));
}

} // namespace
