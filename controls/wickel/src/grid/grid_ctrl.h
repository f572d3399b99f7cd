// CGridCtrl, the grid engine's widget ("KQ_GridEngine"): paints the core's
// cells off-screen, turns the mouse and the keyboard into the core's
// selection, scrolling and clipboard, and edits cells in place.
#pragma once

#include "grid/grid_core.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPainter;
class CKqImageList;
class CGridCtrl;

// The window-class name of the engine.
inline constexpr wchar_t kGridEngineClass[] = L"KQ_GridEngine";

// The in-place editors share how editing ends: once, with the key that ended it.
class CGridEditor {
public:
    CGridEditor(CGridCtrl* grid, int row, int col, const CString& startText, int listKey)
        : m_grid(grid), m_row(row), m_col(col), m_startText(startText), m_listKey(listKey)
    {
    }
    virtual ~CGridEditor() = default;
    // Sends the end record to the grid once, then closes the editor.
    void EndEdit(int key);
    bool IsClosing() const { return m_closing; }
    // The grid goes first: the editor closes without reporting.
    void Abandon() { m_closing = true; }
    virtual QWidget* Widget() = 0;

protected:
    virtual CString CurrentText() const = 0;
    CGridCtrl* m_grid;
    int m_row;
    int m_col;
    CString m_startText;
    int m_listKey; // -1: a text or choice cell
    bool m_closing = false;
};

class CGridCtrl : public QWidget, public CGridCore {
public:
    explicit CGridCtrl(QWidget* parent = nullptr, int rows = 0, int cols = 0, int fixedRows = 0, int fixedCols = 0);
    ~CGridCtrl() override;

    // The owner's answer to the engine's notifications (row, column, code).
    std::function<long(int row, int col, int code)> m_notify;

    // Colours (0x00BBGGRR); those still equal to the palette's follow it.
    COLORREF m_textColor = 0;
    COLORREF m_backColor = 0;
    COLORREF m_emptyColor = 0;
    COLORREF m_fixedTextColor = 0;
    COLORREF m_fixedBackColor = 0;
    COLORREF m_gridLineColor = 0;

    // The images cells show by index (the caller's; null: none).
    CKqImageList* m_pImageList = nullptr;
    // The cell's image, or null.
    const QImage* CellImage(int row, int col) const;

    // The font of new cells; margin and default sizes follow it.
    void SetGridQFont(const QFont& font);
    QFont GridQFont() const;
    QFont CellQFont(int row, int col, bool semiBold) const;
    // The font check cells are drawn in.
    static QFont CheckFont();

    // Draws the cells that meet `clip` (client coordinates).
    void OnDraw(QPainter& painter, const QRect& clip);
    BOOL DrawFixedCell(QPainter& painter, int row, int col, RECT rect, BOOL erase);
    BOOL DrawCell(QPainter& painter, int row, int col, RECT rect, BOOL erase);
    // The whole client area as the engine paints it.
    QImage Render();

    SIZE GetCellExtent(int row, int col) override;
    SIZE MeasureText(const CString& text, bool semiBold) const;

    // The clipboard (Unicode text).
    void CopySelection();
    void CutSelection();
    BOOL PasteClipboard();
    void SelectAllCellsAndRedraw() { SetSelectionRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1, TRUE); }

    // In-place editing.
    virtual void StartEdit(int row, int col, int character);
    CGridEditor* Editor() const { return m_editor; }
    void OnEndEdit(int row, int col, const CString& text, int key);

    void RedrawCell(int row, int col) override { InvalidateCell(row, col); }
    void InvalidateCell(int row, int col) override;
    void InvalidateAll() override { update(); }

    // The palette changed: the colours that still follow it take its new ones.
    void OnSysColorChange();

protected:
    long SendGridNotify(int row, int col, int code) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void CreateCellEditor(QRect rect, int align, int row, int col, const CString& text, int character);
    void OnTimer();
    COLORREF m_sysText = 0;
    COLORREF m_sysBack = 0;
    COLORREF m_sysFixedBack = 0;
    COLORREF m_sysEmpty = 0;
    QPoint m_pressPoint;
    QPoint m_lastPoint;
    int m_sizedIndex = -1;
    int m_timerId = 0;
    CGridEditor* m_editor = nullptr;
    QPointer<QWidget> m_editorWidget;
};

// Qt's colour and back.
QColor KQGridColor(COLORREF color);
COLORREF KQGridColorRef(const QColor& color);
