// Variables, the animation of container properties, edit braces and the
// container stream with its presets.
#include "curve_double.h"
#include "persist_module_fixture.h"
#include "property_container_fixture.h"
#include "stream_test_support.h"

#include <corbel/variables.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

using namespace corbel_test;
using platform::ComPtr;

namespace {

HINSTANCE g_animModule = nullptr;

const GUID kAnim = PropId(101);   // double, animatable, persistable
const GUID kLong = PropId(102);   // long, animatable
const GUID kSecret = PropId(103); // double, persistable, not in presets
const GUID kFlag = PropId(104);   // bool, animatable, persistable
const GUID kDynA = PropId(120);   // dynamic, animatable, persistable

IKQParamDef* AnimDef(REFGUID id, VARTYPE vt, WORD caps)
{
    QKQDefinition d{};
    d.guid = id;
    d.usCapabilities = caps;
    d.vt = vt;
    d.pszShortName = L"S";
    d.pszLongName = L"Long";
    return new CKQParamDef(&d);
}

class CAnimated : public CKQPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    double m_dAnim = 1.5;
    LONG m_lLong = 7;
    double m_dSecret = 2.0;
    BOOL m_bFlag = FALSE;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CAnimated, CKQPropertyContainer, &g_animModule)
    KQ_PROPERTY_ENTRY(AnimDef(kAnim, VT_R8, 0x0005), KQ_MEMBER_OFFSET(CAnimated, m_dAnim), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(AnimDef(kLong, VT_I4, 0x0001), KQ_MEMBER_OFFSET(CAnimated, m_lLong), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(AnimDef(kSecret, VT_R8, 0x0084), KQ_MEMBER_OFFSET(CAnimated, m_dSecret), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(AnimDef(kFlag, VT_BOOL, 0x0005), KQ_MEMBER_OFFSET(CAnimated, m_bFlag), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

// Records what a variable reports to its parent.
class VariableSink : public IKQVariableNotifySink2 {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQVariableNotifySink2)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQVariableNotifySink2*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP NotifyChange(void*, REFGUID, ULONG flags, tagKQTIMESPAN*) override
    {
        heard.push_back(flags);
        return S_OK;
    }
    std::vector<ULONG> heard;
};

CKQVariant TimedValue(double t)
{
    return CKQVariant(t);
}

double ReadAt(IKQProperties* props, REFGUID id, double t)
{
    CKQTimeParam when(t);
    CKQVariant out;
    EXPECT_EQ(props->GetValue(id, out, when), S_OK);
    CKQVariant d;
    KQVariantChangeType(d, out, VT_R8);
    return d.Get().dblVal;
}

} // namespace

// ---------------------------------------------------------------- variables

TEST(Variables, TheThirtySecondVariableSharesTheFirstLockEntry)
{
    std::vector<CKQDoubleVar*> made;
    for (int i = 0; i < 32; ++i)
        made.push_back(new CKQDoubleVar(kAnim));
    for (CKQDoubleVar* v : made) {
        EXPECT_GE(v->GetLockIndex(), 1u);
        EXPECT_LE(v->GetLockIndex(), 31u);
    }
    EXPECT_EQ(made[31]->GetLockIndex(), made[0]->GetLockIndex());
    EXPECT_NE(made[1]->GetLockIndex(), made[0]->GetLockIndex());
    for (CKQDoubleVar* v : made)
        v->Release();
}

TEST(Variables, ReadsRoundByClassAndUnboundReadsAreZero)
{
    auto* curve = new TestCurve(-2.5);
    auto* plain = new CKQLongVar(kLong);
    auto* node = new CKQLongNodeVar(kLong);
    EXPECT_EQ(plain->GetValue(0.0), 0);
    ASSERT_EQ(plain->SetSource(curve->Node()), S_OK);
    ASSERT_EQ(node->SetSource(curve->Node()), S_OK);
    EXPECT_EQ(plain->GetValue(1.0), -3);
    EXPECT_EQ(node->GetValue(1.0), -2);
    // The table of roundings, negative values included.
    struct Row {
        double in, plain, node;
    } rows[] = {{-1.7, -2, -1}, {1.5, 2, 2}, {-0.5, -1, 0}, {0.4, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(plain->RoundVal(r.in), r.plain) << r.in;
        EXPECT_EQ(node->RoundVal(r.in), r.node) << r.in;
    }
    plain->Release();
    node->Release();
    EXPECT_EQ(curve->Consumers(), 0u);
    curve->Release();
}

TEST(Variables, SourceChangesSendTheirDirtyFlagsAndCopiesCloneTheCurve)
{
    VariableSink sink;
    auto* first = new TestCurve(1.0);
    auto* second = new TestCurve(2.0);
    auto* v = new CKQDoubleVar(kAnim);
    v->SetParent(&sink);
    EXPECT_EQ(v->SetSource(nullptr), S_OK); // nothing bound: no notification
    EXPECT_EQ(v->SetSource(first->Node()), S_OK);
    EXPECT_EQ(v->SetSource(second->Node()), S_OK);
    EXPECT_EQ(first->Consumers(), 0u);
    EXPECT_EQ(v->GetValue(0), 2.0);
    auto* copy = new CKQDoubleVar(*v);
    EXPECT_NE(copy->GetLockIndex(), v->GetLockIndex());
    ComPtr<IUnknown> cloned;
    ASSERT_EQ(copy->GetSource(IID_IUnknown, cloned.put()), S_OK);
    EXPECT_NE(cloned.get(), second->Unknown());
    EXPECT_EQ(copy->GetValue(0), 2.0);
    EXPECT_EQ(v->SetSource(nullptr), S_OK);
    EXPECT_EQ(sink.heard, (std::vector<ULONG>{0x16B, 0x2B, 0x2AB}));
    ULARGE_INTEGER size{};
    EXPECT_EQ(v->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 16u);
    copy->Release();
    v->Release();
    first->Release();
    second->Release();
}

TEST(Variables, WritesGoToTheConstantOrToATemporaryValue)
{
    auto* v = new CKQDoubleVar(kAnim);
    EXPECT_EQ(v->SetValue(0.0, 4.0), S_FALSE); // unbound
    auto* curve = new TestCurve(1.0);
    v->SetSource(curve->Node());
    EXPECT_EQ(v->SetValue(0.0, 4.0), S_OK);
    EXPECT_EQ(v->SetValue(0.0, 4.0), S_FALSE);
    EXPECT_EQ(v->GetValue(3.0), 4.0);
    curve->SetKey(0.0, 0.0, 0, nullptr);
    curve->SetKey(2.0, 2.0, 0, nullptr);
    EXPECT_EQ(v->SetValue(1.0, 9.0), S_OK);
    EXPECT_EQ(curve->lastTolerance, -1.0);
    EXPECT_EQ(v->GetValue(1.0), 9.0);
    const int removals = curve->removals;
    EXPECT_EQ(v->SetValue(0.5, 0.5), S_FALSE); // what the curve has there
    EXPECT_EQ(curve->removals, removals + 1);
    auto* flag = new CKQBoolVar(kFlag);
    flag->SetSource(curve->Node());
    EXPECT_EQ(flag->SetValue(1.5, true), S_FALSE); // 1.5 counts as true
    flag->Release();
    v->Release();
    curve->Release();
}

TEST(Variables, UndersizedRecordsAreRefused)
{
    auto* v = new CKQDoubleVar(kAnim);
    tagKQGRAPHQUERYPARAM request;
    KQGraphQueryParamInit(&request, KQREQUEST_VARIABLEVALUE);
    tagKQOBJECTRESULT answer;
    KQObjectResultInit(&answer, nullptr);
    request.cbSize = 95;
    EXPECT_EQ(v->RequestData(nullptr, &request, &answer), E_INVALIDARG);
    request.cbSize = 120;
    answer.cbSize = 31;
    EXPECT_EQ(v->RequestData(nullptr, &request, &answer), E_INVALIDARG);
    answer.cbSize = 32;
    EXPECT_EQ(v->RequestData(nullptr, &request, &answer), S_FALSE);
    EXPECT_EQ(v->RequestData(nullptr, nullptr, &answer), E_POINTER);
    tagKQGRAPHNOTIFICATION small{};
    small.cbSize = 87;
    EXPECT_EQ(v->Notify(nullptr, &small), E_INVALIDARG);
    v->Release();
}

// ---------------------------------------------------------------- container animation

class ContainerAnimation : public ::testing::Test {
protected:
    void SetUp() override
    {
        c = new CAnimated;
        c->Advise(&sink);
    }
    void TearDown() override
    {
        c->Unadvise(&sink);
        c->Release();
    }
    IKQAnimation* Anim() { return c; }
    IKQProperties* Props() { return c; }

    ScopedParamDict dict;
    CAnimated* c = nullptr;
    RecordingSink sink;
};

TEST_F(ContainerAnimation, TimedAccessGoesThroughTheBoundCurve)
{
    auto* curve = new TestCurve(5.0);
    EXPECT_EQ(Anim()->IsAnimated(kAnim), S_FALSE);
    ASSERT_EQ(Anim()->SetSource(kAnim, nullptr, curve->Node()), S_OK);
    EXPECT_EQ(Anim()->IsAnimated(kAnim), S_FALSE); // bound, but no key
    EXPECT_EQ(ReadAt(Props(), kAnim, 1.0), 5.0);
    CKQVariant stored;
    Props()->GetValue(kAnim, stored, nullptr);
    EXPECT_EQ(stored.Get().dblVal, 1.5); // untimed reads keep the member
    sink.Take();
    CKQTimeParam when(1.0);
    EXPECT_EQ(Props()->SetValue(kAnim, TimedValue(6.0), when, nullptr), S_OK);
    EXPECT_EQ(ReadAt(Props(), kAnim, 3.0), 6.0);
    // The curve's change reached the container's sinks, without a value.
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change 101"}));
    curve->SetKey(0, 0, 0, nullptr);
    curve->SetKey(2, 4, 0, nullptr);
    EXPECT_EQ(Anim()->IsAnimated(kAnim), S_OK);
    EXPECT_EQ(Anim()->IsAnimated(KQPROPID_AllProperties), S_OK);
    EXPECT_EQ(Props()->SetValue(kAnim, TimedValue(3.0), when, nullptr), S_OK); // a temporary value
    EXPECT_EQ(ReadAt(Props(), kAnim, 1.0), 3.0);
    EXPECT_EQ(c->GetValueDirect(ULONG(KQ_MEMBER_OFFSET(CAnimated, m_dAnim)), -1.0, 0.5), 1.0);
    ComPtr<IKQMediaNode> got;
    EXPECT_EQ(Anim()->GetSource(kAnim, nullptr, IID_IKQMediaNode, got.put_void()), S_OK);
    EXPECT_EQ(got.get(), curve->Node());
    // Not animatable, unknown, object rows.
    EXPECT_EQ(Anim()->SetSource(kSecret, nullptr, curve->Node()), E_INVALIDARG);
    EXPECT_EQ(Anim()->SetSource(kDynA, nullptr, curve->Node()), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Anim()->IsAnimated(kDynA), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Anim()->SetSource(kAnim, nullptr, nullptr), S_OK);
    EXPECT_EQ(Anim()->SetSource(kAnim, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(ReadAt(Props(), kAnim, 1.0), 1.5);
    EXPECT_EQ(curve->Consumers(), 0u);
    curve->Release();
}

TEST_F(ContainerAnimation, DynamicValuesTakeKeysInTheOrderTheyAreBound)
{
    for (double v : {1.0, 2.0})
        c->AddDynamicProperty(kDynA, CKQVariant(v).Get(), L"d", L"D", 0x0005, 0, nullptr, FALSE, nullptr, nullptr);
    auto* a = new TestCurve(10);
    auto* b = new TestCurve(20);
    CKQIndexParam second(1), first(0);
    EXPECT_EQ(Anim()->SetSource(kDynA, second, a->Node()), S_OK);
    EXPECT_EQ(Anim()->SetSource(kDynA, first, b->Node()), S_OK);
    std::vector<ULONG> keys;
    for (auto& [key, variable] : *c->GetAnimationMap())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<ULONG>{0xFDFD0001u, 0xFDFD0002u}));
    CKQPropertiesMapEntry* row = c->GetPropertyEntry(kDynA, nullptr);
    ULONG index = 9;
    EXPECT_EQ(c->GetIndexFromAnimationMapKey(row, 0xFDFD0001u, &index), S_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(c->GetIndexFromAnimationMapKey(row, 0xFDFD0007u, &index), E_FAIL);
    // A curve change names the index of the value it drives.
    sink.Take();
    b->SetKey(0, 1, 0, nullptr);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change 120"}));
    EXPECT_EQ(ParamValue(sink.lastParams, KQPARAM_Index), 0);
    // Rebinding keeps the key and the variable.
    CKQBaseVariable* held = c->GetAnimationMap()->at(0xFDFD0001u);
    EXPECT_EQ(Anim()->SetSource(kDynA, second, b->Node()), S_OK);
    EXPECT_EQ(c->GetAnimationMap()->size(), 2u);
    EXPECT_EQ(c->GetAnimationMap()->at(0xFDFD0001u), held);
    // Unbinding value 1 leaves value 0 bound.
    sink.Take();
    EXPECT_EQ(Anim()->SetSource(kDynA, second, nullptr), S_OK);
    EXPECT_EQ(c->GetAnimationMap()->size(), 1u);
    EXPECT_EQ(c->GetAnimationMap()->count(0xFDFD0002u), 1u);
    EXPECT_EQ(ParamValue(sink.lastParams, KQPARAM_Index), 1);
    a->Release();
    b->Release();
}

// ---------------------------------------------------------------- braces

TEST_F(ContainerAnimation, BracesHoldNotificationsBackUntilTheDeferringBraceCloses)
{
    IKQEditBrace* braces = c;
    EXPECT_EQ(braces->GetNumBraces(nullptr), S_FALSE);
    sink.Take();
    // An outer 0x80000000 and an inner 0x3 defer together.
    braces->OpenBrace(0x80000000u);
    braces->OpenBrace(0x3);
    EXPECT_EQ(braces->GetBraceModes(), 0x80000003u);
    Props()->SetValue(kAnim, TimedValue(8.0), nullptr, nullptr);
    EXPECT_TRUE(sink.Take().empty());
    EXPECT_EQ(braces->CloseBrace(), S_FALSE);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change all"}));
    EXPECT_EQ(braces->CloseBrace(), S_OK);
    EXPECT_TRUE(sink.Take().empty());
    // Two nested deferring braces: only the outer one sends.
    braces->OpenBrace(KQBRACE_DEFER);
    braces->OpenBrace(KQBRACE_DEFER);
    Props()->SetValue(kAnim, TimedValue(9.0), nullptr, nullptr);
    braces->CloseBrace();
    EXPECT_TRUE(sink.Take().empty());
    braces->CloseBrace();
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change all"}));
    // Another thread's brace counts, but does not hold this thread back.
    std::thread([&] { braces->OpenBrace(0x3); }).join();
    ULONG count = 0;
    EXPECT_EQ(braces->GetNumBraces(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(braces->CloseBrace(), S_FALSE); // nothing open here
    Props()->SetValue(kAnim, TimedValue(10.0), nullptr, nullptr);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change 101=10"}));
    std::thread([&] { EXPECT_EQ(braces->CloseBrace(), S_OK); }).join();
}

TEST_F(ContainerAnimation, BracesOfTwoThreadsThatOnlyTogetherDeferHoldNothingBack)
{
    IKQEditBrace* braces = c;
    std::thread([&] { braces->OpenBrace(0x80000000u); }).join();
    braces->OpenBrace(0x3);
    EXPECT_EQ(braces->GetBraceModes(), 0x80000003u);
    sink.Take();
    Props()->SetValue(kAnim, TimedValue(4.0), nullptr, nullptr);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change 101=4"}));
    braces->CloseBrace();
    std::thread([&] { braces->CloseBrace(); }).join();
    EXPECT_EQ(braces->GetNumBraces(nullptr), S_FALSE);
}
