/*
 * Builds small RLA files byte by byte in memory and checks how QB_ImageWAVE and the media parser
 * read them, then checks that written files read back. Append lays down header, scanline table and
 * packed channels, Chain links one image to the next, and the tests overwrite single bytes to
 * provoke refusals. RlaFiles::Load carries such a buffer through a scratch file into Open. Reading
 * then goes ReadHeader, ReadImage, with SelectImage before another ReadHeader for a later image.
 * The byte offsets used in the tests depend on the layout Append produces.
 */
#include "still_test_support.h"

#include "qb_image_round_trip.h"

#include "imagefile/qb_image_wave.h"

#include <cstring>
#include <vector>
#include <harlen/parser_classes.h>

using namespace harlen_test;
using namespace harlen::imagefile;

namespace {

const GUID kRlaClass = CLSID_KQWavefrontFileParser;

// Stores the low 16 bits of v, high byte first, so -1 and 0xFFFF give the same two bytes. The
// buffer must already reach at + 1.
void Put16(Bytes& b, std::size_t at, int v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    // The shifts run 24, 16, 8, 0, which puts the most significant byte first.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The tests fill this by position, so the order of the members matters: {3, 1, 3, 1, 0, ...} is 3
// wide, 1 high, three colour channels, one matte, storage 0.
struct RlaImage {
    int width, height, colour, matte;
    int storage = 0;
    // Samples of each scanline from the bottom up, channel after channel.
    std::vector<std::vector<Bytes>> rows;
};

// Appends an image of the current revision at the end of `file` and returns
// its offset; each channel is coded as one repeat packet when its samples
// are equal, else as one literal packet.
std::size_t Append(Bytes& file, const RlaImage& image)
{
    const std::size_t at = file.size();
    // The zero fill matters: it leaves the next-image offset at 736 as 0, which ends a chain until
    // Chain overwrites it.
    file.resize(at + 740 + 4 * static_cast<std::size_t>(image.height), 0);
    // The header holds the last column and row, not the size: a width of 2 is stored as 1.
    Put16(file, at + 10, image.width - 1);
    Put16(file, at + 14, image.height - 1);
    Put16(file, at + 18, image.storage);
    Put16(file, at + 20, image.colour);
    Put16(file, at + 22, image.matte);
    Put16(file, at + 26, 0xFFFE);
    for (std::size_t y = 0; y < image.rows.size(); ++y) {
        // Table entries count from the start of the file, not from this image's header, so an
        // image has to be built at its final place and cannot be moved afterwards.
        Put32(file, at + 740 + 4 * y, static_cast<std::uint32_t>(file.size()));
        for (const Bytes& channel : image.rows[y]) {
            // Compares each sample with the one before it; the channel must hold at least one
            // sample.
            const bool same = std::equal(channel.begin() + 1, channel.end(), channel.begin());
            Bytes code;
            if (same)
                code = {static_cast<std::uint8_t>(channel.size() - 1), channel[0]};
            else {
                // A literal packet starts with its negated length: two samples give -2, stored as
                // 0xFE. A repeat packet instead stores its length less one. Either way one packet
                // holds at most 128 samples, so test images must stay that narrow.
                code = {static_cast<std::uint8_t>(-static_cast<int>(channel.size()))};
                code.insert(code.end(), channel.begin(), channel.end());
            }
            // The packed length is a 16-bit value whose high byte is 0 here, since the longest
            // code is 1 + 128 bytes.
            file.push_back(0);
            file.push_back(static_cast<std::uint8_t>(code.size()));
            file.insert(file.end(), code.begin(), code.end());
        }
    }
    return at;
}

void Chain(Bytes& file, std::size_t header, std::uint32_t next)
{
    // The offset is the last word of the 740-byte header.
    Put32(file, header + 736, next);
}

// The pair 40, 40 is the one channel coded as a repeat packet. The malformed cases count on that
// and on row 0 taking 15 bytes, so changing these samples moves their targets.
const RlaImage kRgb{2, 2, 3, 0, 0, {{{10, 11}, {20, 21}, {30, 31}}, {{40, 40}, {50, 51}, {60, 61}}}};
const RlaImage kRgba{3, 1, 3, 1, 0, {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {100, 150, 200}}}};

class RlaFiles : public ScratchTest {
protected:
    bool Load(QB_ImageWAVE& rla, const Bytes& bytes, const char* name = "in.rla")
    {
        WriteAll(Path(name), bytes);
        return rla.Open(Wide(Path(name)).c_str(), L"rb");
    }
};

TEST_F(RlaFiles, RunsAreCodedAsTheFormatCodesThem)
{
    // A count byte of 127 means 128 copies, so 300 equal samples become 128 + 128 + 44. A run of
    // two stays literal, whether alone, at the end of other literals (4, 5, 5) or left over from a
    // longer run (130 = 128 + 2).
    const struct {
        Bytes samples;
        Bytes code;
    } cases[] = {
        {Bytes(300, 7), {127, 7, 127, 7, 43, 7}},
        {{1, 2, 3, 3, 3, 3, 4, 5, 5}, {0xFE, 1, 2, 3, 3, 0xFD, 4, 5, 5}},
        {{9, 9}, {0xFE, 9, 9}},
        {Bytes(130, 4), {127, 4, 0xFE, 4, 4}},
    };
    for (const auto& c : cases) {
        Bytes code;
        QBWavePackChannel(c.samples.data(), c.samples.size(), code);
        EXPECT_EQ(code, c.code);
    }
    Bytes literals(300);
    // The values wrap from 255 to 0, so no two neighbours are equal and no repeat packet can form.
    for (std::size_t i = 0; i < literals.size(); ++i)
        literals[i] = static_cast<std::uint8_t>(i);
    Bytes code;
    QBWavePackChannel(literals.data(), literals.size(), code);
    // Each packet adds one count byte: 129 + 129 + 45 = 303, with counts at 0, 129 and 258. The
    // last is -44, or 0xD4. The size is asserted first because the next line indexes up to 258.
    ASSERT_EQ(code.size(), 303u); // packets of 128, 128 and 44 bytes
    EXPECT_EQ((std::vector<int>{code[0], code[129], code[258]}), (std::vector<int>{0x80, 0x80, 0xD4}));
}

TEST_F(RlaFiles, ChainedImagesAreFoundAndRead)
{
    // RGB, then a header that fails the validity test, then RGB with a matte.
    Bytes file;
    const std::size_t first = Append(file, kRgb);
    RlaImage invalid = kRgb;
    // The bad header is left out of the image list, yet its next offset must still be followed, or
    // the third image would be lost.
    invalid.storage = 7;
    const std::size_t second = Append(file, invalid);
    const std::size_t third = Append(file, kRgba);
    Chain(file, first, static_cast<std::uint32_t>(second));
    Chain(file, second, static_cast<std::uint32_t>(third));
    QB_ImageWAVE rla;
    ASSERT_TRUE(Load(rla, file));
    EXPECT_EQ(rla.GetKind(), QB_ImageWAVE::kCurrent);
    EXPECT_EQ(rla.GetImageCount(), 2);
    EXPECT_EQ(rla.ImageOffsets(), (std::vector<std::uint32_t>{0, static_cast<std::uint32_t>(third)}));

    ASSERT_TRUE(rla.ReadHeader());
    EXPECT_EQ(rla.GetColourModel(), kQBRGB);
    QB_ImageRGBA8 rgb(2, 2);
    ASSERT_TRUE(rla.ReadImage(rgb));
    // Row 0 is the bottom row. Without a matte the alpha comes out as 255.
    EXPECT_EQ(QBPixel(rgb, 1, 0), (std::vector<int>{11, 21, 31, 255}));
    EXPECT_EQ(QBPixel(rgb, 0, 1), (std::vector<int>{40, 50, 60, 255}));

    ASSERT_TRUE(rla.SelectImage(1));
    // The header is read again after selecting, since the second image differs in size and
    // channels.
    ASSERT_TRUE(rla.ReadHeader());
    EXPECT_EQ(rla.GetColourModel(), kQBRGBA);
    EXPECT_EQ(rla.GetChannels(), 4);
    QB_ImageRGBA8 rgba(3, 1);
    ASSERT_TRUE(rla.ReadImage(rgba));
    EXPECT_EQ(QBPixel(rgba, 2, 0), (std::vector<int>{3, 6, 9, 200}));
}

TEST_F(RlaFiles, MalformedChainsAndScanlinesStop)
{
    QB_ImageWAVE rla;
    // A next-image offset that points at itself, back to the start, or out of the file.
    for (const int target : {0, 1, 2}) {
        Bytes file;
        Append(file, kRgb);
        const std::size_t second = Append(file, kRgba);
        Chain(file, 0, static_cast<std::uint32_t>(second));
        // In order: the second header itself, offset 0, and the first byte past the end. Both
        // images are counted in each case, and the walk must end there.
        const std::uint32_t next[] = {static_cast<std::uint32_t>(second), 0, static_cast<std::uint32_t>(file.size())};
        Chain(file, second, next[target]);
        ASSERT_TRUE(Load(rla, file)) << target;
        EXPECT_EQ(rla.GetImageCount(), 2) << target;
        rla.Close();
    }

    // The older layout is one image whatever its revision says.
    Bytes older;
    Append(older, kRgb);
    Put16(older, 26, 0);
    std::memcpy(&older[616], ":00:", 4);
    ASSERT_TRUE(Load(rla, older));
    EXPECT_EQ(rla.GetKind(), QB_ImageWAVE::kOlder);
    EXPECT_EQ(rla.GetImageCount(), 1);
    ASSERT_TRUE(rla.ReadHeader());

    // A channel whose byte count is 0, runs past the row's end and a literal
    // packet cut by its count fail the header, naming the line and channel.
    const std::size_t scanline = 740 + 8;
    const struct {
        std::size_t at;
        std::uint8_t value;
        const char* why;
    } malformed[] = {
        {scanline + 1, 0, "malformed run-length record in line 0: its channel 0 unpacks to 0 bytes, not the 2 of a "
                          "line"},
        {scanline + 15 + 2, 120, "malformed run-length record in line 1: its channel 0 unpacks to 121 bytes, not the "
                                 "2 of a line"},
        {scanline + 7, 0x80, "malformed run-length record in line 0: its channel 1 unpacks to 128 bytes, not the 2 "
                             "of a line"},
    };
    for (const auto& c : malformed) {
        Bytes bad;
        Append(bad, kRgb);
        bad[c.at] = c.value;
        // Opening succeeds because the damage lies in the scanlines, which ReadHeader checks.
        ASSERT_TRUE(Load(rla, bad)) << c.why;
        EXPECT_FALSE(rla.ReadHeader()) << c.why;
        EXPECT_EQ(rla.GetRefusal(), platform::FromUtf8(c.why));
    }

    // Headers that cannot be read: a short file, no recognisable header,
    // zero or negative sizes, samples wider than 16 bits, a scanline table past the end.
    Bytes zero = older;
    // Read as -1, the last column gives a width of 0.
    Put16(zero, 10, 0xFFFF);
    Bytes sixteen = older;
    Put16(sixteen, 18, 2);
    Bytes tall = older;
    // 30001 rows would need a table of 120004 bytes, far more than the file holds.
    Put16(tall, 14, 30000);
    // These two are refused by Open itself: 100 bytes cannot hold a header, and 800 zero bytes can
    // but show no known layout. The three below open and fail only in ReadHeader.
    EXPECT_FALSE(Load(rla, Bytes(100, 0)));
    EXPECT_FALSE(Load(rla, Bytes(800, 0)));
    for (const Bytes* bad : {&zero, &sixteen, &tall}) {
        ASSERT_TRUE(Load(rla, *bad));
        EXPECT_FALSE(rla.ReadHeader()) << (bad - &zero);
    }
}

TEST_F(RlaFiles, WrittenFilesReadBackAndThroughTheParser)
{
    for (const int model : {kQBRGB, kQBRGBA, kQBGrey}) {
        QB_ImageRGBA8 source(64, 36);
        FillQBSource(source);
        QB_ImageWAVE out;
        ASSERT_TRUE(out.Open(Wide(Path("out.rla")).c_str(), L"wb"));
        out.SetWidth(64);
        out.SetHeight(36);
        ASSERT_TRUE(out.SetColourModel(model));
        ASSERT_TRUE(out.WriteHeader());
        ASSERT_TRUE(out.WriteImage(source));
        // Closed before the same file is opened for reading, and a failed close fails the test.
        ASSERT_TRUE(out.Close());

        QB_ImageWAVE in;
        ASSERT_TRUE(in.Open(Wide(Path("out.rla")).c_str(), L"rb"));
        ASSERT_TRUE(in.ReadHeader());
        EXPECT_EQ(in.GetColourModel(), model);
        QB_ImageRGBA8 back(64, 36);
        ASSERT_TRUE(in.ReadImage(back));
        ExpectQBRoundTrip(source, back, model);
    }

    // Through the parser: a pattern whose first existing frame is read, and frames written whole.
    Bytes file;
    Append(file, kRgb);
    WriteAll(Path("shot_0002.rla"), file);
    Com<IKQMediaFileParser> parser = CreateParser(kRlaClass);
    // The pattern spans numbers 1 to 3 with four digits. Only 0002 exists, yet all three frames
    // count, and the size comes from that file.
    ASSERT_EQ(parser->OpenFile(Wide(Path("shot_[1..3;4].rla")).c_str(), 1), S_OK);
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.width, 2);
    EXPECT_EQ(format.height, 2);
    EXPECT_EQ(format.bitsPerPixel, 24);
    // Frame indexes start at 0, so index 1 is the file numbered 2.
    const Bytes pixels = ReadNativeBytes(parser.get(), 1, MFIF_RGBA_RAW_32, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 8), (Bytes{10, 20, 30, 255, 11, 21, 31, 255}));

    Com<IKQMediaFileParser> writer = CreateParser(kRlaClass);
    tagKQImageStreamFormat written{};
    written.size = 56;
    written.frames = 1;
    written.width = 2;
    written.height = 2;
    written.pixelAspect = 1.0;
    // The format is set before the file is opened for writing.
    ASSERT_EQ(writer->SetStreamFormat(1, 1, &written), S_OK);
    ASSERT_EQ(writer->OpenFile(Wide(Path("copy_[1..1;2].rla")).c_str(), 2), S_OK);
    Com<IKQImage> image = NewImage(MFIF_RGBA_RAW_32, 2, 2);
    void* target = nullptr;
    image->GetPixels(&target);
    std::memcpy(target, pixels.data(), pixels.size());
    ASSERT_EQ(Write(writer.get(), image.get(), 0), S_OK);
    writer->Close();
    QB_ImageWAVE copy;
    // The pattern [1..1;2] gives the number two digits, hence 01.
    ASSERT_TRUE(copy.Open(Wide(Path("copy_01.rla")).c_str(), L"rb"));
    ASSERT_TRUE(copy.ReadHeader());
    QB_ImageRGBA8 back(2, 2);
    ASSERT_TRUE(copy.ReadImage(back));
    EXPECT_EQ(QBPixel(back, 1, 0), (std::vector<int>{11, 21, 31, 255}));
    EXPECT_EQ(QBPixel(back, 0, 1), (std::vector<int>{40, 50, 60, 255}));
}

} // namespace
