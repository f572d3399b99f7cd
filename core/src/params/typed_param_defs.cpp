#include "corbel/param_def.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <cwchar>
#include <limits>
#include <type_traits>

namespace {

template <class T> T ReadBits(const KQVARIANT& v)
{
    T value;
    std::memcpy(&value, v.raw, sizeof(T));
    return value;
}

template <class T> void WriteBits(KQVARIANT* out, VARTYPE vt, T value)
{
    KQVariantClear(out);
    out->vt = vt;
    std::memcpy(out->raw, &value, sizeof(T));
}

// The value converted to the definition's type, or false when it does not
// convert: its union is never read as another type's bits.
template <class T> bool Convert(const KQVARIANT* value, VARTYPE vt, T* out)
{
    if (!value)
        return false;
    KQVARIANT converted;
    KQVariantInit(&converted);
    HRESULT hr = value->vt == vt ? KQVariantCopy(&converted, value) : KQVariantChangeType(&converted, value, vt);
    if (FAILED(hr)) {
        KQVariantClear(&converted);
        return false;
    }
    *out = vt == VT_BOOL ? static_cast<T>(converted.boolVal ? 1 : 0) : ReadBits<T>(converted);
    KQVariantClear(&converted);
    return true;
}

template <class T> T Lowest()
{
    return std::numeric_limits<T>::lowest();
}

template <class T> T Highest()
{
    return std::numeric_limits<T>::max();
}

// The value types whose storage is the value area's first bytes: the ranges
// of a definition whose own type is one of these are answered in it.
bool IsInlineScalar(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_ERROR:
    case VT_I8:
    case VT_UI8: return true;
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------- numeric kinds

template <class T, const GUID* pclsid, VARTYPE VT> ULONG CKQParamDefBounded<T, pclsid, VT>::StreamWidth()
{
    return VT == VT_BOOL ? 1 : static_cast<ULONG>(sizeof(T));
}

template <class T, const GUID* pclsid, VARTYPE VT> CKQParamDefBounded<T, pclsid, VT>::CKQParamDefBounded() = default;

template <class T, const GUID* pclsid, VARTYPE VT>
CKQParamDefBounded<T, pclsid, VT>::CKQParamDefBounded(const QKQDefinition* d) : CKQParamDef(d)
{
    const T low = VT == VT_BOOL ? T(0) : Lowest<T>();
    const T high = VT == VT_BOOL ? T(1) : Highest<T>();
    m_suggestedMin = m_validMin = low;
    m_suggestedMax = m_validMax = high;
    if (!d)
        return;
    // An end that does not convert to the definition's type keeps its bound.
    Convert(d->pSuggestedMin, VT, &m_suggestedMin);
    Convert(d->pSuggestedMax, VT, &m_suggestedMax);
    Convert(d->pValidMin, VT, &m_validMin);
    Convert(d->pValidMax, VT, &m_validMax);
    Convert(d->pDefault, VT, &m_default);
}

template <class T, const GUID* pclsid, VARTYPE VT>
CKQParamDefBounded<T, pclsid, VT>::CKQParamDefBounded(REFGUID id, const HINSTANCE* module, USHORT classification,
                                                      USHORT capabilities, USHORT vt, T suggestedMin, T suggestedMax,
                                                      T validMin, T validMax, T defaultValue, UINT paramNameId,
                                                      UINT shortNameId, UINT longNameId, ULONG)
    : CKQParamDef(id, module, classification, capabilities, vt, paramNameId, shortNameId, longNameId),
      m_suggestedMin(suggestedMin), m_suggestedMax(suggestedMax), m_validMin(validMin), m_validMax(validMax),
      m_default(defaultValue)
{
}

template <class T, const GUID* pclsid, VARTYPE VT>
STDMETHODIMP CKQParamDefBounded<T, pclsid, VT>::IsValidValue(const KQVARIANT* value, BOOL* valid)
{
    if (!valid)
        return E_POINTER;
    T x{};
    // A value that does not convert is invalid; a NaN fails both comparisons.
    *valid = Convert(value, VT, &x) && m_validMin <= x && x <= m_validMax ? TRUE : FALSE;
    return S_OK;
}

template <class T, const GUID* pclsid, VARTYPE VT>
STDMETHODIMP CKQParamDefBounded<T, pclsid, VT>::SetAttribute(REFGUID attribute, const KQVARIANT* value)
{
    T* member = attribute == KQATTR_SuggestedMin   ? &m_suggestedMin
                : attribute == KQATTR_SuggestedMax ? &m_suggestedMax
                : attribute == KQATTR_ValidMin     ? &m_validMin
                : attribute == KQATTR_ValidMax     ? &m_validMax
                : attribute == KQATTR_DefaultValue ? &m_default
                                                   : nullptr;
    if (!member)
        return CKQParamDef::SetAttribute(attribute, value);
    if (!value || value->vt != VT || IsStatic() || IsShareable())
        return E_FAIL;
    *member = VT == VT_BOOL ? static_cast<T>(value->boolVal ? 1 : 0) : ReadBits<T>(*value);
    return S_OK;
}

template <class T, const GUID* pclsid, VARTYPE VT>
STDMETHODIMP CKQParamDefBounded<T, pclsid, VT>::GetSuggestedRange(KQVARIANT* minimum, KQVARIANT* maximum)
{
    if (!minimum || !maximum)
        return E_POINTER;
    WriteBits(minimum, VT, m_suggestedMin);
    WriteBits(maximum, VT, m_suggestedMax);
    return S_OK;
}

template <class T, const GUID* pclsid, VARTYPE VT>
STDMETHODIMP CKQParamDefBounded<T, pclsid, VT>::GetValidRange(KQVARIANT* minimum, KQVARIANT* maximum)
{
    if (!minimum || !maximum)
        return E_POINTER;
    // A stored type that owns memory could not hold these bits safely.
    const VARTYPE vt = IsInlineScalar(m_vt) ? m_vt : VT;
    WriteBits(minimum, vt, m_validMin);
    WriteBits(maximum, vt, m_validMax);
    return S_OK;
}

template <class T, const GUID* pclsid, VARTYPE VT>
STDMETHODIMP CKQParamDefBounded<T, pclsid, VT>::GetDefaultValue(KQVARIANT* out)
{
    if (!out)
        return E_POINTER;
    WriteBits(out, IsInlineScalar(m_vt) ? m_vt : VT, m_default);
    return S_OK;
}

namespace {

template <class T> HRESULT PutValue(CKQStreamHelper& h, VARTYPE vt, T v)
{
    if (vt == VT_BOOL)
        return h.PutBool(v != 0 ? TRUE : FALSE);
    if constexpr (std::is_same_v<T, double>)
        return h.PutDouble(v);
    else if constexpr (std::is_same_v<T, float>)
        return h.PutFloat(v);
    else if constexpr (sizeof(T) == 4)
        return h.PutUInt32(static_cast<ULONG>(v));
    else if constexpr (sizeof(T) == 2)
        return h.PutUInt16(static_cast<USHORT>(v));
    else
        return h.PutUInt8(static_cast<BYTE>(v));
}

template <class T> HRESULT GetValue(CKQStreamHelper& h, VARTYPE vt, T* v)
{
    HRESULT hr;
    if (vt == VT_BOOL) {
        BOOL b = FALSE;
        hr = h.GetBool(&b);
        *v = static_cast<T>(b ? 1 : 0);
    } else if constexpr (std::is_same_v<T, double>) {
        hr = h.GetDouble(v);
    } else if constexpr (std::is_same_v<T, float>) {
        hr = h.GetFloat(v);
    } else if constexpr (sizeof(T) == 4) {
        ULONG u = 0;
        hr = h.GetUInt32(&u);
        *v = static_cast<T>(u);
    } else if constexpr (sizeof(T) == 2) {
        USHORT u = 0;
        hr = h.GetUInt16(&u);
        *v = static_cast<T>(u);
    } else {
        BYTE u = 0;
        hr = h.GetUInt8(&u);
        *v = static_cast<T>(u);
    }
    return hr;
}

} // namespace

template <class T, const GUID* pclsid, VARTYPE VT>
HRESULT CKQParamDefBounded<T, pclsid, VT>::SaveAttributes(CKQStreamHelper& helper, ULONG version)
{
    HRESULT hr = CKQParamDef::SaveAttributes(helper, version);
    for (T v : {m_suggestedMin, m_suggestedMax, m_validMin, m_validMax, m_default})
        if (SUCCEEDED(hr))
            hr = PutValue(helper, VT, v);
    return FAILED(hr) ? hr : helper.GetStatus();
}

template <class T, const GUID* pclsid, VARTYPE VT>
HRESULT CKQParamDefBounded<T, pclsid, VT>::LoadAttributes(CKQStreamHelper& helper, ULONG)
{
    CommonFields fields;
    T values[5] = {};
    HRESULT hr = ReadCommonFields(helper, fields);
    for (T& v : values)
        if (SUCCEEDED(hr))
            hr = GetValue(helper, VT, &v);
    if (FAILED(hr))
        return hr;
    TakeCommonFields(fields);
    m_suggestedMin = values[0];
    m_suggestedMax = values[1];
    m_validMin = values[2];
    m_validMax = values[3];
    m_default = values[4];
    return S_OK;
}

template <class T, const GUID* pclsid, VARTYPE VT>
STDMETHODIMP CKQParamDefBounded<T, pclsid, VT>::GetClassID(CLSID* out)
{
    if (!out)
        return E_POINTER;
    *out = *pclsid;
    return S_OK;
}

template <class T, const GUID* pclsid, VARTYPE VT> STDMETHODIMP CKQParamDefBounded<T, pclsid, VT>::IsDirty()
{
    return S_OK;
}

template <class T, const GUID* pclsid, VARTYPE VT>
STDMETHODIMP CKQParamDefBounded<T, pclsid, VT>::GetSizeMax(ULARGE_INTEGER* size)
{
    HRESULT hr = CKQParamDef::GetSizeMax(size);
    if (SUCCEEDED(hr))
        size->QuadPart += 5ull * StreamWidth();
    return hr;
}

template class CKQParamDefBounded<double, &DEFCLSID_KQParamDefBoundedDouble, VT_R8>;
template class CKQParamDefBounded<float, &DEFCLSID_KQParamDefBoundedFloat, VT_R4>;
template class CKQParamDefBounded<LONG, &DEFCLSID_KQParamDefBoundedLong, VT_I4>;
template class CKQParamDefBounded<ULONG, &DEFCLSID_KQParamDefBoundedULong, VT_UI4>;
template class CKQParamDefBounded<SHORT, &DEFCLSID_KQParamDefBoundedShort, VT_I2>;
template class CKQParamDefBounded<USHORT, &DEFCLSID_KQParamDefBoundedUShort, VT_UI2>;
template class CKQParamDefBounded<char, &DEFCLSID_KQParamDefBoundedChar, VT_I1>;
template class CKQParamDefBounded<unsigned char, &DEFCLSID_KQParamDefBoundedUChar, VT_UI1>;
template class CKQParamDefBounded<int, &DEFCLSID_KQParamDefBoundedBool, VT_BOOL>;

// ---------------------------------------------------------------- text kind

CKQParamDefString::CKQParamDefString() = default;

CKQParamDefString::CKQParamDefString(const QKQDefinition* d) : CKQParamDef(d)
{
}

CKQParamDefString::CKQParamDefString(REFGUID id, const HINSTANCE* module, USHORT classification, USHORT capabilities,
                                     USHORT vt, UINT paramNameId, UINT shortNameId, UINT longNameId, ULONG maxLength)
    : CKQParamDef(id, module, classification, capabilities, vt, paramNameId, shortNameId, longNameId),
      m_ulMaxLength(maxLength)
{
}

STDMETHODIMP CKQParamDefString::IsValidValue(const KQVARIANT* value, BOOL* valid)
{
    if (!value || !valid)
        return E_POINTER;
    *valid = FALSE;
    std::size_t length = 0;
    switch (value->vt) {
    case VT_BSTR: length = value->bstrVal ? std::wcslen(value->bstrVal) : 0; break;
    case VT_LPWSTR: length = value->pwszVal ? std::wcslen(value->pwszVal) : 0; break;
    case VT_LPSTR: length = value->pszVal ? std::strlen(value->pszVal) : 0; break;
    default: return E_UNEXPECTED;
    }
    *valid = length <= m_ulMaxLength ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CKQParamDefString::GetAttribute(REFGUID attribute, KQVARIANT* out)
{
    if (attribute != KQATTR_MaxLength)
        return CKQParamDef::GetAttribute(attribute, out);
    if (!out)
        return E_POINTER;
    KQVariantClear(out);
    out->vt = VT_UI4;
    out->ulVal = m_ulMaxLength;
    return S_OK;
}

STDMETHODIMP CKQParamDefString::SetAttribute(REFGUID attribute, const KQVARIANT* value)
{
    if (attribute != KQATTR_MaxLength)
        return CKQParamDef::SetAttribute(attribute, value);
    // Fixed like every other range of a static or shared definition.
    if (!value || IsStatic() || IsShareable())
        return E_FAIL;
    m_ulMaxLength = value->ulVal;
    return S_OK;
}

HRESULT CKQParamDefString::SaveAttributes(CKQStreamHelper& helper, ULONG version)
{
    HRESULT hr = CKQParamDef::SaveAttributes(helper, version);
    if (SUCCEEDED(hr))
        hr = helper.PutUInt32(m_ulMaxLength);
    return hr;
}

HRESULT CKQParamDefString::LoadAttributes(CKQStreamHelper& helper, ULONG)
{
    CommonFields fields;
    ULONG maxLength = 0;
    HRESULT hr = ReadCommonFields(helper, fields);
    if (SUCCEEDED(hr))
        hr = helper.GetUInt32(&maxLength);
    if (FAILED(hr))
        return hr;
    TakeCommonFields(fields);
    m_ulMaxLength = maxLength;
    return S_OK;
}

STDMETHODIMP CKQParamDefString::GetClassID(CLSID* out)
{
    if (!out)
        return E_POINTER;
    *out = CLSID_KQParamDefString;
    return S_OK;
}

STDMETHODIMP CKQParamDefString::IsDirty()
{
    return S_OK;
}

STDMETHODIMP CKQParamDefString::GetSizeMax(ULARGE_INTEGER* size)
{
    HRESULT hr = CKQParamDef::GetSizeMax(size);
    if (SUCCEEDED(hr))
        size->QuadPart += 4;
    return hr;
}

// ---------------------------------------------------------------- object kind

CKQParamDefBoundedUnknown::CKQParamDefBoundedUnknown() = default;

CKQParamDefBoundedUnknown::CKQParamDefBoundedUnknown(const QKQDefinition* d) : CKQParamDef(d)
{
    if (d && d->pDefault && d->pDefault->vt == VT_UNKNOWN && d->pDefault->punkVal) {
        m_pDefault = d->pDefault->punkVal;
        m_pDefault->AddRef();
    }
}

CKQParamDefBoundedUnknown::CKQParamDefBoundedUnknown(REFGUID id, const HINSTANCE* module, USHORT classification,
                                                     USHORT capabilities, USHORT vt, IUnknown* defaultObject,
                                                     UINT paramNameId, UINT shortNameId, UINT longNameId, ULONG)
    : CKQParamDef(id, module, classification, capabilities, vt, paramNameId, shortNameId, longNameId),
      m_pDefault(defaultObject)
{
    if (m_pDefault)
        m_pDefault->AddRef();
}

CKQParamDefBoundedUnknown::~CKQParamDefBoundedUnknown()
{
    if (m_pDefault)
        m_pDefault->Release();
}

STDMETHODIMP CKQParamDefBoundedUnknown::IsValidValue(const KQVARIANT*, BOOL* valid)
{
    if (!valid)
        return E_POINTER;
    *valid = TRUE;
    return S_OK;
}

STDMETHODIMP CKQParamDefBoundedUnknown::SetAttribute(REFGUID attribute, const KQVARIANT* value)
{
    if (attribute != KQATTR_DefaultObject)
        return CKQParamDef::SetAttribute(attribute, value);
    if (!value || value->vt != VT_UNKNOWN || !value->punkVal)
        return E_UNEXPECTED;
    value->punkVal->AddRef();
    if (m_pDefault)
        m_pDefault->Release();
    m_pDefault = value->punkVal;
    return S_OK;
}

STDMETHODIMP CKQParamDefBoundedUnknown::GetDefaultValue(KQVARIANT* out)
{
    if (!out)
        return E_POINTER;
    KQVariantClear(out);
    // The object is answered as an interface whatever type the definition names.
    out->vt = m_vt == VT_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
    out->punkVal = m_pDefault;
    if (m_pDefault)
        m_pDefault->AddRef();
    return S_OK;
}

HRESULT CKQParamDefBoundedUnknown::LoadAttributes(CKQStreamHelper&, ULONG)
{
    return E_NOTIMPL;
}
HRESULT CKQParamDefBoundedUnknown::SaveAttributes(CKQStreamHelper&, ULONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQParamDefBoundedUnknown::GetClassID(CLSID* out)
{
    if (!out)
        return E_POINTER;
    *out = CLSID_KQParamDefBoundedUnknown;
    return S_OK;
}

STDMETHODIMP CKQParamDefBoundedUnknown::IsDirty()
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQParamDefBoundedUnknown::Load(IStream*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQParamDefBoundedUnknown::GetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}
