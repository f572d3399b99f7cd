/*
 * Asks for the LUT manager anew on each call and turns a failed query, or in ReadyLutManager a
 * manager that is not ready, into null.
 */
#include "lut_access.h"

#include <corbel/generic_objects.h>

namespace zandor {

platform::ComPtr<IKQLUTManager> QueryLutManager()
{
    platform::ComPtr<IKQLUTManager> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, manager.put_void())))
        manager.reset();
    return manager;
}

platform::ComPtr<IKQLUTManager> ReadyLutManager()
{
    platform::ComPtr<IKQLUTManager> manager = QueryLutManager();
    if (manager && !manager->IsReady())
        manager.reset();
    return manager;
}

} // namespace zandor
