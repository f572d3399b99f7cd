// Onion skinning with fixture frames: the pull plan of each side, the weights
// that flatten a side, the order the sides and the current frame stack in,
// and the frames pulled from the viewer's context around the clock's time,
// pulled again when the clock, the graph or the application says so.
#include "ambient_double.h"
#include "graph_context_double.h"
#include "layer_double.h"
#include "test_surface.h"

#include <glaver/grab_buffer.h>
#include <glaver/onion_skin.h>
#include <glaver/viewer.h>
#include <glaver/viewer_options.h>

#include <corbel/cpm_helper.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <kestral/threads.h>
#include <pendra/base_oper.h>
#include <pendra/me_oper.h>
#include <tovaline_testing/timeline_shell_double.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// A 4 x 2 picture of one grey level over the user box (0, 0, 4, 2).
platform::ComPtr<IKQImage> Grey(BYTE level)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* bits = nullptr;
    image->GetPixels(&bits);
    std::memset(bits, level, 4 * 2 * 4);
    image->SetAspect(4, 2);
    image->SetPosition(0, 0);
    return image;
}

BYTE FirstByte(IKQImage* image)
{
    void* bits = nullptr;
    image->GetPixels(&bits);
    return static_cast<const BYTE*>(bits)[0];
}

} // namespace

TEST(OnionSkinPlan, EachSidePullsEveryStepFramesAndAStepOfZeroPullsNothing)
{
    EXPECT_EQ(VWOnionPullOffsets(5, 2, true), (std::vector<LONG>{-2, -4}));
    EXPECT_EQ(VWOnionPullOffsets(5, 2, false), (std::vector<LONG>{2, 4}));
    EXPECT_EQ(VWOnionPullOffsets(2, 1, true), (std::vector<LONG>{-1, -2}));
    EXPECT_TRUE(VWOnionPullOffsets(1, 2, true).empty());
    EXPECT_TRUE(VWOnionPullOffsets(3, 0, false).empty());
    EXPECT_TRUE(VWOnionPullOffsets(-3, 1, false).empty());
}

TEST(OnionSkinPlan, LaterFramesAddTheirShareOfWhatIsStillUncovered)
{
    const VWOnionWeights w = VWOnionSideWeights(3, 50, 50);
    ASSERT_EQ(w.weights.size(), 3u);
    EXPECT_DOUBLE_EQ(w.weights[0], 1.0);
    EXPECT_DOUBLE_EQ(w.weights[1], 0.125 / 0.625);
    EXPECT_NEAR(w.weights[2], 0.046875 / 0.671875, 1e-12);
    EXPECT_DOUBLE_EQ(w.opacity, 0.671875);
    EXPECT_TRUE(VWOnionSideWeights(3, 0, 10).weights.empty());
    EXPECT_TRUE(VWOnionSideWeights(0, 25, 10).weights.empty());
}

namespace onion_test {

// The main timeline shell, which names the clock when the bottom layer is no handler.
class TimelineShell final : public tovaline_test::TimelineShellSlots {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQTLShell)
            return E_NOINTERFACE;
        *out = static_cast<IKQTLShell*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTimelineCount(LONG* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTimeline(LONG, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncPortName(wchar_t* buffer, ULONG length) override
    {
        wcsncpy(buffer, L"timeline clock", length - 1);
        buffer[length - 1] = 0;
        return S_OK;
    }
    ULONG refs = 1;
};

} // namespace onion_test

// A viewer of a 4 x 2 frame whose bottom layer shows a graph port of a
// 25-frame project, with the framework's event service, the image-puller
// service and the clocks in place: the clock stands at 2 s (frame 50).
struct OnionGraph : ::testing::Test {
    OnionGraph()
    {
        KQInitMainThreadId();
        ambient.Install();
        graph.Install();
        viewer = new CKQViewer();
        viewer->Resize({64, 36});
        viewer->SetFrameSize({4, 2}, {4, 2});
        graph.Show(viewer, 4, 2);
        viewer->Options().onionUsed = TRUE;
        skin = new CKQVWOnionSkin();
    }
    ~OnionGraph() override
    {
        skin->Term();
        skin->Release();
        viewer->Release();
        KQTermGenericObjects();
    }
    tovaline_test::SyncPortDouble& Clock() { return graph.clocks->Port(L"clock"); }
    IKQNotify* GraphFace() { return static_cast<IKQNotify*>(skin); }
    IKqNotifySink* AmbientFace() { return static_cast<IKqNotifySink*>(skin); }

