// The event-log manager over the platform's event store: event types, the
// per-thread context trail, message texts, help, clearing, and the watch that
// tells viewers of new records.
#include "content_test_support.h"

#include "logs/event_log_manager.h"

#include <corbel/event_log_manager.h>
#include <corbel/file_operations.h>
#include <corbel/notifier.h>
#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>
#include <corbel/xthread_notifier.h>
#include <pendra/busy.h>

#include <platform/event_log.h>
#include <platform/text.h>
#include <platform/variant.h>
#include <platform/window_messages.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

using platform::ComPtr;

namespace {

// Runs the event-log manager against a store in the test's own folder, then reads the records back
// through the platform layer and compares their fields. The fixture points the store there and
// registers a message file before Open fetches the manager and opens the source. In the watch
// tests a new record makes the manager send an update notification, which reaches the counting
// sinks only while PumpUntil delivers messages. The store path, the minimum pause, the running
// mode and the generic objects are process-wide, so whatever a test changes must be put back for
// the next one.
constexpr const wchar_t* kLog = L"Vorn Event Log";
constexpr const wchar_t* kSource = L"Tovaline Tests";
// The path repeats the log name held in kLog, so the two have to change together.
const std::wstring kSourceKey =
    std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Vorn Event Log\\") + kSource;

// Counts every notification whatever its property or value, so a test that tells two properties
// apart needs one sink for each. It lives on the test's stack and has to be unregistered before it
// goes out of scope.
class EventCountingSink final : public dovrik_test::StackUnknown<IKqNotifySink, IID_IKqNotifySink> {
public:
    STDMETHODIMP Notify(const wchar_t*, ULONG, const VARIANT*) override
    {
        ++count;
        return S_OK;
    }
    std::atomic<int> count{0};
};

std::vector<platform::EventLogRecord> Records()
{
    std::vector<platform::EventLogRecord> records;
    // Reading must also succeed for a log without records: some tests expect an empty list, not a
    // failure.
    EXPECT_TRUE(platform::ReadEventLogRecords(kLog, records));
    return records;
}

// Decodes a record's binary data as UTF-16 with the low byte first, so the bytes 61 00 00 00 give
// "a". The terminating zero is required and then removed. Writing the bound as i + 1 < size keeps
// empty data from wrapping around and ignores an odd last byte.
std::wstring DataText(const platform::EventLogRecord& record)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < record.data.size(); i += 2)
        units.push_back(static_cast<char16_t>(record.data[i] | (record.data[i + 1] << 8)));
    EXPECT_TRUE(!units.empty() && units.back() == 0);
    if (!units.empty())
        units.pop_back();
    return platform::FromUtf16(units);
}

// Waits for a condition while delivering the notifier's posts; false after 10 s.
template <class Condition> bool PumpUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before anything is pumped, so one that already holds returns at once
    // and leaves queued posts undelivered.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::PumpMessages();
        std::this_thread::yield();
    }
    return true;
}

class EventLog : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // Has to be set before Open, so that the records go to the test's folder.
        platform::SetEventLogPath(platform::FromUtf8((m_folder / "events.db").string()));
        // The message file is named through an environment variable, as installations do.
        setenv("DOVRIK_TEST_MESSAGES", m_folder.c_str(), 1);
        // The doubled backslash puts a literal \n into the file, which the manager later turns
        // into CR LF; %% stands for one percent sign.
        std::ofstream(m_folder / "messages.txt") << "# texts of the test source\n"
                                                    "0xC00A0004 = Reply to %1 was not %2:\\n%3\n"
                                                    "1 = 100%% done\n";
        dovrik_test::SetString(HKEY_LOCAL_MACHINE, kSourceKey, L"EventMessageFile",
                               L"%DOVRIK_TEST_MESSAGES%/messages.txt");
    }
    void TearDown() override
    {
        KQBusyTerminate(); // lets go of the notifier it keeps
        // The test's reference goes first, then the generic objects are terminated, and only then
        // does the store path change under them.
        m_manager.reset();
        KQTermGenericObjects();
        dovrik::SetEventLogMinimumPause(5000);
        platform::SetEventLogPath(L"");
        ContentModuleTest::TearDown();
    }
    // The host's cross-thread notifier, owned by the test thread.
    void InstallCrossThreadNotifier()
    {
        // The watch tests call this before Open, because the watch is running once Open returns
        // and its first refresh goes out through the notifier.
        ComPtr<IKQXThreadNotifier> notifier;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier, notifier.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, notifier.get()), S_OK);
    }
    void Open()
    {
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQEventLogMgr, IID_IKQEventLogMgr, m_manager.put_void()), S_OK);
        BSTR name = SysAllocString(kSource);
        ASSERT_EQ(m_manager->OpenSource(name), S_OK);
        // One manager serves one source: a second OpenSource is refused even with the same name.
        EXPECT_EQ(m_manager->OpenSource(name), E_UNEXPECTED);
        SysFreeString(name);
    }
    // Reaches the implementation class for the state the interface does not offer, such as
    // IsWatching. The pointer owns nothing and is valid only as long as m_manager holds the
    // object. It is null if the object is of another class, so callers check it first.
    dovrik::CKQEventLogMgr* Object()
    {
        ComPtr<IUnknown> unknown;
        m_manager->QueryInterface(IID_IUnknown, unknown.put_void());
        return dynamic_cast<dovrik::CKQEventLogMgr*>(static_cast<CKQCOMObject*>(unknown.get()));
    }
    ComPtr<IKQEventLogMgr> m_manager;
};

