// The player's playback half: state requests, the player thread, the
// rendering of one sample, the preload, and the watch on the display.
#include "player/player.h"

#include <corbel/hal.h>
#include <platform/debug_output.h>
#include <platform/registry.h>
#include <platform/sync.h>
#include <vintrel/buffer_accumulator.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace fennix {

namespace {

// Limit for waits on the player thread to start a run, go idle or acknowledge a hold, and the
// limit handed to the capture requests.
constexpr DWORD kPlayerWaitMs = 30000;
constexpr DWORD kPlayerExitWaitMs = 10000;
// Pre-roll renders only while more than this many output buffers are free, so it does not use up
// the last five.
constexpr LONG kMinFreeOutputBuffers = 5;

// Error ids of the string table.
enum : UINT {
    kPlayerErrOutputStop = 10,
    kPlayerErrOutputStart = 11,
    kPlayerErrStartOfFrame = 17,
    kPlayerErrNoStatus = 18,
    kPlayerErrRender = 27,
    kPlayerErrPreload = 42,
    kPlayerErrWorkAhead = 48,
    kPlayerErrStall = 52,
};

// Falls back when the value is missing, is not a REG_DWORD or does not fit in four bytes, so a
// value of the wrong type is not read as a number.
DWORD ReadHalValue(HKEY key, const wchar_t* name, DWORD fallback)
{
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD)
        return value;
    return fallback;
}

} // namespace

// When the key cannot be opened, the settings keep what a newly made PlayerSettings holds; the
// fallbacks in the calls below count only for an open key with a missing or wrongly typed value.
PlayerSettings PlayerSettings::FromRegistry()
{
    PlayerSettings s;
    HKEY key = nullptr;
    if (SUCCEEDED(KQOpenHALRegKey(1, L"KQ Video Hal", KEY_READ, &key)) && key) {
        s.preloadBuffers = static_cast<LONG>(ReadHalValue(key, L"Nbr Preload Buffers", 15));
        s.profiling = ReadHalValue(key, L"Profiling enabled", 0) != 0;
        s.dontReportDroppedFrames = ReadHalValue(key, L"DontReportCaptureDF", 0) != 0;
        RegCloseKey(key);
    }
    return s;
}

// Stores the collaborators and formats only. The events and the thread come with Initialize(), so
// no request that needs the thread can work before it.
CFENNIXPlayer::CFENNIXPlayer(PlayerHost* host, PlayerDisplayFace* display, PlayerPlaylistFace* playlist,
                             const tagKQHwVideoStorageFormat& storage, const PlayerSettings& settings)
    : m_host(host), m_display(display), m_playlist(playlist), m_settings(settings), m_storage(storage),
      m_output(storage.format)
{
}

CFENNIXPlayer::~CFENNIXPlayer()
{
    // The client goes first: events that the thread still sends while Shutdown() waits for it then
    // find no sink.
    SetAdviseSink(nullptr, 0);
    Shutdown();
    // The disk-sink node may outlive the player: it lets go of the nested sink first.
    if (CFENNIXDiskSinkNode* node = m_host->DiskSink())
        node->SetClient(nullptr, 0, 0);
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    if (m_recordSink) {
        m_recordSink->Release();
        m_recordSink = nullptr;
    }
    CoTaskMemFree(m_pendingText);
    m_pendingText = nullptr;
}

// Creates the events and then starts the thread. After a failed CreateEventW the thread is not
// started, and the handles made so far stay in the members until Shutdown() closes them.
HRESULT CFENNIXPlayer::Initialize(DWORD, void*)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        m_position = 0;
    }
    // The third argument is the initial state and the second picks manual reset. m_run and m_quit
    // reset themselves when the thread takes them, so one SetEvent is taken by one wait.
    m_run = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_quit = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_exited = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual reset, because it describes a condition and several callers may wait on it. It starts
    // set: the thread counts as idle before its first run, so an early stop request does not wait.
    m_idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    m_running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_command = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_notify = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_end = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_acknowledge = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (HANDLE h : {m_run, m_quit, m_exited, m_idle, m_running, m_held, m_command, m_notify, m_end, m_acknowledge}) {
        if (!h)
            return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_OUTOFMEMORY);
    }
    // Started last, since ThreadMain() copies m_run and m_quit once at its start and would not
    // notice handles created later.
    m_thread = std::thread([this] { ThreadMain(); });
    return S_OK;
}

// Ends the thread and closes the events. m_quit is looked at only between runs, so a run in
// progress has to end first. A second call finds no joinable thread and null handles and returns
// S_OK.
HRESULT CFENNIXPlayer::Shutdown()
{
    HRESULT hr = S_OK;
    if (m_thread.joinable()) {
        SetEvent(m_quit);
        if (WaitForSingleObject(m_exited, kPlayerExitWaitMs) != WAIT_OBJECT_0)
            hr = E_FAIL;
        // The handles may be closed only after this join, because the thread still sets and waits
        // on them until it returns.
        m_thread.join();
    }
    for (HANDLE* h :
         {&m_run, &m_quit, &m_exited, &m_idle, &m_running, &m_held, &m_command, &m_notify, &m_end, &m_acknowledge}) {
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
    }
    return hr;
}

// A null handle counts as not signalled, so a request made without Initialize() fails here instead
// of waiting.
bool CFENNIXPlayer::WaitEvent(HANDLE event, DWORD milliseconds)
{
    return event && WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

// Sleeps until a run is asked for, does it, and reports idle again. If m_run and m_quit are both
// set, the wait returns the lower index: the run is done first and m_quit stays set for the next
// wait.
void CFENNIXPlayer::ThreadMain()
{
    const HANDLE events[2] = {m_run, m_quit};
    for (;;) {
        const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (wait == WAIT_OBJECT_0 + 1) {
            SetEvent(m_exited);
            return;
        }
        if (wait != WAIT_OBJECT_0)
            continue;
        // m_idle is cleared before m_busy is set. A caller that reads m_busy as true and then
        // waits on m_idle therefore waits for this run to end, and does not find the signal left
        // from the time before.
        ResetEvent(m_idle);
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_busy = true;
        }
        // Answers the wait in Wake(). It stays set after the run, until the next Wake() of an idle
        // thread clears it.
        SetEvent(m_running);
        if (!IsPlaybackMode()) {
            // The disk sink is looked up for each capture run and dropped after it, so m_sinkNode
            // is not kept from one run to the next.
            m_sinkNode = m_host->DiskSink();
            CaptureGraphRun();
            m_sinkNode = nullptr;
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            EndBusyTime();
        } else {
            for (;;) {
                PlaybackRun();
                const bool playback = IsPlaybackMode();
                // A play request that came while the run was ending found the
                // thread busy and was not taken: run again for it. The look at
                // the state and the end of the busy time are one step, so a
                // request either is seen here or finds the thread idle.
                std::lock_guard<std::recursive_mutex> guard(m_stateLock);
                if (!playback || (m_state != kStatePlay && m_state != kStatePreRoll)) {
                    EndBusyTime();
                    break;
                }
            }
        }
        // Set after EndBusyTime(), so whoever wakes from a wait on m_idle finds m_busy already
        // false.
        SetEvent(m_idle);
    }
}

