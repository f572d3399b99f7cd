/*
 * Turns rendered samples into a ring of smoothed block levels that can be looked up by position,
 * and mixes tracks into output buffers under ramping gains. Analyse writes the ring; FindBlock or
 * FindNearestBlock gives an index that ReadLevels converts to decibels. Init sets the block size
 * and empties the ring, and Analyse refuses to work while that size is 0. MixTrackBuffers does not
 * use the ring and hands each routed channel to AccumulateWithGainRamp.
 */
#include "level_history.h"

#include <algorithm>
#include <cmath>

namespace sonvar {

namespace {

constexpr double kSilentSample = 1.1920930e-7;
constexpr double kQuietestLevel = 5.957e-8;
constexpr float kHistorySilentDb = -144.5f;
constexpr double kConstantGainStep = 1.0 / (1 << 23);

} // namespace

void LevelHistory::Init(ULONG sampleRate, ULONG channels)
{
    m_sampleRate = sampleRate;
    m_channels = std::min<ULONG>(channels, kLevelChannels);
    // The division comes first: 48000 gives 480 frames, 44100 gives 440, and a rate below 1000
    // gives 0.
    m_blockSize = sampleRate / 1000 * 10;
    std::fill(std::begin(m_running), std::end(m_running), 0.0f);
    std::fill(std::begin(m_clipCount), std::end(m_clipCount), 0u);
    std::fill(std::begin(m_clipRun), std::end(m_clipRun), 0u);
    std::fill(std::begin(m_overCount), std::end(m_overCount), 0u);
    for (auto& ring : m_level)
        std::fill(std::begin(ring), std::end(ring), 0.0f);
    m_writeIndex = 0;
    // With m_filled at 0 the searches visit no entry, so old block starts need no clearing.
    m_filled = 0;
}

HRESULT LevelHistory::Analyse(LONGLONG position, ULONG frames, const float* const* channelData)
{
    if (frames == 0)
        return E_INVALIDARG;
    if (!channelData || m_blockSize == 0)
        return E_POINTER;
    // Rounded up: 1000 frames in blocks of 480 make 3 entries of 480, 480 and 40 frames.
    const ULONG blocks = (frames + m_blockSize - 1) / m_blockSize;
    for (ULONG c = 0; c < m_channels; ++c) {
        const float* samples = channelData[c];
        bool clipped = false;
        // Each channel starts at the same entry, so one index serves all channels; m_writeIndex
        // moves on only after the channel loop.
        ULONG index = m_writeIndex;
        for (ULONG first = 0; first < frames; first += m_blockSize) {
            const ULONG length = std::min(m_blockSize, frames - first);
            double sum = 0;
            // A null channel counts as silence and still writes its entries, letting the running
            // level decay.
            for (ULONG i = first; samples && i < first + length; ++i) {
                const double v = samples[i];
                // A NaN fails both comparisons and so adds nothing.
                if (v <= -kSilentSample || v >= kSilentSample) {
                    const double square = v * v;
                    sum += square;
                    clipped = clipped || square >= 1.0;
                }
            }
            const double mean = sum / length;
            // The stored level is a mean square, not decibels. From 0, two blocks of mean 1.0 give
            // 0.82 and then 0.9676.
            const float smoothed = static_cast<float>(mean * 0.82 + m_running[c] * 0.18);
            m_running[c] = smoothed;
            m_level[c][index] = smoothed;
            if (c == 0)
                m_blockStart[index] = position + first;
            index = (index + 1) % kLevelRing;
        }
        // Counted once per call, however many samples clip. The third clipped call in a row adds
        // an over and restarts the run, so six in a row add two.
        if (clipped) {
            ++m_clipCount[c];
            if (++m_clipRun[c] > 2) {
                ++m_overCount[c];
                m_clipRun[c] = 0;
            }
        } else {
            m_clipRun[c] = 0;
        }
    }
    m_writeIndex = (m_writeIndex + blocks) % kLevelRing;
    m_filled = std::min<ULONG>(m_filled + blocks, kLevelRing - 1);
    return S_OK;
}

int LevelHistory::FindBlock(LONGLONG position) const
{
    // Newest first, because entries can overlap: a 40-frame block at 960 still claims 960 to 1439,
    // and the following block at 1000 has to win for position 1000.
    for (ULONG back = 1; back <= m_filled; ++back) {
        const int index = static_cast<int>((m_writeIndex + kLevelRing - back) % kLevelRing);
        if (m_blockStart[index] <= position && position < m_blockStart[index] + static_cast<LONGLONG>(m_blockSize))
            return index;
    }
    return -1;
}

int LevelHistory::FindNearestBlock(LONGLONG position) const
{
    const int found = FindBlock(position);
    if (found >= 0)
        return found;
    int nearest = -1;
    LONGLONG best = 0;
    for (ULONG back = 1; back <= m_filled; ++back) {
        const int index = static_cast<int>((m_writeIndex + kLevelRing - back) % kLevelRing);
        const LONGLONG distance = std::llabs(m_blockStart[index] - position);
        if (nearest < 0 || distance < best) {
            nearest = index;
            best = distance;
        }
    }
    return nearest;
}

void LevelHistory::ReadLevels(int index, float* db) const
{
    for (ULONG c = 0; c < m_channels; ++c) {
        // An index of -1 is accepted, so a failed search can be passed straight in. m_floor is
        // compared with the mean square.
        if (index < 0 || index >= kLevelRing || m_level[c][index] <= m_floor) {
            db[c] = kHistorySilentDb;
            continue;
        }
        // A mean square of 0.5, that of a full-scale sine, reads as 0 dB; 0.25 gives -3.01, which
        // the floor below turns into -3.1.
        const double ratio = std::sqrt(static_cast<double>(m_level[c][index])) / 0.7071067811865;
        const double value = ratio > kQuietestLevel ? 20.0 * std::log10(ratio) : kHistorySilentDb;
        db[c] = static_cast<float>(std::floor(value * 10.0) / 10.0);
    }
}

void LevelHistory::GetClipCounts(ULONG* clip, ULONG* over) const
{
    for (ULONG c = 0; c < m_channels; ++c) {
        if (clip)
            clip[c] = m_clipCount[c];
        if (over)
            over[c] = m_overCount[c];
    }
}

float LinearToDb(double x)
{
    // Zero, negative and NaN input all fail the test and give -144.5; an amplitude of 0.5 gives
    // about -6.02.
    return x > kQuietestLevel ? static_cast<float>(20.0 * std::log10(x)) : kHistorySilentDb;
}

void AccumulateWithGainRamp(const float* gains, const MixGainRequest& request, ULONG positionCount, ULONG frames,
                            const float* source, float* destination)
{
    if (positionCount == 0 || frames == 0)
        return;
    // Past 64 positions, the 64th gain holds to the block's end.
    positionCount = std::min<ULONG>(positionCount, 64);
    const LONGLONG origin = request.positions[0];
    ULONG at = 0;
    for (ULONG i = 0; i < positionCount && at < frames; ++i) {
        const float from = gains[i];
        const bool last = i + 1 == positionCount;
        const float to = last ? from : gains[i + 1];
        const LONGLONG endPosition = last ? origin + frames : request.positions[i + 1];
        // Positions are absolute, so the first is subtracted. The clamp makes a position that runs
        // backwards an empty stretch, which is skipped.
        const ULONG end = static_cast<ULONG>(std::clamp<LONGLONG>(endPosition - origin, at, frames));
        const ULONG length = end - at;
        if (length == 0)
            continue;
        const float step = (to - from) / static_cast<float>(length);
        if (std::fabs(step) < kConstantGainStep) {
            if (to == 1.0f) {
                for (ULONG n = at; n < end; ++n)
                    destination[n] += source[n];
            } else {
                for (ULONG n = at; n < end; ++n)
                    destination[n] += to * source[n];
            }
        } else {
            // Groups of eight take the ramp's value at their end; the rest step one sample each.
            const ULONG grouped = length / 8 * 8;
            // For 0 to 1 over 20 frames the step is 0.05: eight samples at 0.4, eight at 0.8, then
            // 0.85, 0.9, 0.95 and 1.0.
            ULONG n = 0;
            float gain = from;
            for (; n < grouped; n += 8) {
                gain = static_cast<float>(from + step * 8.0f * static_cast<float>(n / 8 + 1));
                for (ULONG j = 0; j < 8; ++j)
                    destination[at + n + j] += gain * source[at + n + j];
            }
            for (ULONG j = 0; n < length; ++n, ++j)
                destination[at + n] += (gain + step * static_cast<float>(j + 1)) * source[at + n];
        }
        at = end;
    }
}

void MixTrackBuffers(const TrackMixInput* tracks, std::size_t trackCount, ULONG outputCount, ULONG frames,
                     float* const* outputs)
{
    // Found in a pass of its own, as a soloed track later in the list must silence earlier ones.
    bool anySolo = false;
    for (std::size_t t = 0; t < trackCount; ++t)
        anySolo = anySolo || tracks[t].request->soloOut != 0;
    for (std::size_t t = 0; t < trackCount; ++t) {
        const TrackMixInput& track = tracks[t];
        if (anySolo && track.request->soloOut == 0)
            continue;
        const ULONG channels = std::min<ULONG>(track.routing->postPan.m_channels, 8);
        for (ULONG j = 0; j < channels; ++j) {
            for (ULONG k = 0; k < std::min<ULONG>(outputCount, 8); ++k) {
                // Bit k of masks[j] sends channel j to output k, so a mask of 3 feeds outputs 0
                // and 1. A null gain array drops that pair.
                if (!(track.routing->masks[j] & (1u << k)) || !track.request->gainArrays[j][k])
                    continue;
                AccumulateWithGainRamp(track.request->gainArrays[j][k], *track.request, track.request->count, frames,
                                       track.channels[j], outputs[k]);
            }
        }
    }
}

} // namespace sonvar
