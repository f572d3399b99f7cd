// The thumbnail manager: cached thumbnails per port and size, missing ones
// rendered at once through the graph puller or requested in the background
// (one request per frame, retried while the graph is busy, the requester told
// on the port's thread), forgetting spans from any thread, and bad input.
#include <nornik/thumbnail_manager.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/time_window.h>
#include <corbel/xthread_notifier.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <pendra/graph_codes.h>

#include <platform/registry.h>
#include <platform/sync.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace thumbnail_manager_test {

using tovaline_test::StandInContent;

// At 25 frames a second, 10 seconds are 250 frames. This is the offset that Frame adds.
constexpr double kNodeStart = 10.0; // seconds: frame 0 of the port is at 250 PAL frames
constexpr SIZE kSize{64, 36};

// Turns a frame number of the port into a time on the sequence. Frame(3) is PAL frame 253, or
// 10.12 seconds.
CKQTime Frame(int frame)
{
    return CKQTime(KQTF_SMPTE_PAL_25, 250.0 + frame);
}

// The image-puller service under the graph pullers: every pull is done at
// once, with the next scripted code (S_OK: an image of the asked size).
class PullService final : public tovaline_test::GenericObjectDouble<IKQImagePuller, IID_IKQImagePuller> {
public:
    // Starting always succeeds. A scripted failure arrives later through GetPullResult, as it
    // would from a pull that ran and failed. Each pull uses up one scripted code, and an empty
    // script means S_OK.
    STDMETHODIMP StartPull(tagKQIMAGEPULLREQUEST* request, ULONG* cookie) override
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        HRESULT code = S_OK;
        if (!codes.empty()) {
            code = codes.front();
            codes.pop_front();
        }
        pulls.push_back(request->param);
        Result result{code, nullptr};
        if (code == S_OK)
            qbILCreateAndAllocImage(IID_IKQImage, request->param.lRasterWidth, request->param.lRasterHeight,
                                    MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&result.image));
        *cookie = ++m_last;
        m_results[m_last] = result;
        // The event is set only after the result is stored under its cookie, so whoever wakes up
        // finds it. The caller's event is signalled before StartPull has even returned.
        SetEvent(request->hEvent);
        return S_OK;
    }
    // A result can be collected once. The entry is erased and its image reference passes to the
    // caller, so a second call with the same cookie gives E_INVALIDARG. The requested interface is
    // not looked at.
    STDMETHODIMP GetPullResult(ULONG cookie, REFIID, IUnknown** out, ULONG) override
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        *out = nullptr;
        const auto found = m_results.find(cookie);
        if (found == m_results.end())
            return E_INVALIDARG;
        const Result result = found->second;
        m_results.erase(found);
        *out = result.image;
        return result.code;
    }
    STDMETHODIMP CancelPull(ULONG cookie) override
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_results.find(cookie);
        if (found != m_results.end()) {
            // A result that nobody collected still owns its image, so cancelling has to release
            // it. An unknown or already collected cookie is accepted silently.
            if (found->second.image)
                found->second.image->Release();
            m_results.erase(found);
        }
        return S_OK;
    }
    void Script(std::initializer_list<HRESULT> next)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Replaces what is left of an earlier script and does not append to it.
        codes.assign(next);
    }
    std::size_t PullCount()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return pulls.size();
    }
    tagKQGRAPHIMAGEPARAM LastPull()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Needs at least one recorded pull, because back() on an empty vector is undefined.
        return pulls.back();
    }

private:
    struct Result {
        HRESULT code;
        IUnknown* image;
    };
    // Pulls can come from the manager's background work and from test workers, while the test
    // reads the records on its own thread.
    std::mutex m_lock;
    std::deque<HRESULT> codes;
    std::vector<tagKQGRAPHIMAGEPARAM> pulls;
    std::map<ULONG, Result> m_results;
    ULONG m_last = 0;
};

