// The container's component-hierarchy face: walking the tree by identifier,
// values and attributes of components, nested hierarchies and their owners,
// name paths, and the component sinks.
#include "corbel/base_child.h"
#include "corbel/property.h"
#include "corbel/property_container.h"

#include <corbel/media_node.h>
#include <cwchar>
#include <string>

using platform::ComPtr;

namespace {

// Holds the property lock for a scope, so that early returns release it too. Holds nest:
// ParseComponentNamePath keeps one while FindChildCompOfName takes another, so PropLock has to
// allow repeated locking by the same thread.
struct ContainerHold {
    explicit ContainerHold(CKQBasePropertyContainer* c) : m_c(c) { m_c->PropLock(); }
    ~ContainerHold() { m_c->PropUnLock(); }
    CKQBasePropertyContainer* m_c;
};

} // namespace

// Declares node in the caller's scope and returns from the calling method when the identifier is
// unknown. Use it after a ContainerHold, since the node found is used without any other
// protection, and in methods that return an HRESULT.
#define KQ_FIND_OR_FAIL(node, identifier)                                                                              \
    CKQBasePropComponent* node = FindComponent(identifier);                                                            \
    if (!node)                                                                                                         \
    return DISP_E_MEMBERNOTFOUND

// ---------------------------------------------------------------- walking

STDMETHODIMP CKQBasePropertyContainer::GetRootComponent(tagKQComponent* root)
{
    if (!root)
        return E_POINTER;
    ContainerHold hold(this);
    CKQRootPropComponent* top = GetRootHierarchy();
    if (!top)
        return E_FAIL;
    return top->GetComponent(root);
}

