#include "corbel/property_container.h"

#include "corbel/fcurve.h"

#include "properties/container_maps.h"

#include <corbel/variables.h>

#include <cstring>
#include <cwchar>
#include <type_traits>

namespace {

struct ScannedParams {
    ULONG index = 0;
    bool hasIndex = false;
    bool hasTime = false;
    double time = 0;
};

ScannedParams Scan(const KQPARAMS* params)
{
    ScannedParams s;
    if (!params || !params->ulCount || !params->pValues || !params->pIds || !params->bHasIds)
        return s;
    for (ULONG i = 0; i < params->ulCount; ++i) {
        if (params->pIds[i] == KQPARAM_Index && !s.hasIndex) {
            KQVARIANT v;
            KQVariantInit(&v);
            if (SUCCEEDED(KQVariantChangeType(&v, &params->pValues[i], VT_I4)))
                s.index = static_cast<ULONG>(v.lVal);
            s.hasIndex = true;
        } else if (params->pIds[i] == KQPARAM_Time && !s.hasTime) {
            s.hasTime = true;
            KQVARIANT v;
            KQVariantInit(&v);
            if (SUCCEEDED(KQVariantChangeType(&v, &params->pValues[i], VT_R8)))
                s.time = v.dblVal;
        }
    }
    return s;
}

std::size_t ScalarSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_R4:
    case VT_BOOL:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_HRESULT:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_CLSID:
    case VT_KQGUID: return 16;
    default: return 0;
    }
}

bool IsCurve(IUnknown* object)
{
    if (!object)
        return false;
    IUnknown* curve = nullptr;
    if (FAILED(object->QueryInterface(IID_IKQVarDoubleToDouble2, reinterpret_cast<void**>(&curve))) || !curve)
        return false;
    curve->Release();
    return true;
}

} // namespace

ULONG KQGetIndexPosition(const KQPARAMS* params)
{
    if (!params || !params->bHasIds || !params->ulCount || !params->pIds || !params->pValues)
        return 0xFFFFFFFFu;
    for (ULONG i = 0; i < params->ulCount; ++i)
        if (params->pIds[i] == KQPARAM_Index)
            return params->pValues[i].ulVal;
    return 0xFFFFFFFFu;
}

namespace {

// A one-parameter list; a failure is raised as its result code.
void MakeOne(CKQParams& list, REFGUID id, const KQVARIANT* value)
{
    HRESULT hr = list.SetSize(1);
    if (SUCCEEDED(hr))
        hr = list.AddParam(id, value, 0);
    if (FAILED(hr))
        throw hr;
}

} // namespace

CKQIndexParam::CKQIndexParam(ULONG index)
{
    CKQVariant value(static_cast<LONG>(index), VT_I4);
    MakeOne(*this, KQPARAM_Index, value);
}

CKQTimeParam::CKQTimeParam(double time)
{
    CKQVariant value(time);
    MakeOne(*this, KQPARAM_Time, value);
}

BYTE* CKQBasePropertyContainer::LocateMember(const CKQPropertiesMapEntry& row, HRESULT* hr)
{
    const ULONG offset = row.GetOffset();
    auto* base = reinterpret_cast<BYTE*>(this);
    const auto low = static_cast<int16_t>(offset & 0xFFFF);
    const auto high = static_cast<uint16_t>(offset >> 16);
    if (high == 0xFFFF)
        return base + low;
    BYTE* pointer = nullptr;
    std::memcpy(&pointer, base + low, sizeof pointer);
    if (!pointer) {
        *hr = E_POINTER;
        return nullptr;
    }
    return pointer + static_cast<int16_t>(high);
}

