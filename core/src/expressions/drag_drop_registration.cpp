// Drop targets registered on widgets: Qt's drag events over the widget
// become the target's calls, as OLE makes them for a registered window.
#include <corbel/expression_drop_site.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace {

// Only the left and right buttons are carried over; keyboard modifiers are not. A right-button
// drag must arrive as MK_RBUTTON, since OnDragEnter tests that bit to decide whether a later drop
// may show a menu.
DWORD KeyState(Qt::MouseButtons buttons)
{
    DWORD state = 0;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    return state;
}

// The result seeds the in-out effect passed to the target, which narrows it to what it accepts.
// Copy and link offered together give DROPEFFECT_COPY | DROPEFFECT_LINK.
DWORD Offered(Qt::DropActions actions)
{
    DWORD effect = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        effect |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        effect |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        effect |= DROPEFFECT_LINK;
    return effect;
}

// Qt takes a single action, so link wins over move and move over copy: DROPEFFECT_COPY |
// DROPEFFECT_LINK becomes LinkAction. Answer handles DROPEFFECT_NONE first, because here it would
// come out as a copy.
Qt::DropAction Chosen(DWORD effect)
{
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    return Qt::CopyAction;
}

POINTL ScreenPoint(QWidget* widget, const QPointF& local)
{
    const QPoint global = widget->mapToGlobal(local.toPoint());
    return POINTL{global.x(), global.y()};
}

// Sits on the control and turns its Qt drag events into the drop target's calls.
class DropTargetFilter final : public QObject {
public:
    // Being a child of the control, the filter is destroyed with it, so the target's reference is
    // released even when RevokeDragDrop is never called.
    DropTargetFilter(QWidget* control, IDropTarget* target) : QObject(control), m_control(control), m_target(target)
    {
        m_target->AddRef();
    }
    ~DropTargetFilter() override { m_target->Release(); }

    // FilterOf finds the filter by this object name, so RegisterDragDrop has to set it on each new
    // filter.
    static constexpr const char* kName = "KQPageDropTarget";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_control)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            DWORD effect = Offered(drag->possibleActions());
            m_target->DragEnter(drag->mimeData(), KeyState(drag->buttons()), ScreenPoint(m_control, drag->position()),
                                &effect);
            Answer(drag, effect);
            return true;
        }
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            DWORD effect = Offered(drag->possibleActions());
            m_target->DragOver(KeyState(drag->buttons()), ScreenPoint(m_control, drag->position()), &effect);
            Answer(drag, effect);
            return true;
        }
        case QEvent::DragLeave: m_target->DragLeave(); return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            DWORD effect = Offered(drop->possibleActions());
            m_target->Drop(drop->mimeData(), KeyState(drop->buttons()), ScreenPoint(m_control, drop->position()),
                           &effect);
            Answer(drop, effect);
            return true;
        }
        default: return false;
        }
    }

private:
    // An effect of zero refuses the drag. The drop action is set before accept so that the drag
    // source is told the action the target chose, not the one Qt proposed.
    static void Answer(QDropEvent* event, DWORD effect)
    {
        if (effect == DROPEFFECT_NONE) {
            event->ignore();
            return;
        }
        event->setDropAction(Chosen(effect));
        event->accept();
    }

    QWidget* m_control;
    IDropTarget* m_target;
};

// The search stops at direct children; otherwise a filter registered on a nested widget would be
// taken for this control's own.
DropTargetFilter* FilterOf(QWidget* control)
{
    return control->findChild<DropTargetFilter*>(QString::fromLatin1(DropTargetFilter::kName),
                                                 Qt::FindDirectChildrenOnly);
}

} // namespace

HRESULT RegisterDragDrop(HWND window, IDropTarget* target)
{
    auto* control = static_cast<QWidget*>(window);
    if (!control)
        return DRAGDROP_E_INVALIDHWND;
    if (!target)
        return E_INVALIDARG;
    // One target per control: a second registration is refused and leaves the first in place.
    if (FilterOf(control))
        return DRAGDROP_E_ALREADYREGISTERED;
    auto* filter = new DropTargetFilter(control, target);
    filter->setObjectName(QString::fromLatin1(DropTargetFilter::kName));
    control->installEventFilter(filter);
    control->setAcceptDrops(true);
    return S_OK;
}

HRESULT RevokeDragDrop(HWND window)
{
    auto* control = static_cast<QWidget*>(window);
    if (!control)
        return DRAGDROP_E_INVALIDHWND;
    DropTargetFilter* filter = FilterOf(control);
    if (!filter)
        return DRAGDROP_E_NOTREGISTERED;
    // The filter is detached before it is deleted, and deleting it releases the target.
    control->removeEventFilter(filter);
    control->setAcceptDrops(false);
    delete filter;
    return S_OK;
}
