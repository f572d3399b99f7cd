// The display node's queue, its thread and the pacing of each frame.
#include "display.h"

#include "graph_ctrl.h"

#include <fennix/hw_control.h>

#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <fennix/buffer_pools.h>
#include <corbel/pixel_formats.h>
#include <fennix/debug_log.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include "trace_dump.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

namespace fennix {
namespace {

// The commands are single bits so that conditions can test them with &, but m_command holds one of
// them at a time. The display thread acts on a command when m_commandEvent wakes it, and the value
// stays in m_command afterwards as the current mode.
constexpr LONG kCommandStop = 1;
constexpr LONG kCommandStopReset = 2;
constexpr LONG kCommandRun = 8;
// The buffer-pool client of the display's staging buffer.
constexpr ULONG kStagingClient = 3;
// The v210 layout packs 48 pixels into a whole number of 128-byte blocks.
constexpr ULONG kV210Pixels = 48;
constexpr LONG kCommandExit = 16;
// Ten seconds is the longest a caller waits for the display thread to answer a command or to
// become idle.
constexpr DWORD kCommandWaitMs = 10000;
constexpr DWORD kViewerRequestWaitMs = 3000;
// Error id of a viewer format that could not be set.
constexpr UINT kViewerFormatErrorId = 66;
constexpr ULONG kSplitFieldFlag = 0x200;
// The display's client kind in the HAL's buffer pools.
constexpr ULONG kDisplayPoolClient = 3;

// Counts the display nodes that exist, raised at the end of the constructor and lowered at the end
// of the destructor.
std::atomic<LONG> g_liveDisplays{0};

void Trace(ULONG code, ULONG value, const void* data)
{
    // Nothing is recorded while the log is off. The value goes through LONG, so callers that pass
    // -1 as a ULONG get -1 in the log.
    CFENNIXDebugLog& log = CFENNIXDebugLog::Instance();
    if (log.IsEnabled())
        log.AddEvent(code, static_cast<LONG>(value), data);
}

bool StillFilling(HRESULT status)
{
    // These two failure codes mean the frame has not arrived in the buffer yet, not that it is
    // bad. Enqueue therefore takes such a buffer, and GetIncomingBuffer leaves it at the front of
    // the queue until its status changes.
    return status == KQHW_E_EMPTY || status == KQHW_E_NOT_READY;
}

double FormatRate(const tagKQHwVideoStorageFormat& format)
{
    return format.format.dFrameRate;
}

// The scan kind of a stream description: 2 is progressive.
LONG ScanKind(const tagKQHwVideoStorageFormat& format)
{
    return format.format.fieldDominance;
}

} // namespace

DisplayTiming SystemDisplayTiming()
{
    DisplayTiming timing;
    // The steady clock is used because it never jumps back when the system time is set. It counts
    // microseconds, so ticksPerSecond below must stay 1000000: with any other value the computed
    // waits and positions would be scaled wrongly.
    timing.now = [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    timing.ticksPerSecond = 1000000;
    timing.sleep = [](ULONG ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return timing;
}

// ---- sample clock

CFENNIXDisplay::CPlaybackSync::CPlaybackSync(const DisplayTiming* timing) : m_timing(timing)
{
    // The timing is kept by pointer, not copied, so it must outlive this clock.
    m_startTick = m_timing->now ? m_timing->now() : 0;
    Stop();
    m_msPerSample = 1.0;
    m_forward = 1;
}

// Also marks the start as set. The display thread asks IsStartSet before it anchors the clock to
// the first frame of a run, so a start given here is not overwritten by that frame.
void CFENNIXDisplay::CPlaybackSync::SetStartSample(int64_t sample)
{
    std::lock_guard hold(m_lock);
    m_startSample = sample;
    m_startSet = 1;
}

// While the clock runs it is anchored again at the given sample and the present tick, because time
// already elapsed would otherwise be counted at the new rate. While it is stopped the sample is
// ignored. A rate of 25 at speed 2 gives 1000 / 25 / 2 = 20 ms per sample; a rate of 0 counts as
// 30, and speed 0 gives 0 ms, which makes Compute stand still.
void CFENNIXDisplay::CPlaybackSync::SetRate(double rate, double speed, int64_t sample)
{
    std::lock_guard hold(m_lock);
    if (m_running) {
        // SetStartSample takes m_lock again on this thread, so the lock has to be re-entrant.
        SetStartSample(sample);
        m_startTick = m_timing->now();
    }
    m_forward = speed >= 0 ? 1 : 0;
    const double r = rate == 0 ? 30.0 : rate;
    const double s = std::fabs(speed);
    m_msPerSample = (r > 0 && s > 0) ? 1000.0 / r / s : 0.0;
}

// Gives the current sample and returns the milliseconds left until the next one. Both d and f are
// in hundredths of a millisecond. At 25 frames a second d is 4000; after 90 ms f is 9000, so two
// whole samples have passed and (4000 - 1000) / 100 = 30 ms are left. From start sample 10 that
// gives 12, or 13 with step. A stopped clock gives the start sample.
ULONG CFENNIXDisplay::CPlaybackSync::Compute(bool step, int64_t* sample)
{
    std::lock_guard hold(m_lock);
    const auto d = static_cast<uint32_t>(m_msPerSample * 100.0);
    const int64_t elapsed = m_timing->now() - m_startTick;
    const double f = static_cast<double>(elapsed) * 100000.0 / static_cast<double>(m_timing->ticksPerSecond);
    int64_t result = m_startSample;
    if (d != 0 && m_running) {
        const auto whole = static_cast<int64_t>(f / d);
        result = m_forward ? m_startSample + whole + (step ? 1 : 0) : m_startSample - whole - (step ? 1 : 0);
    }
    if (sample)
        *sample = result;
    // Leaves before the remainder below, which would divide by zero at speed 0.
    if (d == 0)
        return 0;
    const auto truncated = static_cast<uint32_t>(f < 0 ? 0 : f);
    // Exactly on a boundary the remainder is 0 and a whole period is returned, not 0.
    return (d - truncated % d) / 100;
}

// With step set, it returns the number of the next sample and sleeps until that sample is due. The
// sleep comes after Compute has let its lock go, so other threads can still use the clock
// meanwhile.
int64_t CFENNIXDisplay::CPlaybackSync::GetCurrentSample(bool step)
{
    int64_t sample = 0;
    const ULONG wait = Compute(step, &sample);
    if (step && wait > 0 && m_timing->sleep)
        m_timing->sleep(wait);
    return sample;
}

void CFENNIXDisplay::CPlaybackSync::Stop()
{
    std::lock_guard hold(m_lock);
    // The position reached is stored as the new start before m_running is cleared; in the other
    // order Compute would return the old start and the progress made would be lost. The call
    // passes false, so it does not sleep while the lock is held. Clearing m_startSet lets the next
    // run's first frame set the start anew.
    m_startSample = GetCurrentSample(false);
    m_running = 0;
    m_startSet = 0;
}

void CFENNIXDisplay::CPlaybackSync::Run()
{
    std::lock_guard hold(m_lock);
    m_running = 1;
    // Only the tick is renewed. The start sample stays as Stop left it, so the clock goes on from
    // there.
    m_startTick = m_timing->now();
}

bool CFENNIXDisplay::CPlaybackSync::IsStartSet()
{
    std::lock_guard hold(m_lock);
    return m_startSet != 0;
}

double CFENNIXDisplay::CPlaybackSync::MillisecondsPerSample()
{
    std::lock_guard hold(m_lock);
    return m_msPerSample;
}

// ---- construction

CFENNIXDisplay::CFENNIXDisplay(DisplayOwnerFace* player, IKQLHwVideoOut* lowerDisplay,
                               const tagKQHwVideoStorageFormat& format, DisplayTiming timing,
                               ViewerDisplayMaker viewerMaker)
    : ExecNode(1, static_cast<ULONG>(-1)), m_player(player), m_timing(std::move(timing)),
      m_viewerMaker(std::move(viewerMaker)), m_lowerDisplay(lowerDisplay), m_format(format)
{
    // The node holds its own reference for its whole life, and the destructor gives it back.
    if (m_lowerDisplay)
        m_lowerDisplay->AddRef();
    // The second argument chooses the kind of event. The state, command, viewer request and buffer
    // events reset themselves, so one signal wakes one wait. The others stay set until they are
    // reset, as they describe a condition. Stopped and idle begin set because no thread runs and
    // nothing is queued yet, so a wait on them returns at once.
    m_stateEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_runningEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_stoppedEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m_sampleIsPresent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_idleEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m_viewerRequest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_viewerRequestDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_bufferEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ++g_liveDisplays;
}

CFENNIXDisplay::~CFENNIXDisplay()
{
    Shutdown();
    // The thread may still be inside the viewer display when Shutdown gave
    // up waiting: it must end before anything it uses goes.
    if (m_thread.joinable())
        m_thread.join();
    FlushQueue();
    for (HANDLE event : {m_stateEvent, m_commandEvent, m_runningEvent, m_stoppedEvent, m_sampleIsPresent,
                         m_idleEvent, m_viewerRequest, m_viewerRequestDone, m_bufferEvent}) {
        if (event)
            CloseHandle(event);
    }
    if (m_staging) {
        // The pools were given the address of a member, so the callback must be unregistered
        // before the node's memory goes.
        CFENNIXBufferPools::Instance().UnregisterCallback(kStagingClient, 0, &m_stagingCallback);
        m_staging->Release();
        m_staging = nullptr;
    }
    if (m_lowerDisplay)
        m_lowerDisplay->Release();
    --g_liveDisplays;
}

LONG CFENNIXDisplay::LiveCount()
{
    return g_liveDisplays;
}

STDMETHODIMP_(void*) CFENNIXDisplay::ClassCast(const GUID& classId)
{
    // Hands out the concrete object without adding a reference, so the pointer is good only as
    // long as the caller's own reference.
    if (classId == CLSID_FENNIXDisplay)
        return this;
    return ExecNode::ClassCast(classId);
}

void CFENNIXDisplay::DumpDottyLabel(std::ostream& os)
{
    os << "Display Node";
}

void CFENNIXDisplay::RegisterResources()
{
    CFENNIXBufferPools::Instance().RequireClient(kDisplayPoolClient, 0, 0, 0);
}

HRESULT CFENNIXDisplay::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // The display is the end of the chain. The 1 is a success code, so a caller has to look at the
    // pointer, which is null, and not at the result alone.
    return 1;
}

bool CFENNIXDisplay::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    return upstream->CanProduce(AttrDomain(7)) || upstream->CanProduce(AttrDomain(0));
}

bool CFENNIXDisplay::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    // The accepted pixel formats depend on m_colorModel, which the colour model overload stores,
    // so that overload has to run first. With model 1 only formats 3 and 5 pass; with model 0 it
    // is 0, 1, 5 and 6.
    if (m_colorModel == 1)
        return upstream->CanProduce(AttrPixelFormat(3)) || upstream->CanProduce(AttrPixelFormat(5));
    if (m_colorModel == 0) {
        for (LONG pf : {0, 1, 5, 6}) {
            if (upstream->CanProduce(AttrPixelFormat(pf)))
                return true;
        }
    }
    return false;
}

