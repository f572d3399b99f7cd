// The handler's update cycle: requests become pulls at the clock's time plus
// the context's offset, one further pull follows a running one, the clock is
// answered after the picture is shown (or painted), and the image layer
// fills what no picture covers.
#include "graph_doubles.h"
#include "test_surface.h"
#include "viewer_services_double.h"

#include <glaver/display.h>
#include <glaver/viewer_handler.h>
#include <glaver/viewer_wnd.h>

#include <corbel/host_framework.h>
#include <corbel/media_node.h>
#include <corbel/transport_helpers.h>
#include <kestral/pixel_format_ids.h>
#include <pendra/graph_codes.h>
#include <pendra/me_oper.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/sync_doubles.h>
#include <wickel/windows.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using glaver_test::ViewerServicesTest;
using platform::ComPtr;

namespace update_test {

using glaver_test::Framework;
using glaver_test::NotifyingPort;
using glaver_test::PullService;

// One clock port of the sync manager.
class Clock final : public tovaline_test::SyncPortSlots, public tovaline_test::SyncPortManagerSlots, public IKQGeneric {
public:
    // Both bases bring their own IUnknown, so each answer is cast to the face asked for. IUnknown
    // goes through IKQGeneric, which keeps one identity pointer for the object. `out` is cleared
    // first, so a refused id leaves null behind.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (riid == corbel_host::IID_IKqSyncPortManager)
            *out = static_cast<corbel_host::IKqSyncPortManager*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts but does not delete: the clock is a member of the fixture, and reaching zero must not
    // free it.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // Manager and port are one object, so any name opens this same clock, and the caller gets a
    // counted reference.
    STDMETHODIMP OpenSyncPort(const wchar_t*, corbel_host::IKQSyncPort** out) override
    {
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP SetOffset(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP SetTimeFormat(tagKQTIMEFORMAT, double) override { return S_OK; }
    // Keeps the caller's event without owning it. Enter signals it later, so a handle has to
    // arrive here before a state change can wake anyone.
    STDMETHODIMP SetNotifyEvent(HANDLE handle) override { return event = handle, S_OK; }
    // Accepted and dropped, like NotifyIn: time does not run by itself here, and the event fires
    // only through Enter.
    STDMETHODIMP NotifyAt(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP SetNotifyStates(KQSyncState) override { return S_OK; }
    STDMETHODIMP NotifyIn(const tagKQTIME*) override { return S_OK; }
    STDMETHODIMP StopNotifyIn() override { return S_OK; }
    STDMETHODIMP_(const wchar_t*) GetName() override { return L"clock"; }
    STDMETHODIMP_(KQSyncState) GetState() override { return state; }
    // Reports whatever the test last put in `seconds`. With GetOffset fixed at zero, a pull time
    // is this value plus the context's offset alone.
    STDMETHODIMP GetTime(tagKQTIME* time) override
    {
        *time = CKQTime(seconds);
        return S_OK;
    }
    STDMETHODIMP GetOffset(tagKQTIME* offset) override
    {
        *offset = CKQTime(0.0);
        return S_OK;
    }
    STDMETHODIMP_(KQSyncState) GetNotificationState() override { return state; }
    // Keeps the states in the order answered, so a test can check both which state was answered
    // and how many times.
    STDMETHODIMP Ready(KQSyncState answered) override { return readies.push_back(answered), S_OK; }
    STDMETHODIMP_(KQSyncScrubState) GetScrubState() override { return 0; }
    void Enter(ULONG newState)
    {
        // The state is stored before the event is set, so whoever wakes on it reads the new state
        // from GetState and not the previous one.
        state = newState;
        SetEvent(event);
    }
    // Starts at one for the fixture's own hold on the object.
    std::atomic<ULONG> refs{1};
    HANDLE event = nullptr;
    ULONG state = 1;
    double seconds = 2.0;
    std::vector<ULONG> readies;
};

// An output port of a graph: the puller asks it for its request face.
class OutputPort final : public IUnknown {
public:
    // The pointer handed out for IID_IKQRequestData is a plain IUnknown, so only the three
    // IUnknown methods may be called through it. It serves as a mark of which port was asked.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQRequestData)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
};

// A fresh 64 by 36 image with all 9216 bytes (64 * 36 * 4) at 0x80, alpha included. The tests tell
// it from the 0x10 fill of an empty viewer by that value.
ComPtr<IKQImage> Picture()
{
    ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    BYTE* pixels = nullptr;
    image->GetPixels(reinterpret_cast<void**>(&pixels));
    std::memset(pixels, 0x80, 64 * 36 * 4);
    return image;
}

} // namespace update_test

using namespace update_test;

// Runs a real handler against doubles for framework, puller and clock. Nothing moves by itself: a
// test pumps the framework, finishes pulls and expires timers by hand, so it can look at the
// handler between any two steps.
class ViewerUpdates : public ViewerServicesTest {
protected:
    void SetUp() override
    {
        ViewerServicesTest::SetUp();
        InstallController();
        // The doubles are registered before the handler exists, so it finds them whenever it looks
        // them up. They are fixture members and therefore outlive the handler, which TearDown
        // releases.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFramework, FALSE, static_cast<IKQGeneric*>(&framework)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQImagePuller, FALSE, static_cast<IKQGeneric*>(&service)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQSyncManager, FALSE, static_cast<IKQGeneric*>(&clock)), S_OK);
        service.picture = Picture();
        // The raw pointer holds the reference that `new` gives; TearDown returns it.
        handler = new CKQViewerHandler;
        // The timers run when the test says so.
        handler->SetTimerControl([this](HANDLE timer, bool start) {
            // Instead of running real time, a start or stop only changes the set. Starting a timer
            // that already runs leaves a single entry.
            if (start)
                running.insert(timer);
            else
                running.erase(timer);
        });
        // A virtual call from SetUp, not from a constructor, so a derived fixture's own MakeView
        // runs here.
        MakeView();
        // A failed ASSERT inside MakeView leaves only MakeView, so SetUp has to check for it
        // before it goes on with a half-made view.
        if (HasFatalFailure())
            return;
        handler->SetSyncPortName(L"clock");
        framework.Pump();
    }
    // The view made and activated.
    virtual void MakeView()
    {
        ASSERT_EQ(handler->Create(), S_OK);
        // State 4 lets the handler pull; with state 3 a shown port starts no pull, as a test below
        // checks.
        handler->SetViewState(4);
    }
    void TearDown() override
    {
        // Null when SetUp stopped before making the handler. Close comes before Release because it
        // needs a live object.
        if (handler) {
            handler->Close();
            handler->Release();
        }
        ViewerServicesTest::TearDown();
    }
    // Shows the port at an offset: the first pull starts.
    void Show(double offset)
    {
        // The record starts zeroed and its flags name the fields that count, here port and time.
        // The id is dropped, so the context stays on the stack until the test ends, and a second
        // Show puts another on top.
        tagVWCONTROLLER record{};
        record.flags = VWCONTROLLER_PORT | VWCONTROLLER_TIME;
        record.port = &port;
        record.timeOffset = offset;
        ULONG id = 0;
        ASSERT_EQ(handler->PushContext(&record, &id), S_OK);
        // The pull starts while the framework is pumped; after this, `service.starts` holds its
        // time.
        framework.Pump();
    }
    void FinishPull()
    {
        // Finish ends the pull in the service, and the pump then lets the handler take the result
        // and start a deferred pull if one waits.
        service.Finish();
        framework.Pump();
    }
    bool Running(HANDLE timer) const { return running.count(timer) != 0; }
    // A running timer runs out.
    void Expire(HANDLE timer)
    {
        ASSERT_TRUE(Running(timer));
        // Taken out before Notify, because the handler may start the same timer again while it
        // handles the notice; erasing afterwards would lose that restart.
        running.erase(timer);
        handler->Notify(static_cast<void*>(timer));
        framework.Pump();
    }

    // Handles of the timers the handler has started and not yet stopped.
    std::set<HANDLE> running;

    Framework framework;
    PullService service;
    Clock clock;
    OutputPort port;
    CKQViewerHandler* handler = nullptr;
};

TEST_F(ViewerUpdates, TheFrameAtTheClocksTimePlusTheOffsetIsPulledAndShown)
{
    // Clock 2.0 plus context offset 0.4 must give one pull at 2.4.
    clock.seconds = 2.0;
    Show(0.4); // ten frames of 25 per second
    ASSERT_EQ(service.starts.size(), 1u);
    EXPECT_DOUBLE_EQ(service.starts[0], 2.4);
    EXPECT_TRUE(handler->GetRequestFlags() & VWUPDATE_PULLING);
    FinishPull();
    EXPECT_FALSE(handler->GetRequestFlags() & VWUPDATE_PULLING);
    ComPtr<IKQImage> shown;
    // The finished pull leaves its image in the handler's cache; the size 64 by 36 identifies it
    // as the service's picture.
    ASSERT_EQ(handler->GetCache()->GetImage(MFIF_RGBA_RAW_32, IID_IKQImage, shown.put_void(), nullptr, 0), S_OK);
    LONG width = 0, height = 0;
    shown->GetSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 36);
}

TEST_F(ViewerUpdates, RequestsDuringAPullGiveExactlyOneFurtherPull)
{
    Show(0);
    ASSERT_EQ(service.starts.size(), 1u);
    // Two requests with different flags arrive during the first pull. They merge: the count goes
    // from 1 to 2 when that pull ends, and stays at 2 when the second one ends.
    EXPECT_EQ(handler->RequestUpdate(VWUPDATE_INPUT), S_OK);
    EXPECT_EQ(handler->RequestUpdate(VWUPDATE_VIEW), S_OK);
    framework.Pump();
    EXPECT_EQ(service.starts.size(), 1u); // nothing interrupts the running pull
    FinishPull();
    EXPECT_EQ(service.starts.size(), 2u);
    FinishPull();
    EXPECT_EQ(service.starts.size(), 2u);
}

TEST_F(ViewerUpdates, TheRetryTimerStartsTheDeferredPullAndTheFinishedPullCancelsIt)
{
    Show(0);
    // A first pull needs no retry; the timer starts only once a request has to wait behind a
    // running pull.
    EXPECT_FALSE(Running(handler->GetRetryTimer()));
    handler->RequestUpdate(VWUPDATE_INPUT);
    handler->RequestUpdate(VWUPDATE_VIEW);
    ASSERT_TRUE(Running(handler->GetRetryTimer()));
    // FinishPull has not been called since Show, so the second start comes from the timer alone.
    Expire(handler->GetRetryTimer());
    EXPECT_EQ(service.starts.size(), 2u); // the deferred pull
    FinishPull();
    EXPECT_EQ(service.starts.size(), 2u); // and nothing after it
    // A pull that finishes first takes the timer's place.
    handler->RequestUpdate(VWUPDATE_INPUT);
    FinishPull();
    EXPECT_EQ(service.starts.size(), 3u);
    EXPECT_FALSE(Running(handler->GetRetryTimer()));
}

TEST_F(ViewerUpdates, APullThatLastsShowsThePullingIndicatorUntilItEnds)
{
    Show(0);
    // The timer starts with the pull, while the indicator waits for it to run out. A pull that
    // ends sooner shows no indicator.
    ASSERT_TRUE(Running(handler->GetPullingTimer()));
    EXPECT_FALSE(handler->GetPullingUI().IsShown());
    Expire(handler->GetPullingTimer());
    EXPECT_TRUE(handler->GetPullingUI().IsShown());
    FinishPull();
    EXPECT_FALSE(handler->GetPullingUI().IsShown());
    EXPECT_FALSE(Running(handler->GetPullingTimer()));
    // A quiet context never shows it.
    tagVWCONTROLLER quiet{};
    // This context names no port, so the one from Show stays in use underneath and the request
    // below still pulls.
    quiet.flags = VWCONTROLLER_QUIET;
    ULONG id = 0;
    ASSERT_EQ(handler->PushContext(&quiet, &id), S_OK);
    handler->RequestUpdate(VWUPDATE_VIEW);
    framework.Pump();
    // The timer runs in a quiet context too; it is the showing that is held back. Asking directly
    // with ShowPullingState also succeeds without showing anything.
    Expire(handler->GetPullingTimer());
    EXPECT_FALSE(handler->GetPullingUI().IsShown());
    EXPECT_EQ(handler->ShowPullingState(TRUE), S_OK);
    EXPECT_FALSE(handler->GetPullingUI().IsShown());
}

TEST_F(ViewerUpdates, TheClockIsAnsweredOnlyOnceThePictureIsShown)
{
    Show(0);
    FinishPull();
    // Drops what the first pull may have answered, so that the list below holds only answers to
    // this state change.
    clock.readies.clear();
    clock.Enter(VWSYNC_SHOW);
    framework.Pump();
    EXPECT_EQ(service.starts.size(), 2u);
    EXPECT_TRUE(clock.readies.empty()); // the pull still runs
    FinishPull();
    EXPECT_EQ(clock.readies, (std::vector<ULONG>{VWSYNC_SHOW}));
}

TEST_F(ViewerUpdates, InPlaybackTheSecondPaintedFrameAnswersTheClock)
{
    ComPtr<IKQImage> target = Picture();
    // With playback on, the first Render leaves the clock waiting and the second answers it; with
    // playback off, the first Render is enough. Both rounds use the same handler, so each one sets
    // its own playback mode.
    for (bool playback : {true, false}) {
        Show(0);
        FinishPull();
        clock.Enter(VWSYNC_SHOW); // the ready count starts again
        framework.Pump();
        FinishPull();
        handler->SetPlayback(playback ? TRUE : FALSE);
        // Removes the answer to VWSYNC_SHOW from the step above, leaving room for the one to
        // VWSYNC_SHOWN.
        clock.readies.clear();
        clock.Enter(VWSYNC_SHOWN);
        framework.Pump();
        TestSurface surface(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_IMAGE);
        surface.GiveImage(target.get());
        handler->Render(&surface, 255);
        if (playback) {
            EXPECT_TRUE(clock.readies.empty());
            handler->Render(&surface, 255);
        }
        // Exactly one entry: a repeated answer would fail as well as a missing one. The streamed
        // value tells which round failed.
        EXPECT_EQ(clock.readies, (std::vector<ULONG>{VWSYNC_SHOWN})) << playback;
    }
}

TEST_F(ViewerUpdates, WithoutAPictureTheImageLayerFillsTheSurface)
{
    // The target starts at 0x80 throughout, so a 0x10 byte can only come from the fill.
    ComPtr<IKQImage> target = Picture();
    TestSurface surface(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_IMAGE);
    surface.GiveImage(target.get());
    EXPECT_EQ(handler->Render(&surface, 255), S_OK);
    ASSERT_TRUE(surface.m_image);
    BYTE* pixels = nullptr;
    surface.m_image->GetPixels(reinterpret_cast<void**>(&pixels));
    // Checks the first and last pixel, at byte 0 and byte 9212 (9216 - 4), to show that the fill
    // reaches both ends. Alpha must be opaque, unlike the 0x80 of the target.
    for (int i : {0, 64 * 36 * 4 - 4}) {
        EXPECT_EQ(pixels[i], 0x10);
        EXPECT_EQ(pixels[i + 1], 0x10);
        EXPECT_EQ(pixels[i + 2], 0x10);
        EXPECT_EQ(pixels[i + 3], 0xFF);
    }
    // With a picture the surface takes it as it is.
    Show(0);
    FinishPull();
    TestSurface next(64, 36, {{0, 0}, {64, 36}}, VW_SURFACE_IMAGE);
    next.GiveImage(Picture().get());
    EXPECT_EQ(handler->Render(&next, 255), S_OK);
    EXPECT_EQ(next.m_written, 1);
    next.m_image->GetPixels(reinterpret_cast<void**>(&pixels));
    EXPECT_EQ(pixels[0], 0x80);
}

TEST_F(ViewerUpdates, NothingIsPulledWithoutAPortOrAnActiveView)
{
    EXPECT_EQ(handler->RequestUpdate(VWUPDATE_INPUT), S_FALSE); // no input port
    // A request without flags asks for nothing and gets the same S_FALSE.
    EXPECT_EQ(handler->RequestUpdate(0), S_FALSE);
    framework.Pump();
    EXPECT_TRUE(service.starts.empty());
    // The context is still pushed in this state, but it leads to no pull.
    handler->SetViewState(3);
    Show(0);
    EXPECT_TRUE(service.starts.empty());
    ComPtr<IUnknown> none;
    // An empty cache answers S_FALSE, which is a success code: callers must test for S_OK before
    // they use the image.
    EXPECT_EQ(handler->GetCache()->GetImage(GUID_NULL, IID_IKQImage, none.put_void(), nullptr, 0), S_FALSE);
}

TEST_F(ViewerUpdates, WhileAnotherDisplayShowsTheViewTheCacheIsPulledOnRequest)
{
    Show(0);
    FinishPull();
    const GUID other = VWDISPLAY_DIB;
    handler->SetPreferredDisplay(&other);
    GUID shown = GUID_NULL;
    handler->GetPreferredDisplay(&shown);
    ASSERT_EQ(shown, VWDISPLAY_DIB);
    ComPtr<IKQImageCache> cache;
    ASSERT_EQ(handler->GetImageSource(IID_IKQImageCache, cache.put_void(), 0), S_OK);
    EXPECT_EQ(service.starts.size(), 1u); // not asked to bring it up to date
    // GetImageSource has to return an up-to-date cache, and the framework is not pumped meanwhile,
    // so the pull must complete inside the call.
    service.finishAtOnce = true;
    service.picture = Picture();
    BYTE* pixels = nullptr;
    service.picture->GetPixels(reinterpret_cast<void**>(&pixels));
    // One changed byte tells the second picture from the first, whose bytes are all 0x80.
    pixels[0] = 0x40;
    handler->RequestUpdate(VWUPDATE_VIEW); // pending, and not pulled while another display shows
    ASSERT_EQ(handler->GetImageSource(IID_IKQImageCache, cache.put_void(), 1), S_OK);
    EXPECT_EQ(service.starts.size(), 2u);
    // Zero means that the pull cleared the pending view request as well as its own running mark.
    EXPECT_EQ(handler->GetRequestFlags(), 0u);
    ComPtr<IKQImage> held;
    ASSERT_EQ(cache->GetImage(MFIF_RGBA_RAW_32, IID_IKQImage, held.put_void(), nullptr, 0), S_OK);
    held->GetPixels(reinterpret_cast<void**>(&pixels));
    EXPECT_EQ(pixels[0], 0x40);
}

TEST_F(ViewerUpdates, ASwitchOfTheInteractivityPullsAgain)
{
    Show(0);
    FinishPull();
    VARIANT on;
    VariantInit(&on);
    // A VT_I4 variant owns no memory, so it can be passed twice and needs no VariantClear.
    on.vt = VT_I4;
    on.lVal = 1;
    ASSERT_EQ(handler->Notify(L"KQ Video Interactivity Flag", 1, &on), S_OK);
    framework.Pump();
    EXPECT_EQ(service.starts.size(), 2u);
    FinishPull();
    ASSERT_EQ(handler->Notify(L"KQ Video Interactivity Flag", 1, &on), S_OK); // no change
    framework.Pump();
    EXPECT_EQ(service.starts.size(), 2u);
}

TEST_F(ViewerUpdates, APullCutShortWhileTheSystemIsIdleIsAskedForAgain)
{
    Show(0);
    // Set while the pull from Show is still running, so that this pull is the one that ends
    // interrupted and without a picture.
    service.answer = KQ_E_GRAPH_INTERRUPTED;
    service.picture = nullptr;
    FinishPull();
    EXPECT_EQ(service.starts.size(), 2u); // not busy: requested again at once
}

// The graph tells the handler what changed: a change at the shown time pulls
// again, one elsewhere or of another kind does not, and a deactivated port
// leaves the contexts that showed it.
class ViewerGraphNotices : public ViewerUpdates {
protected:
    // Like Show, but with a port that can send notices, and with the pull finished. The offset
    // stays zero from the initialiser. Later tests count from one start on an idle handler.
    void ShowGraph()
    {
        tagVWCONTROLLER record{};
        record.flags = VWCONTROLLER_PORT | VWCONTROLLER_TIME;
        record.port = &graph;
        ULONG id = 0;
        ASSERT_EQ(handler->PushContext(&record, &id), S_OK);
        framework.Pump();
        FinishPull();
        ASSERT_EQ(service.starts.size(), 1u);
    }
    NotifyingPort graph;
};

TEST_F(ViewerGraphNotices, AChangeAtTheShownTimePullsAgain)
{
    clock.seconds = 2.0;
    ShowGraph();
    // Showing the port made the handler connect to it once.
    ASSERT_EQ(graph.sinks.size(), 1u);
    graph.Tell(KQNOTIFY_DIRTY, 3.0, 4.0); // elsewhere
    graph.Tell(GUID_NULL, 0.0, 10.0);     // of no kind the picture depends on
    framework.Pump();
    EXPECT_EQ(service.starts.size(), 1u);
    // The shown time 2.0 lies within 1.5 to 2.5, so this one pulls. Of the two before it, the
    // first missed the time (3.0 to 4.0) and the second covered it but had the wrong kind.
    graph.Tell(KQNOTIFY_Change, 1.5, 2.5);
    framework.Pump();
    EXPECT_EQ(service.starts.size(), 2u);
    FinishPull();
    // The range begins exactly at the shown time 2.0, so its start counts as inside. The last
    // argument makes the otherwise ignored GUID_NULL kind count.
    graph.Tell(GUID_NULL, 2.0, 2.04, 0x8); // any kind that says so
    framework.Pump();
    EXPECT_EQ(service.starts.size(), 3u);
}

TEST_F(ViewerGraphNotices, ADeactivatedPortLeavesTheContextsThatShowIt)
{
    ShowGraph();
    // The effect is checked without a pump: the port must be gone by the time Tell returns.
    graph.Tell(KQNOTIFY_MEDeactivated, 0.0, 0.0);
    EXPECT_EQ(handler->GetInputPort(), nullptr);
    EXPECT_TRUE(graph.sinks.empty()); // disconnected with the port
    tagVWCONTROLLER current{};
    ASSERT_EQ(handler->GetView(&current), S_OK);
    EXPECT_EQ(current.port, nullptr);
    IKQNotify* face = nullptr;
    ASSERT_EQ(handler->QueryInterface(IID_IKQNotify, reinterpret_cast<void**>(&face)), S_OK);
    // A notice without content is refused with E_POINTER, even from a port that is no longer
    // connected.
    EXPECT_EQ(face->Notify(&graph, nullptr), E_POINTER);
    face->Release();
}

TEST_F(ViewerUpdates, TheIndicatorsAndTheMaterialInformationSitOnTheViewer)
{
    EXPECT_NE(handler->GetPullingUI().GetLayer(), nullptr);
    EXPECT_NE(handler->GetScaledUI().GetIndicator(), nullptr);
    EXPECT_EQ(handler->GetMaterialInfoState(), 0u);
    EXPECT_EQ(handler->SetMaterialInfo(VWMATERIAL_LEFT_TEETH | VWMATERIAL_CLIP_MARKER, TRUE, 0, 0, 0), S_OK);
    EXPECT_EQ(handler->GetMaterialInfoState(), VWMATERIAL_LEFT_TEETH | VWMATERIAL_CLIP_MARKER);
    // No port is set here, so the call alone raises both the indicator and the pulling flag.
    EXPECT_EQ(handler->ShowPullingState(TRUE), S_OK);
    EXPECT_TRUE(handler->GetPullingUI().IsShown());
    EXPECT_TRUE(handler->GetRequestFlags() & VWUPDATE_PULLING);
    EXPECT_EQ(handler->ShowPullingState(FALSE), S_OK);
    EXPECT_FALSE(handler->GetPullingUI().IsShown());
    // A quiet context ignores material-information requests.
    tagVWCONTROLLER quiet{};
    quiet.flags = VWCONTROLLER_QUIET;
    ULONG id = 0;
    ASSERT_EQ(handler->PushContext(&quiet, &id), S_OK);
    // S_FALSE, and the flags set earlier stay as they were, although the call asked for none.
    EXPECT_EQ(handler->SetMaterialInfo(0, TRUE, 0, 0, 0), S_FALSE);
    EXPECT_EQ(handler->GetMaterialInfoState(), VWMATERIAL_LEFT_TEETH | VWMATERIAL_CLIP_MARKER);
    // TearDown calls Close again, so closing twice has to be harmless.
    handler->Close();
    EXPECT_EQ(handler->GetPullingUI().GetLayer(), nullptr);
    EXPECT_EQ(handler->GetMaterialInfoState(), 1u); // no overlay left
}

// The handler as a view its host places in one of its widgets.
class ViewerInAWindow : public ViewerUpdates {
protected:
    void SetUp() override
    {
        // Qt reads the platform name when the application object is made, so it is set first; the
        // tests then need no screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static instead of locals of SetUp.
        static int argc = 1;
        static char name[] = "glaver_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        parent = std::make_unique<QWidget>();
        parent->resize(64, 36);
        // A project whose frame is the pulled picture.
        content = new tovaline_test::StandInContent;
        KQContentSetContent(content);
        // A 64 by 36 frame at factor 1 equals the pulled picture and the parent widget, so one
        // picture pixel falls on one window pixel.
        content->Set(L"Project Frame World Size (X)", 64.0);
        content->Set(L"Project Frame World Size (Y)", 36.0);
        content->Set(L"Project Working W2F Factor (X)", 1.0);
        content->Set(L"Project Working W2F Factor (Y)", 1.0);
        // Comes last because it calls MakeView, which needs the parent widget made above.
        ViewerUpdates::SetUp();
    }
    void MakeView() override
    {
        // Goes through IKQView, as a host would, instead of calling the handler's own Create and
        // SetViewState.
        ASSERT_EQ(handler->QueryInterface(IID_IKQView, view.put_void()), S_OK);
        ASSERT_EQ(view->Create(KQCtlWindowFromWidget(parent.get()), 0), S_OK);
        ASSERT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    }
    void TearDown() override
    {
        // The view reference goes first, then the base closes the handler while parent and content
        // still exist. The content is unset before it is released, and the widget goes before the
        // application, as Qt requires.
        view = nullptr;
        ViewerUpdates::TearDown();
        KQContentSetContent(nullptr);
        content->Release();
        parent.reset();
        app.reset();
    }
    // The window's pixel at (x, y) as 0xRRGGBB.
    QRgb Shown(int x, int y)
    {
        CViewerWnd* window = handler->GetViewerWindow();
        // ASSERT_NE would not compile in a function that returns a value, hence the check and the
        // early return of 0.
        EXPECT_NE(window, nullptr);
        if (!window)
            return 0;
        const QImage image = window->grab().toImage();
        // The mask removes the alpha byte, so an opaque 0xFF101010 compares equal to 0x101010.
        return image.pixel(x, y) & 0xFFFFFF;
    }
    CKQViewer* Viewer()
    {
        ComPtr<IUnknown> object;
        // Without a window `object` stays empty and the result is null, which a test below relies
        // on after Destroy.
        handler->GetWindowObject(object.put());
        ComPtr<IViewer> viewer;
        if (object)
            object->QueryInterface(IID_IViewer, viewer.put_void());
        return static_cast<CKQViewer*>(viewer.get()); // the handler keeps it alive
    }

