// The marked-parameter list against fake component hierarchies selected by a
// fake provider: paths kept only while the selection holds them, pruned to
// the outermost group, group marks split when one of their leaves goes, the
// freeze bit, and the broadcasts of the list and of the attribute word.
#include "content_test_support.h"

#include "selection/mark_param_mgr.h"

#include <corbel/component_hierarchy.h>
#include <corbel/notifier.h>
#include <corbel/property.h>

#include <string>
#include <vector>

namespace {

// Makes a method that answers E_NOTIMPL. The parameter list travels in the variable arguments, so
// its commas do no harm, and a method without parameters just leaves it out. Because of override,
// a signature that differs from the interface fails to compile.
#define MARK_TEST_NOTIMPL(name, ...)                                                                                   \
    STDMETHODIMP name(__VA_ARGS__) override                                                                            \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

using Texts = std::vector<std::wstring>;

// A tree of named components; component i carries i in its first payload byte.
class TreeHierarchy final : public dovrik_test::StackUnknown<IKQComponentHierarchy, IID_IKQComponentHierarchy> {
public:
    // Node 0 is the root, with an empty name and parent -1. Making it here means that Add has a
    // valid parent from the start.
    TreeHierarchy() { m_nodes.push_back({L"", -1, {}, 0}); }
    // Appends a component and returns its index, which serves as the parent for later calls. Nodes
    // are never removed or moved to another place, so an index stays valid for the life of the
    // tree.
    int Add(int parent, const wchar_t* name, USHORT capabilities)
    {
        m_nodes.push_back({name, parent, {}, capabilities});
        const int index = static_cast<int>(m_nodes.size() - 1);
        // The parent is looked up again by index after the push_back, since growing the vector may
        // have moved all nodes.
        m_nodes[parent].children.push_back(index);
        return index;
    }

