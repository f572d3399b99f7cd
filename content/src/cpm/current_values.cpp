/*
 * Reads and writes settings by asking for the current-properties manager anew on each call, so no
 * pointer to it is kept in between.
 */
#include "cpm/current_values.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

namespace dovrik {

namespace {

HRESULT QueryCurrentPropertiesManager(platform::ComPtr<IKqCurrentProperties>& cpm)
{
    return KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void());
}

} // namespace

HRESULT ReadCurrentValue(const wchar_t* name, VARIANT* value)
{
    // Set to empty first, so the caller may clear it even when the manager cannot be had; a value
    // already in it is not freed.
    VariantInit(value);
    platform::ComPtr<IKqCurrentProperties> cpm;
    if (HRESULT hr = QueryCurrentPropertiesManager(cpm); FAILED(hr))
        return hr;
    return cpm->GetAmbientValue(name, value);
}

HRESULT WriteCurrentValue(const wchar_t* name, const VARIANT& value)
{
    platform::ComPtr<IKqCurrentProperties> cpm;
    if (HRESULT hr = QueryCurrentPropertiesManager(cpm); FAILED(hr))
        return hr;
    return cpm->SetValue(name, &value);
}

} // namespace dovrik
