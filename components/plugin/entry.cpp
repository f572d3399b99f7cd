// Entry points of the Zephal plug-in library as the plug-in host calls them.
#include "catalogue.h"

namespace {

using namespace zephal;

std::atomic<IZMBUnknown*> g_host{nullptr};

// A class factory per request; it serves every component of the library.
class VEMTClassFactory final : public IZMBComponentFactory {
public:
    VEMTClassFactory() { ++LiveObjects(); }
    ~VEMTClassFactory() { --LiveObjects(); }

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
        long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<std::uint32_t>(left);
    }
    zmbResult CreateInstance(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out) override
    {
        IZMBUnknown* host = g_host.load();
        if (!host)
            return ZMB_E_UNEXPECTED;
        return CreateComponent(clsid, host, outer, iid, out);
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
    auto* created = new (std::nothrow) VEMTClassFactory;
    if (!created)
        return ZMB_E_OUTOFMEMORY;
    created->AddRef();
    zmbResult r = created->QueryInterface(IID_IZMBComponentFactory, reinterpret_cast<void**>(factory));
    created->Release();
    return r;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBCanUnloadNow()
{
    return LiveObjects() == 0 ? ZMB_OK : ZMB_E_FAIL;
}
