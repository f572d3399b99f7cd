// The audio HAL that is always there: its fixed protocols and records, the
// node's states, and the simulated device stepped on a clock the test moves.
#include "audio_data.h"
#include "null_driver.h"

#include <kestral/time_value.h>
#include <platform/com.h>
#include <platform/sync.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

namespace {

using platform::ComPtr;

constexpr DWORD kDriverRate = 48000;

// A clock of one tick per sample at 48 kHz, moved by the test.
struct SteppedClock {
    std::shared_ptr<std::atomic<LONGLONG>> now = std::make_shared<std::atomic<LONGLONG>>(1000);
    sonvar::NulClock Clock() const
    {
        auto ticks = now;
        return {[ticks] { return ticks->load(); }, static_cast<double>(kDriverRate)};
    }
    void Step(LONGLONG samples) const { *now += samples; }
};

ComPtr<IKQAudio> Block(DWORD samples)
{
    ComPtr<IKQAudio> block;
    block.attach(new sonvar::CKQAudioData());
    EXPECT_EQ(block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 2, kDriverRate), S_OK);
    EXPECT_EQ(block->SetCount(samples), S_OK);
    return block;
}

int Info(ISonvarHwOutput* node, int what)
{
    int value = -12345;
    EXPECT_EQ(node->GetBufferInfo(what, &value), S_OK) << what;
    return value;
}

struct Driver {
    SteppedClock clock;
    ComPtr<ISonvarHwDriver> driver;
    ComPtr<ISonvarHwOutput> output;
    sonvar::CNulAudioDriver* object = nullptr;
    Driver()
    {
        object = new sonvar::CNulAudioDriver(clock.Clock());
        driver.attach(static_cast<ISonvarHwDriver*>(object));
        EXPECT_EQ(driver->QueryInterface(IID_ISonvarHwOutput, output.put_void()), S_OK);
    }
};

