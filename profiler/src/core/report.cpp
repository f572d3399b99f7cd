// A thread's report: its rows corrected for the profiler's own cost, a
// header, and one line per row in the text report and, when asked, in the
// CSV file of the minute.
#include "profiler.h"
#include "thread_profile.h"

#include <platform/text.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace pombrey {

namespace {

constexpr const char* kStars = "***************************";
// Display texts are written in at most this many bytes, terminator included.
constexpr std::size_t kTextBytes = 1024;

// Six significant digits: 1234567 becomes "1.23457e+06".
std::string Number(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// A tick count as "(high;low)", each half an unsigned 32-bit number.
std::string Pair(std::int64_t ticks)
{
    // 5000000000 is 1 * 4294967296 + 705032704, so it prints as "(1;705032704)". A negative count
    // shows its two's complement halves: -1 gives 4294967295 twice.
    const auto bits = static_cast<std::uint64_t>(ticks);
    return "(" + std::to_string(static_cast<std::uint32_t>(bits >> 32)) + ";" +
           std::to_string(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu)) + ")";
}

// UTF-8 of a display text, cut at a character boundary to fit its field.
std::string DisplayText(const wchar_t* text)
{
    std::string utf8 = platform::ToUtf8(text);
    if (utf8.size() < kTextBytes)
        return utf8;
    // cut is the first byte to drop. If that is a continuation byte, its character began earlier,
    // so cut steps back to the lead byte and the whole character goes. A three-byte character at
    // bytes 1022 to 1024 leaves 1022 bytes.
    std::size_t cut = kTextBytes - 1;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    utf8.resize(cut);
    return utf8;
}

std::string NameOf(const CNodeRecord& row)
{
    // The display text wins over the narrow name; with neither, the name is empty.
    if (row.text)
        return DisplayText(row.text);
    return row.narrowName ? row.narrowName : "";
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& value)
{
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    // Inner quotes are doubled: a,"b" becomes "a,""b""".
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Clock(bool known, const std::tm& t)
{
    if (!known)
        return "-1:-1:-1";
    // Fields are not padded: five past nine prints as 9:5:0.
    return std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec);
}

} // namespace

void CThreadProfile::WriteReport()
{
    std::size_t notClosed = 0;
    if (!m_stack.empty()) {
        CloseTopNode();
        // Counted after one close, to leave out the root: with the root and two user nodes open, 3
        // - 1 = 2 are reported.
        notClosed = m_stack.size();
        while (!m_stack.empty())
            CloseTopNode();
    }
    std::vector<CNodeRecord> rows = BuildRows();
    // A single row or none makes no report. The check also guarantees the rows[0] that
    // ComposeReport reads.
    if (rows.size() < 2)
        return;
    const bool withCsv = m_owner.Host().IsSwitchOn("QUILL_PROFILING_EXCEL_FILE_ENABLED");
    std::string csv;
    const std::string text = ComposeReport(rows, notClosed, withCsv ? &csv : nullptr);
    m_owner.Host().WriteTextReport(text);
    if (withCsv) {
        std::tm now{};
        const bool known = m_owner.Host().LocalTime(m_owner.Host().CalendarNow(), now);
        char name[64];
        // 7 March 2024 at 09:05 gives result20240307_09h05.csv, and reports of the same minute
        // share that file. An unknown local time gives zeros throughout.
        std::snprintf(name, sizeof name, "result%d%.2d%.2d_%.2dh%.2d.csv", known ? now.tm_year + 1900 : 0,
                      known ? now.tm_mon + 1 : 0, known ? now.tm_mday : 0, known ? now.tm_hour : 0,
                      known ? now.tm_min : 0);
        m_owner.Host().WriteCsvRows(name, csv);
    }
}

