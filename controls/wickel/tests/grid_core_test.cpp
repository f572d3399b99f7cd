// The grid engine's core without a window: cell store, layout and scrolling,
// selection, keyboard moves and the clipboard text.
#include "grid/grid_core.h"

#include <tovaline_testing/registry_values.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A core that records what it would send to its owner.
class RecordingGrid : public CGridCore {
public:
    using CGridCore::CGridCore;
    // The defaulted comparison lets a test match a whole notification, row, column and code, in
    // one EXPECT_EQ.
    struct Sent {
        int row, col, code;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;

protected:
    // Stores the notifications in the order they are sent. The paste tests below write their cells
    // with this answer of 0.
    long SendGridNotify(int row, int col, int code) override
    {
        sent.push_back({row, col, code});
        return 0;
    }
};

// Collects a column from top to bottom, starting after the fixed rows so that header text never
// enters a comparison. The result is empty when all rows are fixed.
std::vector<CString> Column(const CGridCore& grid, int col)
{
    std::vector<CString> texts;
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        texts.push_back(grid.GetDisplayText(r, col));
    return texts;
}

TEST(GridCells, CountsFormatsAndDefaultSizes)
{
    CGridCore grid(1, 3);
    EXPECT_EQ(grid.GetRowHeight(0), 30);
    // The format goes on row 0 while it is the only row. The two rows added next take it over
    // column by column, whereas a column added later starts with format 0.
    grid.SetCellFormat(0, 2, 0x25);
    grid.SetRowCount(3);
    EXPECT_EQ(grid.GetCellFormat(1, 2), 0x25u);
    EXPECT_EQ(grid.GetCellFormat(2, 2), 0x25u);
    grid.SetColumnCount(4);
    EXPECT_EQ(grid.GetCellFormat(0, 3), 0u);
    EXPECT_EQ(grid.GetCellFormat(2, 3), 0u);

    // A font whose height is 15 without leading: rows added afterwards are 18 high.
    grid.SetFontMetrics(4, 15, 0, 6);
    // Row 2 existed before the font metrics changed and keeps its 30 pixels; only row 3, created
    // here, gets the new default of 18.
    grid.SetRowCount(4);
    EXPECT_EQ(grid.GetRowHeight(2), 30);
    EXPECT_EQ(grid.GetRowHeight(3), 18);
    // The last metric, 6, drives the default width: 6 * 12 + 8 = 80 pixels.
    EXPECT_EQ(grid.GetDefaultColumnWidth(), 6 * 12 + 8);

    CGridCore small(1, 1);
    // Asking for more fixed rows than the grid has succeeds and grows it, here from one row to
    // two.
    EXPECT_TRUE(small.SetFixedRowCount(2));
    EXPECT_EQ(small.GetRowCount(), 2);
    // The grid has four rows, so row 4 is the first invalid index. Getters answer a bad index with
    // -1 or null, and setters return FALSE and change nothing.
    EXPECT_EQ(grid.GetRowHeight(9), -1);
    EXPECT_FALSE(grid.SetRowHeight(0, -1));
    EXPECT_FALSE(grid.SetCellText(4, 0, L"x"));
    EXPECT_EQ(grid.GetCellImage(4, 0), -1);
    EXPECT_EQ(grid.GetCellFont(4, 0), nullptr);
}

TEST(GridCells, SetCellCopiesOnlyMaskedFields)
{
    CGridCore grid(2, 2);
    GRIDCELLITEM item;
    item.row = 1;
    item.col = 1;
    item.mask = GVIF_TEXT | GVIF_PARAM;
    item.text = L"hello";
    item.data = 42;
    // GVIF_FORMAT is absent from the mask, so this value must not reach the cell. The read below
    // does ask for the format and gets 0.
    item.format = 0x99;
    ASSERT_TRUE(grid.SetCell(&item));
    GRIDCELLITEM out;
    out.row = 1;
    out.col = 1;
    out.mask = GVIF_TEXT | GVIF_PARAM | GVIF_FORMAT;
    ASSERT_TRUE(grid.GetCell(&out));
    EXPECT_EQ(out.text, L"hello");
    EXPECT_EQ(out.data, 42u);
    EXPECT_EQ(out.format, 0u);
    // With two rows the valid indexes are 0 and 1, so row 2 is refused, as is a null item.
    item.row = 2;
    EXPECT_FALSE(grid.SetCell(&item));
    EXPECT_FALSE(grid.SetCell(nullptr));
}

TEST(GridCells, ListCellsShowTheirOption)
{
    CGridCore grid(1, 1);
    grid.SetCellType(0, 0, GVIT_LIST);
    grid.SetChoiceList(3, {L"a", L"b", L"c", L"d"});
    // A list cell stores one number as text: list id times 65536 plus a zero-based option index.
    // Here that is list 3, option 3, which shows the fourth entry, "d".
    grid.SetCellText(0, 0, std::to_wstring(3 * 65536 + 3));
    EXPECT_EQ(grid.GetDisplayText(0, 0), L"d");
    int number = 0;
    EXPECT_TRUE(grid.GetListValue(0, 0, &number));
    EXPECT_EQ(number, 3 * 65536 + 3);
    // Replacing list 3 with a shorter one leaves the stored number alone, but index 3 is now past
    // the last option, 2, so the bad-value text appears. The next case names list 9, which was
    // never set.
    grid.SetChoiceList(3, {L"a", L"b", L"c"});
    EXPECT_EQ(grid.GetDisplayText(0, 0), kGridBadValue);
    grid.SetCellText(0, 0, std::to_wstring(9 * 65536));
    EXPECT_EQ(grid.GetDisplayText(0, 0), kGridBadValue);
    // The cell still holds a number as text, but GetListValue works only on cells of type
    // GVIT_LIST.
    grid.SetCellType(0, 0, GVIT_TEXT);
    EXPECT_FALSE(grid.GetListValue(0, 0, &number));
}

TEST(GridCells, SortIsOrdinalAndFlips)
{
    CGridCore grid(4, 2, 1, 0);
    const wchar_t* texts[] = {L"b", L"B", L"a"};
    // Column 0 records each row's starting position and the heights are 10, 11 and 12, so the
    // checks can tell which row ended up where.
    for (int r = 0; r < 3; ++r) {
        grid.SetCellText(r + 1, 1, texts[r]);
        grid.SetCellText(r + 1, 0, std::to_wstring(r));
        grid.SetRowHeight(r + 1, 10 + r);
    }
    // Ordinal order compares character codes: "B" is 66, "a" is 97 and "b" is 98. "B" began at r =
    // 1, so its height of 11 must now be found in row 1.
    ASSERT_TRUE(grid.SortRowsByText(1, TRUE));
    EXPECT_EQ(Column(grid, 1), (std::vector<CString>{L"B", L"a", L"b"}));
    // Whole rows move, heights with them.
    EXPECT_EQ(Column(grid, 0), (std::vector<CString>{L"1", L"2", L"0"}));
    EXPECT_EQ(grid.GetRowHeight(1), 11);
    ASSERT_TRUE(grid.SortRowsByText(1, FALSE));
    EXPECT_EQ(Column(grid, 1), (std::vector<CString>{L"b", L"a", L"B"}));

    // One row below the header leaves nothing to order, and the sort reports FALSE. A column index
    // out of range does the same.
    CGridCore one(2, 1, 1, 0);
    one.SetCellText(1, 0, L"z");
    EXPECT_FALSE(one.SortRowsByText(0, TRUE));
    EXPECT_FALSE(grid.SortRowsByText(5, TRUE));
}

TEST(GridCells, DeletionMovesFocusAndSelection)
{
    CGridCore grid(4, 3);
    grid.SetFocusCell(2, 1);
    // Deleting the focused row leaves no focus at all; it does not pass to a neighbour. Deleting a
    // row above, as done next, shifts focus and selection up by one instead.
    grid.DeleteRow(2);
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
    grid.SetFocusCell(2, 1);
    grid.SetSelectionRange(2, 2, 2, 2);
    EXPECT_TRUE(grid.DeleteRow(0));
    EXPECT_EQ(grid.GetFocusCell(), (CCellID{1, 1}));
    const CCellSpan span = grid.GetSelectionRange();
    EXPECT_EQ(span.minRow, 1);
    EXPECT_EQ(span.minCol, 2);
    EXPECT_TRUE(grid.DeleteColumn(0));
    EXPECT_EQ(grid.GetColumnCount(), 2);
    EXPECT_EQ(grid.GetSelectionRange().minCol, 1);
    EXPECT_FALSE(grid.DeleteColumn(2));
    // An empty selection is reported with a maxRow of -1, which is what callers can test for.
    grid.DeleteAllCells();
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.GetSelectionRange().maxRow, -1);
}

