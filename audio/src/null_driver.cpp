/*
 * Simulates an audio output device by counting samples against a clock; no sound is kept, just how
 * many samples are queued and how many the device has taken. Open starts a clock thread that
 * repeats ClockRound. QueueBuffer adds to the queue, and the rounds move samples from it into the
 * simulated device and signal the events when they run short. Start and Stop switch the running
 * state under m_lock and wake the thread, which sleeps without a time limit while stopped. The
 * play position is a base carried across stops plus what the clock says has played since the
 * start.
 */
#include "null_driver.h"

#include <kestral/threads.h>
#include <kestral/time_value.h>
#include <platform/sync.h>

#include <algorithm>
#include <new>

namespace sonvar {

const tagSonvarHwProtocol kNulProtocols[kNulProtocolCount] = {
    {5, 0, 0xF5300, 0, 4, 0}, {1, 0, 0xF0000, 0, 4, 0}, {2, 0, 0xF0000, 0, 8, 0},
    {3, 0, 0xF0000, 0, 2, 0}, {4, 0, 0xF0000, 0, 8, 0},
};

namespace {

constexpr char16_t kDriverName[] = u"Nul Audio Driver";
constexpr DWORD kClockThreadClass = KQ_AUDIO_UI_RENDER_THREAD;
constexpr DWORD kMinimumWaitMs = 10;

// GetLastError can answer 0, which HRESULT_FROM_WIN32 would turn into S_OK; code 1 takes its place
// so that the caller still sees a failure.
HRESULT LastErrorResult()
{
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error != 0 ? error : 1u);
}

} // namespace

NulClock NulClock::System()
{
    NulClock clock;
    clock.ticks = [] {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return static_cast<LONGLONG>(now.QuadPart);
    };
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    clock.ticksPerSecond = frequency.QuadPart > 0 ? static_cast<double>(frequency.QuadPart) : 1.0;
    return clock;
}

CNulAudioDriver::CNulAudioDriver(NulClock clock) : CSonvarHwOutputDriver(kDriverName, kNulProtocols, 0, 2), m_clock(std::move(clock))
{
    if (!m_clock.ticks || m_clock.ticksPerSecond <= 0.0)
        m_clock = NulClock::System();
}

CNulAudioDriver::~CNulAudioDriver()
{
    // The clock thread works on this object's members, so it has to end before they go.
    Close();
}

// --- the driver -------------------------------------------------------------

STDMETHODIMP CNulAudioDriver::Open()
{
    // Cleared before the thread is made; otherwise the thread of a reopened driver would leave its
    // loop at once.
    m_stopThread = 0;
    const bool hadEvent = m_wakeEvent != nullptr;
    if (!m_wakeEvent) {
        // An auto-reset event: a signal sent while a round is running stays set and ends the wait
        // that follows it.
        m_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!m_wakeEvent)
            return LastErrorResult();
    }
    if (m_thread)
        return hadEvent ? S_FALSE : S_OK;
    m_thread = KQCreateThread(&CNulAudioDriver::ClockThread, this, KQ_THREAD_SIZE_MEDIUM,
                              KQGetThreadPriority(kClockThreadClass), KQGetThreadAffinity(kClockThreadClass));
    if (!m_thread)
        return LastErrorResult();
    return S_OK;
}

STDMETHODIMP CNulAudioDriver::Close()
{
    // The flag is raised before the event is set so that the woken thread finds it. The handles
    // are closed after the wait, since the thread waits on the event until it ends.
    m_stopThread = 1;
    m_running = false;
    if (m_wakeEvent && m_thread) {
        SetEvent(m_wakeEvent);
        WaitForSingleObject(m_thread, INFINITE);
    }
    if (m_thread) {
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (m_wakeEvent) {
        CloseHandle(m_wakeEvent);
        m_wakeEvent = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CNulAudioDriver::EnumProtocols(IQBHwEnumAudioProtocols** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CNulEnumAudioProtocols();
    return *out ? S_OK : E_OUTOFMEMORY;
}

// --- the output node -------------------------------------------------------------

LONGLONG CNulAudioDriver::PlayedSinceStart() const
{
    const LONGLONG now = m_clock.ticks();
    const LONGLONG start = m_startTicks;
    if (now < start)
        return 0;
    // Half a second at 10,000,000 ticks per second and 48000 Hz gives 5,000,000 * 48000 /
    // 10,000,000 = 24000 samples.
    return static_cast<LONGLONG>(static_cast<double>((now - start) * static_cast<LONGLONG>(m_rate.load())) /
                                 m_clock.ticksPerSecond);
}

LONGLONG CNulAudioDriver::PositionLocked() const
{
    return m_basePosition + (m_running ? PlayedSinceStart() : 0);
}

STDMETHODIMP CNulAudioDriver::GetLatency(DWORD* samples)
{
    if (!samples)
        return E_POINTER;
    *samples = 0;
    return S_OK;
}

STDMETHODIMP CNulAudioDriver::Prepare()
{
    return m_running ? E_UNEXPECTED : S_OK;
}

STDMETHODIMP CNulAudioDriver::Start(LONGLONG startTicks)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_running)
            return E_UNEXPECTED;
        const LONGLONG now = m_clock.ticks();
        // A start time already past becomes now, so no samples count as played at the moment of
        // starting; a later one holds the position at the base until it comes.
        m_startTicks = startTicks > now ? startTicks : now;
        m_running = true;
    }
    if (m_wakeEvent)
        SetEvent(m_wakeEvent);
    return S_OK;
}

