// The audio input monitor: strips for the active inputs from the control's
// configuration record, the gain readouts and faders, the placeholder, the
// meter timer and the records it refuses.
#include "views/input_monitor.h"

#include "hal_doubles.h"
#include "hw_control.h"
#include "input_double.h"
#include "mixer_test_support.h"
#include "module_instance.h"

#include <sonvar/audio_classes.h>

#include <corbel/hal.h>
#include <tovaline_testing/fake_cmd_map_server.h>

#include <wickel/fader.h>
#include <wickel/vu_meter.h>

#include <QCoreApplication>

#include <cstring>
#include <memory>
#include <vector>

// Runs the input monitor against a live audio control that drives an eight-input HAL double, and
// checks each change at the widget, the control and the hardware. The HAL has to be registered and
// served before the monitor is created, because that step brings up the control, which reports its
// inputs straight away. Configure then changes the control's input format and pumps the event
// queue, since the strips are rebuilt by a queued call. Other tests hand records straight to the
// monitor's sink to reach cases the control would not send on request.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

using sonvar::CInpMonVEx;
using sonvar::CMonViewCtrl;
using platform::ComPtr;
using sonvar::SonvarControl;
using sonvar::tagAudioChannelFormat;
using sonvar_test::NamedHal;

// A configuration record with the given inputs active.
sonvar::tagAudioChannelFormat Record(std::vector<int> active, DWORD size = 76)
{
    // Value initialisation clears the masks, so an input not named in `active` stays inactive:
    // Record({0, 1}) leaves masks 2 to 7 at zero.
    sonvar::tagAudioChannelFormat record{};
    // The size is a parameter so that a test can send a record the sink must refuse; the default
    // of 76 is accepted.
    record.size = size;
    record.maskCount = 8;
    for (int i : active)
        record.masks[i] = 1;
    return record;
}

// The monitor on the audio control, which drives a HAL of eight inputs.
class InputMonitor : public sonvar_test::MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        cmdServer = new tovaline_test::FakeCmdMapServer();
        ASSERT_EQ(cmdServer->Install(), S_OK);
        // The HAL double finds its input through this static pointer, so it must be set before a
        // HAL is made and cleared before the fixture goes.
        NamedHal::input = &input;
        NamedHal::inputs = 8;
        HKEY hal = KQRegisterLowerAudioHAL(L"Inputs", &sonvar_test::kNamedHalA, sonvar::ModuleInstance(), 1);
        ASSERT_NE(hal, nullptr);
        RegCloseKey(hal);
        sonvar_test::ServedOthers() = &sonvar_test::MakeNamedHal;
        ServeTestClass(sonvar_test::kNamedHalA);
        monitor = std::make_unique<CMonViewCtrl>();
        // The placeholder test computes its centred position from this size, so the two must
        // change together.
        monitor->resize(400, 340);
    }
    void TearDown() override
    {
        // The monitor goes first, while the control it is advised on still exists.
        monitor.reset();
        // A test that never makes a control, such as the readout one, leaves this null. Otherwise
        // Term comes before the release of the fixture's own reference.
        if (control) {
            control->Term();
            control->Release();
        }
        // These are statics and outlive the fixture; left set, they would leak one test's HAL
        // setup into the next.
        NamedHal::input = nullptr;
        NamedHal::inputs = 0;
        NamedHal::gainAdjustable = false;
        cmdServer->Release();
        MixerTest::TearDown();
    }
    // The monitor's creation makes the control, which tells it the inputs at once.
    void Create(bool gainAdjustable = true)
    {
        // Set first, because the monitor's Create brings up the control and with it the HAL double
        // that carries this flag.
        NamedHal::gainAdjustable = gainAdjustable;
        ASSERT_EQ(monitor->Create(), S_OK);
        control = SonvarControl::Live();
        ASSERT_NE(control, nullptr);
        // The fixture's own reference keeps the control usable after a test destroys the monitor.
        control->AddRef();
        EXPECT_EQ(control->DriverFormat().inputs, 8);
        QCoreApplication::processEvents();
    }
    // The control monitors the given inputs (none: it stops monitoring).
    void Configure(const std::vector<int>& active)
    {
        if (active.empty()) {
            ASSERT_EQ(control->SetInputFormat(FALSE, nullptr), S_OK);
        } else {
            tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000);
            // The three channel counts are raised to 8 together, so that the format agrees with
            // itself and with the HAL's eight inputs.
            format.channels = 8;
            format.maskCount = 8;
            format.wave.nChannels = 8;
            // The default format's masks are cleared first, or its own channels would show up as
            // active beside the requested ones.
            for (DWORD i = 0; i < 8; ++i)
                format.masks[i] = 0;
            // Each active input gets the bit of its own index: {0, 3} gives masks[0] = 0x1 and
            // masks[3] = 0x8.
            for (int i : active)
                format.masks[i] = 1u << i;
            ASSERT_EQ(control->SetInputFormat(TRUE, &format), S_OK);
        }
        QCoreApplication::processEvents(); // the rebuild is a queued call
    }
    sonvar_test::InputDouble input;
    tovaline_test::FakeCmdMapServer* cmdServer = nullptr;
    SonvarControl* control = nullptr;
    std::unique_ptr<CMonViewCtrl> monitor;
};

