// Encodes 1080p 10-bit 4:2:2 frames through the codec manager's channel and
// through FFmpeg directly with the same codec settings, and prints the ratio
// of their frame rates (the manager's overhead: layout conversion and the
// framework's descriptors).
#include <pendra/codec_manager.h>

#include <kestral/pixel_format_ids.h>
#include <kestral/threads.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Two benchmarks encode one identical synthetic picture over and over, one through a CodecChannel
// obtained from SWCodecManager and fed a packed v210 buffer, the other through an AVCodecContext
// fed planar 16-bit samples. lumaAt and chromaAt supply the samples for both layouts, so the two
// encoders get equal content. RatioReporter turns the timings into frame rates and leaves them in
// two globals, which main reads after the run to print the ratio.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr ULONG kHDType = 1235;

// Zero means that no usable run was seen, for instance because a command-line filter left that
// benchmark out; main then prints no ratio.
double g_managerFps = 0;
double g_ffmpegFps = 0;

// The picture both runs encode: 10-bit samples as functions of the position.
std::uint16_t lumaAt(int x, int y)
{
    // The modulus keeps luma within 64 to 939, which fits in 10 bits: x = 300, y = 0 gives 900 %
    // 876 = 24, so 88.
    return static_cast<std::uint16_t>(64 + (x * 3 + y * 2) % 876);
}
std::uint16_t chromaAt(int x, int y, int plane)
{
    // Plane 1 varies only across the row and any other plane only down the picture, both within 64
    // to 959. Here x counts chroma samples, of which a row has half as many as luma samples.
    return static_cast<std::uint16_t>(plane == 1 ? 64 + (x * 5) % 896 : 64 + (y * 7) % 896);
}

// The picture as the system's v210 frame: per six pixels four words of three samples, Cb Y Cr Y ...
std::vector<std::uint8_t> v210Frame()
{
    // Rounds the width up to blocks of 48 pixels at 128 bytes each: 1920 gives 1967 / 48 = 40
    // blocks, so 5120 bytes per row.
    std::size_t rowBytes = (kWidth + 47) / 48 * 128;
    std::vector<std::uint8_t> frame(rowBytes * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::uint32_t word = 0;
        // Counts the samples of this row. Words are stored only when full, so the row's sample
        // count must be a multiple of three, as 3840 is.
        int s = 0;
        for (int pair = 0; pair < kWidth / 2; ++pair) {
            const std::uint16_t samples[4] = {chromaAt(pair, y, 1), lumaAt(2 * pair, y), chromaAt(pair, y, 2),
                                              lumaAt(2 * pair + 1, y)};
            for (std::uint16_t v : samples) {
                // The three samples start at bits 0, 10 and 20, and the top two bits stay zero. At
                // the top left all three are 64, so the word is 0x04010040.
                word |= static_cast<std::uint32_t>(v) << (10 * (s % 3));
                if (s % 3 == 2) {
                    std::uint8_t* at = &frame[y * rowBytes + 4 * (s / 3)];
                    // Stores the low byte first whatever the machine's byte order; the word above
                    // becomes 40 00 01 04.
                    for (int b = 0; b < 4; ++b)
                        at[b] = static_cast<std::uint8_t>(word >> (8 * b));
                    word = 0;
                }
                ++s;
            }
        }
    }
    return frame;
}

void ThroughTheManager(benchmark::State& state)
{
    SWCodecManager* manager = new SWCodecManager();
    manager->Initialize();
    CompressionScheme scheme(0);
    scheme.SetUncImageFormat(MFIF_CbYCrY709_V210);
    scheme.SetUncImageSize(kWidth, kHeight);
    scheme.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(2));
    scheme.SetFieldOrder(0);
    scheme.SetCompressionType(kHDType);
    CodecChannel* channel = nullptr;
    if (FAILED(manager->GetCodecChannel(&scheme, &channel))) {
        state.SkipWithError("no codec channel for the HD intermediate codec");
        manager->Release();
        return;
    }
    std::vector<std::uint8_t> frame = v210Frame();
    // Sized like the raw frame, 5,529,600 bytes, and reused by each iteration so that no
    // allocation here is timed.
    std::vector<std::uint8_t> coded(frame.size());
    // The codec opens on its first frame, as FFmpeg's does before its loop.
    ULONG warmOffset = 0, warmSize = 0, warmExtra = 0;
    channel->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), coded.data(),
                          static_cast<ULONG>(coded.size()), &warmOffset, &warmSize, &warmExtra);
    for (auto _ : state) {
        ULONG offset = 0, size = 0, extra = 0;
        if (FAILED(channel->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), coded.data(),
                                         static_cast<ULONG>(coded.size()), &offset, &size, &extra))) {
            // SkipWithError only marks the run as failed and does not leave the loop, so the break
            // is needed.
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(size);
    }
    state.SetItemsProcessed(state.iterations());
    channel->Release();
    manager->Release();
}

