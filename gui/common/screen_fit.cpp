#include "common/screen_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QLayoutItem>
#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

const char kScrolledContent[] = "screenFitContent";
// Set on a window shown before its frame was known: it is fitted again then.
const char kFrameAwaited[] = "screenFitFrameAwaited";
// Set on a dialog once its own show event has placed it.
const char kPlaced[] = "screenFitPlaced";

QMargins MarginsOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// The frame the window manager gives the window; before it has framed the window,
// the frame of the window it belongs to, as the manager draws one frame for all.
QMargins FrameOf(const QWidget& window)
{
    const QMargins own = MarginsOf(window);
    if (!own.isNull() || !window.parentWidget())
        return own;
    return MarginsOf(*window.parentWidget()->window());
}

bool IsButtonRow(QLayoutItem* item)
{
    if (qobject_cast<QDialogButtonBox*>(item->widget()))
        return true;
    QLayout* row = item->layout();
    if (!row || row->count() == 0)
        return false;
    bool buttons = false;
    for (int at = 0; at < row->count(); ++at) {
        QLayoutItem* part = row->itemAt(at);
        if (part->widget() && !qobject_cast<QAbstractButton*>(part->widget()))
            return false;
        if (part->layout())
            return false;
        buttons = buttons || part->widget();
    }
    return buttons;
}

// Moves what the dialog lays out, but for its last row of buttons, into a scroll
// area in its place. Only a dialog laid out in a row or a column is so changed.
bool ScrollContent(QWidget& dialog)
{
    auto* top = qobject_cast<QBoxLayout*>(dialog.layout());
    if (!top || top->count() == 0 || dialog.findChild<QWidget*>(QLatin1String(kScrolledContent)))
        return false;
    int kept = top->count();
    while (kept > 0 && IsButtonRow(top->itemAt(kept - 1)))
        --kept;
    if (kept == 0)
        return false;
    auto* content = new QWidget;
    content->setObjectName(QLatin1String(kScrolledContent));
    auto* inner = new QBoxLayout(top->direction(), content);
    inner->setContentsMargins(top->contentsMargins());
    inner->setSpacing(top->spacing());
    for (int moved = 0; moved < kept; ++moved) {
        const int stretch = top->stretch(0);
        QLayoutItem* item = top->takeAt(0);
        if (QWidget* widget = item->widget()) {
            const Qt::Alignment alignment = item->alignment();
            delete item;
            inner->addWidget(widget, stretch, alignment);
        } else if (QLayout* layout = item->layout()) {
            inner->addLayout(layout, stretch);
        } else {
            inner->addItem(item);
            inner->setStretch(inner->count() - 1, stretch);
        }
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    top->insertWidget(0, scroll, 1);
    top->activate();
    return true;
}

// A dialog that nobody has moved and that is not on the screen yet, or is being
// shown: Qt centres it over its window (or the screen) in its show event, which
// a move before it would stop, leaving the dialog at the screen's corner.
bool IsUnplacedDialog(const QWidget& window)
{
    return qobject_cast<const QDialog*>(&window) && !window.testAttribute(Qt::WA_Moved) &&
           (!window.isVisible() || !window.property(kPlaced).toBool());
}

// Qt makes a window's native window before it sizes the window to its layout, and the
// move by which it centres a dialog in its show event asks the window system for the
// size the native window was made with. A loaded display can answer that request alone:
// the dialog, told it is that small, grows back only to its least size, its corner where
// its full size was centred. Given the window's size first, every request carries it.
void GiveTheNativeWindowItsSize(QWidget& window)
{
    QWindow* native = window.windowHandle();
    if (native && native->size() != window.size())
        native->resize(window.size());
}

bool IsFitted(const QWidget& widget)
{
    if (!widget.isWindow() || widget.isMaximized() || widget.isFullScreen())
        return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

class ScreenFitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize)
            return false;
        if (!object->isWidgetType())
            return false;
        auto& window = static_cast<QWidget&>(*object);
        if (!IsFitted(window))
            return false;
        if (type == QEvent::Show) {
            window.setProperty(kPlaced, false);
            const bool unplaced = IsUnplacedDialog(window);
            FitToScreen(window);
            GiveTheNativeWindowItsSize(window);
            window.setProperty(kFrameAwaited, MarginsOf(window).isNull());
            // A dialog is placed over its window by its own show event, after this
            // one: it is moved inside the area, where it must be, once placed.
            if (unplaced)
                QMetaObject::invokeMethod(
                    &window, [target = QPointer<QWidget>(&window)] {
                        if (!target)
                            return;
                        target->setProperty(kPlaced, true);
                        FitToScreen(*target);
                    },
                    Qt::QueuedConnection);
        } else if (window.property(kFrameAwaited).toBool() && !MarginsOf(window).isNull()) {
            window.setProperty(kFrameAwaited, false);
            // Outside this event: the window's geometry is still being taken in.
            QMetaObject::invokeMethod(
                &window, [target = QPointer<QWidget>(&window)] {
                    if (target)
                        FitToScreen(*target);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

void FitToScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameOf(window);
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    if (room.width() <= 0 || room.height() <= 0)
        return;
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    if ((least.width() > room.width() || least.height() > room.height()) && ScrollContent(window))
        window.setMinimumSize(window.minimumSizeHint().boundedTo(room));
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (IsUnplacedDialog(window)) {
        if (size != window.size())
            window.resize(size);
        return;
    }
    // The frame's corner moved in as little as keeps the whole frame inside the area;
    // the window is placed by its own corner, which the manager keeps where it is
    // asked whether or not the frame is known to the window yet.
    const QRect inner = window.geometry();
    const QPoint corner = inner.topLeft() - QPoint(frame.left(), frame.top());
    const QSize whole(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    const QPoint placed(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - whole.width())),
                        std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - whole.height())));
    const QRect target(placed + QPoint(frame.left(), frame.top()), size);
    if (target != inner)
        window.setGeometry(target);
}

void FitWindowsToTheirScreens()
{
    static QPointer<ScreenFitter> fitter;
    if (fitter || !qApp)
        return;
    fitter = new ScreenFitter(qApp);
    qApp->installEventFilter(fitter);
}
