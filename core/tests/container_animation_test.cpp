// Variables, the animation of container properties, edit braces and the
// container stream with its presets.
#include "curve_double.h"
#include <tovaline_testing/families_double.h>
#include "persist_module/persist_module_ids.h"
#include "persist_module_fixture.h"
#include "property_container_fixture.h"
#include "stream_test_support.h"

#include <corbel/generic_objects.h>
#include <corbel/meta_curve.h>
#include <corbel/object_identity.h>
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

// Only doubles get a default, 0.5. The variant is static because the definition is given a pointer
// to it. CAnimated starts its doubles at 1.5 and 2.0, so a member's initial value cannot be
// mistaken for the default.
IKQParamDef* AnimDef(REFGUID id, VARTYPE vt, WORD caps, bool shared = false)
{
    static const CKQVariant half(0.5);
    QKQDefinition d{};
    d.guid = id;
    d.bShareable = shared;
    d.pDefault = vt == VT_R8 ? &half.Get() : nullptr;
    d.usCapabilities = caps;
    d.vt = vt;
    d.pszShortName = L"S";
    d.pszLongName = L"Long";
    return new CKQParamDef(&d);
}

// The four properties differ in what they allow: kAnim and kFlag can be animated and stored, kLong
// can be animated, and kSecret can be stored but not animated. The tests rely on these
// differences, for example when SetSource must refuse kSecret.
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
    KQ_PROPERTY_ENTRY(AnimDef(kAnim, VT_R8, 0x0005, true), KQ_MEMBER_OFFSET(CAnimated, m_dAnim), 0xFFFFFFFF)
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
    // The sink lives on the test's stack, so the counts are constants and releasing it never
    // deletes it. It must outlive the variables that have it as parent.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP NotifyChange(void*, REFGUID, ULONG flags, tagKQTIMESPAN*) override
    {
        heard.push_back(flags);
        return S_OK;
    }
    std::vector<ULONG> heard;
};

// Wraps a plain double and carries no time; timed writes pass the time separately in a
// CKQTimeParam.
CKQVariant TimedValue(double t)
{
    return CKQVariant(t);
}

// Reads with a time parameter, which sends the read through a bound curve. The conversion to
// double lets the bool and long properties be compared in the same way as the doubles.
double ReadAt(IKQProperties* props, REFGUID id, double t)
{
    CKQTimeParam when(t);
    CKQVariant out;
    EXPECT_EQ(props->GetValue(id, out, when), S_OK);
    CKQVariant d;
    KQVariantChangeType(d, out, VT_R8);
    return d.Get().dblVal;
}


// ---------------------------------------------------------------- variables

