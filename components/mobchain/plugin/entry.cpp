// Entry points of the Traskel plug-in library as the plug-in host calls them.
#include "catalogue.h"

#include <zmb/component_factory.h>

namespace {

using namespace TRASKEL;

std::atomic<IZMBUnknown*> g_host{nullptr};

// Components are made for the host that registered the library.
zmbResult createForHost(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_INVALIDARG;
    *out = nullptr;
    const ComponentRegistration* row = FindComponent(clsid);
    if (!row || !row->create)
        return ZMB_E_NOINTERFACE;
    IZMBUnknown* host = g_host.load();
    if (!host)
        return ZMB_E_INVALIDARG;
    if (outer && !(iid == IID_IZMBUnknown))
        return static_cast<zmbResult>(0x80040110u); // no aggregation
    return row->create(host, outer, iid, out);
}

} // namespace

extern "C" __attribute__((visibility("default"))) zmbResult ZMBRegisterPlugin(IZMBUnknown* host)
{
    if (!host)
        return ZMB_E_POINTER;
    g_host = host;
    return ZMB_OK;
}

// Clients create the components by component identifier, so that is what the
// library registers; the host asks by index until ZMB_FALSE.
extern "C" __attribute__((visibility("default"))) zmbResult ZMBRegisterComponent(std::uint32_t index, _zmbUID* clsid)
{
    if (index >= kComponentCount)
        return ZMB_FALSE;
    if (!clsid)
        return ZMB_E_POINTER;
    *clsid = Components()[index].componentId;
    return ZMB_OK;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBGetClassFactory(const _zmbUID& clsid,
                                                                               IZMBComponentFactory** factory)
{
    const ComponentRegistration* row = FindComponent(clsid);
    if (!row || !row->create)
        return ZMB_E_NOINTERFACE;
    return CZMBComponentFactory::Make(createForHost, ModuleObjectCount(), factory);
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBCanUnloadNow()
{
    return ModuleObjectCount() == 0 ? ZMB_OK : ZMB_E_FAIL;
}
