/*
 * Answers questions about the type of a wrapped AAF property value. The queries first obtain the
 * held IAAFPropertyValue through the base wrapper, then ask it, or its type definition, for the
 * category, the AUID or whether the type is defined. GetValueTypeObject builds on GetValueTypeAUID
 * and has the container resolve that AUID to an object, so it needs a wrapper with an owner.
 */
#include "tessel/aaf/object.h"

#include "aaf/aaf_query.h"

namespace KA {

namespace {

HRESULT HeldValue(PropertyValue& wrapper, platform::ComPtr<IAAFPropertyValue>& out)
{
    return wrapper.GetInternalObjectInterface(IID_IAAFPropertyValue, reinterpret_cast<IUnknown**>(out.put()));
}

} // namespace

HRESULT PropertyValue::Initialize(IUnknown* aafObject, HJ::ContainerIF* container)
{
    if (!aafObject || !container)
        return E_POINTER;
    return Object::Initialize(aafObject, container);
}

HRESULT PropertyValue::GetValueTypeCategory(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    platform::ComPtr<IAAFPropertyValue> value;
    HRESULT hr = HeldValue(*this, value);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFTypeDef> type;
    eAAFTypeCategory_t category = 0;
    // The zero stored above stays in *out if this fails, because the category is copied only after
    // success.
    if (FAILED(hr = TypeCategory(value.get(), type, &category)))
        return hr;
    *out = category;
    return hr;
}

HRESULT PropertyValue::GetValueTypeAUID(GUID* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFPropertyValue> value;
    HRESULT hr = HeldValue(*this, value);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFTypeDef> type;
    if (FAILED(hr = value->GetType(type.put())))
        return hr;
    auto meta = QueryAAF<IAAFMetaDefinition>(type.get(), &hr);
    if (!meta)
        return hr;
    return meta->GetAUID(out);
}

HRESULT PropertyValue::GetValueTypeObject(const GUID& iid, void** out)
{
    HJ::ContainerIF* container = GetOwner();
    if (!container || !out)
        return E_POINTER;
    GUID type{};
    HRESULT hr = GetValueTypeAUID(&type);
    if (FAILED(hr))
        return hr;
    HRESULT status = S_OK;
    if (!(container = Container(&status)))
        return status;
    return container->GetStreamType(type, iid, out);
}

HRESULT PropertyValue::IsValueTypeDefined(LONG* out)
{
    if (!out)
        return E_POINTER;
    platform::ComPtr<IAAFPropertyValue> value;
    HRESULT hr = HeldValue(*this, value);
    if (FAILED(hr))
        return hr;
    aafBoolean_t defined = 0;
    // A failed query leaves the caller's value untouched, unlike GetValueTypeCategory, which
    // zeroes it first.
    if (SUCCEEDED(hr = value->IsDefinedType(&defined)))
        *out = defined;
    return hr;
}

} // namespace KA
