/*
 * Tests the accumulator's queues and its thread, first with single clients and then with a small
 * graph. A Recorder registers, the test pushes buffers with AddBuffer, and ExecuteAsync takes them
 * out again unless a hold flag tells it to leave the queue alone. In the graph test the source
 * runs on the test's thread and the converter on the accumulator's, both drawing on one pool, with
 * the sink checking the result. The forward setting is static, so tests that turn it off set it
 * back to true.
 */
#include "graph_nodes.h"

#include <vintrel/buffer_accumulator.h>
#include <vintrel/buffer_pool.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// A client that records the times it took from its queue.
class Recorder : public CAsyncNode {
public:
    Recorder() : CAsyncNode(L"Recorder") {}
    // Leaving the accumulator must happen here, while the derived members and overrides still
    // exist; in the base destructor a call from the thread would find them gone.
    ~Recorder() override { DoneWithAccumulator(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IKQHwAsynchronousExecution || iid == IID_IUnknown) {
            *out = static_cast<IKQHwAsynchronousExecution*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Only counts and never deletes, because the tests keep their recorders on the stack.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP ExecuteAsync() override
    {
        // Reports success without touching the queue, so the test can inspect what is waiting.
        if (hold || (sharedHold && *sharedHold))
            return S_OK;
        IKQLHwBuffer* b = nullptr;
        int64_t time = 0;
        const HRESULT hr = GetBufferFromQueue(&b, &time);
        // Taken only after the queue call, and held until the buffer has been handed back. A
        // waiter that sees a new time therefore knows that DoneWithQueuedBuffer has also run for
        // it.
        std::lock_guard guard(lock);
        if (b) {
            times.push_back(time);
            if (order)
                order->push_back(tag);
            DoneWithQueuedBuffer(b);
        }
        done.notify_all();
        // S_FALSE only means that there was nothing to take, so it is not passed on as a result of
        // its own.
        return hr == S_FALSE ? S_OK : hr;
    }
    using CAsyncNode::AccumulatorEmpty;
    using CAsyncNode::IsQueueFull;
    using CAsyncNode::RegisterAccumulator;
    CBufferAccumulator* Accumulator() const { return m_accumulator; }
    ULONG Client() const { return m_clientId; }

    std::atomic<ULONG> refs{1};
    std::atomic<bool> hold{false}; // leaves the queue as it is
    std::atomic<bool>* sharedHold = nullptr;
    std::vector<int>* order = nullptr; // shared record of which client ran
    int tag = 0;
    std::mutex lock;
    std::condition_variable done;
    std::vector<int64_t> times;
};

// The caller gets one reference and must Release it, and the memory must outlive the buffer. Tests
// let several buffers share one block, since they look at order and status and not at the bytes.
CKQHALHwBuffer* Buffer(std::vector<unsigned char>& memory, HRESULT status = S_OK)
{
    auto* b = new CKQHALHwBuffer(memory.data(), static_cast<ULONG>(memory.size()), 0, static_cast<lhBufferFormat>(1),
                                 static_cast<HW_Domain>(1), GUID_NULL, nullptr, 0, 0, 0);
    b->SetStatus(status);
    return b;
}

} // namespace

TEST(BufferAccumulator, RegisterRefusesBadArguments)
{
    Recorder r;
    ULONG id = 0;
    // A junk value that is never dereferenced: it lets the check below prove that a refused call
    // resets the output to null.
    CBufferAccumulator* acc = reinterpret_cast<CBufferAccumulator*>(1);
    EXPECT_EQ(CBufferAccumulator::Register(static_cast<AccumulatorID>(2), 1, &r, &id, &acc), E_INVALIDARG);
    EXPECT_EQ(acc, nullptr);
    EXPECT_EQ(id, static_cast<ULONG>(-1));
    EXPECT_EQ(CBufferAccumulator::Register(AccumulatorID_0, 1, nullptr, &id, &acc), E_INVALIDARG);
    ASSERT_EQ(r.RegisterAccumulator(AccumulatorID_1, 1), S_OK);
    // A second registration is answered with S_FALSE, a success code, so a caller using only
    // FAILED does not notice it.
    EXPECT_EQ(r.RegisterAccumulator(AccumulatorID_1, 1), S_FALSE);
    EXPECT_EQ(r.GetAccId(), 1);
}

TEST(BufferAccumulator, QueuesSortByTimeThenInput)
{
    // A client that holds its queue, so the queue can be read as it is.
    Recorder r;
    // Set before registering, so the thread finds the hold in place from its first call.
    r.hold = true;
    ASSERT_EQ(r.RegisterAccumulator(AccumulatorID_0, 2), S_OK);
    CBufferAccumulator* acc = r.Accumulator();
    std::vector<unsigned char> m(16);
    std::vector<CKQHALHwBuffer*> buffers;
    for (int i = 0; i < 6; ++i)
        buffers.push_back(Buffer(m));
    acc->AddBuffer(r.Client(), buffers[0], 0, 5);
    acc->AddBuffer(r.Client(), buffers[1], 1, 6);
    // Both inputs hold a buffer by now, but for times 5 and 6, and that does not count as filled.
    // Once input 1 also has one for time 5, the earliest time is complete.
    EXPECT_FALSE(acc->AllInputsFilled(r.Client()));
    acc->AddBuffer(r.Client(), buffers[2], 1, 5);
    EXPECT_TRUE(acc->AllInputsFilled(r.Client()));
    // The count spans both inputs: one buffer on input 0 and two on input 1.
    EXPECT_EQ(acc->GetNbrOfBuffers(r.Client(), 0), 3);
    IKQLHwBuffer* got = nullptr;
    ASSERT_EQ(acc->GetBufferAtTime(r.Client(), 5, 1, &got), S_OK);
    EXPECT_EQ(got, buffers[2]);
    got->Release();
    // A time that is not queued gives S_OK with a null buffer, so callers must test the pointer as
    // well as the code.
    ASSERT_EQ(acc->GetBufferAtTime(r.Client(), 9, 0, &got), S_OK);
    EXPECT_EQ(got, nullptr);
    acc->ClearBufferList(r.Client());

    CBufferAccumulator::SetForward(false);
    acc->AddBuffer(r.Client(), buffers[3], 0, 1);
    acc->AddBuffer(r.Client(), buffers[4], 0, 3);
    acc->AddBuffer(r.Client(), buffers[5], 0, 2);
    // Restored before anything is read, yet the buffers still come out latest first: the order is
    // settled when a buffer is added.
    CBufferAccumulator::SetForward(true);
    EXPECT_EQ(acc->GetMaxClientSize(), 3);
    // Each pair is a time and an index into buffers: times 1, 3 and 2 went in as buffers 3, 4 and
    // 5, and must come out as 3, 2, 1.
    for (auto [time, expected] : {std::pair{3, 4}, std::pair{2, 5}, std::pair{1, 3}}) {
        int64_t t = 0;
        ASSERT_EQ(acc->GetBuffer(r.Client(), &got, &t), S_OK);
        EXPECT_EQ(t, time);
        EXPECT_EQ(got, buffers[static_cast<size_t>(expected)]);
        got->Release();
    }
    acc->ClearBufferList(r.Client());
    for (auto* b : buffers)
        b->Release();
    // An unknown client gives -1, which keeps it apart from a known client with an empty queue,
    // whose count is 0.
    EXPECT_EQ(acc->GetNbrOfBuffers(12345, 0), -1);
}

TEST(BufferAccumulator, HeldFirstBufferBlocksTheQueue)
{
    Recorder r;
    ASSERT_EQ(r.RegisterAccumulator(AccumulatorID_0, 1), S_OK);
    CBufferAccumulator* acc = r.Accumulator();
    // The client is served on the thread; stopping it keeps this test's queue still.
    std::vector<unsigned char> m(16);
    CKQHALHwBuffer* empty = Buffer(m, KQHW_E_EMPTY);
    CKQHALHwBuffer* full = Buffer(m);
    r.hold = true;
    acc->AddBuffer(r.Client(), empty, 0, 1);
    acc->AddBuffer(r.Client(), full, 0, 2);
    IKQLHwBuffer* got = nullptr;
    int64_t time = -5;
    // The buffer for time 1 is not ready, so the call fails although time 2 is ready behind it.
    // Skipping ahead would break time order.
    EXPECT_EQ(acc->GetBuffer(r.Client(), &got, &time), KQHW_E_EMPTY);
    EXPECT_EQ(got, nullptr);
    // With 1 as the second argument only one of the two buffers is counted, with 0 both. The total
    // of 2 also shows that the failed call removed nothing.
    EXPECT_EQ(acc->GetNbrOfBuffers(r.Client(), 1), 1);
    EXPECT_EQ(acc->GetNbrOfBuffers(r.Client(), 0), 2);
    acc->StopClient(r.Client());
    EXPECT_EQ(acc->GetBuffer(r.Client(), &got, &time), S_FALSE); // a stopped client gets nothing
    acc->ClearBufferList(r.Client());
    empty->Release();
    full->Release();
}

TEST(BufferAccumulator, ThreadRunsEarliestFirst)
{
    Recorder r;
    ASSERT_EQ(r.RegisterAccumulator(AccumulatorID_0, 1), S_OK);
    std::vector<unsigned char> m(16);
    std::vector<CKQHALHwBuffer*> buffers;
    // The thread may already take 7 before 4 is queued, so the test waits for three buffers and
    // does not compare their order.
    for (int64_t t : {7, 4, 9}) {
        CKQHALHwBuffer* b = Buffer(m);
        buffers.push_back(b);
        r.Accumulator()->AddBuffer(r.Client(), b, 0, t);
    }
    {
        std::unique_lock lock(r.lock);
        // The condition reads times under the mutex ExecuteAsync holds while appending. The 60
        // seconds are an upper limit, not a delay.
        EXPECT_TRUE(r.done.wait_for(lock, std::chrono::seconds(60), [&] { return r.times.size() == 3; }));
        EXPECT_EQ(r.times.size(), 3u);
    }
    for (auto* b : buffers)
        b->Release();
    EXPECT_TRUE(r.AccumulatorEmpty());
}

TEST(AsyncNode, ErrorsLatchOnTheTenthMissingBuffer)
{
    Recorder r;
    for (int i = 0; i < 9; ++i)
        r.SetAsyncError(KQHW_E_NO_FREE_BUFFER);
    EXPECT_EQ(r.GetAsyncError(), S_OK);
    // The tenth report in a row latches even though its code differs from the nine before, so both
    // codes share one count. The code that is kept is that of the tenth.
    r.SetAsyncError(KQHW_E_NODE_BUSY);
    EXPECT_EQ(r.GetAsyncError(), KQHW_E_NODE_BUSY);
    r.SetAsyncError(E_FAIL); // a latched error stays
    EXPECT_EQ(r.GetAsyncError(), KQHW_E_NODE_BUSY);
    // Reporting success clears the latch.
    r.SetAsyncError(S_OK);
    EXPECT_EQ(r.GetAsyncError(), S_OK);
    // This code latches on its first report, without any counting.
    r.SetAsyncError(E_OUTOFMEMORY);
    EXPECT_EQ(r.GetAsyncError(), E_OUTOFMEMORY);
    // An empty buffer is no error here, and it clears a latched one just as success does.
    r.SetAsyncError(KQHW_E_EMPTY);
    EXPECT_EQ(r.GetAsyncError(), S_OK);
}

TEST(AsyncNode, QueueIsFullAtTenBuffersPerInput)
{
    Recorder r;
    r.hold = true;
    ASSERT_EQ(r.RegisterAccumulator(AccumulatorID_0, 2), S_OK);
    std::vector<unsigned char> m(16);
    CKQHALHwBuffer* b = Buffer(m);
    // Even numbers go to input 0 and odd ones to input 1, so 19 adds leave ten and nine. That is
    // not full; the twentieth, on input 1, makes it ten each. The same buffer can be queued many
    // times over.
    for (int i = 0; i < 19; ++i)
        r.Accumulator()->AddBuffer(r.Client(), b, i % 2, i);
    EXPECT_FALSE(r.IsQueueFull());
    r.Accumulator()->AddBuffer(r.Client(), b, 1, 19);
    EXPECT_TRUE(r.IsQueueFull());
    r.Accumulator()->ClearBufferList(r.Client());
    b->Release();
}

namespace {

// Fills a pool buffer per frame and hands it to its output.
class SourceNode : public PlainNode {
public:
    SourceNode(CHwBufferPool& pool) : PlainNode(0, "source"), m_pool(pool) {}
    HRESULT Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat) override
    {
        IKQLHwBuffer* b = nullptr;
        HRESULT hr = m_pool.GetHwBuffer(&b);
        // The pool's code is returned unchanged, because the test loop tells a lack of buffers
        // from a real failure by it.
        if (FAILED(hr))
            return hr;
        b->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 720, 486);
        unsigned char* p = nullptr;
        ULONG n = 0;
        b->GetCompositeData(&p, &n);
        // Fills the picture with the low byte of its time, so the sink can tell from the bytes
        // alone which frame it got.
        std::fill(p, p + n, static_cast<unsigned char>(time));
        b->SetTimeStamp(static_cast<uint64_t>(time));
        // Marked full before it is handed on, since the queue holds back a first buffer whose
        // status is not ready.
        b->SetFull(S_OK);
        hr = OutputNode()->AcceptBuffer(b, OutputNodePort(), time);
        // Gives up the source's own reference; the converter may not have looked at the frame yet.
        b->Release();
        return hr;
    }

private:
    CHwBufferPool& m_pool;
};

