// The class factory a plug-in library hands to the plug-in host: one object a
// request, counted among the library's live objects, creating through the
// library's own creation function.
#pragma once

#include <zmb/zmb.h>

#include <atomic>
#include <new>

class CZMBComponentFactory final : public IZMBComponentFactory {
public:
    using Creator = zmbResult (*)(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out);

    // A new factory in `*factory` with one reference.
    static zmbResult Make(Creator creator, std::atomic<long>& live, IZMBComponentFactory** factory)
    {
        if (!factory)
            return ZMB_E_INVALIDARG;
        *factory = nullptr;
        auto* created = new (std::nothrow) CZMBComponentFactory(creator, live);
        if (!created)
            return ZMB_E_OUTOFMEMORY;
        created->AddRef();
        *factory = created;
        return ZMB_OK;
    }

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
        return m_creator(clsid, outer, iid, out);
    }

private:
    CZMBComponentFactory(Creator creator, std::atomic<long>& live) : m_creator(creator), m_live(live) { ++m_live; }
    ~CZMBComponentFactory() { --m_live; }

    Creator m_creator;
    std::atomic<long>& m_live;
    std::atomic<long> m_refs{0};
};
