#include "scan/scan_progress.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include <algorithm>
#include <utility>

ScanProgress::ScanProgress(QWidget* parent, const QString& titleSuffix)
    : QObject(parent), m_ProgressDialog(tr(""), tr("Cancel"), 0, 0, parent, Qt::WindowTitleHint),
      m_TitleSuffix(titleSuffix), m_pDispatcher(QAbstractEventDispatcher::instance(thread()))
{
    // Not modal: the wait's filter keeps input from the other windows, and a
    // modal dialog would also keep the window manager's close from the main
    // window, which asks whether to end the run.
    m_ProgressDialog.setWindowModality(Qt::NonModal);
    // Never shown by the dialog itself: the wait decides when.
    m_ProgressDialog.setMinimumDuration(86400000);
    m_ProgressDialog.setAutoClose(false);
    m_ProgressDialog.setAutoReset(false);

    m_pCancelButton = new QPushButton(tr("&Cancel"), &m_ProgressDialog);
    Q_ASSERT_X(m_pCancelButton, "ScanProgress::ScanProgress", "m_pCancelButton");
    m_ProgressDialog.setCancelButton(m_pCancelButton);
    // Not the default button, so that a Return meant for another window never
    // cancels; Tab, Space and Alt+C reach it as in any dialog.
    m_pCancelButton->setAutoDefault(false);
    m_pCancelButton->setDefault(false);
    m_pCancelButton->setFocusPolicy(Qt::StrongFocus);

    m_pLabel = m_ProgressDialog.findChild<QLabel*>();
    Q_ASSERT_X(m_pLabel, "ScanProgress::ScanProgress", "m_pLabel");
    m_ProgressDialog.setFixedWidth(32 * QFontMetrics(m_pLabel->font()).horizontalAdvance(QLatin1Char('W')));

    m_RefreshTimer.setInterval(500);
    m_RefreshTimer.setSingleShot(false);
    bool connected = static_cast<bool>(connect(&m_RefreshTimer, &QTimer::timeout, this, &ScanProgress::onTimesUpRefresh));
    Q_ASSERT_X(connected, "ScanProgress::ScanProgress", "l_bConnected");
    // Cancel only asks; the dialog neither resets nor hides itself. The dialog made this
    // connection by name, and only the same form undoes it.
    const bool disconnected = disconnect(&m_ProgressDialog, SIGNAL(canceled()), &m_ProgressDialog, SLOT(cancel()));
    Q_ASSERT_X(disconnected, "ScanProgress::ScanProgress", "l_bDisconnected");
    connected = static_cast<bool>(
        connect(m_pCancelButton, &QPushButton::clicked, this, &ScanProgress::onProgressCanceled));
    // The dialog's close button and its Escape ask the same. The dialog keeps an
    // Escape shortcut for each cancel button it was given, and two of one key
    // answer neither: one of its own replaces them.
    connected = connected && static_cast<bool>(connect(&m_ProgressDialog, &QProgressDialog::canceled, this,
                                                       &ScanProgress::onProgressCanceled));
    qDeleteAll(m_ProgressDialog.findChildren<QShortcut*>());
    auto* escape = new QShortcut(QKeySequence::Cancel, &m_ProgressDialog);
    connected = connected &&
                static_cast<bool>(connect(escape, &QShortcut::activated, this, &ScanProgress::onProgressCanceled));
    Q_ASSERT_X(connected, "ScanProgress::ScanProgress", "l_bConnected");
    Q_UNUSED(connected);
    Q_UNUSED(disconnected);
}

ScanProgress::~ScanProgress() = default;

void ScanProgress::Begin(int kind, int minimum, int maximum)
{
    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    m_Cancellable = kind != 0;
    m_CancelRequested = false;
    m_Finished = false;
    m_Minimum = minimum;
    m_Maximum = maximum;
    m_Value = minimum;
    m_Started = true;
}

void ScanProgress::SetText(const std::wstring& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    m_Text = QString::fromStdWString(text);
}

void ScanProgress::SetPosition(int position)
{
    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    m_Value = position;
}

void ScanProgress::Finish()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
        m_Finished = true;
    }
    WakeWaiter();
}

bool ScanProgress::IsCancelled()
{
    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    return m_CancelRequested;
}

void ScanProgress::WakeWaiter()
{
    // The dispatcher's wake-up may be called from any thread; the worker touches no widget.
    if (m_pDispatcher)
        m_pDispatcher->wakeUp();
}

void ScanProgress::onProgressCanceled()
{
    Cancel();
}

bool ScanProgress::Cancel()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
        if (!m_Cancellable)
            return false;
        m_CancelRequested = true;
    }
    WakeWaiter();
    return true;
}

namespace {

ScanProgress* g_runningWait = nullptr;

} // namespace

ScanProgress* ScanProgress::Running()
{
    return g_runningWait;
}

QString ScanProgress::Title() const
{
    return m_ProgressDialog.windowTitle();
}

QString ScanProgress::TextSinceTheWait()
{
    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    // Taken once: a run's next work waits in the same object.
    return std::exchange(m_Text, QString());
}

void ScanProgress::KeepShownBetweenWaits()
{
    m_KeptShown = true;
}

void ScanProgress::SetTitleSuffix(const QString& titleSuffix)
{
    m_TitleSuffix = titleSuffix;
}

void ScanProgress::SetWorkName(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    m_WorkName = name;
    m_ProgressDialog.setLabelText(name);
}

