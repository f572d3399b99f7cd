// The LUT manager of the content module over the LUT plug-in of the build's
// plug-in folder, registered into a registry database of the test's own.
#pragma once

#include <tovaline_testing/temp_folder.h>

#include <corbel/generic_objects.h>
#include <corbel/registry_keys.h>

#include <dovrik/lut_manager.h>

#include <kestral/zmb_console_host.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

STDAPI DllRegisterServer();

namespace tamsk_test {

inline void WriteRegistryString(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// A registry of the test's own; with `withManager` the content module is
// registered in it and the LUT manager is up. Fixtures of other kinds hold one.
class LutManagerEnvironment {
public:
    explicit LutManagerEnvironment(bool withManager = true) : m_withManager(withManager) {}

    void Start()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("tamsk_") + info->test_suite_name() + "_" + info->name());
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        setenv("BRAMELPATH", TOVALINE_BIN_DIR, 1);
        const std::wstring bin = corbel::BarForm(platform::FromUtf8(TOVALINE_BIN_DIR) + L"/file");
        const std::wstring record = std::wstring(kKQCoexistenceKey) + L"\\" + bin;
        WriteRegistryString(record, L"AppName", kKQApplicationProduct);
        WriteRegistryString(record, L"AppDllPath", bin);
        WriteRegistryString(record, L"AppVersion", L"10.5");
        WriteRegistryString(record, L"DllPathEnvVar", L"BRAMELPATH");
        WriteRegistryString(record, L"BramelPath", bin);
        WriteRegistryString(record, L"BramelVersion", L"10.5");
        if (m_withManager) {
            ASSERT_EQ(DllRegisterServer(), S_OK);
        }
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
        if (!m_withManager)
            return;
        std::string plugins = std::string(TOVALINE_BIN_DIR) + "/QVT2_Plug-Ins";
        char* folders[] = {plugins.data(), nullptr};
        // Only the LUT plug-in: the codec plug-ins would load (and unload) FFmpeg's
        // whole library tree, whose own start-up allocations then read as leaks.
        char ffmpeg[] = "FFmpeg.zmb";
        char uncompressed[] = "Uncompressed.zmb";
        char* others[] = {ffmpeg, uncompressed, nullptr};
        ASSERT_EQ(CKSZMBConsoleHost::CreateInstance(folders, others), ZMB_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, m_manager.put_void()), S_OK);
        ASSERT_TRUE(m_manager->IsReady());
    }
    void Stop()
    {
        m_manager.reset();
        KQTermGenericObjects();
        if (m_withManager)
            CKSZMBConsoleHost::DeleteInstance();
        std::filesystem::remove_all(m_folder);
    }

    bool m_withManager;
    std::filesystem::path m_folder;
    platform::ComPtr<IKQLUTManager> m_manager;
};

class LutManagerTest : public ::testing::Test, protected LutManagerEnvironment {
protected:
    explicit LutManagerTest(bool withManager = true) : LutManagerEnvironment(withManager) {}
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

} // namespace tamsk_test
