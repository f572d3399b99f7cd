// The audio control's render request: what the transport asks of the
// timeline before it plays, so that the output is set to the timeline's
// channels and rate.
#include "hw_control.h"

#include "audio_reader.h"

#include <corbel/content.h>
#include <corbel/kq_audio.h>
#include <kestral/time_span.h>
#include <platform/com.h>
#include <sonvar/audio_graph.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>
#include <cmath>

namespace sonvar {
namespace {

// Largest sample position a LONGLONG holds; RenderRequest takes it as a stop that has no end.
constexpr LONGLONG kOpenEnd = 0x7FFFFFFFFFFFFFFF;
// A positive value, so SUCCEEDED() is true for it; a caller must compare with the code itself to
// learn that nothing was asked.
constexpr HRESULT kRenderIdle = 170;
constexpr HRESULT kGraphReconnect1 = static_cast<HRESULT>(0xD62E0C01);
constexpr HRESULT kGraphReconnect2 = static_cast<HRESULT>(0xD62E0C02);

// Rounds to the nearest sample, because RenderRequest compares the answered span with the asked
// one for equality: 47999.9999 becomes 48000, where a plain cast would give 47999.
LONGLONG Samples(const tagKQTIME& time, double rate)
{
    return static_cast<LONGLONG>(std::llround(CKQTime(time).GetTime(KQTF_AUDIO_SAMPLES, rate)));
}

} // namespace

// Acts on bits that go from clear to set. SetInputFormat calls this and ClearStateBits while it
// holds m_transportLock, so that lock has to stay recursive. Bits 0x4 and 0x8 need an input and
// are refused before any bit changes.
HRESULT SonvarControl::SetStateBits(LONG bits)
{
    std::lock_guard lock(m_transportLock);
    if ((bits & 0xC) && !m_input)
        return E_ACCESSDENIED;
    const LONG before = m_stateBits.fetch_or(bits);
    const LONG now = before | bits;
    // Playing without rendering follows the transported port.
    if ((now & 0x1) && !(now & 0x2) && (!(before & 0x1) || !m_followed))
        AttachTransportedPort();
    // Only the change from clear to set configures the input; setting 0x4 again leaves a prepared
    // input alone.
    if ((bits & 0x4) && !(before & 0x4)) {
        HRESULT hr = m_input->SetSampleRate(m_inputConfig.wave.nSamplesPerSec);
        if (SUCCEEDED(hr))
            hr = m_input->SetChannelMask(InputMask(), 0);
        if (SUCCEEDED(hr))
            hr = m_input->Prepare();
        if (FAILED(hr)) {
            // Taken back so that the next call sees a change and tries again. Other bits of the
            // same call stay: a failing 0x5 leaves 0x1 set.
            m_stateBits &= ~0x4;
            return hr;
        }
    }
    return S_OK;
}

void SonvarControl::ClearStateBits(LONG bits)
{
    std::lock_guard lock(m_transportLock);
    const LONG before = m_stateBits.fetch_and(~bits);
    // Tests the request, not the earlier state, so the output is reset and the followed port
    // dropped even if 0x1 was already clear.
    if (bits & 0x1) {
        if (m_output)
            m_output->Reset();
        m_followed = nullptr;
        if (m_commandEvent)
            SetEvent(m_commandEvent);
    }
    // SetStateBits attaches no port while 0x2 is set, so playing catches up here. The bits are
    // read after clearing: dropping 0x3 at once attaches nothing.
    if ((bits & 0x2) && (before & 0x2) && (m_stateBits & 0x1))
        AttachTransportedPort();
    // Handled before 0x4, so that clearing 0xC stops and flushes the input before it is reset.
    if ((bits & 0x8) && (before & 0x8) && m_input) {
        m_input->Stop();
        m_input->Flush();
    }
    if ((bits & 0x4) && (before & 0x4) && m_input)
        m_input->Reset();
}

// Sets bit i for each input slot with a nonzero entry, whatever its value: entries {1, 0, 2} and
// zeros after them give 0x5.
DWORD SonvarControl::InputMask() const
{
    DWORD mask = 0;
    for (DWORD i = 0; i < kMaxInputChannels; ++i)
        if (m_inputConfig.masks[i])
            mask |= 1u << i;
    return mask;
}

void SonvarControl::TellInputSinks(DWORD exceptKey)
{
    std::vector<std::pair<DWORD, IKQHwAudioInputConfigAdviseSink*>> sinks;
    tagAudioChannelFormat format{};
    float gains[kMaxInputChannels];
    BOOL active = FALSE;
    {
        std::lock_guard lock(m_transportLock);
        for (const auto& [key, sink] : m_inputSinks) {
            // Keeps the sink alive if SetInputConfigSink removes it between the copy and the call.
            sink->AddRef();
            sinks.emplace_back(key, sink);
        }
        format = m_inputConfig;
        std::copy(std::begin(m_inputGains), std::end(m_inputGains), gains);
        // A record stream counts as active input even with 0x4 clear.
        active = ((m_stateBits & 0x4) || m_recordStream) ? TRUE : FALSE;
    }
    // Told outside the lock: a sink may call back.
    for (const auto& [key, sink] : sinks) {
        if (key != exceptKey)
            sink->OnInputConfigChanged(active, &format, gains);
        sink->Release();
    }
}

// Enabling stores the format and restarts the input; disabling stops it and keeps a valid format
// for later. The sinks are told after the locked block.
HRESULT SonvarControl::SetInputFormat(BOOL enable, const tagAudioChannelFormat* format)
{
    HRESULT hr = S_OK;
    bool changed = false;
    {
        std::lock_guard lock(m_transportLock);
        tagAudioChannelFormat wanted = m_inputConfig;
        if (format) {
            wanted = *format;
        } else {
            wanted.channels = 1;
            wanted.speakerMask = 0;
        }
        const DWORD routed = ValidateChannelFormat(wanted);
        if (enable && !routed)
            return E_INVALIDARG;
        const bool on = (m_stateBits & 0x4) != 0;
        if (enable) {
            tagAudioChannelFormat current = m_inputConfig;
            const DWORD currentRouted = ValidateChannelFormat(current);
            // Already running at this rate and routing: the input is not interrupted, nothing is
            // stored and no sink is told.
            if (on && wanted.wave.nSamplesPerSec == current.wave.nSamplesPerSec && routed == currentRouted)
                return S_OK;
            // Stored before the restart, since SetStateBits reads rate and masks from here.
            m_inputConfig = wanted;
            // Without clearing first, SetStateBits would see no change on a running input and skip
            // the new format.
            ClearStateBits(0x4);
            hr = SetStateBits(0x4);
            // Set even when the restart failed, because the stored format and the active state may
            // both differ now.
            changed = true;
        } else {
            if (on) {
                ClearStateBits(0x4);
                changed = true;
            }
            // When disabling, an invalid format is ignored and the call still succeeds.
            if (routed && std::memcmp(&wanted, &m_inputConfig, sizeof wanted) != 0) {
                m_inputConfig = wanted;
                changed = true;
            }
        }
    }
    if (changed)
        TellInputSinks(0xFFFFFFFFu);
    return hr;
}

HRESULT SonvarControl::GetInputFormat(BOOL* on, tagAudioChannelFormat* format)
{
    if (!on)
        return E_POINTER;
    std::lock_guard lock(m_transportLock);
    *on = (m_stateBits & 0x4) ? TRUE : FALSE;
    HRESULT hr = S_OK;
    if (*on && m_input) {
        DWORD rate = 0;
        hr = m_input->GetSampleRate(&rate);
        // The device may run at another rate than was stored; its rate is adopted and the format
        // validated again.
        if (SUCCEEDED(hr) && rate != m_inputConfig.wave.nSamplesPerSec) {
            m_inputConfig.wave.nSamplesPerSec = rate;
            ValidateChannelFormat(m_inputConfig);
        }
    }
    if (format)
        *format = m_inputConfig;
    return hr;
}

// A null sink removes the key, and an unknown key is no error. A key in use keeps its first sink,
// so replacing one takes a removal first.
HRESULT SonvarControl::SetInputConfigSink(DWORD key, IUnknown* sink)
{
    IKQHwAudioInputConfigAdviseSink* advise = nullptr;
    {
        std::lock_guard lock(m_transportLock);
        const auto found = m_inputSinks.find(key);
        if (!sink) {
            if (found != m_inputSinks.end()) {
                found->second->Release();
                m_inputSinks.erase(found);
            }
            return S_OK;
        }
        if (found != m_inputSinks.end())
            return S_OK;
        const HRESULT hr =
            sink->QueryInterface(IID_IKQHwAudioInputConfigAdviseSink, reinterpret_cast<void**>(&advise));
        if (FAILED(hr) || !advise)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        m_inputSinks[key] = advise;
        // The map owns the reference from QueryInterface; this second one covers the call made
        // after the lock is released.
        advise->AddRef();
    }
    BOOL on = FALSE;
    tagAudioChannelFormat format{};
    GetInputFormat(&on, &format);
    float gains[kMaxInputChannels];
    {
        std::lock_guard lock(m_transportLock);
        std::copy(std::begin(m_inputGains), std::end(m_inputGains), gains);
        on = on || m_recordStream;
    }
    advise->OnInputConfigChanged(on, &format, gains);
    advise->Release();
    return S_OK;
}

// Asks for the span piece by piece, then sets the output from the channels found. The calling
// thread must not hold m_transportLock already: unlocking here gives up one level only, and the
// timeline would be called with the lock held.
HRESULT SonvarControl::RenderRequest(IKQRequestData* port, LONGLONG start, LONGLONG stop)
{
    if (!port)
        return E_POINTER;
    std::unique_lock lock(m_transportLock);
    if (!m_output)
        return S_FALSE;
    if (!(m_stateBits & 0x3))
        return kRenderIdle;
    const double rate = m_sampleRate;
    m_output->Stop();
    m_output->Flush();
    m_outputRunning = false;
    if (m_reprime.load()) {
        // After a suspension the timeline forgets its aliases and is told to
        // announce its outputs before it is asked again.
        platform::ComPtr<IKQTLShell> top;
        platform::ComPtr<IUnknown> node;
        platform::ComPtr<IKQGenericEvent> events;
        if (SUCCEEDED(KQContentGetTopContainer(IID_IKQTLShell, top.put_void())) && top &&
            SUCCEEDED(top->GetKindObject(2, node.put())) && node)
            node->QueryInterface(IID_IKQGenericEvent, events.put_void());
        PortGraphRequest(lock, port, KQGRAPHREQ_DROPALIASES);
        if (events) {
            lock.unlock();
            events->HandleEvent(KQEVENT_AudioOutputsChanged, nullptr);
            lock.lock();
        }
        PortResetRequest(lock, port);
        m_reprime = 0;
    }
    HRESULT hr = S_OK;
    DWORD mask = 0;
    LONGLONG from = start, to = stop;
    LONGLONG lastFrom = -1, lastTo = -1;
    // An answer may cover less than was asked, and the next request starts where it ended: 0 to
    // 48000 answered up to 20000 is followed by 20000 to 48000.
    for (;;) {
        tagKQGRAPHPARAM param;
        KQGraphParamInit(&param, CKQTimeSpan(KQTF_AUDIO_SAMPLES, static_cast<double>(from), static_cast<double>(to), rate));
        param.idDataType = KQDATA_TimelineAudio;
        if (m_stateBits & 0x2)
            param.dwFlags |= 0x40;
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        data.idDataType = KQDATA_TimelineAudio;
        lastFrom = from;
        lastTo = to;
        // The timeline may call back into the control while it answers.
        lock.unlock();
        hr = port->RequestData(static_cast<IKQGeneric*>(this), &param, &data);
        lock.lock();
        IKQAudio* audio = nullptr;
        if (SUCCEEDED(hr) && data.pUnkResult)
            data.pUnkResult->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(&audio));
        if (data.pUnkResult)
            data.pUnkResult->Release();
        if (FAILED(hr)) {
            if (audio)
                audio->Release();
            break;
        }
        // The span is read back from param, which the port may have changed to what it answered.
        const LONGLONG answerFrom = Samples(param.tsSpan.start, rate);
        const LONGLONG answerTo = Samples(param.tsSpan.stop, rate);
        const bool whole = answerFrom == from && answerTo == to;
        if (audio) {
            const DWORD channels = audio->GetChannelCount();
            const DWORD outputs = std::max<DWORD>(m_driverFormat.outputs, 1);
            const DWORD used = std::min(channels, outputs);
            // Six channels on two outputs use two, giving mask 3. Shifting by 32 would be
            // undefined, hence the separate case. A later answer with channels replaces the mask.
            if (used)
                mask = (used >= 32 ? 0xFFFFFFFFu : (1u << used) - 1);
            audio->Release();
        }
        if (whole && to == kOpenEnd)
            break;
        // An empty answer has nothing more to give: asking again one sample on
        // would creep through the whole time line.
        if (answerTo <= answerFrom)
            break;
        from = answerTo;
        // Also ends when the answer stopped where the request began, which would otherwise repeat
        // forever.
        if (from >= to || (from == lastFrom && to == lastTo))
            break;
    }
    if (hr == kGraphReconnect1 || hr == kGraphReconnect2)
        m_reconnect = 1;
    // A zero mask means that no answer brought audio channels.
    if (SUCCEEDED(hr) && mask) {
        // While 0x2 is set the device is left unconfigured, yet the output counts as running.
        if (m_stateBits & 0x2) {
            m_outputRunning = true;
        } else {
            HRESULT step = m_output->SetSampleRate(m_sampleRate);
            // m_outputMask changes only on success, so a refused mask is tried again next time.
            if (SUCCEEDED(step) && mask != m_outputMask) {
                step = m_output->SetChannelMask(mask, 0);
                if (SUCCEEDED(step))
                    m_outputMask = mask;
            }
            if (SUCCEEDED(step))
                step = m_output->Prepare();
            m_outputRunning = SUCCEEDED(step);
        }
    }
    // Reached after a failed request, a span without audio or a refused setting; m_outputRunning
    // stays false.
    if (!m_outputRunning) {
        // Back to the default: stereo at the project rate.
        m_output->SetSampleRate(m_sampleRate);
        m_output->SetChannelMask(3, 0);
        m_outputMask = 3;
        m_output->Prepare();
    }
    return hr;
}

} // namespace sonvar
