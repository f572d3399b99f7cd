// The writes of the window tests' record that the GUI's code made: its sources' calls, Qt's
// event loop's and those with no frame in the program, not the tests' own (gui/tests/, their
// generated code, the test support) told apart by their frames. The project tests' stand-in
// writer, a plug-in of test code that the transcode runs load, makes the calls of its own module.
#pragma once

#include <tovaline_testing/recorded_writes.h>

#include <string>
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

} // namespace gui_test
