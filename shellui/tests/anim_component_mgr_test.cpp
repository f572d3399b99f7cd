// The animation component manager over inspected objects of the test's own:
// property trees with motion paths, component hierarchies, and animation
// objects planted by a derived manager to watch the commands fan out.
#include <tamsk/anim_component_mgr.h>
#include <tamsk/motion_path_anim.h>

#include "call_log.h"
#include "served_classes.h"

#include <corbel/running_mode.h>
#include <pendra/prop_tree.h>
#include <platform/persist_stream.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/hierarchy_double.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using tamsk_test::g_log;
using tamsk_test::Log;
using tamsk_test::Log_;


// The hierarchy undo client: each complex event is logged.
class HierarchyUndoDouble final : public tovaline_test::OwnedDouble<IKQAnimHierarchyUndo> {
public:
    // Follows the COM contract: the out pointer is cleared before the identifier is tested, so a
    // refused request leaves null rather than a stale value, and a granted one carries a reference
    // that the caller must release.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQAnimHierarchyUndo)
            return E_NOINTERFACE;
        *out = static_cast<IKQAnimHierarchyUndo*>(this);
        AddRef();
        return S_OK;
    }
    // The comma operator runs Log first and then yields S_OK, so the entry is written before the
    // caller goes on. These two entries are what the tests match to see that an edit is bracketed
    // by one open and one close.
    STDMETHODIMP OpenComplexEvent() override { return Log("open"), S_OK; }
    STDMETHODIMP CloseComplexEvent() override { return Log("close"), S_OK; }
    // Answers E_NOTIMPL and leaves the event pointer unwritten, so a caller must go by the result
    // and not by that pointer.
    STDMETHODIMP OpenEvent(ULONG, IKQComponentHierarchy**, const tagKQComponent*, tagKqUndoEvent**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent*, ULONG) override { return S_OK; }
    STDMETHODIMP CloseEvent(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP FlushEvents() override { return S_OK; }
};

// The key undo client handed to the objects of properties; it records nothing.
class KeyUndoDouble final : public tovaline_test::OwnedDouble<IKqAnimUndo> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKqAnimUndo)
            return E_NOINTERFACE;
        *out = static_cast<IKqAnimUndo*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    // Unlike the hierarchy double, opening and closing here leave no entry. The "open" and "close"
    // found in a test's log therefore come from the hierarchy undo client.
    STDMETHODIMP OpenComplexEvent() override { return S_OK; }
    STDMETHODIMP CloseComplexEvent() override { return S_OK; }
    STDMETHODIMP SetKey(IUnknown*, double, LONG*, double*, ULONG, LONG) override { return S_OK; }
    STDMETHODIMP RemoveKey(IUnknown*, double, LONG*, ULONG, LONG) override { return S_OK; }
    STDMETHODIMP RemoveAnimation(IUnknown*, double, LONG*, ULONG) override { return S_OK; }
    STDMETHODIMP AutoSetKey(IUnknown*, double, LONG*, double*, ULONG, LONG, LONG) override { return S_OK; }
};

// Creates a double and hands it out through its own QueryInterface, so that an unsupported
// identifier fails just as it would on a live object.
template <class Double> HRESULT Make(REFIID iid, void** out)
{
    auto* made = new Double;
    const HRESULT hr = made->QueryInterface(iid, out);
    // Gives back the reference the new object started with. After a successful query the caller's
    // reference is the one left; after a refused one nobody else holds the object, so leaving this
    // out would leak it in both cases.
    made->Release();
    return hr;
}

