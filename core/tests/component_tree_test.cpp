// Component trees of containers: construction from a hierarchy map or flat
// from the properties map, sharing between containers of a class, dynamic
// components, the hierarchy face (walks, values, nested hierarchies, sinks)
// and name paths.
#include "property_container_fixture.h"

#include <corbel/base_child.h>
#include <corbel/static_hierarchy.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace corbel_test;

namespace {

// The map macro takes the address of this handle, and nothing here assigns it, so it stays null.
HINSTANCE g_module = nullptr;

// Builds identifiers that differ in Data1 alone: H(1) gives 0x7E580001, and H(40), used further
// down as an attribute identifier, gives 0x7E580028. Equal numbers give equal identifiers, so each
// constant needs its own number.
GUID H(ULONG n)
{
    return GUID{0x7E580000u + n, 0x4321, 0x8765, {8, 7, 6, 5, 4, 3, 2, 1}};
}

// The using directive also makes corbel_test::kGain visible, so a second kGain declared here would
// be ambiguous when used unqualified; hence kGainH. The hierarchy rows store pointers to these
// constants, which works because they live as long as the program.
const GUID kRootH = H(1), kColor = H(2), kGainH = H(3), kLift = H(4), kBand = H(5), kLevel = H(6), kObj = H(7);
const GUID kDynFlat = H(8);

// The braces zero whatever is not assigned below, so these definitions carry no default value. One
// text fills all three name fields, which makes the short and the long name of a property read the
// same in paths and lookups.
IKQParamDef* MakeDef(REFGUID id, const wchar_t* name, VARTYPE vt, WORD caps)
{
    QKQDefinition d{};
    d.guid = id;
    d.bShareable = TRUE;
    d.usCapabilities = caps;
    d.usClassification = 1;
    d.vt = vt;
    d.pszParamName = name;
    d.pszShortName = name;
    d.pszLongName = name;
    return new CKQParamDef(&d);
}

// Container whose tree comes from s_rows while its values live in three members. Color, Band and
// Level appear in the rows but have no entry in the properties map: Color is a pure group, and
// Level gets its values at run time through AddDynamicProperty.
class CColorFx : public CKQPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    const tagKQHierarchyMap* GetHierarchyMap() override { return &s_map; }
    // Drops the reference held in m_pObject. Tests store a newly made container there without
    // AddRef, so its creation reference changes hands, and releasing the outer container releases
    // the inner one too. Such a test must not release the inner container itself.
    ~CColorFx() override
    {
        if (m_pObject)
            m_pObject->Release();
    }
    double m_dGain = 1.0;
    double m_dLift = 0.0;
    IUnknown* m_pObject = nullptr;
    static tagKQHierarchyMap s_map;
};

