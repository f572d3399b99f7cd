/*
 * Exercises the free MF* node helpers on in-memory nodes that implement the COM interfaces those
 * helpers query for. A test builds a node, hands it over as a plain IUnknown, and then checks both
 * the HRESULT and what the node logged in its public vectors and counters. Span edits end in the
 * node's own logging methods, while names, hidden flags and delegation go through CKQPortIn
 * objects that the node creates and owns. Two derived nodes extend this: one also answers a chosen
 * marker interface so that owner chains can be climbed, the other logs incoming notifications.
 */
#include <pendra/mf_nodes.h>

#include <corbel/content.h>
#include <corbel/graph_connections.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// Both members are times in seconds and the second is an end, not a length: the tail of a node at
// 10 lasting 5, taken from 12, reads {12, 15}.
struct SpanCall {
    double start;
    double stop;
};

// A timeline node over [start, start + duration) with two input ports; it
// records the span edits asked of it.
class SpanNode : public CKQBaseMediaNode,
                 public IKQTimeSpan,
                 public IKQSpanEditing,
                 public IKQMasterClipFactory,
                 public IKQPortNameListener {
public:
    // With listens false, QueryInterface refuses IKQPortNameListener, which gives a node that
    // cannot be told about renames. The second port is named Key, and the delegation test looks it
    // up by that name.
    SpanNode(double start, double duration, bool listens = true)
        : m_start(start), m_duration(duration), m_listens(listens)
    {
        for (const wchar_t* name : {L"Input", L"Key"}) {
            tagKQMEDIAPORTINFO info;
            info.strName = name;
            info.strUserName = name;
            info.dwDataType = 1;
            CKQPortIn* port = nullptr;
            // The node passes itself as the port's notification sink, so a port event can come
            // back through the node's Notify. The cast selects the one base the port expects. The
            // reference returned here belongs to m_ports.
            CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &port);
            m_ports.push_back(port);
        }
    }
    ~SpanNode() override
    {
        // Terminate has to come before Release, because Release may destroy the port and leave the
        // pointer dangling.
        for (CKQPortIn* port : m_ports) {
            port->Terminate();
            port->Release();
        }
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The output is cleared before the interface is matched, so a refused request leaves null
        // and not the caller's old value.
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Several bases derive from IUnknown, so one of them has to be picked. COM identity needs
        // the same pointer for each IUnknown query, and Unknown() uses the same cast.
        if (riid == IID_IUnknown)
            *ppv = static_cast<IKQMediaNode*>(this);
        else if (riid == IID_IKQTimeSpan)
            *ppv = static_cast<IKQTimeSpan*>(this);
        else if (riid == IID_IKQSpanEditing)
            *ppv = static_cast<IKQSpanEditing*>(this);
        else if (riid == IID_IKQMasterClipFactory)
            *ppv = static_cast<IKQMasterClipFactory*>(this);
        else if (riid == IID_IKQPortNameListener && m_listens)
            *ppv = static_cast<IKQPortNameListener*>(this);
        else
            return CKQBaseMediaNode::QueryInterface(riid, ppv);
        // Reached only for the interfaces matched above. The fallback branch has already returned
        // and leaves the reference count to the base class.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because m_refs no longer exists after delete this.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    ULONG GetNumInputPorts() const override { return static_cast<ULONG>(m_ports.size()); }
    // An index past the two ports gives null, and the pointer is returned without an added
    // reference, so callers must not release it.
    CKQPortIn* GetInputPort(ULONG index) const override { return index < m_ports.size() ? m_ports[index] : nullptr; }

    // The comma operator stores the value first and then yields S_OK, so the return expression
    // does both jobs.
    STDMETHODIMP GetStart(double* start) override { return *start = m_start, S_OK; }
    STDMETHODIMP SetStart(double start) override { return m_start = start, S_OK; }
    STDMETHODIMP GetDuration(double* duration) override { return *duration = m_duration, S_OK; }
    STDMETHODIMP SetDuration(double duration) override { return m_duration = duration, S_OK; }

    // Logs the request, then builds a node covering just that span: 12 to 15 becomes start 12,
    // duration 3. Releasing after the query leaves the caller's reference as the only one; if the
    // query fails, that same Release destroys the copy.
    STDMETHODIMP CopySpan(const tagKQTIMESPAN* span, REFIID riid, void** out) override
    {
        copies.push_back({span->start.seconds, span->stop.seconds});
        auto* copy = new SpanNode(span->start.seconds, span->stop.seconds - span->start.seconds);
        const HRESULT hr = copy->QueryInterface(riid, out);
        copy->Release();
        return hr;
    }
    // Logs the span even when deleteResult is a failure, and leaves m_start and m_duration alone.
    // A node can therefore be split repeatedly in one test and still spans its original range.
    STDMETHODIMP DeleteSpan(const tagKQTIMESPAN* span) override
    {
        deletions.push_back({span->start.seconds, span->stop.seconds});
        return deleteResult;
    }
    // Counted apart from copies, so a test can tell a whole-node clone from a partial copy even
    // though both return a new SpanNode.
    STDMETHODIMP CreateContent(REFIID riid, void** out) override
    {
        ++clones;
        auto* copy = new SpanNode(m_start, m_duration);
        const HRESULT hr = copy->QueryInterface(riid, out);
        copy->Release();
        return hr;
    }
    // Packs both arguments into one number: port 1 with direction 1 is logged as 11.
    STDMETHODIMP PortNameChanged(ULONG index, ULONG direction) override
    {
        renamed.push_back(index * 10 + direction);
        return S_OK;
    }

    IUnknown* Unknown() { return static_cast<IKQMediaNode*>(this); }
    IUnknown* Port(ULONG index) { return static_cast<IKQMediaPortEx*>(m_ports[index]); }

    std::vector<SpanCall> copies;
    std::vector<SpanCall> deletions;
    std::vector<ULONG> renamed;
    int clones = 0;
    HRESULT deleteResult = S_OK;

private:
    // Starts at one for the creator, which is why CopySpan and CreateContent release their local
    // pointer after the query.
    std::atomic<ULONG> m_refs{1};
    double m_start;
    double m_duration;
    bool m_listens;
    std::vector<CKQPortIn*> m_ports;
};

