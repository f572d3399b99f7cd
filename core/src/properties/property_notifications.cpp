#include "corbel/property_container.h"
#include "corbel/variables.h"

#include <vector>

namespace {

using SinkOperation = HRESULT (IKQPropertyNotifySink::*)(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD);

// A failure other than E_NOTIMPL replaces an earlier one.
void Remember(HRESULT hr, HRESULT& failure)
{
    if (FAILED(hr) && hr != E_NOTIMPL)
        failure = hr;
}

} // namespace

STDMETHODIMP CKQBasePropertyContainer::Advise(IKQPropertyNotifySink* sink)
{
    if (!sink)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_SinkTableLock);
    ++m_PropertySinks[sink];
    return S_OK;
}

STDMETHODIMP CKQBasePropertyContainer::Unadvise(IKQPropertyNotifySink* sink)
{
    if (!sink)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_SinkTableLock);
    auto it = m_PropertySinks.find(sink);
    if (it == m_PropertySinks.end())
        return S_FALSE;
    if (--it->second == 0)
        m_PropertySinks.erase(it);
    return S_OK;
}

namespace {

using BracketOperation = HRESULT (IKQPropertyNotifySink::*)(REFGUID, IUnknown*);

} // namespace

HRESULT CKQBasePropertyContainer::SendBracket(bool begin, REFGUID id, IKQPropertyNotifySink* sink)
{
    std::vector<IKQPropertyNotifySink*> sinks;
    {
        std::lock_guard<std::mutex> guard(m_SinkTableLock);
        for (const auto& entry : m_PropertySinks)
            sinks.push_back(entry.first);
    }
    const BracketOperation operation =
        begin ? &IKQPropertyNotifySink::BeginChanges : &IKQPropertyNotifySink::EndChanges;
    IUnknown* source = sink ? static_cast<IUnknown*>(sink) : static_cast<IKQProperties*>(this);
    HRESULT failure = S_OK;
    for (IKQPropertyNotifySink* s : sinks)
        if (s != sink)
            Remember((s->*operation)(id, source), failure);
    return failure;
}

HRESULT CKQBasePropertyContainer::BeginChanges(REFGUID id, IKQPropertyNotifySink* sink)
{
    return SendBracket(true, id, sink);
}

HRESULT CKQBasePropertyContainer::EndChanges(REFGUID id, IKQPropertyNotifySink* sink)
{
    return SendBracket(false, id, sink);
}

HRESULT CKQBasePropertyContainer::OnPropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* sink,
                                                    const KQPARAMS* params, WORD capabilities, WORD classification)
{
    return OnPropertyNotify(KQPROPNOTIFY_CHANGED, id, value, static_cast<IKQProperties*>(this), sink, params,
                            capabilities, classification);
}

HRESULT CKQBasePropertyContainer::OnPropertyAdded(REFGUID id, const KQVARIANT* value, IUnknown* sink,
                                                  const KQPARAMS* params, WORD capabilities, WORD classification)
{
    return OnPropertyNotify(KQPROPNOTIFY_ADDED, id, value, static_cast<IKQProperties*>(this), sink, params,
                            capabilities, classification);
}

HRESULT CKQBasePropertyContainer::OnPropertyRemoved(REFGUID id, const KQVARIANT* value, IUnknown* sink,
                                                    const KQPARAMS* params, WORD capabilities, WORD classification)
{
    return OnPropertyNotify(KQPROPNOTIFY_REMOVED, id, value, static_cast<IKQProperties*>(this), sink, params,
                            capabilities, classification);
}

