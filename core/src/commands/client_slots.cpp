#include "commands/client_slots.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>

#include <platform/variant.h>

namespace {

HRESULT slotManager(platform::ComPtr<IKqCurrentProperties>& manager)
{
    return KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, manager.put_void());
}

} // namespace

namespace corbel {

HRESULT StoreClientSlot(const GUID& key, IUnknown* client)
{
    platform::ComPtr<IKqCurrentProperties> manager;
    const HRESULT hr = slotManager(manager);
    if (FAILED(hr))
        return hr;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = client;
    manager->SetValue(platform::GuidToString(key).c_str(), &value);
    return hr;
}

HRESULT ClearClientSlot(const GUID& key)
{
    platform::ComPtr<IKqCurrentProperties> manager;
    if (HRESULT hr = slotManager(manager); FAILED(hr))
        return hr;
    const std::wstring name = platform::GuidToString(key);
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = manager->GetValue(name.c_str(), &value);
    if (SUCCEEDED(hr) && (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal) {
        value.punkVal->Release();
        value.punkVal = nullptr;
        manager->SetValue(name.c_str(), &value);
    }
    VariantClear(&value);
    return hr;
}

} // namespace corbel
