// Undo of changes of what animates a property: the kept copy of the source
// before the change swaps with the live source on undo and redo, directly on
// property containers, inside a reversible chain of property nodes, and on
// component hierarchies.
#include "undo_test_support.h"

#include <dovrik/anim_undo.h>
#include <dovrik/anim_variable.h>

#include <corbel/anim_hierarchy.h>
#include <corbel/anim_object.h>
#include <corbel/animation_curves.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>

#include <vector>

using platform::ComPtr;

namespace {

// Fills in the interface methods that these tests have no use for, so an unexpected call comes
// back as a failure code instead of passing for success. The argument list is variadic because the
// methods differ in parameter count, and it stays empty for Validate.
#define SRC_NOTIMPL(name, ...)                                                                                         \
    STDMETHODIMP name(__VA_ARGS__) override                                                                            \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// {5A4C3B2A-1D0E-4F7A-8B9C-0D1E2F3A4B5C}
constexpr GUID kProperty = {0x5A4C3B2A, 0x1D0E, 0x4F7A, {0x8B, 0x9C, 0x0D, 0x1E, 0x2F, 0x3A, 0x4B, 0x5C}};

// Builds a curve from (time, value) pairs. The tests give the keys at 0.0 and 2.0 the same value,
// so the curve is flat around time 1.0, where ValueOf samples it: {0.0, 7.0} and {2.0, 7.0} read
// back as 7.0. Each variable is thus known by one number.
ComPtr<IKQVarDoubleToDouble2> NewVariable(std::initializer_list<std::pair<double, double>> keys)
{
    ComPtr<IKQVarDoubleToDouble2> variable;
    EXPECT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, variable.put_void()), S_OK);
    EXPECT_EQ(variable->CreateStdCurve(0.0, 2, L"Param"), S_OK);
    for (const auto& [time, value] : keys)
        variable->SetKey(time, value, 0.0, nullptr);
    return variable;
}

// The value of whatever animates at time 1.0, or -1 for nothing.
double ValueOf(IUnknown* source)
{
    ComPtr<IKQVarDoubleToDouble2> variable;
    // A source that is not a variable, such as a ChainNode, also reads as -1. The tests use small
    // positive values, so -1 cannot be mistaken for one of them.
    if (!source || FAILED(source->QueryInterface(IID_IKQVarDoubleToDouble2, variable.put_void())))
        return -1.0;
    double value = 0.0;
    variable->GetValueAt(1.0, &value);
    return value;
}

// A node that stands between a property and its variable (an expression).
class ChainNode final : public IKQMediaNode, public IKQRequestData {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Both base interfaces derive from IUnknown, so the identity pointer has to come from one
        // fixed base. The chain test compares against exactly this IKQMediaNode path.
        if (riid == IID_IUnknown || riid == IID_IKQMediaNode)
            *ppv = static_cast<IKQMediaNode*>(this);
        else if (riid == IID_IKQRequestData)
            *ppv = static_cast<IKQRequestData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count never deletes the node, because the tests create it on the stack. It starts at 1
    // for that owner.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    SRC_NOTIMPL(GetInfo, tagKQMEDIANODEINFO*)
    SRC_NOTIMPL(FindMediaPort, const wchar_t*, REFIID, void**)
    SRC_NOTIMPL(EnumMediaPorts, ULONG, REFIID, IEnumUnknown**)
    SRC_NOTIMPL(CreateMediaPort, const wchar_t*, ULONG, ULONG, void**)
    SRC_NOTIMPL(DeleteMediaPort, const wchar_t*)
    SRC_NOTIMPL(OnConnectMediaPort, IUnknown*)
    SRC_NOTIMPL(OnDisconnectMediaPort, IUnknown*)
    SRC_NOTIMPL(Validate)
    SRC_NOTIMPL(SetDefaults)
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // The result is handed out with its own reference, which the caller must release. An empty
        // node still answers S_OK, with a null result.
        if (param->idRequest == KQREQUEST_GETINNERMOSTPROPERTYNODE) {
            data->pUnkResult = inner.get();
            if (inner)
                inner->AddRef();
            return S_OK;
        }
        // For this request pUnkResult is an input: it carries the variable to put in place and
        // must not be null. Only the inner slot changes, so the property above goes on pointing at
        // this node.
        if (param->idRequest == KQREQUEST_REPLACEINNERMOSTPROPERTYNODE) {
            inner.reset();
            data->pUnkResult->QueryInterface(IID_IUnknown, inner.put_void());
            return S_OK;
        }
        return E_NOTIMPL;
    }
    ComPtr<IUnknown> inner;
    std::atomic<ULONG> refs{1};
};

