// The scroll-bar look: its 27 images from the current look, the mapping of
// bars, parts and states to them, and the default custom drawing.
#include "toolbar_test_support.h"

#include <ctrl/scroll_bars.h>
#include <ctrl/scrollbar_theme.h>
#include <wickel/windows.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace scrollbar_theme_test {

using toolbar_test::FakeLookManager;
using toolbar_test::PixelAt;

// The index of a name is its image row. The four vertical rows follow the horizontal ones in the
// same order, so a vertical part lies 4 rows below its horizontal twin.
const wchar_t* const kRows[9] = {L"HorzLeft", L"HorzRight", L"HorzThumb", L"HorzBack", L"VertUp",
                                 L"VertDown", L"VertThumb", L"VertBack",  L"Gripper"};
// A row name and a column name joined make the bitmap's key, such as HorzThumbHoverDown for row 2,
// column 2.
const wchar_t* const kColumns[3] = {L"NormalUp", L"HoverUp", L"HoverDown"};

// The colour of image row x 3 + column: distinct for each.
COLORREF ImageColour(int row, int column)
{
    // The highest values, 165 for row 8 and 130 for column 2, fit in a byte. The fixed blue of 99
    // keeps each colour apart from black, which the tests read as nothing drawn. Row 2, column 2
    // gives RGB(45, 130, 99).
    return RGB(static_cast<BYTE>(20 * row + 5), static_cast<BYTE>(60 * column + 10), 99);
}

// Puts a made-up look with one plain colour per image in place of the real one, so a single pixel
// tells which image was drawn.
class ScrollBarTheme : public toolbar_test::ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        looks = new FakeLookManager();
        FakeLookManager::Look look;
        look.name = L"Steel";
        for (int row = 0; row < 9; ++row)
            for (int column = 0; column < 3; ++column)
                look.bitmaps[{L"Scrollbars", std::wstring(kRows[row]) + kColumns[column]}] = ImageColour(row, column);
        // The stretched part of the 8 x 8 thumb images.
        look.ints[{L"Scrollbars", L"HorzThumbBitmapExpandRect", L"left"}] = 2;
        // Only the horizontal thumb gets a rectangle; the others are left out so that a test can
        // see what a missing one gives.
        look.ints[{L"Scrollbars", L"HorzThumbBitmapExpandRect", L"top"}] = 1;
        look.ints[{L"Scrollbars", L"HorzThumbBitmapExpandRect", L"right"}] = 6;
        look.ints[{L"Scrollbars", L"HorzThumbBitmapExpandRect", L"bottom"}] = 5;
        looks->looks.push_back(look);
        looks->defaultLook = L"Steel";
        ASSERT_EQ(KQSetGenericObject(CLSID_KQLookMgr, FALSE, static_cast<IKQGeneric*>(looks)), S_OK);
        // The shared theme outlives a single test. Dropping it after the look manager is
        // registered makes the next use load from this look.
        ReleaseSharedScrollBarTheme();
    }
    void TearDown() override
    {
        // Dropped before the base class is torn down, so no theme with this test's images reaches
        // the next one.
        ReleaseSharedScrollBarTheme();
        ToolbarTest::TearDown();
    }
    // The colour a default drawing of the part leaves in a 16 x 16 picture, and its answer.
    COLORREF DrawPart(int bar, UINT part, UINT state, LRESULT* answer = nullptr)
    {
        QImage target(16, 16, QImage::Format_RGB32);
        // A new QImage has undefined pixels; the black fill makes an untouched picture
        // recognisable.
        target.fill(Qt::black);
        QPainter painter(&target);
        NMKQSCROLLCUSTOMDRAW record{KQSCROLL_CDDS_ITEMPREPAINT, &painter, RECT{0, 0, 16, 16}, bar, part, state};
        const LRESULT result = KQScroll_DefaultCustomDraw(5, &record);
        // The painter has to finish before the picture is read.
        painter.end();
        if (answer)
            *answer = result;
        return PixelAt(target, 8, 8);
    }
};

