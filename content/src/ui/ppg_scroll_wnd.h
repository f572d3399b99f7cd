// The window in which the property inspector places its pages: a child
// window whose virtual area may be larger than itself. Its bars follow the
// inspector's own rules (when each is needed, lines of 6 pixels, wheel steps)
// rather than Qt's, and moving a bar moves the hosted pages with it.
#pragma once

#include <platform/gdi_text.h>
#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <QAbstractScrollArea>

namespace dovrik {

// Bar numbers and scroll requests, as the window's callers name them.
constexpr int KQ_SB_HORZ = 0;
constexpr int KQ_SB_VERT = 1;
constexpr int KQ_SB_BOTH = 3;
constexpr UINT KQ_SB_LINEUP = 0;
constexpr UINT KQ_SB_LINEDOWN = 1;
constexpr UINT KQ_SB_PAGEUP = 2;
constexpr UINT KQ_SB_PAGEDOWN = 3;
constexpr UINT KQ_SB_THUMBPOSITION = 4;
constexpr UINT KQ_SB_THUMBTRACK = 5;
constexpr UINT KQ_SB_TOP = 6;
constexpr UINT KQ_SB_BOTTOM = 7;
constexpr UINT KQ_SB_ENDSCROLL = 8;

class CKQPPGScrollWnd : public QAbstractScrollArea {
public:
    CKQPPGScrollWnd();
    ~CKQPPGScrollWnd() override;

    // Makes the window a visible child of `parent` on `rect` (a hidden one
    // without WS_VISIBLE in `style`); FALSE for a null parent or a second call.
    BOOL Create(const wchar_t* name, DWORD style, const RECT& rect, QWidget* parent, UINT id);
    bool IsCreated() const { return m_bCreated; }
    // The widget that hosts the pages: children placed on it scroll.
    QWidget* PageParent() const { return viewport(); }

    HRESULT GetScrollPosition(LONG* x, LONG* y) const;
    HRESULT SetScrollPosition(LONG x, LONG y);
    // The virtual area becomes (0, 0, cx, cy) and the bars are laid out again.
    void SetScrollSize(const SIZE& size);
    void EnableScrolling(BOOL enable);
    BOOL IsScrollingEnabled() const { return m_bScrollingEnabled; }

    // A scroll request of one bar; `thumb` counts only for a thumb track.
    void OnScroll(int bar, UINT code, LONG thumb);
    // One wheel turn (120 per notch); TRUE when the window scrolled for it.
    BOOL OnMouseWheel(Qt::KeyboardModifiers keys, short delta);
    // The bars' layout for a client area of cx by cy without bars.
    void OnSize(int cx, int cy);

    bool IsHorizontalBarShown() const { return m_bHorzShown; }
    bool IsVerticalBarShown() const { return m_bVertShown; }
    // The largest position of a bar.
    LONG GetScrollLimit(int bar) const;
    // The page (the visible length) of a bar.
    LONG GetScrollPage(int bar) const;
    // The thickness of a bar, which the layout takes off the client area.
    int BarExtent() const;

protected:
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    QScrollBar* Bar(int bar) const;
    LONG Position(int bar) const;
    void ScrollTo(LONG x, LONG y);
    // The area without bars: the frame's contents.
    QSize SizeWithoutBars() const;

    BOOL m_bScrollingEnabled = TRUE;
    bool m_bInLayout = false;
    RECT m_virtual{0, 0, 0, 0};
    bool m_bHorzShown = false;
    bool m_bVertShown = false;
    bool m_bCreated = false;
};

} // namespace dovrik
