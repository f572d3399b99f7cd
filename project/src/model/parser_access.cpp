#include "parser_access.h"

#include "model/opatom_set.h"

#include <corbel/file_parsers.h>
#include <quaymark/failure_report.h>
#include <quaymark/name_helpers.h>
#include <quaymark/source_info_reader.h>

#include <corbel/generic_objects.h>
#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>
#include <harlen/qt_decoder_failure.h>
#include <platform/file.h>

#include <platform/text.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace Quaymark {

const GUID kMXFParserClass = CLSID_KQMXFFileParser;
const GUID kMovieParserClass = CLSID_KQMPEGFileParser;

namespace {

// Whether an opened parser offers a picture track whose format counts no frame.
bool CountsNoPicture(IKQMediaFileParser* parser)
{
    BOOL pictures = FALSE;
    if (FAILED(parser->HasStream(KQ_STREAM_IMAGE, &pictures)) || !pictures)
        return false;
    tagKQImageStreamFormat format{};
    format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    return SUCCEEDED(parser->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format)) && format.frames < 1;
}

HRESULT OpenParserOfFileAlone(const wchar_t* path, ULONG mode, platform::ComPtr<IKQMediaFileParser>& parser,
                              GUID* parserClass, bool fileMustExist)
{
    if (!path || (fileMustExist && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES))
        return E_FAIL;
    GUID clsid{};
    if (HRESULT hr = FindParserForFile(path, &clsid); FAILED(hr))
        return hr;
    platform::ComPtr<IKQMediaFileParser> made;
    if (HRESULT hr = KQCoCreateInstance(clsid, IID_IKQMediaFileParser, made.put_void()); FAILED(hr))
        return hr;
    if (!made)
        return E_FAIL;
    // An MXF file its own parser cannot read is read by the movie reader.
    const auto readAsMovie = [&]() {
        platform::ComPtr<IKQMediaFileParser> movie;
        if (FAILED(KQCoCreateInstance(kMovieParserClass, IID_IKQMediaFileParser, movie.put_void())) || !movie ||
            FAILED(movie->OpenFile(path, mode)))
            return false;
        made = std::move(movie);
        clsid = kMovieParserClass;
        return true;
    };
    const bool reading = clsid == kMXFParserClass && !(mode & KQ_OPEN_WRITE);
    if (HRESULT hr = made->OpenFile(path, mode); FAILED(hr)) {
        if (!reading || !readAsMovie())
            return hr;
    } else if (reading && CountsNoPicture(made.get())) {
        // A descriptor may give no duration (FFmpeg's DV files give none): the
        // movie reader counts the frames the element holds.
        const platform::ComPtr<IKQMediaFileParser> own = made;
        if (readAsMovie())
            own->Close();
    }
    parser = std::move(made);
    if (parserClass)
        *parserClass = clsid;
    return S_OK;
}

} // namespace

HRESULT OpenParserForFile(const wchar_t* path, ULONG mode, platform::ComPtr<IKQMediaFileParser>& parser,
                          GUID* parserClass, bool fileMustExist)
{
    GUID leadClass{};
    if (HRESULT hr = OpenParserOfFileAlone(path, mode, parser, &leadClass, fileMustExist); FAILED(hr))
        return hr;
    if (parserClass)
        *parserClass = leadClass;
    // An OP-Atom file is read with its package: the file a scan lists as the
    // clip takes the sound of the others, and each offers the package's timecode rate.
    OpAtomPackage package;
    if ((mode & KQ_OPEN_WRITE) || !ReadOpAtomPackage(path, package))
        return S_OK;
    std::vector<platform::ComPtr<IKQMediaFileParser>> others;
    const std::vector<std::wstring> set = OpAtomSetOf(path);
    // The editing system's own picture file is read with its "_audio" file by its own parser.
    const std::wstring lead = path;
    const std::wstring ownSound = leadClass == kMXFParserClass && lead.size() > 4
                                      ? lead.substr(0, lead.size() - 4) + L"_audio.mxf"
                                      : std::wstring();
    if (!set.empty() && set.front() == path)
        for (std::size_t i = 1; i < set.size(); ++i) {
            if (set[i] == ownSound)
                continue;
            OpAtomPackage member;
            platform::ComPtr<IKQMediaFileParser> other;
            BOOL sound = FALSE;
            // A second picture file of the package is named by the scan, which leaves it out.
            if (ReadOpAtomPackage(set[i], member) && !member.picture &&
                SUCCEEDED(OpenParserOfFileAlone(set[i].c_str(), mode, other, nullptr, true)) &&
                SUCCEEDED(other->HasStream(KQ_STREAM_AUDIO, &sound)) && sound > 0)
                others.push_back(std::move(other));
        }
    if (auto made = MakeOpAtomSetParser(parser, std::move(others), package))
        parser = std::move(made);
    return S_OK;
}

