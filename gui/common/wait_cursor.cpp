/*
 * The constructor notes which of two cursors it changed, and the destructor undoes that one.
 */
#include "common/wait_cursor.h"

#include <QApplication>

WaitCursor::WaitCursor()
{
    QWidget* widget = QApplication::activeModalWidget();
    if (!widget)
        widget = QApplication::activeWindow();
    if (widget) {
        m_pWidget = widget;
        widget->setCursor(Qt::WaitCursor);
    } else {
        m_bOverride = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

WaitCursor::~WaitCursor()
{
    // Tested first, since a null m_pWidget can also mean the widget has died.
    if (m_bOverride)
        QApplication::restoreOverrideCursor();
    else if (m_pWidget)
        m_pWidget->unsetCursor();
}
