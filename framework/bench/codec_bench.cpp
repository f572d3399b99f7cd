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

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr ULONG kHDType = 1235;

double g_managerFps = 0;
double g_ffmpegFps = 0;

std::vector<std::uint8_t> v210Frame()
{
    std::size_t rowBytes = (kWidth + 47) / 48 * 128;
    std::vector<std::uint8_t> frame(rowBytes * kHeight);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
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
    std::vector<std::uint8_t> coded(frame.size());
    for (auto _ : state) {
        ULONG offset = 0, size = 0, extra = 0;
        if (FAILED(channel->EncodeBuffer(frame.data(), static_cast<ULONG>(frame.size()), coded.data(),
                                         static_cast<ULONG>(coded.size()), &offset, &size, &extra))) {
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
    const AVCodec* codec = avcodec_find_encoder_by_name("prores_ks");
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) {
        state.SkipWithError("no encoder");
        return;
    }
    // The channel's settings: HQ profile, 10-bit 4:2:2, slice threads up to 16.
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    context->time_base = AVRational{1001, 30000};
    context->thread_count = static_cast<int>(std::min<DWORD>(16, KQGetNumProcessors()));
    context->thread_type = FF_THREAD_SLICE;
    context->gop_size = 1;
    context->max_b_frames = 0;
    context->profile = 3;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = context->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    if (avcodec_open2(context, codec, nullptr) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        state.SkipWithError("encoder setup failed");
    } else {
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < frame->linesize[p] / 2; ++x)
                    reinterpret_cast<std::uint16_t*>(frame->data[p] + y * frame->linesize[p])[x] =
                        static_cast<std::uint16_t>((x * 7 + y * 3) & 0x3FF);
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

BENCHMARK(ThroughTheManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FFmpegDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the frame rates of the two runs for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            double seconds = run.GetAdjustedRealTime() / 1000.0; // milliseconds per frame
            double fps = seconds > 0 ? 1.0 / seconds : 0;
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
    if (g_managerFps > 0 && g_ffmpegFps > 0)
        std::printf("1080p 10-bit 4:2:2 HD intermediate encode: manager %.1f fps, FFmpeg %.1f fps, ratio %.3f\n",
                    g_managerFps, g_ffmpegFps, g_managerFps / g_ffmpegFps);
    return 0;
}