TEST_F(ScrollBarTheme, LoadsTheTwentySevenImagesAndExpandRectangles)
{
    CKQScrollBarTheme* theme = GetSharedScrollBarTheme();
    ASSERT_NE(theme, nullptr);
    EXPECT_TRUE(theme->IsLoaded());
    for (int i = 0; i < CKQScrollBarTheme::Images; ++i)
        EXPECT_NE(theme->GetBitmap(i), nullptr) << i;
    // Index 1 is the horizontal thumb's rectangle and matches the four numbers of the look. Index
    // 0 has none in the look and reads 0.
    EXPECT_EQ(theme->GetExpandRect(1).left, 2);
    EXPECT_EQ(theme->GetExpandRect(1).top, 1);
    EXPECT_EQ(theme->GetExpandRect(1).right, 6);
    EXPECT_EQ(theme->GetExpandRect(1).bottom, 5);
    EXPECT_EQ(theme->GetExpandRect(0).left, 0);
}

TEST_F(ScrollBarTheme, PartsAndStatesPickTheirImages)
{
    struct Case {
        int bar;
        UINT part;
        UINT state;
        int row;
        int column;
    };
    // Pressed wins over hot, and the disabled state 0x20 uses the normal image. Parts 2 and 3
    // share the page area's row. The corner stays in column 0 even when hot.
    const Case cases[] = {
        {0, 0, 0, 0, 0},                                             // left arrow
        {0, 1, KQSCROLL_STATE_HOT, 1, 1},                            // right arrow, hot
        {0, 5, KQSCROLL_STATE_PRESSED | KQSCROLL_STATE_HOT, 2, 2},   // pressed and hot thumb
        {0, 2, 0, 3, 0},                                             // page area
        {1, 0, 0x20, 4, 0},                                          // disabled up arrow
        {1, 1, 0, 5, 0},                                             // down arrow
        {1, 5, KQSCROLL_STATE_PRESSED, 6, 2},                        // vertical thumb pressed
        {1, 3, KQSCROLL_STATE_HOT, 7, 1},                            // vertical page area, hot
        {3, 32, KQSCROLL_STATE_HOT, 8, 0},                           // the corner box
    };
    for (const Case& c : cases) {
        LRESULT answer = 0;
        EXPECT_EQ(DrawPart(c.bar, c.part, c.state, &answer), ImageColour(c.row, c.column)) << c.bar << "/" << c.part;
        EXPECT_EQ(answer, 4);
    }
}

TEST_F(ScrollBarTheme, OtherBarsDrawNothing)
{
    // Starts at 9 so that the 0 below can only have come from the call.
    LRESULT answer = 9;
    EXPECT_EQ(DrawPart(2, 0, 0, &answer), RGB(0, 0, 0));
    EXPECT_EQ(answer, 0);
}

TEST_F(ScrollBarTheme, PrepaintAsksForEveryPartAndANullRecordIsRefused)
{
    // The painter may be null at this stage, since nothing is drawn yet.
    NMKQSCROLLCUSTOMDRAW record{KQSCROLL_CDDS_PREPAINT, nullptr, RECT{}, 0, 0, 0};
    EXPECT_EQ(KQScroll_DefaultCustomDraw(0, &record), 4);
    EXPECT_EQ(KQScroll_DefaultCustomDraw(0, nullptr), -1);
}

TEST_F(ScrollBarTheme, DrawRefusesBadArguments)
{
    CKQScrollBarTheme* theme = GetSharedScrollBarTheme();
    QImage target(4, 4, QImage::Format_RGB32);
    QPainter painter(&target);
    EXPECT_EQ(theme->Draw(nullptr, RECT{0, 0, 4, 4}, KQSCROLLBAR_HORZLEFT, KQSCROLLBARSTATE_NORMALUP), E_INVALIDARG);
    // Nine item types and three states exist, so 9 and 3 are the first values past the end of
    // each.
    EXPECT_EQ(theme->Draw(&painter, RECT{0, 0, 4, 4}, static_cast<KQScrollBarItemType>(9), KQSCROLLBARSTATE_NORMALUP),
              E_INVALIDARG);
    EXPECT_EQ(theme->Draw(&painter, RECT{0, 0, 4, 4}, KQSCROLLBAR_GRIPPER, static_cast<KQScrollBarItemState>(3)),
              E_INVALIDARG);
    EXPECT_EQ(theme->Draw(&painter, RECT{0, 0, 4, 4}, KQSCROLLBAR_GRIPPER, KQSCROLLBARSTATE_HOVERDOWN), S_OK);
}

