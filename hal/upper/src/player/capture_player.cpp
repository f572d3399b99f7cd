// The player's capture half: capture mode, the capture state requests and
// their acknowledgement, the capture loop with its signal watch and
// automatic restart, and the relay of the disk-sink node's and the input's
// notifications to the record clients.
#include "player/player.h"

#include <platform/debug_output.h>
#include <platform/sync.h>

#include <cstdio>
#include <cwchar>

namespace fennix {

namespace {

// Upper limit for one wait on the loop's acknowledgement. SetCaptureMode may spend it several
// times over, as run, reset, preplay and play are each waited for separately.
constexpr DWORD kCaptureWaitMs = 30000;
constexpr DWORD kReadyToStopMs = 1000;
// Frames executed before the loop looks at its events again, so a larger batch makes client
// requests wait longer.
constexpr LONG kExecuteFramesPerTurn = 50;

// Passed to AddErrorMessage beside the HRESULT, to tell which capture step failed.
enum : UINT {
    kCaptureErrInputStop = 19,
    kCaptureErrInputStart = 20,
    kCaptureErrNodeError = 25,
    kCaptureErrFormat = 41,
    kCaptureErrCodec = 60,
};

} // namespace

// ---- the nested sink the disk-sink node reports to

STDMETHODIMP CFENNIXPlayer::CDiskSinkNodeAdviseSink::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKQHwAdviseSink) {
        *out = this;
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFENNIXPlayer::CDiskSinkNodeAdviseSink::AddRef()
{
    // Only counts. The sink is a member of the player, so reaching zero frees nothing.
    return static_cast<ULONG>(++m_player->m_nestedRefs);
}

STDMETHODIMP_(ULONG) CFENNIXPlayer::CDiskSinkNodeAdviseSink::Release()
{
    return static_cast<ULONG>(--m_player->m_nestedRefs);
}

// Queues the event and wakes the capture loop; clients are called later, from RelayNotifications.
// The record goes in before the event is set, so a loop woken by it finds the record.
STDMETHODIMP CFENNIXPlayer::CDiskSinkNodeAdviseSink::OnEvent(DWORD code, DWORD low, DWORD high, DWORD value)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.push_back({low, high, value, code});
    }
    if (m_player->m_notify)
        SetEvent(m_player->m_notify);
    return S_OK;
}

std::vector<CFENNIXPlayer::CDiskSinkNodeAdviseSink::Record> CFENNIXPlayer::CDiskSinkNodeAdviseSink::Take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Record> taken;
    // Swapping empties the queue in one step, so the caller can work through the records without
    // holding m_lock against OnEvent.
    taken.swap(m_records);
    return taken;
}

// ---- requests from client threads

HRESULT CFENNIXPlayer::SetCaptureMode(BOOL on, BOOL start, BOOL wait)
{
    // Switching off without wait only sets the stop state; with wait it also ends the capture run.
    if (!on) {
        SetState(kStateStop);
        HRESULT hr = S_OK;
        if (wait && m_host->HasCaptureHardware())
            hr = EndCaptureRun(kCaptureWaitMs);
        m_signalPresent = TRUE;
        return hr;
    }
    // Without capture hardware this succeeds with no run started and the signal marked absent.
    if (!m_host->HasCaptureHardware()) {
        m_signalPresent = FALSE;
        return S_OK;
    }
    m_signalPresent = TRUE;
    m_host->ClearErrors();
    HRESULT hr = StartCaptureRun(kCaptureWaitMs);
    if (FAILED(hr))
        return hr;
    // The reset has to come first: it builds the output nodes, and CapturePrePlay returns
    // E_POINTER while there are none.
    hr = SetCapturePlayerState(kStateReset, kCaptureWaitMs);
    if (SUCCEEDED(hr)) {
        // A failed reset also ends in the stop state, so SetCapturePlayerState returns S_OK for
        // it. The host's error list, cleared above, is what shows whether the graph was built.
        hr = m_host->FirstErrorCode();
        if (hr == S_OK && start) {
            hr = SetCapturePlayerState(kStatePrePlay, kCaptureWaitMs);
            if (SUCCEEDED(hr))
                hr = SetCapturePlayerState(kStatePlay, kCaptureWaitMs);
        }
    }
    // Any code but S_OK counts as failure here, success codes included, and the run just started
    // is ended again.
    if (hr != S_OK) {
        EndCaptureRun(kCaptureWaitMs);
        return hr;
    }
    return S_OK;
}

