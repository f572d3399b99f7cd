// Objects of the test's own made through in-process activation: the test
// server module serves every class that a scratch registry names it for,
// with the creator the test installs, once the generic objects are up.
#pragma once

#include <corbel/generic_objects.h>

#include <platform/module.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace pendra_test {

using ObjectCreator = HRESULT (*)(REFCLSID, REFIID, void**);

inline std::wstring TestServerPath()
{
    return platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so");
}

// Loads the server and installs the creator; false when it cannot be loaded.
inline bool InstallTestCreator(ObjectCreator creator)
{
    HMODULE module = LoadLibraryW(TestServerPath().c_str());
    if (!module)
        return false;
    platform::ProcAs<void (*)(ObjectCreator)>(module, "pendra_test_set_effect_creator")(creator);
    return true;
}

inline void RegisterTestClass(const GUID& clsid)
{
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32", nullptr,
                                     TestServerPath());
}

// A scratch registry and generic objects in which `classes` come from `creator`.
class ServedClasses : public ::testing::Test {
protected:
    void Serve(const char* name, ObjectCreator creator, std::initializer_list<GUID> classes)
    {
        m_folder = tovaline_test::MakeTempFolder(name);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(InstallTestCreator(creator));
        for (const GUID& clsid : classes)
            RegisterTestClass(clsid);
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        InstallTestCreator(nullptr);
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
};

} // namespace pendra_test
