/*
 * Builds property trees from small test components through GetTreeData and checks which nodes,
 * names, values and subtrees each combination of flags yields. Every component lists its
 * properties in a static map whose rows join a DISPID, a getter and a string id; the fixture
 * registers the string table for those ids before a test and removes it afterwards. Property 13 of
 * ParentComponent is animated, so a variable has to be bound to it before a tree with values is
 * built. Tree owns a finished tree, while the last tests also drive the node-building functions
 * directly.
 */
#include "fake_anim_source.h"

#include <pendra/component.h>
#include <pendra/kq_var.h>
#include <pendra/prop_tree.h>

#include <platform/resource.h>
#include <platform/simple_object.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The string table the test classes name their properties from.
int g_resourceAnchor;
// The address of a static object gives a non-null handle that no other object shares. Registering,
// looking up and unregistering the texts must all use this same handle.
HINSTANCE TestResources()
{
    return reinterpret_cast<HINSTANCE>(&g_resourceAnchor);
}

void RegisterTexts()
{
    // Most ids are the string ids in the property maps below; 105 and 107 name the groups in
    // LeafAndGroupNodes. The array is static, so it stays valid after this function returns.
    static const platform::StringResource texts[] = {
        {100, L"Level"},   {101, L"Blur Settings"}, {102, L"Gain"},  {103, L"Mode"},
        {104, L"Opacity"}, {105, L"Colour"},        {106, L"Extra"}, {107, L"More"},
    };
    platform::RegisterStringTable(TestResources(), texts, std::size(texts));
}

// All the test components share this class id. What sets them apart is the static property map of
// each class, which also holds the tree cache.
const CLSID kTreeClass = {0x7E57C0DE, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}};

// Answers the questions every test component is asked; a derived class sets m_name in its
// constructor and adds its own property map.
class TreeTestComponent : public COleComponentEx {
public:
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = kTreeClass;
        return S_OK;
    }
    HINSTANCE GetResourceInstance() override { return TestResources(); }
    HRESULT GetUserNameW(wchar_t** name) override
    {
        // The extra character is the terminator, so "Inner" takes six wchar_t. The memory comes
        // from CoTaskMemAlloc and passes to the caller, who has to free it with CoTaskMemFree.
        const std::size_t bytes = (m_name.size() + 1) * sizeof(wchar_t);
        *name = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        std::wmemcpy(*name, m_name.c_str(), m_name.size() + 1);
        return S_OK;
    }
    // Becomes the user name of the component's root node, and the part in parentheses when the
    // component sits in another one's property.
    std::wstring m_name = L"Component";
};

// A component with two visible properties.
class ChildComponent : public TreeTestComponent {
public:
    // The entries are filled in by m_aKqPropertyEntries below, and the implementing macro chains
    // this map to that of COleComponentEx.
    KQ_DECLARE_KQ_PROPERTIES_MAP()
    ChildComponent() { m_name = L"Inner"; }
    double m_gain = 0.5;
    LONG m_mode = 2;
};

// The cast is unchecked. It holds because this getter is listed only in the map of ChildComponent,
// so self is one; listing it in another class's map would read the wrong object.
HRESULT GetGain(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<ChildComponent&>(self).m_gain);
}
HRESULT GetMode(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<ChildComponent&>(self).m_mode);
}

// clang-format off
const KQ_DISPATCH_ENTRY ChildComponent::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY_DESC(1, L"Gain", VT_R8, GetGain, nullptr, 102, KQPROP_TREE),
    KQ_DISP_PROPERTY_DESC(2, L"Mode", VT_I4, GetMode, nullptr, 103, KQPROP_TREE),
    KQ_DISP_END(),
};
// clang-format on
KQ_IMPLEMENT_PROPERTIES_MAP(ChildComponent, &COleComponentEx::GetThisKqPropertiesMap)

// A component with a plain, a hidden, an animated and a child-component property.
class ParentComponent : public TreeTestComponent {
public:
    KQ_DECLARE_KQ_PROPERTIES_MAP()
    ParentComponent() : m_child(new ChildComponent) { m_name = L"Outer"; }
    // Gives back the creator's reference that new made in the constructor.
    ~ParentComponent() override { m_child->Release(); }
    double m_level = 1.5;
    double m_opacity = 0.25;
    ChildComponent* m_child;
};

