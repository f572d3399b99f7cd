/*
 * Keeps per-container overrides of component attributes and capabilities on top of what the
 * parameter definitions say. Reads look for a record in m_pAttributes first and fall back to the
 * definition; writes go to a record when the definition is static or shareable, and otherwise into
 * the definition itself. KQATTR_UDV is the exception: it exists as an entry in m_pDefaultValues
 * that holds a snapshot of the default value. The forms taking an id and index find the component
 * and forward to the component forms. Successful set and reset calls are announced through
 * SendAttributeNotification, or through OnPropertyChanged for KQATTR_UDV.
 */
#include "corbel/property_container.h"

#include "properties/container_maps.h"

#include <new>

// ---------------------------------------------------------------- the container's maps

namespace {

// Readers pass m_pAttributes directly, null or not, so asking for an override does not force the
// map into existence.
CKQComponentAttributes* RecordOf(CMapInstanceAttribute* map, CKQBasePropComponent& component)
{
    return map ? map->Find(component.GetKey()) : nullptr;
}

// An index of -1 becomes 0xFFFFFFFF here, so code that must tell "no index" apart tests GetIndex()
// for -1 first.
ULONG IndexOf(CKQBasePropComponent& component)
{
    return static_cast<ULONG>(component.GetIndex());
}

} // namespace

// The map is allocated on the first write, which lets the other methods read a null m_pAttributes
// as "no overrides at all". Returns null when the allocation fails.
CMapInstanceAttribute* CKQBasePropertyContainer::GetAttributeMap()
{
    if (!m_pAttributes)
        m_pAttributes = new (std::nothrow) CMapInstanceAttribute;
    return m_pAttributes;
}

CKQComponentAttributes* CKQBasePropertyContainer::MakeAttributeRecord(CKQBasePropComponent& component)
{
    CMapInstanceAttribute* map = GetAttributeMap();
    return map ? map->FindOrCreate(component.GetKey()) : nullptr;
}

// Builds the parameter list that serves both as input to the map key and as the payload of the
// change notification. A component with index 3 gives two entries, the attribute id at 0 and the
// index at 1; one with index -1 gives the attribute id alone.
HRESULT CKQBasePropertyContainer::MakeUdvList(CKQBasePropComponent& component, CKQParams& list)
{
    CKQVariant attribute(KQATTR_UDV);
    HRESULT hr = list.SetSize(component.GetIndex() == -1 ? 1 : 2);
    if (SUCCEEDED(hr))
        hr = list.AddParam(KQPARAM_AttributeID, attribute, 0);
    if (SUCCEEDED(hr) && component.GetIndex() != -1) {
        CKQVariant index(component.GetIndex(), VT_I4);
        hr = list.AddParam(KQPARAM_Index, index, 1);
    }
    return hr;
}

// ---------------------------------------------------------------- component forms

HRESULT CKQBasePropertyContainer::GetStaticAttribute(CKQBasePropComponent* component, REFGUID attribute, KQVARIANT* out)
{
    if (!component || !out)
        return E_POINTER;
    IKQParamDef* def = component->GetDefinition();
    if (!def)
        return E_FAIL;
    // The object name is a property value of this container, not something the definition knows,
    // so it is read with GetValue. An empty value or a null string gives S_FALSE and leaves the
    // output untouched; otherwise the caller receives it as VT_LPWSTR.
    if (attribute == KQATTR_ObjectName) {
        CKQVariant name;
        if (FAILED(GetValue(KQPROPID_ObjectName, name, nullptr)))
            return E_FAIL;
        if (name.IsEmpty() || (name.GetType() == VT_BSTR && !name.Get().bstrVal))
            return S_FALSE;
        KQVariantClear(out);
        return KQVariantChangeType(out, name, VT_LPWSTR);
    }
    return def->GetAttribute(attribute, out);
}

