// The component tree of a container: construction from the class's hierarchy
// map or properties map, sharing through the process-wide registry, private
// copies, and the dynamic components that follow dynamic properties.
#include "corbel/property_container.h"

#include "properties/container_maps.h"

#include <corbel/spdl.h>
#include <platform/persist.h>

#include <cstdint>
#include <new>
#include <vector>

// ---------------------------------------------------------------- the registry

CMapHierarchicalView k_HierarchyMap;

// Trees still registered at unload belong to containers that were never
// released; their nodes go with the pools.
CMapHierarchicalView::~CMapHierarchicalView() = default;

// The first tree registered for a class stays. A later one gets S_FALSE and is left out of the
// map, so it remains private to its container, and GiveBack later deletes it by the pointer test.
// The count starts at 1 for the container that registers.
HRESULT CMapHierarchicalView::Register(REFGUID clsid, CKQRootPropComponent* root)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_map.count(clsid))
        return S_FALSE;
    m_map[clsid] = Entry{root, 1};
    return S_OK;
}

// Counts one use for the caller, which must be paid back through GiveBack. On S_FALSE the out
// pointer is left untouched.
HRESULT CMapHierarchicalView::Adopt(REFGUID clsid, CKQRootPropComponent** root)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_map.find(clsid);
    if (it == m_map.end())
        return S_FALSE;
    ++it->second.uses;
    *root = it->second.root;
    return S_OK;
}

// Lends the tree without counting a use, so the pointer is good only while some container still
// holds a counted one.
CKQRootPropComponent* CMapHierarchicalView::Lookup(REFGUID clsid)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_map.find(clsid);
    return it == m_map.end() ? nullptr : it->second.root;
}

// Takes back a shared tree or a private copy. With a count of 2, the first call lowers it to 1 and
// returns; the second reaches 0, takes the entry out of the map and deletes the tree. Null is
// accepted, so ReleaseRootHierarchy can pass both its pointers unchecked.
void CMapHierarchicalView::GiveBack(CKQRootPropComponent* root)
{
    if (!root)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_map.find(*root->GetHierarchyCLSID());
        // A private copy carries the same class identifier as the registered tree, so the pointers
        // must be compared too. Without that, dropping a copy would lower the count of a tree that
        // others still use.
        if (it != m_map.end() && it->second.root == root) {
            // Only the registered tree's own users lower its count.
            if (--it->second.uses > 0)
                return;
            m_map.erase(it);
        }
    }
    // Runs after the guard's scope has ended, so node destructors do not execute while the
    // non-recursive mutex is held.
    delete root;
}

ULONG CMapHierarchicalView::GetUseCount(REFGUID clsid)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_map.find(clsid);
    return it == m_map.end() ? 0 : it->second.uses;
}

// ---------------------------------------------------------------- the class's maps

namespace {

const tagKQHierarchyProperty s_baseHierarchyRows[] = {{KQHP_END, 0, -1, &GUID_NULL, &GUID_NULL}};

// Without an SPDL compiler (none is installed on this system) the build goes on
// with the map's own definitions.
bool NoCompiler(HRESULT hr)
{
    return hr == REGDB_E_CLASSNOTREG || hr == E_NOTIMPL || hr == S_FALSE;
}

// The identifier comes from definition 0, which stands for the whole row whatever the number of
// its values. A row without a definition gives an all-zero GUID.
GUID DefinitionID(const CKQPropertiesMapEntry& row)
{
    GUID id{};
    if (IKQParamDef* def = row.GetDefinition(0))
        def->GetGUID(&id);
    return id;
}

} // namespace

tagKQHierarchyMap CKQBasePropertyContainer::m_HierarchiesMap = {&CKQBasePropertyContainer::m_HierarchiesMap,
                                                                s_baseHierarchyRows};

const tagKQHierarchyMap* CKQBasePropertyContainer::GetHierarchyMap()
{
    return &m_HierarchiesMap;
}

