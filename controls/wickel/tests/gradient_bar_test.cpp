// The gradient bar: the key list with its free-position search, the image of
// both orientations, colours and positions looked up both ways, and the flat
// bar without a gradient.
#include "colour_test_support.h"

#include <wickel/gradient_bar.h>

#include <cmath>

namespace {

using namespace colour_test;

// Exercises the gradient bar through its COM interface and looks behind it, at the inner key list
// and the rendered picture, to confirm the effect. The keys are held in order of position, while
// each also carries an index by which SetKey and RemoveKey address it; many checks are about
// keeping the two apart. A range has to be set before keys are added, because setting one empties
// the list. Most bars are 101 pixels long over 0 to 1, so pixel x stands for position x / 100.
class GradientBarTest : public ColourTest {
protected:
    CKQGradientBarCtrl* MakeBar(LPCWSTR text, int w, int h, float minimum = 0, float maximum = 1)
    {
        HWND window = MakeSized(L"KQGradientBar", text, w, h, 21);
        auto* bar = dynamic_cast<CKQGradientBarCtrl*>(Control(window));
        // An empty range such as 0 to 0 is not passed on, which leaves the bar with the range it
        // was created with.
        if (bar && maximum > minimum) {
            VARIANT lo = Var(minimum);
            VARIANT hi = Var(maximum);
            bar->SetRange(&lo, &hi);
        }
        return bar;
    }
    static IKQGradientBarControl* Face(CKQGradientBarCtrl* bar)
    {
        return FaceOf<IKQGradientBarControl>(bar->GetCtlWindow(), IID_IKQGradientBarControl);
    }
    // The list comes out in ascending position, not in order of index or of adding.
    static std::vector<float> Positions(CKQGradientBarCtrl* bar)
    {
        std::vector<float> out;
        for (const auto& [position, key] : bar->Inner()->Keys())
            out.push_back(position);
        return out;
    }
};

TEST_F(GradientBarTest, ANewBarSpansNothingAndARangeChangeRemovesTheKeys)
{
    CKQGradientBarCtrl* bar = MakeBar(L"", 101, 10, 0, 0);
    ASSERT_NE(bar, nullptr);
    // The new bar covers position 0 alone, so 0.5 is out of range.
    EXPECT_EQ(Face(bar)->AddKey(0.5f, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(Face(bar)->AddKey(0.0f, 0, nullptr), S_OK);
    // A second key at the only position there is: the search ends with a failure.
    EXPECT_EQ(Face(bar)->AddKey(0.0f, 0, nullptr), E_FAIL);
    VARIANT lo = Var(0.0);
    VARIANT hi = Var(1.0);
    EXPECT_TRUE(bar->SetRange(&lo, &hi));
    EXPECT_TRUE(bar->Inner()->Keys().empty());
    EXPECT_EQ(Face(bar)->AddKey(0.5f, 0, nullptr), S_OK);
    // Even setting the range it already has clears the keys.
    bar->SetRange(&lo, &hi);
    EXPECT_TRUE(bar->Inner()->Keys().empty());

    // Before the window there is no key list.
    auto* bare = new CKQGradientBarCtrl;
    IKQGradientBarControl* face = nullptr;
    // QueryInterface adds a reference of its own, so both the interface and the object are
    // released at the end.
    ASSERT_EQ(bare->QueryInterface(IID_IKQGradientBarControl, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face->AddKey(0, 0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(face->Refresh(), E_UNEXPECTED);
    face->Release();
    bare->Release();
}

TEST_F(GradientBarTest, RepeatedKeysAtOnePositionAreSpreadByATenThousandth)
{
    CKQGradientBarCtrl* bar = MakeBar(L"", 101, 10);
    int index = -1;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Face(bar)->AddKey(0.5f, 0, &index), S_OK);
        // The index follows the order of adding, wherever the key ends up among the positions.
        EXPECT_EQ(index, i);
    }
    // The vectors are compared exactly, so the expected values are built from float sums that
    // round the same way. The last one adds the two offsets first, then the position.
    EXPECT_EQ(Positions(bar), (std::vector<float>{0.5f - 0.0001f, 0.5f, 0.5f + 0.0001f, 0.5f + (0.0001f + 0.0001f)}));
    EXPECT_NEAR(Positions(bar)[3], 0.5002f, 1e-6f);
    EXPECT_EQ(Face(bar)->AddKey(1.5f, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(Face(bar)->AddKey(-0.1f, 0, nullptr), E_INVALIDARG);
}

TEST_F(GradientBarTest, SetKeyMovesByIndexSearchingAwayFromTheKeyInTheWay)
{
    CKQGradientBarCtrl* bar = MakeBar(L"", 101, 10);
    Face(bar)->AddKey(0.2f, RGB(1, 1, 1), nullptr);
    Face(bar)->AddKey(0.8f, RGB(2, 2, 2), nullptr);
    // Key 1 comes down from 0.8 and finds key 0 at 0.2, so it stops just above, at 0.2001. Further
    // down, key 0 comes up to 0.8 and stops just below key 1, at 0.7999.
    EXPECT_EQ(Face(bar)->SetKey(1, 0.2f, RGB(2, 2, 2)), S_OK);
    EXPECT_EQ(Positions(bar), (std::vector<float>{0.2f, 0.2f + 0.0001f}));
    Face(bar)->SetKey(1, 0.8f, RGB(2, 2, 2));
    EXPECT_EQ(Face(bar)->SetKey(0, 0.8f, RGB(1, 1, 1)), S_OK);
    EXPECT_EQ(Positions(bar), (std::vector<float>{0.8f - 0.0001f, 0.8f}));
    // The key lowest in position is still key 0, so moving a key leaves its index alone.
    EXPECT_EQ(bar->Inner()->Keys().begin()->second.index, 0);

    // The same position and colour change nothing.
    bar->Refresh();
    EXPECT_FALSE(bar->Inner()->IsDirty());
    EXPECT_EQ(Face(bar)->SetKey(1, 0.8f, RGB(2, 2, 2)), S_FALSE);
    EXPECT_FALSE(bar->Inner()->IsDirty());
    // A negative index is refused and adds nothing; a missing index grows the list up to it.
    EXPECT_EQ(Face(bar)->SetKey(-1, 0.5f, RGB(3, 3, 3)), E_INVALIDARG);
    EXPECT_EQ(bar->Inner()->Keys().size(), 2u);
    // With keys 0 and 1 present, asking for index 4 also creates 2 and 3, which makes five.
    EXPECT_EQ(Face(bar)->SetKey(4, 0.5f, RGB(3, 3, 3)), S_OK);
    EXPECT_EQ(bar->Inner()->Keys().size(), 5u);
    EXPECT_EQ(Face(bar)->SetKey(1, 1.5f, 0), E_INVALIDARG);

    // Removing renumbers the keys above.
    EXPECT_EQ(Face(bar)->RemoveKey(0), S_OK);
    EXPECT_EQ(Face(bar)->RemoveKey(4), E_FAIL);
    std::vector<int> indexes;
    for (const auto& [position, key] : bar->Inner()->Keys())
        indexes.push_back(key.index);
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(GradientBarTest, TheImageRunsFromKeyToKeyInBothOrientations)
{
    CKQGradientBarCtrl* bar = MakeBar(L"", 101, 6);
    Face(bar)->AddKey(0.25f, RGB(0, 0, 0), nullptr);
    Face(bar)->AddKey(0.75f, RGB(255, 255, 255), nullptr);
    Face(bar)->Refresh();
    const QImage picture = bar->Render();
    // The keys sit at pixels 25 and 75. Outside them the colour of the nearest key continues, and
    // midway 127.5 rounds to 128.
    for (int x : {0, 10, 25})
        EXPECT_EQ(qRed(picture.pixel(x, 3)), 0) << x;
    EXPECT_EQ(qRed(picture.pixel(50, 3)), 128);
    EXPECT_EQ(qGreen(picture.pixel(50, 0)), 128);
    for (int x : {75, 90, 100})
        EXPECT_EQ(qBlue(picture.pixel(x, 5)), 255) << x;

    CKQGradientBarCtrl* vertical = MakeBar(L";orientation=1", 6, 101);
    Face(vertical)->AddKey(0.25f, RGB(0, 0, 0), nullptr);
    Face(vertical)->AddKey(0.75f, RGB(255, 255, 255), nullptr);
    Face(vertical)->Refresh();
    const QImage column = vertical->Render();
    // A vertical bar has its minimum at the bottom: row 75 is position 0.25 and row 25 is 0.75.
    for (int y : {75, 100})
        EXPECT_EQ(qRed(column.pixel(2, y)), 0) << y;
    for (int y : {0, 25})
        EXPECT_EQ(qRed(column.pixel(2, y)), 255) << y;
    EXPECT_EQ(qRed(column.pixel(2, 50)), 128);
}

TEST_F(GradientBarTest, ColoursAndPositionsAreFoundBothWays)
{
    CKQGradientBarCtrl* bar = MakeBar(L"", 101, 6);
    Face(bar)->AddKey(0.0f, RGB(0, 0, 0), nullptr);
    COLORREF c = 0;
    float position = 0;
    // One key gives no stretch between two colours to search, so even its own colour is not found.
    EXPECT_EQ(Face(bar)->PositionOfColor(RGB(0, 0, 0), &position), E_FAIL);
    Face(bar)->AddKey(1.0f, RGB(255, 255, 255), nullptr);
    ASSERT_EQ(Face(bar)->ColorAtPosition(0.5f, &c), S_OK);
    EXPECT_EQ(c, RGB(128, 128, 128));
    ASSERT_EQ(Face(bar)->PositionOfColor(RGB(128, 128, 128), &position), S_OK);
    // The position is worked back from the rounded colour, so it is 128 / 255 and not the 0.5 that
    // produced it. As a pixel that is 50.196, which gives point 50 below.
    EXPECT_NEAR(position, 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(position, 0.50196f, 1e-5f);
    // Red never occurs between black and white, where all three channels are equal.
    EXPECT_EQ(Face(bar)->PositionOfColor(RGB(255, 0, 0), &position), E_FAIL);
    EXPECT_EQ(Face(bar)->PositionOfColor(RGB(1, 1, 1), nullptr), E_POINTER);
    EXPECT_EQ(Face(bar)->ColorAtPosition(0.5f, nullptr), E_POINTER);
    EXPECT_EQ(Face(bar)->ColorAtPosition(1.5f, &c), E_INVALIDARG);

    ASSERT_EQ(Face(bar)->ColorAtPoint(50, 0, &c), S_OK);
    EXPECT_EQ(c, RGB(128, 128, 128));
    // Pixels run from 0 to 100 on a bar 101 wide.
    EXPECT_EQ(Face(bar)->ColorAtPoint(101, 0, &c), E_INVALIDARG);
    int point = 0;
    ASSERT_EQ(Face(bar)->PointOfColor(RGB(128, 128, 128), &point), S_OK);
    EXPECT_EQ(point, 50);
}

TEST_F(GradientBarTest, AnInvisibleGradientShowsTheFlatBarAndClicksAreReported)
{
    CKQGradientBarCtrl* bar = MakeBar(L";gradientinvisible=1", 40, 10);
    Face(bar)->AddKey(0.0f, RGB(255, 0, 0), nullptr);
    Face(bar)->Refresh();
    EXPECT_TRUE(bar->Inner()->Image().isNull());
    const QImage picture = bar->Render();
    const COLORREF bg = KQCtlGetBackgroundColor();
    // A COLORREF keeps red in its low byte, unlike Qt's packed colours, so the channels are passed
    // one by one.
    EXPECT_EQ(QColor(picture.pixel(20, 2)), QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
    EXPECT_EQ(QColor(picture.pixel(20, 9)), QColor(115, 113, 113));

    QWidget* widget = bar->GetWidget();
    Mouse(widget, QEvent::MouseButtonPress, QPoint(5, 5));
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(5, 5));
    Mouse(widget, QEvent::MouseButtonPress, QPoint(5, 5), {}, Qt::RightButton);
    Mouse(widget, QEvent::MouseButtonDblClick, QPoint(5, 5), {}, Qt::MiddleButton);
    std::vector<LPARAM> codes;
    // Hover codes are left out so that only the codes for the four button events are compared, in
    // the order they were sent.
    for (LPARAM code : NotifyCodes())
        if (code != KQCTLN_HOVERENTER && code != KQCTLN_HOVERLEAVE)
            codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<LPARAM>{5, 6, 11, 10}));
}

} // namespace
