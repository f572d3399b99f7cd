#include <tovaline_testing/families_double.h>
#include "generic_objects_fixture.h"
#include "registration_fixture.h"

#include <corbel/family_registration.h>
#include <corbel/media_paths.h>
#include <corbel/object_identity.h>

#include <platform/guid.h>

namespace family_registration_test {

using corbel_test::GetDword;
using corbel_test::GetString;
using corbel_test::KeyExists;
using corbel_test::ValueExists;
using platform::GuidToString;

constexpr GUID kFamily = {0xFA000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kFamily2 = {0xFA000002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kFamily3 = {0xFA000003, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kObject = {0x0B000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kInspector = {0x15000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kHost = {0x40000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kMap = {0x3A000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kCommand = {0xC0000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kView = {0x71E00001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class FamilyRegistration : public corbel_test::ModuleRegistrationTest {
protected:
    std::wstring FamilyKey(const GUID& family) { return ModuleKey(L"Families") + L"\\" + GuidToString(family); }
    std::wstring PluginFamilyKey(const GUID& family)
    {
        return std::wstring(kKQVendorKey) + L"\\" + kKQApplicationProduct + L"\\" + corbel_test::BinBar() +
               L"\\Families\\" + GuidToString(family);
    }
};

TEST_F(FamilyRegistration, FamiliesWriteTheValuesGivenAndRemoveThem)
{
    ASSERT_EQ(KQRegisterFamily(kFamily, kInspector, kHost, L"Colour", L"Presets\\Colour", m_module, kMap, kCommand),
              S_OK);
    const std::wstring key = FamilyKey(kFamily);
    const std::pair<const wchar_t*, std::wstring> values[] = {
        {L"Name", L"Colour"},
        {L"Default preset path", L"Presets\\Colour"},
        {L"Host CLSID", GuidToString(kHost)},
        {L"Inspector CLSID", GuidToString(kInspector)},
        {L"ExecutionCommandMap", GuidToString(kMap)},
        {L"ExecutionCommand", GuidToString(kCommand)},
    };
    for (const auto& [name, text] : values)
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, name), text);
    ASSERT_EQ(KQUnregisterFamily(kFamily, m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));

    // Only what is given is written.
    ASSERT_EQ(KQRegisterFamily(kFamily, GUID_NULL, GUID_NULL, L"Colour", nullptr, m_module, GUID_NULL, GUID_NULL),
              S_OK);
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, key, L"Name"));
    for (const wchar_t* name :
         {L"Default preset path", L"Host CLSID", L"Inspector CLSID", L"ExecutionCommandMap", L"ExecutionCommand"})
        EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, key, name));
    EXPECT_EQ(KQRegisterFamily(GUID_NULL, kInspector, kHost, L"x", nullptr, m_module, kMap, kCommand), E_INVALIDARG);

    // The plug-in form writes below the running program's application key.
    ASSERT_EQ(KQPluginRegisterFamily(kFamily2, kInspector, GUID_NULL, L"Plug", nullptr, GUID_NULL, GUID_NULL), S_OK);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, PluginFamilyKey(kFamily2), L"Inspector CLSID"), GuidToString(kInspector));
    EXPECT_EQ(KQPluginUnregisterFamily(kFamily2), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, PluginFamilyKey(kFamily2)));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKQCoexistenceKey);
    EXPECT_EQ(KQPluginRegisterFamily(kFamily2, kInspector, GUID_NULL, L"Plug", nullptr, GUID_NULL, GUID_NULL), E_FAIL);
    EXPECT_EQ(KQPluginUnregisterFamily(kFamily2), E_FAIL);
}

TEST_F(FamilyRegistration, ObjectsArePreferredOnlyInTheirFirstFamily)
{
    GUID families[] = {kFamily, kFamily2, kFamily3};
    ASSERT_EQ(KQRegisterObjectFamilies(kObject, 3, families, TRUE, L"Wheel", m_module), S_OK);
    for (int i = 0; i < 3; ++i) {
        const std::wstring key = FamilyKey(families[i]) + L"\\" + GuidToString(kObject);
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"Name"), L"Wheel");
        EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"Presetable"), 1u);
        EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"Preferred"), i == 0 ? 1u : 0u);
    }
    ASSERT_EQ(KQUnregisterObjectFamilies(kObject, 3, families, m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FamilyKey(kFamily)));

    // Without a name the keys are made and no value is written.
    ASSERT_EQ(KQRegisterObjectFamilies(kObject, 2, families, TRUE, nullptr, m_module), S_OK);
    const std::wstring bare = FamilyKey(kFamily2) + L"\\" + GuidToString(kObject);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, bare));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, bare, L"Name"));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, bare, L"Preferred"));

    EXPECT_EQ(KQRegisterObjectFamilies(kObject, 0, families, TRUE, L"Wheel", m_module), E_INVALIDARG);
    EXPECT_EQ(KQRegisterObjectFamilies(kObject, 1, nullptr, TRUE, L"Wheel", m_module), E_POINTER);
    EXPECT_EQ(KQUnregisterObjectFamilies(kObject, 0, families, m_module), S_OK);

    // The plug-in form lies under HKEY_CLASSES_ROOT.
    EXPECT_EQ(KQPluginUnregisterObjectFamilies(kObject, 1, families, nullptr), S_FALSE);
    ASSERT_EQ(KQPluginRegisterObjectFamilies(kObject, 2, families, FALSE, L"Wheel", nullptr), S_OK);
    const std::wstring plugin = L"Ostrand\\Families\\" + GuidToString(kFamily2) + L"\\" + GuidToString(kObject);
    EXPECT_EQ(GetDword(HKEY_CLASSES_ROOT, plugin, L"Preferred"), 0u);
    EXPECT_EQ(GetDword(HKEY_CLASSES_ROOT, plugin, L"Presetable"), 0u);
    ASSERT_EQ(KQPluginUnregisterObjectFamilies(kObject, 3, families, nullptr), S_OK); // the third is skipped
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Ostrand"));
}

