/*
 * Empties variants; clearing first frees a string or releases an interface, while other types need
 * no release.
 */
#include "platform/variant.h"

void VariantInit(VARIANT* variant)
{
    if (!variant)
        return;
    variant->vt = VT_EMPTY;
    variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
    variant->llVal = 0;
}

HRESULT VariantClear(VARIANT* variant)
{
    if (!variant)
        return E_INVALIDARG;
    if (variant->vt == VT_BSTR)
        SysFreeString(variant->bstrVal);
    else if (variant->vt == VT_UNKNOWN && variant->punkVal)
        variant->punkVal->Release();
    // The reset drops the stale pointer, so clearing again frees nothing.
    VariantInit(variant);
    return S_OK;
}
