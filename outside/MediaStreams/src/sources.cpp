/*
 * Runs a worker thread that pushes samples downstream from a source pin, and keeps the positions
 * and rate for seeking. Active commits the buffers, starts the thread and sends it CMD_RUN; the
 * thread then fills and delivers samples until a command arrives, the data ends or the receiver
 * refuses. Commands pass one at a time through m_command, guarded by m_commandLock, and the sender
 * waits until the worker has taken its command. The seeking methods work in media time only and
 * call the change hooks after storing new values.
 */
#include "mediastreams/filters.h"

// ---- source filters -------------------------------------------------------------

int CSource::GetPinCount()
{
    CAutoLock hold(&m_cStateLock);
    return static_cast<int>(m_streams.size());
}

CBasePin* CSource::GetPin(int index)
{
    CAutoLock hold(&m_cStateLock);
    return index >= 0 && index < static_cast<int>(m_streams.size()) ? m_streams[static_cast<size_t>(index)] : nullptr;
}

// ---- source streams -------------------------------------------------------------

CSourceStream::CSourceStream(CSource* source, const wchar_t* pinName)
    : CBaseOutputPin(source, source->pStateLock(), pinName), m_pFilter(source)
{
    source->AddPin(this);
}

CSourceStream::~CSourceStream()
{
    // The thread outlives the end of the data, since it goes back to waiting for commands. It must
    // be joined here, because destroying a joinable std::thread terminates the program.
    if (ThreadExists()) {
        CallWorker(CMD_EXIT);
        m_worker.join();
    }
}

HRESULT CSourceStream::Active()
{
    CAutoLock hold(m_pFilter->pStateLock());
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The buffers are committed before the worker runs, or its first GetDeliveryBuffer would fail
    // and end the loop.
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (!ThreadExists())
        m_worker = std::thread([this] { ThreadProc(); });
    CallWorker(CMD_RUN); // pushing starts when the filter pauses
    return S_OK;
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock hold(m_pFilter->pStateLock());
    if (!IsConnected())
        return S_OK;
    if (ThreadExists()) {
        // Returns once the push loop has ended, as only ThreadProc takes commands and it does so
        // outside the loop.
        CallWorker(CMD_STOP);
        CallWorker(CMD_EXIT);
        m_worker.join();
    }
    // Decommitting frees the samples, so it waits until the worker, which may still be filling
    // one, has been joined.
    return CBaseOutputPin::Inactive();
}

// Used to push again from a new position. The flush begins first so that the receiver refuses
// samples and the loop can end; it is lifted only after the worker has stopped, so no old sample
// slips in before the new run.
HRESULT CSourceStream::Restart()
{
    if (!ThreadExists())
        return S_OK;
    DeliverBeginFlush();
    CallWorker(CMD_STOP);
    DeliverEndFlush();
    CallWorker(CMD_RUN);
    return S_OK;
}

// Blocks until the worker has taken the command, not until it has carried it out. It needs a live
// worker and must not be called on the worker's own thread, where nothing would clear m_command.
void CSourceStream::CallWorker(Command command)
{
    std::unique_lock<std::mutex> hold(m_commandLock);
    m_command = command;
    m_commandChanged.notify_all();
    m_commandChanged.wait(hold, [this] { return m_command == CMD_NONE; });
}

// Only looks: the command stays in place, so the loop ends and ThreadProc takes it.
bool CSourceStream::CheckRequest(Command* command)
{
    std::lock_guard<std::mutex> hold(m_commandLock);
    if (m_command == CMD_NONE)
        return false;
    *command = m_command;
    return true;
}

void CSourceStream::ThreadProc()
{
    for (;;) {
        Command command;
        {
            std::unique_lock<std::mutex> hold(m_commandLock);
            m_commandChanged.wait(hold, [this] { return m_command != CMD_NONE; });
            command = m_command;
            m_command = CMD_NONE; // taken: the caller goes on
        }
        // Senders and the worker wait on the same condition variable, so this wakes the sender
        // blocked in CallWorker.
        m_commandChanged.notify_all();
        if (command == CMD_EXIT)
            return;
        // CMD_STOP needs no action here: its arrival has already ended the loop, and the thread
        // just waits again.
        if (command == CMD_RUN)
            DoBufferProcessingLoop();
    }
}

