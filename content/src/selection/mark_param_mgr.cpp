/*
 * Keeps the list of marked paths in step with the selection and broadcasts changes through the
 * notifier. Incoming multi-strings are split, tried against the component hierarchies of the
 * current provider, usually reduced by Prune, and handed to Store, which swaps m_list and sends
 * the broadcast. Selection events run the same lookup over the stored list and drop paths that no
 * longer resolve. Removing part of a marked group is the involved case: the group is taken apart
 * into leaves, and marks are made again from those that stay. Init has to come before the first
 * change, since Store needs the notifier.
 */
#include "selection/mark_param_mgr.h"

#include "class_table.h"

#include <corbel/component_hierarchy.h>
#include <corbel/graph_connections.h>
#include <corbel/mark_params.h>
#include <corbel/notifier.h>
#include <corbel/selection_helpers.h>

#include <algorithm>
#include <cstring>

namespace dovrik {

namespace {

constexpr const wchar_t* kListName = L"Marked Parameter List";
constexpr const wchar_t* kAttributesName = L"Marked Parameter Attributes";
// Capability bit of a component that can be marked.
constexpr USHORT kMarkable = 0x1;

// Counts the characters of the whole multi-string, closing null included, so the result can size a
// copy directly. "A.x" and "B" take 4 + 2 characters, the walk stops at offset 6 and the result is
// 7. A null list gives 0, an empty one 1.
size_t Length(const wchar_t* list)
{
    if (!list)
        return 0;
    const wchar_t* end = list;
    while (*end)
        end += std::wcslen(end) + 1;
    return static_cast<size_t>(end - list) + 1;
}

// The component hierarchies a provider has selected, each held once.
class Selected {
public:
    Selected() = default;
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    ~Selected()
    {
        for (IKQComponentHierarchy* h : hierarchies)
            h->Release();
    }

    HRESULT Take(::IKQSelectionProvider* provider)
    {
        // No provider counts as an empty selection, not as an error, so SetMarkedParameters
        // without a provider stores an empty list.
        if (!provider)
            return S_OK;
        ULONG count = 0;
        IKQComponentHierarchy** array = nullptr;
        const HRESULT hr = provider->GetSelectedObjects(
            KQSELECTION_KIND_HIERARCHY, 0, IID_IKQComponentHierarchy, &count, reinterpret_cast<void**>(&array));
        if (FAILED(hr))
            return hr;
        // The references inside the array pass to this object, whose destructor drops them; only
        // the array's own memory is freed here.
        if (array) {
            for (ULONG i = 0; i < count; ++i)
                if (array[i])
                    hierarchies.push_back(array[i]);
            CoTaskMemFree(array);
        }
        return S_OK;
    }
    HRESULT TakeCurrent()
    {
        ::IKQSelectionProvider* provider = nullptr;
        KQGetCurrentSelectionProvider(&provider);
        const HRESULT hr = Take(provider);
        if (provider)
            provider->Release();
        return hr;
    }

