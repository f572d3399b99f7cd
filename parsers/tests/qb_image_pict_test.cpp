#include "still_test_support.h"

#include "qb_image_round_trip.h"

#include "imagefile/qb_image_cmap.h"
#include "imagefile/qb_image_pict.h"

#include <algorithm>
#include <harlen/parser_classes.h>
#include <string>
#include <vector>

using namespace harlen_test;
using namespace harlen::imagefile;

namespace {

const GUID kPictClass = CLSID_KQPICTFileParser;

// A picture built field by field, big-endian.
struct Pict {
    Bytes b;
    // The 512-byte file header, the size, the frame and the version-2 opening.
    Pict(int width, int height, bool version2 = true) : b(512, 0)
    {
        Word(0);
        Rect(0, 0, height, width);
        if (version2) {
            Word(0x0011);
            Word(0x02FF);
            Word(0x0C00);
            b.resize(b.size() + 24, 0);
        } else {
            b.insert(b.end(), {0x11, 0x01});
        }
    }
    Pict& Word(int v)
    {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Pict& Long(std::uint32_t v) { return Word(static_cast<int>(v >> 16)).Word(static_cast<int>(v & 0xFFFF)); }
    Pict& Rect(int top, int left, int bottom, int right) { return Word(top).Word(left).Word(bottom).Word(right); }
    Pict& Raw(const Bytes& bytes)
    {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The pixel map record after its row bytes.
    Pict& PixMap(int width, int height, int packType, int pixelSize, int components, int componentSize)
    {
        Rect(0, 0, height, width).Word(0).Word(packType).Long(0).Long(72u << 16).Long(72u << 16);
        return Word(pixelSize > 8 ? 16 : 0)
            .Word(pixelSize)
            .Word(components)
            .Word(componentSize)
            .Long(0)
            .Long(0)
            .Long(0);
    }
};

// An 8-bit PackBitsRect of 10 x 2 over a 256-entry table whose entry i is
// (i + 1, 255 - i, 7i) in the high bytes; pixel (x, y from the top) holds 10y + x.
Pict IndexedPicture()
{
    Pict p(10, 2);
    p.Word(0x00A1).Word(100).Word(4).Long(0xDEADBEEF); // a long comment first
    p.Word(0x0098).Word(0x8000 | 10).PixMap(10, 2, 0, 8, 1, 8);
    p.Long(0).Word(0x8000).Word(255);
    for (int i = 0; i < 256; ++i)
        p.Word(i).Word(((i + 1) & 0xFF) << 8 | 0x11).Word((255 - i) << 8).Word(((7 * i) & 0xFF) << 8 | 0xFF);
    p.Rect(0, 0, 2, 10).Rect(0, 0, 2, 10).Word(0);
    for (int y = 0; y < 2; ++y) {
        p.b.insert(p.b.end(), {11, 9});
        for (int x = 0; x < 10; ++x)
            p.b.push_back(static_cast<std::uint8_t>(10 * y + x));
    }
    if (p.b.size() & 1)
        p.b.push_back(0);
    p.Word(0x00FF);
    return p;
}

class PictFiles : public ScratchTest {
protected:
    bool Load(QB_ImagePICT& pict, const Bytes& bytes, const char* name = "in.pct")
    {
        WriteAll(Path(name), bytes);
        return pict.Open(Wide(Path(name)).c_str(), L"rb") && pict.ReadHeader();
    }
};

TEST_F(PictFiles, RowsPackAsPackBits)
{
    const struct {
        Bytes row;
        Bytes code;
    } cases[] = {
        {Bytes(300, 7), {0x81, 7, 0x81, 7, 0xD5, 7}},
        {{1, 2, 3, 3, 3, 3, 4, 5, 5}, {1, 1, 2, 0xFD, 3, 2, 4, 5, 5}},
    };
    for (const auto& c : cases) {
        Bytes code;
        QBPackByteRuns(c.row.data(), c.row.size(), code, QBRunForm::PackBits);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(PictFiles, PixelMapsAndLineArtRead)
{
    QB_ImagePICT pict;
    ASSERT_TRUE(Load(pict, IndexedPicture().b));
    EXPECT_TRUE(pict.HasPixelMap());
    EXPECT_EQ(pict.GetColourModel(), kQBColourMapped);
    EXPECT_EQ(pict.GetWidth(), 10);
    QB_ImageRGBA8 image(10, 2);
    ASSERT_TRUE(pict.ReadImage(image));
    EXPECT_EQ(QBPixel(image, 3, 1), (std::vector<int>{4, 252, 21, 255}));  // top row, index 3
    EXPECT_EQ(QBPixel(image, 2, 0), (std::vector<int>{13, 243, 84, 255})); // bottom row, index 12
    std::uint8_t r, g, b;
    pict.GetPaletteEntry(3, &r, &g, &b);
    // The palette scales the 16-bit components (0xFC00 gives 251); pixels take their high bytes.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{4, 251, 21}));

    // A 32-bit DirectBitsRect of three component planes, its row bytes carrying flag bits.
    Pict direct(2, 1);
    direct.Word(0x009A).Long(0xFF).Word(0xC000 | 8).PixMap(2, 1, 4, 32, 3, 8);
    direct.Rect(0, 0, 1, 2).Rect(0, 0, 1, 2).Word(64);
    direct.Raw({7, 5, 10, 11, 20, 21, 30, 31}).Word(0x00FF);
    ASSERT_TRUE(Load(pict, direct.b));
    EXPECT_EQ(pict.GetColourModel(), kQBRGB);
    QB_ImageRGBA8 rgb(2, 1);
    ASSERT_TRUE(pict.ReadImage(rgb));
    EXPECT_EQ(QBPixel(rgb, 1, 0), (std::vector<int>{11, 21, 31, 255}));

    // Three lines and no pixel map: white where drawn, black elsewhere.
    Pict lines(8, 8);
    lines.Word(0x0020).Rect(0, 0, 0, 7); // the top row
    lines.Word(0x0021).Word(7).Word(7);  // down the right edge
    lines.Word(0x0023).Raw({0xFD, 0});   // three to the left along the bottom
    lines.Word(0x00FF);
    ASSERT_TRUE(Load(pict, lines.b));
    EXPECT_FALSE(pict.HasPixelMap());
    EXPECT_EQ(pict.GetColourModel(), kQBLineArt);
    QB_ImageRGBA8 art(8, 8);
    ASSERT_TRUE(pict.ReadImage(art));
    for (const auto& [x, top, lit] : std::vector<std::tuple<int, int, bool>>{
             {0, 0, true}, {7, 0, true}, {7, 4, true}, {4, 7, true}, {3, 7, false}, {3, 3, false}})
        EXPECT_EQ(QBPixel(art, x, 7 - top)[0], lit ? 255 : 0) << x << "," << top;
}

// A packed row's byte count is a word past 200 row bytes, as the common readers
// and writers take it; a picture that counts its rows the other way (a byte to
// 250, as older writers, this one among them, stored it) reads the same, each row
// tried with the other count where the first does not make it whole.
TEST_F(PictFiles, RowCountsOfEitherSizeRead)
{
    for (const int width : {100, 200, 201, 220, 250}) {
        for (const bool word : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (word ? " wide, word counts" : " wide, byte counts"));
            Pict p(width, 2);
            p.Word(0x0098).Word(0x8000 | width).PixMap(width, 2, 0, 8, 1, 8);
            p.Long(0).Word(0x8000).Word(255);
            for (int i = 0; i < 256; ++i)
                p.Word(i).Word(((i + 1) & 0xFF) << 8).Word((255 - i) << 8).Word(((7 * i) & 0xFF) << 8);
            p.Rect(0, 0, 2, width).Rect(0, 0, 2, width).Word(0);
            for (int y = 0; y < 2; ++y) {
                // Literal packets of at most 128 indexes, the first row's index x, the second's 2x.
                Bytes packed;
                for (int x = 0; x < width; x += 128) {
                    const int n = std::min(128, width - x);
                    packed.push_back(static_cast<std::uint8_t>(n - 1));
                    for (int i = 0; i < n; ++i)
                        packed.push_back(static_cast<std::uint8_t>((x + i) * (y + 1)));
                }
                if (word)
                    p.Word(static_cast<int>(packed.size()));
                else
                    p.b.push_back(static_cast<std::uint8_t>(packed.size()));
                p.Raw(packed);
            }
            if (p.b.size() & 1)
                p.b.push_back(0);
            p.Word(0x00FF);
            QB_ImagePICT pict;
            ASSERT_TRUE(Load(pict, p.b));
            QB_ImageRGBA8 image(width, 2);
            ASSERT_TRUE(pict.ReadImage(image));
            for (const int x : {0, 1, width / 2, width - 1}) {
                const int top = x & 0xFF, bottom = (2 * x) & 0xFF;
                EXPECT_EQ(QBPixel(image, x, 1), (std::vector<int>{(top + 1) & 0xFF, 255 - top, (7 * top) & 0xFF, 255}))
                    << x;
                EXPECT_EQ(QBPixel(image, x, 0),
                          (std::vector<int>{(bottom + 1) & 0xFF, 255 - bottom, (7 * bottom) & 0xFF, 255}))
                    << x;
            }
        }
    }
}

TEST_F(PictFiles, SixteenBitDirectPixelsSpreadTheirFiveBitComponents)
{
    // A 5 x 2 DirectBitsRect of 16-bit pixels, its rows packed a word at a time:
    // the top row three literal words then a repeat of two, the bottom row one repeat of five.
    const int top[5] = {0x7C10, 0x03E0, 0x0001, 0x4210, 0x4210};
    Pict direct(5, 2);
    direct.Word(0x009A).Long(0xFF).Word(0x8000 | 10).PixMap(5, 2, 3, 16, 3, 5);
    direct.Rect(0, 0, 2, 5).Rect(0, 0, 2, 5).Word(64);
    direct.Raw({10, 2}).Word(top[0]).Word(top[1]).Word(top[2]).Raw({0xFF}).Word(top[3]);
    direct.Raw({3, 0xFC}).Word(0x7FFF);
    direct.Word(0x00FF);
    QB_ImagePICT pict;
    ASSERT_TRUE(Load(pict, direct.b));
    EXPECT_EQ(pict.GetColourModel(), kQBRGB);
    EXPECT_EQ(pict.GetWidth(), 5);
    EXPECT_EQ(pict.GetHeight(), 2);
    QB_ImageRGBA8 image(5, 2);
    ASSERT_TRUE(pict.ReadImage(image));
    for (int x = 0; x < 5; ++x) {
        const int p = top[x];
        EXPECT_EQ(QBPixel(image, x, 1),
                  (std::vector<int>{((p >> 10) & 31) << 3, ((p >> 5) & 31) << 3, (p & 31) << 3, 255}))
            << x;
        EXPECT_EQ(QBPixel(image, x, 0), (std::vector<int>{248, 248, 248, 255})) << x;
    }

    // A row cut short by the end of the file fails the read.
    Bytes cut = direct.b;
    cut.resize(cut.size() - 5);
    ASSERT_TRUE(Load(pict, cut));
    QB_ImageRGBA8 partial(5, 2);
    EXPECT_FALSE(pict.ReadImage(partial));
}

TEST_F(PictFiles, VersionOnePicturesReadWithByteOpcodes)
{
    // Line art: a line across the top and one down the left edge, opcodes one byte each.
    Pict lines(6, 4, false);
    lines.Raw({0x01}).Word(10).Rect(0, 0, 4, 6); // a clip region of 10 bytes first
    lines.Raw({0x20}).Rect(0, 0, 0, 5);
    lines.Raw({0x20}).Rect(0, 0, 3, 0);
    lines.Raw({0xFF});
    QB_ImagePICT pict;
    ASSERT_TRUE(Load(pict, lines.b));
    EXPECT_EQ(pict.GetColourModel(), kQBLineArt);
    QB_ImageRGBA8 art(6, 4);
    ASSERT_TRUE(pict.ReadImage(art));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(QBPixel(art, x, 3 - y)[0], x == 0 || y == 0 ? 255 : 0) << x << "," << y;

    // An indexed pixel map of 4 x 1 with unpacked rows (fewer than 8 bytes) after a comment.
    Pict indexed(4, 1, false);
    indexed.Raw({0xA0}).Word(7);
    indexed.Raw({0x98}).Word(0x8000 | 4).PixMap(4, 1, 0, 8, 1, 8);
    indexed.Long(0).Word(0x8000).Word(1);
    indexed.Word(0).Word(0x1000).Word(0x2000).Word(0x3000);
    indexed.Word(1).Word(0xF000).Word(0xE000).Word(0xD000);
    indexed.Rect(0, 0, 1, 4).Rect(0, 0, 1, 4).Word(0);
    indexed.Raw({1, 0, 0, 1, 0xFF});
    ASSERT_TRUE(Load(pict, indexed.b));
    EXPECT_EQ(pict.GetColourModel(), kQBColourMapped);
    QB_ImageRGBA8 image(4, 1);
    ASSERT_TRUE(pict.ReadImage(image));
    const std::vector<int> first = {0x10, 0x20, 0x30, 255}, second = {0xF0, 0xE0, 0xD0, 255};
    EXPECT_EQ(QBPixel(image, 0, 0), second);
    EXPECT_EQ(QBPixel(image, 1, 0), first);
    EXPECT_EQ(QBPixel(image, 3, 0), second);

    // Another version number fails the header.
    Pict three(4, 1, false);
    three.b[512 + 11] = 3;
    EXPECT_FALSE(Load(pict, three.b));
}

TEST_F(PictFiles, MalformedPicturesFailTheHeader)
{
    QB_ImagePICT pict;
    Pict lineThenMap(10, 2);
    lineThenMap.Word(0x0020).Rect(0, 0, 1, 1);
    const Bytes indexed = IndexedPicture().b;
    lineThenMap.b.insert(lineThenMap.b.end(), indexed.begin() + 512 + 2 + 8 + 4 + 2 + 24, indexed.end());
    Pict nothing(4, 4);
    nothing.Word(0x00FF);
    Pict unended(4, 4);
    unended.Word(0x0000).Word(0x0001);                 // a clip region cut short
    Bytes cut(indexed.begin(), indexed.begin() + 560); // inside the colour table
    Pict noVersion(4, 4, false);
    noVersion.b[512 + 10] = 0x12;
    Pict fourComponents(2, 1);
    fourComponents.Word(0x009A).Long(0xFF).Word(0x8008).PixMap(2, 1, 4, 32, 5, 8);
    for (const Bytes* bad : {&lineThenMap.b, &nothing.b, &unended.b, &cut, &noVersion.b, &fourComponents.b})
        EXPECT_FALSE(Load(pict, *bad)) << (bad - &lineThenMap.b);

    // Rows that end early fail the read.
    Bytes shortRows = indexed;
    shortRows.resize(shortRows.size() - 14);
    ASSERT_TRUE(Load(pict, shortRows));
    QB_ImageRGBA8 image(10, 2);
    EXPECT_FALSE(pict.ReadImage(image));
}

TEST_F(PictFiles, WrittenPicturesReadBackAndThroughTheParser)
{
    for (const int model : {kQBRGB, kQBRGBA}) {
        QB_ImageRGBA8 source(64, 36);
        FillQBSource(source);
        QB_ImagePICT out;
        ASSERT_TRUE(out.Open(Wide(Path("out.pct")).c_str(), L"wb"));
        out.SetWidth(64);
        out.SetHeight(36);
        out.SetChannels(model == kQBRGBA ? 4 : 3);
        out.SetColourModel(model);
        ASSERT_TRUE(out.WriteHeader());
        ASSERT_TRUE(out.WriteImage(source));
        ASSERT_TRUE(out.Close());
        const Bytes file = ReadAll(Path("out.pct"));
        // The DirectBitsRect after the header opcode and the clip: pixel size 32, its components, mode 64.
        const std::size_t map = 512 + 2 + 8 + 4 + 2 + 24 + 2 + 10;
        ASSERT_GT(file.size(), map + 80);
        EXPECT_EQ((Bytes(file.begin() + map, file.begin() + map + 2)), (Bytes{0x00, 0x9A}));
        EXPECT_EQ(file[map + 2 + 4 + 2 + 8 + 18 + 1], 32);
        EXPECT_EQ(file[map + 2 + 4 + 2 + 8 + 20 + 1], model == kQBRGBA ? 4 : 3);
        EXPECT_EQ(file[map + 2 + 4 + 2 + 8 + 36 + 16 + 1], 64);

        QB_ImagePICT in;
        ASSERT_TRUE(in.Open(Wide(Path("out.pct")).c_str(), L"rb"));
        ASSERT_TRUE(in.ReadHeader());
        EXPECT_EQ(in.GetColourModel(), model);
        QB_ImageRGBA8 back(64, 36);
        ASSERT_TRUE(in.ReadImage(back));
        ExpectQBRoundTrip(source, back, model);
    }

    // A colour-mapped picture narrower than 8 pixels: its table and unpacked rows.
    QB_ImageCMAP mapped(256, 5, 2);
    mapped.SetMapLimit(3);
    for (int i = 0; i < 4; ++i)
        mapped.SetMapEntry(i, static_cast<std::uint8_t>(60 * i), 10, static_cast<std::uint8_t>(255 - i));
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 2; ++y)
            mapped.SetIndex(x, y, (x + y) % 4);
    QB_ImagePICT out;
    ASSERT_TRUE(out.Open(Wide(Path("mapped.pct")).c_str(), L"wb"));
    out.SetWidth(5);
    out.SetHeight(2);
    out.SetColourModel(kQBColourMapped);
    ASSERT_TRUE(out.WriteHeader());
    ASSERT_TRUE(out.WriteImage(mapped));
    ASSERT_TRUE(out.Close());
    QB_ImagePICT in;
    ASSERT_TRUE(in.Open(Wide(Path("mapped.pct")).c_str(), L"rb"));
    ASSERT_TRUE(in.ReadHeader());
    QB_ImageRGBA8 back(5, 2);
    ASSERT_TRUE(in.ReadImage(back));
    EXPECT_EQ(QBPixel(back, 2, 1), (std::vector<int>{180, 10, 252, 255}));
    EXPECT_EQ(QBPixel(back, 4, 0), (std::vector<int>{0, 10, 255, 255}));

    // Through the parser: the first existing frame of a pattern.
    WriteAll(Path("shot_0002.pct"), IndexedPicture().b);
    Com<IKQMediaFileParser> parser = CreateParser(kPictClass);
    ASSERT_EQ(parser->OpenFile(Wide(Path("shot_[1..3;4].pct")).c_str(), 1), S_OK);
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.width, 10);
    const Bytes pixels = ReadNativeBytes(parser.get(), 1, MFIF_RGBA_RAW_32, &hr);
    ASSERT_EQ(hr, S_OK);
    // The bottom row first: index 10 is (11, 245, 70).
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), (Bytes{11, 245, 70, 255}));
}

} // namespace
