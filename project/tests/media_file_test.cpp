// Scanned files opening their parser with a clip's settings, the parser-dependent
// clip properties, and media files opened by path, all against the text-driven
// test parser, whose call log shows what was applied and in which order.
#include "scan_fixture.h"

#include <quaymark/library_settings.h>
#include <quaymark/media_file.h>
#include <quaymark/media_folder.h>
#include <quaymark/media_group.h>
#include <quaymark/property_set.h>
#include <quaymark/red_defaults.h>
#include <quaymark/source_info_reader.h>

#include <corbel/parser_interfaces.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Quaymark;
using quaymark_test::ScanRegistry;

// A set whose properties' origins the tests can read.
struct OriginSet : QZPropertySet {
    // A name that is not in the set answers OriginUnset, so a missing property shows up as a
    // failed comparison and end() is never dereferenced.
    QZProperty::Origin OriginOf(const std::wstring& name)
    {
        const auto it = GetMap().find(name);
        return it == GetMap().end() ? QZProperty::OriginUnset : it->second.GetOrigin();
    }
    const PropertyMap& Properties() { return GetMap(); }
};

// Each test writes small text clips whose key=value lines tell the test parser what to offer and
// when to fail. With log=1 the parser notes its operations in a file beside the clip, and the test
// compares those lines afterwards.
class MediaFileTest : public ScanRegistry {
protected:
    void SetUp() override
    {
        ScanRegistry::SetUp();
        m_folder = std::make_unique<CMediaFolder>(Wide(m_dir), nullptr);
    }

    // A scanned file of the test folder (its description is not read here).
    CQZMediaFile Scanned(const std::string& name) const
    {
        return CQZMediaFile(m_folder.get(), Wide(name), CSourceFileInfo());
    }

