// Images composited into surfaces of every depth, checked byte for byte
// against rows worked out by hand.
#include "test_surface.h"

#include <glaver/blits.h>
#include <glaver/surface_ops.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Two rows of four RGBA pixels, the first buffer row first.
constexpr std::array<std::array<BYTE, 4>, 8> kPixels = {{
    {0xFF, 0x80, 0x07, 0xFF},
    {0x10, 0x20, 0x30, 0x40},
    {0x00, 0xFF, 0x00, 0x80},
    {0x80, 0x80, 0x80, 0x00},
    {0x01, 0x02, 0x03, 0x04},
    {0xF0, 0xE0, 0xD0, 0xC0},
    {0x08, 0x10, 0x18, 0x20},
    {0xFF, 0xFF, 0xFF, 0xFF},
}};

// The same pixels packed by hand: top bits kept, no rounding.
constexpr std::array<uint16_t, 8> k15 = {0x7E00, 0x0886, 0x03E0, 0x4210, 0x0000, 0x7B9A, 0x0443, 0x7FFF};
constexpr std::array<uint16_t, 8> k16 = {0xFC00, 0x1106, 0x07E0, 0x8410, 0x0000, 0xF71A, 0x0883, 0xFFFF};

platform::ComPtr<IKQImage> Fixture()
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    auto* p = static_cast<BYTE*>(pixels);
    for (size_t i = 0; i < kPixels.size(); ++i)
        for (int b = 0; b < 4; ++b)
            p[i * 4 + b] = kPixels[i][b];
    image->SetAspect(4, 2);
    image->SetPosition(0, 0);
    return image;
}

// The expected bytes of one destination pixel showing source pixel i.
std::vector<BYTE> Expected(LONG depth, size_t i, bool unscaled, BYTE fourth)
{
    const auto& s = kPixels[i];
    switch (depth) {
    case 15: return {static_cast<BYTE>(k15[i]), static_cast<BYTE>(k15[i] >> 8)};
    case 16: return {static_cast<BYTE>(k16[i]), static_cast<BYTE>(k16[i] >> 8)};
    case 24: return {s[2], s[1], s[0]};
    default: return {s[2], s[1], s[0], unscaled ? s[3] : fourth};
    }
}

// Source pixel of a destination pixel at a whole zoom: nearest lower neighbour.
size_t SourceOf(LONG x, LONG y, int zoom, int sourceRowFor(int))
{
    return static_cast<size_t>(sourceRowFor(y / zoom)) * 4 + static_cast<size_t>(x / zoom);
}

int SameRow(int row)
{
    return row;
}

void ExpectSurface(const TestSurface& s, int zoom, int sourceRowFor(int), BYTE fill)
{
    for (LONG y = 0; y < s.m_viewport.cyPixels; ++y)
        for (LONG x = 0; x < s.m_viewport.cxPixels; ++x) {
            const auto want = Expected(s.m_depth, SourceOf(x, y, zoom, sourceRowFor), zoom == 1, fill);
            const BYTE* got = s.m_bits.data() + y * s.m_scanline + x * s.m_bytesPerPixel;
            for (size_t b = 0; b < want.size(); ++b)
                ASSERT_EQ(got[b], want[b])
                    << "depth " << s.m_depth << " zoom " << zoom << " at " << x << "," << y << " byte " << b;
        }
}

TEST(Compositing, BlitsEveryDepthAtEveryZoomToTheHandPackedRows)
{
    auto image = Fixture();
    for (LONG depth : {15, 16, 24, 32})
        for (int zoom : {1, 2, 3, 4}) {
            TestSurface surface(4 * zoom, 2 * zoom, {{0, 0}, {4, 2}});
            surface.GiveDirect(depth, 0xEE);
            vwImageFieldBlitToSurface(&surface, image.get(), 0);
            ExpectSurface(surface, zoom, SameRow, 0xEE);
            EXPECT_EQ(surface.m_begins, surface.m_ends);

            // The blend entry at full opacity copies the same rows.
            TestSurface blended(4 * zoom, 2 * zoom, {{0, 0}, {4, 2}});
            blended.GiveDirect(depth, 0xEE);
            vwImageFieldBlendWithSurface(&blended, image.get(), 0, 255);
            EXPECT_EQ(blended.m_bits, surface.m_bits) << depth << " " << zoom;
        }
}