    std::unique_ptr<QApplication> app;
    std::unique_ptr<QWidget> parent;
    tovaline_test::StandInContent* content = nullptr;
    ComPtr<IKQView> view;
};

TEST_F(ViewerInAWindow, TheViewFillsItsParentAndShowsThePulledFrame)
{
    parent->show();
    QApplication::processEvents();
    CViewerWnd* window = handler->GetViewerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), parent.get());
    EXPECT_EQ(window->geometry(), parent->rect());
    EXPECT_EQ(window->GetViewer(), Viewer());
    // The viewer's frame on the window: the project frame, pixel for pixel.
    Viewer()->SetFrameSize({64, 36}, {64, 36});
    Viewer()->SetSquarePixels(true);
    Viewer()->UpdateViewTransform(FALSE);
    Viewer()->ResetPan();
    EXPECT_EQ(Shown(32, 18), 0x101010u); // nothing pulled yet: the empty fill
    Show(0);
    FinishPull();
    // The middle and a point near the corner both show the picture, so it covers the window and
    // not just its centre.
    EXPECT_EQ(Shown(32, 18), 0x808080u);
    EXPECT_EQ(Shown(2, 2), 0x808080u);
}

TEST_F(ViewerInAWindow, ActivateSetsTheViewStateAndDestroyClosesTheWindow)
{
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_TRUE(Viewer()->IsActive());
    EXPECT_EQ(view->Activate(KQVIEW_HIDDEN), S_OK);
    EXPECT_FALSE(Viewer()->IsActive());
    EXPECT_EQ(view->Reserved6(0, 0), E_NOTIMPL);
    EXPECT_EQ(view->Reserved7(0, 0), E_NOTIMPL);
    // A second Create keeps the one window.
    EXPECT_EQ(view->Create(KQCtlWindowFromWidget(parent.get()), 0), S_OK);
    EXPECT_EQ(parent->findChildren<CViewerWnd*>().size(), 1);
    EXPECT_EQ(view->Destroy(), S_OK);
    EXPECT_EQ(handler->GetViewerWindow(), nullptr);
    // The child is gone from the parent directly after Destroy, with no event processing in
    // between.
    EXPECT_TRUE(parent->findChildren<CViewerWnd*>().isEmpty());
    EXPECT_EQ(Viewer(), nullptr);
}

TEST_F(ViewerInAWindow, WithoutAParentWidgetNoViewIsMade)
{
    ComPtr<IKQView> other;
    auto* fresh = new CKQViewerHandler;
    ASSERT_EQ(fresh->QueryInterface(IID_IKQView, other.put_void()), S_OK);
    EXPECT_EQ(other->Create(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(fresh->GetViewerWindow(), nullptr);
    ComPtr<IUnknown> viewer;
    fresh->GetWindowObject(viewer.put());
    EXPECT_EQ(viewer.get(), nullptr);
    // The view reference is dropped first, so that the Release below gives back the one left from
    // `new`.
    other = nullptr;
    fresh->Release();
}