HRESULT CKQBasePropertyContainer::GetEntryValue(const CKQPropertiesMapEntry& row, ULONG index, KQVARIANT* out)
{
    if (!out)
        return E_POINTER;
    if (row.IsDynamic()) {
        if (index >= row.GetNbValue())
            return E_INVALIDARG;
        return (*row.GetDynamicValues())[index].GetValue(out);
    }
    if (!row.IsStatic())
        return E_UNEXPECTED;
    const VARTYPE vt = row.GetVariantType();
    HRESULT hr = S_OK;
    BYTE* member = LocateMember(row, &hr);
    if (!member)
        return hr;
    KQVARIANT value;
    KQVariantInit(&value);
    value.vt = vt;
    switch (vt) {
    case VT_BSTR: {
        BSTR text = nullptr;
        std::memcpy(&text, member, sizeof text);
        if (text && !(value.bstrVal = SysAllocStringLen(text, SysStringLen(text))))
            return E_OUTOFMEMORY;
        break;
    }
    case VT_UNKNOWN: {
        std::memcpy(&value.punkVal, member, sizeof value.punkVal);
        if (value.punkVal)
            value.punkVal->AddRef();
        break;
    }
    case VT_LPSTR:
    case VT_LPWSTR: {
        void* text = nullptr;
        std::memcpy(&text, member, sizeof text);
        KQVARIANT src;
        KQVariantInit(&src);
        src.vt = vt;
        src.pwszVal = static_cast<wchar_t*>(text);
        KQVARIANT copy;
        KQVariantInit(&copy);
        if (FAILED(KQVariantCopy(&copy, &src)))
            return E_OUTOFMEMORY;
        value = copy;
        break;
    }
    case VT_BLOB:
    case VT_BLOB_OBJECT: {
        const ULONG size = row.GetSizeOfVariable();
        value.blob.cbSize = size;
        value.blob.pBlobData = nullptr;
        if (size && size != 0xFFFFFFFFu) {
            value.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(size));
            if (!value.blob.pBlobData)
                return E_OUTOFMEMORY;
            std::memcpy(value.blob.pBlobData, member, size);
        } else {
            value.blob.cbSize = 0;
        }
        break;
    }
    default: {
        const std::size_t n = ScalarSize(vt);
        if (!n)
            return E_NOTIMPL;
        std::memcpy(value.raw, member, n);
        break;
    }
    }
    KQVariantClear(out);
    *out = value;
    return S_OK;
}

STDMETHODIMP CKQBasePropertyContainer::GetValue(REFGUID id, KQVARIANT* out, const KQPARAMS* params)
{
    if (!out)
        return E_POINTER;
    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    const ScannedParams scanned = Scan(params);
    // Timed reads go to a property's animation; without one the stored value answers.
    if (scanned.hasTime)
        if (CKQBaseVariable* variable = FindVariable(*row, params))
            return ReadAnimatedValue(*variable, row->GetVariantType(), scanned.time, out);
    return GetEntryValue(*row, scanned.index, out);
}

HRESULT CKQBasePropertyContainer::StoreMember(const CKQPropertiesMapEntry& row, const KQVARIANT& value)
{
    HRESULT hr = S_OK;
    BYTE* member = LocateMember(row, &hr);
    if (!member)
        return hr;
    switch (value.vt) {
    case VT_BSTR: {
        // The new copy is made before the old string is let go.
        BSTR copy = nullptr;
        if (value.bstrVal && !(copy = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal))))
            return E_OUTOFMEMORY;
        BSTR old = nullptr;
        std::memcpy(&old, member, sizeof old);
        SysFreeString(old);
        std::memcpy(member, &copy, sizeof copy);
        return S_OK;
    }
    case VT_UNKNOWN: {
        IUnknown* held = nullptr;
        std::memcpy(&held, member, sizeof held);
        if (IsCurve(held)) {
            // A curve member keeps its object and takes the other curve's content.
            if (!IsCurve(value.punkVal))
                return E_INVALIDARG;
            return KQCopyCurve(held, value.punkVal);
        }
        if (value.punkVal)
            value.punkVal->AddRef();
        if (held)
            held->Release();
        std::memcpy(member, &value.punkVal, sizeof value.punkVal);
        return S_OK;
    }
    case VT_LPSTR:
    case VT_LPWSTR: {
        KQVARIANT copy;
        KQVariantInit(&copy);
        if (FAILED(KQVariantCopy(&copy, &value)))
            return E_OUTOFMEMORY;
        void* old = nullptr;
        std::memcpy(&old, member, sizeof old);
        CoTaskMemFree(old);
        std::memcpy(member, &copy.pwszVal, sizeof copy.pwszVal);
        return S_OK;
    }
    case VT_BLOB:
    case VT_BLOB_OBJECT:
        if (value.blob.cbSize != row.GetSizeOfVariable() || (value.blob.cbSize && !value.blob.pBlobData))
            return E_UNEXPECTED;
        if (value.blob.cbSize)
            std::memcpy(member, value.blob.pBlobData, value.blob.cbSize);
        return S_OK;
    default: {
        const std::size_t n = ScalarSize(value.vt);
        if (!n)
            return E_NOTIMPL;
        std::memcpy(member, value.raw, n);
        return S_OK;
    }
    }
}

STDMETHODIMP CKQBasePropertyContainer::SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS* params,
                                                IKQPropertyNotifySink* sink)
{
    if (!value)
        return E_POINTER;
    {
        CKQVariant current;
        if (SUCCEEDED(GetValue(id, current, params)) && current == CKQVariant(value))
            return S_FALSE;
    }
    CKQPropertiesMapEntry* row = GetPropertyEntry(id, nullptr);
    if (!row)
        return DISP_E_MEMBERNOTFOUND;
    const ScannedParams scanned = Scan(params);
    IKQParamDef* def = row->GetDefinition(row->IsDynamic() ? scanned.index : 0);
    if (row->IsDynamic() && !def)
        return E_INVALIDARG;
    const VARTYPE vt = row->GetVariantType();
    const WORD rowCaps = row->GetCapabilities();
    CKQVariant converted;
    const KQVARIANT* v = value;
    if (value->vt != vt) {
        if (rowCaps & KQCAPS_STRICTTYPE)
            return DISP_E_TYPEMISMATCH;
        if (!(rowCaps & KQCAPS_NOCONVERSION)) {
            HRESULT hr = KQVariantChangeType(converted, value, vt);
            if (FAILED(hr))
                return hr;
            v = converted;
        }
    }
    // Timed writes go to the animation, which notifies for itself.
    if (scanned.hasTime)
        if (CKQBaseVariable* variable = FindVariable(*row, params))
            return WriteAnimatedValue(*variable, *v, scanned.time);
    HRESULT hr;
    if (row->IsStatic())
        hr = StoreMember(*row, *v);
    else if (row->IsDynamic())
        hr = row->SetDynamicValue(scanned.index, v);
    else
        hr = E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    const WORD caps = def ? def->GetCapabilities() : rowCaps;
    const WORD classification = def ? def->GetClassification() : row->GetClassification();
    if (caps & KQCAPS_PERSISTABLE)
        SetDirtyState(TRUE);
    return OnPropertyChanged(id, v, sink, params, caps, classification);
}

namespace {

template <class T> T ReadDefault(const KQDefaultValueRecord& record, T fallback)
{
    KQVARIANT out;
    KQVariantInit(&out);
    const VARTYPE vt = std::is_same_v<T, double> ? VT_R8 : std::is_same_v<T, float> ? VT_R4 : VT_I4;
    if (FAILED(KQVariantChangeType(&out, record.value, vt)))
        return fallback;
    if constexpr (std::is_same_v<T, double>)
        return out.dblVal;
    else if constexpr (std::is_same_v<T, float>)
        return out.fltVal;
    else
        return out.lVal;
}

} // namespace

int CKQBasePropertyContainer::GetValueDirect(ULONG key, int fallback, double time)
{
    if (m_pDefaultValues)
        if (auto it = m_pDefaultValues->find(key); it != m_pDefaultValues->end())
            return ReadDefault(it->second, fallback);
    int value = fallback;
    return ReadVariableDirect(key, time, value) ? value : fallback;
}

float CKQBasePropertyContainer::GetValueDirect(ULONG key, float fallback, double time)
{
    if (m_pDefaultValues)
        if (auto it = m_pDefaultValues->find(key); it != m_pDefaultValues->end())
            return ReadDefault(it->second, fallback);
    float value = fallback;
    return ReadVariableDirect(key, time, value) ? value : fallback;
}

double CKQBasePropertyContainer::GetValueDirect(ULONG key, double fallback, double time)
{
    if (m_pDefaultValues)
        if (auto it = m_pDefaultValues->find(key); it != m_pDefaultValues->end())
            return ReadDefault(it->second, fallback);
    double value = fallback;
    return ReadVariableDirect(key, time, value) ? value : fallback;
}

IUnknown* CKQBasePropertyContainer::GetDefaultValueDirect(ULONG key, IUnknown* fallback)
{
    if (m_pDefaultValues)
        if (auto it = m_pDefaultValues->find(key); it != m_pDefaultValues->end())
            return it->second.value.GetType() == VT_UNKNOWN ? it->second.value.Get().punkVal : fallback;
    return fallback;
}
