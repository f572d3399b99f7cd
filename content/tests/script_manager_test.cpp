#include "scripting/script_manager.h"
#include "scripting/script_type_info.h"
#include "scripting_test_support.h"

#include <corbel/generic_objects.h>
#include <corbel/simple_parser.h>
#include <dovrik/script_deparser.h>
#include <platform/inproc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dovrik_test::ComPtr;
using dovrik_test::CountingHost;
using dovrik_test::ScriptingTest;
using dovrik_test::Wide;
using dovrik_test::WriteText;

ComPtr<ITypeInfo> EnumType(const wchar_t* name)
{
    platform::TypeDescription type;
    type.name = name;
    type.kind = TKIND_ENUM;
    type.constants = {{L"first", 1}};
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(platform::CreateTypeInfoFromDescription(type, info.put()), S_OK);
    return info;
}

std::string Library(const std::string& uuidTail, const std::string& body)
{
    return "<typelib uuid=\"{6B1F0C40-1A2B-4C3D-8E9F-" + uuidTail + "}\" version=\"3.1\">" + body + "</typelib>";
}

TEST(ScriptTypeInfos, SixteenNamesLeaveTheLastFifteenEvenWhenTheFirstWasFound)
{
    ComPtr<IKQScriptTypeInfoCollection> collection(new dovrik::CKQScriptTypeInfoCollection(), false);
    std::vector<std::wstring> names;
    for (int i = 0; i < 16; ++i) {
        names.push_back(L"Type" + std::to_wstring(100 + i));
        ASSERT_EQ(collection->AddTypeInfo(names.back().c_str(), EnumType(names.back().c_str()).get()), S_OK);
        if (i == 1) {
            // Finding does not refresh the first name's stamp.
            ComPtr<ITypeInfo> found;
            ASSERT_EQ(collection->FindTypeInfo(names[0].c_str(), found.put()), S_OK);
            EXPECT_NE(found.get(), nullptr);
        }
    }
    ComPtr<ITypeInfo> found;
    EXPECT_EQ(collection->FindTypeInfo(names[0].c_str(), found.put()), S_FALSE);
    EXPECT_EQ(found.get(), nullptr);
    for (int i = 1; i < 16; ++i) {
        EXPECT_EQ(collection->FindTypeInfo(names[i].c_str(), found.put()), S_OK) << i;
        EXPECT_NE(found.get(), nullptr);
    }
    // Names are case-sensitive; a present name keeps its first description.
    EXPECT_EQ(collection->FindTypeInfo(L"type101", found.put()), S_FALSE);
    ComPtr<ITypeInfo> before;
    collection->FindTypeInfo(names[5].c_str(), before.put());
    ASSERT_EQ(collection->AddTypeInfo(names[5].c_str(), EnumType(L"other").get()), S_OK);
    collection->FindTypeInfo(names[5].c_str(), found.put());
    EXPECT_EQ(found.get(), before.get());
}

TEST(ScriptTypeInfos, EnumeratorWalksNamesInCodeOrderAndNextPastTheEndReturnsTheRest)
{
    ComPtr<IKQScriptTypeInfoCollection> collection(new dovrik::CKQScriptTypeInfoCollection(), false);
    for (const wchar_t* name : {L"ab", L"B", L"a"})
        ASSERT_EQ(collection->AddTypeInfo(name, EnumType(name).get()), S_OK);
    ComPtr<IKQEnumScriptTypeInfos> walker;
    ASSERT_EQ(collection->EnumTypeInfos(walker.put()), S_OK);
    collection.reset(); // the enumerator keeps the collection alive
    IKQScriptTypeInfo* got[5] = {};
    ULONG fetched = 99;
    ASSERT_EQ(walker->Skip(1), S_OK);
    ComPtr<IKQEnumScriptTypeInfos> clone;
    ASSERT_EQ(walker->Clone(clone.put()), S_OK);
    ASSERT_EQ(walker->Next(5, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    std::vector<std::wstring> order;
    for (ULONG i = 0; i < fetched; ++i) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(got[i]->GetTypeInfo(info.put()), S_OK);
        BSTR name = nullptr;
        UINT count = 0;
        info->GetNames(MEMBERID_NIL, &name, 1, &count);
        order.emplace_back(name);
        SysFreeString(name);
        got[i]->Release();
    }
    // "B" (66) sorts before "a" (97), and "a" before "ab".
    EXPECT_EQ(order, (std::vector<std::wstring>{L"a", L"ab"}));
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);
    got[0]->Release();
    EXPECT_EQ(walker->Skip(1), S_FALSE);
    EXPECT_EQ(walker->Reset(), S_OK);
    EXPECT_EQ(walker->Skip(3), S_OK);
    EXPECT_EQ(walker->Next(1, nullptr, nullptr), E_POINTER);
}

