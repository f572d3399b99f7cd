// Decoder and encoder nodes: the support checks that choose the
// uncompressed side, and one buffer coded per call through a channel kept
// while the codec stays the same.
#include "codec_nodes.h"

#include "clips/clip_ctrl.h"
#include "codec_manager.h"
#include "format_converter.h"
#include "node_domains.h"

#include <fennix/buffer_pools.h>

#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>
#include <pendra/codec_manager.h>
#include <zmb/codec.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace fennix {
namespace {

// The component type P of a codec's compressed data format; false when it cannot be read.
bool CodecComponentType(UHALCodecManager* manager, const GUID& codec, ULONG* p)
{
    // The caller's p is written only once a format object has been obtained; before that it keeps
    // its value, which is why both callers start it at 0. A false result means "unknown", and each
    // caller then skips its check on the codec's component type.
    IDataFormat* format = nullptr;
    if (FAILED(manager->GetCompressedDataFormat(reinterpret_cast<void**>(&format))) || !format)
        return false;
    // The scheme carries no picture size: the codec alone selects the compressed format, and 0 by
    // 0 stands for any image.
    CompressionScheme scheme(0);
    scheme.SetCompressionType(KSVcIDFromGuid(codec));
    scheme.SetUncImageSize(0, 0);
    DF_ComponentType_t type = DF_ComponentType_Unknown;
    const bool read = SUCCEEDED(manager->FindCompressedDF(&scheme, FALSE, format)) &&
                      format->GetComponentType(DF_ATTR_COMPONENTTYPE, &type) == ZMB_OK;
    // The component type has already been copied into a local, so the format can be released on
    // success and on failure alike.
    format->Release();
    *p = static_cast<ULONG>(type);
    return read;
}

// Takes the answer from the storage format held by the manager, not from a buffer, so SupportCheck
// gets the same result for every candidate it tries while that format stays set.
bool Is709(UHALCodecManager* manager)
{
    return vemtIsFormat709(manager->StorageFormat().format.idImageFormat) != 0;
}

// Gathers what GetCodecChannel needs to open a channel. The decoder passes 1 for decoding and the
// encoder 0; format is the uncompressed side in both directions, never the compressed one.
CompressionScheme SchemeFor(LONG decoding, const GUID& codec, const GUID& format, ULONG width, ULONG height,
                            KQVideoFieldDominance dominance)
{
    CompressionScheme scheme(decoding);
    scheme.SetCompressionType(KSVcIDFromGuid(codec));
    scheme.SetUncImageFormat(format);
    scheme.SetUncImageSize(width, static_cast<LONG>(height));
    scheme.SetUncImageFieldDominance(dominance);
    scheme.SetFieldOrder(0);
    return scheme;
}

// Takes the pointer by reference so that it ends up null. That makes a second Drop harmless, and
// it is also the signal to the coding methods, which open a new channel whenever they find a null
// one.
void Drop(CodecChannel*& channel)
{
    if (channel) {
        channel->Release();
        channel = nullptr;
    }
}

// The HAL's rule for a coder's output: the downstream node's buffer, else one
// of the pools while at least two are free for the client.
HRESULT CoderOutputBuffer(ExecNode* next, ULONG client, IKQLHwBuffer** out)
{
    *out = nullptr;
    // A result of 1 means the downstream node lends no buffer of its own, as GetOutputBuffer of
    // both nodes here answers. A missing downstream node is treated the same way. Every other
    // result, success or failure, is final and goes straight to the caller.
    const HRESULT hr = next ? next->GetOutputBuffer(out) : 1;
    if (hr != 1)
        return hr;
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    auto& pools = CFENNIXBufferPools::Instance();
    // With one buffer free the request is refused; with two, one is handed out and one stays
    // behind. The refusal is the busy code that both GetBuffer methods trace.
    if (pools.NbrFreeBuffers(client, 0) < 2)
        return KQHW_E_NO_FREE_BUFFER;
    const HRESULT got = pools.GetHwBuffer(client, 0, out);
    // A success without a buffer is turned into the no-free-buffer error, so a pool's success
    // reaches the caller only with a buffer to use.
    if (SUCCEEDED(got) && !*out)
        return KQHW_E_NO_FREE_BUFFER;
    return got;
}

// The picture part of a format whose alpha is a plane of its own; any other format as it is.
GUID PictureFormat(const GUID& format)
{
    // A failed lookup and an empty answer both fall back to the format passed in, so a channel is
    // never asked for with an empty GUID because of this step.
    GUID picture{};
    if (vemtIsFormatWithSeparateAlpha(format) &&
        SUCCEEDED(KQHWFindAssociateImageFormatWithoutAlpha(format, &picture)) && picture != GUID{})
        return picture;
    return format;
}

// The alpha plane format of a separate-alpha format; all-zero for any other.
GUID AlphaPlaneFormat(const GUID& format)
{
    GUID alpha{};
    // A failure returns a fresh empty GUID rather than the local, which the lookup may have
    // touched. Callers compare with GUID{} to learn whether there is a separate plane.
    if (!vemtIsFormatWithSeparateAlpha(format) || FAILED(vemtFindAssociateSeparateAlphaFormat(format, &alpha)))
        return GUID{};
    return alpha;
}

// The bytes a plane of the format takes, or 0 when it cannot be computed.
ULONG PlaneBytes(const GUID& format, ULONG width, ULONG height)
{
    ULONG size = 0;
    // The 0 for failure is tested by DecodeAlpha before it compares sizes; otherwise a buffer of
    // any size would seem large enough.
    if (FAILED(KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), format, &size)))
        return 0;
    return size;
}

// A failed input frame: nothing to code, its failure goes on.
HRESULT StatusForOutput(HRESULT status)
{
    // KQHW_E_EMPTY is also what ExecuteAsync returns when no input is waiting. A damaged frame
    // that returned it would look like an idle node, so these two codes become E_UNEXPECTED and
    // others pass unchanged.
    return status == KQHW_E_EMPTY || status == KQHW_E_NOT_READY ? E_UNEXPECTED : status;
}

} // namespace

