// The toolbar base: the row layout over fake sizes (wrapping, alignment, row
// ends, stretched items, the drop index of a point) and the window that
// hosts controls and applies it.
#include "toolbar_test_support.h"

#include <ctrl/base_toolbar.h>
#include <ctrl/module.h>

#include <wickel/windows.h>

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace base_toolbar_test {

using toolbar_test::ToolbarTest;

// An ordinary control of the given size. The fields not set here keep the defaults of the
// structure.
KQTOOLBARLAYOUTITEM Button(LONG w, LONG h = 20)
{
    KQTOOLBARLAYOUTITEM item;
    item.size = {w, h};
    return item;
}

// An item with layout flags, such as a line break or separator. A negative minimum means it has
// none, while 0 is a real minimum of zero, so the flag and the value are stored separately.
KQTOOLBARLAYOUTITEM LayoutItem(int flags, LONG w, LONG h = 20, int minimum = -1)
{
    KQTOOLBARLAYOUTITEM item;
    item.size = {w, h};
    item.layoutItem = true;
    item.flags = flags;
    item.hasMinimumWidth = minimum >= 0;
    item.minimumWidth = minimum >= 0 ? minimum : 0;
    return item;
}

// Gives both numbers the LONG type used by Positions, so the two pairs can be compared directly.
std::pair<LONG, LONG> Pt(LONG x, LONG y)
{
    return {x, y};
}

// Turns the placements into pairs, which compare with == and are printed by the test framework
// when a check fails.
std::vector<std::pair<LONG, LONG>> Positions(const CKQToolbarLayout& layout)
{
    std::vector<std::pair<LONG, LONG>> at;
    for (const auto& p : layout.Placements())
        at.emplace_back(p.position.x, p.position.y);
    return at;
}

// The spans are half open: {0, 2} holds items 0 and 1, and each next row begins where the last one
// ended.
std::vector<std::pair<std::size_t, std::size_t>> RowSpans(const CKQToolbarLayout& layout)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const auto& r : layout.Rows())
        spans.emplace_back(r.first, r.end);
    return spans;
}

// The narrowest widths are raised to the next wider one until the spare runs out. For {10, 20, 40}
// with 15 spare, 10 pixels lift the first to 20, and the 5 left are split 3 and 2, giving 23, 22
// and 40.
TEST(ToolbarLayout, StretchWidensTheNarrowestFirst)
{
    struct Case {
        std::vector<UINT> in;
        int spare;
        HRESULT result;
        std::vector<UINT> out;
    };
    // A zero or negative spare leaves the list as it is and still succeeds. An empty list has
    // nothing to widen and returns S_FALSE.
    const Case cases[] = {
        {{10, 30}, 50, S_OK, {45, 45}},
        {{5, 5, 5}, 10, S_OK, {9, 8, 8}}, // 4, 3 and 3 more, in row order
        {{10, 20, 40}, 15, S_OK, {23, 22, 40}},
        {{7}, 0, S_OK, {7}},
        {{7}, -4, S_OK, {7}},
        {{}, 10, S_FALSE, {}},
        {{0x7FFFFFFF, 3}, 2, S_OK, {0x7FFFFFFF, 5}}, // the largest value is no next width
    };
    for (const Case& c : cases) {
        // The widths are changed in place, so the constant case is copied first.
        std::vector<UINT> list = c.in;
        EXPECT_EQ(CKQToolbarLayout::CalculateStretch(list, c.spare), c.result);
        EXPECT_EQ(list, c.out);
    }
}

