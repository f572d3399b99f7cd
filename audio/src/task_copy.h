// Wide text handed to a caller in COM task memory.
#pragma once

#include <platform/com.h>

#include <cwchar>
#include <string>

namespace sonvar {

// A copy of `text` with its terminator, which the caller frees with
// CoTaskMemFree; null when the memory cannot be had.
inline wchar_t* TaskCopy(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace sonvar
