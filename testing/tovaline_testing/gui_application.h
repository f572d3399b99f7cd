// A GUI application on Qt's offscreen platform for the whole test program, so
// that fonts and text drawing work without a display. Including this header
// registers it; it goes before the program exits.
#pragma once

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace tovaline_test {

class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tovaline_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

inline ::testing::Environment* const kGuiApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

} // namespace tovaline_test