    AmbientValues ambient;
    glaver_test::GraphContext graph;
    glaver_test::PullService& pulls = graph.pulls;
    glaver_test::Framework& framework = graph.framework;
    glaver_test::NotifyingPort& port = graph.port;
    glaver_test::GraphLayer& layer = graph.layer;
    tovaline_test::SyncManagerDouble*& clocks = graph.clocks;
    CKQViewer* viewer = nullptr;
    CKQVWOnionSkin* skin = nullptr;
};

using OnionSkin = OnionGraph;

TEST_F(OnionSkin, ASideIsFlattenedWithFallingWeights)
{
    viewer->Options().startingOpacityBefore = 50;
    viewer->Options().opacityFadeBefore = 50;
    ASSERT_EQ(skin->Init(viewer), S_OK);
    EXPECT_TRUE(skin->IsActive());
    auto a = Grey(200), b = Grey(100), c = Grey(0);
    skin->SetSideFrames(CKQVWOnionSkin::Before, {a.get(), b.get(), c.get()});
    IKQImage* composite = skin->GetComposite(CKQVWOnionSkin::Before);
    ASSERT_NE(composite, nullptr);
    // 200, then 20 % of 100 over it, then about 7 % of 0.
    EXPECT_NEAR(FirstByte(composite), (200 * 0.8 + 100 * 0.2) * (1 - 0.046875 / 0.671875), 1.5);
    EXPECT_DOUBLE_EQ(skin->GetCompositeOpacity(CKQVWOnionSkin::Before), 0.671875);
    // A changed fade composes again from the frames in hand.
    viewer->Options().opacityFadeBefore = 100;
    skin->OnSettingChanged(15529);
    EXPECT_NEAR(FirstByte(skin->GetComposite(CKQVWOnionSkin::Before)), 200, 1.5);
    // A starting opacity of 0 leaves no composite.
    viewer->Options().startingOpacityBefore = 0;
    skin->OnSettingChanged(15528);
    EXPECT_EQ(skin->GetComposite(CKQVWOnionSkin::Before), nullptr);
    // Frame counts ask for new pulls of their side.
    skin->Render(nullptr, 0);
    viewer->Options().framesAfter = 4;
    skin->OnSettingChanged(15532);
    EXPECT_EQ(skin->GetRefreshBits(), 3u);
    EXPECT_EQ(skin->PullOffsets(CKQVWOnionSkin::After), (std::vector<LONG>{1, 2, 3, 4}));
}

TEST_F(OnionSkin, SwitchedOffItComposesAndDrawsNothing)
{
    viewer->Options().onionUsed = FALSE;
    ASSERT_EQ(skin->Init(viewer), S_OK);
    EXPECT_FALSE(skin->IsActive());
    auto a = Grey(200);
    skin->SetSideFrames(CKQVWOnionSkin::After, {a.get()});
    EXPECT_EQ(skin->GetComposite(CKQVWOnionSkin::After), nullptr);
    EXPECT_EQ(skin->ComposeSide(CKQVWOnionSkin::After), 1);
    viewer->Options().onionUsed = TRUE;
    skin->OnSettingChanged(15526);
    EXPECT_TRUE(skin->IsActive());
}

TEST_F(OnionSkin, TheSidesAndTheCurrentFrameStackAsTheSettingsSay)
{
    // Before 200, after 100, current 0, each at half opacity over the background 0x47.
    struct Case {
        BOOL below, above;
        double want;
    };
    for (const Case c : {Case{TRUE, TRUE, 58.875}, Case{TRUE, FALSE, 83.875}, Case{FALSE, TRUE, 121.375},
                         Case{FALSE, FALSE, 108.875}}) {
        SCOPED_TRACE(c.want);
        auto* local = new CKQVWOnionSkin();
        viewer->Options().startingOpacityBefore = viewer->Options().startingOpacityAfter = 50;
        viewer->Options().opacityCurrent = 50;
        viewer->Options().belowBefore = c.below;
        viewer->Options().aboveAfter = c.above;
        ASSERT_EQ(local->Init(viewer), S_OK);
        auto before = Grey(200), after = Grey(100), current = Grey(0);
        TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
        local->Render(&surface, 0); // the first render starts the pulls; the frames below stand for theirs
        local->SetSideFrames(CKQVWOnionSkin::Before, {before.get()});
        local->SetSideFrames(CKQVWOnionSkin::After, {after.get()});
        surface.GiveImage(current.get());
        EXPECT_EQ(local->Render(&surface, 0), S_OK);
        ASSERT_NE(surface.m_image.get(), current.get()); // the canvas took the surface's place
        EXPECT_NEAR(FirstByte(surface.m_image.get()), c.want, 1.5);
        EXPECT_EQ(surface.m_begins, surface.m_ends);
        local->Term();
        local->Release();
    }
}

namespace {

class ChangeSink final : public IPropertyNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IPropertyNotifySink)
            return E_NOINTERFACE;
        *out = static_cast<IPropertyNotifySink*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnChanged(DISPID id) override
    {
        seen.push_back(id);
        return S_OK;
    }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    std::vector<DISPID> seen;
};

