#include "modules/test_servers.h"
#include "test_support.h"

#include <corbel/scripting_languages.h>

#include <platform/active_script.h>
#include <platform/guid.h>
#include <platform/module.h>
#include <platform/text.h>

namespace scripting_languages_test {

using corbel_test::SetString;
using platform::GuidToString;

// The engines are found once per process: every case runs in a process of its own.
class ScriptingLanguages : public corbel_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        m_servers = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_servers.so").c_str());
        ASSERT_NE(m_servers, nullptr);
        m_counts = platform::ProcAs<PFN_ScriptEngineCounts>(m_servers, "ScriptEngineCreations")();
    }
    void TearDown() override
    {
        FreeLibrary(m_servers);
        RegistryTest::TearDown();
    }

    // A class of the script-parsing category served by the test servers.
    static void RegisterEngine(const GUID& clsid, const wchar_t* name, const wchar_t* progId)
    {
        const std::wstring key = L"CLSID\\" + GuidToString(clsid);
        SetString(HKEY_CLASSES_ROOT, key, nullptr, name);
        SetString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr,
                  platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_servers.so"));
        SetString(HKEY_CLASSES_ROOT, key + L"\\Implemented Categories\\" + GuidToString(CATID_ActiveScriptParse),
                  L"Registered", L"");
        SetString(HKEY_CLASSES_ROOT, std::wstring(progId) + L"\\CLSID", nullptr, GuidToString(clsid));
    }
    // An extension whose file type names the engine's programmatic identifier.
    static void Associate(const wchar_t* extension, const wchar_t* fileType, const wchar_t* progId)
    {
        SetString(HKEY_CLASSES_ROOT, extension, nullptr, fileType);
        SetString(HKEY_CLASSES_ROOT, std::wstring(fileType) + L"\\ScriptEngine", nullptr, progId);
    }

    static GUID Lookup(const wchar_t* extension, HRESULT expected)
    {
        GUID language = {1, 2, 3, {4}};
        EXPECT_EQ(KQGetScriptingLanguageFromExtension(extension, &language), expected) << platform::ToUtf8(extension);
        return language;
    }

    HMODULE m_servers = nullptr;
    ScriptEngineCounts* m_counts = nullptr;
};

TEST_F(ScriptingLanguages, TheJavaScriptEngineClaimsJsFilesInAnyCase)
{
    if (!corbel_test::RunningThisTestInFreshProcess()) {
        EXPECT_EQ(corbel_test::RunThisTestInFreshProcess(m_folder / "fresh.db"), 0);
        return;
    }
    // No class registered at all: the fill fails and is tried again later.
    Lookup(L".js", E_UNEXPECTED);

    RegisterEngine(CLSID_TestEngineA, L"JavaScript", L"Tovaline.JavaScript");
    Associate(L".js", L"JSFile", L"Tovaline.JavaScript");
    EXPECT_EQ(Lookup(L".js", S_OK), CLSID_TestEngineA);
    EXPECT_EQ(Lookup(L".JS", S_OK), CLSID_TestEngineA);
    EXPECT_EQ(Lookup(L"js", S_FALSE), GUID_NULL);
    EXPECT_EQ(Lookup(L".vbs", S_FALSE), GUID_NULL);
    EXPECT_EQ(m_counts->created, 1); // probed once, and closed
    EXPECT_EQ(m_counts->closed, 1);
    const auto& languages = CKQScriptingLangInfo::s_mapScriptingLangInfo;
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_STREQ(languages.begin()->second->GetName(), L"JavaScript");

    // Filled once: later lookups read neither the registry nor the engines.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L".js");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"JSFile");
    EXPECT_EQ(CKQScriptingLangInfo::InitCache(), S_FALSE);
    EXPECT_EQ(Lookup(L".js", S_OK), CLSID_TestEngineA);
    EXPECT_EQ(m_counts->created, 1);

    GUID language{};
    EXPECT_EQ(KQGetScriptingLanguageFromExtension(nullptr, &language), E_POINTER);
    EXPECT_EQ(KQGetScriptingLanguageFromExtension(L".js", nullptr), E_POINTER);
}

