// An event-log manager that records every entry media management reports.
#pragma once

#include <corbel/event_log_manager.h>
#include <corbel/generic_objects.h>

#include <atomic>
#include <string>
#include <vector>

namespace vusk_test {

struct LoggedEvent {
    WORD category;
    DWORD id;
    std::vector<std::wstring> strings;
};

class RecordingEventLog final : public IKQGeneric, public IKQEventLogMgr {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IKQGeneric) {
            *out = static_cast<IKQGeneric*>(this);
            AddRef();
            return S_OK;
        }
        if (iid == IID_IKQEventLogMgr) {
            *out = static_cast<IKQEventLogMgr*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHOD(Init)() override { return S_OK; }
    STDMETHOD(Term)() override { return S_OK; }
    STDMETHOD(ReportEvent)(WORD category, DWORD id, const wchar_t** strings, WORD count, const void*, DWORD) override
    {
        LoggedEvent e{category, id, {}};
        for (WORD i = 0; i < count; ++i)
            e.strings.emplace_back(strings[i]);
        events.push_back(e);
        return S_OK;
    }
    std::vector<LoggedEvent> events;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace vusk_test
