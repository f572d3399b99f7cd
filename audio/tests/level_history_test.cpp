// The level history's blocks, readouts and clip counters, and the gain-ramp
// kernel with the timeline's mix of tracks and solo.
#include "level_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using sonvar::LevelHistory;

// The pointer is into the vector and lasts only while the vector lives and is not resized.
const float* Channel(const std::vector<float>& samples)
{
    return samples.data();
}

// Without Init the history works at 480 samples a block. At 44100 Hz ten milliseconds are 441
// samples, yet the block is 440, a multiple of eight as 480 is.
TEST(LevelHistory, BlocksAreTenMilliseconds)
{
    LevelHistory history;
    EXPECT_EQ(history.BlockSize(), 480u);
    history.Init(44100, 2);
    EXPECT_EQ(history.BlockSize(), 440u);
    EXPECT_EQ(history.Channels(), 2u);
    history.Init(48000, 12);
    EXPECT_EQ(history.Channels(), 8u) << "at most eight channels";
    EXPECT_EQ(history.Analyse(0, 0, nullptr), E_INVALIDARG);
}

TEST(LevelHistory, LevelsAreSmoothedMeanSquaresInDecibels)
{
    LevelHistory history;
    // Full-scale square wave: mean square 1, smoothed 0.82 from silence.
    std::vector<float> square(480);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = i % 2 ? -1.0f : 1.0f;
    const float* data[] = {Channel(square)};
    ASSERT_EQ(history.Analyse(1000, 480, data), S_OK);
    int index = history.FindBlock(1000);
    ASSERT_GE(index, 0);
    float db = 0;
    history.ReadLevels(index, &db);
    // Each block's level is 0.82 of the new mean square plus 0.18 of the old. The division makes a
    // full-scale sine read 0 dB, and the floor cuts to tenths: 10 * log10(0.82 * 2) is 2.148, read
    // as 2.1. The second block reaches 0.9676, which is 2.867 and reads 2.8.
    const double expected = std::floor(20.0 * std::log10(std::sqrt(0.82) / 0.7071067811865) * 10.0) / 10.0;
    EXPECT_FLOAT_EQ(db, static_cast<float>(expected));
    // The next block: 0.82 + 0.82 x 0.18.
    ASSERT_EQ(history.Analyse(1480, 480, data), S_OK);
    // Position 1500 is inside the second block, which covers 1480 to 1959, so the lookup works by
    // containment and not by exact start.
    history.ReadLevels(history.FindBlock(1500), &db);
    const double second = std::floor(20.0 * std::log10(std::sqrt(0.82 + 0.82 * 0.18) / 0.7071067811865) * 10.0) / 10.0;
    EXPECT_FLOAT_EQ(db, static_cast<float>(second));

    // Silence, and samples below the smallest float step, read as silence.
    LevelHistory quiet;
    std::vector<float> tiny(480, 1.0e-7f);
    const float* tinyData[] = {Channel(tiny)};
    quiet.Analyse(0, 480, tinyData);
    quiet.ReadLevels(quiet.FindBlock(0), &db);
    EXPECT_EQ(db, -144.5f);
    // The -1 of a failed FindBlock can be passed straight on and reads as silence.
    quiet.ReadLevels(-1, &db);
    EXPECT_EQ(db, -144.5f) << "no entry";
}

// Clipping is counted once per Analyse call, however many samples reach full scale. The third
// clipping call in a row adds an over, and a call without clipping restarts the run, so the later
// fourth clip adds none.
TEST(LevelHistory, ThreeClippingCallsMakeOneOver)
{
    LevelHistory history;
    std::vector<float> clip(100, 0.5f);
    clip[10] = 1.0f;
    const float* data[] = {Channel(clip)};
    ULONG clips = 0, overs = 0;
    for (int call = 1; call <= 3; ++call) {
        history.Analyse(call * 100, 100, data);
        history.GetClipCounts(&clips, &overs);
        EXPECT_EQ(clips, static_cast<ULONG>(call));
        EXPECT_EQ(overs, call == 3 ? 1u : 0u) << call;
    }
    std::vector<float> clean(100, 0.5f);
    const float* cleanData[] = {Channel(clean)};
    history.Analyse(400, 100, cleanData);
    history.Analyse(500, 100, data);
    history.GetClipCounts(&clips, &overs);
    EXPECT_EQ(clips, 4u);
    EXPECT_EQ(overs, 1u) << "the run started again";
}

TEST(LevelHistory, OldPositionsAreFoundOnlyNearby)
{
    LevelHistory history;
    std::vector<float> samples(480 * 200, 0.25f);
    const float* data[] = {Channel(samples)};
    // One call fills blocks 0 to 199. The newest 127 are blocks 73 to 199, which is why 480 * 73
    // is the first position still found exactly, while position 0 only has a nearest block.
    ASSERT_EQ(history.Analyse(0, 480 * 200, data), S_OK);
    EXPECT_EQ(history.FindBlock(0), -1) << "older than the 127 newest blocks";
    EXPECT_GE(history.FindBlock(480 * 199 + 10), 0);
    const int nearest = history.FindNearestBlock(0);
    ASSERT_GE(nearest, 0);
    EXPECT_EQ(history.FindNearestBlock(480 * 73), history.FindBlock(480 * 73)) << "the oldest kept block";
}

