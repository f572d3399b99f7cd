/*
 * Implements the frame clock and the software video output that it paces. Buffers arrive through
 * AcceptBuffer or SendBuffer and wait in m_queue, each with a reference, until OutputLoop takes
 * one when the clock reaches a new frame, records it, signals its event and pulses waiters.
 * PrepareLocked sizes the buffer pool and starts that thread, and Close joins it; without the
 * thread SendBuffer paces and counts the frame itself. m_lock guards the queue and counters, while
 * the copies of shown frames have their own m_keptLock, taken after m_lock where both are needed.
 */
#include "enumerators.h"
#include "nodes.h"
#include "time_source.h"

#include <corbel/running_mode.h>

#include <algorithm>
#include <new>

namespace druvel {
namespace {

// Bit in the SetFlags value that makes AcceptBuffer wait for its frame to leave the queue.
constexpr DWORD kWaitForTaken = 0x10000;
// ReadyResources answers busy from this many queued frames on. SendBuffer does not check it, so
// the limit works through callers that ask first.
constexpr size_t kQueueLimit = 30;

} // namespace

// Clock -------------------------------------------------------------------------

void CKQLHALClock::SetRate(double rate)
{
    // The rate is cut to whole hundredths, so 25 gives 2500 and, at 1e9 ticks per second, a period
    // of 40,000,000 ticks. A rate between 0 and 0.01 becomes 0 and keeps the old period, which
    // also avoids dividing by zero.
    const auto hundredths = static_cast<uint64_t>(rate * 100);
    if (hundredths == 0)
        return;
    m_ticksPerFrame = static_cast<uint64_t>(Time().TicksPerSecond() * 100) / hundredths;
}

uint64_t CKQLHALClock::FrameMilliseconds() const
{
    return static_cast<uint64_t>(static_cast<double>(m_ticksPerFrame) * 1000 / Time().TicksPerSecond());
}

void CKQLHALClock::Start(int64_t frame)
{
    m_startTicks = Time().Now();
    m_startFrame = frame;
    m_running = true;
}

// Gives the frame due now and returns the milliseconds until the next one. With a period of
// 40,000,000 ticks and 100,000,000 elapsed, n is 2, and the 20,000,000 ticks left to the third
// boundary return 20. It does not look at whether the clock is running, so callers check IsRunning
// themselves.
uint64_t CKQLHALClock::CurrentFrame(int64_t* frame) const
{
    if (m_ticksPerFrame == 0) {
        *frame = m_startFrame;
        return 1000;
    }
    // A reading earlier than the start counts as no time passed, which keeps the unsigned division
    // below from seeing a negative value.
    const int64_t elapsed = std::max<int64_t>(Time().Now() - m_startTicks, 0);
    const auto n = static_cast<int64_t>(static_cast<uint64_t>(elapsed) / m_ticksPerFrame);
    *frame = m_startFrame + n;
    const auto toNext = static_cast<double>(static_cast<uint64_t>(n + 1) * m_ticksPerFrame - elapsed);
    return static_cast<uint64_t>(toNext * 1000 / Time().TicksPerSecond());
}

void CKQLHALClock::Pulse()
{
    // Stored before the generation moves, so a waiter woken by this pulse does not read an older
    // time.
    m_lastPulse = Time().Now();
    {
        std::lock_guard guard(m_pulseLock);
        ++m_generation;
    }
    m_pulse.notify_all();
}

bool CKQLHALClock::WaitForPulse()
{
    // Counts just pulses that come after this call, and comparing generations keeps a spurious
    // wakeup from passing for one. The wait ends with false after two frame periods.
    std::unique_lock lock(m_pulseLock);
    const uint64_t seen = m_generation;
    return Time().WaitFor(lock, m_pulse, static_cast<uint32_t>(2 * FrameMilliseconds()),
                          [&] { return m_generation != seen; });
}

// Video output --------------------------------------------------------------------

CVideoOutNode::CVideoOutNode() : SoftNode(1, 0)
{
    DefaultStorageFormat(&m_format, false);
    m_connector = Connector(0);
    // Gives the clock a period of one second until SetFormat brings the real rate.
    m_clock.SetRate(1.0);
    // An auto-reset event that starts unsignalled, so one signal lets one wait through. If it
    // cannot be created, AcceptBuffer goes on without waiting.
    m_frameTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CVideoOutNode::~CVideoOutNode()
{
    // Close comes first because it joins the output thread; after that the queue can be emptied
    // without m_lock and the event closed with no thread left to signal it.
    Close();
    for (const Queued& q : m_queue)
        q.buffer->Release();
    m_queue.clear();
    if (m_frameTaken)
        CloseHandle(m_frameTaken);
}

STDMETHODIMP CVideoOutNode::QueryInterface(REFIID iid, void** out)
{
    if (out && iid == IID_IKQLHwShownFrames) {
        *out = static_cast<IKQLHwShownFrames*>(this);
        AddRef();
        return S_OK;
    }
    return QueryFaces(iid, out, IID_IKQLHwVideoOut, static_cast<IKQLHwVideoOut*>(this));
}

STDMETHODIMP_(ULONG) CVideoOutNode::AddRef()
{
    return ExecNode::AddRef();
}

STDMETHODIMP_(ULONG) CVideoOutNode::Release()
{
    // Passes the control's callback along so that the control can forget the node and free its
    // slots.
    return ReleaseReporting(&CLHALVideoControl::OnOutputNodeReleased);
}

STDMETHODIMP_(void*) CVideoOutNode::ClassCast(const GUID& classId)
{
    if (classId == CLSID_CVideoOutNode)
        return this;
    return ExecNode::ClassCast(classId);
}

ExecNode* CVideoOutNode::OutputNode(int index) const
{
    if (index == 0)
        return ExecNode::OutputNode();
    if (index == 1)
        return m_second.OutputNode();
    return nullptr;
}

// The node has two outputs: index 0 is its own and index 1 belongs to the m_second member,
// matching OutputNode.
HRESULT CVideoOutNode::Connect(int outputIndex, ExecNode* downstream, int input)
{
    if (outputIndex == 0)
        return ::Connect(this, downstream, input);
    if (outputIndex == 1)
        return ::Connect(&m_second, downstream, input);
    return E_INVALIDARG;
}

HRESULT CVideoOutNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (!out)
        return E_POINTER;
    return AssistPool().GetHwBuffer(out);
}

HRESULT CVideoOutNode::AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t time)
{
    HANDLE event = (m_outputFlags & kWaitForTaken) ? m_frameTaken : nullptr;
    // A frame that was not accepted, such as S_FALSE from a disabled output, will not signal the
    // event, so waiting for it would just cost the full timeout.
    if (SendBuffer(buffer, time, event) != S_OK)
        event = nullptr;
    if (ExecNode* first = ExecNode::OutputNode())
        first->AcceptBuffer(buffer, 0, time);
    if (ExecNode* second = m_second.OutputNode())
        second->AcceptBuffer(buffer, 0, time);
    // Waits after the downstream nodes have the buffer, so they are not delayed. The 100 ms cap
    // matters because a paused clock takes no frames and Stop drops queued ones without setting
    // their events.
    if (event)
        WaitForSingleObject(event, 100);
    return S_OK;
}

