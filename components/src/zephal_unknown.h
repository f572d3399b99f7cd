// The reference-counting base of every Zephal component (aggregation aware)
// and the creation step shared by all component classes.
#pragma once

#include <zephal/lut.h>

#include "component_support.h"

#include <atomic>
#include <new>

namespace zephal {

// Objects and factories alive in the plug-in; the host may unload it at zero.
std::atomic<long>& LiveObjects();

class VEMTUnknown {
public:
    explicit VEMTUnknown(IZMBUnknown* outer) : m_outer(outer ? outer : &m_private), m_private(this) { ++LiveObjects(); }
    VEMTUnknown(const VEMTUnknown&) = delete;
    VEMTUnknown& operator=(const VEMTUnknown&) = delete;
    virtual ~VEMTUnknown() { --LiveObjects(); }

    virtual zmbResult InitializeComponent(IZMBUnknown*) { return ZMB_OK; }
    virtual void FinalRelease() {}
    virtual void DeleteThis() { delete this; }
    virtual zmbResult InternalQueryInterface(const _zmbUID& iid, void** out)
    {
        if (!out)
            return ZMB_E_INVALIDARG;
        *out = nullptr;
        if (!(iid == IID_IZMBUnknown))
            return ZMB_E_NOINTERFACE;
        InternalAddRef();
        *out = static_cast<IZMBUnknown*>(&m_private);
        return ZMB_OK;
    }
    std::uint32_t InternalAddRef() { return static_cast<std::uint32_t>(++m_refs); }
    std::uint32_t InternalRelease()
    {
        long left = --m_refs;
        if (left == 0) {
            FinalRelease();
            DeleteThis();
        }
        return static_cast<std::uint32_t>(left);
    }
    IZMBUnknown* OuterUnknown() const { return m_outer; }

protected:
    // Hands out one public face with one more reference, taken the way the
    // face will release it: through the outer unknown.
    zmbResult Give(void* face, void** out)
    {
        m_outer->AddRef();
        *out = face;
        return ZMB_OK;
    }

private:
    class PrivateUnknown final : public IZMBUnknown {
    public:
        explicit PrivateUnknown(VEMTUnknown* owner) : m_owner(owner) {}
        zmbResult QueryInterface(const _zmbUID& iid, void** out) override
        {
            return m_owner->InternalQueryInterface(iid, out);
        }
        std::uint32_t AddRef() override { return m_owner->InternalAddRef(); }
        std::uint32_t Release() override { return m_owner->InternalRelease(); }

    private:
        VEMTUnknown* m_owner;
    };

    std::atomic<long> m_refs{0};
    IZMBUnknown* m_outer;
    PrivateUnknown m_private;
};

#define ZEPHAL_DELEGATE_UNKNOWN COMPONENT_DELEGATE_UNKNOWN

template <class T> zmbResult CreateObject(IZMBUnknown* host, IZMBUnknown* outer, const _zmbUID& iid, void** out)
{
    return components::CreateComponentObject<T>(host, outer, iid, out);
}

using CreateFunction = zmbResult (*)(IZMBUnknown* host, IZMBUnknown* outer, const _zmbUID& iid, void** out);

// The creation function of a component identifier, or null.
CreateFunction FindCreateFunction(const _zmbUID& componentId);

} // namespace zephal
