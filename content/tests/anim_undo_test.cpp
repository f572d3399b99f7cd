// Undoable animation edits against a fake animated component whose
// parameters are real animatable variables: set key, auto-set-key in each
// mode, remove key, remove animation (both forms), replace animation, and the
// curve swaps that hierarchies and F-curves report.
#include "undo_test_support.h"

#include <dovrik/anim_undo.h>

#include <corbel/animation_curves.h>
#include <corbel/fcurve.h>
#include <corbel/media_node.h>

#include <rask/fcurve.h>

#include <map>
#include <memory>
#include <vector>

using platform::ComPtr;

namespace {

using Keys = std::vector<std::pair<double, double>>;

// Creates a curve without keys, which answers the constant at any time. A test can therefore tell
// a restored empty curve by its value, such as 5.0 for kY.
ComPtr<IKQVarDoubleToDouble2> NewVariable(double constant)
{
    ComPtr<IKQVarDoubleToDouble2> variable;
    EXPECT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, variable.put_void()), S_OK);
    EXPECT_EQ(variable->CreateStdCurve(constant, FSK_Linear, L"Param"), S_OK);
    return variable;
}

// The keys of a variable as (time, value) pairs.
Keys KeysOf(IKQVarDoubleToDouble2* variable)
{
    Keys keys;
    LONG count = 0;
    // Anything other than S_OK counts as having no keys, so a variable that reports a different
    // success code for an empty curve also gives an empty list.
    if (variable->GetNumKeys(&count) != S_OK)
        return keys;
    for (LONG i = 0; i < count; ++i) {
        double time = 0.0;
        double value = 0.0;
        variable->GetKeyTime(i, &time);
        // The value is sampled from the curve at the key's time, not read from the key itself. The
        // tests compare these doubles exactly.
        variable->GetValueAt(time, &value);
        keys.emplace_back(time, value);
    }
    return keys;
}

// A component with one animatable variable per DISPID as its source.
class AnimatedComponent final : public IDispatch, public dovrik_test::AnimStub {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // There are two IUnknown bases here, and identity goes through IDispatch. C() hands out
        // the same pointer.
        if (riid == IID_IUnknown || riid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (riid == IID_IKqAnim)
            *ppv = static_cast<IKqAnim*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Does not delete at zero, because the component is a member of the fixture. The count is
    // public so that a test can see whether an edit still holds the component.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // A property put stores the plain value of the property.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // Accepts only a property put with an argument, and reads that argument as a double
        // without looking at its type tag, so callers must pass a VT_R8.
        if (flags != DISPATCH_PROPERTYPUT || !params->cArgs)
            return E_NOTIMPL;
        plain[id] = params->rgvarg[0].dblVal;
        return S_OK;
    }

    STDMETHODIMP SetKey(double time, const DISPID* ids, const double* values, ULONG count, KQANIMMODE mode) override
    {
        // The mode is noted before any key is set and has no effect on the curves. It lets a test
        // check which mode the undo object passed on.
        modes.push_back(mode);
        for (ULONG i = 0; i < count; ++i)
            if (HRESULT hr = Variable(ids[i])->SetKey(time, values[i], 0.0, nullptr); FAILED(hr))
                return hr;
        return S_OK;
    }
    STDMETHODIMP RemoveKey(double time, const DISPID* ids, ULONG count, KQANIMMODE) override
    {
        for (ULONG i = 0; i < count; ++i)
            Variable(ids[i])->RemoveKey(time, 0.0, nullptr);
        return S_OK;
    }
    STDMETHODIMP Eval(double time, const DISPID* ids, double* values, ULONG count) override
    {
        for (ULONG i = 0; i < count; ++i)
            Variable(ids[i])->GetValueAt(time, &values[i]);
        return S_OK;
    }
    STDMETHODIMP GetFCurve(const DISPID* ids, IUnknown** curves, ULONG count, BOOL) override
    {
        // Each curve comes back with a reference the caller owns. A failure at one id leaves the
        // earlier entries filled, and an id without a source must not be passed.
        for (ULONG i = 0; i < count; ++i)
            if (FAILED(sources[ids[i]]->QueryInterface(IID_IFCurve, reinterpret_cast<void**>(&curves[i]))))
                return E_FAIL;
        return S_OK;
    }
    STDMETHODIMP GetSource(DISPID id, REFIID iid, void** out, BOOL) override
    {
        *out = nullptr;
        // Looks up with find, because operator[] would add an empty entry for an unknown id. A
        // missing entry and an emptied one both answer S_FALSE with a null pointer.
        auto found = sources.find(id);
        if (found == sources.end() || !found->second)
            return S_FALSE;
        return found->second->QueryInterface(iid, out);
    }
    STDMETHODIMP SetSource(DISPID id, IKQMediaNode* node) override
    {
        ComPtr<IUnknown> held;
        if (node)
            node->QueryInterface(IID_IUnknown, held.put_void());
        // A null node leaves an entry with an empty pointer instead of erasing it, so GetSource
        // treats the property as not animated.
        sources[id] = held;
        return S_OK;
    }

