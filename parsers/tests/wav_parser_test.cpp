// The WAVE parser: written files judged by ffprobe and read back, the BWF start
// timecode, the metadata chunk behind the samples, broken files refused, and
// the size patches at close, RF64 included, through a chunk file that counts
// bytes it never writes.
#include "audio/wav_parser.h"
#include "audio_block.h"
#include "parser_objects.h"
#include "test_files.h"

#include <corbel/file_parsers.h>
#include <corbel/timecode_rate.h>
#include <harlen/frame_limits.h>
#include <harlen/parser_classes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

using namespace harlen_test;

namespace {

// {7F24B2C9-7C42-11CE-BC0E-00AA006C289C}
const GUID kWavClass = CLSID_KQWAVAudioParser;
// {C855EFC1-92EA-4048-82EE-33AC85C3EE89}
const GUID kBwfClass = CLSID_KQBWFAudioParser;

// A WAVE image: form, then the chunks given.
struct WaveImage {
    ByteImage bytes{false};
    explicit WaveImage(const char* form = "RIFF") { bytes.Text(form).U32(0).Text("WAVE"); }
    WaveImage& Chunk(const char* id, const Bytes& body, std::uint32_t size = 0xFFFFFFFFu)
    {
        bytes.Text(id).U32(size == 0xFFFFFFFFu ? static_cast<std::uint32_t>(body.size()) : size).Raw(body);
        if (body.size() & 1)
            bytes.U8(0);
        return *this;
    }
    Bytes Done() const
    {
        Bytes out = bytes.bytes();
        const auto size = static_cast<std::uint32_t>(out.size() - 8);
        for (int i = 0; i < 4; ++i)
            out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        return out;
    }
};

Bytes Fmt16(std::uint16_t channels, std::uint32_t rate, std::uint16_t align, std::uint16_t tag = 1)
{
    ByteImage b(false);
    b.U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(align * 8 / channels);
    return b.bytes();
}

Bytes Bext(std::size_t size, std::uint64_t timeReference)
{
    Bytes body(size, 0);
    for (int i = 0; i < 8; ++i)
        body[338 + i] = static_cast<std::uint8_t>(timeReference >> (8 * i));
    return body;
}

class WavParser : public ScratchTest {
protected:
    Com<IKQMediaFileParser> Open(const Bytes& file, HRESULT expected = S_OK)
    {
        WriteAll(Path("in.wav"), file);
        auto parser = CreateParser(kWavClass);
        EXPECT_EQ(parser->OpenFile(Wide(Path("in.wav")).c_str(), 0x30000001), expected);
        return parser;
    }
};

TEST_F(WavParser, WrittenFileReadsBackAndCarriesItsMetadataBehindTheSamples)
{
    const auto path = Path("out.wav");
    {
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        tagKQAudioStreamFormat record{8, &format};
        auto parser = CreateParser(kWavClass);
        ASSERT_EQ(parser->SetStreamFormat(2, 1, &record), S_OK);
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000002), S_OK);
        AudioBlock block(WAVE_FORMAT_PCM);
        std::vector<std::int16_t> left(4800), right(4800);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = static_cast<std::int16_t>(i * 7);
            right[i] = static_cast<std::int16_t>(-static_cast<int>(i));
        }
        block.Fill<std::int16_t>({left, right});
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        ASSERT_EQ(stream->WriteSamples(&block, -1), S_OK);
        auto clip = Query<IKQHwAudioClip>(parser.get(), IID_IKQHwAudioClip);
        const char meta[] = "abc"; // odd: one pad byte follows
        ASSERT_EQ(clip->SetClipMetadata(1, meta, 3), S_OK);
        stream.reset();
        clip.reset();
        ASSERT_EQ(parser->Close(), S_OK);
    }
    const Bytes bytes = ReadAll(path);
    // RIFF (12), ds64 (48), fmt (26), data header (8): samples start at 94.
    ASSERT_EQ(bytes.size(), 94u + 19200u + 8u + 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "ds64");
    EXPECT_EQ(std::string(bytes.begin() + 94 + 19200, bytes.begin() + 94 + 19200 + 4), "KQMD");

    auto reader = CreateParser(kWavClass);
    ASSERT_EQ(reader->OpenFile(Wide(path).c_str(), 0x30000001), S_OK);
    auto stream = Query<IKQAudioStreamParser>(reader.get(), IID_IKQAudioStreamParser);
    LONGLONG length = 0;
    ASSERT_EQ(stream->GetLength(&length), S_OK);
    EXPECT_EQ(length, 4800);
    auto clip = Query<IKQHwAudioClip>(reader.get(), IID_IKQHwAudioClip);
    void* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(clip->GetClipMetadata(1, &data, &size), S_OK);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
    CoTaskMemFree(data);

    if (HaveProgram("ffprobe")) {
        std::string out;
        ASSERT_TRUE(RunCommand("ffprobe -v error -err_detect explode -show_entries "
                               "stream=codec_name,sample_rate,channels,duration_ts -of default=nw=1 '" +
                                   path.string() + "' 2>&1",
                               &out));
        for (const char* expected : {"codec_name=pcm_s16le", "sample_rate=48000", "channels=2", "duration_ts=4800"})
            EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
    }
}

