// The background renderer: its request records, covering requests, the order
// and outcome of its jobs, withdrawing sinks and the application state it
// follows. Jobs are the test's own, held at a gate the test opens.
#include "app_state_support.h"
#include "bg_renderer.h"

#include <platform/sync.h>

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

using namespace sonvar;
using sonvar_test::AppStateTest;

namespace bg_renderer_test {

// Counts references without ever deleting itself, so a test holds it by value and reads refs to
// see whether the renderer gave back what it took. The counters are atomic because notices arrive
// on the renderer's worker while the test thread reads them.
class CountedSink final : public CATBGRequestSink {
public:
    // An auto-reset event, at first unsignalled. Several notices before one wait leave a single
    // signal, so a waiter must check its condition again and not count wake-ups.
    CountedSink() : changed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~CountedSink() { CloseHandle(changed); }
    ULONG ExternalAddRef() override { return ++refs; }
    ULONG ExternalRelease() override { return --refs; }
    HRESULT NotifyOutputChanged(BOOL invalidate) override
    {
        ++notices;
        lastInvalidate = invalidate;
        // The hook runs before the event is set, so whatever it stored is there for a thread that
        // WaitNotice releases.
        if (onNotice)
            onNotice();
        SetEvent(changed);
        return S_OK;
    }
    void WaitNotice() const { WaitForSingleObject(changed, INFINITE); }
    std::atomic<LONG> refs{0};
    std::atomic<int> notices{0};
    BOOL lastInvalidate = FALSE;
    std::function<void()> onNotice;
    HANDLE changed;
};

// Fields not passed in keep the values of ATBGRequestInit. The channel name is copied without a
// length check and must fit the record's array. The caller ends the returned record with
// ATBGRequestDestroy.
tagATBGRequest MakeRequest(const wchar_t* channel, double start, double duration, LONG kind)
{
    tagATBGRequest request;
    ATBGRequestInit(request);
    std::wcscpy(request.channelName, channel);
    request.start = start;
    request.duration = duration;
    request.kind = kind;
    return request;
}

// The test's jobs: each records its identifier, waits at the gate until the
// test lets it finish (or the renderer leaves its active state) and answers
// the result the test set for it.
class GatedJobs {
public:
    // The runner captures this object, so the renderer must have stopped its worker before the
    // jobs are destroyed.
    CATBGRenderer::JobRunner Runner()
    {
        return [this](CATBGRenderer& renderer, tagATBGRequest& job) {
            std::unique_lock<std::mutex> hold(m_lock);
            started.push_back(job.id);
            m_changed.notify_all();
            // The gate is looked at before the renderer's state, so a job already let through
            // answers its own result even if the renderer has just left the active state.
            while (!m_open.count(job.id) && !m_openAll) {
                // This exit lets Stop or SetSuspended return while a gate is still closed. A
                // change of state does not signal m_changed, hence the wait of one millisecond at
                // a time.
                if (renderer.GetState() != kRendererActive)
                    return KQ_E_RENDERER_LEFT;
                m_changed.wait_for(hold, std::chrono::milliseconds(1));
            }
            // A job let through by OpenAll alone has no entry here and succeeds.
            const auto it = m_results.find(job.id);
            return it == m_results.end() ? S_OK : it->second;
        };
    }
    // May be called before the job has started, since result and gate are kept by identifier.
    // Entries are not removed, so a gate opened for identifier 1 also lets through a later request
    // that receives 1 after a restart.
    void Finish(ULONG id, HRESULT result = S_OK)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_results[id] = result;
        m_open[id] = true;
        m_changed.notify_all();
    }
    void OpenAll()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_openAll = true;
        m_changed.notify_all();
    }
    // Counts the jobs started since the test began, finished ones included, not those running now.
    void WaitStarted(size_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return started.size() >= count; });
    }
    // Returns a copy made under the lock, because the worker may append at the same time.
    std::vector<ULONG> Started()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return started;
    }

    // Guarded by m_lock, although it is public; a test reads it through Started().
    std::vector<ULONG> started;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<ULONG, HRESULT> m_results;
    std::map<ULONG, bool> m_open;
    bool m_openAll = false;
};

