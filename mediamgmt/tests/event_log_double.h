// An event-log manager that records every entry media management reports.
#pragma once

#include <corbel/event_log_manager.h>

#include <tovaline_testing/com_doubles.h>

#include <string>
#include <vector>

namespace vusk_test {

struct LoggedEvent {
    WORD category;
    DWORD id;
    std::vector<std::wstring> strings;
};

class RecordingEventLog final : public tovaline_test::GenericObjectDouble<IKQEventLogMgr, IID_IKQEventLogMgr> {
public:
    STDMETHOD(ReportEvent)(WORD category, DWORD id, const wchar_t** strings, WORD count, BOOL, const wchar_t*) override
    {
        LoggedEvent e{category, id, {}};
        for (WORD i = 0; i < count; ++i)
            e.strings.emplace_back(strings[i]);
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
    std::vector<LoggedEvent> events;
};

} // namespace vusk_test
