#include <pendra/ole_exception.h>
#include <pendra/prop_tree.h>

#include <corbel/animation_curves.h>
#include <corbel/property.h>
#include <corbel/property_container.h>
#include <corbel/variant.h>
#include <platform/guid.h>
#include <platform/simple_object.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

VARIANT TreeR8(double v)
{
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_R8;
    out.dblVal = v;
    return out;
}

// A plain node built by the wrapper and handed out as a bare record.
tagKQPropTreeNode* MakeNode(const wchar_t* name, const wchar_t* user, LONG dispid, SHORT state = 0)
{
    tagKQPropTreeNode* node = nullptr;
    CKqPropertyTreeNode wrapper(&node);
    EXPECT_EQ(wrapper.Init(name, user, dispid, nullptr, state, nullptr), S_OK);
    return node;
}

void AddOwnedChild(tagKQPropTreeNode* parent, tagKQPropTreeNode* child)
{
    EXPECT_EQ(KqAddPropTreeNodeChild(parent, child), S_OK);
    KqReleasePropTreeNode(child);
}

HRESULT Caught(auto&& body)
{
    return KQCatchFrameworkFailures([&] {
        body();
        return S_OK;
    });
}

class Thing : public platform::SimpleObject<IUnknown> {};

} // namespace

TEST(PropTreeRecords, ReleaseOfMalformedNodeFreesNothing)
{
    tagKQPropTreeNode* node = MakeNode(L"n", L"N", 1);
    node->usNbChildren = 2;
    EXPECT_EQ(KqReleasePropTreeNode(node), E_INVALIDARG);
    EXPECT_STREQ(node->pszName, L"n"); // still there
    node->usNbChildren = 0;
    EXPECT_EQ(KqReleasePropTreeNode(node), S_OK);
    EXPECT_EQ(KqReleasePropTreeNode(nullptr), E_POINTER);
}

TEST(PropTreeRecords, CopyIsDeepAndParentLinksFollowTheTree)
{
    tagKQPropTreeNode* root = MakeNode(nullptr, L"Root", -1);
    tagKQPropTreeNode* group = MakeNode(L"g", L"Group", 10);
    AddOwnedChild(group, MakeNode(L"p", L"Property", 42, 1));
    AddOwnedChild(root, group);

    tagKQPropTreeNode copy;
    ASSERT_EQ(KqPropertyNodeCopy(&copy, root), S_OK);
    ASSERT_EQ(copy.usNbChildren, 1);
    EXPECT_NE(copy.ppChildren[0], root->ppChildren[0]);
    EXPECT_TRUE(KqComparePropTreeNodes(copy.ppChildren[0], root->ppChildren[0]));
    EXPECT_NE(copy.ppChildren[0]->pszUserName, root->ppChildren[0]->pszUserName);

    EXPECT_EQ(KqSetPropTreeNodeParent(root), S_OK);
    EXPECT_EQ(root->ppChildren[0]->pParent, root);
    EXPECT_EQ(root->ppChildren[0]->ppChildren[0]->pParent, root->ppChildren[0]);
    EXPECT_EQ(copy.ppChildren[0]->pParent, nullptr);

    CString path;
    EXPECT_EQ(FindPropTreeNodePath(42, root, path), 0);
    EXPECT_EQ(path, CString(L"Group.Property"));
    EXPECT_EQ(FindPropTreeNodePath(10, root, path), 0);
    EXPECT_EQ(path, CString(L"Group"));
    EXPECT_EQ(FindPropTreeNodePath(7, root, path), 1);

    // A malformed source is refused and the destination is left empty.
    root->ppChildren[0]->usNbChildren = 3;
    root->ppChildren[0]->ppChildren[0]->usNbChildren = 1; // no array behind it
    tagKQPropTreeNode failed;
    EXPECT_EQ(KqPropertyNodeCopy(&failed, root), E_INVALIDARG);
    EXPECT_EQ(failed.usNbChildren, 0);
    EXPECT_EQ(failed.pszUserName, nullptr);
    EXPECT_EQ(failed.lDISPID, -1);
    root->ppChildren[0]->usNbChildren = 1;
    root->ppChildren[0]->ppChildren[0]->usNbChildren = 0;

    for (USHORT i = 0; i < copy.usNbChildren; ++i)
        KqReleasePropTreeNode(copy.ppChildren[i]);
    CoTaskMemFree(copy.ppChildren);
    CoTaskMemFree(copy.pszUserName);
    KqReleasePropTreeNode(root);
}

