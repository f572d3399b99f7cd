// The domains of the values that batch and project files carry: each check
// answers true for a value inside its domain, else sets error to
// "Invalid <element> (<value>)" and answers false, so that a file with a value
// no clip can have is refused before anything is made from it.
#pragma once

#include <quaymark/transcode_item.h>

#include <harlen/frame_limits.h>
#include <kestral/time_value.h>

#include <string>

namespace Quaymark {

// The largest picture side a clip may claim, the readers' own; the most audio
// channels a clip's source may have (its side audio carries fewer,
// kMaxSideAudioChannels).
constexpr int kMaxPictureSide = static_cast<int>(harlen::kMaxFrameSide);
constexpr unsigned int kMaxAudioChannels = 64;
// The decimals batch and project files keep of a pixel ratio, and the least
// ratio those decimals carry as more than none: a reader's smaller one is
// taken for square pixels rather than written as a zero no file takes back.
constexpr int kPixelRatioDecimals = 4;
constexpr double kLeastPixelRatio = 0.0001;
// The widest ratio, the least's inverse: far beyond any lens's squeeze, and one
// whose frame aspect still fits the records' hundredths.
constexpr double kMostPixelRatio = 10000.0;

bool CheckRange(const std::wstring& element, long long value, long long low, long long high, std::wstring& error);
// A finite ratio or rate above zero; `zeroAllowed` admits 0 where the file
// stores it for "none".
bool CheckPositive(const std::wstring& element, double value, bool zeroAllowed, std::wstring& error);
// A pixel ratio from kLeastPixelRatio to kMostPixelRatio.
bool IsPixelRatio(double value);
bool CheckPixelRatio(const std::wstring& element, double value, std::wstring& error);
// The deepest channel a transcode reads from its source: 32-bit float.
constexpr int kMaxReadBitDepth = 32;

// 0 (unknown) or a depth per channel that the picture formats store, and at
// most `most` bits.
bool CheckBitDepth(const std::wstring& element, int bits, std::wstring& error, int most = 64);
// The sound a clip's batch carries: 1 to kMaxAudioChannels channels and, for a
// clip of sound alone, samples of a known depth that CheckBitDepth takes up to
// kMaxReadBitDepth bits, which the side audio reads as whole bytes side by side.
// The scan leaves out a file whose sound is outside them and the batch reader
// refuses them, so that a clip the scan lists is one the console reads.
bool IsSoundChannelCount(long long channels);
// A clip of sound alone is transcoded into its side audio only
// (IsSideAudioChannelCount), for the scan and the batch reader alike.
bool CheckSideAudioChannelCount(const std::wstring& element, long long channels, std::wstring& error);
bool CheckSoundSampleDepth(const std::wstring& element, int bits, std::wstring& error);
// The bytes of one sample frame of `channels` channels of `bits` bits.
unsigned long long SoundFrameBytes(unsigned channels, unsigned bits);

// `time` is what `text` parsed to: the text's hour, minute, second and frame
// fields must each lie in range for the time's rate, so that a text such as
// "99:99:99:99" is not carried into another time.
// Whether a timecode text counts drop frame: ";" before its frames, as
// "02:01:00;02" writes it.
bool MarksDropFrame(const std::wstring& text);
bool CheckTimecodeFields(const std::wstring& element, const std::wstring& text, const tagKQTIME& time,
                         std::wstring& error);
// The same without a rate to hold the frames to: hours under 24, minutes and
// seconds under 60 and frames under 60, the most any rate labels. Only a text
// of digits and ":" or ";" is a label with fields.
bool CheckTimecodeLimits(const std::wstring& element, const std::wstring& text, std::wstring& error);

} // namespace Quaymark