TEST(Variables, TheThirtySecondVariableSharesTheFirstLockEntry)
{
    // Lock entries are handed out in turn from 1 to 31, and 0 is not used, so the 32nd variable
    // meets the first one's entry again. The comparison is relative because earlier variables may
    // have moved the starting point.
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
    // The constant -2.5 sits on a half, where the two classes part: the plain variable gives -3
    // and the node variable -2.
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
        // The plain column rounds to the nearest integer with halves away from zero, so -0.5
        // becomes -1. The node column fits adding 0.5 and then truncating: -1.7 + 0.5 = -1.2 gives
        // -1, and -0.5 + 0.5 = 0 gives 0.
        double in, plain, node;
    } rows[] = {{-1.7, -2, -1}, {1.5, 2, 2}, {-0.5, -1, 0}, {0.4, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(plain->RoundVal(r.in), r.plain) << r.in;
        EXPECT_EQ(node->RoundVal(r.in), r.node) << r.in;
    }
    plain->Release();
    node->Release();
    // Releasing a variable also disconnects it from the curve, so the curve is left without
    // consumers.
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
    // The copy takes a lock entry of its own and a clone of the curve rather than a second
    // connection to the same one. Unbinding the original afterwards therefore does not touch the
    // copy.
    auto* copy = new CKQDoubleVar(*v);
    EXPECT_NE(copy->GetLockIndex(), v->GetLockIndex());
    ComPtr<IUnknown> cloned;
    ASSERT_EQ(copy->GetSource(IID_IUnknown, cloned.put()), S_OK);
    EXPECT_NE(cloned.get(), second->Unknown());
    EXPECT_EQ(copy->GetValue(0), 2.0);
    EXPECT_EQ(v->SetSource(nullptr), S_OK);
    // In order: first binding, replacement, unbinding. The three masks share 0x2B; the first
    // binding adds 0x140 and the unbinding adds 0x280. Neither the early null SetSource nor the
    // copy shows up here.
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
    // The curve has no keys yet, so the write changes its constant, which is why time 3.0 reads
    // 4.0 as well. Writing the same value again changes nothing and returns S_FALSE.
    EXPECT_EQ(v->SetValue(0.0, 4.0), S_OK);
    EXPECT_EQ(v->SetValue(0.0, 4.0), S_FALSE);
    EXPECT_EQ(v->GetValue(3.0), 4.0);
    curve->SetKey(0.0, 0.0, 0, nullptr);
    curve->SetKey(2.0, 2.0, 0, nullptr);
    // With the keys (0, 0) and (2, 2) the curve is 1 at time 1. Writing 9 there sets a temporary
    // value that the next read at that time returns.
    EXPECT_EQ(v->SetValue(1.0, 9.0), S_OK);
    EXPECT_EQ(curve->lastTolerance, -1.0);
    EXPECT_EQ(v->GetValue(1.0), 9.0);
    // Writing what the curve already yields, 0.5 at time 0.5, is no change, but it still removes
    // the temporary value once. The count is compared with this snapshot, since earlier writes may
    // have removed values too.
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


// A port that takes no connection.
class RefusingPort : public IKQMediaPort {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The output is cleared before the failure is returned, so a caller never sees a stale
        // pointer.
        if (riid != IID_IUnknown && riid != IID_IKQMediaPort)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKQMediaPort*>(this);
        return S_OK;
    }
    // The port is a member of the curve that offers it and lives exactly as long as that curve, so
    // it keeps no real count.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetInfo(tagKQMEDIAPORTINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNode(REFIID, void** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP Connect(IUnknown*, ULONG) override { return E_ACCESSDENIED; }
    STDMETHODIMP Disconnect(IUnknown*) override { return S_FALSE; }
    STDMETHODIMP EnumConnections(IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetUserName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPortFlags(ULONG) override { return E_NOTIMPL; }
};

// A curve whose output cannot be connected.
class UnconnectableCurve : public TestCurve {
public:
    // Ignores the requested name and returns the refusing port, which makes any attempt to connect
    // this curve's output end in E_ACCESSDENIED.
    STDMETHODIMP FindMediaPort(const wchar_t*, REFIID riid, void** out) override
    {
        return port.QueryInterface(riid, out);
    }
    RefusingPort port;
};


TEST(Variables, AFailedConnectionKeepsThePreviousBinding)
{
    VariableSink sink;
    auto* bound = new TestCurve(3.0);
    auto* refusing = new UnconnectableCurve;
    auto* v = new CKQDoubleVar(kAnim);
    v->SetParent(&sink);
    ASSERT_EQ(v->SetSource(bound->Node()), S_OK);
    // The new connection fails, so the old one must be untouched: same source, one consumer, same
    // value, and no notification beyond the one for the first binding.
    EXPECT_TRUE(FAILED(v->SetSource(refusing->Node())));
    ComPtr<IUnknown> source;
    ASSERT_EQ(v->GetSource(IID_IUnknown, source.put()), S_OK);
    EXPECT_EQ(source.get(), bound->Unknown());
    EXPECT_EQ(bound->Consumers(), 1u);
    EXPECT_EQ(v->GetValue(0), 3.0);
    EXPECT_EQ(sink.heard, (std::vector<ULONG>{0x16B}));
    v->Release();
    refusing->Release();
    bound->Release();
}

TEST(Variables, UndersizedRecordsAreRefused)
{
    auto* v = new CKQDoubleVar(kAnim);
    tagKQGRAPHQUERYPARAM request;
    KQGraphQueryParamInit(&request, KQREQUEST_VARIABLEVALUE);
    tagKQOBJECTRESULT answer;
    KQObjectResultInit(&answer, nullptr);
    // Each step spoils one size and leaves the rest as initialized. For the answer, 31 is refused
    // and 32 accepted; for the request, 95 is refused and 120 accepted. With acceptable sizes the
    // unbound variable answers S_FALSE.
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
    // The sink is taken off before the container is released, so nothing sent during destruction
    // can reach it.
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
    // Throws away what binding the curve reported, so that the next Take shows the effect of the
    // timed write alone.
    sink.Take();
    CKQTimeParam when(1.0);
    // A curve without keys takes a timed write as its new constant. The value written at time 1.0
    // is therefore also read at 3.0.
    EXPECT_EQ(Props()->SetValue(kAnim, TimedValue(6.0), when, nullptr), S_OK);
    EXPECT_EQ(ReadAt(Props(), kAnim, 3.0), 6.0);
    // The curve's change reached the container's sinks, without a value.
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change 101"}));
    curve->SetKey(0, 0, 0, nullptr);
    // With keys at (0, 0) and (2, 4) the curve rises by 2 per unit of time, so it gives 2 at time
    // 1.0. Writing 3.0 there sets a temporary value and leaves the keys alone.
    curve->SetKey(2, 4, 0, nullptr);
    EXPECT_EQ(Anim()->IsAnimated(kAnim), S_OK);
    EXPECT_EQ(Anim()->IsAnimated(KQPROPID_AllProperties), S_OK);
    EXPECT_EQ(Props()->SetValue(kAnim, TimedValue(3.0), when, nullptr), S_OK); // a temporary value
    EXPECT_EQ(ReadAt(Props(), kAnim, 1.0), 3.0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    EXPECT_EQ(c->GetValueDirect(ULONG(KQ_MEMBER_OFFSET(CAnimated, m_dAnim)), -1.0, 0.5), 1.0);
#pragma GCC diagnostic pop
    ComPtr<IKQMediaNode> got;
    EXPECT_EQ(Anim()->GetSource(kAnim, nullptr, IID_IKQMediaNode, got.put_void()), S_OK);
    EXPECT_EQ(got.get(), curve->Node());
    // Not animatable, unknown, object rows.
    EXPECT_EQ(Anim()->SetSource(kSecret, nullptr, curve->Node()), E_INVALIDARG);
    EXPECT_EQ(Anim()->SetSource(kDynA, nullptr, curve->Node()), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Anim()->IsAnimated(kDynA), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Anim()->SetSource(kLong, nullptr, nullptr), S_FALSE); // never bound
    EXPECT_EQ(Anim()->SetSource(kAnim, nullptr, nullptr), S_OK);
    EXPECT_EQ(Anim()->SetSource(kAnim, nullptr, nullptr), S_FALSE);
    // Once unbound, a timed read falls back to the stored member, which still has its initial 1.5.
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
    // Value 1 is bound before value 0 on purpose. The keys count bindings and not indices, so
    // 0xFDFD0001 belongs to value 1 and 0xFDFD0002 to value 0. Code that needs the index has to
    // ask GetIndexFromAnimationMapKey.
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
    // Curve b drives value 0, so the notification must carry index 0 although that value has the
    // second key.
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
    // Braces are kept per thread, and their modes are combined bit by bit. While the combination
    // defers, changes are collected and later sent as one notification for all properties instead
    // of one for each change.
    IKQEditBrace* braces = c;
    EXPECT_EQ(braces->GetNumBraces(nullptr), S_FALSE);
    sink.Take();
    // An outer 0x80000000 and an inner 0x3 defer together.
    braces->OpenBrace(0x80000000u);
    braces->OpenBrace(0x3);
    EXPECT_EQ(braces->GetBraceModes(), 0x80000003u);
    Props()->SetValue(kAnim, TimedValue(8.0), nullptr, nullptr);
    EXPECT_TRUE(sink.Take().empty());
    // Closing the inner brace leaves 0x80000000, which does not defer alone, so the held change
    // goes out now. S_FALSE says that a brace is still open; the last close returns S_OK and has
    // nothing left to send.
    EXPECT_EQ(braces->CloseBrace(), S_FALSE);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change all"}));
    EXPECT_EQ(braces->CloseBrace(), S_OK);
    EXPECT_TRUE(sink.Take().empty());
    // Two nested deferring braces: only the outer one sends.
    braces->OpenBrace(KQBRACE_DEFER);
    braces->OpenBrace(KQBRACE_DEFER);
    Props()->SetValue(kAnim, TimedValue(9.0), nullptr, nullptr);
    // The outer brace still defers by itself, so closing the inner one sends nothing.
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
    // The write is reported at once and with its value, because this thread has no brace open.
    Props()->SetValue(kAnim, TimedValue(10.0), nullptr, nullptr);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change 101=10"}));
    std::thread([&] { EXPECT_EQ(braces->CloseBrace(), S_OK); }).join();
}

TEST_F(ContainerAnimation, BracesOfTwoThreadsThatOnlyTogetherDeferHoldNothingBack)
{
    IKQEditBrace* braces = c;
    std::thread([&] { braces->OpenBrace(0x80000000u); }).join();
    braces->OpenBrace(0x3);
    // The reported modes are the union over both threads, 0x80000000 | 0x3. Whether a change is
    // held back depends on the braces of the thread that makes it, and 0x3 alone does not defer.
    EXPECT_EQ(braces->GetBraceModes(), 0x80000003u);
    sink.Take();
    Props()->SetValue(kAnim, TimedValue(4.0), nullptr, nullptr);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"change 101=4"}));
    braces->CloseBrace();
    std::thread([&] { braces->CloseBrace(); }).join();
    EXPECT_EQ(braces->GetNumBraces(nullptr), S_FALSE);
}