TEST_F(FamilyRegistration, ChildFamiliesAreKeysOfTheirParent)
{
    GUID children[] = {kFamily2, kFamily3};
    EXPECT_EQ(KQUnRegisterChildrenFamilies(kFamily, 2, children, m_module), S_FALSE);
    ASSERT_EQ(KQRegisterChildrenFamilies(kFamily, 2, children, m_module), S_OK);
    const std::wstring list = FamilyKey(kFamily) + L"\\Children Families";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, list + L"\\" + GuidToString(kFamily2)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, list + L"\\" + GuidToString(kFamily3)));
    // A child that is not there stops the removal with its code.
    GUID missing[] = {kFamily3, kObject};
    EXPECT_EQ(KQUnRegisterChildrenFamilies(kFamily, 2, missing, m_module), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, list + L"\\" + GuidToString(kFamily2)));
    GUID rest[] = {kFamily2};
    ASSERT_EQ(KQUnRegisterChildrenFamilies(kFamily, 1, rest, m_module), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, FamilyKey(kFamily)));
    EXPECT_EQ(KQRegisterChildrenFamilies(kFamily, 0, children, m_module), E_INVALIDARG);
    EXPECT_EQ(KQRegisterChildrenFamilies(kFamily, 1, nullptr, m_module), E_POINTER);
}

TEST_F(FamilyRegistration, TheDefaultPresetPathOfARegisteredFamilyIsFound)
{
    wchar_t appKey[1024];
    wchar_t familyKey[1024];
    ASSERT_EQ(KQConstructVersionRegKey(L"Families", appKey, familyKey, 1024), S_OK);
    ASSERT_NE(std::wstring(appKey), std::wstring(familyKey));
    const std::wstring name = GuidToString(kFamily);
    BSTR path = nullptr;
    EXPECT_EQ(KQGetDefaultsPresetRelativePath(kFamily, &path), E_FAIL);
    corbel_test::SetString(HKEY_LOCAL_MACHINE, std::wstring(familyKey) + L"\\" + name, L"Default preset path",
                           L"Family\\Colour");
    ASSERT_EQ(KQGetDefaultsPresetRelativePath(kFamily, &path), S_OK);
    EXPECT_EQ(std::wstring(path), L"Family\\Colour");
    SysFreeString(path);
    // The application's own entry comes first.
    corbel_test::SetString(HKEY_LOCAL_MACHINE, std::wstring(appKey) + L"\\" + name, L"Default preset path",
                           L"App\\Colour");
    ASSERT_EQ(KQGetDefaultsPresetRelativePath(kFamily, &path), S_OK);
    EXPECT_EQ(std::wstring(path), L"App\\Colour");
    SysFreeString(path);
    EXPECT_EQ(KQGetDefaultsPresetRelativePath(kFamily, nullptr), E_INVALIDARG);
    EXPECT_EQ(KQGetDefaultsPresetRelativePath(GUID_NULL, &path), E_INVALIDARG);
}

struct ViewCase {
    const char* what;
    WORD types;
    int instances;
    HRESULT expected;
    DWORD storedInstances;
};

