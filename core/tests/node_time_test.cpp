// Ownership climbs, property roots, viewer queries and time translation
// through an ownership chain of stand-in nodes: clips in tracks in timelines,
// time-warping owners, the main timeline shell and the viewer controller.
#include "generic_objects_fixture.h"

#include <corbel/cpm.h>
#include <corbel/enum_unknowns.h>
#include <corbel/node_time.h>
#include <platform/persist.h>

#include <tovaline_testing/timeline_shell_double.h>
#include <tovaline_testing/viewer_handler_double.h>
#include <tovaline_testing/vtable_slots.h>
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

using platform::ComPtr;
using tovaline_test::OwnedDouble;

namespace {

// {22222222-0000-0000-0000-000000000001}: a face no stand-in offers unless told
DEFINE_GUID(IID_Marker, 0x22222222, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);

// Lets GUIDs be kept in a std::set. The order of the raw bytes means nothing, but it is
// consistent, and a GUID has no padding that could make equal values differ.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// A node of an ownership chain: a start, an owner held without a reference,
// and whichever optional faces the test switches on. Marker interfaces
// (timeline, timeline container, nested graph) are answered with the node's
// IUnknown, since the code only asks for them.
class Node : public OwnedDouble<IKQChild, IKQTimeSpan, IKQTimeTranslate, IKQContentProvider, IPersist, IKQGenericEvent,
                                IKQSourceMediaInfo> {
public:
    explicit Node(double start = 0.0) : m_start(start) {}
    // The content is the one counted reference a node holds. The owner is a bare pointer and must
    // not be released here.
    ~Node() override
    {
        if (m_content)
            m_content->Release();
    }

    // Switches on an optional interface in QueryInterface. It returns the node so that calls can
    // be chained; an interface cannot be withdrawn again.
    Node* Offer(const GUID& iid)
    {
        m_offered.insert(iid);
        return this;
    }
    // Links upwards only: the child learns its owner, while the owner keeps no list of children.
    // No reference is taken, so the owner has to outlive every climb that starts at the child.
    void Own(Node* child) { child->SetParent(Unknown()); }
    // Takes a reference of its own, so the caller may release its pointer right afterwards.
    // Offering the interface here ties GetContent's availability to there being a content.
    void SetContent(IUnknown* content)
    {
        m_content = content;
        m_content->AddRef();
        Offer(IID_IKQContentProvider);
    }
    // Several bases derive from IUnknown, so the conversion has to name one. It is the same base
    // QueryInterface uses for IID_IUnknown, which lets the tests compare pointers for identity.
    IUnknown* Unknown() { return static_cast<IKQChild*>(this); }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        IUnknown* face = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQChild)
            face = static_cast<IKQChild*>(this);
        else if (riid == IID_IKQTimeSpan)
            face = static_cast<IKQTimeSpan*>(this);
        else if (!m_offered.count(riid))
            return E_NOINTERFACE;
        else if (riid == IID_IKQTimeTranslate)
            face = static_cast<IKQTimeTranslate*>(this);
        else if (riid == IID_IKQContentProvider)
            face = static_cast<IKQContentProvider*>(this);
        else if (riid == IID_IPersist)
            face = static_cast<IPersist*>(this);
        else if (riid == IID_IKQGenericEvent)
            face = static_cast<IKQGenericEvent*>(this);
        else if (riid == IID_IKQSourceMediaInfo)
            face = static_cast<IKQSourceMediaInfo*>(this);
        else if (riid == IID_IKQMediaNode && mediaFace)
            face = mediaFace;
        else
            face = static_cast<IKQChild*>(this);
        face->AddRef();
        *out = face;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return OwnedDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OwnedDouble::Release(); }

    // Null is allowed and makes the node the top of its chain.
    STDMETHODIMP SetParent(IUnknown* parent) override
    {
        m_parent = parent;
        return S_OK;
    }
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override
    {
        *parent = nullptr;
        // A node without an owner is not an error: the climb sees S_FALSE and a null pointer and
        // knows it has reached the top.
        if (!m_parent)
            return S_FALSE;
        // The owner decides whether it has the interface asked for, so a climb for IKQChild also
        // ends at an owner that is no child.
        return m_parent->QueryInterface(riid, reinterpret_cast<void**>(parent));
    }

    STDMETHODIMP GetStart(double* start) override
    {
        *start = m_start;
        return S_OK;
    }
    STDMETHODIMP SetStart(double start) override
    {
        m_start = start;
        return S_OK;
    }
    STDMETHODIMP GetDuration(double* duration) override
    {
        *duration = 4.0;
        // Every node lasts 4 seconds, whatever was passed to SetDuration; the expected spans below
        // build on this.
        return S_OK;
    }
    STDMETHODIMP SetDuration(double) override { return S_OK; }

    // A time warp: the inside runs at half speed from the node's start.
    STDMETHODIMP InnerToOuter(double inner, double* outer) override
    {
        *outer = m_start + 2.0 * inner;
        return S_OK;
    }
    // The exact inverse of InnerToOuter: with a start of 5, an inner 11 becomes 5 + 2 * 11 = 27
    // outside, and 27 becomes 11 again.
    STDMETHODIMP OuterToInner(double outer, double* inner) override
    {
        *inner = (outer - m_start) / 2.0;
        return S_OK;
    }

    // Needs a content, which SetContent supplies together with the interface; the pointer is used
    // without a check.
    STDMETHODIMP GetContent(REFIID riid, void** out) override { return m_content->QueryInterface(riid, out); }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = classId;
        return S_OK;
    }
    STDMETHODIMP HandleEvent(REFGUID event, void* argument) override
    {
        // Events are kept in order of arrival, so a test can check both their number and their
        // identity.
        events.push_back(event);
        eventArgument = argument;
        return S_OK;
    }

    // A source element plays its nested graph at half speed.
    STDMETHODIMP MapTimeUp(double in, double* out) override
    {
        *out = in / 2.0;
        return S_OK;
    }
    // The inverse of MapTimeUp: 4 seconds in the source element are 8 in its nested graph.
    STDMETHODIMP MapTimeDown(double in, double* out) override
    {
        *out = in * 2.0;
        return S_OK;
    }

    // Seen by callers only once IID_IPersist is offered.
    CLSID classId = GUID_NULL;
    IUnknown* mediaFace = nullptr; // not counted; set by NestedTop
    std::vector<GUID> events;
    void* eventArgument = nullptr;

