// Shows the busy cursor for the life of a scope: on the active modal widget, else
// on the active window, else as the application's override cursor. Guards nest;
// each undoes only its own change.
#pragma once

#include <QPointer>
#include <QWidget>

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    // Guarded, so a widget destroyed while the guard lives is not touched at its end.
    QPointer<QWidget> m_pWidget;
    bool m_bOverride = false;
};
