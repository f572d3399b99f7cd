// The levels of rendered audio kept in 10 ms blocks with their positions, so
// that meters can be read at the transport position while rendering runs
// ahead; and the timeline's inner loop, which adds a track's channel into an
// output while the gain ramps between the positions the track gave gains for.
#pragma once

#include <sonvar/audio_track.h>

#include <cstddef>

namespace sonvar {

constexpr int kLevelRing = 128;
constexpr int kLevelChannels = 8;

class LevelHistory {
public:
    LevelHistory() { Init(48000, 1); }

    void Init(ULONG sampleRate, ULONG channels);
    // E_INVALIDARG for no frames.
    HRESULT Analyse(LONGLONG position, ULONG frames, const float* const* channelData);
    // The newest entry holding the position, or -1.
    int FindBlock(LONGLONG position) const;
    // As FindBlock, else the entry starting nearest to the position (the newest of equals).
    int FindNearestBlock(LONGLONG position) const;
    // Per channel in dB, floored to 0.1 dB; -144.5 for silence or no entry.
    void ReadLevels(int index, float* db) const;
    void GetClipCounts(ULONG* clip, ULONG* over) const;

    ULONG BlockSize() const { return m_blockSize; }
    ULONG Channels() const { return m_channels; }
    void SetFloor(float floor) { m_floor = floor; }

private:
    LONGLONG m_blockStart[kLevelRing] = {};
    float m_level[kLevelChannels][kLevelRing] = {};
    float m_running[kLevelChannels] = {};
    ULONG m_clipCount[kLevelChannels] = {};
    ULONG m_clipRun[kLevelChannels] = {};
    ULONG m_overCount[kLevelChannels] = {};
    float m_floor = 0.0f;
    ULONG m_sampleRate = 48000;
    ULONG m_channels = 1;
    ULONG m_blockSize = 480;
    ULONG m_writeIndex = 0;
    ULONG m_filled = 0;
};

// 20 log10(x) above 5.957e-8, else -144.5.
float LinearToDb(double x);

// destination += gain x source over `frames`, the gain ramping from each of
// the request's positions to the next (the first position is the block's
// start) and holding after the last.
void AccumulateWithGainRamp(const float* gains, const MixGainRequest& request, ULONG positionCount, ULONG frames,
                            const float* source, float* destination);

// One track of a timeline's block: its gain request, routing and channels.
struct TrackMixInput {
    const MixGainRequest* request;
    const TrackRoutingBlock* routing;
    const float* const* channels;
};

// Adds every track's routed channels into the outputs; with any track
// soloed only the soloed ones are heard.
void MixTrackBuffers(const TrackMixInput* tracks, std::size_t trackCount, ULONG outputCount, ULONG frames,
                     float* const* outputs);

} // namespace sonvar
