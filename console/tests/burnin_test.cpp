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
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>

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

    // A font configuration, fonts.conf beside the work folder, of a font folder that
    // holds a copy of `face` and no cache, whose own cache folder is `cache` (made empty).
    void WriteFontConfiguration(const fs::path& face, const fs::path& cache)
    {
        const fs::path fonts = m_root / "fonts";
        fs::create_directories(fonts);
        fs::create_directories(cache);
        fs::copy_file(face, fonts / face.filename());
        WriteText(m_root / "fonts.conf",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig><dir>" +
                      fonts.string() + "</dir><cachedir>" + cache.string() + "</cachedir></fontconfig>\n");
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
    EXPECT_NE(run.error.find("failed: the text image of a group could not be made: Cannot allocate memory (0x8007000E)."),
              std::string::npos)
        << run.error;
    EXPECT_EQ(run.output.find("Transcode succeeded!"), std::string::npos) << run.output;
    EXPECT_TRUE(Listing(Work() / "out").empty());
}

// Each file of a folder with its bytes and last change, to tell whether anything
// wrote there; none for a folder that is not there.
std::map<std::string, std::pair<std::string, std::int64_t>> FolderState(const fs::path& folder)
{
    std::map<std::string, std::pair<std::string, std::int64_t>> state;
    std::error_code missing;
    if (!fs::is_directory(folder, missing))
        return state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat status {};
        EXPECT_EQ(::stat(entry.path().c_str(), &status), 0) << entry.path();
        state[entry.path().filename().string()] = {ReadAll(entry.path()), status.st_mtim.tv_sec * 1000000000ll +
                                                                            status.st_mtim.tv_nsec};
    }
    return state;
}

// Only a run that burns text in starts a font database, and none rewrites the
// fonts' caches it finds: a run without text, and the sample maker's scan, write
// no cache though the fonts of the configuration have none yet (a font package
// just installed leaves them so). The cache the first run with text makes goes
// to the user's own cache folder, never to the one the configuration names
// besides (for the superuser's runs that is the system's).
TEST_F(ConsoleBurnInTest, OnlyARunThatDrawsTextStartsTheFontsAndNoRunRewritesTheirCache)
{
    const fs::path face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(face))
        GTEST_SKIP() << face << " is not installed";
    const char* home = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(home, nullptr) << "the test runs with a home of its own";
    const fs::path users = fs::path(home) / "fontconfig";
    const fs::path cache = m_root / "font-cache";
    WriteFontConfiguration(face, cache);
    const ProgramEnvironment configuration({{"FONTCONFIG_FILE", (m_root / "fonts.conf").string()}});
    const fs::path plain = Work() / "out" / "plain.mxf";
    const fs::path burned = Work() / "out" / "burned.mxf";
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "plain.xml", plain, GUID{}));
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "burned.xml", burned, BuiltInPreset(L"Default - TimeCode")));
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};

    // Earlier cases of the test program may have left caches of other folders there.
    const auto usersBefore = FolderState(users);
    const RunResult none = Run({(Work() / "plain.xml").string()});
    ASSERT_EQ(none.status, 0) << none.error;
    const RunResult report = RunProgram(maker, {"--report", (Work() / "clip").string()});
    ASSERT_EQ(report.status, 0) << report.error;
    ASSERT_NE(report.output.find("clip\t"), std::string::npos) << report.output;
    const RunResult scan = RunProgram(maker, {"--scan", (Work() / "clip").string(), (Work() / "s.xml").string(),
                                              (Work() / "out" / "s.mxf").string(), "1", "8", "1"});
    ASSERT_EQ(scan.status, 0) << scan.error;
    EXPECT_TRUE(FolderState(users) == usersBefore) << "a run without text started the fonts";

    // The first run with text finds no cache and makes one; later runs read it.
    const RunResult first = Run({(Work() / "burned.xml").string()});
    ASSERT_EQ(first.status, 0) << first.error;
    const auto cached = FolderState(users);
    ASSERT_GT(cached.size(), usersBefore.size()) << "the run with text made no cache of the fonts' folder";
    EXPECT_TRUE(Listing(cache).empty()) << "the cache was written outside the user's cache folder";
    for (const char* batch : {"burned.xml", "plain.xml"}) {
        SCOPED_TRACE(batch);
        fs::remove_all(Work() / "out");
        fs::create_directories(Work() / "out");
        const RunResult run = Run({(Work() / batch).string()});
        ASSERT_EQ(run.status, 0) << run.error;
        EXPECT_TRUE(FolderState(users) == cached) << "the fonts' cache was written again";
        EXPECT_TRUE(Listing(cache).empty());
    }
}

