// Windows fitted to their screen's work area (the offscreen screen of 1600 x 1000
// here): a dialog that can shrink is bounded and moved inside, one whose content
// cannot shrink that far gets its content in a scroll area, its row of buttons
// kept below it in sight. Every place a shown dialog asks of the window system
// carries the dialog's own size.
#include "common/screen_fit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The widget's rectangle inside each of its parents up to its window, and on the screen.
bool InSight(QWidget* widget)
{
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->rect().contains(QRect(widget->mapTo(up, QPoint(0, 0)), widget->size())))
            return false;
        if (up->isWindow())
            break;
    }
    return widget->screen()->availableGeometry().contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

TEST(ScreenFit, ADialogIsBoundedToTheScreenAndItsContentScrollsWhereItCannotShrink)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(1600, 1000));
    const struct {
        const char* name;
        int boxes;    // check boxes in a column, each of a fixed height
        QRect placed; // where the dialog was laid before it is shown
        bool stays;   // where it was laid and as large
        bool scrolls;
    } cases[] = {
        {"a short dialog left where it is", 3, QRect(100, 100, 300, 200), true, false},
        {"a dialog too wide and tall that can shrink", 3, QRect(0, 0, 2400, 1500), false, false},
        {"a dialog partly off the screen", 3, QRect(1500, 900, 300, 200), false, false},
        {"a column of boxes taller than the screen", 60, QRect(50, 50, 300, 600), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* list = new QListWidget(&dialog);
        list->setMinimumHeight(40);
        layout->addWidget(list, 1);
        QCheckBox* last = nullptr;
        for (int at = 0; at < c.boxes; ++at) {
            last = new QCheckBox(QStringLiteral("Option %1").arg(at + 1), &dialog);
            last->setFixedHeight(30);
            layout->addWidget(last);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addWidget(buttons);
        dialog.setGeometry(c.placed);
        // As the program fits it: once shown, and again once its frame is known.
        FitToScreen(dialog);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        FitToScreen(dialog);
        EXPECT_TRUE(area.contains(dialog.frameGeometry()))
            << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " " << dialog.frameGeometry().width()
            << "x" << dialog.frameGeometry().height();
        if (c.stays) {
            EXPECT_EQ(dialog.geometry(), c.placed) << "a dialog that fits was moved";
        }
        auto* scroll = dialog.findChild<QScrollArea*>();
        ASSERT_EQ(scroll != nullptr, c.scrolls);
        for (QPushButton* button : buttons->findChildren<QPushButton*>())
            EXPECT_TRUE(InSight(button)) << button->text().toStdString();
        if (!scroll)
            continue;
        // The buttons stay below the scroll area, the list keeps its stretch inside it.
        EXPECT_FALSE(scroll->isAncestorOf(buttons));
        EXPECT_TRUE(scroll->isAncestorOf(list) && scroll->isAncestorOf(last));
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_FALSE(InSight(last));
        scroll->ensureWidgetVisible(last);
        QApplication::processEvents();
        EXPECT_TRUE(InSight(last)) << "the last box cannot be scrolled to";
        // Fitting again changes nothing.
        const QRect fitted = dialog.geometry();
        FitToScreen(dialog);
        EXPECT_EQ(dialog.geometry(), fitted);
        EXPECT_EQ(dialog.findChildren<QScrollArea*>().size(), 1);
    }
}

// What the dialog's native window holds each time the dialog moves or is resized
// while shown, the window system's request made from it: its rectangle, and the
// dialog's own size then.
class NativeRequests final : public QObject {
public:
    struct Request {
        QRect native;
        QSize dialog;
    };
    std::vector<Request> requests;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isVisible() && dialog->windowHandle() &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            requests.push_back({dialog->windowHandle()->geometry(), dialog->size()});
        return false;
    }
};

// A dialog that nobody sized is laid out by Qt only once its native window exists;
// Qt then centres it over its window in its show event. The window system is asked
// for each place with the dialog's laid-out size, never the size the native window
// was made with: a loaded display answers each request on its own, and a dialog told
// it is that small grows only to its least size, off the centre of its window.
TEST(ScreenFit, EveryPlaceAShownDialogAsksOfTheWindowSystemCarriesItsOwnSize)
{
    // As the program starts: every window of the application fitted from now on.
    FitWindowsToTheirScreens();
    QWidget window;
    auto* inside = new QWidget(&window);
    inside->setGeometry(0, 0, 900, 600);
    window.setGeometry(200, 150, 900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto chooser = [](QWidget* parent) {
        auto dialog = std::make_unique<QDialog>(parent);
        auto* layout = new QVBoxLayout(dialog.get());
        layout->addWidget(new QLabel(QStringLiteral("Visible Columns:"), dialog.get()));
        layout->addWidget(new QListWidget(dialog.get()));
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get()));
        return dialog;
    };
    const auto box = [](QWidget* parent) {
        return std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Quit"),
                                             QStringLiteral("Save project before exiting application?"),
                                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    };
    const struct {
        const char* name;
        std::function<std::unique_ptr<QDialog>(QWidget*)> make;
        QWidget* parent;
        bool nativeFirst; // its native window made before it is laid out
    } cases[] = {
        {"a dialog of a widget inside the window", chooser, inside, false},
        {"a dialog of the window, its native window made first", chooser, &window, true},
        {"a message box over the window", box, &window, false},
        {"a message box of no window", box, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog = c.make(c.parent);
        if (c.nativeFirst)
            (void)dialog->winId();
        NativeRequests watch;
        dialog->installEventFilter(&watch);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QApplication::processEvents();
        ASSERT_FALSE(watch.requests.empty()) << "the dialog was not placed";
        for (const NativeRequests::Request& asked : watch.requests)
            EXPECT_TRUE(asked.native.size() == asked.dialog)
                << "the window system was asked for " << asked.native.width() << "x" << asked.native.height() << " at "
                << asked.native.x() << "," << asked.native.y() << " for a dialog of " << asked.dialog.width() << "x"
                << asked.dialog.height();
        // Where it lies now: its laid-out size, centred over its window.
        const QSize laidOut = dialog->sizeHint().expandedTo(dialog->minimumSize());
        EXPECT_TRUE(dialog->size() == laidOut) << "the dialog is " << dialog->width() << "x" << dialog->height()
                                               << ", laid out " << laidOut.width() << "x" << laidOut.height();
        const QRect over = c.parent ? window.frameGeometry() : window.screen()->availableGeometry();
        EXPECT_LE((dialog->frameGeometry().center() - over.center()).manhattanLength(), 4)
            << "the dialog's centre lies at " << dialog->frameGeometry().center().x() << ","
            << dialog->frameGeometry().center().y() << ", its window's at " << over.center().x() << ","
            << over.center().y();
        dialog->hide();
    }
}

} // namespace
