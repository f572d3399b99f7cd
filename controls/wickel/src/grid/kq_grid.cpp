// CKQGrid, the grid control: a control of the library whose client area is
// one grid engine, with the style word, user indices, the cell description
// record and the forwarding of the engine's notifications.
#include "grid/kq_grid.h"

#include <wickel/module.h>

#include <QFont>

#include <cwchar>

namespace {

// This value has no single-line bit (0x20). SetCellInfo adds either 0x10 or 0x28 to it when the
// caller gives an alignment, and uses it bare for a cell whose format is still 0.
constexpr UINT kFormatDefault = 0x8040; // end ellipsis, expand tabs
constexpr UINT kFormatCheck = 0x29;     // centred, bottom, single line
constexpr UINT kFormatSingleLine = 0x20;
constexpr UINT kFormatWordEllipsis = 0x40000;

// The checked state has no field of its own: a cell is checked when its whole text equals this
// one-character string. SetCellInfo, SetCellCheck and GetCellCheck all depend on that, so they
// must keep using the same mark.
CString CheckMark()
{
    return CString(1, kGridCheckMark);
}

} // namespace

void KQCtlRegisterGridClass()
{
    KQCtlRegisterControlClass(L"CKQGrid", []() -> CKqBase* { return new CKQGrid; });
}

// The class is there as soon as the library is loaded.
static const bool s_gridRegistered = (KQCtlRegisterGridClass(), true);

// No engine exists until OnCreate, which is why the operations below test m_engine first. The face
// needs its back pointer here, since its methods do nothing but go through m_pThis.
CKQGrid::CKQGrid()
{
    SetValueType(VT_I4);
    m_xGrid.m_pThis = this;
}

CKQGrid::~CKQGrid()
{
    // The engine's m_notify holds a raw pointer to this control, so the engine must not outlive
    // it. Deleting null does nothing, which covers a control that was never created.
    delete m_engine.data();
}

// The face is a member of the control, so the pointer is good only while the control lives. No
// reference is added here.
IUnknown* CKQGrid::GetControlFace(REFIID riid)
{
    if (IsEqualGUID(riid, IID_IKQGridControl))
        return &m_xGrid;
    return nullptr;
}

// The base goes first because the engine needs the control's widget as its Qt parent. A negative
// base result or a missing widget gives -1, and no engine is made.
int CKQGrid::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    QWidget* widget = GetWidget();
    if (!widget)
        return -1;
    m_engine = new CGridCtrl(widget);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_engine.data()), 1);
    m_engine->m_notify = [this](int row, int col, int code) { return OnEngineNotify(row, col, code); };
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    m_engine->SetGridQFont(font);
    m_engine->setGeometry(widget->rect());
    m_engine->show();
    // The style comes last, as it writes into the engine. It replaces whatever m_dwGridStyle held
    // before creation.
    SetGridStyle(KQGS_DEFAULT);
    return 0;
}

void CKQGrid::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    // A size that arrives before the engine exists is not lost: OnCreate takes the widget's
    // rectangle itself.
    if (m_engine)
        m_engine->setGeometry(0, 0, width, height);
}

void CKQGrid::OnSetText(LPCWSTR text)
{
    // The window text is shown in the corner cell (0, 0), which is a header cell only when both
    // header styles are on. The ellipsis bit is added to the cell's present format so that its
    // other bits survive. The base receives the full text in either case, options included.
    if (m_engine && (m_dwGridStyle & KQGS_HEADERROW) && (m_dwGridStyle & KQGS_HEADERCOLUMN)) {
        CString display;
        CString options;
        KQCtlSplitWindowText(text ? text : L"", display, options);
        m_engine->SetCellFormat(0, 0, m_engine->GetCellFormat(0, 0) | kFormatWordEllipsis);
        m_engine->SetCellText(0, 0, display);
        m_engine->update();
    }
    CKqBase::OnSetText(text);
}

