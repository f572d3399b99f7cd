#include <oskel/operations.h>

#include <algorithm>
#include <cmath>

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
    qbILBox box = hasRegion ? region : qbILBox{0, 0, width, height};
    box.left = std::max<LONG>(box.left + offset.x, 0);
    box.right = std::min<LONG>(box.right + offset.x, width);
    box.top = std::max<LONG>(box.top + offset.y, 0);
    box.bottom = std::min<LONG>(box.bottom + offset.y, height);
    return box;
}

bool OskelHasPixels(IKQImage* image)
{
    void* pixels = nullptr;
    return SUCCEEDED(image->GetPixels(&pixels)) && pixels;
}

} // namespace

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
    LONG outWidth = 0, outHeight = 0, width = 0, height = 0;
    if (FAILED(m_output->GetSize(&outWidth, &outHeight)) || FAILED(m_b->GetSize(&width, &height)))
        return -1;
    // The conversion counts lines from the picture's top and clips to both
    // images, so parts of B outside the output drop out.
    const qbILPoint at{m_offset.x, outHeight - m_offset.y - height};
    return SUCCEEDED(qbILConvertImage(m_b, m_output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, &at, mask)) ? 1 : -1;
}

void qbILPanZoomTransform::SetCoefficients(const double (&coefficients)[9])
{
    std::copy(std::begin(coefficients), std::end(coefficients), std::begin(m_coefficients));
}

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
    return SUCCEEDED(qbILFillImageWithColor(m_output, qbILColor(), QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE, nullptr,
                                            nullptr));
}

bool qbILPanZoomTransform::Place(IKQImage* input)
{
    LONG inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
    GUID format{};
    if (!input || FAILED(input->GetSize(&inWidth, &inHeight)) || FAILED(m_output->GetSize(&outWidth, &outHeight)) ||
        FAILED(m_output->GetFormat(&format)) || inWidth <= 0 || inHeight <= 0)
        return false;
    const double scaleX = m_coefficients[0], offsetX = m_coefficients[1];
    const double scaleY = m_coefficients[2], offsetY = m_coefficients[3];
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || !std::isfinite(offsetX) || !std::isfinite(offsetY) ||
        scaleX <= 0 || scaleY <= 0)
        return false;
    const double placedWidth = std::round(inWidth * scaleX), placedHeight = std::round(inHeight * scaleY);
    const double left = std::round(offsetX), bottom = std::round(offsetY);
    constexpr double limit = 1 << 24;
    if (placedWidth < 1 || placedHeight < 1 || placedWidth > limit || placedHeight > limit)
        return false;
    // Far outside any picture: nothing lands in the output.
    if (std::fabs(left) > limit || std::fabs(bottom) > limit)
        return true;
    const LONG w = static_cast<LONG>(placedWidth), h = static_cast<LONG>(placedHeight);
    const LONG x = static_cast<LONG>(left);
    const LONG top = outHeight - static_cast<LONG>(bottom) - h;

    const qbILBox writable = OskelWritableBox(m_hasRegion, m_region, m_regionOffset, outWidth, outHeight);
    const qbILBox target{std::max(x, writable.left), std::max(top, writable.top), std::min(x + w, writable.right),
                         std::min(top + h, writable.bottom)};
    if (target.right <= target.left || target.bottom <= target.top)
        return true;

    platform::ComPtr<IKQImage> placed;
    if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, placed.put_void())))
        return false;
    const HRESULT scaled = (w == inWidth && h == inHeight)
                               ? qbILConvertImage(input, placed.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr,
                                                  nullptr, QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE)
                               : qbILScaleRegion(input, nullptr, placed.get(), nullptr);
    if (FAILED(scaled))
        return false;
    const qbILBox from{target.left - x, target.top - top, target.right - x, target.bottom - top};
    const qbILPoint at{target.left, target.top};
    return SUCCEEDED(
        qbILConvertImage(placed.get(), m_output, VEMTUID_NULL, qbILGetAllFlags(), &from, &at, OskelChannelMask(m_mode)));
}

int qbILPanZoomTransform::Execute()
{
    // The scaler filters straight and premultiplied values alike, so the
    // premultiplication flags need no conversion of their own here.
    if (!m_input || !PrepareOutput())
        return -1;
    return Place(m_input) ? 1 : -1;
}

int qbILDyaPanZoomTransform::Execute()
{
    if (!m_input || !m_inputB || !PrepareOutput())
        return -1;
    if (m_input != m_output &&
        FAILED(qbILConvertImage(m_input, m_output, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                                QBIL_CHANNELS_ALL | QBIL_CHANNEL_SINGLE)))
        return -1;
    return Place(m_inputB) ? 1 : -1;
}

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
    for (LONG row = writable.top; row < writable.bottom && row < height; ++row) {
        const qbILBox line{writable.left, row, std::min(writable.right, width), row + 1};
        if (line.right <= line.left)
            break;
        const qbILPoint at{line.left, row};
        if (FAILED(qbILConvertImage(row % 2 == 0 ? m_input : m_inputB, m_output, VEMTUID_NULL, flags, &line, &at,
                                    mask)))
            return -1;
    }
    return 1;
}
