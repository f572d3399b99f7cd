// Typed reads and writes of a content's named properties, as the module's
// services set up a project's video settings.
#pragma once

#include <corbel/content.h>

#include <platform/guid.h>
#include <platform/variant.h>

namespace dovrik {

inline HRESULT SetContentDouble(IKQContent* content, const wchar_t* name, double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return content->SetProperty(name, &v);
}

inline HRESULT SetContentLong(IKQContent* content, const wchar_t* name, LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return content->SetProperty(name, &v);
}

// The identifier as its registry text.
inline HRESULT SetContentGuidText(IKQContent* content, const wchar_t* name, const GUID& value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(platform::GuidToString(value).c_str());
    if (!v.bstrVal)
        return E_OUTOFMEMORY;
    const HRESULT hr = content->SetProperty(name, &v);
    VariantClear(&v);
    return hr;
}

// A property converted to a number; `value` is untouched on failure.
inline HRESULT GetContentDouble(IKQContent* content, const wchar_t* name, double* value)
{
    if (!content)
        return E_POINTER;
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = content->GetProperty(name, &v);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&v, &v, 0, VT_R8);
    if (SUCCEEDED(hr))
        *value = v.dblVal;
    VariantClear(&v);
    return hr;
}

} // namespace dovrik