// The cross-thread notifier: items posted from any thread wait for Deliver on the test's thread.
class Notifier final : public tovaline_test::GenericObjectDouble<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags) override
    {
        if (!sink)
            return E_POINTER;
        // The queue holds its own reference, so a sink stays alive until its item has been
        // delivered, even if its owner let go of it in the meantime.
        sink->AddRef();
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_pending.push_back({sink, code, data});
            flagsSeen.push_back(flags);
        }
        // Waiters are woken after the lock is released, so they can take it at once.
        m_posted.notify_all();
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink*, ULONG) override { return E_NOTIMPL; }
    // Reports success but leaves the items in the queue. A sink can therefore still be notified
    // after it has cancelled, and the manager has to cope with such late items.
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink*) override { return S_OK; }
    STDMETHODIMP FlushNotifications() override { return E_NOTIMPL; }

    // Waits for `count` items to have been posted in all (a worker posts them) and delivers what is there.
    bool DeliverOnceThereAre(std::size_t count)
    {
        std::vector<Item> items;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // The count is a total since the notifier was made, not a number of new items: after
            // one delivery, asking for 2 waits for one more. The time limit turns a missing post
            // into a false result and not a hang, and a count of 0 never waits.
            if (!m_posted.wait_for(hold, std::chrono::seconds(20), [&] { return m_total() >= count; }))
                return false;
            // The items are taken out under the lock but delivered without it. A sink may post
            // again from inside Notify, which would otherwise block on m_lock. Such new items wait
            // for the next call.
            items.swap(m_pending);
            m_delivered += items.size();
        }
        // Delivery happens on the calling thread, which the tests make the port's thread. The data
        // goes back to the sink before the sink's reference is dropped, since that may be the last
        // one.
        for (const Item& item : items) {
            item.sink->Notify(item.code, item.data);
            item.sink->ReleaseUserData(item.data);
            item.sink->Release();
        }
        return true;
    }
    // Waits for `count` items to have been posted in all, delivering nothing.
    bool WaitForPosts(std::size_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_posted.wait_for(hold, std::chrono::seconds(20), [&] { return m_total() >= count; });
    }
    std::size_t Delivered()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_delivered;
    }
    std::size_t Posted()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_total();
    }
    // One entry for each post, in posting order. It is written under the lock but read by the test
    // directly, so read it only when no more posts are on their way.
    std::vector<ULONG> flagsSeen;

private:
    struct Item {
        IKQXThreadNotifySink* sink;
        ULONG code;
        void* data;
    };
    // Takes no lock itself. Callers must already hold m_lock, otherwise an item could be counted
    // twice or missed while it moves from pending to delivered.
    std::size_t m_total() const { return m_delivered + m_pending.size(); }
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::vector<Item> m_pending;
    std::size_t m_delivered = 0;
};

// A port's node: its start and the content it belongs to.
class Node final : public tovaline_test::OwnedDouble<IKQTimeSpan, IKQContentProvider> {
public:
    explicit Node(StandInContent* content) : m_content(content) { m_content->AddRef(); }
    ~Node() override { m_content->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQTimeSpan)
            *out = static_cast<IKQTimeSpan*>(this);
        else if (riid == IID_IKQContentProvider)
            *out = static_cast<IKQContentProvider*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The start ties the port's own frame numbers to sequence time: at 10 seconds, Frame(0) is
    // frame 0 of the port.
    STDMETHODIMP GetStart(double* start) override { return *start = kNodeStart, S_OK; }
    STDMETHODIMP SetStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(double* duration) override { return *duration = 100.0, S_OK; }
    STDMETHODIMP SetDuration(double) override { return E_NOTIMPL; }
    // Through this the manager gets from a port's node to the content that carries the 1920 x 1080
    // frame size.
    STDMETHODIMP GetContent(REFIID riid, void** out) override { return m_content->QueryInterface(riid, out); }

private:
    StandInContent* m_content;
};

