// The animation manager against doubles of a variable, a component hierarchy
// and an animatable object: one shared curve per value, keyless values written
// into the value, keyed variables bound as the value's source, changes of the
// value written back into a keyless variable, and the end of every curve.
#include "content_test_support.h"

#include <dovrik/animation_manager.h>

#include <corbel/animation_curves.h>
#include <corbel/component_hierarchy.h>
#include <corbel/fcurve.h>
#include <corbel/media_node.h>
#include <corbel/property_container.h>

#include <algorithm>
#include <vector>

using platform::ComPtr;

namespace {

// Stamps out an interface method the tests do not need. The parameters are given as bare types, so
// no body can use them, and the variadic list may be empty, as for Validate. A call that does
// reach one gets a failure code and no output is written.
#define ANIM_TEST_NOTIMPL(name, ...)                                                                                   \
    STDMETHODIMP name(__VA_ARGS__) override                                                                            \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// A media node that stands for a source; it answers the faces of `owner`
// besides its own.
class FakeNode final : public IKQMediaNode {
public:
    // The owner is stored without taking a reference. FakeVariable passes itself here while it is
    // still being constructed, so nothing may be called on the pointer yet.
    explicit FakeNode(IUnknown* owner = nullptr) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // With an owner, IUnknown is not answered here but by the owner, so the node and its
        // variable compare as one COM identity. Without an owner the node is its own identity.
        if (riid == IID_IKQMediaNode || (!m_owner && riid == IID_IUnknown)) {
            *ppv = static_cast<IKQMediaNode*>(this);
            AddRef();
            return S_OK;
        }
        // The owner takes the reference on whatever face it returns. This cannot loop:
        // FakeVariable answers IKQMediaNode with the node's address directly, and that interface
        // never gets this far.
        return m_owner ? m_owner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Release only counts and never deletes, because the doubles are locals or members. A count
    // that starts at 1 and is back at 1 shows that every reference taken was given back.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    ULONG Refs() const { return m_refs; }
    ANIM_TEST_NOTIMPL(GetInfo, tagKQMEDIANODEINFO*)
    ANIM_TEST_NOTIMPL(FindMediaPort, const wchar_t*, REFIID, void**)
    ANIM_TEST_NOTIMPL(EnumMediaPorts, ULONG, REFIID, IEnumUnknown**)
    ANIM_TEST_NOTIMPL(CreateMediaPort, const wchar_t*, ULONG, ULONG, void**)
    ANIM_TEST_NOTIMPL(DeleteMediaPort, const wchar_t*)
    ANIM_TEST_NOTIMPL(OnConnectMediaPort, IUnknown*)
    ANIM_TEST_NOTIMPL(OnDisconnectMediaPort, IUnknown*)
    ANIM_TEST_NOTIMPL(Validate)
    ANIM_TEST_NOTIMPL(SetDefaults)

private:
    IUnknown* m_owner;
    std::atomic<ULONG> m_refs{1};
};

// A variable with a count of keys and a constant value; its curve face and
// its media-node face are separate objects, as the real variable's are.
class FakeVariable final : public IKQVarDoubleToDouble2 {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // The curve and node faces below are other objects, so their pointers are not casts of
        // this one; only these three interfaces belong to the variable itself.
        if (riid == IID_IUnknown || riid == IID_IKQVarDoubleToDouble || riid == IID_IKQVarDoubleToDouble2)
            *ppv = static_cast<IKQVarDoubleToDouble2*>(this);
        else if (riid == IID_IFCurve && hasCurveFace)
            *ppv = &curveFace;
        else if (riid == IID_IKQMediaNode)
            *ppv = static_cast<IKQMediaNode*>(&node);
        else
            return E_NOINTERFACE;
        // The reference is counted through the returned pointer, so asking for the node or the
        // curve raises that object's count and not this one's. Refs() therefore covers only the
        // variable's own interfaces.
        static_cast<IUnknown*>(*ppv)->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    ULONG Refs() const { return m_refs; }

