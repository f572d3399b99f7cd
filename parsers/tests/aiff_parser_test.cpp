#include "audio_block.h"
#include "parser_objects.h"
#include "server/class_table.h"
#include "test_files.h"

#include <harlen/frame_limits.h>
#include <platform/text.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace harlen_test;

namespace {

const Bytes kRate48000 = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};

// An AIFF or AIFC image: COMM (with compression for AIFC), SSND with the
// given offset and samples, then any extra bytes.
struct AiffLayout {
    const char* form = "AIFF";
    std::uint32_t channels = 1;
    std::uint32_t frames = 3;
    std::uint32_t sampleSize = 16;
    Bytes rate = kRate48000;
    const char* compression = "NONE";
    std::uint32_t commSize = 0; // 0: the natural size
    std::uint32_t offset = 0;
    Bytes samples;
    Bytes after;
};

Bytes BuildAiff(const AiffLayout& layout)
{
    const bool aifc = std::string(layout.form) == "AIFC";
    ByteImage image(true);
    image.Text("FORM").U32(0).Text(layout.form);
    const std::uint32_t natural = aifc ? 24 : 18;
    image.Text("COMM").U32(layout.commSize ? layout.commSize : natural);
    image.U16(layout.channels).U32(layout.frames).U16(layout.sampleSize).Raw(layout.rate);
    if (aifc)
        image.Text(layout.compression).U8(0).U8(0);
    image.Text("SSND").U32(8 + layout.offset + static_cast<std::uint32_t>(layout.samples.size()));
    image.U32(layout.offset).U32(0).Raw(Bytes(layout.offset, 0)).Raw(layout.samples);
    if (layout.samples.size() & 1)
        image.U8(0);
    image.Raw(layout.after);
    image.Patch32(4, static_cast<std::uint32_t>(image.size() - 8));
    return image.bytes();
}

class AiffParser : public ScratchTest {
protected:
    Com<IKQMediaFileParser> OpenRead(const Bytes& bytes, HRESULT expected = S_OK)
    {
        WriteAll(Path("in.aif"), bytes);
        auto parser = CreateParser(CLSID_KQAudioParserAIFF);
        EXPECT_EQ(parser->OpenFile(Wide(Path("in.aif")).c_str(), 0x30000001), expected);
        return parser;
    }
    static WAVEFORMATEX FormatOf(IKQMediaFileParser* parser)
    {
        WAVEFORMATEX format{};
        tagKQAudioStreamFormat record{8, &format};
        EXPECT_EQ(parser->GetStreamFormat(2, 0, &record), S_OK);
        return format;
    }
    // Writes the frames of `block` to a new AIFC file in the given format.
    HRESULT Write(const std::filesystem::path& path, WORD channels, DWORD rate, WORD bytes, AudioBlock& block)
    {
        WAVEFORMATEX format{WAVE_FORMAT_PCM,
                            channels,
                            rate,
                            rate * channels * bytes,
                            static_cast<WORD>(channels * bytes),
                            static_cast<WORD>(8 * bytes),
                            0};
        tagKQAudioStreamFormat record{8, &format};
        auto parser = CreateParser(CLSID_KQAudioParserAIFF);
        EXPECT_EQ(parser->SetStreamFormat(2, 1, &record), S_OK);
        EXPECT_EQ(parser->OpenFile(Wide(path).c_str(), 0x30000002), S_OK);
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        const HRESULT hr = stream->WriteSamples(&block, -1);
        stream.reset();
        EXPECT_EQ(parser->Close(), S_OK);
        return hr;
    }
};