TEST_F(ScriptingLanguages, EnginesThatParseShareExtensionsInKeyOrder)
{
    if (!corbel_test::RunningThisTestInFreshProcess()) {
        EXPECT_EQ(corbel_test::RunThisTestInFreshProcess(m_folder / "fresh.db"), 0);
        return;
    }
    RegisterEngine(CLSID_TestEngineA, L"JavaScript", L"Tovaline.JavaScript");
    Associate(L".js", L"JSFile", L"Tovaline.JavaScript");
    Associate(L".MJS", L"JSFile", L"Tovaline.JavaScript");
    // B is the platform's "JScript": it claims ".js" without an association.
    RegisterEngine(CLSID_TestEngineB, L"JScript Engine", L"JScript");
    // C cannot parse; D has no server at all.
    RegisterEngine(CLSID_TestEngineC, L"Plain", L"Tovaline.Plain");
    Associate(L".plain", L"PlainFile", L"Tovaline.Plain");
    const GUID noServer = {0xD0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x5C}};
    SetString(HKEY_CLASSES_ROOT,
              L"CLSID\\" + GuidToString(noServer) + L"\\Implemented Categories\\" +
                  GuidToString(CATID_ActiveScriptParse),
              L"Registered", L"");
    // Associations that lead nowhere are passed over.
    Associate(L".nowhere", L"NowhereFile", L"Tovaline.Unknown");
    SetString(HKEY_CLASSES_ROOT, L".txt", nullptr, L"txtfile");

    EXPECT_EQ(Lookup(L".js", S_OK), CLSID_TestEngineB); // B comes first in key order
    EXPECT_EQ(Lookup(L".mjs", S_OK), CLSID_TestEngineA);
    EXPECT_EQ(Lookup(L".plain", S_FALSE), GUID_NULL);
    EXPECT_EQ(Lookup(L".nowhere", S_FALSE), GUID_NULL);
    const auto& languages = CKQScriptingLangInfo::s_mapScriptingLangInfo;
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages.begin()->first, CLSID_TestEngineB);
    EXPECT_EQ(languages.at(CLSID_TestEngineA)->GetFileExtVector(), (std::vector<std::wstring>{L".js", L".mjs"}));
    EXPECT_EQ(languages.at(CLSID_TestEngineB)->GetFileExtVector(), (std::vector<std::wstring>{L".js"}));
    EXPECT_EQ(m_counts->created, 3); // A, B and C were probed
    EXPECT_EQ(m_counts->closed, 3);
}

TEST(ScriptingLanguageInfo, NamesAndExtensionsAreKeptAsGiven)
{
    CKQScriptingLangInfo info;
    EXPECT_EQ(info.GetName(), nullptr);
    EXPECT_EQ(info.SetName(L"JavaScript"), S_OK);
    EXPECT_EQ(info.SetName(nullptr), S_OK);
    EXPECT_STREQ(info.GetName(), L"JavaScript");
    EXPECT_EQ(info.SetFileExt(L".JS"), S_OK);
    EXPECT_EQ(info.SetFileExt(nullptr), S_OK);
    EXPECT_EQ(info.GetFileExtVector(), (std::vector<std::wstring>{L".JS"}));

    CKQCompareGUID less;
    const GUID a = {1, 0xFFFF, 0xFFFF, {0xFF}};
    const GUID b = {2, 0, 0, {0}};
    const GUID c = {2, 0, 0, {0, 1}};
    EXPECT_TRUE(less(a, b));
    EXPECT_TRUE(less(b, c));
    EXPECT_FALSE(less(c, b));
    EXPECT_FALSE(less(c, c));
}

} // namespace scripting_languages_test