// The rows describe the tree in depth-first order: each group row is closed by its matching end
// row, and KQHP_END stops the table. Root holds Color (with Gain inside), Lift, Obj and the Band
// template (with Level inside). Row order is sibling order, so moving a row changes what
// GetNextSiblingComponent is expected to return.
const tagKQHierarchyProperty s_rows[] = {
    {0, 0, 0, &kRootH, &kRootH},
    {KQHP_GROUP, 0, 0, &kColor, &kColor},
    {KQHP_LEAF, 0, 0, &kGainH, &kGainH},
    {KQHP_END_GROUP, 0, 0, &GUID_NULL, &GUID_NULL},
    {KQHP_LEAF, 0, 0, &kLift, &kLift},
    {KQHP_LEAF, 0, 0, &kObj, &kObj},
    {KQHP_DYN_GROUP, 0, 0, &kBand, &kBand},
    {KQHP_DYN_LEAF, 0, 0, &kLevel, &kLevel},
    {KQHP_END_DYN_GROUP, 0, 0, &GUID_NULL, &GUID_NULL},
    {KQHP_END, 0, 0, &GUID_NULL, &GUID_NULL},
};
// The first field links to the base container's hierarchy map, the second supplies this class's
// rows.
tagKQHierarchyMap CColorFx::s_map = {&CKQBasePropertyContainer::m_HierarchiesMap, s_rows};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CColorFx, CKQPropertyContainer, &g_module)
    KQ_PROPERTY_ENTRY(MakeDef(kGainH, L"Gain", VT_R8, 0x0004), KQ_MEMBER_OFFSET(CColorFx, m_dGain), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(MakeDef(kLift, L"Lift", VT_R8, 0x0001), KQ_MEMBER_OFFSET(CColorFx, m_dLift), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(MakeDef(kObj, L"Obj", VT_UNKNOWN, 0), KQ_MEMBER_OFFSET(CColorFx, m_pObject), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

// A container nested in an owner: it answers its owner through IKQChild.
class CNestedFx : public CColorFx {
public:
    // Answers IKQChild with the embedded m_child and passes other requests on. A null ppv also
    // goes to the base class, because the test of ppv comes before the write.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == IID_IKQChild) {
            *ppv = static_cast<IKQChild*>(&m_child);
            AddRef();
            return S_OK;
        }
        return CColorFx::QueryInterface(riid, ppv);
    }
    // Has no count or identity of its own: the three IUnknown methods forward to the enclosing
    // container. A pointer to m_child therefore keeps the whole container alive, and asking it for
    // another interface leads back to the container.
    struct Child : IKQChild {
        CNestedFx* self = nullptr;
        // Deliberately uncounted. The owner already holds this container through m_pObject, and a
        // counted pointer back would form a cycle that keeps both alive. It must be cleared before
        // the owner goes away.
        IUnknown* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return self->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return self->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return self->Release(); }
        STDMETHODIMP SetParent(IUnknown* parent) override
        {
            owner = parent;
            return S_OK;
        }
        STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override
        {
            // Without an owner the call fails and leaves the output pointer as it was.
            return owner ? owner->QueryInterface(riid, reinterpret_cast<void**>(parent)) : E_FAIL;
        }
    } m_child;
    // The forwarding methods dereference self, so it has to be set before anyone can ask for
    // IKQChild.
    CNestedFx() { m_child.self = this; }
};

// A class whose dynamic values become flat leaves: its associated map is not
// its own.
class CFlat : public CTestComponent {
public:
    const KQPROPERTIES_MAP* GetAssociatedPropertiesMap() override { return &CKQBasePropertyContainer::m_PropertiesMap; }
};

class ComponentTreeTest : public ::testing::Test {
protected:
    // Enters a definition for each identifier used in s_rows apart from the null ones. Root,
    // Color, Band and Level have no map entry in CColorFx, so this is where the names in a path
    // such as Root.Color.Gain can come from.
    void SetUp() override
    {
        for (auto [id, name] : std::initializer_list<std::pair<GUID, const wchar_t*>>{{kRootH, L"Root"},
                                                                                      {kColor, L"Color"},
                                                                                      {kGainH, L"Gain"},
                                                                                      {kLift, L"Lift"},
                                                                                      {kBand, L"Band"},
                                                                                      {kLevel, L"Level"},
                                                                                      {kObj, L"Obj"}})
            dict.dict->shared[id] = MakeDef(id, name, VT_R8, id == kLift ? 0x0001 : 0x0004);
    }
    // Shorthand for looking up the identifier of a property's component. It uses EXPECT because a
    // fatal assertion needs a void function; after a failed lookup the caller goes on with a
    // zeroed identifier.
    static tagKQComponent Id(IKQPropComponent* c, REFGUID id, ULONG index = 0xFFFFFFFFu)
    {
        tagKQComponent out{};
        EXPECT_EQ(c->GetComponent(id, index, &out), S_OK);
        return out;
    }
    // Copies the path into a string before freeing it, since the caller of GetComponentNamePath
    // owns the task memory. A failure becomes the text <failed>, which then shows up in the
    // comparison.
    static std::wstring Path(IKQComponentHierarchy* h, const tagKQComponent& c, const tagKQComponent& base,
                             BOOL includeBase)
    {
        wchar_t* path = nullptr;
        if (FAILED(h->GetComponentNamePath(c, base, includeBase, 0, 0, &path)))
            return L"<failed>";
        std::wstring text = path;
        CoTaskMemFree(path);
        return text;
    }
    // Assembles the instance number from the first four payload bytes, low byte first: 02 01 00 00
    // gives 2 + 256 = 258.
    static LONG Instance(const tagKQComponent& c)
    {
        return static_cast<LONG>(c.payload[0] | (c.payload[1] << 8) | (c.payload[2] << 16) | (c.payload[3] << 24));
    }

