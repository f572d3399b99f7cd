#include "still/dpx_parser.h"

#include "still/dpx_pixels.h"
#include "still/image_target.h"
#include "still/still_files.h"
#include "ui/dpx_dialogs.h"
#include "ui/parser_dialogs.h"

#include <corbel/generic_objects.h>
#include <corbel/lut_manager.h>

#include <corbel/file_sequence.h>
#include <corbel/image_files.h>
#include <corbel/lut_helpers.h>
#include <kestral/dpx_header.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>
#include <platform/text.h>
#include <tolm/tolm.h>
#include <zephal/lut.h>

#include <QApplication>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

using namespace harlen;
using namespace harlen::dpx;

namespace {

template <typename T> struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p)
            p->Release();
    }
};

// Whether every byte of a row of the format is a sample of one of its pixels,
// all of which a conversion of the whole picture writes: no alpha plane, no
// pixels sharing bytes, no unused byte in a pixel and no row padding.
bool RowsAreWholeSamples(const GUID& format, LONG width)
{
    const ULONG pixel = vemtGetPixelSizeFromFormat(format);
    return pixel != 0 && !vemtIsFormatWithSeparateAlpha(format) && GetPixelSizeAlignmentFromFormat(format) <= 1 &&
           GetChannelSizeAlignmentFromFormat(format) <= 1 &&
           vemtGetNumOfChannelsFromFormat(format) * vemtGetChannelSizeFromFormat(format) == pixel &&
           qbILGetRowBytes(format, width) == std::uint64_t{pixel} * static_cast<std::uint64_t>(width);
}

std::string NarrowName(LPCWSTR name)
{
    std::string out;
    for (; name && *name; ++name)
        out += *name < 256 ? static_cast<char>(*name) : '?';
    return out;
}

// Code values run from 0 to 2 to the depth, minus 1; floats stay in 0 to 1.
float ExportScale(std::uint32_t depth)
{
    return depth >= 32 ? 1.0f : static_cast<float>((1u << depth) - 1);
}

// The LUT application of `apply` on the picture, which the result replaces.
template <class Apply> HRESULT ReplaceBy(IKQImage*& picture, Apply apply)
{
    IKQImage* result = nullptr;
    const HRESULT hr = apply(&result);
    if (FAILED(hr) || !result) {
        if (result)
            result->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    picture->Release();
    picture = result;
    return hr;
}

bool ValidExportDepth(std::uint32_t depth)
{
    return depth == 1 || depth == 8 || depth == 10 || depth == 12 || depth == 16 || depth == 32;
}

// The common frame, one element of 10-bit RGB filled to 32-bit words from the
// top bit, top to bottom without line padding, which the image library reads as
// it lies in the file; every other frame is read through a picture of floats.
bool IsPackedRgb(const Picture& picture, const ImportOptions& options)
{
    const Element& e = picture.slots[0];
    if (picture.cineon || picture.planar || picture.hasAlpha || picture.orientation != 0 || !e.used ||
        e.descriptor != kRGB || e.bitDepth != 10 || e.packing != 1 || options.alternateByteSwap ||
        picture.width == 0 || picture.height == 0 || picture.width > 0x7FFFFFFF || picture.height > 0x7FFFFFFF ||
        BytesPerLine(picture, e, options.alternateLinePadding) != std::uint64_t(4) * picture.width)
        return false;
    for (int slot = 1; slot < 4; ++slot)
        if (picture.slots[slot].used)
            return false;
    return true;
}

} // namespace

CKQDPXFileParser::CKQDPXFileParser(int variant) : m_dpx(variant != 0), m_settings(variant != 0)
{
}

CKQDPXFileParser::~CKQDPXFileParser() = default;

STDMETHODIMP CKQDPXFileParser::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKQParserSourceInfo)
        *ppv = static_cast<IKQParserSourceInfo*>(this);
    else if (riid == IID_IKQColorManagedParser)
        *ppv = static_cast<IKQColorManagedParser*>(this);
    else if (riid == IID_IKQParserLUTInfo)
        *ppv = static_cast<IKQParserLUTInfo*>(this);
    else
        return CKQStillImageParser::QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
}

HRESULT CKQDPXFileParser::ParseHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileBytes)
{
    Picture picture = m_picture;
    ImportOptions options{m_settings.importAlternateByteSwap, m_settings.importAlternateLinePadding,
                          m_settings.importTimecode};
    const HRESULT hr = m_dpx ? ReadDpxHeader(bytes, size, &picture) : ReadCineonHeader(bytes, size, &picture, &options);
    if (FAILED(hr))
        return hr;
    FindLinePadding(&picture, fileBytes);
    m_settings.importAlternateByteSwap = options.alternateByteSwap;
    m_settings.importAlternateLinePadding = options.alternateLinePadding;
    m_settings.importTimecode = options.importTimecode;
    std::copy(std::begin(picture.levels), std::end(picture.levels), m_settings.importLevels);
    m_settings.importSourceName = picture.sourceName;
    m_picture = picture;
    m_pixelAspect = picture.pixelAspect;
    m_pixelAspectKnown = picture.pixelAspectKnown;
    m_timecode = picture.timecode;
    m_headerPath = CurrentPath();
    m_headerFileBytes = fileBytes;
    m_headerValid = true;
    return S_OK;
}

