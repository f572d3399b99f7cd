#include "test_support.h"

#include <corbel/registry_keys.h>
#include <corbel/user_identity.h>

#include <platform/text.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace corbel_test;

namespace {

std::string commandOutput(const char* command)
{
    std::string out;
    if (FILE* pipe = popen(command, "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(UserIdentity, UserNameIsTheAccountOfTheProcess)
{
    const std::string expected = commandOutput("id -un");
    wchar_t user[128];
    const BOOL known = KQGetUserName(user, 128);
    EXPECT_EQ(platform::ToUtf8(user), known ? expected : std::string("UNKNOWN"));

    wchar_t domain[128];
    ASSERT_EQ(KQGetUserAndDomainName(user, 128, domain, 128), known);
    // Every copy is bounded by the caller's length and terminated.
    wchar_t small[3] = {L'x', L'x', L'x'};
    KQGetUserName(small, 3);
    EXPECT_EQ(std::wstring(small), platform::FromUtf8(expected).substr(0, 2));
    wchar_t untouched = L'x';
    KQGetUserName(&untouched, 0);
    EXPECT_EQ(untouched, L'x');
}

TEST(UserIdentity, FullNameFallsBackToTheAccountOnceThenAnswersItAsKnown)
{
    wchar_t first[128];
    wchar_t second[128];
    const BOOL firstKnown = KQGetFullUserName(first, 128);
    EXPECT_TRUE(KQGetFullUserName(second, 128));
    EXPECT_STREQ(first, second);
    if (!firstKnown) {
        wchar_t user[128];
        KQGetUserName(user, 128);
        EXPECT_STREQ(first, user);
    }
    wchar_t cut[4];
    KQGetFullUserName(cut, 4);
    EXPECT_EQ(std::wstring(cut), std::wstring(first).substr(0, 3));
}

TEST(UserIdentity, AdministratorFollowsTheEffectiveGroups)
{
    const std::string groups = " " + commandOutput("id -Gn") + " ";
    const bool expected = commandOutput("id -u") == "0" || groups.find(" sudo ") != std::string::npos ||
                          groups.find(" adm ") != std::string::npos;
    EXPECT_EQ(IsRunningAsAdministrator() != FALSE, expected);
}

TEST(UserIdentity, WorkgroupIsTheDomainOfTheHost)
{
    wchar_t name[128] = {L'x', 0};
    const BOOL any = KQGetWorkgroupName(name, 128);
    EXPECT_EQ(any != FALSE, name[0] != 0);
    EXPECT_LT(std::wcslen(name), 128u);
}

using MediaService = RegistryTest;

TEST_F(MediaService, NoConfiguredServiceGivesAbortAndAnEmptyUrl)
{
    char url[MAX_PATH];
    std::strcpy(url, "stale");
    EXPECT_EQ(KQFindTQLBroker(url, MAX_PATH), E_ABORT);
    EXPECT_STREQ(url, "");
    EXPECT_EQ(KQFindTQLBroker(nullptr, MAX_PATH), E_POINTER);
}

TEST_F(MediaService, TakesTheUrlFromHttpOnAndHonoursTheLength)
{
    wchar_t key[MAX_PATH];
    ASSERT_EQ(KQConstructBramelRegKey(L"Services", key, MAX_PATH), S_OK);
    SetString(HKEY_LOCAL_MACHINE, key, L"service:tql.vorn", L"service:tql.vorn://host;http://media.example:8080/tql");
    char url[MAX_PATH];
    ASSERT_EQ(KQFindTQLBroker(url, MAX_PATH), S_OK);
    EXPECT_STREQ(url, "http://media.example:8080/tql");
    char small[8];
    ASSERT_EQ(KQFindTQLBroker(small, sizeof small), S_OK);
    EXPECT_STREQ(small, "http://");

    // A service URL without "http:" is ignored.
    SetString(HKEY_LOCAL_MACHINE, key, L"service:tql.vorn", L"service:tql.vorn://host:427");
    EXPECT_EQ(KQFindTQLBroker(url, MAX_PATH), E_ABORT);
    EXPECT_STREQ(url, "");
}

} // namespace