// The sizes are asserted first because calls is indexed by the expected position. A fatal failure
// here leaves only this helper, and the calling test runs on.
void ExpectSpans(const std::vector<SpanCall>& calls, std::initializer_list<SpanCall> expected)
{
    ASSERT_EQ(calls.size(), expected.size());
    size_t i = 0;
    for (const SpanCall& want : expected) {
        EXPECT_DOUBLE_EQ(calls[i].start, want.start) << i;
        EXPECT_DOUBLE_EQ(calls[i].stop, want.stop) << i;
        ++i;
    }
}

// The node covers 10 to 15. A span of 20 to 30 misses it and yields null with S_OK, 0 to 100
// covers it and yields a clone, and 12 to 30 is clipped to the node's end and copied as 12 to 15.
TEST(MFNodeHelpers, CopyMakesNothingACloneOrAPartByHowTheSpanMeetsTheNode)
{
    ComPtr<SpanNode> node(new SpanNode(10.0, 5.0), false);
    CKQTimeSpan span;
    ASSERT_EQ(MFGetNodeSpan(node->Unknown(), span), S_OK);
    EXPECT_DOUBLE_EQ(span.GetStart().GetSeconds(), 10.0);
    EXPECT_DOUBLE_EQ(span.GetStop().GetSeconds(), 15.0);

    // A non-null starting value proves that the helper itself writes null when there is nothing to
    // copy.
    IUnknown* copy = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(MFCopyNode(node->Unknown(), CKQTimeSpan(20.0, 30.0), &copy), S_OK);
    EXPECT_EQ(copy, nullptr);

    ASSERT_EQ(MFCopyNode(node->Unknown(), CKQTimeSpan(0.0, 100.0), &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(node->clones, 1);
    EXPECT_TRUE(node->copies.empty());
    copy->Release();

    ASSERT_EQ(MFCopyNode(node->Unknown(), CKQTimeSpan(12.0, 30.0), &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    copy->Release();
    ExpectSpans(node->copies, {{12.0, 15.0}});
    EXPECT_EQ(MFCopyNode(nullptr, span, &copy), E_POINTER);
    EXPECT_EQ(MFCopyNode(node->Unknown(), span, nullptr), E_POINTER);
}

TEST(MFNodeHelpers, SplitAtATimeCopiesTheTailAndCutsItOffButNotAtTheEnds)
{
    // Covers both edges, 10 and 15, as well as times outside on either side. None leaves two
    // pieces, so the helper answers S_FALSE and asks the node for no edit.
    for (double at : {10.0, 15.0, 3.0, 40.0}) {
        ComPtr<SpanNode> node(new SpanNode(10.0, 5.0), false);
        IUnknown* tail = nullptr;
        EXPECT_EQ(MFSplitNode(node->Unknown(), CKQTime(at), &tail), S_FALSE) << at;
        EXPECT_EQ(tail, nullptr);
        EXPECT_TRUE(node->copies.empty() && node->deletions.empty()) << at;
    }
    ComPtr<SpanNode> node(new SpanNode(10.0, 5.0), false);
    IUnknown* tail = nullptr;
    ASSERT_EQ(MFSplitNode(node->Unknown(), CKQTime(12.0), &tail), S_OK);
    ASSERT_NE(tail, nullptr);
    tail->Release();
    ExpectSpans(node->copies, {{12.0, 15.0}});
    ExpectSpans(node->deletions, {{12.0, 15.0}});

    // A failed cut hands out no tail.
    node->deleteResult = E_FAIL;
    // The node still spans 10 to 15, so 13 is a valid split. CopySpan succeeds and DeleteSpan then
    // fails, so the helper must discard the tail it already has and null the output, which still
    // holds the released pointer.
    EXPECT_EQ(MFSplitNode(node->Unknown(), CKQTime(13.0), &tail), E_FAIL);
    EXPECT_EQ(tail, nullptr);
}

// With a node of 10 to 15, cutting out 12 to 13 copies 13 to 15 as the tail and deletes 12 to 15,
// leaving 10 to 12 in place. When one side is missing no tail is needed, and the span is passed to
// DeleteSpan unclipped, as in 5 to 20.
TEST(MFNodeHelpers, SplitOutASpanDeletesItWithWhateverSideHasNoNeighbour)
{
    struct Case {
        double a, b;
        bool copied;
        SpanCall deleted;
    } cases[] = {
        {12.0, 13.0, true, {12.0, 15.0}},  // both sides stay: the tail is copied
        {12.0, 20.0, false, {12.0, 20.0}}, // only before
        {5.0, 13.0, false, {5.0, 13.0}},   // only after: before joins the cut
        {5.0, 20.0, false, {5.0, 20.0}},   // neither
    };
    for (const Case& c : cases) {
        // A fresh node per row keeps the logs of one case out of the next.
        ComPtr<SpanNode> node(new SpanNode(10.0, 5.0), false);
        IUnknown* tail = nullptr;
        ASSERT_EQ(MFSplitNode(node->Unknown(), CKQTimeSpan(c.a, c.b), &tail), S_OK) << c.a;
        EXPECT_EQ(tail != nullptr, c.copied) << c.a;
        if (tail)
            tail->Release();
        if (c.copied)
            ExpectSpans(node->copies, {{13.0, 15.0}});
        else
            EXPECT_TRUE(node->copies.empty()) << c.a;
        ExpectSpans(node->deletions, {c.deleted});
    }
}

TEST(MFNodeHelpers, PortNamesAndHiddenFlags)
{
    ComPtr<SpanNode> node(new SpanNode(0.0, 1.0), false);
    ASSERT_EQ(MFSetPortFriendlyName(L"Matte", node->Unknown(), 1, MF_PORT_INPUT), S_OK);
    CKQROString name;
    ASSERT_EQ(MFGetPortFriendlyName(name, node->Unknown(), 1, MF_PORT_INPUT), S_OK);
    EXPECT_STREQ(name, L"Matte");
    EXPECT_EQ(node->renamed, std::vector<ULONG>{11});

    // This node refuses the listener interface, yet cloning the names onto it must still succeed.
    ComPtr<SpanNode> quiet(new SpanNode(0.0, 1.0, false), false);
    ASSERT_EQ(MFClonePortFriendlyNames(node->Unknown(), quiet->Unknown()), S_OK);
    ASSERT_EQ(MFGetPortFriendlyName(name, quiet->Unknown(), 1, MF_PORT_INPUT), S_OK);
    EXPECT_STREQ(name, L"Matte");
    EXPECT_EQ(MFSetPortFriendlyName(L"x", nullptr, 0, MF_PORT_INPUT), E_INVALIDARG);
    // There are only two ports, so GetInputPort(7) returns null and the rename has to fail.
    EXPECT_TRUE(FAILED(MFSetPortFriendlyName(L"x", node->Unknown(), 7, MF_PORT_INPUT)));

    int hidden = -1;
    ASSERT_EQ(MFGetPortHiddenState(node->Unknown(), 0, MF_PORT_INPUT, &hidden), S_OK);
    EXPECT_EQ(hidden, 0);
    // Setting the state a port already has answers S_FALSE; a real change answers S_OK. The same
    // pair is checked again once the port is hidden.
    EXPECT_EQ(MFSetPortHiddenState(0, node->Unknown(), 0, MF_PORT_INPUT), S_FALSE);
    ASSERT_EQ(MFSetPortHiddenState(1, node->Unknown(), 0, MF_PORT_INPUT), S_OK);
    // Reads the flag from the port itself, so the setter is checked without relying on its
    // matching getter.
    tagKQMEDIAPORTINFO info;
    ASSERT_EQ(KQGetPortInfo(node->Port(0), &info), S_OK);
    EXPECT_EQ(info.dwFlags & KQPORT_HIDDEN, KQPORT_HIDDEN);
    EXPECT_EQ(MFSetPortHiddenState(1, node->Unknown(), 0, MF_PORT_INPUT), S_FALSE);
    EXPECT_EQ(MFGetPortHiddenState(node->Unknown(), 0, MF_PORT_INPUT, &hidden), S_OK);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(MFGetPortHiddenState(nullptr, 0, MF_PORT_INPUT, &hidden), E_INVALIDARG);
}

// {C0DE0152-0000-4000-8000-000000000001}
DEFINE_GUID(IID_TestMarker, 0xC0DE0152, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// A node that may say it is a timeline or a media-engine container.
class OwnerNode : public SpanNode {
public:
    OwnerNode(double start, REFIID marker) : SpanNode(start, 100.0), m_marker(marker) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The marker is answered with the node's IUnknown pointer, so identity checks on the
        // result find the node itself.
        if (ppv && riid == m_marker) {
            *ppv = Unknown();
            AddRef();
            return S_OK;
        }
        return SpanNode::QueryInterface(riid, ppv);
    }

private:
    GUID m_marker;
};

TEST(MFNodeHelpers, ClimbsToTheTimelineAndContainerAboveANode)
{
    ComPtr<OwnerNode> timeline(new OwnerNode(0.0, IID_IMFTimeline), false);
    ComPtr<OwnerNode> container(new OwnerNode(5.0, IID_IKQTimelineContainer), false);
    ComPtr<SpanNode> node(new SpanNode(10.0, 5.0), false);
    // Without owners nothing is above the node and its times stay as they are.
    CKQTime time(2.0);
    EXPECT_EQ(MFNodeTranslateToTimelineTime(node->Unknown(), time), S_OK);
    EXPECT_DOUBLE_EQ(time.GetSeconds(), 2.0);
    IUnknown* found = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(MFNodeGetParentTimeline(node->Unknown(), IID_IUnknown, reinterpret_cast<void**>(&found)), S_FALSE);
    EXPECT_EQ(found, nullptr);

    // Builds the chain node, container, timeline, with starts of 10, 5 and 0 seconds.
    KQNodeSetOwner(node->Unknown(), container->Unknown());
    KQNodeSetOwner(container->Unknown(), timeline->Unknown());
    ASSERT_EQ(MFNodeGetParentTimeline(node->Unknown(), IID_IUnknown, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(KQIsSameObject(found, timeline->Unknown()), S_OK);
    found->Release();
    ASSERT_EQ(MFNodeGetParentMEContainer(node->Unknown(), IID_IUnknown, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(KQIsSameObject(found, container->Unknown()), S_OK);
    found->Release();
    // Unlike a search that begins with the owner, this one accepts the node it is given: the
    // container finds itself.
    ASSERT_EQ(MFNodeGetNearestMEContainer(container->Unknown(), IID_IUnknown, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(KQIsSameObject(found, container->Unknown()), S_OK);
    found->Release();
    ASSERT_EQ(MFNodeGetRootOwner(node->Unknown(), IID_IUnknown, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(KQIsSameObject(found, timeline->Unknown()), S_OK);
    found->Release();

    // 2 s into the node is 12 s of the container and 17 s of the timeline.
    ASSERT_EQ(MFNodeTranslateToTimelineTime(node->Unknown(), time), S_OK);
    EXPECT_DOUBLE_EQ(time.GetSeconds(), 17.0);
    EXPECT_EQ(MFNodeTranslateToTimelineTime(nullptr, time), E_POINTER);
}

// A port's requests handed to another node, and given back.
class DelegateNode : public SpanNode {
public:
    DelegateNode() : SpanNode(0.0, 1.0) {}
    // Keeps a copy of the id only, since the notification belongs to the caller, and does not
    // forward the event to the base class.
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification) override
    {
        events.push_back(notification->idNotification);
        return S_OK;
    }
    std::vector<GUID> events;
};

TEST(MFNodeHelpers, DelegatingAnInputPortAnnouncesTheChange)
{
    ComPtr<DelegateNode> helper(new DelegateNode, false);
    ComPtr<DelegateNode> node(new DelegateNode, false);
    // TRUE attaches the helper to port 1. Further down, FALSE with a null helper detaches it, this
    // time addressing the same port by its name, while TRUE with a null helper is refused.
    ASSERT_EQ(MFDelegateToInputPort(helper->Unknown(), node->Unknown(), 1u, TRUE), S_OK);
    ComPtr<IKQDelegateRequest> port;
    ASSERT_EQ(node->Port(1)->QueryInterface(IID_IKQDelegateRequest, port.put_void()), S_OK);
    ComPtr<IKQRequestData> delegate;
    ASSERT_EQ(port->GetDelegator(delegate.put()), S_OK);
    EXPECT_EQ(KQIsSameObject(delegate.get(), helper->Unknown()), S_OK);
    ASSERT_EQ(helper->events.size(), 1u);
    EXPECT_EQ(helper->events[0], KQNOTIFY_DELEGATED);
    // The port passes the dirty notification on to its node.
    ASSERT_EQ(node->events.size(), 1u);
    EXPECT_EQ(node->events[0], KQNOTIFY_DIRTY);

    ASSERT_EQ(MFDelegateToInputPort(nullptr, node->Unknown(), L"Key", FALSE), S_OK);
    // The old reference is dropped first, so the null seen afterwards comes from the port.
    delegate.reset();
    port->GetDelegator(delegate.put());
    EXPECT_FALSE(delegate);
    EXPECT_EQ(MFDelegateToInputPort(nullptr, node->Unknown(), 1u, TRUE), E_INVALIDARG);
}

TEST(MFNodeHelpers, RenderingAnEmptySpanAsksNothing)
{
    // The null node shows that the empty span is recognised before the node is looked at. With a
    // real span, a node lacking IKqRenderData gives S_FALSE, not a failure.
    EXPECT_EQ(KqRenderData(nullptr, CKQTimeSpan(3.0, 3.0)), S_OK);
    ComPtr<SpanNode> node(new SpanNode(0.0, 1.0), false);
    EXPECT_EQ(KqRenderData(node->Unknown(), CKQTimeSpan(0.0, 1.0)), S_FALSE);
    EXPECT_EQ(MFIsInterfaceSupported(node->Unknown(), IID_IKQSpanEditing), S_OK);
    EXPECT_EQ(MFIsInterfaceSupported(node->Unknown(), IID_IKqRenderData), S_FALSE);
}

} // namespace
