// CKQListBar, a vertical stack of labelled buttons (22 pixels a row) with a
// custom area below the selected button, in which the parent shows a window
// of its choice. The buttons above and including the selected one sit at the
// top and the others at the bottom; the custom area fills the space between.
// Before a selection changes the parent is asked (KQ_WM_NOTIFY, code 1001):
// a non-zero answer vetoes, and the parent names the window to show.
#pragma once

#include <wickel/faces.h>
#include <wickel/grid.h> // KQ_WM_NOTIFY
#include <wickel/image_list.h>

#include <platform/gdi_text.h>

#include <QString>
#include <QStringList>
#include <QWidget>

constexpr int KQLISTBAR_SELCHANGING = 1001;

// The record of code 1001. The parent may change nNew (-1 deselects) and
// fills hWndNew with the window to show in the custom area; the old window
// comes back to it in hWndOld (the bar never hides or destroys it).
struct NMKQLISTBAR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
    int nOld;
    int nNew;
    HWND hWndOld;
    HWND hWndNew;
};

class CKQListBar : public QWidget {
public:
    static constexpr int RowHeight = 22;
    static constexpr int Frame = 2;
    // Where a point lies (HitTest).
    enum { HitFrame = 1, HitButton = 2, HitCustomArea = 3 };
    // The twelve images of the rows, by index (caps 15 pixels wide, bodies 30).
    static constexpr int Images = 12;
    static const int ImageIds[Images];

    explicit CKQListBar(QWidget* parent = nullptr, int id = 0);
    ~CKQListBar() override;

    HWND Window() const { return m_hwnd; }
    int AddButton(LPCWSTR caption);
    void RemoveAllButtons();
    int GetButtonCount() const { return static_cast<int>(m_astrButtons.size()); }
    int GetSelectedItem() const { return m_nSelected; }
    int GetPressedItem() const { return m_nPressed; }
    int GetHotItem() const { return m_nHot; }
    HWND GetControlWindow() const { return m_hWndControl; }
    BOOL GetControlAreaRect(RECT* rect) const { return GetCustomAreaRect(rect, FALSE); }
    // The area between the top and bottom buttons; without `whole` less the
    // 2-pixel frame at its top and left.
    virtual BOOL GetCustomAreaRect(RECT* rect, BOOL whole) const;
    virtual BOOL GetItemRect(int index, RECT* rect) const;
    // -1 outside the client area (`where` untouched).
    int HitTest(QPoint point, UINT* where) const;
    // 1 when the parent vetoed, else 0.
    int Select(int index);
    virtual void UpdateControlPosition();
    virtual void InvalidateItems(int a, int b);
    virtual void InvalidateItem(int index);
    // The images of row `index` as painted: its cap and its body.
    void RowImages(int index, int* cap, int* body) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QRect ClientRect() const { return rect(); }
    void SetHot(int index);

    HWND m_hwnd = nullptr;
    int m_nSelected = -1;
    int m_nPressed = -1;
    int m_nHot = -1;
    QStringList m_astrButtons;
    HWND m_hWndControl = nullptr;
    bool m_bCaptured = false;
};
