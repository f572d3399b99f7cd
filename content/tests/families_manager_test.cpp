// The families manager: the catalogue of component families read from the
// application's and the media core's "Families" keys.
#include "content_test_support.h"

#include <corbel/object_identity.h>

#include <platform/com.h>
#include <platform/enumerators.h>
#include <platform/guid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace families_manager_test {

using platform::ComPtr;

// Writes small family catalogues into the registry and checks what the families manager answers
// from them, and from families and objects added at run time. The fixture creates an application
// root and a core root; Member and Child fill them, NewManager supplies the manager, and Drain and
// Text turn its enumerators and strings into comparable values. Tests write their keys before they
// ask anything, because the catalogue is loaded by a question and then kept. Identifiers are small
// numbers passed through Id, which puts them in the first field of an otherwise fixed GUID, so
// equal numbers mean the same family or object.
GUID Id(unsigned n)
{
    return GUID{0x5A7E0000u + n, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
}

std::wstring Braced(const GUID& id)
{
    return platform::GuidToString(id);
}

// Takes over the BSTR: it is copied and freed, so the caller's pointer must not be read again
// before a later call sets it. Null becomes "<null>", which keeps a missing string apart from an
// empty one.
std::wstring Text(BSTR text)
{
    std::wstring out = text ? text : L"<null>";
    SysFreeString(text);
    return out;
}

// Reads one identifier at a time until Next gives anything but S_OK. A null enumerator yields an
// empty list. The enumerator is left at its end, so draining it twice would give nothing the
// second time.
std::vector<GUID> Drain(IEnumGUID* enumerator)
{
    std::vector<GUID> ids;
    GUID id;
    ULONG fetched = 0;
    while (enumerator && enumerator->Next(1, &id, &fetched) == S_OK && fetched == 1)
        ids.push_back(id);
    return ids;
}

class FamiliesManagerTest : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        // The flag chooses the root: true for the application's key, false for the media core's.
        // Both are created empty, so a test that fills only one still has the other present.
        m_app = VersionKey(true, L"Families");
        m_core = VersionKey(false, L"Families");
        MakeKey(m_app);
        MakeKey(m_core);
    }

    // Creates missing parent keys on the way and opens a key that already exists, so repeated
    // calls for one path do no harm. Child relies on this: Child(m_app, 1, 2) and Child(m_app, 2,
    // 3) both make the key of family 2.
    static void MakeKey(const std::wstring& path)
    {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetNumber(const std::wstring& path, const wchar_t* name, DWORD value)
    {
        dovrik_test::SetNumber(HKEY_LOCAL_MACHINE, path, name, value);
    }
    static std::wstring Family(const std::wstring& root, unsigned family) { return root + L"\\" + Braced(Id(family)); }
    // An object listed under a family, with its name and flags.
    static void Member(const std::wstring& root, unsigned family, unsigned object, const wchar_t* name,
                       DWORD presetable, DWORD preferred)
    {
        // An object is a direct subkey of its family, so listing it under two families takes two
        // keys, each with its own name and flags.
        const std::wstring key = Family(root, family) + L"\\" + Braced(Id(object));
        // A null name leaves the "Name" value out altogether, which is different from storing an
        // empty one.
        if (name)
            dovrik_test::SetString(HKEY_LOCAL_MACHINE, key, L"Name", name);
        SetNumber(key, L"Presetable", presetable);
        SetNumber(key, L"Preferred", preferred);
    }
    static void Child(const std::wstring& root, unsigned parent, unsigned child)
    {
        // The link lies under the parent's "Children Families" key, while the child's own key lies
        // at the root beside its parent. Members are therefore listed under the child's root key
        // and not below the link.
        MakeKey(Family(root, parent) + L"\\Children Families\\" + Braced(Id(child)));
        MakeKey(Family(root, child));
    }

    static ComPtr<IKQFamiliesManager> NewManager()
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_KQFamiliesManager, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IKQFamiliesManager> manager;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQFamiliesManager, manager.put_void()), S_OK);
        return manager;
    }

    std::wstring m_app;
    std::wstring m_core;
};