class BGRenderer : public AppStateTest {
protected:
    // The runner is set before a test can start the renderer, so no job runs without the gate.
    void SetUp() override
    {
        AppStateTest::SetUp();
        m_renderer.SetJobRunner(m_jobs.Runner());
    }
    // The gates open first so that a job held there can end, then Stop ends the worker while the
    // notifier the renderer registered with is still set up. Only then does the base fixture go.
    void TearDown() override
    {
        m_jobs.OpenAll();
        m_renderer.Stop();
        AppStateTest::TearDown();
    }
    // Waits until a job's request is no longer pending.
    HRESULT WaitDone(ULONG id, CountedSink& sink)
    {
        // The status is read before each wait because the job may already be done. A notice
        // between the read and the wait is not lost, as the event keeps one signal; an old signal
        // only costs another round. An unknown identifier returns E_UNEXPECTED at once, and a
        // pending request that never notifies this sink would block for good.
        for (;;) {
            const HRESULT status = m_renderer.GetRequestStatus(id, nullptr);
            if (status != kRequestPending)
                return status;
            sink.WaitNotice();
        }
    }

    // Sinks outlive the renderer's stop at tear-down.
    CountedSink m_sinks[3];
    CATBGRenderer m_renderer;
    // Declared after the renderer and so destroyed before it, although the renderer's runner
    // points here. That works because TearDown has already stopped the worker.
    GatedJobs m_jobs;
};

} // namespace bg_renderer_test

using namespace bg_renderer_test;

// A copy takes its own reference to the source but leaves the sinks behind, so only the original
// record answers for them.
TEST(BGRequestRecord, InitialiseCopyAndClear)
{
    tagATBGRequest a = MakeRequest(L"A1", 1.0, 2.0, kJobSampleRate);
    EXPECT_EQ(a.speedNumerator, 1u);
    EXPECT_EQ(a.speedDenominator, 1u);
    EXPECT_EQ(a.mediaStore, 0u);
    EXPECT_EQ(a.storageCode, 12);
    EXPECT_EQ(a.bitDepth, 24u);
    EXPECT_EQ(a.status, kRequestPending);
    EXPECT_EQ(a.id, 0u);
    tovaline_test::CountedUnknown source;
    a.source = &source;
    // The record releases its source, so the test takes that reference by hand. The count goes
    // from 1 to 2 here and to 3 with the copy, then back to 2 at the clear and to 1 when b is
    // destroyed.
    source.AddRef();
    a.targetRate = 44100.0;
    a.speedNumerator = 1001;
    std::wcscpy(a.outputPath, L"/media/x.wav");
    CountedSink sink;
    // This is the reference that ATBGRequestClear gives back, which brings the count to 0.
    sink.ExternalAddRef();
    a.sinks.Add(&sink);

    tagATBGRequest b;
    ATBGRequestInit(b);
    ATBGRequestCopy(b, a);
    EXPECT_EQ(b.source, &source);
    EXPECT_EQ(source.refs.load(), 3u);
    EXPECT_EQ(b.sinks.GetSize(), 0);
    EXPECT_EQ(b.kind, kJobSampleRate);
    EXPECT_EQ(b.speedNumerator, 1001u);
    EXPECT_STREQ(b.channelName, L"A1");
    EXPECT_STREQ(b.outputPath, L"/media/x.wav");
    EXPECT_DOUBLE_EQ(b.targetRate, 44100.0);

    ATBGRequestClear(a);
    EXPECT_EQ(a.source, nullptr);
    EXPECT_EQ(a.kind, kJobNone);
    EXPECT_EQ(a.speedNumerator, 1u);
    EXPECT_EQ(sink.refs.load(), 0);
    EXPECT_EQ(a.sinks.GetSize(), 1); // the entries stay until the record is destroyed
    // Destroying a cleared record must not release the source a second time; the clear set it to
    // null.
    ATBGRequestDestroy(a);
    ATBGRequestDestroy(b);
    EXPECT_EQ(source.refs.load(), 1u);
}