    // The returned pointer carries no reference and is good only while the entry in sources holds
    // that variable. Fetch it again after an undo or redo, which may have put another source
    // there. The id must have a source.
    IKQVarDoubleToDouble2* Variable(LONG id)
    {
        ComPtr<IKQVarDoubleToDouble2> variable;
        sources[id]->QueryInterface(IID_IKQVarDoubleToDouble2, variable.put_void());
        return variable.get(); // the source keeps it
    }
    void Add(LONG id, ComPtr<IKQVarDoubleToDouble2> variable)
    {
        variable->QueryInterface(IID_IUnknown, sources[id].put_void());
    }

    std::map<LONG, ComPtr<IUnknown>> sources;
    // Values written by property puts, kept apart from the curves so a test can see what a
    // property was left with once its animation is gone.
    std::map<LONG, double> plain;
    // One entry for each SetKey call, in call order.
    std::vector<LONG> modes;
    std::atomic<ULONG> refs{1};
};

class AnimUndo : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        m_manager = QueryUndoManager();
        ASSERT_TRUE(m_manager);
        StartRecording();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KqAnimUndo, IID_IKqAnimUndo2, m_undo.put_void()), S_OK);
        // Every test starts with two curves without keys: kX constantly 0.0 and kY constantly 5.0.
        // The id 99 used further down has no source at all.
        m_component.Add(kX, NewVariable(0.0));
        m_component.Add(kY, NewVariable(5.0));
    }
    void TearDown() override
    {
        // The component is a fixture member and is still alive here, so tests that use only it
        // need not clear the manager themselves.
        m_manager->Clear();
        m_undo.reset();
        m_manager.reset();
        UndoTest::TearDown();
    }
    IUnknown* C() { return static_cast<IDispatch*>(&m_component); }

    static constexpr LONG kX = 7;
    static constexpr LONG kY = 8;
    ComPtr<IKqUndoManager> m_manager;
    ComPtr<IKqAnimUndo2> m_undo;
    AnimatedComponent m_component;
};

// Two edits of two parameters each make two undo steps: (1.0, 2.0) at time 1 and (3.0, 4.0) at
// time 2. Undoing once takes away only the keys at time 2, for both parameters together.
TEST_F(AnimUndo, SetKeyUndoesToTheCurvesBeforeAndRedoesTheKey)
{
    LONG ids[] = {kX, kY};
    double first[] = {1.0, 2.0};
    ASSERT_EQ(m_undo->SetKey(C(), 1.0, ids, first, 2, 0), S_OK);
    double second[] = {3.0, 4.0};
    ASSERT_EQ(m_undo->SetKey(C(), 2.0, ids, second, 2, 1), S_OK);
    // The last argument of each call reaches the component unchanged.
    EXPECT_EQ(m_component.modes, (std::vector<LONG>{0, 1}));
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 1.0}, {2.0, 3.0}}));

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 1.0}}));
    EXPECT_EQ(KeysOf(m_component.Variable(kY)), (Keys{{1.0, 2.0}}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), Keys{});
    // With no keys left the curve falls back to its constant, so 5.0 at time 3.0 shows that the
    // undo restored the whole curve and not just the key count.
    double value = 0.0;
    m_component.Variable(kY)->GetValueAt(3.0, &value);
    EXPECT_EQ(value, 5.0);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kY)), (Keys{{1.0, 2.0}, {2.0, 4.0}}));
}