TEST_F(EventLog, NothingIsWrittenBeforeASourceIsOpen)
{
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQEventLogMgr, IID_IKQEventLogMgr, m_manager.put_void()), S_OK);
    const wchar_t* strings[] = {L"x"};
    EXPECT_EQ(m_manager->ReportEvent(19, 0x40020001, strings, 1, FALSE, nullptr), E_INVALIDARG);
    // The null array with a count of 1 is reported ahead of the missing source, hence the
    // different code.
    EXPECT_EQ(m_manager->ReportEvent(19, 0x40020001, nullptr, 1, FALSE, nullptr), E_POINTER);
    EXPECT_EQ(m_manager->OpenSource(nullptr), E_POINTER);
    EXPECT_TRUE(Records().empty());
}

TEST_F(EventLog, TypesComeFromTheSeverityBits)
{
    Open();
    const wchar_t* strings[] = {L"RCPT TO: <a@b>", L"250", L"550 no such user"};
    // The top two bits of the event id choose the type: 0xC... (11) is an error, 0x8... (10) a
    // warning, 0x4... (01) information and 0x0... (00) success.
    ASSERT_EQ(m_manager->ReportEvent(19, 0xC00A0004, strings, 3, FALSE, nullptr), S_OK);
    ASSERT_EQ(m_manager->ReportEvent(6, 0x40020001, strings, 1, FALSE, nullptr), S_OK);
    ASSERT_EQ(m_manager->ReportEvent(6, 0x80020001, nullptr, 0, FALSE, nullptr), S_OK);
    ASSERT_EQ(m_manager->ReportEvent(6, 0x00020001, nullptr, 0, FALSE, nullptr), S_OK);
    // The types 8 and 16, the audit types of the Windows event log, are stored as information.
    ASSERT_EQ(m_manager->ReportEventTyped(6, 7, 8, nullptr, 0, FALSE, nullptr), S_OK);
    ASSERT_EQ(m_manager->ReportEventTyped(6, 7, 16, nullptr, 0, FALSE, nullptr), S_OK);
    // A single dot names the local machine and is accepted. The other computer name below is
    // refused and writes nothing, so eight calls leave seven records.
    ASSERT_EQ(m_manager->ReportEventTyped(6, 7, EVENTLOG_WARNING_TYPE, nullptr, 0, FALSE, L"."), S_OK);
    EXPECT_EQ(m_manager->ReportEventTyped(6, 7, 1, nullptr, 0, FALSE, L"\\\\elsewhere"), E_INVALIDARG);

    const auto records = Records();
    ASSERT_EQ(records.size(), 7u);
    const WORD types[] = {EVENTLOG_ERROR_TYPE,       EVENTLOG_INFORMATION_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_SUCCESS,
                          EVENTLOG_INFORMATION_TYPE, EVENTLOG_INFORMATION_TYPE, EVENTLOG_WARNING_TYPE};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].type, types[i]) << i;
        EXPECT_EQ(records[i].source, kSource);
        EXPECT_FALSE(records[i].computer.empty());
    }
    EXPECT_EQ(records[0].category, 19);
    EXPECT_EQ(records[0].eventId, 0xC00A0004u);
    EXPECT_EQ(records[0].strings, std::vector<std::wstring>(strings, strings + 3));
    EXPECT_TRUE(records[0].data.empty());
}