// The viewer's reference count as it stands (one taken and given back).
ULONG Refs(CKQViewer* viewer)
{
    const ULONG count = viewer->AddRef();
    viewer->Release();
    return count - 1;
}

} // namespace

TEST(ViewerCreation, OnCreateStacksOnionSkinAndComparisonImageBelowTheLutLayerAndDetachLetsThemGo)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->Resize({64, 36});
    ChangeSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(viewer->AdviseNotifySink(&sink, &cookie), S_OK);
    ASSERT_EQ(viewer->OnCreate(), S_OK);
    CKQVWOnionSkin* onion = viewer->GetOnionSkin();
    CGrabBuffer* grab = viewer->GetGrabBuffer();
    ASSERT_NE(onion, nullptr);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(viewer->Options().grabBuffer, grab);
    EXPECT_EQ(viewer->FindLayer(static_cast<IViewerLayer*>(onion)), 0);
    EXPECT_EQ(viewer->FindLayer(static_cast<IViewerLayer*>(grab)), 1);
    ULONG count = 0;
    viewer->GetLayerCount(&count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Refs(viewer), 2u); // the onion skin holds the viewer
    // A second OnCreate builds nothing more.
    EXPECT_EQ(viewer->OnCreate(), S_OK);
    EXPECT_EQ(viewer->GetOnionSkin(), onion);
    viewer->GetLayerCount(&count);
    EXPECT_EQ(count, 3u);

    sink.seen.clear();
    EXPECT_EQ(viewer->Detach(), S_OK);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15600}));
    EXPECT_FALSE(viewer->IsCreated());
    EXPECT_EQ(viewer->GetOnionSkin(), nullptr);
    EXPECT_EQ(viewer->Options().grabBuffer, nullptr);
    EXPECT_EQ(Refs(viewer), 1u); // the cycle is broken: the last Release destroys it
    viewer->GetLayerCount(&count);
    EXPECT_EQ(count, 0u);
    viewer->GetTopLayerCount(&count);
    EXPECT_EQ(count, 0u);
    // Detaching a detached viewer does nothing.
    sink.seen.clear();
    EXPECT_EQ(viewer->Detach(), S_OK);
    EXPECT_TRUE(sink.seen.empty());
    viewer->UnadviseNotifySink(cookie);
    viewer->Release();
}

