/*
 * Checks how an effect shows a property's expression as its own input and output ports, along with
 * helpers that examine expressions and climb the parent chain. CTreeOper places the property in a
 * tree, and the port names are built from its path there. ExposureRig attaches a fake source
 * straight to the operator, while CHostOper keeps the source in a CContainer that is reached
 * through its plug-in manager. When that container has no curve, exposing the output activates the
 * class served by CurveActivation, attaches the new curve and shows its output port.
 */
#include "fake_anim_source.h"
#include "operator_support.h"
#include "test_server.h"

#include <pendra/effect_host.h>
#include <pendra/expression_exposure.h>
#include <pendra/prop_tree.h>

#include <corbel/base_child.h>
#include <corbel/property_container.h>
#include <pendra/expression.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/hierarchy_double.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

using platform::ComPtr;

namespace {

// Node and strings come from CoTaskMemAlloc, the COM allocator for memory that passes from callee
// to caller. Both names get the same text, so a port's user name in the tests reads like the path.
tagKQPropTreeNode* TreeNode(const wchar_t* name, LONG dispid)
{
    auto* node = static_cast<tagKQPropTreeNode*>(CoTaskMemAlloc(sizeof(tagKQPropTreeNode)));
    // The allocation is not zeroed, so the node is initialised before its fields are set.
    KqPropertyNodeInit(node);
    // Counts the terminator too: L"A" takes two wide characters.
    const size_t bytes = (std::wcslen(name) + 1) * sizeof(wchar_t);
    node->pszName = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    std::memcpy(node->pszName, name, bytes);
    node->pszUserName = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    std::memcpy(node->pszUserName, name, bytes);
    node->lDISPID = dispid;
    return node;
}

// Links parent and child in both directions. Call it once per parent: the array has a single slot,
// and a second call would put a new array in its place.
void AddChild(tagKQPropTreeNode* parent, tagKQPropTreeNode* child)
{
    parent->ppChildren = static_cast<tagKQPropTreeNode**>(CoTaskMemAlloc(sizeof(tagKQPropTreeNode*)));
    parent->ppChildren[0] = child;
    parent->usNbChildren = 1;
    child->pParent = parent;
}

// The test operator whose property 200 sits in the tree as "A.B".
class CTreeOper : public CTestOper {
public:
    // Builds a fresh tree on each call and gives it to the caller. The root's name stays out of
    // the path, so Effect, A, B reads as "A.B". Just the leaf carries the property's dispid; the
    // two nodes above it have -1.
    HRESULT OnGetTreeData(tagKQPropTreeNode** root, ULONG) override
    {
        tagKQPropTreeNode* top = TreeNode(L"Effect", -1);
        tagKQPropTreeNode* group = TreeNode(L"A", -1);
        AddChild(top, group);
        AddChild(group, TreeNode(L"B", kSourceDispid));
        *root = top;
        return S_OK;
    }
};

// The exposure functions name a property by GUID, so the dispid is turned into the key the
// operator uses for it.
const GUID kProperty = CBaseOper::PropertyKey(kSourceDispid);

// Owns one reference to the operator and one to the source. A test may therefore detach the source
// from the operator, and the Release in the destructor still has a live object.
struct ExposureRig {
    ExposureRig()
    {
        // The expression reads its input through "V".
        source = CFakeSource::Create(false, true);
        source->CreatePortIn(L"V", 32, nullptr);
        oper->SetPropertySource(source);
    }
    ~ExposureRig()
    {
        oper->Release();
        source->Release();
    }
    IUnknown* Effect() { return oper->GetControllingUnknown(); }
    // Searches one side of the effect for an exact port name. userName is optional and is left as
    // it was when no port matches.
    bool HasPort(const wchar_t* name, ULONG direction, std::wstring* userName = nullptr)
    {
        const ULONG count = direction == KQPORT_INPUT ? oper->GetNumInputPorts() : oper->GetNumOutputPorts();
        for (ULONG i = 0; i < count; ++i) {
            // Both branches are cast to IKQMediaPortEx* so that the conditional has one type for
            // inputs and outputs.
            IKQMediaPortEx* port = direction == KQPORT_INPUT ? static_cast<IKQMediaPortEx*>(oper->GetInputPort(i))
                                                             : static_cast<IKQMediaPortEx*>(oper->GetOutputPort(i));
            tagKQMEDIAPORTINFO info;
            port->GetInfo(&info);
            if (std::wstring(info.strName) == name) {
                if (userName)
                    *userName = static_cast<const wchar_t*>(info.strUserName);
                return true;
            }
        }
        return false;
    }

