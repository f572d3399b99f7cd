// An audio track's construction, mix values and mix sets, channel
// configuration, the notifications it handles and sends, and its property tree.
#include "audio_track.h"
#include "served_classes.h"
#include "track_doubles.h"

#include <corbel/notifier.h>
#include <pendra/prop_tree.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Declared here because two tests below call the module's entry point directly to get a class
// factory, without CoCreateInstance.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

using platform::ComPtr;
using sonvar::CAudioTrack;
using sonvar_test::NotifierDouble;

// Gives each test generic objects of its own and the two doubles a track works with. The sync
// manager has to be installed before a track is made, since construction fails without it; the
// notifier double keeps what a track registers for and fires.
class AudioTrackTest : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_track");
        StartObjects();
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        notifier = new NotifierDouble();
        // The double is passed as its IKQGeneric base. The fixture keeps the concrete pointer as
        // well, so that tests can read the names registered and the events counted.
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
    }
    void TearDown() override
    {
        // The base class tears down before the fixture gives up its own references, so both
        // doubles stay alive through that teardown whatever it releases.
        ServedClasses::TearDown();
        sync->Release();
        notifier->Release();
    }
    // A new track, held by the returned pointer's one reference.
    ComPtr<IUnknown> MakeTrack(CAudioTrack** track)
    {
        // A constructor cannot return an HRESULT, so the outcome is asked for separately before
        // the object is used.
        auto* made = new CAudioTrack();
        EXPECT_EQ(made->ConstructionResult(), S_OK);
        ComPtr<IUnknown> held;
        EXPECT_EQ(made->QueryInterface(IID_IUnknown, held.put_void()), S_OK);
        // Drops the reference that came with new, leaving the one taken by QueryInterface. The
        // pointer written to track is borrowed: it is good only while the caller keeps the
        // returned pointer, which is why the tests hold on to it.
        made->Release();
        *track = made;
        return held;
    }
    tovaline_test::SyncManagerDouble* sync = nullptr;
    NotifierDouble* notifier = nullptr;
};

TEST_F(AudioTrackTest, ANewTrackHasTheDefaultMix)
{
    CAudioTrack* track = nullptr;
    auto held = MakeTrack(&track);
    EXPECT_EQ(track->OutputFormat(), 0);
    EXPECT_EQ(track->Mute(), 0);
    EXPECT_EQ(track->Solo(), 0);
    EXPECT_EQ(track->GainDb(), 0.0f);
    // Starting values that no check expects, so an output left unwritten fails.
    float x = -1, y = -1, divergence = -1, lfe = -1;
    track->CurrentPan(&x, &y, &divergence, &lfe);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.0f) << "the front";
    EXPECT_EQ(divergence, 0.0f);
    EXPECT_EQ(lfe, 0.0f);
    EXPECT_FALSE(track->PanEnabled());
    EXPECT_EQ(track->SampleRate(), 48000.0);
    // Entry 2 is the output channel count and entry 6 the post-pan format code, as the
    // announcement test below checks after a change. A new track thus reports one channel and code
    // 0.
    const ULONG expected[9] = {0, 0, 1, 0, 1, 2, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected, expected + 9, track->ExprInfo()));
    // Each mix set starts with the layout of its code and routes channel i to output i.
    TrackRoutingBlock routing{};
    ComPtr<IAudioStripMixInfo> mix;
    ASSERT_EQ(held->QueryInterface(IID_IAudioStripMixInfo, mix.put_void()), S_OK);
    ASSERT_EQ(mix->GetRoutingBlock(&routing), S_OK);
    EXPECT_EQ(routing.output, CAudioChannelConfig(0, 0));
    // A mask has one bit per output, so channel i routed to output i alone is 1 << i: 1 for
    // channel 0 and 128 for channel 7.
    EXPECT_EQ(routing.masks[0], 1u);
    EXPECT_EQ(routing.masks[7], 128u);
    EXPECT_EQ(mix->GetRoutingBlock(nullptr), E_POINTER);
    // The track listens for the project rate and the busy state.
    EXPECT_EQ(notifier->registered, (std::vector<std::wstring>{L"Project Audio Sample Rate", L"Busy State Change"}));
}

