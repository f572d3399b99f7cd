// The mixer's strip area over a timeline of three tracks (mono, stereo,
// 6-channel) on a 5.1 mix: the row of strips and the output strip, their
// places and the scrolling, the indicators, and the commands on all tracks.
#include "views/mixer_view.h"

#include "audio_track.h"
#include "mixer_test_support.h"
#include "module_instance.h"
#include "views/track_strip.h"
#include "views/view_strings.h"

#include <corbel/animation_curves.h>
#include <corbel/kq_anim.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/node_time.h>
#include <corbel/undo.h>
#include <sonvar/audio_source.h>
#include <wickel/windows.h>

#include <corbel/anim_editor.h>
#include <corbel/property_frame.h>
#include <platform/resource.h>
#include <tovaline_testing/anim_editor_double.h>
#include <tovaline_testing/desktop_double.h>
#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/recording_property_frame.h>

#include <QScrollBar>

#include <memory>
#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CAudioTrack;
using sonvar::CMixerViewCtrl;

// The control bar as the strip area sets it.
class BarDouble final : public sonvar::CMixerControlBarSink {
public:
    void SetSoloIndicator(BOOL on) override { solo = on; }
    void SetMasterMute(BOOL on) override { masterMute = on; }
    void SetKeyState(ULONG state) override { keyState = state; }
    void EnableFormatList(BOOL enable) override { formatList = enable; }
    // All three start at -1, which is neither TRUE nor FALSE, so an expectation of FALSE passes
    // only once the strip area has really called the setter.
    int solo = -1, masterMute = -1, formatList = -1;
    // Every bit is set at the start, so a test for a single bit must clear this first or it would
    // pass without any call.
    ULONG keyState = 0xFFFFFFFF;
};

// The property ids that one removal of a track's animation must name. They are compared as a
// vector, so their order counts as well as their values.
const std::vector<LONG> kSixIds = {2001, 2031, 2033, 2036, 2037, 2038};

// The control is built here but not yet bound to the timeline: each test calls Create() itself,
// after it has changed tracks, keys or user data as it needs. A second control on which Create()
// is never called serves as the unbound case.
class MixerView : public sonvar_test::TimelineTest {
protected:
    void SetUp() override
    {
        TimelineTest::SetUp();
        mixer = std::make_unique<CMixerViewCtrl>(nullptr, &bar);
        // The width enters the expected scroll range: the row's extent less these 300.
        mixer->resize(300, 540);
    }
    void TearDown() override
    {
        // The control goes first, while the tracks and the timeline of the base fixture still
        // exist.
        mixer.reset();
        TimelineTest::TearDown();
    }
    // `i` is the strip's index in the row, which need not be its place on screen: user data can
    // move a strip while its index stays.
    QWidget* Strip(int i) { return KQCtlWidgetFromWindow(mixer->StripWindow(i)); }

    // Declared before `mixer`, which is given its address: members are destroyed in reverse order,
    // so the bar outlives the control.
    BarDouble bar;
    std::unique_ptr<CMixerViewCtrl> mixer;
};