bool CFENNIXDisplay::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    // The order of the list is the order of preference: the first format upstream can produce is
    // stored and ends the search. If upstream offers both 512 and 4, 512 is chosen.
    for (LONG cf : {2, 512, 1024, 2048, 4, 8, 64}) {
        if (upstream->CanProduce(AttrComponentFormat(cf))) {
            m_componentFormat = cf;
            return true;
        }
    }
    return false;
}

bool CFENNIXDisplay::Match(AttrTypeColorModel&, ExecNode* upstream, int)
{
    // Model 1 is tried before model 0. The choice is kept, as the pixel format overload decides by
    // it.
    for (LONG cm : {1, 0}) {
        if (upstream->CanProduce(AttrColorModel(cm))) {
            m_colorModel = cm;
            return true;
        }
    }
    return false;
}

// ---- operations for the graph control and the player

HRESULT CFENNIXDisplay::Initialize()
{
    if (!m_lowerDisplay)
        return E_NOINTERFACE;
    // A second call is refused while the thread runs, since assigning over a joinable std::thread
    // ends the process.
    if (m_threadStarted)
        return E_FAIL;
    IViewerDisplayForVideoHal* viewer = nullptr;
    m_viewerAttempted = true;
    const HRESULT made = m_viewerMaker ? m_viewerMaker(&viewer)
                                       : KQCoCreateInstance(CLSID_ViewerDisplayForVideoHal,
                                                            IID_IViewerDisplayForVideoHal,
                                                            reinterpret_cast<void**>(&viewer));
    // The viewer's settings tell the user interface whether the viewer can
    // follow playback and record.
    CKQCPMHelper properties;
    long enable = 0;
    properties.GetAmbientValue(L"Enable Viewer During Playback/Record", enable);
    // Bit 1 says that the viewer could be made, bit 2 that it could not, and other bits are kept.
    // A stored 0 becomes 1 on success; a stored 1 becomes 2 on failure.
    enable = (SUCCEEDED(made) && viewer) ? (enable | 1) : ((enable & ~1L) | 2);
    properties.SetValue(L"Enable Viewer During Playback/Record", enable);
    properties.SetRuntimeValue(L"KQ Viewer Surface Type", 2L);
    // A missing viewer is not an error. No thread is started then, PresentCondition stays false,
    // and AcceptBuffer queues nothing, while the external output can still be used.
    if (FAILED(made) || !viewer)
        return 0;
    // The constructor cannot report an event it failed to create, so the handles are checked here,
    // before a thread waits on them. The viewer does not belong to the node yet and must be
    // released on this way out.
    for (HANDLE event : {m_stateEvent, m_commandEvent, m_runningEvent, m_stoppedEvent, m_sampleIsPresent,
                         m_idleEvent, m_viewerRequest, m_viewerRequestDone, m_bufferEvent}) {
        if (!event) {
            viewer->Release();
            return E_HANDLE;
        }
    }
    {
        std::lock_guard hold(m_displayLock);
        m_viewer = viewer;
    }
    // The thread sets this event after it has given the viewer its sink, so Initialize normally
    // returns only when the viewer can already call back.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started)
        return E_HANDLE;
    // The std::thread constructor throws when no thread can be started. The node then drops the
    // viewer and goes on as if none had been made, which is why the result is still success.
    try {
        m_thread = std::thread([this, started] {
            if (m_viewer)
                m_viewer->SetSink(&m_sink);
            SetEvent(started);
            ThreadLoop();
        });
    } catch (...) {
        CloseHandle(started);
        {
            std::lock_guard hold(m_displayLock);
            m_viewer->Release();
            m_viewer = nullptr;
        }
        properties.SetRuntimeValue(L"KQ Viewer Surface Type", 1L);
        return 0;
    }
    m_threadStarted = true;
    WaitForSingleObject(started, kCommandWaitMs);
    CloseHandle(started);
    return 0;
}

HRESULT CFENNIXDisplay::PrepareForPlayback(ULONG width, ULONG height, const tagKQHwVideoStorageFormat& format)
{
    // The viewer shows pictures at the size the resizer reports, when it reports one.
    if (CFENNIXHwControl* control = m_player ? m_player->HwControl() : nullptr) {
        if (CFENNIXGraphCtrl* graph = control->GraphControl()) {
            DWORD w = 0, h = 0;
            if (graph->GetResizerSize(&w, &h) == S_OK && w != 0 && h != 0) {
                width = w;
                height = h;
            }
        }
    }
    {
        std::lock_guard hold(m_displayLock);
        m_format = format;
        m_sync.SetRate(FormatRate(m_format), m_speed, 0);
        const double rate = FormatRate(m_format) == 0 ? 30.0 : FormatRate(m_format);
        // Seeds the upload average with half a frame period, so that DisplayImage has a figure
        // before the first measured upload. At 25 frames a second that is 20 ms with a count of 1.
        // Above 500 frames a second the half period truncates to 0 and the count stays 0, which
        // DisplayImage tests before dividing.
        m_uploadTime = static_cast<uint64_t>(1000.0 / rate / 2.0);
        m_uploadCount = m_uploadTime != 0 ? 1 : 0;
    }
    m_enabled = 1;
    HRESULT hr = S_OK;
    {
        std::lock_guard hold(m_displayLock);
        if (m_viewer)
            hr = m_viewer->SetFormat(m_player ? m_player->ViewerId() : 0, width, height, MFIF_RGBA_RAW_32);
    }
    if (FAILED(hr)) {
        // The failure is recorded with the hardware control as well as returned, when the player
        // has one.
        if (m_player && m_player->HwControl())
            m_player->HwControl()->SetError(kViewerFormatErrorId, hr);
        return hr;
    }
    return 0;
}