    CTreeOper* oper = new CTreeOper;
    CFakeSource* source = nullptr;
};

TEST(ExpressionExposure, AnInputPortIsNamedByThePathAndTheExpressionsPort)
{
    ExposureRig rig;
    // The path "A.B" followed by the expression's port "V" gives the name "A.BV"; the user name is
    // the path alone.
    ASSERT_EQ(KqExposeInputForProperty(rig.Effect(), kProperty, L"V"), S_OK);
    std::wstring userName;
    ASSERT_TRUE(rig.HasPort(L"A.BV", KQPORT_INPUT, &userName));
    EXPECT_EQ(userName, L"A.B");
    // The port is already there, so a second exposure is refused. Removing it a second time fails
    // with the same code.
    EXPECT_EQ(KqExposeInputForProperty(rig.Effect(), kProperty, L"V"), E_UNEXPECTED);

    ASSERT_EQ(KqUnExposeInputForProperty(rig.Effect(), kProperty, L"V"), S_OK);
    EXPECT_FALSE(rig.HasPort(L"A.BV", KQPORT_INPUT));
    EXPECT_EQ(KqUnExposeInputForProperty(rig.Effect(), kProperty, L"V"), E_UNEXPECTED);
    EXPECT_EQ(KqExposeInputForProperty(nullptr, kProperty, L"V"), E_INVALIDARG);
}

TEST(ExpressionExposure, AnOutputIsExposedOnce)
{
    ExposureRig rig;
    // Outputs put OUT_ before the path. Repeating the call gives E_FAIL, where the input functions
    // give E_UNEXPECTED.
    ASSERT_EQ(KqExposeOutputForProperty(rig.Effect(), kProperty), S_OK);
    std::wstring userName;
    ASSERT_TRUE(rig.HasPort(L"OUT_A.B", KQPORT_OUTPUT, &userName));
    EXPECT_EQ(userName, L"A.B");
    EXPECT_EQ(KqExposeOutputForProperty(rig.Effect(), kProperty), E_FAIL);

    ASSERT_EQ(KqUnExposeOutputForProperty(rig.Effect(), kProperty), S_OK);
    EXPECT_FALSE(rig.HasPort(L"OUT_A.B", KQPORT_OUTPUT));
    EXPECT_EQ(KqUnExposeOutputForProperty(rig.Effect(), kProperty), E_FAIL);
}

TEST(ExpressionExposure, APropertyWithoutAnExpressionIsNotExposed)
{
    ExposureRig rig;
    // The tree still names the property, but nothing drives it any more. Both calls have to fail
    // without leaving a port behind.
    rig.oper->SetPropertySource(nullptr);
    EXPECT_EQ(KqExposeInputForProperty(rig.Effect(), kProperty, L"V"), E_FAIL);
    EXPECT_EQ(KqExposeOutputForProperty(rig.Effect(), kProperty), E_FAIL);
    EXPECT_EQ(rig.oper->GetNumInputPorts(), 0u);
    EXPECT_EQ(rig.oper->GetNumOutputPorts(), 0u);
}

ComPtr<CKQExpression> Expression(ULONG flags, IUnknown* node = nullptr)
{
    tagKQExprType type{};
    type.ulFlags = flags;
    CKQExpression* made = nullptr;
    CKQExpression::CreateInstance(node, type, &made);
    // CreateInstance returns a reference that already belongs to the caller. Passing false lets
    // the ComPtr take it over; adding another would leak the expression.
    return ComPtr<CKQExpression>(made, false);
}

TEST(ExpressionPredicates, AlphaFlagsAnimationAndSameness)
{
    struct Case {
        ULONG flags;
        ULONG alpha;
    } cases[] = {{0x90, 16}, {0x80, 130}, {0x0, 2}, {0x1, 2}};
    // In hex, 0x90 gives 0x10 and 0x80 gives 0x82. With 0x80 clear the result is 0x2, whether bit
    // 0x1 is set or not. A null expression answers as 0x80 does.
    for (const Case& c : cases)
        EXPECT_EQ(KQGetExpressionAlphaFlags(Expression(c.flags).get()), c.alpha) << c.flags;
    EXPECT_EQ(KQGetExpressionAlphaFlags(nullptr), 130u);

    ComPtr<CKQExpression> top = Expression(0);
    ComPtr<CKQExpression> still = Expression(0);
    ComPtr<CKQExpression> animated = Expression(0x1);
    // top does not have flag 0x1 itself, so the answer depends on its children: a still child
    // leaves it at S_FALSE, and adding the flagged one turns it to S_OK.
    top->Add(static_cast<IKQExpression*>(still.get()));
    EXPECT_EQ(IsExpressionAnimated(top.get()), S_FALSE);
    top->Add(static_cast<IKQExpression*>(animated.get()));
    EXPECT_EQ(IsExpressionAnimated(top.get()), S_OK);
    EXPECT_EQ(IsExpressionAnimated(nullptr), E_POINTER);

    ComPtr<IKQExpression> copy;
    ASSERT_EQ(KQCloneExpression(top.get(), copy.put()), S_OK);
    EXPECT_TRUE(AreSameExpressions(top.get(), copy.get()));
    tovaline_test::CountedUnknown node;
    ComPtr<CKQExpression> elsewhere = Expression(0x1, &node);
    // The replacement has the same flags as the child it displaces but another node, so the
    // comparison has to go into the children and look at their nodes.
    copy->ReplaceAt(1, static_cast<IKQExpression*>(elsewhere.get()));
    EXPECT_FALSE(AreSameExpressions(top.get(), copy.get()));
    // node is declared after copy and would be destroyed before it. Both expressions that refer to
    // node are dropped while it still exists.
    copy.reset();
    elsewhere.reset();
    EXPECT_FALSE(AreSameExpressions(top.get(), nullptr));
    EXPECT_EQ(KQCloneExpression(nullptr, copy.put()), E_POINTER);

    ComPtr<CKQExpression> noMedia = Expression(0);
    tagKQExprType* type = nullptr;
    noMedia->GetType(&type);
    // GetType gives access to the expression's own record, so this write changes the type of
    // noMedia itself.
    type->idType = KQEXPR_StreamReaderSource;
    EXPECT_EQ(KQIsExpressionNoMedia(static_cast<IKQExpression*>(noMedia.get())), S_OK);
    EXPECT_EQ(KQIsExpressionNoMedia(static_cast<IKQExpression*>(top.get())), S_FALSE);
    EXPECT_EQ(KQIsExpressionNoMedia(nullptr), E_POINTER);
}

TEST(EffectShells, TheOutermostParentWithAnInterfaceAndTheGroupOperator)
{
    CFakeSource* inner = CFakeSource::Create(false, false);
    CFakeSource* middle = CFakeSource::Create(false, false);
    CTreeOper* outer = new CTreeOper;
    // A non-null start value shows that the call clears the output when it finds nothing.
    IUnknown* found = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(KQGetOutermostEffectWithInterface(static_cast<IKQMediaNode*>(inner), IID_IKQMediaNode, &found), S_FALSE);
    EXPECT_EQ(found, nullptr);
    inner->SetParent(static_cast<IKQMediaNode*>(middle));
    middle->SetParent(outer->GetControllingUnknown());
    // middle offers the same interface and is nearer, yet outer is the expected answer: the search
    // goes on to the end of the parent chain.
    ASSERT_EQ(KQGetOutermostEffectWithInterface(static_cast<IKQMediaNode*>(inner), IID_IKQMediaNode, &found), S_OK);
    // Interface pointers to one object can differ in value, so identity is checked with
    // KQIsSameObject and not with ==.
    EXPECT_EQ(KQIsSameObject(found, outer->GetControllingUnknown()), S_OK);
    found->Release();
    // middle does have a parent, but that alone does not count as being in a group operator.
    EXPECT_EQ(KQIsInGoper(static_cast<IKQMediaNode*>(middle)), S_FALSE);
    EXPECT_EQ(KQIsInGoper(nullptr), E_INVALIDARG);
    // The parent links are cut before the objects are released, so no source is left pointing at a
    // parent that is gone.
    inner->SetParent(nullptr);
    middle->SetParent(nullptr);
    inner->Release();
    middle->Release();
    outer->Release();
}

} // namespace