HRESULT CKQBasePropertyContainer::GetAttribute(CKQBasePropComponent* component, REFGUID attribute, KQVARIANT* out)
{
    if (!component || !out)
        return E_POINTER;
    // This attribute is derived, not stored: it is true exactly when m_pDefaultValues has an entry
    // for the component's key. The output is set to false before the checks, so the S_FALSE
    // returns still carry a usable boolean.
    if (attribute == KQATTR_UDV) {
        KQVariantClear(out);
        out->vt = VT_BOOL;
        out->boolVal = 0;
        if (!m_pDefaultValues)
            return S_FALSE;
        CKQPropertiesMapEntry* row = GetPropertyEntry(*component->GetGUID(), nullptr);
        if (!row)
            return E_UNEXPECTED;
        CKQParams list;
        if (component->GetIndex() != -1)
            list = CKQIndexParam(IndexOf(*component));
        if (!m_pDefaultValues->count(GetAnimationMapKey(*row, list, FALSE)))
            return S_FALSE;
        out->boolVal = 1;
        return S_OK;
    }
    if (attribute == KQATTR_UDVHierarchy) {
        // Hierarchy members are asked for their class through the hierarchy
        // objects themselves; a class without any answers nothing.
        KQVariantClear(out);
        return S_FALSE;
    }
    if (CKQComponentAttributes* record = RecordOf(m_pAttributes, *component)) {
        HRESULT hr = record->GetAttribute(attribute, out);
        // E_FAIL from the record means it has no answer and the definition is asked instead. Any
        // other result, including other errors, is final.
        if (hr != E_FAIL)
            return hr;
    }
    return GetStaticAttribute(component, attribute, out);
}

HRESULT CKQBasePropertyContainer::SetAttribute(CKQBasePropComponent* component, REFGUID attribute,
                                               const KQVARIANT* value, IUnknown* sink)
{
    if (!component)
        return E_POINTER;
    IKQParamDef* def = component->GetDefinition();
    if (!def)
        return E_UNEXPECTED;
    if (attribute == KQATTR_UDV) {
        CKQVariant dflt;
        // Both the row and a readable default value are required up front, so even switching the
        // attribute off fails with E_UNEXPECTED without them.
        CKQPropertiesMapEntry* row = GetPropertyEntry(*component->GetGUID(), nullptr);
        if (FAILED(GetStaticAttribute(component, KQATTR_DefaultValue, dflt)) || !row)
            return E_UNEXPECTED;
        CKQVariant truth;
        // A null, empty or unconvertible value counts as false. A VT_I4 of 0 therefore ends in
        // ResetAttribute, while a VT_I4 of 5 converts to true and stores the default.
        const bool on = value && value->vt != VT_EMPTY && SUCCEEDED(KQVariantChangeType(truth, value, VT_BOOL)) &&
                        truth.Get().boolVal;
        if (!on)
            return ResetAttribute(component, KQATTR_UDV, sink);
        if (!m_pDefaultValues && !(m_pDefaultValues = new (std::nothrow) CMapDefaultValue))
            return E_OUTOFMEMORY;
        CKQParams list;
        HRESULT hr = MakeUdvList(*component, list);
        if (FAILED(hr))
            return hr;
        const ULONG key = GetAnimationMapKey(*row, list, TRUE);
        KQDefaultValueRecord& record = (*m_pDefaultValues)[key];
        // An existing entry under this key is overwritten, so setting the attribute twice
        // refreshes the snapshot and notifies again.
        record.value = dflt;
        record.id = *component->GetGUID();
        record.index = IndexOf(*component);
        return OnPropertyChanged(record.id, dflt, sink, list, def->GetCapabilities(), def->GetClassification());
    }
    // The null check comes this late because null is a valid way to switch KQATTR_UDV off; for the
    // other attributes it is an error.
    if (!value)
        return E_POINTER;
    // Such a definition is left unmodified, and the new value goes into this container's own
    // record.
    if (def->IsStatic() || def->IsShareable()) {
        CKQVariant own;
        // Setting the value the definition already has removes the override instead of storing a
        // duplicate. If there was none, the caller gets S_FALSE and no notification is sent.
        if (def->GetAttribute(attribute, own) == S_OK && own == CKQVariant(value))
            return ResetAttribute(component, attribute, sink);
        CKQComponentAttributes* record = MakeAttributeRecord(*component);
        if (!record)
            return E_OUTOFMEMORY;
        HRESULT hr = record->SetAttribute(attribute, value);
        // Only S_OK counts as a change. Other success codes are returned without a notification,
        // and the notification's own result is dropped here, unlike in ResetAttribute.
        if (hr == S_OK)
            SendAttributeNotification(component, attribute, sink);
        return hr;
    }
    HRESULT hr = def->SetAttribute(attribute, value);
    if (hr == S_OK)
        SendAttributeNotification(component, attribute, sink);
    return hr;
}

