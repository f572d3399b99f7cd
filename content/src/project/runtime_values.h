// The current-properties manager's values as the project code reads and
// sets them: ambient settings and values that live only for this run.
#pragma once

#include <platform/variant.h>

namespace dovrik {

// S_OK with the value; S_FALSE (empty value) when the manager does not hold
// the name; the failure when there is no manager.
HRESULT GetAmbientValue(const wchar_t* name, VARIANT* value);
HRESULT SetRuntimeValue(const wchar_t* name, const VARIANT& value);
HRESULT SetRuntimeLong(const wchar_t* name, LONG value);

} // namespace dovrik
