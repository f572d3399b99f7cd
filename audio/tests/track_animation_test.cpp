// A track's animation face, the animation tick that records moves and plays
// them back to the strips, and the thinning of recorded keys.
#include "anim_update.h"
#include "audio_track.h"
#include "served_classes.h"

#include <corbel/animation_curves.h>
#include <corbel/kq_anim.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CAudioTrack;

// A strip that keeps the gains and levels it is told.
class MeterStrip final : public tovaline_test::OwnedDouble<IKQHwStripControl> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQHwStripControl)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwStripControl*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetMute(LONG) override { return 0; }
    STDMETHODIMP GetRecordArm(LONG) override { return 0; }
    STDMETHODIMP GetSolo(LONG) override { return 0; }
    STDMETHODIMP GetName(int, wchar_t*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceChannelCount(LONG) override { return 0; }
    STDMETHODIMP_(float) GetGain(LONG) override { return 0; }
    STDMETHODIMP GetSurroundPan(LONG, float*, float*, float*, float*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMute(BOOL, LONG) override { return S_OK; }
    // Keeps the last state told, so a test can see that a disarm by the track also reached the
    // strip.
    STDMETHODIMP SetRecordArm(BOOL arm, LONG) override
    {
        armed = arm;
        return S_OK;
    }
    STDMETHODIMP SetSolo(BOOL, LONG) override { return S_OK; }
    STDMETHODIMP SetName(const wchar_t*, LONG) override { return S_OK; }
    STDMETHODIMP SetSourceChannelCount(ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetGain(float db, LONG caller) override
    {
        // The caller is kept beside the gain because it tells an edit of the animation from a
        // playback tick.
        gains.emplace_back(db, caller);
        return S_OK;
    }
    STDMETHODIMP SetSurroundPan(float, float, float, float, LONG) override { return S_OK; }
    STDMETHODIMP SetLevels(const float* values, ULONG count, LONG) override
    {
        // Copies eight values whatever the count says, so the track must pass an array of at least
        // eight. That way levels[0] can be checked even when the count is 0; the count is kept
        // separately.
        levels.assign(values, values + 8);
        levelCount = count;
        return S_OK;
    }
    STDMETHODIMP SetUserData(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetUserData(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTouched(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnablePan(BOOL, LONG) override { return S_OK; }
    STDMETHODIMP IsPanEnabled(LONG) override { return 0; }
    STDMETHODIMP RegisterStrip(IUnknown*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterStrip(LONG) override { return E_NOTIMPL; }

    std::vector<std::pair<float, LONG>> gains;
    std::vector<float> levels;
    ULONG levelCount = 0;
    BOOL armed = FALSE;
};

// Gives each test a track with one registered strip, its animation interface, and a sync manager
// double that is in place before the track is constructed. The strip reports back what the track
// broadcasts.
class TrackAnimation : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_trackanim");
        Serve(CLSID_KQVarDoubleToDouble, sonvar_test::BuiltModule("libdovrik.so"));
        StartObjects();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        track = new CAudioTrack();
        ASSERT_EQ(track->ConstructionResult(), S_OK);
        ASSERT_EQ(track->QueryInterface(IID_IKqAnim, anim.put_void()), S_OK);
        strip = new MeterStrip();
        ASSERT_EQ(track->RegisterStrip(strip, &cookie), S_OK);
        // Gains sent by the registration itself are dropped, so the tests see just what their own
        // steps cause.
        strip->gains.clear();
    }
    // The order matters. The animation interface is given up and the strip unregistered while the
    // track still lives, then the track and the strip lose the fixture's references. The base
    // class then shuts the object system down and deletes the registry folder. The sync manager
    // double goes last, so it outlives the track that was built on it.
    void TearDown() override
    {
        anim = nullptr;
        track->UnregisterStrip(cookie);
        track->Release();
        strip->Release();
        ServedClasses::TearDown();
        sync->Release();
    }
    tovaline_test::SyncManagerDouble* sync = nullptr;
    CAudioTrack* track = nullptr;
    ComPtr<IKqAnim> anim;
    MeterStrip* strip = nullptr;
    // Identifies the strip to the track: RegisterStrip hands it out, UnregisterStrip takes it
    // back, and the tests pass it as the caller of changes that come from this strip.
    LONG cookie = 0;
};

TEST_F(TrackAnimation, TheAnimationFaceNamesTheMixByIdentifier)
{
    EXPECT_DOUBLE_EQ(CAudioTrack::KeyTolerance(1), 0.0498);
    EXPECT_DOUBLE_EQ(CAudioTrack::KeyTolerance(0), 0.0098);
    // The middle identifier belongs to no variable. Its preset value 42 shows that Eval passes
    // over it, while the two known ones are still filled and the call answers S_FALSE.
    const DISPID ids[] = {sonvar::KQTRACK_SOLO, 9999, sonvar::KQTRACK_GAIN};
    double values[] = {-1, 42, -1};
    track->SetSolo(TRUE, 18);
    track->SetGain(-4.0f, 18);
    EXPECT_EQ(anim->Eval(0.0, ids, values, 3), S_FALSE);
    EXPECT_EQ(values[0], 1.0) << "solo";
    EXPECT_EQ(values[1], 42.0) << "no variable: untouched";
    EXPECT_EQ(values[2], -4.0);

    double next = 7.0;
    const DISPID gain[] = {sonvar::KQTRACK_GAIN};
    EXPECT_EQ(anim->NextKey(0.0, gain, 1, &next, 0), S_FALSE);
    EXPECT_EQ(next, 7.0) << "no key: untouched";
    // A count of zero is an error, unlike a variable without keys, which gives S_FALSE.
    EXPECT_EQ(anim->NextKey(0.0, gain, 0, &next, 0), E_INVALIDARG);
    EXPECT_EQ(anim->IsAnimated(gain, 1), S_FALSE);

    const double keys[] = {-10.0};
    ASSERT_EQ(anim->SetKey(2.0, gain, keys, 1, 0), S_OK);
    ASSERT_EQ(anim->SetKey(4.0, gain, keys, 1, 0), S_OK);
    EXPECT_EQ(anim->IsAnimated(gain, 1), S_OK);
    // The identifier -1 asks whether the track has an animation at all, without naming a variable.
    const DISPID any[] = {-1};
    EXPECT_EQ(anim->IsAnimated(any, 1), S_OK);
    // From 2.5, between the keys at 2 and 4, the next one is 4.
    ASSERT_EQ(anim->NextKey(2.5, gain, 1, &next, 0), S_OK);
    EXPECT_DOUBLE_EQ(next, 4.0);
    double first = 0, last = 0;
    EXPECT_EQ(anim->FirstKey(gain, 1, &first), S_OK);
    EXPECT_EQ(anim->LastKey(gain, 1, &last), S_OK);
    EXPECT_DOUBLE_EQ(first, 2.0);
    EXPECT_DOUBLE_EQ(last, 4.0);
    ULONG state = 0;
    // The time must be that of a key for the key bit to show; 2.0 is the first of the two.
    anim->GetState(2.0, gain, 1, &state, 0);
    EXPECT_TRUE(state & KQVARSTATE_KEY);
    EXPECT_EQ(anim->RemoveAnimation(gain, 1), S_OK);
    EXPECT_EQ(anim->IsAnimated(gain, 1), S_FALSE);
}

// The gain is set before recording is armed, so the tick has to take the value from the track's
// current state. The recording flag for the gain, the arming and the playing state are all in
// place before the tick.
TEST_F(TrackAnimation, ATickWhileRecordingWritesAKeyAtTheMillisecond)
{
    track->SetGain(-8.0f, cookie);
    track->SetRecordFlags(TRUE, FALSE, FALSE);
    track->SetRecordArm(TRUE, cookie);
    track->SetPlaying(TRUE);
    ASSERT_EQ(track->UpdateAtTime(1.2347, KQSYNC_PLAYING), S_OK);
    sonvar::TrackMixSet& set = track->CurrentMixSet();
    ASSERT_TRUE(set.gain.IsAnimated());
    double key = 0;
    ASSERT_EQ(set.gain.GetFirstKey(&key), S_OK);
    // The time is cut to the millisecond, not rounded: 1.2347 becomes 1.234, where rounding would
    // give 1.235. The track's last update time is cut in the same way.
    EXPECT_DOUBLE_EQ(key, 1.234);
    EXPECT_NEAR(set.gain.Eval(1.234), -8.0, 1e-6);
    EXPECT_EQ(track->LastUpdateTime(), 1.234);
    // A tick of the stop state disarms.
    track->UpdateAtTime(1.5, KQSYNC_PLAYING_10);
    EXPECT_FALSE(track->RecordArmed());
    // The strip has to hear of the disarm too, or its button would still show the track as armed.
    EXPECT_FALSE(strip->armed);
}

TEST_F(TrackAnimation, TicksPlayTheAnimationBackUnlessTheFaderIsHeld)
{
    const DISPID gain[] = {sonvar::KQTRACK_GAIN};
    const double low[] = {-20.0};
    anim->SetKey(0.0, gain, low, 1, 0);
    anim->SetKey(10.0, gain, low, 1, 0);
    // Outside playback an edit shows at once, as a re-broadcast of the animation.
    ASSERT_FALSE(strip->gains.empty());
    // Both keys hold -20, so the broadcast value is the same wherever on the curve the track
    // evaluates it.
    EXPECT_NEAR(strip->gains.back().first, -20.0f, 1e-4);
    EXPECT_EQ(strip->gains.back().second, KQSTRIP_CALLER_ANIMATION);

    // During playback the ticks carry the animation.
    track->SetPlaying(TRUE);
    const double rising[] = {-2.0};
    // Replaces the key at 10 s, so the curve now climbs from -20 to -2 and a tick at 1 s has a
    // value of its own to send.
    anim->SetKey(10.0, gain, rising, 1, 0);
    strip->gains.clear();
    ASSERT_EQ(track->UpdateAtTime(1.0, KQSYNC_PLAYING), S_OK);
    ASSERT_EQ(strip->gains.size(), 1u);
    // The expected value comes from the track's own curve, so the test does not depend on the
    // curve's shape; the next check makes sure that it has left the -20 of the first key.
    EXPECT_NEAR(strip->gains[0].first, track->CurrentMixSet().gain.Eval(1.0), 1e-4);
    EXPECT_GT(strip->gains[0].first, -20.0f);
    // Ticks carry the track's caller identifier, edits outside playback that of the animation.
    EXPECT_EQ(strip->gains[0].second, KQSTRIP_CALLER_TRACK);
    EXPECT_EQ(strip->levelCount, 0u) << "levels for every tick, here with no source channels";
    EXPECT_EQ(strip->levels[0], -145.0f) << "no levels analysed yet";

    strip->gains.clear();
    // The first flag marks the gain as held. The tick at 2 s would otherwise send the next value
    // of the rising curve and pull the fader from the user's hand.
    track->SetTouchedFlags(TRUE, FALSE);
    track->UpdateAtTime(2.0, KQSYNC_PLAYING);
    EXPECT_TRUE(strip->gains.empty()) << "a held fader is not overridden";
}

// The ticks run from 0 to 0.99 s in steps of 10 ms with the gain left at its initial 0 dB.
// Thinning is called directly, before StopRecording, so that its own result can be checked.
TEST_F(TrackAnimation, RecordedKeysAreThinnedWhenRecordingEnds)
{
    track->SetRecordFlags(TRUE, FALSE, FALSE);
    track->SetRecordArm(TRUE, cookie);
    track->SetPlaying(TRUE);
    // A steady fader over a second: 100 keys on one value.
    for (int i = 0; i < 100; ++i)
        track->UpdateAtTime(i * 0.01, KQSYNC_PLAYING);
    ULONG before = 0;
    track->CurrentMixSet().gain.GetNumKeys(&before);
    // A loose bound: it proves that there is something to thin without fixing how many keys the
    // ticks leave.
    EXPECT_GT(before, 50u);
    EXPECT_EQ(track->ThinRecordedKeys(), S_OK) << "the steady keys were reduced with 0.5 dB";
    // At 0.5 s the curve must still give the recorded 0 dB, whether or not a key is left there.
    EXPECT_NEAR(track->CurrentMixSet().gain.Eval(0.5), 0.0, 1e-6) << "the recorded level stays";
    EXPECT_EQ(track->StopRecording(), S_OK);
    EXPECT_FALSE(track->RecordArmed());
}

// Follows a tick along its whole way: the sync manager double notifies, the update server passes
// it on, and the track stores the time. The server is never handed to the track; it is connected
// through RegisterSink.
TEST_F(TrackAnimation, TheUpdateServerDeliversTicksToAttachedTracks)
{
    ComPtr<IKQAnimUpdateSink> sink;
    ASSERT_EQ(track->QueryInterface(IID_IKQAnimUpdateSink, sink.put_void()), S_OK);
    // The time comes by pointer, and a tick without one is refused.
    EXPECT_EQ(sink->UpdateAnimation(KQSYNC_PLAYING, nullptr), E_POINTER);
    auto* server = new sonvar::CAudioAnimUpdate();
    ComPtr<IUnknown> identity;
    track->QueryInterface(IID_IUnknown, identity.put_void());
    // The sink is registered by its IUnknown, and the same pointer is used to take it out again.
    ASSERT_EQ(server->RegisterSink(identity.get()), S_OK);
    sync->Notify(KQSYNC_PLAYING, 1.0, 3.25);
    // 3.25 s is a whole number of milliseconds, so cutting the time leaves it unchanged.
    EXPECT_EQ(track->LastUpdateTime(), 3.25);
    // Unregistered while both objects live, so the server holds no sink when it is released.
    ASSERT_EQ(server->UnregisterSink(identity.get()), S_OK);
    server->Release();
}

} // namespace