// ---------------------------------------------------------------- the container stream


ULONG U32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<ULONG>(b[at + 3]) << 24);
}

// Inverse of U32, overwriting in place without growing the buffer: 0x30313030 is stored as 30 30
// 31 30.
void PutU32(Bytes& b, std::size_t at, ULONG v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// The header is 12 bytes: identifier at 0, version at 4, payload size at 8. The size does not
// include the header, so a test that changes the length of a chunk has to update offset 8 itself.
struct Chunk {
    ULONG id;
    Bytes bytes; // header included
};

// The chunks inside the TOP chunk of a container stream.
std::vector<Chunk> TopChunks(const Bytes& stream)
{
    std::vector<Chunk> chunks;
    // Starts behind the outer header and steps by 12 plus the payload size: a first chunk with 20
    // payload bytes covers 12 to 43, and the next begins at 44. The sizes are taken as they are,
    // so the stream must be well formed.
    for (std::size_t at = 12; at + 12 <= stream.size();) {
        const std::size_t size = 12 + U32(stream, at + 8);
        chunks.push_back({U32(stream, at), Bytes(stream.begin() + at, stream.begin() + at + size)});
        at += size;
    }
    return chunks;
}

// Keeps the outer header and joins the given chunks, which may have been reordered, altered or
// dropped. It then corrects the outer size, so chunks totalling 100 bytes give a stream of 112
// with 100 at offset 8. Sizes inside the chunks are left alone.
Bytes Rebuild(const Bytes& stream, const std::vector<Chunk>& chunks)
{
    Bytes out(stream.begin(), stream.begin() + 12);
    for (const Chunk& c : chunks)
        out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    PutU32(out, 8, static_cast<ULONG>(out.size() - 12));
    return out;
}


class ContainerStream : public PersistModuleTest {
protected:
    void SetUp() override
    {
        PersistModuleTest::SetUp();
        c = MakeFilled();
    }
    // Reverses SetUp: the container goes first, while the module support it was built on is still
    // in place.
    void TearDown() override
    {
        c->Release();
        PersistModuleTest::TearDown();
    }

    // Fills one container with each kind of state the stream carries: changed static values, two
    // dynamic values, a capability override, an attribute, a curve with keys on kFlag and a
    // constant curve on the second dynamic value. The curves are released right after binding,
    // since the variables hold them from then on.
    CAnimated* MakeFilled()
    {
        auto* made = new CAnimated;
        made->SetValue(kAnim, CKQVariant(3.25), nullptr, nullptr);
        made->SetValue(kSecret, CKQVariant(6.0), nullptr, nullptr);
        for (double v : {11.0, 12.0})
            made->AddDynamicProperty(kDynA, CKQVariant(v).Get(), L"d", L"Dyn", 0x0005, 0, nullptr, FALSE, nullptr,
                                     nullptr);
        EXPECT_EQ(made->SetCapabilities(kAnim, 0, 0x0005 | KQCAPS_NONOTIFY, nullptr), S_OK);
        // Stores 1 in a VT_BOOL on purpose. ExpectSameState checks for exactly 1 after loading, so
        // the stream must keep the number as it is and not turn it into the usual -1.
        EXPECT_EQ(made->SetAttribute(kSecret, 0, KQATTR_UDV, CKQVariant(LONG(1), VT_BOOL), nullptr), S_OK);
        auto* curve = new TestCurve(0.0);
        curve->SetKey(0, 1, 0, nullptr);
        curve->SetKey(4, 5, 0, nullptr);
        made->SetSource(kFlag, nullptr, curve->Node());
        curve->Release();
        auto* second = new TestCurve(7.0);
        CKQIndexParam one(1);
        made->SetSource(kDynA, one, second->Node());
        second->Release();
        return made;
    }
    Bytes SaveOf(CAnimated* from, bool preset = false)
    {
        StreamHolder s;
        HRESULT hr = preset ? from->SavePreset(s.stream, TRUE, 0) : from->Save(s.stream, TRUE);
        EXPECT_EQ(hr, S_OK);
        return StreamBytes(s.stream);
    }
    // Each call wraps the bytes in a new stream, so loading starts at the beginning.
    HRESULT LoadInto(CAnimated* into, const Bytes& bytes, bool preset = false)
    {
        StreamHolder s(bytes);
        return preset ? into->LoadPreset(s.stream, 0) : into->Load(s.stream);
    }
    // Compares the values, capabilities, attribute and animation of two containers, reading kFlag
    // at several times so that the curve itself is checked and not just its presence. The first
    // container must have an animation map; a missing one in the second counts as empty.
    void ExpectSameState(CAnimated* a, CAnimated* b)
    {
        for (const GUID& id : {kAnim, kLong, kSecret, kFlag}) {
            CKQVariant x, y;
            a->GetValue(id, x, nullptr);
            b->GetValue(id, y, nullptr);
            EXPECT_TRUE(x == y);
        }
        ULONG na = 0, nb = 0;
        a->GetPropertyCount(kDynA, &na);
        b->GetPropertyCount(kDynA, &nb);
        EXPECT_EQ(na, nb);
        for (ULONG i = 0; i < na; ++i) {
            CKQIndexParam at(i);
            CKQVariant x, y;
            a->GetValue(kDynA, x, at);
            b->GetValue(kDynA, y, at);
            EXPECT_TRUE(x == y) << i;
        }
        CKQVariant ua, ub;
        a->GetAttribute(kSecret, 0, KQATTR_UDV, ua);
        b->GetAttribute(kSecret, 0, KQATTR_UDV, ub);
        EXPECT_TRUE(ua == ub);
        EXPECT_EQ(ub.Get().boolVal, 1);
        WORD ca = 0, cb = 0;
        a->GetCapabilities(kAnim, 0, &ca);
        b->GetCapabilities(kAnim, 0, &cb);
        EXPECT_EQ(ca, cb);
        for (double t : {0.0, 1.0, 3.0})
            EXPECT_EQ(ReadAt(a, kFlag, t), ReadAt(b, kFlag, t)) << t;
        CKQIndexParam one(1);
        CKQTimeParam when(2.0);
        EXPECT_EQ(a->IsAnimated(kFlag), b->IsAnimated(kFlag));
        EXPECT_EQ(a->GetAnimationMap()->size(), b->GetAnimationMap() ? b->GetAnimationMap()->size() : 0);
    }

    ScopedParamDict dict;
    CAnimated* c = nullptr;
};

TEST_F(ContainerStream, SavesAndReloadsTheWholeState)
{
    const Bytes saved = SaveOf(c);
    // The saved bytes must equal the stored ones exactly, so a change to the order or encoding of
    // the chunks fails here even if saving and loading still agree with each other.
    EXPECT_EQ(saved, LoadFixture("container_stream.bin"));
    // "TOP " version "0100", low byte first.
    ASSERT_GE(saved.size(), 12u);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 8), Hex("20504F54 30303130"));
    EXPECT_EQ(U32(saved, 8), saved.size() - 12);
    std::vector<ULONG> order;
    for (const Chunk& chunk : TopChunks(saved))
        order.push_back(chunk.id);
    // The two chunks with the same identifier hold static properties, one per map in the class
    // chain. The dynamic properties come next and the animations last. Other tests depend on this
    // order when they use chunks[2] and the last chunk.
    EXPECT_EQ(order, (std::vector<ULONG>{0x544D4150, 0x534D4150, 0x534D4150, 0x444D4150, 0x414D4150}));
    ULARGE_INTEGER max{};
    ASSERT_EQ(c->GetSizeMax(&max), S_OK);
    // GetSizeMax is an upper bound and need not equal the saved size.
    EXPECT_GE(max.QuadPart, saved.size());
    EXPECT_EQ(c->IsDirty(), S_FALSE);

    auto* fresh = new CAnimated;
    // An extra dynamic property that is absent from the stream. It must be gone afterwards, which
    // shows that loading replaces the dynamic properties and does not merge them.
    fresh->AddDynamicProperty(kDyn, CKQVariant(1.0).Get(), L"x", L"X", 0, 0, nullptr, FALSE, nullptr, nullptr);
    ASSERT_EQ(LoadInto(fresh, saved), S_OK);
    EXPECT_EQ(fresh->GetPropertyEntry(kDyn, nullptr), nullptr); // replaced
    ExpectSameState(c, fresh);
    EXPECT_EQ(fresh->IsAnimated(kFlag), S_OK);
    EXPECT_EQ(fresh->IsDirty(), S_FALSE);
    // A definition without a numeric range gives the loaded curve none.
    ComPtr<IKQMediaNode> loaded;
    ASSERT_EQ(fresh->GetSource(kFlag, nullptr, IID_IKQMediaNode, loaded.put_void()), S_OK);
    EXPECT_EQ(static_cast<TestCurve*>(loaded.get())->rangeSets, 0);
    // Saving the reloaded container gives the same bytes.
    EXPECT_EQ(SaveOf(fresh), saved);
    fresh->Release();
}

