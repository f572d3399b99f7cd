/*
 * Composes, places, blends and rearranges pictures held behind IKQImage, leaving format conversion
 * and scaling to the qbIL calls. An operation object is given its inputs, output and settings
 * first; Execute then answers 1 for success or -1 for failure, while most of the free functions
 * answer an HRESULT. Boxes count rows from the picture's top, but the vertical offsets of the copy
 * and pan-zoom operations count from the bottom and are flipped before use. Partial opacity and
 * blending share one float mixer, OskelMixInto. In pan-zoom placement and blending, an empty
 * overlap is a success that mixes nothing in.
 */
#include <oskel/operations.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Carries over format and size but never allocates, so the result has no pixels until someone
// calls Allocate; PrepareOutput below accepts such an image as its output. `*image` is nulled
// before any other check, so a failure on the way does not leave the caller's old pointer in it.
HRESULT qbILCloneImageNoData(IUnknown* source, REFIID iid, void** image)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    platform::ComPtr<IKQImage> from;
    if (!source || FAILED(source->QueryInterface(IID_IKQImage, from.put_void())) || !from)
        return E_INVALIDARG;
    GUID format{};
    LONG width = 0;
    LONG height = 0;
    HRESULT hr = from->GetFormat(&format);
    if (SUCCEEDED(hr))
        hr = from->GetSize(&width, &height);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQImage> clone;
    hr = qbILCreateImage(IID_IKQImage, clone.put_void());
    if (SUCCEEDED(hr))
        hr = clone->SetFormat(format);
    if (SUCCEEDED(hr))
        hr = clone->SetSize(width, height);
    if (FAILED(hr))
        return hr;
    // The caller's reference comes from this query, in the interface it asked for; the local
    // pointer only holds the image while it is being set up.
    return clone->QueryInterface(iid, image);
}

namespace {

// A channel mode covers the single channel of a one-channel image too.
DWORD OskelChannelMask(DWORD mode)
{
    DWORD mask = mode & QBIL_CHANNELS_ALL;
    if (mask & QBIL_CHANNEL_1)
        mask |= QBIL_CHANNEL_SINGLE;
    return mask;
}

// The output box the operation may write: the region of interest (rows from
// the picture's top) moved by the region offset, clipped to the output.
qbILBox OskelWritableBox(bool hasRegion, const qbILBox& region, const qbILVector2l& offset, LONG width, LONG height)
{
    // The result can be inverted when the moved region misses the output: columns 0..10 moved by
    // 200 on a width of 100 give left 200 and right 100. Callers must test for right <= left and
    // bottom <= top before using it.
    qbILBox box = hasRegion ? region : qbILBox{0, 0, width, height};
    box.left = std::max<LONG>(box.left + offset.x, 0);
    box.right = std::min<LONG>(box.right + offset.x, width);
    box.top = std::max<LONG>(box.top + offset.y, 0);
    box.bottom = std::min<LONG>(box.bottom + offset.y, height);
    return box;
}

// An image may have a format and a size but no pixels yet, so a successful call is not enough: the
// pointer must be set too.
bool OskelHasPixels(IKQImage* image)
{
    void* pixels = nullptr;
    return SUCCEEDED(image->GetPixels(&pixels)) && pixels;
}

// Mixes the rectangle `over` of one image with the rectangle of the same size at `underAt` of
// another: over * weight + under * (1 - weight), written into the output at `outAt` for the
// channels of `mask`. The mixing runs in RGBA float, so every format meets every other.
bool OskelMixInto(IKQImage* over, const qbILBox& overBox, IKQImage* under, const qbILPoint& underAt, IKQImage* output,
                  const qbILPoint& outAt, double weight, DWORD mask)
{
    const LONG width = overBox.right - overBox.left, height = overBox.bottom - overBox.top;
    if (width <= 0 || height <= 0)
        return true;
    // Both rectangles are read into buffers of their own before the output is written, so the
    // output may be the same image as `over` or `under`. Place and qbILColorBlendImg rely on this.
    platform::ComPtr<IKQImage> top, bottom;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, VEMTUID_RGBA_FLOAT, 0, top.put_void())) ||
        FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, VEMTUID_RGBA_FLOAT, 0, bottom.put_void())))
        return false;
    const qbILPoint origin{0, 0};
    const qbILBox underBox{underAt.x, underAt.y, underAt.x + width, underAt.y + height};
    // Reading takes every channel whatever `mask` says; the mask limits only the final write into
    // the output.
    const DWORD every = QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE;
    if (FAILED(qbILConvertImage(over, top.get(), VEMTUID_NULL, qbILGetAllFlags(), &overBox, &origin, every)) ||
        FAILED(qbILConvertImage(under, bottom.get(), VEMTUID_NULL, qbILGetAllFlags(), &underBox, &origin, every)))
        return false;
    void* topBits = nullptr;
    void* bottomBits = nullptr;
    ULONG bytes = 0;
    if (FAILED(top->GetPixels(&topBits)) || FAILED(bottom->GetPixels(&bottomBits)) ||
        FAILED(bottom->GetBufferSize(&bytes)) || !topBits || !bottomBits)
        return false;
    // Both buffers have one layout, so they mix element by element.
    const auto* t = static_cast<const float*>(topBits);
    // The bottom buffer is both source and result, which saves a third one. With weight 0.25, a
    // top value of 1.0 over 0.5 gives 0.25 + 0.375 = 0.625.
    auto* b = static_cast<float*>(bottomBits);
    const float w = static_cast<float>(weight), rest = static_cast<float>(1.0 - weight);
    for (std::size_t i = 0; i < bytes / sizeof(float); ++i)
        b[i] = t[i] * w + b[i] * rest;
    return SUCCEEDED(qbILConvertImage(bottom.get(), output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, &outAt,
                                      OskelChannelMask(mask)));
}

} // namespace