STDMETHODIMP CNulAudioDriver::Stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_running)
            return S_FALSE;
        // Added to the base before m_startTicks is cleared, because PlayedSinceStart measures from
        // it. What is still queued is dropped.
        m_basePosition += PlayedSinceStart();
        m_running = false;
        m_startTicks = 0;
        m_queued = 0;
    }
    if (m_wakeEvent)
        SetEvent(m_wakeEvent);
    return S_OK;
}

HRESULT CNulAudioDriver::BufferInfo(int what, int* value) const
{
    // At 48000 Hz the size is 12000 samples (250 ms), the period 1920 (40 ms) and the low water
    // 6000 (125 ms). The period divides first, so 44100 Hz gives 44 * 40 = 1760. A negative
    // m_queued is a debt left by an underrun and is reported as missed.
    const LONGLONG rate = m_rate;
    const LONGLONG device = rate / 4;
    switch (what) {
    case SONVAR_HW_BUFFER_SIZE: *value = static_cast<int>(device); return S_OK;
    case SONVAR_HW_BUFFER_PERIOD: *value = static_cast<int>((rate / 1000) * 40); return S_OK;
    case SONVAR_HW_BUFFER_LOW_WATER: *value = static_cast<int>(rate / 8); return S_OK;
    case SONVAR_HW_BUFFER_FREE: *value = static_cast<int>(m_queued < device ? device - m_queued : 0); return S_OK;
    case SONVAR_HW_BUFFER_OVER: *value = static_cast<int>(m_queued > device ? m_queued - device : 0); return S_OK;
    case SONVAR_HW_BUFFER_MISSED: *value = static_cast<int>(m_queued < 0 ? -m_queued : 0); return S_OK;
    default: return E_INVALIDARG;
    }
}

STDMETHODIMP CNulAudioDriver::Flush()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_queued = 0;
    return S_OK;
}

STDMETHODIMP CNulAudioDriver::QueueBuffer(IKQAudio* buffer)
{
    if (!buffer)
        return E_POINTER;
    const LONGLONG count = buffer->GetCount();
    std::lock_guard<std::mutex> hold(m_lock);
    m_queued += count;
    return S_OK;
}

STDMETHODIMP CNulAudioDriver::QueueScrubBuffer(IKQAudio* buffer)
{
    return buffer ? S_OK : E_POINTER;
}

// --- the simulated device --------------------------------------------------------

unsigned CNulAudioDriver::ClockThread(void* self)
{
    auto* driver = static_cast<CNulAudioDriver*>(self);
    // The round is the argument of the wait, so it runs first and the wait uses the timeout it
    // answers.
    while (!driver->m_stopThread)
        WaitForSingleObject(driver->m_wakeEvent, driver->ClockRound());
    return 0;
}

DWORD CNulAudioDriver::ClockRound()
{
    DWORD timeout = INFINITE;
    HANDLE advance = nullptr, refill = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_running) {
            // Makes the first round after the next start read the sizes for the rate then set and
            // restart the write position at the base.
            m_started = false;
        } else {
            LONGLONG take = 0, wait = 0;
            if (!m_started) {
                BufferInfo(SONVAR_HW_BUFFER_SIZE, &m_device);
                BufferInfo(SONVAR_HW_BUFFER_PERIOD, &m_period);
                BufferInfo(SONVAR_HW_BUFFER_LOW_WATER, &m_lowWater);
                // With 20000 samples queued at 48000 Hz, this first round wants 12000, rounds down
                // to six periods (11520), leaves 8480 queued and waits 40 ms.
                m_taken = m_basePosition;
                take = m_device;
                wait = m_period;
            } else {
                const LONGLONG position = PositionLocked();
                if (position > m_taken) {
                    // Played past what the device was given: silence, owed by the queue.
                    advance = m_advanceEvent;
                    // With 14000 taken and position 15000, 1000 samples are owed. The queue may
                    // drop below zero, and later buffers pay that off before the device takes
                    // more.
                    m_queued -= position - m_taken;
                    m_taken = position;
                }
                const LONGLONG fill = m_taken - position;
                if (fill >= m_device) {
                    take = 0;
                    wait = m_period;
                } else if (m_queued + fill <= m_lowWater) {
                    refill = m_refillEvent;
                    take = m_queued;
                    wait = 0;
                } else if (m_queued + fill > m_device) {
                    take = m_device - fill;
                    wait = m_period;
                } else {
                    take = m_queued;
                    wait = m_period;
                }
            }
            // Never more than is queued, and nothing while silence is owed.
            take = std::max<LONGLONG>(std::min(take, m_queued), 0);
            // The device takes whole periods. Below 1000 Hz the period is 0, and the check avoids
            // a division by zero.
            if (m_period > 0)
                take -= take % m_period;
            m_taken += take;
            m_queued -= take;
            m_started = true;
            const DWORD rate = std::max<DWORD>(m_rate, 1);
            // A refill round has a wait of 0; the minimum keeps the thread from spinning until new
            // samples arrive.
            timeout = std::max<DWORD>(static_cast<DWORD>(wait * 1000 / rate), kMinimumWaitMs);
        }
    }
    // Set after the lock is released, so that a woken client can queue a buffer without blocking
    // on this round.
    if (advance)
        SetEvent(advance);
    if (refill)
        SetEvent(refill);
    return timeout;
}

// --- the protocol enumerator -----------------------------------------------------

std::span<const tagSonvarHwProtocol> CNulEnumAudioProtocols::List() const
{
    return {kNulProtocols, static_cast<std::size_t>(kNulProtocolCount)};
}

} // namespace sonvar