TEST(ScriptTypeInfos, AnEnumeratorOutlivesAnEvictionOfItsEntry)
{
    ComPtr<IKQScriptTypeInfoCollection> collection(new dovrik::CKQScriptTypeInfoCollection(), false);
    for (int i = 0; i < 15; ++i) {
        const std::wstring name = L"T" + std::to_wstring(10 + i);
        ASSERT_EQ(collection->AddTypeInfo(name.c_str(), EnumType(name.c_str()).get()), S_OK);
    }
    ComPtr<IKQEnumScriptTypeInfos> walker;
    ASSERT_EQ(collection->EnumTypeInfos(walker.put()), S_OK);
    ASSERT_EQ(walker->Skip(0), S_OK); // stands on "T10", the oldest
    ASSERT_EQ(collection->AddTypeInfo(L"T99", EnumType(L"T99").get()), S_OK);
    IKQScriptTypeInfo* got[20] = {};
    ULONG fetched = 0;
    EXPECT_EQ(walker->Next(20, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 15u);
    for (ULONG i = 0; i < fetched; ++i)
        got[i]->Release();
}

class ScriptTypeLibs : public ScriptingTest {};

TEST_F(ScriptTypeLibs, KeepsOnlyLibrariesWithEnumerationsOrAliasesAndTheFirstDefinitionWins)
{
    const auto interfaces = m_scripts / "interfaces.tlb";
    const auto first = m_scripts / "first.tlb";
    const auto second = m_scripts / "second.tlb";
    const auto alias = m_scripts / "alias.tlb";
    const auto binary = m_scripts / "binary.tlb";
    WriteText(interfaces, Library("000000000001", "<interface name=\"IKQA\"/><coclass name=\"KQA\"/>"));
    WriteText(first, Library("000000000002", "<enum name=\"KQMode\"><const name=\"one\" value=\"1\"/></enum>"));
    WriteText(second, Library("000000000003", "<enum name=\"KQMode\"><const name=\"two\" value=\"2\"/></enum>"));
    WriteText(alias, Library("000000000004", "<alias name=\"KQCount\" type=\"VT_I4\"/>"));
    WriteText(binary, std::string("MSFT\x02\x00\x01\x00", 8));

    ComPtr<IKQScriptTypeLibCollection> libs(new dovrik::CKQScriptTypeLibCollection(), false);
    EXPECT_EQ(libs->AddTypeLib(Wide(interfaces).c_str()), S_FALSE);
    EXPECT_EQ(libs->AddTypeLib(Wide(binary).c_str()), TYPE_E_UNSUPFORMAT);
    EXPECT_EQ(libs->AddTypeLib(Wide(m_scripts / "missing.tlb").c_str()), TYPE_E_IOERROR);
    EXPECT_EQ(libs->AddTypeLib(nullptr), E_POINTER);
    ASSERT_EQ(libs->AddTypeLib(Wide(first).c_str()), S_OK);
    ASSERT_EQ(libs->AddTypeLib(Wide(second).c_str()), S_OK);
    ASSERT_EQ(libs->AddTypeLib(Wide(alias).c_str()), S_OK);

    ComPtr<IKQEnumScriptTypeLibs> walker;
    ASSERT_EQ(libs->EnumTypeLibs(walker.put()), S_OK);
    IKQScriptTypeLib* got[4] = {};
    ULONG fetched = 0;
    ASSERT_EQ(walker->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    const char* tails[] = {"000000000002", "000000000003", "000000000004"};
    for (ULONG i = 0; i < fetched; ++i) {
        GUID id{};
        ULONG major = 0;
        ULONG minor = 0;
        ASSERT_EQ(got[i]->GetLibId(&id), S_OK);
        EXPECT_EQ(platform::GuidToString(id), L"{6B1F0C40-1A2B-4C3D-8E9F-" + platform::FromUtf8(tails[i]) + L"}");
        ASSERT_EQ(got[i]->GetMajorVersion(&major), S_OK);
        ASSERT_EQ(got[i]->GetMinorVersion(&minor), S_OK);
        EXPECT_EQ(major, 3u);
        EXPECT_EQ(minor, 1u);
        EXPECT_EQ(got[i]->GetLibId(nullptr), E_POINTER);
        got[i]->Release();
    }
    // A skip stops at the end; a clone goes on from where it was made.
    EXPECT_EQ(walker->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(walker->Clone(nullptr), E_POINTER);
    EXPECT_EQ(walker->Reset(), S_OK);
    EXPECT_EQ(walker->Skip(2), S_OK);
    ComPtr<IKQEnumScriptTypeLibs> clone;
    ASSERT_EQ(walker->Clone(clone.put()), S_OK);
    EXPECT_EQ(walker->Skip(2), S_FALSE);
    EXPECT_EQ(walker->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    ASSERT_EQ(clone->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    GUID last{};
    ASSERT_EQ(got[0]->GetLibId(&last), S_OK);
    EXPECT_EQ(platform::GuidToString(last), L"{6B1F0C40-1A2B-4C3D-8E9F-000000000004}");
    got[0]->Release();

    ComPtr<ITypeInfo> mode;
    ASSERT_EQ(libs->FindTypeInfo(L"KQMode", mode.put()), S_OK);
    VARDESC* var = nullptr;
    ASSERT_EQ(mode->GetVarDesc(0, &var), S_OK);
    EXPECT_EQ(var->lpvarValue->lVal, 1); // from the library added first
    mode->ReleaseVarDesc(var);
    EXPECT_EQ(libs->FindTypeInfo(L"KQAbsent", mode.put()), S_FALSE);
    EXPECT_EQ(mode.get(), nullptr);
    EXPECT_EQ(libs->FindTypeInfo(nullptr, mode.put()), E_POINTER);
}

TEST(ScriptInstallFolders, RegistryTextBecomesAFolder)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:|A||B", L"C:/A/B/"},
        {L"C:|Tools|Lib", L"C:/Tools/Lib/"},
        {L"|opt|kq|", L"/opt/kq/"},
        {L"||opt", L"/opt/"},
        {L"", L""},
    };
    for (const auto& [text, expected] : cases) {
        wchar_t folder[260];
        ASSERT_EQ(dovrik::KQScriptFolderFromRegistryText(text, folder, 260), S_OK) << platform::ToUtf8(text);
        EXPECT_STREQ(folder, expected);
    }
    wchar_t small[4];
    EXPECT_EQ(dovrik::KQScriptFolderFromRegistryText(L"abc|d", small, 4), E_FAIL);
}

class ScriptManager : public ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        m_app = m_folder / "app";
        m_family = m_folder / "family";
        std::filesystem::create_directories(m_app);
        std::filesystem::create_directories(m_family);
        InstallFolders(m_app, m_family);
    }
    ComPtr<IKQScriptCache> Cache()
    {
        ComPtr<IKQScriptCache> cache;
        EXPECT_EQ(KQQueryGenericObject(CLSID_KQScriptManager, IID_IKQScriptCache, cache.put_void()), S_OK);
        return cache;
    }
    // A cache entry over a counting host; the dispatch is the host's stand-in.
    ComPtr<IKQScriptCacheEntry> Entry(CountingHost& host, IDispatch* dispatch)
    {
        return ComPtr<IKQScriptCacheEntry>(new dovrik::CKQScriptCacheEntry(&host, dispatch), false);
    }
    std::filesystem::path m_app;
    std::filesystem::path m_family;
};

// The cache needs a dispatch object; the entry only holds it.
class NullDispatch final : public dovrik_test::StackUnknown<IDispatch, IID_IDispatch> {
public:
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

TEST_F(ScriptManager, InitMarksTheSessionAndLoadsTheLibrariesOfBothFolders)
{
    WriteText(m_app / "colours.tlb",
              Library("000000000010", "<enum name=\"KQColour\"><const name=\"kqRed\" value=\"1\"/>"
                                      "<const name=\"kqGreen\" value=\"2\"/></enum><alias name=\"KQHue\" "
                                      "type=\"KQColour\"/>"));
    WriteText(m_family / "modes.tlb",
              Library("000000000011", "<enum name=\"KQMode\"><const name=\"kqFast\" value=\"-4\"/></enum>"));
    WriteText(m_family / "broken.tlb", "<typelib");
    WriteText(m_family / "notes.txt", Library("000000000012", "<enum name=\"KQNote\"/>"));

    ComPtr<IKQScriptEnumHelper> helper;
    ASSERT_EQ(KQQueryGenericObject(CLSID_KQScriptManager, IID_IKQScriptEnumHelper, helper.put_void()), S_OK);

    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(m_cpm->GetAmbientValue(L"ScriptingSessionActive", &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_FALSE);
    ASSERT_EQ(m_cpm->GetAmbientValue(L"CommandMode", &value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 1);

    ComPtr<IKQScriptTypeLibCollection> libs;
    ASSERT_EQ(helper->GetTypeLibCollection(libs.put()), S_OK);
    ComPtr<IKQEnumScriptTypeLibs> walker;
    ASSERT_EQ(libs->EnumTypeLibs(walker.put()), S_OK);
    IKQScriptTypeLib* got[3] = {};
    ULONG fetched = 0;
    walker->Next(3, got, &fetched);
    EXPECT_EQ(fetched, 2u); // the broken library and the text file are skipped
    for (ULONG i = 0; i < fetched; ++i)
        got[i]->Release();

    LONG number = 77;
    EXPECT_EQ(helper->GetEnumValue(L"KQColour", L"KQGREEN", &number), S_OK);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(helper->GetEnumValue(L"KQHue", L"kqred", &number), S_OK); // through the alias
    EXPECT_EQ(number, 1);
    number = 77;
    EXPECT_EQ(helper->GetEnumValue(L"KQColour", L"kqBlue", &number), S_OK);
    EXPECT_EQ(number, 77);
    EXPECT_EQ(helper->GetEnumValue(L"KQShade", L"kqRed", &number), E_UNEXPECTED);

    BSTR name = SysAllocString(L"kept");
    EXPECT_EQ(helper->GetEnumName(L"KQMode", 3, &name), S_OK);
    EXPECT_STREQ(name, L"kept");
    SysFreeString(name);
    name = nullptr;
    ASSERT_EQ(helper->GetEnumName(L"KQMode", -4, &name), S_OK);
    EXPECT_STREQ(name, L"kqFast");
    SysFreeString(name);

    // Resolved names are kept in the type-information collection.
    ComPtr<IKQScriptTypeInfoCollection> infos;
    ASSERT_EQ(helper->GetTypeInfoCollection(infos.put()), S_OK);
    ComPtr<ITypeInfo> cached;
    EXPECT_EQ(infos->FindTypeInfo(L"KQMode", cached.put()), S_OK);
    EXPECT_EQ(infos->FindTypeInfo(L"KQShade", cached.put()), S_FALSE);
}

TEST_F(ScriptManager, WithoutTheInstallationRecordTheManagerIsNotMade)
{
    ASSERT_EQ(
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kKQCoexistenceKey) + L"\\" + dovrik_test::BinBar()).c_str()),
        ERROR_SUCCESS);
    ComPtr<IKQScriptCache> cache;
    EXPECT_TRUE(FAILED(KQQueryGenericObject(CLSID_KQScriptManager, IID_IKQScriptCache, cache.put_void())));
    EXPECT_EQ(cache.get(), nullptr);
}

TEST_F(ScriptManager, ClassIsOneInstanceWithoutAggregation)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQScriptManager, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IUnknown> a;
    ComPtr<IUnknown> b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQScriptCache, a.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQScriptCache, b.put_void()), S_OK);
    EXPECT_EQ(a.get(), b.get());
    dovrik_test::StackUnknown<IUnknown, IID_IUnknown> outer;
    ComPtr<IUnknown> aggregated;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, aggregated.put_void()), CLASS_E_NOAGGREGATION);
}