// Serves both "Level" and "Secret". The two rows differ in KQPROP_TREE, so when "Secret" is
// missing from a tree the flag is the reason and not a failing getter.
HRESULT GetLevel(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<ParentComponent&>(self).m_level);
}
HRESULT GetOpacity(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<ParentComponent&>(self).m_opacity);
}
// Hands out the child as an IUnknown value; from that value the tree builder finds that the
// property holds a component and adds its subtree.
HRESULT GetSub(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, static_cast<ParentComponent&>(self).m_child->GetControllingUnknown());
}

// clang-format off
const KQ_DISPATCH_ENTRY ParentComponent::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY_DESC(10, L"Level", VT_R8, GetLevel, nullptr, 100, KQPROP_TREE),
    KQ_DISP_PROPERTY_DESC(11, L"Secret", VT_R8, GetLevel, nullptr, 106, 0),
    KQ_DISP_PROPERTY_DESC(12, L"Sub", VT_UNKNOWN, GetSub, nullptr, 101, KQPROP_TREE),
    KQ_DISP_PROPERTY_DESC(13, L"Opacity", VT_R8, GetOpacity, nullptr, 104, KQPROP_TREE | KQPROP_ANIMATED),
    KQ_DISP_END(),
};
// clang-format on
KQ_IMPLEMENT_PROPERTIES_MAP(ParentComponent, &COleComponentEx::GetThisKqPropertiesMap)

// A component with a property that leads back to itself.
class LoopComponent : public TreeTestComponent {
public:
    KQ_DECLARE_KQ_PROPERTIES_MAP()
};

// Returns the component's own identity, which makes a cycle of length one for the tree builder to
// detect.
HRESULT GetItself(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, self.GetControllingUnknown());
}

// clang-format off
const KQ_DISPATCH_ENTRY LoopComponent::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY_DESC(20, L"Itself", VT_UNKNOWN, GetItself, nullptr, 106, KQPROP_TREE),
    KQ_DISP_END(),
};
// clang-format on
KQ_IMPLEMENT_PROPERTIES_MAP(LoopComponent, &COleComponentEx::GetThisKqPropertiesMap)

// The variable of an animated property, with or without a curve.
class FakeVariable final : public IKqComponentVar {
public:
    // Accepts only the double type, in line with the VT_R8 type of the property it is bound to.
    BOOL IsA(REFGUID type) const override { return type == KQVARTYPE_Double; }
    void SetDispID(DISPID id) override { m_dispid = id; }
    DISPID GetDispID() override { return m_dispid; }
    HRESULT SetOwnerAnimSink(IKqAnimNotifySink*) override { return S_OK; }
    HRESULT SetGlobalStart(double) override { return S_OK; }
    HRESULT GetDuration(double* d) override
    {
        *d = 0;
        return S_OK;
    }
    HRESULT SetDuration(double) override { return S_OK; }
    HRESULT TrimStart(double, int) override { return S_OK; }
    HRESULT TrimEnd(double, int) override { return S_OK; }
    HRESULT Save(IStream*, BOOL) override { return S_OK; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT GetSize(ULARGE_INTEGER* size) override
    {
        size->QuadPart = 0;
        return S_OK;
    }
    // Follows m_curve, so a test switches the animation on or off just by setting or clearing that
    // pointer.
    BOOL IsAnimated() override { return m_curve != nullptr; }
    // Without a curve the result is S_FALSE and a null pointer. With one, QueryInterface adds a
    // reference that belongs to the caller.
    HRESULT GetFCurve(REFIID iid, void** out, BOOL) override
    {
        *out = nullptr;
        return m_curve ? m_curve->QueryInterface(iid, out) : S_FALSE;
    }
    HRESULT SetSource(IKQMediaNode*) override { return S_OK; }
    HRESULT RemoveAnimation() override { return S_OK; }
    HRESULT ResetAnimation(double) override { return S_OK; }
    // Differs from the component's m_opacity of 0.25 on purpose of the checks: a tree showing 0.25
    // must have taken it from the getter and not from here.
    double Eval(double) override { return 0; }
    HRESULT SetKey(double, double, LONG, double) override { return S_OK; }
    HRESULT RemoveKey(double, double) override { return S_OK; }
    HRESULT GetFirstKey(double*) override { return S_FALSE; }
    HRESULT GetLastKey(double*) override { return S_FALSE; }
    HRESULT GetPrevKey(double, double*, double) override { return S_FALSE; }
    HRESULT GetNextKey(double, double*, double) override { return S_FALSE; }
    HRESULT GetState(double, ULONG* state, double) override
    {
        *state = 0x20;
        return S_OK;
    }
    HRESULT SetDefaultSegmentType(int) override { return S_OK; }

    // A borrowed pointer that this class never releases. The test that sets it keeps the reference
    // and clears the pointer before giving the curve up.
    IUnknown* m_curve = nullptr;
    DISPID m_dispid = -1;
};

class Curve : public platform::SimpleObject<IUnknown> {};

// Releases the tree when the test's scope ends, also when an ASSERT leaves early. The root stays
// null after a failed build, and then there is nothing to release.
struct Tree {
    tagKQPropTreeNode* root = nullptr;
    ~Tree()
    {
        if (root)
            KqReleasePropTreeNode(root);
    }
};

class ComponentTree : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterTexts();
        m_parent = new ParentComponent;
        // Trees with values need this binding: without it GetTreeData fails with E_UNEXPECTED, as
        // AnAnimatedPropertyShowsItsCurve checks. The variable is a fixture member and so outlives
        // the component, which TearDown releases.
        ASSERT_EQ(m_parent->BindDispidToVariable(13, &m_variable), S_OK);
    }
    void TearDown() override
    {
        m_parent->Release();
        platform::UnregisterStringTable(TestResources());
    }
    HRESULT Build(Tree& tree, ULONG flags) { return m_parent->GetPropertyTreeFace()->GetTreeData(&tree.root, flags); }

    ParentComponent* m_parent = nullptr;
    FakeVariable m_variable;
};

