// A widgets application on the offscreen platform, so that the module's
// dialogs and windows can be shown and answered without a display.
#pragma once

#include <corbel/running_mode.h>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class WithUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "harlen_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    }
    void TearDown() override { m_app.reset(); }

    // Once a modal dialog of type T is up, lets `answer` work it.
    template <class T> static void whenShown(std::function<void(T&)> answer)
    {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
            auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
        });
        poll->start(5);
    }

    std::unique_ptr<QApplication> m_app;
};
