/*
 * Checks how registry keys are built from product, folder and category, how version texts are
 * parsed and compared, and how values and keys are read, written and pruned. The registry cases
 * write the records or values they need, call the function and compare its answer with paths that
 * familyKey and appKey put together independently. Several first call without a record, so they
 * depend on starting from a registry that holds none. One case runs in a fresh process because the
 * application's name is cached per process. The version text cases need no registry.
 */
#include "test_support.h"

#include <corbel/registry_keys.h>

#include <platform/module.h>
#include <platform/text.h>

#include <cmath>

using namespace corbel_test;

namespace {

using RegistryKeys = RegistryTest;
using RegistryHelpers = RegistryTest;

// The folder stands in the path as a single key name. Backslashes separate keys, which is why the
// folder is given in its bar form.
std::wstring familyKey(const wchar_t* category)
{
    return std::wstring(L"Software\\Vorn\\Vorn Bramel\\") + BinBar() + L"\\" + category;
}
// Takes the folder as an argument, unlike familyKey, because the cases record applications in
// folders other than the build folder. The product name carries the registered sign, which is part
// of the key's name.
std::wstring appKey(const std::wstring& appFolderBar, const wchar_t* category)
{
    return std::wstring(L"Software\\Vorn\\Vorn\u00AE KQ\\") + appFolderBar + L"\\" + category;
}

// Both kinds of slash become bars and the last component is dropped. A leading slash survives as a
// bar, so "/opt/tovaline/bin/libcorbel.so" gives "|opt|tovaline|bin", while a bare file name has
// no folder and gives an empty text.
TEST(BarForm, TurnsSeparatorsIntoBarsAndDropsTheFileName)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* bar;
    } cases[] = {
        {L"C:\\Program Files\\Vorn\\Bramel\\corbel.dll", L"C:|Program Files|Vorn|Bramel"},
        {L"C:/Program Files/Vorn/Bramel/corbel.dll", L"C:|Program Files|Vorn|Bramel"},
        {L"/opt/tovaline/bin/libcorbel.so", L"|opt|tovaline|bin"},
        {L"libcorbel.so", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corbel::BarForm(c.path), c.bar) << c.path;
}

TEST_F(RegistryKeys, ModuleKeyNamesTheFamilyTheFolderAndTheCategory)
{
    wchar_t key[1024];
    ASSERT_EQ(KQConstructBramelRegKey(L"File Parsers", key, 1024), S_OK);
    EXPECT_EQ(std::wstring(key), familyKey(L"File Parsers"));

    wchar_t product[64];
    wchar_t version[64];
    // Finds a module that is already loaded and adds no reference, so there is no FreeLibrary to
    // match it.
    HMODULE corbel = GetModuleHandleW(L"libcorbel.so");
    ASSERT_NE(corbel, nullptr);
    // The product read from the module's version block is the same name that stands in the family
    // key checked above.
    ASSERT_EQ(KQResGetProductVersionInfo(corbel, product, version, 64), S_OK);
    EXPECT_STREQ(product, L"Vorn Bramel");
    EXPECT_STREQ(version, L"10.5");

    // A short room cuts the path and terminates it.
    wchar_t small[10];
    // Ten characters hold the nine of "Software\" and the terminator. The result is still S_OK, so
    // a caller cannot tell from it that the path was cut.
    ASSERT_EQ(KQConstructBramelRegKey(L"File Parsers", small, 10), S_OK);
    EXPECT_STREQ(small, L"Software\\");

    EXPECT_EQ(KQConstructBramelRegKey(L"File Parsers", nullptr, 10), E_POINTER);
    // A module without a version block has no product to register under.
    HMODULE platformModule = GetModuleHandleW(L"libtovaline_platform.so");
    ASSERT_NE(platformModule, nullptr);
    EXPECT_EQ(KQResourceConstructRegKey(platformModule, L"File Parsers", key, 1024), E_FAIL);
    EXPECT_EQ(KQResGetProductVersionInfo(platformModule, product, nullptr, 64), E_FAIL);
}