// A property container with one animatable property.
class Container final : public dovrik_test::StackUnknown<IKQAnimation, IID_IKQAnimation> {
public:
    // The property id and the parameters are ignored because the container has a single slot. A
    // null node empties the slot, which is how a property without animation is restored.
    STDMETHODIMP SetSource(REFGUID, const KQPARAMS*, IKQMediaNode* node) override
    {
        source.reset();
        if (node)
            node->QueryInterface(IID_IUnknown, source.put_void());
        return S_OK;
    }
    STDMETHODIMP GetSource(REFGUID, const KQPARAMS*, REFIID riid, void** out) override
    {
        *out = nullptr;
        // An empty slot gives S_FALSE with a null pointer. That is still a success code, so a
        // caller has to look at the pointer or compare with S_OK.
        return source ? source->QueryInterface(riid, out) : S_FALSE;
    }
    STDMETHODIMP IsAnimated(REFGUID) override { return source ? S_OK : S_FALSE; }
    ComPtr<IUnknown> source;
};

class AnimSourceUndo : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        m_manager = QueryUndoManager();
        ASSERT_TRUE(m_manager);
        StartRecording();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQAnimationUndo, IID_IKQAnimationUndo, m_undo.put_void()), S_OK);
        KQParamsInit(&m_params);
    }
    void TearDown() override
    {
        // The recorded events go first, while the undo manager and the fixture's other objects
        // still exist.
        m_manager->Clear();
        KQParamsClear(&m_params);
        m_undo.reset();
        m_manager.reset();
        UndoTest::TearDown();
    }
    // Records the event for the containers, then makes the change.
    void Change(std::vector<IKQAnimation*> objects, IUnknown* newSource)
    {
        // The event is opened and closed before any source is touched, since the state it has to
        // bring back is the one from before the change. Moving the SetSource loop above this would
        // leave the old source out of reach.
        tagKqUndoEvent* event = nullptr;
        ASSERT_EQ(m_undo->OpenEvent(static_cast<ULONG>(objects.size()), objects.data(), kProperty, &m_params, &event),
                  S_OK);
        ASSERT_EQ(m_undo->SetEventFlags(event, 2), S_OK);
        ASSERT_EQ(m_undo->CloseEvent(event), S_OK);
        // Every container receives the same variable object, not a copy for each. With a null
        // newSource the node stays null and the containers are emptied.
        for (IKQAnimation* object : objects) {
            ComPtr<IKQMediaNode> node;
            if (newSource)
                newSource->QueryInterface(IID_IKQMediaNode, node.put_void());
            object->SetSource(kProperty, &m_params, node.get());
        }
    }

    ComPtr<IKqUndoManager> m_manager;
    ComPtr<IKQAnimationUndo> m_undo;
    KQPARAMS m_params;
};

// One event covers two containers with different starting points: one goes from 1.0 to 7.0, the
// other from nothing to 7.0.
TEST_F(AnimSourceUndo, UndoAndRedoSwapTheDirectSources)
{
    Container animated, plain;
    auto before = NewVariable({{0.0, 1.0}, {2.0, 1.0}});
    before->QueryInterface(IID_IUnknown, animated.source.put_void());
    auto after = NewVariable({{0.0, 7.0}, {2.0, 7.0}});
    Change({&animated, &plain}, after.get());
    ASSERT_EQ(ValueOf(animated.source.get()), 7.0);

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(ValueOf(animated.source.get()), 1.0);
    EXPECT_FALSE(plain.source); // it had no animation before the change
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(ValueOf(animated.source.get()), 7.0);
    EXPECT_EQ(ValueOf(plain.source.get()), 7.0);
    // A second undo works only if the redo put the 1.0 source back into the event while it took
    // the 7.0 source out.
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(ValueOf(animated.source.get()), 1.0);
    // The containers are locals and are gone by the time TearDown runs, so the events are dropped
    // here while the containers still exist.
    m_manager->Clear();
}

