// The request side of the audio timeline: each track's audio over the asked
// span, gains per 10 ms block ramped inside the blocks, the sum into the
// outputs and the meter of the result.
#include "audio_timeline.h"

#include <sonvar/audio_graph.h>

#include <harlen/kq_audio.h>
#include <corbel/media_node.h>
#include <platform/com.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace sonvar {

namespace {

// The grid holds 64 positions: at most 63 blocks are mixed in one pass.
constexpr LONGLONG kMaxBlocksPerPass = 63;
constexpr float kSilentDb = -144.5f;

float GainOfOutput(const TimelineOutput& output)
{
    if (output.mute || output.level <= kSilentDb)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, output.level / 20.0));
}

// The samples of one channel of `block` over [start, start + length), silent
// where the block has none; float and 16-bit blocks are read.
void ReadChannel(IKQAudio* block, ULONG channel, LONGLONG start, LONGLONG length, std::vector<float>& out)
{
    out.assign(static_cast<std::size_t>(length), 0.0f);
    if (!block || channel >= block->GetChannelCount())
        return;
    const void* data = block->GetChannelBuffer(channel);
    if (!data)
        return;
    const LONGLONG first = std::max(start, block->GetStart());
    const LONGLONG last = std::min(start + length, block->GetStart() + static_cast<LONGLONG>(block->GetCount()));
    const ULONG tag = block->GetFormatTag();
    for (LONGLONG pos = first; pos < last; ++pos) {
        const std::size_t from = static_cast<std::size_t>(pos - block->GetStart());
        float value = 0.0f;
        if (tag == WAVE_FORMAT_IEEE_FLOAT)
            value = static_cast<const float*>(data)[from];
        else if (tag == WAVE_FORMAT_PCM)
            value = static_cast<float>(static_cast<const SHORT*>(data)[from]) / 32768.0f;
        out[static_cast<std::size_t>(pos - start)] = value;
    }
}

} // namespace

void CAudioTimeline::PrepareStreaming()
{
    if (m_bStreaming)
        return;
    for (ULONG t = 0; t < m_ulTrackCount; ++t) {
        TimelineTrack& entry = m_tracks[t];
        ReadMixInfo(entry);
        for (ULONG c = 0; c < 8; ++c)
            for (ULONG k = 0; k < 8; ++k)
                if ((entry.routing[c] & (1u << k)) && !entry.gains[c][k])
                    entry.gains[c][k] = new (std::nothrow) float[64]();
    }
    m_levels.Init(static_cast<ULONG>(m_dSampleRate), m_outputFormat.m_channels);
    m_bStreaming = true;
}

void CAudioTimeline::EndStreaming()
{
    if (!m_bStreaming)
        return;
    m_bStreaming = false;
    for (ULONG t = 0; t < m_ulTrackCount; ++t)
        for (auto& row : m_tracks[t].gains)
            for (float*& gains : row) {
                delete[] gains;
                gains = nullptr;
            }
    m_levels.Init(static_cast<ULONG>(m_dSampleRate), m_outputFormat.m_channels);
}

HRESULT CAudioTimeline::OnRequest(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    HRESULT hr = CTLOper::OnRequest(param, data);
    if (FAILED(hr))
        return hr;
    OnSynchronize();
    std::lock_guard hold(GetMainLock());
    if (param->idRequest == KQGRAPHREQ_EXECMODE)
        PrepareStreaming();
    else if (param->idRequest == KQGRAPHREQ_RESET)
        EndStreaming();
    return hr;
}

