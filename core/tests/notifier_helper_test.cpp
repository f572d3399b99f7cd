// The notifier helper: lookup of the process's notifier, registration of many
// names in one call, and the VARIANT form of each typed value.

#include <tovaline_testing/content_stand_in.h>
#include "generic_objects_fixture.h"

#include <corbel/notifier.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corbel_test::FakeGeneric;

// One Notify as the recorder saw it. The name is copied and outlives the call; the pointers inside
// values and source remain the caller's own addresses, so a test can compare them by identity, and
// nothing here may free them.
struct NotifyCall {
    std::wstring name;
    std::vector<VARIANT> values; // copied shallowly: the helper's wrappers own nothing
    const tagKqDebugNotifySourceInfo* source = nullptr;
};

// Writes down what the helper passes on and answers with a result the test chooses. Register and
// Unregister record the name before the answer is picked, so a name that is answered with a
// failure still appears in the list.
class RecordingNotifier final : public FakeGeneric<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        registered.emplace_back(name);
        return answerFor(name);
    }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t* name) override
    {
        unregistered.emplace_back(name);
        return answerFor(name);
    }
    // A fixed S_FALSE lets a test tell an answer that came from this notifier from the E_FAIL a
    // helper gives when it has none.
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo* source) override
    {
        // Copies exactly count structures. With a count of 0 the list stays empty, which is how a
        // notification without values shows up in the tests.
        calls.push_back({name, std::vector<VARIANT>(values, values + count), source});
        return S_OK;
    }

    std::wstring failing;
    // Need not be an error code: the unregistering half of the registration test sets S_FALSE
    // here, to see what the helper does with a success code that is not S_OK.
    HRESULT failure = E_ACCESSDENIED;
    std::vector<std::wstring> registered;
    std::vector<std::wstring> unregistered;
    std::vector<NotifyCall> calls;

private:
    // Compares text, not addresses, because failing is a std::wstring; two separate literals with
    // the same letters match.
    HRESULT answerFor(const wchar_t* name) const { return failing == name ? failure : S_OK; }
};

// Holds a fresh notifier for the test; the helper gets it directly.
class NotifierHelperTest : public ::testing::Test {
protected:
    void SetUp() override { notifier = new RecordingNotifier(); }
    // Gives back the reference from SetUp. Helpers are locals of the test bodies, so they are
    // already destroyed when this runs.
    void TearDown() override { notifier->Release(); }
    RecordingNotifier* notifier = nullptr;
};

// Each typed form is offered only for the 32-bit Windows types it stands for;
// the platform's 64-bit integers, bool and characters must not compile.
template <typename T>
concept Notifiable = requires(CKQNotifierHelper h, T v)
{
    // Nothing is executed; the expression just has to compile. An ambiguous call makes the concept
    // false just as a deleted or missing overload does, so adding an overload can turn one of the
    // assertions below.
    h.PropertyChanged(L"n", v);
};
static_assert(Notifiable<LONG> && Notifiable<ULONG> && Notifiable<SHORT> && Notifiable<BYTE>);
static_assert(Notifiable<int> && Notifiable<unsigned int>); // LONG and ULONG here
// On this platform long has 64 bits. If it were quietly converted to LONG, a value such as
// 0x100000001 would arrive as 1.
static_assert(!Notifiable<long> && !Notifiable<unsigned long> && !Notifiable<long long>);
// These would otherwise slip in by conversion: bool and char promote to int, which is LONG here,
// and a null pointer constant fits several pointer types.
static_assert(!Notifiable<bool> && !Notifiable<wchar_t> && !Notifiable<char> && !Notifiable<std::nullptr_t>);
static_assert(!Notifiable<const wchar_t*>); // the text form takes the caller's own buffer