TEST_F(BGRenderer, StartFollowsTheApplicationState)
{
    EXPECT_EQ(m_renderer.GetState(), kRendererNew);
    ASSERT_EQ(m_renderer.Start(), S_OK);
    EXPECT_EQ(m_renderer.GetState(), kRendererActive);
    EXPECT_EQ(m_notifier->Registered(L"KQAPP_STATE_CHANGE"), 1u);
    EXPECT_EQ(m_renderer.Start(), S_OK); // a second start changes nothing
    EXPECT_EQ(m_notifier->Registered(L"KQAPP_STATE_CHANGE"), 1u);
    ASSERT_EQ(m_renderer.Stop(), S_OK);
    EXPECT_EQ(m_renderer.GetState(), kRendererStopped);
    EXPECT_EQ(m_notifier->Registered(L"KQAPP_STATE_CHANGE"), 0u);

    // Start reads this ambient value. With 0x100 set the renderer becomes active even though 2 is
    // also set, while 2 alone starts it suspended.
    m_ambient->SetShort(L"KQAPP_STATE_CHANGE", 0x102);
    ASSERT_EQ(m_renderer.Start(), S_OK);
    EXPECT_EQ(m_renderer.GetState(), kRendererActive);
    m_renderer.Stop();
    m_ambient->SetShort(L"KQAPP_STATE_CHANGE", 2);
    ASSERT_EQ(m_renderer.Start(), S_OK);
    EXPECT_EQ(m_renderer.GetState(), kRendererSuspended);
    m_renderer.Stop();
    // The value 8 outweighs 0x100: the start is refused and leaves no half-started renderer.
    m_ambient->SetShort(L"KQAPP_STATE_CHANGE", 8 | 0x100);
    EXPECT_EQ(m_renderer.Start(), E_ABORT);
    EXPECT_FALSE(m_renderer.IsStarted());
    EXPECT_EQ(m_renderer.GetState(), kRendererStopped);
}

TEST_F(BGRenderer, CaptionsComeFromTheModule)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    EXPECT_STREQ(m_renderer.Caption(kJobSampleRate), L"Sample Rate Conversion");
    EXPECT_STREQ(m_renderer.Caption(kJobWaveform), L"Waveform Generation");
}