TEST_F(FamilyRegistration, ViewsAreCheckedAndStoredAsTheDesktopReadsThem)
{
    const RECT minimum = {10, 20, 110, 220}; // left, top, right, bottom
    const RECT maximum = {0, 0, 800, 600};
    const ViewCase cases[] = {
        {"plain", 0x02, 3, S_OK, 3},
        {"no instances", 0x08, 0, S_OK, 1},
        {"negative instances", 0x04, -3, S_OK, 1},
        {"0x24 with two", 0x24, 2, S_OK, 2},
        {"0x20 alone", 0x20, 2, E_INVALIDARG, 0},
        {"0x24 with one", 0x24, 1, E_INVALIDARG, 0},
        {"0x22", 0x22, 4, E_INVALIDARG, 0},
        {"no type", 0x01, 1, E_INVALIDARG, 0},
    };
    const std::wstring key = ModuleKey(L"Desktop Views") + L"\\" + GuidToString(kView);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KQRegisterViewEx(c.types, kView, m_module, c.instances, L"Scopes", 5, 0, &minimum, &maximum, nullptr,
                                   L"Tools", TRUE, kMap, FALSE),
                  c.expected);
        if (c.expected != S_OK) {
            EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
            continue;
        }
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"Name"), L"Scopes");
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"ModuleName"), L"libcorbel_test_parser.so");
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"in_prcMinimumSize"), L"20,10,220,110");
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"in_prcMaximumSize"), L"0,0,600,800");
        EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, key, L"in_prcDefaultSize"));
        EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"in_iIDRSCBigIcon"), 5u);
        EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, key, L"in_iIDRSCSmallIcon"));
        EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"in_wViewSupportedTypes"), c.types);
        EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"in_iMaxInstance"), c.storedInstances);
        EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"in_fAcceptFocus"), 1u);
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"in_rguidCmdMap"), GuidToString(kMap));
        EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"in_wszCategory"), L"Tools");
        EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"in_fPrivate"), 0u);
        EXPECT_EQ(KQUnRegisterView(kView, m_module), S_OK);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
    }
    EXPECT_EQ(KQUnRegisterView(kView, m_module), S_FALSE);
    EXPECT_EQ(KQRegisterViewEx(0x02, kView, m_module, 1, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, FALSE, kMap,
                               FALSE),
              E_INVALIDARG);

    // From the string table: a private view, its category absent for 0xFFFFFFFF.
    ASSERT_EQ(KQRegisterPrivateView(0x02, kView, m_module, 1, kNameId, 0, 0, nullptr, nullptr, nullptr, 0xFFFFFFFF,
                                    FALSE, kMap),
              S_OK);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"Name"), L"Colour Wheel");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"in_wszCategory"), L"");
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"in_fPrivate"), 1u);
    ASSERT_EQ(
        KQRegisterView(0x02, kView, m_module, 1, kNameId, 0, 0, nullptr, nullptr, nullptr, kCategoryId, FALSE, kMap),
        S_OK);
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key, L"in_wszCategory"), L"Tools");
    EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, key, L"in_fPrivate"), 0u);
    EXPECT_EQ(KQRegisterView(0x02, kView, nullptr, 1, kNameId, 0, 0, nullptr, nullptr, nullptr, 0, FALSE, kMap),
              E_POINTER);
    EXPECT_EQ(KQRegisterView(0x02, kView, m_module, 1, 999, 0, 0, nullptr, nullptr, nullptr, 0, FALSE, kMap), E_FAIL);

    // A view that cannot be written is reported, not passed off as registered.
    BreakRegistry();
    const HRESULT broken = KQRegisterViewEx(0x02, kView, m_module, 1, L"Scopes", 0, 0, nullptr, nullptr, nullptr,
                                            nullptr, FALSE, kMap, FALSE);
    EXPECT_TRUE(FAILED(broken)) << std::hex << broken;
    EXPECT_TRUE(FAILED(KQRegisterFamily(kFamily, kInspector, kHost, L"Colour", nullptr, m_module, kMap, kCommand)));
}

// A families manager that knows the execution command of one family.
class CommandFamilies final
    : public tovaline_test::GenericObjectDouble<corbel_test::FamiliesManagerNotImpl, IID_IKQFamiliesManager> {
public:
    STDMETHODIMP GetExecutionCommand(REFGUID family, GUID* map, GUID* command) override
    {
        if (family != kFamily)
            return E_FAIL;
        *map = kMap;
        *command = kCommand;
        return S_OK;
    }
};

using FamilyCommand = corbel_test::GenericObjectsTest;

TEST_F(FamilyCommand, IsAskedOfTheFamiliesManager)
{
    GUID map{};
    GUID command{};
    EXPECT_EQ(KQGetFamilyCommand(kFamily, &map, nullptr), E_POINTER);
    EXPECT_EQ(KQGetFamilyCommand(kFamily, &map, &command), E_UNEXPECTED);
    CommandFamilies manager;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQFamiliesManager*>(&manager)), S_OK);
    ASSERT_EQ(KQGetFamilyCommand(kFamily, &map, &command), S_OK);
    EXPECT_EQ(map, kMap);
    EXPECT_EQ(command, kCommand);
    EXPECT_EQ(KQGetFamilyCommand(kFamily2, &map, &command), E_FAIL);
    KQTermGenericObjects();
}

} // namespace family_registration_test
