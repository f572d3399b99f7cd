// The compressed data format of an essence as the software codec manager finds
// it, and the values of the essence's picture description taken from it.
#include "codec_picture.h"

#include <corbel/pixel_formats.h>
#include <pendra/codec_manager.h>

#include <cmath>

#include <kestral/video_compression_id.h>

namespace zandor {
namespace {

// Data formats are the codec framework's objects: released, never deleted.
struct FormatHolder {
    // Null until a getter fills it through its address. From then on the holder owns that one
    // reference and gives it back on every way out of the scope.
    IDataFormat* p = nullptr;
    FormatHolder() = default;
    // A copy would release the same reference a second time.
    FormatHolder(const FormatHolder&) = delete;
    FormatHolder& operator=(const FormatHolder&) = delete;
    ~FormatHolder()
    {
        if (p)
            p->Release();
    }
};

// The result steers more than the matrix field. 1024 and 2048 select video-range levels in
// AskCodec, and 0 makes SetMobChainInfo leave the chain's pixel layout alone.
LONG MatrixOfColorSpace(DF_ColorSpace_t space)
{
    switch (space) {
    case DF_ColorSpace_RGB:
        return 1;
    case DF_ColorSpace_Mono:
        return 2;
    case DF_ColorSpace_YCbCr601:
        return 1024;
    case DF_ColorSpace_YCbCr709:
        return 2048;
    default:
        return 0;
    }
}

// Bits per component of a component kind; 10-bit components packed three to a
// word count as 10 bits like the plain 10-bit kind.
LONG DepthOfComponent(DF_ComponentType_t kind)
{
    // The cast to a plain integer lets the cases mix bare numbers with the named 10-bit kind.
    switch (static_cast<std::int32_t>(kind)) {
    case 1:
        return 8;
    case 2:
    case DF_ComponentType_10Bit:
        return 10;
    // Three kinds share one depth, so the kind cannot be told back from the result.
    case 4:
    case 8:
    case 16:
        return 16;
    case 32:
        return 32;
    default:
        // An unknown kind has depth 0, for which SetReferenceLevels falls through to its 0 to 1
        // levels.
        return 0;
    }
}

// Gives how many pixels share one colour-difference sample across and down. Both outputs are
// written first, so a format that is not subsampled or not known yields 1 and 1. For 4:2:0, a
// 1920x1080 picture has 960x540 colour-difference samples.
void SubsamplingOf(DF_ChromaSubSampling_t chroma, LONG* horizontal, LONG* vertical)
{
    *horizontal = 1;
    *vertical = 1;
    if (chroma == DF_ChromaSubSampling_422) {
        *horizontal = 2;
    } else if (chroma == DF_ChromaSubSampling_420) {
        *horizontal = 2;
        *vertical = 2;
    } else if (chroma == DF_ChromaSubSampling_411) {
        *horizontal = 4;
    }
}

// Each kind is a single bit, and the result is that bit's position less one: 8 is bit 3 and gives
// 2. Any other value, a combination of bits included, gives -1, and SetMobChainInfo then writes no
// layout.
LONG FrameLayoutOf(std::uint32_t kind)
{
    switch (kind) {
    case 2:
        return 0;
    case 4:
        return 1;
    case 8:
        return 2;
    case 16:
        return 3;
    case 32:
        return 4;
    default:
        return -1;
    }
}

} // namespace

// Reads `depth`, so that field must be final before the call.
void SetReferenceLevels(bool videoRange, CodecPicture* picture)
{
    if (videoRange && picture->depth == 8) {
        // The range is not white minus black: 225 is the number of codes from 16 to 240, the
        // colour-difference span at 8 bits. At 10 bits, 64 to 960 gives 897 in the same way.
        picture->black = 16, picture->white = 235, picture->range = 225;
    } else if (videoRange && picture->depth == 10) {
        picture->black = 64, picture->white = 940, picture->range = 897;
    } else if (picture->depth > 0 && picture->depth < 32) {
        // The shift is done in 64 bits and the result still fits a LONG at the largest depth let
        // in, 31. A depth of 10 gives 1023.
        const LONG top = static_cast<LONG>((1ull << picture->depth) - 1);
        picture->black = 0, picture->white = top, picture->range = top;
    } else {
        picture->black = 0, picture->white = 1, picture->range = 1; // float components
    }
}

// Describes the essence as a compression scheme, has the manager find the matching data format,
// and reads the picture values from that format. The picture is reset first, so an early return
// leaves defaults and nothing from an earlier question.
HRESULT AskCodec(SWCodecManager* manager, const MxfEssence& q, CodecPicture* picture)
{
    *picture = CodecPicture{};
    if (!manager)
        return E_POINTER;
    CompressionScheme scheme(1);
    scheme.SetCompressionType(q.compressionId);
    scheme.SetUncImageFormat(q.pixelFormat);
    scheme.SetUncImageSize(q.width, static_cast<LONG>(q.height));
    scheme.SetVideoConfig(static_cast<KQVideoConfig>(q.standard));
    scheme.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(q.fieldDominance));
    scheme.SetFieldOrder(0);
    FormatHolder format;
    if (FAILED(manager->GetCompressedDataFormat(reinterpret_cast<void**>(&format.p))) || !format.p)
        return S_OK;
    if (FAILED(manager->FindCompressedDF(&scheme, TRUE, format.p)))
        return S_OK;
    picture->found = true;

    std::uint32_t fixed = 0;
    format.p->GetUInt32(DF_ATTR_FIXEDSIZE, &fixed);
    picture->fixedSize = fixed == 1;
    if (picture->fixedSize) {
        double bitsPerSecond = 0.0;
        manager->ComputeDataRate(format.p, q.rate, &bitsPerSecond);
        ULONG pixelBytes = 0;
        KQHWGetPixelSize(q.pixelFormat, &pixelBytes);
        // Uncompressed bits per second over coded bits per second. With 1920x1080 at 25 frames and
        // 2 bytes per pixel that is 829,440,000, so a data rate of 100,000,000 gives about 8.29.
        // The product starts with the rate, a double, and so does not overflow integer arithmetic.
        picture->ratio = bitsPerSecond > 0.0 ? q.rate * q.width * q.height * pixelBytes * 8.0 / bitsPerSecond
                                             : 1.0;
    } else {
        std::uint32_t ratio = 0;
        format.p->GetUInt32(DF_ATTR_RATIO, &ratio);
        // A 0 here makes SetCompressionId keep the ratio the header already has.
        picture->ratio = ratio;
    }

    DF_ColorSpace_t space = DF_ColorSpace_Unknown;
    DF_ComponentType_t kind = DF_ComponentType_Unknown;
    DF_ChromaSubSampling_t chroma = DF_ChromaSubSampling_Unknown;
    format.p->GetColorSpace(DF_ATTR_COLORSPACE, &space);
    format.p->GetComponentType(DF_ATTR_COMPONENTTYPE, &kind);
    format.p->GetChromaSubSampling(DF_ATTR_CHROMASUBSAMPLING, &chroma);
    if (space == DF_ColorSpace_Unknown || kind == DF_ComponentType_Unknown || chroma == DF_ChromaSubSampling_Unknown) {
        // Where the compressed format is silent on sampling, depth or
        // subsampling, the picture the codec decodes it into for this pixel
        // format says it.
        DF_SignalStandard_t standard = DF_SignalStandard_Unknown;
        format.p->GetSignalStandard(DF_ATTR_SIGNALSTANDARD, &standard);
        CKSCodecMgrWrapper codecs;
        FormatHolder decoded;
        if (SUCCEEDED(codecs.GetUncompDataFormat(reinterpret_cast<void**>(&decoded.p), format.p,
                                                 CodecChannel::GetComponentType(q.pixelFormat),
                                                 CodecChannel::GetColorSpace(q.pixelFormat),
                                                 CodecChannel::GetChromaSubSampling(q.pixelFormat), standard)) &&
            decoded.p) {
            // Values the compressed format did name take precedence; the decoded format fills just
            // the gaps.
            if (space == DF_ColorSpace_Unknown)
                decoded.p->GetColorSpace(DF_ATTR_COLORSPACE, &space);
            if (kind == DF_ComponentType_Unknown)
                decoded.p->GetComponentType(DF_ATTR_COMPONENTTYPE, &kind);
            if (chroma == DF_ChromaSubSampling_Unknown)
                decoded.p->GetChromaSubSampling(DF_ATTR_CHROMASUBSAMPLING, &chroma);
        }
    }
    picture->matrix = MatrixOfColorSpace(space);
    picture->depth = DepthOfComponent(kind);
    // The HD intermediate family codes 8-bit samples, or 10-bit ones in its X members,
    // whatever depth the picture is decoded into.
    if (KSIsVcIDVORN_HD(q.compressionId) && (picture->matrix == 1024 || picture->matrix == 2048))
        picture->depth = KSIsVcIDVORN_HD_X(q.compressionId) ? 10 : 8;
    SubsamplingOf(chroma, &picture->horizontal, &picture->vertical);
    // Must follow the depth correction above: 8-bit coded samples decoded at 10 bits need levels
    // 16 to 235, not 64 to 940.
    SetReferenceLevels(picture->matrix == 1024 || picture->matrix == 2048, picture);

    std::uint32_t layout = 0;
    if (format.p->GetUInt32(DF_ATTR_LAYOUTKIND, &layout) == ZMB_OK)
        picture->frameLayout = FrameLayoutOf(layout);
    std::uint32_t line = 0;
    if (format.p->GetUInt32(DF_ATTR_LINEMAPFIRST, &line) == ZMB_OK && line != 0) {
        picture->lineMap[picture->lineMapCount++] = static_cast<LONG>(line);
        if (format.p->GetUInt32(DF_ATTR_LINEMAPSECOND, &line) == ZMB_OK && line != 0)
            picture->lineMap[picture->lineMapCount++] = static_cast<LONG>(line);
    }
    return S_OK;
}

} // namespace zandor
