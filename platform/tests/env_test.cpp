#include <platform/env.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test support gives every test program a home, settings and runtime folders
// of its own, which the programs it starts inherit: nothing a test runs writes into the
// home of the user who runs the tests.
TEST(TestSupport, EveryTestProgramHasAHomeAndSettingsFoldersOfItsOwn)
{
    const char* own = std::getenv("TOVALINE_TEST_HOME");
    ASSERT_TRUE(own && *own);
    const std::filesystem::path home = own;
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_NE(std::filesystem::weakly_canonical(home), std::filesystem::weakly_canonical(user->pw_dir));
    const struct {
        const char* variable;
        std::filesystem::path folder;
    } places[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local" / "share"},
        {"XDG_STATE_HOME", home / ".local" / "state"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_RUNTIME_DIR", home / ".runtime"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.variable);
        const char* value = std::getenv(place.variable);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::filesystem::path(value), place.folder);
        EXPECT_TRUE(std::filesystem::is_directory(place.folder));
        EXPECT_EQ(::access(value, W_OK), 0);
        // Each folder is the user's alone, as Qt asks of the runtime folder.
        struct stat status {};
        ASSERT_EQ(::stat(value, &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(status.st_uid, ::getuid());
    }
    // A program a test starts keeps that home.
    const std::string command = "test \"$HOME\" = '" + home.string() + "' && test \"$TOVALINE_TEST_HOME\" = '" +
                                home.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Environment, SetGetAndRemove)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"TOVALINE_ENV_TEST", L"value"));
    wchar_t buffer[16];
    EXPECT_EQ(GetEnvironmentVariableW(L"TOVALINE_ENV_TEST", buffer, 16), 5u);
    EXPECT_STREQ(buffer, L"value");
    // A short buffer gets the size needed with the terminator and is left alone.
    wchar_t small[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(GetEnvironmentVariableW(L"TOVALINE_ENV_TEST", small, 3), 6u);
    EXPECT_EQ(small[0], L'x');

    ASSERT_TRUE(SetEnvironmentVariableW(L"TOVALINE_ENV_TEST", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(L"TOVALINE_ENV_TEST", buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_FALSE(SetEnvironmentVariableW(L"A=B", L"x"));
}

TEST(Environment, ExpandsSetNamesAndKeepsUnsetOnes)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"TOVALINE_ENV_DIR", L"/opt/family"));
    SetEnvironmentVariableW(L"TOVALINE_ENV_UNSET", nullptr);
    struct Case {
        const wchar_t* text;
        const wchar_t* expanded;
    } cases[] = {
        {L"%TOVALINE_ENV_DIR%/lib.so", L"/opt/family/lib.so"},
        {L"%TOVALINE_ENV_UNSET%/lib.so", L"%TOVALINE_ENV_UNSET%/lib.so"},
        {L"100%", L"100%"},
        {L"%TOVALINE_ENV_UNSET%TOVALINE_ENV_DIR%", L"%TOVALINE_ENV_UNSET/opt/family"},
        {L"no references", L"no references"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ExpandEnv(c.text), c.expanded) << c.text;
        wchar_t out[64];
        DWORD needed = ExpandEnvironmentStringsW(c.text, out, 64);
        EXPECT_EQ(needed, std::wcslen(c.expanded) + 1);
        EXPECT_STREQ(out, c.expanded);
    }
    wchar_t tiny[4] = {L'x'};
    EXPECT_EQ(ExpandEnvironmentStringsW(L"%TOVALINE_ENV_DIR%", tiny, 4), 12u);
    EXPECT_EQ(tiny[0], L'x');
}

TEST(Environment, ComputerNameIsTheHostNameUpToItsFirstDot)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string name = std::string(host).substr(0, std::string(host).find('.'));
    wchar_t buffer[256] = {};
    DWORD size = 256;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(size, name.size());
    EXPECT_EQ(std::wstring(buffer), std::wstring(name.begin(), name.end()));

    // A short buffer is left alone and told the room needed with the terminator.
    wchar_t tiny[1] = {L'x'};
    DWORD small = 1;
    EXPECT_FALSE(GetComputerNameW(tiny, &small));
    EXPECT_EQ(small, name.size() + 1);
    EXPECT_EQ(tiny[0], L'x');
    EXPECT_FALSE(GetComputerNameW(buffer, nullptr));
}

} // namespace