// The new state is written under the queue lock, because the display thread decides under that
// same lock whether frames belong to the run being stopped. The clock is started or stopped to
// match, and in states 0, 1, 3 and 4 the state event wakes the thread. The result is always 0,
// even when the wait in state 4 times out.
HRESULT CFENNIXDisplay::SetPlayState(LONG state)
{
    // States 7 and 8 are handled as 5 and 0, and the folded value is the one stored, so PlayState
    // never returns 7 or 8 after this call.
    if (state == 7)
        state = 5;
    else if (state == 8)
        state = 0;
    switch (state) {
    case 0:
        {
            std::lock_guard hold(m_queueLock);
            m_playState = 0;
        }
        // The clock runs before the thread is woken, so the first frame it takes is already
        // measured against a moving clock.
        m_sync.Run();
        SetEvent(m_stateEvent);
        break;
    case 1:
    case 3:
        {
            std::lock_guard hold(m_queueLock);
            m_playState = state;
        }
        m_sync.Stop();
        SetEvent(m_stateEvent);
        break;
    // The state is stored without waking the thread, which sees it the next time something else
    // wakes it.
    case 2:
        {
            std::lock_guard hold(m_queueLock);
            m_playState = 2;
        }
        break;
    // Stops and waits for the result: the thread wakes, finds state 1, empties the queue and sets
    // the idle event. If nothing was queued that event is already set and the wait ends at once.
    // The clock is stopped only afterwards.
    case 4:
        {
            std::lock_guard hold(m_queueLock);
            m_playState = 1;
            SetEvent(m_stateEvent);
        }
        WaitForSingleObject(m_idleEvent, kCommandWaitMs);
        {
            std::lock_guard hold(m_queueLock);
            m_playState = 1;
        }
        m_sync.Stop();
        break;
    case 5:
        // Coming from state 1 or 3 the queue is left as it is; from any other state the frames of
        // the earlier run are dropped before the new state is stored.
        if (PlayState() != 1 && PlayState() != 3)
            Flush();
        {
            std::lock_guard hold(m_queueLock);
            m_playState = 5;
        }
        m_sync.Stop();
        break;
    case 6:
        if (PlayState() != 5) {
            Flush();
            m_sync.Stop();
        }
        {
            std::lock_guard hold(m_queueLock);
            m_playState = 6;
        }
        break;
    default:
        {
            std::lock_guard hold(m_queueLock);
            m_playState = state;
        }
        break;
    }
    return 0;
}

LONG CFENNIXDisplay::PlayState()
{
    std::lock_guard hold(m_queueLock);
    return m_playState;
}

// The sign of the speed carries the direction, which the lateness test and SyncWithExternalMonitor
// read from m_speed. The start sample matters only while the clock is running.
HRESULT CFENNIXDisplay::SetSpeed(double speed, int64_t startSample)
{
    m_speed = speed;
    m_sync.SetRate(FormatRate(m_format), speed, startSample);
    return 0;
}

void CFENNIXDisplay::Suspend()
{
    std::lock_guard hold(m_displayLock);
    // Calls are counted, so two Suspend calls need two Resume calls before pictures are shown
    // again. Resume stops at zero, so an extra one does not cancel a later Suspend.
    ++m_suspendCount;
}

void CFENNIXDisplay::Resume()
{
    std::lock_guard hold(m_displayLock);
    if (m_suspendCount > 0)
        --m_suspendCount;
}

bool CFENNIXDisplay::IsShowing()
{
    std::lock_guard hold(m_displayLock);
    return m_suspendCount == 0 && m_enabled;
}

HRESULT CFENNIXDisplay::SetDisplayFields(LONG mode)
{
    if (mode != 1 && mode != 2 && mode != 4)
        return E_INVALIDARG;
    if (!m_lowerDisplay)
        return E_NOINTERFACE;
    // A progressive stream has no separate fields to choose from, so every valid request becomes
    // mode 4.
    if (ScanKind(m_format) == 2)
        mode = 4;
    // An external monitor shows the same fields as the screen.
    if (m_externalActive) {
        // The external output is asked first. If it refuses, m_fieldMode keeps its old value and
        // both screens go on showing the same fields.
        const HRESULT hr = m_lowerDisplay->Op9(static_cast<DWORD>(mode));
        if (FAILED(hr))
            return hr;
    }
    m_fieldMode = mode;
    return 0;
}