namespace {

// The plug-in's property container: no curve on the property until one is
// attached; a hierarchy that answers nothing, so the new curve takes the
// defaults.
class CContainer final : public IKQAnimation, public IKQPropComponent, public tovaline_test::HierarchyStub {
public:
    // Hands out pointers without counting them. The container is a member of CHostOper and lives
    // exactly as long as the operator, so AddRef and Release just return fixed numbers and never
    // delete.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown is reachable through several bases, so one is picked for it, which keeps the
        // object's identity the same on each query.
        if (riid == IID_IUnknown || riid == IID_IKQAnimation)
            *ppv = static_cast<IKQAnimation*>(this);
        else if (riid == IID_IKQPropComponent)
            *ppv = static_cast<IKQPropComponent*>(this);
        else if (riid == IID_IKQComponentHierarchy)
            *ppv = static_cast<IKQComponentHierarchy*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetSource(REFGUID id, const KQPARAMS*, IKQMediaNode* source) override
    {
        attachedTo = id;
        attached = platform::ComPtr<IKQMediaNode>(source);
        return S_OK;
    }
    // S_FALSE with a null output says that no curve is attached for this id. That is the state in
    // which exposing the output creates one.
    STDMETHODIMP GetSource(REFGUID id, const KQPARAMS*, REFIID riid, void** out) override
    {
        *out = nullptr;
        return attached && id == attachedTo ? attached->QueryInterface(riid, out) : S_FALSE;
    }
    STDMETHODIMP IsAnimated(REFGUID) override { return S_FALSE; }
    // Records the property and index it was asked about, so that a test can check the request
    // afterwards.
    STDMETHODIMP GetComponent(REFGUID id, ULONG index, tagKQComponent* out) override
    {
        askedFor = id;
        askedIndex = index;
        *out = {};
        out->kind = 1;
        return S_OK;
    }
    STDMETHODIMP GetPropertyID(const tagKQComponent&, GUID*, ULONG*) override { return E_NOTIMPL; }

