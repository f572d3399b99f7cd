// What loading corbel sets up: the module object, the name table, the
// registered messages and formats, and the environment of the family.
#include "test_support.h"

#include <corbel/dictionary.h>
#include <corbel/module_objects.h>

#include "module/family_environment.h"

#include <platform/env.h>
#include <platform/heap.h>
#include <platform/module.h>
#include <platform/text.h>
#include <platform/window_messages.h>

#include <platform/inproc.h>
#include <platform/registry.h>

#include "modules/test_module_ids.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace corbel_test;

TEST(ModuleObjects, LoadingPreparesTheModuleAndTheNameTable)
{
    CKQSDKApp& app = CKQSDKApp::Get();
    ASSERT_NE(app.GetModuleHeap(), nullptr);
    void* block = HeapAlloc(app.GetModuleHeap(), 0, 64);
    EXPECT_NE(block, nullptr);
    HeapFree(app.GetModuleHeap(), 0, block);
    EXPECT_NE(app.GetInstanceHandle(), nullptr);
    EXPECT_NE(app.GetModuleLock(), nullptr);
    // Nothing here initialised the table: the module did when it was loaded.
    EXPECT_EQ(CKQDictionary::QueryPropertyID(L"Project Frame Rate"), 1028u);
}

TEST(ModuleObjects, RegisteredMessagesAndFormatsAgreeWithEveryOtherRegistration)
{
    EXPECT_EQ(RegisterWindowMessageW(L"KQCTLNOTIFY"), WM_KQCTLNOTIFY);
    EXPECT_EQ(RegisterWindowMessageW(L"kqctlnotify"), WM_KQCTLNOTIFY);
    EXPECT_GE(WM_KQCTLNOTIFY, 0xC000u);
    EXPECT_NE(WM_KQCTLNOTIFY, WM_KQCTLSCRUB);
    EXPECT_EQ(RegisterWindowMessageW(L"KQANIM_N"), WM_KQANIM[KQ_ANIMATION_MESSAGE_COUNT - 1]);
    EXPECT_EQ(RegisterWindowMessageW(L"KQANIM_A"), WM_KQANIM[9]);
    EXPECT_EQ(CF_KQ_IUNKNOWN16, CF_KQ_IUNKNOWN);
    EXPECT_EQ(RegisterClipboardFormatW(L"KQClipboardFormatName_DropReceiver"), CF_KQ_DROPRECEIVER);
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

TEST(ModuleObjects, ConstantTables)
{
    EXPECT_STREQ(g_apszCompositeOperations[0], L"COMPOP_OVER");
    EXPECT_STREQ(g_apszCompositeOperations[11], L"COMPOP_SUBSTRACT");
    EXPECT_STREQ(g_apszCompositeOperations[KQ_COMPOSITE_OPERATION_COUNT - 1], L"COMPOP_BURNINVDODGED");
    EXPECT_STREQ(g_apszAlphaOperations[3], L"ALPHA_CALC");
    EXPECT_EQ(platform::GuidToString(MEDIASUBTYPE_QBRF), L"{46524251-0000-0010-8000-00AA00389B71}");
    EXPECT_GT(g_dKQTimerFrequency, 0.0);
}

class FamilyEnvironment : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        for (const wchar_t* name : {L"BRAMELPATH", L"CLASSPATH", L"TOVALINE_APP_PATH"}) {
            auto old = platform::GetEnv(name);
            m_saved.emplace_back(name, old);
        }
    }
    void TearDown() override
    {
        for (auto& [name, value] : m_saved)
            SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
        RegistryTest::TearDown();
    }
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> m_saved;
};

TEST_F(FamilyEnvironment, TheRecordSetsThePathsAndExtendsTheClassPath)
{
    SetEnvironmentVariableW(L"CLASSPATH", L"old.jar");
    ASSERT_EQ(corbel::SetUpFamilyEnvironment(L"TOVALINE_APP_PATH", L"|opt|app", L"|opt|family"), S_OK);
    EXPECT_EQ(platform::GetEnv(L"BRAMELPATH").value_or(L""), L"/opt/family");
    EXPECT_EQ(platform::GetEnv(L"TOVALINE_APP_PATH").value_or(L""), L"/opt/app");
    EXPECT_EQ(platform::GetEnv(L"CLASSPATH").value_or(L""), L"old.jar:/opt/family/TQLClientLibrary.jar");
    SetEnvironmentVariableW(L"CLASSPATH", nullptr);
    ASSERT_EQ(corbel::SetUpFamilyEnvironment(L"TOVALINE_APP_PATH", L"|a", L"|f"), S_OK);
    EXPECT_EQ(platform::GetEnv(L"CLASSPATH").value_or(L""), L"/f/TQLClientLibrary.jar");
}