// The caller must hold m_stateLock. Clearing m_run drops a wake that the finished run has already
// served; left set, it would start another run with nothing asked for. m_held is cleared so that
// no later hold takes this run's acknowledgement.
void CFENNIXPlayer::EndBusyTime()
{
    ResetEvent(m_run);
    ResetEvent(m_held);
    m_busy = false;
}

// ---- state requests

HRESULT CFENNIXPlayer::Notify(LONG state)
{
    const bool capture = IsCaptureMode();
    HRESULT first = S_OK;
    // Both parties are told even when the first one fails; the first failure is what the caller
    // gets.
    const auto keep = [&](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    };
    // On a stop or reset the streams hear of it before the display; for the other states the
    // display is told first, so it is prepared before the streams deliver. In capture mode the
    // display is left out.
    if (state == kStateStop || state == kStateReset) {
        keep(m_playlist->SetStreamsState(state));
        if (!capture && m_display)
            keep(m_display->SetPlayState(state));
    } else {
        if (!capture && m_display)
            keep(m_display->SetPlayState(state));
        keep(m_playlist->SetStreamsState(state));
    }
    return first;
}

// Hands a state to the thread and waits until it has taken effect: m_idle for a stop, m_running
// for a start, each for up to 30 seconds. The waits happen outside m_stateLock, since the thread
// needs that lock both to begin and to end a run. takeOver marks a request that follows a
// pre-roll.
HRESULT CFENNIXPlayer::Wake(LONG state, bool takeOver)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // The run stops itself by setting the stopped state; a request that
        // wrote over it would start the ended run a second time.
        if (takeOver && m_state == kStateStop)
            return S_OK;
        m_state = state;
        // A busy thread takes the new state in its run or in its look before
        // it goes idle.
        if (state != kStateStop && m_busy)
            return S_OK;
        // Set again when the idle thread takes this wake, and left set after
        // its run, so a run that ends at once is still seen to have started.
        if (state != kStateStop)
            ResetEvent(m_running);
    }
    if (state == kStateStop) {
        // The run loop sees the stopped state at the top of its next pass, so one render and its
        // sleeps may still go by before m_idle is set.
        if (!WaitEvent(m_idle, 0) && !WaitEvent(m_idle, kPlayerWaitMs))
            return E_FAIL;
        return S_OK;
    }
    SetEvent(m_run);
    return WaitEvent(m_running, kPlayerWaitMs) ? S_OK : E_FAIL;
}

// Entry point for state requests from clients. Two variants are first reduced to plain states,
// then each case tells the streams and display through Notify() and brings in the thread where it
// is needed.
HRESULT CFENNIXPlayer::SetState(LONG v, LONG, LONG)
{
    if (v == kStatePrePlayStopAtEnd) {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // Stays set through preload, pre-roll and play, and changes what the list's end means in
        // each of them. Stop() clears it.
        m_stopAtEnd = true;
        v = kStatePrePlay;
    } else if (v == kStatePlay10) {
        v = kStatePlay;
    }
    switch (v) {
    case kStatePlay: {
        LONG previous;
        bool busy;
        bool prePlayed;
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            previous = m_state;
            busy = m_busy;
            prePlayed = m_prePlayDone;
        }
        // A play after a finished preplay goes through pre-roll first if the thread is idle: that
        // call starts the output and the run, and the Wake() below then only switches the running
        // loop from pre-roll to play. A caller who asked for the pre-roll himself skips this.
        const bool preRollFirst = previous != kStatePreRoll && !busy && prePlayed;
        if (preRollFirst)
            SetState(kStatePreRoll);
        const HRESULT hr = Notify(kStatePlay);
        if (FAILED(hr))
            return hr;
        if (IsCaptureMode())
            return SetCapturePlayerState(kStatePlay, kPlayerWaitMs);
        // A short list can be run out by the pre-roll before the play request
        // reaches the thread: that run has ended and is not started again.
        Wake(kStatePlay, preRollFirst || previous == kStatePreRoll);
        return hr;
    }
    case kStateStop:
        return Stop();
    case kStateHold: {
        const HRESULT hr = Notify(kStateHold);
        // Cleared before m_state changes, so an acknowledgement from an earlier hold cannot end
        // the wait below.
        ResetEvent(m_held);
        bool busy;
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_state = kStateHold;
            busy = m_busy;
        }
        // A running loop acknowledges the hold; an idle thread needs none.
        if (busy) {
            // The run may end instead of reaching the hold, for instance after an error. Waiting
            // on m_idle as well lets the request go on at once in that case.
            const HANDLE either[2] = {m_idle, m_held};
            WaitForMultipleObjects(2, either, FALSE, kPlayerWaitMs);
        }
        DWORD dropped = 0;
        DWORD displayed = 0;
        DWORD queued = 0;
        int64_t current = 0;
        if (m_display && SUCCEEDED(m_display->GetDisplayPosition(&dropped, &displayed, &queued, &current))) {
            // The position goes back from the last sample rendered to the last one shown. With a
            // play start of 100, a field step of 2 and 10 samples displayed, d is 9 and the
            // position becomes 118. In speed mode d itself is taken.
            const int64_t d = displayed > 0 ? static_cast<int64_t>(displayed) - 1 : 0;
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_position = m_speedMode ? d : m_playStart + d * m_fieldStep;
            // Drops the step still owed for the last render; otherwise the loop would add it to
            // the position just set.
            m_advancePending = false;
        }
        return hr;
    }
    // No wake and no wait here: a running loop finds the new state on its next pass and then only
    // sleeps, without rendering, until another state comes.
    case kStateStill:
    case kStateReset: {
        const HRESULT hr = Notify(v);
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        m_state = v;
        return hr;
    }
    case kStatePrePlay:
        return PrePlay();
    case kStatePreRoll: {
        const HRESULT notified = Notify(kStatePreRoll);
        if (!IsPlaybackMode())
            return SetCapturePlayerState(kStatePreRoll, kPlayerWaitMs);
        bool started;
        {
            // The output is started in the caller's thread, before the wake, so a failure to start
            // is returned from this request and no run begins.
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            started = m_outputStarted;
        }
        HRESULT result = notified;
        if (!started) {
            result = StartOutput(true);
            if (FAILED(result))
                return result;
        }
        Wake(kStatePreRoll);
        return result;
    }
    case kStatePrePlaySpeed: {
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            // Read by the preload, which then renders one sample, and by AdvancePosition(), which
            // then computes positions from the speed. The mode lasts until Stop().
            m_speedMode = true;
        }
        return PrePlay();
    }
    case kStatePlayDisplay8: {
        // The display and streams get this state as it is, while the thread runs an ordinary play.
        const HRESULT hr = Notify(kStatePlayDisplay8);
        if (FAILED(hr))
            return hr;
        Wake(kStatePlay);
        return hr;
    }
    default:
        return E_FAIL;
    }
}