    // Returns a clip's log, one string per line in the order written; the log of clip_001.qfk is
    // clip_001.qfk.log. If there is no log the stream does not open, the loop never runs and the
    // result is empty, which then fails against the expected list.
    std::vector<std::string> Log(const std::string& name) const
    {
        std::vector<std::string> lines;
        std::ifstream in(Path(name + ".log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Media files get a bare pointer from this owner, so it must outlive them. As a fixture member
    // it does: the files are locals of the test bodies and are gone before the fixture is
    // destroyed.
    std::unique_ptr<CMediaFolder> m_folder;
};

// A null record makes the file read its header when the description is first asked for. The second
// call must return the same object, which shows that the result is kept. An unreadable file still
// yields a record, with the default width and frame count, not a null pointer.
TEST_F(MediaFileTest, TheDescriptionIsReadOnFirstUseAndDefaultWhenUnreadable)
{
    WriteFake("described.qfk", "width=100\nheight=50\nframes=5\n");
    const CQZMediaFile described(m_folder.get(), L"described.qfk", nullptr);
    const auto& info = described.GetSourceFileInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->m_nWidth, 100);
    EXPECT_EQ(described.GetSourceFileInfo().get(), info.get());

    const CSourceFileInfo defaults;
    const CQZMediaFile missing(m_folder.get(), L"missing.qfk", nullptr);
    ASSERT_TRUE(missing.GetSourceFileInfo());
    EXPECT_EQ(missing.GetSourceFileInfo()->m_nWidth, defaults.m_nWidth);
    EXPECT_EQ(missing.GetSourceFileInfo()->m_nFrameCount, defaults.m_nFrameCount);

    const CQZMediaFile alone(nullptr, L"alone.qfk", nullptr);
    EXPECT_EQ(alone.GetFullPath(), L"alone.qfk");
    EXPECT_EQ(described.GetFullPath(), Wide(m_dir) + L"/described.qfk");
}

// The rows fit an integer division by the divisor followed, when fold is set, by the remainder by
// 21. So 43 gives 1 (43 - 42), 20 stays 20, and 50 with divisor 2 gives 25 and then 4. Without
// fold, 9 with divisor 2 gives 4. The rows that keep frames have divisor 1, so they show the
// folding alone.
TEST_F(MediaFileTest, TheKeyNumberOffsetIsRescaledAndFolded)
{
    const struct {
        std::uint32_t offset;
        bool keepFrames;
        std::uint32_t divisor;
        bool fold;
        std::uint32_t expected;
    } cases[] = {{43, true, 1, true, 1},  {21, true, 1, true, 0},  {20, true, 1, true, 20},
                 {9, false, 2, false, 4}, {45, false, 1, true, 3}, {50, false, 2, true, 4}};
    for (const auto& c : cases) {
        CSourceFileInfo info;
        info.m_EdgeCode.offset = c.offset;
        CQZMediaFile file(nullptr, L"k.qfk", &info);
        file.SetEdgeCodeFilmType(static_cast<EDGECODE_FILM_TYPE>(3), c.keepFrames, c.divisor, c.fold);
        EXPECT_EQ(file.GetSourceFileInfo()->m_EdgeCode.offset, c.expected) << c.offset;
        EXPECT_EQ(file.GetSourceFileInfo()->m_EdgeCode.filmType, 3);
    }
}

// The order of the log lines is part of the check: the parser is opened, given its LUT, prefetch
// and colour choices, reset, given the look, and made to load the settings files. The decode
// values are written after all of these and before the frame is read.
TEST_F(MediaFileTest, OpenSourceParserAppliesTheClipSettingsInOrder)
{
    // The decode line lists ISO, chroma, debayer, OLPF and resolution. The clip reports
    // 400,2,3,1,4 and the properties ask for ISO 1600, so the values written to the parser are
    // 1600,2,3,1,4.
    WriteFake("clip_001.qfk", "log=1\nlutinfo=1\nprefetch=1\ncolour=1\nred=a|b|c|d\ndecode=400,2,3,1,4\n"
                              "settingsext=rmd\n");
    // Side files are looked for without the clip's _001 suffix: clip.rmd first, then clip.rsx.
    // Only the second exists, so the log shows one missing and one loaded before the file named in
    // the properties.
    WriteFake("clip.rsx", "");
    WriteFake("look.cfg", "");
    QZPropertySet properties;
    ASSERT_TRUE(properties.SetPropertyValue(QZPropertyDictionary::wsParserSettingsFile, Wide(Path("look.cfg")), true));
    ASSERT_TRUE(properties.SetPropertyValue(QZPropertyDictionary::wsISO, 1600, true));
    // The test parser only notes that a LUT came; it never calls it.
    char lutStandIn = 0;
    ILUT* lut = reinterpret_cast<ILUT*>(&lutStandIn);
    const bool prefetch = true;
    SetREDForceMinimumColorVersion(true);

    IKQMediaFileParser* parser = nullptr;
    IKQImageStreamParser* stream = nullptr;
    const HRESULT opened = Scanned("clip_001.qfk").OpenSourceParser(&parser, &stream, properties, &lut, &prefetch);
    // The switch is global, not tied to this file or parser. It is set back before the next
    // ASSERT, because a fatal assertion returns at once and would leave it on for later tests in
    // the same process.
    SetREDForceMinimumColorVersion(false);
    ASSERT_EQ(opened, S_OK);
    ASSERT_NE(parser, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(CQZMediaFile::ReadImage(stream, 7, nullptr), S_OK);
    stream->Release();
    parser->Release();

    const std::vector<std::string> expected = {
        "open " + std::to_string(0x30000001), "lut", "prefetch 1", "colour 0", "reset decode", "apply look",
        "science 1 mode 0", "load clip.rmd missing", "load clip.rsx ok", "load look.cfg ok",
        // ISO comes from the clip's properties, the rest stays as the parser gave it.
        "decode iso=1600 chroma=2 debayer=3 olpf=1 resolution=4 written=1", "read 7"};
    EXPECT_EQ(Log("clip_001.qfk"), expected);
}

// ReadFrame opens, reads one frame and lets go in a single call. A null prefetch pointer still
// reaches a parser that offers prefetch, as "prefetch 0". An error while reading comes back as the
// result of ReadFrame.
TEST_F(MediaFileTest, ReadFrameOpensReadsAndReleasesWithoutOptionalFaces)
{
    WriteFake("plain.qfk", "log=1\nprefetch=1\n");
    QZPropertySet none;
    const CQZMediaFile file = Scanned("plain.qfk");
    EXPECT_EQ(file.ReadFrame(2, none, nullptr, nullptr, nullptr), S_OK);
    WriteFake("broken.qfk", "log=1\nreadfails=1\n");
    EXPECT_EQ(Scanned("broken.qfk").ReadFrame(0, none, nullptr, nullptr, nullptr), E_FAIL);
    const std::vector<std::string> expected = {"open " + std::to_string(0x30000001), "prefetch 0", "read 2"};
    EXPECT_EQ(Log("plain.qfk"), expected);
}

// Both output pointers are required, and after a failed open both are null, so the caller has
// nothing to release. The failure codes stay distinct: E_FAIL for the missing file, 0x80070020 for
// the refused open, and ReadFrame reports the same ones.
TEST_F(MediaFileTest, OpenSourceParserHandsOutNothingOnFailure)
{
    WriteFake("two.qfk", "imagestreams=2\n");
    WriteFake("fails.qfk", "openfails=1\n");
    QZPropertySet none;
    IKQMediaFileParser* parser = nullptr;
    IKQImageStreamParser* stream = nullptr;
    const CQZMediaFile two = Scanned("two.qfk");
    EXPECT_EQ(two.OpenSourceParser(nullptr, &stream, none, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(two.OpenSourceParser(&parser, nullptr, none, nullptr, nullptr), E_POINTER);
    const struct {
        const char* name;
        HRESULT expected;
    } cases[] = {{"missing.qfk", E_FAIL}, {"fails.qfk", static_cast<HRESULT>(0x80070020)}};
    for (const auto& c : cases) {
        const CQZMediaFile file = Scanned(c.name);
        EXPECT_EQ(file.OpenSourceParser(&parser, &stream, none, nullptr, nullptr), c.expected) << c.name;
        EXPECT_EQ(parser, nullptr) << c.name;
        EXPECT_EQ(stream, nullptr) << c.name;
        EXPECT_EQ(file.ReadFrame(0, none, nullptr, nullptr, nullptr), c.expected) << c.name;
    }
    EXPECT_EQ(CQZMediaFile::ReadImage(nullptr, 0, nullptr), E_POINTER);

    // A parser that offers several picture streams (a layered OpenEXR file) is read through its first.
    ASSERT_EQ(two.OpenSourceParser(&parser, &stream, none, nullptr, nullptr), S_OK);
    ASSERT_NE(parser, nullptr);
    ASSERT_NE(stream, nullptr);
    stream->Release();
    parser->Release();
}

// An empty extension list turns into the wildcard "*", and a parser that names no settings file
// still gives the property, with an empty path. The path may be edited, the extension list is
// read-only. When the parser cannot be opened the set stays empty.
TEST_F(MediaFileTest, FillParserPropertiesAddsSettingsFileProperties)
{
    const struct {
        const char* name;
        const char* lines;
        const wchar_t* settingsFile;
        const wchar_t* extensions;
    } cases[] = {{"none.qfk", "settingsext=\n", L"", L"*"},
                 {"named.qfk", "settingsext=cfg;look\nsettingsname=/looks/a.cfg\n", L"/looks/a.cfg", L"cfg;look"}};
    for (const auto& c : cases) {
        WriteFake(c.name, c.lines);
        QZPropertySet properties;
        // Only an R3D clip with readable decode values answers true.
        EXPECT_FALSE(Scanned(c.name).FillParserProperties(properties)) << c.name;
        std::wstring text;
        ASSERT_TRUE(properties.GetPropertyValueAs(QZPropertyDictionary::wsParserSettingsFile, text)) << c.name;
        EXPECT_EQ(text, c.settingsFile);
        ASSERT_TRUE(properties.GetPropertyValueAs(QZPropertyDictionary::wsParserSettingsFileExtension, text));
        EXPECT_EQ(text, c.extensions);
        QZProperty::Permission permission{};
        ASSERT_TRUE(properties.GetPropertyPermission(QZPropertyDictionary::wsParserSettingsFile, permission));
        EXPECT_EQ(permission, QZProperty::PermissionReadWrite);
        ASSERT_TRUE(properties.GetPropertyPermission(QZPropertyDictionary::wsParserSettingsFileExtension, permission));
        EXPECT_EQ(permission, QZProperty::PermissionReadOnly);
        EXPECT_FALSE(properties.GetPropertyValueAs(QZPropertyDictionary::wsISO, text));
    }
    QZPropertySet untouched;
    EXPECT_FALSE(Scanned("missing.qfk").FillParserProperties(untouched));
    EXPECT_TRUE(untouched.IsEmpty());
}

// Both clips report decode 800,1,2,3,9. The first four values become properties unchanged, but the
// resolution property takes the library default, while the last log line shows the parser itself
// still at 9. The origin is the side file where one lies beside the clip, otherwise the clip.
TEST_F(MediaFileTest, FillParserPropertiesTakesRedValuesWithTheirOrigin)
{
    unsigned int resolution = 0;
    RedGetDefaultResolution(resolution);
    const struct {
        const char* name;
        bool sideFile;
        QZProperty::Origin origin;
    } cases[] = {{"side_001.qfk", true, QZProperty::OriginSideFile}, {"own_001.qfk", false, QZProperty::OriginClip}};
    for (const auto& c : cases) {
        WriteFake(c.name, "log=1\nred=a|b|c|d\ndecode=800,1,2,3,9\nsettingsext=rmd\n");
        // The first four characters of side_001.qfk give side.rmd, the name the clip looks for.
        // Another row with a side file needs a four-letter stem as well.
        if (c.sideFile)
            WriteFake(std::string(c.name).substr(0, 4) + ".rmd", "");
        OriginSet properties;
        EXPECT_TRUE(Scanned(c.name).FillParserProperties(properties)) << c.name;
        const struct {
            const std::wstring& property;
            int value;
        } values[] = {{QZPropertyDictionary::wsISO, 800},
                      {QZPropertyDictionary::wsChroma, 1},
                      {QZPropertyDictionary::wsDebayer, 2},
                      {QZPropertyDictionary::wsOLPF, 3},
                      {QZPropertyDictionary::wsRedResolution, static_cast<int>(resolution)}};
        for (const auto& v : values) {
            int value = -1;
            ASSERT_TRUE(properties.GetPropertyValueAs(v.property, value)) << c.name;
            EXPECT_EQ(value, v.value) << c.name;
            QZProperty::Permission permission{};
            properties.GetPropertyPermission(v.property, permission);
            EXPECT_EQ(permission, QZProperty::PermissionReadWrite);
            EXPECT_EQ(properties.OriginOf(v.property), c.origin) << c.name;
        }
        const std::vector<std::string> log = Log(c.name);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "decode iso=800 chroma=1 debayer=2 olpf=3 resolution=9 written=1");
    }
    // A clip takes the values of its first file when it is finalised.
    CMediaGroup clip(nullptr, Wide(Path("side_001.qfk")), CSourceFileInfo(), GroupCriteria());
    // MediaFilePtr takes ownership of the new file. Finalize fills the clip's properties from its
    // first file, so the file has to be appended before it.
    clip.AppendFile(MediaFilePtr(new CQZMediaFile(m_folder.get(), L"side_001.qfk", CSourceFileInfo())));
    clip.Finalize();
    int iso = 0;
    ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsISO, iso));
    EXPECT_EQ(iso, 800);
    std::wstring extensions;
    ASSERT_TRUE(clip.GetPropertyValueAs(QZPropertyDictionary::wsParserSettingsFileExtension, extensions));
    EXPECT_EQ(extensions, L"rmd");
}

// The scan's reader notes in the record when a clip has no settings at all, as for plain.qfk. Each
// clip is filled twice, from the scanned record and from a blank one that opens the parser again.
// The answer and the whole property map must agree, so the noted flag never changes what a clip
// offers.
TEST_F(MediaFileTest, AFileReadByTheScanTakesTheParserValuesOfAFileThatOpensItsParserAgain)
{
    const struct {
        const char* name;
        const char* lines;
        bool noSettings;
    } cases[] = {{"plain.qfk", "width=64\nheight=36\nframes=1\n", true},
                 {"settings.qfk", "frames=1\nsettingsext=cfg\nsettingsname=/looks/a.cfg\n", false},
                 {"red_001.qfk", "frames=1\nred=a|b|c|d\ndecode=800,1,2,3,9\nsettingsext=rmd\n", false},
                 {"redonly.qfk", "frames=1\nred=a|b|c|d\ndecode=400,1,2,3,9\n", false}};
    for (const auto& c : cases) {
        WriteFake(c.name, c.lines);
        auto info = boost::make_shared<CSourceFileInfo>();
        ASSERT_EQ(ReadListedFileInfo(Wide(Path(c.name)).c_str(), *info), S_OK) << c.name;
        EXPECT_EQ(info->m_bReaderHasNoClipSettings, c.noSettings) << c.name;
        OriginSet read, reopened;
        const bool readAnswer = CQZMediaFile(m_folder.get(), Wide(c.name), info).FillParserProperties(read);
        // A record from elsewhere (a project file) opens the parser as it always did.
        const bool reopenedAnswer = Scanned(c.name).FillParserProperties(reopened);
        EXPECT_EQ(readAnswer, reopenedAnswer) << c.name;
        EXPECT_EQ(read.Properties(), reopened.Properties()) << c.name;
        EXPECT_EQ(read.IsEmpty(), c.noSettings) << c.name;
    }
}

// A second Open on an open file is refused and leaves the first in place: frame 4 still comes from
// out.qfk, whose log holds one open and one close. Close and ReadFrame answer false while nothing
// is open, both before the first Open and after Close.
TEST_F(MediaFileTest, MediaFileOpensReadsAndClosesOnce)
{
    WriteFake("out.qfk", "log=1\ncolour=1\n");
    WriteFake("other.qfk", "");
    CMediaFile file;
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.ReadFrame(0, nullptr));
    ASSERT_TRUE(file.Open(Wide(Path("out.qfk")).c_str(), 0x30000001));
    EXPECT_FALSE(file.Open(Wide(Path("other.qfk")).c_str(), 0x30000001));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.ReadFrame(4, nullptr));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.ReadFrame(4, nullptr));
    const std::vector<std::string> expected = {"open " + std::to_string(0x30000001), "colour 0", "read 4", "close"};
    EXPECT_EQ(Log("out.qfk"), expected);
}

TEST_F(MediaFileTest, MediaFileRefusesBadOpensAndReopensAfterOne)
{
    WriteFake("two.qfk", "imagestreams=2\n");
    WriteFake("good.qfk", "readfails=1\n");
    const struct {
        const char* name;
        unsigned int flags;
    } refused[] = {{"good.qfk", 3}, {"missing.qfk", 0x30000001}};
    CMediaFile file;
    for (const auto& r : refused) {
        EXPECT_FALSE(file.Open(Wide(Path(r.name)).c_str(), r.flags)) << r.name;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetPath(), Wide(Path(r.name)));
    }
    // The parser held from the failed open is released, not leaked, by the next one.
    ASSERT_TRUE(file.Open(Wide(Path("good.qfk")).c_str(), 0x30000001));
    EXPECT_FALSE(file.ReadFrame(0, nullptr));
    // Of several picture streams the first is the file's picture.
    file.Close();
    EXPECT_TRUE(file.Open(Wide(Path("two.qfk")).c_str(), 0x30000001));
    EXPECT_TRUE(file.IsOpen());
}

// The refresh resets the decode settings, applies the look and writes the clip's decode values, in
// that order. It runs for CMediaFile::Open and again when ReadSourceFileInfo opens the clip, so
// the expected log holds it twice with a close between.
TEST_F(MediaFileTest, OpeningRefreshesTheDecodeSettingsOfAnR3DParser)
{
    WriteFake("red.qfk", "log=1\nred=a|b|c|d\ndecode=800,1,2,3,0\n");
    CMediaFile file;
    ASSERT_TRUE(file.Open(Wide(Path("red.qfk")).c_str(), 0x30000001));
    file.Close();
    CSourceFileInfo info;
    ReadSourceFileInfo(Wide(Path("red.qfk")).c_str(), info);
    const std::vector<std::string> refresh = {"reset decode", "apply look",
                                              "decode iso=800 chroma=1 debayer=2 olpf=3 resolution=0 written=1"};
    std::vector<std::string> expected = {"open " + std::to_string(0x30000001)};
    expected.insert(expected.end(), refresh.begin(), refresh.end());
    expected.push_back("close");
    expected.push_back("open " + std::to_string(0x30000001));
    expected.insert(expected.end(), refresh.begin(), refresh.end());
    const std::vector<std::string> logged = Log("red.qfk");
    // The log may go on past the expected lines, so only its start is compared. The size check
    // must come first, or the end iterator could run past the log.
    ASSERT_GE(logged.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + static_cast<long>(expected.size())), expected);

    // A parser without the R3D face is left alone.
    WriteFake("plain.qfk", "log=1\n");
    ASSERT_TRUE(file.Open(Wide(Path("plain.qfk")).c_str(), 0x30000001));
    EXPECT_EQ(Log("plain.qfk"), std::vector<std::string>{"open " + std::to_string(0x30000001)});
}

} // namespace