    STDMETHODIMP GetRootComponent(tagKQComponent* root) override
    {
        *root = C(0);
        return S_OK;
    }
    // For a leaf the answer is S_FALSE and child stays untouched. Otherwise the first child in the
    // order of Add is returned, and GetNextSiblingComponent continues from there.
    STDMETHODIMP GetFirstChildComponent(const tagKQComponent& parent, tagKQComponent* child) override
    {
        const auto& children = m_nodes[I(parent)].children;
        if (children.empty())
            return S_FALSE;
        *child = C(children.front());
        return S_OK;
    }
    STDMETHODIMP GetNextSiblingComponent(const tagKQComponent& component, tagKQComponent* next) override
    {
        const int i = I(component);
        // The component must have a parent, so the root, whose parent is -1, is not a valid
        // argument here.
        const auto& siblings = m_nodes[m_nodes[i].parent].children;
        // The bound k + 1 leaves out the last child, which has no next sibling, so for it the loop
        // ends and S_FALSE follows.
        for (size_t k = 0; k + 1 < siblings.size(); ++k)
            if (siblings[k] == i) {
                *next = C(siblings[k + 1]);
                return S_OK;
            }
        return S_FALSE;
    }
    STDMETHODIMP GetParentComponent(const tagKQComponent& component, tagKQComponent* parent) override
    {
        const int p = m_nodes[I(component)].parent;
        // Only the root has a negative parent; S_FALSE is what ends a climb towards the top.
        if (p < 0)
            return S_FALSE;
        *parent = C(p);
        return S_OK;
    }
    // No component leads into another hierarchy, so each path is resolved within one tree.
    STDMETHODIMP HasNestedHierarchy(const tagKQComponent&, BOOL* has) override
    {
        *has = FALSE;
        return S_OK;
    }
    STDMETHODIMP GetNestedHierarchy(const tagKQComponent&, REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetComponentCapabilities(const tagKQComponent& component, USHORT* capabilities) override
    {
        *capabilities = m_nodes[I(component)].capabilities;
        return S_OK;
    }
    // Names from the component up to the base, joined by ".".
    STDMETHODIMP GetComponentNamePath(const tagKQComponent& component, const tagKQComponent& base, BOOL includeBase,
                                      int, int, wchar_t** path) override
    {
        std::wstring text;
        int i = I(component);
        // The loop climbs and puts each name in front, and it stops before the base. For Radius
        // with the root as base the text goes from "Radius" to "Blur.Radius". If the base is not
        // an ancestor, i ends at -1 and the path starts at the root's name.
        for (; i >= 0 && i != I(base); i = m_nodes[i].parent)
            text = text.empty() ? m_nodes[i].name : m_nodes[i].name + L"." + text;
        // The root has no name, so asking to include it adds neither text nor a leading ".".
        if (includeBase && i >= 0 && !m_nodes[i].name.empty())
            text = m_nodes[i].name + L"." + text;
        return KQSafeWStringCopy(path, text.c_str());
    }
    // Goes down one "."-separated name at a time from start. An empty path gives start itself.
    STDMETHODIMP ParseComponentNamePath(const wchar_t* path, const tagKQComponent& start, int, tagKQComponent* found,
                                        wchar_t** rest) override
    {
        int at = I(start);
        const wchar_t* p = path;
        while (*p) {
            const wchar_t* end = p;
            while (*end && *end != L'.')
                ++end;
            const std::wstring segment(p, end);
            int next = -1;
            // The search does not stop at the first hit, so among children of the same name the
            // last one wins.
            for (int child : m_nodes[at].children)
                if (m_nodes[child].name == segment)
                    next = child;
            // On a miss the caller gets the deepest component reached and the text not used up:
            // "Blur.Nope" gives Blur and "Nope". The rest points into the caller's own path and is
            // not a separate allocation.
            if (next < 0) {
                *found = C(at);
                *rest = const_cast<wchar_t*>(p);
                return DISP_E_MEMBERNOTFOUND;
            }
            at = next;
            // A "." is stepped over, while at the end of the text p stays on the terminator, which
            // ends the loop. After success the rest is thus an empty text and not null.
            p = *end ? end + 1 : end;
        }
        *found = C(at);
        *rest = const_cast<wchar_t*>(p);
        return S_OK;
    }

    // These complete the interface so that the class can be created; the marks have to work with
    // the methods above.
    MARK_TEST_NOTIMPL(IsDescendantOfComponent, tagKQComponent*, const tagKQComponent&, BOOL*, UINT)
    MARK_TEST_NOTIMPL(GetNestingOwnerCount, ULONG*)
    MARK_TEST_NOTIMPL(GetNestingOwner, ULONG, REFIID, void**, tagKQComponent*)
    MARK_TEST_NOTIMPL(GetHierarchyCLSID, GUID*)
    MARK_TEST_NOTIMPL(IsComponentConnectedToSource, const tagKQComponent&, REFIID, BOOL*)
    MARK_TEST_NOTIMPL(GetComponentSource, const tagKQComponent&, REFIID, void**)
    MARK_TEST_NOTIMPL(SetComponentSource, const tagKQComponent&, IKQMediaNode*)
    MARK_TEST_NOTIMPL(RemoveComponentSource, const tagKQComponent&, IKQMediaNode**)
    MARK_TEST_NOTIMPL(GetComponentAttribute, const tagKQComponent&, REFGUID, KQVARIANT*)
    MARK_TEST_NOTIMPL(SetComponentAttribute, const tagKQComponent&, REFGUID, const KQVARIANT*, IUnknown*)
    MARK_TEST_NOTIMPL(ResetComponentAttribute, const tagKQComponent&, REFGUID, IUnknown*)
    MARK_TEST_NOTIMPL(GetComponentTypeID, const tagKQComponent&, GUID*)
    MARK_TEST_NOTIMPL(SetComponentCapabilities, const tagKQComponent&, USHORT, IUnknown*)
    MARK_TEST_NOTIMPL(GetComponentValue, const tagKQComponent&, double*, KQVARIANT*)
    MARK_TEST_NOTIMPL(SetComponentValue, const tagKQComponent&, double*, const KQVARIANT*, IUnknown*)
    MARK_TEST_NOTIMPL(BeginComponentChanges)
    MARK_TEST_NOTIMPL(EndComponentChanges)
    MARK_TEST_NOTIMPL(Advise, const tagKQComponent&, WORD, WORD, REFIID, IUnknown*)
    MARK_TEST_NOTIMPL(Unadvise, const tagKQComponent&, IUnknown*)

private:
    struct Node {
        std::wstring name;
        int parent;
        // The order in this list is the order in which siblings are visited.
        std::vector<int> children;
        USHORT capabilities;
    };
    // Packs a node index into a component value. The value is zeroed first, so two values for the
    // same node are equal in every byte. The index has to fit one payload byte, which limits a
    // tree to 256 nodes.
    static tagKQComponent C(int i)
    {
        tagKQComponent c{};
        c.kind = 4;
        c.length = 1;
        c.payload[0] = static_cast<BYTE>(i);
        return c;
    }
    // The reverse of C: it reads the index back and looks at neither kind nor length.
    static int I(const tagKQComponent& c) { return c.payload[0]; }

    std::vector<Node> m_nodes;
};

// A provider whose selection is the hierarchies it is given.
class HierarchyProvider final : public ::IKQSelectionProvider {
public:
    ::IKQSelectionProvider* P() { return reinterpret_cast<::IKQSelectionProvider*>(this); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // The output is null already when an unknown interface is refused, so a caller never sees
        // an old pointer.
        if (riid != IID_IUnknown && riid != IID_IKQSelectionProvider)
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    // The references are only counted. The provider is a member of the fixture, so Release must
    // not delete it, not even at zero.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetSelectionKind(GUID* kind) override
    {
        *kind = KQSELECTION_KIND_HIERARCHY;
        return S_OK;
    }
    STDMETHODIMP AcceptActivation(::IKQSelectionProvider*) override { return S_FALSE; }
    STDMETHODIMP OnActivated(::IKQSelectionProvider*) override { return S_OK; }
    STDMETHODIMP OnDeactivated(::IKQSelectionProvider*) override { return S_OK; }
    STDMETHODIMP GetHierarchy(void**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEnabled() override { return S_OK; }
    // Consumers are not remembered, so a changed selection does not reach the manager by itself.
    // SelectionChanged in the fixture makes that call instead.
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer*) override { return S_OK; }
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer*) override { return S_OK; }
    STDMETHODIMP HasSelection() override { return selected.empty() ? S_FALSE : S_OK; }
    STDMETHODIMP GetSelectedObjects(REFGUID kind, int, REFIID iid, ULONG* count, void** objects) override
    {
        // These checks run inside the manager's calls: it has to ask for hierarchies and for no
        // other kind of object.
        EXPECT_EQ(kind, KQSELECTION_KIND_HIERARCHY);
        EXPECT_EQ(iid, IID_IKQComponentHierarchy);
        *count = static_cast<ULONG>(selected.size());
        // The extra byte keeps the request above zero when nothing is selected, so an empty
        // selection still yields an array to free.
        auto** array = static_cast<IKQComponentHierarchy**>(CoTaskMemAlloc(selected.size() * sizeof(void*) + 1));
        for (size_t i = 0; i < selected.size(); ++i) {
            array[i] = selected[i];
            // The caller receives one reference per object and the array itself, and has to give
            // back both.
            array[i]->AddRef();
        }
        *objects = array;
        return S_OK;
    }

