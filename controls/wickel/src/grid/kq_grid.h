// CKQGrid, the grid control of the window class "KQGrid".
#pragma once

#include "grid/grid_ctrl.h"

#include <wickel/control_base.h>
#include <wickel/face_macros.h>
#include <wickel/grid.h>

#include <QPointer>

// Declares a grid control that offers its operations twice: as plain methods of the control, and
// as the COM interface IKQGridControl through the nested XKQGrid. That nested object is a member
// of the control and finds its way back through m_pThis. The grid itself is drawn by a separate
// CGridCtrl, held weakly in m_engine, whose notifications come in through OnEngineNotify. AddRow
// and AddColumn of the interface have one counterpart in the control, AddLine, which tells them
// apart by isRow.
class CKQGrid : public CKqBase {
public:
    CKQGrid();
    ~CKQGrid() override;

    // May return null: m_engine empties itself when the engine widget is destroyed, so test the
    // result on every use and do not keep the pointer.
    CGridCtrl* Engine() const { return m_engine.data(); }
    DWORD GetGridStyle() const { return m_dwGridStyle; }

    HRESULT SetGridStyle(DWORD style);
    HRESULT GetGridSize(int* rows, int* columns);
    HRESULT SetGridSize(int rows, int columns);
    HRESULT FitAllCells();
    HRESULT AddLine(bool isRow, int index, LPCWSTR title, int size);
    HRESULT SetChoiceList(int key, LPCWSTR* strings, int count);
    HRESULT SetCellInfo(int row, int column, KQGRIDITEM* item);
    HRESULT GetCellInfo(KQGRIDITEM* item, int row, int column);
    HRESULT SetCellCheck(int row, int column, int state);
    HRESULT GetCellCheck(int row, int column);
    HRESULT GetCellText(int row, int column, BSTR* text);
    HRESULT SetSelection(int minRow, int minColumn, int maxRow, int maxColumn);
    HRESULT GetSelection(int* minRow, int* minColumn, int* maxRow, int* maxColumn);
    HRESULT DeleteColumn(int column);
    HRESULT DeleteRow(int row);
    HRESULT DeleteAllCells();
    HRESULT SortByColumn(int column, BOOL ascending);

    class XKQGrid : public IKQGridControl {
    public:
        KQ_DECLARE_UNKNOWN_METHODS()
        STDMETHODIMP SetGridStyle(DWORD style) override;
        STDMETHODIMP GetGridSize(int* rows, int* columns) override;
        STDMETHODIMP SetGridSize(int rows, int columns) override;
        STDMETHODIMP FitAllCells() override;
        STDMETHODIMP BeginUpdate() override;
        STDMETHODIMP EndUpdate() override;
        STDMETHODIMP AddRow(int row, LPCWSTR title, int height) override;
        STDMETHODIMP AddColumn(int column, LPCWSTR title, int width) override;
        STDMETHODIMP SetImageList(HIMAGELIST images) override;
        STDMETHODIMP SetChoiceList(int key, LPCWSTR* strings, int count) override;
        STDMETHODIMP SetCellInfo(int row, int column, KQGRIDITEM* item) override;
        STDMETHODIMP GetCellInfo(KQGRIDITEM* item, int row, int column) override;
        STDMETHODIMP SetCellCheck(int row, int column, int state) override;
        STDMETHODIMP GetCellCheck(int row, int column) override;
        STDMETHODIMP GetCellText(int row, int column, BSTR* text) override;
        STDMETHODIMP SetSelection(int minRow, int minColumn, int maxRow, int maxColumn) override;
        STDMETHODIMP GetSelection(int* minRow, int* minColumn, int* maxRow, int* maxColumn) override;
        STDMETHODIMP DeleteColumn(int column) override;
        STDMETHODIMP DeleteRow(int row) override;
        STDMETHODIMP DeleteAllCells() override;
        STDMETHODIMP SortByColumn(int column, BOOL ascending) override;
        // A plain back pointer that owns nothing. It is null until set, so it has to be filled in
        // before the interface is handed out.
        CKQGrid* m_pThis = nullptr;
    };

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    void OnSetText(LPCWSTR text) override;

private:
    // Row and column numbers exist in two countings, the user's and the engine's. GridRow and
    // GridColumn convert a number without changing the control.
    int GridRow(int row) const;
    int GridColumn(int column) const;
    // The engine's notification: to the parent with user indices, and the
    // control notifications derived from it.
    long OnEngineNotify(int row, int col, int code);

    HIMAGELIST m_hImages = nullptr;
    DWORD m_dwGridStyle = 0;
    BOOL m_bUpdating = FALSE;
    // A child of the control's widget: it goes with the widget, or with the
    // control when that ends first.
    QPointer<CGridCtrl> m_engine;
    // Held by value, so an interface pointer to it points into the control's own memory and is
    // good only while the control exists.
    XKQGrid m_xGrid;
};