    STDMETHODIMP AdviseVarSink(REFGUID key, IKQVarNotifySink* sink) override
    {
        // Only the same key with the same sink counts as a duplicate. One sink may be advised
        // again under another key, and each such pair then gets its own notification.
        for (const auto& [k, s] : sinks)
            if (k == key && s == sink)
                return S_FALSE;
        sinks.emplace_back(key, sink);
        return S_OK;
    }
    STDMETHODIMP UnadviseVarSink(IKQVarNotifySink* sink) override
    {
        // Takes back the first entry with this sink, whatever its key, and one entry per call. The
        // return straight after the erase matters, since the iterator is no longer valid.
        for (auto it = sinks.begin(); it != sinks.end(); ++it) {
            if (it->second == sink) {
                sinks.erase(it);
                return S_OK;
            }
        }
        return S_FALSE;
    }
    STDMETHODIMP SetValueRange(double minimum, double maximum) override
    {
        // The range is only recorded; this double does not clamp. Clamping is exercised with the
        // real variable in the property curve test.
        range = {minimum, maximum};
        return S_OK;
    }
    STDMETHODIMP SetConstantValue(double time, double v, IUnknown* originator) override
    {
        // Recorded before the check below, so a test also sees writes that change nothing. Writing
        // 9.0 twice gives two entries, the second answered with S_FALSE.
        constantWrites.push_back({time, v, originator});
        // A keyed variable has no constant to set, and an equal value is no change; both leave the
        // value alone and are not errors.
        if (keys > 0 || v == value)
            return S_FALSE;
        value = v;
        return S_OK;
    }
    STDMETHODIMP GetValueAt(double, double* out) override
    {
        *out = value;
        // The time is ignored: the double has one value for all times, even when `keys` is above
        // zero.
        return S_OK;
    }
    STDMETHODIMP GetNumKeys(LONG* count) override
    {
        *count = keys;
        return S_OK;
    }
    STDMETHODIMP CreateCurve(double v, LONG, LONG, const wchar_t*) override
    {
        // Only the starting value is taken over; the curve types and the name have no effect here.
        value = v;
        return S_OK;
    }
    ANIM_TEST_NOTIMPL(GetCurveType, unsigned*)
    ANIM_TEST_NOTIMPL(Clone, REFIID, void**)
    ANIM_TEST_NOTIMPL(CreateStdCurve, double, int, const wchar_t*)
    ANIM_TEST_NOTIMPL(SetKey, double, double, double, IUnknown*)
    ANIM_TEST_NOTIMPL(GetConstantValue, double*)
    ANIM_TEST_NOTIMPL(IsKeyAt, double, double)
    ANIM_TEST_NOTIMPL(IsAnimated, BOOL*)
    ANIM_TEST_NOTIMPL(RemoveKey, double, double, IUnknown*)
    ANIM_TEST_NOTIMPL(RemoveAllKeys, IUnknown*)
    ANIM_TEST_NOTIMPL(GetFirstKey, double*)
    ANIM_TEST_NOTIMPL(GetLastKey, double*)
    ANIM_TEST_NOTIMPL(GetPreviousKey, double, double*, double)
    ANIM_TEST_NOTIMPL(GetNextKey, double, double*, double)
    ANIM_TEST_NOTIMPL(ScaleTime, double, IUnknown*)
    ANIM_TEST_NOTIMPL(ShiftTime, double, IUnknown*)

    // Tells every advised sink, as the variable does after an edit.
    void Announce()
    {
        // Walks a copy of the list, because a sink may advise or unadvise from inside VarChanged
        // and that would invalidate iterators into `sinks`. Each sink gets back the key it was
        // advised under, which is how it can tell its entries apart.
        for (const auto& [key, sink] : std::vector(sinks))
            sink->VarChanged(key, static_cast<IKQVarDoubleToDouble2*>(this));
    }

    struct ConstantWrite {
        double time;
        double value;
        IUnknown* originator;
    };
    double value = 0.0;
    // Set directly by a test. Above zero the variable counts as keyed, which makes
    // SetConstantValue refuse and GetNumKeys report it.
    LONG keys = 0;
    // When false, the query for IID_IFCurve fails with E_NOINTERFACE while the variable's other
    // interfaces still work, which makes an attach fail part of the way through.
    bool hasCurveFace = true;
    std::pair<double, double> range{0.0, 0.0};
    // The sinks are held without references, so the list must be empty, or never announced to,
    // once their owner is gone.
    std::vector<std::pair<GUID, IKQVarNotifySink*>> sinks;
    std::vector<ConstantWrite> constantWrites;
    dovrik_test::StackUnknown<IUnknown, IID_IFCurve> curveFace;
    // Part of the variable but counted on its own; being built with `this`, it hands any interface
    // it does not know to the variable.
    FakeNode node{this};

private:
    std::atomic<ULONG> m_refs{1};
};

// A hierarchy with one source and one value per component.
class FakeHierarchy final : public dovrik_test::StackUnknown<IKQComponentHierarchy, IID_IKQComponentHierarchy> {
public:
    ANIM_TEST_NOTIMPL(GetRootComponent, tagKQComponent*)
    ANIM_TEST_NOTIMPL(GetFirstChildComponent, const tagKQComponent&, tagKQComponent*)
    ANIM_TEST_NOTIMPL(GetNextSiblingComponent, const tagKQComponent&, tagKQComponent*)
    ANIM_TEST_NOTIMPL(GetParentComponent, const tagKQComponent&, tagKQComponent*)
    ANIM_TEST_NOTIMPL(IsDescendantOfComponent, tagKQComponent*, const tagKQComponent&, BOOL*, UINT)
    ANIM_TEST_NOTIMPL(HasNestedHierarchy, const tagKQComponent&, BOOL*)
    ANIM_TEST_NOTIMPL(GetNestedHierarchy, const tagKQComponent&, REFIID, void**)
    ANIM_TEST_NOTIMPL(GetNestingOwnerCount, ULONG*)
    ANIM_TEST_NOTIMPL(GetNestingOwner, ULONG, REFIID, void**, tagKQComponent*)
    ANIM_TEST_NOTIMPL(GetComponentNamePath, const tagKQComponent&, const tagKQComponent&, BOOL, int, int, wchar_t**)
    ANIM_TEST_NOTIMPL(ParseComponentNamePath, const wchar_t*, const tagKQComponent&, int, tagKQComponent*, wchar_t**)
    ANIM_TEST_NOTIMPL(GetHierarchyCLSID, GUID*)
    ANIM_TEST_NOTIMPL(IsComponentConnectedToSource, const tagKQComponent&, REFIID, BOOL*)
    ANIM_TEST_NOTIMPL(GetComponentAttribute, const tagKQComponent&, REFGUID, KQVARIANT*)
    ANIM_TEST_NOTIMPL(SetComponentAttribute, const tagKQComponent&, REFGUID, const KQVARIANT*, IUnknown*)
    ANIM_TEST_NOTIMPL(ResetComponentAttribute, const tagKQComponent&, REFGUID, IUnknown*)
    ANIM_TEST_NOTIMPL(GetComponentTypeID, const tagKQComponent&, GUID*)
    ANIM_TEST_NOTIMPL(GetComponentCapabilities, const tagKQComponent&, USHORT*)
    ANIM_TEST_NOTIMPL(SetComponentCapabilities, const tagKQComponent&, USHORT, IUnknown*)
    ANIM_TEST_NOTIMPL(BeginComponentChanges)
    ANIM_TEST_NOTIMPL(EndComponentChanges)

