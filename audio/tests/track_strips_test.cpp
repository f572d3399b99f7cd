// The strip protocol of an audio track: registration with its pushed state,
// changes repeated to every strip but the one that made them, the setters'
// rules, and the track's effect selection and mapper faces.
#include "audio_track.h"
#include "served_classes.h"
#include "strip_double.h"
#include "track_doubles.h"

#include <corbel/notifier.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CAudioTrack;
using sonvar_test::NotifierDouble;
using sonvar_test::StripDouble;

// The track lives through the `control` reference, and `track` is a bare pointer to the same
// object for looking at state the strip interface does not show. It must not be used once
// `control` is cleared.
class TrackStrips : public sonvar_test::ServedClasses {
protected:
    // The notifier is registered before the track is made. No classes are served, so these tests
    // work without created effects or curves.
    void SetUp() override
    {
        OpenRegistry("sonvar_strips");
        StartObjects();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        notifier = new NotifierDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        track = new CAudioTrack();
        ASSERT_EQ(track->ConstructionResult(), S_OK);
        ASSERT_EQ(track->QueryInterface(IID_IKQHwStripControl, control.put_void()), S_OK);
        // Gives up the reference from new, which leaves `control` as the fixture's hold on the
        // track.
        track->Release();
    }
    // `control` is cleared first, so the track lets go while its strips, the notifier and the sync
    // double still exist.
    void TearDown() override
    {
        control = nullptr;
        for (StripDouble* strip : strips)
            strip->Release();
        ServedClasses::TearDown();
        sync->Release();
        notifier->Release();
    }
    // The fixture keeps the strip's first reference until TearDown. The registration has already
    // pushed state into the strip, so a test that counts later calls has to clear `calls` first.
    StripDouble* Register(LONG* cookie)
    {
        auto* strip = new StripDouble();
        strips.push_back(strip);
        EXPECT_EQ(control->RegisterStrip(strip, cookie), S_OK);
        return strip;
    }
    tovaline_test::SyncManagerDouble* sync = nullptr;
    NotifierDouble* notifier = nullptr;
    CAudioTrack* track = nullptr; // held by `control`
    ComPtr<IKQHwStripControl> control;
    std::vector<StripDouble*> strips;
};

TEST_F(TrackStrips, ARegisteredStripLearnsTheStateAtOnce)
{
    // Named before any strip exists, so the strip can only learn the name from the push at
    // registration.
    control->SetName(L"Dialogue", 18);
    LONG first = 0;
    StripDouble* strip = Register(&first);
    EXPECT_GE(first, 18);
    // The numbers identify the strip method called: 10 mute, 12 solo, 15 gain, 16 surround pan, 13
    // name. The comparison fixes their order as well as their presence.
    EXPECT_EQ(strip->Slots(), (std::vector<int>{10, 12, 15, 16, 13}));
    for (const auto& call : strip->calls)
        EXPECT_EQ(call.caller, KQSTRIP_CALLER_TRACK);
    EXPECT_EQ(strip->name, L"Dialogue");
    // The same strip again gets a new cookie.
    LONG second = 0;
    ASSERT_EQ(control->RegisterStrip(strip, &second), S_OK);
    EXPECT_NE(second, first);
    // The count is of registrations, not of distinct strips, and each cookie has to be given back
    // separately.
    EXPECT_EQ(track->StripCount(), 2u);
    EXPECT_EQ(control->RegisterStrip(nullptr, &second), E_POINTER);
    // 0 is never a valid cookie; a refused registration hands it out too.
    EXPECT_EQ(control->UnregisterStrip(0), E_INVALIDARG);
    EXPECT_EQ(control->UnregisterStrip(second), S_OK);
    EXPECT_EQ(control->UnregisterStrip(first), S_OK);
    EXPECT_EQ(track->StripCount(), 0u);
}

