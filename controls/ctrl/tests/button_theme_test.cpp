// The size model of toolbar buttons and the button themes: state images,
// caption layout and the shared themes that follow the current look.
#include "toolbar_test_support.h"

#include <ctrl/button_theme.h>
#include <ctrl/toolbar_button.h>

#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

namespace button_theme_test {

using toolbar_test::Pair;
using toolbar_test::PixelAt;
using toolbar_test::StateColour;
using toolbar_test::ToolbarTest;

// ---- Sizes ------------------------------------------------------------------------------

class ButtonSizes : public ToolbarTest {};

TEST_F(ButtonSizes, EachSizeClassHasItsUnitCellAndLimits)
{
    CKQToolbarButton button;
    struct Case {
        KQCOMMANDTOOLBAR_BUTTONSIZE size;
        SIZE unit;
        CKQButtonSize minimum;
        CKQButtonSize maximum;
        CKQButtonSize fallback;
    };
    const Case cases[] = {
        {KQCOMMANDTOOLBAR_BUTTONSIZE_THIN,
         {22, 22},
         CKQToolbarButton::KQBUTTON_SMALL_MINBUTTONSIZE,
         CKQToolbarButton::KQBUTTON_SMALL_MAXBUTTONSIZE,
         CKQToolbarButton::KQBUTTON_SMALL_DEFBUTTONSIZE},
        {KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL,
         {27, 28},
         CKQToolbarButton::KQBUTTON_MEDIUM_MINBUTTONSIZE,
         CKQToolbarButton::KQBUTTON_MEDIUM_MAXBUTTONSIZE,
         CKQToolbarButton::KQBUTTON_MEDIUM_DEFBUTTONSIZE},
        {KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE,
         {50, 50},
         CKQToolbarButton::KQBUTTON_LARGE_MINBUTTONSIZE,
         CKQToolbarButton::KQBUTTON_LARGE_MAXBUTTONSIZE,
         CKQToolbarButton::KQBUTTON_LARGE_DEFBUTTONSIZE},
    };
    const CKQButtonSize tables[3][3] = {{{1, 1}, {6, 1}, {2, 1}}, {{1, 1}, {3, 1}, {3, 1}}, {{1, 1}, {2, 1}, {2, 1}}};
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Pair(button.GetButtonUnitSize(KQCOMMANDTOOLBAR_BUTTONMODE_ICON, c.size)), Pair(c.unit)) << i;
        EXPECT_EQ(c.minimum, tables[i][0]) << i;
        EXPECT_EQ(c.maximum, tables[i][1]) << i;
        EXPECT_EQ(c.fallback, tables[i][2]) << i;
    }
    // The custom class keeps the button's own unit.
    EXPECT_EQ(Pair(button.GetButtonUnitSize(KQCOMMANDTOOLBAR_BUTTONMODE_ICON, KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM)),
              Pair(SIZE{22, 22}));
}

TEST_F(ButtonSizes, ModeAndSizeGiveTheMinimumAndMaximum)
{
    CKQToolbarButton button;
    struct Case {
        KQCOMMANDTOOLBAR_BUTTONSIZE size;
        CKQButtonSize textMin, otherMin, textMax, otherMax;
    };
    const Case cases[] = {
        {KQCOMMANDTOOLBAR_BUTTONSIZE_THIN, {2, 1}, {2, 1}, {6, 1}, {6, 1}},
        {KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL, {3, 1}, {1, 1}, {3, 1}, {3, 1}},
        {KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE, {2, 1}, {1, 1}, {2, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(button.GetMinButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT, c.size), c.textMin) << c.size;
        EXPECT_EQ(button.GetMaxButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT, c.size), c.textMax) << c.size;
        for (auto mode : {KQCOMMANDTOOLBAR_BUTTONMODE_ICON, KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH}) {
            EXPECT_EQ(button.GetMinButtonSize(mode, c.size), c.otherMin) << c.size;
            EXPECT_EQ(button.GetMaxButtonSize(mode, c.size), c.otherMax) << c.size;
        }
    }
    // Custom: the button's current bounds.
    ASSERT_EQ(button.SetButtonSize(CKQButtonSize(4, 2), CKQButtonSize(7, 3)), S_OK);
    EXPECT_EQ(button.GetMinButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT, KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM),
              CKQButtonSize(4, 2));
    EXPECT_EQ(button.GetMaxButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE_ICON, KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM),
              CKQButtonSize(7, 3));
}