// Decides what PrepareBuffer has to do with a frame. With fieldMode 1, a split-field frame gives
// mode 1 and both flags clear; a frame with interleaved lines gives mode 1 and singleField, so
// every other line is copied. With fieldMode 4, a split-field frame gives mode 3 and split, so the
// whole frame is copied, and an interleaved one gives mode 3 with no copy.
HRESULT CFENNIXDisplay::ChooseFields(IKQLHwBuffer* buffer, LONG fieldMode, bool ready, LONG* mode, bool* singleField,
                                     bool* split)
{
    if (!buffer || !mode || !singleField || !split)
        return E_POINTER;
    *mode = 0;
    *singleField = false;
    *split = false;
    GUID image{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0;
    ULONG height = 0;
    const HRESULT hr = buffer->GetImageFormat(&image, &content, &topness, &width, &height);
    if (FAILED(hr))
        return hr;
    if (content == 0 || image == GUID{})
        return E_INVALIDARG;
    lhBufferFormat bufferFormat{};
    HW_Domain domain{};
    buffer->GetBufferFormat(&bufferFormat, &domain);
    const LONG f = fieldMode;
    // Content 1, 2 or 4 settles the mode by itself, whatever fieldMode asks for. Both flags stay
    // false, so no copy is made.
    if (content == 1 || content == 2 || content == 4) {
        *mode = content;
    } else if (domain == 5) {
        *mode = f == 1 ? 1 : f == 2 ? 2 : 3;
    } else if (vemtIsFormatSplitField(image)) {
        if (!ready && PlayState() != 5 && f == 4) {
            *mode = 3;
            *split = true;
        } else if (f == 1 || f == 2) {
            *mode = f;
        } else {
            *mode = 3;
            *split = true;
        }
    } else if (f == 1 || f == 2) {
        *mode = f;
        *singleField = true;
    } else {
        *mode = 3;
    }
    return *mode == 0 ? E_FAIL : S_OK;
}

HRESULT CFENNIXDisplay::SetUpdateMode(BOOL flag)
{
    if (!m_lowerDisplay)
        return E_NOINTERFACE;
    const HRESULT hr = m_lowerDisplay->SetFlags(flag && m_externalStarted ? 0x10000 : 0x20000);
    // An old signal is cleared so that the next wait on the event answers to a frame handled after
    // this call.
    if (flag)
        ResetEvent(m_bufferEvent);
    return hr;
}

LONG CFENNIXDisplay::Units()
{
    // Positions count units, with 2 to a sample when the player gives no usable number: position
    // 21 is then sample 10. The result is always positive, so ThreadLoop can divide by it.
    const LONG units = m_player ? m_player->UnitsPerSample() : 2;
    return units > 0 ? units : 2;
}

// With the external output active its own status is reported. Otherwise the node's counters and
// clock stand in: depth is 0, and the sample is scaled to units, so sample 12 becomes position 24
// at two units a sample.
HRESULT CFENNIXDisplay::GetDisplayPosition(DWORD* late, DWORD* displayed, DWORD* depth, int64_t* position)
{
    if (!late || !displayed || !depth || !position || !m_lowerDisplay)
        return E_POINTER;
    if (m_externalActive) {
        const HRESULT hr = m_lowerDisplay->GetStatus(late, displayed, depth, position);
        if (FAILED(hr))
            return hr;
    } else {
        *late = static_cast<DWORD>(m_lateFrames);
        *displayed = static_cast<DWORD>(m_displayedFrames);
        *depth = 0;
        *position = m_sync.GetCurrentSample(false) * Units();
    }
    m_lastPosition = *position;
    return 0;
}

// Waits frame by frame, as DispatchBufferToViewer sets m_bufferEvent after each one. It also gives
// up when frames can no longer be shown, when the state or command no longer plays, or when a
// whole second passes without a signal. The caller is not told which of these happened.
void CFENNIXDisplay::WaitUntilDrained()
{
    for (;;) {
        LONG state = 0;
        {
            std::lock_guard hold(m_queueLock);
            if (m_queue.empty())
                return;
            state = m_playState;
        }
        LONG command = 0;
        {
            std::lock_guard hold(m_displayLock);
            command = m_command;
        }
        if (!PresentCondition(1) || !(command & kCommandRun) || (state != 0 && state != 3))
            return;
        if (WaitForSingleObject(m_bufferEvent, 1000) == WAIT_TIMEOUT)
            return;
    }
}

void CFENNIXDisplay::ReleaseEntry(Entry* entry)
{
    // An entry without a buffer is left alone, so releasing one twice, or releasing the empty
    // entry that ThreadLoop uses for pending images, does nothing.
    if (!entry->buffer)
        return;
    entry->buffer->Release();
    entry->buffer = nullptr;
    // A frame let go no longer counts against the viewer's free images.
    std::lock_guard hold(m_queueLock);
    m_queuedCount = static_cast<ULONG>(m_queue.size());
}

void CFENNIXDisplay::FlushQueue()
{
    std::deque<Entry> taken;
    {
        std::lock_guard hold(m_queueLock);
        // The entries are moved out under the lock and released after it, so no buffer's Release
        // runs while the queue is locked. A frame queued in between stays in the new queue, and
        // ReleaseEntry counts it again from the queue's size.
        taken.swap(m_queue);
        m_queuedCount = 0;
        ResetEvent(m_sampleIsPresent);
    }
    for (Entry& entry : taken)
        ReleaseEntry(&entry);
}

void CFENNIXDisplay::FlushViewerPending()
{
    // The viewer is called outside the lock, so a slow call does not block the rest of the node.
    // The reference taken under the lock keeps the viewer alive if Shutdown clears m_viewer in the
    // meantime.
    IViewerDisplayForVideoHal* viewer = nullptr;
    {
        std::lock_guard hold(m_displayLock);
        viewer = m_viewer;
        if (viewer)
            viewer->AddRef();
    }
    if (viewer) {
        viewer->FlushPending();
        viewer->Release();
    }
}

// The idle event is set last, and also when nothing was queued, so a thread waiting for it finds
// the queue already emptied.
void CFENNIXDisplay::Flush()
{
    FlushViewerPending();
    FlushQueue();
    SetEvent(m_idleEvent);
}

HRESULT CFENNIXDisplay::SendCommand(LONG command, HANDLE event)
{
    if (!m_threadStarted)
        return E_HANDLE;
    // The reply event is cleared before the command is posted; a signal left from an earlier
    // command would otherwise be taken for the answer to this one.
    if (event)
        ResetEvent(event);
    LONG previous = 0;
    {
        std::lock_guard hold(m_displayLock);
        previous = m_command;
        m_command = command;
    }
    if (!SetEvent(m_commandEvent)) {
        std::lock_guard hold(m_displayLock);
        // If the thread could not be woken, the earlier command is put back, since the new one
        // would never be acted on. After a timeout the new command stays in place, as the thread
        // may still carry it out.
        m_command = previous;
        return E_FAIL;
    }
    if (event && WaitForSingleObject(event, kCommandWaitMs) != WAIT_OBJECT_0)
        return KQHW_E_DISPLAY_TIMEOUT;
    return 0;
}

HRESULT CFENNIXDisplay::StartExternalOutput(LONG, LONG)
{
    if (!m_lowerDisplay)
        return E_NOINTERFACE;
    HRESULT hr = S_OK;
    if (m_externalActive) {
        hr = m_lowerDisplay->Start();
        m_externalStarted = SUCCEEDED(hr) ? 1 : 0;
        if (SUCCEEDED(hr))
            m_lateFrames = m_displayedFrames = 0;
    } else {
        // The external output is not enabled yet, so the start is only remembered;
        // EnableExternalOutput carries it out later. The display thread is told to run in either
        // case.
        m_externalStartPending = 1;
        m_lateFrames = m_displayedFrames = 0;
    }
    if (m_threadStarted) {
        const HRESULT sent = SendCommand(kCommandRun, m_runningEvent);
        // A failure to start the external output is kept in preference to the thread's result.
        if (SUCCEEDED(hr))
            hr = sent;
    }
    return hr;
}

HRESULT CFENNIXDisplay::StopExternalOutput(BOOL resetViewer, BOOL force)
{
    LONG previous = 0;
    {
        std::lock_guard hold(m_displayLock);
        previous = m_command;
    }
    HRESULT hr = S_OK;
    // A thread that has already been stopped is not asked again unless the viewer is to be reset.
    // In that case only the queue and the viewer's pending images are emptied, from this thread.
    if (m_threadStarted && (previous != kCommandStop || resetViewer)) {
        hr = SendCommand(resetViewer ? kCommandStopReset : kCommandStop, m_stoppedEvent);
        WaitForSingleObject(m_idleEvent, kCommandWaitMs);
    } else {
        Flush();
    }
    // Read before it is cleared below, because the return value depends on it: 1 means success
    // with nothing to stop, as the thread was stopped already and the external output had not been
    // started.
    const LONG wasStarted = m_externalStarted;
    if (m_lowerDisplay && (m_externalStarted || m_externalActive || force)) {
        m_externalStarted = 0;
        const HRESULT stopped = m_lowerDisplay->Stop();
        if (SUCCEEDED(hr))
            hr = stopped;
    }
    m_externalStartPending = 0;
    if (SUCCEEDED(hr) && previous == kCommandStop && !wasStarted)
        return 1;
    return hr;
}

HRESULT CFENNIXDisplay::EnableExternalOutput()
{
    LONG pending = 0;
    {
        std::lock_guard hold(m_displayLock);
        pending = m_externalStartPending;
        m_externalStartPending = 0;
        m_externalActive = 1;
    }
    // m_externalActive has to be set by now, or StartExternalOutput would only note another
    // pending start. The call is made outside the lock because it waits for the display thread,
    // which takes the same lock to read the command.
    return pending ? StartExternalOutput(0, 0) : 0;
}

BOOL CFENNIXDisplay::DisableExternalOutput()
{
    std::lock_guard hold(m_displayLock);
    const BOOL was = m_externalActive;
    m_externalActive = 0;
    return was;
}

HRESULT CFENNIXDisplay::Shutdown()
{
    HRESULT hr = S_OK;
    if (m_threadStarted) {
        hr = SendCommand(kCommandExit, nullptr);
        // Cleared so that a second call, such as the destructor's after an explicit Shutdown,
        // skips the thread part.
        m_threadStarted = false;
        // The loop's end sets the stopped event; a thread stuck in the viewer
        // is joined by the destructor before the node goes.
        if (WaitForSingleObject(m_stoppedEvent, m_timing.shutdownWaitMs) == WAIT_OBJECT_0 && m_thread.joinable())
            m_thread.join();
        else if (SUCCEEDED(hr))
            hr = KQHW_E_DISPLAY_TIMEOUT;
    }
    ClearViewerFormat();
    IViewerDisplayForVideoHal* viewer = nullptr;
    {
        std::lock_guard hold(m_displayLock);
        viewer = m_viewer;
        // The member is cleared under the lock and the reference dropped after it. Code that took
        // its own reference before this point can finish its call.
        m_viewer = nullptr;
    }
    if (viewer)
        viewer->Release();
    return hr;
}

void CFENNIXDisplay::ClearViewerFormat()
{
    std::lock_guard hold(m_displayLock);
    if (m_viewer)
        m_viewer->SetFormat(0, 0, 0, GUID{});
}

// ---- queue

HRESULT CFENNIXDisplay::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t position)
{
    // Counts the threads inside AcceptBuffer, and its destructor lowers the count on every way
    // out. UpdateDisplay does no repaint while the count is above zero.
    struct Accepting {
        std::atomic<LONG>& count;
        explicit Accepting(std::atomic<LONG>& c) : count(c) { ++count; }
        ~Accepting() { --count; }
    } accepting(m_accepting);
    if (!buffer || input != 0)
        return E_INVALIDARG;
    bool queued = false;
    LONG state = 0;
    LONG command = 0;
    {
        std::lock_guard hold(m_queueLock);
        state = m_playState;
    }
    {
        std::lock_guard hold(m_displayLock);
        command = m_command;
    }
    const bool playing = (command & kCommandRun) && (state == 0 || state == 3);
    // The link value is known only to the display thread, so 1 stands in for it here. State 1 is
    // the one play state in which the frame is refused whatever the command is.
    if (PresentCondition(1) && (playing || state != 1)) {
        Trace(0x2004B, static_cast<ULONG>(position / 2), this);
        queued = Enqueue(buffer, position);
    }
    // A refused frame still gives success. The event is set so that a waiting WaitUntilDrained
    // wakes and looks at the conditions again.
    if (!queued)
        SetEvent(m_bufferEvent);
    return 0;
}

bool CFENNIXDisplay::Enqueue(IKQLHwBuffer* buffer, int64_t position)
{
    std::lock_guard hold(m_queueLock);
    // The new frame is counted before the tests, so the limit includes it. In output chain mode 1
    // the third frame raises the count to 3 and is taken only if it is still filling; a refused
    // frame is taken off the count again.
    ++m_queuedCount;
    const HRESULT status = buffer->GetStatus();
    bool take = true;
    if (m_player && m_player->OutputChainMode() == 1 && m_queuedCount > 2)
        take = StillFilling(status);
    else if (FAILED(status) && !StillFilling(status))
        take = false;
    if (!take) {
        --m_queuedCount;
        return false;
    }
    // The queue holds its own reference, which ReleaseEntry gives back.
    buffer->AddRef();
    m_queue.push_back({buffer, position});
    m_peakQueued = std::max(m_peakQueued, m_queuedCount);
    // The events change under the queue lock together with the queue itself, so a stop that
    // empties the queue cannot slip in between and leave them telling the opposite.
    ResetEvent(m_idleEvent);
    ResetEvent(m_bufferEvent);
    SetEvent(m_sampleIsPresent);
    Trace(0x20044, m_queuedCount, this);
    return true;
}

