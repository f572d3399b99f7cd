// The aliased property container: state identities, animation aliases,
// trims and the preset-name property.
#include "curve_double.h"
#include "generic_objects_fixture.h"
#include "param_dict_double.h"
#include "property_container_fixture.h"
#include "stream_test_support.h"

#include <corbel/alias_enumerator.h>
#include <corbel/aliased_container.h>
#include <corbel/generic_objects.h>
#include <corbel/undo.h>
#include <kestral/tolerant_number.h>
#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace corbel_test;

namespace aliased_container_test {
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// {C0DE0133-0000-4000-8000-000000000001}
DEFINE_GUID(kContentA, 0xC0DE0133, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// ---------------------------------------------------------------- aliased container

HINSTANCE g_aliasModule = nullptr;

const GUID kLevel = PropId(301);  // double, affects execution
const GUID kCount3 = PropId(302); // long, affects execution
const GUID kMix = PropId(303);    // double, animatable
const GUID kTally = PropId(304);  // long, animatable
const GUID kView = PropId(305);   // double, display only (0x0010)

// {C0DE0133-0000-4000-8000-0000000000C1}
DEFINE_GUID(CLSID_TestEffect, 0xC0DE0133, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC1);

class CEffect : public CKQAliasedPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = CLSID_TestEffect, S_OK; }
    BOOL TestIsCurveConstant(REFGUID id, CKQTimeSpan* span) { return IsCurveConstant(this, id, span); }
    double m_dLevel = 1.0;
    LONG m_lCount = 3;
    double m_dMix = 0.5;
    LONG m_lTally = 0;
    double m_dView = 0.0;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CEffect, CKQAliasedPropertyContainer, &g_aliasModule)
    KQ_PROPERTY_ENTRY(EffectDef(kLevel, VT_R8, 0x0004), KQ_MEMBER_OFFSET(CEffect, m_dLevel), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(EffectDef(kCount3, VT_I4, 0x0004), KQ_MEMBER_OFFSET(CEffect, m_lCount), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(EffectDef(kMix, VT_R8, 0x0005), KQ_MEMBER_OFFSET(CEffect, m_dMix), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(EffectDef(kTally, VT_I4, 0x0001), KQ_MEMBER_OFFSET(CEffect, m_lTally), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(EffectDef(kView, VT_R8, 0x0010), KQ_MEMBER_OFFSET(CEffect, m_dView), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

// A curve that records the time edits made to it.
class TimedCurve : public TestCurve {
public:
    STDMETHODIMP ScaleTime(double factor, IUnknown* originator) override
    {
        scales.push_back(factor);
        sender = originator;
        return S_OK;
    }
    STDMETHODIMP ShiftTime(double delta, IUnknown* originator) override
    {
        offsets.push_back(delta);
        sender = originator;
        return S_OK;
    }
    std::vector<double> scales, offsets;
    IUnknown* sender = nullptr;
};

void Set(CEffect* c, REFGUID id, const CKQVariant& value)
{
    ASSERT_EQ(c->SetValue(id, value, nullptr, nullptr), S_OK);
}

GUID StateOf(CEffect* c)
{
    GUID g{};
    c->CorrelateExecutionState(g);
    return g;
}

GUID StateAliasId(CEffect* c)
{
    CKQDataAliasArray aliases;
    c->GenerateStateAliases(aliases);
    GUID g{};
    CKQDataAliasCorrelator::CorrelateOutputAlias(aliases, g);
    return g;
}

// A container of `duration` seconds in `mode` with a curve bound to kMix.
TimedCurve* BindMix(CEffect* c, double duration, tagKQTRIMMODE mode)
{
    c->OnSetDuration(duration);
    EXPECT_EQ(c->OnSetTrimMode(mode), S_OK);
    auto* curve = new TimedCurve;
    curve->SetKey(0, 0, 0, nullptr);
    curve->SetKey(4, 1, 0, nullptr);
    EXPECT_EQ(c->SetSource(kMix, nullptr, curve->Node()), S_OK);
    curve->Release(); // the container's variable keeps it
    return curve;
}

class AliasedContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = new CEffect;
        b = new CEffect;
    }
    void TearDown() override
    {
        a->Release();
        b->Release();
    }
    TimedCurve* Bind(CEffect* c, double duration, tagKQTRIMMODE mode) { return BindMix(c, duration, mode); }

    ScopedParamDict dict;
    CEffect* a = nullptr;
    CEffect* b = nullptr;
};

TEST_F(AliasedContainer, EqualExecutionStateGivesOneIdentity)
{
    EXPECT_EQ(StateOf(a), StateOf(b));
    EXPECT_NE(StateOf(a), GUID_NULL);
    EXPECT_EQ(StateAliasId(a), StateAliasId(b));
    EXPECT_TRUE(a->CompareStateAliases(static_cast<IKQProperties*>(b)));

    // Start time (0x0008), display-only values and the preset name are not execution state.
    const GUID before = StateOf(a);
    Set(a, KQPROPID_StartTime, CKQVariant(12.0));
    Set(a, kView, CKQVariant(3.0));
    Set(a, KQPROPID_ObjectName, CKQVariant(L"Warm", VT_BSTR));
    EXPECT_EQ(StateOf(a), before);
    EXPECT_TRUE(a->CompareStateAliases(static_cast<IKQProperties*>(b)));

    // A value that affects execution changes it, for either type.
    Set(b, kLevel, CKQVariant(2.0));
    EXPECT_NE(StateOf(b), before);
    EXPECT_FALSE(a->CompareStateAliases(static_cast<IKQProperties*>(b)));
    Set(b, kLevel, CKQVariant(1.0));
    Set(b, kCount3, CKQVariant(LONG(4), VT_I4));
    EXPECT_NE(StateOf(b), before);

    EXPECT_FALSE(a->CompareStateAliases(static_cast<IUnknown*>(nullptr)));
    auto* plain = new CKQPropertyContainer;
    EXPECT_FALSE(a->CompareStateAliases(static_cast<IKQProperties*>(plain))); // no ICompareAliases
    plain->Release();
    ICompareAliases* face = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_ICompareAliases, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_TRUE(face->CompareStateAliases(StateAliasId(a)));
    face->Release();
}

TEST_F(AliasedContainer, AnimatableValuesMakeTheAnimationAliasesOnly)
{
    CKQSimpleExecutionState blobBefore;
    a->GenerateExecutionStateBlob(blobBefore);
    CKQDataAliasArray aliasesBefore;
    EXPECT_EQ(a->GenerateAnimationAliases(aliasesBefore), S_OK);
    ASSERT_EQ(aliasesBefore.GetNumAliases(), 1u);

    Set(a, kMix, CKQVariant(0.75));
    CKQSimpleExecutionState blobAfter;
    a->GenerateExecutionStateBlob(blobAfter);
    EXPECT_TRUE(blobBefore == blobAfter);
    CKQDataAliasArray aliasesAfter;
    a->GenerateAnimationAliases(aliasesAfter);
    EXPECT_FALSE(aliasesBefore == aliasesAfter);
    EXPECT_NE(StateAliasId(a), StateAliasId(b));

    // A bound curve without keys counts by its constant, like the value it stands for.
    auto* curve = new TestCurve(0.75);
    ASSERT_EQ(b->SetSource(kMix, nullptr, curve->Node()), S_OK);
    curve->Release();
    CKQDataAliasArray boundAliases;
    b->GenerateAnimationAliases(boundAliases);
    EXPECT_TRUE(boundAliases == aliasesAfter);
}

TEST_F(AliasedContainer, AnIntegerEntersTheCorrelationUnsigned)
{
    Set(a, kTally, CKQVariant(LONG(-1), VT_I4));
    CKQDataAliasArray got;
    a->GenerateAnimationAliases(got);
    // The same walk by hand: kMix's 0.5, then kTally's 4294967295.
    CKQDataAliasArray want;
    for (double value : {0.5, 4294967295.0}) {
        const CKQDataAliasArray previous(want);
        want.RemoveAllAliases();
        CKQDataAliasArray fresh;
        CKQDataAliasCorrelator::CorrelateOutputAliases(0, value, 0, fresh);
        CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan::Huge, previous, fresh, 3, want);
    }
    EXPECT_TRUE(got == want);
}

TEST_F(AliasedContainer, StartTrimsShiftBoundCurvesOutsideTrimMode2)
{
    struct Case {
        double delta;
        double shift;
    };
    for (const Case& c : {Case{2.0, -2.0}, Case{12.0, -10.0}}) {
        auto* effect = new CEffect;
        TimedCurve* curve = Bind(effect, 10.0, KQTRIMMODE_NOTRIM);
        EXPECT_EQ(effect->OnTrimStart(c.delta), S_OK);
        EXPECT_EQ(curve->offsets, std::vector<double>{c.shift});
        EXPECT_TRUE(curve->scales.empty());
        EXPECT_EQ(curve->sender, static_cast<IUnknown*>(static_cast<IKQProperties*>(effect)));
        EXPECT_EQ(effect->OnTrimEnd(-3.0), S_OK); // end trims leave the curves alone here
        EXPECT_EQ(curve->offsets.size(), 1u);
        effect->Release();
    }
}

TEST_F(AliasedContainer, TrimMode2ScalesAndKeepsKeysOfAnEmptiedSpan)
{
    TimedCurve* curve = Bind(a, 10.0, KQTRIMMODE_TRIM);
    EXPECT_EQ(a->OnTrimEnd(-5.0), S_OK);
    EXPECT_EQ(curve->scales, std::vector<double>{0.5});
    EXPECT_EQ(a->OnTrimStart(0.0), S_OK); // nothing to do
    EXPECT_EQ(curve->scales.size(), 1u);

    // Trimmed to nothing: the keys stay, and giving 2.5 s back scales from the 5 s they were laid on.
    EXPECT_EQ(a->OnTrimEnd(-5.0), S_OK);
    double duration = -1;
    a->OnGetDuration(&duration);
    EXPECT_EQ(duration, 0.0);
    BOOL keyed = FALSE;
    curve->IsAnimated(&keyed);
    EXPECT_TRUE(keyed);
    EXPECT_EQ(curve->scales.size(), 1u);
    EXPECT_EQ(a->OnTrimEnd(2.5), S_OK);
    EXPECT_EQ(curve->scales, (std::vector<double>{0.5, 0.5}));
    EXPECT_TRUE(curve->offsets.empty());
}

// Keeps the events recorded with it, as the undo manager does, and gives
// them back to their clients when it goes with the generic objects.
class RecordingUndoManager final : public tovaline_test::OwnedDouble<IKqUndoManager> {
public:
    ~RecordingUndoManager() override { Clear(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IKQGeneric && riid != IID_IKqUndoManager)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IKqUndoManager*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP Clear() override
    {
        for (auto& [client, event] : events) {
            client->ReleaseEvent(event);
            client->Release();
        }
        events.clear();
        return S_OK;
    }
    STDMETHODIMP AddEvent(IKqUndoClient* client, tagKqUndoEvent* event) override
    {
        client->AddRef();
        events.emplace_back(client, event);
        return S_OK;
    }
    STDMETHODIMP RemoveClientEvents(IKqUndoClient*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveEventsOfType(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP OpenComplexEvent(const wchar_t*, IKQUndoClientComplex*) override { return E_NOTIMPL; }
    STDMETHODIMP CloseComplexEvent() override { return E_NOTIMPL; }
    STDMETHODIMP_(BOOL) IsBusy() override { return busy; }
    STDMETHODIMP DiscardRedo() override { return E_NOTIMPL; }
    STDMETHODIMP CancelComplexEvent() override { return E_NOTIMPL; }

    BOOL busy = FALSE;
    std::vector<std::pair<IKqUndoClient*, tagKqUndoEvent*>> events;
};

class AliasedContainerUndo : public GenericObjectsTest {
protected:
    void SetUp() override
    {
        GenericObjectsTest::SetUp();
        a = new CEffect;
    }
    void TearDown() override
    {
        a->Release();
        GenericObjectsTest::TearDown();
    }

    ScopedParamDict dict;
    CEffect* a = nullptr;
};

TEST_F(AliasedContainerUndo, ATrimToNothingRecordsAnUndoEventThatGivesTheSpanBack)
{
    auto* undo = new RecordingUndoManager;
    ASSERT_EQ(KQSetGenericObject(CLSID_KqUndoManager, FALSE, static_cast<IKqUndoManager*>(undo)), S_OK);
    undo->Release();
    RecordingUndoManager& manager = *undo;
    TimedCurve* curve = BindMix(a, 10.0, KQTRIMMODE_TRIM);
    a->OnSetStartTime(3.0);

    // Trims that leave a duration record nothing.
    EXPECT_EQ(a->OnTrimEnd(-5.0), S_OK);
    EXPECT_TRUE(manager.events.empty());
    // A start trim of the whole span moves the start and leaves nothing.
    EXPECT_EQ(a->OnTrimStart(5.0), S_OK);
    ASSERT_EQ(manager.events.size(), 1u);
    auto [client, event] = manager.events.front();
    EXPECT_EQ(event->type, KQUNDO_TrimToNothing);
    EXPECT_EQ(client->IsNecessary(event), S_OK);
    const std::vector<double> scales = curve->scales;
    auto span = [&] {
        double start = -1, duration = -1;
        a->OnGetStartTime(&start);
        a->OnGetDuration(&duration);
        return std::make_pair(start, duration);
    };
    EXPECT_EQ(span(), std::make_pair(8.0, 0.0));

    // Undo gives the span back with the keys as they lay; redo takes it again.
    ASSERT_EQ(client->Undo(event), S_OK);
    EXPECT_EQ(span(), std::make_pair(3.0, 5.0));
    ASSERT_EQ(client->Redo(event), S_OK);
    EXPECT_EQ(span(), std::make_pair(8.0, 0.0));
    EXPECT_EQ(curve->scales, scales);
    BOOL keyed = FALSE;
    curve->IsAnimated(&keyed);
    EXPECT_TRUE(keyed);
    // After the redo a trim back still scales from the 5 s the keys were laid on.
    EXPECT_EQ(a->OnTrimEnd(10.0), S_OK);
    ASSERT_FALSE(curve->scales.empty());
    EXPECT_EQ(curve->scales.back(), 2.0);

    // Events of other kinds are refused; a copy is the client's to free.
    tagKqUndoEvent other{};
    other.cbSize = sizeof other;
    EXPECT_EQ(client->Undo(&other), E_INVALIDARG);
    EXPECT_EQ(client->Undo(nullptr), E_INVALIDARG);
    tagKqUndoEvent* copy = nullptr;
    ASSERT_EQ(client->CloneEvent(&copy, event), S_OK);
    EXPECT_EQ(copy->type, KQUNDO_TrimToNothing);
    EXPECT_EQ(client->ReleaseEvent(copy), S_OK);

    // Nothing is recorded while the manager replays events.
    manager.busy = TRUE;
    EXPECT_EQ(a->OnTrimEnd(-10.0), S_OK);
    EXPECT_EQ(manager.events.size(), 1u);
}

TEST_F(AliasedContainer, PresetNamePropertyIsAlwaysThere)
{
    CKQVariant name;
    ASSERT_EQ(a->GetValue(KQPROPID_ObjectName, name, nullptr), S_OK);
    EXPECT_EQ(name.Get().vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(name.Get().bstrVal), 0u);

    // A copy takes the name over; a stream without the property gets it back on load.
    Set(a, KQPROPID_ObjectName, CKQVariant(L"Warm", VT_BSTR));
    auto* copy = new CEffect(*static_cast<CEffect*>(a));
    CKQVariant copied;
    copy->GetValue(KQPROPID_ObjectName, copied, nullptr);
    EXPECT_STREQ(copied.Get().bstrVal, L"Warm");
    copy->Release();

    ASSERT_EQ(b->RemoveDynamicProperty(KQPROPID_ObjectName, 0, nullptr, TRUE), S_OK);
    StreamHolder s;
    ASSERT_EQ(b->Save(s.stream, TRUE), S_OK);
    StreamHolder back(StreamBytes(s.stream));
    auto* fresh = new CEffect;
    ASSERT_EQ(fresh->RemoveDynamicProperty(KQPROPID_ObjectName, 0, nullptr, TRUE), S_OK);
    ASSERT_EQ(fresh->Load(back.stream), S_OK);
    CKQVariant reloaded;
    ASSERT_EQ(fresh->GetValue(KQPROPID_ObjectName, reloaded, nullptr), S_OK);
    EXPECT_EQ(SysStringLen(reloaded.Get().bstrVal), 0u);
    fresh->Release();
}

// A curve that describes its segments as aliases: keys [0, 2) then a hold.
class DescribedCurve : public TestCurve, public IKQGraphDataAliases2 {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IKQGraphDataAliases2) {
            *ppv = static_cast<IKQGraphDataAliases2*>(this);
            AddRef();
            return S_OK;
        }
        return TestCurve::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return TestCurve::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return TestCurve::Release(); }
    STDMETHODIMP GetOutputAliasesAtRate(ULONG, double, double, double parameter, IKQEnumGraphDataAliases** out) override
    {
        lastParameter = parameter;
        auto* aliases = new CKQEnumDataAliases;
        aliases->AddAlias({0, 2, 0, segment});
        aliases->AddAlias({2, 10, kNaN, hold});
        *out = aliases;
        return S_OK;
    }
    GUID segment{0xC0DE0133, 0, 0, {1}};
    GUID hold{0xC0DE0133, 0, 0, {2}};
    double lastParameter = -1;
};

TEST_F(AliasedContainer, KeyedCurvesGiveTheirOwnAliases)
{
    auto* curve = new DescribedCurve;
    curve->SetKey(0, 0, 0, nullptr);
    curve->SetKey(2, 1, 0, nullptr);
    ASSERT_EQ(a->SetSource(kMix, nullptr, curve->Node()), S_OK);
    auto* twin = new DescribedCurve;
    twin->SetKey(0, 0, 0, nullptr);
    twin->SetKey(2, 1, 0, nullptr);
    ASSERT_EQ(b->SetSource(kMix, nullptr, twin->Node()), S_OK);
    // Curves that describe the same segments give the same state.
    CKQDataAliasArray first, second;
    ASSERT_EQ(a->GenerateAnimationAliases(first), S_OK);
    b->GenerateAnimationAliases(second);
    // The keyed part and the hold differ, and the next value folds over all time.
    EXPECT_EQ(first.GetNumAliases(), 4u);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(curve->lastParameter, 0.0);
    twin->hold.Data4[0] = 9;
    CKQDataAliasArray changed;
    b->GenerateAnimationAliases(changed);
    EXPECT_FALSE(first == changed);

    // Constant over the hold, not over the keyed part; an unanimated property is constant.
    CKQTimeSpan hold(3.0, 8.0), keyed(0.0, 3.0);
    EXPECT_TRUE(a->TestIsCurveConstant(kMix, &hold));
    EXPECT_FALSE(a->TestIsCurveConstant(kMix, &keyed));
    EXPECT_TRUE(a->TestIsCurveConstant(kLevel, &keyed));
    curve->Release();
    twin->Release();
}

TEST_F(AliasedContainer, AChangeThatAffectsExecutionDropsTheStateAliasCache)
{
    struct Keeper : CEffect {
        void Fill() { m_StateAliases.AddAlias({0, 1, kNaN, kContentA}); }
    };
    auto* k = new Keeper;
    k->Fill();
    Set(k, kView, CKQVariant(2.0)); // display only: kept
    EXPECT_EQ(k->GetStateAliasCache().GetNumAliases(), 1u);
    Set(k, kLevel, CKQVariant(2.0));
    EXPECT_EQ(k->GetStateAliasCache().GetNumAliases(), 0u);
    k->Release();
}

} // namespace aliased_container_test