HRESULT CKQBasePropertyContainer::OnComponentChanged(REFGUID id, IUnknown* source, IUnknown* excluded,
                                                     const KQPARAMS* params, WORD capabilities, WORD classification,
                                                     WORD kind)
{
    if (capabilities & KQCAPS_NONOTIFY)
        return S_OK;
    {
        std::lock_guard<std::mutex> guard(m_SinkTableLock);
        if (m_ComponentSinks.empty())
            return S_FALSE;
    }
    CKQBasePropComponent* component = nullptr;
    if (id == GUID_NULL || id == KQPROPID_AllProperties) {
        component = GetRootHierarchy();
    } else if (id == KQPROPID_ObjectName) {
        CKQRootPropComponent* root = GetRootHierarchy();
        return root ? SendAttributeNotification(root, KQATTR_ObjectName, excluded) : S_FALSE;
    } else {
        ULONG index = KQGetIndexPosition(params);
        if (index == 0xFFFFFFFFu) {
            CKQPropertiesMapEntry* row = FindDynamicProperty(id, nullptr);
            if (row && row->GetKind() == 2)
                index = 0;
        }
        component = FindComponent(id, index);
    }
    if (!component)
        return S_FALSE;
    tagKQComponent identifier{};
    component->GetComponent(&identifier);
    return OnComponentChanged(identifier, source, excluded, params, capabilities, classification, kind);
}

HRESULT CKQBasePropertyContainer::OnComponentChanged(const tagKQComponent& component, IUnknown* source,
                                                     IUnknown* excluded, const KQPARAMS* params, WORD capabilities,
                                                     WORD classification, WORD kind)
{
    if (capabilities & KQCAPS_NONOTIFY)
        return S_OK;
    std::vector<IKQComponentHierarchyNotifySink*> copy;
    {
        std::lock_guard<std::mutex> guard(m_SinkTableLock);
        if (m_ComponentSinks.empty())
            return S_FALSE;
        for (const auto& entry : m_ComponentSinks)
            copy.push_back(entry.first);
    }
    // An attribute change carries its attribute alone.
    CKQParams attributeOnly;
    const KQPARAMS* sent = params;
    CKQVariant attribute;
    if (kind == 0x40 && KQParamsGetParameter(params, KQPARAM_AttributeID, attribute) == S_OK &&
        SUCCEEDED(attributeOnly.SetSize(1)) && SUCCEEDED(attributeOnly.AddParam(KQPARAM_AttributeID, attribute, 0)))
        sent = attributeOnly;
    const int holds = PropReleaseLocks();
    HRESULT result = S_OK;
    for (IKQComponentHierarchyNotifySink* sink : copy) {
        if (static_cast<IUnknown*>(sink) == excluded)
            continue;
        {
            std::lock_guard<std::mutex> guard(m_SinkTableLock);
            if (!m_ComponentSinks.count(sink))
                continue;
        }
        HRESULT hr = sink->ComponentChanged(component, source, classification, kind, sent);
        if (FAILED(hr) && hr != E_NOTIMPL)
            result = hr;
    }
    PropRestoreLocks(holds);
    return result;
}

HRESULT CKQBasePropertyContainer::OnPropertyNotify(WORD kind, REFGUID id, const KQVARIANT* value, IUnknown* source,
                                                   IUnknown* excluded, const KQPARAMS* params, WORD capabilities,
                                                   WORD classification)
{
    if (capabilities & KQCAPS_NONOTIFY)
        return S_OK;
    ULONG modes = 0;
    if (SUCCEEDED(GetBraceModes(&modes)) && (modes & 0x80000003u) == 0x80000003u) {
        m_bPendingNotification = true;
        return S_OK;
    }
    const SinkOperation operation = (kind & KQPROPNOTIFY_ADDED)     ? &IKQPropertyNotifySink::PropertyAdded
                                    : (kind & KQPROPNOTIFY_REMOVED) ? &IKQPropertyNotifySink::PropertyRemoved
                                                                    : &IKQPropertyNotifySink::PropertyChanged;
    // Sinks run with every hold of this thread released, so that they may
    // call back into the container from any thread.
    const int holds = PropReleaseLocks();
    HRESULT componentResult = S_OK;
    if (id != KQPROPID_State)
        componentResult = OnComponentChanged(id, source, excluded, params, capabilities, classification, kind);
    std::vector<IKQPropertyNotifySink*> copy;
    {
        std::lock_guard<std::mutex> guard(m_SinkTableLock);
        for (const auto& entry : m_PropertySinks)
            copy.push_back(entry.first);
    }
    HRESULT failure = S_OK;
    for (IKQPropertyNotifySink* sink : copy) {
        if (static_cast<IUnknown*>(sink) == excluded)
            continue;
        {
            // A sink that left the table during this dispatch is not called.
            std::lock_guard<std::mutex> guard(m_SinkTableLock);
            if (!m_PropertySinks.count(sink))
                continue;
        }
        Remember((sink->*operation)(id, value, source, params, classification), failure);
    }
    PropRestoreLocks(holds);
    if (FAILED(componentResult))
        return componentResult;
    return failure;
}

