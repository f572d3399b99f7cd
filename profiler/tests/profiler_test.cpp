// The profiler's node trees, calibration, reports and exports' rules, on a
// host whose counter the tests move, so that every figure is exact.
#include "fake_host.h"
#include "name_pool.h"
#include "profiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using pombrey::CNamePool;
using pombrey::CNodeRecord;
using pombrey::CProfiler;
using pombrey::CThreadProfile;
using pombrey_test::FakeHost;

namespace {

// Holds copies of a record's figures, so a Row stays valid after a dump has cleared the profile it
// came from.
struct Row {
    std::string name;
    std::uint32_t depth;
    std::uint32_t count;
    pombrey::Ticks accumulated;
};

std::string NameOf(const CNodeRecord& r)
{
    if (r.narrowName)
        return r.narrowName;
    if (r.text) {
        std::string narrow;
        // Each wide character is cast to one byte, so only plain ASCII texts come through
        // unchanged.
        for (const wchar_t* c = r.text; *c; ++c)
            narrow += static_cast<char>(*c);
        return narrow;
    }
    return "";
}

// The records of a thread's profile in the order they were first opened.
std::vector<Row> Records(CProfiler& profiler, std::uint32_t thread = 100)
{
    std::vector<const CNodeRecord*> sorted;
    // The profile is used without a null check: the thread must already have one.
    for (const auto& [key, record] : profiler.FindProfile(thread)->Results())
        sorted.push_back(&record);
    // The map orders records by depth and then by name address, which says nothing about time; the
    // sequence number gives the order of first opening.
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
    std::vector<Row> rows;
    for (const CNodeRecord* r : sorted)
        rows.push_back({NameOf(*r), r->depth, r->count, r->accumulated});
    return rows;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty last line, but a name that contains a newline is split over
    // two.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The names of a report's rows, in report order.
std::vector<std::string> RowNames(const std::string& report)
{
    std::vector<std::string> names;
    for (const std::string& line : Lines(report)) {
        const auto at = line.find("@@Name=");
        if (at == std::string::npos)
            continue;
        const auto end = line.find(" @@Count=", at);
        // 7 is the length of "@@Name=", so the name runs from there up to the space before
        // "@@Count=".
        names.push_back(line.substr(at + 7, end - at - 7));
    }
    return names;
}

// Gives the first line that contains the part, or an empty string when there is none; tests
// compare with "" to learn whether a line exists.
std::string LineWith(const std::string& report, const std::string& part)
{
    for (const std::string& line : Lines(report))
        if (line.find(part) != std::string::npos)
            return line;
    return "";
}

// A profiler on a fake clock that stands still unless a test moves it. With the fake frequency of
// 1000 one tick is a millisecond, so 30 ticks show as 0.03 s.
class Profiler : public ::testing::Test {
protected:
    void Open(const char* name, pombrey::Ticks after = 0)
    {
        // The time passes before the node opens, so it counts for the enclosing node and not for
        // this one.
        host.now += after;
        profiler.CreateNewNodeEx(name, nullptr, 0);
    }
    void Close(pombrey::Ticks after = 0)
    {
        // Here the time passes inside the node being closed, and so inside every node around it
        // too.
        host.now += after;
        profiler.CloseCurrentNode();
    }
    void Calibrate(std::uint32_t n)
    {
        profiler.Lock();
        // The outer node encloses all n empty ones, which merge into one record with count n. It
        // must be closed before the biases are computed, because its time is added only at the
        // close.
        profiler.CreateNewNodeEx("PROFILER: BIAS", nullptr, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            profiler.CreateNewNodeEx("PROFILER: NOTHINGNESS", nullptr, 0);
            profiler.CloseCurrentNode();
        }
        profiler.CloseCurrentNode();
        profiler.SetBiasApproximationFrom(n);
        profiler.Unlock();
    }

    // Declared before the profiler, which is built on it and must be destroyed first.
    FakeHost host;
    CProfiler profiler{host};
};

// ---- Node trees ----------------------------------------------------------------

TEST_F(Profiler, AConstantCountsOncePerParentAndCallsUnderOneParentMerge)
{
    // Nodes are told apart by the address of the name, so each static array stands for one name
    // wherever it is opened.
    static const char a[] = "A";
    static const char b[] = "B";
    static const char x[] = "X";
    Open(a);
    Open(x), Close(2);
    Open(x), Close(3);
    Close();
    Open(b);
    Open(x), Close(5);
    Close();
    const auto rows = Records(profiler);
    // The order is the root, A, X under A, B, X under B. Both X records hold 5 ticks, one as 2 + 3
    // and the other from a single call, so the counts tell them apart.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].name, "X");
    EXPECT_EQ(rows[2].count, 2u);
    EXPECT_EQ(rows[2].accumulated, 5);
    EXPECT_EQ(rows[4].name, "X");
    EXPECT_EQ(rows[4].count, 1u);
    EXPECT_EQ(rows[4].accumulated, 5);
    EXPECT_EQ(rows[4].depth, 2u);
}

TEST_F(Profiler, EqualTextsShareARecordOnlyWhenPooled)
{
    // Two arrays with equal characters still have two addresses: unpooled they make two records,
    // three with the root.
    static const char first[] = "Same";
    static const char second[] = "Same";
    Open(first), Close();
    Open(second), Close();
    EXPECT_EQ(Records(profiler).size(), 3u);

    FakeHost otherHost;
    CProfiler pooled(otherHost);
    pooled.CreateNewNodeEx(first, nullptr, 1);
    pooled.CloseCurrentNode();
    pooled.CreateNewNodeEx(second, nullptr, 0x101); // only the low byte counts
    pooled.CloseCurrentNode();
    pooled.CreateNewNodeEx(nullptr, L"Same", 1); // a text pools the same way
    pooled.CloseCurrentNode();
    const auto rows = Records(pooled);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "Same");
    EXPECT_EQ(rows[1].count, 3u);
    // The three opens share one pooled entry, which outlives them because the record holds its own
    // pooled name.
    EXPECT_EQ(pooled.Pool().CountEntries(), 1u);
}

TEST_F(Profiler, RecursionGoesOneLevelDeeperPerCall)
{
    // Every nested call finds a larger stack, so the same name gets a new key at depths 1, 2 and 3
    // instead of one record with count 3.
    for (int i = 0; i < 3; ++i)
        Open("R");
    for (int i = 0; i < 3; ++i)
        Close(1);
    const auto rows = Records(profiler);
    ASSERT_EQ(rows.size(), 4u);
    for (std::uint32_t d = 1; d <= 3; ++d) {
        EXPECT_EQ(rows[d].name, "R");
        EXPECT_EQ(rows[d].depth, d);
        EXPECT_EQ(rows[d].count, 1u);
    }
}

TEST_F(Profiler, ParentsInEitherOrderShareTheChild)
{
    // C sits at depth 3 both times, and its path adds up the same addresses in either order, so
    // both calls land in one record. Equal literals must share an address for this.
    Open("A"), Open("B"), Open("C"), Close(1), Close(), Close();
    Open("B"), Open("A"), Open("C"), Close(1), Close(), Close();
    std::vector<Row> cs;
    for (const Row& r : Records(profiler))
        if (r.name == "C")
            cs.push_back(r);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].count, 2u);
    EXPECT_EQ(cs[0].accumulated, 2);
}