LONG CFENNIXPlayer::GetCaptureState()
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    return IsCaptureMode() ? m_state : kStateStop;
}

HRESULT CFENNIXPlayer::SetCapturePlayerState(LONG state, DWORD milliseconds)
{
    // A zero wait merely tests m_idle; when it is signalled, no loop is there to take a request.
    if (!WaitEvent(m_idle, 0)) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            m_state = state;
        }
        // The old acknowledgement is cleared before the command is set. The other way round, a
        // quick answer could be wiped out and the wait below would run to its timeout.
        ResetEvent(m_acknowledge);
        SetEvent(m_command);
        // Without the loop's acknowledgement the state above is only our own request.
        if (!WaitEvent(m_acknowledge, milliseconds))
            return E_FAIL;
    } else {
        OutputDebugStringA("SetCapturePlayerState: Thread not running!!!\n");
    }
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    // Reset is a passing state that the loop finishes in stop. A request for kStateReset thus
    // succeeds when m_state reads kStateStop, while kStatePlay must read back as kStatePlay.
    const LONG expected = state == kStateReset ? kStateStop : state;
    return m_state == expected ? S_OK : E_FAIL;
}

HRESULT CFENNIXPlayer::StartCaptureRun(DWORD milliseconds)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        if (m_busy)
            return S_OK;
    }
    // CaptureGraphRun acknowledges once before its loop and once more on leaving, so the event
    // alone does not prove a live run; m_busy is read afterwards for that.
    ResetEvent(m_acknowledge);
    SetEvent(m_run);
    if (!WaitEvent(m_acknowledge, milliseconds))
        return E_FAIL;
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    return m_busy ? S_OK : E_FAIL;
}

HRESULT CFENNIXPlayer::EndCaptureRun(DWORD milliseconds)
{
    if (WaitEvent(m_idle, 0))
        return S_OK;
    LONG state;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        state = m_state;
    }
    // Stop goes through the loop as an ordinary request first, so the input and the sink node are
    // shut down in order before m_end breaks the loop.
    if (state != kStateStop)
        SetCapturePlayerState(kStateStop, kCaptureWaitMs);
    ResetEvent(m_acknowledge);
    SetEvent(m_end);
    // CaptureGraphRun sets this acknowledgement as its last act; m_idle is then waited for as
    // well, so the caller does not go on while the run is still unwinding.
    WaitEvent(m_acknowledge, milliseconds);
    WaitEvent(m_idle, milliseconds);
    return S_OK;
}

HRESULT CFENNIXPlayer::SetRecordAdvise(IKQHwAdviseSink* sink, int64_t recordValue, DWORD value)
{
    CFENNIXDiskSinkNode* node = nullptr;
    IKQHwAdviseSink* old = nullptr;
    int64_t period;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        old = m_recordSink;
        m_recordSink = sink;
        // The new sink is referenced before the old one is released, so passing the same sink
        // again cannot drop its last reference in between.
        if (sink)
            sink->AddRef();
        m_recordSinkValue = value;
        // The value is halved, so 50 becomes a period of 25; with no sink the period is 1.
        m_recordValue = sink ? (recordValue >> 1) : 1;
        period = m_recordValue;
    }
    // Released outside m_stateLock, so that a client's own Release code does not run while the
    // player's state is locked.
    if (old)
        old->Release();
    node = m_host->DiskSink();
    // The node is given the nested sink and never the client itself, so its events pass through
    // the queue and the relay's filtering.
    if (node)
        node->SetClient(&m_nested, period, 0);
    return S_OK;
}

void CFENNIXPlayer::DisableAdvise()
{
    // RelayNotifications now returns before taking anything, so notifications stay queued until
    // EnableAdvise.
    m_adviseEnabled = false;
}

void CFENNIXPlayer::EnableAdvise()
{
    m_adviseEnabled = true;
    // Wakes the loop to deliver what piled up while advising was off.
    if (m_notify)
        SetEvent(m_notify);
}

