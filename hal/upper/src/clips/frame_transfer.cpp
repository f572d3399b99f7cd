// Moving one frame between a clip's files and an image: straight into the
// image's memory when the formats allow it, else through pool blocks wrapped
// in work images and the threaded converter.
#include "clips/clip_ctrl.h"

#include "stores/stores.h"

#include <corbel/lut_helpers.h>
#include <corbel/pixel_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <oskel/header_footer.h>
#include <oskel/operations.h>
#include <oskel/oskel.h>
#include <tolm/tolm.h>

#include <cstring>

namespace fennix {

namespace {

// Reads and writes single frames, working out from the formats of files and image how much
// copying, decoding or converting is needed. ReadFrame tries a direct read first, then brings
// colour and matte into pool blocks and copies, merges or converts them into the image.
// AppendFrame goes the other way and writes the colour file before the matte. Both register as a
// pool user and leave through a scope object when they return. MergeYCCAndAlpha and
// ConvertToTarget share the control's work images, so each call replaces what the one before
// attached. The free functions at the end work on raw buffers without any control state.
constexpr UINT kErrorReadFile = 45;
constexpr UINT kErrorWriteFile = 46;

// An image format split into its colour and alpha sides. A side the format lacks stays a null
// GUID; with interleaved alpha both sides name the whole format.
struct ImageParts {
    GUID format{};
    GUID colour{};
    GUID alpha{};
    bool separateAlpha = false;
    bool interleavedAlpha = false;
    bool mono = false;
    bool WantsAlpha() const { return separateAlpha || interleavedAlpha || mono; }
};

ImageParts Classify(const GUID& format)
{
    ImageParts parts;
    parts.format = format;
    // Separate alpha is tested first, so a format that also passes the general alpha test is still
    // split into its two planes.
    if (vemtIsFormatWithSeparateAlpha(format)) {
        parts.separateAlpha = true;
        if (vemtIsFormatRGB(format))
            qbILSplitRGBAImageFormat(format, &parts.colour, &parts.alpha);
        else
            vemtSplitYCCAImageFormat(format, &parts.colour, &parts.alpha);
    } else if (vemtIsFormatWithAlpha(format)) {
        parts.interleavedAlpha = true;
        parts.colour = parts.alpha = format;
    } else if (vemtIsFormatMono(format)) {
        parts.mono = true;
        parts.alpha = format;
    } else {
        parts.colour = format;
    }
    return parts;
}

// Zero stands for a size that could not be computed; callers that size or check buffers with it
// have to allow for that.
ULONG FrameBytes(LONG width, LONG height, const GUID& format)
{
    ULONG size = 0;
    if (FAILED(KQHWComputeBufferSize(width, height, format, &size)))
        return 0;
    return size;
}

// Wraps raw pixels in an image object without copying them.
HRESULT Wrap(IKQImage* image, const GUID& format, LONG width, LONG height, BYTE* data, ULONG size)
{
    // The image refers to the caller's buffer, which must stay valid for as long as the image is
    // used.
    HRESULT hr = image->SetFormat(format);
    if (SUCCEEDED(hr))
        hr = image->SetSize(width, height);
    if (SUCCEEDED(hr))
        hr = image->AttachMemory(data, size);
    return hr;
}

// One frame of a file into `buffer` (capacity bytes); the frame's data ends
// up at *data for *bytes bytes.
HRESULT ReadOne(IKQHwFileParser* file, LONGLONG frame, BYTE* buffer, ULONG capacity, BYTE** data, ULONG* bytes)
{
    // The parser may put bytes in front of the picture, so the data can start past `buffer`: with
    // a lead of 512 and nothing more delivered before it, *data is buffer + 512. On failure
    // neither output is set.
    tagKQHwFrameDesc d{};
    d.buffer = buffer;
    d.capacity = capacity;
    HRESULT hr = ParserResultOf(file->ReadFrames(frame, &d, 1, 0, 0, 1, TRUE, TRUE, nullptr));
    if (FAILED(hr))
        return hr;
    *data = buffer + d.lead + d.leadDelivered;
    *bytes = d.payload;
    return S_OK;
}

HRESULT WriteOne(IKQHwFileParser* file, LONGLONG frame, const BYTE* data, ULONG bytes)
{
    tagKQHwFrameDesc d{};
    // The frame descriptor is shared with reading and takes a non-const pointer, hence the cast.
    d.buffer = const_cast<BYTE*>(data);
    d.capacity = d.payload = bytes;
    return ParserResultOf(file->WriteFrames(frame, &d, 1, FALSE, TRUE, nullptr));
}

} // namespace

// Input A is the colour picture, input B the matte, and both are wrapped with the same width and
// height. `output` must hold a full frame of `outputFormat`.
HRESULT CFENNIXVideoClipCtrl::MergeYCCAndAlpha(const GUID& videoFormat, const GUID& alphaFormat,
                                               const GUID& outputFormat, LONG width, LONG height, BYTE* video,
                                               BYTE* alpha, BYTE* output)
{
    HRESULT hr = CreateWorkImages();
    if (FAILED(hr))
        return hr;
    hr = Wrap(m_work[0], videoFormat, width, height, video, FrameBytes(width, height, videoFormat));
    if (SUCCEEDED(hr))
        hr = Wrap(m_work[1], alphaFormat, width, height, alpha, FrameBytes(width, height, alphaFormat));
    if (SUCCEEDED(hr))
        hr = Wrap(m_work[2], outputFormat, width, height, output, FrameBytes(width, height, outputFormat));
    if (FAILED(hr))
        return hr;
    qbILYCCYCC2YCCA merge;
    merge.SetInputA(m_work[0]);
    merge.SetInputB(m_work[1]);
    merge.SetOutput(m_work[2]);
    // Both steps report success as 1, and Execute runs only after Verify has accepted the three
    // images.
    return merge.Verify() == 1 && merge.Execute() == 1 ? S_OK : E_FAIL;
}

// Wraps `data` in the first work image and converts it into `target`, passing through a LUT when
// the colour models differ. `lut` matters only for a colour-managed source and a target that is
// not; `rgbLut` matters only for targets that are not YCC.
HRESULT CFENNIXVideoClipCtrl::ConvertToTarget(const GUID& format, LONG width, LONG height, BYTE* data, ULONG size,
                                              IKQImage* target, REFGUID lut, LONG rgbLut)
{
    HRESULT hr = CreateWorkImages();
    if (FAILED(hr))
        return hr;
    hr = Wrap(m_work[0], format, width, height, data, size);
    if (FAILED(hr))
        return hr;
    GUID targetFormat{};
    target->GetFormat(&targetFormat);
    IKQImage* converted = nullptr;
    const GUID presetVideo = KQGetPresetLUTId(static_cast<LutPreset>(0));
    // A managed source bound for a target that is neither managed nor YCC, with rgbLut 3, takes
    // the forward LUT alone. With rgbLut 0, or with a YCC target, the LUT is concatenated with
    // preset 0.
    if (KQHWIsColorManaged(format) && !KQHWIsColorManaged(targetFormat) && lut != GUID_NULL) {
        if (!vemtIsFormatYCC(targetFormat) && rgbLut != 0)
            hr = KQLUTHelperApplyForwardLut(lut, m_work[0], &converted);
        else
            hr = KQLUTHelperApplyConcatenatedLut(lut, presetVideo, m_work[0], &converted);
    } else if (vemtIsFormatYCC(format) && !vemtIsFormatYCC(targetFormat) && rgbLut != 0) {
        hr = KQLUTHelperApplyForwardLut(presetVideo, m_work[0], &converted);
    } else {
        // With no LUT to apply, the wrapped source is converted straight into the target without
        // an intermediate image.
        return qbILConvertImageMT(m_work[0], target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    }
    if (FAILED(hr) || !converted)
        return FAILED(hr) ? hr : E_FAIL;
    // The LUT step made an image of its own, which is needed until this conversion is done and is
    // then released whatever the result.
    hr = qbILConvertImageMT(converted, target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    converted->Release();
    return hr;
}

// Gives each file's format as its parser reports it. Only the matte's is corrected from its record
// here; ReadFrame and AppendFrame do the same for a compressed video themselves. A file that is
// not passed leaves its format null.
HRESULT CFENNIXVideoClipCtrl::GetFrameFileFormats(IKQHwFileParser* video, IKQHwFileParser* alpha,
                                                  FrameFileFormats* formats)
{
    LONG dominance = 0;
    if (video)
        video->GetPixelFormat(&formats->video, &dominance);
    if (alpha)
        alpha->GetPixelFormat(&formats->alpha, &dominance);
    formats->alphaCompressed = alpha && alpha->IsCompressed();
    if (!formats->alphaCompressed)
        return S_OK;
    const HRESULT hr = GetFileInfo(alpha, &formats->alphaInfo);
    if (FAILED(hr))
        return hr;
    // A record without a pixel format leaves the parser's answer in place.
    if (formats->alphaInfo.pixelFormat != GUID_NULL)
        formats->alpha = formats->alphaInfo.pixelFormat;
    return S_OK;
}

// Fills an image that already has a format, a size and memory. The stages run in a fixed order:
// direct read, colour into the pool, matte into the pool, then output as mono, merged or plain. A
// stage that fully serves the image returns at once.
HRESULT CFENNIXVideoClipCtrl::ReadFrame(DWORD, IKQHwFileParser* video, IKQHwFileParser* alpha, LONGLONG frame,
                                        LONG rgbLut, REFGUID lut, IKQImage* image)
{
    if (!image)
        return E_POINTER;
    CFENNIXStoreOwner* owner = Owner();
    m_pool.AddUser();
    // Leaves the pool on each return below. The value of a return statement is computed before the
    // destructor runs, so a conversion made there still has its blocks.
    struct UserScope {
        CFrameMemoryPool& pool;
        ~UserScope() { pool.RemoveUser(); }
    } scope{m_pool};

    LONG width = 0;
    LONG height = 0;
    image->GetSize(&width, &height);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    ULONG imageBytes = 0;
    image->GetBufferSize(&imageBytes);
    GUID format{};
    image->GetFormat(&format);
    if (!pixels || format == GUID_NULL)
        return E_INVALIDARG;
    const ImageParts parts = Classify(format);
    auto* target = static_cast<BYTE*>(pixels);

    // A compressed matte decodes with its own file's codec, to the format that file names.
    FrameFileFormats formats;
    if (HRESULT hr = GetFrameFileFormats(video, alpha, &formats); FAILED(hr))
        return hr;
    // These are references, so a later correction of the video format also changes `formats`.
    GUID& videoFormat = formats.video;
    GUID& alphaFormat = formats.alpha;
    tagKQHwFileHeader& alphaInfo = formats.alphaInfo;
    const bool alphaCompressed = formats.alphaCompressed;
    tagKQHwFileHeader videoInfo{};
    const bool compressed = video && video->IsCompressed();
    if (video) {
        HRESULT hr = GetFileInfo(video, &videoInfo);
        if (FAILED(hr))
            return hr;
        // For a compressed file the record names the format its frames decode to, and that is what
        // the image is compared with.
        if (compressed && videoInfo.pixelFormat != GUID_NULL)
            videoFormat = videoInfo.pixelFormat;
    }
    // Without a LUT of the caller's the file's own applies.
    const GUID convertLut = lut != GUID_NULL ? lut : videoInfo.lutId;
    // Adds the failure to the owner's messages, if there is an owner, and returns the code
    // unchanged so that it can stand in a return statement.
    auto reportRead = [&](HRESULT hr) {
        if (FAILED(hr) && owner)
            owner->AddErrorMessage(kErrorReadFile, hr);
        return hr;
    };

    // Straight into the image: its own format, nothing to merge.
    const bool needAlpha = alpha && parts.WantsAlpha();
    // Conditions for skipping the pool: plain video in exactly the image's format, and no matte to
    // bring in. A matte is ignored when the image has nowhere to put it.
    if (video && !compressed && !parts.mono && videoFormat == format && !needAlpha) {
        BYTE* data = nullptr;
        ULONG bytes = 0;
        const ULONG expected = FrameBytes(width, height, format);
        // The image's margins let the stored frame's bytes around its picture land beside it.
        ULONG header = 0;
        ULONG footer = 0;
        platform::ComPtr<IKQImageHeaderFooter> margins;
        if (SUCCEEDED(image->QueryInterface(IID_IKQImageHeaderFooter, margins.put_void())) && margins) {
            margins->GetHeaderSize(&header);
            margins->GetFooterSize(&footer);
        }
        // Summed in 64 bits because the three parts together may exceed a ULONG. In that case the
        // margins are dropped and only the image's own bytes are offered.
        const ULONGLONG span = ULONGLONG{header} + imageBytes + footer;
        if (span > 0xFFFFFFFFull)
            header = footer = 0;
        // The buffer begins `header` bytes before the pixels. With a header of 4096, a frame
        // stored behind a 4096-byte lead lands exactly on `target`; without margins only a lead of
        // zero does.
        HRESULT hr = ReadOne(video, frame, target - header, header + imageBytes + footer, &data, &bytes);
        // Both tests are needed: the picture must start at the first pixel and be complete. A read
        // error ends the call, while a misplaced or short frame goes on to the pool.
        if (SUCCEEDED(hr) && data == target && bytes >= expected)
            return S_OK;
        if (FAILED(hr))
            return reportRead(hr);
        // The frame did not start at the block's start: read it again through the pool.
    }

    // The file's raster describes the data read from it and may differ from the image's size,
    // which only stands in when there is no video.
    DWORD videoWidth = static_cast<DWORD>(width);
    DWORD videoHeight = static_cast<DWORD>(height);
    if (video)
        video->GetRaster(&videoWidth, &videoHeight);
    const auto w = static_cast<LONG>(videoWidth);
    const auto h = static_cast<LONG>(videoHeight);
    BYTE* videoData = nullptr;
    ULONG videoBytes = 0;
    // A mono image takes nothing from the colour file, so that file is not read for it.
    if (video && !parts.mono) {
        CFrameMemoryPool::Request request;
        request.video = video;
        request.filesSizes = request.thisFrame = true;
        request.frame = frame;
        HRESULT hr = m_pool.Allocate(&request);
        if (FAILED(hr))
            return hr;
        // The request's size leaves out the slack, which the block does hold, so the read may run
        // that much past it when rounded out to sectors.
        hr = ReadOne(video, frame, request.data, request.size + CFrameMemoryPool::kSlack, &videoData, &videoBytes);
        if (FAILED(hr))
            return reportRead(hr);
        if (compressed) {
            const ULONG raw = FrameBytes(w, h, videoFormat);
            // The decoder can write into the image itself if the format matches, no matte follows
            // and the raw frame fits.
            if (videoFormat == format && !needAlpha && imageBytes >= raw) {
                return DecodeFrame(videoInfo, videoData, videoBytes, target, imageBytes, format);
            }
            // The coded data must survive until it is decoded. Its block is still marked as in
            // use, so this request gets a different one.
            CFrameMemoryPool::Request decoded;
            decoded.format = videoFormat;
            decoded.width = w;
            decoded.height = h;
            hr = m_pool.Allocate(&decoded);
            if (FAILED(hr))
                return hr;
            hr = DecodeFrame(videoInfo, videoData, videoBytes, decoded.data, decoded.size, videoFormat);
            if (FAILED(hr))
                return hr;
            videoData = decoded.data;
            // The exact picture size replaces the coded length; the block's own size is rounded up
            // and would overstate it.
            videoBytes = raw;
        }
    }
    BYTE* alphaData = nullptr;
    ULONG alphaBytes = 0;
    if (needAlpha) {
        CFrameMemoryPool::Request request;
        // The matte is passed as the request's video so that it is sized by its own frame slot. As
        // the request's alpha it would also be measured against a plane derived from the video
        // format.
        request.video = alpha;
        request.filesSizes = request.thisFrame = true;
        request.frame = frame;
        HRESULT hr = m_pool.Allocate(&request);
        if (FAILED(hr))
            return hr;
        hr = ReadOne(alpha, frame, request.data, request.size + CFrameMemoryPool::kSlack, &alphaData, &alphaBytes);
        if (FAILED(hr))
            return reportRead(hr);
        if (alphaCompressed) {
            // Decoded beside the picture, so that damaged run data leaves the image untouched.
            DWORD alphaWidth = 0;
            DWORD alphaHeight = 0;
            alpha->GetRaster(&alphaWidth, &alphaHeight);
            CFrameMemoryPool::Request decoded;
            decoded.format = alphaFormat;
            decoded.width = static_cast<LONG>(alphaWidth);
            decoded.height = static_cast<LONG>(alphaHeight);
            hr = m_pool.Allocate(&decoded);
            if (FAILED(hr))
                return hr;
            // The decoder gets the exact size, not the rounded block size. Zero means the format's
            // size could not be computed, and the matte is then refused.
            const ULONG raw = FrameBytes(decoded.width, decoded.height, alphaFormat);
            if (raw == 0 || raw > decoded.size)
                return E_UNEXPECTED;
            hr = DecodeFrame(alphaInfo, alphaData, alphaBytes, decoded.data, raw, alphaFormat);
            if (FAILED(hr))
                return reportRead(hr);
            alphaData = decoded.data;
            alphaBytes = raw;
        }
    }

    if (parts.mono) {
        // A matte already in the image's format is copied, provided it is long enough. Otherwise
        // it is converted with a null LUT, which rules out the managed branch of ConvertToTarget.
        if (alphaData)
            return alphaFormat == format && alphaBytes >= FrameBytes(width, height, format)
                       ? (std::memcpy(target, alphaData, FrameBytes(width, height, format)), S_OK)
                       : ConvertToTarget(alphaFormat, w, h, alphaData, alphaBytes, image, GUID_NULL, 3);
        // Without a matte the single channel is filled, so the image does not keep its earlier
        // pixels.
        return qbILFillImageWithColor(image, qbILColor{0, 0, 0, 1.0}, QBIL_CHANNEL_SINGLE, nullptr, nullptr);
    }
    // From here on the image needs colour, which a matte alone cannot supply.
    if (!videoData)
        return E_NOINTERFACE;

    HRESULT hr = S_OK;
    if (alphaData && !vemtIsFormatMono(alphaFormat)) {
        // A YCC matte: its luma becomes the alpha of the combined picture.
        GUID combined{};
        // The same lookup as in AnalyzeClipFormats: first the alternate YUV format, then its
        // partner with alpha. Without such a partner the pictures cannot be merged.
        GUID alternate = videoFormat;
        if (!vemtIsFormatAlternateYUV(videoFormat))
            vemtFindAssociateAltYUVImageFormat(videoFormat, &alternate);
        KQHWFindAssociateImageFormatWithAlpha(alternate, &combined);
        if (combined == GUID_NULL)
            return E_FAIL;
        const ULONG combinedBytes = FrameBytes(w, h, combined);
        CFrameMemoryPool::Request request;
        request.filesSizes = false;
        request.format = combined;
        request.width = w;
        request.height = h;
        hr = m_pool.Allocate(&request);
        if (FAILED(hr))
            return hr;
        // When the image has the combined format and enough room, the merge writes straight into
        // it and the conversion is skipped.
        const bool direct = combined == format && imageBytes >= combinedBytes;
        BYTE* merged = direct ? target : request.data;
        // Both inputs are wrapped with the video's raster, so the matte has to have the same
        // dimensions as the picture.
        hr = MergeYCCAndAlpha(videoFormat, alphaFormat, combined, w, h, videoData, alphaData, merged);
        if (FAILED(hr) || direct)
            return hr;
        return ConvertToTarget(combined, w, h, merged, combinedBytes, image, convertLut, rgbLut);
    }

    // With equal formats the smaller of the two sizes bounds the copy, so neither the frame nor
    // the image is overrun.
    if (videoFormat == format)
        std::memcpy(target, videoData, std::min(videoBytes, imageBytes));
    else
        hr = ConvertToTarget(videoFormat, w, h, videoData, videoBytes, image, convertLut, rgbLut);
    if (FAILED(hr))
        return hr;
    // Alpha comes after colour because the colour step above may write the whole image, alpha
    // included.
    if (parts.separateAlpha || parts.interleavedAlpha) {
        if (alphaData && parts.separateAlpha && alphaFormat == parts.alpha) {
            const ULONG colourBytes = FrameBytes(width, height, parts.colour);
            const ULONG planeBytes = FrameBytes(width, height, parts.alpha);
            // The alpha plane lies directly behind the colour plane. With 4147200 colour bytes and
            // 2073600 alpha bytes, the image must hold at least 6220800 and the plane is copied to
            // offset 4147200.
            if (colourBytes + planeBytes <= imageBytes && alphaBytes >= planeBytes)
                std::memcpy(target + colourBytes, alphaData, planeBytes);
        } else if (!alphaData) {
            // Only the alpha channel is filled, so the colour just written stays.
            hr = qbILFillImageWithColor(image, qbILColor{0, 0, 0, 1.0}, QBIL_CHANNEL_ALPHA, nullptr, nullptr);
        }
    }
    return hr;
}

// Writes the colour file first, then the matte, each converted and coded as its file requires. A
// failure on the colour side returns before the matte is touched; a failure on the matte leaves
// the colour frame already written.
HRESULT CFENNIXVideoClipCtrl::AppendFrame(DWORD, IKQHwFileParser* video, IKQHwFileParser* alpha, LONGLONG frame,
                                          IKQImage* image, BOOL show, DWORD appendFlags)
{
    if (!image)
        return E_POINTER;
    CFENNIXStoreOwner* owner = Owner();
    FrameFileFormats formats;
    if (HRESULT hr = GetFrameFileFormats(video, alpha, &formats); FAILED(hr))
        return hr;
    GUID& videoFormat = formats.video;
    GUID& alphaFormat = formats.alpha;
    tagKQHwFileHeader& alphaInfo = formats.alphaInfo;
    const bool alphaCompressed = formats.alphaCompressed;
    // Only single-channel mattes can be written. The test comes before any write, so a refused
    // clip is left unchanged.
    if (alpha && !vemtIsFormatMono(alphaFormat))
        return E_NOTIMPL;
    tagKQHwFileHeader videoInfo{};
    const bool compressed = video && video->IsCompressed();
    if (compressed) {
        HRESULT hr = GetFileInfo(video, &videoInfo);
        if (FAILED(hr))
            return hr;
        if (videoInfo.pixelFormat != GUID_NULL)
            videoFormat = videoInfo.pixelFormat;
    }
    // Registers for the whole call, since coding a frame needs a pool block; the scope object
    // leaves again on each return.
    m_pool.AddUser();
    struct UserScope {
        CFrameMemoryPool& pool;
        ~UserScope() { pool.RemoveUser(); }
    } scope{m_pool};

    GUID format{};
    image->GetFormat(&format);
    LONG width = 0;
    LONG height = 0;
    image->GetSize(&width, &height);
    // Only bit 0x2 of the append flags counts here: a value of 3 adds the 4 to the conversion
    // flags, a value of 1 does not.
    DWORD flags = qbILGetAllFlags() | ((appendFlags & 0x2) ? 4u : 0u);
    auto reportWrite = [&](HRESULT hr) {
        if (FAILED(hr) && owner)
            owner->AddErrorMessage(kErrorWriteFile, hr);
        return hr;
    };

    HRESULT hr = S_OK;
    if (video) {
        IKQImage* source = image;
        IKQImage* converted = nullptr;
        // An image already in the file's format is written from its own memory; any other is first
        // converted into a new image.
        if (format != videoFormat) {
            // A colour-managed clip takes an image of another model back through its file's LUT first.
            IKQImage* managed = nullptr;
            if (KQHWIsColorManaged(videoFormat) && !KQHWIsColorManaged(format)) {
                tagKQHwFileHeader info{};
                if (!compressed)
                    GetFileInfo(video, &info);
                // A compressed file's record was read at the start, so only a plain file is asked
                // here. If the LUT is null, the image goes to the plain conversion.
                const GUID fileLut = compressed ? videoInfo.lutId : info.lutId;
                if (fileLut != GUID_NULL) {
                    // A YCC image goes through preset 0 concatenated with the file's LUT; any
                    // other goes back through the file's LUT alone. This is the counterpart of the
                    // LUT choice in ConvertToTarget.
                    if (vemtIsFormatYCC(format))
                        hr = KQLUTHelperApplyConcatenatedLut(KQGetPresetLUTId(static_cast<LutPreset>(0)), fileLut,
                                                             image, &managed);
                    else
                        hr = KQLUTHelperApplyReverseLut(fileLut, image, &managed, 1.0f);
                    if (FAILED(hr))
                        return hr;
                }
            }
            hr = qbILConvertImageMT(managed ? managed : image, IID_IKQImage, reinterpret_cast<void**>(&converted),
                                    videoFormat, flags, 15);
            // Released before the result is tested, so that a failed conversion does not leak it.
            if (managed)
                managed->Release();
            if (FAILED(hr))
                return hr;
            source = converted;
        }
        void* pixels = nullptr;
        source->GetPixels(&pixels);
        const ULONG bytes = FrameBytes(width, height, videoFormat);
        // A size of zero means the format's size could not be computed, and nothing is written
        // then.
        if (!pixels || !bytes) {
            hr = E_UNEXPECTED;
        } else if (compressed) {
            // Room for a coded frame larger than its picture, as noisy pictures make.
            CFrameMemoryPool::Request block;
            block.format = videoFormat;
            block.width = width;
            // Twice the rows plus 16: a picture of 1080 rows gets a block for 2176.
            block.height = height * 2 + 16;
            hr = m_pool.Allocate(&block);
            ULONG offset = 0;
            ULONG size = 0;
            ULONG extra = 0;
            if (SUCCEEDED(hr))
                hr = EncodeFrame(videoFormat, static_cast<BYTE*>(pixels), bytes, block.data, block.size, videoInfo,
                                 &offset, &size, &extra);
            // The codec may leave a gap in front of its data, so the write starts at the offset it
            // returned and covers only the coded bytes.
            if (SUCCEEDED(hr))
                hr = WriteOne(video, frame, block.data + offset, size);
        } else {
            hr = WriteOne(video, frame, static_cast<BYTE*>(pixels), bytes);
        }
        // `pixels` may belong to this image, so it is released only after coding and writing are
        // done.
        if (converted)
            converted->Release();
        if (FAILED(hr))
            return reportWrite(hr);
    }
    if (alpha) {
        const ImageParts parts = Classify(format);
        void* pixels = nullptr;
        image->GetPixels(&pixels);
        const ULONG planeBytes = FrameBytes(width, height, alphaFormat);
        // A compressed matte is coded with its file's codec first; a failed coding writes nothing.
        auto writeAlpha = [&](BYTE* plane) -> HRESULT {
            // An uncompressed matte goes to the file straight from the plane it was given, without
            // a pool block.
            if (!alphaCompressed)
                return WriteOne(alpha, frame, plane, planeBytes);
            CFrameMemoryPool::Request block;
            block.format = alphaFormat;
            block.width = width;
            block.height = height * 2 + 16;
            HRESULT coded = m_pool.Allocate(&block);
            ULONG offset = 0;
            ULONG size = 0;
            ULONG extra = 0;
            if (SUCCEEDED(coded))
                coded = EncodeFrame(alphaFormat, plane, planeBytes, block.data, block.size, alphaInfo, &offset, &size,
                                    &extra);
            // The range the codec returned must be non-empty and lie inside the block. The sum is
            // made in 64 bits so that a large offset cannot wrap round and pass.
            if (SUCCEEDED(coded) && (size == 0 || ULONGLONG{offset} + size > block.size))
                coded = E_UNEXPECTED;
            // A plane stored plain is padded to the store's size: the padding must not carry old pool bytes.
            if (SUCCEEDED(coded) && size > planeBytes)
                std::memset(block.data + offset + planeBytes, 0, size - planeBytes);
            return SUCCEEDED(coded) ? WriteOne(alpha, frame, block.data + offset, size) : coded;
        };
        // The image's own alpha plane, found right behind its colour plane, can be used only if it
        // has the matte file's exact format.
        if (parts.separateAlpha && parts.alpha == alphaFormat && pixels) {
            const ULONG colourBytes = FrameBytes(width, height, parts.colour);
            hr = writeAlpha(static_cast<BYTE*>(pixels) + colourBytes);
        } else if (parts.mono && format == alphaFormat && pixels) {
            hr = writeAlpha(static_cast<BYTE*>(pixels));
        } else {
            // The matte of an image without a matching alpha plane: its converted single channel.
            IKQImage* matte = nullptr;
            hr = qbILConvertImageMT(image, IID_IKQImage, reinterpret_cast<void**>(&matte), alphaFormat, flags, 15);
            if (SUCCEEDED(hr)) {
                void* mattePixels = nullptr;
                matte->GetPixels(&mattePixels);
                // The plane is memory of `matte`, so it is written out before that image is
                // released.
                hr = mattePixels ? writeAlpha(static_cast<BYTE*>(mattePixels)) : E_UNEXPECTED;
                matte->Release();
            }
        }
        if (FAILED(hr))
            return reportWrite(hr);
    }
    if (show && owner) {
        // Messages raised while the frame is displayed are not collected, and the previous setting
        // is put back afterwards. The result of the display is ignored, because the frame is
        // already stored.
        const BOOL previous = owner->SetErrorCollection(FALSE);
        owner->ShowStillImage(FALSE, image, TRUE);
        owner->SetErrorCollection(previous);
    }
    return S_OK;
}

// The first rows / 2 source rows form one field and the rest the other. With 4 rows and the flag
// set, source rows 0 and 1 go to target rows 0 and 2, and source rows 2 and 3 to target rows 1 and
// 3. Source and target must not overlap.
void MergeFieldsIntoFrame(BOOL firstFieldEven, const BYTE* source, BYTE* target, LONG width, LONG rows, LONG pixelBytes)
{
    // Widened before multiplying, so that large pictures do not overflow a LONG.
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
    const LONG first = rows / 2;
    const LONG firstStart = firstFieldEven ? 0 : 1;
    const LONG secondStart = 1 - firstStart;
    for (LONG i = 0; i < first; ++i)
        std::memcpy(target + static_cast<size_t>(firstStart + 2 * i) * row, source + static_cast<size_t>(i) * row, row);
    for (LONG i = 0; i < rows - first; ++i) {
        const LONG to = secondStart + 2 * i;
        // With 5 rows and the flag set, the second field's third row would go to row 5, which does
        // not exist. With the flag clear that field goes to rows 0, 2 and 4 and all of it fits.
        if (to >= rows)
            break; // an odd count never writes past the last row
        std::memcpy(target + static_cast<size_t>(to) * row, source + static_cast<size_t>(first + i) * row, row);
    }
}

// Takes rows 0, 2, 4 and so on, rows / 2 of them: 6 rows give 0, 2 and 4, while 5 rows give only 0
// and 2. `target` needs room for rows / 2 rows.
void ExtractFieldRows(const BYTE* source, ULONG rowBytes, LONG rows, BYTE* target)
{
    for (LONG i = 0; i < rows / 2; ++i)
        std::memcpy(target + static_cast<size_t>(i) * rowBytes, source + static_cast<size_t>(2 * i) * rowBytes,
                    rowBytes);
}

// Converts between two caller-owned buffers through images made for this call, so it needs no
// control and leaves the shared work images alone. Each buffer must hold a full frame of its
// format, because its size is computed here and not passed in. No LUT is applied.
HRESULT ConvertRawImage(const GUID& sourceFormat, const GUID& targetFormat, LONG width, LONG height, BYTE* sourceData,
                        BYTE* targetData)
{
    if (sourceFormat == GUID_NULL || targetFormat == GUID_NULL || width == 0 || height == 0 || !sourceData ||
        !targetData)
        return E_POINTER;
    // Both start as null so that the release code at the end is right whichever step failed.
    IKQImage* source = nullptr;
    IKQImage* target = nullptr;
    HRESULT hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&source));
    if (SUCCEEDED(hr))
        hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&target));
    if (SUCCEEDED(hr))
        hr = Wrap(source, sourceFormat, width, height, sourceData, FrameBytes(width, height, sourceFormat));
    if (SUCCEEDED(hr))
        hr = Wrap(target, targetFormat, width, height, targetData, FrameBytes(width, height, targetFormat));
    if (SUCCEEDED(hr))
        hr = qbILConvertImageMT(source, target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    if (source)
        source->Release();
    if (target)
        target->Release();
    return hr;
}

} // namespace fennix
