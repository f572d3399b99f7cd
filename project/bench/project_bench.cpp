// Saving and loading a project of 10,000 clips through its project file, beside
// a bare parse of the same XML: the difference is what reading and writing the
// clips themselves costs.
#include <quaymark/project.h>

#include <tovalinelib/dom.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using namespace Quaymark;

constexpr int kClips = 10000;

struct ProjectFile {
    ProjectFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quaymark_project_bench_XXXXXX").string();
        root = mkdtemp(pattern.data());
        // A registry of its own, never the user's.
        platform::SetRegistryPath(platform::FromUtf8((root / "registry.db").string()));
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
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::wstring Path(const char* name) const { return platform::FromUtf8((root / name).string()); }

    std::filesystem::path root;
};

ProjectFile& File()
{
    static ProjectFile file;
    return file;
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

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

