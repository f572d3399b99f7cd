/*
 * Provides two push sources that deliver one sample per frame on a timeline counted in frames. The
 * first asks a producer object for the picture of the current frame, adapts, scales and converts
 * it, and writes it in the connected video type. The second copies fixed-size records out of a
 * list. In both, FillBuffer stamps the sample in 100 ns units, advances the position last and
 * returns S_FALSE at the stop time. The position is guarded by m_cSharedState, which ChangeStart
 * also takes to rewind before it restarts the stream.
 */
#include "corbel/media_sources.h"

#include <corbel/hal_records.h>
#include <corbel/lut_helpers.h>
#include <corbel/node_queries.h>
#include <corbel/video_formats.h>

#include <kestral/colour.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/dib_rows.h>
#include <platform/com.h>
#include <tolm/tolm.h>

#include <cstdlib>
#include <cstring>

namespace {

using platform::ComPtr;

constexpr double kHundredNanoseconds = 10000000.0;
// FillBuffer copies this many bytes out of a record, so the size is pinned at compile time; a
// change in the structure's layout stops the build instead of altering the samples.
constexpr ULONG kRecordBytes = sizeof(QBAVIREFSTRUCT);
static_assert(kRecordBytes == 584);

// Re-expresses a time in units of ten million per second, whatever its own format. One frame at 25
// frames per second becomes 400000.
REFERENCE_TIME ToReferenceTime(const CKQTime& time)
{
    return static_cast<long long>(CKQTime(KQTF_USER_UNITS, time, kHundredNanoseconds));
}

// Size of a bitmap whose rows are padded to 32 bits. For 24 bits and a width of 10, 240 + 31 bits
// make 8 words or 32 bytes per row; a height of -480 counts as 480 rows, giving 15360 bytes. A
// total beyond 32 bits returns 0, which DecideBufferSize of the request stream refuses.
ULONG ImageBytes(WORD bits, LONG width, LONG height)
{
    const ULONGLONG rows = static_cast<ULONGLONG>(std::llabs(height));
    const ULONGLONG stride = ((static_cast<ULONGLONG>(bits) * static_cast<ULONGLONG>(width) + 31) >> 5) * 4;
    const ULONGLONG bytes = stride * rows;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(bytes);
}

// A video type with an 88-byte format block, all zero but the named fields.
void MakeVideoType(CMediaType* type, const GUID& subtype, WORD bits, DWORD compression, LONG width, LONG height,
                   double ticksPerSecond, ULONG sampleSize)
{
    type->InitMediaType();
    type->majortype = MEDIATYPE_Video;
    type->subtype = subtype;
    type->formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER info{};
    // At 25 ticks per second a frame lasts 400000 units. A rate of zero or below gives 0 and so
    // avoids the division.
    info.AvgTimePerFrame = ticksPerSecond > 0 ? static_cast<REFERENCE_TIME>(kHundredNanoseconds / ticksPerSecond) : 0;
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = compression;
    info.bmiHeader.biSizeImage = ImageBytes(bits, width, height);
    type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    // A sampleSize of 0 means that a sample is one whole picture. The record stream passes its
    // record size instead, since its samples do not hold pixels.
    type->SetSampleSize(sampleSize ? sampleSize : info.bmiHeader.biSizeImage);
}

HRESULT AskForBuffers(CMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG count, LONG size)
{
    if (!allocator || !request)
        return E_POINTER;
    request->cBuffers = count;
    request->cbBuffer = size;
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = allocator->SetProperties(request, &granted);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked. Buffers that are too small
    // count as failure here; the number granted is not checked.
    return granted.cbBuffer < size ? E_FAIL : S_OK;
}

} // namespace

// ---- request-data stream --------------------------------------------------------

CKQRequestDataStream::CKQRequestDataStream(CKQRequestDataSource* source, IKQRequestData* producer,
                                           const CKQTimeSpan& span, const tagKQGRAPHIMAGEPARAM& param, LONG width,
                                           LONG height, const qbILBox& srcBox, const qbILBox& dstBox,
                                           qbILInterpolationType interpolation, int offerARGB32, int videoLevels,
                                           int scaleParam1, int scaleParam2, const GUID& lut)
    : CSourceStream(source, L"KQRequestDataSource"), CSourceSeeking(&m_cSharedState),
      m_tCurrent(span.GetFormat(), 0.0, span.GetTicksPerSecond()), m_tsSpan(span), m_pRequestData(producer),
      m_Param(param), m_nWidth(width), m_nHeight(height), m_SrcBox(srcBox), m_DstBox(dstBox),
      m_eInterpolation(interpolation), m_bVideoLevels(videoLevels), m_lScaleParam1(scaleParam1),
      m_lScaleParam2(scaleParam2), m_bOfferARGB32(offerARGB32),
      m_bSourceIsYCC(vemtIsFormatYCC(param.idImageFormat) ? 1 : 0), m_guidLut(lut)
{
    // The stream holds its own reference to the producer, which the destructor gives back. A null
    // producer is allowed and leads PullImage to deliver black frames.
    if (m_pRequestData)
        m_pRequestData->AddRef();
    m_dwSeekingCaps =
        AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    // The stop starts out at the full duration, so without a seek the whole span is played.
    m_rtDuration = ToReferenceTime(span.GetDuration());
    m_rtStop = m_rtDuration;
}

CKQRequestDataStream::~CKQRequestDataStream()
{
    if (m_pRequestData)
        m_pRequestData->Release();
}

HRESULT CKQRequestDataStream::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    // The list order is the order of preference. With ARGB32 offered and a YCC source in video
    // levels, positions 0, 1 and 2 are ARGB32, UYVY and RGB24, and 3 ends the list; with neither,
    // RGB24 is at position 0.
    std::vector<GUID> subtypes;
    if (m_bOfferARGB32)
        subtypes.push_back(MEDIASUBTYPE_ARGB32);
    if (m_bSourceIsYCC && m_bVideoLevels)
        subtypes.push_back(MEDIASUBTYPE_UYVY);
    subtypes.push_back(MEDIASUBTYPE_RGB24);
    if (position >= static_cast<int>(subtypes.size()))
        return VFW_S_NO_MORE_ITEMS;
    const GUID& subtype = subtypes[static_cast<size_t>(position)];
    const bool uyvy = subtype == MEDIASUBTYPE_UYVY;
    const WORD bits = uyvy ? 16 : subtype == MEDIASUBTYPE_ARGB32 ? 32 : 24;
    MakeVideoType(type, subtype, bits, uyvy ? MakeFourCC('U', 'Y', 'V', 'Y') : 0, m_nWidth, m_nHeight,
                  m_tCurrent.GetTicksPerSecond(), 0);
    return S_OK;
}

HRESULT CKQRequestDataStream::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (type->majortype != MEDIATYPE_Video || !type->bFixedSizeSamples)
        return E_INVALIDARG;
    // The conditions mirror GetMediaType, with one addition: AYUV is accepted when a receiver
    // proposes it, though it is not in the offered list.
    const GUID& s = type->subtype;
    const bool known = s == MEDIASUBTYPE_RGB24 || (s == MEDIASUBTYPE_ARGB32 && m_bOfferARGB32) ||
                       (s == MEDIASUBTYPE_UYVY && m_bSourceIsYCC && m_bVideoLevels) ||
                       (s == MEDIASUBTYPE_AYUV && m_bOfferARGB32 && m_bSourceIsYCC && m_bVideoLevels);
    if (!known)
        return E_INVALIDARG;
    VIDEOINFOHEADER info;
    if (type->formattype != FORMAT_VideoInfo || !ReadVideoInfo(*type, info))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CKQRequestDataStream::SetMediaType(const CMediaType* type)
{
    const HRESULT hr = CSourceStream::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    // The working format of the pictures is derived from the type the base class has just stored.
    // Uncompressed types, both 24 and 32 bits, are handled as 32-bit RGBA and brought to their
    // final byte order in FillBuffer. If no header can be read, the zeroed structure leads to the
    // same branch.
    VIDEOINFOHEADER info{};
    ReadVideoInfo(m_mt, info);
    if (info.bmiHeader.biCompression == MakeFourCC('A', 'Y', 'U', 'V'))
        m_guidOutputFormat = MFIF_CbYCrA_8_4444;
    else if (info.bmiHeader.biCompression == MakeFourCC('U', 'Y', 'V', 'Y'))
        m_guidOutputFormat = MFIF_CbYCrY_16;
    else
        m_guidOutputFormat = m_bVideoLevels ? MFIF_RGBA_RAW_32_VIDEO : MFIF_RGBA_RAW_32;
    return hr;
}

