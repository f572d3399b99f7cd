#include <quaymark/frame_composition.h>

#include <quaymark/burnin_manager.h>
#include <quaymark/output_preset.h>
#include <quaymark/property_set.h>

#include <kestral/line_planar_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/operations.h>
#include <oskel/oskel.h>
#include <platform/guid.h>
#include <tessel/timecode.h>
#include <tolm/tolm.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quaymark {

namespace {

enum OutputConversion : std::int32_t {
    kConversionLetterboxTop = 2,
    kConversionLetterboxCenter = 3,
    kConversionLetterboxBottom = 4,
    kConversionPillars = 5,
};

// The scaler's boxes of the visible part of the window, in the source and in
// the output, their rows counted from the picture's top.
struct WindowBoxes {
    qbILBox source{};
    qbILBox target{};
    bool scaled = false;  // some of the source lands on the output
    bool covered = false; // and over the whole of it
};

WindowBoxes BoxesOf(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height)
{
    WindowBoxes boxes;
    // The window in the source's pixels (the resolution may name other units).
    const double toPixelsX = double(width) / rect.sourceWidth;
    const double toPixelsY = double(height) / rect.sourceHeight;
    const double wx = rect.x * toPixelsX, wy = rect.y * toPixelsY;
    const double ww = rect.width * toPixelsX, wh = rect.height * toPixelsY;
    // Visible part of the source, counted up from its bottom row.
    const double left = std::max(wx, 0.0), right = std::min(wx + ww, double(width));
    const double bottom = std::max(wy, 0.0), top = std::min(wy + wh, double(height));
    if (!(right > left && top > bottom))
        return boxes;
    const auto outX = [&](double sx) { return static_cast<LONG>(std::lround((sx - wx) * outWidth / ww)); };
    const auto outY = [&](double sy) { return static_cast<LONG>(std::lround((sy - wy) * outHeight / wh)); };
    boxes.source = qbILBox{static_cast<LONG>(std::floor(left)), height - static_cast<LONG>(std::ceil(top)),
                           static_cast<LONG>(std::ceil(right)), height - static_cast<LONG>(std::floor(bottom))};
    boxes.target = qbILBox{outX(left), outHeight - outY(top), outX(right), outHeight - outY(bottom)};
    const qbILBox& t = boxes.target;
    boxes.scaled = t.right > t.left && t.bottom > t.top;
    boxes.covered = boxes.scaled && t.left == 0 && t.top == 0 && t.right == outWidth && t.bottom == outHeight;
    return boxes;
}

// A picture's pixel format and size, or the first failure to tell them.
HRESULT FormatAndSize(IKQImage* picture, GUID& format, LONG& width, LONG& height)
{
    HRESULT hr = picture->GetFormat(&format);
    if (SUCCEEDED(hr))
        hr = picture->GetSize(&width, &height);
    return hr;
}

// A new output of outWidth x outHeight in `format` for the window of a source of
// width x height: black where the window leaves it uncovered, unless `whole`
// (the source fills it as it is).
HRESULT NewOutput(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height, const GUID& format,
                  bool whole, platform::ComPtr<IKQImage>& out)
{
    // Line planes the scaler covers whole from even edges have every byte of each
    // line written, so their memory is not zeroed first; a failed scaling drops them.
    const bool filled =
        vemtIsFormatLinePlanar(format) != 0 && ScalesInLinePlanes(rect, outWidth, outHeight, width, height);
    HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, outWidth, outHeight, format, filled ? QBIL_ALLOC_UNFILLED : 0,
                                         out.put_void());
    if (FAILED(hr) || whole)
        return hr;
    // A picture scaled over the whole output writes every sample of every row, so
    // black bars are drawn only where some of the output is left uncovered.
    if (!BoxesOf(rect, outWidth, outHeight, width, height).covered) {
        qbILColor black;
        hr = qbILFillImageWithColor(out.get(), black, QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// The window of the source onto the output, with the bars left black, in the
// source's pixel format or in `into` when it names one. A window that is the
// whole source at the output's raster is the source itself: handed on as it is
// when `shareSource` (and the format is the source's), else copied. With
// `byField` each field of the window is scaled onto the same field of the output.
HRESULT RenderWindow(IKQImage* source, const tagOutputRect& rect, LONG outWidth, LONG outHeight, bool shareSource,
                     bool byField, IKQImage** output, const GUID& into = GUID{})
{
    GUID format{};
    LONG width = 0;
    LONG height = 0;
    HRESULT hr = FormatAndSize(source, format, width, height);
    if (FAILED(hr))
        return hr;
    if (into != GUID{} && into != format) {
        format = into;
        shareSource = false;
    }
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return E_FAIL;
    const bool whole = HandsSourceOn(rect, outWidth, outHeight, width, height);
    if (whole && shareSource) {
        source->AddRef();
        *output = source;
        return S_OK;
    }
    platform::ComPtr<IKQImage> out;
    hr = NewOutput(rect, outWidth, outHeight, width, height, format, whole, out);
    if (FAILED(hr))
        return hr;
    if (whole) {
        hr =
            qbILConvertImageMT(source, out.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, QBIL_CHANNELS_ALL);
        if (FAILED(hr))
            return hr;
        *output = out.detach();
        return S_OK;
    }
    const WindowBoxes boxes = BoxesOf(rect, outWidth, outHeight, width, height);
    if (boxes.scaled) {
        hr = byField ? qbILScaleRegionByField(source, &boxes.source, out.get(), &boxes.target)
                     : qbILScaleRegion(source, &boxes.source, out.get(), &boxes.target);
        if (FAILED(hr))
            return hr;
    }
    *output = out.detach();
    return S_OK;
}

} // namespace

bool HandsSourceOn(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height)
{
    return rect.x == 0 && rect.y == 0 && rect.width == rect.sourceWidth && rect.height == rect.sourceHeight &&
           outWidth == width && outHeight == height;
}

namespace {

// Whether the window is scaled over the whole output, the target's box splitting
// no pair of its columns, and with `evenSource` the source's box neither.
bool ScalesOverTheOutput(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height,
                         bool evenSource)
{
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || rect.sourceWidth <= 0 ||
        rect.sourceHeight <= 0 || rect.width <= 0 || rect.height <= 0 ||
        HandsSourceOn(rect, outWidth, outHeight, width, height))
        return false;
    const WindowBoxes boxes = BoxesOf(rect, outWidth, outHeight, width, height);
    const auto even = [](const qbILBox& b) { return b.left % 2 == 0 && b.right % 2 == 0; };
    return boxes.covered && (!evenSource || even(boxes.source)) && even(boxes.target);
}

} // namespace

bool ScalesInLinePlanes(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height)
{
    return ScalesOverTheOutput(rect, outWidth, outHeight, width, height, true);
}

bool ScalesRgbOverTheOutput(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height)
{
    return ScalesOverTheOutput(rect, outWidth, outHeight, width, height, false);
}

bool ScalesRgbIntoPairs(const GUID& format, const tagPreviewInfo& preview, const tagOutputRect& rect)
{
    return vemtIsFormatYCC422(format) && vemtIsFormat8Bit(format) && preview.burnInPreset == GUID{} && !preview.lut &&
           ScalesRgbOverTheOutput(rect, preview.outputWidth, preview.outputHeight, preview.sourceWidth,
                                  preview.sourceHeight);
}

const GUID& RgbReadForScaling()
{
    return VEMTUID_RGB_S2_14;
}

HRESULT ShiftDownOneLine(IKQImage* picture, IKQImage** output)
{
    if (!output)
        return E_POINTER;
    *output = nullptr;
    if (!picture)
        return E_POINTER;
    GUID format{};
    LONG width = 0;
    LONG height = 0;
    HRESULT hr = FormatAndSize(picture, format, width, height);
    if (FAILED(hr))
        return hr;
    if (width <= 0 || height < 2)
        return E_FAIL;
    platform::ComPtr<IKQImage> shifted;
    hr = qbILCreateAndAllocImage(IID_IKQImage, width, height, format, 0, shifted.put_void());
    if (FAILED(hr))
        return hr;
    qbILColor black;
    hr = qbILFillImageWithColor(shifted.get(), black, QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE, nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    // The lines are counted from the picture's top, whatever order the format stores them in.
    const qbILBox lines{0, 0, width, height - 1};
    const qbILPoint below{0, 1};
    hr = qbILCopyImage(picture, shifted.get(), &lines, &below, QBIL_CHANNELS_ALL);
    if (FAILED(hr))
        return hr;
    *output = shifted.detach();
    return S_OK;
}

bool ComputeOutputRect(const tagPreviewInfo& preview, tagOutputRect& rect)
{
    const std::int32_t w = preview.sourceWidth;
    const std::int32_t h = preview.sourceHeight;
    const std::int32_t ow = preview.outputWidth;
    const std::int32_t oh = preview.outputHeight;
    rect = tagOutputRect{0, 0, w, h, w, h};
    switch (preview.conversion) {
    case kConversionLetterboxTop:
    case kConversionLetterboxCenter:
    case kConversionLetterboxBottom:
        if (ow != 0)
            rect.height = oh * w / ow;
        rect.y = preview.conversion == kConversionLetterboxTop      ? h - rect.height
                 : preview.conversion == kConversionLetterboxCenter ? (h - rect.height) / 2
                                                                    : 0;
        break;
    case kConversionPillars:
        if (oh != 0)
            rect.width = ow * h / oh;
        rect.x = (w - rect.width) / 2;
        break;
    default: break;
    }
    if (rect.width == 0)
        rect.width = 1;
    if (rect.height == 0)
        rect.height = 1;
    return true;
}

namespace {

// The source's image with the window's resolution, or a failure: E_INVALIDARG
// for a source without an image, E_FAIL for one or a window without a positive size.
HRESULT WindowSource(IUnknown* source, const tagOutputRect& rect, platform::ComPtr<IKQImage>& image)
{
    if (!source || FAILED(source->QueryInterface(IID_IKQImage, image.put_void())) || !image)
        return E_INVALIDARG;
    double resolutionWidth = 0;
    double resolutionHeight = 0;
    if (FAILED(image->GetAspect(&resolutionWidth, &resolutionHeight)) || !(resolutionWidth > 0) ||
        !(resolutionHeight > 0) || rect.sourceWidth <= 0 || rect.sourceHeight <= 0 || rect.width <= 0 ||
        rect.height <= 0)
        return E_FAIL;
    if (resolutionWidth != rect.sourceWidth || resolutionHeight != rect.sourceHeight)
        image->SetAspect(rect.sourceWidth, rect.sourceHeight);
    return S_OK;
}

} // namespace

HRESULT ScaleImageIntoFormat(const tagPreviewInfo& preview, const tagOutputRect& rect, IUnknown* source,
                             const GUID& format, IKQImage** output, bool byField)
{
    if (!output)
        return E_POINTER;
    *output = nullptr;
    platform::ComPtr<IKQImage> image;
    const HRESULT hr = WindowSource(source, rect, image);
    if (FAILED(hr))
        return hr;
    return RenderWindow(image.get(), rect, preview.outputWidth, preview.outputHeight, false, byField, output, format);
}

CRowWindowScale::CRowWindowScale(const tagPreviewInfo& preview, const tagOutputRect& rect, const GUID& format)
    : m_outWidth(preview.outputWidth), m_outHeight(preview.outputHeight), m_rect(rect), m_format(format)
{
}

CRowWindowScale::~CRowWindowScale()
{
    End();
}

void CRowWindowScale::End()
{
    qbILEndRowScale(m_scale);
    m_scale = nullptr;
    if (m_output)
        m_output->Release();
    m_output = nullptr;
}

bool CRowWindowScale::Begin(const GUID& format, LONG width, LONG height)
{
    End();
    if (width <= 0 || height <= 0 || m_outWidth <= 0 || m_outHeight <= 0 || m_rect.sourceWidth <= 0 ||
        m_rect.sourceHeight <= 0 || m_rect.width <= 0 || m_rect.height <= 0 || format == m_format ||
        HandsSourceOn(m_rect, m_outWidth, m_outHeight, width, height))
        return false;
    const WindowBoxes boxes = BoxesOf(m_rect, m_outWidth, m_outHeight, width, height);
    if (!boxes.scaled)
        return false;
    platform::ComPtr<IKQImage> out;
    if (FAILED(NewOutput(m_rect, m_outWidth, m_outHeight, width, height, m_format, false, out)) ||
        qbILBeginRowScale(format, width, height, &boxes.source, out.get(), &boxes.target, &m_scale) != S_OK) {
        End();
        return false;
    }
    m_output = out.detach();
    return true;
}

HRESULT CRowWindowScale::Take(IUnknown* band, const qbILBox& box, LONG top)
{
    return m_scale ? qbILRowScaleTake(m_scale, band, &box, top) : E_UNEXPECTED;
}

HRESULT CRowWindowScale::TakeResult(IKQImage** output)
{
    if (!output)
        return E_POINTER;
    *output = nullptr;
    if (!m_scale)
        return S_FALSE;
    const bool whole = qbILRowScaleDone(m_scale) == S_OK;
    if (whole) {
        *output = m_output;
        m_output = nullptr;
    }
    End();
    return whole ? S_OK : E_FAIL;
}

HRESULT ScaleImageAndBurnIn(unsigned int frameOffset, const QZPropertySet& properties, const tagPreviewInfo& preview,
                            const tagOutputRect& rect, IUnknown* source, IKQImage** output, bool byField,
                            CBurnInTextThread* text)
{
    if (!output)
        return E_POINTER;
    *output = nullptr;
    platform::ComPtr<IKQImage> image;
    if (const HRESULT windowed = WindowSource(source, rect, image); FAILED(windowed))
        return windowed;

    boost::shared_ptr<CBurnInPreset> preset;
    if (preview.burnInPreset != GUID{} && !FindProcessBurnInPreset(preview.burnInPreset, preset))
        return E_INVALIDARG;

    // Line planes go to a codec as they lie, or scaled in their planes over the
    // whole output; a frame that is drawn on, or scaled with bars beside it, is
    // packed into the 2.14 pixels first, which the compositing works on. Planes
    // scaled over the whole output are scaled before they are packed for a
    // burn-in, as the scaler keeps their codes above white and below black there.
    GUID format{};
    LONG width = 0;
    LONG height = 0;
    image->GetFormat(&format);
    image->GetSize(&width, &height);
    const auto packed = [](platform::ComPtr<IKQImage>& picture, const GUID& planes) {
        const GUID pixels = vemtIsFormat709(planes) ? VEMTUID_CbYCrY709_S2_14 : VEMTUID_CbYCrY_S2_14;
        platform::ComPtr<IKQImage> out;
        const HRESULT hr = qbILConvertImageMT(picture.get(), IID_IKQImage, out.put_void(), pixels, qbILGetAllFlags(),
                                              QBIL_CHANNELS_ALL);
        if (SUCCEEDED(hr))
            picture = out;
        return hr;
    };
    const bool planes = vemtIsFormatLinePlanar(format);
    const bool scaledInPlanes =
        planes && ScalesInLinePlanes(rect, preview.outputWidth, preview.outputHeight, width, height);
    if (planes && !scaledInPlanes &&
        (preset || !HandsSourceOn(rect, preview.outputWidth, preview.outputHeight, width, height)))
        if (const HRESULT packedResult = packed(image, format); FAILED(packedResult))
            return packedResult;

    platform::ComPtr<IKQImage> rendered;
    // Without a burn-in nothing draws on the picture, so a source of the output's raster is handed on.
    const HRESULT hr =
        RenderWindow(image.get(), rect, preview.outputWidth, preview.outputHeight, !preset, byField, rendered.put());
    if (FAILED(hr))
        return hr;
    if (preset) {
        if (scaledInPlanes)
            if (const HRESULT packedResult = packed(rendered, format); FAILED(packedResult))
                return packedResult;
        IKQImage* target = rendered.get();
        // A frame without the burn-in it was given must not pass for a finished one.
        if (!preset->Draw(frameOffset, &target, properties, preview, text))
            return E_FAIL;
    }
    *output = rendered.detach();
    return S_OK;
}

namespace {

// Whether the image says its pixels are premultiplied by alpha (flag 1, then 2).
bool ComposePremultiplied(IKQImage* image)
{
    BOOL value = FALSE;
    if (SUCCEEDED(image->GetImageFlag(1, &value)) && value)
        return true;
    value = FALSE;
    return SUCCEEDED(image->GetImageFlag(2, &value)) && value;
}

// One eye scaled into half of the picture by the first pass, the other eye
// into the other half by the second.
bool ComposeHalves(IKQImage* left, IKQImage* right, IKQImage* output, bool sideBySide, LONG width, LONG height)
{
    double coefficients[9] = {};
    if (sideBySide) {
        coefficients[0] = 0.5;
        coefficients[2] = 1;
    } else {
        coefficients[0] = 1;
        coefficients[2] = 0.5;
        coefficients[3] = height * 0.5;
    }
    const qbILBox region{0, 0, width, height};
    platform::ComPtr<IKQImage> first;
    if (FAILED(qbILCloneImageNoData(left, IID_IKQImage, first.put_void())))
        return false;
    const bool leftPremultiplied = ComposePremultiplied(left);
    qbILPanZoomTransform pass;
    pass.SetInput(left);
    pass.SetOutput(first.get());
    pass.SetRegionOfInterest(region);
    pass.SetOffset(qbILVector2l{0, 0});
    pass.SetCoefficients(coefficients);
    pass.SetProcessingMode(15);
    pass.SetInterpolationType(8);
    pass.SetInputPremultiplied(leftPremultiplied);
    pass.SetPremultipliedOutput(false);
    pass.SetCropping(qbILBox{0, 0, 0, 0});
    if (pass.Execute() != 1)
        return false;

    if (sideBySide)
        coefficients[1] = width * 0.5;
    else
        coefficients[3] = 0;
    qbILDyaPanZoomTransform second;
    second.SetInputA(first.get());
    second.SetInputB(right);
    second.SetOutput(output);
    second.SetRegionOfInterest(region);
    second.SetOffset(qbILVector2l{0, 0});
    second.SetCoefficients(coefficients);
    second.SetProcessingMode(15);
    second.SetInterpolationType(8);
    second.SetInputAPremultiplied(leftPremultiplied);
    second.SetInputBPremultiplied(ComposePremultiplied(right));
    second.SetPremultipliedOutput(false);
    second.SetCropping(qbILBox{0, 0, 0, 0});
    return second.Execute() == 1;
}

// Red of the left eye over the right eye, worked in RGB for YCbCr eyes.
HRESULT ComposeAnaglyph(IKQImage* left, IKQImage* right, IKQImage* output, const GUID& format, LONG width, LONG height)
{
    const bool ycc = vemtIsFormatYCC(format) != 0;
    const GUID working = format == MFIF_CbYCrY709_16 ? VEMTUID_RGBA_RAW_32 : VEMTUID_RGBA_S2_14;
    platform::ComPtr<IKQImage> a, b, c;
    IKQImage* inputA = right;
    IKQImage* inputB = left;
    IKQImage* target = output;
    if (ycc) {
        const DWORD flags = qbILGetAllFlags();
        if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, working, 0, a.put_void())) ||
            FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, working, 0, b.put_void())) ||
            FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, working, 0, c.put_void())) ||
            FAILED(qbILConvertImageMT(right, a.get(), VEMTUID_NULL, flags, nullptr, nullptr, 15)) ||
            FAILED(qbILConvertImageMT(left, b.get(), VEMTUID_NULL, flags, nullptr, nullptr, 15)))
            return E_FAIL;
        inputA = a.get();
        inputB = b.get();
        target = c.get();
    }
    qbILCopyOverImg copy;
    copy.SetInputA(inputA);
    copy.SetInputB(inputB);
    copy.SetOutput(target);
    copy.SetDominantInput(inputA);
    copy.SetProcessingMode(QBIL_CHANNEL_1);
    copy.SetInputBOffset(qbILVector2l{0, 0});
    if (copy.Execute() != 1)
        return E_FAIL;
    if (!ycc)
        return S_OK;
    return qbILConvertImageMT(target, output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
}

} // namespace

HRESULT ComposeStereoImage(IUnknown* left, IUnknown* right, std::int32_t mode, IUnknown** output)
{
    if (!output)
        return E_POINTER;
    *output = nullptr;
    if (!left || !right)
        return E_POINTER;
    platform::ComPtr<IKQImage2> leftPixels;
    platform::ComPtr<IKQImage2> rightPixels;
    HRESULT hr = left->QueryInterface(IID_IKQImage2, leftPixels.put_void());
    if (FAILED(hr))
        return hr;
    hr = right->QueryInterface(IID_IKQImage2, rightPixels.put_void());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQImage> leftImage;
    platform::ComPtr<IKQImage> rightImage;
    if (FAILED(left->QueryInterface(IID_IKQImage, leftImage.put_void())) ||
        FAILED(right->QueryInterface(IID_IKQImage, rightImage.put_void())))
        return E_NOINTERFACE;
    const LONG width = leftPixels->GetWidth();
    const LONG height = leftPixels->GetHeight();
    const GUID format = leftPixels->GetFormat();
    // Eyes of other sizes would be read past their rows or placed wrongly.
    if (format != rightPixels->GetFormat() || width != rightPixels->GetWidth() || height != rightPixels->GetHeight() ||
        width <= 0 || height <= 0)
        return E_UNEXPECTED;
    platform::ComPtr<IKQImage> out;
    hr = qbILCreateImage(IID_IKQImage, out.put_void());
    if (SUCCEEDED(hr))
        hr = out->SetFormat(format);
    if (SUCCEEDED(hr))
        hr = out->Allocate(width, height);
    if (FAILED(hr))
        return hr;

    switch (mode) {
    case 4:
        hr = ComposeAnaglyph(leftImage.get(), rightImage.get(), out.get(), format, width, height);
        if (FAILED(hr))
            return hr;
        break;
    case 2:
    case 3:
        if (!ComposeHalves(leftImage.get(), rightImage.get(), out.get(), mode == 2, width, height))
            return E_FAIL;
        break;
    default: {
        // The right eye is handed over whole: the operation picks its odd lines itself.
        qbILInterlace interlace;
        interlace.SetInput(leftImage.get());
        interlace.SetInputB(rightImage.get());
        interlace.SetOutput(out.get());
        interlace.SetRegionOfInterest(qbILBox{0, 0, width, height});
        interlace.SetOffset(qbILVector2l{0, 0});
        interlace.SetProcessingMode(15);
        if (interlace.Execute() != 1)
            return E_FAIL;
        break;
    }
    }
    return out->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(output));
}

double GetFrameRateOfVideoFormat(std::int32_t videoFormat)
{
    switch (videoFormat) {
    case 0:
    case 8: return 23.976;
    case 1:
    case 9:
    case 19:
    case 20: return 24;
    case 2:
    case 10:
    case 16:
    case 21: return 25;
    case 3:
    case 11:
    case 17: return 29.97;
    case 4:
    case 12:
    case 18: return 30;
    case 5:
    case 13: return 50;
    case 6:
    case 14: return 59.94;
    case 7:
    case 15: return 60;
    default: return -1;
    }
}

tagKQTIMEFORMAT TimeFormatFromRate(double rate)
{
    tagKQTIMEFORMAT format{};
    KQGetTimeFormatFromSampleRate(&format, rate, 0, 1);
    return format;
}

tagKQTIMEFORMAT GetTimeFormatFromOutputPreset(boost::shared_ptr<QZOutputPreset> preset, bool dropFrame)
{
    double rate = -1;
    bool progressive = false;
    if (preset) {
        rate = GetFrameRateOfVideoFormat(preset->GetVideoFormat());
        const tagOutputVideoFormat* entry = preset->GetVideoFormatEntry();
        progressive = entry && entry->fieldType == 2;
    }
    if (rate == -1)
        rate = 24;
    tagKQTIMEFORMAT format{};
    if (!dropFrame || FAILED(KQGetTimeFormatFromSampleRate(&format, rate, 1, progressive ? 1 : 0)))
        KQGetTimeFormatFromSampleRate(&format, rate, 0, progressive ? 1 : 0);
    return format;
}

std::int64_t KQTimeToFrameCount(tagKQTIME time, std::uint32_t framesPerSecond)
{
    const CKQTime value(time);
    const double units = value.GetSeconds() * static_cast<double>(framesPerSecond);
    // A time that falls on a whole unit (a frame of 1001/24000 s is 2002 samples
    // at 48 kHz) is that unit, though its seconds in binary lie a hair below it.
    const double whole = std::round(units);
    return static_cast<std::int64_t>(std::abs(units - whole) < 1e-4 ? whole : std::trunc(units));
}

std::int64_t KQTimeToTimecodePosition(tagKQTIME time)
{
    const CKQTime value(time);
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    double rate = 0.0;
    bool dropFrame = false;
    if (FAILED(value.ToTC(&hours, &minutes, &seconds, &frames, &rate, &dropFrame, nullptr)))
        return 0;
    const HJ::TimeCode timecode(static_cast<int>(std::ceil(rate)), dropFrame, static_cast<short>(hours),
                                static_cast<short>(minutes), static_cast<short>(seconds), frames);
    return timecode.Position();
}

} // namespace Quaymark

namespace Quaymark {
namespace {

void PutDescriptionLE32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutDescriptionDouble(std::uint8_t* at, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Offsets inside the description.
constexpr std::size_t kDescriptionVideoFormat = 8;
constexpr std::size_t kDescriptionCompression = 96;
constexpr std::size_t kDescriptionCodecId = 232;
constexpr std::uint32_t kHwVideoFormatSize = 88;
constexpr std::uint32_t kHwCompressionFormatSize = 288;

} // namespace

void FillOutputDescription(const tagOutputVideoFormat& videoFormat, const GUID& pixelFormat, std::int32_t codecId,
                           OutputDescriptionBytes& out)
{
    out.fill(0);
    PutDescriptionLE32(&out[0], static_cast<std::uint32_t>(kOutputDescriptionSize));
    PutDescriptionLE32(&out[4], 0);
    tagKQHwVideoFormat format{};
    FillHwVideoFormat(videoFormat, pixelFormat, format);
    std::uint8_t* video = &out[kDescriptionVideoFormat];
    PutDescriptionLE32(video + 0, kHwVideoFormatSize);
    PutDescriptionLE32(video + 4, format.dwVersion);
    PutDescriptionLE32(video + 8, static_cast<std::uint32_t>(format.videoConfig));
    PutDescriptionDouble(video + 16, format.dFrameRate);
    PutDescriptionLE32(video + 24, format.dwWidth);
    PutDescriptionLE32(video + 28, format.dwHeight);
    platform::GuidToBytes(format.idImageFormat, video + 32);
    platform::GuidToBytes(format.idImageFormatAlpha, video + 48);
    PutDescriptionLE32(video + 64, static_cast<std::uint32_t>(format.fieldDominance));
    PutDescriptionLE32(video + 68, format.dwAspectNumerator);
    PutDescriptionLE32(video + 72, format.dwAspectDenominator);
    PutDescriptionLE32(video + 76, format.dwAttributes);
    PutDescriptionLE32(video + 80, format.dwAncillaryLines);
    PutDescriptionLE32(&out[kDescriptionCompression], kHwCompressionFormatSize);
    PutDescriptionLE32(&out[kDescriptionCodecId], static_cast<std::uint32_t>(codecId));
}

} // namespace Quaymark