// The cases of a run that burns text in under a limit on the address space, which
// the build without the sanitizers runs with the other such cases.
class AddressSpaceLimitsWithABurnIn : public ConsoleBurnInTest {
};

// A run that burns text in meets a limit on the address space (ulimit -v) as any
// run does: with 0 and its output, each frame with its text, or with 4, the words
// of memory that ran out and the earlier output kept, never by a signal from its
// first instruction on. Under no limit does it write a font cache it found valid:
// the fonts start once, before the transcode's buffers, and never again as the run
// ends. The system's caches and those of the test's home are the same after the
// sweep as before it, byte for byte and to the nanosecond of their last change. A
// user whose fonts have no cache yet gets it whole in the user's own cache folder,
// the bytes a run without a limit writes, or none, under every limit.
TEST_F(AddressSpaceLimitsWithABurnIn, NoLimitEndsARunWithTextByASignalOrWritesAFontCache)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space before the program starts: "
                    "limits on it are tried in a build without the sanitizers";
#endif
    const fs::path face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(face))
        GTEST_SKIP() << face << " is not installed";
    const char* home = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(home, nullptr) << "the test runs with a home of its own";
    const fs::path system = "/var/cache/fontconfig";
    const fs::path users = fs::path(home) / "fontconfig";
    const auto systemBefore = FolderState(system);
    const fs::path output = Work() / "out" / "A001.mxf";
    const fs::path batch = Work() / "burned.xml";
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(batch, output, BuiltInPreset(L"Default - TimeCode")));
    // A run without a limit makes the caches the user's fonts lack.
    const RunResult warm = Run({batch.string()});
    ASSERT_EQ(warm.status, 0) << warm.error;
    const auto usersBefore = FolderState(users);
    const std::string drawn[] = {Frame(output, 0), Frame(output, 1)};
    EXPECT_FALSE(usersBefore.empty() && systemBefore.empty()) << "the fonts were read from no cache";

    // A configuration of one font without a cache, whose own cache folder is not the user's.
    const fs::path named = m_root / "named-cache";
    const fs::path fresh = m_root / "fresh-home-cache";
    WriteFontConfiguration(face, named);

    const auto quoted = [](const fs::path& path) { return media::Quoted(path.string()); };
    const fs::path marker = Work() / "started";
    // The program runs marked: a byte in `marker` says that its own code began.
    const auto command = [&](int kilobytes, const std::string& environment) {
        return (kilobytes > 0 ? "ulimit -v " + std::to_string(kilobytes) + " && " : std::string()) +
               "exec 2>&1 >/dev/null; " + environment + " TOVALINE_FIRST_INSTRUCTION_FD=3 LD_PRELOAD=" +
               quoted(TOVALINE_MARK_FIRST_INSTRUCTION) + " TOVALINE_REGISTRY=" + quoted(Registry()) +
               " LD_LIBRARY_PATH=" + quoted(TOVALINE_BIN_DIR) + " exec " + quoted(Program()) + " " + quoted(batch) +
               " 3>" + quoted(marker);
    };
    int started = 0;
    int succeeded = 0;
    int failed = 0;
    // One run under the limit (none for 0), whose frames are to be `frames` (none
    // for null): false where the libraries ended it before the program's first
    // instruction, or the loader with 127.
    const auto run = [&](int kilobytes, const std::string& environment, const std::string* frames) {
        WriteText(output, "the earlier output");
        fs::remove(marker);
        int status = 0;
        const std::string words = media::RunProgram(command(kilobytes, environment), &status);
        if (ReadAll(marker) != "1" || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
            EXPECT_EQ(ReadAll(output), "the earlier output") << words;
            return false;
        }
        ++started;
        if (!WIFEXITED(status)) {
            ADD_FAILURE() << "ended by signal " << WTERMSIG(status) << "\n" << words;
            return true;
        }
        const int exit = WEXITSTATUS(status);
        EXPECT_TRUE(exit == 0 || exit == kTranscodeFailed) << exit << "\n" << words;
        if (exit == 0) {
            ++succeeded;
            // Each frame with its text, as without a limit.
            if (frames) {
                EXPECT_TRUE(Frame(output, 0) == frames[0] && Frame(output, 1) == frames[1])
                    << "the frames differ from those of the run without a limit\n" << words;
            }
        } else {
            ++failed;
            EXPECT_TRUE(words.find("Out of memory") != std::string::npos ||
                        words.find("Cannot allocate memory") != std::string::npos)
                << words;
            EXPECT_EQ(ReadAll(output), "the earlier output") << words;
            EXPECT_EQ(Listing(Work() / "out"), std::set<std::string>{"A001.mxf"}) << words;
        }
        return true;
    };
    // The bytes of each file the first run of a user of that configuration makes,
    // in a cache folder of the user's own that holds nothing before.
    std::string drawnInOneFont[2];
    const auto firstRunsCache = [&](int kilobytes) {
        fs::remove_all(fresh);
        fs::create_directories(fresh);
        run(kilobytes, "XDG_CACHE_HOME=" + quoted(fresh) + " FONTCONFIG_FILE=" + quoted(m_root / "fonts.conf"),
            kilobytes > 0 ? drawnInOneFont : nullptr);
        std::map<std::string, std::string> made;
        for (const auto& [name, state] : FolderState(fresh / "fontconfig"))
            made[name] = state.first;
        return made;
    };
    const auto whole = firstRunsCache(0);
    ASSERT_FALSE(whole.empty()) << "the first run made no cache of the font";
    drawnInOneFont[0] = Frame(output, 0);
    drawnInOneFont[1] = Frame(output, 1);

    // Steps of 8 MB up to 512 MB, past the least limit a run with text needs on 15
    // processors (about 440 MB); of 1.25 MB from where the program's own code begins
    // to past where the fonts start and the transcode takes its first buffers.
    std::set<int> limits;
    for (int kilobytes = 96 << 10; kilobytes <= 512 << 10; kilobytes += 8 << 10)
        limits.insert(kilobytes);
    std::set<int> fine;
    for (int kilobytes = 104 << 10; kilobytes <= 216 << 10; kilobytes += 1280)
        fine.insert(kilobytes);
    limits.insert(fine.begin(), fine.end());
    for (const int kilobytes : limits) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
        run(kilobytes, "", drawn);
    }
    EXPECT_TRUE(FolderState(system) == systemBefore) << "the system's font caches were written";
    EXPECT_TRUE(FolderState(users) == usersBefore) << "the user's font caches were written";
    for (const int kilobytes : fine) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes) + ", no cache of the font yet");
        const auto made = firstRunsCache(kilobytes);
        EXPECT_TRUE(made.empty() || made == whole) << "a cache of " << made.size() << " files, not of " << whole.size();
        EXPECT_TRUE(Listing(named).empty()) << "the cache was written outside the user's cache folder";
    }
    EXPECT_TRUE(FolderState(system) == systemBefore) << "the system's font caches were written";
    EXPECT_GT(succeeded, 0) << "no limit up to 512 MB was enough for the run";
    EXPECT_GT(failed, 0) << "no limit was too low for the run once its code began";
    std::cout << started << " runs began, " << succeeded << " succeeded, " << failed << " ran out of memory.\n";
}

} // namespace
} // namespace console_test