// ---------------------------------------------------------------------------

DecoderNode::DecoderNode(UHALCodecManager* manager)
    : ExecNode(1, static_cast<ULONG>(-1)), CAsyncNode(L"Decoder"), m_manager(manager)
{
    // Registers the pool client under which ReadyResources counts free buffers and GetBuffer draws
    // them. The destructor removes it again.
    CFENNIXBufferPools::Instance().AddClient(kPoolClientDecoder, 0);
}

DecoderNode::~DecoderNode()
{
    DoneWithAccumulator();
    {
        // m_prepared is shared between ReadyResources, which fills it, and the execute methods,
        // which take it, so each access is made under m_lock. A buffer still held here was never
        // handed to an execute call and this node owns its reference.
        std::lock_guard hold(m_lock);
        if (m_prepared)
            m_prepared->Release();
        m_prepared = nullptr;
    }
    Drop(m_colourChannel);
    Drop(m_alphaChannel);
    CFENNIXBufferPools::Instance().RemoveClient(kPoolClientDecoder, 0, 0);
}

STDMETHODIMP DecoderNode::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IKQHwAsynchronousExecution) {
        *out = static_cast<IKQHwAsynchronousExecution*>(this);
        // The caller receives a reference of its own, as COM requires, and must release it.
        AddRef();
        return S_OK;
    }
    return ExecNode::QueryInterface(iid, out);
}

STDMETHODIMP_(void*) DecoderNode::ClassCast(const GUID& classId)
{
    // The pointer travels as void*, so the receiver must cast it back to exactly DecoderNode, as
    // SameConversion does. No reference is added.
    if (classId == CLSID_DecoderNode)
        return this;
    return ExecNode::ClassCast(classId);
}

void DecoderNode::DumpDottyLabel(std::ostream& os)
{
    // The doubled backslash puts a literal \n into the label, which the dot language reads as a
    // line break. The passthrough state shown is that of the last buffer accepted.
    os << (m_synchronous ? "Synchronous Decoder Node" : "Asynchronous Decoder Node");
    if (m_passthrough)
        os << "\\n(Passthru mode)";
    else
        os << "\\nvcID : " << KSVcIDFromGuid(m_colourCodec) << " -> unc " << ComponentName(m_component);
}

HRESULT DecoderNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    // The result 1 tells an upstream coder to use its own pool. The decoder cannot lend a buffer
    // because its input is compressed data and its output buffer is a different one.
    if (out)
        *out = nullptr;
    return 1;
}

void DecoderNode::Setup(const tagKQHwVideoStorageFormat& format)
{
    // Only the stream's shape is taken here. The codecs, pixel format and component are settled
    // later by the Match and CanProduce calls, and m_outputFormat by SupportCheck.
    m_formatKind = format.format.videoConfig;
    m_streamFormat = format.format.idImageFormat;
    m_notSecondChoice = (format.format.dwAttributes & kStreamFlagSecondChoice) ? 0 : 1;
    m_separatePlanes = (format.format.dwAttributes & kStreamFlagSeparatePlanes) != 0;
    SetupAsyncMode(false, false);
}

HRESULT DecoderNode::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time)
{
    if (!buffer)
        return E_INVALIDARG;
    GUID codec{};
    // An empty codec marks an uncompressed buffer. With separate planes the buffer is not tested
    // this way and always goes on to be decoded.
    buffer->GetCodec(&codec);
    // The flag is decided anew for each buffer. Execute reads it afterwards and does nothing for a
    // buffer that was already handed on, since none was queued for it.
    m_passthrough = false;
    if (!m_separatePlanes && codec == GUID{}) {
        // Already uncompressed: handed on as it is.
        m_passthrough = true;
        ExecNode* next = OutputNode();
        return next ? next->AcceptBuffer(buffer, OutputNodePort(), time) : E_NOINTERFACE;
    }
    if (m_synchronous)
        return ExecNode::AcceptBuffer(buffer, input, time);
    // In asynchronous mode ReadyResources must have registered the accumulator before the first
    // buffer arrives; until then buffers are refused.
    if (!m_accumulator)
        return E_NOINTERFACE;
    return m_accumulator->AddBuffer(m_clientId, buffer, input, time);
}

HRESULT DecoderNode::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    // Returns 0 when the node can take a frame and the busy code when the caller should ask again.
    // A full queue stays busy in both modes. The asynchronous mode only needs its accumulator,
    // registered once; the synchronous mode also secures an output buffer ahead of Execute.
    HRESULT hr = KQHW_E_NODE_BUSY;
    if (!IsQueueFull()) {
        hr = 0;
        if (!m_synchronous && !m_accumulator) {
            const HRESULT registered = RegisterAccumulator(AccumulatorID_0, 1);
            if (FAILED(registered))
                return registered;
        }
    }
    if (!m_synchronous || hr != 0)
        return hr;
    std::lock_guard hold(m_lock);
    // A buffer secured by an earlier call is still waiting for Execute, and asking downstream
    // again would overwrite the pointer and lose its reference.
    if (m_prepared)
        return 0;
    ExecNode* next = OutputNode();
    const HRESULT lent = next ? next->GetOutputBuffer(&m_prepared) : 1;
    if (m_prepared && lent == S_OK)
        return 0;
    // Only a buffer that came with S_OK is kept. One delivered with another result is given back,
    // so m_prepared is either null or ready for use.
    if (m_prepared) {
        m_prepared->Release();
        m_prepared = nullptr;
    }
    // A shortage downstream is temporary, so it is reported as busy rather than as an error. When
    // downstream simply lends nothing, the decoder's own pool decides.
    if (lent == KQHW_E_NO_FREE_BUFFER)
        return KQHW_E_NODE_BUSY;
    if (FAILED(lent))
        return lent;
    return CFENNIXBufferPools::Instance().NbrFreeBuffers(kPoolClientDecoder, 0) > 0 ? 0 : KQHW_E_NODE_BUSY;
}

HRESULT DecoderNode::GetBuffer(IKQLHwBuffer** out)
{
    const HRESULT hr = CoderOutputBuffer(OutputNode(), kPoolClientDecoder, out);
    if (hr == KQHW_E_NO_FREE_BUFFER)
        TraceNoFreeBuffer();
    // CoderOutputBuffer clears the pointer before anything else, so it can be read here even after
    // a failure.
    TraceGetBuffer(hr, *out);
    return hr;
}

HRESULT DecoderNode::Decode(IKQLHwBuffer* input, IKQLHwBuffer* output)
{
    if (!input || !output)
        return E_POINTER;
    // Codes one input into one output; the caller keeps both references. The output's format and
    // attributes are set before the input's status is looked at, so a failed frame still leaves
    // with a valid picture description and its error as status.
    GUID inFormat{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0, height = 0;
    input->GetImageFormat(&inFormat, &content, &topness, &width, &height);
    KQVideoFieldDominance dominance{};
    HRESULT hr = KQHWGetDominanceFromTopness(topness, &dominance);
    if (SUCCEEDED(hr))
        hr = SetAlignedUncImageParameters(m_outputFormat, dominance, width, height, output);
    if (FAILED(hr)) {
        output->SetStatus(hr);
        return hr;
    }
    ULONG attributes = 0;
    if (SUCCEEDED(input->GetImageAttributes(&attributes)))
        output->SetImageAttributes(attributes);
    const HRESULT status = input->GetStatus();
    if (status != 0) {
        output->SetStatus(StatusForOutput(status));
        return StatusForOutput(status);
    }
    TraceStartExecute();
    GUID codec{};
    input->GetCodec(&codec);
    // The exchange takes and clears the request in one step, so a request that arrives during this
    // frame is kept for the next one.
    const bool reset = m_resetRequest.exchange(0) != 0;
    const bool codecChanged = codec != m_colourCodec;
    // The stream may change codec from one buffer to the next, and a channel is bound to the codec
    // it was opened with. The alpha channel is dropped here only on a reset; on a codec change
    // DecodeAlpha drops it, since it must also find the new alpha codec.
    if (reset || codecChanged) {
        m_colourCodec = codec;
        Drop(m_colourChannel);
        if (reset)
            Drop(m_alphaChannel);
    }
    DF_BufferFieldOrder_t fieldOrder = 0;
    if (!m_colourChannel) {
        // The colour codec codes the picture; a separate alpha plane has a channel of its own.
        CompressionScheme scheme = SchemeFor(1, codec, PictureFormat(m_outputFormat), width, height, dominance);
        hr = m_manager->GetCodecChannel(&scheme, &m_colourChannel);
    } else {
        // The field order is read from a channel kept from an earlier buffer. For a channel opened
        // just now it stays 0, and the output keeps its full height.
        fieldOrder = m_colourChannel->GetFieldOrder();
    }
    unsigned char* source = nullptr;
    unsigned char* target = nullptr;
    ULONG sourceSize = 0, targetSize = 0;
    if (SUCCEEDED(hr) && m_colourChannel)
        hr = input->GetCompositeData(&source, &sourceSize);
    else if (SUCCEEDED(hr))
        hr = E_FAIL;
    // With a field order set, the output is described as half the lines, so 1080 lines become 540.
    // This must come before GetImageData, so that the pointer and size are asked for under the new
    // format.
    if (SUCCEEDED(hr) && fieldOrder != 0)
        hr = output->SetImageFormat(m_outputFormat, static_cast<KQHwBufferContent>(1), static_cast<KQHwFieldTopness>(1),
                                    width, height / 2);
    if (SUCCEEDED(hr))
        hr = output->GetImageData(&target, &targetSize);
    if (SUCCEEDED(hr))
        hr = m_colourChannel->DecodeBuffer(source, sourceSize, target, targetSize,
                                           output->GetVEMTDomain() == KQHW_VEMT_DOMAIN_PBO);
    if (SUCCEEDED(hr))
        hr = DecodeAlpha(input, output, inFormat, codecChanged, dominance);
    TraceStopExecute();
    if (SUCCEEDED(hr))
        output->SetFull(0);
    else
        output->SetStatus(hr);
    return hr;
}

HRESULT DecoderNode::DecodeAlpha(IKQLHwBuffer* input, IKQLHwBuffer* output, const GUID& inFormat, bool codecChanged,
                                 KQVideoFieldDominance dominance)
{
    // Returns S_OK whenever there is no alpha to deal with, so a picture without alpha is not a
    // failed decode. The pixel format tested is the one chosen when the node was matched with its
    // upstream.
    if (m_inputPixelFormat != AttrPF_YCC422Alpha && m_inputPixelFormat != AttrPF_FourWithAlpha)
        return S_OK;
    unsigned char* alpha = nullptr;
    ULONG alphaSize = 0;
    if (FAILED(input->GetAlphaData(&alpha, &alphaSize)) || !alphaSize)
        return S_OK;
    GUID outFormat{};
    ULONG width = 0, height = 0;
    output->GetImageFormat(&outFormat, nullptr, nullptr, &width, &height);
    // An empty outPlane means the output keeps no alpha plane of its own; a compressed alpha is
    // then decoded into the image itself.
    const GUID outPlane = AlphaPlaneFormat(outFormat);
    if (m_alphaCodec != GUID{}) {
        // A compressed alpha is only decoded where the output has room for it.
        if (!vemtIsFormatWithAlpha(outFormat) && !vemtIsFormatMono(outFormat))
            return S_OK;
        // The alpha codec follows from the colour codec, so a new colour codec needs a new lookup.
        // This is reached only if the alpha was already compressed; an uncompressed alpha stays
        // uncompressed across a codec change.
        if (codecChanged) {
            m_alphaCodec = KSGuidFromVcID(KQHWFindAlphaVcID(KSVcIDFromGuid(m_colourCodec)));
            Drop(m_alphaChannel);
        }
        HRESULT hr = S_OK;
        if (!m_alphaChannel) {
            CompressionScheme scheme = SchemeFor(1, m_alphaCodec, outPlane != GUID{} ? outPlane : outFormat, width,
                                                 height, dominance);
            // A success without a channel is made a failure, because the pointer is used a few
            // lines further on.
            hr = m_manager->GetCodecChannel(&scheme, &m_alphaChannel);
            if (SUCCEEDED(hr) && !m_alphaChannel)
                hr = E_FAIL;
        }
        unsigned char* target = nullptr;
        ULONG targetSize = 0;
        if (SUCCEEDED(hr))
            hr = outPlane != GUID{} ? output->GetAlphaData(&target, &targetSize)
                                    : output->GetImageData(&target, &targetSize);
        if (SUCCEEDED(hr))
            hr = m_alphaChannel->DecodeBuffer(alpha, alphaSize, target, targetSize,
                                              output->GetVEMTDomain() == KQHW_VEMT_DOMAIN_PBO);
        return hr;
    }
    if (m_inputPixelFormat != AttrPF_YCC422Alpha)
        return S_OK;
    // An uncompressed alpha beside a compressed picture is carried over.
    unsigned char* outAlpha = nullptr;
    ULONG outAlphaSize = 0;
    if (FAILED(output->GetAlphaData(&outAlpha, &outAlphaSize)) || !outAlphaSize)
        return S_OK;
    const GUID inPlane = AlphaPlaneFormat(inFormat);
    // Conversion is needed only when both planes are known and differ. Equal or unknown plane
    // formats take the plain copy below.
    if (inPlane != GUID{} && outPlane != GUID{} && inPlane != outPlane) {
        // Both planes must hold a whole picture before one is converted into the other.
        const ULONG need = PlaneBytes(inPlane, width, height);
        const ULONG room = PlaneBytes(outPlane, width, height);
        if (!need || !room || alphaSize < need || outAlphaSize < room)
            return E_FAIL;
        return ConvertRawImage(inPlane, outPlane, static_cast<LONG>(width), static_cast<LONG>(height), alpha,
                               outAlpha);
    }
    // Source comes first here and target second, the reverse of memcpy. The smaller size bounds
    // the copy, so 1000 bytes of alpha into a plane of 800 copies 800.
    qbILMemCopy(alpha, outAlpha, std::min(alphaSize, outAlphaSize));
    return S_OK;
}

HRESULT DecoderNode::Execute(int64_t, int64_t time, tagKQHwVideoStorageFormat)
{
    // Asynchronous buffers are handled by ExecuteAsync, and passed-through ones have already gone
    // downstream.
    if (!m_synchronous || m_passthrough)
        return 0;
    IKQLHwBuffer* input = nullptr;
    ConsumeBuffer(0, time, &input);
    if (!input)
        return E_POINTER;
    IKQLHwBuffer* output = nullptr;
    HRESULT hr = S_OK;
    {
        std::lock_guard hold(m_lock);
        // Ownership of the prepared buffer moves to this call, which releases it at the end
        // whether or not decoding succeeds. Clearing the member lets ReadyResources secure the
        // next one.
        output = m_prepared;
        m_prepared = nullptr;
    }
    if (!output)
        hr = GetBuffer(&output);
    if (SUCCEEDED(hr) && output) {
        hr = Decode(input, output);
        // A frame that fails to decode is not sent downstream; the error is returned instead.
        if (SUCCEEDED(hr)) {
            TraceExecuteForTime(time);
            ExecNode* next = OutputNode();
            hr = next ? next->AcceptBuffer(output, OutputNodePort(), time) : E_UNEXPECTED;
        }
    }
    if (output)
        output->Release();
    input->Release();
    return hr;
}

HRESULT DecoderNode::ExecuteAsync()
{
    // The result 1 means there is nothing to do because no accumulator is registered, which is not
    // an error.
    if (!m_accumulator)
        return 1;
    if (!AllInputsFilled())
        return KQHW_E_EMPTY;
    ExecNode* next = OutputNode();
    if (!next)
        return KQHW_E_NO_OUTPUT_NODE;
    IKQLHwBuffer* output = nullptr;
    IKQLHwBuffer* input = nullptr;
    int64_t time = -1;
    HRESULT hr = S_OK;
    {
        // The output is secured before the input leaves the queue, so a buffer shortage returns
        // early with the frame still queued for another try. Holding the lock over both steps also
        // keeps two calls from taking the same prepared buffer.
        std::lock_guard hold(m_lock);
        output = m_prepared;
        m_prepared = nullptr;
        if (!output)
            hr = GetBuffer(&output);
        if (FAILED(hr) || !output) {
            if (output)
                output->Release();
            return FAILED(hr) ? hr : KQHW_E_NO_FREE_BUFFER;
        }
        GetBufferFromQueue(&input, &time);
    }
    if (!input) {
        output->Release();
        // Every GetBufferFromQueue is followed by a DoneWithQueuedBuffer, even when the queue gave
        // no buffer.
        DoneWithQueuedBuffer(nullptr);
        return S_OK;
    }
    // In capture the stamp carried by the frame replaces the queue's time. If it cannot be read,
    // the queue's time stands.
    if (m_manager->Mode() == kCodecModeCapture) {
        uint64_t stamp = 0;
        if (SUCCEEDED(input->GetTimeStamp(&stamp)))
            time = static_cast<int64_t>(stamp);
    }
    hr = Decode(input, output);
    if (SUCCEEDED(hr)) {
        TraceExecuteForTime(time);
        hr = next->AcceptBuffer(output, OutputNodePort(), time);
    }
    DoneWithQueuedBuffer(input);
    output->Release();
    return hr;
}

HRESULT DecoderNode::Cleanup()
{
    // Leaves the accumulator, so the node accepts asynchronous buffers again only after
    // ReadyResources has registered a new one. The codec channels are kept for later use.
    DoneWithAccumulator();
    {
        std::lock_guard hold(m_lock);
        if (m_prepared)
            m_prepared->Release();
        m_prepared = nullptr;
    }
    return ExecNode::Cleanup();
}

bool DecoderNode::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(static_cast<AttrDomain>(0));
}

bool DecoderNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    // With separate planes each plane travels as a mono picture, so no other pixel format will do.
    if (m_separatePlanes) {
        if (!upstream->CanProduce(AttrPF_Mono))
            return false;
        m_inputPixelFormat = AttrPF_Mono;
        return true;
    }
    // The order is a preference: alpha variants are asked before their plain counterparts, so an
    // upstream that offers both keeps its alpha. CanProduce may store the value it is asked about,
    // as it does in this class, so the search stops at the first yes.
    for (AttrPixelFormat candidate : {AttrPF_YCC422Alpha, AttrPF_YCC422, AttrPF_FourWithAlpha, AttrPF_RGB}) {
        if (upstream->CanProduce(candidate)) {
            m_inputPixelFormat = candidate;
            return true;
        }
    }
    return false;
}

bool DecoderNode::Match(AttrTypeAlphaCompression&, ExecNode* upstream, int)
{
    // With separate planes the alpha is coded like a picture, so it takes the codec held for
    // colour at this moment. Otherwise upstream names it, and an empty codec means an uncompressed
    // alpha.
    if (m_separatePlanes) {
        m_alphaCodec = m_colourCodec;
    } else if (upstream) {
        AttrAlphaCompression alpha{};
        upstream->GetOutput(&alpha);
        m_alphaCodec = alpha.value;
    }
    return true;
}

bool DecoderNode::Match(AttrTypeColorCompression&, ExecNode* upstream, int)
{
    if (!upstream)
        return false;
    AttrColorCompression colour{};
    upstream->GetOutput(&colour);
    // The decoding flag counts only in play mode. A codec the settings do not name has flags 0 and
    // is refused there. The test comes before the store, so a refusal leaves m_colourCodec as it
    // was.
    if (m_manager->Mode() == kCodecModePlay &&
        !(m_manager->CodecFlags(KSVcIDFromGuid(colour.value)) & kCodecDecodingAllowed))
        return false;
    m_colourCodec = colour.value;
    return true;
}

bool DecoderNode::SupportCheck()
{
    // Tests the combination now held in m_model, m_pixelFormat, m_component and the two codecs, so
    // these must be set before the call. Only a combination that passes is written to
    // m_outputFormat, which Decode later uses for its output.
    GUID format{};
    if (FAILED(FindImageGuidFromAttributes(m_model, m_pixelFormat, m_component, Is709(m_manager) ? 1 : 0, &format)) ||
        format == GUID{})
        return false;
    if (!m_manager->IsUncFormatSupported(KSVcIDFromGuid(m_colourCodec), format))
        return false;
    // A compressed alpha adds a second condition: the format must have an associated alpha plane
    // format, and the alpha codec must be able to deliver that too.
    if (!m_separatePlanes && m_alphaCodec != GUID{}) {
        GUID alphaFormat{};
        if (FAILED(vemtFindAssociateSeparateAlphaFormat(format, &alphaFormat)) ||
            !m_manager->IsUncFormatSupported(KSVcIDFromGuid(m_alphaCodec), alphaFormat))
            return false;
    }
    m_outputFormat = format;
    return true;
}

bool DecoderNode::CanProduce(AttrPixelFormat value)
{
    // Alpha cannot be made up from an input matched as plain 4:2:2.
    if ((value == AttrPF_FourWithAlpha || value == AttrPF_YCC422Alpha) && m_inputPixelFormat == AttrPF_YCC422)
        return false;
    m_pixelFormat = value;
    return SupportCheck();
}

bool DecoderNode::CanProduce(AttrComponentFormat value)
{
    if (value == VEMT_CT_FLOAT)
        return false;
    ExecNode* next = OutputNode();
    ULONG p = 0;
    // Only a format converter downstream narrows the choice by the codec's own component type; it
    // can do the remaining conversion. For other neighbours, or when the type cannot be read,
    // SupportCheck alone decides.
    if (next && next->ClassCast(CLSID_FormatConverter) && CodecComponentType(m_manager, m_colourCodec, &p)) {
        auto allowed = [&](std::initializer_list<int> values) {
            return std::find(values.begin(), values.end(), static_cast<int>(value)) != values.end();
        };
        bool ok = true;
        // With p at 2 and an RGB model, 2048, 1024 and 2 pass while 8 is refused; with another
        // model 8 passes and 2048 does not. A type not listed sets no limit. The colour model must
        // therefore be settled before the component is asked about.
        switch (p) {
        case 1: ok = allowed({2}); break;
        case 2: ok = m_model == AttrCM_RGB ? allowed({2048, 1024, 2}) : allowed({8, 512, 2}); break;
        case 8: ok = allowed({4, 8, 512, 2}); break;
        case 32: ok = allowed({64, 4, 8, 512, 2}); break;
        case 1024: ok = allowed({512, 2}); break;
        default: break;
        }
        if (!ok)
            return false;
    }
    m_component = value;
    bool passed = false;
    if (m_separatePlanes) {
        m_pixelFormat = AttrPF_Mono;
        passed = SupportCheck();
    } else {
        // The pixel format is not chosen yet, so a component is accepted as soon as one pixel
        // format works with it.
        for (AttrPixelFormat candidate : {AttrPF_YCC422, AttrPF_YCC422Alpha, AttrPF_FourWithAlpha, AttrPF_RGB}) {
            m_pixelFormat = candidate;
            if ((passed = SupportCheck()))
                break;
        }
    }
    // The trial value is cleared, so GetOutput reports no pixel format until the question about
    // pixel formats has been answered.
    m_pixelFormat = AttrPF_Unknown;
    return passed;
}

bool DecoderNode::CanProduce(AttrColorModel value)
{
    ExecNode* input = InputNode(0);
    AttrColorModel theirs = AttrCM_Unknown;
    if (input)
        input->GetOutput(&theirs);
    // Decoding does not change the colour model, so only the upstream model is accepted. Without
    // an input node the comparison is against AttrCM_Unknown.
    if (value != theirs)
        return false;
    m_model = value;
    return true;
}

void DecoderNode::GetOutput(AttrDomain* out)
{
    if (out)
        *out = static_cast<AttrDomain>(0);
}

void DecoderNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = m_pixelFormat;
}

void DecoderNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = m_component;
}

void DecoderNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = m_model;
}

void DecoderNode::GetOutput(AttrAlphaCompression* out)
{
    // An empty codec stands for uncompressed, the same reading AcceptBuffer gives to a buffer's
    // codec.
    if (out)
        *out = {};
}

void DecoderNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        *out = {};
}

bool DecoderNode::SameConversion(ExecNode* other)
{
    // A node of another kind yields null from the cast and never matches. Two decoders are equal
    // when both codecs and all three parts of the uncompressed format agree.
    auto* decoder = other ? static_cast<DecoderNode*>(other->ClassCast(CLSID_DecoderNode)) : nullptr;
    return decoder && decoder->m_colourCodec == m_colourCodec && decoder->m_alphaCodec == m_alphaCodec &&
           decoder->m_pixelFormat == m_pixelFormat && decoder->m_model == m_model &&
           decoder->m_component == m_component;
}

// ---------------------------------------------------------------------------

EncoderNode::EncoderNode(UHALCodecManager* manager)
    : ExecNode(1, static_cast<ULONG>(-1)), CAsyncNode(L"Encoder"), m_manager(manager)
{
}

EncoderNode::~EncoderNode()
{
    DoneWithAccumulator();
    ReleaseChannels();
    CFENNIXBufferPools::Instance().RemoveClient(kPoolClientEncoder, 0, 0);
}

void EncoderNode::ReleaseChannels()
{
    // Called by Setup and by the destructor. Between those the encoder keeps its channels for
    // every frame, unlike the decoder, which follows codec changes in the stream.
    Drop(m_colourChannel);
    Drop(m_alphaChannel);
}

STDMETHODIMP EncoderNode::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IKQHwAsynchronousExecution) {
        *out = static_cast<IKQHwAsynchronousExecution*>(this);
        AddRef();
        return S_OK;
    }
    return ExecNode::QueryInterface(iid, out);
}

STDMETHODIMP_(void*) EncoderNode::ClassCast(const GUID& classId)
{
    if (classId == CLSID_EncoderNode)
        return this;
    return ExecNode::ClassCast(classId);
}

HRESULT EncoderNode::GetOutputBuffer(IKQLHwBuffer** out)
{
    if (out)
        *out = nullptr;
    return 1;
}

HRESULT EncoderNode::AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time)
{
    // The encoder has a single input, so only port 0 is valid. As in the decoder, the accumulator
    // must exist first, which ReadyResources sees to.
    if (!buffer || input != 0)
        return E_INVALIDARG;
    if (!m_accumulator)
        return E_NOINTERFACE;
    return m_accumulator->AddBuffer(m_clientId, buffer, input, time);
}

HRESULT EncoderNode::ReadyResources(int64_t, BandwidthControl*, CFENNIXNode*)
{
    // Registers once; later calls find the accumulator and report ready without looking at the
    // pools. A lack of buffers shows up only in ExecuteAsync.
    if (m_accumulator)
        return S_OK;
    const HRESULT hr = RegisterAccumulator(AccumulatorID_0, 1);
    if (SUCCEEDED(hr))
        TraceClientRegistered();
    return hr;
}

HRESULT EncoderNode::Cleanup()
{
    DoneWithAccumulator();
    return ExecNode::Cleanup();
}

bool EncoderNode::Allowed(const GUID& codec)
{
    // Outside capture every codec is allowed. In capture a codec the settings do not name has
    // flags 0 and is refused.
    return m_manager->Mode() != kCodecModeCapture ||
           (m_manager->CodecFlags(KSVcIDFromGuid(codec)) & kCodecEncodingAllowed) != 0;
}

HRESULT EncoderNode::Setup(const tagKQHwVideoStorageFormat& format, bool capture, bool v210Source)
{
    SetupAsyncMode(true, false);
    // A second Setup opens a channel into the same member, so the old ones are released first;
    // their references would otherwise be lost.
    ReleaseChannels();
    const DWORD flags = format.format.dwAttributes;
    m_notSecondChoice = (flags & kStreamFlagSecondChoice) ? 0 : 1;
    m_separatePlanes = (flags & kStreamFlagSeparatePlanes) != 0;
    m_formatKind = format.format.videoConfig;
    m_component = VEMT_CT_NONE;
    // With separate planes the alpha format determines the component type asked of upstream, while
    // pixel format and colour model still come from the picture format.
    m_sourceFormat = m_separatePlanes ? format.format.idImageFormatAlpha : format.format.idImageFormat;
    m_sourceChannelType =
        v210Source ? VEMT_CT_V210 : static_cast<AttrComponentFormat>(vemtGetChannelTypeFromFormat(m_sourceFormat));
    m_pixelFormat = GetAttrPixelFormat(format.format.idImageFormat);
    m_model = GetAttrColorModel(format.format.idImageFormat);

    // The channel is opened for the picture alone, so a separate alpha plane is stripped from the
    // format. For a V210 source the format is looked up again with that component, keeping the 709
    // or non-709 variant.
    GUID uncompressed = PictureFormat(format.format.idImageFormat);
    if (v210Source)
        FindImageGuidFromAttributes(m_model, m_separatePlanes ? AttrPF_Mono : m_pixelFormat, VEMT_CT_V210,
                                    vemtIsFormat709(uncompressed) ? 1 : 0, &uncompressed);
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    KQHWGetContentAndTopnessFromDominance(static_cast<KQVideoFieldDominance>(format.format.fieldDominance), &content,
                                          &topness);
    CompressionScheme scheme =
        SchemeFor(0, KSGuidFromVcID(format.vcid), uncompressed, format.format.dwWidth, format.format.dwHeight,
                  static_cast<KQVideoFieldDominance>(format.format.fieldDominance));
    const HRESULT hr = m_manager->GetCodecChannel(&scheme, &m_colourChannel);
    auto& pools = CFENNIXBufferPools::Instance();
    if (capture) {
        pools.RemoveClient(kPoolClientEncoder, 0, 1);
        pools.RequireClient(kPoolClientEncoder, 0, 0, 0);
    } else {
        pools.AddClient(kPoolClientEncoder, 0);
    }
    return hr;
}

HRESULT EncoderNode::GetBuffer(IKQLHwBuffer** out)
{
    const HRESULT hr = CoderOutputBuffer(OutputNode(), kPoolClientEncoder, out);
    if (hr == KQHW_E_NO_FREE_BUFFER)
        TraceNoFreeBuffer();
    TraceGetBuffer(hr, *out);
    return hr;
}

HRESULT EncoderNode::Encode(IKQLHwBuffer* input, IKQLHwBuffer* output)
{
    GUID format{};
    KQHwFieldTopness topness{};
    ULONG width = 0, height = 0;
    input->GetImageFormat(&format, nullptr, &topness, &width, &height);
    // A separate alpha plane is coded apart from the picture; a codec that
    // pairs the format with a separate alpha codes the whole input as alpha.
    const bool inputSeparate = vemtIsFormatWithSeparateAlpha(format) != 0;
    const bool paired = KQHWIsFormatWithSeparateAlpha(format, m_colourCodec) != 0;
    const GUID picture = PictureFormat(format);
    GUID alphaFormat{};
    if (inputSeparate)
        alphaFormat = AlphaPlaneFormat(format);
    else if (paired)
        alphaFormat = format;
    KQVideoFieldDominance dominance{};
    HRESULT hr = KQHWGetDominanceFromTopness(topness, &dominance);
    // Setup normally leaves a channel open. When it did not, one is opened here from the first
    // frame's own format and size, and then kept.
    if (SUCCEEDED(hr) && !m_colourChannel) {
        CompressionScheme scheme = SchemeFor(0, m_colourCodec, picture, width, height, dominance);
        hr = m_manager->GetCodecChannel(&scheme, &m_colourChannel);
    }
    if (SUCCEEDED(hr) && !m_colourChannel)
        hr = E_FAIL;
    unsigned char* source = nullptr;
    unsigned char* target = nullptr;
    ULONG sourceSize = 0, targetSize = 0;
    // Input and output are viewed the same way: as image data alone with separate planes, and as
    // composite data otherwise.
    if (SUCCEEDED(hr))
        hr = m_separatePlanes ? input->GetImageData(&source, &sourceSize)
                              : input->GetCompositeData(&source, &sourceSize);
    if (SUCCEEDED(hr))
        hr = m_separatePlanes ? output->GetImageData(&target, &targetSize)
                              : output->GetCompositeData(&target, &targetSize);
    ULONG offset = 0, size = 0, extra = 0;
    if (SUCCEEDED(hr))
        hr = m_colourChannel->EncodeBuffer(source, sourceSize, target, targetSize, &offset, &size, &extra);
    if (FAILED(hr))
        return hr;
    // The codec may place its data some bytes into the target, but the buffer must start with it.
    // With an offset of 512 and a size of 1000, bytes 512 to 1511 move to 0 to 999. The ranges can
    // overlap, so memmove is needed rather than memcpy.
    if (offset)
        std::memmove(target, target + offset, size);
    // Marks the buffer as compressed and records the real coded size. With separate planes the
    // work ends here, as this buffer holds one plane only.
    hr = output->SetCodec(m_colourCodec, size);
    if (FAILED(hr) || m_separatePlanes)
        return hr;
    unsigned char* alpha = nullptr;
    ULONG alphaSize = 0;
    if (!paired || inputSeparate) {
        // An input whose alpha cannot be read counts as having none, and the encoded picture is
        // still good without it.
        if (FAILED(input->GetAlphaData(&alpha, &alphaSize)))
            alphaSize = 0;
    } else {
        ULONG footroom = 0;
        output->GetFootroomSize(&footroom);
        output->SetAlphaCodec(m_alphaCodec, footroom);
    }
    if (m_separatePlanes || !alphaSize)
        return S_OK;
    unsigned char* outAlpha = nullptr;
    ULONG outAlphaSize = 0;
    if (FAILED(output->GetAlphaData(&outAlpha, &outAlphaSize)) || !outAlphaSize)
        return S_OK;
    if (m_alphaCodec == GUID{}) {
        // An uncompressed alpha plane is carried over as it is.
        qbILMemCopy(alpha, outAlpha, std::min(alphaSize, outAlphaSize));
        return S_OK;
    }
    if (!m_alphaChannel) {
        // The alpha channel is opened on the first frame that has alpha to code, for the alpha
        // plane format if there is one and for the picture format otherwise.
        CompressionScheme scheme =
            SchemeFor(0, m_alphaCodec, alphaFormat != GUID{} ? alphaFormat : picture, width, height, dominance);
        hr = m_manager->GetCodecChannel(&scheme, &m_alphaChannel);
        if (SUCCEEDED(hr) && !m_alphaChannel)
            hr = E_FAIL;
        if (FAILED(hr))
            return hr;
    }
    // The coded alpha may take the buffer's free room beyond the plane.
    ULONG footroom = 0;
    output->GetFootroomSize(&footroom);
    offset = size = extra = 0;
    // A plane of 1000 bytes with 200 bytes of footroom gives the codec a limit of 1200. The size
    // it returns is recorded with the alpha codec, after the data is moved to the start of the
    // plane as for the picture.
    hr = m_alphaChannel->EncodeBuffer(alpha, alphaSize, outAlpha, outAlphaSize + footroom, &offset, &size, &extra);
    if (FAILED(hr))
        return hr;
    if (offset)
        std::memmove(outAlpha, outAlpha + offset, size);
    return output->SetAlphaCodec(m_alphaCodec, size);
}

HRESULT EncoderNode::ExecuteAsync()
{
    if (!m_accumulator)
        return 1;
    ExecNode* next = OutputNode();
    if (!next)
        return KQHW_E_NO_OUTPUT_NODE;
    if (!AllInputsFilled())
        return KQHW_E_EMPTY;
    IKQLHwBuffer* output = nullptr;
    // The output comes before the input here too, so a shortage leaves the frame in the queue.
    HRESULT hr = GetBuffer(&output);
    if (FAILED(hr) || !output) {
        if (output)
            output->Release();
        return FAILED(hr) ? hr : KQHW_E_NO_FREE_BUFFER;
    }
    IKQLHwBuffer* input = nullptr;
    int64_t time = -1;
    GetBufferFromQueue(&input, &time);
    if (!input) {
        output->Release();
        DoneWithQueuedBuffer(nullptr);
        return S_OK;
    }
    if (m_manager->Mode() == kCodecModeCapture) {
        uint64_t stamp = 0;
        if (SUCCEEDED(input->GetTimeStamp(&stamp)))
            time = static_cast<int64_t>(stamp);
    }
    GUID format{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0, height = 0;
    input->GetImageFormat(&format, &content, &topness, &width, &height);
    GUID outFormat = format;
    // For a codec with packed YUV data the output is described with 16-bit components; if the
    // codec is of another kind, the input's format is used unchanged.
    if (KSIsVcIDYUVPacked(KSVcIDFromGuid(m_colourCodec)))
        vemtConvertFormatBasedOnChannelType(format, VEMT_CT_U16, &outFormat);
    output->SetImageFormat(outFormat, content, topness, width, height);
    const HRESULT status = input->GetStatus();
    // A failed input is not encoded; its error is copied to the output as status. A failed encode
    // is recorded in the same way.
    if (status == 0) {
        TraceStartExecute();
        hr = Encode(input, output);
        TraceStopExecute();
        if (SUCCEEDED(hr))
            output->SetFull(0);
        else
            output->SetStatus(hr);
    } else {
        output->SetStatus(StatusForOutput(status));
    }
    // The encoder passes every frame on, failed or not.
    output->SetTimeStamp(static_cast<uint64_t>(time));
    // The result returned is that of the downstream node. An encoding error is not returned here
    // and travels only as the status of the output buffer.
    hr = next->AcceptBuffer(output, OutputNodePort(), time);
    DoneWithQueuedBuffer(input);
    output->Release();
    return hr;
}

bool EncoderNode::Match(AttrTypeDomain&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(static_cast<AttrDomain>(0));
}

bool EncoderNode::Match(AttrTypePixelFormat&, ExecNode* upstream, int)
{
    // Upstream must deliver exactly the format Setup took from the storage format. The encoder
    // converts neither pixel format, component nor colour model, and its input must be
    // uncompressed in both colour and alpha.
    return upstream && upstream->CanProduce(m_pixelFormat);
}

bool EncoderNode::Match(AttrTypeComponentFormat&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(m_sourceChannelType);
}

bool EncoderNode::Match(AttrTypeColorModel&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(m_model);
}

bool EncoderNode::Match(AttrTypeAlphaCompression&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(AttrAlphaCompression{});
}

bool EncoderNode::Match(AttrTypeColorCompression&, ExecNode* upstream, int)
{
    return upstream && upstream->CanProduce(AttrColorCompression{});
}

bool EncoderNode::CanProduce(AttrComponentFormat value)
{
    // When the codec's type cannot be read, any component is accepted as asked. Otherwise the
    // codec decides: with p at 8 the component becomes VEMT_CT_S16, and only that value gets a
    // yes. The codec's choice stays in m_component after a no as well.
    m_component = value;
    ULONG p = 0;
    if (!CodecComponentType(m_manager, m_colourCodec, &p))
        return true;
    switch (p) {
    case 1: m_component = VEMT_CT_U8; break;
    case 2: m_component = m_model == AttrCM_RGB ? VEMT_CT_10LE : VEMT_CT_U16; break;
    case 1024: m_component = VEMT_CT_V210; break;
    case 8: m_component = VEMT_CT_S16; break;
    case 32: m_component = VEMT_CT_FLOAT; break;
    default: break;
    }
    return m_component == value;
}

bool EncoderNode::CanProduce(AttrAlphaCompression value)
{
    // Alpha never rules out a connection, so the answer is yes for any value. An empty or
    // disallowed codec just leaves the stored one in place.
    if (value.value != GUID{} && Allowed(value.value))
        m_alphaCodec = value.value;
    return true;
}

bool EncoderNode::CanProduce(AttrColorCompression value)
{
    if (value.value != GUID{} && Allowed(value.value))
        m_colourCodec = value.value;
    // The answer tells whether a colour codec is held, not whether this value was taken; an
    // encoder without one has nothing to produce.
    return m_colourCodec != GUID{};
}

void EncoderNode::GetOutput(AttrDomain* out)
{
    if (out)
        *out = static_cast<AttrDomain>(0);
}

void EncoderNode::GetOutput(AttrPixelFormat* out)
{
    if (out)
        *out = m_pixelFormat;
}

void EncoderNode::GetOutput(AttrComponentFormat* out)
{
    if (out)
        *out = m_component;
}

void EncoderNode::GetOutput(AttrColorModel* out)
{
    if (out)
        *out = m_model;
}

void EncoderNode::GetOutput(AttrAlphaCompression* out)
{
    if (out)
        out->value = m_alphaCodec;
}

void EncoderNode::GetOutput(AttrColorCompression* out)
{
    if (out)
        out->value = m_colourCodec;
}

bool EncoderNode::SameConversion(ExecNode* other)
{
    // Compares the codecs and the component only; pixel format and colour model are not part of
    // the test, unlike in the decoder.
    auto* encoder = other ? static_cast<EncoderNode*>(other->ClassCast(CLSID_EncoderNode)) : nullptr;
    return encoder && encoder->m_colourCodec == m_colourCodec && encoder->m_alphaCodec == m_alphaCodec &&
           encoder->m_component == m_component;
}

} // namespace fennix
