// Property containers driven by GUID through IKQProperties: the static maps,
// value access and conversion, notifications, dynamic properties,
// enumeration, attributes and threads.
#include "property_container_fixture.h"

#include <corbel/fcurve.h>
#include <corbel/property_enumeration.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace corbel_test;

namespace {

// Both property maps take the address of this handle, not its value. It stays null for the whole
// run.
HINSTANCE g_testModule = nullptr;

// Builds one definition for a map row or a test. VT_R8 gets a bounded definition with a default
// value, and every other type gets a plain one without a default. The caller receives the
// reference from new and must release it when it keeps the pointer itself.
IKQParamDef* Def(REFGUID id, VARTYPE vt, WORD caps, bool shared = false, WORD classification = 0x0001)
{
    QKQDefinition d{};
    d.guid = id;
    d.bShareable = shared;
    d.usCapabilities = caps;
    d.usClassification = classification;
    d.vt = vt;
    d.pszShortName = L"Short";
    d.pszLongName = L"Long name";
    if (vt == VT_R8) {
        // The default is 0.25 despite the variable's name. It is static because d.pDefault carries
        // a pointer to it, so the variant must not vanish with this block. The use-default test
        // later reads this 0.25 back through kGain.
        static const KQVARIANT zero = [] {
            KQVARIANT v;
            KQVariantInit(&v);
            v.vt = VT_R8;
            v.dblVal = 0.25;
            return v;
        }();
        d.pDefault = &zero;
        return new CKQParamDefBoundedDouble(&d);
    }
    return new CKQParamDef(&d);
}

} // namespace

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CTestBase, CKQPropertyContainer, &g_testModule)
    KQ_PROPERTY_ENTRY(Def(kGain, VT_R8, 0x0004, true), KQ_MEMBER_OFFSET(CTestBase, m_dGain), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kCount, VT_I4, 0x0020), KQ_MEMBER_OFFSET(CTestBase, m_lCount), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kHide, VT_R8, 0), KQ_MEMBER_OFFSET(CTestBase, m_dBaseHide), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()

KQ_BEGIN_PROPERTIES_MAP(CTestComponent, CTestBase, &g_testModule)
    KQ_PROPERTY_ENTRY(Def(kHide, VT_R8, 0), KQ_MEMBER_OFFSET(CTestComponent, m_dDerivedHide), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kOn, VT_BOOL, 0x0040), KQ_MEMBER_OFFSET(CTestComponent, m_bOn), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kName, VT_BSTR, 0x0004), KQ_MEMBER_OFFSET(CTestComponent, m_bstrName), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kBlob, VT_BLOB, 0), KQ_MEMBER_OFFSET(CTestComponent, m_blob), 8)
    KQ_PROPERTY_ENTRY(Def(kClsid, VT_CLSID, 0), KQ_MEMBER_OFFSET(CTestComponent, m_clsid), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kInner, VT_R8, 0),
                      KQ_INDIRECT_MEMBER(offsetof(CTestComponent, m_pInner), offsetof(InnerBlock, value)), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kQuiet, VT_R8, 0x0010), KQ_MEMBER_OFFSET(CTestComponent, m_dQuiet), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kOwn, VT_I4, 0x0004), KQ_MEMBER_OFFSET(CTestComponent, m_lOwn), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kObject, VT_UNKNOWN, 0), KQ_MEMBER_OFFSET(CTestComponent, m_pObject), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

class PropertyContainerTest : public ::testing::Test {
protected:
    // The container starts with the one reference from new. props is the same object seen through
    // its interface and holds no reference of its own. Both sinks are advised once, so a test that
    // unadvises one must advise it again to keep TearDown balanced.
    void SetUp() override
    {
        c = new CTestComponent;
        props = c;
        c->Advise(&a);
        c->Advise(&b);
    }
    // The sinks are plain fixture members, so they are taken off the container before its
    // reference is dropped.
    void TearDown() override
    {
        c->Unadvise(&a);
        c->Unadvise(&b);
        c->Release();
    }

    // Note the argument order: the sink comes before the params here, while SetValue takes the
    // params first. The sink is the originator of the change and is left out when the change is
    // announced.
    HRESULT Set(REFGUID id, const CKQVariant& v, IKQPropertyNotifySink* sink = nullptr,
                const KQPARAMS* params = nullptr)
    {
        return props->SetValue(id, v, params, sink);
    }
    // Checks the result with EXPECT, so a failing read still returns and the caller gets whatever
    // out holds. Tests of failing reads simply drop the return value.
    CKQVariant Get(REFGUID id, HRESULT expected = S_OK, const KQPARAMS* params = nullptr)
    {
        CKQVariant out;
        EXPECT_EQ(props->GetValue(id, out, params), expected);
        return out;
    }

    // AddDynamicProperty called with a GUID obtains its new definition through this dictionary. It
    // records the class asked for, counts the creations and can be told to fail.
    ScopedParamDict dict;
    CTestComponent* c = nullptr;
    IKQProperties* props = nullptr;
    // Dispatch visits sinks in address order, not in order of Advise. Tests that depend on who is
    // called first or last compare &a with &b.
    RecordingSink a, b;
};