TEST(Compositing, FieldsShowRowsOfTheirParity)
{
    auto image = Fixture();
    // Field 1 takes the odd row (the last row stays itself); field 2 the even one.
    const auto oddRow = [](int) { return 1; };
    const auto evenRow = [](int) { return 0; };
    for (int zoom : {1, 2}) {
        TestSurface one(4 * zoom, 2 * zoom, {{0, 0}, {4, 2}});
        one.GiveDirect(24);
        vwImageFieldBlitToSurface(&one, image.get(), 1);
        ExpectSurface(one, zoom, oddRow, 0);
        TestSurface two(4 * zoom, 2 * zoom, {{0, 0}, {4, 2}});
        two.GiveDirect(24);
        vwImageFieldBlitToSurface(&two, image.get(), 2);
        ExpectSurface(two, zoom, evenRow, 0);
    }
}

TEST(Compositing, BoxLimitsTheDestination)
{
    auto image = Fixture();
    TestSurface surface(8, 4, {{0, 0}, {4, 2}});
    surface.GiveDirect(32, 0x11);
    const tagVWBOX2D box{{1, 0}, {2, 1}};
    vwImageBoxBlitToSurface(&surface, image.get(), &box);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x) {
            const BYTE* got = surface.m_bits.data() + y * surface.m_scanline + x * 4;
            const bool inside = x >= 2 && x < 6 && y < 2;
            const auto want = inside ? Expected(32, SourceOf(x, y, 2, SameRow), false, 0x11)
                                     : std::vector<BYTE>{0x11, 0x11, 0x11, 0x11};
            ASSERT_EQ(std::vector<BYTE>(got, got + 4), want) << x << "," << y;
        }
}

TEST(Compositing, ChannelDisplaysMaskTheSourceOrShowItsAlpha)
{
    auto image = Fixture();
    struct Case {
        unsigned short channels;
        unsigned short alphaLevel;
        // Bytes of pixel 0 (0xFF, 0x80, 0x07, alpha 0xFF) and pixel 1 (0x10, 0x20, 0x30, alpha 0x40) at 24 bits.
        std::array<BYTE, 3> first;
        std::array<BYTE, 3> second;
    };
    const Case cases[] = {
        // Only red shown: green and blue read as 0.
        {VW_CHANNEL_RED, 0, {0x00, 0x00, 0xFF}, {0x00, 0x00, 0x10}},
        {VW_CHANNEL_GREEN | VW_CHANNEL_BLUE, 0, {0x07, 0x80, 0x00}, {0x30, 0x20, 0x00}},
        // Matte: the alpha byte as grey.
        {VW_CHANNEL_RED | VW_CHANNEL_GREEN | VW_CHANNEL_BLUE | VW_CHANNEL_MATTE,
         0xFFFF,
         {0xFF, 0xFF, 0xFF},
         {0x40, 0x40, 0x40}},
        // Overlay at level 255: a = alpha; pixel 0 fully red; pixel 1: a = 0x40,
        // red' = (64*255 + 16*191)/255 = 75, green' = 32*191/255 = 23, blue' = 48*191/255 = 35.
        {VW_CHANNEL_RED | VW_CHANNEL_GREEN | VW_CHANNEL_BLUE, 255, {0x00, 0x00, 0xFF}, {35, 23, 75}},
        // Level 128: pixel 0 has a = 128, so red' = (128*255 + 255*127)/255 = 255, green' = 128*127/255 = 63,
        // blue' = 7*127/255 = 3; pixel 1 has a = 64*128/255 = 32, red' = (32*255 + 16*223)/255 = 45,
        // green' = 32*223/255 = 27, blue' = 48*223/255 = 41.
        {VW_CHANNEL_RED | VW_CHANNEL_GREEN | VW_CHANNEL_BLUE, 128, {3, 63, 0xFF}, {41, 27, 45}},
    };
    for (const Case& c : cases)
        for (int zoom : {1, 2}) {
            TestSurface surface(4 * zoom, 2 * zoom, {{0, 0}, {4, 2}});
            surface.m_viewport.channels = c.channels;
            surface.m_viewport.alphaLevel = c.alphaLevel;
            surface.GiveDirect(24);
            vwImageFieldBlitToSurface(&surface, image.get(), 0);
            const BYTE* row = surface.m_bits.data();
            EXPECT_EQ((std::array<BYTE, 3>{row[0], row[1], row[2]}), c.first) << c.channels << "/" << c.alphaLevel;
            const BYTE* second = row + 3 * zoom;
            EXPECT_EQ((std::array<BYTE, 3>{second[0], second[1], second[2]}), c.second)
                << c.channels << "/" << c.alphaLevel << " zoom " << zoom;
        }
}