TEST(ToolbarLayout, RowsWrapAndCentreOrAlignRight)
{
    // One pixel is kept free on each side, which leaves 98 of the 100. Two buttons take 80 and a
    // third would need 120, so the five fall into rows of 2, 2 and 1.
    const std::vector<KQTOOLBARLAYOUTITEM> items(5, Button(40));
    CKQToolbarLayout layout(items);
    // The size goes both ways: it brings in the room available and comes back as the room used.
    // That is why every call below starts with a new one.
    SIZE size{100, 100};
    ASSERT_TRUE(layout.PosControls(size, KQTOOLBAR_WRAP, false));
    EXPECT_EQ(RowSpans(layout), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 4}, {4, 5}}));
    EXPECT_EQ(Positions(layout), (std::vector<std::pair<LONG, LONG>>{{1, 1}, {41, 1}, {1, 21}, {41, 21}, {1, 41}}));
    // The widest row plus a pixel on each side: 1 + 80 + 1. The height follows the same way from
    // three rows: 1 + 60 + 1 = 62.
    EXPECT_EQ(size.cx, 82);
    EXPECT_EQ(size.cy, 62);
    EXPECT_EQ(layout.Rows().front().top, 0); // the rows cover the whole height
    EXPECT_EQ(layout.Rows().back().bottom, 62);

    SIZE centred{100, 100};
    ASSERT_TRUE(layout.PosControls(centred, KQTOOLBAR_WRAP | KQTOOLBAR_CENTER, false));
    EXPECT_EQ(Positions(layout)[0], Pt(10, 1)); // (100 - 80) / 2
    // Each row is centred by its own width. The last holds one button, so it starts at (100 - 40)
    // / 2 = 30.
    EXPECT_EQ(Positions(layout)[4], Pt(30, 41));
    SIZE right{100, 100};
    ASSERT_TRUE(layout.PosControls(right, KQTOOLBAR_WRAP | KQTOOLBAR_RIGHT, false));
    EXPECT_EQ(Positions(layout)[0], Pt(19, 1)); // 100 - 80 - 1
    // The single button of the last row ends one pixel before the right edge: 100 - 40 - 1 = 59.
    EXPECT_EQ(Positions(layout)[4], Pt(59, 41));
    // Measuring starts every row at 1 and keeps the rows of the last layout.
    SIZE measured{100, 100};
    ASSERT_TRUE(layout.PosControls(measured, KQTOOLBAR_WRAP | KQTOOLBAR_CENTER, true));
    EXPECT_EQ(measured.cx, 82);
    // Still the position from the right-aligned layout, although the measuring call asked for
    // centring. Measuring must not disturb what was placed before.
    EXPECT_EQ(Positions(layout)[0], Pt(19, 1));
}

TEST(ToolbarLayout, WithoutWrapOnlyTheFirstRowIsPlacedAndTheRestParkedBelow)
{
    CKQToolbarLayout layout(std::vector<KQTOOLBARLAYOUTITEM>(4, Button(40)));
    SIZE size{100, 100};
    ASSERT_TRUE(layout.PosControls(size, 0, false));
    // One row only: 1 + 20 + 1. The items that did not fit add nothing to the height.
    EXPECT_EQ(size.cy, 22);
    ASSERT_EQ(layout.Rows().size(), 1u);
    EXPECT_TRUE(layout.Placements()[1].placed);
    // The first two buttons fill the row. The others are marked as not placed and go to y = 23,
    // one pixel past the height of 22, where the toolbar does not show them.
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_FALSE(layout.Placements()[i].placed);
        EXPECT_EQ(layout.Placements()[i].position.y, 23);
        EXPECT_EQ(layout.Placements()[i].position.x, 0);
    }
    // A control wider than the toolbar stands alone at x = 1.
    CKQToolbarLayout wide({Button(150), Button(10)});
    SIZE narrow{100, 100};
    ASSERT_TRUE(wide.PosControls(narrow, KQTOOLBAR_WRAP | KQTOOLBAR_CENTER, false));
    EXPECT_EQ(RowSpans(wide), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 2}}));
    // Centring would give (100 - 150) / 2 = -25 and cut off the left end of the control, so the
    // start is held at 1.
    EXPECT_EQ(Positions(wide)[0], Pt(1, 1));
    // A zero size changes nothing.
    SIZE zero{0, 100};
    // With no width there is nothing to lay out. The call reports false, and the caller's size
    // keeps its 0 and 100.
    EXPECT_FALSE(wide.PosControls(zero, KQTOOLBAR_WRAP, false));
    EXPECT_EQ(zero.cx, 0);
    EXPECT_EQ(zero.cy, 100);
}

