// The console program as scripts and render farms meet it: its command line,
// its messages on standard output and standard error, its exit status, and
// what it leaves behind.
#include "console_fixture.h"

#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/scan_options.h>
#include <quaymark/transcode_item.h>

#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/small_dpx.h>

#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <regex>

namespace console_test {
namespace {

const std::string kUsage = " Usage: Tovaline [-debug] \"batch transcode file.xml\" \n"
                           " Exit status: 0 transcode succeeded, 1 wrong command line, 2 library start failed, "
                           "3 batch file unreadable or not a batch transcode file, 4 transcode failed or cancelled.\n";
const std::string kBanner = "Initializing Tovaline(Registered Trademark)\n";
const std::string kStarted = kBanner + "Initialization completed\n";
const std::string kDate = R"([A-Z][a-z]{2} [A-Z][a-z]{2} {1,2}\d{1,2} \d{2}:\d{2}:\d{2} \d{4})";
// The lines that close every run that reached the batch file.
const std::regex kTiming("\nStarted: " + kDate + "\nEnded: " + kDate + "\nTotal time: \\d+ seconds\\. \n$");

bool EndsWithTiming(const std::string& output)
{
    return std::regex_search(output, kTiming);
}

// text as a pattern that matches it literally.
std::string Literal(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The report of a run that reached the batch file. With "-debug" the library's
// own words may stand between the program's lines.
void ExpectRunReport(const RunResult& run, bool debug)
{
    if (debug) {
        EXPECT_EQ(run.output.rfind(kBanner, 0), 0u) << run.output;
        EXPECT_NE(run.output.find("\nInitialization completed\n"), std::string::npos) << run.output;
    } else {
        EXPECT_EQ(run.output.rfind(kStarted, 0), 0u) << run.output;
    }
    EXPECT_TRUE(EndsWithTiming(run.output)) << run.output;
}

std::string ReadError(const std::string& path)
{
    return "Error reading (" + path + ") at line (0), column (0)\nReported error File " + path +
           " can not be opened for read.\n";
}

TEST_F(ConsoleTest, AWrongCommandLineGivesTheUsageAndStartsNothing)
{
    const std::vector<std::vector<std::string>> lines = {
        {}, {"-debug"}, {"a.xml", "b.xml"}, {"a.xml", "-debug"}, {"-debug", "a.xml", "b.xml"},
    };
    for (const auto& arguments : lines) {
        std::string shown;
        for (const std::string& argument : arguments)
            shown += "[" + argument + "]";
        SCOPED_TRACE(shown);
        const RunResult run = Run(arguments);
        EXPECT_EQ(run.status, kWrongCommandLine);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, kUsage);
        EXPECT_TRUE(Listing(Work()).empty());
        EXPECT_TRUE(Listing(Temporary()).empty()) << "the temporary files outlived the program";
        EXPECT_FALSE(fs::exists(PresetFile())) << "the library was started";
    }
}

// Each batch file that cannot be run gets the reading message with its
// absolute path, its own exit status, the times, and a stopped library.
TEST_F(ConsoleTest, BatchFilesThatCannotBeRun)
{
    CopyPlugIns();
    fs::create_directories(Work() / "a folder.xml");
    WriteText(Work() / "broken.xml", "<Tovaline_BatchTranscode>\n  <Group>\n</Tovaline_BatchTranscode>\n");
    WriteText(Work() / "project.xml",
              "<?xml version='1.0'?>\n<Tovaline_Project><Version>1.0</Version></Tovaline_Project>\n");
    WriteText(Work() / "empty.xml", "<Tovaline_BatchTranscode><Configuration><Local>2</Local><Remote>2</Remote>"
                                    "</Configuration></Tovaline_BatchTranscode>\n");
    const std::string unresolved = "<?xml version='1.0'?>\n<!DOCTYPE Tovaline_BatchTranscode SYSTEM \"b.dtd\">\n"
                                   "<Tovaline_BatchTranscode><Group><FileList>\n";
    WriteText(Work() / "tape entity.xml",
              unresolved + "<File>/media/a.dpx</File></FileList><Transcode>\n<TapeName>&e;</TapeName>"
                           "</Transcode></Group></Tovaline_BatchTranscode>\n");
    WriteText(Work() / "file entity.xml",
              unresolved + "<File>/media/&e;</File></FileList></Group></Tovaline_BatchTranscode>\n");
    WriteText(Work() / "long comment.xml", "<Tovaline_BatchTranscode><Group><Transcode>\n<Comment>" +
                                               std::string(70000, 'c') +
                                               "</Comment></Transcode></Group></Tovaline_BatchTranscode>\n");
    // Past the largest batch file by one byte, and never read: the file is sparse.
    WriteText(Work() / "large.xml", "<Tovaline_BatchTranscode/>");
    fs::resize_file(Work() / "large.xml", (std::uintmax_t{64} << 20) + 1);
    const std::string work = Work().string() + "/";
    const auto readError = [&](const std::string& name, const std::string& text) {
        return Literal("Error reading (" + work + name + ") at line (") + R"(\d+\), column \(\d+\)\n)" +
               Literal("Reported error " + text + "\n");
    };
    // What standard error must hold, as a pattern.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        // Only the exact switch is one; any other spelling names a file.
        {{"-Debug"}, Literal(ReadError(work + "-Debug"))},
        {{"--debug"}, Literal(ReadError(work + "--debug"))},
        {{"missing.xml"}, Literal(ReadError(work + "missing.xml"))},
        {{"-debug", work + "missing.xml"}, R"([\s\S]*)" + Literal(ReadError(work + "missing.xml"))},
        {{"a folder.xml"}, Literal(ReadError(work + "a folder.xml"))},
        // The parser's own words are Qt's; the position is the file's.
        {{"broken.xml"},
         Literal("Error reading (" + work + "broken.xml) at line (3), column (") + R"(\d+\)\nReported error .+\n)"},
        {{"project.xml"},
         Literal(" File " + work +
                 "project.xml does not appear to be a valid Tovaline batch "
                 "transcode xml, please regenerate xml with TovalineApp (167)\n")},
        {{"empty.xml"},
         Literal("Error reading (" + work + "empty.xml). Reported error (Invalid Batch Transcode file)")},
        {{"tape entity.xml"}, readError("tape entity.xml", "the entity reference &e; in <TapeName> does not resolve")},
        {{"file entity.xml"}, readError("file entity.xml", "the entity reference &e; in <File> does not resolve")},
        {{"long comment.xml"},
         readError("long comment.xml",
                   "a value in <Comment> is longer than 65536 bytes, more than any value of this file holds")},
        {{"large.xml"},
         Literal("Error reading (" + work + "large.xml) at line (0), column (0)\nReported error File " + work +
                 "large.xml is 67108865 bytes, larger than the 64 MB any file of its kind holds.\n")},
    };
    const std::set<std::string> before = Listing(Work());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const RunResult run = Run(c.arguments);
        EXPECT_EQ(run.status, kBadBatchFile);
        EXPECT_TRUE(std::regex_match(run.error, std::regex(c.error))) << run.error;
        ExpectRunReport(run, c.arguments.front() == "-debug");
        EXPECT_EQ(Listing(Work()), before);
        EXPECT_TRUE(Listing(Temporary()).empty()) << "the temporary files outlived the program";
        // The run changed no output preset: the library writes nothing beside the program.
        EXPECT_FALSE(fs::exists(PresetFile().parent_path()));
    }
}