namespace {

constexpr double kFrame = 1.0 / 25;
// A graph change that asks for new pulls whatever its flags.
DEFINE_GUID(kAlways, 0xF85C6151, 0xF60A, 0x11CF, 0xA5, 0x0B, 0x00, 0xA0, 0x24, 0x19, 0x03, 0x2E);

// The byte a frame's blend leaves over `under`, as the blend computes it.
double Over(double under, double over, double weight)
{
    return under * (1 - weight) + over * weight;
}

// Finishes every pull still running from `first` on with the pictures given
// (null: the pull brought no image) and delivers the completions.
void FinishPulls(glaver_test::PullService& pulls, glaver_test::Framework& framework, size_t first,
                 const std::vector<IKQImage*>& pictures)
{
    for (size_t i = 0; i < pictures.size(); ++i)
        pulls.Finish(first + i, pictures[i]);
    framework.Pump();
}

} // namespace

TEST_F(OnionGraph, EachSideIsPulledAroundTheClockAndComposedFromWhatThePullsBring)
{
    CVWViewerOptions& o = viewer->Options();
    o.framesBefore = 3;
    o.startingOpacityBefore = 50;
    o.opacityFadeBefore = 50;
    o.framesAfter = 5;
    o.stepFactorAfter = 2; // +2 and +4
    o.startingOpacityAfter = 50;
    o.opacityFadeAfter = 50;
    ASSERT_EQ(skin->Init(viewer), S_OK);
    ASSERT_TRUE(skin->IsActive());
    EXPECT_EQ(skin->GetContextPort(), static_cast<IUnknown*>(static_cast<IKQMediaPort*>(&port)));
    EXPECT_EQ(port.sinks.count(GraphFace()), 1u);
    ASSERT_TRUE(skin->IsSyncPortOpen());
    EXPECT_EQ(Clock().timeFormat, KQTF_SMPTE_PAL_25);
    EXPECT_EQ(Clock().notifyStates, 0x14000u);

    // The first render asks for both sides.
    TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
    auto current = Grey(0);
    surface.GiveImage(current.get());
    EXPECT_EQ(skin->Render(&surface, 0), S_OK);
    EXPECT_EQ(surface.m_begins, 0); // nothing composed yet
    EXPECT_EQ(skin->GetRefreshBits(), 0u);
    ASSERT_EQ(pulls.pulls.size(), 5u);
    const double starts[5] = {2 - kFrame, 2 - 2 * kFrame, 2 - 3 * kFrame, 2 + 2 * kFrame, 2 + 4 * kFrame};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const tagKQGRAPHIMAGEPARAM& param = pulls.pulls[i].param;
        EXPECT_NEAR(param.tsSpan.start.seconds, starts[i], 1e-9);
        EXPECT_NEAR(param.tsSpan.stop.seconds - param.tsSpan.start.seconds, kFrame, 1e-9);
        EXPECT_EQ(param.dwFlags, 3u);
        EXPECT_TRUE(param.idRequest == KQGRAPHREQUEST_IMAGE);
        // The project frame joined with the viewport, on whole pixels at one pixel per unit.
        EXPECT_GE(param.lRasterWidth, 4);
        EXPECT_FLOAT_EQ(param.fWorldWidth, static_cast<float>(param.lRasterWidth));
        EXPECT_FLOAT_EQ(param.fWorldHeight, static_cast<float>(param.lRasterHeight));
    }
    EXPECT_EQ(skin->GetOutstandingPulls(CKQVWOnionSkin::Before), 3);
    EXPECT_EQ(skin->GetOutstandingPulls(CKQVWOnionSkin::After), 2);

    // The side before completes first: nothing is composed while the other side waits.
    viewer->TakePendingRegion();
    auto a = Grey(200), b = Grey(100), c = Grey(0), d = Grey(50);
    FinishPulls(pulls, framework, 0, {a.get(), b.get(), c.get()});
    EXPECT_EQ(skin->GetOutstandingPulls(CKQVWOnionSkin::Before), 0);
    EXPECT_EQ(skin->GetComposite(CKQVWOnionSkin::Before), nullptr);
    EXPECT_TRUE(viewer->TakePendingRegion().IsEmpty());
    // The second frame after brings no image: a blank frame stands in for it.
    FinishPulls(pulls, framework, 3, {d.get(), nullptr});
    const std::vector<IKQImage*>& after = skin->GetSideFrames(CKQVWOnionSkin::After);
    ASSERT_EQ(after.size(), 2u);
    ASSERT_NE(after[1], nullptr);
    LONG w = 0, h = 0;
    after[1]->GetSize(&w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    void* bits = nullptr;
    after[1]->GetPixels(&bits);
    EXPECT_EQ(static_cast<const DWORD*>(bits)[w * h - 1], 0x00101010u);
    EXPECT_TRUE(viewer->TakePendingRegion().IsNotEmpty());

    // Weights 1, 0.2 and 0.046875 / 0.671875 before; 1 and 0.2 after.
    const double w2 = 0.046875 / 0.671875;
    const double beforeByte = Over(Over(200, 100, 0.2), 0, w2);
    const double afterByte = Over(50, 0x10, 0.2);
    ASSERT_NE(skin->GetComposite(CKQVWOnionSkin::Before), nullptr);
    ASSERT_NE(skin->GetComposite(CKQVWOnionSkin::After), nullptr);
    EXPECT_NEAR(FirstByte(skin->GetComposite(CKQVWOnionSkin::Before)), beforeByte, 1.5);
    EXPECT_NEAR(FirstByte(skin->GetComposite(CKQVWOnionSkin::After)), afterByte, 1.5);
    EXPECT_DOUBLE_EQ(skin->GetCompositeOpacity(CKQVWOnionSkin::Before), 0.671875);
    EXPECT_DOUBLE_EQ(skin->GetCompositeOpacity(CKQVWOnionSkin::After), 0.625);

    // Drawn over the background: before, then the current frame at half, then after.
    EXPECT_EQ(skin->Render(&surface, 0), S_OK);
    EXPECT_EQ(pulls.pulls.size(), 5u); // nothing more to pull
    const double want = Over(Over(Over(0x47, beforeByte, 0.671875), 0, 0.5), afterByte, 0.625);
    ASSERT_NE(surface.m_image.get(), current.get());
    EXPECT_NEAR(FirstByte(surface.m_image.get()), want, 2.0);
}