HRESULT CKQDPXFileParser::LoadHeader()
{
    if (m_headerValid && m_headerPath == CurrentPath())
        return S_OK;
    // On the stack: a scan reads one header a file and allocates nothing for it.
    std::array<std::uint8_t, kHeaderBytes> header;
    std::size_t got = 0;
    std::uint64_t fileBytes = 0;
    if (FAILED(still::ReadFileStart(CurrentPath(), header, &got, &fileBytes)))
        return E_FAIL;
    // A Cineon generic header longer than usual pushes the industry header further.
    if (!m_dpx && got >= 12) {
        bool big = false;
        kestral::CineonByteOrder(header.data(), &big);
        const std::uint64_t generic = still::Load32(header.data() + 8, big);
        if (generic > 1024 && generic + 1024 < (std::uint64_t(1) << 31)) {
            std::vector<std::uint8_t> bytes;
            if (FAILED(
                    still::ReadFileStart(CurrentPath(), static_cast<std::size_t>(generic + 1024), &bytes, &fileBytes)))
                return E_FAIL;
            return ParseHeader(bytes.data(), bytes.size(), fileBytes);
        }
    }
    return ParseHeader(header.data(), got, fileBytes);
}

STDMETHODIMP CKQDPXFileParser::SetStreamFormat(ULONG type, ULONG count, void* format)
{
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    if (type == KQ_STREAM_IMAGE && count == 1 && record && record->size == KQ_IMAGE_STREAM_FORMAT_SIZE) {
        m_frameRate = NormaliseFrameRate(static_cast<float>(record->frameRate));
        m_fieldOrder = static_cast<int>(record->writerValue);
    }
    return CKQStillImageParser::SetStreamFormat(type, count, format);
}

