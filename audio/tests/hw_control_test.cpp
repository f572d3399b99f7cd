// The audio control: its one instance, its start-up on the null driver, the
// protocol checks, the project format and the application state.
#include "app_state_support.h"
#include "audio_data.h"
#include "audio_reader.h"
#include "bg_renderer.h"
#include "conversion_prompt.h"
#include "hal_doubles.h"
#include "hw_control.h"
#include "input_double.h"
#include "module_instance.h"
#include "null_driver.h"
#include "protocol_list.h"
#include "served_classes.h"
#include "track_doubles.h"
#include "wav_reading.h"

#include <corbel/file_list.h>
#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/registry_keys.h>
#include <corbel/running_mode.h>
#include <ovt/model_paths.h>
#include <platform/com.h>
#include <platform/guid.h>
#include <platform/registry.h>
#include <platform/storage.h>
#include <platform/winuser.h>
#include <sonvar/channel_config.h>
#include <vusk/clip_info.h>
#include <vusk/records.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/fake_video_control.h>
#include <tovaline_testing/sync_doubles.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Called directly by TheFactoryMakesTheLiveControl, without loading a module. The factory it
// returns therefore lives in this program, and the control it makes is the one
// SonvarControl::Live() reports to the test.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

using platform::ComPtr;
using sonvar::IID_IKQHwAudioInputConfigAdviseSink;
using sonvar::IKQHwAudioInputConfigAdviseSink;
using sonvar::SonvarControl;
using sonvar::tagAudioChannelFormat;
using sonvar_test::kNamedHalA;
using sonvar_test::kNamedHalB;
using sonvar_test::MakeNamedHal;
using sonvar_test::NamedHal;
using sonvar_test::NotifierDouble;

// A class no module serves.
constexpr GUID kStrayHal = {0x5A5A0001, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};

// Registers a lower audio HAL of this module under the name.
void RegisterHal(const wchar_t* name, const GUID& clsid)
{
    // The registration returns an open key that the caller must close; only the entry under the
    // name is needed afterwards. A failed assertion here leaves only this helper, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to end the test as well.
    HKEY hal = KQRegisterLowerAudioHAL(name, &clsid, sonvar::ModuleInstance(), 1);
    ASSERT_NE(hal, nullptr);
    RegCloseKey(hal);
}

// A timeline port that answers each request from a script: the span it
// covers (in samples) and the channels of its audio (0: no audio block).
class ScriptedPort final : public tovaline_test::FixtureObject<IKQRequestData> {
public:
    // One scripted reply. from and to are samples at 48000 and become the span written back to the
    // caller; result is returned as it stands, even when it is a failure.
    struct Answer {
        LONGLONG from, to;
        DWORD channels;
        HRESULT result;
    };
    // Refuses every interface and clears the out pointer first, through the comma expression. Code
    // under test can use the port only through the pointer it was handed.
    STDMETHODIMP QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // tsSpan carries the question in and the answer out, so the asked span is turned into
        // sample numbers and recorded before anything is written back. Rounding removes the error
        // of the trip through time values: a request for one second is noted as {0, 48000}.
        const CKQTimeSpan asked(param->tsSpan);
        requests.emplace_back(std::llround(asked.GetStart().GetTime(KQTF_AUDIO_SAMPLES, 48000)),
                              std::llround(asked.GetStop().GetTime(KQTF_AUDIO_SAMPLES, 48000)));
        // The request is recorded before the limit is tested, so requests 1 to 100 are answered
        // and the 101st fails with the span and data untouched. A caller that advances one sample
        // per answer then ends with an error instead of hanging the test.
        if (requests.size() > 100)
            return E_FAIL; // a loop that does not end
        // The request count already includes the current one, so request n takes answer n and the
        // last answer repeats. With two answers, requests 1, 2 and 3 use indexes 0, 1 and 1. An
        // empty script gives a zero-length span at the requested start, with no audio and S_OK.
        const Answer answer = script.empty() ? Answer{requests.back().first, requests.back().first, 0, S_OK}
                                             : script[std::min(requests.size(), script.size()) - 1];
        const CKQTimeSpan span(KQTF_AUDIO_SAMPLES, static_cast<double>(answer.from), static_cast<double>(answer.to),
                               48000);
        // The span written back tells the caller how far this answer reaches.
        // TheRenderRequestSetsTheOutputToTheTimeline depends on it: a reply that ends at 1000
        // makes the next request start at 1000.
        param->tsSpan = {span.GetStart(), span.GetStop()};
        // The block gets a format, a channel count and a rate but no sample count, since the tests
        // look at the layout chosen for the output. The reference made by new passes to the
        // receiver through pUnkResult; the port keeps none. With zero channels pUnkResult is left
        // as the caller set it.
        if (answer.channels) {
            auto* block = new sonvar::CKQAudioData();
            block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, answer.channels, 48000);
            data->pUnkResult = static_cast<IKQAudio*>(block);
        }
        return answer.result;
    }
    std::vector<Answer> script;
    std::vector<std::pair<LONGLONG, LONGLONG>> requests;
};

TEST(ControlSampleRates, EachRateHasItsBit)
{
    // The bits double from 0x100 at 8000 up to 0x80000 at 96000. The match is exact: 47999 gives 0
    // although 48000 has a bit. 88200 also gives 0, which AnUnsupportedRateStopsAndIdles relies on
    // to reach the unsupported state.
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {8000, 0x100},   {11025, 0x200},  {12000, 0x400},   {14700, 0x800},   {16000, 0x1000},  {22050, 0x2000},
        {24000, 0x4000}, {29400, 0x8000}, {32000, 0x10000}, {44100, 0x20000}, {48000, 0x40000}, {96000, 0x80000},
        {88200, 0},      {0, 0},          {192000, 0},      {47999, 0}};
    for (const auto& [rate, bit] : table)
        EXPECT_EQ(SonvarHwRateBit(rate), bit) << rate;
}

// Fixture that puts doubles in place of the process-wide services the control uses at start-up:
// sync manager, notifier, command map and ambient properties. SetUp does not create the control.
// Each test calls Start itself, because HALs, storages and ambient values have to be in place
// before start-up reads them.
class AudioControl : public sonvar_test::ServedClasses {
protected:
    // The named HAL double, registered as "Inputs", records from `input` on that many inputs.
    void ServeInputsHal(sonvar_test::InputDouble& input, std::uint32_t inputs)
    {
        // input and inputs are static members of the double, so they outlive the test while the
        // InputDouble is a local of the test body. Each test that calls this sets them back to
        // nullptr and 0 after Stop, when the control no longer uses the HAL.
        NamedHal::input = &input;
        NamedHal::inputs = inputs;
        ASSERT_NO_FATAL_FAILURE(RegisterHal(L"Inputs", kNamedHalA));
        ServeByCreator(kNamedHalA, &MakeNamedHal);
    }
    void SetUp() override
    {
        OpenRegistry("sonvar_control");
        StartObjects();
        // Each double is made with new and held through a raw pointer whose reference belongs to
        // the fixture until TearDown. Tests can therefore still read what a double recorded after
        // the control has shut down, as TheShutDownStateStopsTheHardwareOnce does with the
        // notifier.
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        notifier = new NotifierDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQGeneric*>(notifier)), S_OK);
        cmdServer = new tovaline_test::FakeCmdMapServer();
        ASSERT_EQ(cmdServer->Install(), S_OK);
        ambient = new sonvar_test::AmbientDouble();
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, static_cast<IKQGeneric*>(ambient)), S_OK);
    }
    void TearDown() override
    {
        // The base teardown runs first and the fixture's own references go last, so the doubles
        // still exist while the base ends whatever was using them.
        ServedClasses::TearDown();
        sync->Release();
        notifier->Release();
        cmdServer->Release();
        ambient->Release();
    }
    HRESULT Send(const wchar_t* name, LONG value)
    {
        // Passes one VT_I4 value to the control as the notifier would. Such a variant owns no
        // memory, so it needs no VariantClear. The control must have been started, because the
        // pointer is used without a test.
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        return control->Notify(name, 1, &v);
    }
    void Start()
    {
        // Obtain hands out a counted reference to the process's single control, making it when
        // there is none. Stop gives that reference back, so each Start needs a Stop before the
        // next one can go through a fresh start-up.
        ASSERT_EQ(SonvarControl::Obtain(&control), S_OK);
        ASSERT_NE(control, nullptr);
    }
    // As the generic-object registry ends it: terminated (which lets go of
    // the command-map client slot's reference), then released.
    void Stop()
    {
        // The null test lets Stop run again, or after a Start that obtained nothing.
        // ConvertCommand::TearDown calls it whatever state the test left, and clearing the pointer
        // also lets that teardown skip calls on a control that is gone.
        if (control) {
            control->Term();
            control->Release();
        }
        control = nullptr;
    }
    // The warning flag of the user's audio HAL key; 99 when it is not there.
    static DWORD WarningFlag()
    {
        wchar_t path[512] = {};
        // 98 stands for a path that could not be built, which keeps that failure apart from 99 for
        // a missing key or value. Both differ from the 0 and 1 the tests expect.
        if (FAILED(KQConstructVersionRegKey(sonvar::kAudioHalKey, path, nullptr, 512)))
            return 98;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return 99;
        DWORD value = 99, type = 0, size = sizeof value;
        // The result is not checked because value starts at 99: when the key exists but holds no
        // such value, the preset is what the caller sees.
        RegQueryValueExW(key, L"Hw Warning Displayed", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return value;
    }
    tovaline_test::SyncManagerDouble* sync = nullptr;
    NotifierDouble* notifier = nullptr;
    tovaline_test::FakeCmdMapServer* cmdServer = nullptr;
    sonvar_test::AmbientDouble* ambient = nullptr;
    SonvarControl* control = nullptr;
};

