// Entry points of the Traskel plug-in library as the plug-in host calls them.
#include "catalogue.h"

namespace {

using namespace TRASKEL;

std::atomic<IZMBUnknown*> g_host{nullptr};

// A class factory per request; it serves the components of the library.
class CZMBClassFactory final : public IZMBComponentFactory {
public:
    CZMBClassFactory() { ++ModuleObjectCount(); }
    ~CZMBClassFactory() { --ModuleObjectCount(); }

    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_INVALIDARG;
        *out = nullptr;
        if (!(iid == IID_IZMBUnknown || iid == IID_IZMBComponentFactory))
            return ZMB_E_NOINTERFACE;
        AddRef();
        *out = static_cast<IZMBComponentFactory*>(this);
        return ZMB_OK;
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++m_refs); }
    std::uint32_t Release() override
    {
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<std::uint32_t>(left);
    }
    zmbResult CreateInstance(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out) override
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

private:
    std::atomic<long> m_refs{0};
};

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
    if (!factory)
        return ZMB_E_INVALIDARG;
    *factory = nullptr;
    auto* created = new (std::nothrow) CZMBClassFactory;
    if (!created)
        return ZMB_E_OUTOFMEMORY;
    created->AddRef();
    const zmbResult r = created->QueryInterface(IID_IZMBComponentFactory, reinterpret_cast<void**>(factory));
    created->Release();
    return r;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBCanUnloadNow()
{
    return ModuleObjectCount() == 0 ? ZMB_OK : ZMB_E_FAIL;
}