// The sample maker refuses paths this system cannot write or a transcode record
// cannot hold, with the limit named and without a signal, and writes nothing;
// the longest output path that fits is the batch file's.
TEST_F(ConsoleTest, TheSampleMakerRefusesPathsPastTheirLimits)
{
    WriteDpxFrames(Work() / "clip", 3);
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const std::string folder = (Work() / "o").string() + "/";
    // An output path of `length` characters in Work()/o.
    const auto outputOf = [&](std::size_t length) {
        return folder + std::string(length - folder.size() - 4, 'p') + ".mxf";
    };
    const std::string name256(256, 'n');
    const struct {
        std::vector<std::string> arguments;
        std::string error; // what standard error must hold, as a pattern
    } cases[] = {
        {{"--scan", "clip", "b.xml", outputOf(260), "2", "8", "1"},
         Literal("the output path " + outputOf(260) + " has 260 characters, at most 259")},
        {{"--scan", "clip", "b.xml", folder + std::string(238, 'q') + ".mxf", "2", "8", "1"},
         "the output path .* has a name of 242 bytes, at most 241"},
        {{"--scan", "clip", "b.xml", folder + name256 + "/c.mxf", "2", "8", "1"},
         "the output path .* has a name of 256 bytes, at most 255"},
        {{"--scan", "clip", name256 + "/b.xml", folder + "c.mxf", "2", "8", "1"},
         "the batch file path .* has a name of 256 bytes, at most 255"},
        {{"--scan", name256, "b.xml", folder + "c.mxf", "2", "8", "1"},
         "the source path .* has a name of 256 bytes, at most 255"},
        {{name256, "2", "8", "8"}, "the source path .*/" + name256 + "/A001 has a name of 256 bytes, at most 255"},
    };
    const std::set<std::string> before = Listing(Work());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const RunResult run = RunProgram(maker, c.arguments);
        EXPECT_EQ(run.status, 1) << run.error;
        EXPECT_TRUE(std::regex_search(run.error, std::regex("^tvsample: " + c.error + "\n$"))) << run.error;
        EXPECT_EQ(Listing(Work()), before);
    }

    const RunResult fits = RunProgram(maker, {"--scan", "clip", "b.xml", outputOf(259), "2", "8", "1"});
    ASSERT_EQ(fits.status, 0) << fits.error;
    EXPECT_NE(ReadAll(Work() / "b.xml").find("<File>" + outputOf(259) + "</File>"), std::string::npos);
}