// Holds back the frames upstream before they pile up here. With 3 free viewer images, 2 queued
// frames pass and 3 give KQHW_E_TRY_AGAIN. A viewer that reports neither free nor pending images
// sets no limit.
HRESULT CFENNIXDisplay::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    IViewerDisplayForVideoHal* viewer = nullptr;
    {
        std::lock_guard hold(m_displayLock);
        viewer = m_viewer;
        if (viewer)
            viewer->AddRef();
    }
    ULONG queued = 0;
    {
        std::lock_guard hold(m_queueLock);
        queued = m_queuedCount;
    }
    HRESULT hr = 0;
    if (viewer) {
        const LONG freeImages = viewer->GetFreeImageCount();
        const LONG pending = viewer->GetPendingImageCount();
        if (freeImages + pending > 0 && static_cast<ULONG>(std::max<LONG>(freeImages, 0)) <= queued)
            hr = KQHW_E_TRY_AGAIN;
        viewer->Release();
    }
    const auto whole = static_cast<ULONG>(std::max(0.0, std::trunc(FormatRate(m_format))));
    // Without an external output the queue is also limited to about five seconds of frames: 125 at
    // 25 a second, and 145 at 29.97, since the rate is cut to 29 first.
    if (!m_externalActive && 5 * whole <= queued)
        hr = KQHW_E_TRY_AGAIN;
    return hr;
}

// Tells whether a frame may go to the viewer at all: there must be a viewer, a running thread, an
// open request from the viewer and a link. While suspended, a frame still passes in state 3 if the
// stream lacks the split-field flag.
bool CFENNIXDisplay::PresentCondition(int64_t link)
{
    // The queue lock is never taken inside the display lock.
    const LONG state = PlayState();
    std::lock_guard hold(m_displayLock);
    if (!m_viewer || !m_threadStarted || !m_viewerOpen || link == 0)
        return false;
    return m_suspendCount == 0 || (state == 3 && !(m_format.format.dwAttributes & kSplitFieldFlag));
}

bool CFENNIXDisplay::PlayingCondition(LONG state, LONG command)
{
    // A frame marked for early upload makes this answer false once, which sends the loop through
    // one pass that uploads without showing. The mark is cleared here, so a caller that needs its
    // value must read it before the call.
    if (m_earlySample != 0) {
        m_earlySample = 0;
        return false;
    }
    return (state == 0 || state == 3) && (command & kCommandRun);
}

// The caller must hold the display lock, since m_viewer is used directly. After a stop, images are
// taken only in state 5; during a run, in state 0 or 5.
bool CFENNIXDisplay::ViewerReadyCondition(LONG state, LONG command)
{
    if (!m_viewer || (m_viewer->GetFreeImageCount() <= 0 && m_viewer->GetPendingImageCount() <= 0))
        return false;
    if (command & 4)
        return false;
    if (command & kCommandStop)
        return state == 5;
    return (command & kCommandRun) && (state == 0 || state == 5);
}

// Only the front of the queue is looked at, so frames leave in the order they came: one that is
// still filling holds back the finished ones behind it.
bool CFENNIXDisplay::GetIncomingBuffer(Entry* entry)
{
    std::lock_guard hold(m_queueLock);
    entry->buffer = nullptr;
    bool took = false;
    if (!m_queue.empty()) {
        Entry& oldest = m_queue.front();
        if (!StillFilling(oldest.buffer->GetStatus())) {
            *entry = oldest;
            // The count is not lowered here. The taken frame still occupies the display, so with 3
            // queued the count remains 3 until ReleaseEntry sets it to 2.
            m_queue.pop_front();
            took = true;
        }
    }
    if (!took || m_queue.empty()) {
        Trace(0x20046, static_cast<ULONG>(-1), this);
        // This event stays set until it is reset; left set with nothing to take, it would wake the
        // loop again at once and keep it spinning.
        ResetEvent(m_sampleIsPresent);
    }
    return took;
}

double CFENNIXDisplay::PeriodTicks()
{
    // The period in clock ticks, the unit of m_nextDeadline: 40 ms at a million ticks a second is
    // 40000.
    return m_sync.MillisecondsPerSample() * static_cast<double>(m_timing.ticksPerSecond) / 1000.0;
}

// ---- the display thread

void CFENNIXDisplay::RunLinkHandler(int64_t* link)
{
    IViewerDisplayForVideoHal* viewer = nullptr;
    LONG open = 0;
    LONG closeValue = 0;
    LONG closeRequested = 0;
    {
        std::lock_guard hold(m_displayLock);
        viewer = m_viewer;
        if (viewer)
            viewer->AddRef();
        open = m_viewerOpen;
        closeValue = m_closeValue;
        closeRequested = m_closeRequested;
        // The request is taken and cleared in one step under the lock, so a close that arrives
        // after this point is handled on the next wake.
        m_closeRequested = 0;
    }
    if (viewer) {
        // Covers a close followed by an open before the thread got here: m_viewerOpen is set
        // again, yet the old link must still go. It is closed here, and the branch below then
        // opens a new one.
        if (closeRequested && *link && open) {
            viewer->CloseLink(1, 0, *link);
            *link = 0;
        }
        if (*link && !open) {
            viewer->CloseLink(closeValue, 0, *link);
            *link = 0;
        } else if (!*link && open && viewer->IsActive()) {
            int64_t value = 0;
            if (FAILED(viewer->OpenLink(&value)))
                value = 0;
            *link = value;
            if (*link) {
                // A new link knows nothing of the old one's pacing or picture format. Clearing
                // both starts the timing afresh and makes SetViewerFormat send the format again.
                m_nextDeadline = 0;
                m_lastViewerFormat = {};
            }
        }
        viewer->Release();
    }
    // Set even when no link was opened or no viewer exists, so the caller waiting in Request is
    // released.
    SetEvent(m_viewerRequestDone);
}

