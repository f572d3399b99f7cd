// The timeline's mixer view: one strip per output with its name, level, mute
// and meter, the level meter preferences and the busy state.
#include "views/output_strips.h"

#include "mixer_timeline_support.h"

#include <wickel/edit.h>
#include <wickel/fader.h>
#include <wickel/vu_meter.h>

#include <QAbstractButton>
#include <QCoreApplication>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using sonvar::CMixerView;
using sonvar::CMxOutStrpV;

// Checks the row of output strips in both directions: notifications from a strip's controls change
// the timeline's outputs, and the timeline's changes, meter ticks and busy states come back to the
// strips. SetUp stores a level on output 1 and a mute on output 2 before the view exists, so a
// test can tell that new strips read their state from the timeline. Create is left to the tests,
// because some change the mixer configuration first. Layout changes rebuild the row at once, while
// meter levels from another thread wait for the view's event queue.
class OutputStrips : public sonvar_test::OutputsTest {
protected:
    void SetUp() override
    {
        OutputsTest::SetUp();
        ASSERT_EQ(timeline->SetOutputLevel(1, -3.0f, TRUE), S_OK);
        ASSERT_EQ(timeline->SetOutputMute(2, 1, TRUE), S_OK);
        view = std::make_unique<CMixerView>();
        view->SetTimeline(timeline);
    }
    void TearDown() override
    {
        // The view lets go of the timeline here, before the base fixture takes the timeline down.
        view.reset();
        OutputsTest::TearDown();
    }
    // Needs a strip whose Create has run, because the meter is looked up by its item id and used
    // directly.
    static double MeterValue(CMxOutStrpV* strip)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R8;
        static_cast<IKQVuMeter*>(KQCtlQueryControl(strip->Item(sonvar::IDC_OUT_METER), IID_IKQVuMeter))
            ->GetValue(&value);
        return value.dblVal;
    }
    static IKQFader* Fader(CMxOutStrpV* strip)
    {
        return static_cast<IKQFader*>(KQCtlQueryControl(strip->Item(sonvar::IDC_OUT_FADER), IID_IKQFader));
    }

    std::unique_ptr<CMixerView> view;
};

TEST_F(OutputStrips, AFiveOneMixHasSixNamedStrips)
{
    ASSERT_TRUE(view->Create());
    ASSERT_EQ(view->StripCount(), 6);
    // The blank at the end of "Left Surround " is part of the expected name; trimming it here
    // would fail the comparison.
    const char* names[6] = {"Left", "Right", "Center", "LFE", "Left Surround ", "Right Surround"};
    const int width = view->Strip(0)->width();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view->Strip(i)->Name(), QString::fromLatin1(names[i])) << i;
        EXPECT_EQ(view->Strip(i)->pos(), QPoint(i * width, 0));
    }
    // The view fits its row exactly: six strip widths across and one strip height down.
    EXPECT_EQ(view->size(), QSize(6 * width, view->Strip(0)->height()));
    // Each strip shows its output's level and mute.
    EXPECT_EQ(Fader(view->Strip(1))->GetDb(), -3.0);
    auto* mute = qobject_cast<QAbstractButton*>(view->Strip(2)->ItemWidget(sonvar::IDC_OUT_MUTE));
    ASSERT_NE(mute, nullptr);
    EXPECT_TRUE(mute->isChecked());
}

TEST_F(OutputStrips, NamesFollowTheLayout)
{
    // The second argument is an output index counted from zero, which is why index 3 reads "Output
    // 4".
    EXPECT_EQ(CMxOutStrpV::OutputName(3, 2), L"Left rear");
    EXPECT_EQ(CMxOutStrpV::OutputName(5, 3), L"Output 4");
    EXPECT_EQ(CMxOutStrpV::OutputName(1, 0), L"MONO");
    EXPECT_EQ(CMxOutStrpV::OutputName(7, 4), L"Surround Center");
    EXPECT_EQ(CMxOutStrpV::OutputName(11, 0), L"") << "a layout without names";

    // Four channels with an empty speaker mask have no speaker names to show, so the strips are
    // numbered from 1.
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(4, 0)), S_OK);
    ASSERT_TRUE(view->Create());
    EXPECT_EQ(view->Strip(0)->Name(), QStringLiteral("Output 1"));
    EXPECT_EQ(view->Strip(3)->Name(), QStringLiteral("Output 4"));
}

