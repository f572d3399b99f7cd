// What the component plug-ins of this folder share: the faces' delegation to
// the controlling unknown, the creation of one component, and the class
// factory that a plug-in hands to the host.
#pragma once

#include <zmb/zmb.h>

#include <atomic>
#include <new>

namespace components {

// The public faces of a component answer the three unknown operations through
// the controlling unknown; one use per concrete class overrides them for every face.
#define COMPONENT_DELEGATE_UNKNOWN                                                                                     \
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override                                                  \
    {                                                                                                                  \
        return OuterUnknown()->QueryInterface(iid, out);                                                               \
    }                                                                                                                  \
    std::uint32_t AddRef() override                                                                                    \
    {                                                                                                                  \
        return OuterUnknown()->AddRef();                                                                               \
    }                                                                                                                  \
    std::uint32_t Release() override                                                                                   \
    {                                                                                                                  \
        return OuterUnknown()->Release();                                                                              \
    }

// Creation of one component of class T: allocate with `outer` as controlling
// unknown, initialise with the host, query, release; the object lives only
// when the query succeeded and a failed initialisation destroys it.
template <class T>
zmbResult CreateComponentObject(IZMBUnknown* host, IZMBUnknown* outer, const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_INVALIDARG;
    *out = nullptr;
    T* object = new (std::nothrow) T(outer);
    if (!object)
        return ZMB_E_OUTOFMEMORY;
    object->InternalAddRef();
    zmbResult r = object->InitializeComponent(host);
    if (ZMBFailed(r)) {
        delete object;
        return r;
    }
    r = object->InternalQueryInterface(iid, out);
    object->InternalRelease();
    return r;
}

// A plug-in's class factory, made per request and counted among the plug-in's
// live objects; `Create` makes the component that a class identifier names.
template <std::atomic<long>& (*Count)(),
          zmbResult (*Create)(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out)>
class PlugInClassFactory final : public IZMBComponentFactory {
public:
    PlugInClassFactory() { ++Count(); }
    PlugInClassFactory(const PlugInClassFactory&) = delete;
    PlugInClassFactory& operator=(const PlugInClassFactory&) = delete;
    ~PlugInClassFactory() { --Count(); }

    // A new factory with its interface in *out; the factory dies with its last reference.
    static zmbResult Make(IZMBComponentFactory** out)
    {
        if (!out)
            return ZMB_E_INVALIDARG;
        *out = nullptr;
        auto* created = new (std::nothrow) PlugInClassFactory;
        if (!created)
            return ZMB_E_OUTOFMEMORY;
        created->AddRef();
        const zmbResult r = created->QueryInterface(IID_IZMBComponentFactory, reinterpret_cast<void**>(out));
        created->Release();
        return r;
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
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<std::uint32_t>(left);
    }
    zmbResult CreateInstance(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out) override
    {
        return Create(clsid, outer, iid, out);
    }

private:
    std::atomic<long> m_refs{0};
};

} // namespace components