// The normalised product a * b / 255, rounded, worked out apart from the library's table.
BYTE Product(unsigned a, unsigned b)
{
    return static_cast<BYTE>((a * b + 127) / 255);
}

TEST(Compositing, OpacityBlendsIntoWhatTheSurfaceHolds)
{
    auto image = Fixture();
    for (int zoom : {1, 2, 3, 4}) {
        TestSurface surface(4 * zoom, 2 * zoom, {{0, 0}, {4, 2}});
        surface.GiveDirect(24, 0x40);
        vwImageBlendWithSurface(&surface, image.get(), 128, nullptr);
        for (LONG y = 0; y < surface.m_viewport.cyPixels; ++y)
            for (LONG x = 0; x < surface.m_viewport.cxPixels; ++x) {
                const auto& s = kPixels[SourceOf(x, y, zoom, SameRow)];
                const BYTE* got = surface.m_bits.data() + y * surface.m_scanline + x * 3;
                for (int b = 0; b < 3; ++b)
                    ASSERT_EQ(got[b], static_cast<BYTE>(Product(127, 0x40) + Product(128, s[2 - b])))
                        << zoom << " " << x << "," << y << " byte " << b;
            }
    }
    // Worked by hand for pixel 0 over 0x40: 32 + P(128, 0x07) = 32 + 4 = 0x24, 32 + 64 = 0x60, 32 + 128 = 0xA0.
    TestSurface one(4, 2, {{0, 0}, {4, 2}});
    one.GiveDirect(24, 0x40);
    vwImageBoxBlendWithSurface(&one, image.get(), &one.m_viewport.userBox, 128);
    EXPECT_EQ(std::vector<BYTE>(one.m_bits.begin(), one.m_bits.begin() + 3), (std::vector<BYTE>{0x24, 0x60, 0xA0}));

    // 5-6-5: x = 0x0000 under pixel 0: R5 = P(128, 31) = 16, G6 = P(128, 32) = 16, B5 = P(128, 0) = 0.
    TestSurface word(4, 2, {{0, 0}, {4, 2}});
    word.GiveDirect(16, 0);
    vwImageFieldBlendWithSurface(&word, image.get(), 0, 128);
    EXPECT_EQ(word.m_bits[0] | (word.m_bits[1] << 8), (16 << 11) | (16 << 5));
    // The fourth byte of a 32-bit destination is left alone.
    TestSurface quad(4, 2, {{0, 0}, {4, 2}});
    quad.GiveDirect(32, 0x40);
    vwImageFieldBlendWithSurface(&quad, image.get(), 0, 128);
    EXPECT_EQ(quad.m_bits[3], 0x40);
    EXPECT_EQ(quad.m_bits[0], 0x24);
}

TEST(Compositing, FifteenBitsAreNeverBlendedAndOpacityZeroDrawsNothing)
{
    auto image = Fixture();
    for (BYTE opacity : {BYTE(0), BYTE(128)}) {
        TestSurface surface(8, 4, {{0, 0}, {4, 2}});
        surface.GiveDirect(15, 0x5A);
        vwImageBlendWithSurface(&surface, image.get(), opacity, nullptr);
        EXPECT_EQ(surface.m_bits, std::vector<BYTE>(surface.m_bits.size(), 0x5A));
    }
    TestSurface untouched(8, 4, {{0, 0}, {4, 2}});
    untouched.GiveDirect(32, 0x5A);
    vwImageBlendWithSurface(&untouched, image.get(), 0, nullptr);
    EXPECT_EQ(untouched.m_begins, 0);
    EXPECT_EQ(untouched.m_bits, std::vector<BYTE>(untouched.m_bits.size(), 0x5A));
}