TEST(ToolbarLayout, LayoutItemsBreakRowsAndSeparatorsStretchOverTheRow)
{
    const std::vector<KQTOOLBARLAYOUTITEM> items = {
        Button(20),
        LayoutItem(KQLAYOUT_ROWEND, 5), // line break: ends its row
        Button(20),
        LayoutItem(KQLAYOUT_ROWSTART | KQLAYOUT_ROWEND, 0, 8),                        // empty line: a row of its own
        LayoutItem(KQLAYOUT_ROWSTART | KQLAYOUT_ROWEND | KQLAYOUT_STRETCH, 3, 4, 12), // separator
        Button(20),
    };
    CKQToolbarLayout layout(items);
    SIZE size{200, 200};
    ASSERT_TRUE(layout.PosControls(size, KQTOOLBAR_WRAP, false));
    // A row end closes the row it stands in, so item 1 stays with the button before it. A row
    // start closes the row before itself, and an item with both flags ends up alone.
    EXPECT_EQ(RowSpans(layout),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}));
    const KQTOOLBARPLACEMENT& separator = layout.Placements()[4];
    // Tells whoever applies the layout that the width differs from the item's own and has to be
    // set on the window.
    EXPECT_TRUE(separator.resized);
    EXPECT_EQ(separator.width, 198); // the toolbar width minus 2
    EXPECT_EQ(separator.position.x, 1);
    // A separator wider than the toolbar keeps its minimum width, alone at x = 1.
    CKQToolbarLayout squeezed({LayoutItem(7, 3, 4, 60)});
    SIZE small{40, 40};
    ASSERT_TRUE(squeezed.PosControls(small, KQTOOLBAR_WRAP, false));
    // Only 38 of the 40 pixels are available, less than the minimum of 60. The minimum wins and
    // the item runs past the edge.
    EXPECT_EQ(squeezed.Placements()[0].width, 60);
    // A row start that is already the first control of its row starts no empty row.
    CKQToolbarLayout first({LayoutItem(KQLAYOUT_ROWSTART, 10), Button(20)});
    SIZE any{200, 200};
    ASSERT_TRUE(first.PosControls(any, KQTOOLBAR_WRAP, false));
    EXPECT_EQ(RowSpans(first), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
}

TEST(ToolbarLayout, StretchableItemsShareTheSpareWidthOfTheirRow)
{
    // Two stretchable items of minimum 10 and 30 and a 20-pixel button in a
    // row of 110 available pixels: 50 spare become 45 and 45.
    CKQToolbarLayout layout(
        {LayoutItem(KQLAYOUT_STRETCH, 1, 20, 10), Button(20), LayoutItem(KQLAYOUT_STRETCH, 1, 20, 30)});
    SIZE size{112, 100};
    ASSERT_TRUE(layout.PosControls(size, KQTOOLBAR_WRAP, false));
    EXPECT_EQ(layout.Placements()[0].width, 45);
    EXPECT_EQ(layout.Placements()[2].width, 45);
    // Each item starts where the last one ends: 1 + 45 = 46, then 46 + 20 = 66. The last ends at
    // 111, and the right margin makes the 112 returned as the width.
    EXPECT_EQ(Positions(layout), (std::vector<std::pair<LONG, LONG>>{{1, 1}, {46, 1}, {66, 1}}));
    EXPECT_EQ(size.cx, 112);
}

