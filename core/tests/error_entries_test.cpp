/*
 * Drives the KQGEM_ error functions against recording doubles of the error manager, the event log
 * and the cross-thread notifier. Entries collect in a bracket that belongs to the calling thread;
 * closing the outermost bracket turns them into log records and, with a user interface, into one
 * message box for those the dialog mask selects. The fixture installs the doubles in the
 * process-wide table of generic objects and must empty that table before they are destroyed. The
 * tests then read what the doubles kept.
 */
#include "generic_objects_fixture.h"

#include <corbel/desktop.h>
#include <corbel/error_entries.h>
#include <corbel/error_manager.h>
#include <corbel/running_mode.h>
#include <corbel/xthread_notifier.h>

#include <platform/resource.h>
#include <platform/thread.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace error_entries_test {

// A global error manager that keeps per-thread stacks of brackets, as the
// content module's does.
class Brackets final : public tovaline_test::GenericObjectDouble<IKQGlobalErrorManager, IID_IKQGlobalErrorManager> {
public:
    struct Entry {
        ULONG thread, help, severity;
        std::wstring message, solution;
    };
    STDMETHODIMP SetDialogDisplay(ULONG mask) override
    {
        dialogMask = mask;
        return S_OK;
    }
    STDMETHODIMP GetDialogDisplay(ULONG* mask) override
    {
        *mask = dialogMask;
        return S_OK;
    }
    STDMETHODIMP SetStatusbarDisplay(ULONG mask) override
    {
        statusMask = mask;
        return S_OK;
    }
    STDMETHODIMP GetStatusbarDisplay(ULONG* mask) override
    {
        *mask = statusMask;
        return S_OK;
    }
    // Files the entry under the innermost open bracket of the thread and refuses it when there is
    // none. Numbers start at 1, which leaves 0 free for KQGEM_AddNewEntry to report failure.
    STDMETHODIMP AddEntry(ULONG thread, ULONG help, ULONG severity, const wchar_t* text, const wchar_t* solution,
                          ULONG* number) override
    {
        if (!number || !thread || !text)
            return E_INVALIDARG;
        auto& stack = open[thread];
        if (stack.empty())
            return E_FAIL;
        auto& list = entries[stack.back()];
        list.push_back({thread, help, severity, text, solution ? solution : L""});
        *number = ++added;
        return S_OK;
    }
    // Both texts are returned as separate CoTaskMemAlloc copies that belong to the caller, so they
    // outlive the bracket they came from.
    STDMETHODIMP GetEntry(ULONG bracket, ULONG index, ULONG* thread, ULONG* help, ULONG* severity, wchar_t** text,
                          wchar_t** solution) override
    {
        auto it = entries.find(bracket);
        if (it == entries.end() || index >= it->second.size())
            return E_FAIL;
        const Entry& e = it->second[index];
        *thread = e.thread;
        *help = e.help;
        *severity = e.severity;
        *text = Copy(e.message);
        *solution = Copy(e.solution);
        return S_OK;
    }
    STDMETHODIMP GetEntryCount(ULONG bracket, ULONG* count) override
    {
        auto it = entries.find(bracket);
        if (it == entries.end())
            return E_FAIL;
        *count = static_cast<ULONG>(it->second.size());
        return S_OK;
    }
    // Bracket numbers start at 1, because KQGEM_OpenEntryBracket returns 0 for failure.
    STDMETHODIMP OpenBracket(ULONG thread, ULONG* bracket) override
    {
        *bracket = ++opened;
        open[thread].push_back(*bracket);
        // Creates the empty list at once. Without it, GetEntryCount would fail for a bracket that
        // has no entries instead of reporting 0.
        entries[*bracket];
        return S_OK;
    }
    // Finds the bracket in whichever thread's stack holds it and passes its entries to the bracket
    // just outside. With the stack 1, 2, closing 2 appends its entries to those of 1; closing 1
    // then discards them all. Entries must therefore be read before the outermost bracket is
    // closed.
    STDMETHODIMP CloseBracket(ULONG bracket) override
    {
        for (auto& [thread, stack] : open) {
            for (std::size_t i = 0; i < stack.size(); ++i) {
                if (stack[i] != bracket)
                    continue;
                if (i > 0) {
                    auto& outer = entries[stack[i - 1]];
                    outer.insert(outer.end(), entries[bracket].begin(), entries[bracket].end());
                }
                entries.erase(bracket);
                // Erasing shifts the stack under the loop, so the method returns right afterwards
                // and does not go on iterating.
                stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(i));
                return S_OK;
            }
        }
        return E_FAIL;
    }
    // A bracket is nested when it is not at the bottom of its thread's stack. An unknown number
    // leaves the answer FALSE.
    STDMETHODIMP IsNested(ULONG bracket, BOOL* nested) override
    {
        *nested = FALSE;
        for (auto& [thread, stack] : open)
            for (std::size_t i = 0; i < stack.size(); ++i)
                if (stack[i] == bracket)
                    *nested = i > 0;
        return S_OK;
    }

    ULONG dialogMask = 0xFFFFFFFF;
    ULONG statusMask = 0;
    ULONG opened = 0;
    ULONG added = 0;
    // Open brackets by thread id, with the innermost one last.
    std::map<ULONG, std::vector<ULONG>> open;
    // Entries by bracket number. A key exists from opening to closing, even while its list is
    // empty.
    std::map<ULONG, std::vector<Entry>> entries;