TEST_F(ScriptManager, CacheEvictsTheLeastRecentlyUsedAndDropsAChangedFile)
{
    auto cache = Cache();
    ASSERT_NE(cache.get(), nullptr);
    NullDispatch dispatch;
    CountingHost hosts[5];
    std::vector<std::wstring> paths;
    for (int i = 0; i < 4; ++i) {
        const auto path = m_scripts / ("s" + std::to_string(i) + ".js");
        WriteText(path, "function f() {}");
        paths.push_back(Wide(path));
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(cache->AddEntry(paths[i].c_str(), Entry(hosts[i], &dispatch).get()), S_OK);
    // Using the first makes the second the least recent.
    ComPtr<IKQScriptCacheEntry> found;
    ASSERT_EQ(cache->FindEntry(paths[0].c_str(), found.put()), S_OK);
    ASSERT_NE(found.get(), nullptr);
    found.reset();
    ASSERT_EQ(cache->AddEntry(paths[3].c_str(), Entry(hosts[3], &dispatch).get()), S_OK);
    EXPECT_EQ(hosts[1].closes, 1);
    ASSERT_EQ(cache->FindEntry(paths[1].c_str(), found.put()), S_OK);
    EXPECT_EQ(found.get(), nullptr);
    for (int i : {0, 2, 3}) {
        ASSERT_EQ(cache->FindEntry(paths[i].c_str(), found.put()), S_OK);
        EXPECT_NE(found.get(), nullptr) << i;
        EXPECT_EQ(hosts[i].closes, 0);
    }
    found.reset();

    // A touched file is stale: the entry goes and its host is closed.
    dovrik_test::Touch(std::filesystem::path(platform::ToUtf8(paths[2])));
    ASSERT_EQ(cache->FindEntry(paths[2].c_str(), found.put()), S_OK);
    EXPECT_EQ(found.get(), nullptr);
    EXPECT_EQ(hosts[2].closes, 1);

    // Paths that differ only in case are different entries.
    std::wstring upper = paths[0];
    upper.replace(upper.size() - 4, 4, L"S0.js");
    EXPECT_EQ(cache->FindEntry(upper.c_str(), found.put()), S_OK);
    EXPECT_EQ(found.get(), nullptr);
    ASSERT_EQ(cache->AddEntry(upper.c_str(), Entry(hosts[4], &dispatch).get()), S_OK);
    ASSERT_EQ(cache->FindEntry(paths[0].c_str(), found.put()), S_OK);
    EXPECT_NE(found.get(), nullptr);
    found.reset();

    EXPECT_EQ(cache->RemoveEntry(paths[0].c_str()), S_OK);
    EXPECT_EQ(hosts[0].closes, 1);
    EXPECT_EQ(cache->RemoveEntry(paths[0].c_str()), S_OK);
    // Termination closes what is left.
    cache.reset();
    KQTermGenericObjects();
    EXPECT_EQ(hosts[3].closes, 1);
    EXPECT_EQ(hosts[4].closes, 1);
}

TEST_F(ScriptManager, RegistryNamesTheManagerAndTheScriptClasses)
{
    GUID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"KQ.Dictionary", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_QBVTCollection);
    ASSERT_EQ(CLSIDFromProgID(L"SimpleParser.SimpleParser.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SimpleParser);
    ASSERT_EQ(CLSIDFromProgID(L"KQ.QBVBScriptDeparser", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_QBVBScriptDeparser);
    const std::wstring parser = L"CLSID\\" + platform::GuidToString(CLSID_SimpleParser);
    const std::wstring dictionary = L"CLSID\\" + platform::GuidToString(CLSID_QBVTCollection);
    const std::wstring handler = L"CLSID\\" + platform::GuidToString(CLSID_KQScriptHandler);
    const std::wstring library = L"TypeLib\\" + platform::GuidToString(LIBID_KQDictionary);
    struct Row {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    };
    const Row rows[] = {
        {parser, nullptr, L"SimpleParser Class"},
        {parser + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {parser + L"\\VersionIndependentProgID", nullptr, L"SimpleParser.SimpleParser"},
        {L"SimpleParser.SimpleParser\\CurVer", nullptr, L"SimpleParser.SimpleParser.1"},
        {handler, nullptr, L"ScriptHandler Class"},
        {handler + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {dictionary, nullptr, L"KQ Dictionary Class"},
        {dictionary + L"\\ProgID", nullptr, L"KQ.Dictionary.1"},
        {dictionary + L"\\TypeLib", nullptr, L"{C5C1152F-5471-11D2-BA4F-00A0C982A112}"},
        {dictionary + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {L"KQ.Dictionary\\CurVer", nullptr, L"KQ.Dictionary.1"},
        {L"CLSID\\" + platform::GuidToString(CLSID_KQScriptManager), nullptr, L"Script Manager"},
        // The library that key names, registered beside the module.
        {library + L"\\1.0", nullptr, L"KQ Automation Library"},
        {library + L"\\1.0\\FLAGS", nullptr, L"0"},
    };
    for (const Row& row : rows) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, row.key.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
            << platform::ToUtf8(row.key);
        wchar_t text[260] = {};
        DWORD bytes = sizeof text - sizeof(wchar_t);
        EXPECT_EQ(RegQueryValueExW(key, row.name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(std::wstring(text), row.value) << platform::ToUtf8(row.key);
    }
    EXPECT_TRUE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, dictionary + L"\\Programmable"));
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, handler + L"\\ProgID"));
    EXPECT_EQ(KQGenericObjectIsInstantiated(CLSID_KQScriptManager), S_FALSE);

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, L"KQ.Dictionary"));
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, L"SimpleParser.SimpleParser.1"));
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, dictionary));
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, library));
}

} // namespace
