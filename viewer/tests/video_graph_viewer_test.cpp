// The video-graph viewer: pulls only while seen, one pull half a second after
// a run of time changes (on a stepped clock), its automation, the fill of an
// empty region, and graph notifications from other threads.
#include "graph_doubles.h"
#include "test_surface.h"

#include <glaver/video_graph_viewer.h>
#include <glaver/viewer_wnd.h>

#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/threads.h>
#include <platform/variant.h>
#include <tovaline_testing/offscreen_app.h>

#include <gtest/gtest.h>

#include <thread>

using glaver_test::Framework;
using glaver_test::PullService;
using platform::ComPtr;

namespace video_graph_test {

// An output port that takes notification sinks and answers requests.
class Port final : public IKQMediaPort, public IKQRequestData {
public:
    // Clears the output first, so a refused interface leaves null behind. It writes through the
    // pointer before looking at the identifier, so callers must pass a valid one.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // IUnknown is answered through the IKQMediaPort base and not through IKQRequestData,
        // because COM tells objects apart by their IUnknown pointer. The automation test compares
        // the Output property with exactly this cast.
        if (riid == IID_IUnknown || riid == IID_IKQMediaPort)
            *out = static_cast<IKQMediaPort*>(this);
        else if (riid == IID_IKQRequestData)
            *out = static_cast<IKQRequestData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Only counts. The port is a member of the fixture and is destroyed with it, so reaching zero
    // must not delete anything.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetInfo(tagKQMEDIAPORTINFO*) override { return E_NOTIMPL; }
    // The comma expression nulls the output and then yields E_NOINTERFACE.
    STDMETHODIMP GetNode(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    // Counts the call and keeps no reference to the sink. The tests read this count to see whether
    // setting the same port again connects a second time.
    STDMETHODIMP Connect(IUnknown*, ULONG) override { return ++connects, S_OK; }
    STDMETHODIMP Disconnect(IUnknown*) override { return ++disconnects, S_OK; }
    STDMETHODIMP EnumConnections(IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetUserName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPortFlags(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return E_NOTIMPL; }
    // Starts at 1 for the fixture's own hold.
    std::atomic<ULONG> refs{1};
    int connects = 0;
    int disconnects = 0;
};

} // namespace video_graph_test

using GraphPort = video_graph_test::Port;

// Joins a real viewer and window to a stepped clock and to doubles for the framework and the pull
// service. The window is created but not shown, so a test starts with a hidden viewer and calls
// show() when it wants pulls. The tests play the dispatcher themselves by calling Notify with the
// viewer's timer or event handle.
class VideoGraphViewer : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitMainThreadId();
        // Ending and starting the generic objects again gives each test a fresh set before the two
        // doubles are registered.
        KQTermGenericObjects();
        KQInitGenericObjects();
        // The registered doubles are members of the fixture, so TearDown ends the generic objects
        // before these members are destroyed.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQFramework, FALSE, static_cast<IKQGeneric*>(&framework)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQImagePuller, FALSE, static_cast<IKQGeneric*>(&service)), S_OK);
        // The picture has the same 64 by 36 size as the frame, the window and the first region.
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_RGBA_RAW_32, 0, service.picture.put_void()), S_OK);
        viewer = new CKQVideoGraphViewer;
        // The lambda reads the member at each call, so assigning to now moves the viewer's time
        // without any sleeping.
        viewer->SetClock([this] { return now; });
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->SetSquarePixels(true);
        window = std::make_unique<CViewerWnd>();
        window->resize(64, 36);
        window->SetViewer(viewer);
        ASSERT_EQ(viewer->InitViewer(), S_OK);
        // The region starts as the whole frame, so a smaller box set later is a real change.
        viewer->SetROI({{0, 0}, {64, 36}});
    }
    void TearDown() override
    {
        // The viewer is terminated and its window destroyed while the fixture still holds its
        // reference. Releasing the viewer first could leave the window with a viewer that is gone.
        viewer->TermViewer();
        window.reset();
        viewer->Release();
        KQTermGenericObjects();
        OffscreenApplicationTest::TearDown();
    }
    // What the dispatcher does when the timer expires.
    void TimerFires() { viewer->Notify(static_cast<void*>(viewer->GetTimer())); }

    Framework framework;
    PullService service;
    GraphPort port;
    // The viewer's clock, in seconds.
    double now = 0;
    // Holds the reference that came from new; TearDown gives it back.
    CKQVideoGraphViewer* viewer = nullptr;
    std::unique_ptr<CViewerWnd> window;
};