// An output port: its data face and its node.
class Port final : public tovaline_test::OwnedDouble<IKQRequestData, IKQMediaPort> {
public:
    // With media false the object offers only its data interface, which makes the input that is no
    // media port. The node is referenced for the port's whole life.
    explicit Port(Node* node, bool media = true) : m_node(node), m_media(media) { m_node->AddRef(); }
    ~Port() override { m_node->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQRequestData)
            *out = static_cast<IKQRequestData*>(this);
        else if (riid == IID_IKQMediaPort && m_media)
            *out = static_cast<IKQMediaPort*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInfo(tagKQMEDIAPORTINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNode(REFIID riid, void** out) override { return m_node->QueryInterface(riid, out); }
    STDMETHODIMP Connect(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumConnections(IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetUserName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPortFlags(ULONG) override { return E_NOTIMPL; }
    // The cast names one base because the object has two that lead to IUnknown. It is the same
    // pointer that QueryInterface gives for IID_IUnknown, so the port has one identity however it
    // is reached.
    IUnknown* Unknown() { return static_cast<IKQRequestData*>(this); }

private:
    Node* m_node;
    bool m_media;
};

// The requester of background thumbnails.
class Sink final : public tovaline_test::OwnedDouble<IKQVTNNotify> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQVTNNotify)
            return E_NOINTERFACE;
        *out = static_cast<IKQVTNNotify*>(this);
        AddRef();
        return S_OK;
    }
    // Records what the request carries and, when manager is set, also checks from inside the call
    // that the manager can be used by another thread and by this sink.
    STDMETHODIMP OnRequestComplete(CVTNRequest* request) override
    {
        EXPECT_EQ(std::this_thread::get_id(), m_thread); // told on the port's thread
        Done done{request->GetStatus(), request->GetFrame(), {0, 0}};
        if (IKQImage* image = request->GetImage()) {
            image->GetSize(&done.size.cx, &done.size.cy);
            image->Release();
        }
        // The manager's lock is not held: another thread may use the manager meanwhile.
        if (manager) {
            // The promise is shared with the thread because the wait below may give up first. The
            // detached thread can then still set it after this function has returned.
            auto reached = std::make_shared<std::promise<void>>();
            std::future<void> reachedFuture = reached->get_future();
            std::thread([m = manager, reached] {
                m->GetPortCount();
                reached->set_value();
            }).detach();
            // If the manager held its lock during this call, the other thread would be stuck in
            // GetPortCount. Joining it would then hang the test, whereas the limited wait just
            // leaves lockFree false.
            lockFree = reachedFuture.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
        // And the requester may ask again at once.
        if (manager) {
            IKQImage* again = nullptr;
            askedAgain = manager->GetThumbnail(port, Frame(done.frame), kSize, this, &again);
            if (again)
                again->Release();
        }
        // The outcome was copied from the request at the start and is added only after the extra
        // checks, so the request is not kept beyond this call.
        completions.push_back(done);
        return S_OK;
    }
    struct Done {
        HRESULT status;
        LONG frame;
        SIZE size;
    };
    std::vector<Done> completions;
    CVTNManager* manager = nullptr;
    IUnknown* port = nullptr;
    // Starts with a code that the tests do not expect, so a sink that never asked again is
    // noticed.
    HRESULT askedAgain = E_NOTIMPL;
    bool lockFree = false;

private:
    // Taken at construction, so a sink must be created on the thread that it expects to be
    // notified on.
    std::thread::id m_thread = std::this_thread::get_id();
};

class ThumbnailManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("thumbnail-manager");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        // The object table is taken down and built again so that it starts up with the build
        // record already in place.
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        // Both services start with a reference that belongs to the fixture. The table takes its
        // own, and TearDown gives up the fixture's after the table has been ended.
        m_puller = new PullService;
        m_notifier = new Notifier;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQImagePuller, FALSE, static_cast<IKQGeneric*>(m_puller)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQGeneric*>(m_notifier)), S_OK);
        m_content = new StandInContent;
        m_content->Set(L"Project Frame World Size (X)", 1920.0);
        m_content->Set(L"Project Frame World Size (Y)", 1080.0);
        m_node = new Node(m_content);
        m_port = new Port(m_node);
        m_other = new Port(m_node);
        // The manager comes last, when the puller and the notifier that it uses are already in the
        // table.
        ASSERT_EQ(CVTNManager::CreateInstance(&m_manager), S_OK);
    }
    void TearDown() override
    {
        if (m_manager) {
            // Zero means that the fixture held the last reference, so no test left one behind. A
            // test that ends the manager itself sets the pointer to null to skip this.
            EXPECT_EQ(m_manager->Release(), 0u);
        }
        EXPECT_EQ(CVTNManager::GetInstance(), nullptr);
        // What is still posted reaches ports that are no longer known.
        m_notifier->DeliverOnceThereAre(0);
        // The ports go only after the leftover notifications have been delivered. They hold the
        // node, and the node holds the content, so releasing runs from the outside in.
        for (IUnknown* object : {m_port->Unknown(), m_other->Unknown()})
            object->Release();
        m_node->Release();
        m_content->Release();
        KQSetGenericObject(CLSID_KQImagePuller, FALSE, nullptr);
        KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, nullptr);
        KQTermGenericObjects();
        m_puller->Release();
        m_notifier->Release();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // A missing image gives -1 x -1, which cannot be confused with the size of a real image or
    // with a zero size.
    static SIZE SizeOf(IKQImage* image)
    {
        SIZE size{-1, -1};
        if (image)
            image->GetSize(&size.cx, &size.cy);
        return size;
    }
    // Uses the form without a requester, where a missing thumbnail is rendered before the call
    // returns. S_OK comes with an image and S_FALSE without one.
    HRESULT Sync(Port* port, int frame, SIZE size, SIZE* got = nullptr)
    {
        IKQImage* image = nullptr;
        const HRESULT hr = m_manager->GetThumbnail(port->Unknown(), Frame(frame), size, &image);
        if (got)
            *got = SizeOf(image);
        if (image)
            image->Release();
        return hr;
    }
    // Uses the form with a requester. Three answers matter: S_FALSE without an image is a new
    // request, or none made when only the cache may answer, S_OK without an image is a request
    // still pending, and S_OK with an image is a cached thumbnail.
    HRESULT Async(Port* port, int frame, Sink* sink, bool* gotImage = nullptr)
    {
        IKQImage* image = nullptr;
        const HRESULT hr = m_manager->GetThumbnail(port->Unknown(), Frame(frame), kSize, sink, &image);
        if (gotImage)
            *gotImage = image != nullptr;
        if (image)
            image->Release();
        return hr;
    }

    std::filesystem::path m_folder;
    PullService* m_puller = nullptr;
    Notifier* m_notifier = nullptr;
    StandInContent* m_content = nullptr;
    Node* m_node = nullptr;
    Port* m_port = nullptr;
    Port* m_other = nullptr;
    CVTNManager* m_manager = nullptr;
};