    std::vector<IKQComponentHierarchy*> hierarchies;
};

// A component with children is judged by its children alone, one without them by the hierarchy
// nested in it, otherwise by its own capability bits. A group is therefore markable as soon as a
// leaf at any depth is, even when the group itself lacks the bit.
bool Markable(IKQComponentHierarchy* h, const tagKQComponent& c)
{
    tagKQComponent child{};
    if (h->GetFirstChildComponent(c, &child) == S_OK) {
        // The sibling call reads one component and writes the next into the same variable, so its
        // input is a temporary copy.
        do
            if (Markable(h, child))
                return true;
        while (h->GetNextSiblingComponent(tagKQComponent(child), &child) == S_OK);
        return false;
    }
    BOOL has = FALSE;
    IKQComponentHierarchy* nested = nullptr;
    if (SUCCEEDED(h->HasNestedHierarchy(c, &has)) && has &&
        SUCCEEDED(h->GetNestedHierarchy(c, IID_IKQComponentHierarchy, reinterpret_cast<void**>(&nested))) && nested) {
        tagKQComponent root{};
        const bool markable = SUCCEEDED(nested->GetRootComponent(&root)) && Markable(nested, root);
        nested->Release();
        return markable;
    }
    USHORT capabilities = 0;
    return SUCCEEDED(h->GetComponentCapabilities(c, &capabilities)) && (capabilities & kMarkable);
}

// The component the path names from the hierarchy's root, when there is one.
bool Resolve(IKQComponentHierarchy* h, const std::wstring& path, IKQComponentHierarchy** found, tagKQComponent* c)
{
    tagKQComponent root{};
    wchar_t* rest = nullptr;
    *found = nullptr;
    // The component found belongs to *found, not necessarily to h, and has to be used with that
    // hierarchy. On success the caller releases it.
    if (FAILED(h->GetRootComponent(&root)) ||
        FAILED(KQFindComponentFromNamePath(h, path.c_str(), root, found, c, &rest)) || !*found)
        return false;
    return true;
}

// Existing is not enough: a path to a group without a markable leaf is treated as not found.
bool Resolves(IKQComponentHierarchy* h, const std::wstring& path)
{
    IKQComponentHierarchy* found = nullptr;
    tagKQComponent c{};
    if (!Resolve(h, path, &found, &c))
        return false;
    const bool markable = Markable(found, c);
    found->Release();
    return markable;
}

// Moves the paths that resolve in the selection, in order, out of `unfound`.
CKQMarkParamMgr::Texts Find(CKQMarkParamMgr::Texts& unfound, const Selected& selected)
{
    // The result follows the selected objects first and the input second: for "A", "B", where the
    // first object holds only B and the second holds A, it is "B", "A". A path taken out for one
    // object is not tried on the next.
    CKQMarkParamMgr::Texts found;
    for (IKQComponentHierarchy* h : selected.hierarchies) {
        if (unfound.empty())
            break;
        for (auto path = unfound.begin(); path != unfound.end();) {
            if (Resolves(h, *path)) {
                found.push_back(std::move(*path));
                path = unfound.erase(path);
            } else {
                ++path;
            }
        }
    }
    return found;
}

// A markable leaf.
struct Leaf {
    // A counted reference, released by the Leaves object that holds the item.
    IKQComponentHierarchy* hierarchy;
    tagKQComponent component;
};

class Leaves {
public:
    Leaves() = default;
    Leaves(const Leaves&) = delete;
    Leaves& operator=(const Leaves&) = delete;
    ~Leaves()
    {
        for (Leaf& leaf : items)
            leaf.hierarchy->Release();
    }
    // Every markable leaf under the path, in each selected hierarchy.
    void Collect(const std::wstring& path, const Selected& selected)
    {
        // Unlike Find, this goes on after a hit, because several selected objects can hold the
        // same path and each adds its own leaves.
        for (IKQComponentHierarchy* h : selected.hierarchies) {
            IKQComponentHierarchy* found = nullptr;
            tagKQComponent c{};
            if (!Resolve(h, path, &found, &c))
                continue;
            KQComponentHierarchyList list(10);
            if (SUCCEEDED(KQGetChildComponent(found, c, kMarkable, -1, list))) {
                for (KQPOSITION p = list.GetHeadPosition(); p;) {
                    tagComponentHierarchy* record = list.GetNext(p);
                    // The leaf outlives the list freed below, so it needs its own reference.
                    record->hierarchy->AddRef();
                    items.push_back({record->hierarchy, record->component});
                }
            }
            KQFreeComponentList(list);
            found->Release();
        }
    }
    bool Holds(const Leaf& leaf) const
    {
        // One object can be reached through different interface pointers, so hierarchies are
        // compared by identity and not by pointer value.
        return std::any_of(items.begin(), items.end(), [&](const Leaf& item) {
            return KQIsSameObject(item.hierarchy, leaf.hierarchy) == S_OK &&
                   KQIsEqualComponent(item.component, leaf.component);
        });
    }