// Each change restarts the wait, so ten quick changes cost one pull, and that pull is for the last
// time set.
TEST_F(VideoGraphViewer, ARunOfTimeChangesPullsOnceHalfASecondAfterTheLast)
{
    window->show();
    ASSERT_EQ(viewer->SetOutputPort(static_cast<IKQMediaPort*>(&port)), S_OK);
    EXPECT_EQ(port.connects, 1);
    // The changes come 0.03 s apart. The last one, with i = 9, happens at 0.27 and asks for time
    // 10.0.
    for (int i = 0; i < 10; ++i) {
        now = i * 0.03;
        viewer->SetTime(1.0 + i);
    }
    // Only 0.03 s have passed since the last change, though 0.3 s have passed since the first.
    now = 0.3;
    TimerFires();
    EXPECT_TRUE(service.starts.empty()); // the wait after the last change is not over
    // Exactly half a second after the last change, so the limit itself already counts as waited.
    now = 0.27 + 0.5;
    TimerFires();
    ASSERT_EQ(service.starts.size(), 1u);
    // The nine earlier times, 1.0 to 9.0, never reach the service.
    EXPECT_DOUBLE_EQ(service.starts[0], 10.0);
    service.Finish();
    framework.Pump(); // the puller takes its result and tells the viewer
    EXPECT_NE(viewer->GetImage(), nullptr);
    EXPECT_EQ(viewer->GetPending(), 0u);
    // The same time again asks for nothing.
    EXPECT_EQ(viewer->SetTime(10.0), S_OK);
    EXPECT_EQ(viewer->GetPending(), 0u);
}

// A change made while hidden is kept as a pending flag without being scheduled, and the first
// painting turns it into a pull.
TEST_F(VideoGraphViewer, AHiddenViewerRecordsButDoesNotPull)
{
    ASSERT_EQ(viewer->SetOutputPort(static_cast<IKQMediaPort*>(&port)), S_OK);
    // S_FALSE tells the caller that the new box was taken but no pull was scheduled.
    EXPECT_EQ(viewer->SetROI({{0, 0}, {32, 18}}), S_FALSE);
    EXPECT_TRUE(viewer->GetPending() & VWGRAPH_REGION);
    EXPECT_FALSE(viewer->GetPending() & VWGRAPH_SCHEDULED);
    // Even when its event wakes it, a hidden viewer must not start a pull.
    viewer->Notify(static_cast<void*>(viewer->GetEvent()));
    EXPECT_TRUE(service.starts.empty());
    // Shown and painted: the pull the region asked for starts.
    window->show();
    TestSurface surface(64, 36, {{0, 0}, {64, 36}});
    surface.GiveDirect(32, 0xFF);
    // The clock still stands at 0 and TimerFires is not called here, so it is the painting that
    // starts the pull.
    viewer->GetImageLayer()->Render(&surface, 255);
    EXPECT_EQ(service.starts.size(), 1u);
}

// No output port is set, so there is nothing to pull and the layer has no image to draw.
TEST_F(VideoGraphViewer, WithoutAnImageTheRegionIsFilledWithBlack)
{
    TestSurface surface(64, 36, {{0, 0}, {64, 36}});
    surface.GiveDirect(32, 0xFF);
    EXPECT_EQ(viewer->GetImageLayer()->Render(&surface, 255), S_OK);
    EXPECT_EQ(surface.m_bits[0], 0);
    // Looking near the end as well shows that the fill covers more than the start of the buffer.
    EXPECT_EQ(surface.m_bits[surface.m_bits.size() - 2], 0);
    EXPECT_EQ(viewer->GetImageLayer()->CanRenderToSurface(nullptr), E_POINTER);
    EXPECT_EQ(viewer->GetImageLayer()->CanRenderToSurface(&surface), S_OK); // a pixel-memory surface
    EXPECT_EQ(viewer->GetImageLayer()->PenEvent(nullptr), S_FALSE);
}

