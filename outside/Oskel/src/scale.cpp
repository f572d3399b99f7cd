// Scaling through FFmpeg's scaler: the region is carried in 16-bit RGBA, which
// every format of the library converts to without loss of visible precision.
// Line planes are scaled as they lie, each plane on its own codes, and RGB into
// line planes from its colour differences at full chroma.
#include "image.h"
#include "row_codec.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <platform/library_on_first_use.h>
#include <platform/processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace oskel {
namespace {

// The scaler and the libraries behind it are opened when a picture is first
// scaled: most processes that load the image library never scale one.
#define OSKEL_SCALE_CALLS(X)                                                                                           \
    X(scale, sws_alloc_context)                                                                                        \
    X(scale, sws_init_context)                                                                                         \
    X(scale, sws_scale_frame)                                                                                          \
    X(scale, sws_freeContext)                                                                                          \
    X(util, av_opt_set_int)                                                                                            \
    X(util, av_frame_alloc)                                                                                            \
    X(util, av_frame_free)                                                                                             \
    X(util, av_buffer_create)

struct ScaleCalls {
    OSKEL_SCALE_CALLS(PLATFORM_CALL_MEMBER)
};

// Every call, or null when a library or a call is missing.
const ScaleCalls* Scaler()
{
    return platform::TableOnFirstUse<ScaleCalls>([](ScaleCalls& calls) {
        static platform::LibraryOnFirstUse scale("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
        static platform::LibraryOnFirstUse util("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        bool complete = true;
        OSKEL_SCALE_CALLS(PLATFORM_CALL_RESOLVE)
        return complete;
    });
}

struct SwsDeleter {
    void operator()(SwsContext* c) const { Scaler()->sws_freeContext(c); }
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { Scaler()->av_frame_free(&f); }
};

// The scaler for one pair of sizes and formats, kept by each thread for its next
// picture (pictures of a clip keep their sizes), one in each of two slots so that
// the two fields of a box of an odd height, which differ by a line, keep theirs;
// it scales bands of rows on up to the processors the process may run on, each
// row as one pass would make it.
SwsContext* ScalerFor(int sw, int sh, int dw, int dh, AVPixelFormat format, AVPixelFormat into = AV_PIX_FMT_NONE,
                      int slot = 0)
{
    struct Kept {
        int sizes[6] = {};
        std::unique_ptr<SwsContext, SwsDeleter> context;
    };
    thread_local Kept slots[2];
    Kept& kept = slots[slot & 1];
    const AVPixelFormat target = into == AV_PIX_FMT_NONE ? format : into;
    const int sizes[6] = {sw, sh, dw, dh, format, target};
    if (kept.context && std::equal(sizes, sizes + 6, kept.sizes))
        return kept.context.get();
    kept.context.reset();
    const int cores = static_cast<int>(platform::ProcessorsWeMayRunOn());
    std::unique_ptr<SwsContext, SwsDeleter> context(Scaler()->sws_alloc_context());
    if (!context || Scaler()->av_opt_set_int(context.get(), "srcw", sw, 0) < 0 ||
        Scaler()->av_opt_set_int(context.get(), "srch", sh, 0) < 0 ||
        Scaler()->av_opt_set_int(context.get(), "dstw", dw, 0) < 0 ||
        Scaler()->av_opt_set_int(context.get(), "dsth", dh, 0) < 0 ||
        Scaler()->av_opt_set_int(context.get(), "src_format", format, 0) < 0 ||
        Scaler()->av_opt_set_int(context.get(), "dst_format", target, 0) < 0 ||
        Scaler()->av_opt_set_int(context.get(), "sws_flags", SWS_BICUBIC, 0) < 0 ||
        Scaler()->av_opt_set_int(context.get(), "threads", std::clamp(cores, 1, 8), 0) < 0 ||
        Scaler()->sws_init_context(context.get(), nullptr, nullptr) < 0)
        return nullptr;
    std::copy(sizes, sizes + 6, kept.sizes);
    kept.context = std::move(context);
    return kept.context.get();
}

// A frame over the rows of one field of `frame`, those of the picture's lines of
// parity `field` (0 the top field's), where `line` is the picture line of the
// frame's first row (its later rows go down the picture, or up it for an image
// stored bottom up: either way every other row is of the same field).
std::unique_ptr<AVFrame, FrameDeleter> FieldOf(const AVFrame& frame, LONG line, int field)
{
    const int first = (line & 1) == field ? 0 : 1;
    std::unique_ptr<AVFrame, FrameDeleter> view(Scaler()->av_frame_alloc());
    if (!view || !frame.buf[0] || frame.height <= first)
        return nullptr;
    view->buf[0] = Scaler()->av_buffer_create(
        frame.buf[0]->data, frame.buf[0]->size, [](void*, uint8_t*) {}, nullptr, 0);
    if (!view->buf[0])
        return nullptr;
    for (int c = 0; c < AV_NUM_DATA_POINTERS && frame.data[c]; ++c) {
        view->data[c] = frame.data[c] + static_cast<std::ptrdiff_t>(first) * frame.linesize[c];
        view->linesize[c] = 2 * frame.linesize[c];
    }
    view->width = frame.width;
    view->height = (frame.height - first + 1) / 2;
    view->format = frame.format;
    return view;
}

// Scales the frame `in` onto `out`: whole, or with `byField` each field onto the
// same field of the output, scaled on its own as FFmpeg's scale filter takes an
// interlaced picture (interl=1), so that no output line mixes the two moments of
// the fields. `inLine` and `outLine` are the picture lines of the frames' first
// rows, which tell each row's field. Frames of fewer than two rows are scaled whole.
bool ScaleFrame(AVFrame* out, LONG outLine, const AVFrame* in, LONG inLine, bool byField)
{
    const auto scale = [](AVFrame* to, const AVFrame* from, int slot) {
        SwsContext* context =
            ScalerFor(from->width, from->height, to->width, to->height, static_cast<AVPixelFormat>(from->format),
                      static_cast<AVPixelFormat>(to->format), slot);
        return context && Scaler()->sws_scale_frame(context, to, from) >= 0;
    };
    if (!byField || in->height < 2 || out->height < 2)
        return scale(out, in, 0);
    for (int field = 0; field < 2; ++field) {
        auto from = FieldOf(*in, inLine, field);
        auto to = FieldOf(*out, outLine, field);
        if (!from || !to || !scale(to.get(), from.get(), field))
            return false;
    }
    return true;
}

// The picture line of the first row a frame over the image's box starts at.
LONG FirstLine(const Image& image, const qbILBox& box)
{
    return image.layout().lineOrder == 1 ? box.bottom - 1 : box.top;
}

// A frame over pixels the image owns: the scaler takes it without copying.
std::unique_ptr<AVFrame, FrameDeleter> FrameOver(Image* image, int width, int height)
{
    std::unique_ptr<AVFrame, FrameDeleter> frame(Scaler()->av_frame_alloc());
    if (!frame)
        return nullptr;
    const std::size_t bytes = image->colourRowBytes() * static_cast<std::size_t>(height);
    frame->buf[0] = Scaler()->av_buffer_create(
        image->pixels(), bytes, [](void*, uint8_t*) {}, nullptr, 0);
    if (!frame->buf[0])
        return nullptr;
    frame->data[0] = image->pixels();
    frame->linesize[0] = static_cast<int>(image->colourRowBytes());
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_RGBA64LE;
    return frame;
}

// The colour of a box of an RGB image in the library's own colour-difference
// matrix `model`, as the scaler's 16-bit 4:4:4 planes at video levels, their
// rows stored bottom up when `bottomUp`. Bands of rows are made on up to the
// processors the process may run on, each row decoded as a conversion decodes
// it. The planes are held by `held`.
std::unique_ptr<AVFrame, FrameDeleter> PlanarYccOf(const Image& source, const qbILBox& box, Model model, bool bottomUp,
                                                   std::vector<std::uint16_t>& held)
{
    std::unique_ptr<AVFrame, FrameDeleter> frame(Scaler()->av_frame_alloc());
    if (!frame)
        return nullptr;
    const int width = box.right - box.left, height = box.bottom - box.top;
    const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    held.resize(3 * plane);
    auto* bytes = reinterpret_cast<uint8_t*>(held.data());
    frame->buf[0] = Scaler()->av_buffer_create(
        bytes, held.size() * 2, [](void*, uint8_t*) {}, nullptr, 0);
    if (!frame->buf[0])
        return nullptr;
    // Video levels in 16-bit codes: luma black at 16 and white at 235 in 256ths,
    // the colour difference over 224 of them about 128; halves round up.
    const auto code = [](float v, float offset, float span) {
        const float c = (offset + span * v) * 256.0f + 0.5f;
        return static_cast<std::uint16_t>(c > 0.0f ? (c < 65535.0f ? c : 65535.0f) : 0.0f);
    };
    const Layout& layout = source.layout();
    const auto band = [&](int first, int last) {
        std::vector<float> ycc(3 * static_cast<std::size_t>(width)), scratch;
        float* ys = ycc.data();
        float* cbs = ys + width;
        float* crs = cbs + width;
        for (int y = first; y < last; ++y) {
            // The box's rows are counted from the picture's top, whatever order the source stores them in.
            const LONG line = box.top + y;
            const LONG stored = layout.lineOrder == 1 ? source.height() - 1 - line : line;
            DecodeRgbRowAsYcc(layout, source.row(stored), static_cast<std::size_t>(box.left),
                              static_cast<std::size_t>(width), model, ys, cbs, crs, scratch);
            const std::size_t at = static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
            std::uint16_t* luma = held.data() + at * static_cast<std::size_t>(width);
            std::uint16_t* blue = luma + plane;
            std::uint16_t* red = blue + plane;
            for (int x = 0; x < width; ++x) {
                luma[x] = code(ys[x], 16.0f, 219.0f);
                blue[x] = code(cbs[x], 128.0f, 224.0f);
                red[x] = code(crs[x], 128.0f, 224.0f);
            }
        }
    };
    const int cores = std::clamp(static_cast<int>(platform::ProcessorsWeMayRunOn()), 1, 8);
    const int bands = std::clamp(height / 64, 1, cores);
    std::vector<std::thread> helpers;
    for (int b = 1; b < bands; ++b)
        helpers.emplace_back(band, height * b / bands, height * (b + 1) / bands);
    band(0, height / bands);
    for (std::thread& helper : helpers)
        helper.join();
    for (int c = 0; c < 3; ++c) {
        frame->data[c] = reinterpret_cast<uint8_t*>(held.data() + plane * static_cast<std::size_t>(c));
        frame->linesize[c] = width * 2;
    }
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV444P16LE;
    return frame;
}

// A frame over the line planes of a box of the image: the Y, Cb and Cr samples
// of each line lie one after the other, so the three planes share the line's stride.
std::unique_ptr<AVFrame, FrameDeleter> PlanesOver(Image* image, const qbILBox& box)
{
    std::unique_ptr<AVFrame, FrameDeleter> frame(Scaler()->av_frame_alloc());
    if (!frame)
        return nullptr;
    const std::size_t stride = image->colourRowBytes();
    const std::size_t bytes = stride * static_cast<std::size_t>(image->height());
    frame->buf[0] = Scaler()->av_buffer_create(
        image->pixels(), bytes, [](void*, uint8_t*) {}, nullptr, 0);
    if (!frame->buf[0])
        return nullptr;
    // A bottom-up image holds the box's lines upside down, and its other box alike.
    const LONG top = image->layout().lineOrder == 1 ? image->height() - box.bottom : box.top;
    BYTE* line = image->row(top);
    const std::size_t luma = static_cast<std::size_t>(image->width()) * 2;
    const std::size_t chroma = static_cast<std::size_t>(image->width() + 1) / 2 * 2;
    frame->data[0] = line + static_cast<std::size_t>(box.left) * 2;
    frame->data[1] = line + luma + static_cast<std::size_t>(box.left / 2) * 2;
    frame->data[2] = line + luma + chroma + static_cast<std::size_t>(box.left / 2) * 2;
    for (int plane = 0; plane < 3; ++plane)
        frame->linesize[plane] = static_cast<int>(stride);
    frame->width = box.right - box.left;
    frame->height = box.bottom - box.top;
    frame->format = AV_PIX_FMT_YUV422P10LE;
    return frame;
}

// Line planes of one format on both sides, each box splitting no pair of pixels
// that share their Cb and Cr: the scaler then takes them as its own 10-bit
// 4:2:2 planes, with no trip through RGB and the fast paths it has for them.
bool ScalesAsLinePlanes(const Image& src, const Image& dst, const qbILBox& s, const qbILBox& d)
{
    const Layout& in = src.layout();
    const Layout& out = dst.layout();
    const auto even = [](const qbILBox& b) { return b.left % 2 == 0 && b.right % 2 == 0; };
    return in.colour.arrangement == Arrangement::LinePlanes && in.colour.sample == Sample::S2_14Codes10 &&
           !in.alpha.valid() && out.colour.arrangement == in.colour.arrangement &&
           out.colour.sample == in.colour.sample && !out.alpha.valid() && out.model == in.model &&
           out.videoLevels == in.videoLevels && out.lineOrder == in.lineOrder && even(s) && even(d);
}

// `placedBelow`: the lines of the picture the target stands for above the target's
// own top line, by which its fields are told.
HRESULT ScaleLinePlanes(Image* src, const qbILBox& s, Image* dst, const qbILBox& d, bool byField, LONG placedBelow = 0)
{
    auto in = PlanesOver(src, s);
    auto out = PlanesOver(dst, d);
    return in && out && ScaleFrame(out.get(), FirstLine(*dst, d) + placedBelow, in.get(), FirstLine(*src, s), byField)
               ? S_OK
               : E_FAIL;
}

// RGB into line planes of video levels over a box splitting no pair of pixels
// that share their Cb and Cr: the colour differences are made at the source's
// size by the library's own matrix and kept whole, so that the scaler filters
// each output chroma sample from the source's full chroma, as FFmpeg's scaling
// into 4:2:2 takes it, with no chroma thinned at the source's size between.
bool ScalesRgbIntoLinePlanes(const Image& src, const Image& dst, const qbILBox& d)
{
    const Layout& in = src.layout();
    const Layout& out = dst.layout();
    return in.model == Model::RGB && !in.videoLevels && in.splitField == 0 &&
           out.colour.arrangement == Arrangement::LinePlanes && out.colour.sample == Sample::S2_14Codes10 &&
           !out.alpha.valid() && out.videoLevels && (out.model == Model::YCC709 || out.model == Model::YCC601) &&
           d.left % 2 == 0 && d.right % 2 == 0;
}

// RGB into 8-bit colour-difference pairs of video levels (the 4:2:2 of an 8-bit
// codec) over a box splitting no pair: as into the line planes, the colour
// differences are made at the source's size and kept whole, and the scaler
// filters and rounds each code of the pairs from them, as FFmpeg scales RGB
// into 8-bit 4:2:2, with no 8-bit picture at the source's size between.
bool ScalesRgbIntoPairs(const Image& src, const Image& dst, const qbILBox& d)
{
    const Layout& in = src.layout();
    const Layout& out = dst.layout();
    return in.model == Model::RGB && !in.videoLevels && in.splitField == 0 &&
           out.colour.arrangement == Arrangement::Pair422 && out.colour.sample == Sample::U8 && out.splitField == 0 &&
           !out.hasAlpha && !out.alpha.valid() && out.videoLevels &&
           (out.model == Model::YCC709 || out.model == Model::YCC601) && d.left % 2 == 0 && d.right % 2 == 0;
}

// A frame over the 8-bit pairs of a box of the image, its lines upside down in
// a bottom-up image as PlanesOver gives them.
std::unique_ptr<AVFrame, FrameDeleter> PairsOver(Image* image, const qbILBox& box)
{
    std::unique_ptr<AVFrame, FrameDeleter> frame(Scaler()->av_frame_alloc());
    if (!frame)
        return nullptr;
    const std::size_t stride = image->colourRowBytes();
    frame->buf[0] = Scaler()->av_buffer_create(
        image->pixels(), stride * static_cast<std::size_t>(image->height()), [](void*, uint8_t*) {}, nullptr, 0);
    if (!frame->buf[0])
        return nullptr;
    const LONG top = image->layout().lineOrder == 1 ? image->height() - box.bottom : box.top;
    frame->data[0] = image->row(top) + static_cast<std::size_t>(box.left) * 2;
    frame->linesize[0] = static_cast<int>(stride);
    frame->width = box.right - box.left;
    frame->height = box.bottom - box.top;
    frame->format = image->layout().colour.cbFirst ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
    return frame;
}

// Line planes into another colour-difference format of their matrix and levels
// (the 8-bit 4:2:2 of a codec): scaled in the planes, then laid into the target,
// so that every code the planes hold, above white and below black too, reaches it.
bool ScalesLinePlanesIntoOtherYcc(const Image& src, const Image& dst, const qbILBox& s, const qbILBox& d)
{
    const Layout& in = src.layout();
    const Layout& out = dst.layout();
    return in.colour.arrangement == Arrangement::LinePlanes && in.colour.sample == Sample::S2_14Codes10 &&
           !in.alpha.valid() && out.colour.arrangement != Arrangement::LinePlanes && !out.hasAlpha &&
           out.model == in.model && out.videoLevels == in.videoLevels && s.left % 2 == 0 && s.right % 2 == 0 &&
           (d.right - d.left) % 2 == 0;
}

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

namespace oskel {
namespace {

HRESULT ScaleRegion(IUnknown* source, const qbILBox* sourceBox, IUnknown* target, const qbILBox* targetBox,
                    bool byField)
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
    if (oskel::ScalesAsLinePlanes(*src, *dst, sBox, dBox)) {
        if (!oskel::Scaler())
            return E_FAIL;
        return oskel::ScaleLinePlanes(src, sBox, dst, dBox, byField);
    }
    if (oskel::ScalesLinePlanesIntoOtherYcc(*src, *dst, sBox, dBox)) {
        if (!oskel::Scaler())
            return E_FAIL;
        platform::ComPtr<IKQImage> scaled;
        HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, dBox.right - dBox.left, dBox.bottom - dBox.top,
                                             src->GetFormat(), 0, scaled.put_void());
        if (FAILED(hr))
            return hr;
        Image* planes = Image::From(scaled.get());
        hr = oskel::ScaleLinePlanes(src, sBox, planes, oskel::Whole(*planes), byField, dBox.top);
        if (FAILED(hr))
            return hr;
        const qbILPoint at{dBox.left, dBox.top};
        hr = qbILConvertImage(scaled.get(), target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, &at, QBIL_CHANNELS_ALL);
        return FAILED(hr) ? hr : S_OK;
    }

    const int sw = sBox.right - sBox.left, sh = sBox.bottom - sBox.top;
    const int dw = dBox.right - dBox.left, dh = dBox.bottom - dBox.top;
    const bool intoPlanes = oskel::ScalesRgbIntoLinePlanes(*src, *dst, dBox);
    if (intoPlanes || oskel::ScalesRgbIntoPairs(*src, *dst, dBox)) {
        if (!oskel::Scaler())
            return E_FAIL;
        thread_local std::vector<std::uint16_t> held;
        // The colour differences are laid in the target's line order.
        auto in = oskel::PlanarYccOf(*src, sBox, dst->layout().model, dst->layout().lineOrder == 1, held);
        auto out = intoPlanes ? oskel::PlanesOver(dst, dBox) : oskel::PairsOver(dst, dBox);
        return in && out &&
                       oskel::ScaleFrame(out.get(), oskel::FirstLine(*dst, dBox), in.get(),
                                         oskel::FirstLine(*dst, sBox), byField)
                   ? S_OK
                   : E_FAIL;
    }

    // Both regions in 16-bit RGBA, in one line order, so the scaler sees them alike.
    platform::ComPtr<IKQImage> from;
    HRESULT hr = oskel::ConvertRegionTo(source, sBox, VEMTUID_RGBA_RAW_64, from);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQImage> to;
    hr = qbILCreateAndAllocImage(IID_IKQImage, dw, dh, VEMTUID_RGBA_RAW_64, 0, to.put_void());
    if (FAILED(hr))
        return hr;
    if (!oskel::Scaler())
        return E_FAIL;
    Image* fromImage = Image::From(from.get());
    Image* toImage = Image::From(to.get());
    auto in = oskel::FrameOver(fromImage, sw, sh);
    auto out = oskel::FrameOver(toImage, dw, dh);
    if (!in || !out ||
        !oskel::ScaleFrame(out.get(), oskel::FirstLine(*toImage, oskel::Whole(*toImage)) + dBox.top, in.get(),
                           oskel::FirstLine(*fromImage, oskel::Whole(*fromImage)) + sBox.top, byField))
        return E_FAIL;
    const qbILPoint at{dBox.left, dBox.top};
    hr = qbILConvertImage(to.get(), target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, &at, QBIL_CHANNELS_ALL);
    return FAILED(hr) ? hr : S_OK;
}

} // namespace
} // namespace oskel

HRESULT qbILScaleRegion(IUnknown* source, const qbILBox* sourceBox, IUnknown* target, const qbILBox* targetBox)
{
    return oskel::ScaleRegion(source, sourceBox, target, targetBox, false);
}

HRESULT qbILScaleRegionByField(IUnknown* source, const qbILBox* sourceBox, IUnknown* target, const qbILBox* targetBox)
{
    return oskel::ScaleRegion(source, sourceBox, target, targetBox, true);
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
