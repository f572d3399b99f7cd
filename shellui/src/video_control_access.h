// The video control a picker reads: the one its caller holds, or the active
// video HAL's.
#pragma once

#include <corbel/hal.h>
#include <corbel/hal_records.h>

#include <platform/com.h>

namespace tamsk_detail {

inline HRESULT TakeVideoControl(IKQHwVideoControl* given, platform::ComPtr<IKQHwVideoControl>& control)
{
    if (given) {
        control = platform::ComPtr<IKQHwVideoControl>(given);
        return S_OK;
    }
    const HRESULT hr = KQHWGetHwVideoControl(IID_IKQHwVideoControl, control.put_void());
    if (SUCCEEDED(hr) && !control)
        return E_NOINTERFACE;
    return hr;
}

} // namespace tamsk_detail