TEST_F(AnimUndo, AParameterWithoutACurveIsLeftOutAndTheOthersAreKeyed)
{
    LONG ids[] = {kX, 99};
    double values[] = {1.0, 2.0};
    ASSERT_EQ(m_undo->SetKey(C(), 1.0, ids, values, 2, 0), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 1.0}}));
    // The component's SetKey would have added an entry for 99 through operator[]. A count of zero
    // shows that the id was filtered out before the component was asked to key it.
    EXPECT_EQ(m_component.sources.count(99), 0u);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), Keys{});
    // Nothing to key: recorded, and its undo and redo change nothing.
    LONG none[] = {99};
    EXPECT_EQ(m_undo->SetKey(C(), 1.0, none, values, 1, 0), S_OK);
    // Any success code will do here; what matters is that the step exists and leaves kX alone.
    EXPECT_TRUE(SUCCEEDED(Execute(KQCMD_Undo)));
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), Keys{});
}

TEST_F(AnimUndo, AutoSetKeyMovedFromOneToTwoRedoesTheWholeAfterStateInEveryMode)
{
    LONG ids[] = {kX};
    double one[] = {10.0};
    double two[] = {20.0};
    // Mode 0 keys at once and records nothing; any other mode does nothing.
    EXPECT_EQ(m_undo->AutoSetKey(C(), 0.5, ids, one, 1, 1, 0), S_OK);
    // The call that passes 1 before the mode reaches the component as 3. The calls that pass 0
    // there arrive as 2, as the last check of this test shows.
    EXPECT_EQ(m_component.modes, std::vector<LONG>{3});
    EXPECT_EQ(m_undo->AutoSetKey(C(), 0.5, ids, one, 1, 0, 7), S_OK);
    EXPECT_EQ(Execute(KQCMD_Undo), E_UNEXPECTED); // nothing recorded
    // The key at 0.5 was set without an undo record, so it is removed by hand. Left in place, it
    // would show up in every key list below.
    m_component.Variable(kX)->RemoveAllKeys(nullptr);

    // Ending with no open edit changes nothing.
    EXPECT_EQ(m_undo->AutoSetKey(C(), 2.0, ids, two, 1, 0, 3), S_OK);
    // Begin sets the key (1.0, 10.0) at once, and end adds (2.0, 20.0) without removing the first.
    // Together they form one step: a single undo clears both keys and a single redo restores both.
    ASSERT_EQ(m_undo->AutoSetKey(C(), 1.0, ids, one, 1, 0, 2), S_OK);
    ASSERT_EQ(m_undo->AutoSetKey(C(), 2.0, ids, two, 1, 0, 3), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 10.0}, {2.0, 20.0}}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), Keys{});
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 10.0}, {2.0, 20.0}}));

    // Mode 1 records at once.
    double three[] = {30.0};
    ASSERT_EQ(m_undo->AutoSetKey(C(), 3.0, ids, three, 1, 0, 1), S_OK);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 10.0}, {2.0, 20.0}}));
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    // The third key, (3.0, 30.0), joins the two that the earlier redo brought back.
    EXPECT_EQ(KeysOf(m_component.Variable(kX)).size(), 3u);
    EXPECT_EQ(m_component.modes.back(), 2);
}

