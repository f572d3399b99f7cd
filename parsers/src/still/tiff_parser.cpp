#include "still/tiff_parser.h"

#include "still/image_target.h"
#include "still/row_converters.h"
#include "still/still_files.h"
#include "still/tiff_samples.h"

#include <harlen/frame_limits.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/text.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace harlen;
using harlen::still::TiffLayout;

namespace {

const ExportChoice kTiffChoices[] = {{kExport8Bit, kExportNone | kExportLZW | kExportJPEG},
                                     {kExport16Bit, kExportNone | kExportLZW},
                                     {kExportFloat, kExportNone | kExportLZW}};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// libtiff's last warning on the reading thread: its fax decoders tell what
// they found in a strip that fails as warnings, and say nothing more.
thread_local std::wstring t_lastWarning;

void TiffWarningHandler(const char*, const char* format, va_list arguments)
{
    char text[512];
    if (format && std::vsnprintf(text, sizeof text, format, arguments) >= 0)
        t_lastWarning = platform::FromUtf8(text);
}

// Forgets what libtiff said before a picture's decode (an error it read past on
// opening the file), so that a failed decode gives only its own words.
void BeginDecode()
{
    TakeWhyRefused();
    t_lastWarning.clear();
}

// A read that failed keeps libtiff's words for why: its error, else the last
// warning it gave while decoding, before the generic words are the only ones.
HRESULT ReadFailed(HRESULT hr)
{
    std::wstring said = TakeWhyRefused();
    if (said.empty() && !t_lastWarning.empty())
        said = L"its TIFF reader found: " + t_lastWarning;
    if (!said.empty())
        SayWhyRefused(said);
    return hr;
}

// libtiff's words for what it found wrong, kept on the reading thread for the
// scan that asked instead of going to the standard error stream.
void TiffErrorHandler(const char*, const char* format, va_list arguments)
{
    char text[512];
    if (!format || std::vsnprintf(text, sizeof text, format, arguments) < 0)
        return;
    SayWhyRefused(L"its TIFF reader found: " + platform::FromUtf8(text));
}

Tiff OpenTiff(const std::string& native, const char* mode)
{
    return Tiff(native.empty() ? nullptr : TIFFOpen(native.c_str(), mode));
}

// libtiff opens no file whose header points at no directory, and says nothing:
// the header's own first-directory offset names it.
void SayWhyNotOpened(const std::wstring& path)
{
    const std::wstring said = TakeWhyRefused();
    if (!said.empty()) {
        SayWhyRefused(said);
        return;
    }
    still::File file = still::OpenRead(path);
    std::uint8_t head[8] = {};
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head)
        return;
    const bool big = head[0] == 'M' && head[1] == 'M';
    if ((big || (head[0] == 'I' && head[1] == 'I')) && still::Load16(head + 2, big) == 42 &&
        still::Load32(head + 4, big) == 0)
        SayWhyRefused(L"its header points at no image directory (offset 0)");
}

// Samples deeper than 8 bits and float samples are delivered as float RGBA;
// log luminance is read through libtiff's RGBA road.
bool DeliveredAsFloat(const TiffLayout& t)
{
    return !t.LogLuminance() && (t.bits > 8 || t.sampleFormat == SAMPLEFORMAT_IEEEFP);
}

// The shown picture's aspect, by the resolutions of the stored one.
void SetTiffAspect(IKQImage* image, const TiffLayout& t)
{
    const double aspect = static_cast<double>(t.xResolution) / t.yResolution;
    if (t.Transposed())
        image->SetAspect(t.height, t.width / aspect);
    else
        image->SetAspect(t.width, t.height * aspect);
}

} // namespace

CKQTIFFFileParser::CKQTIFFFileParser() : CKQCompressedStillParser(kTiffChoices, 3, 0x82, 0xA2, kExportNone)
{
    // libtiff's messages would otherwise go to the standard error stream.
    TIFFSetErrorHandler(TiffErrorHandler);
    TIFFSetWarningHandler(TiffWarningHandler);
}