TEST(PropTreeRecords, AChildBeyondTheSixteenBitCountIsRefused)
{
    tagKQPropTreeNode* parent = MakeNode(nullptr, L"Full", -1);
    tagKQPropTreeNode* child = MakeNode(nullptr, L"One more", 1);
    // A parent already at 65,535 children (the array's entries are not read).
    parent->ppChildren = static_cast<tagKQPropTreeNode**>(CoTaskMemAlloc(sizeof(void*) * 65535));
    parent->usNbChildren = 65535;
    tagKQPropTreeNode** before = parent->ppChildren;
    EXPECT_EQ(KqAddPropTreeNodeChild(parent, child), E_INVALIDARG);
    EXPECT_EQ(parent->usNbChildren, 65535);
    EXPECT_EQ(parent->ppChildren, before);
    CoTaskMemFree(parent->ppChildren);
    parent->ppChildren = nullptr;
    parent->usNbChildren = 0;
    EXPECT_EQ(KqAddPropTreeNodeChild(parent, child), S_OK);
    EXPECT_EQ(parent->usNbChildren, 1);
    KqReleasePropTreeNode(child);
    KqReleasePropTreeNode(parent);
}

TEST(PropTreeRecords, VariantComparisonByType)
{
    VARIANT a = TreeR8(0.0);
    VARIANT b = TreeR8(-0.0);
    EXPECT_FALSE(KqCompareVariants(a, b));
    EXPECT_TRUE(KqCompareVariants(a, a));
    a.vt = b.vt = VT_DATE;
    EXPECT_TRUE(KqCompareVariants(a, b));
    b.vt = VT_R8;
    EXPECT_FALSE(KqCompareVariants(a, b)); // types differ

    VARIANT s1;
    VARIANT s2;
    VariantInit(&s1);
    VariantInit(&s2);
    s1.vt = s2.vt = VT_BSTR;
    s1.bstrVal = nullptr;
    s2.bstrVal = SysAllocString(L"");
    EXPECT_TRUE(KqCompareVariants(s1, s2)); // a null string equals an empty one
    SysFreeString(s2.bstrVal);
    s1.bstrVal = SysAllocString(L"ab");
    s2.bstrVal = SysAllocString(L"ac");
    EXPECT_FALSE(KqCompareVariants(s1, s2));
    VariantClear(&s1);
    VariantClear(&s2);

    // Two interface pointers of one object are the same value.
    auto* thing = new Thing;
    IUnknown* other = new Thing;
    VARIANT u1;
    VARIANT u2;
    VariantInit(&u1);
    VariantInit(&u2);
    u1.vt = u2.vt = VT_UNKNOWN;
    u1.punkVal = thing;
    u2.punkVal = static_cast<IUnknown*>(thing);
    EXPECT_TRUE(KqCompareVariants(u1, u2));
    u2.punkVal = other;
    EXPECT_FALSE(KqCompareVariants(u1, u2));
    thing->Release();
    other->Release();

    VARIANT r1;
    VARIANT r2;
    VariantInit(&r1);
    VariantInit(&r2);
    double x = 1.0;
    double y = 1.0;
    r1.vt = r2.vt = VT_R8 | VT_BYREF;
    r1.byref = &x;
    r2.byref = &y;
    EXPECT_FALSE(KqCompareVariants(r1, r2)); // the pointers, not the values
    r2.byref = &x;
    EXPECT_TRUE(KqCompareVariants(r1, r2));

    SAFEARRAY* arr1 = SafeArrayCreateVector(VT_I4, 0, 3);
    SAFEARRAY* arr2 = SafeArrayCreateVector(VT_I4, 0, 3);
    VARIANT v1;
    VARIANT v2;
    VariantInit(&v1);
    VariantInit(&v2);
    v1.vt = v2.vt = VT_ARRAY | VT_I4;
    v1.parray = arr1;
    v2.parray = arr2;
    EXPECT_TRUE(KqCompareVariants(v1, v2));
    LONG index = 1;
    LONG value = 5;
    SafeArrayPutElement(arr2, &index, &value);
    EXPECT_FALSE(KqCompareVariants(v1, v2));
    VariantClear(&v1);
    VariantClear(&v2);

    VARIANT e1;
    VARIANT e2;
    VariantInit(&e1);
    VariantInit(&e2);
    e1.vt = e2.vt = VT_VOID; // a type without an equality
    EXPECT_FALSE(KqCompareVariants(e1, e2));
}