TEST_F(ThumbnailManager, MissingFramesAreRenderedAtOnceAndCachedPerPortAndSize)
{
    SIZE got{};
    ASSERT_EQ(Sync(m_port, 3, kSize, &got), S_OK);
    EXPECT_EQ(got.cx, 64);
    EXPECT_EQ(got.cy, 36);
    ASSERT_EQ(m_puller->PullCount(), 1u);
    const tagKQGRAPHIMAGEPARAM param = m_puller->LastPull();
    EXPECT_EQ(param.lRasterWidth, 64);
    EXPECT_EQ(param.lRasterHeight, 36);
    EXPECT_EQ(param.fWorldWidth, 1920.0f); // the world of the node's content
    EXPECT_EQ(param.fWorldHeight, 1080.0f);
    EXPECT_EQ(param.idImageFormat, MFIF_RGBA_RAW_32);
    EXPECT_EQ(param.dwImageFlags, 0u);
    // Frame(3) is 253 / 25 = 10.12 seconds, so the graph is asked in sequence time and not in time
    // counted from the node's start.
    EXPECT_DOUBLE_EQ(param.tsSpan.start.seconds, Frame(3).GetSeconds());

    EXPECT_EQ(Sync(m_port, 3, kSize, &got), S_OK); // cached
    EXPECT_EQ(m_puller->PullCount(), 1u);
    EXPECT_EQ(Sync(m_port, 3, SIZE{32, 18}, &got), S_OK); // another size is rendered again
    EXPECT_EQ(got.cx, 32);
    EXPECT_EQ(m_puller->PullCount(), 2u);
    EXPECT_EQ(Sync(m_other, 3, SIZE{32, 18}), S_OK); // another port has its own cache
    EXPECT_EQ(m_puller->PullCount(), 3u);
    EXPECT_EQ(m_manager->GetPortCount(), 2);

    // A pull that fails gives no image and leaves nothing in the cache.
    m_puller->Script({E_FAIL});
    EXPECT_EQ(Sync(m_port, 4, kSize, &got), S_FALSE);
    EXPECT_EQ(got.cx, -1);
    // The failure was not cached, so the same frame is pulled again, now with an empty script and
    // therefore with success. That makes five pulls: the first, the other size, the other port,
    // the failed one and this one.
    EXPECT_EQ(Sync(m_port, 4, kSize, &got), S_OK);
    EXPECT_EQ(m_puller->PullCount(), 5u);
}

