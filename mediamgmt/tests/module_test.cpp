#include "media_table_doubles.h"

#include <vusk/client_tables.h>
#include <vusk/consumer_manager.h>

#include <vusk/quality_managers.h>
#include <vusk/table_adapters.h>

#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>
#include <platform/guid.h>
#include <platform/module.h>
#include <platform/persist.h>

#include <gtest/gtest.h>

using namespace vusk_table_test;

namespace {

// The server's own entry points, as the platform's activation finds them.
class Server {
public:
    Server() : m_module(LoadLibraryW(platform::FromUtf8(std::string(TOVALINE_BIN_DIR) + "/libvusk.so").c_str()))
    {
        EXPECT_NE(m_module, nullptr);
        getClassObject = platform::ProcAs<decltype(getClassObject)>(m_module, "DllGetClassObject");
        canUnload = platform::ProcAs<decltype(canUnload)>(m_module, "DllCanUnloadNow");
        registerServer = platform::ProcAs<decltype(registerServer)>(m_module, "DllRegisterServer");
        unregisterServer = platform::ProcAs<decltype(unregisterServer)>(m_module, "DllUnregisterServer");
    }
    ~Server() { FreeLibrary(m_module); }

    platform::ComPtr<IClassFactory> Factory(REFCLSID clsid)
    {
        platform::ComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, factory.put_void()), S_OK);
        return factory;
    }

    HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*canUnload)() = nullptr;
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
    HINSTANCE Module() const { return m_module; }

private:
    HMODULE m_module;
};

// An outer object that holds an inner one and counts its own references.
class Outer final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
    platform::ComPtr<IUnknown> inner;
};

std::wstring Default(const std::wstring& key, const wchar_t* name = nullptr, HKEY root = HKEY_CLASSES_ROOT)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return L"<none>";
    wchar_t value[260] = {};
    DWORD size = sizeof(value);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? value : L"<none>";
}

