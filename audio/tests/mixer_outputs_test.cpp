// The timeline's mixer view: one strip per output with its name, level, mute
// and meter, the level meter preferences and the busy state.
#include "views/output_strips.h"

#include "mixer_test_support.h"

#include <wickel/edit.h>
#include <wickel/fader.h>
#include <wickel/vu_meter.h>

#include <QAbstractButton>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using sonvar::CMixerView;
using sonvar::CMxOutStrpV;

// The audio timeline's outputs: what the strips set, with the surface flag.
class OutputsDouble final : public sonvar::CAudioTimelineOutputs {
public:
    HRESULT GetOutputConfig(int out[2]) override
    {
        out[0] = static_cast<int>(layout.m_channels);
        out[1] = static_cast<int>(layout.m_mask);
        return S_OK;
    }
    float GetOutputLevel(int index) override { return index < 8 ? levels[index] : 0.0f; }
    HRESULT SetOutputLevel(int index, float db, BOOL fromSurface) override
    {
        levels[index] = db;
        surfaceFlags.push_back(fromSurface);
        return S_OK;
    }
    LONG GetOutputMute(int index) override { return index < 8 ? mutes[index] : 0; }
    HRESULT SetOutputMute(int index, BOOL on, BOOL fromSurface) override
    {
        mutes[index] = on;
        surfaceFlags.push_back(fromSurface);
        return S_OK;
    }
    CAudioChannelConfig layout{6, 0x3F};
    float levels[8] = {0, -3.0f, 0, 0, 0, 0, 0, 0};
    LONG mutes[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    std::vector<BOOL> surfaceFlags;
};

class OutputStrips : public sonvar_test::MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        view = std::make_unique<CMixerView>();
        view->SetTimeline(&outputs);
    }
    void TearDown() override
    {
        view.reset();
        MixerTest::TearDown();
    }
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

    OutputsDouble outputs;
    std::unique_ptr<CMixerView> view;
};

TEST_F(OutputStrips, AFiveOneMixHasSixNamedStrips)
{
    ASSERT_TRUE(view->Create());
    ASSERT_EQ(view->StripCount(), 6);
    const char* names[6] = {"Left", "Right", "Center", "LFE", "Left Surround ", "Right Surround"};
    const int width = view->Strip(0)->width();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view->Strip(i)->Name(), QString::fromLatin1(names[i])) << i;
        EXPECT_EQ(view->Strip(i)->pos(), QPoint(i * width, 0));
    }
    EXPECT_EQ(view->size(), QSize(6 * width, view->Strip(0)->height()));
    // Each strip shows its output's level and mute.
    EXPECT_EQ(Fader(view->Strip(1))->GetDb(), -3.0);
    auto* mute = qobject_cast<QAbstractButton*>(view->Strip(2)->ItemWidget(sonvar::IDC_OUT_MUTE));
    ASSERT_NE(mute, nullptr);
    EXPECT_TRUE(mute->isChecked());
}

TEST_F(OutputStrips, NamesFollowTheLayout)
{
    EXPECT_EQ(CMxOutStrpV::OutputName(3, 2), L"Left rear");
    EXPECT_EQ(CMxOutStrpV::OutputName(5, 3), L"Output 4");
    EXPECT_EQ(CMxOutStrpV::OutputName(1, 0), L"MONO");
    EXPECT_EQ(CMxOutStrpV::OutputName(7, 4), L"Surround Center");
    EXPECT_EQ(CMxOutStrpV::OutputName(11, 0), L"") << "a layout without names";

    outputs.layout = CAudioChannelConfig(4, 0);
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
    level->SetValue(&typed);
    EXPECT_EQ(strip->OnControlNotify(sonvar::IDC_OUT_LEVEL, 0), 0);
    EXPECT_EQ(outputs.levels[0], 3.5f);
    EXPECT_EQ(Fader(strip)->GetDb(), 3.5);
    // The fader sets the level; the change is the mixer's, so the surface hears of it.
    Fader(strip)->SetDb(-12.0);
    EXPECT_EQ(strip->OnControlNotify(sonvar::IDC_OUT_FADER, 0), 0);
    EXPECT_EQ(outputs.levels[0], -12.0f);
    auto* mute = qobject_cast<QAbstractButton*>(strip->ItemWidget(sonvar::IDC_OUT_MUTE));
    mute->click();
    EXPECT_EQ(outputs.mutes[0], TRUE);
    EXPECT_EQ(outputs.surfaceFlags, (std::vector<BOOL>{FALSE, FALSE, FALSE}));
    EXPECT_EQ(strip->OnControlNotify(sonvar::IDC_OUT_FADER, 3), 1) << "a scrub code";

    // The surface's changes are mirrored.
    view->ShowOutputLevel(4, -20.0f);
    EXPECT_EQ(Fader(view->Strip(4))->GetDb(), -20.0);
    view->ShowOutputMute(4, TRUE);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(view->Strip(4)->ItemWidget(sonvar::IDC_OUT_MUTE))->isChecked());
    view->ShowOutputLevel(6, -20.0f); // past the outputs: nothing
    EXPECT_FALSE(view->IsOutputFaderDragging(0));
    EXPECT_FALSE(view->IsOutputFaderDragging(7));

    const float meters[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
    view->ShowOutputLevels(8, meters);
    EXPECT_EQ(MeterValue(view->Strip(5)), -6.0);
}

TEST_F(OutputStrips, ChangingTheOutputCountRebuildsTheRow)
{
    outputs.layout = CAudioChannelConfig(2, 0x3);
    ASSERT_TRUE(view->Create());
    ASSERT_EQ(view->StripCount(), 2);
    outputs.layout = CAudioChannelConfig(6, 0x3F);
    view->SetOutputCount(6);
    ASSERT_EQ(view->StripCount(), 6);
    const int width = view->Strip(0)->width();
    EXPECT_EQ(view->Strip(5)->pos(), QPoint(5 * width, 0));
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
    busy.lVal = 2;
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    EXPECT_TRUE(strip->Busy(1));
    EXPECT_FALSE(strip->Busy(0));
    auto* meter = dynamic_cast<CKqVuCtrl*>(CKqBase::FromHandle(strip->Item(sonvar::IDC_OUT_METER)));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->GetPeak(), -60.0) << "the held peak is gone";
    strip->ShowMeter(-1.0);
    EXPECT_EQ(meter->GetPeak(), -1.0);
    m_notifier->Notify(L"Busy State Change", 1, &busy, nullptr);
    EXPECT_EQ(meter->GetPeak(), -1.0) << "the same bits again do not reset";
}

TEST_F(OutputStrips, AStripWithoutATimelineIsItsBareTemplate)
{
    CMxOutStrpV strip(nullptr, 0, nullptr);
    ASSERT_TRUE(strip.Create());
    EXPECT_EQ(strip.OnControlNotify(sonvar::IDC_OUT_FADER, 0), 0);
    EXPECT_TRUE(strip.Name().isEmpty());
    EXPECT_EQ(m_notifier->Registered(L"Busy State Change"), 0u);
}

} // namespace