TEST_F(ThumbnailManager, BackgroundRequestsAreQueuedOncePerFrameAndReachTheSink)
{
    auto* sink = new Sink;
    bool image = true;
    EXPECT_EQ(Async(m_port, 2, sink, &image), S_FALSE);
    EXPECT_FALSE(image);
    EXPECT_EQ(Async(m_port, 2, sink, &image), S_OK); // pending: nothing new is asked
    EXPECT_FALSE(image);
    ASSERT_TRUE(m_notifier->DeliverOnceThereAre(1));
    EXPECT_EQ(m_puller->PullCount(), 1u);
    EXPECT_EQ(m_notifier->flagsSeen, std::vector<ULONG>{KQ_XTHREAD_POST_QUEUED});
    const tagKQGRAPHIMAGEPARAM param = m_puller->LastPull();
    // Background pulls carry an image flag of 8 where the immediate ones above carry 0, and they
    // use a different world size.
    EXPECT_EQ(param.dwImageFlags, 8u);
    EXPECT_EQ(param.fWorldWidth, 720.0f); // no process content: the default world
    ASSERT_EQ(sink->completions.size(), 1u);
    EXPECT_EQ(sink->completions[0].status, S_OK);
    EXPECT_EQ(sink->completions[0].frame, 2);
    EXPECT_EQ(sink->completions[0].size.cx, 64);
    EXPECT_EQ(sink->completions[0].size.cy, 36);
    // Now it is cached for both forms.
    EXPECT_EQ(Async(m_port, 2, sink, &image), S_OK);
    EXPECT_TRUE(image);
    EXPECT_EQ(Sync(m_port, 2, kSize), S_OK);
    EXPECT_EQ(m_puller->PullCount(), 1u);
    // Another frame is another request; a requester that cannot be told still gets its thumbnail cached.
    tovaline_test::CountedUnknown mute;
    IKQImage* none = nullptr;
    // The request is accepted although this requester offers no way to be notified. What comes of
    // it can be seen only in the cache.
    EXPECT_EQ(m_manager->GetThumbnail(m_port->Unknown(), Frame(5), kSize, &mute, &none), S_FALSE);
    // The 2 is a running total: one post for frame 2 and one for frame 5.
    ASSERT_TRUE(m_notifier->DeliverOnceThereAre(2));
    EXPECT_EQ(sink->completions.size(), 1u);
    EXPECT_EQ(Sync(m_port, 5, kSize), S_OK);
    // Two pulls for two frames. The immediate request for frame 5 was answered by what the
    // background request had stored.
    EXPECT_EQ(m_puller->PullCount(), 2u);
    sink->Release();
}

TEST_F(ThumbnailManager, ABusyGraphIsAskedAgainWithoutTellingTheSink)
{
    for (const HRESULT busy : {KQ_E_GRAPH_BUSY, KQ_E_GRAPH_INTERRUPTED}) {
        auto* sink = new Sink;
        m_puller->Script({busy, S_OK});
        // Posts and pulls are counted from here because both rounds of the loop use the same
        // notifier and puller.
        const std::size_t posted = m_notifier->Posted();
        const std::size_t pulls = m_puller->PullCount();
        // Each code gets a frame of its own. With the same frame, the second round would find the
        // thumbnail cached by the first and ask for nothing.
        const int frame = busy == KQ_E_GRAPH_BUSY ? 7 : 8;
        EXPECT_EQ(Async(m_port, frame, sink), S_FALSE);
        // The first delivery brings the busy code to the port's thread, where the request is
        // submitted again. The second brings the image. This makes two posts and two pulls for a
        // single completion.
        ASSERT_TRUE(m_notifier->DeliverOnceThereAre(posted + 1));
        EXPECT_TRUE(sink->completions.empty()); // resubmitted
        ASSERT_TRUE(m_notifier->DeliverOnceThereAre(posted + 2));
        ASSERT_EQ(sink->completions.size(), 1u);
        EXPECT_EQ(sink->completions[0].status, S_OK);
        EXPECT_EQ(m_puller->PullCount(), pulls + 2);
        sink->Release();
    }
}