TEST_F(AudioControl, StartsOnTheNullDriverWithoutConfiguredHals)
{
    Start();
    // GUID_NULL is how the control reports that the null driver is active. The driver still counts
    // as one HAL, so a count of 1 does not by itself show that a configured HAL was found.
    EXPECT_EQ(control->ActiveHal(), GUID_NULL);
    EXPECT_EQ(control->HalCount(), 1u);
    const tagSonvarHwDriverInfo info = control->DriverInfo();
    EXPECT_EQ(info.category, KQ_AUDIO_HAL_CATEGORY);
    EXPECT_EQ(std::u16string(info.name), u"Nul Audio Driver");
    tagKQMEDIANODEINFO node = {};
    ASSERT_EQ(control->GetInfo(&node), S_OK);
    EXPECT_EQ(node.idNode, CLSID_KQHwAudioControl);
    EXPECT_EQ(std::wstring(node.szName), L"Glimmerly Audio Hw Control");
    EXPECT_EQ(control->SampleRate(), 48000u);
    EXPECT_TRUE(control->RateSupported());
    EXPECT_EQ(control->FrameRateCode(), 9);
    EXPECT_EQ(control->VideoConfiguration(), 2);
    EXPECT_TRUE(control->Scrubbing());
    EXPECT_FALSE(control->MasterMute());
    EXPECT_EQ(control->ProgressFormat(), L"Audio processing %d/%d");
    EXPECT_EQ(control->FailureText(), L"Unable to complete the processing of the audio.");
    // The comparison covers the order as well as the names. Adding, removing or moving a
    // registration in the control's start-up has to be matched here.
    const std::vector<std::wstring> names = {L"KQ Current Transported Device Changed",
                                             L"Project Audio Sample Rate",
                                             L"Project Frame Rate",
                                             L"Project Video Configuration",
                                             L"KQAPP_STATE_CHANGE",
                                             L"Set Audio Scrubbing",
                                             L"Project Save State",
                                             L"Audio Master Mute",
                                             L"KQ Project Audio Cache Storage",
                                             L"Video Hal Changed"};
    EXPECT_EQ(notifier->registered, names);
    EXPECT_EQ(cmdServer->CallCount("announce 29"), 1);
    EXPECT_EQ(cmdServer->CallCount("client"), 1);
    Stop();
}

TEST_F(AudioControl, StartUpReadsTheAmbientSwitches)
{
    // Both values are the opposite of what a start-up without them gives, mute off and scrubbing
    // on. They have to be set before Start: the test passes only if start-up itself reads them.
    ambient->SetShort(L"Audio Master Mute", 1);
    ambient->SetShort(L"Set Audio Scrubbing", 0);
    Start();
    EXPECT_TRUE(control->MasterMute());
    EXPECT_FALSE(control->Scrubbing());
    Stop();
}

TEST_F(AudioControl, TheMissingConfigurationIsReportedOnce)
{
    // The flag goes from missing (99) to 1 on the first start and stays 1 on the second.
    // TheMissingConfigurationIsShownOnceUntilACleanStart checks the visible side of the same rule,
    // one message box for the two starts.
    EXPECT_EQ(WarningFlag(), 99u);
    Start();
    EXPECT_EQ(WarningFlag(), 1u);
    Stop();
    Start();
    EXPECT_EQ(WarningFlag(), 1u);
    EXPECT_EQ(control->ActiveHal(), GUID_NULL);
    Stop();
}

TEST_F(AudioControl, AHalThatCannotBeMadeFallsBackToTheNullDriver)
{
    // A class no module serves.
    ASSERT_NO_FATAL_FAILURE(RegisterHal(L"Stray", kStrayHal));
    // Reading the active keys back proves that the registration took effect. The null driver found
    // below is then due to a class that cannot be made, not to an empty configuration. count goes
    // in as the capacity, 6, and comes back as the number of keys, each of which the caller must
    // close.
    HKEY keys[6] = {};
    ULONG count = 6;
    ASSERT_EQ(KQHWGetActiveHalsKeys(sonvar::kAudioHalsKey, keys, &count, FALSE), S_OK);
    ASSERT_EQ(count, 1u);
    RegCloseKey(keys[0]);
    Start();
    EXPECT_EQ(control->ActiveHal(), GUID_NULL);
    EXPECT_EQ(control->HalCount(), 1u);
    EXPECT_EQ(std::u16string(control->DriverInfo().name), u"Nul Audio Driver");
    EXPECT_EQ(WarningFlag(), 1u);
    Stop();
}

TEST_F(AudioControl, AConfiguredHalIsActivated)
{
    EXPECT_EQ(WarningFlag(), 99u);
    Start(); // on the null driver: the warning is due
    Stop();
    ASSERT_EQ(WarningFlag(), 1u);
    // A registration made after the process read its active keys is seen.
    ASSERT_NO_FATAL_FAILURE(RegisterHal(L"Named", kNamedHalA));
    ServeByCreator(kNamedHalA, &MakeNamedHal);
    // opens is a static counter that keeps its value across tests, so it is set to zero just
    // before the start-up being measured.
    NamedHal::opens = 0;
    Start();
    EXPECT_EQ(control->ActiveHal(), kNamedHalA);
    EXPECT_EQ(control->HalCount(), 1u);
    EXPECT_EQ(std::u16string(control->DriverInfo().name), u"Named Audio Hal");
    EXPECT_EQ(control->DriverInfo().category, KQ_AUDIO_HAL_CATEGORY);
    EXPECT_GE(NamedHal::opens.load(), 1);
    EXPECT_EQ(WarningFlag(), 0u); // a clean start-up clears the flag
    Stop();
}

TEST_F(AudioControl, TwoHalsWithoutAVideoHalPickTheFirst)
{
    for (const auto& [name, clsid] : {std::pair{L"A Named", kNamedHalA}, std::pair{L"B Named", kNamedHalB}}) {
        ASSERT_NO_FATAL_FAILURE(RegisterHal(name, clsid));
    }
    ServeByCreator(kNamedHalA, &MakeNamedHal);
    Serve(kNamedHalB, sonvar_test::BuiltModule("libpendra_test_effects.so"));
    NamedHal::opens = 0;
    NamedHal::closes = 0;
    Start();
    EXPECT_EQ(control->HalCount(), 2u);
    EXPECT_EQ(control->ActiveHal(), kNamedHalA);
    // Each was closed after its protocols were read; only the picked one opened again.
    EXPECT_EQ(NamedHal::opens.load(), 3);
    // Two closes stand against three opens: both HALs were closed after the protocol check, and
    // the picked one, opened again, is still open because Stop has not run yet.
    EXPECT_EQ(NamedHal::closes.load(), 2);
    Stop();
}