TEST(Compositing, RefusedBracketsAndBadInputWriteNothing)
{
    auto image = Fixture();
    TestSurface refusing(8, 4, {{0, 0}, {4, 2}});
    vwImageFieldBlitToSurface(&refusing, image.get(), 0);
    EXPECT_EQ(refusing.m_refused, 1);
    EXPECT_EQ(refusing.m_ends, 0);

    TestSurface surface(8, 4, {{0, 0}, {4, 2}});
    surface.GiveDirect(24, 0x33);
    vwImageFieldBlitToSurface(&surface, nullptr, 0);
    vwImageFieldBlitToSurface(nullptr, image.get(), 0);
    vwImageBoxBlitToSurface(&surface, image.get(), nullptr);
    // A box beside the image: an empty intersection.
    const tagVWBOX2D away{{10, 10}, {2, 2}};
    vwImageBoxBlitToSurface(&surface, image.get(), &away);
    EXPECT_EQ(surface.m_begins, 0);
    EXPECT_EQ(surface.m_bits, std::vector<BYTE>(surface.m_bits.size(), 0x33));

    // A table index outside the table is refused rather than called through.
    tagVWPIXELCONVERTER converter{};
    converter.dstRows = 1;
    vwSurfaceBlitToSurface(converter, 64);
    vwSurfaceBlitToSurface(converter, -1);
    vwSurfaceFieldBlitToSurface(converter, 1000, 1);
    EXPECT_EQ(converter.dstRows, 1);
}

TEST(Compositing, ImageSurfaceAdoptsAnExactCoverAndCompositesOtherwise)
{
    auto image = Fixture();
    platform::ComPtr<IKQImage> own;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, own.put_void()), S_OK);
    TestSurface exact(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
    exact.GiveImage(own.get());
    vwImageBoxBlendWithSurface(&exact, image.get(), &exact.m_viewport.userBox, 255);
    EXPECT_EQ(exact.m_image.get(), image.get());
    EXPECT_EQ(exact.m_written, 1);

    // At zoom 2 the image is placed through the transform into a new image of the surface's size.
    TestSurface zoomed(8, 4, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
    zoomed.GiveImage(own.get());
    vwImageBoxBlitToSurface(&zoomed, image.get(), &zoomed.m_viewport.userBox);
    ASSERT_NE(zoomed.m_image.get(), own.get());
    EXPECT_EQ(vwImageGetSize(zoomed.m_image.get()).cx, 8);
    EXPECT_EQ(vwImageGetSize(zoomed.m_image.get()).cy, 4);
    EXPECT_EQ(zoomed.m_begins, zoomed.m_ends);
}

// Below full opacity an image surface's content shows through: each byte is image * o + content * (1 - o).
TEST(Compositing, ImageSurfaceMixesWithItsContentByTheOpacity)
{
    for (const BYTE opacity : {BYTE{128}, BYTE{64}}) {
        SCOPED_TRACE(int(opacity));
        auto image = Fixture();
        platform::ComPtr<IKQImage> content;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, content.put_void()), S_OK);
        void* bits = nullptr;
        content->GetPixels(&bits);
        std::memset(bits, 100, 4 * 2 * 4);
        TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
        surface.GiveImage(content.get(), 1, 1);
        vwImageBoxBlendWithSurface(&surface, image.get(), &surface.m_viewport.userBox, opacity);
        ASSERT_EQ(surface.m_image.get(), content.get()); // written into the surface's own image
        EXPECT_EQ(surface.m_written, 1);
        const double o = opacity / 255.0;
        const auto* out = static_cast<const BYTE*>(bits);
        for (size_t i = 0; i < kPixels.size(); ++i)
            for (int b = 0; b < 4; ++b)
                EXPECT_NEAR(out[i * 4 + b], kPixels[i][b] * o + 100 * (1 - o), 1.0) << i << " " << b;
    }
}

TEST(Compositing, BlendImageIntoImageMixesTheRegionInPlace)
{
    auto source = Fixture();
    platform::ComPtr<IKQImage> destination;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, destination.put_void()), S_OK);
    void* bits = nullptr;
    destination->GetPixels(&bits);
    auto* out = static_cast<BYTE*>(bits);
    std::memset(out, 0, 4 * 2 * 4);
    // Two pixels wide, one high, at the destination's (1, 0); the source read from its (2, 0).
    ASSERT_EQ(vwBlendImageIntoImage(destination.get(), source.get(), 0.5, qbILBbox2l(1, 0, 2, 1), qbILVector2l(2, 0)),
              S_OK);
    // Rows count from the top here; the fixture's first buffer row is its bottom row.
    auto topRowPixel = [](size_t x) { return 4 + x; };
    for (size_t x = 0; x < 4; ++x) {
        for (int b = 0; b < 4; ++b) {
            const BYTE got = out[topRowPixel(x) * 4 + b];
            if (x == 1 || x == 2)
                EXPECT_NEAR(got, kPixels[topRowPixel(x + 1)][b] * 0.5, 1.0) << x << " " << b;
            else
                EXPECT_EQ(got, 0) << x << " " << b;
        }
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(out[x * 4 + b], 0); // the bottom row is outside the region
    }
    EXPECT_EQ(vwBlendImageIntoImage(nullptr, source.get(), 0.5, qbILBbox2l(0, 0, 1, 1), qbILVector2l(0, 0)), E_POINTER);
    EXPECT_EQ(vwBlendImageIntoImage(destination.get(), nullptr, 0.5, qbILBbox2l(0, 0, 1, 1), qbILVector2l(0, 0)),
              E_POINTER);
    platform::ComPtr<IKQImage> empty;
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, empty.put_void()), S_OK);
    EXPECT_EQ(vwBlendImageIntoImage(empty.get(), source.get(), 0.5, qbILBbox2l(0, 0, 1, 1), qbILVector2l(0, 0)), E_FAIL);
}