TEST_F(ComponentTree, FlagsZeroGiveABareRoot)
{
    Tree tree;
    ASSERT_EQ(Build(tree, 0), S_OK);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->lDISPID, -1);
    EXPECT_EQ(tree.root->pszName, nullptr);
    EXPECT_EQ(tree.root->pszUserName, nullptr);
    EXPECT_EQ(tree.root->vValue.vt, VT_EMPTY);
    EXPECT_EQ(tree.root->hBitmap, nullptr);
    EXPECT_EQ(tree.root->usNbChildren, 0);
    // A null result pointer is refused even when no flag asks for anything.
    EXPECT_EQ(m_parent->GetPropertyTreeFace()->GetTreeData(nullptr, 0), E_POINTER);
}

TEST_F(ComponentTree, VisiblePropertiesAndAChildComponentsSubtree)
{
    Tree tree;
    // In these tests 0x1 goes with names, 0x2 with user names, 0x8 with values and 0x40 with
    // children; 0x4 puts the property's own DISPID on a child component's node.
    ASSERT_EQ(Build(tree, 0x1 | 0x2 | 0x4 | 0x8 | 0x40), S_OK);
    EXPECT_STREQ(tree.root->pszUserName, L"Outer");
    EXPECT_EQ(tree.root->vValue.vt, VT_UNKNOWN);
    ASSERT_EQ(tree.root->usNbChildren, 3); // "Secret" is not shown

    tagKQPropTreeNode* level = tree.root->ppChildren[0];
    EXPECT_STREQ(level->pszName, L"Level");
    EXPECT_STREQ(level->pszUserName, L"Level");
    EXPECT_EQ(level->lDISPID, 10);
    EXPECT_EQ(level->vValue.dblVal, 1.5);

    tagKQPropTreeNode* sub = tree.root->ppChildren[1];
    EXPECT_STREQ(sub->pszName, L"Sub");
    // Joins the property's text, id 101, with the child's own user name: "Blur Settings" and
    // "Inner" give "Blur Settings |(Inner)|".
    EXPECT_STREQ(sub->pszUserName, L"Blur Settings |(Inner)|");
    EXPECT_EQ(sub->lDISPID, 12);
    ASSERT_EQ(sub->usNbChildren, 2);
    EXPECT_STREQ(sub->ppChildren[0]->pszUserName, L"Gain");
    EXPECT_EQ(sub->ppChildren[1]->vValue.lVal, 2);

    // Without a curve the animated property shows its current value.
    tagKQPropTreeNode* opacity = tree.root->ppChildren[2];
    // The state is 1 although IsAnimated answers FALSE, so it marks a property that can be
    // animated and not one that has a curve.
    EXPECT_EQ(opacity->sAnimationState, 1);
    EXPECT_EQ(opacity->vValue.vt, VT_R8);
    EXPECT_EQ(opacity->vValue.dblVal, 0.25);

    CString path;
    // DISPID 2 exists only in the child, so the search has to descend. The path joins user names
    // with a dot and leaves out the root's "Outer".
    EXPECT_EQ(FindPropTreeNodePath(2, tree.root, path), 0);
    EXPECT_EQ(path, CString(L"Blur Settings |(Inner)|.Mode"));
}