    // These are plain pointers without a reference, so the hierarchies must outlive the provider's
    // use of them. Assigning to this list changes the selection without telling anyone.
    std::vector<IKQComponentHierarchy*> selected;

private:
    std::atomic<ULONG> m_refs{1};
};

// Records what the manager broadcasts, one entry per message. The size of a list therefore counts
// the broadcasts, and its last element is the latest state.
class Broadcasts final : public dovrik_test::StackUnknown<IKqNotifySink, IID_IKqNotifySink> {
public:
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        EXPECT_EQ(count, 1u);
        if (std::wstring(name) == L"Marked Parameter Attributes") {
            EXPECT_EQ(values[0].vt, VT_UI4);
            attributes.push_back(values[0].ulVal);
        } else if (values[0].vt == VT_EMPTY) {
            // An empty mark list is sent as VT_EMPTY and not as an empty string, and it is
            // recorded as an empty entry so that it still counts.
            lists.push_back({});
        } else {
            EXPECT_EQ(values[0].vt, VT_BSTR);
            // The length comes from the BSTR because the list has a null after each path; a plain
            // string copy would stop after the first one.
            const std::wstring whole(values[0].bstrVal, SysStringLen(values[0].bstrVal));
            // The two nulls at the end, one for the last path and one for the list, are what tell
            // Split where to stop.
            EXPECT_TRUE(whole.size() >= 2 && whole.ends_with(std::wstring(2, L'\0')));
            lists.push_back(dovrik::CKQMarkParamMgr::Split(whole.c_str()));
        }
        return S_OK;
    }
    std::vector<Texts> lists;
    std::vector<ULONG> attributes;
};

// Builds the list format of the manager: each text with its null, then one more null. "Opacity"
// alone becomes 7 letters and 2 nulls, 9 characters. The result has nulls inside, so callers must
// keep the string and pass its c_str().
std::wstring Multi(std::initializer_list<const wchar_t*> texts)
{
    std::wstring list;
    for (const wchar_t* text : texts)
        list.append(text).push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

// The first tree has a group Blur with Amount, Radius and Mode, and next to it the leaf Opacity;
// the second has only Gain. Capability 1 makes a leaf markable. Blur itself has 0 and can still be
// marked, as a group with markable leaves.
class MarkedParameters : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        const int blur = effect.Add(0, L"Blur", 0);
        effect.Add(blur, L"Amount", 1);
        effect.Add(blur, L"Radius", 1);
        effect.Add(blur, L"Mode", 0); // not markable
        effect.Add(0, L"Opacity", 1);
        other.Add(0, L"Gain", 1);
        // Only the first tree is selected at the start, so a mark for Gain is refused until a test
        // selects the other tree too.
        provider.selected = {&effect};
        ASSERT_EQ(KQActivateSelectionProvider(provider.P()), S_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQMarkParamMgr, IID_IKQMarkParamMgr, reinterpret_cast<void**>(&m)), S_OK);
        CKQNotifierHelper().Register(&sink, nullptr, 2, L"Marked Parameter List", L"Marked Parameter Attributes");
    }
    void TearDown() override
    {
        // The sink lives inside the fixture, so the notifier has to let go of it before the
        // fixture is destroyed.
        CKQNotifierHelper().Unregister(&sink, 2, L"Marked Parameter List", L"Marked Parameter Attributes");
        m->Release();
        ContentModuleTest::TearDown();
    }
    Texts List()
    {
        wchar_t* list = nullptr;
        EXPECT_EQ(m->GetMarkedParameters(&list), S_OK);
        // Split returns strings of its own, so the manager's buffer can be freed right after it.
        Texts texts = dovrik::CKQMarkParamMgr::Split(list);
        CoTaskMemFree(list);
        return texts;
    }
    // Plays the part of a provider that announces a change. The new selection is set before the
    // call, because the manager asks the provider for its objects while handling it.
    HRESULT SelectionChanged(std::vector<IKQComponentHierarchy*> hierarchies)
    {
        provider.selected = std::move(hierarchies);
        IKQSelectionConsumer* consumer = nullptr;
        m->QueryInterface(IID_IKQSelectionConsumer, reinterpret_cast<void**>(&consumer));
        const HRESULT hr = consumer->OnSelectionChanged(provider.P(), 0, nullptr);
        consumer->Release();
        return hr;
    }

    TreeHierarchy effect, other;
    HierarchyProvider provider;
    Broadcasts sink;
    IKQMarkParamMgr* m = nullptr;
};

