// The ALSA HAL's entry points: class factory, unload test and registration as
// an audio HAL of the audio control.
#include "alsa_hal.h"

#include <corbel/hal.h>
#include <platform/module.h>
#include <platform/registry.h>

#include <atomic>
#include <new>

namespace alsahal {
namespace {

HMODULE ThisModule()
{
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
}

class CAlsaHalFactory final : public IClassFactory {
public:
    CAlsaHalFactory() { LockModule(); }
    ~CAlsaHalFactory() { UnlockModule(); }
    CAlsaHalFactory(const CAlsaHalFactory&) = delete;
    CAlsaHalFactory& operator=(const CAlsaHalFactory&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = --m_refs;
        if (!left)
            delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* driver = new (std::nothrow) CAlsaAudioDriver();
        if (!driver)
            return E_OUTOFMEMORY;
        const HRESULT hr = driver->QueryInterface(iid, out);
        driver->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    std::atomic<LONG> m_refs{1};
};

} // namespace
} // namespace alsahal

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != alsahal::CLSID_AlsaAudioHal)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) alsahal::CAlsaHalFactory();
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    return alsahal::ModuleCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    HKEY hal = KQRegisterLowerAudioHAL(alsahal::kHalName, &alsahal::CLSID_AlsaAudioHal, alsahal::ThisModule(), 1);
    if (!hal)
        return SELFREG_E_CLASS;
    RegCloseKey(hal);
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    return KQUnregisterLowerAudioHAL(alsahal::kHalName, &alsahal::CLSID_AlsaAudioHal, alsahal::ThisModule());
}