HRESULT CFENNIXPlayer::DropQueuedNotifications()
{
    // Empties the node's queue without telling a client and returns the first failure found in it,
    // or S_OK. A pending input status is left alone, as it is kept separately.
    HRESULT first = S_OK;
    for (const auto& r : m_nested.Take()) {
        if (static_cast<HRESULT>(r.code) < 0 && SUCCEEDED(first))
            first = static_cast<HRESULT>(r.code);
    }
    return first;
}

// Takes ownership of text, which must come from the COM task allocator. There is a single slot:
// the first status stays until the loop relays it, and later ones are dropped meanwhile. The loop
// also calls this itself to post a lost signal or a node error.
void CFENNIXPlayer::OnInputStatus(void* context, HRESULT code, wchar_t* text)
{
    auto* player = static_cast<CFENNIXPlayer*>(context);
    {
        std::lock_guard<std::mutex> guard(player->m_statusLock);
        if (!player->m_statusPending) {
            player->m_statusPending = true;
            player->m_pendingStatus = code;
            player->m_pendingText = text;
            // Ownership has moved to the slot, so the free below does nothing; a text that was not
            // kept is freed there.
            text = nullptr;
        }
    }
    CoTaskMemFree(text);
    if (player->m_notify)
        SetEvent(player->m_notify);
}

// ---- the capture loop

bool CFENNIXPlayer::VideoInputPresent()
{
    bool present;
    if (!m_host->HasCaptureHardware()) {
        present = false;
    } else if (PlayerCaptureInput* input = m_host->CaptureInput()) {
        DWORD status = 0;
        DWORD signal = 0;
        input->GetStatus(&status, &signal);
        // The input counts as absent only with status bit 0x8 set and signal bit 0x2 clear. Status
        // 0x8 with signal 0x2 is present, and so is status 0, whatever the signal word says.
        present = !(status & 0x8) || (signal & 0x2);
    } else {
        present = true;
    }
    m_signalPresent = present ? TRUE : FALSE;
    return present;
}

bool CFENNIXPlayer::ReportingEnabled()
{
    // The frame counter rises by 2 per executed frame, so a rate of 25 needs a count of 100, or 50
    // frames: about two seconds. Once on, reporting stays on until the next graph reset clears it.
    if (!m_reportingEnabled && m_captureFrames >= 4 * static_cast<int64_t>(m_host->FrameRate()))
        m_reportingEnabled = true;
    return m_reportingEnabled;
}

void CFENNIXPlayer::Attach()
{
    int64_t period;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        period = m_recordValue;
    }
    if (m_sinkNode)
        m_sinkNode->SetClient(&m_nested, period, 0);
    if (PlayerCaptureInput* input = m_host->CaptureInput())
        input->SetStatusCallback(this, &CFENNIXPlayer::OnInputStatus);
}

void CFENNIXPlayer::Detach()
{
    // Both sources are disconnected before the pending text is freed, so that they do not fill the
    // slot again afterwards.
    if (m_sinkNode)
        m_sinkNode->SetClient(nullptr, 0, 0);
    if (PlayerCaptureInput* input = m_host->CaptureInput())
        input->SetStatusCallback(nullptr, nullptr);
    std::lock_guard<std::mutex> guard(m_statusLock);
    CoTaskMemFree(m_pendingText);
    m_pendingText = nullptr;
    m_statusPending = false;
}

void CFENNIXPlayer::PassOn(HRESULT code, DWORD low, DWORD high, DWORD value, HRESULT* firstError,
                           IKQHwAdviseSink* sink)
{
    // Only the first failure is kept; later ones do not overwrite it.
    if (code < 0 && SUCCEEDED(*firstError))
        *firstError = code;
    const bool dropped = code == KQHW_S_CAPTURE_STATUS || code == KQHW_S_DROPPED_SAMPLES;
    // Status and dropped-sample codes can be held back by a setting. Failures that are not sent,
    // for want of a sink or because reporting is still off, go to the debug output instead.
    if (sink && ReportingEnabled() && (!m_settings.dontReportDroppedFrames || !dropped)) {
        sink->OnEvent(static_cast<DWORD>(code), low, high, value);
    } else if (code < 0) {
        char line[80];
        std::snprintf(line, sizeof line, "CFENNIXPlayer::Capture error(%d) reporting is disabled\n",
                      static_cast<int>(code));
        OutputDebugStringA(line);
    }
}

