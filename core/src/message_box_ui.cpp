/*
 * Turns a Windows-style message box request into a QMessageBox, and the button pressed back into
 * its Windows ID. ShowMessageBox settles the title and the thread; showHere, on the GUI thread,
 * drops stale input, maps the style bits to buttons and an icon and runs the box until it closes.
 * Meanwhile a per-thread flag is raised, which MessageBoxRunning and KQIsMessageBoxRunning read.
 */
#include "message_box_ui.h"

#include "corbel/message_box.h"

#include "text_format.h"

#include <platform/text.h>
#include <platform/winuser.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <utility>
#include <vector>

namespace corbel::detail {

namespace {

QString toQt(const std::wstring& text) { return QString::fromStdWString(text); }

// Swallows keyboard and mouse input while it is installed: input typed before
// a box appears must not answer it.
class InputDropper : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
};

// Installed on the application object, the filter sees events before their receivers do. Other
// kinds of event are still delivered, so handlers and timers can run here, before the box exists.
void dropPendingInput()
{
    InputDropper dropper;
    qApp->installEventFilter(&dropper);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&dropper);
}

struct Button {
    QMessageBox::StandardButton qt;
    UINT id;
};

// The order matters: showHere uses the default-button number as an index into this list. MB_OK and
// unlisted types get a single OK, so the list is never empty.
std::vector<Button> buttonsOf(UINT type)
{
    switch (type) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon iconOf(UINT style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

thread_local bool t_boxRunning = false;

// Runs on the GUI thread.
UINT showHere(const QString& text, const QString& caption, UINT style)
{
    dropPendingInput();
    // Marks the thread while the box runs; boxes may nest.
    struct Running {
        // An inner box saves true and puts true back when it closes; the outermost one restores
        // false.
        bool previous = std::exchange(t_boxRunning, true);
        ~Running() { t_boxRunning = previous; }
    } running;
    const std::vector<Button> buttons = buttonsOf(style & MB_TYPEMASK);
    QMessageBox box(iconOf(style), caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("KQMessageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    QMessageBox::StandardButtons all;
    for (const auto& b : buttons)
        all |= b.qt;
    box.setStandardButtons(all);
    // MB_DEFBUTTON2 is 0x100, which shifts to index 1: with MB_YESNO that is No. An index past the
    // list, such as 3 with two buttons, falls back to the first.
    size_t defaultIndex = (style & MB_DEFMASK) >> 8;
    if (defaultIndex >= buttons.size())
        defaultIndex = 0;
    box.setDefaultButton(buttons[defaultIndex].qt);
    // Escape answers Cancel, or the only button there is. For the remaining sets Qt's own
    // detection decides.
    for (const auto& b : buttons)
        if (b.id == IDCANCEL || buttons.size() == 1)
            box.setEscapeButton(b.qt);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& b : buttons)
        if (clicked && box.button(b.qt) == clicked)
            return b.id;
    return 0;
}

} // namespace

bool MessageBoxRunning()
{
    return t_boxRunning;
}

UINT ShowMessageBox(const std::wstring& text, const std::wstring* caption, UINT style)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return 0; // no user interface to show it in
    const QString body = toQt(text);
    QString title = caption ? toQt(*caption) : QGuiApplication::applicationDisplayName();
    if (title.isEmpty())
        title = toQt(CorbelString(544));
    if (QThread::currentThread() == app->thread())
        return showHere(body, title, style);
    // Another thread: the box belongs to the GUI thread, which shows it while this one waits.
    UINT answer = 0;
    // The lambda may use these locals by reference because this thread blocks until it has run.
    // From the GUI thread itself the same call would deadlock, hence the thread test above.
    QMetaObject::invokeMethod(
        app, [&] { answer = showHere(body, title, style); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace corbel::detail

BOOL KQIsMessageBoxRunning()
{
    return corbel::detail::MessageBoxRunning() ? TRUE : FALSE;
}
