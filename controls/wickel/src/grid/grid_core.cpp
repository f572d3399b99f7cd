/*
 * Holds a grid's cells, sizes, focus, selection and scroll state, and works out layout, mouse and
 * keyboard behaviour without drawing anything itself. The leading fixed rows and columns act as
 * headers; the rest scrolls in pixels, but the view starts at a whole cell. Changes to counts or
 * sizes lead through UpdateScrollBars, which sets the limits that scrolling and hit testing rely
 * on. A selected cell is recorded twice, as a state bit and in a map keyed by position, so code
 * that moves or removes cells must keep the two in step.
 */
#include "grid/grid_core.h"

#include <platform/registry.h>
#include <platform/text.h>

#include <algorithm>
#include <cwchar>

int KQGridReadWheelLines()
{
    wchar_t text[32] = {};
    // One character is held back, so the zeroed buffer stays terminated whatever is read. A
    // missing value gives 3 lines; "-1" is kept as -1, which OnMouseWheel takes as whole pages.
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"WheelScrollLines", RRF_RT_REG_SZ, nullptr, text,
                     &size) != ERROR_SUCCESS)
        return 3;
    return static_cast<int>(std::wcstol(text, nullptr, 10));
}

// The font comes before the counts because CreateCell copies it into new cells. The fixed counts
// come last and can enlarge the grid: 1 row with 2 fixed rows ends up as 2 rows.
CGridCore::CGridCore(int rows, int cols, int fixedRows, int fixedCols)
{
    m_nWheelLines = KQGridReadWheelLines();
    m_font.lfHeight = -12;
    m_font.lfWeight = 400;
    platform::CopyTextToField(L"Sans Serif", m_font.lfFaceName, platform::FieldFit::Cut);
    SetRowCount(rows);
    SetColumnCount(cols);
    SetFixedRowCount(fixedRows);
    SetFixedColumnCount(fixedCols);
}

CGridCore::~CGridCore() = default;

// ---------------------------------------------------------------- counts

std::unique_ptr<CGridCell> CGridCore::CreateCell(int row, int col)
{
    // A new cell takes its format from the cell above, so a column keeps its alignment as rows are
    // added. Rows must therefore be filled from the top down.
    auto cell = std::make_unique<CGridCell>();
    if (row > 0)
        if (const CGridCell* above = GetCell(row - 1, col))
            cell->format = above->format;
    cell->font = m_font;
    return cell;
}

// Resets state and text but leaves font, format, type, image and data. `cell` must be the one at
// `row`, `col`: the state goes through SetCellState by position so that the selection map drops
// its entry.
void CGridCore::EmptyCell(CGridCell* cell, int row, int col)
{
    SetCellState(row, col, 0);
    cell->text.clear();
}

// Shrinking pulls in the fixed count and drops a focus that lay in the removed rows; growing gives
// the new rows the default height and fresh cells. An unchanged count succeeds without touching
// anything.
BOOL CGridCore::SetRowCount(int rows)
{
    if (rows < 0)
        return FALSE;
    if (rows == m_nRows)
        return TRUE;
    if (rows < m_nFixedRows)
        m_nFixedRows = rows;
    if (m_focus.row >= rows)
        m_focus = CCellID{};
    // Cells about to go are emptied while they still exist; otherwise the selection map would keep
    // positions beyond the last row.
    for (int r = rows; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            EmptyCell(m_rows[r][c].get(), r, c);
    const int old = m_nRows;
    m_rows.resize(rows);
    m_rowHeights.resize(rows, m_nDefRowHeight);
    m_nRows = rows;
    for (int r = old; r < rows; ++r) {
        m_rows[r].resize(m_nCols);
        for (int c = 0; c < m_nCols; ++c)
            m_rows[r][c] = CreateCell(r, c);
    }
    UpdateScrollBars();
    InvalidateAll();
    return TRUE;
}

// The counterpart of SetRowCount, except that each existing row has to be cut or extended on its
// own.
BOOL CGridCore::SetColumnCount(int cols)
{
    if (cols < 0)
        return FALSE;
    if (cols == m_nCols)
        return TRUE;
    if (cols < m_nFixedCols)
        m_nFixedCols = cols;
    if (m_focus.col >= cols)
        m_focus = CCellID{};
    for (int r = 0; r < m_nRows; ++r)
        for (int c = cols; c < m_nCols; ++c)
            EmptyCell(m_rows[r][c].get(), r, c);
    const int old = m_nCols;
    m_colWidths.resize(cols, m_nDefColWidth);
    m_nCols = cols;
    for (int r = 0; r < m_nRows; ++r) {
        m_rows[r].resize(cols);
        for (int c = old; c < cols; ++c)
            m_rows[r][c] = CreateCell(r, c);
    }
    UpdateScrollBars();
    InvalidateAll();
    return TRUE;
}

// Asks for more rows when the grid has fewer than `rows`. Focus belongs to the scrolling part, so
// it is dropped when its row becomes a header.
BOOL CGridCore::SetFixedRowCount(int rows)
{
    if (rows < 0 || (m_nRows < rows && !SetRowCount(rows)))
        return FALSE;
    if (m_focus.row >= 0 && m_focus.row < rows)
        m_focus = CCellID{};
    m_nFixedRows = rows;
    InvalidateAll();
    return TRUE;
}

BOOL CGridCore::SetFixedColumnCount(int cols)
{
    if (cols < 0 || (m_nCols < cols && !SetColumnCount(cols)))
        return FALSE;
    if (m_focus.col >= 0 && m_focus.col < cols)
        m_focus = CCellID{};
    m_nFixedCols = cols;
    InvalidateAll();
    return TRUE;
}

// ---------------------------------------------------------------- sizes

int CGridCore::GetRowHeight(int row) const
{
    // -1 marks a row that does not exist, since 0 is a valid height.
    return row < 0 || row >= m_nRows ? -1 : m_rowHeights[row];
}

int CGridCore::GetColumnWidth(int col) const
{
    return col < 0 || col >= m_nCols ? -1 : m_colWidths[col];
}

// Sets the number alone. Scroll limits and the picture follow once UpdateScrollBars and
// InvalidateAll are called.
BOOL CGridCore::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= m_nRows || height < 0)
        return FALSE;
    m_rowHeights[row] = height;
    return TRUE;
}

