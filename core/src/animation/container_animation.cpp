// The animation side of property containers: the animation map of
// variables, the IKQAnimation face, timed value access through the variables,
// and the animation chunk of the container stream.
#include "corbel/property_container.h"
#include "corbel/variables.h"

#include <corbel/anim_hierarchy.h>
#include <corbel/graph_connections.h>

#include <corbel/media_node.h>
#include <corbel/meta_curve.h>
#include <cstring>
#include <new>
#include <type_traits>

using platform::ComPtr;

namespace {

constexpr ULONG kDynamicKeyBase = 0xFDFD0000u;

CKQBaseVariable* CreateKQVariable(VARTYPE vt, REFGUID property, IUnknown* parent)
{
    CKQBaseVariable* variable = nullptr;
    switch (vt) {
    case VT_I4: variable = new (std::nothrow) CKQLongVar(property); break;
    case VT_R4: variable = new (std::nothrow) CKQFloatVar(property); break;
    case VT_R8: variable = new (std::nothrow) CKQDoubleVar(property); break;
    case VT_BOOL: variable = new (std::nothrow) CKQBoolVar(property); break;
    default: return nullptr;
    }
    if (variable && parent)
        variable->SetParent(parent);
    return variable;
}

// A copy of a variable of the same type, with its own clone of the curve.
CKQBaseVariable* CreateKQVariable(VARTYPE vt, CKQBaseVariable* model, IUnknown* parent)
{
    CKQBaseVariable* variable = nullptr;
    switch (vt) {
    case VT_I4:
        if (auto* m = dynamic_cast<CKQLongVar*>(model))
            variable = new (std::nothrow) CKQLongVar(*m);
        break;
    case VT_R4:
        if (auto* m = dynamic_cast<CKQFloatVar*>(model))
            variable = new (std::nothrow) CKQFloatVar(*m);
        break;
    case VT_R8:
        if (auto* m = dynamic_cast<CKQDoubleVar*>(model))
            variable = new (std::nothrow) CKQDoubleVar(*m);
        break;
    case VT_BOOL:
        if (auto* m = dynamic_cast<CKQBoolVar*>(model))
            variable = new (std::nothrow) CKQBoolVar(*m);
        break;
    default: return nullptr;
    }
    if (variable && parent)
        variable->SetParent(parent);
    return variable;
}

// A curve takes the valid range of a numeric definition; a definition
// without a numeric range sets none.
void ApplyValidRange(IUnknown* source, IKQParamDef* definition)
{
    ComPtr<IKQVarDoubleToDouble> curve;
    if (!definition || FAILED(source->QueryInterface(IID_IKQVarDoubleToDouble, curve.put_void())) || !curve)
        return;
    CKQVariant minimum, maximum;
    if (FAILED(definition->GetValidRange(minimum, maximum)))
        return;
    const VARTYPE vt = minimum.GetType();
    if (vt != VT_I4 && vt != VT_R4 && vt != VT_R8)
        return;
    CKQVariant low, high;
    if (FAILED(KQVariantChangeType(low, minimum, VT_R8)) || FAILED(KQVariantChangeType(high, maximum, VT_R8)))
        return;
    curve->SetValueRange(low.Get().dblVal, high.Get().dblVal);
}

void TellSource(IUnknown* source, REFGUID id, const KQVARIANT& value)
{
    ComPtr<IKQProperties> properties;
    if (SUCCEEDED(source->QueryInterface(IID_IKQProperties, properties.put_void())) && properties)
        properties->SetValue(id, &value, nullptr, nullptr);
}

bool CurveHasKeys(IUnknown* source)
{
    ComPtr<IKQVarDoubleToDouble2> curve;
    if (!source || FAILED(source->QueryInterface(IID_IKQVarDoubleToDouble2, curve.put_void())) || !curve)
        return false;
    BOOL animated = FALSE;
    return SUCCEEDED(curve->IsAnimated(&animated)) && animated;
}

} // namespace

// ---------------------------------------------------------------- keys

ULONG CKQBasePropertyContainer::GetAnimationMapKey(const CKQPropertiesMapEntry& row, const KQPARAMS* params,
                                                   BOOL create)
{
    if (row.IsStatic())
        return row.GetOffset();
    ULONG index = KQGetIndexPosition(params);
    if (index == 0xFFFFFFFFu)
        index = 0;
    if (!row.IsDynamic() || index >= row.GetNbValue())
        return 0xFFFFFFFFu;
    CKQDynamicPropertyInfo& info = (*row.GetDynamicValues())[index];
    if (create && info.GetIdentifier() == 0xFFFF)
        info.SetIdentifier(++m_usNextDynamicId);
    return kDynamicKeyBase | info.GetIdentifier();
}