// Ten rows of 20 pixels and ten columns of 50, one fixed row and column.
CGridCore& Layout(CGridCore& grid)
{
    // The loops assume a grid of at least ten rows and ten columns. The content is then 200 pixels
    // high and 500 wide, in a client area of 200 by 100.
    for (int r = 0; r < 10; ++r)
        grid.SetRowHeight(r, 20);
    for (int c = 0; c < 10; ++c)
        grid.SetColumnWidth(c, 50);
    grid.SetClientSize(200, 100);
    return grid;
}

TEST(GridLayout, ScrollRangeAndPositions)
{
    CGridCore grid(10, 10, 1, 1);
    // Set explicitly because a new core takes its wheel step from the user's settings, which would
    // make the pixel positions below depend on the machine.
    grid.m_nWheelLines = 3;
    Layout(grid);
    EXPECT_EQ(grid.GetScrollMax(true), 199);
    EXPECT_EQ(grid.GetScrollPage(true), 100);
    // The range ends at 199 and a page is 100, so the last position is 199 - 100 + 1 = 100. That
    // hides five rows of 20, rows 1 to 5, and row 6 comes first.
    grid.OnVScroll(SB_BOTTOM);
    EXPECT_EQ(grid.GetScrollPos(true), 100);
    EXPECT_EQ(grid.GetFirstVisibleCell().row, 6);
    EXPECT_EQ(grid.GetVisibleRange().maxRow, 9);
    // Line down at the end leaves the position.
    grid.OnVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid.GetScrollPos(true), 100);
    // Offset 10 lies inside row 1, and a partly passed row counts as scrolled out, so row 2 comes
    // first. One line up then returns to position 0.
    grid.OnVScroll(SB_THUMBTRACK, 10);
    EXPECT_EQ(grid.GetFirstVisibleCell().row, 2);
    grid.OnVScroll(SB_LINEUP);
    EXPECT_EQ(grid.GetScrollPos(true), 0);
    // Middle of row 3 (non-fixed offset 50) makes row 4 the first visible.
    grid.OnVScroll(SB_THUMBTRACK, 50);
    EXPECT_EQ(grid.GetFirstVisibleCell().row, 4);
    grid.OnVScroll(SB_TOP);
    // A delta of -120 is one notch down: three lines of 20 pixels give position 60. The half notch
    // that follows moves nothing.
    grid.OnMouseWheel(-120);
    EXPECT_EQ(grid.GetScrollPos(true), 60);
    grid.OnMouseWheel(60);
    EXPECT_EQ(grid.GetScrollPos(true), 60);
    grid.OnMouseWheel(120);
    EXPECT_EQ(grid.GetScrollPos(true), 0);

    CGridCore fits(3, 2, 1, 1);
    fits.SetClientSize(500, 500);
    EXPECT_EQ(fits.GetScrollMax(true), 0);
    fits.SetClientSize(0, 0);
    EXPECT_EQ(fits.GetFixedRowCount(), 1);
    EXPECT_EQ(fits.GetFixedColumnCount(), 1);
}

