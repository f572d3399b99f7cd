// The filter text of the script file browser.
#pragma once

#include <platform/com.h>

#include <string>

namespace tamsk_detail {

// The language's entry first, then every other cached language that has
// extensions, in cache order, then "All Files (*.*)|*.*||". E_INVALIDARG for
// a language not in the cache; the cache's failure when it cannot be filled.
HRESULT ScriptingFilter(REFGUID language, std::wstring& filter);

} // namespace tamsk_detail
