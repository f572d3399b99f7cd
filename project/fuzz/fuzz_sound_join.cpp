// Joins the sound streams of one file into a clip's channels, as the scan and
// the side audio do, over a parser whose answers the input describes: how many
// sound streams it has, and for each its channels, rate, sample size, length
// and which of its calls fail. A camera writes one mono track per channel, a
// movie may carry tracks at other rates or more channels than a clip holds.
//
// The input: byte 0 the stream count the parser answers (signed), byte 1 bit 0
// the count's call fails; then 8 bytes per stream:
//   0-1  channels (little-endian), 2 rate (an index into kRates), 3 bits per sample,
//   4-6  length in sample frames (little-endian, 24 bits; 0xFFFFFF for -1),
//   7    bit 0 its format call fails, bit 1 its stream call fails, bit 2 the
//        stream call answers no stream, bit 3 its length call fails.
// A stream the input does not describe fails its format call.
//
// Beside the sanitizers it checks what the join promises: the clip's channels
// are those of the streams it takes, in order, eight at most (the first
// stream's first eight when it has more), all at the first stream's rate; and
// a stream is left out only for its rate, for having no channels, or for
// channels past the eighth.
#include "model/parser_access.h"

#include <corbel/parser_interfaces.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kHeadBytes = 2;
constexpr std::size_t kStreamBytes = 8;
constexpr DWORD kMostJoined = 8;

const DWORD kRates[] = {48000, 44100, 96000,  8000,   0,     1,     768000, 0xFFFFFFFFu,
                        32000, 22050, 192000, 384000, 16000, 11025, 88200,  769000};

struct StreamAnswers {
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    LONGLONG length = 0;
    bool formatFails = true;
    bool streamFails = false;
    bool noStream = false;
    bool lengthFails = false;
};

[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "sound join fault: %s\n", what);
    std::abort();
}

