// The video HAL's entry points: class factory, unload test and registration
// as the video HAL with its tuning values.
#include <fennix/hw_control.h>

#include <corbel/hal.h>
#include <corbel/registry_keys.h>
#include <platform/module.h>
#include <platform/registry.h>

#include <atomic>
#include <new>

namespace fennix {
namespace {

// Kept as a plain LONG because ModuleLock hands out its address; the functions here reach it
// through atomic_ref, so changes from several threads are not lost.
LONG g_moduleLocks = 0;

constexpr wchar_t kHalName[] = L"KQ Video Hal";

// Passes its own address, which lies inside this module, so the lookup yields this DLL's handle
// and not that of the process that loaded it.
HMODULE ThisModule()
{
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
}

enum class Write { Always, IfMissing };

struct TuningValue {
    const wchar_t* name;
    DWORD value;
    Write write;
};

// The HAL's tuning values; those written only when missing keep a user's setting.
constexpr TuningValue kTuningValues[] = {
    {L"Max Nbr Streams", 2, Write::Always},         {L"EmulateStorage", 1, Write::IfMissing},
    {L"Disk Read Chunk", 5, Write::IfMissing},      {L"Disk Read Sample", 3, Write::IfMissing},
    {L"Nbr Preload Buffers", 15, Write::IfMissing}, {L"Profiling enabled", 1, Write::Always},
    {L"DontReportCaptureDF", 0, Write::IfMissing},  {L"Output OGL Elapsed time", 0, Write::Always},
};

} // namespace

// Locks counted through this pointer land in the same counter that DllCanUnloadNow reads.
LONG* ModuleLock()
{
    return &g_moduleLocks;
}

void LockModule()
{
    std::atomic_ref<LONG>(g_moduleLocks).fetch_add(1);
}

void UnlockModule()
{
    std::atomic_ref<LONG>(g_moduleLocks).fetch_sub(1);
}

LONG ModuleLockCount()
{
    return std::atomic_ref<LONG>(g_moduleLocks).load();
}

} // namespace fennix

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_KQVideoHal)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) fennix::CFENNIXHwControlFactory(fennix::ModuleLock());
    if (!factory)
        return E_OUTOFMEMORY;
    // QueryInterface takes the caller's own reference, and the Release after it gives back the one
    // from creation. If the interface is refused, that Release drops the last reference and the
    // caller gets null with the error.
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow()
{
    // A count of 1 answers S_FALSE and keeps the DLL loaded; 0 allows the unload.
    return fennix::ModuleLockCount() > 0 ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer()
{
    HKEY hal = KQRegisterVideoHAL(fennix::kHalName, &CLSID_KQVideoHal, fennix::ThisModule(), 1);
    if (!hal)
        return SELFREG_E_CLASS;
    // Registering again resets "Max Nbr Streams" to 2 whatever it held, while "Nbr Preload
    // Buffers" becomes 15 only if it is absent.
    for (const fennix::TuningValue& v : fennix::kTuningValues) {
        const auto* data = reinterpret_cast<const BYTE*>(&v.value);
        if (v.write == fennix::Write::Always)
            RegSetValueExW(hal, v.name, 0, REG_DWORD, data, sizeof v.value);
        else
            KqRegConditionalSetValue(hal, v.name, REG_DWORD, data, sizeof v.value);
    }
    RegCloseKey(hal);
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    // Name and class ID must match those given in DllRegisterServer.
    return KQUnregisterVideoHAL(fennix::kHalName, &CLSID_KQVideoHal, fennix::ThisModule());
}