// A registry without the content module: the library cannot start. It says so
// on standard error, as it does of the plug-in folder that is missing, which the
// component host reports on standard output as well.
TEST_F(ConsoleTest, AFailedLibraryStartEndsTheRunAndKeepsTheLibrarysOwnWordsOffTheTerminal)
{
    const fs::path bare = m_root / "bare.db";
    ASSERT_TRUE(MakeRegistry(bare, {}));
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const std::string libraryWords = "Quaymark start-up: the media core could not be started.";

    const RunResult silent = RunWithRegistry(bare, {"b.xml"});
    EXPECT_EQ(silent.status, kLibraryStartFailed);
    EXPECT_EQ(silent.output, kBanner);
    EXPECT_EQ(silent.error, " Quaymark::Initialize failed.\n");
    EXPECT_TRUE(Listing(Temporary()).empty());

    const RunResult debug = RunWithRegistry(bare, {"-debug", "b.xml"});
    EXPECT_EQ(debug.status, kLibraryStartFailed);
    EXPECT_EQ(debug.output.rfind(kBanner, 0), 0u);
    EXPECT_NE(debug.output.find("QVT2_Plug-Ins cannot be read"), std::string::npos) << debug.output;
    EXPECT_NE(debug.error.find(libraryWords), std::string::npos) << debug.error;
    EXPECT_NE(debug.error.find("QVT2_Plug-Ins is missing"), std::string::npos) << debug.error;
    EXPECT_NE(debug.error.find(" Quaymark::Initialize failed.\n"), std::string::npos) << debug.error;
    // No library stop after a failed start.
    EXPECT_FALSE(fs::exists(PresetFile()));
}