// Ends a run or tidies up without one, then shows the still at the place where playback stopped.
// When this returns after a successful stop of a busy thread, the run's own cleanup is complete.
HRESULT CFENNIXPlayer::Stop()
{
    LONG previous;
    bool busy;
    bool stopAtEnd;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        previous = m_state;
        busy = m_busy;
        stopAtEnd = m_stopAtEnd;
    }
    HRESULT hr = S_OK;
    if (busy) {
        if (IsCaptureMode())
            hr = SetCapturePlayerState(kStateStop, kPlayerWaitMs);
        else
            hr = Wake(kStateStop);
    } else {
        // With an idle thread there is no run whose end would do this work. For a busy one
        // PlaybackRun() sends the notice and stops the output itself.
        hr = Notify(kStateStop);
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_state = kStateStop;
        }
        if (IsPlaybackMode())
            StopOutput(stopAtEnd, FALSE);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // Cleared only now, because the ending run still reads m_stopAtEnd when it stops the
        // output. Clearing m_prePlayDone means the next play request skips the automatic pre-roll
        // unless a new preplay comes first.
        m_speedMode = false;
        m_stopAtEnd = false;
        m_prePlayDone = false;
    }
    if (!IsPlaybackMode() || !m_display)
        return hr;
    // SetFormats() leaves the display suspended for formats with this attribute bit. If the
    // current format no longer has it, the display is released here, before the still is drawn.
    if (m_displayHeld && !(m_storage.format.dwAttributes & 0x200)) {
        m_displayHeld = false;
        m_display->Resume();
    }
    int64_t position;
    bool started;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // After a run, PlaybackRun() has already stored the display's position. Without one it is
        // fetched here, and a position of kNoPosition is kept, so that no still is drawn for it.
        if (!busy) {
            DWORD dropped = 0;
            DWORD displayed = 0;
            DWORD queued = 0;
            int64_t current = 0;
            if (SUCCEEDED(m_display->GetDisplayPosition(&dropped, &displayed, &queued, &current)) && current >= 0 &&
                m_position != kNoPosition)
                m_position = current;
        }
        position = m_position;
        started = m_outputStarted;
    }
    // A repeated stop finds the previous state already stopped and does not draw again. The field
    // mode is applied first, so the still appears with the fields the client chose.
    if (previous != kStateStop && position != kNoPosition && SUCCEEDED(m_display->SetDisplayFields(m_fieldMode)))
        UpdateDisplayFromTime(position, started, TRUE);
    return hr;
}

// Prepares playback from the current position: resets the counters, stops the output and fills the
// buffers, all in the caller's thread. The output itself starts later, with pre-roll or play.
HRESULT CFENNIXPlayer::PrePlay()
{
    const HRESULT notified = Notify(kStatePrePlay);
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // The fixed base for this playback. The preload moves m_position on, but hold and drop
        // handling count from the first sample and need the place where it began.
        m_playStart = m_position;
        m_displayLatency = 0;
        m_passCount = 0;
    }
    if (IsCaptureMode()) {
        SetCapturePlayerState(kStatePrePlay, kPlayerWaitMs);
    } else {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        m_state = kStatePrePlay;
    }
    if (!IsPlaybackMode())
        return notified;
    ResetStatistics();
    // The preload must fill the chain with the output stopped; this also releases the current
    // graph and clears a saved error left from before.
    StopOutput(FALSE, FALSE);
    if (m_display) {
        const LONG latency = m_display->Latency();
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // Kept in fields: a latency of 3 gives 7, and ProcDropSamp() gets the 3 back as (7 - 1) /
        // 2.
        m_displayLatency = 2 * latency + 1;
    }
    // With neither a ready display nor an enabled lower output nothing is preloaded, and the
    // preplay still counts as done.
    if (m_display && (m_display->IsReady() || m_display->LowerOutputEnabled())) {
        const HRESULT hr = PreLoadBuffers();
        if (FAILED(hr))
            return hr;
    }
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    m_prePlayDone = true;
    return notified;
}

// Starts the clock and then the display. With askInput the host supplies the first position; if it
// cannot, the failure is reported and the output starts at 0.
HRESULT CFENNIXPlayer::StartOutput(bool askInput)
{
    int64_t position = 0;
    if (askInput && FAILED(m_host->GetInputPosition(&position))) {
        m_host->AddErrorMessage(kPlayerErrStartOfFrame, E_FAIL, {});
        position = 0;
    }
    // Set before the display starts, because ProcDropSamp() works out the sample that should be
    // showing from the time passed since this moment.
    m_host->SetClockStart(m_host->Now());
    if (!m_display)
        return E_NOINTERFACE;
    bool speedMode;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        speedMode = m_speedMode;
    }
    m_display->ClearSampleCounter();
    const HRESULT hr = m_display->StartOutput(position, !IsCaptureMode() && !speedMode);
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // Follows the result, so after a failed start the next pre-roll or play tries again.
        m_outputStarted = SUCCEEDED(hr);
    }
    if (FAILED(hr))
        m_host->AddErrorMessage(kPlayerErrOutputStart, hr, {});
    return hr;
}

// Stops the display and lets go of the graph and output chain. The release and cleanup also run
// without a display or after a failed stop, so nothing of the old playback is carried into the
// next one.
HRESULT CFENNIXPlayer::StopOutput(BOOL first, BOOL second)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        m_outputStarted = false;
    }
    HRESULT hr = S_OK;
    bool wasRunning = false;
    if (m_display) {
        // Asked before the stop, since afterwards the display would no longer say that it had been
        // running. The answer decides whether the host is told at the end.
        wasRunning = m_display->IsRunning() || m_display->LowerOutputEnabled();
        hr = m_display->StopOutput(first, second);
        // An error saved during the stopped playback would otherwise be picked up by the first
        // render of the next one.
        m_savedError = S_OK;
        if (FAILED(hr))
            m_host->AddErrorMessage(kPlayerErrOutputStop, hr, {});
    }
    m_playlist->ReleaseCurrentGraph();
    m_host->CleanupOutputChain();
    if (wasRunning)
        m_host->LowerOutputStopped();
    return hr;
}

double CFENNIXPlayer::FramePeriodMs()
{
    // At 25 frames a second this gives 40 ms. A rate of 0 or less gives 0, which the run and the
    // wait at the list's end treat as no pacing possible.
    const double rate = m_host->FrameRate();
    return rate > 0 ? 1000.0 / rate : 0.0;
}

// ---- the playback run