HRESULT CKQRequestDataStream::DecideBufferSize(CMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    VIDEOINFOHEADER info;
    if (!allocator || !request)
        return E_POINTER;
    // A zero image size is what ImageBytes reports for a picture too large for 32 bits, so such a
    // type ends here and no empty buffers are requested.
    if (!ReadVideoInfo(m_mt, info) || info.bmiHeader.biSizeImage == 0)
        return E_INVALIDARG;
    return AskForBuffers(allocator, request, 2, static_cast<LONG>(info.bmiHeader.biSizeImage));
}

// Brings a pulled image to the project's video through the stream's LUT.
HRESULT CKQRequestDataStream::AdaptToProjectVideo(IKQImage** image)
{
    // The caller keeps ownership of *image throughout. A replacement is stored there after the old
    // image is released, and on failure *image still holds a valid reference for the caller to
    // release.
    tagKQHwVideoFormat project{};
    project.dwSize = 88;
    HRESULT hr = KQContentGetCurrentVideoFormat(&project);
    if (FAILED(hr))
        return hr;
    GUID format{};
    (*image)->GetFormat(&format);
    // Ten-bit RGB is reduced to 32-bit RGBA before a LUT is applied. If that conversion fails, the
    // work goes on with the original image.
    if (vemtIsFormatRGB10(format)) {
        IKQImage* converted = nullptr;
        if (SUCCEEDED(qbILConvertImageMT(*image, IID_IKQImage, reinterpret_cast<void**>(&converted), MFIF_RGBA_RAW_32,
                                         qbILGetAllFlags(), QBIL_CHANNELS_ALL))) {
            (*image)->Release();
            *image = converted;
        }
    }
    IKQImage* adapted = nullptr;
    if (vemtIsFormatYCC(project.idImageFormat)) {
        const GUID videoLevels = KQGetPresetLUTId(LutPreset_ITU601_709);
        if (m_guidLut == videoLevels) {
            // The pictures are in video levels already: say so in the output.
            m_bVideoLevels = 1;
            // PullImage compares the picture's format with m_guidOutputFormat after this call, so
            // the switch already takes effect for the frame being pulled.
            if (m_guidOutputFormat == MFIF_RGBA_RAW_32)
                m_guidOutputFormat = MFIF_RGBA_RAW_32_VIDEO;
            return S_OK;
        }
        hr = KQLUTHelperApplyConcatenatedLut(videoLevels, m_guidLut, *image, &adapted);
    } else {
        // A linear LUT for a project format that is not YCC needs no change, so the image is left
        // as it is.
        if (m_guidLut == KQGetPresetLUTId(LutPreset_Linear))
            return S_OK;
        hr = KQLUTHelperApplyReverseLut(m_guidLut, *image, &adapted, 1.0f);
    }
    if (FAILED(hr))
        return hr;
    // A helper may succeed without producing a new image; then the present one stays.
    if (adapted) {
        (*image)->Release();
        *image = adapted;
    }
    return S_OK;
}

// Produces the picture of the current frame in the output size and in m_guidOutputFormat. The
// order is request, LUT, scaling, format conversion. On success the caller owns the returned
// image; on failure *out stays null and the intermediate images have been released.
HRESULT CKQRequestDataStream::PullImage(IKQImage** out)
{
    *out = nullptr;
    tagKQGRAPHIMAGEPARAM request = m_Param;
    // The request covers one frame. m_tCurrent counts from the start of the span, so with a span
    // starting at 100 and a current position of 5 the producer is asked for 105 to 106.
    CKQTimeSpan span(m_tsSpan.GetStart() + m_tCurrent, m_tsSpan.GetStart() + m_tCurrent + 1.0);
    request.tsSpan = span;
    tagKQGRAPHDATA data{};
    data.cbSize = 24;
    const HRESULT asked = m_pRequestData ? m_pRequestData->RequestData(nullptr, &request, &data) : E_POINTER;
    ComPtr<IUnknown> result;
    result.attach(data.pUnkResult);
    IKQImage* image = nullptr;
    HRESULT hr = S_OK;
    // A failed request and an empty result are treated alike: a black frame takes the place of the
    // picture, so a gap in the material does not end the stream.
    if (FAILED(asked) || !result) {
        // Nothing to show: opaque black of the output size.
        if (FAILED(hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image))))
            return hr;
        // The black picture is made directly in the output format and size, so it needs none of
        // the later steps and FillBuffer can handle it like other frames.
        image->SetFormat(m_guidOutputFormat);
        image->SetSize(m_nWidth, std::abs(m_nHeight));
        hr = image->Allocate(m_nWidth, std::abs(m_nHeight));
        image->SetAspect(request.fWorldWidth, request.fWorldHeight);
        image->SetPosition(0.0, 0.0);
        if (SUCCEEDED(hr))
            hr = qbILFillImageWithColor(image, qbILColor(0.0, 0.0, 0.0, 1.0), QBIL_CHANNELS_ALL, nullptr, nullptr);
        if (FAILED(hr)) {
            image->Release();
            return hr;
        }
        *out = image;
        return S_OK;
    }
    if (FAILED(hr = KQGetImageFromRTData(result.get(), IID_IKQImage, GUID_NULL, reinterpret_cast<void**>(&image))))
        return hr;
    if (m_guidLut != GUID_NULL && FAILED(hr = AdaptToProjectVideo(&image))) {
        image->Release();
        return hr;
    }
    // The source region onto the output region of a frame of the output size.
    GUID format{};
    // Read only now because AdaptToProjectVideo may have replaced the image with one in another
    // format. The scaled frame is created in this same format, and a change of format is left to
    // the last step.
    image->GetFormat(&format);
    IKQImage* scaled = nullptr;
    hr = qbILCreateAndAllocImage(IID_IKQImage, m_nWidth, std::abs(m_nHeight), format, 0,
                                 reinterpret_cast<void**>(&scaled));
    if (SUCCEEDED(hr))
        hr = qbILScaleRegion(image, &m_SrcBox, scaled, &m_DstBox);
    // The source image is no longer needed whether or not scaling worked, so it is released before
    // the result is checked.
    image->Release();
    if (FAILED(hr)) {
        if (scaled)
            scaled->Release();
        return hr;
    }
    image = scaled;
    if (format != m_guidOutputFormat) {
        IKQImage* converted = nullptr;
        hr = qbILConvertImage(image, IID_IKQImage, reinterpret_cast<void**>(&converted), m_guidOutputFormat,
                              qbILGetAllFlags(), QBIL_CHANNELS_ALL);
        // Released before the check for the same reason: from here on just the converted image
        // matters, and on failure nothing is left to free.
        image->Release();
        if (FAILED(hr))
            return hr;
        image = converted;
    }
    *out = image;
    return S_OK;
}

