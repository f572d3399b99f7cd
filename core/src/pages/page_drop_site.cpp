#include "pages/page_internal.h"

#include <corbel/expression_drop_site.h>
#include <corbel/node_queries.h>
#include <corbel/property.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

using platform::ComPtr;

namespace {

// OLE's answer when the window has a drop target already.
constexpr HRESULT kAlreadyRegistered = static_cast<HRESULT>(0x80040101);

// Drops onto an animated row: the targets are the page's objects, each with
// the row's property.
class CKQPPGExpressionDropSite final : public CKQExpressionDropSite {
public:
    CKQPPGExpressionDropSite(CKQBasePropertyPage* page, REFGUID property) : m_page(page), m_property(property) {}

    ULONG GetNumTargets() override { return m_page->GetNbOfInspectedObjects(); }

    HRESULT GetTargetSource(ULONG target, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IKQAnimation** animations = m_page->GetAnimationInterfaces();
        if (!animations || target >= GetNumTargets())
            return E_UNEXPECTED;
        return animations[target]->GetSource(m_property, nullptr, riid, ppv);
    }

    // The target's animation object replaces its animation with the node,
    // inside one complex event of the animation undo handler.
    HRESULT SetTargetSource(ULONG target, IKQMediaNode* expression) override
    {
        const std::vector<CQBAnimObject*>* objects = m_page->GetAnimObjects(m_property);
        if (!objects || target >= objects->size())
            return E_FAIL;
        ComPtr<IKQAnimationUndo> undo;
        m_page->GetUndoHandler(IID_IKQAnimationUndo, undo.put_void());
        if (undo)
            undo->OpenComplexEvent();
        (*objects)[target]->ReplaceAnimation(0.0, expression);
        if (undo)
            undo->CloseComplexEvent();
        return S_OK;
    }

    HRESULT GetTargetRoot(ULONG target, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IKQAnimation** animations = m_page->GetAnimationInterfaces();
        if (!animations || target >= GetNumTargets())
            return E_UNEXPECTED;
        return KQGetPropertyRoot(animations[target], riid, ppv);
    }

private:
    CKQBasePropertyPage* m_page; // the page revokes its sites before it goes
    GUID m_property;
};

DWORD KeyState(Qt::MouseButtons buttons)
{
    DWORD state = 0;
    if (buttons & Qt::LeftButton)
        state |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        state |= MK_RBUTTON;
    return state;
}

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
    DropTargetFilter(QWidget* control, IDropTarget* target) : QObject(control), m_control(control), m_target(target)
    {
        m_target->AddRef();
    }
    ~DropTargetFilter() override { m_target->Release(); }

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

DropTargetFilter* FilterOf(QWidget* control)
{
    return control->findChild<DropTargetFilter*>(QString::fromLatin1(DropTargetFilter::kName),
                                                 Qt::FindDirectChildrenOnly);
}

} // namespace

HRESULT KQPageRegisterDropTarget(QWidget* control, IDropTarget* target)
{
    if (!control || !target)
        return E_INVALIDARG;
    if (FilterOf(control))
        return kAlreadyRegistered;
    auto* filter = new DropTargetFilter(control, target);
    filter->setObjectName(QString::fromLatin1(DropTargetFilter::kName));
    control->installEventFilter(filter);
    control->setAcceptDrops(true);
    return S_OK;
}

HRESULT KQPageRevokeDropTarget(QWidget* control)
{
    if (!control)
        return E_INVALIDARG;
    DropTargetFilter* filter = FilterOf(control);
    if (!filter)
        return S_FALSE;
    control->removeEventFilter(filter);
    control->setAcceptDrops(false);
    delete filter;
    return S_OK;
}

HRESULT KQPageCreateDropSite(CKQBasePropertyPage* page, REFGUID property, IDropTarget** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!page)
        return E_INVALIDARG;
    auto* site = new CKQPPGExpressionDropSite(page, property);
    const HRESULT hr = site->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(out));
    site->Release();
    return hr;
}
