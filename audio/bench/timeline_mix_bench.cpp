// 32 tracks of 48 kHz float sound mixed into 6 outputs through the audio
// timeline, against a plain summing loop over the same buffers. Both sides must
// give the same samples before anything is timed; the real-time factor of each
// and their ratio are printed.
#include "audio_data.h"
#include "audio_timeline.h"
#include "routed_track.h"
#include "served_classes.h"
#include "track_doubles.h"

#include <pendra/graph_codes.h>
#include <pendra/mf_nodes.h>
#include <platform/com.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using audio_timeline_test::RoutedTrack;

// Builds 32 stereo tracks of noise, hands them to a timeline as its tracks, and pulls the mix out
// in 100 ms requests. The same buffers are also summed by a plain loop that follows the tracks'
// own masks, so both sides work from one description of the routing. A full comparison pass comes
// first and ends the process on any difference; only then are the two timed over the same spans.
// The stage has to be started before the tracks and the timeline exist, and stopped after they are
// gone.
constexpr ULONG kTracks = 32;
constexpr ULONG kOutputs = 6;
constexpr DWORD kRate = 48000;
constexpr LONGLONG kSamples = kRate * 10;
// A request of 100 ms: ten of the timeline's 10 ms gain blocks.
constexpr LONGLONG kRequest = kRate / 10;

// The registry, the classes the timeline makes and the project at 48 kHz.
class MixStage final : public sonvar_test::ServedClasses {
public:
    // Empty because nothing runs this class as a test; the benchmark calls Start and Stop itself.
    void TestBody() override {}
    void Start()
    {
        OpenRegistry("sonvar_mix_bench");
        Serve(CLSID_MEContainerDefault, sonvar_test::BuiltModule("libpendra.so"));
        Serve(CLSID_TLAudioNucleusOper, sonvar_test::BuiltModule("libsonvar.so"));
        Serve(CLSID_AudioAnimUpdate, sonvar_test::BuiltModule("libsonvar.so"));
        Serve(CLSID_KQAudioData, sonvar_test::BuiltModule("libsonvar.so"));
        StartObjects();
        notifier = new sonvar_test::NotifierDouble();
        KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier));
        // The project runs at the tracks' own rate, so a 0.1 s request comes to exactly kRequest
        // frames, which MixThroughTimeline insists on.
        tovaline_test::InstallHDContent()->SetLong(KQPROP_ProjectAudioSampleRate, kRate);
    }
    void Stop()
    {
        KQContentSetContent(nullptr);
        TearDown();
        // This drops the reference kept since Start. It comes last so that the notifier is still
        // alive while TearDown runs.
        notifier->Release();
    }
    sonvar_test::NotifierDouble* notifier = nullptr;
};

// Each track a stereo block of its own over the whole span, its channels routed
// to two neighbouring outputs.
struct Tracks {
    std::vector<platform::ComPtr<IKQAudio>> blocks;
    std::vector<RoutedTrack*> tracks;
    Tracks()
    {
        // A fixed seed makes every run mix the same noise. The generator carries on across
        // channels and tracks, so the buffers differ from one another.
        uint32_t x = 12345;
        for (ULONG t = 0; t < kTracks; ++t) {
            platform::ComPtr<IKQAudio> block;
            block.attach(new sonvar::CKQAudioData());
            block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, kRate);
            block->ExtendTo(0, static_cast<DWORD>(kSamples));
            for (ULONG c = 0; c < 2; ++c) {
                auto* samples = static_cast<float*>(block->GetChannelBuffer(c));
                for (LONGLONG i = 0; i < kSamples; ++i) {
                    x = x * 1664525u + 1013904223u;
                    // Samples stay within 0.05 of zero. The busiest output, number 1, receives 12
                    // channels, so its sum cannot pass 0.6 and stays below full scale.
                    samples[i] = static_cast<float>(static_cast<int32_t>(x)) / 2147483648.0f * 0.05f;
                }
            }
            auto* track = new RoutedTrack();
            track->OnInitialize(nullptr);
            track->postPan = CAudioChannelConfig(2);
            // One bit per output, wrapping at the end: track 5 sends its left channel to output 5
            // and its right to output 0.
            track->masks[0] = 1u << (t % kOutputs);
            track->masks[1] = 1u << ((t + 1) % kOutputs);
            track->served = block.get();
            blocks.push_back(block);
            tracks.push_back(track);
        }
    }
    // The body runs before the members are destroyed, so the tracks are released while `blocks`
    // still holds the audio they serve.
    ~Tracks()
    {
        for (RoutedTrack* track : tracks)
            track->Release();
    }
};