TEST_F(Profiler, KeepMinKeepsTheShortestCall)
{
    host.switches["QUILL_PROFILING_KEEP_MIN_ENABLED"] = "yes";
    // The first call stores 5, the second lowers it to 3 and the third, at 4, changes nothing.
    // Each later close also takes back the count, which stays 1.
    for (pombrey::Ticks d : {5, 3, 4})
        Open("N"), Close(d);
    const auto rows = Records(profiler);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].accumulated, 3);
    EXPECT_EQ(rows[1].count, 1u);
}

TEST_F(Profiler, MoreClosesThanOpensEndTheRootAndThenDoNothing)
{
    Open("A");
    // The first close ends A, the second the root; the other two find an empty stack.
    Close(), Close(), Close(), Close();
    EXPECT_EQ(profiler.FindProfile(100)->OpenCount(), 0u);
    // A node opened now starts a second top-level tree.
    Open("Late");
    const auto rows = Records(profiler);
    ASSERT_EQ(rows.size(), 3u);
    // With nothing open the depth is the stack size of 0, the same as the root's.
    EXPECT_EQ(rows[2].depth, 0u);
    // Nor does a thread that has no profile change anything.
    host.thread = 7;
    Close();
    EXPECT_EQ(profiler.ProfileCount(), 1u);
}

