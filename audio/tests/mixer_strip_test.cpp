// The track's own mixer strip: its registration with the track, the fader
// and its level field, the pan controls each layout shows, the meters, the
// level meter preferences, the router and panner reports and the menus.
#include "views/track_strip.h"

#include "audio_track.h"
#include "mixer_test_support.h"

#include <wickel/fader.h>
#include <wickel/vu_meter.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CAudioTrack;
using sonvar::CStrpView;

// Checks a track's mixer strip against a real audio track, following each change from control to
// track and back. Source and output layouts are set on the track first, and the strip made through
// the track's strip view interface then picks its controls, meters and menus to fit. The strip
// registers with the track under a cookie, which marks its own changes so that they are not played
// back to it. Preferences and busy states arrive as notifications, and animation edits end in a
// recording undo double. A strip may end by request or with its parent window, and must leave the
// track in both cases.
const std::vector<LONG> kStripMixIds = {2001, 2031, 2033, 2036, 2037, 2038};

class TrackStripView : public sonvar_test::MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        parent = std::make_unique<QWidget>();
        track = new CAudioTrack();
        ASSERT_EQ(track->ConstructionResult(), S_OK);
        ASSERT_EQ(track->QueryInterface(IID_IAudioStripView, view.put_void()), S_OK);
        // Drops the reference that came with construction, so `view` is the track's only owner and
        // `track` a plain pointer that is valid as long as `view` is set.
        track->Release();
    }
    void TearDown() override
    {
        // Letting go of the view ends the track while the parent window still exists; the window
        // follows.
        view = nullptr;
        parent.reset();
        MixerTest::TearDown();
    }
    // The local reference is dropped on return, so the result is meant for comparing identities,
    // not for holding.
    IUnknown* TrackAnim()
    {
        ComPtr<IUnknown> anim;
        track->QueryInterface(IID_IKqAnim, anim.put_void());
        return anim.get();
    }
    // A track of `channels` source channels on an output layout, then its strip.
    CStrpView* Strip(CAudioChannelConfig source, CAudioChannelConfig output)
    {
        // Both layouts are set before the strip is made, so it is built for them and not converted
        // afterwards.
        track->SetSourceChannelConfig(&source);
        track->SetOutputFormat(&output);
        HWND window = nullptr;
        // EXPECT is used because the fatal ASSERT macros only work in functions that return void.
        // The caller checks the returned pointer instead.
        EXPECT_EQ(view->CreateStripView(KQCtlWindowFromWidget(parent.get()), &window), S_OK);
        auto* strip = dynamic_cast<CStrpView*>(track->StripWindow());
        EXPECT_NE(strip, nullptr);
        if (strip) {
            EXPECT_EQ(strip->Window(), window);
        }
        return strip;
    }
    IKQFader* Fader(CStrpView* strip)
    {
        return static_cast<IKQFader*>(KQCtlQueryControl(strip->Item(sonvar::IDC_STRIP_FADER), IID_IKQFader));
    }
    // Asks whether the widget would show if the strip did, since the parent is never shown. A
    // missing widget counts as hidden.
    static bool Shown(CStrpView* strip, QWidget* widget) { return widget && widget->isVisibleTo(strip); }
    // Stores the seven meter preferences, or six when `withMaxHold` is false, to check that an
    // incomplete set is not applied.
    void SetVuPreferences(bool withMaxHold)
    {
        const std::pair<const wchar_t*, double> numbers[] = {
            {L"VU Peak Level", -3.0}, {L"VU Scale", -48.0}, {L"VU HeadRoom", 6.0}, {L"VU Alignment", 18.0},
            {L"VU Graduations", 6.0}};
        for (const auto& [name, number] : numbers) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_R8;
            v.dblVal = number;
            m_ambient->SetRuntimeValue(name, &v);
        }
        VARIANT flag;
        VariantInit(&flag);
        flag.vt = VT_BOOL;
        // The flag is stored as false on purpose: what counts is that the preference is there, not
        // that it is on.
        flag.boolVal = VARIANT_FALSE;
        m_ambient->SetRuntimeValue(L"VU Peak Hold", &flag);
        if (withMaxHold)
            m_ambient->SetRuntimeValue(L"VU Max Hold", &flag);
    }
    // Returns the bottom of the first meter's scale: -60 until preferences apply, -48 once those
    // of SetVuPreferences do.
    static double MeterScaleFloor(CStrpView* strip)
    {
        double red = 0, minimum = 0, yellow = 0, blue = 0, step = 0;
        BOOL clip = FALSE, peak = FALSE;
        static_cast<IKQVuMeter*>(KQCtlQueryControl(strip->VuDisplay().Meter(0), IID_IKQVuMeter))
            ->GetMeterScale(&red, &minimum, &yellow, &blue, &step, &clip, &peak);
        return minimum;
    }

    std::unique_ptr<QWidget> parent;
    CAudioTrack* track = nullptr; // held by `view`
    ComPtr<IAudioStripView> view;
};

