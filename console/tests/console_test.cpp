// The console program as scripts and render farms meet it: its command line,
// its messages on standard output and standard error, its exit status, and
// what it leaves behind.
#include "console_fixture.h"
#include "run_signals.h"

#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/scan_options.h>
#include <quaymark/transcode_item.h>

#include <tovaline_testing/child_peak.h>
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/small_dpx.h>
#include <tovaline_testing/unprivileged.h>

#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>

#include <corbel/generic_objects.h>
#include <platform/byte_fields.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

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

// The words of a batch file that cannot be opened: no position, the file and the system's cause.
std::string ReadError(const std::string& path, const std::string& cause)
{
    return "Error reading (" + path + ")\nReported error File " + path + " can not be opened for read: " + cause +
           ".\n";
}

// An argument the program does not know is no batch file's name, whatever
// file of that name there may be: the empty one, a switch a script tries, any
// other spelling of "-debug".
TEST_F(ConsoleTest, AWrongCommandLineGivesTheUsageAndStartsNothing)
{
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"-debug"},
        {"a.xml", "b.xml"},
        {"a.xml", "-debug"},
        {"-debug", "a.xml", "b.xml"},
        {"--version"},
        {"-q"},
        {""},
        {"-Debug"},
        {"--debug"},
        {"-debug", ""},
        {"-debug", "--help"},
        {"--help", "a.xml"},
        {"-h", "-h"},
    };
    for (const char* name : {"--version", "-q", "-Debug", "--debug", "--help"})
        WriteText(Work() / name, "<Tovaline_BatchTranscode/>");
    for (const auto& arguments : lines) {
        std::string shown;
        for (const std::string& argument : arguments)
            shown += "[" + argument + "]";
        SCOPED_TRACE(shown);
        const RunResult run = Run(arguments);
        EXPECT_EQ(run.status, kWrongCommandLine);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, kUsage);
        EXPECT_EQ(Listing(Work()).size(), 5u);
        EXPECT_TRUE(Listing(Temporary()).empty()) << "the temporary files outlived the program";
        EXPECT_FALSE(fs::exists(PresetFile())) << "the library was started";
    }
}

// Usage asked for is the run's answer: on standard output, with success.
TEST_F(ConsoleTest, HelpPrintsTheUsageOnStandardOutputAndSucceeds)
{
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const RunResult run = Run({help});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, kUsage);
        EXPECT_EQ(run.error, "");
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
    WriteText(Work() / "undeclared entity.xml",
              "<?xml version='1.0'?>\n<Tovaline_BatchTranscode><Group><FileList>\n"
              "<File>/media/&e;</File></FileList></Group></Tovaline_BatchTranscode>\n");
    WriteText(Work() / "long comment.xml", "<Tovaline_BatchTranscode><Group><Transcode>\n<Comment>" +
                                               std::string(70000, 'c') +
                                               "</Comment></Transcode></Group></Tovaline_BatchTranscode>\n");
    // U+0000 in its stored form (U+FDD0 "00") after a source's name, in the tape
    // name, the output's name, the clip's name and a preset's value: every reader
    // of a C string would cut the value there.
    const std::string nul = std::string("\xEF\xB7\x90") + "00";
    const std::string group = "<?xml version='1.0'?>\n<Tovaline_BatchTranscode><Group><FileList>\n";
    WriteText(Work() / "nul in File.xml",
              group + "<File>/media/a.png" + nul + "b.png</File></FileList></Group></Tovaline_BatchTranscode>\n");
    for (const char* element : {"TapeName", "File", "ClipName"})
        WriteText(Work() / ("nul in Transcode " + std::string(element) + ".xml"),
                  group + "<File>/media/a.png</File></FileList><Transcode>\n<" + element + ">a" + nul + "</" + element +
                      "></Transcode></Group></Tovaline_BatchTranscode>\n");
    const std::string preset = "<File>/media/a.png</File></FileList><Transcode>\n<OutputPreset>\n<Name>P" + nul +
                               "</Name></OutputPreset></Transcode></Group></Tovaline_BatchTranscode>\n";
    WriteText(Work() / "nul in Name.xml", group + preset);
    // Past the largest batch file by one byte, and never read: the file is sparse.
    WriteText(Work() / "large.xml", "<Tovaline_BatchTranscode/>");
    fs::resize_file(Work() / "large.xml", (std::uintmax_t{64} << 20) + 1);
    WriteText(Work() / "file", "not a folder");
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
        // A file that cannot be opened is named with the system's cause, and no position.
        {{"missing.xml"}, Literal(ReadError(work + "missing.xml", "No such file or directory"))},
        {{"-debug", work + "missing.xml"},
         R"([\s\S]*)" + Literal(ReadError(work + "missing.xml", "No such file or directory"))},
        {{"a folder.xml"}, Literal(ReadError(work + "a folder.xml", "Is a directory"))},
        {{"file/b.xml"}, Literal(ReadError(work + "file/b.xml", "Not a directory"))},
        // A name that holds a line break and a tab stays on its line, in escapes.
        {{"two\nlines\t.xml"}, Literal(ReadError(work + "two\\nlines\\t.xml", "No such file or directory"))},
        // The parser's own words are Qt's; the position is the file's.
        {{"broken.xml"},
         Literal("Error reading (" + work + "broken.xml) at line (3), column (") + R"(\d+\)\nReported error .+\n)"},
        {{"project.xml"},
         Literal(" File " + work +
                 "project.xml does not appear to be a valid Tovaline batch "
                 "transcode xml, please regenerate xml with TovalineApp (167)\n")},
        {{"empty.xml"},
         Literal("Error reading (" + work + "empty.xml). Reported error (Invalid Batch Transcode file)\n")},
        {{"tape entity.xml"}, readError("tape entity.xml", "the entity reference &e; in <TapeName> does not resolve")},
        {{"file entity.xml"}, readError("file entity.xml", "the entity reference &e; in <File> does not resolve")},
        // Named by its element too when the file declares no entities at all.
        {{"undeclared entity.xml"},
         readError("undeclared entity.xml", "the entity reference &e; in <File> does not resolve")},
        {{"nul in File.xml"}, readError("nul in File.xml", "the value of <File> holds U+0000, which no name can hold")},
        {{"nul in Transcode TapeName.xml"},
         readError("nul in Transcode TapeName.xml", "the value of <TapeName> holds U+0000, which no name can hold")},
        {{"nul in Transcode File.xml"},
         readError("nul in Transcode File.xml", "the value of <File> holds U+0000, which no name can hold")},
        {{"nul in Transcode ClipName.xml"},
         readError("nul in Transcode ClipName.xml", "the value of <ClipName> holds U+0000, which no name can hold")},
        {{"nul in Name.xml"}, readError("nul in Name.xml", "the value of <Name> holds U+0000, which no name can hold")},
        {{"long comment.xml"},
         readError("long comment.xml",
                   "a value in <Comment> is longer than 65536 bytes, more than any value of this file holds")},
        {{"large.xml"},
         Literal("Error reading (" + work + "large.xml)\nReported error File " + work +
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
         "the output path .* has a name of 242 bytes, at most 220"},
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

// The sample maker writes each frame as the program writes its files: made new and committed
// over whatever lies under the frame's name. A link or a second name of another file laid
// there is replaced by the frame, and the file it leads to keeps its bytes.
TEST_F(ConsoleTest, TheSampleMakerReplacesALinkUnderAFramesNameAndWritesIntoNoOtherFile)
{
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const std::vector<std::string> sample = {(Work() / "s").string(), "2", "64", "36", "mxf"};
    const RunResult made = RunProgram(maker, sample);
    ASSERT_EQ(made.status, 0) << made.error;
    const fs::path frames[] = {Work() / "s" / "A001" / "A001.0086400.dpx", Work() / "s" / "A001" / "A001.0086401.dpx"};
    const std::string frame = ReadAll(frames[0]);
    ASSERT_EQ(frame.size(), 2048u + 4 * 64 * 36);
    const std::string victimBytes = "another file's own bytes";
    const fs::path linked = m_root / "linked";
    const fs::path named = m_root / "named";
    WriteText(linked, victimBytes);
    WriteText(named, victimBytes);
    fs::remove(frames[0]);
    fs::create_symlink(linked, frames[0]);
    fs::remove(frames[1]);
    fs::create_hard_link(named, frames[1]);

    const RunResult again = RunProgram(maker, sample);
    ASSERT_EQ(again.status, 0) << again.error;
    EXPECT_TRUE(ReadAll(linked) == victimBytes) << "the frame was written through the link";
    EXPECT_TRUE(ReadAll(named) == victimBytes) << "the frame was written into the file of the second name";
    EXPECT_EQ(fs::hard_link_count(named), 1u);
    for (const fs::path& written : frames) {
        SCOPED_TRACE(written.string());
        EXPECT_FALSE(fs::is_symlink(written));
        EXPECT_EQ(fs::hard_link_count(written), 1u);
        const std::string bytes = ReadAll(written);
        EXPECT_EQ(bytes.size(), frame.size());
        EXPECT_EQ(bytes.substr(0, 4), "SDPX");
    }
    EXPECT_TRUE(ReadAll(frames[0]) == frame);
}

// The sample maker's report of a folder it cannot list, or of one beneath it:
// the folder and the system's cause on standard error, what it found on
// standard output, and a status that says the report is not whole. The
// unreadable folder is read as the user nobody when the test runs as root.
// The report and then the scan in one process print and write what the two runs
// do, parted by a line; a report that lists no clip is all there is.
TEST_F(ConsoleTest, TheSampleMakersReportThenScanIsItsReportThenItsScan)
{
    CopyPlugIns();
    WriteDpxFrames(Work() / "card" / "clip", 3);
    fs::create_directories(Work() / "empty");
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const std::string source = (Work() / "card" / "clip").string();
    const std::string batch = (Work() / "b.xml").string();
    const std::vector<std::string> choice{batch, (Work() / "out" / "c.mxf").string(), "2", "8", "1"};
    const auto arguments = [&](const char* mode, const std::string& folder) {
        std::vector<std::string> all{mode, folder};
        all.insert(all.end(), choice.begin(), choice.end());
        return all;
    };
    const RunResult report = RunProgram(maker, {"--report", source});
    const RunResult scan = RunProgram(maker, arguments("--scan", source));
    ASSERT_EQ(report.status, 0) << report.error;
    ASSERT_EQ(scan.status, 0) << scan.error;
    ASSERT_NE(report.output.find("clip\t"), std::string::npos) << report.output;
    const std::string scanned = ReadAll(batch);
    fs::remove(batch);
    const RunResult both = RunProgram(maker, arguments("--report-then-scan", source));
    EXPECT_EQ(both.status, 0) << both.error;
    EXPECT_EQ(both.output, report.output + "scan\t" + source + "\n" + scan.output);
    EXPECT_EQ(both.error, report.error + scan.error);
    EXPECT_EQ(ReadAll(batch), scanned);

    fs::remove(batch);
    const RunResult none = RunProgram(maker, {"--report", (Work() / "empty").string()});
    const RunResult alone = RunProgram(maker, arguments("--report-then-scan", (Work() / "empty").string()));
    EXPECT_EQ(alone.status, 0) << alone.error;
    EXPECT_EQ(alone.output, none.output);
    EXPECT_FALSE(fs::exists(batch)) << "a batch file written of no clip";
}

TEST_F(ConsoleTest, TheSampleMakersReportNamesAFolderItCannotReadWithTheCause)
{
    CopyPlugIns();
    WriteDpxFrames(Work() / "card" / "clip", 3);
    // A backslash is a character of a folder's name, which is read as any other.
    WriteDpxFrames(Work() / "card" / "Card\\A001" / "take", 2);
    fs::create_directories(Work() / "card" / "locked");
    WriteDpxFrames(Work() / "card" / "locked" / "hidden", 2);
    WriteText(Work() / "file.dpx", "not a folder");
    const bool root = ::geteuid() == 0;
    // Nobody runs the sample maker where that user reaches it, with its modules.
    const fs::path bin = tovaline_test::ReachableByEveryone(TOVALINE_BIN_DIR);
    ASSERT_FALSE(bin.empty());
    const fs::path registry = m_root / "reachable.db";
    ASSERT_TRUE(MakeBuildRegistry(registry, bin.string()));
    ASSERT_TRUE(!root || tovaline_test::GiveToNobody(m_root));
    ASSERT_EQ(::chmod((Work() / "card" / "locked").c_str(), 0), 0);
    const fs::path maker = bin / "tvsample";
    const auto report = [&](const fs::path& folder) {
        if (!root)
            return RunProgram({maker, registry, Temporary(), Work()}, {"--report", folder.string()});
        return RunProgram(
            {"/usr/bin/setpriv", registry, Temporary(), Work()},
            {"--reuid=65534", "--regid=65534", "--clear-groups", maker.string(), "--report", folder.string()});
    };
    const struct {
        fs::path folder;
        std::string cause;
    } cases[] = {
        {Work() / "none", "No such file or directory"},
        {Work() / "file.dpx", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const RunResult run = report(c.folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, "tvsample: Cannot read the folder " + c.folder.string() + ": " + c.cause + "\n");
    }
    // The folder "Card\none" is missing, not "none" below a folder "Card"; its name keeps its escape.
    fs::create_directories(Work() / "Card" / "none");
    const RunResult missing = report(Work() / "Card\\none");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.error,
              "tvsample: Cannot read the folder " + Work().string() + "/Card\\\\none: No such file or directory\n");
    const RunResult run = report(Work() / "card");
    ::chmod((Work() / "card" / "locked").c_str(), 0755);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.rfind("clip\tc\t3\t", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("file\t" + Work().string() + "/card/Card\\\\A001/take"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("hidden"), std::string::npos) << run.output;
    EXPECT_EQ(run.error,
              "tvsample: Cannot read the folder " + (Work() / "card" / "locked").string() + ": Permission denied\n");
}

// A registry without the content module: the library cannot start. It says so
// on standard error, as it does of the plug-in folder that is missing, which the
// component host reports on standard output as well.
TEST_F(ConsoleTest, AFailedLibraryStartEndsTheRunAndKeepsTheLibrarysOwnWordsOffTheTerminal)
{
    const fs::path bare = m_root / "bare.db";
    ASSERT_TRUE(MakeRegistry(bare, {}));
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const std::string libraryWords = "Quaymark start-up: the media core could not be started: the registry ";

    const RunResult silent = RunWithRegistry(bare, {"b.xml"});
    EXPECT_EQ(silent.status, kLibraryStartFailed);
    EXPECT_EQ(silent.output, kBanner);
    EXPECT_EQ(silent.error, " the plug-in folder " + PlugIns().string() +
                                " cannot be read: No such file or directory; its components are not available.\n"
                                " the media core could not be started: the registry " +
                                bare.string() +
                                " does not register its classes (0x80040154).\n"
                                " Quaymark::Initialize failed.\n");
    EXPECT_TRUE(Listing(Temporary()).empty());

    const RunResult debug = RunWithRegistry(bare, {"-debug", "b.xml"});
    EXPECT_EQ(debug.status, kLibraryStartFailed);
    EXPECT_EQ(debug.output.rfind(kBanner, 0), 0u);
    EXPECT_NE(debug.output.find("QVT2_Plug-Ins cannot be read"), std::string::npos) << debug.output;
    EXPECT_NE(debug.error.find(libraryWords), std::string::npos) << debug.error;
    EXPECT_NE(debug.error.find("QVT2_Plug-Ins cannot be read: No such file or directory"), std::string::npos)
        << debug.error;
    EXPECT_NE(debug.error.find(" Quaymark::Initialize failed.\n"), std::string::npos) << debug.error;
    // No library stop after a failed start.
    EXPECT_FALSE(fs::exists(PresetFile()));
}

// The registry holds every class but the program folder's plug-ins are gone or
// are no folder: the start fails, and says which folder and why, also without
// "-debug".
TEST_F(ConsoleTest, APlugInFolderThatCannotBeReadIsNamedWithTheCause)
{
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const struct {
        const char* name;
        bool file; // a file where the folder should be
        std::string cause;
    } cases[] = {
        {"missing", false, "cannot be read: No such file or directory"},
        {"a file", true, "is not a folder"},
    };
    for (const auto& c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (debug ? " -debug" : ""));
            fs::remove_all(PlugIns());
            if (c.file)
                WriteText(PlugIns(), "not a folder");
            const RunResult run = debug ? Run({"-debug", "b.xml"}) : Run({"b.xml"});
            EXPECT_EQ(run.status, kLibraryStartFailed);
            const std::string named =
                " the plug-in folder " + PlugIns().string() + " " + c.cause + "; its components are not available.\n";
            if (debug) {
                EXPECT_NE(run.error.find(named), std::string::npos) << run.error;
            } else {
                EXPECT_EQ(run.output, kBanner);
                EXPECT_EQ(run.error,
                          named + " the output presets could not be set up.\n Quaymark::Initialize failed.\n");
            }
            EXPECT_FALSE(fs::exists(PresetFile())) << "the library was stopped after a failed start";
        }
    }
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
    // The database lays its side files beside it under fixed names: a folder that another
    // user may write, or owns, is no place for it, whatever the file is.
    const auto sharedFolder = [&](const std::string& name, mode_t mode, uid_t owner, gid_t group) {
        const fs::path folder = m_root / name;
        fs::create_directories(folder);
        fs::copy_file(good, folder / "registry.db");
        EXPECT_EQ(::chown(folder.c_str(), owner, group), 0);
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        return folder;
    };
    const auto writtenByOthers = [](const fs::path& folder) {
        return "is in the folder " + folder.string() + ", which other users may write";
    };
    const fs::path everyone = sharedFolder("everyone", 0777, ::geteuid(), ::getegid());
    const fs::path sticky = sharedFolder("sticky", 01777, ::geteuid(), ::getegid());
    // The folder judged is the one of the file the path leads to.
    fs::create_symlink(everyone / "registry.db", m_root / "linked.db");
    // A side file the database would write, laid as another name of a file that is no
    // part of the registry, in a folder of the user's alone.
    const fs::path own = sharedFolder("own", 0755, ::geteuid(), ::getegid());
    WriteText(m_root / "another.txt", "another file\n");
    fs::create_hard_link(m_root / "another.txt", own / "registry.db-wal");
    // A folder of the user's own under one that other users may write (not sticky): they may
    // move it away and lay their own in its place, so it is no place for the registry either.
    const fs::path opened = sharedFolder("opened", 0777, ::geteuid(), ::getegid());
    fs::create_directories(opened / "own");
    fs::copy_file(good, opened / "own" / "registry.db");
    // A pipe and a folder under side names, each named as what it is.
    const fs::path piped = sharedFolder("piped", 0755, ::geteuid(), ::getegid());
    EXPECT_EQ(::mkfifo((piped / "registry.db-shm").c_str(), 0600), 0);
    const fs::path foldered = sharedFolder("foldered", 0755, ::geteuid(), ::getegid());
    fs::create_directories(foldered / "registry.db-journal");
    struct Case {
        fs::path registry;
        std::string cause;
        fs::path kept = {}; // a file beside the registry that keeps its bytes
    };
    std::vector<Case> cases = {
        {everyone / "registry.db", writtenByOthers(everyone)},
        {sticky / "registry.db", writtenByOthers(sticky)},
        {m_root / "linked.db", writtenByOthers(everyone)},
        {own / "registry.db",
         "has the side file " + (own / "registry.db-wal").string() +
             ", a file of other names too, which the registry is never written through",
         m_root / "another.txt"},
        {opened / "own" / "registry.db", "is under the folder " + opened.string() + ", which other users may write"},
        {piped / "registry.db", "has the side file " + (piped / "registry.db-shm").string() +
                                    ", a pipe, which the registry is never written "
                                    "through"},
        {foldered / "registry.db", "has the side file " + (foldered / "registry.db-journal").string() +
                                       ", a folder, which the registry is never written through"},
        {m_root / "missing" / "registry.db", "not found"},
        {m_root / "empty.db", "not a registry file"},
        {m_root / "random.db", "not a registry file"},
        {m_root / "cut.db", "not a registry file"},
        {m_root / "folder.db", "not a registry file"},
        {m_root / "empty.db" / "registry.db", "cannot be read: Not a directory"},
        // A file whose first read fails: the program's own memory, read where nothing is mapped.
        {"/proc/self/mem", "cannot be read: Input/output error"},
    };
    if (::geteuid() == 0) {
        // The group "users", of no user alone, and a folder of nobody's.
        const fs::path group = sharedFolder("group", 02775, 0, 100);
        const fs::path others = sharedFolder("others", 0755, 65534, 65534);
        cases.push_back({group / "registry.db", writtenByOthers(group)});
        cases.push_back({others / "registry.db", "is in the folder " + others.string() + ", which another user owns"});
        // The user's own folder in a folder of the group "users", and in one of nobody's.
        fs::create_directories(group / "own");
        fs::copy_file(good, group / "own" / "registry.db");
        cases.push_back(
            {group / "own" / "registry.db", "is under the folder " + group.string() + ", which other users may write"});
        fs::create_directories(others / "own");
        fs::copy_file(good, others / "own" / "registry.db");
        cases.push_back(
            {others / "own" / "registry.db", "is under the folder " + others.string() + ", which another user owns"});
        // Another user's file, laid as a second name under the database's index of shared
        // memory in the group's folder: refused before the database writes a byte into it.
        const fs::path laid = sharedFolder("laid", 02775, 0, 100);
        WriteText(m_root / "theirs.txt", "the other user's file\n");
        ASSERT_EQ(::chown((m_root / "theirs.txt").c_str(), 65534, 65534), 0);
        fs::create_hard_link(m_root / "theirs.txt", laid / "registry.db-shm");
        cases.push_back({laid / "registry.db", writtenByOthers(laid), m_root / "theirs.txt"});
    }
    // An access list that gives another user the write of a folder whose mode bits give it
    // to none but its owner's group.
    if (tovaline_test::media::HaveProgram("setfacl")) {
        const fs::path listed = sharedFolder("listed", 0775, ::geteuid(), ::getegid());
        ASSERT_EQ(std::system(("setfacl -m u:65534:rwx '" + listed.string() + "'").c_str()), 0);
        cases.push_back({listed / "registry.db", writtenByOthers(listed)});
    } else {
        std::cout << "setfacl is not installed: a folder's access list is not tried\n";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registry.string());
        const bool existed = fs::exists(c.registry);
        const bool kept = existed && fs::is_regular_file(c.registry) && c.registry.string().rfind("/proc/", 0) != 0;
        const std::string before = kept ? ReadAll(c.registry) : "";
        const std::string besideBefore = c.kept.empty() ? "" : ReadAll(c.kept);
        const RunResult run = RunWithRegistry(c.registry, {"b.xml"});
        EXPECT_EQ(run.status, kLibraryStartFailed);
        EXPECT_EQ(run.output, kBanner);
        EXPECT_EQ(run.error, " Registry " + c.registry.string() + ": " + c.cause + "\n Quaymark::Initialize failed.\n");
        EXPECT_EQ(fs::exists(c.registry), existed);
        if (kept) {
            EXPECT_EQ(ReadAll(c.registry), before);
        }
        if (!c.kept.empty()) {
            EXPECT_TRUE(ReadAll(c.kept) == besideBefore) << "the database wrote through a side file's name";
        }
        EXPECT_FALSE(fs::exists(PresetFile())) << "the library was started";
        // The sample maker names it too, in its report and in its scan.
        const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", c.registry, Temporary(), Work()};
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--report", Work().string()},
              std::vector<std::string>{"--scan", Work().string(), "s.xml", (Work() / "o.mxf").string(), "2", "8", "1"}}) {
            SCOPED_TRACE(arguments.front());
            WriteText(Work() / "c.dpx", "a file of a type to scan");
            const RunResult sample = RunProgram(maker, arguments);
            EXPECT_EQ(sample.status, 1);
            EXPECT_NE(sample.error.find("tvsample: the project library did not start: Registry " +
                                        c.registry.string() + ": " + c.cause + "\n"),
                      std::string::npos)
                << sample.error;
            EXPECT_FALSE(fs::exists(Work() / "s.xml"));
            fs::remove(Work() / "c.dpx");
        }
    }
    EXPECT_FALSE(fs::exists(m_root / "missing")) << "the run made the registry's folder";
}

// A registry that opens and reads well but holds no installation of this
// program (another installation's, or one a program that stopped early began)
// is named with what it lacks and how the build is registered; an empty
// TOVALINE_REGISTRY is named as such beside the user's own registry it gives.
TEST_F(ConsoleTest, ARegistryWithoutAnInstallationIsNamedWithWhatItLacks)
{
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const fs::path bare = m_root / "bare.db";
    platform::SetRegistryPath(platform::FromUtf8(bare.string()));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    platform::SetRegistryPath({});
    ASSERT_TRUE(fs::is_regular_file(bare));
    const std::string lacks = "the media core could not be started: the registry " + bare.string() +
                              " holds no registration of the media core (0x80004005); `cmake --build build --target "
                              "register-user` registers the build into the user's registry, or TOVALINE_REGISTRY "
                              "names one that holds it.";
    const RunResult run = RunWithRegistry(bare, {"b.xml"});
    EXPECT_EQ(run.status, kLibraryStartFailed);
    EXPECT_EQ(run.error, " " + lacks + "\n Quaymark::Initialize failed.\n");
    EXPECT_FALSE(fs::exists(PresetFile())) << "the library was started";
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", bare, Temporary(), Work()};
    const RunResult report = RunProgram(maker, {"--report", Work().string()});
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(report.error.find("tvsample: the project library did not start: " + lacks + "\n"), std::string::npos)
        << report.error;

    // The user's own registry, of the configuration folder, is what an empty name gives.
    const ProgramEnvironment configuration({{"XDG_CONFIG_HOME", (m_root / "config").string()}});
    const RunResult empty = RunWithRegistry("", {"b.xml"});
    EXPECT_EQ(empty.status, kLibraryStartFailed);
    EXPECT_EQ(empty.error, " Registry " + (m_root / "config" / "tovaline" / "registry.db").string() +
                               " (TOVALINE_REGISTRY is empty, which names the user's own registry): not found\n"
                               " Quaymark::Initialize failed.\n");
}