void CSourceStream::DoBufferProcessingLoop()
{
    Command pending = CMD_NONE;
    // Commands are seen only between samples, so a stop takes effect after the current fill and
    // delivery return.
    while (!CheckRequest(&pending)) {
        CMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample);
        if (FAILED(hr))
            return;
        // S_OK means a sample to deliver and S_FALSE the end of the data. Any other result,
        // success codes included, is reported as an abort.
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            if (Deliver(sample) != S_OK)
                return; // downstream wants no more
        } else if (hr == S_FALSE) {
            DeliverEndOfStream();
            return;
        } else {
            // The abort goes first, so the graph reports it rather than the completion.
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
            DeliverEndOfStream();
            return;
        }
    }
}

// ---- seeking --------------------------------------------------------------------

HRESULT CSourceSeeking::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = m_dwSeekingCaps;
    return S_OK;
}

HRESULT CSourceSeeking::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    // The caller's mask is cut down to what is supported. With capabilities 0110, asking for 0011
    // leaves 0010 and returns S_FALSE; nothing left gives E_FAIL, while asking for 0 gives S_OK.
    const DWORD asked = *capabilities;
    *capabilities &= m_dwSeekingCaps;
    return *capabilities == asked ? S_OK : (*capabilities ? S_FALSE : E_FAIL);
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::QueryPreferredFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSourceSeeking::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CSourceSeeking::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    CAutoLock hold(m_pLock);
    *duration = m_rtDuration;
    return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    CAutoLock hold(m_pLock);
    *stop = m_rtStop;
    return S_OK;
}

HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                          const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    // A null format stands for the current one, which is media time, so the value passes through
    // unchanged.
    const bool targetOk = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
    const bool sourceOk = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
    if (!targetOk || !sourceOk)
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT CSourceSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    const DWORD currentBits = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentBits && !current) || (stopBits && !stop))
        return E_POINTER;
    // An incremental position counts from the start position, so it has a meaning only for the
    // stop.
    if (currentBits == AM_SEEKING_IncrementalPositioning)
        return E_INVALIDARG;
    bool startChanged = false, stopChanged = false;
    {
        CAutoLock hold(m_pLock);
        // The start is updated first because an incremental stop is measured from the new start.
        // With start 100 and stop 500, moving to absolute 200 with a stop value of 50 gives 250 if
        // incremental and 550 if relative.
        if (currentBits) {
            m_rtStart = currentBits == AM_SEEKING_AbsolutePositioning ? *current : m_rtStart + *current;
            startChanged = true;
        }
        if (stopBits) {
            if (stopBits == AM_SEEKING_AbsolutePositioning)
                m_rtStop = *stop;
            else if (stopBits == AM_SEEKING_IncrementalPositioning)
                m_rtStop = m_rtStart + *stop;
            else
                m_rtStop += *stop;
            stopChanged = true;
        }
    }
    // The hooks run with the lock released and after both positions are stored, so they see the
    // new pair. A failed ChangeStart skips ChangeStop.
    HRESULT hr = S_OK;
    if (startChanged)
        hr = ChangeStart();
    if (SUCCEEDED(hr) && stopChanged)
        hr = ChangeStop();
    return hr;
}

// The current value is the start last set by a seek, not how far streaming has got. Either pointer
// may be null.
HRESULT CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    CAutoLock hold(m_pLock);
    if (current)
        *current = m_rtStart;
    if (stop)
        *stop = m_rtStop;
    return S_OK;
}

HRESULT CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    CAutoLock hold(m_pLock);
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = m_rtDuration;
    return S_OK;
}

HRESULT CSourceSeeking::SetRate(double rate)
{
    // Zero and negative rates are refused, so there is no reverse playback.
    if (rate <= 0.0)
        return E_INVALIDARG;
    {
        CAutoLock hold(m_pLock);
        m_dRateSeeking = rate;
    }
    return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    CAutoLock hold(m_pLock);
    *rate = m_dRateSeeking;
    return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}