TEST(GridLayout, WheelLinesComeFromTheUserSettings)
{
    // The value must be in place before the grid is constructed, since m_nWheelLines is filled at
    // that point.
    tovaline_test::SetRegistryString(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"WheelScrollLines", L"5");
    CGridCore grid(10, 10, 1, 1);
    HKEY desktop = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_ALL_ACCESS, &desktop), ERROR_SUCCESS);
    RegDeleteValueW(desktop, L"WheelScrollLines");
    RegCloseKey(desktop);
    // The registry value is gone by now, yet the existing grid keeps its 5. A core built
    // afterwards falls back to 3.
    EXPECT_EQ(grid.m_nWheelLines, 5);
    EXPECT_EQ(CGridCore().m_nWheelLines, 3);
    Layout(grid);
    grid.OnMouseWheel(-120);
    EXPECT_EQ(grid.GetFirstVisibleCell().row, 6);
    // -1 scrolls by pages.
    grid.m_nWheelLines = -1;
    // A page is the client height less the fixed row, 100 - 20 = 80 pixels, so one notch up goes
    // from position 100 to 20.
    grid.OnMouseWheel(120);
    EXPECT_EQ(grid.GetScrollPos(true), 20);
}

TEST(GridLayout, PointsAndRectsAgree)
{
    CGridCore grid(10, 10, 1, 1);
    Layout(grid);
    grid.OnHScroll(SB_LINERIGHT); // column 2 is the first scrolled one
    // Points outside the cells are not treated alike. Far to the right, the column is clamped to
    // the last one, 9; far below, the row becomes -1; negative coordinates give -1 for both. With
    // allowFixed off, a point over the fixed column loses its column but keeps its row.
    struct Case {
        POINT point;
        BOOL allowFixed;
        CCellID cell;
    } cases[] = {
        {{0, 0}, TRUE, {0, 0}},     {{49, 19}, TRUE, {0, 0}},    {{50, 20}, TRUE, {1, 2}},
        {{99, 39}, TRUE, {1, 2}},   {{100, 40}, TRUE, {2, 3}},   {{10, 30}, FALSE, {1, -1}},
        {{5000, 30}, TRUE, {1, 9}}, {{60, 5000}, TRUE, {-1, 2}}, {{-1, -1}, TRUE, {-1, -1}},
    };
    for (const Case& c : cases) {
        const CCellID cell = grid.GetCellFromPoint(c.point, c.allowFixed);
        EXPECT_EQ(cell, c.cell) << c.point.x << "," << c.point.y;
        RECT rect{};
        if (cell.IsValid() && grid.GetCellRect(cell.row, cell.col, &rect)) {
            EXPECT_LE(rect.left, c.point.x);
            EXPECT_LE(rect.top, c.point.y);
            // The point at x = 5000 was clamped to column 9, whose rectangle ends well to the left
            // of it, so the far edges are compared only for points within the layout.
            if (c.point.x < 5000 && c.point.y < 5000) {
                EXPECT_GE(rect.right, c.point.x);
                EXPECT_GE(rect.bottom, c.point.y);
                // The inclusive corners map back to the cell.
                EXPECT_EQ(grid.GetCellFromPoint(POINT{rect.right, rect.bottom}), cell);
            }
        }
    }
    RECT rect{};
    EXPECT_FALSE(grid.GetCellRect(1, 1, &rect)); // scrolled out on the left
    EXPECT_TRUE(grid.GetCellRect(1, 2, &rect));
    EXPECT_EQ(rect.left, 50);
    // Rectangles are inclusive: a 50 pixel column starting at 50 ends at 99, not 100.
    EXPECT_EQ(rect.right, 99);
    // Below the 20 pixel header, row 4 covers 80 to 99 and just fits into 100 pixels. Row 5 would
    // start at 100, outside the client area.
    EXPECT_TRUE(grid.IsCellVisible(4, 2));
    EXPECT_FALSE(grid.IsCellVisible(5, 2));
    // Cut by the bottom edge: visible, and making sure scrolls one more line.
    grid.SetClientSize(200, 90);
    EXPECT_TRUE(grid.IsCellVisible(4, 2));
    grid.EnsureCellVisible(4, 2);
    EXPECT_EQ(grid.GetFirstVisibleCell().row, 2);
    grid.SetClientSize(200, 100);
    grid.EnsureCellVisible(9, 9);
    EXPECT_TRUE(grid.GetCellRect(9, 9, &rect));
    EXPECT_LT(rect.bottom, 100);
    EXPECT_LT(rect.right, 200);
}