// All other fields stay zero: no gain arrays and no solo. The positions go into a fixed array, so
// a test must not pass more than it holds.
MixGainRequest Positions(std::vector<LONGLONG> positions)
{
    MixGainRequest request{};
    request.count = static_cast<ULONG>(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        request.positions[i] = positions[i];
    return request;
}

TEST(GainRampKernel, RampsInGroupsOfEightAndHoldsAfterTheLastPosition)
{
    const MixGainRequest request = Positions({0, 16});
    const float gains[] = {0.0f, 1.0f};
    std::vector<float> source(24, 1.0f), destination(24, 0.0f);
    // The gain rises by 1/16 a sample but is applied in groups of eight, each with the gain
    // reached at its end: 0.5 for samples 0 to 7 and 1.0 for 8 to 15. Samples 16 to 23 lie past
    // the last position and keep 1.0.
    sonvar::AccumulateWithGainRamp(gains, request, 2, 24, source.data(), destination.data());
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(destination[static_cast<std::size_t>(i)], 0.5f) << i;
    for (int i = 8; i < 24; ++i)
        EXPECT_FLOAT_EQ(destination[static_cast<std::size_t>(i)], 1.0f) << i;

    // Four samples step one by one.
    const MixGainRequest four = Positions({0, 4});
    std::vector<float> out(4, 0.0f);
    sonvar::AccumulateWithGainRamp(gains, four, 2, 4, source.data(), out.data());
    // The gain steps before it is applied, so the first sample gets 0.25 and not the starting 0.
    EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST(GainRampKernel, ANegligibleStepAddsAConstant)
{
    const MixGainRequest request = Positions({0, 100});
    const float unity[] = {1.0f, 1.0f};
    std::vector<float> source(100, 0.3f), destination(100, 0.1f);
    sonvar::AccumulateWithGainRamp(unity, request, 2, 100, source.data(), destination.data());
    EXPECT_EQ(destination[50], 0.1f + 0.3f) << "unity adds the source as it is";
    // This ramp would move 1e-8 a sample, less than half the spacing of floats just above 0.5, so
    // adding it step by step would never change the gain. The kernel uses the end gain for the
    // whole stretch.
    const float almost[] = {0.5f, 0.5f + 1e-6f};
    std::fill(destination.begin(), destination.end(), 0.0f);
    sonvar::AccumulateWithGainRamp(almost, request, 2, 100, source.data(), destination.data());
    EXPECT_EQ(destination[0], destination[99]) << "the end gain throughout";
    EXPECT_FLOAT_EQ(destination[0], (0.5f + 1e-6f) * 0.3f);
}

TEST(GainRampKernel, SoloedTracksAloneAreMixed)
{
    TrackRoutingBlock routing{};
    routing.postPan = CAudioChannelConfig(1, 0);
    routing.masks[0] = 0x3; // both outputs
    // A single position needs a single gain for each array. The first index of gainArrays is the
    // track's channel, the second the output.
    std::vector<float> gainA(1, 1.0f), gainB(1, 1.0f), gainB1(1, 0.5f);
    MixGainRequest a = Positions({0});
    a.gainArrays[0][0] = gainA.data();
    a.gainArrays[0][1] = gainA.data();
    MixGainRequest b = Positions({0});
    b.gainArrays[0][0] = gainB.data();
    b.gainArrays[0][1] = gainB1.data();
    std::vector<float> sourceA(8, 0.25f), sourceB(8, 0.5f);
    const float* channelsA[] = {sourceA.data()};
    const float* channelsB[] = {sourceB.data()};
    const sonvar::TrackMixInput tracks[] = {{&a, &routing, channelsA}, {&b, &routing, channelsB}};
    std::vector<float> left(8, 0.0f), right(8, 0.0f);
    float* outputs[] = {left.data(), right.data()};
    sonvar::MixTrackBuffers(tracks, 2, 2, 8, outputs);
    // Left is 0.25 * 1 + 0.5 * 1 = 0.75, and right is 0.25 * 1 + 0.5 * 0.5 = 0.5.
    EXPECT_FLOAT_EQ(left[0], 0.75f);
    EXPECT_FLOAT_EQ(right[0], 0.5f);

    // `tracks` points at this request, so the change reaches the next mix without rebuilding the
    // list.
    b.soloOut = 1;
    // The mix adds to what the outputs hold, so the first result has to be cleared away.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    sonvar::MixTrackBuffers(tracks, 2, 1, 8, outputs);
    EXPECT_FLOAT_EQ(left[0], 0.5f) << "only the soloed track";
    EXPECT_EQ(right[0], 0.0f) << "one output asked for";
}

TEST(GainRampKernel, LinearToDbHasAFloor)
{
    EXPECT_EQ(sonvar::LinearToDb(0.0), -144.5f);
    // 5.9e-8 would be about -144.58 dB, just under the floor, and is raised to it; 0 has no finite
    // logarithm and gets the same value.
    EXPECT_EQ(sonvar::LinearToDb(5.9e-8), -144.5f);
    EXPECT_NEAR(sonvar::LinearToDb(0.5), -6.0206f, 1e-4);
}

} // namespace