// A plug-in that does not load makes the component host speak on standard output.
TEST_F(ConsoleTest, LibraryOutputReachesTheTerminalOnlyInDebugMode)
{
    CopyPlugIns();
    WriteText(PlugIns() / "Broken.zmb", "not a library");
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const std::string libraryWords = "Broken.zmb is not a shared library";
    const std::string error =
        "Error reading (" + Work().string() + "/b.xml). Reported error (Invalid Batch Transcode file)\n";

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

    void WriteBatchFile(const fs::path& batch, const fs::path& output, const fs::path& frames = {})
    {
        const std::list<std::wstring> files = WriteDpxFrames(frames.empty() ? Work() / "clip" : frames, 3);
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

    // Writes `model`, a batch file of the default preset, and gives its text and
    // that preset's name as the text holds it (">name<").
    void WriteModelBatch(const fs::path& model, const fs::path& output, const fs::path& frames, std::string& text,
                         std::string& presetName)
    {
        ASSERT_NO_FATAL_FAILURE(WriteBatchFile(model, output, frames));
        std::wstring wideName;
        ASSERT_TRUE(Quaymark::GetDefaultOutputPreset()->GetName(wideName));
        presetName = ">" + platform::ToUtf8(wideName) + "<";
        text = ReadAll(model);
        ASSERT_NE(text.find(presetName), std::string::npos) << text;
    }

    boost::shared_ptr<Quaymark::QZOutputPresetMgr> m_presets;
};

// Consoles of one installation started together, each batch bringing an output
// preset of its own name: the installation's presets file keeps every one, and a
// presets file that does not read in full is named with what was kept.
TEST_F(ConsoleBatchTest, ConsolesStartedTogetherKeepEveryPresetTheirBatchesBring)
{
    CopyPlugIns();
    fs::create_directories(Work() / "batch");
    fs::create_directories(Work() / "out");
    const fs::path model = Work() / "batch" / "model.xml";
    WriteBatchFile(model, Work() / "out" / "clip.mxf");
    std::wstring wideName;
    ASSERT_TRUE(Quaymark::GetDefaultOutputPreset()->GetName(wideName));
    const std::string presetName = ">" + platform::ToUtf8(wideName) + "<";
    const std::string text = ReadAll(model);
    ASSERT_NE(text.find(presetName), std::string::npos) << text;

    constexpr int kConsoles = 8;
    std::vector<StartedProgram> runs;
    for (int i = 0; i < kConsoles; ++i) {
        std::string batch =
            std::regex_replace(text, std::regex(Literal(presetName)), ">Farm " + std::to_string(i) + "<");
        batch = std::regex_replace(batch, std::regex("clip\\.mxf"), "clip" + std::to_string(i) + ".mxf");
        const fs::path path = Work() / "batch" / ("farm" + std::to_string(i) + ".xml");
        WriteText(path, batch);
        runs.push_back(Start({path.string()}));
    }
    for (int i = 0; i < kConsoles; ++i) {
        const RunResult run = FinishProgram(runs[static_cast<std::size_t>(i)]);
        EXPECT_EQ(run.status, 0) << i << ": " << run.error;
    }
    const std::string stored = ReadAll(PresetFile());
    for (int i = 0; i < kConsoles; ++i)
        EXPECT_NE(stored.find("<Name>Farm " + std::to_string(i) + "</Name>"), std::string::npos) << i << stored;

    // One preset of the file spoilt: the next run says so, and the save after it
    // says where the file's previous content is.
    const std::string spoilt =
        std::regex_replace(stored, std::regex("(<Name>Farm 3</Name>\\s*<ColorModel>)[^<]*"), "$1RGB 444");
    ASSERT_NE(spoilt, stored);
    WriteText(PresetFile(), spoilt);
    const fs::path another = Work() / "batch" / "another.xml";
    WriteText(another, std::regex_replace(text, std::regex(Literal(presetName)), ">Farm 8<"));
    const RunResult run = Run({another.string()});
    EXPECT_EQ(run.status, 0) << run.error;
    for (const std::string& words :
         {"The output presets file " + PresetFile().string() + " was not read in full: The output preset at line",
          std::string(" presets read from it are kept"),
          "its previous content is kept in " + PresetFile().string() + ".bak.\n"})
        EXPECT_NE(run.error.find(words), std::string::npos) << words << " in " << run.error;
    EXPECT_EQ(ReadAll(PresetFile().string() + ".bak"), spoilt);
    const std::string after = ReadAll(PresetFile());
    for (int i = 0; i <= kConsoles; ++i)
        EXPECT_EQ(after.find("<Name>Farm " + std::to_string(i) + "</Name>") != std::string::npos, i != 3) << i;
}

// A folder every user can reach, removed with its content at the end of the case.
class SharedFolder {
public:
    SharedFolder()
    {
        std::string pattern = "/tmp/tovaline-shared-XXXXXX";
        if (::mkdtemp(pattern.data()) && ::chmod(pattern.c_str(), 0755) == 0)
            m_path = pattern;
    }
    ~SharedFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// A second user of one installation, whose group may write its presets file
// (the folder 2775, the file 0664) but not the lasting lock file an earlier build of the
// first user's left (0644): consoles of both users started together each bring a preset of
// their own name, and the presets file keeps every one, with the mode and group it had; each
// save's own lock goes with it.
// The second user is nobody, with the group "users"; without root it cannot be.
TEST_F(ConsoleBatchTest, ConsolesOfTwoUsersStartedTogetherKeepEveryPreset)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs the test to run as root";
    const fs::path reachable = tovaline_test::ReachableByEveryone(TOVALINE_BIN_DIR);
    ASSERT_FALSE(reachable.empty()) << "no copy of " << TOVALINE_BIN_DIR << " every user reaches";
    constexpr gid_t kShared = 100; // "users"
    const SharedFolder shared;
    ASSERT_FALSE(shared.Path().empty());
    const fs::path root = shared.Path();
    const fs::path program = root / "program";
    fs::create_directories(program);
    fs::copy_file(TOVALINE_CONSOLE_PROGRAM, program / "Tovaline");
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins", program / "QVT2_Plug-Ins", fs::copy_options::recursive);
    const fs::path presets = program / "output_presets";
    const fs::path presetFile = presets / "all.xml";
    fs::create_directories(root / "out");
    ASSERT_EQ(::chmod((root / "out").c_str(), 01777), 0);
    // The second user's own registry, of the build's servers where that user reaches them, and temporary folder.
    const fs::path own = root / "second";
    fs::create_directories(own / "tmp");
    ASSERT_TRUE(MakeBuildRegistry(own / "registry.db", reachable.string()));
    ASSERT_TRUE(tovaline_test::GiveToNobody(own));

    std::string text;
    std::string presetName;
    ASSERT_NO_FATAL_FAILURE(
        WriteModelBatch(root / "model.xml", root / "out" / "clip.mxf", root / "clip", text, presetName));
    const auto batchOf = [&](const std::string& name) {
        const fs::path path = root / (name + ".xml");
        std::string batch = std::regex_replace(text, std::regex(Literal(presetName)), ">" + name + "<");
        WriteText(path, std::regex_replace(batch, std::regex("clip\\.mxf"), name + ".mxf"));
        return path;
    };
    const RunSetup first{program / "Tovaline", Registry(), Temporary(), Work()};

    // The first user's run makes the presets file; its lock file goes with it.
    const RunResult made = RunProgram(first, {batchOf("First").string()});
    ASSERT_EQ(made.status, 0) << made.error;
    ASSERT_EQ(::chown(presets.c_str(), 0, kShared), 0);
    ASSERT_EQ(::chmod(presets.c_str(), 02775), 0);
    ASSERT_EQ(::chown(presetFile.c_str(), 0, kShared), 0);
    ASSERT_EQ(::chmod(presetFile.c_str(), 0664), 0);
    const fs::path lock = presets / ".all.xml.lock";
    ASSERT_FALSE(fs::exists(lock));
    WriteText(lock, "");
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);

    const RunSetup second{"/usr/bin/setpriv", own / "registry.db", own / "tmp", own, reachable};
    constexpr int kEach = 8;
    std::vector<std::pair<std::string, StartedProgram>> runs;
    for (int i = 0; i < kEach; ++i) {
        const std::string firsts = "Farm " + std::to_string(i);
        const std::string seconds = "Second " + std::to_string(i);
        runs.emplace_back(firsts, StartProgram(first, {batchOf(firsts).string()}));
        runs.emplace_back(seconds, StartProgram(second, {"--reuid=65534", "--regid=65534", "--groups=100",
                                                         (program / "Tovaline").string(), batchOf(seconds).string()}));
    }
    for (auto& [name, started] : runs) {
        const RunResult run = FinishProgram(started);
        EXPECT_EQ(run.status, 0) << name << ": " << run.error;
        EXPECT_EQ(run.error.find("presets"), std::string::npos) << name << ": " << run.error;
    }
    const std::string stored = ReadAll(presetFile);
    EXPECT_NE(stored.find("<Name>First</Name>"), std::string::npos) << stored;
    for (const auto& [name, started] : runs)
        EXPECT_NE(stored.find("<Name>" + name + "</Name>"), std::string::npos) << name << stored;
    struct stat after {};
    ASSERT_EQ(::stat(presetFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(after.st_gid, kShared);
    EXPECT_EQ(Listing(presets), (std::set<std::string>{"all.xml"}));

    // A user whose mask keeps every file to itself saves the presets file, and the other
    // user still takes the lock and saves it after.
    const RunSetup masked{"/bin/sh", Registry(), Temporary(), Work()};
    const RunResult remade = RunProgram(
        masked, {"-c", "umask 077 && exec \"$0\" \"$@\"", (program / "Tovaline").string(), batchOf("Masked").string()});
    ASSERT_EQ(remade.status, 0) << remade.error;
    EXPECT_FALSE(fs::exists(lock));
    const RunResult later = RunProgram(second, {"--reuid=65534", "--regid=65534", "--groups=100",
                                                (program / "Tovaline").string(), batchOf("After").string()});
    EXPECT_EQ(later.status, 0) << later.error;
    EXPECT_EQ(later.error.find("presets"), std::string::npos) << later.error;
    const std::string kept = ReadAll(presetFile);
    for (const char* name : {"Masked", "After"})
        EXPECT_NE(kept.find("<Name>" + std::string(name) + "</Name>"), std::string::npos) << name << kept;

    // No presets file yet: the first save, by a user whose mask keeps every file to
    // itself, makes it with the folder's group and mode, and the other user then reads
    // and saves it.
    ASSERT_TRUE(fs::remove(presetFile));
    const RunResult fresh = RunProgram(
        masked, {"-c", "umask 077 && exec \"$0\" \"$@\"", (program / "Tovaline").string(), batchOf("New").string()});
    ASSERT_EQ(fresh.status, 0) << fresh.error;
    struct stat fileMade {};
    ASSERT_EQ(::stat(presetFile.c_str(), &fileMade), 0);
    EXPECT_EQ(fileMade.st_mode & 07777, 0664u);
    EXPECT_EQ(fileMade.st_gid, kShared);
    const RunResult next = RunProgram(second, {"--reuid=65534", "--regid=65534", "--groups=100",
                                               (program / "Tovaline").string(), batchOf("Next").string()});
    EXPECT_EQ(next.status, 0) << next.error;
    EXPECT_EQ(next.error.find("presets"), std::string::npos) << next.error;
    const std::string saved = ReadAll(presetFile);
    for (const char* name : {"New", "Next"})
        EXPECT_NE(saved.find("<Name>" + std::string(name) + "</Name>"), std::string::npos) << name << saved;
}

// A plug-in folder that is there but closed to the user who runs the program
// (no right to list it, another user's private folder): the start fails and
// names the folder with the system's cause, as for a missing one. The program
// runs as nobody, which the test can make itself only as root.
TEST_F(ConsoleTest, APlugInFolderClosedToTheUserIsNamedWithTheCause)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's folder needs the test to run as root";
    const fs::path reachable = tovaline_test::ReachableByEveryone(TOVALINE_BIN_DIR);
    ASSERT_FALSE(reachable.empty()) << "no copy of " << TOVALINE_BIN_DIR << " every user reaches";
    const SharedFolder shared;
    ASSERT_FALSE(shared.Path().empty());
    const fs::path program = shared.Path() / "program";
    const fs::path plugIns = program / "QVT2_Plug-Ins";
    fs::create_directories(program);
    fs::copy_file(TOVALINE_CONSOLE_PROGRAM, program / "Tovaline");
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins", plugIns, fs::copy_options::recursive);
    const fs::path own = shared.Path() / "second";
    fs::create_directories(own / "tmp");
    ASSERT_TRUE(MakeBuildRegistry(own / "registry.db", reachable.string()));
    WriteText(own / "b.xml", "<Tovaline_BatchTranscode/>");
    ASSERT_TRUE(tovaline_test::GiveToNobody(own));
    const RunSetup nobody{"/usr/bin/setpriv", own / "registry.db", own / "tmp", own, reachable};
    for (const mode_t mode : {0000, 0700, 0711, 0300}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(plugIns.c_str(), mode), 0);
        const RunResult run = RunProgram(
            nobody, {"--reuid=65534", "--regid=65534", "--clear-groups", (program / "Tovaline").string(), "b.xml"});
        EXPECT_EQ(run.status, kLibraryStartFailed) << run.error;
        EXPECT_EQ(run.error, " the plug-in folder " + plugIns.string() +
                                 " cannot be read: Permission denied; its components are not available.\n"
                                 " the output presets could not be set up.\n Quaymark::Initialize failed.\n");
        EXPECT_FALSE(fs::exists(program / "output_presets"));
    }
    // A plug-in file closed to the user is named as the folder is: without the
    // codecs it holds the presets cannot be set up.
    ASSERT_EQ(::chmod(plugIns.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((plugIns / "FFmpeg.zmb").c_str(), 0), 0);
    const RunResult run = RunProgram(
        nobody, {"--reuid=65534", "--regid=65534", "--clear-groups", (program / "Tovaline").string(), "b.xml"});
    EXPECT_EQ(run.status, kLibraryStartFailed) << run.error;
    EXPECT_EQ(run.error, " the plug-in file " + (plugIns / "FFmpeg.zmb").string() +
                             " cannot be read: Permission denied; its components are not available.\n"
                             " the output presets could not be set up.\n Quaymark::Initialize failed.\n");
}

// `own`, a folder for runs as nobody: a folder for their temporary files, a registry of the
// build's modules where every user reaches them (`reachable`), and the sample maker's
// sample "s" (made with the test's `registry`), all given to nobody.
void MakeNobodysSample(const fs::path& own, const fs::path& reachable, const fs::path& registry)
{
    fs::create_directories(own / "tmp");
    ASSERT_TRUE(MakeBuildRegistry(own / "registry.db", reachable.string()));
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram("TOVALINE_REGISTRY='" + registry.string() + "' '" +
                                                                  (fs::path(TOVALINE_BIN_DIR) / "tvsample").string() +
                                                                  "' '" + (own / "s").string() + "' 2 64 48 2>&1",
                                                              &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_TRUE(tovaline_test::GiveToNobody(own));
}

// The arguments of setpriv that run `command` as nobody under `ulimit -u limit`.
std::vector<std::string> AsNobodyAtTheLimit(int limit, const std::string& command)
{
    // The sanitizer's leak check at the exit needs a thread of its own.
    const std::string script =
        "ulimit -u " + std::to_string(limit) + " && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec " + command;
    return {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-c", script};
}

// A user who runs as many processes and threads as the limit on them allows
// (ulimit -u) cannot have the run's threads started: the run fails and says that,
// not that memory ran out (the system answers both with one EAGAIN), and leaves
// none of its files. The limit does not bind the superuser: the program runs as
// nobody, which the test can make itself only as root.
TEST_F(ConsoleTest, AThreadBeyondTheUsersLimitOnProcessesFailsTheRunWithThatCause)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the limit on processes binds another user only, whom the test needs root to be";
    const fs::path reachable = tovaline_test::ReachableByEveryone(TOVALINE_BIN_DIR);
    ASSERT_FALSE(reachable.empty()) << "no copy of " << TOVALINE_BIN_DIR << " every user reaches";
    const SharedFolder shared;
    ASSERT_FALSE(shared.Path().empty());
    const fs::path program = shared.Path() / "program";
    fs::create_directories(program);
    fs::copy_file(TOVALINE_CONSOLE_PROGRAM, program / "Tovaline");
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins", program / "QVT2_Plug-Ins", fs::copy_options::recursive);
    const fs::path own = shared.Path() / "second";
    ASSERT_NO_FATAL_FAILURE(MakeNobodysSample(own, reachable, Registry()));
    const RunSetup nobody{"/usr/bin/setpriv", own / "registry.db", own / "tmp", own, reachable};
    for (const int limit : {1, 2}) {
        SCOPED_TRACE("ulimit -u " + std::to_string(limit));
        const RunResult run =
            RunProgram(nobody, AsNobodyAtTheLimit(limit, "'" + (program / "Tovaline").string() + "' '" +
                                                             (own / "s" / "A001.xml").string() + "'"));
        EXPECT_EQ(run.status, kTranscodeFailed) << run.error;
        EXPECT_NE(run.error.find("failed: No thread can be started: the user runs as many processes and threads as "
                                 "the limit on them (ulimit -u) allows (0x800700A4).\n"),
                  std::string::npos)
            << run.error;
        EXPECT_EQ(run.error.find("memory"), std::string::npos) << run.error;
        EXPECT_TRUE(Listing(own / "s" / "out").empty());
    }
}

// The sample maker's scan meets the same limit: a scan whose thread cannot be started ends
// the run with 4 and the system's words for why, not that memory ran out, and nothing it was
// asked to write (a sample's batch file, a scan's batch file, a report) is written.
TEST_F(ConsoleTest, ASampleMakersScanBeyondTheUsersLimitOnProcessesEndsWithThatCause)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the limit on processes binds another user only, whom the test needs root to be";
    const fs::path reachable = tovaline_test::ReachableByEveryone(TOVALINE_BIN_DIR);
    ASSERT_FALSE(reachable.empty()) << "no copy of " << TOVALINE_BIN_DIR << " every user reaches";
    const SharedFolder shared;
    ASSERT_FALSE(shared.Path().empty());
    const fs::path own = shared.Path() / "second";
    ASSERT_NO_FATAL_FAILURE(MakeNobodysSample(own, reachable, Registry()));
    const RunSetup nobody{"/usr/bin/setpriv", own / "registry.db", own / "tmp", own, reachable};
    const std::string maker = "'" + (reachable / "tvsample").string() + "' ";
    const struct {
        const char* name;
        std::string arguments;
        fs::path written; // what the run must not write
    } cases[] = {
        {"a sample", "'" + (own / "made").string() + "' 2 64 48", own / "made" / "A001.xml"},
        {"a scan's batch file",
         "--scan '" + (own / "s" / "A001").string() + "' '" + (own / "b.xml").string() + "' '" +
             (own / "out" / "b.mxf").string() + "' 9 10 1235",
         own / "b.xml"},
        {"a report", "--report '" + (own / "s" / "A001").string() + "'", {}},
    };
    for (const int limit : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("ulimit -u " + std::to_string(limit) + ", " + c.name);
            const RunResult run = RunProgram(nobody, AsNobodyAtTheLimit(limit, maker + c.arguments));
            EXPECT_EQ(run.status, 4) << run.error;
            EXPECT_NE(run.error.find("tvsample: the scan could not start its thread: No thread can be started: the "
                                     "user runs as many processes and threads as the limit on them (ulimit -u) "
                                     "allows (0x800700A4); no report or batch file is written.\n"),
                      std::string::npos)
                << run.error;
            EXPECT_EQ(run.error.find("emory"), std::string::npos) << run.error;
            EXPECT_EQ(run.output, "");
            if (!c.written.empty()) {
                EXPECT_FALSE(fs::exists(c.written));
            }
        }
    }
}

// A plug-in file that is no whole library (cut short, empty, a folder or a link
// to nothing in its place) is named once, with its path and what it is, and the
// start fails as without its codecs; a cut one never reaches the loader, which
// would fault on the bytes it lacks. The sample maker's start meets it the same way,
// and names it once too.
TEST_F(ConsoleTest, APlugInFileThatIsNoWholeLibraryIsNamedOnceWithWhatItIs)
{
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const fs::path plugIn = PlugIns() / "FFmpeg.zmb";
    const fs::path built = fs::path(TOVALINE_BIN_DIR) / "QVT2_Plug-Ins" / "FFmpeg.zmb";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string words; // a pattern
    } cases[] = {
        {"cut at 4096 bytes",
         [&] {
             std::ifstream in(built, std::ios::binary);
             std::string head(4096, '\0');
             ASSERT_TRUE(in.read(head.data(), 4096));
             WriteText(plugIn, head);
         },
         R"(is cut: it holds 4096 bytes, and its segments reach byte \d+)"},
        {"empty", [&] { WriteText(plugIn, ""); }, "is empty"},
        {"a folder", [&] { fs::create_directory(plugIn); }, "is a folder"},
        {"a link to nothing", [&] { fs::create_symlink(Work() / "gone.zmb", plugIn); }, "is a link to nothing"},
    };
    fs::copy_file(fs::path(TOVALINE_BIN_DIR) / "tvsample", m_root / "program" / "tvsample");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(PlugIns());
        CopyPlugIns();
        fs::remove(plugIn);
        ASSERT_NO_FATAL_FAILURE(c.make());
        const std::string named = Literal("the plug-in file " + plugIn.string() + " ") + c.words +
                                  Literal("; its components are not available.\n");
        const RunResult run = Run({"b.xml"});
        EXPECT_EQ(run.status, kLibraryStartFailed) << run.error;
        EXPECT_EQ(run.output, kBanner);
        EXPECT_TRUE(std::regex_match(
            run.error,
            std::regex(" " + named +
                       Literal(" the output presets could not be set up.\n Quaymark::Initialize failed.\n"))))
            << run.error;
        const RunResult report = RunProgram({m_root / "program" / "tvsample", Registry(), Temporary(), Work()},
                                            {"--report", Work().string()});
        EXPECT_LT(report.status, 128) << "the sample maker ended by a signal";
        EXPECT_TRUE(std::regex_search(report.error, std::regex(Literal("the plug-in file " + plugIn.string() + " ") +
                                                               c.words + Literal("; its components are not available."))))
            << report.error;
        // Once: neither the library's log nor the plug-in host's says it again.
        const std::string path = plugIn.string();
        std::size_t times = 0;
        for (std::size_t at = report.error.find(path); at != std::string::npos; at = report.error.find(path, at + 1))
            ++times;
        EXPECT_EQ(times, 1u) << report.error;
        EXPECT_EQ(report.output.find("FFmpeg.zmb"), std::string::npos) << report.output;
    }
}

// The AAF library beside the programs is looked at before the loader maps it: one
// cut short or empty ends the start with its path and what it is, where the loader
// would fault the process (SIGBUS) on the bytes it lacks.
TEST_F(ConsoleTest, AnAafLibraryThatIsNoWholeLibraryEndsTheStartWithItsPathAndCause)
{
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const fs::path installed = Program().parent_path();
    const fs::path built = fs::path(TOVALINE_BIN_DIR);
    // The interchange library loads the AAF library from its own folder.
    fs::copy_file(built / "libtessel.so", installed / "libtessel.so", fs::copy_options::overwrite_existing);
    const fs::path library = installed / "libAAFCOAPI.so";
    const struct {
        const char* name;
        std::size_t bytes;
        std::string words; // a pattern
    } cases[] = {
        {"cut at 4096 bytes", 4096, R"(is cut: it holds 4096 bytes, and its segments reach byte \d+)"},
        {"empty", 0, "is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ifstream in(built / "libAAFCOAPI.so", std::ios::binary);
        std::string head(c.bytes, '\0');
        ASSERT_TRUE(in.read(head.data(), static_cast<std::streamsize>(c.bytes)));
        WriteText(library, head);
        const RunResult run = RunProgram(
            {Program(), Registry(), Temporary(), Work(), installed.string() + ":" + built.string()}, {"b.xml"});
        EXPECT_EQ(run.status, kLibraryStartFailed) << run.error;
        EXPECT_TRUE(std::regex_search(run.error, std::regex(Literal("the AAF library " + library.string() + " ") +
                                                            c.words +
                                                            Literal("; no MXF or AAF file can be read or written."))))
            << run.error;
    }
}

// A write past the limit on a file's size (ulimit -f) fails with the system's words
// and ends the run as a failed one, leaving none of its files; the signal the limit
// sends would end the program at once and leave its partial file and locks.
TEST_F(ConsoleBatchTest, AWritePastTheFileSizeLimitFailsTheRunWithItsWordsAndLeavesNothing)
{
    CopyPlugIns();
    fs::create_directories(Work() / "out");
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "b.xml", Work() / "out" / "clip.mxf"));
    int status = 0;
    const std::string error = tovaline_test::media::RunProgram(
        "exec 2>&1 >/dev/null; cd '" + Work().string() + "' && ulimit -f 64 && TOVALINE_REGISTRY='" +
            Registry().string() + "' LD_LIBRARY_PATH='" + TOVALINE_BIN_DIR + "' exec '" + Program().string() +
            "' b.xml",
        &status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << error;
    EXPECT_EQ(WEXITSTATUS(status), kTranscodeFailed) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_TRUE(Listing(Work() / "out").empty());
}

// A presets file that no program reads, a link to a device, a pipe, a folder or a
// file past any presets file's size, ends the start before the transcode: the run
// leaves no output and never waits on the pipe or grows with the device. The
// program runs under a time limit, which a wait on the pipe would meet.
TEST_F(ConsoleBatchTest, APresetsFileNoProgramReadsEndsTheStartBeforeTheTranscode)
{
    CopyPlugIns();
    fs::create_directories(Work() / "out");
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "b.xml", Work() / "out" / "clip.mxf"));
    const fs::path presets = PresetFile();
    fs::create_directories(presets.parent_path());
    const std::string notRegular = " is not a regular file (a pipe, device or socket); it is not read.";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string words;
    } cases[] = {
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", presets); }, notRegular},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(presets.c_str(), 0644), 0); }, notRegular},
        {"a folder", [&] { fs::create_directory(presets); }, " is a folder; it is not read."},
        // Another user of a shared presets folder may link the name to a file only this one reads.
        {"a link to a file",
         [&] {
             WriteText(Work() / "secret.xml", "only the user's own");
             ASSERT_EQ(::chmod((Work() / "secret.xml").c_str(), 0600), 0);
             fs::create_symlink(Work() / "secret.xml", presets);
         },
         " is a link (a presets file is read and saved only as a file of its own); it is not read."},
        {"a link to nothing", [&] { fs::create_symlink(Work() / "gone.xml", presets); },
         " is a link to nothing; it is not read."},
        {"a file of 17 MB", [&] { WriteText(presets, std::string(17u << 20, ' ')); },
         " is 17825792 bytes, larger than the 16 MB a presets file holds; it is not read."},
    };
    const RunSetup limited{"/usr/bin/timeout", Registry(), Temporary(), Work()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(presets);
        ASSERT_NO_FATAL_FAILURE(c.make());
        const RunResult run = RunProgram(limited, {"120", Program().string(), "b.xml"});
        EXPECT_EQ(run.status, kLibraryStartFailed) << run.error;
        EXPECT_EQ(run.error, " The output presets file " + presets.string() + c.words + "\n Quaymark::Initialize failed.\n");
        EXPECT_TRUE(Listing(Work() / "out").empty());
        EXPECT_EQ(Listing(presets.parent_path()), std::set<std::string>{"all.xml"});
        EXPECT_FALSE(fs::exists(Work() / "gone.xml"));
        if (fs::exists(Work() / "secret.xml")) {
            EXPECT_EQ(ReadAll(Work() / "secret.xml"), "only the user's own");
        }
    }
    // A file of a presets file's size is read as ever.
    fs::remove(presets);
    const RunResult run = Run({"b.xml"});
    EXPECT_EQ(run.status, 0) << run.error;
}

// A batch whose transcode names a burn-in preset the installation does not have is not
// run without its burn-in: the run ends 3 with the preset's name and writes nothing.
TEST_F(ConsoleBatchTest, ABatchNamingABurnInPresetThatIsNotThereIsNotRun)
{
    CopyPlugIns();
    fs::create_directories(Work() / "out");
    ASSERT_NO_FATAL_FAILURE(WriteBatchFile(Work() / "b.xml", Work() / "out" / "clip.mxf"));
    std::string text = ReadAll(Work() / "b.xml");
    const std::size_t end = text.find("</KN_Start>");
    ASSERT_NE(end, std::string::npos) << text;
    WriteText(Work() / "b.xml", text.insert(end + 11, "<BurnIn>No Such Burn-in</BurnIn>"));
    const RunResult run = Run({"b.xml"});
    EXPECT_EQ(run.status, kBadBatchFile) << run.error;
    EXPECT_NE(run.error.find("The burn-in preset \"No Such Burn-in\" is not one of this installation's"),
              std::string::npos)
        << run.error;
    EXPECT_TRUE(Listing(Work() / "out").empty());
}