TEST_F(ContainerStream, PresetsLeaveOutWhatPresetsExclude)
{
    const Bytes preset = SaveOf(c, true);
    auto* fresh = new CAnimated;
    ASSERT_EQ(LoadInto(fresh, preset, true), S_OK);
    // Unlike a full load, a preset leaves the container dirty, because its state no longer matches
    // what was last stored.
    EXPECT_EQ(fresh->IsDirty(), S_OK);
    CKQVariant secret, anim;
    fresh->GetValue(kSecret, secret, nullptr);
    fresh->GetValue(kAnim, anim, nullptr);
    // kSecret keeps its constructor value 2.0 and not the saved 6.0, since presets leave it out;
    // kAnim does arrive.
    EXPECT_EQ(secret.Get().dblVal, 2.0);
    EXPECT_EQ(anim.Get().dblVal, 3.25);
    fresh->Release();
}

TEST_F(ContainerStream, AnimationsBeforeTheDynamicMapStillLoad)
{
    const Bytes saved = SaveOf(c);
    std::vector<Chunk> chunks = TopChunks(saved);
    ASSERT_EQ(chunks.back().id, 0x414D4150u);
    // The records for kDynA now come before the values they refer to. The comparison below
    // includes the size of the animation map, so a binding that got lost would show.
    std::swap(chunks[chunks.size() - 1], chunks[chunks.size() - 2]);
    auto* fresh = new CAnimated;
    ASSERT_EQ(LoadInto(fresh, Rebuild(saved, chunks)), S_OK);
    ExpectSameState(c, fresh);
    fresh->Release();
}