TEST(ToolbarLayout, ControlsThatAreNotLayoutItemsPassThroughTheAdjustment)
{
    std::vector<std::size_t> adjusted;
    // The callback may enlarge the cell an ordinary control gets, here by 10 pixels. Item 1 is a
    // layout item and is never handed to it.
    CKQToolbarLayout layout({Button(20, 10), LayoutItem(0, 5), Button(20, 30)}, [&](std::size_t index, SIZE* s) {
        adjusted.push_back(index);
        s->cx += 10;
    });
    // The cells start at 1, 31 and 36. A 20-pixel button in a 30-pixel cell moves in by 5, which
    // gives x = 6 and 41. The row is 30 high, so the item of height 10 sits at 1 + (30 - 10) / 2 =
    // 11.
    SIZE size{200, 100};
    ASSERT_TRUE(layout.PosControls(size, KQTOOLBAR_WRAP, false));
    EXPECT_EQ(adjusted, (std::vector<std::size_t>{0, 2, 0, 2})); // filling the row, then placing it
    // Cells are 30, 5 and 30 wide; controls are centred in them and in the row's height.
    EXPECT_EQ(Positions(layout), (std::vector<std::pair<LONG, LONG>>{{6, 11}, {31, 6}, {41, 1}}));
}

TEST(ToolbarLayout, ADroppedPointGoesBeforeTheControlWhoseCentreIsRightOfIt)
{
    CKQToolbarLayout layout(std::vector<KQTOOLBARLAYOUTITEM>(5, Button(40)));
    SIZE size{100, 100};
    ASSERT_TRUE(layout.PosControls(size, KQTOOLBAR_WRAP, false));
    // The hit test takes the rectangles from its caller, so they are built here from the
    // placements and the known size of 40 by 20.
    std::vector<RECT> rects;
    for (const auto& p : layout.Placements())
        rects.push_back({p.position.x, p.position.y, p.position.x + 40, p.position.y + 20});
    struct Case {
        POINT point;
        int index;
    };
    // The centres in a full row are at 21 and 61. So x = 30 lies past the first and before the
    // second, giving index 1, and x = 60 in the second row is still left of 61, giving 3.
    const Case cases[] = {
        {{5, 5}, 0},   {{30, 5}, 1},  {{95, 5}, 2},   // right of a row: the next row's first control
        {{5, 25}, 2},  {{60, 25}, 3}, {{95, 45}, -1}, // right of the last row: append
        {{5, 90}, -1}, {{5, -3}, -1},                 // below every row, above the toolbar
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a result that was never written shows up.
        int index = 7;
        // The call succeeds even when the index is -1. That value means "append" and is not an
        // error.
        EXPECT_EQ(CKQToolbarLayout::GetRegionIndexFromPoint(layout.Rows(), rects, c.point, &index), S_OK);
        EXPECT_EQ(index, c.index) << c.point.x << "," << c.point.y;
    }
    int index = 0;
    EXPECT_EQ(CKQToolbarLayout::GetRegionIndexFromPoint(layout.Rows(), rects, {5, 5}, nullptr), E_POINTER);
    // With one rectangle left, the point at x = 95 is right of the first control and the search
    // needs the second, which is no longer there.
    rects.resize(1); // a rectangle that cannot be read
    EXPECT_EQ(CKQToolbarLayout::GetRegionIndexFromPoint(layout.Rows(), rects, {95, 5}, &index), E_UNEXPECTED);
}

// ---- The window ----------------------------------------------------------------------------

// A layout item published through "KQCTLIFACE".
class FakeLayoutItem final : public IKQToolbarLayoutCtrl {
public:
    FakeLayoutItem(int flags, int minimum) : m_flags(flags), m_minimum(minimum) {}
    // The result is cleared first, so a refused interface leaves null and not an old pointer. A
    // granted one takes a reference, which the caller has to release.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQToolbarLayoutCtrl)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Only counts and never deletes, because the object is a local variable of the test.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetLayoutFlags(int* flags) override { return *flags = m_flags, S_OK; }
    STDMETHODIMP GetMinimumWidth(int* width) override { return *width = m_minimum, S_OK; }
    // Starts at 1 for the test itself. If the toolbar releases everything it takes, the count is
    // back at 1 afterwards.
    ULONG refs = 1;

private:
    int m_flags;
    int m_minimum;
};

