// Saving and loading a project of 10,000 clips through its project file, beside
// a bare parse of the same XML and beside `xmllint --noout` on the file the
// project writes: the ratios of load and save to xmllint are printed with the
// memory each side needs at its peak.
#include <quaymark/project.h>

#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <benchmark/benchmark.h>
#include <tovaline_bench/scratch.h>
#include <tovaline_bench/timed_run.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "bench_registry.h"

namespace {

using namespace Quaymark;

constexpr int kClips = 10000;

struct ProjectFile {
    ProjectFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quaymark_project_bench_XXXXXX").string();
        root = mkdtemp(pattern.data());
        // Clips look their parsers up as they load.
        ready = quaymark_bench::UseRegistryWithParsers(root / "registry.db");
        std::ofstream out(root / "source.xml", std::ios::binary);
        out << "<?xml version='1.0' encoding='UTF-8'?>\n<Tovaline_Project><Version>1.0</Version>"
               "<ScanInformation><Options><Recursive>true</Recursive><Merge_Option>All</Merge_Option>"
               "<Grouping_Criteria><KN><Order>0</Order><Used>false</Used></KN><TC><Order>1</Order>"
               "<Used>false</Used></TC><File><Order>2</Order><Used>true</Used></File></Grouping_Criteria>"
               "</Options></ScanInformation><GroupList>";
        for (int i = 1; i <= kClips; ++i) {
            const std::string n = std::to_string(i);
            out << "<Group><Version>1.0</Version><GroupID>" << n << "</GroupID><Name>clip" << n
                << "</Name><Type>FILE_SRC</Type><Frames>1</Frames><Width>1920</Width><Height>1080</Height>"
                   "<PixelRatio>1.0000</PixelRatio><HasMetadata>false</HasMetadata>"
                   "<AudioChannelCount>0</AudioChannelCount><BaseName>clip"
                << n
                << "</BaseName><Folder>/media/</Folder><Extension>.dpx</Extension><FrameRateNum>24</FrameRateNum>"
                   "<FrameRateDen>1</FrameRateDen><SrcBitsPerChannel>10</SrcBitsPerChannel>"
                   "<DropFrame>false</DropFrame><TC_Start>01:00:00:00</TC_Start><EdgeTC></EdgeTC>"
                   "<TapeName>reel</TapeName><Scene>12</Scene><FileList><File>/media/clip"
                << n << "_0001.dpx</File></FileList></Group>";
        }
        out << "</GroupList><GroupAssociation><Association><Key>!Project Root!</Key>";
        for (int i = 1; i <= kClips; ++i)
            out << "<GroupID>" << i << "</GroupID>";
        out << "</Association></GroupAssociation><StereoGroupList/></Tovaline_Project>\n";
    }
    ~ProjectFile()
    {
        if (ready)
            KQTermGenericObjects();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::wstring Path(const char* name) const { return platform::FromUtf8((root / name).string()); }

    std::filesystem::path root;
    bool ready = false;
};

ProjectFile& File()
{
    static ProjectFile file;
    return file;
}

// The save as the tree writer makes it (the road of the project's other saves):
// the whole document built in memory, then written, with the schema beside it.
// The LUT file is named as a save to `named` names it: by its name beside it.
bool SaveThroughTree(CProject& project, const std::filesystem::path& path, const std::filesystem::path& named,
                     std::wstring& error)
{
    boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
    boost::shared_ptr<Tovaline::QZDomElement> root = document->CreateElement(Tovaline::XMLKeywords::k_ProjectRootTag);
    if (!root || !document->AppendChild(root))
        return false;
    root->SetAttribute(L"xmlns:xsi", L"http://www.w3.org/2001/XMLSchema-instance");
    root->SetAttribute(L"xsi:noNamespaceSchemaLocation", Tovaline::XMLKeywords::k_ProjectXSDFilename);
    std::filesystem::path lut = named;
    lut.replace_extension(".BLUT");
    if (!project.SaveStaged(root, platform::FromUtf8(lut.string()), error) || !project.CommitSavedLUTFile(error))
        return false;
    boost::shared_ptr<Tovaline::QZDomDocument> schema = Tovaline::QZDomDocument::CreateDocument();
    boost::shared_ptr<Tovaline::QZDomElement> schemaRoot = schema->CreateXSDSchema();
    const std::filesystem::path xsd = path.parent_path() / "tree.xsd";
    return schemaRoot && project.SaveXSD(schemaRoot, error) &&
           document->Save(platform::FromUtf8(path.string()), 3, error) &&
           schema->Save(platform::FromUtf8(xsd.string()), 3, error);
}

struct Releaser {
    void operator()(CProject* project) const { project->Release(); }
};
using ProjectPtr = std::unique_ptr<CProject, Releaser>;

void BM_BareParse(benchmark::State& state)
{
    for (auto _ : state) {
        boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
        std::wstring error;
        int line = 0;
        int column = 0;
        if (!document->Load(File().Path("source.xml"), error, line, column))
            state.SkipWithError("the project file does not parse");
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * kClips);
}

void BM_LoadProject(benchmark::State& state)
{
    for (auto _ : state) {
        ProjectPtr project(static_cast<CProject*>(QZProject::CreateInstance()));
        std::wstring error;
        if (!project->LoadFile(File().Path("source.xml"), error))
            state.SkipWithError("the project does not load");
    }
    state.SetItemsProcessed(state.iterations() * kClips);
}

void BM_SaveProject(benchmark::State& state)
{
    ProjectPtr project(static_cast<CProject*>(QZProject::CreateInstance()));
    std::wstring error;
    if (!project->LoadFile(File().Path("source.xml"), error)) {
        state.SkipWithError("the project does not load");
        return;
    }
    for (auto _ : state)
        if (!project->SaveFile(File().Path("saved.xml"), error))
            state.SkipWithError("the project does not save");
    state.SetItemsProcessed(state.iterations() * kClips);
}

// The processor time of the whole process so far, every thread's.
double ProcessorSeconds()
{
    timespec now{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return 0.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The project file a whole-process run loads, named by the caller; empty when none is.
std::string NamedProjectFile()
{
    const char* path = std::getenv("TOVALINE_BENCH_PROJECT");
    return path ? std::string(path) : std::string();
}

// The file the project itself writes (indented, every value element present),
// loaded and saved by a project through the road Open Project and Save Project
// take (LoadFile, SaveFile) against xmllint's parse of it, which runs on one
// thread, rounds interleaved, each side first in half of them. With
// TOVALINE_BENCH_PROJECT set, the project also saves that file under the name
// given, for LoadAndSaveAlone and xmllint to run on as whole processes.
void BM_LoadAndSaveAgainstXmllint(benchmark::State& state)
{
    if (!tovaline_bench::HaveProgram("xmllint")) {
        state.SkipWithError("xmllint is not installed");
        return;
    }
    const std::wstring written = File().Path("written.xml");
    const std::string writtenPath = (File().root / "written.xml").string();
    {
        ProjectPtr project(static_cast<CProject*>(QZProject::CreateInstance()));
        std::wstring error;
        if (!project->LoadFile(File().Path("source.xml"), error) || !project->SaveFile(written, error)) {
            state.SkipWithError("the project does not load or save");
            return;
        }
        if (const std::string named = NamedProjectFile();
            !named.empty() && !project->SaveFile(platform::FromUtf8(named), error)) {
            state.SkipWithError(
                ("the project could not be saved as " + named + ": " + platform::ToUtf8(error)).c_str());
            return;
        }
    }
    const double megabytes = static_cast<double>(std::filesystem::file_size(writtenPath)) / 1e6;
    const bool haveTime = std::filesystem::exists("/usr/bin/time");
    for (auto _ : state) {
        std::vector<double> lint, load, loadProcessor, save, treeSave;
        bool identical = true;
        double lintPeak = 0.0;
        double loadPeak = 0.0;
        double savePeak = 0.0;
        // GNU time reports the peak of xmllint alone (a child of ours would count our own memory).
        const std::filesystem::path peakFile = File().root / "xmllint.peak";
        const auto runXmllint = [&] {
            const tovaline_bench::ChildRun anchor =
                haveTime ? tovaline_bench::RunChild({"/usr/bin/time", "-f", "%M", "-o", peakFile.string(), "xmllint",
                                                     "--noout", writtenPath})
                         : tovaline_bench::RunChild({"xmllint", "--noout", writtenPath});
            if (!anchor.Succeeded())
                return false;
            lint.push_back(anchor.seconds);
            if (haveTime)
                lintPeak =
                    std::max(lintPeak, std::strtod(tovaline_bench::ReadText(peakFile).c_str(), nullptr) / 1024.0);
            return true;
        };
        for (int round = 0; round < 4; ++round) {
            // xmllint goes first in the even rounds and after our load and save in the odd ones.
            if (round % 2 == 0 && !runXmllint()) {
                state.SkipWithError("xmllint does not accept the project file");
                return;
            }
            ProjectPtr project(static_cast<CProject*>(QZProject::CreateInstance()));
            std::wstring error;
            bool ok = true;
            // The first round starts from a trimmed heap and gives the memory; the
            // later ones reuse the heap, as a program that loads again does.
            double start = round == 0 ? tovaline_bench::ResetPeakMemory() : 0.0;
            const double processorBefore = ProcessorSeconds();
            load.push_back(tovaline_bench::SecondsOf([&] { ok = project->LoadFile(written, error); }));
            loadProcessor.push_back(ProcessorSeconds() - processorBefore);
            if (round == 0) {
                loadPeak = tovaline_bench::PeakMegabytes() - start;
                start = tovaline_bench::ResetPeakMemory();
            }
            save.push_back(
                tovaline_bench::SecondsOf([&] { ok = ok && project->SaveFile(File().Path("saved.xml"), error); }));
            if (round == 0)
                savePeak = tovaline_bench::PeakMegabytes() - start;
            // The same project through the tree writer: the time the save took before
            // it wrote as it walked, and the bytes it must still give.
            const std::filesystem::path treePath = File().root / "tree.xml";
            treeSave.push_back(tovaline_bench::SecondsOf(
                [&] { ok = ok && SaveThroughTree(*project, treePath, File().root / "saved.xml", error); }));
            identical = identical && ok &&
                        tovaline_bench::ReadText(treePath) == tovaline_bench::ReadText(File().root / "saved.xml");
            if (!ok) {
                state.SkipWithError("the written project does not load or save again");
                return;
            }
            if (round % 2 == 1 && !runXmllint()) {
                state.SkipWithError("xmllint does not accept the project file");
                return;
            }
        }
        const double xmllint = tovaline_bench::Median(lint);
        const double loadRatio = tovaline_bench::Median(load) / xmllint;
        const double saveRatio = tovaline_bench::Median(save) / xmllint;
        state.SetIterationTime(tovaline_bench::Median(load));
        state.counters["load_to_xmllint"] = loadRatio;
        state.counters["save_to_xmllint"] = saveRatio;
        state.counters["load_memory_growth_MB"] = loadPeak;
        state.counters["tree_save_to_xmllint"] = tovaline_bench::Median(treeSave) / xmllint;
        std::printf("project of %d clips (%.1f MB): load %.2f s on up to %u threads (%.2f s of processor, memory "
                    "+%.0f MB at peak), save %.2f s on one (+%.0f MB), "
                    "%s; the tree writer's save %.2f s (%.2fx xmllint); xmllint --noout %.2f s on one thread "
                    "(peak %.0f MB); load %.2fx, save %.2fx xmllint\n",
                    kClips, megabytes, tovaline_bench::Median(load), CProject::LoadThreads(),
                    tovaline_bench::Median(loadProcessor), loadPeak, tovaline_bench::Median(save), savePeak,
                    identical ? "byte for byte the tree writer's file" : "NOT the bytes of the tree writer's file",
                    tovaline_bench::Median(treeSave), tovaline_bench::Median(treeSave) / xmllint, xmllint, lintPeak,
                    loadRatio, saveRatio);
        if (!identical)
            state.SkipWithError("the saved project differs from the tree writer's");
    }
}

// One load of the project file TOVALINE_BENCH_PROJECT names (a file the project
// wrote: see above), over the registry TOVALINE_REGISTRY names, and one save of it
// over the same file, as Save Project after Open Project does, and nothing else:
// run alone, this benchmark's process from start to end is a whole-process load and
// save, set against xmllint's whole process on the same file.
void BM_LoadAndSaveAlone(benchmark::State& state)
{
    const std::string named = NamedProjectFile();
    if (named.empty() || std::getenv("TOVALINE_REGISTRY") == nullptr) {
        state.SkipWithError("TOVALINE_BENCH_PROJECT must name a project file and TOVALINE_REGISTRY its registry");
        return;
    }
    // Started here unless another benchmark of this run started it, and then ended by that one.
    const HRESULT started = KQInitGenericObjects();
    if (FAILED(started)) {
        state.SkipWithError("the object system could not be started over TOVALINE_REGISTRY");
        return;
    }
    for (auto _ : state) {
        ProjectPtr project(static_cast<CProject*>(QZProject::CreateInstance()));
        const std::wstring path = platform::FromUtf8(named);
        std::wstring error;
        bool ok = true;
        const double load = tovaline_bench::SecondsOf([&] { ok = project->LoadFile(path, error); });
        const double save = tovaline_bench::SecondsOf([&] { ok = ok && project->SaveFile(path, error); });
        if (!ok) {
            state.SkipWithError(
                ("the project " + named + " does not load or save: " + platform::ToUtf8(error)).c_str());
            break;
        }
        state.SetIterationTime(load + save);
        std::printf("project alone: load %.3f s, save %.3f s\n", load, save);
    }
    if (started == S_OK)
        KQTermGenericObjects();
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadAndSaveAgainstXmllint)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LoadAndSaveAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