TEST_F(OnionGraph, TheClockAndTheGraphAskForNewPullsOfTheSidesTheyTouch)
{
    viewer->Options().framesBefore = 3;
    viewer->Options().framesAfter = 2;
    ASSERT_EQ(skin->Init(viewer), S_OK);
    TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
    skin->Render(&surface, 0);
    ASSERT_EQ(pulls.pulls.size(), 5u);
    auto grey = Grey(90);
    FinishPulls(pulls, framework, 0, {grey.get(), grey.get(), grey.get(), grey.get(), grey.get()});
    ASSERT_EQ(skin->GetRefreshBits(), 0u);

    // The clock moved: both sides again at the new time.
    viewer->TakePendingRegion();
    Clock().seconds = 3.0;
    SetEvent(Clock().event);
    framework.Pump();
    EXPECT_EQ(skin->GetRefreshBits(), 3u);
    EXPECT_TRUE(viewer->TakePendingRegion().IsNotEmpty());
    skin->Render(&surface, 0);
    ASSERT_EQ(pulls.pulls.size(), 10u);
    EXPECT_NEAR(pulls.pulls[5].param.tsSpan.start.seconds, 3 - kFrame, 1e-9);
    EXPECT_NEAR(pulls.pulls[8].param.tsSpan.start.seconds, 3 + kFrame, 1e-9);
    FinishPulls(pulls, framework, 5, {grey.get(), grey.get(), grey.get(), grey.get(), grey.get()});

    // Graph changes over frames 72 to 77 (before: 72-74, after: 76-77) at frame 75.
    struct Case {
        GUID kind;
        double start, stop;
        DWORD flags;
        ULONG bits;
    };
    const Case cases[] = {
        {KQNOTIFY_DIRTY, 72 * kFrame, 73 * kFrame, 0x8, 1},       // before only
        {KQNOTIFY_CurrentFrame, 76 * kFrame, 77 * kFrame, 0x20, 2}, // after only
        {KQNOTIFY_MEDeactivated, 70 * kFrame, 80 * kFrame, 0x80, 3},
        {KQNOTIFY_DIRTY, 75 * kFrame, 76 * kFrame, 0x8, 0},        // the current frame is the viewer's own
        {KQNOTIFY_DIRTY, 72 * kFrame, 80 * kFrame, 0x1, 0},        // flags that change no picture
        {kAlways, 76 * kFrame, 76 * kFrame, 0, 2},                 // an instant, whatever the flags
        {GUID_NULL, 70 * kFrame, 80 * kFrame, 0xFF, 0},            // a kind that is not looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        skin->Render(&surface, 0); // clears the bits
        viewer->TakePendingRegion();
        port.Tell(c.kind, c.start, c.stop, c.flags);
        EXPECT_EQ(skin->GetRefreshBits(), c.bits);
        EXPECT_EQ(viewer->TakePendingRegion().IsNotEmpty(), c.bits != 0);
    }
    // A change the sides do not see keeps a pull already asked for.
    viewer->Options().framesAfter = 4;
    skin->OnSettingChanged(15532);
    port.Tell(KQNOTIFY_DIRTY, 10, 11, 0x8);
    EXPECT_EQ(skin->GetRefreshBits(), 2u);
    EXPECT_EQ(GraphFace()->Notify(nullptr, nullptr), E_POINTER);
}

