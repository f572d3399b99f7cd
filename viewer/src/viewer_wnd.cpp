// The viewer's window as a widget.

#include <glaver/mouse_moves.h>
#include <glaver/video_display.h>
#include <glaver/viewer_drops.h>
#include <glaver/viewer_menu.h>
#include <glaver/viewer_wnd.h>

#include <pendra/ui_object.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTabletEvent>

#include <mutex>
#include <set>

namespace {

// Key state flags of a mouse message.
constexpr DWORD VW_MK_LBUTTON = 0x1;
constexpr DWORD VW_MK_RBUTTON = 0x2;
constexpr DWORD VW_MK_SHIFT = 0x4;
constexpr DWORD VW_MK_CONTROL = 0x8;
constexpr DWORD VW_MK_MBUTTON = 0x10;

// The pressure axis Qt reports on: 0 to 1, here in steps of 1/65535.
constexpr LONG VW_QT_PRESSURE_STEPS = 65535;

enum { PEN_DOWN, PEN_UP, PEN_MOVE };

// The viewer windows that exist: a frame shown from another thread is
// presented only in a window that is still there.
std::mutex g_windowsLock;
// Holds the handles that Window() returns. The constructor adds one, the destructor erases it, and
// each access here is made under g_windowsLock.
std::set<const void*> g_windows;

// Folds the held buttons and modifiers into one word: left button plus Shift gives 0x1 | 0x4 =
// 0x5. On a release, Qt's buttons() no longer holds the button that went up, so Pen reads that one
// from button() instead.
DWORD KeyState(const QMouseEvent* event)
{
    DWORD state = 0;
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::LeftButton)
        state |= VW_MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= VW_MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        state |= VW_MK_MBUTTON;
    if (event->modifiers() & Qt::ShiftModifier)
        state |= VW_MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier)
        state |= VW_MK_CONTROL;
    return state;
}

// Gives 0 for a move, which has no button, and for side buttons. A side button's press still
// reaches OnPenDown, with button 0.
LONG ButtonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return VW_BUTTON_LEFT;
    case Qt::RightButton: return VW_BUTTON_RIGHT;
    case Qt::MiddleButton: return VW_BUTTON_MIDDLE;
    default: return 0;
    }
}

// The casts cut toward zero rather than round: 12.7 becomes 12 and -0.5 becomes 0.
POINT ToPOINT(const QPointF& p)
{
    return {static_cast<LONG>(p.x()), static_cast<LONG>(p.y())};
}

} // namespace

// Turns a raw axis reading into a share of the range: raw 32767 with minimum 0 and range 65535
// gives just under 0.5. The negated comparison catches a NaN range as well as zero or less, and
// such an axis counts as full pressure.
double VWPressureFromAxis(LONG raw, LONG minimum, double range)
{
    if (!(range > 0))
        return 1.0;
    const auto above = static_cast<DWORD>(raw - minimum);
    return above / range;
}

// Qt's codes for digits, capital letters and space equal the virtual key codes, so they pass
// unchanged. Function keys are counted from 0x70, so F5 gives 0x70 + 4 = 0x74. A result of 0 means
// the key has no mapping, and the key handlers then skip the key call.
UINT VWVirtualKeyFromQt(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_Space)
        return static_cast<UINT>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Minus: return 0xBD;
    case Qt::Key_Period: return 0xBE;
    default: return 0;
    }
}

CViewerWnd::CViewerWnd(QWidget* parent) : QWidget(parent)
{
    // A window never becomes smaller than one pixel each way.
    setMinimumSize(1, 1);
    // Without tracking, Qt sends moves only while a button is held, and Pen could not update the
    // cursor on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so paintEvent must cover the area itself,
    // in black when it has no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // The same step count scales the raw value in tabletEvent, so the two must change together
    // unless SetPressureAxis is called with another axis.
    SetPressureAxis(0, VW_QT_PRESSURE_STEPS);
    std::lock_guard hold(g_windowsLock);
    g_windows.insert(static_cast<IVWViewerHost*>(this)->Window());
}

CViewerWnd::~CViewerWnd()
{
    {
        // The handle goes out of the set before anything else is taken down, so
        // VWPresentVideoFrame finds no window from here on. The inner block drops the lock before
        // the viewer is called.
        std::lock_guard hold(g_windowsLock);
        g_windows.erase(Window());
    }
    if (m_pViewer) {
        vwCancelAutoPanViewerOf(m_pViewer); // a closed viewer pans no more
        m_pViewer->SetHost(nullptr);
    }
}