// The presets file a run saves keeps the mode of the file it replaces; the
// partial file of a save that was killed goes with the next save, that of a save
// still going stays, and so does one of another machine sharing the folder, whose
// process numbers are not this machine's; a read of the file that fails once loses no preset and
// leaves no backup.
TEST_F(ConsoleBatchTest, ASavedPresetsFileKeepsItsModeAndLeavesNothingBeside)
{
    CopyPlugIns();
    fs::create_directories(Work() / "batch");
    std::string text;
    std::string presetName;
    ASSERT_NO_FATAL_FAILURE(
        WriteModelBatch(Work() / "batch" / "model.xml", Work() / "out" / "clip.mxf", {}, text, presetName));
    fs::create_directories(Work() / "out");
    const auto bring = [&](const std::string& name) {
        const fs::path path = Work() / "batch" / (name + ".xml");
        WriteText(path, std::regex_replace(text, std::regex(Literal(presetName)), ">" + name + "<"));
        return path.string();
    };
    const RunResult first = Run({bring("Start")});
    ASSERT_EQ(first.status, 0) << first.error;
    const fs::path presets = PresetFile().parent_path();
    const fs::path dead = presets / tovaline_test::PartialName("all.xml", 999999999);
    const fs::path living = presets / tovaline_test::PartialName("all.xml");
    const fs::path elsewhere = presets / tovaline_test::PartialName("all.xml", 999999999, L"another-node");
    for (const mode_t mode : {0600, 0640, 0664}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(PresetFile().c_str(), mode), 0);
        WriteText(dead, "a save that was killed");
        WriteText(living, "a save still going");
        WriteText(elsewhere, "a save of another machine");
        const std::string name = "Mode " + std::to_string(mode);
        const RunResult run = Run({bring(name)});
        ASSERT_EQ(run.status, 0) << run.error;
        struct stat after {};
        ASSERT_EQ(::stat(PresetFile().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_NE(ReadAll(PresetFile()).find("<Name>" + name + "</Name>"), std::string::npos);
        EXPECT_FALSE(fs::exists(dead));
        EXPECT_TRUE(fs::exists(living));
        EXPECT_EQ(ReadAll(elsewhere), "a save of another machine");
        fs::remove(living);
        fs::remove(elsewhere);
    }
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("read " + std::to_string(n));
        const std::string name = "Read " + std::to_string(n);
        const fs::path sign = Work() / "failed-call";
        fs::remove(sign);
        RunResult run;
        {
            ProgramEnvironment fail(FailedCallValues(PresetFile(), "read", n, EIO, sign));
            run = Run({bring(name)});
        }
        EXPECT_TRUE(fs::exists(sign)) << "no read of the presets file was made to fail";
        EXPECT_EQ(run.status, 0) << run.error;
        const std::string stored = ReadAll(PresetFile());
        for (const std::string& kept : {std::string("Start"), std::string("Mode 384"), name})
            EXPECT_NE(stored.find("<Name>" + kept + "</Name>"), std::string::npos) << kept << "\n" << run.error;
        EXPECT_EQ(Listing(presets), (std::set<std::string>{"all.xml"})) << run.error;
    }
    // A lock another program keeps past the wait: the save fails and says so once.
    const int held = ::open((presets / ".all.xml.lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string before = ReadAll(PresetFile());
    const RunResult waited = Run({bring("Held")});
    ::close(held);
    const std::string words = "The output presets were not saved to " + PresetFile().string() +
                              ": another program kept the file locked for 10 s.\n";
    const std::size_t at = waited.error.find(words);
    EXPECT_NE(at, std::string::npos) << waited.error;
    EXPECT_EQ(waited.error.find("locked", at + words.size()), std::string::npos) << waited.error;
    EXPECT_EQ(waited.error.find("not saved", at + words.size()), std::string::npos) << waited.error;
    EXPECT_TRUE(ReadAll(PresetFile()) == before) << "the presets file was written without the lock";
}

// Consoles and scans of the sample maker started together on one healthy
// registry as the registration program leaves it (its log of changes not yet
// folded into the file), round after round: every one of them starts (a console
// then refuses its batch file, which holds no transcode; a scan reports its clip).
TEST_F(ConsoleTest, ProgramsStartedTogetherOnOneRegistryAllStart)
{
    CopyPlugIns();
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    WriteDpxFrames(Work() / "card", 2);
    const fs::path made = m_root / "made" / "registry.db";
    fs::create_directories(made.parent_path());
    ASSERT_TRUE(MakeRegistry(made, BuildServers()));
    ASSERT_TRUE(fs::exists(made.string() + "-wal")) << "the registration program left no log to fold in";
    constexpr int kRounds = 4;
    constexpr int kEach = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path registry = m_root / ("round" + std::to_string(round)) / "registry.db";
        fs::create_directories(registry.parent_path());
        for (const char* part : {"", "-wal", "-shm"})
            if (fs::exists(made.string() + part))
                fs::copy_file(made.string() + part, registry.string() + part);
        const RunSetup console{Program(), registry, Temporary(), Work()};
        const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", registry, Temporary(), Work()};
        std::vector<StartedProgram> consoles;
        std::vector<StartedProgram> scans;
        for (int i = 0; i < kEach; ++i) {
            consoles.push_back(StartProgram(console, {"b.xml"}));
            scans.push_back(StartProgram(maker, {"--report", (Work() / "card").string()}));
        }
        for (const StartedProgram& started : consoles) {
            const RunResult run = FinishProgram(started);
            EXPECT_EQ(run.status, kBadBatchFile) << run.error;
            EXPECT_EQ(run.error, "Error reading (" + (Work() / "b.xml").string() +
                                     "). Reported error (Invalid Batch Transcode file)\n");
        }
        for (const StartedProgram& started : scans) {
            const RunResult run = FinishProgram(started);
            EXPECT_EQ(run.status, 0) << run.error;
            EXPECT_EQ(run.output.rfind("clip\t", 0), 0u) << run.output;
        }
    }
}

// A registry another program holds locked (the SQLite shell, in a transaction of
// its own): a start waits for it, as the library's own connection would, and goes
// on once it is free. One held past the wait is waited for once, however many of
// the start's reads meet the lock, and named in one error.
TEST_F(ConsoleTest, ARegistryHeldByAnotherProgramIsWaitedForOnce)
{
    if (!tovaline_test::media::HaveProgram("sqlite3"))
        GTEST_SKIP() << "the SQLite shell (sqlite3) is not installed";
    // How long the registry waits for a program that holds it.
    constexpr double kBusySeconds = 10;
    CopyPlugIns();
    WriteText(Work() / "b.xml", "<Tovaline_BatchTranscode/>");
    const fs::path held = Work() / "held";
    const fs::path registry = m_root / "held.db";
    const struct {
        int seconds; // how long the shell keeps the registry
        int status;
        std::string error;
    } cases[] = {
        {2, kBadBatchFile,
         "Error reading (" + (Work() / "b.xml").string() + "). Reported error (Invalid Batch Transcode file)\n"},
        // Longer than two waits, so that a second wait would not see the file free.
        {25, kLibraryStartFailed,
         " Registry " + registry.string() +
             ": busy: another program kept it locked for 10 s\n Quaymark::Initialize failed.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        fs::remove(held);
        for (const char* part : {"", "-wal", "-shm", "-journal"})
            fs::remove(registry.string() + part);
        fs::copy_file(Registry(), registry);
        const StartedProgram shell = StartProgram(
            {"/usr/bin/sqlite3", registry, Temporary(), Work()},
            {registry.string(), "PRAGMA journal_mode=DELETE", "BEGIN EXCLUSIVE", "SELECT count(*) FROM keys",
             ".shell touch '" + held.string() + "'; sleep " + std::to_string(c.seconds), "COMMIT"});
        for (int wait = 0; wait < 3000 && !fs::exists(held); ++wait)
            ::usleep(10000);
        ASSERT_TRUE(fs::exists(held)) << "the shell did not take the registry";
        const auto began = std::chrono::steady_clock::now();
        const RunResult run = RunWithRegistry(registry, {"b.xml"});
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(run.status, c.status) << run.error;
        EXPECT_EQ(run.error, c.error);
        // A generous bound: one wait of the busy time, never two.
        EXPECT_LT(waited, 1.5 * kBusySeconds);
        if (c.seconds > kBusySeconds) {
            EXPECT_GE(waited, kBusySeconds) << "the start did not wait for the registry";
        }
        const RunResult ended = FinishProgram(shell);
        EXPECT_EQ(ended.status, 0) << ended.output << ended.error;
    }
}

// A batch file under the byte limit whose document tree would take gigabytes (60 MB
// of empty elements) is refused in far less, and an allocation that fails ends
// the run with its words and the "failed" status, not the runtime's abort.
TEST_F(ConsoleTest, MemoryFollowsTheBytesOfTheBatchFile)
{
    CopyPlugIns();
    std::string parts = "<a/>";
    while (parts.size() < 60'000'000)
        parts += parts;
    parts.resize(60'000'000);
    WriteText(Work() / "many.xml", "<Tovaline_BatchTranscode>" + parts + "</Tovaline_BatchTranscode>\n");
    parts = std::string();
    const RunResult run = Run({"many.xml"});
    EXPECT_EQ(run.status, kBadBatchFile) << run.error;
    EXPECT_NE(run.error.find("Reported error the file holds more elements, attributes and texts than the 640 MB of "
                             "memory its reader may take hold ("),
              std::string::npos)
        << run.error;
    // The largest of the children this program has waited for, this one among them.
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 1'000'000) << "kB";

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator refuses any block above 2 MB: reading a larger
    // batch file into memory fails as it would on a machine out of memory.
    WriteText(Work() / "large.xml", "<Tovaline_BatchTranscode><Comment>" + std::string(3'000'000, 'c') +
                                        "</Comment></Tovaline_BatchTranscode>\n");
    const char* saved = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(saved ? saved : "") + ":allocator_may_return_null=1:max_allocation_size_mb=2";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    const RunResult starved = Run({"large.xml"});
    saved ? ::setenv("ASAN_OPTIONS", saved, 1) : ::unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(starved.status, kTranscodeFailed) << starved.error;
    EXPECT_NE(starved.error.find("Out of memory: the program ends here"), std::string::npos) << starved.error;
#endif
}

// A limit on open files too low for a run is named before anything starts; a soft
// limit below a hard one that suffices is raised, and the run goes on.
TEST_F(ConsoleTest, ALimitOnOpenFilesTooLowForARunIsNamed)
{
    const struct {
        const char* limit;
        int status;
        std::string error;
    } cases[] = {
        {"ulimit -n 8", kLibraryStartFailed,
         " Too many open files: the process may open 8 files at once (ulimit -n), and a run needs 64.\n"},
        {"ulimit -S -n 8", kBadBatchFile, (Work() / "missing.xml").string()},
    };
    CopyPlugIns();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        int status = 0;
        // The shell's own redirections need spare descriptors, so they come before
        // the limit; the sanitizer's leak check at the exit needs some too.
        const std::string error = tovaline_test::media::RunProgram(
            "exec 2>&1 >/dev/null; cd '" + Work().string() + "' && " + c.limit +
                " && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" TOVALINE_REGISTRY='" + Registry().string() +
                "' LD_LIBRARY_PATH='" + TOVALINE_BIN_DIR + "' exec '" + Program().string() + "' missing.xml",
            &status);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The cases under a limit on the address space (ulimit -v). The sanitizers' shadow
// memory takes terabytes of it before a program starts, so a sanitizer build skips
// them and the test run tries them in a build without the sanitizers.
class AddressSpaceLimits : public ConsoleTest {
};

// Memory that cannot be had: a nothrow allocation is answered null, as its caller
// is ready for; any other ends the run with the words and the "failed" status.
TEST(AddressSpaceLimitsInProcess, ANothrowAllocationIsAnsweredNullAndAnyOtherEndsTheRun)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators call no new-handler: their own nothrow forms answer null and the "
                    "others end the program with the sanitizer's report";
#endif
    const auto starve = [] {
        TovalineConsole::EndRunsOutOfMemory();
        // 64 MB more than the process has mapped.
        if (!tovaline_test::LimitAddressSpaceBeyondMapped(64u << 20))
            std::_Exit(10);
    };
    constexpr std::size_t kMore = 1u << 30;
    EXPECT_EXIT(
        {
            starve();
            char* volatile given = new (std::nothrow) char[kMore];
            if (given)
                std::_Exit(1);
            given = new (std::align_val_t{64}, std::nothrow) char[kMore];
            if (given)
                std::_Exit(2);
            given = new char[kMore];
            std::_Exit(given ? 3 : 4);
        },
        ::testing::ExitedWithCode(kTranscodeFailed), "^Out of memory: the program ends here");
}

// A limit on the address space (ulimit -v) is met with the words and the "failed"
// status, never a signal, and a run that succeeds under one limit succeeds under
// every larger one: the reservations made for speed take only what the limit
// leaves. Five HD frames that FFmpeg wrote, transcoded into the HD codec.
TEST_F(AddressSpaceLimits, LimitsOnTheAddressSpaceAreMetWithTheWords)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space before the program starts: "
                    "limits on it are tried in a build without the sanitizers";
#endif
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    CopyPlugIns();
    const fs::path card = Work() / "card" / "A001";
    fs::create_directories(card);
    fs::create_directories(Work() / "out");
    const fs::path output = Work() / "out" / "A001.mxf";
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 5 -pix_fmt gbrp10le "
        "-start_number 1 " +
            quoted(card / "A001_%04d.dpx") + " 2>&1 && TOVALINE_REGISTRY=" + quoted(Registry()) + " " +
            quoted(fs::path(TOVALINE_BIN_DIR) / "tvsample") + " --scan " + quoted(card) + " " +
            quoted(Work() / "b.xml") + " " + quoted(output) + " 9 10 1235 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;

    // Near the least limit that is enough a run's need varies with how its threads
    // meet (frames in flight): the limits lie further apart than that spread.
    bool succeeded = false;
    for (const int megabytes : {192, 256, 384, 512, 768, 1024, 1536, 2048, 4096}) {
        SCOPED_TRACE("ulimit -v " + std::to_string(megabytes * 1024));
        WriteText(output, "the earlier output");
        const std::string error = tovaline_test::media::RunProgram(
            "exec 2>&1 >/dev/null; cd " + quoted(Work()) + " && ulimit -v " + std::to_string(megabytes * 1024) +
                " && TOVALINE_REGISTRY=" + quoted(Registry()) + " LD_LIBRARY_PATH=" + quoted(TOVALINE_BIN_DIR) +
                " exec " + quoted(Program()) + " b.xml",
            &status);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << error;
        const int exit = WEXITSTATUS(status);
        EXPECT_TRUE(exit == 0 || exit == kTranscodeFailed) << exit << "\n" << error;
        if (exit == 0) {
            succeeded = true;
            EXPECT_NE(ReadAll(output), "the earlier output");
            if (tovaline_test::media::HaveProgram("ffprobe")) {
                EXPECT_EQ(tovaline_test::media::RunProgram("ffprobe -v error -count_frames -select_streams v:0 "
                                                           "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                                           quoted(output) + " 2>&1"),
                          "5\n");
            }
        } else {
            // Once a limit has been enough, every larger one is.
            EXPECT_FALSE(succeeded) << error;
            EXPECT_TRUE(error.find("Out of memory") != std::string::npos ||
                        error.find("Cannot allocate memory") != std::string::npos)
                << error;
            EXPECT_EQ(ReadAll(output), "the earlier output") << "the earlier output was replaced";
            // The run's partial and lock files go with it, however it ended.
            EXPECT_EQ(Listing(Work() / "out"), std::set<std::string>{"A001.mxf"}) << error;
        }
    }
    EXPECT_TRUE(succeeded) << "no limit up to 4 GB was enough";
}

// Limits on the address space from below what the start-up needs to above what
// a small clip's scan and transcode need, in steps of a few megabytes, each run
// in a child shell: the sample maker's report is whole with 0, or ends with the
// words of memory that ran out and 4, never with a report that leaves out what
// it could not read; the console program ends with 0 and its output or with 4,
// the words of memory that ran out and the earlier output kept. From its first
// instruction on neither ever ends by a signal. Below what the system's libraries
// need, a run can end before that instruction by a library's own abort in its
// start-up code; a byte written at the first instruction tells such a start apart
// from the program's own end. The loader, which maps the libraries at the start
// and the plug-ins later, ends a run it has no room for with 127 and its words.
TEST_F(AddressSpaceLimits, AScanThatRunsOutOfMemoryNeverSucceeds)
{
    static constexpr const char* kMemoryWords[] = {"Out of memory", "Cannot allocate memory"};
    static constexpr const char* kLoaderWords[] = {"out of memory", "error while loading shared libraries",
                                                   "failed to map segment", "cannot map"};
    const auto saysAny = [](const std::string& words, const auto& list) {
        return std::any_of(std::begin(list), std::end(list),
                           [&](const char* word) { return words.find(word) != std::string::npos; });
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes terabytes of address space before the program starts: "
                    "limits on it are tried in a build without the sanitizers";
#endif
    CopyPlugIns();
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    const std::string registry = "TOVALINE_REGISTRY=" + quoted(Registry()) + " LD_LIBRARY_PATH=" +
                                 quoted(TOVALINE_BIN_DIR) + " ";
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        registry + quoted(fs::path(TOVALINE_BIN_DIR) / "tvsample") + " " + quoted(Work() / "s") + " 4 64 48 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    const fs::path batch = Work() / "s" / "A001.xml";
    const fs::path output = Work() / "s" / "out" / "A001.mxf";
    const fs::path marker = Work() / "started";
    // The programs run marked: a byte in `marker` says that their own code began.
    const std::string marked = "TOVALINE_FIRST_INSTRUCTION_FD=3 LD_PRELOAD=" +
                               quoted(TOVALINE_MARK_FIRST_INSTRUCTION) + " " + registry;
    const std::string report = marked + "exec " + quoted(fs::path(TOVALINE_BIN_DIR) / "tvsample") + " --report " +
                               quoted(Work() / "s" / "A001") + " 2>" + quoted(Work() / "err.txt") + " 3>" +
                               quoted(marker);
    const std::string whole = tovaline_test::media::RunProgram(report, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ReadAll(marker), "1") << "the marker of the first instruction was not written";
    ASSERT_NE(whole.find("clip\tA001\t4\t"), std::string::npos) << whole;
    const std::string scan = marked + "exec " + quoted(fs::path(TOVALINE_BIN_DIR) / "tvsample") + " --scan " +
                             quoted(Work() / "s" / "A001") + " " + quoted(Work() / "scan.xml") + " " +
                             quoted(Work() / "s" / "out" / "scan.mxf") + " 0 8 1 >/dev/null 2>" +
                             quoted(Work() / "scan-err.txt") + " 3>" + quoted(marker);
    bool reported = false;
    bool scanned = false;
    bool transcoded = false;
    int highestBeforeStart = 0;
    int lowestStarted = 0;
    // Steps of 4 MB; also of 1.25 MB, up to 160 MB for the console program and
    // up to 120 MB for the report, where the start-up and the transcode find the
    // address space running out in one library's mapping, one thread's stack or
    // one allocation after another (a quarter of a megabyte moves it from one to
    // the next).
    constexpr int kReportFineUpTo = 120 << 10;
    std::set<int> limits;
    for (int kilobytes = 96 << 10; kilobytes <= 256 << 10; kilobytes += 4 << 10)
        limits.insert(kilobytes);
    for (int kilobytes = 96 << 10; kilobytes <= 160 << 10; kilobytes += 1280)
        limits.insert(kilobytes);
    // A run the loader ended (it maps the libraries at the start and the plug-ins and
    // their symbols later, and ends the process with 127 where it has no room), or one
    // that a library ended before the program's first instruction, is the libraries'
    // end, not the program's: it is counted, and nothing more is asked of it. The
    // loader's words reach standard error only where the program has not yet taken it
    // in for the library's messages.
    const auto programsOwnEnd = [&](int kilobytes, const std::string& words) {
        const bool started = ReadAll(marker) == "1";
        if (started && lowestStarted == 0)
            lowestStarted = kilobytes;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            EXPECT_TRUE(started || saysAny(words, kLoaderWords)) << "127 without the loader's words:\n" << words;
            highestBeforeStart = std::max(highestBeforeStart, started ? 0 : kilobytes);
            return false;
        }
        if (!started && WIFSIGNALED(status)) {
            highestBeforeStart = std::max(highestBeforeStart, kilobytes);
            return false;
        }
        return true;
    };
    for (const int kilobytes : limits) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
        const std::string limit = "ulimit -v " + std::to_string(kilobytes) + " && ";
        if (kilobytes % (4 << 10) == 0 || kilobytes <= kReportFineUpTo) {
            fs::remove(marker);
            const std::string lines = tovaline_test::media::RunProgram(limit + report, &status);
            const std::string error = ReadAll(Work() / "err.txt");
            if (programsOwnEnd(kilobytes, error)) {
                ASSERT_TRUE(WIFEXITED(status)) << "the report ended by signal " << WTERMSIG(status) << "\n" << error;
                if (WEXITSTATUS(status) == 0) {
                    reported = true;
                    EXPECT_EQ(lines, whole) << error;
                } else {
                    EXPECT_EQ(WEXITSTATUS(status), kTranscodeFailed) << error;
                    EXPECT_NE(error.find("tvsample: Out of memory: "), std::string::npos) << error;
                    // Standard output holds no line of a report.
                    std::istringstream reportLines(whole);
                    for (std::string line; std::getline(reportLines, line);)
                        EXPECT_EQ(lines.find(line), std::string::npos) << lines;
                }
            }
        }

        // The scan that writes a batch file meets the same limits: where the
        // report runs short, around 115 MB, and coarsely past it.
        if (kilobytes % (8 << 10) == 0 || (kilobytes >= 110 << 10 && kilobytes <= 122 << 10)) {
            fs::remove(Work() / "scan.xml");
            fs::remove(marker);
            tovaline_test::media::RunProgram(limit + scan, &status);
            const std::string error = ReadAll(Work() / "scan-err.txt");
            if (!programsOwnEnd(kilobytes, error)) {
                EXPECT_FALSE(fs::exists(Work() / "scan.xml")) << error;
            } else if (!WIFEXITED(status)) {
                ADD_FAILURE() << "the scan ended by signal " << WTERMSIG(status) << "\n" << error;
            } else if (WEXITSTATUS(status) == 0) {
                scanned = true;
                EXPECT_TRUE(fs::exists(Work() / "scan.xml"));
            } else {
                EXPECT_EQ(WEXITSTATUS(status), kTranscodeFailed) << error;
                EXPECT_NE(error.find("tvsample: Out of memory: "), std::string::npos) << error;
                // The batch file is there only when the words say it is whole.
                EXPECT_EQ(fs::exists(Work() / "scan.xml"),
                          error.find("; the batch file is written whole.\n") != std::string::npos)
                    << error;
            }
        }

        WriteText(output, "the earlier output");
        fs::remove(marker);
        const std::string words = tovaline_test::media::RunProgram(
            "exec 2>&1 >/dev/null; " + limit + marked + "exec " + quoted(Program()) + " " + quoted(batch) + " 3>" +
                quoted(marker),
            &status);
        if (!programsOwnEnd(kilobytes, words)) {
            EXPECT_EQ(ReadAll(output), "the earlier output") << words;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << "the console program ended by signal " << WTERMSIG(status) << "\n" << words;
        const int exit = WEXITSTATUS(status);
        EXPECT_TRUE(exit == 0 || exit == kTranscodeFailed) << exit << "\n" << words;
        if (exit == 0) {
            transcoded = true;
            EXPECT_NE(ReadAll(output), "the earlier output");
        } else {
            EXPECT_EQ(ReadAll(output), "the earlier output") << words;
            // A failed run says that memory ran out: in its own words, or the system's
            // for an allocation.
            EXPECT_TRUE(saysAny(words, kMemoryWords))
                << "exit " << exit << " without the words of memory that ran out:\n" << words;
        }
    }
    EXPECT_TRUE(reported) << "no limit up to 256 MB was enough for the report";
    EXPECT_TRUE(scanned) << "no limit up to 256 MB was enough for the scan";
    EXPECT_TRUE(transcoded) << "no limit up to 256 MB was enough for the transcode";
    EXPECT_GT(lowestStarted, 0) << "no run reached its first instruction";
    std::cout << "The programs reached their first instruction from " << lowestStarted
              << " KB on; the highest limit at which the libraries ended a run before it was " << highestBeforeStart
              << " KB.\n";
}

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
    EXPECT_NE(run.error.find(" of \"" + (Work() / "clip" / "c_0002.dpx").string() +
                             "\" failed: its first bytes are not the magic number of a DPX file"),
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
    const char* size = "64x36";
    // A movie trimmed by an edit list: FFmpeg's options that copy the coded movie
    // ("{coded}") into the clip with its packets whole, the frames coded first,
    // and the frames and timecode FFmpeg presents from the trimmed one.
    const char* trim = nullptr;
    int coded = 3;
    int frames = 3;
    const char* timecode = nullptr;
    // A movie trimmed by its picture track's edit list, rewritten once it is
    // coded, its samples all kept: the edits (media time at 12,800 a second,
    // duration in milliseconds), as an editing tool or a reference movie leaves them.
    std::vector<tovaline_test::media::MovieEdit> edits = {};
    // What the run says of the movie on standard error; null for nothing asked.
    const char* words = nullptr;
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
    // Its 8-bit twin ('2vuy') keeps its codes as FFmpeg decodes them, as it
    // does (43 dB at this raster; its luma spread as if of full range, 29 dB).
    {"TwoVuyTo1251", "-c:v rawvideo -pix_fmt uyvy422", "clip.mov", k720p25, 8, 1251, 40, kScaledInYcc720},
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
    // Program streams whose packs carry several pictures, or reordered ones, of
    // which only the first is stamped: every picture FFmpeg decodes is counted
    // and lands in its own place, past the span of the stamps too.
    {"Mpeg2ProgramStreamThreeBFramesTo1235", "-threads 1 -c:v mpeg2video -bf 3 -g 12 -q:v 2 -c:a mp2 -f mpeg",
     "clip.mpg", k1080p25, 10, 1235, 40, kAccurateChroma, "sine=f=440:r=48000", "320x240", nullptr, 25, 25},
    {"Mpeg1ProgramStreamTinyFramesTo1235", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg", "clip.mpg", k1080p25, 10, 1235,
     40, kAccurateChroma, "sine=f=440:r=48000", "64x48", nullptr, 10, 10},
    {"Mpeg1ProgramStreamTinyFramesOneSecondTo1235", "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg", "clip.mpg", k1080p25, 10,
     1235, 40, kAccurateChroma, "sine=f=440:r=48000", "64x48", nullptr, 25, 25},
    {"Mpeg2ProgramStreamTinyFramesTo1235", "-c:v mpeg2video -q:v 2 -c:a mp2 -f mpeg", "clip.mpg", k1080p25, 10, 1235,
     40, kAccurateChroma, "sine=f=440:r=48000", "64x48", nullptr, 10, 10},
    {"Mpeg2ProgramStreamTinyFramesOneSecondTo1235", "-c:v mpeg2video -q:v 2 -c:a mp2 -f mpeg", "clip.mpg", k1080p25, 10,
     1235, 40, kAccurateChroma, "sine=f=440:r=48000", "64x48", nullptr, 25, 25},
    // Untagged HD 4:2:2: its codes pass through into the BT.709 output.
    {"UntaggedHd422To1250", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "clip.mov", k720p25, 10, 1250, 40,
     kTakenAsBt709, nullptr, "1280x720"},
    {"Mpeg2ElementaryStreamTo1235", "-c:v mpeg2video -q:v 2 -f mpeg2video", "clip.m2v", k1080p25, 10, 1235, 40,
     kAccurateChroma},
    // Cut at 0.4 s from a movie of key frames 12 apart: the file keeps every packet from
    // the key frame before the cut (37) and its edit list presents 27 frames from the cut,
    // the first of them at the timecode given.
    {"H264EditListTo1235", "-c:v libx264 -g 12 -qp 4 -pix_fmt yuv420p", "coded.mov", k1080p25, 10, 1235, 35,
     kAccurateChroma, nullptr, "64x36", "-ss 0.4 -i {coded} -c copy -t 1 -timecode 08:00:00:00", 40, 27, "08:00:00:00"},
    // More cuts, their B-frames placed where the options say, of frames whose hues lie
    // 97 degrees apart (neighbours measure 6 to 8 dB): a cut whose end leaves
    // out B-frames coded after a later frame presents that frame after a gap in the
    // time stamps (frames 0 to 25, then 29 or 27), and counts it as the next; an
    // MPEG-4 cut of B-frames starts with an empty edit of two frames, so that its
    // first picture comes two frames after the timecode track's start.
    {"H264EditListKeyFrameEveryFifthCutOnAKeyFrameTo1235",
     "-vf hue=h=97*n -c:v libx264 -g 5 -bf 3 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p", "coded.mov", k1080p25, 10,
     1235, 35, kAccurateChroma, nullptr, "64x36", "-ss 0.4 -i {coded} -c copy -t 1 -timecode 08:00:00:00", 40, 27,
     "08:00:00:00"},
    {"H264EditListThreeBFramesCutOnAKeyFrameTo1235",
     "-vf hue=h=97*n -c:v libx264 -g 12 -bf 3 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p", "coded.mov", k1080p25, 10,
     1235, 35, kAccurateChroma, nullptr, "64x36", "-ss 0.48 -i {coded} -c copy -t 1 -timecode 08:00:00:00", 40, 27,
     "08:00:00:00"},
    {"H264EditListTwoBFramesCutOffAKeyFrameTo1235",
     "-vf hue=h=97*n -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p", "coded.mov", k1080p25, 10,
     1235, 35, kAccurateChroma, nullptr, "64x36", "-ss 0.4 -i {coded} -c copy -t 1 -timecode 08:00:00:00", 40, 27,
     "08:00:00:00"},
    {"H264EditListNoBFramesCutOffAKeyFrameTo1235", "-vf hue=h=97*n -c:v libx264 -g 5 -bf 0 -qp 4 -pix_fmt yuv420p",
     "coded.mov", k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36",
     "-ss 0.48 -i {coded} -c copy -t 1 -timecode 08:00:00:00", 40, 25, "08:00:00:00"},
    {"H264EditListEveryFrameAKeyFrameTo1235", "-vf hue=h=97*n -c:v libx264 -g 1 -qp 4 -pix_fmt yuv420p", "coded.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36",
     "-ss 0.44 -i {coded} -c copy -t 1 -timecode 08:00:00:00", 40, 25, "08:00:00:00"},
    {"Mpeg4EditListTwoBFramesCutOnAKeyFrameTo1235", "-vf hue=h=97*n -c:v mpeg4 -g 5 -bf 2 -q:v 2", "coded.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", "-ss 0.4 -i {coded} -c copy -t 1 -timecode 08:00:00:00",
     40, 24, "08:00:00:02"},
    {"Mpeg4EditListTwoBFramesCutOffAKeyFrameTo1235", "-vf hue=h=97*n -c:v mpeg4 -g 12 -bf 2 -q:v 2", "coded.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", "-ss 0.4 -i {coded} -c copy -t 1 -timecode 08:00:00:00",
     40, 24, "08:00:00:02"},
    {"Mpeg4EditListNoBFramesCutOffAKeyFrameTo1235", "-vf hue=h=97*n -c:v mpeg4 -g 12 -bf 0 -q:v 2", "coded.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", "-ss 0.4 -i {coded} -c copy -t 1 -timecode 08:00:00:00",
     40, 25, "08:00:00:00"},
    // MPEG-2 program streams of open groups of pictures (12 pictures, two
    // B-frames between references; pictures that change little, so that no
    // change of scene starts a group) trimmed with their packets whole inside a
    // group, with MP2 or AC-3 sound, small and at 720x576: the pictures that
    // decode, from the group's intra picture, which the trim stamps with its
    // decoding time only (the B-frames before it, of the group before, cannot
    // be decoded and are left out).
    {"Mpeg2ProgramStreamOpenGopsTrimmedAt053WithMp2To1235", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a mp2 -f vob",
     "coded.mpg", k1080p25, 10, 1235, 35, kAccurateChroma, "sine=f=440:r=48000", "160x120",
     "-ss 0.53 -i {coded} -c copy -t 1.0 -f vob", 75, 27},
    {"Mpeg2ProgramStreamOpenGopsTrimmedAt09WithMp2To1235", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a mp2 -f vob",
     "coded.mpg", k1080p25, 10, 1235, 35, kAccurateChroma, "sine=f=440:r=48000", "160x120",
     "-ss 0.9 -i {coded} -c copy -t 1.0 -f vob", 75, 25},
    {"Mpeg2ProgramStreamOpenGopsTrimmedAt137WithMp2To1235", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a mp2 -f vob",
     "coded.mpg", k1080p25, 10, 1235, 35, kAccurateChroma, "sine=f=440:r=48000", "160x120",
     "-ss 1.37 -i {coded} -c copy -t 1.0 -f vob", 75, 24},
    {"Mpeg2ProgramStreamOpenGopsTrimmedAt09WithAc3To1235", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a ac3 -f vob",
     "coded.mpg", k1080p25, 10, 1235, 35, kAccurateChroma, "sine=f=440:r=48000", "160x120",
     "-ss 0.9 -i {coded} -c copy -t 1.0 -f vob", 75, 25},
    {"Mpeg2ProgramStreamOpenGopsTrimmedAt053WithAc3To1235", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a ac3 -f vob",
     "coded.mpg", k1080p25, 10, 1235, 35, kAccurateChroma, "sine=f=440:r=48000", "160x120",
     "-ss 0.53 -i {coded} -c copy -t 1.0 -f vob", 75, 28},
    {"Mpeg2Pal720ProgramStreamOpenGopsTrimmedAt09WithMp2To1235",
     "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a mp2 -f vob", "coded.mpg", k1080p25, 10, 1235, 35,
     kAccurateChroma, "sine=f=440:r=48000", "720x576", "-ss 0.9 -i {coded} -c copy -t 1.0 -f vob", 75, 25},
    {"Mpeg2Pal720ProgramStreamOpenGopsTrimmedAt137WithAc3To1235",
     "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a ac3 -f vob", "coded.mpg", k1080p25, 10, 1235, 35,
     kAccurateChroma, "sine=f=440:r=48000", "720x576", "-ss 1.37 -i {coded} -c copy -t 1.0 -f vob", 75, 25},
    // Edit lists that start the pictures past a key frame after the first, of
    // every family of codec: the frames from the first one shown, decoded from
    // the key frame before it, at the timecode its track gives that picture;
    // ProRes 4444 keeps its chroma. H.264 of B-frames, key frames 12 apart,
    // shown from media frame 13 and 30 (its composition starts two frames in).
    {"ProResEditListFromItsSixthFrameTo1235", "-vf hue=h=97*n -c:v prores_ks -profile:v 0 -timecode 01:00:00:00",
     "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 45, "01:00:00:00",
     {{2560, 1800}}},
    {"DnxhrEditListFromItsSixthFrameTo1235",
     "-vf hue=h=97*n -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -timecode 01:00:00:00", "clip.mov", k1080p25, 10,
     1235, 35, kAccurateChroma, nullptr, "256x144", nullptr, 50, 45, "01:00:00:00", {{2560, 1800}}},
    {"MjpegEditListFromItsSixthFrameTo1235", "-vf hue=h=97*n -c:v mjpeg -q:v 2 -timecode 01:00:00:00", "clip.mov",
     k1080p25, 10, 1235, 30, kAccurateChroma, nullptr, "64x36", nullptr, 50, 45, "01:00:00:00", {{2560, 1800}}},
    {"ProRes4444EditListFromItsSixthFrameTo1250",
     "-vf hue=h=97*n -c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le -timecode 01:00:00:00", "clip.mov", k720p25, 10,
     1250, 35, "", nullptr, "64x36", nullptr, 50, 45, "01:00:00:00", {{2560, 1800}}},
    {"H264EditListFromMediaFrame13To1235",
     "-vf hue=h=97*n -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p -timecode 01:00:00:00",
     "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 37, "01:00:00:00",
     {{1024 + 13 * 512, 1480}}},
    {"H264EditListFromMediaFrame30To1235",
     "-vf hue=h=97*n -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p -timecode 01:00:00:00",
     "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 20, "01:00:00:00",
     {{1024 + 30 * 512, 800}}},
    // The middle cut out (frames 0 to 19, then from media frame 15: five frames
    // shown twice; of H.264, frames 0 to 9, then from media frame 30), and the
    // end cut by the edit's duration alone.
    {"ProResEditListMiddleCutOutTo1235", "-vf hue=h=97*n -c:v prores_ks -profile:v 0 -timecode 01:00:00:00",
     "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 40, "01:00:00:00",
     {{0, 800}, {7680, 800}}},
    {"ProResEditListEndCutTo1235", "-vf hue=h=97*n -c:v prores_ks -profile:v 0 -timecode 01:00:00:00", "clip.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 25, "01:00:00:00", {{0, 1000}}},
    {"H264EditListMiddleCutOutTo1235",
     "-vf hue=h=97*n -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p -timecode 01:00:00:00",
     "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 30, "01:00:00:00",
     {{1024, 400}, {1024 + 30 * 512, 800}}},
    // Edits that ask for more than the media holds from their start (a
    // duration past its end, one of 0xFFFFFFFF, a second edit that starts past
    // it): the frames the media holds from each edit's start, with a word.
    {"ProResEditListPastItsMediaFromFrame25To1235", "-vf hue=h=97*n -c:v prores_ks -profile:v 0", "clip.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 25, nullptr, {{12800, 2000}},
     "asks for 2.00 seconds of its pictures' media, which holds 1.00 from where its edits start"},
    {"ProResEditListOfTheLongestDurationFromFrame5To1235", "-vf hue=h=97*n -c:v prores_ks -profile:v 0", "clip.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 45, nullptr, {{2560, 0xFFFFFFFFu}},
     "which holds 1.80 from where its edits start: its frames are the 45 it holds"},
    {"ProResEditListSecondEditPastItsMediaTo1235", "-vf hue=h=97*n -c:v prores_ks -profile:v 0", "clip.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 25, nullptr,
     {{0, 1000}, {30000, 1000}}, "its frames are the 25 it holds"},
    {"H264EditListPastItsMediaFromFrame25To1235",
     "-vf hue=h=97*n -c:v libx264 -g 12 -bf 0 -qp 4 -pix_fmt yuv420p", "clip.mov", k1080p25, 10, 1235, 35,
     kAccurateChroma, nullptr, "64x36", nullptr, 50, 25, nullptr, {{12800, 2000}}, "its frames are the 25 it holds"},
    {"DnxhrEditListPastItsMediaFromFrame25To1235", "-vf hue=h=97*n -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p",
     "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "256x144", nullptr, 50, 25, nullptr,
     {{12800, 2000}}, "its frames are the 25 it holds"},
    // Edits past the media that start off a frame's boundary, a tick before it
    // or after it, or inside a frame: the frames FFmpeg shows from the edit's start.
    {"DnxhrEditListPastItsMediaFromATickBeforeFrame25To1235",
     "-vf hue=h=97*n -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", "clip.mov", k1080p25, 10, 1235, 35,
     kAccurateChroma, nullptr, "256x144", nullptr, 50, 25, nullptr, {{12799, 2000}}, "its frames are the 25 it holds"},
    {"DnxhrEditListPastItsMediaFromATickAfterFrame25To1235",
     "-vf hue=h=97*n -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", "clip.mov", k1080p25, 10, 1235, 35,
     kAccurateChroma, nullptr, "256x144", nullptr, 50, 24, nullptr, {{12801, 2000}}, "its frames are the 24 it holds"},
    {"DnxhrEditListPastItsMediaFromInsideFrame12To1235",
     "-vf hue=h=97*n -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", "clip.mov", k1080p25, 10, 1235, 35,
     kAccurateChroma, nullptr, "256x144", nullptr, 50, 37, nullptr, {{6400, 1800}}, "its frames are the 37 it holds"},
    {"H264EditListPastItsMediaFromATickAfterFrame25To1235",
     "-vf hue=h=97*n -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p", "clip.mov", k1080p25,
     10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 24, nullptr, {{1024 + 12801, 2000}},
     "its frames are the 24 it holds"},
    // A phone's MP4: H.264 of B-frames, whose composition starts two frames in, and AAC.
    {"PhoneMp4EditListPastItsMediaFromFrame25To1235",
     "-vf hue=h=97*n -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p -c:a aac", "clip.mp4",
     k1080p25, 10, 1235, 35, kAccurateChroma, "sine=f=440:r=48000", "64x36", nullptr, 50, 25, nullptr,
     {{1024 + 12800, 2000}}, "its frames are the 25 it holds"},
    // An edit that starts a tick into the first frame: FFmpeg's MJPEG decoder
    // shows that frame, which the edit leaves out, all the same (its ProRes
    // decoder does not); of a movie with a timecode track too.
    {"MjpegEditListATickIntoItsFirstFrameTo1235", "-vf hue=h=97*n -c:v mjpeg -q:v 2", "clip.mov", k1080p25, 10, 1235,
     30, kAccurateChroma, nullptr, "64x36", nullptr, 50, 50, nullptr, {{1, 2000}}},
    {"MjpegWithTimecodeEditListATickIntoItsFirstFrameTo1235",
     "-vf hue=h=97*n -c:v mjpeg -q:v 2 -timecode 01:00:00:00", "clip.mov", k1080p25, 10, 1235, 30, kAccurateChroma,
     nullptr, "64x36", nullptr, 25, 25, nullptr, {{1, 1000}}},
    {"ProResEditListATickIntoItsFirstFrameTo1235", "-vf hue=h=97*n -c:v prores_ks -profile:v 0", "clip.mov",
     k1080p25, 10, 1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 49, nullptr, {{1, 2000}}},
    // An edit of a millisecond shows the frame it lies in.
    {"ProResEditListOfAMillisecondTo1235", "-vf hue=h=97*n -c:v prores_ks -profile:v 0", "clip.mov", k1080p25, 10,
     1235, 35, kAccurateChroma, nullptr, "64x36", nullptr, 50, 1, nullptr, {{2560, 1}}},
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
        const std::string sound = movie.sound ? std::string("-f lavfi -i ") + movie.sound + " -t " +
                                                    std::to_string(movie.coded / 25.0) + " -map 0:v -map 1:a "
                                              : std::string();
        const fs::path coded = movie.trim ? m_root / movie.file : Work() / "clip" / movie.file;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=" + std::string(movie.size) +
                ":rate=25,gblur=sigma=1.5 " + sound + "-frames:v " + std::to_string(movie.coded) + " " +
                std::string(movie.encode) + " '" + coded.string() + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        if (movie.trim) {
            std::string trim = movie.trim;
            trim.replace(trim.find("{coded}"), 7, "'" + coded.string() + "'");
            const std::string trimmed = tovaline_test::media::RunProgram(
                "ffmpeg -nostdin -v error " + trim + " '" + Source(movie).string() + "' 2>&1", &status);
            ASSERT_EQ(status, 0) << trimmed;
        }
        if (!movie.edits.empty()) {
            ASSERT_TRUE(tovaline_test::media::RewriteEditList(coded.string(), movie.edits));
        }
    }

    // The source file the scan finds: a trimmed one is "clip" of the coded one's kind.
    fs::path Source(const MovieCase& movie)
    {
        return Work() / "clip" / (movie.trim ? "clip" + fs::path(movie.file).extension().string() : movie.file);
    }

    // The run of the one clip the scan finds in folder into out/clip.mxf, under a
    // 720p 29.97 preset of 8-bit uncompressed pictures named `preset`.
    RunResult RunScannedAt720p2997(const fs::path& folder, const std::string& preset)
    {
        const MovieCase movie{preset.c_str(), "", "", 3, 8, 1, 35};
        const fs::path batch = Work() / "clip.xml";
        WriteScannedBatchFile(folder, movie, batch, Work() / "out" / "clip.mxf");
        return Run({batch.string()});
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

    // Transcodes the one clip a scan of `folder` makes with `movie`'s preset
    // and checks that the run succeeds and that its output holds `frames`
    // frames, each the frame of its number of FFmpeg's decode of `reference`
    // by at least `floor` dB; gives the run's standard error.
    std::string ExpectFramesOfTheirNumbers(const fs::path& folder, const MovieCase& movie, const fs::path& reference,
                                           int frames, double floor = 35)
    {
        const fs::path batch = Work() / "clip.xml";
        const fs::path output = Work() / "out" / "clip.mxf";
        fs::create_directories(output.parent_path());
        fs::remove(output);
        WriteScannedBatchFile(folder, movie, batch, output);
        // Run as a farm runs it, without -debug: the decoder program's notes on the
        // movie still reach standard error.
        const RunResult run = Run({batch.string()});
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        const std::vector<double> psnrs = tovaline_test::media::FramePsnrs(
            output.string(), reference.string(), 1920, 1080, "setparams=range=tv,", movie.reference);
        EXPECT_EQ(tovaline_test::media::DecodedFrameCount(output.string()), frames);
        EXPECT_EQ(psnrs.size(), static_cast<std::size_t>(frames));
        for (std::size_t frame = 0; frame < psnrs.size(); ++frame)
            EXPECT_GE(psnrs[frame], floor) << "frame " << frame;
        return run.error;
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
    const fs::path source = Source(movie);
    const fs::path batch = Work() / "clip.xml";
    const fs::path output = Work() / "out" / "clip.mxf";
    WriteScannedBatchFile(Work() / "clip", movie, batch, output);
    // The frames FFmpeg plays from the source are the ones the row expects.
    ASSERT_EQ(tovaline_test::media::DecodedFrameCount(source.string()), movie.frames);

    const RunResult run = Run({"-debug", batch.string()});
    ASSERT_EQ(run.status, 0) << run.output << run.error;
    EXPECT_EQ(tovaline_test::media::DecodedFrameCount(output.string()), movie.frames);
    if (movie.words) {
        EXPECT_NE(run.error.find(movie.words), std::string::npos) << run.error;
    }
    if (movie.timecode) {
        EXPECT_EQ(tovaline_test::media::RunProgram("ffprobe -v error -show_entries stream_tags=timecode -of "
                                                   "default=nw=1:nk=1 '" +
                                                   output.string() + "' 2>/dev/null"),
                  std::string(movie.timecode) + "\n");
    }
    const int width = movie.videoFormat == k720p25 ? 1280 : 1920;
    const int height = movie.videoFormat == k720p25 ? 720 : 1080;
    // The 10-bit coders' files are read as video range whatever their descriptor says.
    const std::string range = movie.bits == 10 ? "setparams=range=tv," : "";
    // A cut movie's every frame is the one FFmpeg presents in its place.
    if (movie.trim || !movie.edits.empty()) {
        const std::vector<double> psnrs =
            tovaline_test::media::FramePsnrs(output.string(), source.string(), width, height, range, movie.reference);
        ASSERT_EQ(psnrs.size(), static_cast<std::size_t>(movie.frames));
        for (std::size_t frame = 0; frame < psnrs.size(); ++frame)
            EXPECT_GE(psnrs[frame], movie.minimumPsnr) << "frame " << frame;
        return;
    }
    // Each frame lands in its own place: the first ones, the middle and the last.
    std::set<int> judged{0, 1, 2, movie.frames / 2, movie.frames - 1};
    for (int frame : judged)
        EXPECT_GE(tovaline_test::media::FramePsnr(output.string(), source.string(), frame, width, height, range,
                                                  movie.reference),
                  movie.minimumPsnr)
            << "frame " << frame;
}

// Y'CbCr movies at the 1080 presets' raster and at 720 lines scaled to it,
// ProRes 4444 (and 4:4:4 H.264) beside 422 HQ: four flat bands of Y above
// white, white, black and below black (1000, 940, 64 and 20) with neutral
// colour difference, and a field of colours that runs out of the R'G'B' cube
// (Cb and Cr from 64 to 960). A source of full chroma is read in Y'CbCr as
// 4:2:2 is, its chroma thinned as FFmpeg's scaler thins it, in the step that
// scales it where the preset scales: each band's mean Y as FFmpeg decodes the
// MXF keeps its code (250, 235, 16 and 5 at 8 bits), and the colours measure
// at least 50 dB against FFmpeg's own decode of the source thinned to the
// output's 4:2:2 at its raster (through R'G'B' held to 0..1, the bands came
// out 940, 940, 64 and 64 and the colours at 21 dB). A movie with alpha, whose
// alpha the codec does not carry, keeps its codes as well. A BT.601 movie of
// full chroma changes matrix on its codes before it is thinned and scaled: its
// bands keep their codes as well, its colours against zimg's change of matrix
// on FFmpeg's decode, thinned and scaled as above.
TEST_F(ConsoleMovieBase, AYCbCrMovieOfEveryChromaKeepsItsCodesAtTheOutputsRaster)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    using tovaline_test::media::Quoted;
    using tovaline_test::media::RunProgram;
    const std::string bands =
        "geq=lum=if(lt(X\\,W/4)\\,1000\\,if(lt(X\\,W/2)\\,940\\,if(lt(X\\,3*W/4)\\,64\\,20))):cb=512:cr=512";
    const std::string colours = "geq=lum=200+X*480/W:cb=64+X*896/(W-1):cr=960-Y*896/(H-1)";
    const struct {
        const char* name;
        const char* format; // of the pictures FFmpeg codes
        const char* encode;
        bool coloured;
        const char* size = "1920x1080";
        bool bt601 = false; // else BT.709
    } sources[] = {
        {"ProRes 4444", "yuv444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", false},
        {"ProRes 422 HQ", "yuv422p10le", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", false},
        {"ProRes 4444 colours", "yuv444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", true},
        {"ProRes 422 HQ colours", "yuv422p10le", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", true},
        {"ProRes 4444 with alpha", "yuva444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", false},
        // At 720 lines, scaled by the preset.
        {"ProRes 4444 at 720", "yuv444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", false, "1280x720"},
        {"ProRes 422 HQ at 720", "yuv422p10le", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", false, "1280x720"},
        {"ProRes 4444 colours at 720", "yuv444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", true,
         "1280x720"},
        {"ProRes 4444 with alpha at 720", "yuva444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", false,
         "1280x720"},
        {"H.264 4:4:4 at 720", "yuv444p10le", "-c:v libx264 -qp 0 -pix_fmt yuv444p10le", false, "1280x720"},
        // BT.601, at the output's raster and scaled.
        {"BT.601 ProRes 4444", "yuv444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", false, "1920x1080",
         true},
        {"BT.601 ProRes 4444 colours", "yuv444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", true,
         "1920x1080", true},
        {"BT.601 ProRes 4444 with alpha at 720", "yuva444p10le", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le",
         false, "1280x720", true},
        {"BT.601 H.264 4:4:4 colours at 720", "yuv444p10le", "-c:v libx264 -qp 0 -pix_fmt yuv444p10le", true,
         "1280x720", true},
    };
    const struct {
        int bits;
        int compression;
    } presets[] = {{10, 1235}, {8, 1237}};
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    constexpr int kWidth = 1920, kHeight = 1080, kFrames = 2;
    for (const auto& source : sources)
        for (const auto& preset : presets) {
            SCOPED_TRACE(std::string(source.name) + ", " + std::to_string(preset.bits) + "-bit preset");
            fs::remove_all(Work() / "clip");
            fs::remove_all(Work() / "out");
            fs::create_directories(Work() / "clip");
            fs::create_directories(Work() / "out");
            const fs::path movie = Work() / "clip" / "clip.mov";
            // Each source's movie is made once, for its first preset: the other
            // presets' rows transcode a copy of it.
            const fs::path coded = Work() / "coded.mov";
            int status = 0;
            std::string made;
            if (&preset == presets) {
                // The alpha plane a ramp, so that it is no plane the coder may leave out.
                const bool withAlpha = std::string(source.format).find("yuva") == 0;
                const std::string alpha = withAlpha ? ":a=X*1023/(W-1)" : "";
                // A BT.601 movie's frames are tagged on their way to the coder, where
                // the ProRes coder takes the tags into its frame headers.
                const std::string tags =
                    source.bt601 ? "-vf setparams=colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m"
                                   ":range=tv "
                                 : "";
                fs::remove(coded);
                made = RunProgram("ffmpeg -nostdin -v error -f lavfi -i 'nullsrc=s=" + std::string(source.size) +
                                      ":r=25,format=" + std::string(source.format) + "," +
                                      (source.coloured ? colours : bands) + alpha +
                                      ",setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv' "
                                      "-frames:v " +
                                      std::to_string(kFrames) + " " + tags + source.encode + " " +
                                      Quoted(coded.string()) + " 2>&1",
                                  &status);
                ASSERT_EQ(status, 0) << made;
                if (source.bt601) {
                    EXPECT_EQ(RunProgram("ffprobe -v error -read_intervals %+#1 -show_entries frame=color_space -of "
                                         "default=nw=1:nk=1 " +
                                         Quoted(coded.string()) + " 2>&1"),
                              "smpte170m\n");
                }
            }
            ASSERT_TRUE(fs::copy_file(coded, movie));
            // A preset of its own for each row, named by it.
            const std::string presetName = std::string(source.name) + " " + std::to_string(preset.bits);
            MovieCase row{presetName.c_str(), "", "clip.mov", k1080p25, preset.bits, preset.compression, 50};
            const fs::path batch = Work() / "clip.xml";
            const fs::path output = Work() / "out" / "clip.mxf";
            ASSERT_NO_FATAL_FAILURE(WriteScannedBatchFile(Work() / "clip", row, batch, output));
            const RunResult run = Run({batch.string()});
            ASSERT_EQ(run.status, 0) << run.output << run.error;
            ASSERT_EQ(tovaline_test::media::DecodedFrameCount(output.string()), kFrames);
            const bool ten = preset.bits == 10;
            const char* planes = ten ? "yuv422p10le" : "yuv422p";
            if (source.coloured) {
                // FFmpeg's decode of the source thinned to the output's 4:2:2 by its
                // own scaler, scaled to the output's raster in the same step; a
                // BT.601 one's matrix changed by zimg first, with no R'G'B' held
                // between (FFmpeg's scaler changes it through R'G'B' held to 0..1).
                const fs::path reference = Work() / "reference.yuv";
                const std::string toBt709 =
                    source.bt601 ? "zscale=matrixin=170m:matrix=709:rangein=limited:range=limited:dither=none,"
                                   "format=yuv444p16le,"
                                 : "";
                made = RunProgram("ffmpeg -nostdin -v error -y -i " + Quoted(movie.string()) + " -vf " + toBt709 +
                                      "scale=1920:1080:flags=bicubic -f rawvideo -pix_fmt " + planes + " " +
                                      Quoted(reference.string()) + " 2>&1",
                                  &status);
                ASSERT_EQ(status, 0) << made;
                const double psnr = tovaline_test::media::LowestPsnr(
                    output.string(), {reference.string(), planes, kWidth, kHeight}, "", "setparams=range=tv");
                std::printf("%s, %d-bit preset: lowest PSNR %.2f dB\n", source.name, preset.bits, psnr);
                EXPECT_GE(psnr, 50.0);
                continue;
            }
            // Each band's mean Y over every frame, the eight columns at its edges left out.
            const std::string decoded = RunProgram("ffmpeg -nostdin -v error -i " + Quoted(output.string()) +
                                                   " -f rawvideo -pix_fmt " + planes + " - 2>/dev/null");
            const std::size_t sample = ten ? 2 : 1;
            const std::size_t frameBytes = static_cast<std::size_t>(kWidth) * kHeight * 2 * sample;
            ASSERT_EQ(decoded.size(), frameBytes * kFrames);
            const int levels[] = {1000, 940, 64, 20};
            const int band = kWidth / 4;
            for (int b = 0; b < 4; ++b) {
                double sum = 0;
                long long count = 0;
                for (int frame = 0; frame < kFrames; ++frame)
                    for (int y = 0; y < kHeight; ++y)
                        for (int x = b * band + 8; x < (b + 1) * band - 8; ++x) {
                            const std::size_t at =
                                frameBytes * frame + (static_cast<std::size_t>(y) * kWidth + x) * sample;
                            const auto low = static_cast<unsigned char>(decoded[at]);
                            sum += ten ? low | static_cast<unsigned char>(decoded[at + 1]) << 8 : low;
                            ++count;
                        }
                const double mean = sum / static_cast<double>(count);
                std::printf("%s, %d-bit preset: band %d mean Y %.2f\n", source.name, preset.bits, b, mean);
                EXPECT_NEAR(mean, ten ? levels[b] : std::round(levels[b] / 4.0), 0.5) << "band " << b;
            }
        }
}

// An MXF file's KLV packets in the order the file holds them: where each key
// starts, its key's item type byte (0x15 a picture, 0x04 a system item, 0x01
// fill keys carry 0x01 in their fifth byte) and where its BER length lies.
struct KlvAt {
    std::size_t key = 0;
    std::size_t length = 0; // where its BER length starts
    std::size_t bytes = 0;  // of its BER length
    std::size_t end = 0;
};

std::vector<KlvAt> KlvPackets(const std::string& file)
{
    std::vector<KlvAt> packets;
    for (std::size_t at = 0; at + 17 <= file.size();) {
        KlvAt klv{at, at + 16, 1, 0};
        std::uint64_t value = static_cast<std::uint8_t>(file[at + 16]);
        if (value & 0x80) {
            klv.bytes += value & 0x7F;
            value = 0;
            for (std::size_t i = 1; i < klv.bytes && at + 16 + i < file.size(); ++i)
                value = value << 8 | static_cast<std::uint8_t>(file[at + 16 + i]);
        }
        klv.end = at + 16 + klv.bytes + static_cast<std::size_t>(value);
        packets.push_back(klv);
        at = klv.end;
    }
    return packets;
}

bool IsPicturePacket(const std::string& file, const KlvAt& klv)
{
    return file[klv.key + 4] == 0x01 && file[klv.key + 5] == 0x02 && file[klv.key + 12] == 0x15;
}

// The `n`th picture packet of an MXF file (from 1), and where its picture
// header starts; false where the file has fewer pictures.
bool NthPicture(const std::string& file, int n, KlvAt* packet, std::size_t* header)
{
    int pictures = 0;
    for (const KlvAt& klv : KlvPackets(file))
        if (IsPicturePacket(file, klv) && ++pictures == n) {
            *packet = klv;
            *header = file.find(std::string("\0\0\1\0", 4), klv.length + klv.bytes);
            return true;
        }
    return false;
}

// Gives the first fill (else system item) packet after picture `picture` of an
// MXF file, whose BER length is of four bytes, the length `ber` instead.
void ClaimAfterPicture(std::string& file, int picture, bool systemItem, const std::string& ber)
{
    int pictures = 0;
    for (const KlvAt& klv : KlvPackets(file)) {
        pictures += IsPicturePacket(file, klv);
        const bool kind = systemItem ? file[klv.key + 4] == 0x02 && file[klv.key + 12] == 0x04
                                     : file[klv.key + 4] == 0x01 && file[klv.key + 5] == 0x01;
        if (pictures == picture && kind && klv.bytes == 4) {
            file.replace(klv.length, 4, ber);
            return;
        }
    }
    FAIL() << "no such packet after picture " << picture;
}

// Puts `bytes` into an MXF file at `at`, inside the packet that holds it, and
// moves by their length the offsets of its partitions that lie past it (in
// every partition pack and in the random index pack), as the file names them.
void InsertIntoPacket(std::string& file, std::size_t at, const std::string& bytes)
{
    const auto patch = [&](std::size_t field) {
        std::uint64_t offset = 0;
        for (int i = 0; i < 8; ++i)
            offset = offset << 8 | static_cast<std::uint8_t>(file[field + i]);
        if (offset < at)
            return;
        offset += bytes.size();
        for (int i = 7; i >= 0; --i, offset >>= 8)
            file[field + i] = static_cast<char>(offset & 0xFF);
    };
    static const std::string kPartition("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01", 13);
    for (const KlvAt& klv : KlvPackets(file)) {
        if (file.compare(klv.key, kPartition.size(), kPartition) != 0)
            continue;
        const std::size_t value = klv.length + klv.bytes;
        if (file[klv.key + 13] == 0x11) {
            // The random index pack: body SID and byte offset pairs, then its own length.
            for (std::size_t pair = value; pair + 12 + 4 <= klv.end; pair += 12)
                patch(pair + 4);
        } else if (file[klv.key + 13] >= 0x02 && file[klv.key + 13] <= 0x04) {
            // This, the previous and the footer partition, after the versions and KAG size.
            for (std::size_t field : {value + 8, value + 16, value + 24})
                patch(field);
        }
    }
    file.insert(at, bytes);
}

// An OP1a MXF file by FFmpeg damaged by hand or cut as a partial copy leaves
// it: every frame is read from where its own packet lies, so a fill or system
// item whose length claims more than it holds moves no frame into another's
// place (FFmpeg's own demuxer loses the frames after it), a cut file is listed
// with the frames from the first up to the first it does not hold whole (I and
// P pictures, so that they are its whole packets), and a picture whose coding
// extension is damaged, which makes FFmpeg guess the rate from the first
// pictures at 21.9 frames a second, counts by the file's edit rate. Each output
// frame is the source's frame of its number (their hues lie 97 degrees apart,
// neighbours 6 to 8 dB), judged against FFmpeg's decode of the undamaged file, or
// of the damaged one where a damaged picture is among the frames. A whole file
// whose picture header's temporal reference is damaged is not called cut: it
// gives the frames FFmpeg decodes from it; nor is one whose picture packet's
// key is damaged, whose picture is read from it all the same.
TEST_F(ConsoleMovieBase, ADamagedOrCutMxfFileGivesEachFrameFromItsOwnPacket)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string withSound = "-f lavfi -i testsrc=size=64x36:rate=25:d=0.4,gblur=sigma=1.5,hue=h=97*n -f lavfi -i "
                                  "sine=r=48000:d=0.4 -c:v mpeg2video -q:v 2 -g 12 -c:a pcm_s16le -f mxf ";
    const std::string bottomFirst = "-f lavfi -i testsrc=size=64x48:rate=25:d=0.24,gblur=sigma=1.5,hue=h=97*n,setfield=bff -c:v "
                                    "mpeg2video -flags +ilme+ildct -top 0 -q:v 2 -f mxf ";
    using Patch = void (*)(std::string& file);
    const struct {
        const char* name;
        std::string encode;
        Patch patch;
        int frames;     // listed and written
        bool ownDecode; // judged against FFmpeg's decode of the damaged file
        // The least PSNR of each frame: a bottom-field-first picture, moved down a
        // line, measures 30 to 32 dB against the decode as it lies.
        double floor = 35;
        const char* said = nullptr; // words the run says of the damage
        // The undamaged file's frame that each output frame shows, where one shows
        // another's picture (FFmpeg's decode of the damaged file lacks that frame).
        const char* order = nullptr;
        // FFmpeg's demuxer passes over one picture packet of the damaged file.
        bool ffmpegPassesOver = false;
    } rows[] = {
        {"fill after frame 6 claims 65,535 bytes", withSound + "-bf 2",
         [](std::string& file) { ClaimAfterPicture(file, 6, false, std::string("\x83\x00\xFF\xFF", 4)); }, 10, false},
        {"system item of frame 1 claims 16 MB", withSound + "-bf 2",
         [](std::string& file) { ClaimAfterPicture(file, 1, true, "\x83\xFF\xFF\xFF"); }, 10, false},
        {"fill after frame 6 holds 16 MB of keys whose lengths end on no key", withSound + "-bf 2",
         [](std::string& file) {
             // Fill keys with BER lengths of 1 MiB, then for the last MiB of 256
             // bytes, 20 bytes apart: each ends inside another's length.
             const std::string key("\x06\x0E\x2B\x34\x01\x01\x01\x02\x03\x01\x02\x10\x01\x00\x00\x00", 16);
             std::string keys;
             for (int i = 0; i < (16 << 20) / 20; ++i)
                 keys += key + (i < (15 << 20) / 20 ? std::string("\x83\x10\x00\x00", 4)
                                                    : std::string("\x83\x00\x01\x00", 4));
             int pictures = 0;
             for (const KlvAt& klv : KlvPackets(file)) {
                 pictures += IsPicturePacket(file, klv);
                 if (pictures == 6 && file[klv.key + 4] == 0x01 && file[klv.key + 5] == 0x01 && klv.bytes == 4) {
                     InsertIntoPacket(file, klv.length + klv.bytes, keys);
                     return;
                 }
             }
             FAIL() << "no fill after picture 6";
         },
         10, false},
        {"cut at 50 %", withSound + "-bf 0", [](std::string& file) { file.resize(file.size() / 2); }, -1, false},
        {"cut at 74 %", withSound + "-bf 0", [](std::string& file) { file.resize(file.size() * 74 / 100); }, -1, false},
        {"cut at 90 %", withSound + "-bf 0", [](std::string& file) { file.resize(file.size() * 90 / 100); }, -1, false},
        {"bottom field first, the fourth picture's coding extension damaged", bottomFirst,
         [](std::string& file) {
             // The extension after the picture header of the fourth picture's packet.
             KlvAt klv;
             std::size_t header = 0;
             ASSERT_TRUE(NthPicture(file, 4, &klv, &header)) << "no fourth picture";
             const std::size_t at = file.find("\x00\x00\x01\xB5", header, 4);
             ASSERT_LT(at, klv.end);
             file[at + 3] = '\xB4';
         },
         6, true, 29},
        // A whole file damaged in one byte: the fifth picture's temporal reference
        // (4 places on) shows its frames as a decoder does, by their coding types;
        // the second picture packet's key is passed over and named, and its frame
        // keeps its place with the picture before it. Neither is called cut.
        {"bottom field first, the fifth picture's temporal reference damaged", bottomFirst,
         [](std::string& file) {
             KlvAt klv;
             std::size_t header = 0;
             ASSERT_TRUE(NthPicture(file, 5, &klv, &header)) << "no fifth picture";
             ASSERT_LT(header, klv.end);
             file[header + 4] = static_cast<char>(file[header + 4] + 1);
         },
         6, false, 29},
        // Of intra pictures alone: the packet whose key is damaged holds its
        // frame's picture, which is read from it.
        {"bottom field first, intra only, the second picture packet's key damaged", bottomFirst + "-g 1 ",
         [](std::string& file) {
             KlvAt klv;
             std::size_t header = 0;
             ASSERT_TRUE(NthPicture(file, 2, &klv, &header)) << "no second picture";
             file[klv.key + 1] = '\x0F';
         },
         6, false, 29, "in the content package of frame 1, has a damaged key: its picture is read from the", nullptr,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::create_directories(Work() / "out");
        const fs::path whole = Work() / "whole.mxf";
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -y " + row.encode + " '" + whole.string() + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << made;
        std::string bytes = ReadAll(whole);
        ASSERT_NO_FATAL_FAILURE(row.patch(bytes));
        ASSERT_NE(bytes, ReadAll(whole));
        const fs::path source = folder / "clip.mxf";
        WriteText(source, bytes);
        // A cut file's frames are its pictures whose packets it holds whole.
        int frames = row.frames;
        if (frames < 0) {
            frames = 0;
            for (const KlvAt& klv : KlvPackets(bytes))
                frames += IsPicturePacket(bytes, klv) && klv.end <= bytes.size();
            ASSERT_GT(frames, 0);
            ASSERT_LT(frames, 10);
        }
        // A preset of its own for each row, as presets are named once.
        const std::string preset = "DamagedMxfTo1235_" + std::to_string(&row - rows);
        const std::string reference = std::string(kAccurateChroma) + (row.order ? row.order : "");
        const MovieCase movie{preset.c_str(), "", "clip.mxf", k1080p25, 10, 1235, 35, reference.c_str()};
        const std::string error =
            ExpectFramesOfTheirNumbers(folder, movie, row.ownDecode ? source : whole, frames, row.floor);
        // A cut is named as one, and only a cut.
        if (row.frames < 0) {
            EXPECT_NE(error.find("is cut: its header claims 10 frames, but the file holds " + std::to_string(frames) +
                                 " of them whole"),
                      std::string::npos)
                << error;
        } else {
            EXPECT_EQ(error.find("is cut"), std::string::npos) << error;
        }
        if (row.said) {
            EXPECT_NE(error.find(row.said), std::string::npos) << error;
        }
        // FFmpeg decodes as many frames from a bottom-first file damaged in a byte,
        // but for the one whose packet it passes over.
        if (row.encode.rfind(bottomFirst, 0) == 0) {
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount(source.string()),
                      frames - (row.ffmpegPassesOver ? 1 : 0));
        }
    }
}

// The sound of mono track `track` of an MXF file as 16-bit little-endian samples, FFmpeg's decode.
std::string DecodedMxfSound(const fs::path& file, int track)
{
    int status = 0;
    const std::string pcm =
        tovaline_test::media::RunProgram("ffmpeg -nostdin -v error -i " + tovaline_test::media::Quoted(file.string()) +
                                             " -map 0:a:" + std::to_string(track) + " -f s16le -",
                                         &status);
    EXPECT_EQ(status, 0);
    return pcm;
}

// A whole OP1a MXF file one of whose essence elements has one byte of its key
// damaged (FFmpeg's demuxer passes such an element over): the element stays
// one of unknown kind in its content package, so that the frame it belonged to
// keeps its place, its picture read from the element all the same (its value
// begins as the track's pictures do), or its sound silent, named in words, and
// every picture and sample after it stays in its own edit unit. So does an
// element whose BER length's first byte is damaged, read up to the next key:
// its picture is read up to it, or its sound silent. A file without system items
// (made so by turning FFmpeg's into fill) keeps its edit units by the order of
// the elements in its content packages; a DV file's frames, in the compound
// item, and a B-picture whose key is damaged, shown before its edit unit, keep theirs too; an
// index table whose edit unit byte count contradicts the content packages is
// set aside for them, named, and a DV element whose length ends on no key is
// read up to the next one. The
// file is not called cut. Judged against FFmpeg's decode of the undamaged file,
// frame by frame (hues 97 degrees apart, so that a frame a place off measures
// far below the floor) and sample for sample in each side file. An OP-Atom
// file's one clip-wrapped element whose key or length is damaged gives every
// frame by its index table's edit units, and a frame whose picture header is
// damaged shows its neighbour's picture, named in words.
TEST_F(ConsoleMovieBase, AnMxfElementWithADamagedKeyKeepsItsEditUnit)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string pictures = "-f lavfi -i testsrc=size=320x240:rate=25,gblur=sigma=1.5,hue=h=97*n -f lavfi -i "
                                 "sine=f=440:r=48000 -t 1 ";
    const std::string mpeg2 = pictures + "-c:v mpeg2video -q:v 2 -c:a pcm_s16le -f mxf ";
    const std::string dnxhd = pictures + "-map 0 -map 1 -map 1 -map 1 -map 1 -c:v dnxhd -profile:v dnxhr_lb "
                                         "-pix_fmt yuv422p -c:a pcm_s16le -ac 1 -f mxf ";
    // OP-Atom: the pictures clip-wrapped in one element, which FFmpeg's demuxer reads by its own key and length.
    const std::string atom = pictures + "-map 0 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -f mxf_opatom ";
    // B-pictures, coded after the picture they are shown before: the 10th element holds picture 8.
    const std::string mpeg2b = pictures + "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a pcm_s16le -f mxf ";
    // DV, whose index table gives one byte count for every edit unit.
    const std::string dv = "-f lavfi -i testsrc=size=720x576:rate=25,gblur=sigma=1.5,hue=h=97*n -f lavfi -i "
                           "sine=f=440:r=48000 -t 1 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf ";
    constexpr std::uint32_t kHalved = 0x80000001; // the element's own length halved
    constexpr int kBerHead = 16;                  // of the bytes from the key, the BER length's first
    const struct {
        const char* name;
        const std::string& encode;
        int tracks;   // mono sound tracks
        bool picture; // a picture element's key damaged, else a sound element's
        int element;  // of its kind, from 1
        int byte;     // of its key, from 0; -1 where its length is damaged
        std::uint32_t length = 0; // the length (its lower four bytes) its BER length claims, where damaged
        int header = -1;          // OP-Atom: the frame (from 0) whose picture header is damaged
        bool noSystemItems = false; // the system items made fill
        bool index = false;         // the index table's edit unit byte count damaged, no element
    } rows[] = {
        // OP-Atom's one element, whose frames are its index table's edit units:
        // found by its place after the partition pack, and read up to the next packet.
        {"OP-Atom DNxHD, the element's key, byte 13", atom, 0, true, 1, 13},
        {"OP-Atom DNxHD, the element's length 0", atom, 0, true, 1, -1, 0},
        {"OP-Atom DNxHD, the element's length 1", atom, 0, true, 1, -1, 1},
        {"OP-Atom DNxHD, the element's length halved", atom, 0, true, 1, -1, kHalved},
        {"OP-Atom DNxHD, the element's length 2^32-1", atom, 0, true, 1, -1, 0xFFFFFFFF},
        // A frame whose picture header is damaged, which cannot be decoded, shows its neighbour's picture.
        {"OP-Atom DNxHD, the first frame's picture header", atom, 0, true, 1, -1, 0, 0},
        {"OP-Atom DNxHD, the last frame's picture header", atom, 0, true, 1, -1, 0, 24},
        {"MPEG-2, the 12th picture's key, byte 13", mpeg2, 1, true, 12, 13},
        {"MPEG-2, the 12th picture's key, byte 14", mpeg2, 1, true, 12, 14},
        {"MPEG-2, the 12th picture's key, byte 7", mpeg2, 1, true, 12, 7},
        {"MPEG-2, the 12th picture's key, byte 10", mpeg2, 1, true, 12, 10},
        {"MPEG-2, the 10th sound element's key, byte 12", mpeg2, 1, false, 10, 12},
        {"DNxHD, the 12th picture's key, byte 13", dnxhd, 4, true, 12, 13},
        {"DNxHD, the 12th picture's key, byte 12", dnxhd, 4, true, 12, 12},
        {"DNxHD, the 10th sound element's key (the second track's), byte 12", dnxhd, 4, false, 10 * 4 - 2, 12},
        // A length that ends on no key: the walk reads on at the next content
        // package, and FFmpeg's demuxer loses the sound after it.
        {"MPEG-2, the first picture's length 2^24-1", mpeg2, 1, true, 1, -1, 0xFFFFFF},
        {"MPEG-2, the first sound element's length 0", mpeg2, 1, false, 1, -1, 0},
        {"MPEG-2, the 10th sound element's length doubled", mpeg2, 1, false, 10, -1, 2 * 3840},
        {"MPEG-2, the 10th sound element's length 2^24-1", mpeg2, 1, false, 10, -1, 0xFFFFFF},
        {"DNxHD, the 10th sound element's length (the second track's) halved", dnxhd, 4, false, 10 * 4 - 2, -1, 1920},
        {"MPEG-2 with B-frames, the 10th picture's key, byte 14", mpeg2b, 1, true, 10, 14},
        {"MPEG-2 with B-frames, the 10th picture's key, byte 3", mpeg2b, 1, true, 10, 3},
        {"MPEG-2, the 6th sound element's BER head", mpeg2, 1, false, 6, kBerHead},
        {"MPEG-2, the 12th picture's BER head", mpeg2, 1, true, 12, kBerHead},
        {"DV, the 5th picture's key, byte 14", dv, 1, true, 5, 14},
        {"DV, the 5th picture's key, byte 13", dv, 1, true, 5, 13},
        {"DV, the 5th sound element's key, byte 12", dv, 1, false, 5, 12},
        {"DV, the index table's edit unit byte count", dv, 1, true, 1, -1, 0, -1, false, true},
        {"DV, the 5th sound element's length 1", dv, 1, false, 5, -1, 1},
        {"DV, the 5th sound element's length doubled", dv, 1, false, 5, -1, 2 * 3840},
        {"DV, the 5th picture's length halved", dv, 1, true, 5, -1, kHalved},
        {"no system items, the 12th picture's key, byte 14", mpeg2, 1, true, 12, 14, 0, -1, true},
        {"no system items, the 10th sound element's key, byte 12", mpeg2, 1, false, 10, 12, 0, -1, true},
        {"no system items, the 10th sound element's BER head", mpeg2, 1, false, 10, kBerHead, 0, -1, true},
        {"no system items, the 5th picture's length 2^24-1", mpeg2, 1, true, 5, -1, 0xFFFFFF, -1, true},
    };
    // Each coding's file is made once, and its sound decoded once a track: its
    // rows damage copies of it, and judge them against it.
    std::map<const std::string*, fs::path> wholeFiles;
    std::map<std::pair<const std::string*, int>, std::string> wholeSounds;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::remove_all(Work() / "out");
        fs::create_directories(Work() / "out");
        fs::path& whole = wholeFiles[&row.encode];
        if (whole.empty()) {
            whole = Work() / ("whole" + std::to_string(wholeFiles.size()) + ".mxf");
            int status = 0;
            const std::string made = tovaline_test::media::RunProgram(
                "ffmpeg -nostdin -v error -y " + row.encode + tovaline_test::media::Quoted(whole.string()) + " 2>&1",
                &status);
            ASSERT_EQ(status, 0) << made;
        }
        std::string bytes = ReadAll(whole);
        // The element damaged, and the edit unit (its content package, from 0) it lies in.
        const bool opAtom = &row.encode == &atom;
        int unit = -1;
        int seen = 0;
        const std::vector<KlvAt> packets = KlvPackets(bytes);
        for (const KlvAt& klv : packets) {
            unit += bytes[klv.key + 4] == 0x02 && bytes[klv.key + 12] == 0x04 && bytes[klv.key + 14] == 0x01;
            const bool sound = bytes[klv.key + 4] == 0x01 && bytes[klv.key + 5] == 0x02 && bytes[klv.key + 12] == 0x16;
            const bool dvFrame =
                bytes[klv.key + 4] == 0x01 && bytes[klv.key + 5] == 0x02 && bytes[klv.key + 12] == 0x18;
            if (row.index) {
                // The low byte of the index table segment's edit unit byte count (local tag 3F05).
                static const std::string kIndex("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x02\x01\x01\x10", 14);
                if (bytes.compare(klv.key, kIndex.size(), kIndex) != 0)
                    continue;
                const std::size_t tag = bytes.find(std::string("\x3F\x05\x00\x04", 4), klv.key + klv.bytes);
                ASSERT_LT(tag + 8, klv.end) << "no edit unit byte count";
                ASSERT_NE(bytes.compare(tag + 4, 4, std::string(4, '\0')), 0)
                    << "an index of edit units of no one size";
                bytes[tag + 7] = static_cast<char>(bytes[tag + 7] ^ 0x5A);
                seen = row.element;
                unit = 0;
                break;
            }
            if ((row.picture ? IsPicturePacket(bytes, klv) || dvFrame : sound) && ++seen == row.element) {
                if (row.header >= 0) {
                    // The second byte of the frame's header, whose edit units share the element's bytes.
                    const std::size_t value = klv.length + klv.bytes;
                    const std::size_t at = value + (klv.end - value) / 25 * static_cast<std::size_t>(row.header) + 1;
                    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
                    break;
                }
                if (row.byte >= 0) {
                    bytes[klv.key + row.byte] = static_cast<char>(bytes[klv.key + row.byte] ^ 0x5A);
                    break;
                }
                // OP-Atom's element has a BER length of eight bytes, whose lower four are set.
                const unsigned ber = static_cast<unsigned char>(bytes[klv.key + 16]);
                ASSERT_EQ(ber, opAtom ? 0x88u : 0x83u) << "no BER length of the file's width";
                const std::size_t low = klv.key + 17 + (opAtom ? 4 : 0);
                const std::uint32_t length =
                    row.length == kHalved ? static_cast<std::uint32_t>((klv.end - klv.key - 25) / 2) : row.length;
                for (std::size_t i = 0; i < (opAtom ? 4u : 3u); ++i)
                    bytes[low + i] = static_cast<char>(length >> 8 * ((opAtom ? 3 : 2) - i));
                break;
            }
        }
        ASSERT_EQ(seen, row.element);
        ASSERT_EQ(unit, opAtom ? -1 : row.picture || row.index ? row.element - 1 : (row.element - 1) / row.tracks);
        // FFmpeg's system items, each a key and a BER length of four bytes, made fill of their length.
        if (row.noSystemItems) {
            static const std::string kFill("\x06\x0E\x2B\x34\x01\x01\x01\x02\x03\x01\x02\x10\x01\x00\x00\x00", 16);
            int items = 0;
            for (const KlvAt& klv : packets)
                if (bytes[klv.key + 4] == 0x02 && (bytes[klv.key + 5] == 0x05 || bytes[klv.key + 5] == 0x43) &&
                    bytes[klv.key + 12] == 0x04) {
                    bytes.replace(klv.key, kFill.size(), kFill);
                    ++items;
                }
            ASSERT_EQ(items, 2 * 25);
        }
        const bool keyDamaged = row.byte >= 0 && row.byte < kBerHead;
        // A picture element whose key or length's first byte is damaged holds
        // its frame's picture all the same, which is read from it.
        const bool pictureRead = row.picture && row.byte >= 0;
        const fs::path source = folder / "clip.mxf";
        WriteText(source, bytes);
        // Each frame against the undamaged file's, the frame whose picture header
        // is damaged against the one before it (after it, at the start).
        std::string order = "shuffleframes=";
        for (int frame = 0; frame < 25; ++frame)
            order += (frame ? " " : "") + std::to_string(frame == row.header ? std::max(frame - 1, 1) : frame);
        const std::string reference = std::string(kAccurateChroma) + order + ",";
        const std::string preset = "DamagedKeyMxfTo1235_" + std::to_string(&row - rows);
        const MovieCase movie{preset.c_str(), "", "clip.mxf", k1080p25, 10, 1235, 35, reference.c_str()};
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, whole, 25);
        EXPECT_EQ(error.find("is cut"), std::string::npos) << error;
        if (opAtom) {
            EXPECT_NE(error.find(row.header >= 0 ? "does not begin as the other frames' do: the frame shows the "
                                                   "picture " +
                                                       std::string(row.header ? "before" : "after") + " it"
                                 : keyDamaged ? "has a damaged key: it is the one element after the partition pack, "
                                                "and its 25 frames of "
                                              : "bytes, which end on no packet; the next packet starts at byte "),
                      std::string::npos)
                << error;
            if (row.header >= 0) {
                EXPECT_NE(error.find("the picture of frame " + std::to_string(row.header) + ", at byte "),
                          std::string::npos)
                    << error;
            }
            continue;
        }
        EXPECT_NE(
            error.find(row.index ? "the index is set aside for the packages" : "frame " + std::to_string(unit) + ", "),
            std::string::npos)
            << error;
        EXPECT_NE(error.find(row.index     ? "bytes each: the index is set aside"
                             : pictureRead ? std::string(keyDamaged ? "has a damaged key" : "has a damaged length") +
                                                 ": its picture is read from the "
                             : !keyDamaged ? row.picture ? "and its frame is read up to it"
                                                         : "its sound is silent, the sound after it keeping its place"
                                           : "its sound is silent, and the sound after it keeps its place"),
                  std::string::npos)
            << error;
        // Each side file is the undamaged file's sound, the lost element's edit unit silent.
        for (int side = 0; side < row.tracks; ++side) {
            SCOPED_TRACE("side file " + std::to_string(side));
            std::string& undamaged = wholeSounds[{&row.encode, side}];
            if (undamaged.empty())
                undamaged = DecodedMxfSound(whole, side);
            std::string expected = undamaged;
            ASSERT_EQ(expected.size(), 48000u * 2);
            const bool lostHere = !row.picture && !row.index && side == (row.element - 1) % row.tracks;
            if (lostHere)
                std::fill_n(expected.begin() + unit * 1920 * 2, 1920 * 2, '\0');
            const std::string written =
                DecodedMxfSound(Work() / "out" / ("clip_audio_" + std::to_string(side) + ".mxf"), 0);
            EXPECT_EQ(written.size(), expected.size());
            EXPECT_TRUE(written == expected) << "the side audio differs from the undamaged file's";
        }
    }
}

// An undamaged MXF file is never called damaged or cut: an OP-Atom file, its
// pictures clip-wrapped in one element, whatever item its element's key names
// (DV's compound item, DNxHD's picture item), and an OP1a file whose footer
// partition holds a private set, keyed by a UUID rather than a SMPTE label (as
// editing systems keep their own metadata). Every frame is the source's of its
// number, judged against FFmpeg's decode frame by frame (hues 97 degrees apart).
TEST_F(ConsoleMovieBase, AnUndamagedMxfFileIsNeverCalledDamaged)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    using Patch = void (*)(std::string& file);
    const struct {
        const char* name;
        const char* encode;
        int frames;
        Patch patch = nullptr;
    } rows[] = {
        {"OP-Atom DV", "-f lavfi -i testsrc=size=720x576:rate=25,gblur=sigma=1.5,hue=h=97*n -t 0.4 -c:v dvvideo "
                       "-pix_fmt yuv420p -f mxf_opatom ",
         10},
        {"OP-Atom DNxHD", "-f lavfi -i testsrc=size=320x240:rate=25,gblur=sigma=1.5,hue=h=97*n -t 0.4 -c:v dnxhd "
                          "-profile:v dnxhr_lb -pix_fmt yuv422p -f mxf_opatom ",
         10},
        {"OP1a MPEG-2, a private set after its footer partition pack",
         "-f lavfi -i testsrc=size=320x240:rate=25,gblur=sigma=1.5,hue=h=97*n -f lavfi -i sine=r=48000 -t 0.4 "
         "-c:v mpeg2video -q:v 2 -c:a pcm_s16le -f mxf ",
         10,
         [](std::string& file) {
             static const std::string kFooter("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x04", 14);
             for (const KlvAt& klv : KlvPackets(file))
                 if (file.compare(klv.key, kFooter.size(), kFooter) == 0) {
                     // A UUID's key (its first byte's high bit set) and a set of 8 bytes.
                     const std::string set = std::string("\x80\x53\x08\x00\x36\x21\x08\x04\xB3\xB3\x98\xA5\x1C"
                                                         "\x90\x11\xD4\x08",
                                                         17) +
                                             std::string(8, '\x01');
                     InsertIntoPacket(file, klv.end, set);
                     return;
                 }
             FAIL() << "no footer partition";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path whole = Work() / "whole.mxf";
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            std::string("ffmpeg -nostdin -v error -y ") + row.encode + tovaline_test::media::Quoted(whole.string()) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        std::string bytes = ReadAll(whole);
        if (row.patch) {
            ASSERT_NO_FATAL_FAILURE(row.patch(bytes));
            ASSERT_NE(bytes, ReadAll(whole));
        }
        WriteText(folder / "clip.mxf", bytes);
        const std::string preset = "UndamagedMxfTo1235_" + std::to_string(&row - rows);
        const MovieCase movie{preset.c_str(), "", "clip.mxf", k1080p25, 10, 1235, 35, kAccurateChroma};
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, whole, row.frames);
        EXPECT_EQ(error.find("damaged"), std::string::npos) << error;
        EXPECT_EQ(error.find("is cut"), std::string::npos) << error;
        EXPECT_EQ(error.find("end on no packet"), std::string::npos) << error;
    }
}

// `work`/clip and `work`/out, made empty; gives the first.
fs::path EmptyClipAndOutputFolders(const fs::path& work)
{
    for (const char* name : {"clip", "out"}) {
        fs::remove_all(work / name);
        fs::create_directories(work / name);
    }
    return work / "clip";
}

// Each of the `frames` frames of `output` (720 lines) against FFmpeg's decode
// of `source`'s frame of its number, brought to the raster by FFmpeg's scaler
// in Y'CbCr with `pictures` (its options), at least 35 dB (a frame a place off
// measures 25 dB).
void ExpectFramesOfTheSourceAt720p(const fs::path& output, const fs::path& source, const std::string& pictures,
                                   int frames)
{
    using tovaline_test::media::Quoted;
    int status = 0;
    const std::string psnrs = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -i " + Quoted(output.string()) + " -i " + Quoted(source.string()) +
            " -filter_complex " +
            Quoted("[0:v]format=yuv422p[o];[1:v]scale=1280:720:flags=bicubic" + pictures +
                   ",format=yuv422p[r];[o][r]psnr=stats_file=-:shortest=1") +
            " -f null - 2>&1",
        &status);
    ASSERT_EQ(status, 0) << psnrs;
    int judged = 0;
    for (std::size_t at = psnrs.find("psnr_avg:"); at != std::string::npos; at = psnrs.find("psnr_avg:", at + 1)) {
        EXPECT_GE(std::strtod(psnrs.c_str() + at + 9, nullptr), 35) << "frame " << judged;
        ++judged;
    }
    EXPECT_EQ(judged, frames) << psnrs;
}

