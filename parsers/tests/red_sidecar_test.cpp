// The RED look files through the R3D parser's settings-file face, and the readers themselves.
#include "parser_objects.h"
#include "red/red_decode_settings.h"
#include "red/red_sidecar.h"
#include "test_files.h"

#include <harlen/parser_classes.h>
#include <harlen/red_settings.h>

#include <tovaline_testing/partial_names.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

using namespace harlen_test;

// The path is built in UTF-8 and widened, since the settings-file calls take wide strings. The
// result is a temporary, so callers use its c_str() only inside the same call expression.
std::wstring Fixture(const char* name)
{
    return platform::FromUtf8((std::filesystem::path(TOVALINE_TEST_DATA) / "red" / name).string());
}

// Each test gets a parser of its own, seen through two interfaces of one object: m_files loads and
// saves look files, m_red reads back the settings those loads produced. A fatal assertion in SetUp
// makes the test body be skipped, so the tests use the pointers without checking them again.
class RedSidecars : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        m_parser = CreateParser(CLSID_KQMediaFileParserR3D);
        ASSERT_TRUE(m_parser);
        m_files = Query<IKQParserFileSettings>(m_parser.get(), IID_IKQParserFileSettings);
        m_red = Query<IKQRedParser>(m_parser.get(), IID_IKQRedParser);
        ASSERT_TRUE(m_files && m_red);
    }
    // Returns a copy, so a snapshot taken before a load can be compared with one taken after it.
    tagKQRedDecodeSettings Settings()
    {
        tagKQRedDecodeSettings s{};
        m_red->GetDecodeSettings(&s);
        return s;
    }

    Com<IKQMediaFileParser> m_parser;
    Com<IKQParserFileSettings> m_files;
    Com<IKQRedParser> m_red;
};

TEST_F(RedSidecars, ExtensionsAndReaderChoice)
{
    wchar_t text[32] = {};
    EXPECT_EQ(m_files->GetSettingsExtensions(text, 32), S_OK);
    EXPECT_STREQ(text, L"rlx; rsx; rmd");
    EXPECT_EQ(m_files->LoadSettingsFile(Fixture("look.rlx").c_str()), S_OK);
    // The two codes tell the failures apart: an extension without a reader is an invalid argument,
    // while a known one, matched without regard to case, gets as far as the file that isn't there.
    EXPECT_EQ(m_files->LoadSettingsFile(L"/nowhere/look.xml"), E_INVALIDARG);
    EXPECT_EQ(m_files->LoadSettingsFile(L"/nowhere/LOOK.RLX"), E_ACCESSDENIED);
    EXPECT_TRUE(harlen::red::SidecarReaderFor(L"a.RmD"));
    // The dot is part of the match; the last letters of a known extension are not enough.
    EXPECT_FALSE(harlen::red::SidecarReaderFor(L"md"));
    char extension[8] = {};
    EXPECT_TRUE(harlen::red::RedRSX().GetExtension(extension, 8));
    EXPECT_STREQ(extension, ".RSX");
    // ".RSX" takes four characters and a terminator, so a buffer of 4 is one too small and is
    // refused rather than given a cut-off text.
    EXPECT_FALSE(harlen::red::RedRSX().GetExtension(extension, 4));
}

TEST_F(RedSidecars, RlxLoads)
{
    ASSERT_EQ(m_files->LoadSettingsFile(Fixture("look.rlx").c_str()), S_OK);
    const tagKQRedDecodeSettings s = Settings();
    EXPECT_EQ(s.values.drx, 0.25f);
    EXPECT_EQ(s.blackLevel, 700.f);
    EXPECT_EQ(s.values.kelvin, 4300.f); // keys compare without case
    EXPECT_EQ(s.values.tint, -12.5f);
    // 0.3 has no exact binary form, so this comparison allows a few units in the last place; 0.25,
    // 700 and 4300 are exact and are compared with plain equality.
    EXPECT_FLOAT_EQ(s.values.lumaCurve[3], 0.3f);
    EXPECT_EQ(s.values.redGain, 1.5f);
    EXPECT_EQ(s.values.colorVersion, 2); // untouched by an RLX file
    EXPECT_EQ(s.timecodeSource, 1);
}

