/*
 * Plays queued float blocks through an ALSA PCM as an audio driver with one output node, and can
 * offer a looping WAV file as captured sound. Callers append to a sample queue, and a writer
 * thread that runs from Start to Stop moves frames from it into the PCM, paced by the system tick
 * clock. The input has no thread: a reader asks for blocks, and the clock decides whether one is
 * due. Both nodes count from their start ticks and fold what was played or delivered into a base
 * position on Stop. Start opens the PCM or the file itself when Prepare has not.
 */
#include "alsa_hal.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/parser_interfaces.h>
#include <corbel/system_time.h>
#include <platform/record_enumerator.h>
#include <platform/registry.h>
#include <platform/sync.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

namespace alsahal {
namespace {

// A plain LONG, because ModuleLockCount hands out its address; the functions here that change or
// read it go through atomic_ref.
LONG g_moduleLocks = 0;

// The parsers module's WAV parser.
constexpr GUID kWavParser = CLSID_KQWAVAudioParser;

constexpr char16_t kDriverName[] = u"ALSA Audio Driver";
// The twelve rates of the contract (bits 8 to 19) on one stereo protocol.
constexpr std::uint32_t kRateBits = 0xFFF00;
constexpr tagSonvarHwProtocol kProtocol = {3, 0, kRateBits, 0, 2, 0};
constexpr tagSonvarHwProtocol kProtocols[] = {kProtocol};
// With an input file the protocol records on two channels as well.
constexpr std::uint32_t kInputChannels = 2;
// At 48000 Hz this asks for 4800 frames of buffer and 480 of period. BufferInfo answers rate / 10
// and rate / 100 while no PCM is open, so the two places must agree.
constexpr unsigned kBufferMicroseconds = 100000;
constexpr unsigned kPeriodMicroseconds = 10000;

// Counts the set bits by clearing the lowest one each turn: 0x33 gives 4. An empty mask still
// counts as one channel, and more than eight count as eight.
unsigned ChannelsOf(DWORD mask)
{
    unsigned n = 0;
    for (; mask; mask &= mask - 1)
        ++n;
    return std::clamp(n, 1u, 8u);
}

// The one protocol of the HAL, with the inputs of its device.
class CProtocols final : public platform::RecordEnumerator<CProtocols, IQBHwEnumAudioProtocols,
                                                           IID_IQBHwEnumAudioProtocols, tagSonvarHwProtocol> {
public:
    explicit CProtocols(std::uint32_t inputs = 0) : m_inputs(inputs) { LockModule(); }
    ~CProtocols() override { UnlockModule(); }
    CProtocols(const CProtocols&) = delete;
    CProtocols& operator=(const CProtocols&) = delete;

    struct OneProtocol {
        tagSonvarHwProtocol protocol;
        std::size_t size() const { return 1; }
        const tagSonvarHwProtocol& operator[](std::size_t) const { return protocol; }
    };
    // Returns the row by value, since the inputs differ between enumerators while kProtocol is
    // constant.
    OneProtocol List() const
    {
        OneProtocol one{kProtocol};
        one.protocol.inputs = m_inputs;
        return one;
    }
    CProtocols* Copy() const { return new (std::nothrow) CProtocols(m_inputs); }

private:
    std::uint32_t m_inputs;
};

} // namespace

void LockModule()
{
    std::atomic_ref<LONG>(g_moduleLocks).fetch_add(1);
}

void UnlockModule()
{
    std::atomic_ref<LONG>(g_moduleLocks).fetch_sub(1);
}

LONG ModuleCount()
{
    return std::atomic_ref<LONG>(g_moduleLocks).load();
}

LONG* ModuleLockCount()
{
    return &g_moduleLocks;
}

std::string ConfiguredPcmName()
{
    std::string name = "default";
    HKEY key = nullptr;
    if (FAILED(KQOpenHALRegKey(2, kHalKey, KEY_QUERY_VALUE, &key)) || !key)
        return name;
    wchar_t text[256] = {};
    // One wchar_t is kept back from the size, so the zeroed buffer still ends in a null when the
    // stored string has none. A value too long for the rest fails the query and leaves "default".
    DWORD type = 0, size = sizeof text - sizeof(wchar_t);
    if (RegQueryValueExW(key, kPcmValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
        type == REG_SZ && text[0]) {
        // PCM names are ASCII device and plug-in names.
        std::string narrow;
        for (const wchar_t* c = text; *c; ++c)
            narrow.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        name = narrow;
    }
    RegCloseKey(key);
    return name;
}

std::wstring ConfiguredInputFile()
{
    HKEY key = nullptr;
    if (FAILED(KQOpenHALRegKey(2, kHalKey, KEY_QUERY_VALUE, &key)) || !key)
        return {};
    wchar_t text[1024] = {};
    DWORD type = 0, size = sizeof text - sizeof(wchar_t);
    std::wstring file;
    if (RegQueryValueExW(key, kInputFileValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        file = text;
    RegCloseKey(key);
    return file;
}

// A name given here wins over the registry, which Open reads only while the name is empty.
CAlsaAudioDriver::CAlsaAudioDriver(std::string pcmName)
    : CSonvarHwOutputDriver(kDriverName, kProtocols), m_pcmName(std::move(pcmName))
{
    LockModule();
}

CAlsaAudioDriver::~CAlsaAudioDriver()
{
    std::unique_lock hold(m_lock);
    // The writer must be gone before the PCM closes, because it uses the handle on every pass.
    StopWriter(hold);
    ClosePcm();
    // Drops only the driver's own reference; a client that still holds the input face keeps the
    // input alive.
    if (m_input)
        m_input->Release();
    UnlockModule();
}

// The input face is the software input's, when the registry names its file.
HRESULT CAlsaAudioDriver::QueryOtherFace(REFIID riid, void** out)
{
    if (riid != IID_ISonvarHwInput)
        return E_NOINTERFACE;
    std::lock_guard hold(m_lock);
    if (!m_input)
        return E_NOINTERFACE;
    m_input->AddRef();
    *out = static_cast<ISonvarHwInput*>(m_input);
    return S_OK;
}

// --- the driver -------------------------------------------------------------------

STDMETHODIMP CAlsaAudioDriver::Open()
{
    std::lock_guard hold(m_lock);
    if (m_pcmName.empty())
        m_pcmName = ConfiguredPcmName();
    // A PCM that cannot be opened makes the HAL unusable now, so the control takes another.
    if (!m_pcm) {
        snd_pcm_t* probe = nullptr;
        // The probe opens without blocking, so a busy device gives an error instead of a wait. It
        // is closed at once; the handle that plays comes from OpenPcm.
        if (snd_pcm_open(&probe, m_pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        snd_pcm_close(probe);
    }
    // Close leaves the input in place, so a driver opened again keeps it and does not read the
    // registry value a second time.
    if (!m_input) {
        std::wstring file = ConfiguredInputFile();
        if (!file.empty() && !(m_input = new (std::nothrow) CAlsaSoftInput(std::move(file))))
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CAlsaAudioDriver::Close()
{
    std::unique_lock hold(m_lock);
    StopWriter(hold);
    ClosePcm();
    return S_OK;
}

// The row is ignored because there is just one protocol. This takes m_lock, which is not
// recursive, so it must not be called with the lock held.
std::uint32_t CAlsaAudioDriver::InputsOf(const tagSonvarHwProtocol&) const
{
    std::lock_guard hold(m_lock);
    return m_input ? kInputChannels : 0;
}

STDMETHODIMP CAlsaAudioDriver::EnumProtocols(IQBHwEnumAudioProtocols** out)
{
    if (!out)
        return E_POINTER;
    std::uint32_t inputs = 0;
    {
        std::lock_guard hold(m_lock);
        inputs = m_input ? kInputChannels : 0;
    }
    *out = new (std::nothrow) CProtocols(inputs);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// --- the output node --------------------------------------------------------------

LONGLONG CAlsaAudioDriver::ElapsedFrames() const
{
    if (!m_running)
        return 0;
    const LONGLONG now = KQGetSystemTicks();
    if (now <= m_startTicks)
        return 0;
    const double seconds = static_cast<double>(now - m_startTicks) / KQGetSystemTicksPerSec();
    return static_cast<LONGLONG>(seconds * m_rate);
}

// The position is the base plus the frames heard since Start: those written less those still
// waiting in the device, and no more than the clock allows. With base 48000, 4800 written, a delay
// of 3000 and 2000 elapsed, it is 48000 + 1800 = 49800. A negative delay is not subtracted, so it
// cannot push the position past what was written.
LONGLONG CAlsaAudioDriver::PositionLocked() const
{
    LONGLONG played = m_written;
    snd_pcm_sframes_t delay = 0;
    if (m_pcm && m_running && snd_pcm_delay(m_pcm, &delay) == 0 && delay > 0)
        played -= delay;
    // A PCM without a clock of its own takes what it is given at once: the node's clock holds it back.
    played = std::min(played, ElapsedFrames());
    return m_basePosition + std::max<LONGLONG>(played, 0);
}

STDMETHODIMP CAlsaAudioDriver::GetLatency(DWORD* samples)
{
    if (!samples)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *samples = static_cast<DWORD>(m_pcm ? m_buffer : 0);
    return S_OK;
}

// Opens and configures a PCM for the node's current rate and mask, or prepares the open one again
// when both still match. The members change only after every step has succeeded, so after a failed
// reopening m_pcm is null.
HRESULT CAlsaAudioDriver::OpenPcm()
{
    const unsigned channels = ChannelsOf(m_mask[0]);
    if (m_pcm && m_pcmRate == m_rate && m_pcmChannels == channels)
        return snd_pcm_prepare(m_pcm) == 0 ? S_OK : E_FAIL;
    ClosePcm();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, m_pcmName.empty() ? "default" : m_pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_sw_params_t* sw = nullptr;
    unsigned rate = m_rate, bufferTime = kBufferMicroseconds, periodTime = kPeriodMicroseconds;
    snd_pcm_uframes_t buffer = 0, period = 0;
    int dir = 0;
    // Each step narrows the choices left to the next, and the first failure skips the rest. The
    // rate must come back exactly as asked, since the queued samples are written without
    // conversion. Buffer and period times may be rounded by the device, so the real sizes are read
    // back once the parameters are installed.
    bool ok = snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_sw_params_malloc(&sw) == 0 &&
              snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
              snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE) == 0 &&
              snd_pcm_hw_params_set_channels(pcm, hw, channels) == 0 &&
              snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) == 0 && rate == m_rate &&
              snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &dir) == 0 &&
              snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &dir) == 0 &&
              snd_pcm_hw_params(pcm, hw) == 0 && snd_pcm_hw_params_get_buffer_size(hw, &buffer) == 0 &&
              snd_pcm_hw_params_get_period_size(hw, &period, &dir) == 0 && buffer > 0 && period > 0;
    // Playing begins with the first period written.
    ok = ok && snd_pcm_sw_params_current(pcm, sw) == 0 &&
         snd_pcm_sw_params_set_start_threshold(pcm, sw, period) == 0 && snd_pcm_sw_params(pcm, sw) == 0 &&
         snd_pcm_prepare(pcm) == 0;
    if (hw)
        snd_pcm_hw_params_free(hw);
    if (sw)
        snd_pcm_sw_params_free(sw);
    if (!ok) {
        snd_pcm_close(pcm);
        return E_FAIL;
    }
    m_pcm = pcm;
    m_pcmRate = m_rate;
    m_pcmChannels = channels;
    m_buffer = static_cast<LONGLONG>(buffer);
    m_period = static_cast<LONGLONG>(period);
    return S_OK;
}

// Clearing the rate and channels keeps OpenPcm from matching a closed device. m_buffer and
// m_period keep their old values, so GetLatency and BufferInfo test m_pcm first.
void CAlsaAudioDriver::ClosePcm()
{
    if (m_pcm)
        snd_pcm_close(m_pcm);
    m_pcm = nullptr;
    m_pcmRate = m_pcmChannels = 0;
}

STDMETHODIMP CAlsaAudioDriver::Prepare()
{
    std::lock_guard hold(m_lock);
    // Refused while running, because OpenPcm could close the handle the writer is using.
    if (m_running)
        return E_UNEXPECTED;
    const unsigned channels = ChannelsOf(m_mask[0]);
    if (channels != m_channels) {
        // Queued frames of another layout cannot be played.
        m_queue.clear();
        m_head = 0;
        m_channels = channels;
    }
    return OpenPcm();
}

STDMETHODIMP CAlsaAudioDriver::Start(LONGLONG startTicks)
{
    std::unique_lock hold(m_lock);
    if (m_running)
        return E_UNEXPECTED;
    if (!m_pcm || m_pcmChannels != m_channels) {
        if (const HRESULT hr = OpenPcm(); FAILED(hr))
            return hr;
    }
    const LONGLONG now = KQGetSystemTicks();
    // A start time already past, such as 0, becomes now; a later one makes the writer wait for it.
    m_startTicks = startTicks > now ? startTicks : now;
    // Counted from this start, as ElapsedFrames is, so the two can be compared. The queue is left
    // alone: blocks queued before Start are the first to play.
    m_written = 0;
    m_missed = 0;
    m_running = true;
    m_quit = false;
    // The new thread cannot go beyond taking m_lock until Start returns and releases it.
    if (!m_writer.joinable())
        m_writer = std::thread([this] { Writer(); });
    return S_OK;
}

// Ends the writer and waits for it. The lock is given up during the join, because the thread needs
// it to wake and see m_quit; other calls may run in that gap, so callers must not rely on state
// read before. Moving the thread object out first means a second caller finds nothing to join.
void CAlsaAudioDriver::StopWriter(std::unique_lock<std::mutex>& hold)
{
    m_quit = true;
    m_wake.notify_all();
    if (m_writer.joinable()) {
        std::thread writer = std::move(m_writer);
        hold.unlock();
        writer.join();
        hold.lock();
    }
}

STDMETHODIMP CAlsaAudioDriver::Stop()
{
    std::unique_lock hold(m_lock);
    if (!m_running)
        return S_FALSE;
    // Must come before m_running is cleared: ElapsedFrames is zero once stopped, and the played
    // frames would be lost from the position.
    m_basePosition = PositionLocked();
    m_running = false;
    StopWriter(hold);
    // Throws away what the device has not yet played, which the saved position already leaves out.
    // The writer has ended by now, so nothing is written after the drop.
    if (m_pcm)
        snd_pcm_drop(m_pcm);
    m_written = 0;
    m_startTicks = 0;
    m_queue.clear();
    m_head = 0;
    return S_OK;
}

// m_queue and m_head count samples, not frames: 960 samples with the head at 240 in stereo leave
// 360 frames.
LONGLONG CAlsaAudioDriver::QueuedFrames() const
{
    return static_cast<LONGLONG>((m_queue.size() - m_head) / std::max(m_channels, 1u));
}

// Works on the queue without locking, so the caller must hold m_lock. At 48000 Hz with a device
// buffer of 4800 and 6000 frames queued, FREE is 9600 - 6000 = 3600 and OVER is 1200.
HRESULT CAlsaAudioDriver::BufferInfo(int what, int* value) const
{
    const LONGLONG device = m_pcm ? m_buffer : static_cast<LONGLONG>(m_rate) / 10;
    const LONGLONG period = m_pcm ? m_period : static_cast<LONGLONG>(m_rate) / 100;
    const LONGLONG queued = QueuedFrames();
    switch (what) {
    case SONVAR_HW_BUFFER_SIZE: *value = static_cast<int>(device); return S_OK;
    case SONVAR_HW_BUFFER_PERIOD: *value = static_cast<int>(period); return S_OK;
    case SONVAR_HW_BUFFER_LOW_WATER: *value = static_cast<int>(device / 2); return S_OK;
    // The queue holds up to two device buffers.
    case SONVAR_HW_BUFFER_FREE: *value = static_cast<int>(std::max<LONGLONG>(2 * device - queued, 0)); return S_OK;
    case SONVAR_HW_BUFFER_OVER: *value = static_cast<int>(std::max<LONGLONG>(queued - device, 0)); return S_OK;
    case SONVAR_HW_BUFFER_MISSED: *value = static_cast<int>(std::min<LONGLONG>(m_missed, 0x7FFFFFFF)); return S_OK;
    default: return E_INVALIDARG;
    }
}

// Drops only frames still in the queue; those already written to the PCM play on.
STDMETHODIMP CAlsaAudioDriver::Flush()
{
    std::lock_guard hold(m_lock);
    m_queue.clear();
    m_head = 0;
    return S_OK;
}

// Interleaves the block's separate channel buffers onto the end of the queue. A mono block of
// samples a, b on a stereo layout becomes a, 0, b, 0. The block is taken whole; the FREE figure of
// BufferInfo is not enforced here.
STDMETHODIMP CAlsaAudioDriver::QueueBuffer(IKQAudio* buffer)
{
    if (!buffer)
        return E_POINTER;
    if (buffer->GetFormatTag() != WAVE_FORMAT_IEEE_FLOAT)
        return E_INVALIDARG;
    const DWORD count = buffer->GetCount();
    const DWORD given = buffer->GetChannelCount();
    std::lock_guard hold(m_lock);
    const unsigned channels = m_channels;
    m_queue.reserve(m_queue.size() + static_cast<std::size_t>(count) * channels);
    // Missing channels play silence; channels beyond the layout are left out.
    std::vector<const float*> planes(channels, nullptr);
    for (unsigned c = 0; c < channels && c < given; ++c)
        planes[c] = static_cast<const float*>(buffer->GetChannelBuffer(c));
    for (DWORD i = 0; i < count; ++i)
        for (unsigned c = 0; c < channels; ++c)
            m_queue.push_back(planes[c] ? planes[c][i] : 0.0f);
    m_wake.notify_all();
    return S_OK;
}

STDMETHODIMP CAlsaAudioDriver::QueueScrubBuffer(IKQAudio* buffer)
{
    // A scrub block replaces what is waiting, so that the movement is heard at once.
    if (!buffer)
        return E_POINTER;
    // Flush and QueueBuffer each take m_lock, so it cannot be held here. A block that QueueBuffer
    // refuses has still emptied the queue.
    Flush();
    return QueueBuffer(buffer);
}

LONGLONG CAlsaAudioDriver::Written() const
{
    std::lock_guard hold(m_lock);
    return m_written;
}

// Runs on its own thread and holds m_lock except while waiting. Every pass works out afresh what
// may be written, so a wake-up from a new block, from the timeout or from nothing at all is
// handled alike.
void CAlsaAudioDriver::Writer()
{
    std::unique_lock hold(m_lock);
    while (!m_quit) {
        // One device period in milliseconds: 480 frames at 48000 Hz give 10. The floor of 1 keeps
        // the loop from spinning when the period is zero or very short.
        const auto periodMs = std::chrono::milliseconds(std::max<LONGLONG>(m_period * 1000 / std::max<DWORD>(m_rate, 1), 1));
        m_wake.wait_for(hold, periodMs);
        if (m_quit || !m_running || !m_pcm)
            continue;
        const LONGLONG elapsed = ElapsedFrames();
        if (KQGetSystemTicks() < m_startTicks)
            continue;
        snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
        // A negative count is an ALSA error such as an underrun. The PCM is recovered and the next
        // pass tries again, with no samples taken from the queue.
        if (avail < 0) {
            snd_pcm_recover(m_pcm, static_cast<int>(avail), 1);
            continue;
        }
        // Never more than one device buffer ahead of the node's clock.
        const LONGLONG allowed = elapsed + m_buffer - m_written;
        const LONGLONG queued = QueuedFrames();
        // The smallest of device room, waiting frames and clock allowance. With 4800 available,
        // 3000 queued, 960 elapsed, and 4800 both written and in the buffer, the allowance is 960,
        // so 960 are written. Staying within avail keeps the blocking write from waiting while the
        // lock is held.
        const LONGLONG frames = std::min<LONGLONG>({static_cast<LONGLONG>(avail), queued, allowed});
        // Kept to tell whether this pass wrote anything. When nothing is written and the queue is
        // empty, the shortfall is set, not added up: 10000 elapsed, 4800 written and a buffer of
        // 4800 give 400 missed.
        const LONGLONG before = m_written;
        if (frames > 0) {
            const snd_pcm_sframes_t done =
                snd_pcm_writei(m_pcm, m_queue.data() + m_head, static_cast<snd_pcm_uframes_t>(frames));
            if (done < 0) {
                snd_pcm_recover(m_pcm, static_cast<int>(done), 1);
            } else {
                // The device may take fewer frames than offered, so only those it took are counted
                // and the rest stay queued.
                m_written += done;
                m_head += static_cast<std::size_t>(done) * m_channels;
                if (m_head == m_queue.size()) {
                    m_queue.clear();
                    m_head = 0;
                } else if (m_head > m_queue.size() / 2) {
                    // Played samples are cut away only once they fill more than half of the
                    // vector, so the remainder is not moved after every write. With 9600 samples,
                    // a head at 4800 stays and one at 5760 triggers the cut.
                    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
                    m_head = 0;
                }
            }
        } else if (queued == 0 && elapsed > m_written + m_buffer) {
            // The device ran dry: what it played without samples is missed.
            m_missed = elapsed - m_written - m_buffer;
        }
        HANDLE advance = m_written != before ? m_advanceEvent : nullptr;
        // Refill is signalled on each pass that gets this far while at most half a device buffer
        // is queued, not just when the level falls; advance is signalled only after a write.
        HANDLE refill = QueuedFrames() <= m_buffer / 2 ? m_refillEvent : nullptr;
        if (advance)
            SetEvent(advance);
        if (refill)
            SetEvent(refill);
    }
}

// --- the software input -----------------------------------------------------------

CAlsaSoftInput::CAlsaSoftInput(std::wstring file) : m_file(std::move(file))
{
    LockModule();
}

CAlsaSoftInput::~CAlsaSoftInput()
{
    std::lock_guard hold(m_lock);
    CloseFile();
    UnlockModule();
}

STDMETHODIMP CAlsaSoftInput::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_ISonvarHwInput)
        return E_NOINTERFACE;
    *out = static_cast<ISonvarHwInput*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CAlsaSoftInput::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CAlsaSoftInput::Release()
{
    // The result is kept in a local, since no member may be read after the delete.
    const LONG left = --m_refs;
    if (!left)
        delete this;
    return static_cast<ULONG>(left);
}

LONGLONG CAlsaSoftInput::ElapsedFrames() const
{
    const LONGLONG now = KQGetSystemTicks();
    if (!m_running || now <= m_startTicks)
        return 0;
    return static_cast<LONGLONG>(static_cast<double>(now - m_startTicks) / KQGetSystemTicksPerSec() * m_rate);
}

// Either pointer may be null. While running, the position follows the clock and not the blocks
// fetched, so it can be ahead of what the reader has.
STDMETHODIMP CAlsaSoftInput::GetPosition(LONGLONG* samples, LONGLONG* startTicks)
{
    std::lock_guard hold(m_lock);
    if (samples)
        *samples = m_base + ElapsedFrames();
    if (startTicks)
        *startTicks = m_startTicks;
    return S_OK;
}

STDMETHODIMP CAlsaSoftInput::SetPosition(LONGLONG samples)
{
    std::lock_guard hold(m_lock);
    // The running position is m_base plus elapsed frames, so moving the base now would make it
    // jump.
    if (m_running)
        return E_UNEXPECTED;
    m_base = samples;
    return S_OK;
}

STDMETHODIMP CAlsaSoftInput::GetLatency(DWORD* samples)
{
    if (!samples)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *samples = m_rate / 100;
    return S_OK;
}

// Opens the parser, takes its first audio stream and checks the format. Each step runs only if the
// last succeeded, so one exit releases whatever was obtained. The length must be above zero
// because GetCapturedBuffer divides by it to loop.
HRESULT CAlsaSoftInput::OpenFile()
{
    if (m_clip)
        return S_OK;
    IKQMediaFileParser* parser = nullptr;
    HRESULT hr = KQCoCreateInstance(kWavParser, IID_IKQMediaFileParser, reinterpret_cast<void**>(&parser));
    if (SUCCEEDED(hr) && !parser)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = parser->OpenFile(m_file.c_str(), KQ_OPEN_READ);
    IKQHwAudioClip* clip = nullptr;
    if (SUCCEEDED(hr))
        hr = parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQHwAudioClip, reinterpret_cast<void**>(&clip));
    if (SUCCEEDED(hr) && !clip)
        hr = E_NOINTERFACE;
    WAVEFORMATEX wave{};
    LONGLONG length = 0;
    if (SUCCEEDED(hr))
        hr = clip->GetClipFormat(&GUID_NULL, &wave);
    if (SUCCEEDED(hr))
        hr = clip->GetClipLength(&length);
    // The device captures at its rate: a file of another rate cannot be its sound.
    if (SUCCEEDED(hr) && (wave.nChannels == 0 || length <= 0 || wave.nSamplesPerSec != m_rate))
        hr = E_INVALIDARG;
    if (FAILED(hr)) {
        if (clip)
            clip->Release();
        if (parser) {
            parser->Close();
            parser->Release();
        }
        return hr;
    }
    m_parser = parser;
    m_clip = clip;
    m_fileChannels = wave.nChannels;
    m_fileRate = wave.nSamplesPerSec;
    m_fileLength = length;
    return S_OK;
}

void CAlsaSoftInput::CloseFile()
{
    if (m_clip)
        m_clip->Release();
    m_clip = nullptr;
    if (m_parser) {
        // The cast back is valid because OpenFile stores only an IKQMediaFileParser here. The clip
        // is released before the parser it came from is closed.
        static_cast<IKQMediaFileParser*>(m_parser)->Close();
        m_parser->Release();
    }
    m_parser = nullptr;
}

STDMETHODIMP CAlsaSoftInput::Prepare()
{
    std::lock_guard hold(m_lock);
    if (m_running)
        return E_UNEXPECTED;
    // After a rate change the open clip no longer fits; OpenFile then checks the file against the
    // new rate and fails if they differ.
    if (m_clip && m_fileRate != m_rate)
        CloseFile();
    return OpenFile();
}

STDMETHODIMP CAlsaSoftInput::Start(LONGLONG startTicks)
{
    std::lock_guard hold(m_lock);
    if (m_running)
        return E_UNEXPECTED;
    if (const HRESULT hr = OpenFile(); FAILED(hr))
        return hr;
    const LONGLONG now = KQGetSystemTicks();
    m_startTicks = startTicks > now ? startTicks : now;
    m_delivered = 0;
    m_lost = 0;
    m_running = true;
    return S_OK;
}

STDMETHODIMP CAlsaSoftInput::Stop()
{
    std::lock_guard hold(m_lock);
    if (!m_running)
        return S_FALSE;
    // Only delivered frames count. With 1000 elapsed and 960 delivered, the position settles at
    // 960 and the last 40 are dropped.
    m_base += m_delivered;
    m_running = false;
    m_delivered = 0;
    return S_OK;
}

STDMETHODIMP CAlsaSoftInput::Reset()
{
    // Stop takes the lock itself. Its S_FALSE for an idle input is not passed on, and the position
    // stays.
    Stop();
    return S_OK;
}

STDMETHODIMP CAlsaSoftInput::GetBufferInfo(int what, int* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    switch (what) {
    // One second of frames, the same limit at which GetCapturedBuffer starts to discard.
    case SONVAR_HW_BUFFER_SIZE: *value = static_cast<int>(m_rate); return S_OK;
    case SONVAR_HW_BUFFER_PERIOD: *value = static_cast<int>(m_rate / 100); return S_OK;
    case SONVAR_HW_BUFFER_LOW_WATER: *value = static_cast<int>(m_rate / 100); return S_OK;
    case SONVAR_HW_BUFFER_FREE: *value = static_cast<int>(m_base + m_delivered); return S_OK;
    case SONVAR_HW_BUFFER_OVER: *value = static_cast<int>(std::min<LONGLONG>(m_lost, 0x7FFFFFFF)); return S_OK;
    case SONVAR_HW_BUFFER_MISSED: *value = 0; return S_OK;
    default: return E_INVALIDARG;
    }
}

// The known kinds are accepted but the handle is not kept; a reader learns that no block is due
// from the S_FALSE of GetCapturedBuffer.
STDMETHODIMP CAlsaSoftInput::SetNotifyEvent(int what, HANDLE)
{
    return what == SONVAR_HW_NOTIFY_REFILL || what == SONVAR_HW_NOTIFY_OTHER || what == SONVAR_HW_NOTIFY_ADVANCE
               ? S_OK
               : E_INVALIDARG;
}

STDMETHODIMP CAlsaSoftInput::Flush()
{
    return S_OK;
}

// Hands out at most one period per call, and S_FALSE with a null buffer when less than a period is
// due. A reader that is behind calls again until it gets S_FALSE. The caller owns the returned
// buffer and must release it.
STDMETHODIMP CAlsaSoftInput::GetCapturedBuffer(IKQAudio** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = nullptr;
    std::lock_guard hold(m_lock);
    if (!m_running || !m_clip)
        return S_FALSE;
    const LONGLONG period = std::max<LONGLONG>(m_rate / 100, 1);
    LONGLONG ready = ElapsedFrames() - m_delivered;
    // The device keeps one second: what the reader left longer is lost.
    if (ready > static_cast<LONGLONG>(m_rate)) {
        // At 48000 Hz, 50000 frames waiting means 2000 lost. Moving m_delivered past them as well
        // keeps later blocks at their true clock position.
        m_lost += ready - m_rate;
        m_delivered += ready - m_rate;
        ready = m_rate;
    }
    if (ready < period)
        return S_FALSE;
    unsigned channels = 0;
    for (DWORD mask = m_mask[0]; mask; mask &= mask - 1)
        ++channels;
    channels = std::clamp(channels, 1u, 8u);
    // The file plays on in a loop from the node's position.
    const LONGLONG at = (m_base + m_delivered) % m_fileLength;
    // A block does not run across the end of the file. With a length of 100000 and a position of
    // 99800 it holds 200 frames, and the next one begins at file frame 0.
    const auto count = static_cast<DWORD>(std::min<LONGLONG>(period, m_fileLength - at));
    IKQAudio* read = nullptr;
    IKQAudio* out = nullptr;
    HRESULT hr = KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, reinterpret_cast<void**>(&read));
    if (SUCCEEDED(hr))
        hr = KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, reinterpret_cast<void**>(&out));
    if (SUCCEEDED(hr) && (!read || !out))
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        read->SetLayout(WAVE_FORMAT_IEEE_FLOAT, m_fileChannels, m_rate);
        read->SetCount(count);
        read->SetStart(at);
        hr = m_clip->ReadClipAudio(read);
    }
    if (SUCCEEDED(hr)) {
        out->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, m_rate);
        out->SetCount(count);
        // The block carries the node's running position, while the read above uses the position
        // wrapped into the file.
        out->SetStart(m_base + m_delivered);
        // Input channel c is the file's channel c; channels the file lacks are silent.
        unsigned c = 0;
        // Bit numbers pick the file channel, gain and level; c counts the output channels. Mask
        // 0x5 puts file channel 0 in output 0 and file channel 2 in output 1. An empty mask takes
        // bit 0 alone.
        for (DWORD bit = 0; bit < 32 && c < channels; ++bit) {
            if (!(m_mask[0] & (1u << bit)) && m_mask[0])
                continue;
            auto* to = static_cast<float*>(out->GetChannelBuffer(c));
            const auto* from = bit < m_fileChannels ? static_cast<const float*>(read->GetChannelBuffer(bit)) : nullptr;
            const float gain = bit < 8 ? m_gains[bit] : 1.0f;
            float peak = 0.0f;
            for (DWORD i = 0; i < count; ++i) {
                to[i] = from ? from[i] * gain : 0.0f;
                peak = std::max(peak, std::fabs(to[i]));
            }
            // The block's peak after gain, in decibels: 0.5 gives about -6. Silence is set to
            // -145, since the logarithm of zero has no finite value.
            if (bit < 8)
                m_levels[bit] = peak > 0.0f ? 20.0f * std::log10(peak) : -145.0f;
            ++c;
        }
        // Advances only after a successful read, so a failed block is tried again from the same
        // place.
        m_delivered += count;
    }
    if (read)
        read->Release();
    if (FAILED(hr)) {
        if (out)
            out->Release();
        return hr;
    }
    *buffer = out;
    return S_OK;
}

// Gives the peaks of the last block read, which remain after Stop. Channels past the eighth report
// the silence value.
STDMETHODIMP CAlsaSoftInput::GetLevels(DWORD count, float* levels)
{
    if (!levels && count)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    for (DWORD i = 0; i < count; ++i)
        levels[i] = i < 8 ? m_levels[i] : -145.0f;
    return S_OK;
}

STDMETHODIMP CAlsaSoftInput::SetGain(DWORD channel, float gain)
{
    if (channel >= 8)
        return E_INVALIDARG;
    std::lock_guard hold(m_lock);
    // A linear factor, not decibels, used from the next captured block on.
    m_gains[channel] = gain;
    return S_OK;
}

} // namespace alsahal