// Channel count and speaker mask. Stereo and six channels set one bit for each channel, 0x3 and
// 0x3F, while mono carries an empty mask.
const CAudioChannelConfig kMono(1, 0);
const CAudioChannelConfig kStereo(2, 0x3);
const CAudioChannelConfig kSix(6, 0x3F);

TEST_F(TrackStripView, TheStripRegistersWithItsTrackForItsLifetime)
{
    // Name and gain are set before the strip exists, so it can only show them by reading the track
    // as it is created.
    track->SetName(L"Dialogue", KQSTRIP_CALLER_TIMELINE);
    track->SetSourceChannelConfig(&kMono);
    track->SetOutputFormat(&kSix);
    track->SetGain(-6.0f, KQSTRIP_CALLER_TIMELINE);
    CStrpView* strip = Strip(kMono, kSix);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(track->StripCount(), 1u);
    // The strip passes this cookie with its changes, and the track uses it to tell them from those
    // of other callers.
    EXPECT_GE(strip->Cookie(), 18);
    EXPECT_EQ(strip->FaderLevel(), -6.0f);
    ASSERT_NE(Fader(strip), nullptr);
    EXPECT_EQ(Fader(strip)->GetDb(), -6.0);
    auto* name = qobject_cast<QLineEdit*>(strip->ItemWidget(sonvar::IDC_STRIP_NAME));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Dialogue"));
    EXPECT_EQ(m_notifier->Registered(sonvar::kVuConfigurationChange), 1u);
    // A second request shows the same window.
    HWND again = nullptr;
    // No parent is needed here, because the window already exists and is only handed out again.
    ASSERT_EQ(view->CreateStripView(nullptr, &again), S_OK);
    EXPECT_EQ(again, strip->Window());
    EXPECT_EQ(view->CreateStripView(nullptr, nullptr), E_POINTER);

    ASSERT_EQ(view->DestroyStripView(), S_OK);
    // Destroying the strip has to undo all it set up: its place in the track's list, its
    // notification and the track's window pointer.
    EXPECT_EQ(track->StripCount(), 0u);
    EXPECT_EQ(m_notifier->Registered(sonvar::kVuConfigurationChange), 0u);
    EXPECT_EQ(track->StripWindow(), nullptr);

    // A strip that ends with the window it lives in leaves the track.
    ASSERT_NE(Strip(kMono, kSix), nullptr);
    // Qt deletes the strip along with its parent and nobody calls DestroyStripView. The strip must
    // sign off as it is destroyed, or the track would keep a pointer to a deleted widget.
    parent.reset();
    EXPECT_EQ(track->StripWindow(), nullptr);
    EXPECT_EQ(track->StripCount(), 0u);
}