TEST_F(EventLog, ContextTrailsArePerThread)
{
    Open();
    BSTR a = SysAllocString(L"a");
    BSTR b = SysAllocString(L"b");
    ASSERT_EQ(m_manager->PushContext(a), S_OK);
    ASSERT_EQ(m_manager->PushContext(b), S_OK);
    ASSERT_EQ(m_manager->ReportEvent(1, 0x40020001, nullptr, 0, FALSE, nullptr), S_OK);
    // Another thread has its own (empty) trail.
    std::thread([this] { m_manager->ReportEvent(1, 0x40020002, nullptr, 0, FALSE, nullptr); }).join();
    // TRUE leaves the trail out of this record, although both contexts are still pushed.
    ASSERT_EQ(m_manager->ReportEvent(1, 0x40020003, nullptr, 0, TRUE, nullptr), S_OK);
    EXPECT_EQ(m_manager->PopContext(), S_OK);
    EXPECT_EQ(m_manager->PopContext(), S_OK);
    EXPECT_EQ(m_manager->PopContext(), E_FAIL);
    // With the trail empty again the record carries no data at all, not an empty CONTEXT element.
    ASSERT_EQ(m_manager->ReportEvent(1, 0x40020004, nullptr, 0, FALSE, nullptr), S_OK);
    SysFreeString(a);
    SysFreeString(b);

    const auto records = Records();
    ASSERT_EQ(records.size(), 4u);
    const std::wstring trail = DataText(records[0]);
    // "<CONTEXT>[YYYY-MM-DD HH:MM:SS] a::[YYYY-MM-DD HH:MM:SS] b</CONTEXT>"
    ASSERT_EQ(trail.size(), 9 + 23 + 2 + 23 + 10) << platform::ToUtf8(trail);
    EXPECT_EQ(trail.substr(0, 10), L"<CONTEXT>[");
    // The opening tag takes indexes 0 to 8, the bracket is at 9 and the 19-character time runs
    // from 10 to 28, so the closing bracket is at 29. The whole trail is 9 + 23 + 2 + 23 + 10 = 67
    // characters.
    EXPECT_EQ(trail.substr(29, 8), L"] a::[20");
    EXPECT_EQ(trail.substr(trail.size() - 13), L"] b</CONTEXT>");
    // Two bytes per character plus the two-byte terminator: 67 characters make 136 bytes.
    EXPECT_EQ(records[0].data.size(), 2 * trail.size() + 2);
    EXPECT_TRUE(records[1].data.empty());
    EXPECT_TRUE(records[2].data.empty());
    EXPECT_TRUE(records[3].data.empty());
}

TEST_F(EventLog, MessageTextsAndHelp)
{
    Open();
    wchar_t text[64];
    const wchar_t* inserts[] = {L"RCPT", L"250", L"550 no"};
    // Inserts travel as pointer-sized integers that hold string addresses, so the strings must
    // outlive the call.
    DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>(inserts[0]), reinterpret_cast<DWORD_PTR>(inserts[1]),
                          reinterpret_cast<DWORD_PTR>(inserts[2])};
    ASSERT_EQ(m_manager->FormatEventMessage(0xC00A0004, values, 3, text, 64), S_OK);
    EXPECT_STREQ(text, L"Reply to RCPT was not 250:\r\n550 no");
    // Without values the placeholders stay as they are, but the line break is still converted.
    ASSERT_EQ(m_manager->FormatEventMessage(0xC00A0004, nullptr, 0, text, 64), S_OK);
    EXPECT_STREQ(text, L"Reply to %1 was not %2:\r\n%3");
    // A short buffer truncates and still succeeds: five characters hold "100%" and the terminator.
    ASSERT_EQ(m_manager->FormatEventMessage(1, nullptr, 0, text, 5), S_OK);
    EXPECT_STREQ(text, L"100%");
    // The text refers to %3, so two values make the call fail instead of yielding a partly filled
    // text.
    EXPECT_EQ(m_manager->FormatEventMessage(0xC00A0004, values, 2, text, 64), E_FAIL);
    EXPECT_EQ(m_manager->FormatEventMessage(2, nullptr, 0, text, 64), E_FAIL);
    EXPECT_EQ(m_manager->FormatEventMessage(1, nullptr, 0, text, 0), E_INVALIDARG);
    EXPECT_EQ(m_manager->FormatEventMessage(1, nullptr, 1, text, 64), E_INVALIDARG);

    long context = 0;
    wchar_t help[MAX_PATH];
    // S_FALSE is a success code here: both the context number and the help path are filled in.
    EXPECT_EQ(m_manager->GetHelpInfo(0xC00A0004, &context, help, MAX_PATH), S_FALSE);
    EXPECT_EQ(context, 1066);
    EXPECT_NE(std::wstring(help).find(L"kq.chm"), std::wstring::npos);
    // Unlike a message text, a help path that does not fit is an error and is not cut short.
    EXPECT_EQ(m_manager->GetHelpInfo(1, &context, help, 3), E_FAIL);
    EXPECT_EQ(m_manager->GetHelpInfo(1, nullptr, help, MAX_PATH), E_POINTER);
}

