// The mixer as the shell makes it: the view object of the module's class
// factory, the frame with its control bar and strip area, the bar's controls
// and the relays between them, and the repair of the monitor meter settings.
#include "views/mixer_frame.h"

#include "mixer_test_support.h"
#include "views/mixer_view.h"

#include <sonvar/audio_classes.h>
#include <wickel/faces.h>

#include <QAbstractButton>
#include <QComboBox>

#include <memory>

// Declared here so the tests can call the module's COM entry point directly and get its class
// factories without a registry lookup.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

using platform::ComPtr;
using sonvar::CMixerVFrame;
using sonvar::CViewPane;

// Plays the shell: `host` is the shell's window and `view` the reference it would hold. Open goes
// the shell's way, from class factory to view object to Create, and then reaches behind the
// interface for the frame so that the bar and the strips can be examined.
class MixerFrame : public sonvar_test::TimelineTest {
protected:
    void SetUp() override
    {
        TimelineTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(600, 560);
    }
    void TearDown() override
    {
        // The view is released before the window that contains its frame, and both before the base
        // is torn down.
        view = nullptr;
        host.reset();
        TimelineTest::TearDown();
    }
    // Returns null when the factory or the view cannot be had. The frame is borrowed: it is a
    // child of `host`, so a caller must not delete it.
    CMixerVFrame* Open()
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_MixerVFrame, IID_IClassFactory, factory.put_void()), S_OK);
        if (!factory)
            return nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQView, view.put_void()), S_OK);
        if (!view)
            return nullptr;
        EXPECT_EQ(view->Create(KQCtlWindowFromWidget(host.get()), 0), S_OK);
        // The cast holds because the object was made by the factory of this very class.
        return static_cast<sonvar::CMixerViewObject*>(view.get())->Frame();
    }
    // Counts the notifications sent under exactly this name. The log is not emptied, so the number
    // covers the whole test so far.
    int Sent(const wchar_t* name)
    {
        int count = 0;
        for (const std::wstring& sent : m_notifier->sent)
            count += sent == name ? 1 : 0;
        return count;
    }

    std::unique_ptr<QWidget> host;
    ComPtr<IKQView> view;
};

TEST_F(MixerFrame, TheShellsViewHoldsTheBarBesideTheStrips)
{
    CMixerVFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parentWidget(), host.get());
    ASSERT_NE(frame->Pane(), nullptr);
    ASSERT_NE(frame->StripArea(), nullptr);
    EXPECT_EQ(frame->StripArea()->StripCount(), 3);
    // Destroy leaves the frame in place: the view can still be activated, and the layout checks
    // below go on using the frame.
    EXPECT_EQ(view->Destroy(), S_OK);
    EXPECT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CMixerVFrame::GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MixerVFrame);

    frame->resize(700, 560);
    // Called directly, so the check does not depend on when a resize event arrives.
    frame->Layout();
    // The bar keeps its own width at the right edge and the strips get the rest. A bar of 120
    // would stand at x = 580 and leave 580 for the strips.
    EXPECT_EQ(frame->Pane()->x(), 700 - frame->Pane()->width());
    EXPECT_EQ(frame->Pane()->y(), 0);
    EXPECT_EQ(frame->StripArea()->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(frame->StripArea()->width(), 700 - frame->Pane()->width());
    // The strip area is as high as a strip and does not fill the frame's 560.
    EXPECT_EQ(frame->StripArea()->height(), KQCtlWidgetFromWindow(frame->StripArea()->StripWindow(0))->height());

    ComPtr<IKQView> again;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_MixerVFrame, IID_IClassFactory, factory.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQView, again.put_void()), S_OK);
    // A view cannot be made without a parent window.
    EXPECT_EQ(again->Create(nullptr, 0), E_INVALIDARG);
}

TEST_F(MixerFrame, TheFirstMixerRepairsTheMonitorMeterSettings)
{
    VARIANT headroom;
    VariantInit(&headroom);
    headroom.vt = VT_R8;
    headroom.dblVal = -6.0;
    // Stored before the mixer opens, because the repair takes place during opening.
    m_ambient->SetRuntimeValue(L"Monitor VU HeadRoom", &headroom);
    ASSERT_NE(Open(), nullptr);
    // Two settings are put right, the negative headroom and the peak level that the test never
    // stored, but they are announced together once.
    EXPECT_EQ(Sent(L"Monitor VU Configuration Change"), 1);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(m_ambient->GetAmbientValue(L"Monitor VU Peak Level", &value), S_OK);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_EQ(value.dblVal, -12.0);
    ASSERT_EQ(m_ambient->GetAmbientValue(L"Monitor VU HeadRoom", &value), S_OK);
    EXPECT_EQ(value.dblVal, 6.0);

    // A second mixer finds them sound.
    view = nullptr;
    // Assigning the new window deletes the old one together with the first frame, so this is a
    // fresh mixer over the stored settings.
    host = std::make_unique<QWidget>();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Sent(L"Monitor VU Configuration Change"), 1);
}

TEST_F(MixerFrame, TheFormatListSetsTheMixersLayout)
{
    CMixerVFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    QComboBox* list = frame->Pane()->FormatList();
    ASSERT_EQ(list->count(), 9);
    const char* labels[9] = {"Mono", "Stereo", "Quad", "LCRS", "4 Stream", "5.1", "6.1", "7.1", "8 Stream"};
    for (int row = 0; row < 9; ++row) {
        EXPECT_EQ(list->itemText(row), QString::fromLatin1(labels[row])) << row;
        // A row carries its layout number, which is the row plus one because numbering starts at 1
        // for Mono.
        EXPECT_EQ(list->itemData(row).toInt(), row + 1) << row;
    }
    EXPECT_EQ(list->currentText(), QStringLiteral("5.1")) << "the timeline's format";
    // The argument is the row, not the layout number: row 6 is "6.1", layout 7. Its mask 0x70F has
    // seven bits set, one for each channel.
    frame->Pane()->OnFormatSelected(6);
    EXPECT_EQ(timeline.format, CAudioChannelConfig(7, 0x70F));
    // While the transport plays the list is greyed.
    sync->Notify(0x04, 1.0, 0.0);
    EXPECT_FALSE(list->isEnabled());
    sync->Notify(0x01, 0.0, 0.0);
    EXPECT_TRUE(list->isEnabled());
}

TEST_F(MixerFrame, TheBarsSwitchesFollowAndSetTheirValues)
{
    CMixerVFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    CViewPane* pane = frame->Pane();
    // No stored view switch: 0 is stored and the mix view is checked.
    VARIANT stored;
    VariantInit(&stored);
    // The test has stored nothing, so success here shows that opening the mixer wrote the value.
    ASSERT_EQ(m_ambient->GetAmbientValue(L"Audio Track Alternate View change", &stored), S_OK);
    EXPECT_EQ(stored.lVal, 0);
    EXPECT_TRUE(pane->Button(sonvar::IDC_PANE_MIX_VIEW)->isChecked());
    pane->Button(sonvar::IDC_PANE_PANNER_VIEW)->click();
    ASSERT_EQ(m_ambient->GetAmbientValue(L"Audio Track Alternate View change", &stored), S_OK);
    EXPECT_EQ(stored.lVal, 1);

    // Master mute is stored as a run-time value; its notification checks the button.
    pane->Button(sonvar::IDC_PANE_MASTER_MUTE)->click();
    ASSERT_EQ(m_ambient->GetAmbientValue(L"Audio Master Mute", &stored), S_OK);
    EXPECT_EQ(stored.lVal, 1);
    VARIANT off;
    VariantInit(&off);
    off.vt = VT_I4;
    off.lVal = 0;
    // The stored value is still 1 from the click, so the button can only have taken the 0 carried
    // by the notification.
    m_notifier->Notify(sonvar::kAudioMasterMute, 1, &off, nullptr);
    EXPECT_FALSE(pane->Button(sonvar::IDC_PANE_MASTER_MUTE)->isChecked());

    // The solo indicator mirrors the tracks and is never enabled.
    QAbstractButton* solo = pane->Button(sonvar::IDC_PANE_SOLO);
    EXPECT_FALSE(solo->isEnabled());
    EXPECT_FALSE(solo->isChecked());
    TrackAt(0)->SetSolo(TRUE, KQSTRIP_CALLER_TIMELINE);
    // This notification brings no value, so the indicator has to ask the tracks, and the solo must
    // be set before it is sent.
    m_notifier->Notify(sonvar::kTrackSoloStateChange, 0, nullptr, nullptr);
    EXPECT_TRUE(solo->isChecked());
}

