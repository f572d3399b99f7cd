// The audio track in the media graph: playback requests with the transport's
// time and direction, absorbed notifications, attachment events, mix changes
// after an edit brace, effects of its stack, the layout its effect hosts are
// given, and clones.
#include "audio_graph_support.h"
#include "audio_track.h"
#include "effect_host.h"
#include "level_ops.h"
#include "operator_factory.h"
#include "served_classes.h"
#include "test_effect.h"

#include <sonvar/audio_graph.h>
#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

namespace {

using platform::ComPtr;
using sonvar::CAudioTrack;

// Named by what the track does on them, which the constants' own names do not tell: EXECMODE
// starts playback, RESET ends it and CHANGEPOLL ends solo. They are references, so no value is
// copied while the program's globals are still being initialised.
const GUID& kStart = KQGRAPHREQ_EXECMODE;
const GUID& kStop = KQGRAPHREQ_RESET;
const GUID& kReset = KQGRAPHREQ_CHANGEPOLL;
const GUID& kAbsorbed = KQNOTIFY_CACHECOMPLETE;
const GUID& kAttached = KQEVENT_AudioPlay;
const GUID& kDetached = KQEVENT_AudioStop;

// Holds a bare track without a graph around it; the tests call the operator's entry points
// directly, as the graph would. The sync manager double supplies the transport's state, time and
// speed.
class TrackOperator : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_trackop");
        // The track's nucleus is the framework's default container.
        Serve(CLSID_MEContainerDefault, sonvar_test::BuiltModule("libpendra.so"));
        StartObjects();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        track = new CAudioTrack();
        ASSERT_EQ(track->ConstructionResult(), S_OK);
    }
    // The track goes first, while the object system and the sync manager double it was built on
    // still exist.
    void TearDown() override
    {
        track->Release();
        ServedClasses::TearDown();
        sync->Release();
    }
    // Sends one request over the second that begins at the given time, with no output object
    // named. A result that comes back all the same is released here, so tests can repeat requests
    // freely and look at the return code alone.
    HRESULT Request(REFGUID id, double seconds = 0.0)
    {
        tagKQGRAPHPARAM param{};
        param.cbSize = sizeof param;
        param.idRequest = id;
        param.tsSpan = CKQTimeSpan(seconds, seconds + 1.0);
        tagKQGRAPHDATA data{};
        data.cbSize = sizeof data;
        const HRESULT hr = track->OnRequest(&param, &data);
        if (data.pUnkResult)
            data.pUnkResult->Release();
        return hr;
    }
    tovaline_test::SyncManagerDouble* sync = nullptr;
    CAudioTrack* track = nullptr;
};

TEST_F(TrackOperator, PlaybackStartsFromTheTransportsTimeAndDirection)
{
    struct Case {
        DWORD state;
        double speed;
        LONG mode;
    };
    // Forward states give mode 1, whatever their speed; the state 0x40 with a negative speed gives
    // 2. A start with the transport stopped still makes the track play, but with mode 0.
    const Case cases[] = {
        {KQSYNC_PLAYING, 1.0, 1}, {0x8, 1.0, 1},  {0x200, 1.0, 1},
        {0x40, -2.0, 2},          {0x80, 1.5, 1}, {KQSYNC_STOPPED, 1.0, 0},
    };
    for (const Case& c : cases) {
        // The transport is set up before the request, because the track reads it when playback
        // starts.
        sync->transportState = c.state;
        sync->transportSeconds = 12.5;
        sync->SetSpeed(c.speed);
        // The request begins at 3.0 and the transport stands at 12.5, so the update time checked
        // below shows which of the two the track took.
        EXPECT_EQ(Request(kStart, 3.0), S_FALSE) << "no object asked for";
        EXPECT_TRUE(track->Playing());
        EXPECT_EQ(track->ContinuityMode(), c.mode) << std::hex << c.state;
        EXPECT_EQ(track->LastUpdateTime(), 12.5);
        // Ends the playback of this row; without it the next start would meet a track that is
        // already playing.
        Request(kStop);
        EXPECT_FALSE(track->Playing());
        EXPECT_EQ(track->ContinuityMode(), 0);
    }
}

