// Meta-curves over a property of an OLE-style component, against real
// variables: the first key makes the property's animation from its present
// value, the component's change notifications rebind the curve, and the
// forwarder that carries them breaks the link when the curve goes.
#include "undo_test_support.h"

#include <corbel/animation_curves.h>
#include <corbel/kq_anim.h>
#include <corbel/media_node.h>
#include <corbel/meta_curve.h>

#include <platform/connection_points.h>
#include <platform/persist_stream.h>
#include <platform/typeinfo.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using platform::ComPtr;

namespace {

// {0E1E0C00-0000-4000-8000-000000000005}
constexpr GUID kOleClass = {0x0E1E0C00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 5}};

// One connection point for IPropertyNotifySink; it holds its sink as COM does.
class OlePoint final : public dovrik_test::StackUnknown<IConnectionPoint, IID_IConnectionPoint> {
public:
    // The comma expression first stores the interface identifier, then yields S_OK as the return
    // value.
    STDMETHODIMP GetConnectionInterface(IID* iid) override { return *iid = IID_IPropertyNotifySink, S_OK; }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        // There is a single slot, so a second sink is refused until Unadvise empties it.
        if (m_sink)
            return CONNECT_E_ADVISELIMIT;
        // QueryInterface adds a reference, and m_sink keeps it until Unadvise. This is what makes
        // the point hold its sink, and what would keep a cycle alive if the link were not broken.
        HRESULT hr = sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&m_sink));
        *cookie = 42;
        return hr;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        // The one cookie Advise hands out is 42. Another value, or a second Unadvise, finds no
        // connection.
        if (!m_sink || cookie != 42)
            return CONNECT_E_NOCONNECTION;
        m_sink->Release();
        m_sink = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    // Passes a change to the sink and returns the sink's own answer, so a test can tell S_OK from
    // the sink from S_FALSE when nobody is connected.
    HRESULT Fire(DISPID dispid) { return m_sink ? m_sink->OnChanged(dispid) : S_FALSE; }
    bool Connected() const { return m_sink != nullptr; }

private:
    IPropertyNotifySink* m_sink = nullptr;
};

// An OLE-style component with one value and one animation source per DISPID.
class OleComponent final : public IKqPropertyTree,
                           public IConnectionPointContainer,
                           public IPersist,
                           public dovrik_test::AnimStub {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown is given out through the property tree. Several bases derive from IUnknown, and
        // COM identity needs the same pointer for each such request.
        if (riid == IID_IUnknown || riid == IID_IKqPropertyTree)
            *ppv = static_cast<IKqPropertyTree*>(this);
        else if (riid == IID_IConnectionPointContainer && withPoints)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IPersist && withPersist)
            *ppv = static_cast<IPersist*>(this);
        else if (riid == IID_IKqAnim)
            *ppv = static_cast<IKqAnim*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The count is kept but never destroys anything, because the tests place the component on the
    // stack. It starts at 1 for that owner.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetUserName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetTreeData(tagKQPropTreeNode**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Gives out the point with a reference added, as COM asks of an out parameter. The point is a
    // member, so it lives exactly as long as the component.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (iid != IID_IPropertyNotifySink)
            return CONNECT_E_NOCONNECTION;
        *point = &this->point;
        this->point.AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override { return *clsid = kOleClass, S_OK; }
    // Answers with the stored number whatever the time, and even when a source is attached. An
    // identifier that was never set reads as 0.0, since the map adds it on access.
    STDMETHODIMP Eval(double, const DISPID* ids, double* values, ULONG count) override
    {
        for (ULONG i = 0; i < count; ++i)
            values[i] = this->values[ids[i]];
        return S_OK;
    }
    // No source is S_FALSE with a null pointer, and S_FALSE passes SUCCEEDED, so a caller has to
    // look at the pointer too. An entry holding null counts as no source.
    STDMETHODIMP GetSource(DISPID id, REFIID iid, void** out, BOOL) override
    {
        *out = nullptr;
        auto found = sources.find(id);
        if (found == sources.end() || !found->second)
            return S_FALSE;
        return found->second->QueryInterface(iid, out);
    }
    // Keeps the node by its IUnknown, from which GetSource later asks the interface wanted. A null
    // node stores an empty entry, which takes the source away.
    STDMETHODIMP SetSource(DISPID id, IKQMediaNode* node) override
    {
        ComPtr<IUnknown> held;
        if (node)
            node->QueryInterface(IID_IUnknown, held.put_void());
        sources[id] = held;
        // Counts the calls, so a test can see whether a later key reused the variable or attached
        // another.
        ++attached;
        return S_OK;
    }
    // The result is empty when the property has no source, as GetSource clears the pointer first.
    // Callers test the pointer and not a return code.
    ComPtr<IKQVarDoubleToDouble2> Variable(DISPID id)
    {
        ComPtr<IKQVarDoubleToDouble2> variable;
        GetSource(id, IID_IKQVarDoubleToDouble2, variable.put_void(), FALSE);
        return variable;
    }

    OlePoint point;
    std::map<DISPID, double> values;
    std::map<DISPID, ComPtr<IUnknown>> sources;
    int attached = 0;
    // Switching these flags off hides the interface from QueryInterface, to play a component that
    // lacks it.
    bool withPoints = true;
    bool withPersist = true;
    ULONG refs = 1;
};

