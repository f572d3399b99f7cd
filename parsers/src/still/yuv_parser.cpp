/*
 * Reads and writes headerless 4:2:2 YCbCr frames, one frame to a file, in a narrow form of 2 bytes
 * a pixel and a wide form of 4. With no header to consult, reading finds the raster from the
 * file's size and writing refuses a picture whose size is not in the raster table. The colour
 * model is shared state: settings, the dialog or the parent's default fill it, and it must be
 * settled before the native pixel format is asked for. Pixels then move between file and image
 * unconverted, except that the wide form has the bytes of each 16-bit word swapped.
 */
#include "still/yuv_parser.h"

#include "still/image_target.h"
#include "still/still_files.h"
#include "ui/parser_dialogs.h"

#include <platform/text.h>

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>

#include <QApplication>

#include <cwchar>
#include <vector>

using namespace harlen;

namespace harlen::yuv {

namespace {

// Within one sample width no two entries give the same frame size, even after rounding up to 512
// bytes. A new entry must keep that so, or the earlier one hides it in RasterOfFileSize.
constexpr Raster kRasters[] = {
    {720, 486, KQCM_YCC601}, {720, 576, KQCM_YCC601},  {640, 480, KQCM_YCC709},
    {704, 480, KQCM_YCC709}, {1280, 720, KQCM_YCC709}, {1920, 1080, KQCM_YCC709},
};
} // namespace

// Widening the first factor makes the whole product 64-bit. A 1920 x 1080 frame takes 4147200
// bytes, or 8294400 when wide.
std::uint64_t FrameBytes(const Raster& raster, bool wide)
{
    return std::uint64_t(raster.width) * raster.height * (wide ? 4 : 2);
}

// The result points into the static table, so it outlives the call and is not freed; null means no
// raster fits.
const Raster* RasterOfFileSize(std::uint64_t fileBytes, bool wide)
{
    for (const Raster& raster : kRasters) {
        const std::uint64_t frame = FrameBytes(raster, wide);
        // A file may be padded to a whole number of 512-byte blocks: 720 x 486 narrow is 699840
        // bytes, and 699904 (1367 blocks) matches too. Other lengths do not.
        if (fileBytes == frame || fileBytes == (frame + 511) / 512 * 512)
            return &raster;
    }
    return nullptr;
}

const Raster* RasterOfSize(LONG width, LONG height)
{
    for (const Raster& raster : kRasters)
        if (raster.width == width && raster.height == height)
            return &raster;
    return nullptr;
}

} // namespace harlen::yuv

// Any model but 601, an unset one included, gives the 709 format, so ReadImage and WriteImage call
// ChosenModel first.
const GUID& CKQYUVFileParser::NativeFormat() const
{
    if (m_wide)
        return m_model == KQCM_YCC601 ? MFIF_CbYCrY_10_6 : MFIF_CbYCrY709_10_6;
    return m_model == KQCM_YCC601 ? MFIF_CbYCrY_16 : MFIF_CbYCrY709_16;
}

// The parent's model is stored on first use, so later frames and GetStreamFormat keep to it.
KQColorModel CKQYUVFileParser::ChosenModel()
{
    if (m_model == KQCM_None)
        m_model = KQHWGetParentYCCColorModel();
    return m_model;
}

// SelectFile comes first because CurrentPath is then opened as the path of that frame.
HRESULT CKQYUVFileParser::OpenFrame(LONG frame, still::File* file, const yuv::Raster** raster)
{
    HRESULT hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    *file = still::OpenRead(CurrentPath());
    if (!*file)
        return E_FAIL;
    *raster = yuv::RasterOfFileSize(still::FileBytes(file->get()), m_wide);
    return *raster ? S_OK : E_FAIL;
}

STDMETHODIMP CKQYUVFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    if (type != 1)
        return E_FAIL;
    if (!format)
        return E_POINTER;
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    const USHORT bits = m_wide ? 32 : 16;
    // With no file open for reading there is no raster to report, so just these four fields are
    // set and the rest of the record stays as the caller left it.
    if (!IsOpenForReading()) {
        record->components = 2;
        record->hasAlpha = 0;
        record->layout = KQCM_YCC601;
        record->bitsPerPixel = bits;
        return S_OK;
    }
    still::File file;
    const yuv::Raster* raster = nullptr;
    // Frame 0 stands for the whole sequence here; ReadImage finds the raster of each frame afresh.
    const HRESULT hr = OpenFrame(0, &file, &raster);
    if (FAILED(hr))
        return hr;
    record->frames = FrameCount();
    record->width = raster->width;
    record->height = raster->height;
    record->components = 2;
    record->bitsPerPixel = bits;
    // ChosenModel is not called, so asking for the format does not fix an unset model.
    record->layout = m_model != KQCM_None ? m_model : raster->model;
    record->hasAlpha = 0;
    record->frameRate = -1.0;
    record->pixelAspect = 1.0;
    return S_OK;
}

STDMETHODIMP CKQYUVFileParser::GetCapabilities(ULONG, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    if (type != 1) {
        *capabilities = 0;
        return S_FALSE;
    }
    *capabilities = 0x28;
    return S_OK;
}

STDMETHODIMP CKQYUVFileParser::SetSettings(const void* blob, ULONG size)
{
    // A block of another version, or one too short to hold the colour space, changes nothing.
    if (blob && size >= yuv::kSettingsBytes) {
        const auto* bytes = static_cast<const std::uint8_t*>(blob);
        // The block is a 16-bit version followed at byte 2 by the 32-bit model, the layout
        // EditSettings writes.
        if (still::Load16(bytes, false) == yuv::kSettingsVersion)
            m_model = static_cast<KQColorModel>(still::Load32(bytes + 2, false));
    }
    return S_OK;
}

STDMETHODIMP CKQYUVFileParser::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!blob || !size)
        return E_POINTER;
    // The caller's block seeds the dialog; one that SetSettings ignores leaves the current model
    // as the starting choice.
    if (*blob)
        SetSettings(*blob, *size);
    else
        m_model = KQHWGetParentYCCColorModel();
    // Without a user to answer, the settings stand and the caller's block is
    // left as it was, as when the dialog is cancelled.
    if (!UserCanAnswerDialogs())
        return S_FALSE;
    CDialogYUVSettings dialog(m_model, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return S_FALSE;
    m_model = dialog.ColorModel();
    // The new block is allocated before the old one is freed, so running out of memory leaves the
    // caller's block valid.
    auto* out = static_cast<std::uint8_t*>(CoTaskMemAlloc(yuv::kSettingsBytes));
    if (!out)
        return E_OUTOFMEMORY;
    still::Store16(out, yuv::kSettingsVersion, false);
    still::Store32(out + 2, static_cast<std::uint32_t>(m_model), false);
    CoTaskMemFree(*blob);
    *blob = out;
    *size = yuv::kSettingsBytes;
    return S_OK;
}

STDMETHODIMP CKQYUVFileParser::GetCompressionName(LPWSTR buffer, LONG length)
{
    if (Mode() == KQ_OPEN_READ)
        return E_NOTIMPL;
    if (!buffer)
        return E_POINTER;
    if (length <= 0)
        return S_OK;
    const wchar_t* name = m_model == KQCM_YCC601   ? L"YCbCr 4:2:2 ITU 601"
                          : m_model == KQCM_YCC709 ? L"YCbCr 4:2:2 ITU 709"
                                                   : L"Unknown";
    platform::CopyTextToField(name, buffer, static_cast<std::size_t>(length), platform::FieldFit::Cut);
    return S_OK;
}

STDMETHODIMP CKQYUVFileParser::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    still::File file;
    const yuv::Raster* raster = nullptr;
    HRESULT hr = OpenFrame(frame, &file, &raster);
    if (FAILED(hr))
        return hr;
    ChosenModel();
    const LONG width = raster->width, height = raster->height;
    still::ImageTarget target;
    hr = target.Prepare(image, NativeFormat(), width, height);
    if (FAILED(hr))
        return hr;
    auto* pixels = static_cast<std::uint8_t*>(target.Pixels());
    LONG pixelBytes = 0;
    target.Target()->GetPixelSize(&pixelBytes);
    // The copies below rely on this pixel size. It starts at 0, so a GetPixelSize call that sets
    // nothing is caught here too.
    if (!pixels || pixelBytes != (m_wide ? 4 : 2))
        return E_UNEXPECTED;
    const auto lineBytes = static_cast<std::size_t>(width) * pixelBytes;
    if (!m_wide) {
        // The frame goes straight into the picture in one read.
        if (std::fread(pixels, 1, lineBytes * height, file.get()) != lineBytes * height)
            return E_FAIL;
    } else {
        std::vector<std::uint8_t> line(lineBytes);
        for (LONG y = 0; y < height; ++y) {
            if (std::fread(line.data(), 1, lineBytes, file.get()) != lineBytes)
                return E_FAIL;
            std::uint8_t* row = pixels + static_cast<std::size_t>(y) * lineBytes;
            // Loading and storing with opposite flags swaps the two bytes of each word; WriteImage
            // does the reverse.
            for (std::size_t i = 0; i < lineBytes; i += 2)
                still::Store16(row + i, still::Load16(&line[i], true), false);
        }
    }
    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    image->SetAspect(width, height);
    return S_OK;
}

STDMETHODIMP CKQYUVFileParser::WriteImage(IKQImage* image, LONG frame)
{
    HRESULT hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    if (!image)
        return E_POINTER;
    // A size with no raster is refused before any file exists.
    LONG width = 0, height = 0;
    image->GetSize(&width, &height);
    if (!yuv::RasterOfSize(width, height))
        return E_FAIL;
    ChosenModel();
    still::WritablePicture picture;
    hr = still::PrepareWrite(image, NativeFormat(), width, width, height, &picture);
    if (FAILED(hr))
        return hr;
    // The loops below take their row length and count from these values, so a mismatch stops
    // before a file is created.
    if (picture.height != height || picture.pixelBytes != (m_wide ? 4 : 2))
        return E_UNEXPECTED;
    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())))
        return E_FAIL;
    const auto lineBytes = static_cast<std::size_t>(width) * picture.pixelBytes;
    if (!m_wide) {
        // Rows go out without padding, so the file has exactly the FrameBytes length by which
        // OpenFrame recognises it.
        if (!out.Write(picture.pixels, lineBytes * height))
            return E_FAIL;
    } else {
        std::vector<std::uint8_t> line(lineBytes);
        for (LONG y = 0; y < height; ++y) {
            const std::uint8_t* row = picture.pixels + static_cast<std::size_t>(y) * lineBytes;
            for (std::size_t i = 0; i < lineBytes; i += 2)
                still::Store16(&line[i], still::Load16(row + i, false), true);
            if (!out.Write(line.data(), lineBytes))
                return E_FAIL;
        }
    }
    // Commit comes only after every row is written, and its result is returned so that a failure
    // there reaches the caller.
    return out.Commit();
}

namespace harlen {
IUnknown* CreateYuvParser()
{
    return still::NewParser<CKQYUVFileParser>(false);
}
IUnknown* CreateYuv16Parser()
{
    return still::NewParser<CKQYUVFileParser>(true);
}
} // namespace harlen
