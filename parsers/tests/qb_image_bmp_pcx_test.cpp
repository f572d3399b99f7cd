#include "imagefile/byte_fields.h"
#include "imagefile/qb_image_bmp.h"
#include "imagefile/qb_image_cmap.h"
#include "imagefile/qb_image_pcx.h"

#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/temp_folder.h>

#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace harlen::imagefile;
using Bytes = std::vector<unsigned char>;

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override { m_folder = tovaline_test::MakeTempFolder("qb_image_files"); }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path Path(const std::string& name) const { return m_folder / name; }
    std::wstring SystemPath(const std::string& name) const { return platform::FromUtf8(Path(name).string()); }
    void Write(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Read(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Opens and reads the header; the file object keeps the stream.
    bool Start(QB_ImageFile& file, const std::string& name) const
    {
        return file.Open(SystemPath(name).c_str(), L"rb") && file.SelectImage(0) && file.ReadHeader();
    }

    std::filesystem::path m_folder;
};

// A BMP of the given depth: headers, palette entries (blue, green, red, 0) and rows as given.
Bytes Bmp(int width, int height, int bits, std::uint32_t compression, std::uint32_t coloursUsed, const Bytes& palette,
          const Bytes& rows)
{
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLE32(&b[2], static_cast<std::uint32_t>(54 + palette.size() + rows.size()));
    PutLE32(&b[10], static_cast<std::uint32_t>(54 + palette.size()));
    PutLE32(&b[14], 40);
    PutLE32(&b[18], static_cast<std::uint32_t>(width));
    PutLE32(&b[22], static_cast<std::uint32_t>(height));
    PutLE16(&b[26], 1);
    PutLE16(&b[28], static_cast<std::uint32_t>(bits));
    PutLE32(&b[30], compression);
    PutLE32(&b[34], static_cast<std::uint32_t>(rows.size()));
    PutLE32(&b[46], coloursUsed);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Palette entries i = (red i, green 2i, blue 3i), as BMP stores them.
Bytes BmpPalette(int entries)
{
    Bytes p;
    for (int i = 0; i < entries; ++i)
        p.insert(p.end(), {static_cast<unsigned char>(3 * i), static_cast<unsigned char>(2 * i),
                           static_cast<unsigned char>(i), 0});
    return p;
}

std::vector<int> Rgba(QB_ImageMem& image, int x, int y)
{
    std::uint8_t r, g, b, a;
    image.GetPixel8(x, y, &r, &g, &b, &a);
    return {r, g, b, a};
}

TEST_F(ImageFiles, BmpDirectColourBottomUpTopDownAndWithAlpha)
{
    // 2 x 2, 24 bits: rows of 6 bytes padded to 8, bottom row first.
    Write("rgb.bmp", Bmp(2, 2, 24, 0, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    QB_ImageBMP bmp;
    ASSERT_TRUE(Start(bmp, "rgb.bmp"));
    EXPECT_EQ(bmp.GetColourModel(), kQBRGB);
    EXPECT_EQ(bmp.GetRowOrder(), kQBBottomRowFirst);
    QB_ImageRGBA8 image(2, 2);
    ASSERT_TRUE(bmp.ReadImage(image));
    EXPECT_EQ(Rgba(image, 0, 0), (std::vector<int>{3, 2, 1, 255}));
    EXPECT_EQ(Rgba(image, 1, 1), (std::vector<int>{12, 11, 10, 255}));
    bmp.Close();

    // A negative height stores the top row first.
    Write("down.bmp", Bmp(2, -2, 24, 0, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    ASSERT_TRUE(Start(bmp, "down.bmp"));
    EXPECT_EQ(bmp.GetHeight(), 2);
    EXPECT_EQ(bmp.GetRowOrder(), kQBTopRowFirst);
    ASSERT_TRUE(bmp.ReadImage(image));
    EXPECT_EQ(Rgba(image, 0, 1), (std::vector<int>{3, 2, 1, 255}));
    bmp.Close();

    // 32 bits read as RGBA; written back it is a 24-bit file without alpha.
    Write("rgba.bmp", Bmp(1, 1, 32, 0, 0, {}, {10, 20, 30, 40}));
    ASSERT_TRUE(Start(bmp, "rgba.bmp"));
    EXPECT_EQ(bmp.GetColourModel(), kQBRGBA);
    QB_ImageRGBA8 one(1, 1);
    ASSERT_TRUE(bmp.ReadImage(one));
    EXPECT_EQ(Rgba(one, 0, 0), (std::vector<int>{30, 20, 10, 40}));
    bmp.Close();
    QB_ImageBMP out;
    out.SetWidth(1);
    out.SetHeight(1);
    ASSERT_TRUE(out.SetColourModel(kQBRGBA));
    ASSERT_TRUE(out.Open(SystemPath("back.bmp").c_str(), L"wb"));
    ASSERT_TRUE(out.WriteHeader());
    ASSERT_TRUE(out.WriteImage(one));
    ASSERT_TRUE(out.Close());
    const Bytes written = Read("back.bmp");
    ASSERT_EQ(written.size(), 58u);
    EXPECT_EQ(LE16(&written[28]), 24);
    EXPECT_EQ(LE32(&written[2]), 58u); // the file size, patched at Close
    EXPECT_EQ(LE32(&written[34]), 4u); // the pixel bytes
    EXPECT_EQ(Bytes(written.begin() + 54, written.end()), (Bytes{10, 20, 30, 0}));
}

TEST_F(ImageFiles, BmpPalettesAndIndexes)
{
    // 8 bits, colours used 0: 256 entries; 3 x 1 indexes padded to 4.
    Write("full.bmp", Bmp(3, 1, 8, 0, 0, BmpPalette(256), {1, 200, 255, 0}));
    // Colours used 16: 16 entries, then the rows.
    Write("short.bmp", Bmp(3, 1, 8, 0, 16, BmpPalette(16), {1, 15, 2, 0}));
    // 4 bits, odd width: 3 pixels in 2 bytes, high nibble first.
    Write("nibbles.bmp", Bmp(3, 1, 4, 0, 0, BmpPalette(16), {0x1F, 0x20, 0, 0}));
    const struct {
        const char* name;
        int bits, count;
        std::vector<int> indexes;
    } cases[] = {{"full.bmp", 8, 256, {1, 200, 255}},
                 {"short.bmp", 8, 16, {1, 15, 2}},
                 {"nibbles.bmp", 4, 16, {1, 15, 2}}};
    for (const auto& c : cases) {
        QB_ImageBMP bmp;
        ASSERT_TRUE(Start(bmp, c.name)) << c.name;
        EXPECT_EQ(bmp.GetColourModel(), kQBColourMapped);
        EXPECT_EQ(bmp.GetBitsPerChannel(), c.bits);
        EXPECT_EQ(bmp.GetPaletteCount(), c.count) << c.name;
        EXPECT_EQ(bmp.GetPaletteLimit(), (1 << c.bits) - 1);
        std::uint8_t r = 0, g = 0, b = 0;
        bmp.GetPaletteEntry(2, &r, &g, &b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{2, 4, 6}));
        QB_ImageCMAP mapped(256, 3, 1);
        ASSERT_TRUE(bmp.ReadImage(mapped)) << c.name;
        EXPECT_EQ((std::vector<int>{mapped.GetIndex(0, 0), mapped.GetIndex(1, 0), mapped.GetIndex(2, 0)}), c.indexes)
            << c.name;
        bmp.Close();
        ASSERT_TRUE(Start(bmp, c.name));
        QB_ImageRGBA8 colours(3, 1);
        ASSERT_TRUE(bmp.ReadImage(colours));
        const int i = c.indexes[1];
        EXPECT_EQ(Rgba(colours, 1, 0), (std::vector<int>{i, (2 * i) & 0xFF, (3 * i) & 0xFF, 255})) << c.name;
    }
}

TEST_F(ImageFiles, BmpRunLengthRowsStayInsideTheRow)
{
    // 8 x 2, 8-bit run-length: a run of 3, an absolute run of 5 and its pad
    // byte, end of row; then a run of 200 (cut at the row's end) and end of row.
    const Bytes rows = {3, 9, 0, 5, 1, 2, 3, 4, 5, 0xEE, 0, 0, 200, 7, 0, 1};
    Write("rle.bmp", Bmp(8, 2, 8, 1, 16, BmpPalette(16), rows));
    QB_ImageBMP bmp;
    ASSERT_TRUE(Start(bmp, "rle.bmp"));
    EXPECT_EQ(bmp.GetCompression(), kQBRunLength);
    QB_ImageCMAP image(256, 8, 2);
    ASSERT_TRUE(bmp.ReadImage(image));
    std::vector<int> bottom, top;
    for (int x = 0; x < 8; ++x) {
        bottom.push_back(image.GetIndex(x, 0));
        top.push_back(image.GetIndex(x, 1));
    }
    EXPECT_EQ(bottom, (std::vector<int>{9, 9, 9, 1, 2, 3, 4, 5}));
    EXPECT_EQ(top, std::vector<int>(8, 7));
    bmp.Close();
    // A delta escape moves along and down the picture: the pixels it passes
    // over keep index 0, and the end of the last row ends the picture.
    Write("delta.bmp", Bmp(8, 2, 8, 1, 16, BmpPalette(16), {2, 1, 0, 2, 3, 0, 1, 6, 0, 2, 0, 1, 8, 8, 0, 0}));
    ASSERT_TRUE(Start(bmp, "delta.bmp"));
    QB_ImageCMAP two(256, 8, 2);
    ASSERT_TRUE(bmp.ReadImage(two));
    bottom.clear();
    top.clear();
    for (int x = 0; x < 8; ++x) {
        bottom.push_back(two.GetIndex(x, 0));
        top.push_back(two.GetIndex(x, 1));
    }
    EXPECT_EQ(bottom, (std::vector<int>{1, 1, 0, 0, 0, 6, 0, 0}));
    EXPECT_EQ(top, (std::vector<int>{0, 0, 0, 0, 0, 0, 8, 8}));
}

TEST_F(ImageFiles, BmpHeadersThatAreRefused)
{
    const Bytes good = Bmp(2, 1, 24, 0, 0, {}, Bytes(8, 0));
    auto with = [&](std::size_t at, std::uint32_t value, int width) {
        Bytes b = good;
        if (width == 2)
            PutLE16(&b[at], value);
        else
            PutLE32(&b[at], value);
        return b;
    };
    const struct {
        const char* why;
        Bytes bytes;
    } cases[] = {
        {"truncated header", Bytes(good.begin(), good.begin() + 40)},
        {"signature", with(0, 0x5842, 2)},
        {"header size", with(14, 12, 4)},
        {"12 bits", with(28, 12, 2)},
        {"1 bit without room for its rows", with(28, 1, 2)},
        {"4-bit run-length", with(30, 2, 4)},
        {"compressed 24 bits", with(30, 1, 4)},
        {"zero width", with(18, 0, 4)},
        {"negative width", with(18, 0xFFFFFFFF, 4)},
        {"zero height", with(22, 0, 4)},
        {"absurd size", with(18, 1u << 20, 4)},
        {"absurd colours used", Bmp(2, 1, 8, 0, 0x10000000, BmpPalette(256), Bytes(4, 0))},
        // "Colours used" past what the indexes reach, the surplus entries there.
        {"colours used past 2^bits", Bmp(3, 1, 4, 0, 17, BmpPalette(17), {0x1F, 0x20, 0, 0})},
        {"palette cut short", Bmp(2, 1, 8, 0, 0, BmpPalette(100), {})},
        {"rows cut short", Bmp(2, 2, 24, 0, 0, {}, Bytes(10, 0))},
    };
    for (const auto& c : cases) {
        Write("bad.bmp", c.bytes);
        QB_ImageBMP bmp;
        ASSERT_TRUE(bmp.Open(SystemPath("bad.bmp").c_str(), L"rb"));
        EXPECT_FALSE(bmp.ReadHeader()) << c.why;
        QB_ImageRGBA8 image(2, 1);
        EXPECT_FALSE(bmp.ReadRow(image, 0)) << c.why; // the stream is closed
    }
    // Run-length rows that end early fail the read.
    Write("short.bmp", Bmp(8, 2, 8, 1, 16, BmpPalette(16), {3, 9, 0, 0, 4}));
    QB_ImageBMP bmp;
    ASSERT_TRUE(Start(bmp, "short.bmp"));
    QB_ImageCMAP image(256, 8, 2);
    EXPECT_FALSE(bmp.ReadImage(image));
}

TEST_F(ImageFiles, BmpSettersAcceptTheFormatsValues)
{
    QB_ImageBMP bmp;
    EXPECT_STREQ(bmp.GetFormatName(), "BMP");
    EXPECT_FALSE(bmp.SetChannels(2));
    EXPECT_FALSE(bmp.SetChannels(5));
    EXPECT_TRUE(bmp.SetChannels(1));
    EXPECT_FALSE(bmp.SetBitsPerChannel(16));
    EXPECT_TRUE(bmp.SetBitsPerChannel(4));
    EXPECT_FALSE(bmp.SetColourModel(kQBGrey));
    EXPECT_EQ(bmp.GetColourModel(), kQBRGB);
    EXPECT_EQ(bmp.GetChannels(), 3);
    EXPECT_EQ(bmp.GetBitsPerChannel(), 8);
    EXPECT_FALSE(bmp.SetSampleLayout(1));
    EXPECT_FALSE(bmp.SetCompression(kQBLZW));
    EXPECT_TRUE(bmp.SetCompression(kQBRunLength));
}

// Fills a colour-mapped picture of 5 x 3: the index at (x, y) is (x + 4y) mod
// entries, map entry i is (i, 255 - i, 7i).
void FillMapped(QB_ImageCMAP& image, int entries)
{
    for (int i = 0; i < entries; ++i)
        image.SetMapEntry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(7 * i));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.SetIndex(x, y, (x + 4 * y) % entries);
}

template <class File>
bool WriteFile(File& file, const std::wstring& path, QB_ImageMem& image, int model, int bits, int compression)
{
    file.SetWidth(image.GetWidth());
    file.SetHeight(image.GetHeight());
    return file.SetColourModel(model) && file.SetBitsPerChannel(bits) && file.SetCompression(compression) &&
           file.Open(path.c_str(), L"wb") && file.WriteHeader() && file.WriteImage(image) && file.Close();
}

TEST_F(ImageFiles, WrittenFilesReadBackTheSamePixels)
{
    QB_ImageRGBA8 direct(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            direct.SetPixel8(x, y, static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(80 * y),
                             static_cast<std::uint8_t>(x == y ? 0xC5 : 0x07), 255);
    const struct {
        const char* name;
        bool pcx;
        int model, bits, compression, entries;
    } cases[] = {
        {"rgb.bmp", false, kQBRGB, 8, kQBNoCompression, 0},
        {"map8.bmp", false, kQBColourMapped, 8, kQBNoCompression, 200},
        {"map4.bmp", false, kQBColourMapped, 4, kQBNoCompression, 16},
        {"rgb.pcx", true, kQBRGB, 8, kQBRunLength, 0},
        {"rgb_plain.pcx", true, kQBRGB, 8, kQBNoCompression, 0},
        {"map.pcx", true, kQBColourMapped, 8, kQBRunLength, 256},
    };
    for (const auto& c : cases) {
        const int entries = c.entries ? c.entries : 1;
        QB_ImageCMAP mapped(entries + 1, 5, 3);
        FillMapped(mapped, entries);
        QB_ImageMem& source = c.model == kQBColourMapped ? static_cast<QB_ImageMem&>(mapped) : direct;
        std::unique_ptr<QB_ImageFile> writer, reader;
        if (c.pcx) {
            writer = std::make_unique<QB_ImagePCX>();
            reader = std::make_unique<QB_ImagePCX>();
        } else {
            writer = std::make_unique<QB_ImageBMP>();
            reader = std::make_unique<QB_ImageBMP>();
        }
        ASSERT_TRUE(WriteFile(*writer, SystemPath(c.name), source, c.model, c.bits, c.compression)) << c.name;
        ASSERT_TRUE(Start(*reader, c.name)) << c.name;
        EXPECT_EQ(reader->GetColourModel(), c.model) << c.name;
        QB_ImageRGBA8 back(5, 3);
        ASSERT_TRUE(reader->ReadImage(back)) << c.name;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(Rgba(back, x, y), Rgba(source, x, y)) << c.name << " " << x << "," << y;

        // FFmpeg decodes the same picture (its rows run top first).
        if (!tovaline_test::media::HaveProgram("ffmpeg"))
            continue;
        const std::string raw = Path(std::string(c.name) + ".raw").string();
        tovaline_test::media::RunProgram("ffmpeg -v error -y -i " +
                                         tovaline_test::media::Quoted(Path(c.name).string()) +
                                         " -f rawvideo -pix_fmt rgb24 " + tovaline_test::media::Quoted(raw));
        const Bytes decoded = Read(std::string(c.name) + ".raw");
        ASSERT_EQ(decoded.size(), 45u) << c.name;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const std::vector<int> want = Rgba(source, x, 2 - y);
                const unsigned char* p = &decoded[3 * (5 * y + x)];
                EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], 255}), want) << c.name << " " << x << "," << y;
            }
    }
}