TEST_F(WavParser, BroadcastWaveTimeReferenceGivesTheStartTimecode)
{
    const Bytes samples(8, 0);
    struct Case {
        std::size_t bextSize;
        HRESULT result;
    };
    for (const Case& c : {Case{601, E_FAIL}, Case{602, S_OK}}) {
        auto parser = Open(WaveImage()
                               .Chunk("bext", Bext(c.bextSize, 48000ull * 3600))
                               .Chunk("fmt ", Fmt16(1, 48000, 2))
                               .Chunk("data", samples)
                               .Done());
        auto info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
        ASSERT_TRUE(info);
        LONG h = -1, m = -1, s = -1, f = -1;
        double rate = 0;
        BYTE drop = 9;
        EXPECT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), c.result) << c.bextSize;
        if (c.result == S_OK) {
            EXPECT_EQ(h, 1);
            EXPECT_EQ(m, 0);
            EXPECT_EQ(s, 0);
            EXPECT_EQ(f, 0);
            EXPECT_EQ(rate, 48000.0);
            EXPECT_EQ(drop, 0);
        }
    }
    // A count past 24 hours (29.97 non-drop labels run to 86,486.4 s) stands as
    // it is; one past two days runs round.
    const struct {
        unsigned long long reference;
        LONG hours, minutes, seconds, samples;
    } days[] = {{48000ull * 86486 + 300, 24, 1, 26, 300}, {48000ull * (48 * 3600 + 5) + 7, 0, 0, 5, 7}};
    for (const auto& day : days) {
        auto parser = Open(WaveImage()
                               .Chunk("bext", Bext(602, day.reference))
                               .Chunk("fmt ", Fmt16(1, 48000, 2))
                               .Chunk("data", samples)
                               .Done());
        auto info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
        ASSERT_TRUE(info);
        LONG h = -1, m = -1, s = -1, f = -1;
        double rate = 0;
        BYTE drop = 9;
        ASSERT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK) << day.reference;
        EXPECT_EQ(std::vector<LONG>({h, m, s, f}), std::vector<LONG>({day.hours, day.minutes, day.seconds, day.samples}))
            << day.reference;
    }
}

// An iXML chunk names the rate of the timecode a time reference counts, before
// the samples or behind them, as a fraction or a whole number of frames a
// second; text that is no rate, or no iXML chunk, names none.
TEST_F(WavParser, AnIxmlChunkNamesTheTimecodesRate)
{
    const Bytes samples(8, 0);
    const auto ixml = [](const std::string& rate, const std::string& flag) {
        const std::string text = "<BWFXML><SPEED><TIMECODE_RATE>" + rate + "</TIMECODE_RATE><TIMECODE_FLAG>" + flag +
                                 "</TIMECODE_FLAG></SPEED></BWFXML>";
        return Bytes(text.begin(), text.end());
    };
    const struct {
        const char* name;
        std::string rate;
        const char* flag;
        bool behind; // the chunk follows the samples
        HRESULT result;
        LONG numerator, denominator;
        BYTE drop;
    } rows[] = {
        {"23.976 before the samples", "24000/1001", "NDF", false, S_OK, 24000, 1001, 0},
        {"29.97 drop frame behind them", "30000/1001", "DF", true, S_OK, 30000, 1001, 1},
        {"a whole number, spaced", " 25 ", "NDF", true, S_OK, 25, 1, 0},
        {"no rate", "fast", "NDF", false, S_FALSE, 0, 0, 0},
        {"a rate with more after it", "25/1x", "NDF", false, S_FALSE, 0, 0, 0},
        {"a rate of no frames", "0/1", "NDF", true, S_FALSE, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WaveImage image;
        image.Chunk("bext", Bext(602, 48000ull * 3600)).Chunk("fmt ", Fmt16(1, 48000, 2));
        if (!row.behind)
            image.Chunk("iXML", ixml(row.rate, row.flag));
        image.Chunk("data", samples);
        if (row.behind)
            image.Chunk("iXML", ixml(row.rate, row.flag));
        auto parser = Open(image.Done());
        auto stated = Query<IKQTimecodeRate>(parser.get(), IID_IKQTimecodeRate);
        ASSERT_TRUE(stated);
        LONG numerator = -1, denominator = -1;
        BYTE drop = 9;
        EXPECT_EQ(stated->GetTimecodeRate(&numerator, &denominator, &drop), row.result);
        EXPECT_EQ(numerator, row.numerator);
        EXPECT_EQ(denominator, row.denominator);
        EXPECT_EQ(drop, row.drop);
        // The time reference still counts samples.
        auto info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
        ASSERT_TRUE(info);
        LONG h = -1, m = -1, s = -1, f = -1;
        double rate = 0;
        ASSERT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK);
        EXPECT_EQ(h, 1);
        EXPECT_EQ(rate, 48000.0);
    }
    auto plain =
        Open(WaveImage().Chunk("bext", Bext(602, 0)).Chunk("fmt ", Fmt16(1, 48000, 2)).Chunk("data", samples).Done());
    auto stated = Query<IKQTimecodeRate>(plain.get(), IID_IKQTimecodeRate);
    ASSERT_TRUE(stated);
    LONG numerator = -1, denominator = -1;
    BYTE drop = 9;
    EXPECT_EQ(stated->GetTimecodeRate(&numerator, &denominator, &drop), S_FALSE);
}

TEST_F(WavParser, ReadsTheFormatAndFindsOnlyMetadataBehindTheSamples)
{
    auto parser = Open(WaveImage()
                           .Chunk("KQMD", Bytes{1, 2})
                           .Chunk("fmt ", Fmt16(2, 44100, 6))
                           .Chunk("data", Bytes(12, 0))
                           .Done());
    WAVEFORMATEX format{};
    tagKQAudioStreamFormat record{8, &format};
    ASSERT_EQ(parser->GetStreamFormat(2, 0, &record), S_OK);
    EXPECT_EQ(format.wBitsPerSample, 24) << "a 16-byte PCM format takes its width from the block";
    auto clip = Query<IKQHwAudioClip>(parser.get(), IID_IKQHwAudioClip);
    void* data = nullptr;
    ULONG size = 0;
    // Without a metadata chunk behind the samples the parser asks the mob chain, which this test has none of.
    EXPECT_NE(clip->GetClipMetadata(1, &data, &size), S_OK);
    EXPECT_EQ(size, 0u);
}