// DISP_E_MEMBERNOTFOUND has two meanings in the walking methods: the given component is unknown,
// or it has no child, sibling or parent to return. A walk simply ends at the first result that
// isn't S_OK.
STDMETHODIMP CKQBasePropertyContainer::GetFirstChildComponent(const tagKQComponent& parent, tagKQComponent* child)
{
    if (!child)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, parent);
    CKQBasePropComponent* first = node->GetFirstChild(FALSE);
    return first ? first->GetComponent(child) : DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP CKQBasePropertyContainer::GetNextSiblingComponent(const tagKQComponent& component, tagKQComponent* next)
{
    if (!next)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    CKQBasePropComponent* sibling = node->GetNextSibling(FALSE);
    return sibling ? sibling->GetComponent(next) : DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP CKQBasePropertyContainer::GetParentComponent(const tagKQComponent& component, tagKQComponent* parent)
{
    if (!parent)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    CKQBasePropComponent* up = node->GetParent();
    return up ? up->GetComponent(parent) : DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP CKQBasePropertyContainer::IsDescendantOfComponent(tagKQComponent* list, const tagKQComponent& ancestor,
                                                               BOOL* results, UINT count)
{
    if (!list || !results)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(top, ancestor);
    for (UINT i = 0; i < count; ++i) {
        results[i] = FALSE;
        // The climb starts at the component itself, so a component counts as its own descendant.
        // An identifier that can't be found leaves FALSE in its slot and doesn't stop the others.
        for (CKQBasePropComponent* c = FindComponent(list[i]); c; c = c->GetParent())
            if (c == top) {
                results[i] = TRUE;
                break;
            }
    }
    return S_OK;
}

STDMETHODIMP CKQBasePropertyContainer::GetComponent(REFGUID id, ULONG index, tagKQComponent* out)
{
    if (!out)
        return E_POINTER;
    ContainerHold hold(this);
    CKQBasePropComponent* node = FindComponent(id, index);
    return node ? node->GetComponent(out) : DISP_E_MEMBERNOTFOUND;
}

// A component without an index has -1, which reaches the caller as 0xFFFFFFFF. FindComponentValue
// relies on that value to tell the two cases apart.
STDMETHODIMP CKQBasePropertyContainer::GetPropertyID(const tagKQComponent& component, GUID* id, ULONG* index)
{
    if (!id || !index)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    *id = *node->GetGUID();
    *index = static_cast<ULONG>(node->GetIndex());
    return S_OK;
}

// ---------------------------------------------------------------- nested hierarchies

STDMETHODIMP CKQBasePropertyContainer::HasNestedHierarchy(const tagKQComponent& component, BOOL* has)
{
    // Every failure, an unknown component included, is reported as FALSE with S_OK. The pointer is
    // used only for the null test and for releasing the reference it carries.
    IUnknown* nested = nullptr;
    const BOOL found =
        SUCCEEDED(GetNestedHierarchy(component, IID_IKQComponentHierarchy, reinterpret_cast<void**>(&nested))) &&
        nested;
    if (nested)
        nested->Release();
    if (has)
        *has = found;
    return S_OK;
}

STDMETHODIMP CKQBasePropertyContainer::GetNestedHierarchy(const tagKQComponent& component, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    // Only leaves are asked for a value here, so an inner component fails before its definition or
    // entry is looked at.
    if (!node->IsLeaf())
        return E_FAIL;
    IKQParamDef* def = node->GetDefinition();
    // A definition with KQCAPS_NOEXECUTION hides the nested object even if the value holds one.
    if (def && (def->GetCapabilities() & KQCAPS_NOEXECUTION))
        return DISP_E_MEMBERNOTFOUND;
    CKQPropertiesMapEntry* entry = node->GetMapEntry();
    if (!entry)
        return DISP_E_MEMBERNOTFOUND;
    CKQVariant value;
    HRESULT hr = GetEntryValue(*entry, static_cast<ULONG>(node->GetIndex()), value);
    if (FAILED(hr))
        return hr;
    const KQVARIANT& v = value.Get();
    // A nested hierarchy is an object stored as the property's value, so any other type, or a null
    // object, means there is none.
    if (v.vt != VT_UNKNOWN || !v.punkVal)
        return DISP_E_MEMBERNOTFOUND;
    // The caller gets a reference of its own from QueryInterface, independent of the local value
    // that is cleared on return.
    return v.punkVal->QueryInterface(iid, out);
}

namespace {

// The leaf of `owner` whose nested hierarchy is the object `self`.
bool FindHoldingLeaf(IKQComponentHierarchy* owner, const tagKQComponent& from, IUnknown* self, tagKQComponent* out)
{
    tagKQComponent child{};
    // A component that yields no first child is treated as a leaf and compared. COM guarantees a
    // single IUnknown pointer per object, so self has to come from a query for IID_IUnknown as
    // well, or the comparison could miss.
    if (owner->GetFirstChildComponent(from, &child) != S_OK) {
        IUnknown* nested = nullptr;
        bool same = false;
        if (SUCCEEDED(owner->GetNestedHierarchy(from, IID_IUnknown, reinterpret_cast<void**>(&nested))) && nested) {
            same = nested == self;
            nested->Release();
        }
        if (same)
            *out = from;
        return same;
    }
    // Depth-first search that stops at the first match. The sibling call gets a copy of child as
    // input because child is also its output and could be overwritten while still being read.
    do {
        if (FindHoldingLeaf(owner, child, self, out))
            return true;
    } while (owner->GetNextSiblingComponent(tagKQComponent(child), &child) == S_OK);
    return false;
}

} // namespace

STDMETHODIMP CKQBasePropertyContainer::GetNestingOwnerCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    // The count is 0 or 1. An object without IKQChild, or without a parent that offers a component
    // hierarchy, has no nesting owner, and that is a normal S_OK answer.
    IKQChild* child = nullptr;
    if (FAILED(static_cast<IKQProperties*>(this)->QueryInterface(IID_IKQChild, reinterpret_cast<void**>(&child))) ||
        !child)
        return S_OK;
    IUnknown* owner = nullptr;
    if (child->GetParent(IID_IKQComponentHierarchy, &owner) == S_OK && owner) {
        *count = 1;
        owner->Release();
    }
    child->Release();
    return S_OK;
}

STDMETHODIMP CKQBasePropertyContainer::GetNestingOwner(ULONG index, REFIID iid, void** out,
                                                       tagKQComponent* ownerComponent)
{
    // Matches GetNestingOwnerCount: there is at most one owner, so 0 is the only valid index.
    if (index != 0)
        return E_FAIL;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IKQChild* child = nullptr;
    HRESULT hr = static_cast<IKQProperties*>(this)->QueryInterface(IID_IKQChild, reinterpret_cast<void**>(&child));
    if (FAILED(hr))
        return hr;
    IUnknown* owner = nullptr;
    hr = child->GetParent(IID_IKQComponentHierarchy, &owner);
    child->Release();
    // A success code other than S_OK also counts as no owner, and a pointer that came with it
    // still has to be released.
    if (hr != S_OK || !owner) {
        if (owner)
            owner->Release();
        return E_FAIL;
    }
    // Name paths across owners need the owner's leaf that holds this hierarchy.
    if (ownerComponent) {
        // GetParent was asked for IID_IKQComponentHierarchy, so the pointer is already that
        // interface and only its static type is restored. Going through void* avoids any pointer
        // adjustment.
        auto* hierarchy = static_cast<IKQComponentHierarchy*>(static_cast<void*>(owner));
        IUnknown* self = nullptr;
        // The search covers the owner's whole tree from its root. If no leaf holds this object,
        // ownerComponent stays as the caller passed it and the call can still succeed.
        tagKQComponent root{};
        if (SUCCEEDED(
                static_cast<IKQProperties*>(this)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self))) &&
            SUCCEEDED(hierarchy->GetRootComponent(&root)))
            FindHoldingLeaf(hierarchy, root, self, ownerComponent);
        if (self)
            self->Release();
    }
    // The owner is queried for the interface the caller wants before the reference from GetParent
    // is given back.
    hr = owner->QueryInterface(iid, out);
    owner->Release();
    return hr;
}