void CFENNIXPlayer::RelayNotifications(HRESULT* firstError)
{
    IKQHwAdviseSink* sink = nullptr;
    DWORD value;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        if (!m_adviseEnabled)
            return;
        value = m_recordSinkValue;
        sink = m_recordSink;
        // The sink is called below without the lock, and SetRecordAdvise may replace and release
        // it meanwhile; this reference keeps it alive until the end.
        if (sink)
            sink->AddRef();
    }
    HRESULT code = S_OK;
    wchar_t* text = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        if (m_statusPending) {
            code = m_pendingStatus;
            text = m_pendingText;
            m_pendingText = nullptr;
            m_statusPending = false;
        }
    }
    // Tests the top six bits of the low word, so 0x4C00 to 0x4FFF match: 0x80004C12 does,
    // 0x80005000 does not. Such a code is logged under its own error number and its text is
    // discarded.
    if ((code & 0xFC00) == 0x4C00) {
        CoTaskMemFree(text);
        m_host->AddErrorMessage(kCaptureErrCodec, code, {});
    } else if (text) {
        if (sink)
            m_host->AddErrorMessage(0, code, text);
        CoTaskMemFree(text);
    }
    // An input status carries no position of its own, so it is sent with the low and high words of
    // the last node record relayed.
    if (code != S_OK)
        PassOn(code, m_lastLow, m_lastHigh, value, firstError, sink);
    for (const auto& r : m_nested.Take()) {
        m_lastLow = r.low;
        m_lastHigh = r.high;
        PassOn(static_cast<HRESULT>(r.code), r.low, r.high, value, firstError, sink);
    }
    if (sink)
        sink->Release();
}

// Tears down the old graph unless this is the first reset, applies the formats and builds the new
// one. The lock is held throughout, so state requests and queries wait until it is done. A failure
// returns at once and leaves the later steps undone; the loop then forces the formats on the next
// reset.
HRESULT CFENNIXPlayer::ResetCaptureGraph(bool first, bool force, bool started)
{
    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
    if (!first) {
        if (m_display)
            m_display->SetPlayState(kStateStop);
        StopOutput(TRUE, FALSE);
        m_host->ReleaseCaptureChain(started ? TRUE : FALSE);
        // Nodes are disconnected from last to first, and only where input 0 is connected.
        for (auto it = m_captureNodes.rbegin(); it != m_captureNodes.rend(); ++it) {
            if ((*it)->NumInputs() > 0 && (*it)->InputNode(0))
                (*it)->DisconnectAtInput(0);
        }
        m_captureNodes.clear();
        m_captureOutputs.clear();
        m_inputStarted = false;
    }
    if (m_sinkNode) {
        const HRESULT hr = m_sinkNode->SetFormats(&m_output, &m_storage, first || force);
        if (FAILED(hr))
            return hr;
    }
    LONG captureValue = 0;
    HRESULT hr = m_host->ApplyCaptureFormat(m_storage, first || force ? TRUE : FALSE, &captureValue);
    m_captureValue = SUCCEEDED(hr) ? captureValue : 0;
    if (FAILED(hr)) {
        m_host->AddErrorMessage(kCaptureErrFormat, hr, {});
        return hr;
    }
    hr = m_host->BuildCaptureChain(m_storage, &m_captureNodes, &m_captureOutputs);
    if (FAILED(hr))
        return hr;
    hr = Setup(m_captureNodes);
    if (FAILED(hr))
        return hr;
    // Starts the count afresh, so that errors in the first frames of the new graph are again held
    // back instead of stopping it.
    m_captureFrames = 0;
    m_reportingEnabled = false;
    if (m_display) {
        m_display->SetDisplayFields(4);
        // m_suspendMarker records who suspended the display: 0 nobody, 1 this format flag, 3 the
        // pre-roll step. It keeps Suspend and Resume paired over repeated resets.
        if (m_storage.format.dwAttributes & 0x200) {
            if (!m_suspendMarker)
                m_display->Suspend();
            m_suspendMarker = 1;
        } else if (m_suspendMarker) {
            m_suspendMarker = 0;
            m_display->Resume();
        }
        m_display->ClearSampleCounter();
        if (!m_suspendMarker) {
            const bool enabled = m_display->LowerOutputEnabled() != FALSE;
            // With a signal the lower output is switched off, without one it is switched on; it is
            // called only when that is a change.
            if (m_signalPresent && enabled)
                m_display->EnableLowerOutput(FALSE);
            else if (!m_signalPresent && !enabled)
                m_display->EnableLowerOutput(TRUE);
            m_display->SetPlayState(kStatePlay);
            StartOutput(false);
        }
    }
    return m_host->ReadyCaptureBuffers();
}

