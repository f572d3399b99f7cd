// The grid engine's window-free core: the cell store (counts, sizes, typed
// cells, choice lists, sorting), the layout of fixed and scrolled cells with
// the scroll positions, the focus cell and the selection, and the clipboard
// text. The widget (grid_ctrl.h) adds painting, the mouse, the keyboard and
// in-place editing on top; everything here runs and is tested without one.
#pragma once

#include <platform/cstring.h>
#include <platform/gdi_text.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// Cell states.
constexpr UINT GVIS_FOCUSED = 0x1;
constexpr UINT GVIS_SELECTED = 0x2;
constexpr UINT GVIS_READONLY = 0x8;

// Cell types.
constexpr int GVIT_TEXT = 0;
constexpr int GVIT_CHECK = 1;
constexpr int GVIT_CHOICE = 2;
constexpr int GVIT_LIST = 3;

// Fields of GRIDCELLITEM.
constexpr UINT GVIF_TEXT = 0x001;
constexpr UINT GVIF_IMAGE = 0x002;
constexpr UINT GVIF_PARAM = 0x004;
constexpr UINT GVIF_STATE = 0x008;
constexpr UINT GVIF_BKCLR = 0x010;
constexpr UINT GVIF_FGCLR = 0x020;
constexpr UINT GVIF_FORMAT = 0x040;
constexpr UINT GVIF_FONT = 0x080;
constexpr UINT GVIF_TYPE = 0x100;

constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// Notification codes the engine sends to its owner.
constexpr int GVN_CLICK = -2;
constexpr int GVN_ITEMCHANGED = -101;
constexpr int GVN_BEGINLABELEDIT = -175;
constexpr int GVN_ENDLABELEDIT = -176;
constexpr int GVN_SELECTALL = 119;
constexpr int GVN_SELECTCELLS = 120;
constexpr int GVN_SELECTCOLUMNS = 121;
constexpr int GVN_SELECTROWS = 122;

// Grid lines.
constexpr int GVL_NONE = 0;
constexpr int GVL_HORZ = 1;
constexpr int GVL_VERT = 2;
constexpr int GVL_BOTH = 3;

// Scroll codes.
constexpr int SB_LINEUP = 0;
constexpr int SB_LINELEFT = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_LINERIGHT = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGELEFT = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_PAGERIGHT = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_LEFT = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_RIGHT = 7;

// The keys the grid moves by (their virtual-key numbers).
namespace gridkey {
constexpr int kBack = 8;
constexpr int kTab = 9;
constexpr int kReturn = 13;
constexpr int kEscape = 27;
constexpr int kPrior = 33;
constexpr int kNext = 34;
constexpr int kEnd = 35;
constexpr int kHome = 36;
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kDelete = 46;
constexpr int kMouse = 1; // editing opened by a click
} // namespace gridkey

// The check mark of a check cell (a check glyph in the symbol font).
constexpr wchar_t kGridCheckMark = 0x00FC;
// What a list cell shows when its number names no option.
inline constexpr wchar_t kGridBadValue[] = L"Error - Bad Value";

struct GRIDCELLITEM {
    int row = 0;
    int col = 0;
    UINT mask = 0;
    UINT state = 0;
    UINT format = 0;
    int type = 0;
    CString text;
    int image = -1;
    COLORREF backColor = CLR_DEFAULT;
    COLORREF textColor = CLR_DEFAULT;
    DWORD data = 0;
    LOGFONTW font{};
};

struct CCellID {
    int row = -1;
    int col = -1;
    bool IsValid() const { return row >= 0 && col >= 0; }
    bool operator==(const CCellID&) const = default;
};

struct CCellSpan {
    int minRow = -1;
    int minCol = -1;
    int maxRow = -1;
    int maxCol = -1;
};

class CGridCell {
public:
    UINT state = 0;
    UINT format = 0;
    int type = GVIT_TEXT;
    CString text;
    int image = -1;
    COLORREF backColor = CLR_DEFAULT;
    COLORREF textColor = CLR_DEFAULT;
    DWORD data = 0;
    LOGFONTW font{};
};

class CGridCore {
public:
    enum class MouseMode {
        Idle,
        SelectAll,
        SelectColumns,
        SelectRows,
        SelectCells,
        OverRowDivider,
        SizingRow,
        OverColumnDivider,
        SizingColumn,
        PendingEdit,
    };

    CGridCore(int rows = 0, int cols = 0, int fixedRows = 0, int fixedCols = 0);
    virtual ~CGridCore();
    CGridCore(const CGridCore&) = delete;
    CGridCore& operator=(const CGridCore&) = delete;