TEST_F(ScrollBarTheme, FollowsTheCurrentLookOnlyByItsExactName)
{
    // Fetching the theme loads its images, so the change to the look on the next line does not
    // show until a reload.
    CKQScrollBarTheme* theme = GetSharedScrollBarTheme();
    looks->looks[0].bitmaps[{L"Scrollbars", L"GripperNormalUp"}] = RGB(1, 2, 3);
    // The name differs only in its capitals. It is refused, and the old colour below proves that
    // nothing was reloaded.
    EXPECT_EQ(theme->PropertyChanged(L"lookmanagercurrenttheme", 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(DrawPart(3, 32, 0), ImageColour(8, 0));
    EXPECT_EQ(theme->Notify(L"LookManagerCurrentTheme", 0, nullptr), S_OK);
    EXPECT_EQ(DrawPart(3, 32, 0), RGB(1, 2, 3));
}

TEST_F(ScrollBarTheme, AMissingBitmapDrawsNothingAndTheRestStillDraws)
{
    looks->looks[0].bitmaps.erase({L"Scrollbars", L"HorzLeftNormalUp"});
    // Makes the next drawing load again, this time without the erased bitmap.
    ReleaseSharedScrollBarTheme();
    // The missing image leaves the background black, and its neighbour in the next row is not
    // affected.
    EXPECT_EQ(DrawPart(0, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(DrawPart(0, 1, 0), ImageColour(1, 0));
}

} // namespace scrollbar_theme_test

namespace scrollbar_theme_test {

// A window's own bars, left to the default drawing, come from the look.
TEST_F(ScrollBarTheme, AWindowsOwnBarsAreDrawnFromTheLook)
{
    QWidget widget;
    widget.resize(200, 100);
    // This window gets no procedure of its own, so no one answers the paint notifications and the
    // default drawing takes over.
    const HWND window = KQCtlWindowFromWidget(&widget);
    KQCtlSetWindowStyle(window, KQ_WS_HSCROLL | KQ_WS_VSCROLL);
    ASSERT_TRUE(KQScroll_Initialize(window));
    ASSERT_TRUE(KQScroll_SetSize(window, KQSB_BOTH, 10, 10));
    KQSCROLLINFO info{sizeof(KQSCROLLINFO), KQSIF_RANGE | KQSIF_PAGE | KQSIF_POS, 0, 99, 10, 0, 0};
    KQScroll_SetScrollInfo(window, KQSB_HORZ, &info, TRUE);
    KQScroll_SetScrollInfo(window, KQSB_VERT, &info, TRUE);
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // FALSE does not mean that nothing was painted: the pixels below come from these three calls.
    EXPECT_FALSE(KQScroll_PaintBar(window, KQSB_HORZ, painter));
    EXPECT_FALSE(KQScroll_PaintBar(window, KQSB_VERT, painter));
    EXPECT_FALSE(KQScroll_PaintBar(window, KQSB_CORNER, painter));
    painter.end();
    EXPECT_EQ(PixelAt(image, 2, 92), ImageColour(0, 0));   // left arrow
    EXPECT_EQ(PixelAt(image, 12, 92), ImageColour(2, 0));  // thumb (10 … 27)
    EXPECT_EQ(PixelAt(image, 30, 92), ImageColour(3, 0));  // page area
    EXPECT_EQ(PixelAt(image, 182, 92), ImageColour(1, 0)); // right arrow
    EXPECT_EQ(PixelAt(image, 192, 2), ImageColour(4, 0));  // up arrow
    // The vertical bar is 90 long, which leaves a track of 70 and a thumb of MulDiv(10, 70, 100) =
    // 7, from y = 10 to 16.
    EXPECT_EQ(PixelAt(image, 192, 12), ImageColour(6, 0)); // vertical thumb
    EXPECT_EQ(PixelAt(image, 192, 92), ImageColour(8, 0)); // the corner's gripper
}

} // namespace scrollbar_theme_test