TEST_F(OutputStrips, TheStripsSetTheTimelinesOutputs)
{
    ASSERT_TRUE(view->Create());
    CMxOutStrpV* strip = view->Strip(0);
    // Typing a level moves the fader.
    auto* level = static_cast<IKQEdit*>(KQCtlQueryControl(strip->Item(sonvar::IDC_OUT_LEVEL), IID_IKQEdit));
    ASSERT_NE(level, nullptr);
    VARIANT typed;
    VariantInit(&typed);
    typed.vt = VT_R8;
    typed.dblVal = 3.5;
    // Setting the value does not report it by itself here; the test delivers the notification in
    // the next step, and the strip then reads the field.
    level->SetValue(&typed);
    EXPECT_EQ(strip->OnControlNotify(sonvar::IDC_OUT_LEVEL, 0), 0);
    EXPECT_EQ(timeline->GetOutputLevel(0), 3.5f);
    // The level field and the fader show the same output, so a typed 3.5 must move the fader as
    // well as the timeline.
    EXPECT_EQ(Fader(strip)->GetDb(), 3.5);
    // The fader sets the level; the change is the mixer's, so the surface hears of it.
    Fader(strip)->SetDb(-12.0);
    EXPECT_EQ(strip->OnControlNotify(sonvar::IDC_OUT_FADER, 0), 0);
    EXPECT_EQ(timeline->GetOutputLevel(0), -12.0f);
    auto* mute = qobject_cast<QAbstractButton*>(strip->ItemWidget(sonvar::IDC_OUT_MUTE));
    // The click reaches the timeline through the button's own signal, with no OnControlNotify call
    // from the test.
    mute->click();
    EXPECT_EQ(timeline->GetOutputMute(0), 1);
    EXPECT_EQ(strip->OnControlNotify(sonvar::IDC_OUT_FADER, 3), 1) << "a scrub code";

    // The surface's changes are mirrored.
    view->ShowOutputLevel(4, -20.0f);
    EXPECT_EQ(Fader(view->Strip(4))->GetDb(), -20.0);
    view->ShowOutputMute(4, TRUE);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(view->Strip(4)->ItemWidget(sonvar::IDC_OUT_MUTE))->isChecked());
    view->ShowOutputLevel(6, -20.0f); // past the outputs: nothing
    EXPECT_FALSE(view->IsOutputFaderDragging(0));
    // An index past the last strip is answered with false, like a fader at rest.
    EXPECT_FALSE(view->IsOutputFaderDragging(7));

    // Eight levels arrive for six strips. Strip 5 takes the value at index 5, -6, and the last two
    // have no strip to go to.
    const float meters[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
    view->ShowOutputLevels(8, meters);
    EXPECT_EQ(MeterValue(view->Strip(5)), -6.0);
}

TEST_F(OutputStrips, ChangingTheOutputCountRebuildsTheRow)
{
    // Starts with two outputs so that the later change has to add strips as well as rename and
    // place them.
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(2, 0x3)), S_OK);
    ASSERT_TRUE(view->Create());
    ASSERT_EQ(view->StripCount(), 2);
    // The timeline tells its view of the new count.
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(6, 0x3F)), S_OK);
    ASSERT_EQ(view->StripCount(), 6);
    EXPECT_EQ(view->Strip(4)->Name(), QStringLiteral("Left Surround "));
    const int width = view->Strip(0)->width();
    EXPECT_EQ(view->Strip(5)->pos(), QPoint(5 * width, 0));
    // One registration for each current strip. Had the two old strips stayed registered, the count
    // would be 8, and a notification would reach strips that are gone.
    EXPECT_EQ(m_notifier->Registered(L"Busy State Change"), 6u) << "the old strips left the notifications";
}

TEST_F(OutputStrips, BusyStatesResetTheMeterOnce)
{
    ASSERT_TRUE(view->Create());
    CMxOutStrpV* strip = view->Strip(0);
    strip->ShowMeter(-3.0);
    VARIANT busy;
    VariantInit(&busy);
    busy.vt = VT_I4;
    // The value is a set of bits and Busy takes a bit index: 2 has only bit 1 set, so Busy(1) is
    // true and Busy(0) false.
    busy.lVal = 2;
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    EXPECT_TRUE(strip->Busy(1));
    EXPECT_FALSE(strip->Busy(0));
    auto* meter = dynamic_cast<CKqVuCtrl*>(CKqBase::FromHandle(strip->Item(sonvar::IDC_OUT_METER)));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->GetPeak(), -60.0) << "the held peak is gone";
    // A fresh peak is put up after the reset, so that a second reset would show as a fall from -1
    // to -60.
    strip->ShowMeter(-1.0);
    EXPECT_EQ(meter->GetPeak(), -1.0);
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    EXPECT_EQ(meter->GetPeak(), -1.0) << "the same bits again do not reset";
}