TEST(GridSelection, RangesAdditiveAndHeaders)
{
    CGridCore grid(5, 5, 1, 1);
    grid.SetSelectionRange(1, 1, 2, 2);
    CCellSpan span = grid.GetSelectionRange();
    EXPECT_EQ((std::vector<int>{span.minRow, span.minCol, span.maxRow, span.maxCol}), (std::vector<int>{1, 1, 2, 2}));
    // Sets the current block aside so that the next range is added to it instead of replacing it.
    // GetSelectionRange then returns the box around both blocks, (1, 1) to (4, 4).
    grid.KeepSelectionForAdding();
    grid.SetSelectionRange(4, 4, 4, 4);
    span = grid.GetSelectionRange();
    EXPECT_EQ((std::vector<int>{span.minRow, span.minCol, span.maxRow, span.maxCol}), (std::vector<int>{1, 1, 4, 4}));
    grid.ClearSelection();
    EXPECT_EQ(grid.GetSelectionRange().maxRow, 2); // the kept cells stay
    // The kept cells survive ClearSelection until they are forgotten, so this call has to come
    // first for the selection to become empty.
    grid.ForgetAddedSelection();
    grid.ClearSelection();
    EXPECT_EQ(grid.GetSelectionRange().maxRow, -1);

    // A header click on column 3 selects its rows.
    grid.m_selectionStart = CCellID{0, 3};
    grid.OnFixedRowClick(CCellID{0, 3});
    span = grid.GetSelectionRange();
    EXPECT_EQ((std::vector<int>{span.minRow, span.minCol, span.maxRow, span.maxCol}), (std::vector<int>{1, 3, 4, 3}));
    grid.m_bEnableSelection = FALSE;
    // With selection disabled the call is ignored and does not clear anything: the column 3
    // selection from the header click remains.
    grid.SetSelectionRange(1, 1, 1, 1);
    EXPECT_EQ(grid.GetSelectionRange().minCol, 3);

    // Row-list mode: header clicks sort up, then down, another column up again.
    CGridCore list(4, 2, 1, 0);
    list.m_bListMode = TRUE;
    const wchar_t* texts[] = {L"b", L"B", L"a"};
    for (int r = 0; r < 3; ++r) {
        list.SetCellText(r + 1, 0, texts[r]);
        // Column 1 holds the same texts in reverse. After two clicks on column 0 it reads a, b, B,
        // so the third click has to reorder the rows to pass.
        list.SetCellText(r + 1, 1, texts[2 - r]);
    }
    list.OnFixedRowClick(CCellID{0, 0});
    EXPECT_EQ(Column(list, 0), (std::vector<CString>{L"B", L"a", L"b"}));
    list.OnFixedRowClick(CCellID{0, 0});
    EXPECT_EQ(Column(list, 0), (std::vector<CString>{L"b", L"a", L"B"}));
    list.OnFixedRowClick(CCellID{0, 1});
    EXPECT_TRUE(list.IsSortAscending());
    EXPECT_EQ(Column(list, 1), (std::vector<CString>{L"B", L"a", L"b"}));
}

