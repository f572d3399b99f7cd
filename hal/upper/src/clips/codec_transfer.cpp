// The codec side of the frame transfers: what a clip's files hold, and frames
// coded and decoded through the graph control's codec manager.
#include "clips/clip_ctrl.h"
#include "project_dithering.h"

#include <corbel/content.h>
#include <corbel/pixel_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>
#include <pendra/codec_manager.h>
#include <tolm/tolm.h>

namespace fennix {
// Describes a clip's two files and passes single frames through codec channels. AnalyzeClipFormats
// collects what the two parsers report into one record. EncodeFrame and DecodeFrame both describe
// the uncompressed picture with FillCompressionScheme, get a channel for it from the owner's codec
// manager, use it for one buffer and release it. ConvertWithDithering involves no codec: it
// attaches the caller's two buffers to the control's shared work images and runs the threaded
// converter over them.
HRESULT CFENNIXVideoClipCtrl::AnalyzeClipFormats(IKQHwFileParser* video, IKQHwFileParser* alpha, ClipFormats* formats)
{
    *formats = ClipFormats{};
    if (video) {
        HRESULT hr = GetFileInfo(video, &formats->videoInfo);
        if (FAILED(hr))
            return hr;
        // True only for a compressed file that does not report compressed alpha. ReadFrame and
        // AppendFrame test IsCompressed alone, so their answer can differ from this one for the
        // same file.
        formats->videoCompressed = video->IsCompressed() && video->IsAlphaCompressed() == 0;
        video->GetPixelFormat(&formats->videoFormat, &formats->dominance);
    }
    if (alpha) {
        HRESULT hr = GetFileInfo(alpha, &formats->alphaInfo);
        if (FAILED(hr))
            return hr;
        formats->hasAlpha = true;
        formats->alphaCompressed = alpha->IsCompressed() && alpha->IsAlphaCompressed() == 0;
        LONG dominance = 0;
        alpha->GetPixelFormat(&formats->alphaFormat, &dominance);
    }
    // Without a matte the combined format is simply the video's. With one, the video format is
    // first mapped to its alternate YUV format, unless it already is one, and the alpha-carrying
    // format is looked up from that.
    formats->combinedFormat = formats->videoFormat;
    if (formats->hasAlpha) {
        GUID alternate = formats->videoFormat;
        if (!vemtIsFormatAlternateYUV(formats->videoFormat))
            vemtFindAssociateAltYUVImageFormat(formats->videoFormat, &alternate);
        if (alternate != GUID_NULL)
            KQHWFindAssociateImageFormatWithAlpha(alternate, &formats->combinedFormat);
    }
    return S_OK;
}

void CFENNIXVideoClipCtrl::FillCompressionScheme(const GUID& uncompressed, DWORD compressionId, LONG width, LONG height,
                                                 LONG dominance, LONG videoConfig, CompressionScheme* scheme)
{
    scheme->SetCompressionType(compressionId);
    scheme->SetUncImageFormat(uncompressed);
    scheme->SetUncImageSize(static_cast<ULONG>(width), height);
    scheme->SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(dominance));
    scheme->SetFieldOrder(0);
    // A nonzero configuration is taken as it is; zero lets the scheme work from the raster
    // instead.
    if (videoConfig != 0)
        scheme->SetVideoConfig(static_cast<KQVideoConfig>(videoConfig));
    else
        scheme->SetVideoConfig(static_cast<ULONG>(width), height);
}

namespace {

DWORD CompressionIdOf(const tagKQHwFileHeader& info)
{
    // The numeric id wins; the GUID is translated only when the record holds no id.
    if (info.compressionId != 0)
        return info.compressionId;
    return KSVcIDFromGuid(info.compressionGuid);
}

} // namespace