// The identifier is the key of the registry, so it must be the same for all instances of a class.
// The base GetClassID answers E_NOTIMPL, which leads a class that does not override it to the
// address form below. In a 64-bit process, a map at 0x00007FF612345678 gives the fields
// 0x12345678, 0x7FF6 and 0, followed by the fixed letters.
STDMETHODIMP CKQBasePropertyContainer::GetHierarchyCLSID(GUID* clsid)
{
    if (!clsid)
        return E_POINTER;
    IPersist* persist = nullptr;
    if (SUCCEEDED(
            static_cast<IKQProperties*>(this)->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist))) &&
        persist) {
        HRESULT hr = persist->GetClassID(clsid);
        persist->Release();
        if (SUCCEEDED(hr))
            return hr;
    }
    // A class without a class identifier is told apart by its properties
    // map, which is unique in the process; the identifier is never stored.
    const auto address = reinterpret_cast<std::uintptr_t>(GetPropertiesMap());
    *clsid = GUID{static_cast<ULONG>(address),
                  static_cast<USHORT>(address >> 32),
                  static_cast<USHORT>(address >> 48),
                  {'K', 'Q', 'M', 'A', 'P', 0, 0, 0}};
    return S_OK;
}

// ---------------------------------------------------------------- construction

CKQRootPropComponent* CKQBasePropertyContainer::GetRootHierarchy()
{
    // The tree is built on first demand and kept, so the dynamic rows at the end of this method
    // are gone through on that first call and not again.
    if (m_pRoot)
        return m_pRoot;
    ULONG modes = 0;
    // With mode bit 0x20 set no tree is started and the caller gets null. A tree made earlier has
    // already been returned above.
    if (SUCCEEDED(GetBraceModes(&modes)) && (modes & 0x20))
        return nullptr;
    GUID clsid{};
    if (FAILED(GetHierarchyCLSID(&clsid)))
        return nullptr;
    CKQRootPropComponent* root = nullptr;
    if (k_HierarchyMap.Adopt(clsid, &root) == S_OK) {
        m_pRoot = root;
        // Numbering goes on from where the builder of the shared tree stopped, so components added
        // here do not repeat instance numbers already used in it.
        m_lNextInstance = root->GetExtraValue();
    } else {
        // Both ways of building number their components from 0, with the root first. The
        // properties map is tried when the hierarchy map gives no tree.
        m_lNextInstance = 0;
        if (FAILED(CreateHierarchyFromHierarchyMap(clsid, &root)) || !root) {
            m_lNextInstance = 0;
            if (FAILED(CreateHierarchyFromPropertiesMap(clsid, &root)) || !root)
                return nullptr;
        }
        m_pRoot = root;
        // The counter must be stored before the tree is registered, because another container can
        // adopt the tree from then on and reads its first free number here.
        root->SetExtraValue(m_lNextInstance);
        k_HierarchyMap.Register(clsid, root);
    }
    // The row pointers are copied first, so the loop does not depend on the list staying unchanged
    // while components are made. The root must be set by now, since CreateDynamicComponent refuses
    // to work without one.
    for (CKQPropertiesMapEntry* row : std::vector<CKQPropertiesMapEntry*>(m_DynamicList.begin(), m_DynamicList.end()))
        if (row->GetNbValue() == 1)
            CreateDynamicComponent(DefinitionID(*row), 0, row);
    // The member is returned rather than the local pointer: a dynamic component made in the loop
    // may have replaced the shared tree with a private copy.
    return m_pRoot;
}

void CKQBasePropertyContainer::ReleaseRootHierarchy()
{
    // After a copy has been made, the first pointer is the copy, which is deleted, and the second
    // is the shared tree, whose count goes down by one. Without a copy the second pointer is null.
    // Both members are cleared before their trees are given back.
    k_HierarchyMap.GiveBack(std::exchange(m_pRoot, nullptr));
    k_HierarchyMap.GiveBack(std::exchange(m_pSharedRoot, nullptr));
}

