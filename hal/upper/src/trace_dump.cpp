// The trace's text dump: one line per event with its raw time, its time since
// the first and the previous event, its object and thread, indented by thread
// column and by begin/end nesting.
#include "trace_dump.h"

#include <fennix/debug_log.h>

#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cinttypes>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fennix {
namespace {

// Turns a ring of trace entries into a text file. DumpTrace works out where the oldest entry lies,
// walks the ring from there, has FormatTraceTicks print the times and TraceEventRow supply the
// text, and puts the file in place only after all of it was written. Thread columns and nesting
// depth are built up during that walk, so entries must be handled oldest first. The mask step is
// taken from CFENNIXDebugLog, which keeps a single definition of the cycle.
constexpr ULONG kRowMask = 0x3FF03FFF;
// Clears bits 14 to 19, the category. The mask above also clears the top two bits, which mark
// begin and end in a recorded code but have no place in a table id.
constexpr ULONG kCategoryFree = 0xFFF03FFF;
constexpr size_t kThreadColumns = 20;

// A selection of rows with gaps in the numbering, so it is searched by id and not indexed. The
// invalid event must stay first because the lookup falls back to it.
const FENNIXTraceEventInfo kRows[] = {
    {0x00000, "Error: Invalid Event!", L"Value = %d"},
    {0xFC001, "Log Overflow:", L" num events = %d"},
    {0xFC002, "Restart Call Stack", L"Bogus %d"},
    {0x04009, "HwControl::Flush", L"(client=%d,...)"},
    {0x0400A, "HwControl::FlushAll()", L""},
    {0x0400B, "GraphCtrl::AttachToOutputGraphAndSetup", L""},
    {0x0400C, "GraphCtrl::CleanupAndDetachOutputGraph", L""},
    {0x04016, "HwControl::Flush(...", L"start=%d,...)"},
    {0x04017, "HwControl::Flush(...", L"duration=%d)"},
    {0x1002D, "SourceNode::ReadyResources()", L""},
    {0x10033, "SourceNode::Execute()", L""},
    {0x10040, "SourceNode::GetBuffer()", L""},
    {0x10041, "SourceNode::GetBuffer - output node hr", L""},
    {0x10042, "SourceNode::GetBuffer - returned buf", L""},
    {0x00076, "Error: last event!", L"Value = %d"},
};

std::string Utf8(const std::wstring& text)
{
    return platform::ToUtf8(text);
}

} // namespace

// A begin of 0x10033 arrives as 0x80010033, is reduced to 0x33 and meets the row whose id reduces
// to the same. The result points into the static table and is never null.
const FENNIXTraceEventInfo* TraceEventRow(ULONG code)
{
    const ULONG row = code & kRowMask;
    for (const auto& r : kRows)
        if ((r.id & kCategoryFree) == row)
            return &r;
    return &kRows[0];
}

// Expects a table without gaps: 0x04003 passes at index 3 and is reported at index 4. The begin
// and end bits are not masked off, so an id that has one is reported too.
ULONG CheckTraceEventTable(const FENNIXTraceEventInfo* rows, size_t count)
{
    ULONG complaints = 0;
    for (size_t i = 0; i < count; ++i) {
        if ((rows[i].id & kCategoryFree) == i)
            continue;
        char text[128];
        std::snprintf(text, sizeof text,
                      "HALDebug initialization error: (EventInfo[%zu].EventID & ~All_Events) != %zu\n", i, i);
        OutputDebugStringA(text);
        ++complaints;
    }
    return complaints;
}

ULONG NextTraceMask(ULONG mask, std::wstring* name)
{
    const wchar_t* text = nullptr;
    const ULONG next = CFENNIXDebugLog::MaskAfter(mask, &text);
    if (name)
        *name = text;
    return next;
}

std::string FormatTraceTicks(int64_t t, int64_t frequency)
{
    // Prevents a division by zero; the ticks then read as whole seconds.
    if (frequency <= 0)
        frequency = 1;
    const int64_t s = t / frequency;
    const int64_t r = t - s * frequency;
    const int64_t m = r * 1000 / frequency;
    const int64_t r2 = r - m * frequency / 1000;
    const double u = static_cast<double>(r2) * 1000000.0 / static_cast<double>(frequency);
    char text[64];
    if (s != 0)
        std::snprintf(text, sizeof text, "%3" PRId64 " %03" PRId64 " %06.2f ", s, m, u);
    else if (m != 0)
        std::snprintf(text, sizeof text, "    %3" PRId64 " %06.2f ", m, u);
    else
        std::snprintf(text, sizeof text, "        %6.2f ", u);
    return text;
}

