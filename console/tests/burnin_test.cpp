// Burn-ins through the console program, which runs without a display: the
// frames carry the text, the same as the GUI program's transcode of the same
// item, with the timecode of each frame; a burn-in that cannot be drawn fails
// the run and says why.
#include "console_fixture.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/task_manager.h>
#include <quaymark/transcode_item.h>

#include <tovaline_testing/gui_application.h>
#include <tovaline_testing/media_decode.h>

#include <tovalinelib/dom.h>

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <algorithm>

namespace console_test {
namespace {

namespace media = tovaline_test::media;

// The smallest output format: 720 24p, 8-bit uncompressed, so that the decoded
// frames are the written pixels themselves.
constexpr int k720p24 = 1;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kUncompressed = 1;
// The bottom rows, where the built-in timecode burn-in stands.
constexpr int kTextRows = 100;

class ConsoleBurnInTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        if (!media::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "FFmpeg is not installed";
        CopyPlugIns();
        const fs::path writer = m_root / "writer.db";
        ASSERT_TRUE(MakeBuildRegistry(writer));
        platform::SetRegistryPath(platform::FromUtf8(writer.string()));
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        m_presets = Quaymark::GetOutputPresetMgr();
        ASSERT_TRUE(m_presets && m_presets->Initialize());
        ASSERT_TRUE(Quaymark::GetBurnInMgr(m_burnIns) && m_burnIns);
        fs::create_directories(Work() / "out");
    }
    void TearDown() override
    {
        // The transcode's workers go with their fonts, as at the GUI program's end.
        Quaymark::CTaskMgr::ReleaseInstance();
        m_burnIns.reset();
        Quaymark::ReleaseBurnInMgr();
        if (m_presets)
            m_presets->Uninitialize();
        KQTermGenericObjects();
        ConsoleTest::TearDown();
    }

    // The batch file of a clip of two DPX frames starting at 01:00:00:00, with
    // the burn-in preset (none for the null GUID), into `output`.
    void WriteBatchFile(const fs::path& batch, const fs::path& output, const GUID& burnIn)
    {
        const std::list<std::wstring> files = WriteDpxFrames(Work() / "clip", 2, 0x01000000u);
        Quaymark::QZProject* project = Quaymark::QZProject::CreateInstance();
        ASSERT_NE(project, nullptr);
        Quaymark::QZFileGroupPtr clip;
        boost::shared_ptr<Quaymark::QZTranscode> item;
        boost::shared_ptr<Quaymark::QZOutputPreset> preset;
        std::wstring error;
        bool made = project->CreateGroup(Quaymark::tagVideoInfo{0, 0, 24, 1, 0, 0, 0}, files, clip) &&
                    clip->CreateTranscode(item);
        if (made && !m_presets->FindPreset(L"Burn-in 720", preset)) {
            made = m_presets->CreatePreset(L"Burn-in 720", preset) && preset;
            if (made) {
                preset->SetVideoFormat(k720p24);
                preset->SetBitDepth(8);
                preset->SetCompression(kUncompressed);
                preset->SetVideoFileType(Quaymark::kVideoFileTypeMxf);
                made = preset->GetVideoFormat() == k720p24 && preset->GetBitDepth() == 8 &&
                       preset->GetCompression() == kUncompressed;
            }
        }
        if (made) {
            item->SetPropertyValue(Quaymark::QZPropertyDictionary::wsOutputPreset, Quaymark::QZVariant(preset), true);
            item->SetOutputPath(platform::FromUtf8(output.string()));
            item->SetBurnInPreset(burnIn);
        }
        const bool saved = made && SaveBatchFile(*project, clip, item, batch, error);
        project->Release();
        ASSERT_TRUE(made);
        ASSERT_TRUE(saved) << platform::ToUtf8(error);
    }

    // The batch file run in this process through the project library, as the
    // GUI program runs it (fonts from this process's GUI application), into
    // `output` instead of the batch file's own.
    void RunAsTheGuiDoes(const fs::path& batch, const fs::path& output)
    {
        boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
        std::wstring error;
        int line = 0;
        int column = 0;
        ASSERT_TRUE(document->Load(platform::FromUtf8(batch.string()), error, line, column));
        Quaymark::QZProject* project = Quaymark::QZProject::CreateInstance();
        ASSERT_NE(project, nullptr);
        boost::shared_ptr<Quaymark::QZTranscode> item;
        int status = -1;
        if (project->LoadBatchTranscode(document->DocumentElement(), item, error) && item &&
            item->SetOutputPath(platform::FromUtf8(output.string())))
            status = item->Transcode(true, nullptr);
        item.reset();
        project->Release();
        ASSERT_EQ(status, Quaymark::TranscodeSucceeded) << platform::ToUtf8(error);
    }

    GUID BuiltInPreset(const std::wstring& name)
    {
        boost::shared_ptr<Quaymark::QZBurnInPreset> preset;
        EXPECT_TRUE(m_burnIns->FindPreset(name, preset) && preset);
        return preset ? preset->GetGUID() : GUID{};
    }