HRESULT FindReadingParserClass(const wchar_t* path, GUID* clsid)
{
    if (HRESULT hr = FindParserForFile(path, clsid); FAILED(hr) || *clsid != kMXFParserClass)
        return hr;
    static std::mutex lock;
    static std::map<std::wstring, GUID> classes;
    {
        std::lock_guard hold(lock);
        if (const auto it = classes.find(path); it != classes.end()) {
            *clsid = it->second;
            return S_OK;
        }
    }
    platform::ComPtr<IKQMediaFileParser> parser;
    GUID reading{};
    if (FAILED(OpenParserForFile(path, kScannedFileReadMode, parser, &reading)))
        return S_OK;
    parser->Close();
    std::lock_guard hold(lock);
    classes.emplace(path, reading);
    *clsid = reading;
    return S_OK;
}

namespace {

// The frames of the stream's file as its format gives them, or -1 when it does not say.
LONG StreamFrameCount(IKQImageStreamParser* stream)
{
    platform::ComPtr<IKQMediaFileParser> file;
    if (!stream || FAILED(stream->QueryInterface(IID_IKQMediaFileParser, file.put_void())) || !file)
        return -1;
    // The reader's words for the read that failed outlast the question.
    const std::wstring words = harlen::TakeWhyRefused();
    tagKQImageStreamFormat format{};
    format.size = sizeof format;
    const LONG frames = SUCCEEDED(file->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format)) ? format.frames : -1;
    harlen::TakeWhyRefused();
    if (!words.empty())
        harlen::SayWhyRefused(words);
    return frames;
}

} // namespace

std::string FrameReadFailureWords(const std::wstring& path, int frame, const char* step, HRESULT hr,
                                  IKQImageStreamParser* stream, bool* readersOwn)
{
    bool own = false;
    std::string why;
    LONG frames = -1;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        why = "the file is missing or cannot be reached";
    } else if (hr == E_INVALIDARG && (frames = StreamFrameCount(stream)) >= 0 && frame >= frames) {
        // A batch that asks for more frames than the movie holds.
        why = "it is past the end of the movie, which has " + std::to_string(frames) + " frames";
    } else if (const std::string words = FailureWords(hr); !words.empty()) {
        // The storage's own failure (a failing disk, a lost mount) in the system's words,
        // or how the movie decoder program ended.
        why = words;
    } else if (const std::wstring readerWords = harlen::TakeWhyRefused(); !readerWords.empty()) {
        // The reader's own words for what it found wrong, as the scan gives them.
        why = platform::ToUtf8(readerWords);
        own = true;
    } else {
        why = std::string("it could not be ") + step;
        own = true;
    }
    if (readersOwn)
        *readersOwn = own;
    return why;
}

void ReportFrameReadFailureWords(const std::wstring& path, int frame, const std::string& why, HRESULT hr)
{
    ReportFailure("Reading frame " + std::to_string(frame) + " of \"" + FailurePath(path) + "\" failed: " + why + " (" +
                  FailureCode(hr) + ").");
}

void ReportFrameReadFailure(const std::wstring& path, int frame, const char* step, HRESULT hr,
                            IKQImageStreamParser* stream)
{
    ReportFrameReadFailureWords(path, frame, FrameReadFailureWords(path, frame, step, hr, stream, nullptr), hr);
}