private:
    double m_start;
    // Not counted, so that even a loop of owners leaves no node keeping another alive.
    IUnknown* m_parent = nullptr;
    IUnknown* m_content = nullptr;
    std::set<GUID, GuidLess> m_offered;
};

// The main timeline view's shell: the timelines it shows.
class Shell : public OwnedDouble<tovaline_test::TimelineShellSlots> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        // IKQChild is refused on purpose: as somebody's owner, a shell ends the climb and becomes
        // the property root.
        if (riid != IID_IUnknown && riid != IID_IKQTLShell) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IKQTLShell*>(this);
        return S_OK;
    }
    STDMETHODIMP GetTimelineCount(LONG* count) override
    {
        *count = static_cast<LONG>(shown.size());
        return S_OK;
    }
    STDMETHODIMP GetTimeline(LONG index, IUnknown** timeline) override
    {
        if (index < 0 || index >= static_cast<LONG>(shown.size()))
            return E_INVALIDARG;
        *timeline = shown[index];
        // The caller receives a counted reference, although the list itself holds none.
        shown[index]->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetSyncPortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    std::vector<IUnknown*> shown; // not counted: the test's nodes outlive the shell
};

// A content whose root object is the shell.
class Content : public OwnedDouble<IKQContent> {
public:
    explicit Content(Shell* shell) : m_shell(shell) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQContent) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IKQContent*>(this);
        return S_OK;
    }
    // The link from a timeline to its shell: the node's content provider yields this content,
    // which passes the request on to the shell.
    STDMETHODIMP GetTopContainer(REFIID riid, void** out) override { return m_shell->QueryInterface(riid, out); }
    STDMETHODIMP GetCurrentContainer(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurrentContainer(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(const wchar_t*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetService(REFCLSID, REFIID, void**) override { return E_NOTIMPL; }

private:
    Shell* m_shell; // not counted
};

// A timeline at 0 holding a track at 5 holding a clip at 10.
class TimelineTest : public ::testing::Test {
protected:
    // Every node starts with one reference, given back in TearDown. The timeline gets both marker
    // interfaces, since the code looks for a timeline as well as for a timeline container.
    void SetUp() override
    {
        timeline = new Node(0.0);
        track = new Node(5.0);
        clip = new Node(10.0);
        timeline->Offer(IID_IMFTimeline)->Offer(IID_IKQTimelineContainer);
        timeline->Own(track);
        track->Own(clip);
    }
    // Released from the bottom up, because children point to their owners without a reference. The
    // shell goes last: the timeline's content still points to it until the timeline is gone.
    void TearDown() override
    {
        clip->Release();
        track->Release();
        timeline->Release();
        if (shell)
            shell->Release();
    }
    // Makes the timeline the one the main timeline view shows.
    void Show()
    {
        shell = new Shell;
        shell->shown.push_back(timeline->Unknown());
        Content* content = new Content(shell);
        timeline->SetContent(content);
        // SetContent took its own reference; dropping this one leaves the timeline as the sole
        // holder, so the content goes away with it.
        content->Release();
    }

    Node* timeline = nullptr;
    Node* track = nullptr;
    Node* clip = nullptr;
    // Stays null unless Show is called, and then TearDown has nothing to release.
    Shell* shell = nullptr;
};

TEST_F(TimelineTest, AClipTimeTranslatesUpAndDownTheChain)
{
    CKQTime global(1.0);
    ASSERT_EQ(KQNodeTranslateToGlobalTime(clip->Unknown(), global), S_OK);
    // Each owner's level adds the start of the node below it: 1 + 10 + 5 + 0 = 16.
    EXPECT_DOUBLE_EQ(global.GetSeconds(), 16.0);

    double time = 1.0;
    EXPECT_EQ(KQNodeTranslateTime(clip->Unknown(), timeline->Unknown(), &time), S_OK);
    EXPECT_DOUBLE_EQ(time, 16.0);
    time = 16.0;
    // Downwards the starts are subtracted: 16 - 0 - 5 - 10 = 1.
    EXPECT_EQ(KQNodeTranslateTime(timeline->Unknown(), clip->Unknown(), &time), S_OK);
    EXPECT_DOUBLE_EQ(time, 1.0);
    time = 1.0;
    EXPECT_EQ(KQNodeTranslateTime(clip->Unknown(), track->Unknown(), &time), S_OK);
    // The climb stops inside the track, so the clip's 10 is added but the track's own 5 is not.
    EXPECT_DOUBLE_EQ(time, 11.0);

    time = 3.0;
    IUnknown* top = nullptr;
    // Source and target are the same node: nothing is climbed, the time stays and no top is handed
    // out.
    EXPECT_EQ(KQNodeTranslateTimeToTop(clip->Unknown(), clip->Unknown(), &time, &top), S_OK);
    EXPECT_EQ(time, 3.0);
    EXPECT_EQ(top, nullptr);
    // Without a target the climb runs to the end. S_FALSE says that no target was met, and the top
    // comes back with a reference the caller has to release.
    EXPECT_EQ(KQNodeTranslateTimeToTop(clip->Unknown(), nullptr, &time, &top), S_FALSE);
    EXPECT_EQ(top, timeline->Unknown());
    top->Release();
    EXPECT_EQ(KQNodeTranslateTimeToTop(clip->Unknown(), nullptr, nullptr, &top), E_POINTER);

    double start = 0.0;
    double duration = 4.0;
    EXPECT_EQ(KQNodeTranslateTimespan(clip->Unknown(), timeline->Unknown(), &start, &duration), S_OK);
    // The start moves by 10 + 5, while the length stays because no owner on the way warps time.
    EXPECT_DOUBLE_EQ(start, 15.0);
    EXPECT_DOUBLE_EQ(duration, 4.0);
}

TEST_F(TimelineTest, ATimeWarpingOwnerTranslatesInsteadOfAddingItsStart)
{
    track->Offer(IID_IKQTimeTranslate);
    double time = 1.0;
    ASSERT_EQ(KQNodeTranslateTime(clip->Unknown(), timeline->Unknown(), &time), S_OK);
    // The clip's time is 1 + 10 = 11 in the track. The track then maps 11 with its own warp,
    // giving 27; adding its start instead would give 16.
    EXPECT_DOUBLE_EQ(time, 5.0 + 2.0 * 11.0);
}

TEST_F(TimelineTest, ALoopingOwnerChainStopsEveryClimb)
{
    clip->Own(timeline); // timeline -> clip -> track -> timeline
    CKQTime global(1.0);
    // A chain without a top has to be given up rather than climbed for ever. The result is an
    // error, and the caller's time keeps its old value.
    EXPECT_EQ(KQNodeTranslateToGlobalTime(clip->Unknown(), global), E_UNEXPECTED);
    EXPECT_EQ(global.GetSeconds(), 1.0);
    double time = 1.0;
    EXPECT_EQ(KQNodeTranslateTime(clip->Unknown(), nullptr, &time), E_UNEXPECTED);
    void* out = nullptr;
    // No node offers this interface, so the search cannot end with a hit and has to notice the
    // loop itself.
    EXPECT_EQ(KQFindParentNodeSupporting(clip->Unknown(), IID_Marker, &out), E_UNEXPECTED);
    EXPECT_EQ(KQGetPropertyRoot(clip->Unknown(), IID_IUnknown, &out), E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KQIsObjectOwnedByPaint(clip->Unknown()), E_UNEXPECTED);
    timeline->SetParent(nullptr);
}

TEST_F(TimelineTest, WithoutTheMainTimelineViewTheShellQueriesAnswerClassNotRegistered)
{
    // Starts non-null so that the clearing of the output on failure shows.
    void* out = this;
    EXPECT_EQ(KQTLShellInTLView(IID_IKQTLShell, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    double time = 1.0;
    EXPECT_EQ(KQGetNodeTimelineTimeOffset(clip->Unknown(), time), REGDB_E_CLASSNOTREG);
    // The missing output pointer is reported before the shell is looked up; otherwise the answer
    // would be the class error above.
    EXPECT_EQ(KQTLShellInTLView(IID_IKQTLShell, nullptr), E_POINTER);
}

TEST_F(TimelineTest, TheCurrentTimelineIsTheShownOne)
{
    double time = 1.0;
    // Not shown: nothing changes.
    EXPECT_EQ(KQTranslateLocalToCurrentTimeline(clip->Unknown(), &time), S_OK);
    EXPECT_EQ(time, 1.0);
    EXPECT_EQ(KQTranslateCurrentTimelineToLocal(clip->Unknown(), &time), E_POINTER); // no content, no shell
    void* out = this;
    // A timeline that no shell shows does not count as current, even though the chain has one.
    EXPECT_EQ(KQFindCurrentTimeline(clip->Unknown(), IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);

    // From here on the chain leads from the timeline through its content to a shell that lists it.
    Show();
    ASSERT_EQ(KQFindCurrentTimeline(clip->Unknown(), IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, timeline->Unknown());
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(KQTranslateLocalToCurrentTimeline(clip->Unknown(), &time), S_OK);
    EXPECT_DOUBLE_EQ(time, 16.0);
    EXPECT_EQ(KQTranslateCurrentTimelineToLocal(clip->Unknown(), &time), S_OK);
    EXPECT_DOUBLE_EQ(time, 1.0);
    double start = 0.0;
    double duration = 0.0;
    // Both values go in as zero, so the 4 seconds come from the clip's own duration and not from
    // the caller.
    EXPECT_EQ(KQTranslateLocalSpanToCurrentTimeline(clip->Unknown(), &start, &duration), S_OK);
    EXPECT_DOUBLE_EQ(start, 15.0);
    EXPECT_DOUBLE_EQ(duration, 4.0);

    // A timeline the shell does not show is passed over for the shown one above it.
    shell->shown.clear();
    EXPECT_EQ(KQFindCurrentTimeline(clip->Unknown(), IID_IUnknown, &out), E_FAIL);
    // S_FALSE instead of the E_POINTER from before: this time there is a shell, but the timeline
    // is not among those it shows.
    EXPECT_EQ(KQTranslateCurrentTimelineToLocal(clip->Unknown(), &time), S_FALSE);
}

TEST_F(TimelineTest, OwnersAndAncestors)
{
    // Preset to a real pointer, so the test sees that a node without an owner clears it.
    IUnknown* owner = this->timeline->Unknown();
    EXPECT_EQ(KQNodeGetOwner(timeline->Unknown(), IID_IUnknown, &owner), S_FALSE);
    EXPECT_EQ(owner, nullptr);
    ASSERT_EQ(KQNodeGetOwner(clip->Unknown(), IID_IUnknown, &owner), S_OK);
    EXPECT_EQ(owner, track->Unknown());
    owner->Release();

    void* found = nullptr;
    // The search starts with the node itself, so an interface the clip has is found without
    // climbing.
    ASSERT_EQ(KQFindParentNodeSupporting(clip->Unknown(), IID_IKQChild, &found), S_OK);
    EXPECT_EQ(found, clip->Unknown());
    static_cast<IUnknown*>(found)->Release();
    // The track lacks this interface and is passed over; the timeline two levels up answers.
    ASSERT_EQ(KQFindParentNodeSupporting(clip->Unknown(), IID_IKQTimelineContainer, &found), S_OK);
    EXPECT_EQ(found, timeline->Unknown());
    static_cast<IUnknown*>(found)->Release();
    EXPECT_EQ(KQFindParentNodeSupporting(clip->Unknown(), IID_Marker, &found), E_FAIL);

    // The property root: the top of the chain, or the first owner that is no child.
    EXPECT_TRUE(KQPropertiesShareSameRoot(clip->Unknown(), track->Unknown()));
    EXPECT_TRUE(KQPropertiesShareSameRoot(clip->Unknown(), clip->Unknown()));
    // Lives on the stack, so its starting reference is never given up and every reference taken
    // during the test must be returned.
    Shell stranger; // no IKQChild
    EXPECT_TRUE(KQPropertiesShareSameRoot(&stranger, &stranger));
    Node* other = new Node;
    EXPECT_FALSE(KQPropertiesShareSameRoot(clip->Unknown(), other->Unknown()));
    // A child whose owner is no child: the climb cannot go past the shell, which makes the shell
    // the root.
    other->SetParent(&stranger);
    ASSERT_EQ(KQGetPropertyRoot(other->Unknown(), IID_IKQTLShell, &found), S_OK);
    EXPECT_EQ(found, static_cast<IKQTLShell*>(&stranger));
    static_cast<IUnknown*>(found)->Release();
    other->Release();

    EXPECT_EQ(KQNodeActivate(clip->Unknown(), false), S_OK); // no event sink: nothing to do
    clip->Offer(IID_IKQGenericEvent);
    EXPECT_EQ(KQNodeActivate(clip->Unknown(), false), S_OK);
    // One event, not two: the earlier call came before the interface was offered and left no
    // trace.
    ASSERT_EQ(clip->events.size(), 1u);
    EXPECT_EQ(clip->events[0], KQEVENT_DEACTIVATE);
    EXPECT_EQ(KQNodeActivate(clip->Unknown(), true), E_POINTER); // the track gives no content
}

TEST_F(TimelineTest, PaintOwnsWhatLiesBelowAPaintObject)
{
    EXPECT_EQ(KQIsObjectOwnedByPaint(nullptr), E_FAIL);
    EXPECT_EQ(KQIsObjectOwnedByPaint(clip->Unknown()), S_FALSE);
    track->Offer(IID_IPersist);
    // The class identifier marks the object as paint, and it is readable only because IPersist was
    // offered as well.
    track->classId = CLSID_KQPaint;
    // The clip itself is unchanged; the paint object is found one level up.
    EXPECT_EQ(KQIsObjectOwnedByPaint(clip->Unknown()), S_OK);
}

// The top of a nested graph: its one output port answers a request for
// itself with the source element that hosts the graph.
class NestedTop : public IKQMediaNode, public IKQRequestData {
public:
    // Attaches itself to the node as its media interface. The node keeps a bare pointer, so this
    // object must exist for as long as the node may be asked for it.
    NestedTop(Node* node, Node* sourceElement) : m_node(node), m_source(sourceElement)
    {
        m_node->Offer(IID_IKQNestedGraph)->Offer(IID_IKQMediaNode);
        m_node->mediaFace = static_cast<IKQMediaNode*>(this);
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        // Only the port's interface is answered here. The rest goes to the node, so a request for
        // IUnknown gives the node's identity and a climb recognises it.
        if (riid == IID_IKQRequestData) {
            *out = static_cast<IKQRequestData*>(this);
            AddRef();
            return S_OK;
        }
        return m_node->QueryInterface(riid, out);
    }
    // References are counted on the node, not here; the object itself can therefore sit on the
    // stack.
    STDMETHODIMP_(ULONG) AddRef() override { return m_node->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_node->Release(); }
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP FindMediaPort(const wchar_t*, REFIID, void**) override { return E_FAIL; }
    STDMETHODIMP EnumMediaPorts(ULONG which, REFIID riid, IEnumUnknown** out) override
    {
        CKQEnumUnknowns* ports = nullptr;
        HRESULT hr = CKQEnumUnknowns::CreateInstance(riid, &ports);
        if (FAILED(hr))
            return hr;
        // The object is its own single output port. A caller that does not ask for outputs gets an
        // empty enumeration, still with S_OK.
        if (which & KQENUM_OUTPUTS)
            ports->AppendUnknown(static_cast<IKQRequestData*>(this));
        *out = ports;
        return S_OK;
    }
    STDMETHODIMP CreateMediaPort(const wchar_t*, ULONG, ULONG, void**) override { return E_FAIL; }
    STDMETHODIMP DeleteMediaPort(const wchar_t*) override { return E_FAIL; }
    STDMETHODIMP OnConnectMediaPort(IUnknown*) override { return S_OK; }
    STDMETHODIMP OnDisconnectMediaPort(IUnknown*) override { return S_OK; }
    STDMETHODIMP Validate() override { return S_OK; }
    STDMETHODIMP SetDefaults() override { return S_OK; }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // Only the request for the port's own host is known. Its answer is the step from the
        // nested top out to the source element, where the climb goes on.
        if (param->idRequest != KQREQUEST_SELF)
            return E_NOTIMPL;
        data->pUnkResult = m_source->Unknown();
        // The result carries a reference that the requester has to release.
        data->pUnkResult->AddRef();
        return S_OK;
    }

private:
    Node* m_node;
    Node* m_source;
};

TEST_F(TimelineTest, TimesCrossIntoANestedGraphAndBackThroughItsSourceElement)
{
    // The clip at 10 in the track hosts a nested graph (played at half speed)
    // whose top holds an inner clip at 3.
    clip->Offer(IID_IKQSourceMediaInfo);
    Node* top = new Node(0.0);
    Node* inner = new Node(3.0);
    top->Own(inner);
    // From here on the nested top leads to the clip, although the clip is not its owner: GetParent
    // on the top still gives nothing.
    NestedTop face(top, clip);

    double time = 5.0; // inner time: 8 on the nested top, 4 in the clip, 19 on the timeline
    ASSERT_EQ(KQNodeTranslateTime(inner->Unknown(), timeline->Unknown(), &time), S_OK);
    EXPECT_DOUBLE_EQ(time, 19.0);
    // The way down reverses each step: 19 - 5 - 10 = 4 in the clip, 4 * 2 = 8 on the nested top, 8
    // - 3 = 5 in the inner clip.
    ASSERT_EQ(KQNodeTranslateTime(timeline->Unknown(), inner->Unknown(), &time), S_OK);
    EXPECT_DOUBLE_EQ(time, 5.0);

    double start = 0.0;
    double duration = 4.0; // 3..7 on the top: 1.5..3.5 in the clip, 16.5..18.5 on the timeline
    ASSERT_EQ(KQNodeTranslateTimespan(inner->Unknown(), timeline->Unknown(), &start, &duration), S_OK);
    EXPECT_DOUBLE_EQ(start, 16.5);
    // The length shrinks with the half speed: the translated ends are 18.5 and 16.5, which leaves
    // 2.
    EXPECT_DOUBLE_EQ(duration, 2.0);

    inner->Release();
    top->Release();
}

// ---- Viewers -------------------------------------------------------------------------

class Viewer : public OwnedDouble<IViewerController, tovaline_test::ViewerHandlerStub> {
public:
    explicit Viewer(LONG number) { this->number = number; }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // Each interface is a different base of the object and has its own address, so the cast
        // has to fit the identifier.
        if (riid == IID_IUnknown || riid == IID_IViewerController)
            *out = static_cast<IViewerController*>(this);
        else if (riid == IID_IViewerHandler)
            *out = static_cast<IViewerHandler*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return OwnedDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OwnedDouble::Release(); }
    STDMETHODIMP GetView(tagKQVIEWERVIEW* view) override
    {
        *view = {};
        return S_OK;
    }
    STDMETHODIMP SetContext(const tagVWCONTROLLER*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP PushContext(const tagVWCONTROLLER*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeContext(ULONG, const tagVWCONTROLLER*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveContext(ULONG) override { return E_NOTIMPL; }
};

class Controller : public tovaline_test::GenericObjectDouble<IViewerController2, IID_IViewerController2> {
public:
    // The main viewer belongs to the controller: its first reference is taken here and given back
    // in the destructor.
    Controller() : m_main(new Viewer(0)) {}
    ~Controller() override { m_main->Release(); }
    STDMETHODIMP SetActiveHandler(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryActiveHandler(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP RearmMonitorRefresh(IUnknown*, LONG, double, double, double, double) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyHwDisplay() override { return E_NOTIMPL; }
    STDMETHODIMP AddHandler(IUnknown*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveHandler(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewer(LONG index, REFIID riid, void** out) override
    {
        *out = nullptr;
        // The index -1 stands for the main viewer; any other index is refused, so a wrong request
        // cannot pass unnoticed.
        if (index != -1)
            return E_INVALIDARG;
        return m_main->QueryInterface(riid, out);
    }
    STDMETHODIMP BringHandlerToFront(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetPreferredHwDisplay(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewerAtPoint(const tagKQSCREENPOINT*, REFIID, void**) override { return E_NOTIMPL; }

    Viewer* m_main;
};

class ViewerTest : public corbel_test::GenericObjectsTest {};

TEST_F(ViewerTest, WithoutANodeTheMainViewerIsSuggested)
{
    void* out = this;
    // Before a controller is registered the lookup fails, and the output is cleared.
    EXPECT_EQ(KQNodeGetSuggestedViewer(nullptr, IID_IViewerHandler, &out), E_POINTER); // no controller
    EXPECT_EQ(out, nullptr);

    Controller* controller = new Controller;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQViewerController, FALSE, static_cast<IKQGeneric*>(controller)), S_OK);
    ASSERT_EQ(KQNodeGetSuggestedViewer(nullptr, IID_IViewerHandler, &out), S_OK);
    // Compared as IViewerHandler, because that is the interface asked for; the controller
    // interface of the same viewer has another address.
    EXPECT_EQ(out, static_cast<IViewerHandler*>(controller->m_main));
    static_cast<IUnknown*>(out)->Release();

    wchar_t name[16] = {};
    EXPECT_EQ(KQNodeGetSuggestedSyncportName(nullptr, name, 16), S_OK);
    EXPECT_EQ(std::wstring(name), L"Main clock");
    // The main viewer is suggested for a missing node, yet a missing node does not count as being
    // in it.
    EXPECT_FALSE(KQNodeIsInMainViewer(nullptr));
    controller->Release();
}

// ---- The main timeline view's shell -------------------------------------------------

// The current-properties manager holding the shell as "KQ Timeline Main".
class CurrentProperties : public tovaline_test::GenericObjectDouble<IKqCurrentProperties, IID_IKqCurrentProperties> {
public:
    explicit CurrentProperties(IUnknown* shell) : m_shell(shell) {}
    STDMETHODIMP SetValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override
    {
        // Initialised before the name is checked, so an unknown name leaves an empty value that
        // can be cleared.
        VariantInit(value);
        // Compares the characters; comparing the two pointers would not find an equal name held
        // elsewhere.
        if (std::wstring(name) != L"KQ Timeline Main")
            return S_FALSE;
        value->vt = VT_UNKNOWN;
        value->punkVal = m_shell;
        // The variant owns a reference, which clearing it gives back.
        m_shell->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryProperty(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRuntimeValue(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }

private:
    IUnknown* m_shell; // not counted: the test's shell outlives the manager's use
};

class ShellTest : public corbel_test::GenericObjectsTest {};

TEST_F(ShellTest, TheFirstShownTimelineGivesTheNodesTimelineTime)
{
    Node* timeline = new Node(0.0);
    Node* clip = new Node(10.0);
    timeline->Own(clip);
    Shell* shell = new Shell;
    shell->shown.push_back(timeline->Unknown());
    // The cast settles which interface pointer goes into the ambient value.
    CurrentProperties* cpm = new CurrentProperties(static_cast<IKQTLShell*>(shell));
    ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(cpm)), S_OK);

    void* out = nullptr;
    ASSERT_EQ(KQTLShellInTLView(IID_IKQTLShell, &out), S_OK);
    EXPECT_EQ(out, static_cast<IKQTLShell*>(shell));
    static_cast<IUnknown*>(out)->Release();
    // The shell is found this time but lacks the interface, so its own error comes through instead
    // of REGDB_E_CLASSNOTREG.
    EXPECT_EQ(KQTLShellInTLView(IID_IKQContent, &out), E_NOINTERFACE);
    double time = 1.5;
    EXPECT_EQ(KQGetNodeTimelineTimeOffset(clip->Unknown(), time), S_OK);
    // The clip's start is added on the way to the shown timeline: 1.5 + 10 = 11.5.
    EXPECT_DOUBLE_EQ(time, 11.5);

    // The registered manager is dropped first: it points to the shell, and the shell to the
    // timeline, without references.
    KQTermGenericObjects();
    cpm->Release();
    shell->Release();
    clip->Release();
    timeline->Release();
}

// The shell's operations sit where the timeline's users call them.
TEST(TimelineShellFace, TheOperationsSitInTheirSlots)
{
    using tovaline_test::SlotOf;
    // Slots count from zero, and the three IUnknown methods take 0 to 2, so the shell's first
    // operation is 3. Adding or moving a virtual method shifts those after it, and a caller going
    // by position would reach the wrong one.
    EXPECT_EQ(SlotOf(&IKQTLShell::GetTimelineCount), 3u);
    EXPECT_EQ(SlotOf(&IKQTLShell::TestKind), 4u);
    EXPECT_EQ(SlotOf(&IKQTLShell::GetTimeline), 5u);
    EXPECT_EQ(SlotOf(&IKQTLShell::GetFlags), 7u);
    EXPECT_EQ(SlotOf(&IKQTLShell::GetSyncPortName), 9u);
    EXPECT_EQ(SlotOf(&IKQTLShell::TestExclusion), 11u);
    EXPECT_EQ(SlotOf(&IKQTLShell::GetKindObject), 13u);
    EXPECT_EQ(SlotOf(&IKQTLShell::GetKindOutput), 14u);
    EXPECT_EQ(SlotOf(&IKQTLShell::GetParent), 17u);
}

} // namespace