// 24-bit files, plain or extensible, read into float blocks keep all 24 bits
// of every sample, and 16-bit blocks still take the top 16.
TEST_F(WavParser, TwentyFourBitSamplesReadWholeIntoFloatBlocks)
{
    const std::vector<std::int32_t> samples = {8388607, -8388607, 1, -1, 4194305, -5000001};
    Bytes data;
    for (std::int32_t sample : samples)
        for (int i = 0; i < 3; ++i)
            data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(sample) >> (8 * i)));
    ByteImage extensible(false);
    extensible.U16(0xFFFE).U16(2).U32(48000).U32(48000 * 6).U16(6).U16(24).U16(22).U16(24).U32(0);
    extensible.Raw(
        Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    const struct {
        const char* name;
        Bytes format;
    } cases[] = {{"PCM", Fmt16(2, 48000, 6)}, {"extensible", extensible.bytes()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parser = Open(WaveImage().Chunk("fmt ", c.format).Chunk("data", data).Done());
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        ASSERT_TRUE(stream);
        AudioBlock floats(WAVE_FORMAT_IEEE_FLOAT);
        AudioBlock ints(WAVE_FORMAT_PCM);
        ULONG count = 3;
        ASSERT_EQ(stream->ReadSamples(&floats, 0, &count), S_OK);
        ASSERT_EQ(count, 3u);
        count = 3;
        ASSERT_EQ(stream->ReadSamples(&ints, 0, &count), S_OK);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(floats.Channel<float>(static_cast<DWORD>(i % 2))[i / 2],
                      static_cast<float>(samples[i] / 8388608.0))
                << i;
            EXPECT_EQ(ints.Channel<std::int16_t>(static_cast<DWORD>(i % 2))[i / 2], samples[i] >> 8) << i;
        }
    }
}

TEST_F(WavParser, BrokenFilesAreRefused)
{
    const Bytes samples(8, 0);
    ByteImage shortFmt(false);
    shortFmt.U16(1).U16(1).U32(48000).U32(96000).U16(2); // 14 bytes, then nothing
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"not WAVE",
         [] {
             ByteImage b(false);
             b.Text("RIFF").U32(4).Text("AVI ");
             return b.bytes();
         }()},
        {"RF64 without ds64", WaveImage("RF64").Chunk("fmt ", Fmt16(1, 48000, 2)).Chunk("data", samples).Done()},
        {"short fmt", WaveImage().Chunk("fmt ", Bytes(13, 0)).Chunk("data", samples).Done()},
        {"block align 0", WaveImage().Chunk("fmt ", Fmt16(1, 48000, 0)).Chunk("data", samples).Done()},
        {"fmt past the end", WaveImage().Chunk("fmt ", Fmt16(1, 48000, 2), 4000).Done()},
        {"chunk past the end",
         WaveImage().Chunk("LIST", Bytes(4, 0), 0x7FFFFFF0u).Chunk("fmt ", Fmt16(1, 48000, 2)).Done()},
        {"no data", WaveImage().Chunk("fmt ", Fmt16(1, 48000, 2)).Done()},
        {"data header cut short",
         [&] {
             Bytes b = WaveImage().Chunk("fmt ", Fmt16(1, 48000, 2)).Chunk("data", samples).Done();
             b.resize(b.size() - samples.size() - 2);
             return b;
         }()},
        {"truncated", Bytes{'R', 'I', 'F', 'F', 0, 0}},
    };
    for (const Case& c : cases) {
        WriteAll(Path("bad.wav"), c.file);
        auto parser = CreateParser(kBwfClass);
        EXPECT_EQ(parser->OpenFile(Wide(Path("bad.wav")).c_str(), 0x30000001), E_FAIL) << c.what;
        BOOL present = TRUE;
        EXPECT_EQ(parser->HasStream(2, &present), E_UNEXPECTED) << c.what << ": nothing stays open";
    }
}

// FFmpeg's file with its rate field patched: rates outside 8 kHz to 768 kHz are
// damaged fields and refuse the file at its open, the two ends of the range
// read with their rate; a writer is not given a rate outside it either.
TEST_F(WavParser, RatesOutsideWhatSoundFilesHoldAreRefused)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto made = Path("made.wav");
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.01 "
                                "-c:a pcm_s16le -bitexact '" +
                                made.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes original = ReadAll(made);
    ASSERT_GT(original.size(), 44u);
    ASSERT_EQ(std::string(original.begin() + 12, original.begin() + 16), "fmt ");
    const struct {
        std::uint32_t rate;
        HRESULT open;
    } cases[] = {
        {1, E_FAIL}, {0, E_FAIL}, {0xFFFFFFFFu, E_FAIL}, {0x80000000u, E_FAIL}, {7999, E_FAIL},
        {768001, E_FAIL}, {8000, S_OK}, {768000, S_OK}, {44100, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Bytes patched = original;
        for (int i = 0; i < 4; ++i)
            patched[24 + i] = static_cast<std::uint8_t>(c.rate >> (8 * i));
        auto parser = Open(patched, c.open);
        if (c.open != S_OK)
            continue;
        WAVEFORMATEX format{};
        tagKQAudioStreamFormat record{8, &format};
        ASSERT_EQ(parser->GetStreamFormat(2, 0, &record), S_OK);
        EXPECT_EQ(format.nSamplesPerSec, c.rate);
    }

    for (const DWORD rate : {DWORD{1}, DWORD{7999}, DWORD{768001}, DWORD{0xFFFFFFFFu}, DWORD{8000}}) {
        auto parser = CreateParser(kWavClass);
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
        tagKQAudioStreamFormat record{8, &format};
        EXPECT_EQ(parser->SetStreamFormat(2, 1, &record), rate == 8000 ? S_OK : E_INVALIDARG) << rate;
    }
}

// Where a WAV file's data chunk starts: its header's offset.
std::size_t DataChunkAt(const Bytes& bytes)
{
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        if (std::memcmp(&bytes[at], "data", 4) == 0)
            return at;
        const std::uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                                   static_cast<std::uint32_t>(bytes[at + 7]) << 24;
        at += 8 + size + (size & 1);
    }
    return 0;
}