TEST(GridKeys, NavigationWrapsAndDeletes)
{
    CGridCore grid(3, 3, 1, 1);
    // Everything fits into this client area, so the paging key further down has nothing to scroll
    // and must move the focus itself.
    grid.SetClientSize(1000, 1000);
    grid.SetFocusCell(1, 2);
    // Column 2 is the last one, so Tab wraps to the first non-fixed column of the next row.
    // Passing true walks the same path backwards. At the last cell there is nowhere to wrap to,
    // and the call returns FALSE.
    EXPECT_TRUE(grid.MoveFocusByKey(gridkey::kTab, false));
    EXPECT_EQ(grid.GetFocusCell(), (CCellID{2, 1}));
    EXPECT_TRUE(grid.MoveFocusByKey(gridkey::kTab, true));
    EXPECT_EQ(grid.GetFocusCell(), (CCellID{1, 2}));
    grid.SetFocusCell(2, 2);
    EXPECT_FALSE(grid.MoveFocusByKey(gridkey::kTab, false));
    EXPECT_FALSE(grid.MoveFocusByKey(gridkey::kDown, false));
    // Home changes the row, not the column: from (2, 2) it goes to the first non-fixed row, (1,
    // 2).
    EXPECT_TRUE(grid.MoveFocusByKey(gridkey::kHome, false));
    EXPECT_EQ(grid.GetFocusCell(), (CCellID{1, 2}));
    EXPECT_FALSE(grid.MoveFocusByKey(gridkey::kUp, false));  // not into the header
    EXPECT_TRUE(grid.MoveFocusByKey(gridkey::kNext, false)); // cannot scroll: last row
    EXPECT_EQ(grid.GetFocusCell(), (CCellID{2, 2}));
    EXPECT_EQ(grid.GetCellState(2, 2) & GVIS_FOCUSED, GVIS_FOCUSED);
    EXPECT_EQ(grid.GetCellState(1, 2) & GVIS_FOCUSED, 0u);

    grid.SetCellText(2, 2, L"keep");
    // The flag is added to the existing state, because a plain assignment would drop the focus bit
    // the cell carries.
    grid.SetCellState(2, 2, grid.GetCellState(2, 2) | GVIS_READONLY);
    grid.MoveFocusByKey(gridkey::kDelete, false);
    EXPECT_EQ(grid.GetDisplayText(2, 2), L"keep");
    grid.SetCellText(2, 1, L"gone");
    grid.SetFocusCell(2, 1);
    // Turning editing off for the whole grid protects even a cell without the read-only flag;
    // turning it on again lets the same key empty it.
    grid.m_bEditable = FALSE;
    grid.MoveFocusByKey(gridkey::kDelete, false);
    EXPECT_EQ(grid.GetDisplayText(2, 1), L"gone");
    grid.m_bEditable = TRUE;
    grid.MoveFocusByKey(gridkey::kDelete, false);
    EXPECT_EQ(grid.GetDisplayText(2, 1), L"");
}

