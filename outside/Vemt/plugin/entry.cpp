// Entry points of the image-processing library as the plug-in host calls them.
#include "vemt_objects.h"

#include <zmb/component_factory.h>

#include <new>

namespace {

using namespace vemt_lib;

// Gives the plug-in host the one class of this module and the factory that makes it. The host
// learns the class id from ZMBRegisterComponent and asks ZMBGetClassFactory for a factory, which
// builds a Service through CreateService. ZMBCanUnloadNow reads the same LiveObjects() counter
// that is handed to the factory.
std::atomic<IZMBUnknown*> g_vemtHost{nullptr};

// Creates the service object; everything else comes from the service object.
zmbResult CreateService(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    if (outer)
        return ZMB_E_INVALIDARG;
    if (!(clsid == VEMT::CLSID_VEMTHelper))
        return ZMB_E_CLASSNOTREGISTERED;
    auto* service = new (std::nothrow) Service;
    if (!service)
        return ZMB_E_OUTOFMEMORY;
    zmbResult r = service->QueryInterface(iid, out);
    // Drops the creation reference: after a successful query the caller's reference keeps the
    // service alive, after a failed one the service goes away here.
    service->Release();
    return r;
}

} // namespace

extern "C" __attribute__((visibility("default"))) zmbResult ZMBRegisterPlugin(IZMBUnknown* host)
{
    if (!host)
        return ZMB_E_POINTER;
    g_vemtHost = host;
    return ZMB_OK;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBRegisterComponent(std::uint32_t index, _zmbUID* clsid)
{
    if (!clsid)
        return ZMB_E_POINTER;
    // Index 0 is the only class; ZMB_FALSE for 1 and up marks the end of the list.
    if (index > 0)
        return ZMB_FALSE;
    *clsid = VEMT::CLSID_VEMTHelper;
    return ZMB_OK;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBGetClassFactory(const _zmbUID& clsid,
                                                                               IZMBComponentFactory** factory)
{
    if (!factory)
        return ZMB_E_INVALIDARG;
    *factory = nullptr;
    if (!(clsid == VEMT::CLSID_VEMTHelper))
        return ZMB_E_CLASSNOTREGISTERED;
    return CZMBComponentFactory::Make(CreateService, LiveObjects(), factory);
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBCanUnloadNow()
{
    return LiveObjects() == 0 ? ZMB_OK : ZMB_E_FAIL;
}