TEST_F(MixerView, TheRowShowsAStripPerTrackAndThenTheOutputStrip)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    ASSERT_EQ(mixer->StripCount(), 3);
    // The strip width is measured, not assumed, and every expected position and step below is
    // derived from it.
    const int w = Strip(0)->width();
    ASSERT_GT(w, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Strip(i)->parentWidget(), mixer.get());
        EXPECT_EQ(Strip(i)->pos(), QPoint(w * i, 0)) << i;
        // isVisibleTo() asks whether the strip would show if the control did. The control itself
        // is never shown in this test, so isVisible() would be false.
        EXPECT_TRUE(Strip(i)->isVisibleTo(mixer.get()));
    }
    ASSERT_NE(mixer->OutputStripWindow(), nullptr);
    EXPECT_EQ(KQCtlWidgetFromWindow(mixer->OutputStripWindow())->pos(), QPoint(3 * w, 0));
    // The 6-channel strip shows one meter.
    auto* wide = dynamic_cast<sonvar::CStrpView*>(TrackAt(2)->StripWindow());
    // The cast gives null for a strip of another type, and the next check dereferences it, so the
    // test has to stop here.
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->VuDisplay().MeterCount(), 1);
    RECT preferred{};
    mixer->GetPreferredSize(&preferred);
    // With tracks the preferred width is a multiple of the strip width; with none it is a fixed
    // 410, as the test of the empty timeline expects.
    EXPECT_EQ(preferred.right, 5 * w);
    EXPECT_EQ(preferred.bottom, Strip(0)->height());

    // Scrolling: the row is wider than the control; the bar shows from the
    // first placement after creation.
    EXPECT_FALSE(mixer->ScrollBar()->isVisibleTo(mixer.get()));
    mixer->LayoutStrips();
    // The range is the part of the row that does not fit: three strips and 120 for the output
    // strip, less the control's 300. Were w 100, that would be 300 + 120 - 300 = 120.
    EXPECT_EQ(mixer->ScrollMaximum(), 3 * w + 120 - 300);
    EXPECT_TRUE(mixer->ScrollBar()->isVisibleTo(mixer.get()));
    EXPECT_EQ(mixer->PageStep(), w);
    // An integer division, so the step is rounded down: a width of 100 would give 6.
    EXPECT_EQ(mixer->LineStep(), w / 16);
    // Code 1 goes one line step forward, and the strips move left by the same amount, hence the
    // negative x of the first one.
    mixer->OnHScroll(1);
    EXPECT_EQ(mixer->ScrollPosition(), w / 16);
    EXPECT_EQ(Strip(0)->x(), -(w / 16));
    // Code 2 goes back by at least the w / 16 just gained, and the position is held at 0.
    mixer->OnHScroll(2);
    EXPECT_EQ(mixer->ScrollPosition(), 0) << "never before the start";
    // Code 5 takes the position from the second argument. A value far beyond the range is cut to
    // the maximum, and the scroll bar widget must agree with the control's own position.
    mixer->OnHScroll(5, 100000);
    EXPECT_EQ(mixer->ScrollPosition(), mixer->ScrollMaximum()) << "never past the end";
    EXPECT_EQ(mixer->ScrollBar()->value(), mixer->ScrollMaximum());
}

TEST_F(MixerView, RebuildingKeepsTheStripsOfTheSameTracks)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    // The window handles serve as identities: an equal handle after the rebuild means that the
    // strip was kept and not made anew.
    const HWND first = mixer->StripWindow(0);
    const HWND second = mixer->StripWindow(1);
    // The second track goes, a new one comes.
    CAudioTrack* gone = TrackAt(1);
    // The list holds plain pointers, so erasing an entry releases nothing. This pointer takes over
    // the list's reference and keeps `gone` valid until the Release() near the end.
    IUnknown* goneUnknown = timeline.tracks[1];
    timeline.tracks.erase(timeline.tracks.begin() + 1);
    // Both lists are shortened at the same index, because the fixture keeps the track objects
    // beside the timeline's pointers and they must stay in step.
    objects.erase(objects.begin() + 1);
    AddTrack({1, 0}, {6, 0x3F});
    // The rebuild comes from this notification alone; Create() is not called again.
    m_notifier->Notify(sonvar::kMixerInputConfigChange, 0, nullptr, nullptr);
    ASSERT_EQ(mixer->StripCount(), 3);
    EXPECT_EQ(mixer->StripWindow(0), first);
    // The erase moved the former third track to index 1, so this place must now show another
    // window than the removed track's.
    EXPECT_NE(mixer->StripWindow(1), second);
    EXPECT_EQ(gone->StripWindow(), nullptr) << "the removed track's strip is destroyed";
    EXPECT_EQ(gone->StripCount(), 0u);
    // Only now, after the last look at `gone`, may the reference go: the track may be destroyed
    // with it.
    goneUnknown->Release();
    EXPECT_EQ(mixer->StripWindow(2), KQCtlFindWindow(dynamic_cast<QWidget*>(TrackAt(2)->StripWindow())));
}