STDMETHODIMP CKQBasePropertyContainer::ChangeState(ULONG state)
{
    CKQVariant value(static_cast<LONG>(state), VT_I4);
    IUnknown* self = static_cast<IKQProperties*>(this);
    return OnPropertyNotify(KQPROPNOTIFY_CHANGED, KQPROPID_State, value, self, self, nullptr, 0, 0x8000);
}

HRESULT KQPropertyNotify(ULONG type, KQPropertySinkTable& table, REFGUID id, const KQVARIANT* value, IUnknown* source,
                         IUnknown* excluded, const KQPARAMS* params, WORD capabilities, ULONG classification)
{
    if (capabilities & KQCAPS_NONOTIFY)
        return S_OK;
    SinkOperation operation = nullptr;
    if (type == 2)
        operation = &IKQPropertyNotifySink::PropertyChanged;
    else if (type == 1)
        operation = &IKQPropertyNotifySink::PropertyAdded;
    else if (type == 0)
        operation = &IKQPropertyNotifySink::PropertyRemoved;
    else
        return S_OK;
    std::vector<IKQPropertyNotifySink*> copy;
    for (const auto& entry : table)
        copy.push_back(entry.first);
    HRESULT failure = S_OK;
    for (IKQPropertyNotifySink* sink : copy)
        if (static_cast<IUnknown*>(sink) != excluded && table.count(sink))
            Remember((sink->*operation)(id, value, source, params, static_cast<WORD>(classification)), failure);
    return failure;
}

HRESULT KQPropertyChangedNotify(KQPropertySinkTable& table, REFGUID id, const KQVARIANT* value, IUnknown* source,
                                IUnknown* excluded, const KQPARAMS* params, WORD capabilities, ULONG classification)
{
    return KQPropertyNotify(2, table, id, value, source, excluded, params, capabilities, classification);
}

HRESULT KQPropertyAddedNotify(KQPropertySinkTable& table, REFGUID id, const KQVARIANT* value, IUnknown* source,
                              IUnknown* excluded, const KQPARAMS* params, WORD capabilities, ULONG classification)
{
    return KQPropertyNotify(1, table, id, value, source, excluded, params, capabilities, classification);
}

HRESULT KQPropertyRemovedNotify(KQPropertySinkTable& table, REFGUID id, const KQVARIANT* value, IUnknown* source,
                                IUnknown* excluded, const KQPARAMS* params, WORD capabilities, ULONG classification)
{
    return KQPropertyNotify(0, table, id, value, source, excluded, params, capabilities, classification);
}

STDMETHODIMP CKQBasePropertyContainer::NotifyChange(void* variable, REFGUID id, ULONG flags, tagKQTIMESPAN*)
{
    if (!(flags & (0x08 | 0x20)))
        return S_FALSE;
    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    IKQParamDef* def = row->GetDefinition(0);
    const WORD caps = def ? def->GetCapabilities() : 0;
    const WORD classification = def ? def->GetClassification() : 0;
    // A dynamic value names its index, found from the variable's key.
    if (row->IsDynamic() && m_pAnimationMap)
        for (const auto& [key, held] : *m_pAnimationMap) {
            ULONG index = 0;
            if (static_cast<void*>(held) != variable || FAILED(GetIndexFromAnimationMapKey(row, key, &index)))
                continue;
            CKQIndexParam at(index);
            return OnPropertyChanged(id, nullptr, nullptr, at, caps, classification);
        }
    return OnPropertyChanged(id, nullptr, nullptr, nullptr, caps, classification);
}