    ScopedParamDict dict;
};

TEST_F(ComponentTreeTest, AHierarchyMapBuildsGroupsAndIsSharedByTheClass)
{
    auto* a = new CColorFx;
    auto* b = new CColorFx;
    tagKQComponent root{}, first{}, next{}, parent{};
    ASSERT_EQ(a->GetRootComponent(&root), S_OK);
    EXPECT_EQ(Instance(root), 0);
    ASSERT_EQ(a->GetFirstChildComponent(root, &first), S_OK);
    EXPECT_TRUE(KQIsEqualComponent(first, Id(a, kColor)));
    // Siblings stay on one level: the step from Color goes to Lift and passes over Gain, which is
    // inside Color.
    ASSERT_EQ(a->GetNextSiblingComponent(first, &next), S_OK);
    EXPECT_TRUE(KQIsEqualComponent(next, Id(a, kLift)));
    ASSERT_EQ(a->GetParentComponent(Id(a, kGainH), &parent), S_OK);
    EXPECT_TRUE(KQIsEqualComponent(parent, first));
    EXPECT_EQ(a->GetParentComponent(root, &parent), DISP_E_MEMBERNOTFOUND);

    // The second container adopts the registered tree: same identifiers.
    for (const GUID* id : {&kColor, &kGainH, &kLift})
        EXPECT_TRUE(KQIsEqualComponent(Id(a, *id), Id(b, *id)));
    GUID clsid{};
    a->GetHierarchyCLSID(&clsid);
    // The class identifier of the hierarchy is the key of the registered tree. Two containers of
    // the class count as two uses of one entry.
    EXPECT_EQ(k_HierarchyMap.GetUseCount(clsid), 2u);

    // Templates are found only in the registered tree.
    EXPECT_EQ(a->FindComponent(kLevel, 0xFFFFFFFEu), nullptr);
    ASSERT_NE(a->FindComponentFromStatic(kLevel, 0xFFFFFFFEu), nullptr);

    // The three entries cover a child of Color, Color itself and a sibling. A component counts as
    // its own descendant, so the middle answer is TRUE.
    tagKQComponent list[3] = {Id(a, kGainH), first, Id(a, kLift)};
    BOOL results[3] = {};
    EXPECT_EQ(a->IsDescendantOfComponent(list, first, results, 3), S_OK);
    EXPECT_EQ(results[0], TRUE);
    EXPECT_EQ(results[1], TRUE);
    EXPECT_EQ(results[2], FALSE);

    // A dynamic value gives the container a private copy with a new instance.
    CKQVariant level(0.5);
    ASSERT_EQ(
        a->AddDynamicProperty(kLevel, level.Get(), L"Level", L"Level", 0x0004, 1, nullptr, FALSE, nullptr, nullptr),
        S_OK);
    tagKQComponent levelId{}, band{};
    // Level was added as the first value, so it is found at index 0. Its parent is an instance of
    // the Band template with index 0, created along with the value.
    ASSERT_EQ(a->GetComponent(kLevel, 0, &levelId), S_OK);
    ASSERT_EQ(a->GetParentComponent(levelId, &band), S_OK);
    GUID type{};
    ULONG index = 0;
    ASSERT_EQ(a->GetPropertyID(band, &type, &index), S_OK);
    EXPECT_EQ(type, kBand);
    EXPECT_EQ(index, 0u);
    // The other container still uses the registered tree and sees no Level. The use count also
    // stays at 2, so taking a private copy does not give up the use of the registered entry.
    EXPECT_EQ(b->GetComponent(kLevel, 0, &levelId), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(k_HierarchyMap.GetUseCount(clsid), 2u);
    // The component for this index exists already, which is reported as S_FALSE rather than as an
    // error.
    EXPECT_EQ(a->CreateDynamicComponent(kLevel, 0, a->GetPropertyEntry(kLevel, nullptr)), S_FALSE);
    // The group instance stands where its template stands: after Obj.
    tagKQComponent afterObj{};
    ASSERT_EQ(a->GetNextSiblingComponent(Id(a, kObj), &afterObj), S_OK);
    EXPECT_TRUE(KQIsEqualComponent(afterObj, band));

    a->Release();
    EXPECT_EQ(k_HierarchyMap.GetUseCount(clsid), 1u);
    b->Release();
    EXPECT_EQ(k_HierarchyMap.GetUseCount(clsid), 0u);
}

TEST_F(ComponentTreeTest, NamePathsWalkAndParse)
{
    auto* fx = new CColorFx;
    tagKQComponent root{};
    ASSERT_EQ(fx->GetRootComponent(&root), S_OK);
    const tagKQComponent gain = Id(fx, kGainH), color = Id(fx, kColor);
    // With the base excluded the path starts below it. When component and base are the same, the
    // component's own name is still returned instead of an empty path.
    EXPECT_EQ(Path(fx, gain, root, FALSE), L"Color.Gain");
    EXPECT_EQ(Path(fx, gain, root, TRUE), L"Root.Color.Gain");
    EXPECT_EQ(Path(fx, gain, gain, FALSE), L"Gain");

    // A null found means that just the result code is checked. For Color.Gamma the walk gets as
    // far as Color, so found names Color and rest holds the part that did not match, Gamma. An
    // empty segment, in the middle or at the start, is a malformed path and not a missing member.
    struct Case {
        const wchar_t* path;
        HRESULT result;
        const GUID* found;
        const wchar_t* rest;
    } cases[] = {
        {L"Root.Color.Gain", S_OK, &kGainH, L""},
        {L"Color.Gain", S_OK, &kGainH, L""},
        {L"Color.Gamma", DISP_E_MEMBERNOTFOUND, &kColor, L"Gamma"},
        {L"Color..Gain", E_UNEXPECTED, nullptr, nullptr},
        {L".Gain", E_UNEXPECTED, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        tagKQComponent found{};
        wchar_t* rest = nullptr;
        EXPECT_EQ(fx->ParseComponentNamePath(c.path, root, 1, &found, &rest), c.result) << c.path;
        if (c.found) {
            EXPECT_TRUE(KQIsEqualComponent(found, Id(fx, *c.found))) << c.path;
            EXPECT_STREQ(rest, c.rest);
        }
    }
    // One segment of 260 characters is rejected with E_ABORT, a different answer from the one for
    // a well-formed name that is merely absent.
    const std::wstring longSegment = L"Color." + std::wstring(260, L'x');
    tagKQComponent found{};
    wchar_t* rest = nullptr;
    EXPECT_EQ(fx->ParseComponentNamePath(longSegment.c_str(), root, 1, &found, &rest), E_ABORT);
    tagKQComponent child{};
    // The search covers the children of the given component, not the component itself, so Gain is
    // not found below Gain but is found below Color.
    EXPECT_EQ(fx->FindChildCompOfName(gain, const_cast<wchar_t*>(L"Gain"), &child), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(fx->FindChildCompOfName(color, const_cast<wchar_t*>(L"Gain"), &child), S_OK);
    fx->Release();
}

TEST_F(ComponentTreeTest, TheFaceReadsValuesAttributesAndNestedHierarchies)
{
    auto* fx = new CColorFx;
    const tagKQComponent gain = Id(fx, kGainH), color = Id(fx, kColor), obj = Id(fx, kObj);
    double time = 2.0;
    CKQVariant v(3.0), out;
    // Gain is not animatable: the time is not passed on.
    EXPECT_EQ(fx->SetComponentValue(gain, &time, v, nullptr), S_OK);
    EXPECT_EQ(fx->GetComponentValue(gain, &time, out), S_OK);
    EXPECT_EQ(out.Get().dblVal, 3.0);
    // A group exists in the tree but has no value, hence E_FAIL and not the member-not-found code
    // used for unknown identifiers.
    EXPECT_EQ(fx->GetComponentValue(color, &time, out), E_FAIL);
    tagKQComponent bogus = gain;
    bogus.kind = 9;
    EXPECT_EQ(fx->GetComponentValue(bogus, nullptr, out), DISP_E_MEMBERNOTFOUND);
    // Starts again from the valid identifier so that each attempt has exactly one wrong field:
    // first the kind, then a payload byte.
    bogus = gain;
    bogus.payload[0] = 0x55;
    EXPECT_EQ(fx->GetComponentValue(bogus, nullptr, out), DISP_E_MEMBERNOTFOUND);

    USHORT caps = 0;
    EXPECT_EQ(fx->GetComponentCapabilities(gain, &caps), S_OK);
    EXPECT_EQ(caps, 0x0004);
    GUID type{};
    EXPECT_EQ(fx->GetComponentTypeID(color, &type), S_OK);
    EXPECT_EQ(type, kColor);

    void* nested = nullptr;
    // The two refusals differ: a group gives E_FAIL, while a leaf that holds a plain number gives
    // DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(fx->GetNestedHierarchy(color, IID_IKQComponentHierarchy, &nested), E_FAIL);
    EXPECT_EQ(fx->GetNestedHierarchy(gain, IID_IKQComponentHierarchy, &nested), DISP_E_MEMBERNOTFOUND);
    // An object-valued leaf whose value is a container nests its hierarchy.
    auto* inner = new CColorFx;
    // The cast picks one interface base of the container for the conversion to IUnknown. The
    // creation reference moves to fx, so inner is not released here.
    fx->m_pObject = static_cast<IKQProperties*>(inner);
    BOOL has = FALSE;
    EXPECT_EQ(fx->HasNestedHierarchy(obj, &has), S_OK);
    EXPECT_TRUE(has);
    ASSERT_EQ(fx->GetNestedHierarchy(obj, IID_IKQComponentHierarchy, &nested), S_OK);
    static_cast<IKQComponentHierarchy*>(nested)->Release();
    // Starts at 7 so that the expected 0 proves the call wrote the count.
    ULONG owners = 7;
    EXPECT_EQ(fx->GetNestingOwnerCount(&owners), S_OK);
    EXPECT_EQ(owners, 0u);
    EXPECT_EQ(fx->GetNestingOwner(1, IID_IKQComponentHierarchy, &nested, nullptr), E_FAIL);
    EXPECT_EQ(fx->BeginComponentChanges(), E_NOTIMPL);
    fx->Release();
}

TEST_F(ComponentTreeTest, PathsResolveAcrossNestedHierarchies)
{
    auto* outer = new CColorFx;
    auto* inner = new CColorFx;
    outer->m_pObject = static_cast<IKQProperties*>(inner);
    tagKQComponent root{};
    ASSERT_EQ(outer->GetRootComponent(&root), S_OK);

    IKQComponentHierarchy* where = nullptr;
    tagKQComponent found{};
    wchar_t* rest = nullptr;
    // Obj is a leaf of the outer tree whose value is the inner container, and the rest of the path
    // is resolved there. The call returns the hierarchy in which the walk ended, with a reference
    // that the test releases.
    ASSERT_EQ(KQFindComponentFromNamePath(outer, L"Obj.Color.Gain", root, &where, &found, &rest), S_OK);
    EXPECT_EQ(where, static_cast<IKQComponentHierarchy*>(inner));
    EXPECT_TRUE(KQIsEqualComponent(found, Id(inner, kGainH)));
    EXPECT_STREQ(rest, L"");
    where->Release();
    EXPECT_EQ(KQFindComponentFromNamePath(outer, L"Obj.Color.Gamma", root, &where, &found, &rest),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_STREQ(rest, L"Gamma");

    KQComponentHierarchyList list(10);
    // The list is freed after each call, so every count below belongs to a single query.
    ASSERT_EQ(KQGetComponentListFromPath(outer, root, L"Obj.Color", TRUE, list, &rest), S_OK);
    EXPECT_EQ(list.GetCount(), 3);
    KQFreeComponentList(list);

    // Relation 0 never enters the nested hierarchy, -1 always does.
    EXPECT_EQ(KQGetChildComponent(outer, root, 0xFFFF, 0, list), S_OK);
    // Comparing against this count keeps the check independent of how many components the outer
    // tree has: entering the nested hierarchy adds 3.
    const int withoutNested = list.GetCount();
    KQFreeComponentList(list);
    EXPECT_EQ(KQGetChildComponent(outer, root, 0xFFFF, -1, list), S_OK);
    EXPECT_EQ(list.GetCount(), withoutNested + 3);
    KQFreeComponentList(list);

    wchar_t* path = nullptr;
    ASSERT_EQ(KQCreatePathTo(outer, Id(outer, kGainH), outer, root, FALSE, 0, 0, TRUE, &path), S_OK);
    EXPECT_STREQ(path, L"Color.Gain");
    CoTaskMemFree(path);
    outer->Release();
}

TEST_F(ComponentTreeTest, ANestedContainerNamesTheOwnersLeafThatHoldsIt)
{
    auto* outer = new CColorFx;
    auto* inner = new CNestedFx;
    outer->m_pObject = static_cast<IKQProperties*>(inner);
    // Both links are needed: m_pObject lets the owner reach the nested container, and SetParent
    // lets the nested container reach its owner, in whose tree the holding leaf Obj is then found.
    inner->m_child.SetParent(static_cast<IKQProperties*>(outer));
    ULONG owners = 0;
    EXPECT_EQ(inner->GetNestingOwnerCount(&owners), S_OK);
    EXPECT_EQ(owners, 1u);
    IKQComponentHierarchy* owner = nullptr;
    tagKQComponent holder{};
    ASSERT_EQ(inner->GetNestingOwner(0, IID_IKQComponentHierarchy, reinterpret_cast<void**>(&owner), &holder), S_OK);
    EXPECT_TRUE(KQIsEqualComponent(holder, Id(outer, kObj)));
    owner->Release();

    tagKQComponent outerRoot{};
    ASSERT_EQ(outer->GetRootComponent(&outerRoot), S_OK);
    // There is a single owner here, so either setting of the flag must give the same path, which
    // climbs from the inner tree through Obj.
    for (BOOL all : {FALSE, TRUE}) {
        wchar_t* path = nullptr;
        ASSERT_EQ(KQCreatePathTo(inner, Id(inner, kGainH), outer, outerRoot, FALSE, 0, 0, all, &path), S_OK);
        EXPECT_STREQ(path, L"Obj.Color.Gain");
        CoTaskMemFree(path);
    }
    // Releasing outer also releases inner, so the uncounted owner pointer is cleared while the
    // owner still exists.
    inner->m_child.SetParent(nullptr);
    outer->Release();
}

TEST_F(ComponentTreeTest, StaticHierarchiesNameLeavesByTheirShortName)
{
    auto* fx = new CColorFx;
    // The row position is the index used below: 0 is the root and 1 is Gain. The count of 3 passed
    // to the table includes the closing row.
    CKQHierarchyEntry rows[] = {{kRootH, KQHE_ROOT}, {kGainH, KQHE_LEAF}, {GUID_NULL, KQHE_LAST}};
    CKQPropertyHierarchy table(nullptr, rows, 3);
    CKQByPassHierarchy bypass;
    ASSERT_EQ(bypass.Init(fx, &table), S_OK);
    tagKQComponent gain{};
    EXPECT_EQ(bypass.GetComponentForIndex(1, &gain), S_OK);
    EXPECT_TRUE(KQIsEqualComponent(gain, Id(fx, kGainH)));
    wchar_t name[8] = {};
    EXPECT_EQ(bypass.GetName(1, TRUE, name, 8), S_OK);
    EXPECT_STREQ(name, L"Gain");
    // A short buffer still ends with a terminator.
    wchar_t shortName[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(bypass.GetName(1, FALSE, shortName, 3), S_OK);
    EXPECT_STREQ(shortName, L"Ga");
    bypass.Term();
    fx->Release();
}

TEST_F(ComponentTreeTest, ComponentSinksHearChanges)
{
    auto* fx = new CColorFx;
    ComponentSink sink;
    const tagKQComponent gain = Id(fx, kGainH);
    // Component sinks must be advised under the component hierarchy interface; the property sink's
    // identifier is turned down.
    EXPECT_EQ(fx->Advise(gain, 0, 0, IID_IKQPropertyNotifySink, &sink), E_INVALIDARG);
    ASSERT_EQ(fx->Advise(gain, 0, 0, IID_IKQComponentHierarchyNotifySink, &sink), S_OK);

    CKQVariant v(4.0);
    fx->SetValue(kGainH, v, nullptr, nullptr);
    ASSERT_EQ(sink.heard.size(), 1u);
    EXPECT_TRUE(KQIsEqualComponent(sink.heard[0].component, gain));
    EXPECT_EQ(sink.heard[0].kind, 1);

    // A capability that silences notifications reaches no sink.
    EXPECT_EQ(fx->OnComponentChanged(gain, nullptr, nullptr, nullptr, KQCAPS_NONOTIFY, 0, 1), S_OK);
    EXPECT_EQ(sink.heard.size(), 1u);

    // An attribute change carries the attribute parameter alone.
    CKQParams params;
    CKQVariant attribute(KQATTR_ValidMax), index(LONG(0), VT_I4);
    // Two parameters go in, index and attribute, but the sink is expected to receive one.
    params.SetSize(2);
    params.AddParam(KQPARAM_Index, index, 0);
    params.AddParam(KQPARAM_AttributeID, attribute, 1);
    EXPECT_EQ(fx->OnComponentChanged(gain, nullptr, nullptr, params, 0, 0, 0x40), S_OK);
    ASSERT_EQ(sink.heard.size(), 2u);
    const KQPARAMS* heard = sink.heard[1].params;
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->ulCount, 1u);
    CKQVariant back;
    EXPECT_EQ(KQParamsGetParameter(heard, KQPARAM_AttributeID, back), S_OK);

    // A failure from the sink is returned to the caller, except E_NOTIMPL, which counts as
    // success. The next call names the sink itself as originator, and it is skipped. The two
    // earlier notifications plus the E_FAIL and E_NOTIMPL ones make 4.
    sink.answer = E_FAIL;
    EXPECT_EQ(fx->OnComponentChanged(gain, nullptr, nullptr, nullptr, 0, 0, 1), E_FAIL);
    sink.answer = E_NOTIMPL;
    EXPECT_EQ(fx->OnComponentChanged(gain, nullptr, nullptr, nullptr, 0, 0, 1), S_OK);
    EXPECT_EQ(fx->OnComponentChanged(gain, nullptr, &sink, nullptr, 0, 0, 1), S_OK);
    EXPECT_EQ(sink.heard.size(), 4u);

    EXPECT_EQ(fx->Unadvise(gain, &sink), S_OK);
    EXPECT_EQ(fx->Unadvise(gain, &sink), S_FALSE);
    // With the last sink gone, S_FALSE says that there was nobody to notify.
    EXPECT_EQ(fx->OnComponentChanged(gain, nullptr, nullptr, nullptr, 0, 0, 1), S_FALSE);
    fx->Release();
}

TEST_F(ComponentTreeTest, AFlatTreeFollowsTheMapChainAndRenumbersRemovedValues)
{
    auto* c = new CTestComponent;
    tagKQComponent root{}, child{};
    ASSERT_EQ(c->GetRootComponent(&root), S_OK);
    std::vector<GUID> order;
    // The current identifier is passed as a temporary copy because child is also the output, so
    // writing the next sibling cannot alter the input during the call.
    for (HRESULT hr = c->GetFirstChildComponent(root, &child); hr == S_OK;
         hr = c->GetNextSiblingComponent(tagKQComponent(child), &child)) {
        GUID id{};
        ULONG index = 0;
        c->GetPropertyID(child, &id, &index);
        order.push_back(id);
    }
    // The most derived map first, then its base.
    namespace ct = corbel_test;
    // kHide stands at both ends: the derived map and its base each list it, and the walk does not
    // merge the two rows.
    const std::vector<GUID> expected = {ct::kHide,  ct::kOn,  ct::kName,   ct::kBlob, ct::kClsid, ct::kInner,
                                        ct::kQuiet, ct::kOwn, ct::kObject, ct::kGain, ct::kCount, ct::kHide};
    EXPECT_EQ(order, expected);
    c->Release();

    auto* flat = new CFlat;
    ASSERT_EQ(flat->GetRootComponent(&root), S_OK);
    for (double value : {1.0, 2.0, 3.0})
        ASSERT_EQ(flat->AddDynamicProperty(kDynFlat, CKQVariant(value).Get(), L"D", L"D", 0x0004, 1, nullptr, FALSE,
                                           nullptr, nullptr),
                  S_OK);
    tagKQComponent third{};
    ASSERT_EQ(flat->GetComponent(kDynFlat, 2, &third), S_OK);
    CKQVariant mark(LONG(7), VT_I4), out;
    // The attribute marks the value at index 2. After index 1 is removed, the values 1, 2, 3
    // become 1, 3, and the marked one answers at index 1 with its old identifier and attribute.
    // Index 2 no longer exists.
    ASSERT_EQ(flat->SetAttribute(kDynFlat, 2, H(40), mark, nullptr), S_OK);
    ASSERT_EQ(flat->RemoveDynamicProperty(kDynFlat, 1, nullptr, FALSE), S_OK);
    tagKQComponent second{};
    ASSERT_EQ(flat->GetComponent(kDynFlat, 1, &second), S_OK);
    EXPECT_TRUE(KQIsEqualComponent(second, third));
    EXPECT_EQ(flat->GetAttribute(kDynFlat, 1, H(40), out), S_OK);
    EXPECT_TRUE(out == mark);
    EXPECT_EQ(flat->GetComponent(kDynFlat, 2, &third), DISP_E_MEMBERNOTFOUND);
    flat->Release();
}

TEST_F(ComponentTreeTest, EightThreadsBuildOneRegisteredTree)
{
    std::vector<CColorFx*> containers(8);
    for (auto*& c : containers)
        c = new CColorFx;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates. Hence the results need no lock.
    std::vector<tagKQComponent> lifts(8);
    for (size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { containers[i]->GetComponent(kLift, 0xFFFFFFFFu, &lifts[i]); });
    for (auto& t : threads)
        t.join();
    GUID clsid{};
    containers[0]->GetHierarchyCLSID(&clsid);
    // Equal identifiers from eight separate containers show that they share one tree. The last
    // release takes the tree out of the registry.
    ASSERT_NE(k_HierarchyMap.Lookup(clsid), nullptr);
    for (const tagKQComponent& lift : lifts)
        EXPECT_TRUE(KQIsEqualComponent(lift, lifts[0]));
    for (auto* c : containers)
        c->Release();
    EXPECT_EQ(k_HierarchyMap.Lookup(clsid), nullptr);
}

} // namespace