TEST_F(MixerView, AStripsUserDataIsItsPlaceInTheRow)
{
    ComPtr<IKQHwStripControl> control;
    ASSERT_EQ(TrackAt(0)->QueryInterface(IID_IKQHwStripControl, control.put_void()), S_OK);
    // Set before Create(), so that the first placement already sees it. The value 5 puts strip 0
    // at 5 * w, while strip 1, without user data, stays at its index, 1 * w.
    ASSERT_EQ(control->SetUserData(5, KQSTRIP_CALLER_TIMELINE), S_OK);
    ASSERT_EQ(mixer->Create(), S_OK);
    const int w = Strip(0)->width();
    EXPECT_EQ(Strip(0)->x(), 5 * w);
    EXPECT_EQ(Strip(1)->x(), w);
}

TEST_F(MixerView, ATimelineWithoutTracksShowsNothing)
{
    // The list owns a reference to each track and clearing it would not give them back, so they
    // are released one by one first.
    for (IUnknown* track : timeline.tracks)
        track->Release();
    timeline.tracks.clear();
    objects.clear();
    ASSERT_EQ(mixer->Create(), S_OK);
    EXPECT_EQ(mixer->StripCount(), 0);
    // FALSE and not the initial -1: the solo indicator is set on creation even when there is no
    // track to ask.
    EXPECT_EQ(bar.solo, FALSE);
    EXPECT_EQ(mixer->ScrollMaximum(), 0) << "the output strip does not count";
    EXPECT_FALSE(mixer->ScrollBar()->isVisibleTo(mixer.get()));
    RECT preferred{};
    mixer->GetPreferredSize(&preferred);
    // Without a strip to measure, a fixed size of 410 by 482 is reported.
    EXPECT_EQ(preferred.right, 410);
    EXPECT_EQ(preferred.bottom, 482);
}

TEST_F(MixerView, TheIndicatorsFollowTheTracksAndTheTransport)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    EXPECT_EQ(bar.solo, FALSE);
    TrackAt(1)->SetSolo(TRUE, KQSTRIP_CALLER_TIMELINE);
    // The notification carries no value, so the new state has to be read from the tracks; the
    // track is therefore soloed before it is sent.
    m_notifier->Notify(sonvar::kTrackSoloStateChange, 0, nullptr, nullptr);
    EXPECT_EQ(bar.solo, TRUE);

    VARIANT mute;
    VariantInit(&mute);
    mute.vt = VT_I4;
    mute.lVal = 1;
    // Here the state travels in the VARIANT: between the two notifications nothing else changes,
    // and the indicator follows from TRUE to FALSE.
    m_notifier->Notify(sonvar::kAudioMasterMute, 1, &mute, nullptr);
    EXPECT_EQ(bar.masterMute, TRUE);
    mute.lVal = 0;
    m_notifier->Notify(sonvar::kAudioMasterMute, 1, &mute, nullptr);
    EXPECT_EQ(bar.masterMute, FALSE);

    sync->Notify(0x04, 1.0, 0.0);
    EXPECT_EQ(bar.formatList, FALSE) << "no format change while the transport plays";
    // The value 0x04 stood for a playing transport; 0x01 ends that and must enable the list again,
    // not just leave it alone.
    sync->Notify(0x01, 0.0, 0.0);
    EXPECT_EQ(bar.formatList, TRUE);
}

TEST_F(MixerView, AStripsAnimationChangeRefreshesTheKeyButton)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    // The key is set after Create(), so what the control learned at creation is out of date until
    // the strip reports a change.
    KeyGain(1, 0.0, -6.0);
    // Cleared because the double starts with all bits set and creation may have written a state
    // too; the bit tested below can then come only from the refresh.
    bar.keyState = 0;
    auto* strip = dynamic_cast<sonvar::CStrpView*>(TrackAt(1)->StripWindow());
    ASSERT_NE(strip, nullptr);
    strip->UpdateAnimationState(TRUE);
    // The strip's report reaches the control as a posted message, so the queue must run before the
    // bar is looked at.
    KQCtlDispatchPosted();
    EXPECT_EQ(bar.keyState & 0x4, 0x4u) << "a key at the current time";
}

