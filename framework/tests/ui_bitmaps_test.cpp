/*
 * Checks the shared bitmap manager and the absolute tiling routine with small bitmaps built in
 * memory. The fixture registers a red 16 x 16 bitmap as resource 100 and a green 4 x 2 one as 101
 * before each test, and unregisters them afterwards. The first test follows the manager's
 * reference counting through its global instance pointer, the second tiles into a memory DC and
 * reads single pixels back.
 */
#include <pendra/ui_bitmaps.h>

#include <platform/resource.h>

#include "packed_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pendra_test::PackedBitmap;

// The address of a static serves as the module handle: it is non-null and the same on every call,
// so registering, looking up and unregistering all name one module.
HINSTANCE TestModule()
{
    static int token;
    return reinterpret_cast<HINSTANCE>(&token);
}

class UIBitmaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto red = PackedBitmap(16, 16, 0, 0, 0xFF);
        const auto green = PackedBitmap(4, 2, 0, 0xFF, 0);
        platform::RegisterBitmapResource(TestModule(), 100, red.data(), red.size());
        platform::RegisterBitmapResource(TestModule(), 101, green.data(), green.size());
    }
    void TearDown() override { platform::UnregisterBitmapResources(TestModule()); }
};

TEST_F(UIBitmaps, ManagerSharesABitmapUntilItsLastUserReleasesIt)
{
    HBITMAP first = UIBitmapManagerGetBitmap(TestModule(), 100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(UIBitmapManagerGetBitmap(TestModule(), 100), first);
    EXPECT_NE(CUIBitmapManager::m_puiBitmapManager, nullptr);
    UIBitmapManagerReleaseBitmap(first);
    EXPECT_EQ(UIGetBitmapSize(first).cx, 16); // still alive
    UIBitmapManagerReleaseBitmap(first);
    // This release pairs with the second get above. With no bitmap left in use, the manager itself
    // is gone too.
    EXPECT_EQ(CUIBitmapManager::m_puiBitmapManager, nullptr);
    EXPECT_FALSE(DeleteObject(first)); // already deleted

    EXPECT_EQ(UIBitmapManagerGetBitmaps(TestModule(), 100, 3, nullptr), E_INVALIDARG);
    EXPECT_EQ(UIBitmapManagerGetBitmaps(TestModule(), 100, 0, nullptr), S_OK);
    HBITMAP three[3];
    UIBitmapManagerInitBitmaps(3, three);
    // The three ids run on from the first, 100, 101 and 102. A missing resource leaves its slot
    // null and does not fail the call.
    ASSERT_EQ(UIBitmapManagerGetBitmaps(TestModule(), 100, 3, three), S_OK);
    EXPECT_NE(three[0], nullptr);
    EXPECT_EQ(UIGetBitmapSize(three[1]).cx, 4);
    EXPECT_EQ(three[2], nullptr); // no such resource
    UIBitmapManagerReleaseBitmaps(3, three);
    EXPECT_EQ(three[0], nullptr);
    EXPECT_EQ(CUIBitmapManager::m_puiBitmapManager, nullptr);
}

TEST_F(UIBitmaps, AbsoluteTilesStartAtTheDestinationShiftedByTheTile)
{
    HBITMAP pattern = CreateBitmap(16, 16, 1, 32, nullptr);
    // One marked pixel at the tile's top-left corner.
    std::vector<BYTE> px(16 * 16 * 4, 0);
    px[0] = px[1] = px[2] = 0xFF;
    DeleteObject(pattern);
    pattern = CreateBitmap(16, 16, 1, 32, px.data());
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateBitmap(48, 48, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    // Captures target by reference, so it reads whichever bitmap target names at the time of the
    // call. The negative height asks for top-down rows, which puts pixel (x, y) at byte (y * 48 +
    // x) * 4.
    auto marked = [&](LONG x, LONG y) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 48, -48, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<BYTE> all(48 * 48 * 4);
        GetDIBits(dc, target, 0, 48, all.data(), &info, DIB_RGB_COLORS);
        return all[(y * 48 + x) * 4] == 0xFF;
    };
    EXPECT_TRUE(UITileBitmapToRectAbsolute(dc, pattern, RECT{0, 0, 16, 16}, RECT{5, 5, 40, 40}, SRCCOPY));
    EXPECT_TRUE(marked(5, 5));
    // Tiles repeat every 16 pixels from 5, so marks fall on 5, 21 and 37 in both directions.
    EXPECT_TRUE(marked(21, 37));
    EXPECT_FALSE(marked(6, 5));
    // With the tile at x 4 the columns start at 5 - 4 = 1: the marks sit at 17 and 33.
    HBITMAP cleared = CreateBitmap(48, 48, 1, 32, nullptr);
    // The new bitmap is selected first, because a bitmap must not be deleted while a DC still has
    // it selected.
    SelectObject(dc, cleared);
    DeleteObject(target);
    target = cleared;
    EXPECT_TRUE(UITileBitmapToRectAbsolute(dc, pattern, RECT{4, 0, 20, 16}, RECT{5, 5, 40, 40}, SRCCOPY));
    EXPECT_TRUE(marked(17, 5));
    EXPECT_FALSE(marked(5, 5));
    EXPECT_FALSE(UITileBitmapToRectAbsolute(nullptr, pattern, RECT{0, 0, 16, 16}, RECT{5, 5, 40, 40}, SRCCOPY));
    // A tile of zero width counts as success, unlike the null DC above.
    EXPECT_TRUE(UITileBitmapToRectAbsolute(dc, pattern, RECT{0, 0, 0, 16}, RECT{5, 5, 40, 40}, SRCCOPY));
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteObject(pattern);
    DeleteDC(dc);
}

} // namespace