TEST_F(BGRenderer, FacesAndNotifications)
{
    void* face = nullptr;
    EXPECT_EQ(m_renderer.QueryInterface(IID_IKqNotifySink, nullptr), E_POINTER);
    ASSERT_EQ(m_renderer.QueryInterface(IID_IKqNotifySink, &face), S_OK);
    EXPECT_EQ(face, static_cast<IKqNotifySink*>(&m_renderer));
    // Gives back the reference that the successful query took.
    m_renderer.Release();
    // The pointer still holds the earlier face, so the null afterwards shows that a failed query
    // clears it.
    EXPECT_EQ(m_renderer.QueryInterface(IID_IKQNotifier, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);

    ASSERT_EQ(m_renderer.Start(), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = 2;
    // The same value, 2, suspends the renderer when it comes under the application state's name.
    // Under another name it is answered with S_FALSE and has no effect.
    EXPECT_EQ(m_renderer.Notify(L"Another Change", 1, &value), S_FALSE);
    EXPECT_EQ(m_renderer.GetState(), kRendererActive);
    SendAppState(2);
    EXPECT_EQ(m_renderer.GetState(), kRendererSuspended);
    SendAppState(0x100);
    EXPECT_EQ(m_renderer.GetState(), kRendererActive);
    // A notice alone can end the renderer fully, without a call to Stop.
    SendAppState(8);
    EXPECT_EQ(m_renderer.GetState(), kRendererStopped);
    EXPECT_FALSE(m_renderer.IsStarted());
}

TEST_F(BGRenderer, ACoveredRequestSharesItsIdentifier)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& first = m_sinks[0];
    CountedSink& second = m_sinks[1];
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 10.0, kJobWaveform);
    ASSERT_EQ(m_renderer.AddRequest(&first, &a), S_OK);
    EXPECT_EQ(a.id, 1u);
    // The first job now waits at its gate, so its request stays pending and has to cover others
    // while it runs.
    m_jobs.WaitStarted(1);

    struct Case {
        const wchar_t* channel;
        double start, duration;
        LONG kind;
        bool shared;
    };
    // A request is covered when channel and kind are equal and its span lies within the earlier
    // one. From 2.0 for 3.0 ends at 5.0, inside 0.0 to 10.0; from 5.0 for 6.0 ends at 11.0 and
    // gets an identifier of its own.
    const Case cases[] = {
        {L"A1", 2.0, 3.0, kJobWaveform, true},    // inside
        {L"A1", 0.0, 10.0, kJobWaveform, true},   // the same span
        {L"A1", 5.0, 6.0, kJobWaveform, false},   // reaches beyond
        {L"a1", 2.0, 3.0, kJobWaveform, false},   // names match case-sensitively
        {L"A1", 2.0, 3.0, kJobSampleRate, false}, // another kind
    };
    for (const Case& c : cases) {
        tagATBGRequest b = MakeRequest(c.channel, c.start, c.duration, c.kind);
        ASSERT_EQ(m_renderer.AddRequest(&second, &b), S_OK);
        EXPECT_EQ(b.id == a.id, c.shared) << static_cast<const void*>(&c);
        // The renderer does not depend on the caller's record after AddRequest; the references
        // counted below outlast it.
        ATBGRequestDestroy(b);
    }
    EXPECT_EQ(m_renderer.FindRequest(L"A1", 1.0, 2.0, kJobWaveform), S_OK);
    EXPECT_EQ(m_renderer.FindRequest(L"A2", 1.0, 2.0, kJobWaveform), S_FALSE);
    EXPECT_EQ(m_renderer.HasRequestsOfKind(kJobSampleRate), S_OK);
    EXPECT_EQ(m_renderer.HasRequestsOfKind(3), S_FALSE);
    LONG kind = -1;
    EXPECT_EQ(m_renderer.GetRequestStatus(a.id, &kind), kRequestPending);
    EXPECT_EQ(kind, kJobWaveform);
    EXPECT_EQ(first.refs.load(), 1);
    // One reference for each of the five requests, the two shared ones included. A sink added
    // twice to the same request is therefore counted twice.
    EXPECT_EQ(second.refs.load(), 5);
    m_jobs.OpenAll();
    m_renderer.Stop();
    // Stopping destroys every request and gives every reference back.
    EXPECT_EQ(first.refs.load(), 0);
    EXPECT_EQ(second.refs.load(), 0);
    ATBGRequestDestroy(a);
}