TEST_F(Profiler, NodesWithoutNameOrTextAreKept)
{
    profiler.CreateNewNodeEx(nullptr, nullptr, 0);
    profiler.CloseCurrentNode();
    profiler.CreateNewNodeEx(nullptr, nullptr, 1);
    profiler.CloseCurrentNode();
    const auto rows = Records(profiler);
    // Without a name or text the identity is 0 whether or not a copy was asked for, so both calls
    // merge into one record beside the root.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].count, 2u);
    host.now = 10;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_NE(LineWith(host.reports[0], "@@Name= @@Count=2"), "");
}

TEST(NamePool, AnEntryGoesWithItsLastRelease)
{
    CNamePool pool;
    const wchar_t* a = pool.InternName(L"Clip");
    EXPECT_EQ(pool.InternName(L"Clip"), a);
    EXPECT_EQ(pool.CountEntries(), 1u);
    // Two interns of one text need two releases; the first leaves the entry in place.
    pool.ReleaseName(L"Clip");
    EXPECT_EQ(pool.CountEntries(), 1u);
    pool.ReleaseName(L"Clip");
    EXPECT_EQ(pool.CountEntries(), 0u);
    // Releasing a text the pool doesn't hold has no effect.
    pool.ReleaseName(L"Never pooled");

    // Assigning a text to itself never frees it.
    const wchar_t* b = pool.InternName(L"Reel");
    EXPECT_EQ(pool.AssignName(b, b), b);
    EXPECT_EQ(pool.CountEntries(), 1u);
    // One release empties the pool, which shows that the self-assignment above added no extra
    // reference.
    EXPECT_EQ(pool.AssignName(b, nullptr), nullptr);
    EXPECT_EQ(pool.CountEntries(), 0u);

    // Many texts in 17 buckets, entries reused from the free list.
    std::vector<std::wstring> texts;
    // With 100 texts in 17 buckets some bucket must hold at least six, so lookup and release have
    // to work along a chain.
    for (int i = 0; i < 100; ++i)
        texts.push_back(L"Node " + std::to_wstring(i));
    for (const auto& t : texts)
        pool.InternName(t.c_str());
    EXPECT_EQ(pool.CountEntries(), 100u);
    for (const auto& t : texts)
        pool.ReleaseName(t.c_str());
    EXPECT_EQ(pool.CountEntries(), 0u);
    // The characters weigh differently by position: "ab" gives 98 + 194 = 292, while swapping the
    // letters in this formula would give 293.
    EXPECT_EQ(CNamePool::Hash(L"ab"), static_cast<std::uint32_t>('b' + 2 * 'a'));
}

// ---- Calibration ---------------------------------------------------------------

TEST_F(Profiler, CalibrationOnTheLowestThreadRemovesItsNodesAndSetsTheBiases)
{
    // From here each counter read costs one tick, so durations count reads: three in an open and
    // one in a close.
    host.step = 1;
    EXPECT_FALSE(profiler.IsBiasKnown());
    Calibrate(20);
    // Each empty node: a lookup of 1 tick and a window of 1; the parent sees
    // 20 × 4 reads + 1: outside (81 − 20 − 20) / 20 = 2; two reads differ by
    // 1, so inside (20 − 20) / 20 = 0.
    EXPECT_TRUE(profiler.IsBiasKnown());
    EXPECT_EQ(profiler.OutsideBias(), 2);
    EXPECT_EQ(profiler.InsideBias(), 0);
    EXPECT_EQ(Records(profiler).size(), 1u);
    // The root, the outer node and 20 empty ones: erasing the calibration records doesn't lower
    // the block count.
    EXPECT_EQ(profiler.FindProfile(100)->BlockCount(), 22u);
}

