// Entry points of the Zephal plug-in library as the plug-in host calls them.
#include "catalogue.h"

namespace {

using namespace zephal;

std::atomic<IZMBUnknown*> g_host{nullptr};

// Components are made for the host that registered the library.
zmbResult createForHost(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out)
{
    IZMBUnknown* host = g_host.load();
    if (!host)
        return ZMB_E_UNEXPECTED;
    return CreateComponent(clsid, host, outer, iid, out);
}

using VEMTClassFactory = components::PlugInClassFactory<&LiveObjects, &createForHost>;

} // namespace

extern "C" __attribute__((visibility("default"))) zmbResult ZMBRegisterPlugin(IZMBUnknown* host)
{
    if (!host)
        return ZMB_E_POINTER;
    g_host = host;
    return ZMB_OK;
}

// Clients create the LUT components by component identifier, so that is what
// the library registers.
extern "C" __attribute__((visibility("default"))) zmbResult ZMBRegisterComponent(std::uint32_t index, _zmbUID* clsid)
{
    if (!clsid)
        return ZMB_E_POINTER;
    if (index >= Components().size())
        return ZMB_FALSE;
    *clsid = Components()[index].componentId;
    return ZMB_OK;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBGetClassFactory(const _zmbUID& clsid,
                                                                               IZMBComponentFactory** factory)
{
    if (!factory)
        return ZMB_E_INVALIDARG;
    *factory = nullptr;
    if (!FindCreateFunction(clsid))
        return ZMB_E_CLASSNOTAVAILABLE;
    return VEMTClassFactory::Make(factory);
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBCanUnloadNow()
{
    return LiveObjects() == 0 ? ZMB_OK : ZMB_E_FAIL;
}