TEST_F(ThumbnailManager, AFailedRequestIsReportedAndTheNextRequestTriesAgain)
{
    auto* sink = new Sink;
    // Setting the manager switches on the checks inside OnRequestComplete, including the repeated
    // request.
    sink->manager = m_manager;
    sink->port = m_port->Unknown();
    // Only the first pull is scripted to fail, so the request that the sink makes from inside its
    // call succeeds.
    m_puller->Script({E_FAIL});
    EXPECT_EQ(Async(m_port, 1, sink), S_FALSE);
    ASSERT_TRUE(m_notifier->DeliverOnceThereAre(1));
    ASSERT_EQ(sink->completions.size(), 1u);
    EXPECT_EQ(sink->completions[0].status, E_FAIL);
    // No image came with the failure, so the size keeps its initial zeros.
    EXPECT_EQ(sink->completions[0].size.cx, 0);
    EXPECT_TRUE(sink->lockFree);
    // The sink asked again from inside its call: a new request was made, not a stale placeholder found.
    EXPECT_EQ(sink->askedAgain, S_FALSE);
    ASSERT_TRUE(m_notifier->DeliverOnceThereAre(2));
    ASSERT_EQ(sink->completions.size(), 2u);
    EXPECT_EQ(sink->completions[1].status, S_OK);
    sink->manager = nullptr;
    sink->Release();
}

TEST_F(ThumbnailManager, CachedOnlyGivesNothingNewInEitherForm)
{
    auto* sink = new Sink;
    // Frame 0 has to be cached before the attribute is set, because nothing new is rendered
    // afterwards and the attribute cannot be taken back.
    ASSERT_EQ(Sync(m_port, 0, kSize), S_OK);
    m_manager->SetAttributes(KQVTN_CACHED_ONLY);
    m_manager->SetAttributes(0); // bits are only added
    EXPECT_EQ(m_manager->GetAttributes(), KQVTN_CACHED_ONLY);
    SIZE got{};
    EXPECT_EQ(Sync(m_port, 1, kSize, &got), S_FALSE);
    EXPECT_EQ(got.cx, -1);
    bool image = true;
    EXPECT_EQ(Async(m_port, 1, sink, &image), S_FALSE);
    EXPECT_FALSE(image);
    EXPECT_EQ(Sync(m_port, 0, kSize), S_OK); // the cache still answers
    // The single pull is the one made before the attribute was set. No request was started in the
    // background either, as the missing posts show.
    EXPECT_EQ(m_puller->PullCount(), 1u);
    EXPECT_EQ(m_notifier->Posted(), 0u);
    sink->Release();
}

TEST_F(ThumbnailManager, ForgettingASpanDropsItsFramesAndItsPendingRequests)
{
    auto* sink = new Sink;
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_EQ(Sync(m_port, frame, kSize), S_OK);
    ASSERT_EQ(Async(m_port, 6, sink), S_FALSE);
    // Its pull is done and its completion posted, not yet delivered.
    ASSERT_TRUE(m_notifier->WaitForPosts(1));
    // Nothing for an empty span; frames 1 and 2 (and the pending 6 in [6, 7)) for theirs.
    EXPECT_EQ(m_manager->Forget(m_port->Unknown(), CKQTimeSpan(KQTF_SMPTE_PAL_25, 252.0, 252.0)), S_OK);
    EXPECT_EQ(m_manager->Forget(m_port->Unknown(), CKQTimeSpan(KQTF_SMPTE_PAL_25, 251.0, 253.0)), S_OK);
    EXPECT_EQ(m_manager->Forget(m_port->Unknown(), CKQTimeSpan(KQTF_SMPTE_PAL_25, 256.0, 257.0)), S_OK);
    const std::size_t pulls = m_puller->PullCount();
    // The end of a span is exclusive: 251 to 253 drops the frames at 251 and 252, and frame 3 at
    // 253 stays. These three must therefore be answered without a new pull.
    for (int frame : {0, 3, 4})
        EXPECT_EQ(Sync(m_port, frame, kSize), S_OK);
    EXPECT_EQ(m_puller->PullCount(), pulls);
    for (int frame : {1, 2})
        EXPECT_EQ(Sync(m_port, frame, kSize), S_OK);
    // Exactly the two forgotten frames are rendered again.
    EXPECT_EQ(m_puller->PullCount(), pulls + 2);
    // The forgotten request never reaches the sink, even if its pull had finished.
    m_notifier->DeliverOnceThereAre(0);
    EXPECT_TRUE(sink->completions.empty());

    // The whole of the days: everything goes, and the port with its empty cache.
    EXPECT_EQ(m_manager->Forget(m_port->Unknown(), CKQTimeSpan::Days), S_OK);
    // A port is dropped together with its last cached frame, so the count falls to zero. The next
    // request makes the port anew and needs one more pull.
    EXPECT_EQ(m_manager->GetPortCount(), 0);
    EXPECT_EQ(Sync(m_port, 0, kSize), S_OK);
    EXPECT_EQ(m_puller->PullCount(), pulls + 3);
    // A port the manager does not know is left alone.
    EXPECT_EQ(m_manager->Forget(m_other->Unknown(), CKQTimeSpan::Days), S_OK);
    sink->Release();
}