TEST_F(ButtonSizes, OutOfRangeSizesAreFixedAndOnlyInvertedBoundsRefused)
{
    struct Case {
        CKQButtonSize in, out;
        HRESULT result;
    };
    const Case cases[] = {
        {{0, 9}, {1, 5}, S_FALSE}, {{21, 0}, {20, 1}, S_FALSE}, {{20, 5}, {20, 5}, S_OK}, {{1, 1}, {1, 1}, S_OK}};
    for (const Case& c : cases) {
        CKQButtonSize size = c.in;
        EXPECT_EQ(CKQToolbarButton::VerifyAndFixButtonSize(&size), c.result);
        EXPECT_EQ(size, c.out);
    }
    SIZE unit{0, 201};
    EXPECT_EQ(CKQToolbarButton::VerifyAndFixUnitSize(&unit), S_FALSE);
    EXPECT_EQ(Pair(unit), Pair(SIZE{1, 200}));
    unit = {200, 1};
    EXPECT_EQ(CKQToolbarButton::VerifyAndFixUnitSize(&unit), S_OK);
    EXPECT_EQ(CKQToolbarButton::VerifyAndFixButtonSize(nullptr), E_POINTER);
    EXPECT_EQ(CKQToolbarButton::VerifyAndFixUnitSize(nullptr), E_POINTER);

    CKQToolbarButton button;
    ASSERT_EQ(button.SetButtonSize(CKQButtonSize(2, 1), CKQButtonSize(4, 2)), S_OK);
    EXPECT_EQ(button.SetButtonSize(CKQButtonSize(5, 1), CKQButtonSize(4, 2)), E_INVALIDARG);
    EXPECT_EQ(button.SetButtonSize(CKQButtonSize(2, 3), CKQButtonSize(4, 2)), E_INVALIDARG);
    CKQButtonSize minimum, maximum;
    ASSERT_EQ(button.GetButtonSize(&minimum, &maximum), S_OK);
    EXPECT_EQ(minimum, CKQButtonSize(2, 1)); // nothing changed
    EXPECT_EQ(maximum, CKQButtonSize(4, 2));
    EXPECT_EQ(button.GetButtonSize(nullptr, nullptr), S_FALSE);
    // A size beyond the limits is fixed silently.
    EXPECT_EQ(button.SetButtonSize(CKQButtonSize(0, 0), CKQButtonSize(99, 99)), S_OK);
    ASSERT_EQ(button.GetButtonSize(&minimum, &maximum), S_OK);
    EXPECT_EQ(minimum, CKQButtonSize(1, 1));
    EXPECT_EQ(maximum, CKQButtonSize(20, 5));
}

TEST_F(ButtonSizes, ContentUnitsAddOneOutsideStylishMode)
{
    // A caption measured 44 x 20 with 22 x 22 units takes (3, 1).
    InstallLooks();
    CKQToolbarButton button;
    CKQButtonTheme* theme = button.GetButtonTheme();
    ASSERT_NE(theme, nullptr);
    QFont font = KQGetButtonFont();
    ASSERT_EQ(theme->GetFont(&font), S_OK);
    const QFontMetrics metrics(font);
    // Borders make the measured caption exactly 44 x 20.
    const int textWidth = metrics.horizontalAdvance(QStringLiteral("W"));
    ASSERT_EQ(theme->SetNoTextBorders({44 - textWidth, 20 - metrics.height(), 0, 0}), S_OK);
    button.setText(QStringLiteral("W"));
    ASSERT_EQ(button.SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT), S_OK);
    SIZE content{};
    ASSERT_EQ(button.GetContentSize(&content), S_OK);
    EXPECT_EQ(Pair(content), Pair(SIZE{44, 20}));
    CKQButtonSize units;
    ASSERT_EQ(button.GetContentButtonSize(&units), S_OK);
    EXPECT_EQ(units, CKQButtonSize(3, 1));
    EXPECT_EQ(button.width(), 66);
    EXPECT_EQ(button.height(), 22);
    theme->SetNoTextBorders({0, 0, 0, 0});
    EXPECT_EQ(button.GetContentSize(nullptr), E_POINTER);
    EXPECT_EQ(button.GetContentButtonSize(nullptr), E_POINTER);
}

// ---- Themes ------------------------------------------------------------------------------