// reference.aiff holds six stereo 16-bit frames at 22050 Hz, written by
// ffmpeg's AIFF muxer from the values below; written.aifc is our output for
// three frames, laid out by hand from the AIFC layout and checked with ffprobe.
TEST_F(AiffParser, ReadsTheReferenceFileIntoIntegerAndFloatBuffers)
{
    auto parser = OpenRead(ReadAll(std::filesystem::path(TOVALINE_TEST_DATA) / "reference.aiff"));
    const WAVEFORMATEX format = FormatOf(parser.get());
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nAvgBytesPerSec, 88200u);
    auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
    ASSERT_TRUE(stream);
    LONGLONG length = 0;
    EXPECT_EQ(stream->GetLength(&length), S_OK);
    EXPECT_EQ(length, 6);

    const std::vector<std::int16_t> left = {0, 32767, 256, 1, -12345, 2};
    const std::vector<std::int16_t> right = {-1, -32768, -256, 12345, 100, -3};
    AudioBlock ints(WAVE_FORMAT_PCM);
    ULONG count = 6;
    ASSERT_EQ(stream->ReadSamples(&ints, 0, &count), S_OK);
    ASSERT_EQ(count, 6u);
    ASSERT_EQ(ints.GetCount(), 6u);
    AudioBlock floats(WAVE_FORMAT_IEEE_FLOAT);
    count = 5;
    ASSERT_EQ(stream->ReadSamples(&floats, 1, &count), S_OK);
    ASSERT_EQ(count, 5u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ints.Channel<std::int16_t>(0)[i], left[i]);
        EXPECT_EQ(ints.Channel<std::int16_t>(1)[i], right[i]);
        if (i > 0) {
            EXPECT_EQ(floats.Channel<float>(0)[i - 1], left[i] / 32768.0f);
            EXPECT_EQ(floats.Channel<float>(1)[i - 1], right[i] / 32768.0f);
        }
    }
}

TEST_F(AiffParser, ReadsAifcIn24AsSignedBigEndian24Bit)
{
    AiffLayout layout;
    layout.form = "AIFC";
    layout.compression = "in24";
    layout.sampleSize = 24;
    layout.samples = {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00};
    auto parser = OpenRead(BuildAiff(layout));
    const WAVEFORMATEX format = FormatOf(parser.get());
    EXPECT_EQ(format.wBitsPerSample, 24);
    EXPECT_EQ(format.nBlockAlign, 3);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
    AudioBlock ints(WAVE_FORMAT_PCM), floats(WAVE_FORMAT_IEEE_FLOAT);
    ULONG count = 3;
    ASSERT_EQ(stream->ReadSamples(&ints, 0, &count), S_OK);
    count = 3;
    ASSERT_EQ(stream->ReadSamples(&floats, 0, &count), S_OK);
    EXPECT_EQ(ints.Channel<std::int16_t>(0)[0], 32767);
    EXPECT_EQ(ints.Channel<std::int16_t>(0)[1], -32768);
    EXPECT_EQ(ints.Channel<std::int16_t>(0)[2], 1);
    EXPECT_EQ(floats.Channel<float>(0)[0], static_cast<float>(8388607 / 8388608.0));
    EXPECT_EQ(floats.Channel<float>(0)[1], static_cast<float>(-8388607 / 8388608.0));
    EXPECT_EQ(floats.Channel<float>(0)[2], static_cast<float>(256 / 8388608.0));
}