TEST_F(MarkedParameters, SetKeepsTheOutermostPathsTheSelectionHolds)
{
    EXPECT_EQ(List(), Texts{});
    // There is nothing to clear, so the answer is S_FALSE, and the count of one broadcast below
    // shows that none was sent for it.
    EXPECT_EQ(m->ClearMarkedParameters(), S_FALSE);
    EXPECT_EQ(m->GetMarkedParameters(nullptr), E_POINTER);

    // Gain falls out because its tree is not selected, Blur.Mode because it cannot be marked, and
    // Blur.Amount because Blur covers it. Blur and Opacity stay, in the order of the request.
    const auto request = Multi({L"Blur.Amount", L"Gain", L"Blur", L"Blur.Mode", L"Opacity"});
    EXPECT_EQ(m->SetMarkedParameters(request.c_str()), S_OK);
    EXPECT_EQ(List(), (Texts{L"Blur", L"Opacity"}));
    // The whole request leads to one broadcast with the final list, not to one per path.
    ASSERT_EQ(sink.lists.size(), 1u);
    EXPECT_EQ(sink.lists[0], (Texts{L"Blur", L"Opacity"}));

    // "Blurry" is no member of "Blur": only a "." after the text makes one.
    EXPECT_EQ(dovrik::CKQMarkParamMgr::Prune({L"Blur", L"Blurry", L"Blur.Amount", L"Blur.Amount.X"}),
              (Texts{L"Blur", L"Blurry"}));

    // A null list clears the marks and succeeds. For adding and removing, null is an error
    // instead.
    EXPECT_EQ(m->SetMarkedParameters(nullptr), S_OK);
    EXPECT_EQ(List(), Texts{});
    EXPECT_EQ(sink.lists.back(), Texts{});
}