HRESULT CVideoOutNode::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    std::lock_guard guard(m_lock);
    return m_queue.size() < kQueueLimit ? S_OK : KQHW_E_NODE_BUSY;
}

bool CVideoOutNode::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    return upstream->CanProduce(static_cast<AttrDomain>(0)) || upstream->CanProduce(static_cast<AttrDomain>(7));
}

bool CVideoOutNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    const bool rgb = CurrentModel() == AttrCM_RGB;
    // The format without alpha is tried first, and the first one the upstream node can produce is
    // remembered. If neither fits, m_pixelFormat keeps its earlier value.
    const AttrPixelFormat tries[2] = {rgb ? AttrPF_RGB : AttrPF_YCC422,
                                      rgb ? AttrPF_FourWithAlpha : AttrPF_YCC422Alpha};
    for (AttrPixelFormat candidate : tries)
        if (upstream->CanProduce(candidate)) {
            m_pixelFormat = candidate;
            return true;
        }
    return false;
}

bool CVideoOutNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    m_componentFormat = VEMT_CT_U8;
    return upstream->CanProduce(VEMT_CT_U8);
}

bool CVideoOutNode::Match(AttrTypeColorModel&, ExecNode* upstream, int)
{
    return upstream->CanProduce(CurrentModel());
}

void CVideoOutNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = m_componentFormat;
}

void CVideoOutNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = CurrentModel();
}

STDMETHODIMP CVideoOutNode::Prepare()
{
    return PrepareLocked();
}

// Frees the pool's buffers, sizes them again for the current format and makes sure the output
// thread runs. It takes m_lock itself, just for the thread, and can be called repeatedly.
HRESULT CVideoOutNode::PrepareLocked()
{
    CHwBufferPool& pool = AssistPool();
    pool.DeallocateBuffers(1);
    tagKQHwVideoFormat poolFormat = m_format.format;
    IKQHwEnumVideoFormats* formats = nullptr;
    const HRESULT result = EnumFormats(&formats);
    if (FAILED(result))
        return result;
    DWORD bestWidth = 0, bestHeight = 0;
    const DWORD configuration = m_format.format.dwAttributes >> 20;
    tagKQHwVideoFormat record{};
    ULONG fetched = 0;
    // Searches the formats whose attribute bits from 20 up equal the current ones for a larger
    // frame size, so the pool can exceed the current format: 720x486 followed by 1920x1080 gives
    // 1920x1080. With no match the current size is used.
    while (formats->Next(1, &record, &fetched) == S_OK)
        if ((record.dwAttributes >> 20) == configuration &&
            (record.dwWidth > bestWidth || record.dwHeight > bestHeight)) {
            bestWidth = record.dwWidth;
            bestHeight = record.dwHeight;
        }
    formats->Release();
    if (bestWidth == 0) {
        bestWidth = m_format.format.dwWidth;
        bestHeight = m_format.format.dwHeight;
    }
    poolFormat.dwWidth = bestWidth;
    poolFormat.dwHeight = bestHeight;
    const GUID& current = m_format.format.idImageFormat;
    // Picks the pool's format by colour family, and for YCC by the 601 or 709 variant. A format
    // outside these ends with E_UNEXPECTED before the pool is sized or the thread started.
    if (vemtIsFormatRGB(current))
        poolFormat.idImageFormat = MFIF_RGBA_RAW_32;
    else if (vemtIsFormatYCC(current) && vemtIsFormat601(current))
        poolFormat.idImageFormat = MFIF_CbYCrY_16;
    else if (vemtIsFormatYCC(current) && vemtIsFormat709(current))
        poolFormat.idImageFormat = MFIF_CbYCrY709_16;
    else
        return E_UNEXPECTED;
    // Frames in deeper formats than the pool's 8-bit family still have to fit.
    ULONG family = 0, deeper = 0;
    const auto w = static_cast<LONG>(bestWidth), h = static_cast<LONG>(bestHeight);
    const auto a = static_cast<LONG>(poolFormat.dwAncillaryLines);
    // Compares byte sizes for the same dimensions. If either size cannot be computed, the family
    // format stands.
    if (SUCCEEDED(KQHWComputeBufferSize(w, h, a, poolFormat.idImageFormat, FALSE, &family)) &&
        SUCCEEDED(KQHWComputeBufferSize(w, h, a, current, FALSE, &deeper)) && deeper > family)
        poolFormat.idImageFormat = current;
    pool.SetBufferSize(&poolFormat, 1, 0);
    pool.RegisterClient(0, 0, KQRunningInServerMode() ? 3 : 30);
    pool.ReadyBuffers(0, 0);
    std::lock_guard guard(m_lock);
    // A thread that already runs is kept. After Close a new one starts, and m_stop has to be
    // cleared first or the loop would leave at its first wait.
    if (!m_thread.joinable()) {
        m_stop = false;
        m_thread = std::thread([this] { OutputLoop(); });
    }
    return result;
}