// Turns a caller's row into the engine's, where row 0 is the header if there is one: with
// KQGS_HEADERROW, row 4 becomes 5 and -1 becomes 0, the header itself. Without a header -1 stays
// -1, which is what the callers' tests for negative results catch.
int CKQGrid::GridRow(int row) const
{
    return (m_dwGridStyle & KQGS_HEADERROW) ? row + 1 : row;
}

int CKQGrid::GridColumn(int column) const
{
    return (m_dwGridStyle & KQGS_HEADERCOLUMN) ? column + 1 : column;
}

// Reports an engine event to the parent in two ways: first as a KQ_WM_NOTIFY record for any code,
// then through NotifyParent for selected codes. Indices go back to the caller's numbering, the
// reverse of GridRow and GridColumn, so a header cell has index -1. Only the parent's reply to the
// record is returned to the engine; without a parent it is 0.
long CKQGrid::OnEngineNotify(int row, int col, int code)
{
    const int userRow = (m_dwGridStyle & KQGS_HEADERROW) ? row - 1 : row;
    const int userCol = (m_dwGridStyle & KQGS_HEADERCOLUMN) ? col - 1 : col;
    long answer = 0;
    if (HWND parent = KQCtlGetParent(GetCtlWindow())) {
        // The record lives on the stack, so it is valid only during the send; a parent that wants
        // to keep it must copy it.
        KQGRIDNOTIFY record{GetCtlWindow(), static_cast<UINT_PTR>(GetCtlId()), code, userRow, userCol};
        answer = static_cast<long>(KQCtlSendMessage(parent, KQ_WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&record)));
    }
    // Row and column travel in one 32-bit value, the row in the high half.
    const auto value = static_cast<LPARAM>(
        static_cast<int32_t>((static_cast<uint32_t>(userRow) << 16) | static_cast<uint32_t>(userCol)));
    // Row 2, column 3 gives the value 0x00020003. Codes not listed here reach the parent only
    // through the record above.
    switch (code) {
    case GVN_SELECTROWS:
    case GVN_CLICK: NotifyParent(KQCTLN_GRIDSELECT, value, TRUE); break;
    case GVN_ENDLABELEDIT:
    case GVN_ITEMCHANGED: NotifyParent(KQCTLN_CHANGED, value, TRUE); break;
    default: break;
    }
    return answer;
}

// ---------------------------------------------------------------- the face's operations

HRESULT CKQGrid::SetGridStyle(DWORD style)
{
    // Stored even without an engine, because GridRow, GridColumn and AddLine read the style from
    // here and not from the engine.
    m_dwGridStyle = style;
    if (!m_engine)
        return S_OK;
    CGridCtrl& grid = *m_engine;
    grid.m_bEditable = !(style & KQGS_READONLY);
    grid.m_nGridLines = (style & KQGS_GRIDLINES) ? GVL_BOTH : GVL_NONE;
    // The selection is dropped on every style change, even when KQGS_SELECTION stays as it was.
    grid.ClearSelection();
    grid.m_bEnableSelection = (style & KQGS_SELECTION) != 0;
    grid.ClearSelection();
    grid.m_bAllowRowResize = grid.m_bAllowColResize = (style & KQGS_RESIZING) != 0;
    // Switching a header on or off also changes what the caller's indices mean: row 0 is engine
    // row 0 without a header row and engine row 1 with one.
    grid.SetFixedRowCount((style & KQGS_HEADERROW) ? 1 : 0);
    grid.SetFixedColumnCount((style & KQGS_HEADERCOLUMN) ? 1 : 0);
    // OnSetText fills the corner only while both headers are on, so text set earlier has to be
    // fetched from the window now.
    if ((style & KQGS_HEADERROW) && (style & KQGS_HEADERCOLUMN) && GetCtlWindow()) {
        CString display;
        CString options;
        KQCtlSplitWindowText(KQCtlGetWindowText(GetCtlWindow()).c_str(), display, options);
        grid.SetCellText(0, 0, display);
    }
    grid.m_bListMode = (style & KQGS_ROWLIST) != 0;
    grid.m_bSortOnClick = (style & KQGS_SORTONCLICK) != 0;
    grid.update();
    return S_OK;
}

