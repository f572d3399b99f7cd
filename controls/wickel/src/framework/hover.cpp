// Hover tracking, the module's one tooltip, the control font and the skin
// image lists of the control base.
#include "wickel/control_base.h"
#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/resource.h>

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

// Shared by all controls, so at most one is hot and one tooltip exists at a time. The redraw
// rectangle and redrawAsked belong to the hot control and are kept from entering until leaving.
struct HoverState {
    CKqBase* hot = nullptr;
    RECT redraw{};
    BOOL redrawAsked = FALSE;
    std::unique_ptr<QTimer> timer;
    std::unique_ptr<QLabel> tooltip;
};

HoverState& Hover()
{
    static HoverState state;
    return state;
}

} // namespace

CKqBase* CKqBase::HotControl()
{
    return Hover().hot;
}

// Drops a control that is going away, without a repaint or a leave notification. If another
// control is hot, its tracking goes on.
void CKqBase::ForgetHot(CKqBase* control)
{
    HoverState& state = Hover();
    if (state.hot != control)
        return;
    if (state.timer)
        state.timer->stop();
    state.hot = nullptr;
}

QWidget* CKqBase::ToolTipWidget()
{
    return Hover().tooltip.get();
}

void CKqBase::OnMouseMove(POINT point)
{
    // The right and bottom edges are outside: in a client area 100 wide, x 99 makes the control
    // hot and x 100 does not.
    if (point.x >= m_rcClient.left && point.x < m_rcClient.right && point.y >= m_rcClient.top &&
        point.y < m_rcClient.bottom)
        SetHot(TRUE);
}

void CKqBase::SetHot(BOOL hot)
{
    HoverState& state = Hover();
    if (hot) {
        if (state.hot == this)
            return;
        // The old control leaves first, so its parent hears the leave before the new control's
        // enter. The call also clears state.hot and stops the timer.
        if (state.hot)
            state.hot->SetHot(FALSE);
        NotifyParent(KQCTLN_HOVERENTER, 0, TRUE);
        ShowToolTip();
        if (!state.timer) {
            state.timer = std::make_unique<QTimer>();
            QObject::connect(state.timer.get(), &QTimer::timeout, [] { KQCtlHoverTimerProc(); });
        }
        // Leaving is found by polling: every 100 ms KQCtlHoverTimerProc compares the cursor with
        // the hot control's client area.
        state.timer->start(100);
        state.hot = this;
        m_bHot = TRUE;
        state.redraw = m_rcClient;
        // The answer and the rectangle are kept, so that leaving repaints the same area that
        // entering did.
        state.redrawAsked = GetRedrawRect(&state.redraw);
        if (state.redrawAsked)
            if (QWidget* widget = GetWidget())
                widget->update(state.redraw.left, state.redraw.top, state.redraw.right - state.redraw.left,
                               state.redraw.bottom - state.redraw.top);
        return;
    }
    // Un-hots whichever control is hot.
    CKqBase* current = state.hot;
    if (state.timer)
        state.timer->stop();
    if (!current)
        return;
    // Cleared before the notification, so a parent that calls back in finds no hot control.
    state.hot = nullptr;
    if (current->m_hWnd && KQCtlIsWindow(current->m_hWnd)) {
        if (state.redrawAsked) {
            // Must precede the repaint, which paints at once and would otherwise still show the
            // hot look.
            current->m_bHot = FALSE;
            if (QWidget* widget = current->GetWidget())
                widget->repaint(state.redraw.left, state.redraw.top, state.redraw.right - state.redraw.left,
                                state.redraw.bottom - state.redraw.top);
        }
        current->NotifyParent(KQCTLN_HOVERLEAVE, 0, TRUE);
        current->HideToolTip();
    }
}

void KQCtlHoverTimerProc()
{
    HoverState& state = Hover();
    CKqBase* hot = state.hot;
    if (!hot) {
        if (state.timer)
            state.timer->stop();
        return;
    }
    QWidget* widget = hot->GetWidget();
    // With the widget gone there is nobody to notify. Only the pointer is dropped here, and the
    // next tick finds no hot control and stops the timer.
    if (!widget) {
        state.hot = nullptr;
        return;
    }
    const QPoint p = widget->mapFromGlobal(QCursor::pos());
    const RECT& r = hot->m_rcClient;
    if (p.x() < r.left || p.x() >= r.right || p.y() < r.top || p.y() >= r.bottom)
        hot->SetHot(FALSE);
}

