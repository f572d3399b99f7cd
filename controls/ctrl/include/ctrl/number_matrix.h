// CKqNumberMatrix, a grid of number fields (rows by columns, 25 pixels a row)
// for editing a matrix of numbers. It draws a flat grey background, passes
// the fields' changes on to its parent as its own, and reads and writes cell
// values through IKQNumberMatrix.
#pragma once

#include <wickel/faces.h>
#include <wickel/windows.h>

#include <platform/com.h>
#include <platform/gdi_text.h>

#include <QWidget>

#include <vector>

// {B1F25760-22BC-11D0-9306-00A024079957}
DEFINE_GUID(IID_IKQNumberMatrix, 0xB1F25760, 0x22BC, 0x11D0, 0x93, 0x06, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

struct IKQNumberMatrix : IKQControl {
    // E_INVALIDARG for a negative count (nothing changes).
    STDMETHOD(SetNumRowCols)(int rows, int cols) PURE;
    STDMETHOD(GetNumRowCols)(int* rows, int* cols) PURE;
    // The value is converted to a double by its type; the conversion's failure is answered.
    STDMETHOD(SetCellValue)(int row, int col, const VARIANT* value) PURE;
    // The cell's value converted to the type `value` holds; the conversion's failure is answered.
    STDMETHOD(GetCellValue)(int row, int col, VARIANT* value) PURE;
    STDMETHOD(Reserved)(DWORD unused) PURE;

protected:
    ~IKQNumberMatrix() = default;
};

class CKqNumberMatrix : public QWidget, public IKQNumberMatrix {
public:
    static constexpr int RowHeight = 25;
    static constexpr int Margin = 3;
    static constexpr int CellId = 1;
    static constexpr double CellLimit = 641520000.0;
    static constexpr COLORREF Background = RGB(171, 168, 166);

    // Made with a 1 x 1 grid.
    explicit CKqNumberMatrix(QWidget* parent = nullptr, int id = 0);
    ~CKqNumberMatrix() override;
    CKqNumberMatrix(const CKqNumberMatrix&) = delete;
    CKqNumberMatrix& operator=(const CKqNumberMatrix&) = delete;

    HWND Window() const { return m_hwnd; }
    // Outside the grid: nothing is set, 0 is read, a null cell is answered.
    void SetValue(int row, int col, double value);
    double GetValue(int row, int col) const;
    HWND GetCell(int row, int col) const;
    // FALSE for a negative count.
    BOOL SetNumRows(int rows) { return RecalcNumCells(rows, m_nCols); }
    BOOL SetNumCols(int cols) { return RecalcNumCells(m_nRows, cols); }
    BOOL RecalcNumCells(int rows, int cols);
    void PositionControls();
    // A field's notification ("KQCTLNOTIFY"); always 0.
    LRESULT OnKqNotify(UINT id, UINT code);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP SetValue(const VARIANT*) override { return S_OK; }
    STDMETHODIMP GetValue(VARIANT*) override { return S_OK; }
    STDMETHODIMP SetRange(const VARIANT*, const VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetRange(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetStyle(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetStyle(DWORD* style) override;
    STDMETHODIMP SetNumRowCols(int rows, int cols) override;
    STDMETHODIMP GetNumRowCols(int* rows, int* cols) override;
    STDMETHODIMP SetCellValue(int row, int col, const VARIANT* value) override;
    STDMETHODIMP GetCellValue(int row, int col, VARIANT* value) override;
    STDMETHODIMP Reserved(DWORD) override { return E_NOTIMPL; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HWND MakeCell();

    HWND m_hwnd = nullptr;
    int m_id = 0;
    int m_nRows = 0;
    int m_nCols = 0;
    std::vector<std::vector<HWND>> m_arRows;
};