TEST_F(AudioTrackTest, WithoutTheSyncManagerThereIsNoTrack)
{
    // Restarting the generic objects drops what SetUp put into them, so the next track finds no
    // sync manager.
    KQTermGenericObjects();
    StartObjects();
    auto* track = new CAudioTrack();
    // The object exists even though its construction failed, so it still has to be released. The
    // factory below must turn the same result into a failed CreateInstance with an empty pointer.
    EXPECT_TRUE(FAILED(track->ConstructionResult()));
    track->Release();

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_AudioTrack, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IUnknown> object;
    EXPECT_TRUE(FAILED(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void())));
    EXPECT_FALSE(object);
}

TEST_F(AudioTrackTest, TheModuleMakesTracks)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_AudioTrack, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQHwStripControl> strip;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQHwStripControl, strip.put_void()), S_OK);
    EXPECT_EQ(strip->IsPanEnabled(18), FALSE);
    ComPtr<IMFTrack> asTrack;
    EXPECT_EQ(strip->QueryInterface(IID_IMFTrack, asTrack.put_void()), S_OK) << "a track operator";
}

// One row of the pan table. The field enable is what the test asks for and enabled is what the
// track then reports; the two differ when the source cannot be panned. Layouts are written as
// channel count and speaker mask, so {6, 0x3F} is six channels with six speakers.
struct PanCase {
    CAudioChannelConfig source;
    int output;
    BOOL enable;
    BOOL enabled;
    CAudioChannelConfig panned;
};

TEST_F(AudioTrackTest, ThePanStageSetsThePostPanLayout)
{
    // A mono source without a speaker mask takes the layout of the output, so code 11 gives {3,
    // 0x7}. A mono source with a mask, or a stereo one, becomes {2, 0x3} even when the output is
    // 5.1. With the stage off, the source layout passes through unchanged.
    const PanCase cases[] = {
        {{1, 0}, 6, TRUE, TRUE, {6, 0x3F}}, // a mono source across 5.1
        {{1, 0}, 3, TRUE, TRUE, CAudioChannelConfig(3)},
        {{1, 0}, 2, TRUE, TRUE, {2, 0x3}},   // stereo
        {{1, 0}, 11, TRUE, TRUE, {3, 0x7}},  // left, centre and right
        {{1, 0x4}, 6, TRUE, TRUE, {2, 0x3}}, // a mono source with a speaker
        {{2, 0x3}, 6, TRUE, TRUE, {2, 0x3}},
        {{3, 0}, 6, TRUE, FALSE, {3, 0}}, // three channels cannot be panned
        {{1, 0}, 6, FALSE, FALSE, {1, 0}},
    };
    for (const PanCase& c : cases) {
        CAudioTrack* track = nullptr;
        // Each row gets a new track, so no pan state or layout carries over from the row before.
        auto held = MakeTrack(&track);
        const CAudioChannelConfig output(c.output);
        ASSERT_EQ(track->SetOutputFormat(&output), S_OK);
        ASSERT_EQ(track->SetSourceChannelConfig(&c.source), S_OK);
        ASSERT_EQ(track->EnablePan(c.enable, 18), S_OK);
        EXPECT_EQ(track->PanEnabled(), c.enabled) << c.source.m_channels << " channels to code " << c.output;
        EXPECT_EQ(track->PannedLayout(), c.panned) << c.source.m_channels << " channels to code " << c.output;
        TrackRoutingBlock routing{};
        track->GetRoutingBlock(&routing);
        // The routing block must agree with PannedLayout, while its output field keeps the full
        // output layout even where the post-pan one is narrower, as with stereo into 5.1.
        EXPECT_EQ(routing.postPan, c.panned);
        EXPECT_EQ(routing.output, output);
    }
}

