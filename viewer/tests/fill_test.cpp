// Fills of each technology and box copies between images.
#include "test_surface.h"

#include <glaver/blits.h>

#include <kestral/pixel_format_ids.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The 32-bit pixels of a bitmap, top row first.
std::vector<BYTE> BitmapPixels(HDC dc, HBITMAP bitmap, LONG w, LONG h)
{
    // Only the header is filled in: 32-bit BI_RGB pixels carry no colour table.
    BITMAPINFO info{};
    // The negative height asks GetDIBits for rows from the top down; a positive one would put the
    // bottom row first and every row offset in the tests would be wrong.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // Rows of 32-bit pixels are already multiples of four bytes, so w * h * 4 holds the bitmap
    // without padding.
    std::vector<BYTE> pixels(static_cast<size_t>(w) * h * 4);
    // GetDIBits returns the number of rows copied, so anything but h means a failed or partial
    // read.
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), pixels.data(), &info, DIB_RGB_COLORS), h);
    return pixels;
}

TEST(Fill, GdiComesFirstAndPaintsTheRectangleAsGiven)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(4, 2, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    TestSurface surface(4, 2, {{0, 0}, {4, 2}});
    surface.GiveContext(dc);
    // Both a device context and direct bits are on offer, so the untouched 0x77 bytes at the end
    // prove which one the fill chose.
    surface.GiveDirect(24, 0x77); // never reached
    // Right and bottom are exclusive: this covers pixels 1 and 2 of the top row, bytes 4 to 11.
    const RECT rect{1, 0, 3, 1};
    vwSurfaceFillBox(&surface, RGB(0x12, 0x34, 0x56), &rect);
    auto pixels = BitmapPixels(dc, bitmap, 4, 2);
    // RGB() keeps red in its low byte while the bitmap stores blue first, so 0x12, 0x34, 0x56
    // reads back reversed. The fourth byte is left out of the comparison.
    EXPECT_EQ(std::vector<BYTE>(pixels.begin() + 4, pixels.begin() + 7), (std::vector<BYTE>{0x56, 0x34, 0x12}));
    EXPECT_EQ(std::vector<BYTE>(pixels.begin(), pixels.begin() + 3), (std::vector<BYTE>{0, 0, 0}));
    // Byte 20 is the blue of pixel (1, 1): 16 bytes for the first row and 4 for one pixel.
    EXPECT_EQ(pixels[4 * 4 + 4], 0); // second row untouched
    vwSurfaceFillBox(&surface, 0xFFFFFF, &rect);
    pixels = BitmapPixels(dc, bitmap, 4, 2);
    // Bytes 8 to 10 belong to pixel (2, 0), the last one inside the rectangle, so the full width
    // was painted.
    EXPECT_EQ(std::vector<BYTE>(pixels.begin() + 8, pixels.begin() + 11), (std::vector<BYTE>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(surface.m_bits, std::vector<BYTE>(surface.m_bits.size(), 0x77));
    EXPECT_EQ(surface.m_begins, surface.m_ends);
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(Fill, RegionFillsEachRectangleOnADeviceContextOnly)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(4, 2, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    TestSurface surface(4, 2, {{0, 0}, {4, 2}});
    surface.GiveContext(dc);
    // Two single pixels in opposite corners: their bounding box is the whole 4 x 2 surface, so a
    // fill of the bounds instead of the parts would fail the loop below.
    const CUIRgn region = CUIRgn(RECT{0, 0, 1, 1}) | CUIRgn(RECT{3, 1, 4, 2});
    vwSurfaceFillRgn(&surface, RGB(0x10, 0x20, 0x30), region);
    const auto pixels = BitmapPixels(dc, bitmap, 4, 2);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 4; ++x) {
            const bool inside = (x == 0 && y == 0) || (x == 3 && y == 1);
            // Four bytes a pixel, four pixels a row: pixel (3, 1) starts at (1 * 4 + 3) * 4 = 28.
            const BYTE* p = pixels.data() + (y * 4 + x) * 4;
            const std::vector<BYTE> want = inside ? std::vector<BYTE>{0x30, 0x20, 0x10} : std::vector<BYTE>(3, 0);
            EXPECT_EQ(std::vector<BYTE>(p, p + 3), want) << x << "," << y;
        }
    EXPECT_EQ(surface.m_begins, surface.m_ends);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    // A direct surface is not filled through a region; a null region opens nothing.
    TestSurface direct(4, 2, {{0, 0}, {4, 2}});
    direct.GiveDirect(24, 0x77);
    vwSurfaceFillRgn(&direct, 0, region);
    vwSurfaceFillRgn(&direct, 0, nullptr);
    EXPECT_EQ(direct.m_bits, std::vector<BYTE>(direct.m_bits.size(), 0x77));
    // Neither call opened a bracket, so there is none to close.
    EXPECT_EQ(direct.m_begins, 0);
}

TEST(Fill, ImageSurfaceTakesTheColourEverywhere)
{
    platform::ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 4, 2, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    TestSurface surface(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_IMAGE);
    surface.GiveImage(image.get());
    surface.GiveDirect(24, 0x77);
    // One pixel only, yet the loop below expects all eight to change: on an image surface the
    // rectangle does not limit the fill.
    const RECT corner{0, 0, 1, 1};
    vwSurfaceFillBox(&surface, RGB(0xFF, 0x00, 0x80), &corner);
    void* raw = nullptr;
    image->GetPixels(&raw);
    const auto* p = static_cast<const BYTE*>(raw);
    // The image keeps red first, unlike the bitmap above, and the fill sets alpha to 0xFF although
    // the colour passed in has none.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ((std::vector<BYTE>(p + i * 4, p + i * 4 + 4)), (std::vector<BYTE>{0xFF, 0x00, 0x80, 0xFF})) << i;
    EXPECT_EQ(surface.m_bits, std::vector<BYTE>(surface.m_bits.size(), 0x77));
}

TEST(Fill, DirectSurfaceFillsOnlyTheUpdateRegionInsideTheRectangle)
{
    struct Case {
        LONG depth;
        std::vector<BYTE> pixel;
    };
    // Pure red in each depth, lowest byte first. 24 and 32 bits store blue, green, red, with a
    // zero fourth byte in 32. 16 bits is 5-6-5, so red is 0xF800; 15 bits is 5-5-5, so red is
    // 0x7C00.
    const Case cases[] = {
        {24, {0x00, 0x00, 0xFF}}, {16, {0x00, 0xF8}}, {15, {0x00, 0x7C}}, {32, {0x00, 0x00, 0xFF, 0x00}}};
    for (const Case& c : cases) {
        TestSurface surface(4, 2, {{0, 0}, {4, 2}});
        // The update region covers x 1 to 2 in row 0 and the rectangle covers x 0 to 2 in both
        // rows, so only pixels (1, 0) and (2, 0) lie in both.
        surface.m_region = {{{1, 0}, {3, 1}}};
        surface.GiveDirect(c.depth, 0x77);
        const RECT rect{0, 0, 3, 2};
        vwSurfaceFillBox(&surface, RGB(0xFF, 0, 0), &rect);
        const size_t bpp = c.pixel.size();
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 4; ++x) {
                // Rows are stepped by the surface's own scanline length, which need not equal 4 *
                // bpp.
                const BYTE* got = surface.m_bits.data() + y * surface.m_scanline + x * bpp;
                const bool inside = y == 0 && x >= 1 && x < 3;
                ASSERT_EQ(std::vector<BYTE>(got, got + bpp), inside ? c.pixel : std::vector<BYTE>(bpp, 0x77))
                    << c.depth << " at " << x << "," << y;
            }
    }
    // No bracket opens: nothing is drawn.
    TestSurface refusing(4, 2, {{0, 0}, {4, 2}});
    vwSurfaceFill(&refusing, 0);
    // Given no context, image or direct bits, the surface refuses three attempts in turn, and no
    // end follows a refused begin.
    EXPECT_EQ(refusing.m_refused, 3);
    EXPECT_EQ(refusing.m_ends, 0);
    EXPECT_EQ(vwIsVideoHalSurface(nullptr), FALSE);
    EXPECT_EQ(vwGetHWSurfaceTypes(nullptr), 0);
    TestSurface video(4, 2, {{0, 0}, {4, 2}}, VW_SURFACE_VIDEO);
    EXPECT_EQ(vwIsVideoHalSurface(&video), 1);
    EXPECT_EQ(vwGetHWSurfaceTypes(&video), VW_SURFACE_VIDEO);
}

// Makes an image with every byte set to fill. Its resolution is pixels over user size, w / userW
// by h / userH, which is what the box copy compares.
platform::ComPtr<IKQImage> Image(LONG w, LONG h, double userW, double userH, BYTE fill)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* raw = nullptr;
    image->GetPixels(&raw);
    std::memset(raw, fill, static_cast<size_t>(w) * h * 4);
    image->SetAspect(userW, userH);
    return image;
}