    STDMETHODIMP GetComponentSource(const tagKQComponent&, REFIID iid, void** out) override
    {
        *out = nullptr;
        // No source is reported as S_FALSE with a null pointer, which SUCCEEDED accepts. A caller
        // has to look at the pointer or at the exact code.
        return source ? source->QueryInterface(iid, out) : S_FALSE;
    }
    STDMETHODIMP SetComponentSource(const tagKQComponent&, IKQMediaNode* node) override
    {
        ++sourceWrites;
        // The new node is referenced before the old one is released, so setting the same node
        // again cannot drop its count in between. A null node just clears the source.
        if (node)
            node->AddRef();
        if (source)
            source->Release();
        source = node;
        return S_OK;
    }
    STDMETHODIMP RemoveComponentSource(const tagKQComponent&, IKQMediaNode** removed) override
    {
        // When the caller asks for the removed node, the hierarchy's reference moves to it, hence
        // neither AddRef nor Release. Otherwise the reference is released here.
        if (removed)
            *removed = source;
        else if (source)
            source->Release();
        source = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetComponentValue(const tagKQComponent&, double*, KQVARIANT* out) override
    {
        return KQVariantCopy(out, CKQVariant(value, VT_R8));
    }
    STDMETHODIMP SetComponentValue(const tagKQComponent&, double* time, const KQVARIANT* v, IUnknown* sink) override
    {
        // A null time is stored as -1.0, so a test can tell a write at time 0 from a write without
        // a time.
        valueWrites.push_back({time ? *time : -1.0, v->dblVal, sink});
        value = v->dblVal;
        return S_OK;
    }
    STDMETHODIMP Advise(const tagKQComponent&, WORD, WORD, REFIID, IUnknown* sink) override
    {
        // The sink is stored without a reference and duplicates are kept, so two attached
        // components give two entries for the same sink.
        advised.push_back(sink);
        return S_OK;
    }
    STDMETHODIMP Unadvise(const tagKQComponent&, IUnknown* sink) override
    {
        // Removes every entry of this sink, whichever component it was advised for, because the
        // list does not record components.
        std::erase(advised, sink);
        return S_OK;
    }
    // The last source is released here, so a node still set as the source must be alive at this
    // point. Locals are destroyed in reverse order: declare the node before the hierarchy, or
    // clear the source before the test ends.
    ~FakeHierarchy()
    {
        if (source)
            source->Release();
    }

    struct ValueWrite {
        double time; // -1: none given
        double value;
        IUnknown* sink;
    };
    IKQMediaNode* source = nullptr; // one reference
    double value = 0.0;
    // Counts calls of SetComponentSource, including those with a null node; RemoveComponentSource
    // is not counted.
    int sourceWrites = 0;
    std::vector<ValueWrite> valueWrites;
    std::vector<IUnknown*> advised;
};

// Builds a component identifier that differs from another only in the first payload byte. The rest
// is zeroed, so two results for the same instance are equal byte for byte.
tagKQComponent Component(BYTE instance)
{
    tagKQComponent c{};
    c.kind = 4;
    c.length = 4;
    c.payload[0] = instance;
    return c;
}

// Holds the one reference that keeps the manager alive during a test. Tests either balance their
// curves with ReleaseCurve or reset `m_manager` before their doubles go out of scope.
class AnimationManager : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQAnimationManager, IID_IKQAnimationManager, m_manager.put_void()), S_OK);
    }
    void TearDown() override
    {
        // Released before the base class tears down. A test that has already reset the pointer is
        // fine, as a second reset does nothing.
        m_manager.reset();
        ContentModuleTest::TearDown();
    }
    // Returns a pointer whose reference has already been given back. It is good for comparing, or
    // for calling while `m_manager` is held, and must not be released by the caller.
    IUnknown* Sink(REFIID iid)
    {
        ComPtr<IUnknown> sink;
        EXPECT_EQ(m_manager->QueryInterface(iid, sink.put_void()), S_OK);
        return sink.get(); // the manager keeps itself alive
    }
    // The curve face the caller of AttachComponentCurve reaches through its variable.
    static IUnknown* CurveOf(FakeVariable& variable) { return &variable.curveFace; }

    ComPtr<IKQAnimationManager> m_manager;
};