class ButtonTheme : public ToolbarTest {
protected:
    QImage Paint(CKQButtonTheme& theme, KQButtonState state, int w = 40, int h = 30)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        drawResult = theme.Draw(painter, RECT{0, 0, w, h}, state, KQIL_SHRINKX | KQIL_SHRINKY);
        return image;
    }
    HRESULT drawResult = S_OK;
};

TEST_F(ButtonTheme, DefaultsBeforeAnyLook)
{
    CKQButtonTheme theme;
    EXPECT_FALSE(theme.IsReadyToUse());
    COLORREF colour = 0;
    for (int state = 0; state < KQBUTTONSTATE_COUNT; ++state) {
        ASSERT_EQ(theme.GetTextColor(static_cast<KQButtonState>(state), &colour), S_OK);
        EXPECT_EQ(colour, state < 2 ? RGB(140, 140, 140) : RGB(100, 100, 100)) << state;
    }
    EXPECT_EQ(theme.GetTextColor(static_cast<KQButtonState>(6), &colour), E_FAIL);
    EXPECT_EQ(theme.SetTextColor(static_cast<KQButtonState>(6), 0), E_FAIL);
    EXPECT_EQ(theme.GetTextColor(KQBUTTONSTATE_NORMALUP, nullptr), E_POINTER);
    SIZE offset{9, 9};
    ASSERT_EQ(theme.GetPushedOffset(&offset), S_OK);
    EXPECT_EQ(Pair(offset), Pair(SIZE{0, 0}));
    QFont font;
    ASSERT_EQ(theme.GetFont(&font), S_OK);
    EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(theme.SetFont(nullptr), E_POINTER);
    // Not ready: nothing is drawn.
    const QImage image = Paint(theme, KQBUTTONSTATE_NORMALUP);
    EXPECT_EQ(drawResult, E_FAIL);
    EXPECT_EQ(PixelAt(image, 20, 15), RGB(255, 255, 255));
}

TEST_F(ButtonTheme, TheSharedThemeDrawsEachStateFromTheCurrentLookAndFollowsItsChanges)
{
    // Without a look manager the shared theme is not ready and draws nothing.
    CKQButtonTheme* shared = CKQToolbarButton::GetTheme(KQTOOLBARBUTTON_THEME_DEFAULT);
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(shared->IsReadyToUse());
    InstallLooks();
    ASSERT_TRUE(shared->IsReadyToUse());
    for (int state = 0; state < KQBUTTONSTATE_COUNT; ++state) {
        const QImage image = Paint(*shared, static_cast<KQButtonState>(state));
        EXPECT_EQ(drawResult, S_OK);
        EXPECT_EQ(PixelAt(image, 20, 15), StateColour(0, state)) << state;
        COLORREF text = 0;
        ASSERT_EQ(shared->GetTextColor(static_cast<KQButtonState>(state), &text), S_OK);
        EXPECT_EQ(text, RGB(static_cast<BYTE>(state), 0, 7));
    }
    // The look changes: the theme reloads from the new one.
    looks->current = 1;
    auto* sink = dynamic_cast<CKQDefaultButtonTheme*>(shared);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->PropertyChanged(L"SomethingElse", 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(PixelAt(Paint(*shared, KQBUTTONSTATE_HOVERUP), 20, 15), StateColour(0, KQBUTTONSTATE_HOVERUP));
    EXPECT_EQ(sink->Notify(L"LookManagerCurrentTheme", 0, nullptr), S_OK);
    EXPECT_EQ(PixelAt(Paint(*shared, KQBUTTONSTATE_HOVERUP), 20, 15), StateColour(1, KQBUTTONSTATE_HOVERUP));
    // Any other theme number is the default theme.
    EXPECT_EQ(CKQToolbarButton::GetTheme(static_cast<KQTOOLBARBUTTON_THEME>(7)), shared);
    EXPECT_NE(CKQToolbarButton::GetTheme(KQTOOLBARBUTTON_THEME_ONDRAGOVER), shared);
}

TEST_F(ButtonTheme, ALookWithoutColoursOrOffsetsPaintsBlackWithoutShift)
{
    InstallLooks(false);
    CKQButtonTheme* shared = CKQToolbarButton::GetTheme(KQTOOLBARBUTTON_THEME_DEFAULT);
    COLORREF text = 1;
    ASSERT_EQ(shared->GetTextColor(KQBUTTONSTATE_NORMALUP, &text), S_OK);
    EXPECT_EQ(text, RGB(0, 0, 0));
    SIZE offset{5, 5};
    ASSERT_EQ(shared->GetPushedOffset(&offset), S_OK);
    EXPECT_EQ(Pair(offset), Pair(SIZE{0, 0}));
    // A look with an offset and text borders gives them.
    looks->Current().ints[{L"Toolbars\\Buttons", L"ButtonDownOffset", L"x"}] = 2;
    looks->Current().ints[{L"Toolbars\\Buttons", L"ButtonDownOffset", L"y"}] = 1;
    looks->Current().ints[{L"Toolbars\\Buttons", L"NoTextBorder", L"left"}] = 3;
    toolbar_test::ReloadSharedThemes();
    ASSERT_EQ(shared->GetPushedOffset(&offset), S_OK);
    EXPECT_EQ(Pair(offset), Pair(SIZE{2, 1}));
    EXPECT_EQ(shared->GetNoTextBorders().left, 3);
}

// The rows of `image` that hold a pixel of `colour`.
std::vector<int> InkRows(const QImage& image, COLORREF colour)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (PixelAt(image, x, y) == colour) {
                rows.push_back(y);
                break;
            }
    return rows;
}