using OleMetaSink = dovrik_test::MetaCurveListener;

class OleMetaCurves : public dovrik_test::UndoTest {
protected:
    // Keys of a variable, by time.
    static std::vector<double> KeyTimes(IKQVarDoubleToDouble2* variable)
    {
        std::vector<double> times;
        // The walk starts before any key the tests set. With keys at 1.0 and 4.0, t goes from -1e9
        // to 1.0 and 4.0, and then the call finds nothing further.
        double t = -1e9;
        // The check that next lies beyond t ends the loop even if the variable answered S_OK with
        // the same key again.
        for (double next = 0.0; variable->GetNextKey(t, &next, 1e-6) == S_OK && next > t; t = next)
            times.push_back(next);
        return times;
    }
};

TEST_F(OleMetaCurves, TheFirstKeyAnimatesThePropertyFromItsPresentValue)
{
    OleComponent component;
    component.values[5] = 7.0;
    CKQOleMetaCurve* curve = nullptr;
    // The component is required; the null that follows it is accepted in the next call as well.
    EXPECT_EQ(CKQOleMetaCurve::CreateInstance(5, nullptr, nullptr, &curve), E_POINTER);
    ASSERT_EQ(CKQOleMetaCurve::CreateInstance(5, &component, nullptr, &curve), S_OK);
    // Creating the curve is enough to connect it to the component; no key is needed for that.
    EXPECT_TRUE(component.point.Connected());

    // The buffer starts with letters, so the empty string expected below proves that the end was
    // written.
    wchar_t text[12] = {L'x', L'x'};
    GUID clsid = GUID_NULL;
    ULONG cookie = 0;
    // The decimal identifier is written only into room for it and its end.
    EXPECT_EQ(curve->GetIdentifier(nullptr, nullptr, text, 0), E_INVALIDARG);
    // Room for one character holds just the end, so "5" is dropped and the call still succeeds.
    // Room for two fits the digit and its end.
    ASSERT_EQ(curve->GetIdentifier(nullptr, nullptr, text, 1), S_OK);
    EXPECT_STREQ(text, L"");
    ASSERT_EQ(curve->GetIdentifier(&clsid, &cookie, text, 2), S_OK);
    EXPECT_STREQ(text, L"5");
    EXPECT_EQ(clsid, kOleClass);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(curve->HasTempValue(), S_FALSE);

    // The call passes a time but no value. The value comes from the component, which is why the
    // key at 1.0 must read 7.0 below.
    ASSERT_EQ(curve->SetKey(1.0, -1.0, FALSE, nullptr), S_OK);
    // One SetSource call: the curve made the variable and attached it itself, as the component had
    // no source before.
    EXPECT_EQ(component.attached, 1);
    auto variable = component.Variable(5);
    ASSERT_TRUE(variable);
    LONG keys = 0;
    ASSERT_EQ(variable->GetNumKeys(&keys), S_OK);
    EXPECT_EQ(keys, 1);
    double value = 0.0;
    ASSERT_EQ(variable->GetValueAt(1.0, &value), S_OK);
    EXPECT_DOUBLE_EQ(value, 7.0);
    // A second key uses the same variable.
    ASSERT_EQ(curve->SetKey(2.0, -1.0, FALSE, nullptr), S_OK);
    EXPECT_EQ(component.attached, 1);
    curve->Release();
    // The curve's going unadvises the forwarder: no cycle was left behind.
    EXPECT_FALSE(component.point.Connected());
}

