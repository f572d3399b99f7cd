// The request side of the audio timeline: each track's audio over the asked
// span, gains per 10 ms block ramped inside the blocks, the sum into the
// outputs and the meter of the result.
#include "audio_timeline.h"

#include "timeline_requests.h"

#include <sonvar/audio_graph.h>

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/kq_audio.h>
#include <corbel/media_node.h>
#include <pendra/expression.h>
#include <pendra/graph_codes.h>
#include <platform/com.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace sonvar {

namespace {

// The grid holds 64 positions: at most 63 blocks are mixed in one pass.
constexpr LONGLONG kMaxBlocksPerPass = 63;
// Levels at or below this count as silence; it lies just above the -145 dB that stands for no
// signal.
constexpr float kSilentDb = -144.5f;

// Turns an output's level into a linear factor: 0 dB gives 1.0 and -6 dB about 0.501. A mute or a
// level at or below kSilentDb gives exactly zero, where the power alone would leave a tiny
// remainder.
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
    out.resize(static_cast<std::size_t>(length));
    // Data is null without a block, for a channel the block lacks, or without a buffer. First and
    // last then both land on the end of the span, and the first fill below silences the whole
    // channel.
    const void* data = block && channel < block->GetChannelCount() ? block->GetChannelBuffer(channel) : nullptr;
    // The block's span is asked once: the copy below runs over its samples alone.
    const LONGLONG origin = data ? block->GetStart() : 0;
    // Both ends are clamped to the asked span, which splits it into silence, samples and silence.
    // For 100 samples from 80 and a block of 50 samples at 100, first is 100 and last is 150: 20
    // zeros, 50 samples, 30 zeros. A block wholly outside the span makes first equal to last.
    const LONGLONG first = data ? std::clamp(origin, start, start + length) : start + length;
    const LONGLONG last =
        data ? std::clamp(origin + static_cast<LONGLONG>(block->GetCount()), first, start + length) : first;
    float* into = out.data();
    std::fill(into, into + (first - start), 0.0f);
    std::fill(into + (last - start), into + length, 0.0f);
    if (last == first)
        return;
    // A block that begins before the span is read from its middle: with origin 40 and start 80 the
    // copy begins at its sample 40.
    const std::size_t from = static_cast<std::size_t>(first - origin);
    const std::size_t count = static_cast<std::size_t>(last - first);
    into += first - start;
    const ULONG tag = block->GetFormatTag();
    if (tag == WAVE_FORMAT_IEEE_FLOAT) {
        std::copy_n(static_cast<const float*>(data) + from, count, into);
    } else if (tag == WAVE_FORMAT_PCM) {
        const SHORT* samples = static_cast<const SHORT*>(data) + from;
        // Dividing by 32768 maps 16-bit samples to the range from -1.0 to just under 1.0; 16384
        // becomes 0.5.
        for (std::size_t i = 0; i < count; ++i)
            into[i] = static_cast<float>(samples[i]) / 32768.0f;
    } else {
        std::fill(into, into + count, 0.0f);
    }
}

} // namespace

