#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>
#include <quaymark/name_helpers.h>
#include <quaymark/source_info_reader.h>

#include "../model/parser_access.h"
#include "text_compare.h"
#include "value_domains.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/parser_interfaces.h>
#include <corbel/timecode_rate.h>

#include <harlen/frame_limits.h>
#include <kestral/com_registration.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/time_value.h>
#include <oskel/oskel.h>
#include <oskel/row_taker.h>
#include <platform/file.h>
#include <platform/registry.h>
#include <platform/sync.h>
#include <platform/text.h>
#include <tessel/sound_rate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {
namespace {

constexpr std::size_t kExtensionRoom = 256;
constexpr LONG kMetadataRoom = 128;
constexpr LONG kTapeNameRoom = 260;
constexpr int kChannelMasks = 8;

// Extension (with its dot, lower case) to parser class, for the whole process.
// Every header a scan reads looks its class up here, from several threads at
// once, so lookups share the lock and only a new extension takes it alone.
struct ParserClassCache {
    std::shared_mutex lock;
    std::map<std::wstring, GUID, std::less<>> classes;
    // The registry's generation the classes were read at: a parser registered or
    // taken out since, or another registry, makes them stale.
    std::uint64_t generation = 0;
};

ParserClassCache& parserClassCache()
{
    static ParserClassCache cache;
    return cache;
}

// The extension of the path's last component with its dot, as the path splitter
// gives it, cut to the platform's room for an extension, written into `out`
// (no allocation, as every scanned file asks); empty when the name has none.
std::wstring_view LowerCaseExtension(const wchar_t* path, wchar_t (&out)[kExtensionRoom])
{
    const std::wstring_view extension = ExtensionOfName(path).substr(0, kExtensionRoom - 1);
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const wchar_t c = extension[i];
        out[i] = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    return std::wstring_view(out, extension.size());
}

// The 52 metadata names asked of every parser that carries named metadata; the first
// five are kept, the others are asked only so that a failing parser fails the read.
const wchar_t* const kMetadataNames[] = {L"start_edge_timecode",
                                         L"gmt_date",
                                         L"gmt_time",
                                         L"stream_id",
                                         L"layer_name",
                                         L"brightness",
                                         L"camera_firmware_version",
                                         L"camera_id",
                                         L"clip_aspect_ratio",
                                         L"clip_aspect_ratio_denominator",
                                         L"clip_aspect_ratio_numerator",
                                         L"clip_id",
                                         L"contrast",
                                         L"digital_gain_blue",
                                         L"digital_gain_green",
                                         L"digital_gain_red",
                                         L"exposure_compensation",
                                         L"exposure_time",
                                         L"framerate",
                                         L"framerate_denominator",
                                         L"framerate_numerator",
                                         L"genlock_setting",
                                         L"image_height",
                                         L"image_width",
                                         L"iso",
                                         L"jamsync_setting",
                                         L"local_date",
                                         L"local_time",
                                         L"original_filename",
                                         L"pixel_aspect_ratio",
                                         L"reel_id",
                                         L"saturation",
                                         L"shutter_degrees",
                                         L"shutter_fractions",
                                         L"shutter_phase_offset",
                                         L"start_absolute_timecode",
                                         L"user_timecode_preference",
                                         L"user_curve_black_x",
                                         L"user_curve_black_y",
                                         L"user_curve_low_x",
                                         L"user_curve_low_y",
                                         L"user_curve_mid_x",
                                         L"user_curve_mid_y",
                                         L"user_curve_high_x",
                                         L"user_curve_high_y",
                                         L"user_curve_white_x",
                                         L"user_curve_white_y",
                                         L"white_balance_kelvin",
                                         L"white_balance_tint",
                                         L"samplerate",
                                         L"channel_mask",
                                         L"sample_size"};
static_assert(sizeof(kMetadataNames) / sizeof(kMetadataNames[0]) == 52);
constexpr std::size_t kKeptMetadata = 5;

// `samples` (when asked for) receives the stream's length in sample frames,
// `declared` (when asked for) the channels its file declares, of which the
// clip's sound takes eight at most.
HRESULT ReadAudio(IKQMediaFileParser* parser, CSourceFileInfo& info, WAVEFORMATEX& format, LONGLONG* samples = nullptr,
                  DWORD* declared = nullptr)
{
    ClipSound sound;
    if (HRESULT hr = GatherClipSound(parser, sound); FAILED(hr))
        return hr;
    // Sound that no decoder reads leaves a clip its pictures, and a file of sound
    // alone nothing to read.
    if (sound.streams.empty()) {
        info.m_wsSoundLeftOut = LeftOutSoundWords(sound);
        if (samples) {
            harlen::SayWhyRefused(L"it holds no sound its reader decodes: " + info.m_wsSoundLeftOut);
            return E_FAIL;
        }
        return S_OK;
    }
    // A rate the side-audio writers refuse would let the file join a clip whose
    // transcode then fails with no more than a code: it is left out here, with why,
    // whichever reader (a movie's, an AVI's) gave it.
    if (!HJ::IsSoundSampleRate(static_cast<double>(sound.format.nSamplesPerSec))) {
        harlen::SayWhyRefused(L"its sound's sample rate of " + harlen::GroupedDigits(sound.format.nSamplesPerSec) +
                              L" Hz is outside the 8,000 to 768,000 Hz that sound files hold");
        return E_FAIL;
    }
    const DWORD claimed = sound.format.nChannels + sound.channelsPastEight;
    if (!IsSoundChannelCount(claimed)) {
        harlen::SayWhyRefused(L"its sound's format claims " + harlen::GroupedDigits(claimed) +
                              L" channels, of the 1 to " + std::to_wstring(kMaxAudioChannels) +
                              L" a clip's sound holds");
        return E_FAIL;
    }
    if (samples) {
        if (FAILED(sound.lengthResult))
            return sound.lengthResult;
        *samples = sound.length;
    }
    if (declared)
        *declared = claimed;
    format = sound.format;
    info.m_wsSoundLeftOut = LeftOutSoundWords(sound);
    info.m_wsReadInPart = sound.readInPart;
    // The format lives only during this read, so the record keeps its own copy.
    info.SetAudioStreamFormat(static_cast<int>(KQ_AUDIO_STREAM_FORMAT_SIZE), &format);
    const int channels = format.nChannels;
    info.SetAudioChannelCount(channels);
    // The map has room for eight channel masks; further channels have no mask.
    const int mapped = channels < kChannelMasks ? channels : kChannelMasks;
    std::int32_t masks[kChannelMasks] = {};
    for (int i = 0; i < mapped; ++i)
        masks[i] = static_cast<std::int32_t>(1u << i);
    info.SetAudioChannelMap(mapped, 0, mapped, 0, masks[0], masks[1], masks[2], masks[3], masks[4], masks[5], masks[6],
                            masks[7]);
    return S_OK;
}

HRESULT ReadMetadata(IKQMetaDataParser* metadata, double rate, CSourceFileInfo& info)
{
    wchar_t kept[kKeptMetadata][kMetadataRoom] = {};
    wchar_t shared[kMetadataRoom] = {};
    for (std::size_t i = 0; i < std::size(kMetadataNames); ++i) {
        wchar_t* buffer = i < kKeptMetadata ? kept[i] : shared;
        const HRESULT hr = metadata->GetMetadataString(kMetadataNames[i], buffer, kMetadataRoom);
        if (hr == E_INVALIDARG)
            continue;
        if (FAILED(hr))
            return hr;
        buffer[kMetadataRoom - 1] = L'\0';
    }
    CKQTime start(CKQTime::Undefined);
    if (kept[0][0] != L'\0') {
        tagKQTIMEFORMAT format = static_cast<tagKQTIMEFORMAT>(0);
        KQGetTimeFormatFromSampleRate(&format, rate, 0, 1);
        tagKQTIME parsed = start;
        if (GetKQTimeFromString(parsed, format, kept[0]))
            start = parsed;
    }
    info.SetStartTime(start);
    info.m_wsStreamId = kept[3];
    info.SetEyeLetter(kept[4][0]);
    return S_OK;
}

// The scan's words for a start flagged drop frame at a rate that has none,
// which is read as its labels stand, non-drop.
std::wstring DropFrameSetAsideWords(double rate, long hours, long minutes, long seconds, long frames)
{
    // The rate as people write it: "23.976", "24".
    wchar_t text[32];
    std::swprintf(text, sizeof text / sizeof text[0], L"%.3f", rate);
    std::wstring rateText = text;
    while (rateText.back() == L'0')
        rateText.pop_back();
    if (rateText.back() == L'.')
        rateText.pop_back();
    wchar_t start[48];
    std::swprintf(start, sizeof start / sizeof start[0], L"%02ld:%02ld:%02ld:%02ld", hours, minutes, seconds, frames);
    return L"its timecode is flagged drop frame, which has no meaning at " + rateText +
           L" frames a second; it is read as " + start + L", non-drop";
}

void ReadSourceInformation(IKQParserSourceInfo* source, IUnknown* parser, double rate, CSourceFileInfo& info)
{
    info.SetHasMetadata(true);
    tagEDGECODE edgeCode{};
    if (SUCCEEDED(source->GetEdgeCode(&edgeCode))) {
        info.m_nStartKinds |= FILM_SRC | FILE_SRC;
        info.m_EdgeCode = edgeCode;
        info.SetFrameRate(rate);
    }
    LONG hours = 0, minutes = 0, seconds = 0, frames = 0;
    double timecodeRate = -1.0;
    BYTE drop = 0;
    if (FAILED(source->GetTimecode(&hours, &minutes, &seconds, &frames, &timecodeRate, &drop)))
        return;
    info.m_nStartKinds |= TAPE_SRC | FILE_SRC;
    // Drop frame counts only at 29.97 and 59.94 frames a second: a header that
    // flags it at another rate still counts its frames as they stand, and says
    // so in the scan's words.
    const double counted = timecodeRate > 0 ? timecodeRate : rate;
    if (drop != 0 && !RateHasDropFrame(counted)) {
        drop = 0;
        info.m_wsDropFrameSetAside = DropFrameSetAsideWords(counted, hours, minutes, seconds, frames);
    }
    info.SetStartTimecode(hours, minutes, seconds, frames, drop != 0);
    if (timecodeRate > 0)
        info.SetFrameRate(timecodeRate);
    wchar_t tapeName[kTapeNameRoom] = {};
    if (const HRESULT named = source->GetSourceName(kTapeNameRoom, tapeName); SUCCEEDED(named)) {
        tapeName[kTapeNameRoom - 1] = L'\0';
        info.SetTapeName(tapeName);
        info.m_bTapeNameCleaned = named == KQ_S_TEXT_CLEANED;
    }
    auto red = QueryFace<IKQRedParser>(parser, IID_IKQRedParser);
    if (!red)
        return;
    wchar_t names[4][kTapeNameRoom] = {};
    if (FAILED(red->GetClipStrings(kTapeNameRoom, names[0], kTapeNameRoom, names[1], kTapeNameRoom, names[2],
                                   kTapeNameRoom, names[3])))
        return;
    const int style = GetREDTapenameStyle();
    if (style < 0 || style > 3)
        return;
    names[style][kTapeNameRoom - 1] = L'\0';
    info.SetTapeName(names[style]);
}

// A movie or a sound file is a clip of its own, so its name is the file's whole
// base name: the pattern of numbered frames would give camera files such as
// C0001.MP4 and C0002.MP4 one name. A camera clip of several files (R3D) and
// numbered still frames keep the name their files share.
void SetNameOfFile(const wchar_t* path, bool clipOfItsOwn, CSourceFileInfo& info)
{
    int still = 0;
    KSFileIsStillImageExt(path, &still);
    info.SetNameFromPath(path, clipOfItsOwn && !still && !EqualIgnoringCase(ExtensionOfName(path), L".r3d"));
}

// The file's size in bytes, or 0 when it cannot be looked at.
std::uint64_t FileBytesOf(const wchar_t* path)
{
    std::string native;
    DWORD error = 0;
    struct stat info {};
    if (!platform::ToNativePath(path, native, error) || ::stat(native.c_str(), &info) != 0 || info.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Every frame or sample frame takes at least a byte of its file, unpacked at the
// greatest ratio of any compression the readers know, so a count past that is a
// damaged header's, refused as the readers refuse a frame its file cannot hold.
HRESULT CheckCountFitsFile(const wchar_t* path, LONGLONG count, const wchar_t* what)
{
    // A count any byte of file may hold needs no look at the file, as a still's one frame.
    if (count < static_cast<LONGLONG>(harlen::kMaxCompressionRatio))
        return S_OK;
    const std::uint64_t bytes = FileBytesOf(path);
    if (count <= 0 || static_cast<std::uint64_t>(count) / harlen::kMaxCompressionRatio < bytes)
        return S_OK;
    harlen::SayWhyRefused(L"its header claims " + harlen::GroupedDigits(static_cast<std::uint64_t>(count)) + L" " +
                          what + L" in a file of " + harlen::GroupedDigits(bytes) + L" bytes");
    return E_FAIL;
}

// A picture of each side 1 to the readers' ceiling, as every reader holds a frame
// it decodes; a reader that answers a size no frame has is refused here.
HRESULT CheckPictureSize(LONG width, LONG height)
{
    const HRESULT hr = width < 1 || height < 1
                           ? E_FAIL
                           : harlen::CheckClaimedFrame(static_cast<std::uint64_t>(width),
                                                       static_cast<std::uint64_t>(height), 0, 0, false);
    if (FAILED(hr) && hr != harlen::KQ_E_FRAME_TOO_LARGE)
        harlen::SayWhyRefused(harlen::PictureSizeClaim(width, height));
    return hr;
}

// The rate a sound file names for the timecode its start is counted in
// samples by, which its clip's start and preset follow; without one of an
// output preset's rates the clip counts at 24 frames a second, the rate of the
// preset a clip gets where its file names none, and the scan says so. A start
// the file says counts drop frame is marked so at 29.97 and 59.94, and counted
// non-drop, with the scan's words, at a rate that has none.
void ReadTimecodeRate(IKQMediaFileParser* parser, DWORD samplesPerSecond, const wchar_t* path, CSourceFileInfo& info)
{
    LONG numerator = 0;
    LONG denominator = 0;
    BYTE drop = 0;
    const auto stated = QueryFace<IKQTimecodeRate>(parser, IID_IKQTimecodeRate);
    const bool named = stated && stated->GetTimecodeRate(&numerator, &denominator, &drop) == S_OK &&
                       numerator > 0 && denominator > 0;
    if (named) {
        const LONG common = std::gcd(numerator, denominator);
        numerator /= common;
        denominator /= common;
    }
    static constexpr LONG kPresetRates[][2] = {{24000, 1001}, {24, 1}, {25, 1},    {30000, 1001},
                                               {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    const bool preset = named && std::any_of(std::begin(kPresetRates), std::end(kPresetRates), [&](const LONG* rate) {
        return rate[0] == numerator && rate[1] == denominator;
    });
    if (preset) {
        info.m_nTimecodeRateNumerator = numerator;
        info.m_nTimecodeRateDenominator = denominator;
        CSourceFileInfo::TimecodeInfo& start = info.m_Timecode;
        const double rate = static_cast<double>(numerator) / denominator;
        if (drop != 0 && RateHasDropFrame(rate)) {
            start.m_Flags |= CSourceFileInfo::TimecodeInfo::kDropFrame;
        } else if (drop != 0 && samplesPerSecond > 0) {
            // The start's labels at that rate, as the clip's start counts them: the
            // frame at or before the time reference's sample.
            const long long samples =
                ((static_cast<long long>(start.m_nHours) * 60 + start.m_nMinutes) * 60 + start.m_nSeconds) *
                    samplesPerSecond +
                start.m_nFrames;
            const long long frames = samples * numerator / (static_cast<long long>(denominator) * samplesPerSecond);
            const long long base = (numerator + denominator - 1) / denominator;
            const long long wholeSeconds = frames / base;
            info.m_wsDropFrameSetAside =
                DropFrameSetAsideWords(rate, static_cast<long>(wholeSeconds / 3600 % 24),
                                       static_cast<long>(wholeSeconds / 60 % 60), static_cast<long>(wholeSeconds % 60),
                                       static_cast<long>(frames % base));
        }
        return;
    }
    const std::wstring rate = std::to_wstring(numerator) + L"/" + std::to_wstring(denominator);
    // An MXF file's start is its package's timecode, which names its own rate: it has no time reference.
    if (EqualIgnoringCase(ExtensionOfName(path), L".mxf")) {
        info.m_wsTimecodeRateCounted =
            named ? L"its package's timecode counts at " + rate +
                        L" frames a second, at which no output preset runs: its start is counted at 24 frames a second"
                  : L"its package's timecode names no rate: its start is counted at 24 frames a second";
        return;
    }
    info.m_wsTimecodeRateCounted =
        named ? L"its iXML chunk names a timecode rate of " + rate +
                    L" frames a second, at which no output preset runs: its start is counted at 24 frames a second"
              : L"it names no rate for the timecode its time reference counts (as an iXML chunk's TIMECODE_RATE "
                L"does): its start is counted at 24 frames a second";
}

// The name of a sound file's coding that the side audio does not read, which
// reads samples a sample frame at a time: empty for PCM, floats of 32 bits,
// A-law and mu-law (an extensible format comes as its sub-format's tag).
std::wstring CodingNotRead(const WAVEFORMATEX& format)
{
    switch (format.wFormatTag) {
    case WAVE_FORMAT_IEEE_FLOAT: return format.wBitsPerSample == 64 ? L"64-bit floats" : std::wstring();
    case WAVE_FORMAT_PCM:
    case 6: // A-law
    case 7: // mu-law
    case WAVE_FORMAT_EXTENSIBLE: return std::wstring();
    case 2: return L"MS ADPCM";
    case 0x11: return L"IMA ADPCM";
    case 0x31: return L"GSM 6.10";
    case 0x50: return L"MPEG audio";
    case 0x55: return L"MPEG layer III";
    default: return L"format " + std::to_wstring(format.wFormatTag);
    }
}

// A sound file (WAV, BWF, AIFF) is a clip of its own: it counts its sample frames
// at the sample rate, so its length is exact, and has no picture. A Broadcast
// Wave file starts where its time reference puts it.
HRESULT ReadSoundOnly(IKQMediaFileParser* parser, const wchar_t* path, CSourceFileInfo& info)
{
    WAVEFORMATEX format{};
    LONGLONG samples = 0;
    DWORD declared = 0;
    if (HRESULT hr = ReadAudio(parser, info, format, &samples, &declared); FAILED(hr))
        return hr;
    if (!IsSideAudioChannelCount(declared)) {
        harlen::SayWhyRefused(L"its sound's format claims " + harlen::GroupedDigits(declared) +
                              L" channels, of the 1 to " + std::to_wstring(kMaxSideAudioChannels) +
                              L" a clip of sound alone holds");
        return E_FAIL;
    }
    // A coded sound is named by its coding, not taken for PCM whose fields disagree.
    if (const std::wstring coding = CodingNotRead(format); !coding.empty()) {
        harlen::SayWhyRefused(L"its coding, " + coding + L", is not read");
        return E_FAIL;
    }
    if (samples < 1) {
        // A file cut short says what it lacks.
        harlen::SayWhyRefused(info.m_wsReadInPart.empty()
                                  ? L"it holds no whole sample frame of the " +
                                        harlen::GroupedDigits(format.nBlockAlign) + L" bytes its header gives one"
                                  : L"it holds no whole sample frame: " + info.m_wsReadInPart);
        return E_FAIL;
    }
    // The clip's batch carries the depth of its samples, which the side audio
    // reads a sample frame at a time as the header gives it.
    if (std::wstring ignored; !CheckSoundSampleDepth(std::wstring(), format.wBitsPerSample, ignored)) {
        harlen::SayWhyRefused(L"its sound's format claims " + harlen::GroupedDigits(format.wBitsPerSample) +
                              L" bits a sample, not one of the depths up to " + std::to_wstring(kMaxReadBitDepth) +
                              L" bits that a clip's sound is read at");
        return E_FAIL;
    }
    if (format.nBlockAlign != SoundFrameBytes(format.nChannels, format.wBitsPerSample)) {
        harlen::SayWhyRefused(L"its sound's format claims sample frames of " +
                              harlen::GroupedDigits(format.nBlockAlign) + L" bytes, not the " +
                              harlen::GroupedDigits(SoundFrameBytes(format.nChannels, format.wBitsPerSample)) +
                              L" bytes of " + std::to_wstring(format.nChannels) +
                              (format.nChannels == 1 ? L" channel of " : L" channels of ") +
                              std::to_wstring(format.wBitsPerSample) + L" bits");
        return E_FAIL;
    }
    if (samples > INT32_MAX || format.nSamplesPerSec == 0)
        return E_FAIL;
    if (HRESULT hr = CheckCountFitsFile(path, samples, L"sample frames"); FAILED(hr))
        return hr;
    info.m_nFrameCount = static_cast<std::int32_t>(samples);
    info.m_nWidth = 0;
    info.m_nHeight = 0;
    info.m_nBitsPerComponent = format.wBitsPerSample;
    SetNameOfFile(path, true, info);
    info.m_nStartKinds = FILE_SRC;
    info.SetFrameRate(static_cast<double>(format.nSamplesPerSec));
    if (auto source = QueryFace<IKQParserSourceInfo>(parser, IID_IKQParserSourceInfo))
        ReadSourceInformation(source.get(), parser, static_cast<double>(format.nSamplesPerSec), info);
    if (info.m_nStartKinds & TAPE_SRC)
        ReadTimecodeRate(parser, format.nSamplesPerSec, path, info);
    return S_OK;
}

} // namespace

HRESULT FindParserForFile(const wchar_t* path, GUID* clsid)
{
    if (!path || !clsid)
        return E_POINTER;
    wchar_t room[kExtensionRoom];
    const std::wstring_view extension = LowerCaseExtension(path, room);
    if (extension.empty())
        return KQFindFileParser(path, clsid);
    // A scan's reader looks up one extension for file after file; the answer it
    // had last needs no trip to the shared table, whose lock every reader meets.
    const std::uint64_t generation = platform::RegistryGeneration();
    thread_local std::wstring s_lastExtension;
    thread_local GUID s_lastClass{};
    thread_local std::uint64_t s_lastGeneration = 0;
    if (!s_lastExtension.empty() && s_lastGeneration == generation && s_lastExtension == extension) {
        *clsid = s_lastClass;
        return S_OK;
    }
    const auto remember = [&](const GUID& found) {
        s_lastExtension.assign(extension);
        s_lastClass = found;
        s_lastGeneration = generation;
    };
    ParserClassCache& cache = parserClassCache();
    {
        std::shared_lock share(cache.lock);
        if (auto it = cache.classes.find(extension); cache.generation == generation && it != cache.classes.end()) {
            *clsid = it->second;
            remember(*clsid);
            return S_OK;
        }
    }
    // The lock is held through the registry lookup, so one extension is looked up once.
    std::lock_guard hold(cache.lock);
    if (cache.generation != generation) {
        cache.classes.clear();
        cache.generation = generation;
    }
    if (auto it = cache.classes.find(extension); it != cache.classes.end()) {
        *clsid = it->second;
        remember(*clsid);
        return S_OK;
    }
    const HRESULT hr = KQFindFileParser(path, clsid);
    if (SUCCEEDED(hr)) {
        cache.classes.emplace(extension, *clsid);
        remember(*clsid);
    }
    return hr;
}

namespace {

// Fails a file whose reader opened it but gave what no clip has, in these words
// unless the reader left its own.
HRESULT RefuseUnlessSaid(const wchar_t* why)
{
    const std::wstring said = harlen::TakeWhyRefused();
    harlen::SayWhyRefused(said.empty() ? std::wstring(why) : said);
    return E_FAIL;
}

HRESULT ReadInfoOfFile(const wchar_t* path, bool lookUpFirst, CSourceFileInfo& info)
{
    // No words or cause of an earlier failure on this thread are taken for this file's.
    harlen::TakeWhyRefused();
    SetLastError(0);
    platform::ComPtr<IKQMediaFileParser> parser;
    if (HRESULT hr = OpenParserForFile(path, kScannedFileReadMode, parser, nullptr, lookUpFirst); FAILED(hr))
        return hr;
    IKQMediaFileParser* opened = parser.get();
    RefreshR3DDecodeSettings(opened);
    info.m_bReaderHasNoClipSettings = !QueryFace<IKQParserFileSettings>(opened, IID_IKQParserFileSettings) &&
                                      !QueryFace<IKQRedParser>(opened, IID_IKQRedParser);

    BOOL hasPictures = FALSE;
    if (HRESULT hr = parser->HasStream(KQ_STREAM_IMAGE, &hasPictures); FAILED(hr))
        return hr;
    BOOL hasSound = FALSE;
    parser->HasStream(KQ_STREAM_AUDIO, &hasSound);
    if (!hasPictures)
        return hasSound ? ReadSoundOnly(parser.get(), path, info)
                        : RefuseUnlessSaid(L"it holds no picture or sound track its reader reads");
    if (hasSound) {
        WAVEFORMATEX sound{};
        if (HRESULT hr = ReadAudio(parser.get(), info, sound); FAILED(hr))
            return hr;
    }

    tagKQImageStreamFormat format{};
    format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    if (HRESULT hr = parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format); FAILED(hr))
        return hr;
    if (format.frames < 1)
        return RefuseUnlessSaid(L"its picture track holds no frame");
    if (HRESULT hr = CheckPictureSize(format.width, format.height); FAILED(hr))
        return hr;
    if (HRESULT hr = CheckCountFitsFile(path, format.frames, L"frames"); FAILED(hr))
        return hr;
    info.m_nFrameCount = format.frames;
    info.m_nWidth = format.width;
    info.m_nHeight = format.height;
    info.m_nFieldOrder = static_cast<std::int32_t>(format.writerValue);
    info.SetPixelAspectRatio(format.pixelAspect);
    // The record's components field is signed for the reader.
    const auto components = static_cast<std::int16_t>(format.components);
    if (components < 1)
        return RefuseUnlessSaid(L"its picture format gives no colour components");
    const int bits = static_cast<std::int16_t>(format.bitsPerPixel) / components;
    info.m_nBitsPerComponent = bits < 8 ? 8 : bits;
    SetNameOfFile(path, format.frames > 1, info);

    if (auto metadata = QueryFace<IKQMetaDataParser>(parser.get(), IID_IKQMetaDataParser))
        if (HRESULT hr = ReadMetadata(metadata.get(), format.frameRate, info); FAILED(hr))
            return hr;
    if (auto source = QueryFace<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo))
        ReadSourceInformation(source.get(), parser.get(), format.frameRate, info);
    if (info.m_nStartKinds == 0) {
        info.m_nStartKinds = FILE_SRC;
        info.SetFrameRate(format.frameRate);
    }
    return S_OK;
}

} // namespace

std::wstring WhyFileIsLeftOut(const wchar_t* path, HRESULT result)
{
    std::wstring why = harlen::TakeWhyRefused();
    if (!why.empty())
        return why;
    if (result == harlen::KQ_E_FRAME_TOO_LARGE)
        return L"its header claims a picture larger than 16384 x 16384 pixels or 32768 pixels a side";
    const auto causeOf = [](int error) { return platform::FromUtf8(std::strerror(error)); };
    if (const DWORD last = GetLastError(); last != 0)
        if (const char* words = SystemMessageOf(HRESULT_FROM_WIN32(last)))
            return L"it cannot be read: " + platform::FromUtf8(words);
    if (const char* words = SystemMessageOf(result))
        return L"it cannot be read: " + platform::FromUtf8(words);
    // The reader said no more than that it failed: the file's own look says what it can.
    std::string native;
    DWORD error = 0;
    if (!path || !platform::ToNativePath(path, native, error))
        return L"its path cannot be opened";
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return L"it cannot be read: " + causeOf(errno);
    struct stat status {};
    std::uint8_t first = 0;
    const int looked = ::fstat(fd, &status) != 0 ? errno : 0;
    const ssize_t got = looked == 0 && status.st_size > 0 ? ::read(fd, &first, 1) : 0;
    const int readError = got < 0 ? errno : 0;
    ::close(fd);
    if (looked != 0)
        return L"it cannot be read: " + causeOf(looked);
    if (readError != 0)
        return L"it cannot be read: " + causeOf(readError);
    if (status.st_size == 0)
        return L"it is empty";
    std::wstring type(ExtensionOfName(path));
    if (!type.empty() && type.front() == L'.')
        type.erase(0, 1);
    return L"its " + platform::ToUpper(type) +
           L" reader cannot read it: it is damaged, or of a kind the reader "
           L"does not read (" +
           harlen::GroupedDigits(static_cast<std::uint64_t>(status.st_size)) + L" bytes)";
}

namespace {

// The rows of a still the scan decodes, where its reader makes them a band at a time.
constexpr LONG kScanBandRows = 16;

// What the row taker answers once it has its band: the reader stops there,
// its picture's claims held to the rows the band decoded.
constexpr HRESULT kBandTaken = MAKE_HRESULT(1, FACILITY_ITF, 0x0BA5);

// Takes the first band of rows a still's reader hands on, holding none of them,
// and stops the reader there: the rest of the picture is the run's to decode,
// which shows rows that do not decode black, named.
class FirstBandRows final : public qbILRowTaker {
public:
    bool Begin(const GUID&, LONG, LONG) override { return true; }
    HRESULT Take(IUnknown*, const qbILBox&, LONG) override { return kBandTaken; }
};

} // namespace

HRESULT DecodeFirstStillPicture(const wchar_t* path, bool knownStill)
{
    if (!path)
        return E_POINTER;
    harlen::TakeWhyRefused();
    SetLastError(0);
    platform::ComPtr<IKQMediaFileParser> parser;
    if (HRESULT hr = OpenParserForFile(path, kScannedFileReadMode, parser, nullptr, false); FAILED(hr))
        return hr;
    // A still is a file of one picture and no sound; a movie's frames are its decoder's to find.
    if (!knownStill) {
        BOOL hasSound = FALSE;
        parser->HasStream(KQ_STREAM_AUDIO, &hasSound);
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        if (hasSound || FAILED(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format)) || format.frames != 1)
            return S_OK;
    }
    // A still's parser is its picture's stream: asked for it as a stream, a
    // parser of the image library would read the header it was just listed by again.
    platform::ComPtr<IKQImageStreamParser> stream;
    if (knownStill)
        stream = QueryFace<IKQImageStreamParser>(parser.get(), IID_IKQImageStreamParser);
    if (!stream) {
        if (HRESULT hr = GetSingleImageStream(parser.get(), stream); FAILED(hr))
            return knownStill ? S_OK : hr;
    }
    platform::ComPtr<IKQImage> image;
    if (HRESULT hr = qbILCreateImage(IID_IKQImage, image.put_void()); FAILED(hr) || !image)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // The 8-bit pairs a transcode scales a still into, which every reader's band road takes.
    FirstBandRows rows;
    if (HRESULT hr = image->SetFormat(MFIF_CbYCrY_16); FAILED(hr))
        return hr;
    qbILSetRowTaker(image.get(), &rows);
    qbILSetMostBandRows(image.get(), kScanBandRows);
    const HRESULT hr = stream->ReadImage(image.get(), 0);
    qbILSetRowTaker(image.get(), nullptr);
    if (hr == kBandTaken) {
        // A reader stopped by its taker leaves no words of its own.
        harlen::TakeWhyRefused();
        return S_OK;
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ReadSourceFileInfo(const wchar_t* path, CSourceFileInfo& info)
{
    return ReadInfoOfFile(path, true, info);
}

HRESULT ReadListedFileInfo(const wchar_t* path, CSourceFileInfo& info)
{
    return ReadInfoOfFile(path, false, info);
}

} // namespace Quaymark