// A registry that cannot serve is named with its reason before the library
// starts, and the run neither makes a missing one (nor its folder) nor changes
// one that is there.
TEST_F(ConsoleTest, ARegistryThatCannotServeIsNamedWithItsReasonAndLeftAsItIs)
{
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const fs::path good = m_root / "good.db";
    ASSERT_TRUE(MakeRegistry(good, {}));
    const std::string goodBytes = ReadAll(good);
    WriteText(m_root / "empty.db", "");
    std::string random(4096, '\0');
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 131u + 7u) % 253u);
    WriteText(m_root / "random.db", random);
    WriteText(m_root / "cut.db", goodBytes.substr(0, 100));
    fs::create_directories(m_root / "folder.db");
    const struct {
        fs::path registry;
        std::string cause;
    } cases[] = {
        {m_root / "missing" / "registry.db", "not found"},
        {m_root / "empty.db", "not a registry file"},
        {m_root / "random.db", "not a registry file"},
        {m_root / "cut.db", "not a registry file"},
        {m_root / "folder.db", "not a registry file"},
        {m_root / "empty.db" / "registry.db", "cannot be read: Not a directory"},
        // A file whose first read fails: the program's own memory, read where nothing is mapped.
        {"/proc/self/mem", "cannot be read: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registry.string());
        const bool existed = fs::exists(c.registry);
        const bool kept = existed && fs::is_regular_file(c.registry) && c.registry.string().rfind("/proc/", 0) != 0;
        const std::string before = kept ? ReadAll(c.registry) : "";
        const RunResult run = RunWithRegistry(c.registry, {"b.xml"});
        EXPECT_EQ(run.status, kLibraryStartFailed);
        EXPECT_EQ(run.output, kBanner);
        EXPECT_EQ(run.error, " Registry " + c.registry.string() + ": " + c.cause + "\n");
        EXPECT_EQ(fs::exists(c.registry), existed);
        if (kept)
            EXPECT_EQ(ReadAll(c.registry), before);
        EXPECT_FALSE(fs::exists(PresetFile())) << "the library was started";
    }
    EXPECT_FALSE(fs::exists(m_root / "missing")) << "the run made the registry's folder";
}

// A plug-in that does not load makes the component host speak on standard output.
TEST_F(ConsoleTest, LibraryOutputReachesTheTerminalOnlyInDebugMode)
{
    CopyPlugIns();
    WriteText(PlugIns() / "Broken.zmb", "not a library");
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const std::string libraryWords = "Broken.zmb is not a shared library";
    const std::string error =
        "Error reading (" + Work().string() + "/b.xml). Reported error (Invalid Batch Transcode file)";

    const RunResult silent = Run({"b.xml"});
    EXPECT_EQ(silent.status, kBadBatchFile);
    EXPECT_EQ(silent.output.find(libraryWords), std::string::npos) << silent.output;
    ExpectRunReport(silent, false);
    EXPECT_EQ(silent.error, error);

    const RunResult debug = Run({"-debug", "b.xml"});
    EXPECT_EQ(debug.status, kBadBatchFile);
    EXPECT_NE(debug.output.find(libraryWords), std::string::npos) << debug.output;
    ExpectRunReport(debug, true);
    EXPECT_NE(debug.error.find(error), std::string::npos);
}

// A batch file as the GUI program writes it, through the project library, for a
// clip of three small DPX frames.
class ConsoleBatchTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        // The writing side reads the frames through a registry of its own.
        const fs::path writer = m_root / "writer.db";
        ASSERT_TRUE(MakeBuildRegistry(writer));
        platform::SetRegistryPath(platform::FromUtf8(writer.string()));
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        m_presets = Quaymark::GetOutputPresetMgr();
        ASSERT_TRUE(m_presets && m_presets->Initialize());
    }
    void TearDown() override
    {
        if (m_presets)
            m_presets->Uninitialize();
        KQTermGenericObjects();
        ConsoleTest::TearDown();
    }

    void WriteBatchFile(const fs::path& batch, const fs::path& output)
    {
        const std::list<std::wstring> files = WriteDpxFrames(Work() / "clip", 3);
        Quaymark::QZProject* project = Quaymark::QZProject::CreateInstance();
        ASSERT_NE(project, nullptr);
        Quaymark::QZFileGroupPtr clip;
        boost::shared_ptr<Quaymark::QZTranscode> item;
        std::wstring error;
        const bool made = project->CreateGroup(Quaymark::tagVideoInfo{0, 0, 24, 1, 0, 0, 0}, files, clip) &&
                          clip->CreateTranscode(item);
        if (made) {
            item->SetPropertyValue(Quaymark::QZPropertyDictionary::wsOutputPreset,
                                   Quaymark::QZVariant(Quaymark::GetDefaultOutputPreset()), true);
            item->SetOutputPath(platform::FromUtf8(output.string()));
        }
        const bool saved = made && SaveBatchFile(*project, clip, item, batch, error);
        project->Release();
        ASSERT_TRUE(made);
        ASSERT_TRUE(saved) << platform::ToUtf8(error);
    }

    boost::shared_ptr<Quaymark::QZOutputPresetMgr> m_presets;
};