TEST_F(AnimationManager, IsOneInstanceThatRefusesAggregationAndOtherFaces)
{
    ComPtr<IKQAnimationManager> second;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQAnimationManager, IID_IKQAnimationManager, second.put_void()), S_OK);
    // The same pointer comes back because the first instance is still held; after the last release
    // a new one is made, as a later test shows.
    EXPECT_EQ(second.get(), m_manager.get());

    ComPtr<IUnknown> other;
    EXPECT_EQ(m_manager->QueryInterface(IID_IKQMediaNode, other.put_void()), E_NOINTERFACE);
    EXPECT_EQ(m_manager->QueryInterface(IID_IKQAnimationManager, nullptr), E_INVALIDARG);
    for (const IID* face : {&IID_IKQPropertyNotifySink, &IID_IKQVarNotifySink, &IID_IKQComponentHierarchyNotifySink}) {
        ComPtr<IUnknown> sink;
        ASSERT_EQ(m_manager->QueryInterface(*face, sink.put_void()), S_OK);
        ComPtr<IUnknown> identity;
        // COM asks that a query for IUnknown gives the same pointer from every interface of an
        // object, so the three sinks must lead back to the manager even if they are separate
        // subobjects.
        ASSERT_EQ(sink->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
        EXPECT_EQ(identity.get(), static_cast<IUnknown*>(m_manager.get()));
    }

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQAnimationManager, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IUnknown> aggregated;
    FakeNode outer;
    // IID_IUnknown is the interface COM prescribes for an aggregated creation, so the refusal is
    // due to the outer object and not to the interface asked for.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, aggregated.put_void()), CLASS_E_NOAGGREGATION);
}

TEST_F(AnimationManager, AttachingTakesTheComponentsSourceAwayAndWritesTheVariablesValue)
{
    FakeHierarchy hierarchy;
    FakeNode previous;
    hierarchy.SetComponentSource(Component(1), &previous);
    FakeVariable variable;
    variable.value = 7.5;

    ASSERT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), &variable), S_OK);
    EXPECT_EQ(hierarchy.source, nullptr);
    // SetComponentSource had raised the count to 2. Back at 1, both the hierarchy's reference and
    // the one handed over with the removal have been released.
    EXPECT_EQ(previous.Refs(), 1u);
    ASSERT_EQ(hierarchy.valueWrites.size(), 1u);
    // The first write carries an explicit time of 0; a missing time would have been recorded as
    // -1.
    EXPECT_EQ(hierarchy.valueWrites[0].time, 0.0);
    EXPECT_EQ(hierarchy.valueWrites[0].value, 7.5);
    EXPECT_EQ(hierarchy.valueWrites[0].sink, Sink(IID_IKQComponentHierarchyNotifySink));
    EXPECT_EQ(hierarchy.advised, std::vector<IUnknown*>{Sink(IID_IKQComponentHierarchyNotifySink)});
    ASSERT_EQ(variable.sinks.size(), 1u);
    EXPECT_EQ(variable.sinks[0].second, Sink(IID_IKQVarNotifySink));

    // The component is taken: a second variable is refused and the first kept.
    FakeVariable other;
    EXPECT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), &other), E_FAIL);
    EXPECT_TRUE(other.sinks.empty());
    EXPECT_EQ(variable.sinks.size(), 1u);
    // Another component of the same hierarchy has its own curve.
    EXPECT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(2), &other), S_OK);

    // Asking for the component's curve shares the attached variable's.
    ComPtr<IUnknown> shared;
    // This counts as a second use of the same curve and needs its own ReleaseCurve, which is
    // separate from the COM reference that `shared` holds.
    ASSERT_EQ(m_manager->GetComponentCurve(&hierarchy, Component(1), shared.put()), S_OK);
    EXPECT_EQ(shared.get(), CurveOf(variable));
    EXPECT_EQ(m_manager->ReleaseCurve(shared.get()), S_OK);
    EXPECT_EQ(variable.sinks.size(), 1u);
    shared.reset();

    // The attach was the first use and this release is the last, so the variable's sink goes now.
    // One more release finds no entry and answers S_FALSE.
    EXPECT_EQ(m_manager->ReleaseCurve(CurveOf(variable)), S_OK);
    EXPECT_TRUE(variable.sinks.empty());
    EXPECT_EQ(m_manager->ReleaseCurve(CurveOf(variable)), S_FALSE);
    EXPECT_EQ(variable.Refs(), 1u);
    EXPECT_EQ(m_manager->ReleaseCurve(CurveOf(other)), S_OK);
    EXPECT_TRUE(hierarchy.advised.empty());
    EXPECT_EQ(hierarchy.Refs(), 1u);
}