// Codes one raw picture into `target`. The raster and field dominance come from the file's record,
// not from the caller, so `source` must hold a picture of that size in `format`. The coded data
// starts `*offset` bytes into `target` and is `*size` bytes long.
HRESULT CFENNIXVideoClipCtrl::EncodeFrame(const GUID& format, BYTE* source, ULONG sourceSize, BYTE* target,
                                          ULONG capacity, const tagKQHwFileHeader& info, ULONG* offset, ULONG* size,
                                          ULONG* extra)
{
    if (!target)
        return E_INVALIDARG;
    SWCodecManager* manager = Owner() ? Owner()->CodecManager() : nullptr;
    if (!manager)
        return E_NOINTERFACE;
    *offset = *size = *extra = 0;
    CompressionScheme scheme(0);
    FillCompressionScheme(format, CompressionIdOf(info), static_cast<LONG>(info.dwWidth),
                          static_cast<LONG>(info.dwHeight), info.fieldDominance, info.videoStandard, &scheme);
    CodecChannel* channel = nullptr;
    HRESULT hr = manager->GetCodecChannel(&scheme, &channel);
    // Success without a channel is turned into E_FAIL, so that a caller does not take an uncoded
    // frame for a coded one.
    if (FAILED(hr) || !channel)
        return FAILED(hr) ? hr : E_FAIL;
    hr = channel->EncodeBuffer(source, sourceSize, target, capacity, offset, size, extra);
    channel->Release();
    return hr;
}

HRESULT CFENNIXVideoClipCtrl::DecodeFrame(const tagKQHwFileHeader& info, BYTE* data, ULONG length, BYTE* target,
                                          ULONG targetSize, const GUID& targetFormat)
{
    SWCodecManager* manager = Owner() ? Owner()->CodecManager() : nullptr;
    if (!manager)
        return E_NOINTERFACE;
    // `targetFormat` is the layout wanted in `target`, so it goes into the scheme as the
    // uncompressed side. The codec itself still comes from the file's record.
    CompressionScheme scheme(1);
    FillCompressionScheme(targetFormat, CompressionIdOf(info), static_cast<LONG>(info.dwWidth),
                          static_cast<LONG>(info.dwHeight), info.fieldDominance, info.videoStandard, &scheme);
    CodecChannel* channel = nullptr;
    HRESULT hr = manager->GetCodecChannel(&scheme, &channel);
    if (FAILED(hr) || !channel)
        return FAILED(hr) ? hr : E_FAIL;
    hr = channel->DecodeBuffer(data, length, target, targetSize, FALSE);
    channel->Release();
    return hr;
}

HRESULT CFENNIXVideoClipCtrl::ConvertWithDithering(const GUID& sourceFormat, BYTE* source, ULONG sourceSize,
                                                   const GUID& targetFormat, BYTE* target, ULONG targetSize, LONG width,
                                                   LONG height)
{
    HRESULT hr = CreateWorkImages();
    if (FAILED(hr))
        return hr;
    // Image 0 wraps the source and image 1 the target. Both stay attached after the call, until
    // the next user of the work images attaches other memory.
    for (int i = 0; i < 2; ++i) {
        IKQImage* image = m_work[i];
        hr = image->SetFormat(i == 0 ? sourceFormat : targetFormat);
        if (SUCCEEDED(hr))
            hr = image->SetSize(width, height);
        if (SUCCEEDED(hr))
            hr = image->AttachMemory(i == 0 ? source : target, i == 0 ? sourceSize : targetSize);
        if (FAILED(hr))
            return hr;
    }
    return qbILConvertImageMT(m_work[0], m_work[1], VEMTUID_NULL, DitheringConversionFlags(), nullptr, nullptr, 15);
}

DWORD CFENNIXVideoClipCtrl::DitheringConversionFlags()
{
    DWORD flags = qbILGetAllFlags();
    // The project is asked on each call, and its answer only adds a flag to the library's own set.
    if (ProjectDithersCaches())
        flags |= kCacheDitherFlag;
    return flags;
}

} // namespace fennix
