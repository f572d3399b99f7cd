// One property of a content converted to the wanted variant type.
#pragma once

#include <corbel/content.h>

namespace corbel {

// Reads `name` of the content (the process's content when null) into `out`,
// converted to `type`; `out` is left cleared on failure. E_FAIL without content.
inline HRESULT ReadContentProperty(IKQContent* content, const wchar_t* name, VARTYPE type, VARIANT& out)
{
    VariantInit(&out);
    platform::ComPtr<IKQContent> held(content);
    if (!held && FAILED(KQContentGetContent(held.put())))
        return E_FAIL;
    VARIANT raw;
    VariantInit(&raw);
    HRESULT hr = held->GetProperty(name, &raw);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&out, &raw, 0, type);
    VariantClear(&raw);
    return hr;
}

} // namespace corbel