TEST_F(OleMetaCurves, EditsWithUndoAreUndoneAndRedoneAsOneStepEach)
{
    InstallShell();
    auto manager = QueryUndoManager();
    ASSERT_TRUE(manager);
    StartRecording();
    OleComponent component;
    component.values[2] = 1.5;
    CKQOleMetaCurve* curve = nullptr;
    ASSERT_EQ(CKQOleMetaCurve::CreateInstance(2, &component, nullptr, &curve), S_OK);
    // The third argument asks for undo. Two keys and one move recorded this way give three steps
    // in the history.
    ASSERT_EQ(curve->SetKey(1.0, -1.0, TRUE, nullptr), S_OK);
    ASSERT_EQ(curve->SetKey(3.0, -1.0, TRUE, nullptr), S_OK);
    double times[] = {3.0};
    // Moves the key at 3.0 by 1.0, to 4.0; the key at 1.0 is not in the list and stays.
    ASSERT_EQ(curve->MoveKeys(times, 1, 1.0, -1.0, TRUE, nullptr), S_OK);
    // The same variable is read through all the undos and redos below, so the steps must change
    // its keys in place and not attach another variable.
    auto variable = component.Variable(2);
    ASSERT_TRUE(variable);
    EXPECT_EQ(KeyTimes(variable.get()), (std::vector<double>{1.0, 4.0}));

    // The first undo takes back the move and the second takes back the key at 3.0. Had the edits
    // been merged into one step, the key at 1.0 would be gone as well.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeyTimes(variable.get()), (std::vector<double>{1.0, 3.0}));
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeyTimes(variable.get()), (std::vector<double>{1.0}));
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(KeyTimes(variable.get()), (std::vector<double>{1.0, 4.0}));
    // An edit without undo leaves the history as it was.
    ASSERT_EQ(curve->RemoveAllKeys(FALSE, nullptr), S_OK);
    // The variable has no keys at this point, yet undoing the move brings back 1.0 and 3.0. The
    // step therefore restores the keys as they stood before it, and does not merely shift one key
    // back.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(KeyTimes(variable.get()), (std::vector<double>{1.0, 3.0}));
    // The history is emptied while the component, a local of this test, still exists.
    manager->Clear();
    curve->Release();
}

TEST_F(OleMetaCurves, ChangesOfTheComponentRebindTheCurve)
{
    OleComponent component;
    auto* variable = static_cast<IKQVarDoubleToDouble2*>(nullptr);
    ASSERT_EQ(
        KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, reinterpret_cast<void**>(&variable)),
        S_OK);
    ASSERT_EQ(variable->CreateStdCurve(0.0, 3, L"Bezier"), S_OK);
    ASSERT_EQ(variable->SetKey(1.0, 2.0, -1.0, nullptr), S_OK);
    // The source is put straight into the map, behind the curve's back: no SetSource call and no
    // notification tell of it.
    component.sources[3] = ComPtr<IUnknown>(variable);

    CKQOleMetaCurve* curve = nullptr;
    ASSERT_EQ(CKQOleMetaCurve::CreateInstance(3, &component, nullptr, &curve), S_OK);
    OleMetaSink sink;
    curve->Advise(&sink);
    // A start value other than 0 shows that the count was really written.
    ULONG n = 9;
    ASSERT_EQ(curve->GetNumKeys(&n), S_OK);
    // The variable already has a key at 1.0, but the curve has not looked for it: it binds to an
    // existing source when a change is reported, not when it is created.
    EXPECT_EQ(n, 0u);
    // Another property's change is not this curve's business.
    EXPECT_EQ(component.point.Fire(4), S_OK);
    EXPECT_EQ(sink.calls, 0);
    // An unknown DISPID stands for every property: the curve finds its source.
    EXPECT_EQ(component.point.Fire(DISPID_UNKNOWN), S_OK);
    // One notification gives one call to the listener, and the curve now counts the key of the
    // variable.
    EXPECT_EQ(sink.calls, 1);
    ASSERT_EQ(curve->GetNumKeys(&n), S_OK);
    EXPECT_EQ(n, 1u);
    // The component drops the animation: the next change leaves the curve without keys.
    component.sources[3] = nullptr;
    // The curve asks the component again on each change of its property, so an emptied entry
    // unbinds it just as a filled one bound it.
    EXPECT_EQ(component.point.Fire(3), S_OK);
    EXPECT_EQ(sink.calls, 2);
    ASSERT_EQ(curve->GetNumKeys(&n), S_OK);
    EXPECT_EQ(n, 0u);
    // The listener is a local of this test, so it is taken off before the curve is released.
    curve->Unadvise(&sink);
    curve->Release();
    variable->Release();
}

