/*
 * Exercises CKQImageDC, a drawing surface made either from a size or from an RGBA image it stays
 * bound to. Tests draw on the surface, move the pixels into an image by copy, by blend or by the
 * destructor's write-back, and then read the image's raw bytes. Bound contexts sit in inner scopes
 * because their write-back happens at destruction, so the image is checked after the scope closes.
 * Drawing lines count from the top and buffer rows from the bottom: in a surface of height h, line
 * y is row h - 1 - y.
 */
#include "drawing_support.h"

#include <pendra/image_dc.h>

#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

using pendra_test::Bytes;
using pendra_test::MakeImage;

namespace {

// An RGBA image whose every byte differs from its neighbours.
platform::ComPtr<IKQImage> PatternImage(LONG w, LONG h)
{
    auto image = MakeImage(MFIF_RGBA_RAW_32, w, h);
    BYTE* p = Bytes(image.get());
    // Values step by 7 and wrap at 256: byte 0 is 3, byte 36 is 255 and byte 37 is 6. They repeat
    // after 256 bytes, and the largest image made here has 140, so a moved byte would show.
    for (LONG i = 0; i < w * h * 4; ++i)
        p[i] = static_cast<BYTE>(i * 7 + 3);
    return image;
}

std::vector<BYTE> Snapshot(IKQImage* image, std::size_t bytes)
{
    // The copy stays as it was when the image is changed or released later. The caller's byte
    // count must not exceed the image's buffer.
    const BYTE* p = Bytes(image);
    return std::vector<BYTE>(p, p + bytes);
}

// The image rows (buffer order) that hold any byte other than zero.
std::set<LONG> RowsTouched(IKQImage* image, LONG w, LONG h)
{
    // Counts four bytes to a pixel and no padding between rows. The image must be zeroed
    // beforehand, and a write of zeros goes unnoticed, which is why the tests using this draw in
    // colours other than black.
    std::set<LONG> rows;
    const BYTE* p = Bytes(image);
    for (LONG r = 0; r < h; ++r)
        if (std::any_of(p + r * w * 4, p + (r + 1) * w * 4, [](BYTE b) { return b != 0; }))
            rows.insert(r);
    return rows;
}

using ImageDCTest = ::testing::Test;

TEST_F(ImageDCTest, ImageOfAnotherFormatGetsNoContextAndStaysUnchanged)
{
    auto image = MakeImage(MFIF_MONO_RAW_8, 6, 4);
    // 6 x 4 pixels at one byte each make the 24 bytes that are filled here and compared after the
    // context is gone.
    std::memset(Bytes(image.get()), 0x5A, 24);
    {
        CKQImageDC dc(image.get());
        EXPECT_EQ(dc.GetSafeHdc(), nullptr);
        EXPECT_EQ(dc.GetSize().cx, 0);
        EXPECT_EQ(dc.GetSize().cy, 0);
    }
    EXPECT_EQ(Snapshot(image.get(), 24), std::vector<BYTE>(24, 0x5A));
    // The cast names the image constructor for the null pointer, which gives a context without a
    // handle.
    CKQImageDC none(static_cast<IKQImage*>(nullptr));
    EXPECT_EQ(none.GetSafeHdc(), nullptr);
}

TEST_F(ImageDCTest, BoundContextWritesItsPixelsBackUnchangedAtDestruction)
{
    auto image = PatternImage(7, 5);
    const auto before = Snapshot(image.get(), 7 * 5 * 4);
    {
        CKQImageDC dc(image.get());
        ASSERT_NE(dc.GetSafeHdc(), nullptr);
        EXPECT_EQ(dc.GetSize().cx, 7);
        EXPECT_EQ(dc.GetSize().cy, 5);
        // Clears the image behind the context's back. The pattern can then return only by way of
        // the context, which took the pixels when it was bound and writes them at the end of the
        // scope.
        std::memset(Bytes(image.get()), 0, 7 * 5 * 4);
    }
    EXPECT_EQ(Snapshot(image.get(), 7 * 5 * 4), before);
}

TEST_F(ImageDCTest, ResetImageKeepsTheBoundImageUnchanged)
{
    auto image = PatternImage(4, 4);
    const auto before = Snapshot(image.get(), 64);
    {
        CKQImageDC dc(image.get());
        dc.FillSolidRect(RECT{0, 0, 4, 4}, RGB(1, 2, 3));
        // Ends the binding, so the destructor has no image to write to and the fill above never
        // reaches the buffer. Without this call the image would come back in the fill colour.
        dc.ResetImage();
    }
    EXPECT_EQ(Snapshot(image.get(), 64), before);
}

// Drawing coordinates have the picture's top at y = 0, while the image's
// buffer keeps the picture's bottom row first.
TEST_F(ImageDCTest, DrawingAtTheTopLandsInTheLastBufferRows)
{
    auto image = MakeImage(MFIF_RGBA_RAW_32, 8, 6);
    std::memset(Bytes(image.get()), 0, 8 * 6 * 4);
    {
        CKQImageDC dc(image.get());
        dc.FillSolidRect(RECT{2, 0, 5, 2}, RGB(200, 100, 50));
    }
    EXPECT_EQ(RowsTouched(image.get(), 8, 6), (std::set<LONG>{4, 5}));
    // Row 5, column 2 is the first filled pixel of the top line, at byte (5 * 8 + 2) * 4 = 168.
    // Its bytes run red, green, blue, and column 1 beside it must still be 0.
    const BYTE* px = Bytes(image.get()) + (5 * 8 + 2) * 4;
    EXPECT_EQ(px[0], 200);
    EXPECT_EQ(px[1], 100);
    EXPECT_EQ(px[2], 50);
    EXPECT_EQ(Bytes(image.get())[(5 * 8 + 1) * 4], 0);
}

TEST_F(ImageDCTest, CopyImageToDCRefusesAnotherSizeAndKeepsTheSurface)
{
    CKQImageDC dc(SIZE{6, 3});
    dc.FillSolidRect(RECT{0, 0, 6, 3}, RGB(9, 9, 9));
    // One column narrower and one wider than the surface: the size has to match exactly, and a
    // smaller image is not accepted as a partial copy.
    for (LONG width : {5, 7}) {
        auto other = PatternImage(width, 3);
        EXPECT_EQ(dc.CopyImageToDC(other.get()), E_UNEXPECTED) << width;
    }
    EXPECT_EQ(dc.CopyImageToDC(nullptr), E_INVALIDARG);
    auto target = MakeImage(MFIF_RGBA_RAW_32, 6, 3);
    ASSERT_EQ(dc.CopyDCToImage(target.get(), 0, 0, 0), S_OK);
    // The pattern images start with byte 3, so reading 9 shows that the refused copies left the
    // fill alone.
    EXPECT_EQ(Bytes(target.get())[0], 9);
}

TEST_F(ImageDCTest, CopyDCToImageChecksBoundsAndFormat)
{
    CKQImageDC dc(SIZE{4, 3});
    dc.FillSolidRect(RECT{0, 0, 4, 3}, RGB(255, 255, 255));
    auto image = MakeImage(MFIF_RGBA_RAW_32, 10, 8);
    std::memset(Bytes(image.get()), 0, 10 * 8 * 4);
    // A 4 x 3 surface fits a 10 x 8 image up to x = 6 and y = 5. Here 7 + 4 = 11 passes the right
    // edge, next 6 + 3 = 9 passes the last row, and then x is negative. Each is refused outright,
    // not clipped.
    EXPECT_EQ(dc.CopyDCToImage(image.get(), 7, 0, 0), E_UNEXPECTED);
    EXPECT_EQ(dc.CopyDCToImage(image.get(), 0, 6, 0), E_UNEXPECTED);
    EXPECT_EQ(dc.CopyDCToImage(image.get(), -1, 0, 0), E_UNEXPECTED);
    // With both parity flags set, each row is excluded by one of them, so the call succeeds and
    // writes nothing. The empty set below also covers the refused calls before it.
    EXPECT_EQ(dc.CopyDCToImage(image.get(), 6, 5, 0x300), S_OK);
    EXPECT_TRUE(RowsTouched(image.get(), 10, 8).empty());
    EXPECT_EQ(dc.CopyDCToImage(nullptr, 0, 0, 0), E_INVALIDARG);
    auto mono = MakeImage(MFIF_MONO_RAW_8, 10, 8);
    EXPECT_EQ(dc.CopyDCToImage(mono.get(), 0, 0, 0), E_UNEXPECTED);
    EXPECT_EQ(dc.CopyDCToImage(image.get(), 6, 5, 0), S_OK);
    EXPECT_EQ(RowsTouched(image.get(), 10, 8), (std::set<LONG>{5, 6, 7}));
}

TEST_F(ImageDCTest, RowParityFlagsChooseTheImageRowsWritten)
{
    struct Case {
        DWORD flags;
        LONG y;
        std::set<LONG> rows;
    };
    // Flag 0x100 keeps odd image rows and 0x200 even ones, counted in the image and not in the
    // context. Five rows from y = 10 cover 10 to 14, so 0x100 writes 11 and 13; from y = 11 they
    // cover 11 to 15 and it writes three.
    const Case cases[] = {
        {0x100, 10, {11, 13}}, {0x100, 11, {11, 13, 15}},     {0x200, 10, {10, 12, 14}},
        {0x200, 11, {12, 14}}, {0, 10, {10, 11, 12, 13, 14}},
    };
    CKQImageDC dc(SIZE{3, 5});
    dc.FillSolidRect(RECT{0, 0, 3, 5}, RGB(1, 1, 1));
    for (const Case& c : cases) {
        auto image = MakeImage(MFIF_RGBA_RAW_32, 3, 20);
        std::memset(Bytes(image.get()), 0, 3 * 20 * 4);
        EXPECT_EQ(dc.CopyDCToImage(image.get(), 0, c.y, c.flags), S_OK);
        EXPECT_EQ(RowsTouched(image.get(), 3, 20), c.rows) << c.flags << " at " << c.y;
    }
}

// 8-bit 4:2:2 in Cb Y Cr Y order at BT.601 video levels, black to begin with.
platform::ComPtr<IKQImage> BlackYcc(LONG w, LONG h)
{
    auto image = MakeImage(MFIF_CbYCrY_16, w, h);
    BYTE* p = Bytes(image.get());
    // Each step of four bytes is a pair of pixels sharing one Cb and one Cr, so w * h must be
    // even.
    for (LONG i = 0; i < w * h * 2; i += 4) {
        p[i] = 128;
        p[i + 1] = 16;
        p[i + 2] = 128;
        p[i + 3] = 16;
    }
    return image;
}

BYTE LumaAt(IKQImage* image, LONG w, LONG x, LONG row)
{
    // Two bytes to a pixel with luma second: for w = 8, x = 3 in row 1 is byte 16 + 6 + 1 = 23.
    return Bytes(image)[row * w * 2 + x * 2 + 1];
}

TEST_F(ImageDCTest, BlendWeighsWhiteByTheOpacityByte)
{
    CKQImageDC dc(SIZE{4, 2});
    dc.FillSolidRect(RECT{0, 0, 4, 2}, RGB(255, 255, 255));
    struct Case {
        double opacity;
        BYTE luma;
    };
    // 16 + 219 * a / 255 for the bytes 0, 128 and 255.
    for (const Case c : {Case{0.0, 16}, Case{0.5, 126}, Case{1.0, 235}}) {
        // Blending mixes with what is already there, so each opacity starts from a black image. At
        // 0.5 the byte is 128 and the luma 16 + 219 * 128 / 255, about 126.
        auto image = BlackYcc(8, 4);
        EXPECT_EQ(dc.BlendDCToImageYUV(image.get(), 2, 1, c.opacity, 0, nullptr), S_OK);
        EXPECT_EQ(LumaAt(image.get(), 8, 3, 1), c.luma) << c.opacity;
        // The blend covers columns 2 to 5 of rows 1 and 2. This pixel lies to its left and the
        // next one in the row before it, so both stay black.
        EXPECT_EQ(LumaAt(image.get(), 8, 1, 1), 16);
        EXPECT_EQ(LumaAt(image.get(), 8, 3, 0), 16);
    }
}

TEST_F(ImageDCTest, BlendAtAnOddColumnStartsOnThePair)
{
    CKQImageDC dc(SIZE{2, 1});
    dc.FillSolidRect(RECT{0, 0, 2, 1}, RGB(255, 255, 255));
    auto image = BlackYcc(8, 2);
    // Column 3 is the second half of a chroma pair, so the blend moves back to column 2. The two
    // context pixels land in 2 and 3, and column 4 stays black.
    EXPECT_EQ(dc.BlendDCToImageYUV(image.get(), 3, 0, 1.0, 0, nullptr), S_OK);
    EXPECT_EQ(LumaAt(image.get(), 8, 2, 0), 235);
    EXPECT_EQ(LumaAt(image.get(), 8, 3, 0), 235);
    EXPECT_EQ(LumaAt(image.get(), 8, 4, 0), 16);
}

TEST_F(ImageDCTest, BlendHonoursTheClipBox)
{
    // Each context row a different grey, so a shifted row would show.
    CKQImageDC dc(SIZE{4, 4});
    for (LONG r = 0; r < 4; ++r) {
        // Greys 40, 90, 140 and 190 for context rows 0 to 3.
        const BYTE g = static_cast<BYTE>(40 + 50 * r);
        // Context row r is drawing line 3 - r.
        dc.FillSolidRect(RECT{0, 3 - r, 4, 4 - r}, RGB(g, g, g));
    }
    // The temporary image lives until the end of this statement, and by then Snapshot has copied
    // its bytes.
    const auto before = Snapshot(BlackYcc(8, 8).get(), 8 * 8 * 2);

    auto outside = BlackYcc(8, 8);
    // The box holds rows 6 and 7 while the blend would cover 0 to 3. Nothing overlaps, which
    // counts as success with no pixel changed.
    const qbILBox far{0, 6, 8, 8};
    EXPECT_EQ(dc.BlendDCToImageYUV(outside.get(), 2, 0, 1.0, 0, &far), S_OK);
    EXPECT_EQ(Snapshot(outside.get(), 8 * 8 * 2), before);

    auto straddle = BlackYcc(8, 8);
    // Columns 2 to 5 are blended, and this box cuts off the left two, the next one the right two.
    // A cut through columns is refused and writes nothing, unlike a cut through rows.
    const qbILBox narrow{4, 0, 8, 8};
    EXPECT_EQ(dc.BlendDCToImageYUV(straddle.get(), 2, 0, 1.0, 0, &narrow), E_UNEXPECTED);
    const qbILBox left{0, 0, 4, 8};
    EXPECT_EQ(dc.BlendDCToImageYUV(straddle.get(), 2, 0, 1.0, 0, &left), E_UNEXPECTED);
    EXPECT_EQ(Snapshot(straddle.get(), 8 * 8 * 2), before);

    auto partial = BlackYcc(8, 8);
    const qbILBox rows{0, 3, 8, 5};
    EXPECT_EQ(dc.BlendDCToImageYUV(partial.get(), 2, 2, 1.0, 0, &rows), S_OK);
    // Image rows 3 and 4 from context rows 1 and 2; rows 2 and 5 untouched.
    EXPECT_EQ(LumaAt(partial.get(), 8, 2, 2), 16);
    EXPECT_EQ(LumaAt(partial.get(), 8, 2, 5), 16);
    EXPECT_GT(LumaAt(partial.get(), 8, 2, 4), LumaAt(partial.get(), 8, 2, 3));
    // Image row 3 shows context row 1, grey 90, so luma is about 93.3. A shift by one row would
    // give about 50 or 136, far beyond the tolerance of 1.
    EXPECT_NEAR(LumaAt(partial.get(), 8, 2, 3), 16 + 219.0 * 90 / 255, 1.0);

    auto rgba = MakeImage(MFIF_RGBA_RAW_32, 8, 8);
    EXPECT_EQ(dc.BlendDCToImageYUV(rgba.get(), 0, 0, 1.0, 0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(dc.BlendDCToImageYUV(nullptr, 0, 0, 1.0, 0, nullptr), E_INVALIDARG);
}

TEST_F(ImageDCTest, OpaqueTextStandsOnABoxOfTheBackgroundColour)
{
    CKQImageDC dc(SIZE{120, 40});
    dc.FillSolidRect(RECT{0, 0, 120, 40}, RGB(0, 0, 255));
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(20);
    font.setBold(true);
    dc.SelectFont(font);
    dc.SetTextColor(RGB(127, 127, 127));
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetBkMode(OPAQUE);
    const SIZE extent = dc.GetTextExtent(L"TC 01");
    ASSERT_GT(extent.cx, 0);
    RECT box{0, 0, 120, 40};
    EXPECT_EQ(dc.DrawText(L"TC 01", box, DT_LEFT | DT_TOP | DT_NOCLIP | DT_NOPREFIX), extent.cy);
    auto image = MakeImage(MFIF_RGBA_RAW_32, 120, 40);
    ASSERT_EQ(dc.CopyDCToImage(image.get(), 0, 0, 0), S_OK);
    const BYTE* p = Bytes(image.get());
    BYTE brightest = 0;
    // Inside the line's box (drawing line y is buffer row 39 - y): black or grey.
    for (LONG y = 0; y < extent.cy; ++y)
        for (LONG x = 0; x < extent.cx; ++x) {
            const BYTE* px = p + ((39 - y) * 120 + x) * 4;
            // The blue fill has red 0 and blue 255, so the two bytes differ wherever it shows
            // through. Black, grey and the blends between them keep red and blue equal.
            EXPECT_EQ(px[0], px[2]);
            brightest = std::max(brightest, px[0]);
        }
    // At least one glyph pixel reaches the full text colour and none is brighter.
    EXPECT_EQ(brightest, 127);
    // Beside the box the fill stays.
    EXPECT_EQ(p[((39 - 1) * 120 + extent.cx + 2) * 4 + 2], 255);
}

} // namespace