// Swaps the viewer shown here; null only detaches the old one. The old viewer loses its host
// before the new one gets it. No reference is taken on the pointer, so the viewer must stay alive
// until it is replaced or the window is destroyed.
void CViewerWnd::SetViewer(CKQViewer* viewer)
{
    if (m_pViewer)
        m_pViewer->SetHost(nullptr);
    m_pViewer = viewer;
    if (m_pViewer) {
        m_pViewer->SetHost(this);
        // The window may have got its size before it had a viewer, when resizeEvent had nobody to
        // tell.
        m_pViewer->Resize({width(), height()});
    }
}

// Stores the axis as its start and length for VWPressureFromAxis. Equal ends give a length of 0,
// which that function reads as full pressure.
void CViewerWnd::SetPressureAxis(LONG minimum, LONG maximum)
{
    m_nPressureMin = minimum;
    m_dPressureRange = static_cast<double>(static_cast<DWORD>(maximum - minimum));
}

// Paints the given rectangle or, when rect is null, the viewer's pending region. With now set,
// repaint paints before this returns; otherwise update queues the area and Qt may merge it with
// others.
void CViewerWnd::Redraw(const RECT* rect, bool now)
{
    QRegion area;
    if (rect) {
        // QRect takes a width and height where RECT has exclusive edges: {10, 20, 30, 50} becomes
        // 20 wide and 30 high.
        area = QRegion(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    } else if (m_pViewer) {
        const CUIRgn pending = m_pViewer->PendingRegion();
        for (int i = 0; i < pending.GetNumRects(); ++i) {
            const RECT r = pending.GetRect(i);
            area += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
    }
    if (area.isEmpty())
        return;
    if (now)
        repaint(area);
    else
        update(area);
}

// The pending region is read when the queued call runs, not when it is posted, so it includes what
// was added in between. Qt drops the call if the window is destroyed first.
void CViewerWnd::PostPaint()
{
    // Invalidation from another thread is handed to the window's own thread.
    QMetaObject::invokeMethod(this, [this] { Redraw(nullptr, false); }, Qt::QueuedConnection);
}

void CViewerWnd::SetMouseCapture(bool capture)
{
    // A repeated request changes nothing, so grabs and releases stay paired.
    if (capture == m_bCaptured)
        return;
    m_bCaptured = capture;
    if (!isVisible())
        return;
    if (capture)
        grabMouse();
    else
        releaseMouse();
}

POINT CViewerWnd::CursorPos() const
{
    return ToPOINT(mapFromGlobal(QCursor::pos()));
}

// The handle is the widget's own address, which is why VWPresentVideoFrame can cast it back once
// it is found in g_windows.
HWND CViewerWnd::Window() const
{
    return const_cast<CViewerWnd*>(this);
}

// Lets the viewer paint the exposed region into its display, then copies the display's pixels to
// the widget. The display state is held until the last line, where its reference is given back.
void CViewerWnd::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    CVWDisplay* display = m_pViewer ? m_pViewer->GetDisplayState() : nullptr;
    if (!display) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // The region starts empty and gathers the exposed rectangles. QRect's right() and bottom() are
    // the last pixels inside, so one is added for RECT's exclusive edges: x 10 with width 5 has
    // right() 14 and becomes 15.
    CUIRgn region(RECT{0, 0, 0, 0});
    for (const QRect& r : event->region())
        region |= CUIRgn(RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    // A presented video frame needs no paint of the viewer: the frame is already drawn.
    if (!m_bPresentOnly)
        m_pViewer->Paint(nullptr, region);
    if (auto* video = dynamic_cast<CVWVideoDisplay*>(display))
        video->PresentShown();
    const DWORD* bits = display->WindowBits();
    if (bits) {
        const SIZE size = display->GetSize();
        // QImage wraps the display's memory without copying it, so the display must not be
        // released before the drawing below is done. A row takes four bytes a pixel: 128 pixels
        // make 512 bytes.
        const QImage image(reinterpret_cast<const uchar*>(bits), size.cx, size.cy, size.cx * 4, QImage::Format_RGB32);
        for (const QRect& r : event->region())
            painter.drawImage(r.topLeft(), image, r);
    } else {
        painter.fillRect(event->rect(), Qt::black);
    }
    display->Release();
}

// Both ends of the range are included. False tells the caller that the command was not handled
// here, for want of a viewer or because its number lies outside.
bool CViewerWnd::OnCommand(UINT command)
{
    if (!m_pViewer || command < VWCMD_RESET_PAN_ZOOM || command > 41027)
        return false;
    VWOnViewerCommand(*m_pViewer, command);
    return true;
}

void CViewerWnd::SetCursorShape(int cursor)
{
    setCursor(UICursorAsQCursor(cursor));
}

void CViewerWnd::PresentFrame()
{
    // The flag holds for just this paint, because repaint calls paintEvent before it returns. With
    // update the paint would come after the flag was cleared, and the viewer would paint in full.
    m_bPresentOnly = true;
    repaint();
    m_bPresentOnly = false;
}

void VWPresentVideoFrame(HWND window)
{
    // The destructor needs this lock to take its handle out, so a window found here cannot finish
    // destruction before the call is queued. The queued call returns at once, so the lock is not
    // held while the frame is painted.
    std::lock_guard hold(g_windowsLock);
    if (!window || g_windows.count(window) == 0)
        return;
    // The window can still be destroyed between queueing and running; the QPointer is then null
    // and the frame is dropped.
    QPointer<CViewerWnd> target(static_cast<CViewerWnd*>(window));
    QMetaObject::invokeMethod(
        target.data(),
        [target] {
            if (target)
                target->PresentFrame();
        },
        Qt::QueuedConnection);
}

void CViewerWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_pViewer)
        m_pViewer->Resize({width(), height()});
}