// Makes the gain arrays that the strips fill during a mix. OnRequest calls it with the main lock
// held, and the flag turns a repeated call into a no-op until EndStreaming.
void CAudioTimeline::PrepareStreaming()
{
    if (m_bStreaming)
        return;
    for (ULONG t = 0; t < m_ulTrackCount; ++t) {
        TimelineTrack& entry = m_tracks[t];
        ReadMixInfo(entry);
        // A routing mask has one bit per output, so 0x3 on channel 0 makes gains[0][0] and
        // gains[0][1]. Each array holds 64 zeroed values, one per grid position. A failed
        // allocation leaves a null pointer, which MixBlocks passes over when it scales the gains.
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
                // The pointer must be cleared as well, because PrepareStreaming allocates only
                // where it finds null.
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
    // Synchronising comes before the lock is taken, the same order as in the other request methods
    // here. The lock then keeps the gain arrays from being made or freed while OnRequestObject
    // mixes with them.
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
        // Each track gets its own copy of the request, so a span changed by one track does not
        // reach the next.
        tagKQGRAPHPARAM param = asked;
        param.tsSpan = CKQTimeSpan(start / m_dSampleRate, (start + length) / m_dSampleRate);
        tagKQGRAPHDATA answer{};
        answer.cbSize = sizeof answer;
        HRESULT hr = entry.request->RequestData(Identity(), &param, &answer);
        IKQAudio* block = nullptr;
        // The query takes a reference of its own for the audio face, so the answer's reference can
        // be dropped at once. This happens before the result is checked, so a failing track that
        // still returned an object does not leak it.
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
        // A silent track takes its channel count from its known layout, and ReadChannel fills
        // those channels with zeros. Channels beyond the count are left empty, which MixBlocks
        // reads as having no samples.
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

// Mixes one pass. It lays a grid of positions over the span, has each strip compute its gains at
// those positions, multiplies the output gains in, and passes the whole to MixTrackBuffers. Start
// is a timeline position, while offset is the pass's distance from the start of the request, used
// to index the buffers.
HRESULT CAudioTimeline::MixBlocks(LONGLONG start, LONGLONG length, LONGLONG offset,
                                  std::vector<std::vector<float>>* buffers, float* const* outputs)
{
    // The rate is cut to whole samples per millisecond first: 48000 gives blocks of 480 samples,
    // 44100 gives 440.
    const LONGLONG block = static_cast<LONGLONG>(static_cast<ULONG>(m_dSampleRate / 1000.0)) * 10;
    const ULONG outputCount = std::min<ULONG>(m_outputFormat.m_channels, kMaxTimelineOutputs);
    MixGainRequest grid{};
    ULONG count = 0;
    // The loop stops at 63 positions to leave room for the end position. At 48000, a span of 1000
    // samples gives start, start + 480, start + 960 and start + 1000: four positions, three
    // blocks, the last one short.
    for (LONGLONG pos = start; pos < start + length && count < 63; pos += block)
        grid.positions[count++] = pos;
    grid.positions[count++] = start + length;
    grid.count = count;
    const ULONG blocks = count - 1;

    float previous[kMaxTimelineOutputs] = {};
    float next[kMaxTimelineOutputs] = {};
    for (ULONG k = 0; k < outputCount; ++k) {
        // Previous is the gain the last successful pass ended on, next is what the settings ask
        // for now.
        previous[k] = m_outputs[k].appliedGain;
        next[k] = GainOfOutput(m_outputs[k]);
    }

    m_bSoloActive = false;
    // The inputs hold pointers into these vectors, so they get their full size here and must not
    // grow before MixTrackBuffers has returned.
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
        // The request carries pointers to the track's own arrays, so scaling through gainArrays
        // below changes entry.gains itself.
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
                // The first position takes the old output gain and the later ones the new, so a
                // level change is spread over the first block. Going from 0 dB to -6 dB scales
                // gains[0] by 1.0 and the others by about 0.501.
                gains[0] *= previous[k];
                for (ULONG b = 1; b <= blocks; ++b)
                    gains[b] *= next[k];
            }
        routings[t].postPan = entry.format;
        std::copy(std::begin(entry.routing), std::end(entry.routing), routings[t].masks);
        for (ULONG c = 0; c < 8; ++c) {
            const std::vector<float>& samples = (*buffers)[t * 8 + c];
            // The buffers cover the whole request, so a later pass starts further in: at 48000 the
            // second one begins at sample 30240.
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
    // The new gains are recorded only once the strips have all succeeded. After a failure the next
    // pass still starts from the gain last applied.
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
    // Times are rounded to the nearest sample, so a product falling just below a whole number does
    // not lose one.
    const LONGLONG start = std::llround(asked.GetStart().GetSeconds() * m_dSampleRate);
    const LONGLONG stop = std::llround(asked.GetStop().GetSeconds() * m_dSampleRate);
    // A result already in the answer is released first, so the early returns below leave it null.
    if (data->pUnkResult) {
        data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    }
    if (stop <= start)
        return S_FALSE;
    const LONGLONG length = stop - start;
    // The length is later narrowed to 32-bit counts, so a longer span is refused here.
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
    // The lock is held from here to the end, so the layout, the tracks and the output gains stay
    // fixed across the passes.
    const ULONG outputCount = std::min<ULONG>(m_outputFormat.m_channels, kMaxTimelineOutputs);
    hr = output->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    if (SUCCEEDED(hr))
        hr = output->SetLayout(WAVE_FORMAT_IEEE_FLOAT, std::max<ULONG>(outputCount, 1),
                               static_cast<DWORD>(m_dSampleRate));
    if (SUCCEEDED(hr))
        hr = output->ExtendTo(start, static_cast<DWORD>(length));

    // Eight slots per track, whatever its channel count, keep the t * 8 + c index simple. From
    // here on a failure skips the remaining steps and reaches the shared clean-up below.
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
    // At 48000 a pass is 30240 samples, so a request of 100000 runs as three full passes and one
    // of 9280.
    for (LONGLONG done = 0; SUCCEEDED(hr) && done < length; done += pass)
        hr = MixBlocks(start + done, std::min(pass, length - done), done, &buffers, outputs.data());
    // The samples have been copied and mixed by now, so the tracks' blocks are let go on success
    // and failure alike.
    for (ULONG t = 0; t < m_ulTrackCount; ++t)
        if (m_tracks[t].data) {
            m_tracks[t].data->Release();
            m_tracks[t].data = nullptr;
        }
    if (FAILED(hr)) {
        output->Release();
        return hr;
    }
    // Analyse records the finished mix in the history that UpdateMeters reads. A request with flag
    // 0x40 leaves that history as it is.
    if (!(param->dwFlags & 0x40) && outputCount > 0)
        m_levels.Analyse(start, static_cast<ULONG>(length), outputs.data());
    // The span is written back on sample boundaries, so the caller sees exactly what the block
    // covers. The output's reference passes to the caller with it.
    param->tsSpan = CKQTimeSpan(start / m_dSampleRate, stop / m_dSampleRate);
    data->pUnkResult = output;
    return S_OK;
}

} // namespace sonvar

namespace sonvar {

namespace {

// The layout code an expression below names for its track: the first node
// that gives one (a track's or a source's) ends the walk; a nested mix ends it
// without one.
bool FormatOfExpression(IKQExpression* top, CAudioChannelConfig* format)
{
    platform::ComPtr<IKQExpression> node(top);
    // The walk follows the first child of each node; the bound of 256 ends it even if the chain
    // loops.
    for (int depth = 0; node && depth < 256; ++depth) {
        tagKQExprType* type = nullptr;
        if (FAILED(node->GetType(&type)) || !type)
            return false;
        if (type->ulClass == 3)
            return false;
        // Flags of zero mean the node names no layout, and the walk goes on below it.
        if ((type->ulClass == 0 || type->ulClass == 2) && type->ulFlags != 0) {
            *format = CAudioChannelConfig(static_cast<int>(type->ulFlags));
            return true;
        }
        platform::ComPtr<IKQExpression> sub;
        if (FAILED(node->GetAt(0, sub.put())) || !sub)
            return false;
        node = std::move(sub);
    }
    return false;
}

} // namespace

HRESULT CAudioTimeline::OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    if (data->pUnkResult) {
        data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    }
    const CKQTimeSpan asked(param->tsSpan);
    LONGLONG start = std::llround(asked.GetStart().GetSeconds() * m_dSampleRate);
    LONGLONG stop = std::llround(asked.GetStop().GetSeconds() * m_dSampleRate);
    if (stop <= start)
        return S_FALSE;
    // Refused before any track is asked; the span stays unchanged and the result stays null.
    if (OnGetEditBraceModes() & 1)
        return KQ_E_GRAPH_BUSY;
    OnSynchronize();

    tagKQExprType type;
    // Requests are copied with a reference each, so the tracks can be asked without the lock and
    // stay alive if one is removed meanwhile. The index is kept to find the slot again.
    std::vector<std::pair<IKQRequestData*, ULONG>> tracks;
    {
        std::lock_guard hold(GetMainLock());
        type = m_exprType;
        // The timeline reports its layout code in ulFlags, the field FormatOfExpression reads from
        // the nodes below.
        type.ulProducer = m_outputFormat.m_channels;
        type.ulFlags = static_cast<ULONG>(m_outputFormat.GetTrackFormat());
        for (ULONG t = 0; t < m_ulTrackCount; ++t)
            if (m_tracks[t].request) {
                m_tracks[t].request->AddRef();
                tracks.emplace_back(m_tracks[t].request, t);
            }
    }
    IKQExpression* own = nullptr;
    HRESULT hr = WrapExpression(Identity(), type, nullptr, &own);
    for (auto& [request, index] : tracks) {
        if (FAILED(hr) || stop <= start)
            break;
        tagKQGRAPHPARAM sub = *param;
        // Each track is asked for the span as narrowed by those before it, not for the one first
        // requested.
        sub.tsSpan = CKQTimeSpan(start / m_dSampleRate, stop / m_dSampleRate);
        tagKQGRAPHDATA answer{};
        answer.cbSize = sizeof answer;
        const HRESULT answered = request->RequestData(Identity(), &sub, &answer);
        CAudioChannelConfig format;
        bool found = false;
        platform::ComPtr<IKQExpression> expression;
        if (SUCCEEDED(answered) && answer.pUnkResult &&
            SUCCEEDED(answer.pUnkResult->QueryInterface(IID_IKQExpression, expression.put_void())) && expression)
            found = FormatOfExpression(expression.get(), &format);
        if (answer.pUnkResult)
            answer.pUnkResult->Release();
        const CKQTimeSpan covered(sub.tsSpan);
        if (found) {
            std::lock_guard hold(GetMainLock());
            // The table may have changed while the lock was free, so the layout is stored only if
            // the slot still holds the same request.
            if (index < m_ulTrackCount && m_tracks[index].request == request)
                m_tracks[index].format = format;
        }
        // What a track answered for bounds the span the timeline's expression covers.
        if (!covered.IsEmpty()) {
            const LONGLONG from = std::llround(covered.GetStart().GetSeconds() * m_dSampleRate);
            const LONGLONG to = std::llround(covered.GetStop().GetSeconds() * m_dSampleRate);
            // Only the end moves, never the start. For 0 to 1000, an answer covering 0 to 600 cuts
            // the end to 600. If the next covers 400 to 600, the end becomes 400, where that
            // answer begins. An empty answer changes nothing.
            if (from > start)
                stop = std::min(stop, from);
            else if (to < stop)
                stop = std::max(start, to);
        }
    }
    for (auto& entry : tracks)
        entry.first->Release();
    if (FAILED(hr)) {
        if (own)
            own->Release();
        return hr;
    }
    // Nothing common is left, so the caller gets S_FALSE and a span of one sample from the start
    // instead of an empty one.
    if (stop <= start) {
        param->tsSpan = CKQTimeSpan(start / m_dSampleRate, (start + 1) / m_dSampleRate);
        own->Release();
        return S_FALSE;
    }
    param->tsSpan = CKQTimeSpan(start / m_dSampleRate, stop / m_dSampleRate);
    data->pUnkResult = own;
    return S_OK;
}

HRESULT CAudioTimeline::OnRenderData(const CKQTimeSpan& span)
{
    // The span is shifted by the timeline's offset once, and both the base class and the tracks
    // get the shifted one.
    const CKQTimeSpan inner = span << CKQTime(Offset());
    HRESULT hr = MEOper::OnRenderData(inner);
    if (FAILED(hr))
        return hr;
    // The tracks are gathered under the lock but rendered after it is released.
    std::vector<platform::ComPtr<IUnknown>> tracks;
    {
        std::lock_guard hold(GetMainLock());
        for (ULONG t = 0; t < m_ulTrackCount; ++t)
            if (m_tracks[t].identity)
                tracks.emplace_back(m_tracks[t].identity);
    }
    return RenderNodesOver(tracks, inner);
}

HRESULT CAudioTimeline::OnGetOutputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    OnSynchronize();
    std::unique_lock hold(GetMainLock());
    // The stamp is taken under the lock before anything is read, so that each later check covers
    // the settings as well as the tracks.
    const ULONG stamp = RebuildStampValue();
    // The mix settings: the rate, the layout, and each live output's mute and level.
    CKQSimpleExecutionState state;
    state.StreamDouble(m_dSampleRate);
    state.StreamUInt32(m_outputFormat.m_channels);
    state.StreamUInt32(m_outputFormat.m_mask);
    const ULONG outputs = std::min<ULONG>(m_outputFormat.m_channels, kMaxTimelineOutputs);
    // Outputs beyond the channel count are left out, so changing the level of one that is not in
    // the layout does not alter the content identifier.
    for (ULONG k = 0; k < outputs; ++k) {
        state.StreamInt32(m_outputs[k].mute);
        state.StreamFloat(m_outputs[k].level);
    }
    CKQDataAliasArray mix;
    AliasOfState(state, mix);
    std::vector<platform::ComPtr<IUnknown>> tracks;
    for (ULONG t = 0; t < m_ulTrackCount; ++t)
        if (m_tracks[t].identity)
            tracks.emplace_back(m_tracks[t].identity);
    for (const platform::ComPtr<IUnknown>& track : tracks) {
        platform::ComPtr<IKQGraphDataAliases> faces;
        platform::ComPtr<IKQEnumGraphDataAliases> given;
        // The lock is released around the calls into the track and taken again before the stamp is
        // checked.
        hold.unlock();
        if (SUCCEEDED(track->QueryInterface(IID_IKQGraphDataAliases, faces.put_void())) && faces)
            faces->GetOutputAliases(nullptr, CKQSpan::Days.GetStart(), CKQSpan::Days.GetStop(), given.put());
        hold.lock();
        // A rebuild meanwhile makes what was gathered stale.
        if (NeedSynchronizationSince(stamp))
            return KQ_E_GRAPH_INTERRUPTED;
        if (!given)
            continue;
        const CKQDataAliasArray aliases = CKQEnumDataAliases::ArrayOf(given.get());
        if (aliases.GetNumAliases() == 0)
            continue;
        CKQDataAliasArray next;
        CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan::Days, mix, aliases, 3, next);
        // Each result becomes the input for the next track, so the settings and the tracks seen so
        // far are carried along. Tracks without aliases are skipped.
        mix = next;
    }
    GUID content{};
    // The gathered aliases are reduced to one identifier, which then replaces them as a single
    // entry over the whole of CKQSpan::Days. The asked span and the offset come in only at the
    // end, in EnumerateAliases.
    CKQDataAliasCorrelator::CorrelateOutputAlias(mix, content);
    mix.RemoveAllAliases();
    const tagKQGRAPHDATAALIAS one{CKQSpan::Days.GetStart(), CKQSpan::Days.GetStop(), 0.0, content};
    mix.AddAlias(one);
    hold.unlock();
    return EnumerateAliases(mix, span, Offset(), out);
}

} // namespace sonvar