TEST_F(AudioTrackTest, ConfigurationChangesAreAnnouncedOnlyAfterTheFirst)
{
    CAudioTrack* track = nullptr;
    auto held = MakeTrack(&track);
    const CAudioChannelConfig mono(1, 0);
    ASSERT_EQ(track->SetSourceChannelConfig(&mono), S_OK);
    EXPECT_EQ(notifier->Fired(L"Audio Track Config Change"), 0) << "the first configuration";
    ASSERT_EQ(track->SetSourceChannelConfig(&mono), S_OK);
    EXPECT_EQ(notifier->Fired(L"Audio Track Config Change"), 0) << "the same layout";
    // Format code 2 stands for two channels with mask 0x3. That differs from the mono layout in
    // place, so this is the first call to be announced.
    ASSERT_EQ(track->SetSourceFormatCode(2), S_OK);
    EXPECT_EQ(notifier->Fired(L"Audio Track Config Change"), 1);
    EXPECT_EQ(track->SourceLayout(), CAudioChannelConfig(2, 0x3));
    EXPECT_EQ(track->ExprInfo()[2], 2u) << "the output channel count";
    EXPECT_EQ(track->ExprInfo()[6], 2u) << "the post-pan format code";
    EXPECT_EQ(track->SetSourceChannelConfig(nullptr), E_POINTER);
}

TEST_F(AudioTrackTest, AnOutputFormatSelectsItsMixSet)
{
    CAudioTrack* track = nullptr;
    auto held = MakeTrack(&track);
    // The 5.1 set has its own values: gain -6 dB, panned hard front left.
    sonvar::TrackMixSet* surround = nullptr;
    {
        const CAudioChannelConfig s51(6);
        ASSERT_EQ(track->SetOutputFormat(&s51), S_OK);
        // The set is reached by making 5.1 current for a moment. Going back to no format
        // afterwards makes the later SetOutputFormat a real change that has to load the set's
        // values; the pointer stays usable because the track keeps the set while another is
        // current.
        surround = &track->CurrentMixSet();
        const CAudioChannelConfig none(0, 0);
        ASSERT_EQ(track->SetOutputFormat(&none), S_OK);
    }
    // A parameter id carries the format code in its upper 16 bits and the parameter in the lower
    // ones, so a set can be addressed while it is not current. With upper bits of zero, as in the
    // mute lookup below, the current set answers.
    ASSERT_EQ(track->GetParamVar((6 << 16) | sonvar::KQTRACK_GAIN), &surround->gain);
    surround->gain.SetVal(-6.0f);
    surround->panX.SetVal(100.0f);
    surround->panY.SetVal(-100.0f);
    surround->mute.SetVal(100);
    const CAudioChannelConfig s51(6);
    ASSERT_EQ(track->SetOutputFormat(&s51), S_OK);
    EXPECT_EQ(track->SetOutputFormat(&s51), S_FALSE) << "the current layout";
    EXPECT_EQ(track->OutputFormat(), 6);
    EXPECT_EQ(track->GainDb(), -6.0f);
    // The mute variable was set to 100, but the track reports it as a flag, so 1 is expected.
    EXPECT_EQ(track->Mute(), 1);
    float x = -1, y = -1;
    // Either pan output may be null when the caller has no use for it; here divergence and LFE are
    // left out.
    track->CurrentPan(&x, &y, nullptr, nullptr);
    EXPECT_EQ(x, 0.0f) << "X = +100 is x = 0";
    EXPECT_EQ(y, 1.0f) << "Y = -100 is y = 1, the back";
    EXPECT_EQ(track->GetParamVar(sonvar::KQTRACK_MUTE), &surround->mute) << "the current set";
    EXPECT_EQ(track->GetParamVar(sonvar::KQTRACK_SOLO), nullptr);
    // A format code without a mix set gives a null pointer, so callers have to check the result of
    // GetParamVar.
    EXPECT_EQ(track->GetParamVar((19 << 16) | sonvar::KQTRACK_GAIN), nullptr);
}

