#include "registration_fixture.h"

#include <corbel/preference_defaults.h>
#include <corbel/user_preferences.h>

#include <platform/guid.h>

#include <algorithm>
#include <vector>

namespace user_preferences_test {

using corbel_test::GetString;
using corbel_test::KeyExists;
using corbel_test::ValueExists;
using platform::GuidToString;

constexpr GUID kPref = {0x9EEF0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kPage = {0x9A9E0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kPage2 = {0x9A9E0002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kWarp = {0x3A4B0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class UserPreferences : public corbel_test::ModuleRegistrationTest {
protected:
    std::wstring PrefKey(const std::wstring& name) { return ModuleKey(L"User Preferences") + L"\\" + name; }

    // The subkeys of a key, in order.
    static std::vector<std::wstring> SubKeys(const std::wstring& key)
    {
        std::vector<std::wstring> names;
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            return names;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD size = 256;
            if (RegEnumKeyExW(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name);
        }
        RegCloseKey(handle);
        return names;
    }
};

TEST_F(UserPreferences, MapEntriesNameTheirPreferenceAndOwnTheirValue)
{
    CKQUserPreferenceMapEntry byId(kPref, 7, CKQVariant(L"text", VT_BSTR), 1);
    EXPECT_EQ(std::wstring(byId.GetUserPreferenceName()), GuidToString(kPref));
    CKQUserPreferenceMapEntry suffixed(kPref, L"Gain", 8, CKQVariant(), 0);
    EXPECT_EQ(std::wstring(suffixed.GetUserPreferenceName()), GuidToString(kPref) + L"Gain");
    EXPECT_EQ(suffixed.GetId(), kPref);
    CKQUserPreferenceMapEntry named(L"Scrub Speed", 9, CKQVariant(L"fast", VT_BSTR), 1);
    EXPECT_EQ(named.GetId(), GUID_NULL);
    EXPECT_EQ(named.GetDefaultValue().vt, VT_BSTR);
    EXPECT_EQ(std::wstring(named.GetDefaultValue().bstrVal), L"fast");
    EXPECT_FALSE(named.IsEndOfMap());
    CKQUserPreferenceMapEntry end;
    EXPECT_TRUE(end.IsEndOfMap());
    EXPECT_EQ(end.GetUserPreferenceName(), nullptr);
}

TEST_F(UserPreferences, AMapRegistersEachEntryUpToItsEnd)
{
    CKQUserPreferenceMapEntry map[] = {
        {L"Pref 0", 1, CKQVariant(L"a", VT_BSTR), 1},
        {L"Pref 1", 2, CKQVariant(L"b", VT_BSTR), 1},
        {L"Pref 2", 3, CKQVariant(L"c", VT_BSTR), 0},
        {L"Pref 3", 4, CKQVariant(L"d", VT_BSTR), 1},
        {L"Pref 4", 5, CKQVariant(L"e", VT_BSTR), 1},
        {L"Pref 5", 6, CKQVariant(L"f", VT_BSTR), 1},
        {L"Pref 6", 7, CKQVariant(L"g", VT_BSTR), 1},
        {L"Pref 7", 8, CKQVariant(L"h", VT_BSTR), 1},
        {L"Pref 8", 9, CKQVariant(L"i", VT_BSTR), 1},
        {kPref, L"Gain", 10, CKQVariant(L"j", VT_BSTR), 0},
        {},
    };
    ASSERT_EQ(KQRegisterPreferenceDefaultValues(map, m_module), S_OK);
    const auto keys = SubKeys(ModuleKey(L"User Preferences"));
    EXPECT_EQ(keys.size(), 10u);
    EXPECT_NE(std::find(keys.begin(), keys.end(), GuidToString(kPref) + L"Gain"), keys.end());
    EXPECT_EQ(corbel_test::GetDword(HKEY_LOCAL_MACHINE, PrefKey(L"Pref 2"), L"Persistable"), 0u);
    ASSERT_EQ(KQUnRegisterPreferenceDefaultValues(map, m_module), S_OK);
    EXPECT_TRUE(SubKeys(ModuleKey(L"User Preferences")).empty());

    CKQUserPreferenceMapEntry empty[1];
    EXPECT_EQ(KQRegisterPreferenceDefaultValues(empty, m_module), S_OK);
    EXPECT_TRUE(SubKeys(ModuleKey(L"User Preferences")).empty());
    EXPECT_EQ(KQRegisterPreferenceDefaultValues(nullptr, m_module), E_POINTER);
    EXPECT_EQ(KQUnRegisterPreferenceDefaultValues(nullptr, m_module), E_POINTER);

    // The first entry that cannot be registered ends the walk: those before it stay.
    VARIANT unknown;
    VariantInit(&unknown);
    unknown.vt = VT_UNKNOWN;
    CKQUserPreferenceMapEntry refused[] = {{L"Kept", 1, CKQVariant(L"a", VT_BSTR), 1},
                                           {L"Refused", 2, CKQVariant(unknown), 1},
                                           {L"Never", 3, CKQVariant(L"c", VT_BSTR), 1},
                                           {}};
    EXPECT_EQ(KQRegisterPreferenceDefaultValues(refused, m_module), E_INVALIDARG);
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, PrefKey(L"Kept"), L"Default Value"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, PrefKey(L"Never")));
}

TEST_F(UserPreferences, TheDefaultTimewarpIsAClassIdentifierText)
{
    ASSERT_EQ(KQRegisterDefaultAudioTimeCompressorExpander(kWarp, m_module), S_OK);
    const std::wstring key = PrefKey(L"Default Audio Timewarp Plug-In");
    BYTE bytes[128] = {};
    DWORD size = sizeof bytes;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Default Value", RRF_RT_ANY, nullptr, bytes, &size),
              ERROR_SUCCESS);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(KQDecodePreferenceDefault(VT_BSTR, bytes, size, &value), S_OK);
    EXPECT_EQ(std::wstring(value.bstrVal), GuidToString(kWarp));
    EXPECT_EQ(size, 78u); // 38 characters and the terminator, two bytes each
    VariantClear(&value);
    EXPECT_EQ(corbel_test::GetDword(HKEY_LOCAL_MACHINE, key, L"Persistable"), 0u);
    EXPECT_EQ(KQRegisterDefaultAudioTimeCompressorExpander(GUID_NULL, m_module), E_INVALIDARG);
}

TEST_F(UserPreferences, PreferencePagesAreRegisteredListedAndRemoved)
{
    DWORD count = 7;
    GUID* list = reinterpret_cast<GUID*>(1);
    EXPECT_EQ(KQGetCLSIDList(&count, &list), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(KQGetCLSIDList(nullptr, &list), S_FALSE);

    ASSERT_EQ(KQRegisterUserPreferencePPG(m_module, kPage, kLabelId), S_OK);
    const std::wstring page = ModuleKey(L"User Preference PPG") + L"\\" + GuidToString(kPage);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, page, L"TabLabel"), L"Audio");
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidToString(kPage), nullptr), L"Audio");

    // The module key is the family's version key; the application has one page of its own.
    wchar_t appKey[1024];
    ASSERT_EQ(KQConstructVersionRegKey(L"User Preference PPG", appKey, nullptr, 1024), S_OK);
    corbel_test::SetString(HKEY_LOCAL_MACHINE, std::wstring(appKey) + L"\\" + GuidToString(kPage2), L"TabLabel",
                           L"Video");
    ASSERT_EQ(KQGetUserPreferencePPGList(&count, &list), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0], kPage2);
    EXPECT_EQ(list[1], kPage);
    CoTaskMemFree(list);

    // A subkey that names no class identifier fails the list.
    corbel_test::SetString(HKEY_LOCAL_MACHINE, std::wstring(appKey) + L"\\not a class", L"TabLabel", L"x");
    EXPECT_TRUE(FAILED(KQGetCLSIDList(&count, &list)));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(KQUnRegisterUserPreferencePPG(kPage, m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ModuleKey(L"User Preference PPG")));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidToString(kPage)));
    EXPECT_EQ(KQUnRegisterUserPreferencePPG(kPage, m_module), S_OK);

    // A page that cannot be written is a failure.
    BreakRegistry();
    EXPECT_TRUE(FAILED(KQRegisterUserPreferencePPG(m_module, kPage, kLabelId)));
}

