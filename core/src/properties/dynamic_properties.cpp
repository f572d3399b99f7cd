/*
 * Keeps the properties that are added and removed at run time. Such a property is a row in
 * m_DynamicList, found by its definition's identifier, and a row can hold several values numbered
 * from 0. Adding reuses or creates a row, stores the value, updates the component tree if there is
 * one, and then reports the change. RemoveDynamicProperty takes the components away first, then
 * the value, and drops the row from list and cache along with its last value.
 */
#include "corbel/property_container.h"

#include "properties/container_maps.h"

namespace {

// Null and objects that don't offer IKQProperties are passed over silently. The callers below send
// 1 when a value is attached and 2 when it is detached.
void Tell(IUnknown* object, ULONG state)
{
    if (!object)
        return;
    IKQProperties* properties = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IKQProperties, reinterpret_cast<void**>(&properties))) && properties) {
        properties->ChangeState(state);
        properties->Release();
    }
}

} // namespace

// The identifier is checked against the definition of value 0 alone, so a row without one is never
// found. On a miss, where is set to the end of the list and must not be dereferenced or erased.
CKQPropertiesMapEntry* CKQBasePropertyContainer::FindDynamicProperty(REFGUID id,
                                                                     std::list<CKQPropertiesMapEntry*>::iterator* where)
{
    for (auto it = m_DynamicList.begin(); it != m_DynamicList.end(); ++it) {
        IKQParamDef* def = (*it)->GetDefinition(0);
        if (def && def->IsA(id)) {
            if (where)
                *where = it;
            return *it;
        }
    }
    if (where)
        *where = m_DynamicList.end();
    return nullptr;
}

HRESULT CKQBasePropertyContainer::AddDynamicProperty(const QKQDefinition* description, const KQVARIANT& value,
                                                     IUnknown*, BOOL attach, IKQParamDef* definition,
                                                     CKQPropertiesMapEntry** rowOut, ULONG* indexOut)
{
    if (rowOut)
        *rowOut = nullptr;
    if (indexOut)
        *indexOut = 0xFFFFFFFFu;
    // The description's identifier wins when both are given. With neither, or with a definition
    // that can't supply one, the call ends in E_POINTER.
    GUID id{};
    if (description)
        id = description->guid;
    else if (!definition || FAILED(definition->GetGUID(&id)))
        return E_POINTER;

    std::list<CKQPropertiesMapEntry*>::iterator where;
    CKQPropertiesMapEntry* row = FindDynamicProperty(id, &where);
    bool created = false;
    IKQParamDef* chosen = nullptr;
    // An existing row keeps its own definition, so a definition or names passed with a later value
    // have no effect. Whichever way chosen is set, it holds one reference that is released before
    // returning.
    if (row) {
        chosen = row->GetDefinition(0);
        chosen->AddRef();
    } else {
        row = new (std::nothrow) CKQPropertiesMapEntry;
        if (!row)
            return E_OUTOFMEMORY;
        created = true;
    }
    if (!chosen && definition) {
        chosen = definition;
        chosen->AddRef();
    }
    HRESULT hr = S_OK;
    if (!chosen) {
        if (!m_pParamDict || !description) {
            hr = m_pParamDict ? E_POINTER : E_UNEXPECTED;
        } else {
            // A single limit or a default is enough to select the bounded class.
            const bool bounded = description->pSuggestedMin || description->pSuggestedMax || description->pValidMin ||
                                 description->pValidMax || description->pDefault;
            hr = m_pParamDict->CreateParamDef(bounded ? CLSID_KQParamDefBounded : CLSID_KQParamDef, &chosen,
                                              description);
            // chosen is dereferenced further down, so success without an object has to become an
            // error.
            if (SUCCEEDED(hr) && !chosen)
                hr = E_UNEXPECTED;
        }
    }
    ULONG index = 0xFFFFFFFFu;
    if (SUCCEEDED(hr))
        hr = row->AddDynamicValue(chosen, value, &index);
    if (FAILED(hr)) {
        // Nothing of a failed addition stays behind.
        if (chosen)
            chosen->Release();
        if (created)
            delete row;
        return hr;
    }
    // The new row joins the list only once its value is in, which lets the failure path above
    // delete it without touching the list.
    if (created)
        m_DynamicList.push_back(row);
    SetDirtyState(TRUE);
    if (attach && value.vt == VT_UNKNOWN)
        Tell(value.punkVal, 1);
    if (rowOut)
        *rowOut = row;
    if (indexOut)
        *indexOut = index;
    m_EntryCache.emplace(id, row);
    if (m_pRoot)
        CreateDynamicComponent(id, index, row);
    CKQIndexParam list(index);
    const WORD caps = chosen->GetCapabilities();
    const WORD classification = chosen->GetClassification();
    hr = OnPropertyAdded(id, &value, nullptr, list, caps, classification);
    chosen->Release();
    return hr;
}

