// The audio control's render request: what the transport asks of the
// timeline before it plays, so that the output is set to the timeline's
// channels and rate.
#include "hw_control.h"

#include <harlen/kq_audio.h>
#include <kestral/time_span.h>

#include <algorithm>
#include <cmath>

namespace sonvar {
namespace {

// {436A5B20-510C-11CF-A048-00A02418CFB9}: audio samples of the timeline
DEFINE_GUID(KQDATA_TimelineAudio, 0x436A5B20, 0x510C, 0x11CF, 0xA0, 0x48, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);

constexpr LONGLONG kOpenEnd = 0x7FFFFFFFFFFFFFFF;
constexpr HRESULT kRenderIdle = 170;
constexpr HRESULT kGraphReconnect1 = static_cast<HRESULT>(0xD62E0C01);
constexpr HRESULT kGraphReconnect2 = static_cast<HRESULT>(0xD62E0C02);

LONGLONG Samples(const tagKQTIME& time, double rate)
{
    return static_cast<LONGLONG>(std::llround(CKQTime(time).GetTime(KQTF_AUDIO_SAMPLES, rate)));
}

} // namespace

HRESULT SonvarControl::SetStateBits(LONG bits)
{
    std::lock_guard lock(m_transportLock);
    if ((bits & 0xC) && !m_input)
        return E_ACCESSDENIED;
    m_stateBits |= bits;
    return S_OK;
}

void SonvarControl::ClearStateBits(LONG bits)
{
    std::lock_guard lock(m_transportLock);
    m_stateBits &= ~bits;
    if ((bits & 0x1) && m_output)
        m_output->Reset();
}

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
    HRESULT hr = S_OK;
    DWORD mask = 0;
    LONGLONG from = start, to = stop;
    LONGLONG lastFrom = -1, lastTo = -1;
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
        const LONGLONG answerFrom = Samples(param.tsSpan.start, rate);
        const LONGLONG answerTo = Samples(param.tsSpan.stop, rate);
        const bool whole = answerFrom == from && answerTo == to;
        if (audio) {
            const DWORD channels = audio->GetChannelCount();
            const DWORD outputs = std::max<DWORD>(m_driverFormat.outputs, 1);
            const DWORD used = std::min(channels, outputs);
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
        if (from >= to || (from == lastFrom && to == lastTo))
            break;
    }
    if (hr == kGraphReconnect1 || hr == kGraphReconnect2)
        m_reconnect = 1;
    if (SUCCEEDED(hr) && mask) {
        if (m_stateBits & 0x2) {
            m_outputRunning = true;
        } else {
            HRESULT step = m_output->SetSampleRate(m_sampleRate);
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
