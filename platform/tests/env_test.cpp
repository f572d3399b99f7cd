#include <platform/env.h>

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace {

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
