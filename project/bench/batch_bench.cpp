// Reading a batch-transcode file whose clip lists 10,000 and 80,000 files: the
// file parsed and its transcode loaded, as the console program does before it
// transcodes. The time per file should stay the same as the list grows.
#include <quaymark/project.h>
#include <quaymark/transcode_item.h>

#include <tovalinelib/dom.h>

#include <platform/text.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "bench_registry.h"

namespace {

using namespace Quaymark;

// Owns the temporary folder, the registry in it and the started object system, and gives all of
// them up when destroyed. `ready` records whether the object system was started and so has to be
// ended.
struct BatchFiles {
    BatchFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quaymark_batch_bench_XXXXXX").string();
        // mkdtemp fills in the X's within the buffer it is given, so the pattern has to be a
        // writable string.
        root = mkdtemp(pattern.data());
        ready = quaymark_bench::UseRegistryWithParsers(root / "registry.db");
    }
    ~BatchFiles()
    {
        // The object system is ended before the folder that holds its registry is removed.
        if (ready)
            KQTermGenericObjects();
        // The overload taking an error code does not throw for a file system error, which matters
        // because an exception leaving a destructor ends the program.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The batch file of a DPX sequence of `files` frames, written once.
    const std::filesystem::path& Of(int files)
    {
        // The library may call a benchmark function several times while it settles the iteration
        // count, so a file already written for this size is reused.
        auto found = written.find(files);
        if (found != written.end())
            return found->second;
        const std::filesystem::path path = root / ("batch_" + std::to_string(files) + ".xml");
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version='1.0' encoding='UTF-8'?>\n<Tovaline_BatchTranscode><Configuration><Local>2</Local>"
               "<Remote>8</Remote></Configuration><Group><FileList>";
        // Frames are numbered from 0 to files - 1, and the Frames element further down carries the
        // same count.
        for (int i = 0; i < files; ++i)
            out << "<File>/media/reel/frame_" << i << ".dpx</File>";
        out << "</FileList><Transcode><Version>1.0</Version><File>" << (root / "out.mxf").string()
            << "</File><ClipName>reel</ClipName><ProjectName></ProjectName><TapeName>reel</TapeName>"
               "<TC_Start>00:00:00:00</TC_Start><DropFrame>false</DropFrame><EdgeTC>** TimeCode N/A **</EdgeTC>"
               "<FilmType>35.4</FilmType><KN_Start>AAAAAAAA-0000+00</KN_Start><Frames>"
            << files
            << "</Frames><Width>160</Width><Height>90</Height><PixelRatio>1.0000</PixelRatio>"
               "<UseFilmInfo>false</UseFilmInfo><UseTapeInfo>true</UseTapeInfo>"
               "<AudioChannelCount>0</AudioChannelCount><UseMXFAudio>false</UseMXFAudio>"
               "<UseWAVAudio>false</UseWAVAudio><SrcBitsPerChannel>10</SrcBitsPerChannel>"
               "<OutputPreset>Sample 8-bit 1 mxf format 0</OutputPreset><Eye></Eye><Scene></Scene><Comment></Comment>"
               "</Transcode></Group></Tovaline_BatchTranscode>\n";
        // Closing flushes the last buffered bytes, so the check after it also catches a write that
        // fails only then. An incomplete file would make the timings meaningless.
        out.close();
        if (!out)
            std::abort();
        // References into a std::map stay valid when more entries are added, so the returned path
        // holds for as long as the object does.
        return written.emplace(files, path).first->second;
    }

    std::filesystem::path root;
    bool ready = false;
    std::map<int, std::filesystem::path> written;
};

BatchFiles& Files()
{
    // Built at the first call and destroyed at normal program exit, so both list sizes share one
    // folder and one registry.
    static BatchFiles files;
    return files;
}

// Lets a unique_ptr give the project back through Release rather than delete.
struct Releaser {
    void operator()(CProject* project) const { project->Release(); }
};

void BM_LoadBatchFileList(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    // The batch file is written here, before the timed loop.
    const std::wstring path = platform::FromUtf8(Files().Of(files).string());
    for (auto _ : state) {
        // Document, project and transcode are made anew in every pass, and their destruction at
        // the end of the pass is timed too.
        boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
        std::wstring error;
        int line = 0;
        int column = 0;
        if (!document->Load(path, error, line, column)) {
            state.SkipWithError("the batch file does not parse");
            return;
        }
        std::unique_ptr<CProject, Releaser> project(static_cast<CProject*>(QZProject::CreateInstance()));
        boost::shared_ptr<QZTranscode> transcode;
        if (!project->LoadBatchTranscode(document->DocumentElement(), transcode, error) || !transcode) {
            state.SkipWithError(("the batch file does not load: " + platform::ToUtf8(error)).c_str());
            return;
        }
        benchmark::DoNotOptimize(transcode);
    }
    // Counting files rather than passes makes the two sizes comparable: 3 passes over 10,000 files
    // count as 30,000 items.
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_LoadBatchFileList)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