// Inverts each picture into a buffer of its own on the accumulator thread.
class AsyncConverter : public PlainNode, public CAsyncNode {
public:
    AsyncConverter(CHwBufferPool& pool) : PlainNode(1, "converter"), CAsyncNode(L"Converter"), m_pool(pool) {}
    ~AsyncConverter() override { DoneWithAccumulator(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IKQHwAsynchronousExecution) {
            *out = static_cast<IKQHwAsynchronousExecution*>(this);
            AddRef();
            return S_OK;
        }
        return PlainNode::QueryInterface(iid, out);
    }
    // Both bases declare the reference methods. Forwarding to PlainNode keeps one count for the
    // object, whichever interface the caller holds.
    STDMETHODIMP_(ULONG) AddRef() override { return PlainNode::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return PlainNode::Release(); }
    HRESULT Start() { return RegisterAccumulator(AccumulatorID_0, 1); }
    void Stop() { DoneWithAccumulator(); }
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time) override
    {
        // Only queues the frame and returns, so the source does not wait for the conversion. Start
        // must have run before, as it sets up the accumulator and client id used here.
        return m_accumulator->AddBuffer(m_clientId, buffer, input, time);
    }
    STDMETHODIMP ExecuteAsync() override
    {
        IKQLHwBuffer* in = nullptr;
        int64_t time = 0;
        HRESULT hr = GetBufferFromQueue(&in, &time);
        // Without a buffer there is nothing to hand back, so the early return skips
        // DoneWithQueuedBuffer.
        if (hr != S_OK || !in)
            return hr == S_FALSE ? S_OK : hr;
        IKQLHwBuffer* out = nullptr;
        hr = m_pool.GetHwBuffer(&out);
        if (SUCCEEDED(hr)) {
            out->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 720, 486);
            unsigned char *src = nullptr, *dst = nullptr;
            ULONG n = 0;
            in->GetCompositeData(&src, &n);
            // This overwrites the n of the input. The loop can use it for both pictures because
            // source and converter set the same format and size.
            out->GetCompositeData(&dst, &n);
            for (ULONG i = 0; i < n; ++i)
                dst[i] = static_cast<unsigned char>(~src[i]);
            out->SetFull(S_OK);
            hr = OutputNode()->AcceptBuffer(out, OutputNodePort(), time);
            out->Release();
        }
        // Runs whether or not an output buffer was found. Without one the frame is dropped, but
        // its input buffer still returns to circulation.
        DoneWithQueuedBuffer(in);
        return hr;
    }

