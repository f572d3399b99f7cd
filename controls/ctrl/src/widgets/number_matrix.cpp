/*
 * Implements a grid of numeric edit cells that acts as one control towards its parent. The cells
 * are separate child windows reached through the interface pointer stored as a window property,
 * and the matrix publishes itself under the same property. Resizing the grid creates or deletes
 * just the cells that enter or leave it, and then lays them all out again. Values travel as
 * VARIANTs and are converted by type on the way in and out. A change in a cell is reported to the
 * parent under the matrix's own id.
 */
#include "ctrl/number_matrix.h"

#include <wickel/edit.h>
#include <wickel/module.h>
#include <wickel/notify.h>

#include <platform/gdi_text.h>
#include <platform/guid.h>
#include <platform/variant.h>

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// The control face of a cell (a reference), or null.
template <class Face> Face* CellFace(HWND cell, REFIID iid)
{
    auto* object = cell ? static_cast<IUnknown*>(KQCtlGetProp(cell, L"KQCTLIFACE")) : nullptr;
    void* face = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &face)))
        return nullptr;
    return static_cast<Face*>(face);
}

VARIANT Number(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

} // namespace

CKqNumberMatrix::CKqNumberMatrix(QWidget* parent, int id) : QWidget(parent), m_id(id)
{
    m_hwnd = KQCtlWindowFromWidget(this);
    KQCtlSetClassName(m_hwnd, L"KQNumberMatrix");
    KQCtlSetDlgCtrlID(m_hwnd, id);
    // The property holds a plain pointer without a reference of its own, which is why the
    // destructor has to remove it.
    if (!KQCtlGetProp(m_hwnd, L"KQCTLIFACE"))
        KQCtlSetProp(m_hwnd, L"KQCTLIFACE", static_cast<IUnknown*>(static_cast<IKQNumberMatrix*>(this)));
    // The procedure finds the matrix through its window, so that messages of
    // the window's last moments never reach a matrix already destroyed.
    KQCtlSetWindowProc(m_hwnd, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        auto* matrix = dynamic_cast<CKqNumberMatrix*>(KQCtlWidgetFromWindow(window));
        if (matrix && message == KQCtlNotifyMessage())
            return matrix->OnKqNotify(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
        return 0;
    });
    // The control framework serves the window too (its cells would ask for that anyway).
    KQCtlSubclassThis(m_hwnd, nullptr, TRUE, nullptr);
    RecalcNumCells(1, 1);
    PositionControls();
}

CKqNumberMatrix::~CKqNumberMatrix()
{
    KQCtlRemoveProp(m_hwnd, L"KQCTLIFACE");
}

STDMETHODIMP CKqNumberMatrix::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IKQControl) && !IsEqualGUID(iid, IID_IKQNumberMatrix))
        return E_NOINTERFACE;
    *out = static_cast<IKQNumberMatrix*>(this);
    return S_OK;
}

STDMETHODIMP CKqNumberMatrix::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_hwnd;
    return S_OK;
}

STDMETHODIMP CKqNumberMatrix::GetStyle(DWORD* style)
{
    // The output is written even though the call reports E_NOTIMPL, so a caller that ignores the
    // result reads 0 instead of an unset value.
    if (style)
        *style = 0;
    return E_NOTIMPL;
}

// All cells share one id, so a notification does not tell which cell changed; OnKqNotify passes on
// the matrix's id alone. A null result is stored in the grid like any cell: writing to it does
// nothing and reading it gives 0.0.
HWND CKqNumberMatrix::MakeCell()
{
    HWND cell = KQCtlCreateWindow(L"kqneweditctrl", L"", KQ_WS_CHILD | KQ_WS_VISIBLE, CellId, this);
    if (!cell)
        return nullptr;
    if (auto* edit = CellFace<IKQEdit>(cell, IID_IKQEdit)) {
        const VARIANT low = Number(-CellLimit);
        const VARIANT high = Number(CellLimit);
        const VARIANT zero = Number(0.0);
        edit->SetRange(&low, &high);
        edit->SetValue(&zero);
        edit->SetFormat(10, 0);
        edit->Release();
    }
    if (QWidget* widget = KQCtlWidgetFromWindow(cell)) {
        // The cell stays without a size until PositionControls places it, which RecalcNumCells
        // does once the new dimensions are stored.
        widget->setGeometry(0, 0, 0, 0);
        widget->show();
    }
    return cell;
}