HRESULT CKQBasePropertyContainer::ResetAttribute(CKQBasePropComponent* component, REFGUID attribute, IUnknown* sink)
{
    if (!component)
        return E_POINTER;
    if (attribute == KQATTR_UDV) {
        CKQPropertiesMapEntry* row = GetPropertyEntry(*component->GetGUID(), nullptr);
        if (!row)
            return E_UNEXPECTED;
        if (!m_pDefaultValues)
            return S_FALSE;
        CKQParams list;
        HRESULT hr = MakeUdvList(*component, list);
        if (FAILED(hr))
            return hr;
        // Erasing nothing means the attribute was not set, so no change is announced.
        if (!m_pDefaultValues->erase(GetAnimationMapKey(*row, list, FALSE)))
            return S_FALSE;
        IKQParamDef* def = component->GetDefinition();
        return OnPropertyChanged(*component->GetGUID(), nullptr, sink, list, def ? def->GetCapabilities() : 0,
                                 def ? def->GetClassification() : 0);
    }
    CKQComponentAttributes* record = RecordOf(m_pAttributes, *component);
    if (!record)
        return S_FALSE;
    HRESULT hr = record->ResetAttribute(attribute);
    if (hr != S_OK)
        return hr;
    return SendAttributeNotification(component, attribute, sink);
}

// The container's override wins over the definition. A component with neither reports 0 and still
// S_OK, so a zero result does not prove that a definition exists.
HRESULT CKQBasePropertyContainer::GetCapabilities(CKQBasePropComponent* component, WORD* out)
{
    if (!component || !out)
        return E_POINTER;
    if (CKQComponentAttributes* record = RecordOf(m_pAttributes, *component);
        record && record->GetCapabilities(out) == S_OK)
        return S_OK;
    IKQParamDef* def = component->GetDefinition();
    *out = def ? def->GetCapabilities() : 0;
    return S_OK;
}

HRESULT CKQBasePropertyContainer::SetCapabilities(CKQBasePropComponent* component, WORD capabilities, IUnknown* sink)
{
    if (!component)
        return E_POINTER;
    IKQParamDef* def = component->GetDefinition();
    if (!def)
        return E_UNEXPECTED;
    // Going back to the definition's own value drops the override. If the definition says 3 and
    // the record holds 1, setting 3 erases the 1 rather than storing a second 3.
    if (capabilities == def->GetCapabilities())
        return ResetCapabilities(component, sink);
    HRESULT hr;
    if (def->IsStatic() || def->IsShareable()) {
        CKQComponentAttributes* record = MakeAttributeRecord(*component);
        if (!record)
            return E_OUTOFMEMORY;
        USHORT held = 0;
        // Writing the override that is already held is not a change, so it returns before the
        // notification.
        if (record->GetCapabilities(&held) == S_OK && held == capabilities)
            return S_FALSE;
        hr = record->SetCapabilities(capabilities);
    } else {
        hr = def->SetCapabilities(capabilities);
    }
    if (hr != S_OK)
        return hr;
    return SendAttributeNotification(component, KQATTR_Capabilities, sink);
}

HRESULT CKQBasePropertyContainer::ResetCapabilities(CKQBasePropComponent* component, IUnknown* sink)
{
    if (!m_pAttributes)
        return S_FALSE;
    if (!component)
        return E_POINTER;
    CKQComponentAttributes* record = RecordOf(m_pAttributes, *component);
    if (!record)
        return S_FALSE;
    HRESULT hr = record->ResetCapabilities();
    if (hr != S_OK)
        return hr;
    return SendAttributeNotification(component, KQATTR_Capabilities, sink);
}

// Call this after the change is stored: it reads the capabilities again, so sinks receive those
// now in force. The list carries only the id of the attribute; a sink that wants the value must
// ask for it.
HRESULT CKQBasePropertyContainer::SendAttributeNotification(CKQBasePropComponent* component, REFGUID attribute,
                                                            IUnknown* sink)
{
    if (!component)
        return E_POINTER;
    CKQParams list;
    CKQVariant id(attribute);
    HRESULT hr = list.SetSize(1);
    if (SUCCEEDED(hr))
        hr = list.AddParam(KQPARAM_AttributeID, id, 0);
    if (FAILED(hr))
        return hr;
    // GetCapabilities can fail only for a null argument, which is ruled out here, so its result is
    // not checked.
    WORD caps = 0;
    GetCapabilities(component, &caps);
    IKQParamDef* def = component->GetDefinition();
    // Attribute changes reach the component sinks only.
    tagKQComponent identifier{};
    component->GetComponent(&identifier);
    return OnComponentChanged(identifier, static_cast<IKQProperties*>(this), sink, list, caps,
                              def ? def->GetClassification() : 0, 0x40);
}

// ---------------------------------------------------------------- identifier forms

#define KQ_WITH_COMPONENT(call)                                                                                        \
    CKQBasePropComponent* component = FindComponent(id, index);                                                        \
    if (!component)                                                                                                    \
        return DISP_E_MEMBERNOTFOUND;                                                                                  \
    return call