// FFmpeg's frame MD5 lines (each frame's stamp, size and sum) of the pictures of `file`; empty where it fails.
std::string PictureSumsOf(const fs::path& file)
{
    int status = 0;
    const std::string text = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -i " + tovaline_test::media::Quoted(file.string()) + " -map 0:v -f framemd5 - 2>&1",
        &status);
    std::string sums;
    std::istringstream lines(text);
    for (std::string line; status == 0 && std::getline(lines, line);)
        if (!line.starts_with("#"))
            sums += line + "\n";
    return sums;
}

// The material package UID of an OP-Atom file: its material package set's local tag 4401.
std::string OpAtomMaterialUid(const std::string& file)
{
    static const std::string kMaterial("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x01\x01\x01\x01\x36\x00", 16);
    const std::size_t set = file.find(kMaterial);
    const std::size_t tag = set == std::string::npos ? set : file.find(std::string("\x44\x01\x00\x20", 4), set);
    return tag == std::string::npos || tag + 36 > file.size() ? std::string() : file.substr(tag + 4, 32);
}

// The OP-Atom files of one material package, each holding one track of it (an
// editing system's picture and mono sound files, written by raw2bmx, or
// FFmpeg's, which writes a package a file, given one package by hand) are one
// clip: the scan lists the picture file's, with its frames and its start, and
// names each sound file as the clip's; the clip's side audio holds each sound
// file's samples as FFmpeg decodes them, its timecode counting at the
// package's rate. Files of packages of their own stay clips of their own.
TEST_F(ConsoleMovieBase, TheOpAtomFilesOfOnePackageAreOneClipWithTheirSound)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    using tovaline_test::media::Quoted;
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path raw2bmx = fs::path(TOVALINE_TEST_DATA) / "opatom-raw2bmx-dv25";
    const std::string picture = "-f lavfi -i testsrc=size=320x240:rate=30000/1001,gblur=sigma=1.5,hue=h=97*n "
                                "-frames:v 6 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -timecode 01:00:00:00 "
                                "-f mxf_opatom ";
    // FFmpeg's DV file gives no duration in its descriptor.
    const std::string dvPicture = "-f lavfi -i testsrc=size=720x480:rate=30000/1001,gblur=sigma=1.5,hue=h=97*n "
                                  "-frames:v 6 -c:v dvvideo -pix_fmt yuv411p -timecode 01:00:00:00 -f mxf_opatom ";
    const auto sound = [](int seed) {
        return "-f lavfi -i anoisesrc=r=48000:a=0.3:seed=" + std::to_string(seed) +
               ":d=0.2002 -c:a pcm_s16le -ac 1 -timecode 01:00:00:00 -mxf_audio_edit_rate 30000/1001 -f mxf_opatom ";
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // name, FFmpeg's options (empty: raw2bmx's file)
        bool onePackage;      // the FFmpeg files' material package UIDs made the first one's
        const char* lead;     // the clip the set is listed as; null: each file a clip of its own
        const char* pictures; // FFmpeg's scaler's options for the lead's pictures
        const char* start = nullptr; // of a clip of its own, where asked
    } rows[] = {
        {"raw2bmx, DV25 picture and mono PCM",
         {{"CLIP_v1.mxf", ""}, {"CLIP_a1.mxf", ""}},
         true,
         "CLIP_v1",
         ":in_color_matrix=bt601:out_color_matrix=bt709"},
        {"FFmpeg, DNxHD picture and two mono PCM files of one package",
         {{"take_v1.mxf", picture}, {"take_a1.mxf", sound(24)}, {"take_a2.mxf", sound(25)}},
         true,
         "take_v1",
         ""},
        {"FFmpeg, DV NTSC picture and a mono PCM file of one package",
         {{"take_v1.mxf", dvPicture}, {"take_a1.mxf", sound(24)}},
         true,
         "take_v1",
         ":in_color_matrix=bt601:out_color_matrix=bt709"},
        {"raw2bmx, the sound file alone", {{"CLIP_a1.mxf", ""}}, true, nullptr, "", "01:00:00:00"},
        {"FFmpeg, the same files of their own packages",
         {{"take_v1.mxf", picture}, {"take_a1.mxf", sound(24)}, {"take_a2.mxf", sound(25)}},
         false,
         nullptr,
         ""},
    };
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = EmptyClipAndOutputFolders(Work());
        std::string uid;
        for (const auto& [name, encode] : row.files) {
            const fs::path file = folder / name;
            if (encode.empty()) {
                fs::copy_file(raw2bmx / name, file);
                continue;
            }
            int status = 0;
            const std::string made = tovaline_test::media::RunProgram(
                "ffmpeg -nostdin -v error -y " + encode + Quoted(file.string()) + " 2>&1", &status);
            ASSERT_EQ(status, 0) << made;
            std::string bytes = ReadAll(file);
            const std::string own = OpAtomMaterialUid(bytes);
            ASSERT_EQ(own.size(), 32u) << "no material package";
            if (uid.empty()) {
                uid = own;
                continue;
            }
            ASSERT_NE(own, uid) << "FFmpeg wrote one package for two files";
            if (!row.onePackage)
                continue;
            for (std::size_t at = bytes.find(own); at != std::string::npos; at = bytes.find(own, at + 32))
                bytes.replace(at, 32, uid);
            WriteText(file, bytes);
        }
        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        EXPECT_EQ(report.output.find("damaged"), std::string::npos) << report.output;
        EXPECT_EQ(report.output.find("names no rate"), std::string::npos) << report.output;
        if (!row.lead) {
            // Each file is named as a clip of its own.
            for (const auto& [name, encode] : row.files) {
                const std::size_t line = report.output.find("clip\t" + fs::path(name).stem().string() + "\t");
                EXPECT_NE(line, std::string::npos) << report.output;
                if (row.start && line != std::string::npos) {
                    // Its start counted at the package's rate, as the picture file's is.
                    const std::size_t end = report.output.find('\n', line);
                    EXPECT_TRUE(report.output.compare(end - 12, 12, std::string("\t") + row.start) == 0)
                        << report.output;
                }
            }
            EXPECT_EQ(report.output.find("Skipped"), std::string::npos) << report.output;
            continue;
        }
        const fs::path lead = folder / (std::string(row.lead) + ".mxf");
        EXPECT_EQ(report.output.find("clip\t" + std::string(row.lead) + "\t6\t"), 0u) << report.output;
        std::vector<fs::path> sounds;
        for (const auto& [name, encode] : row.files)
            if (folder / name != lead) {
                sounds.push_back(folder / name);
                EXPECT_NE(report.output.find("Skipped " + (folder / name).string() +
                                             ": it is an OP-Atom file of the material package of " + lead.string() +
                                             ", whose clip takes its sound."),
                          std::string::npos)
                    << report.output;
            }
        EXPECT_EQ(std::count(report.output.begin(), report.output.end(), '\n'), 2 + std::ssize(sounds))
            << report.output;
        const fs::path output = Work() / "out" / "clip.mxf";
        const RunResult run = RunScannedAt720p2997(folder, "OpAtomSetTo720p2997_" + std::to_string(&row - rows));
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        EXPECT_EQ(run.error.find("damaged"), std::string::npos) << run.error;
        EXPECT_EQ(tovaline_test::media::DecodedFrameCount(output.string()), 6);
        ASSERT_NO_FATAL_FAILURE(ExpectFramesOfTheSourceAt720p(output, lead, row.pictures, 6));
        EXPECT_EQ(tovaline_test::media::RunProgram("ffprobe -v error -select_streams v -show_entries "
                                                   "stream=r_frame_rate:stream_tags=timecode -of "
                                                   "default=nw=1:nk=1 " +
                                                   Quoted(output.string()) + " 2>/dev/null"),
                  "30000/1001\n01:00:00:00\n");
        // Each sound file's samples, whole and in place, in a side file of its own.
        for (std::size_t side = 0; side < sounds.size(); ++side) {
            SCOPED_TRACE("side file " + std::to_string(side));
            const std::string expected = DecodedMxfSound(sounds[side], 0);
            ASSERT_EQ(expected.size(), 9610u * 2);
            const std::string written =
                DecodedMxfSound(Work() / "out" / ("clip_audio_" + std::to_string(side) + ".mxf"), 0);
            EXPECT_EQ(written.size(), expected.size());
            EXPECT_TRUE(written == expected) << "the side audio differs from the sound file's";
        }
        EXPECT_FALSE(fs::exists(Work() / "out" / ("clip_audio_" + std::to_string(sounds.size()) + ".mxf")));
    }
    // A lone FFmpeg sound file carries its timecode in its material and file
    // packages, with no tape package behind them: the scan lists its start as
    // ffprobe reads it, at each rate, and the run's side audio starts there.
    const struct {
        const char* rate;     // the edit rate, which the timecode counts at
        const char* timecode; // FFmpeg's, and ffprobe's reading of it
        long long samples;    // 0.2 s in whole edit units
        int format;           // the output's, 720 lines at that rate
    } lone[] = {
        {"24000/1001", "01:00:00:00", 10010, 0}, {"24/1", "23:59:59:23", 10000, 1},
        {"25/1", "10:00:00:00", 9600, 2},        {"30000/1001", "01:00:00;00", 9610, 3},
        {"30000/1001", "23:59:59;29", 9610, 3},  {"30000/1001", "00:59:59:29", 9610, 3},
        {"50/1", "23:59:59:49", 9600, 5},        {"60000/1001", "23:59:59;59", 9610, 6},
    };
    for (const auto& row : lone) {
        SCOPED_TRACE(std::string("FFmpeg's sound file alone at ") + row.rate + ", " + row.timecode);
        const fs::path folder = EmptyClipAndOutputFolders(Work());
        const fs::path file = folder / "take_a1.mxf";
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            std::string("ffmpeg -nostdin -v error -y -f lavfi -i sine=r=48000:d=0.2 -c:a pcm_s16le -timecode ") +
                Quoted(row.timecode) + " -mxf_audio_edit_rate " + row.rate + " -f mxf_opatom " + Quoted(file.string()) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        const std::string probe = "ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 ";
        ASSERT_EQ(tovaline_test::media::RunProgram(probe + Quoted(file.string()) + " 2>/dev/null"),
                  std::string(row.timecode) + "\n");
        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        const std::string line = report.output.substr(0, report.output.find('\n') + 1);
        EXPECT_EQ(line.rfind("clip\ttake_a1\t" + std::to_string(row.samples) + "\t", 0), 0u) << report.output;
        EXPECT_TRUE(line.ends_with(std::string("\t") + row.timecode + "\n")) << report.output;
        const std::string preset = "LoneOpAtomSound_" + std::to_string(&row - lone);
        const MovieCase movie{preset.c_str(), "", "", row.format, 8, 1, 35};
        const fs::path batch = Work() / "clip.xml";
        const fs::path output = Work() / "out" / "clip.mxf";
        WriteScannedBatchFile(folder, movie, batch, output);
        const RunResult run = Run({batch.string()});
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        // The run writes the sound alone, its start its tape package's timecode.
        EXPECT_EQ(Listing(Work() / "out"), std::set<std::string>{"clip_audio_0.mxf"});
        EXPECT_EQ(tovaline_test::media::RunProgram(
                      "ffprobe -v error -select_streams a -show_entries stream_tags=timecode -of default=nw=1:nk=1 " +
                      Quoted((Work() / "out" / "clip_audio_0.mxf").string()) + " 2>/dev/null"),
                  std::string(row.timecode) + "\n");
        const std::string expected = DecodedMxfSound(file, 0);
        EXPECT_EQ(expected.size(), static_cast<std::size_t>(row.samples) * 2);
        EXPECT_TRUE(DecodedMxfSound(Work() / "out" / "clip_audio_0.mxf", 0) == expected)
            << "the side audio differs from the sound file's";
    }
}

