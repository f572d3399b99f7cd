// The module's settings: current-properties values read and written by name.
#pragma once

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include <platform/com.h>
#include <platform/variant.h>

#include <string>

namespace tamsk_detail {

inline platform::ComPtr<IKqCurrentProperties> CurrentProperties()
{
    platform::ComPtr<IKqCurrentProperties> cpm;
    if (FAILED(KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void())))
        cpm.reset();
    return cpm;
}

// A text setting: S_OK with the text, S_FALSE when there is none (the text
// untouched), E_INVALIDARG when it is not a text, E_UNEXPECTED without a manager.
inline HRESULT ReadTextSetting(const std::wstring& name, std::wstring& text)
{
    auto cpm = CurrentProperties();
    if (!cpm)
        return E_UNEXPECTED;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = cpm->GetAmbientValue(name.c_str(), &value);
    if (hr == S_OK) {
        if (value.vt == VT_BSTR)
            text = value.bstrVal ? value.bstrVal : L"";
        else
            hr = E_INVALIDARG;
    } else if (SUCCEEDED(hr)) {
        hr = S_FALSE;
    }
    VariantClear(&value);
    return hr;
}

// A persistent text setting.
inline HRESULT WriteTextSetting(const std::wstring& name, const wchar_t* text)
{
    if (!text)
        return E_POINTER;
    auto cpm = CurrentProperties();
    if (!cpm)
        return E_UNEXPECTED;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    if (!value.bstrVal)
        return E_OUTOFMEMORY;
    const HRESULT hr = cpm->SetValue(name.c_str(), &value);
    VariantClear(&value);
    return hr;
}

} // namespace tamsk_detail

namespace tamsk_detail {

// A 32-bit setting: S_OK with the value, S_FALSE when there is none.
inline HRESULT ReadLongSetting(const std::wstring& name, LONG& number)
{
    auto cpm = CurrentProperties();
    if (!cpm)
        return E_UNEXPECTED;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = cpm->GetAmbientValue(name.c_str(), &value);
    if (hr == S_OK) {
        hr = VariantChangeType(&value, &value, 0, VT_I4);
        if (SUCCEEDED(hr))
            number = value.lVal;
    } else if (SUCCEEDED(hr)) {
        hr = S_FALSE;
    }
    VariantClear(&value);
    return hr;
}

// A persistent 32-bit setting.
inline HRESULT WriteLongSetting(const std::wstring& name, LONG number)
{
    auto cpm = CurrentProperties();
    if (!cpm)
        return E_UNEXPECTED;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return cpm->SetValue(name.c_str(), &value);
}

} // namespace tamsk_detail