// One creation function for two class identifiers. SetUp registers it under both, and the branch
// on clsid picks the double; another class gets the standard COM answer for a class that is not
// available.
HRESULT MakeUndoClients(REFCLSID clsid, REFIID iid, void** out)
{
    if (clsid == CLSID_KQAnimationUndo)
        return Make<HierarchyUndoDouble>(iid, out);
    if (clsid == CLSID_KqAnimUndo)
        return Make<KeyUndoDouble>(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// An owner object whose properties animate through IKqAnim; the state
// query tells how many properties an object asks about at once.
class PropertyOwner final : public IKqAnim {
public:
    // Starts at 1 for the test, which keeps the object on its stack. Release only counts down and
    // never deletes, so a test can compare refs with 1 once the manager is gone to see that the
    // references taken were given back.
    ULONG refs = 1;
    std::vector<ULONG> stateCounts;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKqAnim)
            return E_NOINTERFACE;
        *out = static_cast<IKqAnim*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetKey(double, const DISPID*, const double*, ULONG, KQANIMMODE) override { return S_OK; }
    STDMETHODIMP RemoveKey(double, const DISPID*, ULONG, KQANIMMODE) override { return S_OK; }
    STDMETHODIMP RemoveAnimation(const DISPID*, ULONG) override { return S_OK; }
    STDMETHODIMP Eval(double, const DISPID*, double*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP NextKey(double, const DISPID*, ULONG, double*, KQANIMMODE) override { return S_FALSE; }
    STDMETHODIMP PrevKey(double, const DISPID*, ULONG, double*, KQANIMMODE) override { return S_FALSE; }
    STDMETHODIMP FirstKey(const DISPID*, ULONG, double*) override { return S_FALSE; }
    STDMETHODIMP LastKey(const DISPID*, ULONG, double*) override { return S_FALSE; }
    // Records how many properties came in one call and reports no state bits.
    // PropertiesOfOneOwnerShareOneObject expects the single entry 2, meaning one query for both
    // properties instead of two queries for one.
    STDMETHODIMP GetState(double, const DISPID*, ULONG count, ULONG* state, KQANIMMODE) override
    {
        stateCounts.push_back(count);
        *state = 0;
        return S_OK;
    }
    STDMETHODIMP SetKeyRecursive() override { return E_NOTIMPL; }
    STDMETHODIMP GetFCurve(const DISPID*, IUnknown**, ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetGlobalTimeSpan(double*, double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetCurveType(const DISPID*, ULONG, LONG) override { return S_OK; }
    STDMETHODIMP IsAnimated(const DISPID*, ULONG) override { return S_FALSE; }
    STDMETHODIMP GetSource(DISPID, REFIID, void**, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SetSource(DISPID, IKQMediaNode*) override { return E_NOTIMPL; }
};

// An animation object planted into the manager: its keys are a set of
// times, a key may be locked, and every change is logged with its name.
class PlantedObject final : public CKqBaseAnimObject {
public:
    // In the initialisers the name outside the parentheses is the member and the one inside is the
    // parameter, so keys(std::move(keys)) moves the argument into the field.
    PlantedObject(std::string name, std::set<double> keys, ULONG state = KQANIMSTATE_ANIMATED)
        : m_name(std::move(name)), keys(std::move(keys)), state(state)
    {
    }
    std::string m_name;
    std::set<double> keys;
    ULONG state;
    bool locked = false;
    bool cutCopy = false;
    tagEKQANIMOBJECTTYPE type = KQANIMOBJ_CURVE;

    short GetState(double t) override { return static_cast<short>(GetStateEx(t)); }
    // The key bit is worked out at query time from the set and is never stored in state. The time
    // must equal a key exactly: with keys {1.0}, asking at 1.0 adds the bit and asking at 2.0 does
    // not.
    ULONG GetStateEx(double t) override { return state | (keys.count(t) ? KQANIMSTATE_KEY : 0); }
    // Inserts without looking at the set key type, which goes into the log as its number. A second
    // key at the same time leaves the set unchanged but is still logged.
    void SetKeyEx(double t, tagKQAnim_SetKeyType type) override
    {
        keys.insert(t);
        Log(m_name + " setkey " + std::to_string(type));
    }
    void RemoveKey(double t) override
    {
        keys.erase(t);
        Log(m_name + " removekey");
    }
    // Drops the whole set whatever the time is, whereas RemoveKey erases just the key at the given
    // time. Tests use this difference to tell which of the two the manager called.
    void RemoveAnimation(double) override
    {
        keys.clear();
        Log(m_name + " removeanimation");
    }
    void ReplaceAnimation(double, IUnknown*) override {}
    // Returns 0 and leaves *t alone when there are no keys. Otherwise the comma expression stores
    // the smallest time, which the ordered set keeps at its beginning, and yields 1.
    int GetFirstKey(double* t) override { return keys.empty() ? 0 : (*t = *keys.begin(), 1); }
    int GetLastKey(double* t) override { return keys.empty() ? 0 : (*t = *keys.rbegin(), 1); }
    int GetNextKey(double t, double* next) override
    {
        // upper_bound finds the first key strictly later than t, so a search started on a key
        // moves on from it. With {1, 5}, 1.5 gives 5 and 5 gives 0.
        auto key = keys.upper_bound(t);
        return key == keys.end() ? 0 : (*next = *key, 1);
    }
    int GetPrevKey(double t, double* previous) override
    {
        // lower_bound finds the first key not earlier than t, and the one before it is strictly
        // earlier. With {2, 4}, 4.5 reaches the end and steps back to 4. With {1, 5}, 1 lands on
        // the beginning, where stepping back would be undefined, so the answer is 0.
        auto key = keys.lower_bound(t);
        return key == keys.begin() ? 0 : (*previous = *std::prev(key), 1);
    }
    int SetCurveType(unsigned int type) override { return Log(m_name + " curve " + std::to_string(type)), 1; }
    int OpenExprEditor() override { return 0; }
    int SetExpression(const wchar_t*) override { return 0; }
    int LinkWith() override { return 0; }
    int SetLinkedKey() override { return 0; }
    int ViewLinkedFcv() override { return 0; }
    tagEKQANIMOBJECTTYPE GetAnimObjType() override { return type; }
    int CopyAnimation() override { return 0; }
    int PasteAnimation() override { return 0; }
    int InspectOverride() override { return 0; }
    // The brace pair is logged so that a test can see which object was braced and that the key
    // changes fell between the two calls.
    void OpenBrace() override { Log(m_name + " brace"); }
    void CloseBrace() override { Log(m_name + " unbrace"); }
    // The lock covers the object as a whole: the times and the other arguments make no difference
    // to the answer.
    int IsKeyLocked(double, double, int, int) override { return locked; }
    int CutKeyToClipDataObject(double, CWriteMultiCurveClipData*) override { return 0; }
    int CopyKeyToClipDataObject(double, CWriteMultiCurveClipData*) override { return 0; }
    int PasteKeyFromClipDataObject(double, CReadMultiCurveClipData*, int) override { return 0; }
    int GetStringIdentifier(wchar_t*, unsigned long) override { return 0; }
    int GetEffectCLSID(GUID*) override { return 0; }
    int IsCutCopyEnabled(double) override { return cutCopy; }
};

// The manager with its map in view.
class TestManager : public CKQAnimComponentMgr {
public:
    int Count() const { return m_AnimObjects.GetCount(); }
    // The map owns what is planted.
    PlantedObject* Plant(PlantedObject* object)
    {
        // The entry is stored under the object's own hash key, so two planted objects stay apart
        // only while their keys differ. The object must come from new, and the returned pointer
        // may be used only as long as the map keeps the object.
        m_AnimObjects.SetAt(object->GetHashKey(), object);
        return object;
    }
    std::vector<CKqBaseAnimObject*> Objects() const
    {
        std::vector<CKqBaseAnimObject*> all;
        // GetNextAssoc hands out the current entry and moves position on; a null position ends the
        // walk, which also covers an empty map. The order is the map's own, so tests must not
        // expect the order of insertion.
        KQPOSITION position = m_AnimObjects.GetStartPosition();
        while (position) {
            void* key = nullptr;
            CKqBaseAnimObject* object = nullptr;
            m_AnimObjects.GetNextAssoc(position, key, object);
            all.push_back(object);
        }
        return all;
    }
};

// A motion-path owner: a path that keeps its keys, and the notify sink.
class PathOwner final : public IKQMotionPathAnim, public IKqAnimNotifySink {
public:
    ULONG refs = 1;
    // Key times by DISPID. The subscript operator creates an empty set for an identifier not seen
    // before, so the methods below need no check for an unknown property.
    std::map<LONG, std::set<double>> keys;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Both base interfaces derive from IUnknown, so a direct cast to it would be ambiguous.
        // IUnknown is answered through the motion path base each time, which keeps the object's
        // COM identity the same pointer for repeated queries.
        if (iid == IID_IUnknown || iid == IID_IKQMotionPathAnim)
            *out = static_cast<IKQMotionPathAnim*>(this);
        else if (iid == IID_IKqAnimNotifySink)
            *out = static_cast<IKqAnimNotifySink*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetValue(double, LONG, tagKQMotionPathValue*) override { return S_OK; }
    STDMETHODIMP SetKey(double t, LONG dispid, const tagKQMotionPathValue*, LONG) override
    {
        keys[dispid].insert(t);
        return S_OK;
    }
    // Erasing a time that holds no key is not an error: the set stays as it is and the result is
    // still S_OK.
    STDMETHODIMP RemoveKey(double t, LONG dispid, LONG) override { return keys[dispid].erase(t), S_OK; }
    STDMETHODIMP RemoveAnimation(LONG dispid) override { return keys[dispid].clear(), S_OK; }
    STDMETHODIMP SetValue(LONG, const tagKQMotionPathValue*) override { return S_OK; }
    // Finds the first key strictly after t. With a key at 2.0, asking from 1.0 gives 2.0 and S_OK;
    // asking from 2.0 gives S_FALSE and leaves *next as it was.
    STDMETHODIMP GetNextKey(double t, LONG dispid, double* next, LONG) override
    {
        auto key = keys[dispid].upper_bound(t);
        return key == keys[dispid].end() ? S_FALSE : (*next = *key, S_OK);
    }
    STDMETHODIMP GetPrevKey(double, LONG, double*, LONG) override { return S_FALSE; }
    STDMETHODIMP GetFirstKey(LONG, double*) override { return S_FALSE; }
    STDMETHODIMP GetLastKey(LONG, double*) override { return S_FALSE; }
    STDMETHODIMP GetState(double, LONG, ULONG* state, LONG) override { return *state = 0, S_OK; }
    STDMETHODIMP SetCurveType(LONG, ULONG) override { return S_OK; }
    STDMETHODIMP OnAnimChanged(IUnknown*, LONG) override { return S_OK; }
};

// An inspected object that shows its properties as a tree: the owner's
// object node with one motion-path node per DISPID.
class TreeObject final : public IKqPropertyTree {
public:
    // kind goes into sAnimationState of the child nodes and decides what the manager builds from
    // them. The tests see a motion path object per property with 2 and one shared KQANIMOBJ_OLE
    // object with 1.
    TreeObject(IUnknown* owner, std::vector<LONG> paths, SHORT kind = 2)
        : m_owner(owner), m_paths(std::move(paths)), m_kind(kind)
    {
    }
    ULONG refs = 1;
    HRESULT treeResult = S_OK;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKqPropertyTree)
            return E_NOINTERFACE;
        *out = static_cast<IKqPropertyTree*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetUserName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    // Builds a fresh tree on each call and passes it to the caller, who then has to free it. The
    // root is cleared first, so a failing call leaves null behind.
    STDMETHODIMP GetTreeData(tagKQPropTreeNode** root, ULONG flags) override
    {
        // The flags the manager asks with are pinned exactly; a change to them in the manager
        // shows up here in the tests that use a tree.
        EXPECT_EQ(flags, 0x5Du);
        *root = nullptr;
        if (FAILED(treeResult))
            return treeResult;
        // The node comes from the COM task allocator because it is released on the far side of the
        // interface, by code that cannot know this test's own heap. It must be initialised before
        // its fields are filled in, since the allocator returns raw memory.
        auto* node = static_cast<tagKQPropTreeNode*>(CoTaskMemAlloc(sizeof(tagKQPropTreeNode)));
        KqPropertyNodeInit(node);
        node->vValue.vt = VT_UNKNOWN;
        node->vValue.punkVal = m_owner;
        // The variant in the node counts as a holder of the owner, so it needs a reference of its
        // own. Without this, clearing the tree would take away a reference that was never added,
        // and the owner.refs checks at the end of the tests would fail.
        m_owner->AddRef();
        for (LONG dispid : m_paths) {
            tagKQPropTreeNode child;
            // Each round starts from a newly initialised node, so nothing of the previous property
            // carries over into the next one.
            KqPropertyNodeInit(&child);
            child.lDISPID = dispid;
            child.sAnimationState = m_kind;
            KqAddPropTreeNodeChild(node, &child);
        }
        *root = node;
        return S_OK;
    }

private:
    IUnknown* m_owner;
    std::vector<LONG> m_paths;
    SHORT m_kind;
};

// Packs a number into a component identifier one byte long. The braces zero the rest of the
// structure, so two identifiers made from the same number are alike in their other bytes too.
tagKQComponent Component(BYTE id)
{
    tagKQComponent component{};
    component.length = 1;
    component.payload[0] = id;
    return component;
}

// A plain effect that is its own component hierarchy: components by number,
// each with its children and capabilities.
class HierarchyObject final : public tovaline_test::HierarchyStub, public IPersistStream {
public:
    ULONG refs = 1;
    // Parent number to the ordered list of its children. A number should stand in one list only,
    // because the sibling search goes by the number and knows no parent.
    std::map<BYTE, std::vector<BYTE>> children;
    // Capability bits by component number; a component without an entry has none.
    std::map<BYTE, USHORT> capabilities;
    HRESULT rootResult = S_OK;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // IUnknown goes through the hierarchy base, as there are two bases to choose from. The
        // tests cast to the same base when they fill the object array, so both ways give the same
        // pointer.
        if (iid == IID_IUnknown || iid == IID_IKQComponentHierarchy)
            *out = static_cast<IKQComponentHierarchy*>(this);
        else if (iid == IID_IPersistStream)
            *out = static_cast<IPersistStream*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        // {6C1D2A10-0E51-4B8B-9E0C-1F5A7D3B2C01}: a class of the test's own
        *clsid = {0x6C1D2A10, 0x0E51, 0x4B8B, {0x9E, 0x0C, 0x1F, 0x5A, 0x7D, 0x3B, 0x2C, 0x01}};
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    // Component 0 is the root. It is written even when rootResult is a failure, so the caller has
    // to decide by the result.
    STDMETHODIMP GetRootComponent(tagKQComponent* root) override
    {
        *root = Component(0);
        return rootResult;
    }
    STDMETHODIMP GetFirstChildComponent(const tagKQComponent& parent, tagKQComponent* child) override
    {
        // A component without a list and one with an empty list both answer E_FAIL, which is how a
        // walk learns that it has reached a leaf. With {4, {5}}, component 4 gives 5 and component
        // 5 gives E_FAIL.
        auto found = children.find(parent.payload[0]);
        if (found == children.end() || found->second.empty())
            return E_FAIL;
        *child = Component(found->second.front());
        return S_OK;
    }
    STDMETHODIMP GetNextSiblingComponent(const tagKQComponent& component, tagKQComponent* next) override
    {
        // Looks through the lists for the component and returns its right-hand neighbour. In {1,
        // 2, 3, 4, 6}, 4 is followed by 6, while 6 has no neighbour and falls through to E_FAIL.
        // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size
        // below zero.
        for (const auto& [parent, list] : children)
            for (size_t i = 0; i + 1 < list.size(); ++i)
                if (list[i] == component.payload[0])
                    return *next = Component(list[i + 1]), S_OK;
        return E_FAIL;
    }
    STDMETHODIMP GetComponentCapabilities(const tagKQComponent& component, USHORT* out) override
    {
        // An unlisted component is a normal case and not an error: the result is S_OK with no bits
        // set. The root takes this path in these tests, as 0 has no entry in the maps.
        auto found = capabilities.find(component.payload[0]);
        *out = found == capabilities.end() ? 0 : found->second;
        return S_OK;
    }
};

// Serves the two undo client classes from the doubles above and collects what they log. A test
// reads the calls from log in the order they happened.
class AnimComponentMgr : public tamsk_test::ServedClassesTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because Serve depends on it, and the log is named last,
        // so nothing done during the set-up gets into it.
        ServedClassesTest::SetUp();
        Serve(CLSID_KQAnimationUndo, &MakeUndoClients);
        Serve(CLSID_KqAnimUndo, &MakeUndoClients);
        g_log = &log;
    }
    void TearDown() override
    {
        // The global pointer is cleared while the vector still exists; otherwise a later Log call
        // would write into a destroyed member. The running mode belongs to the whole process, so
        // it is put back here even when a test that changed it stopped early on a failed
        // assertion.
        g_log = nullptr;
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        ServedClassesTest::TearDown();
    }
    std::vector<std::string> log;
};

TEST_F(AnimComponentMgr, MotionPathNodesOfATreeGiveOneObjectEach)
{
    PathOwner owner;
    // The cast picks one of the two IUnknown bases of PathOwner; without it the conversion would
    // not compile.
    TreeObject tree(static_cast<IKQMotionPathAnim*>(&owner), {5, 6});
    {
        // The manager lives in an inner block so that its destructor has run before the reference
        // counts are compared with 1 below.
        TestManager manager;
        IUnknown* objects[] = {&tree, nullptr};
        ASSERT_EQ(manager.SetObjects(2, objects), S_OK);
        EXPECT_EQ(manager.Count(), 2);
        // One reference is the test's own and one is the manager's. The tree that was read to
        // build the objects must leave none behind.
        EXPECT_EQ(tree.refs, 2u);
        for (CKqBaseAnimObject* object : manager.Objects())
            EXPECT_EQ(object->GetAnimObjType(), KQANIMOBJ_MOTIONPATH);

        // The inspected list keeps its null entry.
        ULONG count = 0;
        IUnknown** held = nullptr;
        ASSERT_EQ(manager.GetInspectedObjects(&count, &held), S_OK);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(held[0], &tree);
        EXPECT_EQ(held[1], nullptr);
        // The returned array carries a reference for its non-null entry, and the array itself
        // belongs to the caller. Both have to be given back, or tree.refs would not return to 1 at
        // the end.
        held[0]->Release();
        CoTaskMemFree(held);

        manager.SetKey(2.0, KQANIM_SETKEY_ALWAYS);
        // PathOwner logs nothing itself, so the log holds just the undo bracket. That both
        // properties were keyed is read from the owner's sets.
        EXPECT_EQ(log, (Log_{"open", "close"}));
        EXPECT_EQ(owner.keys[5], std::set<double>{2.0});
        EXPECT_EQ(owner.keys[6], std::set<double>{2.0});
        double next = 0;
        EXPECT_EQ(manager.GetNextKey(1.0, &next), S_OK);
        EXPECT_EQ(next, 2.0);
    }
    EXPECT_EQ(tree.refs, 1u);
    EXPECT_EQ(owner.refs, 1u);
}

TEST_F(AnimComponentMgr, PropertiesOfOneOwnerShareOneObject)
{
    PropertyOwner owner;
    // Kind 1 instead of the default 2: the two properties of one owner are now gathered into a
    // single object.
    TreeObject tree(&owner, {3, 4}, 1);
    {
        TestManager manager;
        IUnknown* objects[] = {&tree};
        ASSERT_EQ(manager.SetObjects(1, objects), S_OK);
        ASSERT_EQ(manager.Count(), 1);
        EXPECT_EQ(manager.Objects()[0]->GetAnimObjType(), KQANIMOBJ_OLE);
        ULONG state = 0;
        ASSERT_EQ(manager.GetState(0.0, &state), S_OK);
        EXPECT_EQ(owner.stateCounts, std::vector<ULONG>{2});
    }
    EXPECT_EQ(owner.refs, 1u);
}

TEST_F(AnimComponentMgr, NoObjectsReleasesEverythingAndQueriesAnswerFalse)
{
    PathOwner owner;
    TreeObject tree(static_cast<IKQMotionPathAnim*>(&owner), {5});
    TestManager manager;
    IUnknown* objects[] = {&tree};
    ASSERT_EQ(manager.SetObjects(1, objects), S_OK);
    ASSERT_EQ(manager.SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(tree.refs, 1u);
    EXPECT_EQ(owner.refs, 1u);
    // The odd starting values here and below show whether a query wrote to its output. GetState
    // and GetNextKey leave 77 and 3.0 alone when there are no objects, while GetContextState sets
    // its flags to 0 although it too answers S_FALSE.
    ULONG state = 77;
    EXPECT_EQ(manager.GetState(0.0, &state), S_FALSE);
    EXPECT_EQ(state, 77u);
    double key = 3.0;
    EXPECT_EQ(manager.GetNextKey(0.0, &key), S_FALSE);
    EXPECT_EQ(key, 3.0);
    SHORT flags = 5;
    EXPECT_EQ(manager.GetContextState(0.0, &flags), S_FALSE);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(manager.GetContextState(0.0, nullptr), E_INVALIDARG);
    manager.SetKey(0.0, KQANIM_SETKEY_ALWAYS);
    // With nothing to key, not even the undo event is opened, so no empty step reaches the undo
    // client.
    EXPECT_TRUE(log.empty());
    ULONG count = 9;
    IUnknown** held = nullptr;
    EXPECT_EQ(manager.GetInspectedObjects(&count, &held), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(held, nullptr);
}

TEST_F(AnimComponentMgr, ACountWithoutAnArrayIsRefused)
{
    TestManager manager;
    // The arguments are refused before anything is built, so the map stays empty.
    EXPECT_EQ(manager.SetObjects(2, nullptr), E_INVALIDARG);
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(AnimComponentMgr, ObjectsWithoutAnimationGiveFalse)
{
    tovaline_test::CountedUnknown plain;
    TestManager manager;
    IUnknown* objects[] = {&plain};
    EXPECT_EQ(manager.SetObjects(1, objects), S_FALSE);
    // S_FALSE is a success code: the object gave no animation, yet the manager has taken it into
    // the inspected list and holds a reference to it.
    EXPECT_EQ(plain.refs, 2u);
}

TEST_F(AnimComponentMgr, ComponentsOfOneHierarchyShareOneObjectAndExcludedOnesAreSkipped)
{
    HierarchyObject first;
    // 1, 2, 3 animatable; 4 excluded with its animatable child 5; 6 not animatable.
    first.children = {{0, {1, 2, 3, 4, 6}}, {4, {5}}};
    // Bit 0x1 marks a component as animatable and 0x8 as excluded. Component 4 carries both, 0x9,
    // to show that exclusion wins; 5 has only 0x1 and is left out because of its parent.
    first.capabilities = {{1, 0x1}, {2, 0x1}, {3, 0x1}, {4, 0x8 | 0x1}, {5, 0x1}, {6, 0}};
    HierarchyObject second;
    second.children = {{0, {1}}};
    second.capabilities = {{1, 0x1}};
    {
        TestManager manager;
        IUnknown* objects[] = {static_cast<IKQComponentHierarchy*>(&first),
                               static_cast<IKQComponentHierarchy*>(&second)};
        ASSERT_EQ(manager.SetObjects(2, objects), S_OK);
        ASSERT_EQ(manager.Count(), 2);
        for (CKqBaseAnimObject* object : manager.Objects()) {
            EXPECT_EQ(object->GetAnimObjType(), KQANIMOBJ_HIERARCHY);
            EXPECT_NE(dynamic_cast<CKQLightAnimHierarchy*>(object), nullptr);
            EXPECT_EQ(dynamic_cast<CKQAnimHierarchy*>(object), nullptr); // no full attribute on the roots
        }
        // The map is keyed by this value. If two hierarchies had the same one, the second object
        // would take the place of the first and the count would be 1.
        EXPECT_NE(manager.Objects()[0]->GetHashKey(), manager.Objects()[1]->GetHashKey());
    }
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(AnimComponentMgr, AFailingRootEndsThePassWithItsResult)
{
    HierarchyObject broken;
    broken.rootResult = E_UNEXPECTED;
    TestManager manager;
    IUnknown* objects[] = {static_cast<IKQComponentHierarchy*>(&broken)};
    // The root's own failure code comes back unchanged, not turned into S_FALSE as for an object
    // that merely has no animation.
    EXPECT_EQ(manager.SetObjects(1, objects), E_UNEXPECTED);
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(AnimComponentMgr, SetKeyBracesTheFirstObjectWithinOneUndoEvent)
{
    TestManager manager;
    manager.Plant(new PlantedObject("a", {}));
    manager.Plant(new PlantedObject("b", {}));
    manager.SetKey(1.0, KQANIM_SETKEY_IFEDITED);
    // Six entries: open, brace, two set keys, unbrace and close. Only one of the two objects is
    // braced.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.front(), "open");
    // Which object comes first depends on the order of the map, so its letter is taken from the
    // log. The two set key entries are compared as a set for the same reason; the 2 in them is the
    // number of KQANIM_SETKEY_IFEDITED.
    const std::string first = log[1].substr(0, 1);
    EXPECT_EQ(log[1], first + " brace");
    EXPECT_EQ(log[4], first + " unbrace");
    EXPECT_EQ(log.back(), "close");
    std::set<std::string> keyed{log[2], log[3]};
    EXPECT_EQ(keyed, (std::set<std::string>{"a setkey 2", "b setkey 2"}));

    log.clear();
    manager.SetCurveType(3);
    EXPECT_EQ(log.front(), "open");
    EXPECT_EQ(log.back(), "close");
    // Four entries: open, one per object, and close. A curve type change uses the undo event but
    // no brace.
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(AnimComponentMgr, KeySearchesCombineTheObjectsFindings)
{
    TestManager manager;
    manager.Plant(new PlantedObject("a", {1.0, 5.0}));
    manager.Plant(new PlantedObject("b", {2.0, 4.0}));
    double key = 0;
    // The nearest finding wins. After 1.5, "a" offers 5 and "b" offers 2, so the smaller is taken;
    // before 4.5 they offer 1 and 4, so the larger is taken. The first key is the smaller of 1 and
    // 2, the last the larger of 5 and 4.
    EXPECT_EQ(manager.GetNextKey(1.5, &key), S_OK);
    EXPECT_EQ(key, 2.0);
    EXPECT_EQ(manager.GetPrevKey(4.5, &key), S_OK);
    EXPECT_EQ(key, 4.0);
    EXPECT_EQ(manager.GetFirstKey(&key), S_OK);
    EXPECT_EQ(key, 1.0);
    EXPECT_EQ(manager.GetLastKey(&key), S_OK);
    EXPECT_EQ(key, 5.0);
    // No later key anywhere: the largest finite double stays.
    EXPECT_EQ(manager.GetNextKey(5.0, &key), S_FALSE);
    EXPECT_EQ(key, DBL_MAX);
    EXPECT_EQ(manager.GetPrevKey(1.0, &key), S_FALSE);
    // A backward search that finds nothing leaves the lowest finite double in the output. A caller
    // has to test for S_FALSE before using the key, since the variable has been overwritten either
    // way.
    EXPECT_EQ(key, -DBL_MAX);
}

TEST_F(AnimComponentMgr, TheStateIsTheUnionWithTheNotAtKeyBit)
{
    TestManager manager;
    manager.Plant(new PlantedObject("a", {1.0}));
    auto* atDefault = manager.Plant(new PlantedObject("b", {}, KQANIMSTATE_ATDEFAULT));
    ULONG state = 0;
    ASSERT_EQ(manager.GetState(1.0, &state), S_OK);
    // "a" has a key at 1 and "b" holds its default: neither adds 0x40.
    EXPECT_EQ(state, KQANIMSTATE_ANIMATED | KQANIMSTATE_KEY | KQANIMSTATE_ATDEFAULT);
    // At 2.0 "a" is animated but has no key there, which is what brings in the not-at-key bit. The
    // key bit goes away at the same time.
    ASSERT_EQ(manager.GetState(2.0, &state), S_OK);
    EXPECT_EQ(state, KQANIMSTATE_ANIMATED | KQANIMSTATE_ATDEFAULT | KQANIMMGR_STATE_NOTATKEY);
    // An object driven by an expression has no key at 1.0 either, yet it must not add the bit; "a"
    // does have its key there and adds none.
    atDefault->state = KQANIMSTATE_EXPRESSION | KQANIMSTATE_EXPRESSION_FIRST;
    ASSERT_EQ(manager.GetState(1.0, &state), S_OK);
    EXPECT_EQ(state & KQANIMMGR_STATE_NOTATKEY, 0u);
}

TEST_F(AnimComponentMgr, ALockedKeyAsksAndCancelRemovesNoKey)
{
    TestManager manager;
    auto* a = manager.Plant(new PlantedObject("a", {1.0}));
    auto* b = manager.Plant(new PlantedObject("b", {1.0}));
    // Only "b" is locked, while the checks below cover both objects: one locked key puts the whole
    // command in question, and cancel leaves the unlocked "a" untouched too.
    b->locked = true;
    // Without a user interface to show the question, the answer is no button: cancel.
    manager.RemoveKey(1.0);
    // The undo event is opened and closed even though the command was cancelled, so the bracket
    // stays balanced. No "removekey" entry stands between the two.
    EXPECT_EQ(log, (Log_{"open", "close"}));
    EXPECT_EQ(a->keys.size(), 1u);
    EXPECT_EQ(b->keys.size(), 1u);
    manager.RemoveAnimation(1.0);
    EXPECT_EQ(a->keys.size(), 1u);
    EXPECT_EQ(b->keys.size(), 1u);

    // A process without a user interface answers the default button, OK.
    KQSetRunningMode(KQRUNMODE_NOUI);
    log.clear();
    manager.RemoveKey(1.0);
    // Once the question is answered with OK, the lock no longer holds anything back, and the key
    // of the locked object is removed as well.
    EXPECT_TRUE(a->keys.empty());
    EXPECT_TRUE(b->keys.empty());
    EXPECT_EQ(log.front(), "open");
    EXPECT_EQ(log.back(), "close");
}

TEST_F(AnimComponentMgr, RemovingAnimationSkipsExpressionsAndRemovingExpressionsTakesOnlyThem)
{
    TestManager manager;
    auto* keyed = manager.Plant(new PlantedObject("a", {1.0}));
    auto* driven = manager.Plant(new PlantedObject("b", {1.0}, KQANIMSTATE_ANIMATED | KQANIMSTATE_EXPRESSION));
    manager.RemoveAnimation(0.0);
    EXPECT_TRUE(keyed->keys.empty());
    EXPECT_EQ(driven->keys.size(), 1u);
    // The key lies at 1.0 and the call passes 0.0, so the set can only become empty through the
    // object's RemoveAnimation. Removing an expression thus ends in the same object method,
    // applied to just the objects that RemoveAnimation passed over.
    manager.RemoveExpression(0.0);
    EXPECT_TRUE(driven->keys.empty());
}

TEST_F(AnimComponentMgr, CutAndCopyAreOfferedForASingleInspectedObject)
{
    PathOwner owner;
    TreeObject tree(static_cast<IKQMotionPathAnim*>(&owner), {5});
    TestManager manager;
    IUnknown* one[] = {&tree};
    ASSERT_EQ(manager.SetObjects(1, one), S_OK);
    // Starts with all bits set, so a call that failed to write the flags would be noticed by the
    // check for a cleared bit.
    SHORT flags = -1;
    // The motion path copies nothing.
    ASSERT_EQ(manager.GetContextState(0.0, &flags), S_OK);
    EXPECT_EQ(flags & KQANIMMGR_CONTEXT_CUTCOPY, 0);
    manager.Plant(new PlantedObject("a", {}))->cutCopy = true;
    ASSERT_EQ(manager.GetContextState(0.0, &flags), S_OK);
    EXPECT_EQ(flags & KQANIMMGR_CONTEXT_CUTCOPY, KQANIMMGR_CONTEXT_CUTCOPY);

    IUnknown* two[] = {&tree, &tree};
    ASSERT_EQ(manager.SetObjects(2, two), S_OK);
    // Planted after SetObjects, so an object that allows cut and copy is certainly in the map. The
    // missing flag then comes from the number of inspected entries alone; the same tree given
    // twice counts as two.
    manager.Plant(new PlantedObject("a", {}))->cutCopy = true;
    ASSERT_EQ(manager.GetContextState(0.0, &flags), S_OK);
    EXPECT_EQ(flags & KQANIMMGR_CONTEXT_CUTCOPY, 0);
}

} // namespace
