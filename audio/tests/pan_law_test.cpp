// The pan and gain law: the speaker tables, constant-power stereo, the
// surround spread, and a track's gains at the positions of a block.
#include "audio_track.h"
#include "module_tables.h"
#include "pan_law.h"
#include "served_classes.h"
#include "track_doubles.h"

#include <corbel/animation_curves.h>

#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using sonvar::ComputeChannelGains;
using sonvar::MixPoint;

// Checks the pan and gain computation on two levels. The first tests hand ComputeChannelGains a
// single mix point and read back one gain per output, while the TrackGains fixture lets a real
// track evaluate its mix set at the positions of a request. The routing built here sends channel i
// to output i alone through mask 1 << i, so gains[i] reads directly as the level of speaker i.
// Expected values are computed in the tests from the sine law and from 10^(dB/20), except where
// silence must be exactly zero.
TrackRoutingBlock Routing(int code)
{
    TrackRoutingBlock routing{};
    routing.output = CAudioChannelConfig(code);
    routing.postPan = CAudioChannelConfig(code);
    for (int i = 0; i < 8; ++i)
        routing.masks[i] = 1u << i;
    return routing;
}

// Builds an unmuted point with pan switched on. The position runs from x = 0 at the left to x = 1
// at the right, and from y = 0 at the front to y = 1 at the rear. Both levels default to 0 dB,
// which is a factor of 1.
MixPoint Panned(float x, float y, float divergence = 0, float lfeDb = 0, float gainDb = 0)
{
    return MixPoint{0, gainDb, TRUE, x, y, divergence, lfeDb};
}

TEST(PanLaw, EachSurroundFormatHasItsSpeakersInChannelOrder)
{
    // These are layout codes, not channel counts: code 11 is later computed into an array of eight
    // gains.
    for (int code : {3, 4, 6, 7, 8, 11}) {
        ASSERT_TRUE(sonvar::IsSurroundFormat(code)) << code;
        std::size_t count = 0;
        const sonvar::SpeakerPlace* table = sonvar::SurroundSpeakers(code, &count);
        const CAudioChannelConfig layout(code);
        EXPECT_EQ(count, layout.m_channels) << code;
        // Starting from 0 makes the strict comparison below reject an empty bit in the first row
        // as well as duplicates and rows out of order.
        ULONG bits = 0, previous = 0;
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_GT(table[i].bit, previous) << "code " << code << " row " << i;
            previous = table[i].bit;
            bits |= table[i].bit;
        }
        // Together with the matching count and the rising bits, this proves the table names
        // exactly the speakers of the layout's mask, each of them once.
        EXPECT_EQ(bits, layout.m_mask) << code;
    }
    for (int code : {0, 1, 2, 5, 9, 10, 12, 18})
        EXPECT_FALSE(sonvar::IsSurroundFormat(code)) << code;
}

TEST(PanLaw, GainsInDecibelsMuteAndNoPan)
{
    float gains[8];
    const TrackRoutingBlock stereo = Routing(2);
    // Gain is 10^(dB/20), so -6.0206 dB gives 0.5 and -144.4 dB still gives about 6.0e-8. From
    // -144.5 dB down the result is a true zero, and the last three rows pin both sides of that
    // edge.
    const struct {
        float db;
        float gain;
    } levels[] = {{0.0f, 1.0f},          {-6.0206f, 0.5f}, {6.0206f, 2.0f},
                  {-144.4f, 6.0256e-8f}, {-144.5f, 0.0f},  {-145.0f, 0.0f}};
    for (const auto& level : levels) {
        // Pan is off, so the position x = 0.5 must not lower the two channels.
        ComputeChannelGains(MixPoint{0, level.db, FALSE, 0.5f, 0, 0, 0}, stereo, false, 2, gains);
        // The tolerance scales with the expected gain. At -144.4 dB it is about 7e-12, so a gain
        // wrongly cut to zero would fail, and for the silent rows only 1e-12 is left.
        EXPECT_NEAR(gains[0], level.gain, level.gain * 1e-4 + 1e-12) << level.db;
        EXPECT_EQ(gains[1], gains[0]) << "every channel alike without pan";
        // Mask 2 does route a third channel, but the stereo post-pan layout has two, and the
        // entries beyond them are cleared rather than left unset.
        EXPECT_EQ(gains[2], 0.0f) << "only the post-pan channels";
    }
    ComputeChannelGains(MixPoint{1, 0.0f, FALSE, 0.5f, 0, 0, 0}, stereo, false, 2, gains);
    EXPECT_EQ(gains[0], 0.0f) << "muted";
}