TEST_F(ComponentTree, WhatTheFlagsLeaveOut)
{
    // Without values no child component is seen: its property is a plain node.
    Tree plain;
    ASSERT_EQ(Build(plain, 0x40), S_OK);
    ASSERT_EQ(plain.root->usNbChildren, 3);
    EXPECT_EQ(plain.root->ppChildren[1]->lDISPID, 12);
    EXPECT_EQ(plain.root->ppChildren[1]->usNbChildren, 0);
    EXPECT_STREQ(plain.root->ppChildren[0]->pszUserName, L"");
    EXPECT_EQ(plain.root->ppChildren[2]->sAnimationState, 0); // neither 8 nor 0x10 asked

    // With values but without bit 4 the child keeps its own root DISPID.
    Tree valued;
    ASSERT_EQ(Build(valued, 0x8 | 0x40), S_OK);
    EXPECT_EQ(valued.root->ppChildren[1]->lDISPID, -1);
    EXPECT_EQ(valued.root->ppChildren[1]->pszUserName, nullptr);
    // The child's tree is built with the same flags, so 0x40 brings in its two properties as well.
    EXPECT_EQ(valued.root->ppChildren[1]->usNbChildren, 2);

    Tree flagged;
    ASSERT_EQ(Build(flagged, 0x10 | 0x40), S_OK);
    EXPECT_EQ(flagged.root->ppChildren[2]->sAnimationState, 1);
    // Bit 0x10 asks for the animation state alone; the value stays empty because 0x8 is not set.
    EXPECT_EQ(flagged.root->ppChildren[2]->vValue.vt, VT_EMPTY);
}

TEST_F(ComponentTree, AnAnimatedPropertyShowsItsCurve)
{
    auto* curve = new Curve;
    // Must be set before the build, which asks the variable for its curve at that moment.
    m_variable.m_curve = curve;
    Tree tree;
    // Bit 0x100 stands in place of 0x40 and also yields the children, with "Opacity" still third.
    ASSERT_EQ(Build(tree, 0x8 | 0x100), S_OK);
    tagKQPropTreeNode* opacity = tree.root->ppChildren[2];
    EXPECT_EQ(opacity->sAnimationState, 1);
    ASSERT_EQ(opacity->vValue.vt, VT_UNKNOWN);
    EXPECT_EQ(opacity->vValue.punkVal, static_cast<IUnknown*>(curve));
    // Cleared before the release so that the variable is not left with a pointer the test no
    // longer holds.
    m_variable.m_curve = nullptr;
    curve->Release();

    // An animated property without its variable cannot be shown.
    auto* bare = new ParentComponent;
    Tree failed;
    // One property that cannot be shown fails the whole build, and no partial tree comes back.
    EXPECT_EQ(bare->GetPropertyTreeFace()->GetTreeData(&failed.root, 0x8 | 0x40), E_UNEXPECTED);
    EXPECT_EQ(failed.root, nullptr);
    bare->Release();
}

TEST_F(ComponentTree, TheClassCacheGivesTheSameChildrenAgain)
{
    Tree first;
    Tree second;
    ASSERT_EQ(Build(first, 0x1 | 0x40), S_OK);
    // The cache lives in the class's static map, so every ParentComponent shares it and an earlier
    // test may already have filled it. For that reason only the state after a build is checked.
    EXPECT_TRUE(ParentComponent::GetThisKqPropertiesMap()->bTreeCacheBuilt);
    // Four properties less the hidden "Secret" leave three.
    EXPECT_EQ(ParentComponent::GetThisKqPropertiesMap()->treeCache.size(), 3u);
    ASSERT_EQ(Build(second, 0x1 | 0x40), S_OK);
    ASSERT_EQ(first.root->usNbChildren, second.root->usNbChildren);
    // Comparing by index checks the order as well as the names.
    for (USHORT i = 0; i < first.root->usNbChildren; ++i)
        EXPECT_STREQ(first.root->ppChildren[i]->pszName, second.root->ppChildren[i]->pszName);
}

