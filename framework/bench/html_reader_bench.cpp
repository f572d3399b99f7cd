// Reads a 5 MB HTML document with a style block, class and inline styles and
// tables through the pre-parser and the HTML-subset reader, and the same file
// line by line with no parsing, so that the two times stand side by side.
#include <pendra/html_reader.h>

#include <platform/text.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Generates one HTML document on disk and times two ways of reading it: a full parse by
// CTHTMLReader into a counting receiver, and a bare std::getline loop. Both benchmarks take the
// path from Document, which builds the file on its first call and returns the same string
// afterwards. Each reports throughput from the file's size, so the two can be compared directly.
constexpr std::size_t kDocumentBytes = 5u << 20;

// Made once per process in the temporary folder and removed at exit.
const std::string& Document()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp") + "/html_reader_bench-XXXXXX";
        // mkstemp replaces the X's in place and creates the file, so name then holds the final
        // path. The descriptor is not needed, since the stream below opens the file by name.
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            close(fd);
        std::string text = "<html><head><title>Bench</title><style>td.num {font-family: Courier; font-size: 10pt}\n"
                           "p.note, h1 {color: navy}</style></head><body>\n";
        // Fifty rows make one table: row 120 falls under Reel 2, whose table opens at row 100 and
        // closes after row 149. The size is tested before each row, so the text ends slightly
        // above 5,242,880 bytes.
        for (int row = 0; text.size() < kDocumentBytes; ++row) {
            if (row % 50 == 0)
                text += "<h1>Reel " + std::to_string(row / 50) + "</h1><table>\n";
            text += "<tr><td class=num>" + std::to_string(row) +
                    "</td><td align=right><span style='color: darkred'>A001C003_" + std::to_string(row) +
                    "</span></td><td>&nbsp;clip &amp; notes &#147;take&#148;</td></tr>\n";
            if (row % 50 == 49)
                text += "</table><p class=note>End of reel <font size=+1>ok</font></p>\n";
        }
        text += "</table></body></html>\n";
        std::ofstream(name, std::ios::binary) << text;
        std::atexit([] { std::remove(Document().c_str()); });
        return name;
    }();
    return path;
}

class Counter : public CTHTMLReader::IReceiver {
public:
    void AddCharacter(char16_t) override { ++events; }
    void AddTabStop(double, eTAlignment) override { ++events; }
    void PushFont(const CTHTMLReader::CFontRecord&) override { ++events; }
    void PopFont() override { ++events; }
    bool StopAfterTag(const CTHTMLReader::CTag&) override { return false; }
    std::size_t events = 0;
};

void HtmlReaderWholeDocument(benchmark::State& state)
{
    // Fetched before the loop so that generating the file is not timed.
    const std::wstring path = platform::FromUtf8(Document());
    std::size_t events = 0;
    for (auto _ : state) {
        CTHTMLReader reader(path);
        Counter counter;
        // Each first-level table ends one Execute.
        for (std::size_t before = ~std::size_t{0}; before != counter.events;) {
            // The start value of before matches no real count, so the first pass runs. The loop
            // ends after a call that adds no events: with totals of 500, 1000 and 1000, the third
            // call is the last.
            before = counter.events;
            reader.Execute(counter);
        }
        events = counter.events;
    }
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(Document())));
}

void PlainLineByLineRead(benchmark::State& state)
{
    std::size_t lines = 0;
    for (auto _ : state) {
        std::ifstream file(Document(), std::ios::binary);
        std::string line;
        // Restarts for each pass, so the reported counter is the line count of one reading, not a
        // sum.
        lines = 0;
        while (std::getline(file, line))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(Document())));
}

} // namespace

BENCHMARK(HtmlReaderWholeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLineByLineRead)->Unit(benchmark::kMillisecond);