HRESULT CFENNIXPlayer::CapturePrePlay(LONG previous, bool* running)
{
    *running = m_inputStarted;
    if (m_captureOutputs.empty())
        return E_POINTER;
    // The input is started only when coming from stop; from another state the call just reports
    // whether it already runs.
    if (previous != kStateStop)
        return S_OK;
    if (m_sinkNode)
        m_sinkNode->SetState(kStatePrePlay, 0, 0);
    ResetStatistics();
    PlayerCaptureInput* input = m_host->CaptureInput();
    ULONG frames = 0;
    if (input && SUCCEEDED(input->GetPreExecuteCount(&frames)) && m_signalPresent) {
        // Runs frames through the nodes before the input starts. A count of 3 moves
        // m_captureFrames on by 6; the first result other than S_OK ends the run-up without being
        // treated as an error.
        for (ULONG i = 0; i < frames; ++i) {
            const HRESULT r = ExecuteSingleFrame(m_captureNodes, m_captureOutputs, m_captureFrames, 0, true);
            if (r != S_OK)
                break;
            m_captureFrames += 2;
        }
    }
    HRESULT hr = S_OK;
    if (!m_inputStarted) {
        if (m_signalPresent && input) {
            hr = input->Start();
            if (FAILED(hr))
                m_host->AddErrorMessage(kCaptureErrInputStart, hr, {});
            else
                m_inputStarted = true;
        } else {
            // With no signal or no input, Start is skipped but the capture still counts as
            // running, since the loop watches the signal only while running.
            m_inputStarted = true;
        }
    }
    *running = m_inputStarted;
    return hr;
}

// Shuts down in order: the sink node is told, the input finishes, the nodes drain, the sink node
// stops, and only then does the input stop. The result is the first failure of the sink node's
// first state change or of Finish; a failing Stop is only logged. self is true when the loop stops
// by its own decision and false on request.
HRESULT CFENNIXPlayer::StopCapture(bool self, bool started)
{
    m_captureRolling = 0;
    HRESULT hr = m_sinkNode ? m_sinkNode->SetState(11, 0, 0) : S_OK;
    PlayerCaptureInput* input = m_host->CaptureInput();
    if (started && m_signalPresent && input) {
        const HRESULT finish = input->Finish();
        if (SUCCEEDED(hr))
            hr = finish;
    }
    const double period = FramePeriodMs() > 0 ? FramePeriodMs() : 40.0;
    // Polls once per frame period until the nodes are ready, then goes on regardless. With the
    // fallback of 40 ms that is at most 25 sleeps, one second.
    for (double waited = 0; waited < kReadyToStopMs; waited += period) {
        if (ReadyToStop(m_captureNodes) && ReadyToStop(m_captureOutputs))
            break;
        m_host->SleepMs(static_cast<DWORD>(period));
    }
    if (m_sinkNode) {
        // A stop by the loop itself clears the record range before the node stops; a requested
        // stop clears it afterwards.
        if (self) {
            m_sinkNode->ClearRecordRange(TRUE);
            m_sinkNode->SetState(kStateStop, 0, 0);
        } else {
            m_sinkNode->SetState(kStateStop, 0, 0);
            m_sinkNode->ClearRecordRange(FALSE);
        }
    }
    if (m_display)
        m_display->SetPlayState(kStateReset);
    if (started && m_signalPresent && input) {
        const HRESULT stop = input->Stop();
        if (FAILED(stop))
            m_host->AddErrorMessage(kCaptureErrInputStop, stop, {});
    }
    m_inputStarted = false;
    StopOutput(FALSE, FALSE);
    // Undoes only the pre-roll's suspension; one made for the format lasts until a reset or the
    // end of the run.
    if (m_suspendMarker == 3) {
        m_suspendMarker = 0;
        if (m_display)
            m_display->Resume();
    }
    LONG writes = 0;
    LONG average = 0;
    if (m_sinkNode)
        m_sinkNode->GetWriteStatistics(FAILED(hr) ? TRUE : FALSE, &writes, &average);
    if (m_settings.profiling && m_passes > 0)
        WriteStatistics(L"Capture");
    return hr;
}