TEST_F(BGRenderer, JobsRunInOrderAndTellTheirSinks)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 1.0, kJobWaveform);
    tagATBGRequest b = MakeRequest(L"A2", 0.0, 1.0, kJobSampleRate);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &a), S_OK);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &b), S_OK);
    // The later job's gate opens first, so the order in Started() can only come from the queue and
    // not from the order of the answers.
    m_jobs.Finish(b.id, E_FAIL);
    m_jobs.Finish(a.id, S_OK);
    // Waiting for the second job is enough, since the first has to be finished before the second
    // starts.
    EXPECT_EQ(WaitDone(b.id, sink), E_FAIL);
    EXPECT_EQ(m_renderer.GetRequestStatus(a.id, nullptr), S_OK);
    EXPECT_EQ(m_jobs.Started(), (std::vector<ULONG>{a.id, b.id}));
    EXPECT_GE(sink.notices.load(), 2);
    EXPECT_TRUE(sink.lastInvalidate);

    // The finished requests stay until their sinks withdraw.
    EXPECT_EQ(m_renderer.ReleaseRequest(a.id, &sink), S_OK);
    // Starts at a value that is no result, so that kJobNone below proves the call wrote it even
    // for an unknown identifier.
    LONG kind = -1;
    EXPECT_EQ(m_renderer.GetRequestStatus(a.id, &kind), E_UNEXPECTED);
    EXPECT_EQ(kind, kJobNone);
    CountedSink& stranger = m_sinks[2];
    // A sink that is not attached to the request changes nothing, and the request keeps its
    // status.
    EXPECT_EQ(m_renderer.ReleaseRequest(b.id, &stranger), S_FALSE);
    EXPECT_EQ(m_renderer.GetRequestStatus(b.id, nullptr), E_FAIL);
    EXPECT_EQ(m_renderer.ReleaseRequest(b.id, &sink), S_OK);
    // The last sink's withdrawal removed the request, so a repeated one finds nothing to do.
    EXPECT_EQ(m_renderer.ReleaseRequest(b.id, &sink), S_FALSE);
    EXPECT_EQ(m_renderer.GetRequestStatus(b.id, nullptr), E_UNEXPECTED);
    // A notice may still be under way on the worker; after the stop none is.
    m_renderer.Stop();
    EXPECT_EQ(sink.refs.load(), 0);
    ATBGRequestDestroy(a);
    ATBGRequestDestroy(b);
}

TEST_F(BGRenderer, ARequestWithoutSinksGoesAtItsFirstCompletion)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 1.0, kJobWaveform);
    tagATBGRequest b = MakeRequest(L"A2", 0.0, 1.0, kJobWaveform);
    // A null sink is accepted; nobody can then withdraw from the request.
    ASSERT_EQ(m_renderer.AddRequest(nullptr, &a), S_OK);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &b), S_OK);
    m_jobs.OpenAll();
    EXPECT_EQ(WaitDone(b.id, sink), S_OK);
    // The first job was finished before b's, and its request went with it. Its status now reads
    // like that of an identifier never given out.
    EXPECT_EQ(m_renderer.GetRequestStatus(a.id, nullptr), E_UNEXPECTED);
    ATBGRequestDestroy(a);
    ATBGRequestDestroy(b);
}

// A fresh record carries 0 as its identifier, so a caller can tell a request that was never
// accepted.
TEST_F(BGRenderer, IdentifiersAreNeverZero)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    std::vector<ULONG> ids;
    for (int i = 0; i < 3; ++i) {
        wchar_t name[8];
        // The names must differ: the same channel, span and kind would be covered by the first
        // request and receive its identifier again.
        std::swprintf(name, 8, L"A%d", i);
        tagATBGRequest r = MakeRequest(name, 0.0, 1.0, kJobWaveform);
        ASSERT_EQ(m_renderer.AddRequest(&sink, &r), S_OK);
        ids.push_back(r.id);
        ATBGRequestDestroy(r);
    }
    EXPECT_EQ(ids, (std::vector<ULONG>{1, 2, 3}));
}

TEST_F(BGRenderer, ACancelFailsOnlyTheCancelledJob)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 1.0, kJobWaveform);
    tagATBGRequest b = MakeRequest(L"A2", 0.0, 1.0, kJobWaveform);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &a), S_OK);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &b), S_OK);
    // The cancel is simply the job's own result here. It is stored as that request's status, and
    // the worker goes on to the next job.
    m_jobs.Finish(a.id, KQ_E_JOB_CANCELLED);
    m_jobs.Finish(b.id, S_OK);
    EXPECT_EQ(WaitDone(b.id, sink), S_OK);
    EXPECT_EQ(m_renderer.GetRequestStatus(a.id, nullptr), KQ_E_JOB_CANCELLED);
    EXPECT_EQ(m_jobs.Started(), (std::vector<ULONG>{a.id, b.id}));
    ATBGRequestDestroy(a);
    ATBGRequestDestroy(b);
}