TEST_F(PropertyContainerTest, StaticMapsCountAndDerivedRowsHideBaseRows)
{
    // Nine rows of the derived map plus three of the base make 12. kHide has a row in both maps
    // and is counted twice.
    EXPECT_EQ(c->GetNbStaticProperties(), 12u);
    EXPECT_EQ(CTestBase::m_uiStaticPropertyCount, 3u);
    EXPECT_EQ(c->GetPropertiesMap()->pBaseMap, &CTestBase::m_PropertiesMap);
    // Both maps hold a row for kHide. 22.0 has to come from the derived member, so the derived map
    // must be searched before its base.
    EXPECT_EQ(Get(kHide).Get().dblVal, 22.0);
    EXPECT_EQ(Get(kGain).Get().dblVal, 1.0);
    // A repeated miss answers without walking the maps again.
    EXPECT_EQ(c->GetPropertyEntry(PropId(99), nullptr), nullptr);
    EXPECT_EQ(c->GetPropertyEntry(PropId(99), nullptr), nullptr);
    // The two lookups must agree on the same row, for a shareable definition (kGain) as well as
    // for one that is not (kCount).
    EXPECT_EQ(c->GetPropertyEntryEx(kGain), c->GetPropertyEntry(kGain, nullptr));
    EXPECT_EQ(c->GetPropertyEntryEx(kCount), c->GetPropertyEntry(kCount, nullptr));

    wchar_t name[32];
    EXPECT_EQ(props->GetShortName(name, 32), S_OK);
    EXPECT_EQ(std::wstring(name), L"No Short Name");
    EXPECT_EQ(props->GetLongName(name, 32), S_OK);
    EXPECT_EQ(std::wstring(name), L"No Long Name");
    EXPECT_EQ(props->GetShortName(nullptr, 32), E_POINTER);
    HBITMAP bitmap = nullptr;
    EXPECT_EQ(props->GetThumbnail(&bitmap), E_FAIL);

    // A container with no derived class has no static rows, so even a known GUID such as kGain is
    // not found.
    auto* empty = new CKQPropertyContainer;
    EXPECT_EQ(empty->GetNbStaticProperties(), 0u);
    CKQVariant out;
    EXPECT_EQ(empty->GetValue(kGain, out, nullptr), DISP_E_MEMBERNOTFOUND);
    void* face = nullptr;
    ASSERT_EQ(empty->QueryInterface(IID_IKQProperties, &face), S_OK);
    // new gave one reference and QueryInterface a second, so this Release leaves 1. The refused
    // query that follows must not add another, or the last Release would not free the object.
    EXPECT_EQ(empty->Release(), 1u);
    EXPECT_EQ(empty->QueryInterface(GUID{1}, &face), E_NOINTERFACE);
    empty->Release();
}

TEST_F(PropertyContainerTest, ValuesConvertAndStoreByType)
{
    // A LONG is accepted for a VT_R8 member and arrives as 4.0. The text "x" has no numeric
    // reading and is refused below.
    EXPECT_EQ(Set(kGain, CKQVariant(LONG(4), VT_I4)), S_OK);
    EXPECT_EQ(c->m_dGain, 4.0);
    EXPECT_TRUE(c->IsDirtyState());
    EXPECT_EQ(Set(kGain, CKQVariant(L"x", VT_BSTR)), DISP_E_TYPEMISMATCH);
    // A timed read of a property without animation reads the stored value.
    CKQTimeParam at(2.0);
    EXPECT_EQ(Get(kGain, S_OK, at).Get().dblVal, 4.0);
    // A time parameter carries no index, so the position is 0xFFFFFFFF, the same answer as for no
    // parameters at all. Only an index parameter yields a real position.
    EXPECT_EQ(KQGetIndexPosition(at), 0xFFFFFFFFu);
    EXPECT_EQ(KQGetIndexPosition(CKQIndexParam(3)), 3u);
    EXPECT_EQ(KQGetIndexPosition(nullptr), 0xFFFFFFFFu);
    // Strict type refuses another type; the member stays.
    EXPECT_EQ(Set(kCount, CKQVariant(7.0)), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c->m_lCount, 3);
    EXPECT_EQ(Set(kCount, CKQVariant(LONG(7), VT_I4)), S_OK);
    EXPECT_EQ(c->m_lCount, 7);
    // No conversion: the value's own representation is written.
    EXPECT_EQ(Set(kOn, CKQVariant(LONG(5), VT_I4)), S_OK);
    EXPECT_EQ(c->m_bOn, 5);
    EXPECT_EQ(Set(kName, CKQVariant(L"clip", VT_BSTR)), S_OK);
    EXPECT_EQ(std::wstring(c->m_bstrName), L"clip");
    EXPECT_EQ(std::wstring(Get(kName).Get().bstrVal), L"clip");
    // A second store covers replacing a string that the member already holds.
    EXPECT_EQ(Set(kName, CKQVariant(L"other", VT_BSTR)), S_OK);
    EXPECT_EQ(std::wstring(c->m_bstrName), L"other");

    const BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The row's last argument fixes the blob at 8 bytes. Eight are copied into the member's own
    // array, and a blob of 4 is refused rather than filled up.
    EXPECT_EQ(Set(kBlob, CKQVariant(ULONG(8), bytes)), S_OK);
    EXPECT_EQ(std::memcmp(c->m_blob, bytes, 8), 0);
    EXPECT_EQ(Set(kBlob, CKQVariant(ULONG(4), bytes)), E_UNEXPECTED);
    CKQVariant blob = Get(kBlob);
    ASSERT_EQ(blob.Get().blob.cbSize, 8u);
    EXPECT_EQ(std::memcmp(blob.Get().blob.pBlobData, bytes, 8), 0);

    const GUID g = PropId(77);
    EXPECT_EQ(Set(kClsid, CKQVariant(g)), S_OK);
    EXPECT_EQ(c->m_clsid, g);
    EXPECT_EQ(Get(kClsid).Get().guid, g);

    // A member behind a null pointer fails both ways.
    Get(kInner, E_POINTER);
    EXPECT_EQ(Set(kInner, CKQVariant(2.0)), E_POINTER);
    // The two fields get different numbers so that a wrong inner offset shows up. Reading must
    // give 3.0, and after the write pad must still be 9.0.
    InnerBlock inner{9.0, 3.0};
    c->m_pInner = &inner;
    EXPECT_EQ(Get(kInner).Get().dblVal, 3.0);
    EXPECT_EQ(Set(kInner, CKQVariant(6.5)), S_OK);
    EXPECT_EQ(inner.value, 6.5);
    EXPECT_EQ(inner.pad, 9.0);
    // inner lives on this function's stack while the container lives until TearDown, so the
    // pointer is cleared first.
    c->m_pInner = nullptr;

    // An object member holds its own reference.
    auto* object = new CKQPropertyContainer;
    // The cast goes to IUnknown by way of IKQProperties, and the check below takes the same route,
    // so both sides name the same base pointer.
    EXPECT_EQ(Set(kObject, CKQVariant(static_cast<IUnknown*>(static_cast<IKQProperties*>(object)))), S_OK);
    EXPECT_EQ(c->m_pObject, static_cast<IUnknown*>(static_cast<IKQProperties*>(object)));
    // Gives up the test's reference from new. The one taken by the member keeps the object alive.
    object->Release();
}