TEST(NulAudioDriver, ReportsItsRecordsProtocolsAndFaces)
{
    Driver d;
    tagSonvarHwDriverInfo info;
    std::memset(&info, 0xCD, sizeof(info));
    ASSERT_EQ(d.driver->GetDriverInfo(&info), S_OK);
    EXPECT_EQ(info.size, 164u);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_TRUE(info.category == KQ_AUDIO_HAL_CATEGORY);
    EXPECT_EQ(info.value1, 0u);
    EXPECT_EQ(info.value2, 0u);
    EXPECT_EQ(info.value3, 1u);
    EXPECT_EQ(std::u16string(info.name), u"Nul Audio Driver");

    // The first row is current: four outputs, no inputs.
    tagSonvarHwDriverFormat format{};
    ASSERT_EQ(d.driver->GetDriverFormat(&format), S_OK);
    EXPECT_EQ(format.size, 24u);
    EXPECT_EQ(format.version, 0x01100001u);
    EXPECT_EQ(format.outputs, 4u);
    EXPECT_EQ(format.caps, 0xF5308u);

    ASSERT_EQ(d.driver->SetProtocol(3, 0), S_OK);
    ASSERT_EQ(d.driver->GetDriverFormat(&format), S_OK);
    EXPECT_EQ(format.inputs, 0u);
    EXPECT_EQ(format.outputs, 2u);
    EXPECT_EQ(format.inputs2, 0u);
    EXPECT_EQ(format.unused, 0xFFFFu);
    EXPECT_EQ(format.caps, 0xF0008u);
    // An unknown protocol is refused and the current one stays.
    EXPECT_EQ(d.driver->SetProtocol(6, 0), E_INVALIDARG);
    int kind = -1, index = -1;
    ASSERT_EQ(d.driver->GetProtocol(&kind, &index), S_OK);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(index, 0);

    // The enumerator gives the five rows; asking for ten copies five.
    ComPtr<IQBHwEnumAudioProtocols> protocols;
    ASSERT_EQ(d.driver->EnumProtocols(protocols.put()), S_OK);
    tagSonvarHwProtocol rows[10]{};
    ULONG fetched = 0;
    EXPECT_EQ(protocols->Next(10, rows, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 5u);
    const std::int32_t kinds[] = {5, 1, 2, 3, 4};
    const std::uint32_t outputs[] = {4, 4, 8, 2, 8};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].kind, kinds[i]);
        EXPECT_EQ(rows[i].outputs, outputs[i]);
        EXPECT_EQ(rows[i].caps, i == 0 ? 0xF5300u : 0xF0000u);
    }
    ASSERT_EQ(protocols->Reset(), S_OK);
    ASSERT_EQ(protocols->Skip(2), S_OK);
    ComPtr<IQBHwEnumAudioProtocols> copy;
    ASSERT_EQ(protocols->Clone(copy.put()), S_OK);
    ASSERT_EQ(copy->Next(1, rows, nullptr), S_OK);
    EXPECT_EQ(rows[0].kind, 2);
    EXPECT_EQ(copy->Skip(5), S_FALSE);
    EXPECT_EQ(copy->Next(1, rows, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // No input; both faces share one identity.
    ComPtr<IUnknown> input;
    EXPECT_EQ(d.driver->QueryInterface(IID_ISonvarHwInput, input.put_void()), E_NOINTERFACE);
    EXPECT_EQ(input.get(), nullptr);
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(d.driver->QueryInterface(IID_IUnknown, a.put_void()), S_OK);
    ASSERT_EQ(d.output->QueryInterface(IID_IUnknown, b.put_void()), S_OK);
    EXPECT_EQ(a.get(), b.get());

    // Null outs.
    EXPECT_EQ(d.driver->GetDriverInfo(nullptr), E_POINTER);
    EXPECT_EQ(d.driver->GetProtocol(&kind, nullptr), E_POINTER);
    EXPECT_EQ(protocols->Next(1, nullptr, &fetched), E_POINTER);
}

TEST(NulAudioDriver, BufferFiguresFollowTheRate)
{
    Driver d;
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_SIZE), 12000);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_PERIOD), 1920);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_LOW_WATER), 6000);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_FREE), 12000);
    ASSERT_EQ(d.output->SetSampleRate(44100), S_OK);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_SIZE), 11025);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_PERIOD), 1760); // 44 × 40: whole milliseconds first
    int value = 7;
    EXPECT_EQ(d.output->GetBufferInfo(6, &value), E_INVALIDARG);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(d.output->GetBufferInfo(0, nullptr), E_POINTER);
    EXPECT_EQ(d.output->SetNotifyEvent(6, nullptr), E_INVALIDARG);

    // Queued samples beyond the device buffer, then a flush.
    ASSERT_EQ(d.output->SetSampleRate(kDriverRate), S_OK);
    ASSERT_EQ(d.output->QueueBuffer(Block(15000).get()), S_OK);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_FREE), 0);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_OVER), 3000);
    ASSERT_EQ(d.output->Flush(), S_OK);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_OVER), 0);
    EXPECT_EQ(d.output->QueueBuffer(nullptr), E_POINTER);
    EXPECT_EQ(d.output->QueueScrubBuffer(nullptr), E_POINTER);
    EXPECT_EQ(d.output->QueueScrubBuffer(Block(100).get()), S_OK);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_FREE), 12000); // a scrub block is not taken
}

TEST(NulAudioDriver, TheNodeCountsPositionOnlyWhileRunning)
{
    Driver d;
    ASSERT_EQ(d.output->SetPosition(500), S_OK);
    ASSERT_EQ(d.output->Prepare(), S_OK);
    ASSERT_EQ(d.output->Start(0), S_OK);
    EXPECT_EQ(d.output->Start(0), E_UNEXPECTED);
    EXPECT_EQ(d.output->SetPosition(0), E_UNEXPECTED);
    EXPECT_EQ(d.output->Prepare(), E_UNEXPECTED);
    // A running node keeps its rate and mask: a new rate would re-count the samples already played.
    EXPECT_EQ(d.output->SetSampleRate(44100), E_UNEXPECTED);
    EXPECT_EQ(d.output->SetSampleRate(kDriverRate), S_OK);
    EXPECT_EQ(d.output->SetChannelMask(15, 0), E_UNEXPECTED);

    d.clock.Step(4800);
    LONGLONG position = 0, start = 0;
    ASSERT_EQ(d.output->GetPosition(&position, &start), S_OK);
    EXPECT_EQ(position, 5300);
    EXPECT_EQ(start, 1000);

    // Stop keeps the position; time passing while stopped adds nothing.
    ASSERT_EQ(d.output->Stop(), S_OK);
    EXPECT_EQ(d.output->Stop(), S_FALSE);
    d.clock.Step(10000);
    ASSERT_EQ(d.output->GetPosition(&position, nullptr), S_OK);
    EXPECT_EQ(position, 5300);

    // A start later than now waits for its tick.
    const LONGLONG later = *d.clock.now + 1000;
    ASSERT_EQ(d.output->Start(later), S_OK);
    d.clock.Step(600);
    ASSERT_EQ(d.output->GetPosition(&position, &start), S_OK);
    EXPECT_EQ(start, later);
    EXPECT_EQ(position, 5300);
    d.clock.Step(1000);
    ASSERT_EQ(d.output->GetPosition(&position, nullptr), S_OK);
    EXPECT_EQ(position, 5900);
    EXPECT_EQ(d.output->Reset(), S_OK);
    EXPECT_EQ(d.output->Reset(), S_OK);

    // The time format's rate and value come back.
    ASSERT_EQ(d.output->SetTimeFormat(KQTF_MILLISECONDS, 7), S_OK);
    double ticks = 0;
    int value = 0;
    ASSERT_EQ(d.output->GetTimeFormat(&ticks, &value), S_OK);
    EXPECT_DOUBLE_EQ(ticks, 1000.0);
    EXPECT_EQ(value, 7);
    DWORD latency = 9;
    ASSERT_EQ(d.output->GetLatency(&latency), S_OK);
    EXPECT_EQ(latency, 0u);
}