TEST_F(AnimationManager, AttachingPutsTheRemovedSourceBackWhenTheVariableCannotBeRegistered)
{
    // The hierarchy holds a reference to its source, so the source must outlive it.
    FakeNode previous;
    FakeHierarchy hierarchy;
    hierarchy.SetComponentSource(Component(1), &previous);
    FakeVariable variable;
    // The attach gets as far as taking the source away and then fails on the curve face, which is
    // the path where the source has to be restored.
    variable.hasCurveFace = false;

    EXPECT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), &variable), E_NOINTERFACE);
    EXPECT_EQ(hierarchy.source, &previous);
    EXPECT_EQ(previous.Refs(), 2u); // the hierarchy's reference, and ours
    // No value, advise or sink may remain from the failed attach, so the component is left as it
    // was found.
    EXPECT_TRUE(hierarchy.valueWrites.empty());
    EXPECT_TRUE(hierarchy.advised.empty());
    EXPECT_TRUE(variable.sinks.empty());
    EXPECT_EQ(variable.Refs(), 1u);

    // Without a source to put back, nothing is bound.
    FakeHierarchy bare;
    EXPECT_EQ(m_manager->AttachComponentCurve(&bare, Component(1), &variable), E_NOINTERFACE);
    EXPECT_EQ(bare.source, nullptr);
}

TEST_F(AnimationManager, AttachingRefusesNullsAndObjectsWithoutTheFaces)
{
    FakeHierarchy hierarchy;
    FakeVariable variable;
    FakeNode notAVariable;
    EXPECT_EQ(m_manager->AttachComponentCurve(nullptr, Component(1), &variable), E_POINTER);
    EXPECT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), nullptr), E_POINTER);
    // A FakeNode without an owner answers only IUnknown and IKQMediaNode, so the same object
    // serves as a wrong variable here and as a wrong hierarchy in the next call.
    EXPECT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), &notAVariable), E_NOINTERFACE);
    EXPECT_EQ(m_manager->AttachComponentCurve(&notAVariable, Component(1), &variable), E_NOINTERFACE);
    EXPECT_TRUE(variable.sinks.empty());
    EXPECT_EQ(m_manager->ReleaseCurve(nullptr), E_INVALIDARG);
    // An object that is no curve of the manager's is not an error, unlike null: it gets S_FALSE,
    // as does a curve that has already ended.
    EXPECT_EQ(m_manager->ReleaseCurve(&notAVariable), S_FALSE);
}

TEST_F(AnimationManager, AKeylessVariableWritesItsValueAndAKeyedOneBecomesTheSource)
{
    FakeHierarchy hierarchy;
    FakeVariable variable;
    ASSERT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), &variable), S_OK);
    // Drops the write made by the attach, so the counts below cover only what the announcements
    // cause.
    hierarchy.valueWrites.clear();

    variable.value = 3.25;
    variable.Announce();
    ASSERT_EQ(hierarchy.valueWrites.size(), 1u);
    // A write that follows a change of the variable passes no time, in contrast to the write at
    // time 0 on attaching.
    EXPECT_EQ(hierarchy.valueWrites[0].time, -1.0);
    EXPECT_EQ(hierarchy.valueWrites[0].value, 3.25);
    EXPECT_EQ(hierarchy.source, nullptr);

    variable.keys = 2;
    variable.Announce();
    EXPECT_EQ(hierarchy.source, static_cast<IKQMediaNode*>(&variable.node));
    // Still the one write from the keyless announcement: with keys the variable is bound as the
    // source and no value is written.
    EXPECT_EQ(hierarchy.valueWrites.size(), 1u);

    // A key that no entry advised under is not the manager's.
    ComPtr<IKQVarNotifySink> sink;
    ASSERT_EQ(m_manager->QueryInterface(IID_IKQVarNotifySink, sink.put_void()), S_OK);
    // The interface identifier serves merely as a GUID that is not one of the advised keys. The
    // null variable shows that the key is looked up before the variable is used.
    EXPECT_EQ(sink->VarChanged(IID_IKQMediaNode, nullptr), S_FALSE);

    // The hierarchy holds a reference to the variable's node, and `variable` is destroyed before
    // `hierarchy`. Without this the hierarchy's destructor would call Release on a node that no
    // longer exists.
    hierarchy.SetComponentSource(Component(1), nullptr);
    EXPECT_EQ(m_manager->ReleaseCurve(CurveOf(variable)), S_OK);
    EXPECT_EQ(variable.Refs(), 1u);
}