HRESULT CAudioTimeline::PullTracks(LONGLONG start, LONGLONG length, const tagKQGRAPHPARAM& asked,
                                   std::vector<std::vector<float>>* buffers)
{
    for (ULONG t = 0; t < m_ulTrackCount; ++t) {
        TimelineTrack& entry = m_tracks[t];
        if (entry.data) {
            entry.data->Release();
            entry.data = nullptr;
        }
        if (!entry.request)
            return E_UNEXPECTED;
        tagKQGRAPHPARAM param = asked;
        param.tsSpan = CKQTimeSpan(start / m_dSampleRate, (start + length) / m_dSampleRate);
        tagKQGRAPHDATA answer{};
        answer.cbSize = sizeof answer;
        HRESULT hr = entry.request->RequestData(Identity(), &param, &answer);
        IKQAudio* block = nullptr;
        if (answer.pUnkResult) {
            answer.pUnkResult->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(&block));
            answer.pUnkResult->Release();
        }
        if (FAILED(hr)) {
            if (block)
                block->Release();
            return hr;
        }
        // A track without audio is silent when its layout is known, else the mix cannot be made.
        if (!block && entry.format.m_channels == 0)
            return E_UNEXPECTED;
        entry.data = block;
        const ULONG channels = std::min<ULONG>(block ? block->GetChannelCount() : entry.format.m_channels, 8);
        for (ULONG c = 0; c < 8; ++c) {
            std::vector<float>& out = (*buffers)[t * 8 + c];
            if (c < channels)
                ReadChannel(block, c, start, length, out);
            else
                out.clear();
        }
    }
    return S_OK;
}

HRESULT CAudioTimeline::MixBlocks(LONGLONG start, LONGLONG length, LONGLONG offset,
                                  std::vector<std::vector<float>>* buffers, float* const* outputs)
{
    const LONGLONG block = static_cast<LONGLONG>(static_cast<ULONG>(m_dSampleRate / 1000.0)) * 10;
    const ULONG outputCount = std::min<ULONG>(m_outputFormat.m_channels, kMaxTimelineOutputs);
    MixGainRequest grid{};
    ULONG count = 0;
    for (LONGLONG pos = start; pos < start + length && count < 63; pos += block)
        grid.positions[count++] = pos;
    grid.positions[count++] = start + length;
    grid.count = count;
    const ULONG blocks = count - 1;

    float previous[kMaxTimelineOutputs] = {};
    float next[kMaxTimelineOutputs] = {};
    for (ULONG k = 0; k < outputCount; ++k) {
        previous[k] = m_outputs[k].appliedGain;
        next[k] = GainOfOutput(m_outputs[k]);
    }

    m_bSoloActive = false;
    std::vector<MixGainRequest> requests(m_ulTrackCount);
    std::vector<TrackRoutingBlock> routings(m_ulTrackCount);
    std::vector<const float*> channelPointers(static_cast<std::size_t>(m_ulTrackCount) * 8, nullptr);
    std::vector<TrackMixInput> inputs(m_ulTrackCount);
    HRESULT hr = S_OK;
    for (ULONG t = 0; t < m_ulTrackCount && SUCCEEDED(hr); ++t) {
        TimelineTrack& entry = m_tracks[t];
        MixGainRequest& request = requests[t];
        request = grid;
        std::copy(grid.positions, grid.positions + count, entry.boundaries);
        entry.boundaryCount = count;
        for (ULONG c = 0; c < 8; ++c)
            for (ULONG k = 0; k < 8; ++k)
                request.gainArrays[c][k] = entry.gains[c][k];
        platform::ComPtr<IAudioStripMixInfo> info;
        if (SUCCEEDED(entry.identity->QueryInterface(IID_IAudioStripMixInfo, info.put_void())) && info) {
            hr = info->ComputeMixGains(&request);
            if (FAILED(hr))
                break;
        }
        entry.solo = request.soloOut;
        if (entry.solo)
            m_bSoloActive = true;
        for (ULONG c = 0; c < 8; ++c)
            for (ULONG k = 0; k < outputCount; ++k) {
                float* gains = request.gainArrays[c][k];
                if (!(entry.routing[c] & (1u << k)) || !gains)
                    continue;
                gains[0] *= previous[k];
                for (ULONG b = 1; b <= blocks; ++b)
                    gains[b] *= next[k];
            }
        routings[t].postPan = entry.format;
        std::copy(std::begin(entry.routing), std::end(entry.routing), routings[t].masks);
        for (ULONG c = 0; c < 8; ++c) {
            const std::vector<float>& samples = (*buffers)[t * 8 + c];
            channelPointers[t * 8 + c] = samples.empty() ? nullptr : samples.data() + offset;
        }
        // A channel without samples is routed nowhere.
        for (ULONG c = 0; c < 8; ++c)
            if (!channelPointers[t * 8 + c])
                routings[t].masks[c] = 0;
        inputs[t] = {&requests[t], &routings[t], channelPointers.data() + t * 8};
    }
    if (FAILED(hr))
        return hr;
    for (ULONG k = 0; k < outputCount; ++k)
        m_outputs[k].appliedGain = next[k];
    std::vector<float*> shifted(outputCount);
    for (ULONG k = 0; k < outputCount; ++k)
        shifted[k] = outputs[k] + offset;
    MixTrackBuffers(inputs.data(), inputs.size(), outputCount, static_cast<ULONG>(length), shifted.data());
    return S_OK;
}

