#include "project/runtime_values.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

namespace dovrik {

namespace {

IKqCurrentProperties* Manager()
{
    IKqCurrentProperties* cpm = nullptr;
    if (FAILED(
            KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, reinterpret_cast<void**>(&cpm))))
        return nullptr;
    return cpm;
}

} // namespace

HRESULT GetAmbientValue(const wchar_t* name, VARIANT* value)
{
    VariantInit(value);
    IKqCurrentProperties* cpm = Manager();
    if (!cpm)
        return E_FAIL;
    const HRESULT hr = cpm->GetAmbientValue(name, value);
    cpm->Release();
    return hr;
}

HRESULT SetRuntimeValue(const wchar_t* name, const VARIANT& value)
{
    IKqCurrentProperties* cpm = Manager();
    if (!cpm)
        return E_FAIL;
    const HRESULT hr = cpm->SetRuntimeValue(name, &value);
    cpm->Release();
    return hr;
}

HRESULT SetRuntimeLong(const wchar_t* name, LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return SetRuntimeValue(name, v);
}

} // namespace dovrik
