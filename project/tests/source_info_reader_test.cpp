/*
 * Writes small source files into the test folder, reads them with ReadSourceFileInfo and checks
 * the record that comes back. DPX frames exercise a real picture format, while ".qfk" files are
 * lists of key=value lines that tell a test parser what to report, including failures. The parser
 * is found through the registry by file extension, and the last tests check when such a lookup may
 * be reused. Two settings outlive a single read, the RED tape name style and the registry path, so
 * the tests that change them also put them back.
 */
#include "scan_fixture.h"

#include <quaymark/library_settings.h>
#include <quaymark/source_info_reader.h>

#include <corbel/file_parsers.h>
#include <kestral/time_value.h>
#include <platform/module.h>

using namespace Quaymark;
using quaymark_test::ScanRegistry;

namespace {

class SourceInfoReader : public ScanRegistry {
protected:
    // Names are relative to the test's folder. The result is handed back unchecked, so that
    // failing reads can be tested the same way.
    HRESULT Read(const std::string& name, CSourceFileInfo& info) const
    {
        return ReadSourceFileInfo(Wide(Path(name)).c_str(), info);
    }
};

TEST_F(SourceInfoReader, ADpxFrameIsAFileStartWithItsFrameNumber)
{
    // The digits of the name give the start frame, 0042 being 42, and the rest without its
    // separator gives the clip name. The 4 is the picture width; the height comes out as 1.
    WriteDpx("reel_0042.dpx", 4);
    CSourceFileInfo info;
    ASSERT_EQ(Read("reel_0042.dpx", info), S_OK);
    EXPECT_EQ(info.m_wsName, L"reel");
    EXPECT_EQ(info.m_nStartFrame, 42u);
    // Only the file bit is tested, so other start kinds may be present as well.
    EXPECT_EQ(info.m_nStartKinds & FILE_SRC, static_cast<std::uint32_t>(FILE_SRC));
    EXPECT_EQ(info.m_nWidth, 4);
    EXPECT_EQ(info.m_nHeight, 1);
    EXPECT_EQ(info.m_nFrameCount, 1);
    EXPECT_EQ(info.m_nBitsPerComponent, 10);
    EXPECT_EQ(info.GetAudioChannelCount(), 0);
}

TEST_F(SourceInfoReader, StartKindsFollowWhatTheParserKnows)
{
    // The file kind is there in each case; a timecode adds tape and an edge code adds film. The
    // rate comes from tcrate when there is one, so 29.97 gives 30000/1001. A tcrate of 0 falls
    // back to the picture rate, here 25, whereas -1 comes out as the unset ratio -1/1.
    struct Case {
        const char* lines;
        std::uint32_t kinds;
        std::int32_t numerator;
        std::int32_t denominator;
    } cases[] = {
        {"tc=01:00:00:05\ntcrate=29.97\n", TAPE_SRC | FILE_SRC, 30000, 1001},
        {"edge=KD1234ABCDEF,100,3,0\nrate=24\n", FILM_SRC | FILE_SRC, 24, 1},
        {"edge=KD1234ABCDEF,100,3,0\nrate=25\ntc=01:00:00:00\ntcrate=0\n", TAPE_SRC | FILM_SRC | FILE_SRC, 25, 1},
        {"tc=01:00:00:00\ntcrate=-1\n", TAPE_SRC | FILE_SRC, -1, 1},
        {"rate=23.976\n", FILE_SRC, 24000, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case overwrites the same file, so a record remembered by path would fail the next
        // case.
        WriteFake("kinds.qfk", c.lines);
        CSourceFileInfo info;
        ASSERT_EQ(Read("kinds.qfk", info), S_OK);
        EXPECT_EQ(info.m_nStartKinds, c.kinds);
        EXPECT_EQ(info.m_nRateNumerator, c.numerator);
        EXPECT_EQ(info.m_nRateDenominator, c.denominator);
    }
}

TEST_F(SourceInfoReader, BitsPerChannelAreBitsOverComponentsAtLeastEight)
{
    // Columns are components, bits per pixel and expected bits per component. 64 over 4 is 16,
    // while 16 over 3 is 5 in whole numbers and is raised to 8.
    const int cases[][3] = {{4, 32, 8}, {4, 64, 16}, {3, 16, 8}, {1, 12, 12}};
    for (const auto& c : cases) {
        WriteFake("bits.qfk", "components=" + std::to_string(c[0]) + "\nbits=" + std::to_string(c[1]) + "\n");
        CSourceFileInfo info;
        ASSERT_EQ(Read("bits.qfk", info), S_OK);
        EXPECT_EQ(info.m_nBitsPerComponent, c[2]) << c[0] << " components of " << c[1];
    }
}

TEST_F(SourceInfoReader, AudioChannelsGiveOneMaskEachAndTheFormatIsKept)
{
    WriteFake("two.qfk", "audio=2\n");
    CSourceFileInfo info;
    ASSERT_EQ(Read("two.qfk", info), S_OK);
    std::int32_t map[12] = {};
    info.GetAudioChannelMap(map);
    // After the four leading values comes one mask bit per channel, 1 and 2 for two channels, and
    // the unused places stay 0.
    const std::int32_t expected[12] = {2, 0, 2, 0, 1, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(map, map + 12, expected));
    EXPECT_EQ(info.GetAudioStreamFormatSize(), 8);
    // nChannels of the kept WAVEFORMATEX copy.
    EXPECT_EQ(info.GetAudioStreamFormat()[2], 2);

    // A track of more than eight channels gives the clip its first eight, the
    // rest named.
    WriteFake("ten.qfk", "audio=10\n");
    CSourceFileInfo wide;
    ASSERT_EQ(Read("ten.qfk", wide), S_OK);
    EXPECT_EQ(wide.GetAudioChannelCount(), 8);
    // The kept format is cut to eight channels together with the map, so the two agree on how many
    // there are.
    EXPECT_EQ(wide.GetAudioStreamFormat()[2], 8);
    wide.GetAudioChannelMap(map);
    // Eight channels fill all the mask places, from 1 doubling up to 128.
    const std::int32_t clamped[12] = {8, 0, 8, 0, 1, 2, 4, 8, 16, 32, 64, 128};
    EXPECT_TRUE(std::equal(map, map + 12, clamped));
    EXPECT_EQ(wide.m_wsSoundLeftOut,
              L"channels 9 and 10 of sound track 1 are left out, as a clip's sound holds eight channels at most");
}

TEST_F(SourceInfoReader, RedTapeNameFollowsTheLibraryStyle)
{
    // The four names after "red=" stand in the order of the style values 0 to 3. They take
    // precedence over the "tape=" name, which none of the styles returns.
    WriteFake("A001_C002.qfk", "tc=10:00:00:00\ntcrate=24\ntape=parser\nred=first|second|third|fourth\n");
    const RED_TAPENAME_STYLE saved = GetREDTapenameStyle();
    const wchar_t* expected[] = {L"first", L"second", L"third", L"fourth"};
    for (int style = 0; style < 4; ++style) {
        // The style belongs to the library and not to the record, so it has to be set before the
        // read that should follow it.
        SetREDTapenameStyle(static_cast<RED_TAPENAME_STYLE>(style));
        CSourceFileInfo info;
        ASSERT_EQ(Read("A001_C002.qfk", info), S_OK);
        EXPECT_EQ(info.m_Timecode.m_wsTapeName, expected[style]);
        // The flag is compared with 1 because kHasTapeName is the lowest bit; it must be set along
        // with the name.
        EXPECT_EQ(info.m_Timecode.m_Flags & CSourceFileInfo::TimecodeInfo::kHasTapeName, 1);
    }
    SetREDTapenameStyle(saved);

    // Without RED names the parser's own tape name is used.
    WriteFake("plain.qfk", "tc=10:00:00:00\ntape=REEL9\n");
    CSourceFileInfo plain;
    ASSERT_EQ(Read("plain.qfk", plain), S_OK);
    EXPECT_EQ(plain.m_Timecode.m_wsTapeName, L"REEL9");
    EXPECT_EQ(plain.m_Timecode.m_nHours, 10);
}

TEST_F(SourceInfoReader, NamedMetadataGiveStreamEyeAndStartTime)
{
    WriteFake("left.qfk", "rate=24\nmetadata=stream_id=S7;layer_name=left;start_edge_timecode=01:00:00:12\n");
    CSourceFileInfo info;
    ASSERT_EQ(Read("left.qfk", info), S_OK);
    EXPECT_EQ(info.m_wsStreamId, L"S7");
    // The layer name "left" is reduced to its first letter.
    EXPECT_EQ(info.m_chEye, L'l');
    const CKQTime start(info.GetStartTime());
    EXPECT_FALSE(start.IsUndefined());

    WriteFake("none.qfk", "metadata=unknown=1\n");
    CSourceFileInfo none;
    ASSERT_EQ(Read("none.qfk", none), S_OK);
    EXPECT_TRUE(CKQTime(none.GetStartTime()).IsUndefined());
    EXPECT_TRUE(none.m_wsStreamId.empty());
    // A new record starts with the eye 'm', so the reader has overwritten it even though the
    // metadata named no layer.
    EXPECT_EQ(none.m_chEye, L'\0');
}

TEST_F(SourceInfoReader, ASoundFileCountsItsSampleFramesAtItsSampleRate)
{
    WriteFake("sound.qfk", "nopictures=1\naudio=2\nsamples=4800\n");
    CSourceFileInfo info;
    ASSERT_EQ(Read("sound.qfk", info), S_OK);
    // With sound alone a frame is one sample frame and the rate is the sample rate: 4800 at
    // 48000/1 is a tenth of a second.
    EXPECT_EQ(info.m_nFrameCount, 4800);
    EXPECT_EQ(info.m_nRateNumerator, 48000);
    EXPECT_EQ(info.m_nRateDenominator, 1);
    EXPECT_EQ(info.m_nAudioChannels, 2);
    EXPECT_EQ(info.m_nWidth, 0);
    EXPECT_EQ(info.m_nStartKinds, static_cast<std::uint32_t>(FILE_SRC));
    EXPECT_EQ(info.m_wsName, L"sound");

    // A sound whose length cannot be had, or that holds nothing, is no clip.
    WriteFake("nolength.qfk", "nopictures=1\naudio=2\n");
    // The parser's own failure is passed on here, unlike the zero length below, which the reader
    // answers with E_FAIL.
    EXPECT_EQ(Read("nolength.qfk", info), E_NOTIMPL);
    WriteFake("empty.qfk", "nopictures=1\naudio=2\nsamples=0\n");
    EXPECT_EQ(Read("empty.qfk", info), E_FAIL);
}

TEST_F(SourceInfoReader, BadSourcesFailWithTheirOwnResult)
{
    // Missing frames, components or pictures end in E_FAIL; "nopictures" fails here because there
    // is no sound to fall back on. Failures of the parser itself, on opening or while reading
    // metadata, come through with their code unchanged.
    struct Case {
        const char* lines;
        HRESULT result;
    } cases[] = {
        {"frames=0\n", E_FAIL},
        {"components=0\n", E_FAIL},
        {"components=-2\n", E_FAIL},
        {"nopictures=1\n", E_FAIL},
        {"openfails=1\n", static_cast<HRESULT>(0x80070020)},
        {"metadata=stream_id=x\nmetadatafails=1\n", E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        WriteFake("bad.qfk", c.lines);
        CSourceFileInfo info;
        EXPECT_EQ(Read("bad.qfk", info), c.result) << c.lines;
    }
    CSourceFileInfo missing;
    EXPECT_EQ(Read("missing.qfk", missing), E_FAIL);
}

TEST_F(SourceInfoReader, ParserClassesAreRememberedPerExtensionButFailuresAreNot)
{
    // None of the files looked up here by FindParserForFile is written first: the extension alone
    // decides, and its case does not matter.
    GUID upper{}, lower{};
    ASSERT_EQ(FindParserForFile(Wide(Path("A.DPX")).c_str(), &upper), S_OK);
    ASSERT_EQ(FindParserForFile(Wide(Path("b.dpx")).c_str(), &lower), S_OK);
    EXPECT_EQ(upper, lower);

    GUID none{};
    // Any negative HRESULT will do, as the exact code is not part of what is promised.
    EXPECT_LT(FindParserForFile(Wide(Path("x.zzq")).c_str(), &none), 0);
    EXPECT_LT(FindParserForFile(Wide(Path("y.zzq")).c_str(), &none), 0);
    EXPECT_LT(FindParserForFile(Wide(Path("noextension")).c_str(), &none), 0);
    // An existing file with an unregistered extension fails in the reader as well.
    WriteFake("unknown.zzq", "frames=1\n");
    CSourceFileInfo info;
    EXPECT_LT(Read("unknown.zzq", info), 0);
}

// What was remembered of one registry is not taken for another, nor kept once
// this process took a parser out of it.
TEST_F(SourceInfoReader, ParserClassesAreLookedUpAgainOnceTheRegistryChanged)
{
    // The scan tests' own parser, of ".qfk" files.
    const std::wstring fake = Wide(Path("a.qfk"));
    // Kept for the whole test, to check that later lookups find the same class again.
    GUID parser{};
    ASSERT_EQ(FindParserForFile(fake.c_str(), &parser), S_OK);
    GUID found{};
    // A second extension is looked up now, so that both have an answer to forget when the registry
    // changes.
    ASSERT_EQ(FindParserForFile(Wide(Path("b.dpx")).c_str(), &found), S_OK);

    // The suite's registry comes back however the case ends.
    struct Back {
        // A destructor does this because a failing ASSERT returns from the test at once, and later
        // tests need the suite's registry.
        ~Back() { platform::SetRegistryPath(Wide(s_folder / "registry.db")); }
    } back;
    // Another registry, which holds no parser.
    platform::SetRegistryPath(Wide(Path("empty.db")));
    EXPECT_LT(FindParserForFile(fake.c_str(), &found), 0);
    EXPECT_LT(FindParserForFile(Wide(Path("c.dpx")).c_str(), &found), 0);

    // A copy of the suite's registry, from which the parser is taken out.
    const std::filesystem::path changed = Path("changed.db");
    // Unregistering writes to the registry, so it is done on a copy and the suite's own stays
    // whole.
    ASSERT_TRUE(tovaline_test::CopyRegisteredDatabase(ScanModules(), changed));
    platform::SetRegistryPath(Wide(changed));
    // The lookup must succeed just before the parser is taken out; otherwise the failure
    // afterwards would prove nothing.
    ASSERT_EQ(FindParserForFile(fake.c_str(), &found), S_OK);
    EXPECT_EQ(found, parser);
    HMODULE module =
        LoadLibraryW(platform::FromUtf8(tovaline_test::ProgramFolder().string() + "/libQuaymarkScanTestParser.so").c_str());
    ASSERT_NE(module, nullptr);
    // The registry path stays the same over this call, so the remembered class has to go because
    // of the unregistering itself.
    EXPECT_EQ(KQUnregisterFileParser(parser, module), S_OK);
    FreeLibrary(module);
    EXPECT_LT(FindParserForFile(fake.c_str(), &found), 0) << "the parser taken out of the registry is still answered";

    platform::SetRegistryPath(Wide(s_folder / "registry.db"));
    // Back at the first registry the parser is found again, as only the copy was changed.
    ASSERT_EQ(FindParserForFile(fake.c_str(), &found), S_OK);
    EXPECT_EQ(found, parser);
}

} // namespace