TEST(PropTreeRecords, NodeComparisonLooksAtIdentityNamesAndValue)
{
    tagKQPropTreeNode* a = MakeNode(L"p", L"P", 3, 0);
    tagKQPropTreeNode* b = MakeNode(L"p", L"P", 3, 1); // animation state is not compared
    EXPECT_TRUE(KqComparePropTreeNodes(a, b));
    EXPECT_TRUE(KqComparePropTreeNodes(nullptr, nullptr));
    EXPECT_FALSE(KqComparePropTreeNodes(a, nullptr));
    CoTaskMemFree(b->pszUserName);
    b->pszUserName = nullptr;
    EXPECT_FALSE(KqComparePropTreeNodes(a, b)); // a missing and a present name
    KqReleasePropTreeNode(a);
    KqReleasePropTreeNode(b);
}

TEST(PropTreeRecords, HidingAGroupHidesOnlyTheLaterOfTwoNamesakes)
{
    tagKQPropTreeNode* root = MakeNode(nullptr, L"Root", -1);
    EXPECT_EQ(KqHidePropertyTreeGroup(root, L"Color"), S_FALSE); // no children
    AddOwnedChild(root, MakeNode(L"Color", L"first", 1));
    tagKQPropTreeNode* later = MakeNode(L"Color", L"second", 2);
    AddOwnedChild(later, MakeNode(L"a", L"A", 3, 0));
    AddOwnedChild(later, MakeNode(L"b", L"B", 4, 1));
    AddOwnedChild(later, MakeNode(L"c", L"C", 5, 2));
    AddOwnedChild(root, later);

    EXPECT_EQ(KqHidePropertyTreeGroup(root, L"color"), S_FALSE); // case matters
    EXPECT_EQ(KqHidePropertyTreeGroup(root, L"Color"), S_OK);
    EXPECT_EQ(root->ppChildren[0]->sAnimationState, 0);
    tagKQPropTreeNode* hidden = root->ppChildren[1];
    EXPECT_EQ(hidden->sAnimationState, 4);
    EXPECT_EQ(hidden->ppChildren[0]->sAnimationState, 4);
    EXPECT_EQ(hidden->ppChildren[1]->sAnimationState, 5);
    EXPECT_EQ(hidden->ppChildren[2]->sAnimationState, 2);
    EXPECT_EQ(KqHidePropertyTreeGroup(nullptr, L"Color"), E_POINTER);
    KqReleasePropTreeNode(root);
}

TEST(PropTreeWrapper, CopiesAreIndependentAndEachIsFreedOnce)
{
    CKqPropertyTreeNode original;
    ASSERT_EQ(original.Init(L"p", L"P", 7, nullptr, 0, nullptr), S_OK);
    original.SetValue(2.5);

    CKqPropertyTreeNode assigned;
    assigned = original;
    CKqPropertyTreeNode constructed(original);
    EXPECT_NE(static_cast<tagKQPropTreeNode*>(assigned), static_cast<tagKQPropTreeNode*>(original));
    assigned.SetDISPID(8);
    EXPECT_EQ(original.GetDISPID(), 7);
    double v = 0;
    constructed.GetValue(v);
    EXPECT_EQ(v, 2.5);

    // Each wrapper frees its own tree; the sanitizer build catches a second free.
    original.Release();
    assigned.Release();
    constructed.Release();
    EXPECT_FALSE(original.IsValid());
    EXPECT_EQ(original.GetDISPID(), -1);

    CKqPropertyTreeNode empty;
    CKqPropertyTreeNode copyOfEmpty(empty);
    EXPECT_TRUE(copyOfEmpty.IsValid());
    EXPECT_EQ(static_cast<tagKQPropTreeNode*>(copyOfEmpty), nullptr);

    CKqPropertyTreeNode moved(std::move(constructed));
    EXPECT_FALSE(constructed.IsValid());
}