TEST_F(AnimSourceUndo, OnlyTheInnermostVariableOfAChainChangesPlaces)
{
    ChainNode chain;
    auto before = NewVariable({{0.0, 3.0}, {2.0, 3.0}});
    before->QueryInterface(IID_IUnknown, chain.inner.put_void());
    Container animated;
    // The property now leads to the chain node, and the chain node leads to the variable with
    // value 3.0.
    chain.QueryInterface(IID_IUnknown, animated.source.put_void());
    tagKqUndoEvent* event = nullptr;
    IKQAnimation* objects[] = {&animated};
    ASSERT_EQ(m_undo->OpenEvent(1, objects, kProperty, &m_params, &event), S_OK);
    // Only one event at a time.
    tagKqUndoEvent* second = nullptr;
    EXPECT_EQ(m_undo->OpenEvent(1, objects, kProperty, &m_params, &second), E_UNEXPECTED);
    // The refused call must leave the output pointer null, so there is no second event to close.
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(m_undo->CloseEvent(event), S_OK);
    auto after = NewVariable({{0.0, 8.0}, {2.0, 8.0}});
    // The change is made below the chain node, and the container's own source is not touched. An
    // undo that looked only at the container would find nothing different.
    after->QueryInterface(IID_IUnknown, chain.inner.put_void());

    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    // The node has two IUnknown bases, so the cast must name one. It takes the same route as
    // QueryInterface, which makes this an identity check: the expression stays in place while the
    // variable beneath it returns to 3.0.
    EXPECT_EQ(animated.source.get(), static_cast<IUnknown*>(static_cast<IKQMediaNode*>(&chain)));
    EXPECT_EQ(ValueOf(chain.inner.get()), 3.0);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(ValueOf(chain.inner.get()), 8.0);
    m_manager->Clear();
    animated.source.reset();
}

TEST_F(AnimSourceUndo, HierarchyEventsAlternateTheCurveContent)
{
    ComPtr<IKQAnimHierarchyUndo> undo;
    // The hierarchy interface is obtained from the same undo object, not created separately.
    ASSERT_EQ(m_undo->QueryInterface(IID_IKQAnimHierarchyUndo, undo.put_void()), S_OK);
    dovrik_test::SourceHierarchy hierarchy;
    auto before = NewVariable({{0.0, 2.0}, {2.0, 2.0}});
    before->QueryInterface(IID_IUnknown, hierarchy.source.put_void());
    const tagKQComponent component{};
    IKQComponentHierarchy* hierarchies[] = {&hierarchy};
    tagKqUndoEvent* event = nullptr;
    // A count of 1 with a null array is refused. The valid OpenEvent that follows succeeds, so the
    // refused call leaves no event open in its way.
    EXPECT_EQ(undo->OpenEvent(1, nullptr, &component, &event), E_POINTER);
    ASSERT_EQ(undo->OpenEvent(1, hierarchies, &component, &event), S_OK);
    ASSERT_EQ(undo->CloseEvent(event), S_OK);
    auto after = NewVariable({{0.0, 5.0}, {2.0, 5.0}});
    after->QueryInterface(IID_IUnknown, hierarchy.source.put_void());

    // The values run 2, 5, 2, 5. The second round would fail if an undo or redo used up the kept
    // content instead of exchanging it with the live one.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
        EXPECT_EQ(ValueOf(hierarchy.source.get()), 2.0);
        ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
        EXPECT_EQ(ValueOf(hierarchy.source.get()), 5.0);
    }
    m_manager->Clear();
    hierarchy.source.reset();
}

} // namespace