HRESULT CKQGrid::GetGridSize(int* rows, int* columns)
{
    // The counts are the engine's and include header lines: 10 data rows under a header row are
    // reported as 11. Either pointer may be null if that count is not wanted.
    if (rows)
        *rows = m_engine ? m_engine->GetRowCount() : 0;
    if (columns)
        *columns = m_engine ? m_engine->GetColumnCount() : 0;
    return S_OK;
}

HRESULT CKQGrid::SetGridSize(int rows, int columns)
{
    if (rows < 0 || columns < 0)
        return E_INVALIDARG;
    // The counts include header lines, as in GetGridSize. Rows are set first, and if that fails
    // the columns are left alone.
    if (!m_engine || !m_engine->SetRowCount(rows) || !m_engine->SetColumnCount(columns))
        return E_FAIL;
    return S_OK;
}

HRESULT CKQGrid::FitAllCells()
{
    if (m_engine)
        m_engine->AutoSizeAll();
    return S_OK;
}

// Serves both AddRow and AddColumn. It does not insert: it sets the title and size of the line at
// the index, and grows the grid if the line does not exist yet. With a header column, column 4 is
// engine column 5, so a grid of 3 columns grows to 6. A size of -1 asks for an automatic size.
HRESULT CKQGrid::AddLine(bool isRow, int index, LPCWSTR title, int size)
{
    if (!m_engine)
        return E_FAIL;
    CGridCtrl& grid = *m_engine;
    const int at = isRow ? GridRow(index) : GridColumn(index);
    if (at < 0)
        return E_INVALIDARG;
    if (isRow && at >= grid.GetRowCount())
        grid.SetRowCount(at + 1);
    if (!isRow && at >= grid.GetColumnCount())
        grid.SetColumnCount(at + 1);
    int apply = size;
    // A row's title stands in the header column and a column's title in the header row, so the
    // style bit tested is that of the other direction.
    const bool titled = (m_dwGridStyle & (isRow ? KQGS_HEADERCOLUMN : KQGS_HEADERROW)) != 0;
    if (title && titled) {
        if (isRow)
            grid.SetCellText(at, 0, title);
        else
            grid.SetCellText(0, at, title);
    } else if (title) {
        // With no header to hold it, the title is not stored. An explicit size is used as given;
        // with -1, a column becomes as wide as the measured title and a row gets the default
        // height.
        if (size != -1) {
            isRow ? grid.SetRowHeight(at, size) : grid.SetColumnWidth(at, size);
            return S_OK;
        }
        apply = isRow ? grid.GetDefaultRowHeight() : static_cast<int>(grid.MeasureText(title, false).cx);
    }
    // Still -1 only if there was no title or a header took it; the engine then fits the line to
    // its cells.
    if (apply == -1)
        isRow ? grid.AutoSizeRow(at) : grid.AutoSizeColumn(at);
    else
        isRow ? grid.SetRowHeight(at, apply) : grid.SetColumnWidth(at, apply);
    grid.UpdateScrollBars();
    grid.update();
    return S_OK;
}

HRESULT CKQGrid::SetChoiceList(int key, LPCWSTR* strings, int count)
{
    // Every entry is checked before the list is touched.
    if (!strings || count < 0)
        return E_POINTER;
    for (int i = 0; i < count; ++i)
        if (!strings[i])
            return E_POINTER;
    // The strings are copied, so the caller may free its array after the call. A count of 0 sets
    // an empty list, but the array pointer must still not be null.
    std::vector<CString> list(strings, strings + count);
    if (m_engine)
        m_engine->SetChoiceList(key, std::move(list));
    return S_OK;
}