// Makes one component from a hierarchy row without attaching it: the caller adds it to the
// parent's children. The instance number is used up only when a component was really made.
HRESULT CKQBasePropertyContainer::CreateComponent(CKQPropComponent* parent, const tagKQHierarchyProperty* row,
                                                  CKQBasePropComponent** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!row || !row->type || !row->definition)
        return E_POINTER;
    if (!m_pParamDict)
        return E_UNEXPECTED;
    IKQParamDef* def = nullptr;
    HRESULT hr = m_pParamDict->FindParamDef(*row->definition, &def);
    if (FAILED(hr))
        return hr;
    CKQBasePropComponent* c = nullptr;
    switch (row->kind) {
    case KQHP_LEAF:
        // A fixed leaf needs a row in the properties map to read its value from. If the class has
        // no such property the component is refused with E_FAIL.
        if (CKQPropertiesMapEntry* entry = GetPropertyEntry(*row->type, nullptr))
            c = new (std::nothrow) CKQLeafPropComponent(parent, m_lNextInstance, *row->type, entry, def);
        else
            hr = E_FAIL;
        break;
    // Index -2 marks a template, and read as ULONG it is 0xFFFFFFFE, the value
    // CreateDynamicComponentFromHierarchy searches for. The map entry stays null until an instance
    // is cloned and given its row.
    case KQHP_DYN_LEAF:
        c = new (std::nothrow) CKQDynLeafPropComponent(parent, m_lNextInstance, *row->type, -2, nullptr, def);
        break;
    case KQHP_GROUP: c = new (std::nothrow) CKQPropComponent(parent, m_lNextInstance, *row->type, def); break;
    case KQHP_DYN_GROUP:
        c = new (std::nothrow) CKQDynPropComponent(parent, m_lNextInstance, *row->type, -2, def);
        break;
    default: hr = E_FAIL; break;
    }
    // The reference handed out by the dictionary is dropped here for success and failure alike,
    // before either error is returned.
    if (def)
        def->Release();
    // This test comes before the null test, because a refused row also leaves the component null
    // and would otherwise be reported as lack of memory.
    if (FAILED(hr))
        return hr;
    if (!c)
        return E_OUTOFMEMORY;
    ++m_lNextInstance;
    *out = c;
    return S_OK;
}

// Turns the flat row list into a tree with one cursor, the group that is open at the moment. The
// rows root, group A, leaf x, end of group, leaf y give a root with children A and y, and x inside
// A.
HRESULT CKQBasePropertyContainer::CreateHierarchyFromHierarchyMap(REFGUID clsid, CKQRootPropComponent** root)
{
    if (!root)
        return E_POINTER;
    *root = nullptr;
    // An instance whose own map differs from the class's is not described by the hierarchy rows.
    // The failure sends GetRootHierarchy on to the properties map.
    if (GetPropertiesMap() != GetAssociatedPropertiesMap())
        return E_FAIL;
    HRESULT hr = KQGpiCompileSPDL(clsid, nullptr);
    if (FAILED(hr) && !NoCompiler(hr))
        return hr;
    const tagKQHierarchyMap* map = GetHierarchyMap();
    if (!map || !map->rows || !m_pParamDict)
        return E_UNEXPECTED;
    const tagKQHierarchyProperty* rows = map->rows;
    IKQParamDef* def = nullptr;
    // Row 0 describes the root, whatever its kind says, and the walk below starts at row 1.
    hr = m_pParamDict->FindParamDef(*rows[0].definition, &def);
    if (FAILED(hr))
        return hr;
    auto* top = new (std::nothrow) CKQRootPropComponent(clsid, m_lNextInstance, *rows[0].type, def);
    if (def)
        def->Release();
    if (!top)
        return E_OUTOFMEMORY;
    ++m_lNextInstance;
    CKQPropComponent* current = top;
    // The walk ends at the end row, or when an end-of-group row closes the root itself and leaves
    // no open group.
    for (const tagKQHierarchyProperty* row = rows + 1; row->kind != KQHP_END && current; ++row) {
        switch (row->kind) {
        case KQHP_GROUP:
        case KQHP_DYN_GROUP:
        case KQHP_LEAF:
        case KQHP_DYN_LEAF: {
            CKQBasePropComponent* c = nullptr;
            if (FAILED(CreateComponent(current, row, &c)))
                break; // a group that could not be made gives its children to the enclosing one
            current->AddChild(c);
            // Groups alone become the open one. A leaf has no end row to close it, so moving into
            // it would put the following rows in the wrong place.
            if (!c->IsLeaf())
                current = static_cast<CKQPropComponent*>(c);
            break;
        }
        case KQHP_END_GROUP:
        case KQHP_END_DYN_GROUP: current = current->GetParent(); break;
        default: break;
        }
    }
    *root = top;
    return S_OK;
}

