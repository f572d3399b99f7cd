// A test whose process-wide generic objects live in a scratch registry of
// its own: stand-ins are installed with KQSetGenericObject in SetUp after
// the base's, and everything goes at TearDown.
#pragma once

#include <corbel/generic_objects.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class GenericObjectsEnv : public ::testing::Test {
protected:
    explicit GenericObjectsEnv(std::string name) : m_name(std::move(name)) {}
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder(m_name.c_str());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
        KQTermGenericObjects();
        tovaline_test::InstallBuildRecord();
        ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    }
    void TearDown() override
    {
        KQTermGenericObjects();
        std::filesystem::remove_all(m_folder);
    }

private:
    std::string m_name;
    std::filesystem::path m_folder;
};