LONG CFENNIXPlayer::SignalWatch(LONG requested, LONG stored, bool* stopRequested)
{
    // Outside play and pre-roll the stored value is handed back, which the caller reads as no
    // change.
    if (requested != kStatePlay && requested != kStatePreRoll)
        return stored;
    const LONG present = VideoInputPresent() ? 1 : 0;
    // A change either way stops the capture, because the loop rebuilds the graph for a returning
    // signal too. Only a loss is reported to the client.
    if (present != stored) {
        StopCapture(true, m_inputStarted);
        *stopRequested = true;
        if (stored)
            OnInputStatus(this, KQHW_S_SIGNAL_LOST, nullptr);
    }
    return present;
}

HRESULT CFENNIXPlayer::ExecuteCaptureNodes()
{
    HRESULT r = S_OK;
    for (LONG i = 0; i < kExecuteFramesPerTurn; ++i) {
        r = ExecuteSingleFrame(m_captureNodes, m_captureOutputs, m_captureFrames, 1, true);
        if (r != S_OK)
            break;
        m_captureFrames += 2;
    }
    if (r == KQHW_E_NODE_BUSY) {
        const double rate = m_host->FrameRate() > 0 ? m_host->FrameRate() : 30.0;
        // Waits half a frame before trying again: 20 ms at a rate of 25. A busy node is not an
        // error.
        m_host->SleepMs(static_cast<DWORD>(500.0 / rate));
        return S_OK;
    }
    if (FAILED(r)) {
        // An error before reporting is on is kept and told once it is; the
        // capture goes on, as the first frames of an input are often bad.
        if (!ReportingEnabled()) {
            // Keeps the first early error only; m_earlyErrors counts them all.
            if (SUCCEEDED(m_earlyError))
                m_earlyError = r;
            ++m_earlyErrors;
            return S_OK;
        }
        m_host->AddErrorMessage(kCaptureErrNodeError, r, {});
        StopCapture(true, m_inputStarted);
        OnInputStatus(this, r, nullptr);
        return r;
    }
    if (!m_signalPresent) {
        // Posted on each turn without a signal, but the single status slot keeps these from piling
        // up.
        OnInputStatus(this, KQHW_S_SIGNAL_LOST, nullptr);
        return KQHW_S_SIGNAL_LOST;
    }
    return S_OK;
}

void CFENNIXPlayer::ReportEarlyErrors(HRESULT* firstError, bool force)
{
    // Reports a held error once. force is for the end of the run, when a short capture may never
    // have reached the frame count that turns reporting on.
    if (SUCCEEDED(m_earlyError) || (!force && !ReportingEnabled()))
        return;
    const HRESULT code = m_earlyError;
    m_earlyError = S_OK;
    m_host->AddErrorMessage(kCaptureErrNodeError, code, {});
    IKQHwAdviseSink* sink = nullptr;
    DWORD value;
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        value = m_recordSinkValue;
        sink = m_adviseEnabled ? m_recordSink : nullptr;
        if (sink)
            sink->AddRef();
    }
    if (SUCCEEDED(*firstError))
        *firstError = code;
    if (sink) {
        // Calls the sink directly, because PassOn would hold the error back while reporting is
        // still off.
        sink->OnEvent(static_cast<DWORD>(code), m_lastLow, m_lastHigh, value);
        sink->Release();
    }
}