TEST_F(ConsoleBatchTest, ABatchFileOfTheProjectLibraryRunsToItsOutcome)
{
    CopyPlugIns();
    fs::create_directories(Work() / "batch");
    fs::create_directories(Work() / "out");
    const fs::path batch = Work() / "batch" / "clip.xml";
    const fs::path output = Work() / "out" / "clip.mxf";
    WriteBatchFile(batch, output);

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{batch.string()}, std::vector<std::string>{"-debug", batch.string()}}) {
        SCOPED_TRACE(arguments.front());
        const RunResult run = Run(arguments);
        ExpectRunReport(run, arguments.front() == "-debug");
        // The build's codec plug-ins are all there: the clip is transcoded.
        ASSERT_EQ(run.status, 0) << run.error;
        // The output takes the file type of its preset.
        std::smatch written;
        const std::regex succeeded("Transcode succeeded! Output file is (" + Literal((Work() / "out").string()) +
                                   "/clip\\.[a-z]+)\\.\n");
        ASSERT_TRUE(std::regex_search(run.output, written, succeeded)) << run.output;
        EXPECT_EQ(Listing(Work() / "out"), std::set<std::string>{fs::path(written[1].str()).filename().string()});
        if (tovaline_test::media::HaveProgram("ffprobe")) {
            int status = 0;
            const std::string probe = tovaline_test::media::RunProgram(
                "ffprobe -v error -err_detect explode -count_frames -select_streams v:0 -show_entries "
                "stream=nb_read_frames -of default=nw=1 '" +
                    written[1].str() + "' 2>&1",
                &status);
            EXPECT_EQ(status, 0) << probe;
            EXPECT_EQ(probe, "nb_read_frames=3\n");
        }
        EXPECT_EQ(Listing(Work() / "batch"), std::set<std::string>{"clip.xml"});
        EXPECT_TRUE(Listing(Temporary()).empty()) << "the temporary files outlived the program";
        EXPECT_FALSE(fs::exists(PresetFile().parent_path())) << "unchanged presets were written";
        fs::remove_all(Work() / "out");
        fs::create_directories(Work() / "out");
    }
}

// The same batch file over a frame spoilt after it was written: the run fails,
// says so in one line and leaves no output behind that could pass for one.
TEST_F(ConsoleBatchTest, ABatchFileWhoseFrameIsSpoiltFailsAndSaysSo)
{
    CopyPlugIns();
    fs::create_directories(Work() / "batch");
    fs::create_directories(Work() / "out");
    const fs::path batch = Work() / "batch" / "clip.xml";
    WriteBatchFile(batch, Work() / "out" / "clip.mxf");
    WriteText(Work() / "clip" / "c_0002.dpx", "not a picture");

    const RunResult run = Run({batch.string()});
    ExpectRunReport(run, false);
    EXPECT_EQ(run.status, kTranscodeFailed) << run.output;
    // The reason names the spoilt frame's file; the program's own last word closes the output.
    const std::string failed = "Transcode failed from xml file " + batch.string() + ".\n";
    EXPECT_NE(
        run.error.find(" of \"" + (Work() / "clip" / "c_0002.dpx").string() + "\" failed: it could not be decoded"),
        std::string::npos)
        << run.error;
    EXPECT_TRUE(run.error.size() > failed.size() &&
                run.error.compare(run.error.size() - failed.size(), failed.size(), failed) == 0)
        << run.error;
    EXPECT_TRUE(Listing(Work() / "out").empty());
    EXPECT_TRUE(Listing(Temporary()).empty()) << "the temporary files outlived the program";
}