TEST_F(OnionGraph, ApplicationNotificationsReconnectAndPullAgain)
{
    ASSERT_EQ(skin->Init(viewer), S_OK);
    TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
    skin->Render(&surface, 0);
    EXPECT_EQ(AmbientFace()->Notify(nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(AmbientFace()->Notify(L"Something Else", 0, nullptr), S_OK);
    EXPECT_EQ(skin->GetRefreshBits(), 0u);

    // Interactive views pull at the reduced resolution with the interactive request.
    const size_t before = pulls.pulls.size();
    const LONG fullWidth = pulls.pulls[0].param.lRasterWidth;
    CKQCPMHelper().SetValue(L"KQ Video Interactivity Flag", 1L);
    CKQCPMHelper().SetValue(L"Interactive Image Pull Factor", static_cast<short>(2));
    EXPECT_EQ(AmbientFace()->Notify(L"KQ Video Interactivity Flag", 0, nullptr), S_OK);
    EXPECT_EQ(skin->GetRefreshBits(), 3u);
    skin->Render(&surface, 0);
    ASSERT_GT(pulls.pulls.size(), before);
    EXPECT_EQ(pulls.pulls[before].param.dwFlags, 35u);
    EXPECT_EQ(pulls.pulls[before].param.dwExtra, 0u);
    EXPECT_EQ(pulls.pulls[before].param.lRasterWidth, fullWidth / 2);
    CKQCPMHelper().SetValue(L"KQ Video Interactivity Flag", 0L);
    EXPECT_EQ(AmbientFace()->Notify(L"Content Properties Changed", 0, nullptr), S_OK);
    EXPECT_EQ(skin->GetRefreshBits(), 3u);
    skin->Render(&surface, 0);

    // A new context: the onion skin follows its port.
    glaver_test::NotifyingPort other;
    layer.port = &other;
    EXPECT_EQ(AmbientFace()->Notify(L"KQ Viewer-New Context", 0, nullptr), S_OK);
    EXPECT_EQ(skin->GetContextPort(), static_cast<IUnknown*>(static_cast<IKQMediaPort*>(&other)));
    EXPECT_TRUE(port.sinks.empty());
    EXPECT_EQ(other.sinks.count(GraphFace()), 1u);
    EXPECT_EQ(skin->GetRefreshBits(), 3u);

    // A new main timeline: the clock is opened again.
    skin->Render(&surface, 0);
    Clock().notifyStates = 0;
    EXPECT_EQ(AmbientFace()->Notify(L"KQ Timeline Main", 0, nullptr), S_OK);
    EXPECT_EQ(Clock().notifyStates, 0x14000u);
    EXPECT_EQ(skin->GetRefreshBits(), 3u);
    skin->Term();
    EXPECT_TRUE(other.sinks.empty());
    EXPECT_EQ(Clock().notifyStates, 0u);
}

TEST_F(OnionGraph, WithoutAHandlerTheMainTimelineNamesTheClock)
{
    onion_test::TimelineShell shell;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = &shell;
    ambient.SetRuntimeValue(L"KQ Timeline Main", &value);
    layer.handler = false;
    clocks->Port(L"timeline clock").seconds = 4.0;
    ASSERT_EQ(skin->Init(viewer), S_OK);
    ASSERT_TRUE(skin->IsActive());
    EXPECT_EQ(clocks->Port(L"timeline clock").notifyStates, 0x14000u);
    TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
    skin->Render(&surface, 0);
    ASSERT_FALSE(pulls.pulls.empty());
    EXPECT_NEAR(pulls.pulls[0].param.tsSpan.start.seconds, 4 - kFrame, 1e-9);
    skin->Term();
    ambient.SetRuntimeValue(L"KQ Timeline Main", nullptr);
}

TEST_F(OnionGraph, AContextWithoutAPortTurnsOnionSkinningOff)
{
    ChangeSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(viewer->AdviseNotifySink(&sink, &cookie), S_OK);
    layer.port = nullptr;
    ASSERT_EQ(skin->Init(viewer), S_OK);
    EXPECT_FALSE(skin->IsActive());
    EXPECT_FALSE(viewer->Options().onionUsed);
    EXPECT_EQ(sink.seen, (std::vector<DISPID>{15526}));
    EXPECT_FALSE(skin->IsSyncPortOpen());
    // Turned on again through the setter, it goes off again.
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_I4;
    on.lVal = 1;
    EXPECT_EQ(VWPutViewerOption(*viewer, 15526, on), S_OK);
    EXPECT_FALSE(skin->IsActive());
    EXPECT_FALSE(viewer->Options().onionUsed);
    viewer->UnadviseNotifySink(cookie);
}

TEST_F(OnionGraph, SwitchedOffTheRunningPullsStopAndTheGraphIsLeft)
{
    ASSERT_EQ(skin->Init(viewer), S_OK);
    TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
    skin->Render(&surface, 0);
    ASSERT_EQ(pulls.pulls.size(), 4u);
    viewer->Options().onionUsed = FALSE;
    skin->OnSettingChanged(15526);
    EXPECT_FALSE(skin->IsActive());
    EXPECT_EQ(pulls.cancels.size(), 4u);
    EXPECT_TRUE(port.sinks.empty());
    EXPECT_FALSE(skin->IsSyncPortOpen());
    EXPECT_EQ(skin->GetOutstandingPulls(CKQVWOnionSkin::Before), 0);
    // A completion that comes late finds no puller.
    auto grey = Grey(10);
    pulls.Finish(0, grey.get());
    framework.Pump();
    EXPECT_EQ(skin->GetComposite(CKQVWOnionSkin::Before), nullptr);
    EXPECT_EQ(static_cast<corbel_host::IKQNTEventNotifySync*>(skin)->Notify(pulls.pulls[0].event), E_FAIL);
}