// Writes the parts of a cell that item->mask names; the type is written whatever the mask says.
// Checks and the value's conversion come before the grid grows, so a refused index, record or
// value leaves the grid as it was.
HRESULT CKQGrid::SetCellInfo(int row, int column, KQGRIDITEM* item)
{
    const int r = GridRow(row);
    const int c = GridColumn(column);
    if (r < 0 || c < 0)
        return E_INVALIDARG;
    if (!item)
        return E_POINTER;
    if (item->size != sizeof(KQGRIDITEM) || !m_engine)
        return E_FAIL;
    CString text;
    if (item->mask & KQGIF_VALUE) {
        VARIANT converted;
        VariantInit(&converted);
        // The conversion goes into a separate variant, so the caller's value is not changed. That
        // variant owns its string and is cleared once the text is copied.
        if (FAILED(VariantChangeType(&converted, &item->value, 0, VT_BSTR)))
            return E_FAIL;
        text = converted.bstrVal ? CString(converted.bstrVal) : CString();
        VariantClear(&converted);
        // A check cell's value becomes the mark or nothing: "0" empties the text, and a leading
        // non-zero number such as "1" or "-1" gives the mark. Other text is kept as it is: "yes"
        // has no number, and "00" is zero but not equal to "0".
        if (item->type == KQGRID_CHECK) {
            wchar_t* end = nullptr;
            const long leading = std::wcstol(text.c_str(), &end, 10);
            if (text == L"0")
                text.clear();
            else if (end != text.c_str() && leading != 0)
                text = CheckMark();
        }
    }
    CGridCtrl& grid = *m_engine;
    if (r >= grid.GetRowCount())
        grid.SetRowCount(r + 1);
    if (c >= grid.GetColumnCount())
        grid.SetColumnCount(c + 1);

    GRIDCELLITEM cell;
    cell.row = r;
    cell.col = c;
    cell.mask = GVIF_TYPE;
    cell.type = item->type;
    if (item->mask & KQGIF_ALIGNMENT) {
        UINT format = kFormatDefault;
        // Right wins if both right and centre are asked for. Right without wrap, for example,
        // gives 0x8040 | 0x02 | 0x28 = 0x806A.
        if (item->alignment & KQGA_RIGHT)
            format |= DT_RIGHT;
        else if (item->alignment & KQGA_CENTER)
            format |= DT_CENTER;
        format |= (item->alignment & KQGA_WRAP) ? 0x10 : 0x28;
        cell.format = format;
        cell.mask |= GVIF_FORMAT;
    }
    if (!(item->mask & KQGIF_ALIGNMENT) && grid.GetCellFormat(r, c) == 0) {
        // A cell never aligned takes the default layout; an aligned one keeps its own.
        cell.format = kFormatDefault;
        cell.mask |= GVIF_FORMAT;
    }
    // Placed after the alignment steps so that a check cell gets its fixed layout even if the
    // caller asked for another.
    if (item->type == KQGRID_CHECK) {
        cell.format = kFormatCheck;
        cell.mask |= GVIF_FORMAT;
    }
    if (item->mask & KQGIF_VALUE) {
        cell.text = text;
        cell.mask |= GVIF_TEXT;
    }
    if (item->mask & KQGIF_IMAGE) {
        cell.image = item->image;
        cell.mask |= GVIF_IMAGE;
    }
    if (item->mask & KQGIF_DATA) {
        cell.data = item->data;
        cell.mask |= GVIF_PARAM;
    }
    if (item->mask & KQGIF_TEXTCOLOR) {
        cell.textColor = item->textColor;
        cell.mask |= GVIF_FGCLR;
    }
    if (item->mask & KQGIF_BACKCOLOR) {
        cell.backColor = item->backColor;
        cell.mask |= GVIF_BKCLR;
    }
    if (!grid.SetCell(&cell))
        return E_FAIL;
    if (item->mask & KQGIF_STATE) {
        // The state is replaced, not merged: a selected or read-only bit missing from item->state
        // is cleared. Only the focus bit is carried over, since the caller's record has no say in
        // it.
        UINT state = grid.GetCellState(r, c) & GVIS_FOCUSED;
        if (item->state & KQGST_SELECTED)
            state |= GVIS_SELECTED;
        if (item->state & KQGST_READONLY)
            state |= GVIS_READONLY;
        grid.SetCellState(r, c, state);
    }
    grid.InvalidateCell(r, c);
    return S_OK;
}