TEST_F(AudioTrackTest, TheProjectRateAndTheBusyStateReachTheTrack)
{
    CAudioTrack* track = nullptr;
    auto held = MakeTrack(&track);
    ComPtr<IKqNotifySink> sink;
    ASSERT_EQ(held->QueryInterface(IID_IKqNotifySink, sink.put_void()), S_OK);
    VARIANT value;
    value.vt = VT_I4;
    value.lVal = 44100;
    EXPECT_EQ(sink->Notify(L"Project Audio Sample Rate", 1, &value), S_OK);
    EXPECT_EQ(track->SampleRate(), 44100.0);
    // The rate also becomes the time base of the container offset, which counts in audio samples.
    EXPECT_EQ(track->ContainerOffset().ticksPerSecond, 44100.0);
    EXPECT_EQ(track->ContainerOffset().format, KQTF_AUDIO_SAMPLES);
    // The busy value is a set of bits, and Busy(n) tests bit n: 3 sets both, and 2 then clears bit
    // 0 while bit 1 stays.
    value.lVal = 3;
    EXPECT_EQ(sink->Notify(L"Busy State Change", 1, &value), S_OK);
    EXPECT_TRUE(track->Busy(0));
    EXPECT_TRUE(track->Busy(1));
    value.lVal = 2;
    sink->Notify(L"Busy State Change", 1, &value);
    EXPECT_FALSE(track->Busy(0));
    EXPECT_TRUE(track->Busy(1));
    // An unknown notification is accepted with S_OK and leaves the rate alone.
    EXPECT_EQ(sink->Notify(L"Something Else", 1, &value), S_OK);
    EXPECT_EQ(track->SampleRate(), 44100.0);
}

// Collects the ids in tree order, so that comparing the result checks the order of the children as
// well as which ones are there.
std::vector<LONG> ChildIds(tagKQPropTreeNode* root)
{
    std::vector<LONG> ids;
    for (USHORT i = 0; i < root->usNbChildren; ++i)
        ids.push_back(root->ppChildren[i]->lDISPID);
    return ids;
}

TEST_F(AudioTrackTest, ThePropertyTreeFollowsTheOutputFormat)
{
    CAudioTrack* track = nullptr;
    auto held = MakeTrack(&track);
    ComPtr<IKqPropertyTree> tree;
    ASSERT_EQ(held->QueryInterface(IID_IKqPropertyTree, tree.put_void()), S_OK);
    // The caller owns the returned root and frees it with KqReleasePropTreeNode before building
    // the next. The check is an EXPECT because a gtest ASSERT returns without a value, which a
    // lambda returning a pointer does not allow.
    const auto build = [&](ULONG flags) {
        tagKQPropTreeNode* root = nullptr;
        EXPECT_EQ(tree->GetTreeData(&root, flags), S_OK);
        return root;
    };
    tagKQPropTreeNode* root = build(0x4);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->lDISPID, sonvar::KQTRACK_TRACK);
    EXPECT_EQ(root->usNbChildren, 0) << "children only for 0x140";
    KqReleasePropTreeNode(root);

    // Either bit of 0x140 brings the children: 0x40 is used here and 0x100 further down. Without
    // an output format there is no pan entry; stereo adds 2033, and 5.1 with a mono source adds
    // 2036 to 2038.
    root = build(0x40 | 0x4 | 0x1);
    EXPECT_EQ(ChildIds(root), (std::vector<LONG>{2001, 2031}));
    EXPECT_STREQ(root->ppChildren[0]->pszName, L"Gain");
    KqReleasePropTreeNode(root);

    const CAudioChannelConfig stereo(2);
    track->SetOutputFormat(&stereo);
    root = build(0x40 | 0x4 | 0x1);
    EXPECT_EQ(ChildIds(root), (std::vector<LONG>{2001, 2031, 2033}));
    EXPECT_STREQ(root->ppChildren[2]->pszName, L"Pan");
    KqReleasePropTreeNode(root);

    const CAudioChannelConfig s51(6);
    track->SetOutputFormat(&s51);
    track->SetSourceFormatCode(1);
    root = build(0x100 | 0x4 | 0x8 | 0x10);
    EXPECT_EQ(ChildIds(root), (std::vector<LONG>{2001, 2031, 2033, 2036, 2037, 2038}));
    EXPECT_EQ(root->ppChildren[3]->sAnimationState, 1);
    EXPECT_EQ(root->ppChildren[0]->vValue.vt, VT_UNKNOWN) << "the gain's curve (none here: no curve class)";
    EXPECT_EQ(root->vValue.vt, VT_UNKNOWN) << "the track itself";
    KqReleasePropTreeNode(root);

    // The buffer is filled beforehand, so reading back an empty string shows that the call wrote
    // the terminator itself.
    wchar_t name[8] = L"xxxxxxx";
    EXPECT_EQ(tree->GetUserName(name, 8), S_OK);
    EXPECT_STREQ(name, L"");
    EXPECT_EQ(tree->GetUserName(nullptr, 4), E_POINTER);
}

} // namespace