void CFENNIXDisplay::ThreadLoop()
{
    DWORD wait = INFINITE;
    int64_t link = 0;
    for (;;) {
        // Without a link the loop wakes at least every half second and makes the request itself
        // once the viewer has become active, as nothing else may signal that change.
        if (!link) {
            wait = 500;
            std::lock_guard hold(m_displayLock);
            if (m_viewerOpen && m_viewer && m_viewer->IsActive())
                SetEvent(m_viewerRequest);
        }
        // When several events are set, the wait returns the lowest index. The sample event stays
        // set while frames are queued, so it has to be last, or it would hide commands and viewer
        // requests.
        const HANDLE events[] = {m_stateEvent, m_commandEvent, m_viewerRequest, m_sampleIsPresent};
        const DWORD woke = WaitForMultipleObjects(4, events, FALSE, wait);
        LONG command = 0;
        {
            std::lock_guard hold(m_displayLock);
            command = m_command;
        }
        if (woke == WAIT_OBJECT_0 + 1) {
            if (command == kCommandStopReset) {
                IViewerDisplayForVideoHal* viewer = nullptr;
                {
                    std::lock_guard hold(m_displayLock);
                    viewer = m_viewer;
                    if (viewer)
                        viewer->AddRef();
                    // The reset is carried out once and the command becomes a plain stop, which
                    // StopExternalOutput later recognises as already stopped.
                    m_command = kCommandStop;
                }
                if (viewer) {
                    viewer->Reset();
                    viewer->Release();
                }
            }
            if (command == kCommandStop || command == kCommandStopReset) {
                // The queue is emptied before the stopped event is set, so a caller waiting for
                // the stop finds no frames left from the old run.
                Flush();
                ResetEvent(m_runningEvent);
                SetEvent(m_stoppedEvent);
            } else if (command == kCommandRun) {
                // Figures from an earlier run are forgotten, so the first frame is neither judged
                // late nor paced by an old deadline.
                m_displayLatency = 0;
                m_nextDeadline = 0;
                m_lastViewerFormat.mode = 0;
                m_peakQueued = 0;
                m_lowerQueueMark = -1;
                ResetEvent(m_stoppedEvent);
                SetEvent(m_runningEvent);
            } else if (command == kCommandExit) {
                Flush();
            }
        } else if (woke == WAIT_OBJECT_0 + 2) {
            RunLinkHandler(&link);
        }
        if (command & kCommandExit)
            break;

        int64_t early = 0;
        bool playing = false;
        bool show = false;
        LONG state = 0;
        {
            std::lock_guard hold(m_queueLock);
            std::lock_guard view(m_displayLock);
            // Read before PlayingCondition, which clears the mark. Both locks are held here, the
            // queue lock first; taking them in the other order elsewhere could deadlock.
            early = m_earlySample;
            state = m_playState;
            playing = PlayingCondition(state, command);
            const bool ready = ViewerReadyCondition(state, command);
            // While playing, a pending image is enough. An upload ahead needs a free image to
            // write into.
            show = ready && (playing || (m_viewer && m_viewer->GetFreeImageCount() > 0));
        }
        const ULONG period = static_cast<ULONG>(m_sync.MillisecondsPerSample());
        if (playing || show) {
            Entry entry{nullptr, 0};
            const bool took = GetIncomingBuffer(&entry);
            // The first frame of a run anchors the clock one sample before itself, so that it is
            // the next one due. At two units a sample, position 20 is sample 10 and the clock
            // starts at 9.
            if (took && !m_sync.IsStartSet()) {
                const int64_t s = entry.position / Units();
                m_sync.SetRate(FormatRate(m_format), m_speed, s);
                m_sync.SetStartSample(s - 1);
            }
            LONG pending = 0;
            LONG queued = 0;
            {
                std::lock_guard hold(m_displayLock);
                pending = m_viewer ? m_viewer->GetPendingImageCount() : 0;
            }
            {
                std::lock_guard hold(m_queueLock);
                queued = static_cast<LONG>(m_queue.size());
            }
            if (playing && took) {
                if (PresentCondition(link)) {
                    DispatchBufferToViewer(&entry, 0, show, true);
                } else {
                    // DispatchBufferToViewer would have released the entry; as it is not called,
                    // the frame must be let go here.
                    ReleaseEntry(&entry);
                    if (pending > 0)
                        FlushViewerPending();
                }
                wait = 0;
            } else if (playing) {
                if (pending <= 0 && queued == 0) {
                    wait = INFINITE;
                } else if (pending > 0) {
                    if (PresentCondition(link)) {
                        // An entry without a buffer asks for an image the viewer already holds,
                        // such as one uploaded ahead.
                        Entry none{nullptr, 0};
                        DispatchBufferToViewer(&none, 0, true, true);
                    } else {
                        FlushViewerPending();
                    }
                    wait = 0;
                } else {
                    wait = std::max<ULONG>(period / 2, 1);
                }
            } else if (took) {
                if (PresentCondition(link)) {
                    // Not playing, so the frame is only uploaded; early carries the position it is
                    // meant for, or 0.
                    DispatchBufferToViewer(&entry, early, true, false);
                } else {
                    ReleaseEntry(&entry);
                    if (pending > 0)
                        FlushViewerPending();
                }
                wait = 0;
            } else {
                wait = (pending <= 0 && queued == 0) ? INFINITE : std::max<ULONG>(period, 1);
            }
        } else if (early != 0) {
            wait = std::max<ULONG>(period / 4, 1);
        } else {
            // The state was read above: a request since then may already have
            // queued the first frames of its run, which the stop's flush must
            // not take and whose event must not be cleared (the pre-play sets
            // no state event). Both are decided again under the queue lock.
            // Only this thread gives the viewer its images: what the viewer
            // holds is the stopped run's either way.
            if (state == 1)
                FlushViewerPending();
            bool moved = false;
            std::deque<Entry> taken;
            {
                std::lock_guard hold(m_queueLock);
                moved = m_playState != state;
                if (!moved) {
                    if (state == 1) {
                        taken.swap(m_queue);
                        m_queuedCount = 0;
                        SetEvent(m_idleEvent);
                    }
                    ResetEvent(m_sampleIsPresent);
                }
            }
            for (Entry& entry : taken)
                ReleaseEntry(&entry);
            Trace(0x20045, static_cast<ULONG>(-1), this);
            m_nextDeadline = 0;
            // If the state changed in between, the loop runs again at once and decides by the new
            // state; otherwise it sleeps until an event comes.
            wait = moved ? 0 : INFINITE;
        }
        // A queued frame that is not ready wakes the loop again; the empty
        // queue waits for its event.
        if (wait == INFINITE) {
            std::lock_guard hold(m_queueLock);
            if (!m_queue.empty() && playing)
                wait = std::max<ULONG>(period / 2, 1);
        }
    }
    IViewerDisplayForVideoHal* viewer = nullptr;
    {
        std::lock_guard hold(m_displayLock);
        viewer = m_viewer;
        if (viewer)
            viewer->AddRef();
    }
    if (viewer) {
        // The sink is taken away before the link is closed, so the viewer has no way left to call
        // into a loop that no longer runs. The events set below release anyone still waiting for
        // the link or for the stop.
        viewer->SetSink(nullptr);
        viewer->CloseLink(1, 1, link);
        viewer->Release();
    }
    SetEvent(m_viewerRequestDone);
    ResetEvent(m_runningEvent);
    SetEvent(m_stoppedEvent);
}

// Takes the entry over and releases it on every path, whether the frame is shown, uploaded,
// dropped or fails. It moves the deadline on, decides whether the frame is too late, prepares the
// picture and its format, and then calls DisplayImage or BufferImageOnGPU according to show.
HRESULT CFENNIXDisplay::DispatchBufferToViewer(Entry* entry, int64_t earlySample, bool ready, bool show)
{
    IKQLHwBuffer* buffer = entry->buffer;
    const int64_t position = buffer ? entry->position : std::numeric_limits<int64_t>::max();
    IViewerDisplayForVideoHal* viewer = nullptr;
    {
        std::lock_guard hold(m_displayLock);
        viewer = m_viewer;
        if (viewer)
            viewer->AddRef();
    }
    if (!viewer) {
        ReleaseEntry(entry);
        return E_NOINTERFACE;
    }
    Trace(kTraceBegin | 0x20053, show ? 1 : 0, this);

    const double period = PeriodTicks();
    const auto now = static_cast<double>(m_timing.now());
    if (show && m_nextDeadline != 0) {
        if (now > m_nextDeadline && period > 0) {
            // Missed periods are counted and the deadline stays on its old grid. With a period of
            // 40000, a deadline of 100000 and a time of 190000, n is 2, two frames count as late,
            // and the next deadline is 100000 + 3 * 40000 = 220000.
            const auto n = static_cast<LONG>((now - m_nextDeadline) / period);
            m_lateFrames += n;
            m_nextDeadline += (n + 1) * period;
        } else {
            m_nextDeadline += period;
        }
    } else {
        m_nextDeadline = now + period;
    }

    DWORD late = 0;
    DWORD displayed = 0;
    DWORD depth = 0;
    int64_t displayPosition = 0;
    GetDisplayPosition(&late, &displayed, &depth, &displayPosition);
    Trace(0x2004E, static_cast<ULONG>(displayPosition / 2), this);
    // Missed repaints are read and cleared in one step, and any of them switches the lateness test
    // off for this frame.
    const LONG missed = m_missedUpdates.exchange(0);
    bool drop = false;
    bool presentPending = false;
    if (missed == 0 && show && m_latenessCheck && PlayState() == 0) {
        if (m_externalActive) {
            // The external output leads: a frame the viewer would show after the
            // output has already moved on is dropped.
            const double rate = FormatRate(m_format);
            const double framePeriod = rate > 0 ? 1.0 / rate : 0;
            m_displayLatency = std::max(0.0, m_displayLatency - 0.2 * framePeriod);
            // The number of frames the viewer needs as a lead, at least 1. At 25 frames a second a
            // latency of 0.05 s is first lowered by a fifth of a period to 0.042 s, which is 1.05
            // frames and rounds up to 2. The test below then drops the frame when the output's
            // depth is 4 or less.
            const auto k = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(m_displayLatency * rate)));
            if (m_lowerQueueMark >= 0 && static_cast<LONG>(depth) < m_lowerQueueMark) {
                drop = true;
                presentPending = viewer->GetPendingImageCount() > 0;
            } else if (k + 2 >= static_cast<int64_t>(depth)) {
                drop = true;
                if (viewer->GetPendingImageCount() > 0)
                    presentPending = true;
                else
                    m_lowerQueueMark = static_cast<LONG>(depth);
            }
        } else if (buffer) {
            const int64_t s = position / 2;
            const int64_t d = displayPosition / 2;
            const bool forward = m_speed >= 0;
            // One sample of delay is tolerated. Playing forward with the clock at sample 100,
            // sample 99 is shown and sample 98 is dropped; backward the test is mirrored.
            if ((forward && s < d - 1) || (!forward && s > d + 1)) {
                drop = true;
                if (viewer->GetPendingImageCount() > 0)
                    presentPending = true;
                else
                    ++m_lateFrames;
            }
        }
    } else {
        m_lateFrames = 0;
    }
    const int64_t requestTime = m_timing.now();

    HRESULT hr = S_OK;
    // The staging buffer is the display thread's from here to the end of the frame.
    std::unique_lock staging(m_bufferLock);
    if (!drop || presentPending) {
        // A dropped frame is replaced by null, which makes the viewer show the image it already
        // has pending.
        IKQLHwBuffer* shown = drop ? nullptr : buffer;
        if (shown) {
            LONG mode = 0;
            bool single = false;
            bool split = false;
            hr = ChooseFields(shown, m_fieldMode, ready, &mode, &single, &split);
            if (SUCCEEDED(hr))
                hr = PrepareBuffer(split, single, mode, &shown);
            if (SUCCEEDED(hr))
                hr = SetViewerFormat(viewer, shown, mode);
        }
        // A result of 1 from the steps above means there is nothing to display, and it is turned
        // into plain success.
        if (hr == 1) {
            hr = S_OK;
        } else if (SUCCEEDED(hr)) {
            hr = show ? DisplayImage(shown, position, displayPosition, requestTime)
                      : BufferImageOnGPU(shown, position, earlySample);
            Trace(0x2004F, static_cast<ULONG>(position / 2), this);
        }
        // Without this pause a failing viewer would let the loop race through the queue, as no
        // display call would slow it down.
        if (FAILED(hr) && m_timing.sleep)
            m_timing.sleep(static_cast<ULONG>(m_sync.MillisecondsPerSample()));
    }
    // Released only now, because the viewer was given a pointer straight into the buffer's memory.
    ReleaseEntry(entry);
    SetEvent(m_bufferEvent);
    staging.unlock();
    viewer->Release();
    // The wait comes after the staging lock is given back and the frame is released, so nothing is
    // held while the thread sleeps.
    if (show && SUCCEEDED(hr) && m_externalActive)
        WaitForNextSampleInterval();
    Trace(kTraceEnd | 0x20053, 0, this);
    return hr;
}