TEST_F(TrackStripView, TheFaderSetsTheGainAndOtherPartiesChangesComeBack)
{
    CStrpView* strip = Strip(kMono, kStereo);
    ASSERT_NE(strip, nullptr);
    IKQFader* fader = Fader(strip);
    ASSERT_NE(fader, nullptr);
    fader->SetDb(-12.0);
    // Moving the fader in code sends nothing, so the test delivers the notification. The strip
    // then reads -12 from the fader and sets it on the track.
    EXPECT_EQ(strip->OnControlNotify(sonvar::IDC_STRIP_FADER, 0), 0);
    EXPECT_EQ(track->GainDb(), -12.0f);
    EXPECT_EQ(strip->FaderLevel(), -12.0f);

    // A change made elsewhere reaches the strip; the strip's own is refused.
    ComPtr<IKQHwStripControl> control;
    ASSERT_EQ(track->QueryInterface(IID_IKQHwStripControl, control.put_void()), S_OK);
    ASSERT_EQ(control->SetGain(-3.0f, KQSTRIP_CALLER_TIMELINE), S_OK);
    EXPECT_EQ(fader->GetDb(), -3.0);
    // This is the face the track calls to report changes. A report with the strip's own cookie is
    // its own change coming back, so it is refused and the fader stays at -3.
    EXPECT_EQ(strip->StripControl()->SetGain(-20.0f, strip->Cookie()), E_UNEXPECTED);
    EXPECT_EQ(fader->GetDb(), -3.0);

    // A level that is no number never reaches the track.
    strip->OnFaderMoved(std::numeric_limits<double>::quiet_NaN());
    // OnFaderMoved is called directly, past any range the fader itself would keep, so its own
    // check for finite values is what holds the gain at -3.
    strip->OnFaderMoved(std::numeric_limits<double>::infinity());
    EXPECT_EQ(track->GainDb(), -3.0f);

    // Mute and solo go to the track with the strip's cookie.
    auto* mute = qobject_cast<QAbstractButton*>(strip->ItemWidget(sonvar::IDC_STRIP_MUTE));
    ASSERT_NE(mute, nullptr);
    mute->click();
    EXPECT_EQ(track->Mute(), 1);
    EXPECT_TRUE(mute->isChecked());
    // Set under the timeline's caller id and not the strip's cookie, so the track passes it on and
    // the solo button follows.
    control->SetSolo(TRUE, KQSTRIP_CALLER_TIMELINE);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(strip->ItemWidget(sonvar::IDC_STRIP_SOLO))->isChecked());
}

TEST_F(TrackStripView, EachLayoutShowsItsPanControl)
{
    struct Case {
        CAudioChannelConfig source, output;
        bool knob, panner;
    };
    // The knob belongs to a stereo output with one or two source channels, the panner to a mono
    // source on six outputs. A mono output or a stereo source on six outputs gets neither.
    const Case cases[] = {
        {kMono, kSix, false, true},
        {kMono, kStereo, true, false},
        {kStereo, kStereo, true, false},
        {kMono, kMono, false, false},
        {kStereo, kSix, false, false},
    };
    for (const Case& c : cases) {
        CStrpView* strip = Strip(c.source, c.output);
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(Shown(strip, strip->ItemWidget(sonvar::IDC_STRIP_PAN)), c.knob)
            << c.source.m_channels << " on " << c.output.m_channels;
        EXPECT_EQ(Shown(strip, &strip->Panner()), c.panner) << c.source.m_channels << " on " << c.output.m_channels;
        // The alternate view shows the router and neither pan control.
        strip->SetAlternateView(TRUE);
        EXPECT_TRUE(Shown(strip, &strip->Router()));
        EXPECT_FALSE(Shown(strip, strip->ItemWidget(sonvar::IDC_STRIP_PAN)));
        EXPECT_FALSE(Shown(strip, &strip->Panner()));
        EXPECT_FALSE(Shown(strip, strip->ItemWidget(sonvar::IDC_STRIP_FADER)));
        // Without this the next round would be handed the existing strip instead of one built for
        // its own layout.
        view->DestroyStripView();
    }
}

TEST_F(TrackStripView, AWideTrackShowsOneMeterCarryingTheLoudestChannel)
{
    CStrpView* strip = Strip(kSix, kSix);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->VuDisplay().MeterCount(), 1);
    // The loudest level is neither first nor last, so taking either end by mistake would show: the
    // single meter must read -8.5.
    const float levels[6] = {-20.0f, -8.5f, -30.0f, -12.0f, -40.0f, -9.0f};
    EXPECT_EQ(strip->ShowLevels(levels, 6), 0);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    static_cast<IKQVuMeter*>(KQCtlQueryControl(strip->VuDisplay().Meter(0), IID_IKQVuMeter))->GetValue(&value);
    EXPECT_EQ(value.dblVal, -8.5);
    // A return of 1 means that nothing was shown, for a count of zero as for a null pointer; 0
    // means the levels were taken.
    EXPECT_EQ(strip->ShowLevels(levels, 0), 1);
    EXPECT_EQ(strip->ShowLevels(nullptr, 6), 1);

    strip->SetAlternateView(TRUE);
    // The alternate view has room for a meter per channel, so the single combined one becomes six.
    EXPECT_EQ(strip->VuDisplay().MeterCount(), 6);
}