// Both roots describe family 1. Where both hold a value the application's is expected, so the
// inspector is 50 and not 51; where only the core holds one it is used, so the host is 52.
TEST_F(FamiliesManagerTest, TheApplicationsKeyWinsAndTheCoresFillsTheGaps)
{
    const std::wstring appFamily = Family(m_app, 1);
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, appFamily, L"Name", L"Effects");
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, appFamily, L"Inspector CLSID", Braced(Id(50)));
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, appFamily, L"ExecutionCommandMap", Braced(Id(60)));
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, appFamily, L"ExecutionCommand", Braced(Id(61)));
    Member(m_app, 1, 10, L"Blur", 1, 0);
    const std::wstring coreFamily = Family(m_core, 1);
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, coreFamily, L"Name", L"Core effects");
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, coreFamily, L"Inspector CLSID", Braced(Id(51)));
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, coreFamily, L"Host CLSID", Braced(Id(52)));
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, coreFamily, L"Default preset path", L"/presets/effects");
    Member(m_core, 1, 10, L"Core blur", 0, 0);
    // Listed only by the core and without a name, to show that an object known from one root alone
    // is still found.
    Member(m_core, 1, 11, nullptr, 0, 0);

    ComPtr<IKQFamiliesManager> manager = NewManager();
    GUID map{};
    GUID command{};
    // Before any other question nothing is known: the registry is not read for this one.
    EXPECT_EQ(manager->GetExecutionCommand(Id(1), &map, &command), E_FAIL);

    BSTR text = nullptr;
    EXPECT_EQ(manager->GetFamilyName(Id(1), &text), S_OK);
    EXPECT_EQ(Text(text), L"Effects");
    CLSID clsid{};
    EXPECT_EQ(manager->GetInspectorCLSID(Id(1), &clsid), S_OK);
    EXPECT_EQ(clsid, Id(50));
    EXPECT_EQ(manager->GetHostCLSID(Id(1), &clsid), S_OK);
    EXPECT_EQ(clsid, Id(52));
    EXPECT_EQ(manager->GetDefaultPresetPath(Id(1), &text), S_OK);
    EXPECT_EQ(Text(text), L"/presets/effects");
    // The question that failed at first now succeeds, because GetFamilyName has loaded the
    // catalogue in between.
    EXPECT_EQ(manager->GetExecutionCommand(Id(1), &map, &command), S_OK);
    EXPECT_EQ(map, Id(60));
    EXPECT_EQ(command, Id(61));

    EXPECT_EQ(manager->GetObjectName(Id(10), &text), S_OK);
    EXPECT_EQ(Text(text), L"Blur");
    // The flags conflict, 1 from the application and 0 from the core, and the application's answer
    // stands.
    EXPECT_EQ(manager->IsPresetable(Id(10)), S_OK);
    // S_FALSE with a null text means a known object that has no name; an unknown object is an
    // error, as Id(99) shows below.
    EXPECT_EQ(manager->GetObjectName(Id(11), &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(manager->IsPresetable(Id(11)), S_FALSE);
    EXPECT_EQ(manager->IsPresetable(Id(99)), E_INVALIDARG);

    // Listed twice, the object belongs to the family twice.
    DWORD count = 0;
    // A null array asks for the number alone, so a caller can size its buffer first.
    EXPECT_EQ(manager->GetObjectFamilies(Id(10), nullptr, &count), S_OK);
    EXPECT_EQ(count, 2u);
    ComPtr<IEnumGUID> families;
    ASSERT_EQ(manager->EnumFamilies(families.put()), S_OK);
    // Family 1 has a key in both roots but is enumerated once, unlike its object's doubled
    // membership.
    EXPECT_EQ(Drain(families.get()), std::vector<GUID>{Id(1)});
}

TEST_F(FamiliesManagerTest, AFamilyHoldsItsDescendantsMembersAndAnObjectItsFamiliesAncestors)
{
    Child(m_app, 1, 2); // 1 is the grandparent of 3
    Child(m_app, 2, 3);
    Member(m_app, 3, 30, L"Deep", 0, 0);
    Member(m_app, 2, 20, L"Middle", 0, 0);
    Member(m_app, 1, 10, L"Top", 0, 0);
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, Family(m_app, 1), L"Name", L"Grandparent");

    ComPtr<IKQFamiliesManager> manager = NewManager();
    ComPtr<IEnumGUID> objects;
    ASSERT_EQ(manager->EnumFamilyObjects(Id(1), objects.put()), S_OK);
    const std::vector<GUID> members = Drain(objects.get());
    // Only presence is checked, so the order of the members is left open. The number is streamed
    // so that a failure names the missing object.
    for (unsigned object : {10u, 20u, 30u})
        EXPECT_NE(std::find(members.begin(), members.end(), Id(object)), members.end()) << object;
    EXPECT_EQ(manager->IsObjectInFamily(Id(30), Id(1)), S_OK);
    EXPECT_EQ(manager->IsObjectInFamily(Id(30), Id(2)), S_OK);
    // Membership passes upwards only: object 10 sits in family 1 and doesn't belong to the
    // grandchild, family 3.
    EXPECT_EQ(manager->IsObjectInFamily(Id(10), Id(3)), S_FALSE);
    // An unknown object is simply not in the family here, whereas GetObjectFamilies treats it as
    // an invalid argument.
    EXPECT_EQ(manager->IsObjectInFamily(Id(99), Id(1)), S_FALSE);

    // Three families for the deepest object: its own and two ancestors.
    DWORD count = 1;
    GUID families[3];
    // The count goes in as the capacity of the array. One slot can't take three families, so the
    // call reports that there is more.
    EXPECT_EQ(manager->GetObjectFamilies(Id(30), families, &count), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    // Works the code out: ERROR_MORE_DATA is 234, or 0xEA, and the macro adds the failure bit and
    // the Win32 facility 7 to give 0x800700EA.
    EXPECT_EQ(static_cast<unsigned>(HRESULT_FROM_WIN32(ERROR_MORE_DATA)), 0x800700EAu);
    // Set again because the count is both input and output, and the call before may have changed
    // it.
    count = 3;
    ASSERT_EQ(manager->GetObjectFamilies(Id(30), families, &count), S_OK);
    EXPECT_EQ(count, 3u);
    // Nearest first: the family that lists the object, then its parent, then its grandparent.
    EXPECT_EQ(families[0], Id(3));
    EXPECT_EQ(families[1], Id(2));
    EXPECT_EQ(families[2], Id(1));
    EXPECT_EQ(manager->GetObjectFamilies(Id(30), families, nullptr), E_POINTER);
    EXPECT_EQ(manager->GetObjectFamilies(Id(99), families, &count), E_INVALIDARG);

    // A family without "Name" keeps none.
    BSTR text = SysAllocString(L"kept?");
    // The method overwrites the pointer with null and does not free the old string, so this copy
    // is what the test frees.
    BSTR before = text;
    EXPECT_EQ(manager->GetFamilyName(Id(2), &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    SysFreeString(before);
    EXPECT_EQ(manager->GetFamilyName(Id(99), &text), E_INVALIDARG);
}

TEST_F(FamiliesManagerTest, AnObjectPrefersItsMarkedFamilyElseItsFirst)
{
    Member(m_app, 1, 10, L"Twice", 0, 0);
    Member(m_app, 2, 10, nullptr, 0, 0);
    Member(m_app, 1, 11, L"Marked", 0, 0);
    // The only listing marked as preferred, and placed second so that the mark has to win over the
    // order.
    Member(m_app, 2, 11, nullptr, 0, 1);
    ComPtr<IKQFamiliesManager> manager = NewManager();
    GUID family{};
    EXPECT_EQ(manager->GetPreferredFamily(Id(10), &family), S_OK);
    GUID first[2];
    DWORD count = 2;
    ASSERT_EQ(manager->GetObjectFamilies(Id(10), first, &count), S_OK);
    // Compared with the first entry of the object's own list and not with a fixed number, so the
    // test doesn't depend on the order in which families are loaded.
    EXPECT_EQ(family, first[0]);
    EXPECT_EQ(manager->GetPreferredFamily(Id(11), &family), S_OK);
    EXPECT_EQ(family, Id(2));
    EXPECT_EQ(manager->GetPreferredFamily(Id(99), &family), E_INVALIDARG);
    EXPECT_EQ(manager->GetPreferredFamily(Id(10), nullptr), E_POINTER);
}

TEST_F(FamiliesManagerTest, HostsAddFamiliesAndObjectsAtRunTime)
{
    Member(m_app, 1, 10, L"Listed", 0, 0);
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, Family(m_app, 1), L"Host CLSID", Braced(Id(70)));
    ComPtr<IKQFamiliesManager> manager = NewManager();
    // Registering a family that the registry already describes only fills gaps: it had a host, 70,
    // which stays, and no inspector, so 71 is taken.
    EXPECT_EQ(manager->RegisterFamily(Id(1), Id(71), Id(72), L"Named late", L"/late", Id(73), Id(74)), S_OK);
    CLSID clsid{};
    EXPECT_EQ(manager->GetHostCLSID(Id(1), &clsid), S_OK);
    EXPECT_EQ(clsid, Id(70)); // the registry's stays
    EXPECT_EQ(manager->GetInspectorCLSID(Id(1), &clsid), S_OK);
    EXPECT_EQ(clsid, Id(71));
    // Null identifiers and null strings count as absent, so the later questions about family 5
    // answer S_FALSE and not an error.
    EXPECT_EQ(manager->RegisterFamily(Id(5), GUID_NULL, GUID_NULL, nullptr, nullptr, GUID_NULL, GUID_NULL), S_OK);
    EXPECT_EQ(manager->GetHostCLSID(Id(5), &clsid), S_FALSE);
    BSTR text = nullptr;
    EXPECT_EQ(manager->GetDefaultPresetPath(Id(5), &text), S_FALSE);
    EXPECT_EQ(text, nullptr);

    // Family 5 comes first on purpose: with no mark to go by, the preferred family is the first in
    // the given order, not the lowest number.
    const GUID families[] = {Id(5), Id(1)};
    EXPECT_EQ(manager->RegisterObject(Id(40), 2, families, TRUE, L"Plug-in"), S_OK);
    GUID family{};
    EXPECT_EQ(manager->GetPreferredFamily(Id(40), &family), S_OK);
    EXPECT_EQ(family, Id(5));
    EXPECT_EQ(manager->IsPresetable(Id(40)), S_OK);
    EXPECT_EQ(manager->GetObjectName(Id(40), &text), S_OK);
    EXPECT_EQ(Text(text), L"Plug-in");
    EXPECT_EQ(manager->RegisterObject(Id(41), 0, families, TRUE, nullptr), E_INVALIDARG);
    EXPECT_EQ(manager->RegisterObject(Id(41), 1, nullptr, TRUE, nullptr), E_POINTER);
    ComPtr<IEnumGUID> objects;
    ASSERT_EQ(manager->EnumObjects(objects.put()), S_OK);
    // Object 41 is missing because both of its registrations were refused, so a refused call
    // leaves no trace in the catalogue.
    EXPECT_EQ(Drain(objects.get()), (std::vector<GUID>{Id(10), Id(40)}));
    ComPtr<IEnumGUID> objectFamilies;
    ASSERT_EQ(manager->EnumObjectFamilies(Id(40), objectFamilies.put()), S_OK);
    EXPECT_EQ(Drain(objectFamilies.get()), (std::vector<GUID>{Id(5), Id(1)}));
    EXPECT_EQ(manager->EnumObjectFamilies(Id(99), objectFamilies.put()), E_INVALIDARG);
}

TEST_F(FamiliesManagerTest, AKeyThatIsNoClassIdentifierLeavesNothingLoadedAndIsReadAgainLater)
{
    Member(m_app, 1, 10, L"Good", 0, 0);
    // A stray subkey in family 2 is enough to fail the whole load, even for object 10, which is
    // listed correctly in family 1.
    MakeKey(Family(m_app, 2) + L"\\not-a-guid");
    ComPtr<IKQFamiliesManager> manager = NewManager();
    BSTR text = SysAllocString(L"untouched");
    // On this failure the out pointer is left alone, so the string allocated above is still the
    // one to free.
    EXPECT_EQ(manager->GetObjectName(Id(10), &text), E_INVALIDARG);
    EXPECT_EQ(std::wstring(text), L"untouched");
    SysFreeString(text);
    ComPtr<IEnumGUID> families;
    // The enumeration itself succeeds with nothing in it, which shows that no half-read catalogue
    // was kept.
    ASSERT_EQ(manager->EnumFamilies(families.put()), S_OK);
    EXPECT_TRUE(Drain(families.get()).empty());

    // Mended, the catalogue loads on the next question.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Family(m_app, 2).c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteKeyW(key, L"not-a-guid");
    RegCloseKey(key);
    EXPECT_EQ(manager->GetObjectName(Id(10), &text), S_OK);
    EXPECT_EQ(Text(text), L"Good");
}

TEST_F(FamiliesManagerTest, ThreadsQueryingDuringTheFirstLoadAllSeeTheWholeCatalogue)
{
    // The numbering keeps the families apart: family 1 has objects 110 to 114 and family 20 has
    // 300 to 304, so each family must have exactly five members.
    for (unsigned family = 1; family <= 20; ++family) {
        for (unsigned object = 0; object < 5; ++object)
            Member(m_app, family, 100 + family * 10 + object, L"Member", 1, 0);
    }
    // Nothing is asked before the threads start, so the first load happens while they compete for
    // it.
    ComPtr<IKQFamiliesManager> manager = NewManager();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the rest is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (unsigned family = 1; family <= 20; ++family) {
                // Eight threads share five members: threads 0 and 5 both ask for the first one, so
                // equal and different questions overlap.
                const unsigned object = 100 + family * 10 + static_cast<unsigned>(t % 5);
                if (manager->IsObjectInFamily(Id(object), Id(family)) != S_OK)
                    ++wrong;
                ComPtr<IEnumGUID> members;
                // An exact size catches a catalogue seen half loaded, which would show fewer than
                // five.
                if (manager->EnumFamilyObjects(Id(family), members.put()) != S_OK || Drain(members.get()).size() != 5)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FamiliesManagerTest, IsTheProcesssFamiliesManagerForCorbelsHelpers)
{
    dovrik_test::SetString(HKEY_LOCAL_MACHINE, Family(m_app, 1), L"Name", L"Effects");
    Member(m_app, 1, 10, L"Blur", 0, 0);
    wchar_t name[32];
    // No manager is created here: the helpers have to find it by themselves and still read the
    // keys written above.
    ASSERT_EQ(KQGetFamilyName(Id(1), name, 32), S_OK);
    EXPECT_STREQ(name, L"Effects");
    ASSERT_EQ(KQGetObjectName(Id(10), GUID_NULL, name, 32), S_OK);
    EXPECT_STREQ(name, L"Blur");
    // Comes last, once the helpers have answered, since it takes the class's registration away.
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(dovrik_test::KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + Braced(CLSID_KQFamiliesManager)));
}

} // namespace families_manager_test