TEST_F(VideoGraphViewer, TimeOutputAndRegionThroughAutomation)
{
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(viewer->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    // This loop checks only that the names resolve; the calls below use the identifier constants.
    for (const wchar_t* name : {L"Time", L"Output", L"SetROI"}) {
        LPOLESTR names = const_cast<LPOLESTR>(name);
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &names, 1, 0, &id), S_OK);
    }
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_R8;
    arg.dblVal = 4.5;
    // Automation hands over the value of a property put as an argument named DISPID_PROPERTYPUT.
    // The parameter block points at arg, so changing arg below is enough to reuse it for the next
    // put.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&arg, &named, 1, 1};
    ASSERT_EQ(dispatch->Invoke(VWDISPID_Time, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(viewer->GetTime(), 4.5);

    // The pointer is borrowed: it is stored without AddRef, so arg must not be passed to
    // VariantClear.
    arg.vt = VT_UNKNOWN;
    arg.punkVal = static_cast<IKQMediaPort*>(&port);
    ASSERT_EQ(dispatch->Invoke(VWDISPID_Output, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
              S_OK);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(dispatch->Invoke(VWDISPID_Output, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_UNKNOWN);
    EXPECT_EQ(result.punkVal, static_cast<IUnknown*>(static_cast<IKQMediaPort*>(&port)));
    // Gives back the reference that came with the returned pointer.
    VariantClear(&result);
    // The same port again changes nothing.
    ASSERT_EQ(dispatch->Invoke(VWDISPID_Output, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(port.connects, 1);
    EXPECT_EQ(port.disconnects, 0);

    // Filled backwards: box[3] holds 8 and box[0] holds 9, which the viewer must read as x 8, y 4,
    // width 16 and height 9.
    VARIANT box[4];
    const double values[4] = {8, 4, 16, 9};
    for (int i = 0; i < 4; ++i) {
        VariantInit(&box[3 - i]); // automation passes the last argument first
        box[3 - i].vt = VT_R8;
        box[3 - i].dblVal = values[i];
    }
    DISPPARAMS call{box, nullptr, 4, 0};
    ASSERT_EQ(dispatch->Invoke(VWDISPID_SetROI, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr), S_OK);
    const tagVWBOX2D roi = viewer->GetROI();
    EXPECT_EQ(roi.pos.x, 8);
    EXPECT_EQ(roi.pos.y, 4);
    EXPECT_EQ(roi.size.cx, 16);
    EXPECT_EQ(roi.size.cy, 9);
}

// Notify may be called from any thread, but the pending flags change only on the viewer's own.
// From the worker it just signals the event.
TEST_F(VideoGraphViewer, ANotificationFromAWorkerOnlyWakesTheViewersThread)
{
    window->show();
    ASSERT_EQ(viewer->SetOutputPort(static_cast<IKQMediaPort*>(&port)), S_OK);
    // Far more than half a second after the port was set at 0, so the timer starts the pull at
    // once.
    now = 10;
    TimerFires();
    service.Finish();
    framework.Pump(); // the puller takes its result and tells the viewer
    ASSERT_EQ(viewer->GetPending(), 0u);
    // A wait of zero takes a signal left over from the pull, so the one found later must come from
    // the worker.
    WaitForSingleObject(viewer->GetEvent(), 0); // nothing left signalled
    tagKQGRAPHNOTIFICATION changed{};
    changed.cbSize = sizeof(changed);
    changed.idNotification = KQNOTIFY_DIRTY;
    std::thread worker([&] { viewer->Notify(nullptr, &changed); });
    // The worker uses changed by reference, and the checks below need its call to be over.
    worker.join();
    EXPECT_EQ(viewer->GetPending(), 0u);
    EXPECT_EQ(WaitForSingleObject(viewer->GetEvent(), 0), WAIT_OBJECT_0);
    // On the viewer's thread the change asks for a pull.
    viewer->Notify(nullptr, &changed);
    EXPECT_TRUE(viewer->GetPending() & VWGRAPH_CHANGED);
}
