// The grid control ("KQGrid"): a table of typed cells with an optional header
// row and header column, filled and read through IKQGridControl in user
// indices (the headers left out of the count).
#pragma once

#include <wickel/faces.h>

// {BBF05430-D2DD-11D1-8717-00A0C949876D}
DEFINE_GUID(IID_IKQGridControl, 0xBBF05430, 0xD2DD, 0x11D1, 0x87, 0x17, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);

// The grid style word.
constexpr DWORD KQGS_READONLY = 0x001;
constexpr DWORD KQGS_SELECTION = 0x002;
constexpr DWORD KQGS_GRIDLINES = 0x010;
constexpr DWORD KQGS_RESIZING = 0x020;
constexpr DWORD KQGS_HEADERROW = 0x040;
constexpr DWORD KQGS_HEADERCOLUMN = 0x080;
constexpr DWORD KQGS_ROWLIST = 0x100;
constexpr DWORD KQGS_SORTONCLICK = 0x200;
constexpr DWORD KQGS_DEFAULT = 0x0F2;

// Cell types.
constexpr WORD KQGRID_TEXT = 0;
constexpr WORD KQGRID_CHECK = 1;
constexpr WORD KQGRID_CHOICE = 2;
constexpr WORD KQGRID_LIST = 3;

// Which fields of KQGRIDITEM count.
constexpr DWORD KQGIF_ALIGNMENT = 0x01;
constexpr DWORD KQGIF_STATE = 0x02;
constexpr DWORD KQGIF_VALUE = 0x04;
constexpr DWORD KQGIF_IMAGE = 0x08;
constexpr DWORD KQGIF_DATA = 0x10;
constexpr DWORD KQGIF_TEXTCOLOR = 0x20;
constexpr DWORD KQGIF_BACKCOLOR = 0x40;

// Alignment and state bits of KQGRIDITEM.
constexpr DWORD KQGA_RIGHT = 0x100;
constexpr DWORD KQGA_CENTER = 0x200;
constexpr DWORD KQGA_WRAP = 0x400;
constexpr DWORD KQGST_SELECTED = 0x1;
constexpr DWORD KQGST_READONLY = 0x2;

// A cell's description; `size` must be sizeof(KQGRIDITEM) when it is set.
struct KQGRIDITEM {
    WORD size;
    WORD type;
    DWORD mask;
    DWORD alignment;
    DWORD state;
    VARIANT value;
    LONG image;
    DWORD data;
    COLORREF textColor; // 0xFF000000: the grid's default
    COLORREF backColor;
};

// The notification record the grid sends its parent with KQ_WM_NOTIFY
// (wParam 1): the grid's window and id, the code and the cell in user indices.
constexpr UINT KQ_WM_NOTIFY = 0x004E;
struct KQGRIDNOTIFY {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
    int row;
    int column;
};

// The images cells show, by index (each state of the list one image); the
// caller keeps the list alive while the grid uses it and frees it.
class CKqImageList;
using HIMAGELIST = CKqImageList*;

struct IKQGridControl : IUnknown {
    STDMETHOD(SetGridStyle)(DWORD style) PURE;
    // Grid counts, header rows and columns included.
    STDMETHOD(GetGridSize)(int* rows, int* columns) PURE;
    STDMETHOD(SetGridSize)(int rows, int columns) PURE;
    STDMETHOD(FitAllCells)() PURE;
    STDMETHOD(BeginUpdate)() PURE;
    STDMETHOD(EndUpdate)() PURE;
    STDMETHOD(AddRow)(int row, LPCWSTR title, int height) PURE;
    STDMETHOD(AddColumn)(int column, LPCWSTR title, int width) PURE;
    STDMETHOD(SetImageList)(HIMAGELIST images) PURE;
    // Key -1: the list of choice cells. E_POINTER (old list kept) for a null
    // array or entry.
    STDMETHOD(SetChoiceList)(int key, LPCWSTR* strings, int count) PURE;
    STDMETHOD(SetCellInfo)(int row, int column, KQGRIDITEM* item) PURE;
    STDMETHOD(GetCellInfo)(KQGRIDITEM* item, int row, int column) PURE;
    // 0 clear, 1 set, 2 toggle.
    STDMETHOD(SetCellCheck)(int row, int column, int state) PURE;
    STDMETHOD(GetCellCheck)(int row, int column) PURE;
    STDMETHOD(GetCellText)(int row, int column, BSTR* text) PURE;
    STDMETHOD(SetSelection)(int minRow, int minColumn, int maxRow, int maxColumn) PURE;
    STDMETHOD(GetSelection)(int* minRow, int* minColumn, int* maxRow, int* maxColumn) PURE;
    // Grid indices.
    STDMETHOD(DeleteColumn)(int column) PURE;
    STDMETHOD(DeleteRow)(int row) PURE;
    STDMETHOD(DeleteAllCells)() PURE;
    STDMETHOD(SortByColumn)(int column, BOOL ascending) PURE;

protected:
    ~IKQGridControl() = default;
};

// Registers the grid's control class (the library does it when loaded).
void KQCtlRegisterGridClass();