// A PCX header for one plane of width x height, run-length coded.
Bytes PcxHeader(int width, int height, int planes, int version = 5, int bits = 8)
{
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = static_cast<unsigned char>(version);
    h[2] = 1;
    h[3] = static_cast<unsigned char>(bits);
    PutLE16(&h[8], static_cast<std::uint32_t>(width - 1));
    PutLE16(&h[10], static_cast<std::uint32_t>(height - 1));
    h[65] = static_cast<unsigned char>(planes);
    PutLE16(&h[66], static_cast<std::uint32_t>(width));
    return h;
}

Bytes PcxPalette()
{
    Bytes p = {12};
    for (int i = 0; i < 256; ++i)
        p.insert(p.end(), {static_cast<unsigned char>(i), 0, static_cast<unsigned char>(255 - i)});
    return p;
}

TEST_F(ImageFiles, PcxRunsAsTheFormatCodesThem)
{
    // One row of 100 bytes of 7, one byte of 0x40 and one of 0x3F.
    QB_ImageCMAP image(2, 102, 1);
    for (int x = 0; x < 100; ++x)
        image.SetIndex(x, 0, 7);
    image.SetIndex(100, 0, 0x40);
    image.SetIndex(101, 0, 0x3F);
    QB_ImagePCX pcx;
    ASSERT_TRUE(WriteFile(pcx, SystemPath("runs.pcx"), image, kQBColourMapped, 8, kQBRunLength));
    const Bytes file = Read("runs.pcx");
    ASSERT_EQ(file.size(), 128u + 7 + 769);
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 135), (Bytes{0xFF, 7, 0xE5, 7, 0xC1, 0x40, 0x3F}));
    EXPECT_EQ(file[135], 12);

    // A run that crosses the end of a row fills the start of the next.
    Bytes crossing = PcxHeader(4, 2, 1);
    crossing.insert(crossing.end(), {0xC6, 5, 1, 2});
    const Bytes palette = PcxPalette();
    crossing.insert(crossing.end(), palette.begin(), palette.end());
    Write("crossing.pcx", crossing);
    ASSERT_TRUE(Start(pcx, "crossing.pcx"));
    EXPECT_EQ(pcx.GetRowOrder(), kQBTopRowFirst);
    QB_ImageCMAP rows(256, 4, 2);
    ASSERT_TRUE(pcx.ReadImage(rows));
    std::vector<int> top, bottom;
    for (int x = 0; x < 4; ++x) {
        top.push_back(rows.GetIndex(x, 1));
        bottom.push_back(rows.GetIndex(x, 0));
    }
    EXPECT_EQ(top, (std::vector<int>{5, 5, 5, 5}));
    EXPECT_EQ(bottom, (std::vector<int>{5, 5, 1, 2}));
    pcx.Close();
    // Into direct colour through the palette.
    ASSERT_TRUE(Start(pcx, "crossing.pcx"));
    QB_ImageRGBA8 colours(4, 2);
    ASSERT_TRUE(pcx.ReadImage(colours));
    EXPECT_EQ(Rgba(colours, 3, 0), (std::vector<int>{2, 0, 253, 255}));
}

TEST_F(ImageFiles, PcxFilesThatAreRefused)
{
    const Bytes palette = PcxPalette();
    auto file = [&](Bytes header, const Bytes& data, bool withPalette) {
        header.insert(header.end(), data.begin(), data.end());
        if (withPalette)
            header.insert(header.end(), palette.begin(), palette.end());
        return header;
    };
    Bytes noMarker = file(PcxHeader(2, 1, 1), {1, 2}, true);
    noMarker[128 + 2] = 13;
    Bytes backwards = PcxHeader(2, 1, 3);
    PutLE16(&backwards[4], 5); // xmin past xmax
    const struct {
        const char* why;
        Bytes bytes;
    } cases[] = {
        {"version 3", file(PcxHeader(2, 1, 3, 3), Bytes(6, 0), false)},
        {"1-bit planes", file(PcxHeader(2, 1, 1, 5, 1), {1}, true)},
        {"2 planes", file(PcxHeader(2, 1, 2), Bytes(4, 0), false)},
        {"no palette marker", noMarker},
        {"no palette", file(PcxHeader(2, 1, 1), {1, 2}, false)},
        {"truncated header", Bytes(60, 0)},
        {"window backwards", backwards},
    };
    for (const auto& c : cases) {
        Write("bad.pcx", c.bytes);
        QB_ImagePCX pcx;
        ASSERT_TRUE(pcx.Open(SystemPath("bad.pcx").c_str(), L"rb"));
        EXPECT_FALSE(pcx.ReadHeader()) << c.why;
    }
    // A plane's row of fewer bytes than the width holds no whole row, coded or not, of one plane or three.
    for (const int planes : {1, 3})
        for (const bool runs : {false, true}) {
            Bytes narrow = file(PcxHeader(5, 2, planes), Bytes(std::size_t(10) * planes, 1), planes == 1);
            narrow[2] = runs ? 1 : 0;
            PutLE16(&narrow[66], 4);
            Write("narrow.pcx", narrow);
            QB_ImagePCX pcx;
            ASSERT_TRUE(pcx.Open(SystemPath("narrow.pcx").c_str(), L"rb"));
            EXPECT_FALSE(pcx.ReadHeader()) << planes << runs;
            EXPECT_EQ(pcx.GetRefusalCause(), QB_ImageFile::Refusal::Damage);
            EXPECT_EQ(pcx.GetRefusal(), L"its bytes-a-line field holds 4, under its width of 5 pixels");
        }
    // Data that ends inside a row fails the read; a run longer than the
    // last row writes nothing past it.
    Write("short.pcx", file(PcxHeader(4, 2, 3), {0xC5, 9}, false));
    QB_ImagePCX pcx;
    ASSERT_TRUE(Start(pcx, "short.pcx"));
    QB_ImageRGBA8 image(4, 2);
    EXPECT_FALSE(pcx.ReadImage(image));
    pcx.Close();
    Write("long.pcx", file(PcxHeader(4, 1, 3), {0xFF, 9}, false));
    ASSERT_TRUE(Start(pcx, "long.pcx"));
    QB_ImageRGBA8 row(4, 1);
    EXPECT_TRUE(pcx.ReadImage(row));
    EXPECT_EQ(Rgba(row, 3, 0), (std::vector<int>{9, 9, 9, 255}));

    EXPECT_FALSE(pcx.SetChannels(4));
    EXPECT_FALSE(pcx.SetColourModel(kQBRGBA));
    EXPECT_TRUE(pcx.SetColourModel(kQBColourMapped));
    EXPECT_EQ(pcx.GetChannels(), 1);
    EXPECT_FALSE(pcx.SetBitsPerChannel(16));
    EXPECT_FALSE(pcx.SetSampleLayout(0));
    EXPECT_STREQ(pcx.GetFormatName(), "PCX");
}

} // namespace