TEST_F(ComponentTree, LeafAndGroupNodes)
{
    tagKQPropTreeNode* node = nullptr;
    // With a null node the first call creates the root; the following calls find it set and append
    // children to it.
    ASSERT_EQ(COleComponentEx::AddTreeNode(&node, L"group", L"Group", -1, nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(COleComponentEx::AddTreeNode(&node, L"a", L"A", 1, nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(COleComponentEx::AddTreeNode(&node, L"b", L"B", 2, nullptr, 0, nullptr), S_OK);
    static const DISPID three[] = {10, 12, 13};
    // The header holds a string id, a count and the DISPIDs; the count has to match the length of
    // the array.
    const COleComponentEx::tagGroupPropertyNodeHeader header{105, 3, three};
    // Leaves go straight under the node after the existing ones, 2 + 3 = 5, and the header's text
    // 105 makes no node of its own.
    ASSERT_EQ(m_parent->CreateLeafNodes(node, &header, 0x1 | 0x2), S_OK);
    ASSERT_EQ(node->usNbChildren, 5);
    EXPECT_STREQ(node->ppChildren[0]->pszName, L"a");
    EXPECT_STREQ(node->ppChildren[1]->pszName, L"b");
    EXPECT_STREQ(node->ppChildren[2]->pszName, L"Level");
    EXPECT_EQ(m_parent->CreateLeafNodes(nullptr, &header, 0), E_POINTER);

    static const DISPID one[] = {10};
    const COleComponentEx::tagGroupPropertyNodeHeader groups[] = {{105, 1, one}, {107, 1, one}};
    // Here each header does become a node, 5 + 2 = 7, named by its string id, without a DISPID of
    // its own (-1) and with its properties below it.
    ASSERT_EQ(m_parent->CreateSubNodes(groups, 2, node, 0x1 | 0x2), S_OK);
    ASSERT_EQ(node->usNbChildren, 7);
    tagKQPropTreeNode* colour = node->ppChildren[5];
    EXPECT_STREQ(colour->pszName, L"Colour");
    EXPECT_STREQ(colour->pszUserName, L"Colour");
    EXPECT_EQ(colour->lDISPID, -1);
    ASSERT_EQ(colour->usNbChildren, 1);
    EXPECT_EQ(colour->ppChildren[0]->lDISPID, 10);
    EXPECT_STREQ(node->ppChildren[6]->pszName, L"More");
    KqReleasePropTreeNode(node);
}

TEST_F(ComponentTree, AFrameworkVariableShowsItsSourceAsTheCurve)
{
    // A component of its own is used because the fixture has already bound its variable to
    // property 13 of m_parent.
    auto* component = new ParentComponent;
    CKqDoubleVar opacity(0.25);
    ASSERT_EQ(component->BindDispidToVariable(13, &opacity), S_OK);
    EXPECT_EQ(opacity.GetDispID(), 13);
    Tree plain;
    ASSERT_EQ(component->GetPropertyTreeFace()->GetTreeData(&plain.root, 0x8 | 0x40), S_OK);
    EXPECT_EQ(plain.root->ppChildren[2]->vValue.vt, VT_R8);

    Animated animated(opacity);
    Tree keyed;
    ASSERT_EQ(component->GetPropertyTreeFace()->GetTreeData(&keyed.root, 0x8 | 0x40), S_OK);
    tagKQPropTreeNode* node = keyed.root->ppChildren[2];
    ASSERT_EQ(node->vValue.vt, VT_UNKNOWN);
    // Compares object identity, since two interface pointers to one object may differ in value.
    EXPECT_EQ(KQIsSameObject(node->vValue.punkVal, static_cast<IKQMediaNode*>(animated.source)), S_OK);
    opacity.RemoveAnimation();
    // Released while opacity is still in scope, because the component was given that variable's
    // address.
    component->Release();
}

TEST_F(ComponentTree, APropertyLeadingBackToItsComponentIsAPlainValue)
{
    auto* loop = new LoopComponent;
    Tree tree;
    ASSERT_EQ(loop->GetPropertyTreeFace()->GetTreeData(&tree.root, 0x1 | 0x8 | 0x40), S_OK);
    ASSERT_EQ(tree.root->usNbChildren, 1);
    EXPECT_STREQ(tree.root->ppChildren[0]->pszName, L"Itself");
    // The cycle ends at the first repeat. Following the value would nest "Itself" inside "Itself"
    // without end.
    EXPECT_EQ(tree.root->ppChildren[0]->usNbChildren, 0);
    EXPECT_EQ(tree.root->ppChildren[0]->vValue.vt, VT_UNKNOWN);
    tree.root->ppChildren[0]->vValue.punkVal->Release(); // the node's reference to the component itself
    // Marked empty so that the tree keeps no pointer whose reference has just been given back; the
    // root's value gets the same treatment.
    tree.root->ppChildren[0]->vValue.vt = VT_EMPTY;
    tree.root->vValue.punkVal->Release();
    tree.root->vValue.vt = VT_EMPTY;
    loop->Release();
}

} // namespace