TEST_F(AiffParser, HeaderCountsAreHeldToTheFile)
{
    AiffLayout more; // the SSND chunk holds more frames than COMM announces
    more.frames = 2;
    more.samples = Bytes(8, 1);
    AiffLayout fewer; // COMM announces more frames than the samples before the next chunk
    fewer.channels = 2;
    fewer.frames = 100;
    fewer.samples = Bytes(8, 1);
    fewer.after = {'C', 'O', 'M', 'T', 0, 0, 0, 8, 9, 9, 9, 9, 9, 9, 9, 9};
    AiffLayout stopped = more; // COMM counts none, as a recorder that stopped leaves it
    stopped.frames = 0;
    AiffLayout odd;                                           // a rate with a fraction
    odd.rate = {0x40, 0x0E, 0xAC, 0x44, 0xC0, 0, 0, 0, 0, 0}; // 44100.75
    odd.samples = Bytes(6, 0);
    // A count the file does not bear out is given with words for it.
    const struct {
        AiffLayout layout;
        LONGLONG frames;
        DWORD rate;
        const wchar_t* words;
    } cases[] = {
        {more, 4, 48000,
         L"its common chunk (COMM) counts 2 sample frames, but its sound data chunk (SSND) holds 4 sample frames, "
         L"all of them read"},
        {fewer, 2, 48000,
         L"its common chunk (COMM) counts 100 sample frames, but the file holds only 2 sample frames: "
         L"the rest are missing"},
        {stopped, 4, 48000,
         L"its common chunk (COMM) counts 0 sample frames, as a recorder that stopped before it wrote the count "
         L"leaves it: its sound data chunk (SSND) holds 4 sample frames, all of them read"},
        {odd, 3, 44100, nullptr}};
    for (const auto& c : cases) {
        auto parser = OpenRead(BuildAiff(c.layout));
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        ASSERT_TRUE(stream);
        LONGLONG length = 0;
        EXPECT_EQ(stream->GetLength(&length), c.words ? KQ_S_BYTES_LEFT_OUT : S_OK);
        EXPECT_EQ(harlen::TakeWhyRefused(), c.words ? c.words : L"");
        EXPECT_EQ(length, c.frames);
        EXPECT_EQ(FormatOf(parser.get()).nSamplesPerSec, c.rate);
    }
}

TEST_F(AiffParser, BadHeadersAreRefused)
{
    const Bytes good = BuildAiff(AiffLayout{.samples = Bytes(6, 0)});
    Bytes foreign = good;
    std::memcpy(foreign.data(), "RIFF", 4);
    Bytes wrongForm = good;
    std::memcpy(wrongForm.data() + 8, "WAVE", 4);
    const struct {
        const char* name;
        Bytes bytes;
        HRESULT result;
        const wchar_t* why = nullptr; // the words a refusal gives, where the reader names the field
    } cases[] = {
        {"empty", {}, E_FAIL},
        {"truncated", Bytes(good.begin(), good.begin() + 30), E_FAIL},
        {"foreign", foreign, E_FAIL},
        {"wrong form", wrongForm, E_FAIL},
        {"zero channels", BuildAiff(AiffLayout{.channels = 0, .samples = Bytes(6, 0)}), E_UNEXPECTED,
         L"its common chunk (COMM) claims 0 channels of 16-bit samples"},
        {"zero rate", BuildAiff(AiffLayout{.rate = Bytes(10, 0), .samples = Bytes(6, 0)}), E_UNEXPECTED},
        {"NaN rate", BuildAiff(AiffLayout{.rate = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1}, .samples = Bytes(6, 0)}),
         E_UNEXPECTED},
        {"zero sample size", BuildAiff(AiffLayout{.sampleSize = 0, .samples = Bytes(6, 0)}), E_UNEXPECTED,
         L"its common chunk (COMM) claims 1 channel of 0-bit samples"},
        {"40-bit samples", BuildAiff(AiffLayout{.sampleSize = 40, .samples = Bytes(15, 0)}), E_NOTIMPL},
        {"unknown compression", BuildAiff(AiffLayout{.form = "AIFC", .compression = "ima4", .samples = Bytes(6, 0)}),
         E_NOTIMPL},
        {"short COMM", BuildAiff(AiffLayout{.commSize = 10, .samples = Bytes(6, 0)}), E_FAIL},
        {"offset past the chunk",
         [] {
             Bytes b = BuildAiff(AiffLayout{.samples = Bytes(6, 0)});
             b[49] = 0x10; // the SSND offset field's low byte
             return b;
         }(),
         E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harlen::TakeWhyRefused();
        auto parser = OpenRead(c.bytes, c.result);
        EXPECT_FALSE(Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser));
        if (c.why) {
            EXPECT_EQ(harlen::TakeWhyRefused(), c.why);
        }
    }
    auto parser = CreateParser(CLSID_KQAudioParserAIFF);
    EXPECT_EQ(parser->OpenFile(Wide(Path("missing.aif")).c_str(), 1), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(parser->OpenFile(Wide(Path("missing.aif")).c_str(), 0), E_INVALIDARG);
    EXPECT_EQ(parser->CanOpen(Wide(Path("in.aif")).c_str()), E_FAIL);
}