void CVideoOutNode::OutputLoop()
{
    int64_t previous = 0;
    std::unique_lock lock(m_lock);
    for (;;) {
        int64_t frame = 0;
        const uint64_t wait = m_clock.CurrentFrame(&frame);
        // Sleeps until the next frame is due, with m_lock released, and at least 1 ms so that a
        // remainder rounded down to 0 does not spin. Both Close and Start cut the wait short, but
        // just m_stop ends the loop.
        if (Time().WaitFor(lock, m_stopSignal, static_cast<uint32_t>(wait ? wait : 1),
                           [&] { return m_stop || m_started; }) &&
            m_stop)
            return;
        // A start lets the oldest frame go at the start frame and each later one a frame period after it.
        if (m_started) {
            // Cleared here, or each later wait would return at once.
            m_started = false;
            previous = m_clock.StartFrame() - 1;
        }
        // The frame is read after the wait: a start during it moved the clock.
        m_clock.CurrentFrame(&frame);
        IKQLHwBuffer* shown = nullptr;
        // While the clock is stopped nothing is shown or counted as dropped, yet previous still
        // follows the frame number and waiters are still pulsed.
        if (m_clock.IsRunning() && frame != previous) {
            if (m_queue.empty()) {
                // With nothing queued, each frame period passed is a drop: going from 10 to 12
                // adds 2. A frame number that went backwards adds 1.
                m_dropped += frame > previous ? static_cast<DWORD>(frame - previous) : 1;
            } else {
                // The queue's reference passes to shown and is released further down.
                const Queued q = m_queue.front();
                m_queue.pop_front();
                m_currentTime = q.time;
                shown = q.buffer;
                // Kept before the count moves, so a reader that sees the count sees the frame.
                KeepShown(shown, q.time);
                ++m_shown;
                if (q.event)
                    SetEvent(q.event);
                if (frame > previous + 1)
                    m_dropped += static_cast<DWORD>(frame - previous);
            }
        }
        const bool moved = frame != previous;
        previous = frame;
        // The release and the pulse happen without m_lock, so senders are not held up and a
        // buffer's release may itself lead to code that takes the lock.
        lock.unlock();
        if (shown)
            shown->Release();
        if (moved)
            m_clock.Pulse();
        lock.lock();
    }
}

// Callers hold m_lock, and m_keptLock is taken inside it, so code holding m_keptLock must not go
// on to take m_lock. The number rises for each frame let go, even when none are kept or the buffer
// cannot be read, so a gap in the kept numbers shows frames that were left out.
void CVideoOutNode::KeepShown(IKQLHwBuffer* buffer, int64_t time)
{
    const uint64_t number = ++m_letGo;
    std::lock_guard guard(m_keptLock);
    if (m_keep == 0)
        return;
    Kept kept{};
    KQHwBufferContent content = KQBC_Unknown;
    KQHwFieldTopness topness = KQFT_Unknown;
    ULONG width = 0, height = 0;
    unsigned char* image = nullptr;
    ULONG bytes = 0;
    if (FAILED(buffer->GetImageFormat(&kept.record.idImageFormat, &content, &topness, &width, &height)) ||
        FAILED(buffer->GetImageData(&image, &bytes)) || (!image && bytes != 0))
        return;
    kept.record.dwWidth = width;
    kept.record.dwHeight = height;
    kept.record.cbImage = bytes;
    kept.record.time = time;
    kept.record.number = number;
    // The bytes are copied because the buffer is released soon after and its memory may be used
    // again.
    kept.image.assign(image, image + bytes);
    // m_keep is not zero here, so a full list has an oldest frame to drop.
    if (m_kept.size() >= m_keep)
        m_kept.pop_front();
    m_kept.push_back(std::move(kept));
}

// Lowering the count drops the oldest frames at once, and 0 empties the list and stops further
// copies.
STDMETHODIMP CVideoOutNode::KeepShownFrames(DWORD count)
{
    std::lock_guard guard(m_keptLock);
    m_keep = count;
    while (m_kept.size() > count)
        m_kept.pop_front();
    return S_OK;
}

STDMETHODIMP CVideoOutNode::GetShownFrameCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard guard(m_keptLock);
    *count = static_cast<DWORD>(m_kept.size());
    return S_OK;
}

// Index 0 is the oldest kept frame. Without data just the record is filled, so a caller can read
// cbImage and come back with enough room; it is filled as well when the capacity is too small. New
// frames can shift the indexes between two calls, and the record's number tells whether it is
// still the same frame.
STDMETHODIMP CVideoOutNode::GetShownFrame(DWORD index, tagKQLHwShownFrame* frame, unsigned char* data, ULONG capacity)
{
    if (!frame)
        return E_POINTER;
    std::lock_guard guard(m_keptLock);
    if (index >= m_kept.size())
        return E_INVALIDARG;
    const Kept& kept = m_kept[index];
    *frame = kept.record;
    if (!data)
        return S_OK;
    if (capacity < kept.image.size())
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::copy(kept.image.begin(), kept.image.end(), data);
    return S_OK;
}