    // Counts.
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    int GetFixedRowCount() const { return m_nFixedRows; }
    int GetFixedColumnCount() const { return m_nFixedCols; }
    BOOL SetRowCount(int rows);
    BOOL SetColumnCount(int cols);
    BOOL SetFixedRowCount(int rows);
    BOOL SetFixedColumnCount(int cols);

    // Sizes.
    int GetRowHeight(int row) const;
    int GetColumnWidth(int col) const;
    BOOL SetRowHeight(int row, int height);
    BOOL SetColumnWidth(int col, int width);
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    long long GetVirtualHeight() const;
    long long GetVirtualWidth() const;
    int GetDefaultRowHeight() const { return m_nDefRowHeight; }
    int GetDefaultColumnWidth() const { return m_nDefColWidth; }
    int GetCellMargin() const { return m_nMargin; }
    // What a new font gives: margin (a space's width), row height and column
    // width for rows and columns added afterwards.
    void SetFontMetrics(int spaceWidth, int height, int externalLeading, int averageCharWidth);
    const LOGFONTW& GetGridFont() const { return m_font; }
    // The font of new cells, copied into every cell that exists.
    void SetGridFont(const LOGFONTW& font);

    // Cells.
    bool IsValid(int row, int col) const { return row >= 0 && row < m_nRows && col >= 0 && col < m_nCols; }
    CGridCell* GetCell(int row, int col) const;
    BOOL SetCell(const GRIDCELLITEM* item);
    BOOL GetCell(GRIDCELLITEM* item);
    BOOL SetCellText(int row, int col, const CString& text);
    BOOL SetCellState(int row, int col, UINT state);
    UINT GetCellState(int row, int col) const;
    BOOL SetCellFormat(int row, int col, UINT format);
    UINT GetCellFormat(int row, int col) const;
    BOOL SetCellType(int row, int col, int type);
    int GetCellType(int row, int col) const;
    BOOL SetCellFont(int row, int col, const LOGFONTW& font);
    const LOGFONTW* GetCellFont(int row, int col) const;
    int GetCellImage(int row, int col) const;
    BOOL GetListValue(int row, int col, int* value) const;
    virtual CString GetDisplayText(int row, int col) const;
    virtual void CommitCellText(int row, int col, const CString& text) { SetCellText(row, col, text); }

    // Choice lists: key -1 is the default list of choice cells.
    void SetChoiceList(int key, std::vector<CString> list);
    const std::vector<CString>* GetChoiceList(int key) const;
    const std::vector<CString>& GetDefaultChoiceList() const { return m_defaultChoices; }

    // The size a cell's text needs (the widget measures); (0, 0) here.
    virtual SIZE GetCellExtent(int /*row*/, int /*col*/) { return SIZE{0, 0}; }
    BOOL AutoSizeRow(int row);
    BOOL AutoSizeColumn(int col);
    void AutoSizeAll();

    BOOL DeleteRow(int row);
    BOOL DeleteColumn(int col);
    void DeleteAllCells();
    BOOL SortRowsByText(int col, BOOL ascending);

    // Switches.
    BOOL m_bEditable = TRUE;
    BOOL m_bListMode = FALSE;
    BOOL m_bEnableSelection = TRUE;
    BOOL m_bSortOnClick = TRUE;
    BOOL m_bAllowRowResize = TRUE;
    BOOL m_bAllowColResize = TRUE;
    int m_nGridLines = GVL_BOTH;
    int m_nResizeZone = 3;
    int m_nWheelLines = 3;

    // Layout: the client size, the scroll positions and their ranges.
    void SetClientSize(int width, int height);
    int GetClientWidth() const { return m_clientWidth; }
    int GetClientHeight() const { return m_clientHeight; }
    int GetScrollPos(bool vertical) const { return vertical ? m_vPos : m_hPos; }
    int GetScrollMax(bool vertical) const { return vertical ? m_nVScrollMax : m_nHScrollMax; }
    int GetScrollPage(bool vertical) const { return vertical ? m_vPage : m_hPage; }
    // Clamped to what the scroll bar allows (maximum - page + 1).
    void SetScrollPos(bool vertical, int position);
    BOOL UpdateScrollBars();
    CCellID GetFirstVisibleCell() const;
    CCellSpan GetVisibleRange(RECT* rect = nullptr) const;
    CCellSpan GetFullyVisibleRange() const;
    BOOL GetCellOrigin(int row, int col, POINT* origin) const;
    BOOL GetCellRect(int row, int col, RECT* rect) const;
    CCellID GetCellFromPoint(POINT point, BOOL allowFixed = TRUE) const;
    BOOL IsCellVisible(int row, int col) const;
    void EnsureCellVisible(int row, int col);
    void OnVScroll(int code, int trackPosition = 0);
    void OnHScroll(int code, int trackPosition = 0);
    // The wheel: whole notches times the wheel lines (or pages with -1).
    void OnMouseWheel(int delta);