TEST(BoxCopy, CopiesBetweenImagesOfOneResolutionOnly)
{
    auto a = Image(4, 4, 4, 4, 0xAB);
    auto b = Image(4, 4, 4, 4, 0x00);
    const tagVWPOINT2D posA{0, 0}, posB{2, 1};
    const tagVWSIZE2D size{1, 2};
    // One unit is one pixel here, so the 1 x 2 box at (0, 0) lands on column 2, rows 1 and 2.
    vwImageBoxCopy(a.get(), &posA, &size, b.get(), &posB);
    void* raw = nullptr;
    b->GetPixels(&raw);
    const auto* p = static_cast<const BYTE*>(raw);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 4; ++x) {
            const bool copied = x == 2 && (y == 1 || y == 2);
            ASSERT_EQ(p[(y * 4 + x) * 4], copied ? 0xAB : 0x00) << x << "," << y;
        }

    // Two dots per unit against one: refused.
    auto fine = Image(8, 8, 4, 4, 0xCD);
    auto coarse = Image(4, 4, 4, 4, 0x00);
    vwImageBoxCopy(fine.get(), &posA, &size, coarse.get(), &posB);
    coarse->GetPixels(&raw);
    p = static_cast<const BYTE*>(raw);
    // 4 x 4 pixels of four bytes make 64 bytes; a refused copy leaves each one at zero.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0) << i;
}

} // namespace