TEST_F(ThumbnailManager, ForgetsFromOtherThreadsHappenOnThePortsThread)
{
    // Asking here first makes the test's thread the port's thread, which decides where the forget
    // below is carried out.
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(Sync(m_port, frame, kSize), S_OK);
    HRESULT fromWorker = E_FAIL;
    std::thread worker([&] {
        fromWorker = m_manager->Forget(m_port->Unknown(), CKQTimeSpan(KQTF_SMPTE_PAL_25, 250.0, 252.0));
    });
    // After the join the worker's result can be read without a lock.
    worker.join();
    EXPECT_EQ(fromWorker, S_OK);
    const std::size_t pulls = m_puller->PullCount();
    EXPECT_EQ(Sync(m_port, 0, kSize), S_OK); // not forgotten yet
    EXPECT_EQ(m_puller->PullCount(), pulls);
    ASSERT_TRUE(m_notifier->DeliverOnceThereAre(1));
    // The delivered span runs from 250 up to, but not including, 252. Frames 0 and 1 are gone and
    // need two pulls, while frame 2 is still cached.
    EXPECT_EQ(Sync(m_port, 0, kSize), S_OK);
    EXPECT_EQ(Sync(m_port, 1, kSize), S_OK);
    EXPECT_EQ(Sync(m_port, 2, kSize), S_OK);
    EXPECT_EQ(m_puller->PullCount(), pulls + 2);
}

TEST_F(ThumbnailManager, RequestsFromSeveralThreadsAndForgetsRunTogether)
{
    auto* sink = new Sink;
    // Workers ask for thumbnails and forget while the port's thread delivers.
    std::vector<std::thread> workers;
    // The workers count failures in an atomic and the test's thread checks the sum after joining
    // them.
    std::atomic<int> failures{0};
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            for (int k = 0; k < 8; ++k) {
                IKQImage* image = nullptr;
                // The workers ask for separate frames: 0 to 7, 8 to 15 and 16 to 23. Their forgets
                // all cover the same frames 0 to 7, so one worker drops what another is rendering.
                // S_FALSE does not count as a failure.
                if (FAILED(m_manager->GetThumbnail(m_other->Unknown(), Frame(w * 8 + k), kSize, &image)))
                    ++failures;
                if (image)
                    image->Release();
                m_manager->Forget(m_other->Unknown(), CKQTimeSpan(KQTF_SMPTE_PAL_25, 250.0 + k, 251.0 + k));
            }
        });
    }
    // These go to the other port on the test's own thread, so their completions and the workers'
    // forgets share one notifier queue.
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_EQ(Async(m_port, frame, sink), S_FALSE);
    for (std::thread& worker : workers)
        worker.join();
    // The first four posts may well be forgets from the workers and not the four completions. That
    // is why the loop below goes on delivering until the sink has heard four times.
    ASSERT_TRUE(m_notifier->DeliverOnceThereAre(4));
    // Each round waits for at least one item not delivered yet.
    while (sink->completions.size() < 4 && m_notifier->DeliverOnceThereAre(m_notifier->Delivered() + 1)) {
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sink->completions.size(), 4u);
    // The other port was made on a worker, which the notifier never serves:
    // its delivered forgets are done here, not posted again.
    const std::size_t posted = m_notifier->Posted();
    m_notifier->DeliverOnceThereAre(0);
    EXPECT_EQ(m_notifier->Posted(), posted);
    sink->Release();
}

TEST_F(ThumbnailManager, ForgettingPendingRequestsDropsTheirPlaceholders)
{
    auto* sink = new Sink;
    // Nothing is delivered between these requests and ForgetPending. Both are therefore still
    // pending for the manager, even if their pulls have finished.
    ASSERT_EQ(Async(m_port, 0, sink), S_FALSE);
    ASSERT_EQ(Async(m_port, 1, sink), S_FALSE);
    EXPECT_EQ(m_manager->ForgetPending(m_port->Unknown()), S_OK);
    EXPECT_EQ(m_manager->GetPortCount(), 0); // its cache held only the placeholders
    m_notifier->DeliverOnceThereAre(0);
    EXPECT_TRUE(sink->completions.empty());
    EXPECT_EQ(m_manager->ForgetPending(nullptr), E_POINTER);
    sink->Release();
}

