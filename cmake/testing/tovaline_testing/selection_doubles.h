// A selection manager whose current provider is whatever the test gives it,
// installed with KQSetGenericObject(CLSID_KQSelectionManager, ...).
#pragma once

#include <tovaline_testing/com_doubles.h>

#include <corbel/selection_helpers.h>

namespace tovaline_test {

// Keeps one provider pointer, set at construction or replaced through ActivateProvider, and
// returns it from GetCurrentProvider. Consumers may register and unregister successfully, but
// nothing is recorded and a change of provider notifies nobody.
class SelectionManagerDouble final : public GenericObjectDouble<IKQSelectionManager, IID_IKQSelectionManager> {
public:
    explicit SelectionManagerDouble(IKQSelectionProvider* provider) : m_provider(provider) {}
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP ActivateProvider(IKQSelectionProvider* provider) override
    {
        m_provider = provider;
        return S_OK;
    }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentProvider(IKQSelectionProvider** provider) override
    {
        *provider = m_provider;
        // The caller receives its own reference to release; with no provider it gets null and
        // still S_OK.
        if (m_provider)
            m_provider->AddRef();
        return S_OK;
    }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer*, ULONG, const GUID*) override { return S_OK; }
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer*) override { return S_OK; }

private:
    // Held without a reference, so the provider must outlive its use here.
    IKQSelectionProvider* m_provider;
};

} // namespace tovaline_test