BOOL CGridCore::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= m_nCols || width < 0)
        return FALSE;
    m_colWidths[col] = width;
    return TRUE;
}

int CGridCore::GetFixedRowHeight() const
{
    int sum = 0;
    for (int r = 0; r < m_nFixedRows; ++r)
        sum += m_rowHeights[r];
    return sum;
}

int CGridCore::GetFixedColumnWidth() const
{
    int sum = 0;
    for (int c = 0; c < m_nFixedCols; ++c)
        sum += m_colWidths[c];
    return sum;
}

// Summed in 64 bits because many rows can exceed an int; UpdateScrollBars caps the result.
long long CGridCore::GetVirtualHeight() const
{
    long long sum = 0;
    for (int h : m_rowHeights)
        sum += h;
    return sum;
}

long long CGridCore::GetVirtualWidth() const
{
    long long sum = 0;
    for (int w : m_colWidths)
        sum += w;
    return sum;
}

// Changes the defaults for rows and columns added later, not existing ones. With a space of 4,
// height 13, leading 0 and average width 6, a row is 16 high and a column 6 * 12 + 2 * 4 = 80
// wide.
void CGridCore::SetFontMetrics(int spaceWidth, int height, int externalLeading, int averageCharWidth)
{
    m_nMargin = spaceWidth;
    m_nDefRowHeight = height + externalLeading + 3;
    m_nDefColWidth = averageCharWidth * 12 + 2 * m_nMargin;
}

// Overwrites the font of all existing cells, including fonts set one by one with SetCellFont. New
// cells get it through CreateCell.
void CGridCore::SetGridFont(const LOGFONTW& font)
{
    m_font = font;
    for (auto& row : m_rows)
        for (auto& cell : row)
            cell->font = font;
}

// ---------------------------------------------------------------- cells

CGridCell* CGridCore::GetCell(int row, int col) const
{
    return IsValid(row, col) ? m_rows[row][col].get() : nullptr;
}

// Copies just the fields that `mask` names and leaves the others. Text is stored raw, so a list
// cell expects its number here and not the choice it shows.
BOOL CGridCore::SetCell(const GRIDCELLITEM* item)
{
    CGridCell* cell = item ? GetCell(item->row, item->col) : nullptr;
    if (!cell)
        return FALSE;
    if (item->mask & GVIF_TEXT)
        cell->text = item->text;
    if (item->mask & GVIF_IMAGE)
        cell->image = item->image;
    if (item->mask & GVIF_PARAM)
        cell->data = item->data;
    if (item->mask & GVIF_STATE)
        cell->state = item->state;
    if (item->mask & GVIF_BKCLR)
        cell->backColor = item->backColor;
    if (item->mask & GVIF_FGCLR)
        cell->textColor = item->textColor;
    if (item->mask & GVIF_FORMAT)
        cell->format = item->format;
    if (item->mask & GVIF_FONT)
        cell->font = item->font;
    if (item->mask & GVIF_TYPE)
        cell->type = item->type;
    return TRUE;
}

// `mask` is input here as well: fields it does not name keep what the caller had in them. Text
// comes back as displayed, so for a list cell it is the choice and not the stored number.
BOOL CGridCore::GetCell(GRIDCELLITEM* item)
{
    const CGridCell* cell = item ? GetCell(item->row, item->col) : nullptr;
    if (!cell)
        return FALSE;
    if (item->mask & GVIF_TEXT)
        item->text = GetDisplayText(item->row, item->col);
    if (item->mask & GVIF_IMAGE)
        item->image = cell->image;
    if (item->mask & GVIF_PARAM)
        item->data = cell->data;
    if (item->mask & GVIF_STATE)
        item->state = cell->state;
    if (item->mask & GVIF_BKCLR)
        item->backColor = cell->backColor;
    if (item->mask & GVIF_FGCLR)
        item->textColor = cell->textColor;
    if (item->mask & GVIF_FORMAT)
        item->format = cell->format;
    if (item->mask & GVIF_FONT)
        item->font = cell->font;
    if (item->mask & GVIF_TYPE)
        item->type = cell->type;
    return TRUE;
}

BOOL CGridCore::SetCellText(int row, int col, const CString& text)
{
    CGridCell* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    cell->text = text;
    return TRUE;
}

// Replaces the whole state, so callers that change one bit read the state first and combine. The
// selection map is updated when the selected bit flips, which is what lets the selection be walked
// without scanning the grid.
BOOL CGridCore::SetCellState(int row, int col, UINT state)
{
    CGridCell* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    if ((cell->state & GVIS_SELECTED) && !(state & GVIS_SELECTED))
        m_selected.erase(Key(row, col));
    else if (!(cell->state & GVIS_SELECTED) && (state & GVIS_SELECTED))
        m_selected[Key(row, col)] = CCellID{row, col};
    cell->state = state;
    return TRUE;
}

UINT CGridCore::GetCellState(int row, int col) const
{
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->state : 0;
}

BOOL CGridCore::SetCellFormat(int row, int col, UINT format)
{
    CGridCell* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    cell->format = format;
    return TRUE;
}

UINT CGridCore::GetCellFormat(int row, int col) const
{
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->format : 0;
}

BOOL CGridCore::SetCellType(int row, int col, int type)
{
    CGridCell* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    cell->type = type;
    return TRUE;
}

int CGridCore::GetCellType(int row, int col) const
{
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->type : 0;
}

BOOL CGridCore::SetCellFont(int row, int col, const LOGFONTW& font)
{
    CGridCell* cell = GetCell(row, col);
    if (!cell)
        return FALSE;
    cell->font = font;
    return TRUE;
}

const LOGFONTW* CGridCore::GetCellFont(int row, int col) const
{
    const CGridCell* cell = GetCell(row, col);
    return cell ? &cell->font : nullptr;
}

int CGridCore::GetCellImage(int row, int col) const
{
    const CGridCell* cell = GetCell(row, col);
    return cell ? cell->image : -1;
}

