#include "tasks/side_audio.h"

#include "model/parser_access.h"
#include "presets/output_preset_manager.h"
#include "tasks/pending_outputs.h"
#include "transcode/transcode_item_support.h"

#include <quaymark/failure_report.h>
#include <quaymark/frame_composition.h>
#include <quaymark/output_preset.h>
#include <quaymark/source_file_info.h>
#include <quaymark/source_info_reader.h>

#include <harlen/frame_limits.h>

#include <corbel/generic_objects.h>
#include <corbel/parser_interfaces.h>
#include <kestral/audio_layouts.h>
#include <kestral/time_value.h>
#include <pirvel/mob_chain.h>
#include <platform/file.h>
#include <platform/text.h>
#include <tessel/mobid.h>
#include <tessel/source_record.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <cwctype>

namespace Quaymark {
namespace {

std::size_t LastSeparator(const std::wstring& path)
{
    return path.find_last_of(platform::kPathSeparator);
}

} // namespace

void GetVideoFileExtensions(std::list<std::wstring>& extensions)
{
    for (const auto& [code, entry] : GetOutputPresetManager()->GetVideoFileTypes()) {
        std::wstring name(entry.name);
        std::wstring lower = name;
        std::wstring upper = name;
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(std::towlower(c));
        for (wchar_t& c : upper)
            c = static_cast<wchar_t>(std::towupper(c));
        extensions.push_back(lower);
        extensions.push_back(upper);
    }
}

HRESULT SideFileBase(const std::wstring& outputPath, const std::wstring& suffix, std::wstring& out)
{
    // Only the file name's own extension is replaced: a folder named like an
    // output ("x.mxf.d") must not move the side files elsewhere.
    const std::size_t separator = LastSeparator(outputPath);
    const std::size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
    const std::size_t dot = outputPath.rfind(L'.');
    if (dot == std::wstring::npos || dot < nameStart)
        return E_INVALIDARG;
    std::list<std::wstring> extensions;
    GetVideoFileExtensions(extensions);
    const std::wstring extension = outputPath.substr(dot);
    for (const std::wstring& known : extensions)
        if (known == extension) {
            out = outputPath.substr(0, dot) + suffix;
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT WAVSidePath(const std::wstring& outputPath, std::wstring& out)
{
    std::wstring base;
    if (HRESULT hr = SideFileBase(outputPath, L"_audio.wav", base); FAILED(hr))
        return hr;
    const std::size_t separator = LastSeparator(base);
    if (separator == std::wstring::npos)
        return E_INVALIDARG;
    out = base.substr(0, separator + 1) + L"Wav" + base.substr(separator);
    return S_OK;
}

HRESULT MXFSidePath(const std::wstring& outputPath, std::uint32_t channel, std::wstring& out)
{
    return SideFileBase(outputPath, L"_audio_" + std::to_wstring(channel) + L".mxf", out);
}

HRESULT SideAudioPaths(const std::wstring& outputPath, std::uint32_t channels, bool wav, bool mxf,
                       std::list<std::wstring>& paths)
{
    if (channels == 0 || (!wav && !mxf))
        return S_OK;
    if (wav) {
        std::wstring path;
        if (HRESULT hr = WAVSidePath(outputPath, path); FAILED(hr))
            return hr;
        paths.push_back(path);
    }
    if (mxf) {
        if (channels > kMaxSideAudioChannels)
            return E_INVALIDARG;
        for (std::uint32_t i = 0; i < channels; ++i) {
            std::wstring path;
            if (HRESULT hr = MXFSidePath(outputPath, i, path); FAILED(hr))
                return hr;
            paths.push_back(path);
        }
    }
    return S_OK;
}

namespace {

constexpr ULONG kSideSourceMode = 0x10000001;
constexpr ULONG kSideWriteMode = 0x30000002;
// Samples move as four-byte floats whatever the files hold.
constexpr DWORD kSideSampleType = 3;
constexpr DWORD kSideConversionQuality = 5;

// The source's parser, the sound streams the clip takes and what they hold
// together; a block for each stream when there are several.
struct SideSource {
    std::wstring path;
    platform::ComPtr<IKQMediaFileParser> parser;
    ClipSound sound;
    WAVEFORMATEX format{};
    LONGLONG length = 0;
    // The sample frames the clip's pictures last at the source's frame rate, and
    // one of them; 0 for a clip without pictures.
    LONGLONG pictureSpan = 0;
    LONGLONG frameSpan = 0;
    // The sound placed against the first picture by both streams' time stamps:
    // the silence before a sound that starts after it, and the sample frames of
    // one that starts before it, which lie outside the pictures' span.
    LONGLONG lead = 0;
    LONGLONG skip = 0;
    // Of several streams, the sample frames by which each starts after the
    // earliest of them by its own time stamps: each lies that far into the
    // joined sound, with silence before it.
    std::vector<LONGLONG> offsets;
    // Of several streams, the sample frames of each read so far, by its own count.
    std::vector<LONGLONG> ends;
    // The words that name what the side audio leaves out of the sound, or the
    // silence it holds in its place, each once.
    std::vector<std::string> spanWords;
    std::vector<platform::ComPtr<IKQAudio>> parts;
    // The words of the channels left out, each once: a first stream's past the
    // eight the clip takes, and those its reads left out of frames holding more
    // than their stream declares.
    std::vector<std::wstring> channelsLeftOut;
    // The words of the reads that left out the bytes of a stream's last packet
    // past its last whole sample frame, each once.
    std::vector<std::wstring> bytesLeftOut;
};

HRESULT NewAudioBlock(platform::ComPtr<IKQAudio>& block)
{
    HRESULT hr = KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, block.put_void());
    if (SUCCEEDED(hr) && !block)
        hr = E_NOINTERFACE;
    return hr;
}

HRESULT CreateParserFor(const std::wstring& path, platform::ComPtr<IKQMediaFileParser>& parser)
{
    GUID parserClass{};
    HRESULT hr = FindParserForFile(path.c_str(), &parserClass);
    if (FAILED(hr))
        return hr;
    hr = KQCoCreateInstance(parserClass, IID_IKQMediaFileParser, parser.put_void());
    if (SUCCEEDED(hr) && !parser)
        hr = E_NOINTERFACE;
    return hr;
}

// The rate of the source's pictures where the clip's ratio is it rounded to a
// whole number (20.83 held as 21); 0 where the ratio is the rate itself, or a
// standard one the scan snapped it onto (29.97 as 30000/1001).
double MeasuredRateOf(const tagTranscodeInfo& info, IKQMediaFileParser* parser)
{
    if (!parser || info.rateNumerator <= 0 || info.rateDenominator != 1)
        return 0.0;
    tagKQImageStreamFormat picture{};
    picture.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    if (FAILED(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &picture)) || !(picture.frameRate > 0.0))
        return 0.0;
    CSourceFileInfo clip;
    clip.SetFrameRate(picture.frameRate);
    const double held = info.rateNumerator;
    const bool rounded = clip.m_nRateNumerator == info.rateNumerator && clip.m_nRateDenominator == 1 &&
                         std::abs(picture.frameRate - held) > 1e-6 * held;
    return rounded ? picture.frameRate : 0.0;
}

// The sample frames that `frames` pictures of the clip last at its frame rate
// (the measured one where the clip's is it rounded), whole; 0 for a clip without a rate.
LONGLONG PictureSpanOf(const tagTranscodeInfo& info, double measured, std::int32_t frames, DWORD rate)
{
    if (frames <= 0 || info.rateNumerator <= 0 || info.rateDenominator <= 0)
        return 0;
    // A measured rate is a quotient of the stamps' span: the count is kept off its last bit.
    if (measured > 0.0)
        return static_cast<LONGLONG>(std::ceil(frames * static_cast<double>(rate) / measured - 1e-6));
    const auto samples = static_cast<std::uint64_t>(frames) * rate * static_cast<std::uint64_t>(info.rateDenominator);
    const auto numerator = static_cast<std::uint64_t>(info.rateNumerator);
    return static_cast<LONGLONG>((samples + numerator - 1) / numerator);
}

// The source is opened by the parser that reads it for the scan, so that an
// MXF file of another program reaches the movie decoder here too. A source that
// cannot be reached fails with the system's cause, which the run names.
HRESULT OpenSourceParser(const std::wstring& path, platform::ComPtr<IKQMediaFileParser>& parser)
{
    harlen::TakeWhyRefused();
    HRESULT hr = OpenParserForFile(path.c_str(), kSideSourceMode, parser);
    if (FAILED(hr) && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return HRESULT_FROM_WIN32(error != 0 ? error : ERROR_FILE_NOT_FOUND);
    }
    // A file that is there but cannot be read is named with its reader's words.
    if (FAILED(hr))
        if (const std::wstring words = harlen::TakeWhyRefused(); !words.empty())
            ReportFailure("The sound of \"" + FailurePath(path) + "\" cannot be read: " + platform::ToUtf8(words) +
                          ".");
    return hr;
}

HRESULT OpenSideSource(const std::wstring& path, const tagTranscodeInfo& info, SideSource& source)
{
    source.path = path;
    HRESULT hr = OpenSourceParser(path, source.parser);
    if (SUCCEEDED(hr))
        hr = GatherClipSound(source.parser.get(), source.sound);
    if (SUCCEEDED(hr))
        hr = source.sound.lengthResult;
    if (SUCCEEDED(hr) && (source.sound.format.nChannels == 0 || source.sound.format.nSamplesPerSec == 0))
        hr = E_UNEXPECTED;
    // A sound track that holds no samples (a movie whose track has no length)
    // would give side files without sound, which their writer does not keep.
    if (SUCCEEDED(hr) && source.sound.length <= 0) {
        ReportFailure("The sound of \"" + FailurePath(path) + "\" holds no samples: there is no side audio to write.");
        hr = E_FAIL;
    }
    if (FAILED(hr))
        return hr;
    source.format = source.sound.format;
    source.length = source.sound.length;
    // A first track of more than eight channels gives its first eight, and the
    // rest are named with the channels its reads leave out.
    if (const std::wstring words = LeftOutChannelWords(source.sound); !words.empty())
        source.channelsLeftOut.push_back(words);
    LONGLONG placed = 0;
    if (!IsSoundOnly(info)) {
        const double measured = MeasuredRateOf(info, source.parser.get());
        source.pictureSpan = PictureSpanOf(info, measured, info.frameCount, source.format.nSamplesPerSec);
        source.frameSpan = PictureSpanOf(info, measured, 1, source.format.nSamplesPerSec);
        // Each stream lies where its own stamps put it; the joined sound starts
        // with the earliest of them.
        const auto& leads = source.sound.leads;
        placed = leads.empty() ? 0 : *std::min_element(leads.begin(), leads.end());
        source.lead = std::max<LONGLONG>(placed, 0);
        source.skip = std::max<LONGLONG>(-placed, 0);
    }
    if (source.sound.streams.size() > 1) {
        for (std::size_t i = 0; i < source.sound.streams.size(); ++i) {
            const LONGLONG offset = IsSoundOnly(info) ? 0 : source.sound.leads[i] - placed;
            source.offsets.push_back(offset);
            source.length = std::max(source.length, offset + source.sound.lengths[i]);
        }
        source.ends.assign(source.sound.streams.size(), 0);
        source.parts.resize(source.sound.streams.size());
        for (auto& part : source.parts)
            if (HRESULT made = NewAudioBlock(part); FAILED(made))
                return made;
    }
    return S_OK;
}

// The sample size of the side files: the source's own, so that 24-bit sound
// stays 24-bit. Samples travel as four-byte floats, which carry 24 bits whole,
// so a deeper source is written at 24 bits; a shallower or unknown one at 16.
WORD SideSampleBits(const WAVEFORMATEX& source)
{
    return source.wBitsPerSample > 16 ? 24 : 16;
}

// The wave format handed to an output parser.
WAVEFORMATEXTENSIBLE SideWaveFormat(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.nBlockAlign = static_cast<WORD>(channels * (bits / 8));
    format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
    format.Format.wBitsPerSample = bits;
    format.Format.cbSize = 22;
    format.wValidBitsPerSample = bits;
    format.dwChannelMask = 0;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return format;
}

// The writer is chosen by the final path's extension and writes under the
// partial path the pending outputs give.
HRESULT OpenSideOutput(const std::wstring& path, CPendingOutputs& outputs, WAVEFORMATEXTENSIBLE& format,
                       platform::ComPtr<IKQMediaFileParser>& parser)
{
    std::wstring writePath;
    HRESULT hr = outputs.PathToWrite(path, writePath);
    if (SUCCEEDED(hr))
        hr = CreateParserFor(path, parser);
    if (FAILED(hr))
        return hr;
    tagKQAudioStreamFormat record{KQ_AUDIO_STREAM_FORMAT_SIZE, &format.Format};
    hr = parser->SetStreamFormat(KQ_STREAM_AUDIO, 1, &record);
    if (SUCCEEDED(hr))
        hr = parser->OpenFile(writePath.c_str(), kSideWriteMode);
    return hr;
}

// The read block in the source's layout and the write block in the output's,
// both of four-byte samples at the source's rate. The WAV writer first lets the
// write block take an empty read block, as the files' own writer did.
HRESULT MakeSideBlocks(const SideSource& source, WORD outputChannels, bool primeWrite, platform::ComPtr<IKQAudio>& read,
                       platform::ComPtr<IKQAudio>& write)
{
    HRESULT hr = NewAudioBlock(read);
    if (SUCCEEDED(hr))
        hr = NewAudioBlock(write);
    if (FAILED(hr))
        return hr;
    if (primeWrite) {
        read->SetCount(0);
        write->ConvertFrom(read.get(), TRUE);
    } else {
        read->SetFormatTag(kSideSampleType);
        write->SetFormatTag(kSideSampleType);
    }
    hr = read->SetLayout(kSideSampleType, source.format.nChannels, source.format.nSamplesPerSec);
    if (SUCCEEDED(hr))
        hr = write->SetLayout(kSideSampleType, outputChannels, source.format.nSamplesPerSec);
    if (SUCCEEDED(hr))
        hr = write->SetQuality(kSideConversionQuality);
    return hr;
}

// One stream's read; the words of a read that left channels or bytes out are kept.
HRESULT ReadStreamSamples(SideSource& source, std::size_t stream, IKQAudio* block, LONGLONG position, ULONG& count)
{
    const HRESULT hr = source.sound.streams[stream]->ReadSamples(block, position, &count);
    if (hr != KQ_S_CHANNELS_LEFT_OUT && hr != KQ_S_BYTES_LEFT_OUT)
        return hr;
    std::vector<std::wstring>& kept = hr == KQ_S_CHANNELS_LEFT_OUT ? source.channelsLeftOut : source.bytesLeftOut;
    const std::wstring words = harlen::TakeWhyRefused();
    if (!words.empty() && std::find(kept.begin(), kept.end(), words) == kept.end())
        kept.push_back(words);
    return S_OK;
}

// Reads `count` sample frames from position into read: the one stream's, or
// each stream's in turn with their channels joined in stream order (a stream
// that has ended adds silence).
HRESULT ReadSideSamples(SideSource& source, IKQAudio* read, LONGLONG position, ULONG& count)
{
    if (source.parts.empty())
        return ReadStreamSamples(source, 0, read, position, count);
    // A read ends where a later stream starts, so that each stream's first
    // sample is read at its own place.
    ULONG request = count;
    for (const LONGLONG offset : source.offsets)
        if (offset > position && offset - position < request)
            request = static_cast<ULONG>(offset - position);
    count = 0;
    for (std::size_t i = 0; i < source.parts.size(); ++i) {
        IKQAudio* part = source.parts[i].get();
        ULONG got = request;
        HRESULT hr = S_OK;
        const LONGLONG at = position - source.offsets[i];
        if (at < 0) {
            // The silence before a stream that starts later than the first.
            part->SetFormatTag(kSideSampleType);
            hr = part->SetLayout(kSideSampleType, source.sound.channels[i], source.format.nSamplesPerSec);
            if (SUCCEEDED(hr))
                hr = part->SetCount(request);
            int channels = 0;
            void** arrays = SUCCEEDED(hr) ? part->GetChannelBuffers(&channels) : nullptr;
            if (SUCCEEDED(hr) && (!arrays || channels != source.sound.channels[i]))
                hr = E_UNEXPECTED;
            for (int c = 0; SUCCEEDED(hr) && c < channels; ++c)
                std::fill_n(static_cast<float*>(arrays[c]), static_cast<std::size_t>(request), 0.0f);
            if (SUCCEEDED(hr))
                hr = part->SetStart(position);
        } else if (at < source.sound.lengths[i]) {
            hr = ReadStreamSamples(source, i, part, at, got);
            if (SUCCEEDED(hr)) {
                source.ends[i] = std::max(source.ends[i], at + static_cast<LONGLONG>(got));
                hr = part->SetStart(position);
            }
        } else {
            got = 0;
            part->SetFormatTag(kSideSampleType);
            hr = part->SetLayout(kSideSampleType, source.sound.channels[i], source.format.nSamplesPerSec);
            if (SUCCEEDED(hr))
                hr = part->SetCount(0);
            if (SUCCEEDED(hr))
                hr = part->SetStart(position);
        }
        if (SUCCEEDED(hr))
            hr = i == 0 ? read->ConvertFrom(part, FALSE) : read->AddChannels(part);
        if (FAILED(hr))
            return hr;
        count = std::max(count, got);
    }
    return S_OK;
}

// The sound's own start in sample frames since midnight, where its file gives
// one counted in its samples (a Broadcast Wave file's time reference); -1 otherwise.
LONGLONG SoundStartOf(IKQMediaFileParser* parser, DWORD rate)
{
    const auto source = QueryFace<IKQParserSourceInfo>(parser, IID_IKQParserSourceInfo);
    LONG hours = 0, minutes = 0, seconds = 0, samples = 0;
    double timecodeRate = -1.0;
    BYTE drop = 0;
    if (!source || FAILED(source->GetTimecode(&hours, &minutes, &seconds, &samples, &timecodeRate, &drop)) ||
        timecodeRate != static_cast<double>(rate) || samples < 0 || static_cast<DWORD>(samples) >= rate)
        return -1;
    return ((static_cast<LONGLONG>(hours) * 60 + minutes) * 60 + seconds) * rate + samples;
}

} // namespace

double SourcePictureRate(const std::wstring& sourcePath, const tagTranscodeInfo& info)
{
    const double held = info.rateNumerator > 0 && info.rateDenominator > 0
                            ? static_cast<double>(info.rateNumerator) / info.rateDenominator
                            : -1.0;
    if (held <= 0.0 || info.rateDenominator != 1)
        return held;
    platform::ComPtr<IKQMediaFileParser> parser;
    if (FAILED(OpenParserForFile(sourcePath.c_str(), kSideSourceMode, parser)))
        return held;
    const double measured = MeasuredRateOf(info, parser.get());
    return measured > 0.0 ? measured : held;
}

HRESULT PictureRateOf(const std::wstring& sourcePath, std::int32_t& numerator, std::int32_t& denominator)
{
    platform::ComPtr<IKQMediaFileParser> parser;
    if (HRESULT hr = OpenSourceParser(sourcePath, parser); FAILED(hr))
        return hr;
    tagKQImageStreamFormat picture{};
    picture.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    if (FAILED(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &picture)) || !(picture.frameRate > 0.0))
        return S_FALSE;
    // The rate as the scan gives it to the clip.
    CSourceFileInfo clip;
    clip.SetFrameRate(picture.frameRate);
    if (clip.m_nRateNumerator <= 0 || clip.m_nRateDenominator <= 0)
        return S_FALSE;
    numerator = clip.m_nRateNumerator;
    denominator = clip.m_nRateDenominator;
    return S_OK;
}