    std::vector<Leaf> items;
};

// The marks the core module makes for the leaves, in order.
CKQMarkParamMgr::Texts MarksOf(const std::vector<const Leaf*>& leaves)
{
    KQComponentHierarchyList list(10);
    for (const Leaf* leaf : leaves)
        if (FAILED(KQAddHierarchyToComponentList(leaf->hierarchy, leaf->component, list, FALSE)))
            break;
    CKQMarkParamMgr::Texts marks;
    wchar_t* made = nullptr;
    // Split copies the texts, which lets the returned block be freed straight away. With nothing
    // in the list the core module is not asked and there are no marks.
    if (!list.IsEmpty() && KQCreateMarkParameter(list, &made) == S_OK)
        marks = CKQMarkParamMgr::Split(made);
    CoTaskMemFree(made);
    KQFreeComponentList(list);
    return marks;
}

} // namespace

// The result of the lock is kept so that the destructor gives back only a lock that was taken.
CKQMarkParamMgr::CKQMarkParamMgr() : m_moduleLocked(MarkParamMgrFactory::LockModule())
{
}

CKQMarkParamMgr::~CKQMarkParamMgr()
{
    CoTaskMemFree(m_list);
    if (m_notifier)
        m_notifier->Release();
    if (m_moduleLocked)
        MarkParamMgrFactory::UnlockModule();
}

STDMETHODIMP CKQMarkParamMgr::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    // The class inherits IUnknown three times. COM tells objects apart by this pointer, so it has
    // to come from the same base on each request.
    if (riid == IID_IUnknown || riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKQMarkParamMgr)
        *ppv = static_cast<IKQMarkParamMgr*>(this);
    else if (riid == IID_IKQSelectionConsumer)
        *ppv = static_cast<IKQSelectionConsumer*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQMarkParamMgr::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKQMarkParamMgr::Release()
{
    return MarkParamMgrFactory::ReleaseSingle(this, m_refs);
}

STDMETHODIMP CKQMarkParamMgr::Init()
{
    // A repeated call keeps the notifier already held. If none can be had, the manager does not
    // subscribe to the selection either.
    if (!m_notifier)
        if (HRESULT hr = KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&m_notifier));
            FAILED(hr)) {
            m_notifier = nullptr;
            return hr;
        }
    KQAdviseSelectionConsumer(static_cast<IKQSelectionConsumer*>(this), 1, &KQSELECTION_KIND_ANY);
    return S_OK;
}

STDMETHODIMP CKQMarkParamMgr::Term()
{
    // After this, Store and SetMarkedParameterAttributes still change their state but answer
    // E_UNEXPECTED, having nothing to broadcast through. The list itself lives on until the
    // destructor.
    if (m_notifier) {
        m_notifier->Release();
        m_notifier = nullptr;
    }
    KQUnadviseSelectionConsumer(static_cast<IKQSelectionConsumer*>(this));
    return S_OK;
}

CKQMarkParamMgr::Texts CKQMarkParamMgr::Split(const wchar_t* list)
{
    Texts texts;
    // Stops at the first empty text, which is the closing null, so no text in the result is empty.
    // Null and an empty list both give no texts.
    for (const wchar_t* text = list; text && *text; text += std::wcslen(text) + 1)
        texts.emplace_back(text);
    return texts;
}

wchar_t* CKQMarkParamMgr::Join(const Texts& texts)
{
    if (texts.empty())
        return nullptr;
    // One character for the closing null and one more per text: "A.x" and "B" need 1 + 4 + 2 = 7,
    // the same count Length gives.
    size_t length = 1;
    for (const auto& text : texts)
        length += text.size() + 1;
    auto* list = static_cast<wchar_t*>(CoTaskMemAlloc(length * sizeof(wchar_t)));
    if (!list)
        return nullptr;
    wchar_t* at = list;
    for (const auto& text : texts) {
        std::wmemcpy(at, text.c_str(), text.size() + 1);
        at += text.size() + 1;
    }
    *at = L'\0';
    return list;
}