TEST_F(Profiler, CalibrationOnAnotherThreadFindsNothingInTheFirstProfile)
{
    host.step = 1;
    host.thread = 200;
    Calibrate(20);
    // The nodes were opened on thread 200, but the biases come from thread 100's profile, which
    // has none of them. All sums are 0 except the 20 ticks of paired reads, so inside is (0 − 20)
    // / 20.
    EXPECT_EQ(profiler.OutsideBias(), 0);
    EXPECT_EQ(profiler.InsideBias(), -1); // minus the cost of two reads
    // The root and both calibration nodes are still there, since only the profile used for the
    // biases is searched and cleared.
    EXPECT_EQ(Records(profiler, 200).size(), 3u);
    host.now += 1000;
    profiler.DumpResults(0, 1);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_NE(LineWith(host.reports[0], "@@Name=PROFILER: NOTHINGNESS @@Count=20"), "");
}

TEST_F(Profiler, CalibrationUnderKeepMinUsesTheShortestEmptyNode)
{
    host.switches["QUILL_PROFILING_KEEP_MIN_ENABLED"] = "YES";
    host.step = 1;
    Calibrate(20);
    // Only the accumulated time is a minimum here: the empty nodes count 1 tick, while their
    // lookups still add up to 20.
    EXPECT_EQ(profiler.OutsideBias(), 3); // (81 − 1 − 20) / 20
    EXPECT_EQ(profiler.InsideBias(), 0);  // (1 − 20) / 20, truncated
}

TEST_F(Profiler, CalibrationWithoutProfilesOrRepetitionsChangesNothing)
{
    host.step = 1;
    profiler.SetBiasApproximationFrom(0);
    EXPECT_FALSE(profiler.IsBiasKnown());
    Calibrate(20);
    // A forced dump releases every profile, which leaves the next calibration nothing to work on.
    profiler.DumpResults(1, 0);
    EXPECT_EQ(profiler.ProfileCount(), 0u);
    EXPECT_FALSE(profiler.IsBiasKnown());
    profiler.SetBiasApproximationFrom(20);
    EXPECT_FALSE(profiler.IsBiasKnown());
    EXPECT_EQ(profiler.OutsideBias(), 2); // the values stay stored
}

TEST_F(Profiler, CalibratingWhileItsNodeIsOpenLeavesNoStaleOpenNode)
{
    Open("Work");
    Open("PROFILER: BIAS");
    Open("PROFILER: NOTHINGNESS");
    // Four nodes are open at this point, and the two innermost belong to records that calibration
    // erases.
    profiler.SetBiasApproximationFrom(1);
    EXPECT_EQ(profiler.FindProfile(100)->OpenCount(), 2u); // the root and "Work"
    // This must end "Work", now the innermost open node.
    Close(3);
    host.now += 5;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(RowNames(host.reports[0]), (std::vector<std::string>{"PROFILER: ALL", "Work"}));
}

// ---- Reports -------------------------------------------------------------------

TEST_F(Profiler, AReportHasItsHeaderAndOneLinePerRow)
{
    // The root runs for 10 ticks first, A from 10 to 40 and the root on to 100: 30 of 100 ticks
    // give A its 30%. The root has no ancestor and so no share.
    Open("A", 10);
    Close(30);
    host.now = 100;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], "\n"
                               "***************************\n"
                               "*** @@ProfilingDate=2011/1/26\n"
                               "*** @@ProfilingStartTime=21:15:0\n"
                               "*** @@ProfilingEndTime=21:15:0\n"
                               "*** @@ProfilingRange=[origin(0;0),duration(0;100)]\n"
                               "***************************\n"
                               "*** @@CounterFrequency=(0;1000)\n"
                               "*** @@ThreadId=100\n"
                               "*** @@FinestMeasurement=0s=(0;0)\n"
                               "*** @@OutsideBias=0s\n"
                               "*** @@InsideBias=0s\n"
                               "*** @@TotalNumberOfBlocks=2\n"
                               "*** @@TotalProfilerOverhead=0%=0s\n"
                               "***************************\n"
                               "*** @@MergedResults=\n"
                               "          1: @@Name=PROFILER: ALL @@Count=1 @@Duration=0.1s @@PERCENT=\n"
                               "          2:  @@Name=A @@Count=1 @@Duration=0.03s @@PERCENT=30% \n");
    EXPECT_TRUE(host.csv.empty());
    // The profile starts again with a new root that counts on from the old blocks.
    EXPECT_EQ(Records(profiler).size(), 1u);
    EXPECT_EQ(profiler.FindProfile(100)->BlockCount(), 3u);
}

