// The audio input monitor: strips for the active inputs from the control's
// configuration record, the gain readouts and faders, the placeholder, the
// meter timer and the records it refuses.
#include "views/input_monitor.h"

#include "mixer_test_support.h"

#include <wickel/fader.h>
#include <wickel/vu_meter.h>

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using sonvar::CInpMonVEx;
using sonvar::CMonViewCtrl;

// The audio control's input as the monitor uses it.
class InputDouble final : public sonvar::CAudioInputSource {
public:
    HRESULT GetInputFormat(ULONG* channels, ULONG* capabilities) override
    {
        *channels = 8;
        *capabilities = gainAdjustable ? (1u << 30) : 0;
        return S_OK;
    }
    HRESULT SetInputConfigSink(DWORD key, IUnknown* sink) override
    {
        keys.push_back(key);
        this->sink = sink;
        return S_OK;
    }
    HRESULT GetInputLevels(DWORD first, DWORD count, float* levels) override
    {
        levelReads.push_back(count);
        for (DWORD i = first; i < count; ++i)
            levels[i] = -10.0f - static_cast<float>(i);
        return S_OK;
    }
    HRESULT GetInputGains(DWORD, DWORD, float*) override { return S_OK; }
    HRESULT SetInputGain(DWORD key, DWORD channel, float gain) override
    {
        gainsSet.push_back({key, channel, gain});
        return S_OK;
    }
    struct GainSet {
        DWORD key;
        DWORD channel;
        float gain;
    };
    bool gainAdjustable = true;
    std::vector<DWORD> keys;
    IUnknown* sink = nullptr;
    std::vector<DWORD> levelReads;
    std::vector<GainSet> gainsSet;
};

// A configuration record with the given inputs active.
sonvar::tagAudioChannelFormat Record(std::vector<int> active, DWORD size = 76)
{
    sonvar::tagAudioChannelFormat record{};
    record.size = size;
    record.maskCount = 8;
    for (int i : active)
        record.masks[i] = 1;
    return record;
}

class InputMonitor : public sonvar_test::MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        monitor = std::make_unique<CMonViewCtrl>();
        monitor->resize(400, 340);
    }
    void TearDown() override
    {
        monitor.reset();
        MixerTest::TearDown();
    }
    void Configure(const std::vector<int>& active, const float* gains, BOOL monitoring = TRUE)
    {
        const sonvar::tagAudioChannelFormat record = Record(active);
        ASSERT_EQ(monitor->ConfigSink()->OnInputConfigChanged(monitoring, &record, gains), S_OK);
        QCoreApplication::processEvents(); // the rebuild is a queued call
    }
    InputDouble input;
    std::unique_ptr<CMonViewCtrl> monitor;
};

TEST_F(InputMonitor, ActiveInputsGetLabelledStripsWithTheirGains)
{
    ASSERT_EQ(monitor->Create(&input), S_OK);
    ASSERT_EQ(input.keys.size(), 1u);
    const float gains[8] = {-3.5f, 0, 0, -145.0f, 0, 0, 0, 0};
    Configure({0, 3}, gains);
    EXPECT_EQ(monitor->ChannelCount(), 4);
    EXPECT_EQ(monitor->ChannelMask(), 0x9u);
    ASSERT_NE(monitor->Strip(0), nullptr);
    ASSERT_NE(monitor->Strip(3), nullptr);
    EXPECT_EQ(monitor->Strip(1), nullptr);
    EXPECT_EQ(monitor->Strip(0)->Label(), QStringLiteral("I1"));
    EXPECT_EQ(monitor->Strip(3)->Label(), QStringLiteral("I4"));
    EXPECT_EQ(monitor->Strip(0)->pos(), QPoint(0, 0));
    EXPECT_EQ(monitor->Strip(3)->pos(), QPoint(monitor->Strip(0)->width(), 0));
    auto* first = dynamic_cast<CInpMonVEx*>(monitor->Strip(0));
    auto* fourth = dynamic_cast<CInpMonVEx*>(monitor->Strip(3));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(first->Readout(), QStringLiteral("-3.50"));
    EXPECT_EQ(fourth->Readout(), QStringLiteral("-inf"));
    EXPECT_FALSE(monitor->Placeholder()->isVisibleTo(monitor.get()));

    // The meters read the channels up to the last active one.
    monitor->OnMeterTimer();
    ASSERT_EQ(input.levelReads, std::vector<DWORD>{4});
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    monitor->Strip(3)->Meter()->GetValue(&value);
    EXPECT_EQ(value.dblVal, -13.0);

    // A fader sets its input's gain with the monitor's key.
    first->Fader()->SetDb(-6.0);
    KQCtlSendMessage(first->Window(), KQCtlNotifyMessage(), 403, 0);
    ASSERT_EQ(input.gainsSet.size(), 1u);
    EXPECT_EQ(input.gainsSet[0].key, input.keys[0]);
    EXPECT_EQ(input.gainsSet[0].channel, 0u);
    EXPECT_EQ(input.gainsSet[0].gain, -6.0f);
    EXPECT_EQ(first->Readout(), QStringLiteral("-6"));
    EXPECT_EQ(monitor->Gain(0), -6.0f);
}