private:
    static wchar_t* Copy(const std::wstring& text)
    {
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    }
};

// The event-log service: the records it was handed.
class EventLog final : public tovaline_test::GenericObjectDouble<IKQEventLogService, IID_IKQEventLogService> {
public:
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    // Copies the strings into the record, so the caller's array need not live beyond the call.
    STDMETHODIMP LogRecord(const wchar_t** strings, ULONG count) override
    {
        records.emplace_back(strings, strings + count);
        return S_OK;
    }
    std::vector<std::vector<std::wstring>> records;
};

// The cross-thread notifier: the boxes posted to the main thread. A posted
// box is a record of a heap copy of the text and the box type.
class Notifier final : public tovaline_test::GenericObjectDouble<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    // PostNotification casts its untyped data to this struct, so the fields must keep the order
    // and types of the record that the error code posts.
    struct PostedBox {
        wchar_t* text;
        LONG type;
    };
    // The text has to be copied into boxes before the sink is told to release the data, because
    // box points into that data.
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG, void* data, ULONG) override
    {
        const auto* box = static_cast<const PostedBox*>(data);
        boxes.emplace_back(box->text, box->type);
        sink->ReleaseUserData(data); // delivered elsewhere; the test only reads it
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink*, ULONG) override { return S_OK; }
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink*) override { return S_OK; }
    STDMETHODIMP FlushNotifications() override { return S_OK; }
    std::vector<std::pair<std::wstring, LONG>> boxes;
};

class ErrorEntries : public corbel_test::GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        // The running mode is process-wide and the tests change it, so it is saved here and put
        // back in TearDown.
        m_mode = KQGetRunningMode();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQGlobalErrorManager, FALSE, static_cast<IKQGlobalErrorManager*>(&m_gem)),
                  S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogService, FALSE, static_cast<IKQEventLogService*>(&m_log)), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQXThreadNotifier, FALSE, static_cast<IKQXThreadNotifier*>(&m_notifier)),
                  S_OK);
        // Registers no desktop object for the duration of the test.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQDesktop, FALSE, nullptr), S_OK);
    }
    void TearDown() override
    {
        // Empties the table while the doubles, which are members of the fixture, still exist;
        // otherwise it would be left with pointers to destroyed objects.
        KQTermGenericObjects();
        KQSetRunningMode(m_mode);
        GenericObjectsTest::TearDown();
    }
    // Builds the first field of a log record, which carries the id of the thread that added the
    // entry.
    std::wstring Thread() const { return L"ThreadID=" + std::to_wstring(GetCurrentThreadId()); }

    Brackets m_gem;
    EventLog m_log;
    Notifier m_notifier;
    KQRunningMode m_mode = KQRUNMODE_INTERACTIVE;
};

