// A user setting read as an integer whatever integer type it was stored as.
#pragma once

#include <corbel/cpm_helper.h>
#include <platform/variant.h>

namespace glaver::detail {

// S_OK and the value when the setting is there and is a number; else the
// read's answer (S_FALSE for a setting that is not there) or the conversion's.
inline HRESULT AmbientInteger(const wchar_t* name, LONG* value)
{
    CKQCPMHelper settings;
    VARIANT stored;
    VariantInit(&stored);
    HRESULT hr = settings.GetAmbientValue(name, stored);
    if (hr == S_OK) {
        VARIANT number;
        VariantInit(&number);
        hr = VariantChangeType(&number, &stored, 0, VT_I4);
        if (SUCCEEDED(hr))
            *value = number.lVal;
        VariantClear(&number);
    }
    VariantClear(&stored);
    return hr;
}

} // namespace glaver::detail