void CKqBase::ShowToolTip()
{
    HoverState& state = Hover();
    // The old tooltip goes first, so a control without a tip also removes the one shown before.
    state.tooltip.reset();
    if (m_nID == -1 || !GetWidget())
        return;
    CString text;
    if (!GetToolTipText(text))
        return;
    state.tooltip = std::make_unique<QLabel>(QString::fromStdWString(text), nullptr, Qt::ToolTip);
    state.tooltip->setWordWrap(false);
    const QWidget* widget = GetWidget();
    // Places the tip at the control's lower left corner, in screen coordinates.
    state.tooltip->move(widget->mapToGlobal(QPoint(0, widget->height())));
    state.tooltip->show();
}

void CKqBase::HideToolTip()
{
    Hover().tooltip.reset();
}

namespace {

// The text a window's answer names: its text, else its module's string.
BOOL TipFromAnswer(const KQCTLTOOLTIPINFO& info, CString& text)
{
    if (info.text) {
        text = info.text;
        return TRUE;
    }
    wchar_t buffer[1024];
    // Only the low 16 bits name the string: 0x10064 loads string 100.
    if (info.resourceId && LoadStringW(info.instance, info.resourceId & 0xFFFF, buffer, 1024) > 0) {
        text = buffer;
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Asks the control first, then climbs the parent chain until a window answers or a module string
// is found. At each level the window is asked about the id of the child just below it. The stored
// tip is the last resort.
BOOL CKqBase::GetToolTipText(CString& text)
{
    HWND current = KQCtlGetParent(m_hWnd);
    int id = m_nID;
    KQCTLTOOLTIPINFO info{};
    info.cbSize = sizeof info;
    info.id = GUID_KQCtlTooltipInfo;
    info.window = m_hWnd;
    info.controlId = static_cast<UINT>(id);
    // The control itself is asked first; it may name another id to look under.
    if (m_hWnd && id != 0) {
        if (QWidget* widget = KQCtlWidgetFromWindow(m_hWnd)) {
            const QPoint p = widget->mapFromGlobal(QCursor::pos());
            info.point = POINT{p.x(), p.y()};
        }
        // A nonzero answer ends the search even when it names no text; the result is then no tip.
        if (KQCtlSendMessage(m_hWnd, KQCtlTooltipMessage(), static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&info)))
            return TipFromAnswer(info, text);
        id = static_cast<int>(info.controlId);
    }
    while (id != 0 && current) {
        if (QWidget* widget = KQCtlWidgetFromWindow(current)) {
            const QPoint p = widget->mapFromGlobal(QCursor::pos());
            info.point = POINT{p.x(), p.y()};
        }
        if (KQCtlSendMessage(current, KQCtlTooltipMessage(), static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&info)))
            return TipFromAnswer(info, text);
        if (HINSTANCE module = KQCtlGetWindowInstance(current)) {
            wchar_t buffer[1024];
            // A string of the window's module that begins with '#' is the tip.
            if (LoadStringW(module, static_cast<UINT>(id), buffer, 1024) > 0 && buffer[0] == L'#') {
                // "#Save" gives the tip "Save". It is stored in m_strTip, so it also serves later
                // calls that find nothing else.
                m_strTip = buffer + 1;
                break;
            }
        }
        // The next window up is asked about this window, not about the control; an id of 0 ends
        // the climb.
        id = KQCtlGetDlgCtrlID(current);
        current = KQCtlGetParent(current);
    }
    if (m_strTip.IsEmpty())
        return FALSE;
    text = m_strTip;
    return TRUE;
}

// Font ----------------------------------------------------------------------

BOOL CKqBase::SetCtlFont(HFONT font)
{
    m_bFontChosen = font ? TRUE : FALSE;
    // A resize or new text clears m_bFontChosen but not this flag, so a font set by the caller
    // survives both. A null font hands the choice back to SelectCtlFont.
    m_bFontExplicit = font ? TRUE : FALSE;
    const bool changed = font != m_hFont;
    m_hFont = font;
    QWidget* widget = GetWidget();
    QFont qfont;
    if (widget && KQCtlGetFontOf(font, qfont))
        widget->setFont(qfont);
    if (changed && widget)
        widget->update();
    return TRUE;
}

HFONT CKqBase::SelectCtlFont(const RECT* rect, LPCWSTR text)
{
    // The choice is kept until a resize or a text change clears m_bFontChosen, so the text is not
    // measured on each call.
    if (m_bFontChosen || m_bFontExplicit)
        return m_hFont;
    HFONT chosen = KQCtlGetFont();
    QFont font;
    if (rect && text && KQCtlGetFontOf(chosen, font)) {
        const int width = rect->right - rect->left;
        const int height = rect->bottom - rect->top;
        // Measures the text wrapped to the width, so it overflows by height, or by width when a
        // single word is too long.
        const QRect measured = QFontMetrics(font).boundingRect(QRect(0, 0, width, height), Qt::TextWordWrap,
                                                               QString::fromWCharArray(text));
        // Text that does not fit falls back to the smaller GUI font.
        if (measured.width() > width || measured.height() > height) {
            // Made once, from the first font whose text did not fit, and then shared by all
            // controls.
            static HFONT gui = nullptr;
            if (!gui) {
                QFont small = font;
                // A 12 point font becomes 9.6 points. A font sized in pixels reports no positive
                // point size and gets 8.
                small.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.8 : 8.0);
                gui = KQCtlCreateFont(small);
            }
            chosen = gui;
        }
    }
    m_hFont = chosen;
    m_bFontChosen = TRUE;
    return chosen;
}

