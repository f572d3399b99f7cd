#include "still_test_support.h"

#include "imagefile/qb_image_cmap.h"
#include "imagefile/qb_image_gif.h"

#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <harlen/parser_classes.h>

using namespace harlen_test;
using namespace harlen::imagefile;

namespace {

const GUID kGifClass = CLSID_KQGIFFileParser;

// The rows an interlaced picture of 16 rows stores, in the order of the file.
constexpr int kInterlaceOrder[16] = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};

int Collect(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

struct GifPicture {
    bool gif89 = false;
    int width = 2, height = 2;
    int depth = 2;           // bits of the tables
    bool global = true;      // a global table: entry i is (i, 2i, 3i)
    bool local = false;      // a local table: entry i is (200 - i, 100 + i, 50)
    bool interlaced = false; // rows stored in the interlace order
    bool extensions = false; // a comment, an application block and a graphic control first
    // Index of pixel (x, y from the top).
    int (*index)(int x, int y) = [](int x, int y) { return (x + y) % 4; };
};

ColorMapObject* Table(int depth, bool local)
{
    std::vector<GifColorType> colours(1u << depth);
    for (int i = 0; i < static_cast<int>(colours.size()); ++i)
        colours[i] = local ? GifColorType{static_cast<GifByteType>(200 - i), static_cast<GifByteType>(100 + i), 50}
                           : GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(2 * i),
                                          static_cast<GifByteType>(3 * i)};
    return GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
}

// A GIF coded by giflib itself.
Bytes Encode(const GifPicture& p)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Collect, &error);
    EGifSetGifVersion(gif, p.gif89);
    ColorMapObject* global = p.global ? Table(p.depth, false) : nullptr;
    ColorMapObject* local = p.local ? Table(p.depth, true) : nullptr;
    EXPECT_EQ(EGifPutScreenDesc(gif, p.width, p.height, p.depth, 0, global), GIF_OK);
    if (p.extensions) {
        EGifPutComment(gif, "frame one");
        const GifByteType app[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType loop[3] = {1, 0, 0};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, app);
        EGifPutExtensionBlock(gif, 3, loop);
        EGifPutExtensionTrailer(gif);
        const GifByteType control[4] = {1, 0, 0, 3};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, p.width, p.height, p.interlaced, local), GIF_OK);
    std::vector<GifPixelType> line(static_cast<std::size_t>(p.width));
    for (int i = 0; i < p.height; ++i) {
        const int y = p.interlaced ? kInterlaceOrder[i] : i;
        for (int x = 0; x < p.width; ++x)
            line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(p.index(x, y));
        EGifPutLine(gif, line.data(), p.width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return out;
}

class GifFiles : public ScratchTest {
protected:
    // Opens `bytes` as a file and reads its header.
    bool Load(QB_ImageGIF& gif, const Bytes& bytes, const char* name = "in.gif")
    {
        WriteAll(Path(name), bytes);
        return gif.Open(Wide(Path(name)).c_str(), L"rb") && gif.ReadHeader();
    }
};

TEST_F(GifFiles, PlainAndInterlacedPicturesReadInTheirColours)
{
    // GIF87a with a global table only.
    QB_ImageGIF gif;
    ASSERT_TRUE(Load(gif, Encode({})));
    EXPECT_STREQ(gif.GetFormatName(), "GIF");
    EXPECT_EQ(gif.GetWidth(), 2);
    EXPECT_EQ(gif.GetBitsPerChannel(), 2);
    EXPECT_EQ(gif.GetColourModel(), kQBColourMapped);
    EXPECT_EQ(gif.GetPaletteLimit(), 3);
    QB_ImageRGBA8 image(2, 2);
    ASSERT_TRUE(gif.ReadImage(image));
    std::uint8_t r, g, b, a;
    image.GetPixel8(1, 1, &r, &g, &b, &a); // top row, index 1
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 255}));
    image.GetPixel8(1, 0, &r, &g, &b, &a); // bottom row, index 2
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{2, 4, 6}));
    EXPECT_FALSE(gif.WriteHeader());
    gif.Close();

    // GIF89a, interlaced, 16 rows whose pixels hold their row from the top,
    // behind a comment, an application block and a graphic control, with a
    // local table over the global one.
    GifPicture p;
    p.gif89 = true;
    p.height = 16;
    p.depth = 4;
    p.local = true;
    p.interlaced = true;
    p.extensions = true;
    p.index = [](int, int y) { return y; };
    const Bytes interlaced = Encode(p);
    ASSERT_TRUE(Load(gif, interlaced));
    EXPECT_TRUE(gif.IsInterlaced());
    EXPECT_TRUE(gif.HasGraphicControl());
    EXPECT_EQ(gif.GetTransparentIndex(), 3);
    QB_ImageRGBA8 tall(2, 16);
    ASSERT_TRUE(gif.ReadImage(tall));
    for (int y = 0; y < 16; ++y) {
        tall.GetPixel8(1, 15 - y, &r, &g, &b, &a);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{200 - y, 100 + y, 50})) << "row " << y;
    }
    gif.GetPaletteEntry(5, &r, &g, &b); // the global table keeps its own entries
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{5, 10, 15}));

    // Indexes into a colour-mapped image.
    ASSERT_TRUE(Load(gif, interlaced));
    QB_ImageCMAP mapped(256, 2, 16);
    ASSERT_TRUE(gif.ReadImage(mapped));
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(mapped.GetIndex(0, 15 - y), y);
}

TEST_F(GifFiles, CutAndMalformedFilesAreRefused)
{
    GifPicture p;
    p.width = 64;
    p.height = 36;
    p.depth = 8;
    p.index = [](int x, int y) { return (x * 7 + y * 13) & 0xFF; };
    const Bytes whole = Encode(p);
    QB_ImageGIF gif;
    QB_ImageRGBA8 image(64, 36);
    ASSERT_TRUE(Load(gif, whole));
    ASSERT_TRUE(gif.ReadImage(image));

    // A code stream that ends early fails the read; the header still reads.
    ASSERT_TRUE(Load(gif, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))));
    EXPECT_FALSE(gif.ReadImage(image));
    QB_ImageRGBA8 wrongSize(63, 36);
    ASSERT_TRUE(Load(gif, whole));
    EXPECT_FALSE(gif.ReadImage(wrongSize));

    // A trailer before any image, an unknown extension, a cut colour table, another signature.
    Bytes screen = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    Bytes trailer = screen;
    trailer.push_back(';');
    Bytes unknown = screen;
    unknown.insert(unknown.end(), {'!', 0x42, 1, 0, 0, ','});
    Bytes cutTable(screen.begin(), screen.begin() + 16);
    Bytes other = whole;
    other[4] = '8';
    Bytes zero = screen;
    zero.insert(zero.end(), {',', 0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 2, 0x4C, 1, 0, ';'});
    for (const Bytes* bad : {&trailer, &unknown, &cutTable, &other, &zero})
        EXPECT_FALSE(Load(gif, *bad)) << (bad - &trailer);
}

TEST_F(GifFiles, TheParserReadsAPatternOfGifFrames)
{
    WriteAll(Path("shot_0002.gif"), Encode({}));
    Com<IKQMediaFileParser> parser = CreateParser(kGifClass);
    ASSERT_EQ(parser->OpenFile(Wide(Path("shot_[1..3;4].gif")).c_str(), 1), S_OK);
    HRESULT hr = E_FAIL;
    const tagKQImageStreamFormat format = StreamFormat(parser.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(format.frames, 3);
    EXPECT_EQ(format.width, 2);
    EXPECT_EQ(format.height, 2);
    EXPECT_EQ(format.components, 1);
    EXPECT_EQ(format.bitsPerPixel, 2);
    // The image holds its bottom row first: indexes 1 and 2.
    EXPECT_EQ(ReadNativeBytes(parser.get(), 1, MFIF_RGBA_RAW_32, &hr),
              (Bytes{1, 2, 3, 255, 2, 4, 6, 255, 0, 0, 0, 255, 1, 2, 3, 255}));
    EXPECT_EQ(hr, S_OK);
    ReadNativeBytes(parser.get(), 0, MFIF_RGBA_RAW_32, &hr);
    EXPECT_EQ(hr, E_FAIL); // frame 1 does not exist
}

} // namespace
