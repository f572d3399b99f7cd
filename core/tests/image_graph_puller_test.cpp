/*
 * Checks how CKQImageGraphPuller turns a port of a graph into a pull request and delivers the
 * resulting image, using in-memory doubles for everything around it. Execute reaches the project
 * values through the port and its node, and the double service records the request, signals its
 * event and hands out a rendered object. A synchronous pull ends inside Execute. An asynchronous
 * one also needs the framework double, which watches the event on its own thread, and a running Qt
 * event loop to bring the notification back to the main thread.
 */
#include "generic_objects_fixture.h"

#include <corbel/image_graph_puller.h>
#include <corbel/node_queries.h>
#include <corbel/time_window.h>

#include <kestral/image_ids.h>
#include <kestral/threads.h>
#include <platform/sync.h>
#include <tovaline_testing/content_stand_in.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using corbel_test::FakeGeneric;
using tovaline_test::OwnedDouble;
using tovaline_test::StandInContent;

// ---- The graph: one node holding the project, one output port -----------------------

class Node final : public OwnedDouble<IKQContentProvider, IKQTimeSpan> {
public:
    // The content is held without a reference, so it has to outlive the node; the fixture's
    // TearDown releases them in that order.
    explicit Node(IKQContent* content) : m_content(content) {}
    // The node offers neither IKQMediaPort nor IKQRequestData. The failure test relies on this
    // when it passes the node itself as the object to pull from.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQContentProvider)
            *out = static_cast<IKQContentProvider*>(this);
        else if (iid == IID_IKQTimeSpan)
            *out = static_cast<IKQTimeSpan*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Passes the request on to the project content, which is how project values are reached from a
    // port by way of its node.
    STDMETHODIMP GetContent(REFIID iid, void** out) override { return m_content->QueryInterface(iid, out); }
    // One second is 25 frames at the fixture's PAL rate, the amount KQPULL_ADD_NODE_START is
    // expected to add.
    STDMETHODIMP GetStart(double* start) override
    {
        *start = 1.0;
        return S_OK;
    }
    STDMETHODIMP SetStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(double* d) override
    {
        *d = 10.0;
        return S_OK;
    }
    STDMETHODIMP SetDuration(double) override { return E_NOTIMPL; }

private:
    IKQContent* m_content;
};

