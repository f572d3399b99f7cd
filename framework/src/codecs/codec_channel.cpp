/*
 * Runs frames through one codec framework channel, compressing or decompressing them as a copied
 * scheme says. Init must succeed first: it has SetInOutFormats fetch the framework's objects and
 * describe both sides of the conversion, then settles the number of threads. EncodeBuffer and
 * DecodeBuffer point the same two buffer descriptors at the caller's memory and call Process, so a
 * channel handles one frame at a time. An alpha-only run-length frame that does not shrink is
 * stored as it is, and decoding recognises it by its rounded size. The later functions translate
 * the scheme's format, size and field settings into the framework's attribute values.
 */
#include <pendra/codec_manager.h>

#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/line_planar_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/threads.h>
#include <kestral/video_compression_id.h>

#include <algorithm>
#include <cstring>

namespace {

// Encoding and decoding must round stored frames by the same step, or DecodeBuffer would no longer
// recognise what EncodeBuffer stored.
constexpr ULONG kStoreAlignment = 8192;
// The framework's answer when an alpha-only run-length frame did not fit, and its error code.
constexpr zmbResult kCodecOutputFull = 38;
constexpr std::uint32_t kErrorDoesNotShrink = 13;

// A codec out of memory is named so to the run; any other failure is the codec's.
HRESULT FailureOf(zmbResult result)
{
    return result == ZMB_E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
}

// Leaves null behind, so the pointer can be handed out again as an output argument and a second
// call does nothing.
template <typename T> void releaseAndClear(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Rounds up to a whole multiple of 8192: 10000 gives 16384, while 8192 and 0 stay as they are.
ULONG roundUpToStore(ULONG size)
{
    return (size + kStoreAlignment - 1) / kStoreAlignment * kStoreAlignment;
}

// Dominance 2 means whole frames, the same value for which GetBufferFieldOrder returns 64 on a
// format without split fields.
bool isProgressive(const CompressionScheme* scheme)
{
    return scheme->GetUncImageFieldDominance() == 2;
}

} // namespace

// The manager may be null: Release and SetInOutFormats test for it before they use it.
CodecChannel::CodecChannel(SWCodecManager* manager) : m_manager(manager)
{
}

CodecChannel::~CodecChannel()
{
    releaseAndClear(m_channel);
    releaseAndClear(m_compressed);
    releaseAndClear(m_uncompressed);
    releaseAndClear(m_errorInfo);
}

// Answers to IID_IUnknown alone. Any other request sets *out to null, as COM expects of a refusal.
HRESULT CodecChannel::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown) {
        AddRef();
        *out = this;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CodecChannel::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

// The last release deletes the channel without a word to the manager; one that leaves references
// hands the manager the key and the channel. The returned count is held in a local, so no member
// is read after that call.
ULONG CodecChannel::Release()
{
    LONG left = InterlockedDecrement(&m_refs);
    if (left == 0) {
        delete this;
        return 0;
    }
    if (m_manager)
        m_manager->FreeCodecChannel(m_key, this);
    return static_cast<ULONG>(left);
}

// Works on its own copy of the scheme, from which the key for the manager is made, so both stay
// fixed whatever the caller does with the original afterwards.
HRESULT CodecChannel::Init(CompressionScheme* scheme)
{
    if (!scheme)
        return E_INVALIDARG;
    m_scheme = *scheme;
    m_key = m_scheme.CreateKey();
    HRESULT hr = SetInOutFormats();
    // Packed RGB goes without thread settings: it returns here with the formats set and m_threads
    // as it was.
    if (FAILED(hr) || KSIsVcIDRGBPacked(m_scheme.GetCompressionType()))
        return hr;
    // The limit that applies if the codec leaves the value unwritten.
    std::uint32_t most = 2;
    m_channel->GetUInt32(DF_ATTR_MAXTHREADS, &most);
    if (most == 0)
        return E_FAIL;
    // Neither the codec's limit nor the processor count is exceeded: a limit of 4 on 8 processors
    // gives 4 threads.
    std::uint32_t threads = std::min<std::uint32_t>(most, KQGetNumProcessors());
    if (m_channel->SetUInt32(DF_ATTR_THREADS, threads) != 0)
        return E_FAIL;
    // Read back because the codec may have settled on another number; what is kept is at least 1.
    m_channel->GetUInt32(DF_ATTR_THREADS, &threads);
    m_threads = std::max<std::uint32_t>(threads, 1);
    return hr;
}

// May run more than once: each object held is released before its pointer is overwritten, which
// would otherwise leak a reference. The error interface belongs to the channel and is fetched
// again along with it.
HRESULT CodecChannel::SetInOutFormats()
{
    releaseAndClear(m_channel);
    m_wrapper.GetChannel(reinterpret_cast<void**>(&m_channel));
    releaseAndClear(m_errorInfo);
    if (m_channel)
        m_channel->QueryInterface(IID_ICodecErrorInfo, reinterpret_cast<void**>(&m_errorInfo));
    releaseAndClear(m_compressed);
    m_wrapper.GetBufferDescriptor(reinterpret_cast<void**>(&m_compressed));
    releaseAndClear(m_uncompressed);
    m_wrapper.GetBufferDescriptor(reinterpret_cast<void**>(&m_uncompressed));
    // Without the framework's objects the channel cannot work; fail now rather than at the first frame.
    if (!m_channel || !m_errorInfo || !m_compressed || !m_uncompressed)
        return E_UNEXPECTED;

    // Both formats are needed only until SetFormats has been called, and this function gives up
    // its references to them on every way out.
    IDataFormat* compressed = nullptr;
    IDataFormat* uncompressed = nullptr;
    m_wrapper.GetCompressedDataFormat(reinterpret_cast<void**>(&compressed));
    m_wrapper.GetUncompressedDataFormat(reinterpret_cast<void**>(&uncompressed));
    if (!compressed || !uncompressed) {
        // One of the two may have been made although the other was not, so both are passed to the
        // helper, which skips a null.
        releaseAndClear(compressed);
        releaseAndClear(uncompressed);
        return E_UNEXPECTED;
    }
    if (m_manager)
        m_manager->FindCompressedDF(&m_scheme, TRUE, compressed);
    HRESULT hr = GetUncDataFormat(&m_scheme, uncompressed);
    // The input format goes first: the compressed one when decoding, the uncompressed one when
    // encoding. A refusal here replaces whatever GetUncDataFormat returned.
    zmbResult set = m_scheme.IsDecoding() ? m_channel->SetFormats(compressed, uncompressed)
                                          : m_channel->SetFormats(uncompressed, compressed);
    if (set != 0)
        hr = E_FAIL;
    compressed->Release();
    uncompressed->Release();
    return hr;
}

// The three results are written on success alone; after a failure they hold what the caller had in
// them. Both buffers stay the caller's.
HRESULT CodecChannel::EncodeBuffer(void* source, ULONG sourceSize, void* destination, ULONG destinationSize,
                                   ULONG* dataOffset, ULONG* dataSize, ULONG* extra)
{
    if (!m_channel || !m_compressed || !m_uncompressed)
        return E_UNEXPECTED;
    if (!source || !destination || !dataOffset || !dataSize || !extra)
        return E_POINTER;
    ULONG type = m_scheme.GetCompressionType();
    bool alphaOnly = KSIsVcIDAlphaOnlyRLE(type) != 0;
    m_uncompressed->SetBuffer(source, sourceSize, 0);
    // The run-length codec is told a buffer one byte short of the frame, so
    // that a frame that does not shrink is stored as it is; never more than
    // the destination holds.
    ULONG room = alphaOnly && sourceSize > 0 ? std::min(sourceSize - 1, destinationSize) : destinationSize;
    // For a frame of 10000 bytes and a destination of 20000, the alpha-only codec is told 9999
    // bytes and any other codec 20000.
    m_compressed->SetBuffer(destination, room, 0);
    if (KSIsVcIDRLE(type)) {
        m_uncompressed->SetBool(DF_ATTR_RLEBUFFER, 1);
        m_compressed->SetBool(DF_ATTR_RLEBUFFER, 1);
    }
    zmbResult r = m_channel->Process(m_uncompressed, m_compressed);
    if (r == 0) {
        // Starting from zero gives a defined result for an attribute that the codec leaves unset.
        std::uint32_t offset = 0, size = 0, more = 0;
        m_compressed->GetUInt32(DF_ATTR_DATAOFFSET, &offset);
        m_compressed->GetUInt32(DF_ATTR_DATALENGTH, &size);
        m_compressed->GetUInt32(DF_ATTR_DATAEXTRA, &more);
        *dataOffset = offset;
        *dataSize = size;
        *extra = more;
        return S_OK;
    }
    std::uint32_t code = 0;
    m_errorInfo->GetLastErrorCode(&code);
    // All three conditions are needed: the result says that the output was full, and the error
    // code narrows this to a frame that did not shrink. Any other failure is passed on through
    // FailureOf.
    if (alphaOnly && r == kCodecOutputFull && code == kErrorDoesNotShrink) {
        // Stored uncompressed; the frame itself must fit the destination.
        if (destinationSize < sourceSize)
            return E_FAIL;
        // A frame of 10000 bytes is copied unchanged and reported as 16384 bytes at offset 0. The
        // rounded size is what marks it as stored when DecodeBuffer meets it.
        std::memcpy(destination, source, sourceSize);
        *dataSize = roundUpToStore(sourceSize);
        *dataOffset = 0;
        *extra = 0;
        return S_OK;
    }
    return FailureOf(r);
}

HRESULT CodecChannel::DecodeBuffer(void* source, ULONG sourceSize, void* destination, ULONG destinationSize, BOOL flag)
{
    if (!m_channel || !m_compressed || !m_uncompressed)
        return E_UNEXPECTED;
    if (!source || !destination)
        return E_POINTER;
    m_compressed->SetBuffer(source, sourceSize, 0);
    m_uncompressed->SetBool(DF_ATTR_DECODEFLAG, flag ? 1 : 0);
    m_uncompressed->SetBuffer(destination, destinationSize, 0);
    const zmbResult r = m_channel->Process(m_compressed, m_uncompressed);
    if (r == 0)
        return S_OK;
    // The codec is always tried first. Its failure may just mean that the frame was stored
    // uncompressed, so this is looked into before the failure is reported.
    const LONG width = static_cast<LONG>(m_scheme.GetUncImageWidth());
    const LONG height = m_scheme.GetUncImageHeight();
    const GUID& format = m_scheme.GetUncImageFormat();
    // Rounding again does no harm to a size that was rounded when stored: 16384 stays 16384, and a
    // bare 10000 becomes 16384 too.
    if (KQHWIsAlphaRLEBufferStoredUncompressed(roundUpToStore(sourceSize), m_scheme.GetCompressionType(), width, height,
                                               format)) {
        // A stored plane's size was rounded up to the store's alignment: the
        // destination needs room for the plane only, not for the padding.
        ULONG plane = 0;
        if (SUCCEEDED(KQHWComputeBufferSize(width, height, format, &plane)) && plane <= destinationSize) {
            // Bounded by both buffers: with a source of 16384 bytes and a destination of 10000,
            // the plane's 10000 bytes are copied and the padding is left behind.
            std::memcpy(destination, source, std::min(sourceSize, destinationSize));
            return S_OK;
        }
    }
    std::uint32_t code = 0;
    m_errorInfo->GetLastErrorCode(&code);
    return FailureOf(r);
}

// Describes the scheme's uncompressed image to the framework, on whichever side of the conversion
// it stands. The format is changed in place and its reference stays with the caller.
HRESULT CodecChannel::GetUncDataFormat(CompressionScheme* scheme, IDataFormat* format)
{
    if (!scheme || !format)
        return E_POINTER;
    const GUID& image = scheme->GetUncImageFormat();
    format->SetSignalStandard(DF_ATTR_SIGNALSTANDARD, GetSignalStandard(scheme));
    format->SetColorSpace(DF_ATTR_COLORSPACE, GetColorSpace(image));
    format->SetUInt32(DF_ATTR_COMPONENTORDER, GetColorComponentOrder(image));
    format->SetChromaSubSampling(DF_ATTR_CHROMASUBSAMPLING, GetChromaSubSampling(image));
    format->SetComponentType(DF_ATTR_COMPONENTTYPE, GetComponentType(image));
    format->SetUInt32(DF_ATTR_RESOLUTION, GetResolution(scheme->GetVideoConfig(), scheme->GetUncImageWidth()));
    format->SetUInt32(DF_ATTR_FIELDORDER, static_cast<std::uint32_t>(GetBufferFieldOrder(
                                              scheme->GetUncImageFieldDominance(), image, scheme->GetFieldOrder())));
    format->SetUInt32(DF_ATTR_HEIGHT, static_cast<std::uint32_t>(scheme->GetUncImageHeight()));
    format->SetUInt32(DF_ATTR_WIDTH, scheme->GetUncImageWidth());
    format->SetUInt32(DF_ATTR_LAYOUTKIND, 1);
    BOOL alpha = GetAlphaPresent(image);
    format->SetBool(DF_ATTR_ALPHAPRESENT, alpha);
    format->SetUInt32(DF_ATTR_PACKING, vemtIsFormatMono(image) || vemtIsFormatRGB(image) ? 2 : 1);
    format->SetUInt32(DF_ATTR_LINEORIENTATION, GetBufferLineOrientation(image));
    format->SetUInt32(DF_ATTR_ALIGNMENT, 8192);
    return format->SetBool(DF_ATTR_ALPHAKEPT, alpha ? 1 : 0x7FFFFFFF) != 0 ? E_FAIL : S_OK;
}

// The configuration selects the rule, then size and scan decide within it. Full, half and quarter
// sizes share one standard: 720 by 486, 360 by 243 and 180 by 121 all give 525, or 525p when
// progressive; 121 is half of 243 rounded down.
DF_SignalStandard_t CodecChannel::GetSignalStandard(const CompressionScheme* scheme)
{
    bool progressive = isProgressive(scheme);
    ULONG w = scheme->GetUncImageWidth();
    LONG h = scheme->GetUncImageHeight();
    auto pick = [progressive](DF_SignalStandard_t interlaced, DF_SignalStandard_t whole) {
        return progressive ? whole : interlaced;
    };
    switch (static_cast<int>(scheme->GetVideoConfig())) {
    case 1:
    case 8:
        if ((w == 720 && h == 486) || (w == 360 && h == 243) || (w == 180 && h == 121))
            return pick(DF_SignalStandard_525, DF_SignalStandard_525p);
        if ((w == 720 && h == 576) || (w == 360 && h == 288) || (w == 180 && h == 144))
            return pick(DF_SignalStandard_625, DF_SignalStandard_625p);
        if ((w == 1920 && h == 1080) || (w == 960 && h == 540) || (w == 480 && h == 270))
            return pick(DF_SignalStandard_1080, DF_SignalStandard_1080p);
        // Under these configurations a 720-line size is a standard only when progressive;
        // interlaced, it gives Other.
        if ((w == 1280 && h == 720) || (w == 640 && h == 360) || (w == 320 && h == 180))
            return pick(DF_SignalStandard_Other, DF_SignalStandard_720);
        return DF_SignalStandard_Other;
    // Configurations 2 and 4 fix the standard by themselves: neither size nor scan is consulted.
    case 2: return DF_SignalStandard_525;
    case 4: return DF_SignalStandard_625;
    case 32:
        // Height alone decides here, whatever the width or scan.
        if (h == 480)
            return DF_SignalStandard_525;
        return h == 576 ? DF_SignalStandard_625 : DF_SignalStandard_Unknown;
    // Width alone decides here. Unlike the case for 1 and 8, a width of 1280 gives 720 whether or
    // not the scheme is progressive.
    case 64:
        if (w == 1920 || w == 960 || w == 480)
            return pick(DF_SignalStandard_1080, DF_SignalStandard_1080p);
        if (w == 1280 || w == 640 || w == 320)
            return DF_SignalStandard_720;
        return DF_SignalStandard_Unknown;
    default: return DF_SignalStandard_Unknown;
    }
}

// The tests run in order and the first match decides; a format that matches none is Unknown.
DF_ColorSpace_t CodecChannel::GetColorSpace(const GUID& format)
{
    if (vemtIsFormat601(format))
        return DF_ColorSpace_YCbCr601;
    if (vemtIsFormat709(format))
        return DF_ColorSpace_YCbCr709;
    if (vemtIsFormatRGB(format))
        return DF_ColorSpace_RGB;
    if (vemtIsFormatMono(format))
        return DF_ColorSpace_Mono;
    return DF_ColorSpace_Unknown;
}

// Alpha matters for RGB alone, where it changes the answer from 64 to 2048. A format of no known
// family gives 0.
ULONG CodecChannel::GetColorComponentOrder(const GUID& format)
{
    if (vemtIsFormatYCC(format))
        return 2;
    if (vemtIsFormatMono(format))
        return 1024;
    if (vemtIsFormatRGB(format))
        return vemtIsFormatWithAlpha(format) ? 2048 : 64;
    return 0;
}

// RGB is never subsampled, so alpha merely decides between three and four full channels.
DF_ChromaSubSampling_t CodecChannel::GetChromaSubSampling(const GUID& format)
{
    if (vemtIsFormatYCCA4444(format))
        return DF_ChromaSubSampling_4444;
    if (vemtIsFormatYCC422(format))
        return DF_ChromaSubSampling_422;
    if (vemtIsFormatRGB(format))
        return vemtIsFormatWithAlpha(format) ? DF_ChromaSubSampling_4444 : DF_ChromaSubSampling_444;
    if (vemtIsFormatMono(format))
        return DF_ChromaSubSampling_Mono;
    return DF_ChromaSubSampling_Unknown;
}

// Line-planar formats are sorted out first, because the channel size would otherwise choose their
// type. Sizes 2 and 4 each cover two types and need a further test.
DF_ComponentType_t CodecChannel::GetComponentType(const GUID& format)
{
    if (vemtIsFormatLinePlanar(format))
        return DF_ComponentType_10BitLinePlanes;
    switch (vemtGetChannelSizeFromFormat(format)) {
    case 1: return DF_ComponentType_8Bit;
    case 2: return vemtIsFormatS2_14(format) ? DF_ComponentType_S2_14 : DF_ComponentType_16Bit;
    case 4: return vemtIsFormatV210(format) ? DF_ComponentType_10Bit : DF_ComponentType_Float;
    default: return DF_ComponentType_Unknown;
    }
}

// Returns how many times narrower the image is than full width: 720 gives 1, 360 gives 2, 180
// gives 4. Configuration 1 takes part in all three groups, so width 352 gives 2 under it but 1
// under configuration 2, where that width is not listed. An unlisted width counts as full.
ULONG CodecChannel::GetResolution(KQVideoConfig configuration, ULONG width)
{
    if (configuration == 1 || configuration == 2 || configuration == 4) {
        if (width == 720)
            return 1;
        if (width == 360)
            return 2;
        if (width == 180)
            return 4;
    }
    if (configuration == 64 || configuration == 1) {
        if (width == 1920 || width == 1280)
            return 1;
        if (width == 960 || width == 640)
            return 2;
        if (width == 480 || width == 320)
            return 4;
    }
    if (configuration == 32 || configuration == 1) {
        if (width == 704)
            return 1;
        if (width == 352)
            return 2;
        if (width == 176)
            return 4;
    }
    return 1;
}

ULONG CodecChannel::GetSampledTopness(KQVideoConfig configuration)
{
    return configuration == 2 ? 2 : 1;
}

// On a split-field format, dominance alone decides and order is ignored. Otherwise dominance 2
// gives 64 whatever the order, while 1 and 0 let a nonzero order win and fall back to 1 and 2:
// dominance 0 with order 0 gives 2.
DF_BufferFieldOrder_t CodecChannel::GetBufferFieldOrder(KQVideoFieldDominance dominance, const GUID& format,
                                                        DF_BufferFieldOrder_t order)
{
    if (vemtIsFormatSplitField(format)) {
        if (dominance == 0)
            return 8;
        return dominance == 1 || dominance == 2 ? 4 : 0;
    }
    switch (dominance) {
    case 2: return 64;
    case 1: return order ? order : 1;
    case 0: return order ? order : 2;
    default: return 0;
    }
}

// A mono format counts as alpha without a further test; an RGB format must also be one with alpha.
BOOL CodecChannel::GetAlphaPresent(const GUID& format)
{
    return vemtIsFormatMono(format) || (vemtIsFormatRGB(format) && vemtIsFormatWithAlpha(format)) ? 1 : 0;
}

// RGB with one-byte channels gives 2; RGB with wider channels gives 1, like every other format.
ULONG CodecChannel::GetBufferLineOrientation(const GUID& format)
{
    return vemtIsFormatRGB(format) && vemtGetChannelSizeFromFormat(format) == 1 ? 2 : 1;
}