// Channel `channel` of the first sound track of `file` as 32-bit little-endian samples, FFmpeg's decode.
std::string DecodedMxfChannel(const fs::path& file, int channel)
{
    int status = 0;
    const std::string pcm = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -i " + tovaline_test::media::Quoted(file.string()) + " -map 0:a:0 -af " +
            tovaline_test::media::Quoted("pan=mono|c0=c" + std::to_string(channel)) + " -f s32le -",
        &status);
    EXPECT_EQ(status, 0);
    return pcm;
}

// A D-10 (IMX 50) OP1a file's sound is one AES3 element an edit unit, laid
// out as SMPTE 331M lays it: a 4-byte element header, then a 4-byte word of
// each of eight channels a sample frame, of which its sound descriptor names
// the channels used. raw2bmx's (4 channels of 24 bits) and FFmpeg's (4 of 16)
// are read at their descriptors' 48 kHz, each channel in a side file of its
// own equal to FFmpeg's decode of that channel, sample for sample; an element
// whose key is damaged leaves its edit unit silent, named, and every sample
// after it in place.
TEST_F(ConsoleMovieBase, AD10FilesAes3SoundIsReadAsItsLayoutLaysItOut)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    using tovaline_test::media::Quoted;
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path raw2bmx =
        fs::path(TOVALINE_TEST_DATA) / "mxf-raw2bmx-kinds" / "mxf-raw2bmx-d10-imx50-625i-4ch24-6f.mxf";
    // Four channels of one noise at four gains, so that a channel out of its place differs.
    const std::string ffmpeg =
        "-f lavfi -i testsrc=size=720x608:rate=25,hue=h=97*n -f lavfi -i anoisesrc=r=48000:a=0.3:seed=3 "
        "-filter_complex " +
        Quoted("[1:a]pan=4c|c0=c0|c1=0.5*c0|c2=0.25*c0|c3=-0.5*c0[a]") +
        " -map 0:v -map [a] -t 0.24 -c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 "
        "-b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 "
        "-non_linear_quant 1 -dc 10 -qmax 12 -c:a pcm_s16le -f mxf_d10 ";
    const struct {
        const char* name;
        bool made;   // FFmpeg's, else raw2bmx's
        int element; // the sound element (from 1) whose key's byte 12 is damaged; 0: none
    } rows[] = {
        {"raw2bmx, 4 channels of 24 bits", false, 0},
        {"FFmpeg, 4 channels of 16 bits", true, 0},
        {"raw2bmx, the 3rd sound element's key", false, 3},
        {"FFmpeg, the 5th sound element's key", true, 5},
    };
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const fs::path made = Work() / "ffmpeg-d10.mxf";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = EmptyClipAndOutputFolders(Work());
        if (row.made && !fs::exists(made)) {
            int status = 0;
            const std::string said = tovaline_test::media::RunProgram(
                "ffmpeg -nostdin -v error -y " + ffmpeg + Quoted(made.string()) + " 2>&1", &status);
            ASSERT_EQ(status, 0) << said;
        }
        const fs::path whole = row.made ? made : raw2bmx;
        std::string bytes = ReadAll(whole);
        int unit = -1;
        if (row.element > 0) {
            int seen = 0;
            for (const KlvAt& klv : KlvPackets(bytes))
                if (bytes[klv.key + 4] == 0x01 && bytes[klv.key + 5] == 0x02 && bytes[klv.key + 12] == 0x06 &&
                    bytes[klv.key + 14] == 0x10 && ++seen == row.element) {
                    bytes[klv.key + 12] = static_cast<char>(bytes[klv.key + 12] ^ 0x5A);
                    unit = row.element - 1;
                    break;
                }
            ASSERT_EQ(unit, row.element - 1) << "no such AES3 element";
        }
        WriteText(folder / "clip.mxf", bytes);
        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        EXPECT_EQ(report.output.rfind("clip\tclip\t6\t", 0), 0u) << report.output;
        EXPECT_EQ(report.error.find("sample frames a second"), std::string::npos) << report.error;
        const std::string preset = "D10Aes3To720p25_" + std::to_string(&row - rows);
        const MovieCase movie{preset.c_str(), "", "", k720p25, 8, 1, 35};
        const fs::path batch = Work() / "clip.xml";
        const fs::path output = Work() / "out" / "clip.mxf";
        WriteScannedBatchFile(folder, movie, batch, output);
        const RunResult run = Run({batch.string()});
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        EXPECT_EQ(tovaline_test::media::DecodedFrameCount(output.string()), 6);
        if (unit >= 0) {
            EXPECT_NE(
                run.error.find("in the content package of frame " + std::to_string(unit) +
                               ", has a damaged key: its sound is silent, and the sound after it keeps its place"),
                std::string::npos)
                << run.error;
        } else {
            EXPECT_EQ(run.error.find("damaged"), std::string::npos) << run.error;
        }
        // Each channel in a side file of its own, at 48 kHz, the damaged unit's 1,920 samples silent.
        for (int channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            std::string expected = DecodedMxfChannel(whole, channel);
            ASSERT_EQ(expected.size(), 11520u * 4);
            if (unit >= 0)
                std::fill_n(expected.begin() + unit * 1920 * 4, 1920 * 4, '\0');
            const fs::path side = Work() / "out" / ("clip_audio_" + std::to_string(channel) + ".mxf");
            EXPECT_EQ(tovaline_test::media::RunProgram("ffprobe -v error -show_entries stream=sample_rate -of "
                                                       "default=nw=1:nk=1 " +
                                                       Quoted(side.string()) + " 2>/dev/null"),
                      "48000\n");
            const std::string written = DecodedMxfChannel(side, 0);
            EXPECT_EQ(written.size(), expected.size());
            EXPECT_TRUE(written == expected) << "the side audio differs from FFmpeg's decode of the channel";
        }
        EXPECT_FALSE(fs::exists(Work() / "out" / "clip_audio_4.mxf"));
    }
}

// The MD5 sums of the pictures of `file`, frame by frame, as FFmpeg decodes them.
std::vector<std::string> PictureMd5sOf(const fs::path& file)
{
    std::vector<std::string> sums;
    std::istringstream lines(PictureSumsOf(file));
    for (std::string line; std::getline(lines, line);)
        sums.push_back(line.substr(line.find_last_of(',') + 1));
    return sums;
}

// raw2bmx's OP-Atom set of IMX 50 pictures (D-10, clip-wrapped, its index
// giving no temporal offsets, so that FFmpeg stamps its packets by their
// decoding time alone) and two mono 24-bit sound files is one clip of 6
// frames: each frame is the picture of its number, as the same pictures in
// raw2bmx's D-10 OP1a file (whose index places each one) come out, and each
// sound file is a side file equal to FFmpeg's decode of it.
TEST_F(ConsoleMovieBase, AnImxOpAtomSetIsOneClipOfItsPicturesAndSound)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path set = fs::path(TOVALINE_TEST_DATA) / "opatom-raw2bmx-imx50";
    const fs::path op1a =
        fs::path(TOVALINE_TEST_DATA) / "mxf-raw2bmx-kinds" / "mxf-raw2bmx-d10-imx50-625i-4ch24-6f.mxf";
    // The two files hold the same pictures.
    const std::vector<std::string> pictures = PictureMd5sOf(set / "IMX_v1.mxf");
    ASSERT_EQ(pictures.size(), 6u);
    ASSERT_EQ(pictures, PictureMd5sOf(op1a));
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    // The OP1a file's transcode, whose frames the set's must equal.
    fs::path folder = EmptyClipAndOutputFolders(Work());
    fs::copy_file(op1a, folder / "clip.mxf");
    const MovieCase movie{"ImxTo720p25", "", "", k720p25, 8, 1, 35};
    const fs::path batch = Work() / "clip.xml";
    const fs::path output = Work() / "out" / "clip.mxf";
    WriteScannedBatchFile(folder, movie, batch, output);
    RunResult run = Run({batch.string()});
    ASSERT_EQ(run.status, 0) << run.output << run.error;
    const std::vector<std::string> expected = PictureMd5sOf(output);
    ASSERT_EQ(expected.size(), 6u);
    folder = EmptyClipAndOutputFolders(Work());
    for (const char* name : {"IMX_v1.mxf", "IMX_a1.mxf", "IMX_a2.mxf"})
        fs::copy_file(set / name, folder / name);
    const RunResult report = RunProgram(maker, {"--report", folder.string()});
    ASSERT_EQ(report.status, 0) << report.error;
    EXPECT_EQ(report.output.rfind("clip\tIMX_v1\t6\t", 0), 0u) << report.output;
    for (const char* sound : {"IMX_a1.mxf", "IMX_a2.mxf"})
        EXPECT_NE(report.output.find("Skipped " + (folder / sound).string() +
                                     ": it is an OP-Atom file of the material package of " +
                                     (folder / "IMX_v1.mxf").string() + ", whose clip takes its sound."),
                  std::string::npos)
            << report.output;
    const MovieCase atom{"ImxOpAtomTo720p25", "", "", k720p25, 8, 1, 35};
    WriteScannedBatchFile(folder, atom, batch, output);
    run = Run({batch.string()});
    EXPECT_EQ(run.status, 0) << run.output << run.error;
    EXPECT_EQ(run.error.find("damaged"), std::string::npos) << run.error;
    EXPECT_EQ(PictureMd5sOf(output), expected);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE("side file " + std::to_string(side));
        const std::string sound = DecodedMxfChannel(folder / ("IMX_a" + std::to_string(side + 1) + ".mxf"), 0);
        ASSERT_EQ(sound.size(), 11520u * 4);
        EXPECT_TRUE(DecodedMxfChannel(Work() / "out" / ("clip_audio_" + std::to_string(side) + ".mxf"), 0) == sound)
            << "the side audio differs from the sound file's";
    }
    EXPECT_FALSE(fs::exists(Work() / "out" / "clip_audio_2.mxf"));
}

// An OP1a file of sound alone, frame-wrapped (an element an edit unit) or
// clip-wrapped (one element at the sample rate's edit rate), is a clip of its
// sample frames from the first, starting at its package's timecode counted at
// that timecode's own rate (a clip-wrapped file's timecode track runs at the
// sample rate, its start in frames of its rounded timecode base, 25), with no
// word of a time reference, which an MXF file has none of; its side audio is
// FFmpeg's decode of the file, sample for sample. GStreamer's, whose timecode
// counts at 10 frames a second, is named as counted at 24.
TEST_F(ConsoleMovieBase, AnOp1aFileOfSoundAloneIsAClipOfItsSamplesAtItsPackagesTimecode)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    using tovaline_test::media::Quoted;
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path raw2bmx = fs::path(TOVALINE_TEST_DATA) / "mxf-raw2bmx-kinds";
    const struct {
        const char* name;
        const char* file;  // raw2bmx's; null: GStreamer's
        long long samples; // FFmpeg's decode
        const char* start; // the package's timecode as FFmpeg reads it
        const char* words; // of the start's rate, where it is counted at another
    } rows[] = {
        {"raw2bmx, frame-wrapped", "mxf-raw2bmx-sound-only-op1a-frame-wrapped-1s.mxf", 48000, "10:00:00:00", nullptr},
        {"raw2bmx, clip-wrapped", "mxf-raw2bmx-sound-only-op1a-clip-wrapped-1s.mxf", 48000, "10:00:00:00", nullptr},
        {"GStreamer, frame-wrapped", nullptr, 48000, "00:00:00:00",
         "Kept: its package's timecode counts at 10/1 frames a second, at which no output preset runs: its start is "
         "counted at 24 frames a second"},
    };
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = EmptyClipAndOutputFolders(Work());
        const fs::path file = folder / "take.mxf";
        if (row.file) {
            fs::copy_file(raw2bmx / row.file, file);
        } else {
            if (!tovaline_test::media::HaveProgram("gst-launch-1.0"))
                continue;
            int status = 0;
            const std::string made = tovaline_test::media::RunProgram(
                "gst-launch-1.0 -q audiotestsrc num-buffers=10 samplesperbuffer=4800 wave=white-noise ! "
                "audio/x-raw,rate=48000,channels=1,format=S24LE ! mxfmux ! filesink location=" +
                    Quoted(file.string()) + " 2>&1",
                &status);
            ASSERT_EQ(status, 0) << made;
        }
        const std::string expected = DecodedMxfChannel(file, 0);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(row.samples) * 4);
        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        EXPECT_EQ(report.output.rfind("clip\ttake\t" + std::to_string(row.samples) + "\tclip\t" + row.start + "\n", 0),
                  0u)
            << report.output;
        EXPECT_EQ(report.output.find("time reference"), std::string::npos) << report.output;
        if (row.words) {
            EXPECT_NE(report.output.find(row.words), std::string::npos) << report.output;
        } else {
            EXPECT_EQ(report.output.find("cleaned"), std::string::npos) << report.output;
        }
        const std::string preset = "Op1aSoundAlone_" + std::to_string(&row - rows);
        const MovieCase movie{preset.c_str(), "", "", k720p25, 8, 1, 35};
        const fs::path batch = Work() / "clip.xml";
        WriteScannedBatchFile(folder, movie, batch, Work() / "out" / "clip.mxf");
        const RunResult run = Run({batch.string()});
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        EXPECT_EQ(Listing(Work() / "out"), std::set<std::string>{"clip_audio_0.mxf"});
        const fs::path side = Work() / "out" / "clip_audio_0.mxf";
        EXPECT_EQ(tovaline_test::media::RunProgram(
                      "ffprobe -v error -select_streams a -show_entries stream_tags=timecode -of default=nw=1:nk=1 " +
                      Quoted(side.string()) + " 2>/dev/null"),
                  std::string(row.start) + "\n");
        EXPECT_TRUE(DecodedMxfChannel(side, 0) == expected) << "the side audio differs from the file's sound";
    }
}