// Gives each test a toolbar of 100 by 80 with the wrap style inside a larger host widget. The
// tests use it through its interface, and through Object where the interface does not reach.
class BaseToolbar : public ToolbarTest {
protected:
    void SetUp() override
    {
        ToolbarTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(300, 200);
        // Creation has two steps: this makes the object, and Create below gives it a window.
        // Between the two the object exists but has no handle.
        ASSERT_EQ(CKQBaseToolbar::CreateInstance(IID_IKQBaseToolbarEx, reinterpret_cast<void**>(&toolbar)), S_OK);
        const RECT rect{0, 0, 100, 80};
        ASSERT_EQ(toolbar->Create(KQCtlWindowFromWidget(host.get()), KQ_WS_CHILD | KQ_WS_VISIBLE, KQTOOLBAR_WRAP, &rect,
                                  &window),
                  S_OK);
    }
    void TearDown() override
    {
        // Released while the host still exists. Deleting the host also deletes its child widgets,
        // the toolbar's among them, and the pointer could not be used after that.
        toolbar->Release();
        host.reset();
        ToolbarTest::TearDown();
    }
    // Makes a plain widget with no layout interface, so the toolbar treats it as an ordinary
    // control. It starts as a child of the host and is appended by the index -1.
    HWND AddButton(int w, int h = 20)
    {
        auto* widget = new QWidget(host.get());
        widget->resize(w, h);
        const HWND control = KQCtlWindowFromWidget(widget);
        // A function that returns a value cannot use the ASSERT macros, so a failure is recorded
        // here and the handle is returned all the same.
        EXPECT_EQ(toolbar->AddControl(control, -1), S_OK);
        return control;
    }
    // The toolbar object is itself the widget behind the window, so the handle leads back to it.
    // This gives access to members that are not part of the interface.
    CKQBaseToolbar* Object() { return static_cast<CKQBaseToolbar*>(KQCtlWidgetFromWindow(window)); }
    std::unique_ptr<QWidget> host;
    IKQBaseToolbarEx* toolbar = nullptr;
    HWND window = nullptr;
};

