/*
 * Implements the data format and the buffer descriptor, both resting on AttributeObject for
 * attributes and reference counting. A data format is nothing but its attributes, while a
 * descriptor adds a memory block that it points to but neither allocates nor frees. SetBuffer
 * comes first, since SetDataSize is checked against the size given there.
 */
#include "codec_objects.h"

#include <new>

namespace uncompressed_codec {

namespace {

class DataFormat final : public AttributeObject<IDataFormat> {
public:
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override { return answer(iid, IID_IDataFormat, out); }
    zmbResult Prepare() override
    {
        clearAttributes();
        return ZMB_OK;
    }
};

class BufferDescriptor final : public AttributeObject<IBufferDescriptor> {
public:
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        return answer(iid, IID_IBufferDescriptor, out);
    }
    zmbResult SetBuffer(void* data, std::uint32_t size, std::uint32_t) override
    {
        // Null is accepted with size zero, which detaches the descriptor from its memory.
        if (!data && size)
            return ZMB_E_POINTER;
        m_data = data;
        m_size = size;
        // The block counts as full until SetDataSize narrows it, so an input buffer needs no
        // further call.
        m_dataSize = size;
        return ZMB_OK;
    }
    zmbResult GetBuffer(void** data, std::uint32_t* size) override
    {
        if (!data || !size)
            return ZMB_E_POINTER;
        *data = m_data;
        *size = m_size;
        return ZMB_OK;
    }
    zmbResult SetDataSize(std::uint32_t size) override
    {
        if (size > m_size)
            return ZMB_E_INVALIDARG;
        m_dataSize = size;
        return ZMB_OK;
    }
    zmbResult GetDataSize(std::uint32_t* size) override
    {
        if (!size)
            return ZMB_E_POINTER;
        *size = m_dataSize;
        return ZMB_OK;
    }

private:
    void* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_dataSize = 0;
};

} // namespace

IDataFormat* NewDataFormat()
{
    return new (std::nothrow) DataFormat();
}
IBufferDescriptor* NewBufferDescriptor()
{
    return new (std::nothrow) BufferDescriptor();
}

} // namespace uncompressed_codec