TEST(PanLaw, StereoPanKeepsConstantPower)
{
    // atan(1) is a quarter of pi, so k is half of pi. The next check compares it exactly, as both
    // must round to the same float.
    const float k = static_cast<float>(2.0 * std::atan(1.0));
    EXPECT_EQ(sonvar::HalfPi(), k);
    float gains[8];
    const TrackRoutingBlock stereo = Routing(2);
    for (float x : {0.0f, 0.25f, 0.5f, 1.0f}) {
        ComputeChannelGains(Panned(x, 0, 0, 0, -6.0206f), stereo, false, 2, gains);
        // The left takes sin((1 - x) * k) and the right sin(x * k), whose squares add up to 1. At
        // x = 0.25 with a gain of 0.5 that is 0.462 and 0.191, and the squares sum to 0.25, the
        // square of the gain.
        EXPECT_NEAR(gains[0], std::sin((1.0 - x) * k) * 0.5, 1e-6) << x;
        EXPECT_NEAR(gains[1], std::sin(x * k) * 0.5, 1e-6) << x;
    }
    ComputeChannelGains(Panned(0.5f, 0), stereo, false, 2, gains);
    // In the centre each side gets sin(pi / 4), about 3 dB down, and not one half.
    EXPECT_NEAR(gains[0], 0.70710678, 1e-6);
    ComputeChannelGains(Panned(0.0f, 0), stereo, false, 2, gains);
    EXPECT_NEAR(gains[0], 1.0, 1e-7);
    EXPECT_NEAR(gains[1], 0.0, 1e-7);
}

TEST(PanLaw, AQuadCornerFeedsOneSpeaker)
{
    float gains[8];
    ComputeChannelGains(Panned(0.0f, 0.0f), Routing(3), true, 3, gains);
    EXPECT_NEAR(gains[0], 1.0, 1e-6) << "front left";
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(gains[i], 0.0, 1e-6) << i;
}

TEST(PanLaw, TheRearOf51SharesTheGainAndTheLfeHasItsOwn)
{
    float gains[8];
    // Full rear, centred between left and right, with both the gain and the LFE level at one half.
    ComputeChannelGains(Panned(0.5f, 1.0f, 0, -6.0206f, -6.0206f), Routing(6), true, 6, gains);
    for (int i : {0, 1, 2})
        EXPECT_NEAR(gains[i], 0.0, 1e-6) << "front speaker " << i << " at sin(0)";
    EXPECT_NEAR(gains[3], 0.25, 1e-5) << "LFE: 10^(lfeDb/20) times the gain";
    EXPECT_NEAR(gains[4], gains[5], 1e-7);
    // Each rear speaker carries about 0.354, and two such squares make 0.25, which is the gain of
    // 0.5 squared.
    EXPECT_NEAR(gains[4] * gains[4] + gains[5] * gains[5], 0.25, 1e-5) << "the rear group keeps the power";

    // An unrouted rear channel leaves the whole rear to the other.
    TrackRoutingBlock routing = Routing(6);
    // The group is normalised over its routed speakers only. With channel 4 silent, channel 5
    // rises from 0.707 to 1.
    routing.masks[4] = 0;
    ComputeChannelGains(Panned(0.5f, 1.0f), routing, true, 6, gains);
    EXPECT_EQ(gains[4], 0.0f);
    EXPECT_NEAR(gains[5], 1.0, 1e-6);
}

TEST(PanLaw, AMonoSourceInFrontKeepsThePowerOfTheFrontGroup)
{
    for (int code : {3, 4, 6, 7, 8, 11}) {
        float gains[8];
        ComputeChannelGains(Panned(0.3f, 0.0f), Routing(code), true, code, gains);
        std::size_t count = 0;
        const sonvar::SpeakerPlace* table = sonvar::SurroundSpeakers(code, &count);
        double front = 0, rear = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The LFE follows its own level and not the position, so it belongs to neither power
            // sum.
            if (table[i].bit == sonvar::kLfeSpeaker)
                continue;
            (table[i].bit & sonvar::kFrontSpeakers ? front : rear) += gains[i] * gains[i];
        }
        // The position x = 0.3 spreads the source unevenly over the front speakers, yet their
        // squares must still sum to the squared gain of 1.
        EXPECT_NEAR(front, 1.0, 1e-5) << code;
        EXPECT_NEAR(rear, 0.0, 1e-5) << code << ": the rear weight is sin(0)";
    }
}

TEST(PanLaw, SpeakerWeightsFallOffWithDistance)
{
    EXPECT_EQ(sonvar::SpeakerWeight(0, 0.25, 0.5, 0, 0.75, 0, 0), 0.0) << "outside the speaker's bounds";
    EXPECT_EQ(sonvar::SpeakerWeight(0, 0.25, 0.5, 0, 0.25, 0, 0), 1.0) << "at the centre";
    // The speaker covers 0 to 0.5 around 0.25. A source at 0.125 is halfway from the centre to the
    // edge, hence cos(pi / 4).
    EXPECT_NEAR(sonvar::SpeakerWeight(0, 0.25, 0.5, 0, 0.125, 0, 0), std::cos(M_PI / 4), 1e-6);
    EXPECT_EQ(sonvar::SpeakerWeight(0, 0.25, 0.5, 0, 0.125, 0, 0.2), 1.0) << "the spread reaches the centre";
}

// ---- a track's gains ----------------------------------------------------------

class TrackGains : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_gains");
        Serve(CLSID_KQVarDoubleToDouble, sonvar_test::BuiltModule("libdovrik.so"));
        StartObjects();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        track = new sonvar::CAudioTrack();
        // A constructor cannot return a failure, so the result it stored is checked before a test
        // uses the track.
        ASSERT_EQ(track->ConstructionResult(), S_OK);
    }
    void TearDown() override
    {
        // The track goes first, while the served classes and the sync manager it was built on
        // still exist.
        track->Release();
        ServedClasses::TearDown();
        sync->Release();
    }
    // Gains of post-pan channel k to output j at `count` positions 4800 apart.
    std::vector<std::vector<float>> Gains(ULONG count, int channels)
    {
        // Filled with -1, which no gain can be, so a position the track left unwritten cannot pass
        // for silence.
        std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(count, -1.0f));
        // The request is a member so that tests can read its outputs after the call. Its gain
        // pointers refer to the returned vectors and are of no use once those are gone.
        request = {};
        request.count = count;
        for (ULONG i = 0; i < count; ++i)
            request.positions[i] = static_cast<LONGLONG>(i) * 4800;
        // Only the diagonal is asked for; the other channel and output pairs keep null pointers.
        for (int k = 0; k < channels; ++k)
            request.gainArrays[k][k] = out[static_cast<std::size_t>(k)].data();
        EXPECT_EQ(track->ComputeMixGains(&request), S_OK);
        return out;
    }
    tovaline_test::SyncManagerDouble* sync = nullptr;
    sonvar::CAudioTrack* track = nullptr;
    MixGainRequest request{};
};

