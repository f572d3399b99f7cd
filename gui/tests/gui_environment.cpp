// One offscreen application for the whole test program, a settings store in a
// scratch folder (never the user's) and a registry database of the program's own;
// under the write recorder, every case's writes by name of the GUI's code judged.
#include "gui_code_writes.h"

#include <tovaline_testing/recorded_writes.h>
#include <tovaline_testing/temp_folder.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Under the write recorder (the program's CTest entry preloads it, naming a record of the
// process's own), each case's calls that make, write, rename or remove a name are judged
// as the case ends: those of the GUI's code (its sources, not the tests' own or the test
// support's, told apart by the first frame of the tree's on the call's stack), of Qt's
// event loop and of code with no frame in the program must be the platform library's or
// on the test support's list.
class GuiCodesWrites : public ::testing::EmptyTestEventListener {
public:
    explicit GuiCodesWrites(std::filesystem::path record) : m_record(std::move(record)) {}

    void OnTestEnd(const ::testing::TestInfo&) override { Judge(); }

    void Judge()
    {
        // The list's judgement first, which is cheap; the frames are read only for what it leaves.
        const std::vector<tovaline_test::RecordedWrite> outside =
            tovaline_test::WritesOutsideThePlatform(tovaline_test::ReadRecordedWritesFrom(m_record, m_from));
        if (outside.empty())
            return;
        for (const tovaline_test::RecordedWrite& write :
             tovaline_test::WritesOutsideThePlatform(gui_test::WritesOfTheGuiCode(outside)))
            ADD_FAILURE() << "a write by name outside the platform library: " << tovaline_test::InWords(write);
    }

    const std::filesystem::path& Record() const { return m_record; }

private:
    std::filesystem::path m_record;
    std::uintmax_t m_from = 0;
};

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* record = std::getenv("TOVALINE_RECORD_WRITES");
        if (record && *record) {
            m_writes = new GuiCodesWrites(record);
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
    GuiCodesWrites* m_writes = nullptr; // the listeners own it
    std::filesystem::path m_folder;
    std::unique_ptr<QApplication> m_app;
};

const auto* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace
