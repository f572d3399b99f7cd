// The ALSA audio HAL on ALSA's "null" PCM: the driver's records, the output's
// state rules, samples leaving the queue as the node's clock runs, refill and
// underrun, and the PCM named in the registry.
#include "alsa_hal.h"

#include "audio_block.h"

#include <corbel/hal.h>
#include <kestral/time_value.h>
#include <platform/registry.h>
#include <platform/sync.h>

#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Declared by hand so that the registration test can call the entry points directly, without going
// through a class factory.
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

namespace {

using alsahal::CAlsaAudioDriver;

// Polls because the samples are consumed on the device's clock, not the test's. It sleeps 1 ms
// between up to 10000 tries, so a condition that never holds costs ten seconds or more before the
// result is false.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 10000; ++i) {
        if (done())
            return true;
        Sleep(1);
    }
    // One more check, so that a condition met during the last sleep still counts.
    return done();
}

// A stereo block of `count` samples rising from `first`.
harlen_test::AudioBlock Block(int first, DWORD count)
{
    harlen_test::AudioBlock block(WAVE_FORMAT_IEEE_FLOAT, 2, 48000);
    std::vector<std::vector<float>> channels(2, std::vector<float>(count));
    for (DWORD i = 0; i < count; ++i) {
        // The divisor keeps the ramp far below full scale: with first 2400 and count 2400, the
        // last sample is 4799 / 100000 = 0.04799. The second channel is the negative of the first,
        // so the two differ everywhere but at zero.
        channels[0][i] = static_cast<float>(first + static_cast<int>(i)) / 100000.0f;
        channels[1][i] = -channels[0][i];
    }
    block.Fill(channels);
    return block;
}