TEST_F(AnimationManager, AComponentChangeIsWrittenIntoTheVariableUnlessAVariableDrivesIt)
{
    FakeHierarchy hierarchy;
    FakeVariable variable;
    ASSERT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), &variable), S_OK);
    ComPtr<IKQComponentHierarchyNotifySink> sink;
    ASSERT_EQ(m_manager->QueryInterface(IID_IKQComponentHierarchyNotifySink, sink.put_void()), S_OK);

    // Setting the field notifies nobody; the test plays the hierarchy's part and calls the sink
    // itself.
    hierarchy.value = 9.0;
    // Only a change of the value is acted on.
    EXPECT_EQ(sink->ComponentChanged(Component(1), &hierarchy, 0, 2, nullptr), S_FALSE);
    EXPECT_TRUE(variable.constantWrites.empty());
    // A component that has no curve of the manager's.
    EXPECT_EQ(sink->ComponentChanged(Component(3), &hierarchy, 0, 1, nullptr), S_FALSE);
    EXPECT_TRUE(variable.constantWrites.empty());

    CKQTimeParam at(2.5);
    EXPECT_EQ(sink->ComponentChanged(Component(1), &hierarchy, 0, 1, at), S_OK);
    // Without a time parameter the value is written at time 0. The variable already holds 9.0 and
    // answers S_FALSE, yet the write is recorded and the manager still reports S_OK.
    EXPECT_EQ(sink->ComponentChanged(Component(1), &hierarchy, 0, 1, nullptr), S_OK);
    ASSERT_EQ(variable.constantWrites.size(), 2u);
    EXPECT_EQ(variable.constantWrites[0].time, 2.5);
    EXPECT_EQ(variable.constantWrites[1].time, 0.0);
    EXPECT_EQ(variable.constantWrites[0].value, 9.0);
    // The manager names its own variable sink as the originator of the write, the same pointer it
    // advised with.
    EXPECT_EQ(variable.constantWrites[0].originator, Sink(IID_IKQVarNotifySink));
    EXPECT_EQ(variable.value, 9.0);

    // Once the variable drives the component, the component's value is the variable's.
    hierarchy.SetComponentSource(Component(1), &variable.node);
    hierarchy.value = 11.0;
    // The component is known, so the answer is S_OK although nothing is written; S_FALSE is kept
    // for components without a curve. The count of writes stays at 2.
    EXPECT_EQ(sink->ComponentChanged(Component(1), &hierarchy, 0, 1, nullptr), S_OK);
    EXPECT_EQ(variable.constantWrites.size(), 2u);
    hierarchy.SetComponentSource(Component(1), nullptr);
    EXPECT_EQ(m_manager->ReleaseCurve(CurveOf(variable)), S_OK);
}

TEST_F(AnimationManager, TheLastReleaseOfTheManagerEndsEveryCurve)
{
    FakeHierarchy hierarchy;
    FakeVariable first;
    FakeVariable second;
    ASSERT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), &first), S_OK);
    ASSERT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(2), &second), S_OK);
    // No curve is released first: dropping the only reference to the manager has to undo both
    // advises and both sinks by itself.
    m_manager.reset();
    EXPECT_TRUE(first.sinks.empty());
    EXPECT_TRUE(second.sinks.empty());
    EXPECT_TRUE(hierarchy.advised.empty());
    EXPECT_EQ(first.Refs(), 1u);
    EXPECT_EQ(second.Refs(), 1u);
    EXPECT_EQ(hierarchy.Refs(), 1u);

    // The next request makes a new manager.
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQAnimationManager, IID_IKQAnimationManager, m_manager.put_void()), S_OK);
    // Attaching to the same component succeeds, so no entry of the earlier manager was carried
    // over; a component still taken would give E_FAIL.
    EXPECT_EQ(m_manager->AttachComponentCurve(&hierarchy, Component(1), &first), S_OK);
    // The doubles are destroyed at the end of this body, before TearDown runs. The manager has to
    // go first, since ending its curve calls into them.
    m_manager.reset();
}

TEST_F(AnimationManager, APropertyCurveNeedsAnAnimatableObject)
{
    FakeHierarchy notAnimatable;
    ComPtr<IUnknown> curve;
    EXPECT_EQ(m_manager->GetPropertyCurve(&notAnimatable, IID_IKQMediaNode, 0, curve.put()), E_NOINTERFACE);
    EXPECT_EQ(curve.get(), nullptr);
    EXPECT_EQ(m_manager->GetPropertyCurve(nullptr, IID_IKQMediaNode, 0, curve.put()), E_POINTER);
    EXPECT_EQ(m_manager->GetPropertyCurve(&notAnimatable, IID_IKQMediaNode, 0, nullptr), E_POINTER);
}

} // namespace

namespace {

// {3C1D4B52-8E0A-4F77-9B61-2A5E7C0D9F13}
constexpr GUID kGain = {0x3C1D4B52, 0x8E0A, 0x4F77, {0x9B, 0x61, 0x2A, 0x5E, 0x7C, 0x0D, 0x9F, 0x13}};

// An animatable object with one double property (range 0 to 10) and its
// animation source.
class FakeAnimatable final : public IKQProperties, public IKQAnimation {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Both bases bring their own IUnknown, so one is chosen for good. Identity() returns the
        // same one, and comparing objects by identity depends on that.
        if (riid == IID_IUnknown || riid == IID_IKQProperties)
            *ppv = static_cast<IKQProperties*>(this);
        else if (riid == IID_IKQAnimation)
            *ppv = static_cast<IKQAnimation*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    ULONG Refs() const { return m_refs; }
    IUnknown* Identity() { return static_cast<IKQProperties*>(this); }

