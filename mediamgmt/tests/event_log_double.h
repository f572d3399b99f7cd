// An event-log manager that records every entry media management reports.
#pragma once

#include <corbel/event_log_manager.h>

#include <tovaline_testing/com_doubles.h>

#include <mutex>
#include <string>
#include <vector>

namespace vusk_test {

struct LoggedEvent {
    WORD category;
    DWORD id;
    std::vector<std::wstring> strings;
};

// Only ReportEvent records; the other methods answer E_NOTIMPL, so an entry sent through
// ReportEventTyped would not show up in a test.
class RecordingEventLog final : public tovaline_test::GenericObjectDouble<IKQEventLogMgr, IID_IKQEventLogMgr> {
public:
    STDMETHOD(ReportEvent)(WORD category, DWORD id, const wchar_t** strings, WORD count, BOOL, const wchar_t*) override
    {
        // The strings are copied because the caller's pointers need only last for the call. This
        // happens before the lock is taken, which keeps the locked part short.
        LoggedEvent e{category, id, {}};
        for (WORD i = 0; i < count; ++i)
            e.strings.emplace_back(strings[i]);
        std::lock_guard guard(lock);
        events.push_back(e);
        return S_OK;
    }
    STDMETHOD(OpenSource)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(PushContext)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(PopContext)() override { return E_NOTIMPL; }
    STDMETHOD(ReportEventTyped)(WORD, DWORD, WORD, const wchar_t**, WORD, BOOL, const wchar_t*) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(FormatEventMessage)(DWORD, const DWORD_PTR*, WORD, wchar_t*, long) override { return E_NOTIMPL; }
    STDMETHOD(GetHelpInfo)(DWORD, long*, wchar_t*, WORD) override { return E_NOTIMPL; }
    STDMETHOD(ClearLog)(DWORD) override { return E_NOTIMPL; }
    // What was reported so far, while other threads may still report.
    std::vector<LoggedEvent> Snapshot()
    {
        std::lock_guard guard(lock);
        return events;
    }
    // True when a text entry holds `part`.
    bool Logged(const std::wstring& part)
    {
        // The loop runs over a copy, so the lock is not held while searching and reporting threads
        // are not held up.
        for (const auto& e : Snapshot())
            for (const auto& s : e.strings)
                if (s.find(part) != std::wstring::npos)
                    return true;
        return false;
    }
    // Guards `events`. Tests that read `events` directly bypass it, which is sound only while no
    // other thread reports.
    std::mutex lock;
    std::vector<LoggedEvent> events;
};

} // namespace vusk_test
