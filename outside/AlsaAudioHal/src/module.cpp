// The ALSA HAL's entry points: class factory, unload test and registration as
// an audio HAL of the audio control.
#include "alsa_hal.h"

#include <corbel/class_factory.h>
#include <corbel/hal.h>
#include <platform/module.h>
#include <platform/registry.h>

#include <new>

namespace alsahal {
namespace {

HMODULE ThisModule()
{
    // The function's own address lies inside the module that holds this code, so the lookup yields
    // that module even when another program has loaded it.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
}

using CAlsaHalFactory = CKqClassFactory<CAlsaAudioDriver, 0, 0>;

} // namespace
} // namespace alsahal

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The out pointer is already null here, so a caller refused for an unknown class never reads a
    // stale one.
    if (clsid != alsahal::CLSID_AlsaAudioHal)
        return CLASS_E_CLASSNOTAVAILABLE;
    return KqHandOutClassFactory<alsahal::CAlsaHalFactory>(iid, out, alsahal::ModuleLockCount());
}

STDAPI DllCanUnloadNow()
{
    // S_FALSE keeps the module loaded while the count is above zero.
    return alsahal::ModuleCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    HKEY hal = KQRegisterLowerAudioHAL(alsahal::kHalName, &alsahal::CLSID_AlsaAudioHal, alsahal::ThisModule(), 1);
    if (!hal)
        return SELFREG_E_CLASS;
    // The open key only signals success here, so it is closed at once rather than leaked.
    RegCloseKey(hal);
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    return KQUnregisterLowerAudioHAL(alsahal::kHalName, &alsahal::CLSID_AlsaAudioHal, alsahal::ThisModule());
}