    ANIM_TEST_NOTIMPL(GetShortName, wchar_t*, ULONG)
    ANIM_TEST_NOTIMPL(GetLongName, wchar_t*, ULONG)
    ANIM_TEST_NOTIMPL(GetThumbnail, HBITMAP*)
    ANIM_TEST_NOTIMPL(EnumProperties, IKQEnumProperties**, ULONG)
    ANIM_TEST_NOTIMPL(About, HWND)
    ANIM_TEST_NOTIMPL(EnumPropertiesOfType, IKQEnumProperties**, ULONG, REFGUID)
    ANIM_TEST_NOTIMPL(ChangeState, ULONG)
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty* out) override
    {
        // Only the fields whose flag the caller has set on input are filled in, so a caller that
        // leaves the flags at zero gets no range.
        if (out->dwFlags & KQPROPERTY_MINIMUM)
            out->dMinimum = 0.0;
        if (out->dwFlags & KQPROPERTY_MAXIMUM)
            out->dMaximum = 10.0;
        return S_OK;
    }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT* out, const KQPARAMS*) override
    {
        // Counted so that a test can tell whether the manager read the object or left it alone.
        ++reads;
        return KQVariantCopy(out, CKQVariant(value, VT_R8));
    }
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* v, const KQPARAMS* params, IKQPropertyNotifySink* sink) override
    {
        // The value is stored as given, without a check against the range. A write of more than 10
        // would be visible here, so a clamped value must have been clamped before the call.
        writes.push_back({id, v->dblVal, KQGetIndexPosition(params), sink});
        value = v->dblVal;
        return S_OK;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink* sink) override
    {
        // The same sink may be listed several times, one entry for each value with a curve.
        // Unadvise takes back a single entry, so the size of the list shows how many curves are
        // left.
        advised.push_back(sink);
        return S_OK;
    }
    // One advise is taken back for each unadvise.
    STDMETHODIMP Unadvise(IKQPropertyNotifySink* sink) override
    {
        auto found = std::find(advised.begin(), advised.end(), sink);
        if (found == advised.end())
            return S_FALSE;
        advised.erase(found);
        return S_OK;
    }

    STDMETHODIMP SetSource(REFGUID, const KQPARAMS* params, IKQMediaNode* node) override
    {
        sourceIndex = KQGetIndexPosition(params);
        // The reference is taken by hand before the old source is dropped, and attach then adopts
        // it without a second AddRef. The order keeps a node alive when it is set again.
        if (node)
            node->AddRef();
        source.reset();
        source.attach(node);
        return S_OK;
    }
    STDMETHODIMP GetSource(REFGUID, const KQPARAMS*, REFIID iid, void** out) override
    {
        *out = nullptr;
        return source ? source->QueryInterface(iid, out) : S_FALSE;
    }
    // Being animated means having a source, whichever property is asked about, since the double
    // has one source in all.
    STDMETHODIMP IsAnimated(REFGUID) override { return source ? S_OK : S_FALSE; }

    struct Write {
        GUID id;
        double value;
        ULONG index;
        IKQPropertyNotifySink* sink;
    };
    double value = 4.0;
    int reads = 0;
    std::vector<Write> writes;
    std::vector<IKQPropertyNotifySink*> advised;
    ULONG sourceIndex = 0;
    ComPtr<IKQMediaNode> source;

private:
    std::atomic<ULONG> m_refs{1};
};

TEST_F(AnimationManager, AComponentCurveIsMadeForTheComponentAndShared)
{
    FakeHierarchy hierarchy;
    hierarchy.value = 3.0;
    ComPtr<IUnknown> curve;
    ASSERT_EQ(m_manager->GetComponentCurve(&hierarchy, Component(2), curve.put()), S_OK);
    ASSERT_NE(curve.get(), nullptr);
    // The new curve starts at the component's value at time 0 and is not attached.
    ComPtr<IKQVarDoubleToDouble2> variable;
    ASSERT_EQ(curve->QueryInterface(IID_IKQVarDoubleToDouble2, variable.put_void()), S_OK);
    double value = 0.0;
    // The curve has no keys, so its value at time 5 is still the 3.0 it was made with.
    ASSERT_EQ(variable->GetValueAt(5.0, &value), S_OK);
    EXPECT_EQ(value, 3.0);
    // A curve without keys is not bound: the component keeps whatever source it has until the
    // first key is set.
    EXPECT_EQ(hierarchy.sourceWrites, 0);
    EXPECT_EQ(hierarchy.advised.size(), 1u);
    ComPtr<IUnknown> again;
    ASSERT_EQ(m_manager->GetComponentCurve(&hierarchy, Component(2), again.put()), S_OK);
    EXPECT_EQ(again.get(), curve.get());
    // Two requests for the curve need two releases; the advise on the hierarchy goes with the
    // second.
    EXPECT_EQ(m_manager->ReleaseCurve(again.get()), S_OK);
    EXPECT_EQ(m_manager->ReleaseCurve(curve.get()), S_OK);
    EXPECT_TRUE(hierarchy.advised.empty());
    // An object without a hierarchy face gets none.
    FakeAnimatable object;
    ComPtr<IUnknown> none;
    EXPECT_EQ(m_manager->GetComponentCurve(object.Identity(), Component(2), none.put()), E_NOINTERFACE);
}

