// The audio module's in-process server: the audio data object by class identifier.
#include "audio_data.h"

#include <corbel/class_factory.h>
#include <kestral/com_registration.h>
#include <platform/module.h>
#include <platform/sync.h>

#include <new>

namespace {

LONG g_moduleLock = 0;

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

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_KQAudioData)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CKqClassFactory<sonvar::CKQAudioData, 0, 0>(&g_moduleLock);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, out);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    return InterlockedExchangeAdd(&g_moduleLock, 0) <= 0 && sonvar::LiveAudioDataObjects() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    return KSRegisterCOMObject(CLSID_KQAudioData, SonvarInstance(), L"KQ.Audio Data");
}

STDAPI DllUnregisterServer()
{
    return KSUnregisterCOMObject(CLSID_KQAudioData);
}