TEST_F(EventLog, MalformedMessageFilesAreRefused)
{
    std::map<DWORD, std::wstring> messages;
    EXPECT_FALSE(dovrik::ParseEventMessages("no equals sign\n", messages));
    // The id needs 33 bits and must be refused, not wrapped to 32.
    EXPECT_FALSE(dovrik::ParseEventMessages("0x1FFFFFFFF = too big\n", messages));
    EXPECT_FALSE(dovrik::ParseEventMessages("12abc = junk id\n", messages));
    // Blank lines, comments, leading spaces and CR LF endings are all accepted, and the carriage
    // return does not become part of the text.
    EXPECT_TRUE(dovrik::ParseEventMessages("\n# only a comment\r\n  7 = seven\r\n", messages));
    EXPECT_EQ(messages[7], L"seven");
    std::wstring out;
    // An insert without a value and a lone percent sign at the end are both kept literally.
    EXPECT_TRUE(dovrik::FormatEventText(L"%1%", nullptr, 0, out));
    EXPECT_EQ(out, L"%1%");
}

TEST_F(EventLog, ClearWithoutAUserInterfaceAsksNobody)
{
    Open();
    ASSERT_EQ(m_manager->ReportEvent(1, 0x40020001, nullptr, 0, FALSE, nullptr), S_OK);
    ASSERT_EQ(Records().size(), 1u);
    const KQRunningMode mode = KQGetRunningMode();
    KQSetRunningMode(KQRUNMODE_SERVER);
    EXPECT_EQ(m_manager->ClearLog(0), S_OK);
    KQSetRunningMode(mode);
    // Clearing leaves no record of its own behind.
    EXPECT_TRUE(Records().empty());
}