namespace {

// An object that answers the curve interface and, through the curve face,
// hands out and takes a curve's content.
class FakeCurve : public IFCurve {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The comma expression clears *ppv and then returns E_NOINTERFACE, so a refused caller is
        // left with null and not with an old pointer.
        if (riid != IID_IUnknown && riid != IID_IKQVarDoubleToDouble2 && riid != IID_IFCurve)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts down without deleting, because the tests create these objects on the stack. The count
    // exists so that a test can check the balance.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetOrCreateCurve(double, long, RaskBaseFCurve**) override { return E_NOTIMPL; }
    // Hands out the bare content pointer. Content is not counted or owned by this class;
    // AssignCurve likewise just replaces the pointer.
    STDMETHODIMP GetCurve(RaskBaseFCurve** curve) override
    {
        *curve = content;
        return S_OK;
    }
    STDMETHODIMP AssignCurve(RaskBaseFCurve* curve) override
    {
        content = curve;
        return S_OK;
    }
    STDMETHODIMP SetDispatchId(long) override { return E_NOTIMPL; }
    STDMETHODIMP SetGlobalStart(double) override { return E_NOTIMPL; }
    STDMETHODIMP SetDuration(double) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
    STDMETHODIMP AdviseCurveSink(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP UnadviseCurveSink(IUnknown*) override { return E_NOTIMPL; }
    // Counts the calls, so a test can tell that the held curve was told about its new content
    // exactly once.
    STDMETHODIMP CurveChanged(IUnknown*, BOOL) override
    {
        ++changes;
        return S_OK;
    }
    STDMETHODIMP SetAnimOwner(IUnknown*) override { return E_NOTIMPL; }

    // Starts at 1 for the test that declares the object. A balanced run therefore ends at 1, not
    // at 0.
    ULONG refs = 1;
    RaskBaseFCurve* content = nullptr;
    int changes = 0;
};

} // namespace

TEST_F(PropertyContainerTest, ACurveMemberKeepsItsObjectAndTakesAnotherCurvesContent)
{
    FakeCurve curve;
    // The member holds nothing yet, so the curve object itself is stored. From here on the member
    // is bound to this object, and later stores behave differently.
    ASSERT_EQ(Set(kObject, CKQVariant(static_cast<IUnknown*>(&curve))), S_OK);
    // Drops the record of the first store, so that the emptiness check below speaks for the two
    // refused stores alone.
    a.Take();
    auto* plain = new CKQPropertyContainer;
    // A plain container does not answer the curve interface, so it offers no content to copy. Null
    // is refused for the same reason, and the held curve stays in place after both.
    EXPECT_EQ(Set(kObject, CKQVariant(static_cast<IUnknown*>(static_cast<IKQProperties*>(plain)))), E_INVALIDARG);
    EXPECT_EQ(Set(kObject, CKQVariant(static_cast<IUnknown*>(nullptr))), E_INVALIDARG);
    EXPECT_EQ(c->m_pObject, &curve);
    EXPECT_TRUE(a.Take().empty());
    plain->Release();

    // Another curve's content is copied into the held curve, which stays.
    FakeCurve other;
    // The cast pointer is compared but not dereferenced, so it need not point at a real curve.
    other.content = reinterpret_cast<RaskBaseFCurve*>(&other); // any distinct content
    EXPECT_EQ(Set(kObject, CKQVariant(static_cast<IUnknown*>(&other))), S_OK);
    EXPECT_EQ(c->m_pObject, &curve);
    EXPECT_EQ(curve.content, other.content);
    EXPECT_EQ(curve.changes, 1);
    // Any reference taken on the source while its content was copied has been returned, since the
    // member does not keep this object.
    EXPECT_EQ(other.refs, 1u);

    // curve is a local and would be gone when TearDown releases the container. The member's
    // reference is therefore returned by hand and the pointer cleared.
    c->m_pObject->Release();
    c->m_pObject = nullptr;
    EXPECT_EQ(curve.refs, 1u); // every reference taken was given back
}

TEST_F(PropertyContainerTest, BadCallsAnswerClearCodesAndChangeNothing)
{
    CKQVariant out;
    EXPECT_EQ(props->GetValue(kGain, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(props->SetValue(kGain, nullptr, nullptr, nullptr), E_POINTER);
    // A null GUID counts as an unknown property for reading a value, but GetPropertyInfo below
    // treats it as a bad argument.
    EXPECT_EQ(props->GetValue(GUID_NULL, out, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(props->GetValue(PropId(99), out, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Set(PropId(99), CKQVariant(1.0)), DISP_E_MEMBERNOTFOUND);
    // Both the GUID and the record are bad here, and E_POINTER shows that the null record is
    // reported first.
    EXPECT_EQ(props->GetPropertyInfo(GUID_NULL, 0, nullptr), E_POINTER);
    tagKqProperty record;
    KQPropertyInit(&record);
    EXPECT_EQ(props->GetPropertyInfo(GUID_NULL, 0, &record), E_INVALIDARG);
    EXPECT_EQ(props->GetPropertyInfo(PropId(99), 0, &record), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(props->Advise(nullptr), E_INVALIDARG);
    EXPECT_EQ(props->Unadvise(nullptr), E_INVALIDARG);
    EXPECT_EQ(props->EnumProperties(nullptr, 0), E_POINTER);
    // Preset to 9 so that the 0 expected for an unknown property proves that the call wrote it.
    // Counting an unknown property succeeds with 0 instead of failing.
    ULONG count = 9;
    EXPECT_EQ(c->GetPropertyCount(kGain, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->GetPropertyCount(PropId(99), &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(c->GetPropertyCount(kGain, &count), S_OK);
    EXPECT_EQ(count, 1u);
    // None of the calls above may have touched the member, the dirty state or the sinks.
    EXPECT_EQ(c->m_dGain, 1.0);
    EXPECT_FALSE(c->IsDirtyState());
    EXPECT_TRUE(a.Take().empty());
}

TEST_F(PropertyContainerTest, UnchangedValuesAreNotStoredMarkedOrAnnounced)
{
    // m_dGain starts at 1.0, so this store changes nothing and answers S_FALSE, which is still a
    // success code for callers that test with SUCCEEDED.
    EXPECT_EQ(Set(kGain, CKQVariant(1.0)), S_FALSE);
    EXPECT_FALSE(c->IsDirtyState());
    EXPECT_TRUE(a.Take().empty());
    EXPECT_TRUE(b.Take().empty());
    EXPECT_EQ(Set(kGain, CKQVariant(2.0)), S_OK);
    // The recorded text reads as the property's number, then the new value: property 1 is kGain
    // and it became 2.
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"change 1=2"}));
}

TEST_F(PropertyContainerTest, SinksHearEveryoneButTheOriginator)
{
    // a is passed as the originator and hears nothing, while b gets the change.
    EXPECT_EQ(Set(kGain, CKQVariant(2.0), &a), S_OK);
    EXPECT_TRUE(a.Take().empty());
    EXPECT_EQ(b.Take(), (std::vector<std::string>{"change 1=2"}));
    EXPECT_EQ(b.lastClassification, 0x0001);

    // Capability 0x0010 stores quietly.
    EXPECT_EQ(Set(kQuiet, CKQVariant(3.0)), S_OK);
    EXPECT_EQ(c->m_dQuiet, 3.0);
    EXPECT_TRUE(a.Take().empty());

    // State changes reach the same sinks as value changes but carry classification 0x8000 in place
    // of the property's own 0x0001.
    EXPECT_EQ(props->ChangeState(5), S_OK);
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"change state=5"}));
    EXPECT_EQ(a.lastClassification, 0x8000);

    // Advised twice: heard until unadvised twice.
    EXPECT_EQ(props->Advise(&a), S_OK);
    EXPECT_EQ(props->Unadvise(&a), S_OK);
    EXPECT_EQ(Set(kGain, CKQVariant(3.0)), S_OK);
    EXPECT_EQ(a.Take().size(), 1u);
    RecordingSink never;
    EXPECT_EQ(props->Unadvise(&never), S_FALSE);

    // The last failure of the dispatch is answered; E_NOTIMPL is no failure.
    a.answer = E_FAIL;
    b.answer = E_NOTIMPL;
    EXPECT_EQ(Set(kGain, CKQVariant(4.0)), E_FAIL);
    b.answer = E_ACCESSDENIED;
    // Both sinks fail, so the answer belongs to the one called last. With a at the lower address
    // that is b, giving E_ACCESSDENIED.
    EXPECT_EQ(Set(kGain, CKQVariant(5.0)), &a < &b ? E_ACCESSDENIED : E_FAIL);
    a.answer = b.answer = S_OK;
    // The value is stored even though the sinks answered with failures. An error code from
    // SetValue therefore does not prove that the old value is still there.
    EXPECT_EQ(c->m_dGain, 5.0);
}

TEST_F(PropertyContainerTest, AnimatedVariablesReportChangesWithoutAValue)
{
    IKQVariableNotifySink2* sink = nullptr;
    ASSERT_EQ(props->QueryInterface(IID_IKQVariableNotifySink2, reinterpret_cast<void**>(&sink)), S_OK);
    // With 0x01 the call answers S_FALSE and announces nothing. The single entry taken from a
    // below belongs to the 0x20 call.
    EXPECT_EQ(sink->NotifyChange(nullptr, kGain, 0x01, nullptr), S_FALSE);
    EXPECT_EQ(sink->NotifyChange(nullptr, PropId(99), 0x08, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(sink->NotifyChange(nullptr, kGain, 0x20, nullptr), S_OK);
    // The text has no "=" part because no value travels with this notification. A sink that needs
    // the value has to read it.
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"change 1"}));
    sink->Release();
}

TEST_F(PropertyContainerTest, ASinkMayUnadviseAnotherDuringADispatch)
{
    // Picks the sinks by address so that first is the one called before second in the dispatch.
    RecordingSink* first = &a < &b ? &a : &b;
    RecordingSink* second = first == &a ? &b : &a;
    // Runs while the dispatch is under way. second was advised when it began but must not be
    // called any more once it has been removed.
    first->onChange = [&] { props->Unadvise(second); };
    EXPECT_EQ(Set(kGain, CKQVariant(2.0)), S_OK);
    EXPECT_EQ(first->Take().size(), 1u);
    EXPECT_TRUE(second->Take().empty());
    first->onChange = nullptr;
    // Puts second back, both for the next dispatch and so that TearDown's Unadvise finds it.
    props->Advise(second);
    // A sink may also read and write the container from inside a notification.
    first->onChange = [&] {
        CKQVariant v;
        props->GetValue(kGain, v, nullptr);
        // kCount refuses a double, so the value is first cast to LONG. Passing first as the
        // originator keeps this inner write from calling the same handler again.
        props->SetValue(kCount, CKQVariant(LONG(static_cast<LONG>(v.Get().dblVal)), VT_I4), nullptr, first);
    };
    // The lock is taken twice to show that it nests. The store, its dispatch and the handler's own
    // calls then run on the thread that already holds it, and each PropLock needs its PropUnLock.
    c->PropLock();
    c->PropLock();
    EXPECT_EQ(Set(kGain, CKQVariant(8.0)), S_OK);
    c->PropUnLock();
    c->PropUnLock();
    // The handler captures locals by reference, and the sink outlives this function, so it is
    // removed before they go.
    first->onChange = nullptr;
    EXPECT_EQ(c->m_lCount, 8);
}

TEST_F(PropertyContainerTest, DynamicPropertiesAreAddedRemovedAndMoved)
{
    CKQPropertiesMapEntry* row = nullptr;
    // Preset to 99 so that the 0 checked below must have been written by the call.
    ULONG index = 99;
    EXPECT_EQ(c->AddDynamicProperty(kDyn, CKQVariant(1.5).Get(), L"dyn", L"Dynamic", 0x0004, 0x0002, nullptr, FALSE,
                                    &row, &index),
              S_OK);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(dict.dict->lastClass, CLSID_KQParamDef);
    // kDyn is number 20. The record shows 1.5 as the whole number 1, so this text cannot tell 1.5
    // from 1.0.
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"add 20=1"}));
    EXPECT_EQ(ParamValue(a.lastParams, KQPARAM_Index), 0);