TEST_F(AiffParser, ReadsAtOrPastTheEndGiveNothing)
{
    auto parser = OpenRead(BuildAiff(AiffLayout{.samples = {0, 1, 0, 2, 0, 3}}));
    auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
    AudioBlock block(WAVE_FORMAT_PCM);
    ULONG count = 10;
    EXPECT_EQ(stream->ReadSamples(&block, 1, &count), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(block.Channel<std::int16_t>(0)[1], 3);
    for (LONGLONG start : {3, 4, 1000}) {
        count = 1;
        EXPECT_EQ(stream->ReadSamples(&block, start, &count), S_FALSE);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(block.GetCount(), 0u);
    }
    count = 0;
    EXPECT_EQ(stream->ReadSamples(&block, 0, &count), E_INVALIDARG);
    count = 1;
    EXPECT_EQ(stream->ReadSamples(&block, -1, &count), E_INVALIDARG);
    LONG size = 0;
    EXPECT_EQ(stream->GetFormat(nullptr, &size), KQ_E_AUDIO_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 18);
}

TEST_F(AiffParser, WritesThePinnedAifcAndReadsItBack)
{
    AudioBlock block(WAVE_FORMAT_PCM);
    block.Fill<std::int16_t>({{1000, 32767, 0}, {-1000, -32768, 1}});
    ASSERT_EQ(Write(Path("out.aifc"), 2, 48000, 2, block), S_OK);
    EXPECT_EQ(ReadAll(Path("out.aifc")), ReadAll(std::filesystem::path(TOVALINE_TEST_DATA) / "written.aifc"));

    auto parser = CreateParser(CLSID_KQAudioParserAIFF);
    ASSERT_EQ(parser->OpenFile(Wide(Path("out.aifc")).c_str(), 1), S_OK);
    auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
    AudioBlock back(WAVE_FORMAT_PCM);
    ULONG count = 3;
    ASSERT_EQ(stream->ReadSamples(&back, 0, &count), S_OK);
    for (int i = 0; i < 3; ++i)
        for (DWORD k = 0; k < 2; ++k)
            EXPECT_EQ(back.Channel<std::int16_t>(k)[i], block.Channel<std::int16_t>(k)[i]);
}

TEST_F(AiffParser, WrittenSizesPadsAndWidths)
{
    AudioBlock one(WAVE_FORMAT_PCM);
    one.Fill<std::int16_t>({{5}, {6}});
    ASSERT_EQ(Write(Path("one.aifc"), 2, 48000, 2, one), S_OK);
    const Bytes bytes = ReadAll(Path("one.aifc"));
    ASSERT_EQ(bytes.size(), 90u);
    EXPECT_EQ(bytes[7], 82);  // FORM size
    EXPECT_EQ(bytes[77], 12); // SSND size

    // 24-bit mono from a 16-bit buffer, an odd number of frames: low bytes 0 and a pad byte.
    AudioBlock wide(WAVE_FORMAT_PCM);
    wide.Fill<std::int16_t>({{0x1234, -2, 7}});
    ASSERT_EQ(Write(Path("wide.aifc"), 1, 44100, 3, wide), S_OK);
    const Bytes w = ReadAll(Path("wide.aifc"));
    ASSERT_EQ(w.size(), 86u + 9u + 1u);
    EXPECT_EQ(Bytes(w.begin() + 86, w.end()), (Bytes{0x12, 0x34, 0, 0xFF, 0xFE, 0, 0, 7, 0, 0}));
    EXPECT_EQ(w[39], 24); // bits per sample in COMM
}

TEST_F(AiffParser, WritesInsideTheDataAreRefusedAndLeaveTheFileAlone)
{
    AudioBlock block(WAVE_FORMAT_IEEE_FLOAT);
    block.Fill<float>({{0.5f, -0.5f, 1.0f}});
    ASSERT_EQ(Write(Path("w.aifc"), 1, 48000, 2, block), S_OK);
    const Bytes before = ReadAll(Path("w.aifc"));
    {
        auto parser = CreateParser(CLSID_KQAudioParserAIFF);
        // Writing without a format appends to the file as it stands.
        ASSERT_EQ(parser->OpenFile(Wide(Path("w.aifc")).c_str(), 0x30000032), S_OK);
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        EXPECT_EQ(stream->WriteSamples(&block, 1), E_NOTIMPL);
        EXPECT_EQ(stream->WriteSamples(&block, 4), E_INVALIDARG);
        EXPECT_EQ(stream->WriteSamples(&block, -2), E_INVALIDARG);
        AudioBlock mono(WAVE_FORMAT_PCM);
        mono.Fill<std::int16_t>({{1}, {2}});
        EXPECT_EQ(stream->WriteSamples(&mono, -1), E_INVALIDARG); // two channels into one
        stream.reset();
        EXPECT_EQ(parser->Close(), S_OK);
    }
    EXPECT_EQ(ReadAll(Path("w.aifc")), before);
    {
        auto parser = CreateParser(CLSID_KQAudioParserAIFF);
        ASSERT_EQ(parser->OpenFile(Wide(Path("w.aifc")).c_str(), 1), S_OK);
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        EXPECT_EQ(stream->WriteSamples(&block, -1), E_ACCESSDENIED);
        AudioBlock back(WAVE_FORMAT_IEEE_FLOAT);
        ULONG count = 3;
        ASSERT_EQ(stream->ReadSamples(&back, 0, &count), S_OK);
        EXPECT_EQ(back.Channel<float>(0)[0], 16384 / 32768.0f);
        EXPECT_EQ(back.Channel<float>(0)[2], 32767 / 32768.0f);
    }
}

TEST_F(AiffParser, MetadataTravelsInItsOwnChunk)
{
    AudioBlock block(WAVE_FORMAT_PCM);
    block.Fill<std::int16_t>({{1, 2}});
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    tagKQAudioStreamFormat record{8, &format};
    {
        auto parser = CreateParser(CLSID_KQAudioParserAIFF);
        ASSERT_EQ(parser->SetStreamFormat(2, 1, &record), S_OK);
        EXPECT_EQ(parser->SetStreamFormat(2, 1, &record), E_ACCESSDENIED);
        ASSERT_EQ(parser->OpenFile(Wide(Path("m.aifc")).c_str(), 2), S_OK);
        auto clip = Query<IKQHwAudioClip>(parser.get(), IID_IKQHwAudioClip);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->AppendClipAudio(&block), S_OK);
        EXPECT_EQ(clip->SetClipMetadata(1, "abc", 3), S_OK);
        EXPECT_EQ(clip->SetClipMetadata(2, "abc", 3), E_NOTIMPL);
        clip.reset();
        EXPECT_EQ(parser->Close(), S_OK);
        EXPECT_EQ(parser->Close(), S_FALSE);
    }
    const Bytes bytes = ReadAll(Path("m.aifc"));
    ASSERT_EQ(bytes.size(), 86u + 4u + 8u + 4u);
    EXPECT_EQ(std::string(bytes.begin() + 90, bytes.begin() + 94), "KQMD");
    auto parser = CreateParser(CLSID_KQAudioParserAIFF);
    ASSERT_EQ(parser->OpenFile(Wide(Path("m.aifc")).c_str(), 1), S_OK);
    auto clip = Query<IKQHwAudioClip>(parser.get(), IID_IKQHwAudioClip);
    void* data = nullptr;
    ULONG length = 0;
    ASSERT_EQ(clip->GetClipMetadata(1, &data, &length), S_OK);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::string(static_cast<char*>(data), 3), "abc");
    CoTaskMemFree(data);
    DWORD rate[4] = {16, 0, 0, 0};
    EXPECT_EQ(clip->GetClipFormat(&KQ_CLIPFORMAT_AUDIO_RATE, rate), S_OK);
    EXPECT_EQ(rate[2], 8000u);
    EXPECT_EQ(rate[3], 1u);
    FILETIME time{};
    EXPECT_EQ(clip->GetClipFileTime(&time), S_OK);
    EXPECT_NE(time.dwHighDateTime, 0u);
}

