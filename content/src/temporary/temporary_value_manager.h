// The keeper of temporary values: values that animated parameters hold for the
// moment without being keyed. It watches the timeline's sync port; whenever the
// port reports a state change it ends every registered temporary value, has the
// undo manager drop the events made only of such values, and acknowledges the
// port's state.
#pragma once

#include <corbel/app_shell.h>
#include <corbel/undo.h>

#include <corbel/notifier.h>
#include <corbel/transport_helpers.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace dovrik {

class CKQTemporaryValueManager final : public IKQTemporaryValueManager,
                                       public IKQGeneric,
                                       public IKqNotifySink,
                                       public IKQNTEventNotifySync {
public:
    CKQTemporaryValueManager();
    virtual ~CKQTemporaryValueManager();
    CKQTemporaryValueManager(const CKQTemporaryValueManager&) = delete;
    CKQTemporaryValueManager& operator=(const CKQTemporaryValueManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP FlushTemporaryValues() override;
    STDMETHODIMP RegisterTemporaryValue(IKQTemporaryValue* value) override;
    STDMETHODIMP UnregisterTemporaryValue(IKQTemporaryValue* value) override;
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;
    // "KQTLShellSyncPort" re-opens the port under its new name.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    // The port's state changed.
    STDMETHODIMP Notify(void* data) override;

    static constexpr KQSyncState kNotifyStates = 0x40FC;
    static constexpr double kFirstNotification = 0.05;

private:
    enum State { kCreated = 0, kInitialised = 1, kConnected = 2, kTerminated = 3 };

    HRESULT Connect();
    HRESULT Disconnect();
    HRESULT OpenPort(const wchar_t* name);

    BOOL m_moduleLocked;
    std::atomic<LONG> m_refs{1};
    std::recursive_mutex m_lock;
    // The registered values (no reference held) and the port's time at registration.
    std::unordered_map<IKQTemporaryValue*, double> m_values;
    CKQSyncPortHelper m_port;
    IKQNotifier* m_notifier = nullptr;
    int m_state = kCreated;
};

} // namespace dovrik
