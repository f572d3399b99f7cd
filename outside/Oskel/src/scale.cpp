// Scaling through FFmpeg's scaler: the region is carried in 16-bit RGBA, which
// every format of the library converts to without loss of visible precision.
#include "image.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <platform/library_on_first_use.h>

#include <algorithm>
#include <memory>

namespace oskel {
namespace {

// The scaler and the libraries behind it are opened when a picture is first
// scaled: most processes that load the image library never scale one.
struct ScaleCalls {
    decltype(&::sws_getContext) sws_getContext = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
    decltype(&::sws_freeContext) sws_freeContext = nullptr;
};

const ScaleCalls* Scaler()
{
    return platform::TableOnFirstUse<ScaleCalls>([](ScaleCalls& calls) {
        static platform::LibraryOnFirstUse library("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
        calls.sws_getContext = reinterpret_cast<decltype(calls.sws_getContext)>(library.Function("sws_getContext"));
        calls.sws_scale = reinterpret_cast<decltype(calls.sws_scale)>(library.Function("sws_scale"));
        calls.sws_freeContext = reinterpret_cast<decltype(calls.sws_freeContext)>(library.Function("sws_freeContext"));
        return calls.sws_getContext && calls.sws_scale && calls.sws_freeContext;
    });
}

struct SwsDeleter {
    void operator()(SwsContext* c) const { Scaler()->sws_freeContext(c); }
};

qbILBox Whole(const Image& image)
{
    return {0, 0, image.width(), image.height()};
}

bool Inside(const qbILBox& b, const Image& image)
{
    return b.left >= 0 && b.top >= 0 && b.right <= image.width() && b.bottom <= image.height() && b.right > b.left &&
           b.bottom > b.top;
}

HRESULT ConvertRegionTo(IUnknown* source, const qbILBox& box, const GUID& format, platform::ComPtr<IKQImage>& out)
{
    HRESULT hr =
        qbILCreateAndAllocImage(IID_IKQImage, box.right - box.left, box.bottom - box.top, format, 0, out.put_void());
    if (FAILED(hr))
        return hr;
    hr = qbILConvertImage(source, out.get(), VEMTUID_NULL, qbILGetAllFlags(), &box, nullptr, QBIL_CHANNELS_ALL);
    return FAILED(hr) ? hr : S_OK;
}

} // namespace
} // namespace oskel

using oskel::Image;

HRESULT qbILScaleRegion(IUnknown* source, const qbILBox* sourceBox, IUnknown* target, const qbILBox* targetBox)
{
    Image* src = Image::From(source);
    Image* dst = Image::From(target);
    if (!src || !dst)
        return E_POINTER;
    if (!src->pixels() || !dst->pixels())
        return E_FAIL;
    const qbILBox sBox = sourceBox ? *sourceBox : oskel::Whole(*src);
    const qbILBox dBox = targetBox ? *targetBox : oskel::Whole(*dst);
    if (!oskel::Inside(sBox, *src) || !oskel::Inside(dBox, *dst))
        return E_INVALIDARG;
    if (!src->layout().valid() || !dst->layout().valid())
        return E_INVALIDARG;

    // Both regions in 16-bit RGBA, in one line order, so the scaler sees them alike.
    platform::ComPtr<IKQImage> from;
    HRESULT hr = oskel::ConvertRegionTo(source, sBox, VEMTUID_RGBA_RAW_64, from);
    if (FAILED(hr))
        return hr;
    const int sw = sBox.right - sBox.left, sh = sBox.bottom - sBox.top;
    const int dw = dBox.right - dBox.left, dh = dBox.bottom - dBox.top;
    platform::ComPtr<IKQImage> to;
    hr = qbILCreateAndAllocImage(IID_IKQImage, dw, dh, VEMTUID_RGBA_RAW_64, 0, to.put_void());
    if (FAILED(hr))
        return hr;
    const oskel::ScaleCalls* scaler = oskel::Scaler();
    if (!scaler)
        return E_FAIL;
    std::unique_ptr<SwsContext, oskel::SwsDeleter> context(scaler->sws_getContext(
        sw, sh, AV_PIX_FMT_RGBA64LE, dw, dh, AV_PIX_FMT_RGBA64LE, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!context)
        return E_FAIL;
    Image* f = Image::From(from.get());
    Image* t = Image::From(to.get());
    const uint8_t* srcPlanes[4] = {f->pixels(), nullptr, nullptr, nullptr};
    const int srcStrides[4] = {static_cast<int>(f->colourRowBytes()), 0, 0, 0};
    uint8_t* dstPlanes[4] = {t->pixels(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {static_cast<int>(t->colourRowBytes()), 0, 0, 0};
    if (scaler->sws_scale(context.get(), srcPlanes, srcStrides, 0, sh, dstPlanes, dstStrides) != dh)
        return E_FAIL;
    const qbILPoint at{dBox.left, dBox.top};
    hr = qbILConvertImage(to.get(), target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, &at, QBIL_CHANNELS_ALL);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT qbILScaleImage(IUnknown* source, IUnknown* target, qbILInterpolationType, LONG offsetX, LONG offsetY,
                       DWORD flags, double rotation)
{
    Image* src = Image::From(source);
    Image* dst = Image::From(target);
    if (!src || !dst)
        return E_POINTER;
    if (flags != 0)
        return E_INVALIDARG;
    if (rotation != 0.0)
        return E_NOTIMPL;
    if (offsetX == 0 && offsetY == 0)
        return qbILScaleRegion(source, nullptr, target, nullptr);
    if (!dst->pixels())
        return E_FAIL;
    GUID format{};
    dst->GetFormat(&format);
    platform::ComPtr<IKQImage> scaled;
    HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, dst->width(), dst->height(), format, 0, scaled.put_void());
    if (SUCCEEDED(hr))
        hr = qbILScaleRegion(source, nullptr, scaled.get(), nullptr);
    if (FAILED(hr))
        return hr;
    // The part of the scaled picture that lands inside the target.
    const qbILBox box{std::max<LONG>(0, -offsetX), std::max<LONG>(0, -offsetY),
                      std::min<LONG>(dst->width(), dst->width() - offsetX),
                      std::min<LONG>(dst->height(), dst->height() - offsetY)};
    if (box.right <= box.left || box.bottom <= box.top)
        return S_OK;
    const qbILPoint at{std::max<LONG>(0, offsetX), std::max<LONG>(0, offsetY)};
    hr = qbILConvertImage(scaled.get(), target, VEMTUID_NULL, qbILGetAllFlags(), &box, &at, QBIL_CHANNELS_ALL);
    return FAILED(hr) ? hr : S_OK;
}
