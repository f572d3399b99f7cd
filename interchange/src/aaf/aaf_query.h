// Small helpers of the AAF layer over the library's interfaces.
#pragma once

#include <aafsdk/aaf_interfaces.h>
#include <platform/com.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace KA {

// The interface `I` of an object, or an empty pointer; `status` receives the query's result.
template <typename I> platform::ComPtr<I> QueryAAF(IUnknown* from, HRESULT* status = nullptr)
{
    platform::ComPtr<I> to;
    HRESULT hr = E_POINTER;
    if (from)
        hr = from->QueryInterface(AAFInterfaceID<I>::value, to.put_void());
    if (FAILED(hr))
        to.reset();
    if (status)
        *status = hr;
    return to;
}

// Allocates a `T`, asks it for `iid` and hands that out; the object is gone again when the query fails.
template <typename T> HRESULT CreateAndQuery(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* object = new (std::nothrow) T;
    if (!object)
        return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// The type of a property value and the category of that type.
inline HRESULT TypeCategory(IAAFPropertyValue* value, platform::ComPtr<IAAFTypeDef>& type,
                            eAAFTypeCategory_t* category)
{
    HRESULT hr = value->GetType(type.put());
    if (FAILED(hr))
        return hr;
    return type->GetTypeCategory(category);
}

// A text property of `byteLength` bytes (as its length getter gives it) read by
// `read`(buffer, buffer bytes) into a buffer one character longer, always ended.
template <typename Read> HRESULT ReadAAFText(aafUInt32 byteLength, Read read, std::u16string* out)
{
    std::vector<aafCharacter> buffer(byteLength / sizeof(aafCharacter) + 1, 0);
    const HRESULT hr = read(buffer.data(), static_cast<aafUInt32>(buffer.size() * sizeof(aafCharacter)));
    if (FAILED(hr))
        return hr;
    buffer.back() = 0;
    *out = buffer.data();
    return hr;
}

inline bool SameAUID(const aafUID_t& a, const aafUID_t& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace KA