TEST_F(RedSidecars, RsxLoads)
{
    ASSERT_EQ(m_files->LoadSettingsFile(Fixture("look.rsx").c_str()), S_OK);
    const tagKQRedDecodeSettings s = Settings();
    EXPECT_EQ(s.values.colorVersion, 1);
    EXPECT_EQ(s.values.iso, 800);
    EXPECT_EQ(s.values.exposure, 1.5f);
    EXPECT_EQ(s.values.saturation, 1.25f);
    EXPECT_EQ(s.values.colorSpace, 2);
    EXPECT_EQ(s.values.gammaCurve, 2);
    EXPECT_EQ(s.values.debayerDetail, 1);
    EXPECT_EQ(s.values.olpfCompensation, 2);
    EXPECT_EQ(s.values.denoise, 3);
}

TEST_F(RedSidecars, RmdLoadsThePrimaryLook)
{
    ASSERT_EQ(m_files->LoadSettingsFile(Fixture("look.rmd").c_str()), S_OK);
    const tagKQRedDecodeSettings s = Settings();
    EXPECT_EQ(s.values.colorVersion, 2);
    EXPECT_EQ(s.values.iso, 1280);
    EXPECT_EQ(s.values.colorSpace, 0);
    EXPECT_EQ(s.values.gammaCurve, 1);
    EXPECT_EQ(s.values.denoise, 2);
    EXPECT_EQ(s.values.kelvin, 3200.f);
    EXPECT_EQ(s.values.exposure, -0.5f);
    EXPECT_FLOAT_EQ(s.values.redGain, 1.2f);
    EXPECT_FLOAT_EQ(s.values.greenGain, 1.1f);
    EXPECT_FLOAT_EQ(s.values.blueGain, 0.9f);
    EXPECT_FLOAT_EQ(s.values.lumaCurve[0], 0.05f);
    EXPECT_FLOAT_EQ(s.values.lumaCurve[9], 0.95f);
    EXPECT_FLOAT_EQ(s.values.liftGammaGain[0][0], 0.15f); // red lift 0.05 + overall 0.1
    // The same sum applies to the other channels: with an overall lift of 0.1, a result of 0.1
    // means the channel adds 0 of its own, and 0.0 means it adds -0.1.
    EXPECT_FLOAT_EQ(s.values.liftGammaGain[1][0], 0.1f);
    // Near zero the tolerance is practically nil, so the two parts have to cancel exactly. Adding
    // a float 0.1 to a double -0.1 would leave about 1.5e-9 and fail here.
    EXPECT_FLOAT_EQ(s.values.liftGammaGain[2][0], 0.0f);
    EXPECT_FLOAT_EQ(s.values.liftGammaGain[0][2], 1.5f);
}

TEST_F(RedSidecars, BadFilesKeepThePreviousSettings)
{
    // A good look is loaded first, so that a failed load which fell back to defaults would differ
    // from what is expected.
    ASSERT_EQ(m_files->LoadSettingsFile(Fixture("look.rlx").c_str()), S_OK);
    const tagKQRedDecodeSettings before = Settings();
    // No file in this list may leave a trace, even if part of it was read before the error. The
    // whole structure is compared with the one snapshot, so a field changed by an earlier name
    // would also fail the later ones.
    for (const char* name : {"trailing_key.rlx", "bad_value.rlx", "no_iso.rsx", "unknown_look.rmd"}) {
        EXPECT_EQ(m_files->LoadSettingsFile(Fixture(name).c_str()), E_ACCESSDENIED) << name;
        const tagKQRedDecodeSettings after = Settings();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << name;
    }
}