// Cells inside both the old and the new grid are kept with their values. Going from 1x1 to 2x3
// keeps one cell and makes five; going from 2x3 to 1x2 keeps two and deletes four. Zero rows or
// columns are accepted and leave no cells; negative counts are refused before anything changes.
BOOL CKqNumberMatrix::RecalcNumCells(int rows, int cols)
{
    if (rows < 0 || cols < 0)
        return FALSE;
    if (rows == m_nRows && cols == m_nCols)
        return TRUE;
    if (static_cast<int>(m_arRows.size()) < rows)
        m_arRows.resize(static_cast<std::size_t>(rows));
    // The loop covers the larger of both grids, so that cells to delete and cells to create are
    // met in one pass. The old dimensions must stay in m_nRows and m_nCols until it ends, because
    // wasInside is worked out from them.
    const int allRows = std::max(rows, m_nRows);
    const int allCols = std::max(cols, m_nCols);
    for (int r = 0; r < allRows; ++r) {
        std::vector<HWND>& row = m_arRows[static_cast<std::size_t>(r)];
        for (int c = 0; c < allCols; ++c) {
            const bool wasInside = r < m_nRows && c < m_nCols;
            const bool isInside = r < rows && c < cols;
            if (wasInside && !isInside) {
                delete KQCtlWidgetFromWindow(row[static_cast<std::size_t>(c)]);
                row[static_cast<std::size_t>(c)] = nullptr;
            } else if (isInside && !wasInside) {
                if (static_cast<int>(row.size()) <= c)
                    row.resize(static_cast<std::size_t>(c) + 1, nullptr);
                row[static_cast<std::size_t>(c)] = MakeCell();
            }
        }
        if (static_cast<int>(row.size()) > cols)
            row.resize(static_cast<std::size_t>(cols));
    }
    m_arRows.resize(static_cast<std::size_t>(rows));
    m_nRows = rows;
    m_nCols = cols;
    PositionControls();
    return TRUE;
}

void CKqNumberMatrix::PositionControls()
{
    if (m_nRows == 0 || m_nCols == 0)
        return;
    // Integer division leaves spare pixels to the right of the last column: 100 usable pixels over
    // 3 columns give 33 each and 1 left over. Row height is fixed and does not follow the widget's
    // height.
    const int w = (width() - 2 * Margin) / m_nCols;
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            if (QWidget* cell = KQCtlWidgetFromWindow(GetCell(r, c)))
                cell->setGeometry(Margin + c * w, Margin + RowHeight * r, w, RowHeight);
}

HWND CKqNumberMatrix::GetCell(int row, int col) const
{
    if (row < 0 || col < 0 || row >= m_nRows || col >= m_nCols)
        return nullptr;
    return m_arRows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void CKqNumberMatrix::SetValue(int row, int col, double value)
{
    if (auto* control = CellFace<IKQControl>(GetCell(row, col), IID_IKQControl)) {
        const VARIANT v = Number(value);
        control->SetValue(&v);
        control->Release();
    }
}

double CKqNumberMatrix::GetValue(int row, int col) const
{
    auto* control = CellFace<IKQControl>(GetCell(row, col), IID_IKQControl);
    if (!control)
        return 0.0;
    // Starting from a valid 0.0 means that a cell whose GetValue writes nothing still reads as
    // 0.0.
    VARIANT v = Number(0.0);
    control->GetValue(&v);
    control->Release();
    // A cell that answers in another type is read as a number by its type.
    if (v.vt != VT_R8 && FAILED(VariantChangeType(&v, &v, 0, VT_R8))) {
        VariantClear(&v);
        return 0.0;
    }
    return v.dblVal;
}

STDMETHODIMP CKqNumberMatrix::SetNumRowCols(int rows, int cols)
{
    return RecalcNumCells(rows, cols) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CKqNumberMatrix::GetNumRowCols(int* rows, int* cols)
{
    if (!rows || !cols)
        return E_POINTER;
    *rows = m_nRows;
    *cols = m_nCols;
    return S_OK;
}

STDMETHODIMP CKqNumberMatrix::SetCellValue(int row, int col, const VARIANT* value)
{
    if (!value)
        return E_POINTER;
    // By its type, not its bytes: a VT_I4 5 is 5.0, a text that is no number is refused.
    VARIANT number;
    VariantInit(&number);
    // The conversion goes into a separate VARIANT, so the caller's value is left untouched. The
    // VT_R8 result owns no memory and needs no clearing.
    if (HRESULT hr = VariantChangeType(&number, value, 0, VT_R8); FAILED(hr))
        return hr;
    SetValue(row, col, number.dblVal);
    return S_OK;
}

STDMETHODIMP CKqNumberMatrix::GetCellValue(int row, int col, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    // The type the caller has put in value chooses the type of the answer: a cell holding 5.0
    // comes back as the integer 5 for VT_I4, and as a double for VT_EMPTY or VT_R8. The caller
    // must therefore initialise the VARIANT before the call.
    const VARTYPE wanted = value->vt;
    VARIANT number = Number(GetValue(row, col));
    if (wanted == VT_EMPTY || wanted == VT_R8) {
        VariantClear(value);
        *value = number;
        return S_OK;
    }
    VARIANT converted;
    VariantInit(&converted);
    if (HRESULT hr = VariantChangeType(&converted, &number, 0, wanted); FAILED(hr))
        return hr;
    // The old content is cleared only after the conversion has succeeded, so a failed call leaves
    // the caller's value as it was.
    VariantClear(value);
    *value = converted;
    return S_OK;
}

LRESULT CKqNumberMatrix::OnKqNotify(UINT, UINT code)
{
    if (code == KQCTLN_CHANGED)
        KQCtlParentNotify(m_hwnd, static_cast<UINT>(m_id), KQCTLN_CHANGED, TRUE);
    return 0;
}

void CKqNumberMatrix::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(GetRValue(Background), GetGValue(Background), GetBValue(Background)));
}