// A marked group covers its members, so they are dropped: of "A", "A.x" and "AB", the first and
// last stay, because "AB" does not go on with ".". Equal texts do not extend each other and are
// both kept.
CKQMarkParamMgr::Texts CKQMarkParamMgr::Prune(const Texts& texts)
{
    Texts kept;
    for (const auto& text : texts) {
        const bool extends = std::any_of(texts.begin(), texts.end(), [&](const std::wstring& other) {
            return text.size() > other.size() && text.compare(0, other.size(), other) == 0 &&
                   text[other.size()] == L'.';
        });
        if (!extends)
            kept.push_back(text);
    }
    return kept;
}

// Replaces the list and broadcasts it; the broadcast's result.
HRESULT CKQMarkParamMgr::Store(const Texts& texts)
{
    // Built before the old list is freed, so running out of memory here leaves the old one in
    // force. Join returns null for no texts too, hence the look at texts.empty().
    wchar_t* list = Join(texts);
    if (!texts.empty() && !list)
        return E_OUTOFMEMORY;
    CoTaskMemFree(m_list);
    m_list = list;
    if (!m_notifier)
        return E_UNEXPECTED;
    VARIANT value;
    VariantInit(&value);
    // An empty list is broadcast as VT_EMPTY.
    if (m_list) {
        value.vt = VT_BSTR;
        // The explicit length carries the nulls between the texts into the BSTR; without it the
        // string would end after the first text.
        value.bstrVal = SysAllocStringLen(m_list, static_cast<UINT>(Length(m_list)));
        if (!value.bstrVal)
            return E_OUTOFMEMORY;
    }
    const HRESULT hr = m_notifier->Notify(kListName, 1, &value, nullptr);
    VariantClear(&value);
    return hr;
}

STDMETHODIMP CKQMarkParamMgr::GetMarkedParameters(wchar_t** list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    // No marks is a success with a null list. Otherwise the caller gets a copy to free with
    // CoTaskMemFree.
    if (!m_list)
        return S_OK;
    const size_t length = Length(m_list);
    *list = static_cast<wchar_t*>(CoTaskMemAlloc(length * sizeof(wchar_t)));
    if (!*list)
        return E_OUTOFMEMORY;
    std::wmemcpy(*list, m_list, length);
    return S_OK;
}

STDMETHODIMP CKQMarkParamMgr::SetMarkedParameters(const wchar_t* list)
{
    if (Frozen())
        return S_FALSE;
    if (!list)
        return ClearMarkedParameters();
    Selected selected;
    if (HRESULT hr = selected.TakeCurrent(); FAILED(hr))
        return hr;
    // Paths that do not resolve to something markable are left out without an error; if none
    // resolves, the list becomes empty and is broadcast as such.
    Texts unfound = Split(list);
    return Store(Prune(Find(unfound, selected)));
}

STDMETHODIMP CKQMarkParamMgr::AddMarkedParameters(const wchar_t* list)
{
    if (Frozen())
        return S_FALSE;
    if (!list)
        return E_UNEXPECTED;
    Selected selected;
    if (HRESULT hr = selected.TakeCurrent(); FAILED(hr))
        return hr;
    Texts unfound = Split(list);
    const Texts found = Find(unfound, selected);
    if (found.empty())
        return S_FALSE;
    // Prune keeps equal texts, so marks already held are skipped here. Adding a group swallows its
    // members: with "A.x" held, adding "A" gives "A.x", "A", and Prune leaves "A".
    Texts texts = Split(m_list);
    for (const auto& path : found)
        if (std::find(texts.begin(), texts.end(), path) == texts.end())
            texts.push_back(path);
    return Store(Prune(texts));
}