TEST(PropTreeWrapper, TypedValuesAndMissingRoot)
{
    tagKQPropTreeNode* node = nullptr;
    CKqPropertyTreeNode wrapper(&node);
    EXPECT_EQ(Caught([&] { wrapper.SetDISPID(1); }), E_UNEXPECTED);
    EXPECT_EQ(wrapper.GetChild(USHORT{0}), nullptr);
    ASSERT_EQ(wrapper.Init(L"n", nullptr, 1, nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(wrapper.Init(L"n", nullptr, 1, nullptr, 0, nullptr), E_UNEXPECTED);

    wrapper.SetValue(CString(L"text"));
    CString text;
    wrapper.GetValue(text);
    EXPECT_EQ(text, CString(L"text"));
    double d = 0;
    EXPECT_EQ(Caught([&] { wrapper.GetValue(d); }), E_INVALIDARG);
    wrapper.SetValue(LONG{-3});
    LONG l = 0;
    wrapper.GetValue(l);
    EXPECT_EQ(l, -3);
    wrapper.SetValue(BYTE{9});
    EXPECT_EQ(wrapper.GetValue()->vt, VT_UI1);

    auto* thing = new Thing;
    wrapper.SetValue(static_cast<IUnknown*>(thing));
    IUnknown* back = nullptr;
    wrapper.GetValue(back);
    EXPECT_EQ(back, thing);
    back->Release();
    thing->Release(); // the node still holds one

    tagKQPropTreeNode* child = MakeNode(L"kid", L"Kid", 12);
    EXPECT_EQ(wrapper.AddChild(child), S_OK);
    KqReleasePropTreeNode(child);
    EXPECT_EQ(wrapper.GetNbChildren(), 1);
    EXPECT_NE(wrapper.GetChild(LONG{12}), nullptr);
    EXPECT_NE(wrapper.GetChild(CString(L"kid")), nullptr);
    EXPECT_EQ(wrapper.GetChild(CString(L"Kid")), nullptr);
    EXPECT_EQ(Caught([&] { wrapper.GetChild(USHORT{1}); }), E_INVALIDARG);

    // The borrowed slot is the caller's: SafeRelease empties it.
    wrapper.SafeRelease();
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(Caught([] { CKqPropertyTreeNode bad(static_cast<tagKQPropTreeNode**>(nullptr)); }), E_POINTER);
}

namespace {

const GUID kPlainId = {0x11111111, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kAnimatedId = {0x22222222, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kHiddenId = {0x33333333, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kChildId = {0x44444444, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kDispatchParam = {0x1ED4F2F0, 0xC90F, 0x11D1, {0x95, 0xF2, 0x00, 0x00, 0xF8, 0x75, 0xC4, 0x68}};

class FakeEnum : public platform::SimpleObject<IKQEnumProperties> {
public:
    explicit FakeEnum(const std::vector<tagKqProperty>* rows) : m_rows(rows) {}
    STDMETHODIMP Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IKQEnumProperties**) override { return E_NOTIMPL; }
    STDMETHODIMP Next(ULONG, tagKqProperty* out, ULONG* fetched) override
    {
        *fetched = 0;
        if (m_next >= m_rows->size())
            return S_FALSE;
        KQPropertyClear(out, 1);
        KQPropertyInit(out);
        HRESULT hr = KQPropertyCopy(out, &(*m_rows)[m_next++]);
        *fetched = SUCCEEDED(hr) ? 1 : 0;
        return hr;
    }

private:
    const std::vector<tagKqProperty>* m_rows;
    std::size_t m_next = 0;
};

// An object with a few properties; it animates through IKQAnimation when asked to.
class FakeProperties final : public IKQProperties, public IKQAnimation {
public:
    FakeProperties(const wchar_t* name, bool animates) : m_name(name), m_animates(animates) {}
    ~FakeProperties()
    {
        ClearRows();
        m_curve->Release();
    }
    void ClearRows()
    {
        for (auto& row : m_rows) {
            row.dwFlags = 0x1FF; // everything the row holds
            KQPropertyClear(&row, 1);
        }
        m_rows.clear();
    }
    void AddRow(REFGUID id, const wchar_t* shortName, const KQVARIANT& value, USHORT caps, LONG dispid = 0)
    {
        tagKqProperty row;
        KQPropertyInit(&row);
        row.guidDefinition = id;
        KQSafeWStringCopy(&row.pszShortName, shortName);
        KQVariantCopy(&row.vValue, &value);
        row.usCapabilities = caps;
        if (dispid) {
            KQParamsSetSize(&row.params, 1);
            KQVARIANT v;
            KQVariantInit(&v);
            v.vt = VT_I4;
            v.lVal = dispid;
            KQParamsAddParam(&row.params, kDispatchParam, &v, 0);
        }
        m_rows.push_back(row);
    }
    IUnknown* m_curve = new Thing;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IKQProperties)
            *out = static_cast<IKQProperties*>(this);
        else if (riid == IID_IKQAnimation && m_animates)
            *out = static_cast<IKQAnimation*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP GetShortName(wchar_t* buffer, ULONG size) override
    {
        wcsncpy(buffer, m_name, size);
        return S_OK;
    }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties** out, ULONG flags) override
    {
        // The records carry the fields asked for.
        m_enumFlags = flags;
        for (auto& row : m_rows)
            row.dwFlags = flags;
        *out = new FakeEnum(&m_rows);
        return S_OK;
    }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT*, const KQPARAMS*) override { return E_NOTIMPL; }
    STDMETHODIMP SetValue(REFGUID, const KQVARIANT*, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return E_NOTIMPL; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetSource(REFGUID, const KQPARAMS*, IKQMediaNode*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSource(REFGUID id, const KQPARAMS*, REFIID riid, void** out) override
    {
        if (id != kAnimatedId || riid != IID_IKQVarDoubleToDouble)
            return S_FALSE;
        m_curve->AddRef();
        *out = m_curve;
        return S_OK;
    }
    STDMETHODIMP IsAnimated(REFGUID) override { return S_FALSE; }

    ULONG m_enumFlags = 0;

private:
    const wchar_t* m_name;
    bool m_animates;
    std::vector<tagKqProperty> m_rows;
    ULONG m_refs = 1;
};

KQVARIANT KqR8(double v)
{
    KQVARIANT out;
    KQVariantInit(&out);
    out.vt = VT_R8;
    out.dblVal = v;
    return out;
}

} // namespace

TEST(PropTreeFromProperties, FlagsZeroGiveABareRoot)
{
    auto* object = new FakeProperties(L"Blur", true);
    object->AddRow(kPlainId, L"Radius", KqR8(2.0), 0);
    tagKQPropTreeNode* tree = reinterpret_cast<tagKQPropTreeNode*>(1);
    ASSERT_EQ(GetTreeDataFromIKQProperties(static_cast<IKQProperties*>(object), &tree, object, 0), S_OK);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->lDISPID, -1);
    EXPECT_EQ(tree->pszName, nullptr);
    EXPECT_EQ(tree->pszUserName, nullptr);
    EXPECT_EQ(tree->vValue.vt, VT_EMPTY);
    EXPECT_EQ(tree->usNbChildren, 0);
    KqReleasePropTreeNode(tree);
    EXPECT_EQ(GetTreeDataFromIKQProperties(static_cast<IKQProperties*>(object), nullptr, object, 0), E_POINTER);
    object->Release();
}

TEST(PropTreeFromProperties, AllFlagsBuildNamedValuedAnimatedChildren)
{
    auto* inner = new FakeProperties(L"Inner", false);
    inner->AddRow(kPlainId, L"Depth", KqR8(1.0), 0);
    auto* object = new FakeProperties(L"Blur", true);
    object->AddRow(kPlainId, L"Radius", KqR8(2.0), 0);
    object->AddRow(kAnimatedId, L"Amount", KqR8(3.0), KQCAPS_ANIMATABLE, 1200);
    object->AddRow(kHiddenId, L"Secret", KqR8(4.0), 0x8);
    KQVARIANT holder;
    KQVariantInit(&holder);
    holder.vt = VT_UNKNOWN;
    holder.punkVal = static_cast<IKQProperties*>(inner);
    object->AddRow(kChildId, L"Child", holder, 0);
    inner->Release();

    tagKQPropTreeNode* tree = nullptr;
    ASSERT_EQ(GetTreeDataFromIKQProperties(static_cast<IKQProperties*>(object), &tree, object, 0x5F), S_OK);
    EXPECT_EQ(object->m_enumFlags, 0x21u | 0x2 | 0x8 | 0x10);
    EXPECT_STREQ(tree->pszUserName, L"Blur");
    EXPECT_EQ(tree->vValue.vt, VT_UNKNOWN);
    ASSERT_EQ(tree->usNbChildren, 3); // the hidden property is left out

    wchar_t idText[40];
    StringFromGUID2(kPlainId, idText, 40);
    tagKQPropTreeNode* radius = tree->ppChildren[0];
    EXPECT_STREQ(radius->pszName, idText);
    EXPECT_STREQ(radius->pszUserName, L"Radius");
    EXPECT_EQ(radius->vValue.vt, VT_R8);
    EXPECT_EQ(radius->vValue.dblVal, 2.0);
    EXPECT_EQ(radius->sAnimationState, 0);
    EXPECT_EQ(radius->lDISPID, 0);

    tagKQPropTreeNode* amount = tree->ppChildren[1];
    EXPECT_EQ(amount->sAnimationState, 1);
    EXPECT_EQ(amount->lDISPID, 1200);
    ASSERT_EQ(amount->vValue.vt, VT_UNKNOWN); // the animation object in place of the value
    EXPECT_EQ(amount->vValue.punkVal, object->m_curve);

    tagKQPropTreeNode* child = tree->ppChildren[2];
    StringFromGUID2(kChildId, idText, 40);
    EXPECT_STREQ(child->pszName, idText);
    EXPECT_STREQ(child->pszUserName, L"Inner");
    EXPECT_EQ(child->lDISPID, 0);
    ASSERT_EQ(child->usNbChildren, 1);
    EXPECT_STREQ(child->ppChildren[0]->pszUserName, L"Depth");

    KqReleasePropTreeNode(tree);
    object->Release();
}

TEST(PropTreeFromProperties, AnimatableWithoutAnimationInterfaceFallsBackToPlain)
{
    auto* object = new FakeProperties(L"Plain", false);
    object->AddRow(kAnimatedId, L"Amount", KqR8(3.0), KQCAPS_ANIMATABLE, 5);
    tagKQPropTreeNode* tree = nullptr;
    ASSERT_EQ(GetTreeDataFromIKQProperties(static_cast<IKQProperties*>(object), &tree, object, 0x50), S_OK);
    ASSERT_EQ(tree->usNbChildren, 1);
    EXPECT_EQ(tree->ppChildren[0]->sAnimationState, 0);
    EXPECT_EQ(tree->ppChildren[0]->lDISPID, 5);
    EXPECT_STREQ(tree->ppChildren[0]->pszName, L"");
    KqReleasePropTreeNode(tree);
    object->Release();
}

TEST(PropTreeFromProperties, AnObjectReachedAgainBelowItselfIsAPlainValue)
{
    auto* object = new FakeProperties(L"Loop", false);
    KQVARIANT self;
    KQVariantInit(&self);
    self.vt = VT_UNKNOWN;
    self.punkVal = static_cast<IKQProperties*>(object);
    object->AddRow(kChildId, L"Itself", self, 0);
    tagKQPropTreeNode* tree = nullptr;
    ASSERT_EQ(GetTreeDataFromIKQProperties(static_cast<IKQProperties*>(object), &tree, object, 0x4A), S_OK);
    ASSERT_EQ(tree->usNbChildren, 1);
    EXPECT_EQ(tree->ppChildren[0]->usNbChildren, 0);
    EXPECT_STREQ(tree->ppChildren[0]->pszUserName, L"Itself");
    EXPECT_EQ(tree->ppChildren[0]->vValue.vt, VT_UNKNOWN);
    KqReleasePropTreeNode(tree);
    object->ClearRows(); // the row held a reference to the object itself
    object->Release();
}