// Reads the number stored in a list cell, not the text shown for it. Cells of another type give
// FALSE and leave `value` alone.
BOOL CGridCore::GetListValue(int row, int col, int* value) const
{
    const CGridCell* cell = GetCell(row, col);
    if (!cell || cell->type != GVIT_LIST || !value)
        return FALSE;
    *value = static_cast<int>(std::wcstol(cell->text.c_str(), nullptr, 10));
    return TRUE;
}

CString CGridCore::GetDisplayText(int row, int col) const
{
    const CGridCell* cell = GetCell(row, col);
    if (!cell)
        return CString();
    if (cell->type != GVIT_LIST)
        return cell->text;
    // A list cell stores one number: the high 16 bits name the choice list, the low 16 the entry.
    // "131073" is 2 * 65536 + 1, so it shows entry 1, the second, of list 2. Text that is no
    // number counts as 0 and means entry 0 of list 0.
    const auto number = static_cast<DWORD>(std::wcstoll(cell->text.c_str(), nullptr, 10));
    const std::vector<CString>* list = GetChoiceList(static_cast<int>(number >> 16));
    const std::size_t index = number & 0xFFFF;
    if (!list || index >= list->size())
        return CString(kGridBadValue);
    return (*list)[index];
}

// Key -1 sets the default choices, which GetChoiceList does not search. Setting a key again
// destroys its old list, so pointers obtained from GetChoiceList for that key must not be kept.
void CGridCore::SetChoiceList(int key, std::vector<CString> list)
{
    if (key == -1)
        m_defaultChoices = std::move(list);
    else
        m_choiceLists[key] = std::make_unique<std::vector<CString>>(std::move(list));
}