TEST_F(BGRenderer, AFailedRequestIsAskedForAgain)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 10.0, kJobWaveform);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &a), S_OK);
    m_jobs.Finish(a.id, E_FAIL);
    ASSERT_EQ(WaitDone(a.id, sink), E_FAIL);

    // The span 1.0 to 3.0 lies within the failed request's 0.0 to 10.0, so only the failure keeps
    // it from being shared.
    tagATBGRequest again = MakeRequest(L"A1", 1.0, 2.0, kJobWaveform);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &again), S_OK);
    EXPECT_NE(again.id, a.id);
    m_jobs.Finish(again.id, S_OK);
    EXPECT_EQ(WaitDone(again.id, sink), S_OK);

    // A finished request that succeeded is reused with its status.
    tagATBGRequest third = MakeRequest(L"A1", 1.5, 0.5, kJobWaveform);
    // The span 1.5 to 2.0 lies within both earlier requests. The search has to pass over the
    // failed one, which was added first, and take the one that succeeded.
    ASSERT_EQ(m_renderer.AddRequest(&sink, &third), S_OK);
    EXPECT_EQ(third.id, again.id);
    EXPECT_EQ(m_renderer.GetRequestStatus(third.id, nullptr), S_OK);
    for (tagATBGRequest* r : {&a, &again, &third})
        ATBGRequestDestroy(*r);
}

TEST_F(BGRenderer, SuspendStopsTheJobAndResumeTakesUpThePendingOnes)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 1.0, kJobWaveform);
    tagATBGRequest b = MakeRequest(L"A2", 0.0, 1.0, kJobWaveform);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &a), S_OK);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &b), S_OK);
    // Without this wait the suspend could come before the first job starts, and both requests
    // would still be pending.
    m_jobs.WaitStarted(1);
    // Returns once the running job has given up.
    ASSERT_EQ(m_renderer.SetSuspended(TRUE), S_OK);
    // The interrupted job's request ends with this code and is not taken up again on resume,
    // whereas the job that never started stays pending.
    EXPECT_EQ(m_renderer.GetRequestStatus(a.id, nullptr), KQ_E_RENDERER_LEFT);
    EXPECT_EQ(m_renderer.GetRequestStatus(b.id, nullptr), kRequestPending);
    tagATBGRequest c = MakeRequest(L"A3", 0.0, 1.0, kJobWaveform);
    // A suspended renderer takes no new requests, and the refused record keeps identifier 0.
    EXPECT_EQ(m_renderer.AddRequest(&sink, &c), E_ACCESSDENIED);
    EXPECT_EQ(c.id, 0u);

    // The gates open before the resume, so the job taken up then does not stop at them.
    m_jobs.OpenAll();
    ASSERT_EQ(m_renderer.SetSuspended(FALSE), S_OK);
    EXPECT_EQ(m_renderer.GetState(), kRendererActive);
    // No new request is needed: the pending one runs at once.
    EXPECT_EQ(WaitDone(b.id, sink), S_OK);
    for (tagATBGRequest* r : {&a, &b, &c})
        ATBGRequestDestroy(*r);
}

TEST_F(BGRenderer, ResumeWaitsForAnActiveApplication)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    ASSERT_EQ(m_renderer.SetSuspended(TRUE), S_OK);
    m_ambient->SetShort(L"KQAPP_STATE_CHANGE", 2);
    // Resuming reads the application state again. It answers S_OK even when that state keeps the
    // renderer suspended, so a caller has to ask GetState for the outcome.
    ASSERT_EQ(m_renderer.SetSuspended(FALSE), S_OK);
    EXPECT_EQ(m_renderer.GetState(), kRendererSuspended);
}