// ---------------------------------------------------------------- names

HRESULT CKQBasePropertyContainer::GetComponentParamName(CKQBasePropComponent* component, std::wstring& name)
{
    CKQVariant value;
    HRESULT hr = GetAttribute(component, KQATTR_ParamName, value);
    if (FAILED(hr))
        return hr;
    const KQVARIANT& v = value.Get();
    // Both string types are accepted. Any other type, or a null string, gives E_FAIL; the text is
    // copied into name because value is gone once the method returns.
    const wchar_t* text = v.vt == VT_LPWSTR ? v.pwszVal : v.vt == VT_BSTR ? v.bstrVal : nullptr;
    if (!text)
        return E_FAIL;
    name = text;
    return S_OK;
}

HRESULT CKQBasePropertyContainer::FindChildCompOfName(const tagKQComponent& parent, wchar_t* name,
                                                      tagKQComponent* child)
{
    if (!child)
        return E_POINTER;
    ContainerHold hold(this);
    CKQBasePropComponent* node = FindComponent(parent);
    // A leaf gives the same result as a missing name, so ParseComponentNamePath stops cleanly when
    // a path goes on below a leaf.
    if (!node || node->IsLeaf() || !name)
        return DISP_E_MEMBERNOTFOUND;
    // Names are compared exactly, including case, and the first match wins. A child whose name
    // can't be read ends the search with that error, even if a later sibling would match.
    for (CKQBasePropComponent* c = node->GetFirstChild(FALSE); c; c = c->GetNextSibling(FALSE)) {
        std::wstring text;
        HRESULT hr = GetComponentParamName(c, text);
        if (FAILED(hr))
            return hr;
        if (text == name)
            return c->GetComponent(child);
    }
    return DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP CKQBasePropertyContainer::GetComponentNamePath(const tagKQComponent& component, const tagKQComponent& base,
                                                            BOOL includeBase, int, int, wchar_t** path)
{
    if (!path)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    std::wstring text;
    // A component that is its own base yields just its name, whatever includeBase says. The loop
    // below can therefore assume that it starts under the base.
    if (KQIsEqualComponent(component, base)) {
        HRESULT hr = GetComponentParamName(node, text);
        return FAILED(hr) ? hr : KQSafeWStringCopy(path, text.c_str());
    }
    // Climbs from the component towards the base and puts each name in front. For C inside B
    // inside A, with A as base, the text grows from C to B.C, and to A.B.C only with includeBase.
    for (CKQBasePropComponent* c = node;;) {
        std::wstring name;
        HRESULT hr = GetComponentParamName(c, name);
        if (FAILED(hr))
            return hr;
        text = text.empty() ? name : name + L"." + text;
        if (c->CompareComponent(&base) == 0)
            break;
        CKQBasePropComponent* parent = c->GetParent();
        // Running out of parents means that base isn't an ancestor of the component, so no path
        // exists between them.
        if (!parent)
            return DISP_E_MEMBERNOTFOUND;
        // Without includeBase the climb has to stop one step early, before the base's name is
        // added.
        if (parent->CompareComponent(&base) == 0 && !includeBase)
            break;
        c = parent;
    }
    return KQSafeWStringCopy(path, text.c_str());
}

STDMETHODIMP CKQBasePropertyContainer::ParseComponentNamePath(const wchar_t* path, const tagKQComponent& start, int,
                                                              tagKQComponent* found, wchar_t** rest)
{
    if (!found || !rest)
        return E_POINTER;
    *rest = const_cast<wchar_t*>(path);
    wchar_t segment[260];
    wchar_t* next = nullptr;
    // The first segment is read ahead of the lookup, so an empty or malformed path is refused
    // before the tree is searched.
    HRESULT hr = KQGetNamePath(path, &next, segment, 260);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || !segment[0])
        return E_UNEXPECTED;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, start);
    // The start component's own name takes precedence over a child with the same name: with start
    // A, the path A resolves to the start itself and not to a child called A.
    std::wstring startName;
    hr = GetComponentParamName(node, startName);
    if (FAILED(hr))
        return hr;
    // The path may begin with the start component's own name.
    if (startName == segment)
        *rest = next;
    // current is the deepest component matched so far, and rest moves on only after a match. For
    // A.B.X from A, where B has no child X, found ends up as B, rest points at X and the result is
    // DISP_E_MEMBERNOTFOUND.
    tagKQComponent current = start;
    hr = S_OK;
    while (**rest) {
        hr = KQGetNamePath(*rest, &next, segment, 260);
        if (FAILED(hr))
            return hr;
        if (!segment[0])
            return E_UNEXPECTED;
        tagKQComponent child{};
        hr = FindChildCompOfName(current, segment, &child);
        // Leaves the loop instead of returning, so that found is still set for the part of the
        // path that did match. Other errors return without setting it.
        if (hr == DISP_E_MEMBERNOTFOUND)
            break;
        if (FAILED(hr))
            return hr;
        current = child;
        *rest = next;
    }
    *found = current;
    return hr == DISP_E_MEMBERNOTFOUND ? DISP_E_MEMBERNOTFOUND : S_OK;
}