    // A second value reuses value 0's definition whatever is passed.
    IKQParamDef* other = Def(kDyn, VT_I4, 0);
    // other asks for VT_I4, but value 0 was added as a double and its definition wins. That is why
    // 2.5 is stored and later read back without rounding.
    EXPECT_EQ(c->AddDynamicProperty(nullptr, CKQVariant(2.5).Get(), nullptr, FALSE, other, &row, &index), S_OK);
    other->Release();
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(row->GetDefinition(1), row->GetDefinition(0));
    // The dictionary was asked once, for value 0. The second value created no definition.
    EXPECT_EQ(dict.dict->creations, 1);
    ULONG count = 0;
    c->GetPropertyCount(kDyn, &count);
    EXPECT_EQ(count, 2u);
    CKQIndexParam second(1);
    EXPECT_EQ(Get(kDyn, S_OK, second).Get().dblVal, 2.5);
    EXPECT_EQ(Set(kDyn, CKQVariant(3.5), nullptr, second), S_OK);
    EXPECT_EQ(Get(kDyn, S_OK, second).Get().dblVal, 3.5);
    CKQIndexParam beyond(2);
    // Two values have indexes 0 and 1, so 2 is outside the range. Reading and writing both refuse
    // it, and writing does not append a value.
    Get(kDyn, E_INVALIDARG, beyond);
    EXPECT_EQ(Set(kDyn, CKQVariant(1.0), nullptr, beyond), E_INVALIDARG);
    a.Take();