HRESULT CFENNIXPlayer::PlaybackRun()
{
    // One pass of the loop below steps the position, reads state and position together, renders
    // one sample and checks the display for drops. Errors do not return from the middle: they set
    // the stopped state, and the next pass leaves the loop, so the cleanup and the unloading of
    // the accumulators at the bottom are reached on every path.
    CBufferAccumulator::PreLoadAccumulators();
    if (m_display)
        m_display->SetUpdateMode(FALSE);
    HRESULT firstError = S_OK;
    // Keeps the first failure; errors that follow from it do not replace it.
    const auto keepError = [&](HRESULT hr) {
        if (SUCCEEDED(firstError))
            firstError = hr;
    };
    m_frameMs = FramePeriodMs();
    // A rate of 0 gives no frame period: nothing can be paced, so the run ends at once.
    if (m_frameMs <= 0) {
        keepError(E_UNEXPECTED);
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        m_state = kStateStop;
    }
    // -1 means no reference time yet: ProcDropSamp() sets one on its first pass and can report a
    // stall only after that.
    m_stallStart = -1;
    m_lastDropped = 0;
    m_lastQueued = 0;
    m_lastSample = -1;
    bool jumpPending = false;
    int64_t target = 0;
    for (;;) {
        LONG state;
        int64_t position;
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            // The step owed for the last render is made here and not right after it. That leaves a
            // gap in which a hold can cancel it and put the position back to what is on screen.
            if (m_advancePending) {
                AdvancePosition(jumpPending, target);
                m_advancePending = false;
            }
            state = m_state;
            position = m_position;
        }
        if (state == kStateStop)
            break;
        // Hold, still and the like keep the thread in the loop without rendering. It looks again
        // after a quarter of a frame, 10 ms at 25 frames a second, and each pass in hold sets
        // m_held again for a caller waiting in SetState().
        if (state != kStatePlay && state != kStatePreRoll) {
            if (state == kStateHold)
                SetEvent(m_held);
            m_host->SleepMs(static_cast<DWORD>(m_frameMs / 4));
            continue;
        }
        bool started;
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            started = m_outputStarted;
        }
        if (!started) {
            const HRESULT hr = StartOutput(true);
            if (FAILED(hr)) {
                keepError(hr);
                std::lock_guard<std::recursive_mutex> guard(m_stateLock);
                m_state = kStateStop;
                // Back to the top, where the stopped state leads out of the loop.
                continue;
            }
        }
        // While pre-rolling, the frame period is read afresh and the drop and stall figures start
        // over on each pass, so nothing counted before play begins is charged to it.
        if (state == kStatePreRoll) {
            m_frameMs = FramePeriodMs();
            m_stallStart = -1;
            m_lastDropped = 0;
            m_lastQueued = 0;
            m_lastSample = -1;
            // The output is full enough: wait half a frame and look again. A change to play is
            // seen at the top of the loop and ends this limit.
            if (m_host->FreeOutputBuffers() <= static_cast<ULONG>(kMinFreeOutputBuffers)) {
                m_host->SleepMs(static_cast<DWORD>(m_frameMs / 2));
                continue;
            }
        }
        const bool async = ShouldRunAsynchronously();
        DWORD w = 0;
        if (async) {
            // Two thirds of a frame, 26 ms at 40 ms a frame, is handed to RenderSample() as a
            // pause after the sample. If an accumulator queue holds more than 7, another 52 ms
            // pass first, so the queue can shrink.
            w = static_cast<DWORD>(m_frameMs * 2 / 3);
            if (CBufferAccumulator::GetMaxQueueSize() > 7)
                m_host->SleepMs(2 * w);
        }
        HRESULT r = RenderSample(position, 1, w);
        // Asked after each render, whatever its result. jumpPending and target keep their values
        // until the next pass, where AdvancePosition() uses them if this sample succeeded.
        const HRESULT dropped = ProcDropSamp(state == kStatePlay, &jumpPending, &target);
        if (FAILED(dropped)) {
            keepError(dropped);
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_state = kStateStop;
            continue;
        }
        bool stopAtEnd;
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            stopAtEnd = m_stopAtEnd;
        }
        // Past the playlist's last entry, or at its end in a run that stops there.
        const bool listEnded =
            (r == 1 && stopAtEnd) || (FAILED(r) && r != KQHW_E_NODE_BUSY && !m_playlist->HasEntryAt(position));
        // 1 is how ExecuteSingleFrame() reports the playlist's end. In a run that stops there it
        // is turned into a failure and ends the run; otherwise the position steps on and the loop
        // continues.
        if (r == 1 && stopAtEnd)
            r = E_FAIL;
        if (r == S_OK || r == 1) {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_advancePending = true;
        } else if (r == KQHW_E_NODE_BUSY) {
            // Busy is not an error: no step is owed, so the same position is tried again after one
            // frame, or after two when running asynchronously.
            m_host->SleepMs(static_cast<DWORD>(m_frameMs * (async ? 2 : 1)));
        } else {
            // At the playlist's end the frames already handed to the output are still to be
            // shown: stopping the output at once would throw them away.
            if (listEnded)
                WaitForQueuedFrames();
            keepError(SUCCEEDED(r) ? E_FAIL : r);
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_state = kStateStop;
        }
    }
    m_playlist->StopCurrentNodes();
    // Sent from here for each run that ends, whether a client asked or the list ran out; a Stop()
    // waiting on m_idle relies on it.
    Notify(kStateStop);
    bool stopAtEnd;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        stopAtEnd = m_stopAtEnd;
    }
    if (m_display) {
        const HRESULT hr = StopOutput(stopAtEnd, FALSE);
        if (FAILED(hr))
            keepError(hr);
        DWORD dropped = 0;
        DWORD displayed = 0;
        DWORD queued = 0;
        int64_t current = 0;
        // The position left behind is that of the display, not that of the last render, which is
        // ahead by what was queued. A negative answer leaves it alone.
        if (SUCCEEDED(m_display->GetDisplayPosition(&dropped, &displayed, &queued, &current)) && current >= 0) {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_position = current;
        }
    }
    WriteStatistics(L"Playback");
    if (FAILED(firstError))
        ErrorCallback(this, firstError, 0, nullptr);
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        m_state = kStateStop;
        m_advancePending = false;
    }
    CBufferAccumulator::UnloadAccumulators();
    return firstError;
}

// Lets the output play out its queue at the list's end. It gives up when the state is no longer
// play or pre-roll, when the display gives no status, or when the count of shown frames stands
// still for more than a second.
void CFENNIXPlayer::WaitForQueuedFrames()
{
    if (!m_display || m_frameMs <= 0)
        return;
    m_display->WaitShown();
    DWORD lastShown = 0;
    int64_t lastMove = m_host->Now();
    for (;;) {
        {
            // A client's request ends the wait; a play request after the pre-roll does not.
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            if (m_state != kStatePlay && m_state != kStatePreRoll)
                return;
        }
        DWORD dropped = 0;
        DWORD shown = 0;
        DWORD queued = 0;
        int64_t current = 0;
        if (FAILED(m_display->GetDisplayPosition(&dropped, &shown, &queued, &current)) || queued == 0)
            return;
        // An output that shows nothing for a second will not show the rest.
        const int64_t now = m_host->Now();
        if (shown != lastShown)
            lastMove = now;
        else if (now - lastMove > m_host->TicksPerSecond())
            return;
        lastShown = shown;
        m_host->SleepMs(static_cast<DWORD>(m_frameMs));
    }
}

// The caller holds m_stateLock. Sets the position of the next sample, in one of two ways: by fixed
// steps in ordinary playback, or computed afresh from the pass count in speed mode.
void CFENNIXPlayer::AdvancePosition(bool jump, int64_t target)
{
    if (!m_speedMode) {
        if (jump) {
            // target counts samples, the position counts fields. With a step of 2 and a position
            // of 100, target 55 gives 110; target 40 would give 80, which lies behind, so the
            // plain step to 102 is made instead.
            const int64_t candidate = m_fieldStep * target;
            m_position = candidate > m_position ? candidate : m_position + m_fieldStep;
        } else {
            m_position += m_fieldStep;
        }
        return;
    }
    ++m_passCount;
    int64_t candidate;
    if (jump) {
        candidate = m_fieldStep * target;
        // In speed mode a jump is taken only if it leads forward; otherwise the position stays for
        // this pass.
        if (candidate > m_position)
            m_position = candidate;
        return;
    }
    // Computed from the origin each time, so fractions of a slow or odd speed do not add up to an
    // error. With speed 2, speed origin 10, pass origin 0, 3 passes and no drops, pass is 4, 4 * 2
    // + 10 is 18, and a step of 2 gives position 36.
    const double pass = static_cast<double>(m_passCount + m_lastDropped - m_passOrigin + 1);
    candidate = static_cast<int64_t>(pass * m_speed + static_cast<double>(m_speedOrigin)) * m_fieldStep;
    // The position moves only in the direction of the speed. At low speeds several passes can give
    // the same sample, and then it stays where it is.
    if ((m_speed >= 0 && candidate > m_position) || (m_speed <= 0 && candidate < m_position))
        m_position = candidate;
}