// A movie source as a user meets one: made by FFmpeg, found by the project
// library's scan, transcoded by the console program into an output preset.
struct MovieCase {
    const char* name;
    const char* encode; // FFmpeg's output options; the file name ends the line
    const char* file;
    int videoFormat;
    int bits;
    int compression;
    double minimumPsnr;
    const char* reference = "";  // FFmpeg's filter on the source before the comparison
    const char* sound = nullptr; // FFmpeg's input of a sound stream beside the pictures, when there is one
    // Program streams of tiny frames carry one time stamp for several, so those
    // rows are of a size whose every frame has its own, as camera files have.
    const char* size = "64x36";
};

void PrintTo(const MovieCase& movie, std::ostream* out)
{
    *out << movie.name;
}

// FFmpeg's conversion with accurate chroma, which interpolates 4:2:0 chroma between
// its lines (repeated lines measure 27 to 36 dB against it).
constexpr const char* kAccurateChroma = "scale=flags=bicubic+accurate_rnd+full_chroma_int+full_chroma_inp,";
// An untagged HD movie read as BT.709, as players take it by its size (read as
// BT.601, its codes measure 22 dB).
constexpr const char* kTakenAsBt709 = "setparams=colorspace=bt709,";

// A Y'CbCr movie that a preset scales is scaled in Y'CbCr, its codes kept: FFmpeg's
// bicubic scaling of its frames in Y'CbCr (at 64 x 36 the roads through RGB part
// by their chroma's place, 28 to 30 dB).
constexpr const char* kScaledInYcc1080 = "scale=1920:1080:flags=bicubic,";
constexpr const char* kScaledInYcc720 = "scale=1280:720:flags=bicubic,";

// 720 25p and 1080 25p.
constexpr int k720p25 = 2;
constexpr int k1080p25 = 10;

const MovieCase kMovies[] = {
    // Its frames' hues a third of a turn apart: two frames coded at once must still
    // land in their own places.
    {"ProRes422TenBitTo1235", "-vf hue=h=120*n -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "clip.mov", k1080p25,
     10, 1235, 35, kScaledInYcc1080},
    {"ProRes4444TwelveBitTo1250", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", "clip.mov", k720p25, 10, 1250,
     35},
    {"V210To1251", "-c:v v210", "clip.mov", k720p25, 8, 1251, 35, kScaledInYcc720},
    {"H264TenBit422To1237", "-c:v libx264 -pix_fmt yuv422p10le -crf 4", "clip.mov", k1080p25, 8, 1237, 35,
     kScaledInYcc1080},
    // An MXF file of another program (OP1a here) is read by the movie decoder; its 4:2:0
    // chroma is interpolated between lines.
    {"Mpeg2MxfTo1235", "-c:v mpeg2video -q:v 2 -f mxf", "clip.mxf", k1080p25, 10, 1235, 40, kAccurateChroma},
    // MPEG program streams, with sound and without, and an elementary stream.
    {"Mpeg1ProgramStreamTo1235", "-c:v mpeg1video -q:v 2 -f mpeg", "clip.mpg", k1080p25, 10, 1235, 40, kAccurateChroma,
     nullptr, "640x360"},
    {"Mpeg1ProgramStreamWithSoundTo1235", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg", "clip.mpg", k1080p25, 10, 1235, 40,
     kAccurateChroma, "sine=f=440:r=48000", "640x360"},
    {"Mpeg2ProgramStreamTo1235", "-c:v mpeg2video -q:v 2 -f vob", "clip.mpg", k1080p25, 10, 1235, 40, kAccurateChroma,
     nullptr, "640x360"},
    {"Mpeg2ProgramStreamWithSoundTo1237", "-c:v mpeg2video -q:v 2 -c:a mp2 -f vob", "clip.mpeg", k1080p25, 8, 1237, 40,
     kAccurateChroma, "sine=f=440:r=48000", "640x360"},
    // Untagged HD 4:2:2: its codes pass through into the BT.709 output.
    {"UntaggedHd422To1250", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "clip.mov", k720p25, 10, 1250, 40,
     kTakenAsBt709, nullptr, "1280x720"},
    {"Mpeg2ElementaryStreamTo1235", "-c:v mpeg2video -q:v 2 -f mpeg2video", "clip.m2v", k1080p25, 10, 1235, 40,
     kAccurateChroma},
};