// ---------------------------------------------------------------- attributes and values

STDMETHODIMP CKQBasePropertyContainer::GetComponentAttribute(const tagKQComponent& component, REFGUID attribute,
                                                             KQVARIANT* value)
{
    if (!value)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    return GetAttribute(node, attribute, value);
}

STDMETHODIMP CKQBasePropertyContainer::SetComponentAttribute(const tagKQComponent& component, REFGUID attribute,
                                                             const KQVARIANT* value, IUnknown* sink)
{
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    return SetAttribute(node, attribute, value, sink);
}

STDMETHODIMP CKQBasePropertyContainer::ResetComponentAttribute(const tagKQComponent& component, REFGUID attribute,
                                                               IUnknown* sink)
{
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    return ResetAttribute(node, attribute, sink);
}

STDMETHODIMP CKQBasePropertyContainer::GetComponentTypeID(const tagKQComponent& component, GUID* type)
{
    if (!type)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    // The type of a component is the identifier of its definition; a component without a
    // definition gives E_FAIL.
    IKQParamDef* def = node->GetDefinition();
    return def ? def->GetGUID(type) : E_FAIL;
}

STDMETHODIMP CKQBasePropertyContainer::GetComponentCapabilities(const tagKQComponent& component, USHORT* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    return GetCapabilities(node, capabilities);
}

STDMETHODIMP CKQBasePropertyContainer::SetComponentCapabilities(const tagKQComponent& component, USHORT capabilities,
                                                                IUnknown* sink)
{
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    return SetCapabilities(node, capabilities, sink);
}

namespace {

// The time (for an animatable component) and the index of a component's value.
HRESULT ValueParams(CKQBasePropertyContainer& container, CKQBasePropComponent* node, const double* time,
                    CKQParams& list)
{
    // Starting from 0 means that a component whose capabilities aren't filled in is treated as not
    // animatable.
    WORD caps = 0;
    container.GetCapabilities(node, &caps);
    // A time given for a component that can't be animated is dropped without an error.
    const bool timed = time && (caps & KQCAPS_ANIMATABLE);
    const bool indexed = node->GetIndex() != -1;
    // With neither parameter the list stays empty, which the callers pass on as it is.
    if (!timed && !indexed)
        return S_OK;
    // The size has to be set before parameters are added, and it must match the additions below.
    // An animatable component with index 3 read at time 2.0 gets two slots, time in 0 and index in
    // 1; without a time the index goes in slot 0.
    HRESULT hr = list.SetSize((timed ? 1 : 0) + (indexed ? 1 : 0));
    ULONG at = 0;
    if (SUCCEEDED(hr) && timed) {
        CKQVariant t(*time, VT_R8);
        hr = list.AddParam(KQPARAM_Time, t, at++);
    }
    if (SUCCEEDED(hr) && indexed) {
        CKQVariant i(node->GetIndex(), VT_I4);
        hr = list.AddParam(KQPARAM_Index, i, at);
    }
    return hr;
}

} // namespace

STDMETHODIMP CKQBasePropertyContainer::GetComponentValue(const tagKQComponent& component, double* time,
                                                         KQVARIANT* value)
{
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    // Only leaves carry a value of their own; inner components just group them.
    if (!node->IsLeaf())
        return E_FAIL;
    CKQParams list;
    HRESULT hr = ValueParams(*this, node, time, list);
    if (FAILED(hr))
        return hr;
    return static_cast<IKQProperties*>(this)->GetValue(*node->GetGUID(), value, list);
}

STDMETHODIMP CKQBasePropertyContainer::SetComponentValue(const tagKQComponent& component, double* time,
                                                         const KQVARIANT* value, IUnknown* sink)
{
    ContainerHold hold(this);
    KQ_FIND_OR_FAIL(node, component);
    if (!node->IsLeaf())
        return E_FAIL;
    CKQParams list;
    HRESULT hr = ValueParams(*this, node, time, list);
    if (FAILED(hr))
        return hr;
    // The sink is optional. If it is null or doesn't offer the notification interface, notify
    // stays null and the value is still set.
    IKQPropertyNotifySink* notify = nullptr;
    if (sink)
        sink->QueryInterface(IID_IKQPropertyNotifySink, reinterpret_cast<void**>(&notify));
    hr = SetValue(*node->GetGUID(), value, list, notify);
    if (notify)
        notify->Release();
    return hr;
}

// The component sources are the animation of the component's property value.
namespace {

// Names a component's property value in the form that GetSource and SetSource take: identifier
// plus parameters.
struct ComponentValue {
    GUID id = GUID_NULL;
    ULONG index = 0xFFFFFFFFu;
    // The 0 has no effect by itself: params stays null, meaning no index, until FindComponentValue
    // fills in both.
    CKQIndexParam at{0};
    const KQPARAMS* params = nullptr;
};

HRESULT FindComponentValue(IKQPropComponent& faces, const tagKQComponent& component, ComponentValue& value)
{
    HRESULT hr = faces.GetPropertyID(component, &value.id, &value.index);
    if (FAILED(hr))
        return hr;
    // at is assigned before params is taken from it, and the ComponentValue has to stay in place
    // while params is in use.
    if (value.index != 0xFFFFFFFFu) {
        value.at = CKQIndexParam(value.index);
        value.params = value.at;
    }
    return S_OK;
}

} // namespace

STDMETHODIMP CKQBasePropertyContainer::IsComponentConnectedToSource(const tagKQComponent& component, REFIID riid,
                                                                    BOOL* connected)
{
    if (!connected)
        return E_POINTER;
    *connected = FALSE;
    // Asks for the source itself and lets ComPtr drop the reference. Only S_OK counts as
    // connected; another success code is passed back with connected left at FALSE.
    ComPtr<IUnknown> source;
    HRESULT hr = GetComponentSource(component, riid, source.put_void());
    *connected = hr == S_OK;
    return hr;
}