TEST_F(BaseToolbar, InstancesAndWindowsAreMadeThroughTheInterface)
{
    EXPECT_EQ(CKQBaseToolbar::CreateInstance(IID_IKQBaseToolbarEx, nullptr), E_POINTER);
    // Starts as a non-null value, so the null check below proves that a refused request clears the
    // result.
    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CKQBaseToolbar::CreateInstance(IID_IKQCmdEntry2, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    HWND handle = nullptr;
    ASSERT_EQ(toolbar->GetHwnd(&handle), S_OK);
    EXPECT_EQ(handle, window);
    EXPECT_EQ(KQCtlWidgetFromWindow(window)->parentWidget(), host.get());
    EXPECT_EQ(toolbar->GetHwnd(nullptr), E_POINTER);
    EXPECT_EQ(toolbar->Create(nullptr, 0, 0, nullptr, nullptr), E_POINTER);
    IKQBaseToolbarEx* unmade = nullptr;
    ASSERT_EQ(CKQBaseToolbar::CreateInstance(IID_IKQBaseToolbarEx, reinterpret_cast<void**>(&unmade)), S_OK);
    EXPECT_EQ(unmade->GetHwnd(&handle), E_FAIL); // no window yet
    // The handle held the toolbar's window a moment ago. Null here shows that the failing call
    // cleared it.
    EXPECT_EQ(handle, nullptr);
    unmade->Release();
    DWORD style = 0;
    ASSERT_EQ(toolbar->GetWndStyle(&style), S_OK);
    // This style was not among those passed to Create, so the toolbar adds it itself.
    EXPECT_TRUE(style & KQ_WS_CLIPCHILDREN);
    // The first argument removes styles and the second adds them. The wrap style from Create goes,
    // and exactly the two new ones remain.
    ASSERT_EQ(toolbar->ModifyToolbarStyle(KQTOOLBAR_WRAP, KQTOOLBAR_CENTER | KQTOOLBAR_NOBORDER), S_OK);
    ASSERT_EQ(toolbar->GetToolbarStyle(&style), S_OK);
    EXPECT_EQ(style, KQTOOLBAR_CENTER | KQTOOLBAR_NOBORDER);
    EXPECT_EQ(toolbar->GetToolbarStyle(nullptr), E_POINTER);
}

TEST_F(BaseToolbar, ControlsAreAddedByIndexAndFoundAgain)
{
    const HWND a = AddButton(40);
    const HWND b = AddButton(40);
    auto* loose = new QWidget(host.get());
    const HWND c = KQCtlWindowFromWidget(loose);
    EXPECT_EQ(toolbar->AddControl(c, 2), E_INVALIDARG); // an index equal to the count is refused
    EXPECT_EQ(toolbar->AddControl(c, -2), E_INVALIDARG);
    // A handle that belongs to no widget is refused like a bad index.
    EXPECT_EQ(toolbar->AddControl(reinterpret_cast<HWND>(0x7777), -1), E_INVALIDARG);
    // The three refused calls have added nothing.
    EXPECT_EQ(toolbar->GetControlCount(), 2);
    ASSERT_EQ(toolbar->AddControl(c, 1), S_OK);
    // Adding a control moves its widget from the host to the toolbar, which becomes its parent.
    EXPECT_EQ(loose->parentWidget(), KQCtlWidgetFromWindow(window));
    HWND at = nullptr;
    ASSERT_EQ(toolbar->GetControlAt(1, &at), S_OK);
    EXPECT_EQ(at, c);
    ASSERT_EQ(toolbar->GetControlAt(2, &at), S_OK);
    // The insertion at 1 has pushed b up to 2, and the order of the others is kept.
    EXPECT_EQ(at, b);
    EXPECT_EQ(toolbar->GetControlAt(3, &at), E_INVALIDARG);
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(toolbar->GetControlAt(0, nullptr), E_POINTER);
    int index = 0;
    ASSERT_EQ(Object()->GetIndexOf(a, &index), S_OK);
    EXPECT_EQ(index, 0);
    // Removing destroys the control's window.
    QPointer<QWidget> gone(loose);
    EXPECT_EQ(toolbar->RemoveControlAt(1), S_OK);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(toolbar->GetControlCount(), 2);
    EXPECT_EQ(Object()->GetIndexOf(c, &index), E_INVALIDARG);
    EXPECT_EQ(index, -1);
    // The window behind c was destroyed with its removal, so its old handle is no longer found in
    // the toolbar.
    EXPECT_EQ(toolbar->RemoveControl(c), E_INVALIDARG);
    EXPECT_EQ(toolbar->RemoveControlAt(5), E_INVALIDARG);
}

TEST_F(BaseToolbar, TheLayoutIsAppliedLazilyAndMeasuredOnRequest)
{
    const HWND a = AddButton(40);
    const HWND b = AddButton(40);
    const HWND c = AddButton(40);
    // A local object that the window property refers to by a bare pointer. The property is
    // therefore removed at the end of the test, before the object goes away.
    FakeLayoutItem separator(7, 10);
    auto* line = new QWidget(host.get());
    line->resize(3, 4);
    const HWND lineWindow = KQCtlWindowFromWidget(line);
    // A property holds an untyped pointer, and whoever reads it back takes it for an IUnknown. The
    // cast makes sure that exactly this base address is stored.
    KQCtlSetProp(lineWindow, L"KQCTLIFACE", static_cast<IUnknown*>(&separator));
    ASSERT_EQ(toolbar->AddControl(lineWindow, -1), S_OK);
    EXPECT_TRUE(Object()->NeedsLayout());
    SIZE measured{100, 80};
    ASSERT_EQ(toolbar->CalcSize(&measured), S_OK);
    EXPECT_EQ(measured.cx, 100); // the separator takes the whole row
    // The third button does not fit beside the first two, so there are two rows of 20 and the
    // separator's 4, with a pixel above and below: 46.
    EXPECT_EQ(measured.cy, 1 + 20 + 20 + 4 + 1);
    EXPECT_TRUE(Object()->NeedsLayout()); // measuring moves nothing
    SIZE zero{0, 100};
    EXPECT_EQ(toolbar->CalcSize(&zero), S_FALSE);
    EXPECT_EQ(zero.cx, 0);
    EXPECT_EQ(toolbar->CalcSize(nullptr), E_POINTER);
    // A paint lays out first.
    Object()->grab();
    EXPECT_FALSE(Object()->NeedsLayout());
    EXPECT_EQ(KQCtlWidgetFromWindow(a)->pos(), QPoint(1, 1));
    EXPECT_EQ(KQCtlWidgetFromWindow(b)->pos(), QPoint(41, 1));
    EXPECT_EQ(KQCtlWidgetFromWindow(c)->pos(), QPoint(1, 21));
    EXPECT_EQ(line->pos(), QPoint(1, 41));
    EXPECT_EQ(line->width(), 98); // stretched over the row
    // Measuring and painting both had to ask the item for its flags and width. The count shows
    // that no reference was kept.
    EXPECT_EQ(separator.refs, 1u);
    int index = 0;
    // The point is right of the first row, so the index is that of the next row's first control,
    // c.
    ASSERT_EQ(Object()->GetRegionIndexFromPoint({95, 5}, &index), S_OK);
    EXPECT_EQ(index, 2);
    // A child that changes its size asks for a new layout.
    KQCtlSendMessage(window, KqCtrlGetGlobals().msgChildResized, reinterpret_cast<WPARAM>(a), 0);
    // The paint had cleared this flag, so the child's message must have set it again.
    EXPECT_TRUE(Object()->NeedsLayout());
    // Without the wrap style the other rows are hidden below the toolbar.
    ASSERT_EQ(toolbar->ModifyToolbarStyle(KQTOOLBAR_WRAP, 0), S_OK);
    // Applies the layout at once, without waiting for the next paint.
    ASSERT_TRUE(Object()->PosControls());
    EXPECT_TRUE(KQCtlWidgetFromWindow(c)->isHidden());
    EXPECT_EQ(KQCtlWidgetFromWindow(c)->pos(), QPoint(0, 23));
    EXPECT_FALSE(KQCtlWidgetFromWindow(b)->isHidden());
    // The toolbar outlives this test body and is taken down later. Without this line the property
    // would still point to the separator after its destruction.
    KQCtlRemoveProp(lineWindow, L"KQCTLIFACE");
}

TEST_F(BaseToolbar, TheFramePaintsLightTopLeftAndDarkBottomRight)
{
    // The window is 100 by 80, so the samples at x = 99 and y = 79 lie on its last column and row.
    // They are taken along the edges, away from the corners where two colours meet.
    const QImage framed = Object()->grab().toImage();
    EXPECT_EQ(toolbar_test::PixelAt(framed, 0, 40), RGB(196, 194, 191));
    EXPECT_EQ(toolbar_test::PixelAt(framed, 50, 0), RGB(196, 194, 191));
    EXPECT_EQ(toolbar_test::PixelAt(framed, 99, 40), RGB(131, 128, 126));
    EXPECT_EQ(toolbar_test::PixelAt(framed, 50, 79), RGB(131, 128, 126));
    ASSERT_EQ(toolbar->ModifyToolbarStyle(0, KQTOOLBAR_NOBORDER), S_OK);
    const QImage plain = Object()->grab().toImage();
    // Without the border the edge pixel must equal one from the middle of the same row, whatever
    // the background colour is.
    EXPECT_EQ(toolbar_test::PixelAt(plain, 0, 40), toolbar_test::PixelAt(plain, 50, 40));
}

} // namespace base_toolbar_test