HRESULT CAudioTimeline::OnRequestObject(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    const CKQTimeSpan asked(param->tsSpan);
    const LONGLONG start = std::llround(asked.GetStart().GetSeconds() * m_dSampleRate);
    const LONGLONG stop = std::llround(asked.GetStop().GetSeconds() * m_dSampleRate);
    if (data->pUnkResult) {
        data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    }
    if (stop <= start)
        return S_FALSE;
    const LONGLONG length = stop - start;
    if (length > 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    OnSynchronize();

    IKQAudio* output = nullptr;
    HRESULT hr = KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, reinterpret_cast<void**>(&output));
    if (SUCCEEDED(hr) && !output)
        hr = E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(GetMainLock());
    const ULONG outputCount = std::min<ULONG>(m_outputFormat.m_channels, kMaxTimelineOutputs);
    hr = output->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    if (SUCCEEDED(hr))
        hr = output->SetLayout(WAVE_FORMAT_IEEE_FLOAT, std::max<ULONG>(outputCount, 1),
                               static_cast<DWORD>(m_dSampleRate));
    if (SUCCEEDED(hr))
        hr = output->ExtendTo(start, static_cast<DWORD>(length));

    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(m_ulTrackCount) * 8);
    if (SUCCEEDED(hr))
        hr = PullTracks(start, length, *param, &buffers);
    std::vector<float*> outputs(outputCount);
    for (ULONG k = 0; SUCCEEDED(hr) && k < outputCount; ++k) {
        outputs[k] = static_cast<float*>(output->GetChannelBuffer(k));
        if (!outputs[k])
            hr = E_OUTOFMEMORY;
    }
    // A request longer than the grid is mixed in passes of at most 63 blocks,
    // each ramping on from the gains the one before it applied.
    const LONGLONG block = static_cast<LONGLONG>(static_cast<ULONG>(m_dSampleRate / 1000.0)) * 10;
    const LONGLONG pass = block * kMaxBlocksPerPass;
    for (LONGLONG done = 0; SUCCEEDED(hr) && done < length; done += pass)
        hr = MixBlocks(start + done, std::min(pass, length - done), done, &buffers, outputs.data());
    for (ULONG t = 0; t < m_ulTrackCount; ++t)
        if (m_tracks[t].data) {
            m_tracks[t].data->Release();
            m_tracks[t].data = nullptr;
        }
    if (FAILED(hr)) {
        output->Release();
        return hr;
    }
    if (!(param->dwFlags & 0x40) && outputCount > 0)
        m_levels.Analyse(start, static_cast<ULONG>(length), outputs.data());
    param->tsSpan = CKQTimeSpan(start / m_dSampleRate, stop / m_dSampleRate);
    data->pUnkResult = output;
    return S_OK;
}

} // namespace sonvar
