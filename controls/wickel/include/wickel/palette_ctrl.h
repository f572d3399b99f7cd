// The palette control: a scrolling grid of colour cells. A click picks a
// cell's colour as the control's value; a right click stores the value into
// the cell. Every palette of the process starts from one shared palette of
// 256 colours, and a stored cell goes back into it at once, so it shows in
// the palettes made later.
#pragma once

#include <wickel/control_base.h>

#include <QImage>
#include <QPointer>

#include <vector>

#include <QScrollBar>

constexpr UINT KQ_WM_VSCROLL = 0x0115;
constexpr int KQPAL_SB_LINEUP = 0;
constexpr int KQPAL_SB_LINEDOWN = 1;
constexpr int KQPAL_SB_PAGEUP = 2;
constexpr int KQPAL_SB_PAGEDOWN = 3;
constexpr int KQPAL_SB_THUMBPOSITION = 4;
constexpr int KQPAL_SB_THUMBTRACK = 5;
constexpr int KQPAL_SB_TOP = 6;
constexpr int KQPAL_SB_BOTTOM = 7;

// The shared palette (filled with its 256 colours when first asked for).
std::vector<COLORREF>& KQCtlSharedPalette();
// Empties the shared palette, so that the next palette fills it afresh.
void KQCtlResetSharedPalette();

class CPaletteCtrl : public CKqBase {
public:
    static constexpr int kCellWidth = 16;
    static constexpr int kCellHeight = 18;
    static constexpr int kColumns = 16;

    CPaletteCtrl();
    ~CPaletteCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    void OnDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // -1 outside the cells.
    int IndexOf(POINT p) const;
    // FALSE when the cell is not in view.
    BOOL CellRect(int index, RECT* rect) const;
    void Scroll(int code, int position);
    QImage Render();

    const std::vector<COLORREF>& Cells() const { return m_cells; }
    int FirstVisibleRow() const { return m_nFirstRow; }
    int VisibleRows() const { return m_nVisibleRows; }
    int TotalRows() const { return m_nTotalRows; }
    int PressedCell() const { return m_nPressed; }
    COLORREF Colour();
    QScrollBar* ScrollBar() const { return m_scroll; }

protected:
    bool OnWidgetEvent(QEvent* event) override;

private:
    void Press(POINT p);
    void ReleasePress();
    void Store(POINT p);

    QPointer<QScrollBar> m_scroll;
    BOOL m_bCaptured = FALSE;
    std::vector<COLORREF> m_cells;
    int m_nPressed = -1;
    RECT m_rcCells{};
    int m_nTotalRows = 0;
    int m_nFirstRow = 0;
    int m_nVisibleRows = 0;
};

void KQCtlRegisterPaletteClass();
