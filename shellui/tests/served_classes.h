// A registry of the test's own in which chosen classes are made by a creator
// of the test's, through the framework's test server module, so that code
// creating them by class identifier gets the test's doubles.
#pragma once

#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tamsk_test {

using ClassCreator = HRESULT (*)(REFCLSID, REFIID, void**);

class ServedClassesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("tamsk_") + info->test_suite_name() + "_" + info->name());
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
    }
    void TearDown() override
    {
        if (m_server) {
            platform::ProcAs<void (*)(ClassCreator)>(m_server, "pendra_test_set_effect_creator")(nullptr);
            FreeLibrary(m_server);
        }
        std::filesystem::remove_all(m_folder);
    }
    // Every class served is made by `creator`.
    void Serve(const GUID& clsid, ClassCreator creator)
    {
        const std::wstring module = platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so");
        if (!m_server) {
            m_server = LoadLibraryW(module.c_str());
            ASSERT_TRUE(m_server);
        }
        platform::ProcAs<void (*)(ClassCreator)>(m_server, "pendra_test_set_effect_creator")(creator);
        wchar_t text[40];
        StringFromGUID2(clsid, text, 40);
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr, module);
    }

private:
    std::filesystem::path m_folder;
    HMODULE m_server = nullptr;
};

} // namespace tamsk_test