// Sends a request whose answer does not matter, over a nominal span of one second. A result
// object, if one comes back, belongs to the caller and is released at once.
void Request(sonvar::CAudioTimeline* timeline, REFGUID kind)
{
    tagKQGRAPHPARAM param{};
    param.cbSize = sizeof param;
    param.idRequest = kind;
    param.tsSpan = CKQTimeSpan(0.0, 1.0);
    tagKQGRAPHDATA data{};
    data.cbSize = sizeof data;
    timeline->OnRequest(&param, &data);
    if (data.pUnkResult)
        data.pUnkResult->Release();
}

// The timeline's mix of [start, start + kRequest), appended output by output to
// `out` when it is given.
bool MixThroughTimeline(sonvar::CAudioTimeline* timeline, LONGLONG start, std::vector<std::vector<float>>* out)
{
    tagKQGRAPHPARAM param{};
    param.cbSize = sizeof param;
    param.idDataType = KQDATATYPE_AudioFloat;
    param.idRequest = KQREQUEST_Object;
    // The span is given in seconds: a start of 4800 asks for 0.1 s to 0.2 s.
    param.tsSpan = CKQTimeSpan(static_cast<double>(start) / kRate, static_cast<double>(start + kRequest) / kRate);
    tagKQGRAPHDATA data{};
    data.cbSize = sizeof data;
    if (FAILED(timeline->OnRequestObject(&param, &data)) || !data.pUnkResult)
        return false;
    platform::ComPtr<IKQAudio> block;
    // QueryInterface adds a reference of its own, so the one that came with the result is released
    // right after it.
    data.pUnkResult->QueryInterface(IID_IKQAudio, block.put_void());
    data.pUnkResult->Release();
    // The copy below reads kRequest floats from each of kOutputs channels, so a block of another
    // shape is turned down first.
    if (!block || block->GetChannelCount() != kOutputs || block->GetCount() != kRequest)
        return false;
    for (ULONG k = 0; out && k < kOutputs; ++k) {
        const auto* samples = static_cast<const float*>(block->GetChannelBuffer(k));
        (*out)[k].insert((*out)[k].end(), samples, samples + kRequest);
    }
    benchmark::DoNotOptimize(block->GetChannelBuffer(0));
    return true;
}

// The same span summed by hand: every routed channel added into its output, in
// track order.
void MixByLoop(const Tracks& tracks, LONGLONG start, std::vector<std::vector<float>>& outputs,
               std::vector<std::vector<float>>* out)
{
    // The caller's buffers are reused and cleared on each call, which keeps allocation out of the
    // timed loop.
    for (auto& output : outputs)
        std::fill(output.begin(), output.end(), 0.0f);
    // Float addition depends on its order, so tracks and channels are added in a fixed sequence;
    // changing it could break the exact comparison with the timeline.
    for (ULONG t = 0; t < kTracks; ++t)
        for (ULONG c = 0; c < 2; ++c) {
            const auto* samples = static_cast<const float*>(tracks.blocks[t]->GetChannelBuffer(c)) + start;
            for (ULONG k = 0; k < kOutputs; ++k)
                if (tracks.tracks[t]->masks[c] & (1u << k)) {
                    float* into = outputs[k].data();
                    for (LONGLONG i = 0; i < kRequest; ++i)
                        into[i] += samples[i];
                }
        }
    for (ULONG k = 0; out && k < kOutputs; ++k)
        (*out)[k].insert((*out)[k].end(), outputs[k].begin(), outputs[k].end());
    benchmark::DoNotOptimize(outputs[0].data());
}