// The level history is reset by the change from stopped to playing, not by the start request as
// such. The same request is sent in both situations to show this.
TEST_F(TrackOperator, AStartWhilePlayingKeepsTheLevels)
{
    ASSERT_EQ(Request(kStart), S_FALSE);
    std::vector<float> samples(480, 0.5f);
    const float* data[] = {samples.data()};
    // One channel of 480 frames from 0, so frame 100 looked up below lies inside the analysed
    // range.
    ASSERT_EQ(track->Levels().Analyse(0, 480, data), S_OK);
    Request(kStart);
    EXPECT_GE(track->Levels().FindBlock(100), 0) << "the history was not reset";
    Request(kStop);
    Request(kStart);
    EXPECT_EQ(track->Levels().FindBlock(100), -1) << "a new playback starts a new history";
}

TEST_F(TrackOperator, AResetEndsSoloAndAbsorbedNotificationsStop)
{
    // Solo has to be on first, or the reset would have nothing to end.
    ASSERT_EQ(track->SetSolo(TRUE, 18), S_OK);
    Request(kReset);
    EXPECT_EQ(track->Solo(), 0);

    tagKQGRAPHNOTIFICATION notification{};
    KQGraphNotificationInit(&notification, CKQTimeSpan::Huge, kAbsorbed);
    EXPECT_EQ(track->OnNotify(nullptr, &notification), S_OK);
    EXPECT_EQ(track->OnNotify(nullptr, nullptr), E_POINTER);
}

TEST_F(TrackOperator, AttachmentIsRecorded)
{
    EXPECT_EQ(track->OnHandleEvent(kAttached, nullptr), S_OK);
    EXPECT_TRUE(track->Attached());
    EXPECT_EQ(track->OnHandleEvent(kDetached, nullptr), S_OK);
    EXPECT_FALSE(track->Attached());
}

TEST_F(TrackOperator, EffectsJoinAndLeaveTheStack)
{
    ComPtr<IUnknown> gain;
    ASSERT_EQ(sonvar::KQCreateOperator<sonvar::CATGainOp>(IID_IUnknown, gain.put_void()), S_OK);
    // The track is initialised before the first effect goes in, as its stack belongs to the
    // container set up for it.
    ASSERT_EQ(track->OnInitialize(nullptr), S_OK);
    EXPECT_EQ(track->InsertEffect(0, nullptr, 0), E_POINTER);
    ASSERT_EQ(track->InsertEffect(0, gain.get(), 0), S_OK);
    EXPECT_FALSE(track->EffectsDirty()) << "flags 0: as when loading";
    ULONG count = 0;
    ASSERT_EQ(track->GetNumEffects(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<IUnknown> first;
    ASSERT_EQ(track->GetEffect(0, IID_IUnknown, first.put()), S_OK);
    // Both pointers were asked for as IUnknown, the one interface by which COM objects can be
    // compared.
    EXPECT_EQ(first.get(), gain.get());
    EXPECT_EQ(track->Select(0), S_OK) << "an effect can now be selected";
    EXPECT_EQ(track->SelectedEffect(), 0);
    // Removal names the position and the object. The flags 3 mark the stack as edited, while the
    // insertion with flags 0 left it clean.
    ASSERT_EQ(track->RemoveEffect(0, gain.get(), 3), S_OK);
    EXPECT_TRUE(track->EffectsDirty()) << "a user's edit";
    track->GetNumEffects(&count);
    EXPECT_EQ(count, 0u);
}

TEST_F(TrackOperator, AMixChangeWithoutAnimationIsAppliedOnce)
{
    track->SetGain(-3.0f, 18);
    track->ApplyMixChanges();
    track->SetGain(-3.0f, 18);
    track->ApplyMixChanges(); // nothing changed: no second pass
    EXPECT_EQ(track->GainDb(), -3.0f);
}

// An effect host, the filter host with an effect, that sits in the track's
// effect stack or among its filters.
struct TrackHost {
    // The effect begins with the reference made by new, and the destructor gives that one back;
    // the host keeps what it took in SetEffect. The duration of 100 leaves room for the request at
    // the start that StartPlayback sends.
    TrackHost()
    {
        effect = new sonvar_test::CTestAudioEffect;
        EXPECT_EQ(host->SetEffect(static_cast<IKQAudioFilter*>(effect)), S_OK);
        host->OnSetDuration(100.0);
    }
    ~TrackHost() { effect->Release(); }
    TrackHost(const TrackHost&) = delete;
    TrackHost& operator=(const TrackHost&) = delete;
    // Asks the host through the interface an effect would use, so the answer is what the effect
    // sees.
    CAudioChannelConfig Layout()
    {
        ComPtr<IKQAudioEffectHost> face;
        EXPECT_EQ(host.unknown()->QueryInterface(IID_IKQAudioEffectHost, face.put_void()), S_OK);
        CAudioChannelConfig layout;
        EXPECT_EQ(face->GetChannelConfig(&layout.m_channels, &layout.m_mask), S_OK);
        return layout;
    }
    // The effect's setup on the start of playback, in the host's layout.
    void StartPlayback()
    {
        ComPtr<IKQRequestData> requests;
        // The request is made at the host's output port, where the next operator in the graph
        // would make it.
        ASSERT_EQ(
            sonvar_test::Port(host.unknown(), L"Audio Output")->QueryInterface(IID_IKQRequestData, requests.put_void()),
            S_OK);
        tagKQGRAPHPARAM param = sonvar_test::SampleRequest(0, 10, KQGRAPHREQ_EXECMODE);
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        // Without an input the request ends there; the effect was set up before.
        requests->RequestData(nullptr, &param, &data);
        if (data.pUnkResult)
            data.pUnkResult->Release();
    }
    sonvar_test::Owned<sonvar::CAtFilterHost> host;
    sonvar_test::CTestAudioEffect* effect;
};

// One host sits among the filters, one in the effect stack, and a third joins at the end, so both
// places and both moments of learning the layout are covered. The hosts are taken out again before
// the locals end, because the track lives on until TearDown.
TEST_F(TrackOperator, EffectHostsInTheTrackFollowItsSourceLayout)
{
    ASSERT_EQ(track->OnInitialize(nullptr), S_OK);
    TrackHost filter, effect, late;
    ASSERT_EQ(track->OnInsertFilter(0, filter.host.unknown()), S_OK);
    ASSERT_EQ(track->InsertEffect(0, effect.host.unknown(), 0), S_OK);
    // The layout a host has by itself is one channel with mask 0.
    EXPECT_EQ(effect.Layout(), CAudioChannelConfig(1, 0)) << "a track without layout leaves the host's own";

    // The post-pan layout differs from the source in the mono row: the hosts
    // process what the track asks its input for, the source layout.
    const struct {
        CAudioChannelConfig source;
        BOOL pan;
        CAudioChannelConfig panned;
    } rows[] = {
        {{2, 0x3}, FALSE, {2, 0x3}},
        {{6, 0x3F}, FALSE, {6, 0x3F}},
        {{1, 0}, TRUE, {2, 0x3}},
        {{2, 0}, FALSE, {2, 0}},
    };
    // The rows run on the same track, so each also checks the change from the layout before it. In
    // the third row panning turns mono into stereo with mask 0x3, yet the hosts must still report
    // one channel with mask 0.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.source.m_channels << " channels, mask " << row.source.m_mask);
        ASSERT_EQ(track->SetSourceChannelConfig(&row.source), S_OK);
        ASSERT_EQ(track->EnablePan(row.pan, 18), S_OK);
        // Makes sure that the row really has the post-pan layout it is meant to test against.
        ASSERT_EQ(track->PannedLayout(), row.panned);
        EXPECT_EQ(filter.Layout(), row.source);
        EXPECT_EQ(effect.Layout(), row.source);
        // Sends the layout on to the effect: its recorded channels and mask must match the source,
        // not just the host's own answer.
        effect.StartPlayback();
        EXPECT_EQ(effect.effect->lastSetupChannels, row.source.m_channels);
        EXPECT_EQ(effect.effect->lastSetupMask, row.source.m_mask);
    }
    // A host inserted later is told the layout on insertion.
    ASSERT_EQ(track->InsertEffect(1, late.host.unknown(), 0), S_OK);
    // Two channels with mask 0 is the source of the last row, which the track still has.
    EXPECT_EQ(late.Layout(), CAudioChannelConfig(2, 0));
    ASSERT_EQ(track->RemoveEffect(1, late.host.unknown(), 0), S_OK);
    ASSERT_EQ(track->RemoveEffect(0, effect.host.unknown(), 0), S_OK);
    ASSERT_EQ(track->OnRemoveFilter(filter.host.unknown()), S_OK);
}

// The mix is given values that differ from one another, so a field copied to the wrong place would
// show. Both ways to a copy are tried, the copy constructor and OnClone.
TEST_F(TrackOperator, ACloneCarriesTheMixWithServicesOfItsOwn)
{
    const CAudioChannelConfig s51(6);
    ASSERT_EQ(track->SetOutputFormat(&s51), S_OK);
    ASSERT_EQ(track->SetSourceFormatCode(1), S_OK);
    ASSERT_EQ(track->EnablePan(TRUE, 18), S_OK);
    ASSERT_EQ(track->SetGain(-6.0f, 18), S_OK);
    ASSERT_EQ(track->SetSurroundPan(0.25f, 0.75f, 0.5f, -10.0f, 18), S_OK);
    // Written straight into a mix set by its index, to show that the copy takes over more than the
    // values set through the track's setters.
    track->MixSet(2).gain.SetVal(-9.0f);

    auto* copy = new CAudioTrack(*track);
    EXPECT_EQ(copy->ConstructionResult(), S_OK) << "its own sync manager";
    EXPECT_EQ(copy->OutputFormat(), 6);
    EXPECT_EQ(copy->GainDb(), -6.0f);
    EXPECT_TRUE(copy->PanEnabled());
    // Six channels given without a mask come out with 0x3F, and with panning on this is the
    // post-pan layout.
    EXPECT_EQ(copy->PannedLayout(), CAudioChannelConfig(6, 0x3F));
    float x = 0, y = 0, divergence = 0, lfe = 0;
    copy->CurrentPan(&x, &y, &divergence, &lfe);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.75f);
    EXPECT_EQ(divergence, 0.5f);
    EXPECT_EQ(lfe, -10.0f);
    EXPECT_EQ(copy->MixSet(2).gain.GetVal(), -9.0f) << "every mix set";
    // The mix set keeps the pan in a unit of its own: the x of 0.25 set above is stored as 50,
    // while CurrentPan turns it back into 0.25.
    EXPECT_EQ(copy->CurrentMixSet().panX.GetVal(), 50.0f);
    // Ends the copy while the original lives on; the clone below is made from the original again.
    copy->Release();

    ComPtr<IUnknown> clone;
    ASSERT_EQ(track->OnClone(IID_IUnknown, clone.put()), S_OK);
    ComPtr<IKQHwStripControl> strip;
    // The clone comes back as a plain IUnknown, so its gain is read through the strip interface.
    ASSERT_EQ(clone->QueryInterface(IID_IKQHwStripControl, strip.put_void()), S_OK);
    EXPECT_EQ(strip->GetGain(18), -6.0f);
    EXPECT_EQ(track->OnClone(IID_IUnknown, nullptr), E_POINTER);
}

} // namespace