TEST_F(ContainerStream, BadStreamsAreRefusedAndLeaveTheContainerChanged)
{
    const Bytes saved = SaveOf(c);
    // A missing animation chunk fails after the dynamic properties arrived.
    std::vector<Chunk> chunks = TopChunks(saved);
    // Dropping the animation chunk makes the load fail at the end, when the dynamic values have
    // already been added. The container is not rolled back, and the dirty flag records that it
    // changed.
    chunks.pop_back();
    auto* fresh = new CAnimated;
    EXPECT_EQ(LoadInto(fresh, Rebuild(saved, chunks)), STG_E_INVALIDHEADER);
    ULONG count = 0;
    fresh->GetPropertyCount(kDynA, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fresh->IsDirty(), S_OK);
    fresh->Release();
    // Unknown versions of the static and dynamic maps.
    for (ULONG which : {0x534D4150u, 0x444D4150u}) {
        chunks = TopChunks(saved);
        // The static identifier matches two chunks and both get the unknown version. The version
        // is at offset 4 and its length does not change, so no size needs an update.
        for (Chunk& chunk : chunks)
            if (chunk.id == which)
                PutU32(chunk.bytes, 4, 0x30333030);
        fresh = new CAnimated;
        EXPECT_EQ(LoadInto(fresh, Rebuild(saved, chunks)), STG_E_OLDFORMAT);
        EXPECT_EQ(fresh->IsDirty(), S_OK);
        fresh->Release();
    }
    // Every cut of the stream fails: before the TOP chunk opens nothing is
    // touched; a cut inside it (the TOP size made to fit) never leaves a
    // container that claims to be clean.
    for (std::size_t cut = 0; cut < saved.size(); cut += 3) {
        // The first load keeps the original outer size, which is larger than the data left, so it
        // fails before anything changes and the same container can serve for the second. There the
        // size is made to fit, for example 18 for a cut at 30, and the failure comes from inside
        // the chunk after loading has begun.
        Bytes part(saved.begin(), saved.begin() + cut);
        fresh = new CAnimated;
        EXPECT_TRUE(FAILED(LoadInto(fresh, part))) << cut;
        EXPECT_EQ(fresh->IsDirty(), S_FALSE) << cut;
        if (cut >= 12) {
            PutU32(part, 8, static_cast<ULONG>(cut - 12));
            EXPECT_TRUE(FAILED(LoadInto(fresh, part))) << cut;
            EXPECT_EQ(fresh->IsDirty(), S_OK) << cut;
        }
        fresh->Release();
    }
}


