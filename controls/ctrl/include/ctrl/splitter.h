// CKQSplitterWnd, the application's splitter: split bars drawn from the
// library's bitmaps (caps and a tiled middle), pane borders in the
// application's background colour, an active pane of its own that involves
// no frame window, panes inserted and deleted at run time in a splitter of
// one row (columns) or one column (rows), and a mouse wheel that never
// scrolls through it. Pane (r, c) has the dialog id 0xE900 + 16 r + c.
#pragma once

#include <wickel/faces.h>

#include <platform/gdi_text.h>

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QSplitter>

#include <functional>

class QPainter;

// Makes the window of a new pane (null when it cannot).
using KqSplitterViewFactory = std::function<QWidget*(QWidget* parent, void* context)>;

class CKQSplitterWnd : public QSplitter {
public:
    // What OnDrawSplitter is asked to draw.
    enum ESplitType { splitBox = 0, splitBar = 1, splitIntersection = 2, splitBorder = 3 };
    static constexpr int FirstPaneId = 0xE900;
    static constexpr int BarSize = 10;
    static constexpr int Border = 2;
    static constexpr int CapLength = 20;
    // The bar bitmaps: a horizontal bar's start cap, middle and end cap, then a vertical bar's.
    static constexpr int BarBitmapIds[6] = {121, 122, 123, 124, 125, 126};
    static QImage m_arbmSplitPortion[6];
    // The colour of pane borders (the application's background colour once one splitter was made).
    static COLORREF m_backColor;

    // A splitter of one row (horizontal) or of one column (vertical).
    explicit CKQSplitterWnd(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    ~CKQSplitterWnd() override;

    HWND Window() const { return m_hwnd; }
    int GetRowCount() const;
    int GetColumnCount() const;
    // Appends a pane at the end (the way a static splitter is filled).
    void AddPane(QWidget* pane);
    QWidget* GetPane(int row, int column) const;
    static int IdFromRowCol(int row, int column) { return FirstPaneId + 16 * row + column; }

    virtual void OnDrawSplitter(QPainter* painter, ESplitType type, const QRect& rect);
    // The stored pane with its row and column (-1 when it is not a pane of this splitter).
    virtual QWidget* GetActivePane(int* row = nullptr, int* column = nullptr) const;
    // A null window takes the pane at (row, column); it gets the focus.
    virtual void SetActivePane(int row, int column, QWidget* window = nullptr);
    // A notification the splitter does not handle goes to its parent; the answer is the parent's.
    virtual LRESULT OnNotify(WPARAM wParam, LPARAM lParam);

    // Lays the panes out again.
    void RecalcLayout() { refresh(); }

    virtual void DeleteColumnEx(int column);
    // FALSE beyond the end, for a splitter of several rows, or when no view is made.
    virtual BOOL InsertColumnEx(int column, const KqSplitterViewFactory& viewClass, QSize size, void* context);
    virtual void DeleteRowEx(int row);
    virtual BOOL InsertRowEx(int row, const KqSplitterViewFactory& viewClass, QSize size, void* context);

protected:
    QSplitterHandle* createHandle() override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Pane ids after the panes moved.
    void RenumberPanes();
    BOOL InsertPane(Qt::Orientation along, int index, const KqSplitterViewFactory& viewClass, int length,
                    void* context);
    void DeletePane(Qt::Orientation along, int index);

    HWND m_hwnd = nullptr;
    QPointer<QWidget> m_pActivePane;
};