// FFmpeg's decode of `path` into floats; the file is read whole (in two reads,
// the second to the end) into float blocks, which must hold every sample of that
// decode and no more. The second read's answer and words are given back.
void ExpectFfmpegSamples(IKQMediaFileParser* parser, const std::filesystem::path& path,
                         const std::filesystem::path& decoded, HRESULT* lastRead, std::wstring* lastWords)
{
    std::string out;
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i '" + path.string() + "' -f f32le -c:a pcm_f32le '" +
                               decoded.string() + "' 2>&1",
                           &out));
    const Bytes pcm = ReadAll(decoded);
    WAVEFORMATEX format{};
    tagKQAudioStreamFormat record{8, &format};
    ASSERT_EQ(parser->GetStreamFormat(2, 0, &record), S_OK);
    const ULONG channels = format.nChannels;
    ASSERT_GT(channels, 0u);
    const std::size_t frames = pcm.size() / 4 / channels;
    auto stream = Query<IKQAudioStreamParser>(parser, IID_IKQAudioStreamParser);
    ASSERT_TRUE(stream);
    harlen::TakeWhyRefused();
    LONGLONG length = -1;
    ASSERT_TRUE(SUCCEEDED(stream->GetLength(&length)));
    harlen::TakeWhyRefused();
    ASSERT_EQ(length, static_cast<LONGLONG>(frames)) << "the frames FFmpeg decodes";
    *lastRead = S_FALSE;
    if (frames == 0)
        return;
    const ULONG half = static_cast<ULONG>(frames / 2);
    AudioBlock first(WAVE_FORMAT_IEEE_FLOAT), second(WAVE_FORMAT_IEEE_FLOAT);
    ULONG count = half;
    if (half > 0) {
        ASSERT_EQ(stream->ReadSamples(&first, 0, &count), S_OK) << "a read short of the end says nothing";
        ASSERT_EQ(count, half);
    }
    count = static_cast<ULONG>(frames - half) + 100;
    *lastRead = stream->ReadSamples(&second, half, &count);
    *lastWords = harlen::TakeWhyRefused();
    ASSERT_TRUE(SUCCEEDED(*lastRead));
    ASSERT_EQ(count, frames - half);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frames; ++i)
        for (ULONG c = 0; c < channels; ++c) {
            float expected = 0;
            std::memcpy(&expected, &pcm[4 * (i * channels + c)], 4);
            const float got = i < half ? first.Channel<float>(c)[i] : second.Channel<float>(c)[i - half];
            differing += got != expected;
        }
    EXPECT_EQ(differing, 0u) << "of " << frames * channels << " samples";
}

// WAV and BWF files by FFmpeg and sox whose RIFF and data sizes are 0xFFFFFFFF,
// as a recorder that cannot seek back or lost its power leaves them, or cut
// short as a partial copy leaves them, at a sample frame's end, inside one, or
// right after the data chunk's header: each is read to its last whole sample
// frame, sample for sample as FFmpeg decodes it. What it lacks is named, with
// its length and with the read that reaches its end; a whole file says nothing.
TEST_F(WavParser, StreamedAndCutFilesReadTheWholeSampleFramesTheyHold)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("sox"))
        GTEST_SKIP() << "FFmpeg or sox is not installed";
    const std::string tones = "ffmpeg -nostdin -v error -y -f lavfi -i "
                              "'aevalsrc=0.9*sin(440*2*PI*t)|0.7*sin(1000*2*PI*t):s=48000:d=0.5' ";
    const struct {
        const char* name;
        std::string command; // the file's path follows
        std::string after;   // and then this
    } models[] = {
        {"stereo16", tones + "-c:a pcm_s16le", ""},
        {"bwf16", tones + "-c:a pcm_s16le -write_bext 1 -f wav", ""},
        {"mono24", "sox -n -r 48000 -c 1 -b 24", " synth 0.5 sine 440 gain -1"},
    };
    std::map<std::string, Bytes> made;
    for (const auto& model : models) {
        const auto path = Path(std::string(model.name) + ".wav");
        std::string out;
        ASSERT_TRUE(RunCommand(model.command + " '" + path.string() + "'" + model.after + " 2>&1", &out));
        made[model.name] = ReadAll(path);
        ASSERT_NE(DataChunkAt(made[model.name]), 0u) << model.name << out;
    }
    const struct {
        const char* model;
        bool streamed;       // RIFF and data sizes 0xFFFFFFFF
        std::size_t samples; // the bytes of samples left, or SIZE_MAX for all of them
        const char* words;   // what the length and the last read say, or nothing
        std::uint32_t claim = 0; // a data size written over the file's, when given
        bool stopped = false;    // a data size of 0, as a recorder that stopped leaves it
    } rows[] = {
        {"stereo16", false, SIZE_MAX, nullptr},
        {"stereo16", true, SIZE_MAX, nullptr},
        {"bwf16", true, SIZE_MAX, nullptr},
        {"mono24", true, SIZE_MAX, nullptr},
        {"stereo16", false, 67200,
         "its data chunk claims 96,000 bytes of samples, but the file holds only 67,200 of them: 28,800 bytes are "
         "missing"},
        {"stereo16", false, 67201,
         "its data chunk claims 96,000 bytes of samples, but the file holds only 67,201 of them: 28,799 bytes are "
         "missing, and the 1 byte past its last whole sample frame is left out"},
        {"bwf16", false, 95999,
         "its data chunk claims 96,000 bytes of samples, but the file holds only 95,999 of them: 1 byte is missing, "
         "and the 3 bytes past its last whole sample frame are left out"},
        {"bwf16", false, 0,
         "its data chunk claims 96,000 bytes of samples, but the file holds only 0 of them: 96,000 bytes are "
         "missing"},
        {"mono24", false, 7202,
         "its data chunk claims 72,000 bytes of samples, but the file holds only 7,202 of them: 64,798 bytes are "
         "missing, and the 2 bytes past its last whole sample frame are left out"},
        {"mono24", true, 50401,
         "its data chunk's size of 0xFFFFFFFF, as a recorder that cannot seek back leaves it, runs to the end of "
         "the file: the 1 byte past its last whole sample frame is left out"},
        {"stereo16", true, 48002,
         "its data chunk's size of 0xFFFFFFFF, as a recorder that cannot seek back leaves it, runs to the end of "
         "the file: the 2 bytes past its last whole sample frame are left out"},
        // A whole file whose data chunk ends inside a sample frame.
        {"stereo16", false, SIZE_MAX,
         "its data chunk of 95,998 bytes ends inside a sample frame: the 2 bytes past its last whole sample frame "
         "are left out",
         95998},
        {"stereo16", false, SIZE_MAX, nullptr, 0, true},
        {"bwf16", false, SIZE_MAX, nullptr, 0, true},
        {"mono24", false, 50401,
         "its data chunk's size of 0, as a recorder that stopped before it wrote it leaves it, runs to the end of "
         "the file: the 1 byte past its last whole sample frame is left out",
         0, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.model) + (row.streamed ? " streamed, " : row.stopped ? " stopped, " : ", ") +
                     (row.samples == SIZE_MAX ? std::string("whole") : std::to_string(row.samples) + " bytes"));
        Bytes bytes = made[row.model];
        const std::size_t data = DataChunkAt(bytes);
        if (row.samples != SIZE_MAX)
            bytes.resize(std::min(bytes.size(), data + 8 + row.samples));
        if (row.streamed)
            for (const std::size_t at : {std::size_t{4}, data + 4})
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, 0xFF);
        for (int i = 0; row.claim && i < 4; ++i)
            bytes[data + 4 + i] = static_cast<std::uint8_t>(row.claim >> (8 * i));
        if (row.stopped)
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(data + 4), 4, 0);
        const auto path = Path("case" + std::to_string(++n) + ".wav");
        WriteAll(path, bytes);
        auto parser = CreateParser(row.model == std::string("bwf16") ? kBwfClass : kWavClass);
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000001), S_OK);
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        ASSERT_TRUE(stream);
        harlen::TakeWhyRefused();
        LONGLONG length = 0;
        EXPECT_EQ(stream->GetLength(&length), row.words ? KQ_S_BYTES_LEFT_OUT : S_OK);
        EXPECT_EQ(platform::ToUtf8(harlen::TakeWhyRefused()), row.words ? row.words : "");
        // The hardware clip's callers take no words: its length is the stream's, and no more.
        auto clip = Query<IKQHwAudioClip>(parser.get(), IID_IKQHwAudioClip);
        LONGLONG clipLength = -1;
        EXPECT_EQ(clip->GetClipLength(&clipLength), S_OK);
        EXPECT_EQ(clipLength, length);
        EXPECT_TRUE(harlen::TakeWhyRefused().empty());
        HRESULT last = E_FAIL;
        std::wstring words;
        ASSERT_NO_FATAL_FAILURE(ExpectFfmpegSamples(parser.get(), path, Path("decoded.f32"), &last, &words));
        if (length > 0) {
            EXPECT_EQ(last, row.words ? KQ_S_BYTES_LEFT_OUT : S_OK);
            EXPECT_EQ(platform::ToUtf8(words), row.words ? row.words : "");
        }
        if (row.model == std::string("bwf16")) {
            auto info = Query<IKQParserSourceInfo>(parser.get(), IID_IKQParserSourceInfo);
            LONG h = -1, m = -1, s = -1, f = -1;
            double rate = 0;
            BYTE drop = 9;
            EXPECT_EQ(info->GetTimecode(&h, &m, &s, &f, &rate, &drop), S_OK) << "its bext chunk is read";
        }
    }
}