// Puts a definition for the class itself into the dictionary, under the class identifier.
// CreateHierarchyFromPropertiesMap looks it up again by that identifier, so the pointer obtained
// here is released at once.
HRESULT CKQBasePropertyContainer::CreateRootDefinition(REFGUID clsid)
{
    if (!m_pParamDict)
        return E_UNEXPECTED;
    wchar_t shortName[32] = {}, longName[256] = {};
    // A class without a name is not an error: the buffer is made empty again, in case the failed
    // call wrote part of one.
    if (FAILED(GetShortName(shortName, 32)))
        shortName[0] = L'\0';
    if (FAILED(GetLongName(longName, 256)))
        longName[0] = L'\0';
    QKQDefinition d{};
    d.guid = clsid;
    d.bShareable = TRUE;
    d.bResourceNames = FALSE;
    d.usClassification = 0x8000;
    d.usCapabilities = 0x0004;
    d.vt = VT_UNKNOWN;
    // These pointers lead into the local buffers, which last until CreateParamDef has returned.
    d.pszParamName = shortName;
    d.pszShortName = shortName;
    d.pszLongName = longName;
    IKQParamDef* def = nullptr;
    HRESULT hr = m_pParamDict->CreateParamDef(CLSID_KQParamDef, &def, &d);
    if (def)
        def->Release();
    return hr;
}

// Builds a flat tree: the properties of the class and of its bases all become direct children of
// the root. With three rows in the class and two in its base, the root is number 0, the class's
// leaves are 1 to 3 and the base's are 4 and 5.
HRESULT CKQBasePropertyContainer::CreateHierarchyFromPropertiesMap(REFGUID clsid, CKQRootPropComponent** root)
{
    if (!root)
        return E_POINTER;
    *root = nullptr;
    HRESULT hr = CreateRootDefinition(clsid);
    if (FAILED(hr))
        return hr;
    IKQParamDef* def = nullptr;
    hr = m_pParamDict->FindParamDef(clsid, &def);
    if (FAILED(hr))
        return hr;
    auto* top = new (std::nothrow) CKQRootPropComponent(clsid, m_lNextInstance, clsid, def);
    if (def)
        def->Release();
    if (!top)
        return E_OUTOFMEMORY;
    ++m_lNextInstance;
    for (const KQPROPERTIES_MAP* map = GetPropertiesMap(); map; map = map->pBaseMap) {
        // A row of kind 0 ends the level's entries, so a level needs that row even when it has no
        // properties.
        for (CKQPropertiesMapEntry* row = map->pEntries; row && row->GetKind() != 0; ++row) {
            auto* leaf = new (std::nothrow)
                CKQLeafPropComponent(top, m_lNextInstance, DefinitionID(*row), row, row->GetDefinition(0));
            // A leaf that cannot be allocated is left out and the others are still made. Its
            // number is not used up.
            if (!leaf)
                continue;
            ++m_lNextInstance;
            top->AddChild(leaf);
        }
        // The base pointer of the last map may be null or may point at the map itself. Without
        // this test the second form would loop forever.
        if (map->pBaseMap == map)
            break;
    }
    *root = top;
    return S_OK;
}

// Copies a node and, by recursion, the nodes below it. Templates are passed over by the FALSE
// arguments, so a private copy holds no templates and they have to be looked up in the registered
// tree.
HRESULT CKQBasePropertyContainer::CreateHierarchyBounded(CKQBasePropComponent* from, CKQBasePropComponent** copy)
{
    if (!from || !copy)
        return E_POINTER;
    *copy = nullptr;
    CKQBasePropComponent* clone = from->Clone();
    if (!clone)
        return E_OUTOFMEMORY;
    for (CKQBasePropComponent* c = from->GetFirstChild(FALSE); c; c = c->GetNextSibling(FALSE)) {
        CKQBasePropComponent* child = nullptr;
        if (FAILED(CreateHierarchyBounded(c, &child))) {
            delete clone;
            return E_OUTOFMEMORY;
        }
        // The child must point up at the copied parent, so that later changes stay inside the
        // private tree.
        child->SetParent(static_cast<CKQPropComponent*>(clone));
        clone->AddChild(child);
    }
    *copy = clone;
    return S_OK;
}

// ---------------------------------------------------------------- searches

CKQBasePropComponent* CKQBasePropertyContainer::FindComponent(CKQBasePropComponent* from, REFGUID id, ULONG index,
                                                              BOOL includeTemplates)
{
    // Searches depth first, a node before its children, and returns the first match. A null start
    // is allowed and finds nothing, which covers a container without a tree.
    if (!from)
        return nullptr;
    // The index is compared as unsigned, so -1 is found with 0xFFFFFFFF and a template's -2 with
    // 0xFFFFFFFE.
    if (*from->GetGUID() == id && static_cast<ULONG>(from->GetIndex()) == index)
        return from;
    for (CKQBasePropComponent* c = from->GetFirstChild(includeTemplates); c; c = c->GetNextSibling(includeTemplates))
        if (CKQBasePropComponent* found = FindComponent(c, id, index, includeTemplates))
            return found;
    return nullptr;
}