// Renders the first samples into the chain before the output starts, in the caller's thread. It
// ends after the configured number of passes, at the list's end, when the chain is full, or after
// a second.
HRESULT CFENNIXPlayer::PreLoadBuffers()
{
    if (m_display)
        m_display->SetUpdateMode(FALSE);
    const int64_t start = m_host->Now();
    m_host->SetClockStart(start);
    LONG passes;
    int64_t position;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // In speed mode one sample is enough; otherwise the registry setting decides, 15 when the
        // open key has no such value.
        passes = m_speedMode ? 1 : m_settings.preloadBuffers;
        position = m_position;
    }
    m_frameMs = FramePeriodMs();
    bool retried = false;
    const bool async = ShouldRunAsynchronously();
    for (LONG pass = 0; pass < passes; ++pass) {
        const DWORD w = async ? static_cast<DWORD>(m_frameMs / 2) : 0;
        HRESULT r = RenderSample(position, 1, w);
        // A playlist shorter than the preload ends it as the playlist's end does.
        if (FAILED(r) && r != KQHW_E_NODE_BUSY && pass > 0 && !m_playlist->HasEntryAt(position))
            r = 1;
        if (r == KQHW_E_NODE_BUSY) {
            // A busy chain on the very first pass means that nothing could be loaded, which is a
            // failure. Later it means that the buffers are full, and the preload is done.
            if (pass == 0) {
                StopOutput(FALSE, FALSE);
                m_host->AddErrorMessage(kPlayerErrPreload, r, {});
                return r;
            }
            // An asynchronous chain may only be behind, so one more try is given at the same
            // position. The try uses up a pass of the count.
            if (async && !retried && pass + 1 < passes) {
                retried = true;
                continue;
            }
            return S_OK;
        }
        bool stopAtEnd;
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            stopAtEnd = m_stopAtEnd;
        }
        // Reaching the list's end counts as a finished preload, however few samples went in.
        if (r == 1 && !stopAtEnd)
            return S_OK;
        if (r != S_OK) {
            StopOutput(FALSE, FALSE);
            const HRESULT error = SUCCEEDED(r) ? E_FAIL : r;
            m_host->AddErrorMessage(kPlayerErrPreload, error, {});
            return error;
        }
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            // Stepped at once, without the delay used in the run. After 15 passes from 100 with a
            // step of 2 the position is 130, and playback goes on from there, while m_playStart
            // stays at 100.
            AdvancePosition(false, 0);
            position = m_position;
        }
        if (m_host->Now() - start > m_host->TicksPerSecond())
            break;
    }
    return S_OK;
}

// Renders the sample at one position through the entry's source nodes and the host's output nodes.
// Results: S_OK, 1 at the playlist's end, KQHW_E_NODE_BUSY to try again, or a failure. Whatever
// the cause, an entry that cannot be activated gives E_UNEXPECTED, which the callers check with
// HasEntryAt() to recognise the list's end.
HRESULT CFENNIXPlayer::RenderSample(int64_t time, LONG countFlag, DWORD sleepMs)
{
    ExecNodeVector sources;
    HRESULT hr = m_playlist->ActivateEntryAt(time, &sources);
    if (FAILED(hr))
        return E_UNEXPECTED;
    ExecNodeVector outputs;
    hr = m_host->GetOutputNodes(&outputs);
    if (FAILED(hr))
        return hr;
    HRESULT r = ExecuteSingleFrame(sources, outputs, time, countFlag, countFlag == 1);
    // Picks up an error that came in through SaveError(), and clears it in the same step so that
    // it is dealt with once. It replaces a good result but not a failure of this render, which is
    // nearer to the cause.
    const HRESULT saved = m_savedError.exchange(S_OK);
    if (saved != S_OK) {
        char line[64];
        std::snprintf(line, sizeof line, "Fetching error code %d\n", static_cast<int>(saved));
        OutputDebugStringA(line);
        if (SUCCEEDED(r) && FAILED(saved))
            r = saved;
    }
    // The pause gives queued work time to proceed; with empty accumulators there is nothing to
    // wait for.
    if (r == S_OK && sleepMs && CBufferAccumulator::GetMaxQueueSize() != 0)
        m_host->SleepMs(sleepMs);
    return r;
}

HRESULT CFENNIXPlayer::ExecuteSingleFrame(const ExecNodeVector& sources, const ExecNodeVector& outputs, int64_t time,
                                          LONG passFlag, bool statistics)
{
    const int64_t start = m_host->Now();
    if (sources.empty() || outputs.empty() || !sources.back() || !outputs.front())
        return E_INVALIDARG;
    ExecNode* last = sources.back();
    ExecNode* head = outputs.front();
    // The last source and the first output must be connected to each other in both directions; a
    // half-made or stale connection is turned away before any node is touched.
    if (last->OutputNode() != head || head->InputNode(last->OutputNodePort()) != last)
        return E_INVALIDARG;
    // All nodes must be ready before the first one executes. A busy node then ends the pass before
    // anything has run, and the sample can be tried again from the start.
    HRESULT r = ReadyResourcesVector(sources, time);
    if (r == S_OK)
        r = ReadyResourcesVector(outputs, time);
    if (r == S_OK) {
        r = ExecuteVector(sources, time, passFlag);
        if (SUCCEEDED(r))
            r = ExecuteVector(outputs, time, passFlag);
    }
    // After a real failure in playback both chains are taken down and set up again, outputs before
    // sources, so the next pass starts from a fresh state. This sees the original codes, so the
    // playlist's end and a missing buffer go through it too before they are renamed.
    if (FAILED(r) && r != KQHW_E_NODE_BUSY) {
        if (!IsCaptureMode()) {
            Cleanup(sources);
            Cleanup(outputs);
            Setup(outputs);
            Setup(sources);
        }
        if (r == KQHW_E_END_OF_PLAYLIST)
            r = 1;
        else if (r == KQHW_E_NO_FREE_BUFFER)
            r = KQHW_E_NODE_BUSY;
    }
    const int64_t end = m_host->Now();
    if (SUCCEEDED(r) || r == KQHW_E_NODE_BUSY) {
        // The duration of the last successful pass is kept even without statistics: ProcDropSamp()
        // uses it to judge how far ahead a jump must aim.
        if (SUCCEEDED(r))
            m_lastPassTicks = end - start;
        if (statistics && (r == S_OK || r == KQHW_E_NODE_BUSY)) {
            ++m_passes;
            if (m_lastPassEnd >= 0) {
                // The time between the end of the previous counted pass and the start of this one,
                // so it leaves out the rendering itself. The first pass after a reset has no
                // predecessor and gives none.
                const int64_t interval = start - m_lastPassEnd;
                m_intervalTicks += interval;
                if (interval > m_worstInterval) {
                    m_worstInterval = interval;
                    // Kept as a sample number: position 118 with a step of 2 is stored as 59.
                    m_worstSample = time / (m_fieldStep ? m_fieldStep : 1);
                }
            }
            m_lastPassEnd = end;
            // A busy pass counts as a limit reached and adds no rendering time, which is why
            // WriteStatistics() takes these passes out before averaging.
            if (r != S_OK)
                ++m_workAhead;
            else
                m_renderTicks += end - start;
        }
    }
    m_lastPassResult = r;
    return r;
}