    // Focus and selection.
    CCellID GetFocusCell() const { return m_focus; }
    CCellID SetFocusCell(int row, int col);
    void SetSelectionRange(int minRow, int minCol, int maxRow, int maxCol, BOOL redraw = FALSE);
    void ClearSelection() { SetSelectionRange(-1, -1, -1, -1); }
    void SelectAllCells() { SetSelectionRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1); }
    CCellSpan GetSelectionRange() const;
    BOOL IsValidSpan(const CCellSpan& span) const;
    void SelectColumns(CCellID cell);
    void SelectRows(CCellID cell);
    void SelectCells(CCellID cell);
    void ExtendSelection(CCellID cell);
    // Remembers the selected cells, which stay selected until the next press.
    void KeepSelectionForAdding();
    void ForgetAddedSelection() { m_additive.clear(); }
    MouseMode m_mouseMode = MouseMode::Idle;
    CCellID m_selectionStart;
    CCellID m_pressedCell;

    // Clicks on the fixed rows and columns (selection or header sort).
    virtual void OnFixedRowClick(CCellID cell);
    virtual void OnFixedColumnClick(CCellID cell);
    int GetSortColumn() const { return m_nSortColumn; }
    BOOL IsSortAscending() const { return m_bSortAscending; }

    // Keyboard navigation: the key's move of the focus cell, with the
    // scrolling it needs. FALSE when the focus cell stayed.
    BOOL MoveFocusByKey(int key, bool shift);
    // Delete: empties the focus cell unless it is read-only or editing is off.
    BOOL DeleteFocusCell();

    // The selection as text: cells by tabs, rows by line feeds, an empty
    // selected cell as one space. Empty when nothing is selected.
    CString CopySelectionText() const;
    // Fields split at tabs and line feeds, empty ones kept, trimmed; read-only
    // cells are skipped. FALSE with editing off or a read-only or invalid target.
    BOOL PasteText(int row, int col, const CString& text);
    void ClearSelectedCells();

protected:
    // What the widget answers: notifications to the owner and redraws.
    virtual long SendGridNotify(int /*row*/, int /*col*/, int /*code*/) { return 0; }
    virtual void RedrawCell(int /*row*/, int /*col*/) {}
    virtual void InvalidateCell(int /*row*/, int /*col*/) {}
    virtual void InvalidateAll() {}
    // The picture moved by `dx`, `dy` pixels in the scrolled area.
    virtual void OnScrolled() {}
    virtual void EmptyCell(CGridCell* cell, int row, int col);
    virtual std::unique_ptr<CGridCell> CreateCell(int row, int col);

    std::vector<std::vector<std::unique_ptr<CGridCell>>> m_rows;
    std::vector<int> m_rowHeights;
    std::vector<int> m_colWidths;
    int m_nRows = 0;
    int m_nCols = 0;
    int m_nFixedRows = 0;
    int m_nFixedCols = 0;
    int m_nMargin = 0;
    int m_nDefColWidth = 0;
    int m_nDefRowHeight = 30;
    int m_nVScrollMax = 0;
    int m_nHScrollMax = 0;
    int m_vPage = 0;
    int m_hPage = 0;
    int m_vPos = 0;
    int m_hPos = 0;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    LOGFONTW m_font{};
    CCellID m_focus;
    std::unordered_map<DWORD, CCellID> m_selected;
    std::unordered_map<DWORD, CCellID> m_additive;
    BOOL m_bSortAscending = TRUE;
    int m_nSortColumn = -1;
    std::map<int, std::unique_ptr<std::vector<CString>>> m_choiceLists;
    std::vector<CString> m_defaultChoices;

private:
    static DWORD Key(int row, int col) { return (static_cast<DWORD>(col) << 16) | (static_cast<DWORD>(row) & 0xFFFF); }
    void SortRange(int col, BOOL ascending, int lo, int hi);
    void SwapRows(int a, int b);
    void Scroll(bool vertical, int code, int trackPosition);
};

// The wheel lines of the user's settings ("WheelScrollLines"); 3 when unset.
int KQGridReadWheelLines();
