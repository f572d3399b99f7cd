// Drawing between device contexts: raster operations, clip boxes, stretching,
// masks, bitmaps of other depths and icons.

#include <platform/gdi.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A bitmap of 32-bit pixels (rows from the top) selected into its own context.
struct Surface {
    // The context is made to hold the bitmap for the whole life of the surface, and the object it
    // held before is kept so that the destructor can put it back. The pixel vector ends with the
    // constructor, so the bitmap must own its pixels by then.
    Surface(LONG w, LONG h, DWORD fill) : width(w), height(h)
    {
        std::vector<DWORD> pixels(static_cast<size_t>(w * h), fill);
        bitmap = CreateBitmap(w, h, 1, 32, pixels.data());
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
    }
    ~Surface()
    {
        // The order matters: a bitmap still selected into a context cannot be deleted, so the
        // earlier object goes back first.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    DWORD At(LONG x, LONG y)
    {
        BITMAPINFO info{};
        // The negative height asks for rows from the top, so y * width + x finds a pixel without
        // flipping, and 32-bit rows need no padding.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<DWORD> pixels(static_cast<size_t>(width * height));
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // has a result.
        EXPECT_EQ(GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS), height);
        return pixels[static_cast<size_t>(y * width + x)];
    }
    LONG width;
    LONG height;
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ previous;
};

TEST(GdiDrawing, RasterOperationsCombineSourceAndTargetWithinTheClipBox)
{
    Surface target(8, 8, 0x00F0F0F0);
    Surface source(4, 4, 0x000F0FFF);
    // Worked per byte with target F0F0F0 and source 0F0FFF: AND gives 0000F0, OR gives FFFFFF and
    // XOR gives FFFF0F. WHITENESS sets the top byte too.
    struct Case {
        DWORD rop;
        DWORD expected;
    } cases[] = {
        {SRCCOPY, 0x000F0FFF},   {SRCAND, 0x000000F0}, {SRCPAINT, 0x00FFFFFF},
        {SRCINVERT, 0x00FFFF0F}, {BLACKNESS, 0},       {WHITENESS, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // A fresh target for each case, since AND, OR and XOR read what is already there.
        Surface t(2, 2, 0x00F0F0F0);
        ASSERT_TRUE(BitBlt(t.dc, 0, 0, 2, 2, source.dc, 0, 0, c.rop));
        EXPECT_EQ(t.At(1, 1), c.expected) << std::hex << c.rop;
    }
    EXPECT_FALSE(BitBlt(target.dc, 0, 0, 2, 2, source.dc, 0, 0, 0x00BB0226)); // not drawn here
    EXPECT_EQ(target.At(0, 0), 0x00F0F0F0u);

    RECT box{};
    EXPECT_EQ(GetClipBox(target.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 8);
    // Right and bottom are exclusive: columns 2 and 3 and rows 2 to 7 stay open.
    EXPECT_EQ(IntersectClipRect(target.dc, 2, 2, 4, 8), SIMPLEREGION);
    // Asking for 8 x 8 from a 4 x 4 source succeeds and draws only where clip and source overlap,
    // columns 2 and 3 of rows 2 and 3.
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, 8, 8, source.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(target.At(1, 2), 0x00F0F0F0u); // left of the clip
    EXPECT_EQ(target.At(3, 3), 0x000F0FFFu);
    EXPECT_EQ(target.At(3, 5), 0x00F0F0F0u); // past the source
    // Intersecting can only shrink the clip, and 5 to 6 does not meet 2 to 4, so nothing is left.
    EXPECT_EQ(IntersectClipRect(target.dc, 5, 5, 6, 6), NULLREGION);
    EXPECT_EQ(GetClipBox(nullptr, &box), RGN_ERROR);
}

TEST(GdiDrawing, StretchAndMaskPickTheirSourcePixels)
{
    Surface source(2, 1, 0);
    Surface white(1, 1, 0x00FFFFFF);
    ASSERT_TRUE(BitBlt(source.dc, 1, 0, 1, 1, white.dc, 0, 0, SRCCOPY)); // black, white
    Surface target(4, 2, 0x00123456);
    // The call returns the mode it replaces, here the one a new context starts with.
    EXPECT_EQ(SetStretchBltMode(target.dc, COLORONCOLOR), BLACKONWHITE);
    // Each source pixel covers two target columns in both rows: 0 and 1 turn black, 2 and 3 white.
    ASSERT_TRUE(StretchBlt(target.dc, 0, 0, 4, 2, source.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(target.At(1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(target.At(2, 0) & 0xFFFFFF, 0xFFFFFFu);

    // The mask (black, white) lets the source through only at its white pixel.
    Surface red(2, 1, 0x00FF0000);
    Surface masked(2, 1, 0x00123456);
    // The first operation applies where the mask is white, the second, which keeps the target,
    // where it is black.
    ASSERT_TRUE(MaskBlt(masked.dc, 0, 0, 2, 1, red.dc, 0, 0, source.bitmap, 0, 0, MAKEROP4(SRCCOPY, KQ_DSTCOPY)));
    EXPECT_EQ(masked.At(0, 0), 0x00123456u);
    EXPECT_EQ(masked.At(1, 0), 0x00FF0000u);
}

TEST(GdiDrawing, BitmapsReportTheirDepthAndIconsKeepCopies)
{
    const HBITMAP eight = CreateBitmap(3, 3, 1, 8, nullptr);
    BITMAP record{};
    ASSERT_EQ(GetObjectW(eight, sizeof record, &record), static_cast<int>(sizeof record));
    EXPECT_EQ(record.bmBitsPixel, 8);
    EXPECT_EQ(CreateBitmap(3, 3, 1, 7, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(3, 3, 2, 8, nullptr), nullptr);

    const DWORD white = 0x00FFFFFF;
    const HBITMAP mask = CreateBitmap(1, 1, 1, 32, &white);
    ICONINFO parts{TRUE, 0, 0, mask, eight};
    const HICON icon = CreateIconIndirect(&parts);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(DeleteObject(mask));
    EXPECT_TRUE(DeleteObject(eight));
    ICONINFO copy{};
    ASSERT_TRUE(GetIconInfo(icon, &copy));
    ASSERT_EQ(GetObjectW(copy.hbmColor, sizeof record, &record), static_cast<int>(sizeof record));
    EXPECT_EQ(record.bmWidth, 3);
    // GetIconInfo hands out bitmaps that belong to the caller, who must delete them apart from the
    // icon.
    EXPECT_TRUE(DeleteObject(copy.hbmMask));
    EXPECT_TRUE(DeleteObject(copy.hbmColor));
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(GetIconInfo(icon, &copy));
    parts.hbmMask = mask; // deleted: refused
    EXPECT_EQ(CreateIconIndirect(&parts), nullptr);
}

} // namespace