HRESULT CFENNIXPlayer::ReadyResourcesVector(const ExecNodeVector& nodes, int64_t time)
{
    for (ExecNode* node : nodes) {
        if (!node)
            return E_POINTER;
        CFENNIXNode* streams;
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            // Streams attached through AttachStreamMngr() go before the playlist's own. The choice
            // is made for each node under the lock, which is released again before the node is
            // called.
            streams = m_streams ? m_streams : m_playlist->StreamNode();
        }
        const HRESULT hr = node->ReadyResources(time, nullptr, streams);
        if (hr == KQHW_E_NODE_BUSY || FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CFENNIXPlayer::ExecuteVector(const ExecNodeVector& nodes, int64_t time, LONG passFlag)
{
    for (ExecNode* node : nodes) {
        if (!node)
            return E_POINTER;
        const HRESULT hr = node->Execute(passFlag, time, m_storage);
        // The first failing node ends the pass; the nodes after it do not see this sample. The
        // message names the node, as the returned code alone would not tell which one it was.
        if (FAILED(hr)) {
            wchar_t text[256];
            std::swprintf(text, 256, L"- Node %ls returned 0x%x while executing.", node->DbgNameTchar(),
                          static_cast<unsigned>(hr));
            m_host->AddErrorMessage(0, hr, text);
            return hr;
        }
    }
    return S_OK;
}

// Compares the display's counters with those of the last pass. New drops lead to a jump that
// brings rendering back level with the clock, and a display that does not move is reported as
// stalled. Only a failed status query returns an error, and that ends the run.
HRESULT CFENNIXPlayer::ProcDropSamp(bool playing, bool* jumpPending, int64_t* target)
{
    if (!m_display)
        return S_OK;
    DWORD dropped = 0;
    DWORD displayed = 0;
    DWORD queued = 0;
    int64_t current = 0;
    HRESULT hr = m_display->GetDisplayPosition(&dropped, &displayed, &queued, &current);
    if (FAILED(hr)) {
        m_host->AddErrorMessage(kPlayerErrNoStatus, hr, {});
        return hr;
    }
    bool speedMode;
    int64_t playStart;
    double speed;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        speedMode = m_speedMode;
        playStart = m_playStart;
        speed = m_speed;
    }
    const double tps = static_cast<double>(m_host->TicksPerSecond());
    const double rate = m_host->FrameRate();
    // Clock ticks per frame: 1,000,000 ticks a second at 25 frames give 40,000. A rate of 0 gives
    // 1, so the divisions below do not divide by zero.
    const int64_t frameTicks = rate > 0 ? static_cast<int64_t>(tps / rate) : 1;
    if (dropped == m_lastDropped) {
        *jumpPending = false;
    } else {
        if (playing && !speedMode)
            SendToClient(KQHW_S_DROPPED_SAMPLES, static_cast<LONG>(dropped));
        // A drop seen right after a jump was ordered does not order another: the first needs a
        // pass to take effect.
        if (*jumpPending) {
            *jumpPending = false;
        } else {
            *jumpPending = true;
            int64_t input = 0;
            m_host->GetInputPosition(&input);
            const int64_t now = m_host->Now();
            const int64_t step = m_fieldStep ? m_fieldStep : 1;
            // The sample the display should be at: frames since the clock start, rounded up from
            // three quarters, plus the start sample, less the latency, plus 1. With 400,000 ticks
            // passed at 40,000 a frame, play start 100, step 2 and latency 7 this is 10 + 50 - 3 +
            // 1 = 58.
            const int64_t shown = (now - m_host->ClockStart() + frameTicks / 4) / frameTicks + playStart / step -
                                  (m_displayLatency - 1) / 2 + 1;
            // Whole frames that one more render will cost, with a fifth of a frame in reserve. A
            // last pass of 34,000 ticks gives (8,000 + 34,000) / 40,000, so 1, and a shown value
            // of 58 makes due 60. The queues are then added, as those samples come before the new
            // one.
            const auto ahead = static_cast<int64_t>(
                std::floor((0.2 * static_cast<double>(frameTicks) + static_cast<double>(m_lastPassTicks)) /
                           static_cast<double>(frameTicks)));
            const int64_t due = shown + ahead + 1;
            *target = due + CBufferAccumulator::GetMaxQueueSize() + static_cast<int64_t>(queued);
        }
    }
    const int64_t now = m_host->Now();
    const bool async = ShouldRunAsynchronously();
    // A stall needs an unchanged drop count and an unchanged sample while playing on hardware. In
    // speed mode it is judged only from speed 1 upward with fewer than 5 samples queued, since
    // slower playback repeats samples by design.
    if (playing && m_host->RunsHardware() && m_stallStart >= 0 && dropped == m_lastDropped && current == m_lastSample &&
        (!speedMode || (speed >= 1 && queued < 5))) {
        // Five frames without movement, ten when asynchronous; at 25 frames a second that is 200
        // or 400 ms. The timer then starts over, so a lasting stall is reported at this interval
        // and not on each pass, and the run goes on.
        if (now - m_stallStart >= frameTicks * (async ? 10 : 5)) {
            m_host->AddErrorMessage(kPlayerErrStall, KQHW_E_DISPLAY_STALL, {});
            SendToClient(KQHW_E_DISPLAY_STALL, 0);
            m_stallStart = now;
        }
    } else {
        m_stallStart = now;
    }
    // Stored last, because the checks above compare against the previous pass. AdvancePosition()
    // also uses the drop count in speed mode.
    m_lastDropped = dropped;
    m_lastQueued = queued;
    m_lastSample = current;
    return S_OK;
}

// ---- stills, formats and the simple slots

HRESULT CFENNIXPlayer::SetTime(int64_t time, BOOL wait)
{
    // Counted for the length of the call, so that IsRefreshNeeded() asks for no refresh while a
    // still is being set.
    ++m_setTimeCount;
    HRESULT hr = 1;
    bool act =
        IsPlaybackMode() && m_playlist->HasEntries() && m_playlist->AreStreamsCommitted() && m_host->CanShowStill();
    bool started = false;
    if (act) {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // State and position are handled under one lock, so a position is set only while the
        // player is stopped and idle. In other cases the result is 1 and nothing changes.
        act = m_state == kStateStop && !m_busy;
        if (act) {
            m_position = time;
            started = m_outputStarted;
        }
    }
    if (act)
        hr = UpdateDisplayFromTime(time, started, wait);
    --m_setTimeCount;
    return hr;
}

// Shows one sample as a still. It is rendered with count flag 0, so it stays out of the playback
// statistics.
HRESULT CFENNIXPlayer::UpdateDisplayFromTime(int64_t time, bool outputStarted, BOOL wait)
{
    if (!m_display)
        return S_OK;
    HRESULT hr = m_playlist->SetStreamsPosition(time);
    if (FAILED(hr))
        return hr;
    m_display->SetUpdateMode(wait);
    m_display->SetPlayState(kStateStill);
    const HRESULT r = RenderSample(time, 0, 0);
    if (FAILED(r) && r != KQHW_E_NODE_BUSY)
        StopOutput(TRUE, TRUE);
    // An output that is not yet running is started only after the sample has been handed to it,
    // and only if the playlist's current entry is the one at this time. No input position is asked
    // for, so it starts at 0.
    if ((SUCCEEDED(r) || r == KQHW_E_NODE_BUSY) && !outputStarted && m_playlist->IsCurrentEntryAt(time)) {
        hr = StartOutput(false);
        if (FAILED(hr))
            return hr;
        outputStarted = true;
    }
    if (FAILED(r)) {
        m_host->AddErrorMessage(r == KQHW_E_NODE_BUSY ? kPlayerErrWorkAhead : kPlayerErrRender, r, {});
        return r;
    }
    if (outputStarted && wait)
        m_display->WaitShown();
    return r;
}

// Passes a format to the streams and then to the display, and stores it only when both accept. The
// display is suspended meanwhile; with attribute bit 0x200 it stays suspended until Stop() or a
// later format without the bit releases it.
HRESULT CFENNIXPlayer::SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage, BOOL force)
{
    if (!storage)
        return E_POINTER;
    const bool split = (storage->format.dwAttributes & 0x200) != 0;
    bool releaseAtEnd = false;
    if (m_display) {
        if (split && !m_displayHeld) {
            m_display->Suspend();
            m_displayHeld = true;
            m_display->SetPlayState(kStateStop);
        } else if (!split && !m_displayHeld) {
            m_display->Suspend();
            releaseAtEnd = true;
        } else if (!split) {
            releaseAtEnd = true;
        }
    }
    // Without a separate output format the video shows in the storage format.
    tagKQHwVideoFormat output = video ? *video : storage->format;
    HRESULT hr = m_playlist->SetStreamsFormats(output, *storage);
    if (SUCCEEDED(hr) && m_display)
        hr = m_display->SetFormats(output, *storage);
    if (SUCCEEDED(hr)) {
        const bool capture = IsCaptureMode(); // asked before the state lock, as in GetState
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        const bool differ = force || CFENNIXGraphCtrl::IsFormatDifferent(storage->format, m_storage.format) != 0;
        m_storage = *storage;
        m_output = output;
        if (differ) {
            const double rate = storage->format.dFrameRate;
            // A quarter of a frame in milliseconds: 250 / 25 gives 10.
            if (rate > 0)
                CBufferAccumulator::SetSleepTime(static_cast<ULONG>(250.0 / rate));
            // A capture that is not stopped keeps its field step, since a change would shift its
            // positions halfway through.
            if (!capture || m_state == kStateStop)
                m_fieldStep = 2;
        }
    }
    // Done after a failure too, otherwise a refused format would leave the display suspended.
    if (releaseAtEnd && m_display) {
        m_displayHeld = false;
        m_display->Resume();
        m_display->SetPlayState(kStateStill);
    }
    return hr;
}

