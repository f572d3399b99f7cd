// Reading back the index of a long clip: 100,000 frames serialised as
// consecutive segments and parsed into one table, as a reader does on open.
#include <tessel/mxf_index.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Measures both directions of the index code with a synthetic clip. LongIndex fills one segment
// with evenly spaced entries, serialises it and returns the bytes in a vector, having freed the
// library's buffer and segment. ParseLongIndex builds those bytes once, outside its timed loop,
// whereas SerializeLongIndex calls LongIndex inside the loop.
std::vector<std::uint8_t> LongIndex(std::uint32_t frames)
{
    MxfIndexTableSegment* s = nullptr;
    MxfIndexSegmentCreate(&s);
    s->indexEditRate = {24000, 1001};
    s->indexDuration = frames;
    s->indexSID = 2;
    s->bodySID = 1;
    // One entry more than there are frames; the last one gives the offset where the final frame
    // ends.
    s->indexEntryCount = frames + 1;
    s->indexEntrySize = 11;
    // Zeroed memory, so the entry fields the loop does not set stay 0.
    s->indexEntries = static_cast<MxfIndexEntry*>(std::calloc(frames + 1, sizeof(MxfIndexEntry)));
    for (std::uint32_t i = 0; i <= frames; ++i) {
        s->indexEntries[i].flags = 0x80;
        // The 64-bit factor matters: entry 100,000 sits at 60,000,000,000, far beyond 32 bits.
        s->indexEntries[i].streamOffset = 600000ull * i;
    }
    std::uint8_t* buffer = nullptr;
    std::size_t size = 0;
    MxfIndexSegmentSerialize(s, &buffer, &size);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    MxfFree(buffer);
    MxfIndexSegmentFree(s);
    return out;
}

void ParseLongIndex(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = LongIndex(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        MxfIndexTableSegment* table = nullptr;
        std::size_t consumed = 0;
        const int rc = MxfIndexTableParse(bytes.data(), bytes.size(), &table, &consumed);
        // The table is looked at only after a successful return code, and must hold 100,001
        // entries for 100,000 frames.
        if (rc != kMxfOk || table->indexEntryCount != state.range(0) + 1)
            state.SkipWithError("the index did not parse back whole");
        MxfIndexSegmentFree(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(ParseLongIndex)->Arg(100000);

void SerializeLongIndex(benchmark::State& state)
{
    // Times the filling of the entries and the copy into the vector along with the serialising
    // itself.
    for (auto _ : state)
        benchmark::DoNotOptimize(LongIndex(static_cast<std::uint32_t>(state.range(0))));
}
BENCHMARK(SerializeLongIndex)->Arg(100000);

} // namespace

// Supplies main, which runs the benchmarks registered in the files linked into this program.
BENCHMARK_MAIN();