// {C0DE0104-0000-4000-8000-000000000001}
DEFINE_GUID(CLSID_TestExpressionNode, 0xC0DE0104, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// A node of the expression family that reads one animation through "Input1".
class ExpressionNode : public CKQBaseMediaNode, public IPersist {
public:
    // Registers this node as the port's notify target; the created port is kept in m_in until the
    // destructor.
    ExpressionNode()
    {
        tagKQMEDIAPORTINFO info;
        info.strName = L"Input1";
        info.dwDataType = 32;
        CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &m_in);
    }
    // The port is terminated before its reference is dropped, because someone else may still hold
    // the port when the node it reports to is gone.
    ~ExpressionNode() override
    {
        m_in->Terminate();
        m_in->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // Two bases bring in IUnknown, so requests for it are answered here with one fixed
        // pointer, the one through IKQMediaNode. COM compares objects by that pointer, and
        // Unknown() returns the same one.
        if (riid == IID_IUnknown || riid == IID_IPersist) {
            *ppv = riid == IID_IPersist ? static_cast<IUnknown*>(static_cast<IPersist*>(this))
                                        : static_cast<IKQMediaNode*>(this);
            AddRef();
            return S_OK;
        }
        return CKQBaseMediaNode::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because m_refs no longer exists after the delete.
        const LONG n = --m_refs;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }
    // This class identifier is what the families manager double maps to the expression family, so
    // without it the node would not be recognized as an expression.
    STDMETHODIMP GetClassID(CLSID* id) override { return *id = CLSID_TestExpressionNode, S_OK; }
    ULONG GetNumInputPorts() const override { return 1; }
    CKQPortIn* GetInputPort(ULONG index) const override { return index == 0 ? m_in : nullptr; }
    IUnknown* Input() { return static_cast<IKQMediaPortEx*>(m_in); }
    IUnknown* Unknown() { return static_cast<IKQMediaNode*>(this); }

private:
    std::atomic<LONG> m_refs{1};
    CKQPortIn* m_in = nullptr;
};

// Sees the static entries a load cannot place.
class CAnimatedWatch : public CAnimated {
public:
    // Keeps the identifier and value for inspection. Returning S_OK lets the load go on with the
    // next entry.
    HRESULT LoadedAbsentEntry(REFGUID id, const CKQVariant& value, const CKQParams&) override
    {
        absent.push_back({id, value});
        return S_OK;
    }
    std::vector<std::pair<GUID, CKQVariant>> absent;
};

// The golden stream's animation chunk: records in key order, the dynamic
// value's first (GUID, curve class, constant and key count, index).
constexpr std::size_t kDynamicRecordIndexAt = 4 + 16 + 16 + 12;

// Relies on animations being saved last. The reference points into the vector and must be fetched
// again after the vector is assigned anew.
Chunk& AnimationChunk(std::vector<Chunk>& chunks)
{
    return chunks.back();
}


TEST_F(ContainerStream, ReloadingReconnectsTheExpressionsThatReadACurve)
{
    // The node counts as an expression only through the families manager, so the double has to be
    // registered before the container is loaded. The registration keeps it alive after the local
    // release.
    auto* families = new ObjectFamiliesDouble;
    families->familyOf[CLSID_TestExpressionNode] = KQFAMILY_Expressions;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQGeneric*>(families)), S_OK);
    families->Release();
    auto* expression = new ExpressionNode;
    // Holding the old curve keeps its address from being reused, so the later comparison of
    // pointers really tells old from new.
    ComPtr<IKQMediaNode> before;
    ASSERT_EQ(c->GetSource(kFlag, nullptr, IID_IKQMediaNode, before.put_void()), S_OK);
    ComPtr<IKQMediaPort> output;
    ASSERT_EQ(before->FindMediaPort(L"Animation Output", IID_IKQMediaPort, output.put_void()), S_OK);
    ASSERT_EQ(KQFullyConnectPorts(output.get(), expression->Input()), S_OK);
    output.reset();

    const Bytes saved = SaveOf(c);
    // Loads into the container that is already animated. Its curve is replaced, and the expression
    // must end up on the new curve and no longer be connected to the old one.
    ASSERT_EQ(LoadInto(c, saved), S_OK);
    ComPtr<IKQMediaNode> after;
    ASSERT_EQ(c->GetSource(kFlag, nullptr, IID_IKQMediaNode, after.put_void()), S_OK);
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(KQAreNodesDirectlyConnected(after.get(), expression->Unknown(), nullptr, nullptr), S_OK);
    EXPECT_EQ(KQAreNodesDirectlyConnected(before.get(), expression->Unknown(), nullptr, nullptr), S_FALSE);
    expression->Release();
}

