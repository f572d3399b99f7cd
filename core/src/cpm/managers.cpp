#include "corbel/cpm.h"
#include "corbel/generic_objects.h"

HRESULT KQGetIKQProjectManager(IKQProjectManager** manager)
{
    return KQQueryGenericObject(CLSID_KQProjectManager, IID_IKQProjectManager, reinterpret_cast<void**>(manager));
}

HRESULT KQGetTemporaryValueManager(void** manager)
{
    return KQQueryGenericObject(CLSID_KQTemporaryValueManager, IID_IKQTemporaryValueManager, manager);
}