class ConsoleMovieBase : public ConsoleBatchTest {
protected:
    // Work/clip/<file>: three frames of FFmpeg's test picture coded with the movie's options,
    // and the program folder's copies of the plug-ins and of the movie decoder program.
    void MakeMovie(const MovieCase& movie)
    {
        CopyPlugIns();
        fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
        fs::create_directories(Work() / "clip");
        fs::create_directories(Work() / "out");
        int status = 0;
        // Soft edges, so that the decoders' chroma filters weigh little beside a wrong level or place.
        const std::string sound =
            movie.sound ? std::string("-f lavfi -i ") + movie.sound + " -t 0.12 -map 0:v -map 1:a " : std::string();
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=" + std::string(movie.size) +
                ":rate=25,gblur=sigma=1.5 " + sound + "-frames:v 3 " + std::string(movie.encode) + " '" +
                (Work() / "clip" / movie.file).string() + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
    }

    // The batch file for the one clip the scan finds in folder.
    void WriteScannedBatchFile(const fs::path& folder, const MovieCase& movie, const fs::path& batch,
                               const fs::path& output)
    {
        Quaymark::QZProject* project = Quaymark::QZProject::CreateInstance();
        ASSERT_NE(project, nullptr);
        std::list<Quaymark::QZFileGroupPtr> clips;
        boost::shared_ptr<Quaymark::QZTranscode> item;
        boost::shared_ptr<Quaymark::QZOutputPreset> preset;
        std::wstring error;
        project->AddFolder(platform::FromUtf8(folder.string()));
        Quaymark::ScanOptions options;
        project->SetScanOptions(options);
        project->Scan(options, nullptr);
        project->GetGroups(clips);
        bool made = clips.size() == 1 && clips.front()->CreateTranscode(item) &&
                    m_presets->CreatePreset(platform::FromUtf8(movie.name), preset) && preset;
        if (made) {
            preset->SetVideoFormat(movie.videoFormat);
            preset->SetBitDepth(movie.bits);
            preset->SetCompression(movie.compression);
            preset->SetVideoFileType(Quaymark::kVideoFileTypeMxf);
            made = preset->GetVideoFormat() == movie.videoFormat && preset->GetBitDepth() == movie.bits &&
                   preset->GetCompression() == movie.compression;
            item->SetPropertyValue(Quaymark::QZPropertyDictionary::wsOutputPreset, Quaymark::QZVariant(preset), true);
            item->SetOutputPath(platform::FromUtf8(output.string()));
        }
        const bool saved = made && SaveBatchFile(*project, clips.front(), item, batch, error);
        project->Release();
        std::string offered;
        if (preset)
            for (const auto& codec : preset->GetCompressions())
                offered += " " + std::to_string(codec.vcid);
        ASSERT_TRUE(made) << clips.size() << " clips; codecs offered:" << offered;
        ASSERT_TRUE(saved) << platform::ToUtf8(error);
    }
};

class ConsoleMovieTest : public ConsoleMovieBase, public ::testing::WithParamInterface<MovieCase> {};