TEST_F(OleMetaCurves, TheForwarderAndTheIdentifierRefuseWhatTheyCannotDo)
{
    CMetaConnectionPoint* forwarder = nullptr;
    EXPECT_EQ(CMetaConnectionPoint::CreateInstance(nullptr), E_POINTER);
    ASSERT_EQ(CMetaConnectionPoint::CreateInstance(&forwarder), S_OK);
    // With nothing connected, both calls answer S_FALSE, a success code, so letting go twice does
    // no harm.
    EXPECT_EQ(forwarder->Unadvise(), S_FALSE);
    EXPECT_EQ(forwarder->OnChanged(1), S_FALSE);
    ComPtr<IPropertyNotifySink> face;
    ASSERT_EQ(forwarder->QueryInterface(IID_IPropertyNotifySink, face.put_void()), S_OK);
    EXPECT_EQ(face->OnRequestEdit(1), S_FALSE);

    // A component without connection points sends nothing, and one without
    // IPersist cannot name its class.
    OleComponent silent;
    silent.withPoints = false;
    silent.withPersist = false;
    EXPECT_EQ(forwarder->Advise(&silent, nullptr), E_POINTER);
    CKQOleMetaCurve* curve = nullptr;
    // The curve can be created although the component has no connection points; it simply hears of
    // no changes.
    ASSERT_EQ(CKQOleMetaCurve::CreateInstance(8, &silent, nullptr, &curve), S_OK);
    // The same missing interface is an error when the forwarder is asked directly. The failed
    // Advise leaves no link behind, hence S_FALSE from Unadvise next.
    EXPECT_EQ(forwarder->Advise(&silent, curve), E_NOINTERFACE);
    EXPECT_EQ(forwarder->Unadvise(), S_FALSE);
    GUID clsid = GUID_NULL;
    wchar_t text[12] = {};
    // The class was asked for and the component cannot name it. With a null class pointer the same
    // curve delivers its identifier.
    EXPECT_EQ(curve->GetIdentifier(&clsid, nullptr, text, 12), E_FAIL);
    EXPECT_EQ(curve->GetIdentifier(nullptr, nullptr, text, 12), S_OK);
    EXPECT_STREQ(text, L"8");
    EXPECT_EQ(curve->OnRequestEdit(8), E_NOTIMPL);

    // A second component is needed because the curve belongs to the silent one. The point of this
    // component is free for the forwarder, as it takes a single sink.
    OleComponent component;
    ASSERT_EQ(forwarder->Advise(&component, curve), S_OK);
    // E_NOTIMPL is the curve's own answer, seen above, where the unconnected forwarder gave
    // S_FALSE. This shows that the call went through to the curve.
    EXPECT_EQ(face->OnRequestEdit(8), E_NOTIMPL);
    EXPECT_EQ(forwarder->Unadvise(), S_OK);
    // After Unadvise the forwarder answers for nobody.
    EXPECT_EQ(forwarder->OnChanged(8), S_FALSE);
    EXPECT_FALSE(component.point.Connected());
    curve->Release();
    face.reset();
    forwarder->Release();
}

} // namespace