TEST_F(Profiler, RowsComeInTreeOrder)
{
    // First opened in the order A, B, C, D. D belongs to A, opened a second time without a new
    // record, so its row moves up to directly behind A and ahead of B.
    Open("A"), Open("B"), Close(), Close();
    Open("C"), Close();
    Open("A"), Open("D"), Close(), Close();
    host.now += 10;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(RowNames(host.reports[0]), (std::vector<std::string>{"PROFILER: ALL", "A", "D", "B", "C"}));
}

TEST_F(Profiler, ADeepRowCarriesAShareOfEachAncestor)
{
    // A runs from 0 to 50 and B from 10 to 30, with the root ending at 100. The shares start with
    // the nearest ancestor: 20 / 50 = 40%, then 20 / 100 = 20%.
    Open("A", 0);
    Open("B", 10);
    Close(20);
    Close(20);
    host.now += 50;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    // B: 20 of A's 50 and of the root's 100.
    EXPECT_NE(LineWith(host.reports[0], "@@Name=B @@Count=1 @@Duration=0.02s @@PERCENT=40% 20% "), "");
}

TEST_F(Profiler, ABiasCorrectsTheRowsAndMarksShortOnes)
{
    // Outside bias 2 ticks, inside 1: threshold 2 × 3 ticks = 6 ms.
    profiler.SetBiases(2, 1);
    // Short runs from 0 to 6, Long from 0 to 46 and the root from 0 to 100, before any correction.
    Open("Long", 0);
    Open("Short", 0);
    Close(6); // 6 − 1 = 5 ticks: below the threshold
    Close(40);
    host.now += 54;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    const std::string& report = host.reports[0];
    // The first 11 characters hold the mark and the right-aligned row number; an X in the first
    // column marks a row below the threshold.
    EXPECT_EQ(LineWith(report, "@@Name=Short").substr(0, 11), "X         3");
    EXPECT_EQ(LineWith(report, "@@Name=Long").substr(0, 11), "          2");
    // Long: 46 − 2 × 1 (Short inside it) − 2 × 1 = 41... as the rules give:
    // one deeper row, so 46 − 1 × 2 − 2 × 1 = 42 ticks.
    EXPECT_NE(LineWith(report, "@@Name=Long @@Count=1 @@Duration=0.042s"), "");
    // Root: two deeper rows, 100 − 2 × 2 − 3 × 1 = 93.
    EXPECT_NE(LineWith(report, "duration(0;93)"), "");
    EXPECT_NE(LineWith(report, "@@OutsideBias=0.002s"), "");
    EXPECT_NE(LineWith(report, "@@InsideBias=0.001s"), "");
    // Overhead: 0.002 × 2 + 0.001 × 3 = 0.007 s of 0.093 + 0.007.
    EXPECT_NE(LineWith(report, "@@TotalProfilerOverhead=7%=0.007s"), "");
}

TEST_F(Profiler, LookupsAreChargedToTheEnclosingNodesOnly)
{
    host.step = 1;
    Open("A");
    Close();
    // Stopping the clock keeps the dump's own reads out of the figures.
    host.step = 0;
    host.now += 10;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    // Root: opened at 0; A read 0 and 1 around its lookup, started at 2 and
    // closed at 3; the root closed at 14: 14 ticks less A's lookup of 1.
    EXPECT_NE(LineWith(host.reports[0], "duration(0;13)"), "");
    // A keeps its full tick: its lookup was over before its start was read.
    EXPECT_NE(LineWith(host.reports[0], "@@Name=A @@Count=1 @@Duration=0.001s"), "");
}

TEST_F(Profiler, AnAncestorWithoutTimeGivesNoShare)
{
    // No time passes at all, so A and the root last 0 ticks. A share of them can't be divided out
    // and is written as 0.00%.
    Open("A"), Open("B"), Close(), Close();
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_NE(LineWith(host.reports[0], "@@Name=B @@Count=1 @@Duration=0s @@PERCENT=0.00% 0.00% "), "");
}