TEST_F(MixerView, KeyCommandsOnAllTracksAreOneUndoGroup)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    sync->transportSeconds = 2.0;
    // Calls recorded so far are dropped, so that the counts below belong to the command alone.
    animUndo.calls.clear();
    ASSERT_EQ(mixer->SetKeyOnAll(), S_OK);
    // One pair of brackets is one undo group opened and closed. Three tracks were changed, so a
    // group per track would read "()()()".
    EXPECT_EQ(undo->events, "()");
    ASSERT_EQ(animUndo.calls.size(), 3u);
    for (const auto& call : animUndo.calls)
        EXPECT_EQ(call.slot, 6);
    animUndo.calls.clear();
    ASSERT_EQ(mixer->RemoveAnimationOnAll(), S_OK);
    // The event text is not cleared between the commands, so the second group is added to the
    // first.
    EXPECT_EQ(undo->events, "()()");
    ASSERT_EQ(animUndo.calls.size(), 3u);
    EXPECT_EQ(animUndo.calls[0].slot, 11);
    // A track's animation is removed in a single call that names all six ids, not in a call per
    // id.
    EXPECT_EQ(animUndo.calls[0].ids, kSixIds);
    animUndo.calls.clear();
    ASSERT_EQ(mixer->RemoveKeyOnAll(), S_OK);
    EXPECT_EQ(animUndo.calls.size(), 3u);
    EXPECT_EQ(animUndo.calls[2].slot, 7);

    // Create() is never called on this one, so it has no timeline and the commands must refuse.
    CMixerViewCtrl unbound(nullptr, &bar);
    EXPECT_EQ(unbound.SetKeyOnAll(), E_UNEXPECTED);
    EXPECT_EQ(unbound.GoToFirstKey(), E_UNEXPECTED);
}

TEST_F(MixerView, KeyNavigationFindsKeysOnBothSidesOfTheTime)
{
    // One key on each track, at different times: a right answer needs a search over all tracks,
    // not just the first or a selected one.
    KeyGain(0, 2.0, -6.0);
    KeyGain(1, 3.0, -3.0);
    KeyGain(2, 5.0, -1.0);
    ASSERT_EQ(mixer->Create(), S_OK);
    sync->transportSeconds = 1.0;
    ASSERT_EQ(mixer->GoToFirstKey(), S_OK);
    ASSERT_EQ(sync->seeks.size(), 1u) << "a first key after the time is found";
    EXPECT_EQ(sync->seeks[0].first, 2.0);
    ASSERT_EQ(mixer->GoToLastKey(), S_OK);
    ASSERT_EQ(sync->seeks.size(), 2u);
    EXPECT_EQ(sync->seeks[1].first, 5.0);
    // The sync double records a seek but does not move transportSeconds. The time is therefore
    // still 1.0 and not the 5.0 last sought, and the next key is the one at 2.0.
    ASSERT_EQ(mixer->GoToNextKey(), S_OK);
    ASSERT_EQ(sync->seeks.size(), 3u);
    EXPECT_EQ(sync->seeks[2].first, 2.0);
    // Finding no key is not an error: the command succeeds and no seek is added.
    ASSERT_EQ(mixer->GoToPreviousKey(), S_OK);
    EXPECT_EQ(sync->seeks.size(), 3u) << "no key before the time";

    sync->transportSeconds = 4.0;
    ASSERT_EQ(mixer->GoToPreviousKey(), S_OK);
    ASSERT_EQ(sync->seeks.size(), 4u);
    // Keys at 2.0 and 3.0 both lie before 4.0; the nearer one wins, though it is on another track
    // than the first.
    EXPECT_EQ(sync->seeks[3].first, 3.0);
    sync->transportSeconds = 6.0;
    ASSERT_EQ(mixer->GoToNextKey(), S_OK);
    EXPECT_EQ(sync->seeks.size(), 4u) << "no later key";
}