// Skins ---------------------------------------------------------------------

void CKqBase::DropOwnedSkin()
{
    // A list that was not loaded by one of the LoadSkin methods belongs to someone else and is not
    // deleted.
    if (!m_bOwnsImageList)
        return;
    delete m_pImageList;
    // Goes back to the list that was in use before the skin was loaded.
    m_pImageList = m_pPrevImageList;
    m_pPrevImageList = nullptr;
    m_bOwnsImageList = FALSE;
}

BOOL CKqBase::LoadSkinFromHandles(UINT count, const QImage* images, const RECT* repeat)
{
    // The old skin goes before the new one is built, so a failed load leaves the earlier unowned
    // list in place. Null images just drop the skin and count as success.
    DropOwnedSkin();
    if (!images)
        return TRUE;
    auto list = std::make_unique<CKqImageList>();
    if (!list->Create(count, images, repeat))
        return FALSE;
    // After DropOwnedSkin the current list is not an owned one, so it can be set aside without
    // losing the duty to delete it.
    m_pPrevImageList = m_pImageList;
    m_pImageList = list.release();
    m_bOwnsImageList = TRUE;
    return TRUE;
}

BOOL CKqBase::LoadSkinById(int count, const int* ids, const RECT* repeat, HINSTANCE module)
{
    DropOwnedSkin();
    if (!ids)
        return TRUE;
    auto list = std::make_unique<CKqImageList>();
    if (!list->Create(count, ids, repeat, module))
        return FALSE;
    m_pPrevImageList = m_pImageList;
    // Ownership passes from the unique_ptr to the control; m_bOwnsImageList records it for
    // DropOwnedSkin.
    m_pImageList = list.release();
    m_bOwnsImageList = TRUE;
    return TRUE;
}

BOOL CKqBase::LoadSkinImageList(LPCWSTR baseName, LPCWSTR const* suffixes, const RECT* repeat, HINSTANCE module)
{
    DropOwnedSkin();
    if (!baseName)
        return TRUE;
    if (!module) {
        // A skin named by "states" comes from the parent window's module.
        HWND parent = KQCtlGetParent(m_hWnd);
        // Without a module or a parent to take it from, the load fails, and the previous owned
        // skin is already gone.
        if (!parent)
            return FALSE;
        module = KQCtlGetWindowInstance(parent);
    }
    auto list = std::make_unique<CKqImageList>();
    if (!list->Create(baseName, suffixes, repeat, module))
        return FALSE;
    m_pPrevImageList = m_pImageList;
    m_pImageList = list.release();
    m_bOwnsImageList = TRUE;
    return TRUE;
}