bool SoundStartAtFrame(const std::wstring& sourcePath, tagKQTIMEFORMAT format, tagKQTIME& start)
{
    platform::ComPtr<IKQMediaFileParser> parser;
    ClipSound sound;
    if (FAILED(OpenParserForFile(sourcePath.c_str(), kSideSourceMode, parser)) ||
        FAILED(GatherClipSound(parser.get(), sound)) || sound.format.nSamplesPerSec == 0)
        return false;
    const DWORD rate = sound.format.nSamplesPerSec;
    const LONGLONG own = SoundStartOf(parser.get(), rate);
    if (own < 0)
        return false;
    const CKQTime seconds(static_cast<double>(own / rate) + static_cast<double>(own % rate) / rate);
    CKQTime frame = CKQTime(format, seconds).Floor();
    AdvanceByFrames(frame, 0);
    start = frame;
    return true;
}

namespace {

// The silence the side files begin with: a sound whose own start lies inside
// the output's first frame (a time reference off the frame the clip starts at,
// the frame at or before it) begins that many sample frames in, so that it
// plays at its own time beside pictures of the same timecode.
LONGLONG LeadInOf(const SideSource& source, const tagTranscodeInfo& info)
{
    const DWORD rate = source.format.nSamplesPerSec;
    const LONGLONG own = SoundStartOf(source.parser.get(), rate);
    if (own < 0)
        return 0;
    const LONGLONG lead = own - KQTimeToFrameCount(info.startTC, rate);
    const double frame = CKQTime(info.startTC).toSeconds(1.0) * rate;
    return lead > 0 && static_cast<double>(lead) < frame ? lead : 0;
}

// Puts `count` sample frames of silence in read, at most a second at a time, and
// hands each block to write.
template <typename Write> HRESULT WriteSilence(const SideSource& source, IKQAudio* read, LONGLONG count, Write& write)
{
    while (count > 0) {
        const auto block = static_cast<DWORD>(std::min<LONGLONG>(count, source.format.nSamplesPerSec));
        HRESULT hr = read->SetCount(block);
        int channels = 0;
        void** arrays = SUCCEEDED(hr) ? read->GetChannelBuffers(&channels) : nullptr;
        if (SUCCEEDED(hr) && (!arrays || static_cast<DWORD>(channels) != source.format.nChannels ||
                              read->GetFormatTag() != kSideSampleType))
            hr = E_UNEXPECTED;
        for (int c = 0; SUCCEEDED(hr) && c < channels; ++c)
            std::fill_n(static_cast<float*>(arrays[c]), static_cast<std::size_t>(block), 0.0f);
        if (SUCCEEDED(hr))
            hr = write();
        if (FAILED(hr))
            return hr;
        count -= block;
    }
    return S_OK;
}

// The sample frames the side files hold: the pictures' span, or without
// pictures the lead-in and the sound.
LONGLONG SideLength(const SideSource& source, LONGLONG leadIn)
{
    if (source.pictureSpan > 0)
        return source.pictureSpan;
    return leadIn + source.lead + std::max<LONGLONG>(source.length - source.skip, 0);
}

// Reads the source one second at a time after `leadIn` sample frames of
// silence; each block goes to write. The sound lies where both streams' time
// stamps put it against the first picture, each sound stream by its own stamps
// where there are several: silence before a sound that starts
// after it, and the side files hold the pictures' span only, so that what
// starts before it or runs past its end is left out and named. The sound is
// what decodes: a length its file declares is an estimate (a program stream's,
// from its packets' stamps) or an edit's, which the decoded sound may fall short
// of. Where it ends before the pictures do, silence fills the rest of their
// span, and more than a frame's of it is named.
template <typename Write> HRESULT ForEachSecond(SideSource& source, IKQAudio* read, LONGLONG leadIn, Write write)
{
    const std::string named = "The sound of \"" + FailurePath(source.path) + "\" ";
    LONGLONG silence = leadIn + source.lead;
    if (source.pictureSpan > 0)
        silence = std::min(silence, source.pictureSpan);
    // Streams placed apart are named each by its own place, by its number in the file.
    const auto& leads = source.sound.leads;
    const bool apart = !source.offsets.empty() && std::any_of(source.offsets.begin(), source.offsets.end(),
                                                              [](LONGLONG offset) { return offset != 0; });
    const auto track = [&](std::size_t i) {
        return "Sound track " + std::to_string(source.sound.numbers[i]) + " of \"" + FailurePath(source.path) + "\" ";
    };
    for (std::size_t i = 0; i < (apart ? leads.size() : 1); ++i) {
        const std::string who = apart ? track(i) : named;
        const LONGLONG skip = apart ? std::max<LONGLONG>(-leads[i], 0) : source.skip;
        const LONGLONG lead = apart ? std::max<LONGLONG>(leads[i], 0) : source.lead;
        if (skip > 0)
            source.spanWords.push_back(who + "starts " + std::to_string(skip) +
                                       " sample frames before its first picture: they are left out of the side "
                                       "audio.");
        if (lead > source.frameSpan && source.pictureSpan > 0)
            source.spanWords.push_back(who + "starts " + std::to_string(lead) +
                                       " sample frames after its first picture: the side audio holds silence "
                                       "before it.");
    }
    if (HRESULT hr = WriteSilence(source, read, silence, write); FAILED(hr))
        return hr;
    LONGLONG end = source.length;
    if (source.pictureSpan > 0)
        end = std::min(end, source.skip + source.pictureSpan - silence);
    if (end < source.length && source.pictureSpan > 0) {
        const LONGLONG past = source.length - std::max(end, source.skip);
        source.spanWords.push_back(named + "runs " + std::to_string(past) +
                                   " sample frames past the end of its pictures: they are left out of the side audio.");
    }
    // The sound before the first picture is read and let go, so that its
    // decoder reads the stream from its start, as every reader places it.
    LONGLONG position = 0;
    ULONG request = source.format.nSamplesPerSec;
    while (position < end) {
        const LONGLONG stop = position < source.skip ? source.skip : end;
        ULONG count = static_cast<ULONG>(std::min<LONGLONG>(request, stop - position));
        const ULONG asked = count;
        HRESULT hr = ReadSideSamples(source, read, position, count);
        if (FAILED(hr)) {
            // The span whose read failed is named, as a picture's frame is.
            const std::string words = FailureWords(hr);
            ReportFailure("Reading sample frames " + std::to_string(position) + " to " +
                          std::to_string(position + asked - 1) + " of \"" + FailurePath(source.path) + "\" failed: " +
                          (words.empty() ? "they could not be decoded" : words) + " (" + FailureCode(hr) + ").");
            return hr;
        }
        if (count == 0 && position == 0) {
            // No sample at all is a sound its decoder cannot read, not one that ends early.
            ReportFailure("The sound of \"" + FailurePath(source.path) +
                          "\" decodes to no samples, though its file "
                          "declares " +
                          std::to_string(source.length) + ": there is no side audio to write.");
            return E_FAIL;
        }
        if (count == 0)
            break;
        hr = position < source.skip ? read->SetCount(0) : write();
        if (FAILED(hr))
            return hr;
        position += count;
        request = count;
    }
    const LONGLONG missing = source.pictureSpan - silence - std::max<LONGLONG>(position - source.skip, 0);
    const auto sayEnd = [&](const std::string& who, LONGLONG at, LONGLONG shortBy) {
        if (shortBy > source.frameSpan)
            source.spanWords.push_back(who + "ends at sample frame " + std::to_string(at) + ", " +
                                       std::to_string(shortBy) +
                                       " before the end of its pictures: the side audio holds silence there.");
    };
    if (source.parts.empty()) {
        sayEnd(named, position, missing);
    } else if (source.pictureSpan > 0) {
        // Of several streams each one's end is named by its number, as its start
        // is: one that ends early leaves silence in its channels though another runs on.
        for (std::size_t i = 0; i < source.parts.size(); ++i) {
            const LONGLONG held = std::max<LONGLONG>(source.offsets[i] + source.ends[i] - source.skip, 0);
            sayEnd(track(i), source.ends[i], source.pictureSpan - silence - held);
        }
    }
    if (missing <= 0)
        return S_OK;
    return WriteSilence(source, read, missing, write);
}

// Hands the words of what the side audio left out of the sound to the caller,
// or reports them.
void TellSpanWords(const SideSource& source, std::vector<std::string>* spanWords)
{
    if (spanWords) {
        *spanWords = source.spanWords;
        return;
    }
    for (const std::string& words : source.spanWords)
        ReportFailure(words);
}

// The words of the reads that left channels out, joined.
std::wstring JoinedWords(const std::vector<std::wstring>& words)
{
    std::wstring joined;
    for (const std::wstring& word : words)
        joined += (joined.empty() ? L"" : L"; ") + word;
    return joined;
}

} // namespace