// A BWF file by FFmpeg whose bext chunk's size is damaged in place (1, half,
// double) ends on no chunk: the walk takes up the next chunk a WAVE file holds
// and reads every sample frame, sample for sample as FFmpeg decodes the file
// as made, naming the chunk; a size that runs past the file is refused.
TEST_F(WavParser, AChunkWhoseSizeEndsOnNoChunkIsPassedToTheNextOne)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    const auto made = Path("made.wav");
    std::string out;
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=48000:d=0.4' -c:a pcm_s24le "
                           "-write_bext 1 -metadata time_reference=172800000 '" +
                               made.string() + "' 2>&1",
                           &out))
        << out;
    const Bytes bytes = ReadAll(made);
    std::size_t bext = 12;
    while (bext + 8 <= bytes.size() && std::memcmp(&bytes[bext], "bext", 4) != 0)
        bext += 8 + (bytes[bext + 4] | bytes[bext + 5] << 8 | bytes[bext + 6] << 16);
    ASSERT_LT(bext + 8, bytes.size());
    const std::uint32_t size = bytes[bext + 4] | bytes[bext + 5] << 8 | bytes[bext + 6] << 16;
    for (const std::uint32_t claim : {1u, size / 2, 2 * size, 0x7FFFFFFFu}) {
        SCOPED_TRACE(claim);
        Bytes damaged = bytes;
        for (int i = 0; i < 4; ++i)
            damaged[bext + 4 + i] = static_cast<std::uint8_t>(claim >> (8 * i));
        const auto path = Path("damaged.wav");
        WriteAll(path, damaged);
        auto parser = CreateParser(kWavClass);
        if (claim == 0x7FFFFFFFu) {
            EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000001), E_FAIL);
            continue;
        }
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000001), S_OK);
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        ASSERT_TRUE(stream);
        harlen::TakeWhyRefused();
        LONGLONG length = 0;
        EXPECT_EQ(stream->GetLength(&length), KQ_S_BYTES_LEFT_OUT);
        EXPECT_EQ(platform::ToUtf8(harlen::TakeWhyRefused()).rfind("its chunk \"bext\" gives a size of ", 0), 0u);
        HRESULT last = E_FAIL;
        std::wstring words;
        ASSERT_NO_FATAL_FAILURE(ExpectFfmpegSamples(parser.get(), made, Path("decoded.f32"), &last, &words));
        EXPECT_EQ(length, 19200);
    }
}

// GStreamer's file, whose tags follow its samples in a LIST chunk, with its
// data chunk's size as a recorder that cannot seek back leaves it (0xFFFFFFFF),
// as one that stopped leaves it (0) and doubled: the samples run to the
// chunks after them, not to the file's end, sample for sample as FFmpeg
// decodes the file as made, and the words say so.
TEST_F(WavParser, ChunksAfterTheSamplesEndThemWhereTheDataSizeRunsToTheFilesEnd)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "FFmpeg or GStreamer is not installed";
    const auto made = Path("made.wav");
    std::string out;
    ASSERT_TRUE(RunCommand("gst-launch-1.0 -q audiotestsrc num-buffers=10 samplesperbuffer=1920 ! "
                           "audio/x-raw,format=S16LE,rate=48000,channels=2 ! wavenc ! filesink location='" +
                               made.string() + "' 2>&1",
                           &out))
        << out;
    const Bytes bytes = ReadAll(made);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    ASSERT_NE(text.find("LIST", data), std::string::npos) << "no chunk after the samples";
    const std::uint32_t size = bytes[data + 4] | bytes[data + 5] << 8 | bytes[data + 6] << 16;
    ASSERT_EQ(size, 19200u * 4);
    for (const std::uint32_t claim : {0xFFFFFFFFu, 0u, 2 * size}) {
        SCOPED_TRACE(claim);
        Bytes damaged = bytes;
        for (int i = 0; i < 4; ++i)
            damaged[data + 4 + i] = static_cast<std::uint8_t>(claim >> (8 * i));
        const auto path = Path("damaged.wav");
        WriteAll(path, damaged);
        auto parser = CreateParser(kWavClass);
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000001), S_OK);
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        ASSERT_TRUE(stream);
        harlen::TakeWhyRefused();
        LONGLONG length = 0;
        EXPECT_EQ(stream->GetLength(&length), KQ_S_BYTES_LEFT_OUT);
        EXPECT_EQ(length, 19200);
        EXPECT_NE(
            platform::ToUtf8(harlen::TakeWhyRefused()).find("the 12 bytes of chunks after its samples, from byte "),
            std::string::npos);
        HRESULT last = E_FAIL;
        std::wstring words;
        ASSERT_NO_FATAL_FAILURE(ExpectFfmpegSamples(parser.get(), made, Path("decoded.f32"), &last, &words));
    }
}

