// Tests that create the persistence test module's classes by class
// identifier: the module is loaded and registered in the test's registry and
// the generic-object registry is ready.
#pragma once

#include "test_support.h"

#include <corbel/generic_objects.h>

#include <platform/module.h>
#include <platform/text.h>

namespace corbel_test {

class PersistModuleTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        KQTermGenericObjects();
        WriteInstallRecord();
        m_module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libcorbel_test_persist.so").c_str());
        ASSERT_NE(m_module, nullptr);
        ASSERT_EQ(platform::ProcAs<PFN_DllRegisterServer>(m_module, "DllRegisterServer")(), S_OK);
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        if (m_module)
            FreeLibrary(m_module);
        RegistryTest::TearDown();
    }
    // Objects of the module still alive.
    int Live() { return platform::ProcAs<int (*)()>(m_module, "corbel_test_live_persist_objects")(); }

    HMODULE m_module = nullptr;
};

} // namespace corbel_test
