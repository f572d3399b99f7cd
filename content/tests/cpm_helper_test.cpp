// The current-properties helper over this module's manager: typed reads and
// writes, type mismatches, missing names, and a helper that finds the
// manager only once it is registered.
#include "content_test_support.h"

#include <corbel/cpm_helper.h>

#include <tovaline_testing/com_doubles.h>

#include <string>

using platform::ComPtr;

namespace {

using Plain = tovaline_test::CountedUnknown;

// The manager is made but not registered, so a test can choose between a helper that has to look
// it up and one that is given it.
class CpmHelper : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
    }
    void TearDown() override
    {
        // Released before the base fixture ends the generic objects and removes the database
        // folder.
        m_cpm.reset();
        ContentModuleTest::TearDown();
    }
    void Register() { ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK); }

    ComPtr<IKqCurrentProperties> m_cpm;
};

TEST_F(CpmHelper, WithoutAManagerEveryCallIsUnexpectedUntilOneIsRegistered)
{
    CKQCPMHelper helper;
    EXPECT_EQ(helper.SetValue(L"Width", 64L), E_UNEXPECTED);
    EXPECT_EQ(helper.GetReference(), nullptr);
    // An arbitrary value that a failed read must leave alone.
    long width = 7;
    EXPECT_EQ(helper.GetAmbientValue(L"Width", width), E_UNEXPECTED);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(helper.QueryProperty(L"Width"), E_UNEXPECTED);
    IKqCurrentProperties* dummy = helper;
    ASSERT_NE(dummy, nullptr);
    // Any non-null pointer would do; it shows that the failed query clears the result.
    void* face = &width;
    EXPECT_EQ(dummy->QueryInterface(IID_IUnknown, &face), E_UNEXPECTED);
    EXPECT_EQ(face, nullptr);

    Register();
    // The same helper finds the manager on its next call.
    EXPECT_EQ(helper.SetValue(L"Width", 64L), S_FALSE); // a new name
    EXPECT_EQ(helper.GetAmbientValue(L"Width", width), S_OK);
    EXPECT_EQ(width, 64);
    // GetReference hands out a counted reference, given back below. The conversion after it is
    // used without a release.
    IKqCurrentProperties* found = helper.GetReference();
    EXPECT_EQ(found, m_cpm.get());
    if (found)
        found->Release();
    EXPECT_EQ(static_cast<IKqCurrentProperties*>(helper), m_cpm.get());

    // Reset gives the manager up; the next call looks it up again.
    helper.Reset();
    // Cleared so that 64 has to be read again. The value survives Reset because it lives in the
    // manager, not in the helper.
    width = 0;
    EXPECT_EQ(helper.GetAmbientValue(L"Width", width), S_OK);
    EXPECT_EQ(width, 64);
}

TEST_F(CpmHelper, TypedValuesGoThroughTheManager)
{
    // The manager is passed in and not registered in this test, so the helper works without a
    // lookup. S_FALSE below means that the name was new.
    CKQCPMHelper helper(m_cpm.get());
    ASSERT_EQ(helper.SetValue(L"Byte", static_cast<unsigned char>(200)), S_FALSE);
    ASSERT_EQ(helper.SetValue(L"Short", static_cast<short>(-12)), S_FALSE);
    ASSERT_EQ(helper.SetValue(L"Float", 0.5f), S_FALSE);
    ASSERT_EQ(helper.SetValue(L"Double", 2.75), S_FALSE);
    ASSERT_EQ(helper.SetValue(L"Text", L"Reel 12"), S_FALSE);
    ASSERT_EQ(helper.SetRuntimeValue(L"Run", -5L), S_FALSE);

    unsigned char b = 0;
    short s = 0;
    float f = 0;
    double d = 0;
    long l = 0;
    CString text;
    EXPECT_EQ(helper.GetAmbientValue(L"Byte", b), S_OK);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(helper.GetAmbientValue(L"Short", s), S_OK);
    EXPECT_EQ(s, -12);
    EXPECT_EQ(helper.GetAmbientValue(L"Float", f), S_OK);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(helper.GetAmbientValue(L"Double", d), S_OK);
    EXPECT_EQ(d, 2.75);
    EXPECT_EQ(helper.GetAmbientValue(L"Run", l), S_OK);
    EXPECT_EQ(l, -5);
    EXPECT_EQ(helper.GetAmbientValue(L"Text", text), S_OK);
    EXPECT_EQ(std::wstring(text.GetString()), L"Reel 12");
    // This overload gives the caller a string of its own, which must be freed with SysFreeString.
    wchar_t* raw = nullptr;
    EXPECT_EQ(helper.GetAmbientValue(L"Text", raw), S_OK);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::wstring(raw), L"Reel 12");
    SysFreeString(raw);
    EXPECT_EQ(helper.QueryProperty(L"Double"), S_OK);
    EXPECT_EQ(helper.QueryProperty(L"Nothing"), S_FALSE);

    // A copy shares the manager.
    CKQCPMHelper copy(helper);
    // As no manager is registered, the copy can have got it from the first helper alone.
    EXPECT_EQ(copy.GetAmbientValue(L"Double", d), S_OK);
}

