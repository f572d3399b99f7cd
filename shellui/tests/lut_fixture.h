// The LUT manager of the content module over the LUT plug-in of the build's
// plug-in folder, registered into a registry database of the test's own.
#pragma once

#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tamsk_test {

// A registry of the test's own; with `withManager` the content module is
// registered in it and the LUT manager is up. Fixtures of other kinds hold one.
class LutManagerEnvironment {
public:
    explicit LutManagerEnvironment(bool withManager = true) : m_withManager(withManager) {}

    void Start()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = tovaline_test::MakeTempFolder(std::string("tamsk_") + info->test_suite_name() + "_" + info->name());
        ASSERT_TRUE(m_build.Start(m_folder, m_withManager));
        m_manager = platform::ComPtr<IKQLUTManager>(m_build.Manager());
    }
    void Stop()
    {
        m_manager.reset();
        m_build.Stop();
        std::filesystem::remove_all(m_folder);
    }

    bool m_withManager;
    std::filesystem::path m_folder;
    platform::ComPtr<IKQLUTManager> m_manager;

private:
    tovaline_test::LutManagerOfBuild m_build;
};

class LutManagerTest : public ::testing::Test, protected LutManagerEnvironment {
protected:
    explicit LutManagerTest(bool withManager = true) : LutManagerEnvironment(withManager) {}
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
};

} // namespace tamsk_test