TEST_F(AnimationManager, APropertyCurveThroughTheRealVariableFollowsItsKeys)
{
    FakeAnimatable object;
    ComPtr<IUnknown> curve;
    ASSERT_EQ(m_manager->GetPropertyCurve(static_cast<IKQProperties*>(&object), kGain, 0, curve.put()), S_OK);
    ASSERT_NE(curve.get(), nullptr);
    // The same value reached through another face of the object shares the curve.
    ComPtr<IUnknown> again;
    // The cast selects the object's other base, so the address differs from the first call. The
    // curve can only be shared if the manager compares COM identities and not raw pointers.
    ASSERT_EQ(m_manager->GetPropertyCurve(static_cast<IKQAnimation*>(&object), kGain, 0, again.put()), S_OK);
    EXPECT_EQ(again.get(), curve.get());
    // Another index is another value.
    ComPtr<IUnknown> second;
    ASSERT_EQ(m_manager->GetPropertyCurve(object.Identity(), kGain, 1, second.put()), S_OK);
    EXPECT_NE(second.get(), curve.get());
    // The pointer holds the address that the query for this interface wrote, so going through
    // void* gives back that same address with its real type.
    auto* propertySink = static_cast<IKQPropertyNotifySink*>(static_cast<void*>(Sink(IID_IKQPropertyNotifySink)));
    EXPECT_EQ(object.advised.size(), 2u) << "one advise for each value";

    // The variable starts at the object's value, within the property's range.
    ComPtr<IKQVarDoubleToDouble2> variable;
    ASSERT_EQ(curve->QueryInterface(IID_IKQVarDoubleToDouble2, variable.put_void()), S_OK);
    double value = 0.0;
    ASSERT_EQ(variable->GetValueAt(0.0, &value), S_OK);
    EXPECT_EQ(value, 4.0);
    // The range of 0 to 10 turns 25 into 10. The variable then notifies the manager, which writes
    // 10 into the object: one write, with index 0.
    ASSERT_EQ(variable->SetConstantValue(0.0, 25.0, nullptr), S_OK);
    EXPECT_EQ(object.value, 10.0) << "the variable's clamped value is written";
    ASSERT_EQ(object.writes.size(), 1u);
    EXPECT_EQ(object.writes[0].index, 0u);
    EXPECT_EQ(object.writes[0].sink, propertySink);

    // A change on the object goes into the keyless variable, without coming back.
    object.value = 7.5;
    CKQVariant changed(7.5, VT_R8);
    EXPECT_EQ(propertySink->PropertyChanged(kGain, changed, object.Identity(), nullptr, 0), S_OK);
    ASSERT_EQ(variable->GetValueAt(0.0, &value), S_OK);
    EXPECT_EQ(value, 7.5);
    // The variable moved from 10 to 7.5, and the count of writes is still 1, so the manager does
    // not send a change back to the object it came from.
    EXPECT_EQ(object.writes.size(), 1u);
    // An index without a curve is not the manager's.
    const int reads = object.reads;
    CKQIndexParam third(3);
    EXPECT_EQ(propertySink->PropertyChanged(kGain, changed, object.Identity(), third, 0), S_OK);
    // The unchanged count shows that the index is checked before the value is read. Unlike
    // ComponentChanged, the answer for a value without a curve is S_OK.
    EXPECT_EQ(object.reads, reads);
    EXPECT_EQ(propertySink->PropertyChanged(GUID_NULL, changed, object.Identity(), nullptr, 0), S_OK);
    EXPECT_EQ(propertySink->PropertyChanged(kGain, changed, nullptr, nullptr, 0), E_INVALIDARG);

    // The first key makes the variable the value's source.
    ASSERT_TRUE(SUCCEEDED(variable->SetKey(1.0, 2.0, 0.0, nullptr)));
    ASSERT_NE(object.source.get(), nullptr);
    EXPECT_EQ(object.sourceIndex, 0u);
    ComPtr<IUnknown> sourceIdentity;
    ComPtr<IUnknown> curveIdentity;
    // The source is the variable's media-node face and `curve` its curve face, so the two pointers
    // cannot be compared directly. Their IUnknown pointers tell whether they are one object.
    object.source->QueryInterface(IID_IUnknown, sourceIdentity.put_void());
    curve->QueryInterface(IID_IUnknown, curveIdentity.put_void());
    EXPECT_EQ(sourceIdentity.get(), curveIdentity.get());
    // A value driven by its source is not read back into the variable.
    const int readsBefore = object.reads;
    EXPECT_EQ(propertySink->PropertyChanged(kGain, changed, object.Identity(), nullptr, 0), S_OK);
    EXPECT_EQ(object.reads, readsBefore);

    // The first release keeps the shared curve; the last one ends it on both sides.
    EXPECT_EQ(m_manager->ReleaseCurve(curve.get()), S_OK);
    EXPECT_EQ(object.advised.size(), 2u);
    EXPECT_EQ(m_manager->ReleaseCurve(curve.get()), S_OK);
    EXPECT_EQ(object.advised.size(), 1u);
    EXPECT_EQ(m_manager->ReleaseCurve(curve.get()), S_FALSE);
    const std::size_t writes = object.writes.size();
    // Without its keys the variable accepts a constant value again, so the next call is a real
    // change that a manager still listening would write into the object.
    variable->RemoveAllKeys(nullptr);
    variable->SetConstantValue(0.0, 3.0, nullptr);
    EXPECT_EQ(object.writes.size(), writes) << "the manager no longer listens";
    EXPECT_EQ(m_manager->ReleaseCurve(second.get()), S_OK);
    EXPECT_TRUE(object.advised.empty());

    // Everything that holds a variable is let go before the object's count is read, so a count of
    // 1 shows that neither the manager nor a curve has kept a reference to the object.
    object.source.reset();
    variable.reset();
    curve.reset();
    again.reset();
    second.reset();
    EXPECT_EQ(object.Refs(), 1u);
}

} // namespace
