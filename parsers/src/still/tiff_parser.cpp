#include "still/tiff_parser.h"

#include "still/image_target.h"
#include "still/row_converters.h"
#include "still/still_files.h"

#include <harlen/frame_limits.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/text.h>

#include <tiffio.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace harlen;

namespace {

const ExportChoice kTiffChoices[] = {{kExport8Bit, kExportNone | kExportLZW | kExportJPEG},
                                     {kExport16Bit, kExportNone | kExportLZW},
                                     {kExportFloat, kExportNone | kExportLZW}};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// The fields every read needs; false when one is missing.
struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, photometric = 0, samples = 0, planar = 0, sampleFormat = SAMPLEFORMAT_IEEEFP;
    float xResolution = 1.0f, yResolution = 1.0f;
    bool hasResolution = false;

    bool Read(TIFF* tiff)
    {
        if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 ||
            TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits) != 1 ||
            TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
            TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) != 1 ||
            TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar) != 1)
            return false;
        if (TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat) != 1 || sampleFormat == SAMPLEFORMAT_VOID)
            sampleFormat = SAMPLEFORMAT_IEEEFP;
        const bool x = TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution) == 1;
        const bool y = TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution) == 1;
        if (!x)
            xResolution = 1.0f;
        if (!y)
            yResolution = 1.0f;
        hasResolution = x && y && xResolution != 0 && yResolution != 0;
        return width > 0 && height > 0;
    }
};

void SilentTiffHandler(const char*, const char*, va_list)
{
}

Tiff OpenTiff(const std::string& native, const char* mode)
{
    return Tiff(native.empty() ? nullptr : TIFFOpen(native.c_str(), mode));
}

// One decoded row of float samples into RGBA floats; false for a combination
// the float path does not read.
bool ConvertRow(const TiffLayout& t, const std::uint8_t* in, bool video, float* out)
{
    const uint32_t w = t.width;
    const int n = t.samples;
    if (t.photometric == PHOTOMETRIC_RGB) {
        if (t.bits == 16) {
            if (n != 3 && n != 4)
                return false;
            still::Row16ToRgbaFloat(in, false, n, video, w, out);
            return true;
        }
        if (n != 3 && n != 4)
            return t.sampleFormat == SAMPLEFORMAT_IEEEFP ? false : true;
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                if (c >= n) {
                    out[4 * x + c] = 1.0f;
                    continue;
                }
                const std::uint8_t* s = in + 4 * (x * n + c);
                if (t.sampleFormat == SAMPLEFORMAT_IEEEFP) {
                    float v;
                    std::memcpy(&v, s, 4);
                    out[4 * x + c] =
                        video && c < 3 ? static_cast<float>((v - 0.06250000001455192) * 1.0893617018740227) : v;
                } else {
                    uint32_t v;
                    std::memcpy(&v, s, 4);
                    out[4 * x + c] = video && c < 3
                                         ? static_cast<float>((double(v) - 268435456.0) * 2.53636786278258e-10)
                                         : static_cast<float>(v * 2.3283064370807974e-10);
                }
            }
        return true;
    }
    if (t.photometric == PHOTOMETRIC_MINISBLACK && n == 1) {
        for (uint32_t x = 0; x < w; ++x) {
            float v;
            if (t.bits == 16) {
                uint16_t s;
                std::memcpy(&s, in + 2 * x, 2);
                v = video ? (s - 4112.0f) / 56283.0f : s / 65535.0f;
            } else {
                uint32_t s;
                std::memcpy(&s, in + 4 * x, 4);
                v = video ? static_cast<float>((s - 268697856.1876833) * 2.5338909416315486e-10)
                          : static_cast<float>(s * 2.3283064370807974e-10);
            }
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = v;
            out[4 * x + 3] = 1.0f;
        }
        return true;
    }
    if (t.photometric == PHOTOMETRIC_LOGLUV && n == 3) {
        for (uint32_t x = 0; x < w; ++x) {
            float X, Y, Z;
            std::memcpy(&X, in + 12 * x, 4);
            std::memcpy(&Y, in + 12 * x + 4, 4);
            std::memcpy(&Z, in + 12 * x + 8, 4);
            out[4 * x] = 2.69f * X - 1.276f * Y - 0.414f * Z;
            out[4 * x + 1] = -1.022f * X + 1.978f * Y + 0.044f * Z;
            out[4 * x + 2] = 0.061f * X - 0.224f * Y + 1.163f * Z;
            out[4 * x + 3] = 1.0f;
        }
        return true;
    }
    if (t.photometric == PHOTOMETRIC_LOGL && n == 1) {
        for (uint32_t x = 0; x < w; ++x) {
            float v;
            std::memcpy(&v, in + 4 * x, 4);
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = v;
            out[4 * x + 3] = 1.0f;
        }
        return true;
    }
    return false;
}

} // namespace

CKQTIFFFileParser::CKQTIFFFileParser() : CKQCompressedStillParser(kTiffChoices, 3, 0x82, 0xA2, kExportNone)
{
    // libtiff's messages would otherwise go to the standard error stream.
    TIFFSetErrorHandler(SilentTiffHandler);
    TIFFSetWarningHandler(SilentTiffHandler);
}

STDMETHODIMP CKQTIFFFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    tagKQImageStreamFormat* record = nullptr;
    HRESULT hr = BeginStreamFormat(type, format, true, &record);
    if (FAILED(hr))
        return hr;
    Tiff tiff = OpenTiff(still::NativePath(CurrentPath()), "r");
    TiffLayout t;
    if (!tiff || !t.Read(tiff.get()))
        return E_FAIL;
    // A picture that neither of the reads takes is refused in libtiff's words, so
    // that no clip is made of frames that cannot be read.
    const bool floatRead =
        ((t.bits == 16 || t.bits == 32) && ((t.photometric == PHOTOMETRIC_RGB && (t.samples == 3 || t.samples == 4)) ||
                                            (t.photometric == PHOTOMETRIC_MINISBLACK && t.samples == 1))) ||
        t.photometric == PHOTOMETRIC_LOGLUV || t.photometric == PHOTOMETRIC_LOGL;
    if (!floatRead) {
        // libtiff picks its way of reading the pixels when a read begins, and says so if it has none.
        char message[1024] = {};
        TIFFRGBAImage rgba{};
        const bool begun = TIFFRGBAImageOK(tiff.get(), message) && TIFFRGBAImageBegin(&rgba, tiff.get(), 0, message);
        if (begun)
            TIFFRGBAImageEnd(&rgba);
        if (!begun) {
            harlen::SayWhyRefused(L"its TIFF reader does not read it: " + platform::FromUtf8(message));
            return E_FAIL;
        }
    }
    record->frames = FrameCount();
    record->width = static_cast<LONG>(t.width);
    record->height = static_cast<LONG>(t.height);
    record->layout = 1;
    record->components = t.samples;
    record->hasAlpha = t.samples == 4;
    record->bitsPerPixel = static_cast<USHORT>(t.samples * t.bits);
    record->frameRate = -1.0;
    record->pixelAspect = t.hasResolution ? static_cast<double>(t.yResolution) / t.xResolution : 1.0;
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
    // The strips must be able to come from the file, and the frame must fit the
    // ceiling, before the frame is allocated.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t storedBits = std::uint64_t(t.width) * t.samples * t.bits;
    hr = harlen::CheckClaimedFrame(t.width, t.height, (storedBits + 7) / 8 * t.height,
                                   still::FileBytes(still::OpenRead(CurrentPath()).get()),
                                   compression != COMPRESSION_NONE);
    if (FAILED(hr))
        return hr;

    GUID clientFormat{};
    image->GetFormat(&clientFormat);
    const GUID& native8 = still::NativeRgba8(m_videoRange);
    bool floatPath = false;
    if (clientFormat == native8) {
        floatPath = false;
    } else if ((t.bits == 16 || t.bits == 32) &&
               (t.photometric == PHOTOMETRIC_RGB || (t.photometric == PHOTOMETRIC_MINISBLACK && t.samples == 1))) {
        floatPath = true;
    } else if (t.photometric == PHOTOMETRIC_LOGLUV || t.photometric == PHOTOMETRIC_LOGL) {
        TIFFSetField(tiff.get(), TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        t.bits = 32;
        floatPath = true;
    }
    still::ImageTarget target;
    hr = target.Prepare(image, floatPath ? MFIF_RGBA_FLOAT : native8, static_cast<LONG>(t.width),
                        static_cast<LONG>(t.height));
    if (FAILED(hr))
        return hr;
    auto* pixels = static_cast<std::uint8_t*>(target.Pixels());
    if (!pixels)
        return E_UNEXPECTED;

    if (!floatPath) {
        TIFFRGBAImage rgba{};
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tiff.get(), message) || !TIFFRGBAImageBegin(&rgba, tiff.get(), 0, message))
            return E_FAIL;
        const int ok = TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(pixels), t.width, t.height);
        TIFFRGBAImageEnd(&rgba);
        if (!ok)
            return E_FAIL;
    } else {
        const tmsize_t scanline = TIFFScanlineSize(tiff.get());
        const std::size_t bytesPerSample = t.bits / 8;
        const std::size_t needed = static_cast<std::size_t>(t.width) * t.samples * bytesPerSample;
        if (scanline <= 0)
            return E_FAIL;
        const std::size_t rowBytes = std::max<std::size_t>(needed, static_cast<std::size_t>(scanline) * t.samples);
        std::vector<std::uint8_t> row(rowBytes), plane(static_cast<std::size_t>(scanline));
        for (uint32_t i = 0; i < t.height; ++i) {
            if (t.planar == PLANARCONFIG_CONTIG) {
                if (static_cast<std::size_t>(scanline) < needed || TIFFReadScanline(tiff.get(), row.data(), i, 0) < 0)
                    return E_FAIL;
            } else {
                for (uint16_t s = 0; s < t.samples; ++s) {
                    if (static_cast<std::size_t>(scanline) < t.width * bytesPerSample ||
                        TIFFReadScanline(tiff.get(), plane.data(), i, s) < 0)
                        return E_FAIL;
                    for (uint32_t x = 0; x < t.width; ++x)
                        std::memcpy(row.data() + (x * t.samples + s) * bytesPerSample,
                                    plane.data() + x * bytesPerSample, bytesPerSample);
                }
            }
            if (!ConvertRow(t, row.data(), m_videoRange,
                            reinterpret_cast<float*>(pixels) + static_cast<std::size_t>(i) * t.width * 4))
                return E_FAIL;
        }
    }
    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    image->SetAspect(t.width, t.height * static_cast<double>(t.xResolution) / t.yResolution);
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