// The calls and the checks are paired by position: the first call is c[0], the ninth is c[8]. A
// new typed form needs a call, a higher expected count and a check at the same place.
TEST_F(NotifierHelperTest, SingleValuesTravelAsTheVariantTypeOfTheirWindowsType)
{
    CKQNotifierHelper helper(notifier);
    wchar_t text[] = L"clip";
    int marker = 0;
    // The cast through IKQNotifier settles which IUnknown base is meant; the same address is
    // compared with punkVal at the end.
    IUnknown* unknown = static_cast<IKQNotifier*>(notifier);
    ASSERT_EQ(helper.PropertyChanged(L"p", static_cast<LONG>(-7)), S_OK);
    ASSERT_EQ(helper.PropertyChanged(L"p", 7u), S_OK);
    ASSERT_EQ(helper.PropertyChanged(L"p", static_cast<SHORT>(-3)), S_OK);
    // 200 does not fit a signed byte, where it would read back as -56, so the value also shows
    // that the unsigned member is filled.
    ASSERT_EQ(helper.PropertyChanged(L"p", static_cast<BYTE>(200)), S_OK);
    ASSERT_EQ(helper.PropertyChanged(L"p", 1.5f), S_OK);
    ASSERT_EQ(helper.PropertyChanged(L"p", 2.25), S_OK);
    ASSERT_EQ(helper.PropertyChanged(L"p", text), S_OK);
    ASSERT_EQ(helper.PropertyChanged(L"p", static_cast<void*>(&marker)), S_OK);
    ASSERT_EQ(helper.PropertyChanged(L"p", unknown), S_OK);

    const std::vector<NotifyCall>& c = notifier->calls;
    // An assertion that stops the test, because the fixed indexes below would run past a shorter
    // list.
    ASSERT_EQ(c.size(), 9u);
    for (const NotifyCall& call : c) {
        EXPECT_EQ(call.name, L"p");
        ASSERT_EQ(call.values.size(), 1u);
        EXPECT_EQ(call.source, nullptr);
    }
    EXPECT_EQ(c[0].values[0].vt, VT_I4);
    EXPECT_EQ(c[0].values[0].lVal, -7);
    EXPECT_EQ(c[1].values[0].vt, VT_UI4);
    EXPECT_EQ(c[1].values[0].ulVal, 7u);
    EXPECT_EQ(c[2].values[0].vt, VT_I2);
    EXPECT_EQ(c[2].values[0].iVal, -3);
    EXPECT_EQ(c[3].values[0].vt, VT_UI1);
    EXPECT_EQ(c[3].values[0].bVal, 200);
    EXPECT_EQ(c[4].values[0].vt, VT_R4);
    // 1.5 and 2.25 are exact in binary, so plain equality is enough and no tolerance is needed.
    EXPECT_EQ(c[4].values[0].fltVal, 1.5f);
    EXPECT_EQ(c[5].values[0].vt, VT_R8);
    EXPECT_EQ(c[5].values[0].dblVal, 2.25);
    EXPECT_EQ(c[6].values[0].vt, VT_BSTR);
    EXPECT_EQ(c[6].values[0].bstrVal, text); // the caller's text itself, not a copy
    EXPECT_EQ(c[7].values[0].vt, VT_VOID);
    EXPECT_EQ(c[7].values[0].byref, &marker);
    EXPECT_EQ(c[8].values[0].vt, VT_UNKNOWN);
    EXPECT_EQ(c[8].values[0].punkVal, unknown);
}

TEST_F(NotifierHelperTest, ArraysBecomeOneVariantPerElementAndNullArraysAreRefused)
{
    CKQNotifierHelper helper(notifier);
    LONG longs[] = {1, -2, 3};
    double doubles[] = {0.5, -0.25};
    ASSERT_EQ(helper.PropertyChanged(L"a", 3, longs), S_OK);
    ASSERT_EQ(helper.PropertyChanged(L"b", 2, doubles), S_OK);
    // The cast selects the overload, since a bare nullptr has no element type. The refusal comes
    // from the helper itself: the recorder never answers E_POINTER.
    EXPECT_EQ(helper.PropertyChanged(L"c", 2, static_cast<SHORT*>(nullptr)), E_POINTER);
    EXPECT_EQ(helper.PropertyChanged(L"c", 1, static_cast<wchar_t**>(nullptr)), E_POINTER);

    ASSERT_EQ(notifier->calls.size(), 2u); // the refused arrays reached nobody
    const NotifyCall& a = notifier->calls[0];
    ASSERT_EQ(a.values.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.values[i].vt, VT_I4);
        EXPECT_EQ(a.values[i].lVal, longs[i]);
    }
    const NotifyCall& b = notifier->calls[1];
    ASSERT_EQ(b.values.size(), 2u);
    EXPECT_EQ(b.values[1].vt, VT_R8);
    EXPECT_EQ(b.values[1].dblVal, -0.25);
}

TEST_F(NotifierHelperTest, RegistrationGoesOnPastAFailingNameAndAnswersTheFirstFailure)
{
    CKQNotifierHelper helper(notifier);
    // A count of zero is a success that never reaches the notifier.
    EXPECT_EQ(helper.Register(nullptr, nullptr, 0), S_OK);
    EXPECT_TRUE(notifier->registered.empty());

    notifier->failing = L"two";
    // The three answers are S_OK, E_ACCESSDENIED and S_OK. Returning the last one would hide the
    // failure, and stopping at it would leave "three" unregistered.
    EXPECT_EQ(helper.Register(nullptr, nullptr, 3, L"one", L"two", L"three"), E_ACCESSDENIED);
    EXPECT_EQ(notifier->registered, (std::vector<std::wstring>{L"one", L"two", L"three"}));

    // Unregistering counts an S_FALSE (not registered) as the answer too.
    notifier->failure = S_FALSE;
    // S_FALSE passes SUCCEEDED, so a helper that remembered only results for which FAILED holds
    // would answer S_OK here.
    EXPECT_EQ(helper.Unregister(nullptr, 3, L"one", L"two", L"three"), S_FALSE);
    EXPECT_EQ(notifier->unregistered.size(), 3u);
}