STDMETHODIMP CKQMarkParamMgr::RemoveMarkedParameters(const wchar_t* list)
{
    if (Frozen())
        return S_FALSE;
    if (!list)
        return E_UNEXPECTED;
    // Paths equal to a mark are simply erased, without consulting the selection. What remains may
    // name a member of a marked group or a group around marked members, and is settled by
    // comparing leaves.
    Texts current = Split(m_list);
    Texts remaining;
    for (auto& path : Split(list)) {
        if (auto found = std::find(current.begin(), current.end(), path); found != current.end())
            current.erase(found);
        else
            remaining.push_back(std::move(path));
    }
    Texts result = current;
    if (!remaining.empty()) {
        // Groups or members that are not marked as such: rebuild the marks of
        // the groups that hold them from the leaves that stay.
        Selected selected;
        if (HRESULT hr = selected.TakeCurrent(); FAILED(hr))
            return hr;
        Leaves removed;
        for (const auto& path : remaining)
            removed.Collect(path, selected);
        // If no remaining path leads to a leaf, the exact matches erased above stay the only
        // change.
        if (!removed.items.empty()) {
            result.clear();
            for (const auto& text : current) {
                Leaves under;
                under.Collect(text, selected);
                // A mark without leaves in the selection is dropped during a rebuild.
                if (under.items.empty())
                    continue;
                if (std::none_of(under.items.begin(), under.items.end(),
                                 [&](const Leaf& leaf) { return removed.Holds(leaf); })) {
                    result.push_back(text);
                    continue;
                }
                // With "A" marked over leaves x, y and z, removing "A.x" leaves y and z, and marks
                // are made for those two. If no leaf stays, the mark disappears. The pointers lead
                // into under.items, which must not change while they are in use.
                std::vector<const Leaf*> staying;
                for (const Leaf& leaf : under.items)
                    if (!removed.Holds(leaf))
                        staying.push_back(&leaf);
                for (auto& mark : MarksOf(staying))
                    result.push_back(std::move(mark));
            }
        }
    }
    Store(result);
    return S_OK;
}

STDMETHODIMP CKQMarkParamMgr::ClearMarkedParameters()
{
    if (Frozen() || !m_list)
        return S_FALSE;
    return Store({});
}

STDMETHODIMP CKQMarkParamMgr::SetMarkedParameterAttributes(ULONG bits, BOOL set)
{
    // Frozen is not tested, so this call can also lift the freeze: word 0x1 with bits 0x1 and set
    // FALSE gives 0x0. An unchanged word is answered with S_FALSE and no broadcast.
    const ULONG word = set ? (m_attributes | bits) : (m_attributes & ~bits);
    if (word == m_attributes)
        return S_FALSE;
    m_attributes = word;
    if (!m_notifier)
        return E_UNEXPECTED;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = word;
    const HRESULT hr = m_notifier->Notify(kAttributesName, 1, &value, nullptr);
    // S_FALSE stands for an unchanged word here, so other success codes of the notifier are turned
    // into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CKQMarkParamMgr::GetMarkedParameterAttributes(ULONG* bits)
{
    if (!bits)
        return E_POINTER;
    *bits = m_attributes;
    return S_OK;
}

STDMETHODIMP CKQMarkParamMgr::OnSelectionChanged(::IKQSelectionProvider* provider, ULONG, IKQSelectionIdentifier**)
{
    if (!provider)
        return E_INVALIDARG;
    if (Frozen() || !m_list)
        return S_OK;
    Selected selected;
    if (HRESULT hr = selected.Take(provider); FAILED(hr))
        return hr;
    Texts unfound = Split(m_list);
    const Texts found = Find(unfound, selected);
    // When each stored path still resolves, the list keeps its order and nothing is broadcast.
    if (unfound.empty())
        return S_OK;
    return Store(found);
}

STDMETHODIMP CKQMarkParamMgr::OnAddedToSelection(::IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**)
{
    return S_OK;
}

STDMETHODIMP CKQMarkParamMgr::OnRemovedFromSelection(::IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**)
{
    return S_OK;
}

STDMETHODIMP CKQMarkParamMgr::OnCurrentProviderChanged(::IKQSelectionProvider*, ::IKQSelectionProvider* newProvider)
{
    // Losing the provider leaves the list as it is. OnSelectionChanged reads the selection from
    // the provider and ignores the count and identifiers, so 0 and null will do.
    return newProvider ? OnSelectionChanged(newProvider, 0, nullptr) : S_OK;
}

STDMETHODIMP CKQMarkParamMgr::OnProviderDetached(::IKQSelectionProvider*)
{
    return S_OK;
}

} // namespace dovrik