// sox_24bit.aiff and sox_24bit.aifc hold 48 stereo 24-bit frames at 48 kHz
// (two sines) as sox wrote them; sox_24bit.s32 is sox's own decoding of the
// samples, interleaved little-endian 32-bit with the 24 bits on top.
TEST_F(AiffParser, ReadsSoxFilesToTheSamplesSoxDecodes)
{
    const auto data = std::filesystem::path(TOVALINE_TEST_DATA);
    const Bytes raw = ReadAll(data / "sox_24bit.s32");
    ASSERT_EQ(raw.size(), 48u * 2 * 4);
    std::vector<std::int32_t> expected(raw.size() / 4);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::int32_t>(raw[4 * i] | raw[4 * i + 1] << 8 | raw[4 * i + 2] << 16 |
                                                static_cast<std::uint32_t>(raw[4 * i + 3]) << 24);
    for (const char* name : {"sox_24bit.aiff", "sox_24bit.aifc"}) {
        SCOPED_TRACE(name);
        auto parser = OpenRead(ReadAll(data / name));
        const WAVEFORMATEX format = FormatOf(parser.get());
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.nSamplesPerSec, 48000u);
        EXPECT_EQ(format.wBitsPerSample, 24);
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        ASSERT_TRUE(stream);
        LONGLONG length = 0;
        EXPECT_EQ(stream->GetLength(&length), S_OK);
        EXPECT_EQ(length, 48);
        AudioBlock floats(WAVE_FORMAT_IEEE_FLOAT), ints(WAVE_FORMAT_PCM);
        ULONG count = 48;
        ASSERT_EQ(stream->ReadSamples(&floats, 0, &count), S_OK);
        ASSERT_EQ(count, 48u);
        count = 40;
        ASSERT_EQ(stream->ReadSamples(&ints, 8, &count), S_OK);
        ASSERT_EQ(count, 40u);
        for (int i = 0; i < 48; ++i) {
            for (int c = 0; c < 2; ++c) {
                const std::int32_t sample = expected[2 * i + c];
                EXPECT_EQ(floats.Channel<float>(c)[i], static_cast<float>((sample >> 8) / 8388608.0)) << i;
                if (i >= 8) {
                    EXPECT_EQ(ints.Channel<std::int16_t>(c)[i - 8], sample >> 16) << i;
                }
            }
        }
    }
}

