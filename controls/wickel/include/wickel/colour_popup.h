// The colour popup: 16 fixed colours in 2 columns and 8 rows, with an
// optional default box above (the colour 0xFF000000) and a custom box below
// (the system colour dialog). It grabs the mouse, follows the pointer and the
// arrow keys, sends the colour under them to its owner (2025) and posts the
// choice (2028) or a cancellation (2029) before it closes itself.
#pragma once

#include <wickel/windows.h>

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

constexpr UINT KQ_CPN_SELCHANGE = 2025;
constexpr UINT KQ_CPN_SELENDOK = 2028;
constexpr UINT KQ_CPN_SELENDCANCEL = 2029;
constexpr COLORREF KQ_CP_DEFAULTCOLOUR = 0xFF000000;
// Box indexes.
constexpr int KQ_CP_CUSTOMBOX = -2;
constexpr int KQ_CP_DEFAULTBOX = -3;

// The system colour dialog the custom box opens: TRUE with the colour chosen.
// Tests put their own in place; the previous one is returned.
using KQColourDialogFn = std::function<BOOL(QWidget* owner, COLORREF initial, COLORREF* chosen)>;
KQColourDialogFn KQCtlSetColourDialog(KQColourDialogFn dialog);

class CColourPopup : public QWidget {
public:
    static constexpr int kCells = 16;
    static constexpr int kColumns = 2;
    static constexpr int kRows = (kCells + 1) / 2;

    // Opens at once at (x, y) of the screen; null texts mean no box. The popup
    // deletes itself when it closes.
    CColourPopup(int x, int y, COLORREF colour, HWND parent, const wchar_t* defaultText, const wchar_t* customText);

    static COLORREF TableColour(int index);
    int HotIndex() const { return m_nHot; }
    int ChosenIndex() const { return m_nChosen; }
    COLORREF CurrentColour() const { return m_current; }
    int CellSize() const { return m_nCell; }
    int Margin() const { return m_nMargin; }
    QRect CellRect(int index) const;
    QRect DefaultBox() const { return m_defaultBox; }
    QRect CustomBox() const { return m_customBox; }
    // Makes index hot (cells 0..15, the boxes -2 and -3).
    void ChangeHot(int index);
    void Choose();
    void Cancel();
    bool IsClosed() const { return m_bClosed; }
    QImage Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Layout(int x, int y);
    void End(UINT message);
    void Draw(QPainter& painter);
    int IndexAt(QPoint p) const;
    int RowOf(int index) const;
    int ColumnOf(int index) const;

    int m_nCell = 18;
    int m_nMargin = 2;
    int m_nHot = -1;
    int m_nChosen = -1;
    QString m_defaultText;
    QString m_customText;
    QRect m_customBox;
    QRect m_defaultBox;
    QFont m_font;
    COLORREF m_initial = 0;
    COLORREF m_current = 0;
    HWND m_parent = nullptr;
    bool m_bClosed = false;
};