TEST_F(MixerFrame, TheAnimationControlsRequestsReachAllTracks)
{
    CMixerVFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    // Drops whatever opening the mixer recorded, so the counts below belong to the request alone.
    animUndo.calls.clear();
    undo->events.clear();
    // The control reports "set key" as its notification code 17.
    KQCtlSendMessage(KQCtlFindWindow(frame->Pane()), KQCtlNotifyMessage(), sonvar::IDC_PANE_ANIMATION, 17);
    EXPECT_EQ(undo->events, "()");
    // One call for each of the three tracks, all inside the one undo group.
    EXPECT_EQ(animUndo.calls.size(), 3u);
    // "Animation editor" (16) reaches the strip area, which finds no host to open it.
    EXPECT_EQ(frame->Pane()->OnAnimationRequest(16), frame->StripArea()->ShowInAnimationEditor());
    // 1 is the frame's answer when it has no strip area, so any other value shows that the request
    // got through.
    EXPECT_NE(frame->Pane()->OnAnimationRequest(16), 1);
    ULONG flags = 0;
    EXPECT_EQ(frame->Pane()->OnKeyCommandState(&flags), 0);
}

TEST_F(MixerFrame, RelaysBeforeTheStripAreaExistsAnswerOne)
{
    // Built without Create, so it has neither bar nor strip area, and the relays must cope with
    // both being null.
    CMixerVFrame frame;
    EXPECT_EQ(frame.SetKey(), 1);
    EXPECT_EQ(frame.PasteKey(), 1);
    EXPECT_EQ(frame.SetMixerFormat(6), 1);
    // This one returns a layout number instead of a status. 0 is free to mean "none" because the
    // list's layouts start at 1.
    EXPECT_EQ(frame.GetMixerFormat(), 0);
    ULONG flags = 0;
    EXPECT_EQ(frame.KeyCommandState(&flags), 1);
    frame.SetSoloIndicator(TRUE); // no bar: nothing happens
    EXPECT_EQ(frame.Pane(), nullptr);
}

TEST_F(MixerFrame, TheOtherViewsAreMadeInsideTheShellsWindow)
{
    // The input monitor's face is the monitor's tests' (it takes the audio control).
    for (const GUID* clsid : {&CLSID_SurroundView, &CLSID_AudioOutputView}) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IKQView> other;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQView, other.put_void()), S_OK);
        // Both views share the host, so the children are counted afresh for each one and exactly
        // one more is expected.
        const int before = static_cast<int>(host->children().size());
        ASSERT_EQ(other->Create(KQCtlWindowFromWidget(host.get()), 0), S_OK);
        EXPECT_EQ(static_cast<int>(host->children().size()), before + 1);
        EXPECT_EQ(other->Activate(KQVIEW_SHOWN), S_OK);
        EXPECT_EQ(other->Activate(KQVIEW_HIDDEN), S_OK);
        // Only the input monitor hands out its window.
        ComPtr<IKQView2> withWindow;
        EXPECT_EQ(other->QueryInterface(IID_IKQView2, withWindow.put_void()), E_NOINTERFACE);
        EXPECT_EQ(other->Destroy(), S_OK);
        // The missing parent is refused on a used and destroyed view just as on a new one.
        EXPECT_EQ(other->Create(nullptr, 0), E_INVALIDARG);
    }
}

} // namespace