void ScanProgress::onTimesUpRefresh()
{
    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    m_ProgressDialog.setRange(m_Minimum, m_Maximum);
    m_ProgressDialog.setValue(m_Value);
    UpdateLabel();
    m_pCancelButton->setEnabled(m_Cancellable);
    ++m_RefreshCount;
}

void ScanProgress::UpdateLabel()
{
    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    const QString said = m_Text.isEmpty() ? m_WorkName : m_Text;
    if (said.isEmpty())
        return;
    const QFontMetrics metrics(m_pLabel->font());
    const int width = m_pLabel->width();
    if (metrics.horizontalAdvance(said) <= width) {
        m_ProgressDialog.setLabelText(said);
        return;
    }
    // Long paths lose their beginning: the end names the file.
    const QString dots = tr("...");
    QString text = dots + said;
    while (metrics.horizontalAdvance(text) > width && text.size() > 5)
        text.remove(dots.size(), 1);
    m_ProgressDialog.setLabelText(text);
}

void ScanProgress::PlaceOverItsWindow()
{
    m_ProgressDialog.adjustSize();
    const QWidget* over = m_ProgressDialog.parentWidget() ? m_ProgressDialog.parentWidget()->window() : nullptr;
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = m_ProgressDialog.frameGeometry();
    frame.moveCenter(over ? over->frameGeometry().center() : area.center());
    // Kept inside the area; a dialog larger than the area keeps its top-left corner in it.
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
    m_ProgressDialog.move(frame.topLeft());
}

bool ScanProgress::IsInsideDialog(QObject* object) const
{
    if (auto* window = qobject_cast<QWindow*>(object))
        return window == m_ProgressDialog.windowHandle();
    if (auto* widget = qobject_cast<QWidget*>(object))
        return widget->window() == &m_ProgressDialog;
    return true;
}

bool ScanProgress::TakesInput(QObject* object) const
{
    if (IsInsideDialog(object))
        return true;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == &m_ProgressDialog || modal == m_pModalBefore)
        return false;
    if (auto* window = qobject_cast<QWindow*>(object))
        return window == modal->windowHandle();
    if (auto* widget = qobject_cast<QWidget*>(object))
        return widget->window() == modal;
    return false;
}

bool ScanProgress::eventFilter(QObject* watched, QEvent* event)
{
    // Escape cancels, as it answers any other dialog; the dialog's own shortcut
    // takes it only while the dialog is the active window.
    if (event->type() == QEvent::KeyPress && IsInsideDialog(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            Cancel();
            return true;
        }
    }
    // While a scan or transcode runs, no command of another window may start.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return !TakesInput(watched);
    case QEvent::Close: {
        // The main window the dialog waits over asks itself whether to end the run.
        const QWidget* over = m_ProgressDialog.parentWidget() ? m_ProgressDialog.parentWidget()->window() : nullptr;
        if (qobject_cast<const QMainWindow*>(over) &&
            (watched == over || (over->windowHandle() && watched == over->windowHandle())))
            return false;
        return event->spontaneous() && !TakesInput(watched);
    }
    default:
        return false;
    }
}

int ScanProgress::Wait(const std::wstring& title, int)
{
    {
        // The end and the cancel of this work were cleared when it was handed off
        // (construction, Begin): a worker that finished already ends the wait at once.
        std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
        const QString text = QString::fromStdWString(title);
        m_ProgressDialog.setWindowTitle(m_TitleSuffix.isEmpty() ? text
                                                                : QStringLiteral("%1 - %2").arg(text, m_TitleSuffix));
        m_ProgressDialog.setCursor(Qt::BusyCursor);
        m_RefreshTimer.start();
    }
    m_pModalBefore = QApplication::activeModalWidget();
    m_pOuterWait = g_runningWait;
    g_runningWait = this;
    qApp->installEventFilter(this);

    QEventLoop loop;
    bool cancelled = false;
    for (;;) {
        bool finished = false;
        bool showNow = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
            cancelled = m_CancelRequested;
            finished = m_Finished;
            // A run's wait shows at once: its user sees the run from its start.
            showNow = (m_KeptShown || (m_RefreshCount > 0 && m_Started)) && m_ProgressDialog.isHidden();
        }
        if (cancelled || finished)
            break;
        if (showNow) {
            PlaceOverItsWindow();
            m_ProgressDialog.show();
            // Its keys reach it at once, as a dialog's do.
            m_ProgressDialog.activateWindow();
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    const int result = cancelled ? WaitCancelled : WaitFinished;
    if (!m_KeptShown)
        m_ProgressDialog.hide();
    qApp->removeEventFilter(this);
    g_runningWait = m_pOuterWait;
    m_pOuterWait = nullptr;

    std::lock_guard<std::recursive_mutex> lock(m_CriticalSection);
    m_RefreshTimer.stop();
    m_ProgressDialog.unsetCursor();
    m_Minimum = m_Maximum = m_Value = m_RefreshCount = 0;
    m_Text.clear();
    // The end and the cancel stay: a cancelled worker still has to see its cancel.
    // Both are cleared when the next work is handed off (Begin).
    m_Started = false;
    // A dialog kept up between waits keeps what it showed until the next.
    if (!m_KeptShown) {
        m_ProgressDialog.setWindowTitle(QString());
        m_ProgressDialog.setLabelText(m_Text);
        m_ProgressDialog.setRange(m_Minimum, m_Maximum);
        m_ProgressDialog.setValue(m_Value);
    }
    m_Cancellable = true;
    m_pCancelButton->setEnabled(m_Cancellable);
    return result;
}