void BM_TimelineMixAgainstPlainSum(benchmark::State& state)
{
    MixStage stage;
    stage.Start();
    {
        // This scope ends before stage.Stop(), so the tracks and the timeline are gone when the
        // served classes are torn down.
        Tracks tracks;
        auto* timeline = new sonvar::CAudioTimeline();
        timeline->OnInitialize(nullptr);
        timeline->SetMixerConfiguration(CAudioChannelConfig(static_cast<int>(kOutputs)));
        platform::ComPtr<IMFTimeline> face;
        timeline->QueryInterface(IID_IMFTimeline, face.put_void());
        for (ULONG t = 0; t < kTracks; ++t)
            face->InsertTrack(t, tracks.tracks[t]->unknown());
        Request(timeline, KQGRAPHREQ_EXECMODE);
        std::vector<std::vector<float>> scratch(kOutputs, std::vector<float>(static_cast<std::size_t>(kRequest)));
        // The first request ramps the outputs up from silence; from the second on
        // every gain is 1 and the mix is the plain sum.
        bool ok = MixThroughTimeline(timeline, 0, nullptr);
        std::vector<std::vector<float>> mixed(kOutputs), summed(kOutputs);
        // Compares the 99 requests after the first and stops early if one fails.
        for (LONGLONG at = kRequest; ok && at < kSamples; at += kRequest) {
            ok = MixThroughTimeline(timeline, at, &mixed);
            MixByLoop(tracks, at, scratch, &summed);
        }
        // The comparison is exact, with no tolerance: one sample that differs in value ends the
        // run before any time is reported.
        if (!ok || mixed != summed) {
            std::fprintf(stderr, "the timeline's mix differs from the plain sum of the same buffers\n");
            std::exit(1);
        }
        // The first request is left out of the timing too, which leaves 475200 frames, or 9.9 s.
        const double seconds = static_cast<double>(kSamples - kRequest) / kRate;
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            for (LONGLONG at = kRequest; at < kSamples; at += kRequest)
                MixThroughTimeline(timeline, at, nullptr);
            const auto t1 = std::chrono::steady_clock::now();
            for (LONGLONG at = kRequest; at < kSamples; at += kRequest)
                MixByLoop(tracks, at, scratch, nullptr);
            const auto t2 = std::chrono::steady_clock::now();
            const double ours = std::chrono::duration<double>(t1 - t0).count();
            const double loop = std::chrono::duration<double>(t2 - t1).count();
            // Only the timeline's share becomes the benchmark's time; this works together with
            // UseManualTime() in the registration below. The loop's time shows up in the counters
            // alone.
            state.SetIterationTime(ours);
            state.counters["timeline_x_real_time"] = seconds / ours;
            state.counters["loop_x_real_time"] = seconds / loop;
            // Above 1 the timeline is the faster side. If the loop takes 20 ms and the timeline 40
            // ms, the ratio is 0.5.
            state.counters["ratio"] = loop / ours;
            std::printf("mix of %u tracks of 48 kHz float into %u outputs, %.1f s of sound in 100 ms requests: "
                        "timeline %.0fx real time, plain summing loop %.0fx real time, ratio %.3f\n",
                        kTracks, kOutputs, seconds, seconds / ours, seconds / loop, loop / ours);
        }
        // The reset needs a live timeline, so it goes before both the interface pointer and the
        // creating reference are given up.
        Request(timeline, KQGRAPHREQ_RESET);
        face.reset();
        timeline->Release();
    }
    stage.Stop();
}
BENCHMARK(BM_TimelineMixAgainstPlainSum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace
