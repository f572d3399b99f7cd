/*
 * Creates both objects before registering either, so a failed allocation leaves the generic
 * objects untouched. The puller is registered first, and its failure ends the call before the
 * framework's turn.
 */
#include "framework.h"
#include "image_puller.h"

#include <platform/com.h>

HRESULT KQFrameworkHostInstall()
{
    platform::ComPtr<CHostImagePuller> puller(new (std::nothrow) CHostImagePuller, false);
    platform::ComPtr<CHostFramework> framework(new (std::nothrow) CHostFramework, false);
    if (!puller || !framework)
        return E_OUTOFMEMORY;
    HRESULT hr = KQSetGenericObject(CLSID_KQImagePuller, FALSE, static_cast<IKQImagePuller*>(puller.get()));
    if (FAILED(hr))
        return hr;
    return KQSetGenericObject(CLSID_KQFramework, FALSE, static_cast<corbel_host::IKqFramework*>(framework.get()));
}
