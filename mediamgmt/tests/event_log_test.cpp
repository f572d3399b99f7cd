/*
 * Checks that the logging functions pass their entries to the event-log manager registered among
 * the process-wide objects, and that exceptions build the right message text. The fixture gives
 * each test a registry folder of its own, starts the process-wide objects afresh and registers a
 * recording manager, whose entries the test then reads. The test without a manager does this
 * set-up itself, because it ends the process-wide objects halfway through and keeps looking at the
 * recorder afterwards.
 */
#include "event_log_double.h"

#include <vusk/event_log.h>
#include <vusk/exception.h>

#include <corbel/event_log_manager.h>
#include <corbel/generic_objects.h>

#include <platform/hresult.h>

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vusk_test::RecordingEventLog;

class EventLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk-events");
        setenv("TOVALINE_REGISTRY", (m_folder / "registry").c_str(), 1);
        // Ending the objects first drops whatever an earlier test registered, so the recorder goes
        // into a fresh set.
        KQTermGenericObjects();
        KQInitGenericObjects();
        m_log = new RecordingEventLog;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogMgr, FALSE, static_cast<IKQGeneric*>(m_log)), S_OK);
    }
    void TearDown() override
    {
        // The process-wide objects go first; the fixture's own reference keeps the recorder alive
        // until the Release below.
        KQTermGenericObjects();
        m_log->Release();
    }
    std::filesystem::path m_folder;
    RecordingEventLog* m_log = nullptr;
};

TEST_F(EventLog, TextEntriesAreFormattedAndCut)
{
    VUSKLogEvent(3, L"Failed while %ls %d", L"adding", 7);
    // Of the 300 characters, 255 are expected to arrive.
    VUSKLogEvent(3, L"%ls", std::wstring(300, L'x').c_str());
    ASSERT_EQ(m_log->events.size(), 2u);
    EXPECT_EQ(m_log->events[0].category, 3);
    // The caller gives no identifier for a text entry; it is expected under this fixed one, with
    // the formatted text as its only string.
    EXPECT_EQ(m_log->events[0].id, 0x40002u);
    EXPECT_EQ(m_log->events[0].strings, std::vector<std::wstring>{L"Failed while adding 7"});
    EXPECT_EQ(m_log->events[1].strings[0].size(), 255u);
}

TEST_F(EventLog, IdentifierEntriesCarryTheirStrings)
{
    // A null pointer ends the list and is not counted, so two strings are recorded here and none
    // for the next call. The cast matters: a plain 0 need not be passed as a full pointer through
    // variable arguments.
    VUSKLogEvent(4, 0xC0001234u, L"one", L"two", static_cast<const wchar_t*>(nullptr));
    VUSKLogEvent(4, 0x80000001u, static_cast<const wchar_t*>(nullptr));
    const wchar_t* strings[] = {L"a", L"b", L"c"};
    // The array form goes by its count and needs no null at the end.
    VUSKLogEventStrings(5, 0x40000009u, 3, strings);
    ASSERT_EQ(m_log->events.size(), 3u);
    EXPECT_EQ(m_log->events[0].id, 0xC0001234u);
    EXPECT_EQ(m_log->events[0].strings, (std::vector<std::wstring>{L"one", L"two"}));
    EXPECT_TRUE(m_log->events[1].strings.empty());
    EXPECT_EQ(m_log->events[2].category, 5);
    EXPECT_EQ(m_log->events[2].strings.size(), 3u);
}

// Entries are handed to the manager that is registered when they are logged:
// once the process-wide objects are gone, a manager registered before sees
// nothing and none is made to take them.
TEST(EventLogWithoutManager, DoesNothing)
{
    const auto folder = tovaline_test::MakeTempFolder("vusk-events");
    setenv("TOVALINE_REGISTRY", (folder / "registry").c_str(), 1);
    KQTermGenericObjects();
    KQInitGenericObjects();
    auto* log = new RecordingEventLog;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogMgr, FALSE, static_cast<IKQGeneric*>(log)), S_OK);
    VUSKLogEvent(1, L"kept %d", 1);
    // Proves that the recorder was in use, so the unchanged count further down can only come from
    // ending the objects.
    ASSERT_EQ(log->events.size(), 1u);

    KQTermGenericObjects();
    VUSKLogEvent(1, L"lost %d", 1);
    VUSKLogEvent(1, 0x40000001u, L"lost", static_cast<const wchar_t*>(nullptr));
    const wchar_t* strings[] = {L"lost"};
    VUSKLogEventStrings(1, 0x40000001u, 1, strings);
    EXPECT_EQ(log->events.size(), 1u);
    IUnknown* manager = nullptr;
    // The query has to fail instead of making a manager on demand, and it must leave the pointer
    // null.
    EXPECT_TRUE(FAILED(KQQueryGenericObject(CLSID_KQEventLogMgr, IID_IUnknown, reinterpret_cast<void**>(&manager))));
    EXPECT_EQ(manager, nullptr);
    log->Release();
}

TEST(Exception, Messages)
{
    // A code the system knows uses the system's text and ignores the one given. An unknown code
    // uses the given text, or the code in hexadecimal if there is none.
    CVUSKException notFound(STG_E_FILENOTFOUND, nullptr, L"ignored");
    EXPECT_EQ(notFound.m_sc, STG_E_FILENOTFOUND);
    EXPECT_STREQ(notFound.Message(), L"The system cannot find the file specified.");
    CVUSKException unknown(static_cast<HRESULT>(0x8004ABCDu), nullptr, nullptr);
    EXPECT_STREQ(unknown.Message(), L"Error code: 0x8004abcd.");
    CVUSKException given(static_cast<HRESULT>(0x8004ABCDu), nullptr, std::wstring(2000, L'm').c_str());
    EXPECT_EQ(std::wcslen(given.Message()), 1023u);
    // Ten characters hold nine of the message and the terminating null. The help value of 77 must
    // come back untouched.
    wchar_t buffer[10];
    UINT help = 77;
    EXPECT_TRUE(notFound.GetErrorMessage(buffer, 10, &help));
    EXPECT_STREQ(buffer, L"The syste");
    EXPECT_EQ(help, 77u);
}

} // namespace
