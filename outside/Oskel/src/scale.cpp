// Scaling through FFmpeg's scaler: the region is carried in 16-bit RGBA, which
// every format of the library converts to without loss of visible precision.
// Line planes are scaled as they lie, each plane on its own codes, and RGB into
// line planes by the scaler's matrix as it scales, from the source's full chroma.
#include "image.h"
#include "row_codec.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <kestral/line_planar_formats.h>
#include <platform/library_on_first_use.h>
#include <platform/processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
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
    X(scale, sws_scale)                                                                                                \
    X(scale, sws_freeContext)                                                                                          \
    X(scale, sws_setColorspaceDetails)                                                                                 \
    X(scale, sws_getCoefficients)                                                                                      \
    X(util, av_opt_set_int)                                                                                            \
    X(util, av_frame_alloc)                                                                                            \
    X(util, av_frame_free)                                                                                             \
    X(util, av_buffer_create)                                                                                          \
    X(util, av_image_get_linesize)                                                                                     \
    X(util, av_image_copy)

struct ScaleCalls {
    OSKEL_SCALE_CALLS(PLATFORM_CALL_MEMBER)
};

platform::LibraryOnFirstUse& ScaleLibrary()
{
    static platform::LibraryOnFirstUse scale("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
    return scale;
}

platform::LibraryOnFirstUse& UtilLibrary()
{
    static platform::LibraryOnFirstUse util("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
    return util;
}

// Every call, or null when a library or a call is missing.
const ScaleCalls* Scaler()
{
    return platform::TableOnFirstUse<ScaleCalls>([](ScaleCalls& calls) {
        platform::LibraryOnFirstUse& scale = ScaleLibrary();
        platform::LibraryOnFirstUse& util = UtilLibrary();
        bool complete = true;
        OSKEL_SCALE_CALLS(PLATFORM_CALL_RESOLVE)
        return complete;
    });
}

// Why the scaler's calls are missing: no room to map its libraries (a limit on
// the address space) is the want of memory it is, anything else a failure.
HRESULT ScalerMissing()
{
    return ScaleLibrary().LackedMemory() || UtilLibrary().LackedMemory() ? E_OUTOFMEMORY : E_FAIL;
}

// Set on this thread when a scaler could not be made for want of memory.
thread_local bool t_scalerLackedMemory = false;

// The result of a scale that failed: the want of memory where the scaler lacked it.
HRESULT ScaleFailed()
{
    return t_scalerLackedMemory ? E_OUTOFMEMORY : E_FAIL;
}

// What an allocating call of the scaler's libraries made: none is the want of memory.
template <typename Made> Made* Allocated(Made* made)
{
    if (!made)
        t_scalerLackedMemory = true;
    return made;
}

// A buffer over memory the caller holds, which the frame leaves to it.
AVBufferRef* BufferOver(uint8_t* data, std::size_t size)
{
    return Allocated(Scaler()->av_buffer_create(
        data, size, [](void*, uint8_t*) {}, nullptr, 0));
}

// Whether a code of the scaler's libraries is the want of memory: a slice thread
// that could not be started (no room for its stack) is too.
bool LacksMemory(int code)
{
    return code == AVERROR(ENOMEM) || code == AVERROR(EAGAIN);
}

struct SwsDeleter {
    void operator()(SwsContext* c) const { Scaler()->sws_freeContext(c); }
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { Scaler()->av_frame_free(&f); }
};

// A new scaler of one pair of sizes and formats; it scales bands of rows on up
// to the processors the process may run on, each row as one pass would make it.
// `matrix` names the colour differences an RGB source is taken into
// (SWS_CS_ITU709 or SWS_CS_ITU601), from full range into video levels, or is 0
// where neither side is RGB.
std::unique_ptr<SwsContext, SwsDeleter> NewScaler(int sw, int sh, int dw, int dh, AVPixelFormat format,
                                                  AVPixelFormat target, int matrix)
{
    const int cores = static_cast<int>(platform::ProcessorsWeMayRunOn());
    // Scaling packed RGB down two times or more, the scaler takes each colour
    // difference from a pair of pixels unless told to take every pixel's: a row
    // of odd width has no whole last pair, and its last pixel's would be mixed
    // with a pixel past the row's end.
    const int flags = SWS_BICUBIC | (format == AV_PIX_FMT_RGBA64LE && sw % 2 != 0 ? SWS_FULL_CHR_H_INP : 0);
    bool lacked = false;
    const auto make = [&](int threads) {
        std::unique_ptr<SwsContext, SwsDeleter> scaler(Scaler()->sws_alloc_context());
        lacked = !scaler;
        if (!scaler || Scaler()->av_opt_set_int(scaler.get(), "srcw", sw, 0) < 0 ||
            Scaler()->av_opt_set_int(scaler.get(), "srch", sh, 0) < 0 ||
            Scaler()->av_opt_set_int(scaler.get(), "dstw", dw, 0) < 0 ||
            Scaler()->av_opt_set_int(scaler.get(), "dsth", dh, 0) < 0 ||
            Scaler()->av_opt_set_int(scaler.get(), "src_format", format, 0) < 0 ||
            Scaler()->av_opt_set_int(scaler.get(), "dst_format", target, 0) < 0 ||
            Scaler()->av_opt_set_int(scaler.get(), "sws_flags", flags, 0) < 0 ||
            Scaler()->av_opt_set_int(scaler.get(), "threads", threads, 0) < 0) {
            scaler.reset();
        } else if (const int initialised = Scaler()->sws_init_context(scaler.get(), nullptr, nullptr);
                   initialised < 0) {
            lacked = LacksMemory(initialised);
            scaler.reset();
        }
        return scaler;
    };
    // The scaler's slice threads may not be had (no room left for their stacks
    // under a limit on the address space): one thread then scales the same pixels.
    const int threads = std::clamp(cores, 1, 8);
    std::unique_ptr<SwsContext, SwsDeleter> context = make(threads);
    if (!context && threads > 1)
        context = make(1);
    if (!context) {
        t_scalerLackedMemory = t_scalerLackedMemory || lacked;
        return nullptr;
    }
    if (matrix != 0) {
        const int* coefficients = Scaler()->sws_getCoefficients(matrix);
        if (!coefficients || Scaler()->sws_setColorspaceDetails(context.get(), coefficients, 1, coefficients, 0, 0,
                                                                1 << 16, 1 << 16) < 0)
            return nullptr;
    }
    return context;
}

// The scaler NewScaler makes, kept by each thread for its next picture
// (pictures of a clip keep their sizes), one in each of two slots so that the
// two fields of a box of an odd height, which differ by a line, keep theirs.
SwsContext* ScalerFor(int sw, int sh, int dw, int dh, AVPixelFormat format, AVPixelFormat into = AV_PIX_FMT_NONE,
                      int slot = 0, int matrix = 0)
{
    struct Kept {
        int sizes[7] = {};
        std::unique_ptr<SwsContext, SwsDeleter> context;
    };
    thread_local Kept slots[2];
    Kept& kept = slots[slot & 1];
    const AVPixelFormat target = into == AV_PIX_FMT_NONE ? format : into;
    const int sizes[7] = {sw, sh, dw, dh, format, target, matrix};
    if (kept.context && std::equal(sizes, sizes + 7, kept.sizes))
        return kept.context.get();
    kept.context.reset();
    std::unique_ptr<SwsContext, SwsDeleter> context = NewScaler(sw, sh, dw, dh, format, target, matrix);
    if (!context)
        return nullptr;
    std::copy(sizes, sizes + 7, kept.sizes);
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
    std::unique_ptr<AVFrame, FrameDeleter> view(Allocated(Scaler()->av_frame_alloc()));
    if (!view || !frame.buf[0] || frame.height <= first)
        return nullptr;
    view->buf[0] = BufferOver(frame.buf[0]->data, frame.buf[0]->size);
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
// `matrix` as for ScalerFor.
bool ScaleFrame(AVFrame* out, LONG outLine, const AVFrame* in, LONG inLine, bool byField, int matrix = 0)
{
    const auto scale = [matrix](AVFrame* to, const AVFrame* from, int slot) {
        SwsContext* context =
            ScalerFor(from->width, from->height, to->width, to->height, static_cast<AVPixelFormat>(from->format),
                      static_cast<AVPixelFormat>(to->format), slot, matrix);
        if (!context)
            return false;
        const int scaled = Scaler()->sws_scale_frame(context, to, from);
        if (LacksMemory(scaled))
            t_scalerLackedMemory = true;
        return scaled >= 0;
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

// The scaler stores each plane's line in whole vectors of samples, so a line
// whose bytes are not a whole number of them is written past its end: over the
// samples beside a box, and the next plane's or the next line's. A line of a
// whole number of this many bytes (any vector the scaler stores) takes its
// stores as they are.
constexpr int kScalerStoreBytes = 32;

// Planes for the scaler to store into in place of those of `out`, a frame over
// an image's pixels, in `memory`: none (`held` null) when every plane's line of
// `out` is a whole number of the scaler's stores, else planes whose lines have
// room for the last store, whose samples CopyHeld copies into `out`. The scaler
// computes each sample alike wherever it stores it. False on failure.
bool HeldStoresFor(const AVFrame* out, std::vector<uint8_t>& memory, std::unique_ptr<AVFrame, FrameDeleter>& held)
{
    held.reset();
    const auto format = static_cast<AVPixelFormat>(out->format);
    int lines[4] = {};
    bool whole = true;
    for (int c = 0; c < 4 && out->data[c]; ++c) {
        lines[c] = Scaler()->av_image_get_linesize(format, out->width, c);
        if (lines[c] <= 0)
            return false;
        whole = whole && lines[c] % kScalerStoreBytes == 0;
    }
    if (whole)
        return true;
    held.reset(Allocated(Scaler()->av_frame_alloc()));
    if (!held)
        return false;
    // Lines of whole stores and one more, each plane on a 64-byte boundary as the scaler's own frames are.
    constexpr std::size_t kAlign = 64;
    std::size_t bytes = kAlign;
    for (int c = 0; c < 4 && out->data[c]; ++c) {
        held->linesize[c] =
            (lines[c] + kScalerStoreBytes - 1) / kScalerStoreBytes * kScalerStoreBytes + static_cast<int>(kAlign);
        bytes += static_cast<std::size_t>(held->linesize[c]) * static_cast<std::size_t>(out->height);
    }
    memory.resize(bytes);
    const auto start = reinterpret_cast<std::uintptr_t>(memory.data());
    uint8_t* plane = memory.data() + (kAlign - start % kAlign) % kAlign;
    held->buf[0] = BufferOver(plane, bytes - kAlign);
    if (!held->buf[0]) {
        held.reset();
        return false;
    }
    for (int c = 0; c < 4 && out->data[c]; ++c) {
        held->data[c] = plane;
        plane += static_cast<std::size_t>(held->linesize[c]) * static_cast<std::size_t>(out->height);
    }
    held->width = out->width;
    held->height = out->height;
    held->format = out->format;
    return true;
}

// The samples of the held planes into `out`.
void CopyHeld(AVFrame* out, const AVFrame& held)
{
    const uint8_t* from[4] = {held.data[0], held.data[1], held.data[2], held.data[3]};
    Scaler()->av_image_copy(out->data, out->linesize, from, held.linesize, static_cast<AVPixelFormat>(out->format),
                            out->width, out->height);
}

// Scales by `scale(frame)` onto the planes of `out`, a frame over an image's
// pixels: straight onto them, or onto planes HeldStoresFor holds for it.
bool ThroughWholeStores(AVFrame* out, const std::function<bool(AVFrame*)>& scale)
{
    thread_local std::vector<uint8_t> memory;
    std::unique_ptr<AVFrame, FrameDeleter> held;
    if (!HeldStoresFor(out, memory, held))
        return false;
    if (!held)
        return scale(out);
    if (!scale(held.get()))
        return false;
    CopyHeld(out, *held);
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
    std::unique_ptr<AVFrame, FrameDeleter> frame(Allocated(Scaler()->av_frame_alloc()));
    if (!frame)
        return nullptr;
    const std::size_t bytes = image->colourRowBytes() * static_cast<std::size_t>(height);
    frame->buf[0] = BufferOver(image->pixels(), bytes);
    if (!frame->buf[0])
        return nullptr;
    frame->data[0] = image->pixels();
    frame->linesize[0] = static_cast<int>(image->colourRowBytes());
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_RGBA64LE;
    return frame;
}

// Pixels a band of rows holds at the least: a smaller picture is made on one
// thread, where starting another costs about what its part of the work does.
constexpr int kBandPixels = 1 << 18;

// Runs `band(first, last)` over the rows 0..height of a box `width` wide in bands
// of at least 64 rows and kBandPixels on up to the processors the process may run
// on, the first band on this thread.
template <class Band> void InBands(int width, int height, const Band& band)
{
    const int cores = std::clamp(static_cast<int>(platform::ProcessorsWeMayRunOn()), 1, 8);
    const auto pixels = static_cast<std::int64_t>(width) * height;
    const int bands =
        static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(height / 64, pixels / kBandPixels), 1, cores));
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(bands));
    int started = 1;
    // A band whose thread cannot be started (no room left for its stack under a
    // limit on the address space) is made on this thread.
    try {
        for (; started < bands; ++started)
            helpers.emplace_back(band, height * started / bands, height * (started + 1) / bands);
    } catch (const std::system_error&) {
    }
    band(0, height / bands);
    for (int b = started; b < bands; ++b)
        band(height * b / bands, height * (b + 1) / bands);
    for (std::thread& helper : helpers)
        helper.join();
}

// A frame of `format` over three 16-bit planes of the box's size held by `held`;
// the caller fills them.
std::unique_ptr<AVFrame, FrameDeleter> PlanesHeld(const qbILBox& box, AVPixelFormat format,
                                                  std::vector<std::uint16_t>& held)
{
    std::unique_ptr<AVFrame, FrameDeleter> frame(Allocated(Scaler()->av_frame_alloc()));
    if (!frame)
        return nullptr;
    const int width = box.right - box.left, height = box.bottom - box.top;
    const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    held.resize(3 * plane);
    frame->buf[0] = BufferOver(reinterpret_cast<uint8_t*>(held.data()), held.size() * 2);
    if (!frame->buf[0])
        return nullptr;
    for (int c = 0; c < 3; ++c) {
        frame->data[c] = reinterpret_cast<uint8_t*>(held.data() + plane * static_cast<std::size_t>(c));
        frame->linesize[c] = width * 2;
    }
    frame->width = width;
    frame->height = height;
    frame->format = format;
    return frame;
}

// A 16-bit code whose half is added already, held to the 16 bits (NaN as 0).
inline std::uint16_t HeldCode(float c)
{
    return static_cast<std::uint16_t>(c > 0.0f ? (c < 65535.0f ? c : 65535.0f) : 0.0f);
}

// The stored row of the source that holds the box's row `y`, counted from the
// picture's top whatever order the source stores its rows in.
const BYTE* BoxRow(const Image& source, const qbILBox& box, int y)
{
    const LONG line = box.top + y;
    return source.row(source.layout().lineOrder == 1 ? source.height() - 1 - line : line);
}

// Row `y` of a box of an RGB image, decoded as a conversion decodes it, in the
// library's own colour-difference matrix `model` as the scaler's 16-bit samples
// at video levels: luma black at 16 and white at 235 in 256ths, the colour
// difference over 224 of them about 128, halves rounding up. `ycc` and
// `scratch` are the caller's room, kept from row to row.
void YccRow(const Image& source, const qbILBox& box, int y, Model model, std::uint16_t* luma, std::uint16_t* blue,
            std::uint16_t* red, std::vector<float>& ycc, std::vector<float>& scratch)
{
    const auto width = static_cast<std::size_t>(box.right - box.left);
    ycc.resize(3 * width);
    float* ys = ycc.data();
    float* cbs = ys + width;
    float* crs = cbs + width;
    DecodeRgbRowAsYcc(source.layout(), BoxRow(source, box, y), static_cast<std::size_t>(box.left), width, model, ys,
                      cbs, crs, scratch);
    const auto code = [](float v, float offset, float span) { return HeldCode((offset + span * v) * 256.0f + 0.5f); };
    for (std::size_t x = 0; x < width; ++x) {
        luma[x] = code(ys[x], 16.0f, 219.0f);
        blue[x] = code(cbs[x], 128.0f, 224.0f);
        red[x] = code(crs[x], 128.0f, 224.0f);
    }
}

// The colour of a box of an RGB image as YccRow gives it, in the scaler's 16-bit
// 4:4:4 planes, their rows stored bottom up when `bottomUp`. Bands of rows are
// made on up to the processors the process may run on. The planes are held by `held`.
std::unique_ptr<AVFrame, FrameDeleter> PlanarYccOf(const Image& source, const qbILBox& box, Model model, bool bottomUp,
                                                   std::vector<std::uint16_t>& held)
{
    auto frame = PlanesHeld(box, AV_PIX_FMT_YUV444P16LE, held);
    if (!frame)
        return nullptr;
    const int width = frame->width, height = frame->height;
    const std::size_t plane = held.size() / 3;
    InBands(width, height, [&](int first, int last) {
        std::vector<float> ycc, scratch;
        for (int y = first; y < last; ++y) {
            const std::size_t at = static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
            std::uint16_t* luma = held.data() + at * static_cast<std::size_t>(width);
            YccRow(source, box, y, model, luma, luma + plane, luma + 2 * plane, ycc, scratch);
        }
    });
    return frame;
}

// White of the RGB the scaler takes into colour differences: its matrix takes
// 16-bit RGB as 8-bit RGB times 256, white at 255 * 256 (RGB at 65,535 comes out
// 0.4 % too bright and too saturated), so RGB at this scale comes out at the
// library's own levels.
constexpr int kScalerWhite = 255 * 256;

// A 2.14 sample, s / 16384 of white, at the scaler's white (s * 255 / 64), halves
// rounding up as the general road rounds, held to the 16 bits.
inline std::uint16_t ScalerSampleOf(std::int16_t s)
{
    return static_cast<std::uint16_t>(std::clamp((s * 255 + 32) >> 6, 0, 65535));
}

// The R, G and B planes of `width` pixels of 2.14 samples whose R, G and B come
// first in each pixel of `Channels` samples, in a loop the compiler vectorises.
template <std::size_t Channels>
inline void FixedIntoPlanes(const std::int16_t* __restrict in, std::size_t width, std::uint16_t* __restrict r,
                            std::uint16_t* __restrict g, std::uint16_t* __restrict b)
{
    for (std::size_t x = 0; x < width; ++x) {
        r[x] = ScalerSampleOf(in[Channels * x]);
        g[x] = ScalerSampleOf(in[Channels * x + 1]);
        b[x] = ScalerSampleOf(in[Channels * x + 2]);
    }
}

[[gnu::target("avx2")]] void FixedIntoPlanesWide(const std::int16_t* in, std::size_t width, std::size_t channels,
                                                 std::uint16_t* r, std::uint16_t* g, std::uint16_t* b)
{
    if (channels == 4)
        FixedIntoPlanes<4>(in, width, r, g, b);
    else
        FixedIntoPlanes<3>(in, width, r, g, b);
}

void FixedIntoPlanesNarrow(const std::int16_t* in, std::size_t width, std::size_t channels, std::uint16_t* r,
                           std::uint16_t* g, std::uint16_t* b)
{
    if (channels == 4)
        FixedIntoPlanes<4>(in, width, r, g, b);
    else
        FixedIntoPlanes<3>(in, width, r, g, b);
}

// How the rows of an RGB box are laid into the scaler's planes: 2.14 samples with
// R, G and B first (the frames the transcode reads) by integers, with the values
// the general road gives; others through it.
class RgbIntoPlanes {
public:
    RgbIntoPlanes(const Image& source, const qbILBox& box) : m_source(source), m_box(box)
    {
        const Plane& colour = source.layout().colour;
        m_fixed = colour.arrangement == Arrangement::Interleaved && colour.sample == Sample::S2_14 &&
                  (colour.channels == 3 || colour.channels == 4) && colour.order[0] == 0 && colour.order[1] == 1 &&
                  colour.order[2] == 2;
        m_channels = static_cast<std::size_t>(colour.channels);
    }

    // The box's row `y` into `width` samples of each of the G, B and R planes;
    // `px` and `scratch` are the caller's, kept from row to row.
    void Row(int y, std::uint16_t* g, std::uint16_t* b, std::uint16_t* r, std::vector<float>& px,
             std::vector<float>& scratch) const
    {
        static const bool wide = WideRows();
        const auto width = static_cast<std::size_t>(m_box.right - m_box.left);
        const BYTE* row = BoxRow(m_source, m_box, y);
        if (m_fixed) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(row) + m_channels * m_box.left;
            (wide ? FixedIntoPlanesWide : FixedIntoPlanesNarrow)(samples, width, m_channels, r, g, b);
            return;
        }
        px.resize(4 * static_cast<std::size_t>(m_box.right));
        DecodeRow(m_source.layout(), row, nullptr, static_cast<std::size_t>(m_box.right), px.data(), scratch);
        std::uint16_t* planes[3] = {r, g, b};
        for (int c = 0; c < 3; ++c)
            for (std::size_t x = 0; x < width; ++x)
                planes[c][x] = HeldCode(
                    px[4 * (static_cast<std::size_t>(m_box.left) + x) + static_cast<std::size_t>(c)] * kScalerWhite +
                    0.5f);
    }

private:
    const Image& m_source;
    qbILBox m_box;
    bool m_fixed = false;
    std::size_t m_channels = 0;
};

// The colour of a box of an RGB image as the scaler's 16-bit planar G, B and R
// at its white, rows stored bottom up when `bottomUp`, for the scaler to take
// into colour differences as it scales: values outside black and that white
// are held to them. Made in bands of rows as PlanarYccOf makes its planes;
// held by `held`.
std::unique_ptr<AVFrame, FrameDeleter> PlanarRgbOf(const Image& source, const qbILBox& box, bool bottomUp,
                                                   std::vector<std::uint16_t>& held)
{
    auto frame = PlanesHeld(box, AV_PIX_FMT_GBRP16LE, held);
    if (!frame)
        return nullptr;
    const int width = frame->width, height = frame->height;
    const std::size_t plane = held.size() / 3;
    const RgbIntoPlanes rows(source, box);
    InBands(width, height, [&](int first, int last) {
        std::vector<float> px, scratch;
        for (int y = first; y < last; ++y) {
            // The planes in the scaler's order: G, B, R.
            std::uint16_t* g =
                held.data() + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * static_cast<std::size_t>(width);
            rows.Row(y, g, g + plane, g + 2 * plane, px, scratch);
        }
    });
    return frame;
}

// Rows of the scaler's planes made and handed to it at once: a band of them stays
// in the processor's second-level cache from the pass that lays them to the
// scaler's read of them.
constexpr int kPlaneBandRows = 16;

// Scales a box `width` x `height` of planes of `from` whole onto `out`, each of
// its rows laid by `lay(y, first, second, third)` (y counted in the box from the
// top) kPlaneBandRows at a time and handed to the scaler as slices of its
// source, in the order the planes store them (bottom up when `bottomUp`), on
// this thread. The scaler gives each row what a whole frame gives.
template <class Lay>
bool ScaleInBands(int width, int height, AVPixelFormat from, int matrix, bool bottomUp, AVFrame* out, const Lay& lay)
{
    SwsContext* context =
        ScalerFor(width, height, out->width, out->height, from, static_cast<AVPixelFormat>(out->format), 0, matrix);
    if (!context)
        return false;
    thread_local std::vector<std::uint16_t> band;
    const std::size_t plane = static_cast<std::size_t>(width) * kPlaneBandRows;
    band.resize(3 * plane);
    int written = 0;
    for (int first = 0; first < height; first += kPlaneBandRows) {
        const int count = std::min(kPlaneBandRows, height - first);
        for (int k = 0; k < count; ++k) {
            // Row `first + k` of the planes is the box's row counted from the top, or from the bottom.
            const int y = bottomUp ? height - 1 - (first + k) : first + k;
            std::uint16_t* p = band.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(width);
            lay(y, p, p + plane, p + 2 * plane);
        }
        const uint8_t* const slice[4] = {reinterpret_cast<const uint8_t*>(band.data()),
                                         reinterpret_cast<const uint8_t*>(band.data() + plane),
                                         reinterpret_cast<const uint8_t*>(band.data() + 2 * plane), nullptr};
        const int strides[4] = {width * 2, width * 2, width * 2, 0};
        const int lines = Scaler()->sws_scale(context, slice, strides, first, count, out->data, out->linesize);
        if (lines < 0)
            return false;
        written += lines;
    }
    return written == out->height;
}

// The colour of a box of an RGB image scaled whole onto `out` (frames as
// ScaleFrame takes them, `matrix` as for ScalerFor) through the planes
// PlanarRgbOf makes (G, B and R, the scaler's order), laid in bands.
bool ScaleRgbInBands(const Image& source, const qbILBox& box, bool bottomUp, AVFrame* out, int matrix)
{
    const RgbIntoPlanes rows(source, box);
    std::vector<float> px, scratch;
    return ScaleInBands(
        box.right - box.left, box.bottom - box.top, AV_PIX_FMT_GBRP16LE, matrix, bottomUp, out,
        [&](int y, std::uint16_t* g, std::uint16_t* b, std::uint16_t* r) { rows.Row(y, g, b, r, px, scratch); });
}

// The same through the planes PlanarYccOf makes.
bool ScaleYccInBands(const Image& source, const qbILBox& box, Model model, bool bottomUp, AVFrame* out)
{
    std::vector<float> ycc, scratch;
    return ScaleInBands(box.right - box.left, box.bottom - box.top, AV_PIX_FMT_YUV444P16LE, 0, bottomUp, out,
                        [&](int y, std::uint16_t* luma, std::uint16_t* blue, std::uint16_t* red) {
                            YccRow(source, box, y, model, luma, blue, red, ycc, scratch);
                        });
}

// A frame over the line planes of a box of the image: the Y, Cb and Cr samples
// of each line lie one after the other, so the three planes share the line's stride.
std::unique_ptr<AVFrame, FrameDeleter> PlanesOver(Image* image, const qbILBox& box)
{
    std::unique_ptr<AVFrame, FrameDeleter> frame(Allocated(Scaler()->av_frame_alloc()));
    if (!frame)
        return nullptr;
    const std::size_t stride = image->colourRowBytes();
    const std::size_t bytes = stride * static_cast<std::size_t>(image->height());
    frame->buf[0] = BufferOver(image->pixels(), bytes);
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
    return in && out &&
                   ThroughWholeStores(out.get(),
                                      [&](AVFrame* to) {
                                          return ScaleFrame(to, FirstLine(*dst, d) + placedBelow, in.get(),
                                                            FirstLine(*src, s), byField);
                                      })
               ? S_OK
               : ScaleFailed();
}

// RGB into line planes of video levels over a box splitting no pair of pixels
// that share their Cb and Cr: the scaler takes the RGB into colour differences
// as it scales, and filters each output chroma sample from the source's full
// chroma, as FFmpeg's scaling of RGB into 4:2:2 takes it, with no colour
// differences made or chroma thinned at the source's size between.
bool ScalesRgbIntoLinePlanes(const Layout& in, const Image& dst, const qbILBox& d)
{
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
bool ScalesRgbIntoPairs(const Layout& in, const Image& dst, const qbILBox& d)
{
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
    std::unique_ptr<AVFrame, FrameDeleter> frame(Allocated(Scaler()->av_frame_alloc()));
    if (!frame)
        return nullptr;
    const std::size_t stride = image->colourRowBytes();
    frame->buf[0] = BufferOver(image->pixels(), stride * static_cast<std::size_t>(image->height()));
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

// Y'CbCr of full chroma (10-bit codes at the top of 16-bit words, 4:4:4 with
// alpha beside) into the line planes or the 8-bit colour-difference pairs of its
// matrix at video levels, over a box splitting no pair: the scaler thins the
// chroma to 4:2:2 as it scales, as FFmpeg scales 4:4:4 into 4:2:2 in one step,
// so that every code, above white and below black too, and every colour outside
// the R'G'B' cube reaches the target, each chroma sample filtered from all of them.
bool ScalesFullChromaIntoYcc(const Image& src, const Image& dst, const qbILBox& d)
{
    const Layout& in = src.layout();
    const Layout& out = dst.layout();
    const bool planes = out.colour.arrangement == Arrangement::LinePlanes &&
                        out.colour.sample == Sample::S2_14Codes10 && !out.alpha.valid();
    const bool pairs = out.colour.arrangement == Arrangement::Pair422 && out.colour.sample == Sample::U8 &&
                       out.splitField == 0 && !out.hasAlpha && !out.alpha.valid();
    return in.colour.arrangement == Arrangement::Interleaved && in.colour.sample == Sample::U10in16 &&
           in.colour.channels == 4 && !in.alpha.valid() && in.splitField == 0 && in.videoLevels &&
           (in.model == Model::YCC709 || in.model == Model::YCC601) && (planes || pairs) && out.model == in.model &&
           out.videoLevels && d.left % 2 == 0 && d.right % 2 == 0;
}

// The line planes of the image's matrix that such an image of full chroma is
// scaled into on its way to another 4:2:2 Y'CbCr of that matrix at video levels
// (the 2.14 or 10-bit pairs of a codec), or the null GUID where it is not: the
// planes are then laid into the target as they hold it, so that each of its
// chroma samples is the scaler's filter of the source's full chroma as well.
GUID FullChromaPlanesFor(const Image& src, const Image& dst, const qbILBox& d)
{
    const Layout& in = src.layout();
    const Layout& out = dst.layout();
    const bool fullChroma = in.colour.arrangement == Arrangement::Interleaved && in.colour.sample == Sample::U10in16 &&
                            in.colour.channels == 4 && !in.alpha.valid() && in.splitField == 0 && in.videoLevels &&
                            (in.model == Model::YCC709 || in.model == Model::YCC601);
    const bool otherPairs = out.colour.arrangement == Arrangement::Pair422 && !out.hasAlpha && !out.alpha.valid() &&
                            (out.colour.sample != Sample::U8 || out.splitField != 0);
    if (!fullChroma || !otherPairs || out.model != in.model || !out.videoLevels || d.left % 2 != 0 ||
        (d.right - d.left) % 2 != 0)
        return GUID_NULL;
    return in.model == Model::YCC709 ? VEMTUID_YCbCr709_422_10_LP : VEMTUID_YCbCr_422_10_LP;
}

// The Y, Cb and Cr codes of a box of such an image in the scaler's 10-bit 4:4:4
// planes, their rows stored bottom up when `bottomUp`, held by `held`. Bands of
// rows are laid on up to the processors the process may run on.
std::unique_ptr<AVFrame, FrameDeleter> PlanarFullChromaOf(const Image& source, const qbILBox& box, bool bottomUp,
                                                          std::vector<std::uint16_t>& held)
{
    auto frame = PlanesHeld(box, AV_PIX_FMT_YUV444P10LE, held);
    if (!frame)
        return nullptr;
    const int width = frame->width, height = frame->height;
    const std::size_t plane = held.size() / 3;
    const Plane& colour = source.layout().colour;
    // The stored sample of each of Y, Cb and Cr in a pixel.
    std::size_t sampleOf[3] = {};
    for (int i = 0; i < colour.channels; ++i)
        if (colour.order[i] >= 0 && colour.order[i] < 3)
            sampleOf[colour.order[i]] = static_cast<std::size_t>(i) * 2;
    const auto pixelBytes = static_cast<std::size_t>(colour.channels) * 2;
    InBands(width, height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::size_t at =
                static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * static_cast<std::size_t>(width);
            const BYTE* pixel = BoxRow(source, box, y) + static_cast<std::size_t>(box.left) * pixelBytes;
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x, pixel += pixelBytes)
                for (std::size_t c = 0; c < 3; ++c) {
                    const BYTE* word = pixel + sampleOf[c];
                    held[plane * c + at + x] = static_cast<std::uint16_t>((word[0] | word[1] << 8) >> 6);
                }
        }
    });
    return frame;
}

// Scales a box of an image of full chroma (as ScalesFullChromaIntoYcc takes it)
// onto the box `d` of the line planes or 8-bit pairs of `dst` in one step;
// `placedBelow` as for ScaleLinePlanes.
HRESULT ScaleFullChroma(const Image& src, const qbILBox& s, Image* dst, const qbILBox& d, bool byField,
                        LONG placedBelow = 0)
{
    // The source's planes are laid in the target's line order, as RGB's are below.
    thread_local std::vector<std::uint16_t> codes;
    const bool bottomUp = dst->layout().lineOrder == 1;
    const bool intoLinePlanes = dst->layout().colour.arrangement == Arrangement::LinePlanes;
    auto out = intoLinePlanes ? PlanesOver(dst, d) : PairsOver(dst, d);
    auto in = PlanarFullChromaOf(src, s, bottomUp, codes);
    if (!out || !in)
        return E_FAIL;
    const auto scale = [&](AVFrame* to) {
        return ScaleFrame(to, FirstLine(*dst, d) + placedBelow, in.get(), FirstLine(*dst, s), byField);
    };
    return (intoLinePlanes ? ThroughWholeStores(out.get(), scale) : scale(out.get())) ? S_OK : ScaleFailed();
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

// Scales by `scale(planes)` onto a new image of `format` of the box `d`'s size, which
// is then laid into the box of `target`, every code it holds as it holds it.
template <class Scale>
HRESULT ScaledThroughPlanes(const GUID& format, IUnknown* target, const qbILBox& d, const Scale& scale)
{
    platform::ComPtr<IKQImage> scaled;
    HRESULT hr =
        qbILCreateAndAllocImage(IID_IKQImage, d.right - d.left, d.bottom - d.top, format, 0, scaled.put_void());
    if (FAILED(hr))
        return hr;
    hr = scale(Image::From(scaled.get()));
    if (FAILED(hr))
        return hr;
    const qbILPoint at{d.left, d.top};
    hr = qbILConvertImage(scaled.get(), target, VEMTUID_NULL, qbILGetAllFlags(), nullptr, &at, QBIL_CHANNELS_ALL);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ScaleRegion(IUnknown* source, const qbILBox* sourceBox, IUnknown* target, const qbILBox* targetBox,
                    bool byField)
{
    Image* src = Image::From(source);
    Image* dst = Image::From(target);
    if (!src || !dst)
        return E_POINTER;
    if (!src->pixels() || !dst->pixels())
        return E_FAIL;
    oskel::t_scalerLackedMemory = false;
    const qbILBox sBox = sourceBox ? *sourceBox : oskel::Whole(*src);
    const qbILBox dBox = targetBox ? *targetBox : oskel::Whole(*dst);
    if (!oskel::Inside(sBox, *src) || !oskel::Inside(dBox, *dst))
        return E_INVALIDARG;
    if (!src->layout().valid() || !dst->layout().valid())
        return E_INVALIDARG;
    if (oskel::ScalesAsLinePlanes(*src, *dst, sBox, dBox)) {
        if (!oskel::Scaler())
            return oskel::ScalerMissing();
        return oskel::ScaleLinePlanes(src, sBox, dst, dBox, byField);
    }
    if (oskel::ScalesLinePlanesIntoOtherYcc(*src, *dst, sBox, dBox)) {
        if (!oskel::Scaler())
            return oskel::ScalerMissing();
        return oskel::ScaledThroughPlanes(src->GetFormat(), target, dBox, [&](Image* planes) {
            return oskel::ScaleLinePlanes(src, sBox, planes, oskel::Whole(*planes), byField, dBox.top);
        });
    }

    if (oskel::ScalesFullChromaIntoYcc(*src, *dst, dBox)) {
        if (!oskel::Scaler())
            return oskel::ScalerMissing();
        return oskel::ScaleFullChroma(*src, sBox, dst, dBox, byField);
    }
    if (const GUID planesFormat = oskel::FullChromaPlanesFor(*src, *dst, dBox); planesFormat != GUID_NULL) {
        if (!oskel::Scaler())
            return oskel::ScalerMissing();
        return oskel::ScaledThroughPlanes(planesFormat, target, dBox, [&](Image* planes) {
            return oskel::ScaleFullChroma(*src, sBox, planes, oskel::Whole(*planes), byField, dBox.top);
        });
    }

    const int sw = sBox.right - sBox.left, sh = sBox.bottom - sBox.top;
    const int dw = dBox.right - dBox.left, dh = dBox.bottom - dBox.top;
    const bool intoPlanes = oskel::ScalesRgbIntoLinePlanes(src->layout(), *dst, dBox);
    if (intoPlanes || oskel::ScalesRgbIntoPairs(src->layout(), *dst, dBox)) {
        if (!oskel::Scaler())
            return oskel::ScalerMissing();
        thread_local std::vector<std::uint16_t> held;
        // The source's planes are laid in the target's line order. Into the line
        // planes the scaler takes the RGB into colour differences as it scales, so
        // that nothing is made at the source's size but the RGB it reads; the
        // 8-bit pairs keep the colour differences of the library's own matrix.
        const bool bottomUp = dst->layout().lineOrder == 1;
        const oskel::Model model = dst->layout().model;
        auto out = intoPlanes ? oskel::PlanesOver(dst, dBox) : oskel::PairsOver(dst, dBox);
        const int matrix = !intoPlanes ? 0 : model == oskel::Model::YCC709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        if (!out)
            return E_FAIL;
        // The 8-bit pairs the scaler stores are the box's own.
        const auto onto = [&](const auto& scale) {
            return intoPlanes ? oskel::ThroughWholeStores(out.get(), scale) : scale(out.get());
        };
        // A source of more pixels than the output, scaled whole, has planes of more bytes
        // than the caches hold: they are made a band at a time for the scaler, on this
        // thread. A smaller source's planes stay in the caches whole and the scaler's work,
        // which grows with the output, is shared among its threads; fields are scaled apart.
        const bool whole = !byField || sh < 2 || dh < 2;
        if (intoPlanes && whole && std::int64_t{sw} * sh > std::int64_t{dw} * dh)
            return onto([&](AVFrame* to) { return oskel::ScaleRgbInBands(*src, sBox, bottomUp, to, matrix); })
                       ? S_OK
                       : oskel::ScaleFailed();
        if (whole && std::int64_t{sw} * sh > std::int64_t{dw} * dh)
            return onto([&](AVFrame* to) { return oskel::ScaleYccInBands(*src, sBox, model, bottomUp, to); })
                       ? S_OK
                       : oskel::ScaleFailed();
        auto in = intoPlanes ? oskel::PlanarRgbOf(*src, sBox, bottomUp, held)
                             : oskel::PlanarYccOf(*src, sBox, model, bottomUp, held);
        return in && onto([&](AVFrame* to) {
                   return oskel::ScaleFrame(to, oskel::FirstLine(*dst, dBox), in.get(), oskel::FirstLine(*dst, sBox),
                                            byField, matrix);
               })
                   ? S_OK
                   : oskel::ScaleFailed();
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
        return oskel::ScalerMissing();
    Image* fromImage = Image::From(from.get());
    Image* toImage = Image::From(to.get());
    auto in = oskel::FrameOver(fromImage, sw, sh);
    auto out = oskel::FrameOver(toImage, dw, dh);
    if (!in || !out ||
        !oskel::ScaleFrame(out.get(), oskel::FirstLine(*toImage, oskel::Whole(*toImage)) + dBox.top, in.get(),
                           oskel::FirstLine(*fromImage, oskel::Whole(*fromImage)) + sBox.top, byField))
        return oskel::ScaleFailed();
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

// What the callers hold of a row scale (RowScale below).
struct qbILRowScale {
    virtual ~qbILRowScale() = default;
};

namespace oskel {
namespace {

// The scaler of the last row scale each thread ended, for the next picture of
// its sizes (pictures of a clip keep them): taken by the scale that needs it, so
// that no two scales share one.
struct SpareRowScaler {
    int sizes[7] = {};
    std::unique_ptr<SwsContext, SwsDeleter> context;
};
thread_local SpareRowScaler t_spareRowScaler;

// The scale that takes its source's rows in bands: the planes of each
// kPlaneBandRows rows of the source box are laid as they come and handed to the
// scaler as the slice ScaleInBands hands it, so the target gets the same bytes.
struct RowScale final : qbILRowScale {
    int sizes[7] = {}; // the scaler's, as ScalerFor keys its own
    GUID format{};
    LONG width = 0; // of the source
    qbILBox source{};
    bool intoPlanes = false;
    Model model = Model::RGB;
    std::unique_ptr<SwsContext, SwsDeleter> scaler;
    std::unique_ptr<AVFrame, FrameDeleter> out;  // over the target's box
    std::unique_ptr<AVFrame, FrameDeleter> held; // planes stored into in place of out's, or null
    std::vector<uint8_t> heldMemory;
    platform::ComPtr<IKQImage> rows; // a band of the source's format
    // For bands of 8-bit RGB: each stored sample's plane value, by channel, and
    // the band format they were made for.
    GUID lutFormat{};
    std::uint16_t lut[3][256] = {};
    int lutAt[3] = {};
    std::vector<std::uint16_t> planes;
    std::vector<float> px, scratch;
    LONG next = 0;   // the source row that comes next
    int filled = 0;  // rows of the planes band laid
    int written = 0; // output lines the scaler gave
    bool done = false;
};

} // namespace
} // namespace oskel

HRESULT qbILBeginRowScale(const GUID& sourceFormat, LONG width, LONG height, const qbILBox* sourceBox, IUnknown* target,
                          const qbILBox* targetBox, qbILRowScale** scale)
{
    if (!scale)
        return E_POINTER;
    *scale = nullptr;
    Image* dst = Image::From(target);
    if (!dst)
        return E_POINTER;
    if (!dst->pixels() || width <= 0 || height <= 0)
        return E_FAIL;
    const oskel::Layout in = oskel::LayoutOf(sourceFormat);
    const qbILBox sBox = sourceBox ? *sourceBox : qbILBox{0, 0, width, height};
    const qbILBox dBox = targetBox ? *targetBox : oskel::Whole(*dst);
    if (sBox.left < 0 || sBox.top < 0 || sBox.right > width || sBox.bottom > height || sBox.right <= sBox.left ||
        sBox.bottom <= sBox.top || !oskel::Inside(dBox, *dst) || !in.valid() || !dst->layout().valid())
        return E_INVALIDARG;
    // The road qbILScaleRegion takes a band at a time on its own (RGB scaled down
    // whole), and only where the scaler's first slice is the box's top row.
    const int sw = sBox.right - sBox.left, sh = sBox.bottom - sBox.top;
    const int dw = dBox.right - dBox.left, dh = dBox.bottom - dBox.top;
    const bool intoPlanes = oskel::ScalesRgbIntoLinePlanes(in, *dst, dBox);
    if ((!intoPlanes && !oskel::ScalesRgbIntoPairs(in, *dst, dBox)) || dst->layout().lineOrder == 1 ||
        std::int64_t{sw} * sh <= std::int64_t{dw} * dh)
        return S_FALSE;
    if (!oskel::Scaler())
        return oskel::ScalerMissing();
    oskel::t_scalerLackedMemory = false;
    auto made = std::make_unique<oskel::RowScale>();
    made->format = sourceFormat;
    made->width = width;
    made->source = sBox;
    made->intoPlanes = intoPlanes;
    made->model = dst->layout().model;
    made->out = intoPlanes ? oskel::PlanesOver(dst, dBox) : oskel::PairsOver(dst, dBox);
    if (!made->out)
        return oskel::ScaleFailed();
    // The 8-bit pairs the scaler stores are the box's own.
    if (intoPlanes && !oskel::HeldStoresFor(made->out.get(), made->heldMemory, made->held))
        return oskel::ScaleFailed();
    const int matrix = !intoPlanes ? 0 : made->model == oskel::Model::YCC709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const AVFrame* to = made->held ? made->held.get() : made->out.get();
    const int sizes[7] = {
        sw, sh, to->width, to->height, intoPlanes ? AV_PIX_FMT_GBRP16LE : AV_PIX_FMT_YUV444P16LE, to->format, matrix};
    std::copy(sizes, sizes + 7, made->sizes);
    oskel::SpareRowScaler& spare = oskel::t_spareRowScaler;
    if (spare.context && std::equal(sizes, sizes + 7, spare.sizes))
        made->scaler = std::move(spare.context);
    else
        made->scaler = oskel::NewScaler(sw, sh, to->width, to->height, static_cast<AVPixelFormat>(sizes[4]),
                                        static_cast<AVPixelFormat>(to->format), matrix);
    if (!made->scaler)
        return oskel::ScaleFailed();
    made->planes.resize(3 * static_cast<std::size_t>(sw) * oskel::kPlaneBandRows);
    *scale = made.release();
    return S_OK;
}

namespace oskel {
namespace {

// Interleaved 8-bit RGB(A) of no separate alpha plane: a band whose samples map
// one by one onto the scaler's planes.
bool EightBitRgb(const Layout& layout)
{
    const Plane& colour = layout.colour;
    return colour.arrangement == Arrangement::Interleaved && colour.sample == Sample::U8 &&
           (colour.channels == 3 || colour.channels == 4) && layout.model == Model::RGB && !layout.alpha.valid();
}

// Makes the scale's table of what the conversion into its source format and the
// planes' own rule make of each 8-bit code of a band of `format` (a ramp of the
// 256 codes taken through both), so that a band of 8-bit rows is laid into the
// planes by table with the values the converted band gives.
HRESULT MakeEightBitTable(RowScale& scale, const GUID& format, const Layout& layout)
{
    platform::ComPtr<IKQImage> ramp, converted;
    HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, 256, 1, format, 0, ramp.put_void());
    if (SUCCEEDED(hr))
        hr = qbILCreateAndAllocImage(IID_IKQImage, 256, 1, scale.format, 0, converted.put_void());
    if (FAILED(hr))
        return hr;
    const Image& in = *Image::From(ramp.get());
    const int channels = layout.colour.channels;
    for (int v = 0; v < 256; ++v)
        for (int i = 0; i < channels; ++i)
            in.row(0)[channels * v + i] = static_cast<BYTE>(layout.colour.order[i] == 3 ? 255 : v);
    hr = qbILConvertImage(ramp.get(), converted.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                          QBIL_CHANNELS_ALL);
    if (FAILED(hr))
        return hr;
    const qbILBox whole{0, 0, 256, 1};
    std::vector<float> px, scratch;
    RgbIntoPlanes(*Image::From(converted.get()), whole).Row(0, scale.lut[1], scale.lut[2], scale.lut[0], px, scratch);
    for (int i = 0; i < channels; ++i)
        if (const int c = layout.colour.order[i]; c >= 0 && c < 3)
            scale.lutAt[c] = i;
    scale.lutFormat = format;
    return S_OK;
}

// `width` pixels of 8-bit samples, `channels` a pixel, into the G, B and R planes by the table.
void EightBitIntoPlanes(const RowScale& scale, const BYTE* __restrict in, std::size_t width, std::size_t channels,
                        std::uint16_t* __restrict g, std::uint16_t* __restrict b, std::uint16_t* __restrict r)
{
    const BYTE* red = in + scale.lutAt[0];
    const BYTE* green = in + scale.lutAt[1];
    const BYTE* blue = in + scale.lutAt[2];
    for (std::size_t x = 0; x < width; ++x) {
        r[x] = scale.lut[0][red[channels * x]];
        g[x] = scale.lut[1][green[channels * x]];
        b[x] = scale.lut[2][blue[channels * x]];
    }
}

} // namespace
} // namespace oskel

HRESULT qbILRowScaleTake(qbILRowScale* face, IUnknown* band, const qbILBox* box, LONG top)
{
    auto* scale = static_cast<oskel::RowScale*>(face);
    if (!scale || !box)
        return E_POINTER;
    Image* from = Image::From(band);
    if (!from)
        return E_POINTER;
    const LONG count = box->bottom - box->top;
    if (count <= 0)
        return S_OK;
    if (top != scale->next)
        return E_UNEXPECTED;
    scale->next += count;
    // The band's rows that fall in the source box, in the source's format.
    const qbILBox& s = scale->source;
    const LONG first = std::max(top, s.top), last = std::min(top + count, s.bottom);
    if (first >= last)
        return S_OK;
    // A band of 8-bit RGB rows is laid into the planes as it is, by table;
    // another is converted into the source's format first.
    const bool eightBit = scale->intoPlanes && oskel::EightBitRgb(from->layout());
    if (eightBit && from->GetFormat() != scale->lutFormat) {
        if (HRESULT hr = oskel::MakeEightBitTable(*scale, from->GetFormat(), from->layout()); FAILED(hr))
            return hr;
    }
    LONG heldWidth = 0, heldRows = 0;
    if (scale->rows)
        scale->rows->GetSize(&heldWidth, &heldRows);
    if (!eightBit && (!scale->rows || heldWidth != scale->width || heldRows < last - first)) {
        scale->rows.reset();
        HRESULT hr =
            qbILCreateAndAllocImage(IID_IKQImage, scale->width, last - first, scale->format, 0, scale->rows.put_void());
        if (FAILED(hr))
            return hr;
    }
    const qbILBox taken{box->left, box->top + (first - top), box->right, box->top + (last - top)};
    if (!eightBit) {
        HRESULT hr = qbILConvertImage(band, scale->rows.get(), VEMTUID_NULL, qbILGetAllFlags(), &taken, nullptr,
                                      QBIL_CHANNELS_ALL);
        if (FAILED(hr))
            return hr;
    }
    const Image& rows = eightBit ? *from : *Image::From(scale->rows.get());
    const qbILBox inRows = eightBit ? qbILBox{box->left + s.left, taken.top, box->left + s.right, taken.bottom}
                                    : qbILBox{s.left, 0, s.right, last - first};
    const int sw = s.right - s.left;
    const std::size_t plane = static_cast<std::size_t>(sw) * oskel::kPlaneBandRows;
    const oskel::RgbIntoPlanes rgb(rows, inRows);
    const auto channels = static_cast<std::size_t>(rows.layout().colour.channels);
    AVFrame* to = scale->held ? scale->held.get() : scale->out.get();
    for (LONG y = first; y < last; ++y) {
        std::uint16_t* p =
            scale->planes.data() + static_cast<std::size_t>(scale->filled) * static_cast<std::size_t>(sw);
        if (eightBit)
            oskel::EightBitIntoPlanes(*scale,
                                      oskel::BoxRow(rows, inRows, static_cast<int>(y - first)) +
                                          channels * static_cast<std::size_t>(inRows.left),
                                      static_cast<std::size_t>(sw), channels, p, p + plane, p + 2 * plane);
        else if (scale->intoPlanes)
            rgb.Row(static_cast<int>(y - first), p, p + plane, p + 2 * plane, scale->px, scale->scratch);
        else
            oskel::YccRow(rows, inRows, static_cast<int>(y - first), scale->model, p, p + plane, p + 2 * plane,
                          scale->px, scale->scratch);
        ++scale->filled;
        const bool lastRow = y + 1 == s.bottom;
        if (scale->filled < oskel::kPlaneBandRows && !lastRow)
            continue;
        const uint8_t* const slice[4] = {reinterpret_cast<const uint8_t*>(scale->planes.data()),
                                         reinterpret_cast<const uint8_t*>(scale->planes.data() + plane),
                                         reinterpret_cast<const uint8_t*>(scale->planes.data() + 2 * plane), nullptr};
        const int strides[4] = {sw * 2, sw * 2, sw * 2, 0};
        const int sliceTop = static_cast<int>(y + 1 - s.top) - scale->filled;
        const int lines = oskel::Scaler()->sws_scale(scale->scaler.get(), slice, strides, sliceTop, scale->filled,
                                                     to->data, to->linesize);
        scale->filled = 0;
        if (lines < 0)
            return oskel::LacksMemory(lines) ? E_OUTOFMEMORY : E_FAIL;
        scale->written += lines;
        if (!lastRow)
            continue;
        if (scale->written != to->height)
            return E_FAIL;
        if (scale->held)
            oskel::CopyHeld(scale->out.get(), *scale->held);
        scale->done = true;
    }
    return S_OK;
}

HRESULT qbILRowScaleDone(const qbILRowScale* face)
{
    const auto* scale = static_cast<const oskel::RowScale*>(face);
    return scale && scale->done ? S_OK : S_FALSE;
}

void qbILEndRowScale(qbILRowScale* face)
{
    auto* scale = static_cast<oskel::RowScale*>(face);
    if (scale && scale->scaler) {
        oskel::SpareRowScaler& spare = oskel::t_spareRowScaler;
        std::copy(scale->sizes, scale->sizes + 7, spare.sizes);
        spare.context = std::move(scale->scaler);
    }
    delete scale;
}
