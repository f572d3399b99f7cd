// A scratch registry for the audio tests in which chosen classes are served
// by built modules: the content module's curve by its file, the tests' own
// effects by the framework's test server module with a creator of the test's.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/hal.h>

#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace sonvar_test {

using ObjectCreator = HRESULT (*)(REFCLSID, REFIID, void**);

inline std::wstring BuiltModule(const char* file)
{
    return platform::FromUtf8(std::string(TOVALINE_BIN_DIR "/") + file);
}

class ServedClasses : public ::testing::Test {
protected:
    void OpenRegistry(const char* name)
    {
        m_folder = tovaline_test::MakeTempFolder(name);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        // The process's active-HAL keys were read from the previous registry.
        KQHWEmptyActiveHalKeyCache();
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
    }
    void Serve(const GUID& clsid, const std::wstring& module)
    {
        wchar_t text[40];
        StringFromGUID2(clsid, text, 40);
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr, module);
    }
    // The test server module makes the class with `creator`.
    void ServeByCreator(const GUID& clsid, ObjectCreator creator)
    {
        HMODULE module = LoadLibraryW(BuiltModule("libpendra_test_effects.so").c_str());
        ASSERT_TRUE(module);
        platform::ProcAs<void (*)(ObjectCreator)>(module, "pendra_test_set_effect_creator")(creator);
        m_testServer = module;
        Serve(clsid, BuiltModule("libpendra_test_effects.so"));
    }
    void StartObjects() { ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects())); }
    void TearDown() override
    {
        KQTermGenericObjects();
        if (m_testServer) {
            platform::ProcAs<void (*)(ObjectCreator)>(m_testServer, "pendra_test_set_effect_creator")(nullptr);
            FreeLibrary(m_testServer);
        }
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
    HMODULE m_testServer = nullptr;
};

} // namespace sonvar_test
