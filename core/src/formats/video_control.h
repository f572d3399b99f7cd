// The video control a HAL helper works with: the caller's, or the process's.
#pragma once

#include <corbel/hal.h>

namespace corbel {

// The given control with a reference of its own, or the process's video control.
inline HRESULT VideoControlOf(IKQHwVideoControl* given, platform::ComPtr<IKQHwVideoControl>& control)
{
    if (given) {
        control = platform::ComPtr<IKQHwVideoControl>(given);
        return S_OK;
    }
    const HRESULT hr = KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void());
    return FAILED(hr) ? hr : control ? S_OK : E_NOINTERFACE;
}

} // namespace corbel