    // Removing value 0 of two: the other becomes value 0.
    EXPECT_EQ(c->RemoveDynamicProperty(kDyn, 0, nullptr, FALSE), S_OK);
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"remove 20=1"}));
    EXPECT_EQ(Get(kDyn).Get().dblVal, 3.5);
    // Index 1 no longer exists. Removing something that is not there answers S_FALSE and is not a
    // failure.
    EXPECT_EQ(c->RemoveDynamicProperty(kDyn, 1, nullptr, FALSE), S_FALSE);
    // Removing the last removes the property.
    EXPECT_EQ(c->RemoveDynamicProperty(kDyn, 0, nullptr, FALSE), S_OK);
    // Both lookups are asked, because neither may still hand out the removed row.
    EXPECT_EQ(c->GetPropertyEntry(kDyn, nullptr), nullptr);
    EXPECT_EQ(c->GetPropertyEntryEx(kDyn), nullptr);
    Get(kDyn, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(c->RemoveDynamicProperty(kDyn, 0, nullptr, FALSE), S_FALSE);

    // Moving exchanges two rows and announces all properties.
    c->AddDynamicProperty(kDyn, CKQVariant(1.0).Get(), L"a", L"A", 0, 0, nullptr, FALSE, nullptr, nullptr);
    c->AddDynamicProperty(kDyn2, CKQVariant(2.0).Get(), L"b", L"B", 0, 0, nullptr, FALSE, nullptr, nullptr);
    a.Take();
    EXPECT_EQ(c->MoveDynamicProperty(kDyn, kDyn, nullptr, FALSE), S_FALSE);
    EXPECT_EQ(c->MoveDynamicProperty(kDyn, PropId(99), nullptr, FALSE), S_FALSE);
    EXPECT_EQ(c->MoveDynamicProperty(kDyn, kDyn2, nullptr, FALSE), S_OK);
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"change all"}));
    GUID firstId{};
    // After the exchange kDyn2 stands first, which also decides the order of the removals checked
    // below.
    c->GetDynamicList().front()->GetDefinition(0)->GetGUID(&firstId);
    EXPECT_EQ(firstId, kDyn2);

    EXPECT_EQ(c->RemoveAllDynamicProperties(), S_OK);
    // Removals follow the list order, 21 before 20, between one begin and one end. The pair is
    // sent for an empty list as well, so a sink must cope with a begin and end that enclose
    // nothing.
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"begin *", "remove 21=2", "remove 20=1", "end *"}));
    EXPECT_TRUE(c->GetDynamicList().empty());
    EXPECT_EQ(c->RemoveAllDynamicProperties(), S_OK);
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"begin *", "end *"}));
    EXPECT_EQ(c->GetDynamicValueCounter(), 0);
}