TEST_F(InputMonitor, TheReadoutShowsTwoDecimalsWithTheSign)
{
    struct Case {
        float gain;
        const wchar_t* text;
    } cases[] = {{-3.5f, L"-3.50"}, {-0.5f, L"-0.50"}, {-3.05f, L"-3.05"}, {-12.0f, L"-12"},
                 {0.0f, L"0"},      {-145.0f, L"-inf"}, {-144.5f, L"-inf"}, {-144.4f, L"-144.40"}};
    for (const Case& c : cases)
        EXPECT_EQ(sonvar::KQGainReadout(c.gain), c.text) << c.gain;
}

TEST_F(InputMonitor, NoActiveInputShowsTheCentredPlaceholder)
{
    ASSERT_EQ(monitor->Create(&input), S_OK);
    Configure({1}, nullptr);
    ASSERT_NE(monitor->Strip(1), nullptr);
    Configure({}, nullptr);
    EXPECT_EQ(monitor->Strip(1), nullptr);
    QWidget* placeholder = monitor->Placeholder();
    EXPECT_TRUE(placeholder->isVisibleTo(monitor.get()));
    EXPECT_EQ(placeholder->pos(), QPoint((400 - placeholder->width()) / 2, (340 - placeholder->height()) / 2));
}

TEST_F(InputMonitor, AShortRecordIsRefusedWithNothingChanged)
{
    ASSERT_EQ(monitor->Create(&input), S_OK);
    Configure({2}, nullptr);
    const sonvar::tagAudioChannelFormat shortRecord = Record({0, 1}, 72);
    EXPECT_EQ(monitor->ConfigSink()->OnInputConfigChanged(TRUE, &shortRecord, nullptr), E_INVALIDARG);
    EXPECT_EQ(monitor->ConfigSink()->OnInputConfigChanged(TRUE, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(monitor->ChannelMask(), 0x4u);
}

TEST_F(InputMonitor, TheMeterTimerRunsWhileShownAndMonitoring)
{
    ASSERT_EQ(monitor->Create(&input), S_OK);
    Configure({0}, nullptr);
    EXPECT_FALSE(monitor->TimerRunning()) << "not shown yet";
    monitor->Activate(4);
    EXPECT_TRUE(monitor->TimerRunning());
    monitor->Activate(3);
    EXPECT_FALSE(monitor->TimerRunning());
    monitor->Activate(4);
    Configure({0}, nullptr, FALSE);
    EXPECT_FALSE(monitor->TimerRunning()) << "monitoring ended";

    ASSERT_EQ(monitor->Destroy(), S_OK);
    ASSERT_EQ(input.keys.size(), 2u);
    EXPECT_EQ(input.sink, nullptr) << "unadvised";
}

TEST_F(InputMonitor, WithoutGainControlTheStripsOnlyMeter)
{
    input.gainAdjustable = false;
    ASSERT_EQ(monitor->Create(&input), S_OK);
    Configure({0}, nullptr);
    ASSERT_NE(monitor->Strip(0), nullptr);
    EXPECT_EQ(dynamic_cast<CInpMonVEx*>(monitor->Strip(0)), nullptr);
    EXPECT_NE(monitor->Strip(0)->Meter(), nullptr);
}

} // namespace