TEST_F(OutputStrips, AStripWithoutATimelineIsItsBareTemplate)
{
    CMxOutStrpV strip(nullptr, 0, nullptr);
    ASSERT_TRUE(strip.Create());
    // With no timeline to set, the fader's notification still counts as handled and must not touch
    // the null pointer.
    EXPECT_EQ(strip.OnControlNotify(sonvar::IDC_OUT_FADER, 0), 0);
    EXPECT_TRUE(strip.Name().isEmpty());
    EXPECT_EQ(m_notifier->Registered(L"Busy State Change"), 0u);
}

TEST_F(OutputStrips, TheTimelinesStripViewFaceMakesTheViewItFeeds)
{
    // The fixture's view must leave first, since the timeline hands out an existing view rather
    // than making a second one.
    view.reset();
    QWidget parent;
    platform::ComPtr<IAudioStripView> face;
    ASSERT_EQ(timeline->QueryInterface(IID_IAudioStripView, face.put_void()), S_OK);
    EXPECT_EQ(face->CreateStripView(KQCtlWindowFromWidget(&parent), nullptr), E_POINTER);
    HWND window = nullptr;
    ASSERT_EQ(face->CreateStripView(KQCtlWindowFromWidget(&parent), &window), S_OK);
    auto* made = dynamic_cast<CMixerView*>(KQCtlWidgetFromWindow(window));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parentWidget(), &parent);
    EXPECT_EQ(made->objectName(), QStringLiteral("OUTPUT"));
    EXPECT_EQ(timeline->MixerView(), made);
    ASSERT_EQ(made->StripCount(), 6);
    EXPECT_EQ(Fader(made->Strip(1))->GetDb(), -3.0);
    HWND again = nullptr;
    ASSERT_EQ(face->CreateStripView(KQCtlWindowFromWidget(&parent), &again), S_OK);
    EXPECT_EQ(again, window) << "the view there is";

    // A meter tick hands the strips the outputs' levels, -145 for silence.
    made->Strip(3)->ShowMeter(-3.0);
    // The -3 shown just before is a marker: only a tick that arrives can replace it with the
    // silence level.
    ASSERT_EQ(timeline->UpdateMeters(0x14, 0.0), S_OK);
    EXPECT_EQ(MeterValue(made->Strip(3)), static_cast<double>(sonvar::kNoMeterLevel));
    // One from the meter server's thread waits for the view's.
    made->Strip(3)->ShowMeter(-3.0);
    // The join makes sure the call has finished before the check. A meter still at -3 then means
    // the levels are queued for the view's thread, not that they are still to be sent.
    std::thread([this] { timeline->UpdateMeters(0x14, 0.0); }).join();
    EXPECT_EQ(MeterValue(made->Strip(3)), -3.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(MeterValue(made->Strip(3)), static_cast<double>(sonvar::kNoMeterLevel));

    ASSERT_EQ(face->DestroyStripView(), S_OK);
    EXPECT_EQ(timeline->MixerView(), nullptr);
    // The widget is gone from its parent as soon as DestroyStripView returns, with no event
    // processing in between.
    EXPECT_TRUE(parent.findChildren<CMixerView*>().isEmpty());
}

TEST_F(OutputStrips, TheViewAndTheTimelineLetEachOtherGo)
{
    ASSERT_TRUE(view->Create());
    EXPECT_EQ(timeline->MixerView(), view.get());
    view.reset();
    EXPECT_EQ(timeline->MixerView(), nullptr) << "a view leaves as it goes";

    QWidget parent;
    // Owned by `parent`, which deletes it at the end of the test, after the timeline has gone.
    auto* inside = new CMixerView(&parent);
    inside->SetTimeline(timeline);
    ASSERT_TRUE(inside->Create());
    ASSERT_EQ(inside->StripCount(), 6);
    // The view holds no reference that keeps the timeline alive: this release ends it although the
    // view is still attached.
    timeline->Release();
    // Cleared at once, because the object it pointed to no longer exists.
    timeline = nullptr;
    EXPECT_EQ(inside->Timeline(), nullptr) << "the timeline's end lets the strips go";
    EXPECT_EQ(inside->StripCount(), 0);
}

} // namespace