HRESULT CKQBasePropertyContainer::AddDynamicProperty(REFGUID id, const KQVARIANT& value, const wchar_t* shortName,
                                                     const wchar_t* longName, WORD capabilities, WORD classification,
                                                     IUnknown* sink, BOOL attach, CKQPropertiesMapEntry** row,
                                                     ULONG* index)
{
    // The value's own type becomes the declared type, and shortName serves as both parameter name
    // and short name.
    QKQDefinition d{};
    d.guid = id;
    d.usClassification = classification;
    d.usCapabilities = capabilities;
    d.vt = value.vt;
    d.pszParamName = shortName;
    d.pszShortName = shortName;
    d.pszLongName = longName;
    return AddDynamicProperty(&d, value, sink, attach, nullptr, row, index);
}

HRESULT CKQBasePropertyContainer::RemoveDynamicProperty(REFGUID id, ULONG index, IUnknown* sink, BOOL detach)
{
    std::list<CKQPropertiesMapEntry*>::iterator where;
    CKQPropertiesMapEntry* row = FindDynamicProperty(id, &where);
    // A missing property or index is no error: S_FALSE is returned and nothing changes.
    if (!row || index >= row->GetNbValue())
        return S_FALSE;
    CKQIndexParam list(index);
    // The component side is undone first, while the value still sits in the row at this index.
    RemoveDynamicComponentAttribute(id, index, row, FALSE, sink);
    if (m_pRoot)
        RemoveDynamicComponent(id, index, row, FALSE, sink);

    auto& values = *row->GetDynamicValues();
    // The old value gets a variable of its own because the notification and Tell below use it
    // after the entry has been erased.
    CKQVariant old;
    values[index].GetValue(old);
    IKQParamDef* def = values[index].InternalGetDefinition();
    values[index].ClearUnionValue();
    values.erase(values.begin() + index);
    const bool empty = values.empty();
    if (empty) {
        m_DynamicList.erase(where);
        m_EntryCache.erase(id);
    }
    // Values behind the removed one moved down: no cached row may answer for it.
    ClearEntryCache();
    const WORD caps = def ? def->GetCapabilities() : 0;
    const WORD classification = def ? def->GetClassification() : 0;
    HRESULT hr =
        OnPropertyRemoved(id, old, sink ? sink : static_cast<IKQProperties*>(this), list, caps, classification);
    // The row is already off the list when the notification runs, and it is destroyed only
    // afterwards.
    if (empty)
        DestroyKQPropertiesMapEntry(row);
    SetDirtyState(TRUE);
    if (detach && old.GetType() == VT_UNKNOWN)
        Tell(old.Get().punkVal, 2);
    if (def)
        def->Release();
    return hr;
}

HRESULT CKQBasePropertyContainer::MoveDynamicProperty(REFGUID first, REFGUID second, IUnknown*, BOOL)
{
    std::list<CKQPropertiesMapEntry*>::iterator a, b;
    CKQPropertiesMapEntry* rowA = FindDynamicProperty(first, &a);
    CKQPropertiesMapEntry* rowB = FindDynamicProperty(second, &b);
    if (!rowA || !rowB || rowA == rowB)
        return S_FALSE;
    // Only the pointers in the two list nodes change places. The rows themselves stay put, so row
    // pointers held elsewhere remain valid.
    std::iter_swap(a, b);
    if (m_pRoot)
        MoveDynamicComponent(first, 0, second, 0, rowA, rowB, FALSE, nullptr);
    SetDirtyState(TRUE);
    return OnPropertyChanged(KQPROPID_AllProperties, nullptr, nullptr, nullptr, 0, 0);
}

HRESULT CKQBasePropertyContainer::RemoveAllDynamicProperties()
{
    BeginChanges(GUID_NULL, nullptr);
    while (!m_DynamicList.empty()) {
        CKQPropertiesMapEntry* row = m_DynamicList.front();
        GUID id{};
        IKQParamDef* def = row->GetDefinition(0);
        // RemoveDynamicProperty couldn't find such a row, so it is taken off the list here;
        // otherwise the outer loop would never end.
        if (!def || FAILED(def->GetGUID(&id))) {
            m_DynamicList.pop_front();
            DestroyKQPropertiesMapEntry(row);
            continue;
        }
        // Counting down keeps the remaining indices valid: three values go in the order 2, 1, 0.
        // Removing the last one destroys the row, and the loop condition doesn't touch row again.
        for (ULONG i = row->GetNbValue(); i-- > 0;)
            RemoveDynamicProperty(id, i, nullptr, TRUE);
    }
    EndChanges(GUID_NULL, nullptr);
    m_usNextDynamicId = 0;
    return S_OK;
}

HRESULT CKQBasePropertyContainer::GetPropertyCount(REFGUID id, ULONG* count)
{
    if (!count)
        return E_INVALIDARG;
    // An unknown property gives a count of 0 with S_OK, and one that isn't dynamic counts as 1.
    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    *count = !row ? 0 : row->IsDynamic() ? row->GetNbValue() : 1;
    return S_OK;
}