STDMETHODIMP CVideoOutNode::ClearShownFrames()
{
    std::lock_guard guard(m_keptLock);
    m_kept.clear();
    return S_OK;
}

STDMETHODIMP CVideoOutNode::Close()
{
    AssistPool().DeallocateBuffers(0);
    {
        std::lock_guard guard(m_lock);
        // Set under m_lock so that the loop cannot miss it between testing its condition and going
        // to sleep. The caller must not hold m_lock during Close, since the loop needs it to leave
        // and the join would not end.
        m_stop = true;
    }
    m_stopSignal.notify_all();
    // The thread is always joined: the node must not go while it runs.
    if (m_thread.joinable())
        m_thread.join();
    return S_OK;
}

STDMETHODIMP CVideoOutNode::Start()
{
    std::unique_lock lock(m_lock);
    m_shown = 0;
    m_dropped = 0;
    const auto rate = static_cast<int>(m_format.format.dFrameRate);
    // Gives the first frame about a second to arrive: at rate 25 that is up to 25 sleeps of 40 ms,
    // each with m_lock released so SendBuffer can queue. A rate below 1 becomes 0 and skips the
    // loop, and with it the division.
    for (int i = 0; i < rate && m_queue.empty(); ++i) {
        lock.unlock();
        Time().Sleep(static_cast<uint32_t>(1000 / rate));
        lock.lock();
    }
    // Frame numbers are the sample times in the player's units, counted in halves.
    const int64_t start = m_queue.empty() ? m_currentTime : (m_queue.front().time >> 1);
    // A first queued sample time of 200 starts the clock at frame 100.
    m_clock.Start(start);
    m_started = true;
    lock.unlock();
    // Wakes OutputLoop from a wait worked out for the old clock position; it sees m_started and
    // sets its frame count anew.
    m_stopSignal.notify_all();
    return S_OK;
}

STDMETHODIMP CVideoOutNode::Stop()
{
    std::deque<Queued> dropped;
    {
        std::lock_guard guard(m_lock);
        m_clock.Stop();
        // The queue is swapped out under the lock and its buffers are released outside it. Events
        // of these frames are not set.
        dropped.swap(m_queue);
    }
    for (const Queued& q : dropped)
        q.buffer->Release();
    return S_OK;
}

// Unlike Stop it keeps the queued frames, so a later Start goes on from the oldest of them.
STDMETHODIMP CVideoOutNode::Pause()
{
    std::lock_guard guard(m_lock);
    m_clock.Stop();
    return S_OK;
}