HRESULT GetSingleImageStream(IKQMediaFileParser* parser, platform::ComPtr<IKQImageStreamParser>& stream)
{
    // The presence answer may be a count (a layered still offers its selected
    // picture first, then each layer); the clip reads stream 0 in every case.
    BOOL count = 0;
    if (HRESULT hr = parser->HasStream(KQ_STREAM_IMAGE, &count); FAILED(hr))
        return hr;
    if (count < 1)
        return E_FAIL;
    platform::ComPtr<IKQImageStreamParser> made;
    if (HRESULT hr = parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, made.put_void()); FAILED(hr))
        return hr;
    if (!made)
        return E_FAIL;
    stream = std::move(made);
    return S_OK;
}

namespace {

constexpr DWORD kMaxJoinedChannels = 8;

} // namespace

HRESULT GatherClipSound(IKQMediaFileParser* parser, ClipSound& sound)
{
    sound = ClipSound{};
    BOOL count = 0;
    if (HRESULT hr = parser->HasStream(KQ_STREAM_AUDIO, &count); FAILED(hr))
        return hr;
    if (count < 1)
        return E_FAIL;
    DWORD channels = 0;
    const auto placement = QueryFace<IKQSoundPlacement>(parser, IID_IKQSoundPlacement);
    for (ULONG index = 0; index < static_cast<ULONG>(count); ++index) {
        WAVEFORMATEX format{};
        tagKQAudioStreamFormat record{KQ_AUDIO_STREAM_FORMAT_SIZE, &format};
        // A stream no decoder reads is left out in its reader's words; the first
        // stream taken gives the clip its rate.
        if (HRESULT hr = parser->GetStreamFormat(KQ_STREAM_AUDIO, index, &record); hr == harlen::KQ_E_SOUND_NOT_DECODED) {
            sound.notDecoded.emplace_back(index + 1, harlen::TakeWhyRefused());
            continue;
        } else if (FAILED(hr)) {
            return hr;
        }
        const bool first = sound.streams.empty();
        // A stream at another rate cannot share the clip's sample frames, and the
        // channels joined from several streams are the eight a sound block holds at
        // most: a first stream of more gives its first eight.
        if (!first && format.nChannels == 0)
            continue;
        if (!first && format.nSamplesPerSec != sound.format.nSamplesPerSec) {
            sound.leftOut.emplace_back(index + 1, ClipSound::LeftOut::kOtherRate);
            continue;
        }
        if (!first && channels + format.nChannels > kMaxJoinedChannels) {
            sound.leftOut.emplace_back(index + 1, ClipSound::LeftOut::kPastEightChannels);
            continue;
        }
        platform::ComPtr<IKQAudioStreamParser> stream;
        if (HRESULT hr = parser->GetStreamParser(KQ_STREAM_AUDIO, index, IID_IKQAudioStreamParser, stream.put_void());
            FAILED(hr))
            return hr;
        if (!stream)
            return E_NOINTERFACE;
        // Only a reader of the samples needs their length: a scan takes the format alone.
        LONGLONG length = 0;
        const HRESULT measured = stream->GetLength(&length);
        // The words go with the sound, so that no later failure on this thread takes them for its own.
        if (measured == KQ_S_BYTES_LEFT_OUT)
            if (const std::wstring words = harlen::TakeWhyRefused(); !words.empty())
                sound.readInPart += (sound.readInPart.empty() ? L"" : L"; ") + words;
        const WORD taken = static_cast<WORD>(std::min<DWORD>(format.nChannels, kMaxJoinedChannels));
        if (first) {
            sound.lengthResult = measured;
            sound.length = SUCCEEDED(measured) ? length : 0;
            sound.channelsPastEight = format.nChannels - taken;
            sound.format = format;
            if (taken != format.nChannels) {
                const DWORD frameBytes = taken * ((format.wBitsPerSample + 7u) / 8u);
                sound.format.nChannels = taken;
                sound.format.nBlockAlign = static_cast<WORD>(frameBytes);
                sound.format.nAvgBytesPerSec = frameBytes * format.nSamplesPerSec;
            }
        } else {
            if (FAILED(measured))
                length = sound.length;
            sound.format.wBitsPerSample = std::max(sound.format.wBitsPerSample, format.wBitsPerSample);
        }
        LONGLONG lead = 0;
        if (placement && FAILED(placement->GetSoundLead(index, &lead)))
            lead = 0;
        channels += taken;
        sound.channels.push_back(taken);
        sound.lengths.push_back(length);
        sound.leads.push_back(lead);
        sound.numbers.push_back(index + 1);
        sound.streams.push_back(std::move(stream));
    }
    if (sound.streams.size() <= 1)
        return S_OK;
    if (channels > 0xFFFF)
        return E_INVALIDARG;
    sound.format.nChannels = static_cast<WORD>(channels);
    const DWORD frameBytes = channels * ((sound.format.wBitsPerSample + 7u) / 8u);
    if (frameBytes > 0xFFFF)
        return E_INVALIDARG;
    sound.format.nBlockAlign = static_cast<WORD>(frameBytes);
    sound.format.nAvgBytesPerSec = frameBytes * sound.format.nSamplesPerSec;
    return S_OK;
}