TEST_F(MarkedParameters, AddAndRemoveFollowTheSelection)
{
    const auto first = Multi({L"Opacity"});
    ASSERT_EQ(m->SetMarkedParameters(first.c_str()), S_OK);

    // Neither path can be resolved in the selected tree, so nothing changes and no broadcast goes
    // out.
    const auto notSelected = Multi({L"Gain", L"Nothing"});
    EXPECT_EQ(m->AddMarkedParameters(notSelected.c_str()), S_FALSE);
    EXPECT_EQ(m->AddMarkedParameters(nullptr), E_UNEXPECTED);
    EXPECT_EQ(sink.lists.size(), 1u);

    // Opacity is marked already and keeps its single entry, while Blur is new and goes to the end.
    const auto again = Multi({L"Opacity", L"Blur"});
    EXPECT_EQ(m->AddMarkedParameters(again.c_str()), S_OK);
    EXPECT_EQ(List(), (Texts{L"Opacity", L"Blur"}));
    const auto member = Multi({L"Blur.Radius"});
    EXPECT_EQ(m->AddMarkedParameters(member.c_str()), S_OK); // already marked through its group
    EXPECT_EQ(List(), (Texts{L"Opacity", L"Blur"}));
    // The three broadcasts are the first set and the two successful adds. The last add was sent as
    // well, although the list stayed the same.
    EXPECT_EQ(sink.lists.size(), 3u);

    const auto exact = Multi({L"Opacity"});
    EXPECT_EQ(m->RemoveMarkedParameters(exact.c_str()), S_OK);
    EXPECT_EQ(List(), Texts{L"Blur"});
    // A leaf of a marked group: the group's mark becomes the marks of its other markable leaves.
    const auto leaf = Multi({L"Blur.Amount"});
    // The markable leaves of Blur are Amount and Radius. Taking Amount away leaves Radius; Mode
    // does not appear because it was never markable.
    EXPECT_EQ(m->RemoveMarkedParameters(leaf.c_str()), S_OK);
    EXPECT_EQ(List(), Texts{L"Blur.Radius"});
    EXPECT_EQ(sink.lists.back(), Texts{L"Blur.Radius"});
    EXPECT_EQ(m->RemoveMarkedParameters(nullptr), E_UNEXPECTED);
}

