// The module's own classes read and write settings through the process's
// current-properties manager, reached as a generic object like any client.
#pragma once

#include <platform/variant.h>

namespace dovrik {

// The manager's failure when it cannot be had; S_FALSE (value empty) when the
// setting is not there.
HRESULT ReadCurrentValue(const wchar_t* name, VARIANT* value);
HRESULT WriteCurrentValue(const wchar_t* name, const VARIANT& value);

} // namespace dovrik
