#include "message_pump_qt.h"

#include "platform/window_messages.h"

#include <QCoreApplication>
#include <QThread>

namespace platform::detail {

bool IsQtApplicationThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool RequestQtPump()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Queued: the drain runs on the application's thread when its loop next turns.
    return QMetaObject::invokeMethod(
        app, [] { platform::PumpMessages(); }, Qt::QueuedConnection);
}

} // namespace platform::detail