TEST_F(TableTest, TheServerMakesTablesAndEnumeratorsByClass)
{
    Server server;
    ASSERT_NE(server.getClassObject, nullptr);
    auto factory = server.Factory(CLSID_GlobalVUSKTable);
    EXPECT_EQ(server.canUnload(), S_FALSE);
    platform::ComPtr<IPersistStream> table;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistStream, table.put_void()), S_OK);
    CLSID id{};
    EXPECT_EQ(table->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_VUSKTable);
    platform::ComPtr<IVUSKTable> first;
    platform::ComPtr<IVUSKTable3> third;
    table->QueryInterface(IID_IVUSKTable, first.put_void());
    table->QueryInterface(IID_IVUSKTable3, third.put_void());
    EXPECT_EQ(static_cast<IVUSKTable*>(third.get()), first.get());

    // Both classes live inside an aggregate, which answers for their identity.
    for (const GUID* clsid : {&CLSID_VUSKTable, &CLSID_EnumVUSKChannel}) {
        Outer outer;
        auto classFactory = server.Factory(*clsid);
        ASSERT_EQ(classFactory->CreateInstance(&outer, IID_IUnknown, outer.inner.put_void()), S_OK);
        platform::ComPtr<IUnknown> face;
        const GUID& iid = *clsid == CLSID_VUSKTable ? IID_IVUSKTableInspector : IID_IEnumVUSKChannel;
        ASSERT_EQ(outer.QueryInterface(iid, face.put_void()), S_OK);
        platform::ComPtr<IUnknown> identity;
        ASSERT_EQ(face->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
        void* refused = nullptr;
        EXPECT_EQ(classFactory->CreateInstance(&outer, IID_IVUSKTable, &refused), CLASS_E_NOAGGREGATION);
    }
    platform::ComPtr<IEnumVUSKChannel> orphan;
    ASSERT_EQ(server.Factory(CLSID_EnumVUSKChannel)->CreateInstance(nullptr, IID_IEnumVUSKChannel, orphan.put_void()),
              S_OK);
    tagVUSKChannel channel{};
    ULONG fetched = 0;
    EXPECT_EQ(orphan->Next(1, &channel, &fetched), E_UNEXPECTED);

    void* none = nullptr;
    // The marshalling factory's class is the identifier of the consumer manager's second face.
    EXPECT_EQ(server.getClassObject(IID_IVUSKConsumerManager2, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    // Objects and held factories keep the module; a lock does too.
    orphan.reset();
    table.reset();
    first.reset();
    third.reset();
    EXPECT_EQ(server.canUnload(), S_FALSE);
    factory.reset();
    m_tables.clear();
    EXPECT_EQ(server.canUnload(), S_OK);
    server.Factory(CLSID_VUSKTable)->LockServer(TRUE);
    EXPECT_EQ(server.canUnload(), S_FALSE);
    server.Factory(CLSID_VUSKTable)->LockServer(FALSE);
    EXPECT_EQ(server.canUnload(), S_OK);
}

// Every class the server makes lives inside an aggregate: its faces answer for
// the outer object and count on it, and the object answers its own class
// whatever identifier it was made under.
TEST_F(TableTest, EveryServedClassIsMadeInsideAnAggregate)
{
    Server server;
    struct Row {
        GUID clsid;
        const GUID* face;
        GUID own; // the class GetClassID answers, or null without persistence
    };
    const GUID storage = {0x5C5C0435, 0x98AF, 0x459B, {0x8E, 0x5A, 0x52, 0x08, 0xEE, 0x9C, 0xBF, 0x43}};
    const Row rows[] = {
        {CLSID_VUSKTable, &IID_IPersistStream, CLSID_VUSKTable},
        {CLSID_GlobalVUSKTable, &IID_IPersistStream, CLSID_VUSKTable},
        {CLSID_EnumVUSKChannel, &IID_IEnumVUSKChannel, GUID_NULL},
        {{0x5E4DF756, 0x1D6F, 0x491D, {0x9C, 0x3F, 0xA9, 0x41, 0x38, 0x4C, 0x73, 0x34}}, &IID_IPersistStream, storage},
        {storage, &IID_IPersistStream, storage},
        {{0x33475C2C, 0xC61F, 0x11D4, {0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F}}, &IID_IPersistStream, storage},
        {{0x0441FE7C, 0xC61B, 0x11D4, {0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F}}, &IID_IPersistStream, storage},
        {CLSID_VUSKServerTableAdapter, &IID_IPersistStream, CLSID_VUSKServerTableAdapter},
        {CLSID_VUSKCrossweftAdapter, &IID_IPersistStream, CLSID_VUSKCrossweftAdapter},
        {CLSID_VUSKAudioQualityManager, &IID_IPersistStream, CLSID_VUSKAudioQualityManager},
        {CLSID_VUSKVideoQualityManager, &IID_IPersistStream, CLSID_VUSKVideoQualityManager},
        {CLSID_VUSKConsumerManager, &IID_IPersistFile, CLSID_VUSKConsumerManager},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::ToUtf8(platform::GuidToString(row.clsid)));
        {
            Outer outer;
            auto factory = server.Factory(row.clsid);
            ASSERT_TRUE(factory);
            void* refused = nullptr;
            EXPECT_EQ(factory->CreateInstance(&outer, *row.face, &refused), CLASS_E_NOAGGREGATION);
            EXPECT_EQ(refused, nullptr);
            ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner.put_void()), S_OK);
            EXPECT_NE(outer.inner.get(), static_cast<IUnknown*>(&outer));
            platform::ComPtr<IUnknown> face;
            ASSERT_EQ(outer.QueryInterface(*row.face, face.put_void()), S_OK);
            EXPECT_EQ(outer.refs, 2u);
            platform::ComPtr<IUnknown> identity;
            ASSERT_EQ(face->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
            EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
            identity.reset();
            if (row.own != GUID_NULL) {
                CLSID id{};
                EXPECT_EQ(static_cast<IPersist*>(face.get())->GetClassID(&id), S_OK);
                EXPECT_EQ(id, row.own);
            }
            face.reset();
            EXPECT_EQ(outer.refs, 1u);
            // Alone, the same class answers for itself.
            platform::ComPtr<IUnknown> alone;
            ASSERT_EQ(factory->CreateInstance(nullptr, *row.face, alone.put_void()), S_OK);
            platform::ComPtr<IUnknown> self;
            ASSERT_EQ(alone->QueryInterface(IID_IUnknown, self.put_void()), S_OK);
            platform::ComPtr<IUnknown> again;
            ASSERT_EQ(self->QueryInterface(*row.face, again.put_void()), S_OK);
            EXPECT_EQ(again.get(), alone.get());
        }
        // The inner object went with the outer one; nothing keeps the module.
        m_tables.clear();
        EXPECT_EQ(server.canUnload(), S_OK);
    }
}