TEST_F(PropertyContainerTest, FailedAdditionsLeaveNothingBehind)
{
    IKQParamDef* numeric = Def(kDyn, VT_R8, 0);
    // The text cannot become VT_R8, so the addition stops. No row may remain, since a row without
    // a value would be found by later lookups.
    EXPECT_EQ(c->AddDynamicProperty(nullptr, CKQVariant(L"not a number", VT_BSTR).Get(), nullptr, FALSE, numeric,
                                    nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c->GetPropertyEntry(kDyn, nullptr), nullptr);
    EXPECT_TRUE(c->GetDynamicList().empty());
    numeric->Release();
    dict.dict->failCreation = true;
    EXPECT_EQ(c->AddDynamicProperty(kDyn, CKQVariant(1.0).Get(), L"d", L"D", 0, 0, nullptr, FALSE, nullptr, nullptr),
              E_OUTOFMEMORY);
    EXPECT_TRUE(c->GetDynamicList().empty());
    // With neither a GUID nor a definition there is nothing to identify the property by.
    EXPECT_EQ(c->AddDynamicProperty(nullptr, CKQVariant(1.0).Get(), nullptr, FALSE, nullptr, nullptr, nullptr),
              E_POINTER);
    EXPECT_TRUE(a.Take().empty());
}

TEST_F(PropertyContainerTest, AttachedValuesHearTheirStateChanges)
{
    auto* child = new CKQPropertyContainer;
    RecordingSink childSink;
    child->Advise(&childSink);
    CKQVariant value(static_cast<IUnknown*>(static_cast<IKQProperties*>(child)));
    // The TRUE argument is what makes the container tell the value's object about being attached.
    // The other additions in these tests pass FALSE. State 1 is sent on adding, state 2 on
    // removal.
    ASSERT_EQ(c->AddDynamicProperty(kDyn, value.Get(), L"o", L"O", 0, 0, nullptr, TRUE, nullptr, nullptr), S_OK);
    EXPECT_EQ(childSink.Take(), (std::vector<std::string>{"change state=1"}));
    ASSERT_EQ(c->RemoveDynamicProperty(kDyn, 0, nullptr, TRUE), S_OK);
    EXPECT_EQ(childSink.Take(), (std::vector<std::string>{"change state=2"}));
    // childSink is a local, so it is unadvised before the child loses the test's reference.
    child->Unadvise(&childSink);
    value.Empty();
    child->Release();
}

TEST_F(PropertyContainerTest, CopiesTakeTheDynamicValuesAndTheirIdentifiers)
{
    // Values mix in the GUID's first field so that the two properties differ at the same index.
    // For kDyn that field is 0x7E570000 + 20, or 2119630868, whose remainder by 100 is 68, giving
    // 69 and 70.
    for (const GUID& id : {kDyn, kDyn2})
        for (double v : {1.0, 2.0})
            c->AddDynamicProperty(id, CKQVariant(v + id.Data1 % 100).Get(), L"d", L"D", 0, 0, nullptr, FALSE, nullptr,
                                  nullptr);
    // Give one value an animation identifier.
    CKQPropertiesMapEntry* row = c->GetPropertyEntry(kDyn2, nullptr);
    CKQIndexParam one(1);
    // TRUE lets the call give the value an identifier. The call on the copy passes FALSE, so it
    // can only find an identifier that came over with the copy.
    const ULONG key = c->GetAnimationMapKey(*row, one, TRUE);
    auto* copy = new CTestComponent(*c);
    for (const GUID& id : {kDyn, kDyn2})
        for (ULONG i = 0; i < 2; ++i) {
            CKQIndexParam at(i);
            CKQVariant x, y;
            ASSERT_EQ(c->GetValue(id, x, at), S_OK);
            ASSERT_EQ(copy->GetValue(id, y, at), S_OK);
            EXPECT_TRUE(x == y);
        }
    EXPECT_EQ(copy->GetAnimationMapKey(*copy->GetPropertyEntry(kDyn2, nullptr), one, FALSE), key);
    // Taking over the values is not a change to the copy, so it starts out with nothing to save.
    EXPECT_FALSE(copy->IsDirtyState());
    copy->Release();
}

TEST_F(PropertyContainerTest, EnumerationFollowsTheMapsThenTheDynamicList)
{
    c->AddDynamicProperty(kDyn, CKQVariant(1.0).Get(), L"d", L"D", 0, 0, nullptr, FALSE, nullptr, nullptr);
    c->AddDynamicProperty(kDyn, CKQVariant(2.0).Get(), L"d", L"D", 0, 0, nullptr, FALSE, nullptr, nullptr);
    c->AddDynamicProperty(kDyn, CKQVariant(3.0).Get(), L"d", L"D", 0, 0, nullptr, FALSE, nullptr, nullptr);
    IKQEnumProperties* e = nullptr;
    ASSERT_EQ(props->EnumProperties(&e, KQPROPERTY_DEFINITION | KQPROPERTY_PARAMS), S_OK);
    // Twenty records are more than the 15 expected, so one call fetches everything and S_FALSE
    // marks the shortfall. Each record is initialised first because Next checks its size field.
    std::vector<tagKqProperty> records(20);
    for (auto& r : records)
        KQPropertyInit(&r);
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(20, records.data(), &fetched), S_FALSE);
    ASSERT_EQ(fetched, 15u);
    // The derived map's nine rows come first (3 to 11), then the base's three, then one record for
    // each dynamic value. Number 3 is kHide and appears twice, so enumeration does not leave out
    // the hidden base row.
    const ULONG expected[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 3, 20, 20, 20};
    for (ULONG i = 0; i < fetched; ++i)
        EXPECT_EQ(records[i].guidDefinition.Data1 - 0x7E570000u, expected[i]) << i;
    // The three records of kDyn share a GUID, so the index parameter is what tells them apart. A
    // static property reports -1.
    for (ULONG i = 0; i < 3; ++i)
        EXPECT_EQ(ParamValue(&records[12 + i].params, KQPARAM_Index), i);
    EXPECT_EQ(ParamValue(&records[0].params, KQPARAM_Index), -1);
    // Releases what the records hold before they are filled again. They can go back to Next
    // without another KQPropertyInit.
    EXPECT_EQ(KQPropertyClear(records.data(), fetched), S_OK);

    EXPECT_EQ(e->Reset(), S_OK);
    // Of 15 records, skipping 14 leaves one, so the request for three returns one and S_FALSE.
    EXPECT_EQ(e->Skip(14), S_OK);
    EXPECT_EQ(e->Next(3, records.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    KQPropertyClear(records.data(), fetched);
    EXPECT_EQ(e->Skip(1), S_FALSE);
    e->Release();

    // A filter yields exactly that property.
    ASSERT_EQ(props->EnumPropertiesOfType(&e, KQPROPERTY_VALUE, kGain), S_OK);
    EXPECT_EQ(e->Next(2, records.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(records[0].vValue.dblVal, 1.0);
    KQPropertyClear(records.data(), fetched);
    e->Release();
    ASSERT_EQ(props->EnumPropertiesOfType(&e, KQPROPERTY_VALUE, kDyn), S_OK);
    EXPECT_EQ(e->Next(5, records.data(), &fetched), S_FALSE);
    // Filtering on a dynamic property returns all of its values, one record each, and not just the
    // first.
    EXPECT_EQ(fetched, 3u);
    KQPropertyClear(records.data(), fetched);
    e->Release();

    // A record too small for the form is refused, and what was filled is released.
    ASSERT_EQ(props->EnumProperties(&e, KQPROPERTY_SHORTNAME), S_OK);
    // The first record is large enough and gets filled before the second is refused. The whole
    // call then has to be undone, so fetched is 0 and the first record's flags are cleared.
    records[1].cbSize = 8;
    EXPECT_EQ(e->Next(2, records.data(), &fetched), E_INVALIDARG);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(records[0].dwFlags, 0u);
    e->Release();

    auto* empty = new CKQPropertyContainer;
    ASSERT_EQ(empty->EnumProperties(&e, KQPROPERTY_DEFINITION), S_OK);
    EXPECT_EQ(e->Next(1, records.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    e->Release();
    empty->Release();
}

TEST_F(PropertyContainerTest, PropertyRecordsCarryRangesAndParameters)
{
    tagKqProperty record;
    KQPropertyInit(&record);
    // On input the flags say which parts are wanted, and on return which were filled in. Equal
    // values mean that every requested part was delivered.
    record.dwFlags = 0x1FF;
    ASSERT_EQ(props->GetPropertyInfo(kGain, 0, &record), S_OK);
    EXPECT_EQ(record.dwFlags, 0x1FFu);
    EXPECT_EQ(std::wstring(record.pszLongName), L"Long name");
    // kGain's definition is bounded but was given no limits, so its minimum is the lowest finite
    // double.
    EXPECT_EQ(record.dMinimum, -1.7976931348623157e308);
    EXPECT_EQ(record.usCapabilities, 0x0004);
    EXPECT_EQ(ParamValue(&record.params, KQPARAM_ValueCount), 1);
    EXPECT_EQ(ParamValue(&record.params, KQPARAM_Index), -1);
    KQVARIANT def;
    KQVariantInit(&def);
    EXPECT_EQ(KQParamsGetParameter(&record.params, KQPARAM_ParamDef, &def), S_OK);
    EXPECT_EQ(def.vt, VT_UNKNOWN);
    // The variant received the definition as an object, so it is cleared on its own, apart from
    // the record.
    KQVariantClear(&def);
    KQPropertyClear(&record, 1);

    // A plain definition has no range: the widest one answers.
    KQPropertyInit(&record);
    record.dwFlags = KQPROPERTY_MINIMUM | KQPROPERTY_MAXIMUM;
    ASSERT_EQ(props->GetPropertyInfo(kCount, 0, &record), S_OK);
    EXPECT_EQ(record.dMaximum, 1.7976931348623157e308);
    EXPECT_EQ(record.dwFlags, KQPROPERTY_MINIMUM | KQPROPERTY_MAXIMUM);
}

TEST_F(PropertyContainerTest, TheEleventhLiveEnumeratorIsUnpooled)
{
    const int free = k_EnumCache.GetFreeCount();
    // The pool is shared by the whole process. This holds only if earlier tests released every
    // enumerator they took.
    ASSERT_EQ(free, 10);
    std::vector<IKQEnumProperties*> live;
    for (int i = 0; i < 11; ++i) {
        IKQEnumProperties* e = nullptr;
        ASSERT_EQ(props->EnumProperties(&e, 0), S_OK);
        live.push_back(e);
    }
    EXPECT_EQ(k_EnumCache.GetFreeCount(), 0);
    // Ten enumerators use up the pool, and the eleventh has to be allocated outside it. The same
    // goes for the clone made while the pool is empty.
    EXPECT_FALSE(k_EnumCache.IsPooled(static_cast<CKQEnumProperties*>(live.back())));
    IKQEnumProperties* clone = nullptr;
    ASSERT_EQ(live[0]->Clone(&clone), S_OK);
    EXPECT_FALSE(k_EnumCache.IsPooled(static_cast<CKQEnumProperties*>(clone)));
    clone->Release(); // deleted: the leak checker would see it otherwise
    for (IKQEnumProperties* e : live)
        e->Release();
    // Eleven are released, yet the count returns to 10: the unpooled one does not join the pool.
    EXPECT_EQ(k_EnumCache.GetFreeCount(), 10);
}

TEST_F(PropertyContainerTest, InstanceAttributesOverrideResetAndUseTheDefault)
{
    const GUID attribute = PropId(50);
    CKQVariant one(LONG(1), VT_I4), out;
    // Attribute changes answer what the component sinks answer.
    ComponentSink componentSink;
    ASSERT_EQ(c->Advise(tagKQComponent{}, 0, 0, IID_IKQComponentHierarchyNotifySink, &componentSink), S_OK);
    // The shared definition keeps its own attributes: the override is the instance's.
    EXPECT_EQ(c->SetAttribute(kGain, 0, attribute, one, nullptr), S_OK);
    EXPECT_EQ(c->GetAttribute(kGain, 0, attribute, out), S_OK);
    EXPECT_TRUE(out == one);
    IKQParamDef* def = c->GetPropertyEntry(kGain, nullptr)->GetDefinition(0);
    CKQVariant onDef;
    EXPECT_EQ(def->GetAttribute(attribute, onDef), S_FALSE);
    auto* other = new CTestComponent;
    EXPECT_EQ(other->GetAttribute(kGain, 0, attribute, onDef), S_FALSE);
    other->Release();
    EXPECT_EQ(c->ResetAttribute(kGain, 0, attribute, nullptr), S_OK);
    EXPECT_EQ(c->ResetAttribute(kGain, 0, attribute, nullptr), S_FALSE);
    EXPECT_EQ(c->GetAttribute(kGain, 0, attribute, out), S_FALSE);

    // An override equal to the definition's own value is not kept.
    CKQVariant max;
    ASSERT_EQ(def->GetAttribute(KQATTR_ValidMax, max), S_OK);
    EXPECT_EQ(c->SetAttribute(kGain, 0, KQATTR_ValidMax, CKQVariant(5.0), nullptr), S_OK);
    EXPECT_EQ(c->GetAttribute(kGain, 0, KQATTR_ValidMax, out), S_OK);
    EXPECT_EQ(out.Get().dblVal, 5.0);
    // Storing the definition's own maximum drops the override of 5.0 instead of keeping a second
    // copy. The read still succeeds, now answered by the definition.
    EXPECT_EQ(c->SetAttribute(kGain, 0, KQATTR_ValidMax, max, nullptr), S_OK);
    EXPECT_EQ(c->GetAttribute(kGain, 0, KQATTR_ValidMax, out), S_OK);
    EXPECT_TRUE(out == max);

    // Capabilities: overridden per instance, reset by their own value.
    WORD caps = 0;
    // 0x0014 is the definition's 0x0004 with 0x0010 added.
    EXPECT_EQ(c->SetCapabilities(kGain, 0, 0x0014, nullptr), S_OK);
    EXPECT_EQ(c->GetCapabilities(kGain, 0, &caps), S_OK);
    EXPECT_EQ(caps, 0x0014);
    EXPECT_FALSE(c->IsPersistable(kGain, 0, 1) == FALSE);
    EXPECT_EQ(c->SetCapabilities(kGain, 0, 0x0004, nullptr), S_OK);
    EXPECT_EQ(c->GetCapabilities(kGain, 0, &caps), S_OK);
    EXPECT_EQ(caps, 0x0004);
    // Setting the definition's own 0x0004 above already removed the override, so nothing is left
    // to reset.
    EXPECT_EQ(c->ResetCapabilities(kGain, 0, nullptr), S_FALSE);
    // The container's own definition is changed itself.
    EXPECT_EQ(c->SetCapabilities(kCount, 0, 0x0021, nullptr), S_OK);
    EXPECT_EQ(c->GetPropertyEntry(kCount, nullptr)->GetDefinition(0)->GetCapabilities(), 0x0021);
    EXPECT_EQ(c->GetAttribute(PropId(99), 0, attribute, out), DISP_E_MEMBERNOTFOUND);

    // The use-default mark.
    const ULONG key = c->GetPropertyEntry(kGain, nullptr)->GetOffset();
    // GetValueDirect identifies the property by its row's offset and returns the value passed in,
    // here 9.0, while no use-default mark is set. Once marked, it returns the definition's default
    // 0.25 instead.
    EXPECT_EQ(c->GetValueDirect(key, 9.0, 0.0), 9.0);
    // S_FALSE means that no mark is stored, yet out is still given the type VT_BOOL. Callers
    // cannot take an untouched variant as the sign for a missing mark.
    EXPECT_EQ(c->GetAttribute(kGain, 0, KQATTR_UDV, out), S_FALSE);
    EXPECT_EQ(out.GetType(), VT_BOOL);
    a.Take();
    EXPECT_EQ(c->SetAttribute(kGain, 0, KQATTR_UDV, CKQVariant(LONG(1), VT_BOOL), nullptr), S_OK);
    // Setting the mark announces the default as the new value: 0.25 appears as 0 in the
    // whole-number text. Clearing it below announces a change without a value.
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"change 1=0"}));
    EXPECT_EQ(c->GetAttribute(kGain, 0, KQATTR_UDV, out), S_OK);
    EXPECT_EQ(out.Get().boolVal, 1);
    EXPECT_EQ(c->GetValueDirect(key, 9.0, 0.0), 0.25);
    EXPECT_EQ(c->GetValueDirect(key, 9.0f, 0.0), 0.25f);
    EXPECT_EQ(c->SetAttribute(kGain, 0, KQATTR_UDV, CKQVariant(LONG(0), VT_BOOL), nullptr), S_OK);
    EXPECT_EQ(a.Take(), (std::vector<std::string>{"change 1"}));
    EXPECT_EQ(c->GetValueDirect(key, 9.0, 0.0), 9.0);
    // Storing 0 removed the mark itself, so a reset finds nothing.
    EXPECT_EQ(c->ResetAttribute(kGain, 0, KQATTR_UDV, nullptr), S_FALSE);

    // The nested-hierarchy attribute asked with a plain empty value finds nothing.
    CKQVariant hierarchy;
    EXPECT_EQ(c->GetAttribute(kGain, 0, KQATTR_UDVHierarchy, hierarchy), S_FALSE);
    EXPECT_TRUE(hierarchy.IsEmpty());
    EXPECT_EQ(c->GetNbStaticHierarchies(), 0u);

    // A container that never had an override resets nothing without looking.
    auto* fresh = new CTestComponent;
    // Property 99 is unknown, yet the answer is S_FALSE and not DISP_E_MEMBERNOTFOUND: without any
    // override the lookup is skipped.
    EXPECT_EQ(fresh->ResetAttribute(PropId(99), 0, attribute, nullptr), S_FALSE);
    EXPECT_EQ(fresh->ResetCapabilities(PropId(99), 0, nullptr), S_FALSE);
    fresh->Release();
    // componentSink is a local of this test, so it is unadvised before it goes out of scope.
    c->Unadvise(tagKQComponent{}, &componentSink);
}

TEST_F(PropertyContainerTest, EightThreadsShareOneContainerWhileSinksComeAndGo)
{
    RecordingSink sinks[8]; // outlive every dispatch that may still hold them
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it. Threads with an even t
            // write, and those with an odd t keep advising and unadvising their own sink while
            // reading.
            RecordingSink& own = sinks[t];
            for (int i = 0; i < 200; ++i) {
                if (t % 2 == 0) {
                    c->PropLock();
                    // Each writer has its own range, for example 2005 for t = 2 and i = 5, so no
                    // number is written twice. Every one of these stores is therefore a change
                    // that gets announced.
                    Set(kGain, CKQVariant(double(t * 1000 + i)));
                    Set(kName, CKQVariant(i % 2 ? L"odd" : L"even", VT_BSTR));
                    c->PropUnLock();
                } else {
                    props->Advise(&own);
                    // The lock spans both reads, so the gain and the name come from the same
                    // moment between two writers.
                    c->PropLock();
                    CKQVariant v;
                    props->GetValue(kGain, v, nullptr);
                    props->GetValue(kName, v, nullptr);
                    c->PropUnLock();
                    props->Unadvise(&own);
                }
            }
        });
    // All threads must have ended before the sink's records and the members are examined, and
    // before the locals they refer to disappear.
    for (auto& th : threads)
        th.join();
    // Four writers with 200 rounds each announce 800 changes of kGain. Changes of kName come on
    // top, and their number depends on how the threads interleave, so only the lower bound is
    // checked.
    EXPECT_GE(a.Take().size(), 800u);
    EXPECT_EQ(c->m_bstrName != nullptr, true);
}
