// The uncompressed codec: its compressed form is the uncompressed frame
// itself, so coding in either direction copies the frame's bytes.
#include "codec_objects.h"

#include <cstring>
#include <new>

namespace uncompressed_codec {

namespace {

// Last error codes of the channel.
constexpr std::uint32_t kNoError = 0;
constexpr std::uint32_t kFormatsNotSet = 1;
constexpr std::uint32_t kOutputTooSmall = 2;
constexpr std::uint32_t kNoBuffer = 3;

bool isUncompressedFormat(IDataFormat* format)
{
    std::uint32_t vcid = 0;
    return format && format->GetUInt32(DF_ATTR_VCID, &vcid) == ZMB_OK && vcid == kUncompressedVcID;
}

bool hasLayout(IDataFormat* format)
{
    DF_ComponentType_t component = DF_ComponentType_Unknown;
    return format->GetComponentType(DF_ATTR_COMPONENTTYPE, &component) == ZMB_OK &&
           component != DF_ComponentType_Unknown;
}

class Channel final : public AttributeObject<ICodecChannel>, public ICodecErrorInfo {
public:
    Channel()
    {
        SetUInt32(DF_ATTR_MAXTHREADS, 1);
        SetUInt32(DF_ATTR_THREADS, 1);
    }

    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        if (out && iid == IID_ICodecErrorInfo) {
            *out = static_cast<ICodecErrorInfo*>(this);
            AddRef();
            return ZMB_OK;
        }
        return answer(iid, IID_ICodecChannel, out);
    }
    std::uint32_t AddRef() override { return AttributeObject<ICodecChannel>::AddRef(); }
    std::uint32_t Release() override { return AttributeObject<ICodecChannel>::Release(); }

    zmbResult SetFormats(IDataFormat* input, IDataFormat* output) override
    {
        if (!input || !output)
            return ZMB_E_POINTER;
        // Both sides describe the uncompressed format, and one of them its layout.
        if (!isUncompressedFormat(input) || !isUncompressedFormat(output) || (!hasLayout(input) && !hasLayout(output)))
            return ZMB_E_INVALIDARG;
        m_formatsSet = true;
        m_lastError = kNoError;
        return ZMB_OK;
    }

    zmbResult Process(IBufferDescriptor* input, IBufferDescriptor* output) override
    {
        if (!m_formatsSet)
            return fail(kFormatsNotSet, ZMB_E_UNEXPECTED);
        if (!input || !output)
            return fail(kNoBuffer, ZMB_E_POINTER);
        void* source = nullptr;
        void* destination = nullptr;
        std::uint32_t sourceSize = 0;
        std::uint32_t destinationSize = 0;
        std::uint32_t dataSize = 0;
        if (input->GetBuffer(&source, &sourceSize) != ZMB_OK || input->GetDataSize(&dataSize) != ZMB_OK ||
            output->GetBuffer(&destination, &destinationSize) != ZMB_OK || (!source && dataSize) ||
            (!destination && destinationSize))
            return fail(kNoBuffer, ZMB_E_POINTER);
        if (dataSize > destinationSize)
            return fail(kOutputTooSmall, ZMB_E_BUFFERTOOSMALL);
        if (dataSize)
            std::memmove(destination, source, dataSize);
        output->SetDataSize(dataSize);
        m_lastError = kNoError;
        return ZMB_OK;
    }

    zmbResult GetLastErrorCode(std::uint32_t* code) override
    {
        if (!code)
            return ZMB_E_POINTER;
        *code = m_lastError;
        return ZMB_OK;
    }

private:
    zmbResult fail(std::uint32_t error, zmbResult result)
    {
        m_lastError = error;
        return result;
    }

    bool m_formatsSet = false;
    std::uint32_t m_lastError = kNoError;
};

} // namespace

ICodecChannel* NewCodecChannel()
{
    return new (std::nothrow) Channel();
}

} // namespace uncompressed_codec