void CFENNIXPlayer::CaptureGraphRun()
{
    PlayerCaptureInput* input = m_host->CaptureInput();
    m_lowerWasEnabled = m_display && m_display->LowerOutputEnabled();
    if (m_lowerWasEnabled)
        m_display->EnableLowerOutput(FALSE);
    // Without both an input and a sink node the loop and the teardown are skipped, and the run
    // only acknowledges and ends.
    const bool complete = input && m_sinkNode;
    if (complete) {
        if (m_display)
            m_display->SetUpdateMode(FALSE);
        {
            std::lock_guard<std::recursive_mutex> guard(m_stateLock);
            if (!m_recordSink)
                m_recordValue = 1;
        }
        m_lastLow = 0;
        m_lastHigh = 0;
        // Throws away records left from before this run.
        m_nested.Take();
        m_earlyError = S_OK;
        m_earlyErrors = 0;
        Attach();
    }
    // requested is the state being worked towards, effective the one reached. acknowledging is
    // false while the loop acts for itself, so that m_state is not taken as a request and no
    // client is answered.
    LONG requested = kStateStop;
    LONG effective = kStateStop;
    bool firstReset = true;
    bool force = true;
    bool acknowledging = true;
    bool running = false;
    bool started = false;
    bool restarting = false;
    LONG storedSignal = 0;
    m_suspendMarker = 0;
    HRESULT firstError = S_OK;
    HRESULT result = S_OK;
    // Answers StartCaptureRun, which waits for it.
    SetEvent(m_acknowledge);
    // The order sets the priority: when several are signalled the wait returns the lowest index,
    // so a command goes before notifications and both before the end.
    const HANDLE events[3] = {m_command, m_notify, m_end};
    while (complete) {
        bool take = true;
        if (!restarting) {
            // While running, the wait only polls, and a timeout falls through to executing frames.
            // When idle it sleeps until an event comes.
            const DWORD wait = WaitForMultipleObjects(3, events, FALSE, running ? 0 : INFINITE);
            if (wait == WAIT_OBJECT_0 + 2)
                break;
            if (wait == WAIT_OBJECT_0 + 1) {
                RelayNotifications(&firstError);
                take = false;
            } else if (wait != WAIT_OBJECT_0) {
                take = false;
            }
        }
        if (take) {
            bool process = true;
            LONG taken;
            {
                std::lock_guard<std::recursive_mutex> guard(m_stateLock);
                taken = m_state;
                // A command whose state is already reached, with nothing else requested, is only
                // acknowledged. For a first reset effective is stop and m_state is reset, so reset
                // is taken up.
                if (acknowledging && m_state != effective) {
                    requested = m_state;
                } else if (effective == requested) {
                    OutputDebugStringA("CaptureGraphRun: Process thread state disabled\n");
                    result = S_OK;
                    process = false;
                }
            }
            if (process) {
                LONG previous = effective;
                LONG step = requested;
                // Normally one pass. An automatic restart goes round again, from reset through
                // preplay to play, within a single turn.
                for (bool again = true; again;) {
                    again = false;
                    switch (step) {
                    case kStateStop:
                        restarting = false;
                        result = StopCapture(false, running);
                        running = false;
                        effective = kStateStop;
                        break;
                    case kStateReset:
                        requested = kStateStop;
                        storedSignal = VideoInputPresent() ? 1 : 0;
                        firstError = S_OK;
                        result = ResetCaptureGraph(firstReset, force, started);
                        firstReset = false;
                        started = false;
                        running = false;
                        // After a failed reset the hardware's format is in doubt, so the next one
                        // applies it even if it seems unchanged.
                        force = FAILED(result);
                        if (restarting && SUCCEEDED(result)) {
                            previous = kStateStop;
                            step = kStatePrePlay;
                            again = true;
                        } else {
                            effective = kStateStop;
                        }
                        break;
                    case kStatePrePlay:
                        result = CapturePrePlay(previous, &running);
                        started = running;
                        if (FAILED(result)) {
                            // A failed preplay falls back to the state it came from.
                            requested = effective = previous;
                        } else if (!restarting) {
                            effective = kStatePrePlay;
                        } else {
                            previous = kStatePrePlay;
                            step = kStatePlay;
                            requested = kStatePlay;
                            again = true;
                        }
                        break;
                    case kStatePlay:
                        if (previous != kStatePlay && m_sinkNode)
                            m_sinkNode->SetState(kStatePlay, 0, 0);
                        result = S_OK;
                        effective = kStatePlay;
                        break;
                    case kStatePreRoll: {
                        // Suspends the display for the pre-roll unless attribute 0x80 is set or it
                        // is already suspended; marker 3 lets StopCapture resume it.
                        if (m_suspendMarker == 0 && !(m_storage.format.dwAttributes & 0x80) && m_display) {
                            m_display->Suspend();
                            m_suspendMarker = 3;
                        }
                        m_captureRolling = 1;
                        int64_t tof = 0;
                        double preroll = 0;
                        int64_t length = 0;
                        double scale = 1.0;
                        m_host->RecordValues(&tof, &preroll, &length, &scale);
                        if (m_sinkNode) {
                            // The fraction of preroll is cut off: tof 1000 and preroll 12.7 start
                            // the range at 1012.
                            m_sinkNode->SetRecordRange(tof + static_cast<int64_t>(preroll), length, scale);
                            result = m_sinkNode->SetState(kStatePreRoll, 0, 0);
                            if (result == S_FALSE)
                                result = S_OK;
                        }
                        effective = kStatePreRoll;
                        break;
                    }
                    default:
                        result = S_OK;
                        effective = requested;
                        break;
                    }
                }
            }
            if (restarting) {
                OutputDebugStringA("CaptureGraphRun: End AutomaticRestart\n");
                restarting = false;
                acknowledging = true;
                if (result != S_OK) {
                    // A failed restart settles in stop. The command set here brings another turn,
                    // which writes stop into m_state without acknowledging, as no client asked for
                    // it.
                    requested = kStateStop;
                    acknowledging = false;
                    SetEvent(m_command);
                }
            } else {
                // A request that came while this one was processed is left in
                // place, unacknowledged: its command is taken on the next turn.
                bool newer;
                {
                    std::lock_guard<std::recursive_mutex> guard(m_stateLock);
                    newer = m_state != taken;
                    // Publishes the state reached, which may differ from the one asked for;
                    // SetCapturePlayerState compares it after the acknowledgement.
                    if (!newer)
                        m_state = effective;
                }
                if (acknowledging && !newer)
                    SetEvent(m_acknowledge);
                acknowledging = true;
            }
        }
        if (running && SUCCEEDED(result)) {
            bool stop = false;
            const LONG signal = SignalWatch(requested, storedSignal, &stop);
            if (stop)
                requested = kStateStop;
            if (signal == storedSignal) {
                result = ExecuteCaptureNodes();
                if (FAILED(result))
                    requested = kStateStop;
                ReportEarlyErrors(&firstError, false);
            } else {
                // Tells the client of a lost signal before the graph is rebuilt; the restart turn
                // skips the event wait that would otherwise relay it.
                RelayNotifications(&firstError);
                restarting = true;
            }
            if (requested == kStateStop) {
                running = false;
                if (!restarting) {
                    // After a node failure the loop sends itself a command, so that the next turn
                    // goes through the stop step and publishes the state.
                    SetEvent(m_command);
                } else {
                    OutputDebugStringA("CaptureGraphRun: Begin AutomaticRestart\n");
                    acknowledging = false;
                    requested = kStateReset;
                    started = false;
                }
            }
        }
    }
    // Tear down.
    if (complete) {
        // Held errors and queued notifications are delivered after the stop, so that those it
        // raises are included, and before Detach, which discards a pending status.
        if (running || effective != kStateStop)
            StopCapture(false, running);
        ReportEarlyErrors(&firstError, true);
        RelayNotifications(&firstError);
        m_host->ReleaseCaptureChain(started ? TRUE : FALSE);
        for (auto it = m_captureNodes.rbegin(); it != m_captureNodes.rend(); ++it) {
            if ((*it)->NumInputs() > 0 && (*it)->InputNode(0))
                (*it)->DisconnectAtInput(0);
        }
        if (m_suspendMarker && m_display) {
            m_suspendMarker = 0;
            m_display->Resume();
        }
        Detach();
    }
    m_captureNodes.clear();
    m_captureOutputs.clear();
    if (m_lowerWasEnabled && m_display)
        m_display->EnableLowerOutput(TRUE);
    {
        std::lock_guard<std::recursive_mutex> guard(m_stateLock);
        // Set before the last acknowledgement, so that a client woken by it already reads stop.
        m_state = kStateStop;
    }
    SetEvent(m_acknowledge);
}

} // namespace fennix