    GUID attachedTo = GUID_NULL;
    platform::ComPtr<IKQMediaNode> attached;
    GUID askedFor = GUID_NULL;
    ULONG askedIndex = 0;
};

// A host operator whose plug-in keeps its properties in the container.
class CHostOper final : public CTreeOper {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The reference is counted on the operator, because Manage::Release goes there too. Other
        // ids are passed on with the base class named, since an unqualified call would recurse.
        if (riid == IID_IKqManagePlugin) {
            *ppv = static_cast<IKqManagePlugin*>(&m_manage);
            AddRef();
            return S_OK;
        }
        return CTreeOper::QueryInterface(riid, ppv);
    }
    // The proxy ports find the property's source where the plug-in keeps it.
    HRESULT OnGetSource(DISPID dispid, REFIID iid, void** out, BOOL) override
    {
        return container.GetSource(CBaseOper::PropertyKey(dispid), nullptr, iid, out);
    }
    CContainer container;

private:
    // Shares the operator's identity and reference count, so a client can query its way back to
    // the operator. m_owner is a plain pointer: a counted one would have the operator keep itself
    // alive.
    struct Manage final : IKqManagePlugin {
        explicit Manage(CHostOper* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        // Presents the container as the plug-in's effect, which is how the exposure code gets to
        // the property's source.
        STDMETHODIMP GetEffect(REFIID riid, void** out) override
        {
            return m_owner->container.QueryInterface(riid, out);
        }
        STDMETHODIMP SetEffect(IUnknown*) override { return E_NOTIMPL; }
        CHostOper* m_owner;
    } m_manage{this};
};

// Curves come through in-process activation from the test server module: a
// fake curve whose graph ports are those of a small operator with one output.
HRESULT CreateCurve(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (clsid != CLSID_KQVarDoubleToDouble)
        return REGDB_E_CLASSNOTREG;
    CFakeSource* ports = CFakeSource::Create(false, true);
    auto* curve = new FakeSource;
    ports->QueryInterface(IID_IKQMediaNode, curve->portsOf.put_void());
    // The query gave portsOf its own reference, so the local one can go.
    ports->Release();
    const HRESULT hr = curve->QueryInterface(riid, ppv);
    // Drops the creation reference. After a successful query the caller's pointer alone holds the
    // curve; after a failed one this call frees it.
    curve->Release();
    return hr;
}

} // namespace