TEST_F(RegistryKeys, VersionKeysComeFromTheCoexistenceRecord)
{
    // The application's name is cached from the first record read, which may be
    // one of the registry the tests were started with: the case runs in a
    // process whose corbel found none.
    if (!RunningThisTestInFreshProcess()) {
        // The outer process only starts the child and checks its exit code. The child runs this
        // same test and goes on below.
        EXPECT_EQ(RunThisTestInFreshProcess(m_folder / "load.db"), 0);
        return;
    }
    wchar_t app[1024];
    wchar_t family[1024];
    // With no record the call fails. It succeeds right after the record is written, so a failed
    // lookup must not be remembered.
    EXPECT_EQ(KQConstructVersionRegKey(L"File Parsers", app, family, 1024), E_FAIL);

    WriteInstallRecord();
    ASSERT_EQ(KQConstructVersionRegKey(L"File Parsers", app, family, 1024), S_OK);
    EXPECT_EQ(std::wstring(app), appKey(BinBar(), L"File Parsers"));
    EXPECT_EQ(std::wstring(family), familyKey(L"File Parsers"));
    // Either output may be null when only the other key is wanted; a later call leaves out the
    // family key instead.
    ASSERT_EQ(KQConstructVersionRegKey(L"Preferences", nullptr, family, 1024), S_OK);

    // The module key of a family module and the family's version key meet.
    wchar_t module[1024];
    // One key comes from corbel's own version block and folder, the other from the installation
    // record. They have to agree, or what a module registers would not be found through the
    // version key.
    ASSERT_EQ(KQConstructBramelRegKey(L"Preferences", module, 1024), S_OK);
    EXPECT_STREQ(module, family);
    DWORD size = 1024;
    ASSERT_EQ(KQGetRegistryPrefsName(module, &size), S_OK);
    EXPECT_STREQ(module, family);

    // The folders are read afresh on each call; the application's name comes from the cache.
    std::wstring record = std::wstring(kKQCoexistenceKey) + L"\\" + BinBar();
    // Changes the folder and the name in the same record. The next key shows "|elsewhere" but
    // keeps the old product name, so only the folder was read again.
    SetString(HKEY_LOCAL_MACHINE, record, L"AppDllPath", L"|elsewhere");
    SetString(HKEY_LOCAL_MACHINE, record, L"AppName", L"Another Product");
    ASSERT_EQ(KQConstructVersionRegKey(L"File Parsers", app, nullptr, 1024), S_OK);
    EXPECT_EQ(std::wstring(app), appKey(L"|elsewhere", L"File Parsers"));

    wchar_t names[3][64];
    ASSERT_EQ(KQRegGetAppVersionInfo(names[0], names[1], names[2], 64), S_OK);
    // Still the cached name, although the record now says "Another Product".
    EXPECT_STREQ(names[0], L"Vorn\u00AE KQ");
    EXPECT_STREQ(names[1], L"10.5");
    EXPECT_STREQ(names[2], L"10.5");
}

TEST_F(RegistryKeys, CoexistenceQueries)
{
    wchar_t buffer[1024];
    // A missing record is an ordinary answer here and gives S_FALSE, while asking for the path
    // without one is a failure.
    EXPECT_EQ(KQRegAppVersionInfoExists(), S_FALSE);
    EXPECT_EQ(KQGetBramelPath(buffer, 1024), E_FAIL);
    WriteInstallRecord();
    // The program and corbel lie in the same build folder here.
    EXPECT_EQ(KQRegAppVersionInfoExists(), S_OK);
    ASSERT_EQ(KQGetBramelPath(buffer, 1024), S_OK);
    // The record stores the folder with bars; the caller gets it back as a normal path.
    EXPECT_EQ(std::wstring(buffer), BinFolder());
    EXPECT_EQ(KQGetBramelPath(nullptr, 1024), E_POINTER);

    DWORD size = 1024;
    ASSERT_EQ(KQGetRegistryRootName(buffer, &size), S_OK);
    EXPECT_STREQ(buffer, L"Ostrand");
    // Size is passed by address and has to state the room before each call. With none, not even
    // the terminator fits, and the call fails.
    size = 0;
    EXPECT_EQ(KQGetRegistryRootName(buffer, &size), E_FAIL);
}

TEST(VersionText, ComparesNumberByNumber)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int result;
    } cases[] = {
        {L"10.5", L"10.5", 0},   {L"10.5", L"10.5.0.0", 0}, {L"10.5", L"10.6", -1},   {L"10.10", L"10.5", 1},
        {L"2.5.0.6", L"2.5", 0}, {L"3", L"3.1", 0},         {L"4.0.1", L"4.0.2", -1}, {L"11", L"9.9", 1},
        {L"x.5", L"0.5", 0},     {L"", L"1.0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KQCompareStringVersion(c.a, c.b), c.result) << c.a << L" vs " << c.b;
}

TEST(VersionText, ParsesIntoFourNumbers)
{
    // The numbers start at 0, so the -1 expected for the third and fourth shows that the parser
    // marks missing parts itself.
    int major = 0, minor = 0, third = 0, fourth = 0;
    float combined = 0;
    EXPECT_TRUE(KQParseStringVersion(L"10.12", &major, &minor, &combined, &third, &fourth));
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 12);
    EXPECT_EQ(third, -1);
    EXPECT_EQ(fourth, -1);
    // The combined value is the major number plus a tenth of the minor: 10 + 12/10 = 11.2, and 10
    // + 5/10 = 10.5. Different versions can share one value, so it is no substitute for the
    // comparison by parts.
    EXPECT_FLOAT_EQ(combined, 11.2f);
    // Each output a caller does not need may be null.
    KQParseStringVersion(L"10.5", nullptr, nullptr, &combined, nullptr, nullptr);
    EXPECT_FLOAT_EQ(combined, 10.5f);
    // The third number has no part in the combined value, which stays 7.0.
    KQParseStringVersion(L"7.0.3", nullptr, nullptr, &combined, &third, nullptr);
    EXPECT_FLOAT_EQ(combined, 7.0f);
    EXPECT_EQ(third, 3);
    // The text always has four parts: missing ones appear as -1 and a fifth is dropped.
    EXPECT_EQ(CVersionInfo(L"10.5").Text(), L"10.5.-1.-1");
    EXPECT_EQ(CVersionInfo(L"1.2.3.4.5").Text(), L"1.2.3.4");
}

TEST_F(RegistryKeys, NewestInstallationIsChosenByNumbers)
{
    wchar_t app[1024];
    wchar_t family[1024];
    EXPECT_EQ(KQConstructMostRecentVersionRegKey(L"Preferences", app, family, 1024),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    WriteCoexistence(HKEY_LOCAL_MACHINE, L"|a", kKQApplicationProduct, L"10.5", L"|a|app", L"|a|family");
    WriteCoexistence(HKEY_LOCAL_MACHINE, L"|b", kKQApplicationProduct, L"10.10", L"|b|app", L"|b|family");
    // Has the highest number of all but belongs to another product. Were the product not checked,
    // the result below would be "|c|app".
    WriteCoexistence(HKEY_LOCAL_MACHINE, L"|c", L"Other Product", L"12.0", L"|c|app", L"|c|family");
    // Compares as equal to 10.10, because the third number is present on one side only, and so
    // does not displace "|b".
    WriteCoexistence(HKEY_LOCAL_MACHINE, L"|d", kKQApplicationProduct, L"10.10.0", L"|d|app", L"|d|family");
    ASSERT_EQ(KQConstructMostRecentVersionRegKey(L"Preferences", app, family, 1024), S_OK);
    // 10.10 beats 10.5; the earlier of two equal versions keeps its place.
    EXPECT_EQ(std::wstring(app), appKey(L"|b|app", L"Preferences"));
    // Spelled out because familyKey would put in the build folder, while this key must name the
    // folder from the chosen record.
    EXPECT_EQ(std::wstring(family), L"Software\\Vorn\\Vorn Bramel\\|b|family\\Preferences");
}

TEST_F(RegistryKeys, NewestInstallationUnderAnotherRootComparesNumbersToo)
{
    // The local machine has a record of its own as well, yet the key below has to come from the
    // records under the root that is passed in.
    WriteInstallRecord();
    WriteCoexistence(HKEY_CURRENT_USER, L"|r1", kKQApplicationProduct, L"10.5", L"|r1|app", L"|r1|family");
    WriteCoexistence(HKEY_CURRENT_USER, L"|r2", kKQApplicationProduct, L"10.10", L"|r2|app", L"|r2|family");
    wchar_t app[1024];
    ASSERT_EQ(KQConstructRemoteVersionRegKey(HKEY_CURRENT_USER, L"Preferences", app, nullptr, 1024), S_OK);
    // 10.10 wins over 10.5 here too, so this search must use the numeric comparison as well. The
    // returned path does not name the root; the caller has to remember which one it asked for.
    EXPECT_EQ(std::wstring(app), appKey(L"|r2|app", L"Preferences"));
}

TEST_F(RegistryKeys, ProductInformation)
{
    HMODULE corbel = GetModuleHandleW(L"libcorbel.so");
    ASSERT_EQ(KQRegisterProductInfo(L"ProductDLLPath", L"/opt/strings.so", corbel), S_OK);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, familyKey(L"ProductInfo"), L"ProductDLLPath"), L"/opt/strings.so");
    EXPECT_EQ(KQUnRegisterProductInfo(L"ProductDLLPath", corbel), S_OK);
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, familyKey(L"ProductInfo"), L"ProductDLLPath"));
    // Removing a value that is already gone gives S_FALSE, so unregistering twice is not an error.
    EXPECT_EQ(KQUnRegisterProductInfo(L"ProductDLLPath", corbel), S_FALSE);
    EXPECT_EQ(KQRegisterProductInfo(nullptr, L"x", corbel), E_FAIL);

    // Product information is read from the application's key.
    WriteInstallRecord();
    wchar_t buffer[64];
    // Registration above wrote to the family's key, but reading looks under the application's key.
    // The call fails until the value is set there.
    EXPECT_EQ(KQGetProductInfo(buffer, L"Edition", 64), E_FAIL);
    SetString(HKEY_LOCAL_MACHINE, appKey(BinBar(), L"ProductInfo"), L"Edition", L"Studio");
    ASSERT_EQ(KQGetProductInfo(buffer, L"Edition", 64), S_OK);
    EXPECT_STREQ(buffer, L"Studio");

    const wchar_t* appPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Rendrel Client.exe";
    // Three states are told apart: no key gives S_FALSE, a key without "Path" gives E_FAIL, and
    // with the value present the bars are turned back into slashes.
    EXPECT_EQ(KQGetRendrelExePath(buffer, 64), S_FALSE);
    SetString(HKEY_LOCAL_MACHINE, appPaths, L"Other", L"x");
    EXPECT_EQ(KQGetRendrelExePath(buffer, 64), E_FAIL);
    SetString(HKEY_LOCAL_MACHINE, appPaths, L"Path", L"|opt|rendrel|client");
    ASSERT_EQ(KQGetRendrelExePath(buffer, 64), S_OK);
    EXPECT_STREQ(buffer, L"/opt/rendrel/client");
}

TEST_F(RegistryHelpers, StringValueReadsAreBoundedAndTerminated)
{
    SetString(HKEY_LOCAL_MACHINE, L"Software\\T", L"Name", L"abcdef");
    wchar_t buffer[16];
    EXPECT_EQ(KQRegGetStringValue(L"Software\\T", L"Name", 16, buffer), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, L"abcdef");
    // Room for one character fits the terminator only. The buffer is left empty rather than
    // holding a cut piece of the name, and the result reports that more data exists.
    EXPECT_EQ(KQRegGetStringValue(L"Software\\T", L"Name", 1, buffer), ERROR_MORE_DATA);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(KQRegGetStringValue(L"Software\\Missing", L"Name", 16, buffer), ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(buffer, L"");
    // A room of zero is refused as a bad argument, since no terminated text could be written at
    // all.
    EXPECT_EQ(KQRegGetStringValue(L"Software\\T", L"Name", 0, buffer), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(KQRegGetStringValue(L"Software\\T", L"Name", 16, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryHelpers, ConditionalWriteOnlyWhenMissingOrOfAnotherType)
{
    SetString(HKEY_LOCAL_MACHINE, L"Software\\T", L"V", L"old");
    HKEY key = nullptr;
    ASSERT_EQ(KQRegOpenKeyEx(L"Software\\T", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    std::wstring fresh = L"new";
    auto* data = reinterpret_cast<const BYTE*>(fresh.c_str());
    // The size counts bytes and includes the terminator: "new" is four characters, each of
    // sizeof(wchar_t) bytes.
    DWORD size = static_cast<DWORD>((fresh.size() + 1) * sizeof(wchar_t));
    // A value of the same type is already there, so "old" stays. The result is success all the
    // same and does not tell whether anything was written.
    EXPECT_EQ(KqRegConditionalSetValue(key, L"V", REG_SZ, data, size), ERROR_SUCCESS);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"Software\\T", L"V"), L"old");
    DWORD number = 7;
    // The stored value is text, so the differing type makes this call replace it.
    EXPECT_EQ(KqRegConditionalSetValue(key, L"V", REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    EXPECT_EQ(KqRegConditionalSetValue(key, L"W", REG_SZ, data, size), ERROR_SUCCESS);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, L"Software\\T", L"W"), L"new");
    RegCloseKey(key);
    DWORD read = 0;
    DWORD readSize = sizeof read;
    // The flag accepts no type but a DWORD, so a successful read proves that the type changed
    // along with the content.
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\T", L"V", RRF_RT_REG_DWORD, nullptr, &read, &readSize),
              ERROR_SUCCESS);
    EXPECT_EQ(read, 7u);
}

TEST_F(RegistryHelpers, CleaningRemovesEmptyKeysUpToTheFirstThatHoldsSomething)
{
    // Gives A a second child, which is what stops the cleaning there.
    SetString(HKEY_LOCAL_MACHINE, L"A\\Sibling", L"v", L"x");
    SetDword(HKEY_LOCAL_MACHINE, L"A\\B\\C", L"v", 1);
    HKEY key = nullptr;
    ASSERT_EQ(KQRegOpenKeyEx(L"A\\B\\C", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Deleting through the open handle empties C without any tidying, which leaves the whole chain
    // for the call below to clean.
    RegDeleteValueW(key, L"v");
    RegCloseKey(key);
    // C is empty and goes, then B, which has become empty through that. A still holds Sibling and
    // stays.
    EXPECT_EQ(KqRegCleanKey(HKEY_LOCAL_MACHINE, L"A\\B\\C"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"A\\B"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"A\\Sibling"));

    // A key that still holds a value stays, and so do its ancestors.
    SetDword(HKEY_LOCAL_MACHINE, L"P\\Q", L"kept", 1);
    SetDword(HKEY_LOCAL_MACHINE, L"P\\Q\\R", L"v", 1);
    // TRUE asks for tidying after the value is deleted: R goes, and the climb ends at Q because of
    // "kept".
    EXPECT_EQ(KQRegDeleteValueEx(L"P\\Q\\R", L"v", TRUE), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"P\\Q\\R"));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, L"P\\Q", L"kept"));

    // Deleting the last value with tidying removes the whole emptied chain.
    EXPECT_EQ(KQRegDeleteValueEx(L"P\\Q", L"kept", TRUE), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"P"));
}

TEST_F(RegistryHelpers, DeletingKeys)
{
    SetDword(HKEY_LOCAL_MACHINE, L"Root\\Parent\\Child", L"v", 1);
    SetDword(HKEY_LOCAL_MACHINE, L"Root\\Parent\\Deep\\Below", L"v", 1);
    // Deep has a subkey, which this function refuses to delete. The key is still there for the
    // next call, which removes it together with Below.
    EXPECT_EQ(KQRegDeleteKeyWithString(L"Root\\Parent", L"Deep"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(KQRegDeleteKey(HKEY_LOCAL_MACHINE, L"Root\\Parent\\Deep"), ERROR_SUCCESS);
    EXPECT_EQ(KQRegDeleteKey(HKEY_LOCAL_MACHINE, L"Root\\Parent\\Deep"), ERROR_FILE_NOT_FOUND);
    GUID clsid{};
    ASSERT_TRUE(platform::GuidFromString(std::wstring_view(L"{11111111-2222-3333-4444-555555555555}"), clsid));
    SetDword(HKEY_LOCAL_MACHINE, L"Root\\Parent\\{11111111-2222-3333-4444-555555555555}", L"v", 1);
    // The key's name is the braced text form of the CLSID. Parent survives this deletion because
    // Child is still in it.
    EXPECT_EQ(KQRegDeleteKeyWithCLSID(L"Root\\Parent", clsid), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Root\\Parent\\Child"));
    EXPECT_EQ(KQRegDeleteKeyWithString(L"Root\\Parent", L"Child"), ERROR_SUCCESS);
    // The emptied parent goes with its last child.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Root"));
}

TEST_F(RegistryHelpers, EffectHostIsRecordedUnderTheModulesFamiliesKey)
{
    HMODULE corbel = GetModuleHandleW(L"libcorbel.so");
    GUID effect{};
    GUID host{};
    platform::GuidFromString(std::wstring_view(L"{AAAAAAAA-0000-0000-0000-000000000001}"), effect);
    platform::GuidFromString(std::wstring_view(L"{BBBBBBBB-0000-0000-0000-000000000002}"), host);
    // The host is stored as a value in a key named after the effect, below the family's "Families"
    // key.
    std::wstring key = familyKey(L"Families") + L"\\{AAAAAAAA-0000-0000-0000-000000000001}";
    ASSERT_EQ(KqRegHostEffect(effect, host, TRUE, corbel), S_OK);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"Host CLSID"), L"{BBBBBBBB-0000-0000-0000-000000000002}");
    // FALSE takes the entry back. "Families" held nothing else, so it has to disappear as well.
    ASSERT_EQ(KqRegHostEffect(effect, host, FALSE, corbel), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, familyKey(L"Families")));
    // A null GUID on either side is rejected.
    EXPECT_EQ(KqRegHostEffect(GUID_NULL, host, TRUE, corbel), E_INVALIDARG);
    EXPECT_EQ(KqRegHostEffect(effect, GUID_NULL, TRUE, corbel), E_INVALIDARG);
}

} // namespace