// Reads a cell back into the caller's record. The mask is input here: fields it does not name stay
// untouched, except the type, which is always filled in. Unlike SetCellInfo, it refuses a cell
// outside the grid instead of growing it.
HRESULT CKQGrid::GetCellInfo(KQGRIDITEM* item, int row, int column)
{
    const int r = GridRow(row);
    const int c = GridColumn(column);
    if (!m_engine || !m_engine->IsValid(r, c))
        return E_INVALIDARG;
    if (!item)
        return E_POINTER;
    const CGridCell* cell = m_engine->GetCell(r, c);
    if (!cell)
        return E_FAIL;
    item->type = static_cast<WORD>(cell->type);
    if (item->mask & KQGIF_ALIGNMENT) {
        item->alignment = 0;
        // Wrapping is inferred from the missing single-line bit, so a cell still in the bare
        // default format 0x8040 reports KQGA_WRAP.
        if (!(cell->format & kFormatSingleLine))
            item->alignment |= KQGA_WRAP;
        if (cell->format & DT_RIGHT)
            item->alignment |= KQGA_RIGHT;
        if (cell->format & DT_CENTER)
            item->alignment |= KQGA_CENTER;
    }
    if (item->mask & KQGIF_STATE) {
        item->state = 0;
        if (cell->state & GVIS_SELECTED)
            item->state |= KQGST_SELECTED;
        if (cell->state & GVIS_READONLY)
            item->state |= KQGST_READONLY;
    }
    if (item->mask & KQGIF_IMAGE)
        item->image = cell->image;
    if (item->mask & KQGIF_DATA)
        item->data = cell->data;
    if (item->mask & KQGIF_TEXTCOLOR)
        item->textColor = cell->textColor;
    if (item->mask & KQGIF_BACKCOLOR)
        item->backColor = cell->backColor;
    if (item->mask & KQGIF_VALUE) {
        int number = 0;
        // The caller's value.vt is input too and must be set before the call. A list cell gives
        // its number only when VT_I4 is asked for and GetListValue finds one; otherwise its text
        // is converted like any other cell's.
        if (cell->type == GVIT_LIST && item->value.vt == VT_I4 && m_engine->GetListValue(r, c, &number)) {
            item->value.lVal = number;
        } else {
            // A text that does not convert to the caller's type is reported.
            VARIANT text;
            VariantInit(&text);
            text.vt = VT_BSTR;
            text.bstrVal = SysAllocString(cell->text.c_str());
            VARIANT converted;
            VariantInit(&converted);
            // A caller that named no type gets the text.
            const VARTYPE wanted = item->value.vt == VT_EMPTY ? VARTYPE(VT_BSTR) : item->value.vt;
            const HRESULT hr = VariantChangeType(&converted, &text, 0, wanted);
            // Freed before the result is tested, so the string is released on failure as well.
            VariantClear(&text);
            if (FAILED(hr))
                return hr;
            // The caller's old value is released only after a successful conversion. The plain
            // copy then hands over ownership, so converted must not be cleared here; the caller
            // clears item->value.
            VariantClear(&item->value);
            item->value = converted;
        }
    }
    return S_OK;
}

HRESULT CKQGrid::SetCellCheck(int row, int column, int state)
{
    const int r = GridRow(row);
    const int c = GridColumn(column);
    // A bad state is refused before the cell changes.
    if (r < 0 || c < 0 || state < 0 || state > 2 || !m_engine)
        return E_INVALIDARG;
    CGridCtrl& grid = *m_engine;
    if (r >= grid.GetRowCount())
        grid.SetRowCount(r + 1);
    if (c >= grid.GetColumnCount())
        grid.SetColumnCount(c + 1);
    // Read before the cell is changed, because state 2 toggles what was shown. State 0 clears and
    // 1 sets; with 2, a marked cell becomes empty and any other text becomes the mark.
    const bool marked = grid.GetDisplayText(r, c) == CheckMark();
    grid.SetCellType(r, c, GVIT_CHECK);
    grid.SetCellFormat(r, c, kFormatCheck);
    const bool mark = state == 1 || (state == 2 && !marked);
    grid.SetCellText(r, c, mark ? CheckMark() : CString());
    grid.InvalidateCell(r, c);
    return S_OK;
}

