// The external monitor against a double of the monitor output: frames paced
// by the frame rate, every layer of the source rendered onto the output's
// image, frames dropped while the output is busy, and a stop while a frame renders.
#include <glaver/external_monitor.h>
#include <glaver/viewer.h>
#include <glaver/viewer_handler.h>

#include <kestral/threads.h>
#include <oskel/oskel.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

// Records what the monitor does with its output and can hold a frame in the middle. GetImage and
// Show signal through one condition variable, so a test thread can wait for the worker to reach a
// certain point instead of sleeping.
class MonitorOutputDouble final
    : public tovaline_test::GenericObjectDouble<IKQMonitorOutput, IID_IKQMonitorOutput> {
public:
    STDMETHODIMP Open(IUnknown*) override
    {
        ++opens;
        return S_OK;
    }
    STDMETHODIMP GetImage(IUnknown** image, LONG) override
    {
        {
            std::unique_lock<std::mutex> hold(lock);
            // Announces the arrival first, then waits. The wait gives up the lock, which lets the
            // test see inGetImage and later clear blockGetImage; with the flag at its default of
            // false it does not block.
            inGetImage = true;
            changed.notify_all();
            changed.wait(hold, [this] { return !blockGetImage; });
        }
        IKQImage* made = nullptr;
        const HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, 8, 4, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&made));
        *image = made;
        return hr;
    }
    STDMETHODIMP Show(IUnknown* image) override
    {
        std::lock_guard<std::mutex> hold(lock);
        platform::ComPtr<IKQImage> shown;
        image->QueryInterface(IID_IKQImage, shown.put_void());
        void* bits = nullptr;
        shown->GetPixels(&bits);
        // One byte is enough, as MonitorGreyLayer sets the bytes of the image to a single level.
        // It is stored before the count goes up, so a test woken by WaitForShows finds it filled
        // in.
        firstByte = static_cast<const BYTE*>(bits)[0];
        ++shows;
        changed.notify_all();
        return S_OK;
    }
    STDMETHODIMP Close() override
    {
        ++closes;
        return S_OK;
    }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    // A nonzero answer means the output is still busy, and the monitor then leaves out Show for
    // that frame.
    STDMETHODIMP_(LONG) Query() override { return busy; }

    // Returns false after ten seconds, so a missing frame fails the test rather than hanging it.
    // The test is for at least count, since further frames may have been shown by the time the
    // waiter wakes.
    bool WaitForShows(int count)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return shows >= count; });
    }

    std::mutex lock;
    std::condition_variable changed;
    int opens = 0, closes = 0, shows = 0;
    LONG busy = 0;
    BYTE firstByte = 0;
    bool blockGetImage = false;
    bool inGetImage = false;
};

// A layer that paints the whole bracket image one grey level.
class MonitorGreyLayer final : public IViewerLayer {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IViewerLayer)
            return E_NOINTERFACE;
        *out = static_cast<IViewerLayer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts but never deletes, because the layer is a member of the fixture and not a heap
    // object.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetRegion(ULONG, IEnumVWBOX2D**) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IViewerSurface* surface, BYTE) override
    {
        tagVWKQIMAGESURFACE request{};
        if (vwSurfaceBeginRenderKQImage(surface, &request) == S_OK) {
            void* bits = nullptr;
            request.image->GetPixels(&bits);
            LONG w = 0, h = 0;
            request.image->GetSize(&w, &h);
            // Four bytes per pixel matches the RGBA image the output double creates; a narrower
            // format would be overrun here.
            std::memset(bits, level, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
            vwSurfaceEndRenderKQImage(surface, &request);
        }
        return S_OK;
    }
    STDMETHODIMP PenEvent(tagVWPENEVENT*) override { return S_FALSE; }
    STDMETHODIMP KeyEvent(tagVWKEYEVENT*) override { return S_FALSE; }
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT*) override { return S_FALSE; }
    STDMETHODIMP DropEvent(tagVWDROPEVENT*) override { return S_FALSE; }
    STDMETHODIMP GenericEvent(tagVWEVENT*) override { return S_FALSE; }
    STDMETHODIMP CanRenderToSurface(const IViewerSurface*) override { return S_OK; }
    std::atomic<ULONG> refs{1};
    BYTE level = 0x5A;
};

