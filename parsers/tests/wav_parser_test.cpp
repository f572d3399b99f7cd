// The WAVE parser: written files judged by ffprobe and read back, the BWF start
// timecode, the metadata chunk behind the samples, broken files refused, and
// the size patches at close, RF64 included, through a chunk file that counts
// bytes it never writes.
#include "audio/wav_parser.h"
#include "audio_block.h"
#include "parser_objects.h"
#include "test_files.h"

#include <corbel/file_parsers.h>
#include <harlen/parser_classes.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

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
        {"data past the end", WaveImage().Chunk("fmt ", Fmt16(1, 48000, 2)).Chunk("data", samples, 100).Done()},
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
