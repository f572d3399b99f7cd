/*
 * Lets a target object hear of one type of event that reaches a widget, while the widget still
 * gets the event. KQInstallMessageSpy puts a filter object on the widget; the filter packs a
 * matching event's type, time and position into a CKQSpyMessageEvent and posts or sends it to the
 * target. The settings live in the filter, so a second install on the same widget replaces the
 * event type, target and message of the first.
 */
#include <tamsk/message_spy.h>

#include <QCoreApplication>
#include <QInputEvent>
#include <QMouseEvent>

namespace {

constexpr char kSpyName[] = "MessageSpy";

// The spy record: a child of the spied widget, so it dies with it.
class CKQMessageSpy final : public QObject {
public:
    explicit CKQMessageSpy(QWidget* spied) : QObject(spied) { setObjectName(QLatin1String(kSpyName)); }

    QEvent::Type m_spiedEvent = QEvent::None;
    // QPointer turns null when the target is destroyed, and the filter then forwards nothing.
    QPointer<QObject> m_target;
    UINT m_forwarded = 0;
    BOOL m_post = FALSE;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != m_spiedEvent || !m_target)
            return false;
        tagKQSpiedMessage spied;
        spied.window = qobject_cast<QWidget*>(watched);
        spied.message = static_cast<UINT>(event->type());
        if (event->isInputEvent())
            spied.time = static_cast<DWORD>(static_cast<QInputEvent*>(event)->timestamp());
        if (event->isPointerEvent())
            spied.point = static_cast<QPointerEvent*>(event)->points().isEmpty()
                              ? QPoint()
                              : static_cast<QPointerEvent*>(event)->points().front().position().toPoint();
        // A posted event must be on the heap, as Qt deletes it after delivery; a sent one is done
        // with when sendEvent returns and can live on the stack.
        if (m_post)
            QCoreApplication::postEvent(m_target, new CKQSpyMessageEvent(m_forwarded, spied));
        else {
            CKQSpyMessageEvent forwarded(m_forwarded, spied);
            QCoreApplication::sendEvent(m_target, &forwarded);
        }
        return false; // the spied widget handles its event as before
    }
};

} // namespace

CKQSpyMessageEvent::CKQSpyMessageEvent(UINT message, const tagKQSpiedMessage& spied)
    : QEvent(EventType()), m_message(message), m_spied(spied)
{
}

QEvent::Type CKQSpyMessageEvent::EventType()
{
    // Registered on the first call; later calls return the same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

HRESULT KQInstallMessageSpy(QWidget* spied, QEvent::Type spiedEvent, QObject* target, UINT forwarded, BOOL post)
{
    if (!spied || !target)
        return E_POINTER;
    auto* spy = dynamic_cast<CKQMessageSpy*>(
        spied->findChild<QObject*>(QLatin1String(kSpyName), Qt::FindDirectChildrenOnly));
    if (!spy) {
        spy = new CKQMessageSpy(spied);
        spied->installEventFilter(spy);
    }
    spy->m_spiedEvent = spiedEvent;
    spy->m_target = target;
    spy->m_forwarded = forwarded;
    spy->m_post = post;
    return S_OK;
}
