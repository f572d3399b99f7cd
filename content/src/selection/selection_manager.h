// The process-wide broker between the owners of selections (providers) and
// the views that follow them (consumers). One provider at a time is current;
// the manager consumes it and relays what it hears to the consumers of the
// provider's kind and to those of every kind. Only the thread that created
// the manager may call it.
#pragma once

#include <corbel/desktop_accessors.h>
#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>

#include <corbel/generic_objects.h>
#include <corbel/notifier.h>

#include <atomic>
#include <utility>
#include <vector>

namespace dovrik {

class CKQSelectionManager final : public ::IKQSelectionManager,
                                  public IKQSelectionConsumer,
                                  public IKQGeneric,
                                  public IKqNotifySink {
public:
    CKQSelectionManager();
    virtual ~CKQSelectionManager();
    CKQSelectionManager(const CKQSelectionManager&) = delete;
    CKQSelectionManager& operator=(const CKQSelectionManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP RegisterProvider(::IKQSelectionProvider* provider) override;
    STDMETHODIMP UnregisterProvider(::IKQSelectionProvider* provider) override;
    STDMETHODIMP ActivateProvider(::IKQSelectionProvider* provider) override;
    STDMETHODIMP DeactivateProvider(::IKQSelectionProvider* provider) override;
    STDMETHODIMP GetCurrentProvider(::IKQSelectionProvider** provider) override;
    STDMETHODIMP Reserved8(void* argument) override;
    STDMETHODIMP GetProviders(ULONG count, const GUID* kinds, ULONG* found,
                              ::IKQSelectionProvider*** providers) override;
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer* consumer, ULONG count, const GUID* kinds) override;
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer* consumer) override;

    STDMETHODIMP OnSelectionChanged(::IKQSelectionProvider* provider, ULONG count,
                                    IKQSelectionIdentifier** ids) override;
    STDMETHODIMP OnAddedToSelection(::IKQSelectionProvider* provider, ULONG count,
                                    IKQSelectionIdentifier** ids) override;
    STDMETHODIMP OnRemovedFromSelection(::IKQSelectionProvider* provider, ULONG count,
                                        IKQSelectionIdentifier** ids) override;
    STDMETHODIMP OnCurrentProviderChanged(::IKQSelectionProvider* oldProvider,
                                          ::IKQSelectionProvider* newProvider) override;
    STDMETHODIMP OnProviderDetached(::IKQSelectionProvider* provider) override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;
    // "KQAPP_STATE_CHANGE": 2 suspends and lets go of every provider, 4 resumes.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

private:
    template <class T> using KindLists = std::vector<std::pair<GUID, std::vector<T*>>>;

    bool OnOwnerThread(const char* operation) const;
    void ReleaseProviders();
    void DropConsumerFromKinds(IKQSelectionConsumer* consumer);
    std::vector<IKQSelectionConsumer*> Snapshot(const GUID& kind) const;
    bool Listens(IKQSelectionConsumer* consumer, const GUID& kind) const;
    void RelayProviderChange(::IKQSelectionProvider* oldProvider, ::IKQSelectionProvider* newProvider);
    template <class Call> HRESULT RelaySelection(::IKQSelectionProvider* provider, bool bracket, Call call);
    HRESULT Activate(::IKQSelectionProvider* provider);
    HRESULT Deactivate(::IKQSelectionProvider* provider);

    BOOL m_moduleLocked;
    std::atomic<LONG> m_refs{1};
    KindLists<::IKQSelectionProvider> m_providers;
    KindLists<IKQSelectionConsumer> m_consumers;
    std::vector<IKQSelectionConsumer*> m_allKindsConsumers;
    ::IKQSelectionProvider* m_currentProvider = nullptr;
    DWORD m_ownerThreadId;
    bool m_suspended = false;
    bool m_sinkRegistered = false;
};

} // namespace dovrik
