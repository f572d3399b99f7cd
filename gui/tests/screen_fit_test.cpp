// Windows fitted to their screen's work area (the offscreen screen of 1600 x 1000
// here): a dialog that can shrink is bounded and moved inside, one whose content
// cannot shrink that far gets its content in a scroll area, its row of buttons
// kept below it in sight.
#include "common/screen_fit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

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

} // namespace