// The video HAL the pick between several audio HALs asks for its kind.
constexpr GUID kVideoHal = {0x5A5A0004, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
// Global because the creator below is a plain function without captures. The test changes
// info.clsidHal between starts to make the same object report another kind of video hardware.
tovaline_test::FakeVideoControl g_videoHal;

// One creator answers for the audio doubles and for the video HAL, so it has to tell them apart by
// class. Anything other than kVideoHal goes on to MakeNamedHal with its class unchanged.
HRESULT MakeNamedHalOrVideoHal(REFCLSID clsid, REFIID riid, void** out)
{
    if (clsid == kVideoHal)
        return g_videoHal.QueryInterface(riid, out);
    return MakeNamedHal(clsid, riid, out);
}

TEST_F(AudioControl, TwoUsableHalsPickTheOneTheVideoHalsKindCallsFor)
{
    // A kind the control has no rule for. The last case uses it to show that an unknown video HAL
    // falls back to the first audio HAL, while the two software kinds share one audio HAL.
    const GUID other = {0x5A5A0005, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    const struct {
        GUID kind;
        GUID picked;
    } cases[] = {{sonvar::GUID_VideoHalKindHw, sonvar::CLSID_AudioHalForHwVideo},
                 {sonvar::GUID_VideoHalKindSw1, sonvar::CLSID_AudioHalForSwVideo},
                 {sonvar::GUID_VideoHalKindSw2, sonvar::CLSID_AudioHalForSwVideo},
                 {other, kNamedHalA}};
    const std::pair<const wchar_t*, GUID> hals[] = {{L"A First", kNamedHalA},
                                                    {L"B For hardware video", sonvar::CLSID_AudioHalForHwVideo},
                                                    {L"C For software video", sonvar::CLSID_AudioHalForSwVideo}};
    for (const auto& [name, clsid] : hals) {
        ASSERT_NO_FATAL_FAILURE(RegisterHal(name, clsid));
    }
    HKEY video = KQRegisterVideoHAL(L"Video", &kVideoHal, sonvar::ModuleInstance(), 1);
    ASSERT_NE(video, nullptr);
    RegCloseKey(video);
    ServeByCreator(kNamedHalA, &MakeNamedHalOrVideoHal);
    Serve(kVideoHal, sonvar_test::BuiltModule("libpendra_test_effects.so"));
    Serve(sonvar::CLSID_AudioHalForSwVideo, sonvar_test::BuiltModule("libpendra_test_effects.so"));
    // A kind whose audio HAL is not usable here falls to the first.
    g_videoHal.info.clsidHal = sonvar::GUID_VideoHalKindHw;
    Start();
    // Three audio HALs are registered, but the one for hardware video is not served yet, so two
    // are usable. The video HAL asks for exactly the one that is absent, and the first usable HAL
    // is taken instead.
    EXPECT_EQ(control->HalCount(), 2u);
    EXPECT_EQ(control->ActiveHal(), kNamedHalA);
    Stop();
    Serve(sonvar::CLSID_AudioHalForHwVideo, sonvar_test::BuiltModule("libpendra_test_effects.so"));
    // The choice is made during start-up, so each case needs its own Start and Stop. By now all
    // three audio HALs are served, hence a count of 3 in every round.
    for (const auto& c : cases) {
        g_videoHal.info.clsidHal = c.kind;
        Start();
        EXPECT_EQ(control->HalCount(), 3u);
        EXPECT_EQ(control->ActiveHal(), c.picked) << platform::GuidToString(c.kind);
        Stop();
    }
}

TEST_F(AudioControl, ShutDownEndsEveryThreadAndClosesTheHal)
{
    sonvar_test::InputDouble input;
    ASSERT_NO_FATAL_FAILURE(ServeInputsHal(input, 2));
    NamedHal::closes = 0;
    Start();
    EXPECT_TRUE(control->TransportThreadRunning());
    EXPECT_TRUE(control->CacheWorkerRunning());
    EXPECT_TRUE(control->RecordThreadRunning());
    // The checks that follow do not wait, so the notification must have ended the transport, cache
    // and record threads before it returns. The record thread was running only because this HAL
    // has inputs; on the null driver it is not started.
    ASSERT_EQ(Send(L"KQAPP_STATE_CHANGE", 0x8), S_OK);
    EXPECT_FALSE(control->TransportThreadRunning());
    EXPECT_FALSE(control->CacheWorkerRunning());
    EXPECT_FALSE(control->RecordThreadRunning());
    EXPECT_EQ(control->HalCount(), 0u);
    EXPECT_GE(NamedHal::closes.load(), 1);
    Stop();
    NamedHal::input = nullptr;
    NamedHal::inputs = 0;
}

// With a user to answer them, the start-up's warnings are message boxes.
class AudioControlWithUser : public AudioControl {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for its whole life, so both are
        // static rather than locals of SetUp. The platform variable is set earlier for a similar
        // reason: it is read when the application object is constructed.
        static int argc = 1;
        static char name[] = "sonvar_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        // Every box shown is noted and answered.
        auto* poll = new QTimer(m_app.get());
        // A modal message box runs its own event loop inside Start, and this timer fires within
        // that loop. Without it nobody would answer the box and Start would not return. The
        // visibility test keeps a box that is already closed from being noted again. The timer is
        // a child of the application and goes with it.
        QObject::connect(poll, &QTimer::timeout, poll, [this] {
            auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            shown.push_back(box->text().toStdWString());
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else if (box->defaultButton())
                box->defaultButton()->click();
        });
        poll->start(5);
        // The base set-up comes after the application and the running mode, so both are in place
        // before any test can start the control. TearDown goes the other way round.
        AudioControl::SetUp();
    }
    void TearDown() override
    {
        // The control's services are torn down while the application still exists. Resetting it
        // first would take away the event loop and the timer that answers a box.
        AudioControl::TearDown();
        m_app.reset();
    }
    std::unique_ptr<QApplication> m_app;
    std::vector<std::wstring> shown;
};

// The two warnings are distinct: this one means that no audio HAL is registered, the next that a
// registered one could not be started. The tests compare the whole text, line break included.
const std::wstring kNotConfigured = L"Audio Hw has not been properly configured (running in null hw mode).";
const std::wstring kInitFailed = L"Errors encountered while initializing the currently configured Audio Hw "
                                 L"(continuing in null hw mode).\nPlease verify your hw installation.";

TEST_F(AudioControlWithUser, TheMissingConfigurationIsShownOnceUntilACleanStart)
{
    Start();
    EXPECT_EQ(shown, std::vector<std::wstring>{kNotConfigured});
    Stop();
    Start();
    EXPECT_EQ(shown.size(), 1u) << "shown once";
    Stop();
    // A clean start-up shows nothing and clears the flag, so the next problem is shown again.
    ASSERT_NO_FATAL_FAILURE(RegisterHal(L"Named", kNamedHalA));
    ServeByCreator(kNamedHalA, &MakeNamedHal);
    Start();
    EXPECT_EQ(control->ActiveHal(), kNamedHalA);
    EXPECT_EQ(shown.size(), 1u);
    Stop();
    EXPECT_EQ(WarningFlag(), 0u);
    ASSERT_NO_FATAL_FAILURE(RegisterHal(L"Stray", kStrayHal));
    // Named is still registered, yet with Stray failing beside it the start ends on the null
    // driver and brings a new box. The box appears although one was shown earlier, because the
    // clean start in between set the flag back to 0.
    Start();
    EXPECT_EQ(control->ActiveHal(), GUID_NULL);
    EXPECT_EQ(shown, (std::vector<std::wstring>{kNotConfigured, kInitFailed}));
    Stop();
}

TEST_F(AudioControlWithUser, AHalThatFailsIsShownWithTheInitialisationWarningAndTheNullDriverPlays)
{
    // A class no module serves, and a "Clsid" stored as a number, which names no HAL.
    ASSERT_NO_FATAL_FAILURE(RegisterHal(L"Stray", kStrayHal));
    HKEY numbered = KQRegisterLowerAudioHAL(L"Numbered", &kNamedHalB, sonvar::ModuleInstance(), 1);
    ASSERT_NE(numbered, nullptr);
    const DWORD number = 7;
    // Overwrites the class string written by the registration with a REG_DWORD under the same
    // value name. The class kNamedHalB itself can be made, so ending on the null driver shows that
    // the entry was refused for its type.
    ASSERT_EQ(RegSetValueExW(numbered, L"Clsid", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    RegCloseKey(numbered);
    ServeByCreator(kNamedHalB, &MakeNamedHal);
    Start();
    // Two HALs fail here but the list holds exactly one text: the warning covers the start-up as a
    // whole, not each HAL.
    EXPECT_EQ(shown, std::vector<std::wstring>{kInitFailed});
    EXPECT_EQ(control->ActiveHal(), GUID_NULL);
    EXPECT_EQ(std::u16string(control->DriverInfo().name), u"Nul Audio Driver");
    EXPECT_EQ(WarningFlag(), 1u);
    Stop();
}

TEST_F(AudioControl, TheStoragesAndTheCacheWorkerComeWithTheStartUp)
{
    Start();
    ComPtr<IKQHwMediaStores> stores;
    ASSERT_EQ(control->QueryInterface(IID_IKQHwStorage, stores.put_void()), S_OK);
    // Starts at 9 so that the 0 expected below must have been written by GetStoreCount.
    DWORD count = 9;
    ASSERT_EQ(stores->GetStoreCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // A non-null start value proves that a refused QueryInterface clears the out pointer. The
    // control offers the single-store interface only when it has a storage; once two are
    // configured, the same query succeeds.
    void* store = reinterpret_cast<void*>(1);
    EXPECT_EQ(control->QueryInterface(IID_IKQHwMediaStore, &store), E_NOINTERFACE);
    EXPECT_EQ(store, nullptr);
    stores = nullptr;
    Stop();

    wchar_t family[1024] = {};
    ASSERT_TRUE(SUCCEEDED(KQConstructVersionRegKey(L"Hardware\\Audio\\QB Audio Hal", nullptr, family, 1024)));
    for (int n : {1, 2}) {
        const std::wstring folder = (m_folder / ("storage" + std::to_string(n))).wstring();
        // Each storage has its own numbered key under the HAL family, with Active, Name and Path.
        // The keys are written between Stop and the next Start, because the control counts its
        // storages from what start-up finds.
        const std::wstring key = std::wstring(family) + L"\\Storage #" + std::to_wstring(n);
        const DWORD on = 1;
        HKEY sub = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
        RegSetValueExW(sub, L"Active", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        // The size is in bytes and includes the terminating null: four letters and the null make 5
        // wide characters.
        RegSetValueExW(sub, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Disk"), 5 * sizeof(wchar_t));
        RegSetValueExW(sub, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(sub);
    }
    Serve(sonvar::CLSID_SonvarWavParser, sonvar_test::BuiltModule("libharlen.so"));
    Start();
    EXPECT_TRUE(control->CacheWorkerRunning());
    // The cache already holds its full set of blocks although no clip exists yet, so this count
    // says nothing about clips. BlocksOf is what shows how many belong to one clip.
    EXPECT_EQ(control->Cache().BlockCount(), sonvar::kCacheBlocks);
    ASSERT_EQ(control->QueryInterface(IID_IKQHwStorage, stores.put_void()), S_OK);
    ASSERT_EQ(stores->GetStoreCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    ComPtr<IKQHwMediaStore> first;
    ASSERT_EQ(control->QueryInterface(IID_IKQHwMediaStore, first.put_void()), S_OK);
    // A clip made in the first storage is filled by the worker in the background.
    tagAudioChannelFormat format = sonvar::DefaultChannelFormat(48000);
    ComPtr<IKQHwClip> clip;
    // OpenMediaFile is shared with video storages, so its format parameter has the video type. The
    // audio format travels through a cast, and the receiving store has to read it as
    // tagAudioChannelFormat.
    ASSERT_EQ(first->OpenMediaFile(L"take1", 0x1000, 0, nullptr,
                                   reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format), clip.put(),
                                   sonvar::CLSID_SonvarWavParser),
              S_OK);
    ComPtr<IKQHwAudioClip> audio;
    ASSERT_EQ(clip->QueryInterface(IID_IKQHwAudioClip, audio.put_void()), S_OK);
    ComPtr<sonvar::CKQAudioData> block;
    block.attach(new sonvar::CKQAudioData());
    block->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
    // 60000 samples at 48000 are 1.25 seconds. Cache blocks hold one second each, so the clip
    // needs two: samples 0 to 47999 in the first and the remaining 12000 in the second.
    block->SetCount(60000);
    ASSERT_EQ(audio->AppendClipAudio(block.get()), S_OK);
    ASSERT_EQ(audio->FlushClip(), S_OK);
    ASSERT_EQ(audio->AcceptClipTriple(0, 0, 60000), S_OK);
    // AcceptClipTriple only queues the blocks and the worker thread fills them, so the test waits
    // for the queue to run empty before it counts.
    control->Cache().WaitIdle();
    EXPECT_EQ(control->Cache().BlocksOf(static_cast<sonvar::CAudioHwClip*>(audio.get())), 2u);
    // Suspended file access closes the clip's file until the last resumption.
    ASSERT_EQ(control->SuspendFileAccess(TRUE), S_OK);
    ASSERT_EQ(control->SuspendFileAccess(TRUE), S_OK);
    ComPtr<sonvar::CKQAudioData> probe;
    probe.attach(new sonvar::CKQAudioData());
    probe->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    probe->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
    probe->SetCount(10);
    EXPECT_EQ(audio->ReadClipAudio(probe.get()), E_UNEXPECTED);
    ASSERT_EQ(control->SuspendFileAccess(FALSE), S_OK);
    EXPECT_EQ(audio->ReadClipAudio(probe.get()), E_UNEXPECTED);
    ASSERT_EQ(control->SuspendFileAccess(FALSE), S_OK);
    // Suspensions are counted: two TRUE calls need two FALSE calls, and the read between them
    // still fails. A third FALSE finds the count at zero and reports S_FALSE instead of going
    // below it.
    EXPECT_EQ(control->SuspendFileAccess(FALSE), S_FALSE);
    EXPECT_EQ(audio->ReadClipAudio(probe.get()), S_OK);
    EXPECT_EQ(probe->GetCount(), 10u);
    probe = nullptr;
    // One record stream at a time.
    IUnknown* stream = nullptr;
    ASSERT_EQ(first->CreateRecordClipList(0x1000, &stream), S_OK);
    IUnknown* second = nullptr;
    EXPECT_EQ(first->CreateRecordClipList(0x1000, &second), STG_E_TOOMANYOPENFILES);
    EXPECT_EQ(second, nullptr);
    // Giving back the first stream frees the single slot, so the creation that follows succeeds
    // where the previous one got STG_E_TOOMANYOPENFILES.
    stream->Release();
    ASSERT_EQ(first->CreateRecordClipList(0x1000, &stream), S_OK);
    stream->Release();
    EXPECT_FALSE(control->RecordThreadRunning()); // the null driver has no input
    // The control lives while clips and storages are held.
    ULONG refs = control->AddRef();
    // The count is read by taking one more reference and giving it back at once. Clips, stores and
    // the store list are still held here, which is what keeps it at 5 or more.
    control->Release();
    EXPECT_GE(refs, 5u);
    audio = nullptr;
    clip = nullptr;
    block = nullptr;
    first = nullptr;
    stores = nullptr;
    // Term is called here by hand and again inside Stop, so it has to accept a second call. Every
    // clip and store reference was dropped just before.
    control->Term();
    EXPECT_FALSE(control->CacheWorkerRunning());
    Stop();
}

TEST_F(AudioControl, InputPortsAreMadeFoundListedAndDeleted)
{
    Start();
    void* none = nullptr;
    // Each refused call changes one thing from the accepted form: the second argument, the third,
    // or the name, which may not be empty. Of the pairs tried, 2 with 1 is the one that makes a
    // port.
    EXPECT_EQ(control->CreateMediaPort(L"TL 1", 1, 1, &none), E_INVALIDARG);
    EXPECT_EQ(control->CreateMediaPort(L"TL 1", 2, 2, &none), E_INVALIDARG);
    EXPECT_EQ(control->CreateMediaPort(L"", 2, 1, &none), E_INVALIDARG);
    IUnknown* port = nullptr;
    ASSERT_EQ(control->CreateMediaPort(L"TL 1", 2, 1, reinterpret_cast<void**>(&port)), S_OK);
    IUnknown* again = nullptr;
    // Asking again for an existing name returns kPortExists and the same port, with a reference of
    // its own that has to be released. Callers must not take this code for S_OK.
    EXPECT_EQ(control->CreateMediaPort(L"TL 1", 2, 1, reinterpret_cast<void**>(&again)), sonvar::kPortExists);
    EXPECT_EQ(again, port);
    again->Release();
    tagKQMEDIANODEINFO info = {};
    control->GetInfo(&info);
    EXPECT_EQ(info.dwNumInputs, 1u);
    // The port's sync port counts samples at the project rate and signals the port's event.
    ComPtr<corbel_host::IKQSyncPort> sync;
    ASSERT_EQ(control->FindMediaPort(L"TL 1", sonvar::IID_SonvarSyncPort, sync.put_void()), S_OK);
    // The downcast holds because the installed sync manager is a double whose ports are
    // SyncPortDouble objects. double_ is not counted; sync keeps the object alive, so sync may be
    // cleared only after the last use of double_.
    auto* double_ = static_cast<tovaline_test::SyncPortDouble*>(sync.get());
    EXPECT_EQ(double_->timeFormat, KQTF_AUDIO_SAMPLES);
    EXPECT_EQ(double_->timeRate, 48000.0);
    EXPECT_NE(double_->event, nullptr);
    ComPtr<IKQMediaPort> found;
    EXPECT_EQ(control->FindMediaPort(L"TL 1", IID_IKQMediaPort, found.put_void()), S_OK);
    EXPECT_EQ(control->FindMediaPort(L"TL 2", IID_IKQMediaPort, found.put_void()), E_NOINTERFACE);
    // Counts the ports by walking a fresh enumerator, so each call sees the list as it stands
    // then. Every item arrives with a reference, released at once; otherwise a deleted port would
    // be kept alive by the count itself.
    auto listed = [&] {
        ComPtr<IEnumUnknown> ports;
        EXPECT_EQ(control->EnumMediaPorts(1, IID_IKQMediaPort, ports.put()), S_OK);
        int n = 0;
        IUnknown* next = nullptr;
        while (ports->Next(1, &next, nullptr) == S_OK) {
            next->Release();
            ++n;
        }
        return n;
    };
    EXPECT_EQ(listed(), 1);
    found = nullptr;
    // Deleted, the port is neither found, listed nor counted; its name makes a new one.
    EXPECT_EQ(control->DeleteMediaPort(L"TL 1"), S_OK);
    EXPECT_EQ(control->DeleteMediaPort(L"TL 1"), E_FAIL);
    // Deletion takes the event away from the sync port at once, although the test still holds that
    // port. Later sync signals can then no longer reach a deleted port's event.
    EXPECT_EQ(double_->event, nullptr);
    EXPECT_EQ(listed(), 0);
    control->GetInfo(&info);
    EXPECT_EQ(info.dwNumInputs, 0u);
    EXPECT_EQ(control->FindMediaPort(L"TL 1", IID_IKQMediaPort, found.put_void()), E_NOINTERFACE);
    // The name can be used again even while the deleted port's entry waits to be removed, so the
    // control may briefly hold two entries for one name. The loop below allows about ten seconds
    // for the transport thread to bring that down to one.
    IUnknown* renewed = nullptr;
    ASSERT_EQ(control->CreateMediaPort(L"TL 1", 2, 1, reinterpret_cast<void**>(&renewed)), S_OK);
    // The transport thread removes the deleted entry on its next round.
    for (int i = 0; i < 10000 && control->PortEntryCount() != 1u; ++i)
        Sleep(1);
    EXPECT_EQ(control->PortEntryCount(), 1u);
    EXPECT_EQ(listed(), 1);
    // port, the deleted one, is still a valid object here: deletion takes it out of the control's
    // list, and the test's own reference keeps it until it is released.
    renewed->Release();
    port->Release();
    sync = nullptr;
    Stop();
}

TEST_F(AudioControl, InputGainsStopAtEightChannels)
{
    Start();
    float gains[8] = {};
    // A count of zero asks for nothing, so the null buffer is accepted; with a count of one the
    // same null is an error. Gains can be set for channels 0 to 7 even without an input, while
    // reading them needs channels that the HAL really has.
    EXPECT_EQ(control->GetInputGains(0, 0, nullptr), S_OK);
    EXPECT_EQ(control->GetInputGains(0, 1, nullptr), E_POINTER);
    EXPECT_EQ(control->GetInputGains(0, 1, gains), E_INVALIDARG); // the null driver has no input
    EXPECT_EQ(control->GetInputLevels(0, 2, gains), E_INVALIDARG);
    EXPECT_EQ(control->SetInputGain(1, 8, 0.5f), E_INVALIDARG);
    EXPECT_EQ(control->SetInputGain(1, 7, 0.5f), S_OK);
    Stop();
}

TEST_F(AudioControl, TheCommandsToggleTheSwitches)
{
    Start();
    // Reads a switch back through the ambient double and converts it to a long, so the checks do
    // not depend on the type the control stored. The original variant is cleared after the
    // conversion.
    auto value = [&](const wchar_t* name) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(ambient->GetAmbientValue(name, &v), S_OK) << name;
        VARIANT i4;
        VariantInit(&i4);
        VariantChangeType(&i4, &v, 0, VT_I4);
        VariantClear(&v);
        return i4.lVal;
    };
    ASSERT_EQ(control->ExecuteCmd(sonvar::KQCMDMAP_AudioControl, sonvar::KQCMD_AudioToggleScrubbing, nullptr), S_OK);
    EXPECT_EQ(value(L"Set Audio Scrubbing"), 0); // scrubbing was on
    ASSERT_EQ(control->ExecuteCmd(sonvar::KQCMDMAP_AudioControl, sonvar::KQCMD_AudioToggleMasterMute, nullptr), S_OK);
    EXPECT_EQ(value(L"Audio Master Mute"), 1);
    ASSERT_EQ(control->ExecuteCmd(sonvar::KQCMDMAP_AudioControl, sonvar::KQCMD_AudioTogglePeakScale, nullptr), S_OK);
    // Compared with 0 rather than 1, because what counts is that the switch is on and not which
    // non-zero value stands for it.
    EXPECT_NE(value(L"Scale Display to Peak Level"), 0); // unread: on
    ASSERT_EQ(control->ExecuteCmd(sonvar::KQCMDMAP_AudioControl, sonvar::KQCMD_AudioTogglePeakScale, nullptr), S_OK);
    EXPECT_EQ(value(L"Scale Display to Peak Level"), 0);
    // Converting files needs a context to take its list from, so a null one is an error. A command
    // the control does not know is let through with S_OK.
    EXPECT_EQ(control->ExecuteCmd(sonvar::KQCMDMAP_AudioControl, sonvar::KQCMD_AudioConvertFiles, nullptr), E_POINTER);
    EXPECT_EQ(control->ExecuteCmd(sonvar::KQCMDMAP_AudioControl, GUID_NULL, nullptr), S_OK);
    WORD state = 0;
    EXPECT_EQ(control->GetCmdEnableState(sonvar::KQCMDMAP_AudioControl, GUID_NULL, &state), E_NOTIMPL);
    Stop();
}

TEST_F(AudioControl, TheRenderRequestSetsTheOutputToTheTimeline)
{
    Start();
    ScriptedPort port;
    EXPECT_EQ(control->RenderRequest(&port, 0, 48000), 170); // neither playing nor rendering
    EXPECT_TRUE(port.requests.empty());
    EXPECT_EQ(control->SetStateBits(0x4), E_ACCESSDENIED); // no input to monitor
    // State bit 0x1 is what lets RenderRequest ask the port. The same call a few lines above
    // returned without a single request. Bit 0x4 is refused on the null driver because it needs an
    // input.
    ASSERT_EQ(control->SetStateBits(0x1), S_OK);
    // An empty answer ends the request instead of moving on one sample at a time.
    EXPECT_EQ(control->RenderRequest(&port, 0, 48000), S_OK);
    EXPECT_EQ(port.requests.size(), 1u);
    EXPECT_FALSE(control->OutputRunning());
    EXPECT_EQ(control->OutputChannelMask(), 3u);
    // A mono timeline answered in two parts: the rest is asked once, the output takes one channel.
    port.requests.clear();
    // RequestData picks its answer by the number of requests recorded, so clearing requests also
    // rewinds the script; leaving the old entry in place would start with the second answer.
    port.script = {{0, 1000, 1, S_OK}, {1000, 48000, 1, S_OK}};
    EXPECT_EQ(control->RenderRequest(&port, 0, 48000), S_OK);
    ASSERT_EQ(port.requests.size(), 2u);
    // The first request is {0, 48000} and the answer reaches 1000, so the second asks for the
    // rest, {1000, 48000}. It is answered in full, which ends the loop at two requests.
    EXPECT_EQ(port.requests[1], (std::pair<LONGLONG, LONGLONG>{1000, 48000}));
    EXPECT_TRUE(control->OutputRunning());
    EXPECT_EQ(control->OutputChannelMask(), 1u);
    // A failure is returned and leaves the output at its default.
    port.requests.clear();
    port.script = {{0, 0, 0, static_cast<HRESULT>(0xD62E0C01)}};
    EXPECT_EQ(control->RenderRequest(&port, 0, 48000), static_cast<HRESULT>(0xD62E0C01));
    EXPECT_FALSE(control->OutputRunning());
    // Mask 3, two channels, is the default that is also seen after the empty answer. It comes back
    // after the mono run, so a failed request does not keep the one-channel layout of the request
    // before it.
    EXPECT_EQ(control->OutputChannelMask(), 3u);
    control->ClearStateBits(0x1);
    EXPECT_EQ(control->StateBits(), 0);
    Stop();
}

// Told when a recording ends.
class EndSink final : public tovaline_test::FixtureObject<sonvar::ISonvarRecordSink> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    // Runs on the thread that reports the recording while the test waits on its own, hence the
    // lock. Every code is kept in order, and any code other than kRecordItemRecording counts as
    // the end, failures included.
    STDMETHODIMP OnEvent(DWORD code, DWORD, DWORD, DWORD) override
    {
        std::lock_guard hold(lock);
        codes.push_back(static_cast<HRESULT>(code));
        if (code != sonvar::kRecordItemRecording)
            ended.notify_all();
        return S_OK;
    }
    // The condition looks at the last stored code, so a recording that ended before the call
    // returns at once and no wake-up is lost. There is no time limit: the wait lasts until an end
    // code arrives.
    void WaitEnd()
    {
        std::unique_lock hold(lock);
        ended.wait(hold, [this] { return !codes.empty() && codes.back() != sonvar::kRecordItemRecording; });
    }
    std::mutex lock;
    std::condition_variable ended;
    std::vector<HRESULT> codes;
};

TEST_F(AudioControl, AHalWithTwelveInputsRecordsOnEightThroughTheRecordThread)
{
    sonvar_test::InputDouble input;
    ASSERT_NO_FATAL_FAILURE(ServeInputsHal(input, 12));
    Serve(sonvar::CLSID_SonvarWavParser, sonvar_test::BuiltModule("libharlen.so"));
    Start();
    EXPECT_EQ(control->ActiveHal(), kNamedHalA);
    EXPECT_EQ(control->DriverFormat().inputs, 8); // a block carries no more
    EXPECT_TRUE(control->RecordThreadRunning());
    float gains[8] = {};
    EXPECT_EQ(control->GetInputGains(0, 8, gains), S_OK);
    // The range is checked as first channel plus count: 4 + 5 = 9 exceeds the 8 inputs the control
    // keeps, while 0 + 8 just fits.
    EXPECT_EQ(control->GetInputGains(4, 5, gains), E_INVALIDARG);

    tagKQHalStorageDesc desc{};
    desc.dwFieldMask = KQHW_STORE_MASK_REQUIRED;
    desc.dwMediaType = 2;
    // The descriptor takes a pointer to writable characters, so the path sits in a named string
    // that outlives the AddStore call. A temporary would leave pszRootPath dangling.
    std::wstring path = (m_folder / "storage1").wstring();
    desc.pszRootPath = path.data();
    desc.pszText2 = const_cast<wchar_t*>(L"Disk");
    ASSERT_EQ(control->Stores().AddStore(&desc), S_OK);
    IUnknown* made = nullptr;
    // Stores are numbered from 1, as in GetStore, so At(1) is the storage added just above.
    ASSERT_EQ(control->Stores().At(1)->CreateRecordClipList(0x1000, &made), S_OK);
    // The IUnknown pointer goes back through the record-list interface it stands for before the
    // cast to the class. The steps matter for a class with several interfaces, where a direct cast
    // could be ambiguous or give a wrong address.
    auto* stream = static_cast<sonvar::CAudioRecordStream*>(static_cast<sonvar::IKQHwAudioRecordClipList*>(made));
    sonvar::tagKQHwRecordClipItem item;
    item.id = 1;
    item.name = const_cast<wchar_t*>(L"take1");
    item.format = sonvar::DefaultChannelFormat(48000);
    item.length = 4800;
    ASSERT_EQ(stream->AddItems(&item, 1), S_OK);
    EndSink sink;
    ASSERT_EQ(stream->SetNotify(&sink, 960, 0), S_OK);
    // The two blocks lie end to end, 0 to 2399 and 2400 to 4799, and give exactly the 4800 samples
    // of the item. They are queued before StartRecord, so the result does not depend on when the
    // record thread first looks.
    input.Capture(0, 2400);
    input.Capture(2400, 2400);
    ASSERT_EQ(stream->StartRecord(0), S_OK);
    sink.WaitEnd();
    EXPECT_EQ(sink.codes.back(), S_OK);
    EXPECT_EQ(stream->Recorded(), 4800);
    LONGLONG recorded = 0;
    ASSERT_EQ(stream->StopRecord(&recorded), S_OK);
    EXPECT_EQ(recorded, 4800);
    stream->Release();
    Stop();
    EXPECT_EQ(control, nullptr);
    NamedHal::input = nullptr;
    NamedHal::inputs = 0;
}

TEST_F(AudioControl, TheAlsaHalsSoftwareInputRecordsItsFileSampleForSample)
{
    // The input's sound: a stereo file of known 16-bit samples.
    const auto source = m_folder / "sound.wav";
    std::vector<std::int16_t> samples(2 * 9600);
    // Neighbouring values differ by 37 apart from the wrap at 20000, and left and right alternate,
    // so a swapped channel or a shifted frame shows in the comparison. The first values are
    // -10000, -9963 and -9926. The file holds 9600 frames, twice what is recorded.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((static_cast<int>(i) * 37) % 20000 - 10000);
    sonvar_test::WriteWav16(source, 2, 48000, samples);
    // {6B0E2D71-3C4A-4E58-9B1F-7D2A5C8E4F10}
    constexpr GUID kAlsaHal = {0x6B0E2D71, 0x3C4A, 0x4E58, {0x9B, 0x1F, 0x7D, 0x2A, 0x5C, 0x8E, 0x4F, 0x10}};
    HKEY hal = KQRegisterLowerAudioHAL(L"ALSA", &kAlsaHal, sonvar::ModuleInstance(), 1);
    ASSERT_NE(hal, nullptr);
    // ALSA's "null" device discards what is played, so no sound hardware is needed. The input
    // comes from the file named in InputFile, which lets the test know every sample in advance.
    const std::wstring pcm = L"null", file = source.wstring();
    RegSetValueExW(hal, L"PcmName", 0, REG_SZ, reinterpret_cast<const BYTE*>(pcm.c_str()),
                   static_cast<DWORD>((pcm.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(hal, L"InputFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hal);
    Serve(kAlsaHal, sonvar_test::BuiltModule("libAlsaAudioHal.so"));
    Serve(sonvar::CLSID_SonvarWavParser, sonvar_test::BuiltModule("libharlen.so"));
    Serve(CLSID_KQAudioData, sonvar_test::BuiltModule("libsonvar.so"));
    Start();
    ASSERT_EQ(control->ActiveHal(), kAlsaHal);
    EXPECT_EQ(control->DriverFormat().inputs, 2);
    ASSERT_TRUE(control->RecordThreadRunning());

    tagKQHalStorageDesc desc{};
    desc.dwFieldMask = KQHW_STORE_MASK_REQUIRED;
    desc.dwMediaType = 2;
    std::wstring path = (m_folder / "storage1").wstring();
    desc.pszRootPath = path.data();
    desc.pszText2 = const_cast<wchar_t*>(L"Disk");
    ASSERT_EQ(control->Stores().AddStore(&desc), S_OK);
    IUnknown* made = nullptr;
    ASSERT_EQ(control->Stores().At(1)->CreateRecordClipList(0x1000, &made), S_OK);
    auto* stream = static_cast<sonvar::CAudioRecordStream*>(static_cast<sonvar::IKQHwAudioRecordClipList*>(made));
    sonvar::tagKQHwRecordClipItem item;
    item.id = 1;
    item.name = const_cast<wchar_t*>(L"take1");
    item.format = sonvar::DefaultChannelFormat(48000, 16);
    // The default format has one channel. Stereo needs the channel count, the mask count, the
    // second channel's mask and the wave header's count to agree, and the ValidateChannelFormat
    // check below confirms that they do before the item is used.
    item.format.channels = 2;
    item.format.maskCount = 2;
    item.format.masks[1] = 2;
    item.format.wave.nChannels = 2;
    ASSERT_NE(sonvar::ValidateChannelFormat(item.format), 0u);
    item.length = 4800;
    ASSERT_EQ(stream->AddItems(&item, 1), S_OK);
    EndSink sink;
    ASSERT_EQ(stream->SetNotify(&sink, 960, 0), S_OK);
    ASSERT_EQ(stream->StartRecord(0), S_OK);
    sink.WaitEnd();
    EXPECT_EQ(sink.codes.back(), S_OK);
    LONGLONG recorded = 0;
    ASSERT_EQ(stream->StopRecord(&recorded), S_OK);
    EXPECT_EQ(recorded, 4800);
    stream->Release();
    Stop();

    // The take is read only after the stream was released and the control stopped, so nothing is
    // still writing it.
    const sonvar_test::WavFile take = sonvar_test::ReadWav(m_folder / "storage1" / "take1.wav");
    ASSERT_EQ(take.channels, 2);
    ASSERT_EQ(take.rate, 48000u);
    ASSERT_EQ(take.samples.size(), 2u * 4800);
    // The take may be stored with 16 or 24 bits. A 16-bit value widened to 24 bits is multiplied
    // by 256, so -10000 has to read back as -2560000. Sample i is compared with source sample i,
    // which also requires the recording to begin at the start of the file.
    const int scale = take.bits == 24 ? 256 : 1;
    for (std::size_t i = 0; i < take.samples.size(); ++i)
        ASSERT_EQ(take.samples[i], samples[i] * scale) << i;
}

// Counts what it is told of the input's configuration.
class InputConfigSink final : public tovaline_test::FixtureObject<IKQHwAudioInputConfigAdviseSink> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQHwAudioInputConfigAdviseSink)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwAudioInputConfigAdviseSink*>(this);
        AddRef();
        return S_OK;
    }
    // Keeps only what the test compares: the rate and the gain of the second channel. format is
    // used without a null test, so the control must pass one even when it reports that the input
    // is off.
    STDMETHODIMP OnInputConfigChanged(BOOL on, const sonvar::tagAudioChannelFormat* format, const float* gains) override
    {
        ++calls;
        active = on;
        rate = format->wave.nSamplesPerSec;
        gain1 = gains[1];
        return S_OK;
    }
    int calls = 0;
    BOOL active = FALSE;
    DWORD rate = 0;
    float gain1 = 0;
};

TEST_F(AudioControl, TheInputIsConfiguredAndItsSinksTold)
{
    sonvar_test::InputDouble input;
    ASSERT_NO_FATAL_FAILURE(ServeInputsHal(input, 2));
    Start();
    // The sinks live on the stack while the control holds pointers to them, so Stop has to run
    // before this scope ends; other is still registered at that point.
    InputConfigSink mine, other;
    ASSERT_EQ(control->SetInputConfigSink(5, &mine), S_OK);
    ASSERT_EQ(control->SetInputConfigSink(6, &other), S_OK);
    EXPECT_EQ(control->SetInputConfigSink(6, &mine), S_OK); // the key keeps its sink
    EXPECT_EQ(mine.calls, 1);                               // told at once
    EXPECT_FALSE(mine.active);
    tagAudioChannelFormat format = sonvar::DefaultChannelFormat(44100);
    format.channels = 2;
    format.maskCount = 2;
    format.masks[1] = 2;
    format.wave.nChannels = 2;
    ASSERT_EQ(control->SetInputFormat(TRUE, &format), S_OK);
    EXPECT_EQ(control->StateBits() & 0x4, 0x4);
    EXPECT_EQ(input.rate, 44100u);
    // Both channels are selected: the masks 1 and 2 of the two format entries combine to 0x3.
    EXPECT_EQ(input.mask, 0x3u);
    EXPECT_GE(input.prepares, 1);
    EXPECT_EQ(mine.calls, 2);
    EXPECT_TRUE(mine.active);
    EXPECT_EQ(mine.rate, 44100u);
    ASSERT_EQ(control->SetInputFormat(TRUE, &format), S_OK); // nothing changes
    EXPECT_EQ(mine.calls, 2);
    BOOL on = FALSE;
    tagAudioChannelFormat read{};
    ASSERT_EQ(control->GetInputFormat(&on, &read), S_OK);
    EXPECT_TRUE(on);
    EXPECT_EQ(read.masks[1], 2u);
    EXPECT_EQ(control->GetInputFormat(nullptr, &read), E_POINTER);
    float levels[2] = {};
    EXPECT_EQ(control->GetInputLevels(0, 2, levels), S_OK); // monitoring now
    EXPECT_EQ(control->GetInputLevels(1, 2, levels), E_INVALIDARG);
    // A gain goes to every sink but the caller's.
    ASSERT_EQ(control->SetInputGain(5, 1, 0.5f), S_OK);
    EXPECT_EQ(mine.calls, 2);
    // other has been told three times: on registration, on the format change and now for the gain.
    // mine stays at 2 because its key, 5, is the one passed as the caller.
    EXPECT_EQ(other.calls, 3);
    EXPECT_EQ(other.gain1, 0.5f);
    tagAudioChannelFormat eight = format;
    eight.wave.wBitsPerSample = 8;
    EXPECT_EQ(control->SetInputFormat(TRUE, &eight), E_INVALIDARG);
    // Switching the input off needs no format, so null is accepted here. The sinks are told of it,
    // which brings mine to 3, and monitoring bit 0x4 is cleared.
    ASSERT_EQ(control->SetInputFormat(FALSE, nullptr), S_OK);
    EXPECT_EQ(control->StateBits() & 0x4, 0);
    EXPECT_EQ(mine.calls, 3);
    EXPECT_FALSE(mine.active);
    ASSERT_EQ(control->SetInputConfigSink(5, nullptr), S_OK);
    // Key 0 belongs to neither sink, so this gain leaves no caller to skip. mine staying at 3
    // therefore shows that setting a null sink removed it.
    ASSERT_EQ(control->SetInputGain(0, 1, 0.25f), S_OK);
    EXPECT_EQ(mine.calls, 3);
    Stop();
    NamedHal::input = nullptr;
    NamedHal::inputs = 0;
}

TEST_F(AudioControl, TheHardwareControlFaceAnswersInItsSlotOrder)
{
    Start();
    ComPtr<IKQHwAudioControl> face;
    ASSERT_EQ(control->QueryInterface(IID_IKQHwAudioControl, face.put_void()), S_OK);
    EXPECT_EQ(face->GetHwInfo(nullptr), E_POINTER);
    tagKQHwAudioInfo info{};
    ASSERT_EQ(face->GetHwInfo(&info), S_OK);
    EXPECT_EQ(info.category, KQ_AUDIO_HAL_CATEGORY);
    EXPECT_EQ(std::u16string(info.name), u"Nul Audio Driver");
    // The form documents keep: the category in the HAL's place, the name widened.
    const tagKQHwInfo kept = KQHwInfoFromAudioInfo(info);
    EXPECT_EQ(kept.clsidHal, KQ_AUDIO_HAL_CATEGORY);
    EXPECT_EQ(std::wstring(kept.szName), L"Nul Audio Driver");
    tagKQHwAudioFormat format{};
    ASSERT_EQ(face->GetHwFormat(&format), S_OK);
    EXPECT_EQ(format.size, 24u);
    EXPECT_NE(format.caps & SonvarHwRateBit(48000), 0u);
    DWORD rate = 0;
    ASSERT_EQ(face->GetSampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(face->SetSampleRate(44100), S_OK);
    ASSERT_EQ(face->GetSampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 44100u);
    int mode = -1;
    ASSERT_EQ(face->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(face->SetMode(0), S_OK);
    ASSERT_EQ(face->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(face->SetMode(1), S_OK);
    EXPECT_EQ(face->GetProtocol(nullptr, nullptr), E_POINTER);
    int kind = -1, index = -1;
    // Either out pointer may be null as long as the other is not; both null gave E_POINTER above.
    // The pair read this way is the current one, so it has to be available and selectable again.
    ASSERT_EQ(face->GetProtocol(&kind, nullptr), S_OK);
    ASSERT_EQ(face->GetProtocol(nullptr, &index), S_OK);
    EXPECT_EQ(face->IsProtocolAvailable(kind, index), S_OK);
    EXPECT_EQ(face->SetProtocol(kind, index), S_OK);
    EXPECT_EQ(face->IsProtocolAvailable(11, 0), E_INVALIDARG);
    ComPtr<IQBHwEnumAudioProtocols> protocols;
    ASSERT_EQ(face->EnumAudioProtocols(protocols.put()), S_OK);
    // An enumerator over the module's list, which holds what the protocol table was given.
    std::vector<tagSonvarHwProtocol> listed(sonvar::AudioProtocolsSnapshot()->size() + 1);
    // The buffer has room for one entry more than the list, so Next runs out before filling it:
    // S_FALSE together with a count of size - 1 shows that the whole list was delivered and then
    // ended.
    ULONG fetched = 0;
    EXPECT_EQ(protocols->Next(static_cast<ULONG>(listed.size()), listed.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, listed.size() - 1);
    EXPECT_EQ(face->Unsupported4(nullptr), E_NOTIMPL);
    EXPECT_EQ(face->Unsupported9(nullptr, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(face->Unsupported20(nullptr, nullptr), E_NOTIMPL);
    float gains[2] = {};
    EXPECT_EQ(face->GetInputGains(0, 2, gains), E_INVALIDARG); // no input
    BOOL on = TRUE;
    tagAudioChannelFormat input{};
    ASSERT_EQ(face->GetInputFormat(&on, &input), S_OK);
    EXPECT_FALSE(on);
    EXPECT_EQ(face->SuspendFileAccess(TRUE), S_OK);
    // Suspending through the interface and asking the control give the same count, so both faces
    // work on one state. The count has to be back at 0 before the control stops.
    EXPECT_EQ(control->Suspensions(), 1);
    EXPECT_EQ(face->SuspendFileAccess(FALSE), S_OK);
    EXPECT_EQ(control->Suspensions(), 0);
    face = nullptr;
    Stop();
}

TEST_F(AudioControl, OneInstanceAndStartUpOnlyOnce)
{
    Start();
    SonvarControl* again = nullptr;
    ASSERT_EQ(SonvarControl::Obtain(&again), S_OK);
    EXPECT_EQ(again, control);
    again->Release();
    // Obtain has already taken a new control through its start-up, so a second SetDefaults has
    // nothing to do and says so with S_FALSE. Init on the live control is a repeat as well but
    // answers S_OK.
    EXPECT_EQ(control->SetDefaults(), S_FALSE);
    EXPECT_EQ(control->Init(), S_OK); // already the live one
    // Another control's Init leaves the live one in place.
    auto* other = new SonvarControl();
    EXPECT_EQ(other->Init(), S_FALSE);
    EXPECT_EQ(SonvarControl::Live(), control);
    // This control never became the live one, so destroying it must not clear the live pointer.
    // The next check would fail if the release did so without comparing the two.
    other->Release();
    EXPECT_EQ(SonvarControl::Live(), control);
    Stop();
    EXPECT_EQ(SonvarControl::Live(), nullptr);
}

TEST_F(AudioControl, TheFactoryMakesTheLiveControl)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQHwAudioControl, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQMediaNode> node;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQMediaNode, node.put_void()), S_OK);
    EXPECT_NE(SonvarControl::Live(), nullptr);
    ComPtr<IKQGeneric> generic;
    // A second CreateInstance returns the same object instead of a new one. The live control is
    // cast to IKQGeneric before the comparison, because two interfaces of one object can have
    // different addresses.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQGeneric, generic.put_void()), S_OK);
    EXPECT_EQ(static_cast<IKQGeneric*>(SonvarControl::Live()), generic.get());
    // Serves only as a non-null outer object; any such value is refused with
    // CLASS_E_NOAGGREGATION.
    IUnknown* outer = reinterpret_cast<IUnknown*>(generic.get());
    void* none = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &none), CLASS_E_NOAGGREGATION);
}

TEST_F(AudioControl, ProtocolAvailabilityAndSelection)
{
    Start();
    int kind = -1, index = -1;
    control->CurrentProtocol(&kind, &index);
    EXPECT_EQ(control->IsProtocolAvailable(kind, index), S_OK);
    // -1 leaves one side open: kind with any index, or index with any kind. Both sides open is
    // refused, and so are kind 11 and index 9, which lie outside the accepted ranges.
    EXPECT_EQ(control->IsProtocolAvailable(kind, -1), S_OK);
    EXPECT_EQ(control->IsProtocolAvailable(-1, index), S_OK);
    EXPECT_EQ(control->IsProtocolAvailable(-1, -1), E_INVALIDARG);
    EXPECT_EQ(control->IsProtocolAvailable(11, 0), E_INVALIDARG);
    EXPECT_EQ(control->IsProtocolAvailable(0, 9), E_INVALIDARG);
    EXPECT_EQ(control->SelectProtocol(11, 0), E_INVALIDARG);
    // A pair the null driver lacks.
    for (int k = 0; k < sonvar::kProtocolKinds; ++k) {
        bool mine = false;
        // Looks for a null-driver protocol of this kind with index 8. Only kinds without one are
        // tested below, so the loop keeps working when the table changes.
        for (const auto& p : sonvar::kNulProtocols)
            mine = mine || (p.kind == k && p.index == 8);
        if (!mine) {
            // S_FALSE means a well-formed pair that the driver does not offer, while E_INVALIDARG
            // from the same method means a pair that cannot exist. SelectProtocol does not make
            // this distinction and answers E_INVALIDARG to both.
            EXPECT_EQ(control->IsProtocolAvailable(k, 8), S_FALSE) << k;
            EXPECT_EQ(control->SelectProtocol(k, 8), E_INVALIDARG) << k;
        }
    }
    const tagSonvarHwDriverFormat format = control->DriverFormat();
    EXPECT_EQ(format.caps & 0xC, 0xCu);
    EXPECT_EQ(format.caps & 0x80000000u, 0u); // no input
    Stop();
}

TEST_F(AudioControl, KindTenIsRefusedForNarrowVideo)
{
    Start();
    // Start-up leaves the video configuration at 2. Changing it to 8 takes kind 10 away, whether
    // it is asked for with a given index or with any.
    ASSERT_EQ(Send(L"Project Video Configuration", 8), S_OK);
    EXPECT_EQ(control->VideoConfiguration(), 8);
    EXPECT_EQ(control->IsProtocolAvailable(10, -1), S_FALSE);
    EXPECT_EQ(control->IsProtocolAvailable(10, 0), S_FALSE);
    EXPECT_EQ(control->SelectProtocol(10, 0), E_INVALIDARG);
    EXPECT_EQ(control->IsProtocolAvailable(-1, 6), S_FALSE);
    Stop();
}

TEST_F(AudioControl, AnUnsupportedRateStopsAndIdles)
{
    Start();
    // The control starts in mode 1, so it is first moved to 0; otherwise the 1 expected after the
    // unsupported rate would prove nothing.
    ASSERT_EQ(control->SetHardwareMode(0), S_OK);
    ASSERT_EQ(Send(L"Project Audio Sample Rate", 88200), S_OK);
    EXPECT_FALSE(control->RateSupported());
    EXPECT_EQ(control->HardwareMode(), 1);
    // The project's rate is kept even though the hardware cannot run at it. RateSupported, not
    // SampleRate, tells whether audio can play, and a later supported rate ends the state.
    EXPECT_EQ(control->SampleRate(), 88200u);
    ASSERT_EQ(Send(L"project audio sample rate", 44100), S_OK); // names without regard to case
    EXPECT_TRUE(control->RateSupported());
    EXPECT_EQ(control->SampleRate(), 44100u);
    EXPECT_EQ(control->Notify(L"Audio Master Mute", 1, nullptr), E_INVALIDARG);
    ASSERT_EQ(Send(L"Audio Master Mute", 1), S_OK);
    EXPECT_TRUE(control->MasterMute());
    ASSERT_EQ(Send(L"Set Audio Scrubbing", 0), S_OK);
    EXPECT_FALSE(control->Scrubbing());
    ASSERT_EQ(Send(L"Project Frame Rate", 7), S_OK);
    EXPECT_EQ(control->FrameRateCode(), 7);
    Stop();
}

TEST_F(AudioControl, TheShutDownStateStopsTheHardwareOnce)
{
    Start();
    ASSERT_EQ(Send(L"KQAPP_STATE_CHANGE", 0x8), S_OK);
    EXPECT_TRUE(control->ShutDown());
    EXPECT_EQ(notifier->unregistered, notifier->registered);
    EXPECT_EQ(control->HalCount(), 0u);
    // The notifications were already unregistered by the shut-down state, so Term must not do it
    // twice: the unregistered list stays as long as the registered one.
    EXPECT_EQ(control->Term(), S_OK);
    EXPECT_EQ(notifier->unregistered.size(), notifier->registered.size());
    Stop();
}

// The convert command's context: its first positional argument is a file list.
class FileListContext final : public tovaline_test::FixtureObject<IKQExecArguments> {
public:
    explicit FileListContext(IKQFileList* list) : files(list) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQExecContext)
            return E_NOINTERFACE;
        *out = static_cast<IKQExecContext*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP SetParam(ULONG, const KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
    // The assignment comes first and the comma then yields S_OK. A context without a list reports
    // zero arguments, which the command takes as nothing to convert.
    STDMETHODIMP GetArgumentCount(ULONG* count) override { return *count = files ? 1 : 0, S_OK; }
    STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
    STDMETHODIMP SetValue(const wchar_t*, const KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(const wchar_t*, KQVARIANT* value) override
    {
        KQVariantInit(value);
        return S_FALSE;
    }
    STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
    STDMETHODIMP GetArgument(ULONG index, KQVARIANT* value) override
    {
        // The value is initialised before the index is checked, so the caller gets an empty
        // variant even when the call fails and can clear it in either case.
        KQVariantInit(value);
        if (index != 0 || !files)
            return E_INVALIDARG;
        value->vt = VT_UNKNOWN;
        value->punkVal = files;
        // The variant handed out carries its own reference, which the receiver releases. The files
        // member stays uncounted.
        files->AddRef();
        return S_OK;
    }
    IKQFileList* files; // not counted: the test holds it
};

// What the renderer was asked to convert.
struct QueuedConversion {
    LONG kind;
    double targetRate, start, duration;
    ULONG numerator, denominator, store, depth;
    LONG family;
    GUID source;
    std::wstring channel, output;
    // Only the presence of the stream and the clip is noted, not the pointers: the job's objects
    // need not outlive the runner, while this record is read later on the test's thread.
    bool hasStream, hasClip;
};

// A fixed clock makes the part of the output name taken from ConversionTail repeatable, so the
// test can work out the same name and compare it exactly.
void FixedConversionTime(FILETIME* now)
{
    now->dwLowDateTime = 0x12345678;
    now->dwHighDateTime = 0x01D00000;
}

// Adds one configured storage and a real renderer whose job runner only notes each job. A convert
// command thus goes through the file list, the clip's information, the dialog and the queue
// without any audio being converted. Tests replace the dialog with a runner of their own and keep
// the earlier one in previousRunner.
class ConvertCommand : public AudioControl {
protected:
    void SetUp() override
    {
        AudioControl::SetUp();
        wchar_t family[1024] = {};
        ASSERT_TRUE(SUCCEEDED(KQConstructVersionRegKey(L"Hardware\\Audio\\QB Audio Hal", nullptr, family, 1024)));
        folder = m_folder / "storage1";
        // The folder and its registry key exist before Start, because the control finds its
        // storages during start-up.
        std::filesystem::create_directories(folder);
        const std::wstring path = folder.wstring();
        const std::wstring key = std::wstring(family) + L"\\Storage #1";
        const DWORD on = 1;
        HKEY sub = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
        RegSetValueExW(sub, L"Active", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        RegSetValueExW(sub, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Disk"), 5 * sizeof(wchar_t));
        RegSetValueExW(sub, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(sub);
        Serve(sonvar::CLSID_SonvarWavParser, sonvar_test::BuiltModule("libharlen.so"));
        Start();
        // The runner is called by the renderer while the test may be waiting in WaitForJobs, so
        // the list is changed under the lock. Strings are copied into the record, and S_OK counts
        // the job as done.
        renderer.SetJobRunner([this](sonvar::CATBGRenderer&, sonvar::tagATBGRequest& job) {
            std::lock_guard hold(lock);
            queued.push_back({job.kind, job.targetRate, job.start, job.duration, job.speedNumerator,
                              job.speedDenominator, job.mediaStore, job.bitDepth, job.storageCode, job.mediaSource,
                              job.channelName, job.outputPath, job.streamSource != nullptr, job.source != nullptr});
            ran.notify_all();
            return S_OK;
        });
        ASSERT_EQ(renderer.Start(), S_OK);
        control->SetConversionRenderer(&renderer);
        sonvar::CAudioReader::SetConversionClock(&FixedConversionTime);
    }
    void TearDown() override
    {
        sonvar::SetConversionDialogRunner(previousRunner);
        sonvar::CAudioReader::SetConversionClock(nullptr);
        // The renderer is stopped before the control lets go of it and before the fixture's
        // members are destroyed. lock, ran and queued are declared after renderer and so go first;
        // a job still running then would use them after their end.
        renderer.Stop();
        if (control)
            control->SetConversionRenderer(nullptr);
        Stop();
        AudioControl::TearDown();
    }
    // A clip of the first storage at `rate` whose one clip info (channel
    // `name`) names `source` and covers 0.1 s from 0.05 s.
    void MakeClip(const wchar_t* name, DWORD rate, const GUID& source, bool withInfo = true)
    {
        ComPtr<IKQHwMediaStores> stores;
        ASSERT_EQ(control->QueryInterface(IID_IKQHwStorage, stores.put_void()), S_OK);
        ComPtr<IKQHwMediaStore> store;
        ASSERT_EQ(stores->GetStore(1, store.put()), S_OK);
        tagAudioChannelFormat format = sonvar::DefaultChannelFormat(rate);
        ComPtr<IKQHwClip> clip;
        ASSERT_EQ(store->OpenMediaFile(name, 0x1000, 0, nullptr,
                                       reinterpret_cast<const tagKQHwVideoStorageFormat*>(&format), clip.put(),
                                       sonvar::CLSID_SonvarWavParser),
                  S_OK);
        ComPtr<IKQHwAudioClip> audio;
        ASSERT_EQ(clip->QueryInterface(IID_IKQHwAudioClip, audio.put_void()), S_OK);
        ComPtr<sonvar::CKQAudioData> block;
        block.attach(new sonvar::CKQAudioData());
        block->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
        block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, rate);
        // rate / 5 is 0.2 seconds: 8820 samples at 44100. The clip information below covers
        // samples 2205 to 6614 of them, so the start of 0.05 and duration of 0.1 expected in the
        // job lie inside the file.
        block->SetCount(rate / 5);
        ASSERT_EQ(audio->AppendClipAudio(block.get()), S_OK);
        // Without information the clip is still a complete, readable file. That separates a
        // convert command failing for missing information from one failing for a missing clip.
        if (!withInfo) {
            ASSERT_EQ(audio->FlushClip(), S_OK);
            return;
        }
        tagVUSKQualityDescriptor quality{};
        quality.type = KQ_MT_AUDIO;
        quality.u.audio.samplerate = rate;
        quality.u.audio.bitdepth = 24;
        quality.u.audio.videoformat = 10;
        tagVUSKDataSource data{};
        // Each clip its own channel: the renderer takes one job per channel and span.
        std::wstring channel = name;
        tagVUSKClipInfo info{};
        info.start = rate / 20;
        info.duration = rate / 10;
        info.sourceid = source;
        info.channelname = channel.data();
        ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        // The information is written to a memory stream and then copied into a flat buffer,
        // because SetClipMetadata takes bytes and a length. It is attached before FlushClip closes
        // the clip for writing.
        ASSERT_EQ(VUSKBuildClipInfo(KQ_MT_AUDIO, name, quality, data, &info, 1, stream.get()), S_OK);
        std::vector<BYTE> blob;
        ASSERT_TRUE(platform::ReadWholeStream(stream.get(), blob));
        ASSERT_EQ(audio->SetClipMetadata(1, blob.data(), static_cast<ULONG>(blob.size())), S_OK);
        ASSERT_EQ(audio->FlushClip(), S_OK);
    }
    HRESULT Convert(const std::vector<std::wstring>& names)
    {
        std::wstring joined;
        // Builds one string in which each name ends with a null and an extra null ends the list,
        // so two files give a, null, b, null, null. The nulls are added as characters because
        // appending a string literal would stop at the first one.
        for (const std::wstring& name : names)
            joined += name + L'\0';
        joined += L'\0';
        IKQFileList* list = KQGetFileListFromMultipleFileString(joined.c_str());
        FileListContext context(list);
        const HRESULT hr = control->ExecuteCmd(sonvar::KQCMDMAP_AudioControl, sonvar::KQCMD_AudioConvertFiles,
                                               static_cast<IKQExecContext*>(&context));
        // The list may be null, which the context turns into zero arguments. It is released only
        // after the command has returned, because the context holds it without a reference.
        if (list)
            list->Release();
        return hr;
    }
    // Waits up to ten seconds and then returns a copy of whatever was queued, so a missing job
    // shows up in the caller's size check instead of a hang. With a count of 0 it returns the
    // present list at once.
    std::vector<QueuedConversion> WaitForJobs(std::size_t count)
    {
        std::unique_lock hold(lock);
        ran.wait_for(hold, std::chrono::seconds(10), [&] { return queued.size() >= count; });
        return queued;
    }
    std::wstring File(const wchar_t* name) const { return (folder / name).wstring(); }

    std::filesystem::path folder;
    sonvar::CATBGRenderer renderer;
    std::mutex lock;
    std::condition_variable ran;
    std::vector<QueuedConversion> queued;
    sonvar::ConversionDialogRunner previousRunner;
};

// {5A5A0130-0001-0001-0102-030405060708}
constexpr GUID kTakeSource = {0x5A5A0130, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
// The source expected in a job whose clip names IID_IDispatch as its source; take2 is made that
// way.
constexpr const GUID& kDispatchStandIn = OVT_FILE_MODEL_ID;

TEST_F(ConvertCommand, ListedFilesOfAnotherRateOrSpeedAreQueuedForTheStoreThatHoldsThem)
{
    MakeClip(L"take1", 44100, kTakeSource);
    MakeClip(L"take2", 48000, IID_IDispatch);
    // take3 already has the project's rate of 48000 and keeps its speed, so it is shown in the
    // dialog but makes no job. That is why three names are asked and two jobs are expected.
    MakeClip(L"take3", 48000, kTakeSource);
    std::vector<std::wstring> asked;
    sonvar::ConversionChoice pulled{};
    pulled.dropFrame = 1;
    previousRunner = sonvar::SetConversionDialogRunner([&](sonvar::ConversionDialogState& state) {
        asked.push_back(state.sourceFile);
        // take2 is pulled down; the others keep their speed.
        if (state.sourceFile == L"take2") {
            state.includeReference = true;
            state.choice = pulled;
        }
        return IDOK;
    });
    // A file no storage holds is passed over.
    ASSERT_EQ(
        Convert({(m_folder / "elsewhere.wav").wstring(), File(L"take1.wav"), File(L"take2.wav"), File(L"take3.wav")}),
        S_OK);
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"take1", L"take2", L"take3"}));
    const std::vector<QueuedConversion> jobs = WaitForJobs(2);
    ASSERT_EQ(jobs.size(), 2u);
    const std::wstring tail = sonvar::CAudioReader::ConversionTail(48000.0);
    // take1: another rate, the same speed.
    EXPECT_EQ(jobs[0].kind, sonvar::kJobSampleRate);
    EXPECT_EQ(jobs[0].targetRate, 48000.0);
    EXPECT_DOUBLE_EQ(jobs[0].start, 0.05);
    EXPECT_DOUBLE_EQ(jobs[0].duration, 0.1);
    EXPECT_EQ(jobs[0].numerator, 1u);
    EXPECT_EQ(jobs[0].denominator, 1u);
    EXPECT_EQ(jobs[0].store, 1u);
    EXPECT_EQ(jobs[0].depth, 24u);
    EXPECT_EQ(jobs[0].family, AudioFrameRateFamily(10));
    EXPECT_EQ(jobs[0].source, kTakeSource);
    EXPECT_EQ(jobs[0].channel, L"take1");
    EXPECT_EQ(jobs[0].output, L"take1" + tail);
    EXPECT_TRUE(jobs[0].hasStream);
    EXPECT_TRUE(jobs[0].hasClip);
    // take2: the project's rate at another speed; its source stands in for the dispatch face.
    int numerator = 0, denominator = 0;
    sonvar::ConversionRatio(pulled, &numerator, &denominator);
    // Makes sure the chosen pulldown really changes the speed. With a ratio of 1 to 1, take2 would
    // be at the project's rate and speed, just like take3, and would have no reason to be queued.
    ASSERT_NE(numerator, denominator);
    EXPECT_EQ(jobs[1].numerator, static_cast<ULONG>(numerator));
    EXPECT_EQ(jobs[1].denominator, static_cast<ULONG>(denominator));
    EXPECT_EQ(jobs[1].source, kDispatchStandIn);
    EXPECT_EQ(jobs[1].output, L"take2" + tail);
}

TEST_F(ConvertCommand, ACancelOrAFileWithoutClipInformationEndsTheCommandWithItsFailure)
{
    MakeClip(L"take1", 44100, kTakeSource);
    MakeClip(L"take2", 44100, kTakeSource);
    MakeClip(L"bare", 44100, kTakeSource, false);
    int shown = 0;
    // The runner captures this by reference, so the test can change the user's answer between
    // commands without installing another runner.
    int outcome = sonvar::kConversionCancel;
    previousRunner = sonvar::SetConversionDialogRunner([&](sonvar::ConversionDialogState&) {
        ++shown;
        return outcome;
    });
    // Cancel ends the whole command: take2 is not asked about, so the dialog was shown once. With
    // IDCANCEL below, both files are asked, which brings the total to 3.
    EXPECT_EQ(Convert({File(L"take1.wav"), File(L"take2.wav")}), E_ABORT);
    EXPECT_EQ(shown, 1);
    // "No" passes a file over.
    outcome = IDCANCEL;
    EXPECT_EQ(Convert({File(L"take1.wav"), File(L"take2.wav")}), S_OK);
    EXPECT_EQ(shown, 3);
    // bare fails before its dialog is shown and also ends the command, so take1 after it is not
    // reached and the total stays at 3.
    EXPECT_EQ(Convert({File(L"bare.wav"), File(L"take1.wav")}), E_UNEXPECTED);
    EXPECT_EQ(shown, 3);
    // None of the three commands queued a job, not even for files whose rate differs from the
    // project's.
    EXPECT_TRUE(WaitForJobs(0).empty());
    // Without an argument there is nothing to convert.
    FileListContext empty(nullptr);
    EXPECT_EQ(control->ExecuteCmd(sonvar::KQCMDMAP_AudioControl, sonvar::KQCMD_AudioConvertFiles,
                                  static_cast<IKQExecContext*>(&empty)),
              S_OK);
}

} // namespace
