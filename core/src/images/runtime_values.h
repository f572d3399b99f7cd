// Process-wide runtime values held by the current-properties manager. Without
// the manager every call answers E_UNEXPECTED.
#pragma once

#include <platform/com.h>

namespace corbel::detail {

HRESULT SetRuntimeValue(const wchar_t* name, LONG value);
// A null object clears the value.
HRESULT SetRuntimeValue(const wchar_t* name, IUnknown* object);
// S_OK with the value, S_FALSE (value untouched) when it is not set,
// E_INVALIDARG when it holds another type.
HRESULT GetRuntimeValue(const wchar_t* name, LONG& value);
// The object comes with a reference for the caller.
HRESULT GetRuntimeValue(const wchar_t* name, IUnknown*& object);

} // namespace corbel::detail
