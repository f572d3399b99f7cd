// The audio HAL that is always there: five output protocols, no inputs, and a
// clock thread that plays the queued samples into nothing at the set rate, so
// that positions, refill requests and underruns behave as on a device.
#pragma once

#include <sonvar/hw_driver.h>
#include <sonvar/hw_node_settings.h>
#include <sonvar/hw_output_driver.h>

#include <platform/record_enumerator.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <span>

namespace sonvar {

// The clock the simulated device runs on; by default the system's
// performance counter, in tests a clock the test steps.
struct NulClock {
    std::function<LONGLONG()> ticks;
    double ticksPerSecond = 0.0;
    static NulClock System();
};

// The driver's protocol table, in the order its enumerator gives it.
constexpr int kNulProtocolCount = 5;
extern const tagSonvarHwProtocol kNulProtocols[kNulProtocolCount];

class CNulAudioDriver final : public CSonvarHwOutputDriver<CSonvarHwNodeSettings<ISonvarHwOutput>> {
public:
    explicit CNulAudioDriver(NulClock clock = NulClock::System());
    ~CNulAudioDriver();

    // ISonvarHwDriver
    STDMETHODIMP Open() override;
    STDMETHODIMP Close() override;
    STDMETHODIMP EnumProtocols(IQBHwEnumAudioProtocols** out) override;

    // ISonvarHwOutput (the position, buffer answers and events are the base's)
    STDMETHODIMP GetLatency(DWORD* samples) override;
    STDMETHODIMP Prepare() override;
    STDMETHODIMP Start(LONGLONG startTicks) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Flush() override;
    STDMETHODIMP QueueBuffer(IKQAudio* buffer) override;
    STDMETHODIMP QueueScrubBuffer(IKQAudio* buffer) override;

    // One round of the simulated device: plays on to the clock's position,
    // takes queued samples, sets the advance and refill events when due and
    // answers how long to wait before the next round (INFINITE when stopped).
    // The clock thread runs it; tests call it to step the device.
    DWORD ClockRound();

private:
    static unsigned ClockThread(void* self);
    LONGLONG PositionLocked() const override;
    LONGLONG PlayedSinceStart() const;
    HRESULT BufferInfo(int what, int* value) const override;

    NulClock m_clock;
    LONGLONG m_queued = 0; // under the lock
    std::atomic<int> m_stopThread{0};
    HANDLE m_thread = nullptr;
    HANDLE m_wakeEvent = nullptr;
    // The device, between rounds (under the lock).
    bool m_started = false;
    LONGLONG m_taken = 0; // write position
    int m_device = 0, m_period = 1, m_lowWater = 0;
};

// The enumerator over the driver's fixed table.
class CNulEnumAudioProtocols final
    : public platform::RecordEnumerator<CNulEnumAudioProtocols, IQBHwEnumAudioProtocols, IID_IQBHwEnumAudioProtocols,
                                        tagSonvarHwProtocol> {
public:
    std::span<const tagSonvarHwProtocol> List() const;
    CNulEnumAudioProtocols* Copy() const { return new (std::nothrow) CNulEnumAudioProtocols(); }
};

} // namespace sonvar