TEST_F(ThumbnailManager, BadInputIsAClearCodeAndNothingIsKept)
{
    auto* sink = new Sink;
    // The pointer starts out as a non-null dummy that is never followed. Only then does the null
    // check after the E_NOINTERFACE case show that the manager cleared it.
    IKQImage* image = reinterpret_cast<IKQImage*>(&sink);
    EXPECT_EQ(m_manager->GetThumbnail(nullptr, Frame(0), kSize, &image), E_POINTER);
    EXPECT_EQ(m_manager->GetThumbnail(m_port->Unknown(), Frame(0), kSize, nullptr), E_POINTER);
    // A null requester is an error in this form and does not turn the call into an immediate
    // rendering.
    EXPECT_EQ(m_manager->GetThumbnail(m_port->Unknown(), Frame(0), kSize, nullptr, &image), E_POINTER);
    EXPECT_EQ(m_manager->Forget(nullptr, CKQTimeSpan::Days), E_POINTER);
    // An object that is no media port makes no port.
    auto* plain = new Port(m_node, false);
    image = reinterpret_cast<IKQImage*>(&sink);
    EXPECT_EQ(m_manager->GetThumbnail(plain->Unknown(), Frame(0), kSize, &image), E_NOINTERFACE);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(m_manager->GetPortCount(), 0);
    plain->Unknown()->Release();
    EXPECT_EQ(CVTNManager::CreateInstance(nullptr), E_POINTER);
    // All refusals came before the graph was asked for anything.
    EXPECT_EQ(m_puller->PullCount(), 0u);
    sink->Release();
}

TEST_F(ThumbnailManager, TheManagerIsOneAndRequestsArePooledOnlyWhileItLives)
{
    CVTNManager* second = nullptr;
    // A second creation hands out the existing manager with another reference, and so does
    // GetInstance. Both are released below, otherwise the final Release would not reach zero.
    ASSERT_EQ(CVTNManager::CreateInstance(&second), S_OK);
    EXPECT_EQ(second, m_manager);
    CVTNManager* found = CVTNManager::GetInstance();
    EXPECT_EQ(found, m_manager);
    found->Release();
    second->Release();

    CVTNRequest* request = m_manager->GetRequest(KQTF_SMPTE_PAL_25);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetStatus(), S_FALSE);
    EXPECT_NE(request->GetEvent(), nullptr);
    // While a manager lives, deleting a request puts it back into the pool. The next line shows
    // this by getting the same pointer again, even for another time format.
    CVTNManager::DeleteInstance(request);
    EXPECT_EQ(m_manager->GetRequest(KQTF_SECONDS), request); // reused from the pool
    m_manager->FreeRequest(request);
    EXPECT_EQ(m_manager->Release(), 0u);
    // The last reference is gone, so the pointer is cleared to keep TearDown from releasing it
    // again.
    m_manager = nullptr;
    EXPECT_EQ(CVTNManager::GetInstance(), nullptr);
    // Without a manager a request is destroyed.
    CVTNRequest* lone = CVTNRequest::CreateInstance(KQTF_SECONDS);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(CVTNManager::DeleteInstance(lone), S_OK);

    // An image holder keeps its image and its size.
    IKQImage* picture = nullptr;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 8, 4, MFIF_RGBA_RAW_32, 0, reinterpret_cast<void**>(&picture)),
              S_OK);
    CVTNImage held(picture);
    CVTNImage copy;
    copy = held;
    // Assigning a holder to itself must keep the image. Releasing the old image before referencing
    // the new one could destroy the very image that is being kept.
    copy = copy;
    EXPECT_EQ(copy.GetSize().cx, 8);
    EXPECT_EQ(copy.GetSize().cy, 4);
    // GetImage adds a reference for the caller, which is why back is released separately from the
    // test's own picture.
    IKQImage* back = copy.GetImage();
    EXPECT_EQ(back, picture);
    back->Release();
    picture->Release();
    EXPECT_TRUE(CVTNImage().IsEmpty());
    EXPECT_EQ(CVTNImage().GetImage(), nullptr);
}

} // namespace thumbnail_manager_test