HRESULT CKQRequestDataStream::FillBuffer(CMediaSample* sample)
{
    // The lock is held through the producer's work, so a seek cannot change m_tCurrent between
    // reading the start time and advancing past the frame.
    CAutoLock hold(&m_cSharedState);
    VIDEOINFOHEADER info;
    if (!sample || !ReadVideoInfo(m_mt, info))
        return E_POINTER;
    const REFERENCE_TIME start = ToReferenceTime(m_tCurrent);
    // A span of 50 frames at 25 per second stops at 20000000. Frame 49 starts at 19600000 and is
    // sent; frame 50 would start exactly at the stop, so the stream ends.
    if (start >= m_rtStop)
        return S_FALSE;
    const REFERENCE_TIME stop = ToReferenceTime(m_tCurrent + 1.0);
    BYTE* buffer = sample->GetPointer();
    if (!buffer)
        return E_POINTER;
    // Checked before the picture is pulled, so a buffer that is too small costs no rendering.
    if (static_cast<ULONG>(sample->GetSize()) < info.bmiHeader.biSizeImage)
        return VFW_E_BUFFER_OVERFLOW;

    IKQImage* raw = nullptr;
    HRESULT hr = PullImage(&raw);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQImage> image;
    // The smart pointer takes over the reference returned by PullImage, so that the early returns
    // below release the image.
    image.attach(raw);
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    void* pixels = nullptr;
    hr = image->GetPixels(&pixels);
    if (FAILED(hr) || !pixels)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    const BYTE* in = static_cast<const BYTE*>(pixels);
    // Compressed types here are YCC layouts in which PullImage has already delivered the bytes, so
    // they are copied whole. For compression 0 the RGBA pixels still have to be rearranged row by
    // row.
    if (info.bmiHeader.biCompression != 0) {
        ULONG have = 0;
        image->GetBufferSize(&have);
        hr = qbILMemCopy(in, buffer, std::min(have, info.bmiHeader.biSizeImage));
    } else {
        // For a width of 10, a 32-bit row takes 40 bytes, and a 24-bit row takes 30 bytes padded
        // to 32.
        const size_t outStride = info.bmiHeader.biBitCount == 32 ? static_cast<size_t>(w) * 4
                                                                 : (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
        // The stride and row count come from the image and the limit from the connected type. If
        // the two disagree, this stops the loop from writing past the size that the buffer was
        // checked against.
        if (outStride * static_cast<size_t>(h) > info.bmiHeader.biSizeImage)
            return VFW_E_BUFFER_OVERFLOW;
        for (LONG row = 0; row < h; ++row) {
            const BYTE* source = in + static_cast<size_t>(row) * static_cast<size_t>(w) * 4;
            BYTE* target = buffer + static_cast<size_t>(row) * outStride;
            if (info.bmiHeader.biBitCount == 32)
                qbILRowRgba32ToDib32(source, target, w);
            else
                qbILRowRgba32ToDib24(source, target, w);
        }
    }
    if (FAILED(hr))
        return hr;
    // The position moves on only after the picture is in the buffer, so a failed call leaves it on
    // the same frame. Rounding keeps it on whole frames, so that small errors do not build up over
    // many additions.
    m_tCurrent = (m_tCurrent + 1.0).Round();
    sample->SetMediaType(&m_mt);
    sample->SetActualDataLength(static_cast<LONG>(info.bmiHeader.biSizeImage));
    REFERENCE_TIME times[2] = {start, stop};
    sample->SetTime(&times[0], &times[1]);
    sample->SetSyncPoint(true);
    return S_OK;
}

HRESULT CKQRequestDataStream::ChangeStart()
{
    {
        // The inner block releases the lock before Restart is called. A FillBuffer waiting for the
        // lock can then finish, and Restart does not have to wait for a thread that is itself
        // blocked here.
        CAutoLock hold(&m_cSharedState);
        m_tCurrent = 0.0;
    }
    return Restart();
}

CKQRequestDataSource::CKQRequestDataSource(IKQRequestData* producer, const CKQTimeSpan& span,
                                           const tagKQGRAPHIMAGEPARAM& param, LONG width, LONG height,
                                           const qbILBox& srcBox, const qbILBox& dstBox,
                                           qbILInterpolationType interpolation, int offerARGB32, int videoLevels,
                                           int scaleParam1, int scaleParam2, const GUID& lut)
    : CSource(CLSID_KQRequestDataSource)
{
    m_stream =
        std::make_unique<CKQRequestDataStream>(this, producer, span, param, width, height, srcBox, dstBox,
                                               interpolation, offerARGB32, videoLevels, scaleParam1, scaleParam2, lut);
}

CKQRequestDataSource::~CKQRequestDataSource()
{
    // The body runs before m_stream is destroyed, so the filter is stopped while its stream still
    // exists.
    Stop();
}

// ---- reference-record stream ----------------------------------------------------

CAviRefDataStream::CAviRefDataStream(CAviRefDataSource* source, const std::vector<QBAVIREFSTRUCT>& records, LONG width,
                                     LONG height, tagKQTIMEFORMAT format)
    : CSourceStream(source, L"AviRefDataSource"), CSourceSeeking(&m_cSharedState), m_Records(records),
      m_eTimeFormat(format), m_nWidth(width), m_nHeight(height)
{
    m_dwSeekingCaps =
        AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    // The duration is the start time of the frame after the last record; an empty list gives zero,
    // and the first FillBuffer then ends the stream.
    m_rtDuration = FrameTime(static_cast<LONG>(m_Records.size()));
    m_rtStop = m_rtDuration;
}

// Converts a frame number in the stream's time format to 100 ns units: 3 frames at 25 per second
// give 1200000.
REFERENCE_TIME CAviRefDataStream::FrameTime(LONG frames) const
{
    return ToReferenceTime(CKQTime(m_eTimeFormat, static_cast<double>(frames)));
}

HRESULT CAviRefDataStream::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    // Width, height and the 32-bit depth describe the pictures that the records stand for, while
    // the sample size is that of one record. The two are unrelated, and buffers are sized by the
    // record.
    MakeVideoType(type, FourCCSubtype(kFourCCReferenceRecords), 32, kFourCCReferenceRecords, m_nWidth, m_nHeight,
                  CKQTime(m_eTimeFormat, 0.0).GetTicksPerSecond(), kRecordBytes);
    return S_OK;
}

HRESULT CAviRefDataStream::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // The size and rate in the header are not compared with the stream's own. It is enough that
    // the block can be read and that the subtype is the one for records.
    VIDEOINFOHEADER info;
    if (type->majortype != MEDIATYPE_Video || type->subtype != FourCCSubtype(kFourCCReferenceRecords) ||
        !type->bFixedSizeSamples || type->formattype != FORMAT_VideoInfo || !ReadVideoInfo(*type, info))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CAviRefDataStream::DecideBufferSize(CMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return AskForBuffers(allocator, request, 1, static_cast<LONG>(kRecordBytes));
}

// Delivers the record at m_nIndex as one sample. The index is advanced only after the copy, so a
// null or undersized buffer leaves the stream on the same record.
HRESULT CAviRefDataStream::FillBuffer(CMediaSample* sample)
{
    CAutoLock hold(&m_cSharedState);
    if (!sample)
        return E_POINTER;
    const REFERENCE_TIME start = FrameTime(m_nIndex);
    // No record lies beyond the last one, whatever the stop position says.
    if (start >= m_rtStop || m_nIndex >= static_cast<LONG>(m_Records.size()))
        return S_FALSE;
    // The end time is computed from the next index, not by adding a frame length to the start.
    // Each sample therefore ends exactly where the next begins, even when a frame is not a whole
    // number of units.
    REFERENCE_TIME times[2] = {start, FrameTime(m_nIndex + 1)};
    BYTE* buffer = sample->GetPointer();
    if (!buffer)
        return E_POINTER;
    if (static_cast<ULONG>(sample->GetSize()) < kRecordBytes)
        return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(buffer, m_Records[static_cast<size_t>(m_nIndex)].bytes.data(), kRecordBytes);
    sample->SetActualDataLength(static_cast<LONG>(kRecordBytes));
    ++m_nIndex;
    sample->SetTime(&times[0], &times[1]);
    sample->SetSyncPoint(true);
    return S_OK;
}

HRESULT CAviRefDataStream::ChangeStart()
{
    {
        // As in the request stream, the index is reset under the lock and the lock is released
        // before Restart, so a thread inside FillBuffer can complete.
        CAutoLock hold(&m_cSharedState);
        m_nIndex = 0;
    }
    return Restart();
}

CAviRefDataSource::CAviRefDataSource(const std::vector<QBAVIREFSTRUCT>& records, LONG width, LONG height,
                                     tagKQTIMEFORMAT format)
    : CSource(CLSID_KQRequestDataSource)
{
    m_stream = std::make_unique<CAviRefDataStream>(this, records, width, height, format);
}

CAviRefDataSource::~CAviRefDataSource()
{
    // Stops the filter while the stream and its records still exist, since members are destroyed
    // after this body.
    Stop();
}