class FakeStream final : public IKQAudioStreamParser {
public:
    explicit FakeStream(const StreamAnswers& answers) : m_answers(answers) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQAudioStreamParser)
            return E_NOINTERFACE;
        *out = static_cast<IKQAudioStreamParser*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    STDMETHODIMP GetFormat(void*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetLength(LONGLONG* frames) override
    {
        if (!frames)
            return E_POINTER;
        if (m_answers.lengthFails)
            return E_FAIL;
        *frames = m_answers.length;
        return S_OK;
    }
    STDMETHODIMP ReadSamples(IKQAudio*, LONGLONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP WriteSamples(IKQAudio*, LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*) override { return E_NOTIMPL; }

    StreamAnswers m_answers;

private:
    ~FakeStream() = default;
    std::atomic<ULONG> m_references{1};
};

class FakeParser final : public IKQMediaFileParser {
public:
    FakeParser(BOOL count, bool countFails, std::vector<StreamAnswers> streams)
        : m_count(count), m_countFails(countFails), m_streams(std::move(streams))
    {
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQMediaFileParser)
            return E_NOINTERFACE;
        *out = static_cast<IKQMediaFileParser*>(this);
        return S_OK;
    }
    // Lives on the harness's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP Open(LPCWSTR, ULONG, ULONG) override { return S_OK; }
    STDMETHODIMP OpenFileList(IKQFileList*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFile(LPCWSTR, ULONG) override { return S_OK; }
    STDMETHODIMP Close() override { return S_OK; }
    STDMETHODIMP CanOpen(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override
    {
        if (!present)
            return E_POINTER;
        if (m_countFails)
            return E_FAIL;
        *present = type == KQ_STREAM_AUDIO ? m_count : 0;
        return S_OK;
    }
    STDMETHODIMP SetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override
    {
        const StreamAnswers* answers = Answers(type, index);
        if (!answers || answers->formatFails)
            return E_FAIL;
        auto* record = static_cast<tagKQAudioStreamFormat*>(format);
        if (!record || !record->format || record->size != KQ_AUDIO_STREAM_FORMAT_SIZE)
            Fault("the format was asked without a record");
        WAVEFORMATEX& out = *record->format;
        out.wFormatTag = WAVE_FORMAT_PCM;
        out.nChannels = answers->channels;
        out.nSamplesPerSec = answers->rate;
        out.wBitsPerSample = answers->bits;
        out.nBlockAlign = static_cast<WORD>(answers->channels * ((answers->bits + 7u) / 8u));
        out.nAvgBytesPerSec = out.nBlockAlign * answers->rate;
        out.cbSize = 0;
        return S_OK;
    }
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        const StreamAnswers* answers = Answers(type, index);
        if (!answers || answers->streamFails)
            return E_FAIL;
        if (answers->noStream)
            return S_OK;
        auto* stream = new FakeStream(*answers);
        const HRESULT hr = stream->QueryInterface(riid, out);
        stream->Release();
        return hr;
    }
    STDMETHODIMP GetCapabilities(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EditSettings(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSettings(const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetCompressionName(LPWSTR, LONG) override { return E_NOTIMPL; }

    const std::vector<StreamAnswers>& Streams() const { return m_streams; }
    BOOL Count() const { return m_count; }

private:
    const StreamAnswers* Answers(ULONG type, ULONG index) const
    {
        if (type != KQ_STREAM_AUDIO || m_countFails || m_count < 1 || index >= static_cast<ULONG>(m_count) ||
            index >= m_streams.size())
            return nullptr;
        return &m_streams[index];
    }

    BOOL m_count;
    bool m_countFails;
    std::vector<StreamAnswers> m_streams;
};

// The join's promises for a parser whose streams the harness knows.
void Check(const FakeParser& parser, const Quaymark::ClipSound& sound)
{
    const std::size_t taken = sound.streams.size();
    if (taken == 0 || sound.channels.size() != taken || sound.lengths.size() != taken)
        Fault("the join's lists disagree");
    const std::vector<StreamAnswers>& streams = parser.Streams();
    const StreamAnswers& first = streams.front();
    if (sound.format.nSamplesPerSec != first.rate)
        Fault("the clip's rate is not the first stream's");
    if (SUCCEEDED(sound.lengthResult) != !first.lengthFails || (!first.lengthFails && sound.length != first.length))
        Fault("the clip's length is not the first stream's");
    // The streams taken, found again by their answers in stream order.
    std::size_t next = 0;
    DWORD channels = 0;
    const std::size_t offered = std::min<std::size_t>(static_cast<std::size_t>(parser.Count()), streams.size());
    for (std::size_t index = 0; index < offered; ++index) {
        const StreamAnswers& stream = streams[index];
        const bool takes = index == 0 || (stream.channels > 0 && stream.rate == first.rate &&
                                          channels + stream.channels <= kMostJoined);
        if (!takes)
            continue;
        const DWORD its = index == 0 ? std::min<DWORD>(stream.channels, kMostJoined) : stream.channels;
        if (next >= taken || sound.channels[next] != its)
            Fault("a stream the join should take is left out, or another taken in its place");
        const FakeStream* held = static_cast<const FakeStream*>(sound.streams[next].get());
        if (held->m_answers.channels != stream.channels || held->m_answers.rate != stream.rate)
            Fault("the join holds another stream than the one it counts");
        channels += its;
        ++next;
    }
    if (sound.channelsPastEight != DWORD{first.channels} - sound.channels.front())
        Fault("the first stream's channels past the eighth are not counted");
    if (next != taken)
        Fault("the join took a stream it should leave out");
    if (taken == 1) {
        if (sound.format.nChannels != std::min<DWORD>(first.channels, kMostJoined))
            Fault("one stream's channels are not its own first eight");
        return;
    }
    if (sound.format.nChannels != channels || channels > kMostJoined)
        Fault("the clip's channels are not the sum of the streams taken");
    const DWORD frameBytes = channels * ((sound.format.wBitsPerSample + 7u) / 8u);
    if (sound.format.nBlockAlign != frameBytes ||
        sound.format.nAvgBytesPerSec != frameBytes * sound.format.nSamplesPerSec)
        Fault("the clip's frame size does not follow its channels and sample size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeadBytes)
        return 0;
    std::vector<StreamAnswers> streams;
    for (std::size_t at = kHeadBytes; at + kStreamBytes <= size; at += kStreamBytes) {
        const std::uint8_t* s = data + at;
        StreamAnswers answers;
        answers.channels = static_cast<WORD>(s[0] | s[1] << 8);
        answers.rate = kRates[s[2] & 15];
        answers.bits = s[3];
        const std::uint32_t length = std::uint32_t(s[4]) | std::uint32_t(s[5]) << 8 | std::uint32_t(s[6]) << 16;
        answers.length = length == 0xFFFFFF ? -1 : static_cast<LONGLONG>(length);
        answers.formatFails = (s[7] & 1) != 0;
        answers.streamFails = (s[7] & 2) != 0;
        answers.noStream = (s[7] & 4) != 0;
        answers.lengthFails = (s[7] & 8) != 0;
        streams.push_back(answers);
    }
    const BOOL count = static_cast<std::int8_t>(data[0]);
    const bool countFails = (data[1] & 1) != 0;
    FakeParser parser(count, countFails, streams);
    Quaymark::ClipSound sound;
    const HRESULT hr = Quaymark::GatherClipSound(&parser, sound);
    if (FAILED(hr))
        return 0;
    // Every stream the parser counts was asked; one the harness does not describe fails.
    if (countFails || count < 1 || static_cast<std::size_t>(count) > streams.size())
        Fault("the join succeeded over a stream whose answers failed");
    Check(parser, sound);
    return 0;
}