// AIFC files of every plain PCM kind, as FFmpeg and sox write them (and, for
// the kinds neither writes, sox's "NONE" file with its compression type
// patched by hand): each is read sample by sample as FFmpeg decodes it into
// floats. The compressed kinds are refused with words naming the kind.
TEST_F(AiffParser, ReadsEveryPlainPcmAifcKindAsFfmpegDecodesIt)
{
    if (!HaveProgram("ffmpeg") || !HaveProgram("sox"))
        GTEST_SKIP() << "FFmpeg or sox is not installed";
    const std::string tones = "ffmpeg -nostdin -v error -f lavfi -i "
                              "'aevalsrc=0.9*sin(440*2*PI*t)|0.7*sin(1000*2*PI*t):s=44100:d=0.01' ";
    const std::string sox = "sox -n -r 44100 -c 2 -t aifc ";
    const std::string soxTones = " synth 0.01 sine 440 sine 1000 gain -1";
    const struct {
        const char* name;
        std::string command; // writes the file named after it
        const char* patch;   // the compression type written over the file's, if any
        WORD bits;           // the format's sample size; 0: refused
        WORD tag;
        const char* why; // the refusal's words
    } rows[] = {
        {"ffmpeg_sowt16", tones + "-c:a pcm_s16le -f aiff", nullptr, 16, WAVE_FORMAT_PCM, nullptr},
        {"ffmpeg_fl32", tones + "-c:a pcm_f32be -f aiff", nullptr, 32, WAVE_FORMAT_IEEE_FLOAT, nullptr},
        {"ffmpeg_raw8", tones + "-c:a pcm_u8 -f aiff", nullptr, 8, WAVE_FORMAT_PCM, nullptr},
        {"sox_none8", sox + "-b 8", nullptr, 8, WAVE_FORMAT_PCM, nullptr},
        {"sox_none16", sox + "-b 16", nullptr, 16, WAVE_FORMAT_PCM, nullptr},
        {"sox_none24", sox + "-b 24", nullptr, 24, WAVE_FORMAT_PCM, nullptr},
        {"sox_none32", sox + "-b 32", nullptr, 32, WAVE_FORMAT_PCM, nullptr},
        {"sox_fl32", sox + "-e floating-point -b 32", nullptr, 32, WAVE_FORMAT_IEEE_FLOAT, nullptr},
        {"sox_twos16", sox + "-b 16", "twos", 16, WAVE_FORMAT_PCM, nullptr},
        {"sox_twos8", sox + "-b 8", "twos", 8, WAVE_FORMAT_PCM, nullptr},
        {"sox_in24", sox + "-b 24", "in24", 24, WAVE_FORMAT_PCM, nullptr},
        {"sox_in32", sox + "-b 32", "in32", 32, WAVE_FORMAT_PCM, nullptr},
        {"ffmpeg_fl64", tones + "-c:a pcm_f64be -f aiff", nullptr, 0, 0,
         "AIFF-C sound compressed as \"fl64\" is not read"},
        {"sox_fl64", sox + "-e floating-point -b 64", nullptr, 0, 0, "AIFF-C sound compressed as \"fl64\" is not read"},
        {"ffmpeg_alaw", tones + "-c:a pcm_alaw -f aiff", nullptr, 0, 0,
         "AIFF-C sound compressed as \"alaw\" is not read"},
        {"ffmpeg_ulaw", tones + "-c:a pcm_mulaw -f aiff", nullptr, 0, 0,
         "AIFF-C sound compressed as \"ulaw\" is not read"},
        {"sox_raw16", sox + "-b 16", "raw ", 0, 0, "AIFF-C sound of 16-bit samples as \"raw \" is not read"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = Path(std::string(row.name) + ".aifc");
        const bool bySox = row.command.rfind("sox", 0) == 0;
        std::string out;
        ASSERT_TRUE(RunCommand(row.command + " '" + path.string() + "'" + (bySox ? soxTones : "") + " 2>&1", &out));
        ASSERT_TRUE(std::filesystem::exists(path)) << out;
        Bytes bytes = ReadAll(path);
        ASSERT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "AIFC");
        if (row.patch) {
            const std::string text(bytes.begin(), bytes.end());
            const std::size_t comm = text.find("COMM");
            ASSERT_NE(comm, std::string::npos);
            ASSERT_EQ(text.substr(comm + 26, 4), "NONE");
            std::copy(row.patch, row.patch + 4, bytes.begin() + static_cast<std::ptrdiff_t>(comm + 26));
            WriteAll(path, bytes);
        }
        harlen::TakeWhyRefused();
        auto parser = CreateParser(CLSID_KQAudioParserAIFF);
        const HRESULT opened = parser->OpenFile(Wide(path).c_str(), 0x30000001);
        if (!row.bits) {
            EXPECT_EQ(opened, E_NOTIMPL);
            EXPECT_EQ(platform::ToUtf8(harlen::TakeWhyRefused()), row.why);
            continue;
        }
        ASSERT_EQ(opened, S_OK);
        const WAVEFORMATEX format = FormatOf(parser.get());
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.nSamplesPerSec, 44100u);
        EXPECT_EQ(format.wBitsPerSample, row.bits);
        EXPECT_EQ(format.wFormatTag, row.tag);

        // FFmpeg's decode, and the samples as ffprobe counts them.
        const auto decoded = Path(std::string(row.name) + ".f32");
        ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -i '" + path.string() + "' -f f32le -c:a pcm_f32le '" +
                                   decoded.string() + "' 2>&1",
                               &out));
        const Bytes pcm = ReadAll(decoded);
        ASSERT_EQ(pcm.size(), 441u * 2 * 4) << out;
        auto stream = Query<IKQAudioStreamParser>(parser.get(), IID_IKQAudioStreamParser);
        ASSERT_TRUE(stream);
        LONGLONG length = 0;
        EXPECT_EQ(stream->GetLength(&length), S_OK);
        ASSERT_EQ(length, 441);
        AudioBlock floats(WAVE_FORMAT_IEEE_FLOAT);
        ULONG count = 441;
        ASSERT_EQ(stream->ReadSamples(&floats, 0, &count), S_OK);
        ASSERT_EQ(count, 441u);
        int differing = 0;
        for (int i = 0; i < 441; ++i) {
            for (int c = 0; c < 2; ++c) {
                float expected = 0;
                std::memcpy(&expected, pcm.data() + (2 * i + c) * 4, 4);
                differing += floats.Channel<float>(c)[i] != expected;
            }
        }
        EXPECT_EQ(differing, 0) << "of 882 samples";
        // A read into 16-bit integers of a louder kind keeps the top bits.
        AudioBlock ints(WAVE_FORMAT_PCM);
        count = 441;
        ASSERT_EQ(stream->ReadSamples(&ints, 0, &count), S_OK);
        ASSERT_EQ(count, 441u);
        float peak = 0;
        for (int i = 0; i < 441; ++i)
            peak = std::max(peak, std::abs(ints.Channel<std::int16_t>(0)[i] / 32768.0f));
        EXPECT_GT(peak, 0.8f);
    }
}