HRESULT CKQGrid::GetCellCheck(int row, int column)
{
    const int r = GridRow(row);
    const int c = GridColumn(column);
    if (!m_engine || !m_engine->IsValid(r, c))
        return E_INVALIDARG;
    // Unchecked is S_FALSE, which is also a success code, so callers must compare with S_OK rather
    // than use SUCCEEDED.
    return m_engine->GetDisplayText(r, c) == CheckMark() ? S_OK : S_FALSE;
}

HRESULT CKQGrid::GetCellText(int row, int column, BSTR* text)
{
    const int r = GridRow(row);
    const int c = GridColumn(column);
    if (!m_engine || !m_engine->IsValid(r, c))
        return E_INVALIDARG;
    // The string is newly allocated and the caller frees it with SysFreeString. It comes from
    // GetDisplayText, whereas GetCellInfo reads the cell's stored text.
    if (!text)
        return E_POINTER;
    *text = SysAllocString(m_engine->GetDisplayText(r, c).c_str());
    return S_OK;
}

HRESULT CKQGrid::SetSelection(int minRow, int minColumn, int maxRow, int maxColumn)
{
    const int r0 = GridRow(minRow);
    const int c0 = GridColumn(minColumn);
    const int r1 = GridRow(maxRow);
    const int c1 = GridColumn(maxColumn);
    // One negative bound refuses the whole range. With headers on, -1 has become 0 by now and
    // takes the header line into the range.
    if (r0 < 0 || c0 < 0 || r1 < 0 || c1 < 0)
        return E_INVALIDARG;
    if (m_engine)
        m_engine->SetSelectionRange(r0, c0, r1, c1, TRUE);
    return S_OK;
}

HRESULT CKQGrid::GetSelection(int* minRow, int* minColumn, int* maxRow, int* maxColumn)
{
    CCellSpan span = m_engine ? m_engine->GetSelectionRange() : CCellSpan{};
    // Only indices above 0 are shifted, so a header line is reported as 0, not -1, and negative
    // bounds pass through unchanged. With a header row, engine rows 0 and 1 both come back as 0.
    auto userRow = [this](int v) { return (m_dwGridStyle & KQGS_HEADERROW) && v > 0 ? v - 1 : v; };
    auto userCol = [this](int v) { return (m_dwGridStyle & KQGS_HEADERCOLUMN) && v > 0 ? v - 1 : v; };
    if (minRow)
        *minRow = userRow(span.minRow);
    if (minColumn)
        *minColumn = userCol(span.minCol);
    if (maxRow)
        *maxRow = userRow(span.maxRow);
    if (maxColumn)
        *maxColumn = userCol(span.maxCol);
    return S_OK;
}

HRESULT CKQGrid::DeleteColumn(int column)
{
    // S_FALSE covers both a missing engine and a refusal by the engine. The index is passed on
    // unshifted, so a header column counts as column 0.
    return m_engine && m_engine->DeleteColumn(column) ? S_OK : S_FALSE;
}

HRESULT CKQGrid::DeleteRow(int row)
{
    return m_engine && m_engine->DeleteRow(row) ? S_OK : S_FALSE;
}

HRESULT CKQGrid::DeleteAllCells()
{
    if (m_engine) {
        m_engine->DeleteAllCells();
        m_engine->update();
    }
    return S_OK;
}

HRESULT CKQGrid::SortByColumn(int column, BOOL ascending)
{
    // Repaints only after a sort that succeeded; otherwise the answer is S_FALSE, a success code.
    if (!m_engine || !m_engine->SortRowsByText(column, ascending))
        return S_FALSE;
    m_engine->update();
    return S_OK;
}

// ---------------------------------------------------------------- the face

