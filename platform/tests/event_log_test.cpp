// The event store: records read back as written, one log cleared without the
// others, writes by any connection waking a change watch, and failures that
// are reported instead of lost.
#include "platform/event_log.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/text.h"

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sqlite3.h>

namespace {

// Points the event log calls at a store file in a fresh folder before each test body runs, so the
// record counts in a test cover its own writes alone.
class EventStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("platform_event_store");
        m_path = m_folder / "events.db";
        platform::SetEventLogPath(platform::FromUtf8(m_path.string()));
    }
    void TearDown() override
    {
        // The setting is changed first, so that it no longer names a file in the folder being
        // removed.
        platform::SetEventLogPath(L"");
        std::filesystem::remove_all(m_folder);
    }
    // Another writer of the same file, as another process would be.
    void Exec(const char* sql)
    {
        sqlite3* db = nullptr;
        // A connection of its own, apart from the platform calls. A failure here leaves only Exec,
        // and the calling test goes on.
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
};

TEST_F(EventStore, RecordsComeBackAsWrittenAndClearTouchesOneLog)
{
    HANDLE source = RegisterEventSourceW(nullptr, L"Unlisted Source");
    ASSERT_NE(source, nullptr);
    // The empty string in the middle must come back as an entry of its own, neither dropped nor
    // taken as the end of the list.
    const wchar_t* strings[] = {L"first", L"", L"th\u00efrd \u4e2d"};
    // Starts with a zero byte, so the length of 4 must decide how much is stored.
    const BYTE data[] = {0, 1, 2, 0xFF};
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_WARNING_TYPE, 7, 0x80001234, nullptr, 3, 4, strings, data));
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_SUCCESS, 0, 1, nullptr, 0, 0, nullptr, nullptr));
    // One string is announced but no array is given. The call is refused and stores nothing, as
    // the count of 2 below shows.
    EXPECT_FALSE(ReportEventW(source, EVENTLOG_SUCCESS, 0, 1, nullptr, 1, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(DeregisterEventSource(source));

    // A source that is not registered under a log writes to "Application".
    std::vector<platform::EventLogRecord> records;
    ASSERT_TRUE(platform::ReadEventLogRecords(L"Application", records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].source, L"Unlisted Source");
    EXPECT_EQ(records[0].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(records[0].category, 7);
    EXPECT_EQ(records[0].eventId, 0x80001234u);
    EXPECT_EQ(records[0].strings, (std::vector<std::wstring>{L"first", L"", L"th\u00efrd \u4e2d"}));
    EXPECT_EQ(records[0].data, std::vector<BYTE>(data, data + 4));
    EXPECT_GT(records[0].time, 0);
    EXPECT_TRUE(records[1].strings.empty());

    HANDLE other = OpenEventLogW(nullptr, L"Other Log");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(ClearEventLogW(other, nullptr));
    EXPECT_FALSE(ClearEventLogW(other, L"backup.evt"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    ASSERT_TRUE(CloseEventLog(other));
    // The same vector is passed again: 2 records, not 4, show that a read replaces what it held.
    ASSERT_TRUE(platform::ReadEventLogRecords(L"Application", records));
    EXPECT_EQ(records.size(), 2u);
}

TEST_F(EventStore, OnlyThisComputerIsServed)
{
    EXPECT_EQ(RegisterEventSourceW(L"\\\\elsewhere", L"S"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    EXPECT_EQ(OpenEventLogW(L"elsewhere", L"Application"), nullptr);
    HANDLE local = OpenEventLogW(L".", L"Application");
    ASSERT_NE(local, nullptr);
    // The refusal leaves the handle open, so CloseEventLog can still succeed on it.
    EXPECT_FALSE(DeregisterEventSource(local)); // a log handle is not a source
    EXPECT_TRUE(CloseEventLog(local));
    EXPECT_EQ(RegisterEventSourceW(nullptr, L""), nullptr);
}

TEST_F(EventStore, AnyWriterWakesAWatch)
{
    HANDLE log = OpenEventLogW(nullptr, L"Application");
    ASSERT_NE(log, nullptr);
    HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(NotifyChangeEventLog(log, changed));
    EXPECT_FALSE(NotifyChangeEventLog(log, changed)); // one watch per handle
    // Starting the watch must not signal the event by itself; a zero timeout only looks at its
    // state.
    EXPECT_EQ(WaitForSingleObject(changed, 0), WAIT_TIMEOUT);
    Exec("INSERT INTO records (log, source, computer, type, category, event, time) "
         "VALUES ('Application', 'elsewhere', 'pc', 4, 0, 1, 0)");
    // Waits at most ten seconds and returns as soon as the event is signalled.
    EXPECT_EQ(WaitForSingleObject(changed, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseEventLog(log));
    CloseHandle(changed);
}

TEST_F(EventStore, AWriteThatFailsIsReported)
{
    HANDLE source = RegisterEventSourceW(nullptr, L"S");
    ASSERT_NE(source, nullptr);
    // The source was registered while the table existed, so the failure falls on the write itself.
    Exec("DROP TABLE records");
    EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    DeregisterEventSource(source);
}

} // namespace
