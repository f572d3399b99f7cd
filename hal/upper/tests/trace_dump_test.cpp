/*
 * Exercises the trace dump from its small parts up to whole files. The mask stepping, the event
 * table check and the tick formatting are called directly, while the fixture tests fill a ring of
 * entries, pass it to DumpTrace and read the written text back line by line. DumpTrace gets the
 * ring with the total number of events ever recorded, and that total decides which slots are
 * printed and in what order. Each fixture test starts with an emptied folder, so the tests can
 * count the files a dump leaves behind.
 */
#include "trace_dump.h"

#include <platform/text.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace trace_dump_test {

using namespace fennix;

// A file that cannot be opened gives an empty vector, so callers assert the size before they
// index. A newline at the end of the file adds no empty last line.
std::vector<std::string> Lines(const std::wstring& path)
{
    std::ifstream in(platform::ToUtf8(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class TraceDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = tovaline_test::MakeTempFolder("fennix_trace_dump");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The ring gets its full length even for tests that record nothing, since the heading
        // still reads slot 0.
        ring.assign(kTraceEntries, FENNIXTraceEntry{});
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    std::vector<FENNIXTraceEntry> ring;
};

TEST(TraceMask, CyclesThroughTheCategories)
{
    std::wstring name;
    ULONG mask = 0;
    // Seven categories and then the first again: the eighth step proves the wrap after "All".
    const wchar_t* expected[] = {L"Parsing", L"Streams",  L"Playback", L"Display",
                                 L"Capture", L"NodeExec", L"All",      L"Parsing"};
    for (const wchar_t* e : expected) {
        mask = NextTraceMask(mask, &name);
        EXPECT_EQ(name, e);
    }
    EXPECT_EQ(mask, 0x4000u);
    // A mask that is not in the cycle starts over at the first category.
    EXPECT_EQ(NextTraceMask(0x12345, &name), 0x4000u);
}

TEST(TraceMask, TableRowsKeepTheirPlaces)
{
    // A row's place must equal its code without the category bits: 0xFC001 belongs in row 1 and
    // 0x4002 in row 2.
    const FENNIXTraceEventInfo good[] = {{0, "a", L""}, {0xFC001, "b", L""}, {0x4002, "c", L""}};
    EXPECT_EQ(CheckTraceEventTable(good, 3), 0u);
    // 0x4005 belongs in row 5 but stands in row 1.
    const FENNIXTraceEventInfo bad[] = {{0, "a", L""}, {0x4005, "b", L""}};
    EXPECT_EQ(CheckTraceEventTable(bad, 2), 1u);
    EXPECT_STREQ(TraceEventRow(0x80004009)->name, "HwControl::Flush");
    // An unknown code yields an error row rather than null, so the name can be read without a
    // check.
    EXPECT_STREQ(TraceEventRow(0x12345)->name, "Error: Invalid Event!");
}

TEST(TraceMask, TicksAreFormattedBySize)
{
    // At this rate a tick is one microsecond, so 2500250 splits into 2 s, 500 ms and 250 µs.
    // Leading groups that are zero become blanks, which keeps each result 15 characters wide and
    // the columns aligned.
    const int64_t f = 1000000;
    EXPECT_EQ(FormatTraceTicks(2500250, f), "  2 500 250.00 ");
    EXPECT_EQ(FormatTraceTicks(12345, f), "     12 345.00 ");
    EXPECT_EQ(FormatTraceTicks(7, f), "          7.00 ");
}

TEST_F(TraceDump, NoEventsGiveOnlyTheHeadings)
{
    ring[0].time = 1000;
    std::wstring path;
    ASSERT_EQ(DumpTrace(ring.data(), 0, 1000000, folder.wstring(), L"UHALDebugLog", 0, &path), S_OK);
    EXPECT_EQ(std::filesystem::path(path).filename(), "UHALDebugLog0000.txt");
    const auto lines = Lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "First event occurred at time       1 000.00 "); // one millisecond
    EXPECT_EQ(lines[1],
              std::string(21, ' ') + "Total Time" + std::string(6, ' ') + "Delta Time" + std::string(24, ' '));
    // rfind with position 0 tests for a prefix; the escaped bytes are the UTF-8 micro sign.
    EXPECT_EQ(lines[2].rfind("__Raw_CPU_Ticks_ Sec _mS _\xC2\xB5Sec_  Sec _mS _\xC2\xB5Sec_ ___this___ ThreadID ", 0),
              0u);
    EXPECT_NE(lines[2].find(std::string(25, '_') + "Event" + std::string(25, '_')), std::string::npos);
    // Only whole files under their final names.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(DumpTrace(ring.data(), 0, 1000000, L"", L"UHALDebugLog", 1), E_INVALIDARG);
}

// A link put under the dump's partial name is removed, never written through: its
// target keeps its bytes and the dump takes its name as a file of its own.
TEST_F(TraceDump, ALinkUnderThePartialNameIsNotWrittenThrough)
{
    ring[0].time = 1000;
    const std::filesystem::path theirs = folder / "theirs.txt";
    std::ofstream(theirs) << "their own";
    std::filesystem::create_symlink(
        theirs, folder / tovaline_test::PartialName("UHALDebugLog0000.txt"));
    std::wstring path;
    ASSERT_EQ(DumpTrace(ring.data(), 0, 1000000, folder.wstring(), L"UHALDebugLog", 0, &path), S_OK);
    EXPECT_EQ(Lines(theirs.wstring()), std::vector<std::string>{"their own"});
    // symlink_status does not follow links, so a link left under the final name would fail here.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(Lines(path).size(), 3u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST_F(TraceDump, OverflowKeepsTheNewestOldestFirstAndNests)
{
    // 40000 events: the ring holds the last 32768, the oldest at slot 40000 mod 32768.
    const ULONG total = 40000;
    // Events 32768 to 39999 overwrite slots 0 to 7231, leaving event 7232 in slot 7232 as the
    // oldest. The value repeats the event number, so a printed line shows which event it came
    // from.
    for (ULONG n = 0; n < total; ++n) {
        FENNIXTraceEntry& e = ring[n % kTraceEntries];
        e.time = 1000 + n;
        e.thread = 7;
        e.code = 0x4009;
        e.value = n;
    }
    // The last two are a begin and its end on the thread.
    ring[(total - 2) % kTraceEntries].code = kTraceBegin | 0x400A;
    ring[(total - 1) % kTraceEntries].code = kTraceEnd | 0x400A;
    std::wstring path;
    ASSERT_EQ(DumpTrace(ring.data(), total, 1000000, folder.wstring(), L"UHALDebugLog", 1, &path), S_OK);
    EXPECT_EQ(std::filesystem::path(path).filename(), "UHALDebugLog0001.txt");
    const auto lines = Lines(path);
    // The overflow line comes on top of the three heading lines, hence four before the first
    // event.
    ASSERT_EQ(lines.size(), 4u + kTraceEntries);
    EXPECT_EQ(lines[0], "Overflow: 40000 events occurred > 32768 logged");
    EXPECT_NE(lines[1].find(FormatTraceTicks(1000 + total - kTraceEntries, 1000000)), std::string::npos);
    EXPECT_NE(lines[4].find("(client=" + std::to_string(total - kTraceEntries) + ",...)"), std::string::npos);
    // The last event before the pair: 7232 + 32765 = 39997.
    EXPECT_NE(lines[4 + kTraceEntries - 3].find("(client=39997,...)"), std::string::npos);
    const std::string& begin = lines[lines.size() - 2];
    const std::string& end = lines.back();
    const size_t b = begin.find("Begin: HwControl::FlushAll()");
    const size_t e = end.find("End:   HwControl::FlushAll()");
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(e, std::string::npos);
    EXPECT_EQ(b, e); // the end at the begin's indentation
    EXPECT_NE(begin.find("0x0007] "), std::string::npos);
}

} // namespace trace_dump_test
