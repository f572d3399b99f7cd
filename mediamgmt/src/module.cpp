// Media management as an in-process server: the classes it makes by class
// identifier, their factories, and what registration writes for them.
#include "crossweft_adapter.h"
#include "fs_adapter.h"
#include "indexing_queue.h"
#include "media_table.h"
#include "server_adapter.h"

#include <vusk/client_tables.h>
#include <vusk/consumer_manager.h>
#include <vusk/quality.h>
#include <vusk/quality_managers.h>

#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>
#include <kestral/com_registration.h>
#include <kestral/family_version.h>

#include <platform/class_factory.h>
#include <platform/guid.h>
#include <platform/module.h>
#include <platform/registry.h>

#include <atomic>
#include <cwchar>
#include <new>
#include <string>

// The generic-object entries are filed under the product the version block names.
KQ_FAMILY_VERSION_BLOCK(L"Media management")

namespace {

using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

HRESULT CreateTable(IUnknown* outer, REFIID iid, void** out)
{
    return vusk::VUSKTable::Create(outer, iid, out);
}

// An enumerator made by class has no table and enumerates nothing.
HRESULT CreateEnumerator(IUnknown* outer, REFIID iid, void** out)
{
    return vusk::CreateChannelEnum(nullptr, 0, outer, iid, out);
}

HRESULT CreateAudioQualityManager(IUnknown* outer, REFIID iid, void** out)
{
    return VUSKCreateQualityManager(KQ_MT_AUDIO, outer, iid, out);
}

HRESULT CreateVideoQualityManager(IUnknown* outer, REFIID iid, void** out)
{
    return VUSKCreateQualityManager(KQ_MT_IMAGE, outer, iid, out);
}

HRESULT CreateConsumerManager(IUnknown* outer, REFIID iid, void** out)
{
    return VUSKCreateConsumerManager(outer, iid, out);
}

std::atomic<LONG> g_locks{0};

// At unload the adapters' background threads end and are waited for.
struct AdapterThreadsStop {
    ~AdapterThreadsStop()
    {
        vusk::StopIndexingWorkers(true);
        vusk::VUSKServerTableAdapter::StopTryAgainThread(true);
    }
} g_adapterThreadsStop;

// The standard factory of one class: the module keeps it (its first
// reference); while a client holds it too, the module stays locked.
class ClassFactory;
using ClassFactoryBase =
    platform::ClassFactory<ClassFactory, platform::FactoryCount::HeldByModule, platform::FactoryOuter::PassOn>;
class ClassFactory final : public ClassFactoryBase {
public:
    explicit ClassFactory(Creator create) : ClassFactoryBase(&g_locks), m_create(create) {}
    HRESULT Make(IUnknown* outer, REFIID iid, void** out) { return m_create(outer, iid, out); }

private:
    Creator m_create;
};

struct ClassRow {
    const GUID& clsid;
    Creator create;
    const wchar_t* name;     // the implementation class, as registered
    const wchar_t* progName; // the ProgID's name, or null for a row without keys of its own
    const wchar_t* progPrefix = L"Vusk."; // what the ProgIDs begin with
};

const ClassRow kClasses[] = {
    {CLSID_VUSKTable, &CreateTable, L"VUSKTable", L"VUSKTable"},
    {CLSID_GlobalVUSKTable, &CreateTable, L"VUSKTable", nullptr},
    {CLSID_EnumVUSKChannel, &CreateEnumerator, L"EnumVUSKChannel", L"EnumVUSKChannel"},
    {CLSID_VUSKAudioQualityManager, &CreateAudioQualityManager, L"VUSKAudioQualityManager", L"VUSKAudioQualityManager"},
    {CLSID_VUSKVideoQualityManager, &CreateVideoQualityManager, L"VUSKVideoQualityManager", L"VUSKVideoQualityManager"},
    // The media-storage adapter's ProgID names the old video adapter's class; its
    // own and the older classes are made by the same factory.
    {vusk::CLSID_VUSKVideoTableAdapterOld, &vusk::CreateAVTableAdapter, L"VUSKAVTableAdapter", L"VUSKAVTableAdapter"},
    {vusk::CLSID_VUSKAVTableAdapter, &vusk::CreateAVTableAdapter, L"VUSKAVTableAdapter", nullptr},
    {vusk::CLSID_VUSKAudioTableAdapterOld, &vusk::CreateAVTableAdapter, L"VUSKAVTableAdapter", nullptr},
    {vusk::CLSID_VUSKOMFITableAdapterOld, &vusk::CreateAVTableAdapter, L"VUSKAVTableAdapter", nullptr},
    {CLSID_VUSKServerTableAdapter, &vusk::CreateServerTableAdapter, L"VUSKServerTableAdapter",
     L"VUSKServerTableAdapter"},
    {CLSID_VUSKServer, &vusk::CreateVUSKServer, L"VUSKServer", nullptr},
    {CLSID_VUSKCrossweftAdapter, &vusk::CreateCrossweftAdapter, L"VUSKCrossweftAdapter", L"VUSKCrossweftAdapter"},
    // The consumer manager's ProgIDs are the one family named "Vusks.".
    {CLSID_VUSKConsumerManager, &CreateConsumerManager, L"VUSKConsumerManager", L"VUSKConsumerManager", L"Vusks."},
};

// The adapter classes a table may make from what its file names.
const GUID* const kAdapterClasses[] = {&vusk::CLSID_VUSKAVTableAdapter, &vusk::CLSID_VUSKVideoTableAdapterOld,
                                       &vusk::CLSID_VUSKAudioTableAdapterOld, &vusk::CLSID_VUSKOMFITableAdapterOld,
                                       &CLSID_VUSKServerTableAdapter, &CLSID_VUSKCrossweftAdapter};

ClassFactory g_tableFactory(&CreateTable);
ClassFactory g_enumFactory(&CreateEnumerator);
ClassFactory g_audioQualityFactory(&CreateAudioQualityManager);
ClassFactory g_videoQualityFactory(&CreateVideoQualityManager);
ClassFactory g_storageAdapterFactory(&vusk::CreateAVTableAdapter);
ClassFactory g_serverAdapterFactory(&vusk::CreateServerTableAdapter);
ClassFactory g_serverFactory(&vusk::CreateVUSKServer);
ClassFactory g_crossweftFactory(&vusk::CreateCrossweftAdapter);
ClassFactory g_consumerManagerFactory(&CreateConsumerManager);

ClassFactory* FactoryOf(REFCLSID clsid)
{
    if (clsid == CLSID_VUSKTable || clsid == CLSID_GlobalVUSKTable)
        return &g_tableFactory;
    if (clsid == CLSID_EnumVUSKChannel)
        return &g_enumFactory;
    if (clsid == CLSID_VUSKAudioQualityManager)
        return &g_audioQualityFactory;
    if (clsid == CLSID_VUSKVideoQualityManager)
        return &g_videoQualityFactory;
    if (clsid == vusk::CLSID_VUSKAVTableAdapter || clsid == vusk::CLSID_VUSKVideoTableAdapterOld ||
        clsid == vusk::CLSID_VUSKAudioTableAdapterOld || clsid == vusk::CLSID_VUSKOMFITableAdapterOld)
        return &g_storageAdapterFactory;
    if (clsid == CLSID_VUSKServerTableAdapter)
        return &g_serverAdapterFactory;
    if (clsid == CLSID_VUSKServer)
        return &g_serverFactory;
    if (clsid == CLSID_VUSKCrossweftAdapter)
        return &g_crossweftFactory;
    if (clsid == CLSID_VUSKConsumerManager)
        return &g_consumerManagerFactory;
    return nullptr;
}

HINSTANCE ModuleInstance()
{
    static HINSTANCE instance = [] {
        HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&ModuleInstance));
        // The handle names the module; the reference that finding it took is not kept.
        if (self)
            FreeLibrary(self);
        return static_cast<HINSTANCE>(self);
    }();
    return instance;
}