TEST_F(TrackStripView, PostFaderMeteringAddsTheFaderLevel)
{
    CStrpView* strip = Strip(kMono, kStereo);
    ASSERT_NE(strip, nullptr);
    // Sets the level the strip itself holds, which is the one added to the meters once post-fader
    // metering is on.
    strip->ShowFaderLevel(-6.0f);
    auto* post = qobject_cast<QAbstractButton*>(strip->ItemWidget(sonvar::IDC_STRIP_POST));
    ASSERT_NE(post, nullptr);
    post->click();
    EXPECT_TRUE(track->PostFaderMetering());
    const float level = -10.0f;
    strip->ShowLevels(&level, 1);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    static_cast<IKQVuMeter*>(KQCtlQueryControl(strip->VuDisplay().Meter(0), IID_IKQVuMeter))->GetValue(&value);
    // The channel's -10 dB plus the fader's -6 dB gives -16.
    EXPECT_EQ(value.dblVal, -16.0);
}

TEST_F(TrackStripView, TheMeterPreferencesApplyOnlyWhenAllSevenAreThere)
{
    // Stored before the strip is made, so its first reading already meets an incomplete set.
    SetVuPreferences(false);
    CStrpView* strip = Strip(kMono, kStereo);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(MeterScaleFloor(strip), -60.0) << "one preference missing: none applied";
    EXPECT_TRUE(FAILED(strip->ReadVuSettings()));

    SetVuPreferences(true);
    // The existing strip reads the preferences again on this notification; now that all seven are
    // stored, they apply together.
    m_notifier->Notify(sonvar::kVuConfigurationChange, 0, nullptr, nullptr);
    EXPECT_EQ(MeterScaleFloor(strip), -48.0);
    EXPECT_EQ(strip->VuDisplay().PeakLevel(), -3.0);
}

TEST_F(TrackStripView, TheRouterAndThePannerReportToTheTrack)
{
    CStrpView* strip = Strip(kMono, kSix);
    ASSERT_NE(strip, nullptr);
    // A copy: editing it leaves the strip's own routing alone until OnRouterChanged reports the
    // new block.
    TrackRoutingBlock routing = strip->RoutingCopy();
    EXPECT_EQ(routing.output, kSix);
    routing.masks[0] = 0x3;
    EXPECT_EQ(strip->OnRouterChanged(&routing), 1);
    // Read back from the track rather than the strip, to show that the mask of 0x3 really arrived
    // there.
    TrackRoutingBlock stored{};
    track->GetRoutingBlock(&stored);
    EXPECT_EQ(stored.masks[0], 0x3u);

    // SetPoint only moves the point; the report after it is what sends the position to the track.
    strip->Panner().SetPoint(0.25f, 0.75f, 0.5f);
    strip->OnPannerChanged(1);
    float x = 0, y = 0, divergence = 0, lfe = 0;
    track->CurrentPan(&x, &y, &divergence, &lfe);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.75f);
    EXPECT_EQ(divergence, 0.5f);
    // Ends the drag that the earlier report of 1 began. The move that follows is then kept from
    // the track, whose x stays 0.25 and not 0.5.
    strip->OnPannerChanged(2);
    strip->Panner().SetPoint(0.5f, 0.5f, 0.0f);
    strip->OnPannerChanged(0);
    track->CurrentPan(&x, &y, &divergence, &lfe);
    EXPECT_EQ(x, 0.25f) << "no drag: nothing sent";
}