TEST_F(ErrorEntries, ABracketClosesIntoLogRecordsAndOneBox)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    ASSERT_EQ(KQGEM_SetDialogDisplay(0x03), S_OK);
    EXPECT_EQ(m_gem.dialogMask, 0x03u);
    const ULONG bracket = KQGEM_OpenEntryBracket();
    ASSERT_NE(bracket, 0u);
    static int anchor;
    HINSTANCE module = &anchor;
    const platform::StringResource table[] = {{1, L"Disk full"}, {2, L"Free some space"}};
    platform::RegisterStringTable(module, table, 2);
    // Severity 0x06 carries two bits and is logged as ERROR. Against the dialog mask 0x03 it gives
    // 0x02, so it is shown, while the 0x04 of the next entry gives 0 and stays out of the box.
    EXPECT_NE(KQGEM_AddNewEntry(module, 7, 0x06, 1, 2), 0u);
    // The string table goes away before the bracket is closed, which shows that the texts are
    // loaded when the entry is added.
    platform::UnregisterStringTable(module);
    EXPECT_NE(KQGEM_AddNewEntry(8, 0x04, L"%s has %d frames", L"Clip", 24), 0u);
    EXPECT_EQ(KQGEM_CloseEntryBracket(bracket), S_OK);

    ASSERT_EQ(m_log.records.size(), 2u);
    EXPECT_EQ(m_log.records[0], (std::vector<std::wstring>{Thread(), L"HelpID=7", L"Severity=ERROR",
                                                           L"ErrMsg=\"Disk full\"", L"SolMsg=\"Free some space\""}));
    EXPECT_EQ(m_log.records[1], (std::vector<std::wstring>{Thread(), L"HelpID=8", L"Severity=WARNING",
                                                           L"ErrMsg=\"Clip has 24 frames\""}));
    // The warning is logged, not shown: the mask selects errors only.
    ASSERT_EQ(m_notifier.boxes.size(), 1u);
    EXPECT_EQ(m_notifier.boxes[0].first, L"Error: Disk full\nSolution: Free some space\n\n");
    EXPECT_NE(m_notifier.boxes[0].second, 0); // error style
    EXPECT_TRUE(m_gem.entries.empty());
}

TEST_F(ErrorEntries, WithoutAUserInterfaceEntriesAreOnlyLogged)
{
    KQSetRunningMode(KQRUNMODE_SERVER);
    // A quick report needs no bracket from the caller: the single call adds the entry and has it
    // logged by the time it returns.
    EXPECT_EQ(KQGEM_QuickReport(3, 0x01, L"Render failed: %s", L"no media"), S_OK);
    ASSERT_EQ(m_log.records.size(), 1u);
    EXPECT_EQ(m_log.records[0][2], L"Severity=FATAL");
    EXPECT_EQ(m_log.records[0][3], L"ErrMsg=\"Render failed: no media\"");
    EXPECT_TRUE(m_notifier.boxes.empty());
}

TEST_F(ErrorEntries, NestedBracketsFlushAtTheOuterClose)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    const ULONG outer = KQGEM_OpenEntryBracket();
    const ULONG inner = KQGEM_OpenEntryBracket();
    EXPECT_NE(KQGEM_AddNewEntry(1, 0x08, L"Scanned"), 0u);
    // S_FALSE says that the bracket was nested and nothing has been reported yet. Its entry has
    // moved to the outer bracket, where the next close finds it.
    EXPECT_EQ(KQGEM_CloseEntryBracket(inner), S_FALSE);
    EXPECT_TRUE(m_log.records.empty());
    EXPECT_EQ(KQGEM_CloseEntryBracket(outer), S_OK);
    ASSERT_EQ(m_log.records.size(), 1u);
    EXPECT_EQ(m_log.records[0][2], L"Severity=INFORMATION");
    ASSERT_EQ(m_notifier.boxes.size(), 1u);
    // The double's dialog mask starts with all bits set, so even information is shown unless a
    // test narrows it.
    EXPECT_EQ(m_notifier.boxes[0].first, L"Information: Scanned\n\n");

    // An empty bracket closes quietly.
    EXPECT_EQ(KQGEM_CloseEntryBracket(KQGEM_OpenEntryBracket()), S_OK);
    EXPECT_EQ(m_log.records.size(), 1u);
    EXPECT_EQ(KQGEM_CloseEntryBracket(0), E_FAIL);
    // No open bracket: the entry is refused.
    EXPECT_EQ(KQGEM_AddNewEntry(1, 0x08, L"Lost"), 0u);
}