// Every frame reaches the output and decodes like its source, whatever the
// depth and container of the movie.
TEST_P(ConsoleMovieTest, AMovieSourceTranscodesIntoEveryPresetFamily)
{
    const MovieCase& movie = GetParam();
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    ASSERT_NO_FATAL_FAILURE(MakeMovie(movie));
    const fs::path source = Work() / "clip" / movie.file;
    const fs::path batch = Work() / "clip.xml";
    const fs::path output = Work() / "out" / "clip.mxf";
    WriteScannedBatchFile(Work() / "clip", movie, batch, output);

    const RunResult run = Run({"-debug", batch.string()});
    ASSERT_EQ(run.status, 0) << run.output << run.error;
    EXPECT_EQ(tovaline_test::media::DecodedFrameCount(output.string()), 3);
    const int width = movie.videoFormat == k720p25 ? 1280 : 1920;
    const int height = movie.videoFormat == k720p25 ? 720 : 1080;
    // The 10-bit coders' files are read as video range whatever their descriptor says.
    const std::string range = movie.bits == 10 ? "setparams=range=tv," : "";
    for (int frame : {0, 1, 2})
        EXPECT_GE(tovaline_test::media::FramePsnr(output.string(), source.string(), frame, width, height, range,
                                                  movie.reference),
                  movie.minimumPsnr)
            << "frame " << frame;
}

// Runs that fail after their batch file was read: a source spoilt or gone since
// the batch file was written, or an output folder that is gone. Each says on
// standard error what failed, on which file and with which code, also without
// "-debug", and leaves no output behind.
TEST_F(ConsoleMovieBase, AFailedRunSaysWhyOnStandardError)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    const MovieCase& movie = kMovies[0];
    const fs::path source = Work() / "clip" / movie.file;
    const fs::path batch = Work() / "clip.xml";
    const fs::path output = Work() / "out" / "clip.mxf";
    const std::string failed = Literal("Transcode failed from xml file " + batch.string() + ".\n");
    const struct {
        const char* name;
        void (*spoil)(const fs::path& source, const fs::path& output);
        std::string reason; // what standard error must hold, as a pattern
        std::string last;   // the program's own last line on standard error, as a pattern
    } cases[] = {
        {"damaged source", [](const fs::path& s, const fs::path&) { WriteText(s, "no longer a movie"); },
         Literal("Reading frame 0 of \"" + source.string() + "\" failed: it could not be opened (0x") +
             "[0-9A-F]{8}\\)\\.\n",
         failed},
        {"source gone", [](const fs::path& s, const fs::path&) { fs::remove(s); },
         Literal("Reading frame 0 of \"" + source.string() +
                 "\" failed: the file is missing or cannot be reached (0x") +
             "[0-9A-F]{8}\\)\\.\n",
         failed},
        {"source folder gone", [](const fs::path& s, const fs::path&) { fs::remove_all(s.parent_path()); },
         Literal("Reading frame 0 of \"" + source.string() +
                 "\" failed: the file is missing or cannot be reached (0x") +
             "[0-9A-F]{8}\\)\\.\n",
         failed},
        // The write-permission message of this case goes to standard output.
        {"output folder gone", [](const fs::path&, const fs::path& o) { fs::remove_all(o.parent_path()); },
         Literal("The folder of " + output.string() + " does not exist.\n"), ""},
    };
    ASSERT_NO_FATAL_FAILURE(MakeMovie(movie));
    WriteScannedBatchFile(Work() / "clip", movie, batch, output);
    const fs::path kept = m_root / "kept.mov";
    fs::copy_file(source, kept);
    for (const auto& c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (debug ? " -debug" : ""));
            fs::create_directories(source.parent_path());
            fs::copy_file(kept, source, fs::copy_options::overwrite_existing);
            fs::remove_all(output.parent_path());
            fs::create_directories(output.parent_path());
            c.spoil(source, output);

            const RunResult run = debug ? Run({"-debug", batch.string()}) : Run({batch.string()});
            EXPECT_EQ(run.status, kTranscodeFailed) << run.error;
            EXPECT_TRUE(std::regex_search(run.error, std::regex(c.reason))) << run.error;
            EXPECT_TRUE(std::regex_search(run.error, std::regex(c.last + "$"))) << run.error;
            ExpectRunReport(run, debug);
            if (fs::exists(output.parent_path())) {
                EXPECT_TRUE(Listing(output.parent_path()).empty());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, ConsoleMovieTest, ::testing::ValuesIn(kMovies),
                         [](const ::testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace console_test