void FFmpegDirectly(benchmark::State& state)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DNXHD);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) {
        state.SkipWithError("no encoder");
        return;
    }
    // The channel's settings: VC-3 at 185 Mb/s (917504-byte frames), 10-bit 4:2:2, slice threads up to 16.
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    context->time_base = AVRational{1001, 30000};
    context->thread_count = static_cast<int>(std::min<DWORD>(16, KQGetNumProcessors()));
    // Slice threads share the work within one frame. Frame threads would hold packets back for
    // several frames, and the receive that follows each send in the loop would fail.
    context->thread_type = FF_THREAD_SLICE;
    context->gop_size = 1;
    context->max_b_frames = 0;
    context->bit_rate = 185000000;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = context->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    // Both calls depend on fields set above: the open takes the context's settings, the buffer
    // call the frame's format and size. A failure does not return here, so the frees at the end
    // run either way.
    if (avcodec_open2(context, codec, nullptr) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        state.SkipWithError("encoder setup failed");
    } else {
        for (int y = 0; y < kHeight; ++y) {
            // linesize counts bytes and may include padding, so the row is located before the cast
            // to 16-bit samples.
            auto* luma = reinterpret_cast<std::uint16_t*>(frame->data[0] + y * frame->linesize[0]);
            auto* cb = reinterpret_cast<std::uint16_t*>(frame->data[1] + y * frame->linesize[1]);
            auto* cr = reinterpret_cast<std::uint16_t*>(frame->data[2] + y * frame->linesize[2]);
            for (int x = 0; x < kWidth; ++x)
                luma[x] = lumaAt(x, y);
            for (int x = 0; x < kWidth / 2; ++x) {
                cb[x] = chromaAt(x, y, 1);
                cr[x] = chromaAt(x, y, 2);
            }
        }
        std::int64_t pts = 0;
        for (auto _ : state) {
            frame->pts = pts++;
            if (avcodec_send_frame(context, frame) < 0 || avcodec_receive_packet(context, packet) < 0) {
                state.SkipWithError("encoding failed");
                break;
            }
            benchmark::DoNotOptimize(packet->size);
            av_packet_unref(packet);
        }
        state.SetItemsProcessed(state.iterations());
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

// Wall-clock time is used because slice threads work outside the calling thread, whose CPU time
// alone would leave their share out.
BENCHMARK(ThroughTheManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FFmpegDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the frame rates of the two runs for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Records the rates, then forwards to the base class, without which the usual console table
    // would not appear.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // The time comes in the unit each benchmark was registered with, so this divisor must
            // change with it. A value of 20 gives 0.02 seconds and so 50 fps.
            double seconds = run.GetAdjustedRealTime() / 1000.0; // milliseconds per frame
            double fps = seconds > 0 ? 1.0 / seconds : 0;
            // Compares the prefix only, because the library appends suffixes such as /real_time to
            // the registered name.
            if (run.benchmark_name().rfind("ThroughTheManager", 0) == 0)
                g_managerFps = fps;
            else if (run.benchmark_name().rfind("FFmpegDirectly", 0) == 0)
                g_ffmpegFps = fps;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Below 1 the manager is the slower one: 45 against 50 fps prints 0.900. The test also rules
    // out a division by zero.
    if (g_managerFps > 0 && g_ffmpegFps > 0)
        std::printf("1080p 10-bit 4:2:2 HD intermediate encode: manager %.1f fps, FFmpeg %.1f fps, ratio %.3f\n",
                    g_managerFps, g_ffmpegFps, g_managerFps / g_ffmpegFps);
    return 0;
}
