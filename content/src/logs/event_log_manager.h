// The event-log manager: writes the events of every module to the event log
// "Vorn Event Log" under the source a host opens, attaches the calling
// thread's context trail, formats message texts from the source's message
// file, and watches the log so that viewers hear "LocalEventLogUpdate".
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/event_log_manager.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <corbel/xthread_notifier.h>
#include <platform/simple_object.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dovrik {

// What a cross-thread notification does on the notifier's thread.
class CXTSinkWrapperImplementation {
public:
    virtual ~CXTSinkWrapperImplementation() = default;
    virtual HRESULT Notify(DWORD code, void* data);
    virtual HRESULT ReleaseUserData(void* data);
};

// Broadcasts "LocalEventLogUpdate" through the process notifier.
class CKQXThreadNewEventNotifSink final : public CXTSinkWrapperImplementation {
public:
    HRESULT Notify(DWORD code, void* data) override;

private:
    CKQNotifierHelper m_notifier;
};

// A counted cross-thread sink that owns one implementation.
class CXTSinkWrapper final : public platform::SimpleObject<IKQXThreadNotifySink, IID_IKQXThreadNotifySink> {
public:
    // E_FAIL without an implementation; otherwise the wrapper owns it.
    static HRESULT Create(std::unique_ptr<CXTSinkWrapperImplementation> implementation, IKQXThreadNotifySink** out);
    STDMETHODIMP Notify(ULONG code, void* data) override;
    STDMETHODIMP ReleaseUserData(void* data) override;

private:
    explicit CXTSinkWrapper(std::unique_ptr<CXTSinkWrapperImplementation> implementation)
        : m_implementation(std::move(implementation))
    {
    }
    ~CXTSinkWrapper() override = default;
    std::unique_ptr<CXTSinkWrapperImplementation> m_implementation;
};

class CKQEventLogMgr : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQEventLogMgr();
    ~CKQEventLogMgr() override;
    CKQEventLogMgr(const CKQEventLogMgr&) = delete;
    CKQEventLogMgr& operator=(const CKQEventLogMgr&) = delete;
    STDMETHODIMP_(ULONG) Release() override;

    // Whether a watch thread runs, and whether a refresh waits for the end of the busy state.
    bool IsWatching();
    bool IsUpdatePending();

private:
    template <class I, const IID& kIid> using CFace = COwnedFace<CKQEventLogMgr, I, kIid>;
    class XMgr final : public CFace<IKQEventLogMgr, IID_IKQEventLogMgr> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP OpenSource(BSTR sourceName) override;
        STDMETHODIMP PushContext(BSTR text) override;
        STDMETHODIMP PopContext() override;
        STDMETHODIMP ReportEvent(WORD category, DWORD eventId, const wchar_t** strings, WORD count, BOOL withoutContext,
                                 const wchar_t* server) override;
        STDMETHODIMP ReportEventTyped(WORD category, DWORD eventId, WORD type, const wchar_t** strings, WORD count,
                                      BOOL withoutContext, const wchar_t* server) override;
        STDMETHODIMP FormatEventMessage(DWORD eventId, const DWORD_PTR* values, WORD count, wchar_t* text,
                                        long length) override;
        STDMETHODIMP GetHelpInfo(DWORD eventId, long* helpContext, wchar_t* helpFile, WORD helpFileLength) override;
        STDMETHODIMP ClearLog(DWORD reserved) override;
    };
    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    class XSink final : public CFace<IKqNotifySink, IID_IKqNotifySink> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    };
    friend class XMgr;
    friend class XGeneric;
    friend class XSink;

    HRESULT LoadMessageModule();
    std::wstring ContextText();
    void StartWatch();
    void StopWatch();
    void WatchThread(HANDLE stop, HANDLE change, HANDLE ready);
    void PostLocked();

    XMgr m_xMgr;
    XGeneric m_xGeneric;
    XSink m_xSink;
    std::recursive_mutex m_lock;
    std::wstring m_sourceName;
    HANDLE m_source = nullptr;
    // The message texts of the source's message file: id to text with %n inserts.
    std::unique_ptr<std::map<DWORD, std::wstring>> m_messages;
    CKQNotifierHelper m_notifier;
    bool m_busy = false;
    bool m_started = false;
    bool m_updatePending = false;
    LONG m_interval = 5;
    HANDLE m_stopEvent = nullptr;
    HANDLE m_changeEvent = nullptr;
    std::thread m_watch;
    platform::ComPtr<IKQXThreadNotifySink> m_linkSink;
    platform::ComPtr<IKQXThreadNotifier> m_linkNotifier;
    std::map<DWORD, long> m_helpContexts;
};

// The shortest pause between two refreshes (5 s; tests shorten it).
void SetEventLogMinimumPause(DWORD milliseconds);

// Parses a message file: lines "<id> = <text>" (id decimal or 0x hex, UTF-8,
// "\n" for a line break); blank lines and lines starting with '#' are skipped.
bool ParseEventMessages(const std::string& content, std::map<DWORD, std::wstring>& messages);
// Fills %1 to %99 from the strings (%% is a percent sign); false for an
// insert beyond the count. Without strings the inserts stay as written.
bool FormatEventText(const std::wstring& pattern, const DWORD_PTR* values, WORD count, std::wstring& out);

} // namespace dovrik
