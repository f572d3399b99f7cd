// The message spy: every occurrence of one event in a spied widget also
// reaches another object as a registered message, for example the clicks on a
// frame's thumbnail reaching the frame.
#pragma once

#include <platform/com.h>

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QWidget>

// What the spy saw of the spied event. The receiver gets its own copy, so it
// stays readable after the spied widget is gone.
struct tagKQSpiedMessage {
    QPointer<QWidget> window;
    UINT message = 0; // the spied event's type
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0; // milliseconds, from the event when it carries one
    QPoint point;   // the pointer in the spied widget's coordinates, for pointer events
};

// The event that carries a forwarded message to the target.
class CKQSpyMessageEvent final : public QEvent {
public:
    CKQSpyMessageEvent(UINT message, const tagKQSpiedMessage& spied);
    // The event type every spy message has.
    static QEvent::Type EventType();

    UINT Message() const { return m_message; }
    const tagKQSpiedMessage& Spied() const { return m_spied; }

private:
    UINT m_message;
    tagKQSpiedMessage m_spied;
};

// Makes every `spiedEvent` of `spied` also reach `target` as `forwarded`,
// posted (queued) when `post` is set, sent at once otherwise; the spied
// widget still handles its event. One spy per widget: a second installation
// replaces the settings of the first. The spy goes with the widget.
// E_POINTER for a null widget or target.
HRESULT KQInstallMessageSpy(QWidget* spied, QEvent::Type spiedEvent, QObject* target, UINT forwarded, BOOL post);