TEST_F(RedSidecars, ValuesOutsideTheBoundsNeverReachADecode)
{
    // Values out of range don't make the load fail: the file is accepted and the single values are
    // corrected.
    ASSERT_EQ(m_files->LoadSettingsFile(Fixture("out_of_bounds.rlx").c_str()), S_OK);
    const tagKQRedDecodeSettings s = Settings();
    EXPECT_EQ(s.values.kelvin, 100000.f);
    EXPECT_EQ(s.values.exposure, -7.f);
    // A NaN compares false with both ends of a range, so a plain minimum and maximum test would
    // let it through; it needs a rule of its own.
    EXPECT_EQ(s.values.saturation, 1.f); // not a number: the previous value

    // The same rule for the choices an RMD file gives as they are.
    tagKQRedSettingValues values = harlen::red::DefaultSettingValues();
    // Choices are not all corrected the same way: 99 and -4 both end at 0, not at the nearest end
    // of a range, while 333 and 6 move to a neighbouring permitted value, 320 and 7.
    values.denoise = 99;
    values.olpfCompensation = -4;
    values.iso = 333;
    values.gammaCurve = 6;
    harlen::red::ClampToBounds(values, harlen::red::DefaultSettingValues());
    EXPECT_EQ(values.denoise, 0);
    EXPECT_EQ(values.olpfCompensation, 0);
    EXPECT_EQ(values.iso, 320);
    EXPECT_EQ(values.gammaCurve, 7);
}

TEST_F(RedSidecars, RlxWriterMatchesItsGoldenFile)
{
    ASSERT_EQ(m_files->LoadSettingsFile(Fixture("look.rlx").c_str()), S_OK);
    const std::filesystem::path written = Path("saved.rsx"); // any extension gets the RLX form
    ASSERT_EQ(m_files->SaveSettingsFile(Wide(written).c_str()), S_OK);
    std::ifstream a(written), b(std::filesystem::path(TOVALINE_TEST_DATA) / "red" / "saved.rlx");
    // Stream-buffer iterators keep white space and line ends, so the comparison covers the layout
    // of the file as well as its values.
    const std::string got((std::istreambuf_iterator<char>(a)), {});
    const std::string want((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(got, want);
    // What was written reads back.
    m_red->ResetDecodeSettings();
    // RSX has no writer, and neither has RMD below; both report that by returning false.
    ASSERT_EQ(harlen::red::RedRSX().WriteSidecar(Path("again.rlx").string(), nullptr, nullptr), false);
    const std::wstring back = Wide(Path("back.rlx"));
    // The saved file holds RLX text under an .rsx name. Loading picks the reader by extension, so
    // the text has to be copied to an .rlx name before it can be read back.
    std::filesystem::copy_file(written, Path("back.rlx"));
    ASSERT_EQ(m_files->LoadSettingsFile(back.c_str()), S_OK);
    // The settings were reset after saving, so this value can only have come from the file.
    EXPECT_EQ(Settings().values.kelvin, 4300.f);
    EXPECT_EQ(m_files->SaveSettingsFile(L"/nonexistent-folder/x.rlx"), E_ACCESSDENIED);
    EXPECT_FALSE(harlen::red::RedRMD().WriteSidecar(Path("x.rmd").string(), nullptr, nullptr));
}

// A link another user put under the sidecar's partial name or its own name is
// removed, never written through: its target keeps its bytes, and the sidecar is a
// file of its own.
TEST_F(RedSidecars, ASavedSidecarNeverWritesThroughALinkUnderItsPartialName)
{
    ASSERT_EQ(m_files->LoadSettingsFile(Fixture("look.rlx").c_str()), S_OK);
    const std::filesystem::path theirs = Path("theirs.txt");
    const std::filesystem::path others = Path("others.txt");
    std::ofstream(theirs) << "their own";
    std::ofstream(others) << "another's";
    // The two links have different targets, so a failure shows which of the names was written
    // through.
    std::filesystem::create_symlink(theirs, Path(tovaline_test::PartialName("linked.rlx")));
    std::filesystem::create_symlink(others, Path("linked.rlx"));
    ASSERT_EQ(m_files->SaveSettingsFile(Wide(Path("linked.rlx")).c_str()), S_OK);
    std::ifstream kept(theirs), kept2(others), a(Path("linked.rlx"));
    std::ifstream b(std::filesystem::path(TOVALINE_TEST_DATA) / "red" / "saved.rlx");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "their own");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept2)), {}), "another's");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(a)), {}), std::string((std::istreambuf_iterator<char>(b)), {}));
    // symlink_status looks at the link itself. The content check above follows links and would
    // also pass if linked.rlx were still one.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("linked.rlx"))));
    // Not following links matters here too: a link left behind with its target gone would
    // otherwise count as absent.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(
        Path(tovaline_test::PartialName("linked.rlx")))));
}

} // namespace
