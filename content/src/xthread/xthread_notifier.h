// The cross-thread notifier: carries notifications from any thread to the
// thread that initialised it, through a message-only window of that thread.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/xthread_notifier.h>
#include <platform/window_messages.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

namespace dovrik {

class CKQXThreadNotifier final : public IKQXThreadNotifier {
public:
    CKQXThreadNotifier();
    virtual ~CKQXThreadNotifier();
    CKQXThreadNotifier(const CKQXThreadNotifier&) = delete;
    CKQXThreadNotifier& operator=(const CKQXThreadNotifier&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Init and Term are also those of IKQGeneric.
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* userData, ULONG flags) override;
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink* sink, ULONG code) override;
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink* sink) override;
    STDMETHODIMP FlushNotifications() override;

private:
    // Items of one sink by code, each list in arrival order; the map holds
    // one reference on every sink present.
    using Items = std::deque<void*>;
    using SinkItems = std::map<ULONG, Items>;
    using PendingMap = std::map<IKQXThreadNotifySink*, SinkItems>;

    // Gives back the pending items of one code (or of all codes when null).
    HRESULT Cancel(IKQXThreadNotifySink* sink, const ULONG* code);
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Deliver(HWND window, ULONG code, IKQXThreadNotifySink* sink);

    BOOL m_moduleLocked;
    bool m_initialised = false;
    bool m_flushing = false;
    ATOM m_windowClass = 0;
    HWND m_window = nullptr;
    std::atomic<LONG> m_refs{1};
    DWORD m_ownerThread = 0;
    std::recursive_mutex m_lock;
    PendingMap m_pending;
};

} // namespace dovrik