// Here index is the number of events recorded, not a position. The array must hold the full ring,
// and its first entry is read even when index is 0.
HRESULT DumpTrace(const FENNIXTraceEntry* entries, ULONG index, int64_t frequency, const std::wstring& folder,
                  const std::wstring& base, ULONG counter, std::wstring* written)
{
    if (!entries)
        return E_POINTER;
    if (folder.empty())
        return E_INVALIDARG;
    // Base "trace" and counter 7 give trace0007.txt.
    wchar_t name[300];
    std::swprintf(name, std::size(name), L"%ls%04u.txt", base.c_str(), counter);
    const std::wstring finalPath = (std::filesystem::path(folder) / name).wstring();
    // The dump is written into a partial file this call makes, through its descriptor.
    platform::WholeFileWriter out(finalPath);
    FILE* file = out.OpenStream();
    if (!file)
        return E_FAIL;

    // With 32770 events the two oldest are overwritten, so reading starts at entry 2, runs to the
    // end and finishes with entries 0 and 1. Exactly 32768 events still fit and start at 0.
    const bool overflow = index > kTraceEntries;
    const ULONG first = overflow ? index % kTraceEntries : 0;
    const ULONG count = overflow ? kTraceEntries : index;
    if (overflow)
        std::fprintf(file, "Overflow: %u events occurred > %u logged\n", index, kTraceEntries);
    const int64_t t0 = entries[first].time;
    std::fprintf(file, "First event occurred at time %s\n", FormatTraceTicks(t0, frequency).c_str());
    std::fprintf(file, "%21sTotal Time%6sDelta Time%24s\n", "", "", "");
    std::fprintf(file, "__Raw_CPU_Ticks_ Sec _mS _\xC2\xB5Sec_  Sec _mS _\xC2\xB5Sec_ ___this___ ThreadID "
                       "_________________________Event_________________________\n");

    std::vector<ULONG> threads;
    int64_t previous = t0;
    int depth = 0;
    for (ULONG n = 0; n < count; ++n) {
        const FENNIXTraceEntry& e = entries[(first + n) % kTraceEntries];
        const bool begin = (e.code & kTraceBegin) != 0;
        const bool end = !begin && (e.code & kTraceEnd) != 0;
        std::fprintf(file, "%16" PRIu64 " ", static_cast<uint64_t>(e.time));
        std::fprintf(file, "%s ", FormatTraceTicks(e.time - t0, frequency).c_str());
        std::fprintf(file, "%s", FormatTraceTicks(e.time - previous, frequency).c_str());
        previous = e.time;
        std::fprintf(file, "[0x%p 0x%04x] ", e.data, e.thread);
        const char* prefix = "";
        if (begin) {
            prefix = "Begin: ";
        } else if (end) {
            // The depth drops before the line is printed, so an end lines up with its begin. An
            // end whose begin is no longer in the ring must not take it below zero.
            prefix = "End:   ";
            if (depth > 0)
                --depth;
        }
        // This width remains for threads that come after the first twenty. The others get a column
        // in order of appearance, ten characters apart: the third thread at depth 1 is indented by
        // 21.
        int width = 5 + depth;
        size_t column = 0;
        while (column < threads.size() && threads[column] != e.thread)
            ++column;
        if (column == threads.size() && threads.size() < kThreadColumns)
            threads.push_back(e.thread);
        if (column < threads.size())
            width = static_cast<int>(10 * column) + depth;
        std::fprintf(file, "%-*s", width, "");
        const FENNIXTraceEventInfo* row = TraceEventRow(e.code);
        std::fprintf(file, "%s%s", prefix, row->name);
        if (!end && row->valueFormat && *row->valueFormat) {
            wchar_t value[256];
            // A negative result means the value could not be formatted or did not fit; the line
            // then goes out without it.
            if (std::swprintf(value, std::size(value), row->valueFormat, static_cast<int>(e.value)) >= 0)
                std::fputs(Utf8(value).c_str(), file);
        }
        std::fputc('\n', file);
        if (begin)
            ++depth;
    }
    // The stream is closed even if the flush failed, and Commit is reached only when both
    // succeeded, so a short write does not end up under the final name.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed || !out.Commit())
        return E_FAIL;
    if (written)
        *written = finalPath;
    return S_OK;
}

} // namespace fennix