// Corrects the rows in place before printing anything, since the header already uses the root's
// corrected time. Calling it twice on the same rows would subtract the biases twice. It relies on
// depth-first order, each node directly followed by its descendants, with the root first.
std::string CThreadProfile::ComposeReport(std::vector<CNodeRecord>& rows, std::size_t notClosed, std::string* csv)
{
    CProfilerHost& host = m_owner.Host();
    const Ticks outside = m_owner.OutsideBias();
    const Ticks inside = m_owner.InsideBias();

    // Every node pays for the nodes opened directly or indirectly inside it.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Ticks deeper = 0;
        // The descendants are the run of deeper rows that follows. With depths 0, 1, 2, 1, an
        // outside bias of 10 and an inside bias of 4, the root loses 3 * 10 + 4 * 4 = 46, the
        // second row 10 + 8 = 18 and each leaf 4.
        for (std::size_t next = r + 1; next < rows.size() && rows[next].depth > rows[r].depth; ++next)
            ++deeper;
        rows[r].accumulated -= deeper * outside + (deeper + 1) * inside;
    }
    // The lookups of a node's descendants fall inside the node's own window.
    Ticks lookups = 0;
    std::vector<std::size_t> ancestors;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        lookups += rows[p].lookupOverhead;
        // Trims the path to the ancestors of this row. For depths 0, 1, 2, 1 the last row keeps
        // only the root, so its lookups are charged there and not to its sibling. The row joins
        // the path after the loop, so it never pays for its own lookups here.
        if (ancestors.size() > rows[p].depth)
            ancestors.resize(rows[p].depth);
        for (std::size_t a : ancestors)
            rows[a].accumulated -= rows[p].lookupOverhead;
        ancestors.push_back(p);
    }

    std::string out = "\n";
    out += kStars;
    out += "\n";
    std::tm t{};
    // One reading serves both the date and the end time, so the two cannot disagree around
    // midnight.
    const std::int64_t now = host.CalendarNow();
    if (host.LocalTime(now, t))
        out += "*** @@ProfilingDate=" + std::to_string(t.tm_year + 1900) + "/" + std::to_string(t.tm_mon + 1) + "/" +
               std::to_string(t.tm_mday) + "\n";
    else
        out += "*** @@ProfilingDate=0/0/0\n";
    std::tm start{};
    const bool startKnown = host.LocalTime(m_startTime, start);
    out += "*** @@ProfilingStartTime=" + Clock(startKnown, start) + "\n";
    std::tm end{};
    const bool endKnown = host.LocalTime(now, end);
    out += "*** @@ProfilingEndTime=" + Clock(endKnown, end) + "\n";
    out += "*** @@ProfilingRange=[origin" + Pair(rows[0].start) + ",duration" + Pair(rows[0].accumulated) + "]\n";
    if (notClosed)
        out += "*** " + std::to_string(notClosed) +
               " NODES WERE NOT CLOSED BY THE USER (SOME RESULTS MAY BE INACCURATE)\n";
    out += kStars;
    out += "\n";
    out += "*** @@CounterFrequency=" + Pair(static_cast<std::int64_t>(m_owner.Frequency())) + "\n";
    out += "*** @@ThreadId=" + std::to_string(m_threadId) + "\n";
    // Two reads in a row give the smallest span this counter shows at the moment; it may differ
    // between reports.
    const Ticks first = host.ReadCounter();
    const Ticks finest = host.ReadCounter() - first;
    out += "*** @@FinestMeasurement=" + Number(m_owner.TicksToSeconds(finest)) + "s=" + Pair(finest) + "\n";
    const double outsideSeconds = m_owner.TicksToSeconds(outside);
    const double insideSeconds = m_owner.TicksToSeconds(inside);
    out += "*** @@OutsideBias=" + Number(outsideSeconds) + "s\n";
    out += "*** @@InsideBias=" + Number(insideSeconds) + "s\n";
    out += "*** @@TotalNumberOfBlocks=" + std::to_string(m_blockCount) + "\n";
    const double blocks = static_cast<double>(m_blockCount);
    // Every block pays the inside bias, but the root lies inside no other block, so the outside
    // bias counts once less. With 2 us outside, 1 us inside and 5 blocks, that is 8 + 5 = 13 us,
    // plus the lookups.
    const double overhead = outsideSeconds * (blocks - 1) + insideSeconds * blocks + m_owner.TicksToSeconds(lookups);
    // The root's time has already been corrected, so the overhead is added back to get the whole:
    // 13 us over a corrected 87 us is 13%.
    const double whole = SecondsOf(rows[0]) + overhead;
    const double share = whole != 0.0 ? overhead / whole * 100.0 : 0.0;
    out += "*** @@TotalProfilerOverhead=" + Number(share) + "%=" + Number(overhead) + "s\n";
    out += kStars;
    out += "\n";
    out += "*** @@MergedResults=\n";

    // A row whose mean call is shorter than twice the cost of a node gets an "X". With biases of
    // 0.2 and 0.3 us the limit is 1 us, so a mean of 0.8 us is marked.
    const double threshold = 2.0 * (outsideSeconds + insideSeconds);
    std::vector<std::size_t> ancestorAt;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        CNodeRecord& row = rows[i];
        const double seconds = SecondsOf(row);
        // A count of 0 would divide by zero, so the full time stands in.
        const double perCall = row.count ? seconds / row.count : seconds;
        const std::string name = NameOf(row);
        out += perCall < threshold ? "X" : " ";
        char sequence[16];
        std::snprintf(sequence, sizeof sequence, "%10u", row.sequence);
        out += sequence;
        out += ": ";
        out.append(row.depth, ' ');
        out += "@@Name=" + name + " @@Count=" + std::to_string(row.count) + " @@Duration=" + Number(seconds) + "s";
        // The CSV gives the mean per call in milliseconds, the text line the total in seconds: 4
        // calls in 0.002 s give 0.5 here.
        if (csv) {
            *csv += std::to_string(row.sequence) + ",";
            if (row.text || row.narrowName)
                *csv += CsvField(name) + ",";
            *csv += Number(perCall * 1000.0) + ",";
        }
        if (ancestorAt.size() <= row.depth)
            ancestorAt.resize(row.depth + 1, 0);
        // Holds the latest row at each depth, which in depth-first order is the ancestor for every
        // depth above this row. Deeper entries may be stale but are not read.
        ancestorAt[row.depth] = i;
        out += " @@PERCENT=";
        // Runs from the parent up to the root, so the root itself prints no share. A row of 1 s
        // under a parent of 2 s and a root of 10 s prints "50% 10% ".
        for (std::uint32_t d = row.depth; d-- > 0;) {
            const double of = SecondsOf(rows[ancestorAt[d]]);
            // An ancestor that took no time gives no share.
            out += of != 0.0 ? Number(seconds * 100.0 / of) : std::string("0.00");
            out += "% ";
        }
        out += "\n";
        if (csv)
            *csv += "\n";
    }
    return out;
}

} // namespace pombrey