TEST_F(MixerView, CopiedKeysPasteBackThroughTheClipboard)
{
    KeyGain(0, 2.0, -6.0);
    // The second track is left without a key, which tells commands that touch only keyed tracks
    // from those that touch every track.
    KeyGain(2, 2.0, -9.0);
    ASSERT_EQ(mixer->Create(), S_OK);
    sync->transportSeconds = 2.0;
    ULONG state = 0;
    mixer->QueryKeyCommandState(&state);
    EXPECT_EQ(state & sonvar::KQMIXER_KEY_AT_TIME, sonvar::KQMIXER_KEY_AT_TIME);
    ASSERT_EQ(mixer->CopyKeys(), S_OK);
    state = 0;
    mixer->QueryKeyCommandState(&state);
    EXPECT_EQ(state & sonvar::KQMIXER_PASTE_AVAILABLE, sonvar::KQMIXER_PASTE_AVAILABLE);

    // The paste goes to another time than the copy, 4.0 instead of 2.0.
    sync->transportSeconds = 4.0;
    animUndo.calls.clear();
    undo->events.clear();
    ASSERT_EQ(mixer->PasteKeys(), S_OK);
    EXPECT_EQ(undo->events, "()");
    // Two calls for three tracks: the one that had no key to copy gets nothing. The values -6 and
    // -9 show that each key returns to its own track's place in the order.
    ASSERT_EQ(animUndo.calls.size(), 2u);
    EXPECT_EQ(animUndo.calls[0].ids, std::vector<LONG>{2001});
    EXPECT_EQ(animUndo.calls[0].values, std::vector<double>{-6.0});
    EXPECT_EQ(animUndo.calls[1].values, std::vector<double>{-9.0});

    // Cut copies, then removes the keys of all tracks, in one group.
    sync->transportSeconds = 2.0;
    undo->events.clear();
    animUndo.calls.clear();
    ASSERT_EQ(mixer->CutKeys(), S_OK);
    // The removal opens its own group inside the group of the cut, hence the nested brackets; to
    // the user it is one step.
    EXPECT_EQ(undo->events, "(())");
    // Unlike the paste, the removal is sent to all three tracks, also to the one without a key.
    EXPECT_EQ(animUndo.calls.size(), 3u);
}

TEST_F(MixerView, AForeignClipboardSetPastesNothing)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    CWriteMultiCurveClipData other;
    const GUID otherEffect = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
    // The data is well formed and its curve is named after an id that the mixer uses, 2001, so the
    // foreign effect id is what must keep it out.
    other.AddCurve(otherEffect, L"02001", KQCLIPTYPE_PropertyCurve, 1, -3.0);
    ASSERT_TRUE(other.WriteDataToClipboard());
    undo->events.clear();
    animUndo.calls.clear();
    EXPECT_EQ(mixer->PasteKeys(), S_FALSE);
    EXPECT_TRUE(undo->events.empty()) << "no undo group";
    EXPECT_TRUE(animUndo.calls.empty());
}

TEST_F(MixerView, TheMixerFormatIsTheTimelinesOutputFormat)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    EXPECT_EQ(mixer->GetMixerFormat(), 6);
    ASSERT_EQ(mixer->SetMixerFormat(7), S_OK);
    // The mask has one bit per channel: 0x00F gives four and 0x700 three, which makes the seven
    // channels of code 7.
    EXPECT_EQ(timeline.format, CAudioChannelConfig(7, 0x70F)) << "6.1";
    EXPECT_EQ(mixer->SetMixerFormat(0), E_INVALIDARG);
    EXPECT_EQ(mixer->SetMixerFormat(19), E_INVALIDARG);
    EXPECT_EQ(timeline.format, CAudioChannelConfig(7, 0x70F)) << "an unknown code changes nothing";
    CMixerViewCtrl unbound(nullptr, &bar);
    // Code 0 is refused by SetMixerFormat(), so as an answer it cannot be mistaken for a real
    // format.
    EXPECT_EQ(unbound.GetMixerFormat(), 0);
}

TEST_F(MixerView, TheAnimationEditorIsHandedTheTimeline)
{
    CMixerViewCtrl unbound(nullptr, &bar);
    EXPECT_EQ(unbound.ShowInAnimationEditor(), E_UNEXPECTED);
    ASSERT_EQ(mixer->Create(), S_OK);
    EXPECT_TRUE(FAILED(mixer->ShowInAnimationEditor())) << "no host to open the editor";

    auto* server = new tovaline_test::FakeCmdMapServer;
    auto* desktop = new tovaline_test::DesktopDouble;
    server->desktop = static_cast<IKQDesktop*>(desktop);
    ASSERT_EQ(server->Install(), S_OK);
    // The test keeps its own reference, so that the record can still be read after the command has
    // returned.
    ComPtr<tovaline_test::AnimEditorViewDouble> editor{new tovaline_test::AnimEditorViewDouble, false};
    desktop->createdView = editor.get();
    desktop->createdViewId = KQVIEW_AnimationEditor;
    ASSERT_EQ(mixer->ShowInAnimationEditor(), S_OK);
    // One object, flag 1.
    EXPECT_EQ(editor->shown, std::vector<std::string>{"objects 1 0 1"});
    // COM promises the same pointer for one object only when IUnknown is asked for, so the
    // timeline is queried for it and not merely cast.
    ComPtr<IUnknown> identity;
    timeline.QueryInterface(IID_IUnknown, identity.put_void());
    ASSERT_EQ(editor->shownObjects.size(), 1u);
    EXPECT_EQ(editor->shownObjects[0], identity.get());
    server->Release();
}