// Puts an expression node on the property's curve; the families manager
// counts it as an expression.
ExpressionNode* ReadCurveWithExpression(CAnimated* c, REFGUID id, ComPtr<IKQMediaNode>& curve)
{
    auto* families = new ObjectFamiliesDouble;
    families->familyOf[CLSID_TestExpressionNode] = KQFAMILY_Expressions;
    EXPECT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQGeneric*>(families)), S_OK);
    families->Release();
    auto* expression = new ExpressionNode;
    EXPECT_EQ(c->GetSource(id, nullptr, IID_IKQMediaNode, curve.put_void()), S_OK);
    ComPtr<IKQMediaPort> output;
    EXPECT_EQ(curve->FindMediaPort(L"Animation Output", IID_IKQMediaPort, output.put_void()), S_OK);
    EXPECT_EQ(KQFullyConnectPorts(output.get(), expression->Input()), S_OK);
    return expression;
}

TEST_F(ContainerStream, UnbindingACurveThatFeedsAnExpressionGivesItAFreshCurve)
{
    ComPtr<IKQMediaNode> before;
    ExpressionNode* expression = ReadCurveWithExpression(c, kFlag, before);
    // A plain unbind would leave the expression without input, so the container binds a new curve
    // and moves the connection to it.
    ASSERT_EQ(c->SetSource(kFlag, nullptr, nullptr), S_OK);
    ComPtr<IKQMediaNode> after;
    ASSERT_EQ(c->GetSource(kFlag, nullptr, IID_IKQMediaNode, after.put_void()), S_OK);
    ASSERT_TRUE(after);
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(KQAreNodesDirectlyConnected(after.get(), expression->Unknown(), nullptr, nullptr), S_OK);
    EXPECT_EQ(KQAreNodesDirectlyConnected(before.get(), expression->Unknown(), nullptr, nullptr), S_FALSE);
    // The fresh curve has no keys, so the property is no longer animated.
    EXPECT_EQ(c->IsAnimated(kFlag), S_FALSE);

    // Once nothing reads it, unbinding removes the animation.
    expression->Release();
    ASSERT_EQ(c->SetSource(kFlag, nullptr, nullptr), S_OK);
    ComPtr<IKQMediaNode> none;
    // An unbound property answers S_FALSE with a null pointer, not an error.
    EXPECT_EQ(c->GetSource(kFlag, nullptr, IID_IKQMediaNode, none.put_void()), S_FALSE);
    EXPECT_FALSE(none);
}

TEST_F(ContainerStream, ReloadingWithoutTheAnimationGivesTheExpressionAFreshCurve)
{
    ComPtr<IKQMediaNode> before;
    ExpressionNode* expression = ReadCurveWithExpression(c, kFlag, before);
    auto* plain = new CAnimated;
    // A stream from an untouched container has no animation for kFlag. Loading it has the same
    // effect as unbinding: the expression still reads a curve, so a new one without keys takes the
    // place of the old.
    const Bytes unanimated = SaveOf(plain);
    plain->Release();
    ASSERT_EQ(LoadInto(c, unanimated), S_OK);
    ComPtr<IKQMediaNode> after;
    ASSERT_EQ(c->GetSource(kFlag, nullptr, IID_IKQMediaNode, after.put_void()), S_OK);
    ASSERT_TRUE(after);
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(KQAreNodesDirectlyConnected(after.get(), expression->Unknown(), nullptr, nullptr), S_OK);
    EXPECT_EQ(c->IsAnimated(kFlag), S_FALSE);
    expression->Release();
}

