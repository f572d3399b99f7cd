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
#include <cstdint>
#include <map>
#include <utility>

#include <sys/stat.h>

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

// Each file of a folder with its bytes and last change, to tell whether anything wrote there.
std::map<std::string, std::pair<std::string, std::int64_t>> FolderState(const fs::path& folder)
{
    std::map<std::string, std::pair<std::string, std::int64_t>> state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat status {};
        EXPECT_EQ(::stat(entry.path().c_str(), &status), 0) << entry.path();
        state[entry.path().filename().string()] = {ReadAll(entry.path()), status.st_mtim.tv_sec * 1000000000ll +
                                                                            status.st_mtim.tv_nsec};
    }
    return state;
}

// Only a run that burns text in starts a font database, and none rewrites the
// fonts' caches it finds: a run without text, and the sample maker's scan, leave
// the cache folder of the fonts' configuration empty though its fonts have no
// cache yet (a font package just installed leaves them so, and the superuser's
// runs may write the system's caches).
TEST_F(ConsoleBurnInTest, OnlyARunThatDrawsTextStartsTheFontsAndNoRunRewritesTheirCache)
{
    const fs::path face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(face))
        GTEST_SKIP() << face << " is not installed";
    const fs::path fonts = m_root / "fonts";
    const fs::path cache = m_root / "font-cache";
    fs::create_directories(fonts);
    fs::create_directories(cache);
    fs::copy_file(face, fonts / face.filename());
    WriteText(m_root / "fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                     "<fontconfig><dir>" + fonts.string() + "</dir><cachedir>" + cache.string() +
                                         "</cachedir></fontconfig>\n");
    const ProgramEnvironment configuration({{"FONTCONFIG_FILE", (m_root / "fonts.conf").string()}});
    const fs::path plain = Work() / "out" / "plain.mxf";
    const fs::path burned = Work() / "out" / "burned.mxf";
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "plain.xml", plain, GUID{}));
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "burned.xml", burned, BuiltInPreset(L"Default - TimeCode")));
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};

    const RunResult none = Run({(Work() / "plain.xml").string()});
    ASSERT_EQ(none.status, 0) << none.error;
    const RunResult report = RunProgram(maker, {"--report", (Work() / "clip").string()});
    ASSERT_EQ(report.status, 0) << report.error;
    ASSERT_NE(report.output.find("clip\t"), std::string::npos) << report.output;
    const RunResult scan = RunProgram(maker, {"--scan", (Work() / "clip").string(), (Work() / "s.xml").string(),
                                              (Work() / "out" / "s.mxf").string(), "1", "8", "1"});
    ASSERT_EQ(scan.status, 0) << scan.error;
    EXPECT_TRUE(Listing(cache).empty()) << "a run without text started the fonts";

    // The first run with text finds no cache and makes one; later runs read it.
    const RunResult first = Run({(Work() / "burned.xml").string()});
    ASSERT_EQ(first.status, 0) << first.error;
    const auto cached = FolderState(cache);
    ASSERT_FALSE(cached.empty()) << "the run with text read no fonts through the configuration";
    for (const char* batch : {"burned.xml", "plain.xml"}) {
        SCOPED_TRACE(batch);
        fs::remove_all(Work() / "out");
        fs::create_directories(Work() / "out");
        const RunResult run = Run({(Work() / batch).string()});
        ASSERT_EQ(run.status, 0) << run.error;
        EXPECT_TRUE(FolderState(cache) == cached) << "the fonts' cache was written again";
    }
}

} // namespace
} // namespace console_test