// This and the following identifier forms return DISP_E_MEMBERNOTFOUND when FindComponent has no
// match. The macro declares a local variable and returns, so it can appear only once in a function
// and nothing after it runs.
HRESULT CKQBasePropertyContainer::GetAttribute(REFGUID id, ULONG index, REFGUID attribute, KQVARIANT* out)
{
    KQ_WITH_COMPONENT(GetAttribute(component, attribute, out));
}

HRESULT CKQBasePropertyContainer::SetAttribute(REFGUID id, ULONG index, REFGUID attribute, const KQVARIANT* value,
                                               IUnknown* sink)
{
    KQ_WITH_COMPONENT(SetAttribute(component, attribute, value, sink));
}

HRESULT CKQBasePropertyContainer::ResetAttribute(REFGUID id, ULONG index, REFGUID attribute, IUnknown* sink)
{
    // Without a map there is no override to remove, and the component lookup is skipped; even an
    // unknown id then yields S_FALSE. KQATTR_UDV must pass because it lives in m_pDefaultValues.
    if (!m_pAttributes && attribute != KQATTR_UDV)
        return S_FALSE;
    KQ_WITH_COMPONENT(ResetAttribute(component, attribute, sink));
}

HRESULT CKQBasePropertyContainer::GetCapabilities(REFGUID id, ULONG index, WORD* out)
{
    KQ_WITH_COMPONENT(GetCapabilities(component, out));
}

HRESULT CKQBasePropertyContainer::SetCapabilities(REFGUID id, ULONG index, WORD capabilities, IUnknown* sink)
{
    KQ_WITH_COMPONENT(SetCapabilities(component, capabilities, sink));
}

HRESULT CKQBasePropertyContainer::ResetCapabilities(REFGUID id, ULONG index, IUnknown* sink)
{
    if (!m_pAttributes)
        return S_FALSE;
    KQ_WITH_COMPONENT(ResetCapabilities(component, sink));
}

HRESULT CKQBasePropertyContainer::SendAttributeNotification(REFGUID id, ULONG index, REFGUID attribute, IUnknown* sink)
{
    KQ_WITH_COMPONENT(SendAttributeNotification(component, attribute, sink));
}

#undef KQ_WITH_COMPONENT

// An unknown component is not persistable. With bit 0 of flags set, KQCAPS_NOPRESET also rules it
// out: capabilities with both bits set give FALSE for flags 1 and TRUE for flags 0.
BOOL CKQBasePropertyContainer::IsPersistable(REFGUID id, ULONG index, ULONG flags)
{
    WORD caps = 0;
    if (FAILED(GetCapabilities(id, index, &caps)))
        return FALSE;
    if (flags & 1)
        return (caps & (KQCAPS_PERSISTABLE | KQCAPS_NOPRESET)) == KQCAPS_PERSISTABLE;
    return (caps & KQCAPS_PERSISTABLE) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- copying and deleting

HRESULT CKQBasePropertyContainer::CopyAttribute(const CKQBasePropertyContainer& source)
{
    if (!source.m_pAttributes)
        return S_FALSE;
    CMapInstanceAttribute* map = GetAttributeMap();
    if (!map)
        return E_OUTOFMEMORY;
    bool copied = false;
    for (const auto& entry : *source.m_pAttributes) {
        if (!entry.second || !entry.second->HasAny())
            continue;
        // The copy is made before the slot is looked up, because operator[] would insert a null
        // record that a failed allocation then left behind.
        auto* copy = new (std::nothrow) CKQComponentAttributes(*entry.second);
        if (!copy)
            return E_OUTOFMEMORY;
        CKQComponentAttributes*& slot = (*map)[entry.first];
        delete slot;
        slot = copy;
        copied = true;
    }
    return copied ? S_OK : S_FALSE;
}

// Deletes the records this map owns and, if asked, sends one notification per entry with GUID_NULL
// in place of an attribute id.
void CKQBasePropertyContainer::DeleteAttributeMap(BOOL notify)
{
    if (m_pAttributes) {
        CMapInstanceAttribute* map = m_pAttributes;
        // The member is cleared before the loop so that the notifications sent from it find no
        // overrides and report the definitions' capabilities. A sink that sets an attribute
        // meanwhile gets a new map and does not disturb the one being walked.
        m_pAttributes = nullptr;
        for (auto& entry : *map) {
            delete entry.second;
            if (notify)
                SendAttributeNotification(entry.first.id, entry.first.index, GUID_NULL, nullptr);
        }
        delete map;
    }
}