HRESULT CKQBasePropertyContainer::GetIndexFromAnimationMapKey(const CKQPropertiesMapEntry* row, ULONG key, ULONG* index)
{
    if (!row || !index)
        return E_POINTER;
    if (!row->IsDynamic())
        return E_FAIL;
    const ULONG identifier = key - kDynamicKeyBase;
    for (ULONG i = 0; i < row->GetNbValue(); ++i)
        if ((*row->GetDynamicValues())[i].GetIdentifier() == identifier) {
            *index = i;
            return S_OK;
        }
    return E_FAIL;
}

CKQBaseVariable* CKQBasePropertyContainer::FindVariable(const CKQPropertiesMapEntry& row, const KQPARAMS* params)
{
    if (!m_pAnimationMap)
        return nullptr;
    auto it = m_pAnimationMap->find(GetAnimationMapKey(row, params, FALSE));
    return it != m_pAnimationMap->end() ? it->second : nullptr;
}

// ---------------------------------------------------------------- timed values

HRESULT CKQBasePropertyContainer::ReadAnimatedValue(CKQBaseVariable& variable, VARTYPE vt, double time, KQVARIANT* out)
{
    KQVariantClear(out);
    out->vt = vt;
    if (auto* v = dynamic_cast<CKQVariable<LONG>*>(&variable); v && vt == VT_I4)
        out->lVal = v->GetValue(time);
    else if (auto* f = dynamic_cast<CKQVariable<float>*>(&variable); f && vt == VT_R4)
        out->fltVal = f->GetValue(time);
    else if (auto* d = dynamic_cast<CKQVariable<double>*>(&variable); d && vt == VT_R8)
        out->dblVal = d->GetValue(time);
    else if (auto* b = dynamic_cast<CKQVariable<bool>*>(&variable); b && vt == VT_BOOL)
        out->boolVal = b->GetValue(time) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CKQBasePropertyContainer::WriteAnimatedValue(CKQBaseVariable& variable, const KQVARIANT& value, double time)
{
    switch (value.vt) {
    case VT_I4:
        if (auto* v = dynamic_cast<CKQVariable<LONG>*>(&variable))
            return v->SetValue(time, value.lVal);
        break;
    case VT_R4:
        if (auto* v = dynamic_cast<CKQVariable<float>*>(&variable))
            return v->SetValue(time, value.fltVal);
        break;
    case VT_R8:
        if (auto* v = dynamic_cast<CKQVariable<double>*>(&variable))
            return v->SetValue(time, value.dblVal);
        break;
    case VT_BOOL:
        if (auto* v = dynamic_cast<CKQVariable<bool>*>(&variable))
            return v->SetValue(time, value.boolVal != 0);
        break;
    default: break;
    }
    return S_OK;
}

namespace {

template <class T> bool ReadDirect(CKQAnimationMap* map, ULONG key, double time, T& out)
{
    if (!map)
        return false;
    auto it = map->find(key);
    if (it == map->end())
        return false;
    if constexpr (std::is_same_v<T, int>) {
        if (auto* b = dynamic_cast<CKQVariable<bool>*>(it->second)) {
            out = b->GetValue(time) ? 1 : 0;
            return true;
        }
        if (auto* l = dynamic_cast<CKQVariable<LONG>*>(it->second)) {
            out = l->GetValue(time);
            return true;
        }
    } else if (auto* v = dynamic_cast<CKQVariable<T>*>(it->second)) {
        out = v->GetValue(time);
        return true;
    }
    return false;
}

} // namespace

bool CKQBasePropertyContainer::ReadVariableDirect(ULONG key, double time, int& out)
{
    return ReadDirect(m_pAnimationMap, key, time, out);
}

bool CKQBasePropertyContainer::ReadVariableDirect(ULONG key, double time, float& out)
{
    return ReadDirect(m_pAnimationMap, key, time, out);
}

bool CKQBasePropertyContainer::ReadVariableDirect(ULONG key, double time, double& out)
{
    return ReadDirect(m_pAnimationMap, key, time, out);
}

// ---------------------------------------------------------------- IKQAnimation

STDMETHODIMP CKQBasePropertyContainer::SetSource(REFGUID id, const KQPARAMS* params, IKQMediaNode* source)
{
    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    if (row->GetVariantType() == VT_UNKNOWN)
        return S_FALSE;
    if (!row->IsAnimatable())
        return E_INVALIDARG;
    const CKQVariant property(id);
    OnPropertyChanged(KQPROPID_SourceChanging, property, source, params, KQCAPS_NONOTIFY, 0x8000);
    ULONG index = KQGetIndexPosition(params);

    // Expressions that still read the curve being removed keep reading: the
    // property gets a fresh curve made from its component, and binding it
    // moves those readers over.
    ComPtr<IKQMediaNode> fresh;
    if (!source) {
        ComPtr<IKQMediaNode> old;
        GetSource(id, params, IID_IKQMediaNode, old.put_void());
        tagKQComponent component{};
        if (old && KQDoesSourceHaveConsumers(old.get()) == S_OK &&
            SUCCEEDED(GetComponent(id, index == 0xFFFFFFFFu ? 0 : index, &component)) &&
            SUCCEEDED(KQCreateCurveFromHierarchy(static_cast<IKQComponentHierarchy*>(this), component, IID_IKQMediaNode,
                                                 fresh.put_void())))
            source = fresh.get();
    }
    if (!source) {
        if (!m_pAnimationMap)
            return S_FALSE;
        auto it = m_pAnimationMap->find(GetAnimationMapKey(*row, params, FALSE));
        if (it == m_pAnimationMap->end())
            return S_FALSE;
        CKQBaseVariable* variable = it->second;
        m_pAnimationMap->erase(it);
        variable->SetParent(nullptr);
        variable->Release();
        CKQVariant value;
        GetValue(id, value, params);
        const ULONG at = index == 0xFFFFFFFFu ? 0 : index;
        IKQParamDef* def = row->GetDefinition(row->IsDynamic() ? at : 0);
        OnPropertyChanged(id, value, nullptr, params, def ? def->GetCapabilities() : row->GetCapabilities(),
                          def ? def->GetClassification() : row->GetClassification());
        return S_OK;
    }

    if (!m_pAnimationMap && !(m_pAnimationMap = new (std::nothrow) CKQAnimationMap))
        return E_OUTOFMEMORY;
    const ULONG key = GetAnimationMapKey(*row, params, TRUE);
    if (key == 0xFFFFFFFFu)
        return E_INVALIDARG;
    CKQBaseVariable* variable = nullptr;
    if (auto it = m_pAnimationMap->find(key); it != m_pAnimationMap->end()) {
        variable = it->second;
    } else {
        variable = CreateKQVariable(row->GetVariantType(), id, static_cast<IKQAnimation*>(this));
        if (!variable)
            return E_OUTOFMEMORY;
        m_pAnimationMap->emplace(key, variable);
    }
    const ULONG at = index == 0xFFFFFFFFu ? 0 : index;
    ApplyValidRange(source, row->GetDefinition(row->IsDynamic() ? at : 0));
    TellSource(source, KQPROPID_AnimatedProperty, property.Get());
    TellSource(source, KQPROPID_AnimatedIndex, CKQVariant(index).Get());
    ComPtr<CKQBaseVariable> hold(variable);
    const HRESULT result = variable->SetSource(source);
    OnPropertyChanged(KQPROPID_SourceChanged, property, source, params, KQCAPS_NONOTIFY, 0x8000);
    return result;
}

STDMETHODIMP CKQBasePropertyContainer::GetSource(REFGUID id, const KQPARAMS* params, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    if (riid == IID_IKQMetaCurve) {
        // A new meta-curve over the property, whether or not it is animated.
        ComPtr<IKQVarDoubleToDouble2> curve;
        GetSource(id, params, IID_IKQVarDoubleToDouble2, curve.put_void());
        CKQPropMetaCurve* meta = nullptr;
        HRESULT hr = CKQPropMetaCurve::CreateInstance(id, KQGetIndexPosition(params), static_cast<IKQProperties*>(this),
                                                      curve.get(), &meta);
        if (FAILED(hr))
            return hr;
        hr = meta->QueryInterface(IID_IKQMetaCurve, out);
        meta->Release();
        return hr;
    }
    if (!m_pAnimationMap)
        return S_FALSE;
    if (!row->IsAnimatable())
        return E_INVALIDARG;
    CKQBaseVariable* variable = FindVariable(*row, params);
    if (!variable)
        return S_FALSE;
    return variable->GetSource(riid, reinterpret_cast<IUnknown**>(out));
}

STDMETHODIMP CKQBasePropertyContainer::IsAnimated(REFGUID id)
{
    if (id == KQPROPID_AllProperties) {
        for (const KQPROPERTIES_MAP* map = GetPropertiesMap(); map; map = map->pBaseMap)
            for (CKQPropertiesMapEntry* row = map->pEntries; row && row->GetKind() != 0; ++row) {
                if (!row->IsStatic() || row->GetVariantType() != VT_UNKNOWN)
                    continue;
                HRESULT hr = S_OK;
                BYTE* member = LocateMember(*row, &hr);
                if (!member)
                    return hr;
                IUnknown* object = nullptr;
                std::memcpy(&object, member, sizeof object);
                if (!object)
                    continue;
                if (row->IsAnimatable()) {
                    ComPtr<IKQVarDoubleToDouble> curve;
                    double first = 0;
                    if (SUCCEEDED(object->QueryInterface(IID_IKQVarDoubleToDouble, curve.put_void())) && curve &&
                        curve->GetFirstKey(&first) == S_OK)
                        return S_OK;
                } else {
                    ComPtr<IKQAnimation> nested;
                    if (SUCCEEDED(object->QueryInterface(IID_IKQAnimation, nested.put_void())) && nested &&
                        nested->IsAnimated(KQPROPID_AllProperties) == S_OK)
                        return S_OK;
                }
            }
        if (m_pAnimationMap)
            for (auto& [key, variable] : *m_pAnimationMap) {
                ComPtr<IUnknown> source;
                if (variable->GetSource(IID_IUnknown, source.put()) == S_OK && CurveHasKeys(source.get()))
                    return S_OK;
            }
        return S_FALSE;
    }
    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    if (!row->IsAnimatable() || !m_pAnimationMap)
        return S_FALSE;
    CKQBaseVariable* variable = FindVariable(*row, nullptr);
    ComPtr<IUnknown> source;
    if (!variable || variable->GetSource(IID_IUnknown, source.put()) != S_OK)
        return S_FALSE;
    return CurveHasKeys(source.get()) ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------- the map

void CKQBasePropertyContainer::DeleteAnimationMap(BOOL notify)
{
    if (!m_pAnimationMap)
        return;
    // No notification of a variable reaches the container while the map goes.
    for (auto& [key, variable] : *m_pAnimationMap)
        variable->SetParent(nullptr);
    while (!m_pAnimationMap->empty()) {
        auto first = m_pAnimationMap->begin();
        CKQBaseVariable* variable = first->second;
        GUID id = KQPROPID_NoProperty;
        variable->GetGUID(&id);
        CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
        m_pAnimationMap->erase(first);
        variable->Release();
        if (notify && row) {
            IKQParamDef* def = row->GetDefinition(0);
            GUID defId = id;
            if (def)
                def->GetGUID(&defId);
            OnPropertyChanged(defId, nullptr, nullptr, nullptr, row->GetCapabilities(), row->GetClassification());
        }
    }
    delete m_pAnimationMap;
    m_pAnimationMap = nullptr;
}

HRESULT CKQBasePropertyContainer::CopyAnimation(const CKQBasePropertyContainer& source)
{
    auto& other = const_cast<CKQBasePropertyContainer&>(source);
    if (!other.m_pAnimationMap)
        return S_OK;
    DeleteAnimationMap(TRUE);
    if (!(m_pAnimationMap = new (std::nothrow) CKQAnimationMap))
        return E_OUTOFMEMORY;
    for (auto& [otherKey, model] : *other.m_pAnimationMap) {
        GUID id = KQPROPID_NoProperty;
        model->GetGUID(&id);
        CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
        if (!row)
            continue;
        CKQBaseVariable* copy = CreateKQVariable(row->GetVariantType(), model, static_cast<IKQAnimation*>(this));
        if (!copy)
            return E_OUTOFMEMORY;
        CKQIndexParam at(0);
        const KQPARAMS* params = nullptr;
        if (row->IsDynamic()) {
            ULONG index = 0;
            CKQPropertiesMapEntry* otherRow = other.GetPropertyEntry(id, nullptr);
            if (SUCCEEDED(other.GetIndexFromAnimationMapKey(otherRow, otherKey, &index))) {
                at = CKQIndexParam(index);
                params = at;
            }
        }
        const ULONG key = GetAnimationMapKey(*row, params, TRUE);
        if (key == 0xFFFFFFFFu || !m_pAnimationMap->emplace(key, copy).second) {
            copy->SetParent(nullptr);
            copy->Release();
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------- the animation chunk

HRESULT CKQBasePropertyContainer::SaveAnimation(CKQStreamHelper& stream, BOOL clearDirty, ULONG flags)
{
    struct Item {
        CKQBaseVariable* variable;
        CKQPropertiesMapEntry* row;
        ULONG key;
        GUID id;
    };
    std::vector<Item> items;
    if (m_pAnimationMap)
        for (auto& [key, variable] : *m_pAnimationMap) {
            GUID id = KQPROPID_NoProperty;
            variable->GetGUID(&id);
            CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
            if (!row)
                continue;
            const WORD caps = row->GetCapabilities();
            const bool persisted = (flags & KQPERSIST_PRESET)
                                       ? (caps & (KQCAPS_PERSISTABLE | KQCAPS_NOPRESET)) == KQCAPS_PERSISTABLE
                                       : (caps & KQCAPS_PERSISTABLE) != 0;
            if (persisted)
                items.push_back({variable, row, key, id});
        }
    stream.PutUInt32(static_cast<ULONG>(items.size()));
    ComPtr<IStream> raw;
    stream.GetStream(raw.put());
    for (const Item& item : items) {
        KQSaveGUID(stream, item.id);
        if (FAILED(stream.GetStatus()))
            break;
        HRESULT hr = item.variable->Save(raw.get(), clearDirty);
        if (FAILED(hr))
            return hr;
        if (item.row->IsDynamic()) {
            ULONG index = 0xFFFFFFFFu;
            if (FAILED(GetIndexFromAnimationMapKey(item.row, item.key, &index)))
                index = 0xFFFFFFFFu;
            stream.PutUInt32(index);
        }
    }
    return stream.GetStatus();
}

HRESULT CKQBasePropertyContainer::LoadAnimation(CKQStreamHelper& stream, ULONG version, ULONG)
{
    if (m_pAnimationMap)
        return S_OK;
    ULONG count = 0;
    stream.GetUInt32(&count);
    if (FAILED(stream.GetStatus()) || count == 0)
        return stream.GetStatus();
    if (!(m_pAnimationMap = new (std::nothrow) CKQAnimationMap))
        return E_OUTOFMEMORY;
    ComPtr<IStream> raw;
    stream.GetStream(raw.put());
    for (ULONG n = 0; n < count; ++n) {
        GUID id = KQPROPID_NoProperty;
        HRESULT hr = KQLoadGUID(stream, id);
        if (FAILED(hr))
            return hr;
        CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
        // A stored source carries no length: past a record of an unknown
        // property nothing can be told apart, so the rest is not read.
        if (!row)
            return DISP_E_MEMBERNOTFOUND;
        const bool indexed = row->IsDynamic() && version >= k_dwAnimationMapVersion;
        CKQBaseVariable* variable = CreateKQVariable(row->GetVariantType(), id, static_cast<IKQAnimation*>(this));
        if (!variable) {
            // The property's type can no longer be animated: read the record to its end.
            ComPtr<IUnknown> dropped;
            hr = KQLoadFromStream(raw.get(), IID_IUnknown, dropped.put(), 0);
            if (FAILED(hr))
                return hr;
            ULONG skipped = 0;
            if (indexed && FAILED(hr = stream.GetUInt32(&skipped)))
                return hr;
            continue;
        }
        ComPtr<CKQBaseVariable> hold(variable, false);
        hr = variable->Load(raw.get());
        ComPtr<IUnknown> source;
        variable->GetSource(IID_IUnknown, source.put());
        if (source)
            TellSource(source.get(), KQPROPID_AnimatedProperty, CKQVariant(id).Get());
        ULONG index = 0xFFFFFFFFu;
        CKQIndexParam at(0);
        const KQPARAMS* params = nullptr;
        if (SUCCEEDED(hr) && indexed) {
            HRESULT read = stream.GetUInt32(&index);
            if (FAILED(read))
                hr = read;
            else {
                if (index >= row->GetNbValue()) {
                    // A record for a value that does not exist.
                    return E_INVALIDARG;
                }
                at = CKQIndexParam(index);
                params = at;
            }
        }
        if (source) {
            TellSource(source.get(), KQPROPID_AnimatedIndex, CKQVariant(index).Get());
            ApplyValidRange(source.get(), row->GetDefinition(index == 0xFFFFFFFFu ? 0 : index));
        }
        const ULONG key = GetAnimationMapKey(*row, params, TRUE);
        if (key != 0xFFFFFFFFu && m_pAnimationMap->emplace(key, variable).second)
            hold.detach();
        else
            variable->SetParent(nullptr);
        // A source that failed to load leaves nothing after it to be trusted.
        if (FAILED(hr))
            return hr;
        OnPropertyChanged(id, nullptr, nullptr, params, row->GetCapabilities(), row->GetClassification());
    }
    return stream.GetStatus();
}
