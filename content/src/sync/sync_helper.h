// Following the playback clock of the host shell: a sync helper connects to a
// named sync port of the shell's sync-port manager, answers the port's time
// and, while started, calls a client back with it about fifteen times a
// second. Without the shell every step fails cleanly with E_FAIL.
#pragma once

#include <corbel/app_shell.h>
#include <corbel/undo.h>
#include <platform/simple_object.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dovrik {

class CKQSyncHelper final : public platform::RefCounted<IKQSyncHelper, IKQNTEventNotifySync> {
public:
    static constexpr KQSyncState kNotifyStates = 0x4801;
    static constexpr double kInterval = 1.0 / 15.0;

    CKQSyncHelper();
    ~CKQSyncHelper() override;
    CKQSyncHelper(const CKQSyncHelper&) = delete;
    CKQSyncHelper& operator=(const CKQSyncHelper&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;
    STDMETHODIMP GetTime(double* seconds) override;
    STDMETHODIMP Start(IUnknown* callback) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Attach(IUnknown* node) override;
    STDMETHODIMP CreateAggregated(IUnknown* outer) override;
    // Called by the framework's event service when the port's event fires.
    STDMETHODIMP Notify(void* data) override;

private:
    HRESULT OpenPort(const wchar_t* name);
    void FindEventService();

    BOOL m_moduleLocked;
    corbel_host::IKQSyncPort* m_port = nullptr;
    corbel_host::IKqFramework* m_framework = nullptr;
    IUnknown* m_callback = nullptr; // not referenced: the client keeps it until Stop
    HANDLE m_event = nullptr;

    // A callback under way; Stop waits for it unless it is Stop's own caller.
    std::mutex m_callbackLock;
    std::condition_variable m_callbackDone;
    int m_callbacksRunning = 0;
    std::thread::id m_callbackThread;
};

} // namespace dovrik