// The AIFF parser is a sample stream of its own: it answers neither the
// embedded-stream face nor the stream-info face of the little-endian files.
TEST_F(AiffParser, AnswersNoEmbeddedStreamOrStreamInfoFace)
{
    auto parser = OpenRead(ReadAll(std::filesystem::path(TOVALINE_TEST_DATA) / "reference.aiff"));
    for (const GUID* iid : {&IID_IKQEmbeddedAudioStream, &IID_IKQAudioStreamInfo}) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(parser->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(parser->GetStreamParser(2, 0, *iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    void* clip = nullptr;
    ASSERT_EQ(parser->GetStreamParser(2, 0, IID_IKQHwAudioClip, &clip), S_OK);
    static_cast<IUnknown*>(clip)->Release();
}

TEST_F(AiffParser, OurOutputIsReadByFfprobeWithTheSameFormat)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    struct Case {
        WORD channels;
        DWORD rate;
        WORD bytes;
        const char* codec;
    };
    for (const Case& c : {Case{2, 44100, 2, "pcm_s16be"}, Case{1, 96000, 3, "pcm_s24be"}, Case{3, 8000, 4, "pcm_s32be"},
                          Case{1, 22050, 1, "pcm_s8"}}) {
        AudioBlock block(WAVE_FORMAT_IEEE_FLOAT);
        std::vector<std::vector<float>> channels(c.channels, std::vector<float>(101, 0.25f));
        block.Fill<float>(channels);
        const auto path = Path("probe.aifc");
        ASSERT_EQ(Write(path, c.channels, c.rate, c.bytes, block), S_OK);
        std::string out;
        ASSERT_TRUE(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                               "-of default=nw=1 '" +
                                   path.string() + "'",
                               &out));
        EXPECT_EQ(out, "codec_name=" + std::string(c.codec) + "\nsample_rate=" + std::to_string(c.rate) +
                           "\nchannels=" + std::to_string(c.channels) + "\nduration_ts=101\n");
    }
}

} // namespace