TEST_F(NotifierHelperTest, SingleFormsGoThroughTheOverridableVariantForm)
{
    struct Counting : CKQNotifierHelper {
        using CKQNotifierHelper::CKQNotifierHelper;
        using CKQNotifierHelper::PropertyChanged;
        // Declaring this one overload hides the inherited ones of the same name, hence the using
        // line above. It does not forward to the notifier, so an empty call list shows that the
        // typed forms have no second way out.
        HRESULT PropertyChanged(const wchar_t*, const VARIANT& value) override
        {
            seen.push_back(value.vt);
            return S_FALSE;
        }
        std::vector<VARTYPE> seen;
    } helper(notifier);
    EXPECT_EQ(helper.PropertyChanged(L"x", 4.0), S_FALSE);
    EXPECT_EQ(helper.PropertyChanged(L"x", static_cast<BYTE>(1)), S_FALSE);
    EXPECT_EQ(helper.seen, (std::vector<VARTYPE>{VT_R8, VT_UI1}));
    EXPECT_TRUE(notifier->calls.empty());
}

TEST_F(NotifierHelperTest, ContentNotificationsOfTheProcessContentCarryItsPropertyIdentifier)
{
    auto* content = new tovaline_test::StandInContent();
    ASSERT_EQ(KQContentSetContent(content), S_OK);
    auto* other = new tovaline_test::StandInContent();

    // Four notifications in a fixed order: the process content, another content, no content named
    // while one is set, and no content named after it was cleared. They should carry the
    // identifier, the plain name, the identifier and the plain name.
    EXPECT_EQ(KQContentNotify(content, notifier, L"Changed", nullptr, nullptr), S_OK);
    EXPECT_EQ(KQContentNotify(other, notifier, L"Changed", nullptr, nullptr), S_OK);
    EXPECT_EQ(KQContentNotify(notifier, L"Changed", L"unused", L"unused"), S_OK);
    ASSERT_EQ(KQContentSetContent(nullptr), S_OK);
    // Without a process content the second form sends the plain name.
    EXPECT_EQ(KQContentNotify(notifier, L"Changed", nullptr, nullptr), S_OK);

    // The process content is already cleared, so the identifier depends on the content passed in,
    // which must still be alive. Copying the text into a std::wstring at once avoids relying on
    // the lifetime of the returned object.
    const std::wstring id = static_cast<const wchar_t*>(KQMakeContentPropertyID(content, L"Changed"));
    ASSERT_EQ(notifier->calls.size(), 4u);
    EXPECT_EQ(notifier->calls[0].name, id);
    EXPECT_EQ(notifier->calls[1].name, L"Changed");
    EXPECT_EQ(notifier->calls[2].name, id);
    EXPECT_EQ(notifier->calls[3].name, L"Changed");
    EXPECT_TRUE(notifier->calls[0].values.empty());
    content->Release();
    other->Release();
}

// The helper finds the notifier among the generic objects, and answers
// E_FAIL for everything while there is none.
class NotifierLookup : public corbel_test::GenericObjectsTest {};

TEST_F(NotifierLookup, WithoutTheContentModuleEveryOperationFails)
{
    CKQNotifierHelper helper;
    wchar_t text[] = L"t";
    VARIANT v{};
    LONG values[] = {1};
    EXPECT_EQ(helper.Register(nullptr, nullptr, 1, L"n"), E_FAIL);
    EXPECT_EQ(helper.Unregister(nullptr, 1, L"n"), E_FAIL);
    EXPECT_EQ(helper.QueryRegister(L"n"), E_FAIL);
    EXPECT_EQ(helper.PropertyChanged(L"n", v), E_FAIL);
    // The text and the array are valid, so E_FAIL can be put down to the absent notifier and not
    // to a refused argument.
    EXPECT_EQ(helper.PropertyChanged(L"n", text), E_FAIL);
    EXPECT_EQ(helper.PropertyChanged(L"n", 1, values), E_FAIL);
    EXPECT_EQ(helper.Notify(L"n", nullptr), E_FAIL);
    EXPECT_EQ(static_cast<IKQNotifier*>(helper), nullptr);
}

TEST_F(NotifierLookup, TheProcessNotifierIsFoundOnFirstUseAndKeptByCopies)
{
    auto* notifier = new RecordingNotifier();
    ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQNotifier*>(notifier)), S_OK);
    CKQNotifierHelper helper;
    // S_FALSE is the recorder's own answer, so the lookup has happened by now and the copy below
    // is made from a helper that already holds the notifier.
    EXPECT_EQ(helper.QueryRegister(L"n"), S_FALSE);
    const CKQNotifierHelper copy(helper);
    EXPECT_EQ(static_cast<IKQNotifier*>(copy), static_cast<IKQNotifier*>(notifier));
    helper.Reset();
    EXPECT_EQ(helper.Notify(L"n", nullptr), S_OK); // looked up again
    EXPECT_EQ(notifier->calls.size(), 1u);
    notifier->Release();
}

} // namespace