const std::vector<CString>* CGridCore::GetChoiceList(int key) const
{
    auto it = m_choiceLists.find(key);
    return it == m_choiceLists.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------- auto-size

BOOL CGridCore::AutoSizeRow(int row)
{
    if (row < 0 || row >= m_nRows)
        return FALSE;
    // Starts from 0, so the row can shrink as well as grow; without columns it ends at height 0.
    int height = 0;
    for (int c = 0; c < m_nCols; ++c)
        height = std::max<int>(height, GetCellExtent(row, c).cy);
    m_rowHeights[row] = height;
    UpdateScrollBars();
    return TRUE;
}

BOOL CGridCore::AutoSizeColumn(int col)
{
    if (col < 0 || col >= m_nCols)
        return FALSE;
    int width = 0;
    for (int r = 0; r < m_nRows; ++r)
        width = std::max<int>(width, GetCellExtent(r, col).cx);
    m_colWidths[col] = width;
    UpdateScrollBars();
    return TRUE;
}

void CGridCore::AutoSizeAll()
{
    // Zeroed first because the loop below can only enlarge. One pass over the cells then settles
    // widths and heights together.
    std::fill(m_rowHeights.begin(), m_rowHeights.end(), 0);
    std::fill(m_colWidths.begin(), m_colWidths.end(), 0);
    for (int c = 0; c < m_nCols; ++c)
        for (int r = 0; r < m_nRows; ++r) {
            const SIZE extent = GetCellExtent(r, c);
            m_colWidths[c] = std::max<int>(m_colWidths[c], extent.cx);
            m_rowHeights[r] = std::max<int>(m_rowHeights[r], extent.cy);
        }
    UpdateScrollBars();
    InvalidateAll();
}

// ---------------------------------------------------------------- deletion and sorting

BOOL CGridCore::DeleteRow(int row)
{
    if (row < 0 || row >= m_nRows)
        return FALSE;
    // The row's own selection entries must go before the rows below move up into their keys.
    for (int c = 0; c < m_nCols; ++c)
        EmptyCell(m_rows[row][c].get(), row, c);
    // Cells below move up one row: their selection keys follow.
    for (int r = row + 1; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            if (m_rows[r][c]->state & GVIS_SELECTED) {
                // Going downwards matters. With rows 3 and 4 selected and row 2 deleted, 3 becomes
                // 2 first and 4 then takes the freed key 3; in the other order, moving 3 would
                // erase the entry just written for 4.
                m_selected.erase(Key(r, c));
                m_selected[Key(r - 1, c)] = CCellID{r - 1, c};
            }
    m_rows.erase(m_rows.begin() + row);
    m_rowHeights.erase(m_rowHeights.begin() + row);
    --m_nRows;
    if (row < m_nFixedRows)
        --m_nFixedRows;
    UpdateScrollBars();
    // Focus follows its cell: with row 2 deleted, a focus in row 5 moves to row 4, and one in row
    // 2 is dropped.
    if (m_focus.row == row)
        m_focus = CCellID{};
    else if (m_focus.row > row)
        --m_focus.row;
    return TRUE;
}

BOOL CGridCore::DeleteColumn(int col)
{
    if (col < 0 || col >= m_nCols)
        return FALSE;
    for (int r = 0; r < m_nRows; ++r)
        EmptyCell(m_rows[r][col].get(), r, col);
    for (int r = 0; r < m_nRows; ++r)
        for (int c = col + 1; c < m_nCols; ++c)
            if (m_rows[r][c]->state & GVIS_SELECTED) {
                // Columns are walked from left to right for the same reason as rows in DeleteRow:
                // the key being written has already been vacated.
                m_selected.erase(Key(r, c));
                m_selected[Key(r, c - 1)] = CCellID{r, c - 1};
            }
    for (auto& cells : m_rows)
        cells.erase(cells.begin() + col);
    m_colWidths.erase(m_colWidths.begin() + col);
    --m_nCols;
    if (col < m_nFixedCols)
        --m_nFixedCols;
    if (m_focus.col == col)
        m_focus = CCellID{};
    else if (m_focus.col > col)
        --m_focus.col;
    UpdateScrollBars();
    return TRUE;
}

// Leaves a grid of no rows and columns, fixed ones included. The counts are zeroed last because
// emptying the cells still needs them.
void CGridCore::DeleteAllCells()
{
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            EmptyCell(m_rows[r][c].get(), r, c);
    m_rows.clear();
    m_rowHeights.clear();
    m_colWidths.clear();
    m_selected.clear();
    m_focus = CCellID{};
    m_nRows = m_nCols = m_nFixedRows = m_nFixedCols = 0;
}

// Exchanges whole rows with their heights; the cells are moved by pointer, not copied. Selection
// keys are not adjusted, so the selection has to be cleared beforehand.
void CGridCore::SwapRows(int a, int b)
{
    std::swap(m_rows[a], m_rows[b]);
    std::swap(m_rowHeights[a], m_rowHeights[b]);
}

// Quicksort on the displayed text, both ends inclusive. It compares as text, so "10" comes before
// "9", and rows with equal text may change their order.
void CGridCore::SortRange(int col, BOOL ascending, int lo, int hi)
{
    // Held as a copy, since the row it comes from may be swapped away during partitioning.
    const CString pivot = GetDisplayText((lo + hi) / 2, col);
    int i = lo;
    int j = hi;
    while (j >= i) {
        if (ascending) {
            while (i < hi && GetDisplayText(i, col).compare(pivot) < 0)
                ++i;
            while (j > lo && GetDisplayText(j, col).compare(pivot) > 0)
                --j;
        } else {
            while (i < hi && GetDisplayText(i, col).compare(pivot) > 0)
                ++i;
            while (j > lo && GetDisplayText(j, col).compare(pivot) < 0)
                --j;
        }
        // For b, c, a the pivot is c: i stops at 1, j at 2, and the swap gives b, a, c. Then i is
        // 2 and j is 1, and the part 0 to 1 is sorted next. Equal texts are not swapped, but both
        // indexes still move, which is what ends the loop.
        if (i <= j) {
            if (GetDisplayText(i, col) != GetDisplayText(j, col))
                SwapRows(i, j);
            ++i;
            --j;
        }
    }
    if (lo < j)
        SortRange(col, ascending, lo, j);
    if (i < hi)
        SortRange(col, ascending, i, hi);
}

BOOL CGridCore::SortRowsByText(int col, BOOL ascending)
{
    // Selection and focus are tied to positions while sorting moves the cells with their state
    // bits, so both are cleared first. This happens even when the call then returns FALSE.
    ClearSelection();
    SetFocusCell(-1, -1);
    const int lo = m_nFixedRows;
    const int hi = m_nRows - 1;
    if (col < 0 || col >= m_nCols || lo >= hi)
        return FALSE;
    SortRange(col, ascending, lo, hi);
    return TRUE;
}

// ---------------------------------------------------------------- layout

void CGridCore::SetClientSize(int width, int height)
{
    m_clientWidth = std::max(width, 0);
    m_clientHeight = std::max(height, 0);
    UpdateScrollBars();
}

// Stores a clamped position and neither redraws nor notifies; Scroll does that.
void CGridCore::SetScrollPos(bool vertical, int position)
{
    const int maximum = vertical ? m_nVScrollMax : m_nHScrollMax;
    const int page = vertical ? m_vPage : m_hPage;
    // The furthest position still fills the page. Content 1000 high has a maximum of 999; with a
    // page of 300 the limit is 999 - 300 + 1 = 700.
    const int reachable = maximum > 0 ? std::max(maximum - std::max(page, 1) + 1, 0) : 0;
    (vertical ? m_vPos : m_hPos) = std::clamp(position, 0, reachable);
}

// Call after any change of size or count. Without a client area or cells it returns FALSE and
// leaves limits and positions as they were.
BOOL CGridCore::UpdateScrollBars()
{
    if (m_clientWidth <= 0 || m_clientHeight <= 0 || m_nRows == 0 || m_nCols == 0)
        return FALSE;
    const long long height = GetVirtualHeight();
    const long long width = GetVirtualWidth();
    m_hPage = m_clientWidth;
    m_vPage = m_clientHeight;
    // The maximum is the last pixel, not the size, and 0 stands for content that fits. Content
    // exactly as high as the client area does not scroll.
    m_nVScrollMax = m_clientHeight < height ? static_cast<int>(std::min<long long>(height - 1, INT32_MAX)) : 0;
    m_nHScrollMax = m_clientWidth < width ? static_cast<int>(std::min<long long>(width - 1, INT32_MAX)) : 0;
    // Setting the current position again clamps it to the new page and maximum, so this has to
    // follow their update.
    SetScrollPos(true, m_vPos);
    SetScrollPos(false, m_hPos);
    return TRUE;
}

// Turns the pixel positions into the first scrolling cell. A cell that is partly scrolled past is
// left out: with columns 50 wide, position 50 skips one column and 60 already skips two. The last
// row and column are never skipped.
CCellID CGridCore::GetFirstVisibleCell() const
{
    CCellID cell{m_nFixedRows, m_nFixedCols};
    long long sum = 0;
    while (sum < m_hPos && cell.col < m_nCols - 1)
        sum += m_colWidths[cell.col++];
    sum = 0;
    while (sum < m_vPos && cell.row < m_nRows - 1)
        sum += m_rowHeights[cell.row++];
    return cell;
}

// The span covers scrolling cells alone and includes one cut off by the right or bottom edge. When
// the fixed part fills the client area, the maximum lies one below the minimum and the span is
// empty.
CCellSpan CGridCore::GetVisibleRange(RECT* rect) const
{
    const CCellID first = GetFirstVisibleCell();
    long long x = GetFixedColumnWidth();
    int col = first.col;
    for (; col < m_nCols && x < m_clientWidth; ++col)
        x += m_colWidths[col];
    long long y = GetFixedRowHeight();
    int row = first.row;
    for (; row < m_nRows && y < m_clientHeight; ++row)
        y += m_rowHeights[row];
    if (rect)
        *rect = RECT{0, 0, static_cast<LONG>(std::min<long long>(x, m_clientWidth)),
                     static_cast<LONG>(std::min<long long>(y, m_clientHeight))};
    return CCellSpan{first.row, first.col, row - 1, col - 1};
}

// Drops the last column or row if it is cut off, but keeps at least one of each, even when that
// one does not fit.
CCellSpan CGridCore::GetFullyVisibleRange() const
{
    CCellSpan span = GetVisibleRange();
    long long right = GetFixedColumnWidth();
    for (int c = span.minCol; c <= span.maxCol && c >= 0; ++c)
        right += m_colWidths[c];
    if (right > m_clientWidth && span.maxCol > span.minCol)
        --span.maxCol;
    long long bottom = GetFixedRowHeight();
    for (int r = span.minRow; r <= span.maxRow && r >= 0; ++r)
        bottom += m_rowHeights[r];
    if (bottom > m_clientHeight && span.maxRow > span.minRow)
        --span.maxRow;
    return span;
}

// Fixed cells are placed from the client's corner, the others after the fixed band, counted from
// the first visible cell. With a fixed width of 40, first column 3 and widths of 50, column 5
// starts at 40 + 100 = 140. Cells scrolled off to the left or top give FALSE; cells beyond the
// right or bottom edge still get an origin.
BOOL CGridCore::GetCellOrigin(int row, int col, POINT* origin) const
{
    if (!IsValid(row, col) || !origin)
        return FALSE;
    const CCellID first = GetFirstVisibleCell();
    if ((col >= m_nFixedCols && col < first.col) || (row >= m_nFixedRows && row < first.row))
        return FALSE;
    long long x = 0;
    if (col < m_nFixedCols) {
        for (int c = 0; c < col; ++c)
            x += m_colWidths[c];
    } else {
        x = GetFixedColumnWidth();
        for (int c = first.col; c < col; ++c)
            x += m_colWidths[c];
    }
    long long y = 0;
    if (row < m_nFixedRows) {
        for (int r = 0; r < row; ++r)
            y += m_rowHeights[r];
    } else {
        y = GetFixedRowHeight();
        for (int r = first.row; r < row; ++r)
            y += m_rowHeights[r];
    }
    origin->x = static_cast<LONG>(std::min<long long>(x, INT32_MAX));
    origin->y = static_cast<LONG>(std::min<long long>(y, INT32_MAX));
    return TRUE;
}

// The right and bottom edges are inclusive: a cell 50 wide at x 140 ends at 189. Comparisons with
// the client size have to allow for that.
BOOL CGridCore::GetCellRect(int row, int col, RECT* rect) const
{
    POINT origin{};
    if (!rect || !GetCellOrigin(row, col, &origin))
        return FALSE;
    *rect = RECT{origin.x, origin.y, origin.x + m_colWidths[col] - 1, origin.y + m_rowHeights[row] - 1};
    return TRUE;
}

// Row and column are found separately, so one may be set while the other stays at its default. A
// point in a fixed band sets that band's index just when `allowFixed` is true.
CCellID CGridCore::GetCellFromPoint(POINT point, BOOL allowFixed) const
{
    CCellID cell;
    const CCellID first = GetFirstVisibleCell();
    const int fixedWidth = GetFixedColumnWidth();
    if (point.x >= 0 && m_nCols > 0) {
        if (point.x < fixedWidth) {
            if (allowFixed) {
                long long x = 0;
                for (int c = 0; c < m_nFixedCols; ++c) {
                    x += m_colWidths[c];
                    if (point.x < x) {
                        cell.col = c;
                        break;
                    }
                }
            }
        } else {
            long long x = fixedWidth;
            int c = first.col;
            for (; c < m_nCols; ++c) {
                x += m_colWidths[c];
                if (point.x < x)
                    break;
            }
            // A point to the right of the last column counts as that column. Below the last row no
            // row is set, so the two directions differ.
            cell.col = std::min(c, m_nCols - 1);
        }
    }
    const int fixedHeight = GetFixedRowHeight();
    if (point.y >= 0) {
        if (point.y < fixedHeight) {
            if (allowFixed) {
                long long y = 0;
                for (int r = 0; r < m_nFixedRows; ++r) {
                    y += m_rowHeights[r];
                    if (point.y < y) {
                        cell.row = r;
                        break;
                    }
                }
            }
        } else {
            long long y = fixedHeight;
            for (int r = first.row; r < m_nRows; ++r) {
                y += m_rowHeights[r];
                if (point.y < y) {
                    cell.row = r;
                    break;
                }
            }
        }
    }
    return cell;
}

// A cell counts as visible as soon as its top left corner is inside the client area; it may still
// be cut off.
BOOL CGridCore::IsCellVisible(int row, int col) const
{
    if (!IsValid(row, col))
        return FALSE;
    const CCellID first = GetFirstVisibleCell();
    if ((col >= m_nFixedCols && col < first.col) || (row >= m_nFixedRows && row < first.row))
        return FALSE;
    POINT origin{};
    GetCellOrigin(row, col, &origin);
    return origin.x < m_clientWidth && origin.y < m_clientHeight;
}

// Scrolls one line for each row or column by which the cell lies outside the range, which is read
// once at the start. With column 6 the last visible, column 8 takes two steps. Fixed cells never
// need scrolling back.
void CGridCore::EnsureCellVisible(int row, int col)
{
    if (!IsValid(row, col))
        return;
    const CCellSpan range = GetVisibleRange();
    for (int c = range.maxCol; c < col; ++c)
        OnHScroll(SB_LINERIGHT);
    for (int c = col; c < range.minCol && col >= m_nFixedCols; ++c)
        OnHScroll(SB_LINELEFT);
    for (int r = range.maxRow; r < row; ++r)
        OnVScroll(SB_LINEDOWN);
    for (int r = row; r < range.minRow && row >= m_nFixedRows; ++r)
        OnVScroll(SB_LINEUP);
    // A cell that has come into view may still be cut off, so each direction gets one more step if
    // its far edge is outside.
    RECT rect{};
    if (GetCellRect(row, col, &rect)) {
        if (rect.right >= m_clientWidth)
            OnHScroll(SB_LINERIGHT);
        if (rect.bottom >= m_clientHeight)
            OnVScroll(SB_LINEDOWN);
    }
}

// Shared by both directions. `trackPosition` matters for the thumb codes alone; all positions pass
// through SetScrollPos, which has the last word on the limits.
void CGridCore::Scroll(bool vertical, int code, int trackPosition)
{
    const int p = GetScrollPos(vertical);
    const int maximum = GetScrollMax(vertical);
    const CCellID first = GetFirstVisibleCell();
    const int firstIndex = vertical ? first.row : first.col;
    const int fixedCount = vertical ? m_nFixedRows : m_nFixedCols;
    const auto& sizes = vertical ? m_rowHeights : m_colWidths;
    const int fixedSize = vertical ? GetFixedRowHeight() : GetFixedColumnWidth();
    const int client = vertical ? m_clientHeight : m_clientWidth;
    switch (code) {
    // One line is the size of the row or column about to be uncovered, so steps vary with the
    // cells. The test against the fixed count keeps the index out of the headers.
    case SB_LINEUP:
        if (p > 0 && firstIndex > fixedCount)
            SetScrollPos(vertical, std::max(p - sizes[firstIndex - 1], 0));
        break;
    case SB_LINEDOWN:
        if (p < maximum && firstIndex >= 0 && firstIndex < static_cast<int>(sizes.size()))
            SetScrollPos(vertical, p + sizes[firstIndex]);
        break;
    // A page is the client area less the fixed band: 300 high with 20 fixed moves by 280.
    case SB_PAGEUP:
        if (p > 0)
            SetScrollPos(vertical, std::max(p - (client - fixedSize), 0));
        break;
    case SB_PAGEDOWN:
        if (p < maximum)
            SetScrollPos(vertical, std::min(p + client - fixedSize, maximum));
        break;
    case SB_TOP:
        if (p > 0)
            SetScrollPos(vertical, 0);
        break;
    case SB_BOTTOM:
        if (p < maximum)
            SetScrollPos(vertical, maximum);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: SetScrollPos(vertical, trackPosition); break;
    default: break;
    }
    // Compared after clamping, so a request that changes nothing causes neither a notification nor
    // a redraw.
    if (GetScrollPos(vertical) != p) {
        OnScrolled();
        InvalidateAll();
    }
}

void CGridCore::OnVScroll(int code, int trackPosition)
{
    Scroll(true, code, trackPosition);
}

void CGridCore::OnHScroll(int code, int trackPosition)
{
    Scroll(false, code, trackPosition);
}

void CGridCore::OnMouseWheel(int delta)
{
    // The delta is read as a signed 16-bit value; positive means up. With 3 lines per notch, a
    // delta of 240 is 2 notches and gives 6 line steps.
    const int notches = static_cast<short>(delta);
    if (m_nWheelLines == -1) {
        const int n = notches / 120;
        for (int i = 0; i < std::abs(n); ++i)
            OnVScroll(n > 0 ? SB_PAGEUP : SB_PAGEDOWN);
        return;
    }
    // Distances below one notch are dropped.
    const int n = m_nWheelLines * (notches / 120);
    for (int i = 0; i < std::abs(n); ++i)
        OnVScroll(n > 0 ? SB_LINEUP : SB_LINEDOWN);
}

// ---------------------------------------------------------------- focus and selection

CCellID CGridCore::SetFocusCell(int row, int col)
{
    // The former focus is returned so that the caller can restore it. An invalid cell such as -1,
    // -1 is accepted and just takes the focus away.
    const CCellID previous = m_focus;
    const CCellID cell{row, col};
    if (cell == m_focus)
        return previous;
    m_focus = cell;
    // Headers are redrawn for a row or column that changed. Moving from 2, 3 to 2, 4 redraws the
    // headers of columns 3 and 4 but not that of row 2.
    auto redrawHeaders = [this](CCellID at, CCellID other) {
        if (at.col != other.col)
            for (int r = 0; r < m_nFixedRows; ++r)
                RedrawCell(r, at.col);
        if (at.row != other.row)
            for (int c = 0; c < m_nFixedCols; ++c)
                RedrawCell(at.row, c);
    };
    if (IsValid(previous.row, previous.col)) {
        SetCellState(previous.row, previous.col, GetCellState(previous.row, previous.col) & ~GVIS_FOCUSED);
        RedrawCell(previous.row, previous.col);
        redrawHeaders(previous, cell);
    }
    if (IsValid(row, col)) {
        SetCellState(row, col, GetCellState(row, col) | GVIS_FOCUSED);
        RedrawCell(row, col);
        redrawHeaders(cell, previous);
    }
    return previous;
}

// Both corners are inclusive and must be in order, so the span GetSelectionRange returns for an
// empty selection fails here.
BOOL CGridCore::IsValidSpan(const CCellSpan& span) const
{
    return span.minRow >= 0 && span.minCol >= 0 && span.maxRow >= 0 && span.maxCol >= 0 && span.maxRow < m_nRows &&
           span.maxCol < m_nCols && span.minRow <= span.maxRow && span.minCol <= span.maxCol;
}

// Replaces the selection by the given span plus the cells kept in m_additive. An invalid span is
// the way to deselect: the old cells are cleared and just the kept ones remain.
void CGridCore::SetSelectionRange(int minRow, int minCol, int maxRow, int maxCol, BOOL redraw)
{
    if (!m_bEnableSelection)
        return;
    const CCellSpan span{minRow, minCol, maxRow, maxCol};
    const bool valid = IsValidSpan(span);
    auto inside = [&](int r, int c) { return valid && r >= minRow && r <= maxRow && c >= minCol && c <= maxCol; };
    auto refresh = [&](int r, int c) {
        if (redraw)
            RedrawCell(r, c);
        else
            InvalidateCell(r, c);
    };
    // A copy is needed because SetCellState erases from m_selected, which would break a loop
    // running over it.
    std::vector<CCellID> old;
    old.reserve(m_selected.size());
    for (const auto& [key, cell] : m_selected)
        old.push_back(cell);
    for (const CCellID& cell : old) {
        SetCellState(cell.row, cell.col, GetCellState(cell.row, cell.col) & ~GVIS_SELECTED);
        // Cells that stay inside the new span are not refreshed here; they are selected again
        // below and refreshed once there.
        if (!inside(cell.row, cell.col))
            refresh(cell.row, cell.col);
    }
    for (const auto& [key, cell] : m_additive) {
        SetCellState(cell.row, cell.col, GetCellState(cell.row, cell.col) | GVIS_SELECTED);
        refresh(cell.row, cell.col);
    }
    if (!valid)
        return;
    for (int r = minRow; r <= maxRow; ++r)
        for (int c = minCol; c <= maxCol; ++c)
            if (!(GetCellState(r, c) & GVIS_SELECTED)) {
                SetCellState(r, c, GetCellState(r, c) | GVIS_SELECTED);
                refresh(r, c);
            }
}

// The smallest span around all selected cells, which may contain unselected ones: 1, 1 and 3, 4
// give rows 1 to 3 and columns 1 to 4. Without a selection the maxima are -1.
CCellSpan CGridCore::GetSelectionRange() const
{
    CCellSpan span{m_nRows, m_nCols, -1, -1};
    for (const auto& [key, cell] : m_selected) {
        span.minRow = std::min(span.minRow, cell.row);
        span.minCol = std::min(span.minCol, cell.col);
        span.maxRow = std::max(span.maxRow, cell.row);
        span.maxCol = std::max(span.maxCol, cell.col);
    }
    return span;
}

// Selects from the anchor column to the one under `cell`, in either direction, over all scrolling
// rows. The anchor m_selectionStart has to be set beforehand.
void CGridCore::SelectColumns(CCellID cell)
{
    if (!m_bEnableSelection || !IsValid(cell.row, cell.col) || cell.col < m_nFixedCols)
        return;
    SetSelectionRange(m_nFixedRows, std::min(m_selectionStart.col, cell.col), m_nRows - 1,
                      std::max(m_selectionStart.col, cell.col));
}

void CGridCore::SelectRows(CCellID cell)
{
    if (!m_bEnableSelection || !IsValid(cell.row, cell.col) || cell.row < m_nFixedRows)
        return;
    SetSelectionRange(std::min(m_selectionStart.row, cell.row), m_nFixedCols, std::max(m_selectionStart.row, cell.row),
                      m_nCols - 1);
}

void CGridCore::SelectCells(CCellID cell)
{
    if (!m_bEnableSelection || !IsValid(cell.row, cell.col) || cell.row < m_nFixedRows || cell.col < m_nFixedCols)
        return;
    SetSelectionRange(std::min(m_selectionStart.row, cell.row), std::min(m_selectionStart.col, cell.col),
                      std::max(m_selectionStart.row, cell.row), std::max(m_selectionStart.col, cell.col));
}

// Applies the mode chosen when selecting began, so a drag that started on a row header goes on
// selecting rows wherever the pointer is.
void CGridCore::ExtendSelection(CCellID cell)
{
    switch (m_mouseMode) {
    case MouseMode::SelectAll: SelectAllCells(); break;
    case MouseMode::SelectColumns: SelectColumns(cell); break;
    case MouseMode::SelectRows: SelectRows(cell); break;
    case MouseMode::SelectCells: SelectCells(cell); break;
    default: break;
    }
}

void CGridCore::KeepSelectionForAdding()
{
    // From here on SetSelectionRange adds these cells back each time, so a new span extends the
    // selection instead of replacing it.
    m_additive = m_selected;
}

// In list mode a header click sorts: the first click on a column ascending, the next one on the
// same column the other way round. Otherwise it selects the column, or everything when the click
// is in the corner.
void CGridCore::OnFixedRowClick(CCellID cell)
{
    if (!IsValid(cell.row, cell.col))
        return;
    if (!m_bListMode) {
        m_mouseMode = cell.col < m_nFixedCols ? MouseMode::SelectAll : MouseMode::SelectColumns;
        ExtendSelection(cell);
        return;
    }
    if (!m_bSortOnClick)
        return;
    if (cell.col == m_nSortColumn)
        m_bSortAscending = !m_bSortAscending;
    else
        m_bSortAscending = TRUE;
    m_nSortColumn = cell.col;
    SortRowsByText(cell.col, m_bSortAscending);
    InvalidateAll();
}

void CGridCore::OnFixedColumnClick(CCellID cell)
{
    if (!IsValid(cell.row, cell.col))
        return;
    m_mouseMode = cell.row < m_nFixedRows ? MouseMode::SelectAll : MouseMode::SelectRows;
    ExtendSelection(cell);
}

// ---------------------------------------------------------------- keyboard

BOOL CGridCore::DeleteFocusCell()
{
    // A missing focus yields no cell, so it is refused together with read-only cells. Just the
    // text goes; the state stays.
    CGridCell* cell = GetCell(m_focus.row, m_focus.col);
    if (!m_bEditable || !cell || (cell->state & GVIS_READONLY))
        return FALSE;
    cell->text.clear();
    RedrawCell(m_focus.row, m_focus.col);
    return TRUE;
}

// TRUE means that the focus moved. Delete acts on the cell but still returns FALSE, as do unknown
// keys and moves blocked at the edge.
BOOL CGridCore::MoveFocusByKey(int key, bool shift)
{
    if (!IsValid(m_focus.row, m_focus.col))
        return FALSE;
    CCellID next = m_focus;
    bool wrapped = false;
    const int firstRow = m_nFixedRows;
    const int firstCol = m_nFixedCols;
    auto visibleRow = [this] { return GetFirstVisibleCell().row; };
    switch (key) {
    case gridkey::kTab:
        // Tab runs through the scrolling cells line by line: after the last column it goes on at
        // the first one of the next row, and Shift reverses this. At the very last or first cell
        // it stays put.
        if (!shift) {
            if (next.col < m_nCols - 1)
                ++next.col;
            else if (next.row < m_nRows - 1) {
                ++next.row;
                next.col = firstCol;
                wrapped = true;
            }
        } else {
            if (next.col > firstCol)
                --next.col;
            else if (next.row > firstRow) {
                --next.row;
                next.col = m_nCols - 1;
                wrapped = true;
            }
        }
        break;
    case gridkey::kPrior: {
        const int before = visibleRow();
        OnVScroll(SB_PAGEUP);
        // The focus moves by as many rows as the view really did: if the first visible row goes
        // from 20 to 12, a focus in row 25 goes to 17. If the view could not move, the focus goes
        // to the first scrolling row.
        const int moved = before - visibleRow();
        next.row = moved > 0 ? std::max(next.row - moved, firstRow) : firstRow;
        break;
    }
    case gridkey::kNext: {
        const int before = visibleRow();
        OnVScroll(SB_PAGEDOWN);
        const int moved = visibleRow() - before;
        next.row = moved > 0 ? std::min(next.row + moved, m_nRows - 1) : m_nRows - 1;
        break;
    }
    case gridkey::kEnd:
        OnVScroll(SB_BOTTOM);
        next.row = m_nRows - 1;
        break;
    case gridkey::kHome:
        OnVScroll(SB_TOP);
        next.row = firstRow;
        break;
    case gridkey::kLeft:
        if (next.col > firstCol)
            --next.col;
        break;
    case gridkey::kUp:
        if (next.row > firstRow)
            --next.row;
        break;
    case gridkey::kRight:
        if (next.col < m_nCols - 1)
            ++next.col;
        break;
    case gridkey::kDown:
        if (next.row < m_nRows - 1)
            ++next.row;
        break;
    case gridkey::kDelete: DeleteFocusCell(); return FALSE;
    default: return FALSE;
    }
    if (next == m_focus)
        return FALSE;
    SetFocusCell(next.row, next.col);
    if (IsCellVisible(next.row, next.col))
        return TRUE;
    EnsureCellVisible(next.row, next.col);
    switch (key) {
    case gridkey::kTab:
        if (!wrapped)
            OnHScroll(shift ? SB_LINELEFT : SB_LINERIGHT);
        else if (!shift) {
            OnVScroll(SB_LINEDOWN);
            // After wrapping forward the new cell is in the first column, so the view returns to
            // the left edge. The backward case asks for the maximum and SetScrollPos cuts it to
            // the last full page.
            SetScrollPos(false, 0);
        } else {
            OnVScroll(SB_LINEUP);
            SetScrollPos(false, m_nHScrollMax);
        }
        break;
    case gridkey::kLeft: OnHScroll(SB_LINELEFT); break;
    case gridkey::kUp: OnVScroll(SB_LINEUP); break;
    case gridkey::kRight: OnHScroll(SB_LINERIGHT); break;
    case gridkey::kDown: OnVScroll(SB_LINEDOWN); break;
    default: break;
    }
    InvalidateAll();
    return TRUE;
}

// ---------------------------------------------------------------- clipboard text

CString CGridCore::CopySelectionText() const
{
    const CCellSpan span = GetSelectionRange();
    CString text;
    if (!IsValidSpan(span))
        return text;
    for (int r = span.minRow; r <= span.maxRow; ++r) {
        for (int c = span.minCol; c <= span.maxCol; ++c) {
            const CGridCell* cell = GetCell(r, c);
            // Copies the stored text, so a list cell yields its number. A selected empty cell
            // becomes a space while an unselected one leaves its field empty: with "a" at 1, 1 and
            // "b" at 2, 2 the result is a, tab, line feed, tab, b.
            if (cell && (cell->state & GVIS_SELECTED))
                text += cell->text.empty() ? CString(L" ") : cell->text;
            if (c < span.maxCol)
                text += L'\t';
        }
        if (r < span.maxRow)
            text += L'\n';
    }
    return text;
}

// Writes tab-separated fields to the right and lines downwards from the given cell. "1", tab, "2",
// line feed, "3" pasted at 4, 2 fills 4, 2 and 4, 3 and then 5, 2. A read-only starting cell
// refuses the whole paste; later ones are passed over.
BOOL CGridCore::PasteText(int row, int col, const CString& text)
{
    const CGridCell* target = GetCell(row, col);
    if (!m_bEditable || !target || (target->state & GVIS_READONLY))
        return FALSE;
    std::wstring_view rest(text);
    // A line feed that ends the text ends its last line; it opens no new one.
    if (!rest.empty() && rest.back() == L'\n')
        rest.remove_suffix(1);
    int r = row;
    for (std::size_t lineStart = 0;; ++r) {
        // The last line has no line feed, so the failed search is cut down to the end of the text.
        // The field loop below does the same with tabs.
        const std::size_t lineEnd = std::min(rest.find(L'\n', lineStart), rest.size());
        const std::wstring_view line = rest.substr(lineStart, lineEnd - lineStart);
        int c = col;
        for (std::size_t fieldStart = 0;; ++c) {
            const std::size_t fieldEnd = std::min(line.find(L'\t', fieldStart), line.size());
            CGridCell* cell = GetCell(r, c);
            // A field that meets a read-only cell or falls outside the grid is used up all the
            // same, so the fields after it keep their columns.
            if (cell && !(cell->state & GVIS_READONLY)) {
                CString field(line.substr(fieldStart, fieldEnd - fieldStart));
                field.Trim();
                SendGridNotify(r, c, GVN_BEGINLABELEDIT);
                // The cell is looked up again by position instead of through `cell`, since the
                // notification before it runs the owner's code.
                SetCellText(r, c, field);
                SetCellState(r, c, GetCellState(r, c) & ~GVIS_SELECTED);
                SendGridNotify(r, c, GVN_ENDLABELEDIT);
            }
            if (fieldEnd >= line.size())
                break;
            fieldStart = fieldEnd + 1;
        }
        if (lineEnd >= rest.size())
            break;
        lineStart = lineEnd + 1;
    }
    InvalidateAll();
    return TRUE;
}

void CGridCore::ClearSelectedCells()
{
    if (!m_bEditable)
        return;
    // Collected first because EmptyCell removes each cell from m_selected. Read-only cells keep
    // their text and stay selected.
    std::vector<CCellID> cells;
    for (const auto& [key, cell] : m_selected)
        cells.push_back(cell);
    for (const CCellID& id : cells) {
        CGridCell* cell = GetCell(id.row, id.col);
        if (!cell || (cell->state & GVIS_READONLY))
            continue;
        SendGridNotify(id.row, id.col, GVN_BEGINLABELEDIT);
        EmptyCell(cell, id.row, id.col);
        SendGridNotify(id.row, id.col, GVN_ENDLABELEDIT);
    }
    InvalidateAll();
}
