#include "drawing_support.h"
#include "graph_support.h"

#include <pendra/graph_puller.h>

#include <framework_host/framework_host.h>

#include <corbel/generic_objects.h>
#include <kestral/pixel_format_ids.h>
#include <platform/debug_output.h>
#include <platform/registry.h>
#include <thread>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using pendra_test::CHost;
using platform::ComPtr;

namespace {

// Told of each asynchronous result, on the thread it runs on.
class CPullerSink final : public corbel_host::IKQNTEventNotifySync {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != corbel_host::IID_IKQNTEventNotifySync)
            return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(void*) override
    {
        ++calls;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (loop)
            loop->quit();
        return S_OK;
    }
    int calls = 0;
    bool onMainThread = false;
    QEventLoop* loop = nullptr;
};

// Runs the event loop until `done` holds. A generous guard ends a test that
// would otherwise hang; it is not a timing check.
template <class Done> void RunUntil(QEventLoop& loop, Done done)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(60000);
    while (!done() && guard.isActive())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(done());
}

class CAsyncPuller final : public CKQAsyncGraphPuller {
public:
    int pulled = 0;
    HRESULT lastResult = S_FALSE;

protected:
    HRESULT OnPulledImage() override
    {
        ++pulled;
        lastResult = m_hrPull;
        return S_OK;
    }
};

std::vector<std::string> g_debugOutput;
void CaptureDebugOutput(const char* text)
{
    g_debugOutput.emplace_back(text);
}

// A → B inside a host, B's output bound to the host's output, which the
// pullers pull from through the framework's outside services. A renders a
// 64 x 36 image.
class GraphPullerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("pendra_graph_puller");
        std::filesystem::create_directories(m_folder);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        ASSERT_EQ(KQFrameworkHostInstall(), S_OK);

        image = pendra_test::MakeImage(MFIF_RGBA_RAW_32, 64, 36);
        BYTE* pixels = pendra_test::Bytes(image.get());
        for (int i = 0; i < 64 * 36 * 4; ++i)
            pixels[i] = static_cast<BYTE>(i * 7);
        a = CGraphNode::Create("A", &log);
        b = CGraphNode::Create("B", &log);
        b->pullUpstream = true;
        a->result = image.get();
        ASSERT_EQ(host.graph.RegisterNode(1, static_cast<IKQMediaNode*>(a), TRUE), S_OK);
        ASSERT_EQ(host.graph.RegisterNode(2, static_cast<IKQMediaNode*>(b), TRUE), S_OK);
        ASSERT_EQ(host.graph.ConnectPorts(1, 0, 2, 0), S_OK);
        ASSERT_EQ(host.graph.BindExternalOutputPort(host.output, 2, 0), S_OK);

        KQGraphParamInit(&param, CKQTimeSpan(0.0, 1.0 / 25));
        param.cbSize = KQGRAPHPARAM_SIZE;
        param.idDataType = KQDATATYPE_ImageParam;
        param.idRequest = KQREQUEST_Object;
        param.lRasterWidth = 64;
        param.lRasterHeight = 36;
    }
    void TearDown() override
    {
        release = true;
        host.graph.UnregisterAllNodes();
        KQTermGenericObjects();
        a->Release();
        b->Release();
        std::filesystem::remove_all(m_folder);
    }

    template <class Puller> void Prepare(Puller& puller)
    {
        ASSERT_EQ(puller.SetOutputPort(static_cast<IKQMediaPort*>(host.output)), S_OK);
        ASSERT_EQ(puller.SetRequestParameters(&param), S_OK);
    }
    // A's requests wait until they are interrupted or released.
    void BlockA()
    {
        a->onRequest = [this](tagKQGRAPHPARAM* request) {
            while (!release && !(request->plAbort && std::atomic_ref<LONG>(*request->plAbort).load()))
                std::this_thread::yield();
        };
    }
    void UnblockA() { release = true; }
    bool SameAsSource(IKQImage* pulled)
    {
        return pulled && std::memcmp(pendra_test::Bytes(pulled), pendra_test::Bytes(image.get()), 64 * 36 * 4) == 0;
    }

    std::filesystem::path m_folder;
    CGraphLog log;
    CHost host{&log};
    CGraphNode* a = nullptr;
    CGraphNode* b = nullptr;
    ComPtr<IKQImage> image;
    tagKQGRAPHIMAGEPARAM param{};
    std::atomic<bool> release{false};
    QEventLoop loop;
};