KQ_FORWARD_UNKNOWN(CKQGrid, XKQGrid)
STDMETHODIMP CKQGrid::XKQGrid::SetGridStyle(DWORD style)
{
    // The face passes its arguments on as they come; range checks, null checks and index shifts
    // belong to the control's methods.
    return m_pThis->SetGridStyle(style);
}
STDMETHODIMP CKQGrid::XKQGrid::GetGridSize(int* rows, int* columns)
{
    return m_pThis->GetGridSize(rows, columns);
}
STDMETHODIMP CKQGrid::XKQGrid::SetGridSize(int rows, int columns)
{
    return m_pThis->SetGridSize(rows, columns);
}
STDMETHODIMP CKQGrid::XKQGrid::FitAllCells()
{
    return m_pThis->FitAllCells();
}
STDMETHODIMP CKQGrid::XKQGrid::BeginUpdate()
{
    m_pThis->m_bUpdating = TRUE;
    return S_OK;
}
STDMETHODIMP CKQGrid::XKQGrid::EndUpdate()
{
    m_pThis->m_bUpdating = FALSE;
    return S_OK;
}
STDMETHODIMP CKQGrid::XKQGrid::AddRow(int row, LPCWSTR title, int height)
{
    return m_pThis->AddLine(true, row, title, height);
}
STDMETHODIMP CKQGrid::XKQGrid::AddColumn(int column, LPCWSTR title, int width)
{
    return m_pThis->AddLine(false, column, title, width);
}
STDMETHODIMP CKQGrid::XKQGrid::SetImageList(HIMAGELIST images)
{
    m_pThis->m_hImages = images;
    if (m_pThis->m_engine) {
        // The engine points at the caller's list and takes no copy, so the list must stay alive
        // until another list or null is set.
        m_pThis->m_engine->m_pImageList = images;
        m_pThis->m_engine->update();
    }
    return S_OK;
}
STDMETHODIMP CKQGrid::XKQGrid::SetChoiceList(int key, LPCWSTR* strings, int count)
{
    return m_pThis->SetChoiceList(key, strings, count);
}
STDMETHODIMP CKQGrid::XKQGrid::SetCellInfo(int row, int column, KQGRIDITEM* item)
{
    return m_pThis->SetCellInfo(row, column, item);
}
STDMETHODIMP CKQGrid::XKQGrid::GetCellInfo(KQGRIDITEM* item, int row, int column)
{
    return m_pThis->GetCellInfo(item, row, column);
}
STDMETHODIMP CKQGrid::XKQGrid::SetCellCheck(int row, int column, int state)
{
    return m_pThis->SetCellCheck(row, column, state);
}
STDMETHODIMP CKQGrid::XKQGrid::GetCellCheck(int row, int column)
{
    return m_pThis->GetCellCheck(row, column);
}
STDMETHODIMP CKQGrid::XKQGrid::GetCellText(int row, int column, BSTR* text)
{
    return m_pThis->GetCellText(row, column, text);
}
STDMETHODIMP CKQGrid::XKQGrid::SetSelection(int minRow, int minColumn, int maxRow, int maxColumn)
{
    return m_pThis->SetSelection(minRow, minColumn, maxRow, maxColumn);
}
STDMETHODIMP CKQGrid::XKQGrid::GetSelection(int* minRow, int* minColumn, int* maxRow, int* maxColumn)
{
    return m_pThis->GetSelection(minRow, minColumn, maxRow, maxColumn);
}
STDMETHODIMP CKQGrid::XKQGrid::DeleteColumn(int column)
{
    return m_pThis->DeleteColumn(column);
}
STDMETHODIMP CKQGrid::XKQGrid::DeleteRow(int row)
{
    return m_pThis->DeleteRow(row);
}
STDMETHODIMP CKQGrid::XKQGrid::DeleteAllCells()
{
    return m_pThis->DeleteAllCells();
}
STDMETHODIMP CKQGrid::XKQGrid::SortByColumn(int column, BOOL ascending)
{
    return m_pThis->SortByColumn(column, ascending);
}