TEST_F(AnimUndo, AnAutoSetKeyEndedWithTooFewValuesRecordsNothing)
{
    LONG ids[] = {kX, kY};
    double begin[] = {1.0, 2.0};
    ASSERT_EQ(m_undo->AutoSetKey(C(), 1.0, ids, begin, 2, 0, 2), S_OK);
    // Taken while the edit is open, so it includes the references the edit holds. A lower count
    // after the failed end shows they were released.
    const ULONG held = m_component.refs;
    double end[] = {3.0};
    // The edit began with two parameters but is ended with one value, so the end is refused as a
    // whole and no key is set at time 2.0.
    EXPECT_EQ(m_undo->AutoSetKey(C(), 2.0, ids, end, 1, 0, 3), E_FAIL);
    EXPECT_LT(m_component.refs, held);                               // the open edit let the component go
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 1.0}})); // what was applied stays
    // Nothing was recorded, so the key from the begin call cannot be undone.
    EXPECT_EQ(Execute(KQCMD_Undo), E_UNEXPECTED);
    // The pending edit was forgotten: ending again finds nothing.
    EXPECT_EQ(m_undo->AutoSetKey(C(), 2.0, ids, end, 1, 0, 3), S_OK);
}

TEST_F(AnimUndo, ASecondBeginRecordsTheFirstEdit)
{
    LONG ids[] = {kX};
    double one[] = {1.0};
    double two[] = {2.0};
    ASSERT_EQ(m_undo->AutoSetKey(C(), 1.0, ids, one, 1, 0, 2), S_OK);
    // A begin while another edit is open closes that edit as a step of its own, holding the key at
    // 1.0. The end that follows belongs to the second edit and sets the same key at 2.0 again.
    ASSERT_EQ(m_undo->AutoSetKey(C(), 2.0, ids, two, 1, 0, 2), S_OK);
    ASSERT_EQ(m_undo->AutoSetKey(C(), 2.0, ids, two, 1, 0, 3), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 1.0}, {2.0, 2.0}}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{1.0, 1.0}}));
    // This undo would find nothing if the second begin had dropped the first edit.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), Keys{});
}

TEST_F(AnimUndo, RemovingAnimationKeepsTheValueAtTheTime)
{
    LONG ids[] = {kX};
    // A straight line from 0 to 10 makes value and time equal, so each expected number below is
    // simply the time passed to the call.
    m_component.Variable(kX)->SetKey(0.0, 0.0, 0.0, nullptr);
    m_component.Variable(kX)->SetKey(10.0, 10.0, 0.0, nullptr);
    // Kept only to compare addresses. The component lets go of the source on removal, so the undo
    // step has to keep this very object alive for the same pointer to return.
    IUnknown* source = m_component.sources[kX].get();

    ASSERT_EQ(m_undo->RemoveAnimation(C(), 4.0, ids, 1), S_OK);
    EXPECT_FALSE(m_component.sources[kX]);
    // The linear curve is 4.0 at time 4.0. That value reaches the property through a put, so the
    // property does not jump when its source goes.
    EXPECT_EQ(m_component.plain[kX], 4.0);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(m_component.sources[kX].get(), source);

    // The classic form empties the curve in place, at the value it had then.
    ASSERT_EQ(m_undo->RemoveAnimationClassic(C(), 6.0, ids, 1), S_OK);
    EXPECT_EQ(m_component.sources[kX].get(), source);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), Keys{});
    // The old curve had 0.0 at time 0.0. Reading 6.0 there shows that the emptied curve took the
    // value from time 6.0 as its constant.
    double value = 0.0;
    m_component.Variable(kX)->GetValueAt(0.0, &value);
    EXPECT_EQ(value, 6.0);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{0.0, 0.0}, {10.0, 10.0}}));

    // A removed key comes back on undo.
    ASSERT_EQ(m_undo->RemoveKey(C(), 10.0, ids, 1, 0), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{0.0, 0.0}}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(m_component.Variable(kX)), (Keys{{0.0, 0.0}, {10.0, 10.0}}));
}