TEST_F(TrackGains, AnimatedMuteAndGainAreReadAtEachPosition)
{
    const CAudioChannelConfig stereo(2);
    track->SetOutputFormat(&stereo);
    track->SetSourceFormatCode(2);
    sonvar::TrackMixSet& set = track->CurrentMixSet();
    ASSERT_EQ(set.gain.SetKey(0.0, 0.0, 1, 0.0), S_OK);
    // The keys fall on the first and last requested positions, 0 and 9600 samples, so the checks
    // do not depend on how the curve runs between them.
    ASSERT_EQ(set.gain.SetKey(0.2, -6.0206, 1, 0.0), S_OK);
    ASSERT_TRUE(set.gain.IsAnimated());
    auto gains = Gains(3, 2); // 0, 0.1 and 0.2 s at 48 kHz
    EXPECT_NEAR(gains[0][0], 1.0, 1e-5);
    EXPECT_NEAR(gains[0][2], 0.5, 1e-4);
    EXPECT_EQ(gains[1][2], gains[0][2]);
    EXPECT_EQ(request.soloOut, 0);

    // A mute of 50 is off (integer division by 100); 100 is on.
    ASSERT_EQ(set.mute.SetKey(0.0, 50.0, 1, 0.0), S_OK);
    // At 0.2 s the value 100 / 100 gives 1 and mutes, while 50 / 100 gives 0 at the start and
    // leaves the gain of 0 dB alone.
    ASSERT_EQ(set.mute.SetKey(0.2, 100.0, 1, 0.0), S_OK);
    EXPECT_EQ(track->GetMuteAt(0.0), 0);
    EXPECT_EQ(track->GetMuteAt(0.2), 1);
    gains = Gains(3, 2);
    EXPECT_GT(gains[0][0], 0.9f);
    EXPECT_EQ(gains[0][2], 0.0f);
    EXPECT_EQ(track->ComputeMixGains(nullptr), E_POINTER);
}

TEST_F(TrackGains, ATouchedFaderHoldsItsValue)
{
    sonvar::TrackMixSet& set = track->CurrentMixSet();
    set.gain.SetKey(0.0, -20.0, 1, 0.0);
    // Two equal keys make the curve flat, so 0.5 s reads -20 dB whatever the interpolation.
    set.gain.SetKey(1.0, -20.0, 1, 0.0);
    EXPECT_NEAR(track->GetGainAt(0.5), -20.0f, 1e-4);
    track->SetTouchedFlags(TRUE, FALSE);
    EXPECT_EQ(track->GetGainAt(0.5), 0.0f) << "the current value while touched";
}

TEST_F(TrackGains, APannedMonoTrackFollowsTheSurroundTable)
{
    const CAudioChannelConfig s51(6);
    track->SetOutputFormat(&s51);
    track->SetSourceFormatCode(1);
    ASSERT_EQ(track->EnablePan(TRUE, 18), S_OK);
    // Hard front left.
    track->SetSurroundPan(0.0f, 0.0f, 0.0f, -145.0f, 18);
    auto gains = Gains(1, 6);
    EXPECT_NEAR(gains[0][0], 1.0, 1e-6);
    EXPECT_NEAR(gains[1][0], 0.0, 1e-6);
    EXPECT_EQ(gains[3][0], 0.0f) << "the LFE at -145 dB is silent";
}

TEST_F(TrackGains, BlockEdgesKeepTheirGains)
{
    const CAudioChannelConfig stereo(2);
    track->SetOutputFormat(&stereo);
    track->SetSourceFormatCode(2);
    // In this mode the first position of a block repeats the last gains of the block before it.
    // The two blocks therefore run from 0 to 0.5 and from 0.5 to 1, without a jump where they
    // meet.
    track->SetContinuityMode(1);
    track->SetGain(-6.0206f, 18);
    auto first = Gains(2, 2); // the first block starts from the stored (silent) gains
    EXPECT_EQ(first[0][0], 0.0f);
    EXPECT_NEAR(first[0][1], 0.5, 1e-4);
    track->SetGain(0.0f, 18);
    auto second = Gains(2, 2);
    EXPECT_EQ(second[0][0], first[0][1]) << "a block starts where the last one ended";
    EXPECT_NEAR(second[0][1], 1.0, 1e-5);

    // In reverse play the first gains are kept for the end of the next block.
    track->SetContinuityMode(2);
    track->SetGain(-6.0206f, 18);
    // Now the roles are swapped: the new gain of 0.5 stands at the first position, and the last
    // one takes the stored 1.0.
    auto reverse = Gains(2, 2);
    EXPECT_NEAR(reverse[0][0], 0.5, 1e-4);
    EXPECT_NEAR(reverse[0][1], 1.0, 1e-5) << "the stored gains of the last forward block";
}

} // namespace