struct ExternalMonitor : ::testing::Test {
    ExternalMonitor()
    {
        KQInitMainThreadId();
        // Ending and restarting the registry drops any object an earlier test installed, so a test
        // that skips Install really has no output.
        KQTermGenericObjects();
        KQInitGenericObjects();
        output = new MonitorOutputDouble();
        viewer = new CKQViewer();
        viewer->InsertLayer(0, &layer);
    }
    ~ExternalMonitor() override
    {
        // Stopping comes first so that the worker no longer renders while the layer and viewer are
        // taken down. Some tests have already stopped the monitor or never started it, so Stop
        // must accept that too.
        monitor.Stop();
        viewer->RemoveLayer(&layer);
        viewer->Release();
        KQTermGenericObjects();
        output->Release();
    }
    void Install() { ASSERT_EQ(KQSetGenericObject(CLSID_KQViewerServices, FALSE, static_cast<IKQGeneric*>(output)), S_OK); }

    MonitorOutputDouble* output = nullptr;
    CKQViewer* viewer = nullptr;
    MonitorGreyLayer layer;
    CVWExternalMonitor monitor;
};

TEST(ExternalMonitorPace, NinetyPercentOfAFrameAfterTheLastChange)
{
    // Due times are negative counts of 100 ns, meaning relative to now. A frame at 25 per second
    // lasts 40 ms, and 90 percent of that is 36 ms, or 360000 units. For the one- and two-second
    // frames below, the value passed in comes back unchanged.
    EXPECT_EQ(VWMonitorDueTime(1.0 / 25, -300000), -360000);
    EXPECT_EQ(VWMonitorDueTime(1.001 / 30, -300000), -300000); // 33 ms: 30 of them
    EXPECT_EQ(VWMonitorDueTime(1.0, -300000), -300000);
    EXPECT_EQ(VWMonitorDueTime(2.0, -360000), -360000);
}

TEST_F(ExternalMonitor, WithoutAnOutputItDoesNotStart)
{
    EXPECT_EQ(monitor.Start(nullptr), E_POINTER);
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_EQ(monitor.GetSurfaceType(), VW_SURFACE_IMAGE);
}

TEST_F(ExternalMonitor, EveryLayerOfTheSourceReachesTheOutput)
{
    Install();
    ASSERT_EQ(monitor.Start(nullptr), S_OK);
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_EQ(monitor.Start(nullptr), S_OK); // running: nothing more opens
    EXPECT_EQ(output->opens, 1);
    monitor.SetSource(viewer);
    // The worker renders once the paced timer fires.
    monitor.RequestFrame();
    ASSERT_TRUE(output->WaitForShows(1));
    EXPECT_EQ(output->firstByte, 0x5A);
    // While the output is busy a frame is rendered but not shown.
    output->busy = 1;
    const int shows = output->shows;
    // Called directly on the test's thread, so the frame is finished when it returns and the count
    // can be compared without waiting. A dropped frame still counts as success.
    EXPECT_EQ(monitor.RenderFrame(), S_OK);
    EXPECT_EQ(output->shows, shows);
    EXPECT_EQ(monitor.Stop(), S_OK);
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_EQ(output->closes, 1);
}

TEST_F(ExternalMonitor, StopReturnsWhileAFrameRenders)
{
    Install();
    ASSERT_EQ(monitor.Start(nullptr), S_OK);
    monitor.SetSource(viewer);
    {
        // The gate is closed before the frame is requested; otherwise the worker could pass
        // GetImage before the test is ready to hold it there.
        std::lock_guard<std::mutex> hold(output->lock);
        output->blockGetImage = true;
        output->inGetImage = false;
    }
    monitor.RequestFrame();
    {
        std::unique_lock<std::mutex> hold(output->lock);
        ASSERT_TRUE(output->changed.wait_for(hold, std::chrono::seconds(10), [&] { return output->inGetImage; }));
    }
    // The worker holds the monitor's lock in the middle of its frame.
    auto stopped = std::async(std::launch::async, [&] { return monitor.Stop(); });
    {
        std::lock_guard<std::mutex> hold(output->lock);
        output->blockGetImage = false;
        output->changed.notify_all();
    }
    // The wait has a limit and comes before get(), which would otherwise block without end if Stop
    // never returned.
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), S_OK);
    EXPECT_FALSE(monitor.IsRunning());
}