TEST_F(Profiler, AForcedDumpCountsTheNodesLeftOpen)
{
    Open("A"), Open("B");
    host.now += 10;
    profiler.DumpResults(1, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    // Three nodes are open, but the root isn't counted among those the user left open.
    EXPECT_NE(LineWith(host.reports[0], "*** 2 NODES WERE NOT CLOSED BY THE USER (SOME RESULTS MAY BE INACCURATE)"),
              "");
    EXPECT_EQ(profiler.ProfileCount(), 0u);
}

TEST_F(Profiler, AThreadWithOnlyItsRootWritesNothing)
{
    // The CSV switch is on, so the empty list shows that a lone root suppresses those rows as well
    // as the report, forced or not.
    host.switches["QUILL_PROFILING_EXCEL_FILE_ENABLED"] = "YES";
    profiler.DumpResults(0, 0);
    profiler.DumpResults(1, 0);
    EXPECT_TRUE(host.reports.empty());
    EXPECT_TRUE(host.csv.empty());
}

TEST_F(Profiler, CsvRowsCarryATrailingCommaAndQuoteTheirSeparators)
{
    host.switches["QUILL_PROFILING_EXCEL_FILE_ENABLED"] = "Yes";
    Open("A", 0), Close(20);
    // The text isn't copied, so the record points at the caller's characters until the dump; a
    // literal lasts long enough.
    profiler.CreateNewNodeEx(nullptr, L"Reel, \"1\"\nTake 2", 0);
    Close(4);
    profiler.CreateNewNodeEx(nullptr, nullptr, 0);
    Close(2);
    host.now += 14;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.csv.size(), 1u);
    EXPECT_EQ(host.csv[0].first, "result20110126_21h15.csv");
    // The text with a comma, quotes and a newline is put in quotes with its inner quotes doubled.
    // The node without name or text leaves out the name field altogether. The root's 40 is 20 + 4
    // + 2 + 14.
    EXPECT_EQ(host.csv[0].second, "1,PROFILER: ALL,40,\n"
                                  "2,A,20,\n"
                                  "3,\"Reel, \"\"1\"\"\nTake 2\",4,\n"
                                  "4,2,\n");
}

TEST_F(Profiler, LongDisplayTextsAreCutAtACharacterBoundary)
{
    // The profile keeps a pointer into this string, so it has to live until the dump below has
    // read it.
    std::wstring text(1200, L'\u00E9'); // two bytes each
    profiler.CreateNewNodeEx(nullptr, text.c_str(), 0);
    Close(1);
    host.now += 1;
    profiler.DumpResults(0, 0);
    ASSERT_EQ(host.reports.size(), 1u);
    const std::string line = LineWith(host.reports[0], "@@Name=\xC3\xA9");
    const auto begin = line.find("@@Name=") + 7;
    const auto end = line.find(" @@Count=");
    // 1022 bytes are 511 whole characters of two bytes; an odd length would end in half a
    // character.
    EXPECT_EQ(end - begin, 1022u);
}

// ---- The exports' rules --------------------------------------------------------

TEST_F(Profiler, RenderingOpensARenderingNodePerThreadUntilTheNextSwitch)
{
    auto names = [&](std::uint32_t thread) {
        std::vector<std::string> out;
        for (const Row& r : Records(profiler, thread))
            out.push_back(r.name);
        return out;
    };
    auto renderings = [&](std::uint32_t thread) {
        const auto all = names(thread);
        return std::count(all.begin(), all.end(), std::string("RENDERING"));
    };

    // Switching on opens nothing by itself: the rendering node appears with a thread's next open,
    // here just before A and B.
    profiler.SetRenderingState(1);
    Open("A");
    host.thread = 200;
    Open("B");
    EXPECT_EQ(names(200), (std::vector<std::string>{"PROFILER: ALL", "RENDERING", "B"}));
    EXPECT_EQ(profiler.FindProfile(100)->OpenCount(), 3u);

    // Switching ends every thread's innermost node once: A and B.
    profiler.SetRenderingState(0);
    EXPECT_EQ(profiler.FindProfile(100)->OpenCount(), 2u);
    EXPECT_EQ(profiler.FindProfile(200)->OpenCount(), 2u);
    profiler.SetRenderingState(1);
    // No thread has opened a node since the last switch, so this one closes nothing.
    EXPECT_EQ(profiler.FindProfile(100)->OpenCount(), 2u);

    // A second 1 closes the innermost node of a thread that rendered since
    // the first, and leaves a thread that opened nothing alone.
    host.thread = 100;
    Open("C");
    EXPECT_EQ(renderings(100), 2);
    // The rendering node left from A is still open, so a second one opens inside it: root, two
    // rendering nodes and C.
    EXPECT_EQ(profiler.FindProfile(100)->OpenCount(), 4u);
    profiler.SetRenderingState(1);
    EXPECT_EQ(profiler.FindProfile(100)->OpenCount(), 3u);
    EXPECT_EQ(profiler.FindProfile(200)->OpenCount(), 2u);
    Open("D");
    // The third rendering node is one level deeper again and so has a record of its own.
    EXPECT_EQ(renderings(100), 3);
    EXPECT_EQ(names(100).back(), "D");

    // 256 switches it off: no new rendering node.
    profiler.SetRenderingState(256);
    Open("E");
    EXPECT_EQ(renderings(100), 3);
    EXPECT_EQ(names(100).back(), "E");
}