STDMETHODIMP CKQDPXFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    if (type != KQ_STREAM_IMAGE)
        return E_FAIL;
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    if (!record)
        return E_POINTER;
    HRESULT hr = SelectFile(-1);
    if (SUCCEEDED(hr))
        hr = LoadHeader();
    if (FAILED(hr))
        return hr;
    // The picture the header claims is held to the frame file and the library's
    // ceiling as a read holds it, so that no clip is made of a size no read gives;
    // the file's size comes from the open that read the header.
    {
        const ImportOptions options{m_settings.importAlternateByteSwap, m_settings.importAlternateLinePadding,
                                    m_settings.importTimecode};
        if (FAILED(hr = CheckPictureData(m_picture, options, m_headerFileBytes)))
            return hr;
        // A frame read through floats is held to the bytes one image holds.
        if (!IsPackedRgb(m_picture, options) &&
            FAILED(hr = still::CheckFloatFrame(m_picture.width, m_picture.height)))
            return hr;
    }
    record->frames = FrameCount();
    // The picture as shown: an orientation of 4 to 7 lays the lines as columns.
    std::uint32_t shownWidth = 0, shownHeight = 0;
    PictureSize(m_picture, &shownWidth, &shownHeight);
    record->width = static_cast<LONG>(shownWidth);
    record->height = static_cast<LONG>(shownHeight);
    record->components = m_picture.hasAlpha ? 4 : 3;
    record->bitsPerPixel = static_cast<USHORT>(m_picture.largestBitDepth * record->components);
    record->layout = 1;
    record->hasAlpha = m_picture.hasAlpha;
    record->frameRate = m_picture.frameRate;
    record->pixelAspect = m_pixelAspectKnown ? m_pixelAspect : -1.0;
    record->writerValue = static_cast<ULONG>(m_picture.fieldOrder);
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::GetCapabilities(ULONG, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == KQ_STREAM_IMAGE ? 0xAA : 0;
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::SetSettings(const void* blob, ULONG size)
{
    if (!blob)
        return E_POINTER;
    const auto* bytes = static_cast<const std::uint8_t*>(blob);
    DpxSettings settings = m_settings;
    std::size_t used = 0;
    if (!settings.FromBlock(bytes, size, &used) || size - used < 2)
        return E_INVALIDARG;
    const std::uint8_t* lut = bytes + used;
    const std::size_t lutSize = size - used;
    const std::uint16_t version = static_cast<std::uint16_t>(lut[0] | (lut[1] << 8));
    const HRESULT hr =
        version > 5 ? m_lut.FromBuffer(lut, lutSize) : m_lut.FromOldBuffer(lut, lutSize, IsOpenForReading());
    if (FAILED(hr))
        return version > 5 ? hr : E_FAIL;
    m_settings = settings;
    RefreshColorSpace();
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!blob || !size)
        return E_POINTER;
    if (IsOpenForReading()) {
        HRESULT hr = SelectFile(-1);
        if (SUCCEEDED(hr))
            hr = LoadHeader();
        if (FAILED(hr))
            return hr;
        if (!FileList()) {
            if (IKQFileList* list = KQGetFileList(CurrentPath().c_str())) {
                HoldList(list);
                list->Release();
            }
        }
        KQInspectOnRelinkUI();
        long hiddenSize = static_cast<long>(*size);
        KQGetHiddenParserSettings(blob, &hiddenSize);
        *size = static_cast<ULONG>(hiddenSize);
        if (*blob && *size)
            SetSettings(*blob, *size);
        // Without a user to answer, the settings stay as applied above.
        if (KQShowParserUI() && UserCanAnswerDialogs()) {
            CDialogDPXImport dialog(FileList(), m_dpx, m_uiFlags, QApplication::activeWindow());
            dialog.SetSettings(m_settings, m_lut.Settings());
            m_collectHistogram = true;
            const int result = dialog.RunModal();
            m_collectHistogram = false;
            if (result != kDialogOk)
                return S_FALSE;
            m_lut.Settings() = dialog.LutSettings();
            m_settings = dialog.Record();
        }
    } else {
        if (*blob && *size)
            SetSettings(*blob, *size);
        if (UserCanAnswerDialogs()) {
            if (!m_lut.CurrentLut()) {
                platform::ComPtr<IKQLUTManager> manager;
                ILUT* fallback = nullptr;
                if (SUCCEEDED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, manager.put_void())) &&
                    manager && SUCCEEDED(manager->FindLUT(GUID_NULL, &fallback)) && fallback) {
                    m_lut.SelectCurrentLut(fallback);
                    fallback->Release();
                }
            }
            CDialogDPXExport dialog(m_alpha, m_dpx, QApplication::activeWindow());
            dialog.SetSettings(m_settings, m_lut.Settings());
            if (dialog.RunModal() != kDialogOk)
                return S_FALSE;
            m_lut.Settings() = dialog.LutSettings();
            m_settings = dialog.Record();
            m_settings.transferSetting = static_cast<std::uint32_t>(dialog.LutType());
            m_settings.ClampToBounds(m_dpx);
        }
    }
    std::vector<std::uint8_t> block = m_settings.ToRecord();
    const std::vector<std::uint8_t> lut = m_lut.ToBuffer();
    block.insert(block.end(), lut.begin(), lut.end());
    void* out = CoTaskMemAlloc(block.size());
    if (!out)
        return E_OUTOFMEMORY;
    std::memcpy(out, block.data(), block.size());
    CoTaskMemFree(*blob);
    *blob = out;
    *size = static_cast<ULONG>(block.size());
    if (IsOpenForReading()) {
        const HRESULT hr = KQSetHiddenParserSettings(out, static_cast<long>(block.size()));
        if (FAILED(hr))
            return hr;
    }
    RefreshColorSpace();
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::GetCompressionName(LPWSTR buffer, LONG length)
{
    if (IsOpenForReading())
        return E_NOTIMPL;
    if (!buffer || length < 1)
        return E_POINTER;
    std::wstring text = std::to_wstring(m_settings.exportBitDepth) + L" bit ";
    const bool bgr = m_settings.exportBgr;
    if (m_settings.exportPlanar)
        text += m_alpha ? L"R+G+B+A" : L"R+G+B";
    else if (m_alpha)
        text += m_settings.exportPlanarAlpha ? (bgr ? L"BGR+A" : L"RGB+A") : (bgr ? L"BGRA" : L"RGBA");
    else
        text += bgr ? L"BGR" : L"RGB";
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    HRESULT hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    GUID format{};
    image->GetFormat(&format);
    ZMBPtr<ILUT> lut(m_lut.CurrentLut());
    // Another format than float RGBA, without a LUT or a histogram, is made from
    // bands of float rows converted into their place, so that no float frame of
    // the whole picture is held beside it; the lines of each band are read from
    // the file as they are needed, where the stored lines are the picture's rows
    // (orientations 0 to 3) and the packed road does not take the whole file.
    const bool plain = !lut && !m_collectHistogram && format != VEMTUID_NULL && format != MFIF_RGBA_FLOAT;
    if (plain) {
        // A header the system could not read fails with its cause, as a whole read does.
        SetLastError(0);
        if (FAILED(hr = LoadHeader())) {
            const DWORD cause = GetLastError();
            return cause != 0 ? HRESULT_FROM_WIN32(cause) : hr;
        }
        const ImportOptions options{m_settings.importAlternateByteSwap, m_settings.importAlternateLinePadding,
                                    m_settings.importTimecode};
        if (!IsPackedRgb(m_picture, options) && m_picture.orientation <= 3) {
            hr = ReadFileInBands(options, image);
            if (SUCCEEDED(hr))
                m_histogramFrame = frame;
            return hr;
        }
    }
    still::PooledBuffer pooled;
    still::ByteBuffer& file = *pooled;
    if (FAILED(hr = still::ReadWholeFile(CurrentPath(), &file)))
        return hr;
    if (!m_headerValid || m_headerPath != CurrentPath()) {
        hr = ParseHeader(file.data(), file.size(), file.size());
        if (FAILED(hr))
            return hr;
    }

    const ImportOptions options{m_settings.importAlternateByteSwap, m_settings.importAlternateLinePadding,
                                m_settings.importTimecode};
    // A header that claims more lines than the file holds, or a frame past the
    // library's ceiling, is refused before the frame is allocated.
    if (FAILED(hr = CheckPictureData(m_picture, options, file.size())))
        return hr;

    if (plain) {
        hr = ReadPackedRgb(file, options, format, image);
        if (hr != S_FALSE) {
            if (SUCCEEDED(hr))
                m_histogramFrame = frame;
            return hr;
        }
    }
    if (plain && m_picture.orientation <= 3) {
        hr = ReadInBands(
            [&](std::uint32_t top, std::uint32_t rows, float* pixels) {
                return ReadPixels(m_picture, options, file.data(), file.size(), pixels, top, rows);
            },
            image);
        if (SUCCEEDED(hr))
            m_histogramFrame = frame;
        return hr;
    }
    // With a LUT the frame is made in a picture of our own, so that a failed
    // LUT step leaves the caller's image as it was.
    const bool direct = !lut && (format == VEMTUID_NULL || format == MFIF_RGBA_FLOAT);
    Released<IKQImage> work;
    IKQImage* target = image;
    if (direct) {
        if (format == VEMTUID_NULL && FAILED(hr = image->SetFormat(MFIF_RGBA_FLOAT)))
            return hr;
    } else {
        hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&work.p));
        if (FAILED(hr))
            return hr;
        hr = work.p->SetFormat(MFIF_RGBA_FLOAT);
        if (FAILED(hr))
            return hr;
        target = work.p;
    }
    std::uint32_t pw = 0, ph = 0;
    PictureSize(m_picture, &pw, &ph);
    if (pw > 0x7FFFFFFF || ph > 0x7FFFFFFF)
        return E_FAIL;
    hr = target->Allocate(static_cast<LONG>(pw), static_cast<LONG>(ph));
    if (FAILED(hr))
        return hr;
    void* pixels = nullptr;
    target->GetPixels(&pixels);
    if (!pixels)
        return E_UNEXPECTED;
    hr = ReadPixels(m_picture, options, file.data(), file.size(), static_cast<float*>(pixels));
    if (FAILED(hr))
        return hr;

    const std::size_t count = static_cast<std::size_t>(pw) * ph;
    if (m_collectHistogram) {
        std::array<std::uint32_t, 768>* histogram = Histogram();
        if (!histogram)
            return E_OUTOFMEMORY;
        histogram->fill(0);
        const float* px = static_cast<const float*>(pixels);
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) {
                const float v = px[4 * i + c] * 255.0f;
                if (v >= 0.0f && v < 256.0f)
                    ++(*histogram)[256 * c + static_cast<int>(v)];
            }
    }
    target->SetImageFlag(2, FALSE);
    target->SetImageFlag(1, m_picture.hasAlpha ? FALSE : TRUE);
    if (lut) {
        lut->GetUID(reinterpret_cast<_zmbUID*>(&m_colorSpace));
        hr = ApplyReadLut(lut, vemtIsFormatYCC(format) != 0, target);
        if (FAILED(hr))
            return hr;
    }
    if (work.p) {
        if (format == VEMTUID_NULL && FAILED(hr = image->SetFormat(MFIF_RGBA_FLOAT)))
            return hr;
        // The conversion fills the target's own size: it gets the picture's.
        LONG cw = 0, ch = 0;
        image->GetSize(&cw, &ch);
        if ((cw != static_cast<LONG>(pw) || ch != static_cast<LONG>(ph)) &&
            FAILED(hr = image->Allocate(static_cast<LONG>(pw), static_cast<LONG>(ph))))
            return hr;
        hr = qbILConvertImage(work.p, image, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, QBIL_CHANNELS_ALL);
        if (FAILED(hr))
            return hr;
        image->SetImageFlag(2, FALSE);
        image->SetImageFlag(1, m_picture.hasAlpha ? FALSE : TRUE);
    }
    m_histogramFrame = frame;
    image->SetAspect(pw * m_pixelAspect, static_cast<double>(ph));
    return S_OK;
}

HRESULT CKQDPXFileParser::ReadFileInBands(const ImportOptions& options, IKQImage* image)
{
    still::File file = still::OpenRead(CurrentPath());
    if (!file)
        return E_FAIL;
    // The file as it is now holds every line the header gives, before anything is allocated.
    HRESULT hr = CheckPictureData(m_picture, options, still::FileBytes(file.get()));
    if (FAILED(hr))
        return hr;
    const int fd = fileno(file.get());
    const Element& first = m_picture.slots[0];
    // Lines of 8-bit RGB go into the client's picture through bands of 8-bit RGBA,
    // as the other 8-bit stills do, each code value as it is stored.
    const bool byteRgb =
        !m_picture.cineon && !m_picture.planar && first.used && first.bitDepth == 8 && first.descriptor == kRGB &&
        !m_picture.slots[1].used && !m_picture.slots[2].used && !m_picture.slots[3].used &&
        (m_picture.bigEndian == (std::endian::native == std::endian::big) || !options.alternateByteSwap) &&
        BytesPerLine(m_picture, first, options.alternateLinePadding) >= 3ull * m_picture.width;
    if (byteRgb)
        return ReadByteRgbInBands(fd, options, image);
    constexpr std::size_t kSlots = std::extent_v<decltype(Picture::slots)>;
    std::array<still::ByteBuffer, kSlots> lines;
    std::array<std::uint64_t, kSlots> lineBytes{};
    return ReadInBands(
        [&](std::uint32_t top, std::uint32_t rows, float* pixels) {
            std::int64_t from = 0, to = 0;
            if (!StoredLines(m_picture, top, rows, &from, &to))
                return E_INVALIDARG;
            for (std::size_t slot = 0; slot < lines.size(); ++slot) {
                const Element& e = m_picture.slots[slot];
                if (!e.used)
                    continue;
                lineBytes[slot] = BytesPerLine(m_picture, e, options.alternateLinePadding);
                const std::uint64_t bytes = lineBytes[slot] * rows;
                lines[slot].resize(static_cast<std::size_t>(bytes));
                const HRESULT read = still::ReadAt(fd, lines[slot].data(), lines[slot].size(),
                                                   e.dataOffset + lineBytes[slot] * static_cast<std::uint64_t>(from));
                if (FAILED(read))
                    return read;
            }
            return ReadPixelLines(
                m_picture, options,
                [&](int slot, std::int64_t line) {
                    const auto at = static_cast<std::size_t>(slot);
                    return lines[at].data() + lineBytes[at] * static_cast<std::uint64_t>(line - from);
                },
                pixels, top, rows);
        },
        image);
}

HRESULT CKQDPXFileParser::ReadByteRgbInBands(int fd, const ImportOptions& options, IKQImage* image)
{
    const std::uint32_t width = m_picture.width, height = m_picture.height;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return E_FAIL;
    still::RowBands bands;
    HRESULT hr = bands.Begin(image, still::NativeRgba8(false), static_cast<LONG>(width), static_cast<LONG>(height));
    if (FAILED(hr))
        return hr;
    auto* band = static_cast<std::uint8_t*>(bands.Pixels());
    if (!band)
        return E_UNEXPECTED;
    const Element& e = m_picture.slots[0];
    const std::uint64_t lineBytes = BytesPerLine(m_picture, e, options.alternateLinePadding);
    const auto bandRows = static_cast<std::uint32_t>(bands.BandRows());
    // Orientations 1 and 3 store each line from the picture's right edge, 2 and 3 its bottom line first.
    const bool mirrored = (m_picture.orientation & 1) != 0, fromBottom = m_picture.orientation >= 2;
    still::ByteBuffer lines;
    for (std::uint32_t top = 0; top < height; top += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - top);
        std::int64_t from = 0, to = 0;
        if (!StoredLines(m_picture, top, rows, &from, &to))
            return E_INVALIDARG;
        lines.resize(static_cast<std::size_t>(lineBytes * rows));
        if (FAILED(hr = still::ReadAt(fd, lines.data(), lines.size(),
                                      e.dataOffset + lineBytes * static_cast<std::uint64_t>(from))))
            return hr;
        for (std::uint32_t i = 0; i < rows; ++i) {
            const std::uint32_t line = fromBottom ? rows - 1 - i : i;
            const std::uint8_t* in = lines.data() + lineBytes * line;
            // 8-bit pictures keep the bottom row first: the band's top row is its last.
            std::uint8_t* out = band + std::size_t(bandRows - 1 - i) * width * 4;
            if (mirrored)
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint8_t* px = in + 3 * (width - 1 - x);
                    out[4 * x] = px[0], out[4 * x + 1] = px[1], out[4 * x + 2] = px[2], out[4 * x + 3] = 255;
                }
            else
                for (std::size_t x = 0; x < width; ++x, in += 3)
                    out[4 * x] = in[0], out[4 * x + 1] = in[1], out[4 * x + 2] = in[2], out[4 * x + 3] = 255;
        }
        if (FAILED(hr = bands.Put(static_cast<LONG>(top), static_cast<LONG>(rows))))
            return hr;
    }
    image->SetImageFlag(2, FALSE);
    image->SetImageFlag(1, m_picture.hasAlpha ? FALSE : TRUE);
    image->SetAspect(width * m_pixelAspect, static_cast<double>(height));
    return S_OK;
}

HRESULT CKQDPXFileParser::ReadInBands(const BandMaker& make, IKQImage* image)
{
    const std::uint32_t width = m_picture.width, height = m_picture.height;
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return E_FAIL;
    still::RowBands bands;
    HRESULT hr = bands.Begin(image, MFIF_RGBA_FLOAT, static_cast<LONG>(width), static_cast<LONG>(height));
    if (FAILED(hr))
        return hr;
    auto* pixels = static_cast<float*>(bands.Pixels());
    if (!pixels)
        return E_UNEXPECTED;
    const auto bandRows = static_cast<std::uint32_t>(bands.BandRows());
    for (std::uint32_t top = 0; top < height; top += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - top);
        hr = make(top, rows, pixels);
        if (SUCCEEDED(hr))
            hr = bands.Put(static_cast<LONG>(top), static_cast<LONG>(rows));
        if (FAILED(hr))
            return hr;
    }
    image->SetImageFlag(2, FALSE);
    image->SetImageFlag(1, m_picture.hasAlpha ? FALSE : TRUE);
    image->SetAspect(width * m_pixelAspect, static_cast<double>(height));
    return S_OK;
}

HRESULT CKQDPXFileParser::ReadPackedRgb(still::ByteBuffer& file, const ImportOptions& options, const GUID& format,
                                        IKQImage* image)
{
    // The packed frame goes into the caller's format in one pass, in bands across
    // threads, without a picture of floats between.
    const Element& e = m_picture.slots[0];
    const GUID packed = m_picture.bigEndian ? VEMTUID_RGB_10BE : VEMTUID_RGB_10LE;
    if (!IsPackedRgb(m_picture, options) || vemtIsFormatTopDown(packed) != vemtIsFormatTopDown(MFIF_RGBA_FLOAT))
        return S_FALSE;
    const auto w = static_cast<LONG>(m_picture.width);
    const auto h = static_cast<LONG>(m_picture.height);
    Released<IKQImage> source;
    HRESULT hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&source.p));
    if (SUCCEEDED(hr))
        hr = source.p->SetFormat(packed);
    if (SUCCEEDED(hr))
        hr = source.p->SetSize(w, h);
    // CheckPictureData has seen that the element's lines lie inside the file.
    if (SUCCEEDED(hr))
        hr = source.p->AttachMemory(file.data() + e.dataOffset, static_cast<ULONG>(file.size() - e.dataOffset));
    if (FAILED(hr))
        return S_FALSE;
    LONG cw = 0, ch = 0;
    void* pixels = nullptr;
    image->GetSize(&cw, &ch);
    image->GetPixels(&pixels);
    // The conversion below writes every pixel of a picture of the frame's size:
    // new memory whose every byte is a pixel's is not zeroed first, and a failed
    // conversion frees it.
    const bool allocated = cw != w || ch != h || !pixels;
    const DWORD fill = RowsAreWholeSamples(format, w) ? QBIL_ALLOC_UNFILLED : 0;
    if (allocated && FAILED(hr = qbILAllocateImage(image, w, h, fill)))
        return hr;
    hr = qbILConvertImageMT(source.p, image, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, QBIL_CHANNELS_ALL);
    if (FAILED(hr)) {
        if (allocated)
            image->Free();
        return hr;
    }
    image->SetImageFlag(2, FALSE);
    image->SetImageFlag(1, TRUE);
    image->SetAspect(m_picture.width * m_pixelAspect, static_cast<double>(m_picture.height));
    return S_OK;
}

HRESULT CKQDPXFileParser::ApplyReadLut(ZMBPtr<ILUT>& lut, bool yccTarget, IKQImage* picture)
{
    IKQImage* result = picture;
    if (!yccTarget && m_lutPreset != 0)
        return KQLUTHelperApplyForwardLut(lut, picture, &result);
    ZMBPtr<ILUT> preset;
    HRESULT hr = KQGetPresetLUT(LutPreset_ITU601_709, preset);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    hr = KQLUTHelperApplyConcatenatedLut(lut, preset, picture, &result);
    if (SUCCEEDED(hr) && yccTarget)
        hr = KQLUTHelperApplyForwardLut(KQGetPresetLUTId(LutPreset_LinearVideo), picture, &result);
    return hr;
}

HRESULT CKQDPXFileParser::ApplyWriteLut(IKQImage*& picture, bool* scaled)
{
    *scaled = false;
    const bool post3D = m_settings.applyPost3DLut;
    const float depthScale = ExportScale(m_settings.exportBitDepth);
    ZMBPtr<ILUT> lut(m_lut.CurrentLut());
    HRESULT hr = S_OK;
    if (lut) {
        const float scale = post3D ? 1.0f : depthScale;
        auto reverseCurrent = [&](IKQImage** out) { return KQLUTHelperApplyReverseLut(lut, picture, out, scale); };
        if (m_lutOption != 0) {
            if (FAILED(ReplaceBy(picture, reverseCurrent)))
                return E_UNEXPECTED;
        } else {
            const GUID video = KQGetPresetLUTId(LutPreset_LinearVideo);
            const GUID itu = KQGetPresetLUTId(LutPreset_ITU601_709);
            if (FAILED(hr = ReplaceBy(
                           picture,
                           [&](IKQImage** out) { return KQLUTHelperApplyReverseLut(video, picture, out, 1.0f); })) ||
                FAILED(hr = ReplaceBy(picture,
                                      [&](IKQImage** out) { return KQLUTHelperApplyForwardLut(itu, picture, out); })) ||
                FAILED(hr = ReplaceBy(picture, reverseCurrent)))
                return hr;
        }
        *scaled = !post3D;
    }
    if (!post3D)
        return S_OK;
    // A 3D LUT that cannot be made or applied leaves the picture as it was and
    // the frame is written without it: an unattended export must not stop here.
    ZMBPtr<I3DLUT> cube;
    const std::wstring path = platform::FromUtf8(m_settings.post3DLutPath);
    if (SUCCEEDED(KQLUTHelperBuild3DLut(path.c_str(), cube)) && cube) {
        IKQImage* target = picture;
        KQLUTHelperApply3DLut(cube, picture, &target);
    }
    ZMBPtr<ILUT> linear;
    hr = KQGetPresetLUT(LutPreset_Linear, linear);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    if (FAILED(ReplaceBy(picture,
                         [&](IKQImage** out) { return KQLUTHelperApplyReverseLut(linear, picture, out, depthScale); })))
        return E_UNEXPECTED;
    *scaled = true;
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::WriteImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    if (!m_dpx) {
        // Cineon files hold one filled, big-endian, interleaved RGB(A) element.
        m_settings.exportPlanar = m_settings.exportPlanarAlpha = false;
        m_settings.exportBigEndian = true;
        m_settings.exportAlternateByteSwap = m_settings.exportAlternateLinePadding = false;
        m_settings.exportBgr = false;
        m_settings.exportPacking = 1;
        if (m_settings.exportBitDepth != 8)
            m_settings.exportBitDepth = 10;
        m_settings.exportAlphaBitDepth = m_settings.exportBitDepth;
    }
    if (!ValidExportDepth(m_settings.exportBitDepth) || !ValidExportDepth(m_settings.exportAlphaBitDepth) ||
        m_settings.exportPacking > 2)
        return E_INVALIDARG;

    Released<IKQImage> work;
    HRESULT hr = qbILConvertImage(image, IID_IKQImage, reinterpret_cast<void**>(&work.p), MFIF_RGBA_FLOAT,
                                  qbILGetAllFlags(), QBIL_CHANNELS_ALL);
    if (FAILED(hr))
        return hr;
    bool scaled = false;
    hr = ApplyWriteLut(work.p, &scaled);
    if (FAILED(hr))
        return hr;
    LONG width = 0, height = 0;
    work.p->GetSize(&width, &height);
    float* pixels = nullptr;
    work.p->GetPixels(reinterpret_cast<void**>(&pixels));
    if (!pixels || width < 1 || height < 1)
        return E_UNEXPECTED;

    // The packers take code values. The LUT steps scale colour and alpha to
    // the export depth; a picture that went through none still needs it, and
    // an alpha of its own depth gets its own scale.
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const float colourScale = ExportScale(m_settings.exportBitDepth);
    const float alphaScale = ExportScale(m_settings.exportAlphaBitDepth);
    const bool separateAlphaDepth = m_alpha && (m_settings.exportPlanar || m_settings.exportPlanarAlpha);
    const float alphaFactor = separateAlphaDepth ? alphaScale : colourScale;
    for (std::size_t i = 0; i < count; ++i) {
        if (!scaled)
            for (int c = 0; c < 3; ++c)
                pixels[4 * i + c] *= colourScale;
        pixels[4 * i + 3] *= scaled ? alphaFactor / colourScale : alphaFactor;
    }

    hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;

    Picture picture;
    picture.cineon = !m_dpx;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.frameRate = m_frameRate;
    picture.fieldOrder = m_fieldOrder;
    picture.pixelAspect = m_pixelAspect;
    ExportLayout layout;
    layout.bigEndian = m_settings.exportBigEndian;
    layout.bgr = m_settings.exportBgr;
    layout.planar = m_settings.exportPlanar;
    layout.planarAlpha = m_settings.exportPlanarAlpha;
    layout.bitDepth = static_cast<int>(m_settings.exportBitDepth);
    layout.alphaBitDepth = static_cast<int>(m_settings.exportAlphaBitDepth);
    layout.packing = static_cast<int>(m_settings.exportPacking);
    layout.transferSetting = static_cast<int>(m_settings.transferSetting);
    layout.writeLevels = m_settings.transferSetting == 1 || m_settings.transferSetting == 3;
    std::copy(std::begin(m_settings.exportLevels), std::end(m_settings.exportLevels), layout.levels);
    layout.sourceName = m_settings.exportSourceName.substr(0, 32);
    const bool padding = m_settings.exportAlternateLinePadding;
    LayoutElements(&picture, &layout, m_alpha, padding);
    m_settings.exportPlanarAlpha = layout.planarAlpha;

    picture.timecode = kUndefined32;
    if (m_settings.writeTimecode) {
        if (m_settings.userTimecode) {
            // The start time code counts in frames of the stream's rate.
            const double rate = m_frameRate > 0 ? m_frameRate : 25.0;
            const double start = std::floor(m_settings.startTimecode.seconds * rate + 0.5) + frame;
            const long long total = static_cast<long long>(start);
            const int fps = static_cast<int>(std::lround(rate));
            if (fps > 0)
                m_timecode =
                    EncodeTimecode({static_cast<int>(total / fps / 3600 % 24), static_cast<int>(total / fps / 60 % 60),
                                    static_cast<int>(total / fps % 60), static_cast<int>(total % fps), false},
                                   rate);
        }
        picture.timecode = m_timecode;
    }

    const std::uint64_t fileSize = RoundedFileSize(picture, padding);
    std::vector<std::uint8_t> header;
    if (m_dpx) {
        char creation[32] = {};
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::strftime(creation, sizeof creation, "%Y:%m:%d:%H:%M:%SZ", &utc);
        header = WriteDpxHeader(picture, layout, fileSize, creation);
    } else {
        header = WriteCineonHeader(picture, layout, fileSize);
    }
    std::vector<std::uint8_t> data;
    DpxPixelWriter writer(picture, layout.bigEndian, m_settings.exportAlternateByteSwap, padding);
    if (!writer.Write(pixels, &data))
        return E_FAIL;
    data.resize(static_cast<std::size_t>(fileSize - kHeaderBytes), 0);

    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())) || !out.Write(header.data(), header.size()) ||
        !out.Write(data.data(), data.size()))
        return E_FAIL;
    return out.Commit();
}

STDMETHODIMP CKQDPXFileParser::GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                                           BYTE* dropFrame)
{
    if (!hours || !minutes || !seconds || !frames || !rate || !dropFrame)
        return E_POINTER;
    HRESULT hr = SelectFile(-1);
    if (SUCCEEDED(hr))
        hr = LoadHeader();
    if (FAILED(hr))
        return hr;
    if (m_picture.timecode == kUndefined32 || !m_settings.importTimecode)
        return E_FAIL;
    const TimecodeFields start = DecodeTimecode(m_picture.timecode, m_picture.frameRate);
    *hours = start.hours, *minutes = start.minutes, *seconds = start.seconds, *frames = start.frames;
    *rate = m_picture.frameRate;
    *dropFrame = start.dropFrame ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::GetEdgeCode(tagEDGECODE* code)
{
    if (!code)
        return E_POINTER;
    const HRESULT hr = LoadHeader();
    if (FAILED(hr))
        return hr;
    if (!m_picture.hasEdgeCode || m_picture.edgeCode.GetRecord().text[0] == 0)
        return E_FAIL;
    *code = m_picture.edgeCode.GetRecord();
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::GetSourceName(LONG length, LPWSTR buffer)
{
    if (!buffer)
        return E_POINTER;
    bool cleaned = false;
    const std::wstring name = still::HeaderText(m_settings.importSourceName, &cleaned);
    if (name.empty())
        return E_FAIL;
    if (length < 1)
        return E_INVALIDARG;
    const std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(length - 1));
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
    // That the text was cleaned is the news the scan must pass on; a cut shows in the name itself.
    return cleaned ? KQ_S_TEXT_CLEANED : n < name.size() ? S_FALSE : S_OK;
}

STDMETHODIMP CKQDPXFileParser::GetHistogram(float* values, LONG count)
{
    if (count < 768)
        return E_FAIL;
    if (!values)
        return E_POINTER;
    HRESULT hr = S_OK;
    if (m_histogramFrame != 0) {
        m_collectHistogram = true;
        Released<IKQImage> image;
        hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image.p));
        if (SUCCEEDED(hr))
            hr = ReadImage(image.p, 0);
    }
    const std::array<std::uint32_t, 768>* histogram = Histogram();
    if (!histogram)
        return E_OUTOFMEMORY;
    const std::uint32_t most = *std::max_element(histogram->begin(), histogram->end());
    const float scale = most ? 1.5f / static_cast<float>(most) : 0.0f;
    for (int i = 0; i < 768; ++i)
        values[i] = static_cast<float>((*histogram)[i]) * scale;
    return hr;
}

std::array<std::uint32_t, 768>* CKQDPXFileParser::Histogram()
{
    if (!m_histogram)
        m_histogram.reset(new (std::nothrow) std::array<std::uint32_t, 768>{});
    return m_histogram.get();
}

STDMETHODIMP CKQDPXFileParser::SetTimecode(LONG hours, LONG minutes, LONG seconds, LONG frames, LONG rateNumerator,
                                           LONG rateDenominator, LONG dropFrame)
{
    if (!m_dpx || !m_settings.writeTimecode || m_settings.userTimecode)
        return S_FALSE;
    const double rate = rateDenominator > 0 ? static_cast<double>(rateNumerator) / rateDenominator : -1.0;
    m_timecode = EncodeTimecode({static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds),
                                 static_cast<int>(frames), dropFrame != 0},
                                rate);
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::SetEdgeCode(const tagEDGECODE* code)
{
    if (!code)
        return E_POINTER;
    m_picture.edgeCode = HJ::EdgeCode(*code);
    if (!m_dpx)
        return S_OK;
    return RewriteEdgeCode(CurrentPath(), m_picture.edgeCode);
}

STDMETHODIMP CKQDPXFileParser::SetSourceName(LPCWSTR name)
{
    if (!name)
        return E_POINTER;
    if (!m_dpx)
        return S_OK;
    const HRESULT hr = RewriteSourceName(CurrentPath(), NarrowName(name));
    if (SUCCEEDED(hr) && m_headerPath == CurrentPath())
        m_headerValid = false; // the next query reads the new name
    return hr;
}

void CKQDPXFileParser::RefreshColorSpace()
{
    if (ILUT* lut = m_lut.CurrentLut())
        lut->GetUID(reinterpret_cast<_zmbUID*>(&m_colorSpace));
}

STDMETHODIMP CKQDPXFileParser::GetColorSpace(GUID* id)
{
    if (!id)
        return E_POINTER;
    *id = m_colorSpace;
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::SetUIFlags(LONG flags)
{
    m_uiFlags = flags;
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::SetLUTPreset(LONG preset)
{
    m_lutPreset = preset;
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::SetLUTOption(LONG option)
{
    m_lutOption = option;
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::GetLUT(ILUT** lut)
{
    if (!lut)
        return E_POINTER;
    *lut = m_lut.CurrentLut();
    return S_OK;
}

STDMETHODIMP CKQDPXFileParser::SetLUT(IUnknown* source)
{
    if (!source)
        return E_POINTER;
    // LUTs are component-framework objects handed over in the face's IUnknown
    // slot; their unknown has the same first three slots.
    auto* unknown = reinterpret_cast<IZMBUnknown*>(source);
    ILUT* lut = nullptr;
    const HRESULT hr = unknown->QueryInterface(IID_ILUT, reinterpret_cast<void**>(&lut));
    if (SUCCEEDED(hr) && lut) {
        m_lut.SelectCurrentLut(lut);
        lut->Release();
        RefreshColorSpace();
    }
    return hr;
}

namespace harlen {
IUnknown* CreateCineonParser()
{
    return still::NewParser<CKQDPXFileParser>(0);
}

IUnknown* CreateDpxParser()
{
    return still::NewParser<CKQDPXFileParser>(1);
}
} // namespace harlen
