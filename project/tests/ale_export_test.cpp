// ALE export of transcode items, compared with a golden log byte for byte.
#include "transcode_item_fixture.h"

#include <quaymark/library.h>
#include <quaymark/library_settings.h>

#include <platform/text.h>
#include <tovaline_testing/partial_names.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Quaymark;
using namespace quaymark_test;
using P = QZPropertyDictionary;

namespace {

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cells of the log's first data row, split at its tabs.
std::vector<std::string> FirstRowCells(const std::string& text)
{
    const std::size_t data = text.find("Data\r\n");
    if (data == std::string::npos)
        return {};
    const std::string row = text.substr(data + 6, text.find("\r\n", data + 6) - data - 6);
    std::vector<std::string> cells;
    for (std::size_t start = 0;;) {
        const std::size_t tab = row.find('\t', start);
        cells.push_back(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return cells;
}

class AleExport : public TranscodeItemTest {
protected:
    void SetUp() override
    {
        TranscodeItemTest::SetUp();
        ale = folder / "log.ale";
    }

    std::list<boost::shared_ptr<QZTranscode>> TwoItems()
    {
        auto first = Loaded(TranscodeSection((folder / "missing-1.mxf").string()));
        std::string second = TranscodeSection((folder / "missing-2.mxf").string(),
                                              "<ParserSettingsFile>/looks/day\tone.rlx</ParserSettingsFile>");
        second = WithElement(second, "ClipName", "B002\tC004");
        second = WithElement(second, "UseFilmInfo", "false");
        second = WithElement(second, "UseMXFAudio", "false");
        second = WithElement(second, "TapeName", "TAPE\r\n02");
        second = WithElement(second, "EdgeTC", "");
        auto other = Loaded(second);
        return {first, other};
    }

    std::filesystem::path ale;
};

TEST_F(AleExport, TwoItemsGiveTheGoldenLog)
{
    ASSERT_TRUE(ExportALE(ale.wstring(), TwoItems()));
    const std::string golden = ReadBytes(std::filesystem::path(TOVALINE_TEST_DATA) / "two_items.ale");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadBytes(ale), golden);
}

// Links another user laid under the log's name and under the partial name it is
// written under are replaced: the file they name keeps its bytes, and the log is
// written whole into a file of the export's own making.
TEST_F(AleExport, LinksUnderTheLogsNamesAreReplacedNeverWrittenThrough)
{
    const std::filesystem::path sentinel = folder / "sentinel";
    std::ofstream(sentinel) << "the user's own";
    const std::filesystem::path partial =
        folder / tovaline_test::PartialName(ale.filename().string());
    std::filesystem::create_symlink(sentinel, ale);
    std::filesystem::create_symlink(sentinel, partial);
    ASSERT_TRUE(ExportALE(ale.wstring(), TwoItems()));
    EXPECT_EQ(std::filesystem::symlink_status(ale).type(), std::filesystem::file_type::regular);
    EXPECT_EQ(ReadBytes(ale), ReadBytes(std::filesystem::path(TOVALINE_TEST_DATA) / "two_items.ale"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(partial)));
    EXPECT_EQ(ReadBytes(sentinel), "the user's own");
}

// Names with backslashes, which POSIX names may hold, are written as the system
// gives them: the settings file's name after its folder, the clip and the tape.
TEST_F(AleExport, NamesWithBackslashesAreWrittenAsTheyAre)
{
    std::string section = TranscodeSection((folder / "Card\\A001" / "missing.mxf").string(),
                                           "<ParserSettingsFile>/looks/Card\\A001/\\day\\.rlx</ParserSettingsFile>");
    section = WithElement(section, "ClipName", "C:\\x");
    section = WithElement(section, "TapeName", "Card\\A001");
    ASSERT_TRUE(ExportALE(ale.wstring(), {Loaded(section)}));
    const std::string text = ReadBytes(ale);
    const std::vector<std::string> cells = FirstRowCells(text);
    ASSERT_EQ(cells.size(), 15u) << text;
    EXPECT_EQ(cells[0], "C:\\x") << text;
    EXPECT_NE(std::find(cells.begin(), cells.end(), "Card\\A001"), cells.end()) << text;
    EXPECT_NE(std::find(cells.begin(), cells.end(), "\\day\\.rlx"), cells.end()) << text;
}

TEST_F(AleExport, EveryRowHasFourteenTabsAndCrLfLineEnds)
{
    ASSERT_TRUE(ExportALE(ale.wstring(), TwoItems()));
    const std::string text = ReadBytes(ale);
    const std::size_t data = text.find("Data\r\n");
    ASSERT_NE(data, std::string::npos);
    std::string rows = text.substr(data + 6);
    int count = 0;
    for (std::size_t start = 0; start < rows.size(); ++count) {
        const std::size_t end = rows.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string row = rows.substr(start, end - start);
        EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 14) << row;
        EXPECT_EQ(row.find('\r'), std::string::npos);
        EXPECT_EQ(row.find('\n'), std::string::npos);
        start = end + 2;
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
}

TEST_F(AleExport, AOneFrameClipEndsOneFrameAfterItsStart)
{
    auto item = Loaded(TranscodeSection("/tmp/x.mxf"));
    group->GetSourceFileInfo().m_nFrameCount = 1;
    ASSERT_TRUE(ExportALE(ale.wstring(), {item}));
    EXPECT_NE(ReadBytes(ale).find("\t01:00:00:00\t01:00:00:01\t"), std::string::npos);
}

TEST_F(AleExport, TheCreationDateOfAnOutputIsDayFirst)
{
    const std::filesystem::path output = folder / "present.mxf";
    std::ofstream(output) << "x";
    ASSERT_TRUE(ExportALE(ale.wstring(), {Loaded(TranscodeSection(output.string()))}));
    EXPECT_TRUE(
        std::regex_search(ReadBytes(ale), std::regex("\t24\\.000\t\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\tV")));
}

TEST_F(AleExport, ItemsOfDifferentVideoFormatsOrNoneMakeNoFile)
{
    auto items = TwoItems();
    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->CreatePreset(L"other", preset));
    ASSERT_TRUE(preset->SetVideoFormat(8));
    ASSERT_TRUE(items.back()->SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false));
    EXPECT_FALSE(ExportALE(ale.wstring(), items));
    EXPECT_FALSE(ExportALE(ale.wstring(), {}));
    EXPECT_FALSE(std::filesystem::exists(ale));
    EXPECT_FALSE(ExportALE((folder / "no-such-folder" / "log.ale").wstring(), TwoItems()));
}

// A failed export says why: in its own words for clips that make no log, in the system's for a
// log that cannot be written.
TEST_F(AleExport, AFailedExportSaysWhy)
{
    auto mixed = TwoItems();
    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->CreatePreset(L"other", preset));
    ASSERT_TRUE(preset->SetVideoFormat(8));
    ASSERT_TRUE(mixed.back()->SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false));
    std::filesystem::create_directory(folder / "taken.ale");
    const struct {
        const char* name;
        std::filesystem::path target;
        std::list<boost::shared_ptr<QZTranscode>> items;
        const wchar_t* why;
    } cases[] = {
        {"no clips", ale, {}, L"there are no clips to log"},
        {"two video formats", ale, mixed, L"more than one video format"},
        {"a missing folder", folder / "no-such-folder" / "log.ale", TwoItems(), L"No such file or directory"},
        {"a folder under the name", folder / "taken.ale", TwoItems(), L"Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring why;
        EXPECT_FALSE(ExportALE(c.target.wstring(), c.items, &why));
        EXPECT_NE(why.find(c.why), std::wstring::npos) << std::string(why.begin(), why.end());
    }
    EXPECT_FALSE(std::filesystem::exists(ale));
}

// An item that does what another user does, once, while the export writes its row: the log's
// partial file is made and open by then, its commit still to come.
class ItemActingMidExport : public CTranscodeItem {
public:
    ItemActingMidExport(CMediaGroup* group, std::function<void()> act) : CTranscodeItem(group), m_act(std::move(act)) {}
    std::wstring GetGroupName() const override
    {
        if (m_act)
            std::exchange(m_act, nullptr)();
        return CTranscodeItem::GetGroupName();
    }

private:
    mutable std::function<void()> m_act;
};

// What another user does to the log's names while it is written: a file laid under the partial
// name (the export's own moved aside) or the partial file taken away fails the export in words
// that say so, and the laid file keeps its bytes and mode and never takes the log's name; a file
// laid under the log's own name is replaced, never written or given a mode. An earlier log stays
// whole when the export fails.
TEST_F(AleExport, AnotherFileUnderTheLogsNamesMidExportIsNeverWrittenOrGivenItsName)
{
    const std::filesystem::path partial = folder / tovaline_test::PartialName(ale.filename().string());
    const std::filesystem::path aside = folder / "aside";
    const std::string golden = ReadBytes(std::filesystem::path(TOVALINE_TEST_DATA) / "two_items.ale");
    ASSERT_FALSE(golden.empty());
    const wchar_t* const lost = L"its partial file was taken away or replaced by a file this export did not make";
    enum class Act { LayUnderThePartialName, TakeThePartialFileAway, LayUnderTheLogsName };
    const struct {
        const char* name;
        Act act;
        bool earlier; // a log of an earlier export is under the name
        bool exported;
    } cases[] = {
        {"a file under the partial name", Act::LayUnderThePartialName, false, false},
        {"a file under the partial name over an earlier log", Act::LayUnderThePartialName, true, false},
        {"the partial file taken away", Act::TakeThePartialFileAway, false, false},
        {"the partial file taken away over an earlier log", Act::TakeThePartialFileAway, true, false},
        {"a file under the log's name", Act::LayUnderTheLogsName, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ale);
        std::filesystem::remove(aside);
        if (c.earlier)
            std::ofstream(ale) << "previous";
        int laid = -1;
        const auto act = [&] {
            ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(partial)));
            if (c.act == Act::TakeThePartialFileAway) {
                ASSERT_EQ(::unlink(partial.c_str()), 0);
                return;
            }
            if (c.act == Act::LayUnderThePartialName) {
                ASSERT_EQ(::rename(partial.c_str(), aside.c_str()), 0);
            }
            const std::filesystem::path under = c.act == Act::LayUnderThePartialName ? partial : ale;
            // The other user keeps a descriptor of the file laid there.
            laid = ::open(under.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            ASSERT_GE(laid, 0) << std::strerror(errno);
            ASSERT_EQ(::fchmod(laid, 0640), 0);
            ASSERT_EQ(::write(laid, "laid", 4), 4);
        };
        std::list<boost::shared_ptr<QZTranscode>> items = TwoItems();
        boost::shared_ptr<QZDomDocument> document;
        const boost::shared_ptr<QZDomElement> root =
            RootOf(TranscodeSection((folder / "missing-1.mxf").string()), document);
        ASSERT_TRUE(root);
        auto acting = boost::make_shared<ItemActingMidExport>(group.get(), act);
        std::wstring error;
        ASSERT_TRUE(acting->Load(root->FirstChildElement(L"Transcode", error), false, error)) << Narrow(error);
        items.front() = acting;
        std::wstring why;
        const bool exported = ExportALE(ale.wstring(), items, &why);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(exported, c.exported) << Narrow(why);
        if (c.exported) {
            EXPECT_EQ(ReadBytes(ale), golden);
        } else {
            EXPECT_EQ(why, lost) << Narrow(why);
            if (c.earlier) {
                EXPECT_EQ(ReadBytes(ale), "previous");
            } else {
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(ale)));
            }
        }
        if (c.act == Act::TakeThePartialFileAway)
            continue;
        // The laid file is as its maker left it, and no name of the log's is it.
        ASSERT_GE(laid, 0);
        struct stat held {};
        ASSERT_EQ(::fstat(laid, &held), 0);
        EXPECT_EQ(held.st_mode & 07777, 0640u);
        EXPECT_EQ(held.st_size, 4);
        char bytes[8] = {};
        EXPECT_EQ(::pread(laid, bytes, sizeof bytes, 0), 4);
        EXPECT_EQ(std::string(bytes, 4), "laid");
        struct stat named {};
        if (::lstat(ale.c_str(), &named) == 0) {
            EXPECT_FALSE(named.st_dev == held.st_dev && named.st_ino == held.st_ino);
        }
        ::close(laid);
        std::filesystem::remove(partial);
    }
}

TEST_F(AleExport, AFailedExportKeepsThePreviousLog)
{
    std::ofstream(ale) << "previous";
    auto items = TwoItems();
    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->CreatePreset(L"other", preset));
    ASSERT_TRUE(preset->SetVideoFormat(8));
    items.front()->SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false);
    EXPECT_FALSE(ExportALE(ale.wstring(), items));
    EXPECT_EQ(ReadBytes(ale), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

} // namespace

namespace {

// A row's start typed at the clip's 24p preset and its preset then changed to
// another rate: the record the run reads, the end the row shows and the ALE's
// Start and End all count the start as its text reads at the new rate, drop
// frame or not, across midnight too. The clip has 24 frames.
TEST_F(AleExport, AStartHeldAtAnEarlierPresetsRateIsCountedAtTheRowsPreset)
{
    struct Case {
        const wchar_t* preset;
        const char* start;
        bool dropFrame;
        const char* lastFrame; // the row's TC End
        const char* aleEnd;    // exclusive
    };
    const Case cases[] = {
        {L"720 23.976p (8 bits)", "02:00:00:00", false, "02:00:00:23", "02:00:01:00"},
        {L"720 24p (8 bits)", "02:00:00:00", false, "02:00:00:23", "02:00:01:00"},
        {L"720 25p (8 bits)", "01:30:00:00", false, "01:30:00:23", "01:30:00:24"},
        {L"720 29.97p (8 bits)", "10:00:00:00", false, "10:00:00:23", "10:00:00:24"},
        // Frames 00 and 01 of a minute that is no tenth are not counted.
        {L"720 29.97p (8 bits)", "01:00:59:20", true, "01:01:00:15", "01:01:00:16"},
        {L"720 30p (8 bits)", "00:10:00:00", false, "00:10:00:23", "00:10:00:24"},
        {L"720 50p (8 bits)", "00:10:00:00", false, "00:10:00:23", "00:10:00:24"},
        {L"720 59.94p (8 bits)", "00:10:00:00", false, "00:10:00:23", "00:10:00:24"},
        {L"720 60p (8 bits)", "00:10:00:00", false, "00:10:00:23", "00:10:00:24"},
        // Across midnight.
        {L"720 24p (8 bits)", "23:59:59:20", false, "00:00:00:19", "00:00:00:20"},
        {L"720 25p (8 bits)", "23:59:59:20", false, "00:00:00:18", "00:00:00:19"},
    };
    boost::shared_ptr<QZOutputPreset> clipPreset;
    ASSERT_TRUE(manager->FindPreset(L"720 24p (8 bits)", clipPreset) && clipPreset);
    for (const Case& c : cases) {
        const std::string row = Narrow(c.preset) + " " + c.start + (c.dropFrame ? " drop" : "");
        SCOPED_TRACE(row);
        auto item = Loaded(
            WithElement(TranscodeSection((folder / "x.mxf").string()), "DropFrame", c.dropFrame ? "true" : "false"));
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->SetPropertyValue(P::wsOutputPreset, QZVariant(clipPreset), false));
        const std::wstring text = platform::FromUtf8(c.start);
        tagKQTIME held{};
        ASSERT_TRUE(GetKQTimeFromString(held, clipPreset, text));
        ASSERT_TRUE(item->SetPropertyValue(P::wsTCStart, QZVariant(held), false));
        boost::shared_ptr<QZOutputPreset> preset;
        ASSERT_TRUE(manager->FindPreset(c.preset, preset) && preset);
        ASSERT_TRUE(item->SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false));

        std::wstring shown;
        item->GetPropertyValueAs(P::wsTCStart, shown);
        ASSERT_EQ(shown, text);
        tagKQTIME expected{};
        ASSERT_TRUE(GetKQTimeFromString(expected, preset, text, c.dropFrame));
        const tagKQTIME& recorded = item->GetTranscodeInfo()->startTC;
        EXPECT_DOUBLE_EQ(recorded.seconds, expected.seconds);
        EXPECT_EQ(recorded.format, expected.format);
        std::wstring end;
        ASSERT_EQ(item->GetEndTimecode(end), 2);
        std::string last = Narrow(end);
        std::replace(last.begin(), last.end(), ';', ':');
        EXPECT_EQ(last, c.lastFrame);

        ASSERT_TRUE(ExportALE(ale.wstring(), {item}));
        std::string log = ReadBytes(ale);
        std::replace(log.begin(), log.end(), ';', ':');
        EXPECT_NE(log.find(std::string("\t") + c.start + "\t" + c.aleEnd + "\t"), std::string::npos) << log;
    }
}

// A start typed in drop frame on a clip of its own without drop frame is
// written in drop frame, as the output's timecode counts it.
TEST_F(AleExport, ATypedDropFrameStartIsWrittenInDropFrame)
{
    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->FindPreset(L"720 29.97p (8 bits)", preset) && preset);
    auto item = Loaded(TranscodeSection((folder / "x.mxf").string()));
    ASSERT_TRUE(item && !item->Info().dropFrame);
    ASSERT_TRUE(item->SetOutputPreset(preset));
    tagKQTIME start{};
    ASSERT_TRUE(GetTimecodeInDomain(start, preset, L"02:01:00;02"));
    ASSERT_TRUE(item->SetPropertyValue(P::wsTCStart, QZVariant(start), false));
    ASSERT_TRUE(ExportALE(ale.wstring(), {item}));
    const std::string log = ReadBytes(ale);
    // 24 frames: 02 to 25 of the minute, the end exclusive.
    EXPECT_NE(log.find("\t02:01:00;02\t02:01:00;26\t"), std::string::npos) << log;
}