class Port final : public OwnedDouble<IKQMediaPort, IKQRequestData> {
public:
    // Keeps a plain pointer to the node, which therefore has to be released after the port.
    explicit Port(Node* node) : m_node(node) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQMediaPort)
            *out = static_cast<IKQMediaPort*>(this);
        else if (iid == IID_IKQRequestData)
            *out = static_cast<IKQRequestData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetInfo(tagKQMEDIAPORTINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNode(REFIID iid, void** out) override { return m_node->QueryInterface(iid, out); }
    STDMETHODIMP Connect(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumConnections(IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetUserName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPortFlags(ULONG) override { return E_NOTIMPL; }
    // The double service never asks the port for data. It only records the pointer, so this can
    // stay unimplemented.
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return E_NOTIMPL; }

private:
    Node* m_node;
};

// ---- What the service hands back: real-time data that renders into an image --------

#define KQ_RESERVED(n)                                                                                                 \
    STDMETHODIMP Reserved##n() override                                                                                \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// Plays the data, its render controller and the finished image in one object, so a test can
// recognise the delivered image by its address.
class Rendered final : public OwnedDouble<IKQRTData, IKQRenderController> {
public:
    // For IID_IKQImage the caller gets the data interface under another name. That works only
    // while the pointer is compared and reference-counted; no image method may be called through
    // it.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IKQRTData)
            *out = static_cast<IKQRTData*>(this);
        else if (iid == IID_IKQRenderController)
            *out = static_cast<IKQRenderController*>(this);
        else if (iid == IID_IKQImage) // the image this data renders to
            *out = static_cast<IKQRTData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Rendering is nothing more than a query on the same object, so the image carries the address
    // of the data it came from.
    STDMETHODIMP GetData(IUnknown*, REFIID iid, void** out) override { return QueryInterface(iid, out); }
    STDMETHODIMP SetExpression(IUnknown*) override { return E_NOTIMPL; }
    KQ_RESERVED(2)
    KQ_RESERVED(3)
    KQ_RESERVED(4)
    STDMETHODIMP SetImage(IUnknown*) override { return E_NOTIMPL; }
    KQ_RESERVED(6)
    KQ_RESERVED(7)
    KQ_RESERVED(8)
    STDMETHODIMP SetOffset(LONG, LONG) override { return E_NOTIMPL; }
    KQ_RESERVED(10)
    KQ_RESERVED(11)
    KQ_RESERVED(12)
    STDMETHODIMP SetFrame(LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetFilledAlpha(LONG* filled) override
    {
        *filled = 1;
        return S_OK;
    }
    STDMETHODIMP SetFilledAlpha(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPremultAlpha(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPremultAlpha(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetRes(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRes(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPos(float*, float*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPos(float, float) override { return E_NOTIMPL; }
    STDMETHODIMP GetSize(float*, float*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(float, float) override { return E_NOTIMPL; }
    KQ_RESERVED(24)
    KQ_RESERVED(25)
    KQ_RESERVED(26)
    STDMETHODIMP SetFieldDominance(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetFormat(GUID* format) override
    {
        *format = m_format;
        return S_OK;
    }
    STDMETHODIMP SetFormat(REFGUID format) override
    {
        // Remembers the format so that a test can check that the pixel format asked of Execute
        // reached the render controller.
        m_format = format;
        return S_OK;
    }
    GUID m_format = GUID_NULL;
};

#undef KQ_RESERVED

// ---- The host's puller service and framework ------------------------------------------

class PullerService final : public FakeGeneric<IKQImagePuller, IID_IKQImagePuller> {
public:
    STDMETHODIMP StartPull(tagKQIMAGEPULLREQUEST* request, ULONG* cookie) override
    {
        // Keeps a shallow copy for the test to inspect. The pointers inside it are compared, not
        // followed.
        requests.push_back(*request);
        *cookie = ++last;
        // The event is set before StartPull returns, so a synchronous caller finds it signalled as
        // soon as it waits. With answers off it stays unset and the pull remains open.
        if (answers)
            SetEvent(request->hEvent);
        return S_OK;
    }
    STDMETHODIMP GetPullResult(ULONG cookie, REFIID, IUnknown** out, ULONG) override
    {
        *out = nullptr;
        // Only the newest cookie has a result; asking for an earlier pull is an error.
        if (!answers || cookie != last)
            return E_INVALIDARG;
        if (SUCCEEDED(result)) {
            *out = static_cast<IKQRTData*>(rendered);
            // The caller receives a reference of its own, while the service keeps the one it was
            // created with until its destructor.
            rendered->AddRef();
        }
        return result;
    }
    STDMETHODIMP CancelPull(ULONG cookie) override
    {
        // Only records the cookie, which lets tests check which pull was cancelled. Cookies count
        // up from 1 in the order of the StartPull calls.
        cancelled.push_back(cookie);
        return S_OK;
    }

    bool answers = true;
    HRESULT result = S_OK;
    Rendered* rendered = new Rendered();
    ULONG last = 0;
    std::vector<tagKQIMAGEPULLREQUEST> requests;
    std::vector<ULONG> cancelled;

    ~PullerService() override { rendered->Release(); }
};

// Watches the registered event on a thread of its own and calls the sink on
// the thread that runs the Qt event loop, as the host's framework does.
class Framework final : public FakeGeneric<corbel_host::IKqFramework, corbel_host::IID_IKqFramework> {
public:
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP SetHandleNotifySink(HANDLE handle, IUnknown* sink) override
    {
        // The previous watcher has to be joined first, because assigning to a std::thread that is
        // still joinable ends the process. A null sink only stops watching and is not counted as a
        // registration.
        Stop();
        if (!sink)
            return S_OK;
        ++registrations;
        // Stop has just set this flag, so it must be cleared before the new thread starts or the
        // loop would end at once.
        m_stop = false;
        m_watcher = std::thread([this, handle, sink] {
            while (!m_stop) {
                // Waiting in steps of 5 ms lets the loop notice m_stop. An endless wait on an
                // event that is never set would block the join in Stop.
                if (WaitForSingleObject(handle, 5) == WAIT_OBJECT_0) {
                    // Queues the call to the thread that owns the application object, so Notify
                    // runs from its event loop and not on the watcher. The sink is captured
                    // without a reference and has to stay alive until the call has run.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [sink] {
                            corbel_host::IKQNTEventNotifySync* notify = nullptr;
                            sink->QueryInterface(corbel_host::IID_IKQNTEventNotifySync,
                                                 reinterpret_cast<void**>(&notify));
                            notify->Notify(nullptr);
                            notify->Release();
                        },
                        Qt::QueuedConnection);
                    // One signal gives one notification; a further pull needs a new registration.
                    return;
                }
            }
        });
        return S_OK;
    }
    void Stop()
    {
        // The flag comes before the join, since the watcher may be waiting on an event nobody will
        // set. A thread that has already finished still has to be joined.
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
    }
    ~Framework() override { Stop(); }
    int registrations = 0;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

class RecordingPuller : public CKQImageGraphPuller {
public:
    struct Pulled {
        HRESULT result;
        IUnknown* image;
        bool onMainThread;
    };
    std::vector<Pulled> pulled;

protected:
    void OnPulledImage(HRESULT result, IUnknown* image) override
    {
        // The image pointer is stored without a reference, so tests may compare it but not use it.
        // The thread is noted at the time of the call, as it cannot be found out later.
        pulled.push_back({result, image, KQIsMainThread() != FALSE});
    }
};

class ImageGraphPullerTest : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        // Makes the test's thread the main thread, which the thread check in Execute and the
        // onMainThread flag both depend on.
        KQInitMainThreadId();
        content = new StandInContent();
        // With factors of 1920 and a frame of 1.0 x 0.8 world units, the working raster is about
        // 1920 x 1536 pixels before snapping.
        content->Set(L"Project Working W2F Factor (X)", 1920.0);
        content->Set(L"Project Working W2F Factor (Y)", 1920.0);
        content->Set(L"Project Frame World Size (X)", 1.0);
        content->Set(L"Project Frame World Size (Y)", 0.8);
        content->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        node = new Node(content);
        port = new Port(node);
    }
    void TearDown() override
    {
        // The registered objects go first, then the fixture's own references. Port, node and
        // content follow in that order because each holds a plain pointer to the next.
        KQTermGenericObjects();
        port->Release();
        node->Release();
        content->Release();
        if (service)
            service->Release();
        GenericObjectsTest::TearDown();
    }
    void InstallService()
    {
        service = new PullerService();
        // The fixture keeps its own reference next to the registered one, so the recorded requests
        // stay readable until TearDown.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQImagePuller, FALSE, static_cast<IKQGeneric*>(service)), S_OK);
    }
    IUnknown* Object() { return static_cast<IKQMediaPort*>(port); }

    StandInContent* content = nullptr;
    Node* node = nullptr;
    Port* port = nullptr;
    PullerService* service = nullptr;
};

TEST_F(ImageGraphPullerTest, WithoutTheServiceNothingIsPulled)
{
    RecordingPuller puller;
    EXPECT_EQ(puller.Execute(Object(), 0, 1.0, KQPULL_SYNCHRONOUS, 0, 0, MFIF_RGBA_RAW_32), E_FAIL);
    EXPECT_FALSE(puller.IsPulling());
    // With no pull running, a stray notification and an interrupt must both pass without reaching
    // OnPulledImage.
    EXPECT_EQ(puller.Notify(nullptr), S_OK);
    puller.Interrupt();
    EXPECT_TRUE(puller.pulled.empty());
}

TEST_F(ImageGraphPullerTest, ASynchronousPullRequestsOneFrameAndGetsTheConvertedImage)
{
    InstallService();
    RecordingPuller puller;
    ASSERT_EQ(puller.Execute(Object(), 0, 2.4, KQPULL_SYNCHRONOUS, 720, 576, MFIF_RGBA_RAW_32_VIDEO), S_OK);
    ASSERT_EQ(service->requests.size(), 1u);
    const tagKQIMAGEPULLREQUEST& r = service->requests[0];
    // 2.4 seconds at 25 frames a second is frame 60, and the request covers just that one frame,
    // from 60 to 61. Multiplying the seconds by 25 turns the span back into frames.
    EXPECT_NEAR(r.param.tsSpan.start.seconds * 25.0, 60.0, 1e-9);
    EXPECT_NEAR(r.param.tsSpan.stop.seconds * 25.0, 61.0, 1e-9);
    EXPECT_EQ(r.param.lRasterWidth, 720);
    EXPECT_EQ(r.param.lRasterHeight, 576);
    EXPECT_FLOAT_EQ(r.param.fWorldWidth, 1.0f);
    EXPECT_EQ(r.param.dwImageFlags, 8u);
    EXPECT_EQ(r.dwFlags, 0u); // synchronous: no 0x2
    EXPECT_EQ(r.idFinalFormat, MFIF_RGBA_RAW_32_VIDEO);
    // The source is the port's IKQRequestData side, although Execute was given its IKQMediaPort
    // pointer. With two bases these are different addresses, so the cast has to name the right
    // one.
    EXPECT_EQ(r.pSource, static_cast<IUnknown*>(static_cast<IKQRequestData*>(port)));
    ASSERT_EQ(puller.pulled.size(), 1u);
    EXPECT_EQ(puller.pulled[0].result, S_OK);
    EXPECT_EQ(puller.pulled[0].image, static_cast<IUnknown*>(static_cast<IKQRTData*>(service->rendered)));
    EXPECT_EQ(service->rendered->m_format, MFIF_RGBA_RAW_32_VIDEO); // rendered in the asked format
    EXPECT_FALSE(puller.IsPulling());

    // Frames, the node's start and the working factors.
    ASSERT_EQ(puller.Execute(Object(), 0, 2.4,
                             KQPULL_SYNCHRONOUS | KQPULL_TIME_IN_FRAMES | KQPULL_ADD_NODE_START |
                                 KQPULL_WORKING_FACTORS | KQPULL_REQUEST_FLAG_40,
                             0, 0, MFIF_RGBA_RAW_32),
              S_OK);
    // Here 2.4 counts frames, not seconds. The node's start adds 25, and the sum of 27.4 is
    // floored to frame 27.
    const tagKQIMAGEPULLREQUEST& f = service->requests[1];
    EXPECT_NEAR(f.param.tsSpan.start.seconds * 25.0, 27.0, 1e-9); // 1 s + 2.4 frames, floored
    // The working factors decide the raster, snapped as the converter snaps.
    LONG w = 0, h = 0;
    double x, y, ww, wh;
    // The height goes in as the float 0.8f, because it differs slightly from the double 0.8 and
    // the snapping could then end on another pixel.
    KQCoordConverter(1920.0, 1920.0, 1.0, 1.0).SnapRegionOnPixels(0, 0, 1.0, 0.8f, &x, &y, &ww, &wh, &w, &h);
    EXPECT_EQ(f.param.lRasterWidth, w);
    EXPECT_EQ(f.param.lRasterHeight, h);
    // Guards the two comparisons above, which would also pass if both sides were zero.
    EXPECT_GT(w, 1900);
    EXPECT_EQ(f.dwFlags, 0x40u);
}

TEST_F(ImageGraphPullerTest, FailuresOfTheServiceAreReturned)
{
    InstallService();
    RecordingPuller puller;
    // A failed result is both returned by Execute and passed to OnPulledImage, there with a null
    // image.
    service->result = E_OUTOFMEMORY;
    EXPECT_EQ(puller.Execute(Object(), 0, 0.0, KQPULL_SYNCHRONOUS, 0, 0, MFIF_RGBA_RAW_32), E_OUTOFMEMORY);
    ASSERT_EQ(puller.pulled.size(), 1u);
    EXPECT_EQ(puller.pulled[0].result, E_OUTOFMEMORY);
    EXPECT_EQ(puller.pulled[0].image, nullptr);

    // The service now leaves the event unset, so the wait runs into the 20 ms limit. The pull is
    // cancelled and E_ABORT returned, without another call to OnPulledImage. The cookie is 2
    // because the failed pull above took 1.
    service->answers = false;
    puller.SetSyncTimeout(20);
    EXPECT_EQ(puller.Execute(Object(), 0, 0.0, KQPULL_SYNCHRONOUS, 0, 0, MFIF_RGBA_RAW_32), E_ABORT);
    EXPECT_EQ(service->cancelled, std::vector<ULONG>{2});
    EXPECT_FALSE(puller.IsPulling());
    EXPECT_EQ(puller.pulled.size(), 1u);

    // Nothing to pull from.
    EXPECT_EQ(puller.Execute(nullptr, 0, 0.0, KQPULL_SYNCHRONOUS, 0, 0, MFIF_RGBA_RAW_32), E_POINTER);
    EXPECT_EQ(
        puller.Execute(static_cast<IKQContentProvider*>(node), 0, 0.0, KQPULL_SYNCHRONOUS, 0, 0, MFIF_RGBA_RAW_32),
        E_POINTER);

    // Off the main thread only a synchronous pull is allowed.
    HRESULT offMain = S_OK;
    // Flags of 0 ask for an asynchronous pull, which is refused away from the main thread. Joining
    // before the check makes the result safely visible here.
    std::thread([&] { offMain = puller.Execute(Object(), 0, 0.0, 0, 0, 0, MFIF_RGBA_RAW_32); }).join();
    EXPECT_EQ(offMain, E_UNEXPECTED);
}

TEST_F(ImageGraphPullerTest, AnAsynchronousPullEndsOnTheMainThread)
{
    InstallService();
    auto* framework = new Framework();
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFramework, FALSE, static_cast<IKQGeneric*>(framework)), S_OK);
    // QCoreApplication keeps references to argc and argv and needs them for as long as it exists,
    // so they are static. The name is a writable array because argv holds plain char pointers.
    static int argc = 1;
    static char name[] = "tovaline_tests";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    {
        // The inner scope destroys the puller while the application and the framework still exist.
        RecordingPuller puller;
        // A first pull that never finishes is cancelled by the second.
        service->answers = false;
        ASSERT_EQ(puller.Execute(Object(), 0, 1.0, 0, 0, 0, MFIF_RGBA_RAW_32), S_OK);
        EXPECT_TRUE(puller.IsPulling());
        EXPECT_EQ(service->requests.back().dwFlags, 0x2u);
        service->answers = true;
        // Starting a new pull cancels the open one, which had cookie 1. KQPULL_NO_PREFETCH takes
        // away the 0x2 that the plain asynchronous pull carried.
        ASSERT_EQ(puller.Execute(Object(), 0, 1.0, KQPULL_NO_PREFETCH, 0, 0, MFIF_RGBA_RAW_32), S_OK);
        EXPECT_EQ(service->cancelled, std::vector<ULONG>{1});
        EXPECT_EQ(service->requests.back().dwFlags, 0u);

        QEventLoop loop;
        QTimer poll;
        // Nothing in the puller ends the loop, so a timer looks every millisecond for a recorded
        // result and quits when there is one.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!puller.pulled.empty())
                loop.quit();
        });
        poll.start(1);
        // If the notification never comes, the loop still ends after ten seconds and the size
        // check below fails instead of the test hanging.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit); // a guard, not a timing
        loop.exec();
        // Exactly one result is expected from two pulls, so the cancelled one must not report
        // anything.
        ASSERT_EQ(puller.pulled.size(), 1u);
        EXPECT_TRUE(puller.pulled[0].onMainThread);
        EXPECT_EQ(puller.pulled[0].result, S_OK);
        EXPECT_FALSE(puller.IsPulling());
        // Each asynchronous pull registers its own event with the framework, the cancelled one
        // included.
        EXPECT_EQ(framework->registrations, 2);
    }
    app.reset();
    KQTermGenericObjects();
    // The test's own reference kept the framework readable for the count above, and it is given up
    // only after the registered objects are gone.
    framework->Release();
}

} // namespace
