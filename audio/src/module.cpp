// The audio module's in-process server: the audio data object by class identifier.
#include "audio_data.h"

#include <kestral/com_registration.h>
#include <platform/module.h>

#include <atomic>

namespace {

std::atomic<long> g_locks{0};

HINSTANCE SonvarInstance()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&SonvarInstance));
        // The module stays loaded while its server runs; the lookup's reference is not kept.
        FreeLibrary(self);
        return self;
    }();
    return instance;
}

class AudioDataFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* data = new sonvar::CKQAudioData();
        const HRESULT hr = data->QueryInterface(riid, out);
        data->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

AudioDataFactory g_audioDataFactory;

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_KQAudioData)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_audioDataFactory.QueryInterface(riid, out);
}

STDAPI DllCanUnloadNow()
{
    return g_locks == 0 && sonvar::LiveAudioDataObjects() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return KSRegisterCOMObject(CLSID_KQAudioData, SonvarInstance(), L"KQ.Audio Data");
}

STDAPI DllUnregisterServer()
{
    return KSUnregisterCOMObject(CLSID_KQAudioData);
}