// GStreamer's OP1a of uncompressed UYVY pictures gives a picture descriptor of
// no component depth, one sample of chroma a pixel and no coding label, which
// lays out no pixel format a decoder takes (FFmpeg's cannot read it either):
// the scan leaves it out in words, rather than listing a clip whose first
// frame then fails.
TEST_F(ConsoleMovieBase, UncompressedMxfPicturesOfNoPixelFormatAreLeftOutAtTheScan)
{
    if (!tovaline_test::media::HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "GStreamer's programs are not installed";
    using tovaline_test::media::Quoted;
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path folder = EmptyClipAndOutputFolders(Work());
    const fs::path file = folder / "uyvy.mxf";
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        "gst-launch-1.0 -q videotestsrc num-buffers=3 ! video/x-raw,width=64,height=36,framerate=25/1 ! videoconvert ! "
        "video/x-raw,format=UYVY ! mxfmux ! filesink location=" +
            Quoted(file.string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const RunResult report = RunProgram(maker, {"--report", folder.string()});
    ASSERT_EQ(report.status, 0) << report.error;
    EXPECT_EQ(report.output, "left out\t" + file.string() +
                                 "\tits pictures are uncompressed, and its picture descriptor lays out no pixel format "
                                 "they can be read by\n");
}

// An OP-Atom sound file (FFmpeg's, and raw2bmx's of an editing system's set)
// one byte of whose one sound element's key or BER length, or of whose index
// table's edit unit byte count, is damaged is either left out at the scan in
// words or transcoded with every sample in its place, the damage named: never
// listed and then failed. An element whose key is damaged in any byte, or
// names none of the file's tracks, is read as the one element after its
// partition pack; one whose length ends on no packet is read up to the next
// one, and one whose BER length's head byte is damaged by the length after it
// that ends on the next packet. So is a file whose index's edit units end
// inside a sample frame, or whose sound descriptor's rate its index and bytes a
// second contradict (read at theirs); one whose channels or bits its block
// align contradicts is left out. Judged sample for sample against FFmpeg's
// decode of the undamaged file. So is an OP-Atom picture file (FFmpeg's DNxHD,
// and raw2bmx's DV of that set) whose one picture element's key is damaged in
// any byte (its first 12, which FFmpeg's demuxer finds the element by, and its
// track's number), or its BER length's head or a length byte: its frames are
// read by its index table's edit units where the element lies, the damage
// named once, each frame judged against FFmpeg's decode of the undamaged file's
// frame of its number and frame for frame against the undamaged file's output;
// one whose edit units place no frames among the element's bytes is left out,
// its damaged byte named.
TEST_F(ConsoleMovieBase, AnOpAtomElementWithADamagedKeyOrLengthKeepsItsSamplesAndFrames)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    using tovaline_test::media::Quoted;
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path ffmpegSound = Work() / "ffmpeg_a1.mxf";
    const fs::path ffmpegPicture = Work() / "ffmpeg_v1.mxf";
    for (const auto& [file, encode] :
         {std::pair{&ffmpegSound, "-f lavfi -i anoisesrc=r=48000:a=0.3:seed=24:d=0.2002 -c:a pcm_s16le -ac 1 "
                                  "-timecode 01:00:00:00 -mxf_audio_edit_rate 30000/1001 -f mxf_opatom "},
          std::pair{&ffmpegPicture, "-f lavfi -i testsrc=size=320x240:rate=30000/1001,gblur=sigma=1.5,hue=h=97*n "
                                    "-frames:v 6 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -timecode "
                                    "01:00:00:00 -f mxf_opatom "}}) {
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            std::string("ffmpeg -nostdin -v error -y ") + encode + Quoted(file->string()) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << made;
    }
    const fs::path raw2bmx = fs::path(TOVALINE_TEST_DATA) / "opatom-raw2bmx-dv25" / "CLIP_a1.mxf";
    const fs::path raw2bmxPicture = fs::path(TOVALINE_TEST_DATA) / "opatom-raw2bmx-dv25" / "CLIP_v1.mxf";
    constexpr int kIndexUnit = -1; // the low byte of the index table's edit unit byte count
    constexpr const char* kKeyWords = "has a damaged key: it is the one element after the partition pack, and its "
                                      "19,220 bytes of samples are read from it";
    constexpr const char* kLengthWords = "bytes, which end on no packet; the next packet starts at byte ";
    constexpr const char* kHeadWords = "has a damaged length: the head byte of its BER length (0xD2, at byte ";
    constexpr const char* kHeadCountWords = "gives no length that ends on a packet, and its 19,220 bytes of "
                                            "samples, which the 8 length bytes after it count up to the next "
                                            "packet, are read from it";
    constexpr const char* kShortHeadWords = "has a damaged length: the head byte of its BER length (0x08, at byte ";
    // A local tag of the index or the sound descriptor whose first four bytes are set to `value`.
    constexpr int kField = -2;
    constexpr const char* kSplitWords = "its index gives 1 byte an edit unit, no whole number of its sample frames "
                                        "of 2 bytes: the sound element's samples are read from where it lies";
    constexpr const char* kRateWords = "where its index counts 48000 sample frames a second and its descriptor 96000 "
                                       "bytes a second: read at 48000 Hz";
    constexpr const char* kPictureKeyWords = "has a damaged key: it is the one element after the partition pack, and "
                                             "its 6 frames of ";
    constexpr const char* kPictureHeadCountWords = "gives no length that ends on a packet, and its 6 frames of ";
    constexpr const char* kPictureHeadEndWords = " bytes each (the index table's edit unit), which the 8 length bytes "
                                                 "after it count up to the next packet, are read from it";
    const struct {
        const char* name;
        const fs::path* file;
        int byte;            // of the element from its key, or kIndexUnit or kField
        const char* leftOut; // the scan's words where it leaves the file out, else null
        const char* words;   // the run's words of the damage, or null for none asked
        unsigned tag = 0;    // of kField
        std::uint32_t value = 0;
        unsigned char flip = 0x5A; // the bits of the element's byte turned over
    } rows[] = {
        {"FFmpeg, key byte 1", &ffmpegSound, 0, nullptr, kKeyWords},
        {"FFmpeg, key byte 4", &ffmpegSound, 3, nullptr, kKeyWords},
        {"FFmpeg, key byte 8", &ffmpegSound, 7, nullptr, kKeyWords},
        {"FFmpeg, key byte 12", &ffmpegSound, 11, nullptr, kKeyWords},
        {"FFmpeg, key byte 13", &ffmpegSound, 12, nullptr, nullptr},
        {"FFmpeg, the BER length's head", &ffmpegSound, 16, nullptr, kHeadWords},
        {"FFmpeg, the BER length's head made a short length", &ffmpegSound, 16, nullptr, kShortHeadWords, 0, 0, 0x80},
        {"FFmpeg, the BER length's first byte", &ffmpegSound, 17, nullptr, kLengthWords},
        {"FFmpeg, the BER length's 7th byte: shorter", &ffmpegSound, 23, nullptr, kLengthWords},
        {"FFmpeg, the BER length's last byte", &ffmpegSound, 24, nullptr, kLengthWords},
        {"FFmpeg, the index's edit unit byte count", &ffmpegSound, kIndexUnit, nullptr, nullptr},
        {"raw2bmx, key byte 1", &raw2bmx, 0, nullptr, kKeyWords},
        {"raw2bmx, key byte 6", &raw2bmx, 5, nullptr, kKeyWords},
        {"raw2bmx, key byte 12", &raw2bmx, 11, nullptr, kKeyWords},
        {"raw2bmx, key byte 13", &raw2bmx, 12, nullptr, kKeyWords},
        {"raw2bmx, key byte 16", &raw2bmx, 15, nullptr, kKeyWords},
        {"raw2bmx, the BER length's head", &raw2bmx, 16, nullptr, kHeadWords},
        {"raw2bmx, the BER length's head made a short length", &raw2bmx, 16, nullptr, kShortHeadWords, 0, 0, 0x80},
        {"raw2bmx, the BER length's first byte", &raw2bmx, 17, nullptr, kLengthWords},
        {"raw2bmx, the BER length's 7th byte: shorter", &raw2bmx, 23, nullptr, kLengthWords},
        {"raw2bmx, the BER length's last byte", &raw2bmx, 24, nullptr, kLengthWords},
        {"raw2bmx, the index's edit unit byte count", &raw2bmx, kIndexUnit, nullptr, nullptr},
        {"FFmpeg, the index's edit unit bytes 1", &ffmpegSound, kField, nullptr, nullptr, 0x3F05, 1},
        {"raw2bmx, the index's edit unit bytes 1", &raw2bmx, kField, nullptr, kSplitWords, 0x3F05, 1},
        {"raw2bmx, the descriptor's rate halved", &raw2bmx, kField, nullptr, kRateWords, 0x3D03, 24000},
        {"raw2bmx, the descriptor's rate doubled", &raw2bmx, kField, nullptr, kRateWords, 0x3D03, 96000},
        {"FFmpeg, the descriptor's rate halved", &ffmpegSound, kField, nullptr, kRateWords, 0x3D03, 24000},
        {"FFmpeg, the descriptor's rate doubled", &ffmpegSound, kField, nullptr, kRateWords, 0x3D03, 96000},
        {"FFmpeg, the descriptor's channels doubled", &ffmpegSound, kField,
         "its sound descriptor gives 2 channels of 16 bits a sample, 4 bytes a sample frame, where its block align "
         "is 2 bytes",
         nullptr, 0x3D07, 2},
        {"FFmpeg, the descriptor's bits a sample doubled", &ffmpegSound, kField,
         "its sound descriptor gives 1 channel of 32 bits a sample, 4 bytes a sample frame, where its block align "
         "is 2 bytes",
         nullptr, 0x3D01, 32},
        {"raw2bmx, the descriptor's channels doubled", &raw2bmx, kField,
         "its sound descriptor gives 2 channels of 16 bits a sample, 4 bytes a sample frame, where its block align "
         "is 2 bytes",
         nullptr, 0x3D07, 2},
        {"raw2bmx, the descriptor's bits a sample doubled", &raw2bmx, kField,
         "its sound descriptor gives 1 channel of 32 bits a sample, 4 bytes a sample frame, where its block align "
         "is 2 bytes",
         nullptr, 0x3D01, 32},
        // The picture files' element, each byte of its key and its BER length's head.
        {"FFmpeg's picture, key byte 1", &ffmpegPicture, 0, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 2", &ffmpegPicture, 1, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 3", &ffmpegPicture, 2, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 4", &ffmpegPicture, 3, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 5", &ffmpegPicture, 4, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 6", &ffmpegPicture, 5, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 7", &ffmpegPicture, 6, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 8", &ffmpegPicture, 7, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 9", &ffmpegPicture, 8, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 10", &ffmpegPicture, 9, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 11", &ffmpegPicture, 10, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 12", &ffmpegPicture, 11, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 13", &ffmpegPicture, 12, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 14", &ffmpegPicture, 13, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 15", &ffmpegPicture, 14, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, key byte 16", &ffmpegPicture, 15, nullptr, kPictureKeyWords},
        {"FFmpeg's picture, the BER length's head", &ffmpegPicture, 16, nullptr, kHeadWords},
        {"FFmpeg's picture, the BER length's head made a short length", &ffmpegPicture, 16, nullptr, kShortHeadWords, 0,
         0, 0x80},
        {"raw2bmx's picture, key byte 1", &raw2bmxPicture, 0, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 2", &raw2bmxPicture, 1, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 3", &raw2bmxPicture, 2, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 4", &raw2bmxPicture, 3, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 5", &raw2bmxPicture, 4, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 6", &raw2bmxPicture, 5, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 7", &raw2bmxPicture, 6, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 8", &raw2bmxPicture, 7, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 9", &raw2bmxPicture, 8, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 10", &raw2bmxPicture, 9, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 11", &raw2bmxPicture, 10, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 12", &raw2bmxPicture, 11, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 13", &raw2bmxPicture, 12, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 14", &raw2bmxPicture, 13, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 15", &raw2bmxPicture, 14, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, key byte 16", &raw2bmxPicture, 15, nullptr, kPictureKeyWords},
        {"raw2bmx's picture, the BER length's head", &raw2bmxPicture, 16, nullptr, kHeadWords},
        {"raw2bmx's picture, the BER length's head made a short length", &raw2bmxPicture, 16, nullptr, kShortHeadWords,
         0, 0, 0x80},
        // A length that ends on no packet, read up to the next one.
        {"FFmpeg's picture, the BER length's first byte", &ffmpegPicture, 17, nullptr, kLengthWords},
        {"FFmpeg's picture, the BER length's last byte", &ffmpegPicture, 24, nullptr, kLengthWords},
        {"raw2bmx's picture, the BER length's first byte", &raw2bmxPicture, 17, nullptr, kLengthWords},
        {"raw2bmx's picture, the BER length's last byte", &raw2bmxPicture, 24, nullptr, kLengthWords},
        // A damaged element whose index's edit units share out no whole frames is left out, its damage named.
        {"FFmpeg's picture, key byte 1, its index's edit units a byte short", &ffmpegPicture, 0,
         "the picture element at byte 5,632 has a damaged key (its byte 1 is 0x5C, where its track's element key "
         "has 0x06, at byte 5,632), and its index table's edit units do not place its frames among its bytes",
         nullptr, 0x3F05, 8192 - 1},
        {"raw2bmx's picture, the BER length's head, its index's edit units a byte short", &raw2bmxPicture, 16,
         "the picture element at byte 393,191 has a damaged length (the head byte of its BER length is 0xD2, at byte "
         "393,207), and its index table's edit units do not place its frames among its bytes",
         nullptr, 0x3F05, 120000 - 1},
    };
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    // Each picture file's output, undamaged, which a damaged copy's output matches frame for frame.
    std::map<const fs::path*, std::string> wholeOutputs;
    for (const fs::path* file : {&ffmpegPicture, &raw2bmxPicture}) {
        const fs::path folder = EmptyClipAndOutputFolders(Work());
        fs::copy_file(*file, folder / "take_v1.mxf");
        const fs::path output = Work() / "out" / "clip.mxf";
        const RunResult run =
            RunScannedAt720p2997(folder, "UndamagedOpAtomPicture_" + std::to_string(wholeOutputs.size()));
        ASSERT_EQ(run.status, 0) << run.output << run.error;
        wholeOutputs[file] = PictureSumsOf(output);
        ASSERT_EQ(std::count(wholeOutputs[file].begin(), wholeOutputs[file].end(), '\n'), 6) << wholeOutputs[file];
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = EmptyClipAndOutputFolders(Work());
        std::string bytes = ReadAll(*row.file);
        const bool picture = row.file == &ffmpegPicture || row.file == &raw2bmxPicture;
        const std::string expected = picture ? std::string() : DecodedMxfSound(*row.file, 0);
        ASSERT_EQ(expected.size(), picture ? 0u : 9610u * 2);
        bool damaged = false;
        for (const KlvAt& klv : KlvPackets(bytes)) {
            static const std::string kIndex("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x02\x01\x01\x10", 14);
            // The sound element's key; the picture element's, of DNxHD's picture item or DV's compound one.
            static const std::string kSound("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01\x16", 13);
            static const std::string kPicture("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01", 12);
            static const std::string kSet("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01", 10);
            // The tag among the set's local tags, each a tag, a length of two bytes and its value.
            if (row.tag != 0 && bytes.compare(klv.key, kSet.size(), kSet) == 0) {
                for (std::size_t at = klv.key + 16 + klv.bytes; at + 8 <= klv.end;) {
                    const unsigned tag =
                        static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
                    const std::size_t length =
                        static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
                    if (tag == row.tag && length >= 4) {
                        for (int i = 0; i < 4; ++i)
                            bytes[at + 4 + static_cast<std::size_t>(i)] = static_cast<char>(row.value >> (24 - 8 * i));
                        damaged = true;
                    }
                    at += 4 + length;
                }
                // Every copy of the set (the header's and the footer's) alike.
                continue;
            }
            if (row.byte == kIndexUnit && bytes.compare(klv.key, kIndex.size(), kIndex) == 0) {
                const std::size_t tag = bytes.find(std::string("\x3F\x05\x00\x04", 4), klv.key + 16 + klv.bytes);
                ASSERT_LT(tag + 8, klv.end) << "no edit unit byte count";
                bytes[tag + 7] = static_cast<char>(bytes[tag + 7] ^ 0x5A);
                damaged = true;
                break;
            }
            const bool element = picture ? bytes.compare(klv.key, kPicture.size(), kPicture) == 0 &&
                                               (bytes[klv.key + 12] == 0x15 || bytes[klv.key + 12] == 0x18)
                                         : bytes.compare(klv.key, kSound.size(), kSound) == 0;
            if (row.byte >= 0 && element) {
                ASSERT_EQ(static_cast<unsigned char>(bytes[klv.key + 16]), 0x88u) << "no BER length of 8 bytes";
                if (!picture) {
                    ASSERT_EQ(klv.end - klv.key - 25, expected.size()) << "not the one element of the samples";
                }
                bytes[klv.key + static_cast<std::size_t>(row.byte)] =
                    static_cast<char>(bytes[klv.key + static_cast<std::size_t>(row.byte)] ^ row.flip);
                damaged = true;
                // A field damaged beside the element lies in a set after it (the footer's index).
                if (row.tag == 0)
                    break;
            }
        }
        ASSERT_TRUE(damaged);
        const fs::path source = folder / (picture ? "take_v1.mxf" : "take_a1.mxf");
        WriteText(source, bytes);
        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        if (row.leftOut) {
            EXPECT_EQ(report.output.find("clip\t"), std::string::npos) << report.output;
            EXPECT_EQ(report.output.find("left out\t" + source.string() + "\t" + row.leftOut), 0u) << report.output;
            continue;
        }
        // A file the scan does not list has no run to judge.
        const bool listed = report.output.find(picture ? "clip\ttake_v1\t6\t" : "clip\ttake_a1\t9610\t") == 0;
        EXPECT_TRUE(listed) << report.output;
        if (!listed)
            continue;
        const fs::path output = Work() / "out" / "clip.mxf";
        const RunResult run = RunScannedAt720p2997(folder, "DamagedOpAtomSound_" + std::to_string(&row - rows));
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        if (picture) {
            // The damage named once, where the run reads the element's frames.
            const std::string named = "the picture element at byte ";
            const std::size_t at = run.error.find(named);
            EXPECT_NE(at, std::string::npos) << run.error;
            EXPECT_EQ(run.error.find(named, at + 1), std::string::npos) << run.error;
            EXPECT_NE(run.error.find(row.words), std::string::npos) << run.error;
            if (row.words == kHeadWords || row.words == kShortHeadWords) {
                const std::size_t count = run.error.find(kPictureHeadCountWords);
                EXPECT_NE(count, std::string::npos) << run.error;
                EXPECT_NE(run.error.find(kPictureHeadEndWords, count), std::string::npos) << run.error;
            }
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount(output.string()), 6);
            EXPECT_EQ(PictureSumsOf(output), wholeOutputs[row.file]) << "the pictures differ from the undamaged file's";
            EXPECT_NO_FATAL_FAILURE(ExpectFramesOfTheSourceAt720p(
                output, *row.file, row.file == &raw2bmxPicture ? ":in_color_matrix=bt601:out_color_matrix=bt709" : "",
                6));
            EXPECT_EQ(Listing(Work() / "out"), std::set<std::string>{"clip.mxf"});
            continue;
        }
        if (row.words) {
            if (row.byte != kField) {
                EXPECT_NE(run.error.find(std::string("the sound element at byte ")), std::string::npos) << run.error;
            }
            EXPECT_NE(run.error.find(row.words), std::string::npos) << run.error;
            if (row.words == kHeadWords || row.words == kShortHeadWords) {
                EXPECT_NE(run.error.find(kHeadCountWords), std::string::npos) << run.error;
            }
        }
        const std::string written = DecodedMxfSound(Work() / "out" / "clip_audio_0.mxf", 0);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the side audio differs from the undamaged file's";
        // At the rate the samples were made at, whatever the descriptor says.
        EXPECT_EQ(tovaline_test::media::RunProgram("ffprobe -v error -select_streams a -show_entries "
                                                   "stream=sample_rate -of default=nw=1:nk=1 " +
                                                   Quoted((Work() / "out" / "clip_audio_0.mxf").string()) +
                                                   " 2>/dev/null"),
                  "48000\n");
    }
    // An undamaged file whose elements' keys carry an organisation's registry in
    // place of the standard's, which FFmpeg's demuxer reads as it does the
    // standard's, is read as it is: nothing is called damaged or mended.
    for (const fs::path* file : {&ffmpegPicture, &raw2bmxPicture, &ffmpegSound, &raw2bmx}) {
        SCOPED_TRACE(file->filename().string() + " with an organisation's element keys");
        const bool picture = file == &ffmpegPicture || file == &raw2bmxPicture;
        const fs::path folder = EmptyClipAndOutputFolders(Work());
        std::string bytes = ReadAll(*file);
        static const std::string kHead("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01", 12);
        int keys = 0;
        for (const KlvAt& klv : KlvPackets(bytes))
            if (bytes.compare(klv.key, kHead.size(), kHead) == 0) {
                bytes.replace(klv.key + 8, 2, "\x0E\x04");
                ++keys;
            }
        ASSERT_GT(keys, 0);
        const fs::path source = folder / (picture ? "take_v1.mxf" : "take_a1.mxf");
        WriteText(source, bytes);
        if (picture) {
            ASSERT_EQ(tovaline_test::media::DecodedFrameCount(source.string()), 6);
        } else {
            ASSERT_EQ(DecodedMxfSound(source, 0), DecodedMxfSound(*file, 0));
        }
        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        ASSERT_EQ(report.output.find(picture ? "clip\ttake_v1\t6\t" : "clip\ttake_a1\t9610\t"), 0u) << report.output;
        const fs::path output = Work() / "out" / "clip.mxf";
        const RunResult run = RunScannedAt720p2997(folder, "OrganisationKeysOpAtom_" + file->stem().string());
        EXPECT_EQ(run.status, 0) << run.output << run.error;
        EXPECT_EQ(run.error.find("damaged"), std::string::npos) << run.error;
        if (picture) {
            EXPECT_EQ(PictureSumsOf(output), wholeOutputs[file]) << "the pictures differ from the undamaged file's";
        } else {
            EXPECT_TRUE(DecodedMxfSound(Work() / "out" / "clip_audio_0.mxf", 0) == DecodedMxfSound(*file, 0))
                << "the side audio differs from the file's";
        }
    }
}

// A QuickTime movie whose sample table is at its front, cut as a partial copy
// leaves it: it is listed with the frames a decode of the samples it holds
// whole gives, as ffprobe's table of the uncut movie places its samples (in the
// order they are decoded: a frame shown after a lost B-frame follows a gap, and
// a B-frame decoded after the first lost sample needs it or a sample after it),
// and the cut is named. ffprobe's count of the cut movie's frames takes in the
// frame whose sample is cut, decoded as far as the file holds it.
TEST_F(ConsoleMovieBase, ACutMovieGivesTheFramesWhoseSamplesItHoldsWhole)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string source = "-f lavfi -i testsrc=size=64x36:rate=25:d=2,gblur=sigma=1.5,hue=h=97*n ";
    const struct {
        const char* name;
        std::string encode;
        int percent; // of the file kept
        const char* reference = kAccurateChroma;
    } rows[] = {
        {"H.264 with B-frames, 80 %", source + "-c:v libx264 -bf 2 -b_strategy 0 -g 12 -pix_fmt yuv420p", 80},
        {"H.264 with B-frames, 55 %", source + "-c:v libx264 -bf 2 -b_strategy 0 -g 12 -pix_fmt yuv420p", 55},
        {"H.264 with B-frames, 97 %", source + "-c:v libx264 -bf 3 -b_strategy 0 -g 25 -pix_fmt yuv420p", 97},
        {"H.264 with sound, 70 %",
         source +
             "-f lavfi -i sine=r=48000:d=2 -c:v libx264 -bf 2 -b_strategy 0 -g 12 -pix_fmt yuv420p -c:a pcm_s16le",
         70},
        {"ProRes, 60 %", source + "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", 60, kScaledInYcc1080},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path whole = Work() / "whole.mov";
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -y " + row.encode + " -movflags +faststart '" + whole.string() + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << made;
        // Every H.264 row's stream holds B-frames, whose samples are decoded before they are shown.
        if (row.encode.find("libx264") != std::string::npos) {
            const std::string types = tovaline_test::media::RunProgram(
                "ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 '" + whole.string() + "'",
                &status);
            ASSERT_EQ(status, 0) << types;
            EXPECT_NE(types.find('B'), std::string::npos) << types;
        }
        std::string bytes = ReadAll(whole);
        bytes.resize(bytes.size() * static_cast<std::size_t>(row.percent) / 100);
        const fs::path cut = folder / "clip.mov";
        WriteText(cut, bytes);
        // The samples as ffprobe lists them, in the order they are decoded: shown at, size, where.
        const std::string table = tovaline_test::media::RunProgram(
            "ffprobe -v error -select_streams v -show_entries packet=pts,size,pos -of csv=p=0 '" + whole.string() + "'",
            &status);
        ASSERT_EQ(status, 0) << table;
        std::vector<std::array<long long, 3>> samples;
        std::istringstream lines(table);
        for (std::string line; std::getline(lines, line);) {
            std::array<long long, 3> sample{};
            ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%lld,%lld", &sample[0], &sample[1], &sample[2]), 3) << line;
            samples.push_back(sample);
        }
        ASSERT_EQ(samples.size(), 50u);
        std::size_t lost = 0;
        while (lost < samples.size() && samples[lost][2] + samples[lost][1] <= static_cast<long long>(bytes.size()))
            ++lost;
        ASSERT_LT(lost, samples.size());
        long long firstLost = LLONG_MAX;
        for (std::size_t i = lost; i < samples.size(); ++i)
            firstLost = std::min(firstLost, samples[i][0]);
        int frames = 0;
        for (std::size_t i = 0; i < lost; ++i)
            frames += samples[i][0] < firstLost;
        ASSERT_GT(frames, 0);
        const std::string preset = "CutMovieTo1235_" + std::to_string(&row - rows);
        const MovieCase movie{preset.c_str(), "", "clip.mov", k1080p25, 10, 1235, 35, row.reference};
        // FFmpeg's decode of the cut movie stops at its first damaged frame: the
        // frames are judged against the whole movie's.
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, whole, frames);
        EXPECT_NE(error.find("is cut: its header claims 50 frames, but the file holds " + std::to_string(frames) +
                             " of them whole"),
                  std::string::npos)
            << error;
    }
}

// Cut copies of other containers, as a capture that stopped leaves them: an
// AVI whose index went with its end, so that only its header counts frames
// (or whose index was put back after the cut, reaching past the file's end),
// and fragmented MP4 and MOV files whose last fragment is cut off. Each lists
// the frames FFmpeg decodes from it, each the whole movie's frame of its
// number, with the sound it holds whole, and says that it is cut. A MOV whose
// time-to-sample table times 1 of its 50 samples gives all 50, and says so.
// An AVI counts the picture chunks it holds whole whatever its RIFF size says:
// a cut one whose RIFF size is 0, 0xFFFFFFFF or its own length is cut, a whole
// one whose RIFF size claims 2 or 3 times the file, or 0xFFFFFFFF, is not.
TEST_F(ConsoleMovieBase, ACutAviOrFragmentedMovieGivesTheFramesItHoldsWhole)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string source = "-f lavfi -i testsrc=size=64x36:rate=25:d=2,gblur=sigma=1.5,hue=h=97*n "
                               "-f lavfi -i sine=r=48000:d=2 ";
    const std::string dv = "-f lavfi -i testsrc=size=720x576:rate=25:d=2,gblur=sigma=1.5,hue=h=97*n "
                           "-f lavfi -i sine=r=48000:d=2 ";
    const std::string fragmented = " -movflags frag_keyframe+empty_moov";
    const struct {
        const char* name;
        std::string encode;
        const char* file;
        int percent;       // of the file kept; 100 with `stts` patched
        const char* words; // what the reader says of the movie; "" for nothing
        const char* reference = kAccurateChroma;
        bool indexPutBack = false; // the whole file's index after the cut, as a recovery tool leaves it
        // The RIFF size written over the file's own (bytes 4 to 7): "0", "ffffffff",
        // "length" (the file's length less 8, as it was cut), "2x" or "3x" the whole
        // file's; null leaves it. A row of 100 % is then the whole file, not cut.
        const char* riff = nullptr;
    } rows[] = {
        // The AVI reader's frames come through its own scaler.
        {"FFV1 and PCM in AVI, 70 %", source + "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le", "clip.avi", 70,
         "is cut: its header claims ", ""},
        {"FFV1 and PCM in AVI, 45 %", source + "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le", "clip.avi", 45,
         "is cut: its header claims ", ""},
        {"DV and PCM in AVI, 70 %", dv + "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le", "clip.avi", 70,
         "is cut: its header claims ", ""},
        {"DV and PCM in AVI, 70 %, its index put back", dv + "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le",
         "clip.avi", 70, "is cut: its header claims ", "", true},
        // A capture that stopped leaves the RIFF size 0, or its cut length; a
        // whole file may claim more than it holds: each counts the chunks it holds.
        {"FFV1 and PCM in AVI, 60 %, its RIFF size 0", source + "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le",
         "clip.avi", 60, "is cut: its header claims ", "", false, "0"},
        {"FFV1 and PCM in AVI, 60 %, its RIFF size 0xFFFFFFFF", source + "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le",
         "clip.avi", 60, "is cut: its header claims ", "", false, "ffffffff"},
        {"FFV1 and PCM in AVI, 60 %, its RIFF size the cut file's",
         source + "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le", "clip.avi", 60, "is cut: its header claims ", "", false,
         "length"},
        {"DV and PCM in AVI, 45 %, its RIFF size 0", dv + "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le", "clip.avi",
         45, "is cut: its header claims ", "", false, "0"},
        {"whole FFV1 and PCM in AVI, its RIFF size 2x the file's", source + "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le",
         "clip.avi", 100, "", "", false, "2x"},
        {"whole FFV1 and PCM in AVI, its RIFF size 3x the file's", source + "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le",
         "clip.avi", 100, "", "", false, "3x"},
        {"whole FFV1 and PCM in AVI, its RIFF size 0xFFFFFFFF", source + "-c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le",
         "clip.avi", 100, "", "", false, "ffffffff"},
        {"whole DV and PCM in AVI, its RIFF size 3x the file's", dv + "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le",
         "clip.avi", 100, "", "", false, "3x"},
        {"fragmented MP4, H.264 with B-frames and AAC, 62 %",
         source + "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac" + fragmented, "clip.mp4", 62,
         "is cut: its header claims "},
        {"fragmented MOV, ProRes and PCM, 70 %",
         source + "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -c:a pcm_s16le" + fragmented, "clip.mov", 70,
         "is cut: its header claims ", kScaledInYcc1080},
        {"MOV whose time-to-sample table times 1 of its 50 samples", source + "-c:v libx264 -bf 0 -pix_fmt yuv420p",
         "clip.mov", 100, "times 1 of its 50 pictures: the rest take its last step"},
    };
    // Each coding's whole movie is made once: its rows cut or patch copies of it, and judge them against it.
    std::map<std::pair<std::string, std::string>, fs::path> wholeMovies;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::path& whole = wholeMovies[{row.encode, row.file}];
        if (whole.empty()) {
            whole = Work() / ("whole" + std::to_string(wholeMovies.size()) + fs::path(row.file).extension().string());
            int status = 0;
            const std::string made = tovaline_test::media::RunProgram(
                "ffmpeg -nostdin -v error -y " + row.encode + " '" + whole.string() + "' 2>&1", &status);
            ASSERT_EQ(status, 0) << made;
        }
        std::string bytes = ReadAll(whole);
        const std::size_t index = bytes.rfind("idx1");
        const std::string indexChunk = index == std::string::npos ? std::string() : bytes.substr(index);
        bytes.resize(bytes.size() * static_cast<std::size_t>(row.percent) / 100);
        if (row.indexPutBack) {
            ASSERT_FALSE(indexChunk.empty());
            bytes += indexChunk;
        }
        if (row.riff) {
            const std::string riff = row.riff;
            const std::uint64_t whole = bytes.size() * 100 / static_cast<std::size_t>(row.percent);
            const std::uint64_t size = riff == "0"          ? 0
                                       : riff == "ffffffff" ? 0xFFFFFFFFu
                                       : riff == "length"   ? bytes.size() - 8
                                       : riff == "2x"       ? 2 * whole - 8
                                                            : 3 * whole - 8;
            for (int i = 0; i < 4; ++i)
                bytes[4 + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
        } else if (row.percent == 100) {
            // The one entry of the time-to-sample table counts 1 sample, not 50.
            const std::size_t stts = bytes.find("stts");
            ASSERT_NE(stts, std::string::npos);
            ASSERT_EQ(bytes.substr(stts + 8, 8), std::string("\0\0\0\1\0\0\0\x32", 8));
            bytes[stts + 15] = 1;
        }
        const fs::path cut = folder / row.file;
        WriteText(cut, bytes);
        int frames = std::stoi(tovaline_test::media::RunProgram(
            "ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
            cut.string() + "'"));
        if (row.riff) {
            // The picture chunks ("00dc") the file holds whole, after its "movi" list's
            // type; FFmpeg may decode a picture whose chunk is cut as well.
            int whole = 0;
            for (std::size_t at = bytes.find("movi") + 4; at + 8 <= bytes.size();) {
                const std::uint32_t size = static_cast<std::uint8_t>(bytes[at + 4]) |
                                           static_cast<std::uint8_t>(bytes[at + 5]) << 8 |
                                           static_cast<std::uint8_t>(bytes[at + 6]) << 16 |
                                           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 7])) << 24;
                if (at + 8 + size > bytes.size())
                    break;
                whole += bytes.compare(at, 4, "00dc") == 0;
                at += 8 + size + (size & 1);
            }
            ASSERT_TRUE(frames == whole || frames == whole + 1) << frames << " decoded, " << whole << " whole";
            frames = whole;
        }
        ASSERT_GT(frames, 0);
        ASSERT_LT(frames, row.percent == 100 ? 51 : 50);
        const std::string preset = "CutContainerTo1235_" + std::to_string(&row - rows);
        const MovieCase movie{preset.c_str(), "", row.file, k1080p25, 10, 1235, 35, row.reference};
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, whole, frames);
        // Said once, though the run opens the movie for its pictures and for each kind of side
        // file: no line of the run's words comes twice.
        if (*row.words) {
            EXPECT_NE(error.find(row.words), std::string::npos) << error;
            std::set<std::string> lines;
            std::istringstream said(error);
            for (std::string line; std::getline(said, line);)
                EXPECT_TRUE(line.empty() || lines.insert(line).second) << "said twice: " << line;
        }
        if (*row.words && row.percent < 100) {
            EXPECT_NE(error.find(" frames, but the file holds " + std::to_string(frames) + " of them whole"),
                      std::string::npos)
                << error;
        }
        if (row.riff && row.percent == 100) {
            EXPECT_EQ(frames, 50);
            EXPECT_EQ(error.find("is cut"), std::string::npos) << error;
            // Its sound as long as its header counts it, the 2 s the file holds.
            EXPECT_EQ(tovaline_test::media::ProbeStreamField((Work() / "out" / "clip_audio_0.mxf").string(),
                                                             "duration_ts", "a"),
                      "96000");
        }
    }
}