STDMETHODIMP CKQTIFFFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    tagKQImageStreamFormat* record = nullptr;
    HRESULT hr = BeginStreamFormat(type, format, true, &record);
    if (FAILED(hr))
        return hr;
    Tiff tiff = OpenTiff(still::NativePath(CurrentPath()), "r");
    if (!tiff)
        SayWhyNotOpened(CurrentPath());
    TiffLayout t;
    if (!tiff || !t.Read(tiff.get()))
        return E_FAIL;
    if (const std::wstring why = still::TiffRefusal(tiff.get(), t); !why.empty())
        return still::RefuseKind(why);
    // An error libtiff read past is no reason for a file that opens.
    TakeWhyRefused();
    if (t.width > 0x7FFFFFFF || t.height > 0x7FFFFFFF)
        return RefuseDamaged(PictureSizeClaim(static_cast<std::int32_t>(t.width), static_cast<std::int32_t>(t.height)));
    if (HRESULT checked = still::CheckTiffData(tiff.get(), t, still::FileBytes(still::OpenRead(CurrentPath()).get()));
        FAILED(checked))
        return checked;
    if (HRESULT checked = DeliveredAsFloat(t) ? still::CheckFloatFrame(t.width, t.height) : S_OK; FAILED(checked))
        return checked;
    record->frames = FrameCount();
    record->width = static_cast<LONG>(t.ShownWidth());
    record->height = static_cast<LONG>(t.ShownHeight());
    record->layout = 1;
    record->components = t.samples;
    record->hasAlpha = t.HasAlpha();
    record->bitsPerPixel = static_cast<USHORT>(t.samples * still::DeliveredDepth(t.LogLuminance() ? 8 : t.bits));
    record->frameRate = -1.0;
    // A transposed picture's rows are the shown picture's columns.
    const double aspect = static_cast<double>(t.yResolution) / t.xResolution;
    record->pixelAspect = !t.hasResolution ? 1.0 : t.Transposed() ? 1.0 / aspect : aspect;
    return S_OK;
}

STDMETHODIMP CKQTIFFFileParser::ReadImage(IKQImage* image, LONG frame)
{
    HRESULT hr = SelectImageFile(image, frame);
    if (FAILED(hr))
        return hr;
    Tiff tiff = OpenTiff(still::NativePath(CurrentPath()), "r");
    TiffLayout t;
    if (!tiff || !t.Read(tiff.get()))
        return E_FAIL;
    if (t.width > 0x7FFFFFFF || t.height > 0x7FFFFFFF)
        return E_FAIL;
    // The strips must lie in the file, and the frame must fit the ceiling,
    // before the frame is allocated.
    hr = still::CheckTiffData(tiff.get(), t, still::FileBytes(still::OpenRead(CurrentPath()).get()));
    if (FAILED(hr))
        return hr;

    GUID clientFormat{};
    image->GetFormat(&clientFormat);
    const GUID& native8 = still::NativeRgba8(m_videoRange);
    // A client of another format than the roads' own takes the rows a band at a
    // time, read strip by strip (or row by row where a strip is much larger than
    // a band), so that no frame of the picture is held beside the client's
    // picture (from the top, or from the bottom up, right to left or not; or,
    // where the shown rows are the stored columns, in passes over the strips).
    // 8-bit grey and RGB keep their bytes in 8-bit bands; the rest comes as float.
    if (clientFormat != VEMTUID_NULL && clientFormat != MFIF_RGBA_FLOAT && clientFormat != native8 &&
        still::TiffRowsRead(tiff.get(), t)) {
        still::TiffBandReader reader;
        still::RowBands bands;
        if (FAILED(hr = reader.Begin(tiff.get(), t, m_videoRange, std::min(t.height, still::kTiffBandRows))))
            return hr;
        const bool eight = reader.EightBit();
        const std::uint32_t width = t.ShownWidth(), height = t.ShownHeight();
        if (FAILED(hr = bands.Begin(image, eight ? native8 : MFIF_RGBA_FLOAT, static_cast<LONG>(width),
                                    static_cast<LONG>(height))))
            return hr;
        auto* band = static_cast<std::uint8_t*>(bands.Pixels());
        if (!band)
            return E_UNEXPECTED;
        const auto bandRows = static_cast<std::uint32_t>(bands.BandRows());
        const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * (eight ? 4 : 16);
        BeginDecode();
        for (std::uint32_t top = 0; top < height; top += bandRows) {
            const std::uint32_t rows = std::min(bandRows, height - top);
            // 8-bit bands keep their bottom row first: the band's top row is its last.
            std::uint8_t* first = eight ? band + rowBytes * (bandRows - 1) : band;
            if (FAILED(hr = reader.Read(rows, first, eight ? -rowBytes : rowBytes)))
                return ReadFailed(hr);
            if (FAILED(hr = bands.Put(static_cast<LONG>(top), static_cast<LONG>(rows))))
                return hr;
        }
        SetTiffAspect(image, t);
        return S_OK;
    }
    // libtiff's RGBA interface keeps 8 bits: it reads what it can of 8-bit
    // delivery and of shallow pictures, and what the sample road cannot. It
    // drops the alpha of deep grey, so a deep picture with alpha takes the
    // sample road for every delivery.
    const std::wstring why = still::TiffSampleRefusal(tiff.get(), t);
    const bool deep = DeliveredAsFloat(t);
    const bool rgbaRoad =
        (!deep || !why.empty() || (clientFormat == native8 && !t.HasAlpha())) && still::TiffRgbaReads(tiff.get(), t);
    if (!rgbaRoad && !why.empty())
        return still::RefuseKind(why);
    still::ImageTarget target;
    hr = target.Prepare(image, rgbaRoad ? native8 : MFIF_RGBA_FLOAT, static_cast<LONG>(t.ShownWidth()),
                        static_cast<LONG>(t.ShownHeight()));
    if (FAILED(hr))
        return hr;
    auto* pixels = target.Pixels();
    if (!pixels)
        return E_UNEXPECTED;

    // A picture of another orientation is read as it is stored, then laid out as shown.
    const bool oriented = t.orientation != ORIENTATION_TOPLEFT;
    const std::size_t storedPixels = oriented ? std::size_t(t.width) * t.height : 0;
    if (rgbaRoad) {
        std::vector<uint32_t> stored(storedPixels);
        TIFFRGBAImage rgba{};
        char message[1024] = {};
        // The colour comes as it is stored, as every kind's does, whatever the
        // file says of its alpha: told of unassociated alpha the interface would
        // take it with the colour (over black), and it drops one of no kind.
        if (t.HasAlpha())
            still::TakeAlphaAsStored(tiff.get());
        // A strip that fails to decode fails the picture, with libtiff's words,
        // rather than leaving its rows black.
        if (!TIFFRGBAImageBegin(&rgba, tiff.get(), 1, message))
            return RefuseDamaged(L"its TIFF reader found: " + platform::FromUtf8(message));
        // Asked for the orientation it has, the interface turns nothing.
        if (oriented)
            rgba.req_orientation = rgba.orientation;
        BeginDecode();
        const int ok = TIFFRGBAImageGet(&rgba, oriented ? stored.data() : static_cast<uint32_t*>(pixels), t.width,
                                        t.height);
        TIFFRGBAImageEnd(&rgba);
        if (!ok)
            return ReadFailed(E_FAIL);
        if (oriented)
            still::OrientStoredPixels(t.width, t.height, t.orientation, stored.data(), false,
                                      static_cast<uint32_t*>(pixels), true);
    } else {
        std::vector<float> stored(storedPixels * 4);
        BeginDecode();
        hr = still::ReadTiffSamples(tiff.get(), t, m_videoRange, oriented ? stored.data() : static_cast<float*>(pixels));
        if (FAILED(hr))
            return ReadFailed(hr);
        if (oriented)
            still::OrientStoredPixels(t.width, t.height, t.orientation, stored.data(), false,
                                      static_cast<float*>(pixels), false);
    }
    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    SetTiffAspect(image, t);
    return S_OK;
}

STDMETHODIMP CKQTIFFFileParser::WriteImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    if (m_compression.pixelFormat == 0) {
        GUID format{};
        image->GetFormat(&format);
        const ULONG channel = vemtGetChannelSizeFromFormat(format);
        m_compression.pixelFormat = channel == 1 ? kExport8Bit : channel == 2 ? kExport16Bit : kExportFloat;
    }
    const DWORD code = m_compression.pixelFormat;
    const int bits = code == kExportFloat ? 32 : code == kExport16Bit ? 16 : 8;
    platform::ComPtr<IKQImage> copy;
    HRESULT hr = still::ConvertedCopy(image, bits == 8 ? still::NativeRgba8(m_videoRange) : MFIF_RGBA_FLOAT, &copy);
    if (FAILED(hr))
        return hr;
    hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    LONG width = 0, height = 0;
    copy->GetSize(&width, &height);
    double a = 0, b = 0;
    copy->GetAspect(&a, &b);
    void* raw = nullptr;
    copy->GetPixels(&raw);
    if (!raw || width < 1 || height < 1)
        return E_FAIL;
    const auto* pixels = static_cast<const std::uint8_t*>(raw);

    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())))
        return E_FAIL;
    {
        Tiff tiff = OpenTiff(out.TemporaryPath(), "wb");
        if (!tiff)
            return E_FAIL;
        TIFF* t = tiff.get();
        const uint16_t samples = m_alpha ? 4 : 3;
        uint16_t compression = COMPRESSION_NONE;
        switch (m_compression.compression) {
        case kExportLZW: compression = COMPRESSION_LZW; break;
        case kExportJPEG: compression = COMPRESSION_JPEG; break;
        case kExportPackBits: compression = COMPRESSION_PACKBITS; break;
        default: compression = COMPRESSION_NONE; break;
        }
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0xFFFFFFFFu));
        TIFFSetField(t, TIFFTAG_SOFTWARE, "Vorn KQ");
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 1.0f);
        const double yResolution = (a > 0 && b > 0) ? double(height) * a / width / b : 1.0;
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(yResolution));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
        if (samples == 4) {
            const uint16_t extra[1] = {EXTRASAMPLE_UNSPECIFIED};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        if (compression == COMPRESSION_JPEG)
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, static_cast<int>(m_compression.quality));
        if (bits == 32)
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * samples * (bits / 8));
        for (LONG i = 0; i < height; ++i) {
            // 8-bit images keep the bottom line first, float images the top line.
            const LONG source = bits == 8 ? height - 1 - i : i;
            const std::size_t pixelBytes = bits == 8 ? 4 : 16;
            const std::uint8_t* in = pixels + static_cast<std::size_t>(source) * width * pixelBytes;
            if (bits == 8) {
                for (LONG x = 0; x < width; ++x)
                    std::memcpy(row.data() + static_cast<std::size_t>(x) * samples, in + 4 * x, samples);
            } else if (bits == 16) {
                still::RgbaFloatToRow16(reinterpret_cast<const float*>(in), false, samples, m_videoRange,
                                        static_cast<std::uint32_t>(width), row.data());
            } else {
                for (LONG x = 0; x < width; ++x)
                    std::memcpy(row.data() + static_cast<std::size_t>(x) * samples * 4, in + 16 * x, samples * 4u);
            }
            if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(i), 0) < 0)
                return E_FAIL;
        }
        if (!TIFFFlush(t))
            return E_FAIL;
    }
    return out.Commit();
}

namespace harlen {
IUnknown* CreateTiffParser()
{
    return still::NewParser<CKQTIFFFileParser>();
}
} // namespace harlen
