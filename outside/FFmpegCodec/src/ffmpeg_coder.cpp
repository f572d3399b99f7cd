// Coders backed by FFmpeg's libavcodec for the compressed formats that
// FFmpeg can both encode and decode. One table maps each compression
// identifier to an FFmpeg codec, profile and planar layout.
#include "codec_objects.h"
#include "frame_layouts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <platform/library_on_first_use.h>
#include <platform/processors.h>

#include <algorithm>
#include <cstring>

namespace uncompressed_codec {

namespace {

using ffmpeg_codec::FrameLayout;
using ffmpeg_codec::Planes;
using ffmpeg_codec::PlaneShape;

// FFmpeg's libraries, with the many codec libraries behind them, are opened
// when a coder first codes, not when the plug-in is loaded: a process that
// codes nothing never maps them.
#define FFMPEG_CODEC_CALLS(X)                                                                                          \
    X(codec, avcodec_alloc_context3)                                                                                   \
    X(codec, avcodec_free_context)                                                                                     \
    X(codec, avcodec_find_encoder)                                                                                     \
    X(codec, avcodec_find_encoder_by_name)                                                                             \
    X(codec, avcodec_find_decoder)                                                                                     \
    X(codec, avcodec_open2)                                                                                            \
    X(codec, avcodec_send_frame)                                                                                       \
    X(codec, avcodec_receive_packet)                                                                                   \
    X(codec, avcodec_send_packet)                                                                                      \
    X(codec, avcodec_receive_frame)                                                                                    \
    X(codec, av_packet_alloc)                                                                                          \
    X(codec, av_packet_free)                                                                                           \
    X(codec, av_packet_unref)                                                                                          \
    X(codec, av_new_packet)                                                                                            \
    X(util, av_frame_alloc)                                                                                            \
    X(util, av_frame_free)                                                                                             \
    X(util, av_frame_unref)                                                                                            \
    X(util, av_frame_get_buffer)                                                                                       \
    X(util, av_frame_make_writable)                                                                                    \
    X(util, av_buffer_create)                                                                                          \
    X(util, av_buffer_ref)                                                                                             \
    X(util, av_buffer_unref)                                                                                           \
    X(util, av_buffer_get_ref_count)                                                                                   \
    X(util, av_buffer_pool_init)                                                                                       \
    X(util, av_buffer_pool_get)                                                                                        \
    X(util, av_buffer_pool_uninit)

struct CodecCalls {
    FFMPEG_CODEC_CALLS(PLATFORM_CALL_MEMBER)
};

platform::LibraryOnFirstUse g_codecLibrary("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
platform::LibraryOnFirstUse g_utilLibrary("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));

// Every call, or null when a library or a call is missing.
const CodecCalls* LibAvCodec()
{
    return platform::TableOnFirstUse<CodecCalls>([](CodecCalls& calls) {
        platform::LibraryOnFirstUse& codec = g_codecLibrary;
        platform::LibraryOnFirstUse& util = g_utilLibrary;
        bool complete = true;
        FFMPEG_CODEC_CALLS(PLATFORM_CALL_RESOLVE)
        return complete;
    });
}

// What a coder that cannot go on answers: out of memory where FFmpeg's libraries
// could not be mapped or FFmpeg could not allocate, else a failure of the codec.
zmbResult CodingFailure(bool outOfMemory)
{
    return outOfMemory || g_codecLibrary.LackedMemory() || g_utilLibrary.LackedMemory() ? ZMB_E_OUTOFMEMORY
                                                                                        : ZMB_E_FAIL;
}

// What a coding call of FFmpeg's that failed with `code` answers: memory it could
// not have is that want, not a fault of the picture or of the codec.
zmbResult CallFailure(int code)
{
    return CodingFailure(code == AVERROR(ENOMEM));
}

struct CodecRow {
    std::uint32_t vcid;
    AVCodecID codec;
    const char* encoderName; // null: FFmpeg's default encoder of the codec
    int profile;             // FF_PROFILE_UNKNOWN: the encoder's default
    int bits;                // sample depth the codec takes
    PlaneShape shape525;     // planar shape at 525 lines (DV differs by standard)
    PlaneShape shape;        // planar shape otherwise
    AVPixelFormat pixel8;    // FFmpeg pixel format of the 8-bit shapes (first: 4:2:2)
    std::int64_t bitRate;    // 0: quality-driven
    int quality;             // fixed quantiser, 0: none
    int gop;                 // 1: intra only
};

// The compressions FFmpeg provides. Identifiers of the catalogue that are not
// here (4000) have no FFmpeg codec with both an encoder and a decoder.
constexpr CodecRow kCodecs[] = {
    // HD intermediate family: VC-3 intra frames. The encoder picks its coding
    // from raster, depth and bit rate; these rates give the family's fixed frame
    // sizes (917504 bytes at 1080 10-bit, 606208 at 1080 8-bit, 458752 at 720),
    // which the catalogue declares and the MXF files index as constant.
    {1235, AV_CODEC_ID_DNXHD, nullptr, FF_PROFILE_UNKNOWN, 10, PlaneShape::P422, PlaneShape::P422,
     AV_PIX_FMT_YUV422P10LE, 185000000, 0, 1},
    {1237, AV_CODEC_ID_DNXHD, nullptr, FF_PROFILE_UNKNOWN, 8, PlaneShape::P422, PlaneShape::P422, AV_PIX_FMT_YUV422P,
     120000000, 0, 1},
    {1250, AV_CODEC_ID_DNXHD, nullptr, FF_PROFILE_UNKNOWN, 10, PlaneShape::P422, PlaneShape::P422,
     AV_PIX_FMT_YUV422P10LE, 90000000, 0, 1},
    {1251, AV_CODEC_ID_DNXHD, nullptr, FF_PROFILE_UNKNOWN, 8, PlaneShape::P422, PlaneShape::P422, AV_PIX_FMT_YUV422P,
     90000000, 0, 1},
    // JPEG-based: two quality steps.
    {77, AV_CODEC_ID_MJPEG, nullptr, FF_PROFILE_UNKNOWN, 8, PlaneShape::P422, PlaneShape::P422, AV_PIX_FMT_YUVJ422P, 0,
     2, 1},
    {78, AV_CODEC_ID_MJPEG, nullptr, FF_PROFILE_UNKNOWN, 8, PlaneShape::P422, PlaneShape::P422, AV_PIX_FMT_YUVJ422P, 0,
     4, 1},
    // DV at 25 Mb/s: 4:1:1 at 525 lines, 4:2:0 at 625.
    {140, AV_CODEC_ID_DVVIDEO, nullptr, FF_PROFILE_UNKNOWN, 8, PlaneShape::P411, PlaneShape::P420, AV_PIX_FMT_NONE, 0,
     0, 1},
    // MPEG IMX: intra-only MPEG-2 4:2:2 profile at 50 Mb/s.
    {160, AV_CODEC_ID_MPEG2VIDEO, nullptr, FF_PROFILE_MPEG2_422, 8, PlaneShape::P422, PlaneShape::P422,
     AV_PIX_FMT_YUV422P, 50000000, 0, 1},
    // MPEG-4 Visual, without B-frames so that every frame comes out of its call.
    {1500, AV_CODEC_ID_MPEG4, nullptr, FF_PROFILE_UNKNOWN, 8, PlaneShape::P420, PlaneShape::P420, AV_PIX_FMT_NONE,
     1500000, 0, 12},
};

// The VC-3 encoder keeps a rate-control table with a row for every quantiser up
// to its ceiling, 1024 unless told otherwise: 67 MB at 1080 lines, cleared when
// the encoder opens and handed back when it closes, a tenth of a second of page
// faults each time for every coder of a run. At these rates test pictures code
// with quantisers below 8, and below 24 under heavy grain; noise over the whole
// code range needs more than 32 (and less than 64). An encoder opens with this
// ceiling, and a picture it cannot fit under it is coded again by an encoder with
// the whole range, which that coder keeps from then on. A picture that fits codes
// to the bytes it would have had with the whole range: the ceiling only ends the
// encoder's search for a quantiser.
constexpr int kFirstQuantiserCeiling = 32;

// The uncompressed layouts every coder takes: 8-bit, v210, 2.14 and the 16-bit
// words of the 10-bit pictures that the MXF reader decodes into.
constexpr Layout kLayouts[] = {
    {DF_ComponentType_8Bit, DF_ColorSpace_YCbCr709, DF_ChromaSubSampling_422},
    {DF_ComponentType_8Bit, DF_ColorSpace_YCbCr601, DF_ChromaSubSampling_422},
    {DF_ComponentType_10Bit, DF_ColorSpace_YCbCr709, DF_ChromaSubSampling_422},
    {DF_ComponentType_10Bit, DF_ColorSpace_YCbCr601, DF_ChromaSubSampling_422},
    {DF_ComponentType_S2_14, DF_ColorSpace_YCbCr709, DF_ChromaSubSampling_422},
    {DF_ComponentType_S2_14, DF_ColorSpace_YCbCr601, DF_ChromaSubSampling_422},
    {DF_ComponentType_16Bit, DF_ColorSpace_YCbCr709, DF_ChromaSubSampling_422},
    {DF_ComponentType_16Bit, DF_ColorSpace_YCbCr601, DF_ChromaSubSampling_422},
};

// The coders of 10-bit samples take the 10-bit line planes as well: the encoder
// reads such a frame where it lies, as its three planes.
constexpr Layout kLayoutsWithLinePlanes[] = {
    kLayouts[0],
    kLayouts[1],
    kLayouts[2],
    kLayouts[3],
    kLayouts[4],
    kLayouts[5],
    kLayouts[6],
    kLayouts[7],
    {DF_ComponentType_10BitLinePlanes, DF_ColorSpace_YCbCr709, DF_ChromaSubSampling_422},
    {DF_ComponentType_10BitLinePlanes, DF_ColorSpace_YCbCr601, DF_ChromaSubSampling_422},
};
static_assert(std::size(kLayoutsWithLinePlanes) == std::size(kLayouts) + 2);

const CodecRow* rowOf(std::uint32_t vcid)
{
    for (const CodecRow& row : kCodecs)
        if (row.vcid == vcid)
            return &row;
    return nullptr;
}

AVPixelFormat pixelFormatOf(PlaneShape shape, int bits, AVPixelFormat declared)
{
    if (shape == PlaneShape::P422 && declared != AV_PIX_FMT_NONE)
        return declared;
    if (bits == 10)
        return AV_PIX_FMT_YUV422P10LE;
    switch (shape) {
    case PlaneShape::P411: return AV_PIX_FMT_YUV411P;
    case PlaneShape::P420: return AV_PIX_FMT_YUV420P;
    default: return AV_PIX_FMT_YUV422P;
    }
}

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { LibAvCodec()->avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { LibAvCodec()->av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { LibAvCodec()->av_packet_free(&p); }
};

class FFmpegCoder final : public Coder {
public:
    FFmpegCoder(const CodecRow& row, FrameLayout layout, int width, int height, bool encoding, bool lines525,
                bool fields)
        : m_row(row), m_layout(layout), m_width(width), m_height(height), m_encoding(encoding), m_fields(fields)
    {
        m_planes.width = width;
        m_planes.height = height;
        m_planes.bits = row.bits;
        m_planes.shape = lines525 ? row.shape525 : row.shape;
        m_pixelFormat = pixelFormatOf(m_planes.shape, row.bits, row.pixel8);
    }

    ~FFmpegCoder() override
    {
        // Packets still out hold their pool buffers; the pool goes when the last comes back.
        // A coder that never opened (FFmpeg's libraries could not be loaded) holds none.
        m_context.reset();
        if (m_packetPool)
            LibAvCodec()->av_buffer_pool_uninit(&m_packetPool);
    }
    FFmpegCoder(const FFmpegCoder&) = delete;
    FFmpegCoder& operator=(const FFmpegCoder&) = delete;

    std::uint32_t MaxThreads() const override { return 16; }

    zmbResult Code(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output, std::uint32_t capacity,
                   std::uint32_t threads, std::uint32_t* written, std::uint32_t* error) override
    {
        *written = 0;
        if (!m_context && !open(threads)) {
            *error = kCodecFailed;
            return CodingFailure(m_outOfMemory);
        }
        return m_encoding ? encode(input, inputSize, output, capacity, written, error)
                          : decode(input, inputSize, output, capacity, written, error);
    }

private:
    bool open(std::uint32_t threads)
    {
        if (!LibAvCodec())
            return false;
        m_frame.reset(LibAvCodec()->av_frame_alloc());
        m_packet.reset(LibAvCodec()->av_packet_alloc());
        m_outOfMemory = !m_frame || !m_packet;
        m_threads = threads;
        if (!m_outOfMemory)
            m_context = newContext();
        return m_frame && m_packet && m_context;
    }

    // A context opened for the coder's codec, raster and threads.
    std::unique_ptr<AVCodecContext, ContextDeleter> newContext()
    {
        const AVCodec* codec = m_encoding
                                   ? (m_row.encoderName ? LibAvCodec()->avcodec_find_encoder_by_name(m_row.encoderName)
                                                        : LibAvCodec()->avcodec_find_encoder(m_row.codec))
                                   : LibAvCodec()->avcodec_find_decoder(m_row.codec);
        if (!codec)
            return nullptr;
        std::unique_ptr<AVCodecContext, ContextDeleter> context(LibAvCodec()->avcodec_alloc_context3(codec));
        if (!context) {
            m_outOfMemory = true;
            return nullptr;
        }
        context->width = m_width;
        context->height = m_height;
        context->pix_fmt = m_pixelFormat;
        context->time_base = AVRational{1001, 30000};
        // No more slice threads than processors: beyond them they only take turns on
        // the same cores, and every slice pass waits for the last of them.
        context->thread_count =
            static_cast<int>(std::clamp<std::uint32_t>(m_threads, 1, platform::ProcessorsWeMayRunOn()));
        // Slice threads only: frame threads would hold frames back across calls.
        context->thread_type = FF_THREAD_SLICE;
        // The MPEG codecs hold a frame back unless told that no frame is reordered.
        if (m_row.codec == AV_CODEC_ID_MPEG2VIDEO || m_row.codec == AV_CODEC_ID_MPEG4)
            context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (m_encoding) {
            // Coded frames land in buffers kept from frame to frame: a fresh one a frame
            // is mapped and faulted in each time (a megabyte at the HD rates).
            context->opaque = this;
            context->get_encode_buffer = packetBufferOf;
            context->gop_size = m_row.gop;
            context->max_b_frames = 0;
            if (m_row.profile != FF_PROFILE_UNKNOWN)
                context->profile = m_row.profile;
            if (m_row.bitRate) {
                context->bit_rate = m_row.bitRate;
                context->rc_min_rate = context->rc_max_rate = m_row.bitRate;
                context->rc_buffer_size = static_cast<int>(m_row.bitRate / 25);
            }
            if (m_row.quality) {
                context->flags |= AV_CODEC_FLAG_QSCALE;
                context->global_quality = FF_QP2LAMBDA * m_row.quality;
            }
            if (m_row.codec == AV_CODEC_ID_MPEG2VIDEO)
                context->color_range = AVCOL_RANGE_MPEG;
            if (m_row.codec == AV_CODEC_ID_DNXHD && !m_wholeQuantiserRange) {
                context->qmax = kFirstQuantiserCeiling;
                // A picture it cannot fit is no error of the run: that encoder
                // reports it only among FFmpeg's debugging messages.
                context->log_level_offset = AV_LOG_DEBUG - AV_LOG_ERROR;
            }
            // Pictures of a format stored as separate fields are coded field by
            // field, the top field first.
            if (m_fields)
                context->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
        }
        if (const int opened = LibAvCodec()->avcodec_open2(context.get(), codec, nullptr); opened < 0) {
            m_outOfMemory = opened == AVERROR(ENOMEM);
            return nullptr;
        }
        return context;
    }

    // Whether the encoder has a quantiser ceiling of its own that it may be opened without.
    bool quantiserRangeCut() const { return m_encoding && m_row.codec == AV_CODEC_ID_DNXHD && !m_wholeQuantiserRange; }

    // After a picture the encoder could not fit under the first quantiser ceiling,
    // the encoder is opened again with its whole range; false when it could not be.
    bool widenQuantiserRange()
    {
        m_wholeQuantiserRange = true;
        m_outOfMemory = false;
        m_context = newContext();
        return m_context != nullptr;
    }

    zmbResult encode(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output, std::uint32_t capacity,
                     std::uint32_t* written, std::uint32_t* error)
    {
        if (inputSize < ffmpeg_codec::FrameBytes(m_layout, m_width, m_height)) {
            *error = kBadInput;
            return ZMB_E_INVALIDARG;
        }
        AVFrame* frame = m_frame.get();
        // The frame's planes are made once and written again for every frame: a
        // fresh buffer a frame costs its page faults each time. The encoder has let
        // go of the last frame when its packet came back, so they are writable;
        // should it still hold them, FFmpeg gives the frame planes of its own.
        if (!frame->buf[0]) {
            frame->format = m_pixelFormat;
            frame->width = m_width;
            frame->height = m_height;
            if (LibAvCodec()->av_frame_get_buffer(frame, 0) < 0) {
                *error = kCodecFailed;
                return ZMB_E_OUTOFMEMORY;
            }
        } else if (LibAvCodec()->av_frame_make_writable(frame) < 0) {
            *error = kCodecFailed;
            return ZMB_E_OUTOFMEMORY;
        }
        if (m_layout == FrameLayout::LinePlanes10 && m_pixelFormat == AV_PIX_FMT_YUV422P10LE)
            return encodeInPlace(input, inputSize, output, capacity, written, error);
        frame->pts = m_pts++;
        frame->interlaced_frame = m_fields ? 1 : 0;
        frame->top_field_first = m_fields ? 1 : 0;
        if (m_planes.shape == PlaneShape::P422) {
            // 4:2:2 frames go straight into the encoder's planes, in bands across
            // the encoder's own slice threads, which wait between frames anyway.
            unpack422InBands(input, frame);
        } else {
            ffmpeg_codec::Unpack(m_layout, input, m_planes);
            copyPlanesIn(frame);
        }
        return sendAndTakePacket(frame, output, capacity, written, error);
    }

    // The codes of a 10-bit line-planar frame are the encoder's planes as they lie:
    // the frame is lent to the encoder, which lets go of it when its packet comes
    // back (these codecs hold no frame back), so nothing is copied or unpacked.
    zmbResult encodeInPlace(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output,
                            std::uint32_t capacity, std::uint32_t* written, std::uint32_t* error)
    {
        const int rowBytes = static_cast<int>(ffmpeg_codec::FrameBytes(m_layout, m_width, 1));
        const int pairs = (m_width + 1) / 2;
        std::uint8_t* base = const_cast<std::uint8_t*>(input);
        std::uint8_t* const planes[3] = {base, base + 2 * m_width, base + 2 * m_width + 2 * pairs};
        // The encoder's vector code may load whole aligned blocks of a row; planes that do
        // not start on the vector width go through planes of the encoder's own.
        constexpr std::uintptr_t kAlign = 64;
        bool aligned = rowBytes % static_cast<int>(kAlign) == 0;
        for (std::uint8_t* plane : planes)
            aligned = aligned && reinterpret_cast<std::uintptr_t>(plane) % kAlign == 0;
        if (!aligned) {
            AVFrame* own = m_frame.get();
            own->pts = m_pts++;
            own->interlaced_frame = m_fields ? 1 : 0;
            own->top_field_first = m_fields ? 1 : 0;
            unpack422InBands(input, own);
            return sendAndTakePacket(own, output, capacity, written, error);
        }
        if (!m_lent)
            m_lent.reset(LibAvCodec()->av_frame_alloc());
        AVFrame* frame = m_lent.get();
        if (!frame) {
            *error = kCodecFailed;
            return ZMB_E_OUTOFMEMORY;
        }
        frame->format = m_pixelFormat;
        frame->width = m_width;
        frame->height = m_height;
        frame->buf[0] = LibAvCodec()->av_buffer_create(base, inputSize, [](void*, std::uint8_t*) {}, nullptr,
                                         AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[0]) {
            *error = kCodecFailed;
            return ZMB_E_OUTOFMEMORY;
        }
        for (int p = 0; p < 3; ++p) {
            frame->data[p] = planes[p];
            frame->linesize[p] = rowBytes;
        }
        frame->pts = m_pts++;
        frame->interlaced_frame = m_fields ? 1 : 0;
        frame->top_field_first = m_fields ? 1 : 0;
        AVBufferRef* watch = LibAvCodec()->av_buffer_ref(frame->buf[0]);
        const zmbResult result = sendAndTakePacket(frame, output, capacity, written, error);
        LibAvCodec()->av_frame_unref(frame);
        // The caller's frame is its own again once this call returns: an encoder that
        // kept a hold on it would read memory the caller has filled with the next frame.
        const bool held = watch && LibAvCodec()->av_buffer_get_ref_count(watch) > 1;
        LibAvCodec()->av_buffer_unref(&watch);
        if (held) {
            *written = 0;
            *error = kCodecFailed;
            return ZMB_E_FAIL;
        }
        return result;
    }

    zmbResult sendAndTakePacket(AVFrame* frame, std::uint8_t* output, std::uint32_t capacity, std::uint32_t* written,
                                std::uint32_t* error)
    {
        // The frame stays the caller's when the encoder fails it, so it can be sent again.
        const auto code = [&] {
            const int sent = LibAvCodec()->avcodec_send_frame(m_context.get(), frame);
            return sent < 0 ? sent : LibAvCodec()->avcodec_receive_packet(m_context.get(), m_packet.get());
        };
        int coded = code();
        // Only a picture the encoder could not fit is coded again with the whole range:
        // an encoder that could not have its memory would only be asked for more.
        if (coded < 0 && coded != AVERROR(ENOMEM) && quantiserRangeCut()) {
            if (!widenQuantiserRange()) {
                *error = kCodecFailed;
                return CodingFailure(m_outOfMemory);
            }
            coded = code();
        }
        if (coded < 0) {
            *error = kCodecFailed;
            return CallFailure(coded);
        }
        std::uint32_t size = static_cast<std::uint32_t>(m_packet->size);
        zmbResult result = ZMB_OK;
        if (size > capacity) {
            *error = kOutputTooSmall;
            result = ZMB_E_BUFFERTOOSMALL;
        } else {
            std::memcpy(output, m_packet->data, size);
            *written = size;
        }
        LibAvCodec()->av_packet_unref(m_packet.get());
        return result;
    }

    zmbResult decode(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output, std::uint32_t capacity,
                     std::uint32_t* written, std::uint32_t* error)
    {
        std::uint64_t frameBytes = ffmpeg_codec::FrameBytes(m_layout, m_width, m_height);
        if (frameBytes > capacity) {
            *error = kOutputTooSmall;
            return ZMB_E_BUFFERTOOSMALL;
        }
        // The decoder reads past the end of its input by design; give it padded bytes of its own.
        if (LibAvCodec()->av_new_packet(m_packet.get(), static_cast<int>(inputSize)) < 0) {
            *error = kCodecFailed;
            return ZMB_E_OUTOFMEMORY;
        }
        std::memcpy(m_packet->data, input, inputSize);
        const int sent = LibAvCodec()->avcodec_send_packet(m_context.get(), m_packet.get());
        LibAvCodec()->av_packet_unref(m_packet.get());
        const int received = sent < 0 ? sent : LibAvCodec()->avcodec_receive_frame(m_context.get(), m_frame.get());
        if (received < 0) {
            *error = received == AVERROR(ENOMEM) ? kCodecFailed : kBadInput;
            return CallFailure(received);
        }
        AVFrame* frame = m_frame.get();
        // A frame of another raster or layout than the channel's does not fit its buffers.
        if (frame->width != m_width || frame->height != m_height || !layoutMatches(frame)) {
            LibAvCodec()->av_frame_unref(frame);
            *error = kOutputTooSmall;
            return ZMB_E_BUFFERTOOSMALL;
        }
        copyPlanesOut(frame);
        LibAvCodec()->av_frame_unref(frame);
        ffmpeg_codec::Pack(m_planes, m_layout, output);
        *written = static_cast<std::uint32_t>(frameBytes);
        return ZMB_OK;
    }

    // A packet's buffer from the coder's pool, its padding cleared as FFmpeg's own
    // buffers have it; encoders that take no buffers from their caller ignore this.
    static int packetBufferOf(AVCodecContext* context, AVPacket* packet, int)
    {
        auto* coder = static_cast<FFmpegCoder*>(context->opaque);
        const std::size_t bytes = static_cast<std::size_t>(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE;
        if (!coder->m_packetPool || coder->m_packetBytes < bytes) {
            LibAvCodec()->av_buffer_pool_uninit(&coder->m_packetPool);
            coder->m_packetPool = LibAvCodec()->av_buffer_pool_init(bytes, nullptr);
            coder->m_packetBytes = coder->m_packetPool ? bytes : 0;
        }
        packet->buf = coder->m_packetPool ? LibAvCodec()->av_buffer_pool_get(coder->m_packetPool) : nullptr;
        if (!packet->buf)
            return AVERROR(ENOMEM);
        packet->data = packet->buf->data;
        std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        return 0;
    }

    bool layoutMatches(const AVFrame* frame)
    {
        switch (frame->format) {
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P: return set(8, PlaneShape::P422);
        case AV_PIX_FMT_YUV411P: return set(8, PlaneShape::P411);
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P: return set(8, PlaneShape::P420);
        case AV_PIX_FMT_YUV422P10LE: return set(10, PlaneShape::P422);
        default: return false;
        }
    }

    bool set(int bits, PlaneShape shape)
    {
        m_planes.bits = bits;
        m_planes.shape = shape;
        return true;
    }

    // One band of a frame's rows for the slice threads.
    struct UnpackBands {
        FrameLayout layout;
        const std::uint8_t* input;
        std::uint64_t rowBytes;
        int width, height, bits, bands;
        AVFrame* frame;
    };

    void unpack422InBands(const std::uint8_t* input, AVFrame* frame)
    {
        constexpr int kMinBandRows = 16;
        UnpackBands job{m_layout,
                        input,
                        ffmpeg_codec::FrameBytes(m_layout, m_width, 1),
                        m_width,
                        m_height,
                        m_planes.bits,
                        std::clamp(m_height / kMinBandRows, 1, std::max(m_context->thread_count, 1)),
                        frame};
        const auto band = [](AVCodecContext*, void* argument, int index, int) -> int {
            const auto& b = *static_cast<const UnpackBands*>(argument);
            const int first = static_cast<int>(static_cast<std::int64_t>(b.height) * index / b.bands);
            const int last = static_cast<int>(static_cast<std::int64_t>(b.height) * (index + 1) / b.bands);
            std::uint8_t* planes[3];
            for (int p = 0; p < 3; ++p)
                planes[p] = b.frame->data[p] + static_cast<std::ptrdiff_t>(first) * b.frame->linesize[p];
            ffmpeg_codec::Unpack422Into(b.layout, b.input + b.rowBytes * static_cast<std::uint64_t>(first), b.width,
                                        last - first, b.bits, planes, b.frame->linesize);
            return 0;
        };
        m_context->execute2(m_context.get(), band, &job, nullptr, job.bands);
    }

    void copyPlanesIn(AVFrame* frame)
    {
        int cw = m_planes.chromaWidth();
        int ch = m_planes.chromaHeight();
        copyIn(frame, 0, m_planes.y, m_width, m_height);
        copyIn(frame, 1, m_planes.cb, cw, ch);
        copyIn(frame, 2, m_planes.cr, cw, ch);
    }

    void copyIn(AVFrame* frame, int plane, const std::vector<std::uint16_t>& samples, int w, int h)
    {
        for (int line = 0; line < h; ++line) {
            std::uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(line) * frame->linesize[plane];
            const std::uint16_t* from = &samples[static_cast<size_t>(line) * w];
            if (m_planes.bits == 8) {
                for (int i = 0; i < w; ++i)
                    row[i] = static_cast<std::uint8_t>(from[i]);
            } else {
                for (int i = 0; i < w; ++i) {
                    row[2 * i] = static_cast<std::uint8_t>(from[i]);
                    row[2 * i + 1] = static_cast<std::uint8_t>(from[i] >> 8);
                }
            }
        }
    }

    void copyPlanesOut(const AVFrame* frame)
    {
        int cw = m_planes.chromaWidth();
        int ch = m_planes.chromaHeight();
        m_planes.y.resize(static_cast<size_t>(m_width) * m_height);
        m_planes.cb.resize(static_cast<size_t>(cw) * ch);
        m_planes.cr.resize(static_cast<size_t>(cw) * ch);
        copyOut(frame, 0, m_planes.y, m_width, m_height);
        copyOut(frame, 1, m_planes.cb, cw, ch);
        copyOut(frame, 2, m_planes.cr, cw, ch);
    }

    void copyOut(const AVFrame* frame, int plane, std::vector<std::uint16_t>& samples, int w, int h)
    {
        for (int line = 0; line < h; ++line) {
            const std::uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(line) * frame->linesize[plane];
            std::uint16_t* to = &samples[static_cast<size_t>(line) * w];
            if (m_planes.bits == 8) {
                for (int i = 0; i < w; ++i)
                    to[i] = row[i];
            } else {
                for (int i = 0; i < w; ++i)
                    to[i] = static_cast<std::uint16_t>(row[2 * i] | (row[2 * i + 1] << 8));
            }
        }
    }

    const CodecRow& m_row;
    FrameLayout m_layout;
    int m_width;
    int m_height;
    bool m_encoding;
    bool m_fields;
    AVPixelFormat m_pixelFormat;
    Planes m_planes;
    std::int64_t m_pts = 0;
    std::unique_ptr<AVCodecContext, ContextDeleter> m_context;
    std::uint32_t m_threads = 1;
    // The VC-3 encoder has opened again with its whole quantiser range.
    bool m_wholeQuantiserRange = false;
    std::unique_ptr<AVFrame, FrameDeleter> m_frame;
    std::unique_ptr<AVFrame, FrameDeleter> m_lent; // the caller's line planes, for one call
    std::unique_ptr<AVPacket, PacketDeleter> m_packet;
    AVBufferPool* m_packetPool = nullptr;
    // Why the last open failed: FFmpeg could not allocate.
    bool m_outOfMemory = false;
    std::size_t m_packetBytes = 0;
};

} // namespace

std::unique_ptr<Coder> MakeFurtherCoder(IDataFormat* compressed, IDataFormat* uncompressed, bool encoding,
                                        zmbResult* result)
{
    *result = ZMB_E_INVALIDARG;
    std::uint32_t vcid = 0;
    compressed->GetUInt32(DF_ATTR_VCID, &vcid);
    const CodecRow* row = rowOf(vcid);
    DF_ComponentType_t component = DF_ComponentType_Unknown;
    DF_ChromaSubSampling_t chroma = DF_ChromaSubSampling_Unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    uncompressed->GetComponentType(DF_ATTR_COMPONENTTYPE, &component);
    uncompressed->GetChromaSubSampling(DF_ATTR_CHROMASUBSAMPLING, &chroma);
    uncompressed->GetUInt32(DF_ATTR_WIDTH, &width);
    uncompressed->GetUInt32(DF_ATTR_HEIGHT, &height);
    if (!row || chroma != DF_ChromaSubSampling_422 || width == 0 || height == 0 || width > 16384 || height > 16384)
        return nullptr;
    FrameLayout layout;
    if (component == DF_ComponentType_8Bit)
        layout = FrameLayout::CbYCrY8;
    else if (component == DF_ComponentType_10Bit)
        layout = FrameLayout::V210;
    else if (component == DF_ComponentType_S2_14)
        layout = FrameLayout::CbYCrYS2_14;
    else if (component == DF_ComponentType_16Bit)
        layout = FrameLayout::CbYCrY10In16;
    else if (component == DF_ComponentType_10BitLinePlanes && row->bits == 10)
        layout = FrameLayout::LinePlanes10;
    else
        return nullptr;
    bool lines525 = height == 480 || height == 486;
    std::uint32_t layoutKind = 0;
    const bool fields =
        compressed->GetUInt32(DF_ATTR_LAYOUTKIND, &layoutKind) == ZMB_OK && layoutKind == kLayoutSeparateFields;
    auto coder = std::unique_ptr<Coder>(new (std::nothrow) FFmpegCoder(
        *row, layout, static_cast<int>(width), static_cast<int>(height), encoding, lines525, fields));
    *result = coder ? ZMB_OK : ZMB_E_OUTOFMEMORY;
    return coder;
}

std::span<const Layout> FurtherLayouts(std::uint32_t vcid)
{
    const CodecRow* row = rowOf(vcid);
    if (!row)
        return {};
    return row->bits == 10 ? std::span<const Layout>(kLayoutsWithLinePlanes) : std::span<const Layout>(kLayouts);
}

} // namespace uncompressed_codec
