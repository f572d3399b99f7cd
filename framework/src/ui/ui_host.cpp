/*
 * Connects a Qt widget to a tree of CUIObject under m_pRoot. Painting, resizing and context menus
 * call the root directly, while mouse and drag events go through static functions of CUIObject,
 * with points given in screen coordinates. Keys go to the object that owns the mouse or lies under
 * it. The root is made with the widget and has to be cut loose from it in the destructor.
 */
#include <pendra/ui_host.h>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

POINT Screen(const QPointF& global)
{
    // toPoint rounds to the nearest pixel, so 10.6 becomes 11.
    const QPoint p = global.toPoint();
    return {p.x(), p.y()};
}

// Buttons and modifiers without a bit here, such as Alt, are dropped.
UINT Keys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    UINT keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= UIMK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= UIMK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        keys |= UIMK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        keys |= UIMK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        keys |= UIMK_CONTROL;
    return keys;
}

// Button 1 is the left button, 2 the right, 3 the middle; 0 any other.
int ButtonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 3;
    default: return 0;
    }
}

} // namespace

CUIHostWidget::CUIHostWidget(QWidget* parent) : QWidget(parent), m_pRoot(new CUIRoot(this))
{
    CUIObject::Init();
    setMouseTracking(true);
    setAcceptDrops(true);
    UISetProperty(m_pRoot, UIPROP_TOOLTIPCTRL, static_cast<void*>(this));
}

CUIHostWidget::~CUIHostWidget()
{
    // The order matters: mouse and drag references are dropped while the tree is whole, then the
    // link to this widget is cut for anyone who still holds the root, and then the widget's own
    // reference goes.
    m_pRoot->ForgetAboutMe();
    m_pRoot->SetWindow(nullptr);
    m_pRoot->Release();
    CUIObject::Term();
}

void CUIHostWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The exposed region becomes the clip, so objects outside it are skipped.
    CUIDC dc(&painter, event->region());
    const POINT pos = m_pRoot->GetPos();
    dc.OffsetOrigin(pos.x, pos.y);
    m_pRoot->OnDraw(&dc);
}

void CUIHostWidget::resizeEvent(QResizeEvent*)
{
    // The root keeps its position and takes the widget's size: at (0, 0) in a 300 by 200 widget it
    // gets {0, 0, 300, 200}.
    const POINT pos = m_pRoot->GetPos();
    m_pRoot->OnResize({pos.x, pos.y, pos.x + width(), pos.y + height()});
}

void CUIHostWidget::mousePressEvent(QMouseEvent* event)
{
    CUIObject::ManageMouseDown(m_pRoot, ButtonNumber(event->button()), Keys(event->buttons(), event->modifiers()), 0,
                               Screen(event->globalPosition()));
}

void CUIHostWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click, marked as such.
    CUIObject::ManageMouseDown(m_pRoot, ButtonNumber(event->button()), Keys(event->buttons(), event->modifiers()), 1,
                               Screen(event->globalPosition()));
}

void CUIHostWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt has already taken the released button out of buttons(), so the bits tell what is still
    // held.
    CUIObject::ManageMouseUp(m_pRoot, ButtonNumber(event->button()), Keys(event->buttons(), event->modifiers()),
                             Screen(event->globalPosition()));
}

void CUIHostWidget::mouseMoveEvent(QMouseEvent* event)
{
    const POINT p = Screen(event->globalPosition());
    CUIObject::ManageMouseMove(m_pRoot, Keys(event->buttons(), event->modifiers()), p);
    CUIObject::ManageMouseCursor(p);
}

void CUIHostWidget::enterEvent(QEnterEvent*)
{
    CUIObject::ManageMouseEnter();
}

void CUIHostWidget::leaveEvent(QEvent*)
{
    CUIObject::ManageMouseLeave();
}

void CUIHostWidget::keyPressEvent(QKeyEvent* event)
{
    // A capturing object wins over the one under the pointer; with neither, the key is dropped.
    if (CUIObject* target = CUIObject::m_pMouseOwner ? CUIObject::m_pMouseOwner : CUIObject::m_pMouseLoc)
        target->OnKeyDown(static_cast<UINT>(event->key()), event->isAutoRepeat() ? 1 : 0,
                          static_cast<UINT>(event->modifiers()));
}

void CUIHostWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (CUIObject* target = CUIObject::m_pMouseOwner ? CUIObject::m_pMouseOwner : CUIObject::m_pMouseLoc)
        target->OnKeyUp(static_cast<UINT>(event->key()), 0, static_cast<UINT>(event->modifiers()));
}

void CUIHostWidget::contextMenuEvent(QContextMenuEvent* event)
{
    const POINT p = m_pRoot->ScreenToThis(Screen(event->globalPos()));
    m_pRoot->OnMenuContext(p);
}

void CUIHostWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Drag positions are local to the widget, hence mapToGlobal. The result doubles as a
    // Qt::DropAction, in which 0 is IgnoreAction and refuses the drag.
    const int effect = CUIObject::ManageDragEnter(
        m_pRoot, event->mimeData(), Keys(event->buttons(), event->modifiers()), Screen(mapToGlobal(event->position())));
    event->setDropAction(static_cast<Qt::DropAction>(effect));
    event->setAccepted(effect != 0);
}

void CUIHostWidget::dragMoveEvent(QDragMoveEvent* event)
{
    const int effect = CUIObject::ManageDragOver(m_pRoot, event->mimeData(), Keys(event->buttons(), event->modifiers()),
                                                 Screen(mapToGlobal(event->position())));
    event->setDropAction(static_cast<Qt::DropAction>(effect));
    event->setAccepted(effect != 0);
}

void CUIHostWidget::dragLeaveEvent(QDragLeaveEvent*)
{
    CUIObject::ManageDragLeave(m_pRoot);
}

void CUIHostWidget::dropEvent(QDropEvent* event)
{
    // Here the result tells whether the drop was taken; it is not an action.
    const int handled = CUIObject::ManageDrop(m_pRoot, event->mimeData(), static_cast<int>(event->dropAction()),
                                              Screen(mapToGlobal(event->position())));
    event->setAccepted(handled != 0);
}
