// Start and stop of the library's layers, the AAF file test and the coding-label tables.
#include "tessel/aaf/binding.h"
#include "tessel/module_entry.h"
#include "tessel/omf/session.h"

#include <tovaline_testing/temp_folder.h>

#include <aafsdk/aaf_client.h>
#include <gtest/gtest.h>
#include <plimsol/omf_toolkit.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr HRESULT kAlreadyLoaded = static_cast<HRESULT>(0x80120311u);

KA::Label CodingLabel(std::uint8_t b7, std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                      std::uint8_t b12, std::uint8_t b13, std::uint8_t b14, std::uint8_t b15)
{
    return {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, b7, b8, b9, b10, b11, b12, b13, b14, b15};
}

// Each test starts with the library let go, as a fresh process has it.
class LibraryStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module started its layers when it was loaded; these tests start them themselves.
        HJ::StopLibrary();
        if (aafsdk::AAFIsLoaded())
            aafsdk::AAFUnload();
        plimsol::FailCall("");
        plimsol::ClearRecord();
    }
    void TearDown() override { plimsol::FailCall(""); }
};

TEST_F(LibraryStart, StartsAAFThenOMFAndStopsBoth)
{
    HJ::StartLibrary();
    EXPECT_TRUE(aafsdk::AAFIsLoaded());
    EXPECT_EQ(KA::ResolutionIDTableSize(), 36u);
    EXPECT_EQ(KA::CompressionIDTableSize(), 9u);
    const std::vector<std::string> started = {
        "omfsBeginSession(Vorn, Vorn Bramel, 10.5, 465, Windows NT, 10.5.0.0 type 1)",
        "omfsNewClass(session, 0, 1, NETL, LOCR)",
        "omfsNewClass(session, 0, 1, GMFL, MDES)",
        "omfsRegisterProp(session, 0x40000001, 1, UserAttributes, CPNT, 12, 1)",
        "omfmInit(session)",
        "omfmRegisterCodec(session, VrJPED, 0)",
        "omfmRegisterCodec(session, VornJFIF, 0)",
    };
    EXPECT_EQ(plimsol::RecordedCalls(), started);
    HJ::StopLibrary();
    EXPECT_FALSE(aafsdk::AAFIsLoaded());
    ASSERT_EQ(plimsol::RecordedCalls().size(), started.size() + 1);
    EXPECT_EQ(plimsol::RecordedCalls().back(), "omfsEndSession(session)");
    // The tables outlive the stop.
    EXPECT_EQ(KA::ResolutionIDTableSize(), 36u);
}

TEST_F(LibraryStart, EffectLibraryBesideTheProgramsRegistersAndTheTablesAreFilled)
{
    // The effect library is built beside the programs, so its registration succeeds.
    EXPECT_EQ(KA::InitializeAAF(), S_OK);
    EXPECT_EQ(KA::CompressionIDTableSize(), 9u);
    EXPECT_EQ(KA::InitializeAAF(), kAlreadyLoaded);
    EXPECT_EQ(KA::TerminateAAF(), S_OK);
    EXPECT_EQ(KA::TerminateAAF(), S_OK);
}

TEST_F(LibraryStart, FailingOMFCallGivesUnexpectedAndStopStillEndsTheSession)
{
    plimsol::FailCall("omfmInit");
    EXPECT_EQ(KO::InitializeOMF(), E_UNEXPECTED);
    EXPECT_EQ(plimsol::RecordedCalls().back(), "omfmInit(session)");
    EXPECT_EQ(KO::TerminateOMF(), S_OK);
    EXPECT_EQ(plimsol::RecordedCalls().back(), "omfsEndSession(session)");
    plimsol::FailCall("omfsBeginSession");
    EXPECT_EQ(KO::InitializeOMF(), E_UNEXPECTED);
    EXPECT_EQ(KO::TerminateOMF(), S_OK);
}

TEST(OMFVersionText, FirstSecondAndFourthNumbers)
{
    struct Case {
        const char* text;
        unsigned short major, minor, tertiary;
    };
    const Case cases[] = {{"10.5", 10, 5, 0}, {"1.2.3.4", 1, 2, 4}, {"7", 7, 0, 0}, {"", 0, 0, 0}};
    for (const Case& c : cases) {
        const KO::VersionNumbers numbers = KO::ParseVersionText(c.text);
        EXPECT_EQ(numbers.major, c.major) << c.text;
        EXPECT_EQ(numbers.minor, c.minor) << c.text;
        EXPECT_EQ(numbers.tertiary, c.tertiary) << c.text;
    }
}

TEST_F(LibraryStart, CodingLabelRows)
{
    KA::InitializeAAF();
    struct Case {
        KA::Label label;
        bool resolution;
        bool found;
        std::int32_t id;
    };
    const Case cases[] = {
        {CodingLabel(0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x00, 0x00), true, true, -1},
        {CodingLabel(0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00), true, true, 2401},
        {CodingLabel(0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x05), true, true, 162},
        {CodingLabel(0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x04), true, true, 3417},
        // The registry version byte counts: the same label under another version is unknown.
        {CodingLabel(0x03, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00), true, false, 0},
        {CodingLabel(0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x04), true, false, 0},
        {CodingLabel(0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x02), false, true, 1242},
        {CodingLabel(0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x03, 0x03), false, true, 1252},
        {CodingLabel(0x0A, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x03, 0x03), false, false, 0},
        {CodingLabel(0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x02), true, false, 0},
    };
    for (const Case& c : cases) {
        KA::CodingLabelValue value;
        const bool found = c.resolution ? KA::LookupResolutionIDByCodingLabel(c.label, &value)
                                        : KA::LookupCompressionIDByCodingLabel(c.label, &value);
        EXPECT_EQ(found, c.found) << int(c.label[13]) << "." << int(c.label[14]);
        if (found) {
            EXPECT_EQ(value.id, c.id);
            EXPECT_EQ(value.reserved1, 0);
            EXPECT_EQ(value.reserved2, 0);
        }
    }
    KA::TerminateAAF();
}

TEST_F(LibraryStart, OnlyExistingAAFFilesAreAAFFiles)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("aaf-file-test");
    EXPECT_FALSE(KA::IsAAFFile((folder / "missing.aaf").wstring()));
    std::ofstream(folder / "notes.txt") << "plain text, not a container\n";
    EXPECT_FALSE(KA::IsAAFFile((folder / "notes.txt").wstring()));
    std::filesystem::remove_all(folder);
}

} // namespace