LSTATUS SetDefault(const std::wstring& key, const wchar_t* value)
{
    HKEY handle = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status;
}

// The ProgID keys and the class key with its ProgIDs; the class key is
// written anew, as its removal takes it whole.
HRESULT WriteClassKeys(const ClassRow& row)
{
    const std::wstring description = std::wstring(row.progName) + L" Class";
    const std::wstring independent = std::wstring(row.progPrefix) + row.progName;
    const std::wstring versioned = independent + L".1";
    const std::wstring clsid = platform::GuidToString(row.clsid);
    const std::wstring classKey = L"CLSID\\" + clsid;
    RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey.c_str());
    for (const auto& [key, value] : {std::pair{versioned, description},
                                     {versioned + L"\\CLSID", clsid},
                                     {independent, description},
                                     {independent + L"\\CLSID", clsid},
                                     {classKey, description},
                                     {classKey + L"\\ProgID", versioned},
                                     {classKey + L"\\VersionIndependentProgID", independent}}) {
        const LSTATUS status = SetDefault(key, value.c_str());
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

void RemoveClassKeys(const ClassRow& row)
{
    const std::wstring independent = std::wstring(row.progPrefix) + row.progName;
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (independent + L".1").c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, independent.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + platform::GuidToString(row.clsid)).c_str());
}