TEST_F(GraphPullerTest, SynchronousPullReturnsTheImage)
{
    CKQGraphPuller puller;
    ComPtr<IKQImage> pulled;
    EXPECT_EQ(puller.GetImage(IID_IKQImage, pulled.put_void()), S_FALSE);
    EXPECT_EQ(pulled.get(), nullptr);
    EXPECT_EQ(puller.Execute(KQGP_SYNCHRONOUS), E_POINTER);
    EXPECT_EQ(puller.Interrupt(), S_FALSE);

    Prepare(puller);
    ASSERT_EQ(puller.Execute(KQGP_SYNCHRONOUS), S_OK);
    EXPECT_FALSE(puller.IsPulling());
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"B", "A"}));
    ASSERT_EQ(puller.GetImage(IID_IKQImage, pulled.put_void()), S_OK);
    EXPECT_TRUE(SameAsSource(pulled.get()));
    ASSERT_EQ(puller.RemoveImage(IID_IKQImage, pulled.put_void()), S_OK);
    EXPECT_EQ(puller.GetImage(IID_IKQImage, pulled.put_void()), S_OK); // the pull result, no data
    EXPECT_EQ(pulled.get(), nullptr);
}

TEST_F(GraphPullerTest, AsynchronousPullCallsTheSinkOnceFromTheEventLoop)
{
    CKQGraphPuller puller;
    Prepare(puller);
    CPullerSink sink;
    ASSERT_EQ(puller.SetNotifySink(&sink), S_OK);
    ASSERT_EQ(puller.Execute(0), S_OK);
    RunUntil(loop, [&] { return sink.calls > 0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.calls, 1);
    EXPECT_TRUE(sink.onMainThread);
    EXPECT_FALSE(puller.IsPulling());
    ComPtr<IKQImage> pulled;
    ASSERT_EQ(puller.GetImage(IID_IKQImage, pulled.put_void()), S_OK);
    EXPECT_TRUE(SameAsSource(pulled.get()));
}

TEST_F(GraphPullerTest, ExecuteFlagsSetTheRequestFlags)
{
    CKQGraphPuller puller;
    Prepare(puller);
    const struct {
        ULONG flags;
        DWORD request;
    } cases[] = {
        {0x20 | 0x40 | 0x80, 0x4}, {0x40 | 0x80, 0x10}, {0x40, 0x8}, {0x10, 0x2}, {0x200, 0x40}, {0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(puller.Execute(c.flags | KQGP_SYNCHRONOUS), S_OK);
        EXPECT_EQ(puller.GetRequest().dwFlags, c.request) << std::hex << c.flags;
    }
    EXPECT_EQ(puller.GetRequest().lPriority, KQGP_PRIORITY_IDLE);

    // 0x100 keeps the content identifier the service gave the pull; without it
    // the identifier is dropped, while request flag 0x20 stays.
    ASSERT_EQ(puller.Execute(KQGP_KEEP_CONTENT_ID | KQGP_SYNCHRONOUS), S_OK);
    const GUID kept = puller.GetRequest().idContent;
    EXPECT_NE(kept, GUID_NULL);
    ASSERT_EQ(puller.Execute(KQGP_KEEP_CONTENT_ID | KQGP_SYNCHRONOUS), S_OK);
    EXPECT_EQ(puller.GetRequest().idContent, kept);
    ASSERT_EQ(puller.Execute(KQGP_SYNCHRONOUS), S_OK);
    EXPECT_NE(puller.GetRequest().idContent, kept);
    EXPECT_EQ(puller.GetRequest().dwFlags, KQPR_KEEP_CONTENT_ID);
}

TEST_F(GraphPullerTest, UnfinishedResultKeepsThePullerPulling)
{
    BlockA();
    CKQGraphPuller puller;
    Prepare(puller);
    CPullerSink sink;
    ASSERT_EQ(puller.Execute(0), S_OK);
    ASSERT_EQ(puller.SetNotifySink(&sink), S_OK);
    EXPECT_EQ(puller.Notify(nullptr), S_OK);
    EXPECT_TRUE(puller.IsPulling());
    EXPECT_EQ(sink.calls, 0);
    // A second Execute interrupts the running pull before it starts its own,
    // and waits on an event the framework does not watch.
    UnblockA();
    ASSERT_EQ(puller.Execute(KQGP_SYNCHRONOUS), S_OK);
    ComPtr<IKQImage> pulled;
    ASSERT_EQ(puller.GetImage(IID_IKQImage, pulled.put_void()), S_OK);
    EXPECT_TRUE(SameAsSource(pulled.get()));
}

TEST_F(GraphPullerTest, OutOfMemoryIsReportedNotShown)
{
    a->answer = E_OUTOFMEMORY;
    a->result = nullptr;
    CKQGraphPuller puller;
    Prepare(puller);
    CPullerSink sink;
    ASSERT_EQ(puller.SetNotifySink(&sink), S_OK);
    g_debugOutput.clear();
    auto previous = platform::SetDebugOutputHandler(&CaptureDebugOutput);
    ASSERT_EQ(puller.Execute(0), S_OK);
    RunUntil(loop, [&] { return sink.calls > 0; });
    platform::SetDebugOutputHandler(previous);
    ASSERT_EQ(g_debugOutput.size(), 1u);
    EXPECT_NE(g_debugOutput[0].find("insufficient memory"), std::string::npos);
    ComPtr<IUnknown> data;
    EXPECT_EQ(puller.GetData(IID_IUnknown, data.put_void()), E_OUTOFMEMORY);
}

TEST_F(GraphPullerTest, CachedPullerKeepsTheLastGoodImage)
{
    CKQImagePullerWithCache puller;
    Prepare(puller);
    ASSERT_EQ(puller.Execute(KQGP_SYNCHRONOUS), S_OK);
    ComPtr<IKQImage> good;
    ASSERT_EQ(puller.GetImage(IID_IKQImage, good.put_void()), S_OK);
    EXPECT_TRUE(SameAsSource(good.get()));

    ComPtr<IKQImage> other = pendra_test::MakeImage(MFIF_RGBA_RAW_32, 64, 36);
    a->result = other.get();
    for (HRESULT answer : {E_FAIL, KQ_S_PULL_NO_NEW_DATA}) {
        a->answer = answer;
        ASSERT_EQ(puller.Execute(KQGP_SYNCHRONOUS), S_OK);
        EXPECT_EQ(puller.GetPullResult(), answer);
        ComPtr<IKQImage> served;
        ASSERT_EQ(puller.GetImage(IID_IKQImage, served.put_void()), S_OK);
        EXPECT_EQ(served.get(), good.get()) << std::hex << answer;
    }

    // Only the time changes: the content identifier stays; the raster changes: it goes.
    ASSERT_EQ(puller.Execute(KQGP_KEEP_CONTENT_ID | KQGP_SYNCHRONOUS), S_OK);
    const GUID kept = puller.GetRequest().idContent;
    tagKQGRAPHIMAGEPARAM later = param;
    later.tsSpan = CKQTimeSpan(1.0, 2.0);
    puller.SetRequestParameters(&later);
    EXPECT_EQ(puller.GetRequest().idContent, kept);
    later.lRasterWidth = 32;
    puller.SetRequestParameters(&later);
    EXPECT_EQ(puller.GetRequest().idContent, GUID_NULL);
}

TEST_F(GraphPullerTest, AsyncPullerRefusesASecondPullUnlessToldToInterrupt)
{
    CAsyncPuller puller;
    EXPECT_EQ(puller.Interrupt(), S_OK);
    EXPECT_EQ(puller.Execute(0), E_POINTER);
    Prepare(puller);
    BlockA();
    ASSERT_EQ(puller.Execute(KQGP_KEEP_CONTENT_ID), S_OK);
    EXPECT_EQ(puller.GetRequest().lPriority, 0);
    EXPECT_EQ(puller.Execute(0), KQ_E_GRAPH_BUSY);
    EXPECT_EQ(puller.SetOutputPort(nullptr), KQ_E_GRAPH_BUSY);
    EXPECT_EQ(puller.SetRequestParameters(&param), KQ_E_GRAPH_BUSY);
    EXPECT_EQ(puller.SetRequestParameters(nullptr), E_POINTER);

    UnblockA();
    ASSERT_EQ(puller.Execute(KQGP_INTERRUPT), S_OK);
    RunUntil(loop, [&] { return puller.pulled > 0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(puller.pulled, 1); // the interrupted pull never reports
    EXPECT_EQ(puller.lastResult, S_OK);
    ComPtr<IKQImage> pulled;
    ASSERT_EQ(puller.GetImage(IID_IKQImage, pulled.put_void()), S_OK);
    EXPECT_TRUE(SameAsSource(pulled.get()));
}

} // namespace