STDMETHODIMP CKQBasePropertyContainer::GetComponentSource(const tagKQComponent& component, REFIID riid, void** source)
{
    if (!source)
        return E_POINTER;
    *source = nullptr;
    ComponentValue value;
    HRESULT hr = FindComponentValue(*this, component, value);
    return FAILED(hr) ? hr : GetSource(value.id, value.params, riid, source);
}

STDMETHODIMP CKQBasePropertyContainer::SetComponentSource(const tagKQComponent& component, IKQMediaNode* node)
{
    // Null is refused here because a null node is how RemoveComponentSource tells SetSource to
    // disconnect.
    if (!node)
        return E_POINTER;
    ComponentValue value;
    HRESULT hr = FindComponentValue(*this, component, value);
    return FAILED(hr) ? hr : SetSource(value.id, value.params, node);
}

STDMETHODIMP CKQBasePropertyContainer::RemoveComponentSource(const tagKQComponent& component, IKQMediaNode** removed)
{
    if (removed)
        *removed = nullptr;
    // The node is fetched before it is disconnected, since it couldn't be asked for afterwards. If
    // there is no source, the result of that query is returned and nothing changes.
    ComPtr<IKQMediaNode> node;
    HRESULT hr = GetComponentSource(component, IID_IKQMediaNode, node.put_void());
    if (hr != S_OK)
        return hr;
    ComponentValue value;
    if (FAILED(hr = FindComponentValue(*this, component, value)))
        return hr;
    // The caller receives the reference only when the disconnection returned S_OK; in the other
    // cases ComPtr releases it and removed stays null.
    hr = SetSource(value.id, value.params, nullptr);
    if (hr == S_OK && removed)
        *removed = node.detach();
    return hr;
}

STDMETHODIMP CKQBasePropertyContainer::BeginComponentChanges()
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQBasePropertyContainer::EndComponentChanges()
{
    return E_NOTIMPL;
}

// ---------------------------------------------------------------- component sinks

STDMETHODIMP CKQBasePropertyContainer::Advise(const tagKQComponent&, WORD, WORD, REFIID iid, IUnknown* sink)
{
    // The component and the two WORD arguments are ignored, so a registration covers the whole
    // container, and only this one sink interface is accepted.
    if (!sink || iid != IID_IKQComponentHierarchyNotifySink)
        return E_INVALIDARG;
    IKQComponentHierarchyNotifySink* face = nullptr;
    HRESULT hr = sink->QueryInterface(iid, reinterpret_cast<void**>(&face));
    if (FAILED(hr))
        return hr;
    // The table uses the pointer as a key and keeps no reference, so a sink has to stay alive
    // until it is unadvised. The query is made before the lock is taken, which keeps the sink's
    // code from running under it.
    face->Release();
    std::lock_guard<std::mutex> guard(m_SinkTableLock);
    // A new key starts at 0, so the first registration counts 1. A sink advised twice needs two
    // Unadvise calls before it leaves the table.
    ++m_ComponentSinks[face];
    return S_OK;
}

STDMETHODIMP CKQBasePropertyContainer::Unadvise(const tagKQComponent&, IUnknown* sink)
{
    if (!sink)
        return E_INVALIDARG;
    IKQComponentHierarchyNotifySink* face = nullptr;
    // The same interface as in Advise has to be queried, because that pointer is the key in the
    // table.
    HRESULT hr = sink->QueryInterface(IID_IKQComponentHierarchyNotifySink, reinterpret_cast<void**>(&face));
    if (FAILED(hr))
        return hr;
    face->Release();
    std::lock_guard<std::mutex> guard(m_SinkTableLock);
    auto it = m_ComponentSinks.find(face);
    // Unadvising a sink that isn't registered is harmless and gives S_FALSE.
    if (it == m_ComponentSinks.end())
        return S_FALSE;
    if (--it->second == 0)
        m_ComponentSinks.erase(it);
    return S_OK;
}

#undef KQ_FIND_OR_FAIL
