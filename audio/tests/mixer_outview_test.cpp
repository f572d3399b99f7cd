// The audio output monitor over the timeline double: a meter per output
// channel, the levels the timeline pushes, the meter settings and resets.
#include "views/output_view.h"

#include "mixer_timeline_support.h"

#include <wickel/vu_meter.h>

#include <QCoreApplication>

#include <memory>
#include <thread>

namespace {

using sonvar::COutputView;

// Checks the output monitor's meters from the way the view finds its timeline to the levels shown.
// SetUp publishes the timeline as a runtime value before the view is created, and the view is
// advised for levels only while it is shown. Tests push levels straight into the view's sink or
// let the timeline tick, and often do the first to leave a marker that the second must replace.
// Busy states and meter settings arrive as notifications, and their values are read back from the
// meters or the view.
class OutputMonitor : public sonvar_test::OutputsTest {
protected:
    void SetUp() override
    {
        OutputsTest::SetUp();
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_UNKNOWN;
        // The cast names one of the timeline's interfaces, as the variant holds a plain IUnknown
        // pointer.
        value.punkVal = static_cast<IKQMediaNode*>(timeline);
        m_ambient->SetRuntimeValue(L"KQ Timeline Alternate", &value);
        view = std::make_unique<COutputView>();
        ASSERT_EQ(view->Create(), S_OK);
    }
    void TearDown() override
    {
        view.reset();
        // Withdrawn once the view is gone and before the base fixture ends, so the timeline is not
        // left published.
        m_ambient->SetRuntimeValue(L"KQ Timeline Alternate", nullptr);
        OutputsTest::TearDown();
    }
    double MeterValue(int i)
    {
        VARIANT value;
        VariantInit(&value);
        static_cast<IKQVuMeter*>(KQCtlQueryControl(view->Meter(i), IID_IKQVuMeter))->GetValue(&value);
        return value.dblVal;
    }
    // A meter tick of the timeline, whose outputs are silent while it does not stream.
    void Tick() { ASSERT_EQ(timeline->UpdateMeters(0x14, 0.0), S_OK); }
    QWidget* MeterWidget(int i) { return KQCtlWidgetFromWindow(view->Meter(i)); }
    // Reaches the control object behind the window, because the tests need its held peak as well
    // as the current value.
    CKqVuCtrl* MeterControl(int i) { return dynamic_cast<CKqVuCtrl*>(CKqBase::FromHandle(view->Meter(i))); }
    std::unique_ptr<COutputView> view;
};

TEST_F(OutputMonitor, AFiveOneTimelineGetsSixMetersTheLastWide)
{
    ASSERT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    ASSERT_EQ(view->MeterCount(), 6);
    // Each meter takes 12 pixels and the last one 30, so six meters span 5 * 12 + 30 = 90.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(MeterWidget(i)->x(), 12 * i) << i;
        EXPECT_EQ(MeterWidget(i)->width(), i == 5 ? 30 : 12) << i;
    }
    // Advised for the levels: a tick reaches the meters.
    const float loud[1] = {-6.0f};
    // Puts -6 on the first meter, so that the tick's silence level is seen to arrive.
    view->VuSink()->LevelsChanged(1, loud);
    Tick();
    EXPECT_EQ(MeterValue(0), static_cast<double>(sonvar::kNoMeterLevel));

    // The timeline goes stereo: four meters go and the second widens.
    ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(2, 0x3)), S_OK);
    // The row has changed when the call returns. Index 1 is now the last meter and takes the wide
    // size, while index 0 stays at 12.
    ASSERT_EQ(view->MeterCount(), 2);
    EXPECT_EQ(MeterWidget(1)->width(), 30);
    EXPECT_EQ(MeterWidget(0)->width(), 12);

    view->Activate(KQVIEW_HIDDEN);
    // A direct call to the sink still works while hidden and leaves -6. The tick must not replace
    // it, since the view is no longer on the timeline's list.
    view->VuSink()->LevelsChanged(1, loud);
    Tick();
    EXPECT_EQ(MeterValue(0), -6.0) << "no levels while hidden";
    EXPECT_EQ(timeline->VuSinkCount(), 0u) << "not advised any more";
}

