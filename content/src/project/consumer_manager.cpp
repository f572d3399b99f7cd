/*
 * Looks up the consumer manager generic object and answers a failed or empty lookup with
 * E_NOINTERFACE and a null pointer.
 */
#include "project/consumer_manager.h"

#include <corbel/generic_objects.h>

namespace dovrik {

HRESULT GetConsumerManager(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const HRESULT hr = KQQueryGenericObject(CLSID_VUSKConsumerManager, iid, out);
    if (FAILED(hr) || !*out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

} // namespace dovrik