TEST_F(InputMonitor, ActiveInputsGetLabelledStripsWithTheirGains)
{
    Create();
    // Both gains are set before any strip exists, so the readouts below can only be right if new
    // strips fetch the current gains.
    ASSERT_EQ(control->SetInputGain(0, 0, -3.5f), S_OK);
    ASSERT_EQ(control->SetInputGain(0, 3, -145.0f), S_OK);
    Configure({0, 3});
    // Strips keep their input's index. With inputs 0 and 3 active the count is the last active
    // index plus one, 4, the mask is 0x1 | 0x8 = 0x9, and index 1 has no strip.
    EXPECT_EQ(monitor->ChannelCount(), 4);
    EXPECT_EQ(monitor->ChannelMask(), 0x9u);
    ASSERT_NE(monitor->Strip(0), nullptr);
    ASSERT_NE(monitor->Strip(3), nullptr);
    EXPECT_EQ(monitor->Strip(1), nullptr);
    EXPECT_EQ(monitor->Strip(0)->Label(), QStringLiteral("I1"));
    EXPECT_EQ(monitor->Strip(3)->Label(), QStringLiteral("I4"));
    EXPECT_EQ(monitor->Strip(0)->pos(), QPoint(0, 0));
    // Positions are packed although indices are not: input 3 is the second strip shown, so it sits
    // one strip width from the left.
    EXPECT_EQ(monitor->Strip(3)->pos(), QPoint(monitor->Strip(0)->width(), 0));
    auto* first = dynamic_cast<CInpMonVEx*>(monitor->Strip(0));
    auto* fourth = dynamic_cast<CInpMonVEx*>(monitor->Strip(3));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(first->Readout(), QStringLiteral("-3.50"));
    EXPECT_EQ(fourth->Readout(), QStringLiteral("-inf"));
    EXPECT_FALSE(monitor->Placeholder()->isVisibleTo(monitor.get()));

    // The meters read the channels up to the last active one.
    input.inputLevels[3] = -13.0f;
    // The timer's handler is called directly, so the check needs neither a shown monitor nor any
    // waiting.
    monitor->OnMeterTimer();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    monitor->Strip(3)->Meter()->GetValue(&value);
    EXPECT_EQ(value.dblVal, -13.0);

    // A fader sets its input's gain with the monitor's key.
    first->Fader()->SetDb(-6.0);
    // The test sends the notification itself after moving the fader. The strip must then pass -6
    // on to the hardware, the control, its readout and the monitor's own copy.
    KQCtlSendMessage(first->Window(), KQCtlNotifyMessage(), 403, 0);
    EXPECT_EQ(input.gains[0], -6.0f) << "the hardware's gain";
    float gain = 0;
    ASSERT_EQ(control->GetInputGains(0, 1, &gain), S_OK);
    EXPECT_EQ(gain, -6.0f);
    EXPECT_EQ(first->Readout(), QStringLiteral("-6"));
    EXPECT_EQ(monitor->Gain(0), -6.0f);
    // Another party's gain comes back to the monitor.
    ASSERT_EQ(control->SetInputGain(0, 3, -20.0f), S_OK);
    EXPECT_EQ(monitor->Gain(3), -20.0f);
}

TEST_F(InputMonitor, TheReadoutShowsTwoDecimalsWithTheSign)
{
    // Whole numbers lose their decimals, and fractions keep two digits and the sign even when the
    // integer part is zero. The floor is inclusive: -144.5 reads -inf, while -144.4 is still a
    // number.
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
    Create();
    Configure({1});
    ASSERT_NE(monitor->Strip(1), nullptr);
    const sonvar::tagAudioChannelFormat none = Record({});
    // The record goes straight to the sink, so the control's own monitoring state stays as
    // Configure left it.
    ASSERT_EQ(monitor->ConfigSink()->OnInputConfigChanged(FALSE, &none, nullptr), S_OK);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor->Strip(1), nullptr);
    QWidget* placeholder = monitor->Placeholder();
    EXPECT_TRUE(placeholder->isVisibleTo(monitor.get()));
    EXPECT_EQ(placeholder->pos(), QPoint((400 - placeholder->width()) / 2, (340 - placeholder->height()) / 2));
}

TEST_F(InputMonitor, AShortRecordIsRefusedWithNothingChanged)
{
    Create();
    Configure({2});
    const sonvar::tagAudioChannelFormat shortRecord = Record({0, 1}, 72);
    EXPECT_EQ(monitor->ConfigSink()->OnInputConfigChanged(TRUE, &shortRecord, nullptr), E_INVALIDARG);
    EXPECT_EQ(monitor->ConfigSink()->OnInputConfigChanged(TRUE, nullptr, nullptr), E_INVALIDARG);
    // Input 2 alone gives 1 << 2 = 0x4; had the short record been taken, the mask would be 0x3.
    EXPECT_EQ(monitor->ChannelMask(), 0x4u);
}

TEST_F(InputMonitor, TheMeterTimerRunsWhileShownAndMonitoring)
{
    Create();
    Configure({0});
    EXPECT_FALSE(monitor->TimerRunning()) << "not shown yet";
    monitor->Activate(4);
    EXPECT_TRUE(monitor->TimerRunning());
    monitor->Activate(3);
    EXPECT_FALSE(monitor->TimerRunning());
    monitor->Activate(4);
    // The view is still active here, so only the end of monitoring can stop the timer.
    Configure({});
    EXPECT_FALSE(monitor->TimerRunning()) << "monitoring ended";

    ASSERT_EQ(monitor->Destroy(), S_OK);
    ASSERT_EQ(control->SetInputGain(0, 0, -9.0f), S_OK);
    EXPECT_EQ(monitor->Gain(0), 0.0f) << "unadvised";
}

TEST_F(InputMonitor, WithoutGainControlTheStripsOnlyMeter)
{
    Create(false);
    Configure({0});
    ASSERT_NE(monitor->Strip(0), nullptr);
    EXPECT_EQ(dynamic_cast<CInpMonVEx*>(monitor->Strip(0)), nullptr);
    EXPECT_NE(monitor->Strip(0)->Meter(), nullptr);
}

TEST_F(InputMonitor, TheShellsFaceHandsOutTheMonitorsWindow)
{
    QWidget host;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_MonViewCtrl, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQView2> view;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQView2, view.put_void()), S_OK);
    // Starts as a non-null value, so the check shows that GetViewWindow really writes null.
    HWND window = reinterpret_cast<HWND>(1);
    ASSERT_EQ(view->GetViewWindow(&window), S_OK);
    EXPECT_EQ(window, nullptr) << "no window before Create";
    ASSERT_EQ(view->Create(KQCtlWindowFromWidget(&host), 0), S_OK);
    // Stored in the fixture's member because Configure works on it and TearDown ends it.
    control = SonvarControl::Live();
    ASSERT_NE(control, nullptr) << "the monitor took the audio control";
    control->AddRef();
    ASSERT_EQ(view->GetViewWindow(&window), S_OK);
    auto* made = dynamic_cast<CMonViewCtrl*>(KQCtlWidgetFromWindow(window));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parentWidget(), &host);
    EXPECT_EQ(view->GetViewWindow(nullptr), E_POINTER);
    Configure({5});
    EXPECT_NE(made->Strip(5), nullptr);
    EXPECT_EQ(view->Destroy(), S_OK);
}

} // namespace