TEST_F(Profiler, DumpsSkipBusyThreadsUnlessForced)
{
    Open("Busy");
    host.thread = 200;
    Open("Done"), Close(5);
    host.thread = 100;
    // A thread is busy while anything besides its root is open: thread 100 still has "Busy",
    // thread 200 only its root.
    profiler.DumpResults(0, 0);
    // Only thread 200, whose nodes are all closed, was written and reset.
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_NE(LineWith(host.reports[0], "@@ThreadId=200"), "");
    // Just the new root is left after the reset, while the skipped thread keeps its root and
    // "Busy".
    EXPECT_EQ(Records(profiler, 200).size(), 1u);
    EXPECT_EQ(Records(profiler, 100).size(), 2u);

    // The current thread only: nothing from a thread without a profile.
    host.thread = 999;
    profiler.DumpResults(0, 1);
    EXPECT_EQ(host.reports.size(), 1u);

    // Forced on the current thread: its report first, then every other, and all released.
    host.thread = 200;
    Open("Again"), Close(1);
    host.thread = 100;
    // Force overrides the limit to the current thread, so two reports join the first one.
    profiler.DumpResults(1, 1);
    ASSERT_EQ(host.reports.size(), 3u);
    EXPECT_NE(LineWith(host.reports[1], "@@ThreadId=100"), "");
    EXPECT_NE(LineWith(host.reports[2], "@@ThreadId=200"), "");
    EXPECT_EQ(profiler.ProfileCount(), 0u);
}

TEST_F(Profiler, TheBiasIsForgottenWithTheProfiles)
{
    host.step = 1;
    Calibrate(20);
    EXPECT_TRUE(profiler.IsBiasKnown());
    profiler.DumpResults(1, 0);
    EXPECT_FALSE(profiler.IsBiasKnown());
    Open("New");
    // The values were kept through the dump; they count as known again once any profile exists,
    // without a new calibration.
    EXPECT_TRUE(profiler.IsBiasKnown());
}

TEST(ProfilerSwitches, YesInAnyCaseAndNothingLong)
{
    EXPECT_TRUE(pombrey::IsSwitchValueOn("YES"));
    EXPECT_TRUE(pombrey::IsSwitchValueOn("yEs"));
    EXPECT_FALSE(pombrey::IsSwitchValueOn("YES "));
    EXPECT_FALSE(pombrey::IsSwitchValueOn("1"));
    EXPECT_FALSE(pombrey::IsSwitchValueOn(nullptr));
    // The string is 80 characters long, but read as a C string it ends at the first null, after
    // "YES".
    const std::string padded = "YES" + std::string(77, '\0');
    EXPECT_TRUE(pombrey::IsSwitchValueOn(padded.c_str()));
    EXPECT_FALSE(pombrey::IsSwitchValueOn(std::string(80, 'Y').c_str()));
}

TEST(ProfilerTicks, TheWholeFrequencyConvertsTicks)
{
    FakeHost host;
    // Dividing by the low 32 bits alone would divide by zero. With the whole value, twice the
    // frequency gives 2 s, and a negative tick count keeps its sign.
    host.frequency = 0x100000000ull; // its low half is 0
    CProfiler profiler(host);
    EXPECT_DOUBLE_EQ(profiler.TicksToSeconds(0x200000000ll), 2.0);
    EXPECT_DOUBLE_EQ(profiler.TicksToSeconds(-0x100000000ll), -1.0);
}

} // namespace