// Files by FFmpeg and sox, and PCM format chunks patched by hand: a PCM block
// that does not hold its channels of samples of the chunk's own depth field is
// refused naming both, whatever depth the block alone would give; the formats
// whose fields agree (8 to 32 bits, float, extensible with fewer valid bits than
// the container's, a 12-bit depth in 16-bit containers) read as FFmpeg decodes
// them, at the depth their block gives.
TEST_F(WavParser, APcmBlockThatDoesNotHoldItsSamplesIsRefusedNamingTheFields)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("sox"))
        GTEST_SKIP() << "FFmpeg or sox is not installed";
    const std::string ffmpeg = "ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=48000:d=0.1' ";
    const std::string sox = "sox -n -r 48000 ";
    const std::string soxTone = " synth 0.1 sine 440 sine 1000 gain -1";
    const struct {
        const char* name;
        std::string command; // the file's path follows, then `after`
        std::string after;
        int field;           // the format chunk's field patched: 12 block align, 14 bits a sample; 0 none
        std::uint16_t value;
        WORD bits;           // the depth read; 0: refused with `why`
        const char* why;
    } rows[] = {
        {"mono16-align1", ffmpeg + "-c:a pcm_s16le", "", 12, 1, 0,
         "its format chunk (fmt) claims a block of 1 byte for 1 channel of 16-bit samples, which take 2"},
        {"mono16-align3", ffmpeg + "-c:a pcm_s16le", "", 12, 3, 0,
         "its format chunk (fmt) claims a block of 3 bytes for 1 channel of 16-bit samples, which take 2"},
        {"mono16-align4", ffmpeg + "-c:a pcm_s16le", "", 12, 4, 0,
         "its format chunk (fmt) claims a block of 4 bytes for 1 channel of 16-bit samples, which take 2"},
        {"mono16-bits17", ffmpeg + "-c:a pcm_s16le", "", 14, 17, 0,
         "its format chunk (fmt) claims a block of 2 bytes for 1 channel of 17-bit samples, which take 3"},
        {"mono16-bits8", ffmpeg + "-c:a pcm_s16le", "", 14, 8, 0,
         "its format chunk (fmt) claims a block of 2 bytes for 1 channel of 8-bit samples, which take 1"},
        {"mono16-bits0", ffmpeg + "-c:a pcm_s16le", "", 14, 0, 0,
         "its format chunk (fmt) claims a block of 2 bytes for 1 channel of 0-bit samples, which take 0"},
        {"stereo16-align1", sox + "-c 2 -b 16", soxTone, 12, 1, 0,
         "its format chunk (fmt) claims a block of 1 byte for 2 channels of 16-bit samples, which take 4"},
        {"stereo16-align3", sox + "-c 2 -b 16", soxTone, 12, 3, 0,
         "its format chunk (fmt) claims a block of 3 bytes for 2 channels of 16-bit samples, which take 4"},
        {"stereo16-align6", sox + "-c 2 -b 16", soxTone, 12, 6, 0,
         "its format chunk (fmt) claims a block of 6 bytes for 2 channels of 16-bit samples, which take 4"},
        {"stereo8-align4", sox + "-c 2 -b 8", soxTone, 12, 4, 0,
         "its format chunk (fmt) claims a block of 4 bytes for 2 channels of 8-bit samples, which take 2"},
        {"mono16-bits12", ffmpeg + "-c:a pcm_s16le", "", 14, 12, 16, nullptr},
        {"mono16", ffmpeg + "-c:a pcm_s16le", "", 0, 0, 16, nullptr},
        {"mono8", ffmpeg + "-c:a pcm_u8", "", 0, 0, 8, nullptr},
        {"stereo8", sox + "-c 2 -b 8", soxTone, 0, 0, 8, nullptr},
        {"stereo16", sox + "-c 2 -b 16", soxTone, 0, 0, 16, nullptr},
        {"stereo24", sox + "-c 2 -b 24", soxTone, 0, 0, 24, nullptr},
        {"mono24", ffmpeg + "-c:a pcm_s24le", "", 0, 0, 24, nullptr},
        {"stereo32float", sox + "-c 2 -e floating-point -b 32", soxTone, 0, 0, 32, nullptr},
        {"mono32float", ffmpeg + "-c:a pcm_f32le", "", 0, 0, 32, nullptr},
        // Extensible 20 valid bits in 24-bit containers.
        {"stereo20in24", sox + "-c 2 -b 24", soxTone, -18, 20, 24, nullptr},
        // An extensible format whose extension's size is too short for its kind of samples.
        {"stereo24-extension0", sox + "-c 2 -b 24", soxTone, -16, 0, 0,
         "its format chunk (fmt) is of the extensible kind, but its extension of 0 bytes is too short for the 22 "
         "bytes that kind holds"},
        {"mono24-extension11", ffmpeg + "-c:a pcm_s24le", "", -16, 11, 0,
         "its format chunk (fmt) is of the extensible kind, but its extension of 11 bytes is too short for the 22 "
         "bytes that kind holds"},
        {"mono24-extension21", ffmpeg + "-c:a pcm_s24le", "", -16, 21, 0,
         "its format chunk (fmt) is of the extensible kind, but its extension of 21 bytes is too short for the 22 "
         "bytes that kind holds"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = Path(std::string(row.name) + ".wav");
        std::string out;
        ASSERT_TRUE(RunCommand(row.command + " '" + path.string() + "'" + row.after + " 2>&1", &out));
        Bytes bytes = ReadAll(path);
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t fmt = text.find("fmt ");
        ASSERT_NE(fmt, std::string::npos) << out;
        if (row.field != 0) {
            // A negative field is one of the extension's, which only an extensible format has.
            const int field = row.field < 0 ? -row.field : row.field;
            if (row.field < 0) {
                ASSERT_EQ(bytes[fmt + 8] | bytes[fmt + 9] << 8, 0xFFFE);
            } else {
                ASSERT_EQ(bytes[fmt + 8] | bytes[fmt + 9] << 8, WAVE_FORMAT_PCM) << "a plain PCM format";
            }
            bytes[fmt + 8 + field] = static_cast<std::uint8_t>(row.value);
            bytes[fmt + 8 + field + 1] = static_cast<std::uint8_t>(row.value >> 8);
            WriteAll(path, bytes);
        }
        harlen::TakeWhyRefused();
        auto parser = CreateParser(kWavClass);
        const HRESULT opened = parser->OpenFile(Wide(path).c_str(), 0x30000001);
        if (!row.bits) {
            EXPECT_EQ(opened, E_FAIL);
            EXPECT_EQ(platform::ToUtf8(harlen::TakeWhyRefused()), row.why);
            BOOL present = TRUE;
            EXPECT_EQ(parser->HasStream(2, &present), E_UNEXPECTED) << "nothing stays open";
            continue;
        }
        ASSERT_EQ(opened, S_OK);
        WAVEFORMATEX format{};
        tagKQAudioStreamFormat record{8, &format};
        ASSERT_EQ(parser->GetStreamFormat(2, 0, &record), S_OK);
        EXPECT_EQ(format.wBitsPerSample, row.bits);
        HRESULT last = E_FAIL;
        std::wstring words;
        ASSERT_NO_FATAL_FAILURE(ExpectFfmpegSamples(parser.get(), path, Path("decoded.f32"), &last, &words));
        EXPECT_EQ(last, S_OK);
        EXPECT_TRUE(words.empty());
    }
}