TEST_F(TrackStrips, EachStripSeesTheOthersChangesAndNeverItsOwn)
{
    LONG a = 0, b = 0;
    StripDouble* first = Register(&a);
    StripDouble* second = Register(&b);
    // Drops the state pushed at registration, so what is counted below comes from the changes
    // alone.
    first->calls.clear();
    second->calls.clear();

    ASSERT_EQ(control->SetGain(-6.0f, a), S_OK);
    EXPECT_TRUE(first->calls.empty()) << "not its own change";
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(second->calls[0].slot, 15);
    EXPECT_EQ(second->calls[0].caller, a);
    EXPECT_EQ(second->calls[0].value, -6.0f);
    // A change made by a strip reaches both the stored value and the variable of the current mix
    // set.
    EXPECT_EQ(track->GainDb(), -6.0f);
    EXPECT_EQ(track->CurrentMixSet().gain.GetVal(), -6.0f);

    ASSERT_EQ(control->SetSurroundPan(0.25f, 0.0f, 0.0f, 0.0f, b), S_OK);
    ASSERT_EQ(first->calls.size(), 1u);
    EXPECT_EQ(first->calls[0].slot, 16);
    EXPECT_EQ(first->calls[0].caller, b);
    // For x = 0.25 that is -0.25 * -200 = 50.
    EXPECT_EQ(track->CurrentMixSet().panX.GetVal(), 50.0f) << "X = (x - 0.5) x -200";

    // A gain already announced changes nothing at the strips.
    first->calls.clear();
    second->calls.clear();
    ASSERT_EQ(control->SetGain(-6.0f, a), S_OK);
    EXPECT_TRUE(second->calls.empty());

    // Levels go to everyone but the caller and are not kept.
    const float levels[2] = {0.5f, 0.25f};
    // With the track as caller neither strip is left out, so both hear the levels.
    ASSERT_EQ(control->SetLevels(levels, 2, KQSTRIP_CALLER_TRACK), S_OK);
    EXPECT_EQ(first->Slots(), std::vector<int>{17});
    EXPECT_EQ(second->Slots(), std::vector<int>{17});
    EXPECT_EQ(control->SetLevels(nullptr, 2, a), E_POINTER);
}

TEST_F(TrackStrips, TheTracksOwnReplaysLeaveItsValues)
{
    LONG a = 0;
    StripDouble* strip = Register(&a);
    strip->calls.clear();
    // With the track as caller the strip still hears the gain and the variable takes it, but the
    // stored value is left alone, unlike a change made under a strip's cookie.
    ASSERT_EQ(control->SetGain(-12.0f, KQSTRIP_CALLER_TRACK), S_OK);
    EXPECT_EQ(track->GainDb(), 0.0f) << "the stored value stays";
    EXPECT_EQ(track->CurrentMixSet().gain.GetVal(), -12.0f) << "the variable takes it";
    EXPECT_EQ(strip->Slots(), std::vector<int>{15});
}

TEST_F(TrackStrips, MuteSoloNameAndArmFollowTheirRules)
{
    LONG a = 0;
    StripDouble* strip = Register(&a);
    strip->calls.clear();

    ASSERT_EQ(control->SetMute(TRUE, KQSTRIP_CALLER_QUIET), S_OK);
    EXPECT_EQ(strip->Slots(), std::vector<int>{10});
    EXPECT_EQ(track->Mute(), 1);
    EXPECT_EQ(control->GetMute(a), 1) << "the mute last announced";
    // The variable holds 100 for muted, where Mute and GetMute answer 1.
    EXPECT_EQ(track->CurrentMixSet().mute.GetVal(), 100);

    strip->calls.clear();
    // 40 is not this strip's cookie, so the strip hears the change.
    ASSERT_EQ(control->SetSolo(TRUE, 40), S_OK);
    EXPECT_EQ(strip->Slots(), std::vector<int>{12});
    // The whole list is compared, so this also shows that the mute above fired no notification.
    EXPECT_EQ(notifier->fired, std::vector<std::wstring>{L"Audio Track Solo State Change"});
    ASSERT_EQ(control->SetSolo(TRUE, 40), S_OK);
    EXPECT_EQ(strip->Slots(), std::vector<int>{12}) << "an unchanged solo is not repeated";
    EXPECT_EQ(notifier->fired.size(), 1u);

    strip->calls.clear();
    ASSERT_EQ(control->SetName(L"Music", 40), S_OK);
    ASSERT_EQ(control->SetName(L"Music", 40), S_OK);
    EXPECT_EQ(strip->Slots(), std::vector<int>{13});
    wchar_t name[16] = {};
    EXPECT_EQ(control->GetName(16, name, a), S_OK);
    EXPECT_STREQ(name, L"Music");

    strip->calls.clear();
    ASSERT_EQ(control->SetRecordArm(TRUE, 40), S_OK);
    EXPECT_TRUE(track->RecordArmed());
    EXPECT_TRUE(track->RecordsAll()) << "arming with nothing chosen records all three";
    ASSERT_EQ(control->SetRecordArm(TRUE, 40), S_OK);
    // 11 is the record arm; unlike solo and name it has no check for an unchanged value.
    EXPECT_EQ(strip->Slots(), (std::vector<int>{11, 11})) << "repeated even when unchanged";
}

