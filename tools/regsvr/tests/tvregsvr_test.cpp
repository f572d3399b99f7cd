/*
 * Runs the built tvregsvr as a child process and checks its exit status and what it left in the
 * registry. Each test has its own folder and database file. The program writes that database
 * first; the test then calls useDatabase and reads it back through the registry functions in its
 * own process.
 */
#include <corbel/registry_keys.h>

#include <platform/env.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

class Tvregsvr : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name keeps the folders of different tests apart, and removing the folder
        // first clears what a broken-off run left behind.
        m_folder = fs::path(::testing::TempDir()) /
                   ("tvregsvr_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_database = (m_folder / "registry.db").string();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Runs the program on this test's database; its exit status.
    int run(const std::string& arguments)
    {
        // BRAMELPATH is emptied for the child alone. The shell splits the arguments, so callers
        // quote their paths themselves.
        std::string command = "BRAMELPATH= '" TOVALINE_BIN_DIR "/tvregsvr' --registry '" + m_database + "' " +
                              arguments + " 2>'" + (m_folder / "stderr.txt").string() + "'";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void useDatabase() { platform::SetRegistryPath(platform::FromUtf8(m_database)); }

    fs::path m_folder;
    std::string m_database;
};

TEST_F(Tvregsvr, InstallWritesTheRecordsTheVersionKeysNeed)
{
    ASSERT_EQ(run("install '" TOVALINE_BIN_DIR "'"), 0);
    useDatabase();
    wchar_t app[1024];
    wchar_t family[1024];
    ASSERT_EQ(KQConstructVersionRegKey(L"File Parsers", app, family, 1024), S_OK);
    // The last name differs from the one install uses, yet the same key is expected: only the
    // folder counts.
    std::wstring bar = corbel::BarForm(platform::FromUtf8(TOVALINE_BIN_DIR "/x"));
    EXPECT_EQ(std::wstring(app), L"Software\\Vorn\\Vorn\u00AE KQ\\" + bar + L"\\File Parsers");
    EXPECT_EQ(std::wstring(family), L"Software\\Vorn\\Vorn Bramel\\" + bar + L"\\File Parsers");
    wchar_t bramel[1024];
    ASSERT_EQ(KQGetBramelPath(bramel, 1024), S_OK);
    EXPECT_EQ(std::wstring(bramel), fs::canonical(TOVALINE_BIN_DIR).wstring());
    EXPECT_EQ(KQRegAppVersionInfoExists(), S_OK);
}

TEST_F(Tvregsvr, RegisterRunsEachModulesRegistrationEntry)
{
    // Also covers two commands in one call, carried out from left to right.
    ASSERT_EQ(run("install '" TOVALINE_BIN_DIR "' register '" TOVALINE_BIN_DIR "/libtvregsvr_test_server.so'"), 0);
    useDatabase();
    wchar_t server[256] = {};
    DWORD size = sizeof server;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"CLSID\\{7A0C4E11-2B6F-4C1D-8E55-3F2A9B7C0D01}\\InprocServer32", nullptr,
                           RRF_RT_REG_SZ, nullptr, server, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(server, L"libtvregsvr_test_server.so");
}

TEST_F(Tvregsvr, FailuresAreReported)
{
    // Only --registry and its file reach the program here, so no command is left and it answers
    // with its usage.
    EXPECT_EQ(run(""), 1);
    EXPECT_EQ(run("frobnicate"), 1);
    // From here on the command line is well formed and the work itself fails, hence 2 and not 1.
    EXPECT_EQ(run("install '" + (m_folder / "missing").string() + "'"), 2);
    EXPECT_EQ(run("register '" + (m_folder / "missing.so").string() + "'"), 2);
    // A library without a registration entry.
    EXPECT_EQ(run("register '" TOVALINE_BIN_DIR "/libtovaline_platform.so'"), 2);
}

} // namespace