TEST_F(OutputMonitor, PushedLevelsReachTheMeters)
{
    ASSERT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    // Three levels for six meters, so that both the filled meters and those past the count can be
    // checked.
    const float levels[3] = {-6.0f, -12.0f, -18.0f};
    ASSERT_EQ(view->VuSink()->LevelsChanged(3, levels), S_OK);
    EXPECT_EQ(MeterControl(1)->GetPeak(), -12.0);
    EXPECT_EQ(MeterControl(2)->GetPeak(), -18.0);
    // Meters past the count get 0 dB.
    EXPECT_EQ(MeterControl(5)->GetPeak(), 0.0);
    // The meter server's thread waits for the view's.
    view->VuSink()->LevelsChanged(3, levels);
    // The thread is joined before the check, so -12 still showing means the new levels are queued
    // rather than late.
    std::thread([this] { timeline->UpdateMeters(0x14, 0.0); }).join();
    EXPECT_EQ(MeterValue(1), -12.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(MeterValue(1), static_cast<double>(sonvar::kNoMeterLevel));
}

TEST_F(OutputMonitor, BusyStatesResetTheMetersOnlyWithTheirBits)
{
    ASSERT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    const float levels[1] = {-6.0f};
    view->VuSink()->LevelsChanged(1, levels);
    VARIANT busy;
    VariantInit(&busy);
    busy.vt = VT_I4;
    // The first value has bits set, but none that the view resets on; 0x1 then shows that a reset
    // does happen.
    busy.lVal = 0x4;
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    EXPECT_EQ(MeterControl(0)->GetPeak(), -6.0) << "neither bit";
    busy.lVal = 0x1;
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    // A cleared peak falls to the bottom of the current scale, so the check follows the settings
    // instead of fixing a number.
    EXPECT_EQ(MeterControl(0)->GetPeak(), view->Settings().scale) << "held peaks cleared";
}

TEST_F(OutputMonitor, TheMonitorSettingsApplyWhenAllAreStored)
{
    ASSERT_EQ(view->Activate(KQVIEW_SHOWN), S_OK);
    // Five of the seven settings; the two hold flags are left out for the first notification.
    const std::pair<const wchar_t*, double> numbers[] = {{L"Monitor VU Peak Level", -3.0},
                                                         {L"Monitor VU Scale", -48.0},
                                                         {L"Monitor VU HeadRoom", 6.0},
                                                         {L"Monitor VU Alignment", 0.0},
                                                         {L"Monitor VU Graduations", 6.0}};
    for (const auto& [name, number] : numbers) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = number;
        m_ambient->SetRuntimeValue(name, &v);
    }
    // Storing a setting is not enough: the view reads them when this notification comes, and drops
    // the whole set if one is missing.
    m_notifier->Notify(L"Monitor VU Configuration Change", 0, nullptr, nullptr);
    EXPECT_EQ(view->Settings().scale, -60.0) << "the holds are missing: nothing changes";
    VARIANT flag;
    VariantInit(&flag);
    flag.vt = VT_BOOL;
    flag.boolVal = VARIANT_TRUE;
    m_ambient->SetRuntimeValue(L"Monitor VU Peak Hold", &flag);
    m_ambient->SetRuntimeValue(L"Monitor VU Max Hold", &flag);
    m_notifier->Notify(L"Monitor VU Configuration Change", 0, nullptr, nullptr);
    EXPECT_EQ(view->Settings().scale, -48.0);
    double red = 0, minimum = 0, yellow = 0, blue = 0, step = 0;
    BOOL clip = FALSE, peak = FALSE;
    static_cast<IKQVuMeter*>(KQCtlQueryControl(view->Meter(0), IID_IKQVuMeter))
        ->GetMeterScale(&red, &minimum, &yellow, &blue, &step, &clip, &peak);
    // Read back from a meter, which shows that the new settings were passed on as well as kept:
    // the scale of -48 becomes the minimum and the peak level of -3 the start of red.
    EXPECT_EQ(minimum, -48.0);
    EXPECT_EQ(red, -3.0);
}

} // namespace
