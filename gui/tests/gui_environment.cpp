// One offscreen application for the whole test program, a settings store in a
// scratch folder (never the user's) and a registry database of the program's own;
// under the write recorder, every case's writes by name of the GUI's code judged.
#include "gui_code_writes.h"

#include <tovaline_testing/temp_folder.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* record = std::getenv("TOVALINE_RECORD_WRITES");
        if (record && *record) {
            m_writes = new gui_test::GuiCodesWrites(record);
            ::testing::UnitTest::GetInstance()->listeners().Append(m_writes);
        }
        m_folder = tovaline_test::MakeTempFolder("tovaline_app");
        // Before the settings store exists, so that it lands here.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_folder / "config").string()));
        // One offscreen screen of 1600 × 1000, a common desktop size.
        const std::filesystem::path screens = m_folder / "screens.json";
        std::ofstream(screens) << R"({"screens": [{"name": "Desktop", "x": 0, "y": 0, "width": 1600,
                                     "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString("offscreen:configfile=" + screens.string()));
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        static int argc = 1;
        static char name[] = "TovalineApp_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        // What the application's end wrote; the record has been read in full.
        if (m_writes) {
            m_writes->Judge();
            std::filesystem::remove(m_writes->Record(), ignored);
        }
    }

private:
    gui_test::GuiCodesWrites* m_writes = nullptr; // the listeners own it
    std::filesystem::path m_folder;
    std::unique_ptr<QApplication> m_app;
};

const auto* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace
