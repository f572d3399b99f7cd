#include <platform/env.h>
#include <platform/inproc.h>
#include <platform/library_file.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// {6F1D2C70-6B1B-4C3E-9A53-0A4C1E0B7A01}, served by libplatform_test_server.so
DEFINE_GUID(CLSID_TestServerClass, 0x6F1D2C70, 0x6B1B, 0x4C3E, 0x9A, 0x53, 0x0A, 0x4C, 0x1E, 0x0B, 0x7A, 0x01);
// {6F1D2C70-6B1B-4C3E-9A53-0A4C1E0B7A02}, registered under another server for each case
DEFINE_GUID(CLSID_OtherClass, 0x6F1D2C70, 0x6B1B, 0x4C3E, 0x9A, 0x53, 0x0A, 0x4C, 0x1E, 0x0B, 0x7A, 0x02);

const std::wstring kBin = platform::FromUtf8(TOVALINE_BIN_DIR);

class InprocActivation : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::path(::testing::TempDir()) /
                   ("inproc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        SetEnvironmentVariableW(L"BRAMELPATH", nullptr);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void registerServer(REFCLSID clsid, const std::wstring& server, DWORD type)
    {
        std::wstring key = L"CLSID\\" + platform::GuidToString(clsid) + L"\\InprocServer32";
        HKEY handle = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(handle, nullptr, 0, type, reinterpret_cast<const BYTE*>(server.c_str()),
                                 static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    fs::path m_folder;
};

TEST_F(InprocActivation, FindsTheServerByFullPathExpandedVariableOrBareName)
{
    struct Case {
        const char* what;
        std::wstring server;
        DWORD type;
        const wchar_t* bramelPath;
    } cases[] = {
        {"full path", kBin + L"/libplatform_test_server.so", REG_SZ, nullptr},
        {"expandable", L"%BRAMELPATH%/libplatform_test_server.so", REG_EXPAND_SZ, kBin.c_str()},
        {"bare name in the family folder", L"libplatform_test_server.so", REG_SZ, kBin.c_str()},
        {"bare name beside the program", L"libplatform_test_server.so", REG_SZ, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetEnvironmentVariableW(L"BRAMELPATH", c.bramelPath);
        registerServer(CLSID_TestServerClass, c.server, c.type);
        EXPECT_EQ(platform::InprocServerPath(CLSID_TestServerClass), kBin + L"/libplatform_test_server.so");
        IClassFactory* factory = nullptr;
        EXPECT_EQ(CoGetClassObject(CLSID_TestServerClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        EXPECT_NE(factory, nullptr);
        if (factory)
            factory->Release();
    }
    // The library was loaded once for all four activations and stays loaded.
    HMODULE server = GetModuleHandleW(L"libplatform_test_server.so");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(platform::ProcAs<int (*)()>(server, "platform_test_server_requests")(), 4);
}

TEST_F(InprocActivation, FailuresAreReportedAndLeaveTheOutputNull)
{
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, nullptr),
              E_INVALIDARG);

    registerServer(CLSID_OtherClass, (m_folder / "libmissing.so").wstring(), REG_SZ);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

    registerServer(CLSID_OtherClass, kBin + L"/libplatform_test_plugin.so", REG_SZ);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
              CO_E_ERRORINDLL);

    // A server that does not serve the class answers for itself.
    registerServer(CLSID_OtherClass, kBin + L"/libplatform_test_server.so", REG_SZ);
    EXPECT_EQ(CoGetClassObject(CLSID_OtherClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

TEST(LibraryFile, TellsSharedLibrariesFromOtherFiles)
{
    EXPECT_TRUE(platform::IsSharedLibraryFile(TOVALINE_BIN_DIR "/libplatform_test_plugin.so"));
    fs::path text = fs::path(::testing::TempDir()) / "library_file_text.so";
    std::ofstream(text) << "not a library\n";
    EXPECT_FALSE(platform::IsSharedLibraryFile(text.string()));
    std::ofstream(text, std::ios::binary) << "\x7F"
                                             "ELF"; // too short for a header
    EXPECT_FALSE(platform::IsSharedLibraryFile(text.string()));
    fs::remove(text);
    EXPECT_FALSE(platform::IsSharedLibraryFile("/nonexistent/file.so"));
}

} // namespace