// The plain PCM files of sox and GStreamer, whose format chunk is 16 bytes,
// with their tag set to the extensible kind's: a chunk that short has no room
// for the extension that names the kind of samples, and the file is refused in
// words, as FFmpeg and sox refuse it, rather than read as samples of no kind.
TEST_F(WavParser, AnExtensibleTagInAChunkWithoutRoomForItsExtensionIsRefused)
{
    if (!HaveProgram("sox") || !HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "sox or GStreamer is not installed";
    const struct {
        const char* name;
        std::string command; // writes the file named after it
    } rows[] = {
        {"sox", "sox -n -r 48000 -b 16 -c 1 -t wav {out} synth 0.1 sine 440"},
        {"gstreamer", "gst-launch-1.0 -q audiotestsrc num-buffers=5 samplesperbuffer=960 ! "
                      "audio/x-raw,format=S16LE,rate=48000,channels=2 ! wavenc ! filesink location={out}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = Path(std::string(row.name) + ".wav");
        std::string command = row.command;
        command.replace(command.find("{out}"), 5, "'" + path.string() + "'");
        std::string out;
        ASSERT_TRUE(RunCommand(command + " 2>&1", &out)) << out;
        Bytes bytes = ReadAll(path);
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t fmt = text.find("fmt ");
        ASSERT_NE(fmt, std::string::npos) << out;
        ASSERT_EQ(bytes[fmt + 4], 16) << "a format chunk of 16 bytes";
        ASSERT_EQ(bytes[fmt + 8] | bytes[fmt + 9] << 8, WAVE_FORMAT_PCM);
        bytes[fmt + 8] = 0xFE;
        bytes[fmt + 9] = 0xFF;
        WriteAll(path, bytes);
        harlen::TakeWhyRefused();
        auto parser = CreateParser(kWavClass);
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000001), E_FAIL);
        EXPECT_EQ(platform::ToUtf8(harlen::TakeWhyRefused()),
                  "its format chunk (fmt) is of the extensible kind, but at 16 bytes it has no room for the "
                  "extension that kind holds");
        BOOL present = TRUE;
        EXPECT_EQ(parser->HasStream(2, &present), E_UNEXPECTED) << "nothing stays open";
    }
}