HRESULT TranscodeAudioToWAV(const tagTranscodeInfo& info, const std::wstring& sourcePath, CPendingOutputs& outputs,
                            std::wstring* leftOut, std::wstring* channelsLeftOut, std::wstring* bytesLeftOut,
                            std::vector<std::string>* spanWords)
{
    if (info.audioChannelCount == 0)
        return E_UNEXPECTED;
    std::wstring path;
    if (HRESULT hr = WAVSidePath(RecordText(info.outputPath), path); FAILED(hr))
        return hr;
    SideSource source;
    if (HRESULT hr = OpenSideSource(sourcePath, info, source); FAILED(hr))
        return hr;
    if (leftOut)
        *leftOut = LeftOutSoundWords(source.sound, false);
    WAVEFORMATEXTENSIBLE format =
        SideWaveFormat(source.format.nChannels, source.format.nSamplesPerSec, SideSampleBits(source.format));
    // The folder is the run's own, made or taken when the run reserved the file.

    platform::ComPtr<IKQMediaFileParser> output;
    HRESULT hr = OpenSideOutput(path, outputs, format, output);
    platform::ComPtr<IKQHwAudioClip> clip;
    if (SUCCEEDED(hr))
        hr = output->QueryInterface(IID_IKQHwAudioClip, clip.put_void());
    platform::ComPtr<IKQAudio> read;
    platform::ComPtr<IKQAudio> write;
    if (SUCCEEDED(hr))
        hr = MakeSideBlocks(source, format.Format.nChannels, true, read, write);
    if (SUCCEEDED(hr))
        hr = ForEachSecond(source, read.get(), LeadInOf(source, info), [&]() {
            HRESULT step = write->ConvertFrom(read.get(), TRUE);
            if (SUCCEEDED(step) && write->GetCount() > 0) {
                step = clip->AppendClipAudio(write.get());
                read->SetCount(0);
            }
            return step;
        });
    if (channelsLeftOut)
        *channelsLeftOut = JoinedWords(source.channelsLeftOut);
    if (bytesLeftOut)
        *bytesLeftOut = JoinedWords(source.bytesLeftOut);
    TellSpanWords(source, spanWords);
    // Releasing the writer ends the file; closing tells a failure apart.
    if (output) {
        const HRESULT closed = output->Close();
        if (SUCCEEDED(hr))
            hr = closed;
    }
    return hr;
}

