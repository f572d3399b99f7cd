// The bitmap stand-in: rows in and out in both line orders, selection rules
// and the handle checks that keep stale handles from touching freed memory.

#include <platform/gdi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

BITMAPINFO Describe(LONG width, LONG height, WORD bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A 3 x 2 picture whose every byte says where it is: row r (from the top), column c, byte b.
BYTE Marker(int r, int c, int b)
{
    return static_cast<BYTE>(r * 64 + c * 8 + b);
}

TEST(Gdi, RowsKeepTheirPlaceThroughBothLineOrdersAndDepths)
{
    // Stored bottom-up in 24-bit rows padded to 12 bytes.
    std::vector<BYTE> bottomUp(12 * 2, 0xEE);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 3; ++b)
                bottomUp[(1 - r) * 12 + c * 3 + b] = Marker(r, c, b);
    const BITMAPINFO in = Describe(3, 2, 24);
    const HBITMAP bitmap = CreateDIBitmap(nullptr, &in.bmiHeader, CBM_INIT, bottomUp.data(), &in, DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);

    BITMAP record{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof record, &record), static_cast<int>(sizeof record));
    EXPECT_EQ(record.bmWidth, 3);
    EXPECT_EQ(record.bmHeight, 2);
    EXPECT_EQ(record.bmBitsPixel, 32);
    EXPECT_EQ(GetObjectW(bitmap, sizeof record - 1, &record), 0);

    const HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // Read back top-down at 32 bits: the fourth byte of 24-bit rows is 0.
    BITMAPINFO out = Describe(3, -2, 32);
    std::vector<BYTE> topDown(3 * 4 * 2, 0xAA);
    ASSERT_EQ(GetDIBits(dc, bitmap, 0, 2, topDown.data(), &out, DIB_RGB_COLORS), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(topDown[r * 12 + c * 4 + b], Marker(r, c, b)) << r << c << b;
            EXPECT_EQ(topDown[r * 12 + c * 4 + 3], 0);
        }
    // Scan line 1 of a bottom-up description is the top row; asking past the end copies what is there.
    BITMAPINFO up = Describe(3, 2, 32);
    std::vector<BYTE> one(12);
    ASSERT_EQ(GetDIBits(dc, bitmap, 1, 5, one.data(), &up, DIB_RGB_COLORS), 1);
    EXPECT_EQ(one[0], Marker(0, 0, 0));
    EXPECT_EQ(GetDIBits(dc, bitmap, 2, 1, one.data(), &up, DIB_RGB_COLORS), 0);
    // A description of another width is refused.
    BITMAPINFO wrong = Describe(4, 2, 32);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, 2, topDown.data(), &wrong, DIB_RGB_COLORS), 0);

    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(Gdi, ASelectedBitmapStaysUntilDeselectedAndStaleHandlesFail)
{
    const BITMAPINFO info = Describe(2, 2, 32);
    const HBITMAP bitmap = CreateDIBitmap(nullptr, &info.bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(CreateDCW(L"PRINTER", nullptr, nullptr, nullptr), nullptr);
    const HDC screen = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    ASSERT_NE(dc, nullptr);
    const HGDIOBJ stock = SelectObject(dc, bitmap);
    ASSERT_NE(stock, nullptr);
    EXPECT_FALSE(DeleteObject(stock));                // stock objects are never freed
    EXPECT_EQ(SelectObject(screen, bitmap), nullptr); // one context at a time
    EXPECT_FALSE(DeleteObject(bitmap));               // still selected
    EXPECT_EQ(SelectObject(dc, stock), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    // Stale handles.
    BITMAP record{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof record, &record), 0);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(dc, bitmap), nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_TRUE(DeleteDC(screen));

    // An empty bitmap exists and says so; an oversized one is refused.
    const BITMAPINFO empty = Describe(0, 0, 32);
    const HBITMAP nothing = CreateDIBitmap(nullptr, &empty.bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
    ASSERT_NE(nothing, nullptr);
    ASSERT_EQ(GetObjectW(nothing, sizeof record, &record), static_cast<int>(sizeof record));
    EXPECT_EQ(record.bmWidth, 0);
    EXPECT_TRUE(DeleteObject(nothing));
    const BITMAPINFO huge = Describe(70000, 70000, 32);
    EXPECT_EQ(CreateDIBitmap(nullptr, &huge.bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
}

TEST(Gdi, GlobalBlocksCountLocksAndRefuseStaleHandles)
{
    const HGLOBAL block = GlobalAlloc(GHND, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 16u);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(GlobalLock(block), bytes);
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block);
}

} // namespace