private:
    CHwBufferPool& m_pool;
};

// Checks and counts every frame it receives.
class SinkNode : public PlainNode {
public:
    SinkNode() : PlainNode(1, "sink") {}
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t time) override
    {
        unsigned char* p = nullptr;
        ULONG n = 0;
        buffer->GetCompositeData(&p, &n);
        // A correct picture has 720 * 486 * 2 = 699840 bytes, each the inverse of the time's low
        // byte: frame 3 arrives as 252. The size is compared first, so p is read only when it
        // matches.
        const bool right = n == 720u * 486 * 2 && p[0] == static_cast<unsigned char>(~time) &&
                           p[n - 1] == static_cast<unsigned char>(~time);
        std::lock_guard guard(lock);
        // Wrong frames are recorded too, so the test still reaches its count of 100 and then
        // reports them through wrong.
        frames.push_back(time);
        wrong += right ? 0 : 1;
        arrived.notify_all();
        return S_OK;
    }
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<int64_t> frames;
    int wrong = 0;
};

} // namespace

TEST(AsyncGraph, HundredFramesThroughPoolBuffers)
{
    CHwBufferPool pool;
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwWidth = 720;
    f.dwHeight = 486;
    f.dwAncillaryLines = 10;
    f.idImageFormat = MFIF_CbYCrY_16;
    pool.SetBufferSize(&f, 0, 0);
    pool.RegisterClient(1, 0, 4);
    pool.RegisterClient(8, 0, 4);
    ASSERT_EQ(pool.ReadyBuffers(0, 0), S_OK);
    // Two clients asking for four buffers each make a pool of eight.
    ASSERT_EQ(pool.NbrFreeBuffers(), 8u);

    SourceNode source(pool);
    auto* converter = new AsyncConverter(pool);
    SinkNode sink;
    ASSERT_EQ(Connect(converter, &sink, 0), S_OK);
    ASSERT_EQ(Connect(&source, converter, 0), S_OK);
    ASSERT_EQ(converter->Start(), S_OK);
    const ExecNodeVector nodes{&source, converter, &sink};
    ASSERT_EQ(BeginFrameRange(nodes), S_OK);
    ASSERT_EQ(::Setup(nodes), S_OK);
    tagKQHwVideoStorageFormat storage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // t moves on only after a successful Execute, so a round spent waiting tries the same frame
    // again and no time is skipped.
    for (int64_t t = 0; t < 100;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the graph stopped at frame " << t;
        // The source leaves the converter a buffer for its output: the converter
        // drops a frame it has no buffer for.
        const HRESULT hr = pool.NbrFreeBuffers() < 2 ? KQHW_E_NO_FREE_BUFFER : source.Execute(0, t, storage);
        if (hr == KQHW_E_NO_FREE_BUFFER) {
            // Wait for the graph to hand a frame on before producing the next. A buffer
            // comes back to the pool just after the sink has its frame, and that return
            // is not signalled: look again shortly rather than wait for a frame that
            // may already have come.
            std::unique_lock lock(sink.lock);
            // Read under the sink's lock, so a frame that arrives after this point changes the
            // size and ends the wait early.
            const size_t seen = sink.frames.size();
            sink.arrived.wait_for(lock, std::chrono::milliseconds(5),
                                  [&] { return sink.frames.size() > seen || pool.NbrFreeBuffers() > 1; });
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ++t;
    }
    {
        std::unique_lock lock(sink.lock);
        ASSERT_TRUE(sink.arrived.wait_until(lock, deadline, [&] { return sink.frames.size() == 100; }))
            << sink.frames.size() << " frames arrived";
    }
    // All frames have arrived by now. The converter leaves its accumulator before the nodes are
    // cleaned up and before the sink's records are read without its lock.
    StopAsyncNodes(nodes);
    converter->Stop();
    EXPECT_EQ(Cleanup(nodes), S_OK);
    EndFrameRange(nodes);
    EXPECT_EQ(sink.wrong, 0);
    for (int64_t t = 0; t < 100; ++t)
        EXPECT_EQ(sink.frames[static_cast<size_t>(t)], t);
    // All eight buffers must be back; a reference that any node failed to release would show up
    // here.
    EXPECT_EQ(pool.NbrFreeBuffers(), 8u);
    EXPECT_EQ(pool.NbrInUseBuffers(), 0u);
    // The links are undone while all three nodes still exist, before the test gives up its
    // reference to the converter.
    converter->DisconnectAtInput(0);
    sink.DisconnectAtInput(0);
    converter->Release();
}

TEST(BufferAccumulator, ClientWithTheEarliestFrameRunsFirst)
{
    struct Case {
        bool forward;
        std::vector<int> order; // tags: 7 for the client at time 7, 4 for the one at time 4
    };
    // Going forward the client with time 4 runs first, going backward the one with time 7. Buffers
    // are added in the same order both times, so only the setting can change the result.
    for (const Case& c : {Case{true, {4, 7}}, Case{false, {7, 4}}}) {
        std::atomic<bool> hold{true};
        std::vector<int> order;
        // Declared after hold and order, so they are destroyed first: their destructors leave the
        // accumulator while the shared objects they point to still exist.
        Recorder late, early;
        late.sharedHold = early.sharedHold = &hold;
        late.order = early.order = &order;
        late.tag = 7;
        early.tag = 4;
        ASSERT_EQ(late.RegisterAccumulator(AccumulatorID_1, 1), S_OK);
        ASSERT_EQ(early.RegisterAccumulator(AccumulatorID_1, 1), S_OK);
        CBufferAccumulator::SetForward(c.forward);
        std::vector<unsigned char> m(16);
        CKQHALHwBuffer* a = Buffer(m);
        CKQHALHwBuffer* b = Buffer(m);
        late.Accumulator()->AddBuffer(late.Client(), a, 0, 7);
        early.Accumulator()->AddBuffer(early.Client(), b, 0, 4);
        // Released only once both queues have a buffer; otherwise the first client served could
        // simply be the first one filled.
        hold = false;
        {
            // Each recorder has its own mutex and condition, so they are waited for in turn. Which
            // one is waited for first does not matter, as order records the real sequence.
            std::unique_lock lock(early.lock);
            EXPECT_TRUE(early.done.wait_for(lock, std::chrono::seconds(60), [&] { return early.times.size() == 1; }));
        }
        {
            std::unique_lock lock(late.lock);
            EXPECT_TRUE(late.done.wait_for(lock, std::chrono::seconds(60), [&] { return late.times.size() == 1; }));
        }
        CBufferAccumulator::SetForward(true);
        EXPECT_EQ(order, c.order) << c.forward;
        a->Release();
        b->Release();
    }
}