void CFENNIXDisplay::WaitForNextSampleInterval()
{
    if (PlayState() != 0 || m_nextDeadline == 0)
        return;
    const auto now = static_cast<double>(m_timing.now());
    if (m_nextDeadline <= now)
        return;
    const double left = (m_nextDeadline - now) * 1000.0 / static_cast<double>(m_timing.ticksPerSecond);
    // Sleeps only when a useful time is left: with a 40 ms period, from 2 ms up to just under 38.
    // The fraction is cut off, so the requested sleep never reaches past the deadline.
    if (left >= 2 && left < m_sync.MillisecondsPerSample() - 2 && m_timing.sleep) {
        Trace(0x20052, static_cast<ULONG>(left), this);
        m_timing.sleep(static_cast<ULONG>(left));
    }
}

IKQLHwBuffer* CFENNIXDisplay::StagingBuffer()
{
    // DispatchBufferToViewer already holds this lock when it gets here through PrepareBuffer, so
    // the lock has to be re-entrant.
    std::lock_guard hold(m_bufferLock);
    if (!m_staging) {
        CFENNIXBufferPools& pools = CFENNIXBufferPools::Instance();
        // Through the callback the pools take the buffer back when they need it.
        m_stagingCallback.callback = [](ULONG, ULONG) {};
        m_stagingCallback.first = kStagingClient;
        m_stagingCallback.second = 0;
        pools.RegisterCallback(kStagingClient, 0, &m_stagingCallback);
        if (FAILED(pools.GetHwBuffer(kStagingClient, 0, &m_staging)))
            m_staging = nullptr;
    }
    return m_staging;
}