TEST(AlsaHal, TheDriverDescribesItsOneStereoProtocol)
{
    auto* driver = new CAlsaAudioDriver("null");
    tagSonvarHwDriverInfo info{};
    ASSERT_EQ(driver->GetDriverInfo(&info), S_OK);
    EXPECT_EQ(info.size, 164u);
    EXPECT_EQ(info.category, KQ_AUDIO_HAL_CATEGORY);
    EXPECT_EQ(std::u16string(info.name), u"ALSA Audio Driver");
    tagSonvarHwDriverFormat format{};
    ASSERT_EQ(driver->GetDriverFormat(&format), S_OK);
    EXPECT_EQ(format.outputs, 2);
    EXPECT_EQ(format.inputs, 0);
    EXPECT_EQ(format.caps & 0x8u, 0x8u);
    EXPECT_EQ(format.caps & 0xFFF00u, 0xFFF00u); // the twelve rates
    IQBHwEnumAudioProtocols* protocols = nullptr;
    ASSERT_EQ(driver->EnumProtocols(&protocols), S_OK);
    tagSonvarHwProtocol rows[2] = {};
    ULONG fetched = 0;
    // Two rows are asked for and one exists, so the call gives S_FALSE with a fetched count of 1,
    // which is a short answer and not an error.
    EXPECT_EQ(protocols->Next(2, rows, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(rows[0].outputs, 2u);
    protocols->Release();
    int kind = -1, index = -1;
    // The current pair is read first, so each refusal below changes just one half of a pair known
    // to be accepted.
    ASSERT_EQ(driver->GetProtocol(&kind, &index), S_OK);
    EXPECT_EQ(driver->SetProtocol(kind, index), S_OK);
    EXPECT_EQ(driver->SetProtocol(kind + 1, index), E_INVALIDARG);
    EXPECT_EQ(driver->SetProtocol(kind, index + 1), E_INVALIDARG);
    EXPECT_EQ(driver->GetProtocol(&kind, nullptr), E_POINTER);
    EXPECT_EQ(driver->GetDriverFormat(nullptr), E_POINTER);
    // The answers the output shares with every driver base: the third event
    // is taken though this device never sets it, unknown ones are refused.
    EXPECT_EQ(driver->SetNotifyEvent(SONVAR_HW_NOTIFY_OTHER, nullptr), S_OK);
    EXPECT_EQ(driver->SetNotifyEvent(9, nullptr), E_INVALIDARG);
    EXPECT_EQ(driver->GetBufferInfo(SONVAR_HW_BUFFER_SIZE, nullptr), E_POINTER);
    EXPECT_EQ(driver->CommitPrefill(), S_OK);
    EXPECT_EQ(driver->Reset(), S_OK);
    EXPECT_EQ(driver->SetSampleRate(88200), E_INVALIDARG);
    // The time format comes back as its ticks per second, not as its code.
    ASSERT_EQ(driver->SetTimeFormat(KQTF_MILLISECONDS, 7), S_OK);
    double ticks = 0;
    int timeValue = 0;
    ASSERT_EQ(driver->GetTimeFormat(&ticks, &timeValue), S_OK);
    EXPECT_DOUBLE_EQ(ticks, 1000.0);
    EXPECT_EQ(timeValue, 7);
    void* none = nullptr;
    EXPECT_EQ(driver->QueryInterface(IID_ISonvarHwInput, &none), E_NOINTERFACE);
    // The driver is reference counted: made with new, it is given up through Release and not
    // deleted.
    driver->Release();
}

TEST(AlsaHal, TheNullPcmTakesTheQueueAsTheClockRuns)
{
    auto* driver = new CAlsaAudioDriver("null");
    ASSERT_EQ(driver->Open(), S_OK);
    ASSERT_EQ(driver->SetSampleRate(48000), S_OK);
    ASSERT_EQ(driver->SetChannelMask(3, 0), S_OK);
    // The buffer sizes are read after this call, once the rate and channel mask are set.
    ASSERT_EQ(driver->Prepare(), S_OK);
    int device = 0, period = 0;
    ASSERT_EQ(driver->GetBufferInfo(SONVAR_HW_BUFFER_SIZE, &device), S_OK);
    ASSERT_EQ(driver->GetBufferInfo(SONVAR_HW_BUFFER_PERIOD, &period), S_OK);
    EXPECT_GT(device, 0);
    EXPECT_GT(period, 0);
    EXPECT_LE(period, device);
    DWORD latency = 0;
    ASSERT_EQ(driver->GetLatency(&latency), S_OK);
    EXPECT_EQ(latency, static_cast<DWORD>(device));
    int value = 0;
    EXPECT_EQ(driver->GetBufferInfo(9, &value), E_INVALIDARG);

    // A start other than zero shows that the position is an offset plus the samples played: it
    // must end at 1000 + 4800 = 5800.
    ASSERT_EQ(driver->SetPosition(1000), S_OK);
    harlen_test::AudioBlock first = Block(0, 2400), second = Block(2400, 2400);
    ASSERT_EQ(driver->QueueBuffer(&first), S_OK);
    ASSERT_EQ(driver->QueueBuffer(&second), S_OK);
    int room = 0;
    ASSERT_EQ(driver->GetBufferInfo(SONVAR_HW_BUFFER_FREE, &room), S_OK);
    // The queue's whole room is twice the device buffer, less the two blocks of 2400. With a
    // device buffer of 4800, for example, 9600 - 4800 = 4800 would be left.
    EXPECT_EQ(room, 2 * device - 4800);
    // Both events reset themselves and start unset, so a wait that succeeds below proves the
    // driver set the event after this point.
    HANDLE refill = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE advance = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(driver->SetNotifyEvent(SONVAR_HW_NOTIFY_REFILL, refill), S_OK);
    ASSERT_EQ(driver->SetNotifyEvent(SONVAR_HW_NOTIFY_ADVANCE, advance), S_OK);
    EXPECT_EQ(driver->SetNotifyEvent(7, refill), E_INVALIDARG);

    ASSERT_EQ(driver->Start(0), S_OK);
    // While the output runs, starting again, moving the position and preparing are all refused as
    // calls out of order.
    EXPECT_EQ(driver->Start(0), E_UNEXPECTED);
    EXPECT_EQ(driver->SetPosition(0), E_UNEXPECTED);
    EXPECT_EQ(driver->Prepare(), E_UNEXPECTED);
    // Everything queued reaches the PCM, the position runs on from where it was set.
    ASSERT_TRUE(WaitFor([&] { return driver->Written() == 4800; }));
    // A set event stays set until a wait takes it, so a signal that came while Written() was being
    // polled is not lost.
    EXPECT_EQ(WaitForSingleObject(advance, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(refill, 10000), WAIT_OBJECT_0);
    LONGLONG position = 0;
    ASSERT_TRUE(WaitFor([&] {
        driver->GetPosition(&position, nullptr);
        return position == 1000 + 4800;
    }));
    // With nothing more queued the device runs dry and counts what it missed.
    ASSERT_TRUE(WaitFor([&] { return driver->GetBufferInfo(SONVAR_HW_BUFFER_MISSED, &value) == S_OK && value > 0; }));
    EXPECT_EQ(driver->Stop(), S_OK);
    // A second stop is harmless, and S_FALSE tells the caller that nothing was running.
    EXPECT_EQ(driver->Stop(), S_FALSE);
    driver->GetPosition(&position, nullptr);
    // The missed samples counted above do not move the position: it stays at the end of what was
    // queued.
    EXPECT_EQ(position, 1000 + 4800);
    ASSERT_EQ(driver->GetBufferInfo(SONVAR_HW_BUFFER_FREE, &room), S_OK);
    // Both blocks have left the queue, so the whole room is free again.
    EXPECT_EQ(room, 2 * device);
    // The driver lets go of the events before their handles are closed below, so it cannot set a
    // closed handle.
    driver->SetNotifyEvent(SONVAR_HW_NOTIFY_REFILL, nullptr);
    driver->SetNotifyEvent(SONVAR_HW_NOTIFY_ADVANCE, nullptr);
    EXPECT_EQ(driver->Close(), S_OK);
    driver->Release();
    CloseHandle(refill);
    CloseHandle(advance);
}

TEST(AlsaHal, BlocksThatCannotBePlayedAreRefused)
{
    auto* driver = new CAlsaAudioDriver("tovaline_no_such_pcm");
    EXPECT_TRUE(FAILED(driver->Open())) << "a PCM that is not there makes the HAL unusable";
    // The channel mask is accepted without a device; the failure shows up again in Prepare and
    // Start.
    ASSERT_EQ(driver->SetChannelMask(3, 0), S_OK);
    EXPECT_TRUE(FAILED(driver->Prepare()));
    EXPECT_TRUE(FAILED(driver->Start(0)));
    // Format tag 1 is integer PCM, where Block() makes float samples. The refusal is E_INVALIDARG,
    // distinct from the E_POINTER of a null block.
    harlen_test::AudioBlock pcm16(1, 2, 48000);
    EXPECT_EQ(driver->QueueBuffer(&pcm16), E_INVALIDARG);
    EXPECT_EQ(driver->QueueBuffer(nullptr), E_POINTER);
    EXPECT_EQ(driver->QueueScrubBuffer(nullptr), E_POINTER);
    driver->Release();
}

TEST(AlsaHal, ItRegistersAsAnAudioHalWhoseKeyNamesThePcm)
{
    const auto folder = tovaline_test::MakeTempFolder("alsa_hal");
    // The registry is moved into the temporary folder before anything reads or writes it, so the
    // test leaves the user's own registry alone.
    platform::SetRegistryPath((folder / "registry.db").wstring());
    tovaline_test::InstallBuildRecord();
    // Nothing is registered yet, so this is the name used when the registry gives none.
    EXPECT_EQ(alsahal::ConfiguredPcmName(), "default");
    ASSERT_EQ(DllRegisterServer(), S_OK);
    HKEY key = nullptr;
    // Query access is for reading the Clsid value back, set access for writing the PCM name.
    ASSERT_EQ(KQOpenHALRegKey(2, alsahal::kHalKey, KEY_SET_VALUE | KEY_QUERY_VALUE, &key), S_OK);
    ASSERT_NE(key, nullptr);
    wchar_t clsid[64] = {};
    DWORD type = 0, size = sizeof clsid;
    EXPECT_EQ(RegQueryValueExW(key, L"Clsid", nullptr, &type, reinterpret_cast<BYTE*>(clsid), &size), ERROR_SUCCESS);
    const std::wstring name = L"null";
    // The size of a string value is in bytes and includes the terminator: "null" is (4 + 1)
    // characters, so 20 bytes where wchar_t takes four and 10 where it takes two.
    RegSetValueExW(key, alsahal::kPcmValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    EXPECT_EQ(alsahal::ConfiguredPcmName(), "null");
    // Made without a name, so the driver takes the PCM from the registry value just written.
    auto* driver = new CAlsaAudioDriver();
    ASSERT_EQ(driver->Open(), S_OK);
    EXPECT_EQ(driver->PcmName(), "null");
    driver->Release();
    EXPECT_TRUE(SUCCEEDED(DllUnregisterServer()));
}

} // namespace