class CaptionLayout : public ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        theme.SetTextColor(KQBUTTONSTATE_NORMALUP, RGB(0, 0, 0));
        QFont font = KQGetButtonFont();
        font.setStyleStrategy(QFont::NoAntialias); // exact ink colours
        theme.SetFont(&font);
    }
    QImage Caption(const wchar_t* text, int w, int h, RECT rect)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        result = theme.DrawTextW(painter, rect, KQBUTTONSTATE_NORMALUP, text);
        return image;
    }
    CKQButtonTheme theme;
    HRESULT result = S_OK;
};

TEST_F(CaptionLayout, EmptyTextDrawsNothing)
{
    const QImage none = Caption(L"", 40, 20, {0, 0, 40, 20});
    EXPECT_EQ(result, S_FALSE);
    EXPECT_TRUE(InkRows(none, RGB(0, 0, 0)).empty());
    Caption(nullptr, 40, 20, {0, 0, 40, 20});
    EXPECT_EQ(result, S_FALSE);
}

TEST_F(CaptionLayout, AThinButtonDrawsOneLineAndATallOneWrapsIntoTheRoomItHas)
{
    const QFontMetrics metrics(KQGetButtonFont());
    const int h = metrics.height();
    // A thin button: one line only.
    const QImage thin = Caption(L"Render All Frames", 44, 22, {0, 0, 44, 22});
    EXPECT_EQ(result, S_OK);
    const auto thinRows = InkRows(thin, RGB(0, 0, 0));
    ASSERT_FALSE(thinRows.empty());
    EXPECT_LE(thinRows.back() - thinRows.front(), h);
    // Room for three lines, text for two: two lines, centred, 3 pixels overlapping.
    const int tall = 3 * (h - 3) + 3 + 2;
    const QImage two = Caption(L"Render Frames", 60, tall, {0, 0, 60, tall});
    const auto rows = InkRows(two, RGB(0, 0, 0));
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.back() - rows.front(), h - 3); // a second line below the first
    EXPECT_LE(rows.back() - rows.front(), 2 * (h - 3) + 3);
    const int top = rows.front();
    const int bottom = tall - 1 - rows.back();
    EXPECT_LE(std::abs(top - bottom), h); // centred
}

TEST_F(CaptionLayout, AFivePixelRectangleDrawsInsideItNeverFarOff)
{
    // The caption may only touch the rectangle (rows 10 to 14 of a 40-row picture).
    const QImage image = Caption(L"Render", 60, 40, {0, 10, 60, 15});
    EXPECT_EQ(result, S_OK);
    const auto rows = InkRows(image, RGB(0, 0, 0));
    ASSERT_FALSE(rows.empty()); // something is drawn
    EXPECT_GE(rows.front(), 10);
    EXPECT_LE(rows.back(), 14);
    // Borders wider than the rectangle leave a negative text height: still inside.
    theme.SetNoTextBorders({0, 4, 0, 4});
    const QImage squeezed = Caption(L"Render", 60, 40, {0, 10, 60, 15});
    for (int y : InkRows(squeezed, RGB(0, 0, 0))) {
        EXPECT_GE(y, 10);
        EXPECT_LE(y, 14);
    }
}

} // namespace button_theme_test