class CurveActivation : public pendra_test::ServedClasses {
protected:
    // Runs before each test of the fixture, because the class must be registered before an
    // exposure tries to activate it.
    void SetUp() override { Serve("pendra_exposure", CreateCurve, {CLSID_KQVarDoubleToDouble}); }
};

TEST_F(CurveActivation, ExposingTheOutputOfAContainerPropertyWithoutCurveCreatesOne)
{
    auto* oper = new CHostOper;
    IUnknown* effect = oper->GetControllingUnknown();
    ASSERT_EQ(KqExposeOutputForProperty(effect, kProperty), S_OK);
    // A curve for every component of the property was made and attached to it.
    EXPECT_EQ(oper->container.askedFor, kProperty);
    EXPECT_EQ(oper->container.askedIndex, static_cast<ULONG>(-1));
    ASSERT_TRUE(oper->container.attached);
    EXPECT_EQ(oper->container.attachedTo, kProperty);
    ComPtr<IKQVarDoubleToDouble2> curve;
    EXPECT_EQ(oper->container.attached->QueryInterface(IID_IKQVarDoubleToDouble2, curve.put_void()), S_OK);
    // The effect shows the curve's output; a second exposure finds it mapped.
    bool exposed = false;
    for (ULONG i = 0; i < oper->GetNumOutputPorts(); ++i) {
        tagKQMEDIAPORTINFO info;
        static_cast<IKQMediaPortEx*>(oper->GetOutputPort(i))->GetInfo(&info);
        // rfind with position 0 can match at the start only, so this is a prefix test. One
        // matching port is enough.
        exposed = exposed || std::wstring(info.strName).rfind(L"OUT_", 0) == 0;
    }
    EXPECT_TRUE(exposed);
    // Holding the first curve keeps its address from being reused, so equal pointers below prove
    // that the refused second call did not replace it.
    const ComPtr<IKQMediaNode> first = oper->container.attached;
    EXPECT_EQ(KqExposeOutputForProperty(effect, kProperty), E_FAIL);
    EXPECT_EQ(oper->container.attached.get(), first.get());
    // An input exposure never creates one.
    oper->container.attached = {};
    EXPECT_EQ(KqExposeInputForProperty(effect, kProperty, L"V"), E_FAIL);
    EXPECT_FALSE(oper->container.attached);
    oper->Release();
}
