// Typed reads of ambient values.
#include <pendra/current_properties.h>

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, VARIANT& value) const
{
    return CKQCPMHelper::GetAmbientValue(name, value);
}

// Gives S_OK only for a value of exactly type `vt`; no conversion is tried. After any other result
// the variant is empty and the caller has nothing to release.
HRESULT CKqCurrentProperties::GetTypedValue(const wchar_t* name, VARTYPE vt, VARIANT& value) const
{
    VariantInit(&value);
    const HRESULT hr = CKQCPMHelper::GetAmbientValue(name, value);
    // Compares with S_OK instead of using SUCCEEDED, so a result such as S_FALSE also counts as no
    // value and goes to the caller unchanged.
    if (hr != S_OK) {
        VariantClear(&value);
        return hr;
    }
    if (value.vt != vt) {
        VariantClear(&value);
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, CString& value) const
{
    VARIANT v;
    const HRESULT hr = GetTypedValue(name, VT_BSTR, v);
    if (hr == S_OK) {
        // A null BSTR stands for an empty string. CString copies the text, so the variant can be
        // cleared afterwards.
        value = CString(v.bstrVal ? v.bstrVal : L"");
        VariantClear(&v);
    }
    return hr;
}

namespace {

// Reads a value of one VARIANT type into its field.
template <class T>
HRESULT ReadTyped(const CKqCurrentProperties& properties, const wchar_t* name, VARTYPE vt, T VARIANT::*field, T& value)
{
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = properties.GetAmbientValue(name, v);
    if (hr == S_OK && v.vt != vt) {
        VariantClear(&v);
        return E_INVALIDARG;
    }
    // The scalar types read here own no memory, so a good variant needs no VariantClear. On
    // failure `value` keeps what it had.
    if (hr == S_OK)
        value = v.*field;
    else
        VariantClear(&v);
    return hr;
}

} // namespace

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, BYTE& value) const
{
    return ReadTyped(*this, name, VT_UI1, &VARIANT::bVal, value);
}

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, SHORT& value) const
{
    return ReadTyped(*this, name, VT_I2, &VARIANT::iVal, value);
}

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, LONG& value) const
{
    return ReadTyped(*this, name, VT_I4, &VARIANT::lVal, value);
}

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, float& value) const
{
    return ReadTyped(*this, name, VT_R4, &VARIANT::fltVal, value);
}

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, double& value) const
{
    return ReadTyped(*this, name, VT_R8, &VARIANT::dblVal, value);
}

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, IUnknown*& value) const
{
    VARIANT v;
    const HRESULT hr = GetTypedValue(name, VT_UNKNOWN, v);
    if (hr == S_OK)
        value = v.punkVal; // the variant's reference passes to the caller
    return hr;
}

// On S_OK the string belongs to the caller, who must free it with SysFreeString. It may be null,
// which for a BSTR means empty.
HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, wchar_t*& value) const
{
    VARIANT v;
    const HRESULT hr = GetTypedValue(name, VT_BSTR, v);
    if (hr == S_OK)
        value = v.bstrVal;
    return hr;
}

HRESULT CKqCurrentProperties::GetAmbientValue(const wchar_t* name, REFIID iid, void** value) const
{
    if (!value)
        return E_POINTER;
    VARIANT v;
    HRESULT hr = GetTypedValue(name, VT_UNKNOWN, v);
    if (hr != S_OK)
        return hr;
    // QueryInterface gives the caller a reference of its own, so the variant's is dropped below. A
    // null object gives a null pointer with S_OK.
    if (v.punkVal)
        hr = v.punkVal->QueryInterface(iid, value);
    else
        *value = nullptr;
    VariantClear(&v);
    return hr;
}