std::wstring AdapterKeyOf(const GUID& clsid)
{
    wchar_t family[520] = {};
    const std::wstring category = L"vusk\\Adapters\\" + platform::GuidToString(clsid);
    if (FAILED(KQConstructVersionRegKey(category.c_str(), nullptr, family, 520)))
        return L"";
    return family;
}

void WriteAdapterKey(const GUID& clsid)
{
    const std::wstring key = AdapterKeyOf(clsid);
    HKEY handle = nullptr;
    if (!key.empty() &&
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) ==
            ERROR_SUCCESS)
        RegCloseKey(handle);
}

void RemoveAdapterKey(const GUID& clsid)
{
    const std::wstring key = AdapterKeyOf(clsid);
    if (!key.empty())
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
}

} // namespace

HRESULT vusk::GetModuleClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Objects of this module are only used in process: there is no marshalling
    // factory, and its class (the identifier of IVUSKConsumerManager2) is not served.
    ClassFactory* factory = FactoryOf(clsid);
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(iid, out);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return vusk::GetModuleClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow()
{
    return g_locks == 0 && vusk::ModuleObjectCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    const HINSTANCE module = ModuleInstance();
    VUSKRegisterQualityManager(KQ_MT_AUDIO, CLSID_VUSKAudioQualityManager, L"Audio Quality Manager", L"1.0.0.0");
    VUSKRegisterQualityManager(KQ_MT_IMAGE, CLSID_VUSKVideoQualityManager, L"Video Quality Manager", L"1.0.0.0");
    // The process-wide client table is made on its first query and started as a generic object.
    KQRegisterGenericObjEx(CLSID_GlobalVUSKTable, L"VUSKTable", FALSE, GUID_NULL, module);
    // So is the quality manager of each media type.
    KQRegisterGenericObjEx(CLSID_VUSKAudioQualityManager, L"VUSKAudioQualityManager", FALSE, GUID_NULL, module);
    KQRegisterGenericObjEx(CLSID_VUSKVideoQualityManager, L"VUSKVideoQualityManager", FALSE, GUID_NULL, module);
    for (const auto& row : kClasses)
        if (row.progName && FAILED(WriteClassKeys(row)))
            break;
    // After the class keys, which are written anew, so the server entries stay.
    for (const auto& row : kClasses)
        KSRegisterCOMObject(row.clsid, module, row.name);
    // The adapters a user may add are listed by name and version; the older
    // classes keep a key only, so that older tables naming them still load.
    for (const GUID* clsid : kAdapterClasses)
        WriteAdapterKey(*clsid);
    VUSKRegisterTableAdapter(vusk::CLSID_VUSKAVTableAdapter, L"Vorn Media Storage", L"1.0.0.0");
    VUSKRegisterTableAdapter(CLSID_VUSKServerTableAdapter, L"Vorn Media Indexing Service", L"1.1.0.0");
    VUSKRegisterTableAdapter(CLSID_VUSKCrossweftAdapter, L"Vorn Crossweft Media Indexer", L"1.0.0.0");
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    VUSKUnregisterQualityManager(KQ_MT_AUDIO);
    VUSKUnregisterQualityManager(KQ_MT_IMAGE);
    // The media table's own class goes too: older registrations made it a generic object.
    KQUnRegisterGenericObjEx(CLSID_VUSKTable, ModuleInstance());
    KQUnRegisterGenericObjEx(CLSID_GlobalVUSKTable, ModuleInstance());
    KQUnRegisterGenericObjEx(CLSID_VUSKAudioQualityManager, ModuleInstance());
    KQUnRegisterGenericObjEx(CLSID_VUSKVideoQualityManager, ModuleInstance());
    for (const auto& row : kClasses)
        KSUnregisterCOMObject(row.clsid);
    for (const GUID* clsid : kAdapterClasses)
        RemoveAdapterKey(*clsid);
    for (const auto& row : kClasses)
        if (row.progName)
            RemoveClassKeys(row);
    return S_OK;
}
