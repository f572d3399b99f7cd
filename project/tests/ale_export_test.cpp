// ALE export of transcode items, compared with a golden log byte for byte.
#include "transcode_item_fixture.h"

#include <quaymark/library.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

using namespace Quaymark;
using namespace quaymark_test;
using P = QZPropertyDictionary;

namespace {

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
