// Selection doubles: a selection manager whose current provider is whatever
// the test gives it (installed with KQSetGenericObject(CLSID_KQSelectionManager,
// ...)), and providers and hierarchies that answer E_NOTIMPL for every
// operation a test does not override.
#pragma once

#include <tovaline_testing/com_doubles.h>

#include <corbel/desktop_accessors.h>
#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>

namespace tovaline_test {

// Lets a test decide which selection provider the client code sees. The manager holds a single
// provider pointer, set at construction or replaced by ActivateProvider, and GetCurrentProvider
// hands it out. The two Defaults classes are bases for a test's own provider and hierarchy: the
// test overrides the calls it watches, and the rest return fixed codes without touching their
// arguments.
class SelectionManagerDouble final : public GenericObjectDouble<IKQSelectionManager, IID_IKQSelectionManager> {
public:
    explicit SelectionManagerDouble(IKQSelectionProvider* provider) : m_provider(provider) {}
    STDMETHODIMP RegisterProvider(IKQSelectionProvider*) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterProvider(IKQSelectionProvider*) override { return E_NOTIMPL; }
    STDMETHODIMP ActivateProvider(IKQSelectionProvider* provider) override
    {
        // Neither provider is told of the change: no AcceptActivation, OnActivated or
        // OnDeactivated call is made. Null is accepted and leaves no current provider.
        m_provider = provider;
        return S_OK;
    }
    STDMETHODIMP DeactivateProvider(IKQSelectionProvider*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentProvider(IKQSelectionProvider** provider) override
    {
        *provider = m_provider;
        // The caller receives its own reference and must release it. With no provider the result
        // is still S_OK, so a client has to test the pointer too.
        if (m_provider)
            m_provider->AddRef();
        return S_OK;
    }
    STDMETHODIMP Reserved8(void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProviders(ULONG, const GUID*, ULONG*, IKQSelectionProvider***) override { return E_NOTIMPL; }
    // Success lets a client's set-up go on, but the consumer is not kept, so a later
    // ActivateProvider does not reach it.
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer*, ULONG, const GUID*) override { return S_OK; }
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer*) override { return S_OK; }

private:
    // Borrowed, with no reference held: the test must keep the provider alive while the manager
    // can still hand it out.
    IKQSelectionProvider* m_provider;
};

class SelectionProviderDefaults : public IKQSelectionProvider {
public:
    STDMETHODIMP GetSelectionKind(GUID*) override { return E_NOTIMPL; }
    // S_FALSE still passes SUCCEEDED; only a comparison with S_OK tells it from acceptance.
    STDMETHODIMP AcceptActivation(IKQSelectionProvider*) override { return S_FALSE; }
    STDMETHODIMP OnActivated(IKQSelectionProvider*) override { return S_OK; }
    STDMETHODIMP OnDeactivated(IKQSelectionProvider*) override { return S_OK; }
    STDMETHODIMP GetHierarchy(void**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEnabled() override { return S_OK; }
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer*) override { return E_NOTIMPL; }
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer*) override { return E_NOTIMPL; }
    // A failure code, so neither a yes (S_OK) nor a no (S_FALSE).
    STDMETHODIMP HasSelection() override { return E_NOTIMPL; }
    STDMETHODIMP GetSelectedObjects(REFGUID, int, REFIID, ULONG*, void**) override { return E_NOTIMPL; }
};

class SelectionHierarchyDefaults : public IKQSelectionHierarchy {
public:
    STDMETHODIMP SetParent(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParent(IUnknown**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP FindEntry(IUnknown*, IUnknown**, const GUID*) override { return E_NOTIMPL; }
    // The BSTR is left unwritten, so a caller must check the result before reading or freeing it.
    STDMETHODIMP GetEntryText(IUnknown*, int, const GUID*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
};

} // namespace tovaline_test