std::wstring LeftOutChannelWords(const ClipSound& sound)
{
    const DWORD past = sound.channelsPastEight;
    if (past == 0)
        return {};
    const std::wstring first = std::to_wstring(kMaxJoinedChannels + 1);
    const std::wstring last = std::to_wstring(kMaxJoinedChannels + past);
    return (past == 1   ? L"channel " + first + L" of sound track 1 is"
            : past == 2 ? L"channels " + first + L" and " + last + L" of sound track 1 are"
                        : L"channels " + first + L" to " + last + L" of sound track 1 are") +
           std::wstring(L" left out, as a clip's sound holds eight channels at most");
}

std::wstring LeftOutSoundWords(const ClipSound& sound, bool channels)
{
    std::wstring words = channels ? LeftOutChannelWords(sound) : std::wstring();
    for (const ClipSound::LeftOut why : {ClipSound::LeftOut::kPastEightChannels, ClipSound::LeftOut::kOtherRate}) {
        std::vector<ULONG> numbers;
        for (const auto& [number, reason] : sound.leftOut)
            if (reason == why)
                numbers.push_back(number);
        if (numbers.empty())
            continue;
        std::wstring list;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            list += (i == 0 ? L"" : i + 1 == numbers.size() ? L" and " : L", ") + std::to_wstring(numbers[i]);
        words +=
            (words.empty() ? L"" : L"; ") + std::wstring(numbers.size() == 1 ? L"sound track " : L"sound tracks ") +
            list + (numbers.size() == 1 ? L" is" : L" are") + L" left out, as " +
            (why == ClipSound::LeftOut::kPastEightChannels ? L"a clip's sound holds eight channels at most"
                                                           : L"a clip's sound takes the first track's rate of " +
                                                                 std::to_wstring(sound.format.nSamplesPerSec) + L" Hz");
    }
    for (const auto& [number, why] : sound.notDecoded)
        words += (words.empty() ? L"" : L"; ") + std::wstring(L"sound track ") + std::to_wstring(number) +
                 L" is left out, as " + why;
    return words;
}

bool LoadRedSideFile(IKQParserFileSettings* settings, const std::wstring& clipPath)
{
    if (SUCCEEDED(settings->LoadSettingsFile(GetRMDFilePath(clipPath).c_str())))
        return true;
    return SUCCEEDED(settings->LoadSettingsFile(GetRSXFilePath(clipPath).c_str()));
}

void ReleaseStreamAndParser(IKQImageStreamParser*& stream, IKQMediaFileParser*& parser)
{
    if (stream) {
        stream->Release();
        stream = nullptr;
    }
    if (parser) {
        parser->Release();
        parser = nullptr;
    }
}

void RefreshR3DDecodeSettings(IKQMediaFileParser*& parser)
{
    auto red = QueryFace<IKQRedParser>(parser, IID_IKQRedParser);
    if (!red)
        return;
    red->ResetDecodeSettings();
    red->ApplyDecodeSettings();
    RedDecodeSettingsRecord settings;
    auto* record = reinterpret_cast<tagKQRedDecodeSettings*>(settings.data());
    if (FAILED(red->GetDecodeSettings(record)))
        return;
    settings.SetInt(kRedWrittenFlagOffset, 1);
    red->SetDecodeSettings(record);
}

} // namespace Quaymark
