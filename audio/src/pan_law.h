// The track's pan and gain law as plain functions: the speaker tables of the
// surround formats, the weight of one speaker for a source position, and the
// gains of every post-pan channel for one evaluated mix point.
#pragma once

#include <sonvar/audio_track.h>

#include <cstddef>

namespace sonvar {

// A speaker of a surround format: its mask bit, its left bound, centre and
// right bound across the pan plane (0 left edge, 1 right edge) and its depth
// (0 front, 1 rear).
struct SpeakerPlace {
    ULONG bit;
    float a, b, c, d;
};

constexpr ULONG kLfeSpeaker = 0x8;
constexpr ULONG kFrontSpeakers = 0xC7;

// True for the codes with a speaker table: 3, 4, 6, 7, 8 and 11.
bool IsSurroundFormat(int outputFormat);
// The speakers in post-pan channel order; null and 0 for other codes.
const SpeakerPlace* SurroundSpeakers(int outputFormat, std::size_t* count);

// How much a speaker at (a, b, c, d) hears a source at (e, f) spread by s.
double SpeakerWeight(double a, double b, double c, double d, double e, double f, double s);

// The mix of a track at one position, as evaluated from its values or animation.
struct MixPoint {
    LONG mute;
    float gainDb;
    BOOL panEnabled;
    float x, y, divergence, lfeDb;
};

// The gain of each of the routing block's post-pan channels. `surround`
// selects the speaker table of `outputFormat` (a panned mono source).
void ComputeChannelGains(const MixPoint& point, const TrackRoutingBlock& routing, bool surround, int outputFormat,
                         float gains[8]);

} // namespace sonvar