    boost::shared_ptr<Quaymark::QZOutputPresetMgr> m_presets;
    boost::shared_ptr<Quaymark::QZBurnInMgr> m_burnIns;
};

// Frame `frame` of the file as FFmpeg decodes it: rows of 4:2:2 pixels from the top.
std::string Frame(const fs::path& file, int frame)
{
    const std::string pick = "select=eq(n\\," + std::to_string(frame) + ")";
    std::string pixels =
        media::RunProgram("ffmpeg -nostdin -v error -i " + media::Quoted(file.string()) + " -vf " +
                          media::Quoted(pick) + " -frames:v 1 -f rawvideo -pix_fmt uyvy422 - " + "2>/dev/null");
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight * 2) << file << " frame " << frame;
    pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 2);
    return pixels;
}

std::string Picture(const std::string& frame)
{
    return frame.substr(0, static_cast<std::size_t>(kWidth) * (kHeight - kTextRows) * 2);
}

std::string TextRegion(const std::string& frame)
{
    return frame.substr(static_cast<std::size_t>(kWidth) * (kHeight - kTextRows) * 2);
}

TEST_F(ConsoleBurnInTest, ABurnInIsDrawnWithoutADisplayAsTheGuiDrawsIt)
{
    const fs::path plain = Work() / "out" / "plain.mxf";
    const fs::path burned = Work() / "out" / "burned.mxf";
    const fs::path gui = Work() / "gui.mxf";
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "plain.xml", plain, GUID{}));
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "burned.xml", burned, BuiltInPreset(L"Default - TimeCode")));

    // The program's environment names no platform and no display.
    for (const char* batch : {"plain.xml", "burned.xml"}) {
        const RunResult run = Run({(Work() / batch).string()});
        ASSERT_EQ(run.status, 0) << batch << "\n" << run.output << run.error;
    }
    ASSERT_NO_FATAL_FAILURE(RunAsTheGuiDoes(Work() / "burned.xml", gui));

    const std::string withoutText = Frame(plain, 0);
    const std::string first = Frame(burned, 0);
    const std::string second = Frame(burned, 1);
    // The text changes the bottom rows only.
    EXPECT_NE(TextRegion(first), TextRegion(withoutText));
    EXPECT_EQ(Picture(first), Picture(withoutText));
    // Each frame shows its own timecode, over the same picture.
    EXPECT_EQ(Frame(plain, 1), withoutText);
    EXPECT_NE(TextRegion(second), TextRegion(first));
    EXPECT_EQ(Picture(second), Picture(first));
    // Kept for review beside the test's other output: two frames, two timecodes.
    fs::create_directories("test_output");
    media::RunProgram("ffmpeg -nostdin -v error -y -i " + media::Quoted(burned.string()) +
                      " -frames:v 2 test_output/console_burn_in_%d.png");
    // The GUI's transcode of the same item gives the same frames.
    EXPECT_TRUE(Frame(gui, 0) == first) << "frame 0 differs from the GUI program's";
    EXPECT_TRUE(Frame(gui, 1) == second) << "frame 1 differs from the GUI program's";
}

TEST_F(ConsoleBurnInTest, ABurnInThatCannotBeDrawnFailsTheRunWithItsReason)
{
    // Text of this height needs an image past the image library's 4 GB.
    boost::shared_ptr<Quaymark::QZBurnInPreset> preset;
    ASSERT_TRUE(m_burnIns->CreatePreset(L"Too Large", preset) && preset);
    std::list<boost::shared_ptr<Quaymark::QZBurnInGroup>> groups;
    preset->GetGroups(groups);
    for (const auto& group : groups)
        preset->DeleteGroup(group);
    boost::shared_ptr<Quaymark::QZBurnInGroup> group;
    ASSERT_TRUE(
        preset->CreateGroup(0, 0, Quaymark::BI_JUSTIFY_LEFT, Quaymark::BI_JUSTIFY_TOP,
                            {Quaymark::QZKeyword(Quaymark::QZKeyword::KW_TIMECODE, Quaymark::QZKeyword::KT_SIMPLE)},
                            L"Courier New", 16000, L"-", group, -1));
    const fs::path batch = Work() / "large.xml";
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(batch, Work() / "out" / "large.mxf", preset->GetGUID()));

    const RunResult run = Run({"-debug", batch.string()});
    EXPECT_EQ(run.status, kTranscodeFailed) << run.output;
    EXPECT_NE(run.error.find("Burning in \"Too Large\" on frame "), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("failed: the text image of a group could not be made (0x"), std::string::npos)
        << run.error;
    EXPECT_EQ(run.output.find("Transcode succeeded!"), std::string::npos) << run.output;
    EXPECT_TRUE(Listing(Work() / "out").empty());
}

} // namespace
} // namespace console_test
