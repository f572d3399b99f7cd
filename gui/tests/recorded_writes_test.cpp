// Under the write recorder the window tests' writes by name are judged by whose code made
// them (gui_environment.cpp): a test's own fixture is left out by its frames, and what Qt's
// event loop writes of its own accord, as a settings file's deferred save, is judged as the
// GUI's code's.
#include "common/app_constants.h"
#include "gui_code_writes.h"
#include "shell/tovaline_app.h"

#include <tovaline_testing/recorded_writes.h>
#include <tovaline_testing/temp_folder.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool RecordedWriteNames(const tovaline_test::RecordedWrite& write, const fs::path& path)
{
    for (const std::string& named : write.paths)
        if (named == path.string())
            return true;
    return false;
}

TEST(RecordedWindowWrites, TheEventLoopsOwnSaveIsJudgedAndTheTestsOwnFileIsNot)
{
    const char* record = std::getenv("TOVALINE_RECORD_WRITES");
    if (!record || !*record)
        GTEST_SKIP() << "the program does not run under the write recorder";
    std::error_code none;
    std::uintmax_t from = fs::file_size(record, none);
    ASSERT_FALSE(none) << record << ": " << none.message();
    const fs::path folder = tovaline_test::MakeTempFolder("recorded_window_writes");
    const fs::path fixture = folder / "fixture.txt";
    std::ofstream(fixture) << "the test's own\n";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    // The GUI's own settings file, the one Qt may save under the configuration folder.
    const fs::path saved = fs::path(config) / AppConstants::k_OrganisationName /
                           (std::string(AppConstants::k_ApplicationName) + ".ini");
    // Saved afresh, as Qt's event loop saves a file that is not there yet: what the program's
    // own settings of earlier cases left to save goes first.
    TovalineApp::GetSettings()->sync();
    fs::remove(saved, none);
    {
        QSettings settings(QString::fromStdString(saved.string()), QSettings::IniFormat);
        settings.setValue("kept", 1);
        // Qt saves the settings from its event loop, later.
        const QDeadlineTimer deadline(60000);
        while (!fs::exists(saved) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(fs::exists(saved)) << "Qt did not save the settings from its event loop";
    }
    const std::vector<tovaline_test::RecordedWrite> writes = tovaline_test::ReadRecordedWritesFrom(record, from);
    std::string words;
    bool fixtureRecorded = false;
    for (const tovaline_test::RecordedWrite& write : writes) {
        words += "\n  " + tovaline_test::InWords(write);
        fixtureRecorded = fixtureRecorded || RecordedWriteNames(write, fixture);
    }
    EXPECT_TRUE(fixtureRecorded) << "recorded:" << words;
    bool fixtureKept = false;
    bool saveKept = false;
    for (const tovaline_test::RecordedWrite& write : gui_test::WritesOfTheGuiCode(writes)) {
        fixtureKept = fixtureKept || RecordedWriteNames(write, fixture);
        saveKept = saveKept || (write.module.rfind("libQt6Core.so", 0) == 0 &&
                                write.callers.find("(events)") != std::string::npos &&
                                write.paths.back().rfind(saved.string(), 0) == 0);
    }
    EXPECT_FALSE(fixtureKept) << "recorded:" << words;
    EXPECT_TRUE(saveKept) << "recorded:" << words;
    fs::remove(saved, none);
    fs::remove_all(folder, none);
}

} // namespace