// The common path of the mouse handlers. Position and key flags are stored even without a viewer,
// since event() sends them when it has to end a press itself. The clicks argument is 1 for a
// press, 2 for a double click and is passed on only for PEN_DOWN.
void CViewerWnd::Pen(QMouseEvent* event, int kind, LONG clicks)
{
    m_ptLast = ToPOINT(event->position());
    m_nLastKeyFlags = KeyState(event);
    // A plain mouse reports no pressure and counts as pressing fully; with a pen near, the value
    // from tabletEvent stays.
    if (!m_bPenInProximity)
        m_dPressure = 1.0;
    if (!m_pViewer)
        return;
    const LONG button = ButtonNumber(event->button());
    if (kind == PEN_DOWN) {
        if (button == VW_BUTTON_LEFT)
            m_bLButtonDown = TRUE;
        m_pViewer->OnPenDown(button, clicks, m_nLastKeyFlags, m_ptLast, m_dPressure);
    } else if (kind == PEN_UP) {
        if (button == VW_BUTTON_LEFT)
            m_bLButtonDown = FALSE;
        m_pViewer->OnPenUp(button, m_nLastKeyFlags, m_ptLast, m_dPressure);
    } else {
        m_pViewer->OnPenMove(m_nLastKeyFlags, m_ptLast, m_dPressure);
        m_pViewer->OnSetCursor(m_ptLast);
    }
}

void CViewerWnd::mousePressEvent(QMouseEvent* event)
{
    Pen(event, PEN_DOWN, 1);
}

void CViewerWnd::mouseReleaseEvent(QMouseEvent* event)
{
    Pen(event, PEN_UP, 1);
}

// Qt sends this in place of the second mousePressEvent, so it has to count as a pen down too, or
// the second release would have no press.
void CViewerWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    Pen(event, PEN_DOWN, 2);
}

void CViewerWnd::mouseMoveEvent(QMouseEvent* event)
{
    Pen(event, PEN_MOVE, 0);
}

void CViewerWnd::tabletEvent(QTabletEvent* event)
{
    m_bPenInProximity = TRUE;
    // Qt's 0 to 1 is turned into steps so that it passes through the same axis as a raw reading:
    // 0.5 gives 32767, the fraction cut off.
    const auto raw = static_cast<LONG>(event->pressure() * VW_QT_PRESSURE_STEPS);
    m_dPressure = VWPressureFromAxis(raw, m_nPressureMin, m_dPressureRange);
    // The mouse events Qt makes of the tablet's carry this pressure.
    event->ignore();
}

bool CViewerWnd::event(QEvent* event)
{
    if (event->type() == QEvent::TabletEnterProximity) {
        m_bPenInProximity = TRUE;
    } else if (event->type() == QEvent::TabletLeaveProximity) {
        m_bPenInProximity = FALSE;
        m_dPressure = 1.0;
        // A pen lifted away with the button held ends its press.
        if (m_bLButtonDown) {
            // Cleared before the call so that another leave does not end the same press twice.
            m_bLButtonDown = FALSE;
            if (m_pViewer)
                m_pViewer->OnPenUp(VW_BUTTON_LEFT, m_nLastKeyFlags, m_ptLast, m_dPressure);
        }
    }
    return QWidget::event(event);
}

// One press can give two calls: the A key sends OnKeyDown with 0x41 and then OnChar with the typed
// letter. F5 sends only the first, and a sign without a mapping only the second. Backspace's text
// is not printable, so it sends no character.
void CViewerWnd::keyPressEvent(QKeyEvent* event)
{
    if (!m_pViewer)
        return QWidget::keyPressEvent(event);
    const UINT key = VWVirtualKeyFromQt(event->key());
    // The 2 only marks an automatic repeat; it is not a running count.
    const LONG repeat = event->isAutoRepeat() ? 2 : 1;
    if (key)
        m_pViewer->OnKeyDown(key, repeat, event->nativeScanCode());
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint())
        m_pViewer->OnChar(static_cast<WCHAR>(text.at(0).unicode()), repeat, event->nativeScanCode());
}