CKQBasePropComponent* CKQBasePropertyContainer::FindComponent(CKQBasePropComponent* from,
                                                              const tagKQComponent& component)
{
    if (!from)
        return nullptr;
    if (from->CompareComponent(&component) == 0)
        return from;
    for (CKQBasePropComponent* c = from->GetFirstChild(FALSE); c; c = c->GetNextSibling(FALSE))
        if (CKQBasePropComponent* found = FindComponent(c, component))
            return found;
    return nullptr;
}

CKQBasePropComponent* CKQBasePropertyContainer::FindComponent(REFGUID id, ULONG index)
{
    // This form builds the tree if it is not there yet, unlike the searches that start from the
    // root member directly.
    CKQRootPropComponent* root = GetRootHierarchy();
    CKQBasePropComponent* found = FindComponent(root, id, index, FALSE);
    if (!found && index != 0xFFFFFFFFu) {
        // Callers address a single-valued property with any index.
        CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
        // Only a static row falls back to the component without an index. For a dynamic property,
        // a value that does not exist must stay not found.
        if (row && row->IsStatic())
            found = FindComponent(root, id, 0xFFFFFFFFu, FALSE);
    }
    return found;
}

CKQBasePropComponent* CKQBasePropertyContainer::FindComponent(const tagKQComponent& component)
{
    return FindComponent(GetRootHierarchy(), component);
}

CKQBasePropComponent* CKQBasePropertyContainer::FindComponentFromStatic(REFGUID id, ULONG index)
{
    if (!m_pRoot)
        return nullptr;
    // The registered tree is searched because the templates live there. It stays alive through
    // this container's own use, which is kept even after the container has moved to a private
    // copy.
    CKQRootPropComponent* registered = k_HierarchyMap.Lookup(*m_pRoot->GetHierarchyCLSID());
    return registered ? FindComponent(registered, id, index, TRUE) : nullptr;
}

HRESULT CKQBasePropertyContainer::ValidateComponent(CKQBasePropComponent*)
{
    return E_NOTIMPL;
}

// ---------------------------------------------------------------- dynamic components

HRESULT CKQBasePropertyContainer::CreateDynamicComponent(REFGUID id, ULONG index, CKQPropertiesMapEntry* row)
{
    if (!row)
        return E_POINTER;
    // When both maps are the same, the hierarchy rows and their templates describe the dynamic
    // components, and index 0 is the only one allowed. Otherwise components come from the
    // properties map and may have any index.
    const bool sameMaps = GetPropertiesMap() == GetAssociatedPropertiesMap();
    if (sameMaps && index != 0)
        return E_FAIL;
    if (!m_pRoot)
        return E_UNEXPECTED;
    CKQRootPropComponent* shared = nullptr;
    // A tree in the registry may be shared with other containers, so it is copied before the first
    // change. A tree that is already private is changed in place.
    if (k_HierarchyMap.Lookup(*m_pRoot->GetHierarchyCLSID()) == m_pRoot) {
        CKQBasePropComponent* copy = nullptr;
        HRESULT hr = CreateHierarchyBounded(m_pRoot, &copy);
        if (FAILED(hr))
            return hr;
        shared = m_pRoot;
        m_pRoot = static_cast<CKQRootPropComponent*>(copy);
    }
    if (!sameMaps) {
        // The copy stays in use here even if this call fails, so the shared tree is remembered in
        // either case and its use is given back later.
        HRESULT hr = CreateDynamicComponentFromPropertiesMap(id, index, row);
        if (shared)
            m_pSharedRoot = shared;
        return hr;
    }
    CKQBasePropComponent* c = nullptr;
    HRESULT hr = CreateDynamicComponentFromHierarchy(id, index, row, &c);
    // After a failure the copy is deleted directly, as it was never registered, and the container
    // returns to the shared tree. S_FALSE, for a component that is already there, counts as
    // success and keeps the copy.
    if (FAILED(hr) && shared) {
        delete m_pRoot;
        m_pRoot = shared;
    } else if (shared) {
        // The container keeps its use of the shared tree, where the templates
        // live, until it gives its own copy back.
        m_pSharedRoot = shared;
    }
    return hr;
}

