/*
 * Stores and reads named LONG and object values through the current-properties manager, using a
 * VARIANT as the carrier. The setters wrap their value and pass it to Store; the getters call
 * Fetch, check the type and unwrap. Store and Fetch each obtain the manager anew and release it
 * before returning, so no pointer to it is kept between calls.
 */
#include "images/runtime_values.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include <platform/variant.h>

namespace corbel::detail {

namespace {

// The manager with a reference, or null.
IKqCurrentProperties* Manager()
{
    IKqCurrentProperties* cpm = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties,
                                    reinterpret_cast<void**>(&cpm))))
        return nullptr;
    return cpm;
}

HRESULT Store(const wchar_t* name, const VARIANT& value)
{
    IKqCurrentProperties* cpm = Manager();
    if (!cpm)
        return E_UNEXPECTED;
    // These values live for this run only; the manager never saves them.
    const HRESULT hr = cpm->SetRuntimeValue(name, &value);
    cpm->Release();
    return hr;
}

// Reads the value; S_FALSE when it is not set.
HRESULT Fetch(const wchar_t* name, VARIANT& value)
{
    IKqCurrentProperties* cpm = Manager();
    if (!cpm)
        return E_UNEXPECTED;
    VariantInit(&value);
    HRESULT hr = cpm->GetAmbientValue(name, &value);
    cpm->Release();
    // An empty value reported with S_OK also counts as not set.
    if (hr == S_OK && value.vt == VT_EMPTY)
        hr = S_FALSE;
    return hr;
}

} // namespace

HRESULT SetRuntimeValue(const wchar_t* name, LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return Store(name, v);
}

HRESULT SetRuntimeValue(const wchar_t* name, IUnknown* object)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    // The variant only borrows the caller's reference. Clearing it here would release a reference
    // this function never took.
    return Store(name, v);
}

HRESULT GetRuntimeValue(const wchar_t* name, LONG& value)
{
    VARIANT v;
    const HRESULT hr = Fetch(name, v);
    // Without a manager Fetch returns before initialising the variant, so it must not be read or
    // cleared here.
    if (hr != S_OK)
        return hr;
    const bool isLong = v.vt == VT_I4;
    if (isLong)
        value = v.lVal;
    VariantClear(&v);
    return isLong ? S_OK : E_INVALIDARG;
}

HRESULT GetRuntimeValue(const wchar_t* name, IUnknown*& object)
{
    VARIANT v;
    const HRESULT hr = Fetch(name, v);
    if (hr != S_OK)
        return hr;
    if (v.vt != VT_UNKNOWN) {
        VariantClear(&v);
        return E_INVALIDARG;
    }
    // A stored null object reads as not set, which is how storing null clears a value.
    if (!v.punkVal) {
        VariantClear(&v);
        return S_FALSE;
    }
    object = v.punkVal; // the variant's reference passes to the caller
    return S_OK;
}

} // namespace corbel::detail
