// The audio of a clip's first source file written beside its output: one WAV
// file of all channels in a "Wav" folder, and one MXF file per channel that the
// output's source chain describes.
#pragma once

#include <quaymark/transcode_item.h>

#include <platform/hresult.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

struct IMobChainInfo;

namespace Quaymark {

class CPendingOutputs;

// The output extensions, each in lower case and then in upper case.
void GetVideoFileExtensions(std::list<std::wstring>& extensions);
// The output path with its final extension replaced by suffix; the extension
// must be one of the output extensions.
HRESULT SideFileBase(const std::wstring& outputPath, const std::wstring& suffix, std::wstring& out);
// "<folder>/Wav/<name>_audio.wav" beside the output.
HRESULT WAVSidePath(const std::wstring& outputPath, std::wstring& out);
// "<folder>/<name>_audio_<channel>.mxf" beside the output.
HRESULT MXFSidePath(const std::wstring& outputPath, std::uint32_t channel, std::wstring& out);
// Every side file a run with these switches writes; a clear error for names
// that cannot be made or more channels than the channel map can describe.
HRESULT SideAudioPaths(const std::wstring& outputPath, std::uint32_t channels, bool wav, bool mxf,
                       std::list<std::wstring>& paths);

// Each side file is written under the partial path `outputs` gives for it.
// `leftOut`, when given, receives the words that name the source's sound tracks
// the side files leave out (see LeftOutSoundWords), empty when none is;
// `channelsLeftOut` those of the channels its reads left out of frames that
// hold more than their track declares, empty when none did; `bytesLeftOut` those
// of the bytes past the last whole sample frame of a track's last packet;
// `spanWords` the lines that name the sound the side files leave out before the
// first picture or past the last, or the silence they hold in its place (these
// are reported when it is not given).
HRESULT TranscodeAudioToWAV(const tagTranscodeInfo& info, const std::wstring& sourcePath, CPendingOutputs& outputs,
                            std::wstring* leftOut = nullptr, std::wstring* channelsLeftOut = nullptr,
                            std::wstring* bytesLeftOut = nullptr, std::vector<std::string>* spanWords = nullptr);
HRESULT TranscodeAudioToMXF(const tagTranscodeInfo& info, const std::wstring& sourcePath, IMobChainInfo* chain,
                            CPendingOutputs& outputs, std::wstring* leftOut = nullptr,
                            std::wstring* channelsLeftOut = nullptr, std::wstring* bytesLeftOut = nullptr,
                            std::vector<std::string>* spanWords = nullptr);

// The frame rate the clip's pictures run at in its source: the clip's ratio, or
// the source's rate as measured where the ratio is that rate rounded to a whole
// number (a clip whose stamps skip frames: 50 pictures over 2.4 s run at 20.83,
// held as 21); -1 for a clip without a rate.
double SourcePictureRate(const std::wstring& sourcePath, const tagTranscodeInfo& info);

// The frame rate of the source's pictures as the scan gives it to a clip;
// S_FALSE when the source has no picture track with a rate, and the cause (its
// reader's words reported) when it cannot be read.
HRESULT PictureRateOf(const std::wstring& sourcePath, std::int32_t& numerator, std::int32_t& denominator);

// The sound's own start (a Broadcast Wave file's time reference, counted in its
// samples) as the frame at or before it in `format`; false when the source gives
// no start counted in its samples.
bool SoundStartAtFrame(const std::wstring& sourcePath, tagKQTIMEFORMAT format, tagKQTIME& start);

} // namespace Quaymark
