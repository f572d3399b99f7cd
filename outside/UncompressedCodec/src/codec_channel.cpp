// The codec channel: the uncompressed format's compressed form is the frame
// itself, so coding it in either direction copies the frame's bytes; any
// other compressed format is coded by the kit's alpha run-length coder or by
// the coder its plug-in library makes.
#include "codec_objects.h"

#include <cstring>
#include <new>

namespace uncompressed_codec {

namespace {

std::uint32_t vcidOf(IDataFormat* format)
{
    // Zero stands for a missing identifier or one stored under another type; SetFormats refuses it
    // for the compressed side.
    std::uint32_t vcid = 0;
    return format->GetUInt32(DF_ATTR_VCID, &vcid) == ZMB_OK ? vcid : 0;
}

// A component type that is absent, stored as another type or set to Unknown counts as no layout.
bool hasLayout(IDataFormat* format)
{
    DF_ComponentType_t component = DF_ComponentType_Unknown;
    return format->GetComponentType(DF_ATTR_COMPONENTTYPE, &component) == ZMB_OK &&
           component != DF_ComponentType_Unknown;
}

// Codes one frame per Process call, after SetFormats has chosen the way: a null m_coder means a
// plain copy, otherwise the coder does the work.
class Channel final : public AttributeObject<ICodecChannel>, public ICodecErrorInfo {
public:
    Channel()
    {
        SetUInt32(DF_ATTR_MAXTHREADS, 1);
        SetUInt32(DF_ATTR_THREADS, 1);
    }

    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        // The cast gives the address of the second base, which answer() cannot supply. A null
        // `out` falls through to answer(), which returns ZMB_E_POINTER.
        if (out && iid == IID_ICodecErrorInfo) {
            *out = static_cast<ICodecErrorInfo*>(this);
            AddRef();
            return ZMB_OK;
        }
        return answer(iid, IID_ICodecChannel, out);
    }
    // Both interfaces count on the one counter in Counted, so a reference taken through either
    // keeps the whole object alive.
    std::uint32_t AddRef() override { return AttributeObject<ICodecChannel>::AddRef(); }
    std::uint32_t Release() override { return AttributeObject<ICodecChannel>::Release(); }

    zmbResult SetFormats(IDataFormat* input, IDataFormat* output) override
    {
        if (!input || !output)
            return ZMB_E_POINTER;
        // The old setup is dropped before the checks, so after a refused pair Process reports
        // kFormatsNotSet instead of using the previous coder. Only a null argument leaves the old
        // setup in place.
        m_formatsSet = false;
        m_coder.reset();
        // The side with a layout is the uncompressed image; the other names the compression.
        bool inputLayout = hasLayout(input);
        bool outputLayout = hasLayout(output);
        if (!inputLayout && !outputLayout)
            return ZMB_E_INVALIDARG;
        // Two layouts mean a copy between uncompressed images, so both sides must carry
        // kUncompressedVcID; no coder is made.
        if (inputLayout && outputLayout) {
            if (vcidOf(input) != kUncompressedVcID || vcidOf(output) != kUncompressedVcID)
                return ZMB_E_INVALIDARG;
        } else {
            // With a layout on the input only, the output names the compression and inputLayout,
            // passed on as `encoding`, is true; the reverse case decodes.
            IDataFormat* compressed = inputLayout ? output : input;
            IDataFormat* uncompressed = inputLayout ? input : output;
            std::uint32_t vcid = vcidOf(compressed);
            if (vcid == 0)
                return ZMB_E_INVALIDARG;
            if (vcid != kUncompressedVcID) {
                zmbResult r = ZMB_E_INVALIDARG;
                m_coder = IsAlphaRunLength(vcid) ? MakeAlphaRunLengthCoder(compressed, uncompressed, inputLayout, &r)
                                                 : MakeFurtherCoder(compressed, uncompressed, inputLayout, &r);
                // A null coder is a failure even if `r` holds a success code, so the caller never
                // gets success without a coder.
                if (!m_coder)
                    return ZMBFailed(r) ? r : ZMB_E_INVALIDARG;
                SetUInt32(DF_ATTR_MAXTHREADS, m_coder->MaxThreads());
            }
        }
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
        // A null source passes when there are no data bytes, and a null destination when its size
        // is zero.
        if (input->GetBuffer(&source, &sourceSize) != ZMB_OK || input->GetDataSize(&dataSize) != ZMB_OK ||
            output->GetBuffer(&destination, &destinationSize) != ZMB_OK || (!source && dataSize) ||
            (!destination && destinationSize))
            return fail(kNoBuffer, ZMB_E_POINTER);
        std::uint32_t written = 0;
        if (m_coder) {
            std::uint32_t threads = 1;
            GetUInt32(DF_ATTR_THREADS, &threads);
            // Preset so that a coder that fails without writing a code still leaves one to report.
            std::uint32_t error = kCodecFailed;
            zmbResult r =
                m_coder->Code(static_cast<const std::uint8_t*>(source), dataSize,
                              static_cast<std::uint8_t*>(destination), destinationSize, threads, &written, &error);
            // kOutputFull is no failure code but still no frame.
            if (r != ZMB_OK)
                return fail(error, r);
        } else {
            // The whole frame must fit: 100 bytes into a buffer of 80 fail before anything is
            // written.
            if (dataSize > destinationSize)
                return fail(kOutputTooSmall, ZMB_E_BUFFERTOOSMALL);
            // memmove allows input and output to overlap; the test keeps null pointers of an empty
            // frame away from it.
            if (dataSize)
                std::memmove(destination, source, dataSize);
            written = dataSize;
        }
        // The output now describes just the coded bytes: 80 written into a buffer of 100 give data
        // size and length 80, from offset 0.
        output->SetDataSize(written);
        output->SetUInt32(DF_ATTR_DATAOFFSET, 0);
        output->SetUInt32(DF_ATTR_DATALENGTH, written);
        output->SetUInt32(DF_ATTR_DATAEXTRA, 0);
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
    // Keeps the detail for GetLastErrorCode and hands the result back, so a failing exit of
    // Process can do both in one return.
    zmbResult fail(std::uint32_t error, zmbResult result)
    {
        m_lastError = error;
        return result;
    }

    bool m_formatsSet = false;
    std::uint32_t m_lastError = kNoError;
    std::unique_ptr<Coder> m_coder;
};

} // namespace

ICodecChannel* NewCodecChannel()
{
    return new (std::nothrow) Channel();
}

} // namespace uncompressed_codec