TEST_F(AnimUndo, ReplacingAnimationSwapsTheSources)
{
    LONG ids[] = {kX};
    IUnknown* before = m_component.sources[kX].get();
    auto replacement = NewVariable(9.0);
    ASSERT_EQ(m_undo->ReplaceAnimation(C(), 0.0, ids, replacement.get()), S_OK);
    // The component must hold the replacement itself, not a copy of it. The undo and redo below
    // likewise exchange the two original objects.
    EXPECT_EQ(m_component.Variable(kX), replacement.get());
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(m_component.sources[kX].get(), before);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(m_component.Variable(kX), replacement.get());
}

TEST_F(AnimUndo, ReportedCurveChangesSwapOnUndoAndRedo)
{
    ComPtr<IKQGenericAnimUndo> generic;
    ASSERT_EQ(m_undo->QueryInterface(IID_IKQGenericAnimUndo, generic.put_void()), S_OK);
    auto variable = NewVariable(0.0);
    variable->SetKey(1.0, 1.0, 0.0, nullptr);
    ComPtr<IFCurve> curve;
    ASSERT_EQ(variable->QueryInterface(IID_IFCurve, curve.put_void()), S_OK);
    RaskBaseFCurve* live = nullptr;
    ASSERT_EQ(curve->GetCurve(&live), S_OK);
    // The clone has to be taken before the next SetKey, because that call changes the curve. It
    // holds only the key at 1.0, which is the state the undo should return to.
    std::unique_ptr<RaskBaseFCurve> before(live->Clone());
    variable->SetKey(2.0, 2.0, 0.0, nullptr); // the caller's own change
    // Registering comes after the change: the old state is passed in as the clone, and the new one
    // is already in the live curve.
    ASSERT_EQ(generic->RegisterCurveUndo(curve.get(), before.get()), S_OK);
    before.reset(); // the event keeps its own copy

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(variable.get()), (Keys{{1.0, 1.0}}));
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(KeysOf(variable.get()), (Keys{{1.0, 1.0}, {2.0, 2.0}}));
    // Undoing again after a redo shows that both states survive the exchange, so the step can go
    // back and forth.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeysOf(variable.get()), (Keys{{1.0, 1.0}}));
}

TEST_F(AnimUndo, AComponentCurveMadeByTheChangeGoesOnUndoAndComesBackOnRedo)
{
    ComPtr<IKQGenericAnimUndo> generic;
    ASSERT_EQ(m_undo->QueryInterface(IID_IKQGenericAnimUndo, generic.put_void()), S_OK);
    dovrik_test::SourceHierarchy hierarchy;
    auto variable = NewVariable(0.0);
    variable->SetKey(1.0, 4.0, 0.0, nullptr);
    variable->QueryInterface(IID_IUnknown, hierarchy.source.put_void());
    const tagKQComponent component{};
    // The null curve says that the component had none before the change. Undo therefore takes the
    // source away altogether instead of restoring older keys.
    ASSERT_EQ(generic->RegisterComponentCurveUndo(&hierarchy, component, nullptr), S_OK);

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_FALSE(hierarchy.source);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    ASSERT_TRUE(hierarchy.source);
    ComPtr<IKQVarDoubleToDouble2> recreated;
    ASSERT_EQ(hierarchy.source->QueryInterface(IID_IKQVarDoubleToDouble2, recreated.put_void()), S_OK);
    // The redo builds a new variable and fills it with the kept keys. The original is still held
    // by the local pointer, so its address cannot have been reused and the comparison is reliable.
    EXPECT_NE(recreated.get(), variable.get());
    EXPECT_EQ(KeysOf(recreated.get()), (Keys{{1.0, 4.0}}));
    // The hierarchy is a local, unlike the fixture's component, so the events are dropped before
    // it goes out of scope.
    m_manager->Clear();
    hierarchy.source.reset();
}

} // namespace