// A-law and mu-law files: FFmpeg writes more than two channels as an extensible
// format whose sub-format is the plain tag's media subtype, and a file of two
// channels re-headed so by hand reads the same; each is read as its coding, sample
// for sample as FFmpeg decodes it, beside the plain tag's files.
TEST_F(WavParser, ExtensibleALawAndMuLawReadAsTheirPlainTagsCoding)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string tones = "ffmpeg -nostdin -v error -y -f lavfi -i "
                              "'aevalsrc=0.9*sin(440*2*PI*t)|0.7*sin(1000*2*PI*t)|0.5*sin(300*2*PI*t)|"
                              "0.3*sin(2000*2*PI*t)|0.8*sin(150*2*PI*t)|0.6*sin(700*2*PI*t):s=48000:d=0.2' ";
    const struct {
        const char* name;
        std::string options;
        std::uint16_t tag;     // the plain tag of the coding
        bool reheaded;         // the plain file's format chunk rewritten as extensible
        std::uint16_t written; // the format tag of the file read
    } rows[] = {
        {"alaw6", "-c:a pcm_alaw", 6, false, 0xFFFE},
        {"mulaw6", "-c:a pcm_mulaw", 7, false, 0xFFFE},
        {"alaw2", "-ac 2 -c:a pcm_alaw", 6, false, 6},
        {"mulaw2", "-ac 2 -c:a pcm_mulaw", 7, false, 7},
        {"alaw2extensible", "-ac 2 -c:a pcm_alaw", 6, true, 0xFFFE},
        {"mulaw2extensible", "-ac 2 -c:a pcm_mulaw", 7, true, 0xFFFE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = Path(std::string(row.name) + ".wav");
        std::string out;
        ASSERT_TRUE(RunCommand(tones + row.options + " '" + path.string() + "' 2>&1", &out)) << out;
        Bytes bytes = ReadAll(path);
        if (row.reheaded) {
            const std::size_t data = DataChunkAt(bytes);
            ASSERT_NE(data, 0u);
            const Bytes samples(bytes.begin() + static_cast<std::ptrdiff_t>(data + 8), bytes.end());
            ByteImage fmt(false);
            fmt.U16(0xFFFE).U16(2).U32(48000).U32(48000 * 2).U16(2).U16(8).U16(22).U16(8).U32(3);
            fmt.U16(row.tag).Raw({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
            bytes = WaveImage().Chunk("fmt ", fmt.bytes()).Chunk("data", samples).Done();
            WriteAll(path, bytes);
        }
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t at = text.find("fmt ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes[at + 8] | bytes[at + 9] << 8, row.written);
        if (row.written == 0xFFFE) {
            ASSERT_EQ(bytes[at + 32] | bytes[at + 33] << 8, row.tag) << "the sub-format's tag";
        }
        harlen::TakeWhyRefused();
        auto parser = CreateParser(kWavClass);
        ASSERT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000001), S_OK);
        // The stream as the scan takes it, its decoder made.
        Com<IKQAudioStreamParser> stream;
        ASSERT_EQ(parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, stream.put_void()), S_OK);
        LONGLONG length = 0;
        ASSERT_EQ(stream->GetLength(&length), S_OK);
        EXPECT_EQ(length, 9600) << "0.2 s at 48 kHz, as FFmpeg decodes it";
        // FFmpeg's decode, against the samples read whole into float blocks.
        const auto decoded = Path("decoded.f32");
        ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i '" + path.string() + "' -f f32le -c:a pcm_f32le '" +
                                   decoded.string() + "' 2>&1",
                               &out))
            << out;
        const Bytes pcm = ReadAll(decoded);
        const ULONG channels = row.options.find("-ac 2") != std::string::npos ? 2 : 6;
        ASSERT_EQ(pcm.size(), 9600u * 4 * channels);
        AudioBlock block(WAVE_FORMAT_IEEE_FLOAT);
        ULONG count = 9600 + 100;
        ASSERT_EQ(stream->ReadSamples(&block, 0, &count), S_OK);
        ASSERT_EQ(count, 9600u);
        ASSERT_EQ(block.GetChannelCount(), channels);
        double most = 0;
        for (std::size_t i = 0; i < 9600; ++i)
            for (ULONG c = 0; c < channels; ++c) {
                float expected = 0;
                std::memcpy(&expected, &pcm[4 * (i * channels + c)], 4);
                most = std::max(most, std::fabs(static_cast<double>(block.Channel<float>(c)[i]) - expected));
            }
        // The decoder's 16-bit samples, within a step of theirs.
        EXPECT_LE(most, 1.0 / 32767) << "the most any sample differs";
    }
}

// A chunk file that keeps what is written at each position in a map and
// never touches a disk, so that sizes beyond 4 GiB cost nothing.
class CountingChunkFile final : public CChunkFile {
public:
    CountingChunkFile() : CChunkFile(nullptr, FALSE) {}
    BOOL Write(const void* buffer, DWORD bytes, DWORD* written) override
    {
        const auto* p = static_cast<const BYTE*>(buffer);
        for (DWORD i = 0; i < bytes; ++i)
            m_bytes[m_position + i] = p[i];
        *written = bytes;
        return TRUE;
    }
    BOOL Read(void*, DWORD, DWORD* read) override
    {
        *read = 0;
        return FALSE;
    }
    std::uint64_t Value(ULONGLONG at, int n) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(m_bytes.at(at + i)) << (8 * i);
        return v;
    }
    std::string Text(ULONGLONG at) const
    {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(m_bytes.at(at + i));
        return s;
    }
    std::map<ULONGLONG, BYTE> m_bytes;
};

TEST(WavFinish, PatchesSizesAndTurnsIntoRf64BeyondFourGiB)
{
    constexpr ULONGLONG kDataStart = 88;
    struct Case {
        ULONGLONG bytes, samples;
        const char* form;
        std::uint32_t riffSize, dataSize;
    };
    const ULONGLONG big = 6ull << 30; // 6 GiB of 24-bit stereo
    const Case cases[] = {
        {3, 3, nullptr, 88 + 3 + 1 - 8, 3},
        {big, big / 6, "RF64", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFF0ull - kDataStart, (0xFFFFFFF0ull - kDataStart) / 2, "RF64", 0xFFFFFFFFu,
         static_cast<std::uint32_t>(0xFFFFFFF0ull - kDataStart)},
    };
    for (const Case& c : cases) {
        CountingChunkFile file;
        const std::vector<BYTE> metadata{'m', 'e', 't', 'a', '!', '!', '!', '!', '!', '!',
                                         '!', '!', '!', '!', '!', '!', '!', '!', '!', '!'};
        ASSERT_EQ(
            harlen::FinishWaveFile(file, kDataStart, c.bytes, c.samples, c.bytes == 3 ? std::vector<BYTE>{} : metadata),
            S_OK);
        if (c.form)
            EXPECT_EQ(file.Text(0), c.form);
        else
            EXPECT_EQ(file.m_bytes.count(0), 0u) << "a small file keeps its form";
        EXPECT_EQ(file.Value(4, 4), c.riffSize) << c.bytes;
        EXPECT_EQ(file.Value(kDataStart - 4, 4), c.dataSize) << c.bytes;
        const ULONGLONG length = kDataStart + c.bytes + (c.bytes & 1) + (c.bytes == 3 ? 0 : 8 + metadata.size());
        EXPECT_EQ(file.Value(20, 8), length - 8);
        EXPECT_EQ(file.Value(28, 8), c.bytes);
        EXPECT_EQ(file.Value(36, 8), c.samples);
        if (c.bytes & 1) {
            EXPECT_EQ(file.Value(kDataStart + c.bytes, 1), 0u) << "one pad byte after an odd count";
        }
    }
}

} // namespace
