// Run from a folder without the AAF library: start-up reports the missing
// library, the OMF layer still starts, and the rest of the library works.
#include "tessel/aaf/binding.h"
#include "tessel/module_entry.h"
#include "tessel/timecode.h"

#include <gtest/gtest.h>
#include <plimsol/omf_toolkit.h>

#include <dlfcn.h>

#include <string>

namespace {

constexpr HRESULT kLibraryNotLoaded = static_cast<HRESULT>(0x80120310u);

TEST(TesselWithoutAAF, LoadsAndStartsWithoutTheAAFLibrary)
{
    // The copy in this folder is the one loaded, not the one beside the AAF library.
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&HJ::StartLibrary), &where), 0);
    ASSERT_NE(where.dli_fname, nullptr);
    EXPECT_NE(std::string(where.dli_fname).find("/tessel_no_aaf/"), std::string::npos) << where.dli_fname;

    EXPECT_EQ(KA::InitializeAAF(), kLibraryNotLoaded);
    EXPECT_EQ(KA::TerminateAAF(), S_OK);

    // The module started its layers when it was loaded: a stop and a new start
    // go through both again.
    HJ::StopLibrary();
    plimsol::ClearRecord();
    HJ::StartLibrary();
    const auto calls = plimsol::RecordedCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().rfind("omfsBeginSession(", 0), 0u) << calls.front();
    // The value types need no outside library.
    const HJ::TimeCode start(25, false, 10, 0, 4, 0);
    EXPECT_EQ(start.Position(), 900100);
    HJ::StopLibrary();
    EXPECT_EQ(plimsol::RecordedCalls().back(), "omfsEndSession(session)");
}

} // namespace