TEST_F(ErrorEntries, LongTextsAreCutToTheirRoom)
{
    KQSetRunningMode(KQRUNMODE_SERVER);
    const std::wstring name(400, L'a');
    ULONG bracket = KQGEM_OpenEntryBracket();
    ASSERT_NE(KQGEM_AddNewEntry(1, 0x02, L"%s!", name.c_str()), 0u);
    ASSERT_NE(KQGEM_AddNewEntry(1, 0x02, L"%d %s", 5, name.c_str()), 0u);
    // This refers to the list inside the manager, so it must be read before the bracket is closed
    // and the list erased.
    const auto& entries = m_gem.entries[bracket];
    ASSERT_EQ(entries.size(), 2u);
    // The first 297 characters and "...", in a room of 299 characters and the terminator.
    EXPECT_EQ(entries[0].message, std::wstring(297, L'a') + L"..");
    EXPECT_EQ(entries[1].message.size(), 299u);
    EXPECT_EQ(KQGEM_CloseEntryBracket(bracket), S_OK);
    ASSERT_EQ(m_log.records.size(), 2u);
    // The opening ErrMsg=" takes 8 characters and the closing quote 1, which leaves 290 of the 299
    // for the message. A message that already fills its own room is thus cut a second time for the
    // log.
    EXPECT_EQ(m_log.records[1][3].size(), 299u); // "ErrMsg=" and the quotes fit in the field
    EXPECT_EQ(KQGEM_QuickReport(1, 0x02, L"%s%s", name.c_str(), name.c_str()), S_OK);
    EXPECT_EQ(m_log.records.back()[3].size(), 299u);
}

TEST_F(ErrorEntries, WithoutTheManagerNothingIsReported)
{
    // SetUp has already installed the doubles, so the table is ended and started afresh before
    // null is registered as the manager. The functions that return a number then answer 0, the
    // others E_FAIL.
    KQTermGenericObjects();
    ASSERT_EQ(KQInitGenericObjects(), S_OK);
    ASSERT_EQ(KQSetGenericObject(CLSID_KQGlobalErrorManager, FALSE, nullptr), S_OK);
    EXPECT_EQ(KQGEM_OpenEntryBracket(), 0u);
    EXPECT_EQ(KQGEM_CloseEntryBracket(1), E_FAIL);
    EXPECT_EQ(KQGEM_AddNewEntry(1, 0x02, L"x"), 0u);
    EXPECT_EQ(KQGEM_QuickReport(1, 0x02, L"x"), E_FAIL);
    EXPECT_EQ(KQGEM_SetDialogDisplay(1), E_FAIL);
    EXPECT_EQ(KQGEM_SetStatusbarDisplay(1), E_FAIL);
}

TEST_F(ErrorEntries, AViewerNeedsAnObjectAndAViewerClass)
{
    // A non-null start value makes it visible that the failing calls clear the view pointer.
    IUnknown* view = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(KQLaunchNewViewer(nullptr, L"Clip", &view), E_POINTER);
    EXPECT_EQ(KQLaunchNewViewer(static_cast<IKQGlobalErrorManager*>(&m_gem), L"Clip", &view), E_POINTER);
    EXPECT_EQ(view, nullptr);
}

} // namespace error_entries_test
