// A server module for the effect tests: every class the test registers for
// it is made by the creator the test program installs, so that objects of
// the test's own come back through in-process activation.
#include <platform/com.h>

#include <atomic>

using EffectCreator = HRESULT (*)(REFCLSID, REFIID, void**);

namespace {

std::atomic<EffectCreator> g_creator{nullptr};

class Factory final : public IClassFactory {
public:
    explicit Factory(REFCLSID clsid) : m_clsid(clsid) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const EffectCreator creator = g_creator.load();
        return creator ? creator(m_clsid, riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    GUID m_clsid;
    std::atomic<ULONG> m_refs{1};
};

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    auto* factory = new Factory(clsid);
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    return S_FALSE;
}

extern "C" void pendra_test_set_effect_creator(EffectCreator creator)
{
    g_creator = creator;
}