// An undamaged movie whose pictures are coded out of the order they are shown
// (B-frames) shows each in its place: an AVI, which times its chunks in their
// decoding order alone (FFmpeg's H.264, MPEG-4 and MPEG-2, GStreamer's H.264),
// whatever delay the decoder puts back the order with, and a fragmented MP4 or
// MOV whose first fragment holds one or two pictures. Every frame is judged
// against FFmpeg's decode (hues 97 degrees apart; a frame a place off measures
// below 20 dB), and no frame is said to show another's picture.
TEST_F(ConsoleMovieBase, AnUndamagedMovieOfReorderedPicturesShowsEachInItsPlace)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe") ||
        !tovaline_test::media::HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "FFmpeg's or GStreamer's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string hues = "ffmpeg -nostdin -v error -y -f lavfi -i "
                             "testsrc=size=64x36:rate=25:d=1,gblur=sigma=1.5,hue=h=97*n -f lavfi -i "
                             "sine=f=440:r=48000:d=1 -pix_fmt yuv420p -c:a pcm_s16le ";
    // Key frames where the options put them (x264's change of scene may put one
    // a picture or two after the first), each starting a fragment.
    const std::string fragmented = "ffmpeg -nostdin -v error -y -f lavfi -i "
                                   "testsrc=size=64x36:rate=25:d=2,gblur=sigma=1.5,hue=h=97*n -pix_fmt yuv420p -c:v "
                                   "libx264 -bf 2 -g 12 -x264-params scenecut=0 -movflags frag_keyframe+empty_moov "
                                   "-force_key_frames ";
    const struct {
        const char* name;
        std::string make; // the file's path ends the line
        const char* file;
        const char* reference; // FFmpeg's filter on the source before the comparison
        int frames = 25;
    } rows[] = {
        // The AVI reader's frames come through its own scaler.
        // x264's choice leaves these pictures without B-frames, but its decoder still holds two back.
        {"FFmpeg's H.264 in AVI", hues + "-c:v libx264 -bf 2 -g 12 ", "clip.avi", ""},
        {"FFmpeg's H.264 of B-frames in AVI", hues + "-c:v libx264 -bf 2 -g 12 -x264-params b-adapt=0 ", "clip.avi",
         ""},
        {"FFmpeg's MPEG-4 in AVI", hues + "-c:v mpeg4 -q:v 3 -bf 2 -g 12 ", "clip.avi", ""},
        {"FFmpeg's MPEG-2 in AVI", hues + "-c:v mpeg2video -q:v 3 -bf 2 -g 12 ", "clip.avi", ""},
        // The same pictures through GStreamer's coder and muxer.
        {"GStreamer's H.264 in AVI",
         "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25:d=1,gblur=sigma=1.5,hue=h=97*n -pix_fmt "
         "yuv420p -f yuv4mpegpipe - | gst-launch-1.0 -q fdsrc ! y4mdec ! x264enc bframes=2 b-adapt=false "
         "key-int-max=12 ! avimux ! filesink location=",
         "clip.avi", ""},
        // A fragmented movie whose first fragment holds one or two pictures: the
        // key frame of the second is decoded at or before the first picture's time.
        {"fragmented MP4 of two pictures first", fragmented + "0,0.08 -f mp4 ", "clip.mp4", kAccurateChroma, 50},
        {"fragmented MP4 of one picture first", fragmented + "0,0.04 -f mp4 ", "clip.mp4", kAccurateChroma, 50},
        {"fragmented MOV of two pictures first", fragmented + "0,0.08 -f mov ", "clip.mov", kAccurateChroma, 50},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path clip = folder / row.file;
        int status = 0;
        const std::string made =
            tovaline_test::media::RunProgram(row.make + tovaline_test::media::Quoted(clip.string()) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << made;
        // Copied out of the folder, so that the reference is the file as it was made.
        const fs::path whole = Work() / ("whole" + fs::path(row.file).extension().string());
        fs::copy_file(clip, whole, fs::copy_options::overwrite_existing);
        const std::string preset = "ReorderedTo1235_" + std::to_string(&row - rows);
        const MovieCase movie{preset.c_str(), "", row.file, k1080p25, 10, 1235, 35, row.reference};
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, whole, row.frames);
        EXPECT_EQ(error.find("in its place"), std::string::npos) << error;
    }
}

// FFmpeg's command that makes `file`: 64x36 pictures at 25 frames a second, each of another
// hue, beside a 440 Hz tone, coded as `encode` says.
std::string MovieOfHues(const std::string& encode, const fs::path& file)
{
    return "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x36:rate=25,gblur=sigma=1.5,hue=h=97*n -f lavfi "
           "-i sine=f=440:r=48000 " +
           encode + " '" + file.string() + "' 2>&1";
}

// An AVI whose header lies is left out in words or writes what its chunks
// hold: one of FFmpeg's or GStreamer's whose picture raster claims twice the
// rows its JPEG chunks code (which FFmpeg's decoder takes for a field each) is
// left out at the scan in those words; one FFmpeg wrote to a pipe, whose
// headers claim 2^30 frames, writes the sound its chunks hold, sample for
// sample as the same movie written to a file does, and counts it right.
TEST_F(ConsoleMovieBase, AnAviWhoseHeaderLiesIsLeftOutInWordsOrWritesWhatItsChunksHold)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe") ||
        !tovaline_test::media::HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "FFmpeg's programs and GStreamer's launcher are needed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string hues = "ffmpeg -nostdin -v error -y -f lavfi -i "
                             "testsrc=size=64x36:rate=25:d=0.4,gblur=sigma=1.5,hue=h=97*n -f lavfi -i "
                             "sine=f=440:r=48000:d=0.4 ";
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const std::pair<const char*, std::string> rasters[] = {
        {"FFmpeg", hues + "-c:v mjpeg -c:a pcm_s16le "},
        {"GStreamer", "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=36,framerate=25/1 "
                      "! jpegenc ! queue ! m. audiotestsrc num-buffers=10 samplesperbuffer=1920 ! "
                      "audio/x-raw,format=S16LE,rate=48000,channels=1 ! queue ! m. avimux name=m ! filesink "
                      "location="},
    };
    for (const auto& [writer, make] : rasters) {
        SCOPED_TRACE(writer);
        const fs::path folder = Work() / "raster";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path clip = folder / "clip.avi";
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(make + "'" + clip.string() + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << made;
        std::string bytes = ReadAll(clip);
        // The picture format's height follows its size, its own size and its width.
        const std::size_t format = bytes.find("strf");
        ASSERT_NE(format, std::string::npos);
        ASSERT_EQ(bytes.substr(format + 16, 4), std::string("\x24\0\0\0", 4));
        bytes[format + 16] = 72;
        WriteText(clip, bytes);
        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        EXPECT_EQ(report.status, 0) << report.error;
        EXPECT_NE(report.output.find("left out\t" + clip.string() +
                                     "\tits stream header gives its pictures a raster of 64 x 72, where its first "
                                     "chunk codes one of 64 x 36, which no picture of the header's decodes from"),
                  std::string::npos)
            << report.output;
        EXPECT_EQ(report.output.find("clip\t"), std::string::npos) << report.output;
    }
    // The movie written to a file, then to a pipe: its pictures, its side audio
    // and the sample frames its run counts.
    const fs::path folder = Work() / "clip";
    std::string sound[2];
    std::string words[2];
    for (int piped = 0; piped < 2; ++piped) {
        SCOPED_TRACE(piped);
        fs::remove_all(folder);
        fs::remove_all(Work() / "out");
        fs::create_directories(folder);
        const fs::path clip = folder / "clip.avi";
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            hues + "-c:v ffv1 -pix_fmt yuv420p -c:a mp2 " + (piped ? "-f avi pipe:1 > '" : "'") + clip.string() + "'",
            &status);
        ASSERT_EQ(status, 0) << made;
        const std::string preset = "PipedAviTo1235_" + std::to_string(piped);
        // The AVI reader's frames come through its own scaler.
        const MovieCase movie{preset.c_str(), "", "clip.avi", k1080p25, 10, 1235, 35, ""};
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, clip, 10);
        const std::string held =
            std::to_string(tovaline_test::media::RunProgram("ffmpeg -nostdin -v quiet -i '" + clip.string() +
                                                            "' -map 0:a:0 -f s16le - 2>/dev/null")
                               .size() /
                           2);
        if (piped) {
            EXPECT_NE(error.find("claims 1073741824 frames in its header, but its chunks hold 10"), std::string::npos)
                << error;
            EXPECT_NE(error.find("sample frames in its header, but its chunks hold " + held), std::string::npos)
                << error;
        }
        words[piped] = error;
        const fs::path side = Work() / "out" / "clip_audio_0.mxf";
        EXPECT_EQ(tovaline_test::media::ProbeStreamField(side.string(), "duration_ts", "a"), "19200");
        sound[piped] = tovaline_test::media::RunProgram("ffmpeg -nostdin -v quiet -i '" + side.string() +
                                                        "' -map 0:a:0 -c:a pcm_s16le -f s16le - 2>/dev/null");
    }
    EXPECT_EQ(sound[0].size(), 19200u * 2);
    EXPECT_TRUE(sound[0] == sound[1]) << "the piped movie's side audio differs from the one written to a file";
    // The sound past the pictures' end is counted as the movie written to a file counts it.
    const auto past = [](const std::string& error) {
        const std::size_t at = error.find(" sample frames past the end of its pictures");
        const std::size_t from = at == std::string::npos ? at : error.rfind("runs ", at);
        return from == std::string::npos ? std::string() : error.substr(from, at - from);
    };
    EXPECT_EQ(past(words[1]), past(words[0])) << words[1];
}

// A ProRes and PCM MOV of 45 pictures whose time-to-sample table times more
// of them than its sample sizes and chunks hold (a damaged count) lists and
// writes the 45 the file holds, in their places, says so, and its side audio
// holds the 1.8 s of sound the file holds, under a limit on file sizes far
// below what a side file of the claimed length would fill.
TEST_F(ConsoleMovieBase, AMovieWhoseTimeToSampleTableClaimsMorePicturesThanItHoldsGivesThoseItHolds)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path whole = Work() / "whole.mov";
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        MovieOfHues("-frames:v 45 -t 1.8 -c:v prores_ks -profile:v 0 -c:a pcm_s16le", whole),
        &status);
    ASSERT_EQ(status, 0) << made;
    const std::string bytes = ReadAll(whole);
    // The picture track's table: one entry of 45 samples, 512 ticks each.
    const std::size_t stts = bytes.find("stts");
    ASSERT_NE(stts, std::string::npos);
    ASSERT_EQ(bytes.substr(stts + 4, 12), std::string("\0\0\0\0\0\0\0\1\0\0\0\x2d", 12));
    for (const std::uint32_t claimed : {46u, 90u, 1000u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(claimed);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string patched = bytes;
        for (int i = 0; i < 4; ++i)
            patched[stts + 12 + static_cast<std::size_t>(i)] = static_cast<char>(claimed >> (24 - 8 * i));
        const fs::path clip = folder / "clip.mov";
        WriteText(clip, patched);
        ASSERT_EQ(tovaline_test::media::DecodedFrameCount(clip.string()), 45);
        const std::string preset = "ClaimedPicturesTo1235_" + std::to_string(claimed);
        const MovieCase movie{preset.c_str(), "", "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma};
        std::string error;
        {
            const ResourceLimit limit(RLIMIT_FSIZE, 512u << 20);
            ASSERT_TRUE(limit.Held());
            error = ExpectFramesOfTheirNumbers(folder, movie, clip, 45);
        }
        const std::string claim = claimed == 0xFFFFFFFEu ? "4,294,967,294"
                                  : claimed == 1000u     ? "1,000"
                                                         : std::to_string(claimed);
        EXPECT_NE(error.find("times " + claim + " pictures, but its sample sizes and chunks hold 45"),
                  std::string::npos)
            << error;
        EXPECT_EQ(
            tovaline_test::media::ProbeStreamField((Work() / "out" / "clip_audio_0.mxf").string(), "duration_ts", "a"),
            "86400");
    }
}

// A ProRes and PCM MOV whose picture media header gives a time scale past the
// largest FFmpeg holds is left out at the scan in words, as its twin of 0 is;
// one whose sound is stamped at one time throughout (a time-to-sample step of
// 0) writes every sample frame its chunks hold, as the undamaged movie does.
TEST_F(ConsoleMovieBase, AMovieWhoseMediaHeaderOrSoundStepLiesIsLeftOutOrWritesTheSoundItHolds)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path whole = Work() / "whole.mov";
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        MovieOfHues("-frames:v 45 -t 1.8 -c:v prores_ks -profile:v 0 -c:a pcm_s16le", whole),
        &status);
    ASSERT_EQ(status, 0) << made;
    const std::string bytes = ReadAll(whole);
    // The picture track's media header comes first; its time scale follows its two dates.
    const std::size_t pictureHeader = bytes.find("mdhd");
    ASSERT_NE(pictureHeader, std::string::npos);
    ASSERT_EQ(bytes.substr(pictureHeader + 16, 4), std::string("\0\0\x32\0", 4));
    // The sound's time-to-sample table: one entry, of a tick each sample.
    const std::size_t soundSteps = bytes.find("stts", bytes.find("soun"));
    ASSERT_NE(soundSteps, std::string::npos);
    ASSERT_EQ(bytes.substr(soundSteps + 8, 4), std::string("\0\0\0\1", 4));
    ASSERT_EQ(bytes.substr(soundSteps + 16, 4), std::string("\0\0\0\1", 4));
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string copy = bytes;
        for (int i = 0; i < 4; ++i)
            copy[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
        return copy;
    };
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const std::pair<std::uint32_t, const char*> scales[] = {
        {0xFFFFFFFFu, "4,294,967,295"}, {0xFFFFFFFEu, "4,294,967,294"}, {0x80000000u, "2,147,483,648"}};
    for (const auto& [scale, grouped] : scales) {
        SCOPED_TRACE(scale);
        const fs::path folder = Work() / "scale";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path clip = folder / "clip.mov";
        WriteText(clip, patched(pictureHeader + 16, scale));
        const RunResult report = RunProgram(maker, {"--report", folder.string()});
        EXPECT_EQ(report.status, 0) << report.error;
        EXPECT_NE(report.output.find("left out\t" + clip.string() +
                                     "\tthe media header of its picture track gives a time scale of " +
                                     grouped + ", past the 2,147,483,647 ticks a second FFmpeg times "
                                                            "pictures by"),
                  std::string::npos)
            << report.output;
        EXPECT_EQ(report.output.find("clip\t"), std::string::npos) << report.output;
    }
    // The undamaged movie's side audio, then the damaged one's, sample for sample.
    std::string sound[2];
    for (int damaged = 0; damaged < 2; ++damaged) {
        SCOPED_TRACE(damaged);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::remove_all(Work() / "out");
        fs::create_directories(folder);
        const fs::path clip = folder / "clip.mov";
        WriteText(clip, damaged ? patched(soundSteps + 16, 0) : bytes);
        const std::string preset = "SoundStepsTo1235_" + std::to_string(damaged);
        const MovieCase movie{preset.c_str(), "", "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma};
        ExpectFramesOfTheirNumbers(folder, movie, clip, 45);
        const std::string side = (Work() / "out" / "clip_audio_0.mxf").string();
        EXPECT_EQ(tovaline_test::media::ProbeStreamField(side, "duration_ts", "a"), "86400");
        sound[damaged] = tovaline_test::media::RunProgram("ffmpeg -nostdin -v quiet -i '" + side +
                                                          "' -map 0:a:0 -c:a pcm_s16le -f s16le - 2>/dev/null");
    }
    EXPECT_EQ(sound[0].size(), 86400u * 2);
    EXPECT_TRUE(sound[0] == sound[1]) << "the side audio of the movie whose sound steps are 0 differs";
}

// A movie whose sound tables lie keeps its pictures and the sound it holds, of
// FFmpeg's and GStreamer's writers: a PCM sound description's rate that its
// media's ticks contradict is read at the media's rate, an AAC track stamped at
// one time throughout as its coded frames decode, each sample frame of the side
// audio the undamaged movie's, as is that of an AAC track whose first sample's
// size of 0 its chunk's place contradicts; a PCM track whose sample-to-chunk table puts a
// chunk over a ProRes or JPEG picture's (which its own header, or its markers up to
// its end of image, place), and an AAC track whose step its media header and edit
// list contradict, are left out in words, and every picture is written.
TEST_F(ConsoleMovieBase, AMovieWhoseSoundTablesLieKeepsItsPicturesAndTheSoundItHolds)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe") ||
        !tovaline_test::media::HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "FFmpeg's programs and GStreamer's launcher are needed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string prores = "-frames:v 45 -t 1.8 -c:v prores_ks -profile:v 0 -c:a pcm_s16le";
    // 45 JPEG pictures and 1.8 s of 16-bit sound.
    const std::string qtmux = "gst-launch-1.0 -q videotestsrc num-buffers=45 ! "
                              "video/x-raw,width=64,height=36,framerate=25/1 ! jpegenc ! queue ! m. audiotestsrc "
                              "num-buffers=45 samplesperbuffer=1920 ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                              "queue ! m. qtmux name=m ! filesink location=";
    const struct {
        const char* name;
        std::string encode; // FFmpeg's options, or GStreamer's command up to the file's name
        bool gstreamer;
        const char* file;
        const char* table;  // the sound track's box patched
        std::size_t field;  // the field's bytes from the box's type
        std::int64_t value; // -1 for twice the field's value
        const char* words;  // what the run says; the side audio is then left out where `kept` is false
        bool kept;
    } rows[] = {
        {"ProResRate24000", prores, false, "clip.mov", "stsd", 44, 24000ll << 16, "gives a rate of 24000 Hz", true},
        {"ProResRate44100", prores, false, "clip.mov", "stsd", 44, 44100ll << 16, "gives a rate of 44100 Hz", true},
        {"JpegRate24000", qtmux, true, "clip.mov", "stsd", 44, 24000ll << 16, "gives a rate of 24000 Hz", true},
        {"AacStepsOf0", "-frames:v 45 -t 1.8 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a aac", false, "clip.mp4",
         "stts", 16, 0, "is stamped at one time throughout", true},
        {"AacStepOf2To31", "-frames:v 45 -t 1.8 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a aac", false,
         "clip.mp4", "stts", 16, 0x7FFFFFFF,
         "the time-to-sample table times the samples far past its media header and edit list of sound track 1: it "
         "is left out",
         false},
        {"ProResSamplesAChunkDoubled", prores, false, "clip.mov", "stsc", 16, -1,
         "sound track 1 is left out, and the pictures are read", false},
        {"AacFirstSizeOf0", "-frames:v 45 -t 1.8 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a aac", false,
         "clip.mp4", "stsz", 16, 0, "gives its sample 1 a size of 0 bytes, where its chunk 1", true},
        {"JpegSamplesAChunkDoubled", qtmux, true, "clip.mov", "stsc", 16, -1,
         "sound track 1 is left out, and the pictures are read", false},
    };
    // Each way of making the movie makes it once (how much sound FFmpeg writes
    // beside the last picture varies from run to run), and its side audio.
    struct Undamaged {
        std::string bytes;
        std::string sound;
    };
    std::map<std::string, Undamaged> undamaged;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path whole = Work() / row.file;
        if (!undamaged.count(row.encode)) {
            int status = 0;
            const std::string made = tovaline_test::media::RunProgram(
                row.gstreamer ? row.encode + "'" + whole.string() + "' 2>&1" : MovieOfHues(row.encode, whole), &status);
            ASSERT_EQ(status, 0) << made;
            undamaged[row.encode].bytes = ReadAll(whole);
        }
        std::string bytes = undamaged[row.encode].bytes;
        WriteText(whole, bytes);
        const std::size_t table = bytes.find(row.table, bytes.find("soun"));
        ASSERT_NE(table, std::string::npos);
        const std::size_t at = table + row.field;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        ASSERT_NE(value, 0u);
        const std::uint32_t patched = row.value >= 0 ? static_cast<std::uint32_t>(row.value) : 2 * value;
        ASSERT_NE(patched, value);
        // The undamaged movie's side audio, then the damaged one's.
        std::string sound[2];
        for (int damaged = 0; damaged < 2; ++damaged) {
            SCOPED_TRACE(damaged);
            if (!damaged && !undamaged[row.encode].sound.empty()) {
                sound[0] = undamaged[row.encode].sound;
                continue;
            }
            for (int i = 0; i < 4; ++i)
                bytes[at + static_cast<std::size_t>(i)] =
                    static_cast<char>((damaged ? patched : value) >> (24 - 8 * i));
            const fs::path folder = Work() / "clip";
            fs::remove_all(folder);
            fs::remove_all(Work() / "out");
            fs::create_directories(folder);
            const fs::path clip = folder / row.file;
            WriteText(clip, bytes);
            const std::string preset = std::string("SoundTablesTo1235_") + row.name + std::to_string(damaged);
            const MovieCase movie{preset.c_str(), "", row.file, k1080p25, 10, 1235, 35, kAccurateChroma};
            const std::string error = ExpectFramesOfTheirNumbers(folder, movie, whole, 45);
            const fs::path side = Work() / "out" / "clip_audio_0.mxf";
            if (damaged) {
                EXPECT_NE(error.find(row.words), std::string::npos) << error;
                if (!row.kept) {
                    EXPECT_FALSE(fs::exists(side));
                    continue;
                }
            }
            EXPECT_EQ(tovaline_test::media::ProbeStreamField(side.string(), "sample_rate", "a"), "48000");
            EXPECT_EQ(tovaline_test::media::ProbeStreamField(side.string(), "duration_ts", "a"), "86400");
            sound[damaged] = tovaline_test::media::RunProgram("ffmpeg -nostdin -v quiet -i '" + side.string() +
                                                              "' -map 0:a:0 -c:a pcm_s16le -f s16le - 2>/dev/null");
            if (!damaged)
                undamaged[row.encode].sound = sound[0];
        }
        if (row.kept) {
            EXPECT_EQ(sound[0].size(), 86400u * 2);
            EXPECT_TRUE(sound[0] == sound[1]) << "the damaged movie's side audio differs from the undamaged one's";
        }
    }
}

// A movie whose time-to-sample or composition offset table claims other than
// the entries its box holds (one damaged count: FFmpeg would read entries out
// of the boxes after it, or none of those it holds) is read as its boxes hold
// it, and says so: a ProRes and PCM movie lists its 50 pictures, or the 45 its
// edit list shows, beside all of its sound; an H.264 movie of B-frames its 25,
// each the undamaged movie's picture of its number.
TEST_F(ConsoleMovieBase, AMovieWhoseTableCountsItsBoxDoesNotHoldGivesWhatTheBoxHolds)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const struct {
        const char* name;
        const char* encode;
        const char* table;
        std::uint32_t claimed;
        std::uint32_t editMs; // the picture edit's duration set, or 0 for the one made
        int frames;
        const char* sideAudio; // the side audio's length in sample frames, or null for none
    } rows[] = {
        {"ProResTimeToSample17", "-c:v prores_ks -profile:v 0 -c:a pcm_s16le -t 2", "stts", 17, 0, 50, "96000"},
        {"ProResTimeToSample17Edited", "-c:v prores_ks -profile:v 0 -c:a pcm_s16le -t 2", "stts", 17, 1800, 45,
         "86400"},
        {"H264Composition0", "-an -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p -t 1", "ctts",
         0, 0, 25, nullptr},
        {"H264Composition1", "-an -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p -t 1", "ctts",
         1, 0, 25, nullptr},
        {"H264Composition40", "-an -c:v libx264 -g 12 -bf 2 -x264-params b-adapt=0 -qp 4 -pix_fmt yuv420p -t 1",
         "ctts", 40, 0, 25, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path whole = Work() / "whole.mov";
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            MovieOfHues(row.encode, whole),
            &status);
        ASSERT_EQ(status, 0) << made;
        std::string bytes = ReadAll(whole);
        const auto put = [&bytes](std::size_t at, std::uint32_t value) {
            for (int i = 0; i < 4; ++i)
                bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
        };
        if (row.editMs != 0) {
            const std::size_t edit = bytes.find("elst");
            ASSERT_NE(edit, std::string::npos);
            put(edit + 12, row.editMs);
            WriteText(whole, bytes);
        }
        // The picture track's table comes first; its count follows its version and flags.
        const std::size_t table = bytes.find(row.table);
        ASSERT_NE(table, std::string::npos);
        const std::uint32_t boxBytes = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[table - 1]) |
                                                                  static_cast<unsigned char>(bytes[table - 2]) << 8);
        const std::uint32_t held = (boxBytes - 16) / 8;
        ASSERT_NE(held, row.claimed);
        put(table + 8, row.claimed);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::remove_all(Work() / "out");
        fs::create_directories(folder);
        WriteText(folder / "clip.mov", bytes);
        const std::string preset = std::string("TableCountTo1235_") + row.name;
        const MovieCase movie{preset.c_str(), "", "clip.mov", k1080p25, 10, 1235, 35, kAccurateChroma};
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, whole, row.frames);
        EXPECT_NE(error.find("claims " + std::to_string(row.claimed) + (row.claimed == 1 ? " entry" : " entries") +
                             ", but its box holds " + std::to_string(held) + ": the entries are those it holds"),
                  std::string::npos)
            << error;
        const fs::path side = Work() / "out" / "clip_audio_0.mxf";
        if (row.sideAudio) {
            EXPECT_EQ(tovaline_test::media::ProbeStreamField(side.string(), "duration_ts", "a"), row.sideAudio);
        } else {
            EXPECT_FALSE(fs::exists(side));
        }
    }
}

// A phone's movie whose display matrix turns its pictures by a quarter turn
// either way is written as it is coded, its frames those of the movie unturned,
// and the run says so.
TEST_F(ConsoleMovieBase, AMovieWhoseDisplayMatrixTurnsItsPicturesIsWrittenAsCodedWithAWord)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    // The matrix's a, b, c and d in 16.16, then u, v at 0, w 1 in 2.30, as a phone held upright writes them.
    const auto matrix = [](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
        std::string words;
        for (const std::int32_t value : {a, b, 0, c, d, 0, 0, 0, 0x40000000})
            for (int i = 0; i < 4; ++i)
                words += static_cast<char>(static_cast<std::uint32_t>(value) >> (24 - 8 * i));
        return words;
    };
    const struct {
        const char* file;
        std::string matrix;
        const char* ffprobeRotation; // FFmpeg's reading of the matrix
        int turned;                  // the words' quarter turn, clockwise
    } rows[] = {
        {"clip.mp4", matrix(0, 0x10000, -0x10000, 0), "-90", 90},
        {"clip.mov", matrix(0, -0x10000, 0x10000, 0), "90", 270},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path coded = Work() / (std::string("coded") + fs::path(row.file).extension().string());
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            MovieOfHues("-frames:v 10 -t 0.4 -c:v libx264 -bf 0 -qp 4 -pix_fmt yuv420p -c:a aac", coded),
            &status);
        ASSERT_EQ(status, 0) << made;
        std::string bytes = ReadAll(coded);
        // The picture track's header: the matrix follows its times, layer, group and volume.
        const std::size_t tkhd = bytes.find("tkhd");
        ASSERT_NE(tkhd, std::string::npos);
        ASSERT_EQ(bytes[tkhd + 4], '\0');
        ASSERT_EQ(bytes.substr(tkhd + 44, 36), matrix(0x10000, 0, 0, 0x10000));
        bytes.replace(tkhd + 44, 36, row.matrix);
        const fs::path clip = folder / row.file;
        WriteText(clip, bytes);
        ASSERT_EQ(tovaline_test::media::RunProgram("ffprobe -v error -select_streams v:0 -show_entries "
                                                   "stream_side_data=rotation -of default=nw=1:nk=1 '" +
                                                   clip.string() + "'"),
                  std::string(row.ffprobeRotation) + "\n");
        const std::string preset = "TurnedTo1235_" + std::to_string(row.turned);
        const MovieCase movie{preset.c_str(), "", row.file, k1080p25, 10, 1235, 35, kAccurateChroma};
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, coded, 10);
        const std::string words = "turns its pictures clockwise: players show it turned " + std::to_string(row.turned) +
                                  "\u00b0; written as coded";
        EXPECT_NE(error.find(words), std::string::npos) << error;
        // Said once, though the run opens the movie for its pictures and for its side audio.
        EXPECT_EQ(error.find(words, error.find(words) + 1), std::string::npos) << error;
    }
}

// A DVD program stream trimmed with its packets copied starts at an I-picture;
// where its group of pictures is open, the B-pictures coded after it refer to
// a picture before the trim and cannot be decoded. Every picture that decodes
// is a frame, the others are left out with a word, and each frame is the
// trimmed stream's frame of its number as FFmpeg decodes it; with closed groups
// every picture is a frame. A trim that cuts off the B-pictures before its
// last P-picture, a stream cut off inside a picture, and parts joined end to
// end, whose sound outlasts their pictures, are counted by the pictures they
// hold, not by the span of their stamps.
TEST_F(ConsoleMovieBase, ATrimmedProgramStreamGivesEveryPictureThatDecodes)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const std::string open = "-f lavfi -i testsrc=size=320x240:rate=25,gblur=sigma=1.5,hue=h=97*n -f lavfi -i "
                             "sine=f=440:r=96000:d=4 -t 3 -ac 2 -c:v mpeg2video -q:v 3 -g 12 -bf 2 -c:a pcm_dvd ";
    const std::string closed = open + "-flags +cgop -sc_threshold 1000000000 ";
    const std::string part = "-f lavfi -i testsrc=size=320x240:rate=25,gblur=sigma=1.5,hue=h=97*n -f lavfi -i "
                             "sine=f=440:r=48000 -t 2 -c:v mpeg2video -q:v 3 -g 12 -bf 2 -c:a mp2 ";
    const std::string dvd = "-f lavfi -i testsrc=size=720x576:rate=25,gblur=sigma=1.5,hue=h=97*n -f lavfi -i "
                            "sine=f=440:r=96000:d=4 -t 3 -ac 2 -c:v mpeg2video -b:v 6M -g 12 -bf 2 -c:a pcm_dvd ";
    const struct {
        const char* name;
        std::string encode;
        const char* trim;
        bool left;       // pictures are left out
        int joins = 0;   // the stream made is joined to itself this many times, not trimmed
        int percent = 0; // of the stream made kept, not trimmed
    } rows[] = {
        {"open groups, from 0.7 s", open, "-ss 0.7 -t 1.3", true},
        {"open groups, from 0.3 s", open, "-ss 0.3 -t 1.5", true},
        {"open groups, from 1.45 s", open, "-ss 1.45 -t 1.0", true},
        {"closed groups, from 0.9 s", closed, "-ss 0.9 -t 1.0", false},
        {"closed groups, from 0.48 s, the B-pictures before the last P cut off", closed, "-ss 0.48 -t 1.0", false},
        {"a 2 s part with 2.016 s of MP2 joined 6 times", part, "", false, 6},
        {"a DVD stream cut at 85 % of its bytes", dvd, "", false, 0, 85},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = Work() / "clip";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path full = Work() / "full.mpg";
        const fs::path trimmed = folder / "clip.mpg";
        int status = 0;
        const fs::path list = Work() / "parts.txt";
        std::string names;
        for (int i = 0; i < row.joins; ++i)
            names += "file '" + full.string() + "'\n";
        WriteText(list, names);
        const std::string after = row.joins > 0 ? "-f concat -safe 0 -i '" + list.string() + "'"
                                                : std::string(row.trim) + " -i '" + full.string() + "'";
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v fatal -y " + row.encode + "-f vob '" + full.string() + "' 2>&1" +
                (row.percent > 0
                     ? std::string()
                     : " && ffmpeg -nostdin -v fatal -y " + after + " -c copy -f vob '" + trimmed.string() + "' 2>&1"),
            &status);
        ASSERT_EQ(status, 0) << made;
        if (row.percent > 0) {
            std::string bytes = ReadAll(full);
            bytes.resize(bytes.size() * static_cast<std::size_t>(row.percent) / 100);
            WriteText(trimmed, bytes);
        }
        // A picture the cut ends inside decodes with its loss concealed, as FFmpeg decodes it unless told to stop.
        const int frames =
            row.percent > 0
                ? std::stoi(tovaline_test::media::RunProgram(
                      "ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
                      "csv=p=0 '" +
                      trimmed.string() + "'"))
                : std::stoi(tovaline_test::media::ProbeStreamField(trimmed.string(), "nb_read_frames"));
        const std::string packets = tovaline_test::media::RunProgram(
            "ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 '" +
                trimmed.string() + "'",
            &status);
        ASSERT_EQ(status, 0) << packets;
        const int left = std::stoi(packets) - frames;
        ASSERT_EQ(left > 0, row.left) << packets;
        const std::string preset = "TrimmedProgramStreamTo1235_" + std::to_string(&row - rows);
        const MovieCase movie{preset.c_str(), "", "clip.mpg", k1080p25, 10, 1235, 35, kAccurateChroma};
        const std::string error = ExpectFramesOfTheirNumbers(folder, movie, trimmed, frames);
        const std::string word = std::to_string(left) + " pictures at its start refer to pictures the file does not "
                                                        "hold: they cannot be decoded and are left out";
        EXPECT_EQ(error.find(word) != std::string::npos, row.left) << error;
    }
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
         Literal("Reading frame 0 of \"" + source.string() +
                 "\" failed: FFmpeg cannot open it: Invalid data found when processing input (0x") +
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
        // A folder that is gone is no matter of write permissions.
        {"output folder gone", [](const fs::path&, const fs::path& o) { fs::remove_all(o.parent_path()); },
         Literal("The folder of " + output.string() + " does not exist.\n"), failed},
        // A movie decoder program that dies (here at once, on every start) is named with
        // how it ended. Last: the program folder keeps that decoder.
        {"decoder program dies",
         [](const fs::path& s, const fs::path&) {
             WriteText(s.parent_path().parent_path().parent_path() / "program" / "Morvane" / "Cindrax",
                       "#!/bin/sh\nkill -SEGV $$\n");
         },
         Literal("Reading frame 0 of \"" + source.string() +
                 "\" failed: the movie decoder program ended on signal 11 (Segmentation fault) (0x8007042B).\n"),
         failed},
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
            EXPECT_EQ(run.error.find("write permissions"), std::string::npos) << run.error;
            ExpectRunReport(run, debug);
            if (fs::exists(output.parent_path())) {
                EXPECT_TRUE(Listing(output.parent_path()).empty());
            }
        }
    }
}