TEST_F(MarkedParameters, TheListFollowsSelectionChangesUnlessFrozen)
{
    // Both trees have to be selected before the marks are set, or Gain would be dropped from the
    // request.
    provider.selected = {&effect, &other};
    const auto marks = Multi({L"Blur", L"Gain"});
    ASSERT_EQ(m->SetMarkedParameters(marks.c_str()), S_OK);
    ASSERT_EQ(sink.lists.size(), 1u);

    // Everything still there: nothing changes, nothing is sent.
    EXPECT_EQ(SelectionChanged({&other, &effect}), S_OK);
    EXPECT_EQ(sink.lists.size(), 1u);

    // Frozen: list changes answer S_FALSE and a selection change keeps the list.
    EXPECT_EQ(m->SetMarkedParameterAttributes(0x1, TRUE), S_OK);
    // The bit is set already, so the answer is S_FALSE and no second attribute broadcast follows.
    EXPECT_EQ(m->SetMarkedParameterAttributes(0x1, TRUE), S_FALSE);
    EXPECT_EQ(sink.attributes, std::vector<ULONG>{1});
    // The selection change itself succeeds while frozen. Gain stays in the list even though its
    // tree is no longer selected.
    EXPECT_EQ(SelectionChanged({&effect}), S_OK);
    EXPECT_EQ(m->SetMarkedParameters(marks.c_str()), S_FALSE);
    EXPECT_EQ(m->AddMarkedParameters(marks.c_str()), S_FALSE);
    EXPECT_EQ(m->RemoveMarkedParameters(marks.c_str()), S_FALSE);
    EXPECT_EQ(m->ClearMarkedParameters(), S_FALSE);
    EXPECT_EQ(List(), (Texts{L"Blur", L"Gain"}));
    EXPECT_EQ(sink.lists.size(), 1u);

    EXPECT_EQ(m->SetMarkedParameterAttributes(0x1, FALSE), S_OK);
    // The start value 7 makes sure that the 0 checked below was written by the call.
    ULONG word = 7;
    EXPECT_EQ(m->GetMarkedParameterAttributes(&word), S_OK);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(sink.attributes, (std::vector<ULONG>{1, 0}));

    // The other object leaves the selection: its marks go.
    EXPECT_EQ(SelectionChanged({&effect}), S_OK);
    EXPECT_EQ(List(), Texts{L"Blur"});
    ASSERT_EQ(sink.lists.size(), 2u);
    EXPECT_EQ(sink.lists.back(), Texts{L"Blur"});
    // Without a selection no path can be held, so the list becomes empty.
    EXPECT_EQ(SelectionChanged({}), S_OK);
    EXPECT_EQ(List(), Texts{});

    IKQSelectionConsumer* consumer = nullptr;
    m->QueryInterface(IID_IKQSelectionConsumer, reinterpret_cast<void**>(&consumer));
    // A consumer call without a provider is refused, since there is nothing to ask for the
    // selection.
    EXPECT_EQ(consumer->OnSelectionChanged(nullptr, 0, nullptr), E_INVALIDARG);
    consumer->Release();
}

TEST_F(MarkedParameters, TheCoreHelpersMakeMarksFromTheSelectionAndReachThisManager)
{
    tagKQComponent root{}, radius{};
    ASSERT_EQ(effect.GetRootComponent(&root), S_OK);
    IKQComponentHierarchy* found = nullptr;
    wchar_t* rest = nullptr;
    // The path is resolved from the root down, first Blur and then Radius, and the component found
    // is the input for the mark below.
    ASSERT_EQ(KQFindComponentFromNamePath(&effect, L"Blur.Radius", root, &found, &radius, &rest), S_OK);
    found->Release();

    wchar_t* mark = nullptr;
    ASSERT_EQ(KQCreateMarkParameter(&effect, radius, &mark), S_OK);
    ASSERT_NE(mark, nullptr);
    // The mark is already a complete list of one: 11 letters and 2 nulls make 13 characters. The
    // explicit count is needed to compare the nulls as well.
    EXPECT_EQ(std::wstring(mark, 13), std::wstring(L"Blur.Radius\0\0", 13));
    // The helper gets no manager, so finding the mark through m shows that both work on the same
    // one.
    ASSERT_EQ(KQAddMarkedParameters(mark), S_OK);
    EXPECT_EQ(List(), Texts{L"Blur.Radius"});
    // Nothing selected: no mark is made.
    provider.selected = {};
    wchar_t* none = nullptr;
    // The component is still valid in its tree, but with nothing selected the helper answers
    // S_FALSE and leaves the pointer null.
    EXPECT_EQ(KQCreateMarkParameter(&effect, radius, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    // The selection is put back before the remaining calls, which work with the mark made from it.
    provider.selected = {&effect};

    EXPECT_EQ(KQSetMarkParametersAttributes(0x1, TRUE), S_OK);
    EXPECT_EQ(KQSetMarkParametersAttributes(0x1, TRUE), S_FALSE);
    ULONG bits = 0;
    EXPECT_EQ(KQGetMarkParametersAttributes(&bits), S_OK);
    EXPECT_EQ(bits, 1u);
    // The freeze set through the helper also holds for removal through the helper; the same call
    // succeeds once the bit is cleared.
    EXPECT_EQ(KQRemoveMarkedParameters(mark), S_FALSE); // frozen
    EXPECT_EQ(KQSetMarkParametersAttributes(0x1, FALSE), S_OK);
    EXPECT_EQ(sink.attributes, (std::vector<ULONG>{1, 0}));
    EXPECT_EQ(KQRemoveMarkedParameters(mark), S_OK);
    EXPECT_EQ(List(), Texts{});
    // The caller owns the string from KQCreateMarkParameter, and it is freed only after its last
    // use.
    CoTaskMemFree(mark);
}

} // namespace
