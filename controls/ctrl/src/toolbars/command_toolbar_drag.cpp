// Dragging items off a command toolbar and dropping items, commands, presets
// and scripts onto it; drags over the middle of a child that is a drop
// target go on to that child.
#include "toolbar_support.h"

#include <ctrl/command_menu_button.h>
#include <ctrl/command_toolbar.h>
#include <ctrl/toolbar_drag_drop.h>

#include <corbel/session_services.h>

#include <wickel/windows.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <memory>

namespace {

// One loop is shared by all toolbars in the process. It is built on first use and stays empty
// until SetDragLoop fills it; DoDrag tests it and falls back to RunQtDrag while it is empty.
CKQCommandToolbar::KQDragLoop& DragLoop()
{
    static CKQCommandToolbar::KQDragLoop loop;
    return loop;
}

// The system's drag loop.
DWORD RunQtDrag(CKQCommandToolbar*, QDrag* drag, DWORD allowed)
{
    // Translates the allowed effects to Qt actions, runs the drag until it ends, and translates
    // the outcome back. Copy is the default action. A move completed by the target counts as a
    // move like any other, and anything unrecognised counts as no drop.
    Qt::DropActions actions;
    if (allowed & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (allowed & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    switch (drag->exec(actions, Qt::CopyAction)) {
    case Qt::CopyAction: return DROPEFFECT_COPY;
    case Qt::MoveAction:
    case Qt::TargetMoveAction: return DROPEFFECT_MOVE;
    case Qt::LinkAction: return DROPEFFECT_LINK;
    default: return DROPEFFECT_NONE;
    }
}

// The effect rule for data dropped on the toolbar itself.
DWORD DropEffectFor(int kind, DWORD keys, DWORD allowed)
{
    // Works on a copy, so the caller keeps its own allowed mask; OnDrop needs that mask again when
    // only part of the items arrive.
    DWORD effect = allowed;
    ComputeDropEffect(kind ? TRUE : FALSE, keys, &effect);
    return effect;
}

// Refused: GUID_NULL maps, the script commands' map and these commands.
constexpr GUID kRefusedCommands[] = {
    KQOLDTOOLBAR_LookAhead, KQOLDTOOLBAR_LookAheadMark, KQCMD_MenuSeparator,
    KQOLDTOOLBAR_Complex1,  KQOLDTOOLBAR_Complex3,
};

// Other buttons and modifiers have no bit here and are dropped: left button with Ctrl and Alt
// gives MK_LBUTTON | MK_CONTROL.
DWORD KeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    DWORD keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

// Only copy and move are carried over, so a source that offers nothing but a link ends up as
// DROPEFFECT_NONE.
DWORD Offered(Qt::DropActions actions)
{
    DWORD effect = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        effect |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        effect |= DROPEFFECT_MOVE;
    return effect;
}

// Turns an effect mask into Qt's single drop action. Move wins when both bits are set, so COPY |
// MOVE is answered as MoveAction.
void Answer(QDropEvent* event, DWORD effect)
{
    if (effect == DROPEFFECT_NONE) {
        event->ignore();
        return;
    }
    event->setDropAction(effect & DROPEFFECT_MOVE ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

} // namespace

// Takes effect for all toolbars, from the next DoDrag on. Setting an empty loop brings the
// system's drag loop back.
void CKQCommandToolbar::SetDragLoop(KQDragLoop loop)
{
    DragLoop() = std::move(loop);
}

// OnDragEnter hands this to SelectDropHandler as its test. The map is checked first; the list is
// then compared by command GUID alone, whichever map the command comes from.
BOOL CKQCommandToolbar::IsSupportedCommand(REFGUID map, REFGUID command)
{
    if (map == GUID_NULL || map == KQCMDMAP_ScriptCommands)
        return FALSE;
    for (const GUID& refused : kRefusedCommands)
        if (command == refused)
            return FALSE;
    return TRUE;
}

// Two interface pointers of one COM object may differ, and only the pointer obtained for
// IID_IUnknown identifies the object. A null on either side is "not the same", even when both are
// null, which is how OnDragOver recognises the first child it enters.
BOOL CKQCommandToolbar::IsSameObject(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return FALSE;
    if (a == b)
        return TRUE;
    platform::ComPtr<IUnknown> ua;
    platform::ComPtr<IUnknown> ub;
    a->QueryInterface(IID_IUnknown, ua.put_void());
    b->QueryInterface(IID_IUnknown, ub.put_void());
    return ua && ua.get() == ub.get() ? TRUE : FALSE;
}

// Drags the item under a client point and blocks until the drag is over. Failure codes mean that
// no drag ran; S_OK means something was dropped and S_FALSE that the drag ended with no effect.
HRESULT CKQCommandToolbar::DoDrag(POINT client, UINT keys, DWORD* effect)
{
    if (!effect)
        return E_POINTER;
    // childAt returns the deepest widget, perhaps a part inside an item's control, so climb to the
    // toolbar's direct child, whose control id is the key into m_items.
    QWidget* child = childAt(client.x, client.y);
    while (child && child->parentWidget() != this)
        child = child->parentWidget();
    if (!child)
        return E_INVALIDARG;
    const HWND childWindow = KQCtlFindWindow(child);
    const auto found = m_items.find(static_cast<UINT>(KQCtlGetDlgCtrlID(childWindow)));
    if (found == m_items.end())
        return E_INVALIDARG;
    CKQCommandToolbarItem* item = found->second;
    if (!item)
        return E_UNEXPECTED;
    // Shift or Ctrl must be held on a customizable toolbar, so that a plain press still reaches
    // the control. Items that are always draggable skip both conditions.
    const bool keysAllow = m_bUserCustomizable && (keys & (MK_SHIFT | MK_CONTROL));
    if (!keysAllow && !IsAlwaysDraggable(item))
        return E_FAIL;
    HWND window = nullptr;
    if (FAILED(GetToolbarItemWindow(item, &window)) || !window)
        return E_UNEXPECTED;
    // The drag owns its data; the toolbar lives until the drag is over.
    auto drag = std::make_unique<QDrag>(this);
    auto* data = new QMimeData();
    drag->setMimeData(data);
    SetPreferredDropEffect(data, DROPEFFECT_COPY);
    KQMarkToolbarDragSource(data);
    QWidget* itemWidget = KQCtlWidgetFromWindow(window);
    const QPoint local = itemWidget ? itemWidget->mapFrom(this, QPoint(client.x, client.y)) : QPoint();
    PutDragData(item, local.x(), local.y(), data);
    // Keep the id by value: the drag loop can run a drop on this same toolbar that changes
    // m_items, after which the iterator may no longer be valid.
    const UINT id = found->first;
    InternalAddRef();
    *effect = DROPEFFECT_NONE;
    const DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    *effect = DragLoop() ? DragLoop()(this, drag.get(), allowed) : RunQtDrag(this, drag.get(), allowed);
    BOOL notifyView = FALSE;
    // Must run while the drag still exists, because the drag owns the data. The effect goes in by
    // pointer, so the checks below use the value it leaves there.
    FinishDrag(data, effect, &notifyView);
    // The drop may have removed the item already (a move within this toolbar).
    if (*effect == DROPEFFECT_MOVE && GetItem(id) == item) {
        OnRemoveControl(window);
        m_bDirty = TRUE;
    }
    if (notifyView)
        KQNotifyKQViewOfCommandExecuted(GetSafeHwnd());
    const HRESULT hr = *effect != DROPEFFECT_NONE ? S_OK : S_FALSE;
    // The drag is a QObject child of the toolbar. It has to go before the reference is released:
    // if that release destroyed the toolbar, the child would be deleted with it and then a second
    // time by the unique_ptr.
    drag.reset();
    InternalRelease();
    return hr;
}

bool CKQCommandToolbar::OnLButtonDown(QMouseEvent* event)
{
    DWORD effect = DROPEFFECT_NONE;
    const QPoint at = event->position().toPoint();
    // A cancelled drag also gives true, since S_FALSE passes SUCCEEDED; false means no drag was
    // started.
    return SUCCEEDED(DoDrag({at.x(), at.y()}, KeysOf(event->buttons(), event->modifiers()), &effect));
}

HRESULT CKQCommandToolbar::StartDrag(POINT screen, UINT keys, DWORD* effect)
{
    const QPoint client = mapFromGlobal(QPoint(screen.x, screen.y));
    return DoDrag({client.x(), client.y()}, keys, effect);
}

HRESULT CKQCommandToolbar::OnDragEnter(const QMimeData* data, DWORD keys, POINTL screen, DWORD* effect)
{
    if (!data)
        return E_POINTER;
    (void)screen; // the shell's drag image has no counterpart here
    m_dragDataKind = HasToolbarItemData(data) ? 1 : 0;
    const HRESULT hr = ComputeDropEffect(m_dragDataKind ? TRUE : FALSE, keys, effect);
    if (FAILED(hr))
        return hr;
    // Borrowed, not owned. It is kept because a child may be entered only later, during a move,
    // and its DragEnter needs the data; leaving and dropping clear it.
    m_pDragData = data;
    delete m_pDropHandler;
    m_pDropHandler = nullptr;
    // Failure here does not fail the enter, because a child under the pointer may still take the
    // data.
    if (FAILED(SelectDropHandler(data, &CKQCommandToolbar::IsSupportedCommand, &m_pDropHandler)))
        m_pDropHandler = nullptr; // nothing can be dropped on the toolbar itself
    return S_OK;
}

// Routes a move either to the child target under the pointer or to the toolbar itself. On entry
// effect holds what the source allows, on return what a drop here would do. m_pChildDropTarget
// holds a reference to the child that has been entered and not yet left.
HRESULT CKQCommandToolbar::OnDragOver(DWORD keys, POINTL screen, DWORD* effect)
{
    IDropTarget* found = nullptr;
    GetChildDropTarget(screen, &found);
    if (found) {
        // The child's DragEnter gets its own copy of the mask, so its answer does not narrow what
        // DragOver is offered right after it.
        const DWORD allowed = effect ? *effect : DROPEFFECT_NONE;
        if (!IsSameObject(found, m_pChildDropTarget)) {
            if (m_pChildDropTarget) {
                m_pChildDropTarget->DragLeave();
                m_pChildDropTarget->Release();
            }
            // The reference from GetChildDropTarget moves into the member, while in the other
            // branch the duplicate is released.
            m_pChildDropTarget = found;
            found = nullptr;
            DWORD enter = allowed;
            m_pChildDropTarget->DragEnter(m_pDragData, keys, screen, effect ? &enter : nullptr);
        } else {
            found->Release();
        }
        if (effect) {
            *effect = allowed;
            const HRESULT hr = m_pChildDropTarget->DragOver(keys, screen, effect);
            if (FAILED(hr)) {
                m_pChildDropTarget->DragLeave();
                m_pChildDropTarget->Release();
                m_pChildDropTarget = nullptr;
                return hr;
            }
        } else {
            // Without an effect there is nothing to pass to DragOver, so the child is left again
            // at once.
            m_pChildDropTarget->DragLeave();
            m_pChildDropTarget->Release();
            m_pChildDropTarget = nullptr;
        }
        return S_OK;
    }
    // The pointer has moved off the child's middle, perhaps only to the child's edge, so the child
    // is left before the toolbar answers for itself.
    if (m_pChildDropTarget) {
        m_pChildDropTarget->DragLeave();
        m_pChildDropTarget->Release();
        m_pChildDropTarget = nullptr;
    }
    if (effect) {
        // The toolbar accepts only data it has a handler for, and only while the user may
        // customize it.
        if (m_pDropHandler && m_bUserCustomizable)
            *effect = DropEffectFor(m_dragDataKind, keys, *effect);
        else
            *effect = DROPEFFECT_NONE;
    }
    return S_OK;
}

// Ends a drag that did not drop here: leaves the child still entered and clears the state that
// OnDragEnter set up.
HRESULT CKQCommandToolbar::OnDragLeave()
{
    if (m_pChildDropTarget) {
        m_pChildDropTarget->DragLeave();
        m_pChildDropTarget->Release();
        m_pChildDropTarget = nullptr;
    }
    m_pDragData = nullptr;
    delete m_pDropHandler;
    m_pDropHandler = nullptr;
    m_dragDataKind = 0;
    return S_OK;
}

// A child entered by the last move gets the drop; otherwise the handler turns the data into items
// that are inserted at the pointer. The drag state is cleared at the end on both paths.
HRESULT CKQCommandToolbar::OnDrop(const QMimeData* data, DWORD keys, POINTL screen, DWORD* effect)
{
    if (!data || !effect)
        return E_POINTER;
    HRESULT result = S_OK;
    // The drag source reads the mark from the same data: in this process a
    // drag's data is the object its source made.
    KQAddDropReceiverClipboardData(const_cast<QMimeData*>(data), CLSID_KQCommandToolbar);
    if (m_pChildDropTarget) {
        result = m_pChildDropTarget->Drop(data, keys, screen, effect);
    } else if (m_pDropHandler) {
        const DWORD allowed = *effect;
        *effect = DropEffectFor(m_dragDataKind, keys, allowed);
        if (*effect == DROPEFFECT_NONE) {
            result = E_FAIL;
        } else {
            KQToolbarItemList items;
            // A failure is kept aside rather than returned, since some items may have been made
            // before it; those are still inserted, and the failure is reported afterwards.
            const HRESULT made =
                m_pDropHandler->CreateItems(data, keys, static_cast<UINT>(m_lastItemId + 1), GetSafeHwnd(), &items);
            const QPoint client = mapFromGlobal(QPoint(screen.x, screen.y));
            int position = -1;
            if (!items.empty())
                result = GetRegionIndexFromPoint({client.x(), client.y()}, &position);
            size_t inserted = 0;
            for (size_t i = 0; SUCCEEDED(result) && i < items.size(); ++i) {
                HWND window = nullptr;
                if (FAILED(GetToolbarItemWindow(items[i], &window)) || !window) {
                    result = E_UNEXPECTED;
                    break;
                }
                // The id is read back from the item's window, not counted here, and m_lastItemId
                // follows it so that the next drop starts numbering after it.
                const UINT id = static_cast<UINT>(KQCtlGetDlgCtrlID(window));
                m_lastItemId = static_cast<int>(id);
                result = InsertToolbarItem(id, items[i], position);
                if (FAILED(result))
                    break;
                ++inserted;
                // Keeps several items in their order: two items dropped at position 3 go to 3 and
                // 4. A position of -1 is passed unchanged for each item.
                if (position != -1)
                    ++position;
            }
            for (size_t i = inserted; i < items.size(); ++i)
                delete items[i]; // never inserted: its window goes with it
            if (FAILED(made) && SUCCEEDED(result))
                result = made;
            // The effect tells the source whether to delete its item. If a move of three items
            // fails at the third, two have arrived, so the move is reported as a copy, or as
            // nothing when copying was not allowed.
            if (inserted == 0 && FAILED(result)) {
                *effect = DROPEFFECT_NONE; // nothing arrived: the source keeps its item
            } else if (FAILED(result) && *effect == DROPEFFECT_MOVE) {
                // Only part arrived: the source must not delete what it sent.
                *effect = (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
            }
            if (inserted)
                m_bDirty = TRUE;
        }
    }
    m_pDragData = nullptr;
    // A drop ends the drag for the child as well, so it is released without a DragLeave.
    if (m_pChildDropTarget) {
        m_pChildDropTarget->Release();
        m_pChildDropTarget = nullptr;
    }
    delete m_pDropHandler;
    m_pDropHandler = nullptr;
    m_dragDataKind = 0;
    return result;
}

// Finds the drop target of the item under a screen point. On S_OK the caller owns a reference.
// S_FALSE is a success code too, so callers must test the pointer, which is null in all other
// cases.
HRESULT CKQCommandToolbar::GetChildDropTarget(POINTL screen, IDropTarget** target)
{
    if (!target)
        return E_POINTER;
    *target = nullptr;
    const QPoint client = mapFromGlobal(QPoint(screen.x, screen.y));
    CKQCommandToolbarItem* item = nullptr;
    if (FAILED(GetItemFromPoint({client.x(), client.y()}, &item)) || !item)
        return S_FALSE;
    HWND window = nullptr;
    if (FAILED(GetToolbarItemWindow(item, &window)) || !window)
        return E_UNEXPECTED;
    auto found = KQToolbarWindowFace<IDropTarget>(window, IID_IDropTarget);
    if (!found)
        return S_FALSE;
    QWidget* widget = KQCtlWidgetFromWindow(window);
    if (!widget)
        return S_FALSE;
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    // Only the middle of the width counts, leaving the edges for drops beside the item; the height
    // counts in full. The right side gives up a quarter of what remains after the left cut: a 100
    // pixel wide child at x = 0 gets left = 25 and right = 100 - 75 / 4 = 82, so x from 25 to 81
    // is inside.
    LONG left = topLeft.x();
    LONG right = topLeft.x() + widget->width();
    left += (right - left) / 4;
    right -= (right - left) / 4;
    const bool inside =
        screen.x >= left && screen.x < right && screen.y >= topLeft.y() && screen.y < topLeft.y() + widget->height();
    if (!inside)
        return S_FALSE;
    *target = found.detach();
    return S_OK;
}

// ---- Qt's drag events and the interface parts -------------------------------------------------

void CKQCommandToolbar::dragEnterEvent(QDragEnterEvent* event)
{
    DWORD effect = Offered(event->possibleActions());
    const QPoint global = mapToGlobal(event->position().toPoint());
    OnDragEnter(event->mimeData(), KeysOf(event->buttons(), event->modifiers()), {global.x(), global.y()}, &effect);
    // Entering is always accepted so that the moves follow; the moves answer the effect.
    event->acceptProposedAction();
}

// Each move starts again from the source's full offer, so a refusal at one point does not carry
// over to the next.
void CKQCommandToolbar::dragMoveEvent(QDragMoveEvent* event)
{
    DWORD effect = Offered(event->possibleActions());
    const QPoint global = mapToGlobal(event->position().toPoint());
    if (FAILED(OnDragOver(KeysOf(event->buttons(), event->modifiers()), {global.x(), global.y()}, &effect)))
        effect = DROPEFFECT_NONE;
    Answer(event, effect);
}

void CKQCommandToolbar::dragLeaveEvent(QDragLeaveEvent*)
{
    OnDragLeave();
}

void CKQCommandToolbar::dropEvent(QDropEvent* event)
{
    DWORD effect = Offered(event->possibleActions());
    const QPoint global = mapToGlobal(event->position().toPoint());
    // A failed drop is ignored whatever effect was left behind, so the source is not told that its
    // item moved.
    if (FAILED(
            OnDrop(event->mimeData(), KeysOf(event->buttons(), event->modifiers()), {global.x(), global.y()}, &effect)))
        effect = DROPEFFECT_NONE;
    Answer(event, effect);
}

STDMETHODIMP CKQCommandToolbar::XKQStartDragParent::StartDrag(POINT screen, UINT flags, DWORD* effect)
{
    return owner->StartDrag(screen, flags, effect);
}

// These parts forward to the same methods as Qt's events and so share one drag state, with points
// already in screen coordinates.
STDMETHODIMP CKQCommandToolbar::XDropTarget::DragEnter(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect)
{
    return owner->OnDragEnter(data, keys, point, effect);
}
STDMETHODIMP CKQCommandToolbar::XDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect)
{
    return owner->OnDragOver(keys, point, effect);
}
STDMETHODIMP CKQCommandToolbar::XDropTarget::DragLeave()
{
    return owner->OnDragLeave();
}
STDMETHODIMP CKQCommandToolbar::XDropTarget::Drop(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect)
{
    return owner->OnDrop(data, keys, point, effect);
}
