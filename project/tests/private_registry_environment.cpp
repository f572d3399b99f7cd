// Every test of the program starts on a registry database of its own, so that
// nothing that reads the registry along the way (new scan options list the
// registered parsers) ever reaches the user's. Fixtures that need registered
// servers point the registry at databases of their own.
#include <tovaline_testing/temp_folder.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class PrivateRegistry : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("quaymark_registry");
        platform::SetRegistryPath(platform::FromUtf8((m_folder / "registry.db").string()));
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    std::filesystem::path m_folder;
};

const auto* const kPrivateRegistry = ::testing::AddGlobalTestEnvironment(new PrivateRegistry);

} // namespace