TEST_F(CpmHelper, MismatchesAndMissingNamesLeaveTheResult)
{
    CKQCPMHelper helper(m_cpm.get());
    ASSERT_EQ(helper.SetValue(L"Rate", 25.0), S_FALSE);
    long asLong = 42;
    // The stored value is a double and is not converted: 25.0 would fit a long, yet the read is
    // refused and 42 stays.
    EXPECT_EQ(helper.GetAmbientValue(L"Rate", asLong), E_INVALIDARG);
    EXPECT_EQ(asLong, 42);
    CString text(L"kept");
    EXPECT_EQ(helper.GetAmbientValue(L"Rate", text), E_INVALIDARG);
    EXPECT_EQ(std::wstring(text.GetString()), L"kept");

    double missing = 1.5;
    EXPECT_EQ(helper.GetAmbientValue(L"No Such Value", missing), S_FALSE);
    EXPECT_EQ(missing, 1.5);
    // A marker address that is compared but not used as an object.
    IUnknown* none = reinterpret_cast<IUnknown*>(&missing);
    EXPECT_EQ(helper.GetAmbientValue(L"No Such Value", none), S_FALSE);
    EXPECT_EQ(none, reinterpret_cast<IUnknown*>(&missing));
    // The overload with an interface identifier differs from the others: for a missing name it
    // clears the pointer instead of leaving it.
    void* face = &missing;
    EXPECT_EQ(helper.GetAmbientValue(L"No Such Value", IID_IUnknown, &face), S_FALSE);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(helper.GetAmbientValue(L"Rate", IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(CpmHelper, StoredObjectsAreAskedForTheInterfaceAndReleased)
{
    // On the stack, so every reference to it must be gone before the test ends.
    Plain object;
    {
        CKQCPMHelper helper(m_cpm.get());
        ASSERT_EQ(helper.SetRuntimeValue(L"Object", static_cast<IUnknown*>(&object)), S_FALSE);
        // Taken after storing, so it includes the manager's reference. Reads are measured against
        // this count.
        const ULONG held = object.refs;

        void* face = nullptr;
        // The stored object lacks this interface. The refused read must clear the result and leave
        // the count where it was.
        EXPECT_EQ(helper.GetAmbientValue(L"Object", IID_IKqCurrentProperties, &face), E_NOINTERFACE);
        EXPECT_EQ(face, nullptr);
        EXPECT_EQ(object.refs, held);
        EXPECT_EQ(helper.GetAmbientValue(L"Object", IID_IUnknown, &face), S_OK);
        EXPECT_EQ(face, static_cast<void*>(&object));
        EXPECT_EQ(object.refs, held + 1);
        object.Release();

        // The plain overload hands out a counted reference too; after its release the count is
        // back at its starting value.
        IUnknown* direct = nullptr;
        EXPECT_EQ(helper.GetAmbientValue(L"Object", direct), S_OK);
        EXPECT_EQ(direct, &object);
        direct->Release();
        EXPECT_EQ(object.refs, held);
    }
    // The manager still holds the object. Leaving this to TearDown would release the object after
    // the test's stack is gone.
    m_cpm.reset();
}

} // namespace