// The device takes whole periods, asks for more at the low-water mark, counts
// the silence it plays once the queue runs dry, and is paid back first.
TEST(NulAudioDriver, TheDeviceRefillsAtTheLowWaterMarkAndCountsSilence)
{
    Driver d;
    HANDLE refill = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE advance = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(d.output->SetNotifyEvent(SONVAR_HW_NOTIFY_REFILL, refill), S_OK);
    ASSERT_EQ(d.output->SetNotifyEvent(SONVAR_HW_NOTIFY_ADVANCE, advance), S_OK);
    EXPECT_EQ(d.object->ClockRound(), INFINITE); // stopped: the device sleeps

    ASSERT_EQ(d.output->QueueBuffer(Block(10000).get()), S_OK);
    ASSERT_EQ(d.output->Start(0), S_OK);
    // The first round fills the device with whole periods: 5 × 1920 of 10000.
    EXPECT_EQ(d.object->ClockRound(), 40u);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_FREE), 12000 - 400);

    // 3000 samples played: 6600 in the device, 400 queued, above the mark.
    d.clock.Step(3000);
    EXPECT_EQ(d.object->ClockRound(), 40u);
    EXPECT_EQ(WaitForSingleObject(refill, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // 1000 more: 5600 + 400 reach the mark of 6000, so the device asks for more.
    d.clock.Step(1000);
    EXPECT_EQ(d.object->ClockRound(), 10u);
    EXPECT_EQ(WaitForSingleObject(refill, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(advance, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Nobody refills: the device plays past what it was given.
    d.clock.Step(9000); // position 13000, the device held 9600
    d.object->ClockRound();
    EXPECT_EQ(WaitForSingleObject(advance, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_MISSED), 3400 - 400);
    EXPECT_EQ(WaitForSingleObject(refill, 0), WAIT_OBJECT_0);

    // While silence is owed the device takes nothing; a new block pays it back.
    ASSERT_EQ(d.output->QueueBuffer(Block(3840 + 3000).get()), S_OK);
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_MISSED), 0);
    d.object->ClockRound();
    EXPECT_EQ(Info(d.output.get(), SONVAR_HW_BUFFER_FREE), 12000); // 3840 taken: two periods

    ASSERT_EQ(d.output->Stop(), S_OK);
    LONGLONG position = 0;
    ASSERT_EQ(d.output->GetPosition(&position, nullptr), S_OK);
    EXPECT_EQ(position, 13000);
    CloseHandle(refill);
    CloseHandle(advance);
}

// The clock thread runs the same rounds on its own: with nothing queued it
// asks for samples at once, and Close ends it.
TEST(NulAudioDriver, TheClockThreadAsksForSamplesAndEndsOnClose)
{
    Driver d;
    HANDLE refill = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(d.output->SetNotifyEvent(SONVAR_HW_NOTIFY_REFILL, refill), S_OK);
    ASSERT_EQ(d.driver->Open(), S_OK);
    EXPECT_EQ(d.driver->Open(), S_FALSE);
    ASSERT_EQ(d.output->Start(0), S_OK);
    EXPECT_EQ(WaitForSingleObject(refill, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(refill, 10000), WAIT_OBJECT_0); // every round while dry
    EXPECT_EQ(d.driver->Close(), S_OK);
    EXPECT_EQ(d.output->Stop(), S_FALSE); // Close stopped the node
    // Open again after Close.
    ASSERT_EQ(d.driver->Open(), S_OK);
    EXPECT_EQ(d.driver->Close(), S_OK);
    CloseHandle(refill);
}

} // namespace
