// The widget that shows a UI object tree: it paints the tree through a
// QPainter clipped to the area to repaint, and hands its mouse, key, drag
// and leave events to the tree's routing.
#pragma once

#include <pendra/ui_object.h>

#include <QWidget>

class CUIHostWidget : public QWidget {
public:
    explicit CUIHostWidget(QWidget* parent = nullptr);
    ~CUIHostWidget() override;

    // The tree's root, owned by the widget and sized with it.
    CUIRoot* Root() const { return m_pRoot; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CUIRoot* m_pRoot;
};

// Key state bits handed to the tree with mouse events.
constexpr UINT UIMK_LBUTTON = 1;
constexpr UINT UIMK_RBUTTON = 2;
constexpr UINT UIMK_SHIFT = 4;
constexpr UINT UIMK_CONTROL = 8;
constexpr UINT UIMK_MBUTTON = 16;