// Sound that the side-audio writers cannot take, in files FFmpeg wrote and a
// field patched by hand: an AVI's sample rate of 1 Hz is left out at the scan
// with why, as WAV, AIFF and MXF files are, instead of joining a clip whose
// transcode fails with a code; a MOV's description of 1 Hz, which its media's
// ticks of one a sample frame contradict, is read at the media's rate, named,
// its samples FFmpeg's; a MOV whose sound track has no length (its time scale
// 1) fails its transcode with the cause, not as an output taken away.
TEST_F(ConsoleTest, SoundTheWritersCannotTakeIsNamedAtTheScanOrTheRun)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const auto make = [&](const fs::path& file, const std::string& video) {
        fs::create_directories(file.parent_path());
        int status = 0;
        const std::string made = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.24 " +
                video + " -c:a pcm_s16le '" + file.string() + "' 2>&1",
            &status);
        EXPECT_EQ(status, 0) << made;
        return ReadAll(file);
    };
    const auto put = [](std::string& bytes, std::size_t at, std::uint32_t value, bool bigEndian) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (bigEndian ? 24 - 8 * i : 8 * i));
    };
    // The AVI's WAVEFORMATEX: nSamplesPerSec follows the format tag and the channels.
    const fs::path avi = Work() / "avi" / "a.avi";
    std::string bytes = make(avi, "-c:v rawvideo -pix_fmt bgr24");
    const std::size_t aviFormat = bytes.find("strf", bytes.find("auds"));
    ASSERT_NE(aviFormat, std::string::npos);
    put(bytes, aviFormat + 12, 1, false);
    WriteText(avi, bytes);
    // The MOV's sound description (version 0): its rate, 16.16 fixed, ends the entry's first 36 bytes.
    const fs::path mov = Work() / "mov" / "a.mov";
    bytes = make(mov, "-c:v mjpeg");
    const std::size_t movEntry = bytes.find("stsd", bytes.find("soun")) + 12;
    ASSERT_EQ(bytes.substr(movEntry + 4, 4), "sowt");
    put(bytes, movEntry + 32, 1u << 16, true);
    WriteText(mov, bytes);
    // The sound track's media header: its time scale follows the two dates.
    const fs::path timeless = Work() / "timeless" / "a.mov";
    bytes = make(timeless, "-c:v mjpeg");
    const std::size_t header = bytes.rfind("mdhd", bytes.find("soun"));
    ASSERT_NE(header, std::string::npos);
    put(bytes, header + 16, 1, true);
    WriteText(timeless, bytes);

    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    for (const fs::path& file : {avi}) {
        SCOPED_TRACE(file.string());
        const RunResult report = RunProgram(maker, {"--report", file.parent_path().string()});
        EXPECT_EQ(report.status, 0) << report.error;
        EXPECT_EQ(report.output, "left out\t" + file.string() +
                                     "\tits sound's sample rate of 1 Hz is outside the 8,000 to 768,000 Hz that sound "
                                     "files hold\n");
        const RunResult scan = RunProgram(maker, {"--scan", file.parent_path().string(), "b.xml",
                                                  (Work() / "out" / "o.mxf").string(), "2", "8", "1"});
        EXPECT_NE(scan.status, 0) << "a clip was made of " << file;
        EXPECT_FALSE(fs::exists(Work() / "b.xml"));
    }

    {
        const RunResult scan = RunProgram(maker, {"--scan", mov.parent_path().string(), "m.xml",
                                                  (Work() / "described" / "m.mxf").string(), "2", "8", "1"});
        ASSERT_EQ(scan.status, 0) << scan.error;
        const RunResult run = Run({"m.xml"});
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_NE(run.error.find("in \"" + mov.string() +
                                 "\", the sound description of sound track 1 gives a rate of 1 Hz, where its media "
                                 "times each of its sample frames a tick of 48000 a second: it is read at 48000 Hz"),
                  std::string::npos)
            << run.error;
        int status = 0;
        const std::string source = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -i " + tovaline_test::media::Quoted(mov.string()) + " -map 0:a -f s16le -",
            &status);
        ASSERT_EQ(status, 0);
        ASSERT_FALSE(source.empty());
        EXPECT_EQ(DecodedMxfSound(Work() / "described" / "m_audio_0.mxf", 0), source);
        EXPECT_EQ(tovaline_test::media::ProbeStreamField((Work() / "described" / "m_audio_0.mxf").string(),
                                                         "sample_rate", "a"),
                  "48000");
    }

    fs::create_directories(Work() / "out");
    const RunResult scan = RunProgram(maker, {"--scan", timeless.parent_path().string(), "t.xml",
                                              (Work() / "out" / "o.mxf").string(), "2", "8", "1"});
    ASSERT_EQ(scan.status, 0) << scan.error;
    // A sound track whose header gives its samples no length is left out in words
    // as the movie is opened, and the pictures are written without it.
    const RunResult run = Run({"t.xml"});
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_NE(run.error.find("in \"" + timeless.string() +
                             "\", the header gives no length to the samples of sound track 1: it is left out"),
              std::string::npos)
        << run.error;
    EXPECT_EQ(run.error.find("was removed"), std::string::npos) << run.error;
    EXPECT_EQ(Listing(Work() / "out"), std::set<std::string>{"o.mxf"});
}

// FFmpeg's libraries log what they find odd in a file ("[avi @ 0x…] sample
// size (4) != block align (2)", a damaged picture's "ac-tex damaged") on
// standard error unless told otherwise: none of those lines reaches the output
// of the scan or of the run, in any of their processes. An AVI whose sound
// stream header gives its sample frames twice the bytes its format does (read
// by the scan and the console program themselves), and a program stream cut
// inside a picture (read by the movie decoder program too), each of which
// ffprobe logs about.
TEST_F(ConsoleTest, NoLibrarysLogReachesTheScansOrTheRunsOutput)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("ffprobe"))
        GTEST_SKIP() << "FFmpeg's programs are not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const struct {
        const char* file;
        const char* make;
        double keep = 1;         // the part of the made file's bytes kept
        bool sampleSize = false; // the sound stream header's sample size doubled
    } rows[] = {
        {"clip.avi",
         "-f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=f=440:r=48000 -t 0.4 -c:v mjpeg -c:a pcm_s16le -ac 1 "
         "-f avi",
         1, true},
        {"clip.mpg",
         "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=f=440:r=48000 -t 1 -c:v mpeg2video -g 12 -bf 2 "
         "-c:a mp2 -f vob",
         0.64},
    };
    const std::regex logged(R"((^|\n)\[[^\]\n]* @ 0x)");
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    int row = 0;
    for (const auto& [file, make, keep, sampleSize] : rows) {
        SCOPED_TRACE(file);
        const fs::path card = Work() / ("card" + std::to_string(row));
        const fs::path out = Work() / ("out" + std::to_string(row));
        const std::string batch = (Work() / ("b" + std::to_string(row++) + ".xml")).string();
        fs::create_directories(card);
        fs::create_directories(out);
        const fs::path source = card / file;
        int status = 0;
        const std::string made =
            tovaline_test::media::RunProgram("ffmpeg -nostdin -v error " + std::string(make) + " " +
                                                 tovaline_test::media::Quoted(source.string()) + " 2>&1",
                                             &status);
        ASSERT_EQ(status, 0) << made;
        std::string bytes = ReadAll(source);
        if (sampleSize) {
            // The sound stream header's sample size follows its length, buffer size and quality.
            const std::size_t header = bytes.find("auds");
            ASSERT_NE(header, std::string::npos);
            ASSERT_EQ(bytes.substr(header - 8, 4), "strh");
            ASSERT_EQ(bytes[header + 44], 2);
            bytes[header + 44] = 4;
        }
        WriteText(source, bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * keep)));
        // FFmpeg's own programs log about the file.
        const std::string probed = tovaline_test::media::RunProgram(
            "ffprobe -v warning -count_frames " + tovaline_test::media::Quoted(source.string()) + " 2>&1 >/dev/null");
        ASSERT_TRUE(std::regex_search(probed, logged)) << probed;

        const RunResult report = RunProgram(maker, {"--report", card.string()});
        EXPECT_EQ(report.status, 0) << report.error;
        const RunResult scan =
            RunProgram(maker, {"--scan", card.string(), batch, (out / "c.mxf").string(), "2", "8", "1"});
        ASSERT_EQ(scan.status, 0) << scan.error;
        const RunResult run = Run({batch});
        EXPECT_EQ(run.status, 0) << run.error;
        for (const RunResult* said : {&report, &scan, &run}) {
            EXPECT_FALSE(std::regex_search(said->output, logged)) << said->output;
            EXPECT_FALSE(std::regex_search(said->error, logged)) << said->error;
        }
    }
}

// GStreamer's program stream (mpeg2enc's pictures behind one sequence header)
// is a clip of its 15 pictures; with that header's width or height damaged to
// 0 no picture of it can be decoded, and the file is left out at the scan in
// words, not listed as a clip of its sound alone.
TEST_F(ConsoleTest, AProgramStreamWhosePicturesHaveNoSizeIsLeftOutInWords)
{
    if (!tovaline_test::media::HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "GStreamer's launcher is not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const fs::path made = Work() / "made.mpg";
    int status = 0;
    const std::string words = tovaline_test::media::RunProgram(
        "gst-launch-1.0 -q videotestsrc num-buffers=15 ! video/x-raw,width=64,height=48,framerate=25/1 ! mpeg2enc "
        "format=3 ! queue ! mpegpsmux name=m ! filesink location=" +
            tovaline_test::media::Quoted(made.string()) +
            " audiotestsrc num-buffers=15 samplesperbuffer=1920 ! audio/x-raw,rate=48000,channels=1 ! twolamemp2enc ! "
            "queue ! m. 2>&1",
        &status);
    ASSERT_EQ(status, 0) << words;
    const std::string bytes = ReadAll(made);
    const std::size_t header = bytes.find(std::string("\0\0\1\xB3", 4));
    ASSERT_NE(header, std::string::npos);
    ASSERT_EQ(bytes.find(std::string("\0\0\1\xB3", 4), header + 4), std::string::npos) << "one sequence header";
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    // Masks of the header's bytes 4 to 6 from its start code: its 12-bit width, then its 12-bit height.
    const struct {
        const char* name;
        std::array<unsigned char, 3> masks;
    } rows[] = {{"whole", {0xFF, 0xFF, 0xFF}}, {"width 0", {0x00, 0x0F, 0xFF}}, {"height 0", {0xFF, 0xF0, 0x00}}};
    fs::create_directories(Work() / "out");
    int row = 0;
    for (const auto& [name, masks] : rows) {
        SCOPED_TRACE(name);
        const fs::path card = Work() / ("card" + std::to_string(row++));
        fs::create_directories(card);
        std::string damaged = bytes;
        for (std::size_t i = 0; i < masks.size(); ++i)
            damaged[header + 4 + i] = static_cast<char>(static_cast<unsigned char>(damaged[header + 4 + i]) & masks[i]);
        const fs::path file = card / "clip.mpg";
        WriteText(file, damaged);
        const RunResult report = RunProgram(maker, {"--report", card.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        if (std::string(name) == "whole") {
            EXPECT_NE(report.output.find("clip\tclip\t15\t"), std::string::npos) << report.output;
            const RunResult scan = RunProgram(
                maker, {"--scan", card.string(), "b.xml", (Work() / "out" / "c.mxf").string(), "2", "8", "1"});
            ASSERT_EQ(scan.status, 0) << scan.error;
            const RunResult run = Run({"b.xml"});
            EXPECT_EQ(run.status, 0) << run.error;
            EXPECT_EQ(tovaline_test::media::DecodedFrameCount((Work() / "out" / "c.mxf").string()), 15);
            continue;
        }
        EXPECT_EQ(report.output,
                  "left out\t" + file.string() + "\tits pictures' size reads as 0x0, at which they cannot be decoded\n")
            << report.output;
    }
}

// Damaged program streams that the fuzzer found, and an H.264 one whose every
// slice is damaged: each listed one transcodes whole, a frame whose picture
// cannot be decoded showing the picture before it (or the first that decodes),
// named.
TEST_F(ConsoleTest, AProgramStreamsPictureThatCannotBeDecodedShowsThePictureBeforeIt)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "FFmpeg is not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    const fs::path corpus = fs::path(TOVALINE_SOURCE_ROOT) / "outside/Cindrax/fuzz/corpus";
    struct Row {
        const char* file;
        int frames;        // as the scan lists them
        int firstStandIn;  // the first frame that shows the picture before it
    };
    const Row rows[] = {
        {"heap-overflow-decoder-channels-above-stream.mpg", 52, 15},
        {"oom-2gb-silence-gap.mpg", 14, 13},
        {"segv-ac3-float-fewer-channels.mpg", 14, 6},
        {"segv-mp2-frame-fewer-channels.mpg", 9, 8},
        {"ub-enum-colorspace-49.mpg", 18, 3},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const fs::path card = Work() / ("card" + std::to_string(row));
        const fs::path out = Work() / ("out" + std::to_string(row));
        const std::string batch = "b" + std::to_string(row++) + ".xml";
        fs::create_directories(card);
        fs::create_directories(out);
        fs::copy_file(corpus / r.file, card / r.file);
        const fs::path file = card / r.file;
        const RunResult report = RunProgram(maker, {"--report", card.string()});
        ASSERT_EQ(report.status, 0) << report.error;
        const std::string stem = fs::path(r.file).stem().string();
        EXPECT_NE(report.output.find("clip\t" + stem + "\t" + std::to_string(r.frames) + "\t"), std::string::npos)
            << report.output;
        const RunResult scan = RunProgram(maker, {"--scan", card.string(), batch, (out / "c.mxf").string(), "2", "8", "1"});
        ASSERT_EQ(scan.status, 0) << scan.error;
        const RunResult run = Run({batch});
        ASSERT_EQ(run.status, 0) << run.error;
        // Every frame the scan listed, each named one the picture before it as FFmpeg decodes them.
        int status = 0;
        const std::string sums = tovaline_test::media::RunProgram(
            "ffmpeg -nostdin -v error -i '" + (out / "c.mxf").string() + "' -map 0:v -f framemd5 - 2>&1", &status);
        ASSERT_EQ(status, 0) << sums;
        std::vector<std::string> frames;
        std::istringstream lines(sums);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#')
                frames.push_back(line.substr(line.rfind(',') + 1));
        ASSERT_EQ(static_cast<int>(frames.size()), r.frames) << sums;
        const std::string named = "frame " + std::to_string(r.firstStandIn) + " of \"" + file.string() +
                                  "\" cannot be decoded: it shows the picture of frame " +
                                  std::to_string(r.firstStandIn - 1) + " before it";
        EXPECT_NE(run.error.find(named), std::string::npos) << run.error;
        const std::string prefix = "Cindrax: frame ";
        int namedFrames = 0;
        for (std::size_t at = run.error.find(prefix); at != std::string::npos; at = run.error.find(prefix, at + 1)) {
            const int n = std::stoi(run.error.substr(at + prefix.size()));
            ASSERT_GT(n, 0);
            ASSERT_LT(n, r.frames);
            EXPECT_EQ(frames[static_cast<std::size_t>(n)], frames[static_cast<std::size_t>(n - 1)]) << "frame " << n;
            ++namedFrames;
        }
        EXPECT_GT(namedFrames, 0);
    }

    // An H.264 program stream whose every slice is damaged, its headers whole.
    const fs::path whole = Work() / "h264" / "h.mpg";
    fs::create_directories(whole.parent_path());
    int status = 0;
    const std::string made = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 0.4 -c:v libx264 -f vob '" +
            whole.string() + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    std::string bytes = ReadAll(whole);
    int slices = 0;
    for (std::size_t at = bytes.find(std::string("\0\0\1", 3)); at != std::string::npos && at + 5 < bytes.size();
         at = bytes.find(std::string("\0\0\1", 3), at + 3)) {
        const int type = static_cast<unsigned char>(bytes[at + 3]);
        if (type >= 0x80 || ((type & 0x1F) != 1 && (type & 0x1F) != 5))
            continue;
        const std::size_t end = std::min(bytes.find(std::string("\0\0\1", 3), at + 5), bytes.size());
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 5), bytes.begin() + static_cast<std::ptrdiff_t>(end - 1),
                  '\xFF');
        ++slices;
    }
    ASSERT_GT(slices, 0);
    const fs::path damaged = Work() / "h264-damaged" / "h.mpg";
    fs::create_directories(damaged.parent_path());
    WriteText(damaged, bytes);
    // FFmpeg conceals one picture of it; the clip is listed, on any count of processors its
    // decoder's threads run on, and every frame shows that picture, named.
    int decoded = 0;
    const std::string counted = tovaline_test::media::RunProgram(
        "ffprobe -v quiet -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 '" +
            damaged.string() + "'",
        &decoded);
    ASSERT_EQ(decoded, 0) << counted;
    ASSERT_GT(std::atoi(counted.c_str()), 0) << counted;
    const RunResult report = RunProgram(maker, {"--report", damaged.parent_path().string()});
    EXPECT_EQ(report.status, 0) << report.error;
    EXPECT_NE(report.output.find("clip\th\t10\t"), std::string::npos) << report.output;
    fs::create_directories(Work() / "h264-out");
    const RunResult scan = RunProgram(
        maker, {"--scan", damaged.parent_path().string(), "h.xml", (Work() / "h264-out" / "c.mxf").string(), "2", "8", "1"});
    ASSERT_EQ(scan.status, 0) << scan.error;
    const RunResult run = Run({"h.xml"});
    ASSERT_EQ(run.status, 0) << run.error;
    const std::string sums = tovaline_test::media::RunProgram(
        "ffmpeg -nostdin -v error -i '" + (Work() / "h264-out" / "c.mxf").string() + "' -map 0:v -f framemd5 - 2>&1",
        &decoded);
    ASSERT_EQ(decoded, 0) << sums;
    std::set<std::string> pictures;
    int frames = 0;
    std::istringstream lines(sums);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') {
            pictures.insert(line.substr(line.rfind(',') + 1));
            ++frames;
        }
    EXPECT_EQ(frames, 10) << sums;
    EXPECT_EQ(pictures.size(), 1u) << sums;
    EXPECT_NE(run.error.find("of \"" + damaged.string() + "\" cannot be decoded: it shows"), std::string::npos)
        << run.error;
    const RunResult good = RunProgram(maker, {"--report", whole.parent_path().string()});
    EXPECT_NE(good.output.find("clip\th\t10\t"), std::string::npos) << good.output;
}

// Declares length prefixes of `prefix` bytes in a movie's AVC decoder
// configuration, whose samples hold 4-byte ones; false without one.
bool DeclareNalLengthPrefix(std::string& bytes, int prefix)
{
    const std::size_t avcC = bytes.find("avcC");
    if (avcC == std::string::npos || avcC + 9 > bytes.size() || (bytes[avcC + 8] & 3) != 3)
        return false;
    bytes[avcC + 8] = static_cast<char>((bytes[avcC + 8] & ~3) | (prefix - 1));
    return true;
}

// Movies of FFmpeg and GStreamer (MOV, MXF, a cut AVI) with one coded frame
// damaged by a recipe: each listed one transcodes whole, a frame whose picture
// its decoder refuses showing a neighbour's picture, named, and a chunk whose
// damaged size runs into the next read up to it, named, every other frame the
// undamaged file's own picture.
TEST_F(ConsoleTest, AMoviesCodedFrameThatCannotBeDecodedCostsThatFrameAlone)
{
    if (!tovaline_test::media::HaveProgram("ffmpeg") || !tovaline_test::media::HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "FFmpeg or GStreamer is not installed";
    CopyPlugIns();
    fs::copy(fs::path(TOVALINE_BIN_DIR) / "Morvane", m_root / "program" / "Morvane", fs::copy_options::recursive);
    const RunSetup maker{fs::path(TOVALINE_BIN_DIR) / "tvsample", Registry(), Temporary(), Work()};
    struct Row {
        const char* name;
        const char* file;
        const char* make; // "{out}" the file's path
        // Damages the file's bytes as made; false where the layout it damages is not there.
        bool (*damage)(std::string& bytes);
        int frames; // the frames the file holds; 0 for as many as the undamaged file's output
        // The frames from `from` up to `to` show the picture of frame `shown`; every other its own.
        int from, to, shown;
        int keptPercent = 100; // of the file as made, kept in both files (a cut copy)
        const char* words = nullptr; // what the damaged file's run says, where no frame shows another's
        // The side audio's sample frames that are silent, where a chunk of sound is lost; -1 for none.
        long long silentFrom = -1, silentTo = -1;
    };
    // The value of the essence element `n` of an MXF file's picture track (the
    // key of FFmpeg's MPEG-2 elements), as offsets of the bytes; false where there is none.
    static const auto mxfPicture = [](const std::string& bytes, int n, std::size_t* at, std::size_t* end) {
        const std::string key("\x06\x0e\x2b\x34\x01\x02\x01\x01\x0d\x01\x03\x01\x15\x01\x05", 15);
        for (std::size_t k = bytes.find(key); k != std::string::npos; k = bytes.find(key, *end)) {
            std::size_t body = k + 16;
            if (body >= bytes.size())
                return false;
            std::uint64_t length = static_cast<std::uint8_t>(bytes[body]);
            if (length & 0x80) {
                const std::size_t count = length & 0x7F;
                if (count > 8 || body + 1 + count > bytes.size())
                    return false;
                length = 0;
                for (std::size_t i = 1; i <= count; ++i)
                    length = (length << 8) | static_cast<std::uint8_t>(bytes[body + i]);
                body += count;
            }
            *at = body + 1;
            if (length > bytes.size() - *at)
                return false;
            *end = *at + length;
            if (n-- == 0)
                return true;
        }
        return false;
    };
    const Row rows[] = {
        // The first sample's second NAL unit's length word: the first group of pictures cannot be decoded.
        {"h264-mov-nal-length", "h.mov",
         "gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
         "x264enc key-int-max=12 ! h264parse ! qtmux ! filesink location={out}",
         [](std::string& bytes) {
             const std::size_t mdat = bytes.find("mdat");
             if (mdat == std::string::npos || mdat + 12 > bytes.size())
                 return false;
             const std::size_t first = mdat + 4;
             const std::size_t second =
                 first + 4 + platform::LoadBE32(reinterpret_cast<const std::uint8_t*>(&bytes[first]));
             if (second + 4 > bytes.size())
                 return false;
             bytes.replace(second, 4, "\xFF\xFF\xFF\xFF");
             return true;
         },
         50, 0, 12, 12},
        // The first entry of the key frames' table 1 -> 2: no key frame is listed
        // before the second picture, which the first one's own bytes are.
        {"h264-mov-first-key-frame", "h.mov",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v libx264 -g 12 {out}",
         [](std::string& bytes) {
             const std::size_t stss = bytes.find("stss");
             if (stss == std::string::npos || stss + 16 > bytes.size() ||
                 bytes.substr(stss + 12, 4) != std::string("\0\0\0\1", 4))
                 return false;
             bytes[stss + 15] = 2;
             return true;
         },
         50, 0, 0, 0},
        // Coded picture 23's picture start code 0x00 -> 0xB8 (a B-picture shown as
        // frame 22): FFmpeg decodes 24 of the 25, and so does the movie reader.
        {"mpeg2-long-gop-mxf-picture-start", "m.mxf",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -t 1 -c:v mpeg2video -g 12 -bf 2 "
         "-f mxf {out}",
         [](std::string& bytes) {
             std::size_t at = 0, end = 0;
             if (!mxfPicture(bytes, 23, &at, &end))
                 return false;
             const std::size_t code = bytes.find(std::string("\0\0\1\0", 4), at);
             if (code == std::string::npos || code + 6 > end || ((bytes[code + 5] >> 3) & 7) != 3)
                 return false;
             bytes[code + 3] = '\xB8';
             return true;
         },
         25, 22, 23, 21},
        // A cut FFV1 AVI, without its index, whose first chunk's size runs a
        // thousand bytes into the second chunk: the chunk is read up to it, and
        // every frame keeps its own picture.
        {"ffv1-cut-avi-first-chunk-size", "a.avi",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -t 1 -c:v ffv1 -f avi {out}",
         [](std::string& bytes) {
             const std::size_t movi = bytes.find("movi");
             if (movi == std::string::npos || movi + 12 > bytes.size() || bytes.substr(movi + 4, 4) != "00dc")
                 return false;
             const std::uint32_t held = platform::LoadLE32(reinterpret_cast<const std::uint8_t*>(&bytes[movi + 8]));
             if (movi + 12 + held + 8 > bytes.size() || bytes.substr(movi + 12 + held + (held & 1), 4) != "00dc")
                 return false;
             for (int i = 0; i < 4; ++i)
                 bytes[movi + 8 + static_cast<std::size_t>(i)] = static_cast<char>((held + 1000) >> (8 * i));
             return true;
         },
         0, 0, 0, 0, 60,
         "holds a damaged size in the chunk of its frame 0 of stream 0: the chunk is read up to the next one the "
         "file holds"},
        // GStreamer's MP3 in MP4, eleven MP3 frames a chunk: the sound's fourth
        // chunk offset 0xFFFFFFFF, past the file's end (FFmpeg decodes the 33
        // frames before it). Its frames are silent, every other in place.
        {"mp3-mp4-chunk-offset", "s.mp4",
         "gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,width=64,height=48,framerate=25/1 ! x264enc ! "
         "mp4mux name=m ! filesink location={out} audiotestsrc num-buffers=100 ! "
         "audio/x-raw,rate=48000,channels=2 ! lamemp3enc ! mpegaudioparse ! m.",
         [](std::string& bytes) {
             // The sound's tables follow the pictures'.
             const std::size_t stsc = bytes.find("stsc", bytes.find("soun"));
             const std::size_t stco = bytes.find("stco", bytes.find("soun"));
             const std::size_t stts = bytes.find("stts", bytes.find("soun"));
             const auto word = [&](std::size_t at) {
                 return platform::LoadBE32(reinterpret_cast<const std::uint8_t*>(&bytes[at]));
             };
             // Each type is followed by the box's version and flags, its count of entries, and its entries.
             if (stsc == std::string::npos || stco == std::string::npos || stts == std::string::npos ||
                 stsc + 28 > bytes.size() || stco + 28 > bytes.size() || stts + 20 > bytes.size() ||
                 word(stts + 8) != 1 || word(stts + 16) != 1152 || word(stsc + 8) < 1 || word(stsc + 12) != 1 ||
                 word(stsc + 16) != 11 || (word(stsc + 8) > 1 && word(stsc + 24) <= 4) || word(stco + 8) < 8)
                 return false;
             bytes.replace(stco + 12 + 4 * 3, 4, "\xFF\xFF\xFF\xFF");
             return true;
         },
         50, 0, 0, 0, 100,
         "the samples of sound track 1 in that chunk are silent, and the sound after them keeps its place",
         33 * 1152, 44 * 1152},
        // The second picture's sample size 1: the samples after it in its
        // chunk would be read from inside it, each a frame late.
        {"mjpeg-mov-sample-size", "j.mov",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v mjpeg -f mov {out}",
         [](std::string& bytes) {
             const std::size_t stsz = bytes.find("stsz");
             if (stsz == std::string::npos || stsz + 24 > bytes.size() ||
                 platform::LoadBE32(reinterpret_cast<const std::uint8_t*>(&bytes[stsz + 12])) != 50)
                 return false;
             bytes.replace(stsz + 20, 4, std::string("\0\0\0\1", 4));
             return true;
         },
         50, 0, 0, 0, 100, "gives its sample 2 a size of 1 byte, where its image's own markers"},
        // The NAL units' length prefixes the decoder configuration declares,
        // 2 or 3 bytes, where the samples hold 4-byte ones.
        {"h264-mp4-length-prefix-2", "h.mp4",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v libx264 -g 12 {out}",
         [](std::string& bytes) { return DeclareNalLengthPrefix(bytes, 2); }, 50, 0, 0, 0, 100,
         "('avcC') of track 1 gives its NAL units length prefixes of 2 bytes, where its samples hold prefixes of 4"},
        {"h264-mp4-length-prefix-3", "h.mp4",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v libx264 -g 12 {out}",
         [](std::string& bytes) { return DeclareNalLengthPrefix(bytes, 3); }, 50, 0, 0, 0, 100,
         "('avcC') of track 1 gives its NAL units length prefixes of 3 bytes, where its samples hold prefixes of 4"},
        // The decoder configuration's box size halved: the box after it would start inside it.
        {"h264-mp4-configuration-size", "h.mp4",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v libx264 -g 12 {out}",
         [](std::string& bytes) {
             const std::size_t avcC = bytes.find("avcC");
             if (avcC == std::string::npos || avcC < 4)
                 return false;
             const std::uint32_t half = platform::LoadBE32(reinterpret_cast<const std::uint8_t*>(&bytes[avcC - 4])) / 2;
             for (int i = 0; i < 4; ++i)
                 bytes[avcC - 4 + static_cast<std::size_t>(i)] = static_cast<char>(half >> (24 - 8 * i));
             return true;
         },
         50, 0, 0, 0, 100, "('avcC') of track 1 gives its box a size of 26 bytes, where the sample entry holds 53"},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The file as made and the damaged one, each alone in a folder.
        std::vector<std::string> outputs;
        std::string damagedWords;
        std::string sounds[2][2]; // each channel's side audio as 16-bit samples, of the file as made and damaged
        for (const bool damaged : {false, true}) {
            const std::string tag = std::to_string(row) + (damaged ? "d" : "m");
            const fs::path card = Work() / ("card" + tag);
            const fs::path out = Work() / ("out" + tag);
            fs::create_directories(card);
            fs::create_directories(out);
            const fs::path file = card / r.file;
            std::string make = r.make;
            make.replace(make.find("{out}"), 5, "'" + file.string() + "'");
            int status = 0;
            const std::string made = tovaline_test::media::RunProgram(make + " 2>&1", &status);
            ASSERT_EQ(status, 0) << made;
            if (r.keptPercent < 100) {
                std::string bytes = ReadAll(file);
                bytes.resize(bytes.size() * static_cast<std::size_t>(r.keptPercent) / 100);
                WriteText(file, bytes);
            }
            if (damaged) {
                std::string bytes = ReadAll(file);
                ASSERT_TRUE(r.damage(bytes));
                WriteText(file, bytes);
            }
            const std::string batch = "b" + tag + ".xml";
            const RunResult scan =
                RunProgram(maker, {"--scan", card.string(), batch, (out / "c.mxf").string(), "2", "8", "1"});
            ASSERT_EQ(scan.status, 0) << scan.error;
            const RunResult run = Run({batch});
            ASSERT_EQ(run.status, 0) << run.error;
            if (damaged)
                damagedWords = run.error;
            const std::string sums = tovaline_test::media::RunProgram(
                "ffmpeg -nostdin -v error -i '" + (out / "c.mxf").string() + "' -map 0:v -f framemd5 - 2>&1", &status);
            ASSERT_EQ(status, 0) << sums;
            std::istringstream lines(sums);
            outputs.emplace_back();
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line[0] != '#')
                    outputs.back() += line.substr(line.rfind(',') + 1) + "\n";
            if (r.silentFrom >= 0)
                for (int c = 0; c < 2; ++c)
                    sounds[damaged ? 1 : 0][c] =
                        DecodedMxfSound(out / ("c_audio_" + std::to_string(c) + ".mxf"), 0);
        }
        ++row;
        std::vector<std::string> made, damaged;
        for (const auto& [text, into] : {std::pair{&outputs[0], &made}, std::pair{&outputs[1], &damaged}}) {
            std::istringstream lines(*text);
            for (std::string line; std::getline(lines, line);)
                into->push_back(line);
        }
        const int frames = r.frames > 0 ? r.frames : static_cast<int>(made.size());
        ASSERT_GT(frames, 0);
        ASSERT_EQ(static_cast<int>(made.size()), frames);
        ASSERT_EQ(static_cast<int>(damaged.size()), frames);
        for (int n = 0; n < frames; ++n)
            EXPECT_EQ(damaged[static_cast<std::size_t>(n)],
                      made[static_cast<std::size_t>(n >= r.from && n < r.to ? r.shown : n)])
                << "frame " << n;
        if (r.from < r.to) {
            EXPECT_NE(damagedWords.find("frame " + std::to_string(r.from) + " of \""), std::string::npos)
                << damagedWords;
            EXPECT_NE(damagedWords.find("\" cannot be decoded: it shows the picture of frame " +
                                        std::to_string(r.shown) + (r.shown > r.from ? " after it" : " before it")),
                      std::string::npos)
                << damagedWords;
        }
        if (r.words) {
            EXPECT_NE(damagedWords.find(r.words), std::string::npos) << damagedWords;
        }
        // The lost chunk's span is silent, and every sample before it the undamaged
        // file's own. An MP3 frame takes up to 511 bytes of those before it, so
        // that the few frames after the span decode from lost bytes: within ten
        // frames every sample is again the undamaged file's, to the end.
        for (int c = 0; c < 2 && r.silentFrom >= 0; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c + 1));
            const std::string& made = sounds[0][c];
            const std::string& damaged = sounds[1][c];
            const auto sample = [](const std::string& pcm, long long n) {
                return static_cast<std::int16_t>(platform::LoadLE16(
                    reinterpret_cast<const std::uint8_t*>(&pcm[static_cast<std::size_t>(n) * 2])));
            };
            const long long samples = static_cast<long long>(made.size() / 2);
            const long long recovered = r.silentTo + 10 * 1152;
            ASSERT_EQ(damaged.size(), made.size());
            ASSERT_GT(samples, recovered + 10 * 1152);
            EXPECT_TRUE(made.compare(0, static_cast<std::size_t>(r.silentFrom) * 2, damaged, 0,
                                     static_cast<std::size_t>(r.silentFrom) * 2) == 0);
            long long loud = 0;
            for (long long n = r.silentFrom; n < r.silentTo; ++n) {
                EXPECT_EQ(sample(damaged, n), 0) << "sample frame " << n;
                loud += sample(made, n) != 0 ? 1 : 0;
                if (sample(damaged, n) != 0)
                    break;
            }
            EXPECT_GT(loud, (r.silentTo - r.silentFrom) / 2) << "the undamaged file is silent there too";
            long long same = samples;
            while (same > r.silentTo && sample(made, same - 1) == sample(damaged, same - 1))
                --same;
            EXPECT_LE(same, recovered) << "the sound after the lost chunk is not in place";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, ConsoleMovieTest, ::testing::ValuesIn(kMovies),
                         [](const ::testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace console_test