STDMETHODIMP CVideoOutNode::Op7(DWORD, DWORD* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

STDMETHODIMP CVideoOutNode::Op8(DWORD, DWORD* out)
{
    if (!out)
        return E_POINTER;
    *out = 7;
    return S_OK;
}

STDMETHODIMP CVideoOutNode::Op9(DWORD value)
{
    return value == 1 || value == 2 || value == 4 ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CVideoOutNode::EnumConnectors(IKQHwEnumVideoOutputs** out)
{
    if (!out)
        return E_POINTER;
    auto* e = new (std::nothrow) CLHALEnumVideoIo;
    if (!e)
        return E_OUTOFMEMORY;
    const HRESULT hr = e->QueryInterface(IID_IKQHwEnumVideoOutputs, reinterpret_cast<void**>(out));
    // Gives up the reference from new; the caller's own came from QueryInterface.
    e->Release();
    return hr;
}

STDMETHODIMP CVideoOutNode::SelectConnector(const tagKQHwVideoConnector* connector)
{
    return druvel::SelectConnector(connector, &m_connector);
}

STDMETHODIMP CVideoOutNode::GetConnector(tagKQHwVideoConnector* connector)
{
    if (!connector)
        return E_INVALIDARG;
    *connector = m_connector;
    return S_OK;
}

STDMETHODIMP CVideoOutNode::GetConnectorCodec(const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out)
{
    return MakeConnectorCodec(0, connector, out);
}

STDMETHODIMP CVideoOutNode::EnumFormats(IKQHwEnumVideoFormats** out)
{
    return EnumControlFormats(static_cast<IKQLHwVideoOut*>(this), out);
}

STDMETHODIMP CVideoOutNode::SetFormat(const tagKQHwVideoStorageFormat* format)
{
    // Declared out here so that a lock TakeFormat places in it lasts until the return, past the
    // new clock rate and the rebuilt pool.
    std::unique_lock<std::recursive_mutex> held;
    const HRESULT hr = TakeFormat(static_cast<IKQLHwVideoOut*>(this), format, held);
    if (hr != S_OK)
        return hr;
    m_clock.SetRate(m_format.format.dFrameRate);
    return PrepareLocked();
}

STDMETHODIMP CVideoOutNode::GetFormat(tagKQHwVideoStorageFormat* format)
{
    return CopyFormat(format);
}

STDMETHODIMP CVideoOutNode::GetStatus(DWORD* dropped, DWORD* shown, DWORD* queued, int64_t* time)
{
    // One lock for the four values makes them belong to the same moment; null pointers are
    // skipped.
    std::lock_guard guard(m_lock);
    if (dropped)
        *dropped = m_dropped;
    if (shown)
        *shown = m_shown;
    if (queued)
        *queued = static_cast<DWORD>(m_queue.size());
    if (time)
        *time = m_currentTime;
    return S_OK;
}

STDMETHODIMP CVideoOutNode::GetFreeBuffers(DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = AssistPool().NbrFreeBuffers();
    return S_OK;
}

STDMETHODIMP CVideoOutNode::SendBuffer(IUnknown* object, int64_t time, HANDLE event)
{
    if (!object)
        return E_POINTER;
    if (!m_enabled)
        return S_FALSE;
    // The reference from this query is the one the queue owns, or the one released below when no
    // thread runs.
    IKQLHwBuffer* buffer = nullptr;
    if (FAILED(object->QueryInterface(IID_IKQLHwBuffer, reinterpret_cast<void**>(&buffer))))
        return E_INVALIDARG;
    std::unique_lock lock(m_lock);
    // With the thread running the call returns at once, and OutputLoop sets the event when it
    // takes the frame.
    if (m_thread.joinable()) {
        m_queue.push_back(Queued{buffer, time, event});
        return S_OK;
    }
    const bool running = m_clock.IsRunning();
    lock.unlock();
    // Without the thread the caller is held for one frame period, outside m_lock, and the frame
    // then counts as shown. With the clock stopped it is released uncounted; the event is set in
    // both cases so that nobody keeps waiting for it.
    if (running) {
        Time().Sleep(static_cast<uint32_t>(m_clock.FrameMilliseconds()));
        lock.lock();
        KeepShown(buffer, time);
        ++m_shown;
        m_currentTime = time;
        lock.unlock();
    }
    buffer->Release();
    if (event)
        SetEvent(event);
    return S_OK;
}

STDMETHODIMP CVideoOutNode::Op22(DWORD, DWORD* out)
{
    if (out)
        *out = 5;
    return S_OK;
}

STDMETHODIMP CVideoOutNode::Op23(DWORD, DWORD* out)
{
    if (out)
        *out = 1;
    return S_OK;
}

STDMETHODIMP CVideoOutNode::SetFlags(DWORD flags)
{
    m_outputFlags = flags;
    return S_OK;
}

STDMETHODIMP CVideoOutNode::WaitForFrame(int64_t* time)
{
    bool threaded;
    {
        // The lock is held just for this look, since OutputLoop needs it to reach its next pulse.
        std::lock_guard guard(m_lock);
        threaded = m_thread.joinable();
    }
    if (threaded) {
        // A wait that times out is not reported: the result is still S_OK, with the time of the
        // last pulse there was.
        m_clock.WaitForPulse();
    } else {
        Time().Sleep(static_cast<uint32_t>(m_clock.FrameMilliseconds()));
        // With no output thread to do it, this call pulses the clock itself, which also wakes
        // others waiting on it.
        m_clock.Pulse();
    }
    if (time)
        *time = m_clock.LastPulse();
    return S_OK;
}

} // namespace druvel
