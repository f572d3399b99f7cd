// The process-wide LUT manager of the content module, reached by class
// identifier; null when no manager is registered.
#pragma once

#include <corbel/generic_objects.h>

#include <corbel/lut_manager.h>

#include <platform/com.h>

namespace tamsk {

inline platform::ComPtr<IKQLUTManager> GetLutManager()
{
    platform::ComPtr<IKQLUTManager> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, manager.put_void())))
        manager.reset();
    return manager;
}

} // namespace tamsk