HRESULT CFENNIXPlayer::GetStorageFormat(tagKQHwVideoStorageFormat* format)
{
    if (!format)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    *format = m_storage;
    return S_OK;
}

HRESULT CFENNIXPlayer::GetDroppedCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

LONG CFENNIXPlayer::GetState()
{
    // The output mode comes from the graph control, whose lock is taken before
    // this one elsewhere: it is asked before this lock is held.
    const bool capture = IsCaptureMode();
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    // In capture mode the stored state is reported only once the capture is rolling; until then
    // the player counts as stopped.
    if (capture && !m_captureRolling)
        return kStateStop;
    return m_state;
}

HRESULT CFENNIXPlayer::GetPosition(int64_t* position)
{
    if (!position)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    *position = m_position;
    return S_OK;
}

int64_t CFENNIXPlayer::FieldStep()
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    return m_fieldStep;
}

HRESULT CFENNIXPlayer::SetPlayRange(int64_t in, int64_t out)
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    m_rangeIn = in;
    m_rangeOut = out;
    return S_OK;
}

HRESULT CFENNIXPlayer::GetPlayRange(int64_t* in, int64_t* out)
{
    if (!in || !out)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    *in = m_rangeIn;
    *out = m_rangeOut;
    return S_OK;
}

HRESULT CFENNIXPlayer::SetClientValue(LONG value)
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    m_clientValue = value;
    return S_OK;
}

LONG CFENNIXPlayer::GetClientValue()
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    return m_clientValue;
}

double CFENNIXPlayer::GetSpeed()
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    return m_speed;
}

HRESULT CFENNIXPlayer::SetSpeed(double speed, int64_t speedOrigin, int64_t passOrigin)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // The three values belong together, and AdvancePosition() computes from all of them, so
        // they change under one lock. A speed of 0 counts as forward.
        m_speed = speed;
        m_speedOrigin = speedOrigin;
        m_passOrigin = passOrigin;
        CBufferAccumulator::SetForward(speed >= 0);
    }
    return m_display ? m_display->SetSpeed(speed, speedOrigin) : S_OK;
}

// Either pointer may be null if the caller does not want that value. The latency is in fields, as
// PrePlay() computed it.
HRESULT CFENNIXPlayer::GetPrePlayInfo(LONG* done, LONG* latencyFields)
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    if (done)
        *done = m_prePlayDone ? 1 : 0;
    if (latencyFields)
        *latencyFields = m_displayLatency;
    return S_OK;
}

HRESULT CFENNIXPlayer::SetAdviseSink(IKQHwAdviseSink* sink, DWORD cookie)
{
    // The new sink is referenced before the old one is released, so setting the same sink again
    // cannot destroy it in between. The release happens outside m_sinkLock, which is not
    // recursive, because it may run client code that calls back.
    if (sink)
        sink->AddRef();
    IKQHwAdviseSink* old;
    {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        old = m_client;
        m_client = sink;
        m_cookie = cookie;
    }
    if (old)
        old->Release();
    return S_OK;
}

// Takes its own reference under the lock and calls the client without it. The client may then
// replace or remove its sink from within OnEvent(), and the object lives until the call returns.
void CFENNIXPlayer::SendToClient(HRESULT code, LONG value)
{
    IKQHwAdviseSink* sink;
    DWORD cookie;
    {
        std::lock_guard<std::mutex> guard(m_sinkLock);
        sink = m_client;
        cookie = m_cookie;
        if (sink)
            sink->AddRef();
    }
    if (!sink)
        return;
    sink->OnEvent(static_cast<DWORD>(code), static_cast<DWORD>(value), 0, cookie);
    sink->Release();
}

// Returns TRUE when these streams are already attached and FALSE after a change. With giveFormats,
// streams whose storage format differs in any byte get the player's formats.
BOOL CFENNIXPlayer::AttachStreamMngr(CFENNIXNode* streams, BOOL giveFormats)
{
    bool stop = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        if (streams == m_streams)
            return TRUE;
        stop = !streams && m_streams;
        if (streams && giveFormats) {
            tagKQHwVideoStorageFormat theirs{};
            theirs.dwSize = sizeof theirs;
            if (SUCCEEDED(streams->GetStorageFormat(&theirs)) && std::memcmp(&theirs, &m_storage, sizeof theirs) != 0)
                streams->SetFormats(&m_output, &m_storage, TRUE);
        }
        m_streams = streams;
    }
    // Taking the streams away stops the player. This waits for the thread, which needs m_stateLock
    // to finish, so it must come after the lock is released.
    if (stop)
        SetState(kStateStop);
    return FALSE;
}