TEST_F(BGRenderer, StopWhileAJobRunsEndsTheThread)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 1.0, kJobWaveform);
    tagATBGRequest b = MakeRequest(L"A2", 0.0, 1.0, kJobWaveform);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &a), S_OK);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &b), S_OK);
    m_jobs.WaitStarted(1);
    ASSERT_EQ(m_renderer.Stop(), S_OK);
    EXPECT_FALSE(m_renderer.IsStarted());
    // Stopping removes the requests, so the interrupted job leaves no KQ_E_RENDERER_LEFT behind as
    // it does after a suspend.
    EXPECT_EQ(m_renderer.GetRequestStatus(a.id, nullptr), E_UNEXPECTED);
    EXPECT_EQ(m_renderer.GetRequestStatus(b.id, nullptr), E_UNEXPECTED);
    EXPECT_EQ(sink.refs.load(), 0);
    EXPECT_EQ(m_jobs.Started().size(), 1u);
    // A later start runs again.
    ASSERT_EQ(m_renderer.Start(), S_OK);
    tagATBGRequest c = MakeRequest(L"A3", 0.0, 1.0, kJobWaveform);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &c), S_OK);
    // Identifiers begin at 1 again after a restart. One kept from before the stop, such as a.id,
    // can therefore name a different request.
    EXPECT_EQ(c.id, 1u);
    m_jobs.OpenAll();
    EXPECT_EQ(WaitDone(c.id, sink), S_OK);
    for (tagATBGRequest* r : {&a, &b, &c})
        ATBGRequestDestroy(*r);
}

TEST_F(BGRenderer, StopOrSuspendFromTheWorkerIsRefused)
{
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    std::atomic<HRESULT> suspendResult{S_OK}, stopResult{S_OK};
    // The hook refers to locals of this test but lives in a fixture member. The Stop below ends
    // the worker before those locals go.
    sink.onNotice = [&] {
        // Holds for the first notice only, as the refused stop leaves another value than S_OK.
        if (stopResult.load() == S_OK) {
            suspendResult = m_renderer.SetSuspended(TRUE);
            // Stop waits for the worker to end; called on the worker, it would wait for itself, so
            // it is refused.
            stopResult = m_renderer.Stop();
        }
    };
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 1.0, kJobWaveform);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &a), S_OK);
    m_jobs.OpenAll();
    sink.WaitNotice();
    EXPECT_EQ(suspendResult.load(), KQ_E_RENDERER_OWN_THREAD);
    EXPECT_EQ(stopResult.load(), KQ_E_RENDERER_OWN_THREAD);
    // The refused stop has nevertheless moved the state on, so no further job is run.
    EXPECT_EQ(m_renderer.GetState(), kRendererStopped);
    // The stop from another thread finishes the work.
    EXPECT_EQ(m_renderer.Stop(), S_OK);
    EXPECT_FALSE(m_renderer.IsStarted());
    EXPECT_EQ(sink.refs.load(), 0);
    ATBGRequestDestroy(a);
}

TEST_F(BGRenderer, AnUnknownKindEndsWithTheRendererCode)
{
    // Without the test's runner the renderer handles the kind itself.
    m_renderer.SetJobRunner(nullptr);
    ASSERT_EQ(m_renderer.Start(), S_OK);
    CountedSink& sink = m_sinks[0];
    tagATBGRequest a = MakeRequest(L"A1", 0.0, 1.0, 7);
    ASSERT_EQ(m_renderer.AddRequest(&sink, &a), S_OK);
    // The same code marks a job interrupted by a suspend, so the status alone does not tell the
    // two cases apart.
    EXPECT_EQ(WaitDone(a.id, sink), KQ_E_RENDERER_LEFT);
    ATBGRequestDestroy(a);
}
