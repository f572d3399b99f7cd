// A widgets application on Qt's offscreen platform, so that dialogs, boxes and
// windows can be shown and answered in tests without a display.
#pragma once

#include <corbel/running_mode.h>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tovaline_test {

// Once the widget that `active` reports is of type T, lets `answer` look at it
// and work it. Polls from the event loop that the modal widget runs.
template <class T> void WhenActiveWidget(QWidget* (*active)(), std::function<void(T&)> answer)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, active, answer] {
        auto* widget = dynamic_cast<T*>(active());
        if (!widget)
            return;
        poll->stop();
        poll->deleteLater();
        answer(*widget);
    });
    poll->start(5);
}

// Once a modal widget of type T is up, lets `answer` work it.
template <class T> void WhenModalShown(std::function<void(T&)> answer)
{
    WhenActiveWidget<T>(&QApplication::activeModalWidget, std::move(answer));
}

class OffscreenApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tovaline_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Tovaline Test"));
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    }
    void TearDown() override
    {
        // The offscreen platform queues the mouse event of a QCursor::setPos until
        // the event loop next runs; left in the queue, it would reach the next
        // test's application as it starts, with this one's pointing device, gone.
        QCoreApplication::processEvents();
        m_app.reset();
    }

    // Once a modal widget of type T is up, lets `answer` look at it and work it.
    template <class T> static void whenShown(std::function<void(T&)> answer)
    {
        WhenActiveWidget<T>(&QApplication::activeModalWidget, std::move(answer));
    }
    // The same for a popup widget (a menu) of type T.
    template <class T> static void whenPopupShown(std::function<void(T&)> answer)
    {
        WhenActiveWidget<T>(&QApplication::activePopupWidget, std::move(answer));
    }

protected:

    std::unique_ptr<QApplication> m_app;
};

} // namespace tovaline_test