// What corbel's load does is seen in a process that loads it afresh: the test
// program starts itself again with one test of the FamilyLoad suite, the
// registry of the parent's fixture and the variables given. The installation
// record is read once per process, so this is also the only way to see a load
// without one after other tests have read theirs.
static int RunLoadCase(const char* test, const std::filesystem::path& registry,
                       std::vector<std::pair<const char*, std::string>> variables)
{
    return RunInFreshProcess(std::string("FamilyLoad.") + test, registry, variables);
}

static bool RunningAsLoadCase(const char* test)
{
    return RunningInFreshProcess(std::string("FamilyLoad.") + test);
}

TEST(FamilyLoad, WithoutARecord)
{
    if (!RunningAsLoadCase("WithoutARecord"))
        GTEST_SKIP() << "runs only in the process FamilyEnvironment.WithoutARecordNothingChanges starts";
    EXPECT_EQ(platform::GetEnv(L"BRAMELPATH").value_or(L""), L"untouched");
    EXPECT_FALSE(platform::GetEnv(L"CLASSPATH").has_value());
    EXPECT_EQ(KQSetUpFamilyEnvironment(), S_FALSE);
    EXPECT_EQ(platform::GetEnv(L"BRAMELPATH").value_or(L""), L"untouched");
}

TEST_F(FamilyEnvironment, WithoutARecordNothingChanges)
{
    // The fixture's registry is new and empty: there is no installation record.
    EXPECT_EQ(RunLoadCase("WithoutARecord", m_folder / "registry.db", {{"BRAMELPATH", "untouched"}}), 0);
    // Without a variable name to set, a record changes nothing either.
    SetEnvironmentVariableW(L"BRAMELPATH", L"untouched");
    EXPECT_EQ(corbel::SetUpFamilyEnvironment(L"", L"|opt|app", L"|opt|family"), S_FALSE);
    EXPECT_EQ(platform::GetEnv(L"BRAMELPATH").value_or(L""), L"untouched");
}

TEST(FamilyLoad, ServerRegisteredByBareName)
{
    if (!RunningAsLoadCase("ServerRegisteredByBareName"))
        GTEST_SKIP() << "runs only in the process FamilyEnvironment.ServerInTheFamilyFolderIsFoundByBareName starts";
    auto expected = platform::GetEnv(L"TOVALINE_TEST_FAMILY_FOLDER");
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(platform::GetEnv(L"BRAMELPATH").value_or(L""), *expected);
    // The test program moved every test to a registry of its own after corbel
    // had loaded; the class is registered in the one the load read.
    platform::SetRegistryPath(platform::GetEnv(L"TOVALINE_REGISTRY").value_or(L""));
    EXPECT_EQ(platform::InprocServerPath(CLSID_TestDpxParser), *expected + L"/familyparser.so");
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestDpxParser, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* parser = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&parser)), S_OK);
    if (parser)
        parser->Release();
    factory->Release();
}

TEST_F(FamilyEnvironment, ServerInTheFamilyFolderIsFoundByBareName)
{
    // The server lives only in the family folder, under a name of its own.
    std::filesystem::path family = m_folder / "family";
    std::filesystem::create_directories(family);
    std::filesystem::copy_file(std::filesystem::path(TOVALINE_BIN_DIR) / "libcorbel_test_parser.so",
                               family / "familyparser.so");
    std::wstring familyPath = platform::FromUtf8(family.string());
    WriteCoexistence(HKEY_LOCAL_MACHINE, BinBar(), kKQApplicationProduct, L"10.5", BinBar(),
                     corbel::BarForm(familyPath + L"/file"));
    SetString(HKEY_CLASSES_ROOT, L"CLSID\\" + platform::GuidToString(CLSID_TestDpxParser) + L"\\InprocServer32",
              nullptr, L"familyparser.so");
    EXPECT_EQ(RunLoadCase("ServerRegisteredByBareName", m_folder / "registry.db",
                          {{"TOVALINE_TEST_FAMILY_FOLDER", family.string()}}),
              0);
}