TEST_F(EventLog, TheServerLogStillReportsThroughTheManager)
{
    Open();
    wchar_t system[MAX_PATH];
    ASSERT_EQ(KQIOGetSystemRoot(system, MAX_PATH), S_OK);
    ASSERT_TRUE(SUCCEEDED(KQCreateDirectories(system, FALSE)));
    KQSetRunningMode(KQRUNMODE_SERVER);
    const HRESULT logged = KQServerLogMessage(L"Transcode of clip 3 failed", FALSE);
    // The mode is put back before the result is asserted, because a failed ASSERT leaves the test
    // at once and would keep server mode on for later tests.
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    ASSERT_EQ(logged, S_OK);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, 6);
    // The top bits 01 of this id are what make the record an information event.
    EXPECT_EQ(records[0].eventId, 0x40020001u);
    EXPECT_EQ(records[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(records[0].strings, std::vector<std::wstring>{L"Transcode of clip 3 failed"});
}

TEST_F(EventLog, NewRecordsRefreshViewersOncePerPauseAndNotWhileBusy)
{
    dovrik::SetEventLogMinimumPause(1);
    CKQNotifierHelper notifier;
    EventCountingSink updates;
    ASSERT_EQ(notifier.Register(&updates, nullptr, 1, L"LocalEventLogUpdate"), S_OK);
    InstallCrossThreadNotifier();
    Open();
    auto* manager = Object();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->IsWatching());
    // Starting the watch refreshes once.
    ASSERT_TRUE(PumpUntil([&] { return updates.count == 1; }));
    // The manager takes its settings from property notifications. The value types differ: LONG for
    // the interval and the busy state, SHORT for the enabled flag.
    notifier.PropertyChanged(L"LocalEventLogUpdateInterval", LONG{0});

    // A record while busy waits for the end of the busy state.
    notifier.PropertyChanged(L"Busy State Change", LONG{1});
    ASSERT_EQ(m_manager->ReportEvent(1, 0x40020001, nullptr, 0, FALSE, nullptr), S_OK);
    // Waits until the manager has noticed the record; checking the count sooner would prove
    // nothing about it being held back.
    ASSERT_TRUE(PumpUntil([&] { return manager->IsUpdatePending(); }));
    EXPECT_EQ(updates.count, 1);
    notifier.PropertyChanged(L"Busy State Change", LONG{0});
    ASSERT_TRUE(PumpUntil([&] { return updates.count == 2; }));
    EXPECT_FALSE(manager->IsUpdatePending());

    // Not busy: a record reaches viewers through the notifier's queue.
    ASSERT_EQ(m_manager->ReportEvent(1, 0x40020001, nullptr, 0, FALSE, nullptr), S_OK);
    // Only a lower bound, so more than one refresh for the record is accepted.
    ASSERT_TRUE(PumpUntil([&] { return updates.count >= 3; }));

    // Disabling ends the watch thread before the notification returns.
    notifier.PropertyChanged(L"LocalEventLogUpdateEnabled", SHORT{0});
    // Checked without pumping, since the watch has to be stopped by the time PropertyChanged
    // returns.
    EXPECT_FALSE(manager->IsWatching());
    notifier.PropertyChanged(L"LocalEventLogUpdateEnabled", SHORT{1});
    EXPECT_TRUE(manager->IsWatching());
    notifier.Unregister(&updates, 1, L"LocalEventLogUpdate");
}

TEST_F(EventLog, TheWatchStartsHeldBackWhileTheApplicationIsBusy)
{
    dovrik::SetEventLogMinimumPause(1);
    CKQNotifierHelper notifier;
    EventCountingSink updates;
    EventCountingSink busyChanges;
    ASSERT_EQ(notifier.Register(&updates, nullptr, 1, L"LocalEventLogUpdate"), S_OK);
    ASSERT_EQ(notifier.Register(&busyChanges, nullptr, 1, L"Busy State Change"), S_OK);
    InstallCrossThreadNotifier();

    // A refused start leaves the application idle: the watch refreshes at once.
    EXPECT_EQ(KQBusyStartOnCondIfNotStarted(3, 0, 0x7FFFFFFF), E_FAIL);
    EXPECT_EQ(KQBusyWith(), 0u);
    Open();
    auto* manager = Object();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return updates.count == 1; }));
    EXPECT_FALSE(manager->IsUpdatePending());

    // Busy when the watch starts again: the refresh waits for the busy state to end.
    notifier.PropertyChanged(L"LocalEventLogUpdateEnabled", SHORT{0});
    ASSERT_EQ(KQBusyStartOnCondIfNotStarted(2, 0, 0x7FFFFFFF), S_OK);
    // The busy announcement must have been delivered before the watch is enabled again, so that
    // the restart happens in a settled busy state.
    ASSERT_TRUE(PumpUntil([&] { return busyChanges.count == 1; }));
    notifier.PropertyChanged(L"LocalEventLogUpdateEnabled", SHORT{1});
    ASSERT_TRUE(manager->IsWatching());
    // The refresh due at the start is already pending here, with no messages pumped since the
    // restart.
    EXPECT_TRUE(manager->IsUpdatePending());
    EXPECT_EQ(updates.count, 1);

    // Its end is announced through the cross-thread notifier and lets the refresh go.
    ASSERT_EQ(KQBusyEnd(2), S_OK);
    EXPECT_EQ(KQBusyWith(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return updates.count == 2; }));
    // One change for the start and one for the end; the refused start at the top announced
    // nothing.
    EXPECT_EQ(busyChanges.count, 2);
    EXPECT_FALSE(manager->IsUpdatePending());
    notifier.Unregister(&busyChanges, 1, L"Busy State Change");
    notifier.Unregister(&updates, 1, L"LocalEventLogUpdate");
}

} // namespace