void CFENNIXPlayer::ResetPlayRange()
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    // Stop(), IsRefreshNeeded() and RefreshAtPosition() take this value to mean that there is
    // nothing to show. The stored in and out points are not touched.
    m_position = kNoPosition;
}

void CFENNIXPlayer::SetPosition(int64_t position)
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    m_position = position;
}

ULONG CFENNIXPlayer::GetQueuedCount()
{
    DWORD dropped = 0;
    DWORD displayed = 0;
    DWORD queued = 0;
    int64_t current = 0;
    if (m_display && SUCCEEDED(m_display->GetDisplayPosition(&dropped, &displayed, &queued, &current)))
        return queued;
    return 0;
}

// The mode is stored even when there is no display to take it; Stop() applies the stored mode
// before it draws its still.
HRESULT CFENNIXPlayer::SetDisplayFields(LONG mode)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        m_fieldMode = mode;
    }
    if (!m_display)
        return E_NOINTERFACE;
    if (IsCaptureMode())
        return S_OK;
    const HRESULT hr = m_display->SetDisplayFields(mode);
    // The resizer shows the fields the display shows.
    if (SUCCEEDED(hr))
        m_host->SetResizerFieldMode(mode);
    return hr;
}

HRESULT CFENNIXPlayer::GetDisplayFields(LONG* mode)
{
    if (!m_display)
        return E_NOINTERFACE;
    if (!mode)
        return E_POINTER;
    *mode = m_display->GetDisplayFields();
    return S_OK;
}

HRESULT CFENNIXPlayer::IsRefreshNeeded(BOOL* flag)
{
    if (!flag)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    *flag = FALSE;
    // Three answers: S_FALSE with FALSE when no refresh applies, as with no position or a
    // SetTime() under way; S_OK with FALSE when the player is stopped and idle; S_FALSE with TRUE
    // when it is in another state or busy.
    if (m_position == kNoPosition || m_setTimeCount > 0 || !IsPlaybackMode() || m_host->ActiveClient() >= 32)
        return S_FALSE;
    if (m_state == kStateStop && !m_busy)
        return S_OK;
    *flag = TRUE;
    return S_FALSE;
}

// Draws the still at the current position again and waits until it is shown. The result is 1 when
// there is no position or no playlist entry there.
HRESULT CFENNIXPlayer::RefreshAtPosition()
{
    int64_t position;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        position = m_position;
    }
    if (position == kNoPosition || !m_playlist->HasEntryAt(position))
        return 1;
    return SetTime(position, TRUE);
}

void CFENNIXPlayer::SaveError(HRESULT code)
{
    char line[48];
    std::snprintf(line, sizeof line, "Saving error code 0x%X\n", static_cast<unsigned>(code));
    OutputDebugStringA(line);
    // The exchange succeeds only while no error is stored, so the first one stays until
    // RenderSample() fetches it or StopOutput() clears it, even with several threads reporting.
    HRESULT expected = S_OK;
    m_savedError.compare_exchange_strong(expected, code);
}

// Takes over text, which must come from the COM allocator, and frees it on every path. Errors are
// written to the message list, kept for the next render and passed on to the client.
void CFENNIXPlayer::ErrorCallback(CFENNIXPlayer* player, HRESULT code, LONG value, wchar_t* text)
{
    if (!player) {
        CoTaskMemFree(text);
        return;
    }
    // These two are news, not errors, and end here. ProcDropSamp() sends its drop counts to the
    // client directly through SendToClient().
    if (code == KQHW_S_CAPTURE_STATUS || code == KQHW_S_DROPPED_SAMPLES) {
        CoTaskMemFree(text);
        return;
    }
    struct Mapping {
        HRESULT code;
        UINT id;
        bool keepsText;
    };
    // Codes that get a message of their own, with the string id for each. The flag tells whether
    // the caller's text goes into the message.
    static const Mapping kMappings[] = {
        {static_cast<HRESULT>(0xD62E340E), 32, true},  {static_cast<HRESULT>(0xD62E340F), 30, true},
        {static_cast<HRESULT>(0xD62E3410), 31, true},  {static_cast<HRESULT>(0xD62E3411), 33, true},
        {static_cast<HRESULT>(0xD62E3413), 40, true},  {static_cast<HRESULT>(0xD62E4C01), 61, false},
        {static_cast<HRESULT>(0xD62E4C02), 62, false}, {static_cast<HRESULT>(0xD62E4C03), 63, false},
        {static_cast<HRESULT>(0xD62E4C04), 64, false},
    };
    bool mapped = false;
    for (const Mapping& m : kMappings) {
        if (m.code == code) {
            // The wstring copies the text, which is why it can be freed right after the loop.
            player->m_host->AddErrorMessage(m.id, code, m.keepsText && text ? std::wstring(text) : std::wstring());
            mapped = true;
            break;
        }
    }
    CoTaskMemFree(text);
    if (mapped || FAILED(code)) {
        // An error already waiting is left alone. The check only spares the debug line; the
        // exchange in SaveError() decides when two threads get here together.
        if (player->m_savedError.load() == S_OK)
            player->SaveError(code);
    }
    player->SendToClient(code, value);
}

void CFENNIXPlayer::ResetStatistics()
{
    m_passes = 0;
    m_workAhead = 0;
    m_renderTicks = 0;
    // -1 marks that there is no earlier pass, so the time before playback is not counted as an
    // interval.
    m_lastPassEnd = -1;
    m_intervalTicks = 0;
    m_worstInterval = 0;
    m_worstSample = 0;
    m_lastPassResult = S_OK;
}

void CFENNIXPlayer::WriteStatistics(const wchar_t* title)
{
    // Besides the setting this requires at least one pass that was not busy, which keeps rendered
    // above 0 for the division below.
    if (!m_settings.profiling || m_passes == 0 || m_passes <= m_workAhead)
        return;
    const double tps = static_cast<double>(m_host->TicksPerSecond() > 0 ? m_host->TicksPerSecond() : 1);
    const auto ms = [&](int64_t ticks) { return static_cast<int>(static_cast<double>(ticks) * 1000.0 / tps); };
    const LONG rendered = m_passes - m_workAhead;
    // Ten passes have nine gaps between them. With 2 of the 10 busy, rendering time is averaged
    // over 8 and the gaps over 9; a single pass divides by 1.
    const LONG intervals = m_passes > 1 ? m_passes - 1 : m_passes;
    wchar_t text[512];
    std::swprintf(text, 512,
                  L"Statistics for %ls:\n- Nbr Rendering passes = %d\n- Average rendering time = %dmsec\n- Nbr "
                  L"Workahead limit = %d\n- Average execution elapsed time = %dmsec (Worst case = %dmsec at time "
                  L"%d)\n",
                  title, static_cast<int>(m_passes), ms(m_renderTicks) / rendered, static_cast<int>(m_workAhead),
                  ms(m_intervalTicks) / intervals, ms(m_worstInterval), static_cast<int>(m_worstSample));
    m_host->LogStatistics(text, 4);
}

} // namespace fennix
