// Entry points of the plug-in library and the factory of its components.
#include "codec_objects.h"

namespace uncompressed_codec {

std::atomic<long>& LiveObjects()
{
    // Built on the first call, so objects created during static initialisation of any source file
    // find a ready counter.
    static std::atomic<long> count{0};
    return count;
}

namespace {

// The position here is the index ZMBRegisterComponent takes. A class added here also needs a
// branch in newComponent, or its creation fails.
constexpr const _zmbUID* kClasses[] = {&CLSID_DataFormatEnumerator, &CLSID_CompressedDataFormat,
                                       &CLSID_UncompressedDataFormat, &CLSID_BufferDescriptor, &CLSID_CodecChannel};

IZMBUnknown* newComponent(const _zmbUID& clsid)
{
    if (clsid == CLSID_DataFormatEnumerator)
        return NewEnumerator();
    // Both format classes share one implementation; the attributes set later tell them apart.
    if (clsid == CLSID_CompressedDataFormat || clsid == CLSID_UncompressedDataFormat)
        return NewDataFormat();
    if (clsid == CLSID_BufferDescriptor)
        return NewBufferDescriptor();
    if (clsid == CLSID_CodecChannel)
        return NewCodecChannel();
    return nullptr;
}

// One factory for every class of the library; it lives as long as the library.
class Factory final : public IZMBComponentFactory {
public:
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IZMBUnknown || iid == IID_IZMBComponentFactory))
            return ZMB_E_NOINTERFACE;
        *out = this;
        return ZMB_OK;
    }
    // Fixed counts, because the factory is a static object that no Release may delete. It does not
    // derive from Counted, so holding it does not raise LiveObjects.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }

    zmbResult CreateInstance(const _zmbUID& clsid, IZMBUnknown* outer, const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_POINTER;
        *out = nullptr;
        // Aggregation into an outer object is refused.
        if (outer)
            return ZMB_E_INVALIDARG;
        IZMBUnknown* object = newComponent(clsid);
        if (!object)
            return ZMB_E_CLASSNOTREGISTERED;
        // A successful query adds the caller's reference, and Release then drops the one from
        // creation. If the query fails, that Release destroys the object.
        zmbResult r = object->QueryInterface(iid, out);
        object->Release();
        return r;
    }
};

Factory g_factory;

} // namespace

} // namespace uncompressed_codec

using namespace uncompressed_codec;

extern "C" __attribute__((visibility("default"))) zmbResult ZMBRegisterPlugin(IZMBUnknown*)
{
    return ZMB_OK;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBRegisterComponent(std::uint32_t index, _zmbUID* clsid)
{
    if (!clsid)
        return ZMB_E_POINTER;
    // Ends an enumeration that counts up from zero: with five classes, 0 to 4 give identifiers and
    // 5 gives ZMB_FALSE.
    if (index >= std::size(kClasses))
        return ZMB_FALSE;
    *clsid = *kClasses[index];
    return ZMB_OK;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBGetClassFactory(const _zmbUID& clsid,
                                                                               IZMBComponentFactory** factory)
{
    if (!factory)
        return ZMB_E_POINTER;
    *factory = nullptr;
    // Only listed classes get the factory, and all of them get the same one; CreateInstance picks
    // the class again from its own clsid.
    for (const _zmbUID* c : kClasses) {
        if (*c == clsid) {
            *factory = &g_factory;
            return ZMB_OK;
        }
    }
    return ZMB_E_CLASSNOTREGISTERED;
}

extern "C" __attribute__((visibility("default"))) zmbResult ZMBCanUnloadNow()
{
    // Counted raises the number on construction and lowers it on destruction, so one unreleased
    // component keeps the library loaded.
    return LiveObjects() == 0 ? ZMB_OK : ZMB_FALSE;
}