HRESULT CKQBasePropertyContainer::CreateDynamicComponentFromPropertiesMap(REFGUID id, ULONG index,
                                                                          CKQPropertiesMapEntry* row)
{
    if (!row)
        return E_POINTER;
    if (FindComponent(m_pRoot, id, index, FALSE))
        return S_FALSE;
    auto* leaf = new (std::nothrow) CKQDynLeafPropComponent(m_pRoot, m_lNextInstance, DefinitionID(*row),
                                                            static_cast<LONG>(index), row, row->GetDefinition(index));
    if (!leaf)
        return E_OUTOFMEMORY;
    ++m_lNextInstance;
    // Values of one property stay next to each other in index order: index 0 goes to the end of
    // the root's children, and index 2 goes right after index 1.
    if (index == 0)
        m_pRoot->AddChild(leaf);
    else
        m_pRoot->InsertChildAfter(leaf, FindComponent(m_pRoot, id, index - 1, FALSE));
    return S_OK;
}

// Makes an instance of a template in the private tree, first making the dynamic groups around it
// where they are missing. For a leaf x in a dynamic group G under a fixed group S, asking for x at
// index 0 makes G at 0 under S and then x inside G.
HRESULT CKQBasePropertyContainer::CreateDynamicComponentFromHierarchy(REFGUID id, ULONG index,
                                                                      CKQPropertiesMapEntry* row,
                                                                      CKQBasePropComponent** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (GetPropertiesMap() != GetAssociatedPropertiesMap())
        return E_FAIL;
    if (FindComponent(m_pRoot, id, index, FALSE))
        return S_FALSE;
    CKQBasePropComponent* templ = FindComponentFromStatic(id, 0xFFFFFFFEu);
    if (!templ)
        return E_FAIL;
    CKQPropComponent* templParent = templ->GetParent();
    if (!templParent)
        return E_FAIL;
    CKQBasePropComponent* parent = nullptr;
    // A fixed parent is present in the copy and has no index. A parent that is itself a template
    // must be looked for as an instance with the index being made.
    if (templParent->IsInstantiated()) {
        parent = FindComponent(m_pRoot, *templParent->GetGUID(), 0xFFFFFFFFu, FALSE);
        if (!parent)
            return E_FAIL;
    } else {
        parent = FindComponent(m_pRoot, *templParent->GetGUID(), index, FALSE);
        if (!parent) {
            // Groups have no property row, hence the null. The search just above found no such
            // parent, so the same test inside the call cannot end it with S_FALSE and a null
            // result.
            HRESULT hr = CreateDynamicComponentFromHierarchy(*templParent->GetGUID(), index, nullptr, &parent);
            if (FAILED(hr))
                return hr;
        }
    }
    CKQBasePropComponent* c = templ->Clone();
    if (!c)
        return E_OUTOFMEMORY;
    // The clone comes from a template, so its index, number and parent are set anew. Left at the
    // template's index, it would not be found as the instance.
    c->SetIndex(static_cast<LONG>(index));
    c->SetInstanceNumber(m_lNextInstance++);
    c->SetParent(static_cast<CKQPropComponent*>(parent));
    if (c->IsLeaf())
        static_cast<CKQDynLeafPropComponent*>(c)->SetMapEntry(row);
    // Next to the instance of the nearest earlier sibling of the template.
    bool stopped = false;
    CKQBasePropComponent* after = nullptr;
    // The walk goes back through the registered tree, where templates keep the order of the
    // hierarchy. With fixed A and templates B and C, a new C goes after B if B has an instance,
    // and after A otherwise.
    for (CKQBasePropComponent* p = templ->GetPreviousSibling(TRUE); p; p = p->GetPreviousSibling(TRUE)) {
        if (p->IsInstantiated()) {
            after = FindComponent(m_pRoot, *p->GetGUID(), 0xFFFFFFFFu, FALSE);
            stopped = true;
            break;
        }
        if ((after = FindComponent(m_pRoot, *p->GetGUID(), 0, FALSE)) != nullptr) {
            stopped = true;
            break;
        }
    }
    if (stopped)
        parent->InsertChildAfter(c, after);
    else
        parent->AddChild(c);
    *out = c;
    return S_OK;
}