TEST(Compositing, ScaledRowsStepByTheirDenominators)
{
    const BYTE src[6 * 4] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0};
    BYTE dst[8 * 3] = {};
    tagVWPIXELCONVERTER c{};
    c.srcRow = const_cast<BYTE*>(src);
    c.dstRow = dst;
    c.xDenominator = 999999;
    c.dstXDenominator = 0x7FFFFFFF;
    c.dstXStep = 1;
    c.dstColumns = 8;
    // Half a source column per destination column: each source pixel twice.
    c.xStepFraction = 500000;
    vwRowScaleRgba32ToDib24(&c);
    std::vector<BYTE> reds;
    for (int i = 0; i < 8; ++i)
        reds.push_back(dst[i * 3 + 2]);
    EXPECT_EQ(reds, (std::vector<BYTE>{1, 1, 2, 2, 3, 3, 4, 4}));
    // Two whole columns per step: every second source pixel.
    c.xStep = 2;
    c.xStepFraction = 0;
    c.dstColumns = 3;
    vwRowScaleRgba32ToDib24(&c);
    EXPECT_EQ((std::vector<BYTE>{dst[2], dst[5], dst[8]}), (std::vector<BYTE>{1, 3, 5}));
}

TEST(Compositing, RowFillsAndClearsWriteExactlyTheirPixels)
{
    BYTE row[8];
    std::memset(row, 0xAA, sizeof row);
    vwRowDib24Fill(row, 0x00332211, 1);
    EXPECT_EQ((std::vector<BYTE>(row, row + 4)), (std::vector<BYTE>{0x11, 0x22, 0x33, 0xAA}));
    vwRowDib24Fill(row, 0, 0);
    EXPECT_EQ(row[0], 0x11);
    vwRowDib16Fill(row, 0x1234F800, 2);
    EXPECT_EQ((std::vector<BYTE>(row, row + 5)), (std::vector<BYTE>{0x00, 0xF8, 0x00, 0xF8, 0xAA}));

    // A one-pixel unscaled 24-bit row writes three bytes and no fourth.
    const BYTE px[4] = {0x10, 0x20, 0x30, 0x40};
    std::memset(row, 0xAA, sizeof row);
    tagVWPIXELCONVERTER c{};
    c.srcRow = const_cast<BYTE*>(px);
    c.dstRow = row;
    c.srcSpanX = 1;
    vwRowRgba32ToDib24(&c);
    EXPECT_EQ((std::vector<BYTE>(row, row + 4)), (std::vector<BYTE>{0x30, 0x20, 0x10, 0xAA}));
    c.dstColumns = 2;
    vwRowDib24Clear(&c);
    EXPECT_EQ((std::vector<BYTE>(row, row + 7)), (std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0xAA}));

    // Masked 15-bit with green only: a white source keeps bits 9-5, scaled or not.
    const BYTE white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    c.srcRow = const_cast<BYTE*>(white);
    c.channelMask = 0xFF00;
    c.dstColumns = 1;
    c.dstXStep = 1;
    c.xDenominator = 999999;
    c.dstXDenominator = 0x7FFFFFFF;
    vwRowRgba32ToDib15WithMask(&c);
    EXPECT_EQ(row[0] | (row[1] << 8), 0x03E0);
    std::memset(row, 0, sizeof row);
    vwRowScaleRgba32ToDib15WithMask(&c);
    EXPECT_EQ(row[0] | (row[1] << 8), 0x03E0);
}

} // namespace