// A clip of two seconds of stereo sound at 48 kHz and no pictures, as a WAV
// file's; null when the clip does not take its stream switch.
boost::shared_ptr<CMediaGroup> SoundClip()
{
    Quaymark::CSourceFileInfo info;
    info.m_wsName = L"take";
    info.m_nFrameCount = 96000;
    info.m_nAudioChannels = 2;
    info.m_nRateNumerator = 48000;
    info.m_nRateDenominator = 1;
    boost::shared_ptr<CMediaGroup> sound(new CMediaGroup(nullptr, L"/media/take.wav", info, Quaymark::GroupCriteria()));
    // A sound file is a stream: the clip counts the frames of its record.
    sound->SetPropertyPermission(P::wsIsSrcStream, QZProperty::PermissionReadWrite);
    if (!sound->SetPropertyValue(P::wsIsSrcStream, QZVariant(true), false))
        sound.reset();
    return sound;
}

// A sound clip's row ends in the ALE its length in the preset's frames after its
// start, not its sample count.
TEST_F(AleExport, ASoundClipEndsItsLengthInThePresetsFramesAfterItsStart)
{
    group = SoundClip();
    ASSERT_TRUE(group);
    auto item = Loaded(TranscodeSection((folder / "take.mxf").string()));
    ASSERT_TRUE(item);
    for (const auto& [preset, end] : {std::pair{L"1080 24p (10 bits)", "\t01:00:00:00\t01:00:02:00\t"},
                                      std::pair{L"720 50p (8 bits)", "\t01:00:00:00\t01:00:02:00\t"},
                                      std::pair{L"720 29.97p (8 bits)", "\t01:00:00:00\t01:00:02:00\t"}}) {
        SCOPED_TRACE(Narrow(preset));
        boost::shared_ptr<QZOutputPreset> found;
        ASSERT_TRUE(manager->FindPreset(preset, found) && found);
        ASSERT_TRUE(item->SetPropertyValue(P::wsOutputPreset, QZVariant(found), false));
        ASSERT_TRUE(ExportALE(ale.wstring(), {item}));
        EXPECT_NE(ReadBytes(ale).find(end), std::string::npos) << ReadBytes(ale);
    }
}

// The Format and Tracks of a row are those of the files its run writes: a clip
// without pictures writes its sound alone, so its row names no video format and
// no picture track, at every preset; a clip with pictures names both.
TEST_F(AleExport, ARowsFormatAndTracksAreThoseOfTheFilesItsRunWrites)
{
    const boost::shared_ptr<CMediaGroup> pictures = group;
    const boost::shared_ptr<CMediaGroup> sound = SoundClip();
    ASSERT_TRUE(sound);
    std::string soundSection = WithElement(TranscodeSection((folder / "take.mxf").string()), "Width", "0");
    soundSection = WithElement(soundSection, "Height", "0");
    const struct {
        bool soundOnly;
        const wchar_t* preset;
        const char* mxfAudio;
        const char* format;
        const char* tracks;
    } cases[] = {
        {true, L"1080 24p (10 bits)", "true", "", "A1A2"},
        {true, L"720 50p (8 bits)", "true", "", "A1A2"},
        {true, L"720 29.97p (8 bits)", "true", "", "A1A2"},
        {true, L"1080 24p (10 bits)", "false", "", ""},
        {false, L"1080 24p (10 bits)", "true", "HD 1080p/24 10 bits", "VA1A2"},
        {false, L"720 50p (8 bits)", "true", "HD 720p/50", "VA1A2"},
        {false, L"1080 24p (10 bits)", "false", "HD 1080p/24 10 bits", "V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.preset) + (c.soundOnly ? " sound only" : " pictures") + " MXF audio " + c.mxfAudio);
        group = c.soundOnly ? sound : pictures;
        const std::string section =
            WithElement(c.soundOnly ? soundSection : TranscodeSection((folder / "A001C003.mxf").string()),
                        "UseMXFAudio", c.mxfAudio);
        auto item = Loaded(section);
        ASSERT_TRUE(item);
        boost::shared_ptr<QZOutputPreset> found;
        ASSERT_TRUE(manager->FindPreset(c.preset, found) && found);
        ASSERT_TRUE(item->SetPropertyValue(P::wsOutputPreset, QZVariant(found), false));
        ASSERT_TRUE(ExportALE(ale.wstring(), {item}));
        const std::string text = ReadBytes(ale);
        const std::vector<std::string> cells = FirstRowCells(text);
        ASSERT_EQ(cells.size(), 15u) << text;
        EXPECT_EQ(cells[2], c.format) << text;
        EXPECT_EQ(cells[5], c.tracks) << text;
    }
    group = pictures;
}

} // namespace