void CViewerWnd::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_pViewer)
        return QWidget::keyReleaseEvent(event);
    const UINT key = VWVirtualKeyFromQt(event->key());
    if (key)
        m_pViewer->OnKeyUp(key, 1, event->nativeScanCode());
}

void CViewerWnd::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (m_pViewer)
        m_pViewer->OnFocus(true);
}

void CViewerWnd::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (m_pViewer)
        m_pViewer->OnFocus(false);
}

void CViewerWnd::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Until the next tablet event the pointer is taken for a mouse, so Pen sets full pressure
    // instead of keeping the pen's last value.
    m_bPenInProximity = FALSE;
    if (m_pViewer)
        m_pViewer->OnMouseEnter();
}

void CViewerWnd::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_bPenInProximity = FALSE;
    if (m_pViewer)
        m_pViewer->OnMouseLeave();
}

void CViewerWnd::contextMenuEvent(QContextMenuEvent* event)
{
    // The viewer's own menu, prepared from its state, when it allows one.
    if (!m_pViewer || !m_pViewer->IsMenuEnabled() || !m_pViewer->CreateContextMenu())
        return;
    // The menu must have been created by the call above before its items can be brought up to
    // date.
    m_pViewer->UpdateContextMenu();
    const QPoint at = mapToGlobal(event->pos());
    // The popup is placed in screen coordinates. A result of 0 means no command to run, as when
    // the menu is dismissed.
    const UINT command = KQTrackPopupMenu(m_pViewer->Options().contextMenu.GetSafeHmenu(), POINT{at.x(), at.y()}, this);
    if (command)
        m_pViewer->OnViewerCommand(command);
    event->accept();
}

namespace {

DWORD DropKeyState(const QDropEvent* event)
{
    DWORD state = 0;
    if (event->buttons() & Qt::LeftButton)
        state |= VW_MK_LBUTTON;
    if (event->buttons() & Qt::RightButton)
        state |= VW_MK_RBUTTON;
    if (event->buttons() & Qt::MiddleButton)
        state |= VW_MK_MBUTTON;
    if (event->modifiers() & Qt::ShiftModifier)
        state |= VW_MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier)
        state |= VW_MK_CONTROL;
    return state;
}

DWORD DropEffectOf(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction: return VWDROPEFFECT_COPY;
    case Qt::MoveAction: return VWDROPEFFECT_MOVE;
    case Qt::LinkAction: return VWDROPEFFECT_LINK;
    default: return VWDROPEFFECT_NONE;
    }
}

// An effect may carry several bits but Qt wants one action, so the first match wins: move, then
// copy, then link. Copy and move together give MoveAction.
Qt::DropAction DropActionOf(DWORD effect)
{
    if (effect & VWDROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & VWDROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & VWDROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// The layers' answer to a drag: the action they allow, or a refusal.
void AnswerDrag(QDragMoveEvent* event, DWORD effect)
{
    if (effect == VWDROPEFFECT_NONE) {
        event->ignore();
        return;
    }
    event->setDropAction(DropActionOf(effect));
    event->accept();
}

} // namespace

void CViewerWnd::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_pViewer) {
        event->ignore();
        return;
    }
    const DWORD effect =
        VWViewerDragEnter(*m_pViewer, event->mimeData(), DropKeyState(event), ToPOINT(event->position()));
    // The drag stays with the window even when no layer takes it yet: a later move may be taken.
    event->setDropAction(DropActionOf(effect));
    // Qt sends no moves to a widget that ignored the enter, so this accepts even when the action
    // is IgnoreAction.
    event->accept();
}

void CViewerWnd::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_pViewer) {
        event->ignore();
        return;
    }
    AnswerDrag(event, VWViewerDragOver(*m_pViewer, event->mimeData(), DropKeyState(event), ToPOINT(event->position())));
}

void CViewerWnd::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (m_pViewer)
        VWViewerDragLeave(*m_pViewer);
    event->accept();
}

void CViewerWnd::dropEvent(QDropEvent* event)
{
    if (!m_pViewer) {
        event->ignore();
        return;
    }
    // A drop leaves the keyboard focus where it was.
    QWidget* focus = QApplication::focusWidget();
    const BOOL taken =
        VWViewerDrop(*m_pViewer, event->mimeData(), DropEffectOf(event->dropAction()), ToPOINT(event->position()));
    if (focus && QApplication::focusWidget() != focus)
        focus->setFocus();
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}
