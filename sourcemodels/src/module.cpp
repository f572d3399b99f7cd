// The server's class table, its standard exports and its registry entries.
#include "module_strings.h"

#include <ovt/cfx.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/model_paths.h>
#include <ovt/moniker.h>
#include <ovt/quality_factor.h>
#include <ovt/server.h>
#include <ovt/source_model.h>

#include <corbel/generic_objects.h>
#include <kestral/com_registration.h>
#include <kestral/family_version.h>

#include <platform/module.h>
#include <platform/registry.h>
#include <platform/resource.h>

#include <cwchar>
#include <iterator>

KQ_FAMILY_VERSION_BLOCK(L"Source-model server")

// The module's handle, for registration and its string resources.
HINSTANCE ovt::detail::ModuleInstance()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&ovt::detail::ModuleInstance));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }();
    return instance;
}

namespace {

using ovt::detail::ModuleInstance;

constexpr platform::StringResource kStrings[] = {
    {ovt::detail::IDS_SOURCE_NAME, L"Source Name"},
};

// The string table is the module's from load to unload.
struct StringTableLifetime {
    StringTableLifetime() { platform::RegisterStringTable(ModuleInstance(), kStrings, std::size(kStrings)); }
    ~StringTableLifetime() { platform::UnregisterStringTable(ModuleInstance()); }
} g_strings;

// The class table, built as the module loads. The objects of these classes
// are made by their own parts of the server as they come; until then a row's
// factory answers CLASS_E_CLASSNOTAVAILABLE.
CCfxClassFactory g_monikerFactory(&OvtNewMoniker, &CLSID_OvtMoniker);
CCfxClassFactory g_mediaSourceFactory(&OvtNewMediaSource, &CLSID_OvtTCMediaSource);
CCfxClassFactory g_qualityFactorFactory(&OvtNewQualityFactor, &CLSID_OvtQualityFactor);
CCfxClassFactory g_managerFactory(&OvtNewSourceModelMgr, &CLSID_OvtSourceModelMgr);
CCfxClassFactory g_stdModelFactory(&OvtNewStdSourceModel, &CLSID_OvtStdSourceModel);
// Tape models are not part of this system: a stand-in makes and opens their
// files for the manager. It is served by class but not registered.
CCfxClassFactory g_tapeModelFactory(&OvtNewTapeSourceModel, &CLSID_OvtTapeSourceModel);

constexpr wchar_t kMonikerName[] = L"KQ.Ovt_Moniker";
constexpr wchar_t kMediaSourceName[] = L"KQ.Ovt_TCMediaSource";
constexpr wchar_t kQualityFactorName[] = L"KQ.Ovt_QualityFactor";
constexpr wchar_t kManagerName[] = L"KQ.Ovt_SourceModelMgr";
constexpr wchar_t kStdModelName[] = L"KQ.Ovt_StdSourceModel";
constexpr wchar_t kTapeModelName[] = L"KQ.Ovt_TapeSourceModel";

HRESULT FromRegistry(LSTATUS status)
{
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// The default value of HKEY_CLASSES_ROOT\<extension>.
HRESULT SetFileType(const wchar_t* extension, const wchar_t* name)
{
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, extension, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                static_cast<DWORD>((std::wcslen(name) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    return FromRegistry(status);
}

void Keep(HRESULT& result, HRESULT step)
{
    if (FAILED(step))
        result = step;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    CCfxClassFactory* factory = CfxFindClassFactory(clsid);
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return CfxGetServerLockCount() == 0 && CfxGetLiveObjectCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    const HINSTANCE module = ModuleInstance();
    HRESULT result = S_OK;
    Keep(result, KSRegisterCOMObject(CLSID_OvtMoniker, module, kMonikerName));
    Keep(result, KSRegisterCOMObject(CLSID_OvtTCMediaSource, module, kMediaSourceName));
    Keep(result, KSRegisterCOMObject(CLSID_OvtQualityFactor, module, kQualityFactorName));
    Keep(result, KSRegisterCOMObject(CLSID_OvtSourceModelMgr, module, kManagerName));
    // The manager is created on its first query as a process-wide object.
    Keep(result, KQRegisterGenericObjEx(CLSID_OvtSourceModelMgr, kManagerName, FALSE, GUID_NULL, module));
    const HRESULT stdModel = KSRegisterCOMObject(CLSID_OvtStdSourceModel, module, kStdModelName);
    Keep(result, stdModel);
    if (SUCCEEDED(stdModel))
        Keep(result, SetFileType(OVT_STD_MODEL_EXTENSION, kStdModelName));
    const HRESULT tape = SetFileType(OVT_TAPE_MODEL_EXTENSION, kTapeModelName);
    return FAILED(tape) ? tape : result;
}

STDAPI DllUnregisterServer()
{
    HRESULT result = S_OK;
    Keep(result, FromRegistry(RegDeleteKeyW(HKEY_CLASSES_ROOT, OVT_TAPE_MODEL_EXTENSION)));
    Keep(result, FromRegistry(RegDeleteKeyW(HKEY_CLASSES_ROOT, OVT_STD_MODEL_EXTENSION)));
    Keep(result, KSUnregisterCOMObject(CLSID_OvtStdSourceModel));
    Keep(result, KQUnRegisterGenericObjEx(CLSID_OvtSourceModelMgr, ModuleInstance()));
    Keep(result, KSUnregisterCOMObject(CLSID_OvtSourceModelMgr));
    Keep(result, KSUnregisterCOMObject(CLSID_OvtQualityFactor));
    Keep(result, KSUnregisterCOMObject(CLSID_OvtTCMediaSource));
    const HRESULT moniker = KSUnregisterCOMObject(CLSID_OvtMoniker);
    return FAILED(moniker) ? moniker : result;
}