TEST_F(TrackStrips, TheHundredAndTwentyNinthStripIsRefused)
{
    auto* strip = new StripDouble();
    strips.push_back(strip);
    std::vector<LONG> cookies;
    // One strip is enough to fill the table, because registering it again takes a further place.
    for (int i = 0; i < 128; ++i) {
        LONG cookie = 0;
        ASSERT_EQ(control->RegisterStrip(strip, &cookie), S_OK) << i;
        cookies.push_back(cookie);
    }
    // Preset to 99 to show that a refusal overwrites the cookie with 0.
    LONG refused = 99;
    EXPECT_EQ(control->RegisterStrip(strip, &refused), E_UNEXPECTED);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(track->StripCount(), 128u);
    for (LONG cookie : cookies)
        control->UnregisterStrip(cookie);
}

TEST_F(TrackStrips, ASourceCountNamesItsLayout)
{
    // The constructor with one argument takes a format code and not a channel count: four channels
    // are code 5 and eight are code 9.
    const std::pair<ULONG, CAudioChannelConfig> cases[] = {
        {1, {1, 0}},
        {2, {2, 0x3}},
        {3, {3, 0}},
        {4, CAudioChannelConfig(5)},
        {6, {6, 0x3F}},
        {7, CAudioChannelConfig(7)},
        {8, CAudioChannelConfig(9)},
    };
    for (const auto& [count, layout] : cases) {
        ASSERT_EQ(control->SetSourceChannelCount(count, 18), S_OK);
        EXPECT_EQ(track->SourceLayout(), layout) << count;
        // The count travels in the HRESULT itself, so a mono source answers 1, the same value as
        // S_FALSE.
        EXPECT_EQ(control->GetSourceChannelCount(18), static_cast<HRESULT>(count));
    }
}

TEST_F(TrackStrips, PanChangesReachEveryOtherStrip)
{
    LONG a = 0, b = 0;
    StripDouble* first = Register(&a);
    StripDouble* second = Register(&b);
    control->SetSourceChannelCount(1, a);
    first->calls.clear();
    second->calls.clear();
    ASSERT_EQ(control->EnablePan(TRUE, a), S_OK);
    EXPECT_TRUE(first->calls.empty());
    EXPECT_EQ(second->Slots(), std::vector<int>{21});
    EXPECT_EQ(control->IsPanEnabled(b), TRUE);

    ComPtr<IAudioMapperTrackConnection> mapper;
    ASSERT_EQ(control->QueryInterface(IID_IAudioMapperTrackConnection, mapper.put_void()), S_OK);
    // S_OK and S_FALSE are the yes and no here; both pass a SUCCEEDED test, so the exact value has
    // to be compared.
    EXPECT_EQ(mapper->IsPanMappable(), S_OK);
    control->SetTouched(TRUE, a);
    EXPECT_EQ(mapper->IsPanMappable(), S_FALSE) << "a touched pan is not mapped";
    EXPECT_EQ(mapper->IsFaderTouched(), TRUE);

    // The output format's change replays the state to every strip with caller 3.
    first->calls.clear();
    const CAudioChannelConfig s51(6);
    ASSERT_EQ(track->SetOutputFormat(&s51), S_OK);
    // Mute, gain, surround pan, pan enable and record arm, in that order. Solo and name, which are
    // pushed at registration, are not part of this replay.
    EXPECT_EQ(first->Slots(), (std::vector<int>{10, 15, 16, 21, 11}));
}

TEST_F(TrackStrips, SelectionNeedsAnEffect)
{
    ComPtr<IAudioStripSelection> selection;
    ASSERT_EQ(control->QueryInterface(IID_IAudioStripSelection, selection.put_void()), S_OK);
    EXPECT_EQ(selection->HasSelection(), 0);
    EXPECT_EQ(selection->Select(0), E_INVALIDARG) << "no effect at 0";
    IUnknown* item = nullptr;
    EXPECT_EQ(selection->GetSelection(nullptr, 1), E_INVALIDARG);
    // Room for zero items is reported as too little even though nothing is selected.
    EXPECT_EQ(selection->GetSelection(&item, 0), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    // Preset to 7 so that the 0xFFFFFFFF below is seen to be written by the call.
    ULONG index = 7;
    EXPECT_EQ(selection->GetSelectedIndices(&index, 1), S_OK);
    EXPECT_EQ(index, 0xFFFFFFFFu) << "none selected";
    // Deselecting something that was not selected, or clearing an empty selection, succeeds.
    EXPECT_EQ(selection->Deselect(3), S_OK);
    EXPECT_EQ(selection->ClearSelection(), S_OK);
}

} // namespace