TEST_F(UserPreferences, PagesUnderOneKeyForApplicationAndFamilyAreListedOnce)
{
    // The application's name is cached from the first record read: the case
    // runs in a process of its own, whose record names the family's product.
    if (!corbel_test::RunningThisTestInFreshProcess()) {
        EXPECT_EQ(corbel_test::RunThisTestInFreshProcess(m_folder / "fresh.db"), 0);
        return;
    }
    corbel_test::SetString(HKEY_LOCAL_MACHINE, std::wstring(kKQCoexistenceKey) + L"\\" + corbel_test::BinBar(),
                           L"AppName", kKQFamilyProduct);
    wchar_t appKey[1024];
    wchar_t familyKey[1024];
    ASSERT_EQ(KQConstructVersionRegKey(L"User Preference PPG", appKey, familyKey, 1024), S_OK);
    ASSERT_STREQ(appKey, familyKey);
    ASSERT_EQ(KQRegisterUserPreferencePPG(m_module, kPage, kLabelId), S_OK);
    ASSERT_EQ(KQRegisterUserPreferencePPG(m_module, kPage2, kLabelId), S_OK);
    DWORD count = 0;
    GUID* list = nullptr;
    ASSERT_EQ(KQGetCLSIDList(&count, &list), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0], kPage);
    EXPECT_EQ(list[1], kPage2);
    CoTaskMemFree(list);
}

} // namespace user_preferences_test