// Leaves in *buffer the picture to show: the frame itself or the staging buffer. No reference is
// added for the staging buffer, so the caller must not release it, and its content holds only
// until the next frame is prepared.
HRESULT CFENNIXDisplay::PrepareBuffer(bool split, bool single, LONG mode, IKQLHwBuffer** buffer)
{
    if (!buffer || !*buffer)
        return E_POINTER;
    IKQLHwBuffer* frame = *buffer;
    GUID format{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0;
    ULONG height = 0;
    HRESULT hr = frame->GetImageFormat(&format, &content, &topness, &width, &height);
    if (FAILED(hr))
        return hr;
    GUID plain = format;
    if (vemtIsFormatWithAlpha(format))
        KQHWFindAssociateImageFormatWithoutAlpha(format, &plain);
    if (!split && !(single && (mode == 1 || mode == 2))) {
        lhBufferFormat kind{};
        HW_Domain domain{};
        frame->GetBufferFormat(&kind, &domain);
        // A picture on the graphics card is shown as it is.
        if (static_cast<LONG>(domain) == 5)
            return S_OK;
        // The frame is given the matching format without alpha in place; its pixels are not
        // copied.
        if (plain != format)
            return frame->SetImageFormat(plain, content, topness, width, height);
        return S_OK;
    }
    IKQLHwBuffer* staging = StagingBuffer();
    // Without a staging buffer the whole frame is shown.
    if (!staging)
        return S_OK;
    if (split && vemtIsFormatSplitField(plain)) {
        GUID whole{};
        if (SUCCEEDED(KQHWFindAssociateAltYUVImageFormat(plain, &whole)))
            plain = whole;
    }
    unsigned char* from = nullptr;
    ULONG fromSize = 0;
    hr = frame->GetImageData(&from, &fromSize);
    if (FAILED(hr) || !from)
        return FAILED(hr) ? hr : E_POINTER;
    // A single field has half the lines: 1080 become 540.
    const ULONG rows = split ? height : height / 2;
    hr = staging->SetImageFormat(plain, split ? content : KQHwBufferContent(mode), topness, width, rows);
    unsigned char* to = nullptr;
    ULONG toSize = 0;
    if (SUCCEEDED(hr))
        hr = staging->GetImageData(&to, &toSize);
    if (FAILED(hr) || !to)
        return FAILED(hr) ? hr : E_POINTER;
    if (split) {
        // The source comes first here, unlike memcpy. The smaller of the two sizes is copied, so
        // neither buffer is overrun.
        qbILMemCopy(from, to, std::min(fromSize, toSize));
    } else {
        // One field: every other line, the lower field starting on the second
        // line of a top-down picture.
        const bool v210 = format == MFIF_CbYCrY_V210 || format == MFIF_CbYCrY709_V210;
        // Rounds the width up to a full group of 48 pixels before the row size is asked for: 1280
        // becomes 1296, while 1920 is already a multiple and stays.
        const ULONG pixels = v210 ? (width + kV210Pixels - 1) / kV210Pixels * kV210Pixels : width;
        const ULONG rowBytes = qbILGetRowBytes(format, static_cast<LONG>(pixels));
        const ULONG start = mode == 2 ? 1 : 0;
        for (ULONG row = 0; row < rows; ++row) {
            // For mode 2 the source rows are 1, 3, 5 and so on, written to rows 0, 1, 2 of the
            // staging buffer. The check below stops the copy before a row that would reach past
            // either buffer.
            const ULONG source = (start + 2 * row) * rowBytes;
            const ULONG target = row * rowBytes;
            if (source + rowBytes > fromSize || target + rowBytes > toSize)
                break;
            qbILMemCopy(from + source, to + target, rowBytes);
        }
    }
    *buffer = staging;
    return S_OK;
}

HRESULT CFENNIXDisplay::SetViewerFormat(IViewerDisplayForVideoHal* viewer, IKQLHwBuffer* buffer, LONG mode)
{
    GUID image{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0;
    ULONG height = 0;
    HRESULT hr = buffer->GetImageFormat(&image, &content, &topness, &width, &height);
    if (FAILED(hr))
        return hr;
    // The viewer is told only when something differs from the last format it accepted, which
    // spares a call for each frame.
    if (image == m_lastViewerFormat.image && mode == m_lastViewerFormat.mode && width == m_lastViewerFormat.width &&
        height == m_lastViewerFormat.height)
        return S_OK;
    hr = viewer->SetImageFormat(width, height, image, mode, ScanKind(m_format));
    if (FAILED(hr)) {
        // The display counts as not showing until PrepareForPlayback enables it again. The refused
        // format is not remembered, so the next frame tries it once more.
        m_enabled = 0;
        if (m_player)
            m_player->PostInformation(KQHW_I_NOT_STOPPED);
        return hr;
    }
    m_lastViewerFormat = {image, mode, width, height};
    return hr;
}

HRESULT CFENNIXDisplay::DisplayImage(IKQLHwBuffer* buffer, int64_t position, int64_t displayPosition,
                                     int64_t requestTime)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (buffer)
        buffer->GetImageData(&data, &size);
    const ULONG code = buffer ? 0x20048 : 0x20049;
    Trace(kTraceBegin | code, static_cast<ULONG>(position / 2), this);
    LONG queued = 0;
    int64_t shownPosition = 0;
    IViewerDisplayForVideoHal* viewer = nullptr;
    {
        std::lock_guard hold(m_displayLock);
        viewer = m_viewer;
        if (viewer)
            viewer->AddRef();
    }
    if (!viewer)
        return E_NOINTERFACE;
    // The third argument is 1 here and 0 in BufferImageOnGPU, which uploads without showing. A
    // null data pointer goes with a call for a pending image.
    const HRESULT hr = viewer->Display(data, position, 1, 1, PlayState() == 3 ? 1 : 0, &queued, &shownPosition);
    // The viewer display is held until the early-upload check below has asked it.
    platform::ComPtr<IViewerDisplayForVideoHal> held;
    held.attach(viewer);
    Trace(kTraceEnd | code, 0, this);
    if (FAILED(hr))
        return hr;
    const LONG units = m_player ? m_player->UnitsPerSample() : 2;
    const LONG chain = m_player ? m_player->OutputChainMode() : 0;
    // Early upload is used only when the node's own clock leads and no output chain mode is set.
    // The test of m_uploadCount also protects the division below.
    if (!m_externalActive && chain == 0 && m_uploadCount > 0 && units > 0) {
        // The next frame is uploaded ahead when its upload fits before the next boundary.
        int64_t sample = 0;
        const ULONG left = m_sync.Compute(false, &sample);
        const uint64_t averageUpload = m_uploadTime / m_uploadCount;
        bool queuedFrames = false;
        {
            std::lock_guard hold(m_queueLock);
            queuedFrames = !m_queue.empty();
        }
        if (sample == displayPosition / units && queuedFrames && PlayState() == 0 && left >= averageUpload &&
            viewer->GetFreeImageCount() > 0)
            m_earlySample = (sample + 1) * units;
    }
    if (m_earlySample == 0 && PlayState() == 0) {
        // The latency is measured only when no waiting took place; otherwise the sleeps would be
        // counted as the viewer's own delay.
        if (SyncWithExternalMonitor(position, displayPosition) == 0)
            m_displayLatency =
                static_cast<double>(m_timing.now() - requestTime) / static_cast<double>(m_timing.ticksPerSecond);
        else
            m_displayLatency = 0;
    }
    ++m_displayedFrames;
    m_lowerQueueMark = -1;
    return hr;
}

HRESULT CFENNIXDisplay::BufferImageOnGPU(IKQLHwBuffer* buffer, int64_t position, int64_t earlySample)
{
    unsigned char* data = nullptr;
    ULONG size = 0;
    if (buffer)
        buffer->GetImageData(&data, &size);
    Trace(kTraceBegin | 0x2004A, static_cast<ULONG>(position), this);
    IViewerDisplayForVideoHal* viewer = nullptr;
    {
        std::lock_guard hold(m_displayLock);
        viewer = m_viewer;
        if (viewer)
            viewer->AddRef();
    }
    if (!viewer)
        return E_NOINTERFACE;
    const int64_t begin = m_timing.now();
    LONG queued = 0;
    int64_t shownPosition = 0;
    const HRESULT hr = viewer->Display(data, position, 0, 1, 0, &queued, &shownPosition);
    viewer->Release();
    // Upload times add up in milliseconds beside their count, so DisplayImage can work out the
    // average: 5000 ticks at a million a second add 5.
    m_uploadTime += static_cast<uint64_t>((m_timing.now() - begin) * 1000 / m_timing.ticksPerSecond);
    ++m_uploadCount;
    Trace(0x2004A, static_cast<ULONG>(hr), this);
    Trace(kTraceEnd | 0x2004A, 0, this);
    if (SUCCEEDED(hr) && !m_externalActive && earlySample != 0) {
        DWORD late = 0;
        DWORD displayed = 0;
        DWORD depth = 0;
        int64_t displayPosition = 0;
        GetDisplayPosition(&late, &displayed, &depth, &displayPosition);
        SyncWithExternalMonitor(earlySample, displayPosition);
    }
    return hr;
}

// Sleeps until the given position is due and returns 1 if it slept, 0 if not. Playing forward at
// 25 frames a second with 2 units a sample, position 30 is sample 15 and display position 20 is
// sample 10, raised to 11. Without an external output that leaves 15 - 11 - 1 = 3 frames, so three
// sleeps of 40 ms.
LONG CFENNIXDisplay::SyncWithExternalMonitor(int64_t position, int64_t displayPosition)
{
    const double rate = FormatRate(m_format);
    const LONG units = m_player ? m_player->UnitsPerSample() : 2;
    const LONG mode = m_player ? m_player->OutputChainMode() : 0;
    if (mode != 0 || PlayState() != 0 || rate < 1.0 || units == 0)
        return 0;
    int64_t displayedSample = displayPosition / units;
    const int64_t target = position / units;
    int64_t count = 0;
    if (m_speed >= 0) {
        displayedSample += 1;
        if (target < displayedSample) {
            // The frame is already behind. Clearing the deadline lets the next frame start a new
            // one instead of carrying the delay along.
            m_nextDeadline = 0;
            return 0;
        }
        if (m_externalActive && m_player && m_player->HwControl()) {
            // The external output knows where it is: ask it before reading the position again.
            int64_t input = 0;
            m_player->HwControl()->GetInputPositionOf(&input);
            DWORD late = 0;
            DWORD displayed = 0;
            DWORD depth = 0;
            GetDisplayPosition(&late, &displayed, &depth, &displayPosition);
            displayedSample = displayPosition / units;
        } else if (target == displayedSample) {
            // The target is the very next sample, so it is enough to let the clock sleep up to
            // that boundary.
            displayedSample = m_sync.GetCurrentSample(true);
        }
        if (target > displayedSample)
            count = target - displayedSample - 1;
    } else {
        if (target > displayedSample - 1) {
            m_nextDeadline = 0;
            return 0;
        }
        if (target == displayedSample)
            displayedSample = m_sync.GetCurrentSample(true);
        if (displayedSample > 0 && target < displayedSample)
            count = displayedSample - target - 1;
    }
    // Never more than one second's worth of frames.
    count = std::min<int64_t>(count, static_cast<int64_t>(std::trunc(rate)));
    if (count <= 0)
        return 0;
    m_nextDeadline = 0;
    const auto framePeriod = static_cast<ULONG>(1000.0 / rate);
    Trace(kTraceBegin | 0x2004D, static_cast<ULONG>(count * framePeriod), this);
    // The wait is cut into single frame periods, so a stop or a change of state ends it within one
    // of them.
    for (int64_t n = 0; n < count; ++n) {
        LONG command = 0;
        {
            std::lock_guard hold(m_displayLock);
            command = m_command;
        }
        if (PlayState() != 0 || !(command & kCommandRun))
            break;
        if (m_timing.sleep)
            m_timing.sleep(framePeriod);
    }
    Trace(kTraceEnd | 0x2004D, 0, this);
    return 1;
}

// ---- the viewer display's sink

STDMETHODIMP CFENNIXDisplay::CFENNIXViewerDisplaySink::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // Only IUnknown is offered here; a caller gets the sink's own interface from SetSink, not by
    // asking for it.
    if (iid != IID_IUnknown)
        return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

// Passes the viewer's wish to the display thread, which alone opens and closes the link, and waits
// up to three seconds for it. The outcome of the wait is not reported: the result is 0 either way.
// The caller must not hold the display lock, as RunLinkHandler needs it to answer.
HRESULT CFENNIXDisplay::CFENNIXViewerDisplaySink::Request(bool open, LONG value)
{
    CFENNIXDisplay* d = m_owner;
    d->m_viewerBusy = 1;
    {
        std::lock_guard hold(d->m_displayLock);
        d->m_viewerOpen = open ? 1 : 0;
        d->m_closeValue = value;
        if (!open)
            d->m_closeRequested = 1;
        // Cleared before the request is signalled, so the wait below cannot end on the answer to
        // an earlier request.
        ResetEvent(d->m_viewerRequestDone);
        SetEvent(d->m_viewerRequest);
    }
    WaitForSingleObject(d->m_viewerRequestDone, kViewerRequestWaitMs);
    d->m_viewerBusy = 0;
    return 0;
}

STDMETHODIMP CFENNIXDisplay::CFENNIXViewerDisplaySink::Open()
{
    return Request(true, 0);
}

STDMETHODIMP CFENNIXDisplay::CFENNIXViewerDisplaySink::Close(LONG value)
{
    return Request(false, value);
}

STDMETHODIMP CFENNIXDisplay::CFENNIXViewerDisplaySink::UpdateDisplay()
{
    CFENNIXDisplay* d = m_owner;
    if (d->m_accepting > 0 || !d->m_player)
        return 0;
    LONG expected = 0;
    // Only one repaint or link request is in progress at a time. A call that finds the flag taken
    // returns at once and does not wait.
    if (!d->m_viewerBusy.compare_exchange_strong(expected, 1))
        return 0;
    LONG missed = 0;
    if (d->m_player->CanRepaint(&missed))
        d->m_player->Repaint();
    else if (missed)
        ++d->m_missedUpdates;
    d->m_viewerBusy = 0;
    return 0;
}

// Redrawing the viewer's layers needs the viewer module's main handler,
// which this display does not hold.
STDMETHODIMP CFENNIXDisplay::CFENNIXViewerDisplaySink::RefreshLayers(HWND window)
{
    if (!window)
        return E_POINTER;
    return E_UNEXPECTED;
}

bool CFENNIXDisplay::HasViewerDisplay()
{
    std::lock_guard hold(m_displayLock);
    return m_viewer != nullptr;
}

bool CFENNIXDisplay::IsViewerActive()
{
    // Asked under the lock, so Shutdown cannot release the viewer in the middle of the call.
    std::lock_guard hold(m_displayLock);
    return m_viewer && m_viewer->IsActive() != 0;
}

} // namespace fennix
