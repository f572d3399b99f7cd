// The writes of a GUI test program's record (the window tests', an end-to-end run's) that the
// GUI's code made: its sources' calls, Qt's event loop's and those with no frame in the program,
// not the tests' own (gui/tests/, their generated code, the test support) told apart by their
// frames; and the judge of each case's. The project tests' stand-in writer, a plug-in of test
// code that the transcode runs load, makes the calls of its own module.
#pragma once

#include <tovaline_testing/recorded_writes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace gui_test {

inline std::vector<tovaline_test::RecordedWrite> WritesOfTheGuiCode(
    const std::vector<tovaline_test::RecordedWrite>& writes)
{
    std::vector<tovaline_test::RecordedWrite> notTheStandIns;
    for (const tovaline_test::RecordedWrite& write : writes)
        if (write.module != "libQuaymarkScanTestParser.so")
            notTheStandIns.push_back(write);
    return tovaline_test::WritesOfTheLinkedCode(notTheStandIns, {"gui/"},
                                                {"gui/tests/", "TovalineApp_tests_autogen/", "TovalineApp_e2e_autogen/",
                                                 "TovalineApp_same_job_autogen/", "testing/"});
}

// Under the write recorder (a program's CTest entry preloads it, naming a record of the
// process's own), each case's calls that make, write, rename or remove a name are judged as
// the case ends: those of the GUI's code, of Qt's event loop and of code with no frame in the
// program must be the platform library's or on the test support's list.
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
             tovaline_test::WritesOutsideThePlatform(WritesOfTheGuiCode(outside)))
            ADD_FAILURE() << "a write by name outside the platform library: " << tovaline_test::InWords(write);
    }

    const std::filesystem::path& Record() const { return m_record; }

private:
    std::filesystem::path m_record;
    std::uintmax_t m_from = 0;
};

// The judge of every case of a program that runs the GUI's code, when the program runs under
// the recorder; what is written after the last case (the program's end) is judged last, and
// the record then goes.
class JudgedGuiWrites : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* record = std::getenv("TOVALINE_RECORD_WRITES");
        if (record && *record) {
            m_writes = new GuiCodesWrites(record);
            ::testing::UnitTest::GetInstance()->listeners().Append(m_writes);
        }
    }
    void TearDown() override
    {
        if (!m_writes)
            return;
        m_writes->Judge();
        std::error_code ignored;
        std::filesystem::remove(m_writes->Record(), ignored);
    }

private:
    GuiCodesWrites* m_writes = nullptr; // the listeners own it
};

} // namespace gui_test