// The class server takes a plain function, which can carry no state, so the frame to hand out is
// passed through this global.
tovaline_test::RecordingPropertyFrame* g_frame = nullptr;

HRESULT MakeFrame(REFCLSID, REFIID iid, void** out)
{
    // The class id is not looked at: whatever class is asked for here gets the one recording
    // frame. With no frame set the class counts as not available.
    return g_frame ? g_frame->QueryInterface(iid, out) : CLASS_E_CLASSNOTAVAILABLE;
}

TEST_F(MixerView, ItsPropertiesCommandOpensAFrameOnItsNotifySink)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    tovaline_test::RecordingPropertyFrame frame;
    g_frame = &frame;
    sonvar_test::ServedOthers() = &MakeFrame;
    ServeTestClass({0xD08060B0, 0xE236, 0x11CE, {0xAE, 0xC1, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6}});
    HWND window = KQCtlFindWindow(mixer.get());
    // 0x0111 is WM_COMMAND. The answer 0 means that the command was handled; OnCommand() gives 1
    // for one that is not the strip area's.
    EXPECT_EQ(KQCtlSendMessage(window, 0x0111, sonvar::KQMIXER_CMD_PROPERTIES, 0), 0);
    ASSERT_EQ(frame.objects.size(), 1u);
    EXPECT_EQ(frame.objects[0], static_cast<IUnknown*>(mixer->NotifySink()));
    EXPECT_EQ(frame.shown, 0x800u);
    EXPECT_EQ(frame.refs, 0u) << "let go once shown";
    EXPECT_EQ(mixer->OnCommand(32871), 1) << "not the strip area's";
    // The frame lives on this test's stack, so the global must not outlast it.
    g_frame = nullptr;
}

TEST_F(MixerView, ItsCommandMapAnswersHelpAndIgnoresTheRest)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    IKQCommandMap* map = mixer->CommandMap();
    ComPtr<IKQCommandMap> again;
    ASSERT_EQ(map->QueryInterface(IID_IKQCommandMap, again.put_void()), S_OK);
    EXPECT_EQ(again.get(), map);
    // The help file is the module's; no help viewer opens it here.
    wchar_t file[32] = {};
    LoadStringW(sonvar::ModuleInstance(), sonvar::IDS_MIXER_HELP_FILE, file, 32);
    EXPECT_EQ(std::wstring(file), L"KQHELP.HLP");
    EXPECT_EQ(map->DoCommand(KQCMD_ViewHelp), S_OK);
    // An unknown command also gives S_OK, so a caller cannot tell from the result whether anything
    // was done.
    EXPECT_EQ(map->DoCommand(GUID_NULL), S_OK);
}

TEST_F(MixerView, AStripsEffectSelectionIsAnnouncedByTheTimeline)
{
    ASSERT_EQ(mixer->Create(), S_OK);
    HWND window = KQCtlFindWindow(mixer.get());
    // A strip's selection changed (WM_USER+2), then its list was rebuilt (WM_USER+3).
    KQCtlSendMessage(window, 0x0400 + 2, 1, reinterpret_cast<LPARAM>(mixer->StripWindow(1)));
    // The strip's window travels in the message's last parameter. Each of the two messages must
    // lead to exactly one announcement, so the count goes to 1 and then to 2.
    EXPECT_EQ(timeline.selectionChanges, 1);
    KQCtlSendMessage(window, 0x0400 + 3, 0, reinterpret_cast<LPARAM>(mixer->StripWindow(1)));
    EXPECT_EQ(timeline.selectionChanges, 2);
}

} // namespace