// Order matters: A fills the output first, then B is written over it. When A is the output itself
// its copy is skipped, and without an A, B lands on whatever the output already holds.
int qbILCopyOverImg::Execute()
{
    if (!m_b || !m_output)
        return -1;
    const DWORD mask = OskelChannelMask(m_mode);
    // A is the picture B lands on: all of it, whatever channels B replaces.
    if (m_a && m_a != m_output &&
        FAILED(qbILConvertImage(m_a, m_output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                                QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE)))
        return -1;
    // Both heights are needed to turn m_offset.y, the gap below B, into a row from the top: B of
    // height 100 with offset 0 in an output of 1080 rows starts at row 980.
    LONG outWidth = 0, outHeight = 0, width = 0, height = 0;
    if (FAILED(m_output->GetSize(&outWidth, &outHeight)) || FAILED(m_b->GetSize(&width, &height)))
        return -1;
    // The conversion counts lines from the picture's top and clips to both
    // images, so parts of B outside the output drop out.
    const qbILPoint at{m_offset.x, outHeight - m_offset.y - height};
    return SUCCEEDED(qbILConvertImage(m_b, m_output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, &at, mask)) ? 1 : -1;
}

// All nine values are kept, but Place reads only the first four: horizontal scale and offset, then
// vertical scale and offset.
void qbILPanZoomTransform::SetCoefficients(const double (&coefficients)[9])
{
    std::copy(std::begin(coefficients), std::end(coefficients), std::begin(m_coefficients));
}

// Pixels already in the output are left as they are, so a picture is placed over them. Must
// succeed before Place, which writes into the output without allocating it.
bool qbILPanZoomTransform::PrepareOutput()
{
    if (!m_output)
        return false;
    if (OskelHasPixels(m_output))
        return true;
    // An empty copy (format and size, no pixels) becomes a black picture.
    LONG width = 0, height = 0;
    if (FAILED(m_output->GetSize(&width, &height)) || width <= 0 || height <= 0 ||
        FAILED(m_output->Allocate(width, height)))
        return false;
    // The placed picture may cover only part of the output, so the whole of it is given a defined
    // colour first.
    return SUCCEEDED(
        qbILFillImageWithColor(m_output, qbILColor(), QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE, nullptr, nullptr));
}

// Scales the input to its placed size in a temporary image, then writes only the part that falls
// inside the writable box. False means bad input or a failed call; a picture that lands wholly
// outside is a success.
bool qbILPanZoomTransform::Place(IKQImage* input)
{
    LONG inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
    GUID format{};
    if (!input || FAILED(input->GetSize(&inWidth, &inHeight)) || FAILED(m_output->GetSize(&outWidth, &outHeight)) ||
        FAILED(m_output->GetFormat(&format)) || inWidth <= 0 || inHeight <= 0)
        return false;
    const double scaleX = m_coefficients[0], offsetX = m_coefficients[1];
    const double scaleY = m_coefficients[2], offsetY = m_coefficients[3];
    // Finiteness is tested separately because a NaN scale would pass the `<= 0` comparisons.
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || !std::isfinite(offsetX) || !std::isfinite(offsetY) ||
        scaleX <= 0 || scaleY <= 0)
        return false;
    // Size and position are rounded to whole pixels independently, so there is no subpixel
    // placement: a width of 1001 at scale 0.5 becomes 501.
    const double placedWidth = std::round(inWidth * scaleX), placedHeight = std::round(inHeight * scaleY);
    const double left = std::round(offsetX), bottom = std::round(offsetY);
    // With sizes and offsets held to 2^24, the casts to LONG and sums such as x + w stay well
    // within 32 bits.
    constexpr double limit = 1 << 24;
    if (placedWidth < 1 || placedHeight < 1 || placedWidth > limit || placedHeight > limit)
        return false;
    // Far outside any picture: nothing lands in the output.
    if (std::fabs(left) > limit || std::fabs(bottom) > limit)
        return true;
    const LONG w = static_cast<LONG>(placedWidth), h = static_cast<LONG>(placedHeight);
    const LONG x = static_cast<LONG>(left);
    // Flips the offset from the bottom into a top row: output height 1080, placed height 540 and
    // offset 100 give 1080 - 100 - 540 = 440. It goes negative when the picture sticks out above.
    const LONG top = outHeight - static_cast<LONG>(bottom) - h;

    const qbILBox writable = OskelWritableBox(m_hasRegion, m_region, m_regionOffset, outWidth, outHeight);
    const qbILBox target{std::max(x, writable.left), std::max(top, writable.top), std::min(x + w, writable.right),
                         std::min(top + h, writable.bottom)};
    if (target.right <= target.left || target.bottom <= target.top)
        return true;

    // The temporary holds the whole scaled picture, not just its visible part, and has the
    // output's format.
    platform::ComPtr<IKQImage> placed;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, placed.put_void())))
        return false;
    // At an unchanged size a plain conversion is enough, and the scaler is not run.
    const HRESULT scaled = (w == inWidth && h == inHeight)
                               ? qbILConvertImage(input, placed.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr,
                                                  nullptr, QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE)
                               : qbILScaleRegion(input, nullptr, placed.get(), nullptr);
    if (FAILED(scaled))
        return false;
    // The target box again, now in the placed picture's own coordinates: with x = -100 and
    // target.left = 0, reading starts at column 100.
    const qbILBox from{target.left - x, target.top - top, target.right - x, target.bottom - top};
    const qbILPoint at{target.left, target.top};
    // Opacity 0 leaves the output untouched and still succeeds; values between 0 and 1 go through
    // the float mixer, with the output serving as both background and destination; 1 is written
    // directly.
    const double opacity = std::clamp(m_opacity, 0.0, 1.0);
    if (opacity < 1.0)
        return opacity <= 0.0 || OskelMixInto(placed.get(), from, m_output, at, m_output, at, opacity, m_mode);
    return SUCCEEDED(qbILConvertImage(placed.get(), m_output, VEMTUID_NULL, qbILGetAllFlags(), &from, &at,
                                      OskelChannelMask(m_mode)));
}

int qbILPanZoomTransform::Execute()
{
    // The scaler filters straight and premultiplied values alike, so the
    // premultiplication flags need no conversion of their own here.
    if (!m_input || !PrepareOutput())
        return -1;
    return Place(m_input) ? 1 : -1;
}

// The first input becomes the background over the whole output, and only the second is scaled and
// placed by the coefficients. PrepareOutput comes first so that the background has pixels to land
// in.
int qbILDyaPanZoomTransform::Execute()
{
    if (!m_input || !m_inputB || !PrepareOutput())
        return -1;
    if (m_input != m_output && FAILED(qbILConvertImage(m_input, m_output, VEMTUID_NULL, qbILGetAllFlags(), nullptr,
                                                       nullptr, QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE)))
        return -1;
    return Place(m_inputB) ? 1 : -1;
}

HRESULT qbILColorBlendImg(IUnknown* image, const qbILColor& colour, double factor)
{
    if (!image)
        return E_POINTER;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(factor >= 0.0 && factor <= 1.0))
        return E_INVALIDARG;
    platform::ComPtr<IKQImage> target;
    if (FAILED(image->QueryInterface(IID_IKQImage, target.put_void())) || !target || !OskelHasPixels(target.get()))
        return E_INVALIDARG;
    LONG width = 0;
    LONG height = 0;
    HRESULT hr = target->GetSize(&width, &height);
    if (FAILED(hr))
        return hr;
    // The colour is laid over a copy of the image, which is then mixed back in with the factor as weight.
    platform::ComPtr<IKQImage> tint;
    if (FAILED(hr = qbILCloneImage(target.get(), IID_IKQImage, tint.put_void())))
        return hr;
    if (FAILED(hr = qbILFillImageWithColor(tint.get(), colour, QBIL_CHANNELS_ALL, nullptr, nullptr)))
        return hr;
    // The tint is B, the weighted side, and the image is both A and output: factor 0.25 gives a
    // quarter colour and three quarters image, 0 leaves the picture's values and 1 gives the full
    // colour.
    qbILBlendImg blend;
    blend.SetInputA(target.get());
    blend.SetInputB(tint.get());
    blend.SetOutput(target.get());
    blend.SetDominantInput(target.get());
    blend.SetAlpha(factor);
    blend.SetROI(qbILBbox2l(0, 0, width, height));
    blend.SetProcessingMode(QBIL_CHANNELS_ALL);
    return blend.Execute() == 1 ? S_OK : E_FAIL;
}

// Computes B * alpha + A * (1 - alpha) over the region. The region's own offset places it in A,
// m_inputOffset places it in B and m_outputOffset in the output.
int qbILBlendImg::Execute()
{
    if (!m_a || !m_b || !m_output || !OskelHasPixels(m_output) || !OskelHasPixels(m_a) || !OskelHasPixels(m_b))
        return -1;
    // The dominant input is only checked, to be null, A or B; it has no influence on the mix
    // below.
    if (m_dominant && m_dominant != m_a && m_dominant != m_b)
        return -1;
    LONG aw = 0, ah = 0, bw = 0, bh = 0, ow = 0, oh = 0;
    if (FAILED(m_a->GetSize(&aw, &ah)) || FAILED(m_b->GetSize(&bw, &bh)) || FAILED(m_output->GetSize(&ow, &oh)))
        return -1;
    // The rectangle is clipped so that its pixels lie inside A, B and the output alike.
    auto span = [](LONG size, LONG a, LONG b, LONG o, LONG aSize, LONG bSize, LONG oSize) {
        // The start skips as many pixels as the most negative of the three offsets demands. 64-bit
        // arithmetic keeps the negations and differences from overflowing LONG.
        const long long first = std::max<long long>(
            {0, -static_cast<long long>(a), -static_cast<long long>(b), -static_cast<long long>(o)});
        // The end is the smallest room left in any image. For size 100, offsets 0, -10 and 20, and
        // image sizes 100, 100 and 80, the span is 10..60.
        const long long end =
            std::min<long long>({size, static_cast<long long>(aSize) - a, static_cast<long long>(bSize) - b,
                                 static_cast<long long>(oSize) - o});
        return std::pair<long long, long long>{first, end};
    };
    const qbILVector2l at = m_region.GetOffset();
    const auto [x0, x1] = span(m_region.GetSizeX(), at.x, m_inputOffset.x, m_outputOffset.x, aw, bw, ow);
    const auto [y0, y1] = span(m_region.GetSizeY(), at.y, m_inputOffset.y, m_outputOffset.y, ah, bh, oh);
    if (x1 <= x0 || y1 <= y0)
        return 1;
    // The same x0 and y0 are added to all three offsets, so clipping one image shifts the others
    // equally and the pixels stay matched.
    const qbILBox over{static_cast<LONG>(m_inputOffset.x + x0), static_cast<LONG>(m_inputOffset.y + y0),
                       static_cast<LONG>(m_inputOffset.x + x1), static_cast<LONG>(m_inputOffset.y + y1)};
    const qbILPoint under{static_cast<LONG>(at.x + x0), static_cast<LONG>(at.y + y0)};
    const qbILPoint out{static_cast<LONG>(m_outputOffset.x + x0), static_cast<LONG>(m_outputOffset.y + y0)};
    const double alpha = std::clamp(m_alpha, 0.0, 1.0);
    return OskelMixInto(m_b, over, m_a, under, m_output, out, alpha, m_mode) ? 1 : -1;
}

// Takes even rows from the first input and odd rows from the second, each written to the same row
// and columns it was read from. The inputs must agree in size; the output may differ. A failure
// midway leaves the rows already written in place.
int qbILInterlace::Execute()
{
    if (!m_input || !m_inputB || !m_output || !OskelHasPixels(m_output))
        return -1;
    LONG outWidth = 0, outHeight = 0, width = 0, height = 0, widthB = 0, heightB = 0;
    if (FAILED(m_output->GetSize(&outWidth, &outHeight)) || FAILED(m_input->GetSize(&width, &height)) ||
        FAILED(m_inputB->GetSize(&widthB, &heightB)) || width != widthB || height != heightB)
        return -1;
    const qbILBox writable = OskelWritableBox(m_hasRegion, m_region, m_regionOffset, outWidth, outHeight);
    const DWORD mask = OskelChannelMask(m_mode);
    const DWORD flags = qbILGetAllFlags();
    // Parity follows the absolute row, not the distance from the region's top, so a region
    // starting at row 5 begins with the second input.
    for (LONG row = writable.top; row < writable.bottom && row < height; ++row) {
        const qbILBox line{writable.left, row, std::min(writable.right, width), row + 1};
        // Every row has the same column range, so if one is empty, all of them are.
        if (line.right <= line.left)
            break;
        const qbILPoint at{line.left, row};
        if (FAILED(
                qbILConvertImage(row % 2 == 0 ? m_input : m_inputB, m_output, VEMTUID_NULL, flags, &line, &at, mask)))
            return -1;
    }
    return 1;
}

// Rearranges samples in place: position c of each pixel receives the sample that was at position
// sources[c], counted in memory order. A source may be named more than once, so {0, 0, 0, 3}
// spreads the first sample over three.
HRESULT qbILChannelSwitch(IUnknown* image, const LONG (&sources)[4])
{
    platform::ComPtr<IKQImage> face;
    if (!image || FAILED(image->QueryInterface(IID_IKQImage, face.put_void())))
        return E_POINTER;
    // All indices are checked before any pixel is changed, as they are used below to address the
    // saved pixel.
    for (LONG s : sources)
        if (s < 0 || s > 3)
            return E_INVALIDARG;
    GUID format{};
    face->GetFormat(&format);
    const ULONG channelBytes = vemtGetChannelSizeFromFormat(format);
    LONG pixelBytes = 0;
    face->GetPixelSize(&pixelBytes);
    // A pixel must be exactly four whole samples of 1 to 4 bytes. This also bounds it to 16 bytes,
    // the size of the `before` buffer.
    if (vemtGetNumOfChannelsFromFormat(format) != 4 || vemtIsFormatWithSeparateAlpha(format) || channelBytes == 0 ||
        channelBytes > 4 || pixelBytes != static_cast<LONG>(4 * channelBytes))
        return E_INVALIDARG;
    void* pixels = nullptr;
    ULONG bytes = 0;
    if (FAILED(face->GetPixels(&pixels)) || !pixels || FAILED(face->GetBufferSize(&bytes)))
        return E_INVALIDARG;
    auto* p = static_cast<BYTE*>(pixels);
    const std::size_t size = static_cast<std::size_t>(pixelBytes);
    BYTE before[16];
    for (std::size_t at = 0; at + size <= bytes; at += size) {
        // The pixel is saved first because a swap would otherwise read samples already
        // overwritten: 10 20 30 40 with sources {2, 1, 0, 3} must become 30 20 10 40.
        std::memcpy(before, p + at, size);
        for (int c = 0; c < 4; ++c)
            std::memcpy(p + at + c * channelBytes, before + sources[c] * channelBytes, channelBytes);
    }
    return S_OK;
}

HRESULT qbILMemCopy(const void* source, void* destination, ULONG bytes)
{
    // Tested before the pointers, so an empty copy succeeds even with null ones.
    if (bytes == 0)
        return S_OK;
    if (!source || !destination)
        return E_POINTER;
    // memmove rather than memcpy, so the two ranges may overlap.
    std::memmove(destination, source, bytes);
    return S_OK;
}

// Both inputs must be YCC and of one size, and the output a YCC format with alpha to hold the
// matte. An output that already has pixels must match that size; one without passes, since Execute
// allocates it.
int qbILYCCYCC2YCCA::Verify()
{
    if (!m_a || !m_b || !m_output)
        return -1;
    LONG aw = 0, ah = 0, bw = 0, bh = 0;
    GUID a{}, b{}, out{};
    m_a->GetSize(&aw, &ah);
    m_b->GetSize(&bw, &bh);
    m_a->GetFormat(&a);
    m_b->GetFormat(&b);
    m_output->GetFormat(&out);
    if (aw <= 0 || ah <= 0 || aw != bw || ah != bh || !vemtIsFormatYCC(a) || !vemtIsFormatYCC(b) ||
        !vemtIsFormatYCC(out) || !vemtIsFormatWithAlpha(out) || !qbILIsFormatConvertible(out))
        return -1;
    if (OskelHasPixels(m_output)) {
        LONG ow = 0, oh = 0;
        m_output->GetSize(&ow, &oh);
        if (ow != aw || oh != ah)
            return -1;
    }
    return 1;
}

int qbILYCCYCC2YCCA::Execute()
{
    if (Verify() != 1)
        return -1;
    // Picture and matte meet in RGBA float: the matte's luma becomes the picture's alpha.
    platform::ComPtr<IKQImage> picture, matte;
    if (FAILED(qbILConvertImage(m_a, IID_IKQImage, picture.put_void(), VEMTUID_RGBA_FLOAT, qbILGetAllFlags(),
                                QBIL_CHANNELS_ALL)) ||
        FAILED(qbILConvertImage(m_b, IID_IKQImage, matte.put_void(), VEMTUID_RGBA_FLOAT, qbILGetAllFlags(),
                                QBIL_CHANNELS_ALL)))
        return -1;
    void* pictureBits = nullptr;
    void* matteBits = nullptr;
    ULONG bytes = 0;
    if (FAILED(picture->GetPixels(&pictureBits)) || FAILED(matte->GetPixels(&matteBits)) ||
        FAILED(picture->GetBufferSize(&bytes)) || !pictureBits || !matteBits)
        return -1;
    // The matte is now RGB, so its luma has to be summed again, with the weights of the standard
    // its own format names, not the picture's.
    GUID matteFormat{};
    m_b->GetFormat(&matteFormat);
    const bool rec709 = vemtIsFormat709(matteFormat) != 0;
    const double kr = rec709 ? 0.2126 : 0.299, kb = rec709 ? 0.0722 : 0.114;
    auto* p = static_cast<float*>(pictureBits);
    const auto* m = static_cast<const float*>(matteBits);
    // Only every fourth float, the alpha, is replaced. Green takes 1 - kr - kb, so the weights sum
    // to 1 and a grey of 0.5 gives alpha 0.5; the clamp holds values that leave 0..1 in float.
    // Verify's equal sizes let one index serve both buffers.
    for (std::size_t i = 0; i + 4 <= bytes / sizeof(float); i += 4)
        p[i + 3] = static_cast<float>(std::clamp(kr * m[i] + (1.0 - kr - kb) * m[i + 1] + kb * m[i + 2], 0.0, 1.0));
    // Allocation waits until the inputs have been converted and combined, so an earlier failure
    // leaves an empty output empty.
    if (!OskelHasPixels(m_output)) {
        LONG w = 0, h = 0;
        m_a->GetSize(&w, &h);
        if (FAILED(m_output->Allocate(w, h)))
            return -1;
    }
    return SUCCEEDED(qbILConvertImage(picture.get(), m_output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                                      QBIL_CHANNELS_ALL))
               ? 1
               : -1;
}