TEST_F(ContainerStream, MetaCurvesAreMadeOnlyWithTheAnimationUndoService)
{
    ComPtr<IKQMetaCurve> meta;
    // A null output is rejected with E_POINTER, and an unknown property is reported before the
    // undo service matters.
    EXPECT_EQ(c->GetSource(kFlag, nullptr, IID_IKQMetaCurve, nullptr), E_POINTER);
    EXPECT_EQ(c->GetSource(PropId(199), nullptr, IID_IKQMetaCurve, meta.put_void()), DISP_E_MEMBERNOTFOUND);
    EXPECT_FALSE(meta);
    // The content module serves the animation undo service; without it every
    // edit of a meta-curve could go unrecorded, so none is made and the
    // service's failure is handed on, for animated and plain properties alike.
    for (const GUID& property : {kFlag, kSecret}) {
        EXPECT_EQ(c->GetSource(property, nullptr, IID_IKQMetaCurve, meta.put_void()), REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(meta);
    }
}

TEST_F(ContainerStream, OlderAnimationChunksAndUnplaceableEntries)
{
    const Bytes saved = LoadFixture("container_stream.bin");
    // Version "0100" records carry no index: the value at index 0 is bound.
    std::vector<Chunk> chunks = TopChunks(saved);
    Chunk& animation = AnimationChunk(chunks);
    PutU32(animation.bytes, 4, 0x30313030);
    // Removes the 4 index bytes from the dynamic value's record. They follow the 12-byte header
    // and 4 + 16 + 16 + 12 = 48 bytes of payload, so they begin at 60. The chunk is then shorter,
    // hence the new size at offset 8.
    animation.bytes.erase(animation.bytes.begin() + 12 + kDynamicRecordIndexAt,
                          animation.bytes.begin() + 12 + kDynamicRecordIndexAt + 4);
    PutU32(animation.bytes, 8, static_cast<ULONG>(animation.bytes.size() - 12));
    auto* fresh = new CAnimated;
    ASSERT_EQ(LoadInto(fresh, Rebuild(saved, chunks)), S_OK);
    ComPtr<IUnknown> source;
    CKQIndexParam zero(0), one(1);
    // The curve was saved for index 1, but without a stored index it lands on 0, and value 1 stays
    // unbound.
    EXPECT_EQ(fresh->GetSource(kDynA, zero, IID_IUnknown, source.put_void()), S_OK);
    EXPECT_EQ(fresh->GetSource(kDynA, one, IID_IUnknown, source.put_void()), S_FALSE);
    fresh->Release();

    // A record for a value the property does not have.
    chunks = TopChunks(saved);
    // The property has two values, so index 5 has no target and the load is refused.
    PutU32(AnimationChunk(chunks).bytes, 12 + kDynamicRecordIndexAt, 5);
    fresh = new CAnimated;
    EXPECT_EQ(LoadInto(fresh, Rebuild(saved, chunks)), E_INVALIDARG);
    EXPECT_EQ(fresh->IsDirty(), S_OK);
    fresh->Release();

    // A static entry of a property the container lacks is handed over and
    // skipped; one holding an object is refused without making the object.
    chunks = TopChunks(saved);
    Chunk& own = chunks[2];
    ASSERT_EQ(own.id, 0x534D4150u);
    // The entries begin right after the 12-byte header, and the identifier's low byte comes first.
    // Changing it turns the entry for kAnim into one for a property that no class here defines,
    // while its value 3.25 stays readable.
    own.bytes[12] = 0x99; // the first entry's identifier
    auto* watch = new CAnimatedWatch;
    ASSERT_EQ(LoadInto(watch, Rebuild(saved, chunks)), S_OK);
    ASSERT_EQ(watch->absent.size(), 1u);
    EXPECT_EQ(watch->absent[0].first.Data1, 0x7E570099u);
    EXPECT_EQ(watch->absent[0].second.Get().dblVal, 3.25);
    watch->Release();

    StreamHolder objectEntry;
    {
        CKQStreamHelper h(objectEntry.stream);
        KQSaveGUID(h, PropId(0x98));
        ComPtr<IUnknown> counter;
        ASSERT_EQ(KQCoCreateInstance(CLSID_TestCounter, IID_IUnknown, counter.put_void()), S_OK);
        KQSaveKQVariant(h, CKQVariant(counter.get()).Get(), 0);
    }
    Bytes entry = StreamBytes(objectEntry.stream);
    chunks = TopChunks(saved);
    // Puts the object entry in front of the existing ones, right behind the chunk header, and
    // corrects the chunk size. Rebuild takes care of the outer size.
    chunks[2].bytes.insert(chunks[2].bytes.begin() + 12, entry.begin(), entry.end());
    PutU32(chunks[2].bytes, 8, static_cast<ULONG>(chunks[2].bytes.size() - 12));
    const int live = Live();
    fresh = new CAnimated;
    EXPECT_EQ(LoadInto(fresh, Rebuild(saved, chunks)), DISP_E_MEMBERNOTFOUND);
    // An unchanged count shows that the stored object was never created, even for a moment that
    // left a reference behind.
    EXPECT_EQ(Live(), live);
    EXPECT_EQ(fresh->IsDirty(), S_OK);
    fresh->Release();
}


class CAnimatedCopier : public CAnimated {
public:
    using CKQBasePropertyContainer::CopyAnimation;
};


TEST_F(ContainerAnimation, CopiedAnimationsAreClonesAndAnEmptySourceKeepsTheTarget)
{
    auto* curve = new TestCurve(4.0);
    // Source and target both need two dynamic values, because one of the copied animations belongs
    // to index 1.
    for (double v : {1.0, 2.0})
        c->AddDynamicProperty(kDynA, CKQVariant(v).Get(), L"d", L"D", 0x0005, 0, nullptr, FALSE, nullptr, nullptr);
    CKQIndexParam one(1);
    Anim()->SetSource(kAnim, nullptr, curve->Node());
    // The same curve drives two properties of the source. In the target, the one on kDynA must be
    // a separate object.
    Anim()->SetSource(kDynA, one, curve->Node());
    auto* target = new CAnimatedCopier;
    for (double v : {1.0, 2.0})
        target->AddDynamicProperty(kDynA, CKQVariant(v).Get(), L"d", L"D", 0x0005, 0, nullptr, FALSE, nullptr, nullptr);
    auto* empty = new CAnimated;
    EXPECT_EQ(target->CopyAnimation(*c), S_OK);
    ComPtr<IUnknown> copied;
    ASSERT_EQ(target->GetSource(kDynA, one, IID_IUnknown, copied.put_void()), S_OK);
    EXPECT_NE(copied.get(), curve->Unknown());
    EXPECT_EQ(ReadAt(target, kAnim, 0.0), 4.0);
    // Copying from a container without animations succeeds and removes nothing, so the two
    // animations copied before remain.
    EXPECT_EQ(target->CopyAnimation(*empty), S_OK);
    EXPECT_EQ(target->GetAnimationMap()->size(), 2u);
    empty->Release();
    target->Release();
    curve->Release();
}

} // namespace