HRESULT CKQBasePropertyContainer::MoveDynamicComponent(REFGUID first, ULONG firstIndex, REFGUID second,
                                                       ULONG secondIndex, CKQPropertiesMapEntry*,
                                                       CKQPropertiesMapEntry*, BOOL notify, IUnknown* sink)
{
    CKQBasePropComponent* a = FindComponent(first, firstIndex);
    CKQBasePropComponent* b = FindComponent(second, secondIndex);
    if (!a || !b || a == b)
        return S_FALSE;
    CKQPropComponent* parent = a->GetParent();
    if (!parent)
        return E_FAIL;
    tagKQComponent parentId{};
    WORD caps = 0, classification = 0;
    // What the notification needs is collected before the swap. The event names the parent, whose
    // order changes, with the capabilities and classification of the first component.
    if (notify) {
        parent->GetComponent(&parentId);
        GetCapabilities(a, &caps);
        classification = a->GetDefinition() ? a->GetDefinition()->GetClassification() : 0;
    }
    parent->SwapChildren(a, b);
    if (notify)
        OnComponentChanged(parentId, static_cast<IKQProperties*>(this), sink, nullptr, caps, classification, 1);
    return S_OK;
}

HRESULT CKQBasePropertyContainer::RemoveDynamicComponent(REFGUID id, ULONG index, CKQPropertiesMapEntry* row,
                                                         BOOL notify, IUnknown* sink)
{
    const bool sameMaps = GetPropertiesMap() == GetAssociatedPropertiesMap();
    if (sameMaps && index != 0)
        return S_FALSE;
    CKQBasePropComponent* c = FindComponent(m_pRoot, id, index, FALSE);
    if (!c)
        return S_FALSE;
    CKQPropComponent* parent = c->GetParent();
    if (!parent)
        return E_FAIL;
    tagKQComponent cid{};
    WORD caps = 0, classification = 0;
    // The identity and capabilities must be read now: the component is deleted before the
    // notification goes out.
    if (notify) {
        c->GetComponent(&cid);
        GetCapabilities(c, &caps);
        classification = c->GetDefinition() ? c->GetDefinition()->GetClassification() : 0;
    }
    parent->RemoveChild(c);
    delete c;
    if (notify)
        OnComponentChanged(cid, static_cast<IKQProperties*>(this), sink, nullptr, caps, classification, 8);
    // The later values move down by one. With three values and index 0 removed, components 1 and 2
    // become 0 and 1. The row must still count the removed value at this point, or the last
    // component would not be reached.
    if (!sameMaps && row && index + 1 < row->GetNbValue()) {
        // Going upwards matters, because each index has been vacated before the next component
        // takes it, so two components of the property do not share one.
        for (ULONG i = index + 1; i < row->GetNbValue(); ++i)
            if (CKQBasePropComponent* later = FindComponent(m_pRoot, id, i, FALSE))
                later->SetIndex(later->GetIndex() - 1);
    }
    return S_OK;
}

// Drops the override record of one value and moves the records of later values down, in step with
// RemoveDynamicComponent. The result is S_OK only if the value itself had a record; records that
// merely moved leave it at S_FALSE.
HRESULT CKQBasePropertyContainer::RemoveDynamicComponentAttribute(REFGUID id, ULONG index, CKQPropertiesMapEntry* row,
                                                                  BOOL notify, IUnknown* sink)
{
    if (!m_pAttributes)
        return S_FALSE;
    HRESULT result = S_FALSE;
    auto it = m_pAttributes->find({id, index});
    if (it != m_pAttributes->end()) {
        delete it->second;
        m_pAttributes->erase(it);
        // The record is already gone when listeners are told. If the component has been removed
        // before this call, no notification is sent.
        if (notify)
            if (CKQBasePropComponent* c = FindComponent(m_pRoot, id, index, FALSE))
                SendAttributeNotification(c, GUID_NULL, sink);
        result = S_OK;
    }
    // Index 0xFFFFFFFF means a value without an index, and adding 1 to it would wrap to 0 and
    // shift records that must stay.
    if (index != 0xFFFFFFFFu && row) {
        for (ULONG i = index + 1; i < row->GetNbValue(); ++i) {
            auto later = m_pAttributes->find({id, i});
            if (later == m_pAttributes->end())
                continue;
            CKQComponentAttributes* record = later->second;
            // A key in a std::map cannot be changed, so the record is taken out and put in again
            // under the lower index. The record holds its own index too, and both must agree
            // because saving and loading use the record's.
            m_pAttributes->erase(later);
            record->SetIndex(static_cast<LONG>(i - 1));
            (*m_pAttributes)[{id, i - 1}] = record;
        }
    }
    return result;
}
