// What the component plug-ins of this folder share: the faces' delegation to
// the controlling unknown, and the creation of one component (the class
// factory is the framework's, zmb/component_factory.h).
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

// A host that answers nothing: enough to make a component outside a plug-in
// host, as the fuzz targets and tests of this folder do.
struct NullHost final : IZMBUnknown {
    zmbResult QueryInterface(const _zmbUID&, void** out) override
    {
        *out = nullptr;
        return ZMB_E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
};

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

} // namespace components
