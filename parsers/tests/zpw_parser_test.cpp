/*
 * Checks the ZPW parser from both ends: files assembled byte by byte are opened to see what is
 * accepted, and a file written by the parser is compared with the expected bytes and read back.
 * Writing follows an order: the stream formats are set, the file is opened, and blocks go in
 * through the stream objects. BuildZpw and the round trip share one layout, with the data list at
 * offset 1024 and its chunks from 1036. Lengths and positions are counted in audio frames, while
 * the data holds peak units that each cover framesPerUnit frames.
 */
#include "audio_block.h"
#include "parser_objects.h"
#include "server/class_table.h"
#include "test_files.h"

using namespace harlen_test;

namespace {

// The defaults make a stream the parser accepts, so a bad case needs to change only the one field
// it is about.
struct StreamLayout {
    std::uint16_t tag = 103;
    std::uint16_t channels = 1;
    std::uint32_t rate = 48000;
    double framesPerUnit = 256;
};

struct DataChunk {
    const char* id;
    Bytes data;
};

// A ZPW image as the writer lays it out, from its parts.
Bytes BuildZpw(const std::vector<StreamLayout>& streams, const std::vector<DataChunk>& chunks,
               std::uint32_t declared = 0xFFFFFFFF)
{
    ByteImage image(false);
    // The RIFF size is 0 until it is patched at the end. A declared value of 0xFFFFFFFF stands for
    // the real number of streams; another value lets a test make the header contradict the list.
    image.Text("RIFF").U32(0).Text("ZPW ").U32(declared == 0xFFFFFFFF ? static_cast<std::uint32_t>(streams.size())
                                                                      : declared);
    image.Text("LIST").U32(1000).Text("strl");
    for (const StreamLayout& s : streams)
        image.Text("strf").U32(16).U16(s.tag).U16(s.channels).U32(s.rate).F64(s.framesPerUnit);
    // Fills the header list up to offset 1024. One stream ends at 28 + 24 = 52, leaving 1024 - 52
    // - 8 = 964 bytes of junk. The subtraction is unsigned, so more than 41 streams would wrap
    // around.
    const std::size_t junk = 1024 - image.size() - 8;
    image.Text("JUNK").U32(static_cast<std::uint32_t>(junk)).Raw(Bytes(junk, 0));
    image.Text("LIST").U32(4).Text("dfdl");
    for (const DataChunk& c : chunks)
        image.Text(c.id).U32(static_cast<std::uint32_t>(c.data.size())).Raw(c.data);
    // The RIFF size is that of the whole file, its own 8-byte header included, while the list size
    // at 1028 counts from offset 1032. The round trip expects the same of the writer.
    image.Patch32(4, static_cast<std::uint32_t>(image.size()));
    image.Patch32(1028, static_cast<std::uint32_t>(image.size() - 1032));
    return image.bytes();
}

class ZpwParser : public ScratchTest {
protected:
    // Builds 32 bytes: the 18 of WAVEFORMATEX, then 6 zeros and the frames per unit, which make up
    // the 14 extra bytes. The extra argument changes only the stated size, so 0 gives a header
    // that denies the bytes behind it.
    static Bytes FormatBytes(WORD channels, DWORD rate, double framesPerUnit, WORD tag = 103, WORD extra = 14)
    {
        ByteImage image(false);
        image.U16(tag).U16(channels).U32(rate).U32(channels * 8 * rate).U16(channels * 8).U16(64).U16(extra);
        image.Raw(Bytes(6, 0)).F64(framesPerUnit);
        return image.bytes();
    }
    // Every call rewrites in.zpw, so do not read samples through a parser from an earlier call.
    Com<IKQMediaFileParser> OpenRead(const Bytes& bytes, HRESULT expected = S_OK)
    {
        WriteAll(Path("in.zpw"), bytes);
        auto parser = CreateParser(CLSID_KQMediaFileParserZPW);
        EXPECT_EQ(parser->OpenFile(Wide(Path("in.zpw")).c_str(), 0x30000001), expected);
        return parser;
    }
    static Com<IKQAudioStreamParser> Stream(IKQMediaFileParser* parser, ULONG index)
    {
        Com<IKQAudioStreamParser> stream;
        EXPECT_EQ(parser->GetStreamParser(2, index, IID_IKQAudioStreamParser, stream.put_void()), S_OK);
        return stream;
    }
    // A peak block of the given units: per channel {first, second} pairs.
    static void Peaks(AudioBlock& block, DWORD rate, const std::vector<std::vector<float>>& pairs)
    {
        block.SetFormatTag(KQ_WAVE_FORMAT_PEAKS);
        block.SetLayout(KQ_WAVE_FORMAT_PEAKS, static_cast<DWORD>(pairs.size()), rate);
        block.Fill<float>(pairs);
    }
};

TEST_F(ZpwParser, TwoStreamsRoundTrip)
{
    Bytes first = FormatBytes(2, 48000, 256), second = FormatBytes(1, 44100, 100);
    tagKQAudioStreamFormat records[2] = {{8, reinterpret_cast<WAVEFORMATEX*>(first.data())},
                                         {8, reinterpret_cast<WAVEFORMATEX*>(second.data())}};
    std::vector<float> left, right;
    for (int u = 0; u < 10; ++u) {
        left.insert(left.end(), {u / 10.0f, -u / 10.0f});
        right.insert(right.end(), {1.0f, -1.0f});
    }
    {
        auto parser = CreateParser(CLSID_KQMediaFileParserZPW);
        ASSERT_EQ(parser->SetStreamFormat(2, 2, records), S_OK);
        EXPECT_EQ(parser->SetStreamFormat(2, 1, records), E_ACCESSDENIED);
        ASSERT_EQ(parser->OpenFile(Wide(Path("two.zpw")).c_str(), 0x30000002), S_OK);
        AudioBlock a, b, wrongRate;
        Peaks(a, 48000, {left, right});
        Peaks(b, 44100, {{0.5f, 0.25f, 2.0f, -2.0f, 0, 0}});
        Peaks(wrongRate, 48001, {left, right});
        auto s0 = Stream(parser.get(), 0);
        auto s1 = Stream(parser.get(), 1);
        EXPECT_EQ(s0->WriteSamples(&wrongRate, -1), E_INVALIDARG);
        ASSERT_EQ(s0->WriteSamples(&a, -1), S_OK);
        // 2560 is 10 units of 256 frames, the exact end of the stream, so this write appends just
        // as -1 does.
        ASSERT_EQ(s0->WriteSamples(&a, 2560), S_OK);
        ASSERT_EQ(s1->WriteSamples(&b, 0), S_OK);
        // Stream 0's chunk is no longer the last: it cannot grow in place.
        const Bytes before = ReadAll(Path("two.zpw"));
        EXPECT_EQ(s0->WriteSamples(&a, -1), E_NOTIMPL);
        EXPECT_EQ(s0->WriteSamples(&a, 0), E_NOTIMPL);
        EXPECT_EQ(ReadAll(Path("two.zpw")), before);
        EXPECT_EQ(parser->Close(), S_OK);
        // The parser's hold is gone; the callers' references still answer.
        LONGLONG length = 0;
        EXPECT_EQ(s0->GetLength(&length), S_OK);
        EXPECT_EQ(s0->WriteSamples(&a, -1), E_ACCESSDENIED);
    }
    const Bytes bytes = ReadAll(Path("two.zpw"));
    // Stream 0 holds 20 units of 2 channels at 2 bytes, 80 in all, joined in one chunk though
    // written in two calls; stream 1 holds 3 units of 1 channel, 6 bytes.
    ASSERT_EQ(bytes.size(), 1036u + 8 + 80 + 8 + 6);
    EXPECT_EQ(Bytes(bytes.begin() + 1036, bytes.begin() + 1044), (Bytes{'0', '0', 'd', 'f', 80, 0, 0, 0}));
    EXPECT_EQ(bytes[4] | bytes[5] << 8, static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes[1028] | bytes[1029] << 8, static_cast<int>(bytes.size() - 1032));
    // A value is limited to the range -1 to 1, multiplied by 127 and truncated: 0.5 gives 63.5 and
    // so 63, 2.0 gives 127, and -2.0 gives -127, which is 0x81.
    EXPECT_EQ(Bytes(bytes.end() - 6, bytes.end()), (Bytes{63, 31, 127, 0x81, 0, 0}));

    auto parser = CreateParser(CLSID_KQMediaFileParserZPW);
    ASSERT_EQ(parser->OpenFile(Wide(Path("two.zpw")).c_str(), 1), S_OK);
    BOOL streams = 0;
    EXPECT_EQ(parser->HasStream(2, &streams), S_OK);
    EXPECT_EQ(streams, 2);
    BYTE format[32] = {};
    reinterpret_cast<WAVEFORMATEX*>(format)->cbSize = 14;
    tagKQAudioStreamFormat record{8, reinterpret_cast<WAVEFORMATEX*>(format)};
    ASSERT_EQ(parser->GetStreamFormat(2, 1, &record), S_OK);
    EXPECT_EQ(Bytes(format, format + 32), second);
    auto s0 = Stream(parser.get(), 0);
    LONGLONG length = 0;
    s0->GetLength(&length);
    EXPECT_EQ(length, 2 * 10 * 256);
    AudioBlock back;
    ULONG count = 2560;
    ASSERT_EQ(s0->ReadSamples(&back, 0, &count), S_OK);
    EXPECT_EQ(count, 2560u);
    EXPECT_EQ(back.GetCount(), 10u);
    EXPECT_EQ(back.GetFormatTag(), KQ_WAVE_FORMAT_PEAKS);
    EXPECT_EQ(back.GetSamplesPerElement(), 256.0);
    for (int u = 0; u < 10; ++u) {
        // Writing scales by 127 but reading divides by 128, so 1.0 comes back as 127 / 128 and 0.5
        // as 63 / 128.
        EXPECT_EQ(back.Channel<float>(0)[2 * u], static_cast<int>(u / 10.0 * 127) / 128.0f);
        EXPECT_EQ(back.Channel<float>(1)[2 * u], 127 / 128.0f);
        EXPECT_EQ(back.Channel<float>(1)[2 * u + 1], -127 / 128.0f);
    }
    // Frame 300 lies in unit 1.
    count = 256;
    ASSERT_EQ(s0->ReadSamples(&back, 300, &count), S_OK);
    EXPECT_EQ(back.Channel<float>(0)[0], static_cast<int>(0.1 * 127) / 128.0f);
    count = 1;
    EXPECT_EQ(s0->ReadSamples(&back, 5120, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(back.GetCount(), 0u);
}

TEST_F(ZpwParser, DataChunksBelongToTheirStreamsUntilAForeignOne)
{
    std::vector<StreamLayout> eight(8);
    auto parser = OpenRead(BuildZpw(eight, {{"07df", Bytes(4, 1)}, {"09df", Bytes(8, 2)}, {"00df", Bytes(6, 3)}}));
    LONGLONG length = 0;
    // The digits of a chunk id name its stream, and with eight streams 09 belongs to none. The 4
    // bytes of "07df" are two units of one channel, so 512 frames.
    Stream(parser.get(), 7)->GetLength(&length);
    EXPECT_EQ(length, 2 * 256);
    Stream(parser.get(), 0)->GetLength(&length);
    EXPECT_EQ(length, 0); // after "09df" nothing more is read

    // A data chunk cut short by the end of the file holds what is there.
    Bytes cut = BuildZpw({StreamLayout{}}, {{"00df", Bytes(10, 5)}});
    // The chunk still declares 10 bytes but 6 remain, which is 3 units or 768 frames. The request
    // for 100000 frames below is cut to that and still returns S_OK.
    cut.resize(cut.size() - 4);
    auto shortParser = OpenRead(cut);
    Stream(shortParser.get(), 0)->GetLength(&length);
    EXPECT_EQ(length, 3 * 256);
    AudioBlock block;
    ULONG count = 100000;
    EXPECT_EQ(Stream(shortParser.get(), 0)->ReadSamples(&block, 0, &count), S_OK);
    EXPECT_EQ(block.GetCount(), 3u);
}

TEST_F(ZpwParser, BadFilesAndFormatsAreRefused)
{
    const Bytes good = BuildZpw({StreamLayout{}}, {});
    Bytes foreign = good;
    std::memcpy(foreign.data() + 8, "WAVE", 4);
    Bytes noDataList = good;
    // The data list starts at 1024, so this cuts it off whole and leaves the header list intact.
    noDataList.resize(1024);
    const struct {
        const char* name;
        Bytes bytes;
        HRESULT result;
    } cases[] = {
        {"empty", {}, E_FAIL},
        {"foreign", foreign, E_FAIL},
        {"truncated", Bytes(good.begin(), good.begin() + 20), E_FAIL},
        {"no data list", noDataList, E_FAIL},
        {"other tag", BuildZpw({StreamLayout{.tag = 1}}, {}), E_NOTIMPL},
        {"count differs", BuildZpw({StreamLayout{}}, {}, 2), E_UNEXPECTED},
        {"zero channels", BuildZpw({StreamLayout{.channels = 0}}, {}), E_UNEXPECTED},
        {"zero frames per unit", BuildZpw({StreamLayout{.framesPerUnit = 0}}, {}), E_UNEXPECTED},
        {"nine streams", BuildZpw(std::vector<StreamLayout>(9), {}), E_FAIL},
    };
    for (const auto& c : cases) {
        // The check sits inside OpenRead, so the trace is what names the failing case.
        SCOPED_TRACE(c.name);
        OpenRead(c.bytes, c.result);
    }

    auto parser = CreateParser(CLSID_KQMediaFileParserZPW);
    Bytes formats[9];
    tagKQAudioStreamFormat records[9];
    for (int i = 0; i < 9; ++i) {
        formats[i] = FormatBytes(1, 48000, 256);
        records[i] = {8, reinterpret_cast<WAVEFORMATEX*>(formats[i].data())};
    }
    EXPECT_EQ(parser->SetStreamFormat(2, 9, records), E_INVALIDARG);
    EXPECT_EQ(parser->SetStreamFormat(1, 1, records), E_INVALIDARG);
    Bytes pcm = FormatBytes(1, 48000, 256, 1), shortExtra = FormatBytes(1, 48000, 256, 103, 0);
    tagKQAudioStreamFormat bad[2] = {{8, reinterpret_cast<WAVEFORMATEX*>(pcm.data())},
                                     {8, reinterpret_cast<WAVEFORMATEX*>(shortExtra.data())}};
    EXPECT_EQ(parser->SetStreamFormat(2, 1, &bad[0]), E_NOTIMPL);
    EXPECT_EQ(parser->SetStreamFormat(2, 1, &bad[1]), E_UNEXPECTED);
    EXPECT_EQ(parser->OpenFile(Wide(Path("x.zpw")).c_str(), 3), E_INVALIDARG);
    ULONG caps = 0;
    EXPECT_EQ(parser->GetCapabilities(1, 2, &caps), S_OK);
    EXPECT_EQ(caps, 1u);
}

} // namespace