TEST_F(TableTest, RegistrationWritesAndRemovesOnlyTheModulesKeys)
{
    Server server;
    tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, L"Other.Class", nullptr, L"kept");
    ASSERT_EQ(server.registerServer(), S_OK);
    const std::wstring table = L"CLSID\\{A9070C76-C573-11D4-8413-009027BC38A1}";
    // The server entry's name comes last and names the implementation class.
    EXPECT_EQ(Default(table), L"VUSKTable");
    EXPECT_EQ(Default(L"Vusk.VUSKTable.1"), L"VUSKTable Class");
    EXPECT_EQ(Default(table + L"\\ProgID"), L"Vusk.VUSKTable.1");
    EXPECT_EQ(Default(table + L"\\VersionIndependentProgID"), L"Vusk.VUSKTable");
    EXPECT_EQ(Default(L"Vusk.VUSKTable.1\\CLSID"), L"{A9070C76-C573-11D4-8413-009027BC38A1}");
    // The consumer manager's ProgIDs begin with "Vusks.".
    EXPECT_EQ(Default(L"Vusks.VUSKConsumerManager.1"), L"VUSKConsumerManager Class");
    EXPECT_EQ(Default(L"CLSID\\{C618F564-3E52-11D5-A2F6-08003604371F}\\VersionIndependentProgID"),
              L"Vusks.VUSKConsumerManager");
    EXPECT_EQ(Default(L"Vusk.VUSKConsumerManager.1"), L"<none>");
    for (const wchar_t* clsid : {L"{A9070C76-C573-11D4-8413-009027BC38A1}", L"{E9FB7E7F-29CE-4A94-9B06-0C6C0623760F}",
                                 L"{7BA19A0E-C6CA-11D4-A2CE-08003604371F}"})
        EXPECT_EQ(Default(std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    // The adapters a user may add are listed with their names and versions.
    tagVUSK_ADAPTER_INFO* adapters = nullptr;
    ULONG count = 0;
    ASSERT_EQ(VUSKGetRegisteredTableAdapters(&adapters, &count), S_OK);
    std::map<std::wstring, std::wstring> named;
    for (ULONG i = 0; i < count; ++i)
        if (adapters[i].name[0])
            named[adapters[i].name] = adapters[i].version;
    CoTaskMemFree(adapters);
    EXPECT_EQ(named, (std::map<std::wstring, std::wstring>{{L"Vorn Media Storage", L"1.0.0.0"},
                                                           {L"Vorn Media Indexing Service", L"1.1.0.0"},
                                                           {L"Vorn Crossweft Media Indexer", L"1.0.0.0"}}));
    // Registering again writes the same.
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(Default(table + L"\\InprocServer32", L"ThreadingModel"), L"Both");

    // Generic-object entries of the module, the media table's own class among
    // them (older registrations wrote it), all go on unregistration.
    ASSERT_EQ(KQRegisterGenericObjEx(CLSID_VUSKTable, L"VUSKTable", FALSE, GUID_NULL, server.Module()), S_OK);
    wchar_t generic[1024] = {};
    ASSERT_EQ(KQResourceConstructRegKey(server.Module(), L"Desktop Generic Object", generic, 1024), S_OK);
    const std::wstring objects = generic;
    for (const GUID* clsid : {&CLSID_VUSKTable, &CLSID_GlobalVUSKTable, &CLSID_VUSKAudioQualityManager})
        EXPECT_NE(Default(objects + L"\\" + platform::GuidToString(*clsid), L"Name", HKEY_LOCAL_MACHINE), L"<none>");

    ASSERT_EQ(server.unregisterServer(), S_OK);
    for (const GUID* clsid : {&CLSID_VUSKTable, &CLSID_GlobalVUSKTable, &CLSID_VUSKAudioQualityManager})
        EXPECT_EQ(Default(objects + L"\\" + platform::GuidToString(*clsid), L"Name", HKEY_LOCAL_MACHINE), L"<none>");
    EXPECT_EQ(Default(table), L"<none>");
    EXPECT_EQ(Default(L"Vusk.VUSKTable.1"), L"<none>");
    EXPECT_EQ(Default(L"Vusk.EnumVUSKChannel"), L"<none>");
    EXPECT_EQ(Default(L"Vusks.VUSKConsumerManager"), L"<none>");
    EXPECT_EQ(Default(L"Other.Class"), L"kept");
}

// Both quality managers are served by class, alone or inside an aggregate,
// and registration names them as the quality managers of their media types.
TEST_F(TableTest, QualityManagersAreServedAndRegistered)
{
    Server server;
    for (const GUID* clsid : {&CLSID_VUSKAudioQualityManager, &CLSID_VUSKVideoQualityManager}) {
        auto factory = server.Factory(*clsid);
        platform::ComPtr<IPersistStream> persist;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersistStream, persist.put_void()), S_OK);
        CLSID id{};
        EXPECT_EQ(persist->GetClassID(&id), S_OK);
        EXPECT_EQ(id, *clsid);
        platform::ComPtr<IKQGeneric> generic;
        EXPECT_EQ(persist->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);

        Outer outer;
        ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner.put_void()), S_OK);
        platform::ComPtr<IVUSKQualityManager> manager;
        ASSERT_EQ(outer.QueryInterface(IID_IVUSKQualityManager, manager.put_void()), S_OK);
        platform::ComPtr<IUnknown> identity;
        ASSERT_EQ(manager->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
        void* refused = nullptr;
        EXPECT_EQ(factory->CreateInstance(&outer, IID_IVUSKQualityManager, &refused), CLASS_E_NOAGGREGATION);
    }

    ASSERT_EQ(server.registerServer(), S_OK);
    for (const auto& [clsid, name] :
         {std::pair{L"{728EBD54-C6D7-11D4-A2CE-08003604371F}", L"VUSKAudioQualityManager"},
          std::pair{L"{728EBD55-C6D7-11D4-A2CE-08003604371F}", L"VUSKVideoQualityManager"}}) {
        const std::wstring key = std::wstring(L"CLSID\\") + clsid;
        EXPECT_EQ(Default(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
        EXPECT_EQ(Default(key + L"\\ProgID"), std::wstring(L"Vusk.") + name + L".1");
    }
    for (const auto& [type, clsid] : {std::pair{2, L"{728EBD54-C6D7-11D4-A2CE-08003604371F}"},
                                      std::pair{1, L"{728EBD55-C6D7-11D4-A2CE-08003604371F}"}}) {
        wchar_t key[260] = {};
        ASSERT_EQ(
            KQConstructVersionRegKey((L"vusk\\QualityManager\\" + std::to_wstring(type)).c_str(), nullptr, key, 260),
            S_OK);
        EXPECT_EQ(Default(key, L"CLSID", HKEY_LOCAL_MACHINE), clsid);
    }
    ASSERT_EQ(server.unregisterServer(), S_OK);
    EXPECT_EQ(Default(L"Vusk.VUSKAudioQualityManager.1"), L"<none>");
    EXPECT_EQ(Default(L"CLSID\\{728EBD55-C6D7-11D4-A2CE-08003604371F}"), L"<none>");
}

} // namespace