HRESULT TranscodeAudioToMXF(const tagTranscodeInfo& info, const std::wstring& sourcePath, IMobChainInfo* chain,
                            CPendingOutputs& outputs, std::wstring* leftOut, std::wstring* channelsLeftOut,
                            std::wstring* bytesLeftOut, std::vector<std::string>* spanWords)
{
    if (info.audioChannelCount == 0)
        return E_UNEXPECTED;
    if (!chain)
        return E_POINTER;
    SideSource source;
    if (HRESULT hr = OpenSideSource(sourcePath, info, source); FAILED(hr))
        return hr;
    if (leftOut)
        *leftOut = LeftOutSoundWords(source.sound, false);
    const DWORD channels = source.format.nChannels;
    // The channel map describes eight channels at most.
    if (channels > kMaxSideAudioChannels)
        return E_INVALIDARG;
    const DWORD rate = source.format.nSamplesPerSec;
    const WORD bits = SideSampleBits(source.format);
    WAVEFORMATEXTENSIBLE format = SideWaveFormat(1, rate, bits);
    TRASKEL::tagStreamRouteDesc map;
    map.count = 1;
    map.mask = 0;
    map.fieldCount = static_cast<LONG>(channels);
    map.reserved = 0;

    std::vector<platform::ComPtr<IKQMediaFileParser>> files(channels);
    const std::wstring outputPath = RecordText(info.outputPath);
    const std::int64_t start = KQTimeToFrameCount(info.startTC, rate);
    const LONGLONG leadIn = LeadInOf(source, info);
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < channels && SUCCEEDED(hr); ++i) {
        map.channels[i] = 1;
        hr = chain->AddAudioChannelsFromFormat(map, static_cast<int>(kestral::TrackFormatOfLayout(map.count, map.mask)),
                                               static_cast<double>(rate), bits, format.Format.nBlockAlign,
                                               static_cast<LONG>(format.Format.nAvgBytesPerSec), 1);
        if (SUCCEEDED(hr))
            hr = chain->SelectAudioChannel(map);
        std::wstring path;
        if (SUCCEEDED(hr))
            hr = MXFSidePath(outputPath, i, path);
        if (SUCCEEDED(hr))
            hr = OpenSideOutput(path, outputs, format, files[i]);
        platform::ComPtr<IKQHwAudioClip> clip;
        if (SUCCEEDED(hr))
            hr = files[i]->QueryInterface(IID_IKQHwAudioClip, clip.put_void());
        tagStreamRouteDesc route{};
        route.words[0] = static_cast<DWORD>(map.count);
        route.words[1] = static_cast<DWORD>(map.mask);
        route.words[2] = static_cast<DWORD>(map.fieldCount);
        for (int k = 0; k < 8; ++k)
            route.words[4 + k] = static_cast<DWORD>(map.channels[k]);
        if (SUCCEEDED(hr))
            hr = clip->SetClipRecord(route);
        platform::ComPtr<IMobChainChannelInfo> channel;
        if (SUCCEEDED(hr))
            hr = chain->GetSelectedAudioChannel(channel.put());
        if (SUCCEEDED(hr) && !channel)
            hr = E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            HJ::SourceRecord record;
            // Every track of the file gives the length its essence holds.
            record.length = SideLength(source, leadIn);
            record.sourceUMID = static_cast<tagHJUMID>(HJ::MobID(info.tapeID));
            record.name = L"AudioMN" + std::to_wstring(i);
            record.sourceStart = start;
            HJ::MobID file(HJ::MobID::kDefaultDataType);
            file.GenerateUnique();
            record.fileUMID = static_cast<tagHJUMID>(file);
            std::array<BYTE, HJ::kSourceRecordSize> bytes{};
            hr = HJ::WriteSourceRecord(record, bytes.data());
            if (SUCCEEDED(hr))
                hr = channel->AddFileRecord(bytes.data());
        }
        if (SUCCEEDED(hr))
            hr = clip->SetClipOwner(chain);
        map.channels[i] = 0;
    }

    platform::ComPtr<IKQAudio> read;
    platform::ComPtr<IKQAudio> write;
    if (SUCCEEDED(hr))
        hr = MakeSideBlocks(source, 1, false, read, write);
    if (SUCCEEDED(hr))
        hr = ForEachSecond(source, read.get(), leadIn, [&]() {
            for (DWORD j = 0; j < channels; ++j) {
                HRESULT step = write->ConvertChannelFrom(read.get(), TRUE, j);
                platform::ComPtr<IKQHwAudioClip> clip;
                if (SUCCEEDED(step) && write->GetCount() > 0) {
                    step = files[j]->QueryInterface(IID_IKQHwAudioClip, clip.put_void());
                    if (SUCCEEDED(step))
                        step = clip->AppendClipAudio(write.get());
                }
                if (FAILED(step))
                    return step;
            }
            read->SetCount(0);
            return S_OK;
        });
    if (channelsLeftOut)
        *channelsLeftOut = JoinedWords(source.channelsLeftOut);
    if (bytesLeftOut)
        *bytesLeftOut = JoinedWords(source.bytesLeftOut);
    TellSpanWords(source, spanWords);
    if (SUCCEEDED(hr)) {
        for (DWORD j = 0; j < channels; ++j) {
            map.channels[j] = 1;
            hr = chain->SelectAudioChannel(map);
            const HRESULT closed = files[j]->Close();
            // A file that did not close whole is no good output.
            if (SUCCEEDED(hr) && FAILED(closed))
                hr = closed;
            map.channels[j] = 0;
            if (FAILED(hr))
                break;
        }
    }
    return hr;
}

} // namespace Quaymark