TEST(GridClipboard, CopyAndPasteRoundTrip)
{
    RecordingGrid grid(4, 4, 1, 1);
    grid.SetCellText(1, 1, L"A");
    grid.SetCellText(1, 2, L"B");
    grid.SetCellText(2, 1, L"C");
    grid.SetSelectionRange(1, 1, 2, 2);
    const CString copied = grid.CopySelectionText();
    // Tabs separate columns and line feeds separate rows, with none after the last. The empty cell
    // (2, 2) is written as a single space.
    EXPECT_EQ(copied, L"A\tB\nC\t ");
    EXPECT_EQ(RecordingGrid(1, 1).CopySelectionText(), L"");

    RecordingGrid target(4, 4, 1, 1);
    target.SetCellText(2, 2, L"old");
    ASSERT_TRUE(target.PasteText(1, 1, copied));
    EXPECT_EQ(target.GetDisplayText(1, 1), L"A");
    EXPECT_EQ(target.GetDisplayText(1, 2), L"B");
    EXPECT_EQ(target.GetDisplayText(2, 1), L"C");
    // The copied space is trimmed on pasting, so it replaces "old" with an empty text and the
    // round trip restores the empty cell.
    EXPECT_EQ(target.GetDisplayText(2, 2), L"");
    EXPECT_EQ(target.sent.front(), (RecordingGrid::Sent{1, 1, GVN_BEGINLABELEDIT}));
    // Four cells are pasted with two notifications each. The first one recorded is for (1, 1), so
    // the direct SetCellText call on (2, 2) before it sent nothing.
    EXPECT_EQ(target.sent.size(), 8u);

    // Commas stay inside a field; an empty field keeps its column; a line
    // feed at the end opens no line.
    RecordingGrid commas(4, 5, 1, 1);
    commas.SetCellText(1, 2, L"was");
    // Acts as a marker: if the trailing line feed opened another line, this cell would be
    // overwritten with an empty field.
    commas.SetCellText(2, 1, L"below");
    ASSERT_TRUE(commas.PasteText(1, 1, L"1,5\t\t x \n"));
    EXPECT_EQ(commas.GetDisplayText(1, 1), L"1,5");
    EXPECT_EQ(commas.GetDisplayText(1, 2), L"");
    EXPECT_EQ(commas.GetDisplayText(1, 3), L"x");
    EXPECT_EQ(commas.GetDisplayText(2, 1), L"below");

    // Read-only cells are skipped; a read-only target or editing off refuses.
    RecordingGrid guarded(3, 3, 1, 1);
    guarded.SetCellText(1, 2, L"fixed");
    guarded.SetCellState(1, 2, GVIS_READONLY);
    ASSERT_TRUE(guarded.PasteText(1, 1, L"p\tq"));
    EXPECT_EQ(guarded.GetDisplayText(1, 1), L"p");
    EXPECT_EQ(guarded.GetDisplayText(1, 2), L"fixed");
    // A read-only cell inside the pasted block is passed over and the paste still succeeds, but
    // one at the starting position makes the whole paste fail.
    EXPECT_FALSE(guarded.PasteText(1, 2, L"z"));
    guarded.m_bEditable = FALSE;
    EXPECT_FALSE(guarded.PasteText(1, 1, L"z"));
    EXPECT_EQ(guarded.GetDisplayText(1, 1), L"p");
    // The range holds one writable and one read-only cell. Clearing does nothing while editing is
    // off; once it is on, only the writable cell is emptied.
    guarded.SetSelectionRange(1, 1, 1, 2);
    guarded.ClearSelectedCells();
    EXPECT_EQ(guarded.GetDisplayText(1, 1), L"p");
    guarded.m_bEditable = TRUE;
    guarded.ClearSelectedCells();
    EXPECT_EQ(guarded.GetDisplayText(1, 1), L"");
    EXPECT_EQ(guarded.GetDisplayText(1, 2), L"fixed");
}

} // namespace