TEST_F(TrackStripView, TheMenusFollowTheLayoutAndTheTransport)
{
    CStrpView* strip = Strip(kMono, kStereo);
    ASSERT_NE(strip, nullptr);
    QMenu animation;
    ASSERT_TRUE(strip->PrepareContextMenu(sonvar::IDC_STRIP_ANIM, animation));
    // Finds a menu item by the command id kept in its data and gives null when there is none, so
    // presence is asserted before the enabled state is asked.
    auto has = [](QMenu& menu, UINT command) {
        for (QAction* action : menu.actions())
            if (action->data().toUInt() == command)
                return action;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(has(animation, sonvar::ID_RECORD_FADER), nullptr);
    EXPECT_TRUE(has(animation, sonvar::ID_RECORD_FADER)->isEnabled());
    EXPECT_NE(has(animation, sonvar::ID_RECORD_PAN), nullptr);
    strip->OnCommand(sonvar::ID_RECORD_FADER);
    EXPECT_TRUE(track->RecordsFader());
    strip->OnCommand(sonvar::ID_BYPASS_MUTE);
    EXPECT_FALSE(track->MuteAnimEnabled());

    QMenu pan;
    EXPECT_TRUE(strip->PrepareContextMenu(sonvar::IDC_STRIP_PAN, pan));
    strip->OnCommand(sonvar::ID_ENABLE_PAN);
    EXPECT_EQ(track->PanEnabled(), TRUE);

    // While the transport runs, the record items are grey and the pan menu stays shut.
    sync->transportState = 2;
    QMenu running;
    // The animation menu still opens while the transport runs, with its record items disabled; the
    // pan menu refuses to open at all.
    strip->PrepareContextMenu(sonvar::IDC_STRIP_ANIM, running);
    EXPECT_FALSE(has(running, sonvar::ID_RECORD_FADER)->isEnabled());
    EXPECT_FALSE(has(running, sonvar::ID_RECORD_MUTE)->isEnabled());
    QMenu noPan;
    EXPECT_FALSE(strip->PrepareContextMenu(sonvar::IDC_STRIP_PAN, noPan));
    // The next strip needs a mono output, and the track would otherwise return this one.
    view->DestroyStripView();

    // A mono output has no pan items and centres the pan.
    sync->transportState = 1;
    // Moves the pan off centre first, so that the later 0.5 can only come from centring.
    track->SetSurroundPan(0.2f, 0.0f, 0.0f, 0.0f, KQSTRIP_CALLER_TIMELINE);
    CStrpView* mono = Strip(kMono, kMono);
    ASSERT_NE(mono, nullptr);
    // One output leaves nothing to pan between, so the strip puts the track's x back from 0.2 to
    // 0.5.
    mono->SetOutputChannelCount(1);
    float x = 0, y = 0, divergence = 0, lfe = 0;
    track->CurrentPan(&x, &y, &divergence, &lfe);
    EXPECT_EQ(x, 0.5f);
    QMenu monoMenu;
    ASSERT_TRUE(mono->PrepareContextMenu(sonvar::IDC_STRIP_ANIM, monoMenu));
    // On a mono output the pan items are left out of the menu, not just disabled.
    EXPECT_EQ(has(monoMenu, sonvar::ID_RECORD_PAN), nullptr);
    EXPECT_EQ(has(monoMenu, sonvar::ID_DELETE_PAN_ANIM), nullptr);
}

TEST_F(TrackStripView, AWideTrackHasNoPanMenu)
{
    CStrpView* strip = Strip(kSix, kSix);
    ASSERT_NE(strip, nullptr);
    QMenu menu;
    // A six-channel source has neither the knob nor the panner, so a menu request for either is
    // turned down.
    EXPECT_FALSE(strip->PrepareContextMenu(sonvar::IDC_STRIP_PAN, menu));
    EXPECT_FALSE(strip->PrepareContextMenu(sonvar::IDC_STRIP_PANNER, menu));
}

TEST_F(TrackStripView, TheTrackTellsItsStripOfBusyStatesAndLayouts)
{
    CStrpView* strip = Strip(kMono, kSix);
    ASSERT_NE(strip, nullptr);
    // The starting state, without which the disabled check below would prove nothing.
    EXPECT_TRUE(strip->Router().isEnabled());
    VARIANT busy;
    VariantInit(&busy);
    busy.vt = VT_I4;
    busy.lVal = 1;
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    EXPECT_FALSE(strip->Router().isEnabled()) << "no routing while busy";
    busy.lVal = 0;
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    EXPECT_TRUE(strip->Router().isEnabled());

    // A new source layout reaches the strip: a stereo source on 5.1 shows no panner.
    track->SetSourceChannelConfig(&kStereo);
    // Checked with no new strip made: the running one takes the new layout, and the routing block
    // it holds follows with two channels.
    EXPECT_EQ(strip->ChannelCount(), 2);
    EXPECT_EQ(strip->RoutingCopy().postPan.m_channels, 2u);
    EXPECT_FALSE(Shown(strip, &strip->Panner()));

    // Switching pan off centres the pan and disables the pan controls.
    track->SetSourceChannelConfig(&kMono);
    // Pan has to be on, and the source mono again, before switching it off can be seen to disable
    // the panner.
    track->EnablePan(TRUE, KQSTRIP_CALLER_TIMELINE);
    EXPECT_TRUE(strip->Panner().isEnabled());
    track->SetSurroundPan(0.1f, 0.9f, 0.0f, 0.0f, KQSTRIP_CALLER_TIMELINE);
    track->EnablePan(FALSE, KQSTRIP_CALLER_TIMELINE);
    EXPECT_FALSE(strip->Panner().isEnabled());
    float x = 0, y = 0, divergence = 0;
    strip->Panner().GetPoint(&x, &y, &divergence);
    // Centring moves the point from (0.1, 0.9) to (0.5, 0.0): the middle from left to right, with
    // y at zero.
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(TrackStripView, DeletingAnimationGoesThroughTheTracksUndoInOneCall)
{
    CStrpView* strip = Strip(kMono, kStereo);
    ASSERT_NE(strip, nullptr);
    // Drops whatever was recorded while the strip was being made, so the count below covers the
    // command alone.
    animUndo.calls.clear();
    strip->OnCommand(sonvar::ID_DELETE_ALL_ANIM);
    // All ids travel in a single call, so the deletion stays one step for the undo rather than one
    // for each parameter.
    ASSERT_EQ(animUndo.calls.size(), 1u);
    EXPECT_EQ(animUndo.calls[0].slot, 11);
    EXPECT_EQ(animUndo.calls[0].ids, kStripMixIds);
    EXPECT_EQ(animUndo.calls[0].component, TrackAnim());
    animUndo.calls.clear();
    strip->OnCommand(sonvar::ID_DELETE_PAN_ANIM);
    ASSERT_EQ(animUndo.calls.size(), 1u);
    // The full list without 2001 and 2031, so deleting pan animation leaves those two alone.
    EXPECT_EQ(animUndo.calls[0].ids, (std::vector<LONG>{2033, 2036, 2037, 2038}));
}

TEST_F(TrackStripView, TheTracksUndoKeysOnlyTheParametersItAnimates)
{
    ComPtr<IKqAnimUndo> undo;
    ASSERT_EQ(track->QueryInterface(IID_IKqAnimUndo, undo.put_void()), S_OK);
    track->SetGain(-4.0f, KQSTRIP_CALLER_TIMELINE);
    // With no ids given, the track fills in its own list and the current values; 2001 carries the
    // gain of -4 just set.
    ASSERT_EQ(undo->SetKey(nullptr, 1.0, nullptr, nullptr, 0, 0), S_OK);
    ASSERT_EQ(animUndo.calls.size(), 1u);
    EXPECT_EQ(animUndo.calls[0].ids, (std::vector<LONG>{2001, 2031})) << "no pan while pan is off";
    EXPECT_EQ(animUndo.calls[0].values, (std::vector<double>{-4.0, 0.0}));
    EXPECT_EQ(animUndo.calls[0].component, TrackAnim());

    LONG solo[1] = {2032};
    double value[1] = {1.0};
    // A parameter that cannot be animated is no error: S_FALSE comes back and nothing is passed
    // on, so the count stays at 1.
    EXPECT_EQ(undo->SetKey(nullptr, 1.0, solo, value, 1, 0), S_FALSE) << "solo is never animated";
    EXPECT_EQ(animUndo.calls.size(), 1u);

    // Removing without ids covers the full list even while pan is off, unlike SetKey, so pan keys
    // set earlier go too.
    ASSERT_EQ(undo->RemoveKey(nullptr, 1.0, nullptr, 0, 0), S_OK);
    EXPECT_EQ(animUndo.calls.back().slot, 7);
    EXPECT_EQ(animUndo.calls.back().ids, kStripMixIds);
    EXPECT_EQ(undo->AutoSetKey(nullptr, 0, nullptr, nullptr, 0, 0, 0), E_NOTIMPL);
}

} // namespace
